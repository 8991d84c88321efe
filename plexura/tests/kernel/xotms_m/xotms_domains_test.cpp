// Boundary edge recovery and domain identification on patches given in
// memory, checked by an independent checker: every boundary edge present
// and marked on both sides, counter-clockwise triangles, symmetric links,
// and the kept triangles' area equal to the domain's.

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"

namespace xotms_test {
namespace {

struct Loop {
  std::vector<std::pair<double, double>> points;  // in order; closed
  int ref;
};

struct Domains : PatchMesher {
  // Loads the loops as the boundary (vertices in loop order, edges from each
  // point to the next) and runs reading, insertion and recovery.
  void load(const std::vector<Loop> &loops, int nsd = 0, int extra_edges = 0) {
    small_settings(1000);
    w->xo2d.maxc = 1000;
    w->xo2d.Ng = 16;
    int nv = 0;
    for (const Loop &l : loops) nv += static_cast<int>(l.points.size());
    xotms_alloc_mesh_arrays(w);
    const std::int32_t counts[4] = {nv, nv + extra_edges, 0, 0};
    xotms_alloc_boundary_arrays(w, counts);
    xo_seed_random(w, 1);
    xotms_initialize(w);
    xoqms_msh &m = w->msh;
    int v = 0, e = 0;
    for (const Loop &l : loops) {
      const int first = v + 1, n = static_cast<int>(l.points.size());
      for (int k = 0; k < n; ++k) {
        ++v;
        m.vx[v] = {};
        m.vx[v].u = l.points[k].first, m.vx[v].v = l.points[k].second, m.vx[v].h = 0.1;
        m.ee[++e] = {v, k + 1 < n ? v + 1 : first, 0, 0, 0, l.ref};
      }
    }
    m.nv = nv, m.ne = e, m.nsd = nsd;
    m.umin = m.vmin = 0, m.umax = m.vmax = 1;
    m.mem_nsizes = nv, m.mem_sizekind = 1;
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "p1");
    xotms_read_data(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    xotms_insert_boundary_vertices(w);
    ASSERT_EQ(status(), 0) << w->error.text;
  }

  // Independent checks of the triangulation and of the boundary's presence.
  void check_conforming() const {
    const xoqms_msh &m = w->msh;
    for (int t = 1; t <= m.nt; ++t) {
      const xotms_simplex &s = m.sx[t];
      if (s.vertices[0] == 0 || (s.state == -1 && s.ref == -1)) continue;  // ghosts, free slots
      const xotms_vertex &a = m.vx[s.vertices[0]], &b = m.vx[s.vertices[1]], &c = m.vx[s.vertices[2]];
      ASSERT_GT((b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u), 0) << t;
      for (int i = 0; i < 3; ++i)
        if (s.neighbours[i]) {
          ASSERT_EQ(m.sx[s.neighbours[i]].neighbours[s.neighbour_sides[i]], t);
        }
    }
    for (int k = 1; k <= m.ne; ++k) {
      const xotms_edge &x = m.ee[k];
      const int mark = x.ref == 1 ? 1 : x.ref == 2 ? 2 : -1;
      bool found = false;
      for (int t = 1; t <= m.nt && !found; ++t) {
        const xotms_simplex &s = m.sx[t];
        if (s.vertices[0] == 0 || (s.state == -1 && s.ref == -1)) continue;
        for (int i = 0; i < 3; ++i) {
          const int p = s.vertices[(i + 1) % 3], q = s.vertices[(i + 2) % 3];
          if ((p == x.a && q == x.b) || (p == x.b && q == x.a)) {
            found = true;
            EXPECT_EQ(s.edge_flags[i], mark) << "edge " << k;
          }
        }
      }
      EXPECT_TRUE(found) << "boundary edge " << k << " missing";
    }
  }

