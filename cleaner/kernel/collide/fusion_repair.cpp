// The light repair of near-collisions: two triangles that nearly touch are
// made to share geometry (a vertex moved onto the other triangle's vertex or
// inserted into its edge; failing that, two close edges both split at their
// closest points), and every point touched is re-tested.

#include <cstdint>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/distance.h"
#include "common/numerics/vec.h"
#include "quorvane/alloc.h"

namespace {

constexpr std::uint8_t kNoFusion = 0x04;  // on the first edge byte: the triangle is not to be modified
constexpr std::uint8_t kEdgeMarked = 0x02;

bool required_point(const Stl_Point *p) { return (p->flags & (kPointRequired | kPointFixed)) != 0; }

qv::vec3 position(const Stl_Point *p) { return {p->x, p->y, p->z}; }

void push_point(cln_pool *list, Stl_Point *p) { *static_cast<Stl_Point **>(cln_pool_alloc(list)) = p; }

// The scratch pools and the pair set of one repair, freed on every way out.
struct FusionScratch {
  cln_pool moved{}, pairs{};
  cln_id_pair_set set{};
  FusionScratch() {
    cln_pool_init(&moved, sizeof(std::uint64_t), 1000);
    cln_pool_init(&pairs, sizeof(std::uint64_t), 1000);
  }
  ~FusionScratch() {
    cln_pool_free(&moved);
    cln_pool_free(&pairs);
    cln_id_pair_set_free(&set);
  }
};

}  // namespace

int Stl_Maillage::fusePointOnTriangle(Stl_Triangle *t, Stl_Point *p, cln_pool *moved, double tol) {
  if (t->edgeFlags[0] & kNoFusion) return 0;
  push_point(moved, p);
  const double x[3] = {p->x, p->y, p->z};
  double d = tol, closest[3];
  int code = -2;
  if (!cln_project_point_on_triangle_tol(t, x, &d, closest, &code, tol)) return 0;
  if (code >= 0 && code <= 2) {
    if (t->edgeFlags[code] & (kEdgeRequired | kEdgeMarked)) return 0;
    addPointOnTriedge(t, code, p);
    return 1;
  }
  if (code >= 3 && code <= 5) {
    Stl_Point *v = t->vertex[kNext[code - 3]];
    if (v == p) return 0;
    if (required_point(v)) {
      if (required_point(p)) return 1;
      warning("required", "fuse required points not done");
      return 0;
    }
    v->x = p->x, v->y = p->y, v->z = p->z;
    return 1;
  }
  return 0;
}

int Stl_Maillage::splitCollidingEdges(Stl_Triangle *a, int ea, Stl_Triangle *b, int eb, cln_pool *moved, double tol) {
  Stl_Point *a1 = a->vertex[kNext[ea]], *a2 = a->vertex[kPrev[ea]];
  Stl_Point *b1 = b->vertex[kNext[eb]], *b2 = b->vertex[kPrev[eb]];
  if (a1 == b1 || a1 == b2 || b1 == a2 || b2 == a2) return 0;
  const qv::vec3 pa1 = position(a1), pa2 = position(a2), pb1 = position(b1), pb2 = position(b2);
  const double la = qv::dist(pa1, pa2), lb = qv::dist(pb1, pb2);
  if (la <= 0 || lb <= 0) return 0;
  // Parallel edges have no single closest pair.
  if (qv::norm(qv::cross(pa2 - pa1, pb2 - pb1)) <= 1e-12 * la * lb) return 0;
  double s = 0, u = 0;
  if (qv::segment_segment_dist2(pa1, pa2, pb1, pb2, &s, &u) > tol * tol) return 0;
  if (s * la < tol || (1 - s) * la < tol || u * lb < tol || (1 - u) * lb < tol) return 0;
  if (a->edgeFlags[ea] & kEdgeRequired) {
    warningAt("required", "edge required T", a);
    return 0;
  }
  if (b->edgeFlags[eb] & kEdgeRequired) {
    warningAt("required", "edge required T", b);
    return 0;
  }
  const qv::vec3 mid = 0.5 * ((pa1 + s * (pa2 - pa1)) + (pb1 + u * (pb2 - pb1)));
  auto *p = static_cast<Stl_Point *>(cln_pool_alloc(&points));
  *p = Stl_Point{};
  p->x = static_cast<float>(mid.x), p->y = static_cast<float>(mid.y), p->z = static_cast<float>(mid.z);
  p->numberWord = static_cast<std::uint32_t>(cln_pool_index_of(&points, p));
  const int made = addPointOnTriedge(a, ea, p) + addPointOnTriedge(b, eb, p);
  push_point(moved, p);
  return made;
}

int Stl_Maillage::fixCollisionsByFusion(int, double fusionTol, double distance, double cosine) {
  if (!defaultsFilter || !defaultsFilter->initialised()) return 0;
  FusionScratch scratch;
  const auto triangle_word = [&](std::uint64_t w) {
    Stl_Triangle *t = cln_link_triangle(static_cast<std::uintptr_t>(w));
    return w > 30 && triangles.inRange(t) && t->real() ? t : nullptr;
  };
  // The filter's words, taken before the repairs append anything anywhere.
  const long n = static_cast<long>(defaultsFilter->liveCount);
  int total = 0;
  for (long k = 1; k < n; ++k) {
    const std::uint64_t wa = *static_cast<std::uint64_t *>(cln_pool_item(defaultsFilter, k));
    const std::uint64_t wb = *static_cast<std::uint64_t *>(cln_pool_item(defaultsFilter, k + 1));
    Stl_Triangle *a = triangle_word(wa), *b = triangle_word(wb);
    if (!a || !b) continue;
    ++k;
    const int ia = cln_link_edge(static_cast<std::uintptr_t>(wa)), ib = cln_link_edge(static_cast<std::uintptr_t>(wb));
    int count = 0;
    // The vertices are read again at each step: a fusion may change the other triangle.
    for (int j = 0; j < 3; ++j) count += fusePointOnTriangle(b, a->vertex[(ia + 1 + j) % 3], &scratch.moved, fusionTol);
    for (int j = 0; j < 3; ++j) count += fusePointOnTriangle(a, b->vertex[(ib + 1 + j) % 3], &scratch.moved, fusionTol);
    if (count == 0)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          if (a->real() && b->real() && splitCollidingEdges(a, i, b, j, &scratch.moved, fusionTol)) ++count;
    total += count;
  }
  // Re-test around every point touched, the new pairs going to a scratch list.
  cln_id_pair_set_init(&scratch.set, static_cast<long>(triangles.liveCount) > 10000 ? static_cast<long>(triangles.liveCount) : 10000);
  cln_pool *saved = defectLists[0];
  defectLists[0] = &scratch.pairs;
  try {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &scratch.moved);
    while (auto *slot = static_cast<Stl_Point **>(cln_pool_iter_next(&it)))
      if (*slot && !(*slot)->freed()) pointLocalCollisions(*slot, &scratch.set, cosine, distance);
  } catch (...) {
    defectLists[0] = saved;
    throw;
  }
  defectLists[0] = saved;
  return total;
}
