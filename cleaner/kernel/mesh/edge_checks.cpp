// Small operations the edge checks build on: the length of a path crossing
// a triangle edge, point substitution and snapping, the clearing of the
// input's required and ridge properties, and the re-pairing of quadrangle
// halves read from the input.

#include <cmath>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

namespace {

// Measures, snaps and splits edges and points that lie closer together than a tolerance. The work
// around a point follows its ball, the chain of nodes naming the triangles at that point, with
// loop guards bounding the walks. substituteBy replaces a point in its triangles and hands its
// chain over, whereas snapTo changes coordinates only. splitFoldedPairsAt feeds pairs of triangles
// from one ball to splitFoldedPair, which tries snaps first and inserts points only when none
// applies.
bool slot_in_use(const Stl_Triangle *t) {
  return t && t->vertex[1] && t->vertex[2] && reinterpret_cast<std::uintptr_t>(t->vertex[2]) != kAllOnes;
}

}  // namespace

// Estimates the cost of stepping over this edge from the opposite vertex p to the neighbour's
// opposite vertex q, added to the value q's workPtr holds. The answer 1e20 means the step is not
// possible, and out is then left unwritten.
double Stl_Triedge::crossingEstimate(double *out) const {
  if (!triangle) return 1e20;
  const Stl_Triedge across = Stl_Triedge::fromLink(triangle->neighbour[edge]);
  if (!across.triangle || !across.triangle->real()) return 1e20;
  const Stl_Point *q = across.triangle->vertex[across.edge];
  if (!q->workPtr) return 1e20;
  const Stl_Point *p = triangle->vertex[edge];
  const double pp[3] = {p->x, p->y, p->z}, qq[3] = {q->x, q->y, q->z};
  double fp[3], fq[3], tp = 0, tq = 0;
  const double dp = projectPoint(pp, fp, &tp), dq = projectPoint(qq, fq, &tq);
  const double sum = dp + dq;
  // Written as a negation so that NaN is rejected along with zero, before the divisions by sum.
  if (!(sum > 0)) return 1e20;
  // The crossing lies between the two feet in proportion to the distances: feet at 0.2 and 0.6
  // with dp 1 and dq 3 give 0.2 + 0.4 / 4 = 0.3. Crossings in the outer tenths of the edge are
  // refused.
  const double h = tp + (tq - tp) * dp / sum;
  if (!(h > 0.1 && h < 0.9)) return 1e20;
  const qv::vec3 a = qv::vec3::of(fp), b = qv::vec3::of(fq);
  const double feet = qv::norm2(b - a);
  const double estimate = std::sqrt((dp * dp + dq * dq) * (1 + feet / (sum * sum)));
  if (out) (a + (b - a) * (dp / sum)).store(out);
  return estimate + *static_cast<const double *>(q->workPtr);
}

int Stl_Point::substituteBy(Stl_Point *other) {
  if (this == other) return 0;
  x = other->x, y = other->y, z = other->z;
  // The coordinates have already been copied here, so a result of 0 does not mean that the point
  // is unchanged.
  if (!ball) return 0;
  Stl_LoopGuard guard(10000, 100);
  Stl_BallNode *last = nullptr;
  cln_note_topology_edit();
  for (Stl_BallNode *node = ball; node && guard.step(node); node = node->next) {
    // Remembered because the other point's chain is hung behind the last node walked, which joins
    // the two balls without allocating.
    last = node;
    Stl_Triangle *w = node->triangle;
    if (slot_in_use(w) && node->index >= 0 && node->index < 3) w->vertex[node->index] = other;
  }
  // The other point's ball follows this one's former triangles.
  if (last) last->next = other->ball;
  other->ball = ball;
  ball = nullptr;
  return 1;
}

// Answers 1 when a point was moved, 0 when the two are not closer than the distance, and -1 when
// they are the same point or both fixed. A fixed point stays and the other one comes to it; this
// point moves if neither is fixed.
int Stl_Point::snapTo(Stl_Point *other, double distance) {
  if (this == other) return -1;
  const float dx = x - other->x, dy = y - other->y, dz = z - other->z;
  if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < static_cast<float>(distance))) return 0;
  if (!(flags & kPointFixed)) {
    x = other->x, y = other->y, z = other->z;
    return 1;
  }
  if (other->flags & kPointFixed) return -1;
  other->x = x, other->y = y, other->z = z;
  return 1;
}

