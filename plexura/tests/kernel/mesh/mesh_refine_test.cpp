// Refinement passes on small patches, with a mesh check after each pass.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plexura/tests/mesh_checker.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_projection.h"
#include "plexura/kernel/mesh/pxr_refine.h"
#include "plexura/kernel/mesh/pxr_split.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::check_mesh;
using plexura_test::SurfaceMeshTest;

struct RefineTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;

  // nu x nv cells of (du, dv) from the origin of the face's (u,v), two
  // triangles per cell.
  void patch(quorvane_cad_face_t *f, double du, double dv, int nu, int nv) {
    face = f;
    auto id = [nu](int i, int j) { return 1 + i + j * (nu + 1); };
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, (nu + 1) * (nv + 1)), 0);
    for (int j = 0; j <= nv; ++j)
      for (int i = 0; i <= nu; ++i) vertex_on(id(i, j), face, i * du, j * dv);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2 * nu * nv), 0);
    int t = 0;
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        element_on(++t, face, {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
        element_on(++t, face, {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
      }
    finish();
  }
  void finish() {
    pxr_mesh_snapshot_own_locations(mesh);
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
    (*pxr_map_find(mesh->face_records, static_cast<const void *>(face)))->uv_tolerance = 1e-12;
    ASSERT_EQ(check_mesh(mesh), "");
  }
  double longest_side_sq() {
    double longest = 0;
    for (int i = 1; i <= mesh->element_count; ++i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      for (int j = 0; j < 3; ++j) {
        const double *a = pxr_mesh_vertex(mesh, e.nodes[j]).xyz, *b = pxr_mesh_vertex(mesh, e.nodes[(j + 1) % 3]).xyz;
        longest = std::max(longest, (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]));
      }
    }
    return longest;
  }
};

TEST_F(RefineTest, LongSidesSplitUntilShortEnough) {
  struct Case {
    double max_sq;
    int elements;
  };
  // The unit square's diagonal has a squared length of 2: kept at 2, split
  // once at 1 and its halves (0.5) kept on the next pass.
  for (const Case c : {Case{2.0, 2}, Case{1.0, 4}, Case{0.6, -1}}) {
    SCOPED_TRACE(c.max_sq);
    TearDown();
    SetUp();
    patch(plane_face(), 1, 1, 1, 1);
    mesh->max_edge_length_squared = c.max_sq;
    ASSERT_EQ(pxr_mpp_split_long_edges(mesh), 0);
    EXPECT_EQ(check_mesh(mesh), "");
    if (c.elements > 0) {
      EXPECT_EQ(mesh->element_count, c.elements);
    }
    EXPECT_LE(longest_side_sq(), c.max_sq);
  }
}

TEST_F(RefineTest, ChordalPassOnACylinder) {
  patch(cylinder_face(), 1.0, 1.0, 3, 1);
  mesh->chordal_tolerance = 1e-6;
  const int before = mesh->element_count;
  ASSERT_EQ(pxr_mpp_split_chordal_triangles(mesh), 0);
  EXPECT_EQ(check_mesh(mesh), "");
  // Two sweeps at most: each splits every triangle it visits once, and a
  // split adds two triangles at most.
  EXPECT_GT(mesh->element_count, before);
  EXPECT_LE(mesh->element_count, before * 3 * 3);
  for (int v = 1; v <= mesh->vertex_count; ++v)
    EXPECT_NEAR(std::hypot(pxr_mesh_vertex(mesh, v).xyz[0], pxr_mesh_vertex(mesh, v).xyz[1]), 1.0, 1e-9);
  // Centroids still off the surface remain: the pass stopped by its limit.
  const int after = mesh->element_count;
  ASSERT_EQ(pxr_mpp_split_chordal_triangles(mesh), 0);
  EXPECT_GT(mesh->element_count, after);
}

TEST_F(RefineTest, ChordalPassLeavesAPlaneAlone) {
  patch(plane_face(), 1, 1, 2, 2);
  mesh->chordal_tolerance = 1e-6;
  ASSERT_EQ(pxr_mpp_split_chordal_triangles(mesh), 0);
  EXPECT_EQ(mesh->element_count, 8);
}

// One triangle (h, g, r) with h at the origin, g at (1, 0) and r at the
// given angle; its sides (h, g) and (r, h) lie on tagged CAD edges, and
// (g, r) too with all_cad.
struct OverconstrainedTest : RefineTest {
  void corner(double degrees, bool all_cad) {
    face = plane_face();
    const double a = degrees * M_PI / 180;
    const double p[3][2] = {{0, 0}, {1, 0}, {std::cos(a), std::sin(a)}};
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 3), 0);
    for (int i = 0; i < 3; ++i) vertex_on(i + 1, face, p[i][0], p[i][1]);
    const int sides = all_cad ? 3 : 2;
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, sides), 0);
    const int ends[3][2] = {{1, 2}, {3, 1}, {2, 3}};
    for (int k = 0; k < sides; ++k) {
      quorvane_cad_edge_t *edge =
          quorvane_cad_edge_new_segment(face, k + 1, p[ends[k][0] - 1], p[ends[k][1] - 1]);
      ASSERT_NE(edge, nullptr);
      edge_on_cad_edge(k + 1, edge, ends[k][0], ends[k][1], 0, 1);
      pxr_mesh_edge_set_tag(mesh, k + 1, 7);
    }
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
    element_on(1, face, {1, 2, 3});
    finish();
  }
};

