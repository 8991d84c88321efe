// The point-moves-only operator: relaxation, the boundary-face treatment
// and the improvement of the vertex balls, no topological change.

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/optimisation/tet_bad_elements.h"
#include "tetra/kernel/optimisation/tet_operator_frame.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {

// Rebuilds VELEM from the elements, relaxes the points, improves the vertex balls, and treats
// self-centring both before and after that improvement when the frame is unrestricted. In debug
// mode a quality histogram is printed at the start and at the end, so the effect can be compared.
void optrav(TET_OPERATOR_ARGS, const kint &, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
            const kint &NPMAX, kint &NP, kint *MARK, const double &CALITM) {
  KernelRecord &r = tet_sd_record(k);
  const bool debug = r.m_trava1.IMPRE < 0;
  // NE may carry a minus sign; the rebuild of VELEM needs the plain count.
  kint unused = 0, count = NE < 0 ? -NE : NE;
  tet_build_vertex_to_tetra(k, ELEM, count, VELEM, unused);
  if (debug) {
    tet_unit_write(k, KernelUnits::kStandardOutput,
                   KernelLine().text(" point uniquement optrap").integer(count).integer(NP).integer(NPFIX).view());
    tet_quality_histogram_all(k, ELEM, count, COOR, CALITM);
  }
  OperatorFrame f(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP,
                  NPFIX, VELEM, MARK);
  f.clear_marks();
  f.relax();
  if (!f.restricted) f.self_centre();
  // Advanced before the ball pass so that marks written with the earlier stamp no longer match.
  ++f.stamp;
  tet_vertex_ball_improve(k, f.mesh, 40.625);
  if (debug) {
    slitet(k, EENT, EHEAD, nullptr, nullptr, ELEM, nullptr, NE, FENT, FHEAD, nullptr, nullptr, COOR);
    prierr(k, 5, 5010);
    prierr(k, 5, 5109);
  }
  if (!f.restricted) {
    // Repeated because the ball improvement has moved points since the first treatment.
    f.self_centre();
    f.self_centre_report();
  }
  if (debug) {
    tet_unit_write(k, KernelUnits::kStandardOutput, KernelLine().text(" point uniquement optrap fin").view());
    tet_quality_histogram_all(k, ELEM, NE, COOR, CALITM);
  }
  f.finish();
}

}  // namespace qv::tetra
