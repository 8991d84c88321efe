#ifndef QV_HYB_MICROTOPOLOGY_H
#define QV_HYB_MICROTOPOLOGY_H

// Multinormals at convex ridges: every front vertex on an opening ridge
// line splits into one copy per sector of faces between opening ridges,
// each with its sector's normal; the opening ridge edges open into strips
// of zero-area "split" triangles (state -1), each corner of three opening
// ridges gets a centre copy and three zero-area corner triangles (state
// -2). With layers asked, every copy edge gets a fan of extra vertices
// whose normals step by equal angles from one side to the other, and the
// strips' triangles are paired into quadrangles (state -1; the triangles
// they replace -3), so that the layers fan round the ridge.
//
// The faces' state is the record's state word; the front's face_state
// (1: no layers) and nbrefs (the reference new faces get) are the caller's.

#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/kernel/normals/hyb_ridges.h"

// The whole update on a front over k's vertices with its adjacency built;
// the copies and fan vertices are appended to the front, their normals and
// heights to k's (grown with k's other per-vertex arrays: read them from k
// afterwards). On success every front vertex's link holds the vertex it
// stands for (-1 none) and the front owns a copy of the ridge records.
// 0; -1 for a threshold not above 0 or when a split leaves a face without
// a neighbour ("error with microtopo update: vertex %i, type %i \n" on
// standard output, "split.debug.mesh" in debug mode); -5 when memory runs
// out or the front has no faces.
int hyb_update_microtopology(kmesh *k, hyb_front *front, int layers, hyb_ridge_stats *stats, double threshold);

// Normal i (1..M) of a fan of M vertices dividing the angle from unit
// normal nu to unit normal nw in equal steps; nu itself when the two are
// parallel or opposite (no plane to turn in), never a non-finite value.
void hyb_fan_normal(const double nu[3], const double nw[3], int i, int M, double out[3]);

// Rebuilds the adjacency among the listed faces only (a face listed twice
// counts once); edges met once keep their slots. 0, or -5 when count is
// not positive or memory runs out.
int hyb_front_relink_faces(hyb_front *front, const int *list, int count);
// -1 when a listed face has no neighbour across slot 0, 1 or 2, else 0.
int hyb_faces_linked(const hyb_front *front, const int *list, int count);

#endif
