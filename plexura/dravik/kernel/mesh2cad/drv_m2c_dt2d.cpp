// The plane triangulation's records, set-up and primitives: creation and
// release, the normalisation into plane units, the bucket grid, vertex
// storage, the required-edge set, the adjacency rebuild, the signed area
// with its needle rule and the circumcircle.

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_dt2d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/model/drv_containers.h"

namespace {

// Keeps one plane triangulation's 1-based vertex and triangle arrays, its bucket grid,
// required-edge set and chained backup, and supplies the geometric tests that insertion and
// flipping build on. After allocation, drv_m2c_dt2d_set_box must fix the uv-to-plane scale and lay
// two triangles over the square before drv_m2c_dt2d_set_vertex can convert coordinates. Vertices
// are stored as pending, with no triangle until insertion. Adjacency and circumcircles are derived
// data with their own valid flags, and a stamp is meaningful only until the next one is drawn.
constexpr double plane_size = 10000.0;
constexpr int stamp_limit = 10000001;

// Walks the ball of vertex i in turning order, calling visit(triangle) on
// each; stops when the start comes back, at a missing neighbour or after
// `limit` steps. The number of triangles visited.
template <class Visit>
int walk_ball(const drv_m2c_dt2d *t, int i, int limit, Visit visit) {
  if (i < 1 || i > t->vertex_capacity) return 0;
  const int start = t->vertices[i].triangle;
  if (start < 1 || start > t->nb_triangles) return 0;
  int previous = -1, current = start, n = 0;
  while (n < limit) {
    const drv_m2c_dt2d_triangle &tr = t->triangles[current];
    int k = 0;
    while (k < 3 && tr.v[k] != i) ++k;
    if (k == 3) break;  // stale vertex triangle
    visit(current);
    ++n;
    // Edge k lies opposite i, so these two slots are the edges meeting at i. The walk leaves by
    // the one it did not enter through; previous starts at -1, which is no triangle number, so the
    // first step takes e1.
    const int e1 = (k + 2) % 3, e2 = (k + 1) % 3;
    const int next = tr.adj[e1] != previous ? tr.adj[e1] : tr.adj[e2];
    if (next < 1 || next > t->nb_triangles || next == start) break;
    previous = current;
    current = next;
  }
  return n;
}

// One entry more than the capacity is allocated for the unused number 0, and the record changes
// only once the memory is there. References into the array must be taken again after a growth.
bool grow_vertices(drv_m2c_dt2d *t, int capacity) {
  drv_m2c_dt2d_vertex *v = qv::realloc_array(t->vertices, static_cast<long long>(capacity) + 1);
  if (!v) return false;
  for (int i = t->vertex_capacity + 1; i <= capacity; ++i) v[i] = drv_m2c_dt2d_vertex{};
  t->vertices = v;
  t->vertex_capacity = capacity;
  return true;
}

bool grow_triangles(drv_m2c_dt2d *t, int capacity) {
  drv_m2c_dt2d_triangle *tr = qv::realloc_array(t->triangles, static_cast<long long>(capacity) + 1);
  if (!tr) return false;
  for (int i = t->triangle_capacity + 1; i <= capacity; ++i) tr[i] = drv_m2c_dt2d_triangle{};
  t->triangles = tr;
  t->triangle_capacity = capacity;
  return true;
}

// Releases one record and its arrays but not its chained copy, which drv_m2c_dt2d_free follows
// itself.
void free_one(drv_m2c_dt2d *t) {
  quorvane_free(t->vertices);
  quorvane_free(t->triangles);
  quorvane_free(t->grid);
  quorvane_free(t->left_out);
  quorvane_free(t->unenforced);
  qv::key_set_free(t->edges);
  quorvane_free(t);
}

}  // namespace

drv_m2c_dt2d *drv_m2c_dt2d_new(int nv, int nb, int nt) {
  nv = std::max(nv, 0);
  nt = std::max(nt, 0);
  // Fields not assigned here, such as grid, copy and stamp, are read later as null or zero, so
  // this memory has to arrive zeroed.
  auto *t = qv::alloc_array<drv_m2c_dt2d>(1);
  if (!t) return nullptr;
  t->vertex_capacity = nv + 4;
  t->triangle_capacity = nt;
  t->vertices = qv::alloc_array<drv_m2c_dt2d_vertex>(static_cast<long long>(nv) + 5);
  t->triangles = qv::alloc_array<drv_m2c_dt2d_triangle>(static_cast<long long>(nt) + 1);
  t->edges = qv::key_set_new<qv::record_key<6>>(std::max(2, nb), std::max(2, nb));
  if (!t->vertices || !t->triangles || !t->edges) {
    free_one(t);
    return nullptr;
  }
  return t;
}

