// On-demand arrays of the kernel: vertex-to-tetrahedron table, neighbours,
// circumspheres, flags, marks and tags, the per-vertex metric, the removal
// of flagged tetrahedra and the debug writers.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh_file.h"
#include "skarven/kernel/skv_kernel.h"

namespace {

// Compared after the increment: at 2000000000 the next value, 2000000001, exceeds the limit and
// the counter restarts at 1. The margin below the largest int keeps that increment from
// overflowing.
constexpr int kMarkLimit = 2000000000;
constexpr int kTagLimit = 65000;

template <class T>
void release(T *&array) {
  // The pointer must become null as well: the allocating functions here test it to decide whether
  // the array exists, and would otherwise hand out freed memory.
  quorvane_free(array);
  array = nullptr;
}

// A deleted tetrahedron keeps its number and is known by a 0 as first vertex; its other three
// entries may still hold old vertices, so loops over 1..nt must test this first.
bool live(const skv_kernel *kernel, int t) { return skv_tetra_of(kernel, t)[0] != 0; }

}  // namespace

// --- Vertex to tetrahedron ----------------------------------------------------

int skv_ensure_vertex_tetra_table(skv_kernel *kernel) {
  // An existing table is returned as it stands, without a refresh; after wider changes to the mesh
  // the caller needs the rebuild below.
  if (kernel->vertex_tetra) return SKV_OK;
  // Sized by nv_max, not nv, so vertices added up to that capacity have a slot already.
  kernel->vertex_tetra = qv::alloc_array<int>(kernel->nv_max > 0 ? kernel->nv_max : 1);
  if (!kernel->vertex_tetra) return SKV_NOMEM;
  skv_rebuild_vertex_tetra_table(kernel);
  return SKV_OK;
}

void skv_rebuild_vertex_tetra_table(skv_kernel *kernel) {
  if (!kernel->vertex_tetra) return;
  // Cleared first so that a vertex no live tetrahedron uses reads 0, which the segment walk takes
  // as having no tetrahedron to start from.
  std::memset(kernel->vertex_tetra, 0, sizeof(int) * static_cast<std::size_t>(kernel->nv));
  // Later tetrahedra overwrite earlier ones: a vertex held by live tetrahedra 3 and 12 ends with
  // 12. Callers may rely on getting some tetrahedron of the vertex, not a particular one.
  for (int t = 1; t <= kernel->nt; ++t)
    if (live(kernel, t)) skv_set_vertex_tetra_of(kernel, t);
}

void skv_set_vertex_tetra_of(skv_kernel *kernel, int t) {
  if (!kernel->vertex_tetra) return;
  const int *tv = skv_tetra_of(kernel, t);
  // Vertex numbers start at 1 and can carry a sign in the tetrahedron, so the sign is removed
  // before the number serves as an index.
  for (int i = 0; i < 4; ++i) kernel->vertex_tetra[skv_abs(tv[i]) - 1] = t;
}

void skv_free_vertex_tetra_table(skv_kernel *kernel) { release(kernel->vertex_tetra); }

// --- Neighbours ------------------------------------------------------------------

int skv_ensure_neighbours(skv_kernel *kernel) {
  if (kernel->tetra_neighbours) return SKV_OK;
  kernel->tetra_neighbours = qv::alloc_array<int>(4LL * (kernel->nt_max + 1));
  if (!kernel->tetra_neighbours) return SKV_NOMEM;
  const int status = skv_build_neighbours(kernel);
  // A table that could not be filled is released; if it stayed, the next call would find it
  // non-null and report it as ready.
  if (status != SKV_OK) skv_free_neighbours(kernel);
  return status;
}

