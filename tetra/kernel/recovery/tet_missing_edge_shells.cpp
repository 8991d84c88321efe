/*
 * Re-triangulates small edge shells in the balls around the ends of listed missing edges, passing
 * over edges found in the edge hash. The entry function takes the first ends in list order,
 * restarting a ball after a change, then the second ends in reverse order with one ball each.
 * ShellSweep::ball tries the shells through optcoq and reports whether one changed. AMEL in the
 * kernel record is 1.0 meanwhile and restored at the end.
 */
#include "tetra/kernel/recovery/tet_missing_edge_shells.h"

#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kBallCap = 1024;
constexpr kint kShellCap = 6;
constexpr kint kRestarts = 5;
constexpr double kThreshold = 0.99;

struct ShellSweep {
  const kint &k;
  KernelRecord &r;
  const kint *EENT, *EHEAD;
  kint NEHEAD;
  const kint *PASS;
  kint *ELEM, *NEIG;
  kint NEMAX;
  kint &NE;
  const double *COOR;
  kint *VELEM, *MARK;
  kint &STAMP;

  // One ball of V: true when optcoq changed a shell (the sweep of the ball
  // then stops when STOP says so).
  bool ball(kint v, bool stop_at_change) {
    // Read anew for each ball, since optcoq is given VELEM to update. A vertex without an element
    // yields false, which also ends its restarts.
    const kint seed = VELEM[v - 1];
    if (seed <= 0) return false;
    kint list[kBallCap], n = 0;
    boulem(k, ELEM, NEIG, v, seed, list, n, kBallCap, MARK, STAMP);
    bool changed = false;
    for (kint i = 0; i < n; ++i) {
      const kint e = list[i];
      for (const auto &s : kLocalEdges) {
        // The ball is stale once a shell changed: its elements may be gone.
        if (ELEM[4 * (e - 1)] <= 0) break;
        const kint *row = ELEM + 4 * (e - 1);
        const kint edge[2] = {row[s[0]], row[s[1]]};
        // The lookup takes its edge from the kernel record, not from its arguments, so both ids
        // must be set just before it.
        r.m_areski.IEX1 = edge[0];
        r.m_areski.IEX2 = edge[1];
        if (tet_edge_hash_lookup_checked(k, EENT, EHEAD) != 0) continue;
        kint shell[kShellCap], m = 0;
        tet_edge_shell_checked(k, e, edge[0], edge[1], ELEM, NEIG, m, kShellCap, shell);
        // Room for m more elements is required beforehand: with NEMAX 1000 and NE 997 a shell of 4
        // is passed over.
        if (m < 1 || NE + m > NEMAX) continue;
        kint done = 0;
        optcoq(k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, VELEM, nullptr, edge, shell, m,
               kThreshold, done);
        if (done == 0) continue;
        changed = true;
        if (stop_at_change) return true;
      }
    }
    return changed;
  }
};

}  // namespace

void tet_optimise_shells_at_missing_edges(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                          const kint *PASS, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                                          const double *COOR, kint *VELEM, const kint &, const kint &,
                                          const kint &NLIST, const kint *PAIRS, const kint *LIST, kint *MARK,
                                          kint &STAMP) {
  if (NLIST <= 0) return;
  KernelRecord &r = tet_sd_record(k);
  const double amel = r.m_change.AMEL;
  r.m_change.AMEL = 1.0;
  ShellSweep s{k, r, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, VELEM, MARK, STAMP};
  for (kint i = 0; i < NLIST; ++i) {
    if (LIST[i] <= 0) continue;
    // LIST holds entry numbers of PAIRS counted from 1: the value 3 reads PAIRS[4] here and
    // PAIRS[5] in the second loop.
    const kint v = PAIRS[2 * (LIST[i] - 1)];
    // A change restarts the ball; the fifth ball is finished whatever it finds.
    for (kint round = 1; s.ball(v, round < kRestarts) && round < kRestarts; ++round) {
    }
  }
  // Here the first change ends the ball, and it is not restarted.
  for (kint i = NLIST - 1; i >= 0; --i)
    if (LIST[i] > 0) s.ball(PAIRS[2 * (LIST[i] - 1) + 1], true);
  r.m_change.AMEL = amel;
}

}  // namespace qv::tetra
