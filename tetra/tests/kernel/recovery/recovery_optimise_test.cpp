// The recovery optimisation's phases 42 and 43 and its driver on kit
// meshes: the element measures computed here from the coordinates, the
// mesh checker after each run.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "tetra/kernel/optimisation/tet_bad_elements.h"
#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/recovery/fosip2.h"
#include "tetra/kernel/recovery/optity.h"
#include "tetra/kernel/recovery/tet_recovery_operators.h"
#include "tetra/kernel/recovery/tet_recovery_optimise.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/optimisation/tet_break_elements.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_test::RecoveryTest;

struct Corners {
  double p[4][3];
};
Corners corners(const tetra_kit::TestMesh &m, kint e) {
  Corners c{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) c.p[i][j] = m.coor[3 * (m.elem[4 * (e - 1) + i] - 1) + j];
  return c;
}
double six_volume(const Corners &c) {
  double u[3], v[3], w[3];
  for (int j = 0; j < 3; ++j)
    u[j] = c.p[1][j] - c.p[0][j], v[j] = c.p[2][j] - c.p[0][j], w[j] = c.p[3][j] - c.p[0][j];
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}
double twice_area(const double *a, const double *b, const double *c) {
  double u[3], v[3];
  for (int j = 0; j < 3; ++j) u[j] = b[j] - a[j], v[j] = c[j] - a[j];
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return std::sqrt(x * x + y * y + z * z);
}
// 0.2041242 x longest edge x total face area / 3V: 1 for the regular element.
double normalised_quality(const tetra_kit::TestMesh &m, kint e) {
  const Corners c = corners(m, e);
  double longest = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      double d = 0;
      for (int x = 0; x < 3; ++x) d += (c.p[i][x] - c.p[j][x]) * (c.p[i][x] - c.p[j][x]);
      longest = std::max(longest, d);
    }
  const double faces = twice_area(c.p[1], c.p[2], c.p[3]) + twice_area(c.p[0], c.p[2], c.p[3]) +
                       twice_area(c.p[0], c.p[1], c.p[3]) + twice_area(c.p[0], c.p[1], c.p[2]);
  return 0.2041242 * std::sqrt(longest) * faces / six_volume(c);
}

struct RecoveryOptimise : RecoveryTest {
  tetra_kit::HashTables hash;
  std::vector<double> qual;
  std::vector<kint> list;
  kint npfix = 0;

  std::set<std::array<kint, 2>> edges() const {
    std::set<std::array<kint, 2>> all;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (r[0] <= 0) continue;
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) all.insert({std::min(r[i], r[j]), std::max(r[i], r[j])});
    }
    return all;
  }

  void take(tetra_kit::TestMesh mesh, kint elements) {
    use(std::move(mesh), elements, elements);
    mark.assign(2 * nemax + 2, 0);
    qual.assign(nemax, 0.0);
    list.assign(nemax, 0);
    npfix = np;
  }
  double worst() const {
    double w = 0;
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0) w = std::max(w, normalised_quality(m, e));
    return w;
  }
  double volume() const {
    double v = 0;
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0) v += six_volume(corners(m, e));
    return v / 6;
  }
  double phase42(double target, kint sign = 0) {
    double w = -1;
    optity(k, hash.eent.data(), hash.ehead.data(), static_cast<kint>(hash.ehead.size()), hash.fent.data(),
           hash.fhead.data(), m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), npmax, np, npfix, sign,
           m.velem.data(), target, mark.data(), stamp, w);
    return w;
  }
  void phase43(double w) {
    fosip2(k, hash.eent.data(), hash.ehead.data(), static_cast<kint>(hash.ehead.size()), hash.fent.data(),
           hash.fhead.data(), m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), npmax, np, npfix,
           m.velem.data(), w, qual.data(), mark.data(), stamp);
  }
  void driver(kint sweeps, kint count, double w) {
    kint n = count;
    tet_recovery_optimise(k, sweeps, hash.eent.data(), hash.ehead.data(), static_cast<kint>(hash.ehead.size()),
                          hash.na(), hash.fent.data(), hash.fhead.data(), static_cast<kint>(hash.fhead.size()),
                          hash.nf(), m.velem.data(), npfix, m.elem.data(), m.neig.data(), nemax, n,
                          m.coor.data(), nullptr, npmax, np, mark.data(), w, qual.data(), list.data());
    ne = n;
  }
  // The regular element flattened along z until its quality is q.
  static tetra_kit::TestMesh flattened(double q) {
    auto at = [](double s) {
      tetra_kit::TestMesh t = tetra_kit::regular_tetrahedron();
      for (std::size_t v = 0; v < t.coor.size() / 3; ++v) t.coor[3 * v + 2] *= s;
      return t;
    };
    double lo = 0.01, hi = 1.0;
    for (int i = 0; i < 200; ++i) {
      const double s = 0.5 * (lo + hi);
      (normalised_quality(at(s), 1) > q ? lo : hi) = s;
    }
    return at(0.5 * (lo + hi));
  }
};

