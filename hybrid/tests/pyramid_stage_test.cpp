// The pyramid stage on working meshes of quadrangle surfaces, the final
// pyramid orientation check, and the run that cannot place its apexes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hybrid/src/hyb_pyramid_stage.h"
#include "hybrid/tests/hyb_fixture.h"
#include "hybrid/tests/quad_surfaces.h"
#include "quorvane/hybrid.h"
#include "testing/alloc_hook.h"

namespace {

using HybridPyramids = HybridSessionTest;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Built {
  int first_apex;  // vertex count before the stage
  int quadrangles;
};

// The stage on the working mesh of `s`.
kmesh *staged(quorvane_context_t *context, quorvane_hybrid_session_t *session, const hyb_test::QuadSurface &s,
              double pyra_size, Built &b, int expect = 0) {
  quorvane_mesh_t *in = hyb_test::quad_surface_in_memory(context, s);
  kmesh *k = kmesh_new_from_mesh(context, in, 0, 0);
  EXPECT_NE(k, nullptr);
  k->mesh = nullptr;
  quorvane_mesh_delete(in);
  b = Built{k->vertex_count, k->quadrangle_count};
  EXPECT_EQ(hyb_pyramid_filling(session, k, pyra_size), expect);
  return k;
}

double plane_distance(const kmesh *k, const int *v) {
  // Distance of the apex v[4] from the plane of the (planar) base.
  const hyb_vertex_record &a = k->vertices[v[0]], &b = k->vertices[v[1]], &c = k->vertices[v[3]],
                          &e = k->vertices[v[4]];
  const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
  double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  return ((e.x - a.x) * n[0] + (e.y - a.y) * n[1] + (e.z - a.z) * n[2]) / l;
}

TEST_F(HybridPyramids, EveryQuadrangleGetsItsPyramidInBothLists) {
  const hyb_test::QuadSurface s = hyb_test::quad_box(2);
  Built b{};
  kmesh *k = staged(context, session, s, kInf, b);
  EXPECT_EQ(k->quadrangle_count, 0);
  ASSERT_EQ(k->pyramid_count, b.quadrangles);
  ASSERT_EQ(k->hexahedron_count, b.quadrangles);
  std::set<int> apexes;
  std::map<std::set<int>, int> sides;
  for (int p = 0; p < k->pyramid_count; ++p) {
    const int *v = k->pyramids[p].v + kHybVolumeVertex;
    const int *h = k->hexahedra[p].v + kHybVolumeVertex;
    // All planar: the pyramids come in quadrangle order, from step 2.
    for (int i = 0; i < 4; ++i) { EXPECT_EQ(v[i], s.quads[p][i]); }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(h[i], v[i]);
      EXPECT_EQ(h[4 + i], v[4]);
    }
    EXPECT_EQ(k->hexahedra[p].v[kHybVolumeRef], 3);
    EXPECT_GE(v[4], b.first_apex);  // a working-mesh vertex is never an apex
    // On the cube's inside the apex lies into the volume.
    EXPECT_GT(plane_distance(k, v), 0);
    apexes.insert(v[4]);
    for (int i = 0; i < 4; ++i) ++sides[{v[i], v[(i + 1) % 4], v[4]}];
  }
  // Neighbours across the concave edges share apexes; a side two pyramids
  // share is inside, every other one is a triangle of the cavity.
  EXPECT_LT(static_cast<int>(apexes.size()), b.quadrangles);
  EXPECT_EQ(k->vertex_count, b.first_apex + static_cast<int>(apexes.size()));
  int open = 0;
  for (const auto &[side, n] : sides) {
    EXPECT_LE(n, 2);
    open += n == 1;
  }
  EXPECT_EQ(k->triangle_count, open);
  for (int t = 0; t < k->triangle_count; ++t) { EXPECT_EQ(k->triangles[t].v[kHybFaceRef], 0); }  // the quadrangles' tag
  kmesh_free(k);
}

