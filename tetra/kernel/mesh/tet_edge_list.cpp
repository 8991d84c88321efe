/*
 * Lists the edges of a tetrahedral mesh, each once, numbered from 1 in the order they are met. The
 * three entry points prepare the marks and run one Lister, whose kind decides which elements are
 * taken and which neighbours count as visited. An element skips the edges of faces it shares with
 * visited neighbours, and chains keyed by vertex sum catch the remaining repeats.
 */
#include "tetra/kernel/mesh/tet_edge_list.h"

#include <algorithm>
#include <cstddef>

#include "common/numerics/bucket_grid.h"

#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

enum class Kind { inner, pending, all };

struct Lister {
  kint k;
  Kind kind;
  const kint *ELEM;
  const kint *NEIG;
  kint *MARK;
  kint stamp;
  const kint *EENT;
  const kint *EHEAD;
  kint *LOW;
  kint *NEXT;
  kint *HEAD;
  kint &NEDGE;

  bool filtered() const { return kind != Kind::all; }
  // For pending, stamp marks work to do and stamp - 1 work done; for the other kinds stamp means
  // done.
  bool wanted(kint e) const { return kind == Kind::pending ? MARK[e] == stamp : MARK[e] != stamp; }
  bool visited(kint nb) const { return kind == Kind::pending ? MARK[nb] != stamp : MARK[nb] == stamp; }

  void add(kint a, kint b) {
    const kint lo = std::min(a, b), hi = std::max(a, b);
    if (filtered()) {
      KernelRecord &r = tet_sd_record(k);
      r.m_areski.IEX1 = lo;
      r.m_areski.IEX2 = hi;
      if (hi <= r.m_areski.NP2S2 && tet_edge_hash_lookup(k, EENT, EHEAD) != 0) return;
    }
    // Chained from HEAD[a + b - 1], latest first.
    linked_cells<kint> chains{HEAD, NEXT};
    const auto slot = static_cast<std::size_t>(a + b - 1);
    // Within a slot the lower vertex alone identifies the edge: 3-7 and 4-6 share slot 9 but have
    // LOW 3 and 4.
    if (chains.find(slot, [&](kint n) { return LOW[n - 1] == lo; }) != 0) return;
    ++NEDGE;
    LOW[NEDGE - 1] = lo;
    chains.push(slot, NEDGE);
  }

  void treat(kint e) {
    MARK[e] = kind == Kind::pending ? stamp - 1 : stamp;
    const kint *u = ELEM + 4 * (e - 1), *nb = NEIG + 4 * (e - 1);
    int seen[4], count = 0;
    for (int j = 0; j < 4; ++j)
      if (visited(nb[j])) seen[count++] = j;
    // Neighbour j lies across the face opposite vertex j. One visited neighbour leaves the three
    // edges at vertex j, two leave the edge joining their opposite vertices, and with three every
    // edge lies on a visited face.
    if (count == 0) {
      for (const auto &p : kLocalEdges) add(u[p[0]], u[p[1]]);
    } else if (count == 1) {
      const int j = seen[0];
      for (int i = 0; i < 4; ++i)
        if (i != j) add(u[j], u[i]);
    } else if (count == 2 && kind != Kind::pending) {
      add(u[seen[0]], u[seen[1]]);
    }
  }

  void run(kint ne, kint cap) {
    NEDGE = 0;
    // An element adds at most six edges, so this limit keeps NEDGE within 5 * cap. With cap 12 the
    // first pass takes at most 10 elements; if they gave 20 edges, (60 - 20) / 6 allows 6 more.
    // The listing ends once fewer than two more fit.
    kint limit = std::min(ne, 5 * cap / 6);
    if (limit < 2) return;
    kint from = 1;
    for (;;) {
      for (kint e = from; e <= limit; ++e)
        if (wanted(e)) treat(e);
      if (limit >= ne) return;
      const kint next = std::min(ne, limit + (5 * cap - NEDGE) / 6);
      if (next <= limit + 1) return;
      from = limit + 1;
      limit = next;
    }
  }
};

void pre_stamp(const kint *ELEM, kint *MARK, kint ne, kint stamp) {
  for (kint e = 1; e <= ne; ++e)
    if (ELEM[4 * (e - 1)] <= 0) MARK[e] = stamp;
}

}  // namespace

void tet_list_inner_edges(const kint &k, const kint *ELEM, const kint *NEIG, kint *MARK, const kint &NE,
                          const kint &CAP, const kint &STAMP, kint &NEDGE, const kint *EENT, const kint *EHEAD,
                          const kint *, const kint *, kint *LOW, kint *NEXT, kint *HEAD) {
  // Neighbour 0 gets the stamp, so a face without neighbour counts as visited.
  MARK[0] = STAMP;
  pre_stamp(ELEM, MARK, NE, STAMP);
  Lister{k, Kind::inner, ELEM, NEIG, MARK, STAMP, EENT, EHEAD, LOW, NEXT, HEAD, NEDGE}.run(NE, CAP);
}

void tet_list_pending_edges(const kint &k, const kint *ELEM, const kint *NEIG, kint *MARK, const kint &NE,
                            const kint &CAP, const kint &STAMP, kint &NEDGE, const kint *EENT, const kint *EHEAD,
                            const kint *, const kint *, kint *LOW, kint *NEXT, kint *HEAD) {
  MARK[0] = STAMP - 1;
  Lister{k, Kind::pending, ELEM, NEIG, MARK, STAMP, EENT, EHEAD, LOW, NEXT, HEAD, NEDGE}.run(NE, CAP);
}

void tet_number_element_edges(const kint &k, const kint *ELEM, const kint *NEIG, kint *MARK, const kint &NE,
                              const kint &CAP, kint &COUNTER, kint &NEDGE, kint *LOW, kint *NEXT, kint *HEAD) {
  // Set before COUNTER moves on, so here a missing neighbour does not count as visited: COUNTER 7
  // leaves 7 in MARK[0] and the stamp is 8.
  MARK[0] = COUNTER;
  const kint stamp = ++COUNTER;
  pre_stamp(ELEM, MARK, NE, stamp);
  Lister{k, Kind::all, ELEM, NEIG, MARK, stamp, nullptr, nullptr, LOW, NEXT, HEAD, NEDGE}.run(NE, CAP);
}

}  // namespace qv::tetra
