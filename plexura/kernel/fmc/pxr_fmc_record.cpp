// Face mesher core record: growth, the initial box, constrained edges,
// stamps, compaction, the vertex grid and the containers of the core.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/fmc/pxr_fmc_front.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Side of the square in which the triangulation works. pxr_fmc_init_box maps the caller's (u,v)
// into it.
constexpr double kSide = 10000.0;
// Below the largest 32-bit int, 2147483647, so advancing a stamp cannot overflow.
constexpr int kStampLimit = 2000000000;
// Triangle marks are stored in 16 bits, which end at 65535. The counter has to restart before
// that.
constexpr int kMarkLimit = 65000;

// Resizes a per-slot array from old_n to new_n entries, zeroing the new part.
// A null array stays null (absent on-demand arrays are not created here).
template <class T>
bool resize_slots(T **array, long long old_n, long long new_n) {
  if (!*array) return true;
  T *grown = qv::realloc_array(*array, new_n);
  if (!grown) return false;
  // The added entries must read as zero, since growing an array does not clear them and zero
  // stands for unset in stamps, marks and links.
  if (new_n > old_n) std::memset(static_cast<void *>(grown + old_n), 0, sizeof(T) * static_cast<size_t>(new_n - old_n));
  *array = grown;
  return true;
}

template <class T>
int create_slots(T **array, long long n) {
  // An array that is already there is kept with its contents.
  if (*array) return 0;
  *array = qv::alloc_array<T>(n);
  return *array ? 0 : QUORVANE_STATUS_NOMEM;
}

template <class T>
void release(T **array) {
  // The pointer is also cleared, because null is how the other functions recognise an absent
  // array.
  quorvane_free(*array);
  *array = nullptr;
}

// Returns 0 when the present capacity suffices and -1 when the new one would be too large. For
// count 1000, more 1 and capacity 1000 it gives 1100; for a capacity up to 119 the step is at
// least 11.
int next_capacity(int count, int more, int capacity) {
  const long long needed = static_cast<long long>(count) + more;
  // Equality already asks for growth, so a needed count equal to the capacity still leads to a
  // larger array.
  if (needed < capacity) return 0;
  const long long step = capacity > 119 ? capacity / 10 : 11;
  const long long grown = std::max(needed, capacity + step);
  return grown > 0x7ffffff0LL ? -1 : static_cast<int>(grown);
}

}  // namespace

// ---------------------------------------------------------------------------
// Containers.

int pxr_fmc_intset_reserve(pxr_fmc_intset *set, int buckets, int capacity) {
  return qv::key_set_reserve(set, buckets, capacity);
}
void pxr_fmc_intset_free(pxr_fmc_intset *set) { qv::key_set_free(set); }
int pxr_fmc_pairset_reserve(pxr_fmc_pairset *set, int buckets, int capacity) {
  return qv::key_set_reserve(set, buckets, capacity);
}
void pxr_fmc_pairset_free(pxr_fmc_pairset *set) { qv::key_set_free(set); }

pxr_fmc_multimap *pxr_fmc_multimap_new(int buckets, int rows, int values, int width) {
  return qv::key_multimap_new(buckets, rows, values, 1, width);
}
int pxr_fmc_multimap_reserve(pxr_fmc_multimap *map, int rows, int values) {
  return qv::key_multimap_reserve(map, rows, values);
}
// Returns 0 on failure, unlike the reserve functions, where 0 is success.
int pxr_fmc_multimap_add(pxr_fmc_multimap *map, int key, int value) {
  return qv::key_multimap_insert(map, &key, &value);
}
void pxr_fmc_multimap_free(pxr_fmc_multimap *map) { qv::key_multimap_free(map); }

