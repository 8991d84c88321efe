/*
 * Breaks up one badly shaped element by splitting an edge through its whole shell or by removing
 * an edge nearby; a larger aspect means a worse shape. The severe route splits first and, if the
 * element is still live and at or above the bound, tries a removal and then a scored split. The
 * milder route removes first and splits afterwards. Edges held by the hash are passed over in
 * both, with the lookup key handed over in IEX1 and IEX2 of the kernel record, so NP2S2 there must
 * be set beforehand.
 */
#include "tetra/kernel/optimisation/tet_break_elements.h"

#include <algorithm>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/geometry/tet_sorts.h"
#include "common/numerics/vec.h"

namespace qv::tetra {

// IEX1 and IEX2 are the key of the lookup and stay overwritten afterwards. The hash is asked only
// when both ends are at most NP2S2: with NP2S2 = 100 the edge (40, 101) is free without a lookup.
bool tet_edge_protected(const kint &k, const OptimiseMesh &m, kint a, kint b) {
  KernelRecord &r = tet_sd_record(k);
  r.m_areski.IEX1 = a;
  r.m_areski.IEX2 = b;
  return a <= r.m_areski.NP2S2 && b <= r.m_areski.NP2S2 && tet_edge_hash_lookup(k, m.EENT, m.EHEAD) != 0;
}

// A neighbour entry of zero or less counts as a boundary face, so the neighbours (5, 0, -2, 0)
// give three.
int tet_boundary_face_count(const OptimiseMesh &m, kint e) {
  const kint *n = m.NEIG + 4 * (e - 1);
  return (n[0] <= 0) + (n[1] <= 0) + (n[2] <= 0) + (n[3] <= 0);
}

namespace {

constexpr kint kSplitShellCap = 256;
constexpr kint kBallCap = 512;
constexpr kint kRemovalShellCap = 6;

double aspect(const kint &k, const OptimiseMesh &m, kint e) { return tet_element_shape_quality(k, m.row(e), m.COOR); }

// Splits (a, b) through its shell gathered from L; forced when FORCE.
bool split(const kint &k, const OptimiseMesh &m, kint L, kint a, kint b, double target, bool force) {
  kint shell[kSplitShellCap];
  kint n = 0;
  tet_edge_shell_checked(k, L, a, b, m.ELEM, m.NEIG, n, kSplitShellCap, shell);
  if (n < 1) return false;
  // The sign of the first vertex carries the order to force the split, so a itself must arrive
  // positive.
  const kint first = force ? -a : a;
  kint flag = 0;
  tet_split_edge(k, first, b, n, shell, m.ELEM, m.NEIG, m.COOR, m.NEMAX, m.NE, m.NPMAX, m.NP, m.VELEM, target, flag,
                 m.EENT, m.EHEAD, m.NPFIX, m.MARK, m.STAMP);
  return flag == 1;
}

// An element with three boundary faces: -1 when its inner face has no free
// edge, else whether the split of the chosen one was made.
int split_inner_face_edge(const kint &k, const OptimiseMesh &m, kint L, double target, bool force) {
  kint a = 0, b = 0;
  // The callers compare the result with 1, so -1 and 0 both mean to them that nothing was split.
  if (!tet_inner_face_split_edge(k, m, L, a, b)) return -1;
  return split(k, m, L, a, b, target, force) ? 1 : 0;
}

// The free edge of L whose split scores best, relaxed split: true when made.
bool split_best_edge(const kint &k, const OptimiseMesh &m, kint L, double target, double a2, double factor,
                     bool relaxed, bool force) {
  double score[6];
  kint edge[6];
  kint count = 0;
  kint shell[kSplitShellCap];
  const kint *row = m.row(L);
  for (int j = 0; j < 6; ++j) {
    const kint a = row[kLocalEdges[j][0]], b = row[kLocalEdges[j][1]];
    if (tet_edge_protected(k, m, a, b)) continue;
    kint n = 0;
    tet_edge_shell_checked(k, L, a, b, m.ELEM, m.NEIG, n, kSplitShellCap, shell);
    double s = kNoSplitScore;
    tet_eval_edge_split(k, a, b, n, shell, m.ELEM, m.COOR, m.NPMAX, target, s);
    // Protected edges leave no gap in score, so edge keeps the local edge number that the position
    // no longer tells.
    score[count] = s;
    edge[count] = j;
    ++count;
  }
  if (count == 0) return false;
  if (count > 1) tet_heapsort_real_ascending(k, score, edge, count);
  // The lowest score wins. The shell array still holds the edge scored last, not the winner, so
  // both ways below gather the shell anew.
  const kint a = row[kLocalEdges[edge[0]][0]], b = row[kLocalEdges[edge[0]][1]];
  // The plain split is held to target and may be forced. The relaxed one is given factor and a2
  // instead, so there target has served the scoring only.
  if (!relaxed) return split(k, m, L, a, b, target, force);
  kint n = 0;
  tet_edge_shell_checked(k, L, a, b, m.ELEM, m.NEIG, n, kSplitShellCap, shell);
  if (n < 1) return false;
  kint flag = 0;
  tet_split_edge_checked(k, a, b, n, shell, m.ELEM, m.NEIG, m.COOR, m.NEMAX, m.NE, m.NPMAX, m.NP, m.VELEM, factor,
                         flag, a2, m.EENT, m.EHEAD, m.NPFIX, m.MARK, m.STAMP);
  return flag == 1;
}

// SCORE_FACTOR: the share of a2 the best-split candidates are scored against.
void break_very_bad(const kint &k, kint L, double A, const OptimiseMesh &m, double t, kint &RESULT, bool quadratic,
                    double score_factor = 0.9) {
  RESULT = 0;
  if (!m.live(L)) return;
  const double a = aspect(k, m, L);
  // An aspect that is not a number fails this comparison, so such an element is treated, not
  // skipped.
  if (a < A) return;
  bool made = false;
  if (tet_boundary_face_count(m, L) == 3) {
    made = split_inner_face_edge(k, m, L, 0.9 * a, quadratic) == 1;
  } else {
    const kint *row = m.row(L);
    double length[6];
    kint order[6];
    for (int j = 0; j < 6; ++j) {
      length[j] = qv::dist2_3(geom::vertex(m.COOR, row[kLocalEdges[j][0]]),
                                         geom::vertex(m.COOR, row[kLocalEdges[j][1]]));
      order[j] = j;
    }
    tet_heapsort_real_ascending(k, length, order, 6);
    // The lengths ascend, so counting down tries the longest edge first. The loop must end at the
    // first split, since row may then describe a changed element. An aspect of 20 gives each try
    // the target 18.
    for (int i = 5; i >= 0 && !made; --i) {
      const kint ea = row[kLocalEdges[order[i]][0]], eb = row[kLocalEdges[order[i]][1]];
      if (tet_edge_protected(k, m, ea, eb)) continue;
      made = split(k, m, L, ea, eb, 0.9 * a, false);
    }
  }
  kint removed = 0;
  // The first stage may have replaced L or reused its slot, so liveness and aspect are both taken
  // again before more work is done.
  if (m.live(L)) {
    const double a2 = aspect(k, m, L);
    if (a2 >= A) {
      tet_remove_ball_edge(k, m, L, removed);
      // No removal means the mesh is as it was when a2 was measured, so a2 still describes L;
      // after a removal L is not touched again.
      if (removed == 0) {
        const double target = 0.9 * a2;
        if (tet_boundary_face_count(m, L) == 3) {
          made = split_inner_face_edge(k, m, L, target, false) == 1;
        } else {
          const double scale = t / 0.2041242;
          // The worse the element, the larger the factor. With t = 2 the scale is about 9.80, so
          // an a2 up to 14.70 gets 1.05, one up to 29.39 gets 1.15 and anything above gets 1.4.
          const double factor = a2 <= 1.5 * scale ? 1.05 : a2 <= 3 * scale ? 1.15 : 1.4;
          made = split_best_edge(k, m, L, score_factor * a2, a2, factor, true, false);
        }
      }
    }
  }
  RESULT = std::max<kint>({RESULT, removed, made ? 1 : 0});
}

void break_bad(const kint &k, kint L, double A, const OptimiseMesh &m, bool quadratic) {
  if (!m.live(L)) return;
  const double a = aspect(k, m, L);
  if (a < A) return;
  kint removed = 0;
  // The count is not used: whether or not an edge went, the split follows as long as L is live and
  // has at most two boundary faces.
  tet_remove_ball_edge(k, m, L, removed);
  if (!m.live(L) || tet_boundary_face_count(m, L) > 2) return;
  const kint *row = m.row(L);
  const kint bound = tet_sd_record(k).m_areski.NP2S2;
  const bool force = quadratic && row[0] <= bound && row[1] <= bound && row[2] <= bound && row[3] <= bound;
  // The target comes from the aspect before the removal. The two zeros stand for a2 and factor,
  // which the plain split does not read.
  split_best_edge(k, m, L, 0.9 * a, 0, 0, false, force);
}

}  // namespace

// Expects exactly one positive neighbour, as the callers check through the boundary face count.
// When the result is false, A and B keep their old values.
bool tet_inner_face_split_edge(const kint &k, const OptimiseMesh &m, const kint &L, kint &A, kint &B) {
  const kint *row = m.row(L), *neig = m.NEIG + 4 * (L - 1);
  int inner = 0;
  for (int j = 0; j < 4; ++j)
    if (neig[j] > 0) inner = j;
  const int *f = kFaceOpposite[inner];
  const kint a = row[f[0]], b = row[f[1]], c = row[f[2]];
  const kint choices[3][2] = {{c, a}, {b, c}, {a, b}};
  for (const auto &e : choices)
    if (!tet_edge_protected(k, m, e[0], e[1])) {
      A = e[0], B = e[1];
      return true;
    }
  return false;
}

// The ball is seeded from the vertex's entry in VELEM, not from L, so L itself need not be among
// the elements visited.
void tet_remove_ball_edge(const kint &k, const OptimiseMesh &m, const kint &L, kint &COUNT) {
  COUNT = 0;
  if (!m.live(L)) return;
  const kint v = m.row(L)[0];
  kint ball[kBallCap];
  kint n = 0;
  boulem(k, m.ELEM, m.NEIG, v, m.VELEM[v - 1], ball, n, kBallCap, m.MARK, m.STAMP);
  kint shell[kRemovalShellCap];
  // A ball of seven elements is visited at positions 0, 3 and 6 only, which bounds the work at the
  // price of completeness.
  for (kint i = 0; i < n; i += 3) {
    const kint e = ball[i];
    for (int j = 0; j < 6; ++j) {
      const kint *row = m.row(e);
      if (row[0] <= 0) break;
      const kint edge[2] = {row[kLocalEdges[j][0]], row[kLocalEdges[j][1]]};
      KernelRecord &r = tet_sd_record(k);
      r.m_areski.IEX1 = edge[0];
      r.m_areski.IEX2 = edge[1];
      if (tet_edge_hash_lookup_checked(k, m.EENT, m.EHEAD) != 0) continue;
      kint size = 0;
      tet_edge_shell_checked(k, e, edge[0], edge[1], m.ELEM, m.NEIG, size, kRemovalShellCap, shell);
      if (size < 3) continue;
      kint done = 0;
      tet_try_shell_swap(k, m.ELEM, m.NEIG, m.NE, m.COOR, m.VELEM, edge, shell, size, done);
      // The swap makes both the ball and the shell stale, so the search has to stop at its first
      // success.
      if (done != 0) {
        COUNT = 1;
        return;
      }
    }
  }
}

void tet_break_very_bad_element(const kint &k, const kint &L, const double &A, const OptimiseMesh &m,
                                const double &TARGET, kint &RESULT, const kint &QUADRATIC) {
  break_very_bad(k, L, A, m, TARGET, RESULT, QUADRATIC != 0);
}

void tet_break_bad_element(const kint &k, const kint &L, const double &A, const OptimiseMesh &m,
                           const kint &QUADRATIC) {
  break_bad(k, L, A, m, QUADRATIC != 0);
}

void tet_break_very_bad_element_older(const kint &k, const kint &L, const double &A, const OptimiseMesh &m,
                                      const double &TARGET, kint &RESULT) {
  break_very_bad(k, L, A, m, TARGET, RESULT, false);
}

void tet_break_bad_element_older(const kint &k, const kint &L, const double &A, const OptimiseMesh &m) {
  break_bad(k, L, A, m, false);
}

// For a2 = 20 the candidates are scored against 20, where the other entries use 18; the first
// split keeps its target of 0.9 times the aspect.
void tet_break_very_bad_element_recovery(const kint &k, const kint &L, const double &A, const OptimiseMesh &m,
                                         const double &TARGET, kint &RESULT) {
  break_very_bad(k, L, A, m, TARGET, RESULT, false, 1.0);
}

}  // namespace qv::tetra
