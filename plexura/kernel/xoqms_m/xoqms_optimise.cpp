// Optimisation of the Q1 mesh: local rewrites of the complixes (collapses,
// swaps, triangle moves, vertex removals, merges) repeated until none
// applies, then compaction, smoothing and the splitting of bad
// quadrilaterals into triangles.

#include <algorithm>
#include <cmath>

#include "plexura/kernel/xoqms_m/xoqms.h"

namespace {

// Triangle moves keep the complix count, so a loop is possible in
// principle; a real mesh settles in a few iterations.
constexpr int kMostIterations = 1000;
// Lowest quality accepted for a new quadrilateral with fewer than two interior corners.
constexpr double kBoundaryQuadFloor = 0.2;
constexpr double kSplitQuality = 0.05;
// Ends the walk around a vertex if the neighbour links do not lead back to the start.
constexpr int kMostInBall = 64;
// Sizes the fixed arrays in rewrite, for old complixes and new shapes alike. The largest caller
// passes five old ones; an operation with more than six needs a larger value.
constexpr int kMostRewritten = 6;

// rewrite clears the mark of what it replaces. Such entries keep their slot until compaction, so
// loops over cx must skip them.
bool alive(const xoqms_complix &x) { return x.mark != 0; }
bool is_quad(const xoqms_complix &x) { return x.corner_count == 4; }
int corners(const xoqms_complix &x) { return is_quad(x) ? 4 : 3; }
bool plain_triangle(const xoqms_complix &x) { return !is_quad(x) && x.degenerate == 0; }
// Vertices numbered up to nbv count as boundary; the operations here neither move nor remove them.
bool interior(const xoqms_msh &m, std::int32_t v) { return v > m.nbv; }

bool active(const xow *w, std::int32_t c) {
  const xoqms_msh &m = w->msh;
  return c > 0 && c <= m.ncx && alive(m.cx[c]) && xoqms_in_subdomain_complix(w, m.cx[c].reference);
}

// The neighbour across a free side in the same subdomain, 0 when none.
std::int32_t eligible(const xow *w, std::int32_t c, int side) {
  const xoqms_msh &m = w->msh;
  const xoqms_complix &x = m.cx[c];
  const std::int32_t n = x.neighbour[side];
  // A marked side must survive, so nothing is rewritten across it. Equal references matter because
  // rewrite gives all its shapes the reference of the first old complix.
  if (x.side[side] != 0 || n == c || !active(w, n) || m.cx[n].reference != x.reference) return 0;
  return n;
}

// The corner of t that is neither a nor b, 0 unless t is a triangle holding both.
std::int32_t third_vertex(const xoqms_complix &t, std::int32_t a, std::int32_t b) {
  if (is_quad(t)) return 0;
  int found = 0;
  std::int32_t other = 0;
  for (int k = 0; k < 3; ++k) {
    if (t.vertex[k] == a || t.vertex[k] == b)
      ++found;
    else
      other = t.vertex[k];
  }
  // Exactly two matches are required, so a triangle that repeats a or b is refused as well.
  return found == 2 ? other : 0;
}

int position_in(const xoqms_complix &x, std::int32_t v) {
  for (int k = 0; k < corners(x); ++k)
    if (x.vertex[k] == v) return k;
  return -1;
}

// The complixes around an interior vertex: true when the turn from its
// complix reference closes and every complix on it is active.
bool closed_ball(const xow *w, std::int32_t v, int &quadrilaterals, int &triangles) {
  const xoqms_msh &m = w->msh;
  quadrilaterals = triangles = 0;
  const std::int32_t start = m.qvx[v].complix;
  std::int32_t c = start;
  for (int steps = 0; steps < kMostInBall; ++steps) {
    if (!active(w, c)) return false;
    const xoqms_complix &x = m.cx[c];
    const int p = position_in(x, v);
    if (p < 0) return false;
    (is_quad(x) ? quadrilaterals : triangles)++;
    // Side k runs from corner k to k + 1, so side p - 1 is the one that ends at v. Crossing it at
    // each step keeps the turn in one direction; a vertex on an open border reaches a missing
    // neighbour and fails the active test.
    c = x.neighbour[(p + corners(x) - 1) % corners(x)];
    if (c == start) return true;
  }
  return false;
}

// Tests the exact surroundings of a vertex: 3 and 0 mean three quadrilaterals and no triangle.
bool ball_is(const xow *w, std::int32_t v, int quadrilaterals, int triangles) {
  int q = 0, t = 0;
  return closed_ball(w, v, q, t) && q == quadrilaterals && t == triangles;
}

double cross_at(const double o[2], const double a[2], const double b[2]) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Corners of the quadrilateral a, b, c, d whose turn is not strictly to the
// left, with vertex `moved` (if any) standing at `point`.
int nonconvex_corners(const xoqms_msh &m, const std::int32_t q[4], std::int32_t moved,
                      const double point[2]) {
  double p[4][2];
  for (int k = 0; k < 4; ++k) {
    const xoqms_vertex &x = m.qvx[q[k]];
    p[k][0] = q[k] == moved ? point[0] : x.u;
    p[k][1] = q[k] == moved ? point[1] : x.v;
  }
  int count = 0;
  // Corners must be listed counterclockwise. A straight corner has a product of 0 and is counted
  // too.
  for (int k = 0; k < 4; ++k) count += cross_at(p[k], p[(k + 1) % 4], p[(k + 3) % 4]) <= 0;
  return count;
}

// A quadrilateral an operation may create.
bool acceptable_quad(xow *w, const std::int32_t q[4]) {
  const xoqms_msh &m = w->msh;
  int nonconvex = 0;
  const double quality = Q_QuadQuality(w, q[0], q[1], q[2], q[3], nonconvex);
  int inner = 0;
  for (int k = 0; k < 4; ++k) inner += interior(m, q[k]);
  // Two or more interior corners waive the quality floor; otherwise 0.2 is required. One corner
  // that is not convex is tolerated in both cases.
  return (inner >= 2 || quality >= kBoundaryQuadFloor) && nonconvex <= 1;
}

// ---- Rewriting a few complixes into others ----

struct Shape {
  std::int32_t slot;  // an old complix, or ncx + 1 for an appended one
  int count;
  std::int32_t vertex[4];
};

// A side of the old complixes that faces the rest of the mesh.
struct OuterSide {
  // Both pairs of ends are kept because new shapes use the renamed vertices while the neighbour
  // still lists the original ones.
  std::int32_t a, b;      // its ends after renaming
  std::int32_t from, to;  // its ends as the neighbour knows them
  std::int32_t neighbour, mark;
  bool used;
};

// Links for all shapes are worked out before the mesh is touched, which is what lets rewrite
// refuse without undoing anything.
struct Link {
  std::int32_t neighbour, mark;
  int outer;  // index of the outer side, -1 for a side between two shapes
};

// Replaces the complixes `old` by `shapes` in the same subdomain, vertex
// `renamed` becoming `name` on the old sides. Nothing is changed, and false
// returned, when the shapes do not close up with the sides around them.
bool rewrite(xow *w, const std::int32_t *old, int old_count, const Shape *shapes, int shape_count,
             std::int32_t renamed = 0, std::int32_t name = 0) {
  xoqms_msh &m = w->msh;
  auto in_old = [&](std::int32_t c) { return std::find(old, old + old_count, c) != old + old_count; };
  auto rename = [&](std::int32_t v) { return v == renamed ? name : v; };
  OuterSide outer[4 * kMostRewritten];
  int outer_count = 0;
  for (int i = 0; i < old_count; ++i) {
    const xoqms_complix &x = m.cx[old[i]];
    for (int k = 0; k < corners(x); ++k) {
      // Sides between two old complixes disappear with them; the rest form the outline that the
      // shapes must fill.
      if (x.neighbour[k] > 0 && in_old(x.neighbour[k])) continue;
      const std::int32_t a = x.vertex[k], b = x.vertex[(k + 1) % corners(x)];
      outer[outer_count++] = {rename(a), rename(b), a, b, x.neighbour[k], x.side[k], false};
    }
  }
  Link links[kMostRewritten][4];
  for (int i = 0; i < shape_count; ++i) {
    const Shape &s = shapes[i];
    for (int k = 0; k < s.count; ++k) {
      const std::int32_t a = s.vertex[k], b = s.vertex[(k + 1) % s.count];
      Link &l = links[i][k];
      // The value -2 means that no partner has been found yet.
      l = {0, 0, -2};
      // Counterclockwise shapes list a common side in opposite directions, so a to b in one is
      // matched with b to a in another. Outer sides keep the direction of the old complix and are
      // matched as a to b.
      for (int j = 0; j < shape_count && l.outer == -2; ++j)
        for (int n = 0; n < shapes[j].count; ++n)
          if (shapes[j].vertex[n] == b && shapes[j].vertex[(n + 1) % shapes[j].count] == a) {
            l = {shapes[j].slot, 0, -1};
            break;
          }
      for (int o = 0; o < outer_count && l.outer == -2; ++o)
        if (!outer[o].used && outer[o].a == a && outer[o].b == b) {
          // An outer side serves one shape side, so two shapes cannot claim the same neighbour.
          outer[o].used = true;
          l = {outer[o].neighbour, outer[o].mark, o};
        }
      if (l.outer == -2) return false;
    }
  }
  // A leftover outer side means the shapes do not cover the whole outline. This is the last check
  // before the mesh changes.
  for (int o = 0; o < outer_count; ++o)
    if (!outer[o].used) return false;

  // Copied, because a shape may overwrite the slot of old[0] before its reference is read.
  const xoqms_complix first = m.cx[old[0]];
  for (int i = 0; i < old_count; ++i) {
    xoqms_complix &x = m.cx[old[i]];
    for (int k = 0; k < corners(x); ++k) {
      // Degrees are taken off for all old corners and added again for the new ones. A vertex that
      // no shape uses ends with its degree reduced and complix 0.
      --m.qvx[x.vertex[k]].degree;
      m.qvx[x.vertex[k]].complix = 0;  // taken back below by every vertex that stays
    }
    x.mark = 0;
  }
  for (int i = 0; i < shape_count; ++i) {
    const Shape &s = shapes[i];
    // An appended slot raises ncx. Room for it must already be reserved, as Q_SplitQuad does.
    m.ncx = std::max(m.ncx, s.slot);
    xoqms_complix &x = m.cx[s.slot];
    // Clears leftovers of the former complix, the degenerate mark among them, before the slot is
    // filled.
    x = {};
    x.corner_count = s.count;
    x.reference = first.reference;
    x.mark = 1;
    for (int k = 0; k < s.count; ++k) {
      x.vertex[k] = s.vertex[k];
      x.neighbour[k] = links[i][k].neighbour;
      x.side[k] = links[i][k].mark;
      ++m.qvx[s.vertex[k]].degree;
      m.qvx[s.vertex[k]].complix = s.slot;
      // Sides between two shapes were linked above, and a side without a neighbour has nothing to
      // update.
      if (links[i][k].outer < 0 || links[i][k].neighbour <= 0) continue;
      // The neighbour outside now faces this shape.
      const OuterSide &o = outer[links[i][k].outer];
      xoqms_complix &y = m.cx[o.neighbour];
      // The neighbour runs along the common side the other way, so its side goes from o.to to
      // o.from.
      for (int j = 0; j < corners(y); ++j)
        if (y.vertex[j] == o.to && y.vertex[(j + 1) % corners(y)] == o.from) y.neighbour[j] = s.slot;
    }
  }
  for (int i = 0; i < shape_count; ++i) Q_EvalComplixQuality(w, shapes[i].slot);
  return true;
}

// Corner k + i of a quadrilateral or triangle.
std::int32_t at(const xoqms_complix &x, int k, int i) { return x.vertex[(k + i) % corners(x)]; }

// Runs `operation` on every complix of the wanted kind, on its corners or
// sides in order, at most once per complix.
template <class Operation>
int run_pass(xow *w, bool quadrilaterals, Operation operation) {
  xoqms_msh &m = w->msh;
  int done = 0;
  for (std::int32_t c = 1; c <= m.ncx; ++c) {
    // Checked at each turn because an earlier operation in the same pass may have removed c or
    // changed its kind.
    if (!active(w, c) || is_quad(m.cx[c]) != quadrilaterals) continue;
    if (!quadrilaterals && m.cx[c].degenerate != 0) continue;
    const int n = corners(m.cx[c]);
    for (int k = 0; k < n; ++k)
      if (operation(w, c, k)) {
        ++done;
        // After a success c may be dead or have another corner count, so its remaining corners are
        // not tried until the next pass.
        break;
      }
  }
  return done;
}

// The caller must already have moved p to the midpoint, since the metric is evaluated at p's
// position. With metric_flag 1 the size h is averaged as well, in the same way as in Q_EdgeLength.
void set_midpoint_metric(xow *w, xoqms_vertex &p, const xoqms_vertex &q) {
  const double uv[2] = {p.u, p.v};
  double out[3];
  if (w->xo2d.metric_flag == 1) {
    p.h = w->xo2d.metric_interpol ? std::sqrt(p.h * q.h) : 0.5 * (p.h + q.h);
    w->up.iso_metric_in_uv(w, w->xo2d.is, 0, uv, p.h, out);
  } else {
    const double a[3] = {p.m11, p.m12, p.m22}, b[3] = {q.m11, q.m12, q.m22};
    Q_InterpolateMetric(w, 0.5, a, b, out);
  }
  p.m11 = out[0], p.m12 = out[1], p.m22 = out[2];
}

}  // namespace

