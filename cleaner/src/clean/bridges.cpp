// Bridges: an edge shared by four triangles is re-paired so that each
// triangle's partner is the more coplanar one; a vertex where two separate
// fans meet is split, one fan taking a new point moved slightly off the
// surface. Also the fan walks these repairs and the hole filling share.

#include <cmath>

#include "cleaner/src/clean/stl_bool.h"
#include "common/numerics/vec.h"

using qv::vec3;

namespace {

constexpr double kTwoPi = 6.283185307179586;

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

bool reserved(const void *p) { return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker; }

bool live(const Stl_Triangle *t) { return t && !reserved(t) && t->real(); }

vec3 normal_of(const Stl_Triangle *t) { return {t->normal[0], t->normal[1], t->normal[2]}; }

// Calls f(triangle, edge) for every live triangle of the fan, restarted.
template <class F>
void walk_fan(Stl_VertexFan &fan, F f) {
  fan.restart(10000);
  if (!fan.active) return;
  do {
    if (live(fan.current)) f(fan.current, fan.edge);
  } while (fan.step());
}

}  // namespace

void cln_fan_clear_marks(Stl_VertexFan &fan) {
  walk_fan(fan, [](Stl_Triangle *t, int) { t->flags &= ~kTriVisited; });
}

void cln_fan_set_marks(Stl_VertexFan &fan) {
  walk_fan(fan, [](Stl_Triangle *t, int) { t->flags |= kTriVisited; });
}

double cln_fan_mean_normal(Stl_VertexFan &fan, double *normal, double *agreement) {
  vec3 sum, first;
  bool any = false;
  double agree = 1;
  walk_fan(fan, [&](Stl_Triangle *t, int) {
    const vec3 n = normal_of(t);
    if (!any) first = n, any = true;
    else agree = std::min(agree, qv::dot(first, n));
    sum += n;
  });
  const double length = qv::norm(sum);
  (length > 0 ? sum / length : sum).store(normal);
  if (agreement) *agreement = agree;
  return length;
}

double cln_fan_angle_sum(Stl_VertexFan &fan) {
  double sum = 0;
  walk_fan(fan, [&](Stl_Triangle *t, int e) {
    const vec3 g = at(t->vertex[kNext[e]]);
    const vec3 u = at(t->vertex[kPrev[e]]) - g, v = at(t->vertex[e]) - g;
    const double lu = qv::norm(u), lv = qv::norm(v);
    if (lu > 0 && lv > 0) sum += std::acos(std::max(-1.0, std::min(1.0, qv::dot(u, v) / (lu * lv))));
  });
  return sum;
}

namespace {

// Walks the record of the given kind in the defect list: f(word) for its first item.
template <class F>
int for_each_record(Stl_Maillage &m, std::uint64_t kind, F f) {
  cln_pool *list = m.defectLists[2];
  if (!list || !list->initialised()) return 0;
  int n = 0;
  bool atStart = false;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  while (auto *word = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    if (*word == kind) {
      atStart = true;
      continue;
    }
    if (atStart && *word > 22) n += f(*word);
    atStart = false;
  }
  return n;
}

}  // namespace

int Stl_Bool::fixEdgeBridges() {
  for_each_record(*mesh, 22, [&](std::uint64_t &item) { return repairEdgeBridge(static_cast<std::uintptr_t>(item)); });
  return 0;
}

int Stl_Bool::repairEdgeBridge(std::uintptr_t item) {
  Stl_Triangle *a = cln_link_triangle(item);
  const int i = cln_link_edge(item);
  if (!live(a)) return 0;
  const Stl_Triedge b = Stl_Triedge::fromLink(a->neighbour[i]);
  if (!live(b.triangle)) return 0;
  Stl_Point *p = a->vertex[kNext[i]], *q = a->vertex[kPrev[i]];
  const Stl_Triedge edgeA(a, i);
  const vec3 nA = normal_of(a), nB = normal_of(b.triangle);
  // The other triangles C of the edge in P's ball order, with D their partner:
  // the first pairing that is more coplanar crosswise is made.
  Stl_LoopGuard guard(1000, 100);
  for (Stl_BallNode *node = p->ball; node && guard.step(node); node = node->next) {
    Stl_Triangle *u = node->triangle;
    if (!live(u) || u == a || u == b.triangle) continue;
    Stl_Triedge c;
    for (int k = 0; k < 3; ++k) {
      Stl_Point *s = u->vertex[kNext[k]], *t = u->vertex[kPrev[k]];
      if ((s == p && t == q) || (s == q && t == p)) c = Stl_Triedge(u, k);
    }
    if (!c.triangle) continue;
    // A missing fourth triangle leaves the record as it is.
    const Stl_Triedge d = Stl_Triedge::fromLink(c.triangle->neighbour[c.edge]);
    if (!live(d.triangle) || d.triangle == a || d.triangle == b.triangle) continue;
    const vec3 nC = normal_of(c.triangle), nD = normal_of(d.triangle);
    const double current = std::min(qv::dot(nA, nB), qv::dot(nC, nD));
    const double alternative = std::min(qv::dot(nA, nD), qv::dot(nC, nB));
    if (!(alternative > current)) continue;
    // Partners run the edge the opposite way; a re-pairing that would break
    // that is not made.
    if (edgeA.origin() != d.end() || c.origin() != b.end()) continue;
    edgeA.linkWith(d), d.linkWith(edgeA);
    c.linkWith(b), b.linkWith(c);
    return 0;
  }
  return 0;
}

