// Vertex removal from the plane triangulation: collapse onto a neighbour
// that folds nothing, freed by flips around the vertex when none does.

#include <algorithm>

#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_dt2d.h"

namespace {

// Takes a vertex out of the triangulation by merging it into one of its ring neighbours. The
// removal gathers the ball of triangles around the vertex and tests the ring vertices in turn; the
// first whose merge turns no triangle over is the target, and neighbour links are restitched
// across the triangles that vanish. If none passes, edges at the vertex are flipped and the search
// starts again on the new ball. Index 0 stands for no triangle or no vertex.
double area_of(const drv_m2c_dt2d *t, int a, int b, int c) {
  const double p[2] = {t->vertices[a].u, t->vertices[a].v}, q[2] = {t->vertices[b].u, t->vertices[b].v},
               r[2] = {t->vertices[c].u, t->vertices[c].v};
  return drv_m2c_dt2d_area(p, q, r);
}

bool holds(const drv_m2c_dt2d_triangle &tr, int x) { return tr.v[0] == x || tr.v[1] == x || tr.v[2] == x; }

// Slot j is the edge opposite corner j, so for v = {4, 7, 9} the edge 9-4 is slot 1. Direction is
// ignored, and -1 means the triangle lacks the edge.
int edge_slot(const drv_m2c_dt2d_triangle &tr, int a, int b) {
  for (int j = 0; j < 3; ++j) {
    const int p = tr.v[(j + 1) % 3], q = tr.v[(j + 2) % 3];
    if ((p == a && q == b) || (p == b && q == a)) return j;
  }
  return -1;
}

struct owned_ints {
  int *p = nullptr;
  ~owned_ints() { quorvane_free(p); }
};

// Whether collapsing v onto w keeps every surviving ball triangle's orientation.
bool collapse_keeps_orientation(const drv_m2c_dt2d *t, int v, int w, const int *ball, int n) {
  for (int b = 0; b < n; ++b) {
    const drv_m2c_dt2d_triangle &tr = t->triangles[ball[b]];
    if (holds(tr, w)) continue;
    int q[3] = {tr.v[0], tr.v[1], tr.v[2]};
    for (int &x : q)
      if (x == v) x = w;
    // The test is negated so that a flattened triangle, with area zero, fails as well as one
    // turned over; NaN fails too.
    if (!(area_of(t, tr.v[0], tr.v[1], tr.v[2]) * area_of(t, q[0], q[1], q[2]) > 0)) return false;
  }
  return true;
}

// Two passes are needed: stitching looks up edges by v, so v may be renamed to w only afterwards.
// With three triangles around v and ring a, b, c, collapsing onto a drops the two that hold a and
// turns the third into a, b, c.
void collapse(drv_m2c_dt2d *t, int v, int w, const int *ball, int n) {
  for (int b = 0; b < n; ++b) {
    drv_m2c_dt2d_triangle &x = t->triangles[ball[b]];
    if (!holds(x, w)) continue;
    int y = 0;
    for (int k = 0; k < 3; ++k)
      if (x.v[k] != v && x.v[k] != w) y = x.v[k];
    // After the collapse edges w-y and y-v coincide, so the triangles beyond them, p and q, become
    // neighbours.
    const int swy = edge_slot(x, w, y), syv = edge_slot(x, y, v);
    const int p = x.adj[swy], q = x.adj[syv];
    const int req = x.req[swy];
    if (p) {
      drv_m2c_dt2d_triangle &pt = t->triangles[p];
      pt.adj[edge_slot(pt, w, y)] = q;
      for (int k = 0; k < 3; ++k) t->vertices[pt.v[k]].triangle = p;
    }
    if (q) {
      drv_m2c_dt2d_triangle &qt = t->triangles[q];
      const int j = edge_slot(qt, y, v);
      qt.adj[j] = p;
      // The req value of w-y would be lost with x, so it moves to q's side of the merged edge.
      qt.req[j] = req;
      for (int k = 0; k < 3; ++k)
        if (qt.v[k] != v) t->vertices[qt.v[k]].triangle = q;
    }
    x.v[0] = 0;
    x.cc_valid = 0;
  }
  for (int b = 0; b < n; ++b) {
    drv_m2c_dt2d_triangle &tr = t->triangles[ball[b]];
    if (tr.v[0] == 0) continue;
    for (int &x : tr.v)
      if (x == v) x = w;
    tr.cc_valid = 0;
    t->vertices[w].triangle = ball[b];
  }
}

}  // namespace

