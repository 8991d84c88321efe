// Capacities that grow together, the preparation for required entities,
// the consolidation of face vertices into the fixed range and the final
// renumbering into user units.

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_kernel.h"

namespace {

// Resizes one array from `old_n` to `new_n` items; grown items get `fill`
// when `init` is set. A failed resize keeps the old storage.
template <class T>
bool resize(T *&array, long long old_n, long long new_n, bool init, T fill = T{}) {
  // The result goes to a local first, so a failed resize does not lose the old block.
  T *block = qv::realloc_array(array, new_n);
  if (!block) return false;
  if (init)
    for (long long i = old_n; i < new_n; ++i) block[i] = fill;
  array = block;
  return true;
}

// Resizes an array that may be absent (absent ones stay absent).
template <class T>
bool resize_present(T *&array, long long old_n, long long new_n, bool init, T fill = T{}) {
  // An absent array counts as success, which lets the callers chain these calls with &&.
  return !array || resize(array, old_n, new_n, init, fill);
}

// The limit is INT_MAX - 1, so that n + 1, the length of the arrays indexed directly by number,
// still fits an int.
bool fits_int(long long n) { return n >= 0 && n <= INT_MAX - 1; }

// Copies vertex `from` (coordinates, size, metric) into slot `to`.
void copy_vertex(skv_kernel *kernel, int from, int to) {
  // Vertex numbers are 1-based, so vertex v occupies slot v - 1 in the arrays. The marks and the
  // vertex_tetra table are not copied.
  std::memcpy(skv_coords_of(kernel, to), skv_coords_of(kernel, from), 3 * sizeof(double));
  if (kernel->vertex_sizes) kernel->vertex_sizes[to - 1] = kernel->vertex_sizes[from - 1];
  if (kernel->metric) {
    const int m = kernel->metric_size;
    std::memcpy(kernel->metric + static_cast<long>(to - 1) * m, kernel->metric + static_cast<long>(from - 1) * m,
                sizeof(float) * static_cast<std::size_t>(m));
  }
}

// Moves the vertices first..last up by `shift`, highest first.
void shift_vertices_up(skv_kernel *kernel, int first, int last, int shift) {
  // The order matters when the ranges overlap. Moving 9..11 up by 1 copies 11, 10, then 9; the
  // other way round, vertex 9 would overwrite 10 before 10 had moved.
  for (int v = last; v >= first; --v) copy_vertex(kernel, v, v + shift);
}

}  // namespace

