/*
 * Changes the shell of an edge AB by 2-3 flips so that a missing edge PQ may appear. shell_flips
 * does one round: it derives a cone bound at A and at B from P and Q, walks the normalised shell,
 * and lets try_flip test and carry out flips beside ring vertices that lie beyond a bound. repeat
 * runs such rounds, finding AB again and rebuilding L each time. The Judge passed down picks the
 * swap test, and the public functions only fix that choice. Failures reach the caller through
 * LERROR and LPLMEM in the kernel record.
 */
#include "tetra/kernel/recovery/tet_shell_face_flips.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/recovery/tet_recovery_flips.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/mesh/tet_walks.h"

namespace qv::tetra {
namespace {

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }
const double *point(const double *COOR, kint v) { return COOR + 3 * (v - 1); }

// The cosine of the angle between X - O and the unit vector U, 0 for X at O.
double cosine(const double *COOR, kint x, kint o, const double *u, double sense) {
  const double *px = point(COOR, x), *po = point(COOR, o);
  const double d[3] = {px[0] - po[0], px[1] - po[1], px[2] - po[2]};
  const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return l > 0 ? sense * (d[0] * u[0] + d[1] * u[1] + d[2] * u[2]) / l : 0;
}

// The cone bound at one end: the larger cosine when one is positive, else
// the smaller magnitude.
double cone(double c1, double c2) { return c1 > 0 || c2 > 0 ? std::max(c1, c2) : std::min(std::fabs(c1), std::fabs(c2)); }

// Quality hands the factor to its swap test, Metric hands over P and Q instead; under Metric the
// factor is passed as 0 and not read.
enum class Judge { Quality, Metric };

// The 2-3 flip of X with its neighbour Y, tested from X's apex across the
// shared face: 1 flipped, 0 refused or not neighbours, -1 out of room.
int try_flip(Judge judge, const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR,
             kint *VELEM, kint x, kint y, kint P, kint Q, double factor) {
  if (x <= 0 || y <= 0 || row_of(ELEM, x)[0] <= 0 || row_of(ELEM, y)[0] <= 0) return 0;
  int jx = 0, jy = 0;
  while (jx < 4 && row_of(NEIG, x)[jx] != y) ++jx;
  while (jy < 4 && row_of(NEIG, y)[jy] != x) ++jy;
  if (jx == 4 || jy == 4) return 0;
  KernelRecord &r = tet_sd_record(k);
  const kint *rx = row_of(ELEM, x);
  kint face[3];
  flip::face_opposite(rx, jx, face);
  // The swap tests get the two apexes but no face as arguments; the shared face goes into the
  // record before they run.
  r.m_farski.IF1 = face[0], r.m_farski.IF2 = face[1], r.m_farski.IF3 = face[2];
  const kint q = std::llabs(rx[jx]), apex = std::llabs(row_of(ELEM, y)[jy]);
  kint ok = 0;
  if (judge == Judge::Quality)
    tet_face_swap_quality_test(k, COOR, q, apex, factor, ok);
  else
    tet_face_swap_metric_test(k, COOR, q, apex, P, Q, ok);
  if (!ok) return 0;
  // Checked only after the test has accepted, so LPLMEM means that a wanted flip had no room. With
  // NEMAX 1000 a flip still goes ahead at NE 990 and is refused at 991.
  if (NE > NEMAX - 10) {
    r.m_utvor1.CODERR = 3108;
    r.m_utvor4.LPLMEM = true;
    return -1;
  }
  const kint pair[2] = {x, y};
  mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
  return 1;
}

void shell_flips(Judge judge, const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR,
                 kint *VELEM, kint *L, const kint &CAPACITY, kint A, kint B, kint P, kint Q, kint &n, double factor,
                 kint &FLIPS) {
  KernelRecord &r = tet_sd_record(k);
  r.m_no2facemo.NAME.assign(judge == Judge::Quality ? "CORCOQ" : "CARCOQ");
  FLIPS = 0;
  const double *pa = point(COOR, A), *pb = point(COOR, B);
  double u[3] = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
  const double l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  if (!(l > 0)) return;
  for (double &x : u) x /= l;
  // Take A = (0,0,1), B = (0,0,0) and P, Q at distance 1 from the axis at height 0.5: both cosines
  // at A are -0.45, so the bound is 0.45. A ring vertex at (0,1,2) has cosine 0.71 and counts as
  // beyond A; one at (0,1,1.2) has 0.20 and does not.
  const double ta = cone(cosine(COOR, P, A, u, 1), cosine(COOR, Q, A, u, 1));
  const double tb = cone(cosine(COOR, P, B, u, -1), cosine(COOR, Q, B, u, -1));
  jordon(k, ELEM, NEIG, nullptr, L, CAPACITY, n, A, B);
  if (r.m_utvor4.LERROR || n == 0) return;
  for (kint i = 1; i <= n; ++i) {
    const kint e = L[i - 1], next = L[i % n];
    const kint ring = row_of(ELEM, e)[3];
    if (ring == P || ring == Q) continue;
    const bool beyond_a = cosine(COOR, ring, A, u, 1) > ta;
    const bool beyond_b = cosine(COOR, ring, B, u, -1) > tb;
    const kint e2 = row_of(NEIG, e)[1], x2 = row_of(NEIG, next)[1], x3 = row_of(NEIG, next)[2];
    // Each try reads the tables as the previous tries left them.
    struct Try {
      bool side;
      kint x, y, score;
    } const tries[4] = {{beyond_a, e, e2, 1}, {beyond_b, e2, e, 10}, {beyond_a, x2, next, 100},
                        {beyond_b, x3, next, 1000}};
    // Scores are powers of ten, so FLIPS tells which tries passed: 101 means the first and the
    // third.
    for (const Try &t : tries) {
      if (!t.side || t.x <= 0 || t.y <= 0) continue;
      const int done = try_flip(judge, k, ELEM, NEIG, NEMAX, NE, COOR, VELEM, t.x, t.y, P, Q, factor);
      if (done < 0) return;
      if (done) FLIPS += t.score;
    }
    // L and the slots read from it describe the shell before the flip, so the walk stops at the
    // first element that gave one.
    if (FLIPS != 0) return;
  }
}

void repeat(Judge judge, const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint *AB, const kint *PQ,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, double factor, kint *VELEM,
            kstatus &STATUS, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  if (judge == Judge::Quality) r.m_no2facemo.NAME.assign("COCVOI");
  // STABLE turns into AVANCE at the first round that flips; a later round without flips leaves
  // AVANCE standing.
  STATUS.assign(kStable);
  const kint a = AB[0], b = AB[1], p = PQ[0], q = PQ[1];
  constexpr kint kBall = 512;
  kint ball[kBall];
  while (true) {
    bool holds_q = false;
    for (kint i = 0; i < n && !holds_q; ++i) {
      const kint *row = row_of(ELEM, L[i]);
      for (int j = 0; j < 4; ++j) holds_q = holds_q || std::llabs(row[j]) == q;
    }
    kint flips = 0;
    // When no shell element holds q, p and q change places in the call. The cone bounds are the
    // same either way, but the metric test receives them in that order.
    shell_flips(judge, k, ELEM, NEIG, NEMAX, NE, COOR, VELEM, L, CAPACITY, a, b, holds_q ? p : q, holds_q ? q : p,
                n, factor, flips);
    if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM || flips == 0) return;
    STATUS.assign(kAvance);
    kint visited = 0, holder = 0;
    tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, ball, visited, kBall, VELEM[a - 1], holder, MARK, STAMP);
    // No element holding AB was found, so there is no shell to go on with. This returns AVANCE
    // without looking for PQ, so AVANCE alone does not prove PQ missing.
    if (holder <= 0) return;
    const kint seg[2] = {p, q};
    kint start = VELEM[p - 1], found = 0;
    tet_find_edge_element(k, seg, ELEM, NE, NEIG, start, found, MARK, STAMP);
    if (found) {
      STATUS.assign(kExiste);
      return;
    }
    // The list is walked afresh from the element that holds AB; an open shell or one over CAPACITY
    // gives n = 0 and ends the rounds with AVANCE.
    tet_edge_shell_checked(k, holder, a, b, ELEM, NEIG, n, CAPACITY, L);
    if (n == 0) return;
  }
}

}  // namespace

