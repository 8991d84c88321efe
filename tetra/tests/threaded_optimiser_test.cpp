#include "tetra/src/threaded_optimiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/full_tests.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/src/session_arrays.h"
#include "tetra/src/stage_bodies.h"
#include "tetra/tests/kit/test_meshes.h"

namespace {

using tetra_kit::TestMesh;
using kint = std::int64_t;

// ---- Helpers ----

double quality_of(const TestMesh &m, kint e) {
  const kint *t = m.elem.data() + 4 * (e - 1);
  const double *c = m.coor.data();
  return tpo_tet_quality(c + 3 * (t[0] - 1), c + 3 * (t[1] - 1), c + 3 * (t[2] - 1), c + 3 * (t[3] - 1));
}

struct Qualities {
  double worst = 2, mean = 0;
};
Qualities qualities(const TestMesh &m) {
  Qualities q;
  int live = 0;
  for (kint e = 1; e <= m.ne(); ++e) {
    if (m.elem[4 * (e - 1)] <= 0) continue;
    const double v = quality_of(m, e);
    q.worst = std::min(q.worst, v);
    q.mean += v;
    ++live;
  }
  q.mean /= live;
  return q;
}

// Vertices whose ball is open: they lie on the boundary.
std::vector<bool> boundary_vertices(const TestMesh &m) {
  std::vector<bool> on(static_cast<std::size_t>(m.np()) + 1, false);
  for (kint e = 1; e <= m.ne(); ++e)
    for (int j = 0; j < 4; ++j)
      if (m.elem[4 * (e - 1)] > 0 && m.neig[4 * (e - 1) + j] == 0)
        for (int i = 0; i < 4; ++i)
          if (i != j) on[static_cast<std::size_t>(m.elem[4 * (e - 1) + i])] = true;
  return on;
}

// Runs the optimiser on a copy of the mesh, with room for twice the
// elements, and returns it trimmed to the new count.
TestMesh optimised(const TestMesh &input, kint threads, kint swap, kint nfix = 0, kint verbose = 0,
                   kint pass_limit = 0) {
  TestMesh m = input;
  kint nv = m.np(), ne = m.ne();
  const kint nv_max = nv, ne_max = 2 * ne;
  m.elem.resize(static_cast<std::size_t>(4 * ne_max), 0);
  m.neig.resize(static_cast<std::size_t>(4 * ne_max), 0);
  EXPECT_EQ(tet_parallel_optimise(verbose, threads, nv, nv_max, nfix, m.coor.data(), m.velem.data(), ne, ne_max,
                                  m.elem.data(), m.neig.data(), swap, pass_limit),
            0);
  EXPECT_EQ(nv, input.np());
  m.elem.resize(static_cast<std::size_t>(4 * ne));
  m.neig.resize(static_cast<std::size_t>(4 * ne));
  return m;
}

// A working mesh built from a test mesh on one thread.
struct Working {
  tpo_work w;
  explicit Working(const TestMesh &m, kint nfix = 0, int threads = 1) {
    w.threads = threads;
    built = tpo_build(w, m.np(), nfix, m.coor.data(), m.velem.data(), m.ne(), 2 * m.ne(), m.elem.data(),
                      m.neig.data());
    if (built) tpo_quality_pass(w);
  }
  ~Working() { tpo_release(w); }
  Working(const Working &) = delete;
  Working &operator=(const Working &) = delete;

