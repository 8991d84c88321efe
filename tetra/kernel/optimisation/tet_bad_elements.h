#ifndef QV_TETRA_TET_BAD_ELEMENTS_H
#define QV_TETRA_TET_BAD_ELEMENTS_H

// The element-driven improvement pass: a relocation of the movable points,
// edge removals around the vertices of each bad element, splits or nearby
// removals for the elements that resist, sweeps that remove the longest
// edges of the remaining bad elements, and a closing relocation. Elements
// are selected by the edge-length measure S^(3/2) / 6V (12 sqrt 3 for the
// regular element) kept in QUAL (QUAL[e - 1] for element e). T is the
// quality target on the normalised scale.

#include "tetra/kernel/optimisation/tet_change_judge.h"
#include "tetra/kernel/optimisation/tet_optimise_mesh.h"

namespace qv::tetra {

// NPSTART: the point count at the start of the operator pass.
void tet_optimise_bad_elements(const kint &k, const OptimiseMesh &m, const kint &NPSTART, const double &T,
                               double *QUAL, const kint &QUADRATIC);
// The older generation: FACTOR 1.02, other thresholds, sweeps over the
// elements present when they start.
void tet_optimise_bad_elements_older(const kint &k, const OptimiseMesh &m, const kint &NPSTART, const double &T,
                                     double *QUAL);
// The recovery generation's numbers for the worst normalised quality w
// (0.2041242 the normalisation): an element is poor above max(w / 4, 1.5)
// / 0.2041242, very poor above max(1.45 w, 10) / 0.2041242 (both against
// 0.048 S sqrt(S) / 6V); the split thresholds max(0.9 w, 1.99) / 0.2041242
// and 1.95 / 0.2041242; a product that is not a number gives its bound.
// New points stay within min(NPMAX - 10, NP + max(10, NPFIX / 50)).
struct RecoverySweepLimits {
  double poor, very_poor, splits, best_split;
  kint np_limit;
};
RecoverySweepLimits tet_recovery_sweep_limits(double w, kint np, kint npmax, kint npfix);
// The recovery mode's twin of the older generation (its phase 43 body),
// T the mesh's worst normalised quality on entry; no point is removed.
void tet_optimise_bad_elements_recovery(const kint &k, const OptimiseMesh &m, const double &T, double *QUAL);

// The vertex passes over the movable points NPFIX + 1..NP with their work
// arrays in the second half of MARK; nothing when it cannot hold two words
// per point. The relocation reads the measures of QUAL; points up to
// NPSTART with a ball of four may be removed.
void tet_vertex_ball_relocate(const kint &k, const OptimiseMesh &m, const kint &NPSTART, const double &THRESHOLD,
                              const double *QUAL);
// The smoothing of the movable points alone, its moves under JUDGE when
// one is given.
void tet_vertex_ball_improve(const kint &k, const OptimiseMesh &m, const double &THRESHOLD,
                             const TetChangeJudge *JUDGE = nullptr);

// The edge-length measure of element e, kept in QUAL.
double tet_refresh_measure(const kint &k, const OptimiseMesh &m, kint e, double *QUAL);
// The removal of the free edge (a, b) of element e through its closed shell
// of three to CAP elements; the measures of the new configuration are
// refreshed and CAP drops to 4 when a removal leaves no element room.
// True when made; SHELL_SIZE (when given) := the shell's size.
bool tet_remove_edge_refreshing(const kint &k, const OptimiseMesh &m, kint e, kint a, kint b, kint &CAP,
                                double *QUAL, kint *SHELL_SIZE = nullptr);

}  // namespace qv::tetra

#endif
