// The collapse of the local repairs, the fan push that feeds the defect
// list, and the two last resorts on a flat triangle: merging its apex onto
// its longest edge, and splitting the neighbour at an obtuse corner before
// flipping the edge.

#include <cmath>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

using qv::vec3;

namespace {

// Repairs flat triangles by merging points, splitting edges and swapping them, and puts the
// triangles around a merged point on the defect list. collapseEdge does the merging; flattenApex
// chooses the edge for it, first inserting a point on the long edge when the apex projects well
// inside that edge. Edge e lies opposite vertex e and runs from vertex next(e) to vertex prev(e);
// the index arithmetic rests on this. Neighbour links needed after a collapse are read before it,
// while their triangle still exists.
vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

bool reserved(const void *p) { return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker; }

// Null and marker values are ruled out before real() reads the slot, so the order of the tests
// matters.
bool live(const Stl_Triangle *t) { return t && !reserved(t) && t->real(); }

bool fixed(const Stl_Point *p) { return cln_valid_slot(p) && (p->flags & kPointFixed); }

// A released slot: second vertex null, or third null or all ones.
bool released(const Stl_Triangle *t) {
  return !t->vertex[1] || !t->vertex[2] || reinterpret_cast<std::uintptr_t>(t->vertex[2]) == kAllOnes;
}

void push_word(cln_pool *list, std::uint64_t word) { *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = word; }

cln_pool *defect_list(Stl_Maillage &mesh) {
  cln_pool *list = mesh.defectLists[2];
  return list && list->initialised() ? list : nullptr;
}

// Refreshes the normal of the triangle across (t, k) and pushes the fan
// around that triangle's origin, when the triangle is live.
void refresh_and_push(Stl_Maillage &mesh, std::uintptr_t link) {
  Stl_Triangle *m = cln_link_triangle(link);
  if (!live(m)) return;
  cln_tri_update_normal(Stl_Triedge::fromLink(link));
  Stl_VertexFan fan{};
  fan.startAt(link);
  mesh.pushFan(fan);
}

}  // namespace

void Stl_Maillage::pushFan(Stl_VertexFan &fan) {
  cln_pool *list = defect_list(*this);
  if (!list) return;
  fan.restart(10000);
  if (!fan.active) return;
  do {
    Stl_Triangle *t = fan.current;
    // kTriDefect keeps a triangle from being listed twice. A record here is two words, 1 and the
    // link; flattenApex writes three, starting with 2, to the same list.
    if (live(t) && !(t->flags & kTriDefect)) {
      t->flags |= kTriDefect;
      push_word(list, 1);
      push_word(list, cln_make_link(t, fan.edge));
    }
  } while (fan.step());
}

// The position is rounded to float. No triangle uses the point yet, so a caller whose insertion
// fails has to release it.
Stl_Point *Stl_Maillage::newPointAt(const double *position) {
  auto *p = cln_pool_new<Stl_Point>(&points);
  *p = Stl_Point{};
  p->x = static_cast<float>(position[0]);
  p->y = static_cast<float>(position[1]);
  p->z = static_cast<float>(position[2]);
  p->numberWord = 7;
  return p;
}

