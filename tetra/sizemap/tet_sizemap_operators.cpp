/*
 * Improves a tetrahedral mesh in place by removing edges, splitting them at midpoints, flipping
 * faces and moving vertices so that element shape gets better while the edges stay near the sizes
 * stored at the vertices. The main pass runs in a fixed order: four element sweeps, longest-edge
 * sweeps until few changes remain, then vertex smoothing; a separate pass classifies bad elements
 * and picks a cure by shape class. These steps share the kernel record, which carries arguments to
 * the lookups and sorts, and TDEP, which names one element per vertex from which its ball is
 * gathered. TTRA is cut in two: one mark per element first, then stamp space for the ball walks.
 * An optional judge scores changes before and after, and those it refuses are undone.
 */
#include "tetra/sizemap/tet_sizemap_operators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_shape_class.h"
#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/operators/tet_edge_collapse.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/optimisation/tet_bad_elements.h"
#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/optimisation/tet_optimise_mesh.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_metric.h"
#include "tetra/sizemap/tet_sizemap_reports.h"

namespace qv::tetra {

namespace {

// Mark of an element that needs no more work. Later sweeps skip its slot, even when a change has
// since put another element there.
constexpr kint kDone = -100;
// Scale between the thresholds and the shape value of BadElements::evaluate. A regular tetrahedron
// of edge 1 has face cross norms summing to 3.4641 and a six-fold volume of 0.7071, so its value
// is 4.899, and 4.899 * 0.2041242 is 1. Limits stated with 1 as the ideal are therefore divided by
// kNorm.
constexpr double kNorm = 0.2041242;
constexpr kint kMaxBall = 512;
// Slots kept free at the end of the element and vertex arrays, so that a change begun near the
// limit still has room.
constexpr kint kMargin = 10;

// Elements are numbered from 1, four vertices to a row. The sweeps here skip a row whose first
// entry is zero or negative, so the sign of that entry must be tested before its vertices are used
// as indices.
kint *row(kint *a, kint e) { return a + 4 * (e - 1); }

double squared(const double *coor, kint a, kint b) {
  const double *x = coor + 3 * (a - 1), *y = coor + 3 * (b - 1);
  return (x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]);
}

// S^1.5 / 6V of element e (negative when inverted).
double raw_measure(const kint &k, const kint *r, const double *coor) {
  // The first entry may carry a sign as a mark, so its absolute value is taken before it serves as
  // a vertex number.
  const kint v[4] = {std::llabs(r[0]), r[1], r[2], r[3]};
  double q = 0;
  tet_element_edge_quality(k, v, coor, q);
  return q;
}

// The slot of vertex v in row r, 0 to 3. The caller must pass a vertex of the element, because 0
// is also the answer when v is not found.
int slot_of(const kint *r, kint v) {
  for (int i = 0; i < 4; ++i)
    if (std::llabs(r[i]) == v) return i;
  return 0;
}

// The edge goes to the hash lookup through IEX1 and IEX2 of the record, so both are set first and
// stay changed afterwards. A vertex numbered above NP2S2 cannot end a boundary edge, which spares
// the lookup for most interior edges; NP2S2 must therefore be set before any call.
bool boundary_edge(const kint &k, KernelRecord &r, const kint *tcar, const kint *tca2, kint a, kint b) {
  r.m_areski.IEX1 = a, r.m_areski.IEX2 = b;
  if (a > r.m_areski.NP2S2 || b > r.m_areski.NP2S2) return false;
  return tet_edge_hash_lookup(k, tcar, tca2) != 0;
}

// The removal of edge (a, b) from element e through its shell of at most
// LIMIT elements; the limit drops to 4 once a growing shell has brought
// the element count within the margin. A removal JUDGE does not accept is
// put back.
bool remove_edge(const kint &k, kint a, kint b, kint e, kint &limit, kint *ELEM, kint *NEIG, const kint &NT_MAX,
                 kint &NT, const double *COOR, kint *TDEP, const TetChangeJudge *judge) {
  KernelRecord &r = tet_sd_record(k);
  r.m_areski.IEX1 = a, r.m_areski.IEX2 = b;
  std::array<kint, 8> shell{};
  kint n = 0;
  tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, n, limit, shell.data());
  // Fewer than three elements do not close a ring around an edge, and a count above the limit
  // means the shell was not gathered whole.
  if (n < 3 || n > limit) return false;
  const kint edge[2] = {a, b};
  TetShellUndo undo;
  double before = 0;
  // The undo copy and the score before must be taken ahead of the swap, which overwrites the rows
  // of the shell.
  const bool judged = judge && undo.take(*judge, ELEM, NEIG, TDEP, shell.data(), n, NT, before);
  kint done = 0;
  tet_try_shell_swap(k, ELEM, NEIG, NT, COOR, TDEP, edge, shell.data(), n, done);
  if (done != 1) return false;
  if (judged && !undo.accepted(*judge, ELEM, NT, before)) {
    undo.restore(ELEM, NEIG, TDEP, NT);
    return false;
  }
  // A shell of n elements is replaced by 2(n - 2): 3 become 2, 4 stay 4, 5 become 6 and 6 become
  // 8. Only shells of five or more use up slots, so near the end of the array the limit falls to
  // 4. It is the caller's variable and stays lowered for its next calls.
  if (n >= 5 && NT >= NT_MAX - kMargin) limit = 4;
  return true;
}

}  // namespace

// The number of edges, 0 to 6, whose length measured against the sizes at both ends lies between
// 1/sqrt(2) and sqrt(2). TCEN holds the logarithm of SIZES, so the two arrays must be updated
// together or this count goes wrong.
double SizemapLengthAccount::good_edges(const kint *V) const {
  constexpr double lo = 0.7071067811865475, hi = 1.4142135623730951;
  int in_range = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const kint a = std::llabs(V[i]) - 1, c = std::llabs(V[j]) - 1;
      const double l =
          tet_sizemap_edge_length(qv::dist3(COOR + 3 * a, COOR + 3 * c), SIZES[a], SIZES[c], TCEN[a], TCEN[c]);
      in_range += l >= lo && l <= hi;
    }
  return in_range;
}

// Starts the account afresh from the live elements. Edges are counted once per element holding
// them, so an edge shared by five elements weighs five times; keep() relies on the same convention
// when it adds 6 per element.
void SizemapLengthAccount::count(const kint *ELEM, kint NT) {
  good = 0, all = 0;
  for (kint e = 1; e <= NT; ++e) {
    const kint *v = ELEM + 4 * (e - 1);
    if (v[0] < 1) continue;
    good += good_edges(v);
    all += 6;
  }
}

// Decides on a change and, when it stands, books it; a refusal leaves the totals alone. It must be
// called once per change, since a second call would book the change twice. Example with 80 good of
// 100 and a share of 0.8: going from 3 elements to 2 gives added = -6, and dropping from 14 good
// edges to 10 gives gained = -4, which is above -4.8, so it is kept and the share rises to 76/94 =
// 0.809.
bool SizemapLengthAccount::keep(double before, kint n_before, double after, kint n_after) {
  const double gained = after - before, added = 6.0 * static_cast<double>(n_after - n_before);
  const double s = share();
  // A change that holds the share locally cannot lower it; another stands
  // while the mesh keeps the share it started with.
  const bool holds = gained >= s * added;
  if (!holds && (good + gained) < FLOOR * (all + added)) return false;
  good += gained, all += added;
  return true;
}

