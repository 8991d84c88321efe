/*
 * Merges the ends of edges that are short in the metric, working from elements whose stored
 * quality is above a threshold. The pass loop picks an edge and taecoq tries up to three ways to
 * merge it; a way moves coordinates first, tests the elements that would survive, then either puts
 * the coordinates back or deletes the edge's shell and renames one vertex. Elements and vertices
 * are numbered from 1, a deleted element has 0 as its first entry, and a removed vertex has TDEP
 * 0. TDEP supplies the start of a ball search, so it has to be moved off the shell elements when
 * they go.
 */
#include "tetra/sizemap/saa/oatcol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/support/qv_metric.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/cauger.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"

namespace qv::tetra {

namespace {

constexpr kint kListLimit = 512;

// Element 3 begins at offset 8. The neighbour table has the same layout and is addressed through
// here too.
kint *row_of(kint *ELEM, kint e) { return ELEM + 4 * (e - 1); }
const kint *row_of(const kint *ELEM, kint e) { return ELEM + 4 * (e - 1); }

// Entries may be negative, so the match is on absolute value and v must be positive.
bool holds(const kint *row, kint v) {
  for (int j = 0; j < 4; ++j)
    if (std::llabs(row[j]) == v) return true;
  return false;
}

double six_volume(const kint &k, const double *COOR, const kint *row) {
  return tet_orient4_sorted(k, COOR, std::llabs(row[0]), row[1], row[2], row[3]);
}

// Larger is worse: callers keep the maximum as the worst of a ball.
double quality(const kint &k, const kint *row, const double *COOR, const double *MET) {
  double q = 0.0;
  tet_aniso_element_quality(k, row, COOR, MET, q);
  return q;
}

struct Ball {
  kint list[kListLimit];
  kint n = 0;
};

// TDEP(v) is the starting element. Where it is 0 the list stays empty, which both collapse
// routines take as a refusal.
void ball_of(const kint &k, const kint *ELEM, const kint *NEIG, kint v, const kint *TDEP, kint *TTRA, kint &STAMP,
             Ball &b) {
  b.n = 0;
  if (TDEP[v - 1] > 0) boulem(k, ELEM, NEIG, v, TDEP[v - 1], b.list, b.n, kListLimit, TTRA, STAMP);
}

// The neighbour slot of `nb` pointing at s, or -1.
int slot_pointing_at(const kint *NEIG, kint nb, kint s) {
  const kint *r = row_of(NEIG, nb);
  for (int j = 0; j < 4; ++j)
    if (r[j] == s) return j;
  return -1;
}

// The shell of (a, b) removed, its outer neighbours linked to each other:
// checked whole first, so a broken link changes nothing.
bool delete_shell(const kint &k, kint *ELEM, kint *NEIG, kint *TDEP, const kint *shell, kint n, kint a, kint b) {
  struct Pair {
    kint p, q;
  };
  Pair pairs[kListLimit];
  for (kint i = 0; i < n; ++i) {
    const kint s = shell[i];
    const kint *r = row_of(ELEM, s);
    kint p = 0, q = 0;
    for (int j = 0; j < 4; ++j) {
      // Slot j of NEIG lies across the face opposite vertex j. Once a and b coincide, the faces
      // opposite them become one, so p and q are the two elements that will share it.
      if (std::llabs(r[j]) == a) p = row_of(NEIG, s)[j];
      if (std::llabs(r[j]) == b) q = row_of(NEIG, s)[j];
    }
    if ((p > 0 && slot_pointing_at(NEIG, p, s) < 0) || (q > 0 && slot_pointing_at(NEIG, q, s) < 0)) {
      KernelRecord &rec = tet_sd_record(k);
      kw::CODERR(rec) = 9999;
      std::memcpy(kw::NAMERR(rec), "TAECOQ  ", 8);
      kw::LERROR(rec) = 1;
      return false;
    }
    pairs[i] = {p, q};
  }
  for (kint i = 0; i < n; ++i) {
    const kint s = shell[i];
    const auto [p, q] = pairs[i];
    row_of(ELEM, s)[0] = 0;
    // With p = 7 and q = 0, element 7 gets 0 in the slot that pointed at s, and the 0 side is
    // skipped.
    for (const auto &[x, y] : {Pair{p, q}, Pair{q, p}}) {
      if (x <= 0) continue;
      const kint *rx = row_of(ELEM, x);
      // TDEP of these vertices may have named a shell element, so it is pointed at a surviving
      // neighbour.
      for (int j = 0; j < 4; ++j) TDEP[std::llabs(rx[j]) - 1] = x;
      row_of(NEIG, x)[slot_pointing_at(NEIG, x, s)] = y;
    }
  }
  return true;
}

// v replaced by t in the live elements of v's ball; TDEP(t) one of them.
void rename_vertex(kint *ELEM, kint *TDEP, const Ball &ball, kint v, kint t) {
  for (kint i = 0; i < ball.n; ++i) {
    kint *r = row_of(ELEM, ball.list[i]);
    // Runs after delete_shell, so shell elements still in the list are recognised by their zero
    // first entry.
    if (r[0] == 0) continue;
    // The sign is kept: with v = 5 and t = 9, an entry -5 becomes -9.
    for (int j = 0; j < 4; ++j)
      if (std::llabs(r[j]) == v) r[j] = r[j] < 0 ? -t : t;
    TDEP[t - 1] = ball.list[i];
  }
  TDEP[v - 1] = 0;
}

void set3(double *to, const double *from) { std::copy(from, from + 3, to); }

// 0 done, 1 refused, -1 error.
int collapse_at_midpoint(const kint &k, kint *ELEM, kint *NEIG, kint a, kint b, kint e, double *COOR, double f,
                         const double *MET, kint *TDEP, kint *TTRA, kint &STAMP) {
  Ball A, B;
  ball_of(k, ELEM, NEIG, a, TDEP, TTRA, STAMP, A);
  if (A.n == 0) return 1;
  double *pa = COOR + 3 * (a - 1), *pb = COOR + 3 * (b - 1);
  double old_a[3], old_b[3], m[3];
  set3(old_a, pa);
  set3(old_b, pb);
  for (int x = 0; x < 3; ++x) m[x] = 0.5 * (pa[x] + pb[x]);
  // q_old takes the worst quality over both balls, shell included; vmin takes the smallest volume
  // among elements off the shell, since the shell disappears. Starting vmin at 1000 means that
  // large elements are asked for no more than 1050 below.
  double q_old = 0.0, vmin = 1000.0, q_new = 0.0;
  for (kint i = 0; i < A.n; ++i) {
    const kint *r = row_of(ELEM, A.list[i]);
    q_old = std::max(q_old, quality(k, r, COOR, MET));
    if (!holds(r, b)) vmin = std::min(vmin, six_volume(k, COOR, r));
  }
  // B's old qualities are taken before a moves: with a at the midpoint the
  // shell elements are flat, and their qualities would lift the bound
  // past any collapse.
  ball_of(k, ELEM, NEIG, b, TDEP, TTRA, STAMP, B);
  if (B.n == 0) return 1;
  for (kint i = 0; i < B.n; ++i) {
    const kint *r = row_of(ELEM, B.list[i]);
    q_old = std::max(q_old, quality(k, r, COOR, MET));
    if (!holds(r, a)) vmin = std::min(vmin, six_volume(k, COOR, r));
  }
  auto restore = [&] {
    set3(pa, old_a);
    set3(pb, old_b);
    return 1;
  };
  // MET is not written: the surviving vertex a keeps its own metric at the new place.
  set3(pa, m);
  for (kint i = 0; i < A.n; ++i) {
    const kint *r = row_of(ELEM, A.list[i]);
    if (holds(r, b)) continue;
    const double vol = six_volume(k, COOR, r);
    // Negated so that a NaN volume is refused as well.
    if (!(vol > 0.01)) return restore();
    // vmin also drops to the A side's new volumes, so the B side is measured against the smallest
    // seen before or after the move.
    vmin = std::min(vmin, vol);
    q_new = std::max(q_new, quality(k, r, COOR, MET));
  }
  set3(pb, m);
  for (kint i = 0; i < B.n; ++i) {
    const kint *r = row_of(ELEM, B.list[i]);
    if (holds(r, a)) continue;
    // With vmin at 10, the new volume has to exceed 10.5.
    if (!(six_volume(k, COOR, r) > 1.05 * vmin)) return restore();
    q_new = std::max(q_new, quality(k, r, COOR, MET));
    // q_new already carries the A side's worst, so the test weighs both balls together.
    if (!(q_new <= f * q_old)) return restore();
  }
  kint shell[kListLimit], n = 0;
  tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, n, kListLimit, shell);
  // The mesh tables are still untouched here, so putting the coordinates back is enough to undo
  // the attempt.
  if (n == 0 || n >= kListLimit) return restore();
  if (!delete_shell(k, ELEM, NEIG, TDEP, shell, n, a, b)) {
    restore();
    return -1;
  }
  // B was gathered before the shell went. This leaves TDEP(b) at 0, by which oatcol later finds
  // the survivor.
  rename_vertex(ELEM, TDEP, B, b, a);
  return 0;
}

// Moves v onto t, which stays put. (a, b) is the same edge in the caller's order, for the shell
// search and the deletion; the return codes are those of collapse_at_midpoint.
int collapse_onto(const kint &k, kint *ELEM, kint *NEIG, kint v, kint t, kint a, kint b, kint e, double *COOR,
                  double f, const double *MET, kint *TDEP, kint *TTRA, kint &STAMP) {
  const kint np2s2 = tet_sd_record(k).m_areski.NP2S2;
  Ball V;
  ball_of(k, ELEM, NEIG, v, TDEP, TTRA, STAMP, V);
  if (V.n == 0) return 1;
  double q_old = 0.0, vmin = 1000.0;
  for (kint i = 0; i < V.n; ++i) {
    const kint *r = row_of(ELEM, V.list[i]);
    q_old = std::max(q_old, quality(k, r, COOR, MET));
    if (!holds(r, t)) vmin = std::min(vmin, six_volume(k, COOR, r));
  }
  double *pv = COOR + 3 * (v - 1), old[3];
  set3(old, pv);
  set3(pv, COOR + 3 * (t - 1));
  auto restore = [&] {
    set3(pv, old);
    return 1;
  };
  for (kint i = 0; i < V.n; ++i) {
    const kint *r = row_of(ELEM, V.list[i]);
    if (holds(r, t)) continue;
    if (t <= np2s2) {
      // The element would join t to three surface vertices: four in all.
      int surface = 0;
      for (int j = 0; j < 4; ++j) surface += std::llabs(r[j]) != v && std::llabs(r[j]) <= np2s2;
      if (surface >= 3) return restore();
    }
    if (!(six_volume(k, COOR, r) > 1.05 * vmin)) return restore();
    // Each surviving element is held to the bound on its own: with f = 0.9995 and an old worst of
    // 4, a quality up to 3.998 passes.
    if (quality(k, r, COOR, MET) > f * q_old) return restore();
  }
  kint shell[kListLimit], n = 0;
  tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, n, kListLimit, shell);
  if (n == 0 || n >= kListLimit) return restore();
  if (!delete_shell(k, ELEM, NEIG, TDEP, shell, n, a, b)) {
    restore();
    return -1;
  }
  rename_vertex(ELEM, TDEP, V, v, t);
  return 0;
}