void Stl_Maillage::collapseEdge(Stl_Triangle *t, int e, int type) {
  debugCheckpoint();
  if (!live(t) || e < 0 || e > 2) return;
  if (t->edgeFlags[e] & (kEdgeRequired | kEdgeInputRequired)) return;
  Stl_Point *o = t->vertex[kNext[e]], *x = t->vertex[kPrev[e]];
  // The point merged away (or moved) must not be fixed.
  if ((type == 1 && (fixed(o) || fixed(x))) || (type == 2 && fixed(o)) || (type == 3 && fixed(x))) return;
  // Type 1 moves X to the midpoint and goes on as type 2, which merges O into X: O at 1 and X at 3
  // leave the point at 2.
  if (type == 1) {
    x->x = static_cast<float>((static_cast<double>(o->x) + x->x) / 2);
    x->y = static_cast<float>((static_cast<double>(o->y) + x->y) / 2);
    x->z = static_cast<float>((static_cast<double>(o->z) + x->z) / 2);
    type = 2;
  }
  if (type == 2) {
    // The link across edge prev(e), which joins the apex and O. It is read first because supressT
    // takes t away.
    const std::uintptr_t before = t->neighbour[kPrev[e]];
    supressT(t, e);
    refresh_and_push(*this, before);
  } else if (type == 3) {
    // Type 3 is type 2 done from the neighbour: the shared edge runs the other way there, so X
    // takes the part of O and is merged away.
    const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[e]);
    if (!n.triangle) {
      warningAt("2Tnull", "!Stl_Bool::smallSizeFix", t);
      return;
    }
    if (reserved(n.triangle) || released(n.triangle)) return;
    const std::uintptr_t before = n.triangle->neighbour[kPrev[n.edge]];
    supressT(n.triangle, n.edge);
    refresh_and_push(*this, before);
  }
}

void Stl_Maillage::flattenApex(Stl_Triangle *t, int e) {
  if (!live(t)) return;
  const Stl_Triedge across = Stl_Triedge::fromLink(t->neighbour[e]);
  cln_tri_clear_edge_marks(t);
  if (live(across.triangle)) cln_tri_clear_edge_marks(across.triangle);
  Stl_Point *a = t->vertex[e], *o = t->vertex[kNext[e]], *x = t->vertex[kPrev[e]];
  const vec3 va = at(a), vo = at(o), vx = at(x), ox = vx - vo;
  const double l2 = qv::norm2(ox);
  // Written this way round, the test refuses a NaN length as well as a zero one.
  if (!(l2 > 0)) return;
  // With O = (0,0,0), X = (4,0,0) and A = (1,0.1,0) the factor is 4 / 16 and the foot is (1,0,0).
  const vec3 foot = vo + ox * (qv::dot(va - vo, ox) / l2);
  const double dO = qv::dist(vo, foot), dX = qv::dist(vx, foot), length = std::sqrt(l2);
  if (dO < tolerance) {
    // Edge prev(e) runs from A to O, so type 2 merges A into O and type 3 merges O into a fixed A.
    // With both fixed, collapseEdge refuses.
    collapseEdge(t, kPrev[e], fixed(a) ? 3 : 2);
    return;
  }
  if (dX < tolerance) {
    // Edge next(e) runs from X to A, so type 2 merges X into A and type 3 merges A into X. When A
    // is not fixed and both have a workPtr, nothing is collapsed.
    if (fixed(a) || !a->workPtr) collapseEdge(t, kNext[e], 2);
    else if (!x->workPtr) collapseEdge(t, kNext[e], 3);
    return;
  }
  if (dO > length || dX > length) return;  // the foot lies beyond an end
  double position[3];
  foot.store(position);
  Stl_Point *p = newPointAt(position);
  if (!addPointOnTriedge(t, e, p)) {
    p->numberWord = kFreedMark;
    cln_pool_release(&points, p);
    return;
  }
  // t now runs A, O, P: its edge next(e) joins P and A, its edge e O and P.
  const Stl_Triangle *m = cln_link_triangle(t->neighbour[e]);
  // Taken before the collapse, which may remove t; it leads back to the survivor's fan afterwards.
  Stl_Triangle *mAt = live(m) ? const_cast<Stl_Triangle *>(m) : nullptr;
  // A merged into P, or P into a fixed A.
  const bool keepApex = fixed(a);
  collapseEdge(t, kNext[e], keepApex ? 2 : 3);
  Stl_Point *survivor = keepApex ? a : p;
  if (!defectListOpen) {
    warning("3items", "to much itemsto check ");
    return;
  }
  cln_pool *list = defect_list(*this);
  if (!list || !mAt || !live(mAt)) return;
  int k = -1;
  // Looks for the edge of mAt that starts at the survivor, because a fan turns round the origin of
  // its start edge.
  for (int i = 0; i < 3; ++i)
    if (mAt->vertex[kNext[i]] == survivor) k = i;
  if (k < 0) return;
  Stl_VertexFan fan{};
  fan.startAt(cln_make_link(mAt, k));
  fan.budget = 10000;
  do {
    Stl_Triangle *u = fan.current;
    if (reserved(u) || released(u)) break;
    if (live(u) && !(u->flags & kTriVisited)) {
      push_word(list, 2);
      push_word(list, cln_make_link(u, fan.edge));
      push_word(list, 0);
      u->flags |= kTriVisited;
    }
  } while (fan.step());
}

