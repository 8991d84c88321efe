// Cavities of a point forced onto a missing edge, the drivers that grow
// them, kr6tet, and the shell services sorana and brucoq, on kit meshes
// checked by the mesh checker after every change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/recovery/tet_cavities.h"
#include "tetra/kernel/recovery/tet_edge_length_pass.h"
#include "tetra/kernel/recovery/tet_shell_fan.h"
#include "tetra/kernel/recovery/tet_steiner_points.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/recovery_fixture.h"

namespace tetra_test {
namespace {

using namespace qv::tetra;

struct CavityTest : RecoveryTest {
  std::vector<kint> words = std::vector<kint>(tet_cavity_lists_words(), 0);
  CavityLists lists = tet_cavity_lists_over(words.data());
  tetra_kit::HashTables hash{4096};
  std::vector<kint> vwork;
  std::vector<kint> ends = {0, 0}, points = {0, 0};
  RequiredEdgeContext ctx{};

  void grid(int n = 5, double side = 4.0, kint room = 400, kint vertices = 20) {
    use(tetra_kit::jittered_grid(n, side, 0.15, 7), room, vertices);
    vwork.assign(2 * npmax + 2, 0);
    tet_sd_record(k).m_volbd.VOLMIN = 1e-3;
    tet_sd_record(k).m_areski.NP2S2 = np;
    ctx = {hash.eent.data(), hash.ehead.data(), np, 1, ends.data(), points.data(), 0, 0, np + 1, npmax};
  }
  void refresh_context() {
    ctx.required_edge_entries = hash.eent.data();
    ctx.required_edge_heads = hash.ehead.data();
  }
  const double *at(kint v) const { return m.coor.data() + 3 * (v - 1); }
  std::vector<kint> ball(kint v) const {
    std::vector<kint> b;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (r[0] > 0 && std::find(r, r + 4, v) != r + 4) b.push_back(e);
    }
    return b;
  }
  // The live element strictly holding p.
  kint locate(const double *p) {
    const kint slot = np + 1;
    std::copy_n(p, 3, m.coor.data() + 3 * (slot - 1));
    for (kint e = 1; e <= ne; ++e) {
      kint *r = m.row(e);
      if (r[0] <= 0) continue;
      bool in = true;
      for (int j = 0; j < 4 && in; ++j) {
        kint w[4] = {r[0], r[1], r[2], r[3]};
        w[j] = slot;
        in = tet_orient4_sorted(k, m.coor.data(), w[0], w[1], w[2], w[3]) > 0;
      }
      if (in) return e;
    }
    return 0;
  }
  void place(kint p, double x, double y, double z) {
    double *c = m.coor.data() + 3 * (p - 1);
    c[0] = x, c[1] = y, c[2] = z;
  }
  // cavmis on the listed cavity, freshly stamped.
  kint put(kint &point, kint &added, std::vector<kint> cavity) {
    const kint s = ++stamp;
    for (kint e : cavity) mark[e] = s;
    kint n = static_cast<kint>(cavity.size());
    cavity.resize(CavityLists::kBase);
    kint status = -9;
    cavmis(k, m.elem.data(), m.neig.data(), ne, nemax, m.coor.data(), m.velem.data(), ctx, mark.data(), stamp,
           vwork.data(), added, point, tet_sd_record(k).m_volbd.VOLMIN, cavity.data(), n, CavityLists::kBase, lists,
           status);
    return status;
  }
  // A new vertex at p inserted by the element holding it.
  kint insert_at(const double *p) {
    const kint e = locate(p);
    kint point = ++np, added = 1;
    place(point, p[0], p[1], p[2]);
    EXPECT_EQ(put(point, added, {e}), 0);
    return point;
  }
  bool zero_work() const {
    return std::all_of(vwork.begin(), vwork.end(), [](kint v) { return v == 0; });
  }
};

// ---- Classification -------------------------------------------------------

TEST_F(CavityTest, RequiredEdgeKindsAsOneTable) {
  grid();
  hash.add_edge(3, 7);
  refresh_context();
  auto &rec = tet_sd_record(k);
  rec.m_areski.NP2S2 = 20;
  // Records: 1 with q = 2 (point 30 between 5 and 9), 2 with q = 4 (31,
  // 32, 33 from 6 to 11); record 3 the current edge (21, 25): run 1 = 40,
  // 41, run 2 = 50, 49 (run2_end 51).
  ends = {5, 9, 6, 11, 21, 25};
  points = {2, 30, 4, 31, 0, 0};
  ctx.chain_ends = ends.data();
  ctx.chain_points = points.data();
  ctx.chain_count = 3;
  ctx.edge_point_bound = 28;
  ctx.run1_first = 40, ctx.run1_count = 2, ctx.run2_end = 51, ctx.run2_count = 2;
  struct Row {
    kint a, b, kind, records;
  };
  const Row rows[] = {
      {7, 3, 1, 1},    {3, 8, 0, 0},                    // hashed, both at most NP2S2
      {21, 40, 2, 0},  {25, 50, 2, 0},  {40, 41, 2, 0},  // run ends and consecutive points
      {49, 50, 2, 0},  {41, 49, 2, 0},                  // run 2 and the junction of the runs
      {40, 42, 0, 0},  {21, 41, 0, 0},                  // not pieces
      {5, 30, 2, 2},   {30, 9, 2, 2},   {30, 6, 0, 0},  // q = 2
      {6, 31, 2, 2},   {31, 32, 2, 2},  {33, 11, 2, 2}, {6, 33, 0, 0}, {31, 33, 0, 0},  // q > 2
      {22, 27, 0, 0},  {3, 27, 0, 0},                   // at most edge_point_bound, one above NP2S2
  };
  for (const Row &row : rows) {
    hash.add_edge(22, 27);  // whatever the hash holds
    refresh_context();
    kint kind = -1, kind_records = -1;
    tet_required_edge_kind(k, row.a, row.b, ctx, kind);
    EXPECT_EQ(kind, row.kind) << row.a << "-" << row.b;
    EXPECT_EQ(rec.m_areski.IEX1, row.a);
    EXPECT_EQ(rec.m_areski.IEX2, row.b);
    tet_required_edge_kind_records(k, row.b, row.a, ctx, kind_records);
    EXPECT_EQ(kind_records, row.records) << row.a << "-" << row.b;
    EXPECT_EQ(rec.m_areski.IEX1, row.b);
  }
}

// ---- Growth ------------------------------------------------------------------

TEST_F(CavityTest, GrowthFromABaseAndFromAShell) {
  grid();
  auto &rec = tet_sd_record(k);
  // A point well inside element e: its faces all see it above any
  // threshold of the call, so the base comes back as the cavity.
  kint inner = 0;
  for (kint f = 1; f <= ne && inner == 0; ++f) {
    bool off = true;
    for (int j = 0; j < 4; ++j) off = off && m.neig[4 * (f - 1) + j] > 0;
    if (off) inner = f;
  }
  ASSERT_GT(inner, 0);
  const kint *r = m.row(inner);
  const kint p = np + 1;
  place(p, 0, 0, 0);
  for (int j = 0; j < 4; ++j)
    for (int c = 0; c < 3; ++c) m.coor[3 * (p - 1) + c] += at(r[j])[c] / 4;
  std::vector<kint> cav(64, 0), stack(64, 0);
  cav[0] = inner;
  kint ncav = 1, status = -9;
  double threshold = 1e-9;
  cavtuy(k, p, mark.data(), stamp, threshold, rec.m_volbd.VOLMIN, cav.data(), ncav, 64, stack.data(), 64,
         m.elem.data(), m.neig.data(), m.coor.data(), 2, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ncav, 1);
  EXPECT_EQ(threshold, 0.5e-9);
  EXPECT_EQ(mark[0], stamp);  // an absent neighbour counts as taken

  // The same point against the whole mesh's threshold: the cavity grows
  // and the stack overflows; the base comes back when the threshold is
  // large against VOLMIN.
  cav[0] = inner;
  ncav = 1;
  threshold = 1e9;
  cavtuy(k, p, mark.data(), stamp, threshold, rec.m_volbd.VOLMIN, cav.data(), ncav, 64, stack.data(), 64,
         m.elem.data(), m.neig.data(), m.coor.data(), 1, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ncav, 1);
  EXPECT_EQ(cav[0], inner);

  // cavcor: the shell of an inner edge with the point at its middle; the
  // seeds see it well, so they are the cavity.
  kint a = r[0], b = r[1];
  std::vector<kint> shell(64);
  kint n = 0;
  tet_edge_shell_checked(k, inner, a, b, m.elem.data(), m.neig.data(), n, 64, shell.data());
  ASSERT_GE(n, 3);
  for (int c = 0; c < 3; ++c) m.coor[3 * (p - 1) + c] = 0.5 * (at(a)[c] + at(b)[c]);
  kint ring[80], codes[80];
  lisfac(k, m.elem.data(), nemax, shell.data(), n, a, b, ring, codes);
  tet_normalise_shell_by_codes(k, codes, m.elem.data(), m.neig.data(), 0, shell.data(), n, a, b);
  ASSERT_TRUE(check().empty());
  cavcor(k, p, mark.data(), stamp, shell.data(), n, a, b, rec.m_volbd.VOLMIN, cav.data(), ncav, 64, stack.data(),
         64, m.elem.data(), m.neig.data(), m.coor.data(), 1, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ncav, n);
  // With a reference volume far above the seeds' faces, the growth runs
  // and takes every neighbour the point sees badly.
  cavcor(k, p, mark.data(), stamp, shell.data(), n, a, b, 1e6, cav.data(), ncav, 64, stack.data(), 64,
         m.elem.data(), m.neig.data(), m.coor.data(), 1, status);
  EXPECT_NE(status, 1);
  if (status == 0) { EXPECT_GT(ncav, n); }
}

// ---- cavmis ------------------------------------------------------------------

TEST_F(CavityTest, StarShapedCavityIsRemeshedFromThePoint) {
  grid();
  const double p0[3] = {1.9, 2.1, 1.7};
  const kint e = locate(p0);
  ASSERT_GT(e, 0);
  const kint ne0 = ne;
  kint point = ++np, added = 1;
  place(point, p0[0], p0[1], p0[2]);
  ASSERT_EQ(put(point, added, {e}), 0);
  EXPECT_EQ(ne, ne0 + 4);
  EXPECT_EQ(m.row(e)[0], 0);
  for (kint f = ne0 + 1; f <= ne; ++f) {
    EXPECT_EQ(m.row(f)[0], point);
    for (int j = 0; j < 4; ++j) {
      const kint o = m.neig[4 * (f - 1) + j];
      ASSERT_GT(o, 0);
      EXPECT_NE(std::find(m.neig.begin() + 4 * (o - 1), m.neig.begin() + 4 * o, f), m.neig.begin() + 4 * o);
    }
  }
  EXPECT_TRUE(zero_work());
  EXPECT_EQ(check(), "");
  // A cavity of the point's whole ball and more, for a second point.
  kint second = ++np;
  added = 1;
  place(second, p0[0] + 0.05, p0[1] - 0.04, p0[2] + 0.03);
  ctx.run1_first = second;  // the first point is now fixed
  const kint before = ne;
  EXPECT_EQ(put(second, added, ball(point)), 1);
  EXPECT_EQ(ne, before);
  EXPECT_TRUE(zero_work());
  EXPECT_EQ(check(), "");
}

TEST_F(CavityTest, StepsPointsInsideAreAbsorbed) {
  struct Case {
    const char *name;
    int order;  // which earlier point is inserted first
    kint added, first_offset;
    kint status, absorbed;
  };
  const Case cases[] = {
      {"P-1 alone", 0, 2, 0, 0, 1},
      {"P-1 and P-2", 0, 3, 0, 0, 2},
      {"P-2 and P-1", 1, 3, 0, 0, 2},
      {"the first point, added count not 2", 0, 3, 0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    grid();
    const double q[2][3] = {{1.9, 2.1, 1.7}, {2.0, 2.05, 1.75}};
    const bool two = std::strcmp(c.name, "P-1 and P-2") == 0 || std::strcmp(c.name, "P-2 and P-1") == 0;
    const kint first = np + 1;
    ctx.run1_first = first;
    const kint p1 = insert_at(q[c.order == 0 ? 0 : 1]);
    const kint p2 = two ? insert_at(q[c.order == 0 ? 1 : 0]) : 0;
    ASSERT_EQ(check(), "");
    std::vector<kint> cavity = ball(p1);
    if (two)
      for (kint e : ball(p2))
        if (std::find(cavity.begin(), cavity.end(), e) == cavity.end()) cavity.push_back(e);
    kint point = ++np, added = c.added;
    const double *last = q[1];
    place(point, last[0] - 0.02, last[1] + 0.01, last[2]);
    const double at_point[3] = {m.coor[3 * (point - 1)], m.coor[3 * (point - 1) + 1], m.coor[3 * (point - 1) + 2]};
    const kint ne0 = ne;
    const kint status = put(point, added, cavity);
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(zero_work());
    if (c.status != 0) {
      EXPECT_EQ(ne, ne0);
      EXPECT_EQ(added, c.added);
      EXPECT_EQ(point, np);
      EXPECT_EQ(out.find("perdu"), std::string::npos);
      continue;
    }
    EXPECT_EQ(added, c.added - c.absorbed);
    EXPECT_EQ(point, first);
    for (int j = 0; j < 3; ++j) { EXPECT_EQ(m.coor[3 * (first - 1) + j], at_point[j]); }
    np = first;  // the absorbed slots are gone with the cavity
    EXPECT_EQ(check(), "");
  }
}

TEST_F(CavityTest, RefusalsLeaveTheMeshUnchanged) {
  for (int which = 0; which < 4; ++which) {
    grid(5, 4.0, which == 2 ? 3 : 400);
    const double q[3] = {1.9, 2.1, 1.7};
    std::vector<kint> cavity;
    kint point = 0, added = 1, expected = 0;
    if (which == 0) {
      // An interior edge joining the run's two points.
      ctx.run1_first = np + 1;
      const kint p1 = insert_at(q);
      const double q2[3] = {2.0, 2.05, 1.75};
      const kint p2 = insert_at(q2);
      ctx.run1_count = 2;
      ASSERT_TRUE(has_edge(p1, p2));
      cavity = ball(p1);
      for (kint e : ball(p2))
        if (std::find(cavity.begin(), cavity.end(), e) == cavity.end()) cavity.push_back(e);
      point = ++np;
      place(point, 1.95, 2.08, 1.72);
      added = 3;
      expected = 2;
    } else if (which == 1) {
      // A fixed grid vertex inside.
      const kint v = nearest(2, 2, 2);
      cavity = ball(v);
      point = ++np;
      std::copy_n(at(v), 3, m.coor.data() + 3 * (point - 1));
      m.coor[3 * (point - 1)] += 0.01;
      expected = 1;
    } else if (which == 2) {
      // More boundary faces than free slots (room for 3): mended, no write
      // past the element capacity.
      cavity = {locate(q)};
      point = ++np;
      place(point, q[0], q[1], q[2]);
      expected = 3;
    } else {
      // A cavity on the mesh's hull: a boundary face with nothing across.
      kint hull = 0;
      for (kint e = 1; e <= ne && hull == 0; ++e)
        for (int j = 0; j < 4; ++j)
          if (m.neig[4 * (e - 1) + j] == 0) hull = e;
      cavity = {hull};
      point = ++np;
      place(point, 0, 0, 0);
      for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 3; ++c) m.coor[3 * (point - 1) + c] += at(m.row(hull)[j])[c] / 4;
      expected = 2;
    }
    SCOPED_TRACE(which);
    const auto elem0 = m.elem, neig0 = m.neig;
    const kint ne0 = ne, point0 = point, added0 = added;
    EXPECT_EQ(put(point, added, cavity), expected);
    EXPECT_EQ(ne, ne0);
    EXPECT_EQ(m.elem, elem0);
    EXPECT_EQ(m.neig, neig0);
    EXPECT_EQ(point, point0);
    EXPECT_EQ(added, added0);
    EXPECT_TRUE(zero_work());
    EXPECT_FALSE(kw::LERROR(k));
    --np;
    EXPECT_EQ(check(), "");
  }
}

// ---- Drivers -----------------------------------------------------------------

TEST_F(CavityTest, Ct6tetPutsAPointOnTheFaceOfTwoElements) {
  for (kint room : {10, 9}) {
    grid(5, 4.0, 400);
    auto &rec = tet_sd_record(k);
    const double q[3] = {1.9, 2.1, 1.7};
    const kint e1 = locate(q);
    kint e2 = 0, face = 0;
    for (int j = 0; j < 4 && e2 == 0; ++j)
      if (m.neig[4 * (e1 - 1) + j] > 0) e2 = m.neig[4 * (e1 - 1) + j], face = j;
    kint point = ++np, added = 1, outcome = -9;
    place(point, 0, 0, 0);
    for (int j = 1; j <= 3; ++j)
      for (int c = 0; c < 3; ++c) m.coor[3 * (point - 1) + c] += at(m.row(e1)[(face + j) % 4])[c] / 3;
    const double volmin = rec.m_volbd.VOLMIN;
    const kint keep = nemax;
    nemax = ne + room;
    ct6tet(k, ctx, added, 2, e1, e2, 0, point, nemax, ne, m.elem.data(), m.neig.data(), m.coor.data(),
           m.velem.data(), mark.data(), vwork.data(), stamp, lists, outcome);
    nemax = keep;
    SCOPED_TRACE(room);
    if (room == 9) {
      EXPECT_EQ(outcome, 1);
      continue;
    }
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(std::memcmp(&volmin, &rec.m_volbd.VOLMIN, sizeof volmin), 0);
    EXPECT_EQ(check(), "");
    EXPECT_TRUE(zero_work());
    EXPECT_FALSE(ball(point).empty());
  }
}

TEST_F(CavityTest, CtquepShellCavityAndItsWeightedFallback) {
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    grid(5, 4.0, mode == 3 ? 9 : 400);
    auto &rec = tet_sd_record(k);
    const kint a = nearest(2, 2, 1), b = nearest(2, 2, 2);
    ASSERT_TRUE(has_edge(a, b));
    if (mode >= 1) {
      hash.add_edge(a, b);  // a required edge: every cavity refused
      refresh_context();
    }
    std::vector<kint> shell(256);
    kint n = 0;
    tet_edge_shell_checked(k, ball(a)[0], a, b, m.elem.data(), m.neig.data(), n, 256, shell.data());
    if (n == 0)
      for (kint e : ball(a))
        if (std::find(m.row(e), m.row(e) + 4, b) != m.row(e) + 4) {
          tet_edge_shell_checked(k, e, a, b, m.elem.data(), m.neig.data(), n, 256, shell.data());
          break;
        }
    ASSERT_GE(n, 3);
    kint ring[300], codes[300];
    lisfac(k, m.elem.data(), nemax, shell.data(), n, a, b, ring, codes);
    tet_normalise_shell_by_codes(k, codes, m.elem.data(), m.neig.data(), 0, shell.data(), n, a, b);
    kint point = ++np, added = 1, outcome = -9;
    for (int c = 0; c < 3; ++c) m.coor[3 * (point - 1) + c] = 0.45 * at(a)[c] + 0.55 * at(b)[c];
    m.velem.resize(npmax);
    std::vector<double> size(npmax, 0.0);
    size[a - 1] = 1.0, size[b - 1] = 3.0;
    const double volmin = rec.m_volbd.VOLMIN;
    const kint np0 = np, ne0 = ne;
    const kint front = mode == 1 ? 1 : 0;
    ctquep(k, a, b, 0.45, front, ctx, added, a, b, n, shell.data(), point, nemax, ne, m.elem.data(),
           m.neig.data(), np, m.coor.data(), size.data(), m.velem.data(), mark.data(), vwork.data(), stamp, lists,
           outcome);
    EXPECT_FALSE(kw::LERROR(k));
    EXPECT_EQ(rec.m_volbd.VOLMIN, volmin);
    EXPECT_TRUE(zero_work());
    if (mode == 0) {
      EXPECT_EQ(outcome, 0);
      EXPECT_FALSE(has_edge(a, b));
    } else if (mode == 1) {
      EXPECT_EQ(outcome, 1);  // front: no split
      EXPECT_EQ(ne, ne0);
      EXPECT_EQ(out.find("koquep dans base"), std::string::npos);
    } else if (mode == 2) {
      EXPECT_EQ(outcome, 0);
      EXPECT_EQ(np, np0);  // the split counted the point again; one lower
      EXPECT_EQ(size[point - 1], 2.0);
      EXPECT_EQ(ne, ne0 + n);
      np = np0;
      EXPECT_TRUE(has_edge(a, point));
    } else {
      EXPECT_EQ(outcome, 1);  // no room
      EXPECT_EQ(ne, ne0);
    }
    EXPECT_EQ(check(), "");
  }
}