// The judge carries a plain pointer to this account as its context, so the account must stay alive
// and at the same address as long as the judge is in use.
TetChangeJudge SizemapLengthAccount::judge() {
  TetChangeJudge j;
  j.element = [](const void *c, const kint *row) { return static_cast<const SizemapLengthAccount *>(c)->good_edges(row); };
  j.keep = [](void *c, double b, kint nb, double a, kint na) {
    return static_cast<SizemapLengthAccount *>(c)->keep(b, nb, a, na);
  };
  j.context = this;
  return j;
}

// A new vertex on edge (SA, SB) inherits the first positive seed of the two ends. Seed 0 stands
// for no background element, and it results only when neither end has one.
kint tet_sizemap_edge_seed(kint SA, kint SB) { return SA > 0 ? SA : SB > 0 ? SB : 0; }

kint tet_sizemap_sweep_stride(kint NE0) { return NE0 < 500001 ? 2 : 4; }
// Integer division sets the level at which sweeping stops paying: up to 3629 elements the floor of
// 10 changes rules, and at 33000 elements 100 changes or fewer end the sweeps.
bool tet_sizemap_longest_edge_sweeps_end(kint CHANGES, kint NT) { return CHANGES <= std::max<kint>(10, NT / 330); }
// The worse the element, the looser the factor allowed for its split. With RATIO = 2 the steps lie
// at about Q = 15 and Q = 30: Q = 12 gives 1.05, Q = 20 gives 1.15 and Q = 40 gives 1.4.
double tet_sizemap_split_tolerance(double Q, double RATIO) {
  return Q <= 1.5 * RATIO / 0.2 ? 1.05 : Q <= 3.0 * RATIO / 0.2 ? 1.15 : 1.4;
}
// About a hundred vertices are visited per round: for vertices 51 to 1051 the stride is 10. Below
// a hundred free vertices the division gives 0, and the floor of 1 keeps the loops advancing.
kint tet_sizemap_smoothing_stride(kint FIRST, kint NV) { return std::max<kint>(1, (NV - FIRST) / 100); }
double tet_sizemap_bad_element_threshold(double RATIO) { return std::max(RATIO / 5, 2.0); }

// Sorts the positive entries of CRITER in decreasing order and leaves in NUMERO the edge number
// each came from. Callers write 0 for a boundary edge to have it dropped. Criteria 4, 0, 9, 1, 0,
// 0 become 9, 4, 1 with NUMERO 3, 1, 4, and 3 is returned; entries past the returned count are
// leftovers and must not be read.
kint tet_sort_free_edges(const kint &k) {
  KernelRecord &r = tet_sd_record(k);
  auto &c = r.m_criedg.CRITER;
  auto &num = r.m_triedg.NUMERO;
  kint n = 0;
  for (kint i = 1; i <= 6; ++i)
    if (c(i) > 0) {
      ++n;
      // Compacting in place is possible because n never passes i, so no entry is overwritten
      // before it has been read.
      c(n) = c(i);
      num(n) = i;
    }
  // A heap with the smallest at its root, emptied to the end: decreasing.
  auto sift = [&](kint top, kint size) {
    for (;;) {
      kint child = 2 * top;
      if (child > size) return;
      if (child < size && c(child + 1) < c(child)) ++child;
      if (!(c(child) < c(top))) return;
      std::swap(c(child), c(top));
      std::swap(num(child), num(top));
      top = child;
    }
  };
  for (kint i = n / 2; i >= 1; --i) sift(i, n);
  for (kint size = n; size > 1; --size) {
    std::swap(c(1), c(size));
    std::swap(num(1), num(size));
    sift(1, size - 1);
  }
  return n;
}

// Removes up to LIMIT edges near V, longest free edge first, and reports the number in COUNT.
// TDEP[V - 1] must name a live element holding V on entry, otherwise nothing is done.
void tet_sizemap_remove_edges_at_vertex(const kint &k, const kint &V, kint &COUNT, const kint &LIMIT,
                                        const kint *TCAR, const kint *TCA2, const kint &, const kint &, kint *ELEM,
                                        kint *NEIG, const kint &NT_MAX, kint &NT, const double *COOR, const kint &,
                                        kint *TDEP, kint *STAMPS, kint &STAMP, const TetChangeJudge *JUDGE) {
  KernelRecord &r = tet_sd_record(k);
  COUNT = 0;
  kint limit = 6;
  if (LIMIT < 1) return;
  std::array<kint, kMaxBall> ball{};
  // The first round tries only the element recorded for V, which is cheap; the whole ball is
  // gathered only once that round has removed an edge. A removal changes the ball, so each later
  // round starts again from TDEP and gathers it anew.
  for (bool first = true;; first = false) {
    const kint e0 = TDEP[V - 1];
    if (e0 < 1 || e0 > NT || row(ELEM, e0)[0] <= 0) return;
    kint n = 1;
    const kint *list = &e0;
    if (!first) {
      const kint cap = kMaxBall;
      boulem(k, ELEM, NEIG, V, e0, ball.data(), n, cap, STAMPS, STAMP);
      if (n < 2) return;
      list = ball.data() + 1;
      --n;
    }
    bool removed = false;
    for (kint i = 0; i < n && !removed; ++i) {
      const kint e = list[i];
      kint *re = row(ELEM, e);
      if (re[0] <= 0) continue;
      // A copy is kept because a removal that is tried may rewrite the row while the sorted edges
      // are still being worked through.
      const kint v[4] = {re[0], re[1], re[2], re[3]};
      for (int j = 0; j < 6; ++j) {
        const kint p = v[kLocalEdges[j][0]], q = v[kLocalEdges[j][1]];
        // Zero makes tet_sort_free_edges leave the boundary edge out, so the boundary of the mesh
        // is never offered for removal.
        r.m_criedg.CRITER(j + 1) = boundary_edge(k, r, TCAR, TCA2, p, q) ? 0.0 : squared(COOR, p, q);
      }
      const kint free_edges = tet_sort_free_edges(k);
      for (kint j = 1; j <= free_edges && !removed; ++j) {
        const kint edge = r.m_triedg.NUMERO(j);
        removed = remove_edge(k, v[kLocalEdges[edge - 1][0]], v[kLocalEdges[edge - 1][1]], e, limit, ELEM,
                              NEIG, NT_MAX, NT, COOR, TDEP, JUDGE);
      }
    }
    if (!removed) return;
    if (++COUNT >= LIMIT) return;
  }
}

namespace {

constexpr kint kInsertShell = 256;

// The vertex insertions of the fourth sweep on one element.
struct Insertion {
  const kint &k;
  KernelRecord &r;
  const kint *TCAR, *TCA2;
  kint *ELEM, *NEIG;
  const kint nt_max;
  kint &NT;
  double *COOR, *SIZES, *TCEN;
  kint *SEEDS;
  const kint nv_max;
  kint &NV;
  const kint nv_fix;
  kint *TDEP, *stamps;
  kint &stamp;
  const TetChangeJudge *judge;

