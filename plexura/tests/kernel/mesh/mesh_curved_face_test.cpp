// Point placement on a curved face by the shortest path over a sample grid.

#include <gtest/gtest.h>

#include <cmath>

#include "testing/alloc_hook.h"
#include "plexura/kernel/mesh/pxr_face_path.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::SurfaceMeshTest;

// Checks where a new vertex goes on a side of a curved face when an end of that side is degenerate
// in (u,v), as at a sphere's pole, where every u gives the same point. triangle() builds one
// element and sets the (u,v) box in the face's record, and place() then asks for a point on side
// (1, 2). The outcome comes back in three flags and in whether a fourth vertex exists. The sample
// grid and the shortest path over it are also tested on their own.
constexpr double kPole = M_PI / 2;

struct CurvedFaceTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;

  // Triangle (a, b, c) on the face, its record with the sphere's (u,v)
  // box, and room for one more vertex.
  void triangle(quorvane_cad_face_t *f, std::array<double, 2> a, std::array<double, 2> b,
                std::array<double, 2> c) {
    face = f;
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 3), 0);
    vertex_on(1, face, a[0], a[1]);
    vertex_on(2, face, b[0], b[1]);
    vertex_on(3, face, c[0], c[1]);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
    element_on(1, face, {1, 2, 3});
    pxr_face_record &r = record();
    r.uv_min[0] = -M_PI;
    r.uv_min[1] = -kPole;
    r.uv_max[0] = M_PI;
    r.uv_max[1] = kPole;
    r.uv_to_xyz_tolerance = 1e-3;
    ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 0, 0), 0);
  }
  // Dereferences the lookup directly, so face must be set and its record must exist in the mesh
  // before this is called.
  pxr_face_record &record() { return **pxr_map_find(mesh->face_records, static_cast<const void *>(face)); }
  int place(int *degenerate, int *placed, int *fallback) {
    // The kernel takes vertex locations on the face here, not vertex ids. Vertex 3 is not passed;
    // it completes the triangle.
    const int corners[2] = {face_location(1, face), face_location(2, face)};
    return pxr_mpp_place_point_on_curved_face(mesh, corners, degenerate, placed, fallback);
  }
};

TEST(CurvedFaceGrid, SizeFollowsTheExtentsRatio) {
  struct Case {
    double du, dv;
    int nu, nv;
  };
  for (const Case c : {Case{3, 1, 15, 45}, Case{30, 1, 15, 300}, Case{1, 3, 45, 15}, Case{1, 1, 15, 15},
                       Case{2, 0, 15, 30}, Case{1.2, 1, 15, 15}}) {
    int nu = 0, nv = 0;
    // The direction with the larger extent keeps 15 nodes and the other gets 15 times the ratio,
    // up to 20 times: 3 to 1 gives 45, while 30 to 1 stops at 300. A ratio of 1.2 still gives 15,
    // and a zero extent gives 30.
    pxr_face_grid_size(c.du, c.dv, 15, 20, &nu, &nv);
    EXPECT_EQ(nu, c.nu) << c.du << " " << c.dv;
    EXPECT_EQ(nv, c.nv) << c.du << " " << c.dv;
  }
}

TEST_F(CurvedFaceTest, SideFromThePoleLandsNearTheGeodesicMiddle) {
  // From the north pole down the meridian u = 1: the (u,v) segment from
  // (0, pi/2) bends away from it, the surface path does not.
  triangle(sphere_face(), {0, kPole}, {1, kPole - 0.6}, {-1, kPole - 0.6});
  // Starting at -1 shows up a flag that the call does not write.
  int degenerate = -1, placed = -1, fallback = -1;
  ASSERT_EQ(place(&degenerate, &placed, &fallback), 0);
  EXPECT_EQ(degenerate, 1);
  EXPECT_EQ(fallback, 0);
  ASSERT_EQ(placed, 1);
  ASSERT_EQ(mesh->vertex_count, 4);
  const pxr_vertex &n = pxr_mesh_vertex(mesh, 4);
  ASSERT_EQ(n.location_count, 1);
  const pxr_vertex_location &l = mesh->vertex_locations[n.locations[0]];
  EXPECT_EQ(l.kind, kPxrOnFace);
  EXPECT_EQ(l.cad_entity, face);
  EXPECT_EQ(l.vertex, 4);
  EXPECT_NEAR(std::hypot(n.xyz[0], n.xyz[1], n.xyz[2]), 2.0, 1e-12);  // on the sphere
  // Both points lie halfway down in v; the first stays on the meridian u = 1, the second takes the
  // mean u of 0.5. On this sphere of radius 2 they are about 0.29 apart, so a vertex at the
  // straight middle fails both bounds below.
  const auto geodesic = point(face, 1, kPole - 0.3), straight = point(face, 0.5, kPole - 0.3);
  const double to_geodesic = pxr_distance(n.xyz, geodesic.data()),
               to_straight = pxr_distance(n.xyz, straight.data());
  EXPECT_LT(to_geodesic, 0.15);
  EXPECT_LT(to_geodesic, 0.5 * to_straight);
}

