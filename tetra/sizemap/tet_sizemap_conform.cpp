/*
 * Brings the inner edges of a tetrahedral mesh towards length 1 in the size map by cutting long
 * ones and collapsing short ones. The driver walks the elements, measures the six edges of those
 * that fail a quick test and lets at most one operation succeed per element. A split works on the
 * edge's normalised shell. A collapse goes through Collapse, which tries the move on the
 * coordinates, checks the ring and only then rewrites elements and neighbours. TDEP, one live
 * element per vertex, starts the ball searches, so splits and collapses both update it. LERROR
 * after a collapse ends the driver.
 */
#include "tetra/sizemap/tet_sizemap_conform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

namespace {

constexpr kint kMargin = 10;     // free vertex and element slots kept
// A shell that reaches this count is refused, because a full buffer cannot be told from one cut
// short. Shells of up to 511 elements pass.
constexpr kint kMaxRing = 512;   // largest shell or ball handled

kint *row(kint *a, kint e) { return a + 4 * (e - 1); }
const double *at(const double *coor, kint v) { return coor + 3 * (v - 1); }

double distance(const double *coor, kint a, kint b) { return qv::dist3(at(coor, a), at(coor, b)); }

// Size-map length of (a, b), the test relative to a's size.
double map_length(const double *coor, const double *h, const double *lnh, kint a, kint b) {
  const double l = distance(coor, a, b), ha = h[a - 1], hb = h[b - 1];
  // With the size linear along the edge, the length is the integral of 1/h. For l = 1, ha = 1 and
  // hb = 2 this gives ln 2 = 0.693. When the sizes differ by one percent of ha or less, the
  // quotient nears 0/0, so the mean size is used instead.
  if (std::fabs(hb - ha) / ha > 0.01) return l * (lnh[b - 1] - lnh[a - 1]) / (hb - ha);
  return 2 * l / (ha + hb);
}

// Edges are chained under the key a + b, each entry holding its lower end and a link. The edges
// (3, 7) and (4, 6) share key 10 and are told apart by 3 and 4. The bound on the higher end comes
// first, so the key never leaves the range of boundary vertices.
bool boundary_edge(const KernelRecord &r, const kint *tcar, const kint *tca2, kint a, kint b) {
  const kint lo = std::min(a, b), hi = std::max(a, b);
  if (hi > r.m_areski.NP2S2) return false;
  for (kint j = tca2[a + b - 1]; j != 0; j = tcar[2 * j - 1])
    if (tcar[2 * j - 2] == lo) return true;
  return false;
}

// The raw measure S^1.5 / 6V, negative when 6V <= EPSVOL.
double raw_measure(const kint &k, const kint *r, const double *coor) {
  // The first vertex of an element may carry a minus sign as a mark, so its absolute value is
  // taken before any geometry.
  const kint v[4] = {std::llabs(r[0]), r[1], r[2], r[3]};
  return tet_element_edge_quality_eps(k, v, coor);
}
double six_volume(const kint &k, const kint *r, const double *coor) {
  return tet_orient4_sorted(k, coor, std::llabs(r[0]), r[1], r[2], r[3]);
}

// The position found also indexes NEIG: the neighbour at position i lies across the face opposite
// vertex i. The result is -1 when the vertex is absent.
int slot(const kint *r, kint v) {
  for (int i = 0; i < 4; ++i)
    if (std::llabs(r[i]) == v) return i;
  return -1;
}
bool holds(const kint *r, kint v) { return slot(r, v) >= 0; }

// One call of a collapse: its ball buffer and the ring of the edge.
struct Collapse {
  const kint &k;
  KernelRecord &r;
  kint *ELEM, *NEIG;
  const kint nt;
  const kint a, b, f;
  double *COOR, *SIZES, *TCEN;
  kint *TDEP;
  const kint u;
  kint *marks;  // the ball searches' region of TTRA, from 0
  kint &stamp;
  const char *name;
  bool report_lines;
  std::array<kint, kMaxRing> ball{}, ring{};
  kint nball = 0, ball_of = 0, nring = 0;