double Q_QuadQuality(xow *w, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, int &nonconvex) {
  const std::int32_t q[4] = {a, b, c, d};
  double corners_uv[4][2], metrics[4][3];
  for (int k = 0; k < 4; ++k) {
    const xoqms_vertex &p = w->msh.qvx[q[k]];
    corners_uv[k][0] = p.u, corners_uv[k][1] = p.v;
    metrics[k][0] = p.m11, metrics[k][1] = p.m12, metrics[k][2] = p.m22;
  }
  return xoqms_quad_quality(corners_uv, metrics, nonconvex);
}

// Closes a quadrilateral by joining its opposite corners p0 and p2 at their midpoint. Both must
// have exactly three quadrilaterals around them; the joined vertex then has the four neighbours
// around it, and five complixes become four.
bool Q_CollapseQuad(xow *w, std::int32_t complix, int corner) {
  xoqms_msh &m = w->msh;
  const xoqms_complix x = m.cx[complix];
  if (!is_quad(x)) return false;
  const std::int32_t p0 = at(x, corner, 0), p2 = at(x, corner, 2);
  if (!interior(m, p0) || !interior(m, p2)) return false;
  std::int32_t n[4];
  for (int i = 0; i < 4; ++i) {
    n[i] = eligible(w, complix, (corner + i) % 4);
    if (n[i] == 0 || !is_quad(m.cx[n[i]])) return false;
    // A neighbour met on two sides would be listed twice in the old set.
    for (int j = 0; j < i; ++j)
      if (n[j] == n[i]) return false;
  }
  if (!ball_is(w, p0, 3, 0) || !ball_is(w, p2, 3, 0)) return false;
  const double middle[2] = {0.5 * (m.qvx[p0].u + m.qvx[p2].u), 0.5 * (m.qvx[p0].v + m.qvx[p2].v)};
  Shape shapes[4];
  for (int i = 0; i < 4; ++i) {
    const xoqms_complix &y = m.cx[n[i]];
    std::int32_t moved[4];
    for (int k = 0; k < 4; ++k) moved[k] = y.vertex[k] == p2 ? p0 : y.vertex[k];
    // Convexity is judged with p0 at the midpoint before anything moves; each neighbour may have
    // one corner that fails.
    if (nonconvex_corners(m, moved, p0, middle) > 1) return false;
    shapes[i] = {n[i], 4, {moved[0], moved[1], moved[2], moved[3]}};
  }
  // Position and metric must change before rewrite, which computes the new qualities from them.
  // The copy restores the vertex if rewrite refuses.
  const xoqms_vertex kept = m.qvx[p0];
  xoqms_vertex &p = m.qvx[p0];
  p.u = middle[0], p.v = middle[1];
  set_midpoint_metric(w, p, m.qvx[p2]);
  const std::int32_t old[5] = {complix, n[0], n[1], n[2], n[3]};
  if (!rewrite(w, old, 5, shapes, 4, p2, p0)) {
    m.qvx[p0] = kept;
    return false;
  }
  return true;
}

