#ifndef QV_CLEANER_PENDING_H
#define QV_CLEANER_PENDING_H

// Steps of the cleaning run that the collision side of the cleaner
// provides (collide/), called by the driver.

#include "cleaner/kernel/base/run_params.h"

struct Stl_Bool;
struct Stl_Maillage;

// The collision search and processing of one pass; a hook so that a test
// may record the calls (collide/collide.h).
using cln_detect_colision_fn = int (*)(Stl_Bool *cleaner, int steps, int pass, const Stl_BoolParams &params,
                                       int switchWord, int phase);
extern cln_detect_colision_fn cln_detect_colision;
// Local collision check of the mesh (collide/resolve.cpp): the colliding pairs found, the mesh unchanged.
int cln_detect_local_colision(Stl_Maillage *mesh, int mode, double distance, double cosine);

// Planar regions (clean/planes.cpp): the regions kept, the boundary
// edges split plus points inserted, the regions remeshed.
int cln_detect_planes(Stl_Bool *cleaner, double tolerance, double angle, double ratio);
int cln_split_plane_contours(Stl_Bool *cleaner, double meanLargestEdge);
int cln_remesh_planes(Stl_Bool *cleaner, double meanLargestEdge, double half, double ratio);


#endif