// Works in two stages: the set turns a pair into a slot number, and the multimap stores values
// under that slot. The 2 below is the number of ints per value, matching the x and y that are
// added.
pxr_fmc_pair_multimap *pxr_fmc_pair_multimap_new(int buckets, int rows, int values, int width) {
  auto *map = qv::alloc_array<pxr_fmc_pair_multimap>(1);
  if (!map) return nullptr;
  map->keys = qv::key_set_new<qv::pair_key>(buckets, rows);
  map->map = qv::key_multimap_new(buckets, rows, values, 2, width);
  if (!map->keys || !map->map) {
    // Frees whichever of the two parts was made.
    pxr_fmc_pair_multimap_free(map);
    return nullptr;
  }
  return map;
}
int pxr_fmc_pair_multimap_reserve(pxr_fmc_pair_multimap *map, int rows, int values) {
  // Zero rows means that just the value storage is to grow, so the key set is left alone.
  if (rows != 0 && qv::key_set_reserve(map->keys, 0, rows) != 0) return QUORVANE_STATUS_NOMEM;
  return qv::key_multimap_reserve(map->map, rows, values);
}
int pxr_fmc_pair_multimap_add(pxr_fmc_pair_multimap *map, qv::int_pair key, int x, int y) {
  const int slot = qv::key_set_insert(map->keys, key);
  // Slot 0 means that the key could not be stored. The function then returns 0, its own sign of
  // failure.
  if (slot == 0) return 0;
  const int tuple[2] = {x, y};
  return qv::key_multimap_insert(map->map, &slot, tuple);
}
void pxr_fmc_pair_multimap_free(pxr_fmc_pair_multimap *map) {
  if (!map) return;
  if (map->keys) qv::key_set_free(map->keys);
  qv::key_multimap_free(map->map);
  quorvane_free(map);
}

int pxr_fmc_edge_table_grow(pxr_fmc_edge_table *table, int capacity) {
  return qv::key_set_reserve(table, 0, capacity);
}

// ---------------------------------------------------------------------------
// Record life cycle.

int pxr_fmc_resize(pxr_fmc *r, int vertex_capacity, int triangle_capacity) {
  // A capacity of 0 means leave this side as it is, so vertices and triangles can grow separately.
  if (vertex_capacity != 0 && vertex_capacity != r->vertex_capacity) {
    // Numbers start at 1, so an array has one entry more than its capacity. The sum is made in 64
    // bits to keep it from overflowing.
    const long long o = r->vertex_capacity + 1LL;
    const long long n = vertex_capacity + 1LL;
    // resize_slots passes over null arrays, so the vertex array needs a first entry before it can
    // grow. The metrics, sizes and stamps stay absent until someone asks for them.
    if (!r->vertices && !(r->vertices = qv::alloc_array<pxr_fmc_vertex>(1))) return QUORVANE_STATUS_NOMEM;
    if (!resize_slots(&r->vertices, o, n) || !resize_slots(&r->uv_metrics, o, n) || !resize_slots(&r->sizes, o, n) ||
        !resize_slots(&r->vertex_stamps, o, n))
      return QUORVANE_STATUS_NOMEM;
  }
  if (triangle_capacity != 0 && triangle_capacity != r->triangle_capacity) {
    const long long o = r->triangle_capacity + 1LL;
    const long long n = triangle_capacity + 1LL;
    if (!r->triangles && !(r->triangles = qv::alloc_array<pxr_fmc_triangle>(1))) return QUORVANE_STATUS_NOMEM;
    // The triangle arrays are resized together, so one triangle number is valid in each that
    // exists. Neighbours take three entries per triangle.
    if (!resize_slots(&r->triangles, o, n) || !resize_slots(&r->circles, o, n) ||
        !resize_slots(&r->neighbours, 3 * o, 3 * n) || !resize_slots(&r->triangle_marks, o, n) ||
        !resize_slots(&r->triangle_stamps, o, n))
      return QUORVANE_STATUS_NOMEM;
  }
  // The capacities change last. If an array fails to grow, they still give the old size, which the
  // arrays already grown also cover.
  if (vertex_capacity != 0) r->vertex_capacity = vertex_capacity;
  if (triangle_capacity != 0) r->triangle_capacity = triangle_capacity;
  return 0;
}

