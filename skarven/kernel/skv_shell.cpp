// Edge shells and the ring-triangulation table. The table is the library's
// only process-wide data: built once on first use, read-only after.

#include "skarven/kernel/skv_shell.h"

#include <algorithm>

#include "common/containers/linked_table.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh_file.h"
#include "skarven/kernel/skv_locate.h"

// Overwrites the struct without freeing, so a shell in use must be released first. On SKV_NOMEM an
// array already made stays in the shell for skv_edge_shell_release.
int skv_edge_shell_init(skv_edge_shell *shell, int capacity) {
  *shell = skv_edge_shell{};
  shell->tetras = qv::int_array_new(capacity);
  shell->ring = qv::int_array_new(capacity);
  return shell->tetras && shell->ring ? SKV_OK : SKV_NOMEM;
}

void skv_edge_shell_release(skv_edge_shell *shell) {
  if (!shell) return;
  qv::int_array_free(shell->tetras);
  qv::int_array_free(shell->ring);
  shell->tetras = shell->ring = nullptr;
}

// Parity of the order a, b, c, fourth vertex against the stored order: 1 even, -1 odd, 0 when one
// of the three is not in t. No coordinates are read. For a stored (7, 8, 9, 5), asking 8, 7, 9
// gives positions 1, 0, 2, 3: one inversion, hence -1.
int skv_tetra_orientation_sign(const skv_kernel *kernel, int t, int a, int b, int c) {
  const int *tv = skv_tetra_of(kernel, t);
  int position[4] = {-1, -1, -1, -1};
  const int wanted[3] = {a, b, c};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      if (skv_abs(tv[j]) == wanted[i]) position[i] = j;
  if (position[0] < 0 || position[1] < 0 || position[2] < 0) return 0;
  // The positions 0 to 3 add up to 6, which leaves the place of the fourth vertex.
  position[3] = 6 - position[0] - position[1] - position[2];
  int inversions = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) inversions += position[i] > position[j];
  return inversions % 2 == 0 ? 1 : -1;
}

namespace {

bool passes_filters(const skv_kernel *kernel, const skv_edge_shell *shell, int t) {
  // Region 0 lifts the limit. Otherwise only its low 16 bits count, so 65537 matches tag 1, and
  // without a tag array nothing passes.
  if (shell->region != 0 && (!kernel->tetra_tags16a || kernel->tetra_tags16a[t] != (shell->region & 0xffff)))
    return false;
  return shell->max_tetra == 0 || t <= shell->max_tetra;
}

int position_of(const skv_kernel *kernel, int t, int v) {
  const int *tv = skv_tetra_of(kernel, t);
  for (int j = 0; j < 4; ++j)
    if (skv_abs(tv[j]) == v) return j;
  return -1;
}

}  // namespace

