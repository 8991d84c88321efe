// Small operations on one triangle: stored normals, the zone link word,
// required marks, quad codes, turning over, duplicates and circle measures.

#include <algorithm>
#include <cmath>
#include <utility>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

// Reads and edits the data stored on one triangle and, where an edit needs it, on its points,
// their ball lists and its neighbours. The zone link word is packed two ways, as a pointer with a
// code of 0 to 2 in its low bits or as a bare code above 2, so its writer and link_code must
// change together. Edge e lies opposite vertex e, between vertices kNext[e] and kPrev[e]; the
// turning and edge-choice code depends on that numbering. The circle measure stands apart and
// works on plain coordinates.
void cln_tri_get_normal(const Stl_Triangle *t, double *out) {
  for (int k = 0; k < 3; ++k) out[k] = t->normal[k];
}

void cln_tri_set_normal(Stl_Triangle *t, const double *normal) {
  for (int k = 0; k < 3; ++k) t->normal[k] = static_cast<float>(normal[k]);
}

double cln_tri_normal_dot(const Stl_Triangle *a, const Stl_Triangle *b) {
  return double(a->normal[0]) * b->normal[0] + double(a->normal[1]) * b->normal[1] +
         double(a->normal[2]) * b->normal[2];
}

void cln_vec_divide(double *v, double x) {
  for (int k = 0; k < 3; ++k) v[k] /= x;
}

double cln_vec_norm(const double *v) { return qv::norm(qv::vec3::of(v)); }

// Decoded code of a zone link word: its two low bits, or (w >> 2) + 3 when they are 3.
static int link_code(std::uintptr_t w) {
  const int low = static_cast<int>(w & 3);
  return low == 3 ? static_cast<int>(w >> 2) + 3 : low;
}

int cln_tri_link_code(const Stl_Triangle *t) { return link_code(t->zoneWord); }

// Codes up to 2 overwrite the word whatever it held, and the pointer must be aligned to 4 because
// its two low bits are replaced. A higher code carries no pointer and gives way to an existing
// code 1 or 2, so a partner link is not lost to it.
void cln_tri_set_link_code(Stl_Triangle *t, const void *pointer, int code) {
  if (code <= 2) {
    t->zoneWord = (reinterpret_cast<std::uintptr_t>(pointer) & ~std::uintptr_t(3)) | static_cast<std::uintptr_t>(code);
    return;
  }
  const int d = link_code(t->zoneWord);
  if (d == code || d == 1 || d == 2) return;
  // The formula sets both low bits: code 3 is stored as 3 and decodes as 0 + 3, code 4 is stored
  // as 7 and decodes as 1 + 3.
  if (d >= 3) t->zoneWord = 11;  // claimed by two codes above 2: decodes as 5
  else t->zoneWord = static_cast<std::uintptr_t>(4 * code - 9);
}

void cln_tri_mark_required(Stl_Triangle *t) {
  for (Stl_Point *p : t->vertex)
    if (cln_valid_slot(p)) p->flags |= kPointFixed;
  // The whole-triangle mark is kept on edge 0 alone, which is where cln_tri_required_score looks
  // for it.
  t->edgeFlags[0] |= kEdgeWholeRequired | kEdgeRequired;
  t->edgeFlags[1] |= kEdgeRequired;
  t->edgeFlags[2] |= kEdgeRequired;
}

// A triangle marked by cln_tri_mark_required, with three valid vertices, scores 8 + 3 * 2 + 3 * 1
// = 17. The whole-triangle mark thus outweighs two required edges with all three points fixed, 4 +
// 3 = 7.
int cln_tri_required_score(const Stl_Triangle *t, int edge) {
  int score = (t->edgeFlags[0] & kEdgeWholeRequired) ? 8 : 0;
  for (int k = 0, e = kNext[edge]; k < 3; ++k, e = kNext[e]) {
    if (t->edgeFlags[e] & kEdgeRequired) score += 2;
    if (cln_valid_slot(t->vertex[e]) && (t->vertex[e]->flags & kPointFixed)) score += 1;
  }
  return score;
}

