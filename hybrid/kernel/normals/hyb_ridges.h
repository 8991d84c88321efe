#ifndef QV_HYB_RIDGES_H
#define QV_HYB_RIDGES_H

// The ridges of a boundary-layer front for the multinormals: its sharp
// edges (faces of state 0 whose normals are 60 degrees or more apart), of
// kind 2 where the surface opens away from its normals and 3 where it
// closes; their chains into ridge lines with each line's opening count
// (how many extra normals fan between its two sides); and every vertex's
// type, the number of opening ridges it ends.

#include "hybrid/kernel/front/hyb_front.h"

struct hyb_ridge_stats {
  double max_angle;  // degrees; -infinity without ridges
  double min_angle;  // +infinity without ridges
  int line_count;
  int opening_lines;  // lines of positive opening count
  int closed_lines;
  int opening_corners;  // vertices of type 3 or more
};

// One record per ridge edge in the order first met (faces in order, each
// face's edges by slot), its ends in that face's order, kind, word3 0 and
// the angle; every vertex's remap set to its type. Released with
// quorvane_free; nullptr for a front without faces or when memory runs
// out. Needs the adjacency and face_state.
hyb_front_edge_record *hyb_front_find_ridges(hyb_front *front, int *count_out, hyb_ridge_stats *stats);
// Every vertex's remap: the number of kind-2 records it ends. 0.
int hyb_front_count_opening_ridges(hyb_front *front, int count, const hyb_front_edge_record *records);
// Lines numbered nbrefs + 1, ... by their lowest record (a chain goes on
// through vertices ending exactly two ridge edges); word3 of every record
// becomes its line's opening count, the largest max(0, trunc(angle /
// threshold) - 1) over its kind-2 records; types (one int a vertex, zeroed
// by the caller) gains each vertex's type. 0; -1 for a threshold that is
// not above 0; -5 when memory runs out.
int hyb_ridge_lines(const hyb_front *front, hyb_front_edge_record *records, int count, int *types,
                    hyb_ridge_stats *stats, double threshold);

#endif