TEST_F(RecoveryOptimise, Phase42OnAnEmptyMeshDoesNothing) {
  take(tetra_kit::regular_tetrahedron(), 10);
  ne = 0;
  EXPECT_EQ(phase42(2.0), 0.0);
  EXPECT_EQ(mark[1], 0);
}

// Below the target 2: marked -100 below 1.96, else left unmarked; an
// element phase 41 marked is neither measured nor counted.
TEST_F(RecoveryOptimise, Phase42MarksWhatIsBetterThanTheTarget) {
  struct Row {
    double q;
    kint mark_in, mark_out;
  };
  for (const Row row : {Row{1.5, 0, -100}, Row{1.98, 0, 0}, Row{40.0, -100, -100}}) {
    SCOPED_TRACE(row.q);
    take(flattened(row.q), 10);
    ASSERT_NEAR(normalised_quality(m, 1), row.q, 1e-9);
    mark[1] = row.mark_in;
    const auto before = m.elem;
    EXPECT_EQ(phase42(2.0), 0.0);
    EXPECT_EQ(m.elem, before);
    EXPECT_EQ(mark[1], row.mark_out);
  }
}

// A jittered grid: phase 42 reports the worst quality it met (measured
// here before the pass), works on the mesh, which stays sound with its
// volume, no vertex moves, and elements created by the pass are not
// visited.
TEST_F(RecoveryOptimise, Phase42OnAJitteredGrid) {
  for (const kint sign : {0, -1}) {
    SCOPED_TRACE(sign);
    take(tetra_kit::jittered_grid(7, 1.0, 0.35, 5), 4000);
    ASSERT_EQ(check(), "");
    const double w0 = worst(), v0 = volume();
    ASSERT_GT(w0, 6.0);
    const auto elem0 = m.elem;
    const auto coor = m.coor;
    const kint ne0 = ne;
    const double w = phase42(std::max(w0 / 5, 2.0), sign);
    EXPECT_NEAR(w, w0, 1e-9 * w0);
    EXPECT_EQ(check(), "");
    EXPECT_TRUE(std::equal(coor.begin(), coor.begin() + 3 * npfix, m.coor.begin()));
    EXPECT_NEAR(volume(), v0, 1e-12);
    for (kint e = ne0 + 1; e <= ne; ++e) EXPECT_NE(mark[e], -100);
    EXPECT_LE(worst(), w0);
    // One pass promises no fewer poor elements, only work on them.
    EXPECT_NE(m.elem, elem0);
  }
}

// Phase 43 with every grid vertex fixed: only new points move, the mesh
// stays sound, the volume is kept and the worst element is not worse.
TEST_F(RecoveryOptimise, Phase43OnAJitteredGrid) {
  take(tetra_kit::jittered_grid(7, 1.0, 0.3, 3), 4000);
  ASSERT_EQ(check(), "");
  const double w0 = worst(), v0 = volume();
  const auto coor = m.coor;
  phase43(w0);
  EXPECT_EQ(check(), "");
  EXPECT_TRUE(std::equal(coor.begin(), coor.begin() + 3 * npfix, m.coor.begin()));
  EXPECT_NEAR(volume(), v0, 1e-12);
  EXPECT_LE(worst(), w0);
  EXPECT_LE(np, npfix + 10);
  auto &r = tet_sd_record(k);
  EXPECT_EQ(r.m_compte.FACTOR, 1.01);
  EXPECT_EQ(r.m_compte.REFUS, 0.1);
}

