// The mesh quality phase: the optimisation level chooses the operators,
// their cycles and the quality target; progress is reported in percent and
// the operators stay silent unless the run is in debug mode.

#include <algorithm>
#include <cmath>

#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/session_hooks.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/optimisation/tet_vertex_passes.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// Values accepted for LEVEL. kLoopOnly is handled by optim before the settings are chosen; the
// others are translated by tet_optim_settings into a COPTIM code, a quality target and a number of
// extra rounds.
enum Level : kint {
  kNone = 0,
  kLight = 1,
  kMedium = 2,
  kStandard = 3,
  kStrong = 4,
  kHeavy = 5,
  kExtreme = 6,
  kStandardPlus = 7,
  kStandardPlusPlus = 8,
  kVertices = 9,
  kLoopOnly = 20,
};

// Goes through the shared INDERR slots 1 and 2, so whatever they held before is lost.
void progress(const kint &k, kint total, kint done) {
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor5.INDERR(1) = total;
  r.m_utvor5.INDERR(2) = done;
  tet_report_progress(k, 5, r.m_utvor5.INDERR.data, 0.0);
}

// The operators over the driver's arguments; each runs only while no error
// (nor an interruption, which the interrupt poll leaves as one) is pending.
struct Operators {
  // NE and NP are references to the driver's counts, so elements or points added by one operator
  // are seen by the next. calitm is a copy, because the settings may lower it below the caller's
  // CALITE.
  const kint &k;
  const kint *EENT, *EHEAD;
  const kint &NV2, &NEDGE;
  const kint *FENT, *FHEAD;
  const kint &NV3, &NFACE;
  kint *VELEM;
  const kint &NPFIX;
  kint *ELEM, *NEIG;
  const kint &QUADRATIC, &NEMAX;
  kint &NE;
  double *COOR, *SIZE;
  const kint &NPMAX;
  kint &NP;
  kint *MARK;
  double calitm;
  double *QUAL;

  // Read afresh from the record before each operator: an error raised by one turns the remaining
  // calls of the sequence into no-ops.
  bool failed() const { return tet_sd_record(k).m_utvor4.LERROR != 0; }
  void light() {
    if (!failed())
      tet_optimise_light_pass(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, VELEM, NPFIX, ELEM, NEIG,
                              QUADRATIC, NEMAX, NE, COOR, SIZE, NPMAX, NP, MARK, calitm);
  }
  void full() {
    if (!failed())
      optra4(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, VELEM, NPFIX, ELEM, NEIG, QUADRATIC, NEMAX, NE, COOR,
             SIZE, NPMAX, NP, MARK, calitm, QUAL);
  }
  void quadratic() {
    if (!failed())
      tet_optimise_quadratic_pass(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, VELEM, NPFIX, ELEM, NEIG,
                                  QUADRATIC, NEMAX, NE, COOR, SIZE, NPMAX, NP, MARK, calitm, QUAL);
  }
  void older() {
    if (!failed())
      optra5_old(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, VELEM, NPFIX, ELEM, NEIG, NEMAX, NE, COOR, SIZE,
                 NPMAX, NP, MARK, calitm, QUAL);
  }
  void single_sweep() {
    if (!failed())
      tet_optimise_single_sweep(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, VELEM, NPFIX, ELEM, NEIG, NEMAX,
                                NE, COOR, SIZE, NPMAX, NP, MARK, calitm, QUAL);
  }
  void vertices(kint times) {
    for (kint i = 0; i < times && !failed(); ++i)
      optrav(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, VELEM, NPFIX, ELEM, NEIG, QUADRATIC, NEMAX, NE,
             COOR, SIZE, NPMAX, NP, MARK, calitm);
  }
};

}  // namespace

