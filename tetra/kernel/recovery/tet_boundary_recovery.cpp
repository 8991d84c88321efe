// Boundary recovery: passes of face forcing, edge recovery through pipes,
// enforcement and forcing with added points, interleaved with light and
// heavy optimisation, until every required entity is in the mesh; then the
// added points are removed where possible, the mesh is compacted and its
// elements are classified. Cheap passes run first; the forcing that adds
// points only from the second inner iteration or the second outer pass on,
// and the faces that flips left missing once every edge is there are split
// by points at the end of an outer pass (a point the recovery added lying
// just off a face can block its flips for good; one left in such a face is
// collapsed).

#include "tetra/kernel/recovery/tet_boundary_recovery.h"

#include "tetra/kernel/recovery/tet_recovery_body.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_components.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/recovery/tet_edge_forcing.h"
#include "tetra/kernel/recovery/tet_edge_recovery_passes.h"
#include "tetra/kernel/recovery/tet_face_analysis.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/recovery/tet_face_forcing.h"
#include "tetra/kernel/recovery/tet_face_sweeps.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/recovery/tet_required_checks.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "common/numerics/vec.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/operators/tet_vertex_collapse.h"
#include "tetra/kernel/operators/tet_vertex_edges.h"
#include "tetra/kernel/operators/tet_vertex_move.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// The stage's entry values of the coefficients and of the record fields the
// recovery kernels read; the updates per inner iteration and per outer
// pass are the shared ones.
struct Schedule : RecoveryCoefficients {
  static constexpr kint kMaxPass = 12, kMaxPassNearlyDone = 24, kMaxPassWithGaps = kMaxPassNearlyDone + 8;
  static constexpr kint kMinInner = 3, kMaxInner = 6;
  static constexpr kint kEarlyEnforcementFaces = 5000;
  static constexpr kint kLocalHeavyFaces = 64;
  // Vertices beside sharp edges only once the passes a run normally has
  // are spent: until then the face splits alone bring the faces back.
  static constexpr kint kWedgePass = kMaxPass;

  static void on_entry_always(KernelRecord &r) {
    r.m_contr4.FLOUE = 5.0;
    r.m_contr4.ABSOLU *= 1.001;
  }
  static void on_entry_missing(KernelRecord &r) {
    const double v = r.m_volbd.VOLMIN;
    r.m_volbd.EPSVOL = v > 10 ? 10.0 : (v < 1e-6 ? 1e-6 : v);
    r.m_change.ALPHA = 1e-4;
    r.m_change.AMEL = 0.25;
    r.m_change.GAMMA = 0.01;
    r.m_areani.C1ANI = 1.0;
    r.m_areani.C2ANI = r.m_areani.C3ANI = 36.0;
    r.m_armani.ARE1 = r.m_armani.ARE2 = 0;
  }
};

// Where the stage goes after a step. `complete`: a full count just made
// found nothing missing, so the end needs no second count of its own.
enum class Next { go_on, recount, complete, failure, leave };

constexpr kint kSplitWork = 1028;
constexpr kint kFaceBall = 4096;
// Any collapse that keeps the elements positive.
constexpr double kAnyShape = 1e6;

struct Recovery : RecoveryBody {
  Schedule c{};
  kint best_e = 0, best_f = 0;
  kint pass = 0, max_pass = Schedule::kMaxPass, iteration = 0;
  kint heavy_step = 10, move_toggle = 1, messages = 0;
  // Faces and edges missing when vertices went into the gaps last (-1:
  // never): more passes only while that falls.
  kint gap_missing = -1;

  void progress() {
    r.m_utvor5.INDERR(1) = ne + inf + 10;
    r.m_utvor5.INDERR(2) = ne + inf - nf_miss - ne_miss;
    tet_report_progress(k, 3, r.m_utvor5.INDERR.data, 0.0);
  }
  void face_recovery_pass() { RecoveryBody::face_recovery_pass(c.face); }
  // The missing-face surroundings re-optimised: one enforcement step.
  void local_reoptimise() { face_enforcement_step(); }