// The driver: NE given negated is worked on and written back positive,
// marks beyond min(NEMAX, 2 NE) stay, nothing is printed at the quiet
// levels, and the mesh ends sound, its grid vertices unmoved, its
// required edges kept and its worst element better, at any number of
// extra sweeps.
TEST_F(RecoveryOptimise, DriverOnAJitteredGrid) {
  for (const kint sweeps : {-1, 0, 2, 7}) {
    for (const bool negated : {false, true}) {
      SCOPED_TRACE(testing::Message() << sweeps << " " << negated);
      // Side 60: element volumes well above the phase's volume bar of 1.
      const tetra_kit::TestMesh grid = tetra_kit::jittered_grid(6, 60.0, 0.35, 3);
      // The edges a run without required edges removes, required now.
      take(grid, 20000);
      hash = tetra_kit::HashTables();
      ASSERT_EQ(check(), "");
      const auto original = edges();
      driver(sweeps, ne, worst());
      std::set<std::array<kint, 2>> required;
      const auto left = edges();
      for (const auto &edge : original)
        if (!left.count(edge)) required.insert(edge);
      ASSERT_FALSE(required.empty());
      take(grid, 20000);
      hash = tetra_kit::HashTables(static_cast<std::size_t>(2 * np));
      for (const auto &edge : required) hash.add_edge(edge[0], edge[1]);
      out.clear();
      auto &r = tet_sd_record(k);
      r.m_utvor1.IMPRE = 0;
      r.m_utvor1.IMPREA = 4;
      const kint ne0 = ne;
      std::fill(mark.begin() + 2 * ne0 + 1, mark.begin() + nemax + 1, 7);
      const double w0 = worst(), v0 = volume();
      const auto coor = m.coor;
      driver(sweeps, negated ? -ne0 : ne0, w0);
      EXPECT_FALSE(r.m_utvor4.LERROR);
      EXPECT_GT(ne, 0);
      EXPECT_EQ(check(), "");
      EXPECT_TRUE(std::equal(coor.begin(), coor.begin() + 3 * npfix, m.coor.begin()));
      EXPECT_NEAR(volume(), v0, 1e-9 * v0);
      EXPECT_LT(worst(), w0);
      EXPECT_EQ(out, "");
      const auto kept = edges();
      for (const auto &edge : required) EXPECT_TRUE(kept.count(edge)) << edge[0] << "-" << edge[1];
      EXPECT_EQ(r.m_volbd.EPSVOL, 1e-12);
      // Elements appended stamp their own marks only.
      for (kint e = std::max(2 * ne0 + 1, ne + 1); e <= nemax; ++e) ASSERT_EQ(mark[e], 7) << e;
    }
  }
}

