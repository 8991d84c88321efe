// The uv-domain engine: incremental Delaunay insertion of vertices into an
// enclosing square, recovery of constrained segments by edge flips,
// flood-fill classification, compaction, and point location by a grid
// start, a straight walk and a bounded search.

#include "common/predicates/uv_domain_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/predicates/robust_predicates.h"
#include "common/predicates/walk_rules.h"

namespace qv {
namespace uvd {
namespace {

constexpr int kStampLimit = 10000001;
constexpr int kInsertionSweeps = 6;

double area(const double *a, const double *b, const double *c) {
  return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

}  // namespace

double gated_area(const double *a, const double *b, const double *c) {
  const double doubled = (b[0] - a[0]) * (c[1] - b[1]) - (c[0] - b[0]) * (b[1] - a[1]);
  if (std::abs(doubled) < 1) {
    const double l1 = std::hypot(b[0] - a[0], b[1] - a[1]);
    const double l2 = std::hypot(c[0] - b[0], c[1] - b[1]);
    const double l3 = std::hypot(a[0] - c[0], a[1] - c[1]);
    const double half = 0.5 * std::abs(doubled);
    // sqrt(3) / 12: the measure is 1 for an equilateral triangle.
    if (half == 0 || 0.14433756729740646 * std::max({l1, l2, l3}) * (l1 + l2 + l3) / half > 1e6) return 0;
  }
  return 0.5 * doubled;
}

int orient(const uv_domain *d, const double *a, const double *b, const double *c) {
  if (d->gated && gated_area(a, b, c) == 0) return 0;
  return orient2d_sign(a, b, c);
}



int next_stamp(uv_domain *d) {
  if (d->stamp >= kStampLimit) {
    d->stamp = 1;
    for (int t = 0; t <= d->triangle_count; ++t) d->triangles[t].stamp = 0;
  } else {
    ++d->stamp;
  }
  d->triangles[0].stamp = d->stamp;
  return d->stamp;
}

// Signed areas of the three sub-triangles of t with p, each belonging to the
// side opposite the vertex it replaces.
static void side_areas(const uv_domain *d, const uv_triangle &t, const double *p, double a[3]) {
  const double *q0 = position(d, t.v[0]);
  const double *q1 = position(d, t.v[1]);
  const double *q2 = position(d, t.v[2]);
  a[0] = area(q1, q2, p);
  a[1] = area(q2, q0, p);
  a[2] = area(q0, q1, p);
}

// The exact signs of those areas: location answers for the polygon itself,
// however short its sides are against the square.
void side_signs(const uv_domain *d, const uv_triangle &t, const double *p, int s[3]) {
  const double *q0 = position(d, t.v[0]);
  const double *q1 = position(d, t.v[1]);
  const double *q2 = position(d, t.v[2]);
  s[0] = orient(d, q1, q2, p);
  s[1] = orient(d, q2, q0, p);
  s[2] = orient(d, q0, q1, p);
}

int reserve_vertices(uv_domain *d, int capacity) {
  if (!d->vertices.reserve(static_cast<long long>(capacity) + 1) || !d->fan.reserve(static_cast<long long>(capacity) + 1))
    return -5;
  d->vertex_capacity = capacity;
  return 0;
}

int reserve_triangles(uv_domain *d, int capacity) {
  if (!d->triangles.reserve(static_cast<long long>(capacity) + 1)) return -5;
  d->triangle_capacity = capacity;
  return 0;
}

// ---------------------------------------------------------------------------
// Grid of vertices for start triangles.

static void cell_of(const uv_domain *d, const double *p, int *i, int *j) {
  for (int axis = 0; axis < 2; ++axis) {
    const double x = (p[axis] - d->box_min[axis]) / d->cell_size[axis];
    int c = x > 0 ? (x < d->k ? static_cast<int>(x) : d->k - 1) : 0;
    (axis == 0 ? *i : *j) = std::clamp(c, 0, d->k - 1);
  }
}

static void grid_store(uv_domain *d, int v) {
  if (d->k == 0) return;
  int i = 0;
  int j = 0;
  cell_of(d, position(d, v), &i, &j);
  d->cells[j * d->k + i] = v;
}

int build_grid(uv_domain *d) {
  const int k = static_cast<int>(std::ceil(std::sqrt((d->vertex_capacity + 1) / 10.0))) + 1;
  if (d->k > 0 && std::abs(k - d->k) < 0.05 * d->k) return 0;
  uv_buffer<int> cells;
  if (!cells.reserve(static_cast<long long>(k) * k)) return -5;
  std::swap(d->cells.items, cells.items);
  std::swap(d->cells.capacity, cells.capacity);
  std::memset(d->cells.items, 0, sizeof(int) * static_cast<std::size_t>(k) * k);
  d->k = k;
  for (int axis = 0; axis < 2; ++axis) {
    const double size = (d->box_max[axis] - d->box_min[axis]) / k;
    d->cell_size[axis] = size > 0 ? size : 1.0;
  }
  for (int v = 1; v <= d->vertex_count; ++v)
    if (d->vertices[v].triangle != 0) grid_store(d, v);
  return 0;
}

static int highest_live_triangle(const uv_domain *d) {
  for (int t = d->triangle_count; t >= 1; --t)
    if (d->triangles[t].v[0] != 0) return t;
  return 0;
}

// The triangle of a vertex stored near p: in p's cell or the rings of cells
// around it. Beyond a few rings (while the grid is still sparse, early in
// the insertion) the last vertex inserted is as good a start and costs no
// scan of empty cells.
static int start_triangle(const uv_domain *d, const double *p) {
  constexpr int kRings = 3;
  int vertex = 0;
  if (d->k > 0) {
    int ci = 0;
    int cj = 0;
    cell_of(d, p, &ci, &cj);
    vertex = d->cells[cj * d->k + ci];
    const int rings = d->last_inserted != 0 ? std::min(kRings, d->k / 2) : d->k / 2;
    for (int h = 1; vertex == 0 && h <= rings; ++h) {
      // The ring of half-size h, by u index then v index.
      for (int i = std::max(0, ci - h); vertex == 0 && i <= std::min(d->k - 1, ci + h); ++i) {
        const bool side = i == ci - h || i == ci + h;
        for (int j = std::max(0, cj - h); j <= std::min(d->k - 1, cj + h); j += side ? 1 : 2 * h) {
          if (d->cells[j * d->k + i] != 0) {
            vertex = d->cells[j * d->k + i];
            break;
          }
          if (!side && j < cj - h) j = cj - h;  // clipped below: jump to the top row
        }
      }
    }
  }
  if (vertex == 0) vertex = d->last_inserted;
  int t = vertex != 0 ? d->vertices[vertex].triangle : 1;
  if (t == 0) t = 1;
  if (t > d->triangle_count || d->triangles[t].v[0] == 0) t = highest_live_triangle(d);
  return t;
}

// ---------------------------------------------------------------------------
// Point location.

int locate(uv_domain *d, const double *p, location *out, int start) {
  out->count = 0;
  if (start == 0 && d->cell_triangles.items) {
    int ci = 0;
    int cj = 0;
    cell_of(d, p, &ci, &cj);
    start = d->cell_triangles[cj * d->k + ci];
  }
  if (start == 0) start = start_triangle(d, p);
  if (start == 0) return 0;

  // Straight walk towards p.
  int stamp = next_stamp(d);
  int t = start;
  int search_from = start;
  for (;;) {
    uv_triangle &tri = d->triangles[t];
    tri.stamp = stamp;
    int s[3];
    side_signs(d, tri, p, s);
    const int k = s[0] < 0 ? 0 : (s[1] < 0 ? 1 : (s[2] < 0 ? 2 : -1));
    if (k < 0) {
      if (s[0] > 0 && s[1] > 0 && s[2] > 0) {
        out->triangles[0] = t;
        out->count = 1;
        return 0;
      }
      search_from = t;
      break;
    }
    const int next = tri.n[k];
    if (d->triangles[next].stamp == stamp) {
      search_from = next != 0 ? next : start;
      break;
    }
    t = next;
  }

  // Depth-first search with the sign rules; the least violated triangle
  // answers when nothing contains p.
  stamp = next_stamp(d);
  d->stack.count = 0;
  int best = 0;
  double best_violation = std::numeric_limits<double>::infinity();
  t = search_from;
  while (t != 0) {
    uv_triangle &tri = d->triangles[t];
    tri.stamp = stamp;
    int s[3];
    side_signs(d, tri, p, s);
    if (s[0] < 0 || s[1] < 0 || s[2] < 0) {
      double a[3];
      side_areas(d, tri, p, a);
      double violation = 0;
      for (int k = 0; k < 3; ++k)
        if (s[k] < 0) violation -= std::min(a[k], 0.0);
      if (violation < best_violation) {
        best_violation = violation;
        best = t;
      }
    } else if (best_violation > 0) {
      best_violation = 0;
      best = t;
    }
    const qv::walk_rule &rule = qv::walk_rule_for(s[0], s[1], s[2]);
    if (rule.found) {
      out->triangles[0] = t;
      out->count = 1;
      if (rule.across >= 0 && tri.n[rule.across] != 0) out->triangles[out->count++] = tri.n[rule.across];
      return 0;
    }
    int next = 0;
    int unvisited = 0;
    for (int k : rule.order) {
      const int nb = tri.n[k];
      if (d->triangles[nb].stamp != stamp && ++unvisited == 1) next = nb;
    }
    if (unvisited >= 2 && !d->stack.push(t)) return -5;
    while (next == 0 && d->stack.count > 0) {
      const int back = d->stack.pop();
      const uv_triangle &b = d->triangles[back];
      const bool open[3] = {d->triangles[b.n[0]].stamp != stamp, d->triangles[b.n[1]].stamp != stamp,
                            d->triangles[b.n[2]].stamp != stamp};
      if (open[0] || open[1]) {
        d->stack.push(back);  // cannot fail: the slot was just freed
        next = open[0] ? b.n[0] : b.n[1];
      } else if (open[2]) {
        next = b.n[2];
      }
    }
    t = next;
  }
  if (best != 0) {
    out->triangles[0] = best;
    out->count = 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Vertex insertion.

static bool in_cavity(const uv_domain *d, int t, int stamp) { return t != 0 && d->triangles[t].stamp == stamp; }

// Index of the side of t whose vertices are (a, b) in t's order.
int side_index(const uv_triangle &t, int a, int b) {
  for (int k = 0; k < 3; ++k)
    if (t.v[(k + 1) % 3] == a && t.v[(k + 2) % 3] == b) return k;
  return -1;
}

// The side (a, b) of triangle outer (0: none) now faces triangle id.
static void relink(uv_domain *d, int outer, int a, int b, int id) {
  if (outer == 0) return;
  uv_triangle &o = d->triangles[outer];
  const int j = side_index(o, a, b);
  if (j >= 0) o.n[j] = id;
}

static bool in_circumcircle(const uv_domain *d, const uv_triangle &t, const double *p) {
  const double *q0 = position(d, t.v[0]);
  const double *q1 = position(d, t.v[1]);
  const double *q2 = position(d, t.v[2]);
  if (orient(d, q0, q1, q2) == 0) return true;  // a flat triangle has an infinite circle
  return incircle_sign(q0, q1, q2, p) >= 0;
}

// Inserts vertex v; *deferred when it must wait for a later sweep.
static int insert_vertex(uv_domain *d, int v, bool *deferred) {
  *deferred = false;
  const double *p = position(d, v);
  location loc;
  if (int status = locate(d, p, &loc); status != 0) return status;
  if (loc.count == 0) return -1;
  if (loc.count == 2) {
    const uv_triangle &t0 = d->triangles[loc.triangles[0]];
    for (int s = 0; s < 3; ++s)
      if (t0.n[s] == loc.triangles[1] && t0.mark[s] != kUvFree) {
        *deferred = true;
        return 0;
      }
  }

  // Cavity: triangles whose circumcircle holds p, grown as a tree across
  // free sides so that it stays a disc.
  const int stamp = next_stamp(d);
  uv_int_list &cavity = d->cavity;
  cavity.count = 0;
  for (int s = 0; s < loc.count; ++s) {
    if (!cavity.push(loc.triangles[s])) return -5;
    d->triangles[loc.triangles[s]].stamp = stamp;
  }
  const int seeds = loc.count;
  for (int i = 0; i < cavity.count; ++i) {
    const uv_triangle &t = d->triangles[cavity.data[i]];
    for (int k = 0; k < 3; ++k) {
      const int nb = t.n[k];
      if (t.mark[k] != kUvFree || nb == 0 || d->triangles[nb].stamp == stamp) continue;
      const uv_triangle &candidate = d->triangles[nb];
      int touching = 0;
      for (int j = 0; j < 3; ++j) touching += d->triangles[candidate.n[j]].stamp == stamp ? 1 : 0;
      if (touching != 1 || !in_circumcircle(d, candidate, p)) continue;
      if (!cavity.push(nb)) return -5;
      d->triangles[nb].stamp = stamp;
    }
  }

  // Star check: p must see every side of the cavity's boundary.
  for (bool clean = false; !clean;) {
    clean = true;
    for (int i = 0; i < cavity.count && clean; ++i) {
      const int c = cavity.data[i];
      const uv_triangle &t = d->triangles[c];
      for (int k = 0; k < 3; ++k) {
        if (in_cavity(d, t.n[k], stamp)) continue;
        if (orient(d, position(d, t.v[(k + 1) % 3]), position(d, t.v[(k + 2) % 3]), p) > 0) continue;
        if (i < seeds) {
          *deferred = true;
          return 0;
        }
        d->triangles[c].stamp = 0;
        std::copy(cavity.data.items + i + 1, cavity.data.items + cavity.count, cavity.data.items + i);
        --cavity.count;
        clean = false;
        break;
      }
    }
  }

  // Re-triangulation: one triangle (p, a, b) per boundary side (a, b).
  const long long needed = static_cast<long long>(d->triangle_count) + cavity.count + 2;
  if (needed > d->triangle_capacity) {
    const long long grown = std::max(static_cast<long long>(1.5 * d->triangle_capacity), needed);
    if (grown > std::numeric_limits<int>::max() - 1 || reserve_triangles(d, static_cast<int>(grown)) != 0) return -5;
  }
  uv_int_list &fresh = d->fresh;
  fresh.count = 0;
  if (!fresh.data.reserve(3LL * cavity.count + 3)) return -5;
  for (int i = 0; i < cavity.count; ++i) {
    const int c = cavity.data[i];
    const uv_triangle old = d->triangles[c];
    bool reused = false;
    for (int k = 0; k < 3; ++k) {
      const int nb = old.n[k];
      if (in_cavity(d, nb, stamp)) continue;
      const int a = old.v[(k + 1) % 3];
      const int b = old.v[(k + 2) % 3];
      const int id = reused ? ++d->triangle_count : c;
      reused = true;
      uv_triangle &t = d->triangles[id];
      t = uv_triangle{{v, a, b}, {nb, 0, 0}, {old.mark[k], 0, 0}, id == c ? stamp : 0, 0};
      relink(d, nb, b, a, id);
      d->vertices[a].triangle = id;
      d->vertices[b].triangle = id;
      d->vertices[v].triangle = id;
      d->fan[a] = id;
      fresh.data[fresh.count++] = id;
    }
    if (!reused) d->triangles[c].v[0] = 0;
  }
  // Pair the sides through p: (p, a, b) meets across (b, p) the triangle
  // whose first boundary vertex is b.
  for (int i = 0; i < fresh.count; ++i) {
    const int id = fresh.data[i];
    const int other = d->fan[d->triangles[id].v[2]];
    d->triangles[id].n[1] = other;
    d->triangles[other].n[2] = id;
  }
  d->vertices[v].flags |= kUvInserted;
  d->last_inserted = v;
  grid_store(d, v);
  return 0;
}

// Vertices along a boundary come in order along curves, the worst order for
// incremental insertion (each new vertex falls in the circumcircles of many
// earlier triangles); a fixed pseudo-random order keeps cavities small.
static void shuffle(int *items, int count) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = count - 1; i > 0; --i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const int j = static_cast<int>((state >> 33) % static_cast<std::uint64_t>(i + 1));
    std::swap(items[i], items[j]);
  }
}

int insert_vertices(uv_domain *d) {
  uv_buffer<int> order;
  int count = 0;
  for (int sweep = 0; sweep < kInsertionSweeps; ++sweep) {
    if (sweep == 0) {
      if (!order.reserve(std::max(1, d->vertex_count - d->inserted_count))) return -5;
      for (int v = d->inserted_count + 1; v <= d->vertex_count; ++v)
        if ((d->vertices[v].flags & kUvPending) != 0 && (d->vertices[v].flags & kUvInserted) == 0) order[count++] = v;
      shuffle(order.items, count);
    }
    int deferred_count = 0;
    for (int i = 0; i < count; ++i) {
      const int v = order[i];
      bool deferred = false;
      if (int status = insert_vertex(d, v, &deferred); status != 0) return status;
      if (deferred) order[deferred_count++] = v;  // kept in order for the next sweep
    }
    count = deferred_count;
    if (count == 0) {
      d->inserted_count = d->vertex_count;
      return 0;
    }
  }
  d->failed_vertices = count;
  return 0;
}

// ---------------------------------------------------------------------------
// Segment recovery.

static void mark_side(uv_domain *d, int t, int k, int mark) {
  uv_triangle &tri = d->triangles[t];
  tri.mark[k] = mark;
  const int nb = tri.n[k];
  if (nb == 0) return;
  uv_triangle &other = d->triangles[nb];
  const int j = side_index(other, tri.v[(k + 2) % 3], tri.v[(k + 1) % 3]);
  if (j >= 0) other.mark[j] = mark;
}

// Replaces the side opposite vertex i of t (and the triangle beyond it) by
// the other diagonal, when both new triangles are counter-clockwise and the
// tolerance allows it. True when flipped; t then still holds t.v[i].
static bool flip(uv_domain *d, int t, int i, double tolerance) {
  uv_triangle &T = d->triangles[t];
  const int n = T.n[i];
  if (n == 0) return false;
  uv_triangle &N = d->triangles[n];
  const int a = T.v[i];
  const int s1 = T.v[(i + 1) % 3];
  const int s2 = T.v[(i + 2) % 3];
  const int j = side_index(N, s2, s1);
  if (j < 0) return false;
  const int x = N.v[j];
  const double *pa = position(d, a);
  const double *p1 = position(d, s1);
  const double *p2 = position(d, s2);
  const double *px = position(d, x);
  if (orient(d, pa, p1, px) <= 0 || orient(d, pa, px, p2) <= 0) return false;
  const double new1 = area(pa, p1, px);
  const double new2 = area(pa, px, p2);
  const double old_min = std::min(area(pa, p1, p2), area(p2, p1, px));
  if (!(new1 >= tolerance && new2 >= tolerance) && std::min(new1, new2) < old_min) return false;

  // Sides of the quadrilateral with their outer neighbours and marks.
  const int t_a_s1 = T.n[(i + 2) % 3], m_a_s1 = T.mark[(i + 2) % 3];  // side (a, s1)
  const int t_s2_a = T.n[(i + 1) % 3], m_s2_a = T.mark[(i + 1) % 3];  // side (s2, a)
  const int n_s1_x = N.n[(j + 1) % 3], m_s1_x = N.mark[(j + 1) % 3];  // side (s1, x)
  const int n_x_s2 = N.n[(j + 2) % 3], m_x_s2 = N.mark[(j + 2) % 3];  // side (x, s2)

  T = uv_triangle{{a, s1, x}, {n_s1_x, n, t_a_s1}, {m_s1_x, kUvFree, m_a_s1}, T.stamp, T.flags & ~kUvOutside};
  N = uv_triangle{{a, x, s2}, {n_x_s2, t_s2_a, t}, {m_x_s2, m_s2_a, kUvFree}, N.stamp, N.flags & ~kUvOutside};
  relink(d, n_s1_x, x, s1, t);
  relink(d, t_s2_a, a, s2, n);
  d->vertices[a].triangle = t;
  d->vertices[s1].triangle = t;
  d->vertices[x].triangle = t;
  d->vertices[s2].triangle = n;
  return true;
}

// One pass turning around a, flipping the sides that cross a-b.
static bool enforce_from(uv_domain *d, int a, int b, int mark, double tolerance) {
  const double *pa = position(d, a);
  const double *pb = position(d, b);
  int t = d->vertices[a].triangle;
  int stamp = next_stamp(d);
  while (t != 0) {
    uv_triangle &T = d->triangles[t];
    T.stamp = stamp;
    int i = 0;
    while (i < 3 && T.v[i] != a) ++i;
    if (i == 3) return false;
    const int s1 = T.v[(i + 1) % 3];
    const int s2 = T.v[(i + 2) % 3];
    if (s1 == b || s2 == b) {
      mark_side(d, t, s1 == b ? (i + 2) % 3 : (i + 1) % 3, mark);
      return true;
    }
    const double *q1 = position(d, s1);
    const double *q2 = position(d, s2);
    const bool crosses = orient(d, pa, pb, q1) * orient(d, pa, pb, q2) <= 0 &&
                         orient(d, q1, q2, pa) * orient(d, q1, q2, pb) <= 0;
    if (crosses && T.mark[i] == kUvFree && flip(d, t, i, tolerance)) {
      stamp = next_stamp(d);
      continue;
    }
    const int across_s1 = T.n[(i + 1) % 3];
    const int across_s2 = T.n[(i + 2) % 3];
    if (d->triangles[across_s1].stamp != stamp)
      t = across_s1;
    else if (d->triangles[across_s2].stamp != stamp)
      t = across_s2;
    else
      t = 0;
  }
  return false;
}

static bool enforce_segment(uv_domain *d, int a, int b, int mark, double tolerance) {
  return enforce_from(d, a, b, mark, tolerance) || enforce_from(d, b, a, mark, tolerance);
}

// The triangle holding the side u-w (w counter-clockwise after u) found by
// turning around u, with the index of the vertex opposite; 0 when absent.
int triangle_with_side(const uv_domain *d, int u, int w, int *opposite) {
  const int start = d->vertices[u].triangle;
  for (int t = start, steps = 0; t != 0 && steps <= d->triangle_count; ++steps) {
    const uv_triangle &tri = d->triangles[t];
    int i = 0;
    while (i < 3 && tri.v[i] != u) ++i;
    if (i == 3) return 0;
    if (tri.v[(i + 1) % 3] == w) {
      *opposite = (i + 2) % 3;
      return t;
    }
    t = tri.n[(i + 2) % 3];  // across the side (u, next vertex): clockwise around u
    if (t == start) break;
  }
  return 0;
}

// Recovery of a-b when the passes around its ends could not make it: the
// sides crossing a-b are collected along the segment and flipped until none
// is left, those whose quadrilateral is not convex being retried later.
// Fails when a vertex lies on the open segment or a crossing side is itself
// a constraint. 1 recovered, 0 not, -5 out of memory.
static int recover_segment(uv_domain *d, int a, int b, int mark) {
  const double *pa = position(d, a);
  const double *pb = position(d, b);
  uv_int_list &queue = d->stack;
  queue.count = 0;
  // First crossed side: in the fan of a, the triangle that a-b enters.
  int t = d->vertices[a].triangle;
  int u = 0, w = 0;
  for (int steps = 0; t != 0 && steps <= d->triangle_count; ++steps) {
    const uv_triangle &tri = d->triangles[t];
    int i = 0;
    while (i < 3 && tri.v[i] != a) ++i;
    if (i == 3) return 0;
    const int s1 = tri.v[(i + 1) % 3], s2 = tri.v[(i + 2) % 3];
    if (s1 == b || s2 == b) {
      mark_side(d, t, s1 == b ? (i + 2) % 3 : (i + 1) % 3, mark);
      return 1;
    }
    const int o1 = orient(d, pa, pb, position(d, s1));
    const int o2 = orient(d, pa, pb, position(d, s2));
    if (o1 < 0 && o2 > 0) {
      u = s1;
      w = s2;
      break;
    }
    const double *q1 = position(d, s1);
    if (o1 == 0 && (q1[0] - pa[0]) * (pb[0] - pa[0]) + (q1[1] - pa[1]) * (pb[1] - pa[1]) > 0)
      return 0;  // a vertex on the segment
    t = tri.n[(i + 1) % 3];
  }
  if (u == 0) return 0;
  // Walk along a-b collecting the crossed sides (u right, w left of a-b).
  for (;;) {
    if (!queue.push(u) || !queue.push(w)) return -5;
    int k = 0;
    const int across = triangle_with_side(d, w, u, &k);
    if (across == 0) return 0;
    const int x = d->triangles[across].v[k];
    if (x == b) break;
    const int o = orient(d, pa, pb, position(d, x));
    if (o == 0) return 0;
    (o < 0 ? u : w) = x;
  }
  // Flip the crossing sides until none is left.
  const long long budget = 50LL * queue.count + 1000;
  int head = 0;
  for (long long iteration = 0; head < queue.count; ++iteration) {
    if (iteration > budget) return 0;
    const int s1 = queue.data[head], s2 = queue.data[head + 1];
    head += 2;
    int k = 0;
    const int owner = triangle_with_side(d, s1, s2, &k);
    if (owner == 0 || d->triangles[owner].mark[k] != kUvFree) return 0;
    const int apex = d->triangles[owner].v[k];
    if (!flip(d, owner, k, -std::numeric_limits<double>::infinity())) {
      if (!queue.push(s1) || !queue.push(s2)) return -5;
      continue;
    }
    // The new diagonal runs from apex to the far vertex; keep it when it
    // still crosses a-b.
    const uv_triangle &after = d->triangles[owner];
    const int far = after.v[0] == apex ? after.v[2] : (after.v[1] == apex ? after.v[0] : after.v[1]);
    if (apex == a || apex == b || far == a || far == b) continue;
    const int oa = orient(d, pa, pb, position(d, apex));
    const int of = orient(d, pa, pb, position(d, far));
    if (oa * of < 0 && (!queue.push(oa < 0 ? apex : far) || !queue.push(oa < 0 ? far : apex))) return -5;
  }
  int k = 0;
  int owner = triangle_with_side(d, a, b, &k);
  if (owner == 0) owner = triangle_with_side(d, b, a, &k);
  if (owner == 0) return 0;
  mark_side(d, owner, k, mark);
  return 1;
}

int enforce_segments(uv_domain *d) {
  double tolerance = 1e-6;
  for (int round = 0; round < 7; ++round, tolerance /= 10) {
    int missing = 0;
    for (int s = 1; s <= d->segments->count; ++s) {
      int *seg = d->segments->keys[s].v;
      if (seg[2] & kUvEnforced) continue;
      if (enforce_segment(d, seg[0], seg[1], (seg[2] & kUvInternal) ? kUvInternalSide : kUvBoundary, tolerance))
        seg[2] |= kUvEnforced;
      else
        ++missing;
    }
    d->missing_segments = missing;
    if (missing == 0) return 0;
  }
  int missing = 0;
  for (int s = 1; s <= d->segments->count; ++s) {
    int *seg = d->segments->keys[s].v;
    if (seg[2] & kUvEnforced) continue;
    const int recovered = recover_segment(d, seg[0], seg[1], (seg[2] & kUvInternal) ? kUvInternalSide : kUvBoundary);
    if (recovered < 0) return recovered;
    if (recovered)
      seg[2] |= kUvEnforced;
    else
      ++missing;
  }
  d->missing_segments = missing;
  return 0;
}

// ---------------------------------------------------------------------------
// Classification and compaction.

int classify(uv_domain *d) {
  const int stamp = next_stamp(d);
  uv_int_list &stage = d->cavity;
  uv_int_list &seeds = d->fresh;
  stage.count = 0;
  seeds.count = 0;
  const int first = d->vertices[1].triangle;
  if (first == 0) return 0;
  d->triangles[first].stamp = stamp;
  if (!stage.push(first)) return -5;
  for (int outside = 1; stage.count > 0; outside ^= 1) {
    seeds.count = 0;
    for (int i = 0; i < stage.count; ++i) {
      uv_triangle &t = d->triangles[stage.data[i]];
      t.flags = outside ? (t.flags | kUvOutside) : (t.flags & ~kUvOutside);
      for (int k = 0; k < 3; ++k) {
        const int nb = t.n[k];
        if (nb == 0 || d->triangles[nb].stamp == stamp) continue;
        if (t.mark[k] == kUvBoundary) {
          if (!seeds.push(nb)) return -5;
          continue;
        }
        d->triangles[nb].stamp = stamp;
        if (!stage.push(nb)) return -5;
      }
    }
    stage.count = 0;
    for (int i = 0; i < seeds.count; ++i) {
      const int nb = seeds.data[i];
      if (d->triangles[nb].stamp == stamp) continue;  // reached by the stage that just ended
      d->triangles[nb].stamp = stamp;
      if (!stage.push(nb)) return -5;
    }
  }
  return 0;
}

void compact(uv_domain *d) {
  for (int t = 1; t <= d->triangle_count;) {
    while (d->triangle_count > 0 && d->triangles[d->triangle_count].v[0] == 0) --d->triangle_count;
    if (t > d->triangle_count) break;
    if (d->triangles[t].v[0] != 0) {
      ++t;
      continue;
    }
    const int last = d->triangle_count--;
    d->triangles[t] = d->triangles[last];
    d->triangles[last] = uv_triangle{};
    for (int nb : d->triangles[t].n) {
      if (nb == 0) continue;
      for (int &back : d->triangles[nb].n)
        if (back == last) back = t;
    }
  }
  for (int t = 1; t <= d->triangle_count; ++t)
    for (int v : d->triangles[t].v) d->vertices[v].triangle = t;
}

// The start triangle of every grid cell: the one holding the cell's centre,
// each found by walking from the previous cell's.
int locate_cell_centres(uv_domain *d) {
  uv_buffer<int> starts;
  if (!starts.reserve(static_cast<long long>(d->k) * d->k)) return -5;
  int previous = 0;
  for (int j = 0; j < d->k; ++j)
    for (int i = 0; i < d->k; ++i) {
      const int cell = j * d->k + ((j % 2) ? d->k - 1 - i : i);  // back and forth, so neighbours follow
      const double centre[2] = {d->box_min[0] + ((cell % d->k) + 0.5) * d->cell_size[0],
                                d->box_min[1] + (j + 0.5) * d->cell_size[1]};
      location loc;
      if (int status = locate(d, centre, &loc, previous); status != 0) return status;
      starts[cell] = loc.count > 0 ? loc.triangles[0] : 0;
      if (starts[cell] != 0) previous = starts[cell];
    }
  std::swap(d->cell_triangles.items, starts.items);
  std::swap(d->cell_triangles.capacity, starts.capacity);
  return 0;
}


void set_frame(uv_domain *d, const double box[4]) {
  const double du = box[2] - box[0], dv = box[3] - box[1];
  double r = 1.11 * std::max(du, dv);
  if (!(r > 0)) r = kUvSquareSide;
  d->scale = kUvSquareSide / (2 * r);
  for (int axis = 0; axis < 2; ++axis) {
    const double centre = 0.5 * (box[axis] + box[axis + 2]);
    d->offset[axis] = -(centre - r) * d->scale;
    d->box_min[axis] = d->offset[axis] + d->scale * box[axis];
    d->box_max[axis] = d->offset[axis] + d->scale * box[axis + 2];
  }
  static constexpr double corners[4][2] = {{0, 0}, {kUvSquareSide, 0}, {kUvSquareSide, kUvSquareSide}, {0, kUvSquareSide}};
  for (const auto &c : corners) {
    const int v = ++d->vertex_count;
    d->vertices[v] = uv_vertex{{c[0], c[1]}, v <= 2 ? 1 : 2, kUvCreated | kUvCorner | kUvInserted | kUvPending};
  }
  d->inserted_count = 4;
  d->triangles[1] = uv_triangle{{1, 2, 3}, {0, 2, 0}, {}, 0, 0};
  d->triangles[2] = uv_triangle{{3, 4, 1}, {0, 1, 0}, {}, 0, 0};
  d->triangle_count = 2;
}

int add_vertex(uv_domain *d, const double *uv) {
  if (d->vertex_count == d->vertex_capacity) {
    const int grown = std::max(static_cast<int>(1.1 * d->vertex_capacity), d->vertex_capacity + 11);
    if (reserve_vertices(d, grown) != 0) return 0;
  }
  const int v = ++d->vertex_count;
  uv_vertex &vertex = d->vertices[v];
  vertex.uv[0] = d->offset[0] + d->scale * uv[0];
  vertex.uv[1] = d->offset[1] + d->scale * uv[1];
  vertex.triangle = 0;
  vertex.flags = kUvCreated | kUvPending;
  return v;
}

int add_segment(uv_domain *d, int a, int b, bool internal) {
  if (a == b) return 0;
  int_record<6> record{{a, b, internal ? kUvInternal : 0, 0, 0, 0}};
  return key_set_insert(d->segments, record) != 0 ? 0 : -5;
}


}  // namespace uvd
}  // namespace qv