  // The ball is reused when V is the vertex last gathered. That holds only while the mesh is
  // unchanged, which is why an object serves a single call and a failed midpoint move clears
  // ball_of.
  bool gather_ball(kint v) {
    if (ball_of == v && nball > 0) return true;
    ball_of = v;
    nball = 0;
    const kint seed = TDEP[v - 1];
    if (seed < 1 || seed > nt) return false;
    const kint cap = kMaxRing;
    boulem(k, ELEM, NEIG, v, seed, ball.data(), nball, cap, marks, stamp);
    return nball > 0;
  }
  bool gather_ring() {
    const kint cap = kMaxRing;
    tet_edge_shell_checked(k, u, a, b, ELEM, NEIG, nring, cap, ring.data());
    return nring >= 1 && nring < kMaxRing;
  }
  // Both callers leave the same error state in the record; only TH2COQ also writes a line. The
  // methods then return false, so LERROR is what tells a broken ring from an ordinary refusal.
  void fatal(kint code) {
    if (report_lines)
      tet_unit_write(k, kw::IMPRIM(r), KernelLine().text(" ERROR TH2COQ ").integer(code).text(" ==> STOP").view());
    kw::CODERR(r) = 9999;
    r.m_utvor6.NAMERR.assign(name);
    kw::LERROR(r) = 1;
  }
  // The ring checked whole before anything changes: false after the fatal
  // report, the mesh as it was.
  bool ring_sound(kint offset) {
    // Each ring element must hold both ends, and its neighbours opposite A and B must name it in
    // return. Neighbours of 0 or less are outside the mesh and are not checked. A merge (offset 0)
    // reports 2, 3 or 4, the midpoint move (offset 1) 202, 303 or 404.
    for (kint i = 0; i < nring; ++i) {
      const kint w = ring[i];
      const kint *rw = row(ELEM, w);
      const int ia = slot(rw, a), ib = slot(rw, b);
      if (ia < 0 || ib < 0) {
        fatal(2 * (offset ? 101 : 1));
        return false;
      }
      const kint fa = NEIG[4 * (w - 1) + ia], gb = NEIG[4 * (w - 1) + ib];
      auto names = [&](kint n) {
        const kint *nn = NEIG + 4 * (n - 1);
        return nn[0] == w || nn[1] == w || nn[2] == w || nn[3] == w;
      };
      if (fa > 0 && !names(fa)) {
        fatal(3 * (offset ? 101 : 1));
        return false;
      }
      if (gb > 0 && !names(gb)) {
        fatal(4 * (offset ? 101 : 1));
        return false;
      }
    }
    return true;
  }
  void collapse_ring() {
    for (kint i = 0; i < nring; ++i) {
      const kint w = ring[i];
      kint *rw = row(ELEM, w);
      const int ia = slot(rw, a), ib = slot(rw, b);
      const kint fa = NEIG[4 * (w - 1) + ia], gb = NEIG[4 * (w - 1) + ib];
      // A zero first vertex marks the element as deleted. The two outer neighbours then become
      // neighbours of each other, since the faces opposite A and B coincide after the collapse.
      rw[0] = 0;
      auto relink = [&](kint from, kint to) {
        if (from <= 0) return;
        kint *nn = NEIG + 4 * (from - 1);
        for (int j = 0; j < 4; ++j)
          if (nn[j] == w) nn[j] = to;
        const kint *rf = row(ELEM, from);
        // Some of these vertices may have had the deleted element as their TDEP entry, so all four
        // are pointed at the surviving neighbour.
        for (int j = 0; j < 4; ++j) TDEP[std::llabs(rf[j]) - 1] = from;
      };
      relink(fa, gb);
      relink(gb, fa);
    }
  }
  // V replaced by T in the live elements of V's ball.
  void rename(kint v, kint t) {
    // This runs after collapse_ring, so ring elements are already 0 and are skipped. The sign of a
    // marked first vertex is carried over to T. Clearing TDEP of V at the end also undoes what the
    // relinking wrote there.
    for (kint i = 0; i < nball; ++i) {
      kint *re = row(ELEM, ball[i]);
      if (re[0] == 0) continue;
      const int s = slot(re, v);
      if (s < 0) continue;
      re[s] = re[s] < 0 ? -t : t;
      TDEP[t - 1] = ball[i];
    }
    TDEP[v - 1] = 0;
  }
  void place(kint v, const double *x) { std::copy(x, x + 3, COOR + 3 * (v - 1)); }

