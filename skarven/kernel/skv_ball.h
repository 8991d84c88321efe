#ifndef SKV_BALL_H
#define SKV_BALL_H

// The ball of a vertex (the tetrahedra sharing it) as a reusable work record,
// the real list that travels with it, and the walks that fill it.

#include "skarven/kernel/skv_kernel.h"

// A growable list of doubles: capacity, count, items.
struct skv_real_list {
  int capacity;
  int count;
  double *items;
};

skv_real_list *skv_real_list_new(int capacity);
void skv_real_list_free(skv_real_list *list);
// Count exactly n; growth to exactly n zero-fills the new slots. n, or 0
// when the growth failed (the list unchanged).
int skv_real_list_resize(skv_real_list *list, int n);

constexpr unsigned char SKV_BALL_ACCEPT_OPEN = 1;  // a ball cut by the boundary or a region border is accepted

struct skv_ball {
  qv::int_array *tetrahedra;  // walk order, the start first
  skv_real_list *reals;      // one scratch real per tetrahedron
  int vertex;
  int seed_tetra;  // 0: the vertex's vertex_tetra entry
  int region;      // 0 none, else only tetrahedra of this tetra_tags16a
  int stamp;       // tetra_tags16b value of the tetrahedra an operator changes
  int max_tetra;   // 0 no limit, else a tetrahedron above it refuses the ball
  unsigned char flags;
};

int skv_ball_init(skv_ball *ball, int capacity);
void skv_ball_free(skv_ball *ball);
void skv_ball_reset(skv_ball *ball);
// The ball walk; `params` is not read. 0 or -5; *done 1 when accepted.
int skv_collect_vertex_ball(skv_kernel *kernel, skv_ball *ball, void *params, int *done);
// The ball record reset and walked for `vertex` from `seed` (0: its
// vertex_tetra entry), with no region or limit. 0 or -5; *done as above.
int skv_collect_ball_of(skv_kernel *kernel, skv_ball *ball, int vertex, int seed, int *done);
// The plain walk over a closed ball; the caller empties `list`. -1 when the
// vertex has no tetrahedron, 0 (an open ball gives an empty list), -5.
int skv_collect_vertex_tetrahedra(skv_kernel *kernel, int vertex, qv::int_array *list);
// 1 when the shell of the edge of face j (0..3) of t that avoids p closes and
// every tetrahedron of it other than t carries a mark >= threshold.
int skv_edge_shell_is_marked(skv_kernel *kernel, int threshold, int t, int j, int p);
// Debug only: the ball as a mesh file.
int skv_write_ball_mesh(skv_kernel *kernel, const skv_ball *ball, const char *file);

#endif
