/*
 * Removes points that were added on edges and faces, and cuts a face polygon into triangles that
 * exist in the mesh; both work on a face table. The removal scans the table, lets act pick a mesh
 * operation from the kinds of the three vertices, rewrites the entries naming the removed point,
 * and starts over until a whole scan removes nothing. The clipping walks round the polygon, cuts
 * off one corner at a time and records triangles through bdarfa. A raised error flag ends either
 * one early.
 */
#include "tetra/kernel/recovery/tet_recovered_faces.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/operators/tet_edge_collapse.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/newbor.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/recovery/tu2koq.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

enum Kind { input = 0, on_edge = 1, in_face = 2 };

bool flagged(const kint &k) {
  const KernelRecord &r = tet_sd_record(k);
  return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM;
}

struct Remover {
  const kint &k;
  const FaceTable &t;
  const kint *ends, *points;
  kint chains;
  double *COOR;
  kint *VELEM;
  kint bound, top;
  kint *ELEM, *NEIG, *MARK;
  kint &STAMP;

  // The point number alone decides: with bound 100 and top 140, point 100 is input, 140 on_edge
  // and 141 in_face.
  Kind kind(kint v) const { return v <= bound ? input : v <= top ? on_edge : in_face; }
  // E(v): the first chain row whose added points hold v, 0 when none.
  kint row(kint v) const {
    for (kint i = 1; i <= chains; ++i) {
      const kint n = points[2 * i - 2], f = points[2 * i - 1];
      if (n >= 2 && v >= f && v <= f + n - 2) return i;
    }
    return 0;
  }
  bool ends_row(kint q, kint p) const {
    const kint i = row(p);
    return i != 0 && (ends[2 * i - 2] == q || ends[2 * i - 1] == q);
  }
  bool added_of_row(kint p, kint of) const {
    const kint i = row(of);
    return i != 0 && row(p) == i;
  }
  // p onto q (tuekoq); true when p left the mesh.
  bool onto(kint p, kint q) {
    // VELEM 0 marks a point that is gone. It is tested before the call to refuse a missing point,
    // and after it because that is how success is read off.
    if (VELEM[p - 1] == 0 || VELEM[q - 1] == 0) return false;
    tuekoq(k, ELEM, NEIG, p, q, COOR, VELEM, MARK, STAMP);
    return VELEM[p - 1] == 0;
  }
  // a and b merged (tu2koq), b removed.
  bool merge(kint a, kint b) {
    if (VELEM[a - 1] == 0 || VELEM[b - 1] == 0) return false;
    const kint edge[2] = {a, b};
    tu2koq(k, ELEM, NEIG, edge, COOR, VELEM, MARK, STAMP);
    return VELEM[b - 1] == 0;
  }

  // The first action of the entry's kinds that removes a point: (removed,
  // survivor), (0, 0) when none; (-1, 0) when the entry became final.
  std::pair<kint, kint> act(kint s, kint m, kint l) {
    const Kind ks = kind(s), km = kind(m), kl = kind(l);
    const auto try_onto = [&](bool allowed, kint p, kint q) { return allowed && onto(p, q); };
    // The cases rely on s <= m <= l, so the kinds never decrease and ten codes cover them: input,
    // edge, face gives 0 + 10 + 2 = 12. An input point is never removed, and an edge point goes
    // only to an end of its own row or into a point of the same row.
    const auto code = ks * 100 + km * 10 + kl;
    switch (code) {
      case 0:
        return {-1, 0};
      case 1:  // input, input, edge
        if (try_onto(ends_row(s, l), l, s)) return {l, s};
        if (try_onto(ends_row(m, l), l, m)) return {l, m};
        break;
      case 2:  // input, input, face
        if (onto(l, s)) return {l, s};
        if (onto(l, m)) return {l, m};
        break;
      case 11:  // input, edge, edge
        if (try_onto(ends_row(s, l), l, s)) return {l, s};
        if (try_onto(ends_row(s, m), m, s)) return {m, s};
        break;
      case 12:  // input, edge, face
        if (onto(l, m)) return {l, m};
        if (onto(l, s)) return {l, s};
        if (try_onto(ends_row(s, m), m, s)) return {m, s};
        break;
      case 22:  // input, face, face
        if (onto(l, s)) return {l, s};
        if (onto(m, s)) return {m, s};
        if (merge(m, l)) return {l, m};
        break;
      case 111:  // edge, edge, edge
        if (added_of_row(l, s) && merge(s, l)) return {l, s};
        if (flagged(k)) return {0, 0};
        if (added_of_row(m, s) && merge(s, m)) return {m, s};
        if (flagged(k)) return {0, 0};
        if (added_of_row(m, l) && merge(m, l)) return {l, m};
        break;
      case 112:  // edge, edge, face
        if (onto(l, s)) return {l, s};
        if (onto(l, m)) return {l, m};
        if (added_of_row(m, s) && merge(s, m)) return {m, s};
        break;
      case 122:  // edge, face, face
        if (onto(l, s)) return {l, s};
        if (onto(m, s)) return {m, s};
        if (merge(l, m)) return {m, l};
        break;
      case 222:  // face, face, face
        if (merge(s, l)) return {l, s};
        if (flagged(k)) return {0, 0};
        if (merge(s, m)) return {m, s};
        if (flagged(k)) return {0, 0};
        if (merge(l, m)) return {m, l};
        break;
      default:
        break;
    }
    return {0, 0};
  }