void corcoq(const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
            const kint *, const kint *, kint *L, const kint &CAPACITY, const kint &A, const kint &B, const kint &P,
            const kint &Q, kint &n, const double &FACTOR, kint &FLIPS) {
  shell_flips(Judge::Quality, k, ELEM, NEIG, NEMAX, NE, COOR, VELEM, L, CAPACITY, A, B, P, Q, n, FACTOR, FLIPS);
}

void carcoq(const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
            const kint *, const kint *, kint *L, const kint &CAPACITY, const kint &A, const kint &B, const kint &P,
            const kint &Q, kint &n, kint &FLIPS) {
  shell_flips(Judge::Metric, k, ELEM, NEIG, NEMAX, NE, COOR, VELEM, L, CAPACITY, A, B, P, Q, n, 0, FLIPS);
}

void cocvoi(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint *AB, const kint *PQ, kint *ELEM,
            kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, const double &FACTOR, const kint *,
            const kint *, kint *VELEM, kstatus &STATUS, kint *MARK, kint &STAMP) {
  repeat(Judge::Quality, k, n, L, CAPACITY, AB, PQ, ELEM, NEIG, NEMAX, NE, COOR, FACTOR, VELEM, STATUS, MARK, STAMP);
}

void tet_force_edge_through_shell_metric(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint *AB,
                                         const kint *PQ, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                                         const double *COOR, const kint *, const kint *, kint *VELEM,
                                         kstatus &STATUS, kint *MARK, kint &STAMP) {
  repeat(Judge::Metric, k, n, L, CAPACITY, AB, PQ, ELEM, NEIG, NEMAX, NE, COOR, 0, VELEM, STATUS, MARK, STAMP);
}

}  // namespace qv::tetra