  kint end(kint e, int j, int s) const { return std::llabs(row(ELEM, e)[kLocalEdges[j - 1][s]]); }
  bool free_edge(kint a, kint b) { return !boundary_edge(k, r, TCAR, TCA2, a, b); }
  kint shell(kint e, kint a, kint b, kint *list) {
    kint n = 0;
    const kint cap = kInsertShell;
    tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, n, cap, list);
    return n;
  }
  // Writes the size of the vertex about to be created into the slot after the last one, since
  // index NV from zero is vertex NV + 1. It comes before the split so that the values are there
  // when the split is judged; if the split is refused, NV does not move and the next attempt
  // overwrites them.
  void prepare(kint a, kint b) {
    const double h = 0.5 * (SIZES[a - 1] + SIZES[b - 1]);
    SIZES[NV] = h;
    TCEN[NV] = std::log(h);
  }
  // Runs after a successful split, when NV already counts the new vertex, hence the index NV - 1
  // here against NV in prepare.
  void seed(kint a, kint b) { SEEDS[NV - 1] = tet_sizemap_edge_seed(SEEDS[a - 1], SEEDS[b - 1]); }
  bool all_boundary(kint e) const {
    const kint *re = row(ELEM, e);
    const kint bound = r.m_areski.NP2S2;
    return std::llabs(re[0]) <= bound && re[1] <= bound && re[2] <= bound && re[3] <= bound;
  }
  // The midpoint split of (a, b) against REF, forced when FORCED.
  bool split(kint e, kint a, kint b, double ref, bool forced) {
    std::array<kint, kInsertShell> list{};
    const kint n = shell(e, a, b, list.data());
    // A split cuts each of the n shell elements in two and so adds n elements. The last vertex
    // slot is left unused because rating() places its candidate there.
    if (n < 1 || NT + n >= nt_max - kMargin || NV >= nv_max - 1) return false;
    prepare(a, b);
    // The request to force the split is passed as a minus sign on the first vertex.
    const kint first = forced ? -a : a;
    double target = ref;
    kint flag = 0;
    tet_split_edge(k, first, b, n, list.data(), ELEM, NEIG, COOR, nt_max, NT, nv_max - 1, NV, TDEP, target, flag, TCAR,
                   TCA2, nv_fix, stamps, stamp, judge);
    if (flag != 1) return false;
    seed(a, b);
    return true;
  }
  // The rating of the midpoint split of (a, b): the kernel's score with the
  // candidate in the scratch slot NV_MAX.
  double rating(kint e, kint a, kint b, double ref) {
    std::array<kint, kInsertShell> list{};
    const kint n = shell(e, a, b, list.data());
    double score = kNoSplitScore;
    // A shell that is empty or fills the list cannot be rated, so the edge keeps the score that
    // means no split.
    if (n >= 1 && n < kInsertShell) tet_eval_edge_split(k, a, b, n, list.data(), ELEM, COOR, nv_max, ref, score);
    return score;
  }
  // One edge removal around the element's first vertex.
  bool swap_around(kint e) {
    // Looks for one edge to remove in the ball of the first vertex of e. It returns at the first
    // success because the gathered list no longer matches the mesh after that.
    const kint v = row(ELEM, e)[0];
    if (v <= 0) return false;
    std::array<kint, 512> ball{};
    kint n = 0;
    const kint seed_e = TDEP[v - 1], cap = 512;
    if (seed_e < 1 || seed_e > NT) return false;
    boulem(k, ELEM, NEIG, v, seed_e, ball.data(), n, cap, stamps, stamp);
    kint limit = 6;
    // Only one ball element in six is examined, which bounds the cost; neighbouring elements share
    // many edges, so the sample still reaches a good part of them.
    for (kint i = 0; i < n; i += 6) {
      const kint b = ball[i];
      if (row(ELEM, b)[0] <= 0) continue;
      for (int j = 1; j <= 6; ++j) {
        const kint p = end(b, j, 0), q = end(b, j, 1);
        if (!free_edge(p, q)) continue;
        if (remove_edge(k, p, q, b, limit, ELEM, NEIG, nt_max, NT, COOR, TDEP, judge)) return true;
      }
    }
    return false;
  }

  // Tries cures in rising order of tolerance: a midpoint split of the longest free edge that
  // brings the value to 0.9 q, then an edge removal nearby, then the best rated split under a
  // looser factor. The first success ends the work, since e may no longer exist afterwards.
  void split_bad_element(kint e, double t1, double q_ref) {
    const kint *re = row(ELEM, e);
    if (re[0] <= 0) return;
    const double q = tet_element_shape_quality(k, re, COOR);
    // Written as a negation so that a value that is not a number also leaves the element alone.
    if (!(q >= t1)) return;
    const double target = 0.9 * q;
    double len[6];
    kint order[6];
    for (int j = 0; j < 6; ++j) len[j] = squared(COOR, end(e, j + 1, 0), end(e, j + 1, 1)), order[j] = j + 1;
    tet_heapsort_real_ascending(k, len, order, 6);
    const bool forced = all_boundary(e);
    // The sort is ascending, so the walk from the end takes the longest edge first.
    for (int i = 5; i >= 0; --i) {
      const kint a = end(e, static_cast<int>(order[i]), 0), b = end(e, static_cast<int>(order[i]), 1);
      if (!free_edge(a, b)) continue;
      if (split(e, a, b, target, forced)) return;
    }
    if (swap_around(e)) return;
    int best = 0;
    double best_score = kNoSplitScore;
    for (int j = 1; j <= 6; ++j) {
      const kint a = end(e, j, 0), b = end(e, j, 1);
      if (!free_edge(a, b)) continue;
      const double score = rating(e, a, b, q);
      // A split must promise at least one percent of gain: with q = 100, a score of 99 or more is
      // passed over.
      if (score < 0.99 * q && score < best_score) best = j, best_score = score;
    }
    if (best == 0) return;
    const kint a = end(e, best, 0), b = end(e, best, 1);
    std::array<kint, kInsertShell> list{};
    const kint n = shell(e, a, b, list.data());
    if (n < 1 || NT + n >= nt_max - kMargin || NV >= nv_max - 1) return;
    // The checked split below takes no judge and could not be undone, so a judged pass stops here.
    if (judge) return;
    const double factor = tet_sizemap_split_tolerance(q, q_ref);
    prepare(a, b);
    kint flag = 0;
    tet_split_edge_checked(k, a, b, n, list.data(), ELEM, NEIG, COOR, nt_max, NT, nv_max - 1, NV, TDEP, factor, flag,
                           q, TCAR, TCA2, nv_fix, stamps, stamp);
    if (flag == 1) seed(a, b);
  }

  // The milder treatment: removal is tried before any insertion, and then only the single best
  // rated edge is split. Unlike split_bad_element there is no second attempt under a looser
  // factor.
  void split_element_edge(kint e, double t2) {
    const kint *re = row(ELEM, e);
    if (re[0] <= 0) return;
    const double q = tet_element_shape_quality(k, re, COOR);
    if (!(q >= t2)) return;
    // swap_around gathers its ball from TDEP of the first vertex, so that entry is pointed at e
    // beforehand.
    TDEP[re[0] - 1] = e;
    TDEP[re[2] - 1] = e;
    if (swap_around(e)) return;
    const double target = 0.9 * q;
    int best = 0;
    double best_score = 0;
    for (int j = 1; j <= 6; ++j) {
      const kint a = end(e, j, 0), b = end(e, j, 1);
      if (!free_edge(a, b)) continue;
      const double score = rating(e, a, b, target);
      // The first free edge is taken whatever its score, so a candidate exists as soon as one edge
      // is free; the split itself still tests it against the target.
      if (best == 0 || score < best_score) best = j, best_score = score;
    }
    if (best == 0) return;
    const kint a = end(e, best, 0), b = end(e, best, 1);
    split(e, a, b, target, all_boundary(e));
  }
};

}  // namespace

// Fixes the limits once, from the counts at the start of the pass, so that insertions cannot raise
// their own budget. With NV = 10000 and NV_FIX = 1000 the budget is 10020 vertices, or NV_MAX - 10
// if that is less. RATIO = 2 leaves both floors in force and gives thresholds 24.49 and 24.54;
// RATIO = 10 gives 14.5 and 9 before scaling, that is 71.0 and 44.1.
SizemapPassLimits tet_sizemap_pass_limits(kint NV, kint NV_FIX, kint NV_MAX, kint NT_MAX, double RATIO) {
  SizemapPassLimits l;
  l.element_limit = NT_MAX - kMargin;
  l.budget = std::min(std::max(NV + NV_FIX / 50, NV + 10), NV_MAX - kMargin);
  const double split_q = 1.45 * RATIO, very_q = 0.9 * RATIO;
  l.split_threshold = (split_q >= 5.0 ? split_q : 5.0) / kNorm;
  l.very_bad = (very_q >= 5.01 ? very_q : 5.01) / kNorm;
  return l;
}

