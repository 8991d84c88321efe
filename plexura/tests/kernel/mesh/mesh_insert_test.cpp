// Point insertion into the triangles of a square on a plane, with a mesh
// check after every insertion.

#include <gtest/gtest.h>

#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/mesh_checker.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_insert.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::check_mesh;
using plexura_test::SurfaceMeshTest;

// The insertions made through this fixture go to triangle 1, (1, 2, 3), the half of the square
// with v <= u. The interior diagonal (1, 3) is the side it shares with triangle 2, and (1, 2) is
// the side that can lie on the CAD edge.
struct InsertTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;

  // The unit square 1 (0,0), 2 (1,0), 3 (1,1), 4 (0,1) as (1, 2, 3) and
  // (1, 3, 4); with_cad_side, the side (1, 2) is a mesh edge on a straight
  // CAD edge whose middle support point stands bulge off the side.
  void square(bool with_cad_side, double bulge = 0.0) {
    face = plane_face();
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 4), 0);
    vertex_on(1, face, 0, 0);
    vertex_on(2, face, 1, 0);
    vertex_on(3, face, 1, 1);
    vertex_on(4, face, 0, 1);
    if (with_cad_side) {
      const double a[2] = {0, 0}, b[2] = {1, 0};
      quorvane_cad_edge_t *bottom = quorvane_cad_edge_new_segment(face, 1, a, b);
      ASSERT_NE(bottom, nullptr);
      ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(bottom, 3), 0);
      for (int j = 0; j < 3; ++j) {  // numbered from 1
        // For j = 0, 1, 2 the support points are (0, 0), (0.5, bulge) and (1, 0) at parameters 0,
        // 0.5 and 1. A bulge of zero therefore gives a polyline that coincides with the mesh side.
        const double y = j == 1 ? bulge : 0.0;
        const double uv[2] = {0.5 * j, y}, xyz[3] = {0.5 * j, y, 0};
        ASSERT_EQ(quorvane_cad_edge_set_support_vertex(bottom, j + 1, 0.5 * j, uv, xyz), 0);
      }
      ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
      edge_on_cad_edge(1, bottom, 1, 2, 0, 1);
    }
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
    element_on(1, face, {1, 2, 3});
    element_on(2, face, {1, 3, 4});
    pxr_mesh_snapshot_own_locations(mesh);
    // The adjacency is built from the finished mesh, so vertices, the optional edge and both
    // elements must be in place first.
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
    (*pxr_map_find(mesh->face_records, static_cast<const void *>(face)))->uv_tolerance = 1e-12;
  }
  struct Result {
    int status, inserted, inside;
  };
  // Runs one insertion into triangle 1 and checks the whole mesh afterwards, also when the point
  // was refused. On the plane xyz is simply (u, v, 0), so position and parameters agree by
  // construction.
  Result insert(double u, double v, int on_cad_sides = 1) {
    const double uv[2] = {u, v}, xyz[3] = {u, v, 0};
    // The outputs start at -1, so an output the call did not write cannot pass for 0 or 1.
    Result r{0, -1, -1};
    r.status = pxr_mpp_insert_point_in_triangle(mesh, 1, uv, xyz, on_cad_sides, 0, &r.inserted, &r.inside);
    EXPECT_EQ(check_mesh(mesh), "");
    return r;
  }
};