// Makes room for more entries than are now in use, counted from the present counts and not from
// the capacities.
int pxr_fmc_reserve(pxr_fmc *r, int more_vertices, int more_triangles) {
  const int nv = more_vertices != 0 ? next_capacity(r->vertex_count, more_vertices, r->vertex_capacity) : 0;
  const int nt = more_triangles != 0 ? next_capacity(r->triangle_count, more_triangles, r->triangle_capacity) : 0;
  if (nv < 0 || nt < 0) return QUORVANE_STATUS_NOMEM;
  if (nv == 0 && nt == 0) return 0;
  return pxr_fmc_resize(r, nv, nt);
}

pxr_fmc *pxr_fmc_new(quorvane_context_t *context, int more_vertices, int edge_count, int more_triangles,
                     pxr_fmc_surface_fn surface, void *surface_data, double du2, double dv2, const double box_min[2],
                     const double box_max[2]) {
  auto *r = qv::alloc_array<pxr_fmc>(1);
  if (!r) return nullptr;
  r->context = context;
  // The edge table is made with room for at least two edges, even when none are announced.
  const int capacity = std::max(edge_count, 2);
  if (more_vertices < 0 || more_triangles < 0 || pxr_fmc_reserve(r, more_vertices, more_triangles) != 0 ||
      !(r->edges = qv::key_set_new<pxr_fmc_edge_key>(capacity, capacity))) {
    // The delete copes with a record that is only partly built.
    pxr_fmc_delete(r);
    return nullptr;
  }
  r->surface = surface;
  r->surface_data = surface_data;
  // The box must be in place before pxr_fmc_init_box, which reads it and derives the scales from
  // it.
  r->box_min[0] = box_min[0];
  r->box_min[1] = box_min[1];
  r->box_max[0] = box_max[0];
  r->box_max[1] = box_max[1];
  r->du2 = du2;
  r->dv2 = dv2;
  if (pxr_fmc_init_box(r) != 0 || !(r->work = pxr_fmc_stack_new(111))) {
    pxr_fmc_delete(r);
    return nullptr;
  }
  return r;
}

// Releases what the record owns. The context and the surface data are not freed and remain with
// the caller.
void pxr_fmc_delete(pxr_fmc *r) {
  if (!r) return;
  quorvane_free(r->vertices);
  quorvane_free(r->uv_metrics);
  quorvane_free(r->sizes);
  quorvane_free(r->vertex_stamps);
  quorvane_free(r->triangles);
  quorvane_free(r->circles);
  quorvane_free(r->neighbours);
  quorvane_free(r->triangle_stamps);
  quorvane_free(r->triangle_marks);
  if (r->edges) qv::key_set_free(r->edges);
  qv::destroy(r->vertex_grid);
  pxr_fmc_stack_free(r->work);
  pxr_fmc_stack_free(r->walk_stack);
  pxr_fmc_sampler_free(r->samplers[0]);
  pxr_fmc_sampler_free(r->samplers[1]);
  pxr_fmc_free_opt_cache(r);
  pxr_surface_point_free(r->surface_point);
  quorvane_free(r);
}

