#ifndef QV_CLEANER_TAVREL_QUAD_ROUTE_H
#define QV_CLEANER_TAVREL_QUAD_ROUTE_H

// The quadrangle route of the patch mesher (codes 3 and -3): the patch
// triangulated as by the triangle route, its triangles paired into
// quadrangles and cleaned (quadra2), smoothed in a mesh structure with the
// quadrangles that smoothing spoils split (sunoco) and the poor leftover
// triangles re-split; the result four words per element, quadrangles
// first, a triangle's fourth word 0.

#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// m holds a triangulation (three words per element) of nb contour and nint
// imposed points first; on return four words per element, within vcap
// points and ecap elements. false after the error exit (code recorded).
// Banners by the library verbosity: both above 0, the opening one and its
// count line below 0, none at 0.
bool quadra2(pm_memory M, pm_patch_mesh &m, word nb, word nint, word vcap, word ecap);

void pm_quad_patch_entry(const pm_algorithm_args &args);

}  // namespace tavrel

#endif
