#include "tetra/sizemap/saa/tet_aniso_background_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/grid_walks.h"
#include "common/support/qv_metric.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_grid.h"
#include "tetra/sizemap/saa/tet_aniso_metric.h"

namespace qv::tetra {

namespace {

// A background grid finer than the metric would set the density: its
// vertices are taken at most one in 0.9 of metric distance.
constexpr double kClose2 = 0.81;  // 0.9^2
constexpr double kReach = 1.0;    // metric radius the window covers
// Lattice steps go up by this ratio: a side lands within 1.22 of the one asked.
constexpr double kRung = 2.8 / 2.3;
constexpr double kSkew = 0.05;        // largest off-diagonal share of a metric taken as axis-aligned
constexpr double kMostNodes = 1e6;    // lattice nodes one element may enumerate
// The background's edges, squared in the metric, where its own vertices
// fail: from the split length sqrt 2.01 to 2, whose halves are short.
constexpr double kCoarse2 = 2.01;
constexpr double kCoarseTop2 = 4.0;
constexpr double kOnFace = 1e-12;     // weight below zero still counted inside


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

namespace {

// The closeness test every volume point passes: no registered point
// within 0.9 in its metric or the point's.
struct PointFilter {
  AnisoGrid grid;
  double *COOR, *MET;
  kint *SEEDS;

  PointFilter(const KernelRecord &r, double *coor, double *met, kint *seeds, kint *tete, kint *link)
      : grid(r, tete, link), COOR(coor), MET(met), SEEDS(seeds) {}

