// The sliver phase: optsli, its selection, its reduced operator pass and
// the edge removals around the elements still selected (carsli).

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/optimisation/tet_bad_elements.h"
#include "tetra/kernel/optimisation/tet_break_elements.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/optimisation/tet_operator_frame.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/optimisation/tet_overconstrained.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/optimisation/tet_sliver_removal.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/operators/tet_vertex_move.h"
#include "tetra/kernel/geometry/tet_volume_ratio.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// Capacity of the stack array that receives one vertex ball; it is handed to boulem as the limit
// on what may be written there.
constexpr kint kBall = 512;
// Stamps count upwards from 1, so a negative value in MARK can never be mistaken for a selection
// stamp.
constexpr kint kFinished = -100;
// Multiples of R that an aspect must exceed to be selected. With R = 2 the passes select above 3
// and the final iterations only above 6.
constexpr double kPassFactor = 1.5, kFinalFactor = 3.0;
constexpr int kPasses = 4, kInnerIterations = 7, kFinalIterations = 9;

KernelRecord &rec(const kint &k) { return tet_sd_record(k); }

// True when the routine must leave now: an interruption, a kernel error or
// arrays too small for what a callee had to create.
bool halt(const kint &k) {
  const KernelRecord &r = rec(k);
  return tet_check_interrupt(k) != 0 || r.m_utvor4.LERROR != 0 || r.m_utvor4.LPLMEM != 0;
}

// A first vertex of zero or less rejects the row at once. Otherwise the smallest vertex number
// must exceed corners: with corners = 8, the row 9, 12, 30, 8 is refused because of its last
// vertex.
bool clear_of_box(const kint *row, kint corners) {
  return row[0] > 0 && std::min({row[0], row[1], row[2], row[3]}) > corners;
}

}  // namespace

// Selects the bad elements together with all the elements around their vertices, by writing one
// fresh stamp into MARK. The result counts the seeds, not the marked elements: a bad element
// already inside the ball of an earlier seed is passed over and not counted. ELEM, NEIG and VELEM
// must agree on entry, because the balls are walked from VELEM.
kint tet_select_slivers(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, const kint *VELEM,
                        const double &F, const double &R, const double &T, double *ASPECT, const double *COSINE,
                        kint *MARK, kint *WORK, kint &STAMP, kint &SELECT) {
  // The copy in s keeps the selection's stamp fixed whatever happens to STAMP while the balls are
  // searched; the caller gets it back through SELECT.
  const kint s = ++STAMP, corners = rec(k).m_utvor2.PRCUBE;
  const double bound = F * R;
  SELECT = s;
  // Every older mark goes, so whatever does not get the new stamp below counts as finished for
  // carsli.
  std::fill(MARK + 1, MARK + NE + 1, kFinished);
  std::array<kint, kBall> ball;
  kint count = 0;
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (MARK[e] == s || !clear_of_box(row, corners)) continue;
    if (!(ASPECT[e] > bound || COSINE[e] > T)) continue;
    // An element chosen for its cosine alone gets its aspect raised to the bound, so that it reads
    // as bad by either measure. With F = 1.5 and R = 2, an aspect of 2.4 becomes 3.
    if (!(ASPECT[e] >= bound)) ASPECT[e] = bound;  // a NaN too
    MARK[e] = s;
    ++count;
    for (int j = 0; j < 4; ++j) {
      const kint v = row[j];
      kint n = 0;
      boulem(k, ELEM, NEIG, v, VELEM[v - 1], ball.data(), n, kBall, WORK, STAMP);
      for (kint i = 0; i < n; ++i) MARK[ball[i]] = s;
    }
  }
  return count;
}

