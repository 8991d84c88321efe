/*
 * Judges in two independent ways whether a set of triangles from the face table fills a closed
 * polygon. borpol works by reduction: each turn it counts which triangles touch the border, peels
 * those that alone touch an edge, cancels equal edges and compacts the list, until triangles or
 * border run out or a turn changes nothing. tet_sub_faces_tile_border simulates nothing; it sorts
 * the edges and vertices and checks how often each occurs. Neither writes to the face table.
 */
#include "tetra/kernel/recovery/borpol.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

void borpol(const kint &k, kint *LIST, const kint &LIST_CAPACITY, kint *ACTIVE, const kint &ACTIVE_CAPACITY,
            const kint *FACE_ENTRIES, const kint &FIRST_SUB_FACE, const kint &FACE_COUNT, const kint *BORDER,
            const kint &BORDER_COUNT, kint &BORDER_LEFT, kint &RESULT) {
  KernelRecord &r = tet_sd_record(k);
  auto trace = [&](const KernelLine &line) {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
  };
  // Failure is the preset answer, so the early returns below need not set it.
  RESULT = 1;
  const kint l0 = BORDER_COUNT;
  kint nb = l0;
  BORDER_LEFT = nb;
  // The triangles of the range, and room for the border and two entries
  // a triangle.
  kint na = 0;
  for (kint f = FIRST_SUB_FACE; f <= FACE_COUNT; ++f)
    if (FACE_ENTRIES[4 * (f - 1)] != 0) {
      if (na >= ACTIVE_CAPACITY) {
        r.m_utvor6.NAMERR.assign("BORPOL  ");
        r.m_utvor4.LERROR = true;
        return;
      }
      // ACTIVE holds face numbers and is never compacted; a peeled triangle becomes 0 in place,
      // which keeps the stored positions valid.
      ACTIVE[na++] = f;
    }
  // A triangle is peeled at most once and appends at most two edges, so a border of 5 with 4
  // triangles needs no more than 13 entries.
  if (l0 + 2 * na > LIST_CAPACITY) {
    r.m_utvor6.NAMERR.assign("BORPOL  ");
    r.m_utvor4.LERROR = true;
    return;
  }
  kint *e = LIST;  // entry i: e[4i-4..4i-1] = lo, hi, count, position
  auto lo = [&](kint i) -> kint & { return e[4 * i - 4]; };
  auto hi = [&](kint i) -> kint & { return e[4 * i - 3]; };
  auto count = [&](kint i) -> kint & { return e[4 * i - 2]; };
  auto position = [&](kint i) -> kint & { return e[4 * i - 1]; };
  auto set = [&](kint i, kint a, kint b) {
    lo(i) = std::min(a, b), hi(i) = std::max(a, b), count(i) = 0, position(i) = 0;
  };
  // The modulo closes the polygon: with 4 points, entry 4 joins point 4 to point 1.
  for (kint i = 1; i <= l0; ++i) set(i, BORDER[i - 1], BORDER[i % l0]);
  struct Tri {
    kint l, m, h;
  };
  // The middle vertex is not stored but follows from the sum: words -3, 12, 22 give 3, 7, 12.
  auto tri = [&](kint f) {
    const kint *x = FACE_ENTRIES + 4 * (f - 1);
    const kint a = std::llabs(x[0]), c = x[1];
    return Tri{a, x[2] - a - c, c};
  };
  // No real count is negative, so the first turn cannot pass for a stalled one.
  kint nb_before = -100, na_before = -100;
  for (;;) {
    // Incidences over the first L0 entries, never cleared.
    for (kint j = 1; j <= na; ++j) {
      const kint f = ACTIVE[j - 1];
      if (f == 0 || FACE_ENTRIES[4 * (f - 1)] == 0) continue;
      const Tri t = tri(f);
      for (kint i = 1; i <= std::min(l0, nb); ++i) {
        if (lo(i) == 0) continue;
        if ((lo(i) == t.l && (hi(i) == t.h || hi(i) == t.m)) || (lo(i) == t.m && hi(i) == t.h)) {
          ++count(i);
          // The last triangle to touch the entry wins. This is harmless for peeling, which starts
          // from entries with a count of exactly 1.
          position(i) = j;
        }
      }
    }
    // Peeling.
    const kint nb0 = nb;
    for (kint i = 1; i <= nb0; ++i) {
      if (lo(i) == 0 || count(i) != 1 || position(i) <= 0) continue;
      const kint p = position(i), f = ACTIVE[p - 1];
      if (f == 0) continue;
      kint shared[3] = {0, 0, 0}, m = 0;
      for (kint j = 1; j <= nb0; ++j) {
        if (lo(j) == 0 || position(j) <= 0 || ACTIVE[position(j) - 1] != f) continue;
        if (m < 3) shared[m] = j;
        ++m;
      }
      // A triangle has three edges, so a fourth entry means that the border holds an edge more
      // than once.
      if (m >= 4) {
        r.m_utvor6.NAMERR.assign("BORPOL  ");
        r.m_utvor4.LERROR = true;
        BORDER_LEFT = nb;
        return;
      }
      const Tri t = tri(f);
      const kint edges[3][2] = {{t.l, t.h}, {t.l, t.m}, {t.m, t.h}};
      bool used[3] = {false, false, false};
      for (kint q = 0; q < m; ++q)
        for (int s = 0; s < 3; ++s)
          if (lo(shared[q]) == edges[s][0] && hi(shared[q]) == edges[s][1]) used[s] = true;
      ACTIVE[p - 1] = 0;
      for (kint q = 0; q < m; ++q) lo(shared[q]) = 0;
      // The triangle's edges that were not on the border now become border. Peeling (3, 7, 12) off
      // edge (3, 12) removes that edge and appends (3, 7) and (7, 12).
      for (int s = 0; s < 3 && m < 3; ++s)
        if (!used[s]) set(++nb, edges[s][0], edges[s][1]);
    }
    kint a = 0;
    for (kint j = 1; j <= na; ++j) a += ACTIVE[j - 1] != 0;
    // Cancellation of pairs, then compaction.
    for (kint i = 1; i <= nb; ++i) {
      if (lo(i) == 0) continue;
      kint twin = 0, twins = 0;
      for (kint j = i + 1; j <= nb; ++j)
        if (lo(j) != 0 && lo(j) == lo(i) && hi(j) == hi(i)) twin = j, ++twins;
      // An edge exposed from both sides is interior and goes. Of three equal entries the last two
      // cancel and the first stays.
      if (twins == 1) lo(i) = lo(twin) = 0;
    }
    kint kept = 0;
    for (kint i = 1; i <= nb; ++i)
      if (lo(i) != 0) {
        ++kept;
        // All four words move, so counts and positions survive into the next turn.
        if (kept != i) std::copy_n(e + 4 * (i - 1), 4, e + 4 * (kept - 1));
      }
    nb = kept;
    BORDER_LEFT = nb;
    if (a == 0) {
      if (nb == 0) {
        RESULT = 0;
      } else {
        trace(KernelLine().text("%% WARNING borpol, 0 face active mais encore").integer(nb).text(" bords actifs"));
      }
      return;
    }
    if (nb == 0) {
      trace(KernelLine().text(" %% WARNING borpol plus de bord mais ").integer(a).text(" faces actives"));
      RESULT = 0;
      return;
    }
    // Every peel lowers a, so equal numbers mean that nothing was peeled or cancelled.
    if (nb == nb_before && a == na_before) {
      trace(KernelLine().text(" %% BIZZARE borpol, on bouclerait "));
      return;
    }
    nb_before = nb, na_before = a;
  }
}

