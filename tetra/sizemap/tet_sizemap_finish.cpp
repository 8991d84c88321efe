/*
 * Places mesh vertices in a background mesh, then uses those places to renumber, score and
 * optimise a size-map mesh. Point location rests on signed six-fold subvolumes. The target travels
 * through the record's m_sittes words, so P1 to P3 are set before a search, and each new search
 * needs a new stamp for the elements it visits. chgefi writes SEEDS, the background element of a
 * vertex: positive where a walk accepted it, negative where it is only approximate; 0 means none.
 * thtra7 carries the seeds into the new numbering, and phiqua starts its searches from the
 * positive ones.
 */
#include "tetra/sizemap/tet_sizemap_finish.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/kernel/optimisation/tet_vertex_passes.h"
#include "tetra/sizemap/tet_sizemap_conform.h"
#include "tetra/sizemap/tet_sizemap_locate.h"
#include "tetra/sizemap/tet_sizemap_operators.h"

namespace qv::tetra {

namespace {

// Vertex numbers are 1-based and must be positive here: vertex 1 starts at word 0, vertex 3 at
// word 6.
const double *at(const double *coor, kint v) { return coor + 3 * (v - 1); }

// S1..S4 (S1 = 6V - the others) and 6V of the point p in element e.
double subvolumes(const double *coor, const kint *elem, kint e, const double *p, double *s) {
  const kint *v = elem + 4 * (e - 1);
  // Only the first vertex word may carry a minus sign; the other three are used as they stand.
  const double *x1 = at(coor, std::llabs(v[0]));
  double b[3], c[3], d[3], q[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = at(coor, v[1])[i] - x1[i];
    c[i] = at(coor, v[2])[i] - x1[i];
    d[i] = at(coor, v[3])[i] - x1[i];
    q[i] = p[i] - x1[i];
  }
  const double v6 = qv::det3(b, c, d);
  // Each determinant has p in place of one vertex, so s[i] / v6 is the barycentric weight of
  // vertex i. In a positive element a negative s[i] puts p beyond the face opposite that vertex.
  s[1] = qv::det3(q, c, d);
  s[2] = qv::det3(b, q, d);
  s[3] = qv::det3(b, c, q);
  // Taken by difference, the four add up to v6 apart from rounding, at the cost of three
  // determinants instead of four.
  s[0] = v6 - (s[1] + s[2] + s[3]);
  return v6;
}

// Whether element e holds p to within 1e-9 of its six-fold volume.
bool contains(const double *coor, const kint *elem, kint e, const double *p) {
  double s[4];
  const double v6 = subvolumes(coor, elem, e, p, s);
  // With v6 = 6 a subvolume may fall to -6e-9. A flat or inverted element holds nothing, whatever
  // its subvolumes.
  const double t = -1e-9 * v6;
  return v6 > 0 && s[0] >= t && s[1] >= t && s[2] >= t && s[3] >= t;
}

const double *target(const KernelRecord &r, double *p) {
  p[0] = r.m_sittes.P1, p[1] = r.m_sittes.P2, p[2] = r.m_sittes.P3;
  return p;
}

constexpr int kOrder[4] = {1, 2, 3, 0};
// Row j lists the faces to try when the neighbour across face j has already been visited; -1 ends
// the row. For j = 1 these are 0, 2 and 3, for j = 0 there are none. Their own subvolumes are not
// consulted.
constexpr int kFallbacks[4][3] = {{-1, -1, -1}, {0, 2, 3}, {0, 3, -1}, {0, -1, -1}};

}  // namespace

// Scans the elements by number and stops at the first that holds the target within 1e-8 of its
// six-fold volume, so a point on a shared face goes to the lower number. On success the normalised
// weights go to VOL1 to VOL4 and v6 to VOLTOT; on failure E and these words stay untouched.
void tet_locate_point_exhaustive(const kint &k, const double *BG_COOR, const kint &NE, const kint *BG_ELEM, kint &E,
                                 kint &NOT_FOUND) {
  KernelRecord &r = tet_sd_record(k);
  double p[3];
  target(r, p);
  NOT_FOUND = 1;
  for (kint e = 1; e <= NE; ++e) {
    const kint *v = BG_ELEM + 4 * (e - 1);
    bool skip = false;
    // Cheap rejection on x and y alone: an element is skipped when its four vertices lie more than
    // one unit to the same side of the target. The subvolumes decide for the rest.
    for (int d = 0; d < 2 && !skip; ++d) {
      bool below = true, above = true;
      for (int i = 0; i < 4; ++i) {
        const double c = at(BG_COOR, std::llabs(v[i]))[d];
        below = below && c < p[d] - 1;
        above = above && c > p[d] + 1;
      }
      skip = below || above;
    }
    if (skip) continue;
    double s[4];
    const double v6 = subvolumes(BG_COOR, BG_ELEM, e, p, s);
    const double t = -1e-8 * v6;
    if (s[1] < t || s[2] < t || s[3] < t || s[0] < t) continue;
    const double sum = s[0] + s[1] + s[2] + s[3];
    r.m_avevol.VOL1 = s[0] / sum, r.m_avevol.VOL2 = s[1] / sum;
    r.m_avevol.VOL3 = s[2] / sum, r.m_avevol.VOL4 = s[3] / sum;
    r.m_avevol.VOLTOT = v6;
    E = e;
    NOT_FOUND = 0;
    return;
  }
}

// Walks from |E| through faces with a negative subvolume. E returns the element reached, or -NE
// when the walk fails, so callers compare with -NE and not with 0. STAMP must not yet occur among
// the element words of VISIT: an element is entered only while unstamped, which bounds the walk at
// NE elements.
void tet_locate_point_tolerant(const kint &k, const double *BG_COOR, const kint &NE, const kint *BG_ELEM,
                               const kint *BG_NEIG, kint &E, kint *VISIT, const kint &STAMP,
                               const kint &LAST_RESORT) {
  KernelRecord &r = tet_sd_record(k);
  double p[3];
  target(r, p);
  kint e = std::llabs(E);
  if (e < 1 || e > NE) e = 1;
  for (;;) {
    VISIT[e] = STAMP;
    double s[4];
    const double v6 = subvolumes(BG_COOR, BG_ELEM, e, p, s);
    const double t = -1e-6 * v6;
    const kint *n = BG_NEIG + 4 * (e - 1);
    bool counted = false, stuck = false;
    kint next = 0;
    for (int j : kOrder) {
      if (!(s[j] < t)) continue;
      // No neighbour means the target lies beyond the boundary here. After faces 1 to 3 the
      // remaining faces are still tried, since one of them may lead round to the target; face 0
      // comes last, so nothing is left after it.
      if (n[j] == 0) {
        if (j == 0) stuck = true;
        counted = true;
        if (stuck) break;
        continue;
      }
      if (VISIT[n[j]] != STAMP) {
        next = n[j];
        break;
      }
      for (int f : kFallbacks[j]) {
        if (f < 0) break;
        if (n[f] != 0 && VISIT[n[f]] != STAMP) {
          next = n[f];
          break;
        }
      }
      if (next == 0) stuck = true;
      break;
    }
    if (next != 0) {
      e = next;
      continue;
    }
    if (!stuck && !counted) {
      E = e;
      return;
    }
    if (LAST_RESORT == 0) {
      E = -NE;
      return;
    }
    // In a positive element the shares si / v6 add up to 1 and at least one is negative by now, so
    // the count is 1 to 3 and the last element reached is taken. Shares 1.2, 0.3, -0.5 and 0 give
    // 2. Any other count goes to the exhaustive scan.
    int near = 0;
    for (double si : s)
      if (si / v6 <= 0.001) ++near;
    if (near >= 1 && near <= 3) {
      E = e;
      return;
    }
    kint found = 0, none = 1;
    tet_locate_point_exhaustive(k, BG_COOR, NE, BG_ELEM, found, none);
    E = none ? -NE : found;
    return;
  }
}

// Follows the same path as tet_locate_point_tolerant but settles for a nearby element where that
// one reports failure. E is 0 only when the target lies beyond a boundary face 0 and no earlier
// face gave a way on; beyond another boundary face the current element is kept. When the ways on
// are used up, the last neighbour examined is returned, although it was visited before.
void tet_walk_nearest_element(const kint &k, const double *BG_COOR, const kint &NE, const kint *BG_ELEM,
                              const kint *BG_NEIG, kint &E, kint *VISIT, const kint &STAMP) {
  const KernelRecord &r = tet_sd_record(k);
  double p[3];
  target(r, p);
  kint e = std::llabs(E);
  if (e < 1 || e > NE) e = 1;
  for (;;) {
    VISIT[e] = STAMP;
    double s[4];
    const double v6 = subvolumes(BG_COOR, BG_ELEM, e, p, s);
    const double t = -1e-6 * v6;
    const kint *n = BG_NEIG + 4 * (e - 1);
    kint next = 0, examined = 0;
    bool end = false;
    for (int j : kOrder) {
      if (!(s[j] < t)) continue;
      if (n[j] == 0) {
        if (j == 0) {
          E = 0;
          return;
        }
        continue;
      }
      examined = n[j];
      if (VISIT[n[j]] != STAMP) {
        next = n[j];
        break;
      }
      for (int f : kFallbacks[j]) {
        if (f < 0) break;
        if (n[f] == 0) continue;
        examined = n[f];
        if (VISIT[n[f]] != STAMP) {
          next = n[f];
          break;
        }
      }
      if (next == 0) end = true;
      break;
    }
    if (next != 0) {
      e = next;
      continue;
    }
    E = end ? examined : e;
    return;
  }
}

// Finds the weight nearest 0 and its vertex, 1 to 4. Absolute values are compared, so a point
// slightly outside counts like one slightly inside: 0.5, 0.3, 0.25 and -0.05 give INDEX 4 and
// WEIGHT 0.05. For E <= 0 INDEX is 0 and WEIGHT is not written, so the caller sets it beforehand.
void tet_smallest_barycentric_weight(const kint &, const kint *BG_ELEM, const kint &E, const double *BG_COOR,
                                     const double *X, kint &INDEX, double &WEIGHT) {
  INDEX = 0;
  if (E <= 0) return;
  double s[4];
  const double v6 = subvolumes(BG_COOR, BG_ELEM, E, X, s);
  double w[4], sum = 0;
  for (int i = 0; i < 4; ++i) {
    w[i] = s[i] / v6;
    if (std::fabs(w[i]) < 1e-15) w[i] = 0;
    sum += w[i];
  }
  for (double &wi : w) wi = std::fabs(wi / sum);
  double best = w[0];
  INDEX = 1;
  for (int i = 1; i < 4; ++i)
    if (w[i] < best) best = w[i], INDEX = i + 1;
  // A tie goes to vertex 4; among the first three the lowest number keeps it.
  if (w[3] == best) INDEX = 4;
  WEIGHT = best;
}

// Works in two phases: walks that start from the seeds of nearby vertices, then approximations for
// vertices still at 0. BG_COOR is rewritten in place, so a second call on the same array would
// transform it twice. VISIT needs 1 + NE + NV words: word 0, the element stamps, then one mark per
// vertex.
void chgefi(const kint &k, const kint *ELEM, const kint *NEIG, const kint &, const double *COOR, const kint &NV,
            double *BG_COOR, const double *COEF, const kint &NVB, const kint *BG_ELEM, const kint *BG_NEIG,
            const kint &NE, const kint *TDEP, kint *VISIT, kint &STAMP, kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  // COEF holds a factor and a shift per axis: with factor 2 and shift 10, coordinate 16 becomes 3.
  for (kint i = 0; i < NVB; ++i)
    for (int d = 0; d < 3; ++d) BG_COOR[3 * i + d] = (BG_COOR[3 * i + d] - COEF[2 * d + 1]) * (1.0 / COEF[2 * d]);
  STAMP = 0;
  std::fill_n(VISIT + 1, NE + NV, 0);
  kint *mark = VISIT + NE;  // mark[v], v = 1..NV
  // A search needs both steps together, the target in the record and a stamp no element carries
  // yet. Word 0 is stamped as well, so neighbour number 0 reads as visited.
  auto aim = [&](kint v) {
    const double *x = at(COOR, v);
    r.m_sittes.P1 = x[0], r.m_sittes.P2 = x[1], r.m_sittes.P3 = x[2];
    VISIT[0] = ++STAMP;
  };
  auto tolerant = [&](kint v, kint from, kint last_resort) {
    aim(v);
    kint e = from;
    tet_locate_point_tolerant(k, BG_COOR, NE, BG_ELEM, BG_NEIG, e, VISIT, STAMP, last_resort);
    return e;
  };
  // Phase A: seeds confirmed and handed on through the mesh.
  for (;;) {
    kint found = 0;
    // Only vertices without a seed are tried. A failed walk leaves 0, so another neighbour or a
    // later sweep can try again.
    auto attempt = [&](kint v, kint from) {
      if (SEEDS[v - 1] != 0) return;
      const kint e = tolerant(v, from, 0);
      if (e == -NE) return;
      SEEDS[v - 1] = e;
      mark[v] = 1;
      ++found;
    };
    for (kint l = 1; l <= NV; ++l) {
      if (SEEDS[l - 1] == 0) continue;
      if (mark[l] == 0) {
        const kint e = tolerant(l, std::llabs(SEEDS[l - 1]), 0);
        if (e != -NE) {
          SEEDS[l - 1] = e;
          mark[l] = 1;
          ++found;
        }
      }
      // A seed that could not be confirmed stays as it was but is not handed on.
      if (mark[l] == 0) continue;
      const kint p = TDEP[l - 1];
      if (p <= 0) continue;
      const kint *pv = ELEM + 4 * (p - 1);
      for (int i = 0; i < 4; ++i) {
        const kint v = std::llabs(pv[i]);
        if (v != l) attempt(v, SEEDS[l - 1]);
      }
      const kint *pn = NEIG + 4 * (p - 1);
      for (int i = 0; i < 4; ++i) {
        const kint q = pn[i];
        if (q <= 0) continue;
        // The vertex of q whose neighbour word names p is the one opposite the shared face; the
        // other three belong to p and were dealt with above.
        for (int j = 0; j < 4; ++j)
          if (NEIG[4 * (q - 1) + j] == p) attempt(std::llabs(ELEM[4 * (q - 1) + j]), SEEDS[l - 1]);
      }
    }
    // A sweep with 100 finds or fewer ends the phase and leaves the remaining vertices to phase B;
    // so does one that settled all NV at once.
    if (!(found > 100) || found == NV) break;
  }
  // The tolerant walk accepts a point up to 1e-6 of 6V beyond a face of its
  // element. Where the point lies in the element across that face, the
  // strict walk finds it and the seed becomes that element; a point beyond
  // the background's boundary keeps its element.
  for (kint v = 1; v <= NV; ++v) {
    const kint e = SEEDS[v - 1];
    if (e <= 0 || e > NE || contains(BG_COOR, BG_ELEM, e, at(COOR, v))) continue;
    aim(v);
    kint f = e, face = 0;
    tet_locate_point_walk(k, BG_COOR, NE, BG_ELEM, BG_NEIG, f, face, VISIT, STAMP);
    if (f > 0 && f != e && contains(BG_COOR, BG_ELEM, f, at(COOR, v))) SEEDS[v - 1] = f;
  }
  auto missing = [&] {
    kint n = 0;
    // Negative seeds count as present; only 0 is missing.
    for (kint v = 0; v < NV; ++v) n += SEEDS[v] == 0;
    return n;
  };
  kint left = missing();
  if (left == 0) return;
  // Phase B: approximate seeds from the neighbours' elements.
  for (;;) {
    for (kint m = 1; m <= NV; ++m) {
      if (SEEDS[m - 1] != 0) continue;
      const kint p = TDEP[m - 1];
      if (kw::IMPRE(r) < 0)
        tet_unit_write(k, kw::IMPRIM(r),
                       KernelLine().text(" chgefi ").integer(m).integer(p).text(" pas de germe ").view());
      if (p <= 0) continue;
      kint cand[4], nc = 0, fallback = 0, relocated = 0;
      for (int i = 0; i < 4; ++i) {
        const kint v = std::llabs(ELEM[4 * (p - 1) + i]);
        if (v == m) continue;
        const kint s = SEEDS[v - 1];
        if (s > 0) {
          // Repeats are caught only against the seed handled just before: seeds 7, 7, 9 cost two
          // walks, 7, 9, 7 cost three.
          if (s == relocated) continue;
          relocated = s;
          const kint e = tolerant(v, s, 1);
          if (e != -NE) cand[nc++] = e;
        } else if (s < 0) {
          fallback = s;
        }
      }
      if (nc == 0) {
        // With no located neighbour, m takes over a neighbour's approximate seed, or stays at 0
        // for the next sweep.
        SEEDS[m - 1] = fallback;
        continue;
      }
      kint res[3] = {0, 0, 0};
      const double *xm = at(COOR, m);
      for (kint c = 0; c < std::min<kint>(nc, 3); ++c) {
        bool reused = false;
        for (kint d = 0; d < c && !reused; ++d)
          if (cand[d] == cand[c]) res[c] = res[d], reused = true;
        if (reused) continue;
        // The walks above left another vertex as target and used up their stamps, so m has to be
        // aimed at again before each walk.
        aim(m);
        kint e = cand[c];
        tet_walk_nearest_element(k, BG_COOR, NE, BG_ELEM, BG_NEIG, e, VISIT, STAMP);
        res[c] = e;
      }
      // Element 0 loses to any other. Of two elements the one with the smaller least weight wins,
      // 0.05 over 0.2, and a tie keeps a.
      auto pick = [&](kint a, kint b) {
        if (a != 0 && b != 0) {
          kint ia = 0, ib = 0;
          double wa = 0, wb = 0;
          tet_smallest_barycentric_weight(k, BG_ELEM, a, BG_COOR, xm, ia, wa);
          tet_smallest_barycentric_weight(k, BG_ELEM, b, BG_COOR, xm, ib, wb);
          return wb < wa ? b : a;
        }
        return a != 0 ? a : b;
      };
      kint chosen = res[0];
      if (nc == 2) {
        chosen = res[1] == res[0] ? res[0] : pick(res[0], res[1]);
      } else if (nc >= 3) {
        if (res[0] == res[1]) {
          chosen = res[2] == res[0] ? res[0] : pick(res[0], res[2]);
        } else if (res[0] != 0 && res[1] != 0) {
          const kint b = pick(res[0], res[1]);
          chosen = res[2] == b ? b : pick(b, res[2]);
        } else {
          chosen = pick(res[0], res[1]);
        }
      }
      // The minus sign marks the seed as approximate: later vertices use it only as a fallback. A
      // result of 0 stays 0 and is tried again.
      SEEDS[m - 1] = -std::llabs(chosen);
    }
    const kint now = missing();
    if (now == 0) return;
    // The number missing must fall with every sweep, which ends the loop even when some vertices
    // cannot be reached.
    if (now >= left) break;
    left = now;
  }
  // LWARNI is raised just around the message and reset together with CODERR, so neither outlives
  // the report.
  if (kw::IMPRE(r) < 0) {
    kw::CODERR(r) = 19900;
    kw::LWARNI(r) = 1;
    kw::INDERR(r)[0] = missing();
    phierr(k, 9, -1);
    kw::LWARNI(r) = 0;
    kw::CODERR(r) = 0;
  }
}

// Drops the first VOFFSET vertices and numbers the rest without gaps: fixed ones keep their order,
// free ones follow as the elements first name them. With VOFFSET 8, NV_FIX 20 and NV 30, vertex 9
// becomes 1, 20 becomes 12 and the first free vertex met becomes 13. TPOI keeps the old-to-new
// table, with 0 for a free vertex no element uses. TDEP is not renumbered.
void thtra7(const kint &k, kint *ELEM, const kint &, const kint &NT, double *TCO1, double *COOR, double *TPLO,
            double *SIZES, kint *TPOI, kint *SEEDS, kint *TSGE, const kint *TDEP, kint &NV_FIX, const kint &,
            kint &NV, const kint &VOFFSET, const double *COEF, const kint &A, const kint &B) {
  const KernelRecord &r = tet_sd_record(k);
  const kint m = VOFFSET, f = NV_FIX, n = NV;
  const bool trace = kw::IMPRE(r) < 0;
  // The data move through copies because a new number can exceed the old one: in the example above
  // vertex 21 may become 22, and a direct write would destroy old 22 before it is read.
  for (kint i = 1; i <= n; ++i)
    for (int d = 0; d < 3; ++d) TCO1[3 * (i - 1) + d] = (COOR[3 * (i - 1) + d] - COEF[2 * d + 1]) / COEF[2 * d];
  for (kint i = m + 1; i <= n; ++i) {
    TSGE[i - 1] = SEEDS[i - 1];
    // Sizes take the factor of the first axis, so the three factors must be equal for sizes and
    // coordinates to share one scale.
    TPLO[i - 1] = SIZES[i - 1] / COEF[0];
  }
  for (kint i = m + 1; i <= f; ++i) TPOI[i - 1] = i - m;
  for (kint i = f + 1; i <= n; ++i) TPOI[i - 1] = 0;
  if (trace)
    for (kint i = m + 1; i <= f; ++i)
      if (TDEP[i - 1] <= 0)
        tet_unit_write(k, kw::IMPRIM(r), KernelLine().text("%% WARNING : VERTEX").integer(i - m).text(" CANCELLED").view());
  kint u = f - m;
  for (kint e = 0; e < NT; ++e)
    for (int j = 0; j < 4; ++j) {
      kint &w = ELEM[4 * e + j];
      const kint old = std::llabs(w);
      // No element may still refer to a dropped vertex, as those get no entry in TPOI.
      assert(old > m && old <= n);
      if (TPOI[old - 1] == 0) TPOI[old - 1] = ++u;
      // The sign is a mark on the word, not part of the number, and is carried over.
      w = w < 0 ? -TPOI[old - 1] : TPOI[old - 1];
    }
  kint count = 0;
  for (kint o = m + 1; o <= n; ++o) {
    const kint j = TPOI[o - 1];
    if (j == 0) continue;
    for (int d = 0; d < 3; ++d) COOR[3 * (j - 1) + d] = TCO1[3 * (o - 1) + d];
    SIZES[j - 1] = TPLO[o - 1];
    SEEDS[j - 1] = TSGE[o - 1];
    ++count;
    if (SEEDS[j - 1] == 0 && trace)
      tet_unit_write(k, kw::IMPRIM(r),
                     KernelLine().text(" thtra7 ").integer(j).text(" de ").integer(o).text(" sans germe ").view());
  }
  NV = count;
  NV_FIX = f - m;
  if (A >= 1 && B >= 1 && trace) {
    tet_unit_write(k, kw::IMPRIM(r), "");
    tet_unit_write(k, kw::IMPRIM(r), KernelLine().text(" thtra7 -- ").integer(TPOI[A - 1]).integer(TPOI[B - 1]).view());
  }
}

// Samples the ratio of mesh size to background size at inner face centres (weight 1) and element
// centres (weight 2), then prints an index and a histogram. Points that cannot be located enter
// neither. An element without a positive seed at its four vertices contributes nothing.
void phiqua(const kint &k, const kint *ELEM, const kint *NEIG, const double *XYZ, const double *H, const kint &NE,
            const kint &, const kint &, const kint &, const kint *BG_ELEM, const kint *BG_NEIG,
            const double *BG_COOR, const double *BG_SIZES, const kint &NE_BG, const kint &, kint *MARKS,
            kint &STAMP, const kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  static constexpr double kBounds[11] = {0, 0.1, 0.2, 0.5, 0.707, 0.9, 1.111, 1.414, 2, 5, 10};
  kint bins[11] = {};
  kint n = 0, face_samples = 0, centre_samples = 0;
  double w = 0;
  auto bin_of = [&](double x) {
    // Intervals are closed below and open above: 0.9 falls in bin 5, which ends before 1.111, and
    // 10 falls in the last bin.
    for (int b = 0; b < 10; ++b)
      if (x < kBounds[b + 1]) return b;
    return 10;  // also not a number
  };
  // The background size at (P1, P2, P3) from element b; false when not located.
  auto locate = [&](kint &b, double &g) {
    MARKS[0] = STAMP;
    kint face = 0;
    tet_locate_point_walk(k, BG_COOR, NE_BG, BG_ELEM, BG_NEIG, b, face, MARKS, STAMP);
    // Advanced before the result is tested, so the next sample has a fresh stamp even when this
    // one failed.
    ++STAMP;
    if (b <= 0) return false;
    const auto &v = r.m_avevol;
    const auto &i = r.m_avesom;
    const double total = v.VOL1 + v.VOL2 + v.VOL3 + v.VOL4;
    g = (v.VOL1 * BG_SIZES[i.I1 - 1] + v.VOL2 * BG_SIZES[i.I2 - 1] + v.VOL3 * BG_SIZES[i.I3 - 1] +
         v.VOL4 * BG_SIZES[i.I4 - 1]) /
        total;
    return true;
  };
  auto count = [&](double x, kint weight) {
    bins[bin_of(x)] += weight;
    n += weight;
    // Only a mesh size above the map's costs anything: a ratio of 2 with weight 1 adds 0.25, a
    // ratio of 0.5 adds nothing. The index is 1 - w / n, so that first sample alone scores 0.75.
    if (x > 1) w += static_cast<double>(weight) * (1 - 1 / x) * (1 - 1 / x);
  };
  for (kint t = 1; t <= NE; ++t) {
    const kint *v = ELEM + 4 * (t - 1);
    if (v[0] < 1) continue;
    kint b = 0;
    for (int i = 0; i < 4 && b == 0; ++i)
      if (SEEDS[std::llabs(v[i]) - 1] > 0) b = SEEDS[std::llabs(v[i]) - 1];
    if (b == 0) continue;
    kint last = 0;
    for (int j = 0; j < 4; ++j) {
      // An inner face is sampled once, from its lower-numbered element; a boundary face, with no
      // neighbour number above t, is skipped.
      if (NEIG[4 * (t - 1) + j] <= t) continue;
      double c[3] = {0, 0, 0}, hm = 0;
      for (int i = 0; i < 4; ++i) {
        if (i == j) continue;
        const kint u = std::llabs(v[i]);
        for (int d = 0; d < 3; ++d) c[d] += at(XYZ, u)[d] / 3;
        hm += H[u - 1] / 3;
      }
      r.m_sittes.P1 = c[0], r.m_sittes.P2 = c[1], r.m_sittes.P3 = c[2];
      kint e = b;
      double g = 0;
      if (!locate(e, g)) continue;
      count(hm / g, 1);
      ++face_samples;
      last = e;
    }
    double c[3] = {0, 0, 0}, hm = 0;
    for (int i = 0; i < 4; ++i) {
      const kint u = std::llabs(v[i]);
      for (int d = 0; d < 3; ++d) c[d] += at(XYZ, u)[d] / 4;
      hm += H[u - 1] / 4;
    }
    r.m_sittes.P1 = c[0], r.m_sittes.P2 = c[1], r.m_sittes.P3 = c[2];
    // The search starts where the last face centre was located, and from the vertex seed only if
    // none was.
    kint e = last > 0 ? last : b;
    double g = 0;
    if (!locate(e, g)) continue;
    count(hm / g, 2);
    ++centre_samples;
  }
  kw::CODERR(r) = 0;
  kw::INDERR(r)[0] = n;
  // Nothing located: a defined index rather than 0/0.
  kw::COOERR(r)[5] = n > 0 ? 1 - w / static_cast<double>(n) : -1.0;
  phierr(k, 9, 18003);
  phierr(k, 9, 18002);
  // Integer division drops remainders, so a bin of weight 5 shows as 0 and the bins can add up to
  // less than the base. The base is the whole weight over 6, raised to 1 when it is 0 to keep the
  // percentage defined.
  for (kint &c : bins) c /= 6;
  kint base = (face_samples + 2 * centre_samples) / 6;
  if (base == 0) base = 1;
  int first = 0, last = 10;
  while (first <= 10 && bins[first] == 0) ++first;
  while (last >= 0 && bins[last] == 0) --last;
  // With every bin empty the full range is printed.
  if (first > last) first = 0, last = 10;
  const kint unit = kw::IMPRIM(r);
  for (int b = first; b <= last; ++b) {
    const double share = 100.0 * static_cast<double>(bins[b]) / static_cast<double>(base);
    KernelLine line(KernelLine::Layout::fixed);
    line.blanks(3);
    if (b < 10)
      line.fixed(kBounds[b], 6, 2).text("  < L <  ").fixed(kBounds[b + 1], 5, 2);
    else
      line.text("  10.   < L         ");
    line.text("   ").integer(std::lround(share), 3).text("%  ").integer(bins[b], 8).text(" ");
    // A full 100% gives 36 stars: a bin of 100 on a base of 200 is 50% and gets 18.
    line.text(std::string(static_cast<std::size_t>(std::clamp<long>(std::lround(0.36 * share), 0, 40)), '*'));
    tet_unit_write(k, unit, line.view());
  }
}

// MODE 4 skips the passes and leaves the preparation and the reports. Otherwise edge lengths are
// conformed before the shape passes and again between them, and an error found after a checked
// step ends the method at once. TCEN holds the logarithms of SIZES and must keep step with it.
// TTRA holds element marks up to NT_MAX and vertex marks behind them.
void tet_sizemap_optimise(const kint &k, const kint &REPEATS, const kint &MODE, kint *TCAR, kint *TCA2,
                          const kint &NNP2, const kint &NNA, kint *TCFA, kint *TCF2, const kint &, const kint &,
                          kint *TDEP, const kint &NV_FIX, kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT,
                          double *COOR, double *SIZES, double *TCEN, const kint &NV_MAX, kint &NV, kint *TTRA,
                          double &RATIO, kint *SEEDS, const kint &SWAP_FIRST) {
  KernelRecord &r = tet_sd_record(k);
  const bool trace = kw::IMPRE(r) < 0;
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_FOSIP2.data);
  r.m_compte.FACTOR = 0.99;
  r.m_compte.REFUS = 0.1;
  if (kw::IMPREA(r) > 4) prierr(k, 5, 5006);
  // A size that is not positive has no logarithm; its TCEN entry keeps what it held.
  for (kint i = 0; i < NV; ++i)
    if (SIZES[i] > 0) TCEN[i] = std::log(SIZES[i]);
  // The sign of the count is dropped because the fills and loops that follow use it as a length.
  NT = std::llabs(NT);
  if (MODE != 4) {
    if (trace) slitet(k, TCAR, TCA2, nullptr, nullptr, ELEM, nullptr, NT, TCFA, TCF2, nullptr, nullptr, COOR);
    r.m_volbd.EPSVOL = 0.001;
    // The marks are cleared to 0 and the stamp starts at 1, so no cleared word reads as marked.
    std::fill_n(TTRA + 1, std::min(2 * NT, NT_MAX), 0);
    kint stamp = 1;
    // The shape passes are judged by the map: a change stands when it keeps
    // the share of good edges of what it replaces, or while the mesh keeps
    // the share it had here (the account is counted afresh before each
    // judged pass, after the unjudged ones moved it).
    SizemapLengthAccount account{COOR, SIZES, TCEN};
    account.count(ELEM, NT);
    account.FLOOR = account.share();
    const double at_start = account.FLOOR;
    TetChangeJudge judge = account.judge();
    auto judge_now = [&]() -> const TetChangeJudge * {
      account.count(ELEM, NT);
      return &judge;
    };
    const bool tell = kw::IMPREA(r) > 4;
    // Sub-phase 41: sizes first, then the nudge of the free vertices.
    if (trace) phierr(k, 5, 15006);
    auto conform = [&](double e) {
      tet_sizemap_conform_edge_lengths(k, TCAR, TCA2, NNP2, NNA, ELEM, NEIG, NT_MAX, NT, COOR, SIZES, TCEN, NV_MAX,
                                       NV, NV_FIX, TDEP, RATIO, SEEDS, e, TTRA, stamp);
      return kw::LERROR(r) == 0;
    };
    if (!conform(2.0)) return;
    const kint first_free = NV_FIX + 1;
    kint *ball_marks = TTRA + NT_MAX + 1;
    if (first_free <= NV) tet_nudge_vertices(k, ELEM, NEIG, COOR, first_free, NV, TDEP, ball_marks, stamp);
    // Sub-phase 42: the kernel's edge-shell pass, its new vertices sized.
    if (trace) phierr(k, 5, 15007);
    const kint before = NV, process_all = 0, split = 1;
    tet_optimise_edge_shells(k, TCAR, TCA2, NNP2, ELEM, NEIG, process_all, NT_MAX, NT, COOR, SIZES, NV_MAX, NV, TDEP,
                             RATIO, split, TTRA, judge_now());
    if (kw::LERROR(r)) return;
    // The shell pass is not given TCEN, so the logarithms of the vertices it appended are added
    // here, before the account and the later passes use them.
    for (kint i = before; i < NV; ++i) TCEN[i] = std::log(SIZES[i]);
    // Sub-phase 43: operator passes, sizes again, the bad elements by shape.
    if (trace) phierr(k, 5, 15008);
    auto pass = [&] {
      tet_sizemap_optimisation_pass(k, TCAR, TCA2, NNP2, NNA, TCFA, TCF2, NNP2, NNA, ELEM, NEIG, NT_MAX, NT, COOR,
                                    SIZES, TCEN, SEEDS, NV_MAX, NV, NV_FIX, TDEP, RATIO, TTRA, stamp, judge_now());
    };
    // At most three passes run; REPEATS of 0 or less gives none.
    for (kint i = 0; i < std::min<kint>(REPEATS, 3); ++i) pass();
    if (!conform(1.4142135623730951)) return;
    r.m_compte.REFUS = 0.1;
    const kint swap_first = SWAP_FIRST != 0 ? -1 : 0;
    const double bad = tet_sizemap_bad_element_threshold(RATIO);
    tet_sizemap_treat_bad_elements(k, TCAR, TCA2, NNP2, NNA, TCFA, TCF2, NNP2, NNA, ELEM, NEIG, NT_MAX, NT, COOR, SIZES,
                                   TCEN, NV_MAX, NV, NV_FIX, swap_first, TDEP, RATIO, SEEDS, bad, TTRA, stamp,
                                   judge_now());
    if (kw::LERROR(r)) return;
    // Sub-phase 44.
    if (trace) phierr(k, 5, 15009);
    pass();
    if (!conform(2.0)) return;
    pass();
    if (tell) {
      account.count(ELEM, NT);
      tet_unit_write(
          k, kw::IMPRIM(r),
          KernelLine().text(" -- GOOD EDGES (SHARE) BEFORE AND AFTER").real(at_start).real(account.share()).view());
    }
    if (trace) {
      slitet(k, TCAR, TCA2, nullptr, nullptr, ELEM, nullptr, NT, TCFA, TCF2, nullptr, nullptr, COOR);
      slitetlf(k, TCAR, TCA2, nullptr, nullptr, ELEM, nullptr, NT, TCFA, TCF2, nullptr, nullptr, COOR, NV, nullptr);
      calvmi(k, NT, ELEM, COOR);
      conto3(k, NT, ELEM, NEIG);
      if (kw::LERROR(r)) return;
      phierr(k, 5, 15010);
    }
  }
  if (kw::IMPREA(r) > 4) {
    prierr(k, 5, 5011);
    // The passes leave inverted elements alone (marked done): the closing
    // report says how many there are.
    kw::INDERR(r)[0] = tet_sizemap_count_inverted(ELEM, NT, COOR);
    prierr(k, 5, 5045);
  }
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_FOSIP2.data);
}

// Uses the sign of the robust predicate, so a flat element, with sign 0, is counted too. Elements
// whose first word is not positive are passed over.
kint tet_sizemap_count_inverted(const kint *ELEM, const kint &NT, const double *COOR) {
  kint n = 0;
  for (kint e = 1; e <= NT; ++e) {
    const kint *v = ELEM + 4 * (e - 1);
    if (v[0] <= 0) continue;
    const double *x[4];
    for (int i = 0; i < 4; ++i) x[i] = COOR + 3 * (std::llabs(v[i]) - 1);
    if (qv::orient3d_sign(x[0], x[1], x[2], x[3]) <= 0) ++n;
  }
  return n;
}

}  // namespace qv::tetra
