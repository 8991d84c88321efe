// The pipe entry along a segment (ttyaud, tuyinf), the missing-edge
// recovery through pipes and shells (tkt3tn) and the list compaction
// trremi, on structured grids checked by the mesh checker after each run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/cheper.h"
#include "tetra/kernel/recovery/rehaar.h"
#include "tetra/kernel/recovery/tet_cavities.h"
#include "tetra/kernel/recovery/tet_pipe_entry.h"
#include "tetra/kernel/recovery/tet_steiner_points.h"
#include "tetra/kernel/recovery/tkt3tn.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/recovery_fixture.h"

namespace tetra_test {
namespace {

using namespace qv::tetra;

constexpr double kSide = 40.0;

struct PipeRecovery : RecoveryTest {
  std::vector<kint> words = std::vector<kint>(tet_cavity_lists_words(), 0);
  CavityLists lists = tet_cavity_lists_over(words.data());
  tetra_kit::HashTables hash{4096};
  std::vector<kint> vwork;
  std::vector<double> size;
  kint list[2048]{}, n = 0, tri[3]{};
  kstatus code{};

  // A grid of n^3 vertices, side kSide, with the run's tolerances.
  void grid(int cells = 5, kint vertices = 400, double jitter = 0) {
    const double a[3] = {0, 0, 0}, b[3] = {kSide, kSide, kSide};
    use(jitter > 0 ? tetra_kit::jittered_grid(cells + 1, kSide, jitter, 3)
                   : tetra_kit::box_grid(a, b, cells + 1, cells + 1, cells + 1),
        8000, vertices);
    vwork.assign(2 * npmax + 2, 0);
    // Edge hash keys up to twice the input vertices, as a run sets them.
    hash = tetra_kit::HashTables(static_cast<std::size_t>(2 * np));
    size.assign(npmax, 1.0);
    KernelRecord &r = tet_sd_record(k);
    r.m_volbd.VOLMIN = 1.25;
    r.m_volbd.EPSVOL = 1.25;
    r.m_change.ALPHA = 0.001;
  }
  kint at(double x, double y, double z) const { return nearest(x * kSide, y * kSide, z * kSide); }
  void entry(kint a, kint b) {
    const kint seg[2] = {a, b};
    ttyaud(k, a, np + 1, m.elem.data(), m.neig.data(), m.coor.data(), ne, npmax, seg, list, n, 2048, nemax,
           m.velem.data(), code, tri, mark.data(), stamp);
  }
  // tkt3tn over the listed edges: the result list. Points in (low, high]
  // are an earlier stage's, which a crossing may pinch on (-1: none).
  std::vector<kint> recover(std::vector<kint> edges, kint low = -1, kint high = -1) {
    if (low < 0) low = high = np;
    const kint count = static_cast<kint>(edges.size() / 2);
    std::vector<kint> order(count + 1), result(2 * count + 2, -7), work(2 * count + 2, 0);
    for (kint i = 0; i < count; ++i) order[i] = i + 1;
    edges.resize(2 * count + 2);
    kint nehead = static_cast<kint>(hash.ehead.size());
    tkt3tn(k, hash.eent.data(), hash.ehead.data(), nehead, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(),
           size.data(), m.velem.data(), npmax, np, low, high, count, edges.data(), order.data(), result.data(), mark.data(),
           work.data(), count, stamp, lists, vwork.data());
    result.resize(2 * count);
    return result;
  }
  // Every piece of the chain (a, p, p + 1, ..., b) an edge of the mesh.
  bool chain_exists(kint a, kint b, kint pieces, kint first) const {
    if (pieces == 1) return has_edge(a, b);
    if (!has_edge(a, first) || !has_edge(first + pieces - 2, b)) return false;
    for (kint p = first; p < first + pieces - 2; ++p)
      if (!has_edge(p, p + 1)) return false;
    return true;
  }
  std::size_t ball_of(kint v) const {
    std::size_t c = 0;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      c += r[0] > 0 && std::find(r, r + 4, v) != r + 4;
    }
    return c;
  }
  // Distance of vertex v from the line through a and b.
  double off_line(kint v, kint a, kint b) const {
    const double *p = m.coor.data() + 3 * (v - 1), *x = m.coor.data() + 3 * (a - 1), *y = m.coor.data() + 3 * (b - 1);
    double d[3], u[3];
    for (int c = 0; c < 3; ++c) d[c] = y[c] - x[c], u[c] = p[c] - x[c];
    const double t = (u[0] * d[0] + u[1] * d[1] + u[2] * d[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double s = 0;
    for (int c = 0; c < 3; ++c) s += (u[c] - t * d[c]) * (u[c] - t * d[c]);
    return std::sqrt(s);
  }
};

// ---- Pipe entry ------------------------------------------------------------

TEST_F(PipeRecovery, PipeEntryAnswersAsATable) {
  grid();
  const double alpha = tet_sd_record(k).m_change.ALPHA;
  // Joined already: EXISTE before any geometry.
  const kint a = at(0.4, 0.4, 0.4);
  const kint joined = m.row(m.velem[a - 1])[0] == a ? m.row(m.velem[a - 1])[1] : m.row(m.velem[a - 1])[0];
  entry(a, joined);
  EXPECT_TRUE(code == "EXISTE");
  // A long diagonal through the inside: a pipe start or a shell.
  const kint b = at(1.0, 0.8, 0.6);
  entry(a, b);
  EXPECT_TRUE(code == "TUYDEB" || code == "COQUIL" || code == "TUYAU2") << code.view();
  if (code == "TUYDEB") {
    EXPECT_EQ(n, 2);
    EXPECT_GE(tri[0], 1);
    EXPECT_LE(tri[0], 4);
    EXPECT_EQ(m.row(list[0])[tri[0] - 1], a);
  }
  if (code == "COQUIL") {
    EXPECT_GT(n, 2);
    for (kint i = 0; i < n; ++i) {
      const kint *r = m.row(list[i]);
      EXPECT_NE(std::find(r, r + 4, tri[0]), r + 4);
      EXPECT_NE(std::find(r, r + 4, tri[1]), r + 4);
    }
  }
  EXPECT_EQ(tet_sd_record(k).m_change.ALPHA, alpha);
  EXPECT_EQ(check(), "");
  // The whole-mesh search agrees on the kind of answer.
  kstatus whole{};
  kint wn = 0, wtri[3] = {0, 0, 0};
  const kint seg[2] = {a, b};
  tuyinf(k, m.elem.data(), m.neig.data(), m.coor.data(), ne, npmax, seg, list, wn, 2048, nemax, m.velem.data(), whole,
         wtri);
  EXPECT_FALSE(whole == "FALSE ");
  EXPECT_EQ(tet_sd_record(k).m_change.ALPHA, alpha);
  EXPECT_EQ(check(), "");
  // No live element: nothing found.
  for (kint e = 1; e <= ne; ++e) m.row(e)[0] = 0;
  tuyinf(k, m.elem.data(), m.neig.data(), m.coor.data(), ne, npmax, seg, list, wn, 2048, nemax, m.velem.data(), whole,
         wtri);
  EXPECT_TRUE(whole == "FALSE ");
  EXPECT_EQ(tet_sd_record(k).m_utvor1.CODERR, 9998);
}

TEST_F(PipeRecovery, NeighbourHoldingTheFarEndIsAPipeOfTwo) {
  grid(5, 400, 0.15);
  // Two neighbours across an inner face: from the apex of one to the apex
  // of the other.
  for (kint e = 1; e <= ne; ++e) {
    const kint *r = m.row(e);
    for (int j = 0; j < 4; ++j) {
      const kint o = m.neig[4 * (e - 1) + j];
      if (o <= 0) continue;
      kint b = 0;
      for (int s = 0; s < 4; ++s)
        if (std::find(r, r + 4, m.row(o)[s]) == r + 4) b = m.row(o)[s];
      if (has_edge(r[j], b)) continue;
      entry(r[j], b);
      if (!(code == "TUYAU2")) continue;
      EXPECT_EQ(n, 2);
      const kint *second = m.row(list[1]);
      EXPECT_NE(std::find(second, second + 4, b), second + 4);
      return;
    }
  }
  ADD_FAILURE() << "no pipe of two found";
}

// A crossing within the tolerance of all three edges of every exit face
// (ALPHA far above any weight): each element is skipped, the four passes
// end with nothing found (9998), ALPHA back bit for bit.
TEST_F(PipeRecovery, CrossingsNearAllThreeEdgesAreSkipped) {
  grid();
  const double alpha = 1e6;
  tet_sd_record(k).m_change.ALPHA = alpha;
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  const kint a = at(0.4, 0.4, 0.4), b = at(1.0, 0.8, 0.6);
  const kint ne0 = ne;
  entry(a, b);
  tet_sd_record(k).m_utvor1.IMPRE = 0;
  EXPECT_TRUE(code == "FALSE ") << code.view();
  EXPECT_EQ(tet_sd_record(k).m_utvor1.CODERR, 9998);
  EXPECT_NE(out.find("mechant 3 aretes"), std::string::npos);
  EXPECT_EQ(tet_sd_record(k).m_change.ALPHA, alpha);
  EXPECT_EQ(ne, ne0);
  EXPECT_EQ(check(), "");
}

// A ball larger than the list the caller gives: only the first part is
// searched, never a write past the list, and an answer or "FALSE ".
TEST_F(PipeRecovery, ABallLargerThanTheListIsCut) {
  grid();
  const kint a = at(0.4, 0.4, 0.4), b = at(1.0, 0.8, 0.6);
  const kint seg[2] = {a, b};
  std::vector<kint> small(6, -5);
  kint count = 0;
  ttyaud(k, a, np + 1, m.elem.data(), m.neig.data(), m.coor.data(), ne, npmax, seg, small.data(), count, 6, nemax,
         m.velem.data(), code, tri, mark.data(), stamp);
  EXPECT_GT(ball_of(a), 6u);
  EXPECT_LE(count, 6);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(check(), "");
}

// ---- Missing-edge recovery --------------------------------------------------

TEST_F(PipeRecovery, EmptyListAndExistingEdge) {
  grid();
  const kint ne0 = ne, np0 = np;
  EXPECT_TRUE(recover({}).empty());
  EXPECT_EQ(ne, ne0);
  const kint a = at(0.4, 0.4, 0.4);
  const kint *r = m.row(m.velem[a - 1]);
  const kint b = r[0] == a ? r[1] : r[0];
  const std::vector<kint> result = recover({a, b});
  EXPECT_EQ(result, (std::vector<kint>{1, 0}));
  EXPECT_EQ(np, np0);
  EXPECT_EQ(check(), "");
}

TEST_F(PipeRecovery, DiagonalsBecomeChainsOfPieces) {
  struct Row {
    double a[3], b[3];
  };
  const Row rows[] = {{{0.2, 0.2, 0.2}, {0.8, 0.6, 0.8}},
                      {{0.2, 0.8, 0.4}, {1.0, 0.2, 0.6}},
                      {{0.0, 0.4, 0.2}, {0.8, 0.6, 1.0}},
                      {{0.4, 0.2, 0.0}, {0.6, 1.0, 0.8}}};
  for (const Row &row : rows) {
    grid();
    const kint a = at(row.a[0], row.a[1], row.a[2]), b = at(row.b[0], row.b[1], row.b[2]);
    ASSERT_FALSE(has_edge(a, b));
    const kint np0 = np;
    const std::vector<kint> result = recover({a, b});
    SCOPED_TRACE(testing::Message() << a << "-" << b << " pieces " << result[0] << " first " << result[1]);
    ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(check(), "");
    ASSERT_GE(result[0], 2);
    EXPECT_EQ(result[1], np0 + 1);
    EXPECT_EQ(np, np0 + result[0] - 1);
    EXPECT_TRUE(chain_exists(a, b, result[0], result[1]));
    // The points lie on the segment, ordered from a to b.
    double last = -1;
    for (kint p = result[1]; p <= result[1] + result[0] - 2; ++p) {
      EXPECT_LT(off_line(p, a, b), 1e-3);  // the 2^-16 snapping of cell-sized steps
      const double *x = m.coor.data() + 3 * (p - 1), *pa = m.coor.data() + 3 * (a - 1);
      const double d = std::hypot(x[0] - pa[0], x[1] - pa[1], x[2] - pa[2]);
      EXPECT_GT(d, last);
      last = d;
    }
  }
}

// Segments parallel to an axis between inner vertices of a jittered grid
// (the far end moved onto the near end's line): every point of the chain
// keeps the two coordinates the ends share, bit for bit, and the chain is
// recovered, also when the tidying collapses the first of two points into
// the near end (the run then starts one number higher).
TEST_F(PipeRecovery, AxisParallelSegmentsKeepTheirFixedCoordinates) {
  struct Row {
    double a[3], b[3];
    int axis;
  };
  const Row rows[] = {{{0.4, 0.6, 0.2}, {0.4, 0.6, 0.8}, 2},
                      {{0.2, 0.2, 0.6}, {0.8, 0.2, 0.6}, 0},
                      {{0.6, 0.2, 0.4}, {0.6, 0.8, 0.4}, 1},
                      {{0.2, 0.4, 0.4}, {0.8, 0.4, 0.4}, 0}};
  for (const Row &row : rows) {
    grid(5, 400, 0.05);
    const kint a = at(row.a[0], row.a[1], row.a[2]), b = at(row.b[0], row.b[1], row.b[2]);
    const double *pa = m.coor.data() + 3 * (a - 1);
    double *pb = m.coor.data() + 3 * (b - 1);
    for (int c = 0; c < 3; ++c)
      if (c != row.axis) pb[c] = pa[c];
    ASSERT_EQ(check(), "");
    ASSERT_FALSE(has_edge(a, b));
    const std::vector<kint> result = recover({a, b});
    SCOPED_TRACE(testing::Message() << a << "-" << b << " pieces " << result[0] << " first " << result[1]);
    ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(check(), "");
    ASSERT_GE(result[0], 2);
    EXPECT_TRUE(chain_exists(a, b, result[0], result[1]));
    for (kint p = result[1]; p <= result[1] + result[0] - 2; ++p)
      for (int c = 0; c < 3; ++c) {
        if (c != row.axis) { EXPECT_EQ(m.coor[3 * (p - 1) + c], pa[c]) << p << " " << c; }
      }
  }
}

// Walks that meet the boundary or the input, on the regular grid (cell
// 8). A segment through the middle of a required edge (a self-crossing
// input): the edge is never removed, a point is tried on it with the
// boundary flag, and as every cavity of that point holds the required
// edge inside, the edge under recovery is abandoned with the required
// edge whole. Crossing it within 0.01 of an end (an input vertex), the
// point snaps to that vertex: a pinch, and the walk reversed once.
TEST_F(PipeRecovery, CrossingsOfTheBoundaryAndOfAnInputVertex) {
  struct Row {
    const char *name;
    double a[3], b[3];
    double edge[2][3];  // a required edge the segment crosses, if any
    double shift = 0;   // of both ends along y
    double scale = 1;   // of the whole grid
  };
  const Row rows[] = {
      {"required edge", {0.2, 0.4, 0.2}, {0.6, 0.6, 0.6}, {{0.4, 0.4, 0.4}, {0.4, 0.6, 0.4}}},
      {"near an input vertex", {0.0, 0.2, 0.2}, {0.8, 0.6, 0.6}, {{0.4, 0.4, 0.4}, {0.4, 0.6, 0.4}}, 0.04, 0.1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    grid();
    const kint a = at(row.a[0], row.a[1], row.a[2]), b = at(row.b[0], row.b[1], row.b[2]);
    ASSERT_FALSE(has_edge(a, b));
    // Shifted, through (16, 16.04, 16): the required edge is crossed 0.005
    // of its length from the vertex (16, 16, 16).
    m.coor[3 * (a - 1) + 1] += row.shift;
    m.coor[3 * (b - 1) + 1] += row.shift;
    // Scaled down, the edge is short enough (0.8) for the crossing to lie
    // within 0.01 of its end.
    for (kint v = 1; v <= np; ++v)
      for (int c = 0; c < 3; ++c) m.coor[3 * (v - 1) + c] *= row.scale;
    tet_sd_record(k).m_volbd.VOLMIN *= row.scale * row.scale * row.scale;
    tet_sd_record(k).m_volbd.EPSVOL *= row.scale * row.scale * row.scale;
    kint e0 = 0, e1 = 0;
    if (row.edge[0][0] >= 0) {
      e0 = at(row.edge[0][0], row.edge[0][1], row.edge[0][2]);
      e1 = at(row.edge[1][0], row.edge[1][1], row.edge[1][2]);
      ASSERT_TRUE(has_edge(e0, e1));
      hash.add_edge(e0, e1);
    }
    tet_sd_record(k).m_utvor1.IMPRE = -1;
    const kint np0 = np;
    const std::vector<kint> result = recover({a, b});
    tet_sd_record(k).m_utvor1.IMPRE = 0;
    ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(check(), "");
    // Points the walk left stay numbered in one range above the input.
    for (kint p = np0 + 1; p <= np; ++p) EXPECT_GE(m.velem[p - 1], 1) << p;
    EXPECT_TRUE(has_edge(e0, e1));
    EXPECT_NE(out.find("frontiere ini"), std::string::npos);
    if (row.shift != 0) {
      EXPECT_NE(out.find("pincement presume"), std::string::npos);
      std::size_t reversals = 0;
      for (std::size_t at = out.find("REBELOTTE"); at != std::string::npos; at = out.find("REBELOTTE", at + 1))
        ++reversals;
      EXPECT_EQ(reversals, 1u);
      // Walking back from B, the line meets the vertex's neighbourhood
      // through a face rather than on the edge: either the edge is given up
      // there or its chain is whole.
      if (result[0] != 0) {
        EXPECT_TRUE(chain_exists(a, b, result[0], result[1]));
        EXPECT_EQ(np, np0 + result[0] - 1);
      }
      continue;
    }
    EXPECT_EQ(result, (std::vector<kint>{0, 0}));
    EXPECT_NE(out.find("sortie ici ds ctquep pour front"), std::string::npos);  // no weighted split either
  }
}

// A segment along a bar of 100 x 4 x 4 cells crosses far more faces and
// edges than 95 steps can handle: the walk gives up, the edge keeps
// (0, 0), and the points it made from either end stay in the mesh,
// numbered without a gap above the input, none left in the B-side slots.
TEST_F(PipeRecovery, AWalkOfMoreThan95StepsIsAbandoned) {
  const double lo[3] = {0, 0, 0}, hi[3] = {800, 32, 32};
  use(tetra_kit::box_grid(lo, hi, 101, 5, 5), 8000, 400);
  vwork.assign(2 * npmax + 2, 0);
  hash = tetra_kit::HashTables(static_cast<std::size_t>(2 * np));
  size.assign(npmax, 1.0);
  KernelRecord &r = tet_sd_record(k);
  r.m_volbd.VOLMIN = 1.25;
  r.m_volbd.EPSVOL = 1.25;
  r.m_change.ALPHA = 0.001;
  const kint a = nearest(0, 8, 8), b = nearest(800, 24, 16);
  r.m_utvor1.IMPRE = -1;
  const kint np0 = np;
  const std::vector<kint> result = recover({a, b});
  r.m_utvor1.IMPRE = 0;
  ASSERT_FALSE(r.m_utvor4.LERROR || r.m_utvor4.LPLMEM);
  EXPECT_EQ(result, (std::vector<kint>{0, 0}));
  EXPECT_NE(out.find("abandon local-1"), std::string::npos);
  EXPECT_GT(np, np0 + 50);
  for (kint p = np0 + 1; p <= np; ++p) EXPECT_GE(m.velem[p - 1], 1) << p;
  for (kint p = np + 1; p <= npmax; ++p) EXPECT_EQ(m.velem[p - 1], 0) << p;
  EXPECT_EQ(check(), "");
  // The abandoned edge is one cheper counts as not processed: the
  // recovery driver's road stops there (25020, then 3000).
  const std::vector<kint> ends = {a, b}, order = {1};
  const kint nehead = static_cast<kint>(hash.ehead.size());
  kint processed = -1;
  cheper(k, hash.eent.data(), hash.ehead.data(), nehead, 0, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(),
         m.velem.data(), npmax, np, np0, 1, ends.data(), order.data(), result.data(), mark.data(), stamp, processed);
  EXPECT_EQ(processed, 0);
}

// A crossing within 0.01 of a point an earlier stage left on another
// edge. The two segments cross at the middle of a vertical grid edge, so
// the first one's walk leaves its one point there; the second, its ends
// shifted by 0.002 along x, passes next to it (the grid scaled by 0.1, so
// that the crossed edges are short enough for the 0.01 snap). Offered as
// an earlier stage's point, it joins the second chain: it leaves its slot
// for the chain's first number and the edge costs one new point only.
// Not offered, it is a presumed pinch: the walk reverses and the edge is
// abandoned, the point left where it was.
TEST_F(PipeRecovery, ACrossingNearAnEarlierPointJoinsItToTheChain) {
  for (bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "earlier point offered" : "not offered");
    grid();
    const kint a1 = at(0.2, 0.2, 0.2), b1 = at(0.6, 0.6, 0.8);
    const kint a2 = at(0.2, 0.6, 0.4), b2 = at(0.6, 0.2, 0.6);
    const double scale = 0.1;
    for (double &c : m.coor) c *= scale;
    tet_sd_record(k).m_volbd.VOLMIN *= scale * scale * scale;
    tet_sd_record(k).m_volbd.EPSVOL *= scale * scale * scale;
    const kint np_input = np;
    const std::vector<kint> first = recover({a1, b1});
    ASSERT_EQ(first, (std::vector<kint>{2, np_input + 1}));
    const kint point = first[1];
    const double *x = m.coor.data() + 3 * (point - 1);
    ASSERT_LT(std::hypot(x[0] - 1.6, x[1] - 1.6, x[2] - 2.0), 1e-3);
    m.coor[3 * (a2 - 1)] += 0.002;
    m.coor[3 * (b2 - 1)] += 0.002;
    ASSERT_EQ(check(), "");
    const kint np1 = np;
    tet_sd_record(k).m_utvor1.IMPRE = -1;
    const std::vector<kint> second = offered ? recover({a2, b2}, np_input, np1) : recover({a2, b2});
    tet_sd_record(k).m_utvor1.IMPRE = 0;
    ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR || tet_sd_record(k).m_utvor4.LPLMEM);
    EXPECT_EQ(check(), "");
    kint alive = 0;
    for (kint p = np_input + 1; p <= np; ++p) alive += m.velem[p - 1] > 0;
    if (offered) {
      EXPECT_EQ(second, (std::vector<kint>{3, np1 + 1}));
      EXPECT_TRUE(chain_exists(a2, b2, second[0], second[1]));
      EXPECT_EQ(m.velem[point - 1], 0);  // moved into the chain
      EXPECT_EQ(alive, 2);
      EXPECT_EQ(out.find("pincement presume"), std::string::npos);
    } else {
      EXPECT_EQ(second, (std::vector<kint>{0, 0}));
      EXPECT_NE(out.find("pincement presume"), std::string::npos);
      EXPECT_GT(m.velem[point - 1], 0);
    }
  }
}

// posiab on a finished run: a point pushed off the line comes back to it,
// no ball element gets worse than the worst before, the run stays whole;
// a living point whose element is deleted stops it (POSIAB01).
TEST_F(PipeRecovery, PosiabSpacesTheRunAndPullsItOntoTheLine) {
  grid();
  const kint a = at(0.2, 0.8, 0.4), b = at(1.0, 0.2, 0.6);
  const std::vector<kint> result = recover({a, b});
  ASSERT_GE(result[0], 3);
  const kint first = result[1];
  kint last = first + result[0] - 2;
  ASSERT_EQ(last, np);
  auto worst = [&] {
    double w = 0;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.row(e);
      if (r[0] <= 0) continue;
      for (kint p = first; p <= last; ++p)
        if (std::find(r, r + 4, p) != r + 4) w = std::max(w, tet_shape_measure(k, r, m.coor.data(), 1e10));
    }
    return w;
  };
  kint intervals = -1;
  const kint edge[2] = {a, b};
  tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
  auto run = [&] {
    posiab(k, intervals, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), npmax, np, edge, first, last,
           first - 1, m.velem.data(), mark.data(), stamp);
    ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(check(), "");
    EXPECT_EQ(last, np);
    EXPECT_TRUE(chain_exists(a, b, last - first + 2, first));
  };
  // Joined neighbours merged: the run renumbered from first, np lowered,
  // the intervals written.
  const kint last0 = last;
  run();
  if (last != last0) {
    EXPECT_EQ(intervals, last - first + 2);
  }
  // Once nothing merges, spacing never makes the worst ball element worse.
  for (int round = 0; round < 3; ++round) {
    const double before = worst();
    const kint last1 = last;
    run();
    if (last == last1) {
      EXPECT_LE(worst(), before * (1 + 1e-12));
      break;
    }
  }
  // A small push off the line that keeps every element positive, undone.
  const kint p = first + 1;
  double *x = m.coor.data() + 3 * (p - 1);
  const double saved[3] = {x[0], x[1], x[2]};
  for (double push = 0.2; push > 1e-4; push /= 2) {
    x[2] = saved[2] + push;
    if (check().empty()) break;
    x[2] = saved[2];
  }
  const double pushed = off_line(p, a, b);
  run();
  if (pushed > 1e-3) {
    EXPECT_LT(off_line(p, a, b), pushed);
  }
  // The element of a living point deleted.
  m.row(m.velem[last - 1])[0] = 0;
  posiab(k, intervals, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), npmax, np, edge, first, last, first - 1,
         m.velem.data(), mark.data(), stamp);
  EXPECT_TRUE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_TRUE(tet_sd_record(k).m_utvor6.NAMERR == "POSIAB01");
}