// The faces are bucketed by their smallest vertex and matched within a
// bucket by the other two, sorted: linear in the mesh and local in memory,
// where a hash set of vertex triples (bucketed by their sum) spent 1.4 us
// a tetrahedron in long chains. A face with one user or more than two is
// left unlinked.
int skv_build_neighbours(skv_kernel *kernel) {
  if (!kernel->tetra_neighbours || kernel->nt < 1) return SKV_OK;
  const int nt = kernel->nt, nv = kernel->nv;
  // A face use is numbered 4 (t - 1) + j in an int, so the largest nt accepted is 536870911;
  // beyond that the build gives up with the out-of-memory status before allocating anything.
  if (4LL * nt + 1 > INT32_MAX) return SKV_NOMEM;
  struct use_key {
    long long key;  // the other two vertices, smaller first
    // The number is also the face's index in the neighbour table, and use / 4 + 1 gives the
    // tetrahedron back: face 2 of tetrahedron 3 is use 10, and 10 / 4 + 1 is 3.
    int use;        // 4 (t - 1) + j
  };
  int *start = qv::alloc_array<int>(nv + 2LL);
  use_key *uses = qv::alloc_array<use_key>(4LL * nt);
  if (!start || !uses) {
    quorvane_free(start);
    quorvane_free(uses);
    return SKV_NOMEM;
  }
  std::fill(start, start + nv + 2, 0);
  auto smallest = [](int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); };
  for (int t = 1; t <= nt; ++t) {
    if (!live(kernel, t)) continue;
    const int *tv = skv_tetra_of(kernel, t);
    for (int j = 0; j < 4; ++j) {
      const int *f = skv_opposite_face[j];
      // Counted one slot further on, so that the running sum leaves in start[v] the first position
      // of bucket v. With two faces in bucket 1 and three in bucket 2, start[1], start[2] and
      // start[3] become 0, 2 and 5.
      ++start[smallest(skv_abs(tv[f[0]]), skv_abs(tv[f[1]]), skv_abs(tv[f[2]])) + 1];
    }
  }
  for (int v = 1; v <= nv + 1; ++v) start[v] += start[v - 1];
  for (int t = 1; t <= nt; ++t) {
    if (!live(kernel, t)) continue;
    const int *tv = skv_tetra_of(kernel, t);
    for (int j = 0; j < 4; ++j) {
      const int *f = skv_opposite_face[j];
      int a = skv_abs(tv[f[0]]), b = skv_abs(tv[f[1]]), c = skv_abs(tv[f[2]]);
      // Three exchanges sort the triple: 5, 9, 2 becomes 5, 2, 9 and then 2, 5, 9. The face goes
      // to bucket 2 with key (5, 9), so both tetrahedra sharing it build the same key whatever
      // their vertex order.
      if (a > b) std::swap(a, b);
      if (b > c) std::swap(b, c);
      if (a > b) std::swap(a, b);
      uses[start[a]++] = use_key{(static_cast<long long>(b) << 32) | static_cast<unsigned>(c), 4 * (t - 1) + j};
    }
  }
  // start[v] is now the end of v's bucket, the beginning of v + 1's.
  int *neighbours = kernel->tetra_neighbours;
  int begin = 0;
  for (int v = 0; v <= nv; ++v) {
    const int end = start[v];
    // Sorting brings equal keys next to each other, which the scan for runs below depends on.
    std::sort(uses + begin, uses + end,
              [](const use_key &x, const use_key &y) { return x.key < y.key || (x.key == y.key && x.use < y.use); });
    for (int i = begin; i < end;) {
      int run = i + 1;
      while (run < end && uses[run].key == uses[i].key) ++run;
      // In a run of two, each use receives the tetrahedron of the other: uses 10 and 28 give
      // neighbours[10] = 28 / 4 + 1 = 8 and neighbours[28] = 10 / 4 + 1 = 3. Any other run length
      // writes 0. Slots of deleted tetrahedra are not written at all.
      for (int k = i; k < run; ++k)
        neighbours[uses[k].use] = run - i == 2 ? uses[k == i ? i + 1 : i].use / 4 + 1 : 0;
      i = run;
    }
    begin = end;
  }
  quorvane_free(start);
  quorvane_free(uses);
  return SKV_OK;
}

void skv_free_neighbours(skv_kernel *kernel) { release(kernel->tetra_neighbours); }

// --- Circumspheres -----------------------------------------------------------------

static void fill_circumspheres(skv_kernel *kernel) {
  // Centres and radii are indexed from t - 1, three doubles and one double each, unlike the mark
  // and tag arrays, which are indexed by t itself. Entries of deleted tetrahedra keep whatever
  // they held.
  for (int t = 1; t <= kernel->nt; ++t) {
    if (!live(kernel, t)) continue;
    const int *tv = skv_tetra_of(kernel, t);
    const int vertices[4] = {skv_abs(tv[0]), skv_abs(tv[1]), skv_abs(tv[2]), skv_abs(tv[3])};
    skv_circumsphere(kernel, vertices, kernel->tetra_circumcentres + 3 * static_cast<long>(t - 1),
                     kernel->tetra_circumradii + (t - 1));
  }
}