// One sweep over the elements numbered up to TOP. Sweep 1 runs downwards and may skip elements by
// its stride; the others run upwards through all of them. Elements created beyond TOP during the
// sweep are left for the next one, which is why TOP must not be the live counter NT.
void tet_sizemap_element_sweep(const kint &k, const kint &SWEEP, const kint &TOP, const SizemapPassLimits &L,
                               const kint *TCAR, const kint *TCA2, const kint &NNP2, const kint &NNA, kint *ELEM,
                               kint *NEIG, const kint &NT_MAX, kint &NT, double *COOR, double *SIZES, double *TCEN,
                               kint *SEEDS, const kint &NV_MAX, kint &NV, const kint &NV_FIX, kint *TDEP,
                               const double &RATIO, kint *TTRA, kint &STAMP, const TetChangeJudge *JUDGE) {
  KernelRecord &r = tet_sd_record(k);
  kint *marks = TTRA, *stamps = TTRA + NT_MAX + 1;
  Insertion insertion{k, r, TCAR, TCA2, ELEM, NEIG, NT_MAX, NT, COOR, SIZES, TCEN, SEEDS, NV_MAX, NV, NV_FIX,
                      TDEP, stamps, STAMP, JUDGE};
  bool toggle = false;
  const kint step = SWEEP == 1 ? tet_sizemap_sweep_stride(TOP) : 1;
  for (kint i = 0;; ++i) {
    const kint e = SWEEP == 1 ? TOP - i * step : 1 + i;
    if (SWEEP == 1 ? e < 1 : e > TOP) break;
    kint *re = row(ELEM, e);
    if (marks[e] == kDone || re[0] <= 0) continue;
    // The factor brings the measure of a regular tetrahedron to about 1: with edge 1 the squared
    // edges sum to 6, 6^1.5 / 0.7071 is 20.78, and 0.048 * 20.78 is 0.998.
    const double qa = 0.048 * raw_measure(k, re, COOR);
    if (qa <= 9.84694612397746) {
      if (qa <= 2.01) marks[e] = kDone;
      // Elements of middling shape are worked on only when all four vertices belong to the first
      // NV_FIX; one vertex numbered above that is enough to leave the element as it is.
      if (re[0] > NV_FIX || re[1] > NV_FIX || re[2] > NV_FIX || re[3] > NV_FIX) continue;
    }
    if (NT >= L.element_limit) continue;
    kint a, b;
    // Treated elements take turns between vertices 0 and 2 and vertices 1 and 3, so the work does
    // not always fall on the same slots. TDEP is pointed at e first so that the removal starts
    // with this element.
    if (!toggle) {
      a = re[0], b = re[2];
      TDEP[re[0] - 1] = TDEP[re[1] - 1] = e;
    } else {
      a = re[1], b = re[3];
      TDEP[re[1] - 1] = e;
    }
    toggle = !toggle;
    kint ca = 0, cb = 0;
    const kint two = 2;
    tet_sizemap_remove_edges_at_vertex(k, a, ca, two, TCAR, TCA2, NNP2, NNA, ELEM, NEIG, NT_MAX, NT, COOR, NV_MAX,
                                       TDEP, stamps, STAMP, JUDGE);
    if (NT >= L.element_limit) continue;
    // Only when nothing was removed around a is e known to be unchanged. After a removal it may be
    // gone, so b keeps the entry the removal left in TDEP.
    if (ca == 0) TDEP[b - 1] = e;
    tet_sizemap_remove_edges_at_vertex(k, b, cb, two, TCAR, TCA2, NNP2, NNA, ELEM, NEIG, NT_MAX, NT, COOR, NV_MAX,
                                       TDEP, stamps, STAMP, JUDGE);
    // Only the fourth sweep inserts, and only where both removals failed.
    if (SWEEP != 4 || ca + cb != 0 || row(ELEM, e)[0] <= 0) continue;
    if (qa > L.split_threshold) {
      if (NV <= L.budget && NT < L.element_limit) insertion.split_bad_element(e, L.very_bad, RATIO);
    } else if (NV < L.budget && NT < L.element_limit) {
      insertion.split_element_edge(e, 9.84694612397746);
    }
  }
}

// Runs the whole improvement of the mesh. The phases depend on their order: the element sweeps
// leave marks that spare the longest-edge sweeps the good elements, and smoothing comes last
// because it reuses both halves of TTRA for other purposes.
void tet_sizemap_optimisation_pass(const kint &k, const kint *TCAR, const kint *TCA2, const kint &NNP2,
                                   const kint &NNA, const kint *, const kint *, const kint &, const kint &, kint *ELEM,
                                   kint *NEIG, const kint &NT_MAX, kint &NT, double *COOR, double *SIZES, double *TCEN,
                                   kint *SEEDS, const kint &NV_MAX, kint &NV, const kint &NV_FIX, kint *TDEP,
                                   const double &RATIO, kint *TTRA, kint &STAMP, const TetChangeJudge *JUDGE) {
  KernelRecord &r = tet_sd_record(k);
  r.m_compte.REFUS = 0.1;
  const SizemapPassLimits limits = tet_sizemap_pass_limits(NV, NV_FIX, NV_MAX, NT_MAX, RATIO);
  const kint element_limit = limits.element_limit;
  kint *marks = TTRA, *stamps = TTRA + NT_MAX + 1;
  // The ball improvement is worthwhile only for a tight RATIO and needs at least one vertex beyond
  // the fixed ones.
  if (RATIO < 1.5 && NV_FIX < NV) {
    OptimiseMesh m{TCAR, TCA2, NNP2, NNA, nullptr, nullptr, 0, 0, ELEM, NEIG, NT_MAX, NT, COOR, SIZES, NV_MAX, NV,
                   NV_FIX, TDEP, TTRA, STAMP};
    tet_vertex_ball_improve(k, m, -41.25, JUDGE);
  }
  // Element sweeps: sweep 1 from the entry count down, the others up to
  // the count the previous sweep reached.
  kint top = NT;
  for (kint sweep = 1; sweep <= 4; ++sweep) {
    tet_sizemap_element_sweep(k, sweep, top, limits, TCAR, TCA2, NNP2, NNA, ELEM, NEIG, NT_MAX, NT, COOR, SIZES, TCEN,
                              SEEDS, NV_MAX, NV, NV_FIX, TDEP, RATIO, TTRA, STAMP, JUDGE);
    // The next sweep also covers the elements this one has added.
    top = NT;
  }
  // Longest-edge sweeps, alternately forward and backward.
  kint limit = NT < element_limit ? 6 : 4;
  r.m_areski.NP2S2 = NNP2 / 2;
  // Compared with the unscaled measure, for which a regular tetrahedron gives about 20.8. On the
  // scale of the element sweeps 46.04 is 2.21, and the 41.875 used from the second round on is
  // 2.01.
  double threshold = 46.041666666666664;
  kint tries = 1;
  bool forward = true;
  for (int sweep = 1;; ++sweep) {
    if (kw::IMPRE(r) < 0) prierr(k, 5, 5004);
    kint changes = 0;
    // The count is frozen for the sweep, so elements made by its own removals wait for the next
    // round and the backward numbering stays consistent.
    const kint n = NT;
    for (kint i = 1; i <= n; ++i) {
      const kint e = forward ? i : n + 1 - i;
      kint *re = row(ELEM, e);
      if (marks[e] == kDone || re[0] <= 0) continue;
      const kint v[4] = {re[0], re[1], re[2], re[3]};
      for (int j = 0; j < 6; ++j)
        r.m_criedg.CRITER(j + 1) = squared(COOR, v[kLocalEdges[j][0]], v[kLocalEdges[j][1]]);
      if (raw_measure(k, re, COOR) < threshold) {
        marks[e] = kDone;
        continue;
      }
      // Finds the two longest edges in one walk. With squared lengths 4, 9, 1, 7 and the rest
      // smaller, 9 displaces 4 into second place, 1 changes nothing and 7 replaces 4, leaving
      // edges 2 and 4. The value -1 lets the first comparison fill the second place whatever its
      // length.
      int first = 0, second = -1;
      for (int j = 1; j < 6; ++j) {
        const double c = r.m_criedg.CRITER(j + 1);
        if (c > r.m_criedg.CRITER(first + 1)) {
          second = first, first = j;
        } else if (second < 0 || c > r.m_criedg.CRITER(second + 1)) {
          second = j;
        }
      }
      r.m_triedg.NUMERO(1) = first + 1;
      r.m_triedg.NUMERO(2) = second + 1;
      // Rounds one and two try only the longest edge; from the third round the second longest is
      // tried as well.
      for (kint t = 1; t <= tries; ++t) {
        const int edge = static_cast<int>(r.m_triedg.NUMERO(t)) - 1;
        const kint a = v[kLocalEdges[edge][0]], b = v[kLocalEdges[edge][1]];
        if (boundary_edge(k, r, TCAR, TCA2, a, b)) continue;
        if (remove_edge(k, a, b, e, limit, ELEM, NEIG, NT_MAX, NT, COOR, TDEP, JUDGE)) {
          ++changes;
          marks[e] = kDone;
          break;
        }
      }
    }
    if (kw::IMPRE(r) < 0) {
      kw::INDERR(r)[0] = changes;
      prierr(k, 5, 5005);
    }
    // The number of rounds has no fixed bound; the loop ends when a round makes few enough changes
    // for the size of the mesh.
    if (tet_sizemap_longest_edge_sweeps_end(changes, NT)) break;
    forward = !forward;
    threshold = 41.87499999999999;
    tries = sweep + 1 >= 3 ? 2 : 1;
  }
  const kint first_free = NV_FIX + 1;
  // The stamp half of TTRA now becomes the table of worst values and the mark half becomes the
  // stamp space, so the marks do not survive this call.
  tet_sizemap_smooth_vertices(k, ELEM, NEIG, NT_MAX, NT, COOR, SIZES, TCEN, NV_MAX, first_free, NV, 43.75, TDEP, marks,
                              stamps, STAMP, JUDGE);
}

