#include "tetra/sizemap/saa/tet_aniso_candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "common/support/qv_metric.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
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
    const double t = la > 2.0 * lb ? 0.4 : lb > 2.0 * la ? 0.6 : 0.5;
    double p[3];
    for (int c = 0; c < 3; ++c) p[c] = xa[c] + t * d[c];
    double *mp = MET + 6 * NP;
    // Located from either end's seed.
    kint e = 0;
    for (kint end : {a, b})
      if (e == 0)
        e = tet_aniso_background_metric(k, p, SEEDS[end - 1], BG_ELEM, BG_NEIG, NTB, BG_COOR, BG_MET, TTRA, STAMP, mp);
    if (e == 0) continue;
    const double lp = std::sqrt(qv::metric::square_length(mp, d));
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

void tet_aniso_filter_candidates(const kint &k, double *COOR, double *MET, const kint &FIRST, const kint &LAST,
                                 kint *TDEP, kint *SEEDS, kint *TETE, kint *LINK, kint &CURSOR, kint *OTHER,
                                 kint *REFUSED, kint *NREFUSED, bool NEXT_CELLS) {
  const KernelRecord &r = tet_sd_record(k);
  const double g = static_cast<double>(std::max<kint>(r.m_contr5.BOXES, 1));
  const double origin[3] = {r.m_contr5.X2MIN, r.m_contr5.Y2MIN, r.m_contr5.Z2MIN};
  const kint top[3] = {r.m_grilll.LONG1, r.m_grilll.LONG2, r.m_grilll.LONG3};
  auto cell_at = [&](kint i, kint j, kint l) -> kint & { return TETE[i + (top[0] + 1) * (j + (top[1] + 1) * l)]; };
  for (kint p = FIRST; p <= LAST; ++p) {
    const double *x = COOR + 3 * (p - 1), *mp = MET + 6 * (p - 1);
    double q[3];
    kint c[3];
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
      q[a] = (x[a] - origin[a]) / g;
      inside = inside && q[a] > -1.0 && q[a] < static_cast<double>(top[a]) + 1.0;
      c[a] = inside ? static_cast<kint>(q[a]) : 0;
    }
    if (!inside) continue;
    const kint head = cell_at(c[0], c[1], c[2]);
    if (head < 0) continue;
    // A vertex of the chain from `from` (a blocked head read by its value)
    // within reach in both metrics.
    auto close_in = [&](kint from) {
      kint v = std::llabs(from);
      for (kint seen = 0; v > 0 && seen < kChainLimit; ++seen, v = LINK[v - 1]) {
        double d[3];
        qv::sub3(x, COOR + 3 * (v - 1), d);
        if (qv::metric::square_length(MET + 6 * (v - 1), d) <= kClose2 && qv::metric::square_length(mp, d) <= kClose2) return true;
      }
      return false;
    };
    // The window covers the candidate's ball of that radius (up to a bound):
    // the grid's cells are sized for the surface, often far below the
    // metric's sizes.
    double extent[3];
    if (!qv::metric::ball_extent(mp, kCloseRadius, extent)) extent[0] = extent[1] = extent[2] = 0.0;
    kint lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      const double w = NEXT_CELLS ? 1.0 : std::min(extent[a] / g, kReachCells) + 1.0;
      const double from = q[a] - w, to = std::min(static_cast<double>(top[a]), q[a] + w);
      lo[a] = from > 0.0 ? static_cast<kint>(std::floor(from)) : 0;
      hi[a] = to > 0.0 ? static_cast<kint>(std::floor(to)) : 0;
    }
    bool near = close_in(head);
    for (kint i = lo[0]; !near && i <= hi[0]; ++i)
      for (kint j = lo[1]; !near && j <= hi[1]; ++j)
        for (kint l = lo[2]; !near && l <= hi[2]; ++l)
          if (i != c[0] || j != c[1] || l != c[2]) near = close_in(cell_at(i, j, l));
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
    kint &cell = cell_at(c[0], c[1], c[2]);
    LINK[n - 1] = cell;
    cell = n;
  }
}

}  // namespace qv::tetra