TEST_F(HybridPyramids, PyraSizeCapsTheHeightAndZeroStopsSharing) {
  const hyb_test::QuadSurface s = hyb_test::quad_box(2);
  for (const double size : {0.01, 0.0}) {
    SCOPED_TRACE(size);
    Built b{};
    kmesh *k = staged(context, session, s, size, b);
    std::set<int> apexes;
    for (int p = 0; p < k->pyramid_count; ++p) {
      const int *v = k->pyramids[p].v + kHybVolumeVertex;
      apexes.insert(v[4]);
      // Next to the cube's edges (fold 0.5) the height is halved.
      if (size > 0) {
        EXPECT_NEAR(plane_distance(k, v), size / 2, 1e-12);
      }
    }
    if (size == 0) {
      EXPECT_EQ(static_cast<int>(apexes.size()), b.quadrangles);
    }
    kmesh_free(k);
  }
}

TEST_F(HybridPyramids, WarpedQuadrangleGoesFirstWithAnApexOfItsOwn) {
  hyb_test::QuadSurface s = hyb_test::quad_box(2);
  // The middle vertex of the face x = 0 pushed in: its four quadrangles
  // warp below 0.97.
  int middle = -1;
  for (std::size_t i = 0; i < s.xyz.size(); ++i)
    if (s.xyz[i][0] == 0 && s.xyz[i][1] == 0.5 && s.xyz[i][2] == 0.5) middle = static_cast<int>(i);
  ASSERT_GE(middle, 0);
  s.xyz[middle][0] = 0.2;
  Built b{};
  kmesh *k = staged(context, session, s, kInf, b);
  ASSERT_EQ(k->pyramid_count, b.quadrangles);
  std::set<int> warped;
  for (int q = 0; q < b.quadrangles; ++q)
    if (std::count(s.quads[q].begin(), s.quads[q].end(), middle)) warped.insert(q);
  ASSERT_EQ(warped.size(), 4u);
  std::set<int> first_apexes;
  for (int p = 0; p < 4; ++p) {
    const int *v = k->pyramids[p].v + kHybVolumeVertex;
    EXPECT_EQ(std::count(v, v + 4, middle), 1) << p;  // step 1: the warped ones
    EXPECT_TRUE(first_apexes.insert(v[4]).second);    // never a shared apex
  }
  kmesh_free(k);
}

TEST_F(HybridPyramids, EveryAllocationFailureGivesMinusFiveWithoutLeak) {
  const hyb_test::QuadSurface s = hyb_test::quad_box(2);
  quorvane_mesh_t *in = hyb_test::quad_surface_in_memory(context, s);
  kmesh *k = nullptr;
  int failures = 0;
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held held;
          k = kmesh_new_from_mesh(context, in, 0, 0);
        }
        const int status = hyb_pyramid_filling(session, k, kInf);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -5);
          ++failures;
        }
      },
      [&] {
        kmesh_free(k);
        k = nullptr;
      });
  EXPECT_GT(runs, 5);
  EXPECT_EQ(failures, runs);
  quorvane_mesh_delete(in);
}

// A hand-made working mesh of pyramids and tetrahedra on the points
// 0..7 (positions do not matter to the check).
struct Volumes {
  kmesh k{};
  std::vector<hyb_volume_record> pyramids, tetrahedra;
  void pyramid(int a, int b, int c, int d, int e) {
    pyramids.emplace_back();
    hyb_set_pyramid_record(pyramids.data(), static_cast<int>(pyramids.size()) - 1, a, b, c, d, e, 0);
  }
  void tetra(int a, int b, int c, int d) {
    tetrahedra.emplace_back();
    hyb_add_tetra_record(tetrahedra.data(), static_cast<int>(tetrahedra.size()) - 1, a, b, c, d, 0);
  }
  int check() {
    k.pyramids = pyramids.data(), k.pyramid_count = static_cast<int>(pyramids.size());
    k.tetrahedra = tetrahedra.data(), k.tetrahedron_count = static_cast<int>(tetrahedra.size());
    return hyb_check_pyramid_orientation(&k);
  }
};