  Next entry();
  Next outer_pass();
  Next inner_loop();
  Next after_inner_loop();
  bool light_optimisation();
  void heavy_optimisation();
  Next recount(bool counted = false);
  Next split_faces();
  Next gap_vertices();
  void more_passes();
  kint collapse_points_in_missing_faces();
  void failure();
  void finish();
  void run();
};

Next Recovery::entry() {
  tet_clear_progress_mark(k);
  r.m_utvor1.CODERR = 0;
  r.m_utvor4.LPLMEM = false;
  r.m_utvor4.LERROR = false;
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA3.data);
  say(5, 5018, inf, ne);
  ifro = -1;
  Schedule::on_entry_always(r);
  // A mesh classified by an earlier run of the stage counts whole again.
  for (kint e = 1; e <= nt; ++e) ELEM[4 * (e - 1)] = std::abs(ELEM[4 * (e - 1)]);
  rebuild_map();
  if (!count_all()) return Next::leave;
  np_start = nv;
  if (nothing_missing()) {
    say(5, 5112, 0, 0);
    max_pass = Schedule::kMaxPass;
    return Next::complete;
  }
  say(5, 5038, nf_miss, ne_miss);
  best_e = ne_miss;
  best_f = nf_miss;
  std::fill(WORK, WORK + 2 * nt_max, 0);
  std::fill(MARK, MARK + std::min(nt_max, 2 * nt) + 1, 0);
  stamp = 1;
  check_volumes();
  c = Schedule{};
  Schedule::on_entry_missing(r);
  if (signal == 1 || nf_miss > Schedule::kEarlyEnforcementFaces) {
    // Down the face sums, then up.
    stamp = -stamp;
    r.m_contr4.ABSOLU *= 2;
    face_enforcement_step();
    face_enforcement_step();
    r.m_contr4.ABSOLU *= 0.03125;
  }
  move_toggle = 1;
  heavy_step = 10;
  messages = 0;
  max_pass = Schedule::kMaxPass;
  best_f = nf_miss;
  return Next::go_on;
}

Next Recovery::outer_pass() {
  progress();
  r.m_utvor1.CODERR = 0;
  if (nf_miss != 0) {
    face_recovery_pass();
    if (stop()) return Next::leave;
  }
  if (ne_miss != 0) {
    list_missing();
    edge_recovery_pass(0.975);
    if (stop()) return Next::leave;
  }
  if (pass == 0) {
    edge_pipe_pass(c.edge);
    if (stop()) return Next::leave;
  }
  if (!count_all() || stop()) return Next::leave;
  say(5, 5038, nf_miss, ne_miss);
  if (nothing_missing()) return Next::complete;
  if (ne_miss != 0) list_missing();
  c.d = 0;
  iteration = 0;
  if (Next n = inner_loop(); n != Next::go_on) return n;
  return after_inner_loop();
}

Next Recovery::inner_loop() {
  for (;;) {
    if (stop()) return Next::leave;
    progress();
    if (nf_miss != 0) {
      face_recovery_pass();
      if (stop()) return Next::leave;
    }
    ++iteration;
    if (ne_miss != 0) {
      c.d += 4;
      c.edge *= 1.2;
      const kint first = edge_recovery_pass(c.edge);
      if (stop()) return Next::leave;
      kint npipe2 = 0;
      const kint second = pipe_pass(tet3tv, npipe2, c.d, c.edge);
      ne_miss = second;
      if (stop()) return Next::leave;
      if (second < first) {
        face_recovery_pass();
        if (stop()) return Next::leave;
        if (nothing_missing()) return Next::recount;
      }
      ne_miss = pipe_pass(tat3tv, npipe2, c.d, c.edge);
      if (stop()) return Next::leave;
      if (npipe2 > 0) {
        enforce_edges();
        if (r.m_utvor4.LERROR || stop()) return Next::leave;
      }
      face_recovery_pass();
      if (nothing_missing()) return Next::recount;
      if (stop()) return Next::leave;
      if (iteration > 1 || pass > 0) {
        if (force_with_points(c.force, c.opt, c.level)) return Next::leave;
      }
    }
    tet_recount_missing_edges(k, EENT, EHEAD, ELEM, NEIG, VELEM, nlist, EFLAGS, PAIRS, LIST, MARK, stamp);
    ne_miss = nlist;
    if (nothing_missing()) return Next::recount;
    if (pass == max_pass + 1) prierr(k, -777, 0);
    if (++messages % 2 == 0) say(5, 5038, nf_miss, ne_miss);
    if (nf_miss > best_f) {
      // More faces lost than won: faces probably overlap.
      tet_name_probable_overlap(k, FENT, FHEAD, nv3, FFLAGS);
      r.m_utvor1.CODERR = 3200;
      prierr(k, 3, -1);
    }
    if (iteration > Schedule::kMinInner &&
        (nf_miss + ne_miss > 0.99 * (best_f + best_e) || iteration > Schedule::kMaxInner))
      return Next::go_on;
    c.inner(r, nf_miss, best_f);
    best_e = ne_miss;
    best_f = nf_miss;
    if (ne_miss != 0) list_missing();
    for (kint p = nv_fix + 1; p <= nv; ++p)
      if (live(p)) rotate(VELEM[p - 1]);
    if (stop()) return Next::leave;
    face_enforcement_step();
    if (stop()) return Next::leave;
    r.m_contr4.ABSOLU *= 0.975;
  }
}

