/*
 * Inserts one vertex into a tetrahedral mesh by carving out a group of elements and joining their
 * outer faces to it, with lengths and shapes measured in per-vertex metrics. The insertion routine
 * locates the element holding the point, grows the cavity list and derives a quality limit. The
 * star builder then trims the list and writes the new elements, and the linker joins them to each
 * other and to their surroundings. Stamps in TTRA say which elements are in the cavity, with
 * TTRA[0] standing for the outside of the mesh. This code writes to ELEM and NEIG only once the
 * trimmed cavity has passed.
 */
#include "tetra/sizemap/saa/tet_aniso_point.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_metric.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"

namespace qv::tetra {

namespace {

constexpr double kClose2 = 0.36;      // within 0.6 of a vertex in both metrics
constexpr double kFlat = 1e-6;        // a would-be element's least six-fold volume
constexpr double kHopeless = 1e64;    // its quality when flatter
// A mask is 1 plus the sum of 2^j over the boundary faces j. No boundary face gives 1, faces 0 and
// 2 give 1 + 1 + 4 = 6, and four give 1 + 15 = 16.
constexpr int kAllFaces = 16;         // mask of an element whose four faces bound the cavity

// M d for a stored metric.
void metric_times(const double *m, const double *d, double *out) {
  out[0] = m[0] * d[0] + m[1] * d[1] + m[3] * d[2];
  out[1] = m[1] * d[0] + m[2] * d[1] + m[4] * d[2];
  out[2] = m[3] * d[0] + m[4] * d[1] + m[5] * d[2];
}
const double *xyz(const double *coor, kint v) { return coor + 3 * (std::llabs(v) - 1); }
const double *metric(const double *met, kint v) { return met + 6 * (std::llabs(v) - 1); }
// Elements count from 1. Number 0, meaning no neighbour, would land ahead of the array, so it has
// to be ruled out before this is called.
kint *row(kint *a, kint e) { return a + 4 * (e - 1); }
const kint *row(const kint *a, kint e) { return a + 4 * (e - 1); }

// S^(3/2) / (sqrt(det Mbar) D) of (a, b, c, d) for its six-fold volume D.
double unscaled_quality(const kint v[4], const double *coor, const double *met, double D) {
  double e[3][3];
  for (int i = 0; i < 3; ++i) qv::sub3(xyz(coor, v[i + 1]), xyz(coor, v[0]), e[i]);
  const double *m[4] = {metric(met, v[0]), metric(met, v[1]), metric(met, v[2]), metric(met, v[3])};
  return tet_aniso_shape_quality(m, e, D);
}

double six_volume(const kint v[4], const double *coor) {
  return geom::orient_points(xyz(coor, v[0]), xyz(coor, v[1]), xyz(coor, v[2]), xyz(coor, v[3]));
}

// The boundary facet (a, b, c) of the hash, looked up from its head.
bool boundary_facet(KernelRecord &r, const kint &k, kint a, kint b, kint c, const kint *fent, const kint *fhead,
                    kint l3) {
  // The head depends on the vertex sum, so the order of a, b, c does not affect it. The lookup
  // takes the three numbers from IF1 to IF3 of the record, which must be set before the call.
  const kint sum = a + b + c;
  if (!fent || sum < 1 || sum > l3 || fhead[sum - 1] == 0) return false;
  r.m_farski.IF1 = a, r.m_farski.IF2 = b, r.m_farski.IF3 = c;
  return tet_face_hash_next_match(k, fent, fhead[sum - 1]) != 0;
}

// Face j is the one opposite vertex j.
void face_vertices(const kint *v, int j, kint f[3]) {
  int n = 0;
  for (int x = 0; x < 4; ++x)
    if (x != j) f[n++] = std::llabs(v[x]);
}

// The element e with vertex j replaced by P, P first, positively oriented.
void star_element(const kint *v, int j, kint p, kint out[4]) {
  // Each case is an even permutation of the element with P in place of vertex j, which keeps the
  // sign of its volume. For j = 1, (a, P, c, d) becomes (P, a, d, c) by two swaps.
  const kint a = std::llabs(v[0]), b = v[1], c = v[2], d = v[3];
  switch (j) {
    case 0: out[0] = p, out[1] = b, out[2] = c, out[3] = d; break;
    case 1: out[0] = p, out[1] = a, out[2] = d, out[3] = c; break;
    case 2: out[0] = p, out[1] = a, out[2] = b, out[3] = d; break;
    default: out[0] = p, out[1] = c, out[2] = b, out[3] = a; break;
  }
}

}  // namespace

// The centre z is equally far from the four vertices, which gives three equations 2 (x_i - q1)^T M
// z = x_i^T M x_i - q1^T M q1, solved by Cramer's rule. The sum of metrics needs no division by
// five, as a common factor moves neither z nor the comparison. With five unit metrics, the origin
// and the unit points of the axes, the matrix has 10 on its diagonal, the right sides are 5 and z
// is (0.5, 0.5, 0.5).
void tet_aniso_in_sphere(const kint &, const kint &P, const kint *E4, const double *COOR, const double *MET,
                         kint &INSIDE) {
  double m[6] = {0, 0, 0, 0, 0, 0};
  const double *mp = metric(MET, P);
  for (int c = 0; c < 6; ++c) m[c] = mp[c];
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 6; ++c) m[c] += metric(MET, E4[i])[c];
  const double *q1 = xyz(COOR, E4[0]);
  double mq1[3];
  metric_times(m, q1, mq1);
  const double q1q1 = qv::dot3(q1, mq1);
  double rows[3][3], rhs[3];
  for (int i = 0; i < 3; ++i) {
    const double *x = xyz(COOR, E4[i + 1]);
    double d[3], mx[3];
    qv::sub3(x, q1, d);
    metric_times(m, d, rows[i]);
    for (double &c : rows[i]) c *= 2.0;
    metric_times(m, x, mx);
    rhs[i] = qv::dot3(x, mx) - q1q1;
  }
  const double det = qv::det3(rows[0], rows[1], rows[2]);
  double z[3];
  for (int c = 0; c < 3; ++c) {
    double a[3][3];
    for (int i = 0; i < 3; ++i) {
      std::copy_n(rows[i], 3, a[i]);
      a[i][c] = rhs[i];
    }
    z[c] = qv::det3(a[0], a[1], a[2]) / det;
  }
  double dp[3], dq[3];
  qv::sub3(xyz(COOR, P), z, dp);
  qv::sub3(q1, z, dq);
  // In the example above, P = (1, 1, 1) gives 3.75 on both sides and counts as inside.
  INSIDE = qv::metric::square_length(m, dp) <= qv::metric::square_length(m, dq) ? 1 : 0;
}

