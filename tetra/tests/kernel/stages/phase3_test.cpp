// Phase 3 on the cube of the working frame (its eight corners the boundary
// points, its hull edges the boundary edges): the volume filled to the
// sizes, a memory exit and its resume, the variant that keeps required
// edges and the variant on an existing volume mesh; the mesh checker after
// every call.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <string>
#include <vector>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/stages/tet_phase3.h"
#include "common/plp/plp.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

constexpr double kSide = 65535;
constexpr kint kCells = 15;

// The hull faces of mesh m and their edges, as the boundary input, in
// hash tables of record k; NP2S2 takes every vertex.
void add_hull(kint k, const TestMesh &m, tetra_kit::HashTables &hull) {
  auto &hash = tet_sd_record(k).m_areski;
  hash.NP2S2 = m.np();
  for (kint e = 1; e <= m.ne(); ++e)
    for (int j = 0; j < 4; ++j) {
      if (m.neig[4 * (e - 1) + j] != 0) continue;
      kint f[3], n = 0;
      for (int x = 0; x < 4; ++x)
        if (x != j) f[n++] = m.elem[4 * (e - 1) + x];
      hull.add_face(f[0], f[1], f[2]);
      for (int x = 0; x < 3; ++x) {
        const kint u = f[x], w = f[(x + 1) % 3];
        hash.IEX1 = std::min(u, w), hash.IEX2 = std::max(u, w);
        if (tet_edge_hash_lookup_checked(k, hull.eent.data(), hull.ehead.data()) == 0) hull.add_edge(u, w);
      }
    }
}

// The cube in five elements, its arrays sized for NEMAX elements and NPMAX
// points, the hashes of its hull and the work arrays of the phase.
struct Cube {
  kint k;
  TestMesh m;
  kint ne = 0, np = 0, nemax, npmax, npfix = 0, r = 0, p = 0;
  std::vector<double> size, cent, rad, keys;
  std::vector<kint> mark, idx, ghead, gnext, ephead, ea, eb, work;
  tetra_kit::HashTables hull{2 * 64 + 2};
  double ratio = 0;