// Maps the box to the middle of the square and builds the first two triangles. For a box from 0 to
// 1 in both directions, e is 1.11, the scale about 4504.5 and the offset about 2747.7, so the box
// covers about 2747.7 to 7252.3 and keeps clear of the corners.
int pxr_fmc_init_box(pxr_fmc *r) {
  double e = 1.11 * std::max(r->box_max[0] - r->box_min[0], r->box_max[1] - r->box_min[1]);
  // An empty box has no extent to scale by. The negated test also catches a NaN.
  if (!(e > 0)) e = kSide;
  const double cu = 0.5 * (r->box_min[0] + r->box_max[0]);
  const double cv = 0.5 * (r->box_min[1] + r->box_max[1]);
  // One scale serves both directions, so shapes in (u,v) are not distorted.
  r->scale_u = r->scale_v = kSide / (2 * e);
  r->offset_u = -(cu - e) * r->scale_u;
  r->offset_v = -(cv - e) * r->scale_v;
  r->inverse_scale_u = 1 / r->scale_u;
  r->inverse_scale_v = 1 / r->scale_v;
  r->origin_u = cu - e;
  r->origin_v = cv - e;
  for (int i = 0; i < 2; ++i) {
    // The box is overwritten with its mapped values. A second call on the same record would map
    // them again.
    r->box_min[i] = r->box_min[i] * (i == 0 ? r->scale_u : r->scale_v) + (i == 0 ? r->offset_u : r->offset_v);
    r->box_max[i] = r->box_max[i] * (i == 0 ? r->scale_u : r->scale_v) + (i == 0 ? r->offset_u : r->offset_v);
  }
  // The arrays must exist before the corners, neighbours and circles are written below.
  if (pxr_fmc_reserve(r, 4, 2) != 0 || pxr_fmc_alloc_neighbours(r) != 0 || pxr_fmc_alloc_circles(r) != 0 ||
      pxr_fmc_alloc_uv_metrics(r) != 0 || pxr_fmc_alloc_sizes(r) != 0)
    return QUORVANE_STATUS_NOMEM;
  static constexpr double corner[4][2] = {{0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}};
  for (int i = 0; i < 4; ++i) {
    pxr_fmc_vertex &v = r->vertices[i + 1];
    v.u = corner[i][0];
    v.v = corner[i][1];
    v.flags |= kFmcVertexGiven | kFmcVertexCorner | kFmcVertexInserted | kFmcVertexBoxCorner;
    // Each corner is linked to a triangle that contains it: 1 and 2 to the first, 3 and 4 to the
    // second.
    v.triangle = i < 2 ? 1 : 2;
  }
  r->triangles[1] = pxr_fmc_triangle{{1, 2, 3}, {0, 0, 0}, 0};
  r->triangles[2] = pxr_fmc_triangle{{3, 4, 1}, {0, 0, 0}, 0};
  // The triangles share the diagonal 1-3, which lies across from corner 1 in both, counting from
  // 0. A zero stands for the outside of the square.
  const int nb[2][3] = {{0, 2, 0}, {0, 1, 0}};
  for (int t = 1; t <= 2; ++t) {
    for (int k = 0; k < 3; ++k) pxr_fmc_neighbour(r, t, k) = nb[t - 1][k];
    pxr_fmc_circle_reset(r, t);
  }
  r->vertex_count = 4;
  r->triangle_count = 2;
  r->flags |= kFmcNeighboursValid;
  // Lengths in the square are scale_u times the raw ones, so a product of two derivatives by u or
  // v shrinks by the square of the scale.
  r->uv_metric_factor = 1 / (r->scale_u * r->scale_u);
  // The grid comes last because it uses the mapped box and takes in vertices that are linked to a
  // triangle.
  return pxr_fm_core_grid_rebuild(r);
}

int pxr_fmc_add_edge(pxr_fmc *r, const int pair[2], int internal, int tag) {
  qv::int_record<4> key{{pair[0], pair[1], tag, internal ? kFmcEdgeInternal : 0}};
  // An edge already in the table counts as success and adds nothing, so callers may offer it
  // again.
  if (qv::key_set_find(r->edges, key) != 0) return 0;
  return qv::key_set_insert(r->edges, key) != 0 ? 0 : QUORVANE_STATUS_NOMEM;
}

// Stores a boundary or given point under a number chosen by the caller. It must follow
// pxr_fmc_init_box, whose scale and offset it applies. A null argument, a number below 1 or a
// (u,v) that is not finite gives -1.
int pxr_fm_core_set_vertex(pxr_fmc *r, int i, const double uv[2], const double xyz[3], int flag, int id) {
  if (!r || i < 1 || !uv || !xyz || !std::isfinite(uv[0]) || !std::isfinite(uv[1])) return -1;
  // The request is counted from vertex_count: for i = 50 and 40 vertices, 11 more makes the needed
  // count 51, which lies past i.
  if (i >= r->vertex_capacity) {
    if (const int status = pxr_fmc_reserve(r, i - r->vertex_count + 1, 0); status != 0) return status;
  }
  pxr_fmc_vertex &v = r->vertices[i];
  v.u = uv[0] * r->scale_u + r->offset_u;
  v.v = uv[1] * r->scale_v + r->offset_v;
  v.x = xyz[0];
  v.y = xyz[1];
  v.z = xyz[2];
  // Zero means not yet in the triangulation; the grid rebuild leaves such vertices out.
  v.triangle = 0;
  v.id = id;
  // Three flags are reset so that a reused slot starts as a plain vertex; the remaining bits are
  // kept.
  v.flags &= static_cast<unsigned char>(~(kFmcVertexGiven | kFmcVertexInserted | kFmcVertexRemoved));
  if (flag) v.flags |= kFmcVertexGiven;
  // Vertices may be set in any order, so the count follows the highest number.
  r->vertex_count = std::max(r->vertex_count, i);
  return 0;
}