int Stl_Bool::fixPointBridges() {
  return for_each_record(*mesh, 21, [&](std::uint64_t &item) {
    if (!splitPointBridge(static_cast<std::uintptr_t>(item))) return 0;
    item = 0;
    return 1;
  });
}

int Stl_Bool::splitPointBridge(std::uintptr_t item) {
  Stl_Maillage &m = *mesh;
  Stl_Triangle *t = cln_link_triangle(item);
  if (!live(t)) return 0;
  Stl_VertexFan fanA{};
  fanA.startAt(item);
  double nA[3], aA = 1;
  cln_fan_mean_normal(fanA, nA, &aA);
  Stl_Point *p = t->vertex[kNext[cln_link_edge(item)]];
  Stl_LoopGuard guard(1000, 100);
  for (Stl_BallNode *node = p->ball; node && guard.step(node); node = node->next)
    if (node->triangle) node->triangle->flags &= ~kTriVisited;
  cln_fan_set_marks(fanA);
  Stl_Triedge startB;
  guard.init(1000, 100);
  for (Stl_BallNode *node = p->ball; node && guard.step(node) && !startB.triangle; node = node->next) {
    Stl_Triangle *u = node->triangle;
    if (!live(u) || (u->flags & kTriVisited)) continue;
    for (int k = 0; k < 3; ++k)
      if (u->vertex[kNext[k]] == p) startB = Stl_Triedge(u, k);
  }
  if (!startB.triangle) {
    cln_fan_clear_marks(fanA);
    return 0;
  }
  Stl_VertexFan fanB{};
  fanB.startAt(startB.tagged());
  double nB[3], aB = 1;
  cln_fan_mean_normal(fanB, nB, &aB);
  const vec3 n = aA > aB ? vec3::of(nA) : vec3::of(nB);
  const double d = 1.5 * std::max(overlapDistance, tolerance), offset = 0.1 * d;
  const vec3 centre = at(p);
  // The side where the fans' edges, leaving towards the moved centre, cross no triangle of the other fan.
  double side = 1;
  const auto crossings = [&](Stl_VertexFan &from, Stl_VertexFan &against, const vec3 &target) {
    double tip[3];
    target.store(tip);
    bool crossed = false;
    walk_fan(from, [&](Stl_Triangle *u, int e) {
      const Stl_Point *far = u->vertex[kPrev[e]];
      const double base[3] = {far->x, far->y, far->z};
      walk_fan(against, [&](Stl_Triangle *w, int f) {
        if (cln_segment_crosses_triangle(Stl_Triedge(w, f), base, tip)) crossed = true;
      });
    });
    return crossed;
  };
  if (crossings(fanA, fanB, centre + n * offset) || crossings(fanB, fanA, centre - n * offset)) side = -1;
  const double sumA = cln_fan_angle_sum(fanA), sumB = cln_fan_angle_sum(fanB);
  const bool moveA = std::fabs(sumA - kTwoPi) > std::fabs(sumB - kTwoPi);
  Stl_VertexFan &moving = moveA ? fanA : fanB;
  double position[3];
  (centre + n * ((moveA ? side : -side) * d)).store(position);
  Stl_Point *fresh = m.newPointAt(position);
  m.unlinkVertexUmbrella(moving);
  walk_fan(moving, [&](Stl_Triangle *u, int e) { u->vertex[kNext[e]] = fresh; });
  m.linkVertexUmbrella(moving);
  cln_fan_clear_marks(fanA);
  cln_fan_clear_marks(fanB);
  return -1;
}
