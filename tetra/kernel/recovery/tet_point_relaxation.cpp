#include "tetra/kernel/recovery/tet_point_relaxation.h"

#include <cmath>
#include <limits>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/recovery/tu3koq.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr double kBest = 0.9995;    // an untangling or quality candidate beats best x this
constexpr double kFlatBall = 0.001;  // smallest volumes up to it start with the small step
constexpr double kQualityVolume = 0.1;
constexpr double kStepFloor = 5e-8;

constexpr tet_lattice_search kRemoveOrRelax{0.05, 0.25, 512, 5, 1, 1, 2, true, kBest, 64, false,
                                            std::numeric_limits<kint>::max()};

using Collapse = void (*)(const kint &, const kint &, kint *, const kint &, kint *, kint *, const kint *, double *,
                          kint *, const kint *, kint *, kint &);

// The removal attempt: REMOVED, and whether the ball was one of four.
void removal_attempt(const kint &k, Collapse collapse, kint *ELEM, kint *NEIG, kint *BALL, const kint &N,
                     double *COOR, kint *VELEM, kint *MARK, kint &STAMP, const kint &POINT, kint &REMOVED) {
  REMOVED = 0;
  if (N < 1) return;
  if (N == 4) {
    tet_merge_four_element_ball(k, ELEM, NEIG, 0, POINT, 0, BALL, VELEM, REMOVED);
    return;
  }
  collapse(k, POINT, BALL, N, ELEM, NEIG, nullptr, COOR, VELEM, nullptr, MARK, STAMP);
  const KernelRecord &r = tet_sd_record(k);
  if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
  REMOVED = VELEM[POINT - 1] == 0 ? 1 : 0;
}

}  // namespace

kint tet_relax_point_on_lattice(const kint &k, const tet_lattice_search &search, const kint &POINT, const kint *BALL,
                                const kint &N, const kint *ELEM, double *COOR, kint &MOVED) {
  MOVED = 0;
  if (N < 1) return 0;
  double *p = COOR + 3 * (POINT - 1);
  auto row = [&](kint i) { return ELEM + 4 * (BALL[i] - 1); };
  double vmin = 0, vneg = 0, qworst = 0;
  tet_ball_volume_quality(k, BALL, N, ELEM, COOR, vmin, vneg, qworst);
  bool untangling = vmin < 0;
  double step = untangling ? search.untangle_step : (vmin <= kFlatBall ? search.flat_step : search.valid_step);
  int width = untangling ? search.untangle_width : (vmin <= kFlatBall ? search.flat_width : search.valid_width);
  double best = untangling ? vneg : qworst;
  kint outcome = 0;
  int failures = 0;
  for (kint sweep = 0; failures <= search.failure_limit && sweep <= search.sweep_limit; ++sweep) {
    const double start[3] = {p[0], p[1], p[2]};
    double kept[3] = {0, 0, 0};
    bool found = false;
    // i outermost, all ascending: the last candidate that passes wins.
    for (int i = -width; i <= width; ++i)
      for (int j = -width; j <= width; ++j)
        for (int l = -width; l <= width; ++l) {
          if (i == 0 && j == 0 && l == 0) continue;
          const double scale = step / std::sqrt(static_cast<double>(i * i + j * j + l * l));
          p[0] = start[0] + scale * i;
          p[1] = start[1] + scale * j;
          p[2] = start[2] + scale * l;
          double sum = 0;
          bool passes = true;
          for (kint e = 0; e < N && passes; ++e) {
            const double v = tet_element_volume_sorted(k, row(e), COOR);
            if (untangling) {
              if (v <= 0) sum += std::abs(v);
              passes = !(sum > kBest * best);
            } else {
              if (search.volume_test && !(v > kQualityVolume)) {
                passes = false;
                break;
              }
              const double q = tet_element_shape_quality(k, row(e), COOR);
              if (search.volume_test ? (e == 0 && q < 0) : !(q > 0)) {
                passes = false;
                break;
              }
              sum = std::max(sum, q);
              passes = !(sum > search.quality_factor * best);
            }
          }
          if (!passes) continue;
          found = true;
          best = sum;
          kept[0] = p[0], kept[1] = p[1], kept[2] = p[2];
        }
    if (!found) {
      p[0] = start[0], p[1] = start[1], p[2] = start[2];
      step *= 0.5;
      if (step <= kStepFloor) break;
      ++failures;
      continue;
    }
    p[0] = kept[0], p[1] = kept[1], p[2] = kept[2];
    step *= 3;
    MOVED = 1;
    if (search.reset_failures) failures = 0;
    if (untangling) {
      tet_ball_volume_quality(k, BALL, N, ELEM, COOR, vmin, vneg, qworst);
      outcome = 1;
      if (vmin >= 0) {
        outcome = 2;
        untangling = false;
        best = qworst;
        width = search.width_after_untangling;
      }
    } else {
      outcome = 0;
    }
  }
  return outcome;
}

void tet_try_remove_point(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint *, kint *BALL,
                          const kint &N, double *COOR, kint *VELEM, const kint *, kint *MARK, kint &STAMP,
                          const kint &POINT, const kint *, kint &REMOVED) {
  removal_attempt(k, tu3koq, ELEM, NEIG, BALL, N, COOR, VELEM, MARK, STAMP, POINT, REMOVED);
}

void dntuep(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint *, kint *BALL, const kint &N,
            double *COOR, const kint *, kint *VELEM, const kint *, kint *MARK, kint &STAMP, const kint &POINT,
            const kint *, kint &REMOVED) {
  tet_sd_record(k).m_no2facemo.NAME.assign("DNTUEP");
  removal_attempt(k, tu3coc, ELEM, NEIG, BALL, N, COOR, VELEM, MARK, STAMP, POINT, REMOVED);
}

void tet_remove_or_relax_point(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint *, kint *BALL,
                               const kint &N, double *COOR, kint *VELEM, const kint *, kint *MARK, kint &STAMP,
                               const kint &POINT, kint &OUTCOME) {
  OUTCOME = 0;
  if (N < 1) return;
  kint removed = 0;
  removal_attempt(k, tu3koq, ELEM, NEIG, BALL, N, COOR, VELEM, MARK, STAMP, POINT, removed);
  if (N == 4) {
    OUTCOME = removed;
    return;
  }
  const KernelRecord &r = tet_sd_record(k);
  if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM || removed) return;
  kint moved = 0;
  OUTCOME = tet_relax_point_on_lattice(k, kRemoveOrRelax, POINT, BALL, N, ELEM, COOR, moved);
}

void dncolp(const kint &k, const kint *ELEM, const kint *, const kint *, const kint *, const kint *BALL,
            const kint &N, double *COOR, const kint *, const kint *, const kint *, const kint *, const kint *,
            const kint &POINT, const kint &SWEEP_LIMIT, kint &MOVED) {
  tet_sd_record(k).m_no2facemo.NAME.assign("DNCOLP");
  MOVED = 0;
  if (N < 1) return;
  const tet_lattice_search wide{1.0 / 48, 512.0 / 3, 512.0 / 3, 3, 3, 3, 3, false, 0.95, 8, true, SWEEP_LIMIT};
  tet_relax_point_on_lattice(k, wide, POINT, BALL, N, ELEM, COOR, MOVED);
}

}  // namespace qv::tetra
