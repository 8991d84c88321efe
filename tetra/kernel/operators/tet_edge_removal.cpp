/*
 * Decides whether the edge (A, B) shared by a ring of 3 to 6 elements can be replaced by a better
 * triangulation of that ring. Each ring triangle stands for two new elements, one towards A and
 * one towards B, so a ring of n points gives 2(n - 2) elements. An evaluator checks volumes,
 * scores triangles by their worse element and compares them with a bar derived from the worst
 * present element; a larger score is better. A configuration with a diagonal found in the edge
 * hash gets a different bar and is taken at once when it passes, otherwise the best score wins.
 * Points reach the scoring through scratch slots of session k's record, so evaluations of one
 * session must not overlap.
 */
#include "tetra/kernel/operators/tet_edge_removal.h"

#include <cmath>
#include <utility>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"

namespace qv::tetra {
namespace {

using geom::vertex;

struct Point {
  double p[3];
};

// The scratch point slots: S1..S5 and SS3..SS5.
enum Slot { S1, S2, S3, S4, S5, SS3, SS4, SS5 };

// Reads what the last store into the slot left there. SS5 leaves the switch and is returned below,
// so every path ends in a return.
Point load(const KernelRecord &r, Slot s) {
  const auto &c = r.m_c5shap;
  const auto &d = r.m_c3shap;
  switch (s) {
    case S1: return {{c.XS1, c.YS1, c.ZS1}};
    case S2: return {{c.XS2, c.YS2, c.ZS2}};
    case S3: return {{c.XS3, c.YS3, c.ZS3}};
    case S4: return {{c.XS4, c.YS4, c.ZS4}};
    case S5: return {{c.XS5, c.YS5, c.ZS5}};
    case SS3: return {{d.XSS3, d.YSS3, d.ZSS3}};
    case SS4: return {{d.XSS4, d.YSS4, d.ZSS4}};
    case SS5: break;
  }
  return {{d.XSS5, d.YSS5, d.ZSS5}};
}

void store(KernelRecord &r, Slot s, const double *x) {
  auto &c = r.m_c5shap;
  auto &d = r.m_c3shap;
  switch (s) {
    case S1: c.XS1 = x[0], c.YS1 = x[1], c.ZS1 = x[2]; return;
    case S2: c.XS2 = x[0], c.YS2 = x[1], c.ZS2 = x[2]; return;
    case S3: c.XS3 = x[0], c.YS3 = x[1], c.ZS3 = x[2]; return;
    case S4: c.XS4 = x[0], c.YS4 = x[1], c.ZS4 = x[2]; return;
    case S5: c.XS5 = x[0], c.YS5 = x[1], c.ZS5 = x[2]; return;
    case SS3: d.XSS3 = x[0], d.YSS3 = x[1], d.ZSS3 = x[2]; return;
    case SS4: d.XSS4 = x[0], d.YSS4 = x[1], d.ZSS4 = x[2]; return;
    case SS5: d.XSS5 = x[0], d.YSS5 = x[1], d.ZSS5 = x[2]; return;
  }
}

// Inverse shape measure of four scratch points, differences from the first.
double measure(const Point &p1, const Point &p2, const Point &p3, const Point &p4) {
  return geom::inverse_shape(p1.p, p2.p, p3.p, p4.p, geom::orient_points(p1.p, p2.p, p3.p, p4.p));
}

double ring_measure(const KernelRecord &r, Slot a, Slot b, Slot c, Slot d) {
  return measure(load(r, a), load(r, b), load(r, c), load(r, d));
}

// Expects the points already in the slots: a in S3, b in S5, c in S4, d in S1 and e in S2. The
// vertex numbers only choose the order of the arithmetic. A rejected pair gives a negated value,
// an accepted one the smaller of its two measures.
double pair_score(const kint &k, kint a, kint b, kint c, kint d, const double *cut) {
  const KernelRecord &r = tet_sd_record(k);
  // Points of a, b, c, d, e.
  const Point pa = load(r, S3), pb = load(r, S5), pc = load(r, S4), pd = load(r, S1), pe = load(r, S2);
  // Even reorderings of E1 = (a, b, c, d) and E2 = (e, a, b, c) led by the
  // base vertex, so every difference is taken from it.
  const Point *e1[4], *e2[4];
  // Starting from the lowest vertex number makes the rounding depend on the vertices themselves
  // rather than on the order in which the caller lists them.
  kint base = a;
  int which = 0;
  if (b < base) base = b, which = 1;
  if (c < base) base = c, which = 2;
  if (d < base) base = d, which = 3;
  switch (which) {
    case 0:
      e1[0] = &pa, e1[1] = &pb, e1[2] = &pc, e1[3] = &pd;
      e2[0] = &pa, e2[1] = &pe, e2[2] = &pc, e2[3] = &pb;
      break;
    case 1:
      e1[0] = &pb, e1[1] = &pa, e1[2] = &pd, e1[3] = &pc;
      e2[0] = &pb, e2[1] = &pc, e2[2] = &pe, e2[3] = &pa;
      break;
    case 2:
      e1[0] = &pc, e1[1] = &pd, e1[2] = &pa, e1[3] = &pb;
      e2[0] = &pc, e2[1] = &pb, e2[2] = &pa, e2[3] = &pe;
      break;
    default:
      // d is not a vertex of E2, so E2 keeps its own order, led by e.
      e1[0] = &pd, e1[1] = &pc, e1[2] = &pb, e1[3] = &pa;
      e2[0] = &pe, e2[1] = &pa, e2[2] = &pb, e2[3] = &pc;
      break;
  }
  const double eps = r.m_volbd.EPSVOL;
  const double d1 = geom::orient_points(e1[0]->p, e1[1]->p, e1[2]->p, e1[3]->p);
  // Written as a negated comparison so that a NaN volume is rejected too.
  if (!(d1 > eps)) return -std::fabs(d1);
  const double d2 = geom::orient_points(e2[0]->p, e2[1]->p, e2[2]->p, e2[3]->p);
  if (!(d2 > eps)) return -std::fabs(d2);
  const double i1 = geom::inverse_shape(e1[0]->p, e1[1]->p, e1[2]->p, e1[3]->p, d1);
  // Only the first element is held against the cut, which saves measuring the second. The returned
  // minimum can still be at or below the cut, so callers compare it again.
  if (cut && !(i1 > *cut)) return -i1;
  const double i2 = geom::inverse_shape(e2[0]->p, e2[1]->p, e2[2]->p, e2[3]->p, d2);
  return i2 < i1 ? i2 : i1;
}

// An evaluation of one shell: its ring, apexes and thresholds.
struct Shell {
  const kint &k;
  KernelRecord &r;
  const double *coor;
  const kint *ring;
  kint a, b;

