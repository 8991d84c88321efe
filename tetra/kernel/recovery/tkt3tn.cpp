/*
 * Recovers missing edges of a tetrahedral mesh one at a time, by following the segment between the
 * two ends and clearing what crosses it, with flips where they succeed and otherwise with added
 * points that cut the edge into pieces. A Walk holds the state of the run; each step classifies
 * what the segment meets, and its answer tells the loop to go on from the same end, change ends,
 * finish or give up. Points added from the first end are numbered upwards from NP and those from
 * the other end downwards from npmax, until both runs are joined. The list of pairs is put in
 * order before the first edge, and vertex sizes and statistics follow the last.
 */
#include "tetra/kernel/recovery/tkt3tn.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "tetra/kernel/recovery/cheper.h"
#include "tetra/kernel/recovery/koquep.h"
#include "tetra/kernel/recovery/tet_edge_length_pass.h"
#include "tetra/kernel/recovery/tet_pipe_entry.h"
#include "tetra/kernel/recovery/tet_recovery_flips.h"
#include "tetra/kernel/recovery/tet_segment_pipe.h"
#include "tetra/kernel/recovery/tet_shell_fan.h"
#include "tetra/kernel/recovery/tet_steiner_points.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kList = 2048;
constexpr kint kMaxPieces = 256;
constexpr kint kMaxSteps = 95;
constexpr kint kPassLimit = 64;

// Elements count from 1 and take four words each, so the row of element 3 starts at word 8. The
// same layout serves vertices and neighbours.
const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }
bool holds(const kint *row, kint v) { return std::find(row, row + 4, v) != row + 4; }

// What a step asks of the loop.
enum class Next {
  again,    // walk again from the same near end
  other,    // walk from the other end (the loop's exchange)
  complete, // the current piece exists
  abandon,  // leave the edge
  stop      // a flag is raised or the run was interrupted: return
};

// The debug statistics, in the order they are printed.
struct Statistics {
  kint missed_shells = 0, missed_pipes = 0, pinches = 0, steiner_pinches = 0, lost_point = 0, lost_edge = 0,
       infinite_balls = 0, recovered_balls = 0, lost_points = 0, stationary = 0;
};

// NE, NP and STAMP refer to the caller's own variables, so a change made anywhere in the walk is
// seen outside at once. The fields from edge to flip_allowed are set anew by run_edge, while stats
// add up over the whole run.
struct Walk {
  const kint &k;
  KernelRecord &r;
  const kint *EENT, *EHEAD;
  kint nehead;
  kint *ELEM, *NEIG;
  kint nemax;
  kint &NE;
  double *COOR, *SIZE;
  kint *VELEM;
  kint npmax;
  kint &NP;
  kint low, high;
  kint *MISS, *RESULT, *MARK;
  kint &STAMP;
  const CavityLists &lists;
  kint *VWORK;
  RequiredEdgeContext ctx{};
  Statistics stats{};

  // The edge under recovery.
  kint edge = 0, a0 = 0, b0 = 0, near = 0, far = 0;
  // pieces is one more than the number of points on the edge. The A side holds the numbers first
  // to first + acount - 1, the B side npmax - bcount to npmax - 1; npmax itself is not given to a
  // point.
  kint pieces = 1, first = 0, acount = 0, bcount = 0, attempts = 0, reverse = 1, steps = 0, shell_retries = 0;
  // side_b says which run takes the next point, so it has to change whenever the loop exchanges
  // near and far. flip_allowed lets a pipe crossing try a face flip.
  bool side_b = false, flip_allowed = true;

  kint L[kList]{};
  kint work[kList]{};
  kint n = 0;
  // Its meaning depends on code: for a shell the first two words are the crossed edge, for a pipe
  // the first word is the position of the crossed face in the element.
  kint tri[3]{};
  kstatus code{};

