#ifndef QV_TETRA_TET_POINT_RELAXATION_H
#define QV_TETRA_TET_POINT_RELAXATION_H

// One point the recovery added, with its ball BALL(1..N): taken out of the
// mesh where possible, else moved by a lattice pattern search that first
// untangles the ball (lowers its total negative volume) and then lowers its
// worst shape measure. Only the point's coordinates change when it stays.
//
// tet_try_remove_point (tu3koq) and dntuep (DNTUEP, tu3coc): REMOVED 1
// when the point left the mesh (a ball of four merged into one element, or
// a collapse onto a neighbour). tet_remove_or_relax_point: the same
// attempt, then the search; OUTCOME 2 when its last move untangled the
// ball, 1 when that move left it tangled, 0 otherwise (a ball of four:
// the merge's report). dncolp (DNCOLP): the wider search without removal,
// sweeps 0..SWEEP_LIMIT; MOVED 1 when a move was kept. UNUSED and the
// arguments only passed on are not read.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_try_remove_point(const kint &k, kint *ELEM, kint *NEIG, const kint &CAPACITY, const kint *UNUSED5,
                          kint *BALL, const kint &N, double *COOR, kint *VELEM, const kint *AUX, kint *MARK,
                          kint &STAMP, const kint &POINT, const kint *UNUSED14, kint &REMOVED);
void dntuep(const kint &k, kint *ELEM, kint *NEIG, const kint &CAPACITY, const kint *UNUSED5, kint *BALL,
            const kint &N, double *COOR, const kint *UNUSED9, kint *VELEM, const kint *AUX, kint *MARK, kint &STAMP,
            const kint &POINT, const kint *UNUSED15, kint &REMOVED);
void tet_remove_or_relax_point(const kint &k, kint *ELEM, kint *NEIG, const kint &CAPACITY, const kint *UNUSED5,
                               kint *BALL, const kint &N, double *COOR, kint *VELEM, const kint *AUX, kint *MARK,
                               kint &STAMP, const kint &POINT, kint &OUTCOME);
void dncolp(const kint &k, const kint *ELEM, const kint *UNUSED3, const kint *UNUSED4, const kint *UNUSED5,
            const kint *BALL, const kint &N, double *COOR, const kint *UNUSED9, const kint *UNUSED10,
            const kint *UNUSED11, const kint *UNUSED12, const kint *UNUSED13, const kint &POINT,
            const kint &SWEEP_LIMIT, kint &MOVED);

// The lattice search the relaxations share, with each one's constants.
struct tet_lattice_search {
  double untangle_step;         // first step when the ball is tangled
  double flat_step;             // first step when the smallest volume is 0 to 0.001
  double valid_step;            // first step above 0.001
  int untangle_width, flat_width, valid_width, width_after_untangling;
  bool normalised;              // candidates at the step's distance, or at the lattice offsets
  double untangle_factor;       // an untangling candidate needs N <= best x this
  bool strict_untangle;         // ... or N < best x this
  int volume_test_from;         // quality candidates need V above 0.1 from this ball entry (-1: no test)
  double quality_factor;        // a quality candidate needs W <= best x this
  bool positive_quality;        // ... and every Q above 0 (else only the first Q not negative)
  double untangled_at;          // the smallest volume that ends the untangling
  double step_floor;            // the search stops when the step falls to it
  int failure_limit;            // and when the failures exceed this
  bool reset_failures;          // an accepted move clears the failures
  kint sweep_limit;             // the last sweep number run (-1: none)
};
// The search on the point; 0 no move kept or the last a quality move, 1
// the last an untangling move, ball still tangled, 2 the last untangled it.
// MOVED 1 when any move was kept; BEST the last best value.
kint tet_relax_point_on_lattice(const kint &k, const tet_lattice_search &search, const kint &POINT, const kint *BALL,
                                const kint &N, const kint *ELEM, double *COOR, kint &MOVED, double &BEST);

// REDECP (relax, then remove, an added point): the lattice search with
// step 0.25 over the 26 unnormalised neighbours, then tu3koq. DONE 1 when
// the point went or ended with a best quality above 1. A ball above 1024
// elements is refused.
void redecp(const kint &k, kint *ELEM, kint *NEIG, const kint &CAPACITY, const kint *UNUSED5, kint *BALL,
            const kint &N, const kint *UNUSED8, double *COOR, kint *VELEM, const kint *AUX, kint *MARK, kint &STAMP,
            const kint &POINT, const kint *UNUSED15, kint &DONE);

// REPOAR, REPOFA (remove the points added by the edge and the face
// passes): nothing when a face of FACES(1..NFACES) (four words an entry)
// still uses a point above ADDED_FROM; else the points above it up to NP
// are removed and relaxed in rounds (repoar: removal first, while points
// go; repofa: relaxation first, while anything changes; repofa relaxes
// RELAX_FROM + 1 .. RELAX_TO first, whatever the faces). BALL and LIST are
// slices of WORK_SIZE / 6 - 1 entries; more points than a list holds are
// taken in further rounds. STATUS 0.
void repoar(const kint &k, const kint *FACES, const kint &NFACES, const kint *UNUSED4, double *COOR, kint *VELEM,
            const kint &NP, const kint *UNUSED8, const kint &ADDED_FROM, const kint *UNUSED10, const kint *AUX,
            kint *ELEM, kint *NEIG, const kint *RESERVED, kint *BALL, kint *LIST, const kint &WORK_SIZE, kint *MARK,
            kint &STAMP, kint &STATUS);
void repofa(const kint &k, const kint *FACES, const kint &NFACES, const kint *UNUSED4, double *COOR, kint *VELEM,
            const kint &NP, const kint &RELAX_FROM, const kint &RELAX_TO, const kint &ADDED_FROM, const kint *AUX,
            kint *ELEM, kint *NEIG, const kint *RESERVED, kint *BALL, kint *LIST, const kint &WORK_SIZE, kint *MARK,
            kint &STAMP, kint &STATUS);

}  // namespace qv::tetra

#endif