// A quadrilateral with triangles on two consecutive sides becomes two quadrilaterals. The outline
// p0, a, p1, b, p2, p3 is cut from p1 to p3, and the slot of the old quadrilateral is left dead.
bool Q_SwapAdjacent(xow *w, std::int32_t complix, int side) {
  xoqms_msh &m = w->msh;
  const xoqms_complix x = m.cx[complix];
  if (!is_quad(x)) return false;
  const std::int32_t t1 = eligible(w, complix, side), t2 = eligible(w, complix, (side + 1) % 4);
  if (t1 == 0 || t2 == 0 || t1 == t2 || !plain_triangle(m.cx[t1]) || !plain_triangle(m.cx[t2])) return false;
  const std::int32_t p0 = at(x, side, 0), p1 = at(x, side, 1), p2 = at(x, side, 2), p3 = at(x, side, 3);
  const std::int32_t a = third_vertex(m.cx[t1], p0, p1), b = third_vertex(m.cx[t2], p1, p2);
  if (a == 0 || b == 0) return false;
  const Shape shapes[2] = {{t1, 4, {p0, a, p1, p3}}, {t2, 4, {p1, b, p2, p3}}};
  if (!acceptable_quad(w, shapes[0].vertex) || !acceptable_quad(w, shapes[1].vertex)) return false;
  const std::int32_t old[3] = {complix, t1, t2};
  return rewrite(w, old, 3, shapes, 2);
}