void tet_sizemap_smooth_vertices(const kint &k, kint *ELEM, kint *NEIG, const kint &NT_MAX, const kint &NT,
                                 double *COOR, double *SIZES, double *TCEN, const kint &NV_MAX, const kint &FIRST,
                                 const kint &NV, const double &T, kint *TDEP, kint *MARKS, kint *WORST, kint &STAMP,
                                 const TetChangeJudge *JUDGE) {
  // The usual setting: a step of half the mean displacement and at most three cycles, giving steps
  // 0.5, 0.25 and 0.125.
  tet_sizemap_smooth_vertices_steps(k, ELEM, NEIG, NT_MAX, NT, COOR, SIZES, TCEN, NV_MAX, FIRST, NV, T, TDEP, MARKS,
                                    WORST, STAMP, 0.5, 3, JUDGE);
}

// Moves the vertices FIRST..NV that touch a badly shaped element towards positions where their
// edges fit the sizes, and returns the number of cycles run, 0 when there is no vertex to move. A
// move is kept only if all elements around the vertex stay good enough, and the size at the vertex
// is renewed with its position.
kint tet_sizemap_smooth_vertices_steps(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint &NT,
                                       double *COOR, double *SIZES, double *TCEN, const kint &, const kint &FIRST,
                                       const kint &NV, const double &T, kint *TDEP, kint *MARKS, kint *WORST,
                                       kint &STAMP, double STEP, int CYCLES, const TetChangeJudge *JUDGE) {
  KernelRecord &r = tet_sd_record(k);
  if (FIRST > NV) return 0;
  // The second region holds one real per vertex, in its words.
  double *worst = reinterpret_cast<double *>(WORST);
  // Shape is measured here by the reciprocal, so larger is better: about 0.048 for a regular
  // tetrahedron, and T = 43.75 makes everything below 0.0229 bad.
  const double bad = 1 / T;
  const kint stride = tet_sizemap_smoothing_stride(FIRST, NV);
  // No element reaches 100, so a vertex that still holds it after the scan touches no bad element
  // and is left in place.
  for (kint v = 0; v < NV; ++v) worst[v] = 100.0;
  // Six-fold volume over the 1.5 power of the summed squared edges. Dividing by the edges rather
  // than by the volume keeps the value finite for a flat element, where it is 0, and makes it
  // negative for an inverted one.
  auto inverse = [&](const double *p0, const double *p1, const double *p2, const double *p3) {
    double a[3], b[3], c[3];
    for (int d = 0; d < 3; ++d) a[d] = p1[d] - p0[d], b[d] = p2[d] - p0[d], c[d] = p3[d] - p0[d];
    const double v6 = qv::det3(a, b, c);
    const double *q[4] = {p0, p1, p2, p3};
    double s = 0;
    for (const auto &e : kLocalEdges)
      for (int d = 0; d < 3; ++d) s += (q[e[0]][d] - q[e[1]][d]) * (q[e[0]][d] - q[e[1]][d]);
    return v6 / (s * std::sqrt(s));
  };
  auto at = [&](kint v) { return COOR + 3 * (v - 1); };
  for (kint e = 1; e <= NT; ++e) {
    const kint *re = row(ELEM, e);
    // The marks are read in this scan only. Later the ball walks write their stamps into the same
    // array, so the scan has to be complete before the first cycle.
    if (re[0] <= 0 || MARKS[e] == kDone) continue;
    const double qi = inverse(at(re[0]), at(re[1]), at(re[2]), at(re[3]));
    if (!(qi < bad)) continue;
    // Each vertex remembers its worst element in TDEP as well, which then serves as the start of
    // its ball.
    for (int i = 0; i < 4; ++i)
      if (qi < worst[re[i] - 1]) worst[re[i] - 1] = qi, TDEP[re[i] - 1] = e;
  }
  // The face opposite each slot, (F1, F2, F3, v) an even permutation.
  static constexpr int kFace[4][3] = {{2, 1, 3}, {3, 0, 2}, {1, 0, 3}, {2, 0, 1}};
  auto &qh = r.m_qhxqor;
  std::array<kint, 1024> ball{};
  double f = STEP;
  for (int cycle = 1;; ++cycle) {
    kint moves = 0;
    // The vertices are visited in interleaved rounds: with FIRST = 51 and stride 10 the order is
    // 51, 61, 71 and so on, then 52, 62. Each vertex comes up once per cycle, and vertices with
    // neighbouring numbers are not moved one straight after the other.
    for (kint o = 0; o < stride; ++o)
      for (kint v = FIRST + o; v <= NV; v += stride) {
        if (!(worst[v - 1] < bad)) continue;
        kint n = 0;
        const kint seed = TDEP[v - 1], cap = 1024;
        if (seed < 1 || seed > NT) continue;
        boulem(k, ELEM, NEIG, v, seed, ball.data(), n, cap, MARKS, STAMP);
        if (n < 1) continue;
        const double *x = at(v);
        const double hv = SIZES[v - 1], lv = TCEN[v - 1];
        double disp[3] = {0, 0, 0};
        kint visited = 0;
        // One ball element in three supplies the displacement and a quick test, so a full ball of
        // 1024 stores at most 342 faces in the record.
        for (kint i = 0; i < n; i += 3) {
          const kint *re = row(ELEM, ball[i]);
          const int sv = slot_of(re, v);
          const kint fv[3] = {std::llabs(re[kFace[sv][0]]), std::llabs(re[kFace[sv][1]]), std::llabs(re[kFace[sv][2]])};
          ++visited;
          const double *f1 = at(fv[0]), *f2 = at(fv[1]), *f3 = at(fv[2]);
          qh.CORA1(visited) = f1[0], qh.CORA2(visited) = f1[1], qh.CORA3(visited) = f1[2];
          qh.CORB1(visited) = f2[0], qh.CORB2(visited) = f2[1], qh.CORB3(visited) = f2[2];
          qh.CORC1(visited) = f3[0], qh.CORC2(visited) = f3[1], qh.CORC3(visited) = f3[2];
          double u[3], w[3];
          for (int d = 0; d < 3; ++d) u[d] = f2[d] - f1[d], w[d] = f3[d] - f1[d];
          // The face normal and the sum of squared face edges do not depend on v. Storing them
          // lets the quick test below rate a new position without rebuilding the elements.
          qh.ABC(1, visited) = u[1] * w[2] - u[2] * w[1];
          qh.ABC(2, visited) = u[2] * w[0] - u[0] * w[2];
          qh.ABC(3, visited) = u[0] * w[1] - u[1] * w[0];
          qh.RAPABC(visited) = squared(COOR, fv[0], fv[1]) + squared(COOR, fv[1], fv[2]) + squared(COOR, fv[0], fv[2]);
          for (kint wv : fv) {
            const double l = std::sqrt(squared(COOR, v, wv)), hw = SIZES[wv - 1];
            // Compares the wanted edge length with the actual one. For sizes 1 and 2 the
            // logarithmic mean is 1/0.693 = 1.443, so an edge of length 1 gives +0.443 and pushes
            // v away, while length 2 gives -0.279 and draws it closer. When the sizes differ by
            // one percent or less, the plain mean is used, because the difference of the
            // logarithms would be close to zero.
            const double ratio = std::fabs(hw - hv) > 0.01 * hv ? (hw - hv) / ((TCEN[wv - 1] - lv) * l) - 1
                                                                : 0.5 * (hw + hv) / l - 1;
            for (int d = 0; d < 3; ++d) disp[d] += (x[d] - at(wv)[d]) * ratio;
          }
        }
        // Each sampled element contributes three edges, so this divisor turns the sum into a mean
        // displacement.
        const double m = 3.0 * static_cast<double>(visited);
        double p[3];
        for (int d = 0; d < 3; ++d) p[d] = x[d] + f * disp[d] / m;
        // A move may worsen the recorded value by one percent, which lets the size fit improve
        // where the shape hardly changes.
        const double bound = 0.99 * worst[v - 1];
        double best = bound;
        bool ok = true;
        for (kint i = 1; i <= visited && ok; ++i) {
          const double f1[3] = {qh.CORA1(i), qh.CORA2(i), qh.CORA3(i)};
          const double f2[3] = {qh.CORB1(i), qh.CORB2(i), qh.CORB3(i)};
          const double f3[3] = {qh.CORC1(i), qh.CORC2(i), qh.CORC3(i)};
          // The same quotient as inverse(), built from the stored face: the normal times the
          // vector from the face to P is the six-fold volume, and three squared distances complete
          // the sum of edges.
          double s = qh.RAPABC(i), dot = 0;
          for (int d = 0; d < 3; ++d) {
            dot += qh.ABC(d + 1, i) * (p[d] - f1[d]);
            s += (p[d] - f1[d]) * (p[d] - f1[d]) + (p[d] - f2[d]) * (p[d] - f2[d]) + (p[d] - f3[d]) * (p[d] - f3[d]);
          }
          const double qi = dot / (s * std::sqrt(s));
          if (!(qi >= bound)) ok = false;
          best = std::max(best, qi);
        }
        // The sample has only ruled out plainly bad moves. All elements of the ball are now rated
        // with P in place of v, since an element left out of the sample could still be inverted.
        for (kint i = 0; i < n && ok; ++i) {
          const kint *re = row(ELEM, ball[i]);
          const double *q[4];
          for (int j = 0; j < 4; ++j) q[j] = std::llabs(re[j]) == v ? p : at(std::llabs(re[j]));
          const double qi = inverse(q[0], q[1], q[2], q[3]);
          if (!(qi >= bound)) ok = false;
          best = std::max(best, qi);
        }
        if (!ok) continue;
        // The size at P from the first ball element holding it.
        double h = -1;
        // The size is interpolated in the old ball, so this must happen before the coordinates of
        // v are overwritten. The negative start value ends the loop as soon as an element has
        // given a size.
        for (kint i = 0; i < n && h < 0; ++i) {
          const kint *re = row(ELEM, ball[i]);
          const kint vv[4] = {std::llabs(re[0]), re[1], re[2], re[3]};
          double wgt[4];
          tet_point_in_element_coords(k, vv, COOR, p[0], p[1], p[2], wgt);
          bool inside = true;
          for (double wi : wgt) inside = inside && wi >= 0 && wi <= 1;
          if (inside)
            h = wgt[0] * SIZES[vv[0] - 1] + wgt[1] * SIZES[vv[1] - 1] + wgt[2] * SIZES[vv[2] - 1] +
                wgt[3] * SIZES[vv[3] - 1];
        }
        // P may fall outside the elements tested, for instance through rounding on a shared face.
        // The mean of the four sizes of the first ball element is then used, which keeps h fit for
        // the logarithm.
        if (!(h > 0)) {
          const kint *re = row(ELEM, ball[0]);
          h = 0;
          for (int j = 0; j < 4; ++j) h += 0.25 * SIZES[std::llabs(re[j]) - 1];
        }
        // The judge reads the mesh arrays themselves, so the move is made first, scored, and taken
        // back if refused. The old coordinates are copied beforehand because x points into the
        // array being overwritten. The ball keeps its n elements, so only the change in score
        // counts.
        if (JUDGE) {
          auto ball_score = [&] {
            double sum = 0;
            for (kint i = 0; i < n; ++i) sum += JUDGE->score(row(ELEM, ball[i]));
            return sum;
          };
          const double before = ball_score();
          const double kept[5] = {x[0], x[1], x[2], SIZES[v - 1], TCEN[v - 1]};
          std::copy(p, p + 3, COOR + 3 * (v - 1));
          SIZES[v - 1] = h, TCEN[v - 1] = std::log(h);
          if (!JUDGE->accept(before, n, ball_score(), n)) {
            std::copy(kept, kept + 3, COOR + 3 * (v - 1));
            SIZES[v - 1] = kept[3], TCEN[v - 1] = kept[4];
            continue;
          }
        }
        std::copy(p, p + 3, COOR + 3 * (v - 1));
        SIZES[v - 1] = h;
        TCEN[v - 1] = std::log(h);
        worst[v - 1] = best;
        ++moves;
      }
    // Few moves in a cycle, or the last permitted cycle, end the smoothing; otherwise the step is
    // halved so that later moves are finer.
    const bool last = moves <= stride || cycle >= CYCLES;
    if (kw::IMPRE(r) < 0) {
      kw::INDERR(r)[0] = FIRST;
      kw::INDERR(r)[1] = NV;
      kw::INDERR(r)[2] = moves;
      prierr(k, 5, last ? 5001 : 5000);
    }
    if (last) return cycle;
    f *= 0.5;
  }
}

