/*
 * Takes added points off recovered faces by splitting each into two copies and sealing the gap
 * with pairs of flat elements. stpofa repeats passes over the face table: it picks a point, orders
 * the faces around it into a polygon, finds the element on either side of each face, and hands the
 * polygon to mapofa. mapofa appends the flat pairs at the end of ELEM, and stpofa then glues them
 * in, rewrites the table and tries to remove both copies. Elements, points and faces are numbered
 * from 1, and the marks in MARK count only against the current STAMP, so the order of stamping and
 * ball building matters.
 */
#include "tetra/kernel/recovery/stpofa.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/stpoar.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/recovery/tet_flat_pairs.h"
#include "tetra/kernel/recovery/tet_point_relaxation.h"
#include "tetra/kernel/recovery/tet_point_smoothing.h"
#include "tetra/kernel/recovery/tet_points_on_same_chain.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// Points are numbered from 1 with three coordinates each, so point 1 starts at offset 0 and point
// 5 at offset 12.
const double *at(const double *COOR, kint v) { return COOR + 3 * (v - 1); }

struct Face {
  kint s, l, m;  // smallest, largest, middle
  bool holds(kint v) const { return v == s || v == l || v == m; }
};

Face face_of(const FaceTable &t, kint n) {
  // The third word of an entry is the sum of the three vertices: for 3, 9, 17 the middle vertex is
  // 17 - 3 - 9 = 5. A dropped entry has 0 in its first word, which would spoil that difference, so
  // callers test for it first.
  const kint *x = t.face_entries + 4 * (n - 1);
  const kint s = std::llabs(x[0]), l = x[1];
  return {s, l, x[2] - s - l};
}

// The edge of F opposite P.
void opposite(const Face &f, kint P, kint &u, kint &w) {
  if (P == f.s)
    u = f.l, w = f.m;
  else if (P == f.l)
    u = f.s, w = f.m;
  else
    u = f.s, w = f.l;
}

}  // namespace

double tet_triangle_area2_sorted(const kint &, const double *COOR, const kint &A, const kint &B,
                                 const kint &C) {
  // Swapping a and b only flips the sign of the cross product, which the norm discards, so fixing
  // the origin is enough to make the result independent of the argument order.
  kint o = A, a = B, b = C;
  if (B < o) o = B, a = A, b = C;
  if (C < o) o = C, a = A, b = B;
  double u[3], v[3], n[3];
  sub3(at(COOR, a), at(COOR, o), u);
  sub3(at(COOR, b), at(COOR, o), v);
  cross3(u, v, n);
  return norm3(n);
}

