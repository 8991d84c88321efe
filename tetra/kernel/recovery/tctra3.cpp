// The recovery mode's first phase: the default road's recovery kernels on
// a schedule of its own, which gives up after three heavy cycles so that
// the Steiner-point recovery can take over what is still missing.

#include "tetra/kernel/recovery/tctra3.h"

#include <algorithm>

#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/recovery/pcierr.h"
#include "tetra/kernel/recovery/tet_edge_recovery_passes.h"
#include "tetra/kernel/recovery/tet_recovery_body.h"
#include "tetra/kernel/recovery/tet_required_checks.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"

namespace qv::tetra {
namespace {

// The entry values of the recovery mode's schedule; the coefficients then
// move as the default road's do (a heavy cycle is an outer pass).
struct Schedule : RecoveryCoefficients {
  static constexpr kint kHeavyCycles = 3;
  static constexpr kint kMinInner = 3, kMaxInner = 6;
  static constexpr kint kDoubleStartFaces = 5000;

  kint step = 10;  // heavy sweep step

  static void on_entry(KernelRecord &r) {
    // These go into the shared record, while the members of Schedule are reset separately by
    // run(). ABSOLU is scaled rather than set, so it keeps building on the value it had on entry.
    r.m_change.ALPHA = 1e-4;
    r.m_change.GAMMA = 0.01;
    r.m_change.AMEL = 0.25;
    r.m_contr4.FLOUE = 5.0;
    r.m_volbd.EPSVOL = std::clamp(r.m_volbd.VOLMIN, 1e-6, 10.0);
    r.m_armani.ARE1 = r.m_armani.ARE2 = 0;
    r.m_areani.C1ANI = 1.0;
    r.m_areani.C2ANI = r.m_areani.C3ANI = 36.0;
    r.m_contr4.ABSOLU *= 1.001;
  }
};

// Where the stage goes after a step.
enum class Next { go_on, final_phase, failure, leave };

struct Stage : RecoveryBody {
  Schedule c{};
  // mf0 and me0 are the missing faces and edges at the last comparison, and h is the number of
  // heavy cycles completed.
  kint mf0 = 0, me0 = 0, h = 0;

  void face_pass() { face_recovery_pass(c.face); }
  // The body's poll, but a full array that compaction frees goes on.
  bool stop() { return RecoveryBody::stop() && !compact_on_full(); }
  void banner(kint number, kint i1, kint i2) {
    if (r.m_utvor1.IMPREA <= 4) return;
    r.m_utvor5.INDERR(1) = i1;
    r.m_utvor5.INDERR(2) = i2;
    pcierr(k, 5, number);
  }

