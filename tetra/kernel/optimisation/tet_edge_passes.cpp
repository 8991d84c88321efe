/*
 * Improves a tetrahedral mesh by removing edges: the elements around an edge are gathered as its
 * shell and replaced by others that do without it. The whole-mesh passes set NP2S2, FACTOR and
 * REFUS in the kernel record, measure each live element and try the edges of a bad one until one
 * goes. The two local routines work around a vertex or a new element and rely on NP2S2 as already
 * set. Edges held by the hash are passed over throughout. A removal makes gathered shells and
 * balls stale, so each search ends there and starts again from fresh data.
 */
#include "tetra/kernel/optimisation/tet_edge_passes.h"

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_ball_relocation.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"
#include "tetra/kernel/operators/tet_shell_rebalance.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/operators/tet_small_shell_removal.h"
#include "tetra/kernel/operators/tet_swap_update.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {
constexpr kint kBallCap = 512;
constexpr kint kShellCap = 6;
// Spare element slots kept below NEMAX. One removal here adds at most two elements, so testing
// after each growing removal is enough.
constexpr kint kRoom = 10;
constexpr int kMaxPasses = 100;
// Brings the measure S^(3/2) / 6V to a scale where the regular element, 12 sqrt 3 or about 20.78,
// comes to about 1. The base threshold is then 41.875 and the later one about 52.08.
constexpr double kScale = 0.048;
constexpr double kBaseThreshold = 2.01 / kScale;
constexpr double kLaterThreshold = 2.5 / kScale;
constexpr double kInvertedBound = 0.0912;

// Element and point numbers start at 1 while the arrays start at 0, hence the shift here and in
// distance2.
kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

double distance2(const double *COOR, kint a, kint b) {
  return qv::dist2_3(COOR + 3 * (a - 1), COOR + 3 * (b - 1));
}

// CRITER := the squared lengths, NUMERO := 1..6; returns their sum.
double load_edges(KernelRecord &r, const kint *row, const double *COOR) {
  double s = 0;
  for (int j = 1; j <= 6; ++j) {
    r.m_criedg.CRITER(j) = distance2(COOR, row[kLocalEdges[j - 1][0]], row[kLocalEdges[j - 1][1]]);
    r.m_triedg.NUMERO(j) = j;
    s += r.m_criedg.CRITER(j);
  }
  return s;
}

// True when the edge (a, b) is held by the hash; IEX1, IEX2 := (a, b).
bool held(const kint &k, const kint *EENT, const kint *EHEAD, kint a, kint b, bool &old) {
  KernelRecord &r = tet_sd_record(k);
  r.m_areski.IEX1 = a;
  r.m_areski.IEX2 = b;
  // The flag old tells the caller that both ends are at most NP2S2, even when the edge is not
  // held. Old but not held is what makes an edge a candidate for a later split.
  old = a <= r.m_areski.NP2S2 && b <= r.m_areski.NP2S2;
  return old && tet_edge_hash_lookup(k, EENT, EHEAD) != 0;
}

