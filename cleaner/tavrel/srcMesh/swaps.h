#ifndef QV_CLEANER_TAVREL_SWAPS_H
#define QV_CLEANER_TAVREL_SWAPS_H

// Diagonal swaps of a triangulation lying on a surface: the primitive
// (pm_swap_diagonal) and the sweeps "swat25" (shape weighted by how well
// each diagonal follows the surface), "swat251"/"swat252" (surface
// fidelity only, never into a bad triangle) and "swat25n" (normals kept:
// flipped triangles first). Circles are kept in the parameter plane, as
// the plane insertion (trian2) reads them, or as spheres through the 3D
// positions once these are attached (tria25).

#include "cleaner/tavrel/srcMesh/insertion.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// Exchanges the side shared by t1 and its neighbour t2 (across t1's corner
// holding p1 or p2) for the other diagonal when both new triangles turn
// counter-clockwise by more than eps in the plane: res -1 refused, 1
// swapped, 0 swapped with p1 and p2 corners of both.
void pm_swap_diagonal(pm_triangulation &T, word t1, word t2, word p1, word p2, double eps, word &res);

// The circle of triangle t in the kernel's form: the sphere through its
// 3D points when T.xyz is attached (3 reals per centre), else the circle
// in the plane (2 per centre).
void pm_refresh_circle(pm_triangulation &T, word t);

// The sweeps (at most 10, each until one without a swap). x holds the 3D
// position of each point (3 per point), mar one word per triangle;
// returns the swaps made.
word swat25(pm_memory M, pm_triangulation &T, const double *x, word *mar, double alpha);
word swat251(pm_memory M, pm_triangulation &T, const double *x, word *mar, double alpha);
word swat252(pm_memory M, pm_triangulation &T, const double *x, word *mar, double alpha);

// The normal-preserving sweeps: triangles flipped in the plane or against
// the normals at their points (3 per point) are swapped away first, then
// shape is improved in phases under a falling bad threshold, and a final
// phase weighs swaps by surface fidelity with alpha, which comes back
// unchanged. At most 10 sweeps in each of at most 12 phases; the circles
// in the plane are recomputed at the end. Returns the swaps made.
word swat25n(pm_memory M, pm_triangulation &T, const double *x, const double *normals, word *mar, double &alpha);

}  // namespace tavrel

#endif