TEST_F(PipeRecovery, SeveralEdgesInOneCallKeepEarlierChains) {
  grid(6);
  const kint a1 = at(1.0 / 6, 1.0 / 6, 1.0 / 6), b1 = at(5.0 / 6, 4.0 / 6, 5.0 / 6);
  const kint a2 = at(1.0 / 6, 5.0 / 6, 2.0 / 6), b2 = at(5.0 / 6, 1.0 / 6, 4.0 / 6);
  const kint a3 = at(0, 3.0 / 6, 1.0 / 6), b3 = at(4.0 / 6, 3.0 / 6, 1);
  const std::vector<kint> result = recover({a1, b1, a2, b2, a3, b3});
  ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(check(), "");
  const kint ends[3][2] = {{a1, b1}, {a2, b2}, {a3, b3}};
  kint next = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    if (result[2 * i] == 0) continue;  // abandoned
    EXPECT_TRUE(chain_exists(ends[i][0], ends[i][1], result[2 * i], result[2 * i + 1]));
    if (result[2 * i] > 1) {
      EXPECT_GT(result[2 * i + 1], next);
      next = result[2 * i + 1] + result[2 * i] - 2;
    }
  }
  EXPECT_GE(std::count_if(result.begin(), result.end(), [](kint v) { return v >= 2; }), 2);
}