  kint *entry(kint n) const { return t.face_entries + 4 * (n - 1); }
  static bool holds(const kint *x, kint v) {
    // An entry keeps its first and last vertex and the sum of all three: 5, 9, 12 is stored as 5,
    // 12, 26, and 26 - 5 - 12 gives back 9. A negative first word marks a final entry, hence the
    // absolute value.
    const kint s = std::llabs(x[0]), l = x[1];
    return v == s || v == l || v == x[2] - s - l;
  }
  // The table after p went into q; false when bdarfa stopped.
  bool rewrite(kint n, kint p, kint q) {
    entry(n)[0] = 0;
    // Folding p into q flattens the triangles that have both as vertices: entry n, dropped above,
    // and the one found here.
    for (kint i = 1; i <= t.face_count; ++i) {
      kint *x = entry(i);
      if (x[0] != 0 && holds(x, p) && holds(x, q)) {
        x[0] = 0;
        break;
      }
    }
    // The limit is fixed before bdarfa can add entries: those name q instead of p and need no
    // visit.
    const kint count = t.face_count;
    for (kint i = 1; i <= count; ++i) {
      kint *x = entry(i);
      if (x[0] == 0 || !holds(x, p)) continue;
      const kint s = std::llabs(x[0]), l = x[1];
      kint v[3] = {s, x[2] - s - l, l};
      for (kint &w : v)
        if (w == p) w = q;
      x[0] = 0;
      // Two equal vertices mean the triangle shrank to an edge: with p = 9 and q = 5, the entry 5,
      // 9, 12 becomes 5, 5, 12 and is dropped.
      if (v[0] == v[1] || v[0] == v[2] || v[1] == v[2]) continue;
      kint is_new = 0, index = 0;
      bdarfa(k, v[0], v[1], v[2], t.face_head_count, t.face_entries, t.face_heads, t.face_count,
             t.face_capacity, t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity,
             is_new, index);
      if (flagged(k)) return false;
    }
    return true;
  }
};

}  // namespace

void tet_remove_points_by_kind(const kint &k, const FaceTable &table, const kint *CHAIN_ENDS,
                               const kint *CHAIN_POINTS, const kint &CHAIN_COUNT, double *COOR, kint *VELEM,
                               const kint &EDGE_POINT_BOUND, const kint &EDGE_POINT_TOP, kint *ELEM,
                               kint *NEIG, kint *MARK, kint &STAMP, kint &REMOVED) {
  REMOVED = 0;
  Remover rm{
      k,    table, CHAIN_ENDS, CHAIN_POINTS, CHAIN_COUNT, COOR, VELEM, EDGE_POINT_BOUND, EDGE_POINT_TOP,
      ELEM, NEIG,  MARK,       STAMP};
  // Every success removes a point, so the restarts are bounded.
  for (bool again = true; again;) {
    again = false;
    const kint count = table.face_count;
    for (kint n = 1; n <= count; ++n) {
      kint *x = rm.entry(n);
      if (x[0] <= 0) continue;
      const kint s = x[0], l = x[1], m = x[2] - s - l;
      const auto [p, q] = rm.act(s, m, l);
      if (flagged(k)) return;
      if (p == -1) {
        // The sign takes the entry out of later scans. Its vertices are all input points, which
        // act never removes, so rewrite has no cause to touch it.
        x[0] = -x[0];
        continue;
      }
      if (p == 0) continue;
      if (!rm.rewrite(n, p, q)) return;
      ++REMOVED;
      // The rewrite has changed the table under the scan, and entries that allowed nothing before
      // may do so now, hence the fresh start at entry 1.
      again = true;
      break;
    }
  }
}

