// Duplicate triangles: cutting, fusing and re-assembly can leave two
// triangles on the same three vertices, so that their edges carry more than
// two triangles. One triangle of each such pair goes, chosen by the
// required marks both carry; a required triangle is reported instead.

#include <cstdint>
#include <memory>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/containers/qv_containers.h"
#include "quorvane/alloc.h"

namespace {

constexpr int kFanCapacity = 100;
// Set on a required triangle that a duplicate removal would have taken.
constexpr std::uint8_t kRequiredKept = 0x40;

bool live(const Stl_Triangle *t) { return t && t->vertex[1] && t->real(); }

// A point's key: its address in 32 bits. Keys of distinct points may meet;
// a group's members are compared point by point.
int point_key(const Stl_Point *p) {
  return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p) / alignof(Stl_Point)));
}

bool same_points(const Stl_Triangle *t, const Stl_Triangle *u) {
  const auto has = [u](const Stl_Point *p) { return u->vertex[0] == p || u->vertex[1] == p || u->vertex[2] == p; };
  return has(t->vertex[0]) && has(t->vertex[1]) && has(t->vertex[2]);
}

struct key_set_deleter {
  void operator()(qv::key_set<qv::triple_key> *set) const { qv::key_set_free(set); }
};
struct free_deleter {
  void operator()(void *p) const { quorvane_free(p); }
};

}  // namespace

int Stl_Bool::removeDuplicatesAtEdge(Stl_Triangle *t, int unlink) {
  Stl_Maillage &m = *mesh;
  if (!live(t)) return 0;
  Stl_Triedge fan[kFanCapacity];
  const int n = Stl_Triedge(t, 0).collectFanAll(fan, kFanCapacity);
  if (n < 2) return 0;
  Stl_Triedge survivor = fan[0];
  int removed = 0;
  for (int i = 1; i < n; ++i) {
    const Stl_Triedge u = fan[i];
    if (!live(survivor.triangle) || !live(u.triangle)) continue;
    if (u.triangle->vertex[u.edge] != t->vertex[0]) continue;  // not on the same three vertices
    const int scoreS = cln_tri_required_score(survivor.triangle, survivor.edge);
    const int scoreU = cln_tri_required_score(u.triangle, u.edge);
    Stl_Triangle *victim;
    if (scoreS > scoreU) {
      victim = survivor.triangle;
      survivor = u;
    } else if (scoreU > scoreS) {
      victim = u.triangle;
    } else if (u.triangle->domain() % 100 < survivor.triangle->domain() % 100) {
      victim = u.triangle;
    } else {
      victim = survivor.triangle;
      survivor = u;
    }
    if (victim->edgeFlags[0] & kEdgeWholeRequired) {
      m.warningAt("required", "0required triangle to delete", survivor.triangle);
      victim->edgeFlags[0] |= kRequiredKept;
      continue;
    }
    if (unlink) cln_tri_unlink_neighbours(Stl_Triedge(victim, 0));
    m.detachTriangleFromVertices(victim);
    cln_tri_release(m, victim);
    ++removed;
  }
  return removed;
}

int Stl_Bool::fixMultipleEdges(int unlink) {
  int removed = 0;
  mesh->forEachNumberedTriangle([&](Stl_Triangle *t) { removed += removeDuplicatesAtEdge(t, unlink); });
  return removed;
}

// One hash table of the vertex triples: linear whatever the number of
// copies, where the fan walks of the link build are quadratic in them and
// stop at their capacity.
int Stl_Bool::thinRepeatedTriangles() {
  Stl_Maillage &m = *mesh;
  long count = 0;
  m.forEachNumberedTriangle([&](Stl_Triangle *t) { count += live(t) ? 1 : 0; });
  if (count < 3) return 0;
  if (count > (1L << 30)) cln_raise("early ended process : too many triangles");
  const int n = static_cast<int>(count);
  std::unique_ptr<qv::key_set<qv::triple_key>, key_set_deleter> keys(qv::key_set_new<qv::triple_key>(n, n));
  // Per slot: the first member and how many are kept.
  struct group {
    Stl_Triangle *first;
    int kept;
  };
  std::unique_ptr<group, free_deleter> groups(static_cast<group *>(quorvane_calloc(static_cast<std::size_t>(n) + 1, sizeof(group))));
  if (!keys || !groups) cln_raise(kClnNoMemory);
  int removed = 0;
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!live(t)) return;
    const qv::int_triple key = {point_key(t->vertex[0]), point_key(t->vertex[1]), point_key(t->vertex[2])};
    const int slot = qv::key_set_insert(keys.get(), key);
    if (slot == 0) cln_raise(kClnNoMemory);
    group &g = groups.get()[slot];
    if (!g.first) g.first = t;
    if (!same_points(g.first, t)) return;  // keys met by other points: left to the later passes
    if (++g.kept <= 2) return;
    if (t->edgeFlags[0] & kEdgeWholeRequired) return;
    cln_tri_unlink_neighbours(Stl_Triedge(t, 0));
    cln_tri_release(m, t);
    ++removed;
  });
  // The balls once, rather than a walk along a ball of every copy per copy.
  if (removed) m.rebuildVertexBalls(false);
  return removed;
}

int Stl_Bool::removeDuplicatesInList(cln_pool *list) {
  if (!list || !list->initialised()) return 0;
  int removed = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  while (auto *word = static_cast<std::uintptr_t *>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = cln_link_triangle(*word);
    if (t && mesh->triangles.inRange(t) && live(t)) removed += removeDuplicatesAtEdge(t, 1);
  }
  return removed;
}

int Stl_Bool::linkTouchingOpenTriangles() {
  Stl_Maillage &m = *mesh;
  if (!m.remeshList.initialised()) return 0;
  const double c = overlapCos;
  auto dead = [&](std::uintptr_t link) {
    const Stl_Triangle *n = cln_link_triangle(link);
    return n && !live(n);
  };
  int count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.remeshList);
  while (auto *word = static_cast<std::uintptr_t *>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = cln_link_triangle(*word);
    if (!t || !m.triangles.inRange(t) || !live(t) || cln_tri_link_code(t) != 0) continue;
    int deadLinks = 0;
    for (std::uintptr_t link : t->neighbour) deadLinks += dead(link);
    if (deadLinks < 2) continue;
    for (int h = 0; h < 3; ++h) {
      if (!dead(t->neighbour[h]) || (t->vertex[h]->numberWord & 0x70000000u)) continue;
      Stl_Triedge fan[kFanCapacity];
      const int n = Stl_Triedge(t, h).collectFanAll(fan, kFanCapacity);
      for (int i = 0; i < n; ++i) {
        Stl_Triangle *u = fan[i].triangle;
        if (u == t || !live(u)) continue;
        if (m.triangleTriangleTest(t, u, nullptr, (3 + c) / 4, c, 1) != 1) continue;
        ++count;
        if (cln_tri_link_code(t) == 0 && cln_tri_link_code(u) == 0) {
          cln_tri_set_link_code(t, u, 1);
          cln_tri_set_link_code(u, t, 1);
        }
      }
    }
  }
  return count;
}
