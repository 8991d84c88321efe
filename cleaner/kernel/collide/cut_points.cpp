// Cut-point records: every point of an intersection line remembered on the
// triangles it touches, newest first, one record per triangle and step; and
// the queries that tell whether two triangles were traced against each other.

#include <cmath>
#include <cstring>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"

namespace {

bool live(const Stl_Triangle *t) { return t && t->real(); }

// Walks of a record list: 1000 steps, a check every 100.
constexpr int kListSteps = 1000, kListPeriod = 100;

}  // namespace

// Puts the current step's point on t, where code c of 0 to 2 is a point inside edge c and 3 to 5
// names corner kNext[c - 3]. A second call for the same step returns the record already there
// unchanged, so the code and point of the first call stand.
Stl_PntIntersection *Stl_Intersection::decoupe_Tri(Stl_Triangle *t, int i, int c) {
  if (!t) {
    mesh->warning("1Tnull", "Stl_Intersection::decoupe_Tri");
    return nullptr;
  }
  Stl_PntIntersection *head = cln_cut_points(t);
  // Looking at the head alone is enough because lists are newest first: a record of this step can
  // only be in front.
  if (head && head->number == lineNumber) return head;
  auto *r = static_cast<Stl_PntIntersection *>(cln_pool_alloc(&mesh->pointIntersections));
  std::memset(r, 0, sizeof *r);
  r->code = static_cast<std::int16_t>(c);
  r->where = cln_make_link(t, i & 3);
  r->number = lineNumber;
  r->point = curPoint;
  // Adding in front keeps step numbers decreasing along the list, which the lockstep walk of
  // makeTable_prevIntersection relies on.
  r->next = head;
  t->workLink = r;
  return r;
}

// Records the current point on the triangle across edge i of t, translating the code to that
// triangle's own numbering.
Stl_PntIntersection *Stl_Intersection::decoupe_TriSym(Stl_Triangle *t, int i, int c) {
  const std::uintptr_t link = t ? t->neighbour[i & 3] : 0;
  Stl_Triangle *u = cln_link_triangle(link);
  // An all-ones third vertex marks a released triangle, which must get no record.
  if (!u || !u->vertex[1] || !u->vertex[2] || u->vertex[2] == reinterpret_cast<Stl_Point *>(kAllOnes)) {
    mesh->warningAt("2Tnull", "decoupe_TriSym null", u);
    return nullptr;
  }
  const int b = cln_link_edge(link);
  // A point at the first end of t's edge i is, seen from u, at the first end of u's edge next(b).
  if (c < 3) return decoupe_Tri(u, b, b);
  // The shared edge runs the other way in u, so its first end in t is its last in u. With b = 0
  // the code is 4, which names vertex 2, the last end of edge 0.
  return decoupe_Tri(u, kNext[b], kNext[b] + 3);
}

// Returns -1 when p and q have no finished step of the current range in common, and 0 when they
// share one or q is null.
int Stl_Intersection::isUntracedPair(Stl_Triangle *p, Stl_Triangle *q) const {
  if (!q) return 0;
  if (!cln_cut_points(q)) return -1;
  Stl_LoopGuard outer(kListSteps, kListPeriod);
  for (Stl_PntIntersection *r = cln_cut_points(p); r && outer.step(r); r = r->next) {
    // Both bounds are exclusive: steps up to numberBase are out of range, and the step being
    // traced does not count yet.
    if (r->number <= numberBase || r->number >= lineNumber) continue;
    Stl_LoopGuard inner(kListSteps, kListPeriod);
    for (Stl_PntIntersection *s = cln_cut_points(q); s && inner.step(s); s = s->next)
      if (s->number == r->number) return 0;
  }
  return -1;
}

// Returns -1 for a dead triangle, 0 for no common step, 1 for common steps that are not neighbours
// and 2 for a traced segment. Common steps 9 and 8 give 2, while 9 and 5 give 1.
int Stl_Maillage::countSharedSteps(Stl_Triangle *p, Stl_Triangle *q) {
  if (!live(p) || !live(q)) return -1;
  if (!cln_cut_points(p) || !cln_cut_points(q)) return 0;
  Stl_LoopGuard outer(kListSteps, kListPeriod), inner(kListSteps, kListPeriod);  // inner: one guard for all Q walks
  std::int64_t last = 0;
  bool found = false;
  for (Stl_PntIntersection *r = cln_cut_points(p); r && outer.step(r); r = r->next)
    for (Stl_PntIntersection *s = cln_cut_points(q); s && inner.step(s); s = s->next) {
      if (s->number != r->number) continue;
      if (last != 0 && std::llabs(r->number - last) == 1) return 2;  // two consecutive points: a traced segment
      last = r->number;
      found = true;
    }
  return found ? 1 : 0;
}