TEST_F(CavityTest, Kr6tetMovesThePointTowardsTheFaceCentre) {
  grid();
  auto &rec = tet_sd_record(k);
  rec.m_utvor1.IMPRE = 3;
  const double q[3] = {1.9, 2.1, 1.7};
  const kint e1 = locate(q);
  kint e2 = 0, face = 0;
  for (int j = 0; j < 4 && e2 == 0; ++j)
    if (m.neig[4 * (e1 - 1) + j] > 0) e2 = m.neig[4 * (e1 - 1) + j], face = j;
  const kint f[3] = {m.row(e1)[(face + 1) % 4], m.row(e1)[(face + 2) % 4], m.row(e1)[(face + 3) % 4]};
  double centre[3];
  for (int c = 0; c < 3; ++c) centre[c] = (at(f[0])[c] + at(f[1])[c] + at(f[2])[c]) / 3;
  const kint point = np + 1;
  kint outcome = -9;
  // At the centre: one pass, nothing moves.
  place(point, centre[0], centre[1], centre[2]);
  kr6tet(k, m.coor.data(), m.elem.data(), m.neig.data(), point, e1, e2, outcome);
  EXPECT_EQ(outcome, 0);
  for (int c = 0; c < 3; ++c) { EXPECT_EQ(m.coor[3 * (point - 1) + c], centre[c]); }
  // On an edge of the face: the first move goes 99 % of the way.
  double start[3];
  for (int c = 0; c < 3; ++c) start[c] = 0.5 * (at(f[0])[c] + at(f[1])[c]);
  place(point, start[0], start[1], start[2]);
  kr6tet(k, m.coor.data(), m.elem.data(), m.neig.data(), point, e1, e2, outcome);
  EXPECT_EQ(outcome, 0);
  for (int c = 0; c < 3; ++c) { EXPECT_NEAR(m.coor[3 * (point - 1) + c], 0.01 * start[c] + 0.99 * centre[c], 1e-12); }
  EXPECT_EQ(rec.m_utvor1.IMPRE, 3);  // mended: the print level stays
  // Two elements that are not neighbours.
  kint far = 1;
  while (far == e1 || far == e2 || std::find(m.neig.begin() + 4 * (e1 - 1), m.neig.begin() + 4 * e1, far) !=
                                       m.neig.begin() + 4 * e1)
    ++far;
  kr6tet(k, m.coor.data(), m.elem.data(), m.neig.data(), point, e1, far, outcome);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 9999);
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "KR6TET  ");
}