  Cube(kint slot, kint elements, kint points, double h) : k(slot), nemax(elements), npmax(points) {
    const double a[3] = {0, 0, 0}, b[3] = {kSide, kSide, kSide};
    m = tetra_kit::box_grid(a, b, 3, 3, 3);
    ne = m.ne();
    np = npfix = m.np();
    add_hull(k, m, hull);
    m.coor.resize(3 * npmax, 0);
    m.velem.resize(npmax, 0);
    size.assign(npmax, 0);
    std::fill_n(size.begin(), np, h);
    grow(nemax);
    ghead.assign((kCells + 1) * (kCells + 1) * (kCells + 1), 0);
    gnext.assign(npmax, 0);
    ephead.assign(2 * npmax, 0);
    ea.assign(5 * npmax, 0);
    eb.assign(5 * npmax, 0);
    work.assign(npmax, 0);
    KernelRecord &rec = tet_sd_record(k);
    rec.m_contr5.BOXES = 4096;
    rec.m_contr5.X2MIN = rec.m_contr5.Y2MIN = rec.m_contr5.Z2MIN = 0;
    rec.m_grilll.LONG1 = rec.m_grilll.LONG2 = rec.m_grilll.LONG3 = kCells;
    rec.m_farski.NP3S3 = npfix;
    rec.m_utvor7.PROPA = 1.05;
    rec.m_parameters.MAXPROPA = 1.05;
    rec.m_contr6.X1MIN = rec.m_contr6.Y1MIN = rec.m_contr6.Z1MIN = 0;
    rec.m_contr6.X1MAX = rec.m_contr6.Y1MAX = rec.m_contr6.Z1MAX = kSide;
    rec.m_volbd.EPSVOL = 0.1;
  }
  // The element arrays enlarged to `elements`, their contents kept.
  void grow(kint elements) {
    nemax = elements;
    m.elem.resize(4 * nemax, 0);
    m.neig.resize(4 * nemax, 0);
    cent.resize(3 * nemax, 0);
    rad.resize(nemax, 0);
    keys.assign(nemax + 1, 0);
    mark.assign(nemax + 1, 0);
    idx.assign(nemax + 1, 0);
  }
  void tetra4_call(double g = 1.05) {
    const kint ncube = 0, resolution = kCells, unused = 0, signal = 0;
    tetra4(k, ncube, hull.eent.data(), hull.ehead.data(), static_cast<kint>(hull.ehead.size()), hull.na(),
           hull.fent.data(), hull.fhead.data(), static_cast<kint>(hull.fhead.size()), unused, m.velem.data(), npfix,
           unused, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), size.data(), npmax, np, cent.data(),
           rad.data(), mark.data(), keys.data(), idx.data(), ghead.data(), gnext.data(), resolution, ephead.data(),
           ea.data(), eb.data(), signal, g, ratio, r, p);
  }
  // tetr4a with the hull and the required edges `required` as the
  // boundary input (the hashes rebuilt from them).
  void tetr4a_call(const std::vector<std::array<kint, 2>> &required, kint nprec) {
    std::vector<kint> items(hull.fent.size());
    for (kint f = 0; f < hull.nf(); ++f)
      for (int j = 0; j < 2; ++j) items[3 * f + j] = hull.fent[3 * f + j];
    // The face entries keep the smallest and largest vertex: the third is
    // the sum less both.
    for (kint f = 0; f < hull.nf(); ++f) {
      const kint a = hull.fent[3 * f], b = hull.fent[3 * f + 1];
      kint sum = 0;
      for (kint x = 0; x < static_cast<kint>(hull.fhead.size()); ++x)
        for (kint c = hull.fhead[x]; c != 0; c = hull.fent[3 * c - 1])
          if (c == f + 1) sum = x + 1;
      items[3 * f + 2] = sum - a - b;
    }
    for (const auto &e : required) items.insert(items.end(), {e[0], e[1], 0});
    const kint nitems = static_cast<kint>(items.size() / 3), na = hull.na() + static_cast<kint>(required.size());
    eent.assign(2 * na + 2, 0);
    ehead.assign(hull.ehead.size(), 0);
    fent.assign(3 * nitems, 0);
    fhead.assign(hull.fhead.size(), 0);
    req.assign(2 * nitems, 0);
    const kint unused = 0, resolution = kCells;
    tetr4a(k, unused, items.data(), nitems, req.data(), eent.data(), ehead.data(), static_cast<kint>(ehead.size()),
           na, fent.data(), fhead.data(), static_cast<kint>(fhead.size()), unused, m.velem.data(), npfix, nprec,
           m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), size.data(), npmax, np, cent.data(), rad.data(),
           mark.data(), keys.data(), idx.data(), work.data(), ghead.data(), gnext.data(), resolution, ephead.data(),
           ea.data(), eb.data(), ratio, r, p);
  }
  void recovery_call(double g = 1.05) {
    const kint ncube = 0;
    tet_recovery_field_passes(k, ncube, hull.eent.data(), hull.ehead.data(), static_cast<kint>(hull.ehead.size()),
                              hull.na(), hull.fent.data(), hull.fhead.data(), static_cast<kint>(hull.fhead.size()),
                              m.velem.data(), npfix, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(),
                              size.data(), npmax, np, cent.data(), rad.data(), mark.data(), keys.data(), idx.data(),
                              ghead.data(), gnext.data(), ephead.data(), ea.data(), eb.data(), g, ratio, r, p);
  }
  void volume_call(double g = 1.05) {
    const kint unused = 0, resolution = kCells;
    tet_field_points_volume_mesh(k, unused, hull.eent.data(), hull.ehead.data(),
                                 static_cast<kint>(hull.ehead.size()), hull.na(), hull.fent.data(), hull.fhead.data(),
                                 static_cast<kint>(hull.fhead.size()), unused, m.velem.data(), npfix, m.elem.data(),
                                 m.neig.data(), nemax, ne, m.coor.data(), size.data(), npmax, np, cent.data(),
                                 rad.data(), mark.data(), keys.data(), idx.data(), work.data(), ghead.data(),
                                 gnext.data(), resolution, ephead.data(), ea.data(), eb.data(), g, ratio);
  }
  bool has_edge(kint a, kint b) const {
    for (kint e = 0; e < std::abs(ne); ++e) {
      const kint *v = &m.elem[4 * e];
      if (std::find(v, v + 4, a) != v + 4 && std::find(v, v + 4, b) != v + 4) return true;
    }
    return false;
  }
  std::vector<kint> eent, ehead, fent, fhead, req;

  TestMesh live() const {
    TestMesh t;
    t.coor.assign(m.coor.begin(), m.coor.begin() + 3 * np);
    t.elem.assign(m.elem.begin(), m.elem.begin() + 4 * std::abs(ne));
    t.neig.assign(m.neig.begin(), m.neig.begin() + 4 * std::abs(ne));
    t.velem.assign(m.velem.begin(), m.velem.begin() + np);
    return t;
  }
  double volume() const {
    double v = 0;
    for (kint e = 0; e < std::abs(ne); ++e) {
      const kint *r4 = &m.elem[4 * e];
      const double *a = &m.coor[3 * (r4[0] - 1)], *b = &m.coor[3 * (r4[1] - 1)], *c = &m.coor[3 * (r4[2] - 1)],
                   *d = &m.coor[3 * (r4[3] - 1)];
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
                   z[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      v += (u[0] * (w[1] * z[2] - w[2] * z[1]) - u[1] * (w[0] * z[2] - w[2] * z[0]) +
            u[2] * (w[0] * z[1] - w[1] * z[0])) /
           6;
    }
    return v;
  }
  // Quantile q of the lengths of the edges with a field point end over the
  // larger size of their ends (boundary edges are the input's).
  double edge_ratio(double q) const {
    std::vector<double> ratios;
    for (kint e = 0; e < std::abs(ne); ++e)
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
          const kint a = m.elem[4 * e + i], b = m.elem[4 * e + j];
          if (a <= npfix && b <= npfix) continue;
          const double *x = &m.coor[3 * (a - 1)], *y = &m.coor[3 * (b - 1)];
          ratios.push_back(std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]) / std::max(size[a - 1], size[b - 1]));
        }
    if (ratios.empty()) return 0;
    const auto at = ratios.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(ratios.size() - 1));
    std::nth_element(ratios.begin(), at, ratios.end());
    return *at;
  }
  kint used_points() const {
    std::vector<char> used(np, 0);
    for (kint e = 0; e < 4 * std::abs(ne); ++e) used[m.elem[e] - 1] = 1;
    return std::count(used.begin(), used.end(), 1);
  }
};

