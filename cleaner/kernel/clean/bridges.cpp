// Bridges: an edge shared by four triangles is re-paired so that each
// triangle's partner is the more coplanar one; a vertex where two separate
// fans meet is split, one fan taking a new point moved slightly off the
// surface (no farther than bridgeOffsetLimit). Also the fan walks these
// repairs and the hole filling share.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <type_traits>
#include <utility>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "common/containers/union_find.h"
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
  bridgeOffsetsBounded = 0;
  bridgeOffsetAsked = 0;
  const int n = for_each_record(*mesh, 21, [&](std::uint64_t &item) {
    if (!splitPointBridge(static_cast<std::uintptr_t>(item))) return 0;
    item = 0;
    return 1;
  });
  if (bridgeOffsetsBounded) {
    char text[200];
    std::snprintf(text, sizeof text, "3 point bridges: %d of %d copies set %g off, not %g (bounded by the fusion and collision tolerances)",
                  bridgeOffsetsBounded, n, bridgeOffsetLimit, bridgeOffsetAsked);
    mesh->printInfo(text);
  }
  return n;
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
  const double asked = 1.5 * std::max(overlapDistance, tolerance);
  const bool bounded = bridgeOffsetLimit > 0 && asked > bridgeOffsetLimit;
  const double d = bounded ? bridgeOffsetLimit : asked, offset = 0.1 * d;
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
  if (bounded) ++bridgeOffsetsBounded, bridgeOffsetAsked = std::max(bridgeOffsetAsked, asked);
  // The copy's start is the apex's: the later pushes count the offset.
  const std::array<double, 3> apexStart = startOf(p);
  Stl_Point *fresh = m.newPointAt(position);
  setStart(fresh, apexStart.data());
  m.unlinkVertexUmbrella(moving);
  walk_fan(moving, [&](Stl_Triangle *u, int e) { u->vertex[kNext[e]] = fresh; });
  m.linkVertexUmbrella(moving);
  cln_fan_clear_marks(fanA);
  cln_fan_clear_marks(fanB);
  return -1;
}

namespace {

using point_pair = std::pair<const Stl_Point *, const Stl_Point *>;

point_pair pair_of(const Stl_Point *a, const Stl_Point *b) { return a < b ? point_pair{a, b} : point_pair{b, a}; }

// One edge of four triangles whose wings, in turn round the edge, bound two
// solid wedges apart from each other: each side's partner across the edge
// and the direction into its own wedge.
struct contact_edge {
  Stl_Triedge side[4];
  int partner[4];
  vec3 inward[4];
};

// The pairing of the four sides into solid wedges, or false when they do not
// make two: orientations that do not alternate, or wings too close to order.
bool pair_wedges(contact_edge &c) {
  const Stl_Point *p = c.side[0].origin(), *q = c.side[0].end();
  const vec3 o = at(p), axis = qv::normalized(at(q) - o);
  vec3 e1 = qv::cross(axis, vec3{1, 0, 0});
  if (qv::norm(e1) < 0.5) e1 = qv::cross(axis, vec3{0, 1, 0});
  e1 = qv::normalized(e1);
  const vec3 e2 = qv::cross(axis, e1);
  double angle[4];
  int inside[4];  // +1: the solid lies on the turning side of the wing
  for (int i = 0; i < 4; ++i) {
    const Stl_Triangle *t = c.side[i].triangle;
    const vec3 a = at(t->vertex[0]), b = at(t->vertex[1]), d = at(t->vertex[2]);
    const vec3 n = qv::cross(b - a, d - a);
    vec3 w = at(t->vertex[c.side[i].edge]) - o;
    w = w - axis * qv::dot(w, axis);
    if (!(qv::norm(w) > 0) || !(qv::norm(n) > 0)) return false;
    angle[i] = std::atan2(qv::dot(w, e2), qv::dot(w, e1));
    const double s = -qv::dot(n, qv::cross(axis, w));
    if (s == 0) return false;
    inside[i] = s > 0 ? 1 : -1;
  }
  int order[4] = {0, 1, 2, 3};
  std::sort(order, order + 4, [&](int x, int y) { return angle[x] < angle[y]; });
  for (int k = 0; k < 4; ++k) {
    const double gap = k < 3 ? angle[order[k + 1]] - angle[order[k]] : angle[order[0]] + 6.283185307179586 - angle[order[3]];
    if (!(gap > 1e-6)) return false;
  }
  const int first = inside[order[0]] > 0 ? 0 : 1;
  for (int k = 0; k < 4; ++k)
    if (inside[order[k]] != ((k - first) % 2 == 0 ? 1 : -1)) return false;
  for (int k = first; k < first + 4; k += 2) {
    const int i = order[k % 4], j = order[(k + 1) % 4];
    // Partners run the edge opposite ways.
    if (c.side[i].origin() != c.side[j].end()) return false;
    c.partner[i] = j, c.partner[j] = i;
    double from = angle[i], to = angle[j];
    if (to < from) to += 6.283185307179586;
    const double mid = 0.5 * (from + to);
    c.inward[i] = c.inward[j] = e1 * std::cos(mid) + e2 * std::sin(mid);
  }
  return true;
}

}  // namespace