  // V merged into T; false leaves everything as it was.
  bool merge(kint v, kint t, bool general) {
    if (v <= f) return false;
    if (!gather_ball(v)) return false;
    double worst = 0, vmin = 1000;
    for (kint i = 0; i < nball; ++i) {
      const kint *re = row(ELEM, ball[i]);
      worst = std::max(worst, raw_measure(k, re, COOR));
      if (general && !holds(re, t)) vmin = std::min(vmin, six_volume(k, re, COOR));
    }
    double old[3];
    std::copy(at(COOR, v), at(COOR, v) + 3, old);
    // V is moved onto T for the trial, so the ball can be measured in its final shape before any
    // element changes. Every refusal below must put the old coordinates back.
    place(v, at(COOR, t));
    const kint np2s2 = r.m_areski.NP2S2;
    bool ok = true;
    for (kint i = 0; i < nball && ok; ++i) {
      const kint *re = row(ELEM, ball[i]);
      if (holds(re, t)) continue;
      // Elements that hold T vanish with the ring and are not tested. With T a boundary vertex, an
      // element that already has three boundary vertices would end up with four. For NP2S2 = 100,
      // V = 900 and T = 12, the element (5, 7, 9, 900) blocks the merge.
      if (t <= np2s2) {
        int low = 0;
        for (int j = 0; j < 4; ++j) low += std::llabs(re[j]) <= np2s2;
        if (low >= 3) ok = false;
      }
      const double q = raw_measure(k, re, COOR);
      // The general merge needs each six-fold volume above 1.01 times the smallest one before the
      // move; the plain one only needs a positive measure. The negated comparisons also refuse a
      // result that is not a number.
      if (general ? !(six_volume(k, re, COOR) > 1.01 * vmin) : !(q > 0)) ok = false;
      if (!(q <= 1.1 * worst)) ok = false;
    }
    if (ok) ok = gather_ring();
    if (ok && !ring_sound(0)) {
      place(v, old);
      return false;
    }
    if (!ok) {
      place(v, old);
      return false;
    }
    collapse_ring();
    rename(v, t);
    return true;
  }

  // Both ends to their midpoint; false leaves everything as it was.
  bool midpoint() {
    if (!gather_ball(a)) return false;
    // Gathering B's ball overwrites the shared buffer, so A's ball is kept as a copy.
    const std::array<kint, kMaxRing> ball_a = ball;
    const kint na = nball;
    double worst = 0, vmin = 1000, worst2 = 0;
    for (kint i = 0; i < na; ++i) {
      const kint *re = row(ELEM, ball_a[i]);
      worst = std::max(worst, raw_measure(k, re, COOR));
      if (!holds(re, b)) vmin = std::min(vmin, six_volume(k, re, COOR));
    }
    double old_a[3], old_b[3], p[3];
    std::copy(at(COOR, a), at(COOR, a) + 3, old_a);
    std::copy(at(COOR, b), at(COOR, b) + 3, old_b);
    for (int d = 0; d < 3; ++d) p[d] = 0.5 * (old_a[d] + old_b[d]);
    auto restore = [&] {
      place(a, old_a);
      place(b, old_b);
      ball_of = 0;  // the buffer no longer holds a usable ball
      return false;
    };
    place(a, p);
    for (kint i = 0; i < na; ++i) {
      const kint *re = row(ELEM, ball_a[i]);
      if (holds(re, b)) continue;
      const double v6 = six_volume(k, re, COOR);
      if (!(v6 > 0.01)) return restore();
      vmin = std::min(vmin, v6);
      worst2 = std::max(worst2, raw_measure(k, re, COOR));
    }
    if (!gather_ball(b)) return restore();
    // B's ball is measured with A already at the midpoint, so the old state that B's move is
    // compared with includes A's move.
    for (kint i = 0; i < nball; ++i) {
      const kint *re = row(ELEM, ball[i]);
      worst = std::max(worst, raw_measure(k, re, COOR));
      if (!holds(re, a)) vmin = std::min(vmin, six_volume(k, re, COOR));
    }
    place(b, p);
    for (kint i = 0; i < nball; ++i) {
      const kint *re = row(ELEM, ball[i]);
      if (holds(re, a)) continue;
      if (!(six_volume(k, re, COOR) > 1.01 * vmin)) return restore();
      worst2 = std::max(worst2, raw_measure(k, re, COOR));
    }
    // The merge must lower the worst measure by at least one percent: from 50 it has to come down
    // to 49.5 or less.
    if (!(worst2 <= 0.99 * worst)) return restore();
    place(b, old_b);
    if (!gather_ring()) return restore();
    if (!ring_sound(1)) return restore();
    place(b, p);
    collapse_ring();
    // The buffer still holds B's ball here, which is what rename needs. A survives at the midpoint
    // with the mean size, and its logarithm in TCEN must change with it because map_length reads
    // both.
    rename(b, a);
    const double h = 0.5 * (SIZES[a - 1] + SIZES[b - 1]);
    SIZES[a - 1] = h;
    TCEN[a - 1] = std::log(h);
    return true;
  }
};

}  // namespace