namespace {

constexpr kint kSplitShell = 512;
constexpr int kFaceOf[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

// The state of one pass over bad elements. evaluate() has to run directly before treat() for the
// same element, because the classifier reads the geometry it leaves in the record. NT and NV are
// references, so the caller's counters follow the insertions.
struct BadElements {
  const kint &k;
  KernelRecord &r;
  const kint *TCAR, *TCA2, *TCFA, *TCF2;
  kint *ELEM, *NEIG;
  const kint nt_max;
  kint &NT;
  double *COOR, *SIZES, *TCEN;
  const kint nv_max;
  kint &NV;
  const kint nv_fix;
  kint *TDEP, *SEEDS, *stamps;
  kint &stamp;
  // The metric mesher's pass: vertex metrics instead of sizes, and only
  // the slivers and caps treated.
  double *MET = nullptr;
  // Shared by all removals of the pass: once the mesh nears its capacity it drops to 4 and stays
  // there for the remaining elements.
  kint limit = 6;
  // With a judge, removals and flips it does not accept are put back,
  // midpoint splits are made only as it accepts them (not re-optimised),
  // and the swaps around a vertex and the collapses are not tried (they
  // are not undone).
  const TetChangeJudge *judge = nullptr;

  // Edges count from 1 to 6 and s picks the end. The sign is not stripped here, so e must be a
  // live element.
  kint end(kint e, int j, int s) const { return row(ELEM, e)[kLocalEdges[j - 1][s]]; }
  bool room() const { return NT < nt_max - kMargin; }

  // The aspect measure of e, its geometry left in EVALUA for the classifier.
  double evaluate(kint e) {
    const kint *re = row(ELEM, e);
    const double *p[4];
    for (int i = 0; i < 4; ++i) p[i] = COOR + 3 * (std::llabs(re[i]) - 1);
    auto &v = r.m_evalua;
    v.A1 = p[0][0], v.A2 = p[0][1], v.A3 = p[0][2];
    v.B1 = p[1][0] - p[0][0], v.B2 = p[1][1] - p[0][1], v.B3 = p[1][2] - p[0][2];
    v.C1 = p[2][0] - p[0][0], v.C2 = p[2][1] - p[0][1], v.C3 = p[2][2] - p[0][2];
    v.D1 = p[3][0] - p[0][0], v.D2 = p[3][1] - p[0][1], v.D3 = p[3][2] - p[0][2];
    double rap[6];
    for (int j = 0; j < 6; ++j) {
      const double *a = p[kLocalEdges[j][0]], *b = p[kLocalEdges[j][1]];
      rap[j] = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
    }
    v.RAP1 = rap[0], v.RAP2 = rap[1], v.RAP3 = rap[2], v.RAP4 = rap[3], v.RAP5 = rap[4], v.RAP6 = rap[5];
    v.S1 = qv::triangle_cross_norm(p[1], p[2], p[3]);
    v.S2 = qv::triangle_cross_norm(p[0], p[2], p[3]);
    v.S3 = qv::triangle_cross_norm(p[0], p[1], p[3]);
    v.S4 = qv::triangle_cross_norm(p[0], p[1], p[2]);
    v.VOL = geom::orient_points(p[0], p[1], p[2], p[3]);
    // Longest edge times the sum of the face cross norms over the volume determinant: it grows
    // without bound as the element flattens. A regular tetrahedron gives 4.899, which is 1 after
    // multiplication by kNorm.
    return std::sqrt(*std::max_element(rap, rap + 6)) * (v.S1 + v.S2 + v.S3 + v.S4) / v.VOL;
  }
  bool boundary(kint a, kint b) { return boundary_edge(k, r, TCAR, TCA2, a, b); }

  // 1 removed, 0 refused (boundary edge or no better shell), -1 no shell
  // (open, or above the limit).
  int removal(kint e, int j) {
    const kint a = end(e, j, 0), b = end(e, j, 1);
    if (boundary(a, b)) return 0;
    std::array<kint, 8> shell{};
    kint n = 0;
    tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, n, limit, shell.data());
    if (n < 1 || n > limit) return -1;
    // The limit is lowered for the removals that follow; the shell already gathered is still
    // tried, provided the check below finds two free slots for shells above four elements.
    if (NT + n >= nt_max - kMargin) limit = 4;
    if (n < 3 || (n > 4 && NT + 2 > nt_max)) return 0;
    const kint edge[2] = {a, b};
    TetShellUndo undo;
    double before = 0;
    const bool judged = judge && undo.take(*judge, ELEM, NEIG, TDEP, shell.data(), n, NT, before);
    kint done = 0;
    tet_try_shell_swap(k, ELEM, NEIG, NT, COOR, TDEP, edge, shell.data(), n, done);
    if (done == 0) return 0;
    if (judged && !undo.accepted(*judge, ELEM, NT, before)) {
      undo.restore(ELEM, NEIG, TDEP, NT);
      return 0;
    }
    return 1;
  }
  // The midpoint split of edge j, judged against q.
  bool split(kint e, int j, double q) {
    const kint a = end(e, j, 0), b = end(e, j, 1);
    if (boundary(a, b) || NV >= nv_max - kMargin) return false;
    std::array<kint, kSplitShell> shell{};
    kint n = 0;
    tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, n, kSplitShell, shell.data());
    if (n < 1 || n >= kSplitShell || NT + n >= nt_max - kMargin) return false;
    // In the metric pass the new vertex gets the mean of the two end metrics, six numbers written
    // to the slot after the last vertex. If no mean can be formed, the edge is not split. SIZES
    // and TCEN are null in that pass, so they may be touched only in the other branch.
    if (MET) {
      const double half[2] = {0.5, 0.5};
      if (!tet_aniso_metric_mean2(half, MET + 6 * (a - 1), MET + 6 * (b - 1), MET + 6 * NV,
                                  tet_aniso_session_trace(k)))
        return false;
    } else {
      const double h = 0.5 * (SIZES[a - 1] + SIZES[b - 1]);
      SIZES[NV] = h;
      TCEN[NV] = std::log(h);
    }
    double target = q;
    kint flag = 0;
    tet_split_edge(k, a, b, n, shell.data(), ELEM, NEIG, COOR, nt_max, NT, nv_max, NV, TDEP, target, flag, TCAR, TCA2,
                   nv_fix, stamps, stamp, judge);
    if (flag != 1) return false;
    SEEDS[NV - 1] = tet_sizemap_edge_seed(SEEDS[a - 1], SEEDS[b - 1]);
    return true;
  }
  // Swaps around the listed vertices, slots counted from 1, stopping at the first one that yields
  // a change, since e may then no longer exist.
  bool swaps(kint e, std::initializer_list<int> slots) {
    if (judge) return false;
    kint v[4];
    std::copy(row(ELEM, e), row(ELEM, e) + 4, v);
    for (int s : slots) {
      if (!room()) return false;
      kint changes = 0;
      const kint four = 4;
      tet_swap_edges_around_vertex(k, std::llabs(v[s - 1]), changes, four, TCAR, TCA2, ELEM, NEIG, nt_max, NT, COOR,
                                   TDEP, stamps, stamp);
      if (changes > 0) return true;
    }
    return false;
  }
  // Replaces the face opposite slot i, shared by two elements, with an edge joining the two
  // opposite vertices. A boundary face, a face without a neighbour and a full element array all
  // end the attempt.
  void flip(kint e, int i) {
    if (i < 1 || i > 4) return;
    const kint *re = row(ELEM, e);
    const int *f = kFaceOf[i - 1];
    const kint a = std::llabs(re[f[0]]), b = re[f[1]], c = re[f[2]];
    const kint bound = r.m_areski.NP2S2;
    r.m_farski.IF1 = a, r.m_farski.IF2 = b, r.m_farski.IF3 = c;
    if (a <= bound && b <= bound && c <= bound && tet_face_hash_lookup_checked(k, TCFA, TCF2) != 0) return;
    const kint nb = NEIG[4 * (e - 1) + i - 1];
    // Two elements become three, so one free slot is enough.
    if (nb <= 0 || NT >= nt_max) return;
    kint opposite = 0;
    // The neighbour's slot that points back to e is the one opposite the shared face, and so gives
    // the fifth vertex of the flip.
    for (int s = 0; s < 4; ++s)
      if (NEIG[4 * (nb - 1) + s] == e) opposite = std::llabs(row(ELEM, nb)[s]);
    if (opposite == 0) return;
    r.m_farski.IF1 = a, r.m_farski.IF2 = b, r.m_farski.IF3 = c;
    kint ok = 0;
    tet_eval_face_flip(k, COOR, std::llabs(re[i - 1]), opposite, 1.01, ok);
    if (ok != 1) return;
    const kint pair[2] = {e, nb};
    TetShellUndo undo;
    double before = 0;
    const bool judged = judge && undo.take(*judge, ELEM, NEIG, TDEP, pair, 2, NT, before);
    mod2d3(k, pair, ELEM, NEIG, NT, TDEP);
    if (judged && !undo.accepted(*judge, ELEM, NT, before)) undo.restore(ELEM, NEIG, TDEP, NT);
  }