Next Recovery::after_inner_loop() {
  if (ne_miss <= 1) max_pass = Schedule::kMaxPassNearlyDone;
  if (max_pass < pass) return Next::failure;
  local_reoptimise();
  if (stop()) return Next::leave;
  if (move_toggle == 1) relocate(-1.0);
  move_toggle = 1 - move_toggle;
  if (stop()) return Next::leave;
  face_recovery_pass();
  if (stop()) return Next::leave;
  if (nothing_missing()) return Next::recount;
  // A last resort, on the last pass a run has: before it, the passes of
  // old meet what they meet as they did.
  bool gap_added = false;
  if (ne_miss != 0 && pass + 1 >= max_pass) {
    const kint nv_before = nv;
    if (Next n = gap_vertices(); n != Next::go_on) return n;
    gap_added = nv > nv_before;
  }
  if (ne_miss == 0) {
    if (Next n = split_faces(); n != Next::go_on) return n;
  }
  // The point removal would take the gap vertices out again before the
  // next pass's edge recovery could use them.
  if (nv_fix < nv && !gap_added) {
    const kint old_nv = nv;
    if (!remove_points(np_start + 1, 16.0, 1.2)) return Next::leave;
    std::fill(WORK + 2 * (nv + 1) - 1, WORK + std::min(2 * old_nv + 2, 2 * nt_max + 2), 0);
  }
  kint changes = 0;
  for (kint p = nv_fix + 1; p <= nv; ++p) optiar_at(p, c.opt, c.level, changes);
  if (stop()) return Next::leave;
  ++pass;
  c.outer(r, [&] { check_volumes(); });
  for (kint e = 1; e <= nt; e += 2) rotate(e);
  if (pass >= 3 || !light_optimisation()) heavy_optimisation();
  return Next::go_on;
}

// True when it changed something.
bool Recovery::light_optimisation() {
  say(3, 3501, 0, 0);
  const double c_l = c.opt;
  const kint changed = optimise_missing_edge_shells(c_l);
  debug_line("TOTAL AGAIN after optimization", pass, changed, c_l);
  if (changed == 0) return false;
  c.opt *= 1.001;
  return true;
}

void Recovery::heavy_optimisation() {
  say(3, 3503, 0, 0);
  relocate(-1.0);
  // Every edge there and a few faces left: only the faces' surroundings
  // are swept. A sweep over the whole mesh costs tens of seconds a pass on
  // large parts and changes nothing that bears on those faces.
  const bool local = ne_miss == 0 && nf_miss > 0 && nf_miss <= Schedule::kLocalHeavyFaces;
  const kint changes = local ? optiar_about_missing_faces(0.9, c.level)
                             : optiar_sweep(pass + 8, 2 * heavy_step, nv_fix, 0.9, c.level);
  debug_line("    TOTAL AGAIN heavy optimization", pass, changes, 0.9);
  heavy_step = std::max<kint>(heavy_step - 2, 1);
  c.opt *= 0.99;
}