void th2coq(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint &NT, const kint &A, const kint &B,
            const kint &F, double *COOR, double *SIZES, double *TCEN, kint *TDEP, const kint &, const kint &U,
            kint *TTRA, kint &STAMP, kint &RESULT) {
  Collapse c{k, tet_sd_record(k), ELEM, NEIG, NT, A, B, F, COOR, SIZES, TCEN, TDEP, U, TTRA, STAMP, "TH2COQ  ", true};
  RESULT = 0;
  if (A > F && B > F && c.midpoint()) {
    RESULT = 1;
    return;
  }
  // A refusal leads on to the next kind of merge, but a fatal ring error must not, so LERROR is
  // tested between the attempts.
  if (kw::LERROR(c.r)) return;
  if (c.merge(A, B, true)) {
    RESULT = 1;
    return;
  }
  if (kw::LERROR(c.r)) return;
  if (c.merge(B, A, true)) RESULT = 1;
}

void thecoq(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint &NT, const kint &A, const kint &B,
            const kint &F, double *COOR, double *SIZES, double *TCEN, kint *TDEP, const kint &, const kint &U,
            kint *TTRA, kint &STAMP, kint &RESULT) {
  Collapse c{k, tet_sd_record(k), ELEM, NEIG, NT, A, B, F, COOR, SIZES, TCEN, TDEP, U, TTRA, STAMP, "THECOQ  ", false};
  RESULT = 0;
  if (c.merge(A, B, false)) {
    RESULT = 1;
    return;
  }
  if (kw::LERROR(c.r)) return;
  if (c.merge(B, A, false)) RESULT = 1;
}