int Stl_Bool::splitEdgeContacts() {
  Stl_Maillage &m = *mesh;
  // The edges of four, each once, in pool order of the triangles.
  std::vector<contact_edge> edges;
  std::map<point_pair, int> edgeAt;
  m.shareFanCounts();
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!live(t)) return;
    for (int k = 0; k < 3; ++k) {
      const Stl_Triedge te(t, k);
      if (m.edgeFanCount(t, k) != 4) continue;
      const point_pair key = pair_of(te.origin(), te.end());
      if (edgeAt.count(key)) continue;
      contact_edge c{};
      if (te.collectFan(c.side, 5, 0) != 4) continue;
      edgeAt[key] = pair_wedges(c) ? static_cast<int>(edges.size()) : -1;
      if (edgeAt[key] >= 0) edges.push_back(c);
    }
  });
  if (edges.empty()) return 0;
  const cln_pool_positions places(m.triangles);
  // The side of an edge of four a triangle holds, found in its record.
  const auto side_of = [&](const contact_edge &c, const Stl_Triangle *t) {
    for (int i = 0; i < 4; ++i)
      if (c.side[i].triangle == t) return i;
    return -1;
  };
  std::vector<Stl_Point *> ends;
  for (const contact_edge &c : edges) ends.push_back(c.side[0].origin()), ends.push_back(c.side[0].end());
  const cln_pool_positions pointPlaces(m.points);
  std::sort(ends.begin(), ends.end(), [&](const Stl_Point *a, const Stl_Point *b) { return pointPlaces.before(a, b); });
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  struct move {
    Stl_Triangle *triangle;
    int corner;
    Stl_Point *to;
  };
  std::vector<move> moves;
  int split = 0;
  for (Stl_Point *p : ends) {
    std::vector<Stl_Triangle *> ball;
    Stl_LoopGuard guard(1000, 100);
    for (Stl_BallNode *n = p->ball; n && guard.step(n); n = n->next)
      if (live(n->triangle)) ball.push_back(n->triangle);
    std::sort(ball.begin(), ball.end(), [&](const Stl_Triangle *a, const Stl_Triangle *b) { return places.before(a, b); });
    ball.erase(std::unique(ball.begin(), ball.end()), ball.end());
    const auto index = [&](const Stl_Triangle *t) {
      const auto it = std::find(ball.begin(), ball.end(), t);
      return it == ball.end() ? -1 : static_cast<int>(it - ball.begin());
    };
    std::vector<int> up(ball.size());
    for (std::size_t i = 0; i < up.size(); ++i) up[i] = static_cast<int>(i);
    // The sheets round p: joined across its edges of two, and across its
    // edges of four to the partner of the same wedge. Any other fan leaves p.
    bool plain = true;
    for (std::size_t i = 0; i < ball.size() && plain; ++i)
      for (int k = 0; k < 3 && plain; ++k) {
        const Stl_Triedge te(ball[i], k);
        if (te.origin() != p && te.end() != p) continue;
        const auto found = edgeAt.find(pair_of(te.origin(), te.end()));
        if (found != edgeAt.end()) {
          if (found->second < 0) plain = false;
          if (!plain) break;
          const contact_edge &c = edges[static_cast<std::size_t>(found->second)];
          const int s = side_of(c, ball[i]);
          const int j = s < 0 ? -1 : index(c.side[c.partner[s]].triangle);
          if (j < 0) plain = false;
          else qv::union_join(up, static_cast<int>(i), j);
          continue;
        }
        Stl_Triedge fan[4];
        const int n = te.collectFan(fan, 4, 0);
        if (n == 2) {
          const int j = index(fan[1].triangle);
          if (j < 0) plain = false;
          else qv::union_join(up, static_cast<int>(i), j);
        } else if (n != 1) {
          plain = false;
        }
      }
    if (!plain) continue;
    // The sheet of the first triangle keeps p; each other one meeting it on
    // an edge of four takes a copy moved into its own wedge, well below the
    // run's tolerance and the sheet's shortest edge at p.
    std::map<int, vec3> inward;
    std::map<int, double> shortest;
    for (std::size_t i = 0; i < ball.size(); ++i) {
      const int root = qv::union_root(up, static_cast<int>(i));
      double &l = shortest.emplace(root, 1e300).first->second;
      for (int k = 0; k < 3; ++k) {
        const Stl_Triedge te(ball[i], k);
        if (te.origin() != p && te.end() != p) continue;
        l = std::min(l, qv::dist(at(te.origin()), at(te.end())));
        const auto found = edgeAt.find(pair_of(te.origin(), te.end()));
        if (found == edgeAt.end()) continue;
        const contact_edge &c = edges[static_cast<std::size_t>(found->second)];
        inward[root] += c.inward[side_of(c, ball[i])];
      }
    }
    const int keeper = qv::union_root(up, 0);
    for (const auto &w : inward) {
      if (w.first == keeper || !(qv::norm(w.second) > 1e-3)) continue;
      const double d = std::min(0.1 * tolerance, 0.05 * shortest[w.first]);
      double position[3];
      (at(p) + qv::normalized(w.second) * d).store(position);
      Stl_Point *fresh = m.newPointAt(position);
      fresh->tag = p->tag;
      for (std::size_t i = 0; i < ball.size(); ++i)
        if (qv::union_root(up, static_cast<int>(i)) == w.first)
          for (int k = 0; k < 3; ++k)
            if (ball[i]->vertex[k] == p) moves.push_back({ball[i], k, fresh});
      ++split;
    }
  }
  if (!split) return 0;
  cln_note_topology_edit();
  for (const move &mv : moves) mv.triangle->vertex[mv.corner] = mv.to;
  m.rebuildVertexBalls(false);
  // Each wedge's two sides linked, where they share both ends now.
  for (const contact_edge &c : edges)
    for (int i = 0; i < 4; ++i) {
      const Stl_Triedge a = c.side[i], b = c.side[c.partner[i]];
      if (a.origin() == b.end() && a.end() == b.origin()) a.linkWith(b);
    }
  m.refreshAllNormals();
  return split;
}

