#ifndef SKV_MERGE_H
#define SKV_MERGE_H

// The merged mesh from pieces: a piece is one subdomain's entities under
// their global numbers, flat so that it can travel between processes. The
// writer checks every number it is handed.

#include "skarven/src/skv_subdomain.h"

// Counts, then per vertex (global, tag), per edge (global, tag, 2 global
// vertices), per triangle (global, tag, 3), per tetrahedron (global, tag,
// 4); 3 reals per vertex.
struct skv_merge_piece {
  int nv, ne, nf, nt;
  int *ints;
  double *reals;
};

inline long long skv_merge_piece_ints(const skv_merge_piece &p) {
  return 2LL * p.nv + 4LL * p.ne + 5LL * p.nf + 6LL * p.nt;
}

// The entities of a numbered, tagged subdomain that belong in the merged
// mesh: vertices and tetrahedra of a global number, edges and triangles
// numbered within the input's counts. 0, -5, or -1 past INT_MAX items.
int skv_make_merge_piece(const skv_subdomain *record, skv_merge_piece *piece);
// Blocks for the counts already set. 0 or -5.
int skv_alloc_merge_piece(skv_merge_piece *piece);
void skv_free_merge_piece(skv_merge_piece *piece);
// The largest vertex and tetrahedron numbers of a piece.
void skv_merge_piece_extent(const skv_merge_piece &piece, int *vertices, int *tetrahedra);
// The number ranges of a merged mesh: vertices and tetrahedra up to the
// largest number met, edges and triangles up to the input's counts.
struct skv_merge_ranges {
  int vertices, edges, triangles, tetrahedra;
};
// The merge piece by piece, so that a caller holds one piece at a time: an
// in-memory mesh of these counts (0 or the mesh's status), each piece
// written into it (-1 when a number is out of its range), then the mesh
// detached from the context, or deleted when the status is not 0.
int skv_merge_new_mesh(quorvane_context_t *context, const skv_merge_ranges &ranges, quorvane_mesh_t **out);
int skv_merge_add_piece(quorvane_mesh_t *mesh, const skv_merge_ranges &ranges, const skv_merge_piece &piece);
int skv_merge_finish(quorvane_context_t *context, quorvane_mesh_t *mesh, int status, quorvane_mesh_t **out);
// A new in-memory mesh (detached from the context) of the pieces: -1 when
// a number is out of its range (vertices and tetrahedra up to the largest
// met, edges and triangles up to the input's counts), -5 without memory.
int skv_merge_pieces(quorvane_context_t *context, const skv_merge_piece *pieces, int count, int edges,
                     int triangles, quorvane_mesh_t **out);

#endif
