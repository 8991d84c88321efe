// Preparation of the internal surface mesh: free sides, the derived data
// built once, face-record bounds and vertices put on the CAD.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/alloc_hook.h"
#include "plexura/kernel/mesh/pxr_prepare.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::MeshTest;
using plexura_test::SurfaceMeshTest;

// Stands for the bounds of a box that no point has entered: the minimum starts at plus infinity
// and the maximum at minus infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Two triangles have 2 x 3 = 6 sides. The diagonal (2, 3) is used by both, which leaves 4 sides
// with a single element, and preparation_count holds that number after the first preparation.
TEST_F(MeshTest, GluedTrianglesHaveFourFreeSides) {
  add_vertices({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  set_element(1, {1, 2, 3});
  set_element(2, {2, 4, 3});
  ASSERT_EQ(pxr_mpp_prepare_mesh(mesh), 0);
  EXPECT_EQ(mesh->preparation_count, 4);
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrSideCheckDone));
  EXPECT_NEAR(mesh->bbox_diagonal, std::sqrt(2.0), 1e-15);
  EXPECT_EQ(mesh->bbox_extent[2], 0.0);
}

// Three triangles on the side 1-2, which is also mesh edge 1.
struct ThreeOnASide : MeshTest {
  // The edge's level and the respect setting must both be in place before the marking call, since
  // together they decide whether mesh edge 1 is flagged, skipped or stripped of its level.
  void make(int level, bool respect_required) {
    add_vertices({{0, 0}, {1, 0}, {0.5, 1}, {0.5, -1}, {0.5, 2}});
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
    // The ends run against the side (1, 2) of triangles 1 and 3, so the edge is found only if
    // sides are matched without regard to direction.
    const int ends[2] = {2, 1};
    pxr_mesh_edge_set_vertices(mesh, 1, ends);
    pxr_mesh_edge_set_required_level(mesh, 1, level);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 3), 0);
    set_element(1, {1, 2, 3});
    set_element(2, {2, 1, 4});
    set_element(3, {1, 2, 5});
    pxr_mesh_set_setting(mesh, kPxrRespectRequired, respect_required);
    ASSERT_EQ(pxr_mpp_mark_free_sides(mesh), 0);
  }
};

// The three triangles have 9 sides, 3 of them on (1, 2). That side is flagged on its mesh edge but
// does not enter the count, which stays at 9 - 3 = 6.
TEST_F(ThreeOnASide, LevelZeroMeshEdgeIsMarked) {
  make(0, true);
  EXPECT_TRUE(pxr_mesh_edge(mesh, 1).flags & kPxrEdgeFreeSide);
  EXPECT_EQ(mesh->preparation_count, 6);  // the other sides, one element each
}

TEST_F(ThreeOnASide, RequiredMeshEdgeIsSkipped) {
  make(1, true);
  EXPECT_FALSE(pxr_mesh_edge(mesh, 1).flags & kPxrEdgeFreeSide);
  EXPECT_EQ(mesh->preparation_count, 6);
}

// The level is cleared before it can protect the edge, so an edge given level 3 ends up flagged
// just like the level 0 one.
TEST_F(ThreeOnASide, UnrespectedRequiredLevelsAreDropped) {
  make(3, false);
  EXPECT_EQ(pxr_mesh_edge(mesh, 1).flags & kPxrEdgeLevel, 0);
  EXPECT_TRUE(pxr_mesh_edge(mesh, 1).flags & kPxrEdgeFreeSide);
}