  bool tracing() const { return r.m_utvor1.IMPRE < 0; }
  void trace(const KernelLine &line) const {
    if (tracing()) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
  }
  bool flagged() const { return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM; }
  void fail(const char *tag, bool memory) {
    r.m_utvor6.NAMERR.assign(tag);
    (memory ? r.m_utvor4.LPLMEM : r.m_utvor4.LERROR) = true;
  }
  // EPSVOL at 1e-9 for one kernel call.
  template <class F>
  void fine(F f) {
    const double eps = r.m_volbd.EPSVOL;
    r.m_volbd.EPSVOL = 1e-9;
    f();
    r.m_volbd.EPSVOL = eps;
  }
  // ctx holds copies of these counters, so this has to run after they change and before a call
  // that relies on them.
  void sync() {
    ctx.chain_count = edge;
    ctx.run1_first = first;
    ctx.run1_count = acount;
    ctx.run2_count = bcount;
    ctx.run2_end = npmax;
  }
  void length_pass(kint v, kint limit) {
    // Callers pass vertex numbers copied from a row before earlier passes changed the mesh, so a
    // number out of range or a vertex without an element is skipped. Unlike chain_pass, this uses
    // ctx as the last sync left it.
    if (v < 1 || v > npmax || VELEM[v - 1] < 1) return;
    kint count = 0;
    fine([&] { tet_edge_length_pass(k, v, count, limit, ctx, ELEM, NEIG, nemax, NE, COOR, VELEM, MARK, STAMP); });
  }
  void chain_pass(kint v, double factor, kint limit) {
    if (v < 1 || v > npmax || VELEM[v - 1] < 1) return;
    sync();
    kint count = 0;
    fine([&] {
      tet_edge_length_pass_chain(k, v, factor, count, limit, a0, b0, ctx, ELEM, NEIG, nemax, NE, COOR, VELEM, MARK,
                                 STAMP);
    });
  }
  // Vertex OLD renumbered NEW.
  void move(kint old, kint fresh) {
    kint done = 0;
    tet_substitute_vertex(k, old, fresh, ELEM, NEIG, NE, VELEM, COOR, SIZE, work, kList, MARK, STAMP, done);
  }
  // The B-side points after the A side, nearest to A first.
  void renumber_b_side() {
    // The B side grew downwards, so its lowest number lies nearest to A. With NP 50, npmax 100 and
    // two points, 98 becomes 51 and then 99 becomes 52, which continues the A side without a gap.
    for (kint j = bcount; j >= 1; --j) {
      move(npmax - j, NP + 1);
      ++NP;
    }
    acount += bcount;
    bcount = 0;
  }
  // The next point is built at NP + 1 whichever side it belongs to, and must stay below the lowest
  // B-side number. With npmax 100 and bcount 2 that number is 98, so NP may be at most 96.
  bool room_for_point() const { return NP + 1 < npmax - bcount; }

  void run_edge(kint i);
  Next step();
  Next shell_crossing();
  Next pipe_crossing();
  Next keep(kint p);
  Next shell_failure();
  void complete();
  void sizes_of_ends(kint which);
};

// Works on pair i until it exists, is given up or a flag or interrupt stops the run. RESULT stays
// 0, 0 unless complete fills it, which is how the caller tells a recovered edge from an abandoned
// one.
void Walk::run_edge(kint i) {
  edge = i;
  a0 = MISS[2 * i - 2];
  b0 = MISS[2 * i - 1];
  RESULT[2 * i - 2] = RESULT[2 * i - 1] = 0;
  pieces = 1, first = NP + 1, acount = bcount = 0, attempts = 0, reverse = 1, steps = 0, shell_retries = 0;
  side_b = false, flip_allowed = true;
  // Set the wrong way round on purpose: the loop exchanges the ends before each step, so the first
  // walk starts at a0, in agreement with side_b being false.
  near = b0, far = a0;
  sync();
  // Room around the ends first.
  for (kint end : {a0, b0}) {
    const kint e = VELEM[end - 1];
    if (e < 1 || row_of(ELEM, e)[0] <= 0) continue;
    kint v[4];
    // The row is copied because a length pass on one vertex can change the very element being
    // read.
    std::copy_n(row_of(ELEM, e), 4, v);
    for (kint w : v) length_pass(w, kPassLimit);
  }
  ++STAMP;
  if (VELEM[a0 - 1] >= 1) {
    const kint seg[2] = {a0, b0};
    kint count = 0;
    tet_edge_pipe(k, COOR, a0, b0, ELEM, NEIG, VELEM[a0 - 1], MARK, STAMP, L, count, kList);
    // The flip is tried only for a pipe of at least two elements whose count stayed below the list
    // size.
    if (count > 1 && count < kList) {
      kstatus status{};
      tet_flip_pipe_faces(k, count, L, nullptr, seg, ELEM, NEIG, nemax, NE, COOR, MARK, STAMP, 0.5, VELEM, status);
      if (flagged()) return;
    }
  }
  const double alpha = r.m_change.ALPHA;
  for (;;) {
    std::swap(near, far);
    Next next = Next::other;
    if (pieces > kMaxPieces) {
      ++stats.stationary;
      trace(KernelLine().text(" avance t'on vraiment ?"));
      next = Next::abandon;
    } else {
      next = step();
      // ALPHA is put back after each step, so a value changed by the calls below cannot carry over
      // to the next one.
      r.m_change.ALPHA = alpha;
    }
    // This return leaves any B-side points at their high numbers, since with a flag raised or an
    // interrupt no more work is done on the mesh.
    if (next == Next::stop) return;
    if (next == Next::complete) {
      complete();
      return;
    }
    if (next == Next::abandon) {
      // Points already added stay in the mesh when the edge is given up, so they too must get
      // numbers up to NP before the next edge starts its own run.
      renumber_b_side();
      RESULT[2 * i - 2] = RESULT[2 * i - 1] = 0;
      return;
    }
    // Steps that walk again from the same end count as well, which bounds a chain of flips that
    // brings no progress.
    if (++steps >= kMaxSteps) {
      trace(KernelLine().text(" abandon local-1"));
      renumber_b_side();
      RESULT[2 * i - 2] = RESULT[2 * i - 1] = 0;
      return;
    }
    // Walking again from the same end undoes the coming exchange.
    if (next == Next::again) std::swap(near, far);
  }
}

