#include "tetra/kernel/recovery/tttra3.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_random.h"
#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/operators/tet_vertex_collapse.h"
#include "tetra/kernel/recovery/tet_face_sweeps.h"
#include "tetra/kernel/recovery/cheper.h"
#include "tetra/kernel/recovery/pcierr.h"
#include "tetra/kernel/recovery/rehaar.h"
#include "tetra/kernel/recovery/tet_cavities.h"
#include "tetra/kernel/recovery/tet_edge_length_pass.h"
#include "tetra/kernel/recovery/tet_remove_edge_points.h"
#include "tetra/kernel/recovery/tkt3tn.h"
#include "tetra/kernel/recovery/ttt3fa.h"
#include "tetra/kernel/recovery/tet_edge_forcing.h"
#include "tetra/kernel/recovery/tet_edge_recovery_passes.h"
#include "tetra/kernel/recovery/tet_missing_edge_shells.h"
#include "tetra/kernel/recovery/tet_recovery_body.h"
#include "tetra/kernel/recovery/tet_point_smoothing.h"
#include "tetra/kernel/recovery/tet_required_checks.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"

namespace qv::tetra {
namespace {

constexpr kint kSeed = -756463653;
constexpr kint kLarge = kint{1} << 30;
// Passes through the top of the main loop before the Steiner-point road is
// taken whatever the counts do (the escalation ends there in practice long
// before).
constexpr kint kMaxRounds = 400;

// Where the loop goes next: the top of the main loop (step 9), the inner
// loop (step 14), the exit of the inner loop (step 25), or out.
enum class Go { top, inner, leave, done };

struct Stage : RecoveryBody {
  kint mf0 = 0, bestf = 0, beste = 0, flag = 1, j = 0, c = 0, c0 = 0, esc = 0, i = 0, nv0 = 0;
  double rr = 1.01;
  kint nn = 4, level = 5;
  kint vmin = 9, vmax = 0;
  double absolu = 0, w = 1;
  bool restore_absolu = false;
  // The Steiner-point road's results: per listed edge (pieces, first
  // point), and the edge table rebuilt with the pieces.
  std::vector<kint> chains{}, edge_table{}, edge_heads{};
  kint edge_table_count = 0;

  double &AMEL() { return r.m_change.AMEL; }
  double &EPSVOL() { return r.m_volbd.EPSVOL; }
  double VOLMIN() { return r.m_volbd.VOLMIN; }
  void eps_from_amel() { EPSVOL() = std::max(r.m_volbd.INFINI, AMEL() * VOLMIN()); }
  // A full array that compaction frees does not stop the stage.
  bool halted() { return r.m_utvor4.LERROR || (r.m_utvor4.LPLMEM && !compact_on_full()); }
  // The interrupt poll and the capacity flag: true when the stage must
  // return at once.
  bool poll() { return tet_check_interrupt(k) != 0 || (r.m_utvor4.LPLMEM && !compact_on_full()); }
  bool complete() { return count_all() && nothing_missing(); }
  void compact() {
    tet_compact_tetra_neighbours(k, ELEM, NEIG, nt);
    rebuild_map();
  }
  void compact_when_full() {
    if (nt > 0.9 * nt_max) compact();
  }