// Runs one round of the operators over the whole mesh: centring, the worst elements, the bad
// elements twice, centring again. Each step is followed by a halt test, and an early return skips
// the frame's finish.
void tet_sliver_optimisation_pass(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NP2,
                                  const kint &NA, const kint *FENT, const kint *FHEAD, const kint &NP3,
                                  const kint &NF, kint *VELEM, const kint &NPFIX, kint *ELEM, kint *NEIG,
                                  const kint &ORDER, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
                                  const kint &NPMAX, kint &NP, kint *WORK, const double &R, double *ASPECT) {
  KernelRecord &r = rec(k);
  kint unused = 0;
  // The vertex table is built from the element numbers, so it has to come after the compaction.
  tet_compact_tetra_neighbours(k, ELEM, NEIG, NE);
  tet_build_vertex_to_tetra(k, ELEM, NE, VELEM, unused);
  if (halt(k)) return;
  // The frame sets the phase-4 flatness bound; this pass keeps the phase's.
  const double epsvol = r.m_volbd.EPSVOL;
  OperatorFrame f(k, EENT, EHEAD, NP2, NA, FENT, FHEAD, NP3, NF, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP,
                  NPFIX, VELEM, WORK);
  r.m_volbd.EPSVOL = epsvol;
  const OptimiseMesh &m = f.mesh;
  const bool debug = r.m_utvor1.IMPRE < 0;
  const kint quadratic = ORDER != 0 ? 1 : 0;
  // Old marks are wiped together with the restart of the frame's stamp; otherwise a value left in
  // WORK could equal a stamp handed out later.
  std::fill(WORK + 1, WORK + NEMAX + 1, 0);
  f.stamp = 1;
  // The element pass reads its measures at QUAL[e - 1].
  double *measures = ASPECT + 1;

  if (debug) prierr(k, 5, 5007);
  f.self_centre();
  if (halt(k)) return;
  // A copy taken once the first centring is done: NP may grow in the steps below, while both calls
  // of tet_optimise_bad_elements must start from the same point count.
  const kint npvaco = NP;
  if (debug) prierr(k, 5, 5008);
  double worst = 0;
  tet_treat_worst_elements(k, m, 0, R, tet_worst_element_factor(R, 2.01), worst);
  if (halt(k)) return;
  // The second, stricter treatment runs only if the first one still reports a worst value above 5.
  if (worst > 5.0) {
    tet_treat_worst_elements(k, m, 0, R, tet_worst_element_factor(R, 2.0), worst);
    if (halt(k)) return;
  }
  if (debug) prierr(k, 5, 5009);
  for (int i = 0; i < 2; ++i) {
    tet_optimise_bad_elements(k, m, npvaco, R, measures, quadratic);
    if (halt(k)) return;
  }
  if (debug) prierr(k, 5, 5010), prierr(k, 5, 5109);
  f.self_centre();
  f.self_centre_report();
  if (halt(k)) return;
  f.finish();
}