void drv_m2c_dt2d_free(drv_m2c_dt2d *t) {
  while (t) {
    drv_m2c_dt2d *copy = t->copy;
    free_one(t);
    t = copy;
  }
}

int drv_m2c_dt2d_set_box(drv_m2c_dt2d *t, const double min[2], const double max[2]) {
  // Half the plane's side in uv units. For a box from 0 to 1, f = 1.11, su = 4504.5 and ou =
  // 2747.7, so u = 0 lands at 2747.7 and u = 1 at 7252.3, centred with a wide margin. One scale
  // serves both axes, so circles stay circles.
  double f = 1.11 * std::max(max[0] - min[0], max[1] - min[1]);
  // A box without extent would divide by zero below; this gives su = 0.5 and maps its single point
  // to (5000, 5000).
  if (!(f > 0)) f = plane_size;
  t->su = plane_size / (2 * f);
  t->sv = t->su;
  t->ou = -((min[0] + max[0]) / 2 - f) * t->su;
  t->ov = -((min[1] + max[1]) / 2 - f) * t->sv;
  t->isu = 1 / t->su;
  t->isv = 1 / t->sv;
  t->iou = -t->ou / t->su;
  t->iov = -t->ov / t->sv;
  t->box_min_u = 0;
  t->box_min_v = 0;
  t->box_max_u = plane_size;
  t->box_max_v = plane_size;

  if (t->vertex_capacity < 4 && !grow_vertices(t, 4)) return -5;
  if (t->triangle_capacity < 2 && !grow_triangles(t, 2)) return -5;
  static constexpr double corner[4][2] = {{0, 0}, {plane_size, 0}, {plane_size, plane_size}, {0, plane_size}};
  static constexpr int corner_triangle[4] = {1, 1, 2, 2};
  for (int i = 0; i < 4; ++i) {
    drv_m2c_dt2d_vertex &v = t->vertices[i + 1];
    v = drv_m2c_dt2d_vertex{};
    v.u = corner[i][0];
    v.v = corner[i][1];
    v.triangle = corner_triangle[i];
    // The inserted bit makes the insertion loop pass over the corners although they are also
    // pending.
    v.state = drv_m2c_dt2d_stored | drv_m2c_dt2d_corner | drv_m2c_dt2d_inserted | drv_m2c_dt2d_pending;
  }
  t->triangles[1] = drv_m2c_dt2d_triangle{};
  t->triangles[2] = drv_m2c_dt2d_triangle{};
  t->triangles[1].v[0] = 1, t->triangles[1].v[1] = 2, t->triangles[1].v[2] = 3;
  t->triangles[2].v[0] = 3, t->triangles[2].v[1] = 4, t->triangles[2].v[2] = 1;
  // Edge 1 of each is the diagonal 1-3.
  t->triangles[1].adj[1] = 2;
  t->triangles[2].adj[1] = 1;
  t->nb_vertices = 4;
  t->nb_triangles = 2;
  t->adjacency_valid = 1;

  // About ten vertices to a cell: a capacity of 999 gives sqrt(100) = 10, plus 1, hence 11 x 11
  // cells.
  const int w = static_cast<int>(std::ceil(std::sqrt((t->vertex_capacity + 1) / 10.0))) + 1;
  // The plane square is the same for every uv box, so a grid within 5 % of the wanted width is
  // kept: 41 cells serve when 42 are wanted, but 11 do not serve for 12.
  if (t->grid && std::abs(t->cells.n[0] - w) < 0.05 * t->cells.n[0]) return 0;
  double side[2] = {(t->box_max_u - t->box_min_u) / w, (t->box_max_v - t->box_min_v) / w};
  for (double &h : side)
    if (!(h > 0)) h = 1;
  const double origin[2] = {0, 0};
  const int counts[2] = {w, w};
  qv::grid_frame<2> cells;
  if (!cells.lay(origin, side, counts, qv::grid_order::last_axis_fastest)) return -5;
  // The old grid goes only after this succeeds, so a failure leaves grid and cells matching each
  // other.
  int *grid = qv::alloc_array<int>(static_cast<long long>(w) * w);
  if (!grid) return -5;
  quorvane_free(t->grid);
  t->grid = grid;
  t->cells = cells;
  for (int i = 1; i <= t->nb_vertices; ++i) {
    const drv_m2c_dt2d_vertex &v = t->vertices[i];
    if (v.triangle == 0) continue;
    const double p[2] = {v.u, v.v};
    grid[cells.cell_of(p)] = i;
  }
  return 0;
}