// An argument of 0 leaves that group as it is, so a call can change one group alone. Groups are
// handled in turn, and one that succeeded keeps its new capacity when a later one fails.
int skv_reallocate(skv_kernel *kernel, int vertices, int fixed, int edges, int faces, int tetrahedra) {
  if (kernel->verbose >= 50)
    skv_kernel_infof(kernel,
                     "Reallocating memory for %ld (%ld) vertices %ld edges %ld faces and %ld tetrahedra (%ld %ld %ld)\n",
                     long{vertices}, long{fixed}, long{edges}, long{faces}, long{tetrahedra}, long{kernel->nv_max},
                     long{kernel->nf_max}, long{kernel->nt_max});
  // The fixed range must fit the vertex storage. With room for 50 vertices, a request for 0
  // vertices and 200 fixed ones becomes a request for 300 vertices.
  if (vertices < fixed && kernel->nv_max < fixed) {
    vertices = fixed + 100;
    if (kernel->verbose > 9) skv_kernel_infof(kernel, "  forcing %ld -> %ld\n", long{fixed} + 100, long{fixed});
  }
  if (vertices != 0) {
    const long long old_v = kernel->nv_max, v = vertices;
    // A shrink takes effect at once: storage that failed to shrink is only
    // larger than recorded.
    if (v < old_v) kernel->nv_max = vertices;
    // The chain stops at the first failure. For a growth nv_max is raised only after the whole
    // chain, so arrays that already grew are merely larger than recorded and the call can be
    // repeated. The sizes array is created if missing; the metric, the table and the marks are
    // resized only when present.
    const bool ok = resize(kernel->coords, 3 * old_v, 3 * v, false) &&
                    resize(kernel->vertex_sizes, old_v, v, true, 0.0f) &&
                    resize_present(kernel->metric, old_v * kernel->metric_size, v * kernel->metric_size, true, 0.0f) &&
                    resize_present(kernel->vertex_tetra, old_v, v, true, 0) &&
                    resize_present(kernel->vertex_marks, old_v + 1, v + 1, true, 0);
    if (!ok) return SKV_NOMEM;
    kernel->nv_max = vertices;
  }
  // nv_fix changes only after the vertex storage has succeeded. 0 means no change, so this call
  // cannot reset it to 0.
  if (fixed != 0) kernel->nv_fix = fixed;
  if (edges != 0) {
    if (!resize(kernel->edges, 2LL * kernel->ne_max, 2LL * edges, false)) return SKV_NOMEM;
    kernel->ne_max = edges;
  }
  if (faces != 0) {
    if (!resize(kernel->faces, 3LL * kernel->nf_max, 3LL * faces, false)) return SKV_NOMEM;
    kernel->nf_max = faces;
  }
  if (tetrahedra != 0) {
    const long long old_t = kernel->nt_max, t = tetrahedra;
    if (t < old_t) kernel->nt_max = tetrahedra;
    // Marks, tags, qualities and neighbours have one item more than the capacity, as they are
    // indexed by the tetrahedron number itself and slot 0 is spare. New marks and tags start at 0.
    const bool ok = resize(kernel->tetra_vertices, 4 * old_t, 4 * t, false) &&
                    resize_present(kernel->tetra_flags, old_t, t, true, static_cast<unsigned char>(0)) &&
                    resize_present(kernel->tetra_neighbours, 4 * (old_t + 1), 4 * (t + 1), false) &&
                    resize_present(kernel->tetra_circumcentres, 3 * old_t, 3 * t, false) &&
                    resize_present(kernel->tetra_circumradii, old_t, t, false) &&
                    resize_present(kernel->tetra_marks, old_t + 1, t + 1, true, 0) &&
                    resize_present(kernel->tetra_tags16a, old_t + 1, t + 1, true, std::uint16_t{0}) &&
                    resize_present(kernel->tetra_tags16b, old_t + 1, t + 1, true, std::uint16_t{0}) &&
                    resize_present(kernel->tetra_qualities, old_t + 1, t + 1, true, -2.0f);
    if (!ok) return SKV_NOMEM;
    kernel->nt_max = tetrahedra;
  }
  return SKV_OK;
}

// Shrinks each group to its current count. A count of 0 reads as "no change" in skv_reallocate, so
// a kernel without faces keeps its face storage.
int skv_fit_capacities(skv_kernel *kernel) {
  return skv_reallocate(kernel, kernel->nv, kernel->nv_fix, kernel->ne, kernel->nf, kernel->nt);
}

// Resizes, then tests that the later work memory could be had as well. When that test fails the
// new capacities stay in place and only the status reports it.
int skv_reallocate_checked(skv_kernel *kernel, int vertices, int fixed, int edges, int faces, int tetrahedra) {
  const int status = skv_reallocate(kernel, vertices, fixed, edges, faces, tetrahedra);
  if (status != SKV_OK) return status;
  // The work arrays the meshing will want at these capacities must fit
  // beside the kernel.
  const long long v = kernel->nv_max, t = kernel->nt_max + 1LL;
  // All blocks are held at the same time, since the point is whether they fit together. With
  // 4-byte ints and 8-byte doubles they take 60v + 16t bytes: 124,016 for v = 1000 and t = 4001.
  void *probe[6] = {qv::alloc_array<int>(5 * v), qv::alloc_array<int>(5 * v), qv::alloc_array<int>(v),
                    qv::alloc_array<int>(t),     qv::alloc_array<int>(t),     nullptr};
  void *doubles[2] = {qv::alloc_array<double>(2 * v), qv::alloc_array<double>(t)};
  bool ok = doubles[0] && doubles[1];
  for (int i = 0; i < 5; ++i) ok = ok && probe[i];
  for (void *block : probe) quorvane_free(block);
  for (void *block : doubles) quorvane_free(block);
  if (!ok) return SKV_NOMEM;
  if (kernel->verbose > 9) skv_kernel_info(kernel, "  Reallocation check succeeded\n");
  return SKV_OK;
}