// The rebalancing removal of `edge` through its shell L(1..n): 0 nothing,
// else the shell size it replaced.
kint rebalance_shell_unjudged(const kint &k, kint *ELEM, kint *NEIG, kint &NE, const double *COOR, kint *VELEM,
                              const kint *edge, kint *L, kint n) {
  // A ring of n vertices around the edge is filled with n - 2 triangles, each joined to both ends,
  // so n elements become 2(n - 2): 3 give 2, 4 give 4, 5 give 6 and 6 give 8. Hence only sizes 5
  // and 6 need new slots, and the returned size tells the caller whether to check the room.
  const kint a = edge[0], b = edge[1];
  kint ring[6];
  kint done = 0;
  switch (n) {
    case 3:
      tet_remove_shell3_edge_min_angle(k, ELEM, NEIG, VELEM, COOR, done, L, a, b);
      return done ? 3 : 0;
    case 4: {
      tet_shell_ring_small(k, ELEM, L, n, a, b, ring);
      kint choice = 0;
      tet_shell4_rebalance(k, COOR, ring, a, b, choice);
      // A ring of four has two diagonals, so anything but 1 or 2 means that no swap was chosen and
      // the mesh stays untouched.
      if (choice != 1 && choice != 2) return 0;
      tet_swap_update_4_4(k, L, choice, edge, ELEM, NEIG, VELEM);
      return 4;
    }
    case 5: {
      tet_shell_ring_5(k, ELEM, L, a, b, ring);
      kint fan = 0;
      tet_shell5_rebalance(k, COOR, ring, a, b, fan);
      if (fan < 1 || fan > 5) return 0;
      tet_swap_update_5_6(k, L, fan, edge, ELEM, NEIG, NE, VELEM);
      return 5;
    }
    case 6: {
      tet_shell_ring_6(k, ELEM, L, a, b, ring);
      const double q = tet_shell6_rebalance_screen(k, COOR, a, b, ring);
      // Written in the negative so that a q that is not a number is refused as well.
      if (!(q <= tet_sd_record(k).m_compte.REFUS)) return 0;
      kint h = 0;
      // The search receives only the record, so the screen above must have run for this same ring.
      // The pick then settles on one of the 14 triangulations of a hexagon.
      tet_pattern_search_step_c(k, h);
      if (h == 0) return 0;
      tet_shell6_rebalance_pick(k, q, h);
      if (h < 1 || h > 14) return 0;
      tet_swap_update_6_8(k, L, h, edge, ELEM, NEIG, NE, VELEM);
      return 6;
    }
    default:
      return 0;
  }
}

// The same under the caller's judge: a removal it does not accept is put back.
kint rebalance_shell(const kint &k, kint *ELEM, kint *NEIG, kint &NE, const double *COOR, kint *VELEM,
                     const kint *edge, kint *L, kint n, const TetChangeJudge *judge) {
  TetShellUndo undo;
  double before = 0;
  // The copy has to be taken before the mesh changes. Without a judge, or for a shell too large to
  // copy, the removal goes through unjudged; the passes here gather at most six elements, which
  // always fit.
  if (!judge || !undo.take(*judge, ELEM, NEIG, VELEM, L, n, NE, before))
    return rebalance_shell_unjudged(k, ELEM, NEIG, NE, COOR, VELEM, edge, L, n);
  const kint size = rebalance_shell_unjudged(k, ELEM, NEIG, NE, COOR, VELEM, edge, L, n);
  // The judge is asked only about a removal that took place. After a refusal NE is back at its old
  // value and the result 0 lets the caller try its next edge.
  if (size == 0 || undo.accepted(*judge, ELEM, NE, before)) return size;
  undo.restore(ELEM, NEIG, VELEM, NE);
  return 0;
}

}  // namespace

double tet_edge_shell_threshold(const double &TARGET, const kint &PASS) {
  // Also takes a TARGET that is not a number. Above 4, the first pass uses half of TARGET on the
  // normalised scale: 6 gives 62.5, while 4.01 gives about 41.77 and is raised to 41.875.
  if (!(TARGET > 4)) return kBaseThreshold;
  if (PASS > 1) return kLaterThreshold;
  const double t = TARGET / kScale * 0.5;
  return std::isnan(t) ? kBaseThreshold : std::max(t, kBaseThreshold);
}