int drv_m2c_dt2d_remove_vertex(drv_m2c_dt2d *t, int v, int *ok) {
  *ok = 0;
  if (v < 1 || v > t->nb_vertices) return 0;
  drv_m2c_dt2d_vertex &vx = t->vertices[v];
  if (vx.state & drv_m2c_dt2d_corner) return 0;  // the box keeps its corners
  if (vx.state & drv_m2c_dt2d_inserted) {
    owned_ints ball, tried;
    int capacity = 0;
    bool removed = false;
    for (int cycle = 0; !removed; ++cycle) {
      // A negative count is read as a full buffer; capacity goes 0, 16, 32 and so on until the
      // ball fits.
      int n = capacity ? drv_m2c_dt2d_vertex_ball(t, v, ball.p, capacity) : -1;
      while (n < 0) {
        const int grown = std::max(16, 2 * capacity);
        int *b = qv::realloc_array(ball.p, grown);
        if (!b) return -5;
        ball.p = b;
        capacity = grown;
        n = drv_m2c_dt2d_vertex_ball(t, v, ball.p, capacity);
      }
      if (n < 3) return 0;
      int *tr = qv::realloc_array(tried.p, 3 * n);
      if (!tr) return -5;
      tried.p = tr;
      int nb_tried = 0, target = 0;
      for (int b = 0; b < n && !target; ++b) {
        for (int k = 0; k < 3 && !target; ++k) {
          const int w = t->triangles[ball.p[b]].v[k];
          if (w == v || std::find(tried.p, tried.p + nb_tried, w) != tried.p + nb_tried) continue;
          tried.p[nb_tried++] = w;
          if (collapse_keeps_orientation(t, v, w, ball.p, n)) target = w;
        }
      }
      if (target) {
        collapse(t, v, target, ball.p, n);
        removed = true;
        break;
      }
      // Rounds 0 to 149 may flip; round 150 only tries a last collapse. Giving up leaves ok at 0
      // and keeps the flips already made.
      if (cycle >= 150) return 0;
      // Flip the edges between consecutive ball triangles to free v.
      bool flipped = false;
      for (int b = 0; b < n; ++b) {
        // The last pair wraps round to triangle 0, which an earlier flip may have altered, so it
        // is used only while nothing has flipped.
        if (b == n - 1 && flipped) break;
        const int k = ball.p[b], next = ball.p[(b + 1) % n];
        const drv_m2c_dt2d_triangle &x = t->triangles[k];
        int slot = -1;
        // Corner j not being v means that edge j ends at v; flipping it takes one edge away from
        // v.
        for (int j = 0; j < 3; ++j)
          if (x.adj[j] == next && x.v[j] != v) slot = j;
        if (slot < 0) continue;
        int done = 0;
        drv_m2c_dt2d_flip(t, k, slot + 1, 1e-4, &done);
        if (done) {
          flipped = true;
          ++b;  // the next pair changed
        }
      }
      if (!flipped) return 0;
    }
  }
  vx.state = static_cast<std::uint8_t>((vx.state | drv_m2c_dt2d_removed) & ~drv_m2c_dt2d_inserted);
  vx.triangle = 0;
  if (t->grid && t->cells.n[0] > 0) {  // the grid no longer starts a search at v
    const double p[2] = {vx.u, vx.v};
    int &cell = t->grid[t->cells.cell_of(p)];
    if (cell == v) cell = 0;
  }
  if (v == t->nb_vertices) t->nb_vertices = v - 1;
  // Vertices after v - 1 are looked at again; pending ones before it are kept.
  t->nb_done = std::min(t->nb_done, v - 1);
  *ok = 1;
  return 0;
}