// Room for n more items beyond `count`: 1.1 x the capacity, at least the
// need (`first` for an empty kernel), retried with the exact need.
static int reserve(skv_kernel *kernel, int n, int count, int capacity, int first, bool vertices) {
  // The sum is made in 64 bits so that count + n cannot overflow. An n of 0 or less asks for
  // nothing.
  if (n <= 0 || capacity >= static_cast<long long>(count) + n) return SKV_OK;
  const long long need = static_cast<long long>(count) + n;
  if (!fits_int(need)) return SKV_NOMEM;
  // Growth in proportion keeps repeated small requests from resizing each time. With capacity 1000
  // and count 990, a request for 50 gives 1100; a request for 500 needs 1490 and gets just that.
  long long want = capacity == 0 ? first : static_cast<long long>(1.1 * capacity);
  want = std::min<long long>(std::max(want, need), INT_MAX - 1);
  auto grow = [&](long long size) {
    const int s = static_cast<int>(size);
    // The zeros leave the other groups alone.
    return vertices ? skv_reallocate(kernel, s, 0, 0, 0, 0) : skv_reallocate(kernel, 0, 0, 0, 0, s);
  };
  if (grow(want) == SKV_OK) return SKV_OK;
  return grow(need);
}

int skv_reserve_vertices(skv_kernel *kernel, int n) {
  return reserve(kernel, n, kernel->nv, kernel->nv_max, 11000, true);
}

int skv_reserve_tetrahedra(skv_kernel *kernel, int n) {
  return reserve(kernel, n, kernel->nt, kernel->nt_max, 7000, false);
}

// Aims at twice the vertex capacity and eight tetrahedra for each present vertex slot. From 1000
// vertices and 4000 tetrahedra it tries 2000 and 8000, then 1980 and 7920 if that fails.
int skv_grow_capacities(skv_kernel *kernel) {
  long long v = 2LL * kernel->nv_max, t = 8LL * kernel->nv_max;
  if (!fits_int(v) || !fits_int(t)) return SKV_NOMEM;
  int status = skv_reallocate(kernel, static_cast<int>(v), 0, 0, 0, static_cast<int>(t));
  // Stops once either target is no more than 5 % above the recorded capacity, and returns the last
  // failure.
  while (status != SKV_OK && v > 1.05 * kernel->nv_max && t > 1.05 * kernel->nt_max) {
    v = static_cast<long long>(0.99 * static_cast<double>(v));
    t = static_cast<long long>(0.99 * static_cast<double>(t));
    status = skv_reallocate(kernel, static_cast<int>(v), 0, 0, 0, static_cast<int>(t));
  }
  return status;
}

// The input rule shared by the import: 5n vertices (at least n + 1024) and
// 4 tetrahedra a vertex, shrunk by 1 % steps down to the bounds when the
// memory is not there. Capacities are computed in 64 bits; one that would
// pass INT_MAX is an allocation failure.
int skv_reserve_input(skv_kernel *kernel, long long n, long long m, long long bound) {
  // The two terms meet at n = 256, where both give 1280. For n = 100 the second one wins: 1124
  // vertices and 4496 tetrahedra.
  long long v = std::max(5 * n, n + 1024);
  long long t = 4 * v;
  // The m faces have at most three edges each, which bounds the edge count. The fixed range
  // includes the voffset vertices that come before the input.
  const long long fixed = n + kernel->voffset, edges = 3 * m;
  if (n < 0 || m < 0 || !fits_int(v) || !fits_int(t) || !fits_int(edges) || !fits_int(fixed)) return SKV_NOMEM;
  auto attempt = [&] {
    return skv_reallocate_checked(kernel, static_cast<int>(v), static_cast<int>(fixed), static_cast<int>(edges),
                                  static_cast<int>(m), static_cast<int>(t));
  };
  int status = attempt();
  // Shrinking is worthwhile only above the bounds. A small input whose first target is already
  // below them gets a single attempt.
  while (status != SKV_OK && v > 1.05 * static_cast<double>(bound) && t > 2.1 * static_cast<double>(bound)) {
    v = static_cast<long long>(0.99 * static_cast<double>(v));
    t = static_cast<long long>(0.99 * static_cast<double>(t));
    status = attempt();
  }
  return status;
}

int skv_reserve_for_input(skv_kernel *kernel, int n, int m) {
  // The bound leaves 100,000 vertices beyond the input and its offset.
  return skv_reserve_input(kernel, n, m, static_cast<long long>(n) + kernel->voffset + 100000);
}