// ---- sorana and brucoq ---------------------------------------------------------

TEST_F(CavityTest, SoranaPreparesTheShell) {
  use(tetra_kit::wrapped_bipyramid(6, 1.0));
  const kint edge[2] = {1, 2};
  std::vector<kint> shell = {1, 2, 3, 4, 5, 6};
  // Rows turned so that the edge is not in slots 2, 3.
  for (kint e : {2, 4}) {
    kint *r = m.row(e), *n = m.neig.data() + 4 * (e - 1);
    std::rotate(r, r + 1, r + 3);
    std::rotate(n, n + 1, n + 3);
  }
  ASSERT_EQ(check(), "");
  kint n = 6, outcome = 7;
  sorana(k, 1, 2, 100, "PIPE  ", edge, n, shell.data(), 3, nemax, ne, m.elem.data(), m.neig.data(),
         m.coor.data(), outcome);
  EXPECT_EQ(outcome, 7);
  sorana(k, 1, 2, 100, "TUYDEB", edge, n, shell.data(), 3, nemax, ne, m.elem.data(), m.neig.data(),
         m.coor.data(), outcome);
  EXPECT_EQ(outcome, 0);
  kint big = 256;
  sorana(k, 1, 2, 100, "COQUIL", edge, big, shell.data(), 3, nemax, ne, m.elem.data(), m.neig.data(),
         m.coor.data(), outcome);
  EXPECT_EQ(outcome, 1);
  const kint p = np + 1;
  place(p, 0.1, 0.0, 0.0);
  sorana(k, 1, 2, 100, "COQUIL", edge, n, shell.data(), p, nemax, ne, m.elem.data(), m.neig.data(),
         m.coor.data(), outcome);
  EXPECT_EQ(outcome, 0);
  for (kint e : shell) {
    EXPECT_EQ(m.row(e)[1], 1);
    EXPECT_EQ(m.row(e)[2], 2);
  }
  EXPECT_EQ(check(), "");
}

