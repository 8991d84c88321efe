/*
 * Measures how much of the required boundary the mesh already holds, in one pass over its
 * elements. The faces of an element are looked up in the recovery face table and their edges in
 * the input edge hash; flag arrays make a face or edge shared by several elements count once. The
 * missing totals are the table sizes less these counts, and they decide the error state left in
 * the kernel record.
 */
#include "tetra/kernel/recovery/fcbila.h"

#include <cstring>

#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// Faces opposite local vertices 1..4, and the local edge (bit) of each pair.
constexpr int kFace[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
// Gives one bit to an unordered pair of local vertices: (3, 1) and (1, 3) both give bit 1 * 4 + 3
// = 7. The sorting is needed because the walk round a face closes with a descending pair.
constexpr int edge_bit(int i, int j) {
  const int lo = i < j ? i : j, hi = i < j ? j : i;
  return 1 << (lo * 4 + hi);
}

}  // namespace

void fcbila(kint k, const kint *edge_entries_in, const kint *edge_heads_in, kint, kint input_edge_count,
            const kint *face_entries, const kint *face_heads, kint, kint face_count, const kint *elem_vertices,
            kint ne, kint *edge_seen, kint *face_seen, kint &missing_edges, kint &missing_faces) {
  KernelRecord &r = tet_sd_record(k);
  const bool trace = kw::IMPRE(r) < 0;
  for (kint i = 0; i < face_count; ++i) face_seen[i] = 0;
  for (kint i = 0; i < input_edge_count; ++i) edge_seen[i] = 0;
  // Everything counts as missing until the pass is complete, so the early return on a topology
  // failure leaves full totals, not partial ones.
  missing_faces = face_count;
  missing_edges = input_edge_count;
  const kint bound = r.m_areski.NP2S2;
  kint faces = 0, edges = 0;
  // The lookup takes its vertex pair from the record, not as arguments; the result is used as a
  // 1-based edge number, 0 meaning no input edge.
  auto input_edge = [&](kint a, kint b) {
    r.m_areski.IEX1 = a;
    r.m_areski.IEX2 = b;
    return tet_edge_hash_lookup_checked(k, edge_entries_in, edge_heads_in);
  };
  for (kint e = 1; e <= ne; ++e) {
    const kint *row = elem_vertices + 4 * (e - 1);
    if (row[0] <= 0) continue;
    int handled = 0;
    for (int j = 0; j < 4; ++j) {
      const int *f = kFace[j];
      r.m_farski.IF1 = row[f[0]];
      r.m_farski.IF2 = row[f[1]];
      r.m_farski.IF3 = row[f[2]];
      const kint n = tet_lookup_boundary_face(k, face_entries, face_heads);
      // The face was already met from another element, and its edges were dealt with then.
      if (n != 0 && face_seen[n - 1] != 0) continue;
      if (n != 0) {
        face_seen[n - 1] = 1;
        ++faces;
      }
      for (int p = 0; p < 3; ++p) {
        const int u = f[p], v = f[(p + 1) % 3];
        // Two faces of an element share each edge, so the mask spares the second lookup.
        if (handled & edge_bit(u, v)) continue;
        const kint a = row[u], b = row[v];
        if (n == 0 && (a > bound || b > bound)) continue;  // left for a boundary face of the element
        handled |= edge_bit(u, v);
        const kint m = input_edge(a, b);
        if (m == 0 && n != 0) {
          kw::LERROR(r) = 1;
          kw::CODERR(r) = 9999;
          std::memcpy(kw::NAMERR(r), "FCBILA  ", 8);
          if (trace)
            tet_unit_write(k, KernelUnits::kStandardOutput,
                           KernelLine()
                               .text(" stop topo dans fcbila ")
                               .integer(e)
                               .integer(ne)
                               .integer(row[0])
                               .integer(row[1])
                               .integer(row[2])
                               .integer(row[3])
                               .view());
          prierr(k, 5, 0);
          return;
        }
        if (m != 0 && edge_seen[m - 1] == 0) {
          edge_seen[m - 1] = 1;
          ++edges;
        }
      }
    }
  }
  // With 120 faces in the table and 118 met, 2 are missing. The flags keep both counts within
  // their totals, so neither difference can go negative and the sum tested below is zero only when
  // both are.
  missing_faces = face_count - faces;
  missing_edges = input_edge_count - edges;
  if (trace) {
    tet_unit_write(k, KernelUnits::kStandardOutput,
                   KernelLine()
                       .text(" fcbila libere ")
                       .integer(missing_faces)
                       .integer(face_count)
                       .integer(missing_edges)
                       .integer(input_edge_count)
                       .view());
    kint *inderr = kw::INDERR(r);
    inderr[0] = missing_faces;
    inderr[1] = face_count;
    inderr[2] = missing_edges;
    inderr[3] = input_edge_count;
    prierr(k, 5, 5002);
  }
  if (missing_faces + missing_edges > 0) {
    std::memcpy(kw::NAMERR(r), "FCBILA  ", 8);
    kw::LERROR(r) = 1;
    kw::CODERR(r) = 3333;
  }
}

}  // namespace qv::tetra
