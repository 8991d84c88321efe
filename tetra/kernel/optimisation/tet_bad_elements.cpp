/*
 * Improves tetrahedra whose edge quality measure is too large, by swapping edges, splitting
 * elements and moving vertices. Three entry points share one driver and differ only in the flags
 * they pass, which choose the limits, the split routines and the stopping rules. The driver first
 * moves vertices where its mode asks for it, then walks the elements twice with swaps and splits,
 * then sweeps over the edges until too few removals are won, and ends with a relocation. The
 * sweeps read measures stored in QUAL, which each edge removal has to keep up to date, while MARK
 * carries both the stamps and the value -100 for finished elements.
 */
#include "tetra/kernel/optimisation/tet_bad_elements.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/optimisation/tet_break_elements.h"
#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/optimisation/tet_vertex_passes.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

constexpr double kNorm = 0.2041242;
// Dividing by this takes a limit to the scale of tet_element_edge_quality: 1.85 becomes about
// 38.54.
constexpr double kEdgeScale = 0.048;
constexpr double kLowTargetMeasure = 122.4744542783266;  // 1.2 / kNorm / kEdgeScale
constexpr double kLowTargetAspect = 5.878773805359677;   // 1.2 / kNorm
constexpr double kBadAspect = 9.553007433709476;         // 1.95 / kNorm
constexpr double kInverted = 0.0912;
constexpr int kMaxSweeps = 14;

// The recovery generation is the older one with the recovery mode's own
// numbers: FACTOR 1.01, the general thresholds at any target, three
// attempts per element, the three longest edges of a swept element and
// the skip marks kept by the sweeps, the closing relocation at 1 / 0.024.
struct Generation {
  // The recovery entry sets this flag too, so a test on older alone covers both; where the two
  // differ, recovery has to be tested first.
  bool older;
  bool quadratic;
  bool recovery = false;
};

// max(x, bound), the bound also when x is not a number.
double at_least(double x, double bound) { return x > bound ? x : bound; }

// skip, heavy and finished are compared with the element measure; very_bad and bad are passed on
// to the split routines and lack the division by kEdgeScale.
struct Thresholds {
  double skip, heavy, finished, very_bad, bad;
};

Thresholds thresholds(double t, Generation g) {
  Thresholds h{};
  if (g.recovery) {
    // On the measure's scale: the thresholds are read against 0.048 x it.
    const RecoverySweepLimits l = tet_recovery_sweep_limits(t, 0, 0, 0);
    // The point limit of the recovery limits is not used here, which is why the call above can
    // pass zeros for the point counts.
    h.finished = 1.85 / kEdgeScale;
    h.skip = l.poor / kEdgeScale;
    h.heavy = l.very_poor / kEdgeScale;
    h.very_bad = l.splits;
    h.bad = l.best_split;
    return h;
  }
  h.finished = std::min(g.older ? t : t / 2, 1.85) / kEdgeScale;
  // With skip equal to heavy, no element can lie between them: whatever is bad enough to be
  // treated goes to the very-bad split.
  if (t < 1.5) {
    h.skip = h.heavy = kLowTargetMeasure;
    h.very_bad = h.bad = kLowTargetAspect;
    return h;
  }
  // The lower bounds rule for small targets. With t = 2 in the newer, non-quadratic mode, skip is
  // 1.5 / kNorm / kEdgeScale, about 153, and heavy is 10 on the same scale, about 1021.
  h.skip = std::max(g.older ? t / 4 : t / 5, 1.5) / kNorm / kEdgeScale;
  h.heavy = (g.quadratic ? std::max(0.75 * t, 8.0) : std::max(1.45 * t, 10.0)) / kNorm / kEdgeScale;
  h.very_bad = std::max(0.9 * t, 1.99) / kNorm;
  h.bad = kBadAspect;
  return h;
}

double measure(const kint &k, const OptimiseMesh &m, kint e) {
  double q = 0;
  tet_element_edge_quality(k, m.row(e), m.COOR, q);
  return q;
}