TEST_F(CavityTest, BrucoqFansTheShell) {
  struct Case {
    int n;
    kint apex_offset;  // 0: the first ring vertex; -1: not on the ring
    bool at_volmin;
    bool open;
    const char *word;
    kint grow;
  };
  const Case cases[] = {
      {3, 0, false, false, "AVANCE", 0}, {6, 0, false, false, "AVANCE", 2}, {4, 0, false, false, "AVANCE", 0},
      {6, -1, false, false, "STABLE", 0}, {5, 0, true, false, "STABLE", 0}, {5, 0, false, true, "STABLE", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    SCOPED_TRACE(c.word);
    use(c.open ? tetra_kit::bipyramid(c.n, 1.0) : tetra_kit::wrapped_bipyramid(c.n, 1.0));
    auto &rec = tet_sd_record(k);
    rec.m_volbd.VOLMIN = 1e-9;
    const kint apex = c.apex_offset < 0 ? 1 : 3;
    if (c.at_volmin) {
      // The first fan element's volume exactly.
      const kint r1 = 3, x = 4, y = 5;
      rec.m_volbd.VOLMIN = tet_orient4_sorted(k, m.coor.data(), r1, x, y, 2);
    }
    const auto elem0 = m.elem;
    const kint ne0 = ne;
    std::vector<kint> shell(64, 0);
    shell[0] = 1;
    kint n = c.n;
    kstatus word;
    brucoq(k, n, shell.data(), 64, 1, 2, apex, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(),
           m.velem.data(), word);
    EXPECT_EQ(word, c.word);
    if (c.open) {
      // 23601 went out through the recovery printer, which clears CODERR.
      EXPECT_TRUE(kw::LERROR(k));
      EXPECT_EQ(std::string(kw::NAMERR(k), 8), "BRUCOQ  ");
      EXPECT_FALSE(recorder.messages.empty());
      EXPECT_EQ(m.elem, elem0);
      EXPECT_EQ(ne, ne0);
      continue;
    }
    EXPECT_FALSE(kw::LERROR(k));
    EXPECT_EQ(ne, ne0 + c.grow);
    if (word == "STABLE") {
      EXPECT_EQ(ne, ne0);
      continue;
    }
    EXPECT_FALSE(has_edge(1, 2));
    EXPECT_EQ(live(), ne0 - c.n + 2 * (c.n - 2) + (ne - ne0) - c.grow);
    EXPECT_EQ(check(), "");
  }
}

// ---- Placement ------------------------------------------------------------------

TEST_F(CavityTest, SteinerPointOnAnEdgeAtACrossing) {
  struct Case {
    double length, t;  // the edge A-B along x; the crossing at t
    double expected;
    kint point;  // 5 stays, 1 A, 2 B
  };
  const double step = std::ldexp(1.0, -16);
  const Case cases[] = {
      {10, 0.5, 0.5 - step, 5}, {10, 0.003, 0.01, 5}, {10, 0.999, 0.99, 5},
      {0.015, 0.3, std::nan(""), 1}, {0.015, 0.8, std::nan(""), 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.t);
    tetra_kit::TestMesh mesh;
    mesh.add_vertex(0, 0, 0);
    mesh.add_vertex(c.length, 0, 0);
    mesh.add_vertex(0, c.length, 0);
    mesh.add_vertex(c.t * c.length, 0, -1);
    mesh.add_vertex(c.t * c.length, 0, 1);
    mesh.add_vertex(0, 0, 0);  // the point's slot, 6
    mesh.coor.resize(3 * 7);
    const kint tri[3] = {1, 2, 3}, seg[2] = {4, 5};
    kint point = 6;
    double t = -1;
    tet_point_on_edge_at_crossing(k, tri, seg, point, mesh.coor.data(), t);
    EXPECT_EQ(point, c.point == 5 ? 6 : c.point);
    if (!std::isnan(c.expected)) {
      EXPECT_EQ(t, c.expected);
      EXPECT_EQ(mesh.coor[15], c.expected * c.length);
    }
  }
  // A segment beside the triangle.
  tetra_kit::TestMesh mesh;
  const double beside[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, -1}, {2, 2, 1}, {0, 0, 0}};
  for (const auto &v : beside) mesh.add_vertex(v[0], v[1], v[2]);
  const kint tri[3] = {1, 2, 3}, seg[2] = {4, 5};
  kint point = 6;
  double t = -1;
  tet_point_on_edge_at_crossing(k, tri, seg, point, mesh.coor.data(), t);
  EXPECT_EQ(point, 0);
  EXPECT_EQ(tet_truncate16(step), 0.0);
  EXPECT_EQ(tet_truncate16(0.75), 0.75 - step);
}