// Neither end of the side is at a pole, so the call succeeds without placing anything, and the
// caller has to place the point another way.
TEST_F(CurvedFaceTest, RegularCornersAreLeftToTheStraightPlacement) {
  for (quorvane_cad_face_t *f : {plane_face(), sphere_face()}) {
    triangle(f, {0, 0}, {1, 0.2}, {0, 1});
    int degenerate = -1, placed = -1, fallback = -1;
    ASSERT_EQ(place(&degenerate, &placed, &fallback), 0);
    EXPECT_EQ(degenerate, 0);
    EXPECT_EQ(placed, 0);
    EXPECT_EQ(mesh->vertex_count, 3);
  }
}

TEST_F(CurvedFaceTest, EndsOutsideTheFaceBoxFallBack) {
  triangle(sphere_face(), {0, kPole}, {1, kPole - 0.6}, {-1, kPole - 0.6});
  // Overrides the box that triangle() has just set, so this must come after it. Both ends of the
  // side lie outside [10, 11] in u and v.
  pxr_face_record &r = record();
  r.uv_min[0] = r.uv_min[1] = 10;
  r.uv_max[0] = r.uv_max[1] = 11;
  int degenerate = -1, placed = -1, fallback = -1;
  ASSERT_EQ(place(&degenerate, &placed, &fallback), 0);
  EXPECT_EQ(degenerate, 1);
  EXPECT_EQ(fallback, 1);
  EXPECT_EQ(placed, 0);
  EXPECT_EQ(mesh->vertex_count, 3);
}

TEST_F(CurvedFaceTest, UnreachableEndGivesNoPathMiddle) {
  face = sphere_face();
  const double a[2] = {0, 0}, b[2] = {1, 0};
  pxr_segment_grid grid;
  ASSERT_EQ(pxr_segment_grid_init(&grid, 15, 15, a, b), 0);
  const double box[4] = {-10, -10, 10, 10};
  int failed = -1;
  pxr_segment_grid_mark(box, &grid, &failed);
  ASSERT_EQ(failed, 0);
  pxr_int_stack *path = nullptr;
  ASSERT_EQ(pxr_mpp_face_grid_shortest_path(&grid, face, &path), 0);
  ASSERT_NE(path, nullptr);
  // The path is listed backwards, from the end to the start.
  EXPECT_EQ(path->items[0], grid.end_id);
  EXPECT_EQ(path->items[path->count - 1], grid.start_id);
  // The nodes in between are lattice neighbours, so the path never jumps.
  for (int k = 2; k + 1 < path->count; ++k) {
    // Ids start at 1. Id 17 becomes 16, which is i = 1 and j = 1. The sum below is 1 only if one
    // index changes by one step, so diagonal moves are excluded.
    const int p = path->items[k - 1] - 1, q = path->items[k] - 1;
    EXPECT_EQ(std::abs(p / 15 - q / 15) + std::abs(p % 15 - q % 15), 1);
  }
  pxr_int_stack_free(path);
  // A wall of unusable nodes across the middle (i = 7) cuts the end off.
  for (int j = 0; j < 15; ++j) grid.flags[j + 7 * 15] = 0;
  ASSERT_EQ(pxr_mpp_face_grid_shortest_path(&grid, face, &path), 0);
  // An unreachable end is not an error: the status is 0 and the path holds the end alone, from
  // which no middle can be taken.
  ASSERT_EQ(path->count, 1);
  EXPECT_EQ(path->items[0], grid.end_id);
  double middle[2] = {7, 7};
  EXPECT_EQ(pxr_face_grid_path_middle(&grid, face, path, middle), -1);
  pxr_int_stack_free(path);
  pxr_segment_grid_release(&grid);
}

TEST_F(CurvedFaceTest, AllocationFailureLeavesNoVertex) {
  triangle(sphere_face(), {0, kPole}, {1, kPole - 0.6}, {-1, kPole - 0.6});
  int status = 0, degenerate = 0, placed = 0, fallback = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        status = place(&degenerate, &placed, &fallback);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -5);
          EXPECT_EQ(placed, 0);
          EXPECT_EQ(mesh->vertex_count, 3);
        }
      },
      [&] {
        // Undoes a successful placement, so that a further run starts from three vertices again.
        // The location list is freed while vertex 4 still counts as part of the mesh.
        if (mesh->vertex_count == 4) {
          pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, 4));
          pxr_mesh_set_vertex_count(mesh, 3);
        }
      });
  EXPECT_GT(failures, 0);
}

}  // namespace
