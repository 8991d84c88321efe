#ifndef QV_PLEXURA_RESULT_CHECK_H
#define QV_PLEXURA_RESULT_CHECK_H

// The last look at a surface before it is handed out: crossings counted
// with exact predicates, sides two triangles run the same way, and
// triangles whose corners are collinear. A run never reports success with
// any of them left.

#include "pxr_mesh.h"

struct pxr_result_defects {
  int crossing_pairs = 0;     // triangle pairs that meet beyond their shared corners and side
  int wire_crossings = 0;     // wire edges through a triangle they share no corner with
  int misoriented_sides = 0;  // sides of two triangles that run the same way along it
  int degenerate = 0;         // triangles with collinear corners
  int total() const { return crossing_pairs + wire_crossings + misoriented_sides + degenerate; }
};

// Counts the defects of the live triangles (nothing for a mesh with
// quadrangles) and rebuilds the lists of intersecting faces and edges from
// the crossings found. 0, or -5 without memory.
int pxr_mpp_count_result_defects(pxr_mesh *mesh, pxr_result_defects *out);

// Makes every connected piece of the surface run one way: across each side
// of two triangles they run it opposite ways. A closed piece faces outwards
// unless it lies within another closed piece (a cavity); the others keep the
// orientation of most of their area. turned receives the triangles turned
// over. 0, or -5 without memory.
int pxr_mpp_orient_shells(pxr_mesh *mesh, int *turned);

// The orientation repair, the count, then one warning per kind of defect left (the crossing count
// as the intersection warning). 1 when a defect is left, 0 when none, -5.
int pxr_mpp_check_result(pxr_mesh *mesh);

#endif
