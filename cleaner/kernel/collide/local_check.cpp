// The re-check of the collision search's candidate pairs: each pair once,
// through the local pair test, the defective ones kept for the repairs.

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "quorvane/alloc.h"

// Reduces the collision search's candidates to the contacts that hold at a given tolerance.
// detectLocalColision reads the pair pools through cln_pair_record_next, drops dead elements and
// pairs already met, tests the rest and appends the defective triangle pairs to defaultsFilter;
// segment and point contacts are only counted. Three sets, created on first use, remember what was
// tested: index 0 for two triangles, 1 for segment and triangle, 2 for point and triangle. Each
// set must be cleared before a new pass, or the classify methods answer -1 for pairs met in an
// earlier one.
cln_id_pair_set *cln_tested_pairs(Stl_Maillage &m, int k) {
  cln_id_pair_set *&set = m.testedPairs[k];
  if (!set) {
    set = static_cast<cln_id_pair_set *>(quorvane_calloc(1, sizeof(cln_id_pair_set)));
    if (!set) cln_raise(kClnNoMemory);
    cln_id_pair_set_init(set, static_cast<long>(m.triangles.liveCount) + 1000);
  }
  return set;
}

namespace {

// The order matters: the address is checked against the triangle pool before real() reads through
// it.
bool live_triangle(const Stl_Maillage &m, const Stl_Triangle *t) { return t && m.triangles.inRange(t) && t->real(); }

}  // namespace

// A record is four consecutive words: code, first, second, 0. Codes stay within 1 to 22 and
// element addresses lie above that range, which lets the reader find where a record starts.
void cln_pair_record_append(cln_pool *list, std::uint64_t code, const void *a, const void *b) {
  if (!list->initialised()) cln_pool_init(list, sizeof(std::uint64_t), 1024);
  const std::uint64_t words[4] = {code, reinterpret_cast<std::uintptr_t>(a), reinterpret_cast<std::uintptr_t>(b), 0};
  for (std::uint64_t w : words) *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = w;
}

// Returns false at the end of the list or on a record cut short, leaving r as it was. A skipped
// word only moves the search on by one, so {7, A, B, 0, 8, C, D, 0} gives 7 with A and B, passes
// over the 0, then gives 8 with C and D.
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

// Returns -1 for a pair already tested, 10 when p is nearer to t than tol, otherwise 0. A distance
// of exactly tol is no contact.
int Stl_Maillage::classifyPointTriangle(Stl_Point *p, Stl_Triangle *t, double tol) {
  if (cln_id_pair_set_insert(cln_tested_pairs(*this, 2), p->number(), static_cast<std::uint32_t>(t->number))) return -1;
  const double x[3] = {p->x, p->y, p->z};
  double d = tol, closest[3];
  int code = 0;
  return cln_project_point_on_triangle(t, x, &d, closest, nullptr, &code) && d < tol ? 10 : 0;
}

