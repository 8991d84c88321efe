// Tangent contacts: triangles of two domains lying back to back along edges
// left open by removed triangles are linked in pairs and gathered in the
// mesh's first overlap zone.

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/overlap_zone.h"

namespace {

constexpr int kFan = 100;
constexpr int kContourSteps = 19999;

bool valid(const Stl_Triangle *t) { return t && t->real(); }
int point_state(const Stl_Point *p) { return static_cast<int>((p->numberWord >> 28) & 7); }

}  // namespace

int Stl_Bool::walkMarkedContour(int mode, int *length, int *count, Stl_DirEdge e) {
  if (length) *length = 0;
  if (count) *count = 0;
  if (!valid(e.triangle)) return 0;
  const Stl_DirEdge start = e;
  int result = -1;
  const Stl_Point *previousOrigin = nullptr;
  for (int steps = 0; steps < kContourSteps; ++steps) {
    if (mode == 1) e.triangle->flags |= kTriVisited;
    if (count && cln_tri_link_code(e.triangle) == 1) ++*count;
    previousOrigin = e.origin();
    if (!e.nextMarkedEdge() || !valid(e.triangle)) return 0;
    if (length) ++*length;
    // Turning back at a dead end: the step ends where the last one began.
    if (e.extremity() == previousOrigin) result = 0;
    if (e.triangle == start.triangle && e.edge == start.edge) return result;
  }
  return 0;
}

int Stl_Bool::detectTriTangent() {
  if (!mesh) return 0;
  Stl_Maillage &m = *mesh;
  Stl_OverlapZone *zone = m.overlapZones[0];
  if (!zone || !m.remeshList.initialised()) return 0;
  zone->start(nullptr, &m, 0, 1.0);
  const double d = overlapDistance, c = overlapCos;
  Stl_Triedge fan[kFan];
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.remeshList);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!m.triangles.inRange(t) || !valid(t)) continue;
    t->flags &= ~kTriVisited;
    for (int e = 0; e < 3; ++e) {
      const Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
      if (!n || valid(n)) continue;  // only edges left open by a removed triangle
      const int state = point_state(t->vertex[e]);
      if (state != 0 && state != 2) continue;
      const Stl_Triedge self(t, e);
      const int count = self.collectFanAll(fan, kFan);
      if (count < 2) continue;
      for (int k = 0; k < count; ++k) {
        Stl_Triangle *u = fan[k].triangle;
        if (u == t || !valid(u) || u->domain() == t->domain() || self.dihedralCos(fan[k]) >= -c) continue;
        if (m.isCoveredAlongHeight(t, e, u, fan[k].edge, d, c) != -1 ||
            m.isCoveredAlongHeight(u, fan[k].edge, t, e, d, c) != -1)
          continue;
        if (cln_tri_link_code(t) == 0 && cln_tri_link_code(u) == 0) {
          cln_tri_set_link_code(t, u, 1);
          cln_tri_set_link_code(u, t, 1);
        }
        zone->addTriangle(t);
        zone->addTriangle(u);
      }
    }
  }
  return 0;
}