  // The transformation kernels of the loop, with the limits of the round.
  void enforcement() {
    stamp = flag * std::llabs(stamp);
    tet_face_enforcement_step_legacy(k, EENT, EHEAD, nv2, nullptr, FENT, FHEAD, nv3, inf, ELEM, NEIG, nt_max, nt,
                                     COOR, VELEM, nv_max, nv, FFLAGS, nf_miss, vmin, vmax, MARK, stamp);
    stamp = std::llabs(stamp);
  }
  void missing_edges() {
    list_missing();
    kint npipe2 = 0;
    tet_recover_missing_edges_legacy(k, EENT, EHEAD, nv2, nullptr, ELEM, NEIG, nt_max, nt, COOR, VELEM, nv_max, nv,
                                     nlist, PAIRS, LIST, npipe2, rr, MARK, stamp);
    if (!halted() && npipe2 > 0) enforce_edges();
  }
  void missing_faces() {
    kint lo = nv_max, hi = 0;
    tet_force_missing_faces_legacy(k, FENT, FHEAD, nv3, inf, EENT, EHEAD, nv2, nullptr, ELEM, NEIG, nt_max, nt, COOR,
                                   SIZE, VELEM, nv_max, nv, nv_bli, FFLAGS, nf_miss, rr, lo, hi, MARK, stamp);
    if (hi >= lo) vmin = lo, vmax = hi;
  }
  void shell_forcing() {
    list_missing();
    forcoq(k, EENT, EHEAD, nv2, nullptr, FENT, FHEAD, nv3, nullptr, ELEM, NEIG, nt_max, nt, COOR, SIZE, VELEM,
           &nv_max, nv, nv_fix, nv_bli, 0, nlist, PAIRS, LIST, rr, MARK, stamp);
  }
  void shells_of_missing_edges() {
    list_missing();
    tet_optimise_shells_at_missing_edges(k, EENT, EHEAD, nv2, nullptr, ELEM, NEIG, nt_max, nt, COOR, VELEM, nv_max,
                                         nv, nlist, PAIRS, LIST, MARK, stamp);
  }
  // optiar around the vertices of the missing faces: the face enforcement
  // at the round's direction with the limit of the round.
  void around_missing_faces() {
    if (nf_miss == 0) return;
    enforcement();
  }
  void regenerated() {
    list_missing();
    kint faces = nf_miss, edges = ne_miss;
    tet_report_regenerated_edges(k, LIST, PAIRS, nlist, FENT, FHEAD, inf, ELEM, NEIG, MARK, stamp, nt, VELEM,
                                 FFLAGS, edges, faces);
    ne_miss = edges;
    nf_miss = faces;
  }

