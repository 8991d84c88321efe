#ifndef QV_PLEXURA_PXR_ORIGINAL_GEOMETRY_H
#define QV_PLEXURA_PXR_ORIGINAL_GEOMETRY_H

// Placing the vertices of the surface mesh exactly on the CAD model the
// mesher's model was derived from: every location records its original
// entity and parameters, the vertex is moved onto the original curve,
// surface or point as far as the elements around it allow, and the
// locations it then matches exactly are flagged.

#include "plexura/kernel/mesh/pxr_mesh.h"

// Treats the vertices not yet placed (deleted ones skipped), sets the
// placed flag of those that reached an exact location, and sends the eight
// counters when the validation output is on. 0; -1 for a null mesh; -5
// when the target buffer cannot be allocated; or the status of a failing
// original-geometry or face lookup, returned at once (counters unsent).
int pxr_mpp_project_original_geometry(pxr_mesh *mesh);

// Stage 1 to 10 of the relaxed guarded moves, from nearly strict to loose:
// minimum- and maximum-quality ratios, normal cosine, displacement factor.
void pxr_mpp_relaxed_move_thresholds(int stage, double out[4]);

// One "VALID.ONDrel.mpp.<key> = <value>" information line (code 0), or the
// code -1 line when its text cannot be allocated.
void pxr_mpp_report_counter(pxr_mesh *mesh, const char *key, int value);

#endif