// Accepts the pair with -1 as long as no segment has been traced between them; a single shared
// point does not rule it out.
int Stl_Bool::isValidStart1(Stl_Triangle *p, Stl_Triangle *q) {
  Stl_Maillage &m = *mesh;
  // Must come before the vertex tests, which read through both pointers.
  if (!m.triangles.inRange(p) || !m.triangles.inRange(q)) {
    m.warningAt("2Tnull", "isValidStart1", p, q);
    return 0;
  }
  if (!p->vertex[1] || !p->vertex[2] || !q->vertex[1] || !q->vertex[2]) return 0;
  const int shared = m.countSharedSteps(p, q);
  return shared == 0 || shared == 1 ? -1 : 0;
}

// Fills table with the records of common steps, newest first, p's in even slots and q's in the odd
// slot after it. Returns the number of pairs, not of slots.
int makeTable_prevIntersection(Stl_Maillage &mesh, Stl_Triangle *p, Stl_Triangle *q, Stl_PntIntersection **table,
                               int capacity) {
  if (!live(p) || !live(q)) return 0;
  Stl_PntIntersection *r = cln_cut_points(p), *s = cln_cut_points(q);
  if (!r || !s) return 0;
  if (!mesh.pointIntersections.inRange(r)) {
    mesh.warningAt("2range", "makeTable_prevIntersection", p);
    return 0;
  }
  if (!mesh.pointIntersections.inRange(s)) {
    mesh.warningAt("2range", "makeTable_prevIntersection", q);
    return 0;
  }
  // Both lists run by decreasing step: walk them in step.
  int used = 0;
  // A turn may advance only one list, so two lists of 1000 records can need close to 2000 turns.
  Stl_LoopGuard guard(2 * kListSteps, kListPeriod);
  // The room test keeps spare slots at the end: a capacity of 8 takes three pairs.
  while (r && s && used + 3 < capacity && guard.step(r)) {
    if (r->number == s->number) {
      if (r->point != s->point) mesh.warningAt("3pnt", "makeTable_prevIntersection", p, q);
      table[used++] = r, table[used++] = s;
      r = r->next, s = s->next;
    } else if (r->number > s->number) {
      r = r->next;
    } else {
      s = s->next;
    }
  }
  return used / 2;
}

// Takes n in pairs, as makeTable_prevIntersection returns it, but gives back a slot index.
// Searching from the end finds the oldest matching step first.
int findRecordInTable(const Stl_Triangle *t, int i, Stl_PntIntersection *const *table, int n) {
  for (int k = 2 * n - 1; k >= 0; --k) {
    const Stl_PntIntersection *r = table[k];
    if (!r || cln_link_triangle(r->where) != t) continue;
    // The second test catches a point at the far end of edge i, which is recorded under the next
    // edge: for i = 0, code 4 is vertex 2.
    if (cln_link_edge(r->where) == i || r->code == kNext[i] + 3) return k;
  }
  return -1;
}

// Only coordinates are made equal; both points stay in the mesh and triangles keep their own
// pointers.
int Stl_Maillage::fusePoints(Stl_Point *p, Stl_Point *q, double tol) {
  if (!p || !q || p == q) return 0;
  const double d = p->distanceTo(q->x, q->y, q->z);
  // Points may be up to twice tol apart: with tol 0.1, a gap of 0.15 is fused and one of 0.25
  // refused.
  if (d >= 2 * tol) {
    warning("bug", "fuse points out of tol");
    return 0;
  }
  Stl_Point *from = p, *to = q;
  if (p->flags & kPointRequired) from = q, to = p;  // the required point stays
  from->x = to->x, from->y = to->y, from->z = to->z;
  return 1;
}

