// Completing a full quadrangle mesh: triangle pairs merged into
// quadrangles, poor corners mended by moves inside the face.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "plexura/kernel/mesh/pxr_full_quad.h"
#include "plexura/kernel/mesh/pxr_result_check.h"
#include "plexura/tests/postprocess_fixture.h"

namespace {

using plexura_test::PatchTest;

struct FullQuadTest : PatchTest {
  // nu x nv cells of 0.25 on the face, quadrangles (a, b, c, d) but for
  // the cells listed, which are two triangles (a, b, c) and (a, c, d).
  void quad_patch(quorvane_cad_face_t *f, int nu, int nv, const std::vector<int> &split = {}) {
    face = f;
    columns = nu;
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, (nu + 1) * (nv + 1)), 0);
    for (int j = 0; j <= nv; ++j)
      for (int i = 0; i <= nu; ++i) vertex_on(at(i, j), face, 0.25 * i, 0.25 * j);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, nu * nv + static_cast<int>(split.size())), 0);
    int e = 0, cell = 0;
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i, ++cell) {
        const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        if (std::find(split.begin(), split.end(), cell) == split.end()) {
          element_on(++e, face, {a, b, c, d});
        } else {
          element_on(++e, face, {a, b, c});
          element_on(++e, face, {a, c, d});
        }
      }
    finish();
  }
  double worst() {
    double w = 1;
    for (int e = 1; e <= mesh->element_count; ++e) {
      const pxr_element &E = pxr_mesh_element(mesh, e);
      if ((E.flags & kPxrElementDeleted) || E.corner_count != 4) continue;
      const double *q[4];
      for (int c = 0; c < 4; ++c) q[c] = pxr_mesh_vertex(mesh, E.nodes[c]).xyz;
      w = std::min(w, pxr_quadrangle_worst_corner(q));
    }
    return w;
  }
  // Every live element (a quadrangle here) keeps two halves, (0, 1, 2) and (0, 2, 3), whose
  // corners are its own nodes.
  void halves_follow_nodes() {
    for (int e = 1; e <= mesh->element_count; ++e) {
      const pxr_element &E = pxr_mesh_element(mesh, e);
      if (E.flags & kPxrElementDeleted) continue;
      ASSERT_EQ(E.location_count, 2);
      const int halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(mesh->vertex_locations[mesh->element_locations[E.locations[h]].corner_locations[k]].vertex,
                    E.nodes[halves[h][k]]);
    }
  }
  int live(int corners) {
    int n = 0;
    for (int e = 1; e <= mesh->element_count; ++e) {
      const pxr_element &E = pxr_mesh_element(mesh, e);
      n += !(E.flags & kPxrElementDeleted) && E.corner_count == corners;
    }
    return n;
  }
};

// Two cells split in two: each pair becomes its cell again, with the
// halves its corners name, and nothing is left for the check to count.
TEST_F(FullQuadTest, TrianglePairsBecomeTheirQuadrangle) {
  quad_patch(plane_face(), 3, 2, {1, 4});
  pxr_mesh_set_setting(mesh, kPxrFullQuadrangles, true);
  pxr_result_defects before;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &before), 0);
  EXPECT_EQ(before.triangles_left, 4);
  pxr_full_quad_report report;
  ASSERT_EQ(pxr_mpp_merge_triangle_pairs(mesh, &report), 0);
  EXPECT_EQ(report.merged, 2);
  EXPECT_EQ(live(3), 0);
  EXPECT_EQ(live(4), 6);
  ASSERT_NO_FATAL_FAILURE(halves_follow_nodes());
  EXPECT_NEAR(worst(), 1, 1e-12);
  EXPECT_EQ(check(), "");  // the vertices' element lists follow
  pxr_result_defects after;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &after), 0);
  EXPECT_EQ(after.total(), 0);
}