// Makes room for `a` vertices, `b` edges and `c` faces that will be added later. The vertices get
// a gap right after the fixed range, so the vertices above it are moved up and renumbered.
int skv_prepare_required_insertion(skv_kernel *kernel, int a, int b, int c) {
  const int d = kernel->nv_fix;
  const long long vertex_need = static_cast<long long>(kernel->nv) + a;
  const long long edge_need = static_cast<long long>(kernel->ne) + b;
  const long long face_need = static_cast<long long>(kernel->nf) + c;
  const long long fixed_need = static_cast<long long>(d) + a;
  // A negative count is a caller's error; a total that does not fit an int is reported as lack of
  // memory.
  if (a < 0 || b < 0 || c < 0 || !fits_int(vertex_need) || !fits_int(edge_need) || !fits_int(face_need))
    return a < 0 || b < 0 || c < 0 ? SKV_ERROR : SKV_NOMEM;
  // A target of 0 tells skv_reallocate to leave the group alone.
  const int vertex_target = vertex_need < kernel->nv_max ? 0 : static_cast<int>(vertex_need);
  const int fixed_target = a == 0 ? 0 : static_cast<int>(fixed_need);
  const int edge_target = edge_need < kernel->ne_max ? 0 : static_cast<int>(edge_need);
  const int face_target = face_need < kernel->nf_max ? 0 : static_cast<int>(face_need);
  if (kernel->verbose > 9)
    skv_kernel_infof(kernel, "preparing mem : %ld %ld %ld %ld\n", long{vertex_target}, long{fixed_target},
                     long{edge_target}, long{face_target});
  if (vertex_target || fixed_target || edge_target || face_target) {
    // This call also raises nv_fix to d + a. The code below therefore works from the old value in
    // d.
    const int status = skv_reallocate(kernel, vertex_target, fixed_target, edge_target, face_target, 0);
    if (status != SKV_OK) return status;
  }
  if (a > 0) {
    // With d = 8, nv = 20 and a = 3, vertices 9..20 move to 12..23 and slots 9..11 open up. They
    // are not cleared, so they hold old data until they are filled.
    shift_vertices_up(kernel, d + 1, kernel->nv, a);
    for (int t = 1; t <= kernel->nt; ++t) {
      int *tv = skv_tetra_of(kernel, t);
      // A tetrahedron entry can carry a sign, which must survive the shift: with d = 8 and a = 3,
      // 12 becomes 15 and -12 becomes -15. Entries within the fixed range stay.
      for (int i = 0; i < 4; ++i) {
        if (tv[i] > d)
          tv[i] += a;
        else if (tv[i] < -d)
          tv[i] -= a;
      }
    }
    for (int f = 1; f <= kernel->nf; ++f) {
      int *fv = skv_face_of(kernel, f);
      for (int i = 0; i < 3; ++i)
        if (fv[i] > d) fv[i] += a;
    }
    if (kernel->verbose > 9)
      skv_kernel_infof(kernel, "prepare : %ld %ld %ld %ld | %ld\n", long{kernel->voffset}, long{kernel->nv},
                       long{kernel->nv_fix}, long{kernel->nv_bli}, long{a});
    // The first slot of the gap, where the required vertices begin.
    kernel->next_required_slot = d + 1;
    kernel->nv_bli += a;
    kernel->nv += a;
    if (kernel->verbose > 9)
      skv_kernel_infof(kernel, "prepare : %ld %ld %ld %ld\n", long{d} + 1, long{kernel->nv}, long{kernel->nv_fix},
                       long{kernel->nv_bli});
    // The table is indexed by vertex number: follow the shift.
    skv_rebuild_vertex_tetra_table(kernel);
  }
  // The announced counts are recorded even when all three are 0, and the kernel still becomes
  // prepared.
  kernel->step = 0;
  kernel->pending_vertices = a;
  kernel->pending_edges = b;
  kernel->pending_faces = c;
  kernel->prepared = 1;
  return SKV_OK;
}

