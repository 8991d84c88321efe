#ifndef QV_TETRA_TET_PHASE3_H
#define QV_TETRA_TET_PHASE3_H

// Phase 3: the boundary-conforming mesh filled with field points. Every
// point carries a size; iteration after iteration, points are put on the
// edges that are long for the sizes at their ends, thinned through the
// point grid and inserted into the Delaunay mesh, until the size field is
// met. Three members: the main one, the one that keeps the required edges
// of the boundary input, and the one that refines a session's existing
// volume mesh. Arguments by reference, arrays flat and numbered from 1;
// every work array is the caller's (zero-filled), nothing is allocated.
//
// Work arrays: MARK (NEMAX + 1, from 0), KEYS (NEMAX + 1 reals), IDX
// (NEMAX + 1: candidates, then the insertion kernels' work list), GHEAD
// ((LONG1 + 1)(LONG2 + 1)(LONG3 + 1) grid heads), GNEXT (NPMAX), EPHEAD
// (2 NPMAX), EA and EB (5 NPMAX each).
//
// Outcome in the record: done (LPLMEM clear), memory exit (LPLMEM set and
// MEMTET telling the next call how to go on; R and P, kept by the caller,
// carry the iteration state), or an error (LERROR). NE comes back negated
// when the phase ended early for want of element room.

#include "tetra/kernel/state/state_fields.h"

struct plp_context;

namespace qv::tetra {

// The main member (no required edges in the boundary input).
void tetra4(const kint &k, const kint &NCUBE, kint *EENT, kint *EHEAD, const kint &NEHEAD, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint &UNUSED10, kint *VELEM,
            const kint &NPFIX, const kint &UNUSED13, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
            double *COOR, double *SIZE, const kint &NPMAX, kint &NP, double *CENT, double *RAD, kint *MARK,
            double *KEYS, kint *IDX, kint *GHEAD, kint *GNEXT, const kint &RESOLUTION, kint *EPHEAD, kint *EA,
            kint *EB, const kint &SIGNAL, const double &G, double &RATIO, kint &R, kint &P);

// The recovery mode's field points over a recovered mesh (tetra4's
// scheme with its own numbers; cavities never cross a face of FENT/FHEAD):
// passes of edge points, the first two inserted one by one (ttian4), the
// others as a range. GRADATION is clamped into [1.000001, 2]. A full
// element array ends the passes with 4002 and NE negated; a point not
// inserted, a cavity beyond the work list included, leaves the grid with
// size 0. R: the passes run, P: the candidates of the last.
void tet_recovery_field_passes(const kint &k, const kint &NCUBE, kint *EENT, kint *EHEAD, const kint &NEHEAD,
                               const kint &NA, const kint *FENT, const kint *FHEAD, const kint &NFHEAD,
                               kint *VELEM, const kint &NPFIX, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                               double *COOR, double *SIZE, const kint &NPMAX, kint &NP, double *CENT, double *RAD,
                               kint *MARK, double *KEYS, kint *IDX, kint *GHEAD, kint *GNEXT, kint *EPHEAD,
                               kint *EA, kint *EB, const double &GRADATION, double &RATIO, kint &R, kint &P);

// The member that keeps required edges: ITEMS (NITEMS boundary entities of
// three vertex numbers, a third 0 for a required edge) rebuild the hashes;
// REQ (2 per entity) receives the required edges; WORK: NPMAX words.
void tetr4a(const kint &k, const kint &NCUBE, const kint *ITEMS, const kint &NITEMS, kint *REQ, kint *EENT,
            kint *EHEAD, const kint &NEHEAD, const kint &NA, kint *FENT, kint *FHEAD, const kint &NFHEAD,
            const kint &UNUSED13, kint *VELEM, const kint &NPFIX, const kint &NPREC, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, const kint &NPMAX, kint &NP, double *CENT,
            double *RAD, kint *MARK, double *KEYS, kint *IDX, kint *WORK, kint *GHEAD, kint *GNEXT,
            const kint &RESOLUTION, kint *EPHEAD, kint *EA, kint *EB, double &RATIO, kint &R, kint &P);

// The member for a session that already holds a volume mesh: missing
// sizes completed, at most ten iterations, no resume. VMARK: NPMAX words.
void tet_field_points_volume_mesh(const kint &k, const kint &NCUBE, const kint *EENT, const kint *EHEAD,
                                  const kint &NEHEAD, const kint &NA, const kint *FENT, const kint *FHEAD,
                                  const kint &NFHEAD, const kint &UNUSED10, kint *VELEM, const kint &NPFIX,
                                  kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
                                  const kint &NPMAX, kint &NP, double *CENT, double *RAD, kint *MARK, double *KEYS,
                                  kint *IDX, kint *VMARK, kint *GHEAD, kint *GNEXT, const kint &RESOLUTION,
                                  kint *EPHEAD, kint *EA, kint *EB, const double &G, double &RATIO);

// The distinct edges of the elements marked S that are not edges of the
// boundary input (EENT, EHEAD; ends up to NP2S2): COUNT edges, ends in
// EA(i) < EB(i). EPHEAD (2 NPMAX) is zero on entry and on return.
void tet_list_unconstrained_edges(const kint &k, const kint *ELEM, const kint *NEIG, kint *MARK, const kint &NE,
                                  const kint &NPMAX, const kint &S, kint &COUNT, const kint *EENT,
                                  const kint *EHEAD, const kint &NP, const kint *UNUSED12, const kint *UNUSED13,
                                  kint *EA, kint *EB, kint *EPHEAD, plp_context *context = nullptr);

// 32 or 122 points on the sphere about CENTRE through the corner (X, Y, Z)
// shrunk by DIVISOR, appended after NP.
void tet_add_sphere_points_32(const kint &k, double *COOR, kint &NP, const double *CENTRE, const double &X,
                              const double &Y, const double &Z, const double &DIVISOR);
void tet_add_sphere_points_122(const kint &k, double *COOR, kint &NP, const double *CENTRE, const double &X,
                               const double &Y, const double &Z, const double &DIVISOR);

// The rules of the main member's iterations (R the iteration, P the points
// proposed, Q those refused, NP the points): the progress reported, the
// divisor of a call resumed at R, the stop after few proposals (from the
// second iteration), the stop of a stagnating phase (from the eighth, when
// the iteration was not cut short for memory), and whether the saturation
// treatment runs (K its counter, kept between iterations, 4 at the start).
double tet_phase3_progress(kint R);
double tet_phase3_resume_divisor(kint R);
bool tet_phase3_early_stop(kint R, kint P, kint NP);
bool tet_phase3_late_stop(kint R, kint P, kint Q, kint NP, kint resume);
bool tet_phase3_saturation_due(kint R, kint P, kint Q, kint &K);

}  // namespace qv::tetra

#endif
