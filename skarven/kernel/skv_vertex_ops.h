#ifndef SKV_VERTEX_OPS_H
#define SKV_VERTEX_OPS_H

// Operators on one vertex and its ball: collapse into a neighbour, move to
// a point, relocation toward the mean of the ideal apexes of its ball's
// outer faces. Each refuses (done 0, the mesh unchanged) rather than leave a
// tetrahedron below the volume or quality limits.

#include "skarven/kernel/skv_ball.h"

struct skv_vertex_op_params {
  double min_volume;     // least 6 x volume of a changed tetrahedron
  double volume_factor;  // collapse only: 0 none, else a factor on the ball's smallest
  float quality_factor;  // > 0: changed tetrahedra reach it x the ball's worst; collapse by quality
  float quality_ceiling;  // > 0: a ball at least this good is left alone
  float unused;
  unsigned char flags;
};

constexpr unsigned char SKV_KEEP_FIXED_VERTICES = 1;

// The ball (accepted by the ball walk) of the vertex to remove. 0; *done 1
// when it was merged into a neighbour.
int skv_collapse_vertex(skv_kernel *kernel, skv_ball *ball, const skv_vertex_op_params *params, int *done);
int skv_collapse_vertex_onto(skv_kernel *kernel, skv_ball *ball, int target, const skv_vertex_op_params *params,
                             int *done);
// 0, or -5 when the ball's reals cannot grow (nothing moved).
int skv_move_vertex_toward(skv_kernel *kernel, skv_ball *ball, const double target[3],
                           const skv_vertex_op_params *params, int back_off, int *done);
int skv_move_vertex_to(skv_kernel *kernel, skv_ball *ball, const double target[3], const skv_vertex_op_params *params,
                       int *done);
int skv_move_vertex_backtracking(skv_kernel *kernel, skv_ball *ball, const double target[3],
                                 const skv_vertex_op_params *params, int *done);
// Region 0: the whole ball shapes the target and meets the quality limit;
// else only its tetrahedra of that region tag (the volume test covers all).
int skv_relocate_vertex_in_region(skv_kernel *kernel, skv_ball *ball, int region, const skv_vertex_op_params *params,
                                  int *done);
int skv_relocate_vertex(skv_kernel *kernel, skv_ball *ball, const skv_vertex_op_params *params, int *done);

#endif