bool all_fixed(const OptimiseMesh &m, kint e) {
  const kint *row = m.row(e);
  return row[0] <= m.NPFIX && row[1] <= m.NPFIX && row[2] <= m.NPFIX && row[3] <= m.NPFIX;
}

// Edge removals around the vertex in slot r (1 or 2), then slot r + 2
// (with ROOM_FIRST only while the element array has room).
bool swaps_around(const kint &k, const OptimiseMesh &m, kint e, int r, bool room_first) {
  // r = 1 takes the first and third vertex of the row, r = 2 the second and fourth. Both are read
  // before any swap, because a swap may rewrite the row of e.
  const kint first = m.row(e)[r - 1], second = m.row(e)[r + 1];
  kint changes = 0;
  tet_swap_edges_around_vertex(k, first, changes, 2, m.EENT, m.EHEAD, m.ELEM, m.NEIG, m.NEMAX, m.NE, m.COOR,
                               m.VELEM, m.MARK, m.STAMP);
  if (changes > 0) return true;
  if (room_first && !m.element_room()) return false;
  tet_swap_edges_around_vertex(k, second, changes, 2, m.EENT, m.EHEAD, m.ELEM, m.NEIG, m.NEMAX, m.NE, m.COOR,
                               m.VELEM, m.MARK, m.STAMP);
  return changes > 0;
}

// Carries the limits through a walk over the elements. r is kept from one element to the next, so
// the starting vertex pair also depends on how many attempts came before.
struct ElementSteps {
  const kint &k;
  const OptimiseMesh &m;
  Thresholds h;
  Generation g;
  double t;
  kint nplim;
  int r = 2;

  // Marks a good element finished; true when it is to be left.
  bool good_enough(kint e, double q) {
    // There are three bands: above skip the element is treated, at or below finished it is also
    // marked, and in between it is left unmarked.
    if (q > h.skip) return false;
    if (q <= h.finished) m.MARK[e] = -100;
    // In quadratic mode an element with four fixed vertices is worked on even when its measure is
    // good.
    return !(g.quadratic && all_fixed(m, e));
  }

  // The split route by measure; true when the very-bad route changed the mesh.
  bool split_route(kint e, double q) {
    if (!m.element_room()) return false;
    if (q <= h.heavy) {
      if (m.NP < nplim) {
        if (g.older)
          tet_break_bad_element_older(k, e, h.bad, m);
        else
          tet_break_bad_element(k, e, h.bad, m, g.quadratic ? 1 : 0);
      }
      // Also false when the split did change the mesh, so the caller makes no further attempt on
      // this element.
      return false;
    }
    if (m.NP > nplim) return false;
    kint result = 0;
    if (g.recovery)
      tet_break_very_bad_element_recovery(k, e, h.very_bad, m, t, result);
    else if (g.older)
      tet_break_very_bad_element_older(k, e, h.very_bad, m, t, result);
    else
      tet_break_very_bad_element(k, e, h.very_bad, m, t, result, g.quadratic ? 1 : 0);
    return result == 1;
  }

  // Attempts while one changes the mesh, the other vertex pair each time:
  // two, three in the recovery generation.
  void element(kint e) {
    if (m.MARK[e] == -100 || !m.live(e)) return;
    const int attempts = g.recovery ? 3 : 2;
    for (int a = 1; a <= attempts; ++a) {
      // The swaps of the attempt before may have retired this slot, and the measure must be taken
      // again in any case.
      if (!m.live(e)) return;
      const double q = measure(k, m, e);
      if (good_enough(e, q) || !m.element_room()) return;
      // Alternates 2, 1, 2: starting from 2, the first attempt uses the first and third vertices.
      r = 3 - r;
      if (swaps_around(k, m, e, r, g.recovery)) continue;
      if (!split_route(e, q)) return;
    }
  }
};

