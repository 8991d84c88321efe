// The single-pass operators of the mesh quality phase: optra4, its light
// pass and its pass for meshes that will receive quadratic elements.

#include <algorithm>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/optimisation/tet_bad_elements.h"
#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/optimisation/tet_operator_frame.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// Rows that are not live receive INFINI, so no entry from 1 to NE is left unset.
void fill_quality_table(const kint &k, const OptimiseMesh &m, double *QUAL) {
  const double infinite = tet_sd_record(k).m_volbd.INFINI;
  for (kint e = 1; e <= m.NE; ++e)
    if (m.live(e))
      tet_refresh_measure(k, m, e, QUAL);
    else
      QUAL[e - 1] = infinite;
}

void sliver_report(const kint &k, const OptimiseMesh &m) {
  slitet(k, m.EENT, m.EHEAD, nullptr, nullptr, m.ELEM, nullptr, m.NE, m.FENT, m.FHEAD, nullptr, nullptr, m.COOR);
}

// split is 0 in the light pass, 1 in the quadratic pass, and follows QUADRATIC in optra4.
void edge_shells(const kint &k, const OptimiseMesh &m, const double &calitm, kint split) {
  const kint all = 0;
  tet_optimise_edge_shells(k, m.EENT, m.EHEAD, m.NV2, m.ELEM, m.NEIG, all, m.NEMAX, m.NE, m.COOR, m.SIZE, m.NPMAX,
                           m.NP, m.VELEM, calitm, split, m.MARK);
}

bool debug(const kint &k) { return tet_sd_record(k).m_trava1.IMPRE < 0; }

// The worst-element pass, twice more while the worst stays above 5.
// False when the operator must stop (interruption when POLL, or an error).
bool worst_passes(OperatorFrame &f, const double &calitm, bool poll) {
  const kint &k = f.k;
  const double factor = tet_worst_element_factor(calitm, 2.0);
  const kint restricted = f.restricted ? 1 : 0;
  double worst = 0;
  tet_treat_worst_elements(k, f.mesh, restricted, calitm, factor, worst);
  // With poll the frame's interruption check decides; without it only a pending error stops the
  // passes.
  if (poll ? f.interrupted() : tet_sd_record(k).m_utvor4.LERROR != 0) return false;
  // Only the first result is tested: a worst of 7 brings both extra passes, even if the first of
  // them already gets down to 4.
  if (!(worst > 5.0)) return true;
  for (int i = 0; i < 2; ++i) {
    tet_treat_worst_elements(k, f.mesh, restricted, calitm, factor, worst);
    if (poll ? f.interrupted() : tet_sd_record(k).m_utvor4.LERROR != 0) return false;
  }
  return true;
}

// A restricted frame gets neither the self-centring nor its report.
void closing_treatment(OperatorFrame &f) {
  if (f.restricted) return;
  f.self_centre();
  f.self_centre_report();
}

}  // namespace

// Works from the general to the particular: relaxation of the points, edge shells and
// self-centring on an unrestricted mesh, the worst elements, then the listed bad elements. QUAL is
// filled at the start, before the passes that take it.
void optra4(TET_OPERATOR_ARGS, const kint &QUADRATIC, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
            const kint &NPMAX, kint &NP, kint *MARK, const double &CALITM, double *QUAL) {
  OperatorFrame f(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP,
                  NPFIX, VELEM, MARK);
  const OptimiseMesh &m = f.mesh;
  KernelRecord &r = tet_sd_record(k);
  fill_quality_table(k, m, QUAL);
  if (debug(k)) sliver_report(k, m);
  f.reset_new_sizes();
  f.clear_marks();
  if (debug(k)) prierr(k, 5, 5007);
  f.relax();
  if (f.interrupted()) return;

  kint npvaco = 0;
  if (!f.restricted) {
    // The point count is taken before the edge shells can add points, so NP may exceed npvaco
    // afterwards; the debug line below compares the two. A restricted run keeps 0.
    npvaco = NP;
    edge_shells(k, m, CALITM, QUADRATIC != 0 ? 1 : 0);
    if (f.interrupted()) return;
    f.self_centre();
    if (f.interrupted()) return;
  }
  if (debug(k)) prierr(k, 5, 5008);
  if (!worst_passes(f, CALITM, true)) return;
  if (debug(k)) {
    prierr(k, 5, 5009);
    tet_unit_write(k, r.m_utvor1.IMPRIM,
                   KernelLine().text(npvaco == NP ? " OPTRA4 NPVACO = NP" : " OPTRA4 NPVACO != NP")
                       .integer(npvaco)
                       .integer(NP)
                       .view());
  }
  const kint quadratic = QUADRATIC != 0 ? 1 : 0;
  tet_optimise_bad_elements(k, m, npvaco, CALITM, QUAL, quadratic);
  tet_remove_bad_element_edges(k, m, QUAL);
  // The bad elements are treated again because the edge removal between the two calls can leave a
  // different set of elements to work on.
  tet_optimise_bad_elements(k, m, npvaco, CALITM, QUAL, quadratic);
  if (debug(k)) {
    sliver_report(k, m);
    prierr(k, 5, 5010);
    prierr(k, 5, 5109);
  }
  closing_treatment(f);
  // Points from first_new to the final NP get their sizes here, so this has to follow the steps
  // that may still add or move points.
  tet_interpolate_new_point_sizes(k, m, f.first_new, NP);
  f.finish();
}

