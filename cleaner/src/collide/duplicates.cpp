// Duplicate triangles: cutting, fusing and re-assembly can leave two
// triangles on the same three vertices, so that their edges carry more than
// two triangles. One triangle of each such pair goes, chosen by the
// required marks both carry; a required triangle is reported instead.

#include "cleaner/src/clean/stl_bool.h"
#include "cleaner/src/mesh/maillage.h"

namespace {

constexpr int kFanCapacity = 100;
// Set on a required triangle that a duplicate removal would have taken.
constexpr std::uint8_t kRequiredKept = 0x40;

bool live(const Stl_Triangle *t) { return t && t->vertex[1] && t->real(); }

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
