// Guarded flips and required-edge enforcement in the plane triangulation:
// each missing required edge is searched by turning around its first vertex
// and flipping the edges that cross it.

#include <algorithm>
#include <cmath>

#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_dt2d.h"

namespace {

// Forces required edges to exist as triangle edges. The triangles around one end are turned
// through, and edges crossing the wanted segment are flipped until both ends share an edge, which
// is then marked on each side. A flip rewrites two neighbouring triangles in place and relies on
// adjacency, so drv_m2c_dt2d_enforce_edges brings that up to date first. Edges that resist are
// tried again with a smaller area limit, and the last ones are reported with what blocks them.
double area_of(const drv_m2c_dt2d *t, int a, int b, int c) {
  const double p[2] = {t->vertices[a].u, t->vertices[a].v}, q[2] = {t->vertices[b].u, t->vertices[b].v},
               r[2] = {t->vertices[c].u, t->vertices[c].v};
  return drv_m2c_dt2d_area(p, q, r);
}

// The slot of triangle k whose edge joins a and b, -1 when none.
int edge_slot(const drv_m2c_dt2d *t, int k, int a, int b) {
  const drv_m2c_dt2d_triangle &tr = t->triangles[k];
  for (int j = 0; j < 3; ++j) {
    const int p = tr.v[(j + 1) % 3], q = tr.v[(j + 2) % 3];
    if ((p == a && q == b) || (p == b && q == a)) return j;
  }
  return -1;
}

// Points the neighbour x's side of edge (a, b) at triangle to.
void relink(drv_m2c_dt2d *t, int x, int a, int b, int to) {
  if (x == 0) return;
  const int j = edge_slot(t, x, a, b);
  if (j >= 0) t->triangles[x].adj[j] = to;
}

// Filled only during the last look at an edge; zeros mean nothing was found, and a vertex takes
// precedence over a crossing edge in the report.
struct diagnosis {
  int vertex = 0;        // a vertex on the segment
  int crossing[2] = {};  // the ends of a required edge across it
};

// Searches edge (a, b) from a; marks it when found.
bool search(drv_m2c_dt2d *t, int a, int b, int mark, double theta, diagnosis *why) {
  int k = t->vertices[a].triangle;
  if (k < 1 || k > t->nb_triangles) return false;
  int stamp = drv_m2c_dt2d_new_stamp(t);
  // Entry 0 stands for the outside; stamping it makes the turn treat a border as already visited.
  t->triangles[0].stamp = stamp;
  const double pa[2] = {t->vertices[a].u, t->vertices[a].v}, pb[2] = {t->vertices[b].u, t->vertices[b].v};
  for (;;) {
    drv_m2c_dt2d_triangle &tr = t->triangles[k];
    int s = 0;
    while (s < 3 && tr.v[s] != a) ++s;
    if (s == 3) return false;
    tr.stamp = stamp;
    const int g = tr.v[(s + 1) % 3], d = tr.v[(s + 2) % 3];
    if (g == b || d == b) {
      const int slot = g == b ? (s + 2) % 3 : (s + 1) % 3;
      tr.req[slot] = mark;
      const int n = tr.adj[slot];
      if (n != 0) {
        const int j = edge_slot(t, n, a, b);
        if (j >= 0) t->triangles[n].req[j] = mark;
      }
      return true;
    }
    // Opposite signs or a zero in both products mean that the segments a-b and g-d cross or touch.
    const double ag = area_of(t, a, b, g), ad = area_of(t, a, b, d);
    if (ag * ad <= 0 && area_of(t, g, d, a) * area_of(t, g, d, b) <= 0) {
      int done = 0;
      drv_m2c_dt2d_flip(t, k, s + 1, theta, &done);
      if (done) {
        // Triangle k still holds a after the flip, so the turn goes on from it. The ball has
        // changed, and a fresh stamp lets triangles seen before be visited again.
        stamp = drv_m2c_dt2d_new_stamp(t);
        t->triangles[0].stamp = stamp;
        continue;
      }
      if (why && tr.req[s]) why->crossing[0] = g, why->crossing[1] = d;
    }
    if (why) {  // a vertex of the turn lying on the open segment
      for (const int x : {g, d}) {
        const double pxu = t->vertices[x].u - pa[0], pxv = t->vertices[x].v - pa[1];
        const double du = pb[0] - pa[0], dv = pb[1] - pa[1];
        const double along = pxu * du + pxv * dv;
        // For a = (0, 0), b = (10, 0) and x = (4, 0), along is 40, strictly between 0 and 100, so
        // x lies inside the segment.
        if (std::fabs(area_of(t, a, b, x)) < 1e-6 && along > 0 && along < du * du + dv * dv) why->vertex = x;
      }
    }
    const int across_ad = tr.adj[(s + 1) % 3], across_ag = tr.adj[(s + 2) % 3];
    if (t->triangles[across_ad].stamp != stamp) k = across_ad;
    else if (t->triangles[across_ag].stamp != stamp) k = across_ag;
    else return false;
  }
}

bool enforce_one(drv_m2c_dt2d *t, int entry, double theta, diagnosis *why) {
  int *e = t->edges->keys[entry].v;
  const int mark = (e[2] & drv_m2c_dt2d_by_unfolder) ? 2 : 1;
  const int a = e[0], b = e[1];
  if (a < 1 || b < 1 || a > t->nb_vertices || b > t->nb_vertices) return false;
  // Flips made by a failed search from a remain; the second search meets the crossing edges from
  // the other end.
  if (search(t, a, b, mark, theta, why) || search(t, b, a, mark, theta, why)) {
    t->edges->keys[entry].v[2] |= drv_m2c_dt2d_enforced;
    return true;
  }
  return false;
}

}  // namespace

