/*
 * Decides whether the shell of an edge AB with uneven volumes should be re-triangulated and which
 * triangulation of its ring to take, answering in FLAG without changing the mesh. Shells of four
 * and five are measured from coordinates: uneven gives the worst current quality, and Candidate
 * tests the new elements against a threshold derived from it. Shells of six use the vectors,
 * volumes and REJETT flags kept in the kernel record, so both screening routines must have run
 * first. A separate test compares the two apexes over a triangle.
 */
#include "tetra/kernel/operators/tet_shell_rebalance.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

using geom::vertex;

// Trigger for rings of four and five: volumes of 2 and 1 count as uneven, 1.5 and 1 do not.
constexpr double kSpread = 1.75;
constexpr double kBalance = 1024;
constexpr double kApexBalance = 512;

// An element's orientation value and inverse edge measure D / S^(3/2).
struct Element {
  double volume, quality;
};
// The measure does not depend on size: doubling every edge multiplies both D and S^(3/2) by 8. Its
// sign is that of the orientation value, so the vertex order passed in matters.
Element element(const double *coor, kint a, kint b, kint c, kint d) {
  const double *p = vertex(coor, a), *q = vertex(coor, b), *r = vertex(coor, c), *s = vertex(coor, d);
  const double v = geom::orient_points(p, q, r, s);
  const double sum = qv::dist2_3(p, q) + qv::dist2_3(p, r) + qv::dist2_3(p, s) + qv::dist2_3(q, r) + qv::dist2_3(q, s) + qv::dist2_3(r, s);
  return {v, v / (sum * std::sqrt(sum))};
}

// The ring's current elements (A, B, Ci, Ci+1): false when their volumes are
// within the spread trigger; q their smallest quality.
bool uneven(const double *coor, const kint *ring, int n, kint a, kint b, double &q) {
  double vmin = 0, vmax = 0;
  for (int i = 0; i < n; ++i) {
    const Element e = element(coor, a, b, ring[i], ring[(i + 1) % n]);
    if (i == 0 || e.volume < vmin) vmin = e.volume;
    if (i == 0 || e.volume > vmax) vmax = e.volume;
    if (i == 0 || e.quality < q) q = e.quality;
  }
  // A negative smallest volume always counts as uneven, since vmax >= vmin > 1.75 vmin. q is set
  // whichever way this goes.
  return vmax > kSpread * vmin;
}

// Running test of a candidate's new elements against thr.
struct Candidate {
  // The extremes have no meaning until count is above 0; the first element added replaces the
  // zeros.
  double thr, qmin = 0, vmin = 0, vmax = 0;
  int count = 0;
  // With test false, e counts whatever its quality (already tested).
  bool add(const Element &e, bool test = true) {
    // Written as a negation so that a NaN quality is refused, as is one equal to thr.
    if (test && !(e.quality > thr)) return false;
    qmin = count == 0 || e.quality < qmin ? e.quality : qmin;
    vmin = count == 0 || e.volume < vmin ? e.volume : vmin;
    vmax = count == 0 || e.volume > vmax ? e.volume : vmax;
    ++count;
    return true;
  }
  bool balanced() const { return vmax <= kBalance * vmin; }
};

}  // namespace

void tet_shell4_rebalance(const kint &k, const double *COOR, const kint *RING, const kint &A, const kint &B,
                          kint &FLAG) {
  FLAG = 0;
  double q = 0;
  if (!uneven(COOR, RING, 4, A, B, q)) return;
  double thr = q / tet_sd_record(k).m_compte.FACTOR;
  const kint c1 = RING[0], c2 = RING[1], c3 = RING[2], c4 = RING[3];
  // Each row joins two ring triangles to A and to B: (c1, c2, c3) and (c1, c3, c4) in the first,
  // (c1, c2, c4) and (c2, c3, c4) in the second.
  const kint candidates[2][4][4] = {
      {{c1, c3, c2, A}, {c1, c2, c3, B}, {A, c1, c3, c4}, {c1, c3, c4, B}},
      {{c1, c4, c2, A}, {A, c2, c3, c4}, {c1, c2, c4, B}, {c2, c3, c4, B}},
  };
  for (int c = 0; c < 2; ++c) {
    Candidate t{thr};
    bool pass = true;
    for (const auto &e : candidates[c])
      if (!(pass = t.add(element(COOR, e[0], e[1], e[2], e[3])))) break;
    // An accepted first candidate raises the bar for the second: if its worst quality is 0.05,
    // FLAG becomes 2 only when all four of the other elements exceed 0.05. An unbalanced one
    // leaves thr alone.
    if (pass && t.balanced()) FLAG = c + 1, thr = t.qmin;
  }
}