// What the Steiner-point road does next: cheper finds every piece of every
// chain, and the edge table rehaar rebuilds from the boundary edges holds
// the pieces in place of the cut edges.
TEST_F(PipeRecovery, PiecesAreTracedAndEnterTheEdgeTable) {
  grid(6);
  const std::vector<kint> edges = {at(1.0 / 6, 1.0 / 6, 1.0 / 6), at(5.0 / 6, 4.0 / 6, 5.0 / 6),
                                   at(1.0 / 6, 5.0 / 6, 2.0 / 6), at(5.0 / 6, 1.0 / 6, 4.0 / 6),
                                   at(0, 3.0 / 6, 1.0 / 6),       at(4.0 / 6, 3.0 / 6, 1)};
  for (std::size_t i = 0; i < edges.size(); i += 2) hash.add_edge(edges[i], edges[i + 1]);
  const kint np0 = np, count = 3;
  const std::vector<kint> result = recover(edges);
  ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  const bool all = result[0] != 0 && result[2] != 0 && result[4] != 0;
  const std::vector<kint> order = {1, 2, 3};
  const kint nehead = static_cast<kint>(hash.ehead.size());
  kint processed = -1;
  cheper(k, hash.eent.data(), hash.ehead.data(), nehead, count, m.elem.data(), m.neig.data(), nemax, ne,
         m.coor.data(), m.velem.data(), npmax, np, np0, count, edges.data(), order.data(), result.data(), mark.data(),
         stamp, processed);
  EXPECT_EQ(processed, all ? 1 : 0);
  tet_sd_record(k).m_areski.NNP2 = nehead;
  kint capacity = count;
  for (kint i = 0; i < count; ++i) capacity += result[2 * i];
  std::vector<kint> table(3 * capacity + 3, 0), heads(nehead, 0);
  kint written = 0;
  rehaar(k, hash.eent.data(), hash.ehead.data(), nehead, count, table.data(), heads.data(), written, capacity, count,
         edges.data(), order.data(), result.data());
  ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR || tet_sd_record(k).m_utvor4.LPLMEM);
  auto in_table = [&](kint a, kint b) {
    tet_sd_record(k).m_areski.IEX1 = a;
    tet_sd_record(k).m_areski.IEX2 = b;
    return tet_lookup_boundary_edge(k, table.data(), heads.data()) != 0;
  };
  // The input's entries, and one more for every piece past the first.
  kint entries = count;
  for (kint i = 0; i < count; ++i) {
    const kint a = edges[2 * i], b = edges[2 * i + 1], q = result[2 * i], p = result[2 * i + 1];
    if (q == 0) continue;
    entries += q - 1;
    if (q == 1) {
      EXPECT_TRUE(in_table(a, b));
      continue;
    }
    EXPECT_FALSE(in_table(a, b));
    EXPECT_TRUE(in_table(a, p));
    for (kint j = p; j < p + q - 2; ++j) EXPECT_TRUE(in_table(j, j + 1));
    EXPECT_TRUE(in_table(p + q - 2, b));
  }
  EXPECT_EQ(written, entries);
}