// A pair whose quadrangle would fold is merged on trial and split back
// when the moves cannot mend it (its bad corner is on the border); a pair
// of two faces (tags) is never merged.
TEST_F(FullQuadTest, PairsThatMakeNoGoodQuadrangleAreLeft) {
  quad_patch(plane_face(), 2, 1, {0, 1});
  // The first cell's far corner pulled inside its diagonal: a dart.
  double *c = pxr_mesh_vertex(mesh, at(1, 1)).xyz;
  c[0] = 0.1, c[1] = 0.1;
  pxr_mesh_element(mesh, 4).tag = 9;  // the second cell's triangles on two faces
  pxr_full_quad_report report;
  ASSERT_EQ(pxr_mpp_merge_triangle_pairs(mesh, &report), 0);
  EXPECT_EQ(report.merged, 0);
  ASSERT_EQ(report.tentative.size(), 1u);
  EXPECT_EQ(live(3), 2);
  ASSERT_EQ(pxr_mpp_smooth_quadrangles(mesh, &report), 0);
  pxr_mpp_settle_tentative_pairs(mesh, &report);
  EXPECT_EQ(report.merged, 0);
  EXPECT_EQ(live(3), 4);
  EXPECT_EQ(live(4), 0);
  EXPECT_EQ(check(), "");
  pxr_mesh_set_setting(mesh, kPxrFullQuadrangles, true);
  pxr_result_defects d;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
  EXPECT_EQ(d.triangles_left, 4);
  EXPECT_EQ(d.misoriented_sides, 0);
  EXPECT_EQ(d.folded_quadrangles, 0);
}