// The edge is not an argument: its ends must be in IEX1 and IEX2 before the call.
bool surface_edge(const kint &k, const kint *TCAR, const kint *TCA2) {
  return tet_edge_hash_lookup_checked(k, TCAR, TCA2) != 0;
}

}  // namespace

void tet_aniso_edge_lengths(const kint &, const kint *ELEM4, const double *COOR, const double *MET, double L[6]) {
  for (int i = 0; i < 6; ++i) {
    const kint a = std::llabs(ELEM4[kLocalEdges[i][0]]), b = std::llabs(ELEM4[kLocalEdges[i][1]]);
    const double *ma = MET + 6 * (a - 1), *mb = MET + 6 * (b - 1);
    double m[6], d[3];
    // The six components are averaged, not the lengths: end metrics of 1 and 3 times the identity
    // give 2, so a unit edge has squared length 2.
    for (int c = 0; c < 6; ++c) m[c] = 0.5 * (ma[c] + mb[c]);
    for (int x = 0; x < 3; ++x) d[x] = COOR[3 * (b - 1) + x] - COOR[3 * (a - 1) + x];
    L[i] = qv::metric::square_length(m, d);
  }
}

void taecoq(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint &, const kint *EDGE, const kint &NBV,
            double *COOR, const double &F, const double *MET, kint *TDEP, const kint &, const kint &E, kint *TTRA,
            kint &STAMP, kint &DONE) {
  DONE = 0;
  const kint a = EDGE[0], b = EDGE[1];
  // Only a refusal (1) lets the next way run; success (0) or an error (-1) stops the chain.
  int result = 1;
  if (a > NBV && b > NBV) result = collapse_at_midpoint(k, ELEM, NEIG, a, b, E, COOR, F, MET, TDEP, TTRA, STAMP);
  if (result == 1 && a > NBV) result = collapse_onto(k, ELEM, NEIG, a, b, a, b, E, COOR, F, MET, TDEP, TTRA, STAMP);
  if (result == 1 && b > NBV) result = collapse_onto(k, ELEM, NEIG, b, a, a, b, E, COOR, F, MET, TDEP, TTRA, STAMP);
  // An error gives DONE 0 too, so the caller must look at LERROR to tell it from a refusal.
  DONE = result == 0;
}