int drv_m2c_dt2d_reserve_vertices(drv_m2c_dt2d *t, int k, int *first) {
  if (k < 0) k = 0;
  const long long needed = static_cast<long long>(t->nb_vertices) + k;
  if (needed > std::numeric_limits<int>::max() - 1) return -5;
  if (t->vertex_capacity < needed) {
    // With capacity 100, 98 numbers in use and k = 10, needed is 108, the capacity becomes 150 and
    // *first is 99. Reserved numbers are not pending until drv_m2c_dt2d_set_vertex fills them.
    const long long grown = std::max(static_cast<long long>(1.5 * t->vertex_capacity), needed);
    if (grown > std::numeric_limits<int>::max() - 1 || !grow_vertices(t, static_cast<int>(grown))) return -5;
  }
  if (first) *first = t->nb_vertices + 1;
  t->nb_vertices += k;
  return 0;
}

int drv_m2c_dt2d_set_vertex(drv_m2c_dt2d *t, int i, const double uv[2], const double *xyz) {
  if (i < 1) return -1;
  if (i > t->vertex_capacity) {
    // Grown by the usual step, and at least to the index written.
    const long long step = std::max(static_cast<long long>(1.1 * t->vertex_capacity), static_cast<long long>(t->vertex_capacity) + 11);
    const long long grown = std::max(step, static_cast<long long>(i));
    if (grown > std::numeric_limits<int>::max() - 1 || !grow_vertices(t, static_cast<int>(grown))) return -5;
  }
  drv_m2c_dt2d_vertex &v = t->vertices[i];
  v.u = t->su * uv[0] + t->ou;
  v.v = t->sv * uv[1] + t->ov;
  // Setting a vertex again puts it back to waiting and drops its triangle; triangles that already
  // use the number are not touched.
  v.state = static_cast<std::uint8_t>((v.state | drv_m2c_dt2d_stored | drv_m2c_dt2d_pending) &
                                      ~(drv_m2c_dt2d_inserted | drv_m2c_dt2d_removed));
  v.triangle = 0;
  t->nb_vertices = std::max(t->nb_vertices, i);
  if (xyz) {
    v.xyz[0] = xyz[0], v.xyz[1] = xyz[1], v.xyz[2] = xyz[2];
  } else if (t->xyz_callback) {
    // A failing callback leaves uv stored and the vertex pending. With neither xyz nor a callback,
    // the 3D position stays as it was.
    const int status = t->xyz_callback(t->xyz_user_data, i, uv, v.xyz);
    if (status != 0) return status;
  }
  return 0;
}

int drv_m2c_dt2d_find_edge(const drv_m2c_dt2d *t, int a, int b) {
  return t->edges ? qv::key_set_find(t->edges, drv_m2c_dt2d_edge{{a, b}}) : 0;
}

int drv_m2c_dt2d_require_edge(drv_m2c_dt2d *t, const int pair[2]) {
  // The by_unfolder bit makes enforcement mark the edge with 2 in its triangles instead of 1.
  const drv_m2c_dt2d_edge e{{pair[0], pair[1], drv_m2c_dt2d_by_unfolder}};
  return t->edges && qv::key_set_insert(t->edges, e) != 0 ? 0 : -5;
}