// Moves the vertices used by faces but lying beyond the fixed range into it. It shifts everything
// above the range up, copies the face vertices down, closes the holes this leaves, and finally
// renumbers faces and tetrahedra.
int skv_consolidate_face_vertices(skv_kernel *kernel) {
  const int b = kernel->nv_fix;
  const int nv_in = kernel->nv;
  if (kernel->verbose > 9)
    skv_kernel_infof(kernel, " consolidate ? (%ld %ld %ld %ld)\n", long{kernel->nv_fix}, long{kernel->nv_bli},
                     long{kernel->nv}, long{kernel->nf});
  // map[v] for an old vertex v: its new slot; the face vertices copied down
  // take b+1..b+k, the others slots above b+k.
  int *map = qv::alloc_array<int>(nv_in + 1LL);
  if (!map) return SKV_NOMEM;
  int k = 0;
  // Each vertex is numbered 1..k when a face first names it; the test for 0 keeps a vertex shared
  // by several faces from being counted twice.
  for (int f = 1; f <= kernel->nf; ++f) {
    const int *fv = skv_face_of(kernel, f);
    for (int i = 0; i < 3; ++i)
      if (fv[i] > b && fv[i] <= nv_in && map[fv[i]] == 0) map[fv[i]] = ++k;
  }
  if (kernel->verbose > 9)
    skv_kernel_infof(kernel, " consolidate : %ld vtx toc (%ld %ld %ld)\n", long{k}, long{kernel->nv_fix},
                     long{kernel->nv_bli}, long{kernel->nv});
  if (k == 0) {
    quorvane_free(map);
    return SKV_OK;
  }
  // The room for the shift must exist before any vertex moves. The second figure also raises
  // nv_fix to b + k, which is why the old value is kept in b.
  const int status = skv_reallocate(kernel, std::max(kernel->nv_max, nv_in + k), b + k, 0, 0, 0);
  if (status != SKV_OK) {
    quorvane_free(map);
    return status;
  }
  shift_vertices_up(kernel, b + 1, nv_in, k);
  kernel->nv += k;
  // Copy the face vertices down in order of first use (the count above
  // met them in the same order).
  for (int v = b + 1; v <= nv_in; ++v)
    if (map[v] != 0) {
      // Turns the rank into the final slot. Targets end at b + k and sources start above it, so no
      // copy overwrites one still to be read.
      map[v] += b;
      copy_vertex(kernel, v + k, map[v]);
    }
  // Tells a vertex now in the fixed range from one that stays above it, whose map entry is either
  // 0 or a slot beyond b + k.
  auto copied = [&](int old) { return map[old] >= b + 1 && map[old] <= b + k; };
  // Slot j holds old vertex j - k. If that vertex was copied down, the slot is a hole and is
  // filled from the end. With b = 8, nv_in = 12 and faces using 9 and 11, k is 2 and nv rises to
  // 14. Slot 11 is a hole and takes old 12 from slot 14, slot 12 keeps old 10, and slot 13 is
  // dropped. nv is 12 again, and the slots 9..12 hold old 9, 11, 12 and 10.
  for (int j = b + k + 1; j <= kernel->nv; ++j) {
    const int old = j - k;
    if (!copied(old)) {
      map[old] = j;
      continue;
    }
    while (j < kernel->nv && copied(kernel->nv - k)) --kernel->nv;
    if (j < kernel->nv) {
      copy_vertex(kernel, kernel->nv, j);
      map[kernel->nv - k] = j;
    }
    --kernel->nv;
  }
  if (kernel->verbose > 9)
    skv_kernel_infof(kernel, " consolidate : %ld %ld (%ld) \n", long{kernel->nv}, long{nv_in}, long{k});
  // Keeps the sign of a reference and leaves the fixed range and 0 untouched.
  auto renumber = [&](int &v) {
    const int a = skv_abs(v);
    if (a > b && a <= nv_in && map[a] != 0) v = v < 0 ? -map[a] : map[a];
  };
  for (int f = 1; f <= kernel->nf; ++f)
    for (int i = 0; i < 3; ++i) renumber(skv_face_of(kernel, f)[i]);
  for (int t = 1; t <= kernel->nt; ++t)
    for (int i = 0; i < 4; ++i) renumber(skv_tetra_of(kernel, t)[i]);
  quorvane_free(map);
  // The table is indexed by vertex number, so it is out of date once the vertices have moved.
  skv_rebuild_vertex_tetra_table(kernel);
  kernel->nv_bli += k;
  kernel->next_required_slot += k;
  kernel->consolidated_total += k;
  return SKV_OK;
}