// Triangles on opposite sides give the outline p0, a, p1, p2, b, p3, which one diagonal cuts into
// two quadrilaterals.
bool Q_SwapOpposite(xow *w, std::int32_t complix, int side) {
  xoqms_msh &m = w->msh;
  const xoqms_complix x = m.cx[complix];
  if (!is_quad(x)) return false;
  const std::int32_t ta = eligible(w, complix, side), tb = eligible(w, complix, (side + 2) % 4);
  if (ta == 0 || tb == 0 || ta == tb || !plain_triangle(m.cx[ta]) || !plain_triangle(m.cx[tb])) return false;
  const std::int32_t p[4] = {at(x, side, 0), at(x, side, 1), at(x, side, 2), at(x, side, 3)};
  const std::int32_t a = third_vertex(m.cx[ta], p[0], p[1]), b = third_vertex(m.cx[tb], p[2], p[3]);
  if (a == 0 || b == 0) return false;
  int d[4];
  for (int k = 0; k < 4; ++k) d[k] = m.qvx[p[k]].degree;
  // Cutting from p0 to p2 takes one complix from p1 and p3, hence their target of 5 beforehand.
  // Degrees 4, 5, 4, 5 for p0 to p3 give cost1 = 0 and cost2 = 4, so that cut is used and all four
  // end at 4. Ties take the other diagonal.
  const int cost1 = std::abs(d[1] - 5) + std::abs(d[0] - 4) + std::abs(d[2] - 4) + std::abs(d[3] - 5);
  const int cost2 = std::abs(d[1] - 4) + std::abs(d[0] - 5) + std::abs(d[2] - 5) + std::abs(d[3] - 4);
  // Only the diagonal that brings the degrees nearer to four is tried.
  const Shape modes[2][2] = {{{ta, 4, {p[0], a, p[1], p[2]}}, {tb, 4, {p[0], p[2], b, p[3]}}},
                             {{ta, 4, {p[0], a, p[1], p[3]}}, {tb, 4, {p[1], p[2], b, p[3]}}}};
  const Shape *shapes = modes[cost1 < cost2 ? 0 : 1];
  if (!acceptable_quad(w, shapes[0].vertex) || !acceptable_quad(w, shapes[1].vertex)) return false;
  const std::int32_t old[3] = {complix, ta, tb};
  return rewrite(w, old, 3, shapes, 2);
}

