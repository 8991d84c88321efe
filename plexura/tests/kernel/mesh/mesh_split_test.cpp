// Element edge splitting on the CAD, with a mesh check after every split.

#include <gtest/gtest.h>

#include <cmath>

#include "testing/alloc_hook.h"
#include "plexura/tests/mesh_checker.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_split.h"
#include "plexura/tests/postprocess_fixture.h"

namespace {

using plexura_test::check_mesh;
using plexura_test::PatchTest;

// (t, 4 t (1 - t) h) from (0, 0) to (1, 0): a CAD edge bulging by h.
int bulge(double t, double uv[2], double *, double *, void *data) {
  uv[0] = t;
  // The height is read through data at every evaluation, so a test can change the curve after
  // creating the edge. At t = 0.5 the factor 4 t (1 - t) is 1 and the point is (0.5, h).
  uv[1] = 4 * t * (1 - t) * *static_cast<double *>(data);
  return 0;
}

// A test gets its mesh from patch(), or places vertices, edges and elements itself and then calls
// finish(). Both routes leave pass_stamp at 3 before the first split.
struct SplitTest : PatchTest {
  // The fixture's patch, after emptying every table.
  void patch(quorvane_cad_face_t *f, double u0, double v0, double du, double dv, int nu, int nv) {
    // Emptying first lets one test call patch() repeatedly, as the loops over cases do, with
    // numbering starting again at 1.
    reset();
    PatchTest::patch(f, u0, v0, du, dv, nu, nv);
    mesh->pass_stamp = 3;
  }
  // Empties every table, slots and their lists included.
  void reset() {
    // Slots are numbered from 1, and the loops run to the capacity rather than the count, so lists
    // held by slots beyond the current count are released too.
    for (int i = 1; i <= mesh->vertex_capacity; ++i)
      pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, i));
    for (int i = 1; i <= mesh->edge_capacity; ++i) pxr_mesh_free_edge_locations(&pxr_mesh_edge(mesh, i));
    for (int i = 1; i <= mesh->element_capacity; ++i)
      pxr_mesh_free_element_locations(&pxr_mesh_element(mesh, i));
    // Clearing waits until the lists above are freed, because the freeing calls reach each list
    // through its slot.
    for (int i = 1; i <= mesh->vertex_capacity; ++i) pxr_mesh_clear_vertex(mesh, i);
    for (int i = 1; i <= mesh->edge_capacity; ++i) pxr_mesh_clear_edge(mesh, i);
    for (int i = 1; i <= mesh->element_capacity; ++i) pxr_mesh_clear_element(mesh, i);
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 0), 0);
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 0), 0);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 0), 0);
  }
  void finish() {
    PatchTest::finish();
    mesh->pass_stamp = 3;
  }
  struct Outcome {
    int status, done, rejected;
  };
  Outcome split(int element, int a, int b, int cad_edges_only = 0) {
    // rejected starts at -1, which no test expects, so a 0 read back shows that the call wrote it.
    Outcome o{0, 0, -1};
    // The fraction 0.5 puts the new vertex halfway along the edge. The mesh check below runs after
    // refused splits as well as successful ones.
    o.status =
        pxr_mpp_split_element_edge(mesh, element, a, b, 0.5, 0.1, &o.done, &o.rejected, cad_edges_only);
    EXPECT_EQ(check_mesh(mesh), "") << "after splitting (" << a << ", " << b << ") of " << element;
    return o;
  }
};

