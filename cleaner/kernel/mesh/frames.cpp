// Local orthonormal frames on a triangle edge: the edge direction U, the
// normal N and W = N x U, which points from the edge into the triangle.

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

// Corner positions give two edge vectors whose cross product is N; its length decides whether the
// axes can be normalised, and a result of 1 means they are not a usable orthonormal frame.
static qv::vec3 position(const Stl_Point *p) { return {p->x, p->y, p->z}; }

int cln_load_triangle_frame(cln_frame *f, const Stl_Triedge &te) {
  const Stl_Triangle *t = te.triangle;
  if (!t || !t->real()) return 1;
  const qv::vec3 p0 = position(t->vertex[kNext[te.edge]]), p1 = position(t->vertex[kPrev[te.edge]]);
  const qv::vec3 p2 = position(t->vertex[te.edge]);
  p0.store(f->P0), p1.store(f->P1), p2.store(f->P2);
  // The norm of n is twice the triangle's area: corners (0,0,0), (1,0,0), (0,1,0) give n = (0,0,1)
  // and W = (0,1,0).
  qv::vec3 u = p1 - p0, n = qv::cross(u, p2 - p1);
  const double length = qv::norm(n);
  if (length > 1e-16) {
    f->degenerate = 0;
    n = n / length;
    u = qv::normalized(u);
  } else {
    // U, N and W are still stored below, but not normalised.
    f->degenerate = 1;
  }
  u.store(f->U), n.store(f->N);
  qv::cross(n, u).store(f->W);
  return f->degenerate;
}

// Clearing first leaves no stale values when the load returns early on a null or unreal triangle;
// that path does not set degenerate, so rely on the result.
int cln_triangle_frame_init(cln_frame *f, const Stl_Triedge &te) {
  *f = cln_frame{};
  return cln_load_triangle_frame(f, te);
}

int cln_frame_from_two_edges(cln_frame *f, const Stl_Triedge &first, const Stl_Triedge &second) {
  const Stl_Triangle *a = first.triangle, *b = second.triangle;
  if (!a || !b || !a->real() || !b->real()) return 1;
  const qv::vec3 p0 = position(a->vertex[kNext[first.edge]]), p1 = position(a->vertex[kPrev[first.edge]]);
  const qv::vec3 p2 = position(b->vertex[kNext[second.edge]]), p3 = position(b->vertex[kPrev[second.edge]]);
  p0.store(f->P0), p1.store(f->P1), p2.store(f->P2), p3.store(f->P3);
  // N is perpendicular to both edges, so parallel or zero-length edges leave it near zero.
  qv::vec3 u = p1 - p0, n = qv::cross(u, p3 - p2);
  const double length = qv::norm(n);
  if (length < 1e-20) {
    // W is not written on this path and keeps its former value.
    f->degenerate = 1;
    u.store(f->U), n.store(f->N);
    return 1;
  }
  f->degenerate = 0;
  n = n / length;
  u = qv::normalized(u);
  u.store(f->U), n.store(f->N);
  qv::cross(n, u).store(f->W);
  return 0;
}
