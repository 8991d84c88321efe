/*
 * Improves the elements around one vertex by offering the shells of its ball's edges to optcoq,
 * one accepted change at a time. optiar collects the ball with boulem, collect ranks the edges of
 * each element by length, and the first change ends the scan, since the stored ball may then name
 * rewritten elements. Each new scan starts again from VELEM, and the work stops when a whole scan
 * changes nothing or LIMIT is reached.
 */
#include "tetra/kernel/operators/tet_vertex_edges.h"

#include <utility>

#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kBallCap = 512;
constexpr kint kShellCap = 6;
constexpr kint kBoxCorners = 8;

// Keys are squared lengths and edges are local numbers 1 to 6 into kLocalEdges; only the first n
// slots are set.
struct Candidates {
  double key[6];
  kint edge[6];
  kint n = 0;
};

// The free edges of the element, longest first.
void collect(const kint &k, const kint *row, const kint *EENT, const kint *EHEAD, const double *COOR,
             Candidates &c) {
  KernelRecord &r = tet_sd_record(k);
  c.n = 0;
  for (kint j = 1; j <= 6; ++j) {
    const kint a = row[kLocalEdges[j - 1][0]], b = row[kLocalEdges[j - 1][1]];
    if (a <= r.m_areski.NP2S2 && b <= r.m_areski.NP2S2) {
      // The lookup takes its edge from IEX1 and IEX2 in the record, so both are set just before
      // the call.
      r.m_areski.IEX1 = a;
      r.m_areski.IEX2 = b;
      if (tet_edge_hash_lookup(k, EENT, EHEAD) != 0) continue;
    }
    const double *p = COOR + 3 * (a - 1), *q = COOR + 3 * (b - 1);
    double d2 = 0;
    for (int x = 0; x < 3; ++x) d2 += (q[x] - p[x]) * (q[x] - p[x]);
    c.key[c.n] = d2;
    c.edge[c.n] = j;
    ++c.n;
  }
  if (c.n == 2) {
    // Keys 4 and 9 are exchanged to 9 and 4; equal keys are exchanged too.
    if (c.key[1] >= c.key[0]) {
      std::swap(c.key[0], c.key[1]);
      std::swap(c.edge[0], c.edge[1]);
    }
  } else if (c.n >= 3) {
    tet_heapsort_real(k, c.key, c.edge, c.n);
  }
}

}  // namespace

void optiar(const kint &k, kint &V, kint &CHANGES, const double &F, const kint &LIMIT, const kint *EENT,
            const kint *EHEAD, const kint &NEHEAD, const kint *UNUSED, kint *ELEM, kint *NEIG, const kint &NEMAX,
            kint &NE, const double *COOR, const kint *UNUSED2, kint *VELEM, kint *MARK, kint &STAMP) {
  tet_sd_record(k).m_no2facemo.NAME.assign("OPTIAR");
  // Taken before V loses its sign: V = -12 gives kept 12, while a positive V gives 0, which
  // matches no vertex number.
  const kint kept = V < 0 ? -V : 0;
  if (V < 0) V = -V;
  CHANGES = 0;
  if (LIMIT < 1 || V < 1) return;
  kint ball[kBallCap];
  kint shell[kShellCap];
  for (;;) {
    const kint seed = VELEM[V - 1];
    if (seed <= 0) return;
    kint n = 0;
    boulem(k, ELEM, NEIG, V, seed, ball, n, kBallCap, MARK, STAMP);
    if (n < 1) return;
    // With 10 ball elements this is the third, with fewer than 6 the first.
    const kint fallback = ball[(n / 3 > 1 ? n / 3 : 1) - 1];
    bool changed = false;
    for (kint i = 0; i < n && !changed; ++i) {
      const kint e = ball[i];
      const kint *row = ELEM + 4 * (e - 1);
      if (row[0] <= kBoxCorners || row[1] <= kBoxCorners || row[2] <= kBoxCorners || row[3] <= kBoxCorners)
        continue;
      Candidates c;
      collect(k, row, EENT, EHEAD, COOR, c);
      for (kint j = 0; j < c.n && !changed; ++j) {
        const kint edge[2] = {row[kLocalEdges[c.edge[j] - 1][0]], row[kLocalEdges[c.edge[j] - 1][1]]};
        if (edge[0] == kept || edge[1] == kept) continue;
        kint m = 0;
        tet_edge_shell_checked(k, e, edge[0], edge[1], ELEM, NEIG, m, kShellCap, shell);
        if (m < 1) continue;
        kint done = 0;
        optcoq(k, EENT, EHEAD, NEHEAD, UNUSED, ELEM, NEIG, NEMAX, NE, COOR, VELEM, UNUSED2, edge, shell, m, F,
               done);
        changed = done != 0;
      }
    }
    if (!changed) {
      const kint *row = ELEM + 4 * (fallback - 1);
      // A scan without change sets the seed of the next walk, after checking that the element
      // holds V.
      if (row[0] == V || row[1] == V || row[2] == V || row[3] == V) VELEM[V - 1] = fallback;
      return;
    }
    if (++CHANGES >= LIMIT) return;
  }
}

}  // namespace qv::tetra
