// Edge collapse: the two end points of an edge become one, the triangle and
// its neighbour across the edge go, their outer neighbours are joined. Flaps
// (two triangles on the same three points) are removed whole, and points
// merged away are replaced afterwards in the triangles the collapses recorded.

#include <algorithm>
#include <cmath>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

namespace {

// Collapses edges and repairs the mesh round them, keeping three structures in step: vertex balls,
// neighbour links and edge records. A collapse detaches the two triangles on the edge, moves one
// end point's ball onto the other with mergeBalls, joins the outer neighbours with
// joinOuterNeighbours and releases the triangles last, since the joining still reads their links.
// supressT also leaves a forwarding pointer in the merged point's workPtr and lists the triangles
// round the survivor. CheckFix_fusionPoints later reads that list and replaces the forwarded
// points that remain as corners.
qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// Leaves vertex[0] untested, so ghosts pass; their links and corners have to follow a collapse as
// well.
bool live(const Stl_Triangle *t) {
  return t && t->vertex[1] && t->vertex[2] && reinterpret_cast<std::uintptr_t>(t->vertex[2]) != kAllOnes;
}

void free_record(std::uintptr_t word) {
  // Words below 24 are no record addresses but an empty slot (0) or a small code, so there is
  // nothing to detach.
  if (word < 24) return;
  Stl_EdgeRef::fromWord(word).detach();
}

// The triangles of the balls of the given points (each once).
void ball_triangles(const std::initializer_list<Stl_Point *> points, std::vector<Stl_Triangle *> &out) {
  for (Stl_Point *p : points) {
    if (!cln_valid_slot(p)) continue;
    Stl_LoopGuard guard(100000, 1000);
    for (Stl_BallNode *b = p->ball; b && guard.step(b); b = b->next)
      if (b->triangle && std::find(out.begin(), out.end(), b->triangle) == out.end()) out.push_back(b->triangle);
  }
}

}  // namespace

void cln_tri_release(Stl_Maillage &mesh, Stl_Triangle *t) {
  // A triangle without its second vertex counts as gone already and is not handed to the pool
  // again.
  if (!t || !t->vertex[1]) return;
  t->markReleased();
  cln_pool_release(&mesh.triangles, t);
}

// Cosine between the two face normals, 1 for coplanar faces turned the same way and -1 for a full
// fold. A null or ghost side, a near-zero area or areas more than 100 times apart also give 1, so
// such pairs never look folded: with lengths 0.5 and 0.004, 0.5 > 0.4 returns 1.
double Stl_Triedge::geometricNormalCos(const Stl_Triedge &other) const {
  const Stl_Triangle *a = triangle, *b = other.triangle;
  if (!a || !b || !a->real() || !b->real()) return 1;
  const auto normal = [](const Stl_Triangle *t) {
    return qv::cross(at(t->vertex[1]) - at(t->vertex[0]), at(t->vertex[2]) - at(t->vertex[0]));
  };
  const qv::vec3 n = normal(a), m = normal(b);
  const double ln = qv::norm(n), lm = qv::norm(m);
  if (ln < 1e-10 || lm < 1e-10 || ln > 100 * lm || lm > 100 * ln) return 1;
  return qv::dot(n, m) / (ln * lm);
}