void tet_aniso_worst_quality(const kint &, const kint *LIST, const kint &N, const kint *ELEM, const double *COOR,
                             const double *MET, double &Q) {
  // Starting at 0 and only rising, this value cannot turn negative, so a negative Q tells the
  // caller of a badly oriented element.
  double worst = 0.0;
  for (kint i = 0; i < N; ++i) {
    const kint *v = row(ELEM, LIST[i]);
    const kint w[4] = {std::llabs(v[0]), v[1], v[2], v[3]};
    const double d = six_volume(w, COOR);
    if (!(d > 0.0)) {
      Q = -std::fabs(d);
      return;
    }
    const double q = unscaled_quality(w, COOR, MET, d);
    if (q > worst) worst = q;  // not a number leaves it
  }
  Q = worst;
}

void tet_aniso_tetra_quality(const kint &, const kint &A, const kint &B, const kint &C, const kint &D,
                             const double *COOR, const double *MET, double &Q) {
  const kint v[4] = {A, B, C, D};
  const double d = six_volume(v, COOR);
  Q = d > kFlat ? unscaled_quality(v, COOR, MET, d) : kHopeless;
}

void tet_aniso_cavity_star(const kint &k, kint *LIST, const kint &NB, kint &N, kint &NE, const kint &P,
                           const double *COOR, const double *MET, kint *ELEM, kint *NEIG, const kint &STAMP,
                           kint *TTRA, kint &KEPT, kint &ADDED, kint *MASKS, const double &TAU) {
  // Cleared first so that the early returns report no star. By then the trimming may have changed
  // LIST, N, MASKS and TTRA, but not ELEM or NEIG.
  KEPT = ADDED = 0;
  std::fill_n(MASKS, N, 0);
  // A face is on the boundary when the neighbour across it lacks the stamp. Neighbour 0 reads
  // TTRA[0], which must not equal STAMP here, or the mesh's outer faces would get no new element.
  auto mask_of = [&](kint e) {
    int m = 1;
    for (int j = 0; j < 4; ++j)
      if (TTRA[row(NEIG, e)[j]] != STAMP) m += 1 << j;
    return m;
  };
  auto passes = [&](kint e, int m) {
    for (int j = 0; j < 4; ++j) {
      if (!((m - 1) & (1 << j))) continue;
      kint s[4];
      star_element(row(ELEM, e), j, P, s);
      double q = 0.0;
      tet_aniso_tetra_quality(k, s[0], s[1], s[2], s[3], COOR, MET, q);
      if (!(q <= TAU)) return false;
    }
    return true;
  };
  // Dropping an element exposes faces of its neighbours in the cavity, so sweeps repeat until one
  // drops nothing. An element whose mask is the same as when it passed is not measured again.
  for (bool changed = true; changed;) {
    changed = false;
    // Going down lets the last entry fill the gap at i, since this sweep has already looked at it.
    // Positions up to NB are not refilled, so the base elements stay in front.
    for (kint i = N; i >= 1; --i) {
      const kint e = LIST[i - 1];
      const int m = mask_of(e);
      if (m == 1 || m == MASKS[i - 1]) {
        MASKS[i - 1] = m;
        continue;
      }
      const bool base = i <= NB;
      // Four boundary faces mean that no other cavity element touches this one, so it goes
      // untested unless it is a base element.
      const bool keep = (m == kAllFaces && !base) ? false : passes(e, m);
      if (keep) {
        MASKS[i - 1] = m;
        continue;
      }
      if (base) return;
      TTRA[e] = STAMP - 1;
      LIST[i - 1] = LIST[N - 1];
      MASKS[i - 1] = MASKS[N - 1];
      --N;
      changed = true;
    }
    if (N == 0) return;
  }

  // The new elements: the lowest boundary face of each element in its slot,
  // the others appended.
  kint kept = 0, added = 0;
  for (kint i = 0; i < N; ++i) {
    const kint e = LIST[i];
    const int m = MASKS[i];
    if (m == 1) {
      row(ELEM, e)[0] = 0;
      continue;
    }
    // Copied because the first face overwrites slot e while later faces still need the old
    // vertices and neighbours.
    kint old[4], across[4];
    std::copy_n(row(ELEM, e), 4, old);
    std::copy_n(row(NEIG, e), 4, across);
    bool first = true;
    for (int j = 0; j < 4; ++j) {
      if (!((m - 1) & (1 << j))) continue;
      kint s[4];
      star_element(old, j, P, s);
      // NE itself moves after the loop. A one-element cavity has four boundary faces: one reuses e
      // and three take NE + 1 to NE + 3.
      const kint slot = first ? e : NE + (++added);
      kint *v = row(ELEM, slot), *n = row(NEIG, slot);
      // The outside neighbour still points at the parent e, and majrcv needs that number to find
      // the entry to redirect. Slot 0 looks out of the cavity; the three zeros are links for
      // majrcv to fill.
      v[0] = first ? P : e;
      v[1] = s[1], v[2] = s[2], v[3] = s[3];
      n[0] = across[j], n[1] = n[2] = n[3] = 0;
      if (first) LIST[kept++] = e;
      else LIST[N + added - 1] = slot;
      first = false;
    }
  }
  NE += added;
  KEPT = kept;
  ADDED = added;
}

