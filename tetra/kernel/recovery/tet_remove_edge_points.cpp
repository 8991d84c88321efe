/*
 * Shortens the chain of inserted points on each listed edge by collapsing points into the low end,
 * then the high end, then into each other, until a whole round removes nothing. A hash on the
 * vertex sum joins an edge listed high end first to its twin, whose chain entry it then works on.
 * A point counts as removed once its word in vertex_elem is 0, and that word is the only answer
 * read back from a collapse.
 */
#include "tetra/kernel/recovery/tet_remove_edge_points.h"

#include <algorithm>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/operators/tet_edge_collapse.h"

namespace qv::tetra {
namespace {

constexpr double kQuality = 100.0;

}  // namespace

void tet_remove_edge_points(kint k, kint, kint listed_count, const kint *chain_ends, kint *chain_points,
                            kint *elem_vertices, kint *elem_neighbours, kint, kint ne, double *xyz, kint *vertex_elem,
                            kint, kint, kint *elem_mark, kint *next_links, kint *edge_sums, kint *sum_heads,
                            kint &mark_counter) {
  if (listed_count < 1) return;
  // Chains of the listed edges by vertex sum, in list order.
  for (kint i = 1; i <= listed_count; ++i) {
    edge_sums[i - 1] = chain_ends[2 * i - 2] + chain_ends[2 * i - 1];
    next_links[i - 1] = 0;
    // Just the heads this list uses are cleared; the others may hold anything.
    sum_heads[edge_sums[i - 1] - 1] = 0;
  }
  for (kint i = 1; i <= listed_count; ++i) {
    // Appending at the tail keeps list order, so the links followed from entry i reach later
    // entries only.
    kint *link = &sum_heads[edge_sums[i - 1] - 1];
    while (*link != 0) link = &next_links[*link - 1];
    *link = i;
  }
  auto gone = [&](kint v) { return vertex_elem[v - 1] == 0; };
  auto collapse = [&](kint a, kint b, kint bound) {
    tuecoq(k, elem_vertices, elem_neighbours, a, b, bound, xyz, vertex_elem, kQuality, elem_mark, mark_counter);
  };
  for (kint i = 1; i <= listed_count; ++i) {
    const kint a = chain_ends[2 * i - 2], b = chain_ends[2 * i - 1];
    kint entry = i, low = a, high = std::max(a, b);
    if (b < a) {
      low = b;
      high = a;
      entry = 0;
      // Entries of one chain have equal sums, so one matching end is enough: for (7, 3) with sum
      // 10, an entry starting with 3 must be (3, 7).
      for (kint t = next_links[i - 1]; t != 0; t = next_links[t - 1])
        if (chain_ends[2 * t - 2] == b) {
          entry = t;
          break;
        }
      if (entry == 0) continue;  // no twin stored after it: nothing to work on
    }
    kint &pieces = chain_points[2 * entry - 2];
    kint &first = chain_points[2 * entry - 1];
    // With 4 pieces and p = 20 the points are 20, 21 and 22. Both counts are references, so the
    // caller's entry shrinks as points go.
    while (pieces > 1) {
      const kint p = first;
      collapse(low, p, high);
      if (tet_sd_record(k).m_utvor4.LERROR) return;
      if (gone(p)) {
        --pieces;
        ++first;
        continue;
      }
      const kint q = p + pieces - 2;
      collapse(high, q, high);
      if (tet_sd_record(k).m_utvor4.LERROR) return;
      if (gone(q)) {
        --pieces;
        continue;
      }
      // The single point left was refused from both ends, and it has no neighbour to merge with.
      if (pieces == 2) break;
      bool removed = false;
      for (kint j = 1; j <= pieces - 2; ++j) {
        const kint u = p + j - 1, v = p + j;
        if (gone(u) || gone(v)) continue;
        collapse(u, v, high);
        if (tet_sd_record(k).m_utvor4.LERROR) return;
        removed |= gone(u) || gone(v);
      }
      if (!removed) break;
      // Survivors move down to consecutive numbers from p.
      kint next = p;
      // If 20 and 22 survive, 22 becomes 21 in the coordinates, the element rows and vertex_elem.
      // The target number never exceeds v, so no survivor is overwritten.
      for (kint v = p; v <= p + pieces - 2; ++v) {
        if (gone(v)) continue;
        if (v != next) {
          std::copy(xyz + 3 * (v - 1), xyz + 3 * v, xyz + 3 * (next - 1));
          for (kint e = 1; e <= ne; ++e) {
            kint *row = elem_vertices + 4 * (e - 1);
            if (row[0] <= 0) continue;
            for (int j = 0; j < 4; ++j)
              if (row[j] == v) row[j] = next;
          }
          vertex_elem[next - 1] = vertex_elem[v - 1];
          vertex_elem[v - 1] = 0;
        }
        ++next;
      }
      // Two survivors give 3 pieces, and the next round tries the ends again.
      pieces = 1 + (next - p);
    }
  }
}

}  // namespace qv::tetra
