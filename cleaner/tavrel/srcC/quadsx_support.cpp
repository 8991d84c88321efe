#include "cleaner/tavrel/srcC/quadsx_support.h"

#include <cstring>

#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "quorvane/alloc.h"

namespace tavrel {

namespace {

const double *at3(const double *xyz, word k) { return xyz + 3 * (k - 1); }

// The n corners in slot order, each from the mesh or, for a listed slot,
// the next given point.
void corners(const int *slots, int n, const word *vertices, int count, const double *points, const double *xyz,
             const double *out[4]) {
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

std::int32_t grown(std::int32_t count) { return count <= 373 ? 21 : count / 17; }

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
  for (int c = 0; c < 2; ++c) uv_out[c] = (a * p[c] + b * q[c]) / (a + b);
  return evaluate(uv_out, xyz_out, mesh);
}

bool quadsx_centroid_point(const double *points, int n, double uv_out[2], double xyz_out[3], const quadsx_mesh &mesh) {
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

pair_hash *pair_hash_new(pair_hash_fn hash, pair_compare_fn compare, std::int32_t entry_width, std::int32_t buckets,
                         std::int32_t capacity) {
  if (buckets <= 0 || entry_width <= 0 || capacity < 0) return nullptr;
  auto *table = static_cast<pair_hash *>(quorvane_calloc(1, sizeof(pair_hash)));
  if (table == nullptr) return nullptr;
  table->hash = hash;
  table->compare = compare;
  table->entry_width = entry_width;
  table->entries = static_cast<unsigned char *>(quorvane_calloc(static_cast<std::size_t>(capacity) + 1,
                                                                static_cast<std::size_t>(entry_width)));
  table->next = static_cast<std::int32_t *>(quorvane_calloc(static_cast<std::size_t>(capacity) + 1, sizeof(std::int32_t)));
  table->heads = static_cast<std::int32_t *>(quorvane_calloc(static_cast<std::size_t>(buckets), sizeof(std::int32_t)));
  if (table->entries == nullptr || table->next == nullptr || table->heads == nullptr) {
    pair_hash_free(table);
    return nullptr;
  }
  table->capacity = capacity;
  table->bucket_count = buckets;
  return table;
}

int pair_hash_reserve(pair_hash *table, std::int32_t buckets, std::int32_t capacity) {
  if (capacity != 0 && capacity != table->capacity) {
    const std::size_t slots = static_cast<std::size_t>(capacity) + 1;
    void *entries = quorvane_realloc(table->entries, slots * static_cast<std::size_t>(table->entry_width));
    if (entries == nullptr) return -5;
    table->entries = static_cast<unsigned char *>(entries);
    void *next = quorvane_realloc(table->next, slots * sizeof(std::int32_t));
    if (next == nullptr) return -5;
    table->next = static_cast<std::int32_t *>(next);
    for (std::int32_t i = table->capacity + 1; i <= capacity; ++i) table->next[i] = 0;
    table->capacity = capacity;
  }
  if (buckets != 0 && buckets != table->bucket_count) {
    void *heads = quorvane_realloc(table->heads, static_cast<std::size_t>(buckets) * sizeof(std::int32_t));
    if (heads == nullptr) return -5;
    table->heads = static_cast<std::int32_t *>(heads);
    for (std::int32_t i = table->bucket_count; i < buckets; ++i) table->heads[i] = 0;
    table->bucket_count = buckets;
  }
  return 0;
}

void pair_hash_free(pair_hash *table) {
  if (table == nullptr) return;
  quorvane_free(table->entries);
  quorvane_free(table->next);
  quorvane_free(table->heads);
  quorvane_free(table);
}

std::int32_t pair_hash_find_or_insert(pair_hash *table, const void *key) {
  std::int32_t bucket = table->hash(table, key);
  std::int32_t last = 0;
  for (std::int32_t e = table->heads[bucket]; e != 0; e = table->next[e]) {
    if (table->compare(table, e, key) == 0) return e;
    last = e;
  }
  if (table->count == table->capacity && pair_hash_reserve(table, 0, table->capacity + grown(table->count)) != 0)
    return -5;
  std::int32_t e = ++table->count;
  std::memcpy(table->entries + static_cast<std::size_t>(e) * static_cast<std::size_t>(table->entry_width), key,
              static_cast<std::size_t>(table->entry_width));
  table->next[e] = 0;
  if (last == 0) table->heads[bucket] = e;
  else table->next[last] = e;
  return e;
}

std::int32_t pair_hash_unordered(const pair_hash *table, const void *key) {
  std::int32_t pair[2];
  std::memcpy(pair, key, sizeof pair);
  // 32-bit signed arithmetic, as the tables were laid out for; a negative
  // remainder folds back into range.
  std::int32_t sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(pair[0]) + static_cast<std::uint32_t>(pair[1]));
  std::int32_t bucket = sum % table->bucket_count;
  return bucket < 0 ? bucket + table->bucket_count : bucket;
}

int pair_equal_unordered(const pair_hash *table, std::int32_t entry, const void *key) {
  std::int32_t a[2], b[2];
  std::memcpy(a, table->entries + static_cast<std::size_t>(entry) * static_cast<std::size_t>(table->entry_width), sizeof a);
  std::memcpy(b, key, sizeof b);
  return (a[0] == b[0] && a[1] == b[1]) || (a[0] == b[1] && a[1] == b[0]) ? 0 : 1;
}

int pair_equal_ordered(const pair_hash *table, std::int32_t entry, const void *key) {
  std::int32_t a[2], b[2];
  std::memcpy(a, table->entries + static_cast<std::size_t>(entry) * static_cast<std::size_t>(table->entry_width), sizeof a);
  std::memcpy(b, key, sizeof b);
  return a[0] == b[0] && a[1] == b[1] ? 0 : 1;
}

word quadsx_mark_vertices(quadsx_mesh &mesh, word contour_vertices, word component_count,
                          const word *component_edge_counts, const word *edges) {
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
  if (!grow_zeroed(mesh.xyz, 3 * old, 3 * slots) || !grow_zeroed(mesh.uv, 2 * old, 2 * slots) ||
      !grow_zeroed(mesh.vertex_mark, old + 1, slots + 1)) {
    mesh.short_of_memory = 1;
    return false;
  }
  mesh.vertex_count = slots;
  return true;
}

bool quadsx_grow_table(word *&table, word words) { return grow_zeroed(table, 0, words); }

int quadsx_slot_of(const quadsx_element &e, word v) {
  for (word s = 0; s < e.nb_vertices && s < 4; ++s)
    if (e.vertices[s] == v) return static_cast<int>(s);
  return -1;
}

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
  processor.elements = records;
  processor.element_count = e;
  mesh.element_count = e;
  return e;
}

int quadsx_build_adjacency(quadsx_processor &processor) {
  const std::int32_t m = static_cast<std::int32_t>(processor.element_count);
  if (m < 1) return -5;
  pair_hash *edges = pair_hash_new(pair_hash_unordered, pair_equal_unordered, 8, 2 * m, 3 * m);
  std::int32_t set_count = 3 * m;
  auto *sets = static_cast<pair_hash **>(quorvane_calloc(static_cast<std::size_t>(set_count), sizeof(pair_hash *)));
  auto release = [&] {
    for (std::int32_t i = 0; sets != nullptr && i < set_count; ++i) pair_hash_free(sets[i]);
    quorvane_free(sets);
    pair_hash_free(edges);
  };
  if (edges == nullptr || sets == nullptr) {
    release();
    return -5;
  }
  for (std::int32_t e = 1; e <= m; ++e) {
    const quadsx_element &r = processor.elements[e];
    const std::int32_t n = static_cast<std::int32_t>(r.nb_vertices);
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t key[2] = {static_cast<std::int32_t>(r.vertices[i % n]), static_cast<std::int32_t>(r.vertices[(i + 1) % n])};
      std::int32_t k = pair_hash_find_or_insert(edges, key);
      if (k == -5) {
        release();
        return -5;
      }
      if (k > set_count) {  // more distinct edges than sets: the array grows with the hash
        std::int32_t more = edges->capacity;
        void *grown_sets = quorvane_realloc(sets, static_cast<std::size_t>(more) * sizeof(pair_hash *));
        if (grown_sets == nullptr) {
          release();
          return -5;
        }
        sets = static_cast<pair_hash **>(grown_sets);
        for (std::int32_t j = set_count; j < more; ++j) sets[j] = nullptr;
        set_count = more;
      }
      pair_hash *&set = sets[k - 1];
      if (set == nullptr) set = pair_hash_new(pair_hash_unordered, pair_equal_ordered, 8, 3, 4);
      const std::int32_t entry[2] = {e, i};
      if (set == nullptr || pair_hash_find_or_insert(set, entry) == -5) {
        release();
        return -5;
      }
    }
  }
  // Each edge's users linked in a cycle, in the order they came.
  for (std::int32_t k = 0; k < edges->count; ++k) {
    const pair_hash *set = sets[k];
    if (set == nullptr || set->count < 2) continue;
    for (std::int32_t j = 1; j <= set->count; ++j) {
      std::int32_t self[2], next[2];
      std::memcpy(self, set->entries + 8 * static_cast<std::size_t>(j), sizeof self);
      std::memcpy(next, set->entries + 8 * static_cast<std::size_t>(j % set->count + 1), sizeof next);
      quadsx_element &r = processor.elements[self[0]];
      r.neighbours[self[1] - 1] = next[0];
      r.neighbour_edges[self[1] - 1] = next[1];
    }
  }
  release();
  return 0;
}

}  // namespace tavrel