void tet_optimise_edge_shells(const kint &k, const kint *EENT, const kint *EHEAD, const kint &HASH_RANGE,
                              kint *ELEM, kint *NEIG, const kint &PROCESS_ALL, const kint &NEMAX, kint &NE,
                              double *COOR, double *SIZE, const kint &NPMAX, kint &NP, kint *VELEM,
                              const double &TARGET, const kint &SPLIT_MODE, kint *FLAGS,
                              const TetChangeJudge *JUDGE) {
  KernelRecord &r = tet_sd_record(k);
  // These values must be in the record before the first lookup or removal: held reads NP2S2, and
  // the screening of six-element shells reads REFUS.
  r.m_areski.NP2S2 = HASH_RANGE / 2;
  r.m_compte.FACTOR = 0.99;
  r.m_compte.REFUS = 0.024;
  if (NE >= NEMAX - kRoom) return;
  kint shell[kBallCap];
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const double threshold = tet_edge_shell_threshold(TARGET, pass + 1);
    kint changes = 0;
    // NE is read again at each step, so elements appended by a removal are visited in the same
    // pass.
    for (kint e = 1; e <= NE; ++e) {
      kint *row = row_of(ELEM, e);
      if (row[0] < 1) continue;
      const double s = load_edges(r, row, COOR);
      const double z = s * std::sqrt(s) / tet_element_volume_sorted(k, row, COOR);
      // A negative volume gives a negative z, which is flagged here and then skipped unless
      // PROCESS_ALL is set. A z that is not a number fails the comparison and is treated as bad.
      // FLAGS is indexed by e itself, not e - 1.
      if (z < threshold) {
        if (z <= kInvertedBound) FLAGS[e] = -100;
        if (PROCESS_ALL == 0) continue;
      }
      tet_sort6_reals(k);
      int old_edges = 0;
      kint free_a = 0, free_b = 0, free_j = 0;
      bool removed = false;
      for (int i = 1; i <= 6 && !removed; ++i) {
        // NUMERO is now in sorted order, longest edge first, and is read from the shared record on
        // every turn.
        const kint j = r.m_triedg.NUMERO(i);
        const kint edge[2] = {row[kLocalEdges[j - 1][0]], row[kLocalEdges[j - 1][1]]};
        bool old = false;
        const bool keep = held(k, EENT, EHEAD, edge[0], edge[1], old);
        if (old) ++old_edges;
        if (keep) continue;
        // Overwritten at each free old edge, so when no removal succeeds the shortest of them is
        // left for the split.
        if (old) free_a = edge[0], free_b = edge[1], free_j = j;
        kint n = 0;
        tet_edge_shell_checked(k, e, edge[0], edge[1], ELEM, NEIG, n, kShellCap, shell);
        const kint size = rebalance_shell(k, ELEM, NEIG, NE, COOR, VELEM, edge, shell, n, JUDGE);
        if (size == 0) continue;
        removed = true;
        // Only shells of five or six enlarge the mesh, so only they can use up the reserve; the
        // whole optimisation then ends.
        if (size >= 5 && NE >= NEMAX - kRoom) return;
        ++changes;
      }
      // A judged pass does not split: the new vertex's shell is not undone.
      if (removed || old_edges <= 3 || SPLIT_MODE != 1 || JUDGE || !(kScale * z > 10) || free_j == 0) continue;
      // Three old vertices give three old edges and four give six, so more than three means that
      // all four vertices are old. The shell is gathered anew with the larger cap, since the loop
      // reused the array and stopped at six elements.
      kint n = 0;
      tet_edge_shell_checked(k, e, free_a, free_b, ELEM, NEIG, n, kBallCap, shell);
      if (n < 1) continue;
      // Local edges are numbered so that opposite ones add up to 7: the edge facing 2 is 5.
      const kint opposite = 7 - free_j;
      kint ok = 0;
      casco4(k, free_a, free_b, row[kLocalEdges[opposite - 1][0]], row[kLocalEdges[opposite - 1][1]], n,
             shell, ELEM, NEIG, COOR, SIZE, NEMAX, NE, NPMAX, NP, VELEM, ok);
    }
    // Another pass must be worth its cost: with 1000 elements it takes more than 50 removals, with
    // 100 more than 10. Splits are not counted.
    if (changes <= std::max<kint>(NE / 20, 10)) return;
  }
}