  void prepass();
  bool cleanup(double limit);
  void heavy_round();
  Go top();
  Go inner();
  Go escalate();
  Go leave();
  void steiner_road();
  bool steiner_points();
  bool face_stage();
  kint face_capacity() const;
  bool rebuild_edge_table();
  bool edge_length_rounds(kint divisor);
  kint turned_elements() const;
  void untangle_added_points();
  void success();
  void run();
};

// The smoothing pre-pass: optiar around the boundary points past the box
// corners (so a corner is never the centre of a change), every s-th first,
// then every second, for at most five rounds while they change more than
// max(10, nt / 100) edges.
void Stage::prepass() {
  kint s = std::max<kint>(4, nt / 10000);
  double factor = 1.05;
  for (kint round = 0; round < 5; ++round) {
    kint changes = 0;
    for (kint v = 9; v <= nv_fix; v += s) optiar_at(v, factor, level, changes);
    if (halted()) return;
    const kint enough = std::max<kint>(10, nt / 100);
    debug_line(" pre-pass, changes around the boundary points", changes, enough, factor);
    s = 2;
    factor = 0.975;
    if (changes <= enough) break;
  }
}

// Passes of kilcoq over the points added since entry, the limit growing
// by the factor w of the heavy rounds: false on a kernel error.
bool Stage::cleanup(double limit) {
  for (;;) {
    kint kept = 0, removed = 0;
    for (kint p = nv0 + 1; p <= nv; ++p) {
      if (VELEM[p - 1] == 0) continue;
      kilcoq(k, ELEM, NEIG, nullptr, p, nv_fix, COOR, VELEM, nullptr, MARK, stamp, limit);
      if (r.m_utvor4.LERROR) return false;
      VELEM[p - 1] == 0 ? ++removed : ++kept;
    }
    if (kept == 0 || removed == 0) break;
  }
  while (nv > nv0 && VELEM[nv - 1] < 1) --nv;
  return true;
}

void Stage::heavy_round() {
  rr = 0.95;
  nn = 256;
  compact_when_full();
  if (r.m_utvor1.IMPRE < 0) {
    r.m_utvor5.INDERR(1) = nv, r.m_utvor5.INDERR(2) = nv_fix, r.m_utvor5.INDERR(3) = nv_bli;
    r.m_utvor1.CODERR = 3300;
    prierr(k, 3, -1);
    r.m_utvor1.CODERR = 0;
  }
  const double amel = AMEL();
  AMEL() = 1;
  EPSVOL() = std::max(r.m_volbd.INFINI, VOLMIN());
  kint changes = 0;
  for (kint p = std::max<kint>(nv_bli, 1); p <= nv; ++p) {
    const kint e = VELEM[p - 1];
    if (e < 1 || ELEM[4 * (e - 1)] <= 0) continue;
    rotate(e);
    optiar_at(p, 1.25, level, changes);
    if (halted()) return;
  }
  debug_line(" heavy round, changes around the points", nv_bli, changes, 1.25);
  // A shuffled list of the boundary points, drawn from the session's
  // generator so that runs repeat.
  const kint m = nv_fix - 8;
  if (m >= 2 && m <= 2 * nt_max + 2) {
    for (kint q = 1; q <= m; ++q) WORK[q - 1] = q;
    auto draw = [&] { return 1 + static_cast<kint>(tet_random_uniform(k, 0) * static_cast<double>(m - 1)) % (m - 1); };
    kint previous = draw();
    for (kint t = 1; t < m - 1; ++t) {
      const kint next = draw();
      std::swap(WORK[previous - 1], WORK[next - 1]);
      previous = next;
    }
  }
  // The added points: removed where kilcoq can, else their balls worked.
  for (;;) {
    kint kept = 0, removed = 0;
    for (kint p = nv; p > nv0; --p) {
      if (VELEM[p - 1] == 0) continue;
      const double limit = w * (SIZE[p - 1] > 1e-5 ? 1.52 : 256.0);
      kilcoq(k, ELEM, NEIG, nullptr, p, nv_fix, COOR, VELEM, nullptr, MARK, stamp, limit);
      if (r.m_utvor4.LERROR) return;
      if (VELEM[p - 1] == 0) {
        ++removed;
        continue;
      }
      ++kept;
      kint n = 0;
      optiar_at(p, 1.0, 2, n);
      if (halted()) return;
    }
    if (kept == 0 || removed == 0) break;
    w *= 8;
  }
  compact();
  changes = optiar_sweep(9, 2, nv_fix, 0.99, level);
  debug_line(" heavy round, changes at the boundary points", nv_fix, changes, 0.99);
  check_volumes();
  AMEL() = amel;
  eps_from_amel();
  c = 0;
}

Go Stage::top() {
  if (++j > kMaxRounds) return Go::leave;
  if (nv > nv0 && !cleanup(8.01)) return Go::done;
  if (j < 2) {
    enforcement();
    if (halted()) return Go::done;
  }
  if (ne_miss > 0) {
    missing_edges();
    if (poll() || halted()) return Go::done;
    if (restore_absolu) {
      r.m_contr4.ABSOLU = absolu;
      restore_absolu = false;
    }
  }
  regenerated();
  beste = ne_miss;
  if (nf_miss > mf0) {
    // More faces lost than won: faces probably overlap.
    tet_name_probable_overlap(k, FENT, FHEAD, nv3, FFLAGS);
    r.m_utvor4.LWARNI = true;
    r.m_utvor1.CODERR = 3200;
    prierr(k, 3, -1);
    r.m_utvor1.CODERR = 0;
  }
  if (nf_miss > 0 && ne_miss == 0) {
    missing_faces();
    if (poll() || halted()) return Go::done;
  }
  c = c0;
  mf0 = nf_miss;
  return Go::inner;
}

Go Stage::inner() {
  if (!count_all()) return Go::done;
  if (nothing_missing()) {
    success();
    return Go::done;
  }
  if (++c % 2 == 0) say(5, 5038, nf_miss, ne_miss);
  if (c >= 6) {
    heavy_round();
    if (halted()) return Go::done;
  }
  if (nf_miss < 0.98 * bestf || ne_miss < 0.98 * beste) {
    esc = 0, c0 = c, bestf = nf_miss;
    rr *= 8, nn *= 16;
    return Go::top;
  }
  return escalate();
}

// Steps 20 to 23: ever stronger transformations while nothing improves.
Go Stage::escalate() {
  r.m_change.ALPHA = 0.005;
  AMEL() *= 0.5;
  eps_from_amel();
  // Each kernel is followed by the test that sends a complete boundary to
  // the inner loop, and the forcing kernels by the poll.
  enum { go_on, finished, stop };
  auto after = [&](bool polled) {
    if (halted()) return stop;
    if (polled && poll()) return stop;
    if (!count_all()) return stop;
    return nothing_missing() ? finished : go_on;
  };
  auto step = [&](auto kernel, bool polled) {
    kernel();
    return after(polled);
  };
#define QV_STEP(call, polled)                                      \
  switch (step([&] { call; }, polled)) {                           \
    case finished: return Go::inner;                               \
    case stop: return Go::done;                                    \
    default: break;                                                \
  }
  QV_STEP(enforcement(), false);
  if (ne_miss > 0) {
    QV_STEP(shell_forcing(), true);
    QV_STEP(missing_edges(), true);
  }
  flag = -flag;
  QV_STEP(enforcement(), false);
  QV_STEP(shells_of_missing_edges(), false);
  QV_STEP(around_missing_faces(), false);
  QV_STEP(missing_faces(), true);
  regenerated();
  mf0 = nf_miss;
  if (nothing_missing()) return Go::inner;
  if (nf_miss < bestf || ne_miss < beste) {
    c0 = c, bestf = nf_miss, esc = 0;
    rr *= 16, nn *= 16;
    return Go::top;
  }
  if (ne_miss > 0) {
    QV_STEP(missing_edges(), true);
    QV_STEP(shell_forcing(), true);
    QV_STEP(missing_edges(), true);
  }
  QV_STEP(around_missing_faces(), false);
  QV_STEP(missing_faces(), true);
  QV_STEP(missing_faces(), true);
  QV_STEP(missing_edges(), true);
  QV_STEP(missing_faces(), true);

  if (i <= 3 && esc == 1) {
    c0 = c;
    compact_when_full();
    vmax = std::min(vmax + 10, nv);
    vmin = vmin - 10 <= 8 ? 9 : vmin - 10;
    EPSVOL() = std::max(r.m_volbd.INFINI, VOLMIN());
    const double amel = AMEL();
    AMEL() = 1;
    const kint changes = optiar_sweep(vmin, 1, vmax, 1.0, level);
    debug_line(" window optimisation", vmin, changes, 1.0);
    AMEL() = amel;
    eps_from_amel();
    esc = 2;
    return Go::top;
  }
  if (esc != 2 || i > 3) {
    QV_STEP(around_missing_faces(), false);
    if (ne_miss > 0) return Go::leave;
    QV_STEP(missing_faces(), true);
    return Go::leave;
  }
  ++i;
  nn = 256;
  compact_when_full();
  EPSVOL() = std::max(r.m_volbd.INFINI, VOLMIN());
  const double amel = AMEL();
  AMEL() = 1;
  kint changes = optiar_sweep(9, 2, nv_fix, 1.0, level);
  changes += optiar_sweep(std::max<kint>(nv_bli, 9), 1, nv, 1.0, level);
  debug_line(" boundary optimisation", nv_fix, changes, 1.0);
  around_missing_faces();
  AMEL() = amel;
  eps_from_amel();
  esc = 3;
  if (halted()) return Go::done;
  if (complete()) return Go::inner;
  c0 = c;
  return Go::top;
#undef QV_STEP
}

Go Stage::leave() {
  ++i;
  c0 = c;
  if (j > kMaxRounds || i > 4) {
    regenerated();
    if (j > kMaxRounds || 0.98 * beste <= ne_miss) {
      debug_line(" Steiner-point road after exits, missing edges, best", i, ne_miss, static_cast<double>(beste));
      steiner_road();
      return Go::done;
    }
  }
  nn = 512, rr = 2, ++esc;
  AMEL() = 0.5;
  return Go::top;
}

void Stage::steiner_road() {
  // The added points go while kilcoq can take them.
  for (double limit = 128 * w;; limit *= 2) {
    kint removed = 0;
    for (kint p = nv_fix + 1; p <= nv; ++p) {
      if (VELEM[p - 1] == 0) continue;
      kilcoq(k, ELEM, NEIG, nullptr, p, nv_fix, COOR, VELEM, nullptr, MARK, stamp, limit);
      if (r.m_utvor4.LERROR) return;
      removed += VELEM[p - 1] == 0;
    }
    if (removed == 0) break;
  }
  while (nv > nv0 && VELEM[nv - 1] < 1) --nv;
  ifro = 0;
  compact();
  r.m_contr4.ABSOLU = 5.5e-4;
  check_volumes();
  if (r.m_utvor1.CODERR >= 3103 && r.m_utvor1.CODERR <= 3107) {
    r.m_utvor4.LERROR = true;
    ifro = -1;
    pcierr(k, 5, 25019);
    return;
  }
  if (r.m_utvor1.IMPREA > 4) {
    pcierr(k, 5, 25019);
    pcierr(k, 5, 25020);
  }
  r.m_change.ALPHA = 0.001;
  if (ne_miss > 0 && !steiner_points()) return;
  if (halted()) return;
  // With no point left on an edge and nothing missing, the boundary is
  // complete; otherwise the faces wait for the face stage.
  bool points_left = false;
  for (kint q = 1; 2 * q <= static_cast<kint>(chains.size()) && q <= nlist; ++q)
    points_left = points_left || chains[2 * q - 2] > 1;
  if (!count_all()) return;
  if (nothing_missing() && !points_left) {
    success();
    return;
  }
  if (!face_stage()) return;
  // A boundary handed on is whole: every required face and edge present.
  if (!count_all()) return;
  if (!nothing_missing()) {
    r.m_utvor5.INDERR(1) = nf_miss;
    r.m_utvor5.INDERR(2) = ne_miss;
    r.m_utvor6.NAMERR.assign("TTTRA302");
    r.m_utvor1.CODERR = 3000;
    r.m_utvor4.LERROR = true;
    ifro = 0;
    return;
  }
  if (r.m_utvor1.IMPREA > 4) pcierr(k, 5, 25023);
  if (!edge_length_rounds(10)) return;
  AMEL() = 1;
  EPSVOL() = VOLMIN();
  success();
}

// Rounds of the edge-length pass over every point while they change more
// than max(10, nt / divisor) edges, at most five: false when a kernel
// stopped the stage.
bool Stage::edge_length_rounds(kint divisor) {
  RequiredEdgeContext ctx{EENT, EHEAD, nv0, nlist, PAIRS, chains.data(), 0, 0, nv + 1, nv_max};
  for (kint pass = 0; pass < 5; ++pass) {
    kint changes = 0;
    for (kint v = 9; v <= nv; ++v) {
      if (VELEM[v - 1] < 1) continue;
      kint count = 0;
      tet_edge_length_pass(k, v, count, 32, ctx, ELEM, NEIG, nt_max, nt, COOR, VELEM, MARK, stamp);
      if (halted()) return false;
      changes += count;
    }
    if (changes <= std::max<kint>(10, nt / divisor)) break;
  }
  return true;
}

// The face stage (ttt3fa) over a recovered-face table of this road, with
// the listed edges and their chains: false when it stopped the stage or
// left faces missing (25025, then 3000).
// Sub-faces the face stage may enter beyond the input faces: room for the
// points it adds, bounded by the vertex capacity.
kint Stage::face_capacity() const { return 4 * inf + 4 * std::max<kint>(nv_max - nv, 0) / 8 + 1024; }

// The boundary edge table rebuilt from the input edges with every listed
// edge cut into its pieces (rehaar), with room for the sub-faces' edges.
bool Stage::rebuild_edge_table() {
  const kint listed = chains.empty() ? 0 : nlist;
  kint capacity = ne + 3 * face_capacity();
  for (kint q = 1; q <= listed; ++q) capacity += std::max<kint>(chains[2 * q - 2], 1);
  edge_table.assign(static_cast<std::size_t>(3 * capacity + 3), 0);
  edge_heads.assign(static_cast<std::size_t>(nv2 + 1), 0);
  edge_table_count = 0;
  rehaar(k, EENT, EHEAD, nv2, ne, edge_table.data(), edge_heads.data(), edge_table_count, capacity, listed, PAIRS,
         LIST, chains.data());
  return !halted();
}

bool Stage::face_stage() {
  EPSVOL() = 0.1 * VOLMIN();
  // Only faces missing: no edge was listed, the table holds the input edges.
  if (chains.empty()) {
    nlist = 0;
    chains.assign(2, 0);
    if (!rebuild_edge_table()) return false;
  }
  const kint face_capacity = this->face_capacity();
  std::vector<kint> faces(static_cast<std::size_t>(4 * face_capacity + 4), 0);
  std::vector<kint> face_heads(static_cast<std::size_t>(nv3 + 1), 0);
  kint face_count = 0;
  const kint edge_capacity = static_cast<kint>(edge_table.size() / 3) - 1;
  const FaceTable table{nv3, faces.data(), face_heads.data(), face_count, face_capacity,
                        nv2, edge_table.data(), edge_heads.data(), edge_table_count, edge_capacity};
  std::vector<kint> ends(static_cast<std::size_t>(2 * nlist + 2), 0);
  for (kint q = 1; q <= nlist; ++q) {
    const kint g = LIST[q - 1];
    ends[2 * q - 2] = PAIRS[2 * g - 2];
    ends[2 * q - 1] = PAIRS[2 * g - 1];
  }
  std::vector<kint> heads(static_cast<std::size_t>(nv2 + 2), 0);
  std::vector<kint> vmark(static_cast<std::size_t>(nv_max + 1), 0);
  const kint work_capacity = 2 * nt_max + 2;
  kint unrecovered = 0;
  ttt3fa(k, FENT, FHEAD, nv3, inf, EENT, EHEAD, nv2, table, nlist, ends.data(), chains.data(), heads.data(), ELEM,
         NEIG, nt_max, nt, COOR, SIZE, VELEM, nv_max, nv, nv0, MARK, stamp, WORK, work_capacity, vmark.data(), nv_max,
         unrecovered);
  if (halted()) return false;
  if (unrecovered > 0) {
    r.m_utvor1.CODERR = 25025;
    r.m_utvor5.INDERR(1) = unrecovered;
    pcierr(k, 3, -1);
    r.m_utvor6.NAMERR.assign("TTTRA3  ");
    r.m_utvor4.LERROR = true;
    ifro = 0;
    r.m_utvor1.CODERR = 3000;
    return false;
  }
  while (nv > nv0 && VELEM[nv - 1] < 1) --nv;
  compact();
  return !poll();
}

// Points on the missing edges (tkt3tn), the pieces traced (cheper), the
// points no longer needed removed and the edge table rebuilt with the
// pieces (rehaar): false when the road stops.
bool Stage::steiner_points() {
  kint round = 0;
  for (double factor = 1.2;; factor = 0.95) {
    kint changes = 0;
    for (kint v = 9; v <= nv_fix; v += 2) optiar_at(v, factor, round == 0 ? 4 : 32, changes);
    if (halted()) return false;
    if (++round >= 5 || changes <= std::max<kint>(10, nt / 1000)) break;
  }
  check_volumes();
  if (!(r.m_volbd.VOLMIN > w)) r.m_volbd.VOLMIN = 1.25;
  EPSVOL() = r.m_volbd.VOLMIN;
  r.m_contr4.FLOUE = 2;
  nv0 = nv;
  if (!count_all()) return false;
  list_missing();
  // The run's lists, held for this road only (never static: two sessions
  // take it at once).
  std::vector<kint> cavity_words(static_cast<std::size_t>(tet_cavity_lists_words()), 0);
  std::vector<kint> vertex_work(static_cast<std::size_t>(2 * nv_max + 2), 0);
  std::vector<kint> pairs_work(static_cast<std::size_t>(2 * nlist + 2), 0);
  chains.assign(static_cast<std::size_t>(2 * nlist + 2), 0);
  const CavityLists lists = tet_cavity_lists_over(cavity_words.data());
  tkt3tn(k, EENT, EHEAD, nv2, ELEM, NEIG, nt_max, nt, COOR, SIZE, VELEM, nv_max, nv, nv_fix, nv0, nlist, PAIRS,
         LIST, chains.data(), MARK, pairs_work.data(), nlist, stamp, lists, vertex_work.data());
  if (halted() || poll()) return false;
  if (!edge_length_rounds(100)) return false;
  if (r.m_utvor1.IMPRE < 0) tet_quality_histogram_stage(k, ELEM, nt, COOR, ratio);
  kint processed = 0;
  cheper(k, EENT, EHEAD, nv2, ne, ELEM, NEIG, nt_max, nt, COOR, VELEM, nv_max, nv, nv0, nlist, PAIRS, LIST,
         chains.data(), MARK, stamp, processed);
  if (processed != 1) {
    r.m_utvor1.CODERR = 25020;
    pcierr(k, 3, -1);
    r.m_utvor6.NAMERR.assign("TTTRA301");
    r.m_utvor1.CODERR = 3000;
    r.m_utvor4.LERROR = true;
    return false;
  }
  check_volumes();
  {
    std::vector<kint> links(static_cast<std::size_t>(nlist + 1)), sums(static_cast<std::size_t>(nlist + 1));
    std::vector<kint> heads(static_cast<std::size_t>(2 * nv_max + 2), 0);
    tet_remove_edge_points(k, ne, nlist, PAIRS, chains.data(), ELEM, NEIG, nt_max, nt, COOR, VELEM, nv_max, nv, MARK,
                           links.data(), sums.data(), heads.data(), stamp);
    if (halted()) return false;
  }
  // Room for the pieces and for the edges of the sub-faces the face stage
  // enters.
  if (!rebuild_edge_table()) return false;
  if (r.m_utvor1.IMPREA > 4) {
    pcierr(k, 5, 25021);
    pcierr(k, 5, 25022);
  }
  EPSVOL() = 0.1 * r.m_volbd.VOLMIN;
  return true;
}

kint Stage::turned_elements() const {
  kint turned = 0;
  for (kint e = 1; e <= nt; ++e) {
    const kint *v = ELEM + 4 * (e - 1);
    if (v[0] > 0 && !(tet_orient4_sorted(k, COOR, v[0], v[1], v[2], v[3]) > 0)) ++turned;
  }
  return turned;
}

// A point the face stage took off a face or an edge in a plane of coplanar
// input faces can stay in that plane (the relaxation's smoothers do not
// start from a flat ball), its elements flat: helper_disk-r2 ended on 53
// of them. Each added vertex of a flat or turned element is moved into its
// side (untangled, then its smallest volume raised); a point held on both
// sides by other added points first gets room from them, their own
// smallest volumes raised. Only added points move: the boundary and the
// topology stay.
void Stage::untangle_added_points() {
  std::vector<kint> ball(static_cast<std::size_t>(std::max<kint>(nt, 1024)));
  const kint capacity = static_cast<kint>(ball.size());
  std::vector<kint> points, stuck, helpers;
  const auto move = [&](kint p, bool untangle) {
    kint len = 0, moved = 0, raised = 0;
    boulem(k, ELEM, NEIG, p, VELEM[p - 1], ball.data(), len, capacity, MARK, stamp);
    if (len < 1) return false;
    if (untangle) tet_untangle_point(k, p, ball.data(), len, ELEM, COOR, moved);
    tet_smooth_point_min_volume(k, p, ball.data(), len, ELEM, COOR, raised);
    return moved != 0 || raised != 0;
  };
  for (int round = 0; round < 12; ++round) {
    points.clear();
    for (kint e = 1; e <= nt; ++e) {
      const kint *v = ELEM + 4 * (e - 1);
      if (v[0] <= 0 || tet_orient4_sorted(k, COOR, v[0], v[1], v[2], v[3]) > 0) continue;
      for (int q = 0; q < 4; ++q)
        if (v[q] > nv_fix && VELEM[v[q] - 1] > 0) points.push_back(v[q]);
    }
    if (points.empty()) return;
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    kint moved = 0;
    stuck.clear();
    for (const kint p : points) {
      if (move(p, true))
        ++moved;
      else
        stuck.push_back(p);
    }
    helpers.clear();
    for (const kint p : stuck) {
      kint len = 0;
      boulem(k, ELEM, NEIG, p, VELEM[p - 1], ball.data(), len, capacity, MARK, stamp);
      for (kint b = 0; b < len; ++b)
        for (int q = 0; q < 4; ++q) {
          const kint x = ELEM[4 * (ball[b] - 1) + q];
          if (x != p && x > nv_fix) helpers.push_back(x);
        }
    }
    std::sort(helpers.begin(), helpers.end());
    helpers.erase(std::unique(helpers.begin(), helpers.end()), helpers.end());
    for (const kint x : helpers) moved += move(x, false) ? 1 : 0;
    debug_line(" flat or turned elements' added points moved", round, moved, static_cast<double>(points.size()));
    if (moved == 0) return;
  }
}

void Stage::success() {
  say(5, 5038, nf_miss, ne_miss);
  compact();
  if (r.m_utvor1.IMPRE < 0) {
    check_volumes();
    conto3(k, nt, ELEM, NEIG);
    if (r.m_utvor4.LERROR) return;
    tet_quality_histogram_stage(k, ELEM, nt, COOR, ratio);
    r.m_utvor5.INDERR(1) = nv;
    prierr(k, 5, 5020);
  }
  AMEL() = 1;
  EPSVOL() = VOLMIN();
  conto3(k, nt, ELEM, NEIG);
  if (r.m_utvor4.LERROR) {
    ifro = -2;
    return;
  }
  // Never a complete boundary handed on with an element turned over.
  if (turned_elements() > 0) untangle_added_points();
  const kint turned = turned_elements();
  if (turned > 0) {
    r.m_utvor1.CODERR = 9002;
    r.m_utvor5.INDERR(1) = turned;
    r.m_utvor4.LERROR = true;
    ifro = -1;
    return;
  }
  component_search();
  ifro = 1;
  if (r.m_utvor1.CODERR >= 3103 && r.m_utvor1.CODERR <= 3107) {
    r.m_utvor4.LERROR = true;
    pcierr(k, 5, 25019);
    ifro = -1;
    return;
  }
  rebuild_map();
  if (voffset + 1 <= nv) {
    const kint e = VELEM[voffset];
    if (e < 1 || ELEM[4 * (e - 1)] < 1) {
      r.m_utvor1.CODERR = 3122;
      r.m_utvor4.LWARNI = true;
      prierr(k, 3, -1);
      r.m_utvor1.CODERR = 0;
    }
  }
  if (r.m_utvor1.IMPREA > 4) {
    pcierr(k, 5, 25019);
    prierr(k, 5, 5019);
  }
  r.m_utvor1.CODERR = 12345;
}

void Stage::run() {
  r.m_utvor1.CODERR = 27000;
  r.m_utvor4.LERROR = r.m_utvor4.LPLMEM = r.m_utvor4.LWARNI = false;
  ifro = -1;
  tet_random_uniform(k, kSeed);
  if (r.m_utvor1.IMPREA > 4) pcierr(k, 5, 25018);
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA3.data);
  std::fill(MARK, MARK + std::min(nt_max, 2 * nt) + 1, 0);
  r.m_contr4.FLOUE = 5.0;
  EPSVOL() = 0.1 * VOLMIN();
  rebuild_map();