// Unlike the ensure functions, this recomputes every live tetrahedron even when the arrays exist.
// If only one allocation succeeds, that array stays in the kernel and a later call asks only for
// the other.
int skv_compute_circumspheres(skv_kernel *kernel) {
  const long long n = kernel->nt_max > 0 ? kernel->nt_max : 1;
  if (!kernel->tetra_circumcentres) kernel->tetra_circumcentres = qv::alloc_array<double>(3 * n);
  if (!kernel->tetra_circumradii) kernel->tetra_circumradii = qv::alloc_array<double>(n);
  if (!kernel->tetra_circumcentres || !kernel->tetra_circumradii) return SKV_NOMEM;
  fill_circumspheres(kernel);
  return SKV_OK;
}

// Does nothing, and still reports success, unless both arrays are there; it never allocates.
int skv_refresh_circumspheres(skv_kernel *kernel) {
  if (kernel->tetra_circumcentres && kernel->tetra_circumradii) fill_circumspheres(kernel);
  return SKV_OK;
}

void skv_free_circumspheres(skv_kernel *kernel) {
  release(kernel->tetra_circumcentres);
  release(kernel->tetra_circumradii);
}

// --- Flags, marks and tags -----------------------------------------------------------

int skv_ensure_tetra_flags(skv_kernel *kernel) {
  if (kernel->tetra_flags) return SKV_OK;
  // One flag per tetrahedron at t - 1, so no extra slot is needed for t = nt_max.
  kernel->tetra_flags = qv::alloc_array<unsigned char>(kernel->nt_max > 0 ? kernel->nt_max : 1);
  return kernel->tetra_flags ? SKV_OK : SKV_NOMEM;
}

int skv_free_tetra_flags(skv_kernel *kernel) {
  release(kernel->tetra_flags);
  return SKV_OK;
}

// An entry equal to the counter means visited in the current pass, so advancing the counter
// invalidates all older marks without touching the array. A newly allocated array restarts the
// counter at 0, and the first pass therefore uses 1. The extra element lets entries be indexed by
// numbers from 1 to capacity.
template <class T, class Counter>
static int next_counter(T *&array, Counter &counter, int capacity) {
  if (!array) {
    array = qv::alloc_array<T>(capacity + 1LL);
    if (!array) return SKV_NOMEM;
    counter = 0;
  }
  counter = static_cast<Counter>(counter + 1);
  return SKV_OK;
}

// Advances the counter; past its bound clears the whole array and restarts
// at 1.
template <class T, class Counter>
static int fresh_counter(T *&array, Counter &counter, int capacity, int limit) {
  const int status = next_counter(array, counter, capacity);
  if (status != SKV_OK) return status;
  // The value 0 is refused too, since it would match every cleared entry and make unvisited items
  // look visited. The capacity must be the one the array was allocated with, because the clearing
  // covers capacity + 1 entries.
  if (static_cast<long long>(counter) > limit || counter == 0) {
    std::memset(array, 0, sizeof(T) * (static_cast<std::size_t>(capacity) + 1));
    counter = 1;
  }
  return SKV_OK;
}

// The four next forms only advance the counter and apply no limit; the fresh forms below add the
// restart. Either way, starting a new pass ends any earlier pass that still compares against the
// same counter.
int skv_next_tetra_mark(skv_kernel *kernel) {
  return next_counter(kernel->tetra_marks, kernel->tetra_mark, kernel->nt_max);
}
int skv_next_vertex_mark(skv_kernel *kernel) {
  return next_counter(kernel->vertex_marks, kernel->vertex_mark, kernel->nv_max);
}
int skv_next_tetra_tag16a(skv_kernel *kernel) {
  return next_counter(kernel->tetra_tags16a, kernel->tetra_tag16a, kernel->nt_max);
}
int skv_next_tetra_tag16b(skv_kernel *kernel) {
  return next_counter(kernel->tetra_tags16b, kernel->tetra_tag16b, kernel->nt_max);
}
int skv_fresh_tetra_mark(skv_kernel *kernel) {
  return fresh_counter(kernel->tetra_marks, kernel->tetra_mark, kernel->nt_max, kMarkLimit);
}
int skv_fresh_vertex_mark(skv_kernel *kernel) {
  return fresh_counter(kernel->vertex_marks, kernel->vertex_mark, kernel->nv_max, kMarkLimit);
}
int skv_fresh_tetra_tag16a(skv_kernel *kernel) {
  return fresh_counter(kernel->tetra_tags16a, kernel->tetra_tag16a, kernel->nt_max, kTagLimit);
}
int skv_fresh_tetra_tag16b(skv_kernel *kernel) {
  return fresh_counter(kernel->tetra_tags16b, kernel->tetra_tag16b, kernel->nt_max, kTagLimit);
}