// Both kinds of insertion end with four elements: a point inside replaces one triangle by three (2
// - 1 + 3), and a point on the diagonal halves both of its triangles (2 + 2). The inside flag is
// what tells them apart. A refused point is still status 0, with the two elements kept.
TEST_F(InsertTest, InsideOnASideOrNotAtAll) {
  struct Case {
    const char *name;
    double u, v;
    bool cad_side;
    int on_cad_sides;
    int inserted, inside, elements;
  };
  const Case cases[] = {
      {"centroid far from the sides", 2.0 / 3, 1.0 / 3, false, 1, 1, 1, 4},
      {"a third along the interior side", 1.0 / 3, 1.0 / 3, false, 1, 1, 0, 4},
      {"near a corner, almost on a side", 0.01, 1e-5, false, 1, 0, 0, 2},
      {"on a straight CAD side", 0.5, 1e-9, true, 1, 0, 0, 2},
      {"next to a CAD side not allowed", 0.5, 1e-3, true, 0, 0, 0, 2},
      {"well inside, near a CAD side", 0.7, 0.36, true, 0, 1, 1, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The framework sets the fixture up once for the whole test, so each case renews the mesh by
    // hand. The last case leaves a live mesh for the framework's own TearDown.
    TearDown();
    SetUp();
    square(c.cad_side);
    const Result r = insert(c.u, c.v, c.on_cad_sides);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.inserted, c.inserted);
    EXPECT_EQ(r.inside, c.inside);
    EXPECT_EQ(mesh->element_count, c.elements);
    if (r.inserted) {
      // The square has vertices 1 to 4, so an inserted vertex gets number 5.
      const pxr_vertex &n = pxr_mesh_vertex(mesh, 5);
      EXPECT_NEAR(n.xyz[0], c.u, 1e-12);
      EXPECT_NEAR(n.xyz[1], c.v, 1e-12);
      // The vertex's first location must carry the (u, v) of the request, not merely its position
      // in space.
      EXPECT_NEAR(mesh->vertex_locations[n.locations[0]].parameters[0], c.u, 1e-12);
    }
  }
}

TEST_F(InsertTest, ElementWithTwoLocationsNeverTakesOne) {
  square(false);
  // The second location repeats the corners of the first on the same face, so the location count
  // is the one thing that differs from the plain square. The point is the centroid that the
  // previous test saw inserted.
  const int corners[3] = {face_location(1, face), face_location(2, face), face_location(3, face)};
  ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, 1, face, corners), 0);
  const Result r = insert(2.0 / 3, 1.0 / 3);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.inserted, 0);
  EXPECT_EQ(mesh->vertex_count, 4);
}

TEST_F(InsertTest, CadSideMeasuredOnItsSupportPolyline) {
  square(true, 0.1);
  // The distances are squared: without a point, the result is that of the support point farthest
  // off the side, 0.1 * 0.1 = 0.01.
  EXPECT_NEAR(pxr_mpp_side_cad_distance(mesh, 1, 0, nullptr), 0.01, 1e-15);
  // The polyline up to the last support point: (0, 0) to (0.5, 0.1).
  const double above[3] = {0.5, 0.2, 0};
  // The foot of (0.5, 0.2) on the line through (0, 0) and (0.5, 0.1) falls beyond the second end.
  // The nearest point is therefore that end, 0.1 away, which gives 0.01 again.
  EXPECT_NEAR(pxr_mpp_side_cad_distance(mesh, 1, 0, above), 0.01, 1e-15);
  EXPECT_EQ(pxr_mpp_side_cad_distance(mesh, 1, 1, above), 0.0);  // no CAD edge
  // An element number out of range yields 0, the same answer as a side without a CAD edge, so
  // callers cannot tell the two apart.
  EXPECT_EQ(pxr_mpp_side_cad_distance(mesh, 9, 0, above), 0.0);
  TearDown();
  SetUp();
  square(true);
  EXPECT_EQ(pxr_mpp_side_cad_distance(mesh, 1, 0, nullptr), 0.0);
}

TEST_F(InsertTest, NearestCadSideSplitAtItsMiddle) {
  square(true);
  // The recorder is emptied after the setup, so the message counted below can come from the
  // insertion alone.
  mesh->verbosity = 100;
  recorder.messages.clear();
  const double uv[2] = {0.3, 0.2}, xyz[3] = {0.3, 0.2, 0};
  int inserted = 0;
  ASSERT_EQ(pxr_mpp_insert_on_nearest_cad_side(mesh, 1, uv, xyz, &inserted), 0);
  ASSERT_EQ(inserted, 1);
  EXPECT_EQ(check_mesh(mesh), "");
  // The requested point (0.3, 0.2) does not become the vertex. The new vertex sits in the middle
  // of the CAD side, at (0.5, 0).
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 5).xyz[0], 0.5, 1e-12);
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 5).xyz[1], 0.0, 1e-12);
  ASSERT_EQ(recorder.messages.size(), 1u);
  // The side (1, 2) borders a single triangle, so its split adds one element: 2 - 1 + 2 = 3.
  EXPECT_EQ(recorder.messages[0].description, "nb triangle(edge) : 3\n");
  // The other triangle has no side on the CAD.
  ASSERT_EQ(pxr_mpp_insert_on_nearest_cad_side(mesh, 2, uv, xyz, &inserted), 0);
  EXPECT_EQ(inserted, 0);
}