TEST_F(CavityTest, SteinerPointOnAFaceAtACrossing) {
  tetra_kit::TestMesh mesh = tetra_kit::unit_right_tetrahedron();
  const kint list[2] = {1, 0};
  auto point_for = [&](std::array<double, 3> a, std::array<double, 3> b) {
    mesh.coor.resize(12);
    mesh.add_vertex(a[0], a[1], a[2]);
    mesh.add_vertex(b[0], b[1], b[2]);
    mesh.add_vertex(0, 0, 0);
    const kint edge[2] = {5, 6};
    tet_point_on_face_at_crossing(k, list, 2, mesh.elem.data(), 1, edge, 7, mesh.coor.data());
    return std::array<double, 3>{mesh.coor[18], mesh.coor[19], mesh.coor[20]};
  };
  // An edge parallel to z keeps A's x and y exactly.
  const auto p = point_for({0.2, 0.3, -1}, {0.2, 0.3, 2});
  EXPECT_EQ(p[0], 0.2);
  EXPECT_EQ(p[1], 0.3);
  EXPECT_NEAR(p[2], 0.5, 1e-4);
  // Through the face's corner (1, 0, 0): moved inwards, every barycentric
  // coordinate (here the coordinates themselves) at most 0.95.
  const auto q = point_for({0.5, -0.5, -0.5}, {1.5, 0.5, 0.5});
  EXPECT_LE(q[0], 0.95);
  EXPECT_GT(q[0], 0.9);
  EXPECT_LE(q[1], 0.95);
  EXPECT_LE(q[2], 0.95);
  EXPECT_NEAR(q[0] + q[1] + q[2], 1.0, 1e-12);
  // An edge parallel to z through the corner (0, 0, 1): the move inwards
  // lowers z off the face's plane. Going up, the moved point lies past the
  // face and stays; going down it would lie on A's side, where the walk
  // meets this face again and gets back the same point: it stays at the
  // crossing instead.
  const double z = tet_truncate16(0.97);
  struct Row {
    double from, to, expected;
  } rows[] = {{2, -1, 0.95}, {-1, 2, z}};
  for (const Row &row : rows) {
    const auto r = point_for({0.01, 0.02, row.from}, {0.01, 0.02, row.to});
    EXPECT_EQ(r[0], 0.01);
    EXPECT_EQ(r[1], 0.02);
    EXPECT_NEAR(r[2], row.expected, 2e-3) << row.from;
    const double side_a = row.from - 0.97, side_p = r[2] - 0.97;
    EXPECT_FALSE(side_a * side_p > 1e-12) << "the point lies on A's side, from z = " << row.from;
  }
  const kint edge[2] = {5, 6};
  tet_point_on_face_at_crossing(k, list, 2, mesh.elem.data(), 5, edge, 7, mesh.coor.data());
  EXPECT_TRUE(kw::LERROR(k));
}

