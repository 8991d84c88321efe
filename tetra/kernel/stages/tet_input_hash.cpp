/*
 * Sorts the vertices of each boundary entity and enters it into chained hash tables whose head
 * index is the sum of its vertex numbers. The sum lets an entry leave out one vertex: edge (3, 8)
 * sits in chain 11 under 3 alone, and triangle (2, 5, 9) in chain 16 under 2 and 9. Repeats only
 * warn, while the first entity that cannot be entered ends the call.
 */
#include <algorithm>
#include <initializer_list>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/stages/tet_first_stages.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

constexpr kint kReportedDuplicates = 31;

void set_data(KernelRecord &r, std::initializer_list<kint> data) {
  kint i = 1;
  for (kint v : data) r.m_utvor5.INDERR(i++) = v;
}

}  // namespace

void tetra1(const kint &k, const kint *ITEMS, const kint &FCLEAR, const kint &NITEMS, kint &NF,
            const kint &ECLEAR, kint &NA, kint *EENT, kint *EHEAD, const kint &LE, kint *FENT, kint *FHEAD,
            const kint &LF, const kint &NCUBE) {
  KernelRecord &r = tet_sd_record(k);
  // A negative size acts as an empty table, so the first entity that needs it is refused.
  const kint le = std::max<kint>(LE, 0), lf = std::max<kint>(LF, 0);
  const kint fcap = std::max<kint>(FCLEAR, 0), ecap = std::max<kint>(ECLEAR, 0);
  std::fill_n(EHEAD, le, 0);
  std::fill_n(FENT, 3 * fcap, 0);
  std::fill_n(FHEAD, lf, 0);
  std::fill_n(EENT, 2 * ecap, 0);
  NA = NF = 0;
  kint twin_edges = 0, twin_faces = 0;

  // Callers return its void result, which leaves tetra1 at once with the tables filled up to that
  // entity.
  auto refuse = [&](std::initializer_list<kint> data) {
    set_data(r, data);
    r.m_utvor1.CODERR = 1002;
    r.m_utvor4.LERROR = true;
    prierr(k, 1, -1);
  };
  auto warn = [&](kint code, std::initializer_list<kint> data) {
    set_data(r, data);
    r.m_utvor1.CODERR = code;
    r.m_utvor4.LWARNI = true;
    prierr(k, 1, -1);
  };
  // Enters the edge (lo < hi) when absent; false when the tables cannot
  // hold it.
  auto enter_edge = [&](kint lo, kint hi) {
    const kint sum = lo + hi;
    if (sum > le) return false;
    // An edge already present is a success, since neighbouring triangles share edges; looking
    // first also lets it pass when the table is full.
    if (tet_edge_chain_find(EENT, EHEAD[sum - 1], lo) != 0) return true;
    if (NA >= ecap) return false;
    tet_edge_chain_push(EENT, EHEAD[sum - 1], ++NA, lo);
    return true;
  };

  for (kint e = 0; e < NITEMS; ++e) {
    const kint i = ITEMS[3 * e], j = ITEMS[3 * e + 1], c = ITEMS[3 * e + 2];
    kint u = i, v = j, w = c;
    // Sorts so that u <= v <= w. For an edge the 0 moves to the front: (9, 4, 0) becomes (0, 4,
    // 9), leaving the ends in v and w.
    if (u > v) std::swap(u, v);
    if (v > w) std::swap(v, w);
    if (u > v) std::swap(u, v);
    if (c == 0) {
      if (std::min(i, j) <= NCUBE) return refuse({i, j, 0});
      const kint sum = v + w;
      // An edge entity that an earlier triangle already entered counts as a repeat too.
      if (sum <= le && tet_edge_chain_find(EENT, EHEAD[sum - 1], v) != 0) {
        if (++twin_edges <= kReportedDuplicates) warn(1001, {i, j});
        continue;
      }
      if (!enter_edge(v, w)) return refuse({i, j, 0});
      continue;
    }
    // u is the smallest of the three, so one test covers them all.
    if (u <= NCUBE) return refuse({u, w, v});
    const kint sum = u + v + w;
    if (sum > lf) return refuse({u, w, v});
    if (tet_face_chain_find(FENT, FHEAD[sum - 1], u, w) != 0) {
      if (++twin_faces <= kReportedDuplicates) warn(1000, {u, w, v});
    } else {
      if (NF >= fcap) return refuse({u, w, v});
      tet_face_chain_push(FENT, FHEAD[sum - 1], ++NF, u, w);
    }
    if (!enter_edge(u, w) || !enter_edge(v, w) || !enter_edge(u, v)) return refuse({u, w, v});
  }

  if (r.m_utvor1.IMPRE < 0) {
    if (twin_edges > 0) tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().integer(twin_edges).text(" MULTIPLE EDGES").view());
    if (twin_faces > 0) tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().integer(twin_faces).text(" MULTIPLE FACETS").view());
  }
}

}  // namespace qv::tetra