// Turns around the edge one tetrahedron at a time. Tetrahedron k holds a, b, ring[k] and the ring
// vertex after it: a closed ring p, q, r means abpq, abqr, abrp. An open shell covers only the
// side walked from the seed. A missing edge or a filtered-out seed gives SKV_OK with empty arrays.
// A seed set by the caller must contain both ends.
int skv_collect_edge_shell(skv_kernel *kernel, skv_edge_shell *shell, const void *, int *closed) {
  *closed = 0;
  shell->tetras->count = shell->ring->count = 0;
  shell->count = 0;
  const int a = shell->edge_a, b = shell->edge_b;
  if (shell->seed == 0) {
    int t = 0;
    const int status = skv_find_edge_tetra(kernel, a, b, &t);
    if (status != SKV_OK) return status;
    if (t == 0) return SKV_OK;
    shell->seed = t;
  }
  const int seed = shell->seed;
  if (!passes_filters(kernel, shell, seed)) return SKV_OK;
  int others[2], k = 0;
  for (int j = 0; j < 4 && k < 2; ++j) {
    const int x = skv_abs(skv_tetra_of(kernel, seed)[j]);
    if (x != a && x != b) others[k++] = x;
  }
  if (k < 2) return SKV_OK;
  int r = others[0], next_r = others[1];
  // Fixes the turning sense, so that it does not depend on the order in which the seed stores its
  // vertices.
  if (skv_tetra_orientation_sign(kernel, seed, a, b, r) <= 0) std::swap(r, next_r);
  int t = seed;
  for (;;) {
    if (qv::int_array_push(shell->tetras, t) == 0 || qv::int_array_push(shell->ring, r) == 0) {
      shell->count = shell->tetras->count;
      return SKV_NOMEM;
    }
    // Neighbour j lies across the face opposite vertex j, so leaving r behind crosses the face a,
    // b, next_r.
    const int following = skv_neighbours_of(kernel, t)[position_of(kernel, t, r)];
    if (following == 0 || following == seed || !passes_filters(kernel, shell, following)) {
      *closed = following == seed;
      break;
    }
    // The vertex of the next tetrahedron off the face (a, b, next_r).
    const int *fv = skv_tetra_of(kernel, following);
    int beyond = 0;
    for (int j = 0; j < 4; ++j) {
      const int x = skv_abs(fv[j]);
      if (x != a && x != b && x != next_r) beyond = x;
    }
    t = following;
    r = next_r;
    if (beyond == 0 || position_of(kernel, t, a) < 0 || position_of(kernel, t, b) < 0) {
      // Off the edge: the shell stops open here, t pushed.
      if (qv::int_array_push(shell->tetras, t) == 0 || qv::int_array_push(shell->ring, r) == 0) {
        shell->count = shell->tetras->count;
        return SKV_NOMEM;
      }
      break;
    }
    next_r = beyond;
  }
  shell->count = shell->tetras->count;
  return SKV_OK;
}

// Gives 0 for a null or empty table. The bucket comes from the vertex sum, which ignores order: 2,
// 5, 9 and 9, 2, 5 both give 16. Code that fills the table must use the same sum.
int skv_find_face(const skv_constraint_table *table, int a, int b, int c) {
  const int face[3] = {a, b, c};
  int e = 0;
  if (table && table->heads && table->bucket_count > 0) {
    const unsigned bucket = (static_cast<unsigned>(a) + static_cast<unsigned>(b) + static_cast<unsigned>(c)) %
                            static_cast<unsigned>(table->bucket_count);
    e = qv::link_chain<int>{table->next}.find(table->heads[bucket], [table, &face](int n) {
      const int *s = table->entries + 3L * n;
      int hits = 0;
      for (int i = 0; i < 3; ++i) hits += s[i] == face[0] || s[i] == face[1] || s[i] == face[2];
      // Without the test for distinct vertices, a stored (4, 4, 7) would score three hits against
      // 4, 7, 9.
      return hits == 3 && s[0] != s[1] && s[1] != s[2] && s[0] != s[2];
    });
  }
  return e;
}

int skv_find_edge(const skv_constraint_table *table, int a, int b) {
  int e = 0;
  if (table && table->heads && table->bucket_count > 0) {
    const unsigned bucket = (static_cast<unsigned>(a) + static_cast<unsigned>(b)) % static_cast<unsigned>(table->bucket_count);
    e = qv::link_chain<int>{table->next}.find(table->heads[bucket], [table, a, b](int n) {
      const int *s = table->entries + 2L * n;
      return (s[0] == a && s[1] == b) || (s[0] == b && s[1] == a);
    });
  }
  return e;
}

int skv_find_aux_edge(const skv_kernel *kernel, int a, int b) { return skv_find_edge(kernel->face_edges_table, a, b); }

int skv_find_aux_face(const skv_kernel *kernel, int a, int b, int c) {
  return skv_find_face(kernel->added_faces_table, a, b, c);
}

