// Point insertion on a triangle edge: the edge and both triangles that
// share it are split at the point, so the mesh stays conforming.

#include <cmath>
#include <cstring>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

using qv::vec3;

namespace {

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

bool valid_neighbour(const Stl_Triangle *n) {
  return n && n->vertex[1] && n->vertex[2] && reinterpret_cast<std::uintptr_t>(n->vertex[2]) != kAllOnes;
}

// A new triangle holding a copy of t's record, work link cleared.
Stl_Triangle *copy_of(cln_pool *pool, const Stl_Triangle *t) {
  auto *c = cln_pool_new<Stl_Triangle>(pool);
  cln_note_topology_edit();
  std::memcpy(c, t, sizeof *c);
  c->workLink = nullptr;
  return c;
}

void link_both(const Stl_Triedge &a, const Stl_Triedge &b) {
  a.linkWith(b);
  b.linkWith(a);
}

// The new inner edge carries no attributes on either side.
void clear_edge(const Stl_Triedge &a) {
  a.triangle->edgeFlags[a.edge] = 0;
  a.triangle->edgeTag[a.edge] = 0;
}

// The neighbour across (t, e) names (t, e) again: one way only.
void relink_outer(const Stl_Triedge &te) {
  const Stl_Triedge outer = Stl_Triedge::fromLink(te.triangle->neighbour[te.edge]);
  if (outer.triangle) outer.linkWith(te);
}

}  // namespace

int Stl_Maillage::addPointOnTriedge(Stl_Triangle *t, int k, Stl_Point *p) {
  std::uint8_t &flags = t->edgeFlags[k];
  if (flags & (kEdgeInputRequired | kEdgeRequired)) {
    warningAt("required", "0Edge required", t);
    flags |= 0x20;
    return 0;
  }
  const vec3 o = at(t->vertex[kNext[k]]), e = at(t->vertex[kPrev[k]]), d = e - o;
  const double l2 = qv::norm2(d);
  if (tolerance * tolerance > l2) return 0;
  const double s = qv::dot(at(p) - o, d) / l2;
  if (s > 1 || s < 0) {
    warningAt("4addPoint", "addPointOnTriedge", t);
    return 0;
  }
  // Without a neighbour to split as well the halves could not be linked:
  // refuse before anything changes.
  Stl_Triangle *n = cln_link_triangle(t->neighbour[k]);
  const int m = cln_link_edge(t->neighbour[k]);
  if (!valid_neighbour(n)) {
    warningAt("Talloc", "addPointOnTriedge tedSym not Valid", t, n);
    return 0;
  }
  debugCheckpoint();
  if (qv::norm(qv::cross(d, at(p) - o)) / std::sqrt(l2) > 100 * meanLongestEdge)
    warningAt("2size", "addPointOnTriedge size", t);
  cln_tri_clear_edge_marks(t);

  Stl_Triangle *t2 = copy_of(&triangles, t);
  t2->vertex[kNext[k]] = p;
  linkTriangleVertices(t2);
  Stl_Triangle *n2 = copy_of(&triangles, n);
  n2->vertex[kNext[m]] = p;
  linkTriangleVertices(n2);

  unlinkVertexTriangle(t, kNext[k]);
  t->vertex[kPrev[k]] = p;
  linkEdgeEndVertex(t, k);
  unlinkVertexTriangle(n, kNext[m]);
  n->vertex[kPrev[m]] = p;
  linkEdgeEndVertex(n, m);

  link_both({t, k}, {n2, m});
  link_both({t2, k}, {n, m});
  link_both({t, kNext[k]}, {t2, kPrev[k]});
  clear_edge({t, kNext[k]}), clear_edge({t2, kPrev[k]});
  relink_outer({t2, kNext[k]});
  link_both({n, kNext[m]}, {n2, kPrev[m]});
  clear_edge({n, kNext[m]}), clear_edge({n2, kPrev[m]});
  relink_outer({n2, kNext[m]});
  return 1;
}

void Stl_Maillage::splitEdgeAt(Stl_Triangle *t, int k, Stl_Point *p) {
  if (!t) return;
  Stl_Triangle *n = cln_link_triangle(t->neighbour[k]);
  const int m = cln_link_edge(t->neighbour[k]);
  const auto fresh = [this](const Stl_Triangle *from, Stl_Point *v0, Stl_Point *v1, Stl_Point *v2) {
    auto *u = cln_pool_new<Stl_Triangle>(&triangles);
    std::memset(u, 0, sizeof *u);
    u->flags = from->flags & ~0x7F;
    cln_note_topology_edit();
    u->vertex[0] = v0, u->vertex[1] = v1, u->vertex[2] = v2;
    return u;
  };
  Stl_Point *a = t->vertex[k], *e = t->vertex[kPrev[k]];
  const Stl_Triedge tOuter = Stl_Triedge::fromLink(t->neighbour[kNext[k]]);
  Stl_Triangle *u = fresh(t, a, p, e), *v = nullptr;
  Stl_Triedge nOuter;
  if (n) {
    nOuter = Stl_Triedge::fromLink(n->neighbour[kPrev[m]]);
    v = fresh(n, n->vertex[m], e, p);
  }
  t->vertex[kPrev[k]] = p;
  if (n) n->vertex[kNext[m]] = p;
  if (v) link_both({u, 0}, {v, 0});
  if (tOuter.triangle) link_both({u, 1}, tOuter);
  link_both({u, 2}, {t, kNext[k]});
  if (v && nOuter.triangle) link_both({v, 2}, nOuter);
  if (v) link_both({v, 1}, {n, kPrev[m]});
}