// The longest and second longest local edges of row, from CRITER.
void longest_two(KernelRecord &r, const kint *row, const double *COOR, int &first, int &second) {
  // Squared lengths are enough for a comparison. On a tie the earlier edge stays first: 4, 9, 1,
  // 9, 2, 3 gives edge 2 as longest and edge 4 as second.
  for (int j = 1; j <= 6; ++j)
    r.m_criedg.CRITER(j) = qv::dist2_3(geom::vertex(COOR, row[kLocalEdges[j - 1][0]]),
                                                  geom::vertex(COOR, row[kLocalEdges[j - 1][1]]));
  first = 1, second = 2;
  if (r.m_criedg.CRITER(2) > r.m_criedg.CRITER(1)) first = 2, second = 1;
  for (int j = 3; j <= 6; ++j) {
    if (r.m_criedg.CRITER(j) > r.m_criedg.CRITER(first)) {
      second = first;
      first = j;
    } else if (r.m_criedg.CRITER(j) > r.m_criedg.CRITER(second)) {
      second = j;
    }
  }
}

bool sweep_edge(const kint &k, const OptimiseMesh &m, kint e, int j, kint &cap, double *QUAL,
                kint *shell_size = nullptr) {
  const kint *row = m.row(e);
  return tet_remove_edge_refreshing(k, m, e, row[kLocalEdges[j - 1][0]], row[kLocalEdges[j - 1][1]], cap, QUAL,
                                    shell_size);
}

// The three longest edges of e, longest first, tried until one is removed;
// CHANGES grows by 1, by 2 for a shell of six.
bool sweep_longest_three(const kint &k, const OptimiseMesh &m, kint e, kint &cap, double *QUAL, kint &changes) {
  KernelRecord &r = tet_sd_record(k);
  const kint *row = m.row(e);
  for (int j = 1; j <= 6; ++j)
    r.m_criedg.CRITER(j) =
        qv::dist2_3(geom::vertex(m.COOR, row[kLocalEdges[j - 1][0]]), geom::vertex(m.COOR, row[kLocalEdges[j - 1][1]]));
  // The selection works on CRITER and leaves edge numbers in NUMERO; only the first three are
  // taken.
  tet_select4_of6_reals(k);
  int edges[3];
  for (int j = 0; j < 3; ++j) edges[j] = static_cast<int>(r.m_triedg.NUMERO(j + 1));
  for (int j : edges) {
    kint n = 0;
    if (j >= 1 && j <= 6 && sweep_edge(k, m, e, j, cap, QUAL, &n)) {
      changes += n == 6 ? 2 : 1;
      return true;
    }
  }
  return false;
}