// Closes the gap t leaves when its edge e shrinks to a point: its other two edges fall together,
// so the triangles r and s behind them become neighbours. If either is not live, they are left
// unjoined.
void Stl_Maillage::joinOuterNeighbours(Stl_Triangle *t, int e) {
  // Both links are saved before t is unlinked; afterwards t can no longer be relied on to lead to
  // r and s.
  const std::uintptr_t rLink = t->neighbour[kPrev[e]], sLink = t->neighbour[kNext[e]];
  cln_tri_unlink_neighbours(Stl_Triedge(t, 0));
  const Stl_Triedge r = Stl_Triedge::fromLink(rLink), s = Stl_Triedge::fromLink(sLink);
  if (!live(r.triangle) || !live(s.triangle)) return;
  const int tag = compositeTag(1, 2, r.triangle->edgeTag[r.edge], 2, s.triangle->edgeTag[s.edge]);
  r.triangle->edgeTag[r.edge] = s.triangle->edgeTag[s.edge] = tag;
  r.triangle->neighbour[r.edge] = s.tagged();
  s.triangle->neighbour[s.edge] = r.tagged();
  r.propagateEdgeProperties();
  const std::uintptr_t rw = r.triangle->edgeWord[r.edge], sw = s.triangle->edgeWord[s.edge];
  const bool rRecord = rw >= 24, sRecord = sw >= 24;
  // The joined edge keeps one record. If only s has one, it moves to r; if both have, r's stays
  // and s's is detached, unless both words name the same record, which would then be lost.
  if (!rRecord && sRecord) {
    Stl_EdgeRef{Stl_EdgeRef::fromWord(sw).record, 0}.attach(r.triangle, r.edge);
  } else if (rRecord) {
    const Stl_EdgeRef keep = Stl_EdgeRef::fromWord(rw);
    if (sRecord && Stl_EdgeRef::fromWord(sw).record != keep.record) free_record(sw);
    Stl_EdgeRef{keep.record, 0}.attach(r.triangle, r.edge);
  }
}

// Answers -1 for a flap found, whether removed or, without apply, just detected, and 0 for none. A
// flap shows when two edges of t lead to the same other triangle h; the search starts opposite
// corner e and tries all three corners.
int Stl_Maillage::supressEcaille(Stl_Triangle *t, int e, bool apply) {
  if (!t || !t->real() || !triangles.inRange(t) || e < 0 || e > 2) return 0;
  for (int i = 0, k = e; i < 3; ++i, k = kNext[k]) {
    Stl_Triangle *h = cln_link_triangle(t->neighbour[kNext[k]]);
    if (!h || h != cln_link_triangle(t->neighbour[kPrev[k]]) || h == t) continue;
    if (!apply) return -1;
    debugCheckpoint();
    // With two equal corners this is a collapsed edge and no flap, so it goes to
    // removeDegenerateEdge.
    if (t->vertex[kNext[k]] == t->vertex[kPrev[k]]) {
      removeDegenerateEdge(Stl_Triedge(t, k));
      return -1;
    }
    // H's third edge: the one not linked to t.
    int third = -1;
    for (int j = 0; j < 3; ++j)
      if (cln_link_triangle(h->neighbour[j]) != t) third = j;
    // The triangles behind the two remaining edges, read before h and t are released, are linked
    // to each other below. If all three edges of h lead to t, third stays -1, o2 is empty and the
    // warning is given.
    const Stl_Triedge o1 = Stl_Triedge::fromLink(t->neighbour[k]);
    const Stl_Triedge o2 = third >= 0 ? Stl_Triedge::fromLink(h->neighbour[third]) : Stl_Triedge();
    for (Stl_Triangle *x : {h, t}) {
      detachTriangleFromVertices(x);
      for (std::uintptr_t &w : x->edgeWord) free_record(w), w = 0;
      cln_tri_unlink_neighbours(Stl_Triedge(x, 0));
      cln_tri_release(*this, x);
    }
    if (!o1.triangle || !o2.triangle) {
      warning("2Tnull", "supressEcaille Tnull");
    } else if (o2.triangle != t) {
      o1.triangle->neighbour[o1.edge] = o2.tagged();
      o2.triangle->neighbour[o2.edge] = o1.tagged();
    }
    return -1;
  }
  return 0;
}

