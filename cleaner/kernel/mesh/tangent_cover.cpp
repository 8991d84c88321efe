// Whether a triangle lies on another surface along its height: the points
// marching from the middle of one of its edges to the opposite vertex each
// find a triangle of the other surface nearby.

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

int Stl_Maillage::isCoveredAlongHeight(Stl_Triangle *t, int i, Stl_Triangle *u, int, double d, double c) {
  if (!t || !t->real() || !u || !u->real()) return 0;
  const qv::vec3 a{t->vertex[kNext[i]]->x, t->vertex[kNext[i]]->y, t->vertex[kNext[i]]->z};
  const qv::vec3 b{t->vertex[kPrev[i]]->x, t->vertex[kPrev[i]]->y, t->vertex[kPrev[i]]->z};
  const qv::vec3 v{t->vertex[i]->x, t->vertex[i]->y, t->vertex[i]->z};
  const qv::vec3 m = 0.5 * (a + b), step = (v - m) / 10.0;
  const Stl_Triedge reference(t, i);
  Stl_Triangle *current = u;
  // The triangle near m + f step from the current one, which it becomes.
  const auto covered = [&](double f) {
    double p[3];
    (m + f * step).store(p);
    double within = 2 * d;
    Stl_Triangle *found = findNearestAlignedTriangle(current, p, within, reference, nullptr, c);
    if (!found) return false;
    current = found;
    return true;
  };
  for (int k = 1; k <= 10; ++k) {
    if (covered(k)) continue;
    // Finer steps from the previous point, each of which must succeed.
    for (const double part : {0.2, 0.4, 0.6, 0.8, 1.0})
      if (!covered(k - 1 + part)) return 0;
  }
  return -1;
}
