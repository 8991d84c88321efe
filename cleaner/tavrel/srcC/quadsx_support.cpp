/*
 * Supplies the small operations from which local edits of the patch mesh are built. A trial point
 * is blended in (u, v), lifted to space by one shared evaluator and scored by the quality
 * functions without touching the mesh; quadsx_set_vertex then stores it. Topology lives in the
 * processor's records: quadsx_processor_init copies them from the mesh table, and
 * quadsx_build_adjacency then links them, relying on the neighbours being zero. Running out of
 * memory in quadsx_reserve_vertices or quadsx_append_element also sets the mesh's short_of_memory
 * flag.
 */
#include "cleaner/tavrel/srcC/quadsx_support.h"

#include <cstring>

#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "common/containers/qv_containers.h"
#include "quorvane/alloc.h"

namespace tavrel {

namespace {

// Numbers start at 1, so vertex 1 sits at offset 0. A triangle's fourth 0 must not get here, as it
// would point before the array.
const double *at3(const double *xyz, word k) { return xyz + 3 * (k - 1); }

// The n corners in slot order, each from the mesh or, for a listed slot,
// the next given point.
void corners(const int *slots, int n, const word *vertices, int count, const double *points, const double *xyz,
             const double *out[4]) {
  // Points are handed out as s rises, not in the order of the list: with slots {3, 1}, slot 1
  // takes the first point and slot 3 the second. List the slots in ascending order to keep each
  // point with its slot.
  int used = 0;
  for (int s = 0; s < count; ++s) {
    out[s] = at3(xyz, vertices[s]);
    for (int i = 0; i < n; ++i)
      if (slots[i] == s) out[s] = points + 3 * used++;
  }
}

bool evaluate(const double uv[2], double xyz[3], const quadsx_mesh &mesh) {
  if (mesh.algorithm < 0 || mesh.surface == nullptr) {
    xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0.0;
    return true;
  }
  return mesh.surface(mesh.surface_user_data, uv, xyz, 1) == 0;
}

}  // namespace

double quadsx_quad_quality(const double *xyz, const word vertices[4], word &fold) {
  double q = 0.0;
  pm_quad_quality(at3(xyz, vertices[0]), at3(xyz, vertices[1]), at3(xyz, vertices[2]), at3(xyz, vertices[3]), q,
                  fold);
  return q;
}

double quadsx_tri_quality(const double *xyz, const word vertices[3]) {
  double q = 0.0;
  pm_tri_quality(3, at3(xyz, vertices[0]), at3(xyz, vertices[1]), at3(xyz, vertices[2]), 1, q);
  return q;
}

double quadsx_quad_quality_with_point(int k, const word vertices[4], const double point[3], const quadsx_mesh &mesh,
                                      word &fold) {
  return quadsx_quad_quality_with_points(&k, 1, vertices, point, mesh, fold);
}

double quadsx_quad_quality_with_points(const int *slots, int n, const word vertices[4], const double *points,
                                       const quadsx_mesh &mesh, word &fold) {
  const double *p[4];
  corners(slots, n, vertices, 4, points, mesh.xyz, p);
  double q = 0.0;
  pm_quad_quality(p[0], p[1], p[2], p[3], q, fold);
  return q;
}

double quadsx_tri_quality_with_points(const int *slots, int n, const word vertices[3], const double *points,
                                      const quadsx_mesh &mesh) {
  const double *p[4];
  corners(slots, n, vertices, 3, points, mesh.xyz, p);
  double q = 0.0;
  pm_tri_quality(3, p[0], p[1], p[2], 1, q);
  return q;
}

bool quadsx_midpoint_of_vertices(word a, word b, double uv_out[2], double xyz_out[3], const quadsx_mesh &mesh) {
  return quadsx_midpoint_of_points(mesh.uv + 2 * (a - 1), mesh.uv + 2 * (b - 1), uv_out, xyz_out, mesh);
}

bool quadsx_midpoint_of_points(const double p[2], const double q[2], double uv_out[2], double xyz_out[3],
                               const quadsx_mesh &mesh) {
  return quadsx_weighted_point(p, q, uv_out, xyz_out, mesh, 1.0, 1.0);
}

bool quadsx_weighted_point(const double p[2], const double q[2], double uv_out[2], double xyz_out[3],
                           const quadsx_mesh &mesh, double a, double b) {
  // The blend is done in (u, v) and then evaluated, so the point lies on the surface rather than
  // on the chord. With p = (0, 0), q = (4, 0), a = 1 and b = 3 it gives (3, 0). a + b must not be
  // 0.
  for (int c = 0; c < 2; ++c) uv_out[c] = (a * p[c] + b * q[c]) / (a + b);
  return evaluate(uv_out, xyz_out, mesh);
}

bool quadsx_centroid_point(const double *points, int n, double uv_out[2], double xyz_out[3], const quadsx_mesh &mesh) {
  // Cleared before the points are read, so uv_out must not overlap them. With n = 0 the division
  // is skipped and (0, 0) is evaluated.
  uv_out[0] = uv_out[1] = 0.0;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c) uv_out[c] += points[2 * i + c];
  for (int c = 0; c < 2 && n > 0; ++c) uv_out[c] /= n;
  return evaluate(uv_out, xyz_out, mesh);
}