Next Recovery::recount(bool counted) {
  if (!counted && !count_all()) return Next::leave;
  if (!nothing_missing()) {
    pass += 4;
    if (r.m_utvor1.IMPRE < 0)
      tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().text(" bad exit ").integer(nf_miss).integer(ne_miss).view());
    if (max_pass > pass) return Next::go_on;
    // Out of passes by recounts: the vertices beside the edges and in the
    // faces still missing get passes of their own.
    const kint nv_before = nv;
    if (Next n = ne_miss != 0 ? gap_vertices() : split_faces(); n != Next::go_on) return n;
    if (nv > nv_before && ne_miss == 0) more_passes();
    return max_pass > pass ? Next::go_on : Next::failure;
  }
  pass += 2;
  finish();
  return Next::leave;
}

// A point the recovery added that lies in a missing face, and that the
// face split could not move off its plane, keeps the face from ever
// appearing while no edge crosses it (the split then finds nothing to
// split): such points are collapsed onto a neighbour. The count removed,
// -1 on a kernel error.
kint Recovery::collapse_points_in_missing_faces() {
  std::vector<kint> ball(kFaceBall);
  const kint first_free = std::max(nv_fix, nv_bli);
  // A point a sliver off the face (a fiftieth of the other end's distance
  // to its plane or less) with an edge through it blocks it alike: the
  // face split cannot put a vertex between it and the face. Only once
  // vertices went into the gaps, the passes of old spent.
  auto just_off = [&](const kint *face, const kint *row, kint p) {
    if (gap_missing < 0) return false;
    const double *f0 = COOR + 3 * (face[0] - 1);
    double e1[3], e2[3], n[3], w[3];
    qv::sub3(COOR + 3 * (face[1] - 1), f0, e1), qv::sub3(COOR + 3 * (face[2] - 1), f0, e2),
        qv::cross3(e1, e2, n);
    qv::normalize3(n);
    qv::sub3(COOR + 3 * (p - 1), f0, w);
    const double hp = std::fabs(qv::dot3(w, n));
    for (int j = 0; j < 4; ++j) {
      const kint q = std::llabs(row[j]);
      if (q == p || q == face[0] || q == face[1] || q == face[2]) continue;
      qv::sub3(COOR + 3 * (q - 1), f0, w);
      // Through the inside, however near its border: the crossing tests'
      // margin (GAMMA) takes such a crossing for one of the border.
      if (50 * hp < std::fabs(qv::dot3(w, n)) && tet_segment_through_face(k, COOR, face, p, q)) return true;
    }
    return false;
  };
  // One point of the ball of v lying in the face, or just off it, removed:
  // true.
  auto remove_one = [&](const kint *face, kint v) {
    kint nb = 0;
    boulem(k, ELEM, NEIG, v, VELEM[v - 1], ball.data(), nb, kFaceBall, MARK, stamp);
    for (kint i = 0; i < nb; ++i) {
      const kint *row = ELEM + 4 * (ball[i] - 1);
      for (int j = 0; j < 4; ++j) {
        const kint p = std::llabs(row[j]);
        if (p <= first_free || !live(p)) continue;
        tet_check_point_in_face(k, COOR, face, p);
        if (!r.m_utvor4.LERROR && !just_off(face, row, p)) continue;
        r.m_utvor4.LERROR = false;
        r.m_utvor1.CODERR = 0;
        kilcoq(k, ELEM, NEIG, nullptr, p, nv_fix, COOR, VELEM, nullptr, MARK, stamp, kAnyShape);
        if (r.m_utvor4.LERROR || !live(p)) return true;
      }
    }
    return false;
  };
  kint removed = 0;
  for (kint key = 30; key <= nv3; ++key)
    for (kint n = FHEAD[key - 1]; n != 0; n = FENT[3 * n - 1]) {
      if (FFLAGS[n - 1] != 0) continue;
      const kint face[3] = {FENT[3 * n - 3], key - FENT[3 * n - 3] - FENT[3 * n - 2], FENT[3 * n - 2]};
      for (kint v : face)
        while (remove_one(face, v)) {
          if (r.m_utvor4.LERROR) return -1;
          ++removed;
        }
    }
  return removed;
}