void drv_m2c_dt2d_flip(drv_m2c_dt2d *t, int k, int i, double theta, int *done) {
  *done = 0;
  if (k < 1 || k > t->nb_triangles || i < 1 || i > 3) return;
  const int s = i - 1;
  drv_m2c_dt2d_triangle &T = t->triangles[k];
  const int n = T.adj[s];
  if (T.req[s] || n == 0) return;
  const int a = T.v[s], b = T.v[(s + 1) % 3], g = T.v[(s + 2) % 3];
  const int j = edge_slot(t, n, b, g);
  if (j < 0 || t->triangles[n].adj[j] != k) return;
  drv_m2c_dt2d_triangle &N = t->triangles[n];
  const int d = N.v[j];
  const double a1 = area_of(t, a, d, g), a2 = area_of(t, a, b, d);
  const double a3 = area_of(t, a, b, g), a4 = area_of(t, b, d, g);
  // Old and new pair cover the same total area, so a quadrilateral that is not convex shows up as
  // a negative area: 5 and -2 against 1 and 2 is refused. When both minimums are 0, the flip may
  // still go ahead.
  if ((a1 < theta || a2 < theta) && std::min(a1, a2) < std::min(a3, a4)) return;

  // The outer links are all read before either triangle is overwritten.
  const int jdg = edge_slot(t, n, d, g), jbd = edge_slot(t, n, b, d);
  const int t_ga = T.adj[(s + 1) % 3], r_ga = T.req[(s + 1) % 3];
  const int t_ab = T.adj[(s + 2) % 3], r_ab = T.req[(s + 2) % 3];
  const int n_dg = N.adj[jdg], r_dg = N.req[jdg];
  const int n_bd = N.adj[jbd], r_bd = N.req[jbd];
  T.v[0] = a, T.v[1] = d, T.v[2] = g;
  T.adj[0] = n_dg, T.adj[1] = t_ga, T.adj[2] = n;
  T.req[0] = r_dg, T.req[1] = r_ga, T.req[2] = 0;
  N.v[0] = a, N.v[1] = b, N.v[2] = d;
  N.adj[0] = n_bd, N.adj[1] = k, N.adj[2] = t_ab;
  N.req[0] = r_bd, N.req[1] = 0, N.req[2] = r_ab;
  // Edge d-g passes from N to T and a-b from T to N, so only these two neighbours need a new link.
  relink(t, n_dg, d, g, k);
  relink(t, t_ab, a, b, n);
  t->vertices[a].triangle = t->vertices[d].triangle = t->vertices[g].triangle = k;
  t->vertices[b].triangle = n;
  T.cc_valid = 0;
  N.cc_valid = 0;
  *done = 1;
}

int drv_m2c_dt2d_enforce_edges(drv_m2c_dt2d *t) {
  if (drv_m2c_dt2d_build_adjacency(t) != 0) return -5;
  t->nb_unenforced = 0;
  drv_m2c_dt2d_edge_set *edges = t->edges;
  if (!edges) return 0;
  const bool coarse = t->flags & 1;
  double theta = coarse ? 0.001 : 1e-6;
  const double lowest = coarse ? 1e-4 : 1e-12;

  int nb_missing = 0;
  int *missing = nullptr;
  for (int e = t->nb_edges_done + 1; e <= edges->count; ++e) {
    const int *x = edges->keys[e].v;
    if (x[2] & drv_m2c_dt2d_enforced) continue;
    if (x[0] >= 1 && x[0] <= t->vertex_capacity && (t->vertices[x[0]].state & drv_m2c_dt2d_removed)) continue;
    if (enforce_one(t, e, theta, nullptr)) continue;
    // Room for every entry from the first miss on: with 20 edges and a first miss at 5, that is 16
    // places.
    if (!missing && !(missing = qv::alloc_array<int>(edges->count - e + 1))) return -5;
    missing[nb_missing++] = e;
  }
  int idle = 0;
  while (nb_missing > 0 && idle < 5) {
    // A smaller theta admits flips that leave thinner triangles, and an edge made in one pass may
    // open the way for another.
    theta *= 0.1;
    if (theta < lowest) break;
    bool progress = false;
    for (int m = 0; m < nb_missing;) {
      if (enforce_one(t, missing[m], theta, nullptr)) {
        // The last entry fills the gap and is tried next, so m stays.
        missing[m] = missing[--nb_missing];
        progress = true;
      } else {
        ++m;
      }
    }
    idle = progress ? 0 : idle + 1;
  }
  if (nb_missing == 0) {
    quorvane_free(missing);
    // Moved only when nothing is missing; otherwise the next call goes over the same range and
    // skips the edges already enforced.
    t->nb_edges_done = edges->count;
    return 0;
  }
  if (t->unenforced_capacity < nb_missing) {
    auto *u = static_cast<int(*)[4]>(quorvane_realloc(t->unenforced, sizeof(int[4]) * static_cast<std::size_t>(nb_missing)));
    if (!u) {
      quorvane_free(missing);
      return -5;
    }
    t->unenforced = u;
    t->unenforced_capacity = nb_missing;
  }
  for (int m = 0; m < nb_missing; ++m) {
    const int *x = edges->keys[missing[m]].v;
    diagnosis why;
    // One more look, to say what blocks it (a flip found now still counts).
    if (enforce_one(t, missing[m], theta, &why)) continue;
    int *u = t->unenforced[t->nb_unenforced++];
    u[0] = x[0];
    u[1] = x[1];
    // Reported as a vertex and 0, or as the two ends of the crossing edge; both are 0 when neither
    // was found.
    u[2] = why.vertex ? why.vertex : why.crossing[0];
    u[3] = why.vertex ? 0 : why.crossing[1];
  }
  quorvane_free(missing);
  return 0;
}