Next Walk::step() {
  if (tet_check_interrupt(k) != 0) return Next::stop;
  const kint seg[2] = {near, far};
  n = 0;
  // ttyaud reports in code what the segment meets, with the elements in L, their number in n and
  // the details in tri. If it finds nothing, tuyinf gets one try before the edge is abandoned.
  ttyaud(k, a0, first, ELEM, NEIG, COOR, NE, npmax, seg, L, n, kList, nemax, VELEM, code, tri, MARK, STAMP);
  if (flagged()) return Next::stop;
  if (code.view() == kPipeNone) {
    ++stats.infinite_balls;
    tuyinf(k, ELEM, NEIG, COOR, NE, npmax, seg, L, n, kList, nemax, VELEM, code, tri);
    if (flagged()) return Next::stop;
    if (code.view() == kPipeNone) {
      trace(KernelLine().text(" boule infinie PAS recuperee pour ").integer(near).integer(far));
      return Next::abandon;
    }
    ++stats.recovered_balls;
  }
  const std::string_view c = code.view();
  if (c == kExiste) return Next::complete;
  if (c == kPipeShell) return shell_crossing();
  if (c == kPipeStart) return pipe_crossing();
  if (c == kPipeTwo) {
    // mod2d3 takes NE by reference and needs room for new elements, so the step stops with a
    // memory flag when fewer than ten are free.
    if (NE > nemax - 10) {
      r.m_utvor1.CODERR = 3108;
      r.m_utvor4.LPLMEM = true;
      return Next::stop;
    }
    mod2d3(k, L, ELEM, NEIG, NE, VELEM);
    return Next::again;
  }
  return Next::abandon;
}

Next Walk::shell_failure() {
  // Callers set attempts to 21 or 30 when a second try is pointless, and both values end here at
  // once.
  if (attempts > 9) {
    trace(KernelLine().text(" TKT3TN 6 : essai depasse "));
    return Next::abandon;
  }
  // One change of ends is allowed per failure. keep raises reverse again, so a later failure may
  // turn round once more, but two failures with no kept point between them end the edge.
  if (reverse == 0) return Next::abandon;
  reverse = 0;
  side_b = !side_b;
  // The crossing is to be tried from the other end, so the miss already counted is taken back.
  if (stats.missed_shells > 0) --stats.missed_shells;
  trace(KernelLine().text(" REBELOTTE A L'ENVERS "));
  return Next::other;
}

