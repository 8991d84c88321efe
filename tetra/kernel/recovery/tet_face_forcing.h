#ifndef QV_TETRA_TET_FACE_FORCING_H
#define QV_TETRA_TET_FACE_FORCING_H

// Making a missing required face FACE = (f1, f2, f3) appear without new
// vertices: the edges crossing it are removed by flips of their shells
// whose new edges do not pierce it. Arrays as in tet_shell.h.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Passes of listing the crossing edges (tet_collect_face_crossing_edges,
// vertices from T on may move) and removing the ones that are not required
// (tet_remove_crossing_edge, shells above six first shrunk), the factor
// from 1.01 x F up 1 % a pass, until none is left, none was removed, the
// list is stale or 128 passes were made. STAMP comes back negated when the
// face exists already. WORK (WCAP) takes walks, SHELL (SCAP) shells.
void forfac(const kint &k, const kint *EENT, const kint *EHEAD, const kint *FACE, double *COOR, double *SIZE,
            kint *VELEM, const kint &T, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, kint *WORK,
            const kint &WCAP, kint *SHELL, const kint &SCAP, const double &F, kint *MARK, kint &STAMP);

// Vertices put on the edges crossing FACE (list of up to 128), near the face
// on either side (at half the smallest distance of an end to the face's
// plane along the edges), every second edge from the last; the edges'
// shells cut by crctet and their stars flipped (factor 0.95, required faces
// FENT, FHEAD of length NFHEAD kept); crossing edges with both ends above T
// are moved off the face instead. New vertices NP + 1... (at most NPOMAX)
// are pushed off the face last. A required crossing edge with an end at or
// below T: CODERR 3104, LERROR, INDERR(1..5) = a, b, f1, f2, f3.
void tet_split_face_crossing_edges(const kint &k, const kint *FACE, double *COOR, double *SIZE, kint *VELEM,
                                   kint &NP, const kint &T, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX,
                                   kint *WORK, const kint &WCAP, const kint *EENT, const kint *EHEAD,
                                   const kint &NEHEAD, const kint *FENT, const kint *FHEAD, const kint &NFHEAD,
                                   kint *MARK, kint &STAMP);

// Passes over the faces of the face hash (keys 30..KMAX) whose FLAGS entry
// is 0: each split by points, its flag set when the face then exists, and
// the edges around its vertices and the new vertices optimised (optiar).
// Passes go on while one recovers a face; LERROR ends them. With WEDGES, a
// face still missing after its split also gets vertices beside the sharp
// edges that keep it missing (a solid's edge within a fraction of an edge
// of another solid's shell leaves more than a half turn about the edge
// without a vertex).
void tet_split_missing_faces(const kint &k, const kint *FENT, const kint *FHEAD, kint *FLAGS, const kint &KMAX,
                             double *COOR, double *SIZE, kint *ELEM, kint *NEIG, kint *VELEM, kint &NP, kint &NE,
                             const kint &NEMAX, const kint &T, const kint *EENT, const kint *EHEAD,
                             const kint &NEHEAD, kint *WORK, const kint &WCAP, kint *MARK, kint &STAMP,
                             bool wedges = false);

// Segment P-Q through the inside of the triangle FACE, however near its
// border (by the signs of orientation values alone, without the crossing
// tests' margin).
bool tet_segment_through_face(const kint &k, const double *COOR, const kint *FACE, const kint &P,
                              const kint &Q);

// A surface through itself about what the recovery left missing: a
// required edge through a missing face (FFLAGS 0) or a missing edge
// (EFLAGS 0) through a required face. Every edge and face is tried (with
// boxes first): for the few entities a run has left (false past 64
// missing edges).
bool tet_missing_entity_crosses_surface(const kint &k, const kint *EENT, const kint *EHEAD,
                                        const kint &NEHEAD, const kint *EFLAGS, const kint *FENT,
                                        const kint *FHEAD, const kint &NFHEAD, const kint *FFLAGS,
                                        const double *COOR);

// A vertex in the gap beside each required edge still missing (EENT,
// EHEAD of length NEHEAD, EFLAGS 0) whose nearest required face across it
// (another shell's, where solids nearly touch) lies within a quarter of its
// length: halfway there, by a split of the element holding it, none where
// an added vertex is that near already. The count added.
kint tet_add_gap_vertices_at_missing_edges(const kint &k, const kint *EENT, const kint *EHEAD,
                                           const kint &NEHEAD, const kint *EFLAGS, const kint *FENT,
                                           const kint *FHEAD, const kint &NFHEAD, double *COOR, double *SIZE,
                                           kint *VELEM, kint &NP, const kint &T, kint *ELEM, kint *NEIG,
                                           kint &NE, const kint &NEMAX, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