void skv_free_tetra_marks(skv_kernel *kernel) { release(kernel->tetra_marks); }
void skv_free_vertex_marks(skv_kernel *kernel) { release(kernel->vertex_marks); }
void skv_free_tetra_tag16a(skv_kernel *kernel) { release(kernel->tetra_tags16a); }
void skv_free_tetra_tag16b(skv_kernel *kernel) { release(kernel->tetra_tags16b); }
void skv_free_tetra_qualities(skv_kernel *kernel) { release(kernel->tetra_qualities); }

// --- Per-vertex metric ------------------------------------------------------------------

int skv_set_vertex_metric(skv_kernel *kernel, int v, const float *values) {
  // Each vertex owns metric_size consecutive floats: with a size of 6, vertex 3 starts at offset
  // 12. The array must have been allocated already, as nothing here checks it.
  float *slot = kernel->metric + static_cast<long>(v - 1) * kernel->metric_size;
  for (int i = 0; i < kernel->metric_size; ++i) slot[i] = values[i];
  return SKV_OK;
}

int skv_set_vertex_metric_scaled(skv_kernel *kernel, int v, const float *values) {
  float *slot = kernel->metric + static_cast<long>(v - 1) * kernel->metric_size;
  for (int i = 0; i < kernel->metric_size; ++i) slot[i] = static_cast<float>(values[i] * kernel->coef[0]);
  return SKV_OK;
}

// The pointer leads into the kernel's own array, so writes through it change the metric, and it is
// dead once the metric is freed.
int skv_vertex_metric_ptr(skv_kernel *kernel, int v, float **out) {
  *out = kernel->metric + static_cast<long>(v - 1) * kernel->metric_size;
  return SKV_OK;
}

int skv_ensure_metric(skv_kernel *kernel) {
  if (kernel->metric) return SKV_OK;
  // metric_size must be set before this call, since it fixes both the allocation and the stride
  // used by the accessors above.
  kernel->metric = qv::alloc_array<float>(static_cast<long long>(kernel->nv_max > 0 ? kernel->nv_max : 1) *
                                          kernel->metric_size);
  return kernel->metric ? SKV_OK : SKV_NOMEM;
}

int skv_free_metric(skv_kernel *kernel) {
  release(kernel->metric);
  return SKV_OK;
}

// --- Flagged tetrahedra ----------------------------------------------------------------------

int skv_drop_flagged_tetrahedra(skv_kernel *kernel) {
  // The steps depend on this order: the zeroed first vertex set here is what the neighbour pass
  // and the table rebuild recognise. Numbers are not compacted and nt stays the same, so the
  // survivors keep their numbers.
  if (kernel->tetra_flags)
    for (int t = 1; t <= kernel->nt; ++t)
      if (live(kernel, t) && kernel->tetra_flags[t - 1] != 0) skv_tetra_of(kernel, t)[0] = 0;
  // A link into a dropped tetrahedron becomes 0, the same value a boundary face has, so that walks
  // stop there instead of entering it.
  if (kernel->tetra_neighbours) {
    for (int t = 1; t <= kernel->nt; ++t) {
      if (skv_tetra_of(kernel, t)[0] <= 0) continue;
      int *nb = skv_neighbours_of(kernel, t);
      for (int j = 0; j < 4; ++j)
        if (nb[j] != 0 && skv_tetra_of(kernel, nb[j])[0] <= 0) nb[j] = 0;
    }
  }
  skv_rebuild_vertex_tetra_table(kernel);
  return SKV_OK;
}

// --- Debug writers ---------------------------------------------------------------------------