Next Walk::shell_crossing() {
  if (n == 0) {
    ++stats.missed_shells;
    trace(KernelLine().text(" coquille vide "));
    return Next::abandon;
  }
  const kint e0 = tri[0], e1 = tri[1];
  r.m_areski.IEX1 = e0;
  r.m_areski.IEX2 = e1;
  bool boundary = false;
  // Neighbouring points of one added run have consecutive numbers, so only such a pair is checked
  // here for being a piece of a recovered edge.
  if (std::llabs(e0 - e1) == 1) {
    kint kind = 0;
    sync();
    tet_required_edge_kind(k, e0, e1, ctx, kind);
    if (kind != 0) {
      boundary = true;
      trace(KernelLine().text(" tkt3tn: frontiere, alors auto-intersection"));
    }
  }
  // The head table is indexed by the sum of the two vertices: edge 12, 30 looks at head 42, which
  // is word 41. A sum beyond nehead has no head, so the edge cannot be in the table. The lookup
  // takes its edge from IEX1 and IEX2.
  if (!boundary && e0 + e1 <= nehead) {
    r.m_areski.IEX1 = e0;
    r.m_areski.IEX2 = e1;
    if (EHEAD[e0 + e1 - 1] != 0 && tet_edge_hash_lookup(k, EENT, EHEAD) != 0) {
      boundary = true;
      trace(KernelLine().text(" tkt3tn: frontiere ini, alors auto-intersection"));
    }
  }
  if (boundary && tracing()) {
    trace(KernelLine().text(" frontiere, avec le vol ").real(tet_orient4_sorted(k, COOR, e0, e1, near, far)));
    trace(KernelLine().text(" frontiere, avec le simp").integer(e0).integer(e1).integer(near).integer(far));
  }
  // A required edge must not be removed, so it skips both attempts and goes straight to a point
  // placed on it.
  if (!boundary) {
    if (n >= 4) {
      kstatus status{};
      r.m_areski.IEX1 = e0;
      r.m_areski.IEX2 = e1;
      kint m = n;
      fine([&] { tet_reduce_edge_shell(k, m, L, kList, ELEM, NEIG, nemax, NE, COOR, VELEM, MARK, STAMP, status); });
      if (flagged()) return Next::stop;
      if (status.view() == kAvance) return Next::again;
      // The shell may have been shortened without the edge being removed, so what follows has to
      // use the new count.
      n = m;
    }
    // The edge removed by a fan of its ring, from the far end, then the
    // near end.
    for (kint apex : {far, near}) {
      // After eleven successful fans on this edge only the far end is still tried as apex. Each
      // try works on its own copy of the count.
      if (apex == near && shell_retries >= 11) break;
      kint m = n;
      kstatus status{};
      brucoq(k, m, L, kList, e0, e1, apex, ELEM, NEIG, nemax, NE, COOR, VELEM, status);
      if (flagged()) return Next::stop;
      if (status.view() == kAvance) {
        ++shell_retries;
        return Next::again;
      }
    }
  }
  // A point on the crossed edge.
  if (!room_for_point()) {
    trace(KernelLine().text(" %% tkt3tn: debordement "));
    fail("TKT3TN01", true);
    return Next::stop;
  }
  // The point stays provisional, and NP is not raised until keep accepts it. A failed attempt
  // therefore leaves the number free for the next one.
  const kint fresh = NP + 1;
  kint point = fresh;
  double t = 0;
  const kint seg[2] = {near, far};
  tet_point_on_edge_at_crossing(k, tri, seg, point, COOR, t);
  if (point == 0) {
    trace(KernelLine().text(" %% tkt3tn:  inconsistant entre les 2 decisions").integer(tri[0]).integer(tri[1])
              .integer(tri[2]).integer(near).integer(far).integer(fresh));
    fail("TKT3TN02", false);
    return Next::stop;
  }
  if (point != fresh) {
    // A pinch on an end of the crossed edge.
    ++stats.pinches;
    // Only a vertex numbered above low and up to high may be taken over as a point of this edge,
    // because it is about to be renumbered. A pinch on another vertex counts as a failure.
    if (point <= low || point > high) {
      trace(KernelLine().text(" pincement presume ").integer(point));
      return shell_failure();
    }
    ++stats.steiner_pinches;
    kint count = 0, out = 0;
    tet_find_edge_in_ball(k, near, point, ELEM, nullptr, NEIG, L, count, kList, VELEM[near - 1], out, MARK, STAMP);
    // When the ball search answers -1, the whole element list is scanned instead. The pinched
    // vertex can serve as a point only if its edge to the near end already exists.
    if (out == -1) {
      kint found = 0;
      tet_edge_in_element_list(k, near, point, ELEM, NE, nemax, found);
      out = found;
    }
    if (out <= 0) {
      trace(KernelLine().text(" pas trouve (ttt3tn)"));
      return shell_failure();
    }
    if (!room_for_point()) {
      fail("TKT3TN01", true);
      return Next::stop;
    }
    move(point, NP + 1);
    ++NP;
    ++pieces;
    kint now = NP;
    // For the B side the vertex moves twice. With NP 50, npmax 100 and no B-side point yet, vertex
    // 30 becomes 51 and then 99, and NP returns to 50.
    if (side_b) {
      move(NP, npmax - 1 - bcount);
      now = npmax - 1 - bcount;
      --NP;
      ++bcount;
    } else {
      ++acount;
    }
    // The loop exchanges the ends right after this, so the new point becomes the far end and the
    // next walk comes towards it from the other side.
    near = now;
    side_b = !side_b;
    return Next::other;
  }
  // A new point: the shell re-meshed around it.
  const double volmin = r.m_volbd.VOLMIN;
  // Unless sorana sets this to 0, ctquep is skipped and s keeps its starting value 1, which is
  // then handled like a lack of room.
  kint prepared = 1;
  const kint e[2] = {e0, e1};
  sorana(k, a0, b0, first, kPipeShell, e, n, L, point, nemax, NE, ELEM, NEIG, COOR, prepared);
  if (flagged()) return Next::stop;
  kint s = 1;
  SIZE[point - 1] = 0;
  if (prepared == 0) {
    kint added = acount + bcount + 1;
    sync();
    fine([&] {
      ctquep(k, a0, b0, t, boundary ? 1 : 0, ctx, added, e0, e1, n, L, point, nemax, NE, ELEM, NEIG, NP, COOR, SIZE,
             VELEM, MARK, VWORK, STAMP, lists, s);
    });
  }
  // VOLMIN is restored before the flags are looked at, so an early return does not leave it
  // altered.
  r.m_volbd.VOLMIN = volmin;
  if (flagged()) return Next::stop;
  if (s == 1) {
    attempts = 21;
    trace(KernelLine().text(" TKT3TN 4 : probleme de place dans CTQUEP").integer(s));
  } else {
    ++attempts;
  }
  if (s == 0) return keep(point);
  if (s == 2) ++stats.lost_point;
  if (s == 3) ++stats.lost_edge;
  if (s == 1 || s == 3) attempts = 30;
  // After a failure on a small shell, the mesh is loosened around both ends and around the last
  // point of each run, next to the gap. With first 51, acount 2, npmax 100 and bcount 1 these
  // points are 52 and 99; an empty run is passed over.
  if (n < 7) {
    for (kint v : {a0, b0, first + acount - 1, npmax - bcount}) {
      if (v == first - 1 && acount == 0) continue;
      if (v == npmax && bcount == 0) continue;
      chain_pass(v, 1.0, 2);
      if (flagged()) return Next::stop;
    }
  }
  ++stats.missed_shells;
  return shell_failure();
}

