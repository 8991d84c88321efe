// Face mesher core: triangles by edge, straight and robust walks towards a
// point, and the validity of a vertex move.

#include <limits>

#include "plexura/kernel/fmc/pxr_fmc.h"
#include "common/predicates/walk_rules.h"
#include "quorvane/status.h"

namespace {

constexpr double kAreaTolerance = 1e-4;

// Areas within the tolerance count as on the side: 0.00005 gives 0.
int area_sign(double a) { return a > kAreaTolerance ? 1 : (a < -kAreaTolerance ? -1 : 0); }

// Areas of the point with side 0, 1, 2 of t.
void side_areas(const pxr_fmc *r, int t, const double p[2], double a[3]) {
  const int *v = r->triangles[t].v;
  const double *p0 = pxr_fmc_uv(r, v[0]);
  const double *p1 = pxr_fmc_uv(r, v[1]);
  const double *p2 = pxr_fmc_uv(r, v[2]);
  // Side i lies opposite corner i, and its area is negative when the point is beyond it. For
  // corners (0,0), (1,0), (0,1) and the point (1,1), only a[0] is negative.
  a[0] = pxr_fmc_half_area(p1, p2, p);
  a[1] = pxr_fmc_half_area(p2, p0, p);
  a[2] = pxr_fmc_half_area(p0, p1, p);
}

// A live start: the given one, else the highest live triangle.
int live_start(const pxr_fmc *r, int start) {
  if (start == 0) start = 1;
  // Also turns away a deleted start. The result is 0 only if no live triangle is left.
  if (pxr_fmc_triangle_live(r, start)) return start;
  for (int t = r->triangle_count; t >= 1; --t)
    if (r->triangles[t].v[0] != 0) return t;
  return 0;
}

}  // namespace

int pxr_fmc_edge_triangle(pxr_fmc *r, int a, int b, int *triangle) {
  *triangle = 0;
  const int start = r->vertices[a].triangle;
  if (start == 0) return 0;
  if (pxr_fmc_next_triangle_stamp(r) != 0) return QUORVANE_STATUS_NOMEM;
  const unsigned s = static_cast<unsigned>(r->triangle_stamp);
  // r->work is emptied here and again on the way out, so callers must not keep anything in it.
  pxr_fmc_stack *work = r->work;
  work->count = 0;
  r->triangle_stamps[start] = s;
  if (!pxr_fmc_stack_push(work, start)) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  // The stack serves as a queue: i moves forward and nothing is popped, while the stamps keep a
  // triangle from entering twice.
  for (int i = 0; i < work->count && *triangle == 0; ++i) {
    const int t = work->items[i];
    const int *v = r->triangles[t].v;
    int ka = -1;
    for (int k = 0; k < 3; ++k)
      if (v[k] == a) ka = k;
    if (ka >= 0 && (v[(ka + 1) % 3] == b || v[(ka + 2) % 3] == b)) {
      *triangle = t;
      break;
    }
    for (int k = 0; k < 3; ++k) {
      // Both other sides contain a, so the search turns around a and stays in its fan. If ka is
      // -1, no side is skipped.
      if (k == ka) continue;  // the side away from a
      const int n = pxr_fmc_neighbour(r, t, k);
      if (n == 0 || r->triangle_stamps[n] == s) continue;
      r->triangle_stamps[n] = s;
      if (!pxr_fmc_stack_push(work, n)) {
        status = QUORVANE_STATUS_NOMEM;
        break;
      }
    }
    if (status != 0) break;
  }
  work->count = 0;
  if (status != 0) *triangle = 0;
  return status;
}

// Gives the triangle in which a->b runs counter-clockwise. For t = (a, b, c) that is t; for (a, c,
// b) it is the neighbour over side 1, or 0 if nothing lies there.
int pxr_fmc_edge_side_triangle(pxr_fmc *r, int a, int b, int *triangle) {
  int t = 0;
  const int status = pxr_fmc_edge_triangle(r, a, b, &t);
  *triangle = t;
  if (status != 0 || t == 0) return status;
  const int *v = r->triangles[t].v;
  for (int k = 0; k < 3; ++k)
    if (v[k] == a) {
      // b follows a: a->b runs counter-clockwise in t. Otherwise the side is
      // the one opposite the third vertex, i.e. the one after b.
      if (v[(k + 1) % 3] != b) *triangle = pxr_fmc_neighbour(r, t, (k + 1) % 3);
      break;
    }
  return 0;
}

int pxr_fmc_locate(pxr_fmc *r, const double point[2], int start, pxr_fmc_stack *stack, int *triangle) {
  *triangle = start;
  if (pxr_fmc_next_triangle_stamp(r) != 0) return QUORVANE_STATUS_NOMEM;
  const unsigned s = static_cast<unsigned>(r->triangle_stamp);
  r->triangle_stamps[0] = s;
  int e = live_start(r, start);
  if (e == 0) return 0;
  for (;;) {
    r->triangle_stamps[e] = s;
    double a[3];
    side_areas(r, e, point, a);
    // Crosses the first side the point is clearly beyond. There is no backtracking, so the walk
    // can end short of the point.
    const int k = a[0] < -kAreaTolerance ? 0 : (a[1] < -kAreaTolerance ? 1 : (a[2] < -kAreaTolerance ? 2 : -1));
    if (k < 0) {
      *triangle = e;
      // Only a point strictly inside is pushed. One on a side or corner still yields e, but leaves
      // the stack as it was.
      if (a[0] > kAreaTolerance && a[1] > kAreaTolerance && a[2] > kAreaTolerance && !pxr_fmc_stack_push(stack, e))
        return QUORVANE_STATUS_NOMEM;
      return 0;
    }
    const int next = pxr_fmc_neighbour(r, e, k);
    if (next == 0) return 0;  // left the triangulation: the start answers
    // Back at a visited triangle: going on would circle for ever, so the current one is the answer
    // although the point is outside it.
    if (r->triangle_stamps[next] == s) {
      *triangle = e;
      return 0;
    }
    e = next;
  }
}