TEST(HybridPyramidCheck, Table) {
  {
    Volumes v;
    v.tetra(0, 1, 2, 3);
    EXPECT_EQ(v.check(), 0);  // no pyramid
  }
  {
    Volumes v;
    v.pyramid(0, 1, 2, 3, 4);
    EXPECT_EQ(v.check(), -5);  // no tetrahedron
  }
  {
    Volumes v;
    v.pyramid(0, 1, 2, 3, 4);
    v.tetra(0, 1, 4, 7);
    EXPECT_EQ(v.check(), 0);
  }
  {
    Volumes v;
    v.pyramid(0, 1, 2, 3, 4);
    v.tetra(1, 0, 4, 7);
    EXPECT_EQ(v.check(), -1);
  }
  // Two pyramids on one triangle: the first one's order decides.
  for (const bool reversed_first : {false, true}) {
    Volumes v;
    if (reversed_first) v.pyramid(1, 0, 5, 6, 4);
    v.pyramid(0, 1, 2, 3, 4);
    if (!reversed_first) v.pyramid(1, 0, 5, 6, 4);
    v.tetra(0, 1, 4, 7);
    EXPECT_EQ(v.check(), reversed_first ? -1 : 0);
  }
  {
    // The table failing to grow: -5, never a missed tetrahedron.
    Volumes v;
    for (int p = 0; p < 40; ++p) v.pyramid(8 * p, 8 * p + 1, 8 * p + 2, 8 * p + 3, 8 * p + 4);
    v.tetra(0, 1, 4, 7);
    qv_test::fail_allocation_after(1);
    EXPECT_EQ(v.check(), -5);
    qv_test::fail_allocation_after(-1);
  }
}

// A closed slab 1e-5 thick: every trial apex of its large faces meets the
// opposite face and falls back to the centroid (both notice lines); the run
// never ends in 0. With no height at all (pyra_size 0) every pyramid is
// flat: the run stops after the stage naming them (their sides lie on
// their bases, no surface to fill).
TEST_F(HybridPyramids, FlatPyramidsNeverEndInSuccess) {
  struct Row {
    const char *pyra_size;
    double thickness;
  };
  for (const Row &r : {Row{nullptr, 1e-5}, Row{"0", 1}}) {
    SCOPED_TRACE(r.thickness);
    hyb_test::QuadSurface s = hyb_test::quad_box(1);
    for (auto &p : s.xyz) p[2] *= r.thickness;
    quorvane_hybrid_session_t *h = quorvane_hybrid_session_new(context);
    quorvane_mesh_t *in = hyb_test::quad_surface_in_memory(context, s);
    ASSERT_EQ(quorvane_hybrid_set_surface_mesh(h, in), 0);
    if (r.pyra_size) {
      ASSERT_EQ(quorvane_hybrid_set_param(h, "pyra_size", r.pyra_size), 0);
    }
    recorder.messages.clear();
    testing::internal::CaptureStdout();
    const int status = quorvane_hybrid_compute_mesh(h);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(status, 0);
    bool named = false;
    for (const auto &m : recorder.messages)
      named = named || (m.code == -8007000 && m.description.find("6 flat pyramids of non-positive volume") != std::string::npos);
    if (r.pyra_size) {
      EXPECT_TRUE(named) << recorder.text();
      EXPECT_EQ(status, -1);
    } else {
      EXPECT_NE(out.find(" point problematique, on passe a l'element suivant \ncas par defaut echec \n"),
                std::string::npos);
    }
    quorvane_hybrid_session_delete(h);
    quorvane_mesh_delete(in);
  }
}

}  // namespace