// ---- Edge-length passes and the collapse of a run's point -----------------------

TEST_F(CavityTest, EdgeLengthPassesKeepRequiredAndChainEdges) {
  use(tetra_kit::jittered_grid(5, 4.0, 0.35, 11), 400, 20);
  vwork.assign(2 * npmax + 2, 0);
  auto &rec = tet_sd_record(k);
  rec.m_areski.NP2S2 = np;
  ctx = {hash.eent.data(), hash.ehead.data(), np, 1, ends.data(), points.data(), 0, 0, np + 1, npmax};
  const kint v = nearest(2, 2, 2);
  kint count = -1;
  const auto elem0 = m.elem;
  // Nothing to do: no removal allowed, a vertex out of the mesh, a vertex
  // whose every element holds a box corner (numbers up to 8).
  tet_edge_length_pass(k, v, count, 0, ctx, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), m.velem.data(),
                       mark.data(), stamp);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rec.m_compte.FACTOR, 0.9);
  const kint corner = 2;
  tet_edge_length_pass(k, corner, count, 32, ctx, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(),
                       m.velem.data(), mark.data(), stamp);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(m.elem, elem0);
  // Every edge around v required: nothing is handed to optcoq.
  std::vector<std::pair<kint, kint>> around;
  for (kint e : ball(v))
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) around.emplace_back(m.row(e)[i], m.row(e)[j]);
  tetra_kit::HashTables all(4096);
  for (auto [a, b] : around) all.add_edge(a, b);
  RequiredEdgeContext every = ctx;
  every.required_edge_entries = all.eent.data();
  every.required_edge_heads = all.ehead.data();
  tet_edge_length_pass(k, v, count, 32, every, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(),
                       m.velem.data(), mark.data(), stamp);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(m.elem, elem0);
  // Free: the long edges go, the mesh stays sound.
  tet_edge_length_pass(k, v, count, 32, ctx, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), m.velem.data(),
                       mark.data(), stamp);
  EXPECT_GT(count, 0);
  EXPECT_EQ(check(), "");
  // The chain variant around a point with its sub-edges to the ends and to
  // the point below it.
  const kint w = nearest(2, 2, 3);
  std::vector<kint> keep;
  for (kint e : ball(w))
    for (int i = 0; i < 4; ++i)
      if (m.row(e)[i] != w && std::find(keep.begin(), keep.end(), m.row(e)[i]) == keep.end()) keep.push_back(m.row(e)[i]);
  ASSERT_GE(keep.size(), 3u);
  std::sort(keep.begin(), keep.end());
  const kint below = w - 1;
  const bool joined_below = std::find(keep.begin(), keep.end(), below) != keep.end();
  ctx.run1_first = below;
  ctx.edge_point_bound = 0;
  rec.m_areski.NP2S2 = np;
  tet_edge_length_pass_chain(k, w, 1.0, count, 64, keep.front(), keep.back(), ctx, m.elem.data(), m.neig.data(),
                             nemax, ne, m.coor.data(), m.velem.data(), mark.data(), stamp);
  EXPECT_EQ(rec.m_compte.FACTOR, 1.0);
  EXPECT_TRUE(has_edge(w, keep.front()));
  EXPECT_TRUE(has_edge(w, keep.back()));
  if (joined_below) { EXPECT_TRUE(has_edge(w, below)); }
  EXPECT_EQ(check(), "");
}

