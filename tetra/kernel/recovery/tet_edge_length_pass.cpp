/*
 * Tries to remove long edges from the elements around one vertex, at most one edge per round. Both
 * entry points store FACTOR in the kernel record, wrap the caller's arrays in a Pass and call run,
 * which offers elements to element until one removal succeeds. Edge lengths, their order and the
 * current edge ends go through the shared record, so each live element tried overwrites them.
 */
#include "tetra/kernel/recovery/tet_edge_length_pass.h"

#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kBall = 512;
constexpr kint kShell = 6;
// Local edges 1..6 by their ends, and the two other slots (the shell
// walker's F and P).
constexpr int kEnds[6][4] = {{1, 2, 3, 4}, {1, 3, 2, 4}, {1, 4, 2, 3}, {2, 3, 1, 4}, {2, 4, 1, 3}, {3, 4, 1, 2}};

struct Pass {
  const kint &k;
  KernelRecord &r;
  bool chain;
  kint point, end_a, end_b;
  const RequiredEdgeContext &c;
  kint *ELEM, *NEIG;
  const kint &NEMAX;
  kint &NE;
  const double *COOR;
  kint *VELEM, *MARK;
  kint &STAMP;

  // The first removal among the element's edges, longest first.
  bool element(kint e) {
    const kint *v = ELEM + 4 * (e - 1);
    if (v[0] <= 0) return false;
    if (!chain)
      for (int j = 0; j < 4; ++j)
        if (v[j] <= 8) return false;
    for (int i = 0; i < 6; ++i) {
      const double *p = COOR + 3 * (v[kEnds[i][0] - 1] - 1), *q = COOR + 3 * (v[kEnds[i][1] - 1] - 1);
      // The sort works on the record: NUMERO carries the edge numbers along with the squared
      // lengths in CRITER. If NUMERO(1) comes back as 4, the first edge tried is row {2, 3, 1, 4}:
      // it joins slots 2 and 3, and slots 1 and 4 start the shell walk.
      r.m_triedg.NUMERO(i + 1) = i + 1;
      r.m_criedg.CRITER(i + 1) = (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
    }
    tet_sort6_reals(k);
    for (int i = 1; i <= 6; ++i) {
      const int *ends = kEnds[r.m_triedg.NUMERO(i) - 1];
      const kint a = v[ends[0] - 1], b = v[ends[1] - 1];
      r.m_areski.IEX1 = a;
      r.m_areski.IEX2 = b;
      if (chain) {
        // Zero means the edge does not touch the point, so only the required-edge test can protect
        // it. With point 120 and run1_first 118, the edge to 119 is kept; with point 118, vertex
        // 117 lies below the run and gets no such protection.
        const kint other = a == point ? b : b == point ? a : 0;
        if (other != 0 && (other == end_a || other == end_b || (other == point - 1 && other >= c.run1_first)))
          continue;
      }
      kint kind = 0;
      if (chain)
        tet_required_edge_kind(k, a, b, c, kind);
      else
        tet_required_edge_kind_records(k, a, b, c, kind);
      if (kind != 0) continue;
      kint shell[kShell + 1], n = 0;
      const kint f = ends[2], s = ends[3];
      tet_collect_edge_shell(k, e, f, s, ELEM, NEIG, n, kShell, shell);
      // A closed ring around an edge takes at least three tetrahedra.
      if (n < 3) continue;
      const kint edge[2] = {a, b};
      kint done = 0;
      optcoq(k, c.required_edge_entries, c.required_edge_heads, 0, nullptr, ELEM, NEIG, NEMAX, NE, COOR, VELEM,
             nullptr, edge, shell, n, r.m_compte.FACTOR, done);
      // Leave at once: v points into ELEM, which the re-triangulation has just changed.
      if (done == 1) return true;
    }
    return false;
  }

  void run(kint vertex, kint &count, kint limit) {
    count = 0;
    bool first = true;
    while (count < limit && VELEM[vertex - 1] != 0) {
      kint ball[kBall], n = 0;
      // The first round looks only at the vertex's seed element. The whole ball is gathered after
      // a removal, or when the seed was passed over for a corner vertex; otherwise a seed with
      // nothing to remove ends the pass with COUNT 0.
      if (first) {
        ball[0] = VELEM[vertex - 1];
        n = 1;
      } else {
        boulem(k, ELEM, NEIG, vertex, VELEM[vertex - 1], ball, n, kBall, MARK, STAMP);
        if (n == 0) return;
      }
      bool removed = false, skipped = false;
      // Stops at the first removal because the ball list may then name changed elements; the next
      // round gathers it again from VELEM.
      for (kint i = 0; i < n && !removed; ++i) {
        const kint *v = ELEM + 4 * (ball[i] - 1);
        if (!chain && v[0] > 0 && (v[0] <= 8 || v[1] <= 8 || v[2] <= 8 || v[3] <= 8)) skipped = true;
        removed = element(ball[i]);
      }
      if (removed) {
        ++count;
        first = false;
        continue;
      }
      if (first && skipped) {
        first = false;
        continue;
      }
      return;
    }
  }
};

}  // namespace

void tet_edge_length_pass(const kint &k, const kint &VERTEX, kint &COUNT, const kint &LIMIT,
                          const RequiredEdgeContext &c, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                          const double *COOR, kint *VELEM, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  r.m_compte.FACTOR = 0.9;
  // The zero point and ends are not read when chain is false.
  Pass pass{k, r, false, 0, 0, 0, c, ELEM, NEIG, NEMAX, NE, COOR, VELEM, MARK, STAMP};
  pass.run(VERTEX, COUNT, LIMIT);
}

void tet_edge_length_pass_chain(const kint &k, const kint &POINT, const double &FACTOR, kint &COUNT,
                                const kint &LIMIT, const kint &END_A, const kint &END_B, const RequiredEdgeContext &c,
                                kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
                                kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  r.m_compte.FACTOR = FACTOR;
  Pass pass{k, r, true, POINT, END_A, END_B, c, ELEM, NEIG, NEMAX, NE, COOR, VELEM, MARK, STAMP};
  pass.run(POINT, COUNT, LIMIT);
}

}  // namespace qv::tetra