// The common driver of the three entry points. QUAL needs no valid content for the element walks,
// which measure for themselves, but it must be complete before the sweeps begin.
void optimise(const kint &k, const OptimiseMesh &m, kint npstart, double t, double *QUAL, Generation g) {
  KernelRecord &r = tet_sd_record(k);
  r.m_compte.FACTOR = g.recovery ? 1.01 : g.older ? 1.02 : 0.975;
  r.m_compte.REFUS = 0.1;
  const Thresholds h = thresholds(t, g);
  // Fixed from the point count at entry, so the splits of both walks together share one allowance.
  const kint nplim = tet_recovery_sweep_limits(t, m.NP, m.NPMAX, m.NPFIX).np_limit;
  if (t < 1.5)
    tet_vertex_ball_improve(k, m, g.recovery ? -0.95 / 0.024 : -40.625);
  else if (!g.older)
    tet_vertex_ball_relocate(k, m, npstart, std::min(0.75 * t, 2.1) / kEdgeScale, QUAL);

  ElementSteps steps{k, m, h, g, t, nplim};
  // Going downwards from the count at the start leaves out the elements that the walk itself
  // appends.
  for (kint e = m.NE; e >= 1; --e) steps.element(e);
  steps.r = 2;
  const kint upper = m.NE;
  // The second walk goes upwards over the odd numbers only, with its bound again fixed beforehand.
  for (kint e = 1; e <= upper; e += 2) steps.element(e);

  kint cap = m.element_room() ? 6 : 4;
  r.m_areski.NP2S2 = m.NV2 / 2;
  // The walks above change elements without touching QUAL, so all live entries are remade before
  // the sweeps rely on them.
  for (kint e = 1; e <= m.NE; ++e)
    if (m.live(e)) tet_refresh_measure(k, m, e, QUAL);

  const double sweep_threshold = (g.older ? 2.0 : 1.85) / kEdgeScale;
  const kint sweep_ne = m.NE;
  kint last = m.NE;
  bool forward = true;
  kint previous = 0;
  for (int sweep = 1; sweep <= kMaxSweeps; ++sweep) {
    if (r.m_trava1.IMPRE < 0) prierr(k, 5, 5004);
    kint count = 0;
    if (!m.element_room()) cap = 4;
    // In the newer mode the bound moves on after each sweep, so elements created in one sweep are
    // seen in the next; the older modes stay with the first count.
    const kint bound = g.older ? sweep_ne : last;
    for (kint i = 1; i <= bound; ++i) {
      // Every other sweep runs backwards: with bound = 100, i = 1 then stands for element 100.
      const kint e = forward ? i : bound + 1 - i;
      if (!m.live(e) || (g.recovery && m.MARK[e] == -100)) continue;
      const double q = QUAL[e - 1];
      if (q < sweep_threshold) {
        if (q <= kInverted) m.MARK[e] = -100;
        continue;
      }
      if (g.recovery) {
        // The mark keeps later recovery sweeps from taking up this element again.
        if (sweep_longest_three(k, m, e, cap, QUAL, count)) m.MARK[e] = -100;
        continue;
      }
      int first = 0, second = 0;
      longest_two(r, m.row(e), m.COOR, first, second);
      if (sweep_edge(k, m, e, first, cap, QUAL)) {
        ++count;
        continue;
      }
      // Tried only when the longest edge could not go. Its success is not added to count, so the
      // stopping tests see the removals of longest edges alone.
      sweep_edge(k, m, e, second, cap, QUAL);
    }
    if (r.m_trava1.IMPRE < 0) {
      r.m_utvor5.INDERR(1) = count;
      prierr(k, 5, 5005);
    }
    // With 50000 elements the newer mode stops at 50 removals or fewer, the older ones at 151;
    // small meshes stop at 10.
    if (count <= std::max<kint>(m.NE / (g.older ? 330 : 1000), 10)) break;
    // On sliver-rich parts the same hundred-odd swaps come back sweep after
    // sweep: a sweep that wins less than a tenth over the one before ends
    // them.
    if (sweep > 1 && 10 * count > 9 * previous) break;
    previous = count;
    if (g.quadratic)
      tet_vertex_ball_relocate(k, m, npstart, 2.5 / kEdgeScale, QUAL);
    else
      cap = 5;
    last = m.NE;
    forward = !forward;
  }
  const double closing = g.recovery ? 1 / 0.024 : (t < 2.01 ? 1.5 : 1.95) / kEdgeScale;
  tet_vertex_ball_relocate(k, m, npstart, closing, QUAL);
}

// Two words per point in the second half of MARK.
bool vertex_work(const OptimiseMesh &m, kint *&worst_element, double *&worst_value) {
  // The bound counts a double as one kint: NEMAX = 999 allows up to 500 points, and MARK then has
  // to reach 2 * (NEMAX + 1) entries. When the points do not fit, both callers return without
  // moving anything.
  if (2 * m.NP > m.NEMAX + 1) return false;
  worst_element = m.MARK + m.NEMAX + 1;
  worst_value = reinterpret_cast<double *>(worst_element + m.NP);
  return true;
}

}  // namespace

// The growth in points is limited to a fiftieth of the fixed points, at least 10, and stays 10
// below the array size: np = 1000, npfix = 2000 and npmax = 5000 give 1040.
RecoverySweepLimits tet_recovery_sweep_limits(double w, kint np, kint npmax, kint npfix) {
  return {at_least(0.25 * w, 1.5) / kNorm, at_least(1.45 * w, 10.0) / kNorm, at_least(0.9 * w, 1.99) / kNorm,
          kBadAspect, std::min(npmax - 10, np + std::max<kint>(10, npfix / 50))};
}