// Records a triangle once in the detection list under kind 3, with the
// triangle across its edge 0.
void Stl_Maillage::recordCollapsed(Stl_Triangle *t) {
  if (!t || !t->real() || (t->flags & kTriDefect)) return;
  // The flag is what keeps a triangle from being listed twice. It is set even when there is no
  // list, and also on the triangle across, which therefore gets no entry of its own later.
  t->flags |= kTriDefect;
  cln_pool *list = defectLists[2] && defectLists[2]->initialised() ? defectLists[2] : nullptr;
  const std::uintptr_t across = t->neighbour[0];
  if (Stl_Triangle *u = cln_link_triangle(across)) u->flags |= kTriDefect;
  else warning("2Tnull", "store_fusionPoints Tnull");
  if (!list) return;
  *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = 3;
  *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = cln_make_link(t, 0);
  // An entry reads 3, link of t, link across, 0; without a neighbour it is 3, link of t, 0.
  if (across) *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = across;
  *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = 0;
}

// Moves the point `from` onto `to` in every triangle of both balls and
// rebuilds the two balls from the triangles.
void Stl_Maillage::mergeBalls(Stl_Point *from, Stl_Point *to, Stl_Triangle *skip1, Stl_Triangle *skip2) {
  std::vector<Stl_Triangle *> around;
  // Collected up front, because the unlinking below changes the very balls being walked.
  ball_triangles({from, to}, around);
  for (Stl_Triangle *x : around) {
    // Done twice, as a ball can hold the same triangle more than once: the relinking below adds
    // one entry for each corner that equals `to`.
    unlinkTriangleFromPoint(x, from);
    unlinkTriangleFromPoint(x, to);
    unlinkTriangleFromPoint(x, from);
    unlinkTriangleFromPoint(x, to);
  }
  cln_note_topology_edit();
  from->ball = nullptr;
  for (Stl_Triangle *x : around) {
    // The two triangles about to go still name the points, but must not return to the rebuilt
    // ball.
    if (x == skip1 || x == skip2 || !live(x)) continue;
    cln_note_topology_edit();
    for (int k = 0; k < 3; ++k)
      if (x->vertex[k] == from) x->vertex[k] = to;
    for (int k = 0; k < 3; ++k)
      if (x->vertex[k] == to) linkVertexItem(to, x, k);
  }
}

// A non-null answer means the edge was dealt with. After a full collapse the returned neighbour
// has itself been released, so the pointer serves as a sign of success and not for reading.
Stl_Triangle *Stl_Maillage::supressT(Stl_Triangle *t, int e) {
  if (!t) {
    warning("2Tnull", "Tnull supressT");
    return nullptr;
  }
  Stl_Point *a = t->vertex[kNext[e]], *b = t->vertex[kPrev[e]];
  if (!points.inRange(a) || !points.inRange(b)) {
    warning("2Pnull", "Tnull supressT");
    return nullptr;
  }
  const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[e]);
  if (!n.triangle) return nullptr;
  debugCheckpoint();
  // A flap on either side is removed instead of the edge being collapsed; if t had one, the
  // neighbour is not looked at.
  if (supressEcaille(t, e, true) || supressEcaille(n.triangle, n.edge, true)) return n.triangle;
  cln_tri_clear_edge_marks(t);
  // Surplus triangles on the edge are recorded for the repairs.
  if (Stl_Triedge(t, e).fanCount(0) > 2) {
    // More than two triangles share the edge here, and the collapse takes just t and its
    // neighbour. With four on the edge, the other two are recorded.
    Stl_Triedge fan[200];
    const int count = Stl_Triedge(t, e).collectFanAll(fan, 200);
    for (int i = 0; i < count; ++i)
      if (fan[i].triangle != t && fan[i].triangle != n.triangle) recordCollapsed(fan[i].triangle);
  }
  const std::uintptr_t record = t->edgeWord[e];
  // The edge has no length and a ghost lies across, so there is no point to merge: t alone goes
  // and its other two neighbours are linked directly.
  if (a == b && !n.triangle->real()) {
    const Stl_Triedge g = Stl_Triedge::fromLink(t->neighbour[kNext[e]]), f = Stl_Triedge::fromLink(t->neighbour[kPrev[e]]);
    detachTriangleFromVertices(t);
    cln_tri_unlink_neighbours(Stl_Triedge(t, 0));
    if (g.triangle && f.triangle) {
      g.triangle->neighbour[g.edge] = f.tagged();
      f.triangle->neighbour[f.edge] = g.tagged();
    }
    free_record(record);
    warningAt("3Tdegen", "Degenerated Triangle", t);
    cln_tri_release(*this, t);
    return n.triangle;
  }
  cln_tri_clear_edge_marks(n.triangle);
  free_record(record);
  for (Stl_Triangle *x : {t, n.triangle}) detachTriangleFromVertices(x);
  // The merged point takes the survivor's place; it names it for the later replacement.
  a->x = b->x, a->y = b->y, a->z = b->z;
  b->tag = compositeTag(0, 0, a->tag, 0, b->tag);
  // Not set when a and b are the same point: a point forwarding to itself would keep the chain in
  // CheckFix_fusionPoints turning until its step limit.
  if (a != b) a->workPtr = b;
  mergeBalls(a, b, t, n.triangle);
  joinOuterNeighbours(t, e);
  // A ghost across the edge is joined up too, so the ghosts along the boundary stay linked.
  if (n.triangle->real() || n.triangle->vertex[1]) joinOuterNeighbours(n.triangle, n.edge);
  // Triangles around the merged point are recorded so that a later pass finds them.
  Stl_LoopGuard guard(1000, 100);
  for (Stl_BallNode *node = b->ball; node && guard.step(node); node = node->next) recordCollapsed(node->triangle);
  for (Stl_Triangle *x : {t, n.triangle}) {
    for (std::uintptr_t &w : x->edgeWord) free_record(w), w = 0;
    cln_tri_release(*this, x);
  }
  return n.triangle;
}