  // The area of the kept triangles of sub-domain `ref`, in parameter units.
  double area(int ref) const {
    const xoqms_msh &m = w->msh;
    double sum = 0;
    for (int t = 1; t <= m.nt; ++t) {
      const xotms_simplex &s = m.sx[t];
      if (s.state != 0 || s.ref != ref) continue;
      const xotms_vertex &a = m.vx[s.vertices[0]], &b = m.vx[s.vertices[1]], &c = m.vx[s.vertices[2]];
      sum += ((b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u)) / 2;
    }
    return sum / m.scale2;
  }
};

Loop square(double lo, double hi, bool ccw, int ref = 1) {
  std::vector<std::pair<double, double>> p = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
  if (!ccw) std::swap(p[1], p[3]);
  return {p, ref};
}

TEST_F(Domains, OuterLoopAndHole) {
  load({square(0, 1, true), square(0.25, 0.75, false)});
  xotms_recover_boundary_edges(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  check_conforming();
  xotms_identify_domains(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->msh.nsd, 1);
  EXPECT_NEAR(area(1), 1 - 0.25, 1e-6);
  EXPECT_NEAR(area(0), 0, 1e-12);  // the hole and the outside are gone
}

TEST_F(Domains, ReversedEdgeIsNotWellDefined) {
  Loop outer = square(0, 1, true);
  load({outer});
  std::swap(w->msh.ee[2].a, w->msh.ee[2].b);
  xotms_recover_boundary_edges(w);
  ASSERT_EQ(status(), 0);
  xotms_identify_domains(w);
  EXPECT_EQ(status(), 6);
  EXPECT_STREQ(w->error.text, "      subdomain 0 is not well defined (edge 2 --> 3 2)\n");
}

TEST_F(Domains, AlternatingLevelsAndRegions) {
  // Square in square, both counter-clockwise: -1 keeps the ring.
  load({square(0, 1, true), square(0.25, 0.75, true)}, -1);
  xotms_recover_boundary_edges(w);
  xotms_identify_domains(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->msh.nsd, 1);
  EXPECT_NEAR(area(1), 0.75, 1e-6);
  clear();
  xotms_free_mesh_arrays(w);
  xotms_free_boundary_arrays(w);
  // Nested levels: 1 next to the outside, 2 inside, 3 innermost.
  load({square(0, 1, true), square(0.2, 0.8, true), square(0.4, 0.6, true)}, -3);
  xotms_recover_boundary_edges(w);
  xotms_identify_domains(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->msh.nsd, 3);
  EXPECT_NEAR(area(1), 1 - 0.36, 1e-6);
  EXPECT_NEAR(area(2), 0.36 - 0.04, 1e-6);
  EXPECT_NEAR(area(3), 0.04, 1e-6);
  clear();
  xotms_free_mesh_arrays(w);
  xotms_free_boundary_arrays(w);
  // -2: one sub-domain per region (the inner square and the ring).
  load({square(0, 1, true), square(0.25, 0.75, true)}, -2);
  xotms_recover_boundary_edges(w);
  xotms_identify_domains(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->msh.nsd, 2);
  EXPECT_NEAR(area(1) + area(2), 1, 1e-6);
}

TEST_F(Domains, SeedsAndARepeatedRegion) {
  load({square(0, 1, true), square(0.25, 0.75, true)});
  xoqms_msh &m = w->msh;
  m.nsd = 2;
  m.sd[1] = {1, 2, 0, 0, 0, 0};  // the ring, left of the outer loop's first edge
  m.sd[2] = {2, 3, 0, 0, 0, 0};  // the same region again
  xotms_recover_boundary_edges(w);
  xotms_identify_domains(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("      warning: subdomain 2/2 is already defined (1 - 2 3)\n")) << text();
  EXPECT_NEAR(area(1), 0.75, 1e-6);
  EXPECT_NEAR(area(2), 0, 1e-12);  // the repeated number has no triangles
}

TEST_F(Domains, MarksFollowReferences) {
  Loop outer = square(0, 1, true, 1);
  load({outer});
  w->msh.ee[2].ref = 2;
  w->msh.ee[3].ref = 7;
  xotms_recover_boundary_edges(w);
  ASSERT_EQ(status(), 0);
  check_conforming();
}

TEST_F(Domains, ForcedEdgesAndCrossingBoundaries) {
  // A thin zig-zag boundary whose edges the Delaunay triangulation misses.
  std::vector<std::pair<double, double>> zig;
  for (int i = 0; i <= 10; ++i) zig.push_back({0.05 + 0.09 * i, i % 2 ? 0.52 : 0.48});
  for (int i = 10; i >= 0; --i) zig.push_back({0.05 + 0.09 * i, i % 2 ? 0.56 : 0.60});
  load({{zig, 1}});
  xotms_recover_boundary_edges(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  check_conforming();
  xotms_identify_domains(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->msh.nsd, 1);
  double expected = 0;  // shoelace of the zig-zag polygon
  for (std::size_t k = 0; k < zig.size(); ++k) {
    const auto [x1, y1] = zig[k];
    const auto [x2, y2] = zig[(k + 1) % zig.size()];
    expected += (x1 * y2 - x2 * y1) / 2;
  }
  EXPECT_NEAR(area(1), expected, 1e-6);

  // Two boundary loops that cross: the second one's recovery swaps a marked edge.
  clear();
  xotms_free_mesh_arrays(w);
  xotms_free_boundary_arrays(w);
  load({{{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.5}, {0.1, 0.5}}, 1}, {{{0.5, 0.3}, {0.6, 0.3}, {0.6, 0.9}, {0.5, 0.9}}, 1}});
  xotms_recover_boundary_edges(w);
  EXPECT_EQ(status(), 6);
  EXPECT_EQ(std::string(w->error.text).rfind("      error auto-intersection edge ", 0), 0u) << w->error.text;
}

// A quadrilateral whose Delaunay diagonal is the short one: forcing the
// long one changes exactly the two triangles on it.
TEST_F(Domains, OneSwapRecoversAMissingDiagonal) {
  load({{{{0.1, 0.5}, {0.5, 0.3}, {0.9, 0.5}, {0.5, 0.7}}, 1}}, 0, 1);
  auto live = [&] {
    std::set<std::array<int, 3>> out;
    const xoqms_msh &m = w->msh;
    for (int t = 1; t <= m.nt; ++t) {
      const xotms_simplex &s = m.sx[t];
      if (s.state != 0 || s.vertices[0] == 0) continue;
      std::array<int, 3> v{s.vertices[0], s.vertices[1], s.vertices[2]};
      std::rotate(v.begin(), std::min_element(v.begin(), v.end()), v.end());
      out.insert(v);
    }
    return out;
  };
  const std::set<std::array<int, 3>> before = live();
  ASSERT_TRUE(before.count({1, 2, 4}));  // the short diagonal 2-4
  w->msh.ee[++w->msh.ne] = {1, 3, 0, 0, 0, 1};
  xotms_recover_boundary_edges(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  check_conforming();
  const std::set<std::array<int, 3>> after = live();
  std::vector<std::array<int, 3>> gone, made;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(made));
  EXPECT_EQ(gone.size(), 2u);
  EXPECT_EQ(made, (std::vector<std::array<int, 3>>{{1, 2, 3}, {1, 3, 4}}));
}

TEST_F(Domains, SegmentClassification) {
  auto V = [](double u, double v) {
    xotms_vertex x{};
    x.u = u, x.v = v;
    return x;
  };
  struct Case {
    xotms_vertex a, b, e, f;
    int result, cross, same;
  };
  const Case cases[] = {
      {V(0, 0), V(2, 0), V(1, -1), V(1, 1), 1, 1, 0},  // proper crossing
      {V(0, 0), V(2, 0), V(3, -1), V(3, 1), 0, 1, 0},  // apart
      {V(0, 0), V(2, 0), V(1, 0), V(1, 1), 1, 0, 0},   // touching at an end
      {V(0, 0), V(2, 0), V(2, 0), V(3, 1), 0, 1, 0},   // a shared end
      {V(0, 0), V(2, 0), V(1, 0), V(3, 0), 1, 0, 0},   // collinear overlap
      {V(0, 0), V(2, 0), V(0, 0), V(2, 0), 0, 1, 1},   // the same segment
  };
  for (const Case &c : cases) {
    int cross = -1, same = -1;
    EXPECT_EQ(xotms_segments_intersect(c.a, c.b, c.e, c.f, &cross, &same), c.result);
    EXPECT_EQ(cross, c.cross);
    EXPECT_EQ(same, c.same);
  }
}

}  // namespace
}  // namespace xotms_test

namespace xotms_test {
namespace {

// The whole road in memory with insert 0: a boundary-conforming
// triangulation with its sub-domains, the same on every run and thread.
std::vector<std::int32_t> mesh_patch_in_memory(xow *w) {
  w->xo2d.memory = 1000, w->xo2d.maxc = 1000, w->xo2d.maxs = 50, w->xo2d.Ng = 16;
  w->xo2d.communication = 2, w->xo2d.insert = 0, w->xo2d.optim = 0;
  xotms_alloc_mesh_arrays(w);
  const std::int32_t counts[4] = {48, 48, 0, 0};
  xotms_alloc_boundary_arrays(w, counts);
  xo_seed_random(w, 1);
  xoqms_msh &m = w->msh;
  // A circle of 40 vertices around a square hole of 8.
  int v = 0;
  for (int k = 0; k < 40; ++k) {
    ++v;
    m.vx[v] = {};
    m.vx[v].u = 0.5 + 0.45 * std::cos(2 * M_PI * k / 40), m.vx[v].v = 0.5 + 0.45 * std::sin(2 * M_PI * k / 40);
    m.vx[v].h = 0.05;
    m.ee[v] = {v, k + 1 < 40 ? v + 1 : 1, 0, 0, 0, 1};
  }
  const double hole[8][2] = {{0.4, 0.4}, {0.4, 0.5}, {0.4, 0.6}, {0.5, 0.6}, {0.6, 0.6}, {0.6, 0.5}, {0.6, 0.4}, {0.5, 0.4}};
  for (int k = 0; k < 8; ++k) {
    ++v;
    m.vx[v] = {};
    m.vx[v].u = hole[k][0], m.vx[v].v = hole[k][1], m.vx[v].h = 0.05;
    m.ee[v] = {v, k + 1 < 8 ? v + 1 : 41, 0, 0, 0, 1};
  }
  m.nv = 48, m.ne = 48, m.nsd = 0;
  m.umin = m.vmin = 0, m.umax = m.vmax = 1;
  m.mem_nsizes = 48, m.mem_sizekind = 1;
  std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "p1");
  xotms_mesh_patch(w);
  std::vector<std::int32_t> out;
  if (w->error.status) return out;
  for (int t = 1; t <= m.nt; ++t)
    if (m.sx[t].state == 0)
      for (int k = 0; k < 3; ++k) out.push_back(m.sx[t].vertices[k] * 10 + m.sx[t].ref);
  return out;
}

TEST_F(Domains, MemoryRunGivesTheSameTriangulationOnEveryRunAndThread) {
  const std::vector<std::int32_t> first = mesh_patch_in_memory(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->msh.nsd, 1);
  EXPECT_EQ(first.size(), 3u * 48);  // 48 boundary vertices, one hole: 48 triangles
  EXPECT_EQ(w->msh.bbounds.data, nullptr);
  EXPECT_DOUBLE_EQ(w->msh.vx[41].u, 0.4);  // back in parameter units
  // Compressed: no freed slot, symmetric links, the corners last.
  const xoqms_msh &m = w->msh;
  EXPECT_EQ(m.nv, 52);
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &s = m.sx[t];
    ASSERT_NE(s.ref, -1) << t;
    for (int i = 0; i < 3; ++i) {
      ASSERT_GE(s.vertices[i], 1);
      ASSERT_LE(s.vertices[i], m.nv);
      if (s.neighbours[i]) {
        ASSERT_EQ(m.sx[s.neighbours[i]].neighbours[s.neighbour_sides[i]], t);
      }
    }
  }
  for (int c = m.nv - 3; c <= m.nv; ++c) {
    EXPECT_TRUE(m.vx[c].u < 0 || m.vx[c].u > 1) << c;
    EXPECT_TRUE(m.vx[c].v < 0 || m.vx[c].v > 1) << c;
  }
  EXPECT_EQ(mesh_patch_in_memory(w), first);

  std::vector<std::int32_t> results[2];
  std::thread threads[2];
  for (int k = 0; k < 2; ++k)
    threads[k] = std::thread([&, k] {
      quorvane_context_t *c = quorvane_context_new();
      quorvane_context_set_message_callback(c, nullptr, nullptr);
      quorvane_plexura_session_t *s = quorvane_plexura_session_new(c);
      results[k] = mesh_patch_in_memory(s->work);
      xotms_free_mesh_arrays(s->work);
      xotms_free_boundary_arrays(s->work);
      quorvane_plexura_session_delete(s);
      quorvane_context_delete(c);
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(results[0], first);
  EXPECT_EQ(results[1], first);
}

}  // namespace
}  // namespace xotms_test