// An empty shell writes no file and returns SKV_OK. Vertices get local numbers from 1 in order of
// first use, the edge ends first, and keep their kernel number as tag.
int skv_write_edge_shell_mesh(skv_kernel *kernel, const skv_edge_shell *shell, const char *file) {
  const int n = shell->tetras ? shell->tetras->count : 0, m = shell->ring ? shell->ring->count : 0;
  if (n == 0 || m == 0) return SKV_OK;
  qv::key_map<qv::int_key> *map = qv::key_map_new<qv::int_key>(m + 3, m + 3);
  if (!map) return SKV_NOMEM;
  int status = SKV_OK;
  int local = 0;
  auto number = [&](int v) {
    if (status == SKV_OK && !qv::key_map_find(map, v) && qv::key_map_put(map, v, ++local) == 0) status = SKV_NOMEM;
  };
  number(shell->edge_a);
  number(shell->edge_b);
  for (int k = 0; k < m; ++k) number(shell->ring->items[k]);
  quorvane_context_t *context = status == SKV_OK ? quorvane_context_new() : nullptr;
  if (status == SKV_OK && !context) status = SKV_NOMEM;
  quorvane_mesh_t *mesh = context ? quorvane_mesh_new_in_memory(context) : nullptr;
  if (status == SKV_OK && !mesh) status = SKV_NOMEM;
  if (status == SKV_OK) status = quorvane_mesh_set_vertex_count(mesh, local);
  if (status == SKV_OK) status = quorvane_mesh_set_tetrahedron_count(mesh, n);
  for (int e = 1; e <= local && status == SKV_OK; ++e) {
    // Relies on the map holding its keys in order of insertion from slot 1, which is the order of
    // the local numbers.
    const int v = map->set.keys[e];
    status = quorvane_mesh_set_vertex_coordinates(mesh, e, skv_coords_of(kernel, v));
    if (status == SKV_OK) status = quorvane_mesh_set_vertex_tag(mesh, e, &v);
  }
  for (int i = 0; i < n && status == SKV_OK; ++i) {
    const int *tv = skv_tetra_of(kernel, shell->tetras->items[i]);
    int vertices[4];
    for (int k = 0; k < 4; ++k) {
      const int *found = qv::key_map_find(map, skv_abs(tv[k]));
      vertices[k] = found ? *found : 1;
    }
    status = quorvane_mesh_set_tetrahedron_vertices(mesh, i + 1, vertices);
  }
  if (status == SKV_OK) status = quorvane_mesh_write_mesh(mesh, file);
  // Reached after failures as well. The mesh goes before the context it was made in.
  quorvane_mesh_delete(mesh);
  if (context) quorvane_context_delete(context);
  qv::key_map_free(map);
  return status;
}

// --- The ring-triangulation table ---------------------------------------------------