TEST_F(SurfaceMeshTest, SecondPreparationOnlyCopiesOwnCounts) {
  quorvane_cad_face_t *face = plane_face();
  corner_triangle_on(face, 1.0);
  ASSERT_EQ(pxr_mpp_prepare_mesh(mesh), 0);
  EXPECT_EQ(pxr_mesh_element(mesh, 1).own_location_count, 1);
  EXPECT_EQ(mesh->preparation_count, 3);
  EXPECT_GT(pxr_mesh_element(mesh, 1).quality, 0.5f);

  // Planted values that a full preparation would overwrite: the count would return to 3, the
  // quality to above 0.5 and the top of the box to 40. 0.125 is exact in a float, so the later
  // comparison can be exact too.
  mesh->preparation_count = 99;
  pxr_mesh_element(mesh, 1).quality = 0.125f;
  pxr_mesh_vertex(mesh, 3).xyz[2] = 40;
  const int corners[3] = {0, 1, 2};
  // The added location is the one change the second call has to pick up, raising the element's own
  // count from 1 to 2.
  ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, 1, face, corners), 0);
  ASSERT_EQ(pxr_mpp_prepare_mesh(mesh), 0);
  EXPECT_EQ(pxr_mesh_element(mesh, 1).own_location_count, 2);
  EXPECT_EQ(mesh->preparation_count, 99);
  EXPECT_EQ(pxr_mesh_element(mesh, 1).quality, 0.125f);
  EXPECT_EQ(mesh->bbox_max[2], 0.0);
}

TEST_F(MeshTest, EmptyMeshHasAnInfiniteBox) {
  ASSERT_EQ(pxr_mpp_prepare_mesh(mesh), 0);
  EXPECT_EQ(mesh->bbox_min[0], kInf);
  EXPECT_EQ(mesh->bbox_max[1], -kInf);
  // The extent is maximum minus minimum, so -inf - inf = -inf and no NaN arises. Squaring removes
  // the sign, which is why the diagonal is plus infinity.
  EXPECT_EQ(mesh->bbox_extent[2], -kInf);
  EXPECT_EQ(mesh->bbox_diagonal, kInf);
}

// A grid of n x m vertices over the whole (u,v) period of a surface, the
// last row and column wrapped onto the first where the surface closes.
struct ClosedGridTest : SurfaceMeshTest {
  // The u direction is always wrapped, so a row has n vertices and none is doubled at the seam.
  // Without wrap_v one more row closes the top: n = 10, m = 3 gives 40 vertices and 60 triangles.
  void grid(quorvane_cad_face_t *face, int n, int m, bool wrap_v, double v_span) {
    const int rows = wrap_v ? m : m + 1;
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, n * rows), 0);
    // Ids start at 1 and column n falls back on column 0: with n = 10, id(10, 2) = 1 + 0 + 20 = 21
    // = id(0, 2).
    const auto id = [&](int i, int j) { return 1 + (i % n) + n * (wrap_v ? j % m : j); };
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < n; ++i) vertex_on(id(i, j), face, 2 * M_PI * i / n, v_span * j / m);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2 * n * m), 0);
    int t = 0;
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i) {
        // Both triangles of a cell turn the same way in (u,v) and share the diagonal from (i, j)
        // to (i + 1, j + 1).
        set_element(++t, {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
        set_element(++t, {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
      }
  }
};

TEST_F(ClosedGridTest, TorusIsClosed) {
  grid(torus_face(), 12, 8, true, 2 * M_PI);
  ASSERT_EQ(pxr_mpp_prepare_mesh(mesh), 0);
  EXPECT_EQ(mesh->preparation_count, 0);
  EXPECT_NEAR(mesh->bbox_max[0], 4.0, 1e-12);
  EXPECT_NEAR(mesh->bbox_min[0], -4.0, 1e-12);
  // The box covers the vertices only, so the expected height depends on the grid: row 2 of 8 lies
  // at a quarter turn, where the sine is 1, giving an extent of 2.
  EXPECT_NEAR(mesh->bbox_extent[2], 2 * std::sin(2 * M_PI * 2 / 8), 1e-12);
}

TEST_F(ClosedGridTest, CylinderSeamIsGlued) {
  // The seam's vertices are shared: only the two end circles are free.
  grid(cylinder_face(), 10, 3, false, 1.0);
  ASSERT_EQ(pxr_mpp_prepare_mesh(mesh), 0);
  // Each end circle has 10 sides with one triangle, 2 x 10 = 20. An unglued seam would add its own
  // sides to the count.
  EXPECT_EQ(mesh->preparation_count, 20);
}

TEST_F(ClosedGridTest, AllocationFailuresReportAndLeakNothing) {
  grid(torus_face(), 6, 4, true, 2 * M_PI);
  for (int v = 1; v <= 6; ++v) pxr_mesh_vertex_set_periodic_id(mesh, v, v);
  // Puts the mesh back to its unprepared state between runs. The pointers are cleared because a
  // later run may fail before it rebuilds a map, and the old one would then be freed twice. The
  // settings are cleared so that the next run does the whole work again.
  const auto release = [&] {
    for (pxr_multimap **map : {&mesh->vertex_edges, &mesh->vertex_elements, &mesh->periodic_vertices,
                               &mesh->periodic_edges, &mesh->periodic_elements}) {
      pxr_multimap_free(*map);
      *map = nullptr;
    }
    mesh->settings[2] = mesh->settings[3] = 0;
  };
  int status = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        status = pxr_mpp_prepare_mesh(mesh);
        // A -5 is accepted only when an allocation really was made to fail, so a false report of
        // lost memory is caught as well.
        EXPECT_TRUE(status == 0 || (status == -5 && qv_test::allocation_failed())) << status;
      },
      release);
  EXPECT_GT(failures, 5);
  EXPECT_EQ(status, 0);
}