TEST_F(InsertTest, BadArgumentsGiveTheErrorStatus) {
  square(false);
  const double uv[2] = {0.5, 0.2}, xyz[3] = {0.5, 0.2, 0};
  int inserted = 0, inside = 0;
  EXPECT_EQ(pxr_mpp_insert_point_in_triangle(nullptr, 1, uv, xyz, 1, 0, &inserted, &inside), -1);
  // The mesh has two elements, so 3 is the first number past the end.
  EXPECT_EQ(pxr_mpp_insert_point_in_triangle(mesh, 3, uv, xyz, 1, 0, &inserted, &inside), -1);
  EXPECT_EQ(pxr_mpp_insert_point_in_triangle(mesh, 1, nullptr, xyz, 1, 0, &inserted, &inside), -1);
  EXPECT_EQ(pxr_mpp_split_triangle_side(mesh, 1, 3, 0, uv, xyz, 0.5, &inserted), -1);
  // Elements are numbered from 1, which makes 0 invalid too.
  EXPECT_EQ(pxr_mpp_insert_on_nearest_cad_side(mesh, 0, uv, xyz, &inserted), -1);
  EXPECT_EQ(mesh->vertex_count, 4);
}

TEST_F(InsertTest, AllocationFailureLeavesTheMeshAsItWas) {
  struct Case {
    double u, v;
  };
  // The first point splits the inside of the triangle and the second splits the shared diagonal,
  // so both insertion paths are driven through failing allocations.
  for (const Case c : {Case{2.0 / 3, 1.0 / 3}, Case{1.0 / 3, 1.0 / 3}}) {
    SCOPED_TRACE(c.u);
    TearDown();
    SetUp();
    square(false);
    // Room for the new vertex, elements and locations is taken before the failure loop starts, so
    // growing those arrays need not be part of what fails inside it.
    ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 1, 2), 0);
    ASSERT_EQ(pxr_mesh_reserve_locations(mesh, 2, 0, 4), 0);
    // The result lives outside the callbacks: the tidying step reads it after each attempt, and
    // the check after the loop reads that of the last one.
    Result r{};
    const int failures = qv_test::for_each_allocation_failure(
        [&] {
          const double uv[2] = {c.u, c.v}, xyz[3] = {c.u, c.v, 0};
          r.status = pxr_mpp_insert_point_in_triangle(mesh, 1, uv, xyz, 1, 0, &r.inserted, &r.inside);
          // A failed allocation must give -5 and leave the old counts and a mesh that still passes
          // the checker, since the next attempt runs on this same mesh.
          if (qv_test::allocation_failed()) {
            EXPECT_EQ(r.status, -5);
            EXPECT_EQ(r.inserted, 0);
            EXPECT_EQ(mesh->vertex_count, 4);
            EXPECT_EQ(mesh->element_count, 2);
            EXPECT_EQ(check_mesh(mesh), "");
          }
        },
        [&] {
          // Without an insertion there is no vertex 5 and no element above 2, hence nothing to
          // release.
          if (!r.inserted) return;
          EXPECT_EQ(check_mesh(mesh), "");
          pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, 5));
          for (int e = 3; e <= mesh->element_count; ++e)
            pxr_mesh_free_element_locations(&pxr_mesh_element(mesh, e));
        });
    // At least one failure shows that the insertion does allocate. Otherwise the checks on a
    // failed allocation would not have run.
    EXPECT_GT(failures, 0);
    EXPECT_EQ(r.inserted, 1);
  }
}

}  // namespace