void cln_tri_clear_edge_marks(Stl_Triangle *t) {
  if (!t || !t->real()) return;
  const int k = t->flags & kTriQuadMask;
  if (k == 0) return;
  t->flags &= ~kTriQuadMask;
  // A code without bit 4 names the shared edge plus one: code 2 means the partner lies across edge
  // 1. With bit 4 set the triangle does not name its edge, so the partner is the neighbour whose
  // own code, less one, is the edge facing back here. Both codes go, or one half would still point
  // at a pair that is gone.
  if (k & 4) {
    for (int e = 0; e < 3; ++e) {
      Stl_Triangle *u = cln_link_triangle(t->neighbour[e]);
      if (!u || !u->real()) continue;
      const int back = cln_link_edge(t->neighbour[e]);
      if ((u->flags & kTriQuadMask) - 1 == back) {
        u->flags &= ~kTriQuadMask;
        return;
      }
    }
  } else {
    Stl_Triangle *u = cln_link_triangle(t->neighbour[k - 1]);
    if (u && u->real()) u->flags &= ~kTriQuadMask;
  }
}

Stl_Triangle *cln_tri_find_duplicate(const Stl_Triangle *t) {
  if (!t || !t->real()) return nullptr;
  Stl_Point *a = t->vertex[0], *b = t->vertex[1], *c = t->vertex[2];
  int budget = 10000;
  // A duplicate must also use b, so its ball alone is enough. The vertices are compared as a set,
  // which finds a copy that is turned over or starts at another corner; the budget stops a ball
  // list that runs in a ring.
  for (Stl_BallNode *n = b->ball; n && budget-- > 0; n = n->next) {
    Stl_Triangle *u = n->triangle;
    if (!u || u == t || !u->real()) continue;
    const auto has = [u](const Stl_Point *p) { return u->vertex[0] == p || u->vertex[1] == p || u->vertex[2] == p; };
    if (has(a) && has(b) && has(c)) return u;
  }
  return nullptr;
}

int cln_tri_first_outside_neighbour(const Stl_Triangle *t) {
  if (!t) return 0;
  for (int e = 0; e < 3; ++e) {
    Stl_Triangle *u = cln_link_triangle(t->neighbour[e]);
    // A null first vertex marks the outside triangle. The result is the edge plus one, leaving 0
    // free for none.
    if (u && u->vertex[0] == nullptr) return e + 1;
  }
  return 0;
}

void Stl_Triedge::flipOrientation(Stl_Maillage &mesh) {
  Stl_Triangle *t = triangle;
  if (!t) return;
  const int a = kNext[edge], b = kPrev[edge];
  Stl_Point *pa = t->vertex[a], *pb = t->vertex[b];
  // The ball entries of T in both points trade their vertex indices.
  cln_note_topology_edit();
  // Each ball entry records which corner of its triangle the point is, so it has to follow the
  // vertex swap below.
  for (Stl_Point *p : {pa, pb}) {
    if (!cln_valid_slot(p) || !mesh.points.inRange(p)) continue;
    Stl_LoopGuard guard(1000, 100);
    for (Stl_BallNode *n = p->ball; n && guard.step(n); n = n->next) {
      if (n->triangle != t) continue;
      if (n->index == a) n->index = b;
      else if (n->index == b) n->index = a;
    }
  }
  std::swap(t->vertex[a], t->vertex[b]);
  // Once vertices a and b have changed places, the side that was opposite a is opposite b, so its
  // tag and flags move with it.
  std::swap(t->edgeTag[a], t->edgeTag[b]);
  std::swap(t->edgeFlags[a], t->edgeFlags[b]);
}

// Turns about vertex kNext[edge], given neighbours oriented alike, until the next edge has no
// triangle across. It then stands on that open edge and returns the budget left: 1000 if no
// crossing was needed, 998 after two. A return of 0 means the fan closed on the start or the
// budget ran out.
int Stl_Triedge::turnToNullLink() {
  int budget = 1000;
  Stl_Triangle *start = triangle;
  while (budget > 0) {
    const int e = kPrev[edge];
    const std::uintptr_t link = triangle->neighbour[e];
    if (!cln_link_triangle(link)) {
      edge = e;
      return budget;
    }
    triangle = cln_link_triangle(link);
    edge = cln_link_edge(link);
    --budget;
    if (triangle == start) return 0;
  }
  return 0;
}