int Stl_Bool::dropLooseScraps() {
  Stl_Maillage &m = *mesh;
  // A surface without a free edge has no open scrap: a clean one pays one
  // sweep, not the pieces' tables.
  bool anyOpen = false;
  m.shareFanCounts();
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    for (int k = 0; k < 3 && !anyOpen && live(t); ++k) anyOpen = m.edgeFanCount(t, k) == 1;
  });
  if (!anyOpen) return 0;
  std::vector<Stl_Triangle *> tris;
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (live(t)) tris.push_back(t);
  });
  // Pieces: triangles joined through shared points.
  std::vector<std::int32_t> up(tris.size());
  for (std::size_t i = 0; i < up.size(); ++i) up[i] = static_cast<std::int32_t>(i);
  std::unordered_map<const Stl_Point *, std::int32_t> firstAt;
  for (std::size_t i = 0; i < tris.size(); ++i)
    for (const Stl_Point *p : tris[i]->vertex) {
      const auto found = firstAt.emplace(p, static_cast<std::int32_t>(i));
      if (!found.second) qv::union_join(up, found.first->second, static_cast<std::int32_t>(i));
    }
  std::map<std::int32_t, std::vector<std::int32_t>> pieces;
  for (std::size_t i = 0; i < tris.size(); ++i) pieces[qv::union_root(up, static_cast<std::int32_t>(i))].push_back(static_cast<std::int32_t>(i));
  std::size_t largest = 0;
  for (const auto &piece : pieces) largest = std::max(largest, piece.second.size());
  int removed = 0;
  for (const auto &piece : pieces) {
    if (piece.second.size() > 20 || 50 * piece.second.size() > largest) continue;
    bool open = false;
    for (std::int32_t i : piece.second)
      for (int k = 0; k < 3 && !open; ++k) open = m.edgeFanCount(tris[static_cast<std::size_t>(i)], k) == 1;
    if (!open) continue;
    for (std::int32_t i : piece.second) {
      m.deleteTriangle(tris[static_cast<std::size_t>(i)]);
      --m.triangleCount;
      ++removed;
    }
  }
  return removed;
}