  Next heavy_cycles();
  Next inner_cycles();
  void final_phase();
  void failure();
  void run();
};

// Repeats light recovery passes until nothing is missing, the counts stall or the cycle limit is
// reached. The stop() after nearly every pass lets an interrupt or a full array end the stage at
// once.
Next Stage::inner_cycles() {
  c.d = 0;
  for (kint cycle = 1;; ++cycle) {
    if (tet_check_interrupt(k) != 0) return Next::leave;
    compact_above(0.75);
    if (nf_miss > 0) {
      face_pass();
      if (stop()) return Next::leave;
    }
    if (ne_miss > 0) {
      // d starts again from 0 at each call and goes 4, 8, 12 with the cycles that miss edges,
      // whereas the growth of c.edge is not reset here.
      c.d += 4;
      c.edge *= 1.2;
      const kint first = edge_recovery_pass(c.edge);
      if (stop()) return Next::leave;
      kint npipe2 = 0;
      const kint second = pipe_pass(tet3tv, npipe2, c.d, c.edge);
      ne_miss = second;
      if (stop()) return Next::leave;
      // The extra face pass is made only if the pipes brought the count down, for example from 12
      // missing edges to 9.
      if (second < first) {
        face_pass();
        if (stop()) return Next::leave;
        if (nothing_missing()) return Next::final_phase;
      }
      ne_miss = pipe_pass(tat3tv, npipe2, c.d, c.edge);
      if (stop()) return Next::leave;
      if (npipe2 > 0) {
        enforce_edges();
        if (r.m_utvor4.LERROR || stop()) return Next::leave;
      }
      face_pass();
      if (nothing_missing()) return Next::final_phase;
      if (stop()) return Next::leave;
      // Points are not forced in during the very first inner cycle of the stage.
      if ((cycle > 1 || h > 0) && force_with_points(c.force, c.opt, c.level)) return Next::leave;
    }
    // The recount replaces the number returned by the passes, so the tests below work on a fresh
    // count.
    tet_recount_missing_edges(k, EENT, EHEAD, ELEM, NEIG, VELEM, nlist, EFLAGS, PAIRS, LIST, MARK, stamp);
    ne_miss = nlist;
    if (nothing_missing()) return Next::final_phase;
    if (h == 2) prierr(k, -777, 0);
    if (cycle % 2 == 0) say(5, 5038, nf_miss, ne_miss);
    if (nf_miss > mf0) {
      // More faces lost than won: faces probably overlap.
      tet_name_probable_overlap(k, FENT, FHEAD, nv3, FFLAGS);
      r.m_utvor1.CODERR = 3200;
      prierr(k, 3, -1);
    }
    // Cycles 1 to 3 never end here. From cycle 4 on, less than about one percent of progress ends
    // the loop: after 200 missing, 199 stops and 197 goes on. Cycle 7 stops in any case.
    if (cycle > Schedule::kMinInner &&
        (nf_miss + ne_miss > 0.99 * (me0 + mf0) || cycle > Schedule::kMaxInner))
      return Next::go_on;
    // Needs the previous mf0, so it must come before the update.
    c.inner(r, nf_miss, mf0);
    mf0 = nf_miss;
    me0 = ne_miss;
    if (ne_miss > 0) list_missing();
    for (kint p = nv_fix + 1; p <= nv; ++p)
      if (live(p)) rotate(VELEM[p - 1]);
    if (stop()) return Next::leave;
    face_enforcement_step();
    if (stop()) return Next::leave;
    r.m_contr4.ABSOLU *= 0.975;
  }
}

// Each cycle makes light passes, runs inner_cycles, and only if something is still missing
// reshapes the mesh by relocation, point removal and optimisation before trying again.
Next Stage::heavy_cycles() {
  for (;;) {
    r.m_utvor1.CODERR = 0;
    compact_above(0.75);
    if (nf_miss > 0) {
      face_pass();
      if (stop()) return Next::leave;
    }
    if (ne_miss > 0) {
      list_missing();
      edge_recovery_pass(0.975);
      if (stop()) return Next::leave;
    }
    if (h == 0) {
      edge_pipe_pass(c.edge);
      if (stop()) return Next::leave;
    }
    if (!count_all() || stop()) return Next::leave;
    say(5, 5038, nf_miss, ne_miss);
    if (nothing_missing()) return Next::final_phase;
    if (ne_miss > 0) list_missing();
    if (Next n = inner_cycles(); n != Next::go_on) return n;
    // Failure is declared before the reshaping, since no further cycle would profit from it. So h
    // is 0 or 1 below.
    if (h >= Schedule::kHeavyCycles - 1) return Next::failure;

    face_enforcement_step();
    if (stop()) return Next::leave;
    if (h % 2 == 0) relocate(-1.0);
    if (stop()) return Next::leave;
    face_pass();
    if (stop()) return Next::leave;
    if (nothing_missing()) return Next::final_phase;
    if (nv_fix < nv) {
      const kint old_nv = nv;
      if (!remove_points(np_start + 1, 16.0, 1.2)) return Next::leave;
      // Clears the two words a point of WORK for the numbers just given up. When nv falls from 100
      // to 90, words 181 to 201 are zeroed, unless the cap comes first.
      std::fill(WORK + 2 * nv + 1, WORK + std::min(2 * old_nv + 2, 2 * nt_max + 2), 0);
    }
    optiar_sweep(nv_fix + 1, 1, nv, c.opt, c.level);
    if (stop()) return Next::leave;
    c.outer(r, [&] { check_volumes(); });
    ++h;
    for (kint e = 1; e <= nt; e += 2) rotate(e);
    if (h < Schedule::kHeavyCycles) {
      say(3, 3501, 0, 0);
      const kint changed = optimise_missing_edge_shells(c.opt);
      debug_line("    TOTAL AGAIN after optimization", h, changed, c.opt);
      // If optimising around the missing edges changed anything, the next cycle starts at once.
      // Otherwise the broader sweep below runs first, with a step that shrinks by 2 each time and
      // stays at least 1.
      if (changed > 0) {
        c.opt *= 1.001;
        continue;
      }
    }
    say(3, 3503, 0, 0);
    relocate(-1.0);
    const kint changes = optiar_sweep(h + 8, 2 * c.step, nv_fix, 0.9, c.level);
    debug_line("    TOTAL AGAIN heavy optimization", h, changes, 0.9);
    c.step = std::max<kint>(c.step - 2, 1);
    c.opt *= 0.99;
  }
}

void Stage::final_phase() {
  // Tries to remove points only if the stage added some, and a failed removal leaves without the
  // closing reports.
  if (np_start < nv && !remove_points(nv_fix + 1, 32.0, 1.0)) return;
  say(3, 3502, 0, 0);
  relocate(-1.0);
  const kint changes = optiar_sweep(9, 50, nv, 0.5, c.level);
  debug_line("    FINAL light optimization", h, changes, 0.5);
  say(5, 5038, nf_miss, ne_miss);
  tet_compact_tetra_neighbours(k, ELEM, NEIG, nt);
  if (r.m_utvor1.IMPRE < 0) {
    check_volumes();
    conto3(k, nt, ELEM, NEIG);
    if (r.m_utvor4.LERROR) return;
    tet_quality_histogram_stage(k, ELEM, nt, COOR, ratio);
    r.m_utvor5.INDERR(1) = nv;
    prierr(k, 5, 5020);
  }
  component_search();
  // ifro is -1 while the stage works, 1 here and 0 in failure().
  ifro = 1;
  rebuild_map();
  if (voffset + 1 <= nv) {
    // voffset used as an index reaches point voffset + 1. Finding it without a live element raises
    // a warning only, and CODERR is cleared again.
    const kint e = VELEM[voffset];
    if (e < 1 || ELEM[4 * (e - 1)] < 1) {
      r.m_utvor1.CODERR = 3122;
      r.m_utvor4.LWARNI = true;
      prierr(k, 3, -1);
      r.m_utvor1.CODERR = 0;
    }
  }
  banner(25016, 0, 0);
  say(5, 5019, 0, 0);
  // Set after the check above, which can zero CODERR.
  r.m_utvor1.CODERR = 12345;
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA3.data);
}

// Runs the checks for missing edges and faces first, then raises LERROR. CODERR is written again
// after pcierr so that 3000 stands whatever that call leaves in it.
void Stage::failure() {
  prierr(k, -777, 0);
  ifro = 0;
  check_volumes();
  kint missing = 0;
  tet_check_missing_edges(k, LIST, PAIRS, ne, nlist, ELEM, NEIG, MARK, stamp, VELEM, missing);
  tet_check_missing_faces(k, FENT, FHEAD, nv3, inf, ELEM, NEIG, nt, VELEM, MARK, stamp);
  r.m_utvor1.CODERR = 3000;
  r.m_utvor4.LERROR = true;
  if (r.m_utvor1.IMPREA > 4 || r.m_utvor1.IMPRE > 0) {
    pcierr(k, 5, 25017);
    r.m_utvor1.CODERR = 3000;
  }
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA3.data);
}

