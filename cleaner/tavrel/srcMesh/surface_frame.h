#ifndef QV_CLEANER_TAVREL_SURFACE_FRAME_H
#define QV_CLEANER_TAVREL_SURFACE_FRAME_H

// The frame of the surface triangulation: its 3D positions brought into
// internal numbering and the working cube (trihs3, "3D scaling"), the
// finished mesh handed back in the caller's numbering and frame (trihs4),
// and the compaction of a triangle table with 3D circumcentres.

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// xyz holds the npt0 patch points (3 each) on entry; on return point i is
// at i + 4, the corners and the points after the patch's are 0, and points
// 5 .. npt-8 are in the cube of side 2097151 (or unscaled when already
// about that size), the scaling recorded.
void trihs3(double *xyz, word npt, word npt0);
// Triangles back to the caller's numbers (box corners and side points
// gone), given points from `saved` exactly, created ones unscaled; npt
// loses the 12 box points; both scalings back at identity.
void trihs4(word *triangles, const double *saved, double *uv, double *xyz, word nt, word &npt, word npt0);

void pm_tri_fill_slot_3d(word *triangles, word *neighbours, double *centres, double *radii, word &nt, word slot);
void pm_tri_compact_3d(word *triangles, word *neighbours, word &nt, double *centres, double *radii);

}  // namespace tavrel

#endif