int skv_write_tetrahedra_mesh(skv_kernel *kernel, int region, const char *file) {
  // Region 0 selects every live tetrahedron. With any other region and no tag array, nothing is
  // selected and the mesh is written empty.
  auto selected = [&](int t) {
    return live(kernel, t) && (region == 0 || (kernel->tetra_tags16a && kernel->tetra_tags16a[t] == region));
  };
  int *map = qv::alloc_array<int>(kernel->nv + 1LL);
  if (!map) return SKV_NOMEM;
  int nv = 0, nt = 0;
  for (int t = 1; t <= kernel->nt; ++t) {
    if (!selected(t)) continue;
    ++nt;
    const int *tv = skv_tetra_of(kernel, t);
    // Vertices are numbered in order of first use, 0 meaning not numbered yet: if the first
    // selected tetrahedron holds 10, 4, 7 and 12, they become 1, 2, 3 and 4. This relies on the
    // map starting out zeroed.
    for (int i = 0; i < 4; ++i)
      if (map[skv_abs(tv[i])] == 0) map[skv_abs(tv[i])] = ++nv;
  }
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(kernel->context);
  int status = mesh ? SKV_OK : SKV_NOMEM;
  // From here each step runs only while the status is still good, so the first failure skips the
  // rest, reaches the cleanup and is what the caller gets.
  if (status == SKV_OK) status = quorvane_mesh_set_vertex_count(mesh, nv);
  if (status == SKV_OK) status = quorvane_mesh_set_tetrahedron_count(mesh, nt);
  for (int v = 1; v <= kernel->nv && status == SKV_OK; ++v)
    if (map[v] != 0) status = quorvane_mesh_set_vertex_coordinates(mesh, map[v], skv_coords_of(kernel, v));
  int k = 0;
  for (int t = 1; t <= kernel->nt && status == SKV_OK; ++t) {
    if (!selected(t)) continue;
    const int *tv = skv_tetra_of(kernel, t);
    const int vertices[4] = {map[skv_abs(tv[0])], map[skv_abs(tv[1])], map[skv_abs(tv[2])], map[skv_abs(tv[3])]};
    // k runs up to the nt counted above because both loops apply the same selection.
    status = quorvane_mesh_set_tetrahedron_vertices(mesh, ++k, vertices);
  }
  if (status == SKV_OK) status = quorvane_mesh_write_mesh(mesh, file);
  quorvane_mesh_delete(mesh);
  quorvane_free(map);
  return status;
}

int skv_write_kernel_mesh(skv_kernel *kernel, const char *file) {
  int nt = 0;
  for (int t = 1; t <= kernel->nt; ++t) nt += live(kernel, t);
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(kernel->context);
  int status = mesh ? SKV_OK : SKV_NOMEM;
  // All vertices are written under their own numbers, including those no tetrahedron uses; the
  // faces below can then be passed on without renumbering.
  if (status == SKV_OK) status = quorvane_mesh_set_vertex_count(mesh, kernel->nv);
  if (status == SKV_OK) status = quorvane_mesh_set_tetrahedron_count(mesh, nt);
  if (status == SKV_OK) status = quorvane_mesh_set_triangle_count(mesh, kernel->nf);
  for (int v = 1; v <= kernel->nv && status == SKV_OK; ++v)
    status = quorvane_mesh_set_vertex_coordinates(mesh, v, skv_coords_of(kernel, v));
  int k = 0;
  // Live tetrahedra are numbered consecutively: if 2 is deleted, kernel tetrahedra 1, 3 and 4
  // appear as 1, 2 and 3. A number read in the file is thus not always the kernel's.
  for (int t = 1; t <= kernel->nt && status == SKV_OK; ++t) {
    if (!live(kernel, t)) continue;
    const int *tv = skv_tetra_of(kernel, t);
    const int vertices[4] = {skv_abs(tv[0]), skv_abs(tv[1]), skv_abs(tv[2]), skv_abs(tv[3])};
    status = quorvane_mesh_set_tetrahedron_vertices(mesh, ++k, vertices);
    if (status == SKV_OK && kernel->tetra_tags16a) {
      // Read by the kernel's number t but stored under the output number k; the copy into an int
      // provides the address the setter takes.
      const int tag = kernel->tetra_tags16a[t];
      status = quorvane_mesh_set_tetrahedron_tag(mesh, k, &tag);
    }
  }
  for (int f = 1; f <= kernel->nf && status == SKV_OK; ++f)
    status = quorvane_mesh_set_triangle_vertices(mesh, f, skv_face_of(kernel, f));
  if (status == SKV_OK) status = quorvane_mesh_write_mesh(mesh, file);
  quorvane_mesh_delete(mesh);
  return status;
}