// Drops the vertices that nothing refers to, renumbers the rest from 1 and returns the coordinates
// to user units. The working tables are gone afterwards.
int skv_finalize_vertices(skv_kernel *kernel, int **map_out, int *old_count_out) {
  if (map_out) *map_out = nullptr;
  const int old_nv = kernel->nv;
  if (old_count_out) *old_count_out = old_nv;
  // These tables are keyed by vertex or tetrahedron number and would be stale after the
  // renumbering. Freeing them first also leaves more memory for the map.
  skv_free_tetra_tag16a(kernel);
  skv_free_tetra_tag16b(kernel);
  skv_free_tetra_marks(kernel);
  skv_free_vertex_marks(kernel);
  skv_free_vertex_tetra_table(kernel);
  skv_free_circumspheres(kernel);
  skv_free_tetra_qualities(kernel);
  skv_free_tetra_flags(kernel);
  skv_free_metric(kernel);
  skv_compress_tetrahedra_now(kernel);

  int *map = qv::alloc_array<int>(old_nv + 1LL);
  if (!map) return SKV_NOMEM;
  // A vertex is kept when a tetrahedron, a face or an edge names it, with either sign.
  auto mark = [&](int v) { map[skv_abs(v)] = 1; };
  for (int t = 1; t <= kernel->nt; ++t)
    for (int i = 0; i < 4; ++i) mark(skv_tetra_of(kernel, t)[i]);
  for (int f = 1; f <= kernel->nf; ++f)
    for (int i = 0; i < 3; ++i) mark(skv_face_of(kernel, f)[i]);
  for (int e = 1; e <= kernel->ne; ++e)
    for (int i = 0; i < 2; ++i) mark(skv_edge_of(kernel, e)[i]);
  // A reference of 0 marks entry 0 too. It is cleared so that 0 still maps to 0.
  map[0] = 0;
  int nv = 0, fixed = 0;
  // Numbers are given in ascending order, so the kept fixed vertices remain at the front. With
  // five vertices, 2 and 4 unused and nv_fix = 3, the old 1, 3 and 5 become 1, 2 and 3 and `fixed`
  // ends at 2.
  for (int v = 1; v <= old_nv; ++v) {
    if (map[v] == 0) continue;
    map[v] = ++nv;
    if (v <= kernel->nv_fix) ++fixed;
  }
  // Every reference first, so that a failure below leaves a consistent mesh.
  auto renumber = [&](int &v) { v = v < 0 ? -map[-v] : map[v]; };
  for (int t = 1; t <= kernel->nt; ++t)
    for (int i = 0; i < 4; ++i) renumber(skv_tetra_of(kernel, t)[i]);
  for (int f = 1; f <= kernel->nf; ++f)
    for (int i = 0; i < 3; ++i) renumber(skv_face_of(kernel, f)[i]);
  for (int e = 1; e <= kernel->ne; ++e)
    for (int i = 0; i < 2; ++i) renumber(skv_edge_of(kernel, e)[i]);
  // A new number is never above the old one, so going upwards writes only to slots already read or
  // no longer used.
  for (int v = 1; v <= old_nv; ++v)
    if (map[v] != 0 && map[v] != v) copy_vertex(kernel, v, map[v]);
  kernel->nv = nv;
  kernel->voffset = 0;
  kernel->nv_fix = kernel->nv_bli = fixed;
  // Back to user units, per axis.
  for (int v = 1; v <= nv; ++v) {
    double *p = skv_coords_of(kernel, v);
    // Undoes the frame: shift first, then scale. The scale must not be 0.
    for (int axis = 0; axis < 3; ++axis) p[axis] = (p[axis] - kernel->coef[2 * axis + 1]) / kernel->coef[2 * axis];
  }
  // The frame becomes the identity, so code that applies or undoes it later leaves the coordinates
  // as they are.
  for (int axis = 0; axis < 3; ++axis) {
    kernel->coef[2 * axis] = 1.0;
    kernel->coef[2 * axis + 1] = 0.0;
  }
  // A shrink that fails keeps the larger storage.
  skv_fit_capacities(kernel);
  // The caller takes over the map and must free it. It has old_nv + 1 entries, from old number to
  // new, with 0 for a dropped vertex.
  if (map_out)
    *map_out = map;
  else
    quorvane_free(map);
  return SKV_OK;
}