// Tries to remove one edge of every element still selected in MARK, and splits the element when
// none of its six edges can go. An element changed by a removal is marked finished along with its
// whole shell, so the loop does not take it up again.
void carsli(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NP2, const kint &NA, const kint *FENT,
            const kint *FHEAD, const kint &NP3, const kint &NF, kint *ELEM, kint *NEIG, const kint &NEMAX,
            kint &NE, double *COOR, double *SIZE, const kint &NPMAX, kint &NP, const kint &NPFIX,
            const kint &QUADRATIC, kint *VELEM, const double &R, double *ASPECT, kint *MARK, kint *WORK,
            kint &STAMP) {
  KernelRecord &r = rec(k);
  // FACTOR (about 0.98) and REFUS are set in the shared record and stay there after the return.
  r.m_compte.FACTOR = 1 / 1.02;
  r.m_compte.REFUS = 0.1;
  const kint limit = NEMAX - 10;
  // Removing an edge shared by n tetrahedra leaves 2n - 4 of them: 2 for 3, 4 for 4, 6 for 5, 8
  // for 6. With the element array nearly full the shells are therefore held to 4, which need no
  // extra slot.
  kint cap = NE < limit ? 6 : 4;
  r.m_areski.NP2S2 = NP2 / 2;
  if (r.m_utvor1.IMPRE < 0) prierr(k, 5, 5004);
  const OptimiseMesh m{EENT, EHEAD, NP2, NA,    FENT, FHEAD, NP3,   NF,   ELEM, NEIG,
                       NEMAX, NE,   COOR, SIZE, NPMAX, NP,  NPFIX, VELEM, WORK, STAMP};
  // The loop bound is the count at entry, so elements appended on the way are not visited.
  const kint corners = r.m_utvor2.PRCUBE, ne = NE;
  // The aspect is remade along with the mark, because the slot may now hold a different
  // tetrahedron; a slot that is no longer live keeps its old value.
  auto finished = [&](kint e) {
    MARK[e] = kFinished;
    if (m.live(e)) tet_element_edge_quality(k, m.row(e), COOR, ASPECT[e]);
  };
  kint removals = 0;
  for (kint e = 1; e <= ne; ++e) {
    // Passes over elements whose first vertex is a box corner or not positive, and those that were
    // not selected or are already dealt with.
    if (ELEM[4 * (e - 1)] <= corners || MARK[e] == kFinished) continue;
    kint row[4];
    std::copy_n(m.row(e), 4, row);
    bool removed = false;
    for (int j = 0; j < 6 && !removed; ++j) {
      const kint edge[2] = {row[kLocalEdges[j][0]], row[kLocalEdges[j][1]]};
      // The lookup takes no edge argument: its two ends travel through IEX1 and IEX2 in the
      // record. A nonzero answer means that the edge is in the EENT table and must stay.
      r.m_areski.IEX1 = edge[0], r.m_areski.IEX2 = edge[1];
      if (tet_edge_hash_lookup_checked(k, EENT, EHEAD) != 0) continue;
      kint shell[6], n = 0;
      tet_edge_shell_checked(k, e, edge[0], edge[1], ELEM, NEIG, n, cap, shell);
      if (r.m_utvor4.LERROR) return;
      // Three elements are the smallest shell an edge can be removed from; a smaller n means that
      // there is nothing to swap here.
      if (n < 3) continue;
      const kint before = NE;
      kint done = 0;
      tet_try_shell_swap(k, ELEM, NEIG, NE, COOR, VELEM, edge, shell, n, done);
      if (r.m_utvor4.LERROR) return;
      if (done == 0) continue;
      removed = true;
      ++removals;
      // The shell's slots are reused first and further elements are appended after the old count.
      // If a shell of 5 is swapped at NE = 1000, NE becomes 1001 and the second loop covers slot
      // 1001.
      for (kint i = 0; i < n; ++i) finished(shell[i]);
      for (kint x = before + 1; x <= NE; ++x) finished(x);
      // Shells of 5 or 6 use up free slots, so the room is looked at again after one of them.
      if (n >= 5 && NE >= limit) cap = 4;
    }
    // The split it may make needs room for its elements and for the trial
    // point kept in coordinate slot NPMAX.
    if (!removed && m.element_room() && m.point_room()) {
      tet_break_bad_element(k, e, R, m, QUADRATIC);
      if (r.m_utvor4.LERROR) return;
    }
  }
  if (r.m_utvor1.IMPRE < 0) {
    r.m_utvor5.INDERR(1) = removals;
    prierr(k, 5, 5005);
  }
}

namespace {

// Filled by calsli for one threshold. The sum of topo and four is what the loops work down to
// zero, all being zero ends the work early, and over is only printed.
struct Counts {
  kint topo = 0, four = 0, all = 0, over = 0;
};

// The phase's arguments and the steps it repeats.
struct SliverPhase {
  // The scalars are mostly references to the caller's variables, so changes to NE, NP, STAMP, Q,
  // RR or S reach the caller at once. optsli fills the members by position, so their order must
  // match its list.
  const kint &k;
  const kint *EENT, *EHEAD;
  const kint &NP2, &NA;
  const kint *FENT, *FHEAD;
  const kint &NP3, &NF;
  kint *ELEM, *NEIG;
  const kint &ORDER, &NEMAX;
  kint &NE;
  double *COOR, *SIZE;
  const kint &NPMAX;
  kint &NP;
  const kint &NPFIX;
  kint *WORK;
  kint &STAMP;
  kint *EA, *EB, *VELEM, *EPHEAD;
  double *CENT, *RAD;
  kint *VLIST, *MARK, *VMARK;
  const double &R;
  double *ASPECT;
  kint &Q, &RR, &S;
  double *COSINE;

  // T is the target cosine, read in run. M starts below any absolute cosine and stays at -1 when
  // no element is measured.
  double T = 0, M = -1;
  Counts c;
  // The stamp of the latest selection, by which slitop recognises the selected elements in MARK.
  kint select = 0;

  KernelRecord &r() const { return rec(k); }
  bool loud() const { return r().m_utvor1.IMPRE < 0; }
  void say(const KernelLine &line) const { tet_unit_write(k, r().m_utvor1.IMPRIM, line.view()); }
  void say_counts(std::string_view label) const {
    if (loud()) say(KernelLine().text(label).integer(c.topo).integer(c.four).integer(c.all).integer(c.over));
  }

