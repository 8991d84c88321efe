/*
 * Thins out the points that recovery added to sub-faces by moving one corner of a sub-face onto
 * another, and swaps mesh edges where no such move works. The three passes differ in the corner
 * pairs, the collapse and the swap they hand to Frame::run, which owns the scan, the restarts and
 * the upkeep of the sub-face table. Mesh arrays, table and LIST belong to the caller and are
 * changed in place. Whether a collapse worked is read from VELEM, and errors from the flags of the
 * session record. The last two functions are the tests that veto a collapse or a swap.
 */
#include "tetra/kernel/recovery/tet_collapse_added.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/operators/tet_edge_collapse.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/operators/tet_swap_update.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/tet_subface_updates.h"
#include "tetra/kernel/recovery/tu2koq.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// Swap rounds of one entry: each changes the mesh, and an entry whose
// collapses keep failing must not swap for ever.
constexpr int kSwapRounds = 16;

// Which collapses a pass tries, in order (p onto q by corner index: 0 s,
// 1 l, 2 m).
constexpr int kPairs[3][2] = {{1, 0}, {2, 0}, {2, 1}};
// Both directions of each corner pair, so the first row that succeeds decides which point
// disappears: {0, 1} moves s onto l and {1, 0}, tried later, moves l onto s.
constexpr int kAllPairs[6][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};

// The arguments of one pass, with NE and STAMP held by reference so that their changes reach the
// caller. LIST is shared scratch: the ball walk, the edge search and the shell lookup all write
// into it, so nothing left there survives the next of these calls.
struct Frame {
  const kint &k;
  KernelRecord &r;
  const FaceTable &t;
  const kint first_sub_face;
  const kint *border;
  const kint nborder;
  kint *LIST;
  const kint list_capacity;
  const kint first_added;
  kint *ELEM, *NEIG;
  kint &NE;
  double *COOR;
  kint *VELEM, *MARK;
  kint &STAMP;

  bool flagged() const { return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM; }
  // A point that a collapse took out has VELEM 0 and no longer counts, even though its number is
  // still above the bound.
  bool added(kint v) const { return v >= first_added && VELEM[v - 1] > 0; }
  bool on_border(kint w) const { return std::find(border, border + nborder, w) != border + nborder; }

  // Over the sub-faces: COLLAPSE(p, q) tries one collapse (true when it
  // was allowed and called), SWAP(v, w, shell, n) one swap (1 changed the
  // mesh, -1 the call must end). MERGED counts the changes.
  template <class Collapse, class Swap>
  void run(const int (*pairs)[2], int npairs, Collapse collapse, Swap swap, kint &merged) {
    merged = 0;
    // Each restart follows a collapse that took an added point out of the mesh, and swaps alone do
    // not restart the scan, so the loop runs out of work.
    for (bool again = true; again;) {
      again = false;
      // Read again for each scan, since entering sub-faces again may lengthen the table.
      const kint last = t.face_count;
      for (kint e = first_sub_face; e <= last && !again; ++e) {
        // Rounds 0 to 16 give the collapses up to 17 tries with at most 16 swaps between them. The
        // entry is read afresh each round because a swap may have taken it out of the table.
        for (int round = 0; round <= kSwapRounds && !again; ++round) {
          const kint *x = t.face_entries + 4 * (e - 1);
          if (x[0] <= 0) break;
          // The third word is the sum of the corners: an entry 3, 7, 22 has corners 3, 7 and 22 -
          // 3 - 7 = 12.
          const kint c[3] = {x[0], x[1], x[2] - x[0] - x[1]};
          if (!added(c[0]) && !added(c[1]) && !added(c[2])) break;
          for (int i = 0; i < npairs && !again; ++i) {
            const kint p = c[pairs[i][0]], q = c[pairs[i][1]];
            if (!added(p) || VELEM[q - 1] <= 0) continue;
            if (!collapse(p, q)) continue;
            if (r.m_utvor4.LERROR) return;
            // p is still in the mesh, so the collapse was refused. The table has not been touched
            // yet, and c stays right for the next pair.
            if (VELEM[p - 1] != 0) continue;
            ++merged;
            // The sub-faces holding both p and q must be gone before p is renamed to q in the
            // others; otherwise they would be entered with q twice.
            t.face_entries[4 * (e - 1)] = 0;
            tet_drop_subfaces_sharing(t, first_sub_face, e, p, q, 0);
            if (!tet_reenter_subfaces(k, t, first_sub_face, p, q)) return;
            again = true;
          }
          if (again || round == kSwapRounds) break;
          const int swapped = swap_around(c, swap);
          if (swapped < 0) return;
          // Without a change the next round would try the same collapses on the same mesh.
          if (swapped == 0) break;
          ++merged;
        }
      }
    }
  }