void tet_clip_face_polygon(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE,
                           const kint *VELEM, const kint *FACE_VERTICES, kint *POLYGON,
                           const kint &POLYGON_COUNT, kint &CLIPPED, kint *MARK, kint &STAMP,
                           kint *SIDE_LABELS, kint &STATUS, const FaceTable &t) {
  const kint n = POLYGON_COUNT;
  CLIPPED = 0;
  STATUS = 1;
  if (n < 3) return;
  // Labels: corners -2, -3, -1; side points 1, 2, 3 by the side they lie on.
  tet_face_side_labels(FACE_VERTICES, POLYGON, n, SIDE_LABELS);
  const auto next_active = [&](kint i) {
    for (kint step = 0; step < n; ++step) {
      i = i % n + 1;
      if (POLYGON[i - 1] > 0) return i;
    }
    return kint{0};
  };
  const auto one_side = [](kint a, kint b, kint c) {
    // Side 1 runs from corner -2 to -3, side 2 from -3 to -1 and side 3 from -1 to -2. Three
    // successive points along one side would make a triangle without area.
    return (b == 1 && (a == -2 || a == 1) && (c == 1 || c == -3)) ||
           (b == 2 && (a == -3 || a == 2) && (c == -1 || c == 2)) ||
           (b == 3 && (a == -1 || a == 3) && (c == -2 || c == 3));
  };
  kint active = 0;
  for (kint i = 1; i <= n; ++i) active += POLYGON[i - 1] > 0;
  kint tried = 0;
  kint ix = POLYGON[0] > 0 ? 1 : next_active(1);
  while (active >= 3 && ix != 0) {
    const kint iy = next_active(ix), iz = next_active(iy);
    const kint x = POLYGON[ix - 1], y = POLYGON[iy - 1], z = POLYGON[iz - 1];
    ++tried;
    const kint face[3] = {x, y, z};
    kint start = VELEM[x - 1], found = 0;
    tet_find_face_element(k, face, ELEM, NEIG, NE, start, found, MARK, STAMP);
    if (found == 1) {
      const kint L1 = SIDE_LABELS[ix - 1], L2 = SIDE_LABELS[iy - 1], L3 = SIDE_LABELS[iz - 1];
      bool ear = !one_side(L1, L2, L3);
      // Two points on the same side must be neighbours by number: 41 and 42 pass, while 41 and 43
      // would skip a point between them.
      if (ear && L1 == L2) ear = std::llabs(x - y) == 1;
      if (ear && L1 == L3 && std::llabs(x - z) != 1) ear = false;
      if (ear && L2 == L3 && std::llabs(y - z) != 1) ear = false;
      kint is_new = 0, index = 0;
      bdarfa(k, x, y, z, t.face_head_count, t.face_entries, t.face_heads, t.face_count, t.face_capacity,
             t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity, is_new, index);
      if (flagged(k)) return;
      if (ear) {
        POLYGON[iy - 1] = -y;
        --active;
        tried = 0;
        ++CLIPPED;
      } else if (is_new == 1 && index > 0) {
        // bdarfa has run before the verdict is applied, so a refused triangle is struck out again,
        // but only if this call created it; an entry that was there before stays.
        t.face_entries[4 * index - 4] = 0;
      }
    }
    // tried restarts at 0 with each cut, so passing n means a full turn round the polygon brought
    // none.
    if (tried > n) break;
    ix = next_active(ix);
  }
  // A polygon of n corners takes n - 2 cuts, 3 for a pentagon. A position not above 0 on entry
  // puts that number out of reach, and STATUS is then 1.
  STATUS = CLIPPED == n - 2 ? 0 : 1;
}

}  // namespace qv::tetra