struct Phase3 : tetra_test::SessionTest {};

void expect_filled(const Cube &c, double h) {
  EXPECT_EQ(tetra_kit::check_mesh(c.live()), "");
  EXPECT_NEAR(c.volume(), kSide * kSide * kSide, 1e-9 * kSide * kSide * kSide);
  for (int v = 0; v < c.npfix; ++v) { EXPECT_DOUBLE_EQ(c.size[v], h) << v; }
  // Points everywhere, spaced by the sizes.
  EXPECT_NEAR(c.edge_ratio(0.5), 1.0, 0.15);
  EXPECT_LT(c.edge_ratio(0.9), 1.6);
  EXPECT_GT(c.used_points(), 200);
}

TEST_F(Phase3, CubeIsFilledToItsSizes) {
  const double h = kSide / 8;
  Cube c(k, 60000, 8000, h);
  c.tetra4_call();
  auto &r = tet_sd_record(k);
  EXPECT_FALSE(r.m_utvor4.LERROR);
  EXPECT_FALSE(r.m_utvor4.LPLMEM);
  EXPECT_GT(c.ne, 0);
  EXPECT_GT(c.r, 1);
  expect_filled(c, h);
  for (kint v = c.npfix + 1; v <= c.np; ++v)
    if (c.m.velem[v - 1] != 0) { EXPECT_GT(c.size[v - 1], 0) << v; }
}