// Returns -1 without a triangle pair pool, 0 without a list to write to, otherwise the number of
// contacts counted. cosMax matters only to the triangle pair test; tol also limits the segment and
// point tests.
int Stl_Maillage::detectLocalColision(int level, double tol, double cosMax) {
  if (!pPoolTriTest) return -1;
  if (!defaultsFilter) {
    warning("init", "no pool defaultsFilter");
    return 0;
  }
  // Emptied on every call, so the list describes the latest run only, at that run's tolerances.
  if (defaultsFilter->initialised()) cln_pool_reset(defaultsFilter);
  else cln_pool_init(defaultsFilter, sizeof(std::uint64_t), 1024);
  cln_id_pair_set *tested = cln_tested_pairs(*this, 0);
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
      // The larger number goes first, so the pairs 7, 12 and 12, 7 both become 12, 7 and the
      // second one is skipped.
      if (cln_id_pair_set_insert(tested, na > nb ? na : nb, na > nb ? nb : na)) continue;
      const int c = localPairTest(a, b, tol, cosMax);
      if (c <= 0) continue;
      int code = r.code;
      // Results 1 and 2 replace the search's code with 8 and 7. Any other positive result keeps
      // the code it came with.
      if (c == 1) ++tangent, code = 8;
      else if (c == 2) ++secant, code = 7;
      else if (c == 4) {
        // The links carry an edge index beside the triangle, and the check is tried with either
        // side leading. It decides only the count: the pair is recorded below in both cases.
        Stl_Triedge ea(a, cln_link_edge(r.first)), eb(b, cln_link_edge(r.second));
        if (confirmPointOnEdge(ea, eb, 0) || confirmPointOnEdge(eb, ea, 0)) ++onEdge;
      }
      cln_pair_record_append(defaultsFilter, static_cast<std::uint64_t>(code), reinterpret_cast<void *>(r.first),
                             reinterpret_cast<void *>(r.second));
    }
  }

  if (pPoolSegPntTest && pPoolSegPntTest->initialised() && pPoolSegPntTest->liveCount > 0) {
    cln_id_pair_set_clear(cln_tested_pairs(*this, 1));
    cln_id_pair_set_clear(cln_tested_pairs(*this, 2));
    cln_pool_iter_init(&it, pPoolSegPntTest);
    while (cln_pair_record_next(it, r)) {
      // The word is used directly as an address, unlike the triangle pairs above, whose words are
      // links with an edge index to be split off.
      auto *t = reinterpret_cast<Stl_Triangle *>(r.second);
      if (!live_triangle(*this, t)) continue;
      if (r.code == 10) {
        auto *p = reinterpret_cast<Stl_Point *>(r.first);
        if (!points.inRange(p) || p->freed() || p->ball) continue;  // a point that got triangles is no longer isolated
        if (classifyPointTriangle(p, t, tol) > 0) ++pntCount;
      } else {
        auto *s = reinterpret_cast<Stl_Segment *>(r.first);
        if (!segments.inRange(s) || s->number == 0) continue;
        // A repeated pair gives -1 and a clear one 0, so neither is counted. These contacts do not
        // enter defaultsFilter.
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

// Returns -1 for a pair already tested, 0 for no contact, 7 for a crossing of the plane inside t,
// and 1 or 8 for contacts within the plane.
int Stl_Maillage::classifySegmentTriangle(Stl_Segment *s, Stl_Triangle *t, double tol) {
  if (cln_id_pair_set_insert(cln_tested_pairs(*this, 1), static_cast<std::uint32_t>(s->number),
                             static_cast<std::uint32_t>(t->number)))
    return -1;
  double n[3];
  cln_tri_get_normal(t, n);
  const Stl_Point *v0 = t->vertex[0];
  double e[2][3], h[2];
  for (int k = 0; k < 2; ++k) {
    cln_point_position(s->point[k], e[k]);
    // Signed height of the end over the plane of t, so opposite signs mean opposite sides.
    h[k] = (e[k][0] - v0->x) * n[0] + (e[k][1] - v0->y) * n[1] + (e[k][2] - v0->z) * n[2];
  }
  if ((h[0] > tol && h[1] > tol) || (h[0] < -tol && h[1] < -tol)) return 0;
  const bool inPlane = std::fabs(h[0]) <= tol && std::fabs(h[1]) <= tol;
  if (!inPlane) {
    // Crossing the plane: a secant contact unless the segment ends at a vertex of t.
    for (const Stl_Point *p : t->vertex)
      if (p == s->point[0] || p == s->point[1]) return 0;
    // Fraction along the segment where the height is zero: heights 0.3 and -0.1 give 0.3 / 0.4 =
    // 0.75. The divisor cannot be zero, because equal heights were either both beyond tol on one
    // side or both within the plane.
    const double u = h[0] / (h[0] - h[1]);
    const double x[3] = {e[0][0] + u * (e[1][0] - e[0][0]), e[0][1] + u * (e[1][1] - e[0][1]),
                         e[0][2] + u * (e[1][2] - e[0][2])};
    double d = tol, closest[3];
    int code = 0;
    return cln_project_point_on_triangle(t, x, &d, closest, nullptr, &code) && d < tol ? 7 : 0;
  }
  // Within the plane: an end on the triangle is a tangent contact (1); the
  // segment crossing one of its edges without an end on it, 8.
  for (const double *x : {e[0], e[1]}) {
    double d = tol, closest[3];
    int code = 0;
    if (cln_project_point_on_triangle(t, x, &d, closest, nullptr, &code) && d < tol) return 1;
  }
  // In-plane crossing with an edge: the dominant axis of the normal is dropped.
  const int drop = std::fabs(n[0]) > std::fabs(n[1]) ? (std::fabs(n[0]) > std::fabs(n[2]) ? 0 : 2)
                                                     : (std::fabs(n[1]) > std::fabs(n[2]) ? 1 : 2);
  // The two axes kept. A normal of (0.1, 0.2, 0.97) drops axis 2 and keeps 0 and 1, so the
  // projected triangle does not collapse to a line.
  const int i0 = drop == 0 ? 1 : 0, i1 = drop == 2 ? 1 : 2;
  // Twice the signed area of a, b, c in the projection. The dropped axis may flip the sign, which
  // does no harm because only opposite signs are looked for.
  auto side = [&](const double *a, const double *b, const double *c) {
    return (b[i0] - a[i0]) * (c[i1] - a[i1]) - (b[i1] - a[i1]) * (c[i0] - a[i0]);
  };
  for (int k = 0; k < 3; ++k) {
    double a[3], b[3];
    cln_point_position(t->vertex[kNext[k]], a);
    cln_point_position(t->vertex[kPrev[k]], b);
    const double s1 = side(e[0], e[1], a), s2 = side(e[0], e[1], b);
    const double s3 = side(a, b, e[0]), s4 = side(a, b, e[1]);
    // Each segment must have its ends strictly on opposite sides of the other. A zero, meaning a
    // point exactly on the line, is not a crossing.
    if (((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0))) return 8;
  }
  return 0;
}