Next Walk::pipe_crossing() {
  const kint e = L[0], nb = L[1];
  const kint kpos = tri[0];
  const kint *re = row_of(ELEM, e);
  // If a flip was tried at the last pipe crossing of this edge, this one goes directly to a point.
  // Two pipe crossings in a row therefore cannot both end in a face flip.
  if (flip_allowed) {
    // The two elements must be linked both ways, because the flip and the new point rely on their
    // common face.
    if (nb <= 0 || !holds(row_of(NEIG, nb), e)) {
      trace(KernelLine().text("%% tkt3tn: erreur de voisin tuyau "));
      fail("TKT3TN03", false);
      return Next::stop;
    }
    kint apex = 0;
    // Two elements with a common face differ in one vertex each, so this finds the corner of nb
    // that lies across the face.
    for (int s = 0; s < 4; ++s)
      if (!holds(re, row_of(ELEM, nb)[s])) apex = row_of(ELEM, nb)[s];
    const kint s1 = re[0], s2 = re[1], s3 = re[2], s4 = re[3];
    kint f[3];
    // The face opposite vertex kpos, with its vertices ordered so that all four cases have the
    // same orientation in the element. For kpos 2 it leaves out s2 and gives s1, s3, s4.
    switch (kpos) {
      case 1: f[0] = s4, f[1] = s3, f[2] = s2; break;
      case 2: f[0] = s1, f[1] = s3, f[2] = s4; break;
      case 3: f[0] = s4, f[1] = s2, f[2] = s1; break;
      case 4: f[0] = s1, f[1] = s2, f[2] = s3; break;
      default:
        trace(KernelLine().text(" %% tkt3tn: erreur de face tuyau "));
        fail("TKT3TN04", false);
        return Next::stop;
    }
    r.m_farski.IF1 = f[0];
    r.m_farski.IF2 = f[1];
    r.m_farski.IF3 = f[2];
    kint ok = 0;
    fine([&] { tet_eval_face_flip(k, COOR, near, apex, 2.0, ok); });
    flip_allowed = false;
    if (ok == 1) {
      if (NE > nemax - 10) {
        r.m_utvor1.CODERR = 3108;
        r.m_utvor4.LPLMEM = true;
        return Next::stop;
      }
      const kint pair[2] = {e, nb};
      mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
      return Next::again;
    }
  } else {
    flip_allowed = true;
  }
  // Where the segment leaves the second element.
  const kint seg[2] = {near, far};
  kint triple[3] = {e, nb, 0};
  char kind = 'R';
  kint index = 0;
  tet_pipe_step(k, ELEM, NEIG, COOR, 0, seg, triple, kind, index);
  if (!room_for_point()) {
    trace(KernelLine().text(kind == 'F' ? " %% tkt3tn: debordement " : "%% tkt3tn :  debordement "));
    fail(kind == 'F' ? "TKT3TN05" : "TKT3TN06", true);
    return Next::stop;
  }
  kint point = NP + 1;
  SIZE[point - 1] = 0;
  const kint pipe[3] = {e, nb, triple[2]};
  // If the segment leaves nb through a face with a third element behind it, the point goes on that
  // exit face and three elements are opened. Otherwise it goes on the face between e and nb.
  kint mode = kind == 'F' && triple[2] > 0 ? 3 : 2;
  if (mode == 3)
    tet_point_on_face_at_crossing(k, pipe, 3, ELEM, index, seg, point, COOR);
  else
    tet_point_on_face_at_crossing(k, pipe, 2, ELEM, kpos, seg, point, COOR);
  if (flagged()) return Next::stop;
  const double volmin = r.m_volbd.VOLMIN;
  kint s = 1;
  kint added = acount + bcount + 1;
  sync();
  ct6tet(k, ctx, added, mode, pipe[0], pipe[1], pipe[2], point, nemax, NE, ELEM, NEIG, COOR, VELEM, MARK, VWORK, STAMP,
         lists, s);
  r.m_volbd.VOLMIN = volmin;
  if (flagged()) return Next::stop;
  if (s == 1) {
    attempts = 21;
    trace(KernelLine().text(" TKT3TN 1 : probleme de place dansCT6TET"));
  } else {
    ++attempts;
  }
  // s holds the outcome of the first try here, and the second try overwrites it, so the tests
  // further down judge whichever ran last.
  if (s != 0 && mode == 3) {
    // Once more in the pipe start's own face, the point first moved until
    // the six elements it makes are positive.
    point = NP + 1;
    tet_point_on_face_at_crossing(k, pipe, 2, ELEM, kpos, seg, point, COOR);
    if (flagged()) return Next::stop;
    kint outcome = 1;
    fine([&] { kr6tet(k, COOR, ELEM, NEIG, point, e, nb, outcome); });
    if (flagged()) return Next::stop;
    added = acount + bcount + 1;
    ct6tet(k, ctx, added, 2, e, nb, 0, point, nemax, NE, ELEM, NEIG, COOR, VELEM, MARK, VWORK, STAMP, lists, s);
    r.m_volbd.VOLMIN = volmin;
    ++attempts;
    if (flagged()) return Next::stop;
  }
  if (s == 0) return keep(point);
  if (s == 1 || s == 3) {
    attempts = 30;
    trace(KernelLine().text(" TKT3TN 2 : probleme de place dansCT6TET"));
  }
  if (s == 2) ++stats.lost_point;
  if (s == 3) ++stats.lost_edge;
  trace(KernelLine().text(" ----!!!! echec ct6tet arete ").integer(edge));
  // The same single change of ends as for a shell. With attempts set to 30 this is skipped and the
  // edge is given up.
  if (reverse != 0 && attempts < 10) {
    reverse = 0;
    side_b = !side_b;
    return Next::other;
  }
  ++stats.missed_pipes;
  trace(KernelLine().text(" TKT3TN 3 : essai depasse "));
  return Next::abandon;
}