void majrcv(const kint &k, kint *ELEM, kint *NEIG, const kint &P, const kint &KEPT, const kint &N, kint *LIST,
            const kint &ADDED, kint *TDEP, kint *CODS, const double *, kint *B_ELEM, kint *B_SLOT, kint *B_KEY,
            kint *B_LINK) {
  KernelRecord &r = tet_sd_record(k);
  kint records = 0;
  // The faces of element f through P: slot 2 (y, z), 3 (z, x), 4 (x, y).
  auto link = [&](kint f) {
    const kint *v = row(ELEM, f);
    const kint pairs[3][2] = {{v[2], v[3]}, {v[3], v[1]}, {v[1], v[2]}};
    for (int s = 0; s < 3; ++s) {
      const kint u = pairs[s][0], w = pairs[s][1], sum = u + w;
      // Neighbours in the star run along their shared edge in opposite directions, so the second
      // one's w equals the first one's stored u, and equal sums settle the other end. Edge (5, 9)
      // is stored under sum 14 with key 5, and (9, 5) finds it. CODS must be zero on entry, as a
      // nonzero head is read as a record number.
      kint hit = CODS[sum - 1];
      while (hit != 0 && B_KEY[hit - 1] != w) hit = B_LINK[hit - 1];
      if (hit != 0) {
        row(NEIG, B_ELEM[hit - 1])[B_SLOT[hit - 1]] = f;
        row(NEIG, f)[s + 1] = B_ELEM[hit - 1];
        // The sum is larger than either vertex, so a matched record stays in its chain without
        // matching again.
        B_KEY[hit - 1] = sum;
        continue;
      }
      ++records;
      B_KEY[records - 1] = u;
      B_ELEM[records - 1] = f;
      B_SLOT[records - 1] = s + 1;
      B_LINK[records - 1] = CODS[sum - 1];
      CODS[sum - 1] = records;
    }
  };
  auto clear_heads = [&] {
    // The sums are worked out again from vertex words 1 to 3, which this routine leaves alone, so
    // just the heads it used are reset.
    for (kint i = 0; i < records; ++i) {
      const kint *v = row(ELEM, B_ELEM[i]);
      const kint s = B_SLOT[i];
      const kint a = s == 1 ? v[2] : s == 2 ? v[3] : v[1], b = s == 1 ? v[3] : s == 2 ? v[1] : v[2];
      CODS[a + b - 1] = 0;
    }
  };
  kint previous = 0;
  // Appended elements come first, while their first word still holds the parent's number.
  for (kint i = 0; i < ADDED; ++i) {
    const kint f = LIST[N + i];
    kint *v = row(ELEM, f);
    const kint e = v[0];
    v[0] = P;
    for (int j = 1; j < 4; ++j) TDEP[v[j] - 1] = f;
    link(f);
    if (const kint o = row(NEIG, f)[0]; o != 0) {
      kint *back = row(NEIG, o);
      int j = 0;
      while (j < 4 && back[j] != e) ++j;
      if (j == 4) {
        clear_heads();
        kw::CODERR(r) = 9999;
        std::memcpy(kw::NAMERR(r), "MAJRCV  ", 8);
        kw::LERROR(r) = 1;
        return;
      }
      back[j] = f;
    }
    // Children of one parent follow one another, so its first word is zeroed once. The next loop
    // takes that zero as its sign to skip the TDEP update, then writes P back.
    if (e != previous) row(ELEM, e)[0] = 0;
    previous = e;
  }
  for (kint i = 0; i < KEPT; ++i) {
    // The outside neighbour of a reused slot already points at e, so just the faces through P need
    // linking.
    const kint e = LIST[i];
    kint *v = row(ELEM, e);
    link(e);
    if (v[0] != 0)
      for (int j = 1; j < 4; ++j) TDEP[v[j] - 1] = e;
    v[0] = P;
  }
  if (KEPT > 0) TDEP[P - 1] = LIST[0];
  clear_heads();
}