TEST_F(CavityTest, CollapseOfARunsPoint) {
  grid();
  const double q[3] = {1.9, 2.1, 1.7};
  const kint p = insert_at(q);
  const kint u = m.row(m.velem[p - 1])[1];
  kint first = p, added = 1, outcome = -1, n = np;
  tet_collapse_added_point(k, first, added, m.elem.data(), m.neig.data(), m.coor.data(), n, p, u, m.velem.data(),
                           mark.data(), stamp, outcome);
  EXPECT_EQ(outcome, 1);  // the only point of the run stays
  added = 2;
  tet_collapse_added_point(k, first, added, m.elem.data(), m.neig.data(), m.coor.data(), n, p, u, m.velem.data(),
                           mark.data(), stamp, outcome);
  ASSERT_EQ(outcome, 0);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(first, p + 1);  // it was the first of the run
  EXPECT_EQ(n, p - 1);      // and the last point
  EXPECT_EQ(m.velem[p - 1], 0);
  np = n;
  EXPECT_EQ(check(), "");
  // The first of a run of two handed over as FIRST itself (as the walk's
  // tidying does): FIRST goes up, NP stays on the second point, which
  // still lives.
  const double q2[3] = {2.6, 1.4, 2.3};
  const kint p1 = insert_at(q), p2 = insert_at(q2);
  ASSERT_EQ(p2, p1 + 1);
  const kint w = m.row(m.velem[p1 - 1])[1] == p2 ? m.row(m.velem[p1 - 1])[2] : m.row(m.velem[p1 - 1])[1];
  kint run = p1, two = 3;
  n = np;
  tet_collapse_added_point(k, run, two, m.elem.data(), m.neig.data(), m.coor.data(), n, run, w, m.velem.data(),
                           mark.data(), stamp, outcome);
  ASSERT_EQ(outcome, 0);
  EXPECT_EQ(run, p2);
  EXPECT_EQ(n, p2);
  EXPECT_GT(m.velem[p2 - 1], 0);
  np = n;
  EXPECT_EQ(check(), "");
}

// posiab on a run of four points split one after the other into a grid
// edge, the middle two almost on top of each other: the joined pair is
// merged, the survivors renumbered from the run's first without a gap, np
// lowered, the intervals written; the spacing that follows leaves every
// ball element no worse than the worst before.
TEST_F(CavityTest, PosiabMergesTheJoinedPairOfAFourPointRun) {
  grid(5, 4.0, 400, 20);
  const kint a = nearest(2, 2, 1), mid = nearest(2, 2, 2);
  ASSERT_TRUE(has_edge(a, mid));
  std::vector<double> size(npmax, 1.0);
  const kint first = np + 1;
  kint from = a;
  for (double t : {0.2, 0.45, 0.47, 0.75}) {
    // Each point splits the piece from the previous point to mid.
    std::vector<kint> shell(256);
    kint n = 0;
    for (kint e : ball(from))
      if (std::find(m.row(e), m.row(e) + 4, mid) != m.row(e) + 4) {
        tet_edge_shell_checked(k, e, from, mid, m.elem.data(), m.neig.data(), n, 256, shell.data());
        break;
      }
    ASSERT_GE(n, 3) << t;
    kint ring[300], codes[300];
    lisfac(k, m.elem.data(), nemax, shell.data(), n, from, mid, ring, codes);
    tet_normalise_shell_by_codes(k, codes, m.elem.data(), m.neig.data(), 0, shell.data(), n, from, mid);
    kint point = ++np, added = 1, outcome = -9;
    for (int c = 0; c < 3; ++c) m.coor[3 * (point - 1) + c] = (1 - t) * at(a)[c] + t * at(mid)[c];
    const double *pf = at(from), *pm = at(mid), *pp = at(point);
    const double omega = std::hypot(pp[0] - pf[0], pp[1] - pf[1], pp[2] - pf[2]) /
                         std::hypot(pm[0] - pf[0], pm[1] - pf[1], pm[2] - pf[2]);
    ctquep(k, from, mid, omega, 1, ctx, added, from, mid, n, shell.data(), point, nemax, ne, m.elem.data(),
           m.neig.data(), np, m.coor.data(), size.data(), m.velem.data(), mark.data(), vwork.data(), stamp, lists,
           outcome);
    ASSERT_EQ(outcome, 0) << t;
    ASSERT_EQ(point, np) << t;
    ASSERT_TRUE(has_edge(from, point) && has_edge(point, mid)) << t;
    ASSERT_EQ(check(), "") << t;
    from = point;
  }
  kint last = np;
  ASSERT_EQ(last, first + 3);
  ASSERT_TRUE(has_edge(first + 1, first + 2));
  auto worst_around_run = [&] {
    double w = 0;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.row(e);
      if (r[0] <= 0) continue;
      for (kint p = first; p <= last; ++p)
        if (std::find(r, r + 4, p) != r + 4) w = std::max(w, tet_shape_measure(k, r, m.coor.data(), 1e10));
    }
    return w;
  };
  const double before = worst_around_run();
  const kint edge[2] = {a, mid};
  kint intervals = -1;
  tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
  posiab(k, intervals, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), npmax, np, edge, first, last,
         first - 1, m.velem.data(), mark.data(), stamp);
  ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR) << tet_sd_record(k).m_utvor6.NAMERR.view();
  EXPECT_EQ(check(), "");
  // At least the close pair went; the survivors are first..np, all live.
  ASSERT_LT(last, first + 3);
  ASSERT_GE(last, first);
  EXPECT_EQ(last, np);
  EXPECT_EQ(intervals, last - first + 2);
  for (kint p = first; p <= last; ++p) { EXPECT_GE(m.velem[p - 1], 1) << p; }
  for (kint p = last + 1; p <= first + 3; ++p) { EXPECT_EQ(m.velem[p - 1], 0) << p; }
  // No element names a number past the run.
  for (kint e = 1; e <= ne; ++e) {
    if (m.row(e)[0] <= 0) continue;
    for (int j = 0; j < 4; ++j) { EXPECT_LE(m.row(e)[j], np); }
  }
  // Still a chain a, first, ..., last, mid, ordered from a, without two
  // points closer than the merged pair was.
  EXPECT_TRUE(has_edge(a, first));
  for (kint p = first; p < last; ++p) { EXPECT_TRUE(has_edge(p, p + 1)) << p; }
  EXPECT_TRUE(has_edge(last, mid));
  double previous = 0;
  for (kint p = first; p <= last; ++p) {
    const double d = std::hypot(at(p)[0] - at(a)[0], at(p)[1] - at(a)[1], at(p)[2] - at(a)[2]);
    EXPECT_GT(d, previous + 0.05) << p;
    previous = d;
  }
  EXPECT_LE(worst_around_run(), before * (1 + 1e-12));
}