int drv_m2c_dt2d_release_edge(drv_m2c_dt2d *t, const int pair[2]) {
  if (t->edges) qv::key_set_remove(t->edges, drv_m2c_dt2d_edge{{pair[0], pair[1]}});
  const int a = pair[0], b = pair[1];
  // Both triangles beside the edge hold a, so turning around a meets both marks. Once cleared,
  // flips and insertion cavities may cross the edge again.
  walk_ball(t, a, t->nb_triangles, [&](int k) {
    drv_m2c_dt2d_triangle &tr = t->triangles[k];
    for (int i = 0; i < 3; ++i) {
      const int p = tr.v[(i + 1) % 3], q = tr.v[(i + 2) % 3];
      if ((p == a && q == b) || (p == b && q == a)) tr.req[i] = 0;
    }
  });
  return 0;
}

int drv_m2c_dt2d_vertex_ball(const drv_m2c_dt2d *t, int i, int *ball, int max) {
  int n = 0;
  bool overflow = false;
  walk_ball(t, i, t->nb_triangles, [&](int k) {
    // Counting goes on when writing stops: a ball of 6 with max = 4 fills four entries and returns
    // -1.
    if (n < max) ball[n] = k;
    else overflow = true;
    ++n;
  });
  return overflow ? -1 : n;
}

int drv_m2c_dt2d_build_adjacency(drv_m2c_dt2d *t) {
  if (t->adjacency_valid) return 0;
  const int n = 2 * t->nb_triangles;
  const int buckets = n <= 32 ? 11 : n / 3;
  const int capacity = n <= 32 ? 16 : (n / 3) * 3 / 2;
  drv_pairkey_multimap *map = drv_pairkey_multimap_new(buckets, capacity, 2 * capacity, 2);
  if (!map) return -5;
  for (int k = 1; k <= t->nb_triangles; ++k) {
    drv_m2c_dt2d_triangle &tr = t->triangles[k];
    if (tr.v[0] == 0) continue;
    for (int l = 1; l <= 3; ++l) {
      // For l = 1 the key is v[1], v[2], the edge opposite v[0], so l - 1 is the edge's slot in
      // adj.
      const int key[2] = {tr.v[l % 3], tr.v[(l + 1) % 3]};
      const int value[2] = {k, l};
      if (drv_pairmultimap_add(map, key, value) == 0) {
        drv_pairkey_multimap_free(map);
        return -5;
      }
    }
  }
  const int *values = map->values->entries;
  for (int key = 1; key <= map->keys->count; ++key) {
    drv_intmultimap_iter it{};
    it.map = map->values;
    drv_intmultimap_iter_begin(&it, &key);
    int first = 0, count = 0, previous = 0;
    for (int e = drv_intmultimap_next(&it); e; e = drv_intmultimap_next(&it)) {
      // Triangles sharing an edge are linked in a ring, each slot naming the next triangle and the
      // last naming the first. Two triangles thus name each other, and a lone one gets 0. Entry e
      // keeps its triangle at 2 * e and its slot number at 2 * e + 1.
      if (previous) t->triangles[values[2 * previous]].adj[values[2 * previous + 1] - 1] = values[2 * e];
      else first = e;
      previous = e;
      ++count;
    }
    if (previous) t->triangles[values[2 * previous]].adj[values[2 * previous + 1] - 1] = count >= 2 ? values[2 * first] : 0;
  }
  drv_pairkey_multimap_free(map);
  t->adjacency_valid = 1;
  return 0;
}

double drv_m2c_dt2d_area(const double p0[2], const double p1[2], const double p2[2]) {
  const qv::point2 a{p0[0], p0[1]}, b{p1[0], p1[1]}, c{p2[0], p2[1]};
  const double d = qv::cross(b - a, c - b);
  if (d < 1.0) {
    const double area = std::fabs(d) / 2;
    if (area == 0) return 0;
    const double l01 = qv::dist(a, b), l12 = qv::dist(b, c), l20 = qv::dist(c, a);
    // An equilateral triangle scores 1. The points (0, 0), (5000, 0), (10000, 0.0001) give d =
    // 0.5, area 0.25 and q near 1.15e8, so the result is 0. Clockwise triples are tested too, but
    // a well-shaped one keeps its negative area.
    const double q = 0.14433756729740646 * std::max({l01, l12, l20}) * (l01 + l12 + l20) / area;
    if (q > 1e6) return 0;
  }
  return d / 2;
}

