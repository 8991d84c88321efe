#ifndef QV_HYB_LAYER_COLLISIONS_H
#define QV_HYB_LAYER_COLLISIONS_H

// Whether a new layer element's top face or a lateral side cuts a face of
// the layer's interface front (the working mesh's boundary plus the new
// elements' faces). Candidates come from the conflict grid; faces that
// legitimately touch the element are skipped, and which test runs (edge,
// full or shrunk) depends on the vertices shared with the candidate.
//
// Ids: corner k of a tested face stands for interface vertex ik; -1 when no
// face uses it, -2 (the fourth id of a lone triangle) equals no vertex.
// Only the caller's stamps and walker are written: several threads may
// test at once over one grid.

#include <vector>

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/grid/hyb_box_tree.h"
#include "hybrid/kernel/grid/hyb_conflict_grid.h"
#include "hybrid/kernel/kmesh/kmesh.h"

// Per thread: a face whose mark equals the stamp was fully tested during
// the current walk. marks has one int per interface face.
struct hyb_visit_stamps {
  int stamp;
  int *marks;
  // Set for an element standing on an imprinting side: the faces whose
  // every corner lies on a side (`aux` marked) are no obstacle to it, its
  // columns slide along them.
  bool skip_side_faces = false;
};

// Per thread: the grid and this thread's walker over it, or a box tree
// over the face boxes and this thread's list of what it found.
struct hyb_conflict_workspace {
  const hyb_conflict_grid *grid;
  hyb_conflict_walker walker;
  const nachos_source *source;  // the interface's face boxes; null: taken from the interface
  // Exact boxes of the interface's first `box_count` faces (x, y, z
  // minimum, then maximum), read for every candidate; null: computed.
  const double *face_boxes;
  int box_count;
  // Set: candidates come from this tree over face_boxes (all the interface's
  // faces), not from the grid.
  const hyb_box_tree *tree = nullptr;
  std::vector<int> *found = nullptr;
};

// The exact boxes of every face of the interface, 6 a face, as the
// workspace reads them.
void hyb_interface_face_boxes(const hyb_front *interface, double *out);

// c0..c3 working-mesh vertices of the tested face, i0..i3 their ids; top 1
// for the element's top, 0 for a side given as (lo, hi, top of hi, top of
// lo) so that its two triangles cover it whole. Colliding triangles: 0-2.
int hyb_layer_face_collides(const kmesh *k, const hyb_front *interface, int d, int c0, int c1, int c2, int c3,
                            int i0, int i1, int i2, int i3, hyb_visit_stamps *stamps, int top,
                            hyb_conflict_workspace *workspace);
int hyb_quad_hits_grid(const hyb_front *interface, int d, const double *p0, const double *p1, const double *p2,
                       const double *p3, int i0, int i1, int i2, int i3, hyb_visit_stamps *stamps,
                       hyb_conflict_workspace *workspace);
int hyb_triangle_hits_grid(const hyb_front *interface, int d, const double *p0, const double *p1, const double *p2,
                           int i0, int i1, int i2, hyb_visit_stamps *stamps, hyb_conflict_workspace *workspace);
// The walker must have been started on the tested face's box (or, with a
// tree, `found` filled by a query over it).
int hyb_triangle_hits_candidates(const hyb_front *interface, const double *p0, const double *p1, const double *p2,
                                 int d, int i0, int i1, int i2, int i3, hyb_visit_stamps *stamps,
                                 hyb_conflict_workspace *workspace);
int hyb_candidate_collides(const hyb_front *interface, int g, int d, const double *p0, const double *p1,
                           const double *p2, int i0, int i1, int i2, int i3, hyb_visit_stamps *stamps);
// Intersecting triangle pairs of (p0, p1, p2) with candidate g (0 to 4).
int hyb_triangle_meets_face(const hyb_front *interface, int g, const double *p0, const double *p1, const double *p2);
// 1 when the open segment a-b crosses g's first triangle.
int hyb_segment_meets_face(const hyb_front *interface, int g, const double *a, const double *b);
// As hyb_triangle_meets_face with one side shrunk by 1 % towards its
// centroid (the candidate's triangle, or the tested one against a
// quadrangle), so that shared corners do not count.
int hyb_triangle_meets_face_shrunk(const hyb_front *interface, int g, const double *p0, const double *p1,
                                   const double *p2);

#endif