Next Walk::keep(kint p) {
  if (p != NP + 1) {
    // The cavity took in the points just below the new one: they are the
    // A side's last points, so the point now ends the A side.
    if (side_b) {
      trace(KernelLine().text(" VU coq on passe par ici  ").integer(p));
      if (p == first) return Next::abandon;
      side_b = false;
    }
    // With first 51, acount 3, pieces 4 and NP 53, a point returned as 52 has absorbed two: acount
    // falls to 1, pieces to 2 and NP to 51. Counting the point itself then gives 2, 3 and 52.
    const kint absorbed = NP + 1 - p;
    acount -= absorbed;
    pieces -= absorbed;
    NP = p - 1;
  }
  ++pieces;
  NP = p;
  // Progress was made, so a later failure may change ends again.
  ++reverse;
  kint now = p;
  if (side_b) {
    now = npmax - 1 - bcount;
    move(p, now);
    // The point has left its number at the end of the A side, so NP steps back and that number is
    // free again.
    --NP;
    ++bcount;
  } else {
    ++acount;
  }
  side_b = !side_b;
  near = now;
  if (now >= first && VELEM[now - 1] >= 1) chain_pass(now, 0.95, kPassLimit);
  if (flagged()) return Next::stop;
  return Next::other;
}

// Joins both runs, merges points near the ends where possible, spaces the rest and records the
// result. The B side must be renumbered first, because everything after it takes the points to be
// one run from first to first + pieces - 2.
void Walk::complete() {
  renumber_b_side();
  if (NP < first) {
    first = 0;
  } else {
    auto tidy = [&] {
      // Tries the first point against a0, then the last against b0; an outcome of 0 means the
      // point is gone and the edge has one piece fewer. With first 51 and 4 pieces the last point
      // is 53.
      kint added = pieces - 1, outcome = 1;
      tet_collapse_added_point(k, first, added, ELEM, NEIG, COOR, NP, first, a0, VELEM, MARK, STAMP, outcome);
      if (outcome == 0) --pieces;
      added = pieces - 1;
      const kint last = first + pieces - 2;
      tet_collapse_added_point(k, first, added, ELEM, NEIG, COOR, NP, last, b0, VELEM, MARK, STAMP, outcome);
      if (outcome == 0) --pieces;
      first = std::min(first, NP);
    };
    tidy();
    if (flagged()) return;
    // The run spaced along the edge, joined neighbours merged.
    if (pieces > 2) {
      kint last = first + pieces - 2, intervals = pieces;
      const kint e[2] = {a0, b0}, bound = first - 1;
      fine([&] { posiab(k, intervals, ELEM, NEIG, nemax, NE, COOR, npmax, NP, e, first, last, bound, VELEM, MARK, STAMP); });
      if (flagged()) return;
      pieces = last - first + 2;
    }
    // Spacing moves or merges points, so the ones next to the ends are tried once more.
    tidy();
    if (flagged()) return;
    trace(KernelLine().text(" +++++++++  ").integer(pieces).text(" MORCEAUX ").integer(first)
              .integer(first + pieces - 2).text(" POUR L'ARETE ").integer(a0).integer(b0).text(" : ").integer(edge));
    if (pieces == 1) first = 0;
  }
  if (pieces > 1) {
    // The mean size of the two ends is divided among the pieces: sizes 2 and 4 with three pieces
    // give each point 1.
    const double size = (SIZE[a0 - 1] + SIZE[b0 - 1]) / 2 / static_cast<double>(pieces);
    for (kint p = first; p <= first + pieces - 2; ++p) SIZE[p - 1] = size;
  }
  // Stored before the passes below, because ctx points to RESULT and its chain count includes this
  // edge. An edge recovered without points is stored as 1, 0.
  RESULT[2 * edge - 2] = pieces;
  RESULT[2 * edge - 1] = first;
  sync();
  length_pass(a0, kPassLimit);
  if (pieces > 1)
    for (kint p = first; p <= first + pieces - 2 && !flagged(); ++p) {
      const kint e = VELEM[p - 1];
      if (e < 1) continue;
      kint v[4];
      std::copy_n(row_of(ELEM, e), 4, v);
      for (kint w : v) length_pass(w, kPassLimit);
    }
  length_pass(b0, kPassLimit);
}