// Turns one way round the first vertex of edge i, clearing each triangle, until it is back at t or
// meets a border, a dead triangle or one without that vertex.
void Stl_Maillage::clearMarksAroundVertex(Stl_Triangle *t, int i) {
  if (!live(t)) return;
  const Stl_Point *v = t->vertex[kNext[i]];
  Stl_Triangle *u = t;
  int e = i;
  // The bound ends a walk that falls into a loop not passing through t.
  for (int step = 0; step < 4000; ++step) {
    cln_tri_set_link_code(u, nullptr, 0);
    u->flags &= ~(kTriRepaired | kTriDefect);
    // Across edge prev(e), to the neighbour's edge whose first vertex is v.
    const std::uintptr_t link = u->neighbour[kPrev[e]];
    Stl_Triangle *n = cln_link_triangle(link);
    if (!n || n == t || !live(n)) return;
    int k = 0;
    while (k < 3 && n->vertex[kNext[k]] != v) ++k;
    if (k == 3) return;
    u = n, e = k;
  }
}

namespace {

// Every live triangle's cut-point records, under a guard of 1000 steps.
template <typename F>
int for_each_cut_record(Stl_Maillage &m, F f) {
  int changed = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->vertex[0] || !t->vertex[1] || !cln_cut_points(t)) continue;
    Stl_LoopGuard guard(1000, 100);
    // The next pointer is read after f returns, so f may rewrite a record but must not unlink or
    // release it.
    for (Stl_PntIntersection *r = cln_cut_points(t); r && guard.step(r); r = r->next) changed += f(t, r);
  }
  return changed;
}

double gap_to(const Stl_Point *p, const Stl_Point *v) {
  return p ? std::hypot(double(p->x) - v->x, double(p->y) - v->y, double(p->z) - v->z) : -1;
}

}  // namespace

// Turns points inside an edge into corner points when they lie within tolerance of an end. Only
// the record changes; no mesh point moves.
int Stl_Bool::snapIntersectionPoints() {
  if (!mesh) return 0;
  const double tol = tolerance;
  return for_each_cut_record(*mesh, [tol](Stl_Triangle *t, Stl_PntIntersection *r) {
    if (r->code < 0 || r->code > 2) return 0;
    const int k = r->code;
    Stl_Point *start = t->vertex[kNext[k]], *end = t->vertex[kPrev[k]];
    if (gap_to(r->point, start) < tol) {
      // For k = 1 the start is vertex 2 with code 4, and the end is vertex 0 with code 5. The
      // start is tried first, so it wins when both ends are near.
      r->code = static_cast<std::int16_t>(k + 3), r->point = start;
      return 1;
    }
    if (gap_to(r->point, end) < tol) {
      r->code = static_cast<std::int16_t>(kNext[k] + 3), r->point = end;
      return 1;
    }
    return 0;
  });
}

// Makes corner records point at the actual vertex, and brings together the points of two
// successive records on the same edge.
int Stl_Bool::mergeIntersectionPoints() {
  if (!mesh) return 0;
  const double tol = tolerance;
  return for_each_cut_record(*mesh, [tol](Stl_Triangle *t, Stl_PntIntersection *r) {
    if (r->code > 2) {
      Stl_Point *v = t->vertex[kNext[r->code % 3]];
      if (r->point == v) return 0;
      r->point = v;
      return 1;
    }
    const Stl_PntIntersection *n = r->next;
    if (r->code < 0 || !n || n->code != r->code || !r->point || !n->point || r->point == n->point) return 0;
    Stl_Point *p = r->point, *q = n->point;
    if (gap_to(p, q) >= tol) return 0;
    // A fixed point keeps its place: the other comes onto it.
    const bool pFixed = p->flags & (kPointRequired | kPointFixed), qFixed = q->flags & (kPointRequired | kPointFixed);
    // Neither of two fixed points may move, so the pair stays apart even within tolerance.
    if (pFixed && qFixed) return 0;
    float x = static_cast<float>((double(p->x) + q->x) / 2), y = static_cast<float>((double(p->y) + q->y) / 2),
          z = static_cast<float>((double(p->z) + q->z) / 2);
    if (pFixed) x = p->x, y = p->y, z = p->z;
    if (qFixed) x = q->x, y = q->y, z = q->z;
    // Both points get the same floats, so they coincide exactly, though they remain two points.
    p->x = q->x = x, p->y = q->y = y, p->z = q->z = z;
    return 1;
  });
}
