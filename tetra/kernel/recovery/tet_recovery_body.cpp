/*
 * Wraps the mesh kernels of boundary recovery as steps over one shared set of arrays, so that a
 * stage schedule only picks coefficients and order. count_all refreshes the missing counts,
 * list_missing turns the missing edges into PAIRS and LIST, and the edge passes then work from
 * that list. The kernels share MARK and stamp, so the two must stay together. VELEM doubles as the
 * liveness test for points and is rebuilt whenever rows are compacted. Failures travel through the
 * session record, chiefly LPLMEM and LERROR.
 */
#include "tetra/kernel/recovery/tet_recovery_body.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_components.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "tetra/kernel/operators/tet_vertex_collapse.h"
#include "tetra/kernel/operators/tet_vertex_edges.h"
#include "tetra/kernel/operators/tet_vertex_move.h"
#include "tetra/kernel/recovery/tet_edge_forcing.h"
#include "tetra/kernel/recovery/tet_edge_recovery_passes.h"
#include "tetra/kernel/recovery/tet_face_analysis.h"
#include "tetra/kernel/recovery/tet_face_forcing.h"
#include "tetra/kernel/recovery/tet_required_checks.h"
#include "tetra/kernel/recovery/tet_face_sweeps.h"

namespace qv::tetra {

namespace {
// Capacity of the local shell and ball buffers, also handed to the walks as their bound.
constexpr kint kShellList = 4096;
}

// A full array counts as a stop too, so a schedule that wants to go on after one has to call
// compact_on_full before it polls here.
bool RecoveryBody::stop() { return tet_check_interrupt(k) != 0 || r.m_utvor4.LPLMEM; }

// The passes leave their deleted rows behind: on a refined part the array
// fills while most of it is free (helper_disk-r3: 952,394 rows, 125,965
// live), which once ended the recovery with "not enough memory".
bool RecoveryBody::compact_on_full() {
  if (!r.m_utvor4.LPLMEM || r.m_utvor1.CODERR != 3108) return false;
  tet_compact_tetra_neighbours(k, ELEM, NEIG, nt);
  rebuild_map();
  // Compaction must leave at least half the table free, or the stage would soon fill it again:
  // with nt_max = 1000, 500 rows go on and 501 give up. The rows are already compacted and the map
  // rebuilt even when this returns false.
  if (nt > nt_max / 2) return false;
  r.m_utvor4.LPLMEM = false;
  r.m_utvor1.CODERR = 0;
  return true;
}

void RecoveryBody::compact_above(double share) {
  // With share 0.8 and nt_max 1000, compaction starts at 801 rows; 800 are left alone.
  if (nt <= share * static_cast<double>(nt_max)) return;
  tet_compact_tetra_neighbours(k, ELEM, NEIG, nt);
  rebuild_map();
}

void RecoveryBody::debug_line(std::string_view text, kint a, kint b, double x) {
  if (r.m_utvor1.IMPRE >= 0) return;
  tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().text(text).integer(a).integer(b).real(x).view());
}

void RecoveryBody::say(kint kind, kint number, kint i1, kint i2) {
  if (r.m_utvor1.IMPREA <= 4) return;
  // prierr takes only the kind and number as arguments; the two integers reach it through INDERR,
  // so they are set first.
  r.m_utvor5.INDERR(1) = i1;
  r.m_utvor5.INDERR(2) = i2;
  prierr(k, kind, number);
}

void RecoveryBody::check_volumes() { calvmi(k, nt, ELEM, COOR); }

void RecoveryBody::rebuild_map() {
  // The whole capacity is cleared, not just the first nv entries, so a point that no element holds
  // reads 0 and live() is false for it.
  std::fill(VELEM, VELEM + nv_max, 0);
  kint n = nt, cap = nv_max;
  tet_build_vertex_to_tetra(k, ELEM, n, VELEM, cap);
}

bool RecoveryBody::count_all() {
  fabilb(k, EENT, EHEAD, nullptr, ne, FENT, FHEAD, nullptr, inf, ELEM, NEIG, nt, EFLAGS, FFLAGS, ne_miss, nf_miss);
  // With no edge missing, the old list is dropped so that later passes do not work on stale
  // entries.
  if (ne_miss == 0) nlist = 0;
  return !r.m_utvor4.LERROR;
}

void RecoveryBody::list_missing() {
  tet_sort_pending_edges(k, EENT, EHEAD, nv2, EFLAGS, PAIRS, KEYS, LIST, nlist, COOR);
}

void RecoveryBody::face_recovery_pass(double c_face) {
  tet_force_missing_faces(k, FENT, FHEAD, nv3, inf, EENT, EHEAD, nv2, nullptr, ELEM, NEIG, nt_max, nt, COOR, SIZE,
                          VELEM, nv_max, nv, nv_bli, FFLAGS, nf_miss, c_face, MARK, stamp);
}