void quadsx_set_vertex(word k, const double uv[2], const double xyz[3], quadsx_mesh &mesh) {
  std::memcpy(mesh.uv + 2 * (k - 1), uv, 2 * sizeof(double));
  std::memcpy(mesh.xyz + 3 * (k - 1), xyz, 3 * sizeof(double));
}

word quadsx_mark_vertices(quadsx_mesh &mesh, word contour_vertices, word component_count,
                          const word *component_edge_counts, const word *edges) {
  // Marks are only set here, apart from this unused slot, so vertices that are on neither the
  // contour nor an open line keep the mark they came with.
  mesh.vertex_mark[0] = 0;
  word triangles = 0;
  for (word e = 1; e <= mesh.element_count; ++e) {
    const word *v = mesh.element_vertices + 4 * (e - 1);
    word count = 0;
    for (int k = 0; k < 4; ++k)
      if (v[k] >= 1 && v[k] <= contour_vertices) {
        ++count;
        mesh.vertex_mark[v[k]] = 1;
      }
    mesh.contour_vertex_count[e] = count;
    if (v[3] == 0 && count > 0) ++triangles;
  }
  word first = component_count > 0 ? component_edge_counts[0] : 0;
  for (word c = 1; c < component_count; ++c) {
    const word n = component_edge_counts[c];
    const word *line = edges + 2 * first;
    // Advanced before the closed-line test, so that a skipped component still moves the offset to
    // the next one.
    first += n;
    if (n <= 0 || line[2 * (n - 1) + 1] == line[0]) continue;  // closed
    for (word i = 0; i < n; ++i) {
      word a = line[2 * i], b = line[2 * i + 1];
      mesh.vertex_mark[a] = -b;
      mesh.vertex_mark[b] = -a;
    }
  }
  return triangles;
}

namespace {

template <class T>
bool grow_zeroed(T *&array, word old_count, word new_count) {
  // At least one item is requested, so a null result can only mean failure. The old block then
  // still belongs to the caller's pointer.
  void *p = quorvane_realloc(array, static_cast<std::size_t>(new_count > 0 ? new_count : 1) * sizeof(T));
  if (p == nullptr) return false;
  array = static_cast<T *>(p);
  for (word i = old_count; i < new_count; ++i) array[i] = T{};
  return true;
}

}  // namespace

bool quadsx_reserve_vertices(quadsx_mesh &mesh, word slots) {
  const word old = mesh.vertex_count;
  if (slots <= old) return true;
  // The marks need one item more than the vertices for their unused slot 0. The vertex count is
  // raised only once all three arrays have grown, so a retry zeroes again from the same old end.
  if (!grow_zeroed(mesh.xyz, 3 * old, 3 * slots) || !grow_zeroed(mesh.uv, 2 * old, 2 * slots) ||
      !grow_zeroed(mesh.vertex_mark, old + 1, slots + 1)) {
    mesh.short_of_memory = 1;
    return false;
  }
  mesh.vertex_count = slots;
  return true;
}

// An old count of 0 zeroes the whole table, so its former contents are not kept.
bool quadsx_grow_table(word *&table, word words) { return grow_zeroed(table, 0, words); }

int quadsx_slot_of(const quadsx_element &e, word v) {
  // Stopping at nb_vertices keeps a triangle's fourth 0 from matching a search for 0.
  for (word s = 0; s < e.nb_vertices && s < 4; ++s)
    if (e.vertices[s] == v) return static_cast<int>(s);
  return -1;
}

// Changes every matching slot, so an old value of 0 would fill all the free ones. The
// neighbour_edges entries stay as they were.
void quadsx_replace_neighbour(quadsx_element &e, word old, word value) {
  for (word &s : e.neighbours)
    if (s == old) s = value;
}

void quadsx_add_neighbour(quadsx_element &e, word value) {
  for (word &s : e.neighbours)
    if (s == 0) {
      s = value;
      return;
    }
}

bool quadsx_processor_init(quadsx_processor &processor, const quadsx_mesh &mesh) {
  // Overwrites the object without freeing its records, so one already in use has to be released
  // first.
  processor = quadsx_processor{};
  const word n = mesh.element_count > 0 ? mesh.element_count : 0;
  auto *records = static_cast<quadsx_element *>(quorvane_calloc(static_cast<std::size_t>(n) + 1, sizeof(quadsx_element)));
  if (records == nullptr) return false;
  for (word e = 1; e <= n; ++e) {
    quadsx_element &r = records[e];
    r.number = e;
    std::memcpy(r.vertices, mesh.element_vertices + 4 * (e - 1), sizeof r.vertices);
    r.nb_vertices = r.vertices[3] == 0 ? 3 : 4;
  }
  processor.elements = records;
  processor.element_count = n;
  return true;
}