TEST_F(PipeRecovery, TraceLevelGivesTheSameResult) {
  std::vector<kint> quiet, loud;
  for (int level : {0, -6}) {
    grid();
    tet_sd_record(k).m_utvor1.IMPRE = level;
    const kint a = at(0.2, 0.2, 0.2), b = at(0.8, 0.6, 0.8);
    (level == 0 ? quiet : loud) = recover({a, b});
    tet_sd_record(k).m_utvor1.IMPRE = 0;
    EXPECT_EQ(check(), "");
  }
  EXPECT_EQ(quiet, loud);
}

// Ends of size 0 or less take the mean absolute size of their ball's other
// vertices.
TEST_F(PipeRecovery, EndsWithoutSizeTakeTheirBallsMean) {
  grid();
  const kint a = at(0.2, 0.2, 0.2), b = at(0.8, 0.6, 0.8);
  for (kint v = 1; v <= np; ++v) size[v - 1] = 1.0 + 0.01 * static_cast<double>(v);
  size[a - 1] = 0;
  size[b - 1] = -2.5;
  const std::vector<kint> result = recover({a, b});
  ASSERT_GE(result[0], 1);
  for (kint x : {a, b}) {
    double sum = 0;
    kint count = 0;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.row(e);
      if (r[0] <= 0 || std::find(r, r + 4, x) == r + 4) continue;
      for (int j = 0; j < 4; ++j)
        if (r[j] != x) sum += std::abs(size[r[j] - 1]);
      ++count;
    }
    EXPECT_NEAR(size[x - 1], sum / (3.0 * static_cast<double>(count)), 1e-12) << x;
  }
}