  // Only ELEM and NEIG go through the compaction. Arrays indexed by element, such as ASPECT,
  // COSINE, MARK, CENT and RAD, do not follow a renumbering and must be remade before they are
  // read again.
  void compact() {
    kint unused = 0;
    tet_compact_tetra_neighbours(k, ELEM, NEIG, NE);
    tet_build_vertex_to_tetra(k, ELEM, NE, VELEM, unused);
  }
  void spheres() { tet_all_circumspheres(k, ELEM, nullptr, NE, nullptr, COOR, CENT, RAD); }
  void count(double t) {
    calsli(k, EHEAD, EENT, NP2, ELEM, NE, FHEAD, FENT, COOR, NPMAX, c.topo, c.four, c.all, c.over, t);
    Q = c.topo + c.four;
  }
  bool none_left() const { return c.topo == 0 && c.four == 0; }
  // Whether no topological or four-point sliver is left at the target: a
  // pass threshold above it (the first is the worst cosine itself) would
  // find none and end the phase before it has done anything. The counts at
  // the pass threshold are kept.
  bool none_left_at_target() {
    // Both the counts and Q are put back, since count overwrites them and the inner loop runs on
    // the Q of the pass threshold.
    const Counts at_t = c;
    const kint q = Q;
    count(T);
    const bool none = none_left();
    c = at_t, Q = q;
    return none;
  }
  void qualities() {
    kint mode = 2;
    qualites(k, mode, ELEM, NE, COOR, ASPECT, COSINE);
  }
  // Q and RR over the elements clear of the box; M the worst |cosine|.
  void scan() {
    // Q changes meaning here: it becomes a number of cosines, not of slivers. Callers that go on
    // looping on slivers set it back to topo + four afterwards.
    Q = RR = S = 0;
    M = -1.0;
    const kint corners = r().m_utvor2.PRCUBE;
    for (kint e = 1; e <= NE; ++e) {
      if (!clear_of_box(ELEM + 4 * (e - 1), corners)) continue;
      const double cosine = COSINE[e];
      // Counts both ends of the range: with T = 0.9, cosines of 0.95 and -0.95 add one each and
      // 0.5 adds nothing.
      Q += (cosine > T) + (cosine < -T);
      RR += ASPECT[e] > R;
      if (std::abs(cosine) > M) M = std::abs(cosine);
    }
  }
  kint selection(double f, double t) {
    return tet_select_slivers(k, ELEM, NEIG, NE, VELEM, f, R, t, ASPECT, COSINE, MARK, WORK, STAMP, select);
  }
  // SELECTED: the count of the selection it treats.
  void topological(kint mode, kint selected) {
    if (loud()) say(KernelLine().text(" icount iopts ").integer(selected).integer(mode));
    slitop(k, r().m_compte.FACTOR, EENT, EHEAD, NP2, NA, FENT, FHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NPMAX, NP,
           NPFIX, MARK, select, WORK, STAMP, EPHEAD, EA, EB, SIZE, CENT, RAD, mode, S);
  }
  void relocate() {
    // Starting at NPFIX + 1 leaves the fixed points where they are.
    bouger(k, ELEM, NEIG, nullptr, nullptr, COOR, SIZE, nullptr, NPFIX + 1, NP, -2.01, VELEM, WORK, STAMP);
  }
  OptimiseMesh mesh() {
    return {EENT, EHEAD, NP2, NA, FENT, FHEAD, NP3, NF, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP, NPFIX,
            VELEM, WORK, STAMP};
  }
  // The reduced operator pass, its numbered messages silenced unless
  // debugging. It leaves its own stamps in WORK: cleared, so that the
  // counter's stamps stay fresh there.
  void operators() {
    // The old level is put back here rather than inside the pass, which has several early returns.
    const kint kept = r().m_utvor1.IMPREA;
    if (r().m_utvor1.IMPRE >= 0) r().m_utvor1.IMPREA = 0;
    tet_sliver_optimisation_pass(k, EENT, EHEAD, NP2, NA, FENT, FHEAD, NP3, NF, VELEM, NPFIX, ELEM, NEIG, ORDER,
                                 NEMAX, NE, COOR, SIZE, NPMAX, NP, WORK, R, ASPECT);
    r().m_utvor1.IMPREA = kept;
    std::fill(WORK, WORK + NEMAX + 1, 0);
  }
  void message(kint code, double t) {
    KernelRecord &x = r();
    // The order of these slots is what the numbered messages print by, so it must stay the same
    // for all the codes sent through here.
    const kint values[6] = {Q, S, RR, c.topo, c.four, c.all};
    for (int i = 0; i < 6; ++i) x.m_utvor5.INDERR(i + 1) = values[i];
    x.m_utvor5.COOERR(1) = T, x.m_utvor5.COOERR(2) = t, x.m_utvor5.COOERR(3) = M;
    prierr(k, 5, code);
  }
  void iteration(kint i) {
    if (r().m_utvor1.IMPREA <= 4) return;
    r().m_utvor5.INDERR(1) = i;
    prierr(k, 5, 5084);
  }

