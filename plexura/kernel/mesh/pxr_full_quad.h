#ifndef QV_PLEXURA_PXR_FULL_QUAD_H
#define QV_PLEXURA_PXR_FULL_QUAD_H

// The last steps of a full quadrangle mesh, before its check: triangles
// left in pairs become quadrangles, and quadrangles with a poor corner are
// mended by moving the vertices inside their faces.

#include <array>
#include <vector>

#include "plexura/kernel/mesh/pxr_mesh.h"

struct pxr_full_quad_report {
  int merged = 0;  // pairs of triangles made one quadrangle
  int moved = 0;   // vertex moves kept
  int carried = 0;  // quadrangles re-split to carry a triangle to another
  int split = 0;    // folded pairs made five quadrangles
  // Pairs merged into a folded quadrangle, kept only if the moves mend it:
  // the quadrangle (the first triangle's element) and the second triangle.
  std::vector<std::array<int, 2>> tentative;
  // Folded pairs cut into five quadrangles, kept only if the moves mend
  // them: the five elements, the four points added, and the two triangles
  // (vertex, location for each corner) to go back to.
  struct cut {
    std::array<int, 5> elements;
    std::array<int, 4> vertices;
    std::array<int, 6> first, second;
  };
  std::vector<cut> cuts;
};

// Two triangles of one face sharing a side (run opposite ways) become the
// quadrangle they make, the best pairs first: at once when its worst corner
// is positive, on trial (listed in tentative) when it folds. Linear meshes
// only. 0, or -5 without memory.
int pxr_mpp_merge_triangle_pairs(pxr_mesh *mesh, pxr_full_quad_report *report);

// Each triangle left with no triangle beside it is carried through the
// quadrangles of its face to one of the nearest triangles (at most reach
// elements away): at each quadrangle on the way the pentagon of the two is
// split again into a quadrangle and the triangle on the far side, and the
// two triangles then make one quadrangle. Of the first few paths the one
// whose quadrangles' worst corner is best is taken, when that corner
// reaches least_corner. Linear meshes only. 0, or -5 without memory.
int pxr_mpp_pair_lone_triangles(pxr_mesh *mesh, pxr_full_quad_report *report, double least_corner, int reach);

// After the moves: each pair on trial whose quadrangle still folds is cut
// into five quadrangles (one inside, through four new points between the
// corners and the middle in (u,v), and one on each side), listed in cuts
// for the moves to mend; where no point can be placed it becomes its two
// triangles again. Linear meshes only. 0, or -5 without memory.
int pxr_mpp_split_folded_pairs(pxr_mesh *mesh, pxr_full_quad_report *report);

// After the moves that follow the cuts: a cut that still has a folded
// quadrangle becomes its two triangles again, its points deleted. 0, or -5
// without memory (nothing changed).
int pxr_mpp_settle_cut_pairs(pxr_mesh *mesh, pxr_full_quad_report *report);

// After the moves: each pair on trial whose quadrangle is still folded
// becomes its two triangles again; the others count as merged.
void pxr_mpp_settle_tentative_pairs(pxr_mesh *mesh, pxr_full_quad_report *report);

// Sweeps over the vertices inside one face whose elements are all
// quadrangles: each moves (in the face's (u,v), then onto the surface)
// towards the middle of its neighbours when that raises the worst corner
// (pxr_quadrangle_worst_corner) of its quadrangles without turning one over
// against the others. Vertices of required level, periodic vertices and
// elements are left. 0, or -5 without memory.
int pxr_mpp_smooth_quadrangles(pxr_mesh *mesh, pxr_full_quad_report *report);

#endif