// The same run twice gives the same mesh (the random orders are seeded).
TEST_F(Phase3, RunsRepeatExactly) {
  const double h = kSide / 6;
  Cube a(k, 60000, 8000, h);
  a.tetra4_call();
  Cube b(k, 60000, 8000, h);
  b.tetra4_call();
  EXPECT_EQ(a.ne, b.ne);
  EXPECT_EQ(a.np, b.np);
  EXPECT_EQ(a.m.elem, b.m.elem);
}

// Too few element slots: a memory exit that keeps the sizes divided; the
// call after the enlargement resumes and ends with a valid mesh in scale.
TEST_F(Phase3, MemoryExitThenResume) {
  const double h = kSide / 8;
  Cube c(k, 1500, 8000, h);
  c.tetra4_call();
  auto &r = tet_sd_record(k);
  ASSERT_TRUE(r.m_utvor4.LPLMEM);
  EXPECT_FALSE(r.m_utvor4.LERROR);
  EXPECT_NE(r.m_qhxmem.MEMTET, 0);
  EXPECT_DOUBLE_EQ(c.size[0], h / std::numbers::sqrt2);
  r.m_utvor4.LPLMEM = false;
  c.grow(60000);
  c.tetra4_call();
  EXPECT_FALSE(r.m_utvor4.LPLMEM);
  EXPECT_FALSE(r.m_utvor4.LERROR);
  expect_filled(c, h);
}

// The recovery mode's passes: the cube filled to its sizes, the same mesh
// on a second run, the sizes back in scale.
TEST_F(Phase3, RecoveryPassesFillTheCubeToItsSizes) {
  const double h = kSide / 8;
  Cube a(k, 60000, 8000, h);
  a.recovery_call();
  auto &r = tet_sd_record(k);
  EXPECT_FALSE(r.m_utvor4.LERROR);
  EXPECT_FALSE(r.m_utvor4.LPLMEM);
  EXPECT_GT(a.ne, 0);
  EXPECT_GT(a.r, 2);  // the passes after the first two insert as ranges
  expect_filled(a, h);
  Cube b(k, 60000, 8000, h);
  b.recovery_call();
  EXPECT_EQ(a.m.elem, b.m.elem);
}

// No edge long for its ends' sizes: one pass, no point, the sizes as they
// were but for the division and product by sqrt 2.
TEST_F(Phase3, RecoveryPassesWithoutCandidatesReturnTheSizes) {
  const double h = 4 * kSide;
  Cube c(k, 6000, 800, h);
  const kint ne = c.ne, np = c.np;
  c.recovery_call();
  EXPECT_EQ(c.r, 1);
  EXPECT_EQ(c.ne, ne);
  EXPECT_EQ(c.np, np);
  for (kint v = 0; v < np; ++v) EXPECT_NEAR(c.size[v], h, 4e-16 * h) << v;
  EXPECT_EQ(tetra_kit::check_mesh(c.live()), "");
}

// Element arrays too small: with the memory stop set or not, no memory
// exit: the passes end where the array fills (point by point in the second
// pass with 800 slots, as a range in the third with more), NE comes back
// negated, the mesh valid and whole, the sizes in scale.
TEST_F(Phase3, RecoveryPassesEndOnAFullElementArray) {
  const double h = kSide / 8;
  Cube roomy(k, 60000, 8000, h);
  roomy.recovery_call();
  for (const kint elements : {kint{800}, kint{4000}, roomy.ne - 50})
    for (const kint mstop : {0, 1}) {
      SCOPED_TRACE(elements);
      SCOPED_TRACE(mstop);
      auto &r = tet_sd_record(k);
      r.m_parameters.MSTOP = mstop;
      Cube c(k, elements, 8000, h);
      c.recovery_call();
      EXPECT_FALSE(r.m_utvor4.LERROR);
      EXPECT_FALSE(r.m_utvor4.LPLMEM);
      EXPECT_EQ(r.m_qhxmem.MEMTET, 0);
      EXPECT_LT(c.ne, 0);
      EXPECT_LE(-c.ne, elements);
      EXPECT_EQ(tetra_kit::check_mesh(c.live()), "");
      EXPECT_NEAR(c.volume(), kSide * kSide * kSide, 1e-9 * kSide * kSide * kSide);
      EXPECT_DOUBLE_EQ(c.size[0], h);
    }
}