namespace {

// The older edge removals: elements 1 up to the current NE, measure on the
// spot, all six edges longest first through the rebalancing evaluators.
// NAN_BAD: an element whose measure is not a number is treated too.
void remove_bad_edges(const kint &k, const OptimiseMesh &m, double calitm, bool split, bool nan_bad = false) {
  KernelRecord &r = tet_sd_record(k);
  r.m_compte.FACTOR = 0.99;
  r.m_compte.REFUS = 0.024;
  r.m_areski.NP2S2 = m.NV2 / 2;
  if (m.NE >= m.NEMAX - kRoom) return;
  // On the normalised scale these bounds are 4 and 2.1, since 0.048 times 83.33 is 4 and 0.048
  // times 43.75 is 2.1.
  const double threshold = calitm > 4.0 ? 83.33333333333333 : 43.75;
  kint shell[kBallCap];
  for (kint e = 1; e <= m.NE; ++e) {
    kint *row = row_of(m.ELEM, e);
    if (row[0] < 1) continue;
    const double s = load_edges(r, row, m.COOR);
    const double z = s * std::sqrt(s) / tet_element_volume_sorted(k, row, m.COOR);
    if (z <= kInvertedBound) m.MARK[e] = -100;
    // Negated so that a measure that is not a number is skipped unless nan_bad asks for it.
    if (!(z >= threshold) && !(nan_bad && std::isnan(z))) continue;
    tet_sort6_reals(k);
    int old_edges = 0;
    bool inner = false, removed = false;
    kint last_a = 0, last_b = 0, last_j = 0;
    for (int i = 1; i <= 6 && !removed; ++i) {
      const kint j = r.m_triedg.NUMERO(i);
      const kint edge[2] = {row[kLocalEdges[j - 1][0]], row[kLocalEdges[j - 1][1]]};
      bool old = false;
      const bool keep = held(k, m.EENT, m.EHEAD, edge[0], edge[1], old);
      if (old) ++old_edges;
      if (old && !keep) inner = true, last_a = edge[0], last_b = edge[1], last_j = j;
      if (keep) continue;
      kint n = 0;
      tet_edge_shell_checked(k, e, edge[0], edge[1], m.ELEM, m.NEIG, n, kShellCap, shell);
      const kint size = rebalance_shell(k, m.ELEM, m.NEIG, m.NE, m.COOR, m.VELEM, edge, shell, n, nullptr);
      if (size == 0) continue;
      removed = true;
      if (size >= 5 && m.NE >= m.NEMAX - kRoom) return;
    }
    // Six old edges mean four old vertices, and inner that at least one of those edges is free.
    // With calitm = 5 the split needs z above 125, or 6 on the normalised scale.
    if (removed || !split || old_edges != 6 || !inner || !(z > 25 * calitm)) continue;
    kint n = 0;
    tet_edge_shell_checked(k, e, last_a, last_b, m.ELEM, m.NEIG, n, kBallCap, shell);
    if (n < 1) continue;
    const kint opposite = 7 - last_j;
    kint ok = 0;
    casco4(k, last_a, last_b, row[kLocalEdges[opposite - 1][0]], row[kLocalEdges[opposite - 1][1]], n, shell,
           m.ELEM, m.NEIG, m.COOR, m.SIZE, m.NEMAX, m.NE, m.NPMAX, m.NP, m.VELEM, ok);
  }
}

}  // namespace

void tet_remove_bad_edges_sorted(const kint &k, const OptimiseMesh &m, const double &CALITM) {
  remove_bad_edges(k, m, CALITM, false);
}

void tet_remove_bad_edges_split(const kint &k, const OptimiseMesh &m, const double &CALITM) {
  remove_bad_edges(k, m, CALITM, true);
}

void tet_remove_very_bad_element_edges(const kint &k, const OptimiseMesh &m) {
  // Any reference above 4 sets the bar at 250 / 3.
  remove_bad_edges(k, m, 5.0, false, true);
}

