// The sound points of a repair pass: the points whose every triangle is
// sound (each edge shared with one other triangle, not degenerate), listed
// when a pass under the driver's lock first lists a defect.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "common/numerics/vec.h"

namespace {

constexpr double kDegree = 3.141592653589793 / 180;

}  // namespace

void Stl_Bool::settleSoundPoints() {
  if (!soundPending) return;
  std::vector<const Stl_Point *> &points = *soundPending;
  soundPending = nullptr;
  Stl_Maillage &m = *mesh;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  std::vector<Stl_Point *> candidates;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed() || !p->ball) continue;
    candidates.push_back(p);
    const double c[3] = {p->x, p->y, p->z};
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
  }
  double diagonal2 = 0;
  for (int i = 0; i < 3; ++i) diagonal2 += hi[i] > lo[i] ? (hi[i] - lo[i]) * (hi[i] - lo[i]) : 0;
  const double sinLimit = std::sin(1e-3 * kDegree);
  // Each triangle's answer once, by its place in the pool: one byte a
  // triangle read near its neighbours' (a table keyed by address missed
  // the cache on almost every look-up). 0 not yet asked, 1 sound, 2 not.
  const cln_pool_positions places(m.triangles);
  std::vector<std::uint8_t> answer(static_cast<std::size_t>(m.triangles.highWater) + 2, 0);
  const auto is_sound = [&](Stl_Triangle *t) {
    const long at = places.of(t);
    std::uint8_t *slot = at > 0 && static_cast<std::size_t>(at) < answer.size() ? &answer[static_cast<std::size_t>(at)] : nullptr;
    if (slot && *slot) return *slot == 1;
    bool ok = true;
    const qv::vec3 c[3] = {{t->vertex[0]->x, t->vertex[0]->y, t->vertex[0]->z},
                           {t->vertex[1]->x, t->vertex[1]->y, t->vertex[1]->z},
                           {t->vertex[2]->x, t->vertex[2]->y, t->vertex[2]->z}};
    const double area2 = qv::norm(qv::cross(c[1] - c[0], c[2] - c[0]));
    if (!(0.5 * area2 >= 1e-12 * diagonal2)) ok = false;
    for (int k = 0; k < 3 && ok; ++k) {
      const qv::vec3 e = c[kNext[k]] - c[k], f = c[kPrev[k]] - c[k];
      const double le = qv::norm(e), lf = qv::norm(f);
      if (!(le > 0 && lf > 0) || area2 / (le * lf) < sinLimit) ok = false;
    }
    for (int k = 0; k < 3 && ok; ++k) {
      const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[k]);
      if (!n.triangle || !n.triangle->real() || m.edgeFanCount(t, k) != 2) ok = false;
    }
    if (slot) *slot = ok ? 1 : 2;
    return ok;
  };
  for (Stl_Point *p : candidates) {
    bool ok = true;
    Stl_LoopGuard guard(1000, 100);
    for (Stl_BallNode *n = p->ball; n && ok && guard.step(n); n = n->next)
      if (n->triangle && n->triangle->real()) ok = is_sound(n->triangle);
    if (ok) points.push_back(p);
  }
  std::sort(points.begin(), points.end());
  soundPoints = &points;
}
