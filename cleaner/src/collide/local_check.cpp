// The re-check of the collision search's candidate pairs: each pair once,
// through the local pair test, the defective ones kept for the repairs.

#include <cstdint>
#include <cstdio>

#include "cleaner/src/base/cln_error.h"
#include "cleaner/src/collide/pair_lists.h"
#include "cleaner/src/mesh/maillage.h"
#include "quorvane/alloc.h"

namespace {

// The mesh's id-pair set k (0 triangle pairs, 1 segment/triangle, 2 point/triangle), made on first use.
cln_id_pair_set *pair_set(Stl_Maillage &m, int k) {
  // A reference to the mesh's slot, so the set made below stays with the mesh for later calls;
  // users must clear it before a new pass.
  cln_id_pair_set *&set = m.testedPairs[k];
  if (!set) {
    set = static_cast<cln_id_pair_set *>(quorvane_calloc(1, sizeof(cln_id_pair_set)));
    if (!set) cln_raise(kClnNoMemory);
    cln_id_pair_set_init(set, static_cast<long>(m.triangles.liveCount) + 1000);
  }
  return set;
}

// The range test comes before real(), so an address outside the triangle pool is never read
// through.
bool live_triangle(const Stl_Maillage &m, const Stl_Triangle *t) { return t && m.triangles.inRange(t) && t->real(); }

}  // namespace

// The list is a pool of single 64-bit words, four to a record, so code 7 for A and B is stored as
// 7, A, B, 0. cln_pair_record_next relies on this order.
void cln_pair_record_append(cln_pool *list, std::uint64_t code, const void *a, const void *b) {
  if (!list->initialised()) cln_pool_init(list, sizeof(std::uint64_t), 1024);
  const std::uint64_t words[4] = {code, reinterpret_cast<std::uintptr_t>(a), reinterpret_cast<std::uintptr_t>(b), 0};
  for (std::uint64_t w : words) *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = w;
}

// Reads 7, A, B, 0, 8, C, D, 0 as two records: the second call passes over the 0 and starts at 8.
// A record cut short ends the reading, and r is written only when true is returned.
bool cln_pair_record_next(cln_pool_iter &it, cln_pair_record &r) {
  while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    if (*w < 1 || *w > 22) continue;  // not a code: a record's trailing 0 or damage
    auto *a = static_cast<std::uint64_t *>(cln_pool_iter_next(&it));
    if (!a) return false;
    auto *b = static_cast<std::uint64_t *>(cln_pool_iter_next(&it));
    if (!b) return false;
    if (*a < 23 || *b < 23) continue;  // a marker, not an element
    r.code = static_cast<int>(*w);
    r.first = *a, r.second = *b;
    return true;
  }
  return false;
}

// Gives -1 for a pair already in set 2, 10 for a point nearer than tol, else 0. The set must be
// cleared before each pass, or pairs of the last one come back as -1.
int Stl_Maillage::classifyPointTriangle(Stl_Point *p, Stl_Triangle *t, double tol) {
  if (cln_id_pair_set_insert(pair_set(*this, 2), p->number(), static_cast<std::uint32_t>(t->number))) return -1;
  const double x[3] = {p->x, p->y, p->z};
  // Starting d at tol with a strict comparison means a distance left unchanged is no hit.
  double d = tol, closest[3];
  int code = 0;
  return cln_project_point_on_triangle(t, x, &d, closest, nullptr, &code) && d < tol ? 10 : 0;
}

