/*
 * Ranks the candidate refillings of a six-element shell by their worst element and hands back the
 * number of one, or 0. It reads the ring points, volumes, normals and REJETT from the record of k,
 * so both screenings, in the variant that stores normals, must have run on the same shell first.
 * The rejections it adds are written back to REJETT.
 */
#include "tetra/kernel/operators/tet_shell6_removal.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

using Vec = qv::vec3;

// Lmax N of the element of triangle (x, y, z) with the apex, the ring face
// term given.
double scale(Vec apex, Vec x, Vec y, Vec z, double face) {
  const Vec ax = x - apex, ay = y - apex, az = z - apex;
  const double l2 = std::max({qv::norm2(ax), qv::norm2(ay), qv::norm2(az), qv::norm2(y - x), qv::norm2(z - x),
                              qv::norm2(z - y)});
  // A cross product is twice a face area, and so is the length of the stored ring normal, so the
  // four terms share one scale.
  return std::sqrt(l2) *
         (face + qv::norm(qv::cross(ax, ay)) + qv::norm(qv::cross(ay, az)) + qv::norm(qv::cross(az, ax)));
}

constexpr double kVolumeRatio = 3200;

}  // namespace

void tet_eval_shell6_removal(const kint &k, const double &Q_OLD, kint &INDEX) {
  KernelRecord &r = tet_sd_record(k);
  auto &rejett = r.m_est68r.REJETT;
  const auto &v = r.m_est68v;
  const auto &w = r.m_est68w;
  Vec p[7];
  for (int i = 1; i <= 6; ++i) p[i] = {r.m_est681.DCOOR1(i), r.m_est682.DCOOR2(i), r.m_est683.DCOOR3(i)};
  const Vec a{0, 0, 0}, b{r.m_est68l.BX, r.m_est68l.BY, r.m_est68l.BZ};

  enum State : unsigned char { Unknown, Passed, Failed };
  State state[21] = {};
  double quality[21];
  double bar = Q_OLD / r.m_compte.FACTOR;
  const kint last = std::min<kint>(INDEX, 14);
  kint chosen = 0;
  for (kint m = 1; m <= last; ++m) {
    if (rejett(m) == 1) continue;
    double worst = 0;
    bool passed = true;
    for (int i = 0; i < 4 && passed; ++i) {
      const kint t = kShell6Configurations[m - 1][i];
      if (state[t] == Unknown) {
        const kint *tri = kShell6Triangles[t - 1];
        const Vec &x = p[tri[0]], &y = p[tri[1]], &z = p[tri[2]];
        const double face = std::sqrt(w.W1(t) * w.W1(t) + w.W2(t) * w.W2(t) + w.W3(t) * w.W3(t));
        quality[t] = std::min(v.WOL1(t) / scale(a, x, y, z, face), v.WOL2(t) / scale(b, x, y, z, face));
        state[t] = quality[t] > bar ? Passed : Failed;
        if (state[t] == Failed) {
          // Configuration m itself is left by the break below; the later holders of t are then
          // skipped without computing anything.
          for (kint c = m + 1; c <= 14; ++c)
            for (kint u : kShell6Configurations[c - 1])
              if (u == t) rejett(c) = 1;
          passed = false;
          break;
        }
      }
      worst = i == 0 ? quality[t] : std::min(worst, quality[t]);
    }
    if (!passed) continue;
    // Under a negative bar a configuration can pass with a worst value of zero or less: it moves
    // the bar but is not chosen.
    if (worst > 0) chosen = m;
    bar = worst;
  }
  INDEX = 0;
  if (chosen == 0) return;
  const kint first = kShell6Configurations[chosen - 1][0];
  double lo = v.WOL1(first), hi = lo;
  for (kint t : kShell6Configurations[chosen - 1])
    for (double x : {v.WOL1(t), v.WOL2(t)}) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  // Volumes from 0.01 to 40 give 40 > 32, so INDEX stays 0.
  if (hi > kVolumeRatio * lo) return;
  INDEX = chosen;
}

}  // namespace qv::tetra