int Stl_Bool::dropFoldedPlateLenses() {
  Stl_Maillage &m = *mesh;
  if (foldedHalves.empty()) return 0;
  using Corner = std::array<float, 3>;
  const auto corner = [](const Stl_Point *p) { return Corner{p->x, p->y, p->z}; };
  // A point of a half by address, or by coordinates once renewed.
  std::unordered_map<const Stl_Point *, std::int32_t> halfAt;
  std::map<Corner, std::int32_t> halfOf;
  for (std::size_t h = 0; h < foldedHalves.size(); ++h) {
    for (const Stl_Point *p : foldedHalves[h].points) halfAt.emplace(p, static_cast<std::int32_t>(h));
    for (const Corner &c : foldedHalves[h].corners) halfOf.emplace(c, static_cast<std::int32_t>(h));
  }
  const auto half_of = [&](const Stl_Point *p) {
    const auto at = halfAt.find(p);
    if (at != halfAt.end()) return at->second;
    const auto found = halfOf.find(corner(p));
    return found == halfOf.end() ? std::int32_t(-1) : found->second;
  };
  // The live triangles on each half's points; a half whose points other
  // triangles also use is not alone.
  std::vector<std::vector<Stl_Triangle *>> touching(foldedHalves.size());
  std::vector<char> mixed(foldedHalves.size(), 0);
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!live(t)) return;
    std::int32_t h = -1;
    bool outside = false;
    for (const Stl_Point *p : t->vertex) {
      const std::int32_t g = half_of(p);
      if (g < 0) outside = true;
      else if (h < 0) h = g;
      else if (h != g) mixed[static_cast<std::size_t>(h)] = 1;
    }
    if (h < 0) return;
    if (outside) mixed[static_cast<std::size_t>(h)] = 1;
    touching[static_cast<std::size_t>(h)].push_back(t);
  });
  // A triangle turned to start at its lowest corner, its order kept.
  const auto canonical = [](const auto &a, const auto &b, const auto &c) {
    using Tri = std::array<std::decay_t<decltype(a)>, 3>;
    if (b < a && b < c) return Tri{b, c, a};
    if (c < a && c < b) return Tri{c, a, b};
    return Tri{a, b, c};
  };
  int removed = 0;
  for (std::size_t h = 0; h < foldedHalves.size(); ++h) {
    const std::vector<Stl_Triangle *> &piece = touching[h];
    if (mixed[h] || piece.empty()) continue;
    const Stl_FoldedHalf &half = foldedHalves[h];
    std::vector<std::array<Corner, 3>> kept;
    std::vector<std::array<const Stl_Point *, 3>> keptAt;
    for (std::size_t i = 0; i + 2 < half.corners.size(); i += 3) {
      kept.push_back(canonical(half.corners[i], half.corners[i + 1], half.corners[i + 2]));
      keptAt.push_back(canonical(half.points[i], half.points[i + 1], half.points[i + 2]));
    }
    std::sort(kept.begin(), kept.end());
    std::sort(keptAt.begin(), keptAt.end());
    std::size_t fromHalf = 0;
    for (const Stl_Triangle *t : piece) {
      const Stl_Point *a = t->vertex[0], *b = t->vertex[1], *c = t->vertex[2];
      fromHalf += std::binary_search(keptAt.begin(), keptAt.end(), canonical(a, b, c)) ||
                  std::binary_search(kept.begin(), kept.end(), canonical(corner(a), corner(b), corner(c)));
    }
    // Most of the copy is still there: open, or closed over its own points.
    if (2 * fromHalf < kept.size()) continue;
    for (Stl_Triangle *t : piece) {
      m.deleteTriangle(t);
      --m.triangleCount;
      ++removed;
    }
  }
  return removed;
}