// The range is stored in coordinates of the square, so it can be compared directly with vertices.
int pxr_fm_core_set_uv_box(pxr_fmc *r, const double min[2], const double max[2]) {
  if (!r || !min || !max) return -1;
  r->range_min[0] = min[0] * r->scale_u + r->offset_u;
  r->range_min[1] = min[1] * r->scale_v + r->offset_v;
  r->range_max[0] = max[0] * r->scale_u + r->offset_u;
  r->range_max[1] = max[1] * r->scale_v + r->offset_v;
  return 0;
}

// Undoes the mapping of pxr_fm_core_set_vertex, up to rounding.
void pxr_fmc_raw_uv(const pxr_fmc *r, int vertex, double uv[2]) {
  uv[0] = r->vertices[vertex].u * r->inverse_scale_u + r->origin_u;
  uv[1] = r->vertices[vertex].v * r->inverse_scale_v + r->origin_v;
}

// The sizes array must exist; pxr_fmc_init_box creates it, but pxr_fmc_free_sizes may have dropped
// it since.
void pxr_fmc_set_size(pxr_fmc *r, int vertex, const pxr_fmc_size *size) { r->sizes[vertex] = *size; }
void pxr_fmc_set_uv_metric(pxr_fmc *r, int vertex, const pxr_fmc_uv_metric *metric) {
  r->uv_metrics[vertex] = *metric;
}

// ---------------------------------------------------------------------------
// On-demand arrays and stamps.

int pxr_fmc_alloc_sizes(pxr_fmc *r) { return create_slots(&r->sizes, r->vertex_capacity + 1LL); }
int pxr_fmc_alloc_uv_metrics(pxr_fmc *r) { return create_slots(&r->uv_metrics, r->vertex_capacity + 1LL); }
int pxr_fmc_alloc_circles(pxr_fmc *r) { return create_slots(&r->circles, r->triangle_capacity + 1LL); }
// Three entries per triangle, with the unused triangle 0 included.
int pxr_fmc_alloc_neighbours(pxr_fmc *r) { return create_slots(&r->neighbours, 3 * (r->triangle_capacity + 1LL)); }

namespace {

// Created on first use with the counter at 0; past the limit every entry in
// use is cleared and the counting starts again; then the counter advances.
template <class Entry, class Counter>
int next_stamp(Entry **entries, Counter *counter, long long slots, int in_use, int limit) {
  if (!*entries) {
    if (create_slots(entries, slots) != 0) return QUORVANE_STATUS_NOMEM;
    *counter = 0;
  }
  // The test comes before the increment, so the counter reaches limit + 1 at most: 65001 for
  // marks, which still fits 16 bits.
  if (*counter > limit) {
    std::fill(*entries, *entries + in_use + 1, Entry{0});
    *counter = 0;
  }
  // Advancing the counter makes the older stamps stale in one step, without touching the array.
  ++*counter;
  return 0;
}

}  // namespace

int pxr_fmc_next_vertex_stamp(pxr_fmc *r) {
  return next_stamp(&r->vertex_stamps, &r->vertex_stamp, r->vertex_capacity + 1LL, r->vertex_count, kStampLimit);
}

int pxr_fmc_next_triangle_stamp(pxr_fmc *r) {
  return next_stamp(&r->triangle_stamps, &r->triangle_stamp, r->triangle_capacity + 1LL, r->triangle_count,
                    kStampLimit);
}

int pxr_fmc_next_triangle_mark(pxr_fmc *r) {
  return next_stamp(&r->triangle_marks, &r->triangle_mark, r->triangle_capacity + 1LL, r->triangle_count,
                    kMarkLimit);
}