void quadsx_processor_release(quadsx_processor &processor) {
  quorvane_free(processor.elements);
  processor = quadsx_processor{};
}

word quadsx_append_element(quadsx_processor &processor, quadsx_mesh &mesh) {
  const word e = processor.element_count + 1;
  auto *counts =
      static_cast<word *>(quorvane_realloc(mesh.contour_vertex_count, static_cast<std::size_t>(e + 1) * sizeof(word)));
  if (counts == nullptr) {
    mesh.short_of_memory = 1;
    return 0;
  }
  // Stored at once because the reallocation may have moved the block; the mesh must not keep the
  // old pointer if the next allocation fails.
  mesh.contour_vertex_count = counts;
  counts[e] = 0;
  auto *records = static_cast<quadsx_element *>(
      quorvane_realloc(processor.elements, static_cast<std::size_t>(e + 1) * sizeof(quadsx_element)));
  if (records == nullptr) {  // the longer count array is harmless
    mesh.short_of_memory = 1;
    return 0;
  }
  records[e] = quadsx_element{};
  records[e].number = e;
  // The records may have moved, so references to elements taken before the call must be fetched
  // again. The mesh's element_vertices table does not grow here; the new element exists only as a
  // record.
  processor.elements = records;
  processor.element_count = e;
  mesh.element_count = e;
  return e;
}

int quadsx_build_adjacency(quadsx_processor &processor) {
  const int m = static_cast<int>(processor.element_count);
  if (m < 1) return -5;
  // Edges numbered in order of first use; each edge's users (element,
  // local edge) in the order they came.
  qv::pair_key_set *edges = qv::key_set_new<qv::pair_key>(2 * m, 3 * m);
  int set_count = 3 * m;
  auto *sets = static_cast<qv::ordered_pair_key_set **>(
      quorvane_calloc(static_cast<std::size_t>(set_count), sizeof(qv::ordered_pair_key_set *)));
  auto release = [&] {
    for (int i = 0; sets != nullptr && i < set_count; ++i) qv::key_set_free(sets[i]);
    quorvane_free(sets);
    qv::key_set_free(edges);
  };
  if (edges == nullptr || sets == nullptr) {
    release();
    return -5;
  }
  for (int e = 1; e <= m; ++e) {
    const quadsx_element &r = processor.elements[e];
    const int n = static_cast<int>(r.nb_vertices);
    for (int i = 1; i <= n; ++i) {
      // For the triangle (7, 8, 9), i = 1 gives the edge 8-9, i = 2 gives 9-7 and i = 3 gives 7-8.
      const qv::int_pair key = {static_cast<int>(r.vertices[i % n]), static_cast<int>(r.vertices[(i + 1) % n])};
      const int k = qv::key_set_insert(edges, key);
      if (k == 0) {
        release();
        return -5;
      }
      // A single quadrangle already gets here: m = 1 allows 3 sets, and its fourth edge gets
      // number 4. New entries are nulled and set_count is raised, so release covers them as well.
      if (k > set_count) {  // more distinct edges than sets: the array grows with the edges
        const int more = edges->capacity;
        void *grown_sets = quorvane_realloc(sets, static_cast<std::size_t>(more) * sizeof(qv::ordered_pair_key_set *));
        if (grown_sets == nullptr) {
          release();
          return -5;
        }
        sets = static_cast<qv::ordered_pair_key_set **>(grown_sets);
        for (int j = set_count; j < more; ++j) sets[j] = nullptr;
        set_count = more;
      }
      qv::ordered_pair_key_set *&set = sets[k - 1];
      if (set == nullptr) set = qv::key_set_new<qv::ordered_pair_key>(3, 4);
      if (set == nullptr || qv::key_set_insert(set, qv::int_pair{e, i}) == 0) {
        release();
        return -5;
      }
    }
  }
  // Each edge's users linked in a cycle, in the order they came.
  for (int k = 0; k < edges->count; ++k) {
    const qv::ordered_pair_key_set *set = sets[k];
    // A border edge is passed over without clearing its slot, so the neighbours must be 0 on
    // entry.
    if (set == nullptr || set->count < 2) continue;
    for (int j = 1; j <= set->count; ++j) {
      // Keys count from 1 and the last wraps to the first: with three users, 1 links to 2, 2 to 3
      // and 3 to 1.
      const qv::int_pair self = set->keys[j], next = set->keys[j % set->count + 1];
      quadsx_element &r = processor.elements[self.a];
      r.neighbours[self.b - 1] = next.a;
      r.neighbour_edges[self.b - 1] = next.b;
    }
  }
  release();
  return 0;
}

}  // namespace tavrel
