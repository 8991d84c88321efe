/*
 * Adds new vertices on over-long edges, then thins them out. tet_aniso_edge_candidates proposes at
 * most one point per edge, takes its metric from the background mesh through
 * tet_aniso_background_metric and appends it behind the existing vertices.
 * tet_aniso_filter_candidates reads a range of such points in order, drops those too close to a
 * vertex already in the bucket grid and packs the rest from CURSOR on. The passes share COOR, MET,
 * TDEP, SEEDS and OTHER; TDEP and OTHER carry the parent edge from the first to the second.
 */
#include "tetra/sizemap/saa/tet_aniso_candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/grid_walks.h"
#include "common/numerics/vec.h"
#include "common/support/qv_metric.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_grid.h"
#include "tetra/sizemap/saa/tet_aniso_metric.h"
#include "tetra/sizemap/tet_sizemap_locate.h"

namespace qv::tetra {

namespace {

constexpr double kShortest2 = 0.502;      // both ends at least this long, squared
constexpr double kSimpson = 8.48526;      // 6 sqrt 2: the Simpson length the edge must pass
constexpr double kCloseRadius = 0.714;    // metric distance within which a vertex blocks a candidate
constexpr double kClose2 = kCloseRadius * kCloseRadius;
constexpr kint kChainLimit = 76;          // vertices searched a cell chain
constexpr double kReachCells = 6.0;       // cells searched at most each side of a candidate


}  // namespace

kint tet_aniso_background_metric(const kint &k, const double p[3], const kint &START, const kint *BG_ELEM,
                                 const kint *BG_NEIG, const kint &NTB, const double *BG_COOR, const double *BG_MET,
                                 kint *TTRA, kint &STAMP, double out[6]) {
  KernelRecord &r = tet_sd_record(k);
  // Advanced even when the call then gives up, so that no two walks share a stamp in TTRA.
  ++STAMP;
  if (START <= 0) return 0;
  r.m_sittes.P1 = p[0], r.m_sittes.P2 = p[1], r.m_sittes.P3 = p[2];
  TTRA[0] = STAMP;
  kint e = START, face = 0;
  tet_locate_point_walk(k, BG_COOR, NTB, BG_ELEM, BG_NEIG, e, face, TTRA, STAMP);
  if (e <= 0 || face != 0) return 0;
  const kint *bv = BG_ELEM + 4 * (e - 1);
  const kint row[4] = {std::llabs(bv[0]), bv[1], bv[2], bv[3]};
  double w[4];
  tet_point_in_element_coords(k, row, BG_COOR, p[0], p[1], p[2], w);
  double sum = 0.0;
  // A point slightly outside the element gives a negative weight: (-0.1, 0.3, 0.4, 0.4) is clamped
  // to (0, 0.3, 0.4, 0.4), sums to 1.1 and is divided by it. The negated test below also refuses a
  // NaN sum.
  for (double &x : w) sum += (x = std::max(x, 0.0));
  if (!(sum > 0.0)) return 0;
  for (double &x : w) x /= sum;
  if (!tet_aniso_metric_mean4(w, BG_MET + 6 * (row[0] - 1), BG_MET + 6 * (row[1] - 1), BG_MET + 6 * (row[2] - 1),
                              BG_MET + 6 * (row[3] - 1), out, tet_aniso_session_trace(k)))
    return 0;
  return e;
}

void tet_aniso_edge_candidates(const kint &k, const kint &NEDGE, const double &F, const double &, kint *TTRA,
                               kint &STAMP, const kint *A, const kint *B, kint *TDEP, double *COOR, double *MET,
                               kint &NP, const kint &, const kint &LIMIT, const kint &, const kint *BG_ELEM,
                               const kint *BG_NEIG, const kint &NTB, const kint &, const double *BG_COOR,
                               const double *BG_MET, kint *SEEDS, kint *OTHER) {
  KernelRecord &r = tet_sd_record(k);
  for (kint i = 0; i < NEDGE; ++i) {
    const kint a = A[i], b = B[i];
    const double *xa = COOR + 3 * (a - 1), *xb = COOR + 3 * (b - 1);
    double d[3];
    qv::sub3(xb, xa, d);
    const double la2 = qv::metric::square_length(MET + 6 * (a - 1), d), lb2 = qv::metric::square_length(MET + 6 * (b - 1), d);
    if (!(la2 >= kShortest2 && lb2 >= kShortest2 && (la2 >= F || lb2 >= F))) continue;
    const double la = std::sqrt(la2), lb = std::sqrt(lb2);
    // Measured from a, so the point lies nearer the end that sees the edge as longer: la = 3, lb =
    // 1 gives 0.4, the reverse 0.6.
    const double t = la > 2.0 * lb ? 0.4 : lb > 2.0 * la ? 0.6 : 0.5;
    double p[3];
    for (int c = 0; c < 3; ++c) p[c] = xa[c] + t * d[c];
    // The slot of vertex NP + 1, filled before the candidate is accepted; NP counts it only later,
    // so a rejected candidate's metric is overwritten by the next one.
    double *mp = MET + 6 * NP;
    // Located from either end's seed.
    kint e = 0;
    for (kint end : {a, b})
      if (e == 0)
        e = tet_aniso_background_metric(k, p, SEEDS[end - 1], BG_ELEM, BG_NEIG, NTB, BG_COOR, BG_MET, TTRA, STAMP, mp);
    if (e == 0) continue;
    const double lp = std::sqrt(qv::metric::square_length(mp, d));
    // With la = lb = 1.4, lp = 1.4 gives 8.4 and fails, while lp = 1.5 gives 8.8 and passes.
    if (!(4.0 * lp + la + lb > kSimpson)) continue;
    if (NP > LIMIT) {
      kw::LWARNI(r) = 1;
      kw::CODERR(r) = 4000;
      return;
    }
    ++NP;
    std::copy_n(p, 3, COOR + 3 * (NP - 1));
    TDEP[NP - 1] = -a;
    SEEDS[NP - 1] = e;
    if (OTHER) OTHER[NP - 1] = b;
  }
}

// CURSOR must not start beyond FIRST: packing copies downward in place, and a larger start would
// overwrite candidates not yet read.
void tet_aniso_filter_candidates(const kint &k, double *COOR, double *MET, const kint &FIRST, const kint &LAST,
                                 kint *TDEP, kint *SEEDS, kint *TETE, kint *LINK, kint &CURSOR, kint *OTHER,
                                 kint *REFUSED, kint *NREFUSED, bool NEXT_CELLS) {
  AnisoGrid grid(tet_sd_record(k), TETE, LINK);
  for (kint p = FIRST; p <= LAST; ++p) {
    const double *x = COOR + 3 * (p - 1), *mp = MET + 6 * (p - 1);
    double q[3];
    int c[3];
    if (!grid.cell_of(x, q, c)) continue;
    const std::size_t own = grid.frame.index(c);
    if (grid.chains.head[own] < 0) continue;
    // A vertex of the cell's chain (read through a block) within reach in
    // both metrics, among its first kChainLimit.
    auto close_in = [&](std::size_t cell) {
      kint seen = 0;
      bool hit = false;
      grid.chains.find(cell, [&](kint v) {
        // Reaching the limit ends the search with hit still false, so a vertex deeper in the chain
        // does not block.
        if (seen++ == kChainLimit) return true;
        double d[3];
        qv::sub3(x, COOR + 3 * (v - 1), d);
        hit = qv::metric::square_length(MET + 6 * (v - 1), d) <= kClose2 && qv::metric::square_length(mp, d) <= kClose2;
        return hit;
      });
      return hit;
    };
    // The window covers the candidate's ball of that radius (up to a bound):
    // the grid's cells are sized for the surface, often far below the
    // metric's sizes.
    double extent[3], w[3];
    if (!qv::metric::ball_extent(mp, kCloseRadius, extent)) extent[0] = extent[1] = extent[2] = 0.0;
    // Half-widths in cell units: extent 35 on side 10 gives 4.5, and extent 100 is capped to 7. A
    // metric without a usable extent still searches one cell around.
    for (int a = 0; a < 3; ++a) w[a] = NEXT_CELLS ? 1.0 : std::min(extent[a] / grid.side, kReachCells) + 1.0;
    int lo[3], hi[3];
    grid_unit_window(grid.frame, q, w, lo, hi);
    // The candidate's own cell is tried first, the likeliest place for a hit, and is skipped in
    // the window. The visitor returns false at a hit, which stops the walk.
    const bool near = close_in(own) || !for_each_frame_cell(grid.frame, lo, hi, [&](const int *, std::size_t cell) {
      return cell == own || !close_in(cell);
    });
    if (near) {
      if (REFUSED && OTHER) {
        REFUSED[2 * *NREFUSED] = -TDEP[p - 1];
        REFUSED[2 * *NREFUSED + 1] = OTHER[p - 1];
        ++*NREFUSED;
      }
      continue;
    }
    const kint n = CURSOR++;
    if (n != p) {
      std::copy_n(x, 3, COOR + 3 * (n - 1));
      std::copy_n(mp, 6, MET + 6 * (n - 1));
      TDEP[n - 1] = TDEP[p - 1];
      SEEDS[n - 1] = SEEDS[p - 1];
      if (OTHER) OTHER[n - 1] = OTHER[p - 1];
    }
    // Linked at once, after the copy, so that later candidates are tested against this one too: of
    // two close candidates the earlier wins.
    grid.chains.push(own, n);
  }
}

}  // namespace qv::tetra
