/*
 * Walks the boundary records, three vertex numbers each, to find free edges and zero lengths and
 * to turn edge lengths into vertex sizes, a grid cell and a volume threshold. A third number of 0
 * marks a segment, and the length passes skip a record whose third number is negative. Results and
 * failures travel through the kernel record of k: the INDERR or COOERR slots are filled just
 * before prierr is called, and each report overwrites the data of the one before. Both length
 * passes share the same edge helpers and fail when the shortest edge is not positive.
 */
#include "tetra/kernel/stages/tet_input_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/numerics/vec.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_free_edges.h"

namespace qv::tetra {
namespace {

// Positive, so a marked vertex differs from an untouched 0, yet under the 1e-7 limit below which
// field points treat an end as unsized.
constexpr double kNoSize = 1e-8;

// Vertices are numbered from 1: vertex 2 has its coordinates at COOR[3..5].
double length(const double *COOR, kint a, kint b) { return qv::dist3(COOR + 3 * (b - 1), COOR + 3 * (a - 1)); }

// A zero edge (A, B) of the record whose third vertex is C: 2004.
void report_zero_edge(const kint &k, double d, kint a, kint b, kint c) {
  if (d > 0) return;
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor1.CODERR = 2004;
  r.m_utvor5.INDERR(1) = a;
  r.m_utvor5.INDERR(2) = b;
  r.m_utvor5.INDERR(3) = c;
  prierr(k, 2, -1);
}

// The three edges of triangle (P, Q, R), PQ, QR, RP, each reported when
// zero.
void triangle_edges(const kint &k, const double *COOR, const kint *t, double d[3]) {
  // The order matters to inipo4: the first vertex touches d[0] and d[2], the second d[0] and d[1],
  // the third d[1] and d[2].
  d[0] = length(COOR, t[0], t[1]);
  d[1] = length(COOR, t[1], t[2]);
  d[2] = length(COOR, t[2], t[0]);
  report_zero_edge(k, d[0], t[0], t[1], t[2]);
  report_zero_edge(k, d[1], t[1], t[2], t[0]);
  report_zero_edge(k, d[2], t[0], t[2], t[1]);
}

// The minimum starts at a huge value in both callers, so a list with no measured edge passes here.
bool degenerate(const kint &k, double lmin) {
  if (lmin > 0) return false;
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor5.COOERR(1) = lmin;
  r.m_utvor1.CODERR = 2014;
  r.m_utvor4.LERROR = true;
  return true;
}

void range_report(const kint &k, double a, double b, double c, double d) {
  KernelRecord &r = tet_sd_record(k);
  if (r.m_utvor1.IMPRE >= 0) return;
  r.m_utvor5.COOERR(1) = a;
  r.m_utvor5.COOERR(2) = b;
  r.m_utvor5.COOERR(3) = c;
  r.m_utvor5.COOERR(4) = d;
  prierr(k, 5, 5021);
}

}  // namespace

void tet_check_surface_holes(const kint &k, const kint *BNDFAC, const kint &NF, const kint *, kint &FLAG) {
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor5.INDERR(1) = NF;
  prierr(k, 3, 3300);
  // LERROR doubles as the result of the search, so whatever an earlier step left in it is dropped
  // here.
  r.m_utvor4.LERROR = false;

  // At most eleven reports.
  struct Reports {
    // The callback captures nothing and gets its state through the void pointer; this object lives
    // on the stack and serves only during the search.
    const kint &k;
    KernelRecord &r;
    int count;
  } reports{k, r, 0};
  static constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  tet_find_free_edges(BNDFAC, 3, NF, kEdges, [](void *context, kint, int, kint a, kint b) {
    Reports &c = *static_cast<Reports *>(context);
    c.r.m_utvor4.LERROR = true;
    c.r.m_utvor1.CODERR = 3109;
    c.r.m_utvor5.INDERR(1) = a;
    c.r.m_utvor5.INDERR(2) = b;
    prierr(c.k, 3, -1);
    // The eleventh report returns false, which ends the search.
    return ++c.count < 11;
  }, &reports);
  // The reports have overwritten INDERR(1), so the record count is put back for the closing
  // message.
  r.m_utvor5.INDERR(1) = NF;
  prierr(k, 3, 3301);
  FLAG = r.m_utvor4.LERROR ? 1 : 0;
}

void tet_input_edge_length_range(const kint &k, const kint *BNDFAC, const kint &NF, const kint *, const kint *,
                                 const kint *, const double *COOR, double &HMIN) {
  if (NF < 1) return;
  double lmin = 1e230, lmax = 0;
  for (kint i = 1; i <= NF; ++i) {
    const kint *t = BNDFAC + 3 * (i - 1);
    if (t[2] > 0) {
      double d[3];
      triangle_edges(k, COOR, t, d);
      lmin = std::min({lmin, d[0], d[1], d[2]});
      lmax = std::max({lmax, d[0], d[1], d[2]});
    } else if (t[2] == 0) {
      const double d = length(COOR, t[0], t[1]);
      report_zero_edge(k, d, t[0], t[1], 0);
      lmin = std::min(lmin, d);
      lmax = std::max(lmax, d);
    }
  }
  // On failure, as with an empty list, HMIN keeps the caller's value.
  if (degenerate(k, lmin)) return;
  HMIN = lmin;
  range_report(k, lmin, 0, lmax, lmin);
}

void inipo4(const kint &k, const kint *BNDFAC, const kint &NF, const kint *, const kint &NP, const kint *,
            double *SUM, double *CNT, const double *COOR, const double &SCALE, double *SIZE) {
  KernelRecord &r = tet_sd_record(k);
  if (NF < 1) {
    r.m_volbd.VOLMIN = 1e-6;
    std::fill(SIZE, SIZE + std::max<kint>(NP, 0), kNoSize);
    return;
  }
  // Vertex numbers index SUM and CNT: refuse any outside 1..NP first.
  for (kint i = 1; i <= NF; ++i) {
    const kint *t = BNDFAC + 3 * (i - 1);
    if (t[2] < 0) continue;
    // The 0 that marks a segment would fail the range test, so only its two ends are checked.
    const int used = t[2] > 0 ? 3 : 2;
    for (int j = 0; j < used; ++j) {
      if (t[j] >= 1 && t[j] <= NP) continue;
      r.m_utvor1.CODERR = 9999;
      r.m_utvor6.NAMERR.assign("INIPO4");
      r.m_utvor4.LERROR = true;
      return;
    }
  }
  std::fill(SUM, SUM + NP, 0.0);
  std::fill(CNT, CNT + NP, 0.0);
  double lmin = 1e20, lmax = 0;
  kint e = 0;
  for (kint i = 1; i <= NF; ++i) {
    const kint *t = BNDFAC + 3 * (i - 1);
    if (t[2] > 0) {
      double d[3];
      triangle_edges(k, COOR, t, d);
      const double m = std::min({d[0], d[1], d[2]});
      lmin = std::min(lmin, m);
      lmax = std::max({lmax, d[0], d[1], d[2]});
      // Each triangle adds about twice an edge length per vertex: equal edges L give 0.96 * 2L +
      // 0.08 * L = 2L, matching the 2 * d of a segment. Edges PQ 3, QR 4, RP 5 give P 0.96 * 8 +
      // 0.08 * 3 = 7.92, so the shortest edge pulls slightly.
      SUM[t[0] - 1] += 0.96 * (d[0] + d[2]) + 0.08 * m;
      SUM[t[1] - 1] += 0.96 * (d[0] + d[1]) + 0.08 * m;
      SUM[t[2] - 1] += 0.96 * (d[2] + d[1]) + 0.08 * m;
      for (int j = 0; j < 3; ++j) CNT[t[j] - 1] += 1;
      e = std::max({e, t[0], t[1], t[2]});
    } else if (t[2] == 0) {
      const double d = length(COOR, t[0], t[1]);
      report_zero_edge(k, d, t[0], t[1], 0);
      lmin = std::min(lmin, d);
      for (int j = 0; j < 2; ++j) {
        SUM[t[j] - 1] += 2 * d;
        CNT[t[j] - 1] += 1;
      }
      e = std::max({e, t[0], t[1]});
    }
  }
  kint unassigned = 0;
  for (kint v = 1; v <= e; ++v) {
    // A positive sum implies a count of at least 1, so the division is defined; a vertex in no
    // record has sum 0.
    if (SUM[v - 1] > 0) {
      SIZE[v - 1] = SUM[v - 1] * r.m_utvor7.COPOID / CNT[v - 1];
    } else {
      SIZE[v - 1] = kNoSize;
      ++unassigned;
    }
  }
  // Must come before the grid fit, which divides by lmin.
  if (degenerate(k, lmin)) return;
  for (kint v = e + 1; v <= NP; ++v) {
    // Beyond the highest vertex used, a size the caller already set is kept.
    if (SIZE[v - 1] != 0) continue;
    SIZE[v - 1] = kNoSize;
    if (v < NP) ++unassigned;
  }

  // Grid cells no smaller than twice the shortest edge; a cell of 0 would
  // never grow, and the doubling stops short of overflow.
  mod::m_contr5 &box = r.m_contr5;
  mod::m_grilll &grid = r.m_grilll;
  // With BOXES 1 and a shortest edge of 3 the doubling runs 1, 2, 4, 8 and stops, as 8 / 3 is at
  // least 2. The LONG counts are recomputed only when the cell was too small.
  if (static_cast<double>(box.BOXES) / lmin < 2) {
    box.BOXES = std::max<kint>(box.BOXES, 1);
    while (static_cast<double>(box.BOXES) / lmin < 2 && box.BOXES <= std::numeric_limits<kint>::max() / 2)
      box.BOXES *= 2;
    grid.LONG1 = static_cast<kint>(box.CRECI1 / static_cast<double>(box.BOXES));
    grid.LONG2 = static_cast<kint>(box.CRECI2 / static_cast<double>(box.BOXES));
    grid.LONG3 = static_cast<kint>(box.CRECI3 / static_cast<double>(box.BOXES));
  }
  // A box thinner than one cell truncates to 0 cells; each axis needs at least one.
  for (kint *n : {&grid.LONG1, &grid.LONG2, &grid.LONG3})
    if (*n == 0) *n = 1;

  // The result stays within 0.1 and 1000: a shortest edge of 1 or less gives 0.1, 3 gives 0.9, and
  // 100 or more gives 1000.
  double volmin = lmin * lmin * std::min(lmin, 1.0) / 10;
  if (!(volmin > 0.1)) volmin = 0.1;
  r.m_volbd.VOLMIN = std::min(volmin, 1000.0);

  if (r.m_utvor1.IMPRE < 0) {
    range_report(k, lmin, r.m_volbd.VOLMIN, lmax, lmin / SCALE);
    r.m_utvor5.INDERR(1) = unassigned;
    prierr(k, 5, unassigned > 0 ? 5022 : 5023);
  }
}

}  // namespace qv::tetra