  // Writes the session's scratch although the method is const, because r is a reference.
  void put(Slot s, kint v) const { store(r, s, vertex(coor, v)); }
  kint R(kint i) const { return ring[i - 1]; }

  // Both new elements over the ring triangle (x, y, z) beyond EPSVOL.
  bool valid(kint x, kint y, kint z) const {
    // y and z are exchanged to match score, which passes x, z, y as the face; both must use the
    // same orientation or the signs would disagree.
    double v1 = 0, v2 = 0;
    tet_orient_two_sides(k, coor, x, z, y, a, b, v1, v2);
    const double eps = r.m_volbd.EPSVOL;
    return v1 > eps && v2 > eps;
  }
  // Pair score of the ring triangle (x, y, z), cut at *t when given.
  double score(kint x, kint y, kint z, const double *t) const {
    // All five slots are filled on each call, since quality and earlier scores leave other ring
    // points in them.
    put(S1, a), put(S2, b), put(S3, x), put(S5, z), put(S4, y);
    return pair_score(k, x, z, y, a, t);
  }
  // Worst current element.
  double quality(int n) const {
    // The ring edges are covered in pieces. These slots give the elements on R1R2 and R2R3, and
    // for n = 3 quality_1 adds R3R1.
    put(S1, a), put(S2, b), put(S3, R(1)), put(S4, R(2)), put(S5, R(3));
    if (n == 3) {
      const double q2 = tet_edge_ring_quality_2(k), q1 = tet_edge_ring_quality_1(k);
      return q1 < q2 ? q1 : q2;
    }
    // Adds R3R4 and R4R1 for a ring of four, or R3R4 and R4R5 for a longer one.
    put(SS3, R(3)), put(SS4, R(4)), put(SS5, n == 4 ? R(1) : R(5));
    double q = tet_edge_ring_quality_4(k);
    if (n == 5) {
      // Closes the ring of five with the element on R5R1; S3 still holds R1.
      put(S5, R(5));
      const double q1 = tet_edge_ring_quality_1(k);
      q = q1 < q ? q1 : q;
    } else if (n == 6) {
      // The last two elements of a ring of six, on R5R6 and R6R1.
      put(S3, R(5)), put(S4, R(6)), put(S5, R(1));
      const double q2 = tet_edge_ring_quality_2(k);
      q = q2 < q ? q2 : q;
    }
    return q;
  }
  // The new elements must beat the old worst divided by f, but at least ABSOLU. With q0 0.12, f
  // 1.2 and ABSOLU 0.05 the bar is 0.1; with q0 0.03 the quotient 0.025 is raised to 0.05.
  double bar(double q0, double f) const {
    const double t = q0 / f, absolu = r.m_contr4.ABSOLU;
    return t > absolu ? t : absolu;
  }
  // A FLOUE above 1 lowers the bar for a configuration that brings back a listed edge, though not
  // below ABSOLU.
  double wanted_bar(double theta) const {
    const double t = theta / r.m_contr4.FLOUE, absolu = r.m_contr4.ABSOLU;
    return t > absolu ? t : absolu;
  }
};

// The six-element configurations with their diagonals (ring positions) and
// their triangles (numbers of the hexagon table) in the order taken.
struct Removal6 {
  int diagonals[3][2];
  int triangles[4][3];
};
// Rows 1 to 6 are the fans from one ring point, 7 and 8 have a central triangle, and 9 to 14 are
// zigzags. The row number is what CONFIG reports, so rows must not be reordered.
constexpr Removal6 kRemovals6[14] = {
    {{{1, 3}, {1, 4}, {1, 5}}, {{1, 2, 3}, {5, 6, 1}, {1, 3, 4}, {1, 4, 5}}},
    {{{2, 4}, {2, 5}, {2, 6}}, {{2, 3, 4}, {6, 1, 2}, {2, 4, 5}, {2, 5, 6}}},
    {{{3, 1}, {3, 5}, {3, 6}}, {{3, 4, 5}, {1, 2, 3}, {3, 5, 6}, {3, 6, 1}}},
    {{{4, 1}, {4, 2}, {4, 6}}, {{4, 5, 6}, {2, 3, 4}, {4, 6, 1}, {4, 1, 2}}},
    {{{5, 1}, {5, 2}, {5, 3}}, {{5, 6, 1}, {3, 4, 5}, {5, 1, 2}, {5, 2, 3}}},
    {{{6, 2}, {6, 3}, {6, 4}}, {{6, 1, 2}, {4, 5, 6}, {6, 2, 3}, {6, 3, 4}}},
    {{{1, 3}, {3, 5}, {5, 1}}, {{1, 2, 3}, {5, 6, 1}, {1, 3, 5}, {3, 4, 5}}},
    {{{2, 4}, {4, 6}, {6, 2}}, {{6, 1, 2}, {4, 5, 6}, {2, 4, 6}, {2, 3, 4}}},
    {{{1, 4}, {2, 4}, {1, 5}}, {{1, 2, 4}, {5, 6, 1}, {2, 3, 4}, {1, 4, 5}}},
    {{{2, 5}, {3, 5}, {2, 6}}, {{2, 3, 5}, {6, 1, 2}, {3, 4, 5}, {2, 5, 6}}},
    {{{3, 6}, {1, 3}, {4, 6}}, {{3, 4, 6}, {1, 2, 3}, {4, 5, 6}, {3, 6, 1}}},
    {{{2, 5}, {1, 5}, {2, 4}}, {{1, 2, 5}, {5, 6, 1}, {2, 3, 4}, {2, 4, 5}}},
    {{{3, 6}, {3, 5}, {2, 6}}, {{2, 3, 6}, {6, 1, 2}, {3, 4, 5}, {3, 5, 6}}},
    {{{1, 4}, {1, 3}, {4, 6}}, {{1, 2, 3}, {1, 3, 4}, {4, 5, 6}, {1, 4, 6}}},
};

// Number (1..20) of the hexagon triangle on three ring positions.
constexpr int hexagon_triangle(const int (&t)[3]) {
  // Sorts the positions before the search: (5, 6, 1) becomes (1, 5, 6). The triples follow the
  // ring, so sorting only rotates them and keeps their orientation.
  int lo = t[0], mid = t[1], hi = t[2];
  if (mid < lo) std::swap(lo, mid);
  if (hi < mid) std::swap(mid, hi);
  if (mid < lo) std::swap(lo, mid);
  for (int n = 0; n < 20; ++n)
    if (kShell6Triangles[n][0] == lo && kShell6Triangles[n][1] == mid && kShell6Triangles[n][2] == hi) return n + 1;
  return 0;
}

// The tables agree with the hexagon's: configuration m holds the same four
// triangles.
constexpr bool removals_match_hexagon() {
  for (int m = 0; m < 14; ++m)
    for (const auto &t : kRemovals6[m].triangles) {
      bool found = false;
      for (kint u : kShell6Configurations[m]) found = found || u == hexagon_triangle(t);
      if (!found) return false;
    }
  return true;
}
// Checked while compiling, so an edit to one table that leaves it at odds with the other stops the
// build.
static_assert(removals_match_hexagon());

// Each configuration's triangles as hexagon numbers, in the order taken.
struct Removal6Triangles {
  int t[14][4];
};
constexpr Removal6Triangles removal6_triangles() {
  Removal6Triangles out{};
  for (int m = 0; m < 14; ++m)
    for (int i = 0; i < 4; ++i) out.t[m][i] = hexagon_triangle(kRemovals6[m].triangles[i]);
  return out;
}
constexpr Removal6Triangles kRemoval6Triangles = removal6_triangles();

// Bit m (1..14) set when configuration m holds hexagon triangle t: a
// triangle that fails rules them all out at once.
struct Removal6Holders {
  // Indexed directly by the triangle numbers 1 to 20. Triangle (1, 2, 3) occurs in configurations
  // 1, 3, 7, 11 and 14, so its mask has those five bits set.
  unsigned mask[21];
};
constexpr Removal6Holders removal6_holders() {
  Removal6Holders out{};
  for (int m = 1; m <= 14; ++m)
    for (kint u : kShell6Configurations[m - 1]) out.mask[u] |= 1u << m;
  return out;
}
constexpr Removal6Holders kRemoval6Holders = removal6_holders();

}  // namespace

// Measures the element on the points in S5 and S3, with the edge ends in S1 and S2; the slots must
// have been filled first.
double tet_edge_ring_quality_1(const kint &k) {
  return ring_measure(tet_sd_record(k), S1, S2, S5, S3);
}

double tet_edge_ring_quality_2(const kint &k) {
  const KernelRecord &r = tet_sd_record(k);
  const double q1 = ring_measure(r, S1, S2, S3, S4), q2 = ring_measure(r, S1, S2, S4, S5);
  return q2 < q1 ? q2 : q1;
}

// Worst of four elements: the two of quality_2 plus those on SS3-SS4 and SS4-SS5.
double tet_edge_ring_quality_4(const kint &k) {
  const KernelRecord &r = tet_sd_record(k);
  double q = tet_edge_ring_quality_2(k);
  for (double x : {ring_measure(r, S1, S2, SS3, SS4), ring_measure(r, S1, S2, SS4, SS5)}) q = x < q ? x : q;
  return q;
}

// The unnamed last vertex is ignored; its coordinates come from slot S2.
double tet_face_pair_inverse_quality(const kint &k, const kint &a, const kint &b, const kint &c, const kint &d,
                                     const kint &) {
  return pair_score(k, a, b, c, d, nullptr);
}

double tet_face_pair_inverse_quality_cut(const kint &k, const kint &a, const kint &b, const kint &c,
                                         const kint &d, const kint &, const double &T) {
  return pair_score(k, a, b, c, d, &T);
}

void tet_eval_edge_removal_3(const kint &k, const double *COOR, const kint *RING, const kint &A, const kint &B,
                             const double &F, kint &FLAG) {
  FLAG = 0;
  const Shell s{k, tet_sd_record(k), COOR, RING, A, B};
  // A ring of three has a single triangulation, so one failed volume test settles it before any
  // quality is measured.
  if (!s.valid(s.R(1), s.R(2), s.R(3))) return;
  // Unlike the larger rings, this bar has no ABSOLU floor.
  const double theta = s.quality(3) / F;
  if (s.score(s.R(1), s.R(2), s.R(3), &theta) > theta) FLAG = 1;
}

void tet_eval_edge_removal_4(const kint &k, const kint *EENT, const kint *EHEAD, const kint &, const kint *,
                             const double *COOR, const kint *RING, const kint &A, const kint &B, const double &F,
                             kint &RESULT) {
  RESULT = 0;
  KernelRecord &r = tet_sd_record(k);
  const Shell s{k, r, COOR, RING, A, B};
  bool have_bar = false;
  double theta = 0, s1 = 0;
  // Diagonal (d1, d2), triangles (t[0..2]) then (t[3..5]).
  struct Diagonal {
    int d1, d2, t[6];
  };
  constexpr Diagonal kDiagonals[2] = {{1, 3, {1, 2, 3, 1, 3, 4}}, {2, 4, {1, 2, 4, 2, 3, 4}}};
  for (int c = 0; c < 2; ++c) {
    const Diagonal &g = kDiagonals[c];
    const int *t = g.t;
    // All four new volumes are tested before the first quality is computed.
    if (!s.valid(s.R(t[0]), s.R(t[1]), s.R(t[2])) || !s.valid(s.R(t[3]), s.R(t[4]), s.R(t[5]))) continue;
    if (!have_bar) theta = s.bar(s.quality(4), F), have_bar = true;
    const kint p = s.R(g.d1), q = s.R(g.d2);
    bool wanted = false;
    // The hash is asked only for vertices up to NP2S2 whose chain is not empty. Chains are headed
    // by the vertex sum: p = 3 and q = 5 look at EHEAD[7].
    if (p <= r.m_areski.NP2S2 && q <= r.m_areski.NP2S2 && EHEAD[p + q - 1] > 0) {
      r.m_areski.IEX1 = p, r.m_areski.IEX2 = q;
      wanted = tet_edge_hash_lookup(k, EENT, EHEAD) != 0;
    }
    const double bar = wanted ? s.wanted_bar(theta) : theta;
    const double first = s.score(s.R(t[0]), s.R(t[1]), s.R(t[2]), &bar);
    if (!(first > bar)) continue;
    const double second = s.score(s.R(t[3]), s.R(t[4]), s.R(t[5]), &bar);
    if (!(second > bar)) continue;
    const double score = second < first ? second : first;
    // A listed diagonal wins outright, even over a better score already found for the first one.
    if (wanted) {
      r.m_regene.POSSIB = 1;
      RESULT = c + 1;
      return;
    }
    // The second diagonal must score strictly higher, so a tie keeps the first.
    if (c == 0) {
      s1 = score, RESULT = 1;
    } else if (score > s1) {
      RESULT = 2;
    }
  }
}

void tet_eval_edge_removal_5(const kint &k, const kint *EENT, const kint *EHEAD, const kint &, const kint *,
                             const double *COOR, const kint *RING, const kint &A, const kint &B, const double &F,
                             kint &CONFIG, kint &FLAG) {
  CONFIG = 0;
  FLAG = 0;
  KernelRecord &r = tet_sd_record(k);
  const Shell s{k, r, COOR, RING, A, B};
  const double absolu = r.m_contr4.ABSOLU;
  // The shell's own quality, first needed once a fan's two ears scored.
  double theta = 0;
  bool have_theta = false;
  // Wraps positions beyond the ring: R(7) is the second ring point.
  auto R = [&s](int i) { return s.R((i - 1) % 5 + 1); };
  // Ear E_j = (R_j, R_j+1, R_j+2) lies in the fans j and j + 2.
  enum { Unknown, Failed, Scored };
  int ear_state[6] = {};
  double ear_score[6] = {};
  bool ruled_out[6] = {};
  double best = 0;
  int best_fan = 0;
  for (int f = 1; f <= 5; ++f) {
    if (ruled_out[f]) continue;
    // Left at the last fan tried when none passes, so FLAG must be read before CONFIG.
    CONFIG = f;
    // Fan f consists of the ears E_f and E_f+3 and an inner triangle between them. For f = 4 these
    // are the ears 4 and 2, the latter wrapped from 7.
    const int ears[2] = {f, (f + 2) % 5 + 1};
    bool ok = true;
    for (int e : ears) {
      if (ear_state[e] == Unknown) {
        ear_state[e] = Failed;
        if (s.valid(R(e), R(e + 1), R(e + 2))) {
          // Scored without a cut so that the value can serve both fans, whose bars may differ. No
          // bar here is below ABSOLU, so an ear that misses it can be discarded for good.
          ear_score[e] = s.score(R(e), R(e + 1), R(e + 2), nullptr);
          if (ear_score[e] > absolu) ear_state[e] = Scored;
        }
        // For ear 4 this excludes fans 4 and 1.
        if (ear_state[e] == Failed) ruled_out[e] = ruled_out[(e + 1) % 5 + 1] = true;
      }
      ok = ok && ear_state[e] == Scored;
    }
    if (!ok) continue;
    // The lookup takes its first edge from IEX1 and IEX2, so they are set just before it; the
    // fan's second diagonal is passed as arguments.
    r.m_areski.IEX1 = R(f), r.m_areski.IEX2 = R(f + 2);
    const bool wanted = tet_edge_hash_lookup_either(k, EENT, EHEAD, R(f), R(f + 3)) != 0;
    if (!have_theta) theta = s.bar(s.quality(5), F), have_theta = true;
    const double bar = wanted ? s.wanted_bar(theta) : theta;
    if (!(ear_score[ears[0]] > bar) || !(ear_score[ears[1]] > bar)) continue;
    // The inner triangle belongs to this fan alone, so its result is not stored.
    if (!s.valid(R(f), R(f + 2), R(f + 3))) continue;
    const double inner = s.score(R(f), R(f + 2), R(f + 3), &bar);
    if (!(inner > bar)) continue;
    double score = inner;
    for (int e : ears) score = ear_score[e] < score ? ear_score[e] : score;
    if (wanted) {
      r.m_regene.POSSIB = 1;
      FLAG = 1;
      return;
    }
    if (score > best) best = score, best_fan = f;
  }
  if (best_fan) FLAG = 1, CONFIG = best_fan;
}

void tet_eval_edge_removal_6(const kint &k, const kint *EENT, const kint *EHEAD, const kint &, const kint *,
                             const double *COOR, const kint *RING, const kint &A, const kint &B, const double &F,
                             kint &CONFIG, kint &FLAG) {
  CONFIG = 0;
  FLAG = 0;
  KernelRecord &r = tet_sd_record(k);
  const Shell s{k, r, COOR, RING, A, B};
  // The shell's own quality is first needed by the first score: rings whose
  // triangles all fail the volume test never measure it.
  double theta = 0;
  bool have_theta = false;
  // Must not be called before a volume test has passed if the shell's measurement is to be saved;
  // after the first call theta is fixed.
  auto bar_of = [&](bool wanted) {
    if (!have_theta) theta = s.bar(s.quality(6), F), have_theta = true;
    return wanted ? s.wanted_bar(theta) : theta;
  };
  enum { Unknown, Failed, Scored };
  int state[21] = {};
  double scores[21] = {};
  unsigned ruled_out = 0;
  double best = 0;
  int best_config = 0;
  for (int m = 1; m <= 14; ++m) {
    // Tests bit m; the shift binds tighter than the &.
    if (ruled_out >> m & 1) continue;
    CONFIG = m;
    const Removal6 &c = kRemovals6[m - 1];
    bool wanted = false, looked_up = false;
    double score = 0;
    int taken = 0;
    for (const int t : kRemoval6Triangles.t[m - 1]) {
      // The fans look their diagonals up after their first triangle.
      if (!looked_up && (m > 4 || taken == 1)) {
        // Configurations 1 to 4 come here only after their first triangle has passed, so that
        // triangle meets the ordinary bar; the others look up first and use the resulting bar
        // throughout.
        r.m_areski.IEX1 = s.R(c.diagonals[0][0]), r.m_areski.IEX2 = s.R(c.diagonals[0][1]);
        wanted = tet_edge_hash_lookup_any3(k, EENT, EHEAD, s.R(c.diagonals[1][0]), s.R(c.diagonals[1][1]),
                                           s.R(c.diagonals[2][0]), s.R(c.diagonals[2][1])) != 0;
        looked_up = true;
      }
      const kint *v = kShell6Triangles[t - 1];
      if (state[t] == Unknown) {
        // Failed until proven otherwise. The verdict is that of the bar in force when the triangle
        // is first scored, and it holds for the rest of the ring.
        state[t] = Failed;
        const kint x = s.R(v[0]), y = s.R(v[1]), z = s.R(v[2]);
        if (s.valid(x, y, z)) {
          const double bar = bar_of(wanted);
          scores[t] = s.score(x, y, z, &bar);
          if (scores[t] > bar) state[t] = Scored;
        }
        if (state[t] == Failed) {
          ruled_out |= kRemoval6Holders.mask[t];
          break;
        }
      }
      // Scored: the shell's quality is known.
      if (state[t] != Scored || !(scores[t] > bar_of(wanted))) break;
      score = taken == 0 || scores[t] < score ? scores[t] : score;
      ++taken;
    }
    // The triangle loop stops at the first miss, so fewer than four taken means a rejected
    // configuration.
    if (taken < 4) continue;
    if (wanted) {
      r.m_regene.POSSIB = 1;
      FLAG = 1;
      return;
    }
    if (score > best) best = score, best_config = m;
  }
  // As with the ring of five, CONFIG keeps the last configuration tried when FLAG stays 0.
  if (best_config) FLAG = 1, CONFIG = best_config;
}

namespace {

// A triangulation of the ring: its diagonals and triangles (ring positions).
struct FaceConfig {
  int ndiag;
  int diag[3][2];
  int ntri;
  int tri[4][3];
};

// Common evaluator for rings of 4, 5 and 6 where the new diagonals are also tested against FACE. n
// must be the ring size the configuration table was written for, and CONFIG is the table's row
// number counted from 1.
void face_swap(const kint &k, const kint *EENT, const kint *EHEAD, const double *COOR, const kint *RING, int n,
               kint A, kint B, const kint *FACE, double F, const FaceConfig *configs, int count, kint &CONFIG,
               kint &FLAG) {
  CONFIG = 0;
  FLAG = 0;
  KernelRecord &r = tet_sd_record(k);
  const Shell s{k, r, COOR, RING, A, B};
  // No floor is applied here; ABSOLU is checked on the finished configuration instead.
  const double t0 = s.quality(n) / F, absolu = r.m_contr4.ABSOLU;
  // Pair qualities by triangle (positions from 1), scored at most once; a
  // triangle failing where first scored excludes the later configurations.
  enum : signed char { Unknown, Failed, Scored };
  // The key is the triple as listed, so rotations have separate entries: (4, 1, 2) of hexagon
  // configuration 4 and (1, 2, 4) of configuration 9 are the same triangle but are scored
  // separately.
  signed char state[7][7][7] = {};
  double score[7][7][7] = {};
  auto required = [&](kint u, kint v) {
    if (u > r.m_areski.NP2S2 || v > r.m_areski.NP2S2) return false;
    r.m_areski.IEX1 = u, r.m_areski.IEX2 = v;
    return tet_edge_hash_lookup(k, EENT, EHEAD) != 0;
  };
  double best = 0;
  for (int m = 1; m <= count; ++m) {
    const FaceConfig &c = configs[m - 1];
    bool pierces = false, wanted = false;
    for (int d = 0; d < c.ndiag && !pierces; ++d) {
      // A result of 'F' for one diagonal drops the configuration before any lookup or scoring.
      char through = 'V';
      tet_segment_face_test(k, COOR, nullptr, FACE, s.R(c.diag[d][0]), s.R(c.diag[d][1]), through);
      pierces = through == 'F';
    }
    if (pierces) continue;
    for (int d = 0; d < c.ndiag && !wanted; ++d) wanted = required(s.R(c.diag[d][0]), s.R(c.diag[d][1]));
    const double t = wanted ? t0 / r.m_contr4.FLOUE : t0;
    double worst = 0;
    bool ok = true;
    for (int i = 0; i < c.ntri && ok; ++i) {
      int p[3] = {c.tri[i][0], c.tri[i][1], c.tri[i][2]};
      signed char &st = state[p[0]][p[1]][p[2]];
      double &q = score[p[0]][p[1]][p[2]];
      if (st == Unknown) {
        st = Failed;
        const kint x = s.R(p[0]), y = s.R(p[1]), z = s.R(p[2]);
        if (s.valid(x, y, z)) {
          q = s.score(x, y, z, &t);
          if (q > t) st = Scored;
        }
      }
      // The stored score is compared again because t may be stricter than the bar it was scored
      // with.
      ok = st == Scored && q > t;
      if (ok) worst = i == 0 || q < worst ? q : worst;
    }
    if (!ok) continue;
    // A listed diagonal ends the search only above ABSOLU; otherwise the configuration competes
    // with the rest on its score.
    if (wanted && worst > absolu) {
      CONFIG = m;
      FLAG = 1;
      if (n >= 5) r.m_regene.POSSIB = 1;
      return;
    }
    if (worst > best) best = worst, CONFIG = m;
  }
  // The winner can still fall short of ABSOLU, and then CONFIG is cleared, so here it is nonzero
  // only together with FLAG.
  FLAG = best > absolu ? 1 : 0;
  if (!FLAG) CONFIG = 0;
}

constexpr FaceConfig kFace4[2] = {{1, {{1, 3}}, 2, {{1, 2, 3}, {1, 3, 4}}},
                                  {1, {{2, 4}}, 2, {{1, 2, 4}, {2, 3, 4}}}};

// fan5(4) has the diagonals 4-1 and 4-2 and the triangles (4, 5, 1), (4, 1, 2) and (4, 2, 3).
constexpr FaceConfig fan5(int f) {
  auto at = [](int i) { return (i - 1) % 5 + 1; };
  return {2, {{f, at(f + 2)}, {f, at(f + 3)}}, 3, {{f, at(f + 1), at(f + 2)}, {f, at(f + 2), at(f + 3)},
                                                    {f, at(f + 3), at(f + 4)}}};
}
constexpr FaceConfig kFace5[5] = {fan5(1), fan5(2), fan5(3), fan5(4), fan5(5)};

// Keeps the row order and triangle order, so CONFIG means the same triangulation here as in
// tet_eval_edge_removal_6.
constexpr FaceConfig config6(const Removal6 &c) {
  FaceConfig f{3, {}, 4, {}};
  for (int i = 0; i < 3; ++i) f.diag[i][0] = c.diagonals[i][0], f.diag[i][1] = c.diagonals[i][1];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) f.tri[i][j] = c.triangles[i][j];
  return f;
}
constexpr FaceConfig kFace6[14] = {config6(kRemovals6[0]),  config6(kRemovals6[1]),  config6(kRemovals6[2]),
                                   config6(kRemovals6[3]),  config6(kRemovals6[4]),  config6(kRemovals6[5]),
                                   config6(kRemovals6[6]),  config6(kRemovals6[7]),  config6(kRemovals6[8]),
                                   config6(kRemovals6[9]),  config6(kRemovals6[10]), config6(kRemovals6[11]),
                                   config6(kRemovals6[12]), config6(kRemovals6[13])};

}  // namespace

