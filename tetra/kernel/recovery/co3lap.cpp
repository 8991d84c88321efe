/*
 * Thins out added points of recovered sub-faces by collapsing two or three of them into one and
 * re-meshing the hole. Both drivers bind their arguments to a Merger and scan the face table for
 * entries whose corners qualify. Merger::attempt gathers the balls of the points, moves the
 * surviving point and lets tet_remesh_cavity_from_point fill the union. After a success the driver
 * zeroes the removed point's VELEM, clears the entry, drops the sub-faces that collapsed and only
 * then re-enters the others under the kept number. Every merge changes the table, so the scan then
 * starts again from FIRST_SUB_FACE. co4lap also changes the surrounding mesh by shell swaps when a
 * merge is refused.
 */
#include "tetra/kernel/recovery/co3lap.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/recovery/tet_star_remesh.h"
#include "tetra/kernel/recovery/tet_subface_updates.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// The starting position and 32 moves of 5 % toward a merged point.
constexpr int kTries = 33;
// Swap rounds of co4lap's fallback for one entry: each changes the mesh,
// and a merge that keeps failing must not swap for ever.
constexpr int kSwapRounds = 16;

// Filled by brace lists in co3lap and co4lap, so the field order must match both. NE and STAMP are
// references and changes reach the caller; first_sub_face and first_added are copies taken at
// entry.
struct Merger {
  const kint &k;
  KernelRecord &r;
  const FaceTable &t;
  const kint first_sub_face, first_added;
  kint *ELEM, *NEIG;
  kint &NE;
  const kint NEMAX;
  double *COOR;
  kint *VELEM, *MARK;
  kint &STAMP;
  kint *LIST;
  const kint list_capacity;
  kint *HEADS;

  bool flagged() const { return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM; }
  void trace(const KernelLine &line) const {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
  }
  double *at(kint v) const { return COOR + 3 * (v - 1); }
  kint *word(kint e) const { return t.face_entries + 4 * (e - 1); }
  struct Face {
    kint s, l, m;
    bool holds(kint v) const { return v == s || v == l || v == m; }
  };
  // The third word holds the sum of the three vertices, so the middle one is found by subtraction:
  // words 3, 9, 17 give s = 3, l = 9, m = 17 - 3 - 9 = 5.
  Face face(kint e) const {
    const kint *x = word(e);
    return {x[0], x[1], x[2] - x[0] - x[1]};
  }
  // A point already merged away has VELEM 0 and no longer counts as added, so an entry that still
  // names it is not taken up.
  bool added(kint v) const { return v >= first_added && VELEM[v - 1] > 0; }

  // The merge attempt: POINTS(0..n-1) re-meshed from P (one of them) moved
  // to START. 1 merged; 0 given up, P back where it was; -1 when the
  // failing element holds none of the points (P left moved).
  int attempt(const kint *points, int n, kint P, const double *start) {
    // The pulls below aim at these first positions, not at current ones, because P itself is one
    // of the points and moves.
    double saved[3][3];
    for (int i = 0; i < n; ++i) std::copy_n(at(points[i]), 3, saved[i]);
    double *p = at(P);
    const double home[3] = {p[0], p[1], p[2]};
    const auto restore = [&] { std::copy_n(home, 3, p); };
    // The union of the balls, each element once; four entries an element
    // for the new ones the re-meshing appends.
    const kint room = list_capacity / 4;
    // With a capacity of 4000 the balls may fill 1000 entries, repeats included.
    kint count = 0;
    for (int i = 0; i < n; ++i) {
      kint len = 0;
      // Each ball is appended behind the previous ones. An empty ball gives up before P has moved,
      // so nothing has to be put back.
      boulem(k, ELEM, NEIG, points[i], VELEM[points[i] - 1], LIST + count, len, room - count, MARK, STAMP);
      if (len == 0) return 0;
      count += len;
    }
    // The balls overlap around shared elements. A fresh stamp, taken after the walks that also use
    // STAMP, marks what is kept; compacting in place works because kept is at most j. The
    // re-meshing then receives the same stamp along with the list.
    const kint stamp = ++STAMP;
    kint kept = 0;
    for (kint j = 0; j < count; ++j) {
      const kint e = std::llabs(LIST[j]);
      if (MARK[e] == stamp) continue;
      MARK[e] = stamp;
      LIST[kept++] = e;
    }
    std::copy_n(start, 3, p);
    for (int call = 1;; ++call) {
      kint result = 0, fail = 0;
      tet_remesh_cavity_from_point(k, P, stamp, NE, COOR, ELEM, NEIG, result, fail, LIST, kept, MARK, NEMAX,
                                   VELEM, HEADS);
      // On LERROR the function leaves at once without restoring P; both drivers test the flag
      // before they look at the result.
      if (r.m_utvor4.LERROR) return 0;
      if (result == 1) return 1;
      if (result < 0 || fail == 0 || call == kTries) {
        restore();
        return 0;
      }
      // No break here: when the failing element holds several of the points, the match in its last
      // vertex slot decides the direction of the pull.
      int target = -1;
      const kint *v = ELEM + 4 * (fail - 1);
      for (int c = 0; c < 4; ++c)
        for (int i = 0; i < n; ++i)
          if (v[c] == points[i]) target = i;
      if (target < 0) return -1;
      // Each step leaves 95 % of the distance to the target. If the target stays the same, 32
      // steps leave about 19 % of it, so P approaches the point without reaching it.
      for (int d = 0; d < 3; ++d) p[d] = 0.95 * p[d] + 0.05 * saved[target][d];
    }
  }