TEST_F(SplitTest, InteriorEdgeOfTwoTrianglesGivesFour) {
  // Vertices are numbered row by row: 1 is (0, 0), 2 is (1, 0), 3 is (0, 1) and 4 is (1, 1), so
  // (1, 4) is the diagonal.
  patch(plane_face(), 0, 0, 1, 1, 1, 1);  // (1, 2, 4) and (1, 4, 3)
  const Outcome o = split(1, 1, 4);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.done, 1);
  EXPECT_EQ(o.rejected, 0);
  ASSERT_EQ(mesh->vertex_count, 5);
  ASSERT_EQ(mesh->element_count, 4);
  // The diagonal has no entry in the edge table, so the only edge is still the one along (1, 2).
  EXPECT_EQ(mesh->edge_count, 1);
  // Each old triangle keeps its slot with vertex 4 replaced by the new vertex 5. Its other half,
  // with vertex 1 replaced by 5, is appended: element 1 pairs with 3, and 2 with 4.
  EXPECT_EQ(corners(1), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(corners(2), (std::vector<int>{1, 5, 3}));
  EXPECT_EQ(corners(3), (std::vector<int>{5, 2, 4}));
  EXPECT_EQ(corners(4), (std::vector<int>{5, 4, 3}));
  const pxr_vertex &n = pxr_mesh_vertex(mesh, 5);
  EXPECT_NEAR(n.xyz[0], 0.5, 1e-12);
  EXPECT_NEAR(n.xyz[1], 0.5, 1e-12);
  for (int e = 1; e <= 4; ++e) {
    EXPECT_EQ(pxr_mesh_element(mesh, e).stamp, 3);
    EXPECT_NEAR(pxr_mesh_element(mesh, e).quality, 0.8, 0.1);  // right isosceles halves
  }
}

TEST_F(SplitTest, CadEdgeSplitChainsItsLocationsThroughTheNewVertex) {
  patch(plane_face(), 0, 0, 1, 1, 1, 1);
  pxr_mesh_edge_set_tag(mesh, 1, 6);
  const Outcome o = split(1, 1, 2);
  ASSERT_EQ(o.status, 0);
  ASSERT_EQ(o.done, 1);
  ASSERT_EQ(mesh->edge_count, 2);
  // These references are taken after the split, which may grow the edge table and move its
  // entries.
  const pxr_edge &old_edge = pxr_mesh_edge(mesh, 1), &added = pxr_mesh_edge(mesh, 2);
  EXPECT_EQ(old_edge.vertices[1], 5);
  EXPECT_EQ(added.vertices[0], 5);
  EXPECT_EQ(added.vertices[1], 2);
  EXPECT_EQ(added.tag, 6);
  EXPECT_EQ(added.own_location_count, 1);
  // A vertex's list holds indices into the mesh-wide location pool. The first one here is the
  // position on the CAD edge, whose single parameter is t.
  const int at_n = pxr_mesh_vertex(mesh, 5).locations[0];
  EXPECT_EQ(mesh->vertex_locations[at_n].kind, kPxrOnEdge);
  EXPECT_EQ(mesh->vertex_locations[at_n].parameters[0], 0.5);
  // Both halves must name the same pool entry, not merely equal parameters: the old edge ends at
  // the location where the added one starts.
  EXPECT_EQ(mesh->edge_locations[old_edge.locations[0]].end_locations[1], at_n);
  EXPECT_EQ(mesh->edge_locations[added.locations[0]].end_locations[0], at_n);
  // Only the triangle on the edge is split; its corner entries take n's
  // face location.
  ASSERT_EQ(mesh->element_count, 3);
  EXPECT_EQ(corners(1), (std::vector<int>{1, 5, 4}));
  EXPECT_EQ(corners(3), (std::vector<int>{5, 2, 4}));
  EXPECT_EQ(corners(2), (std::vector<int>{1, 4, 3}));
}