double tet_refresh_measure(const kint &k, const OptimiseMesh &m, kint e, double *QUAL) {
  QUAL[e - 1] = measure(k, m, e);
  return QUAL[e - 1];
}

// Removes edge a-b around element e if the edge is free and its shell can be swapped, and brings
// QUAL up to date for all elements touched. SHELL_SIZE is written only on success, so callers
// should set it beforehand.
bool tet_remove_edge_refreshing(const kint &k, const OptimiseMesh &m, kint e, kint a, kint b, kint &CAP,
                                double *QUAL, kint *SHELL_SIZE) {
  const kint edge[2] = {a, b};
  if (tet_edge_protected(k, m, a, b)) return false;
  kint shell[6];
  kint n = 0;
  // CAP may never exceed the six slots of the local array, whatever the caller passes.
  tet_edge_shell_checked(k, e, a, b, m.ELEM, m.NEIG, n, std::min<kint>(CAP, 6), shell);
  if (n < 3) return false;
  const kint before = m.NE;
  kint done = 0;
  tet_try_shell_swap(k, m.ELEM, m.NEIG, m.NE, m.COOR, m.VELEM, edge, shell, n, done);
  if (done == 0) return false;
  if (SHELL_SIZE) *SHELL_SIZE = n;
  // A swap can leave fewer elements than the shell had, as with 3 turning into 2, so the slots
  // given up are passed over.
  for (kint i = 0; i < n; ++i)
    if (m.live(shell[i])) tet_refresh_measure(k, m, shell[i], QUAL);
  for (kint x = before + 1; x <= m.NE; ++x) tet_refresh_measure(k, m, x, QUAL);
  // CAP belongs to the caller, so the lower limit holds for its following removals as well.
  if (n >= 5 && !m.element_room()) CAP = 4;
  return true;
}

void tet_vertex_ball_relocate(const kint &k, const OptimiseMesh &m, const kint &NPSTART, const double &THRESHOLD,
                              const double *QUAL) {
  kint *worst_element = nullptr;
  double *worst_value = nullptr;
  if (!vertex_work(m, worst_element, worst_value)) return;
  // Vertices up to NPFIX are kept out of the range and so are not offered for moving or removal.
  const kint first = m.NPFIX + 1, unused = 0;
  tet_smooth_or_remove_vertices(k, m.ELEM, m.NEIG, unused, m.NE, m.COOR, unused, first, m.NP, NPSTART, THRESHOLD,
                                worst_element, QUAL, m.MARK, worst_value, m.VELEM, m.STAMP);
}

void tet_vertex_ball_improve(const kint &k, const OptimiseMesh &m, const double &THRESHOLD,
                             const TetChangeJudge *JUDGE) {
  kint *worst_element = nullptr;
  double *worst_value = nullptr;
  if (!vertex_work(m, worst_element, worst_value)) return;
  const kint first = m.NPFIX + 1;
  tet_smooth_vertices(k, m.ELEM, m.NEIG, m.NE, m.COOR, first, m.NP, THRESHOLD, worst_element, m.MARK, worst_value,
                      m.STAMP, JUDGE);
}

void tet_optimise_bad_elements(const kint &k, const OptimiseMesh &m, const kint &NPSTART, const double &T,
                               double *QUAL, const kint &QUADRATIC) {
  optimise(k, m, NPSTART, T, QUAL, {false, QUADRATIC != 0});
}

void tet_optimise_bad_elements_older(const kint &k, const OptimiseMesh &m, const kint &NPSTART, const double &T,
                                     double *QUAL) {
  optimise(k, m, NPSTART, T, QUAL, {true, false});
}

void tet_optimise_bad_elements_recovery(const kint &k, const OptimiseMesh &m, const double &T, double *QUAL) {
  // Recovery takes no starting point number from its caller and passes 0 instead.
  optimise(k, m, 0, T, QUAL, {true, false, true});
}

}  // namespace qv::tetra
