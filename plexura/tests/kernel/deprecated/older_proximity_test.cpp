// The tetra library's services to the gradation passes: the volume
// proximity and the tetrahedral mesh of the volume gradation, on a thin
// closed box as the background.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"

namespace {

struct OlderProximity : legacy_test::LegacySession {
  void thin_plate();
  void TearDown() override {
    // The hand-made background is not the session's: release it here.
    xos_glo_block &g = w->xos_glo;
    ondrel_release(g.vertices_xyz);
    ondrel_release(g.backmap);
    if (g.BACKTC2D) pxr_free_patch_record(w, &g.BACKTC2D[1]);
    ondrel_release(g.BACKTC2D);
    g.ns = 0;
    legacy_test::LegacySession::TearDown();
  }
};

void OlderProximity::thin_plate() {
  xos_glo_block &g = w->xos_glo;
  // A closed plate [0,1] x [0,1] x [0,0.1]: a 5 x 5 grid of points on each
  // face (bottom k, top 25 + k), the side walls joining their boundary
  // loops; one background patch of triangles.
  constexpr int m = 5, layer = m * m;
  g.npoints = 2 * layer;
  g.vertices_xyz = qv::alloc_array<double>(3LL * g.npoints);
  for (int z = 0; z < 2; ++z)
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) {
        double *x = g.vertices_xyz + 3 * (z * layer + j * m + i);
        x[0] = i / (m - 1.0), x[1] = j / (m - 1.0), x[2] = 0.1 * z;
      }
  std::vector<std::int32_t> F;
  auto id = [&](int z, int i, int j) { return z * layer + j * m + i + 1; };
  for (int j = 0; j + 1 < m; ++j)
    for (int i = 0; i + 1 < m; ++i) {
      F.insert(F.end(), {id(0, i, j), id(0, i + 1, j + 1), id(0, i + 1, j), id(0, i, j), id(0, i, j + 1),
                         id(0, i + 1, j + 1)});
      F.insert(F.end(), {id(1, i, j), id(1, i + 1, j), id(1, i + 1, j + 1), id(1, i, j), id(1, i + 1, j + 1),
                         id(1, i, j + 1)});
    }
  std::vector<std::pair<int, int>> loop;  // the boundary counter-clockwise
  for (int i = 0; i + 1 < m; ++i) loop.push_back({i, 0});
  for (int j = 0; j + 1 < m; ++j) loop.push_back({m - 1, j});
  for (int i = m - 1; i > 0; --i) loop.push_back({i, m - 1});
  for (int j = m - 1; j > 0; --j) loop.push_back({0, j});
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const auto [a, b] = loop[k];
    const auto [c, d] = loop[(k + 1) % loop.size()];
    F.insert(F.end(), {id(0, a, b), id(0, c, d), id(1, c, d), id(0, a, b), id(1, c, d), id(1, a, b)});
  }
  const int nt = static_cast<int>(F.size() / 3);
  g.ns = 1;
  g.BACKTC2D = qv::alloc_array<xos_patch>(2);
  xos_patch &r = g.BACKTC2D[1];
  std::snprintf(r.ms2d.element, sizeof r.ms2d.element, "p1");
  r.ms2d.nsubdomains = 1;
  r.ms2d.jmax_P = g.npoints + 4;
  r.ms2d.jmax_F = nt;
  r.ms2d.F = qv::alloc_array<std::int32_t>(F.size());
  std::copy(F.begin(), F.end(), r.ms2d.F);
  r.ms2d.FRef = qv::alloc_array<std::int32_t>(nt + 1LL);
  for (int t = 1; t <= nt; ++t) r.ms2d.FRef[t] = 1;
  r.iglops = qv::alloc_array<std::int32_t>(r.ms2d.jmax_P + 1LL);
  for (int k = 1; k <= g.npoints; ++k) r.iglops[k] = k;
}

TEST_F(OlderProximity, AThinGapGivesSmallSizes) {
  thin_plate();
  xos_glo_block &g = w->xos_glo;
  w->xo2d.gradation = 1e30;
  std::vector<double> sizes(g.npoints + 1);
  ASSERT_EQ(pxr_older_volume_proximity(w, sizes.data()), 0);
  // The interior points of the two faces see the other face 0.1 away.
  int near = 0;
  for (int i = 1; i <= g.npoints; ++i)
    if (!std::isnan(sizes[i]) && sizes[i] > 0 && sizes[i] < 0.5) ++near;
  EXPECT_GE(near, 2 * 9);
}

TEST_F(OlderProximity, TheVolumeGradationCrossesTheThinGap) {
  thin_plate();
  xos_glo_block &g = w->xos_glo;
  gradation_volume_record r{};
  struct holder {
    gradation_volume_record &r;
    ~holder() { pxr_free_volume_gradation(&r); }
  } keep{r};
  // The session may add vertices of its own; they number above the points.
  ASSERT_EQ(pxr_older_volume_tetrahedra(w, nullptr, 0, &r.tetrahedra, &r.ntet), 0);
  ASSERT_GT(r.ntet, 0);
  for (int k = 0; k < 4 * r.ntet; ++k) ASSERT_GE(r.tetrahedra[k], 1);
  r.nsurf = g.npoints;
  ASSERT_EQ(gradate_vol_edges(w, &r), 0);
  // Edges across the gap join the two faces; none is a patch edge.
  int across = 0;
  for (int e = 1; e <= r.volume_edges->count; ++e) {
    const qv::int_pair p = r.volume_edges->keys[e];
    EXPECT_EQ(qv::key_set_find(r.surface_edges, p), 0);
    if ((p.a <= 25) != (p.b <= 25)) ++across;
  }
  EXPECT_GT(across, 0);
  // A small size on the bottom face comes through the volume to the top.
  g.nbackmap = g.npoints;
  g.backmap = qv::alloc_array<double>(g.npoints + 1LL);
  for (int i = 1; i <= g.npoints; ++i) g.backmap[i] = i <= 25 ? 0.01 : 1;
  w->xos.gradation_iterations = 1;
  ASSERT_EQ(quorvane_plexura_set_param(session, "volume_gradation", "1.5"), QUORVANE_STATUS_OK);
  double change = 0;
  ASSERT_EQ(gradate_vol_ext(w, &r, &change), 0) << w->error.text;
  EXPECT_GT(change, 0.05);
  int lowered = 0;
  for (int i = 26; i <= g.npoints; ++i) lowered += g.backmap[i] < 0.5;
  EXPECT_GT(lowered, 0);
}

}  // namespace