// 200 slots: every cavity of 7 elements or more is beyond the work list
// (31 x 7 >= 200). With the memory stop it is cut in place; without, the
// point is refused: counted out, its size 0, never taken as inserted while
// in no element. Either way the passes go on to a valid mesh.
TEST_F(Phase3, RecoveryPassesCountOutACavityBeyondTheWorkList) {
  const double h = kSide / 8;
  for (const kint mstop : {0, 1}) {
    SCOPED_TRACE(mstop);
    auto &r = tet_sd_record(k);
    r.m_parameters.MSTOP = mstop;
    Cube c(k, 200, 8000, h);
    c.recovery_call();
    EXPECT_FALSE(r.m_utvor4.LERROR);
    EXPECT_GT(c.ne, 0);
    EXPECT_GT(c.r, 2);
    EXPECT_EQ(tetra_kit::check_mesh(c.live()), "");
    EXPECT_NEAR(c.volume(), kSide * kSide * kSide, 1e-9 * kSide * kSide * kSide);
    std::vector<char> held(c.np + 1, 0);
    for (kint e = 0; e < 4 * c.ne; ++e) held[c.m.elem[e]] = 1;
    for (kint v = c.npfix + 1; v <= c.np; ++v)
      if (c.size[v - 1] != 0) { EXPECT_TRUE(held[v]) << v; }
  }
}

// Sizes of 0.6 of the side: six edges long for their ends in the first
// pass, between one and ten, so that pass creates its points as the later
// ones do (with the later distance factor) and they go in: a valid mesh,
// its volume, the sizes in scale.
TEST_F(Phase3, RecoveryPassesGoOnFromAFewLongEdges) {
  const double h = 0.6 * kSide;
  Cube c(k, 60000, 8000, h);
  c.recovery_call();
  auto &r = tet_sd_record(k);
  EXPECT_FALSE(r.m_utvor4.LERROR);
  EXPECT_GT(c.np, c.npfix);
  EXPECT_LE(c.np - c.npfix, 10);
  EXPECT_GE(c.r, 2);
  EXPECT_EQ(tetra_kit::check_mesh(c.live()), "");
  EXPECT_NEAR(c.volume(), kSide * kSide * kSide, 1e-9 * kSide * kSide * kSide);
  EXPECT_NEAR(c.size[0], h, 4e-16 * h);
}

TEST_F(Phase3, NoElementLeftIsError3101) {
  Cube c(k, 600, 400, kSide);
  for (kint e = 0; e < c.ne; ++e) c.m.elem[4 * e] = -c.m.elem[4 * e];
  c.tetra4_call();
  EXPECT_TRUE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(tet_sd_record(k).m_utvor1.CODERR, 3101);
  EXPECT_EQ(c.ne, 0);
}

// Two interior edges of the grid required: the field points go in around
// them and both are still edges at the end.
TEST_F(Phase3, RequiredEdgesSurviveTheFilling) {
  const double h = kSide / 8;
  Cube c(k, 60000, 8000, h);
  // The centre (14) to two corners of its cube cells.
  std::vector<std::array<kint, 2>> required;
  for (kint v : {1, 27, 3, 25})
    if (c.has_edge(14, v)) required.push_back({14, v});
  ASSERT_GE(required.size(), 2u);
  c.tetr4a_call(required, c.np);
  auto &r = tet_sd_record(k);
  EXPECT_FALSE(r.m_utvor4.LERROR);
  EXPECT_FALSE(r.m_utvor4.LPLMEM);
  expect_filled(c, h);
  for (const auto &e : required) { EXPECT_TRUE(c.has_edge(e[0], e[1])) << e[0] << "-" << e[1]; }
  EXPECT_DOUBLE_EQ(r.m_contr4.ALPMJS, 1.414);
}