  // Chooses the cure by shape class. Topological changes come before insertions, so vertices are
  // added only where removing an edge has failed.
  void treat(kint e, double q, bool swap_first) {
    kint type = 0, index[2] = {0, 0};
    tet_classify_element_shape(k, type, index);
    if (MET && type != 1 && type != 2) return;
    switch (type) {
      case 1: {
        const int a = static_cast<int>(index[0]), b = static_cast<int>(index[1]);
        if (a < 1 || a > 6 || b < 1 || b > 6) return;
        if (removal(e, a) == 1) return;
        const int second = removal(e, b);
        // The splits are reached only when the second edge has a shell within the limit but was
        // refused: 1 means the element is already dealt with, and -1 means the shell is open or
        // too large.
        if (second == 1 || second == -1) return;
        if (NV >= nv_max - kMargin) return;
        if (split(e, a, q)) return;
        split(e, b, q);
        return;
      }
      case 2:
        flip(e, static_cast<int>(index[0]));
        return;
      case 3: {
        const int j = static_cast<int>(index[0]);
        if (j < 1 || j > 6) return;
        const int s = removal(e, j);
        if (s != 0) return;
        if (!(q > 50)) return;
        // removal() answers 0 both for a boundary edge and for a refused swap, so the boundary is
        // tested again to know whether a split is allowed.
        const bool free = !boundary(end(e, j, 0), end(e, j, 1));
        if (free) {
          if (NV >= nv_max - kMargin) return;
          if (split(e, j, q)) return;
        }
        if (room()) swaps(e, {1, 2, 3, 4});
        return;
      }
      case 4: {
        const int j = static_cast<int>(std::llabs(index[0]));
        if (j < 1 || j > 6) return;
        const kint a = end(e, j, 0), b = end(e, j, 1);
        if (swap_first && room()) {
          // The local edge table counts slots from 0 while swaps() counts them from 1.
          const int slots[2] = {kLocalEdges[j - 1][0] + 1, kLocalEdges[j - 1][1] + 1};
          if (swaps(e, {slots[0], slots[1]})) return;
        }
        // An edge between two fixed vertices cannot be collapsed, as neither end may disappear.
        // The limit 50 is about 10.2 on the scale where a regular tetrahedron is 1.
        if (!(q > 50) || (a <= nv_fix && b <= nv_fix) || judge) return;
        tuecoq(k, ELEM, NEIG, a, b, nv_fix, COOR, TDEP, q, stamps, stamp);
        return;
      }
      case 6: {
        const int j = static_cast<int>(index[0]);
        if (q > 50 && j >= 1 && j <= 6) removal(e, j);
        return;
      }
      default:  // classes 5 and 7
        if (q > 120 && room()) {
          if (!swaps(e, {1})) swaps(e, {3});
        }
        return;
    }
  }
};

