/*
 * Replaces cut edges in place and appends their remaining pieces behind the list, then raises an
 * error that carries the new count if anything was added.
 */
#include "tetra/kernel/recovery/tttr4a.h"

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/recovery/pcierr.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

void tttr4a(const kint &k, const kint &ROOM, kint *EDGES, const kint &NEDGE, const kint *FLOATING,
            const kint *PIECES, const kint &NFLOAT) {
  KernelRecord &r = tet_sd_record(k);
  const bool debug = r.m_utvor1.IMPRE < 0;
  auto trace = [&](const KernelLine &line) {
    if (debug) tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
  };
  auto list = [&](const char *when, kint n) {
    if (!debug) return;
    trace(KernelLine().text(when).integer(n).text(" aretes flotantes"));
    for (kint i = 0; i < n; ++i) trace(KernelLine().text(" edge flotante ").integer(EDGES[2 * i]).integer(EDGES[2 * i + 1]).integer(ROOM));
  };
  r.m_utvor1.CODERR = 0;
  r.m_utvor4.LERROR = r.m_utvor4.LPLMEM = r.m_utvor4.LWARNI = false;
  // The scan stops at the original count, so appended pieces are not themselves looked up.
  const kint n = NEDGE;
  kint added = 0;
  list(" avant  decoupe ", n);
  for (kint i = 0; i < n; ++i) {
    const kint a = EDGES[2 * i], b = EDGES[2 * i + 1];
    // A linear search for the same ordered pair: the first match wins, and (b, a) does not match
    // (a, b).
    kint f = 0;
    while (f < NFLOAT && !(FLOATING[2 * f] == a && FLOATING[2 * f + 1] == b)) ++f;
    if (f == NFLOAT) continue;
    const kint p = PIECES[2 * f], first = PIECES[2 * f + 1];
    if (p < 2) continue;
    trace(KernelLine().text("    arete decoupee ").integer(a).integer(b).integer(p).integer(first));
    // Tested before the edge is touched, so the edge that does not fit stays whole.
    if (added + p - 1 > ROOM) {
      trace(KernelLine().text(" tableau EDGE deborde "));
      r.m_utvor6.NAMERR.assign("TTTR4A  ");
      r.m_utvor4.LPLMEM = true;
      return;
    }
    // With p = 3 and first = 50, edge (12, 30) becomes (12, 50), and (50, 51) and (51, 30) are
    // appended, which adds 2.
    EDGES[2 * i + 1] = first;
    kint *tail = EDGES + 2 * (n + added);
    for (kint j = 0; j < p - 1; ++j) {
      tail[2 * j] = first + j;
      tail[2 * j + 1] = j + 1 < p - 1 ? first + j + 1 : b;
    }
    added += p - 1;
  }
  list(" apres decoupe ", n + added);
  // With nothing cut, the flags and code cleared at the start stand.
  if (added == 0) return;
  r.m_utvor1.CODERR = 21004;
  r.m_utvor4.LERROR = true;
  r.m_utvor5.INDERR(1) = n + added;
  r.m_utvor5.INDERR(2) = n;
  pcierr(k, 4, -1);
  // The printer clears the code; the caller reads it.
  r.m_utvor1.CODERR = 21004;
}

}  // namespace qv::tetra