void tet_shell5_rebalance(const kint &k, const double *COOR, const kint *RING, const kint &A, const kint &B,
                          kint &FLAG) {
  FLAG = 0;
  const KernelRecord &r = tet_sd_record(k);
  double q = 0;
  if (!uneven(COOR, RING, 5, A, B, q)) return;
  // A shell whose worst element is already above REFUS is left as it is.
  if (q > r.m_compte.REFUS) return;
  double thr = q / r.m_compte.FACTOR;
  const double eps = r.m_volbd.EPSVOL;
  // Ring positions count from 1 and wrap around: C(6) is C1 and C(8) is C3.
  auto C = [RING](int i) { return RING[(i - 1) % 5]; };
  // The new elements over the ring triangle (x, y, z): A side, B side.
  auto over = [&](kint x, kint y, kint z, Element *e) {
    e[0] = element(COOR, x, z, y, A);
    e[1] = element(COOR, B, x, z, y);
    return !(eps > e[0].volume) && !(eps > e[1].volume);
  };
  // Ears E_j = (Cj, Cj+1, Cj+2), in fans j and j + 2: validity and, once
  // tested against thr, their two qualities.
  enum { Unknown, Invalid, Valid, Failed, Passed };
  int ear[6] = {};
  Element ear_elements[6][2];
  bool out[6] = {};
  for (int f = 1; f <= 5; ++f) {
    if (out[f]) continue;
    // For f = 1 the ears are 1 and 4, that is (C1, C2, C3) and (C4, C5, C1), with (C1, C3, C4)
    // between them.
    const int ears[2] = {f, (f + 2) % 5 + 1};  // first and last triangle
    bool valid = true;
    for (int e : ears) {
      if (ear[e] == Unknown) ear[e] = over(C(e), C(e + 1), C(e + 2), ear_elements[e]) ? Valid : Invalid;
      // An invalid ear rules out both fans that use it: E4 strikes fans 4 and 1. The loop goes on
      // to the other ear, which may strike a further fan.
      if (ear[e] == Invalid) out[e] = out[(e + 1) % 5 + 1] = true, valid = false;
    }
    Element middle[2];
    if (!valid || !over(C(f), C(f + 2), C(f + 3), middle)) continue;
    Candidate t{thr};
    auto take_ear = [&](int e) {
      // An ear that passed in an earlier fan is not tested again, but its elements still enter
      // this fan's extremes.
      if (ear[e] == Passed) return t.add(ear_elements[e][0], false) && t.add(ear_elements[e][1], false);
      if (t.add(ear_elements[e][0]) && t.add(ear_elements[e][1])) {
        ear[e] = Passed;
        return true;
      }
      ear[e] = Failed;
      out[e] = out[(e + 1) % 5 + 1] = true;
      return false;
    };
    const bool pass = take_ear(ears[0]) && t.add(middle[0]) && t.add(middle[1]) && take_ear(ears[1]);
    if (!pass) continue;
    // The elements whose volumes must be balanced, by fan.
    Candidate balance{0};
    if (f <= 2) {
      balance = t;
    } else {
      balance.add(middle[0], false), balance.add(middle[1], false);
      if (f == 3) balance.add(ear_elements[ears[0]][0], false), balance.add(ear_elements[ears[0]][1], false);
    }
    if (f >= 2 && f <= 4) thr = t.qmin;
    if (balance.balanced()) {
      FLAG = f;
      if (f == 1) thr = t.qmin;
    }
  }
}

