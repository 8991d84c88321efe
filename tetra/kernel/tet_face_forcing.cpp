/*
 * Brings a missing face into the mesh by listing the edges that cross it and flipping away those
 * that are not required. A pass takes the listed edges from last to first through a ball search, a
 * shell collection and then either direct removal or a shell reduction. The called kernels share
 * the session record of k, through which the edge ends, the forced face and the error flag LERROR
 * travel.
 */
#include "tet_face_forcing.h"

#include <cstdlib>

#include "m_global_sd.h"
#include "tet_face_crossing.h"
#include "tet_hash_lookup.h"
#include "tet_shell.h"
#include "tet_shell_drivers.h"
#include "tet_shell_reconnect.h"
#include "tet_status_word.h"
#include "tet_walks.h"

namespace qv::tetra {
namespace {

constexpr kint kCrossings = 256;

bool holds(const kint *row, kint v) {
  for (int j = 0; j < 4; ++j)
    if (std::llabs(row[j]) == v) return true;
  return false;
}

}  // namespace

void forfac(const kint &k, const kint *EENT, const kint *EHEAD, const kint *FACE, double *COOR, double *SIZE,
            kint *VELEM, const kint &T, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, kint *WORK,
            const kint &WCAP, kint *SHELL, const kint &SCAP, const double &F, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  r.m_no2facemo.NAME.assign("FORFAC");
  double factor = 1.01 * F;
  kint list[3 * kCrossings];
  for (int pass = 0; pass < 128; ++pass, factor *= 1.01) {
    kint count = 0;
    tet_collect_face_crossing_edges(k, EENT, EHEAD, FACE, COOR, SIZE, VELEM, T, ELEM, NEIG, NE, WORK, WCAP, list,
                                    kCrossings, count, MARK, STAMP);
    if (r.m_utvor4.LERROR) return;
    if (count == -100) {
      STAMP = -STAMP;
      return;
    }
    if (count < 1) return;
    kint removed = 0;
    bool stale = false;
    for (kint j = count; j >= 1 && !stale; --j) {
      const kint a = list[3 * j - 3], b = list[3 * j - 2], e = list[3 * j - 1];
      const kint *row = ELEM + 4 * (e - 1);
      // Flips made earlier in the pass may have deleted or reused element e, so its row must still
      // be live and hold both ends; otherwise the rest of the list is dropped.
      if (row[0] <= 0 || !holds(row, a) || !holds(row, b)) {
        stale = true;
        break;
      }
      r.m_areski.IEX1 = a, r.m_areski.IEX2 = b;
      // The lookup has no edge argument and works on IEX1 and IEX2, so they are set first; a
      // nonzero answer marks a required edge, which stays.
      if (a <= r.m_areski.NP2S2 && b <= r.m_areski.NP2S2 && tet_edge_hash_lookup(k, EENT, EHEAD) != 0) continue;
      for (kint start = e;;) {
        kint visited = 0, holder = 0, len = 0;
        tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, WORK, visited, WCAP, start, holder, MARK, STAMP);
        if (holder <= 0) break;
        tet_edge_shell_checked(k, holder, a, b, ELEM, NEIG, len, SCAP, SHELL);
        const kint edge[2] = {a, b};
        kstatus status;
        if (len < 7) {
          tet_remove_crossing_edge(k, EENT, EHEAD, FACE, ELEM, NEIG, NEMAX, NE, COOR, VELEM, edge, SHELL, len, factor,
                                   status);
          if (status == kAvance) ++removed;
          break;
        }
        // The shrinking flips must not pierce the face being forced.
        r.m_farski.IF1 = FACE[0], r.m_farski.IF2 = FACE[1], r.m_farski.IF3 = FACE[2];
        tet_reduce_shell_guarded(k, len, SHELL, SCAP, a, b, edge, ELEM, NEIG, NEMAX, nullptr, NE, COOR, VELEM, status);
        if (r.m_utvor4.LERROR) return;
        if (!(status == kAvance)) break;
        // The flips changed the shell and perhaps e itself, so the next search starts from the
        // element now recorded for vertex a.
        start = VELEM[a - 1];
      }
      if (r.m_utvor4.LERROR) return;
    }
    // A stale list leads to a fresh pass even when nothing was removed. With 5 crossings, 2
    // removed also goes on, while 0 or 5 ends the work.
    if (!stale && (removed == 0 || removed >= count)) return;
  }
}

}  // namespace qv::tetra