  // The swap fallback over the edges from the entry's added corners to
  // input vertices off the border: 1 when one changed the mesh.
  template <class Swap>
  int swap_around(const kint *corners, Swap swap) {
    for (int c = 0; c < 3; ++c) {
      const kint v = corners[c];
      if (!added(v)) continue;
      kint len = 0;
      boulem(k, ELEM, NEIG, v, VELEM[v - 1], LIST, len, list_capacity / 2, MARK, STAMP);
      // Copied because the edge search and the shell lookup below write their results into LIST.
      const std::vector<kint> ball(LIST, LIST + len);
      for (const kint e : ball) {
        const kint *x = ELEM + 4 * (std::llabs(e) - 1);
        for (int j = 0; j < 4; ++j) {
          const kint w = x[j];
          if (w == v || w < 1 || w >= first_added || on_border(w)) continue;
          kint queued = 0, found = 0;
          tet_find_edge_in_ball(k, v, w, ELEM, nullptr, NEIG, LIST, queued, list_capacity, VELEM[v - 1],
                                found, MARK, STAMP);
          if (found < 1) continue;
          kint n = 0;
          tet_edge_shell_checked(k, found, v, w, ELEM, NEIG, n, list_capacity, LIST);
          if (r.m_utvor4.LERROR) return -1;
          if (n == 0) continue;
          const int done = swap(v, w, LIST, n);
          // After a swap the copied ball no longer describes the mesh, so the walk stops at the
          // first change or error.
          if (done != 0) return done;
        }
      }
    }
    return 0;
  }

  // The swap of the shells of at most 6 elements.
  int shell_swap(kint v, kint w, kint *shell, kint n) {
    if (n > 6) return 0;
    const kint edge[2] = {v, w};
    kint done = 0;
    tet_try_shell_swap(k, ELEM, NEIG, NE, COOR, VELEM, edge, shell, n, done);
    // The flags come before the result: an error ends the pass even when a swap was reported.
    if (flagged()) return -1;
    return done == 1 ? 1 : 0;
  }
};

// Whether v lies on chain row i: one of its ends or one of its points.
bool on_chain(kint v, const kint *ends, const kint *points, kint i) {
  // A row of n pieces has n - 1 inner points: n = 4 and f = 20 give 20, 21 and 22. A row of one
  // piece has none, hence the test on n.
  const kint n = points[2 * i], f = points[2 * i + 1];
  return v == ends[2 * i] || v == ends[2 * i + 1] || (n >= 2 && v >= f && v <= f + n - 2);
}

}  // namespace

void tet_collapse_added_pairs(const kint &k, const FaceTable &t, const kint &FIRST_SUB_FACE,
                              const kint *BORDER, const kint &BORDER_COUNT, kint *LIST,
                              const kint &LIST_CAPACITY, const kint &FIRST_ADDED_POINT, kint *ELEM,
                              kint *NEIG, kint &NE, double *COOR, kint *VELEM, kint *MARK, kint &STAMP,
                              kint &MERGED_COUNT) {
  KernelRecord &r = tet_sd_record(k);
  Frame f{k,    r,    t,  FIRST_SUB_FACE, BORDER, BORDER_COUNT, LIST, LIST_CAPACITY, FIRST_ADDED_POINT,
          ELEM, NEIG, NE, COOR,           VELEM,  MARK,         STAMP};
  const auto collapse = [&](kint p, kint q) {
    if (q < FIRST_ADDED_POINT) return false;  // onto added points only
    // The vertex that stays goes first in the pair; run then looks for VELEM 0 at the second one,
    // p.
    const kint edge[2] = {q, p};
    tu2koq(k, ELEM, NEIG, edge, COOR, VELEM, MARK, STAMP);
    return true;
  };
  f.run(
      kPairs, 3, collapse, [&](kint v, kint w, kint *s, kint n) { return f.shell_swap(v, w, s, n); },
      MERGED_COUNT);
}