// CAD edges of a face with support vertices at the given (u,v).
void add_edge(quorvane_cad_face_t *face, int id, const std::vector<std::array<double, 2>> &uv,
              quorvane_cad_edge_t **out = nullptr) {
  // The segment joins the first and last points, so uv must not be empty. A failed assertion only
  // leaves this function, with *out untouched, hence callers start from a null pointer.
  quorvane_cad_edge_t *edge = quorvane_cad_edge_new_segment(face, id, uv.front().data(), uv.back().data());
  ASSERT_NE(edge, nullptr);
  ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(edge, static_cast<int>(uv.size())), 0);
  for (size_t k = 0; k < uv.size(); ++k) {
    // The height 3k lifts the support vertices off the plane z = 0, so a box built from them can
    // be told from one built from the mesh.
    const double xyz[3] = {uv[k][0], uv[k][1], 3.0 * static_cast<double>(k)};
    ASSERT_EQ(quorvane_cad_edge_set_support_vertex(edge, static_cast<int>(k + 1), static_cast<double>(k),
                                                   uv[k].data(), xyz),
              0);
  }
  if (out) *out = edge;
}

// One triangle on the plane face.
struct FaceRecordTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;
  void triangle_on(quorvane_cad_face_t *f) { corner_triangle_on(f, 1.0); }
  // Valid only once triangle_on has given the mesh its first element location.
  pxr_face_record *record() { return mesh->element_locations[0].face_record; }
};

TEST_F(FaceRecordTest, BoundsAndTolerances) {
  face = plane_face();
  add_edge(face, 1, {{0, 0}, {1, 0.5}, {2, 0}});
  add_edge(face, 2, {{2, 0}, {0, 1}});
  triangle_on(face);
  ASSERT_EQ(pxr_mpp_prepare_faces_and_vertices(mesh), 0);
  // The support vertices of both edges span (0, 0) to (2, 1), so the diagonal is sqrt(5). The 1 in
  // v comes from the second edge alone.
  EXPECT_NEAR(record()->uv_tolerance, 1e-8 * std::sqrt(5.0), 1e-22);
  EXPECT_EQ(record()->uv_max[0], 2.0);
  EXPECT_EQ(record()->uv_max[1], 1.0);
  EXPECT_EQ(record()->element_count, 1);
  EXPECT_EQ(record()->xyz_max[2], 0.0);  // linear order: no xyz box
  // A second call counts the elements afresh.
  ASSERT_EQ(pxr_mpp_prepare_faces_and_vertices(mesh), 0);
  EXPECT_EQ(record()->element_count, 1);
}

TEST_F(FaceRecordTest, QuadraticOrderKeepsTheXyzBox) {
  face = plane_face();
  add_edge(face, 1, {{0, 0}, {1, 0.5}, {2, 0}});
  add_edge(face, 2, {{2, 0}, {0, 1}});
  triangle_on(face);
  mesh->element_order = 2;
  ASSERT_EQ(pxr_mpp_prepare_faces_and_vertices(mesh), 0);
  EXPECT_EQ(record()->xyz_max[2], 6.0);
  EXPECT_EQ(record()->xyz_max[0], 2.0);
  // The extents are 2, 1 and 6, the last from the third support vertex at 3 x 2. The tolerance
  // scales by the ratio of the xyz and uv diagonals, sqrt(41) / sqrt(5), about 2.86.
  const double xyz_diagonal = std::sqrt(4.0 + 1.0 + 36.0);
  EXPECT_NEAR(record()->uv_to_xyz_tolerance, 1e-12 * xyz_diagonal / std::sqrt(5.0), 1e-24);
}