  // The working mesh in the kernel's arrays, vertex numbers of `input`.
  TestMesh written(const TestMesh &input) const {
    TestMesh m = input;
    kint ne = 0;
    m.elem.assign(static_cast<std::size_t>(4 * w.ne), 0);
    m.neig.assign(static_cast<std::size_t>(4 * w.ne), 0);
    tpo_write_back(w, m.coor.data(), m.velem.data(), ne, m.elem.data(), m.neig.data());
    return m;
  }
  int position(kint input_vertex) const { return static_cast<int>(w.vertex_keys[input_vertex].key); }
  int deleted() const {
    int n = 0;
    for (int p = 1; p <= w.ne; ++p) n += w.elements[p].v[0] == 0;
    return n;
  }
  bool built = false;
};

// The record holding edge (a, b) and its local number, a first.
std::pair<int, int> find_edge(const tpo_work &w, int a, int b) {
  for (int p = 1; p <= w.ne; ++p)
    for (int k = 0; k < 6; ++k) {
      const tpo_element &e = w.elements[p];
      if (e.v[tpo_edge[k][0]] == a && e.v[tpo_edge[k][1]] == b) return {p, k};
    }
  return {0, 0};
}

TestMesh ellipse_shell(int n, double squash, double h) {
  std::vector<std::array<double, 2>> ring(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    ring[static_cast<std::size_t>(i)] = {std::cos(a), squash * std::sin(a)};
  }
  return tetra_kit::wrapped_shell(ring, h);
}

// ---- Quality ----

TEST(ThreadedOptimiserQuality, RegularIsOneInvertedNegativeFlatZero) {
  const TestMesh regular = tetra_kit::regular_tetrahedron();
  const double *c = regular.coor.data();
  EXPECT_NEAR(tpo_tet_quality(c, c + 3, c + 6, c + 9), 1.0, 1e-15);
  EXPECT_NEAR(tpo_tet_quality(c + 3, c, c + 6, c + 9), -1.0, 1e-15);
  const double flat[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  EXPECT_EQ(tpo_tet_quality(flat[0], flat[1], flat[2], flat[3]), 0.0);
  EXPECT_EQ(tpo_tet_quality(flat[0], flat[0], flat[0], flat[0]), 0.0);
  // Right corner: sqrt(6) (1) / ((3/2 + sqrt(3)/2) sqrt(2)).
  const TestMesh right = tetra_kit::unit_right_tetrahedron();
  c = right.coor.data();
  EXPECT_NEAR(tpo_tet_quality(c, c + 3, c + 6, c + 9),
              std::sqrt(6.0) / ((1.5 + std::sqrt(3.0) / 2) * std::sqrt(2.0)), 1e-15);
}

TEST(ThreadedOptimiserQuality, AcceptanceNeedsOnePercentOfTheOldWorst) {
  EXPECT_TRUE(tpo_accepts(0.506, 0.5, 1.01));
  EXPECT_FALSE(tpo_accepts(0.505, 0.5, 1.01));
  // An inverted ball must become less inverted, never more.
  EXPECT_FALSE(tpo_accepts(-0.503, -0.5, 1.01));
  EXPECT_TRUE(tpo_accepts(-0.49, -0.5, 1.01));
  EXPECT_TRUE(tpo_accepts(1e-9, 0.0, 1.01));
}

// ---- Triangulation tables ----

TEST(ThreadedSwapTables, CountsOrderAndAdjacencyFollowTheRules) {
  const tpo_ring_tables &t = tpo_tables();
  const int triangles[] = {1, 4, 10, 20, 35, 56}, catalan[] = {1, 2, 5, 14, 42, 132};
  int next = 0;
  for (int n = 3; n <= tpo_max_ring; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(t.triangle_count[n], triangles[n - 3]);
    EXPECT_EQ(t.count[n], catalan[n - 3]);
    EXPECT_EQ(t.first[n], next);
    next += t.count[n];
    // Triangles in lexicographic order.
    for (int k = 1; k < t.triangle_count[n]; ++k)
      EXPECT_TRUE(std::lexicographical_compare(t.triangles[n][k - 1], t.triangles[n][k - 1] + 3, t.triangles[n][k],
                                               t.triangles[n][k] + 3));
    std::set<std::vector<int>> seen;
    std::vector<int> previous;
    for (int s = t.first[n]; s < t.first[n] + t.count[n]; ++s) {
      const tpo_triangulation &g = t.triangulations[s];
      ASSERT_EQ(g.ring, n);
      std::vector<int> numbers(g.number, g.number + (n - 2));
      EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
      EXPECT_TRUE(seen.insert(numbers).second);
      if (!previous.empty()) {
        EXPECT_LT(previous, numbers);
      }
      previous = numbers;
      // Each side of the polygon in one triangle, each diagonal in two, and
      // the links agree both ways.
      int side_uses[tpo_max_ring + 1] = {};
      for (int m = 0; m < n - 2; ++m) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(g.triangle[m][c], t.triangles[n][g.number[m]][c]);
        for (int c = 0; c < 3; ++c) {
          const int across = g.across[m][c];
          if (across < 0) {
            ++side_uses[-across];
            continue;
          }
          ASSERT_LT(across, n - 2);
          int back = 0;
          for (int d = 0; d < 3; ++d) back += g.across[across][d] == m;
          EXPECT_EQ(back, 1);
        }
      }
      for (int m = 1; m <= n; ++m) EXPECT_EQ(side_uses[m], 1) << "side " << m;
      // Areas add up to the polygon's (triangles of a regular polygon).
      double area = 0;
      for (int m = 0; m < n - 2; ++m) {
        double x[3], y[3];
        for (int c = 0; c < 3; ++c) {
          x[c] = std::cos(2 * std::numbers::pi * g.triangle[m][c] / n);
          y[c] = std::sin(2 * std::numbers::pi * g.triangle[m][c] / n);
        }
        area += 0.5 * ((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
      }
      EXPECT_NEAR(area, 0.5 * n * std::sin(2 * std::numbers::pi / n), 1e-12);
    }
  }
  EXPECT_EQ(next, 196);
  // Ring 4: {(1,2,3), (1,3,4)} before {(1,2,4), (2,3,4)}.
  const tpo_triangulation &a = t.triangulations[t.first[4]], &b = t.triangulations[t.first[4] + 1];
  EXPECT_EQ((std::array<int, 6>{a.triangle[0][0], a.triangle[0][1], a.triangle[0][2], a.triangle[1][0],
                                 a.triangle[1][1], a.triangle[1][2]}),
            (std::array<int, 6>{1, 2, 3, 1, 3, 4}));
  EXPECT_EQ((std::array<int, 6>{b.triangle[0][0], b.triangle[0][1], b.triangle[0][2], b.triangle[1][0],
                                 b.triangle[1][1], b.triangle[1][2]}),
            (std::array<int, 6>{1, 2, 4, 2, 3, 4}));
}

// ---- Shell walks and swaps ----

TEST(ThreadedSwaps, ShellWalkGoesRoundInteriorEdgesOnly) {
  const TestMesh mesh = tetra_kit::wrapped_bipyramid(5, 1.0);
  Working k(mesh);
  ASSERT_TRUE(k.built);
  const int a = k.position(1), b = k.position(2);
  auto [p, edge] = find_edge(k.w, a, b);
  if (!p) std::tie(p, edge) = find_edge(k.w, b, a);
  ASSERT_NE(p, 0);
  tpo_shell_entry shell[tpo_ball_limit];
  double worst = 0;
  ASSERT_EQ(tpo_edge_shell(k.w, p, edge, false, tpo_ball_limit, worst, shell), 5);
  // Ring vertices are distinct, consecutive ones in consecutive elements.
  std::set<int> ring;
  for (int m = 0; m < 5; ++m) {
    ring.insert(shell[m].ring);
    const tpo_element &e = k.w.elements[shell[m].element];
    EXPECT_GE(tpo_position(e, shell[(m + 1) % 5].ring), 0);
    EXPECT_LE(worst, e.quality);
  }
  EXPECT_EQ(ring.size(), 5u);
  // From a lower record with highest_only, or with a limit, or round an
  // edge on the boundary: no shell.
  int highest = 0;
  for (int m = 0; m < 5; ++m) highest = std::max(highest, shell[m].element);
  for (int m = 0; m < 5; ++m) {
    const int n = tpo_edge_shell(k.w, shell[m].element, shell[m].edge, true, 9, worst, shell + 5);
    EXPECT_EQ(n, shell[m].element == highest ? 5 : 0);
  }
  EXPECT_EQ(tpo_edge_shell(k.w, p, edge, false, 3, worst, shell), 3);
  const int r = shell[0].ring;
  auto [q, e2] = find_edge(k.w, r, a);
  if (!q) std::tie(q, e2) = find_edge(k.w, a, r);
  ASSERT_NE(q, 0);
  EXPECT_EQ(tpo_edge_shell(k.w, q, e2, false, tpo_ball_limit, worst, shell), 0);
}

// The worst element made of the axis ends 1, 2 and the ring 3..ring+2.
double axis_worst(const TestMesh &m, int ring) {
  double worst = 2;
  for (kint e = 1; e <= m.ne(); ++e) {
    const kint *t = m.elem.data() + 4 * (e - 1);
    if (t[0] <= 0) continue;
    if (std::all_of(t, t + 4, [&](kint v) { return v <= ring + 2; })) worst = std::min(worst, quality_of(m, e));
  }
  return worst;
}

struct ShellCase {
  const char *name;
  TestMesh mesh;
  int ring;
};

// The shell of edge (1, 2) is swapped; records reused, appended or deleted.
TEST(ThreadedSwaps, ShellsBecomeTwiceRingMinusTwoElements) {
  const ShellCase cases[] = {
      {"ring 3", tetra_kit::wrapped_bipyramid(3, 1.5), 3},
      {"ring 4", tetra_kit::wrapped_bipyramid(4, 1.5), 4},
      {"ring 5", ellipse_shell(5, 0.3, 0.8), 5},
      {"ring 8", ellipse_shell(8, 0.2, 0.8), 8},
  };
  for (const ShellCase &c : cases) {
    SCOPED_TRACE(c.name);
    Working k(c.mesh);
    ASSERT_TRUE(k.built);
    const int ne = k.w.ne;
    EXPECT_EQ(tpo_edge_swap_pass(k.w), 1);
    const int live_before = c.mesh.ne(), live_after = live_before - c.ring + 2 * (c.ring - 2);
    EXPECT_EQ(k.w.ne, ne + std::max(0, c.ring - 4));
    EXPECT_EQ(k.deleted(), c.ring == 3 ? 1 : 0);
    EXPECT_EQ(k.w.ne - k.deleted(), live_after);
    const TestMesh out = k.written(c.mesh);
    EXPECT_EQ(tetra_kit::check_mesh(out), "");
    // Edge (1, 2) is gone; the worst quality round the axis rose.
    const int a = k.position(1), b = k.position(2);
    EXPECT_EQ(find_edge(k.w, a, b).first + find_edge(k.w, b, a).first, 0);
    EXPECT_GT(axis_worst(out, c.ring), axis_worst(c.mesh, c.ring));
  }
}

TEST(ThreadedSwaps, BoundaryEdgesAndGoodShellsAreNeverCandidates) {
  // A poor shell opened by removing one of its elements.
  TestMesh open = tetra_kit::wrapped_bipyramid(4, 1.5);
  tetra_kit::delete_element(open, 1);
  tetra_kit::link_mesh(open);
  {
    Working k(open);
    ASSERT_TRUE(k.built);
    tpo_find_swaps_all(k.w);
    EXPECT_EQ(k.w.workers[0].candidate_count, 0);
  }
  // Worst quality 0.86 (ring 4, h = 0.7): above 0.5, not examined.
  const TestMesh good = tetra_kit::wrapped_bipyramid(4, 0.7);
  Working k(good);
  ASSERT_TRUE(k.built);
  tpo_find_swaps_all(k.w);
  EXPECT_EQ(k.w.workers[0].candidate_count, 0);
}

TEST(ThreadedSwaps, EqualTriangulationsGiveTheFirstListed) {
  // A square ring: both diagonals give the same elements.
  const TestMesh m = tetra_kit::wrapped_shell({{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, 1.5);
  Working k(m);
  ASSERT_TRUE(k.built);
  k.w.swap_pass = 1;
  tpo_find_swaps_all(k.w);
  ASSERT_EQ(k.w.workers[0].candidate_count, 1);
  EXPECT_EQ(k.w.workers[0].candidates[0].triangulation, tpo_tables().first[4]);
}

TEST(ThreadedSwaps, OnlyTheFirstOfTwoCandidatesSharingAnElementIsApplied) {
  const TestMesh m = tetra_kit::wrapped_bipyramid(3, 1.5);
  Working k(m);
  ASSERT_TRUE(k.built);
  k.w.swap_pass = 1;
  tpo_find_swaps_all(k.w);
  ASSERT_EQ(k.w.workers[0].candidate_count, 1);
  // The same shell seen from another of its elements, queued second.
  const tpo_candidate first = k.w.workers[0].candidates[0];
  tpo_shell_entry shell[9];
  double worst = 0;
  ASSERT_EQ(tpo_edge_shell(k.w, first.element, first.edge, false, 9, worst, shell), 3);
  k.w.workers[0].candidates[1] = {shell[1].element, static_cast<std::int16_t>(shell[1].edge), first.triangulation};
  k.w.workers[0].candidate_count = 2;
  EXPECT_EQ(tpo_apply_swaps(k.w), 1);
  EXPECT_EQ(tetra_kit::check_mesh(k.written(m)), "");
}

TEST(ThreadedSwaps, LaterPassesLookOnlyAtShellsTheLastPassMade) {
  const TestMesh m = tetra_kit::wrapped_bipyramid(4, 1.5);
  Working k(m);
  ASSERT_TRUE(k.built);
  // As if a first pass had made nothing: the poor shell is not looked at.
  k.w.swap_pass = 1;
  EXPECT_EQ(tpo_edge_swap_pass(k.w), 0);
  // One of its elements made in pass 2: pass 3 finds it.
  tpo_shell_entry shell[9];
  double worst = 0;
  const int a = k.position(1), b = k.position(2);
  auto [p, edge] = find_edge(k.w, a, b);
  if (!p) std::tie(p, edge) = find_edge(k.w, b, a);
  ASSERT_EQ(tpo_edge_shell(k.w, p, edge, false, 9, worst, shell), 4);
  k.w.elements[shell[2].element].stamp = 2;
  EXPECT_EQ(tpo_edge_swap_pass(k.w), 1);
  EXPECT_EQ(tetra_kit::check_mesh(k.written(m)), "");
}

// Hundreds of passes on two workers: the element type is registered anew
// without using up the context's slots, and stamps still tell the last
// pass's elements apart.
TEST(ThreadedSwaps, PassesNeverRunOutOfTypeSlotsOrStamps) {
  const TestMesh m = tetra_kit::wrapped_bipyramid(4, 1.5);
  Working k(m, 0, 2);
  ASSERT_TRUE(k.built);
  ASSERT_EQ(k.w.threads, 2);
  k.w.swap_pass = 1;  // as if the input were older than the last pass
  for (int pass = 0; pass < 300; ++pass) ASSERT_EQ(tpo_edge_swap_pass(k.w), 0);
  int threads = 0, types = 0;
  plp_get_info(k.w.context, &threads, &types);
  EXPECT_EQ(types, 2);
  EXPECT_NE(k.w.element_type, 0);
  // One element of the poor shell made in the last pass (301).
  const int a = k.position(1), b = k.position(2);
  auto [p, edge] = find_edge(k.w, a, b);
  if (!p) std::tie(p, edge) = find_edge(k.w, b, a);
  ASSERT_NE(p, 0);
  k.w.elements[p].stamp = k.w.swap_pass;
  EXPECT_EQ(tpo_edge_swap_pass(k.w), 1);
  EXPECT_TRUE(tpo_build_dependency_table(k.w));
  EXPECT_EQ(tetra_kit::check_mesh(k.written(m)), "");
}

// The search skips edges without both ends on a poor element and, after
// the first pass, elements without a vertex on an element the last pass
// made: on every pass it finds the candidates, in the order, of a search
// over every edge of every element.
TEST(ThreadedSwaps, PassesFindWhatASearchOfEveryEdgeFinds) {
  const TestMesh m = tetra_kit::jittered_grid(9, 1.0, 0.3, 7);
  Working k(m);
  ASSERT_TRUE(k.built);
  int later = 0;
  for (int pass = 1; pass <= 20; ++pass) {
    ++k.w.swap_pass;
    for (int a = 1; a <= k.w.nv; ++a) k.w.vertices[a].near_new = k.w.vertices[a].on_poor = 1;
    k.w.workers[0].candidate_count = 0;
    tpo_find_swaps_chunk(1, k.w.ne, 0, &k.w);
    const tpo_worker &list = k.w.workers[0];
    std::vector<std::array<int, 3>> every;
    for (int c = 0; c < list.candidate_count; ++c)
      every.push_back({list.candidates[c].element, list.candidates[c].edge, list.candidates[c].triangulation});
    --k.w.swap_pass;
    const int applied = tpo_edge_swap_pass(k.w);
    std::vector<std::array<int, 3>> found;
    for (int c = 0; c < list.candidate_count; ++c)
      found.push_back({list.candidates[c].element, list.candidates[c].edge, list.candidates[c].triangulation});
    ASSERT_EQ(found, every) << "pass " << pass;
    if (pass > 1) later += static_cast<int>(found.size());
    if (!applied) break;
  }
  EXPECT_GT(later, 0);
}

// Passes over a badly jittered grid: the mesh checker after every one.
TEST(ThreadedSwaps, EveryPassLeavesASoundMesh) {
  const TestMesh m = tetra_kit::jittered_grid(9, 1.0, 0.3, 7);
  ASSERT_EQ(tetra_kit::check_mesh(m), "");
  Working k(m);
  ASSERT_TRUE(k.built);
  int total = 0;
  for (int pass = 1; pass <= 20; ++pass) {
    const int applied = tpo_edge_swap_pass(k.w);
    total += applied;
    const TestMesh out = k.written(m);
    ASSERT_EQ(tetra_kit::check_mesh(out), "") << "pass " << pass;
    if (!applied) break;
  }
  EXPECT_GT(total, 10);
  EXPECT_GT(qualities(k.written(m)).worst, qualities(m).worst);
  // Then vertex moves, pass after pass, and the final pass.
  for (int pass = 1; pass <= 20; ++pass) {
    const int moved = tpo_vertex_move_pass(k.w);
    ASSERT_EQ(tetra_kit::check_mesh(k.written(m)), "") << "move pass " << pass;
    if (!moved) break;
  }
  tpo_final_vertex_pass(k.w);
  EXPECT_EQ(tetra_kit::check_mesh(k.written(m)), "");
}

// ---- Vertex moves ----

TEST(ThreadedMoves, PinnedBoundaryAndLooseVerticesKeepTheirBits) {
  TestMesh m = tetra_kit::jittered_grid(7, 1.0, 0.3, 3);
  m.add_vertex(0.5, 0.5, 7.0);  // in no element
  m.velem.push_back(0);
  const kint nfix = 40;
  const TestMesh out = optimised(m, 1, 0, nfix);
  ASSERT_EQ(tetra_kit::check_mesh(out), "");
  const std::vector<bool> boundary = boundary_vertices(m);
  int moved = 0;
  for (kint v = 1; v <= m.np(); ++v) {
    const bool same = std::equal(m.coor.begin() + 3 * (v - 1), m.coor.begin() + 3 * v, out.coor.begin() + 3 * (v - 1));
    if (v <= nfix || boundary[static_cast<std::size_t>(v)] || v == m.np())
      EXPECT_TRUE(same) << v;
    else
      moved += !same;
  }
  EXPECT_GT(moved, 20);
  EXPECT_EQ(out.velem.back(), 0);
}

TEST(ThreadedMoves, AMoveRaisesItsBallsWorstByOnePercentOrNothingMoves) {
  const TestMesh m = tetra_kit::jittered_grid(5, 1.0, 0.35, 11);
  Working k(m);
  ASSERT_TRUE(k.built);
  int moves = 0, stays = 0;
  for (int a = 1; a <= k.w.nv; ++a) {
    tpo_ball_entry ball[tpo_ball_limit];
    const int count = tpo_vertex_ball(k.w, a, ball);
    if (!count) continue;
    double before = 1;
    for (int i = 0; i < count; ++i) before = std::min(before, static_cast<double>(k.w.elements[ball[i].element].quality));
    const tpo_vertex old = k.w.vertices[a];
    if (tpo_move_vertex(k.w, a, k.w.workers[0])) {
      ++moves;
      double after = 1;
      for (int i = 0; i < count; ++i) {
        const tpo_element &e = k.w.elements[ball[i].element];
        const double q = tpo_tet_quality(k.w.vertices[e.v[0]].x, k.w.vertices[e.v[1]].x, k.w.vertices[e.v[2]].x,
                                         k.w.vertices[e.v[3]].x);
        EXPECT_FLOAT_EQ(e.quality, static_cast<float>(q));
        after = std::min(after, q);
      }
      EXPECT_GT(after, 1.01 * before);
    } else {
      ++stays;
      EXPECT_EQ(std::memcmp(old.x, k.w.vertices[a].x, sizeof old.x), 0);
      EXPECT_EQ(k.w.vertices[a].dirty, 0);
    }
  }
  EXPECT_GT(moves, 0);
  // Moved once, most vertices have nothing more to gain.
  int again = 0;
  for (int a = 1; a <= k.w.nv; ++a) again += tpo_move_vertex(k.w, a, k.w.workers[0]) != 0;
  EXPECT_LT(again, moves);
  EXPECT_GE(stays + moves, 27);
}

TEST(ThreadedMoves, BallsStopAtTheBoundary) {
  const TestMesh m = tetra_kit::box_five();
  Working k(m);
  ASSERT_TRUE(k.built);
  tpo_ball_entry ball[tpo_ball_limit];
  for (int a = 1; a <= k.w.nv; ++a) EXPECT_EQ(tpo_vertex_ball(k.w, a, ball), 0);
  const TestMesh grid = tetra_kit::jittered_grid(4, 1.0, 0.0, 1);
  Working g(grid);
  int inner = 0;
  for (int a = 1; a <= g.w.nv; ++a) {
    const int count = tpo_vertex_ball(g.w, a, ball);
    if (!count) continue;
    ++inner;
    for (int i = 0; i < count; ++i) EXPECT_EQ(g.w.elements[ball[i].element].v[ball[i].position], a);
  }
  EXPECT_EQ(inner, 8);
  for (int p = 1; p <= g.w.ne; ++p) EXPECT_EQ(g.w.elements[p].visited, 0);
}

// ---- Whole runs ----

// ThreadSanitizer runs these some fifty times slower: smaller meshes there,
// still above the one-thread limit where threads matter.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_TEST_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(QV_TEST_UNDER_TSAN)
constexpr int full_box_side = 26, small_side = 15;
#else
constexpr int full_box_side = 37, small_side = 21;
#endif
// Just above the one-thread limit (10,648 vertices) unless the full size
// is asked for.
constexpr int reduced_box_side = 22;

// The box grid of the core with perturbed inner vertices (about 50,000 at
// full size).
const TestMesh &perturbed_box() {
  static const TestMesh mesh =
      tetra_kit::jittered_grid(qv_test::full_or(full_box_side, reduced_box_side), 1.0, 0.2, 2026);
  return mesh;
}

// Valid, better (worst no lower, mean higher), the boundary untouched.
void check_perturbed_box_run(kint threads) {
  const TestMesh &m = perturbed_box();
  ASSERT_GT(m.np(), 10000);
  const Qualities before = qualities(m);
  const std::vector<bool> boundary = boundary_vertices(m);
  const TestMesh out = optimised(m, threads, 1);
  ASSERT_EQ(tetra_kit::check_mesh(out), "");
  const Qualities after = qualities(out);
  EXPECT_GE(after.worst, before.worst);
  EXPECT_GT(after.mean, before.mean + 0.01);
  for (kint v = 1; v <= m.np(); ++v) {
    if (boundary[static_cast<std::size_t>(v)]) {
      ASSERT_TRUE(std::equal(m.coor.begin() + 3 * (v - 1), m.coor.begin() + 3 * v, out.coor.begin() + 3 * (v - 1)));
    }
  }
  // The boundary faces are the input's.
  std::vector<std::array<kint, 3>> faces[2];
  for (int s = 0; s < 2; ++s) {
    const TestMesh &x = s ? out : m;
    for (kint e = 1; e <= x.ne(); ++e)
      for (int j = 0; j < 4; ++j) {
        if (x.elem[4 * (e - 1)] <= 0 || x.neig[4 * (e - 1) + j] != 0) continue;
        std::array<kint, 3> f{};
        for (int i = 0, n = 0; i < 4; ++i)
          if (i != j) f[n++] = x.elem[4 * (e - 1) + i];
        std::sort(f.begin(), f.end());
        faces[s].push_back(f);
      }
    std::sort(faces[s].begin(), faces[s].end());
  }
  EXPECT_EQ(faces[0], faces[1]);
}

TEST(ThreadedOptimiser, PerturbedBoxImprovesOnOneThread) { check_perturbed_box_run(1); }

// Whichever worker takes which block, a thread count gives one mesh.
TEST(ThreadedOptimiser, EightThreadsGiveOneMeshEveryRun) {
  const TestMesh first = optimised(perturbed_box(), 8, 1);
  const TestMesh again = optimised(perturbed_box(), 8, 1);
  EXPECT_EQ(again.coor, first.coor);
  EXPECT_EQ(again.elem, first.elem);
  EXPECT_EQ(again.neig, first.neig);
  EXPECT_NE(first.coor, perturbed_box().coor);
}
// The first pass of a threaded road: at most one swap and one move pass,
// without the closing pass; sound, better than the input, short of the full
// run, and one mesh on every run.
TEST(ThreadedOptimiser, APassLimitStopsEarlyWithASoundBetterMesh) {
  const TestMesh &m = perturbed_box();
  const TestMesh once = optimised(m, 4, 1, 0, 0, 1), again = optimised(m, 4, 1, 0, 0, 1);
  ASSERT_EQ(tetra_kit::check_mesh(once), "");
  EXPECT_EQ(again.coor, once.coor);
  EXPECT_EQ(again.elem, once.elem);
  const Qualities before = qualities(m), limited = qualities(once), full = qualities(optimised(m, 4, 1));
  EXPECT_GE(limited.worst, before.worst);
  EXPECT_GT(limited.mean, before.mean);
  EXPECT_GT(full.mean, limited.mean);
}
TEST(ThreadedOptimiser, PerturbedBoxImprovesOnTwoThreads) { check_perturbed_box_run(2); }
TEST(ThreadedOptimiser, PerturbedBoxImprovesOnEightThreads) { check_perturbed_box_run(8); }

// Inverted elements in the input: no swap may tangle the topology further.
TEST(ThreadedOptimiser, TangledInputKeepsASoundTopology) {
  const TestMesh m = tetra_kit::jittered_grid(14, 1.0, 0.45, 3);
  ASSERT_NE(tetra_kit::check_mesh(m), "");
  tetra_kit::CheckOptions any_orientation;
  any_orientation.epsvol = -std::numeric_limits<double>::infinity();
  ASSERT_EQ(tetra_kit::check_mesh(m, any_orientation), "");
  const TestMesh out = optimised(m, 1, 1);
  EXPECT_EQ(tetra_kit::check_mesh(out, any_orientation), "");
  EXPECT_GT(qualities(out).worst, qualities(m).worst);
}

TEST(ThreadedOptimiser, SmallMeshesRunOnOneThreadWhateverIsAsked) {
  const TestMesh m = tetra_kit::jittered_grid(small_side, 1.0, 0.2, 5);
  ASSERT_LE(m.np(), 10000);
  const TestMesh one = optimised(m, 1, 1), eight = optimised(m, 8, 1);
  EXPECT_EQ(tetra_kit::check_mesh(one), "");
  EXPECT_EQ(one.coor, eight.coor);
  EXPECT_EQ(one.elem, eight.elem);
  EXPECT_EQ(one.neig, eight.neig);
  EXPECT_EQ(one.velem, eight.velem);
}

TEST(ThreadedOptimiser, WithoutSwapsElementsComeOutInHilbertOrderOfTheirCentroids) {
  const TestMesh m = tetra_kit::jittered_grid(9, 2.0, 0.3, 9);
  const TestMesh out = optimised(m, 1, 0);
  ASSERT_EQ(out.ne(), m.ne());
  double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  for (kint v = 0; v < m.np(); ++v)
    for (int d = 0; d < 3; ++d) {
      box[d] = std::min(box[d], m.coor[3 * v + d]);
      box[3 + d] = std::max(box[3 + d], m.coor[3 * v + d]);
    }
  std::vector<double> centroids(3 * static_cast<std::size_t>(m.ne()));
  for (kint e = 0; e < m.ne(); ++e)
    for (int i = 0; i < 4; ++i)
      for (int d = 0; d < 3; ++d) centroids[3 * e + d] += m.coor[3 * (m.elem[4 * e + i] - 1) + d] / 4;
  std::vector<plp_key_record> keys(static_cast<std::size_t>(m.ne()) + 1);
  plp_context *context = plp_init(1);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(plp_hilbert_sort_points(context, static_cast<int>(m.ne()), box, centroids.data(), keys.data()), 1);
  plp_stop(context);
  for (kint e = 1; e <= m.ne(); ++e) {
    const kint source = keys[static_cast<std::size_t>(e)].point;
    EXPECT_TRUE(std::equal(out.elem.begin() + 4 * (e - 1), out.elem.begin() + 4 * e, m.elem.begin() + 4 * (source - 1)))
        << e;
  }
  EXPECT_EQ(tetra_kit::check_mesh(out), "");
}

TEST(ThreadedOptimiser, VerbosityAboveTwoReportsTheTotals) {
  const TestMesh m = tetra_kit::jittered_grid(6, 1.0, 0.3, 4);
  struct Case {
    kint verbose, swap;
    bool swaps_line, moves_line;
  } cases[] = {{3, 1, true, true}, {3, 0, false, true}, {3, 100, false, true}, {2, 1, false, false}};
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    optimised(m, 1, c.swap, 0, c.verbose);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.find("\r     Edges swapped  = ") != std::string::npos, c.swaps_line) << text;
    EXPECT_EQ(text.find("\r     Vertices moved = ") != std::string::npos, c.moves_line) << text;
  }
}

TEST(ThreadedOptimiser, BadArraysAndFailedAllocationsLeaveTheMeshAlone) {
  TestMesh m = tetra_kit::jittered_grid(5, 1.0, 0.3, 8);
  // A vertex number outside the mesh, a neighbour outside the mesh.
  for (kint bad_slot : {kint{17}, kint{-17}}) {
    TestMesh broken = m;
    if (bad_slot > 0)
      broken.elem[static_cast<std::size_t>(bad_slot)] = broken.np() + 1;
    else
      broken.neig[static_cast<std::size_t>(-bad_slot)] = broken.ne() + 5;
    const TestMesh out = optimised(broken, 1, 1);
    EXPECT_EQ(out.coor, broken.coor);
    EXPECT_EQ(out.elem, broken.elem);
    EXPECT_EQ(out.neig, broken.neig);
    EXPECT_EQ(out.velem, broken.velem);
  }
  kint nv = 0, ne = m.ne();
  EXPECT_EQ(tet_parallel_optimise(0, 1, nv, nv, 0, m.coor.data(), m.velem.data(), ne, ne, m.elem.data(),
                                  m.neig.data(), 1),
            0);
  EXPECT_EQ(ne, m.ne());

  // A failure before the working mesh stands leaves the arrays as they
  // were; one later (a type slot of a swap pass) only costs speed.
  int untouched = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const TestMesh out = optimised(m, 1, 1);
        if (out.coor == m.coor && out.elem == m.elem && out.neig == m.neig && out.velem == m.velem)
          ++untouched;
        else
          EXPECT_EQ(tetra_kit::check_mesh(out), "");
      },
      [] {});
  EXPECT_GT(failures, 5);
  EXPECT_GT(untouched, 5);
}

// ---- Through the stage body ----

struct ThreadedStage : tetra_test::RunTest {};

// The session's arrays as the optimisation stage leaves them to the
// threaded pass, with the library's kernels.
TEST_F(ThreadedStage, TheStageBodyImprovesTheSessionsMesh) {
  session->kernels = nullptr;
  session->parameters->max_number_of_threads = 3;
  const TestMesh m = tetra_kit::jittered_grid(23, 1.0, 0.2, 17);
  ASSERT_GT(m.np(), 10000);
  ASSERT_EQ(tet_reallocate_arrays(session, m.np() + 100, 10, 10, 10, 3 * m.ne()), 0);
  std::copy(m.coor.begin(), m.coor.end(), session->coords);
  std::copy(m.elem.begin(), m.elem.end(), session->tetras);
  std::copy(m.neig.begin(), m.neig.end(), session->neighbours);
  session->nv = m.np();
  session->nt = m.ne();
  session->nv_fix = 0;
  EXPECT_EQ(tet_run_threaded_optimisation(session), 0);
  ASSERT_EQ(session->nv, m.np());
  EXPECT_EQ(session->nt_max, 2 * m.ne());  // clamped for the pass
  TestMesh result = m;
  result.elem.assign(session->tetras, session->tetras + 4 * session->nt);
  result.neig.assign(session->neighbours, session->neighbours + 4 * session->nt);
  result.coor.assign(session->coords, session->coords + 3 * m.np());
  result.velem.assign(session->vertex_tetra, session->vertex_tetra + m.np());
  EXPECT_EQ(tetra_kit::check_mesh(result), "");
  EXPECT_GT(qualities(result).mean, qualities(m).mean);
  EXPECT_GE(qualities(result).worst, qualities(m).worst);
}

}  // namespace