void tet_sizemap_split_long_edge(const kint &k, const kint &A, const kint &B, const kint &N, kint *L, kint *ELEM,
                                 kint *NEIG, const kint &NT_MAX, kint &NT, double *COOR, double *SIZES,
                                 double *TCEN, kint *TDEP, kint *SEEDS, const kint &, kint &NV, double &LS,
                                 const double &LAM, kint *, kint &, kint &RESULT) {
  KernelRecord &r = tet_sd_record(k);
  RESULT = 0;
  if (NT + N + kMargin > NT_MAX) return;
  tet_shell_normalise(k, ELEM, NEIG, L, N, A, B);
  // The new vertex is written into the slot past NV. NV moves only on success, so after a refusal
  // the slot is free again.
  const kint p = NV + 1;
  const double ha = SIZES[A - 1], hb = SIZES[B - 1];
  for (int d = 0; d < 3; ++d) COOR[3 * (p - 1) + d] = (at(COOR, A)[d] * ha + at(COOR, B)[d] * hb) / (ha + hb);
  double worst = 0;
  for (kint i = 0; i < N; ++i) {
    double q = 0;
    tet_element_edge_quality(k, row(ELEM, L[i]), COOR, q);
    worst = std::max(worst, q);
  }
  LS = 5 * worst;
  const double bound = 0.85 * LAM, eps = r.m_volbd.EPSVOL;
  // The value is the larger of the longest edge and the inverse of the shortest, and 2 LAM stands
  // for refused, above the bound of 0.85 LAM. With LAM = 2 the bound is 1.7, so all six edges must
  // lie between about 0.59 and 1.7.
  auto value = [&](const kint *c) {
    const double v6 = tet_orient4_sorted(k, COOR, c[0], c[1], c[2], c[3]);
    if (!(v6 > eps)) return 2 * LAM;
    double q = 0;
    tet_element_edge_quality(k, c, COOR, q);
    if (!(q <= LS)) return 2 * LAM;
    double lmax = 0, lmin = 1e300;
    for (const auto &e : kLocalEdges) {
      const double l = map_length(COOR, SIZES, TCEN, c[e[0]], c[e[1]]);
      lmax = std::max(lmax, l), lmin = std::min(lmin, l);
    }
    const double w = std::max(lmax, 1 / lmin);
    return w <= LAM ? w : 2 * LAM;
  };
  // All 2N candidates are judged before the first write, so a refusal leaves the elements
  // untouched.
  for (kint i = 0; i < N; ++i) {
    const kint *re = row(ELEM, L[i]);
    const kint x0 = std::llabs(re[0]), x1 = re[3];
    const kint first[4] = {x0, A, p, x1}, second[4] = {x0, p, B, x1};
    if (value(first) > bound || value(second) > bound) return;
  }
  // Ring element i (x_i, A, B, x_i+1) keeps (x_i, A, P, x_i+1); its other
  // half (x_i, P, B, x_i+1) is element NT + i.
  auto half = [&](kint e) {
    // For NT = 100 and the shell (7, 12, 9) the new halves are 101, 102 and 103, so the half of 12
    // is 102. An element outside the shell gives 0.
    for (kint i = 0; i < N; ++i)
      if (L[i] == e) return NT + i + 1;
    return kint{0};
  };
  for (kint i = 0; i < N; ++i) {
    const kint e = L[i], h = NT + i + 1;
    kint *re = row(ELEM, e), *ne = row(NEIG, e);
    kint *rh = row(ELEM, h), *nh = row(NEIG, h);
    rh[0] = std::llabs(re[0]), rh[1] = p, rh[2] = B, rh[3] = re[3];
    // The neighbour opposite A lies across the face that now belongs to the B half. It must
    // therefore name the new element instead of the old one.
    const kint outer_b = ne[1];
    nh[0] = half(ne[0]), nh[1] = outer_b, nh[2] = e, nh[3] = half(ne[3]);
    if (outer_b > 0) {
      kint *no = row(NEIG, outer_b);
      for (int j = 0; j < 4; ++j)
        if (no[j] == e) no[j] = h;
    }
  }
  for (kint i = 0; i < N; ++i) {
    const kint e = L[i];
    row(ELEM, e)[2] = p;
    row(NEIG, e)[1] = NT + i + 1;
  }
  SEEDS[p - 1] = SEEDS[A - 1] > 0 ? SEEDS[A - 1] : SEEDS[B - 1] > 0 ? SEEDS[B - 1] : 0;
  TDEP[A - 1] = L[0];
  // B is no longer in any of the old shell elements, so its entry has to move to a new one. NT is
  // still the old count here and grows only afterwards.
  TDEP[B - 1] = TDEP[p - 1] = NT + 1;
  NV = p;
  NT += N;
  RESULT = 1;
}

