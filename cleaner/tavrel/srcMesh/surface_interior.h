#ifndef QV_CLEANER_TAVREL_SURFACE_INTERIOR_H
#define QV_CLEANER_TAVREL_SURFACE_INTERIOR_H

// Interior points of the surface triangulation under its control space
// (trihs2b, and trihs25 judging triangles by point normals): sizes at the boundary points, points created in turns along
// the surface (strat2), inserted through the surface kernel (tria25, the
// spheres through the 3D positions), swapped for shape and fidelity and
// finally smoothed on the surface (regv25).

#include "cleaner/tavrel/srcMesh/planar.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// R holds the boundary-conforming triangulation in internal numbering;
// xyz (3 per point, R.T.npmax points) the given points' positions in the
// working cube, attached to R.T for the run. ratio < 0: arithmetic.
// Points whose insertion fails keep the size -1e30 and no triangle.
// false when the work memory refused (code 6 and the error exit taken).
bool trihs2b(pm_memory M, pm_front_run &R, double *xyz, double ratio);
// The variant the driver runs when no surface is attached (handle -1):
// every triangle is judged against point normals from the surface handle
// (pm_point_normals), flipped ones swapped away first (swat25n, at most 20
// runs; if one stays, a message and no interior point), points inserted
// with their normal (tria25n), up to 10 turns, swaps only by swat25n.
// false when the work memory refused or the given points' normals failed
// (their code and the error exit, unless BAVARD is negative).
bool trihs25(pm_memory M, pm_front_run &R, double *xyz, double ratio, word handle);

// Drops the points after `first` that no triangle uses, the later ones
// moving down (2D, 3D positions and sizes), triangles renumbered.
void pm_drop_unused_points(pm_triangulation &T, double *xyz, double *sizes, word first, word *scratch);

}  // namespace tavrel

#endif