// Rebuilds defaultsFilter from the triangle pairs that still fail, then counts the segment and
// point hits, which this method does not append. Returns the sum of the counts, -1 without a
// candidate list, or 0 without a filter pool.
int Stl_Maillage::detectLocalColision(int level, double tol, double cosMax) {
  if (!pPoolTriTest) return -1;
  if (!defaultsFilter) {
    warning("init", "no pool defaultsFilter");
    return 0;
  }
  if (defaultsFilter->initialised()) cln_pool_reset(defaultsFilter);
  else cln_pool_init(defaultsFilter, sizeof(std::uint64_t), 1024);
  cln_id_pair_set *tested = pair_set(*this, 0);
  cln_id_pair_set_clear(tested);

  int tangent = 0, secant = 0, onEdge = 0, segCount = 0, pntCount = 0;
  cln_pair_record r{};
  cln_pool_iter it;
  if (pPoolTriTest->initialised()) {
    cln_pool_iter_init(&it, pPoolTriTest);
    while (cln_pair_record_next(it, r)) {
      Stl_Triangle *a = cln_link_triangle(r.first), *b = cln_link_triangle(r.second);
      if (!live_triangle(*this, a) || !live_triangle(*this, b)) continue;
      const auto na = static_cast<std::uint32_t>(a->number), nb = static_cast<std::uint32_t>(b->number);
      // The larger number goes first, so (12, 40) and (40, 12) are one key and the second is
      // skipped.
      if (cln_id_pair_set_insert(tested, na > nb ? na : nb, na > nb ? nb : na)) continue;
      const int c = localPairTest(a, b, tol, cosMax);
      if (c <= 0) continue;
      int code = r.code;
      if (c == 1) ++tangent, code = 8;
      else if (c == 2) ++secant, code = 7;
      else if (c == 4) {
        Stl_Triedge ea(a, cln_link_edge(r.first)), eb(b, cln_link_edge(r.second));
        // Either triangle may own the vertex, so both directions are tried, and the pair counts
        // once.
        if (confirmPointOnEdge(ea, eb, 0) || confirmPointOnEdge(eb, ea, 0)) ++onEdge;
      }
      // Appended for every positive result, even an unconfirmed 4, so the list can be longer than
      // the counts. The words keep their edge index, as read.
      cln_pair_record_append(defaultsFilter, static_cast<std::uint64_t>(code), reinterpret_cast<void *>(r.first),
                             reinterpret_cast<void *>(r.second));
    }
  }

  if (pPoolSegPntTest && pPoolSegPntTest->initialised() && pPoolSegPntTest->liveCount > 0) {
    cln_id_pair_set_clear(pair_set(*this, 1));
    cln_id_pair_set_clear(pair_set(*this, 2));
    cln_pool_iter_init(&it, pPoolSegPntTest);
    while (cln_pair_record_next(it, r)) {
      // Taken as a plain address here, not through cln_link_triangle as for triangle pairs.
      auto *t = reinterpret_cast<Stl_Triangle *>(r.second);
      if (!live_triangle(*this, t)) continue;
      if (r.code == 10) {
        auto *p = reinterpret_cast<Stl_Point *>(r.first);
        if (!points.inRange(p) || p->freed() || p->ball) continue;  // a point that got triangles is no longer isolated
        // Only a positive result counts, which leaves out both misses and the -1 of a repeated
        // pair.
        if (classifyPointTriangle(p, t, tol) > 0) ++pntCount;
      } else {
        auto *s = reinterpret_cast<Stl_Segment *>(r.first);
        if (!segments.inRange(s) || s->number == 0) continue;
        if (classifySegmentTriangle(s, t, tol) > 0) ++segCount;
      }
    }
  }

  const int live = static_cast<int>(triangles.liveCount);
  printInfo("3number TotalTri: ", &live);
  char line[200];
  if (segCount || pntCount)
    std::snprintf(line, sizeof line,
                  "%1d number badTri tangent  %d , secant  %d , Pnt on Edge  %d  nb_collision_seg_tri  %d  "
                  "nb_collision_pnt_tri  %d ",
                  level, tangent, secant, onEdge, segCount, pntCount);
  else
    std::snprintf(line, sizeof line, "%1d number badTri tangent  %d , secant  %d , Pnt on Edge  %d ", level, tangent,
                  secant, onEdge);
  printInfo(line);
  return tangent + secant + onEdge + segCount + pntCount;
}