// Every edge is there but flips alone left faces missing: points on the
// edges that cross them. A required edge or a fixed point through a face
// (3104 to 3106) cannot be mended: the listing of what is missing follows
// at once. Any other kernel error stands.
Next Recovery::split_faces() {
  kint work[kSplitWork];
  const bool wedges = pass >= Schedule::kWedgePass;
  const kint nv_before = nv;
  tet_split_missing_faces(k, FENT, FHEAD, FFLAGS, nv3, COOR, SIZE, ELEM, NEIG, VELEM, nv, nt, nt_max, nv_bli, EENT,
                          EHEAD, nv2, work, kSplitWork, MARK, stamp, wedges);
  if (stop()) return Next::leave;
  // The vertices beside sharp edges are flipped in before the pass's point
  // removal, which would otherwise take them out again first.
  if (wedges && nv > nv_before && !r.m_utvor4.LERROR) {
    if (!count_all()) return Next::leave;
    if (!nothing_missing()) {
      face_recovery_pass();
      if (stop()) return Next::leave;
    }
  }
  if (r.m_utvor4.LERROR) {
    const kint code = r.m_utvor1.CODERR;
    if (code < 3104 || code > 3106) return Next::leave;
    r.m_utvor4.LERROR = false;
    r.m_utvor1.CODERR = 0;
    return Next::failure;
  }
  if (!count_all()) return Next::leave;
  if (!nothing_missing()) {
    const kint removed = collapse_points_in_missing_faces();
    if (removed < 0) return Next::leave;
    if (removed > 0) {
      face_recovery_pass();
      if (stop() || !count_all()) return Next::leave;
    }
  }
  return nothing_missing() ? Next::complete : Next::go_on;
}

// Edges a solid's shell keeps missing where another shell lies a sliver of
// an edge across them: a vertex in the gap beside each, and passes for
// them to be flipped in.
Next Recovery::gap_vertices() {
  if (!count_all()) return Next::leave;
  // Each edge looks at every face: only for the few a run has left.
  if (ne_miss == 0 || ne_miss > Schedule::kLocalHeavyFaces || nf_miss > Schedule::kLocalHeavyFaces)
    return Next::go_on;
  // A surface through itself there is no gap: its own road names the
  // crossing.
  if (tet_missing_entity_crosses_surface(k, EENT, EHEAD, nv2, EFLAGS, FENT, FHEAD, nv3, FFLAGS, COOR))
    return Next::go_on;
  const kint added =
      tet_add_gap_vertices_at_missing_edges(k, EENT, EHEAD, nv2, EFLAGS, FENT, FHEAD, nv3, COOR, SIZE, VELEM,
                                            nv, nv_bli, ELEM, NEIG, nt, nt_max, MARK, stamp);
  if (stop()) return Next::leave;
  if (added == 0) return Next::go_on;
  more_passes();
  face_recovery_pass();
  if (stop() || !count_all()) return Next::leave;
  return nothing_missing() ? Next::complete : Next::go_on;
}

// A few passes more for the vertices just added, while each addition
// leaves less missing than the one before.
void Recovery::more_passes() {
  const kint missing = nf_miss + ne_miss;
  if (gap_missing < 0 || missing < gap_missing)
    max_pass = std::max(max_pass, std::min(pass + 4, Schedule::kMaxPassWithGaps));
  gap_missing = missing;
}

void Recovery::failure() {
  prierr(k, -777, 0);
  ifro = 0;
  check_volumes();
  kint missing = 0;
  tet_check_missing_edges(k, LIST, PAIRS, ne, nlist, ELEM, NEIG, MARK, stamp, VELEM, missing);
  tet_check_missing_faces(k, FENT, FHEAD, nv3, inf, ELEM, NEIG, nt, VELEM, MARK, stamp);
  r.m_utvor1.CODERR = 3000;
  r.m_utvor4.LERROR = true;
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA3.data);
}

