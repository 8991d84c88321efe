// Vertex insertion into the plane triangulation: point location by the grid
// and a straight walk (a depth-first search when the walk fails), the
// Bowyer-Watson cavity bounded by required edges, the star check and the
// fan from the new vertex.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/numerics/grid_walks.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_dt2d.h"

namespace {

// Inserts pending vertices one at a time. The triangle holding the point, or the two beside it, is
// located and grown into a cavity of triangles whose circumcircles contain the point; triangles it
// cannot see well enough are dropped, and the rest is replaced by a fan around the new vertex.
// Until the fan begins, no triangle's corners or links change, so a point can be refused and tried
// again in a later pass. Stamps mark membership, and each phase draws its own before it tests any.
constexpr double band = 1e-4;  // areas within it count as 0

// A growable int buffer through the allocation wrappers, kept for one call.
struct buffer {
  int *data = nullptr;
  int size = 0, capacity = 0;
  ~buffer() { quorvane_free(data); }
  bool reserve(int n) {
    if (n <= capacity) return true;
    // Doubling keeps pushes cheap. A growth may move data, so pointers into it must not be used
    // after a push.
    const int c = std::max(n, 2 * capacity);
    int *d = qv::realloc_array(data, c);
    if (!d) return false;
    data = d;
    capacity = c;
    return true;
  }
  bool push(int x) {
    if (!reserve(size + 1)) return false;
    data[size++] = x;
    return true;
  }
};

// One set serves a whole call; each insertion resets the sizes and keeps the memory.
struct work {
  buffer cavity;  // cavity triangles, seeds first
  buffer stack;   // search: triangle, edge order, next position
  buffer edges;   // new edges: key vertex, triangle, slot
};

int sign_of(double a) { return a > band ? 1 : (a < -band ? -1 : 0); }

void point_of(const drv_m2c_dt2d *t, int v, double p[2]) {
  p[0] = t->vertices[v].u;
  p[1] = t->vertices[v].v;
}

// Area of P with edge i of triangle k.
double edge_area(const drv_m2c_dt2d *t, int k, int i, const double p[2]) {
  // The result is positive when P lies on the triangle's side of the edge, as corners run
  // counterclockwise.
  const drv_m2c_dt2d_triangle &tr = t->triangles[k];
  double a[2], b[2];
  point_of(t, tr.v[(i + 1) % 3], a);
  point_of(t, tr.v[(i + 2) % 3], b);
  return drv_m2c_dt2d_area(p, a, b);
}

// The vertex of p's cell, else the first met scanning the boxes of cells
// within 1, 2, ... of it (each whole, in storage order).
int start_triangle(const drv_m2c_dt2d *t, const double p[2]) {
  const qv::grid_frame<2> &f = t->cells;
  if (!t->grid || f.n[0] < 1) return 1;
  int c[2];
  f.coordinates(p, c);
  int vertex = t->grid[f.index(c)];
  for (int r = 1; vertex == 0 && r < f.n[0] / 2 + 1; ++r) {
    int a[2], b[2];
    for (int i = 0; i < 2; ++i) a[i] = std::max(0, c[i] - r), b[i] = std::min(f.n[i] - 1, c[i] + r);
    qv::for_each_frame_cell(f, a, b, [&](const int *, std::size_t k) { return (vertex = t->grid[k]) == 0; });
  }
  if (vertex == 0) return 1;
  const int k = t->vertices[vertex].triangle;
  // The grid can name a vertex whose triangle is 0 or deleted; the highest live triangle then
  // serves, as any live one can start the walk.
  if (k >= 1 && k <= t->nb_triangles && t->triangles[k].v[0] != 0) return k;
  for (int m = t->nb_triangles; m >= 1; --m)
    if (t->triangles[m].v[0] != 0) return m;
  return 1;
}

// Edge orders of the search by sign pattern, indexed (s0+1)*9 + (s1+1)*3 + (s2+1);
// -1 for the patterns that end the search.
constexpr int order_of[27] = {
    // s0 = -
    12, 12, 12,  // (-,-,-) (-,-,0) (-,-,+): 0 1 2
    21, 12, 12,  // (-,0,-): 0 2 1; (-,0,0), (-,0,+): 0 1 2
    21, 21, 21,  // (-,+,any): 0 2 1
    // s0 = 0
    120, 120, 102,  // (0,-,-) (0,-,0): 1 2 0; (0,-,+): 1 0 2
    210, 210, 12,   // (0,0,-) (0,0,0): 2 1 0; (0,0,+): 0 1 2
    201, 201, -1,   // (0,+,-) (0,+,0): 2 0 1; (0,+,+) ends
    // s0 = +
    120, 210, 102,  // (+,-,-): 1 2 0; (+,-,0): 2 1 0; (+,-,+): 1 0 2
    120, 120, -1,   // (+,0,-) (+,0,0): 1 2 0; (+,0,+) ends
    201, -1, -1,    // (+,+,-): 2 0 1; (+,+,0), (+,+,+) end
};

int order_edge(int code, int position) {
  // The digits are read from the left: 201 gives 2, 0, 1, while 12 stands for 012 and gives 0, 1,
  // 2.
  static constexpr int divisor[3] = {100, 10, 1};
  return code / divisor[position] % 10;
}

// Seeds of P: 1 or 2 written to seeds, 0 on allocation failure.
int locate(drv_m2c_dt2d *t, work &w, const double p[2], int seeds[2]) {
  const int start = start_triangle(t, p);
  int stamp = drv_m2c_dt2d_new_stamp(t);
  t->triangles[0].stamp = stamp;
  int current = start, stopped = start;
  for (;;) {
    t->triangles[current].stamp = stamp;
    int next = -1;
    double a[3];
    bool all_positive = true;
    for (int i = 0; i < 3; ++i) {
      a[i] = edge_area(t, current, i, p);
      if (a[i] < -band) {
        next = t->triangles[current].adj[i];
        break;
      }
      if (a[i] <= band) all_positive = false;
    }
    if (next < 0) {
      if (all_positive) {
        seeds[0] = current;
        return 1;
      }
      // P is beyond no edge but within the band of at least one; the search below finds out
      // whether it lies on an edge.
      stopped = current;
      break;
    }
    if (t->triangles[next].stamp == stamp) {
      // The walk has come back to a visited triangle or left the plane, entry 0 being stamped as
      // well. The search takes over from here, or from the start if the walk went outside.
      stopped = next == 0 ? start : current;
      break;
    }
    current = next;
  }
  if (stopped < 1) stopped = 1;

  // Depth-first search for the triangle holding P.
  stamp = drv_m2c_dt2d_new_stamp(t);
  t->triangles[0].stamp = stamp;
  w.stack.size = 0;
  int best = stopped;
  double best_sum = -std::numeric_limits<double>::infinity();
  t->triangles[stopped].stamp = stamp;
  if (!w.stack.push(stopped) || !w.stack.push(0) || !w.stack.push(-1)) return 0;
  while (w.stack.size > 0) {
    // Entries are triples, and position -1 means not yet evaluated. The pointer is taken afresh
    // each round because a push may move the stack.
    int *top = w.stack.data + w.stack.size - 3;
    const int k = top[0];
    if (top[2] < 0) {  // first visit
      int s[3];
      double negative = 0;
      for (int i = 0; i < 3; ++i) {
        const double a = edge_area(t, k, i, p);
        s[i] = sign_of(a);
        if (s[i] < 0) negative += a;
      }
      const int code = order_of[(s[0] + 1) * 9 + (s[1] + 1) * 3 + (s[2] + 1)];
      if (code < 0) {
        seeds[0] = k;
        if (s[0] + s[1] + s[2] == 3) return 1;
        // Exactly one sign is 0 here, so P lies on that edge and the triangle across it becomes
        // the second seed, unless the edge is on the border. Patterns with two zeros, as at an
        // existing vertex, do not end the search.
        const int zero = s[0] == 0 ? 0 : (s[1] == 0 ? 1 : 2);
        seeds[1] = t->triangles[k].adj[zero];
        return seeds[1] ? 2 : 1;
      }
      if (negative > best_sum) {  // the least negative is nearest to holding P
        best_sum = negative;
        best = k;
      }
      top[1] = code;
      top[2] = 0;
    }
    int next = 0;
    while (top[2] < 3 && next == 0) {
      // The position stays in the entry, so after coming back from a neighbour the search resumes
      // with the next edge.
      const int n = t->triangles[k].adj[order_edge(top[1], top[2]++)];
      if (t->triangles[n].stamp != stamp) next = n;
    }
    if (next == 0) {
      w.stack.size -= 3;
      continue;
    }
    t->triangles[next].stamp = stamp;
    if (!w.stack.push(next) || !w.stack.push(0) || !w.stack.push(-1)) return 0;
  }
  // No triangle qualified, so the one with the least negative sum is offered, -3 being preferred
  // to -50. The star check decides whether it will do.
  seeds[0] = best;
  return 1;
}

bool in_circle(drv_m2c_dt2d *t, int k, const double p[2]) {
  drv_m2c_dt2d_triangle &tr = t->triangles[k];
  if (!(tr.cc_valid & 1)) drv_m2c_dt2d_circumcircle(t, k);
  const double du = p[0] - tr.cx, dv = p[1] - tr.cy;
  // A point on the circle counts as inside, and an infinite r2 takes in every point.
  return du * du + dv * dv <= tr.r2;
}

// 1 inserted, 0 failed this pass, -5 out of memory (nothing changed).
int insert_one(drv_m2c_dt2d *t, work &w, int vertex, double tau) {
  double p[2];
  point_of(t, vertex, p);
  int seeds[2] = {0, 0};
  const int nb_seeds = locate(t, w, p, seeds);
  if (nb_seeds == 0) return -5;
  if (nb_seeds == 2) {
    const drv_m2c_dt2d_triangle &s0 = t->triangles[seeds[0]];
    // Taking both triangles would erase the required edge on which P lies, so the vertex fails
    // this pass.
    for (int i = 0; i < 3; ++i)
      if (s0.adj[i] == seeds[1] && s0.req[i]) return 0;
  }

  // Cavity.
  int stamp = drv_m2c_dt2d_new_stamp(t);
  t->triangles[0].stamp = stamp;
  w.cavity.size = 0;
  for (int s = 0; s < nb_seeds; ++s) {
    t->triangles[seeds[s]].stamp = stamp;
    if (!w.cavity.push(seeds[s])) return -5;
  }
  for (int c = 0; c < w.cavity.size; ++c) {
    const int k = w.cavity.data[c];
    for (int i = 0; i < 3; ++i) {
      if (t->triangles[k].req[i]) continue;
      const int n = t->triangles[k].adj[i];
      const drv_m2c_dt2d_triangle &nt = t->triangles[n];
      if (nt.stamp == stamp) continue;
      // A triangle joins over exactly one cavity edge. The cavity thus grows as a tree, closes
      // around no vertex and cannot reach the far side of a required edge by going round it. Entry
      // 0 counts as stamped, so a border triangle gets in only as a seed.
      const int stamped = (t->triangles[nt.adj[0]].stamp == stamp) + (t->triangles[nt.adj[1]].stamp == stamp) +
                          (t->triangles[nt.adj[2]].stamp == stamp);
      if (stamped != 1 || !in_circle(t, n, p)) continue;
      t->triangles[n].stamp = stamp;
      if (!w.cavity.push(n)) return -5;
    }
  }

  // Star check: P must see every boundary edge by at least tau.
  stamp = drv_m2c_dt2d_new_stamp(t);
  for (int c = 0; c < w.cavity.size; ++c) t->triangles[w.cavity.data[c]].stamp = stamp;
  for (int c = 0; c < w.cavity.size;) {
    const int k = w.cavity.data[c];
    bool sees = true;
    for (int i = 0; i < 3 && sees; ++i)
      if (t->triangles[t->triangles[k].adj[i]].stamp != stamp || t->triangles[k].adj[i] == 0)
        sees = edge_area(t, k, i, p) >= tau;
    if (sees) {
      ++c;
      continue;
    }
    if (k == seeds[0] || (nb_seeds == 2 && k == seeds[1])) return 0;
    // Dropping a triangle exposes new boundary edges on its neighbours, so the check starts over.
    // The last entry fills the gap; seeds are never dropped and stay in front.
    w.cavity.data[c] = w.cavity.data[--w.cavity.size];
    t->triangles[k].stamp = 0;
    c = 0;
  }

  // Room for the new triangles and their edges.
  const long long needed = static_cast<long long>(t->nb_triangles) + w.cavity.size + 2;
  if (needed > t->triangle_capacity) {
    const long long grown = std::max(needed, static_cast<long long>(1.5 * t->triangle_capacity));
    if (grown > std::numeric_limits<int>::max() - 1) return -5;
    drv_m2c_dt2d_triangle *tr = qv::realloc_array(t->triangles, grown + 1);
    if (!tr) return -5;
    for (long long i = t->triangle_capacity + 1; i <= grown; ++i) tr[i] = drv_m2c_dt2d_triangle{};
    t->triangles = tr;
    t->triangle_capacity = static_cast<int>(grown);
  }
  if (!w.edges.reserve(3 * 2 * (w.cavity.size + 2))) return -5;
  w.edges.size = 0;
  auto record = [&](int key, int k, int slot) {
    w.edges.data[w.edges.size++] = key;
    w.edges.data[w.edges.size++] = k;
    w.edges.data[w.edges.size++] = slot;
  };

  // Fan the cavity from P.
  for (int c = 0; c < w.cavity.size; ++c) {
    const int k = w.cavity.data[c];
    // A copy, because triangle k is rewritten while its remaining edges are still to be read.
    const drv_m2c_dt2d_triangle old = t->triangles[k];
    bool kept = false;
    for (int i = 0; i < 3; ++i) {
      const int n = old.adj[i];
      if (n != 0 && t->triangles[n].stamp == stamp) continue;  // inner edge
      const int x = old.v[(i + 1) % 3], y = old.v[(i + 2) % 3];
      if (!kept) {
        kept = true;
        // The first boundary edge reuses number k, so the neighbour across it needs no new link
        // and the required mark stays in place. The stamp stays too, so later cavity triangles
        // still see their edge to k as an inner one.
        drv_m2c_dt2d_triangle &tr = t->triangles[k];
        tr.v[i] = vertex;
        tr.adj[(i + 1) % 3] = tr.adj[(i + 2) % 3] = 0;
        tr.req[(i + 1) % 3] = tr.req[(i + 2) % 3] = 0;
        tr.cc_valid = 0;
        t->vertices[vertex].triangle = k;
        t->vertices[x].triangle = k;
        t->vertices[y].triangle = k;
        record(y, k, (i + 1) % 3);  // edge y-P
        record(x, k, (i + 2) % 3);  // edge P-x
        continue;
      }
      const int m = ++t->nb_triangles;
      drv_m2c_dt2d_triangle &tr = t->triangles[m];
      tr = drv_m2c_dt2d_triangle{};
      tr.v[0] = vertex, tr.v[1] = x, tr.v[2] = y;
      tr.adj[0] = n;
      if (n != 0) {
        drv_m2c_dt2d_triangle &nt = t->triangles[n];
        for (int j = 0; j < 3; ++j) {
          const int a = nt.v[(j + 1) % 3], b = nt.v[(j + 2) % 3];
          if ((a == x && b == y) || (a == y && b == x)) {
            // The outer neighbour is turned to the new triangle, which takes over the required
            // mark from that side.
            nt.adj[j] = m;
            tr.req[0] = nt.req[j];
          }
        }
      }
      t->vertices[x].triangle = m;
      t->vertices[y].triangle = m;
      record(x, m, 2);  // edge P-x
      record(y, m, 1);  // edge y-P
    }
    if (!kept) {
      for (int j = 0; j < 3; ++j) t->vertices[old.v[j]].triangle = 0;
      // With no boundary edge the triangle has no place in the fan; its number stays unused. Its
      // corners are without a triangle until the pairing below supplies one.
      t->triangles[k].v[0] = 0;
      t->triangles[k].cc_valid = 0;
    }
  }
  // Pair the new edges by their outer vertex; each appears exactly twice.
  for (int e = 0; e < w.edges.size; e += 3) {
    const int key = w.edges.data[e];
    if (key == 0) continue;
    for (int f = e + 3; f < w.edges.size; f += 3) {
      if (w.edges.data[f] != key) continue;
      // For a cavity of one triangle 7 with corners 1, 2, 3, corner 3 is recorded as triangle 7,
      // slot 1, and as the first new triangle, slot 2; the two are linked across edge 3-P.
      const int k1 = w.edges.data[e + 1], s1 = w.edges.data[e + 2];
      const int k2 = w.edges.data[f + 1], s2 = w.edges.data[f + 2];
      t->triangles[k1].adj[s1] = k2;
      t->triangles[k2].adj[s2] = k1;
      t->triangles[k1].req[s1] = t->triangles[k2].req[s2] = 0;
      w.edges.data[f] = 0;
      break;
    }
    // A vertex whose triangle was deleted, or no longer holds it, gets one of its new triangles.
    const int k1 = w.edges.data[e + 1];
    const int own = t->vertices[key].triangle;
    const drv_m2c_dt2d_triangle &ot = t->triangles[own];
    if (own == 0 || ot.v[0] == 0 || (ot.v[0] != key && ot.v[1] != key && ot.v[2] != key)) t->vertices[key].triangle = k1;
  }
  t->vertices[vertex].state |= drv_m2c_dt2d_inserted;
  // The newest vertex replaces the cell's earlier one, so a later point close by starts its walk
  // near it.
  if (t->grid) t->grid[t->cells.cell_of(p)] = vertex;
  return 1;
}

}  // namespace