// A filled cube whose field points lost their sizes, refined to half the
// boundary sizes: the sizes are completed first, and at most ten
// iterations run.
TEST_F(Phase3, VolumeMeshIsCompletedAndRefined) {
  const double h = kSide / 4;
  Cube c(k, 100000, 12000, h);
  c.tetra4_call();
  ASSERT_FALSE(tet_sd_record(k).m_utvor4.LPLMEM);
  const kint np = c.np;
  for (kint v = c.npfix + 1; v <= c.np; ++v) c.size[v - 1] = c.m.velem[v - 1] != 0 ? 0 : c.size[v - 1];
  for (kint v = 1; v <= c.npfix; ++v) c.size[v - 1] = h / 2;
  c.volume_call();
  auto &r = tet_sd_record(k);
  EXPECT_FALSE(r.m_utvor4.LERROR);
  EXPECT_FALSE(r.m_utvor4.LPLMEM);
  EXPECT_GT(c.np, np);
  EXPECT_LE(r.m_utvor5.INDERR(1), 10);
  EXPECT_EQ(tetra_kit::check_mesh(c.live()), "");
  EXPECT_NEAR(c.volume(), kSide * kSide * kSide, 1e-9 * kSide * kSide * kSide);
  for (kint v = c.npfix + 1; v <= np; ++v)
    if (c.m.velem[v - 1] != 0) { EXPECT_GT(c.size[v - 1], 1e-7) << v; }
}

TEST(Phase3Rules, ProgressDivisorAndStops) {
  EXPECT_DOUBLE_EQ(tet_phase3_progress(1), 40);
  EXPECT_NEAR(tet_phase3_progress(2), 40 + 60 * std::log(2.0) / std::log(1200.0), 1e-12);
  EXPECT_DOUBLE_EQ(tet_phase3_progress(1200), 100);
  EXPECT_DOUBLE_EQ(tet_phase3_resume_divisor(1), 1024);
  EXPECT_NEAR(tet_phase3_resume_divisor(2), 1024 / 1.02, 1e-9);
  EXPECT_DOUBLE_EQ(tet_phase3_resume_divisor(40), 512);  // 1024 / 1.02^39 is below 512
  const struct {
    kint R, P, Q, NP, resume;
    bool early, late;
  } cases[] = {
      {1, 5, 0, 1000, 0, false, false},         // the first iteration never stops early
      {2, 10, 0, 1000000, 0, true, false},      // few proposals
      {2, 11, 0, 1000000, 0, false, false},
      {2, 20, 0, 2000000, 0, true, false},      // the bound grows with the points
      {7, 30, 20, 1000, 0, false, false},       // too early for the late stop
      {8, 30, 20, 1000, 0, false, true},        // 20 >= 30 / 1.5
      {8, 31, 20, 1000, 0, false, false},
      {8, 30, 20, 1000, 1, false, false},       // an iteration cut short for memory
      {8, 50, 0, 1000, 0, false, false},        // nothing refused, enough proposed
      {8, 100, 0, 600000, 0, false, true},      // the late bound is 100 above 500,000 points
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "R " << c.R << " P " << c.P << " Q " << c.Q << " NP " << c.NP);
    EXPECT_EQ(tet_phase3_early_stop(c.R, c.P, c.NP), c.early);
    EXPECT_EQ(tet_phase3_late_stop(c.R, c.P, c.Q, c.NP, c.resume), c.late);
  }
  // The saturation treatment: iteration 1, then every fifth iteration that
  // triggers it.
  kint K = 4;
  EXPECT_TRUE(tet_phase3_saturation_due(1, 100, 0, K));
  EXPECT_FALSE(tet_phase3_saturation_due(3, 20000, 101, K));
  std::vector<bool> runs;
  for (int i = 0; i < 11; ++i) runs.push_back(tet_phase3_saturation_due(3, 20001, 101, K));
  EXPECT_EQ(runs, (std::vector<bool>{true, false, false, false, false, true, false, false, false, false, true}));
}