TEST_F(SplitTest, RequiredSeamAndPolygonalEdgesStayWhole) {
  struct Case {
    const char *name;
    int level;
    bool seam, cad_edges_only, interior;
  };
  for (const Case c :
       {Case{"level 2", 2, false, false, false}, Case{"level 3", 3, false, false, false},
        Case{"seam", 0, true, false, false}, Case{"interior, CAD edges only", 0, false, true, true},
        Case{"not a side", 0, false, false, true}}) {
    SCOPED_TRACE(c.name);
    patch(plane_face(), 0, 0, 1, 1, 1, 1);
    pxr_mesh_edge_set_required_level(mesh, 1, c.level);
    if (c.seam) {
      const double a[2] = {0, 1}, b[2] = {1, 1};
      // The segment lies on the face that edge 1 already uses, so the edge has two positions on
      // one face, which is what marks it as a seam.
      quorvane_cad_edge_t *top = quorvane_cad_edge_new_segment(face, 2, a, b);
      edge_on_cad_edge(1, top, 1, 2, 0, 1);  // a second location on the same face
    }
    // Element 1 is (1, 2, 4), so 2 picks its CAD edge and 4 its diagonal. Vertex 3 makes a pair
    // that is a side of element 2 only.
    const int b = c.interior ? (c.cad_edges_only ? 4 : 3) : 2;
    const Outcome o = split(1, 1, b, c.cad_edges_only);
    // A refusal is not an error: the status stays 0 and only done tells that nothing was split.
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.done, 0);
    EXPECT_EQ(mesh->vertex_count, 4);
    EXPECT_EQ(mesh->element_count, 2);
    EXPECT_EQ(mesh->edge_count, 1);
  }
  // A polygonal element is never split.
  patch(plane_face(), 0, 0, 1, 1, 1, 1);
  // The kind is overwritten in place, and the split is called directly so that check_mesh does not
  // run on the altered element.
  mesh->element_locations[pxr_mesh_element(mesh, 1).locations[0]].kind = kPxrElementOnPolygon;
  int done = 0, rejected = 0;
  EXPECT_EQ(pxr_mpp_split_element_edge(mesh, 1, 1, 4, 0.5, 0.1, &done, &rejected, 0), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(mesh->vertex_count, 4);
}

TEST_F(SplitTest, InvertedHalfIsRejectedAndNothingChanges) {
  // The CAD edge under (1, 2) bulges past the triangle's third corner.
  face = plane_face();
  // At this height the curve's middle is (0.5, 2), above vertex 3 at (0.5, 1). The half (1, n, 3)
  // would have the cross product 0.5 * 1 - 2 * 0.5 = -0.5, against +1 for the whole triangle.
  double height = 2.0;
  // The edge is given the address of height, so that variable has to live as long as the curve is
  // evaluated.
  quorvane_cad_edge_t *curve = quorvane_cad_edge_new(face, 1, 0, 1, bulge, &height);
  ASSERT_NE(curve, nullptr);
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 3), 0);
  vertex_on(1, face, 0, 0);
  vertex_on(2, face, 1, 0);
  vertex_on(3, face, 0.5, 1);
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
  edge_on_cad_edge(1, curve, 1, 2, 0, 1);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
  element_on(1, face, {1, 2, 3});
  finish();
  const Outcome o = split(1, 1, 2);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.done, 0);
  EXPECT_EQ(o.rejected, 1);
  EXPECT_EQ(mesh->vertex_count, 3);
  EXPECT_EQ(mesh->edge_count, 1);
  EXPECT_EQ(mesh->element_count, 1);
  EXPECT_EQ(corners(1), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pxr_mesh_edge(mesh, 1).vertices[1], 2);
  // A modest bulge keeps both halves upright.
  height = 0.3;
  // The same mesh is used again, which works only because the rejected split left it intact. With
  // the middle at (0.5, 0.3), both halves have a cross product of 0.35.
  const Outcome gentle = split(1, 1, 2);
  EXPECT_EQ(gentle.done, 1);
  EXPECT_EQ(gentle.rejected, 0);
}

