/*
 * Checks how a working surface is put together from an input mesh and an adapted one, on a fixture
 * that builds both in one context. Each test hands adp_gdata an input with adp_gdata_init before
 * it collects vertices, and the first imports the adapted surface in between. The result is read
 * back through the ordinary mesh calls and adp_bounding_box.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "adapt/src/adp_gdata.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "testing/surface_io.h"

namespace {

struct WorkingSurface : ::testing::Test {
  void SetUp() override {
    context = quorvane_context_new();
    // The input: a sphere plus three extra vertices: one required, one not,
    // one required but used by a tetrahedron only.
    input = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(0));
    quorvane_mesh_get_vertex_count(input, &nv);
    // nv keeps the old count, so the added vertices are nv + 1 to nv + 3 in this 1-based
    // numbering.
    quorvane_mesh_set_vertex_count(input, nv + 3);
    const double p[3][3] = {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {-0.1, -0.2, -0.3}};
    const int tags[3] = {11, 12, 13}, req[3] = {1, 0, 1};
    for (int k = 0; k < 3; ++k) {
      quorvane_mesh_set_vertex_coordinates(input, nv + 1 + k, p[k]);
      quorvane_mesh_set_vertex_tag(input, nv + 1 + k, &tags[k]);
      quorvane_mesh_set_vertex_required_property(input, nv + 1 + k, &req[k]);
    }
    // Ties the third added vertex to a tetrahedron but to no triangle, so it still has to count as
    // isolated.
    const int tet[4] = {1, 2, 3, nv + 3};
    quorvane_mesh_set_tetrahedron_count(input, 1);
    quorvane_mesh_set_tetrahedron_vertices(input, 1, tet);
    // The "adapted" surface: a finer sphere in the same context.
    adapted = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(1));
    quorvane_mesh_get_vertex_count(adapted, &na);
    g = adp_gdata_new();
    ASSERT_NE(g, nullptr);
  }
  void TearDown() override {
    // g goes before the context, because the meshes it was given were created there.
    adp_gdata_free(g);
    quorvane_context_delete(context);
  }
  quorvane_context_t *context = nullptr;
  quorvane_mesh_t *input = nullptr, *adapted = nullptr;
  adp_gdata *g = nullptr;
  int nv = 0, na = 0;
};

TEST_F(WorkingSurface, IsolatedRequiredVerticesFollowTheAdaptedOnes) {
  ASSERT_EQ(adp_gdata_init(g, input), 0);
  ASSERT_EQ(adp_gdata_import_surface(g, adapted), 0);
  ASSERT_EQ(adp_gdata_collect_isolated_required(g), 0);
  ASSERT_EQ(g->extra_count, 2);  // the one without the property is dropped; tetrahedra are not read
  quorvane_mesh_t *w = adp_gdata_working_surface(g);
  ASSERT_NE(w, nullptr);
  int n = 0, nt = 0, nt_adapted = 0;
  quorvane_mesh_get_vertex_count(w, &n);
  quorvane_mesh_get_triangle_count(w, &nt);
  quorvane_mesh_get_triangle_count(adapted, &nt_adapted);
  EXPECT_EQ(n, na + 2);
  EXPECT_EQ(nt, nt_adapted);
  double xyz[3], a[3];
  int tag = 0, required = 0;
  // The kept vertices come straight after the na adapted ones, in input order: na + 1 carries tag
  // 11, na + 2 carries tag 13, and reading na + 3 must fail.
  ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(w, na + 1, xyz), 0);
  EXPECT_EQ(xyz[2], 0.3);
  quorvane_mesh_get_vertex_tag(w, na + 1, &tag);
  quorvane_mesh_get_vertex_required_property(w, na + 1, &required);
  EXPECT_EQ(tag, 11);
  EXPECT_EQ(required, 1);
  quorvane_mesh_get_vertex_tag(w, na + 2, &tag);
  EXPECT_EQ(tag, 13);
  EXPECT_NE(quorvane_mesh_get_vertex_coordinates(w, na + 3, xyz), 0);
  // The adapted vertices read through unchanged.
  quorvane_mesh_get_vertex_coordinates(w, 5, xyz);
  quorvane_mesh_get_vertex_coordinates(adapted, 5, a);
  EXPECT_EQ(xyz[0], a[0]);
  double lo[3], hi[3];
  int faces = 0;
  ASSERT_EQ(adp_bounding_box(w, lo, hi, &faces), 0);
  EXPECT_EQ(faces, nt_adapted);
  EXPECT_NEAR(hi[0], 1.0, 1e-12);
}

TEST_F(WorkingSurface, InputOfVerticesOnlyIsRefused) {
  quorvane_mesh_t *points = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(points, 2);
  ASSERT_EQ(adp_gdata_init(g, points), 0);
  // Initialising accepts a mesh without triangles; the refusal comes from this step.
  EXPECT_EQ(adp_gdata_collect_isolated_required(g), -1);
  double lo[3], hi[3];
  // Starts at -1, so the 0 expected below must have been written by the call.
  int faces = -1;
  quorvane_mesh_t *empty = quorvane_mesh_new_in_memory(context);
  ASSERT_EQ(adp_bounding_box(empty, lo, hi, &faces), 0);
  EXPECT_EQ(faces, 0);
  // With no faces the lower corner is plus infinity, so a caller has to look at the face count
  // before using the box.
  EXPECT_TRUE(std::isinf(lo[0]) && lo[0] > 0);
}

}  // namespace