// Every edge of the marked elements once, ends ordered, the hull edges
// left out; the pair heads are zero again.
TEST_F(Phase3, UnconstrainedEdgesOfTheStampedElements) {
  Cube c(k, 600, 400, kSide);
  std::vector<std::pair<kint, kint>> all;
  for (kint e = 0; e < c.ne; ++e)
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        all.emplace_back(std::min(c.m.elem[4 * e + i], c.m.elem[4 * e + j]),
                         std::max(c.m.elem[4 * e + i], c.m.elem[4 * e + j]));
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  auto listed = [&](const std::vector<kint> &eent, const std::vector<kint> &ehead, kint stamp) {
    for (kint e = 1; e <= c.ne; ++e) c.mark[e] = stamp;
    kint count = -1;
    tet_list_unconstrained_edges(k, c.m.elem.data(), c.m.neig.data(), c.mark.data(), c.ne, c.npmax, stamp, count,
                                 eent.data(), ehead.data(), c.np, nullptr, nullptr, c.ea.data(), c.eb.data(),
                                 c.ephead.data());
    EXPECT_TRUE(std::all_of(c.ephead.begin(), c.ephead.end(), [](kint x) { return x == 0; }));
    std::vector<std::pair<kint, kint>> edges;
    for (kint i = 0; i < count; ++i) {
      EXPECT_LT(c.ea[i], c.eb[i]);
      edges.emplace_back(c.ea[i], c.eb[i]);
    }
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(std::unique(edges.begin(), edges.end()), edges.end()) << "an edge listed twice";
    return edges;
  };
  const std::vector<kint> none(2 * c.npmax, 0);
  // In listing order: the chains share buckets differently with another
  // point capacity, the listing must not change.
  auto in_order = [&](kint npmax, std::vector<kint> &ea, std::vector<kint> &eb, std::vector<kint> &ephead) {
    for (kint e = 1; e <= c.ne; ++e) c.mark[e] = 3;
    kint count = -1;
    tet_list_unconstrained_edges(k, c.m.elem.data(), c.m.neig.data(), c.mark.data(), c.ne, npmax, 3, count,
                                 none.data(), none.data(), c.np, nullptr, nullptr, ea.data(), eb.data(),
                                 ephead.data());
    std::vector<std::pair<kint, kint>> edges;
    for (kint i = 0; i < count; ++i) edges.emplace_back(ea[i], eb[i]);
    return edges;
  };
  std::vector<kint> wide_ea(5 * 8 * c.npmax), wide_eb(5 * 8 * c.npmax), wide_head(2 * 8 * c.npmax, 0);
  const auto narrow = in_order(c.npmax, c.ea, c.eb, c.ephead);
  EXPECT_EQ(narrow, in_order(8 * c.npmax, wide_ea, wide_eb, wide_head));
  const auto every = listed(none, none, 4);
  EXPECT_TRUE(std::includes(all.begin(), all.end(), every.begin(), every.end()));
  EXPECT_EQ(every.size(), narrow.size());
  const auto inner = listed(c.hull.eent, c.hull.ehead, 5);
  EXPECT_FALSE(inner.empty());
  EXPECT_TRUE(std::includes(every.begin(), every.end(), inner.begin(), inner.end()));
  for (const auto &[a, b] : inner) {
    auto &hash = tet_sd_record(k).m_areski;
    hash.IEX1 = a, hash.IEX2 = b;
    EXPECT_EQ(tet_edge_hash_lookup_checked(k, c.hull.eent.data(), c.hull.ehead.data()), 0) << a << "-" << b;
  }
  // Elements without the stamp give nothing.
  EXPECT_TRUE(listed(none, none, 6).size() > 0);
  for (kint e = 1; e <= c.ne; ++e) c.mark[e] = 0;
  kint count = -1;
  tet_list_unconstrained_edges(k, c.m.elem.data(), c.m.neig.data(), c.mark.data(), c.ne, c.npmax, 7, count,
                               none.data(), none.data(), c.np, nullptr, nullptr, c.ea.data(), c.eb.data(),
                               c.ephead.data());
  EXPECT_EQ(count, 0);
}