// The count handed on must equal the table's length: 2 diagonals here, 5 fans and 14 hexagon
// triangulations below.
void tet_eval_face_swap_4_4(const kint &k, const kint *EENT, const kint *EHEAD, const double *COOR,
                            const kint *RING, const kint &A, const kint &B, const kint *FACE, const double &F,
                            kint &CONFIG, kint &FLAG) {
  face_swap(k, EENT, EHEAD, COOR, RING, 4, A, B, FACE, F, kFace4, 2, CONFIG, FLAG);
}

void tet_eval_face_swap_5_6(const kint &k, const kint *EENT, const kint *EHEAD, const double *COOR,
                            const kint *RING, const kint &A, const kint &B, const kint *FACE, const double &F,
                            kint &CONFIG, kint &FLAG) {
  face_swap(k, EENT, EHEAD, COOR, RING, 5, A, B, FACE, F, kFace5, 5, CONFIG, FLAG);
}

void tet_eval_face_swap_6_8(const kint &k, const kint *EENT, const kint *EHEAD, const double *COOR,
                            const kint *RING, const kint &A, const kint &B, const kint *FACE, const double &F,
                            kint &CONFIG, kint &FLAG) {
  face_swap(k, EENT, EHEAD, COOR, RING, 6, A, B, FACE, F, kFace6, 14, CONFIG, FLAG);
}

}  // namespace qv::tetra