  void run(kint mode);
  // False when the phase must leave.
  bool pass(kint p, double m0, kint &i, double &t);
  bool final_iterations(kint &i, double &t);
  void end(double t);
};

// The opening of pass P: its threshold, the face flips, the counts.
bool SliverPhase::pass(kint p, double m0, kint &i, double &t) {
  t = tet_sliver_pass_threshold(m0, T, static_cast<int>(p));
  ++i;
  if (loud()) say(KernelLine().text(" cosang").integer(p).real(t));
  iteration(i);
  // From the second pass on, operators has zeroed WORK just before, so the counter can begin again
  // without meeting an old stamp.
  STAMP = 1;
  if (loud()) say(KernelLine().text(" On casse les  faces").integer(2));
  const kint faces = 2;
  surcfa(k, r().m_compte.FACTOR, nullptr, nullptr, NP2, NA, FENT, FHEAD, NP3, nullptr, ELEM, NEIG, NEMAX, NE, COOR,
         NPMAX, NP, NPFIX, WORK, STAMP, nullptr, nullptr, SIZE, VELEM, EPHEAD, CENT, RAD, VLIST, MARK, VMARK, faces,
         S);
  if (halt(k)) return false;
  // The face flips change the elements, so compaction and the vertex table come before the counts
  // and the qualities.
  compact();
  if (halt(k)) return false;
  count(t);
  qualities();
  return !halt(k);
}

// Works through falling cosine thresholds towards the target, then hands over to the iterations at
// the target itself. Mode 1 lets the phase stop as soon as no topological or four-point sliver is
// left at the target; other modes carry on to the final iterations. A halt leaves at once, without
// the closing report.
void SliverPhase::run(kint mode) {
  KernelRecord &x = r();
  WORK[0] = 0, MARK[0] = 0;
  // The caller passes the target in slot 0 of COSINE, which no element uses because elements are
  // numbered from 1.
  T = COSINE[0];
  double t = T;
  compact();
  spheres();
  if (halt(k)) return;
  x.m_compte.REFUS = 0.1;
  // Starting values only: tet_optimise_bad_elements and carsli write their own FACTOR into the
  // same field, and the steps after them read what is there then.
  x.m_compte.FACTOR = 0.95;
  auto volumes_line = [&](std::string_view label) {
    if (loud())
      say(KernelLine().text(label).real(x.m_voltes.EPS).real(x.m_volbd.EPSVOL).real(x.m_volbd.VOLMIN).real(
          x.m_volbd.INFINI));
  };
  volumes_line(" EPSVOL,VOLMIN,INFINI ");
  // Both volume tolerances become a tenth of the smallest volume on record: VOLMIN = 2e-6 gives
  // 2e-7.
  x.m_volbd.EPSVOL = x.m_voltes.EPS = 0.1 * x.m_volbd.VOLMIN;
  volumes_line(" EPSVOL,VOLMIN,INFINI ");
  if (x.m_utvor1.IMPREA > 4) prierr(k, 5, 5080);
  if (loud()) {
    say(KernelLine().text(" NP2,np3 na nf prcube").integer(NP2).integer(NP3).integer(NA).integer(NF).integer(
        x.m_utvor2.PRCUBE));
    say(KernelLine().text("    Entree OPTSLI On compte ").integer(x.m_utvor2.PRCUBE));
    calvmi(k, NE, ELEM, COOR);
    volumes_line(" EPSVOL,VOLMIN,INFINI ");
    say(KernelLine().text(" NPMAX,NP,NEMAX,NE").integer(NPMAX).integer(NP).integer(NEMAX).integer(NE));
  }
  if (halt(k)) return;

  qualities();
  if (halt(k)) return;
  scan();
  // Kept apart from M, which each scan overwrites: all the pass thresholds are derived from the
  // worst cosine found at entry.
  const double m0 = M;
  if (halt(k)) return;
  count(t);
  if (loud()) {
    say_counts("     OPTSLI NEW");
    slitetlf(k, EENT, EHEAD, nullptr, nullptr, ELEM, nullptr, NE, FENT, FHEAD, nullptr, nullptr, COOR, NP, nullptr);
    if (NE > 0) tet_quality_histogram_all(k, ELEM, NE, COOR, R);
  }
  if (x.m_utvor1.IMPREA > 4) message(5081, m0);
  if (c.all != 0 && !none_left()) {
    if (halt(k)) return;
    kint i = 0;
    bool stop_early = false;
    for (kint p = 0; p < kPasses; ++p) {
      if (!pass(p, m0, i, t)) return;
      if (mode == 1 && none_left_at_target()) {
        stop_early = true;
        break;
      }
      // A placeholder that only appears in the first printed line, before a selection has given n
      // a real count.
      kint n = 1000;
      for (int inner = 1; Q != 0 && inner <= kInnerIterations; ++inner) {
        if (loud()) {
          say(KernelLine().text("   OPTSLI On compte IK,ias ").integer(inner).integer(Q).integer(n));
          say_counts("   OPTSLI ");
        }
        if (halt(k)) return;
        compact();
        n = selection(kPassFactor, t);
        if (halt(k)) return;
        // Mode 4 and mode 1 each work on their own selection, with a relocation and new qualities
        // in between, because the first round alters the elements that the second one has to
        // judge.
        topological(4, n);
        if (halt(k)) return;
        relocate();
        if (loud()) say(KernelLine().text(" apres bouger iopts 4"));
        if (halt(k)) return;
        qualities();
        if (halt(k)) return;
        n = selection(kPassFactor, t);
        if (halt(k)) return;
        topological(1, n);
        if (halt(k)) return;
        if (loud()) say(KernelLine().text(" avant bouger iopts 1"));
        relocate();
        if (loud()) say(KernelLine().text(" apres bouger iopts 1"));
        if (halt(k)) return;
        compact();
        const OptimiseMesh m = mesh();
        // ASPECT + 1 puts the measure of element e at QUAL[e - 1]. The call leaves its own measure
        // in ASPECT, hence the qualities made anew below.
        tet_optimise_bad_elements(k, m, NP, R, ASPECT + 1, 1);
        if (halt(k)) return;
        compact();
        count(t);
        if (halt(k)) return;
        qualities();
        scan();
        if (halt(k)) return;
        // scan has just put its cosine count into Q; the loop condition needs the sliver count.
        Q = c.topo + c.four;
        if (loud()) {
          if (x.m_utvor1.IMPREA > 2) message(5083, t);
          say(KernelLine().text("     Boucle 1 ").integer(n).integer(c.topo).integer(c.four).integer(c.all).integer(
              c.over));
        }
      }
      if (mode == 1 && none_left_at_target()) {
        stop_early = true;
        break;
      }
      operators();
      if (halt(k)) return;
      compact();
      if (halt(k)) return;
      // From here on the counts are taken at the target, no longer at the pass threshold.
      count(T);
      if (halt(k)) return;
      qualities();
      scan();
      Q = c.topo + c.four;
      if (halt(k)) return;
      say_counts("     OPTSLI ");
      if (x.m_utvor1.IMPREA > 4) message(5083, t);
      // CENT and RAD belong to the numbering before the compaction; the face flips of the next
      // pass are handed the new ones.
      spheres();
      if (mode == 1 && none_left()) {
        stop_early = true;
        break;
      }
      // i was raised by pass, so it is 1 after the first one. The passes end early once the worst
      // cosine no longer exceeds the target.
      if (!(i <= 3 && M > T)) break;
    }
    if (!stop_early && !final_iterations(i, t)) return;
  }
  end(t);
}

// Repeats topological removal, carsli and the operator pass at the target, with the looser
// selection factor. It returns false only on a halt; having nothing left to do counts as success.
bool SliverPhase::final_iterations(kint &i, double &t) {
  KernelRecord &x = r();
  if (halt(k)) return false;
  t = T;
  count(T);
  if (c.all == 0) return true;
  kint n = 1000, total = c.topo + c.all + c.four;
  for (kint j = 0; j < kFinalIterations;) {
    // total <= all means that topo and four were zero when total was formed. Say they start at 0
    // and 2 with all = 10, so total = 12; if the first iteration brings them to 0, 0 and 9, then
    // 12 > 9 and another iteration follows unless n was 0.
    if ((total <= c.all || n == 0) && none_left()) break;
    if (halt(k)) return false;
    // For the first three iterations total keeps its starting value, which holds back the stop
    // test above.
    if (j > 2) total = c.topo + c.all + c.four;
    ++j, ++i;
    iteration(i);
    if (loud()) say(KernelLine().text("     OPTSLI On compte vague 2").integer(j).integer(Q));
    compact();
    count(T);
    if (halt(k)) return false;
    qualities();
    n = selection(kFinalFactor, T);
    if (halt(k)) return false;
    topological(4, n);
    if (halt(k)) return false;
    compact();
    qualities();
    // A second selection, after compaction and new qualities, since carsli must find its marks on
    // the present element numbers.
    n = selection(kFinalFactor, T);
    if (halt(k)) return false;
    if (loud()) say(KernelLine().text(" optsli icount").integer(n));
    if (n != 0) {
      // The counter moves past the selection's stamp before the marks are copied, so no copied
      // mark equals the current stamp. carsli uses WORK as the mark array of its mesh, where
      // unselected elements thus arrive as finished.
      ++STAMP;
      x.m_voltes.EPS = x.m_volbd.EPSVOL;
      std::copy(MARK + 1, MARK + NE + 1, WORK + 1);
      if (loud()) say(KernelLine().text(" optsli avant carsli").integer(n));
      carsli(k, EENT, EHEAD, NP2, NA, FENT, FHEAD, NP3, NF, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP, NPFIX,
             ORDER, VELEM, R, ASPECT, MARK, WORK, STAMP);
      if (loud()) say(KernelLine().text(" optsli sortie carsli").integer(n));
      if (halt(k)) return false;
      compact();
    }
    if (halt(k)) return false;
    compact();
    count(T);
    if (loud()) say(KernelLine().text("     OPTSLI On compte "));
    operators();
    if (halt(k)) return false;
    compact();
    qualities();
    scan();
    // Besides the counts this restores Q, which scan has just overwritten.
    count(T);
    if (halt(k)) return false;
    if (x.m_utvor1.IMPRE > 0) message(5083, t);
    if (loud())
      say(KernelLine().text("     Boucle 2 ").integer(n).integer(c.topo).integer(c.four).integer(c.all).integer(
          c.over));
  }
  return true;
}

void SliverPhase::end(double t) {
  KernelRecord &x = r();
  if (halt(k)) return;
  count(t);
  if (halt(k)) return;
  // Cleared after the count and before the message, so both the closing message and the caller see
  // zeros here, while the sliver counts are still reported.
  Q = RR = S = 0;
  if (x.m_utvor1.IMPRE > 0) message(5082, t);
  compact();
  if (x.m_utvor1.IMPREA > 4) prierr(k, 5, 5090);
  tet_unit_flush(k, x.m_utvor1.IMPRIM);
}

}  // namespace