// Turns LEVEL and LOOP into the code that optim branches on: -1 is the standard sequence, -2 the
// light pass, -10 vertex moves only, and other values go to the cycle operators. It returns false
// only for kNone with LOOP at -1, when there is nothing to run.
bool tet_optim_settings(const kint &LEVEL, const kint &LOOP, const kint &NE, const double &CALITE, double &QUAL_OK,
                        kint &COPTIM, double &CALITM, kint &ROUNDS) {
  CALITM = CALITE;
  ROUNDS = 0;
  auto default_target = [&](double value) {
    // A target of 1 or more that was already given wins over the level's default.
    if (QUAL_OK < 1) QUAL_OK = value;
  };
  // Any LOOP but -1 overrides the level, even kNone: LOOP = 5 gives COPTIM 5, while LOOP = -3
  // gives the standard sequence.
  if (LOOP != -1) {
    COPTIM = LOOP >= 0 ? LOOP : -1;
    default_target(CALITE);
    return true;
  }
  switch (LEVEL) {
    case kNone:
      return false;
    case kLight:
      COPTIM = -2;
      break;
    case kMedium:
    case kStandard:
      COPTIM = -1;
      break;
    case kStrong:
      COPTIM = 3;
      default_target(CALITE);
      break;
    case kHeavy:
      COPTIM = 20;
      // A CALITE of 9 becomes 3, and one of 2 is held at 1.
      CALITM = std::max(CALITE / 3, 1.0);
      default_target(CALITM);
      break;
    case kExtreme: {
      // The cycle count grows with the cube root of three times the element count, never below
      // 100: 1000000 elements give 144, 100000 give about 66 and so 100. The absolute value is
      // needed because NE can arrive negative.
      const double root = std::cbrt(3.0 * static_cast<double>(std::llabs(NE)));
      COPTIM = std::isnan(root) ? 100 : std::max<kint>(100, static_cast<kint>(root));
      CALITM = std::max(CALITE / 10, 1.0);
      default_target(CALITM);
      break;
    }
    case kStandardPlus:
    case kStandardPlusPlus:
      COPTIM = -1;
      ROUNDS = LEVEL == kStandardPlus ? 1 : 2;
      default_target(CALITE);
      break;
    case kVertices:
      COPTIM = -10;
      break;
    default:
      break;
  }
  return true;
}