// Entry i of POLYGON is the edge (u, w), and an entry whose first vertex is negative has been used
// up. Each try takes a live edge (u, w) and the next live one (w, x) and tests triangle u, w, x as
// an ear. On success POLYGON stays in its cut state, so a caller that still needs the outline must
// keep its own copy.
void mapofa(const kint &k, const double *COOR, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS,
            const kint &CHAIN_COUNT, const kint &NP, const kint &NPMAX, kint *ELEM, kint *NEIG, kint &NE,
            const kint &NEMAX, kint *POLYGON, const kint *SAVED, const kint &N, kint &RESULT) {
  RESULT = 0;
  const kint ne0 = NE, n = N, apex = NP + 1;
  const auto give_up = [&] {
    // The pairs of the attempt name the point NP + 1, created only after a
    // success: dropped, and the polygon restored, on every exit.
    NE = ne0;
    std::copy(SAVED, SAVED + 2 * n, POLYGON);
  };
  if (n < 3) return give_up();
  const auto live = [&](kint i) { return POLYGON[2 * i] > 0; };
  const auto next_live = [&](kint i) {
    // The search goes as far as n steps, so it comes back to i itself when no other entry is live.
    for (kint s = 1; s <= n; ++s)
      if (live((i + s) % n)) return (i + s) % n;
    return i;
  };
  kint ears = 0, tries = 0, pos = 0;
  for (;;) {
    // tries restarts at each accepted ear, so this bounds the fruitless candidates in a row, not
    // the total work.
    if (tries > 10 * n) return give_up();
    kint iu = pos % n;
    while (!live(iu)) iu = (iu + 1) % n;
    pos = iu + 1;
    const kint ix = next_live(iu);
    const kint u = POLYGON[2 * iu], w = POLYGON[2 * iu + 1], x = POLYGON[2 * ix + 1];
    ++tries;
    kint alive = 0;
    for (kint i = 0; i < n; ++i) alive += live(i);
    // With three live edges left there is only one triangle to form, so the shape test is waived.
    if (n != 3 && alive != 3) {
      // The second call swaps w and x, so both volumes are positive only when the two trial points
      // lie on opposite sides of the triangle. Either the bound scaled by the shorter edge at u or
      // the absolute bound of 0.1 is enough.
      const double v1 = tet_orient4_sorted(k, COOR, u, w, x, NPMAX);
      const double v2 = tet_orient4_sorted(k, COOR, u, x, w, NPMAX - 1);
      const double h = std::min(dist3(at(COOR, u), at(COOR, w)), dist3(at(COOR, u), at(COOR, x)));
      const bool shaped = (v1 > 0.1 * h * h && v2 > 0.1 * h * h) || (v1 > 0.1 && v2 > 0.1);
      if (!shaped) {
        // Badly shaped candidates are passed over for one round of n tries. With n = 5, the sixth
        // try since the last ear ends the attempt if it is badly shaped too.
        if (tries <= n) continue;
        return give_up();
      }
    }
    if (!(alive == 3 && n > 3)) {
      const double area = tet_triangle_area2_sorted(k, COOR, u, w, x);
      const kint ixn = next_live(ix);  // x's own entry
      bool inside = false;
      for (kint i = 0; i < n && !inside; ++i) {
        // The three corners must be left out: a corner gives sub-areas that add up to the whole
        // triangle and would count as inside.
        if (!live(i) || i == iu || i == ix || i == ixn) continue;
        const kint q = POLYGON[2 * i];
        // A point in the triangle splits it into three parts that add up to its area, while one
        // outside gives a larger sum. For an area of 2, a sum of 2.01 (ratio 1.005) rejects the
        // ear and a sum of 2.5 does not. A triangle of zero area is taken to hold nothing.
        const double sum = tet_triangle_area2_sorted(k, COOR, q, w, x) +
                           tet_triangle_area2_sorted(k, COOR, u, q, x) +
                           tet_triangle_area2_sorted(k, COOR, u, w, q);
        inside = area > 0 && sum / area <= 1.01;
      }
      if (inside) continue;
    }
    kint same = 0;
    tet_points_on_same_chain(k, u, w, x, CHAIN_ENDS, CHAIN_POINTS, CHAIN_COUNT, POLYGON, n, same);
    if (same == 1) continue;
    // Tested before the polygon or the arrays are written, since each ear needs room for two
    // elements.
    if (NE + 2 > NEMAX) return give_up();
    ++ears;
    // The edge (u, w) becomes (u, x) and the entry (w, x) is retired, which cuts off w. From (1,2)
    // (2,3) (3,4) (4,1), an ear at the first entry leaves (1,3) (3,4) (4,1).
    POLYGON[2 * iu + 1] = x;
    POLYGON[2 * ix] = -POLYGON[2 * ix];
    kint *r1 = ELEM + 4 * NE, *n1 = NEIG + 4 * NE;
    // The twins hold the same triangle in opposite orders and are each other's neighbour across
    // it, in the slot of the apex. With NE = 10 they are elements 11 and 12, so n1[3] is 12 and
    // n1[7] is 11. The other neighbours stay 0 here.
    r1[0] = u, r1[1] = w, r1[2] = x, r1[3] = apex;
    n1[0] = n1[1] = n1[2] = 0, n1[3] = NE + 2;
    r1[4] = u, r1[5] = x, r1[6] = w, r1[7] = apex;
    n1[4] = n1[5] = n1[6] = 0, n1[7] = NE + 1;
    NE += 2;
    if (ears >= n - 2) {
      RESULT = 1;
      return;
    }
    // The search resumes beyond the ear just cut, which spreads the ears round the polygon instead
    // of fanning them all from u.
    pos = iu + 2;
    tries = 0;
  }
}