  bool reenter(kint removed, kint kept) { return tet_reenter_subfaces(k, t, first_sub_face, removed, kept); }
  kint drop_sharing(kint entry, kint a, kint b, kint c) {
    return tet_drop_subfaces_sharing(t, first_sub_face, entry, a, b, c);
  }
};

}  // namespace

void co3lap(const kint &k, const FaceTable &t, const kint &FIRST_SUB_FACE, const kint &FIRST_ADDED_POINT,
            kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, double *COOR, kint *VELEM, kint *MARK,
            kint &STAMP, kint *LIST, const kint &LIST_CAPACITY, kint *MATCH_HEADS, kint &MERGED_COUNT) {
  KernelRecord &r = tet_sd_record(k);
  Merger g{k,     r,    t,     FIRST_SUB_FACE, FIRST_ADDED_POINT, ELEM,       NEIG, NE, NEMAX, COOR,
           VELEM, MARK, STAMP, LIST,           LIST_CAPACITY,     MATCH_HEADS};
  MERGED_COUNT = 0;
  // The pass selects which corner is removed and which is kept. A merge sets pass to 0, which the
  // loop increment turns into 1, so the loop ends after six passes in a row without a merge.
  for (int pass = 1; pass <= 6; ++pass) {
    // The count is read before the scan since re-entering sub-faces can lengthen the table;
    // entries appended by a merge are seen by the next scan.
    const kint last = t.face_count;
    bool merged = false;
    for (kint e = FIRST_SUB_FACE; e <= last && !merged; ++e) {
      if (g.word(e)[0] <= 0) continue;
      const Merger::Face f = g.face(e);
      // (removed, kept) by pass: (s, l), (s, m), (l, s), (l, m), (m, s), (m, l).
      const kint pairs[6][2] = {{f.s, f.l}, {f.s, f.m}, {f.l, f.s}, {f.l, f.m}, {f.m, f.s}, {f.m, f.l}};
      const kint L = pairs[pass - 1][0], M = pairs[pass - 1][1];
      if (!g.added(L) || !g.added(M)) continue;
      const kint points[2] = {L, M};
      double mid[3];
      for (int d = 0; d < 3; ++d) mid[d] = 0.5 * (g.at(L)[d] + g.at(M)[d]);
      const int done = g.attempt(points, 2, M, mid);
      if (r.m_utvor4.LERROR) return;
      if (done < 0) {
        g.trace(KernelLine().text(" co3lap, pas trouve "));
        r.m_utvor6.NAMERR.assign("CO3LAP  ");
        r.m_utvor4.LERROR = true;
        return;
      }
      if (done == 0) continue;
      ++MERGED_COUNT;
      // This must precede the next scan, because added() recognises a removed point by its zero
      // VELEM.
      VELEM[L - 1] = 0;
      g.word(e)[0] = 0;
      const kint both = 1 + g.drop_sharing(e, L, M, 0);
      g.trace(KernelLine().text(" co3lap, manifold de").integer(L).integer(M).text("=").integer(both));
      if (!g.reenter(L, M)) return;
      merged = true;
    }
    if (merged) pass = 0;
  }
}