// Clears the error flags, translates the level, mutes the operators, runs the sequence chosen by
// COPTIM, then lifts small dihedral angles or, for a quadratic mesh, closes with the full pass and
// the optional hook. An operator's error is left in LERROR for the caller.
void optim(const kint &k, const kint &LEVEL, const kint &LOOP, double &QUAL_OK, const kint &MODE,
           const kint *EENT, const kint *EHEAD, const kint &NV2, const kint &NEDGE, const kint *FENT,
           const kint *FHEAD, const kint &NV3, const kint &NFACE, const kint *TRIA, const kint *TRIA_P2, kint *ELEM,
           kint *NEIG, const kint &QUADRATIC, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
           const kint &NPMAX, kint &NP, const kint &NPFIX, kint *MARK, kint *VELEM, const double &CALITE,
           double *QUAL) {
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor4.LERROR = 0;
  r.m_utvor4.LPLMEM = 0;
  tet_clear_progress_mark(k);
  Operators op{k,  EENT, EHEAD, NV2,   NEDGE, FENT, FHEAD, NV3, NFACE, VELEM, NPFIX,  ELEM,
               NEIG, QUADRATIC, NEMAX, NE,    COOR, SIZE,  NPMAX, NP,  MARK,  CALITE, QUAL};
  // Leaves before the verbosity or the quality target is touched, so this path has nothing to
  // restore.
  if (LEVEL == kLoopOnly) {
    op.vertices(std::max<kint>(1, LOOP));
    return;
  }

  // The caller's value is replaced by the parameter in the record; QUAL_OK serves as an output
  // here.
  QUAL_OK = r.m_parameters.QUALOK;
  // A reference into the record, not a copy: tet_optimise_quadratic_pass reads COPTIM as its cycle
  // count, so assignments to coptim below steer the operators.
  kint &coptim = r.m_utvor7.COPTIM;
  kint rounds = 0;
  if (!tet_optim_settings(LEVEL, LOOP, NE, CALITE, QUAL_OK, coptim, op.calitm, rounds)) {
    // Even with no work done the element count is handed back non-negative.
    NE = std::llabs(NE);
    return;
  }
  const kint total = rounds > 0 ? 100 * rounds : 100;
  auto default_target = [&](double value) {
    if (QUAL_OK < 1) QUAL_OK = value;
  };
  tet_set_qualok(k, QUAL_OK);

  if (r.m_trava1.IMPRE < 0) {
    const kint unit = r.m_utvor1.IMPRIM;
    tet_unit_write(k, unit, KernelLine().text(" Tetrag EPSVOL 2").real(r.m_volbd.EPSVOL).view());
    tet_unit_write(k, unit,
                   KernelLine()
                       .text(" qual_ok,calitm calite")
                       .real(QUAL_OK)
                       .real(op.calitm)
                       .real(CALITE)
                       .integer(coptim)
                       .view());
  }
  kint saved = r.m_utvor1.IMPREA;
  const bool banners = saved > 4 && MODE >= 0;
  if (banners) prierr(k, 5, 5006);
  // Outside debug mode the operators run with verbosity 0; the caller's value waits in saved.
  if (r.m_trava1.IMPRE >= 0) r.m_utvor1.IMPREA = 0;

  const bool quadratic = QUADRATIC != 0;
  auto iteration_line = [&](kint i) {
    if (saved <= 4) return;
    r.m_utvor5.INDERR(1) = i;
    prierr(k, 5, 5040);
  };
  // The light, medium, standard and vertex levels set no default target, so it can still be below
  // 1 here. The value has to be stored in the record as well, as changing QUAL_OK alone would not
  // reach it.
  auto set_target = [&] {
    default_target(CALITE);
    tet_set_qualok(k, QUAL_OK);
  };
  if (coptim == -1) {
    // Replaces the code -1 once the branch is taken: left negative, it would give the quadratic
    // pass zero cycles instead of one.
    coptim = 1;
    for (kint i = 1; i <= rounds; ++i) {
      iteration_line(i);
      // For a quadratic mesh an extra round is the full pass alone; the light and older operators
      // are skipped.
      if (quadratic) {
        op.full();
        progress(k, 100, 5 * i);
        continue;
      }
      set_target();
      op.light();
      // With two rounds the total is 200 and the steps reported are 11, 16, 20, then 21, 31, 40.
      progress(k, total, 10 * i + 1);
      op.full();
      progress(k, total, 15 * i + 1);
      coptim = 1;
      op.older();
      progress(k, total, 20 * i);
    }
    set_target();
    if (rounds > 0) iteration_line(rounds + 1);
    if (!quadratic) {
      // A MODE under -100 replaces the three operators by one single sweep.
      if (MODE < -100) {
        op.single_sweep();
      } else {
        op.light();
        progress(k, 100, 30);
        op.full();
        progress(k, 100, 60);
        op.older();
      }
      progress(k, 100, 90);
    } else {
      if (MODE < -100)
        op.full();
      else
        op.quadratic();
      progress(k, 100, 80);
    }
  } else if (coptim == -2) {
    op.light();
  } else if (coptim == -10) {
    op.vertices(std::max<kint>(1, LOOP));
  } else if (quadratic) {
    // Reached by the strong, heavy and extreme levels, or by an explicit LOOP from 0 up, with
    // coptim holding that number.
    op.quadratic();
  } else {
    op.older();
  }
  // Runs after whichever branch was taken, the light and vertex ones included.
  if (quadratic) op.full();
  // The passes above judge shapes by measures that let a few elements keep
  // a dihedral angle under 15 degrees; their free vertices move last.
  if (!quadratic && !op.failed()) {
    // The dihedral pass takes a plain count, so a negative NE is stripped of its sign in a local
    // copy and NE keeps it.
    const kint ne = std::llabs(NE);
    kint moved = 0;
    tet_lift_small_dihedrals(k, ELEM, NEIG, ne, COOR, NPFIX, MARK, tet_lift_bound, tet_lift_candidates, moved);
  }

  tet_report_progress(k, 100, r.m_utvor5.INDERR.data, 100.0);
  // In debug mode the verbosity was never muted, so its present value is kept; otherwise the
  // caller's value is put back.
  if (r.m_trava1.IMPRE < 0)
    saved = r.m_utvor1.IMPREA;
  else
    r.m_utvor1.IMPREA = saved;
  // The boundary slivers that the curved nodes of the surface would invert
  // are split while the mesh is still linear, at the caller's verbosity;
  // without the boundary triangles and their nodes there is nothing to read.
  const tet_session_hooks *hooks = tet_session_hooks_in_use();
  if (quadratic && !op.failed() && hooks && hooks->quadratic_sliver_pass && TRIA && TRIA_P2)
    hooks->quadratic_sliver_pass(k, EENT, EHEAD, NV2, FENT, FHEAD, NV3, TRIA, TRIA_P2, VELEM, ELEM, NEIG, NEMAX, NE,
                                 COOR, SIZE, NPMAX, NP);
  // Tests saved again rather than banners, because saved may have been refreshed in debug mode.
  if (saved > 4 && MODE >= 0) prierr(k, 5, 5011);
}

}  // namespace qv::tetra
