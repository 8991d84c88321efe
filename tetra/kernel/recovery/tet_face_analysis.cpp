/*
 * Walks the live elements and flags which entries of the required face and edge tables occur in
 * the mesh. Both entry points share one routine: without a neighbour table it takes all four faces
 * of an element, with one it takes an interior face from its smaller-numbered element and passes
 * over boundary faces. A required face must have its three edges in the edge table, while edges of
 * other faces may be absent from it. An entry is counted when its flag first turns from 0 to 1, so
 * the missing counts are table size minus finds.
 */
#include "tetra/kernel/recovery/tet_face_analysis.h"

#include <algorithm>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"

namespace qv::tetra {
namespace {

// The slots of face j (opposite slot j) and the numbers of its three edges
// among the element's six: (1,2) (1,3) (1,4) (2,3) (2,4) (3,4).
constexpr int kFaceSlots[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
// Indexed by two slots in either order; face 1 with slots 0, 2, 3 gives edges 1, 2 and 5. The
// diagonal is no edge.
constexpr int kEdgeOf[4][4] = {{-1, 0, 1, 2}, {0, -1, 3, 4}, {1, 3, -1, 5}, {2, 4, 5, -1}};

struct Tables {
  const kint *EENT, *EHEAD, *FENT, *FHEAD, *NEIG;  // NEIG only on one side
  kint NA, NF;
  const char *name;
};

bool contradiction(const kint &k, const char *name) {
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor4.LERROR = true;
  r.m_utvor1.CODERR = 9999;
  r.m_utvor6.NAMERR.assign(name);
  return false;
}

// False (and LERROR) when the tables contradict each other.
bool analyse(const kint &k, const Tables &t, const kint *ELEM, const kint &NE, kint *EFOUND, kint *FFOUND,
             kint &MISSING_EDGES, kint &MISSING_FACES) {
  KernelRecord &r = tet_sd_record(k);
  // These starting values stay in place when a contradiction ends the walk early, although some
  // flags may be set by then.
  MISSING_FACES = t.NF;
  MISSING_EDGES = t.NA;
  std::fill(FFOUND, FFOUND + std::max<kint>(t.NF, 0), 0);
  std::fill(EFOUND, EFOUND + std::max<kint>(t.NA, 0), 0);
  const kint bound = r.m_areski.NP2S2;
  kint faces = 0, edges = 0;

  auto flag_edge = [&](kint n) {
    if (EFOUND[n - 1] == 0) {
      EFOUND[n - 1] = 1;
      ++edges;
    }
  };
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] <= 0) continue;
    bool stamped[6] = {false, false, false, false, false, false};
    for (int j = 0; j < 4; ++j) {
      const int *s = kFaceSlots[j];
      const int face_edges[3] = {kEdgeOf[s[0]][s[1]], kEdgeOf[s[0]][s[2]], kEdgeOf[s[1]][s[2]]};
      const kint ends[3][2] = {{row[s[0]], row[s[1]]}, {row[s[0]], row[s[2]]}, {row[s[1]], row[s[2]]}};
      // A boundary neighbour (0 or less) also compares below e. Element 7 with neighbours 3, 0, 9,
      // 12 skips faces 0 and 1, which stamps edges 1 to 5 and leaves only edge 0 to look up.
      if (t.NEIG && t.NEIG[4 * (e - 1) + j] < e) {
        for (int i : face_edges) stamped[i] = true;
        continue;
      }
      r.m_farski.IF1 = row[s[0]];
      r.m_farski.IF2 = row[s[1]];
      r.m_farski.IF3 = row[s[2]];
      kint f = 0;
      if (std::max({row[s[0]], row[s[1]], row[s[2]]}) <= bound &&
          t.FHEAD[row[s[0]] + row[s[1]] + row[s[2]] - 1] != 0)
        f = tet_face_hash_lookup(k, t.FENT, t.FHEAD);
      if (f > t.NF) return contradiction(k, t.name);
      const bool required = f > 0;
      if (required) {
        // Visiting every side, a face flagged from the other one is done.
        if (FFOUND[f - 1] != 0 && !t.NEIG) continue;
        // A face met twice counts once, whatever the element table holds.
        if (FFOUND[f - 1] == 0) ++faces;
        FFOUND[f - 1] = 1;
      }
      for (int i = 0; i < 3; ++i) {
        if (stamped[face_edges[i]]) continue;
        stamped[face_edges[i]] = true;
        const kint a = ends[i][0], b = ends[i][1];
        if (required) {
          // The face table holds this face: the edge table must hold its edges.
          kint n = t.EHEAD[a + b - 1];
          while (n > 0 && n <= t.NA && t.EENT[2 * n - 2] != std::min(a, b)) n = t.EENT[2 * n - 1];
          if (n <= 0 || n > t.NA) return contradiction(k, t.name);
          flag_edge(n);
        } else if (std::max(a, b) <= bound && (!t.NEIG || t.EHEAD[a + b - 1] != 0)) {
          r.m_areski.IEX1 = a;
          r.m_areski.IEX2 = b;
          const kint n = tet_edge_hash_lookup(k, t.EENT, t.EHEAD);
          // Not finding the edge is fine here, as its face is not required; only a number past the
          // table is an error.
          if (n > t.NA) return contradiction(k, t.name);
          if (n > 0) flag_edge(n);
        }
      }
    }
  }
  MISSING_FACES = t.NF - faces;
  MISSING_EDGES = t.NA - edges;
  if (r.m_utvor1.IMPRE < 0) {
    r.m_utvor5.INDERR(1) = MISSING_FACES;
    r.m_utvor5.INDERR(2) = t.NF;
    r.m_utvor5.INDERR(3) = MISSING_EDGES;
    r.m_utvor5.INDERR(4) = t.NA;
    prierr(k, 5, 5002);
  }
  return true;
}

}  // namespace

void fabila(const kint &k, const kint *EENT, const kint *EHEAD, const kint *, const kint &NA, const kint *FENT,
            const kint *FHEAD, const kint *, const kint &NF, const kint *ELEM, const kint &NE, kint *EFOUND,
            kint *FFOUND, kint &MISSING_EDGES, kint &MISSING_FACES) {
  analyse(k, {EENT, EHEAD, FENT, FHEAD, nullptr, NA, NF, "FABILA"}, ELEM, NE, EFOUND, FFOUND, MISSING_EDGES,
          MISSING_FACES);
}

void fabilb(const kint &k, const kint *EENT, const kint *EHEAD, const kint *, const kint &NA, const kint *FENT,
            const kint *FHEAD, const kint *, const kint &NF, const kint *ELEM, const kint *NEIG, const kint &NE,
            kint *EFOUND, kint *FFOUND, kint &MISSING_EDGES, kint &MISSING_FACES) {
  analyse(k, {EENT, EHEAD, FENT, FHEAD, NEIG, NA, NF, "FABILB"}, ELEM, NE, EFOUND, FFOUND, MISSING_EDGES,
          MISSING_FACES);
}

}  // namespace qv::tetra
