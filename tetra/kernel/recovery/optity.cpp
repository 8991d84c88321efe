#include "tetra/kernel/recovery/optity.h"

#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/optimisation/tet_optimise_mesh.h"

namespace qv::tetra {

// The default road's worst-element pass with the recovery mode's numbers:
// raw thresholds, class 5 at vertices 1 and 3, a quality that is not a
// number treated, four removals around a vertex, class 3's split room
// read from the edge's own shell.
constexpr WorstElementRules kRecoveryRules{true, true, true, 4, tet_mesh_face_lookup, true};

void optity(const kint &k, const kint *EENT, const kint *EHEAD, const kint &HASH_RANGE, const kint *FENT,
            const kint *FHEAD, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX,
            kint &NP, const kint &NPFIX, const kint &SIGN, kint *VELEM, const double &TARGET, kint *MARK,
            kint &STAMP, double &WORST) {
  WORST = 0;
  if (NE <= 0) return;
  const OptimiseMesh m{EENT, EHEAD, HASH_RANGE, 0, FENT, FHEAD, 0, 0, ELEM, NEIG, NEMAX, NE, COOR, nullptr,
                       NPMAX, NP, NPFIX, VELEM, MARK, STAMP};
  const kint restricted = SIGN == -1 ? 1 : 0;
  tet_treat_worst_elements_by_rules(k, m, restricted, TARGET, kRecoveryRules, WORST);
}

void tet_remove_edges_around_vertex(const kint &k, const kint &VERTEX, kint &REMOVED, const kint &MAX_REMOVALS,
                                    const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                                    const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM, kint *MARK,
                                    kint &STAMP) {
  tet_swap_edges_around_vertex(k, VERTEX, REMOVED, MAX_REMOVALS, EENT, EHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM,
                               MARK, STAMP);
}

}  // namespace qv::tetra