void co4lap(const kint &k, const FaceTable &t, const kint &FIRST_SUB_FACE, const kint *BORDER,
            const kint &BORDER_COUNT, const kint &FIRST_ADDED_POINT, kint *ELEM, kint *NEIG, kint &NE,
            const kint &NEMAX, double *COOR, kint &NP, kint *VELEM, kint *MARK, kint &STAMP, kint *LIST,
            const kint &LIST_CAPACITY, kint *MATCH_HEADS, kint &MERGED_COUNT) {
  KernelRecord &r = tet_sd_record(k);
  Merger g{k,     r,    t,     FIRST_SUB_FACE, FIRST_ADDED_POINT, ELEM,       NEIG, NE, NEMAX, COOR,
           VELEM, MARK, STAMP, LIST,           LIST_CAPACITY,     MATCH_HEADS};
  MERGED_COUNT = 0;
  const auto on_border = [&](kint w) {
    return std::find(BORDER, BORDER + BORDER_COUNT, w) != BORDER + BORDER_COUNT;
  };
  // One swap of a shell (at most 6 elements) of an edge from a corner to
  // an input vertex off the border; true when the mesh changed.
  const auto swap_around = [&](const kint *corners) {
    // Walks outward from each corner and stops at the first swap that is carried out, since the
    // copied ball no longer describes the mesh after it.
    for (int c = 0; c < 3; ++c) {
      const kint v = corners[c];
      kint len = 0;
      boulem(k, ELEM, NEIG, v, VELEM[v - 1], LIST, len, LIST_CAPACITY / 2, MARK, STAMP);
      // A copy is needed: the edge search and the shell walk below both overwrite LIST.
      const std::vector<kint> ball(LIST, LIST + len);
      for (const kint e : ball) {
        const kint *x = ELEM + 4 * (std::llabs(e) - 1);
        for (int j = 0; j < 4; ++j) {
          const kint w = x[j];
          if (w == v || w < 1 || w >= FIRST_ADDED_POINT || on_border(w)) continue;
          kint queued = 0, found = 0;
          tet_find_edge_in_ball(k, v, w, ELEM, nullptr, NEIG, LIST, queued, LIST_CAPACITY, VELEM[v - 1],
                                found, MARK, STAMP);
          if (found < 1) continue;
          kint shell = 0;
          tet_edge_shell_checked(k, found, v, w, ELEM, NEIG, shell, LIST_CAPACITY, LIST);
          if (r.m_utvor4.LERROR) return false;
          if (shell == 0 || shell > 6) continue;
          const kint edge[2] = {v, w};
          kint done = 0;
          tet_try_shell_swap(k, ELEM, NEIG, NE, COOR, VELEM, edge, LIST, shell, done);
          if (g.flagged()) return false;
          if (done == 1) return true;
        }
      }
    }
    return false;
  };
  for (bool again = true; again;) {
    again = false;
    const kint last = t.face_count;
    for (kint e = FIRST_SUB_FACE; e <= last && !again; ++e) {
      if (g.word(e)[0] <= 0) continue;
      const Merger::Face f = g.face(e);
      if (!g.added(f.s) || !g.added(f.l) || !g.added(f.m)) continue;
      const kint points[3] = {f.s, f.l, f.m};
      // Up to 17 attempts with at most 16 swaps between them; round 16 breaks before swapping
      // again.
      for (int round = 0; round <= kSwapRounds; ++round) {
        double centre[3];
        for (int d = 0; d < 3; ++d) centre[d] = (g.at(f.s)[d] + g.at(f.l)[d] + g.at(f.m)[d]) / 3.0;
        const int done = g.attempt(points, 3, f.s, centre);
        if (g.flagged()) return;
        if (done == 1) {
          MERGED_COUNT += 2;
          VELEM[f.l - 1] = VELEM[f.m - 1] = 0;
          g.word(e)[0] = 0;
          const kint others = g.drop_sharing(e, f.s, f.l, f.m);
          g.trace(KernelLine().text(" co4lap # de faces trouvees ").integer(others));
          if (!g.reenter(f.l, f.s) || !g.reenter(f.m, f.s)) return;
          // The largest corner is tested first so that NP can drop twice: corners 40, 42, 41 (s,
          // l, m) with NP 42 give 41, then 40. A removed number below NP remains as a gap with
          // VELEM 0.
          if (f.l == NP) NP = f.l - 1;
          if (f.m == NP) NP = f.m - 1;
          again = true;
          break;
        }
        if (round == kSwapRounds || !swap_around(points)) break;
        if (g.flagged()) return;
      }
    }
  }
}

}  // namespace qv::tetra