// The phase operators under their own names do what the shared kernels do,
// element for element, on the poor elements of a jittered grid, and change
// the mesh on some of them, which stays sound. (The splits of a very poor
// element score their last candidates against its own measure, where the
// default road's kernel scores against 0.9 of it.)
TEST_F(RecoveryOptimise, PhaseOperatorsAreTheSharedKernels) {
  const tetra_kit::TestMesh grid = tetra_kit::jittered_grid(7, 1.0, 0.35, 5);
  constexpr double a = 0.2041242;
  take(grid, 4000);
  const double w = worst();
  std::vector<kint> poor;
  for (kint e = 1; e <= ne; ++e)
    if (normalised_quality(m, e) > 2.5) poor.push_back(e);
  ASSERT_GT(poor.size(), 40u);
  poor.resize(40);
  // Phase 43's factors.
  tet_sd_record(k).m_compte.FACTOR = 1.01;
  tet_sd_record(k).m_compte.REFUS = 0.1;
  const double t3 = std::max(0.9 * w, 1.99) / a, t4 = 1.95 / a;
  enum Op { kBySplits, kBestSplit, kFirstVertex };
  for (const Op op : {kBySplits, kBestSplit, kFirstVertex}) {
    int changes = 0;
    for (const kint e : poor) {
      SCOPED_TRACE(testing::Message() << op << " " << e);
      kint named = -1, shared = -1;
      take(grid, 4000);
      if (op == kBySplits)
        tet_improve_element_by_splits(k, e, t3, hash.eent.data(), hash.ehead.data(), m.elem.data(), m.neig.data(),
                                      nemax, ne, m.coor.data(), npmax, np, npfix, m.velem.data(), w, named,
                                      mark.data(), stamp);
      else if (op == kBestSplit)
        tet_split_best_edge_of_element(k, e, t4, hash.eent.data(), hash.ehead.data(), m.elem.data(),
                                       m.neig.data(), nemax, ne, m.coor.data(), npmax, np, npfix, m.velem.data(),
                                       mark.data(), stamp);
      else
        tet_swap_around_first_vertex(k, hash.eent.data(), hash.ehead.data(), m.elem.data(), m.neig.data(), nemax,
                                     ne, m.coor.data(), npmax, m.velem.data(), e, named, mark.data(), stamp);
      const tetra_kit::TestMesh after = current();
      ASSERT_EQ(check(), "");
      take(grid, 4000);
      const OptimiseMesh view{hash.eent.data(), hash.ehead.data(), 0, 0, nullptr, nullptr, 0, 0,
                              m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), nullptr, npmax, np, npfix,
                              m.velem.data(), mark.data(), stamp};
      if (op == kBySplits)
        tet_break_very_bad_element_recovery(k, e, t3, view, w, shared);
      else if (op == kBestSplit)
        tet_break_bad_element(k, e, t4, view, 0);
      else
        tet_remove_ball_edge(k, view, e, shared);
      EXPECT_EQ(named, shared);
      EXPECT_EQ(current().elem, after.elem);
      EXPECT_EQ(current().coor, after.coor);
      changes += current().elem != grid.elem;
    }
    EXPECT_GT(changes, 0) << op;
  }
}

// Phase 42's class 3 reads its split room from the edge's own shell: with
// 200 elements of room left, the recovery rules split elements that the
// 512-element capacity rule of the default road leaves, and never pass
// NEMAX; the mesh stays sound.
TEST_F(RecoveryOptimise, Phase42SplitRoomFromTheEdgesShell) {
  const tetra_kit::TestMesh grid = tetra_kit::jittered_grid(7, 1.0, 0.35, 5);
  kint points[2] = {0, 0};
  for (const bool by_shell : {false, true}) {
    SCOPED_TRACE(by_shell);
    take(grid, 4000);
    nemax = ne + 200;
    const WorstElementRules rules{true, true, true, 4, tet_mesh_face_lookup, by_shell};
    const OptimiseMesh view{hash.eent.data(), hash.ehead.data(), static_cast<kint>(hash.ehead.size()), 0,
                            hash.fent.data(), hash.fhead.data(), 0, 0, m.elem.data(), m.neig.data(), nemax, ne,
                            m.coor.data(), nullptr, npmax, np, npfix, m.velem.data(), mark.data(), stamp};
    double w = 0;
    // Class 3 only splits above 50 on the raw scale: a low target lets
    // every poor element through.
    tet_treat_worst_elements_by_rules(k, view, 0, 2.0, rules, w);
    EXPECT_LE(ne, nemax);
    EXPECT_EQ(check(), "");
    points[by_shell] = np - npfix;
  }
  EXPECT_GT(points[1], points[0]);
}