void Recovery::finish() {
  if (np_start < nv && !remove_points(nv_fix + 1, 32.0, 1.0)) return;
  say(3, 3502, 0, 0);
  relocate(-1.0);
  const kint changes = optiar_sweep(9, 50, nv, 0.5, c.level);
  debug_line("    FINAL light optimization      ", pass, changes, 0.5);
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
  ifro = 1;
  // Inside elements win; a point in outside elements only keeps one of
  // them, so that the check below sees where the first input point lies.
  std::fill(VELEM, VELEM + nv_max, 0);
  for (bool inside : {false, true})
    for (kint e = 1; e <= nt; ++e) {
      const kint *v = ELEM + 4 * (e - 1);
      if (v[0] == 0 || (v[0] > 0) != inside) continue;
      for (int j = 0; j < 4; ++j) VELEM[std::abs(v[j]) - 1] = e;
    }
  if (voffset + 1 <= nv) {
    const kint e = VELEM[voffset];
    if (e < 1 || ELEM[4 * (e - 1)] < 1) {
      r.m_utvor1.CODERR = 3122;
      r.m_utvor4.LWARNI = true;
      prierr(k, 3, -1);
      r.m_utvor1.CODERR = 0;
    }
  }
  tet_report_progress(k, 100, r.m_utvor5.INDERR.data, 0.0);
  say(5, 5019, 0, 0);
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA3.data);
}

void Recovery::run() {
  Next next = entry();
  for (;;) {
    switch (next) {
      case Next::leave:
        return;
      case Next::failure:
        failure();
        return;
      case Next::recount:
      case Next::complete:
        next = recount(next == Next::complete);
        break;
      case Next::go_on:
        next = outer_pass();
        break;
    }
  }
}

}  // namespace

void tetra3(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint &NF, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NPFIX, const kint &NCUBE, const kint &NPBLI, kint *WORK, kint *MARK, kint *EFLAGS,
            kint *FFLAGS, kint &IFRO, kint *PAIRS, double *KEYS, double &RATIO, kint &SUBDOMAINS,
            const kint &SIGNAL, kint &HOLE) {
  Recovery rec{{k,     tet_sd_record(k), EENT,  EHEAD, NEHEAD, NA,     FENT,   FHEAD,      NFHEAD,
                NF,    ELEM,             NEIG,  NEMAX, NE,     COOR,   SIZE,   VELEM,      NPMAX,
                NP,    NPFIX,            NCUBE, NPBLI, WORK,   MARK,   EFLAGS, FFLAGS,     IFRO,
                PAIRS, PAIRS + 2 * NA,   KEYS,  RATIO, SUBDOMAINS, SIGNAL, HOLE}};
  const WalkMemoryScope memory;
  rec.run();
}

void tet_prepare_failed_recovery_output(const kint &, kint *ELEM, const kint &, const kint &NE, double *WCOOR,
                                        double *COOR, double *WSIZE, double *SIZE, kint *RENUM,
                                        const kint &NPBLI, const kint &, const kint &NPFIX, const kint &,
                                        kint &NP, const kint &NCUBE, double *XFORM) {
  const double fx = XFORM[0];
  for (kint p = 1; p <= NP; ++p)
    for (int a = 0; a < 3; ++a) WCOOR[3 * (p - 1) + a] = (COOR[3 * (p - 1) + a] - XFORM[2 * a + 1]) / XFORM[2 * a];
  for (int a = 0; a < 3; ++a) XFORM[2 * a] = 1.0, XFORM[2 * a + 1] = 0.0;
  const kint kept = NCUBE != 0 ? std::max(NPFIX, std::min(NPBLI, NP)) : NPFIX;
  for (kint p = 1; p <= NP; ++p) {
    RENUM[p - 1] = p <= kept ? p : 0;
    WSIZE[p - 1] = SIZE[p - 1] / fx;
  }
  kint last = std::min(kept, NP);
  for (kint j = 0; j < 4 * NE; ++j) {
    const kint v = std::abs(ELEM[j]);
    if (RENUM[v - 1] == 0) RENUM[v - 1] = ++last;
    ELEM[j] = RENUM[v - 1];
  }
  for (kint p = 1; p <= NP; ++p) {
    const kint q = RENUM[p - 1];
    if (q == 0) continue;
    std::copy(WCOOR + 3 * (p - 1), WCOOR + 3 * p, COOR + 3 * (q - 1));
    SIZE[q - 1] = WSIZE[p - 1];
  }
  NP = last;
}

}  // namespace qv::tetra