// Answers 0 for a refusal and 1 when the collapse is done or, without apply, would be accepted.
// Unlike supressT it sets no workPtr, so nothing is left for CheckFix_fusionPoints to forward.
int Stl_Maillage::collapseEdge(Stl_Triangle *t, int e, int apply, int force, double cosLimit) {
  if (!t || !t->real()) return 0;
  Stl_Point *a = t->vertex[kNext[e]], *b = t->vertex[kPrev[e]];
  const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[e]);
  // The cost of moving p: a turn around it from the neighbour across
  // `first`, until the far vertex is `other`.
  const auto cost = [&](Stl_Point *p, Stl_Point *other, int first, bool forward) {
    // Sums what moving p would disturb: the length of each plain edge turned over, 100000 for an
    // edge with a mark or record, 200000 if met on a ghost, and 1e10 for a normal turning past
    // cosLimit. Against the limit of 250000, two marked edges on real triangles plus short lengths
    // pass, three are refused, and so is one fold.
    double c = 0;
    const Stl_Triedge start = Stl_Triedge::fromLink(t->neighbour[first]);
    if (start.triangle && Stl_Triedge(t, 0).geometricNormalCos(start) < cosLimit) c += 1e10;
    Stl_Triedge x = start;
    for (int steps = 0; x.triangle && x.triangle != t && steps < 10000; ++steps) {
      const int k = x.edge;
      const int out = forward ? kPrev[k] : kNext[k];
      Stl_Point *far = forward ? x.triangle->vertex[kPrev[k]] : x.triangle->vertex[kNext[k]];
      (void)p;
      if (x.triangle->edgeWord[k] != 0) c += x.triangle->ghost() ? 200000 : 100000;
      else if (x.triangle->real()) c += qv::norm(at(far) - at(p));
      if (far == other) break;
      x = Stl_Triedge::fromLink(x.triangle->neighbour[out]);
    }
    if (n.triangle && n.triangle->real()) {
      const int side = forward ? kNext[n.edge] : kPrev[n.edge];
      const Stl_Triedge across = Stl_Triedge::fromLink(n.triangle->neighbour[side]);
      if (across.triangle && n.geometricNormalCos(across) < cosLimit) c += 1e10;
    }
    return c;
  };
  const double costA = cost(a, b, kPrev[e], true), costB = cost(b, a, kNext[e], false);
  Stl_Point *moving, *staying;
  // The cheaper point moves: with costA 12.5 and costB 100012.5, a goes onto b. On equal costs b
  // moves. With force a moves whatever the cost, and the limit is not applied.
  if (costB > costA || force) {
    if (costA >= 250000 && !force) return 0;
    moving = a, staying = b;
  } else {
    if (costB >= 250000) return 0;
    moving = b, staying = a;
  }
  if (!apply) return 1;
  cln_tri_clear_edge_marks(t);
  for (Stl_Triangle *x : {t, n.triangle})
    if (x) detachTriangleFromVertices(x);
  mergeBalls(moving, staying, t, n.triangle);
  joinOuterNeighbours(t, e);
  if (n.triangle) joinOuterNeighbours(n.triangle, n.edge);
  free_record(t->edgeWord[e]);
  for (Stl_Triangle *x : {t, n.triangle}) {
    if (!x) continue;
    for (std::uintptr_t &w : x->edgeWord) free_record(w), w = 0;
    cln_tri_release(*this, x);
  }
  return 1;
}