// Passes a triangle across the quadrilateral: one from the far side of p0 is absorbed and a new
// one is cut off beside p0, raising that vertex from three complixes to four.
bool Q_MoveTriangle(xow *w, std::int32_t complix, int corner) {
  xoqms_msh &m = w->msh;
  const xoqms_complix x = m.cx[complix];
  if (!is_quad(x)) return false;
  const std::int32_t p0 = at(x, corner, 0), p1 = at(x, corner, 1), p2 = at(x, corner, 2),
                     p3 = at(x, corner, 3);
  if (!interior(m, p0) || !ball_is(w, p0, 3, 0)) return false;
  // The two sides that do not touch p0 are tried, first p1 p2, then p2 p3.
  for (int way = 1; way <= 2; ++way) {
    const std::int32_t t = eligible(w, complix, (corner + way) % 4);
    if (t == 0 || !plain_triangle(m.cx[t])) continue;
    const std::int32_t a = way == 1 ? third_vertex(m.cx[t], p1, p2) : third_vertex(m.cx[t], p2, p3);
    if (a == 0) continue;
    const Shape modes[2][2] = {{{t, 4, {p0, p1, a, p2}}, {complix, 3, {p0, p2, p3}}},
                               {{t, 4, {p0, p2, a, p3}}, {complix, 3, {p0, p1, p2}}}};
    const Shape *shapes = modes[way - 1];
    if (!acceptable_quad(w, shapes[0].vertex)) continue;
    const std::int32_t *tri = shapes[1].vertex;
    // Written as a negated comparison so that NaN is refused along with flat or reversed
    // triangles.
    if (!(Q_TriangleQualityMetric(w, tri[0], tri[1], tri[2]) > 0)) continue;
    int nonconvex = 0;
    const double q = Q_QuadQuality(w, shapes[0].vertex[0], shapes[0].vertex[1], shapes[0].vertex[2],
                                   shapes[0].vertex[3], nonconvex);
    // The new quadrilateral must be strictly better than the old one, because the number of
    // complixes does not fall here as it does in the other operations.
    if (!(q > x.quality)) continue;
    const std::int32_t old[2] = {complix, t};
    if (rewrite(w, old, 2, shapes, 2)) return true;
  }
  return false;
}