void tet_shell6_rebalance_pick(const kint &k, const double &Q, kint &FLAG) {
  KernelRecord &r = tet_sd_record(k);
  auto &rejett = r.m_est68r.REJETT;
  // FLAG is read as the bound here and then becomes the result, so its incoming value must be
  // saved before it is cleared.
  const kint last = std::min<kint>(FLAG + 1, 14);
  FLAG = 0;
  bool any = false;
  for (int m = 1; m <= 14; ++m) any = any || rejett(m) != 1;
  if (!any) return;

  // Coordinates are relative to A, which is therefore the origin, with B at b.
  const double b[3] = {r.m_est68l.BX, r.m_est68l.BY, r.m_est68l.BZ};
  const double origin[3] = {0, 0, 0};
  auto ring = [&r](kint i, double *p) {
    p[0] = r.m_est681.DCOOR1(i), p[1] = r.m_est682.DCOOR2(i), p[2] = r.m_est683.DCOOR3(i);
  };
  auto sum = [](const double *a, const double *p, const double *q, const double *s) {
    return qv::dist2_3(a, p) + qv::dist2_3(a, q) + qv::dist2_3(a, s) + qv::dist2_3(p, q) + qv::dist2_3(p, s) + qv::dist2_3(q, s);
  };
  double thr = Q / r.m_compte.FACTOR;
  // Indexed by triangle number 1..20. Triangles recur, number 1 in configurations 1, 5, 7, 9 and
  // 12, so each is measured at most once.
  bool computed[21] = {};
  double quality[21] = {};
  int best = 0;
  for (int m = 1; m <= last; ++m) {
    if (rejett(m) == 1) continue;
    const auto &triangles = kShell6Configurations[m - 1];
    double mu = 0;
    bool complete = true;
    for (int i = 0; i < 4; ++i) {
      const kint t = triangles[i];
      if (!computed[t]) {
        double p[3], q[3], s[3];
        ring(kShell6Triangles[t - 1][0], p), ring(kShell6Triangles[t - 1][1], q), ring(kShell6Triangles[t - 1][2], s);
        const double sa = sum(origin, p, q, s), sb = sum(b, p, q, s);
        const double qa = r.m_est68v.WOL1(t) / (sa * std::sqrt(sa)), qb = r.m_est68v.WOL2(t) / (sb * std::sqrt(sb));
        computed[t] = true;
        if (qa > thr && qb > thr) {
          // A triangle stands for two new elements, one with A and one with B, and keeps the worse
          // quality of the pair.
          quality[t] = qa < qb ? qa : qb;
        } else {
          quality[t] = -1;
          // Later configurations with this triangle cannot succeed either: if triangle 8 fails in
          // configuration 2, configuration 12 is struck. The loop runs to 14, beyond last, so
          // REJETT is extended there too.
          for (int later = m + 1; later <= 14; ++later)
            for (kint u : kShell6Configurations[later - 1])
              if (u == t) rejett(later) = 1;
          complete = false;
          break;
        }
      }
      mu = i == 0 || quality[t] < mu ? quality[t] : mu;
    }
    // Qualities kept from before thr rose must not let a worse
    // configuration replace the best.
    if (complete && mu > 0 && (best == 0 || mu > thr)) best = m, thr = mu;
  }
  if (best == 0) return;
  // Balance is checked for the winner alone, over its eight volumes; if it fails, FLAG stays 0 and
  // no other configuration is tried.
  double vmin = 0, vmax = 0;
  int i = 0;
  for (kint t : kShell6Configurations[best - 1])
    for (double v : {r.m_est68v.WOL1(t), r.m_est68v.WOL2(t)}) {
      vmin = i == 0 || v < vmin ? v : vmin;
      vmax = i++ == 0 || v > vmax ? v : vmax;
    }
  if (!(vmax > kBalance * vmin)) FLAG = best;
}

void tet_apexes_balanced(const kint &k, const double *COOR, const kint &R, const kint &S, const kint &T,
                         const kint &D, const kint &E, kint &FLAG) {
  FLAG = 0;
  const double *r = vertex(COOR, R), *s = vertex(COOR, S), *t = vertex(COOR, T), *d = vertex(COOR, D),
               *e = vertex(COOR, E);
  const double u[3] = {s[0] - r[0], s[1] - r[1], s[2] - r[2]}, w[3] = {t[0] - r[0], t[1] - r[1], t[2] - r[2]};
  const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  // Both values are positive when D is behind the triangle and E in front, along the normal n.
  // With R = (0, 0, 0), S = (1, 0, 0), T = (0, 1, 0), D = (0, 0, -1) and E = (0, 0, 2), v1 = 1 and
  // v2 = 2; exchanging D and E makes both negative.
  const double v1 = (r[0] - d[0]) * n[0] + (r[1] - d[1]) * n[1] + (r[2] - d[2]) * n[2];
  const double v2 = (e[0] - r[0]) * n[0] + (e[1] - r[1]) * n[1] + (e[2] - r[2]) * n[2];
  const double eps = tet_sd_record(k).m_volbd.EPSVOL;
  if (!(v1 > eps) || !(v2 > eps)) return;
  const double lo = v1 < v2 ? v1 : v2, hi = v1 < v2 ? v2 : v1;
  if (hi <= kApexBalance * lo) FLAG = 1;
}

}  // namespace qv::tetra