  // 1 added, 0 left out, -1 no room (CODERR 2000, LPLMEM).
  int add(KernelRecord &r, const double p[3], const double m[6], kint seed, kint &NEXT, const kint &NPMAX) {
    double q[3];
    int c[3];
    if (!grid.cell_of(p, q, c)) return 0;
    const std::size_t own = grid.frame.index(c);
    if (grid.chains.head[own] < 0) return 0;

    auto close = [&](kint point) {
      const double *x = COOR + 3 * (point - 1);
      const double d[3] = {p[0] - x[0], p[1] - x[1], p[2] - x[2]};
      return qv::metric::square_length(m, d) <= kClose2 &&
             qv::metric::square_length(MET + 6 * (point - 1), d) <= kClose2;
    };
    // A blocked cell's chain is not read.
    auto chain_close = [&](std::size_t cell) { return grid.chains.head[cell] > 0 && grid.chains.find(cell, close) != 0; };
    if (chain_close(own)) return 0;

    // The window covers the candidate's unit ball.
    double extent[3], w[3];
    bool usable = qv::metric::ball_extent(m, kReach, extent);
    for (int a = 0; a < 3 && usable; ++a) {
      w[a] = extent[a] / grid.side + 1.0;
      usable = std::isfinite(w[a]);
    }
    if (!usable) return 0;
    int lo[3], hi[3];
    grid_unit_window(grid.frame, q, w, lo, hi);
    if (!for_each_frame_cell(grid.frame, lo, hi, [&](const int *, std::size_t cell) { return !chain_close(cell); }))
      return 0;

    if (NEXT > NPMAX) {
      kw::CODERR(r) = 2000;
      kw::LPLMEM(r) = 1;
      return -1;
    }
    const kint n = NEXT++;
    std::copy_n(p, 3, COOR + 3 * (n - 1));
    std::copy_n(m, 6, MET + 6 * (n - 1));
    SEEDS[n - 1] = seed;
    grid.chains.push(own, n);
    return 1;
  }
};

}  // namespace

void tet_aniso_add_background_points(const kint &k, double *COOR, const double *BG_COOR, double *MET,
                                     const double *BG_MET, const kint *TNEW, kint *SEEDS, const kint &COUNT,
                                     const kint *LIST, kint *TETE, kint *LINK, kint &NEXT, const kint &NPMAX) {
  KernelRecord &r = tet_sd_record(k);
  PointFilter filter(r, COOR, MET, SEEDS, TETE, LINK);
  for (kint c = 0; c < COUNT; ++c) {
    const kint v = LIST[c];
    if (filter.add(r, BG_COOR + 3 * (v - 1), BG_MET + 6 * (v - 1), TNEW[v - 1], NEXT, NPMAX) < 0) return;
  }
}

void tet_aniso_add_lattice_points(const kint &k, double *COOR, double *MET, const kint *BG_ELEM, const kint &NTB,
                                  const double *BG_COOR, const double *BG_MET, const double &SIDE, kint *SEEDS,
                                  kint *TETE, kint *LINK, kint &NEXT, const kint &NPMAX, kint *TAKEN) {
  KernelRecord &r = tet_sd_record(k);
  PointFilter filter(r, COOR, MET, SEEDS, TETE, LINK);
  // Steps on a ladder of ratio kRung from the cell width: elements whose
  // metrics fall on one rung share one lattice, so it runs on unbroken
  // through a uniform region.
  const double rung_log = std::log(kRung);
  for (kint e = 1; e <= NTB; ++e) {
    TAKEN[e - 1] = 0;
    const kint *bv = BG_ELEM + 4 * (e - 1);
    const kint row[4] = {std::llabs(bv[0]), bv[1], bv[2], bv[3]};
    double mean[6] = {0, 0, 0, 0, 0, 0}, lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (kint v : row) {
      for (int c = 0; c < 6; ++c) mean[c] += 0.25 * BG_MET[6 * (v - 1) + c];
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], BG_COOR[3 * (v - 1) + a]);
        hi[a] = std::max(hi[a], BG_COOR[3 * (v - 1) + a]);
      }
    }
    // Only near axis-aligned metrics: a lattice on the axes is unit there.
    const double d[3] = {mean[qv::metric::M11], mean[qv::metric::M22], mean[qv::metric::M33]};
    if (!(d[0] > 0.0 && d[1] > 0.0 && d[2] > 0.0)) continue;
    if (std::fabs(mean[qv::metric::M21]) > kSkew * std::sqrt(d[0] * d[1]) ||
        std::fabs(mean[qv::metric::M31]) > kSkew * std::sqrt(d[0] * d[2]) ||
        std::fabs(mean[qv::metric::M32]) > kSkew * std::sqrt(d[1] * d[2]))
      continue;
    // Only where the background's shortest edge halves short: a finer
    // background's vertices, thinned to 0.9 apart, and a coarser one's,
    // halved into the band, serve as they are.
    double shortest2 = HUGE_VAL;
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) {
        const double *xa = BG_COOR + 3 * (row[a] - 1), *xb = BG_COOR + 3 * (row[b] - 1);
        const double dd[3] = {xb[0] - xa[0], xb[1] - xa[1], xb[2] - xa[2]};
        shortest2 = std::min(shortest2, qv::metric::square_length(mean, dd));
      }
    if (!(shortest2 >= kCoarse2 && shortest2 <= kCoarseTop2)) continue;
    double step[3];
    kint first[3], last[3];
    double count = 1.0;
    for (int a = 0; a < 3; ++a) {
      // The smallest rung at least SIDE long in the metric.
      const double n = std::ceil(std::log(SIDE / (std::sqrt(d[a]) * filter.grid.side)) / rung_log - 1e-9);
      step[a] = filter.grid.side * std::pow(kRung, n);
      first[a] = static_cast<kint>(std::floor((lo[a] - filter.grid.frame.lo[a]) / step[a] - 0.5));
      last[a] = static_cast<kint>(std::ceil((hi[a] - filter.grid.frame.lo[a]) / step[a]));
      count *= static_cast<double>(last[a] - first[a] + 1);
    }
    if (!(count < kMostNodes)) continue;
    TAKEN[e - 1] = 1;
    for (kint i = first[0]; i <= last[0]; ++i)
      for (kint j = first[1]; j <= last[1]; ++j)
        for (kint l = first[2]; l <= last[2]; ++l)
          for (double shift : {0.0, 0.5}) {
            const double p[3] = {filter.grid.frame.lo[0] + (static_cast<double>(i) + shift) * step[0],
                                 filter.grid.frame.lo[1] + (static_cast<double>(j) + shift) * step[1],
                                 filter.grid.frame.lo[2] + (static_cast<double>(l) + shift) * step[2]};
            bool outside = false;
            for (int a = 0; a < 3; ++a) outside = outside || p[a] < lo[a] || p[a] > hi[a];
            if (outside) continue;
            double w[4];
            tet_point_in_element_coords(k, row, BG_COOR, p[0], p[1], p[2], w);
            // Nodes on a shared face go to both elements; the closeness test keeps one.
            if (!(w[0] >= -kOnFace && w[1] >= -kOnFace && w[2] >= -kOnFace && w[3] >= -kOnFace)) continue;
            double sum = 0.0;
            for (double &x : w) sum += (x = std::max(x, 0.0));
            if (!(sum > 0.0)) continue;
            for (double &x : w) x /= sum;
            double m[6];
            if (!tet_aniso_metric_mean4(w, BG_MET + 6 * (row[0] - 1), BG_MET + 6 * (row[1] - 1),
                                        BG_MET + 6 * (row[2] - 1), BG_MET + 6 * (row[3] - 1), m,
                                        tet_aniso_session_trace(k)))
              continue;
            if (filter.add(r, p, m, e, NEXT, NPMAX) < 0) return;
          }
  }
}

}  // namespace qv::tetra