void drv_m2c_dt2d_circumcircle(drv_m2c_dt2d *t, int triangle) {
  drv_m2c_dt2d_triangle &tr = t->triangles[triangle];
  const drv_m2c_dt2d_vertex &vx = t->vertices[tr.v[0]], &vy = t->vertices[tr.v[1]], &vz = t->vertices[tr.v[2]];
  // Taking the first vertex as origin shortens the formula. For (0, 0), (4, 0), (0, 2): d = 16, y2
  // = 16, z2 = 4, centre (2, 1) and r2 = 5.
  const qv::point2 x{vx.u, vx.v}, y = qv::point2{vy.u, vy.v} - x, z = qv::point2{vz.u, vz.v} - x;
  const double d = 2 * (y.u * z.v - z.u * y.v);
  if (d != 0) {
    const double y2 = qv::norm2(y), z2 = qv::norm2(z);
    const qv::point2 c = x + qv::point2{(z.v * y2 - y.v * z2) / d, (y.u * z2 - z.u * y2) / d};
    tr.cx = c.u;
    tr.cy = c.v;
    tr.r2 = qv::dist2(c, x);
  } else {
    tr.cx = x.u;
    tr.cy = x.v;
    // A flat triangle has no circle; the infinite radius makes every point count as inside, so
    // insertion may absorb the triangle into a cavity.
    tr.r2 = std::numeric_limits<double>::infinity();
  }
  tr.cc_valid |= 1;
}

int drv_m2c_dt2d_new_stamp(drv_m2c_dt2d *t) {
  if (t->stamp < stamp_limit) return ++t->stamp;
  // Old marks would match again once counting restarts, so all are wiped, entry 0 included. 0 is
  // never handed out, which leaves new triangles unmarked.
  for (int i = 0; i <= t->triangle_capacity; ++i) t->triangles[i].stamp = 0;
  t->stamp = 1;
  return 1;
}

namespace {

// A null source succeeds with a null copy, so an array that was never allocated does not fail the
// backup.
template <class T>
bool copy_array(T **to, const T *from, long long n) {
  *to = nullptr;
  if (!from) return true;
  if (!(*to = qv::alloc_array<T>(n))) return false;
  std::memcpy(static_cast<void *>(*to), from, sizeof(T) * static_cast<std::size_t>(n));
  return true;
}

}  // namespace

int drv_m2c_dt2d_save_backup(drv_m2c_dt2d *t) {
  // The old backup goes first, which is why a failure below leaves none.
  drv_m2c_dt2d_free(t->copy);
  t->copy = nullptr;
  auto *c = qv::alloc_array<drv_m2c_dt2d>(1);
  if (!c) return -5;
  *c = *t;
  c->copy = nullptr;
  // The struct copy still shares the live arrays. These pointers are cleared before any
  // allocation, so that releasing a half-made copy cannot free what t still uses.
  c->vertices = nullptr, c->triangles = nullptr, c->grid = nullptr, c->left_out = nullptr;
  c->unenforced = nullptr, c->edges = nullptr;
  bool ok = copy_array(&c->vertices, t->vertices, t->vertex_capacity + 1LL) &&
            copy_array(&c->triangles, t->triangles, t->triangle_capacity + 1LL) &&
            copy_array(&c->grid, t->grid, static_cast<long long>(t->cells.cell_count())) &&
            copy_array(&c->left_out, t->left_out, t->left_out_capacity) &&
            copy_array(&c->unenforced, t->unenforced, t->unenforced_capacity);
  if (ok && t->edges) ok = (c->edges = qv::key_set_clone(t->edges)) != nullptr;
  if (!ok) {
    free_one(c);
    return -5;
  }
  t->copy = c;
  return 0;
}

int drv_m2c_dt2d_restore_backup(drv_m2c_dt2d *t) {
  drv_m2c_dt2d *c = t->copy;
  if (!c) return -1;
  // The current arrays go; the backup's become the state.
  drv_m2c_dt2d current = *t;
  current.copy = nullptr;
  quorvane_free(current.vertices);
  quorvane_free(current.triangles);
  quorvane_free(current.grid);
  quorvane_free(current.left_out);
  quorvane_free(current.unenforced);
  qv::key_set_free(current.edges);
  *t = *c;
  t->copy = nullptr;
  // Only the shell is released, since its arrays now belong to t. The backup is used up: another
  // restore returns -1 until the next save.
  quorvane_free(c);
  return 0;
}
