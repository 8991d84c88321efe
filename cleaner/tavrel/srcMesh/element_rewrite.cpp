#include "cleaner/tavrel/srcMesh/element_rewrite.h"

#include "cleaner/tavrel/srcModu/utilities.h"

namespace tavrel {
namespace {

word *record(word *elm, word k) { return elm + kElmRecordWords * (k - 1); }
word nodes_of(const word *r) { return r[13] == 4 ? 4 : 3; }

// The references of a polygon's corners (outer sides and vertices), the
// sides directed along the polygon; a side not on it (a new diagonal) has
// reference 0.
struct outline {
  word corner[5] = {}, side[5] = {}, vertex[5] = {};
  int n = 0;
  void add(word node, word side_ref, word vertex_ref) {
    corner[n] = node;
    side[n] = side_ref;
    vertex[n] = vertex_ref;
    ++n;
  }
  word side_ref(word u, word v) const {
    for (int i = 0; i < n; ++i)
      if (corner[i] == u && corner[(i + 1) % n] == v) return side[i];
    return 0;
  }
  word vertex_ref(word u) const {
    for (int i = 0; i < n; ++i)
      if (corner[i] == u) return vertex[i];
    return 0;
  }
};

// Rewrites the nodes and references of record r from the outline, keeping
// its subdomain and code.
void write_record(word *r, const word *nodes, word count, const outline &o) {
  for (word i = 0; i < 4; ++i) {
    bool used = i < count;
    r[1 + i] = used ? nodes[i] : 0;
    r[5 + i] = used ? o.side_ref(nodes[i], nodes[(i + 1) % count]) : 0;
    r[9 + i] = used ? o.vertex_ref(nodes[i]) : 0;
  }
}

void rate_triangle(const double *xy, word a, word b, word c, double &quality, word &flag) {
  const word row[3] = {a, b, c};
  double area = 0.0;
  pm_triangle_quality_2d(xy, row, 1, quality, area, flag);
}

void rate_quadrangle(const double *xy, const word *nodes, double &quality, word &code) {
  double area = 0.0;
  pm_quad_quality_2d(xy, nodes, 1, quality, area, code);
}

// Position in record r (0-based) of the side (u, v) directed as given, -1
// when it has none.
int directed_side(const word *r, word u, word v) {
  word n = nodes_of(r);
  for (word i = 0; i < n; ++i)
    if (r[1 + i] == u && r[1 + (i + 1) % n] == v) return static_cast<int>(i);
  return -1;
}

// The side of record t (0-based) that record o runs the other way, -1
// when they share none.
int shared_side(const word *t, const word *o) {
  word n = nodes_of(t);
  for (word i = 0; i < n; ++i)
    if (directed_side(o, t[1 + (i + 1) % n], t[1 + i]) >= 0) return static_cast<int>(i);
  return -1;
}

}  // namespace

void pm_resplit_tri_quad(const double *coordinates, word *elm, word t, word q, word, word, word &result) {
  result = -1;
  word *rt = record(elm, t), *rq = record(elm, q);
  int s = shared_side(rt, rq);
  if (s < 0 || nodes_of(rt) != 3 || nodes_of(rq) != 4) return;
  // Triangle a -> b -> e; quadrangle b -> a -> q3 -> q4.
  word a = rt[1 + s], b = rt[1 + (s + 1) % 3], e = rt[1 + (s + 2) % 3];
  int j = directed_side(rq, b, a);
  word q3 = rq[1 + (j + 2) % 4], q4 = rq[1 + (j + 3) % 4];
  // The pentagon (a, q3, q4, b, e) with its references.
  outline p;
  p.add(a, rq[5 + (j + 1) % 4], rt[9 + s]);
  p.add(q3, rq[5 + (j + 2) % 4], rq[9 + (j + 2) % 4]);
  p.add(q4, rq[5 + (j + 3) % 4], rq[9 + (j + 3) % 4]);
  p.add(b, rt[5 + (s + 1) % 3], rt[9 + (s + 1) % 3]);
  p.add(e, rt[5 + (s + 2) % 3], rt[9 + (s + 2) % 3]);

  struct split {
    word tri[3], quad[4];
  };
  const split splits[5] = {
      {{a, b, e}, {b, a, q3, q4}},    // as it is: the ear at e
      {{a, q3, e}, {e, q3, q4, b}},   // ear at a
      {{q4, b, e}, {a, q3, q4, e}},   // ear at b
      {{a, q3, q4}, {b, e, a, q4}},   // ear at q3
      {{q3, q4, b}, {b, e, a, q3}},   // ear at q4
  };
  double best = 0.0;
  int winner = 0;
  for (int k = 0; k < 5; ++k) {
    double tq = 0.0, qq = 0.0;
    word flag = 0, code = 0;
    rate_triangle(coordinates, splits[k].tri[0], splits[k].tri[1], splits[k].tri[2], tq, flag);
    rate_quadrangle(coordinates, splits[k].quad, qq, code);
    if (k == 0) {
      best = tq + qq;   // the current split is scored without its flags
      continue;
    }
    if (flag == 0 && code == 0 && tq + qq > best) {
      best = tq + qq;
      winner = k;
    }
  }
  if (winner == 0) return;
  write_record(rt, splits[winner].tri, 3, p);
  write_record(rq, splits[winner].quad, 4, p);
  result = 0;
}

void pm_swap_tri_pair(const double *coordinates, word *elm, word t1, word t2, word, word, word &result) {
  result = -1;
  word *r1 = record(elm, t1), *r2 = record(elm, t2);
  if (nodes_of(r1) != 3 || nodes_of(r2) != 3) return;
  int s = shared_side(r1, r2);
  if (s < 0) return;
  // t1 = (a, b, e), t2 = (b, a, d).
  word a = r1[1 + s], b = r1[1 + (s + 1) % 3], e = r1[1 + (s + 2) % 3];
  int j = directed_side(r2, b, a);
  word d = r2[1 + (j + 2) % 3];
  outline p;   // the quadrangle (a, d, b, e)
  p.add(a, r2[5 + (j + 1) % 3], r1[9 + s]);
  p.add(d, r2[5 + (j + 2) % 3], r2[9 + (j + 2) % 3]);
  p.add(b, r1[5 + (s + 1) % 3], r1[9 + (s + 1) % 3]);
  p.add(e, r1[5 + (s + 2) % 3], r1[9 + (s + 2) % 3]);
  double q1 = 0, q2 = 0, n1 = 0, n2 = 0;
  word f1 = 0, f2 = 0, g1 = 0, g2 = 0;
  rate_triangle(coordinates, a, b, e, q1, f1);
  rate_triangle(coordinates, b, a, d, q2, f2);
  rate_triangle(coordinates, a, d, e, n1, g1);
  rate_triangle(coordinates, b, e, d, n2, g2);
  if (g1 != 0 || g2 != 0 || !(n1 + n2 > q1 + q2)) return;
  const word first[3] = {a, d, e}, second[3] = {b, e, d};
  write_record(r1, first, 3, p);
  write_record(r2, second, 3, p);
  result = 0;
}

}  // namespace tavrel