// The ends of size 0 or less: the mean absolute size of their ball.
void Walk::sizes_of_ends(kint which) {
  // Covers the pairs up to the chain count, so the caller sets that to the full number first.
  // which picks the first or second end of each pair.
  for (kint i = 1; i <= ctx.chain_count; ++i) {
    const kint x = MISS[2 * i - 2 + which];
    if (SIZE[x - 1] > 0 || VELEM[x - 1] < 1) continue;
    kint count = 0;
    boulem(k, ELEM, NEIG, x, VELEM[x - 1], work, count, kList, MARK, STAMP);
    if (count <= 0) {
      trace(KernelLine().text(" boule trop longue en ").integer(x).text(" poids ").real(SIZE[x - 1]));
      continue;
    }
    double sum = 0;
    for (kint j = 0; j < count; ++j) {
      const kint *row = row_of(ELEM, work[j]);
      if (!holds(row, x)) {
        trace(KernelLine().text(" incoherent dans poids ").integer(x));
        fail(which == 0 ? "TKT3TN07" : "TKT3TN08", false);
        return;
      }
      for (int s = 0; s < 4; ++s)
        if (row[s] != x) sum += std::fabs(SIZE[row[s] - 1]);
    }
    // Each element adds three sizes, and a neighbour counts once per element it shares with the
    // vertex. Two elements with sizes 1, 1, 4 each give 12 / 6 = 2.
    SIZE[x - 1] = sum / (3 * static_cast<double>(count));
  }
}

}  // namespace

// Puts the pairs in the order given by INDEX, whose signs are ignored: 3, -1, 2 brings pair 3 to
// the front, then 1, then 2. Afterwards INDEX counts 1 to COUNT and the used part of WORK is zero.
void trremi(const kint &k, kint *PAIRS, kint *INDEX, const kint &COUNT, kint *WORK, const kint &CAPACITY) {
  KernelRecord &r = tet_sd_record(k);
  if (CAPACITY < COUNT) {
    if (r.m_utvor1.IMPRE < 0)
      tet_unit_write(k, KernelUnits::kStandardOutput, KernelLine().text(" deborde dans trremi ").integer(COUNT).view());
    r.m_utvor6.NAMERR.assign("TRREMI  ");
    r.m_utvor4.LPLMEM = true;
    return;
  }
  // The pairs are gathered in WORK first, since writing straight into PAIRS would destroy pairs
  // still to be read.
  for (kint i = 1; i <= COUNT; ++i) {
    const kint j = std::llabs(INDEX[i - 1]);
    WORK[2 * i - 2] = PAIRS[2 * j - 2];
    WORK[2 * i - 1] = PAIRS[2 * j - 1];
  }
  for (kint i = 1; i <= COUNT; ++i) {
    PAIRS[2 * i - 2] = WORK[2 * i - 2];
    PAIRS[2 * i - 1] = WORK[2 * i - 1];
    WORK[2 * i - 2] = WORK[2 * i - 1] = 0;
    INDEX[i - 1] = i;
  }
}