TEST_F(FaceRecordTest, FaceWithoutEdgesAndEdgeWithoutSupport) {
  face = plane_face();
  triangle_on(face);
  ASSERT_EQ(pxr_mpp_prepare_faces_and_vertices(mesh), 0);
  EXPECT_EQ(record()->uv_tolerance, kInf);
  EXPECT_EQ(record()->uv_min[0], kInf);

  // A fresh record on a face whose edge has no support vertex.
  record()->uv_tolerance = -1.0;
  const double a[2] = {0, 0}, b[2] = {1, 0};
  ASSERT_NE(quorvane_cad_edge_new_segment(face, 1, a, b), nullptr);
  // An edge without support vertices is an error, whereas a face with no edges at all is accepted
  // and keeps its infinite box.
  EXPECT_EQ(pxr_mpp_prepare_faces_and_vertices(mesh), -1);
}

// Deliberately disagrees with the plane: the height 5 shows that a vertex was placed by the curve
// and not by the face.
int lifted_line(double t, double xyz[3], void *) {
  xyz[0] = t;
  xyz[1] = 0;
  xyz[2] = 5;
  return 0;
}

TEST_F(FaceRecordTest, VerticesTakeTheirCadVertexOrCurvePoint) {
  face = plane_face();
  quorvane_cad_edge_t *plain = nullptr, *curved = nullptr;
  add_edge(face, 1, {{0, 0}, {1, 0}}, &plain);
  add_edge(face, 2, {{1, 0}, {0, 1}}, &curved);
  ASSERT_EQ(quorvane_cad_edge_set_curve3d(curved, lifted_line, nullptr), 0);
  // Far from both the face and the curve, so the source of each vertex's position can be read from
  // its coordinates.
  const double corner[3] = {7, 8, 9};
  quorvane_cad_vertex_t *cad_vertex = quorvane_cad_vertex_new(cad, 1, corner);
  ASSERT_NE(cad_vertex, nullptr);
  triangle_on(face);
  // Vertex 1: face, edge without 3D curve, CAD vertex. Vertex 2: face, edge
  // with 3D curve at 0.25, CAD vertex.
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_edge(mesh, 1, plain, 0.5), 0);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_vertex(mesh, 1, cad_vertex), 0);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_edge(mesh, 2, curved, 0.25), 0);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_vertex(mesh, 2, cad_vertex), 0);
  // Free ends: frozen loses it, level 2 keeps it.
  pxr_mesh_vertex_set_free_end(mesh, 1, 1);
  pxr_mesh_vertex_set_required_level(mesh, 1, 3);
  pxr_mesh_vertex_set_free_end(mesh, 2, 1);
  pxr_mesh_vertex_set_required_level(mesh, 2, 2);
  ASSERT_EQ(pxr_mpp_prepare_faces_and_vertices(mesh), 0);
  const pxr_vertex &v1 = pxr_mesh_vertex(mesh, 1), &v2 = pxr_mesh_vertex(mesh, 2), &v3 = pxr_mesh_vertex(mesh, 3);
  // Vertices 1 and 2 share the same CAD vertex, so the 3D curve makes the difference: without one
  // the vertex goes to (7, 8, 9), with one it takes the curve point at 0.25. Vertex 3 has only the
  // face.
  EXPECT_EQ(std::vector<double>(v1.xyz, v1.xyz + 3), (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(std::vector<double>(v2.xyz, v2.xyz + 3), (std::vector<double>{0.25, 0, 5}));
  EXPECT_EQ(std::vector<double>(v3.xyz, v3.xyz + 3), (std::vector<double>{0, 1, 0}));
  EXPECT_FALSE(v1.flags & kPxrVertexFreeEnd);
  EXPECT_TRUE(v2.flags & kPxrVertexFreeEnd);
  // The preparation ran: the adjacency exists.
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrAdjacencyBuilt));
}

}  // namespace