TEST_F(PipeRecovery, NoRoomForAPointIsReported) {
  grid(5, 1);
  const kint a = at(0.2, 0.2, 0.2), b = at(0.8, 0.6, 0.8);
  recover({a, b});
  KernelRecord &r = tet_sd_record(k);
  EXPECT_TRUE(r.m_utvor4.LPLMEM);
  EXPECT_TRUE(r.m_utvor6.NAMERR == "TKT3TN01" || r.m_utvor6.NAMERR == "TKT3TN05" || r.m_utvor6.NAMERR == "TKT3TN06")
      << r.m_utvor6.NAMERR.view();
  EXPECT_EQ(check(), "");
}

// ---- trremi ------------------------------------------------------------------

TEST_F(PipeRecovery, TrremiGathersPairsInListOrder) {
  std::vector<kint> pairs = {1, 2, 3, 4, 5, 6}, index = {3, -1, 2}, work(6, 9);
  trremi(k, pairs.data(), index.data(), 3, work.data(), 3);
  EXPECT_EQ(pairs, (std::vector<kint>{5, 6, 1, 2, 3, 4}));
  EXPECT_EQ(index, (std::vector<kint>{1, 2, 3}));
  EXPECT_TRUE(std::all_of(work.begin(), work.end(), [](kint v) { return v == 0; }));
  // Nothing to do.
  trremi(k, pairs.data(), index.data(), 0, work.data(), 3);
  EXPECT_EQ(pairs, (std::vector<kint>{5, 6, 1, 2, 3, 4}));
  // Too little room: refused, nothing changed.
  index = {2, 1, 3};
  trremi(k, pairs.data(), index.data(), 3, work.data(), 2);
  EXPECT_TRUE(tet_sd_record(k).m_utvor4.LPLMEM);
  EXPECT_TRUE(tet_sd_record(k).m_utvor6.NAMERR == "TRREMI  ");
  EXPECT_EQ(pairs, (std::vector<kint>{5, 6, 1, 2, 3, 4}));
  EXPECT_EQ(index, (std::vector<kint>{2, 1, 3}));
}

}  // namespace
}  // namespace tetra_test