void Stl_Maillage::clearInputProperties(bool clearPointTags, bool clearEdgeTags) {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->real()) continue;
    for (int k = 0; k < 3; ++k) {
      if (clearEdgeTags) t->edgeTag[k] = 0;
      t->edgeFlags[k] = static_cast<std::uint8_t>((t->edgeFlags[k] & 0x88) | 0x80);
      // Points are reached through their triangles, so one that no real triangle uses keeps its
      // flags and tag.
      Stl_Point *p = t->vertex[k];
      p->flags = static_cast<std::uint8_t>(p->flags & ~(kPointCorner | kPointRequired | kPointFixed));
      if (clearPointTags) p->tag = 0;
    }
  }
}

void Stl_Maillage::pairQuadHalves() {
  quadCount = 0;
  triangleCount = 0;
  long position = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    // Advances for unused records too, since it is compared with pool indices below.
    ++position;
    if (!t->vertex[1]) continue;
    t->number = static_cast<std::int32_t>(position);
    ++triangleCount;
    const int d = t->domain();
    // A negative domain number marks a quadrangle half: -3 becomes 3 here, with only the flag bits
    // 0x78 kept from below the number.
    if (d >= 0) continue;
    const int k = -d;
    const int kept = t->flags & 0x78;
    t->flags = k * 128 + kept;
    for (int e = 0; e < 3; ++e) {
      Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
      // The partner must have the pool index just before this position and carry the positive
      // number already. The first half therefore finds nobody on its own turn, and the second half
      // finds the first.
      if (!n || !triangles.inRange(n) || cln_pool_index_of(&triangles, n) != position - 1 || n->domain() != k) continue;
      n->flags = (n->flags & ~kTriQuadMask) | 4;
      // The second half stores its shared edge as 1 to 3, while the first half carries 4.
      t->flags = k * 128 + kept + e + 1;
      ++quadCount;
      break;
    }
  }
  // Both halves were counted as triangles: 10 records with 3 quadrangles leave 4.
  triangleCount -= 2 * quadCount;
}

int Stl_Maillage::snapAroundOrigin(const Stl_DirEdge &cursor) {
  if (!cursor.triangle) return 0;
  Stl_Point *o = cursor.origin();
  if (!cln_valid_slot(o) || !o->ball) return 0;
  const auto gap = [](const Stl_Point *a, const Stl_Point *b) {
    return qv::norm(qv::vec3(a->x, a->y, a->z) - qv::vec3(b->x, b->y, b->z));
  };
  int repairs = 0;
  Stl_LoopGuard outer(1000, 100);
  for (Stl_BallNode *a = o->ball; a; a = a->next) {
    // The limit is tested between nodes, so the sixth repair is the one that ends the search.
    if (repairs > 5 || !outer.step(a)) return repairs;
    Stl_Triangle *t = a->triangle;
    if (!t || !t->real()) continue;
    for (int k = 0; k < 3; ++k) {
      Stl_LoopGuard inner(1000, 100);
      for (Stl_BallNode *b = o->ball; b; b = b->next) {
        if (repairs > 5 || !inner.step(b)) return repairs;
        Stl_Triangle *u = b->triangle;
        if (!u || u == t || !u->real()) continue;
        for (int i : {1, 2, 0}) {
          // Read again for every candidate, because a substitution or insertion can change the
          // vertices of either triangle.
          Stl_Point *s = t->vertex[kNext[k]], *e = t->vertex[kPrev[k]], *x = u->vertex[i];
          if (x == s || x == e) continue;
          // A substitution ends the candidate; an insertion leaves the edge
          // as it now is for the next vertex.
          if (gap(x, s) < tolerance) {
            s->substituteBy(x);
            debugCheckpoint();
            ++repairs;
            break;
          }
          if (gap(x, e) < tolerance) {
            e->substituteBy(x);
            debugCheckpoint();
            ++repairs;
            break;
          }
          const double px[3] = {x->x, x->y, x->z};
          double along = 0;
          const double d = Stl_Triedge(t, k).projectPoint(px, nullptr, &along);
          // The margins of 0.05 keep an insertion away from the edge's ends, where it would cut
          // off a very short piece.
          if (d < tolerance && along > 0.05 && along < 0.95 && addPointOnTriedge(t, k, x)) ++repairs;
        }
      }
    }
  }
  return repairs;
}

namespace {

qv::vec3 at_point(const Stl_Point *p) { return {p->x, p->y, p->z}; }

}  // namespace