// Removes an interior vertex that has two quadrilaterals and one triangle around it. The outline
// p1, p2, p3, b, apex is refilled with one quadrilateral and one triangle.
bool Q_RemoveValence3(xow *w, std::int32_t complix, int corner) {
  xoqms_msh &m = w->msh;
  const xoqms_complix x = m.cx[complix];
  if (!is_quad(x)) return false;
  const std::int32_t p0 = at(x, corner, 0), p1 = at(x, corner, 1), p2 = at(x, corner, 2),
                     p3 = at(x, corner, 3);
  if (!interior(m, p0)) return false;
  const std::int32_t t = eligible(w, complix, corner), bq = eligible(w, complix, (corner + 3) % 4);
  if (t == 0 || bq == 0 || t == bq || !plain_triangle(m.cx[t]) || !is_quad(m.cx[bq])) return false;
  if (!ball_is(w, p0, 2, 1)) return false;
  const std::int32_t apex = third_vertex(m.cx[t], p0, p1);
  const xoqms_complix &y = m.cx[bq];
  const int j = position_in(y, p0);
  // Confirms that the second quadrilateral reads p0, p3, b, apex, which the shapes below depend
  // on.
  if (apex == 0 || j < 0 || at(y, j, 1) != p3 || at(y, j, 3) != apex) return false;
  const std::int32_t b = at(y, j, 2);
  const Shape modes[2][2] = {{{complix, 4, {p1, p2, p3, apex}}, {bq, 3, {p3, b, apex}}},
                             {{bq, 4, {p1, p3, b, apex}}, {complix, 3, {p1, p2, p3}}}};
  // The cut from p3 ends at apex or at p1, and that end gains a complix relative to the other
  // choice. The one with the lower degree is tried first, the other if that fails.
  const int first = m.qvx[apex].degree < m.qvx[p1].degree ? 0 : 1;
  for (int i = 0; i < 2; ++i) {
    const Shape *shapes = modes[(first + i) % 2];
    const std::int32_t *tri = shapes[1].vertex;
    if (!acceptable_quad(w, shapes[0].vertex) || !(Q_TriangleQualityMetric(w, tri[0], tri[1], tri[2]) > 0))
      continue;
    const std::int32_t old[3] = {complix, bq, t};
    if (rewrite(w, old, 3, shapes, 2)) return true;
  }
  return false;
}