void tet_collapse_added_points(const kint &k, const FaceTable &t, const kint &FIRST_SUB_FACE,
                               const kint *CHAIN_ENDS, const kint *CHAIN_POINTS, const kint &CHAIN_COUNT,
                               const kint *BORDER, const kint &BORDER_COUNT, kint *LIST,
                               const kint &LIST_CAPACITY, const kint &FIRST_ADDED_POINT, kint *ELEM,
                               kint *NEIG, kint &NE, double *COOR, kint *VELEM, kint *MARK, kint &STAMP,
                               kint &MERGED_COUNT) {
  KernelRecord &r = tet_sd_record(k);
  Frame f{k,    r,    t,  FIRST_SUB_FACE, BORDER, BORDER_COUNT, LIST, LIST_CAPACITY, FIRST_ADDED_POINT,
          ELEM, NEIG, NE, COOR,           VELEM,  MARK,         STAMP};
  const auto collapse = [&](kint p, kint q) {
    kint allowed = 0;
    // The test takes the mesh as const and uses LIST only as scratch, so a refusal leaves the
    // elements as they were and run goes on to the next pair.
    tet_check_collapse_along_edges(k, ELEM, NEIG, p, q, VELEM, LIST, LIST_CAPACITY, MARK, STAMP, CHAIN_ENDS,
                                   CHAIN_POINTS, CHAIN_COUNT, allowed);
    if (allowed != 1) return false;
    tuekoq(k, ELEM, NEIG, p, q, COOR, VELEM, MARK, STAMP);
    return true;
  };
  f.run(
      kAllPairs, 6, collapse, [&](kint v, kint w, kint *s, kint n) { return f.shell_swap(v, w, s, n); },
      MERGED_COUNT);
}

void co5lap(const kint &k, const FaceTable &t, const kint &FIRST_SUB_FACE, const kint *BORDER,
            const kint &BORDER_COUNT, kint *LIST, const kint &LIST_CAPACITY, const kint *VMARK,
            const kint &FACE_MARK, const kint &FIRST_ADDED_POINT, kint *ELEM, kint *NEIG, kint &NE,
            double *COOR, kint *VELEM, kint *MARK, kint &STAMP, kint &MERGED_COUNT) {
  KernelRecord &r = tet_sd_record(k);
  Frame f{k,    r,    t,  FIRST_SUB_FACE, BORDER, BORDER_COUNT, LIST, LIST_CAPACITY, FIRST_ADDED_POINT,
          ELEM, NEIG, NE, COOR,           VELEM,  MARK,         STAMP};
  const auto collapse = [&](kint p, kint q) {
    tuekoq(k, ELEM, NEIG, p, q, COOR, VELEM, MARK, STAMP);
    return true;
  };
  // A swap of a four-element shell whose new edge stays in the face; the
  // two sub-faces on the old edge become the two on the new one.
  const auto swap = [&](kint v, kint w, kint *shell, kint n) {
    if (n != 4) return 0;
    kint choice = 0;
    tet_test_shell4_swap(k, COOR, ELEM, shell, v, w, choice);
    if (choice == 0) return 0;
    kint ok = 0;
    const kint edge[2] = {v, w};
    // Both tests read the shell without changing elements, so each early return up to the table
    // update leaves mesh and table in step.
    tet_swap_diagonal_on_face(k, shell, choice, edge, ELEM, VMARK, FACE_MARK, ok);
    if (ok != 1) return 0;
    // The two sub-faces on (v, w), searched before anything changes: an
    // edge that no two sub-faces hold is not swapped.
    kint found[2] = {0, 0}, count = 0;
    for (kint e = FIRST_SUB_FACE; e <= t.face_count && count < 2; ++e) {
      const kint *x = t.face_entries + 4 * (e - 1);
      if (x[0] <= 0) continue;
      const kint c[3] = {x[0], x[1], x[2] - x[0] - x[1]};
      if (std::count(c, c + 3, v) == 1 && std::count(c, c + 3, w) == 1) found[count++] = e;
    }
    if (count < 2) return 0;
    // With v = 5, w = 9 and corner sums 44 and 45, the third corners are 30 and 31. The old
    // entries are cleared and the loop over v and w enters (5, 30, 31) and (9, 30, 31), which
    // cover the same area on the new edge.
    kint third[2];
    for (int i = 0; i < 2; ++i) {
      kint *x = t.face_entries + 4 * (found[i] - 1);
      third[i] = x[2] - v - w;
      x[0] = 0;
    }
    tet_swap_update_4_4(k, shell, choice, edge, ELEM, NEIG, VELEM);
    for (const kint end : {v, w}) {
      kint is_new = 0, index = 0;
      bdarfa(k, end, third[0], third[1], t.face_head_count, t.face_entries, t.face_heads, t.face_count,
             t.face_capacity, t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity,
             is_new, index);
      if (f.flagged()) return -1;
    }
    return 1;
  };
  f.run(kAllPairs, 6, collapse, swap, MERGED_COUNT);
}