// On workers the listing must give what one thread gives, word for word
// (the edges, their order, the last boundary pair looked up), over
// windows small enough for one thread and large enough for the workers,
// with unstamped elements and boundary edges among them.
TEST_F(Phase3, ThreadsListTheEdgesOneThreadLists) {
  const double a[3] = {0, 0, 0}, b[3] = {kSide, kSide, kSide};
  TestMesh m = tetra_kit::box_grid(a, b, 16, 16, 16);
  const kint ne = m.ne(), np = m.np();
  tetra_kit::HashTables hull(2 * static_cast<std::size_t>(np) + 2);
  add_hull(k, m, hull);
  std::vector<kint> mark(ne + 1, 0);
  for (kint e = 1; e <= ne; ++e) mark[e] = e % 7 == 3 ? 1 : 2;
  struct Listing {
    kint count = -1, iex1 = 0, iex2 = 0;
    std::vector<kint> ea, eb;
  };
  // npmax sets the windows: 5 npmax / 6 elements at most each.
  auto list = [&](kint npmax, plp_context *workers) {
    Listing l;
    std::vector<kint> ea(5 * npmax, 0), eb(5 * npmax, 0), ephead(2 * npmax, 0);
    auto &hash = tet_sd_record(k).m_areski;
    hash.NP2S2 = np;
    hash.IEX1 = hash.IEX2 = 0;
    tet_list_unconstrained_edges(k, m.elem.data(), m.neig.data(), mark.data(), ne, npmax, 2, l.count,
                                 hull.eent.data(), hull.ehead.data(), np, nullptr, nullptr, ea.data(), eb.data(),
                                 ephead.data(), workers);
    EXPECT_TRUE(std::all_of(ephead.begin(), ephead.end(), [](kint x) { return x == 0; }));
    l.iex1 = hash.IEX1, l.iex2 = hash.IEX2;
    l.ea.assign(ea.begin(), ea.begin() + std::max<kint>(l.count, 0));
    l.eb.assign(eb.begin(), eb.begin() + std::max<kint>(l.count, 0));
    return l;
  };
  plp_context *pool = plp_init(4);
  ASSERT_NE(pool, nullptr);
  for (kint npmax : {np, 4 * np, 6 * np}) {
    SCOPED_TRACE(npmax);
    const Listing one = list(npmax, nullptr), four = list(npmax, pool);
    EXPECT_GT(one.count, 0);
    EXPECT_EQ(four.count, one.count);
    EXPECT_EQ(four.ea, one.ea);
    EXPECT_EQ(four.eb, one.eb);
    EXPECT_EQ(four.iex1, one.iex1);
    EXPECT_EQ(four.iex2, one.iex2);
  }
  plp_stop(pool);
}

TEST_F(Phase3, SpherePointsAreWellSpreadOnTheirSphere) {
  std::vector<double> coor(3 * 130, 0);
  const double centre[3] = {10, 20, 30};
  for (int n : {32, 122}) {
    kint np = 1;
    (n == 32 ? tet_add_sphere_points_32 : tet_add_sphere_points_122)(k, coor.data(), np, centre, 10 + 6, 20, 30 + 8,
                                                                       2.0);
    ASSERT_EQ(np, n + 1);
    double closest = -1;
    for (int i = 1; i <= n; ++i) {
      const double *p = &coor[3 * i];
      EXPECT_NEAR(std::hypot(p[0] - 10, p[1] - 20, p[2] - 30), 5, 1e-5) << i;
      for (int j = 1; j < i; ++j) {
        const double *q = &coor[3 * j];
        double c = 0;
        for (int a = 0; a < 3; ++a) c += (p[a] - centre[a]) * (q[a] - centre[a]);
        closest = std::max(closest, c / 25);
      }
    }
    EXPECT_LT(closest, std::cos(18.0 * std::numbers::pi / 180)) << n;
  }
}

}  // namespace
