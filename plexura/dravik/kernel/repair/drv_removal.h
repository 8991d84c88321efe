#ifndef DRV_REMOVAL_H
#define DRV_REMOVAL_H

// Taking faces out of the working CAD, and the passes that decide which
// faces cannot carry a mesh: null faces, faces making a curve
// non-manifold, nano faces, small faces squeezed between two coincident
// edges, and isolated internal points outside their face. A removed face
// stays in the array, flagged, its edge uses removed.

#include "plexura/dravik/kernel/model/drv_cad.h"

// Removal reasons: what the application is told of the face's input ids.
inline constexpr int DRV_REMOVED_OPTIMIZED = 0;  // 8003
inline constexpr int DRV_REMOVED_UNDEFINED = 1;  // 8002
inline constexpr int DRV_REMOVED_SILENTLY = 2;


// Reports the input ids of the face for the reason, flags it removed and
// removes its live edge uses: 0, or -1 without a face.
int drv_face_remove(drv_face *face, int reason);

// The passes: 0, or -1 without a working CAD.
int drv_remove_bad_internal_points(drv_cad *cad);
int drv_remove_null_faces(drv_cad *cad);
int drv_remove_non_manifold_faces(drv_cad *cad);
int drv_remove_nano_faces(drv_cad *cad);
int drv_face_remove_if_small(drv_face *face);

// Clean-ups of the face's boundary graph in the uv plane. Removes every
// live use ending at the uv point; the number removed.
int drv_face_remove_edges_at_point(drv_face *face, int uv_point);
// Drops the isolated internal points lying on the end of another live use;
// always 0.
int drv_face_remove_redundant_cad_points(drv_face *face);
// Two boundary uses joining the same two uv points that coincide in uv (or
// come from one input edge) are one curve twice: one stays as an internal
// curve, or both go when nothing else bounds the face, which then goes
// too unless it is closed; always 0.
int drv_face_remove_cycles_and_multiple_curves(drv_face *face);

#endif
