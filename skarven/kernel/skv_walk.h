#ifndef SKV_WALK_H
#define SKV_WALK_H

// The walk along the segment of a missing edge: from its start vertex A to
// its end B, the entities the segment crosses one after the other. Near an
// edge or a vertex the report is drawn at random from the kernel's
// generator, so that repeated attempts can take different routes.

#include "skarven/kernel/skv_kernel.h"

constexpr int SKV_WALK_NONE = 0;         // stopped: boundary or inconsistent
constexpr int SKV_WALK_VERTEX = 1;       // a: the vertex, b: a tetrahedron of it and A, c: its position
constexpr int SKV_WALK_EDGE = 2;         // a, b: the edge's ends, c: a tetrahedron holding it
constexpr int SKV_WALK_LAST_FACE = 3;    // a: tetrahedron left, b: entered (holding B), c: face 1..4
constexpr int SKV_WALK_FACE = 4;         // as 3, the entered one without B
constexpr int SKV_WALK_EDGE_EXISTS = 5;  // A and B already share a tetrahedron

struct skv_segment_walk {
  int start_vertex;
  int end_vertex;
  float outcome_weight;  // 1.0 or more: certain
  int kind;
  int entity_a, entity_b, entity_c;
};

// Both return 0.
int skv_segment_walk_start(skv_kernel *kernel, skv_segment_walk *walk);
// Acts only on kind 4.
int skv_segment_walk_next(skv_kernel *kernel, skv_segment_walk *walk);

#endif