void pxr_fmc_free_sizes(pxr_fmc *r) { release(&r->sizes); }
void pxr_fmc_free_uv_metrics(pxr_fmc *r) { release(&r->uv_metrics); }
void pxr_fmc_free_circles(pxr_fmc *r) { release(&r->circles); }
void pxr_fmc_free_neighbours(pxr_fmc *r) { release(&r->neighbours); }
// The next call for a stamp creates the array anew and restarts its counter.
void pxr_fmc_free_vertex_stamps(pxr_fmc *r) { release(&r->vertex_stamps); }
void pxr_fmc_free_triangle_stamps(pxr_fmc *r) { release(&r->triangle_stamps); }
void pxr_fmc_free_triangle_marks(pxr_fmc *r) { release(&r->triangle_marks); }

// ---------------------------------------------------------------------------
// Compaction.

void pxr_fmc_link_vertices(pxr_fmc *r) {
  // A vertex shared by several triangles ends up linked to the one with the highest number.
  for (int t = 1; t <= r->triangle_count; ++t) {
    const pxr_fmc_triangle &tri = r->triangles[t];
    // A first corner of 0 marks a triangle that is no longer in use.
    if (tri.v[0] == 0) continue;
    for (int k = 0; k < 3; ++k) r->vertices[tri.v[k]].triangle = t;
  }
}

// Closes the gaps in the numbering. If vertex 3 of 5 is removed, 4 becomes 3 and 5 becomes 4.
// Numbers held outside the record are stale afterwards.
int pxr_fmc_compact(pxr_fmc *r) {
  // Old numbers -> new, vertices then triangles.
  int *vertex_map = qv::alloc_array<int>(r->vertex_count + 1LL);
  int *triangle_map = qv::alloc_array<int>(r->triangle_count + 1LL);
  if (!vertex_map || !triangle_map) {
    quorvane_free(vertex_map);
    quorvane_free(triangle_map);
    return QUORVANE_STATUS_NOMEM;
  }
  int nv = 0;
  for (int i = 1; i <= r->vertex_count; ++i) {
    const unsigned char f = r->vertices[i].flags;
    // Vertices that were appended but not inserted go as well as the removed ones.
    if (!(f & kFmcVertexInserted) || (f & kFmcVertexRemoved)) continue;
    vertex_map[i] = ++nv;
    // nv never exceeds i, so the copy in place overwrites no vertex that is still to be read.
    r->vertices[nv] = r->vertices[i];
    if (r->uv_metrics) r->uv_metrics[nv] = r->uv_metrics[i];
    if (r->sizes) r->sizes[nv] = r->sizes[i];
  }
  int nt = 0;
  for (int t = 1; t <= r->triangle_count; ++t) {
    pxr_fmc_triangle tri = r->triangles[t];
    if (tri.v[0] == 0) continue;
    triangle_map[t] = ++nt;
    // Relies on the vertex map being complete, which is why the vertices are packed first.
    for (int k = 0; k < 3; ++k) tri.v[k] = vertex_map[tri.v[k]];
    r->triangles[nt] = tri;
    if (r->circles) r->circles[nt] = r->circles[t];
  }
  // The links are translated in a loop of their own, because the triangle map is complete only
  // now.
  for (int v = 1; v <= nv; ++v) {
    const int t = r->vertices[v].triangle;
    r->vertices[v].triangle = t > 0 && t <= r->triangle_count ? triangle_map[t] : 0;
  }
  quorvane_free(vertex_map);
  quorvane_free(triangle_map);
  // The neighbours no longer match: whoever needs them rebuilds them.
  r->flags &= static_cast<unsigned char>(~kFmcNeighboursValid);
  auto shrink = [](auto **array, long long n) {
    // An on-demand array that does not exist counts as shrunk.
    if (!*array) return true;
    auto *smaller = qv::realloc_array(*array, n);
    if (!smaller) return false;
    *array = smaller;
    return true;
  };
  // One entry for the unused number 0 and one to spare: 4 vertices get 6 entries.
  const long long vn = nv + 2LL;
  const long long tn = nt + 2LL;
  // Stamps and marks are merely cut to length; their values do not follow the triangles to the new
  // numbers.
  const bool ok = shrink(&r->vertices, vn) && shrink(&r->uv_metrics, vn) && shrink(&r->sizes, vn) &&
                  shrink(&r->vertex_stamps, vn) && shrink(&r->triangles, tn) && shrink(&r->circles, tn) &&
                  shrink(&r->neighbours, 3 * tn) && shrink(&r->triangle_marks, tn) &&
                  shrink(&r->triangle_stamps, tn);
  // Set even when a shrink failed, since the data is already packed and an array that stayed
  // longer still holds it.
  r->vertex_count = r->vertex_capacity = nv;
  r->triangle_count = r->triangle_capacity = nt;
  return ok ? 0 : QUORVANE_STATUS_NOMEM;
}