// Returns 3 to keep edge kPrev[edge], 2 to keep kNext[edge], -1 when nothing separates them and -2
// when both are input-required. The tests run from strongest to weakest and the first difference
// decides, so their order is the priority.
int Stl_Triedge::choosePreservedEdge(Stl_Maillage &mesh) const {
  (void)mesh;
  Stl_Triangle *t = triangle;
  const int a = kPrev[edge], b = kNext[edge];
  const std::uint8_t fa = t->edgeFlags[a], fb = t->edgeFlags[b];
  if (fa & kEdgeInputRequired) return (fb & kEdgeInputRequired) ? -2 : 3;
  if (fb & kEdgeInputRequired) return 2;
  if ((fa & kEdgeRidge) && !(fb & kEdgeRidge)) return 3;
  if ((fb & kEdgeRidge) && !(fa & kEdgeRidge)) return 2;
  if (t->edgeTag[a] != 0 && t->edgeTag[b] == 0) return 3;
  if (t->edgeTag[b] != 0 && t->edgeTag[a] == 0) return 2;
  Stl_Triangle *na = cln_link_triangle(t->neighbour[a]), *nb = cln_link_triangle(t->neighbour[b]);
  if (!na || !na->real()) return 3;
  if (!nb || !nb->real()) return 2;
  // The edge whose far side has another tag separates two regions, so it is kept over one inside a
  // region.
  if (na->tag == t->tag && nb->tag != t->tag) return 2;
  if (na->tag != t->tag && nb->tag == t->tag) return 3;
  const int ca = Stl_Triedge::fromLink(t->neighbour[a]).fanCount(0);
  const int cb = Stl_Triedge::fromLink(t->neighbour[b]).fanCount(0);
  if (cb == 2 && ca != 2) return 3;
  if (ca == 2 && cb != 2) return 2;
  const int wn = cln_valid_slot(t->vertex[kNext[edge]]) ? t->vertex[kNext[edge]]->tag : 0;
  const int wp = cln_valid_slot(t->vertex[kPrev[edge]]) ? t->vertex[kPrev[edge]]->tag : 0;
  // The smaller non-zero point tag wins. Vertex kNext[edge] is an end of edge a, so with wn = 4
  // and wp = 7 the answer is 3.
  if (wn != 0) {
    if (wp == 0 || wp > wn) return 3;
    return wp == wn ? -1 : 2;
  }
  return wp != 0 ? 2 : -1;
}

double cln_circle_measure(const double *u, const double *v, const double *p0, const double *p1, const double *p2) {
  const qv::vec3 U = qv::vec3::of(u), V = qv::vec3::of(v), o = qv::vec3::of(p0);
  const qv::vec3 d1 = qv::vec3::of(p1) - o, d2 = qv::vec3::of(p2) - o;
  const double x1 = qv::dot(d1, U), y1 = qv::dot(d1, V), x2 = qv::dot(d2, U), y2 = qv::dot(d2, V);
  const double w = y1 * x2 - x1 * y2;
  const bool acute = x1 * x2 + y1 * y2 > 0;
  // The value w is twice the signed triangle area and den is -2 * w, so this test also keeps the
  // divisions below from a zero divisor. A flat triangle gets 2000 when p1 and p2 lie on the same
  // side of p0, otherwise 0.
  if (std::fabs(w) < 1e-9) return acute ? 2000 : 0;
  // Circle through the origin, p1 and p2.
  const double l1 = x1 * x1 + y1 * y1, l2 = x2 * x2 + y2 * y2;
  const double den = 2 * (x1 * y2 - x2 * y1);
  const double cx = (l1 * y2 - l2 * y1) / den, cy = (x1 * l2 - x2 * l1) / den;
  const double r = std::sqrt(cx * cx + cy * cy);
  if (acute) return r;
  // With a right or obtuse angle at p0, the result is the larger height of arc over the chords
  // p0p1 and p0p2. For p1 = (1, 0) and p2 = (0, 1), r is 0.707 and both heights are 0.707 - 0.5 =
  // 0.207. The clamp absorbs rounding when a chord is nearly a diameter.
  const double s1 = r - std::sqrt(std::max(0.0, r * r - l1 / 4));
  const double s2 = r - std::sqrt(std::max(0.0, r * r - l2 / 4));
  return std::max(s1, s2);
}