// The midpoint splits take their edge from the session fields: the split
// of a grid edge, its refusal when NE + n would pass NEMAX (the coordinates
// of P written all the same), the checked split's bound on the worst new
// element; then swaps and relocation around a new element keep the mesh
// sound.
TEST_F(RecoveryOptimise, MidpointSplitsThroughTheSessionFields) {
  const tetra_kit::TestMesh grid = tetra_kit::jittered_grid(5, 1.0, 0.3, 7);
  auto &r = tet_sd_record(k);
  // The factors the driver sets.
  r.m_compte.FACTOR = 0.99;
  r.m_compte.REFUS = 0.1;
  std::vector<kint> shell(256), s(256);
  kint n = 0;
  // Splits at the room given: DONE.
  const auto split = [&](kint room, double &quality) {
    take(grid, 400);
    nemax = ne + room;
    s = shell;
    kint done = -1;
    tet_split_edge_midpoint(k, n, s.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, npmax, np,
                            npfix, m.velem.data(), hash.eent.data(), hash.ehead.data(), quality, done, mark.data(),
                            stamp);
    return done;
  };
  // The first element edge with a closed shell whose split the evaluator
  // takes.
  take(grid, 400);
  const kint ne0 = ne, np0 = np;
  double quality = 1e30;
  kint u = 0, v = 0;
  for (kint e = 1; e <= ne0; ++e) {
    take(grid, 400);
    u = m.elem[4 * (e - 1)], v = m.elem[4 * (e - 1) + 1];
    tet_edge_shell_checked(k, e, u, v, m.elem.data(), m.neig.data(), n, 256, shell.data());
    if (n < 3) continue;
    r.m_areski.IEX1 = u;
    r.m_areski.IEX2 = v;
    quality = 1e30;
    if (split(n, quality) == 1) break;
  }
  ASSERT_EQ(ne, ne0 + n);
  EXPECT_EQ(np, np0 + 1);
  EXPECT_LT(quality, 1e30);
  EXPECT_EQ(check(), "");
  tet_swap_around_element_vertices(k, hash.eent.data(), hash.ehead.data(), m.elem.data(), m.neig.data(), ne,
                                   m.coor.data(), npfix, m.velem.data(), ne, 1.1 * quality, mark.data(), stamp);
  EXPECT_EQ(check(), "");
  // The swaps went through the session fields.
  r.m_areski.IEX1 = u;
  r.m_areski.IEX2 = v;
  // One element short of room: refused, the mesh unchanged.
  double again = 1e30;
  EXPECT_EQ(split(n - 1, again), 0);
  EXPECT_EQ(ne, ne0);
  EXPECT_EQ(np, np0);
  EXPECT_EQ(current().elem, grid.elem);
  // The checked split: a bound far below the element refuses, a lax one
  // accepts.
  for (const double factor : {1e-9, 1e9}) {
    SCOPED_TRACE(factor);
    take(grid, 400);
    kint done = -1;
    s = shell;
    tet_split_edge_midpoint_checked(k, n, s.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, npmax,
                                    np, npfix, m.velem.data(), hash.eent.data(), hash.ehead.data(), factor, done,
                                    1e3, mark.data(), stamp);
    EXPECT_EQ(done, factor > 1 ? 1 : 0);
    EXPECT_EQ(ne, factor > 1 ? ne0 + n : ne0);
    EXPECT_EQ(check(), "");
  }
}

// The first phase-42 target, max(w / 5, 2), and phase 43's thresholds and
// point budget.
TEST(RecoveryOptimiseNumbers, TargetsThresholdsAndBudget) {
  EXPECT_EQ(tet_worst_element_factor(30.0, 2.0), 6.0);
  EXPECT_EQ(tet_worst_element_factor(4.0, 2.0), 2.0);
  constexpr double a = 0.2041242;
  struct Row {
    double w, poor, very_poor, splits;
  };
  for (const Row &row : {Row{2.0, 1.5 / a, 10 / a, 1.99 / a}, Row{20.0, 5 / a, 29 / a, 18 / a},
                         Row{std::nan(""), 1.5 / a, 10 / a, 1.99 / a}}) {
    SCOPED_TRACE(row.w);
    const RecoverySweepLimits l = tet_recovery_sweep_limits(row.w, 1500, 5000, 1000);
    EXPECT_NEAR(l.poor, row.poor, 1e-12 * row.poor);
    EXPECT_NEAR(l.very_poor, row.very_poor, 1e-12 * row.very_poor);
    EXPECT_NEAR(l.splits, row.splits, 1e-12 * row.splits);
    EXPECT_NEAR(l.best_split, 1.95 / a, 1e-12);
  }
  EXPECT_NEAR(tet_recovery_sweep_limits(2.0, 0, 0, 0).poor, 7.35, 0.01);
  EXPECT_EQ(tet_recovery_sweep_limits(2.0, 1500, 5000, 1000).np_limit, 1520);
  EXPECT_EQ(tet_recovery_sweep_limits(2.0, 1500, 5000, 100).np_limit, 1510);
  EXPECT_EQ(tet_recovery_sweep_limits(2.0, 1500, 1515, 1000).np_limit, 1505);
}

}  // namespace