void optsli(const kint &k, const kint &MODE, const kint *EENT, const kint *EHEAD, const kint &NP2, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint &NP3, const kint &NF, kint *ELEM, kint *NEIG,
            const kint &ORDER, const kint &NEMAX, kint &NE, double *COOR, double *SIZE, const kint &NPMAX, kint &NP,
            const kint &NPFIX, kint *WORK, kint &STAMP, kint *EA, kint *EB, kint *VELEM, kint *EPHEAD,
            double *CENT, double *RAD, kint *VLIST, kint *MARK, kint *VMARK, const double &R, double *ASPECT,
            kint &Q, kint &RR, kint &S, double *COSINE) {
  // The last four values are the starting T, M, counts and selection stamp; run replaces T before
  // using it.
  SliverPhase phase{k,     EENT, EHEAD, NP2,    NA,   FENT, FHEAD, NP3,   NF,   ELEM,  NEIG, ORDER, NEMAX,
                    NE,    COOR, SIZE,  NPMAX,  NP,   NPFIX, WORK, STAMP, EA,   EB,    VELEM, EPHEAD, CENT,
                    RAD,   VLIST, MARK, VMARK,  R,    ASPECT, Q,   RR,    S,    COSINE, 0.0, -1.0, Counts{}, 0};
  phase.run(MODE);
}

}  // namespace qv::tetra