// The first round looks only at the element VELEM gives for V, and later rounds at the rest of the
// ball. A round without a removal ends the call, so the ball is reached only once that first
// element has yielded one. A LIMIT of zero or less does nothing.
void tet_swap_edges_around_vertex(const kint &k, const kint &V, kint &CHANGES, const kint &LIMIT,
                                  const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG, const kint &NEMAX,
                                  kint &NE, const double *COOR, kint *VELEM, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  CHANGES = 0;
  if (V < 1) return;
  kint cap = kShellCap;
  kint ball[kBallCap];
  kint shell[kShellCap];
  for (bool first = true; CHANGES < LIMIT; first = false) {
    // Read again every round, because a removal may have given V another entry element.
    const kint e0 = VELEM[V - 1];
    if (e0 <= 0 || row_of(ELEM, e0)[0] < 1) return;
    kint n = 1, from = 0;
    ball[0] = e0;
    if (!first) {
      boulem(k, ELEM, NEIG, V, e0, ball, n, kBallCap, MARK, STAMP);
      if (n <= 1) return;
      from = 1;
    }
    bool removed = false;
    for (kint i = from; i < n && !removed; ++i) {
      const kint e = ball[i];
      kint *row = row_of(ELEM, e);
      if (row[0] < 1) continue;
      load_edges(r, row, COOR);
      tet_sort6_reals(k);
      for (int j = 1; j <= 6 && !removed; ++j) {
        const kint local = r.m_triedg.NUMERO(j);
        const kint edge[2] = {row[kLocalEdges[local - 1][0]], row[kLocalEdges[local - 1][1]]};
        bool old = false;
        if (held(k, EENT, EHEAD, edge[0], edge[1], old)) continue;
        kint m = 0;
        tet_edge_shell_checked(k, e, edge[0], edge[1], ELEM, NEIG, m, cap, shell);
        kint done = 0;
        if (m >= 3) tet_try_shell_swap(k, ELEM, NEIG, NE, COOR, VELEM, edge, shell, m, done);
        if (done == 0) continue;
        removed = true;
        ++CHANGES;
        // With little room left, the cap of 4 confines later rounds to shells whose removal adds
        // no element.
        if (m >= 5 && NE >= NEMAX - kRoom) cap = 4;
      }
    }
    if (!removed) return;
  }
}

// Makes at most one edge removal in the balls of E's vertices above NP2S2, then relocates its
// vertices above FIRST_MOVABLE. No NEMAX is passed in, so the caller must have left room for a
// removal that adds elements.
void tet_improve_new_element(const kint &k, const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                             kint &NE, double *COOR, const kint &FIRST_MOVABLE, kint *VELEM, const kint &E,
                             const double &REFERENCE, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  if (E < 1 || row_of(ELEM, E)[0] < 1) return;
  kint ball[kBallCap];
  kint shell[kShellCap];
  bool removed = false;
  for (int p = 0; p < 4 && !removed; ++p) {
    const kint v = row_of(ELEM, E)[p];
    if (v <= r.m_areski.NP2S2) continue;
    kint n = 0;
    boulem(k, ELEM, NEIG, v, VELEM[v - 1], ball, n, kBallCap, MARK, STAMP);
    for (kint i = 0; i < n && !removed; ++i) {
      const kint *row = row_of(ELEM, ball[i]);
      for (int j = 0; j < 6 && !removed; ++j) {
        const kint edge[2] = {row[kLocalEdges[j][0]], row[kLocalEdges[j][1]]};
        r.m_areski.IEX1 = edge[0];
        r.m_areski.IEX2 = edge[1];
        if (edge[0] <= r.m_areski.NP2S2 && edge[1] <= r.m_areski.NP2S2 &&
            tet_edge_hash_lookup_checked(k, EENT, EHEAD) != 0)
          continue;
        kint m = 0;
        tet_edge_shell_checked(k, ball[i], edge[0], edge[1], ELEM, NEIG, m, kShellCap, shell);
        if (m < 1) continue;
        kint done = 0;
        tet_try_shell_swap(k, ELEM, NEIG, NE, COOR, VELEM, edge, shell, m, done);
        removed = done != 0;
      }
    }
  }
  // The removal may have consumed E itself, and its row must be live to give vertices and to seed
  // the balls below.
  if (row_of(ELEM, E)[0] < 1) return;
  for (int p = 0; p < 4; ++p) {
    const kint v = row_of(ELEM, E)[p];
    if (v <= FIRST_MOVABLE) continue;
    kint n = 0;
    // E contains v, so it can seed the ball directly. Each ball is gathered just before its vertex
    // moves, and the new position goes into COOR.
    boulem(k, ELEM, NEIG, v, E, ball, n, kBallCap, MARK, STAMP);
    if (n < 1) continue;
    tet_relocate_vertex_in_ball(k, ELEM, ball, n, COOR, v, 4, 9.0631, REFERENCE);
  }
}

}  // namespace qv::tetra