int Stl_Maillage::splitAndSwap(Stl_Triangle *t, int e, int flag, double x) {
  if (!live(t)) return 0;
  Stl_Point *a = t->vertex[e];
  const double pa[3] = {a->x, a->y, a->z};
  if (cln_point_segment_distance(Stl_Triedge(t, e), pa, nullptr, nullptr) > 10 * x) return 0;
  const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[e]);
  if (!live(n.triangle)) return 0;
  Stl_Triangle *nt = n.triangle;
  const int j = n.edge;
  Stl_Point *b = nt->vertex[j];
  // The obtuse corner K of the neighbour and the edge k opposite it.
  int k;
  double lb;
  // A cosine of -0.9 is an angle of about 154 degrees. The corner tested is the origin of the
  // given edge, here vertex next(j).
  if (Stl_Triedge(nt, j).cornerCos() <= -0.9) {
    k = kNext[j];
    lb = qv::dist(at(b), at(nt->vertex[kNext[j]]));
  } else if (Stl_Triedge(nt, kNext[j]).cornerCos() <= -0.9) {
    k = kPrev[j];
    lb = qv::dist(at(b), at(nt->vertex[kPrev[j]]));
  } else {
    return 0;
  }
  Stl_Point *corner = nt->vertex[k];
  const double la = qv::dist(at(t->vertex[kNext[e]]), at(t->vertex[kPrev[e]]));
  // la and lb are the two sides that meet at the obtuse corner; neither may be shorter than the
  // mean edge.
  if (meanEdge > la || meanEdge > lb) return 0;
  const double pk[3] = {corner->x, corner->y, corner->z};
  Stl_Point foot{};
  const double d = cln_point_segment_distance(Stl_Triedge(nt, k), pk, &foot, nullptr);
  if (x > d) return 0;
  if (nt->edgeFlags[k] & (kEdgeRequired | kEdgeInputRequired)) return 0;
  // Starts above tolerance, so the new point stays at the foot when no live triangle lies beyond
  // edge k.
  double u = 2 * tolerance;
  const Stl_Triedge beyond = Stl_Triedge::fromLink(nt->neighbour[k]);
  if (live(beyond.triangle)) {
    const Stl_Point *far = beyond.triangle->vertex[beyond.edge];
    const double pf[3] = {far->x, far->y, far->z};
    u = Stl_Triedge(nt, k).projectPoint(pf, nullptr, nullptr);
  }
  const double position[3] = {foot.x, foot.y, foot.z};
  Stl_Point *p = newPointAt(position);
  if (flag == 0) return 1;
  if (addPointOnTriedge(nt, k, p)) {
    if (tolerance > u) {
      // Moves the point 40 percent of the way to the obtuse corner: foot 1 and corner 2 give 1.4.
      p->x = 0.6f * p->x + 0.4f * corner->x;
      p->y = 0.6f * p->y + 0.4f * corner->y;
      p->z = 0.6f * p->z + 0.4f * corner->z;
    }
  } else {
    p->numberWord = kFreedMark;
    cln_pool_release(&points, p);
  }
  // The split was on edge k, which is never the shared edge j, so (t, e) still names the edge to
  // swap. The result reports the swap alone: a split without a swap returns 0.
  Stl_Triedge te(t, e);
  if (te.isSwapUseful()) {
    te.swapEdge(this);
    return 1;
  }
  return 0;
}