void stpofa(const kint &k, const FaceTable &t, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS,
            const kint &CHAIN_COUNT, double *COOR, double *SIZE, kint *VELEM, kint &NP,
            const kint &NP_AT_START, const kint &NPMAX, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX,
            kint *WORK, const kint &SLICE, kint *MARK, kint &STAMP, kint &RESULT) {
  KernelRecord &r = tet_sd_record(k);
  const auto flagged = [&] { return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM; };
  const auto trace = [&](const KernelLine &line) {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
  };
  const auto row = [&](kint e) { return ELEM + 4 * (e - 1); };
  const auto nrow = [&](kint e) { return NEIG + 4 * (e - 1); };
  const auto live = [&](kint n) { return t.face_entries[4 * (n - 1)] != 0; };
  const auto drop = [&](kint n) { t.face_entries[4 * (n - 1)] = 0; };
  kint *faces = WORK, *poly = WORK + SLICE, *saved = WORK + 2 * SLICE, *walls = WORK + 3 * SLICE,
       *ball = WORK + 4 * SLICE, *stack = WORK + 5 * SLICE;
  RESULT = 0;
  kint start = 1;
  bool first = true;
  // Every pass treats a point, toggles an element's faces or drops the
  // faces at a dead end; the passes stop when they no longer progress.
  const kint limit = 4 * (t.face_count + std::max<kint>(NP - NP_AT_START, 0)) + 16;
  // The search starts from the element recorded for x. The result is 0 both when x has no element
  // and when the face is not found.
  const auto find_face = [&](kint x, kint y, kint p) {
    const kint f[3] = {x, y, p};
    kint s = VELEM[x - 1], found = 0;
    if (s < 1) return kint{0};
    tet_find_face_element(k, f, ELEM, NEIG, NE, s, found, MARK, STAMP);
    return found == 1 ? s : kint{0};
  };
  // E turned so that its fourth vertex is the one off (x, y, p).
  const auto face_last = [&](kint e, kint x, kint y, kint p) {
    // Only the first three slots are examined; if none is off the face, the fourth already is.
    // Afterwards nrow(e)[3] is the neighbour across the face, which the wall search relies on.
    kint *v = row(e);
    for (int j = 0; j < 3; ++j)
      if (v[j] != x && v[j] != y && v[j] != p) {
        tet_rotate_vertex_last(k, v, nrow(e), j + 1);
        return;
      }
  };
  // Every call overwrites the one ball slice and uses the stamps, so the previous ball and its
  // marks must be finished with first. Entries may be negative, hence the absolute values where
  // they are read.
  const auto ball_of = [&](kint p, kint seed) {
    kint len = 0;
    boulem(k, ELEM, NEIG, p, seed, ball, len, SLICE, MARK, STAMP);
    return len;
  };
  for (kint pass = 1;; ++pass) {
    kint from = 0, count = 0;
    for (kint e = start; e <= t.face_count; ++e) {
      // The largest vertex alone tells whether a face holds an added point. The first pass goes
      // through the whole table for the message's count, later ones stop at the first hit.
      if (!live(e) || face_of(t, e).l <= NP_AT_START) continue;
      if (from == 0) from = e;
      ++count;
      if (!first) break;
    }
    if (first) trace(KernelLine().text(" ===> STPOFA, ").integer(count).text(" faces avec pt interne "));
    first = false;
    if (from == 0) {
      RESULT = 0;
      return;
    }
    // RESULT is 1 while a pass is under way, so a return on a raised LERROR or LPLMEM leaves 1
    // there.
    RESULT = 1;
    if (pass > limit) {
      RESULT = -1;
      return;
    }
    const Face f0 = face_of(t, from);
    // With NP_AT_START = 100, face (4, 57, 103) gives P = 103 and face (101, 103, 105) gives P =
    // 101. The filter above ensures that the largest vertex qualifies when the smallest does not.
    const kint P = f0.s > NP_AT_START ? f0.s : f0.l;
    start = from;
    kint n = 0;
    for (kint e = start; e <= t.face_count; ++e) {
      if (!live(e) || !face_of(t, e).holds(P)) continue;
      // The polygon and the wall pairs take two words a face, so a SLICE of 8 allows four faces.
      if (2 * (n + 1) > SLICE) {
        RESULT = -1;
        return;
      }
      faces[n++] = e;
    }
    // The polygon around P; the faces used are negated in the list.
    opposite(face_of(t, faces[0]), P, poly[0], poly[1]);
    faces[0] = -faces[0];
    kint placed = 1;
    bool dead = false;
    while (placed < n) {
      // y is the open end of the chain. A face joins when its edge opposite P touches y, and that
      // edge is turned to start at y.
      const kint y = poly[2 * placed - 1];
      bool extended = false;
      for (kint j = 1; j < n && !extended; ++j) {
        if (faces[j] < 0) continue;
        kint u = 0, w = 0;
        opposite(face_of(t, faces[j]), P, u, w);
        if (u != y && w != y) continue;
        poly[2 * placed] = y;
        poly[2 * placed + 1] = u == y ? w : u;
        faces[j] = -faces[j];
        ++placed;
        extended = true;
      }
      if (!extended) {
        trace(KernelLine().text(" pas trouve ").integer(y));
        for (kint j = 0; j < n; ++j)
          if (face_of(t, std::llabs(faces[j])).holds(y)) drop(std::llabs(faces[j]));
        dead = true;
        break;
      }
    }
    // The signs only served the chaining. The list stays in table order, not polygon order, so
    // from here on it is used only as a set.
    for (kint j = 0; j < n; ++j) faces[j] = std::llabs(faces[j]);
    if (dead) continue;
    std::copy(poly, poly + 2 * n, saved);
    // The first wall and the polygon's direction.
    kint o1 = find_face(poly[0], poly[1], P);
    if (o1 == 0) {
      trace(KernelLine().text(" stpofa, pas trouve ,stop "));
      RESULT = -1;
      return;
    }
    face_last(o1, poly[0], poly[1], P);
    {
      // The polygon must run the way the first wall lists its face. If not, it is reversed with
      // its first edge kept first, so that o1 still belongs to entry 0: (1,2) (2,3) (3,1) becomes
      // (2,1) (1,3) (3,2).
      const kint *v = row(o1);
      bool follows = false;
      for (int j = 0; j < 3; ++j)
        if (v[j] == poly[0]) follows = v[(j + 1) % 3] == poly[1];
      if (!follows) {
        poly[0] = saved[1], poly[1] = saved[0];
        for (kint i = 1; i < n; ++i)
          poly[2 * i] = saved[2 * (n - i) + 1], poly[2 * i + 1] = saved[2 * (n - i)];
        std::copy(poly, poly + 2 * n, saved);
      }
    }
    walls[0] = o1;
    for (kint i = 1; i < n; ++i) {
      const kint e = find_face(poly[2 * i], poly[2 * i + 1], P);
      if (e == 0) {  // an edge whose element is not found fails the point
        trace(KernelLine().text(" stpofa, pas trouve ,stop "));
        RESULT = -1;
        return;
      }
      face_last(e, poly[2 * i], poly[2 * i + 1], P);
      walls[2 * i] = e;
    }
    // The 2n walls must all be different, or the disc could not part the ball with one element on
    // each side of every face. The first loop finds repeats among the elements located, the second
    // among their neighbours across the disc. A face with no neighbour behind it fails the call.
    const kint m0 = ++STAMP;
    kint twice = 0;
    for (kint i = 0; i < n && twice == 0; ++i) {
      if (MARK[walls[2 * i]] == m0) twice = walls[2 * i];
      MARK[walls[2 * i]] = m0;
    }
    for (kint i = 0; i < n && twice == 0; ++i) {
      const kint o2 = nrow(walls[2 * i])[3];
      if (o2 <= 0) {
        RESULT = -1;
        return;
      }
      if (MARK[o2] == m0) {
        twice = o2;
        break;
      }
      MARK[o2] = m0;
      walls[2 * i + 1] = o2;
      face_last(o2, poly[2 * i], poly[2 * i + 1], P);
    }
    if (twice != 0) {
      trace(KernelLine().text(" 1l'element ").integer(twice).text(" a plus d'une face "));
      tet_toggle_element_faces(k, row(twice), faces, n, t);
      if (flagged()) return;
      continue;
    }
    // Side A: the ball of P flooded from the first wall, not across the disc.
    const kint len = ball_of(P, walls[0]);
    if (len == 0) {
      RESULT = -1;
      return;
    }
    // From here S marks the ball and S + 1 the elements the flood reaches, so what still carries S
    // afterwards is side B. Nothing may stamp again until side B has been renamed.
    const kint S = ++STAMP;
    for (kint i = 0; i < len; ++i) MARK[std::llabs(ball[i])] = S;
    ++STAMP;
    kint top = 0;
    stack[top++] = walls[0];
    while (top > 0) {
      const kint x = stack[--top];
      // An element can be stacked more than once before it is reached, so repeats are skipped
      // here.
      if (MARK[x] == S + 1) continue;
      MARK[x] = S + 1;
      const kint *v = row(x);
      for (int j = 0; j < 4; ++j) {
        if (v[j] == P) continue;
        const kint nb = nrow(x)[j];
        if (nb <= 0 || MARK[nb] != S) continue;
        kint fv[3], c = 0;
        for (int q = 0; q < 4; ++q)
          if (q != j) fv[c++] = v[q];
        bool on_disc = false;
        for (kint i = 0; i < n && !on_disc; ++i) {
          const Face f = face_of(t, faces[i]);
          // Equal sum, smallest and largest mean equal middle vertices too, so this compares whole
          // faces without sorting.
          on_disc = f.s + f.l + f.m == fv[0] + fv[1] + fv[2] && f.s == std::min({fv[0], fv[1], fv[2]}) &&
                    f.l == std::max({fv[0], fv[1], fv[2]});
        }
        if (on_disc) continue;
        if (top >= SLICE) {
          RESULT = -1;
          return;
        }
        stack[top++] = nb;
      }
    }
    // The even slot of each pair becomes side A. Entry 0 needs no swap because the flood started
    // there. The check that follows fails if the flood got round the disc and reached both sides.
    for (kint i = 1; i < n; ++i)
      if (MARK[walls[2 * i]] != S + 1) std::swap(walls[2 * i], walls[2 * i + 1]);
    for (kint i = 0; i < n; ++i)
      if (MARK[walls[2 * i]] != S + 1 || MARK[walls[2 * i + 1]] != S) {
        RESULT = -1;
        return;
      }
    // The trial points on either side of the disc.
    double normal[3] = {0, 0, 0}, d = 1e300;
    // Unit normals are added, so each face weighs the same whatever its area. The offset is a
    // quarter of the distance from P to the nearest polygon vertex: 0.5 when that is 2.
    for (kint i = 0; i < n; ++i) {
      const kint *v = row(walls[2 * i]);
      double a[3], b[3], c[3];
      sub3(at(COOR, v[1]), at(COOR, v[0]), a);
      sub3(at(COOR, v[2]), at(COOR, v[0]), b);
      cross3(a, b, c);
      normalize3(c);
      for (int q = 0; q < 3; ++q) normal[q] += c[q];
      d = std::min(
          {d, dist3(at(COOR, P), at(COOR, poly[2 * i])), dist3(at(COOR, P), at(COOR, poly[2 * i + 1]))});
    }
    normalize3(normal);
    d *= 0.25;
    // Keeps the new point clear of the two trial slots at the top of COOR. With NPMAX = 100, the
    // last NP accepted is 96.
    if (NP + 2 >= NPMAX - 1) {
      RESULT = -1;
      return;
    }
    for (int q = 0; q < 3; ++q) {
      COOR[3 * (NPMAX - 1) + q] = at(COOR, P)[q] + d * normal[q];
      COOR[3 * (NPMAX - 2) + q] = at(COOR, P)[q] - d * normal[q];
    }
    const kint ne0 = NE;
    kint cut = 0;
    mapofa(k, COOR, CHAIN_ENDS, CHAIN_POINTS, CHAIN_COUNT, NP, NPMAX, ELEM, NEIG, NE, NEMAX, poly, saved, n,
           cut);
    if (cut != 1) {  // never a clean boundary with the point still on it
      RESULT = -1;
      return;
    }
    // Q must be created after mapofa, which names it as NP + 1, and it starts at the same place as
    // P.
    const kint Q = ++NP;
    for (int q = 0; q < 3; ++q) COOR[3 * (Q - 1) + q] = at(COOR, P)[q];
    if (!tet_glue_flat_pairs(ELEM, NEIG, ne0, NE, saved, walls, n, stack)) {
      NE = ne0;
      --NP;
      RESULT = -1;
      return;
    }
    // The table is changed only once the gluing has succeeded.
    for (kint i = 0; i < n; ++i) drop(faces[i]);
    for (kint e1 = ne0 + 1; e1 <= NE; e1 += 2) {
      kint *v = row(e1);
      // mapofa gave both twins the apex Q, so the first of each pair is handed to P here.
      v[3] = P;
      VELEM[P - 1] = e1;
      VELEM[Q - 1] = e1 + 1;
      kint is_new = 0, index = 0;
      bdarfa(k, v[0], v[1], v[2], t.face_head_count, t.face_entries, t.face_heads, t.face_count,
             t.face_capacity, t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity,
             is_new, index);
      if (flagged()) return;
    }
    SIZE[Q - 1] = SIZE[P - 1];
    for (kint i = 0; i < len; ++i) {
      const kint x = std::llabs(ball[i]);
      // Relies on the ball and marks left by the flood. The flat elements are not in this ball and
      // already have their right apex.
      if (MARK[x] != S) continue;
      for (int j = 0; j < 4; ++j)
        if (row(x)[j] == P) row(x)[j] = Q;
      VELEM[Q - 1] = x;
    }
    STAMP = S + 2;
    // Relaxation and removal of P, Q and the last point.
    kint moved = 0, outcome = 0, done = 0;
    // Each step below checks VELEM again and rebuilds the ball, because the step before may have
    // removed the point or changed its elements.
    if (VELEM[P - 1] > 0) {
      const kint nb = ball_of(P, VELEM[P - 1]);
      if (nb > 0) {
        tet_smooth_point_min_volume(k, P, ball, nb, ELEM, COOR, moved);
        tet_smooth_point_quality(k, P, ball, nb, ELEM, COOR, moved);
        tet_remove_or_relax_point(k, ELEM, NEIG, NEMAX, nullptr, ball, nb, COOR, VELEM, nullptr, MARK, STAMP,
                                  P, outcome);
        if (flagged()) return;
      }
    }
    if (VELEM[Q - 1] > 0) {
      const kint nb = ball_of(Q, VELEM[Q - 1]);
      if (nb > 0)
        tet_remove_or_relax_point(k, ELEM, NEIG, NEMAX, nullptr, ball, nb, COOR, VELEM, nullptr, MARK, STAMP,
                                  Q, outcome);
      if (flagged()) return;
    }
    if (VELEM[P - 1] > 0) {
      const kint nb = ball_of(P, VELEM[P - 1]);
      if (nb > 0)
        redecp(k, ELEM, NEIG, NEMAX, nullptr, ball, nb, nullptr, COOR, VELEM, nullptr, MARK, STAMP, P,
               nullptr, done);
      if (flagged()) return;
    }
    // Only the highest number can be given back without renumbering, so NP shrinks only when the
    // last point has no element.
    if (VELEM[NP - 1] < 1) {
      --NP;
    } else {
      // Once Q is gone the last point can be one still on the boundary
      // (a point of another face, or of an edge): it stays where it is.
      const kint nb = ball_of(NP, VELEM[NP - 1]);
      if (nb > 0 && (NP == P || NP == Q || !tet_ball_holds_table_face(t, ELEM, ball, nb, NP))) {
        tet_smooth_point_quality(k, NP, ball, nb, ELEM, COOR, moved);
        redecp(k, ELEM, NEIG, NEMAX, nullptr, ball, nb, nullptr, COOR, VELEM, nullptr, MARK, STAMP, NP,
               nullptr, done);
        if (flagged()) return;
        if (done == 1 && VELEM[NP - 1] == 0) --NP;
      }
    }
  }
}

}  // namespace qv::tetra