// The pass over the elements present at its start.
void treat_bad_elements(BadElements &pass, kint *ELEM, const kint &NT, kint *marks, const double &T,
                        bool swap_first) {
  const double threshold = T / kNorm;
  // Taken once, so elements created by the treatment are not visited in the same pass and the loop
  // is sure to end.
  const kint count = NT;
  for (kint e = 1; e <= count; ++e) {
    if (row(ELEM, e)[0] <= 0 || marks[e] == kDone) continue;
    const double q = pass.evaluate(e);
    if (q < threshold) {
      // Only clearly good elements are marked for good. Those between 1.95 and T are passed over
      // now but remain open to a later pass that uses the same marks.
      if (q < 1.95 / kNorm) marks[e] = kDone;
      continue;
    }
    pass.treat(e, q, swap_first);
    // A kernel error stops the pass at once, leaving the mesh as the last treated element left it.
    if (kw::LERROR(pass.r)) return;
  }
}

}  // namespace

void tet_sizemap_treat_bad_elements(const kint &k, const kint *TCAR, const kint *TCA2, const kint &, const kint &,
                                    const kint *TCFA, const kint *TCF2, const kint &, const kint &, kint *ELEM,
                                    kint *NEIG, const kint &NT_MAX, kint &NT, double *COOR, double *SIZES,
                                    double *TCEN, const kint &NV_MAX, kint &NV, const kint &NV_FIX,
                                    const kint &SWAP_FIRST, kint *TDEP, const double &, kint *SEEDS, const double &T,
                                    kint *TTRA, kint &STAMP, const TetChangeJudge *JUDGE) {
  KernelRecord &r = tet_sd_record(k);
  // The marks take slots 0 to NT_MAX, so the stamp space begins at NT_MAX + 1, and TTRA must be
  // long enough for both.
  kint *marks = TTRA, *stamps = TTRA + NT_MAX + 1;
  BadElements pass{k, r, TCAR, TCA2, TCFA, TCF2, ELEM, NEIG, NT_MAX, NT, COOR, SIZES, TCEN, NV_MAX, NV, NV_FIX,
                   TDEP, SEEDS, stamps, STAMP};
  pass.judge = JUDGE;
  treat_bad_elements(pass, ELEM, NT, marks, T, SWAP_FIRST == -1);
}

// The same pass with a metric per vertex in place of sizes. Setting MET restricts the treatment to
// classes 1 and 2 and makes splits average metrics. No judge is set, so removals, flips and splits
// rest on the kernel's own tests.
void tet_aniso_remove_slivers(const kint &k, const kint *TCAR, const kint *TCA2, const kint *TCFA, const kint *TCF2,
                              kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *MET,
                              const kint &NPMAX, kint &NP, const kint &NBV, kint *TDEP, kint *SEEDS, const double &T,
                              kint *TTRA, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  kint *marks = TTRA, *stamps = TTRA + NEMAX + 1;
  BadElements pass{k, r, TCAR, TCA2, TCFA, TCF2, ELEM, NEIG, NEMAX, NE, COOR, nullptr, nullptr, NPMAX, NP, NBV,
                   TDEP, SEEDS, stamps, STAMP};
  pass.MET = MET;
  treat_bad_elements(pass, ELEM, NE, marks, T, false);
}

}  // namespace qv::tetra
