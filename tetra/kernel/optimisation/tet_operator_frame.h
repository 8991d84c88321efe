#ifndef QV_TETRA_TET_OPERATOR_FRAME_H
#define QV_TETRA_TET_OPERATOR_FRAME_H

// The frame every optimisation operator shares: its timer, acceptance
// factors, flatness threshold, restricted mode, the zero sizes that mark the
// points it creates, its marks and stamp, and the checks of its normal exit.

#include "tetra/kernel/optimisation/tet_optimise_mesh.h"

namespace qv::tetra {

struct OperatorFrame {
  const kint &k;
  kint stamp = 1;
  kint first_new = 0;
  bool restricted = false;
  OptimiseMesh mesh;

  // Steps before any pass: timer, FACTOR, REFUS, EPSVOL, restricted mode.
  // NE must be the caller's count, taken by reference.
  OperatorFrame(const kint &slot, const kint *EENT, const kint *EHEAD, kint NV2, kint NEDGE, const kint *FENT,
                const kint *FHEAD, kint NV3, kint NFACE, kint *ELEM, kint *NEIG, kint NEMAX, kint &NE,
                double *COOR, double *SIZE, kint NPMAX, kint &NP, kint NPFIX, kint *VELEM, kint *MARK);
  // Sizes of the points this pass may create set to 0.
  void reset_new_sizes();
  // Marks 1..min(NEMAX, 1.5 NE) cleared, stamp 1.
  void clear_marks();
  // The vertex relaxation of the movable points.
  void relax();
  // True when the operator must stop now.
  bool interrupted() const;
  // Debug checks (false when they raised an error), message 5011, timer.
  bool finish();
  // The boundary-face treatment.
  void self_centre();
  // The debug report of the treatment's leftovers and message 5110.
  void self_centre_report();
};

}  // namespace qv::tetra

#endif
