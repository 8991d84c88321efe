#include "tetra/sizemap/saa/tet_aniso_background_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/support/qv_metric.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

namespace {

// A background grid finer than the metric would set the density: its
// vertices are taken at most one in 0.9 of metric distance.
constexpr double kClose2 = 0.81;  // 0.9^2
constexpr double kReach = 1.0;    // metric radius the window covers


// The cell range [lo, hi] of the window c +- w along an axis of `top` cells.
void span(double c, double w, kint top, kint &lo, kint &hi) {
  const double a = c - w, b = std::min(static_cast<double>(top), c + w);
  lo = a > 0.0 ? static_cast<kint>(a) : 0;
  hi = b > 0.0 ? static_cast<kint>(b) : 0;
}

}  // namespace

void tet_aniso_list_interior_bg_vertices(const kint &, const kint *BG_ELEM, const kint *BG_NEIG, const kint &NTB,
                                         const kint &, const kint &NVB, const kint &, kint *MARKS, kint *LIST,
                                         kint &COUNT) {
  std::fill_n(MARKS, NVB, 0);
  for (kint e = 0; e < NTB; ++e) {
    const kint *v = BG_ELEM + 4 * e, *n = BG_NEIG + 4 * e;
    for (int f = 0; f < 4; ++f) {
      if (n[f] > 0) continue;
      for (int i = 0; i < 4; ++i)
        if (i != f) MARKS[std::llabs(v[i]) - 1] = 1;
    }
  }
  COUNT = 0;
  for (kint v = 1; v <= NVB; ++v)
    if (MARKS[v - 1] == 0) LIST[COUNT++] = v;
}

void tet_aniso_add_background_points(const kint &k, double *COOR, const double *BG_COOR, double *MET,
                                     const double *BG_MET, const kint *TNEW, kint *SEEDS, const kint &COUNT,
                                     const kint *LIST, kint *TETE, kint *LINK, kint &NEXT, const kint &NPMAX) {
  KernelRecord &r = tet_sd_record(k);
  const double g = static_cast<double>(std::max<kint>(r.m_contr5.BOXES, 1));
  const double origin[3] = {r.m_contr5.X2MIN, r.m_contr5.Y2MIN, r.m_contr5.Z2MIN};
  const kint top[3] = {r.m_grilll.LONG1, r.m_grilll.LONG2, r.m_grilll.LONG3};
  auto cell_of = [&](kint i, kint j, kint l) -> kint & { return TETE[i + (top[0] + 1) * (j + (top[1] + 1) * l)]; };

  for (kint c = 0; c < COUNT; ++c) {
    const kint v = LIST[c];
    const double *p = BG_COOR + 3 * (v - 1), *m = BG_MET + 6 * (v - 1);
    double q[3];
    kint cell[3];
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
      q[a] = (p[a] - origin[a]) / g;
      inside = inside && q[a] > -1.0 && q[a] < static_cast<double>(top[a]) + 1.0;
      cell[a] = inside ? static_cast<kint>(q[a]) : 0;
    }
    if (!inside || cell_of(cell[0], cell[1], cell[2]) < 0) continue;

    auto close = [&](kint point) {
      const double *x = COOR + 3 * (point - 1);
      const double d[3] = {p[0] - x[0], p[1] - x[1], p[2] - x[2]};
      return qv::metric::square_length(m, d) <= kClose2 &&
             qv::metric::square_length(MET + 6 * (point - 1), d) <= kClose2;
    };
    auto chain_close = [&](kint head) {
      for (kint point = head; point > 0; point = LINK[point - 1])
        if (close(point)) return true;
      return false;
    };
    if (chain_close(cell_of(cell[0], cell[1], cell[2]))) continue;

    // The window covers the candidate's unit ball.
    double extent[3];
    bool usable = qv::metric::ball_extent(m, kReach, extent);
    kint lo[3], hi[3];
    for (int a = 0; a < 3 && usable; ++a) {
      const double w = extent[a] / g + 1.0;
      usable = std::isfinite(w);
      span(q[a], w, top[a], lo[a], hi[a]);
    }
    if (!usable) continue;
    bool near = false;
    for (kint i = lo[0]; i <= hi[0] && !near; ++i)
      for (kint j = lo[1]; j <= hi[1] && !near; ++j)
        for (kint l = lo[2]; l <= hi[2] && !near; ++l) near = chain_close(cell_of(i, j, l));
    if (near) continue;

    if (NEXT > NPMAX) {
      kw::CODERR(r) = 2000;
      kw::LPLMEM(r) = 1;
      return;
    }
    const kint n = NEXT++;
    std::copy_n(p, 3, COOR + 3 * (n - 1));
    std::copy_n(m, 6, MET + 6 * (n - 1));
    SEEDS[n - 1] = TNEW[v - 1];
    kint &head = cell_of(cell[0], cell[1], cell[2]);
    LINK[n - 1] = head;
    head = n;
  }
}

}  // namespace qv::tetra