// A triangle with no triangle beside it is carried through the quadrangle
// between it and the next triangle: the 2 x 1 strip (0,0)-(2,1) cut into a
// triangle, a parallelogram and a triangle becomes its two unit squares.
// No partner of the same face within reach, or none giving quadrangles
// above the corner asked, leaves the mesh as it was.
TEST_F(FullQuadTest, LoneTrianglesAreCarriedToEachOther) {
  struct row {
    const char *what;
    bool other_face;  // the second triangle on another face (tag)
    double least;     // corner the quadrangles made must reach
    int reach;
    int merged;
  } rows[] = {
      {"carried", false, 0.5, 4, 1},
      {"other face", true, 0.01, 4, 0},
      {"out of reach", false, 0.01, 1, 0},
      {"too poor", false, 1.01, 4, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    build(plane_face(), {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, {{1, 2, 4}, {2, 3, 5, 4}, {3, 6, 5}});
    if (r.other_face) pxr_mesh_element(mesh, 3).tag += 9;
    pxr_full_quad_report report;
    ASSERT_EQ(pxr_mpp_pair_lone_triangles(mesh, &report, r.least, r.reach), 0);
    EXPECT_EQ(report.merged, r.merged);
    EXPECT_EQ(live(3), r.merged ? 0 : 2);
    EXPECT_EQ(live(4), r.merged ? 2 : 1);
    if (!r.merged) continue;
    EXPECT_EQ(report.carried, 1);
    EXPECT_NEAR(worst(), 1, 1e-12);
    ASSERT_NO_FATAL_FAILURE(halves_follow_nodes());
    pxr_mesh_set_setting(mesh, kPxrFullQuadrangles, true);
    pxr_result_defects d;
    ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
    EXPECT_EQ(d.total(), 0);
  }
}

TEST_F(FullQuadTest, CarryingLeavesASoundMeshWhenMemoryRunsOut) {
  expect_sound_on_allocation_failures(
      [&] { build(plane_face(), {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, {{1, 2, 4}, {2, 3, 5, 4}, {3, 6, 5}}); },
      [&] {
        pxr_full_quad_report report;
        return pxr_mpp_pair_lone_triangles(mesh, &report, 0.5, 4);
      });
}

// A pair whose quadrangle is a dart with its reflex corner on the border,
// where no move can mend it: it is cut into five quadrangles, which the
// moves leave unfolded; a cut still folded after them (one of its points
// thrown off) goes back to the two triangles and deletes its points.
TEST_F(FullQuadTest, FoldedPairsAreCutIntoFiveQuadrangles) {
  for (const bool spoiled : {false, true}) {
    SCOPED_TRACE(spoiled ? "spoiled" : "mended");
    TearDown();
    SetUp();
    quad_patch(plane_face(), 2, 1, {0});
    pxr_vertex &V = pxr_mesh_vertex(mesh, at(1, 1));
    pxr_vertex_location &L = mesh->vertex_locations[V.locations[0]];
    L.parameters[0] = L.parameters[1] = 0.1;
    const auto dart = point(face, 0.1, 0.1);
    std::copy(dart.begin(), dart.end(), V.xyz);
    pxr_mesh_set_setting(mesh, kPxrFullQuadrangles, true);
    const int vertices = mesh->vertex_count;
    pxr_full_quad_report report;
    ASSERT_EQ(pxr_mpp_merge_triangle_pairs(mesh, &report), 0);
    ASSERT_EQ(report.tentative.size(), 1u);
    ASSERT_EQ(pxr_mpp_smooth_quadrangles(mesh, &report), 0);
    ASSERT_EQ(pxr_mpp_split_folded_pairs(mesh, &report), 0);
    ASSERT_EQ(report.split, 1);
    EXPECT_EQ(mesh->vertex_count, vertices + 4);
    ASSERT_EQ(pxr_mpp_smooth_quadrangles(mesh, &report), 0);
    if (spoiled) pxr_mesh_vertex(mesh, vertices + 1).xyz[0] += 10;
    ASSERT_EQ(pxr_mpp_settle_cut_pairs(mesh, &report), 0);
    EXPECT_EQ(report.split, spoiled ? 0 : 1);
    EXPECT_EQ(live(3), spoiled ? 2 : 0);
    EXPECT_EQ(live(4), spoiled ? 1 : 6);
    for (int v = vertices + 1; v <= vertices + 4; ++v)
      EXPECT_EQ((pxr_mesh_vertex(mesh, v).flags & kPxrVertexDeleted) != 0, spoiled);
    if (!spoiled) {
      EXPECT_GT(worst(), 0);
    }
    EXPECT_EQ(check(), "");
    pxr_result_defects d;
    ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
    EXPECT_EQ(d.folded_quadrangles, 0);
    EXPECT_EQ(d.triangles_left, spoiled ? 2 : 0);
  }
}

TEST_F(FullQuadTest, CuttingLeavesASoundMeshWhenMemoryRunsOut) {
  pxr_full_quad_report report;
  expect_sound_on_allocation_failures(
      [&] {
        quad_patch(plane_face(), 2, 1, {0});
        pxr_vertex &V = pxr_mesh_vertex(mesh, at(1, 1));
        mesh->vertex_locations[V.locations[0]].parameters[0] = mesh->vertex_locations[V.locations[0]].parameters[1] = 0.1;
        const auto dart = point(face, 0.1, 0.1);
        std::copy(dart.begin(), dart.end(), V.xyz);
        report = pxr_full_quad_report{};
        ASSERT_EQ(pxr_mpp_merge_triangle_pairs(mesh, &report), 0);
      },
      [&] {
        int status = pxr_mpp_split_folded_pairs(mesh, &report);
        if (status == 0) status = pxr_mpp_settle_cut_pairs(mesh, &report);
        return status;
      });
}

// A cylinder patch whose inner vertices are pushed so that a quadrangle
// folds: the moves bring every corner back above 0.5, each moved vertex
// on the surface at its new (u,v); the boundary stays.
TEST_F(FullQuadTest, SmoothingMendsFoldedQuadranglesOnTheSurface) {
  quad_patch(cylinder_face(), 4, 4);
  std::vector<std::array<double, 3>> boundary;
  for (int i = 0; i <= 4; ++i)
    for (int j : {0, 4}) {
      const double *p = pxr_mesh_vertex(mesh, at(i, j)).xyz;
      boundary.push_back({p[0], p[1], p[2]});
    }
  // Inner vertex (1,1) moved in (u,v) beyond (2,2), onto the surface there.
  pxr_vertex &V = pxr_mesh_vertex(mesh, at(1, 1));
  pxr_vertex_location &L = mesh->vertex_locations[V.locations[0]];
  L.parameters[0] = L.parameters[1] = 0.55;
  const auto moved_to = point(face, 0.55, 0.55);
  std::copy(moved_to.begin(), moved_to.end(), V.xyz);
  pxr_mesh_set_setting(mesh, kPxrFullQuadrangles, true);
  ASSERT_LE(worst(), 0);
  pxr_full_quad_report report;
  ASSERT_EQ(pxr_mpp_smooth_quadrangles(mesh, &report), 0);
  EXPECT_GT(report.moved, 0);
  EXPECT_GT(worst(), 0.5);
  for (int v = 1; v <= mesh->vertex_count; ++v) {
    const pxr_vertex &W = pxr_mesh_vertex(mesh, v);
    const double *uv = mesh->vertex_locations[W.locations[0]].parameters;
    const auto on = point(face, uv[0], uv[1]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(W.xyz[k], on[k], 1e-12) << "vertex " << v;
  }
  // The patch's border has free sides: its vertices do not move.
  int b = 0;
  for (int i = 0; i <= 4; ++i)
    for (int j : {0, 4}) {
      const double *p = pxr_mesh_vertex(mesh, at(i, j)).xyz;
      EXPECT_EQ((std::array<double, 3>{p[0], p[1], p[2]}), boundary[b++]);
    }
  pxr_result_defects after;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &after), 0);
  EXPECT_EQ(after.folded_quadrangles, 0);
}

}  // namespace