int pxr_fmc_locate_robust(pxr_fmc *r, const double point[2], int start, pxr_fmc_stack *stack) {
  if (pxr_fmc_next_triangle_stamp(r) != 0) return QUORVANE_STATUS_NOMEM;
  const unsigned s = static_cast<unsigned>(r->triangle_stamp);
  // Number 0, no neighbour, counts as visited, so open() needs no separate test for it.
  r->triangle_stamps[0] = s;
  int d = live_start(r, start);
  if (d == 0) return 0;
  if (!r->walk_stack && !(r->walk_stack = pxr_fmc_stack_new(111))) return QUORVANE_STATUS_NOMEM;
  pxr_fmc_stack *back = r->walk_stack;
  back->count = 0;
  auto open = [&](int t) { return r->triangle_stamps[t] != s; };
  // The triangle that misses the point by least, used if the walk runs out without finding it.
  int best = 0;
  double best_violation = std::numeric_limits<double>::infinity();
  int answer[2] = {0, 0};
  int status = 0;
  while (d != 0) {
    r->triangle_stamps[d] = s;
    double a[3];
    side_areas(r, d, point, a);
    const qv::walk_rule &rule = qv::walk_rule_for(area_sign(a[0]), area_sign(a[1]), area_sign(a[2]));
    if (rule.found) {
      answer[0] = d;
      // The point lies on this side, so the triangle beyond it is reported too, if there is one.
      if (rule.across >= 0) answer[1] = pxr_fmc_neighbour(r, d, rule.across);
      best = 0;
      break;
    }
    // Sum of the negative areas: -0.3, 0.2 and -0.1 give 0.4.
    double violation = 0;
    for (double x : a)
      if (x < 0) violation -= x;
    const int n0 = pxr_fmc_neighbour(r, d, rule.order[0]);
    const int n1 = pxr_fmc_neighbour(r, d, rule.order[1]);
    const int n2 = pxr_fmc_neighbour(r, d, rule.order[2]);
    const bool both = open(n0) && open(n1);
    int m = open(n0) ? n0 : (open(n1) ? n1 : 0);
    // With all three open, d is kept for backtracking and the walk goes on.
    const bool keep = (open(n2) && m != 0) || both;
    if (open(n2) && m == 0) m = n2;
    // Dead end: go back to the latest kept triangle that still has an open neighbour. Here keep is
    // false, so d itself is not pushed afterwards.
    while (m == 0 && back->count > 0) {
      const int g = back->items[--back->count];
      const int g0 = pxr_fmc_neighbour(r, g, 0);
      const int g1 = pxr_fmc_neighbour(r, g, 1);
      const int g2 = pxr_fmc_neighbour(r, g, 2);
      if (open(g0) || open(g1)) {
        ++back->count;  // g stays: its slot was just freed
        m = open(g0) ? g0 : g1;
      } else if (open(g2)) {
        // The last open neighbour of g is taken, so g is not put back.
        m = g2;
      }
    }
    if (keep && !pxr_fmc_stack_push(back, d)) {
      status = QUORVANE_STATUS_NOMEM;
      break;
    }
    if (violation < best_violation) {
      best_violation = violation;
      best = d;
    }
    d = m;
  }
  back->count = 0;
  if (status != 0) return status;
  // Every triangle within reach was visited without a hit, so the nearest miss is reported in the
  // same way as a hit.
  if (answer[0] == 0) answer[0] = best;
  for (int t : answer)
    if (t != 0 && !pxr_fmc_stack_push(stack, t)) return QUORVANE_STATUS_NOMEM;
  return 0;
}

// Tests the move without making it. Each listed triangle must have the vertex as a corner, since
// that corner is replaced by the new position.
int pxr_fmc_ball_valid(pxr_fmc *r, int vertex, const double position[2], const pxr_fmc_stack *triangles, int *ok) {
  *ok = 0;
  if (!(r->vertices[vertex].flags & kFmcVertexInserted)) return 0;
  for (int i = 0; i < triangles->count; ++i) {
    const int t = triangles->items[i];
    const int *v = r->triangles[t].v;
    const double *p[3] = {pxr_fmc_uv(r, v[0]), pxr_fmc_uv(r, v[1]), pxr_fmc_uv(r, v[2])};
    const double before = pxr_fmc_half_area(p[0], p[1], p[2]);
    int place = 2;
    for (int k = 0; k < 3; ++k)
      if (v[k] == vertex) place = k;
    p[place] = position;
    const double after = pxr_fmc_half_area(p[0], p[1], p[2]);
    // Refused when a triangle changes orientation: 0.2 before and -0.1 after give a negative
    // product. An area of exactly 0 on either side passes.
    if (before * after < 0) return 0;
    // Done as each triangle passes, so earlier ones have been reset even when a later one refuses
    // the move.
    pxr_fmc_circle_reset(r, t);
  }
  *ok = 1;
  return 0;
}
