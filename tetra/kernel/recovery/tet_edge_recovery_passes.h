#ifndef QV_TETRA_TET_EDGE_RECOVERY_PASSES_H
#define QV_TETRA_TET_EDGE_RECOVERY_PASSES_H

// The default recovery's passes over the missing required edges: per
// edge, attempts from alternate ends that flip the faces of its pipe,
// re-triangulate the shells of the edges it passes through and reconnect
// the edges near it, until the edge exists. Arrays as in tet_shell.h.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Passes over LIST(1..NLIST) (entries > 0 name edges of PAIRS; a recovered
// one is negated), alternating direction, at most ten, while a pass
// recovers enough (lists of up to 5: one edge; longer: four, two of them by
// a change). REMAIN := the edges of the last pass still missing; NPIPE2 :=
// 0; TRIAL raised per attempt and restored; BASE the tolerance. The edge
// hash (EENT, EHEAD of length NEHEAD, PASS) is handed to the kernels; the
// vertex slot NPMAX takes the crossing test's probe. 5003 at IMPRE < 0.
// Out of element room: CODERR 3108, LPLMEM; crossing required edges: 3103.
void tet3tv(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *PASS, kint *ELEM,
            kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NLIST, const kint *PAIRS, kint *LIST, kint &NPIPE2, kint &TRIAL, const double &BASE,
            kint *MARK, kint &STAMP, kint &REMAIN);

// The second pass, judged in the metric of the missing edge: no pipe
// route, shells by tet_modcoq_twin and rafonc, the shell forced toward the
// edge on the first pass and the neighbourhood re-triangulated later; a
// two-element pipe is not flipped but counted in NPIPE2 (for the caller's
// 2-3 pass); at most five passes, going on while one recovers an edge.
void tat3tv(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *PASS, kint *ELEM,
            kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NLIST, const kint *PAIRS, kint *LIST, kint &NPIPE2, kint &TRIAL, const double &BASE,
            kint *MARK, kint &STAMP, kint &REMAIN);

// The legacy recovery driver's pass: the walk first, tolerance 1.2 x BASE
// on an edge's first attempt and 12 x BASE later; corcoq once on a free
// crossed shell, then modcoq or refonc, then cocvoi (first pass) or locvoi
// at trial level 16 (next two); a two-element pipe counted in NPIPE2 until
// a kernel advanced on the edge, flipped after. Attempts 8, 6, then 2 per
// edge; a recovered entry becomes 0; lists over 2048 sampled every second
// entry in the first pass; at most four passes, going on while one
// recovers one edge (lists below 6) or four. No name, no remaining count.
void tet_recover_missing_edges_legacy(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                      const kint *PASS, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                                      double *COOR, kint *VELEM, const kint &NPMAX, kint &NP, const kint &NLIST,
                                      const kint *PAIRS, kint *LIST, kint &NPIPE2, const double &BASE, kint *MARK,
                                      kint &STAMP);

// Up to two passes over the list from its end: each edge's pipe handed to
// tet_retriangulate_pipe (up to four tries from alternate ends, the
// tolerance 1.1 x BASE growing 10 % a try), in the second pass also to
// tet_list_edge_pass. Needs NE + 8192 < NEMAX before each entry (else 3108,
// LPLMEM). REMAIN, NPIPE2 (0), 5003 as tet3tv.
void tet_retriangulate_pipes_pass(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                  const kint *PASS, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR,
                                  kint *VELEM, const kint &NLIST, const kint *PAIRS, kint *LIST, kint &NPIPE2,
                                  const double &BASE, kint *MARK, kint &STAMP, kint &REMAIN);

// Where the segment of a listed edge runs through an existing edge, that
// edge is removed by re-starring a nearby vertex over its shell
// (tet_star_vertex_over_shell, FACTOR 1.2 x BASE on an edge's first
// attempt, 12 x BASE later; required faces FENT, FHEAD up to FMAX kept),
// up to eight attempts from alternate ends while one grows a star. Lists
// over 2048 entries are sampled every second entry (from 20481 every
// eighth); a second pass over all (six attempts) follows when the first
// recovered enough. NPIPE2 counts the two-element pipes met in the last
// pass. WORK: 3 x NPMAX + 2 words, zero, for the star kernel. 5003 at
// IMPRE < 0.
void tet_clear_crossed_edges(const kint &k, const kint *FENT, const kint *FHEAD, const kint &FMAX,
                             const kint &NFACES, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                             const kint *PASS, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                             const double *COOR, kint *VELEM, const kint &NPMAX, const kint &NP, const kint *ORIENT,
                             const kint &NLIST, const kint *PAIRS, kint *LIST, kint &NPIPE2, const double &BASE,
                             kint *WORK, kint *MARK, kint &STAMP);

// The edges of the list whose segment crosses one face, between an element
// of its first vertex and a neighbour holding the second, made by the 2-3
// flip of the two when each new element has at least GAMMA of their volume.
// An edge it cannot treat: warning 9998 (NAMERR "TET3T2", LWARNI, INDERR
// = va, vb, entry), ALPHA restored.
void tet3t2(const kint &k, kint *ELEM, kint *NEIG, kint &NE, const double *COOR, kint *VELEM, const kint &NLIST,
            const kint *PAIRS, kint *LIST, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