void tkt3tn(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &LOW, const kint &HIGH, const kint &NMISS, kint *MISS, kint *ORDER, kint *RESULT, kint *MARK,
            kint *WORK, const kint &WORKCAP, kint &STAMP, const CavityLists &LISTS, kint *VWORK) {
  if (NMISS < 1) return;
  KernelRecord &r = tet_sd_record(k);
  // From here on MISS is in its new order, and RESULT follows that order rather than the one the
  // caller passed in.
  trremi(k, MISS, ORDER, NMISS, WORK, WORKCAP);
  if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
  r.m_areski.NP2S2 = NEHEAD / 2;
  // The walk's two lists of 2,048 entries belong to this call, never to
  // static storage: two sessions run it at once.
  std::unique_ptr<Walk> walk(new Walk{k, r, EENT, EHEAD, NEHEAD, ELEM, NEIG, NEMAX, NE, COOR, SIZE, VELEM, NPMAX, NP,
                                      LOW, HIGH, MISS, RESULT, MARK, STAMP, LISTS, VWORK});
  Walk &w = *walk;
  w.ctx = {EENT, EHEAD, NP, 0, MISS, RESULT, 0, 0, NP + 1, NPMAX};
  // Sets how many recovered edges pass between two clean-up sweeps: 200 for 1200 missing edges,
  // and never fewer than 100.
  const kint every = std::max<kint>(NMISS / 6, 100);
  kint since = 0, recovered = 0;
  for (kint i = 1; i <= NMISS; ++i) {
    if (tet_check_interrupt(k) != 0) return;
    w.run_edge(i);
    if (w.flagged() || tet_check_interrupt(k) != 0) return;
    // An abandoned edge does not count towards the next sweep.
    if (RESULT[2 * i - 2] == 0) continue;
    ++recovered;
    if (++since >= every) {
      since = 0;
      w.fine([&] { tet_flip23_sweep(k, ELEM, NEIG, NEMAX, NE, COOR, VELEM); });
      // Lets the length passes take in the edges handled so far, but none still to come.
      w.ctx.chain_count = i;
      for (kint p = 9; p <= NP && !w.flagged(); ++p) w.length_pass(p, kPassLimit);
      if (w.flagged()) return;
    }
  }
  w.ctx.chain_count = NMISS;
  // First ends are done before second ends, so a size filled in here can already enter the means
  // of the next round.
  w.sizes_of_ends(0);
  if (w.flagged()) return;
  w.sizes_of_ends(1);
  if (w.flagged()) return;
  // This has to come after both rounds, which pick their vertices by a size of 0 or less. It still
  // matters for vertices they skipped, whose size may be negative.
  for (kint i = 1; i <= NMISS; ++i)
    for (int j = 0; j < 2; ++j) SIZE[MISS[2 * i - 2 + j] - 1] = std::fabs(SIZE[MISS[2 * i - 2 + j] - 1]);
  // The statistics are printed only when tracing is on and at least one edge was not recovered.
  if (w.tracing() && recovered < NMISS) {
    const Statistics &s = w.stats;
    w.trace(KernelLine().text(" on a coupe ").integer(recovered).text(" aretes sur ").integer(NMISS));
    const std::pair<const char *, kint> rows[] = {
        {" nombre de coquilles manquees           ", s.missed_shells},
        {" nombre de tuyaux    manques            ", s.missed_pipes},
        {" nombre de pincements presumes          ", s.pinches},
        {" dont avec Steiner                      ", s.steiner_pinches},
        {" nombre de pincements par perte point   ", s.lost_point},
        {" nombre de pincements par perte arete   ", s.lost_edge},
        {" nombre de boules infinies              ", s.infinite_balls},
        {" nombre de boules infinies  recuperees  ", s.recovered_balls},
        {" nombre de points perdus                ", s.lost_points},
        {" nombre de stationarites                ", s.stationary}};
    for (const auto &[label, count] : rows) w.trace(KernelLine().text(label).integer(count));
  }
}

}  // namespace qv::tetra