namespace {

// Holds zeros until build_ring_table has run, so readers must go through
// skv_ring_triangulation_table.
skv_ring_table g_ring_table;

// A non-owning callable: the generator recurses without allocating.
struct emit_ref {
  // Only the address is kept, so the callable must outlive the emit_ref.
  void *object;
  void (*call)(void *, const int (*)[3], int);
  template <class F>
  explicit emit_ref(F &f)
      : object(&f), call([](void *o, const int (*t)[3], int n) { (*static_cast<F *>(o))(t, n); }) {}
  void operator()(const int (*t)[3], int n) const { call(object, t, n); }
};

// Every triangulation of the polygon (p_1..p_m) in the table's order: apex
// triangle (p_1, p_2, p_k) for k ascending, the left polygon's
// triangulations outside, the right one's inside.
void triangulations(const int *polygon, int m, emit_ref emit) {
  if (m < 3) {
    // A two-vertex side has one triangulation, the empty one. Without this call the combinations
    // with the other side would never be emitted.
    emit(nullptr, 0);
    return;
  }
  // The side p_1 p_2 lies in exactly one triangle of a triangulation, so running over its apex
  // finds each triangulation once. For five vertices the three apexes yield 2, 1 and 2, five in
  // all.
  for (int k = 2; k < m; ++k) {
    int left[12], right[12];
    for (int i = 1; i <= k; ++i) left[i - 1] = polygon[i];
    right[0] = polygon[0];
    for (int i = k; i < m; ++i) right[i - k + 1] = polygon[i];
    const int apex[3] = {polygon[0], polygon[1], polygon[k]};
    auto on_left = [&](const int (*l)[3], int nl) {
      auto on_right = [&](const int (*r)[3], int nr) {
        // A polygon of 12 vertices, the largest built here, has 10 triangles. The array lives only
        // during the call, so a receiver must copy what it keeps.
        int all[10][3];
        for (int s = 0; s < 3; ++s) all[0][s] = apex[s];
        for (int i = 0; i < nl; ++i)
          for (int s = 0; s < 3; ++s) all[1 + i][s] = l[i][s];
        for (int i = 0; i < nr; ++i)
          for (int s = 0; s < 3; ++s) all[1 + nl + i][s] = r[i][s];
        emit(all, 1 + nl + nr);
      };
      triangulations(right, m - k + 1, emit_ref(on_right));
    };
    triangulations(left, k, emit_ref(on_left));
  }
}

int binomial3(int n) { return n < 3 ? 0 : n * (n - 1) * (n - 2) / 6; }

// Id of the triangle of sorted positions i < j < k.
int triangle_id(int i, int j, int k) {
  // Triangles with a smaller k come first, then those with a smaller i, then by j. For (2, 4, 5):
  // 4 triangles lie within positions 1 to 4, 3 more start at 1 and end at 5, and j - i - 1 adds 1,
  // so the id is 8.
  int rank = 0;
  for (int x = 1; x < i; ++x) rank += k - 1 - x;
  return binomial3(k - 1) + rank + (j - i - 1);
}

void build_ring_table() {
  skv_ring_table &table = g_ring_table;
  for (int k = 3; k <= 12; ++k)
    for (int i = 1; i < k; ++i)
      for (int j = i + 1; j < k; ++j) {
        int *row = table.ring_triangles[triangle_id(i, j, k)];
        row[0] = i;
        row[1] = j;
        row[2] = k;
      }
  // An id does not depend on the ring size, so a ring of n uses exactly the ids below this count,
  // 0 to 9 for n = 5.
  for (int n = 0; n <= 12; ++n) table.ring_triangle_count[n] = binomial3(n);
  int number = 0, entry = 0;
  for (int n = 0; n < 3; ++n) table.ring_size_range[n][0] = table.ring_size_range[n][1] = 0;
  for (int n = 3; n <= 12; ++n) {
    // The end of this range is exclusive, while triangulation_range ends on its last entry. Size 3
    // takes number 0, size 4 numbers 1 and 2, size 5 numbers 3 to 7. Up to size 12 the arrays must
    // hold 23713 triangulations and 227239 triangles.
    table.ring_size_range[n][0] = number;
    int polygon[12];
    for (int i = 0; i < n; ++i) polygon[i] = i + 1;
    auto store = [&](const int (*t)[3], int count) {
      table.triangulation_range[number][0] = entry;
      table.triangulation_range[number][1] = entry + count - 1;
      int sorted[10][3];
      for (int l = 0; l < count; ++l) {
        int s[3] = {t[l][0], t[l][1], t[l][2]};
        // triangle_id needs ascending positions, and the links below need all triangles of the
        // triangulation sorted first.
        std::sort(s, s + 3);
        std::copy(s, s + 3, sorted[l]);
        table.triangulation_triangles[entry + l] = triangle_id(s[0], s[1], s[2]);
      }
      for (int l = 0; l < count; ++l) {
        const int *s = sorted[l];
        const int edges[3][2] = {{s[0], s[1]}, {s[1], s[2]}, {s[2], s[0]}};
        for (int e = 0; e < 3; ++e) {
          const int u = std::min(edges[e][0], edges[e][1]), v = std::max(edges[e][0], edges[e][1]);
          // A negative code names a ring edge by its first position, -n for the closing one; a
          // positive code is the 1-based triangle across a diagonal. In (1,2,3), (1,3,4) for n =
          // 4, the first triangle gets -1, -2, 2 and the second 1, -3, -4.
          int code = 0;
          if (v == u + 1) {
            code = -u;
          } else if (u == 1 && v == n) {
            code = -n;
          } else {
            for (int o = 0; o < count && code == 0; ++o) {
              if (o == l) continue;
              const int *x = sorted[o];
              const bool has_u = x[0] == u || x[1] == u || x[2] == u, has_v = x[0] == v || x[1] == v || x[2] == v;
              if (has_u && has_v) code = o + 1;
            }
          }
          table.triangulation_links[entry + l][e] = code;
        }
      }
      entry += count;
      ++number;
    };
    triangulations(polygon, n, emit_ref(store));
    table.ring_size_range[n][1] = number;
  }
}

}  // namespace

const skv_ring_table &skv_ring_triangulation_table() {
  // The language's guarded initialisation of a local static: one thread
  // builds, the others wait.
  static const bool built = (build_ring_table(), true);
  (void)built;
  return g_ring_table;
}