void Stage::run() {
  r.m_utvor1.CODERR = 0;
  r.m_utvor4.LPLMEM = false;
  r.m_utvor4.LERROR = false;
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA3.data);
  banner(5018, inf, ne);
  ifro = -1;
  if (!count_all()) return;
  // Must be taken before any point is added, because the removals later use it to tell the stage's
  // own points from earlier ones.
  np_start = nv;
  if (nothing_missing()) {
    say(5, 5112, 0, 0);
    final_phase();
    return;
  }
  say(5, 5038, nf_miss, ne_miss);
  mf0 = nf_miss;
  me0 = ne_miss;
  rebuild_map();
  std::fill(WORK, WORK + 2 * nt_max, 0);
  std::fill(MARK, MARK + std::min(nt_max, 2 * nt) + 1, 0);
  check_volumes();
  c = Schedule{};
  Schedule::on_entry(r);
  // A hard start gets two enforcement steps with ABSOLU doubled. The division by 20 then leaves a
  // tenth of the starting value: 1 becomes 2, then 0.1.
  if (signal == 1 || nf_miss > Schedule::kDoubleStartFaces) {
    stamp = -stamp;
    r.m_contr4.ABSOLU *= 2;
    face_enforcement_step();
    face_enforcement_step();
    r.m_contr4.ABSOLU /= 20;
  }
  switch (heavy_cycles()) {
    case Next::final_phase:
      final_phase();
      return;
    case Next::failure:
      failure();
      return;
    default:
      return;
  }
}

}  // namespace

void tctra3(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint &NF, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NPFIX, const kint &NCUBE, const kint &NPBLI, kint *WORK, kint *MARK, kint *EFLAGS,
            kint *FFLAGS, kint &IFRO, kint *PAIRS, double *KEYS, double &RATIO, kint &SUBDOMAINS,
            const kint &SIGNAL, kint &HOLE) {
  // The initialisers must follow the field order of RecoveryBody. The list of missing items shares
  // the PAIRS array, starting after its first 2 * NA words, so PAIRS must be long enough for both.
  Stage stage{{k,     tet_sd_record(k), EENT,  EHEAD, NEHEAD, NA,     FENT,   FHEAD,      NFHEAD,
               NF,    ELEM,             NEIG,  NEMAX, NE,     COOR,   SIZE,   VELEM,      NPMAX,
               NP,    NPFIX,            NCUBE, NPBLI, WORK,   MARK,   EFLAGS, FFLAGS,     IFRO,
               PAIRS, PAIRS + 2 * NA,   KEYS,  RATIO, SUBDOMAINS, SIGNAL, HOLE}};
  stage.run();
}

void tet_noop_hook(const kint &, kint *) {}

}  // namespace qv::tetra