int Stl_Maillage::splitFoldedPair(Stl_Triangle *t, int a, Stl_Triangle *u, int b) {
  // Normals this close mean that the triangles lie almost flat and face the same way, so there is
  // no fold to treat.
  if (cln_tri_normal_dot(t, u) > 0.99) return 0;
  Stl_Point *o = t->vertex[kNext[a]];
  if (o != u->vertex[kNext[b]]) return 0;
  const double tol = tolerance;
  // The other vertices snapped pairwise.
  const std::pair<Stl_Point *, Stl_Point *> snaps[4] = {{t->vertex[kPrev[a]], u->vertex[kPrev[b]]},
                                                        {t->vertex[kPrev[a]], u->vertex[b]},
                                                        {t->vertex[a], u->vertex[kPrev[b]]},
                                                        {t->vertex[a], u->vertex[b]}};
  for (const auto &[p, q] : snaps)
    if (const int r = p->snapTo(q, tol)) return r;
  int result = 0;
  const qv::vec3 origin = at_point(o), normal(u->normal[0], u->normal[1], u->normal[2]);
  const bool requiredEdge = u->edgeFlags[kNext[b]] & kEdgeRequired;
  Stl_Point *first = t->vertex[kPrev[a]];
  for (Stl_Point *x : {t->vertex[kPrev[a]], t->vertex[a]}) {
    const qv::vec3 px = at_point(x), dir = px - origin;
    const double reach = qv::norm(dir);
    // X must lie within the tolerance of U's plane, or a crossing computed with U's edge would be
    // meaningless.
    if (!(reach > 0) || std::fabs(qv::dot(px - origin, normal)) > tol) continue;
    // Where the line from O through X crosses U's edge opposite O.
    Stl_Point *e0 = u->vertex[kPrev[b]], *e1 = u->vertex[b];
    const qv::vec3 s0 = at_point(e0), s1 = at_point(e1), d = s1 - s0;
    const qv::vec3 w = qv::cross(dir, d);
    const double ww = qv::norm2(w);
    if (!(ww > 0)) continue;
    const double lineParam = qv::dot(qv::cross(s0 - origin, d), w) / ww;  // along O->X
    const double edgeParam = qv::dot(qv::cross(s0 - origin, dir), w) / ww;
    if (lineParam <= 0 || edgeParam < 0 || edgeParam > 1) continue;
    const qv::vec3 k = origin + dir * lineParam;
    // K may lie beyond X by the tolerance at most. With reach 2, a lineParam of 0.5 puts K one
    // unit from O, and 1 puts it on X.
    if (qv::norm(k - origin) > reach + tol) continue;
    const qv::vec3 unit = dir / reach;
    const auto across = [&](const qv::vec3 &p) { return qv::norm(qv::cross(p - k, unit)); };
    Stl_Point *y;
    bool onU = true;
    // An end of U's edge that already lies on the line is used as it is, and U then needs no
    // split.
    if (across(s0) < tol) {
      y = e0, onU = false;
    } else if (across(s1) < tol) {
      y = e1, onU = false;
    } else if (qv::norm(k - px) < tol) {
      y = x;
    } else {
      double position[3];
      k.store(position);
      y = newPointAt(position);
      y->numberWord = 7;
    }
    if (onU) {
      if (requiredEdge) warningAt("required", " add point on edge not allowed", u);
      else if (addPointOnTriedge(u, kNext[b], y)) result = 1;
    }
    // T's edge a joins O to the first vertex only, so a point found for the second vertex is put
    // on U alone.
    if (x == first && y != x) {
      if (requiredEdge) warningAt("required", " add point on edge not allowed", t);
      else if (addPointOnTriedge(t, a, y)) result = 1;
    }
  }
  return result;
}

int Stl_Maillage::splitFoldedPairsAt(Stl_Point *p) {
  int last = 0;
  Stl_LoopGuard outer(1000, 100);
  for (Stl_BallNode *n = p->ball; n && outer.step(n); n = n->next) {
    Stl_Triangle *t = n->triangle;
    if (!t || !t->real()) continue;
    int e = -1;
    for (int k = 0; k < 3; ++k)
      if (t->vertex[kNext[k]] == p) e = k;
    if (e < 0) continue;
    Stl_LoopGuard inner(1000, 100);
    for (Stl_BallNode *m = p->ball; m && inner.step(m); m = m->next) {
      Stl_Triangle *u = m->triangle;
      if (!u || u == t || !u->real()) continue;
      int b = -1;
      for (int k = 0; k < 3; ++k)
        if (u->vertex[kNext[k]] == p) b = k;
      if (b < 0) continue;
      last = splitFoldedPair(t, e, u, b);
      // The test is not symmetric, as it follows the first triangle's vertices onto the second, so
      // a pair that gave 0 is tried the other way round.
      if (last == 0) last = splitFoldedPair(u, b, t, e);
      // Leaves both walks at once after a snap or an insertion, so one call makes at most one
      // successful pair repair. Otherwise the caller gets the result of the last pair tried, which
      // may be -1.
      if (last > 0) return last;
    }
  }
  return last;
}