TEST_F(SplitTest, NeighbouringQuadrangleKeepsItsVertices) {
  face = plane_face();
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 5), 0);
  vertex_on(1, face, 0, 0);
  vertex_on(2, face, 1, 0);
  vertex_on(3, face, 0.5, 1);
  vertex_on(4, face, 1, -1);
  vertex_on(5, face, 0, -1);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  element_on(1, face, {1, 2, 3});
  // The quadrangle runs along the shared side from 2 to 1, opposite to the triangle.
  element_on(2, face, {2, 1, 5, 4});
  finish();
  int done = 0, rejected = 0;
  // Called directly, without check_mesh: afterwards vertex 6 lies in the middle of the
  // quadrangle's side without being one of its corners.
  ASSERT_EQ(pxr_mpp_split_element_edge(mesh, 1, 1, 2, 0.5, 0.1, &done, &rejected, 0), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(mesh->element_count, 3);
  EXPECT_EQ(corners(2), (std::vector<int>{2, 1, 5, 4}));
  EXPECT_EQ(corners(1), (std::vector<int>{1, 6, 3}));
}

// Every side of every original element split in turn, the mesh checked
// after each split.
struct SplitEverySide : SplitTest, ::testing::WithParamInterface<int> {};

TEST_P(SplitEverySide, OnPlaneCylinderAndSphere) {
  switch (GetParam()) {
    case 0:
      patch(plane_face(), 0, 0, 0.5, 0.5, 3, 3);
      break;
    case 1:
      patch(cylinder_face(), 0, 0, 0.5, 0.4, 3, 3);
      break;
    default:
      patch(sphere_face(), 0, -0.6, 0.5, 0.4, 3, 3);
      break;
  }
  const int original_vertices = mesh->vertex_count;
  int splits = 0;
  // Splits append their vertices, so a number above the starting count marks a vertex made by this
  // test.
  auto original = [&](int v) { return v <= original_vertices; };
  // Until no element has a side between two original vertices.
  for (bool again = true; again;) {
    again = false;
    // The count is read again on each step, so elements appended during the sweep are visited in
    // the same sweep.
    for (int element = 1; element <= mesh->element_count; ++element)
      for (int side = 0; side < 3; ++side) {
        // The corners are fetched anew for each side, since splitting the previous side may have
        // rewritten this element.
        const std::vector<int> c = corners(element);
        const int a = c[side], b = c[(side + 1) % 3];
        // A split replaces one side between original vertices by two that touch a new one, and the
        // sides it adds inside the triangles touch it too. The number of such sides therefore
        // falls by one each time and the loop ends.
        if (!original(a) || !original(b)) continue;
        const int before = mesh->element_count;
        const Outcome o = split(element, a, b);
        ASSERT_EQ(o.status, 0);
        ASSERT_EQ(o.done, 1) << a << " " << b;
        EXPECT_GT(mesh->element_count, before);
        const pxr_vertex &n = pxr_mesh_vertex(mesh, mesh->vertex_count);
        // The last location is the one on the face. On a CAD edge the vertex also has an edge
        // location, which comes first and holds t instead of (u,v).
        const double *uv = mesh->vertex_locations[n.locations[n.location_count - 1]].parameters;
        const auto p = point(face, uv[0], uv[1]);
        EXPECT_NEAR(pxr_distance(p.data(), n.xyz), 0.0, 1e-9);  // on the face at its (u,v)
        ++splits;
        again = true;
      }
  }
  // 3 x 3 cells: 12 boundary sides (one triangle each), 21 inner ones.
  EXPECT_EQ(splits, 33);
  // Only the bottom row of three sides lies on CAD edges, and each of them became two.
  EXPECT_EQ(mesh->edge_count, 6);
  // This gives 72, which is also 18 * 4: every triangle has had its three sides split, each adding
  // one triangle.
  EXPECT_EQ(mesh->element_count, 18 + 12 + 2 * 21);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SplitEverySide, ::testing::Values(0, 1, 2));