int Stl_Maillage::CheckFix_fusionPoints() {
  cln_pool *list = defectLists[2] && defectLists[2]->initialised() ? defectLists[2] : nullptr;
  if (!list) return 0;
  int replaced = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  while (auto *word = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    // The list mixes links with kind numbers such as 3 and 5 and closing zeros; words below 23 are
    // taken as the latter.
    if (*word < 23) continue;
    const Stl_Triedge te = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(*word));
    Stl_Triangle *t = te.triangle;
    // The triangle may have been released since it was recorded.
    if (!triangles.inRange(t) || !t->real()) continue;
    try {
      for (int k : {kNext[te.edge], kPrev[te.edge], te.edge}) {
        Stl_Point *v = t->vertex[k];
        const auto slot = reinterpret_cast<std::uintptr_t>(v);
        if (slot <= 20 || slot >= kFirstMarker) {
          warningAt("2Tvalid", "CheckFix_fusionPoints", t);
          continue;
        }
        auto *partner = static_cast<Stl_Point *>(v->workPtr);
        // Without a forwarding pointer the corner was not merged away and stays as it is.
        if (!partner) continue;
        debugCheckpoint();
        if (!points.inRange(v) || !points.inRange(partner)) {
          cln_note_topology_edit();
          // Taking away the second vertex puts the triangle out of use, so its remaining corners
          // are not tried.
          t->vertex[1] = nullptr;
          warning("2Pinvalid", "CheckFix_fusionPoints Pinvalid");
          break;
        }
        // Follow the forwarding chain to the survivor.
        for (int steps = 0; partner->workPtr && steps < 1000; ++steps) partner = static_cast<Stl_Point *>(partner->workPtr);
        // All triangles round v are changed at once, from a copy, as relinking alters the ball. If
        // a forwards to b and b to c, corners naming a get c directly. t is added by hand in case
        // v's ball no longer lists it.
        std::vector<Stl_Triangle *> around;
        ball_triangles({v}, around);
        if (std::find(around.begin(), around.end(), t) == around.end()) around.push_back(t);
        for (Stl_Triangle *x : around) {
          if (!live(x)) continue;
          for (int j = 0; j < 3; ++j)
            if (x->vertex[j] == v) {
              // The entry leaves v's ball before the corner changes and enters partner's after it,
              // so balls and corners agree again.
              unlinkTriangleFromPoint(x, v);
              cln_note_topology_edit();
              x->vertex[j] = partner;
              linkVertexItem(partner, x, j);
              ++replaced;
            }
        }
      }
    } catch (const cln_error &) {
      printInfo("throw debug return");
      throw;
    }
  }
  return replaced;
}
