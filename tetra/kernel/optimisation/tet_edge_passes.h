#ifndef QV_TETRA_TET_EDGE_PASSES_H
#define QV_TETRA_TET_EDGE_PASSES_H

// Edge-removal passes: over the bad elements of the whole mesh, around one
// vertex, and around a freshly created element. Edges held by the edge
// hash (EENT, EHEAD; both ends at most NP2S2) are never removed. Every
// driver stops adding elements at NEMAX - 10. Arrays are flat and numbered
// from 1; MARK (from 0, one word per element) and STAMP serve the ball
// builder.

#include "tetra/kernel/optimisation/tet_change_judge.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Repeated passes over the elements: one whose measure S sqrt(S) / 6V (S
// the sum of squared edge lengths) is not below the threshold (TARGET /
// 0.048 / 2, at least 41.87499999999999) has its edges tried longest first
// through the rebalancing evaluators; an inverted one is flagged -100 in
// FLAGS (numbered from 0, as the ball builder's MARK). PROCESS_ALL tries every element. With SPLIT_MODE 1 a very bad
// element without a removal has its last free old edge split (casco4, with
// SIZE, NPMAX, NP). Sets NP2S2 := HASH_RANGE / 2, FACTOR 0.99, REFUS 0.024.
// With JUDGE, a removal the judge does not accept is put back, and no edge
// is split.
// Passes repeat, at most 100, while they change more than max(NE / 20, 10)
// elements.
// The threshold of pass PASS (1 the first) of tet_optimise_edge_shells.
double tet_edge_shell_threshold(const double &TARGET, const kint &PASS);

void tet_optimise_edge_shells(const kint &k, const kint *EENT, const kint *EHEAD, const kint &HASH_RANGE,
                              kint *ELEM, kint *NEIG, const kint &PROCESS_ALL, const kint &NEMAX, kint &NE,
                              double *COOR, double *SIZE, const kint &NPMAX, kint &NP, kint *VELEM,
                              const double &TARGET, const kint &SPLIT_MODE, kint *FLAGS,
                              const TetChangeJudge *JUDGE = nullptr);

// Edge removals around V, sweep after sweep, until a sweep changes nothing
// or CHANGES reaches LIMIT.
void tet_swap_edges_around_vertex(const kint &k, const kint &V, kint &CHANGES, const kint &LIMIT,
                                  const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG, const kint &NEMAX,
                                  kint &NE, const double *COOR, kint *VELEM, kint *MARK, kint &STAMP);

// One edge removal around the vertices of element E above NP2S2, then the
// relocation of its vertices above FIRST_MOVABLE in their balls (at most 4
// steps, target 9.0631, REFERENCE).
void tet_improve_new_element(const kint &k, const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                             kint &NE, double *COOR, const kint &FIRST_MOVABLE, kint *VELEM, const kint &E,
                             const double &REFERENCE, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
