/*
 * Adapts calls of the recovery mode to the shared optimisation operators and does no geometry of
 * its own. Arguments are reordered or packed by view into an OptimiseMesh. The two midpoint splits
 * take their edge from the session record, so the caller must have set IEX1 and IEX2 beforehand.
 * Results come back through the caller's arrays, counters and flags.
 */
#include "tetra/kernel/recovery/tet_recovery_operators.h"

#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/optimisation/tet_break_elements.h"
#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/optimisation/tet_optimise_mesh.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// The mesh view the shared operators take; the face hash and sizes are not
// read by them.
OptimiseMesh view(const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG, kint NEMAX, kint &NE,
                  double *COOR, kint NPMAX, kint &NP, kint NPFIX, kint *VELEM, kint *MARK, kint &STAMP) {
  // The members are filled by position, so the order here has to follow the declaration of
  // OptimiseMesh. NE, NP and STAMP come in as references, which means a caller must supply real
  // variables for them, even one that has no point count.
  return {EENT, EHEAD, 0, 0, nullptr, nullptr, 0, 0, ELEM, NEIG, NEMAX, NE, COOR, nullptr,
          NPMAX, NP, NPFIX, VELEM, MARK, STAMP};
}

}  // namespace

void tet_split_edge_midpoint(const kint &k, const kint &n, kint *SHELL, kint *ELEM, kint *NEIG, double *COOR,
                             const kint &NEMAX, kint &NE, const kint &NPMAX, kint &NP, const kint &NPFIX,
                             kint *VELEM, const kint *EENT, const kint *EHEAD, double &QUALITY, kint &DONE,
                             kint *MARK, kint &STAMP) {
  // Copies: the swaps after the split rewrite the session fields.
  const kint u = tet_sd_record(k).m_areski.IEX1, v = tet_sd_record(k).m_areski.IEX2;
  // A negative first vertex would force the split: not a road of this mode.
  DONE = 0;
  // A zero or negative first vertex ends here with DONE = 0 and the mesh and QUALITY untouched.
  if (u < 1) return;
  tet_split_edge(k, u, v, n, SHELL, ELEM, NEIG, COOR, NEMAX, NE, NPMAX, NP, VELEM,
                 QUALITY, DONE, EENT, EHEAD, NPFIX, MARK, STAMP);
}

void tet_split_edge_midpoint_checked(const kint &k, const kint &n, kint *SHELL, kint *ELEM, kint *NEIG,
                                     double *COOR, const kint &NEMAX, kint &NE, const kint &NPMAX, kint &NP,
                                     const kint &NPFIX, kint *VELEM, const kint *EENT, const kint *EHEAD,
                                     const double &FACTOR, kint &DONE, const double &OLD_QUALITY, kint *MARK,
                                     kint &STAMP) {
  // The edge is copied for the same reason as in tet_split_edge_midpoint, but its sign is not
  // tested here and DONE is left to the operator to set.
  const kint u = tet_sd_record(k).m_areski.IEX1, v = tet_sd_record(k).m_areski.IEX2;
  // NPFIX moves behind EENT and EHEAD in this call. Many neighbouring arguments share the type
  // kint, so the compiler would not notice two of them exchanged.
  tet_split_edge_checked(k, u, v, n, SHELL, ELEM, NEIG, COOR, NEMAX, NE, NPMAX, NP,
                         VELEM, FACTOR, DONE, OLD_QUALITY, EENT, EHEAD, NPFIX, MARK, STAMP);
}

void tet_swap_around_element_vertices(const kint &k, const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                                      kint &NE, double *COOR, const kint &NPFIX, kint *VELEM,
                                      const kint &ELEMENT, const double &LEVEL, kint *MARK, kint &STAMP) {
  // No element or point capacity is passed on, in contrast to the wrappers that go through view.
  tet_improve_new_element(k, EENT, EHEAD, ELEM, NEIG, NE, COOR, NPFIX, VELEM, ELEMENT, LEVEL, MARK, STAMP);
}

void tet_swap_around_first_vertex(const kint &k, const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                                  const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX, kint *VELEM,
                                  const kint &ELEMENT, kint &SWAPS, kint *MARK, kint &STAMP) {
  // This entry has no point count to offer: the operator sees zero points and zero fixed points,
  // and whatever it writes to np is lost on return. An operator that adds points or relies on
  // their number cannot be called this way.
  kint np = 0;
  tet_remove_ball_edge(k, view(EENT, EHEAD, ELEM, NEIG, NEMAX, NE, COOR, NPMAX, np, 0, VELEM, MARK, STAMP),
                       ELEMENT, SWAPS);
}

void tet_improve_element_by_splits(const kint &k, const kint &ELEMENT, const double &THRESHOLD,
                                   const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                                   const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX, kint &NP,
                                   const kint &NPFIX, kint *VELEM, const double &WORST, kint &CHANGED,
                                   kint *MARK, kint &STAMP) {
  // The view carries the caller's real NP and NPMAX, so the operator has a point count and a limit
  // to work with. CHANGED is not cleared here; its value on return is up to the operator.
  tet_break_very_bad_element_recovery(
      k, ELEMENT, THRESHOLD, view(EENT, EHEAD, ELEM, NEIG, NEMAX, NE, COOR, NPMAX, NP, NPFIX, VELEM, MARK, STAMP),
      WORST, CHANGED);
}

void tet_split_best_edge_of_element(const kint &k, const kint &ELEMENT, const double &THRESHOLD,
                                    const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                                    const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX, kint &NP,
                                    const kint &NPFIX, kint *VELEM, kint *MARK, kint &STAMP) {
  // There is no output flag, unlike tet_improve_element_by_splits: a caller learns of a split only
  // from the mesh arrays and the counts NE and NP.
  tet_break_bad_element(k, ELEMENT, THRESHOLD,
                        view(EENT, EHEAD, ELEM, NEIG, NEMAX, NE, COOR, NPMAX, NP, NPFIX, VELEM, MARK, STAMP), 0);
}

}  // namespace qv::tetra