int drv_m2c_dt2d_insert_vertices(drv_m2c_dt2d *t) {
  if (drv_m2c_dt2d_build_adjacency(t) != 0) return -5;
  t->nb_left_out = 0;
  const bool coarse = t->flags & 1;
  double tau = coarse ? 0.01 : 1e-4;
  const double floor_tau = coarse ? 0.001 : 1e-6;
  work w;
  for (int pass = 1; pass <= 6; ++pass) {
    if (pass > 1) tau *= 1e-4;
    // Without the coarse flag, 1e-4 * 1e-4 = 1e-8 is raised to 1e-6, where tau stays from the
    // second pass on. Later passes can still succeed, since vertices inserted meanwhile have
    // changed the triangles around the failed ones.
    if (tau <= 0.01) tau = std::max(tau, floor_tau);
    int failures = 0;
    for (int i = t->nb_done + 1; i <= t->nb_vertices; ++i) {
      const std::uint8_t s = t->vertices[i].state;
      // Insertion does not clear the pending bit, so the inserted bit is what keeps a vertex from
      // being inserted twice.
      if (!(s & drv_m2c_dt2d_pending) || (s & (drv_m2c_dt2d_inserted | drv_m2c_dt2d_removed))) continue;
      const int r = insert_one(t, w, i, tau);
      if (r < 0) return r;
      if (r == 0) ++failures;
    }
    if (failures == 0) {
      // Moved only after a pass without failures, so vertices left out are looked at again by the
      // next call.
      t->nb_done = t->nb_vertices;
      return 0;
    }
  }
  for (int i = t->nb_done + 1; i <= t->nb_vertices; ++i) {
    const std::uint8_t s = t->vertices[i].state;
    if (!(s & drv_m2c_dt2d_pending) || (s & drv_m2c_dt2d_inserted)) continue;
    if (t->nb_left_out >= t->left_out_capacity) {
      const int c = std::max(t->nb_left_out + 1, 2 * t->left_out_capacity + 4);
      auto *l = static_cast<int(*)[2]>(quorvane_realloc(t->left_out, sizeof(int[2]) * static_cast<std::size_t>(c)));
      if (!l) return -5;
      t->left_out = l;
      t->left_out_capacity = c;
    }
    t->left_out[t->nb_left_out][0] = i;
    t->left_out[t->nb_left_out][1] = 0;
    ++t->nb_left_out;
  }
  return 0;
}