// ---------------------------------------------------------------------------
// Messages.

int pxr_fmc_message(pxr_fmc *r, int code, const char *text) {
  // Without a receiver the message is dropped, and that counts as success.
  if (!r->base) return 0;
  return r->base->send_uncut("Plexura", code, text);
}

// ---------------------------------------------------------------------------
// Vertex grid. Cells are measured from the box minimum, so the grid covers
// the boundary's box and not the lower-left part of the square.

int pxr_fm_core_grid_rebuild(pxr_fmc *r) {
  // Aims at about ten vertex slots per cell: a capacity of 999 gives 100 cells, a root of 10, and
  // n = 11. The result is at least 2.
  const int n = static_cast<int>(std::ceil(std::sqrt((r->vertex_capacity + 1) / 10.0))) + 1;
  // A change of less than 5 percent keeps the present grid as it is, contents included: going from
  // 100 to 103 does nothing, going to 106 rebuilds.
  if (r->vertex_grid && std::abs(n - r->vertex_grid->frame().n[0]) < 0.05 * r->vertex_grid->frame().n[0]) return 0;
  const int counts[2] = {n, n};
  double side[2] = {(r->box_max[0] - r->box_min[0]) / n, (r->box_max[1] - r->box_min[1]) / n};
  // A box without width in one direction would give cells of size zero.
  for (double &x : side)
    if (!(x > 0)) x = 1;
  qv::grid_frame<2> frame;
  auto *grid = frame.lay(r->box_min, side, counts, qv::grid_order::last_axis_fastest)
                   ? qv::create<qv::bucket_grid<2>>()
                   : nullptr;
  // The new grid is made ready before the old one is destroyed, so a failure leaves the record
  // with the grid it had.
  if (!grid || !grid->reset(frame) || !grid->reserve(static_cast<std::size_t>(std::max(r->vertex_count, 1)))) {
    qv::destroy(grid);
    return QUORVANE_STATUS_NOMEM;
  }
  qv::destroy(r->vertex_grid);
  r->vertex_grid = grid;
  // The grid pointer is already replaced, because the insert goes through the record.
  for (int i = 1; i <= r->vertex_count; ++i)
    if (r->vertices[i].triangle != 0) pxr_fm_core_grid_insert(r, i);
  return 0;
}

void pxr_fm_core_grid_insert(pxr_fmc *r, int vertex) {
  if (r->vertex_grid) r->vertex_grid->insert(vertex, pxr_fmc_uv(r, vertex));
}

// Returns 0 both without a grid and when nothing is found, as vertex numbers start at 1.
int pxr_fm_core_grid_find(const pxr_fmc *r, const double uv[2]) {
  if (!r->vertex_grid) return 0;
  const qv::bucket_grid<2> &g = *r->vertex_grid;
  const int e = g.latest_near(uv, g.frame().n[0] / 2);
  // The search returns an entry of the grid, which has to be turned into the vertex number stored
  // there.
  return e != 0 ? g.item(e) : 0;
}

void pxr_fm_core_grid_free(pxr_fmc *r) {
  qv::destroy(r->vertex_grid);
  // Insert and find test this pointer, so they turn into no-ops until the grid is rebuilt.
  r->vertex_grid = nullptr;
}