void oatcol(const kint &k, const kint *TCAR, const kint *TCA2, const kint *, const kint *, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *MET, const kint &NPMAX, const kint &, const kint &NBV,
            kint *TDEP, double *TRAY, const double &THRESHOLD, kint *TTRA, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  kint &iex1 = r.m_areski.IEX1, &iex2 = r.m_areski.IEX2;
  const kint np2s2 = r.m_areski.NP2S2;
  auto is_surface = [&](kint a, kint b) {
    iex1 = a, iex2 = b;
    return a <= np2s2 && b <= np2s2 && surface_edge(k, TCAR, TCA2);
  };
  auto collapse = [&](kint e, kint a, kint b, double bound) {
    const kint edge[2] = {a, b};
    kint done = 0;
    taecoq(k, ELEM, NEIG, NEMAX, NE, edge, NBV, COOR, bound, MET, TDEP, NPMAX, e, TTRA, STAMP, done);
    return done == 1;
  };
  for (int pass = 1; pass <= 8; ++pass) {
    const double g = pass == 1 ? 0.5 : 0.705;
    // Lengths come squared, so the limits are 0.25 in the first pass and about 0.497 later.
    const double g2 = g * g;
    const kint ne = NE;
    kint collapses = 0;
    for (kint e = 1; e <= ne; ++e) {
      const kint *row = ELEM + 4 * (e - 1);
      if (row[0] <= 0 || !(TRAY[e - 1] > THRESHOLD)) continue;
      double L[6];
      tet_aniso_edge_lengths(k, row, COOR, MET, L);
      int shortest = 0;
      for (int i = 1; i < 6; ++i)
        if (L[i] < L[shortest]) shortest = i;
      if (L[shortest] > g2) continue;
      kint a = std::llabs(row[kLocalEdges[shortest][0]]), b = std::llabs(row[kLocalEdges[shortest][1]]);
      bool done = false;
      if (!is_surface(a, b)) {
        // An edge of squared length up to 0.25 may leave qualities up to 3.998 times the old
        // worst; a longer one has to bring a slight gain.
        done = collapse(e, a, b, L[shortest] <= 0.25 ? 3.998 : 0.9995);
        if (kw::LERROR(r)) return;
      }
      // A refused collapse leaves the element as it was, so row and L still hold for the remaining
      // edges.
      for (int i = 0; i < 6 && !done; ++i) {
        if (i == shortest || L[i] > g2) continue;
        a = std::llabs(row[kLocalEdges[i][0]]), b = std::llabs(row[kLocalEdges[i][1]]);
        if (is_surface(a, b)) continue;
        done = collapse(e, a, b, 0.9995);
        if (kw::LERROR(r)) return;
      }
      if (!done) continue;
      ++collapses;
      // Either end can be the one removed; a nonzero TDEP marks the one that stayed.
      kint v = TDEP[a - 1] != 0 ? a : b;
      kint ball[kListLimit], n = 0;
      boulem(k, ELEM, NEIG, v, TDEP[v - 1], ball, n, kListLimit, TTRA, STAMP);
      double worst = 0.0;
      for (kint i = 0; i < n; ++i) {
        // The pass picks later elements by TRAY, so the reshaped ball needs fresh values at once.
        TRAY[ball[i] - 1] = quality(k, ELEM + 4 * (ball[i] - 1), COOR, MET);
        worst = std::max(worst, TRAY[ball[i] - 1]);
      }
      // A merged vertex whose ball is still poor is relocated, unless it is one of the fixed
      // vertices 1..NBV.
      if (worst > 2.2 && v > NBV) {
        kint moves = 0;
        cauger(k, ELEM, NEIG, nullptr, nullptr, COOR, MET, nullptr, v, moves, TDEP, TTRA, TRAY, STAMP);
      }
    }
    if (kw::IMPRE(r) < 0) {
      tet_unit_write(k, kw::IMPRIM(r),
                     KernelLine().integer(pass).text(" oatcol : ").integer(collapses).text(" collapses").view());
      kw::INDERR(r)[0] = collapses, kw::INDERR(r)[1] = 0;
      phierr(k, 9, 29000);
    }
    // This holds for the first pass too: without a collapse at 0.5, the 0.705 limit is not tried.
    if (collapses == 0) break;
  }
  if (kw::IMPRE(r) < 0) tet_unit_write(k, kw::IMPRIM(r), "");
}

}  // namespace qv::tetra