void RecoveryBody::face_enforcement_step() {
  tet_face_enforcement_step(k, EENT, EHEAD, nv2, nullptr, FENT, FHEAD, nv3, inf, ELEM, NEIG, nt_max, nt, COOR,
                            VELEM, nv_max, nv, FFLAGS, nf_miss, MARK, stamp);
}

kint RecoveryBody::edge_recovery_pass(double base) {
  // The kernel gets a copy of the count: ne_miss itself keeps its value until the next count_all.
  kint npipe2 = 0, remain = ne_miss;
  tet_retriangulate_pipes_pass(k, EENT, EHEAD, nv2, nullptr, ELEM, NEIG, nt_max, nt, COOR, VELEM, nlist, PAIRS,
                               LIST, npipe2, base, MARK, stamp, remain);
  return remain;
}

// Returns without touching the mesh when WORK is too short for the kernel. With nt_max = 100 the
// limit is 202 words: nv_max = 66 needs 200 and runs, nv_max = 70 needs 212 and is skipped.
void RecoveryBody::edge_pipe_pass(double c_edge) {
  // Its reconnection kernel keeps 3 NPMAX + 2 words of the work array.
  if (2 * nt_max + 2 < 3 * nv_max + 2) return;
  kint npipe2 = 0;
  tet_clear_crossed_edges(k, FENT, FHEAD, nv3, inf, EENT, EHEAD, nv2, nullptr, ELEM, NEIG, nt_max, nt, COOR, VELEM,
                          nv_max, nv, nullptr, nlist, PAIRS, LIST, npipe2, c_edge, WORK, MARK, stamp);
}

// npipe2 and d are the caller's variables, so what the kernel writes there carries over to the
// next pass or to the choice of enforcement.
kint RecoveryBody::pipe_pass(PipePass pass_fn, kint &npipe2, kint &d, double c_edge) {
  kint remain = 0;
  pass_fn(k, EENT, EHEAD, nv2, nullptr, ELEM, NEIG, nt_max, nt, COOR, VELEM, nv_max, nv, nlist, PAIRS, LIST,
          npipe2, d, c_edge, MARK, stamp, remain);
  return remain;
}

void RecoveryBody::enforce_edges() { tet3t2(k, ELEM, NEIG, nt, COOR, VELEM, nlist, PAIRS, LIST, MARK, stamp); }

bool RecoveryBody::force_with_points(double c_force, double c_opt, kint level) {
  // Taken before forco2 raises nv: if nv goes from 120 to 123, the points optimised below are 121,
  // 122 and 123.
  const kint before = nv;
  forco2(k, EENT, EHEAD, nv2, nullptr, FENT, FHEAD, nv3, nullptr, ELEM, NEIG, nt_max, nt, COOR, SIZE, VELEM,
         &nv_max, nv, nv_fix, nv_bli, nlist, PAIRS, LIST, c_force, MARK, stamp);
  if (stop()) return true;
  kint changes = 0;
  for (kint p = before + 1; p <= nv; ++p) optiar_at(p, c_opt, level, changes);
  return false;
}

void RecoveryBody::optiar_at(kint p, double coefficient, kint limit, kint &changes) {
  // A point already removed has no element to start from. The kernel works on copies of the point
  // and count, so changes accumulates over calls.
  if (!live(p)) return;
  kint v = p, n = 0;
  optiar(k, v, n, coefficient, limit, EENT, EHEAD, nv2, nullptr, ELEM, NEIG, nt_max, nt, COOR, nullptr, VELEM, MARK,
         stamp);
  changes += n;
}

void RecoveryBody::relocate(double coefficient) {
  // The range starts after np_start, so the points present up to there are not offered for moving.
  bouger(k, ELEM, NEIG, nullptr, nullptr, COOR, SIZE, nullptr, np_start + 1, nv, coefficient, VELEM, MARK, stamp);
}

bool RecoveryBody::remove_points(kint first, double threshold, double growth) {
  // The threshold is scaled after every sweep, and a sweep that removes nothing is the last: 0.5
  // with growth 2 gives 0.5, 1, 2 and so on. Setting removed to 1 only lets the first sweep run.
  for (kint removed = 1; removed != 0; threshold *= growth) {
    removed = 0;
    for (kint p = first; p <= nv; ++p) {
      if (!live(p)) continue;
      kilcoq(k, ELEM, NEIG, nullptr, p, nv_fix, COOR, VELEM, nullptr, MARK, stamp, threshold);
      if (r.m_utvor4.LERROR) return false;
      removed += !live(p);
    }
  }
  // Only the tail is trimmed. With np_start = 100, nv = 105 and 101 and 103 live, nv becomes 103
  // and 102 stays as an unused number.
  kint top = np_start;
  for (kint p = nv; p > np_start; --p)
    if (live(p)) {
      top = p;
      break;
    }
  nv = top;
  return true;
}