TEST_F(SplitTest, AllocationFailureLeavesTheMeshAsItWas) {
  struct Case {
    int a, b;
  };
  // The diagonal changes two triangles and no edge entry, while (1, 2) changes one triangle and
  // adds an edge with its locations.
  for (const Case c : {Case{1, 4}, Case{1, 2}}) {
    SCOPED_TRACE(c.b);
    patch(plane_face(), 0, 0, 1, 1, 1, 1);
    // Tables and pools grown once beforehand stay the mesh's own.
    ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 1, 2), 0);
    ASSERT_EQ(pxr_mesh_reserve_locations(mesh, 4, 2, 4), 0);
    const std::vector<int> first = corners(1), second = corners(2);
    int status = 0, done = 0, rejected = 0;
    const int failures = qv_test::for_each_allocation_failure(
        [&] {
          status = pxr_mpp_split_element_edge(mesh, 1, c.a, c.b, 0.5, 0.1, &done, &rejected, 0);
          if (qv_test::allocation_failed()) {
            // A failed attempt must leave counts and corners untouched, because the next attempt
            // runs on the same mesh.
            EXPECT_EQ(status, -5);
            EXPECT_EQ(done, 0);
            EXPECT_EQ(mesh->vertex_count, 4);
            EXPECT_EQ(mesh->edge_count, 1);
            EXPECT_EQ(mesh->element_count, 2);
            EXPECT_EQ(corners(1), first);
            EXPECT_EQ(corners(2), second);
            EXPECT_EQ(check_mesh(mesh), "");
          }
        },
        [&] {
          // Only a completed split has added lists. They belong to vertex 5, to the elements from
          // 3 on and, for the CAD edge, to edge 2.
          if (!done) return;
          EXPECT_EQ(check_mesh(mesh), "");
          pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, 5));
          for (int e = 3; e <= mesh->element_count; ++e)
            pxr_mesh_free_element_locations(&pxr_mesh_element(mesh, e));
          if (mesh->edge_count == 2) pxr_mesh_free_edge_locations(&pxr_mesh_edge(mesh, 2));
        });
    // This shows that the split still allocates after the reservations, so the failure branch was
    // really exercised.
    EXPECT_GT(failures, 0);
    EXPECT_EQ(done, 1);
  }
}

}  // namespace

namespace {

TEST_F(SplitTest, OppositeSidesSplitExceptOnCadEdges) {
  patch(plane_face(), 0, 0, 1, 1, 1, 1);  // (1, 2, 4) shares (1, 4) with (1, 4, 3)
  // The box encloses the unit patch with room on every side.
  const double low[3] = {-1, -1, -1}, high[3] = {2, 2, 1};
  mesh->uniform_grid = pxr_xyz_grid_new(low, high, 8, 2);
  ASSERT_NE(mesh->uniform_grid, nullptr);
  // Vertex 2 is the one off the shared side: (2, 4) is split, (2, 1) lies
  // on the CAD edge and stays.
  ASSERT_EQ(pxr_mpp_split_opposite_edges(mesh, 1, 2), 0);
  EXPECT_EQ(check_mesh(mesh), "");
  ASSERT_EQ(mesh->vertex_count, 5);
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 5).xyz[0], 1.0, 1e-12);
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 5).xyz[1], 0.5, 1e-12);
  EXPECT_EQ(mesh->edge_count, 1);
  ASSERT_EQ(mesh->element_count, 3);
  // The two halves of the split triangle must both carry the grid mark; element 2 was not touched
  // and is not checked.
  for (int e : {1, 3}) EXPECT_TRUE(pxr_mesh_element(mesh, e).flags & kPxrElementGridMark);
}