  prepass();
  if (halted()) return;
  check_volumes();
  r.m_utvor1.CODERR = 27000;
  hole = 0;
  nv0 = nv;
  vmax = nv;

  if (!count_all()) return;
  Go go = Go::inner;
  if (nothing_missing()) {
    mf0 = bestf = beste = c = c0 = kLarge;
  } else {
    nn = 4, rr = 1.01, level = 2;
    r.m_volbd.VOLMIN *= 2;
    r.m_change.ALPHA = 0.02;
    tet_worst_quality_scan(k, ELEM, nt, COOR);
    absolu = r.m_contr4.ABSOLU;
    r.m_contr4.ABSOLU *= 4;
    restore_absolu = true;
    AMEL() = 0.25;
    EPSVOL() = std::max(r.m_volbd.INFINI, 0.25 * VOLMIN());
    r.m_change.GAMMA = 0.01;
    bestf = mf0 = nf_miss;
    beste = ne_miss;
    if (ne_miss > 0) list_missing();
    go = Go::top;
  }
  while (go != Go::done) {
    switch (go) {
      case Go::top:
        go = top();
        break;
      case Go::inner:
        go = inner();
        break;
      case Go::leave:
        go = leave();
        break;
      case Go::done:
        break;
    }
  }
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA3.data);
}

}  // namespace

void tttra3(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint &NF, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NPFIX, const kint &NCUBE, const kint &NPBLI, kint *WORK, kint *MARK, kint *EFLAGS,
            kint *FFLAGS, kint &IFRO, kint *PAIRS, double *KEYS, double &RATIO, kint &SUBDOMAINS,
            const kint &SIGNAL, kint &HOLE) {
  Stage stage{{k,     tet_sd_record(k), EENT,  EHEAD, NEHEAD, NA,     FENT,   FHEAD,      NFHEAD,
               NF,    ELEM,             NEIG,  NEMAX, NE,     COOR,   SIZE,   VELEM,      NPMAX,
               NP,    NPFIX,            NCUBE, NPBLI, WORK,   MARK,   EFLAGS, FFLAGS,     IFRO,
               PAIRS, PAIRS + 2 * NA,   KEYS,  RATIO, SUBDOMAINS, SIGNAL, HOLE}};
  stage.run();
}

}  // namespace qv::tetra