// Removes p0 when the same neighbour lies across both sides that meet there. Two quadrilaterals
// merge into one; a quadrilateral and a triangle leave the triangle p1, p2, p3. No quality test is
// made.
bool Q_RemoveDoublet(xow *w, std::int32_t complix, int corner) {
  xoqms_msh &m = w->msh;
  const xoqms_complix x = m.cx[complix];
  if (!is_quad(x)) return false;
  const std::int32_t p0 = at(x, corner, 0), p1 = at(x, corner, 1), p2 = at(x, corner, 2),
                     p3 = at(x, corner, 3);
  const std::int32_t n = eligible(w, complix, corner);
  if (n == 0 || eligible(w, complix, (corner + 3) % 4) != n || !interior(m, p0)) return false;
  const xoqms_complix &y = m.cx[n];
  const int j = position_in(y, p0);
  if (j < 0 || at(y, j, corners(y) - 1) != p1 || at(y, j, 1) != p3) return false;
  const std::int32_t old[2] = {complix, n};
  if (is_quad(y)) {
    const Shape shape = {complix, 4, {at(y, j, 2), p1, p2, p3}};
    return rewrite(w, old, 2, &shape, 1);
  }
  if (y.degenerate != 0) return false;
  const Shape shape = {n, 3, {p1, p2, p3}};
  return rewrite(w, old, 2, &shape, 1);
}

bool Q_MergeTriangles(xow *w, std::int32_t complix, int side) {
  xoqms_msh &m = w->msh;
  const xoqms_complix x = m.cx[complix];
  if (!plain_triangle(x)) return false;
  const std::int32_t n = eligible(w, complix, side);
  if (n == 0 || !plain_triangle(m.cx[n])) return false;
  const std::int32_t p0 = at(x, side, 0), p1 = at(x, side, 1), p2 = at(x, side, 2);
  const std::int32_t apex = third_vertex(m.cx[n], p0, p1);
  if (apex == 0) return false;
  // The apex goes between p0 and p1, keeping the corners counterclockwise.
  const Shape shape = {complix, 4, {p0, apex, p1, p2}};
  if (!acceptable_quad(w, shape.vertex)) return false;
  const std::int32_t old[2] = {complix, n};
  return rewrite(w, old, 2, &shape, 1);
}

// Each pass returns how many complixes it changed; a total of zero is what ends the topology loop.
int Q_CollapseQuadPass(xow *w) { return run_pass(w, true, Q_CollapseQuad); }
int Q_SwapAdjacentPass(xow *w) { return run_pass(w, true, Q_SwapAdjacent); }
int Q_SwapOppositePass(xow *w) { return run_pass(w, true, Q_SwapOpposite); }
int Q_MoveTrianglePass(xow *w) { return run_pass(w, true, Q_MoveTriangle); }
int Q_RemoveValence3Pass(xow *w) { return run_pass(w, true, Q_RemoveValence3); }
int Q_RemoveDoubletPass(xow *w) { return run_pass(w, true, Q_RemoveDoublet); }
// The merge is the one pass that starts from triangles.
int Q_MergePass(xow *w) { return run_pass(w, false, Q_MergeTriangles); }

void Q_TopologyOptimization(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** topology optimization **********\n");
  // Complixes with a zero mark would be ignored by the passes. This also means it must not run
  // over entries that rewrite has retired, so compaction comes between two runs.
  for (std::int32_t c = 1; c <= m.ncx; ++c) m.cx[c].mark = 1;
  for (int iteration = 1; iteration <= kMostIterations; ++iteration) {
    int removes = Q_CollapseQuadPass(w);
    int swaps = Q_SwapAdjacentPass(w);
    swaps += Q_SwapOppositePass(w);
    swaps += Q_MoveTrianglePass(w);
    removes += Q_RemoveValence3Pass(w);
    removes += Q_RemoveDoubletPass(w);
    const int merges = Q_MergePass(w);
    xoqms_say(w, 49, "%d -- %d swaps - %d removes - %d merges\n", iteration, swaps, removes, merges);
    // All operations except the triangle move lower the number of complixes, so they run out by
    // themselves; the iteration limit covers the moves.
    if (swaps + removes + merges == 0) break;
  }
  int quadrilaterals = 0, triangles = 0;
  for (std::int32_t c = 1; c <= m.ncx; ++c)
    if (active(w, c)) (is_quad(m.cx[c]) ? quadrilaterals : triangles)++;
  xoqms_say_population(w, quadrilaterals, triangles);
}