void tet_sizemap_conform_edge_lengths(const kint &k, const kint *TCAR, const kint *TCA2, const kint &, const kint &,
                                      kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT, double *COOR,
                                      double *SIZES, double *TCEN, const kint &NV_MAX, kint &NV, const kint &NV_FIX,
                                      kint *TDEP, const double &, kint *SEEDS, const double &E, kint *TTRA,
                                      kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  // The ball searches get their own part of TTRA, behind the first NT_MAX + 1 entries.
  kint *marks = TTRA + NT_MAX + 1;
  std::array<kint, kMaxRing> shell{};
  for (int sweep = 1; sweep <= 2; ++sweep) {
    const kint n = NT;
    kint collapses = 0, cuts = 0;
    for (kint u = 1; u <= n; ++u) {
      const kint *ru = row(ELEM, u);
      if (ru[0] <= 0) continue;
      const kint v[4] = {ru[0], ru[1], ru[2], ru[3]};
      double qs = 0;
      tet_element_edge_quality(k, v, COOR, qs);
      // Only the first edge is measured here, with the mean size. An element of acceptable quality
      // whose first edge lies between 0.5 and 2 is passed over without a look at the other five.
      const double quick = 2 * distance(COOR, v[0], v[1]) / (SIZES[v[0] - 1] + SIZES[v[1] - 1]);
      if (qs > 0 && qs < 52.083333333333336 && quick >= 0.5 && quick <= 2) continue;
      double lam[6];
      int longest = -1, shortest = -1;
      for (int e = 0; e < 6; ++e) {
        const kint a = v[kLocalEdges[e][0]], b = v[kLocalEdges[e][1]];
        r.m_areski.IEX1 = std::min(a, b), r.m_areski.IEX2 = std::max(a, b);
        if (boundary_edge(r, TCAR, TCA2, a, b)) {
          // Boundary edges get -1, which keeps them out of the choice of longest and shortest and
          // out of the retry loop below.
          lam[e] = -1;
          continue;
        }
        lam[e] = map_length(COOR, SIZES, TCEN, a, b);
        if (longest < 0) {
          longest = shortest = e;
        } else if (lam[e] >= lam[longest]) {
          longest = e;
        } else if (lam[e] <= lam[shortest]) {
          shortest = e;
        }
      }
      if (longest < 0) continue;
      const double lmax = lam[longest], lmin = lam[shortest];
      bool done = false;
      // The product tells which extreme is further from 1. Lengths 3 and 0.5 give 1.5, so the long
      // edge is cut; 1.5 and 0.4 give 0.6, so the short one is collapsed.
      if (lmax * lmin >= 1 && lmax > E) {
        const kint a = v[kLocalEdges[longest][0]], b = v[kLocalEdges[longest][1]];
        if (NV + kMargin < NV_MAX) {
          const double h = 0.5 * (SIZES[a - 1] + SIZES[b - 1]);
          SIZES[NV] = h;
          TCEN[NV] = std::log(h);
          kint len = 0;
          const kint cap = kMaxRing;
          tet_edge_shell_checked(k, u, a, b, ELEM, NEIG, len, cap, shell.data());
          if (len >= 1 && len < kMaxRing) {
            double ls = 0;
            kint result = 0;
            tet_sizemap_split_long_edge(k, a, b, len, shell.data(), ELEM, NEIG, NT_MAX, NT, COOR, SIZES, TCEN, TDEP,
                                        SEEDS, NV_MAX, NV, ls, lmax, TTRA, STAMP, result);
            cuts += result;
            done = result == 1;
          }
        }
      } else if (lmax * lmin < 1 && lmin * E < 1) {
        kint result = 0;
        const kint a = v[kLocalEdges[shortest][0]], b = v[kLocalEdges[shortest][1]];
        thecoq(k, ELEM, NEIG, NT_MAX, NT, a, b, NV_FIX, COOR, SIZES, TCEN, TDEP, NV_MAX, u, marks, STAMP, result);
        if (kw::LERROR(r)) return;
        collapses += result;
        done = result == 1;
      }
      // If nothing has succeeded, the mesh is unchanged and the lengths in lam still hold, so the
      // remaining short edges are tried with the fuller collapse. The first success ends the work
      // on this element.
      for (int e = 0; e < 6 && !done; ++e) {
        if (!(lam[e] > 0) || !(lam[e] * E < 1)) continue;
        if (row(ELEM, u)[0] <= 0) break;
        kint result = 0;
        const kint a = v[kLocalEdges[e][0]], b = v[kLocalEdges[e][1]];
        th2coq(k, ELEM, NEIG, NT_MAX, NT, a, b, NV_FIX, COOR, SIZES, TCEN, TDEP, NV_MAX, u, marks, STAMP, result);
        if (kw::LERROR(r)) return;
        collapses += result;
        done = result == 1;
      }
    }
    if (kw::IMPRE(r) < 0) {
      kw::INDERR(r)[0] = collapses;
      kw::INDERR(r)[1] = cuts;
      phierr(k, 9, 29000);
    }
    // A second sweep needs more than one operation per thousand elements: over 50 for NT = 50000.
    // Below 1000 elements the quotient is 0 and a single operation is enough.
    if (!(collapses + cuts > NT / 1000)) return;
  }
}

}  // namespace qv::tetra
