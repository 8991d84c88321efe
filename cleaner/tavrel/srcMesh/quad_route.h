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
// count line below 0, none at 0. With the patch's contour, the elements'
// sides on it get references (the contour edge's number in the patch's
// edge list), carried through the structure into m.element_extra.
bool quadra2(pm_memory M, pm_patch_mesh &m, word nb, word nint, word vcap, word ecap,
             const pm_patch *contour = nullptr);

// The references of the new elements, described in `des` (code 3 or 4,
// subdomain, corners, element after element): vertex references in res
// (contour corners from rfs, imposed points from rfp through num, created
// ones 0), side references in rea (side k from corner k to the next) for
// a side on the contour only: consecutive contour points within one
// component take rfa of the smaller, a component's closing side rfa of
// its last point. counts (per component) becomes cumulative; rfc gets
// each component's first and last point. words: the length of rea and res.
void pm_transfer_references(const word *des, word ne, word *counts, word *rfc, word ncomp, word *rea, word *res,
                            word words, word nb, word nint, const word *rfs, const word *rfa, const word *rfp,
                            const word *num);

void pm_quad_patch_entry(const pm_algorithm_args &args);

// The signed plane area of an element of four words (a fourth 0: a
// triangle).
double pm_element_area_2d(const double *uv, const word *row);

}  // namespace tavrel

#endif