void tet_aniso_insert_point(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE, const double *COOR,
                            kint *ELEM, kint *NEIG, const double *MET, kint &STATUS, kint *TNEW, kint *TTRA,
                            const kint &NEMAX, const kint *TCFA, const kint *TCF2, const kint &L3, const kint *,
                            kint *CODS, kint *TDEP) {
  KernelRecord &r = tet_sd_record(k);
  STATUS = 0;
  const double *p = xyz(COOR, P);
  // The walk has no argument for the point; its coordinates are left in the record beforehand.
  r.m_sittes.P1 = p[0], r.m_sittes.P2 = p[1], r.m_sittes.P3 = p[2];
  if (NE < 1) return;
  START = std::clamp<kint>(START, 1, NE);
  kint start = START;
  while (start >= 1 && row(ELEM, start)[0] < 1) --start;
  // None live below: the first live one above.
  if (start < 1)
    for (start = START + 1; start <= NE && row(ELEM, start)[0] < 1; ++start) {
    }
  if (start > NE) return;
  START = start;

  TTRA[0] = ++STAMP;
  kint e = 0, code = -1;
  tet_walk_locate_point_checked(k, COOR, NE, ELEM, NEIG, START, e, code, TTRA, STAMP);
  if (code < -1) {
    STATUS = code;
    return;
  }
  if (code == -1 || e < 1 || row(ELEM, e)[0] < 1) return;

  // With NEMAX = 1000 the cap is 25: the list gets words 0 to 99 of TNEW and the scratch words 100
  // to 999.
  const kint cap = NEMAX / 40;
  if (cap < 1) return;
  kint *list = TNEW;
  kint n = 1;
  list[0] = e;
  const kint s = ++STAMP;
  // With the stamp on entry 0, a missing neighbour looks already taken and is skipped before row()
  // could index it.
  TTRA[0] = s;
  TTRA[e] = s;
  const double *mp = metric(MET, P);
  for (int i = 0; i < 4; ++i) {
    const kint v = std::llabs(row(ELEM, e)[i]);
    double d[3];
    qv::sub3(xyz(COOR, v), p, d);
    if (qv::metric::square_length(metric(MET, v), d) < kClose2 && qv::metric::square_length(mp, d) < kClose2)
      return;
  }

  // Growth, breadth first; the list never passes the cap's room.
  const kint room = 4 * cap;
  for (kint i = 0; i < n && n < room; ++i) {
    const kint w = list[i];
    for (int j = 0; j < 4 && n < room; ++j) {
      const kint nb = row(NEIG, w)[j];
      if (TTRA[nb] == s || row(ELEM, nb)[0] < 1) continue;
      kint f[3];
      face_vertices(row(ELEM, w), j, f);
      if (boundary_facet(r, k, f[0], f[1], f[2], TCFA, TCF2, L3)) continue;
      kint inside = 0;
      tet_aniso_in_sphere(k, P, row(ELEM, nb), COOR, MET, inside);
      if (inside != 1) continue;
      // Taking nb would bury a boundary facet if another of its neighbours, already in the cavity,
      // lies across one. Entry 0 carries the stamp too, so m == 0 is excluded by hand.
      bool shut = false;
      for (int x = 0; x < 4 && !shut; ++x) {
        const kint m = row(NEIG, nb)[x];
        if (m == 0 || m == w || TTRA[m] != s) continue;
        face_vertices(row(ELEM, nb), x, f);
        shut = boundary_facet(r, k, f[0], f[1], f[2], TCFA, TCF2, L3);
      }
      if (shut) continue;
      TTRA[nb] = s;
      list[n++] = nb;
    }
  }
  // From here the outside must count as not in the cavity, the reverse of what the growth needed.
  TTRA[0] = -100;
  kint stamp = s;
  if (n >= cap) {
    // The elements cut off keep the mark s, so the kept ones get a new stamp. A step of two also
    // keeps stamp - 1, the mark of elements dropped in trimming, apart from s.
    STAMP += 2;
    stamp = STAMP;
    n = cap;
    for (kint i = 0; i < n; ++i) TTRA[list[i]] = stamp;
  }
  if (2 * n + NE >= NEMAX) {
    STATUS = -1;
    return;
  }
  double worst = 0.0;
  tet_aniso_worst_quality(k, list, n, ELEM, COOR, MET, worst);
  if (worst < 0.0) return;
  // A larger quality value is worse. A worst of 2 allows the star up to 2.4 and 5 allows 5.5, but
  // 20 demands 18 or better, so a poor cavity must improve.
  const double tau = worst < 3.0 ? 1.2 * worst : worst < 10.0 ? 1.1 * worst : 0.9 * worst;

  kint *scratch = TNEW + 4 * cap;
  kint kept = 0, added = 0;
  // The element found by the walk is first in the list and may not be trimmed away.
  const kint base = 1;
  tet_aniso_cavity_star(k, list, base, n, NE, P, COOR, MET, ELEM, NEIG, stamp, TTRA, kept, added, scratch, tau);
  if (kept == 0) return;
  STATUS = 1;
  // n is now the trimmed count, after which the appended elements start in the list. The masks are
  // no longer needed, so their space is reused for the first of four record arrays of 9 * cap
  // words.
  majrcv(k, ELEM, NEIG, P, kept, n, list, added, TDEP, CODS, COOR, scratch, scratch + 9 * cap, scratch + 18 * cap,
         scratch + 27 * cap);
}

}  // namespace qv::tetra