// ---- Two sessions at once ----------------------------------------------------------

// ctquep on the grid of one session, from a shell chosen by `which`: the
// elements afterwards.
std::vector<kint> shell_insertion(kint k, int which) {
  tetra_kit::TestMesh m = tetra_kit::jittered_grid(6, 5.0, 0.2, 3 + which);
  const kint ne0 = m.ne(), np0 = m.np(), nemax = ne0 + 400, npmax = np0 + 10;
  m.elem.resize(4 * nemax, 0);
  m.neig.resize(4 * nemax, 0);
  m.coor.resize(3 * npmax, 0.0);
  m.velem.resize(npmax, 0);
  auto &rec = tet_sd_record(k);
  rec.m_volbd.VOLMIN = 1e-3;
  rec.m_volbd.EPSVOL = 1e-12;
  rec.m_areski.NP2S2 = np0;
  std::vector<kint> mark(nemax + 1, 0), vwork(2 * npmax + 2, 0), words(tet_cavity_lists_words(), 0);
  const CavityLists lists = tet_cavity_lists_over(words.data());
  tetra_kit::HashTables hash(4096);
  std::vector<kint> ends = {0, 0}, points = {0, 0};
  RequiredEdgeContext ctx{hash.eent.data(), hash.ehead.data(), np0, 1, ends.data(), points.data(), 0, 0, np0 + 1, npmax};
  kint stamp = 0, ne = ne0, np = np0 + 1, point = np, added = 1, outcome = -1;
  // An inner edge of an inner element.
  kint e = 1, a = 0, b = 0;
  for (; e <= ne0; ++e) {
    bool inner = true;
    for (int j = 0; j < 4; ++j) inner = inner && m.neig[4 * (e - 1) + j] > 0;
    if (inner && e > ne0 / 3) break;
  }
  a = m.row(e)[0], b = m.row(e)[1 + which % 3];
  std::vector<kint> shell(256);
  kint n = 0;
  tet_edge_shell_checked(k, e, a, b, m.elem.data(), m.neig.data(), n, 256, shell.data());
  kint ring[300], codes[300];
  lisfac(k, m.elem.data(), nemax, shell.data(), n, a, b, ring, codes);
  tet_normalise_shell_by_codes(k, codes, m.elem.data(), m.neig.data(), 0, shell.data(), n, a, b);
  for (int c = 0; c < 3; ++c) m.coor[3 * (point - 1) + c] = 0.5 * (m.coor[3 * (a - 1) + c] + m.coor[3 * (b - 1) + c]);
  std::vector<double> size(npmax, 1.0);
  ctquep(k, a, b, 0.5, 0, ctx, added, a, b, n, shell.data(), point, nemax, ne, m.elem.data(), m.neig.data(), np,
         m.coor.data(), size.data(), m.velem.data(), mark.data(), vwork.data(), stamp, lists, outcome);
  m.elem.resize(4 * ne);
  m.elem.push_back(outcome);
  return m.elem;
}

TEST_F(CavityTest, TwoSessionsRunCtquepAtOnce) {
  quorvane_tetra_session_t *other = add_session();
  ASSERT_NE(other, nullptr);
  const kint k2 = other->num_sd;
  const std::vector<kint> serial1 = shell_insertion(k, 0), serial2 = shell_insertion(k2, 1);
  EXPECT_EQ(serial1.back(), 0);
  EXPECT_EQ(serial2.back(), 0);
  std::vector<kint> parallel1, parallel2;
  std::thread t1([&] { parallel1 = shell_insertion(k, 0); });
  std::thread t2([&] { parallel2 = shell_insertion(k2, 1); });
  t1.join();
  t2.join();
  EXPECT_EQ(parallel1, serial1);
  EXPECT_EQ(parallel2, serial2);
  remove_session(other);
}

}  // namespace
}  // namespace tetra_test