// The cheap variant: relaxation and, unless restricted, edge shells without splitting. It takes no
// QUAL table, since the worst-element and bad-element passes are left out, and a restricted frame
// is only relaxed and finished.
void tet_optimise_light_pass(TET_OPERATOR_ARGS, const kint &, const kint &NEMAX, kint &NE, double *COOR,
                             double *SIZE, const kint &NPMAX, kint &NP, kint *MARK, const double &CALITM) {
  OperatorFrame f(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP,
                  NPFIX, VELEM, MARK);
  const OptimiseMesh &m = f.mesh;
  f.reset_new_sizes();
  f.clear_marks();
  if (debug(k)) prierr(k, 5, 5007);
  f.relax();
  if (f.interrupted()) return;
  if (!f.restricted) {
    edge_shells(k, m, CALITM, 0);
    if (f.interrupted()) return;
  }
  if (debug(k)) prierr(k, 5, 5008);
  if (!f.restricted) tet_interpolate_new_point_sizes(k, m, f.first_new, NP);
  f.finish();
}

// Differs from optra4 in its control: splitting is always requested, the worst elements are
// treated only on an unrestricted mesh and without polling for interruption, and a second
// relaxation precedes the repeated treatment of bad elements.
void tet_optimise_quadratic_pass(TET_OPERATOR_ARGS, const kint &, const kint &NEMAX, kint &NE, double *COOR,
                                 double *SIZE, const kint &NPMAX, kint &NP, kint *MARK, const double &CALITM,
                                 double *QUAL) {
  OperatorFrame f(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP,
                  NPFIX, VELEM, MARK);
  const OptimiseMesh &m = f.mesh;
  KernelRecord &r = tet_sd_record(k);
  if (debug(k)) sliver_report(k, m);
  f.reset_new_sizes();
  f.clear_marks();
  if (debug(k)) prierr(k, 5, 5007);
  f.relax();
  kint npvaco = 0;
  if (!f.restricted) {
    // Recorded ahead of the edge shells, as in optra4, and passed to every bad-element cycle
    // below.
    npvaco = NP;
    edge_shells(k, m, CALITM, 1);
    if (!worst_passes(f, CALITM, false)) return;
    f.self_centre();
  }
  if (debug(k)) prierr(k, 5, 5008);
  if (debug(k)) prierr(k, 5, 5009);
  f.relax();
  // COPTIM is the number of cycles: the strong level's 3 runs the pair three times, and zero or a
  // negative value skips it. Edge removal comes first here, so each cycle ends with the
  // bad-element treatment.
  for (kint c = 1; c <= r.m_utvor7.COPTIM; ++c) {
    tet_remove_bad_element_edges(k, m, QUAL);
    tet_optimise_bad_elements(k, m, npvaco, CALITM, QUAL, 1);
  }
  if (debug(k) || r.m_utvor1.IMPREA == 5) sliver_report(k, m);
  if (debug(k)) {
    prierr(k, 5, 5010);
    prierr(k, 5, 5109);
  }
  closing_treatment(f);
  tet_interpolate_new_point_sizes(k, m, f.first_new, NP);
  f.finish();
}

}  // namespace qv::tetra