// Returns a nonzero status when room cannot be reserved. A refusal by rewrite still returns 0, so
// callers compare ncx to learn whether a split took place.
int Q_SplitQuad(xow *w, std::int32_t complix) {
  if (const int s = xoqms_reserve(w, w->msh.cx, w->msh.ncx + 1LL, "complix")) return s;
  xoqms_msh &m = w->msh;
  const xoqms_complix &x = m.cx[complix];
  const std::int32_t p0 = x.vertex[0], p1 = x.vertex[1], p2 = x.vertex[2], p3 = x.vertex[3];
  // Each diagonal is judged by its worse triangle: 0.3 and 0.6 lose to 0.4 and 0.5.
  const double qa = std::min(Q_TriangleQualityMetric(w, p0, p1, p2), Q_TriangleQualityMetric(w, p0, p2, p3));
  const double qb = std::min(Q_TriangleQualityMetric(w, p0, p1, p3), Q_TriangleQualityMetric(w, p1, p2, p3));
  const std::int32_t added = m.ncx + 1;
  // Ties take the diagonal from corner 1 to corner 3.
  const Shape modes[2][2] = {{{complix, 3, {p0, p1, p2}}, {added, 3, {p0, p2, p3}}},
                             {{complix, 3, {p0, p1, p3}}, {added, 3, {p1, p2, p3}}}};
  rewrite(w, &complix, 1, modes[qa > qb ? 0 : 1], 2);
  return 0;
}

int Q_SplitComplix(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** complix validity setting **********\n");
  int splits = 0;
  // False on a memory failure.
  auto split = [&](std::int32_t c) {
    const std::int32_t before = m.ncx;
    if (Q_SplitQuad(w, c)) return false;
    splits += m.ncx > before;
    return true;
  };
  // The limit grows with each split. The appended triangles are visited too, but are not
  // degenerate and pass through unchanged.
  for (std::int32_t c = 1; c <= m.ncx; ++c) {
    if (!active(w, c)) continue;
    const xoqms_complix x = m.cx[c];
    if (is_quad(x)) {
      if (x.quality <= kSplitQuality && !split(c)) break;
      continue;
    }
    if (x.degenerate == 0) continue;
    int p = 0;
    while (p < 3 && !interior(m, x.vertex[p])) ++p;
    // A degenerate triangle is handled when its first interior corner has just two quadrilaterals
    // and this triangle around it.
    if (p == 3 || !ball_is(w, x.vertex[p], 2, 1)) continue;
    // The two sides that meet at corner p; the quadrilaterals across them are split in place of
    // the triangle itself.
    const std::int32_t before = x.neighbour[(p + 2) % 3], after = x.neighbour[p];
    if (!active(w, before) || !active(w, after) || !is_quad(m.cx[before]) || !is_quad(m.cx[after])) continue;
    if (!split(before) || !split(after)) break;
  }
  xoqms_say(w, 49, "%d complix splitting\n", splits);
  return splits;
}

int Q_Q1MeshOptimization(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< Q1 MESH OPTIMIZATION >>>>>>>>>>\n");
  const double start = xoqms_clock(w);
  Q_TopologyOptimization(w);
  // Rewriting leaves dead slots behind, so the mesh is packed before degrees and qualities are
  // computed again.
  if (const int s = Q_Compact(w)) return s;
  Q_SetComplixDegree(w, 0);
  Q_ComplixQuality(w);
  Q_GeometryOptimization(w);
  const int splits = Q_SplitComplix(w);
  // The split count does not reveal a memory failure, so the status is checked before the result
  // is used.
  if (w->error.status) return w->error.status;
  // Splitting changes the connections, so the geometry is optimised once more, but only if
  // something was split.
  if (splits) Q_GeometryOptimization(w);
  Q_ComplixQuality(w);
  m.time.q1_optimisation = xoqms_clock(w) - start;
  m.time.total += m.time.q1_optimisation;
  return 0;
}