TEST_F(OverconstrainedTest, CornerBetweenTwoCadSides) {
  struct Case {
    double corner, limit;
    int elements;
  };
  const Case cases[] = {{90, 45, 2}, {90, 0, 2}, {10, 20, 1}, {170, 20, 1}, {60, 20, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.corner);
    TearDown();
    SetUp();
    corner(c.corner, false);
    mesh->overconstrained_angle = c.limit * M_PI / 180;
    ASSERT_EQ(pxr_mpp_split_overconstrained_triangles(mesh), 0);
    EXPECT_EQ(check_mesh(mesh), "");
    EXPECT_EQ(mesh->element_count, c.elements);
    ASSERT_NE(mesh->int_set, nullptr);
    ASSERT_NE(mesh->pair_hash, nullptr);
    EXPECT_EQ(mesh->int_set->count, c.elements - 1);
    if (c.elements == 2) {
      EXPECT_NE(qv::key_set_find(mesh->int_set, 4), 0);
      EXPECT_NE(qv::key_set_find(mesh->pair_hash, qv::int_pair{1, 4}), 0);
    }
  }
}

TEST_F(OverconstrainedTest, ThreeCadSidesTakeACentreVertex) {
  corner(60, true);
  mesh->overconstrained_angle = 20 * M_PI / 180;
  ASSERT_EQ(pxr_mpp_split_overconstrained_triangles(mesh), 0);
  EXPECT_EQ(check_mesh(mesh), "");
  EXPECT_EQ(mesh->element_count, 3);
  EXPECT_NE(qv::key_set_find(mesh->int_set, 4), 0);
  EXPECT_EQ(mesh->pair_hash->count, 2);  // the corners kept by element 1
}

TEST_F(RefineTest, BadArgumentsGiveTheErrorStatus) {
  EXPECT_EQ(pxr_mpp_split_long_edges(nullptr), -1);
  EXPECT_EQ(pxr_mpp_split_chordal_triangles(nullptr), -1);
  EXPECT_EQ(pxr_mpp_split_overconstrained_triangles(nullptr), -1);
  int done = 0;
  EXPECT_EQ(pxr_mpp_split_near_wire_edge(nullptr, 1, 1, &done), -1);
  patch(plane_face(), 1, 1, 1, 1);
  EXPECT_EQ(pxr_mpp_split_near_wire_edge(mesh, 1, 1, &done), -1);  // no edges
  EXPECT_EQ(pxr_mpp_split_near_wire_edge(mesh, 1, 1, nullptr), -1);
}

}  // namespace

namespace {

// The quarter circle from (1, 0, 0) to (0, 1, 0).
int quarter_circle(double t, double xyz[3], double *, double *, void *) {
  xyz[0] = std::cos(t);
  xyz[1] = std::sin(t);
  xyz[2] = 0;
  return 0;
}

// A wire edge (1, 2) over a quarter circle and a flat triangle (3, 4, 5)
// beside it on the plane.
struct NearWireTest : RefineTest {
  void SetUp() override {
    RefineTest::SetUp();
    face = plane_face();
    quorvane_cad_wire_t *wire = quorvane_cad_wire_new(cad, 1, 0, M_PI / 2, quarter_circle, nullptr);
    ASSERT_NE(wire, nullptr);
    add_vertices({{1, 0}, {0, 1}, {2, 0}, {3, 0}, {2, 1}});
    for (int v = 3; v <= 5; ++v) {
      const double *xyz = pxr_mesh_vertex(mesh, v).xyz;
      ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, v, face, xyz), 0);
    }
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 1, wire, 0), 0);
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 2, wire, M_PI / 2), 0);
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
    const int ends[2] = {1, 2};
    ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, 1, ends), 0);
    ASSERT_EQ(pxr_mesh_edge_add_location_on_wire(mesh, 1, wire, last_location(1), last_location(2)), 0);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
    element_on(1, face, {3, 4, 5});
    finish();
    const double low[3] = {-1, -1, -1}, high[3] = {4, 4, 1};
    mesh->uniform_grid = pxr_xyz_grid_new(low, high, 8, 2);
    ASSERT_NE(mesh->uniform_grid, nullptr);
  }
};

TEST_F(NearWireTest, TheMoreDeviatingOneIsSplit) {
  // The arc bulges away from its chord, the flat triangle not at all.
  int done = 0;
  ASSERT_EQ(pxr_mpp_split_near_wire_edge(mesh, 1, 1, &done), 0);
  ASSERT_EQ(done, 1);
  EXPECT_EQ(mesh->edge_count, 2);
  EXPECT_EQ(mesh->element_count, 1);
  EXPECT_NEAR(std::hypot(pxr_mesh_vertex(mesh, 6).xyz[0], pxr_mesh_vertex(mesh, 6).xyz[1]), 1.0, 1e-9);
  EXPECT_EQ(check_mesh(mesh), "");
}

TEST_F(NearWireTest, RequiredWireEdgeStaysAndTheSideIsSplit) {
  pxr_mesh_edge_set_required_level(mesh, 1, 2);
  int done = 0;
  ASSERT_EQ(pxr_mpp_split_near_wire_edge(mesh, 1, 1, &done), 0);
  ASSERT_EQ(done, 1);
  EXPECT_EQ(mesh->edge_count, 1);
  EXPECT_EQ(mesh->element_count, 2);
  // The side facing the last corner, (3, 4), at its middle.
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 6).xyz[0], 2.5, 1e-12);
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 6).xyz[1], 0.0, 1e-12);
  EXPECT_EQ(check_mesh(mesh), "");
}

}  // namespace
