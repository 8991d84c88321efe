#ifndef QV_UV_DOMAIN_H
#define QV_UV_DOMAIN_H

// The trimmed parameter domain of a face: a constrained Delaunay
// triangulation of the face's boundary polylines in a normalised square,
// each triangle classified inside or outside, with a grid for point
// location. Built once from the boundary and then only queried.

namespace qv {

// One boundary edge as the builder reads it: its support polyline in the
// face's parameter plane, the ids of its two ends (ends of one id that
// nearly meet are one vertex), and whether it is an internal edge (it
// constrains the triangulation but does not separate inside from outside).
struct uv_boundary_edge {
  int count;         // support vertices
  const double *uv;  // 2 doubles per support vertex, borrowed
  int end_ids[2];
  int internal;
};

// Reads boundary edge i (from 0) into *edge: 0, or a status passed on.
using uv_edge_reader = int (*)(void *data, int i, uv_boundary_edge *edge);

struct uv_domain;

// Builds the domain of a boundary of edge_count edges, each read once.
// 0 with *domain set; -1 when the edges are missing data or the boundary
// cannot be triangulated (degenerate box, coincident distinct vertices,
// segments that cannot be recovered); -5 on an allocation failure; a
// reader's non-zero status is passed on. *domain is NULL on failure.
int uv_domain_build(int edge_count, uv_edge_reader reader, void *data, uv_domain **domain);

// *inside = 1 when uv lies in the domain (its boundary included), else 0.
// 0, or -5 when a work list cannot grow.
int uv_domain_check(uv_domain *domain, const double uv[2], int *inside);

void uv_domain_free(uv_domain *domain);

// White-box views for tests: counts of live triangles and vertices, and
// whether every triangle is counter-clockwise with consistent adjacency
// and every constraint an edge of the triangulation.
struct uv_domain_stats {
  int vertex_count;
  int triangle_count;
  int segment_count;
  int valid;
};
uv_domain_stats uv_domain_inspect(const uv_domain *domain);

}  // namespace qv

#endif