void RecoveryBody::rotate(kint e) {
  kint *v = ELEM + 4 * (e - 1), *n = NEIG + 4 * (e - 1);
  if (v[0] <= 0) return;
  // Row (a, b, c, d) becomes (b, c, a, d). The neighbours turn in step, so slot j still names the
  // element across the face opposite vertex j.
  std::rotate(v, v + 1, v + 3);
  std::rotate(n, n + 1, n + 3);
}

kint RecoveryBody::optimise_missing_edge_shells(double c_opt) {
  kint changed = 0, shell[kShellList];
  for (kint i = 1; i <= std::min(ne_miss, nlist); ++i) {
    const kint g = LIST[i - 1];
    if (g <= 0) continue;
    // LIST holds 1-based pair numbers: g = 3 reads PAIRS[4] and PAIRS[5].
    const kint ab[2] = {PAIRS[2 * (g - 1)], PAIRS[2 * (g - 1) + 1]};
    ++stamp;
    kint n = 0;
    tet_edge_pipe(k, COOR, ab[0], ab[1], ELEM, NEIG, VELEM[ab[0] - 1], MARK, stamp, shell, n, kShellList);
    kint ballcap = n;
    kstatus state;
    secvoi(k, EENT, EHEAD, nv2, nullptr, shell, n, ballcap, ab, EENT, ELEM, NEIG, nt_max, nt, COOR, c_opt, nullptr,
           nullptr, VELEM, 4, state, MARK, stamp);
    changed += !(state == kStable);
  }
  return changed;
}

kint RecoveryBody::optiar_sweep(kint first, kint step, kint last, double coefficient, kint level) {
  kint changes = 0;
  // step must be positive, as the loop ends only when v passes last: 1, 3, 10 visits 1, 4, 7 and
  // 10.
  for (kint v = first; v <= last; v += step) optiar_at(v, coefficient, level, changes);
  return changes;
}

kint RecoveryBody::optiar_about_missing_faces(double coefficient, kint level) {
  constexpr kint kNear = 4096;
  kint near[kNear], ball[kShellList], m = 0;
  for (kint key = 30; key <= nv3; ++key)
    for (kint n = FHEAD[key - 1]; n != 0; n = FENT[3 * n - 1]) {
      if (FFLAGS[n - 1] != 0) continue;
      // Faces are hashed by their vertex sum and store two vertices and the next link, so the
      // third is found by subtraction: key 60 with 10 and 30 stored gives 20.
      const kint face[3] = {FENT[3 * n - 3], key - FENT[3 * n - 3] - FENT[3 * n - 2], FENT[3 * n - 2]};
      for (kint v : face) {
        if (!live(v)) continue;
        kint nb = 0;
        boulem(k, ELEM, NEIG, v, VELEM[v - 1], ball, nb, kShellList, MARK, stamp);
        for (kint i = 0; i < nb; ++i)
          for (int j = 0; j < 4 && m < kNear; ++j) near[m++] = std::abs(ELEM[4 * (ball[i] - 1) + j]);
      }
    }
  // Vertices are gathered in full before any optimisation, since optiar changes the elements the
  // ball walks read. Neighbouring balls share vertices, so duplicates go first; they count towards
  // kNear until then.
  std::sort(near, near + m);
  m = std::unique(near, near + m) - near;
  kint changes = 0;
  for (kint i = 0; i < m; ++i) optiar_at(near[i], coefficient, level, changes);
  return changes;
}

void RecoveryBody::component_search() {
  auto holds_point_1 = [&](kint e) {
    const kint *v = ELEM + 4 * (e - 1);
    return e >= 1 && e <= nt && std::find(v, v + 4, 1) != v + 4;
  };
  // The map entry may be stale, so the element is checked to lie in the table and hold point 1
  // before it serves as the seed.
  if (!holds_point_1(VELEM[0])) rebuild_map();
  const kint seed = VELEM[0];
  const std::vector<tet_named_region> named = tet_named_regions(k);
  // keep points into named, which therefore has to live until rchfr3 returns.
  const tet_kept_components keep{named.data(), static_cast<kint>(named.size()), COOR};
  rchfr3(k, WORK, MARK, ELEM, NEIG, nullptr, nt, seed, nullptr, FENT, FHEAD, nullptr, nullptr, subdomains, hole, {},
         keep);
}

}  // namespace qv::tetra