void tet_check_collapse_along_edges(const kint &k, const kint *ELEM, const kint *NEIG, const kint &P,
                                    const kint &Q, const kint *VELEM, kint *LIST, const kint &LIST_CAPACITY,
                                    kint *MARK, kint &STAMP, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS,
                                    const kint &CHAIN_COUNT, kint &ALLOWED) {
  ALLOWED = 1;
  // The recovered edges Q lies on: one when Q is one of their points,
  // every edge it ends otherwise.
  std::vector<kint> rows;
  for (kint i = 0; i < CHAIN_COUNT; ++i)
    if (on_chain(Q, CHAIN_ENDS, CHAIN_POINTS, i)) rows.push_back(i);
  // With Q on no recovered edge there is nothing to flatten against, so the collapse stays allowed
  // without walking the ball.
  if (rows.empty() || P < 1 || VELEM[P - 1] <= 0) return;
  kint len = 0;
  boulem(k, ELEM, NEIG, P, VELEM[P - 1], LIST, len, LIST_CAPACITY, MARK, STAMP);
  for (kint j = 0; j < len; ++j) {
    const kint *x = ELEM + 4 * (std::llabs(LIST[j]) - 1);
    // Elements that hold both P and Q vanish in the collapse, so their shape does not matter.
    if (std::find(x, x + 4, Q) != x + 4) continue;
    kint o[3], n = 0;
    for (int c = 0; c < 4; ++c)
      if (x[c] != P && n < 3) o[n++] = x[c];
    // P becomes Q, so two of the other three vertices on Q's row are enough. If a row has ends 4
    // and 9 and points 20 to 22, and Q is 21, the element (P, 4, 20, 7) would become (21, 4, 20,
    // 7) with three vertices in line.
    const kint pairs[3][2] = {{o[0], o[1]}, {o[0], o[2]}, {o[1], o[2]}};
    for (const auto &pr : pairs)
      for (const kint i : rows)
        if (on_chain(pr[0], CHAIN_ENDS, CHAIN_POINTS, i) && on_chain(pr[1], CHAIN_ENDS, CHAIN_POINTS, i)) {
          // Q and both on one straight recovered edge: the element would
          // become flat.
          ALLOWED = 0;
          return;
        }
  }
}

void tet_swap_diagonal_on_face(const kint &, const kint *SHELL, const kint &CONFIG, const kint *EDGE,
                               const kint *ELEM, const kint *VMARK, const kint &FACE_MARK, kint &OK) {
  // Stays 0 when the configuration gives no new edge.
  OK = 0;
  kint ends[2] = {0, 0};
  if (!tet_shell4_swap_diagonal(ELEM, SHELL, EDGE[0], EDGE[1], CONFIG, ends)) return;
  OK = VMARK[ends[0] - 1] == FACE_MARK && VMARK[ends[1] - 1] == FACE_MARK ? 1 : 0;
}

}  // namespace qv::tetra