TEST_F(SplitTest, ElementEdgePointOnTheFaceAlongTheCadEdgeOrStraight) {
  patch(sphere_face(), 0, 0.9, 0.5, 0.6, 1, 1);
  // The map is keyed by the face's address and yields a pointer to the stored record pointer,
  // hence the double dereference. The face must already have a record.
  pxr_face_record &r = **pxr_map_find(mesh->face_records, static_cast<const void *>(face));
  // The bounds cover the whole sphere, so the patch, with v from 0.9 to 1.5, lies inside them,
  // just below the pole at about 1.571.
  r.uv_min[0] = -M_PI;
  r.uv_min[1] = -M_PI / 2;
  r.uv_max[0] = M_PI;
  r.uv_max[1] = M_PI / 2;
  r.uv_to_xyz_tolerance = 1e-3;
  int placed = -1;
  // Inside the face: on the sphere.
  ASSERT_EQ(pxr_mpp_place_element_edge_point(mesh, 1, 1, 4, &placed, 0.5, 0.1), 0);
  ASSERT_EQ(placed, 1);
  // The sphere's radius is 2. The middle of the straight chord would lie closer to the centre, so
  // this tells a point on the surface from a plain average.
  EXPECT_NEAR(qv::norm3(pxr_mesh_vertex(mesh, 5).xyz), 2.0, 1e-12);
  // Along the CAD edge: an edge and a face location.
  ASSERT_EQ(pxr_mpp_place_element_edge_point(mesh, 1, 1, 2, &placed, 0.5, 0.1), 0);
  ASSERT_EQ(placed, 1);
  // Placing a point adds a vertex without splitting anything, so vertex 5 from the call above
  // remains and this one is 6.
  EXPECT_EQ(pxr_mesh_vertex(mesh, 6).location_count, 2);
  // A pair that is not a side of the element places nothing.
  ASSERT_EQ(pxr_mpp_place_element_edge_point(mesh, 1, 1, 3, &placed, 0.5, 0.1), 0);
  EXPECT_EQ(placed, 0);
  EXPECT_EQ(mesh->vertex_count, 6);
}

}  // namespace

namespace {

TEST_F(SplitTest, CommonSideOfTwoFacesSplitsBothChainsAndBothTriangles) {
  // The plane z = 0 and the wall y = 0 meet along x; the wall's CAD edge
  // runs against the plane's.
  face = plane_face();
  // The wall maps (u, v) to (u, 0, v), so v = 0 on both faces is the x axis.
  cad_test::Plane wall_data{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  quorvane_cad_face_t *wall = face_of(cad_test::plane_surface, &wall_data, 2);
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 4), 0);
  // Vertices 1 and 2 need a location on each face, because both triangles use them as corners.
  for (quorvane_cad_face_t *f : {face, wall}) {
    vertex_on(1, f, 0, 0);
    vertex_on(2, f, 1, 0);
  }
  vertex_on(3, face, 0.5, 1);
  vertex_on(4, wall, 0.5, 1);
  const double a[2] = {0, 0}, b[2] = {1, 0};
  quorvane_cad_edge_t *on_plane = quorvane_cad_edge_new_segment(face, 1, a, b);
  // The segment starts at b, so t = 0 is at vertex 2 and the ends are passed below as 2, 1.
  quorvane_cad_edge_t *on_wall = quorvane_cad_edge_new_segment(wall, 2, b, a);
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
  edge_on_cad_edge(1, on_wall, 2, 1, 0, 1);
  edge_on_cad_edge(1, on_plane, 1, 2, 0, 1);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  element_on(1, face, {1, 2, 3});
  element_on(2, wall, {2, 1, 4});
  finish();
  const Outcome o = split(1, 1, 2);
  ASSERT_EQ(o.done, 1);
  // The split was asked for on the plane's element alone, yet the wall's triangle must be halved
  // with it.
  EXPECT_EQ(mesh->element_count, 4);
  ASSERT_EQ(mesh->edge_count, 2);
  EXPECT_EQ(pxr_mesh_edge(mesh, 2).location_count, 2);
  const pxr_vertex &n = pxr_mesh_vertex(mesh, 5);
  // Each of the two CAD edges contributes an edge location and a face location.
  ASSERT_EQ(n.location_count, 4);
  // Along the wall's edge, running from vertex 2, the point sits at t = 0.5 too.
  EXPECT_NEAR(mesh->vertex_locations[n.locations[0]].parameters[0], 0.5, 1e-12);
  EXPECT_NEAR(mesh->vertex_locations[n.locations[2]].parameters[0], 0.5, 1e-12);
}

}  // namespace
