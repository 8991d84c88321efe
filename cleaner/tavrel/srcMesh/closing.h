#ifndef QV_CLEANER_TAVREL_CLOSING_H
#define QV_CLEANER_TAVREL_CLOSING_H

// The closing of a plane paving: the loops left on the front are sorted
// into outer loops and holes (by their mean angle), and each outer loop
// with its holes, the unused interior points inside it and (with one
// outer loop only) the required edges is triangulated by the planar
// triangulation with interior points. New points and triangles are
// appended (4 words an element, a fourth 0); every point gets z = 0.

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// lint: the npi given interior points; nin: the paving's list of its free
// points (the last nnin of the patch, 0 once used), np0 the point count
// when the paving began; tare: nare required edges (a first word 0 void).
// Out of room: its message and code 6, then the error exit (or, below
// verbosity 0, no further region). "CORES" and "POIDS" stay reserved.
void ferm2d(pm_memory M, double *uv, double *xyz, const double *sizes, word &np, word npmax, word *elements, word &ne,
            word nemax, const word front[10], word npi, const word *lint, word np0, word nnin, const word *nin,
            word nare, const word *tare);

// The surface closing: the regions triangulated on the surface (their
// points keep their 3D positions, the new ones are put on the surface);
// its own texts; also out of room with fewer than 11 element slots left.
void ferm_maillage(pm_memory M, double *uv, double *xyz, const double *sizes, word &np, word npmax, word *elements,
                   word &ne, word nemax, const word front[10], word npi, const word *lint, word np0, word nnin,
                   const word *nin, word nare, const word *tare);

}  // namespace tavrel

#endif