bool tet_sub_faces_tile_border(const kint *FACE_ENTRIES, const kint &FIRST_SUB_FACE, const kint &FACE_COUNT,
                               const kint *BORDER, const kint &BORDER_COUNT) {
  if (BORDER_COUNT < 3) return false;
  // An edge as one key, its smaller end in the high half.
  const auto edge = [](kint a, kint b) { return (std::min(a, b) << 32) | std::max(a, b); };
  std::vector<kint> edges;
  std::vector<kint> vertices;
  kint faces = 0;
  for (kint f = FIRST_SUB_FACE; f <= FACE_COUNT; ++f) {
    const kint *x = FACE_ENTRIES + 4 * (f - 1);
    if (x[0] == 0) continue;
    const kint a = std::llabs(x[0]), c = x[1], b = x[2] - a - c;
    edges.push_back(edge(a, b));
    edges.push_back(edge(a, c));
    edges.push_back(edge(b, c));
    for (const kint v : {a, b, c}) vertices.push_back(v);
    ++faces;
  }
  std::vector<kint> rim;
  for (kint i = 0; i < BORDER_COUNT; ++i) rim.push_back(edge(BORDER[i], BORDER[(i + 1) % BORDER_COUNT]));
  // Plain pointer ranges: the library exports no iterator comparison.
  kint *rim0 = rim.data(), *rim1 = rim0 + rim.size(), *e0 = edges.data(), *e1 = e0 + edges.size();
  std::sort(rim0, rim1);
  // A border that runs along the same edge twice is refused.
  if (std::adjacent_find(rim0, rim1) != rim1) return false;
  std::sort(e0, e1);
  kint distinct = 0, on_rim = 0;
  // Sorting puts equal keys side by side, so the length of a run is the number of faces on that
  // edge.
  for (const kint *i = e0; i != e1;) {
    const kint *j = i;
    while (j != e1 && *j == *i) ++j;
    const bool rim_edge = std::binary_search(rim0, rim1, *i);
    if (j - i != (rim_edge ? 1 : 2)) return false;
    on_rim += rim_edge;
    ++distinct;
    i = j;
  }
  // Border edges that no face touches never appear as a run; this catches them, and also a range
  // without live faces.
  if (on_rim != BORDER_COUNT) return false;
  kint *v0 = vertices.data(), *v1 = v0 + vertices.size();
  std::sort(v0, v1);
  kint nv = 0;
  for (const kint *v = v0; v != v1; ++v) nv += v == v0 || *v != v[-1];
  // Two triangles sharing an edge give 4 - 5 + 2 = 1. A separate closed tetrahedron would add 4 -
  // 6 + 4 = 2 and fail the test.
  return nv - distinct + faces == 1;
}

}  // namespace qv::tetra
