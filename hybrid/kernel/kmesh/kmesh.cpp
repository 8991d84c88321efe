/*
 * Builds and grows a kmesh, a set of flat record arrays with counts and capacities, copied from a
 * mesh whose numbering starts at 1 into records numbered from 0. Room is planned at construction
 * from the number of layers; the functions that append check it and return -5 when it is used up,
 * while the resize and reserve functions enlarge it. Vertices, heights, partners and normals are
 * parallel arrays under one capacity and have to grow together. The rest derives things from the
 * records: fronts, edges, edge lengths, mesh files and reversed faces.
 */
#include "hybrid/kernel/kmesh/kmesh.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "common/numerics/vec.h"
#include "common/session/debug_file.h"
#include "hybrid/kernel/io/hyb_mesh_writers.h"
#include "quorvane/alloc.h"

namespace {

// Negative, so it cannot be confused with a room of 0, which is valid and means an absent array.
constexpr long long kTooLarge = -1;

// A room computed wide; kTooLarge when it does not fit an int.
long long room(long long n) { return n < 0 || n > INT_MAX ? kTooLarge : n; }

// n zeroed items, nullptr for n == 0 (absent) or failure; *failed tells them apart.
template <class T>
T *zeroed(long long n, bool *failed) {
  if (n <= 0) return nullptr;
  // Keeps the byte count within size_t, which matters where size_t has 32 bits.
  if (static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(T)) {
    *failed = true;
    return nullptr;
  }
  T *block = static_cast<T *>(quorvane_calloc(static_cast<std::size_t>(n), sizeof(T)));
  if (!block) *failed = true;
  return block;
}

// Re-sizes to n items, zeroing those past old; false when it cannot.
template <class T>
bool resized(T *&block, long long old, long long n) {
  if (n <= 0 || static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(T)) return false;
  T *grown = static_cast<T *>(quorvane_realloc(block, static_cast<std::size_t>(n) * sizeof(T)));
  // On failure the old block is untouched and still belongs to the caller.
  if (!grown) return false;
  // realloc leaves the new tail undefined. A caller whose block is null must pass 0 as old, or the
  // first slots would stay uninitialised.
  if (n > old) std::memset(grown + old, 0, static_cast<std::size_t>(n - old) * sizeof(T));
  block = grown;
  return true;
}

// The default height function: the current height times the double the
// user data points to (the progression).
double geometric_height(int, void *user_data, double current_height) {
  // A height of 0.1 with a progression of 1.2 gives 0.12. The user data must point to a live
  // double.
  return current_height * *static_cast<const double *>(user_data);
}

template <class Getter>
int read_count(Getter get, quorvane_mesh_t *mesh) {
  // Starts at 0, so a getter that leaves it alone counts as none, as does a negative count.
  int n = 0;
  get(mesh, &n);
  return n < 0 ? 0 : n;
}

// Free vertex slots: no link, no partner.
void clear_vertex_slots(kmesh *k, int from) {
  // Zeroed memory is not enough: 0 is a valid vertex number, so an untouched link or partner would
  // name vertex 0. The loop runs to vertex_capacity, which must therefore already hold the new
  // value.
  for (int i = from; i < k->vertex_capacity; ++i) {
    k->vertices[i].aux = 0;
    k->vertices[i].link = -1;
    if (k->partner) k->partner[i] = -1;
  }
}

}  // namespace

// Also used on a half-built kmesh, where arrays not yet made are null from calloc. The mesh it was
// built from is not released here.
void kmesh_free(kmesh *k) {
  if (!k) return;
  quorvane_free(k->vertices);
  quorvane_free(k->triangles);
  quorvane_free(k->quadrangles);
  quorvane_free(k->tetrahedra);
  quorvane_free(k->pyramids);
  quorvane_free(k->prisms);
  quorvane_free(k->hexahedra);
  quorvane_free(k->input_triangles);
  quorvane_free(k->input_quadrangles);
  quorvane_free(k->normals);
  quorvane_free(k->heights);
  quorvane_free(k->face_grow);
  quorvane_free(k->partner);
  quorvane_free(k->upper_scale);
  quorvane_free(k->imprint_corners);
  quorvane_free(k);
}

// Computes the rooms wide and checks them before allocating any array. After that one flag carries
// a failed allocation: later allocations and loops are skipped, and a single exit frees what
// exists. Volume elements are copied only when volume is nonzero; otherwise their arrays are
// allocated but stay empty.
kmesh *kmesh_new_from_mesh(quorvane_context_t *, quorvane_mesh_t *mesh, int layers, int volume) {
  if (layers < 0) return nullptr;
  auto *k = static_cast<kmesh *>(quorvane_calloc(1, sizeof(kmesh)));
  if (!k) return nullptr;
  k->mesh = mesh;
  k->layer_count = layers;
  bool failed = false;

  const int nv = read_count(quorvane_mesh_get_vertex_count, mesh);
  // One level for the input and one for each layer: 100 vertices and 3 layers give 400.
  const long long vertex_room = room(static_cast<long long>(nv) * (layers + 1LL));
  const int nt = read_count(quorvane_mesh_get_triangle_count, mesh);
  const int nq = read_count(quorvane_mesh_get_quadrangle_count, mesh);
  // 10 triangles and 4 quadrangles give 28 triangle slots.
  const long long triangle_room = room(2LL * (nt + static_cast<long long>(nq)));
  const long long quad_room = room(2LL * nq);
  const int ntet = read_count(quorvane_mesh_get_tetrahedron_count, mesh);
  const int npyr = read_count(quorvane_mesh_get_pyramid_count, mesh);
  const int nhex = read_count(quorvane_mesh_get_hexahedron_count, mesh);
  const int npri = read_count(quorvane_mesh_get_prism_count, mesh);
  // With 3 layers, 10 triangles and 4 quadrangles this is 3 * (2 * 14 + 4) = 96.
  const long long layer_elements = layers * (2LL * (nt + static_cast<long long>(nq)) + nq);
  // With volume set, the pyramid and hexahedron rooms are just the input counts, so filling them
  // leaves no spare slot and capping a quadrangle needs a resize first.
  const long long pyramid_room = room(volume ? npyr : npyr + layer_elements);
  const long long hexa_room = room(volume ? nhex : static_cast<long long>(nhex) + npyr + layer_elements);
  if (vertex_room == kTooLarge || triangle_room == kTooLarge || quad_room == kTooLarge || pyramid_room == kTooLarge ||
      hexa_room == kTooLarge) {
    kmesh_free(k);
    return nullptr;
  }

  k->vertex_capacity = static_cast<int>(vertex_room);
  k->vertices = zeroed<hyb_vertex_record>(vertex_room, &failed);
  for (int i = 1; !failed && i <= nv; ++i) {
    double xyz[3] = {0, 0, 0};
    int tag = 0;
    quorvane_mesh_get_vertex_coordinates(mesh, i, xyz);
    quorvane_mesh_get_vertex_tag(mesh, i, &tag);
    k->vertex_count = hyb_add_vertex_record(k->vertices, k->vertex_count, tag, xyz[0], xyz[1], xyz[2]);
  }

  k->triangle_capacity = static_cast<int>(triangle_room);
  // Two copies are kept: this one has exactly the input's size, while the working array below has
  // room to grow.
  k->input_triangles = failed ? nullptr : zeroed<hyb_face_record>(nt, &failed);
  k->triangles = failed ? nullptr : zeroed<hyb_face_record>(triangle_room, &failed);
  for (int i = 1; !failed && i <= nt; ++i) {
    int c[3] = {0, 0, 0}, tag = 0;
    quorvane_mesh_get_triangle_vertices(mesh, i, c);
    quorvane_mesh_get_triangle_tag(mesh, i, &tag);
    k->input_triangle_count =
        hyb_set_triangle_record(k->input_triangles, k->input_triangle_count, c[0] - 1, c[1] - 1, c[2] - 1, tag);
    k->triangle_count = hyb_set_triangle_record(k->triangles, k->triangle_count, c[0] - 1, c[1] - 1, c[2] - 1, tag);
  }

  // Holds nq although the array has 2 * nq slots: with nq = 4 the capacity reads 4 and there are 8
  // slots. Code that needs the real length must double it, as kmesh_resize_for_layers does.
  k->quadrangle_capacity = nq;
  k->quadrangles = failed ? nullptr : zeroed<hyb_face_record>(quad_room, &failed);
  k->input_quadrangles = failed ? nullptr : zeroed<hyb_face_record>(nq, &failed);
  for (int i = 1; !failed && i <= nq; ++i) {
    int c[4] = {0, 0, 0, 0}, tag = 0;
    quorvane_mesh_get_quadrangle_vertices(mesh, i, c);
    quorvane_mesh_get_quadrangle_tag(mesh, i, &tag);
    k->quadrangle_count =
        hyb_set_quad_record(k->quadrangles, k->quadrangle_count, c[0] - 1, c[1] - 1, c[2] - 1, c[3] - 1, tag);
    k->input_quadrangle_count = hyb_set_quad_record(k->input_quadrangles, k->input_quadrangle_count, c[0] - 1,
                                                    c[1] - 1, c[2] - 1, c[3] - 1, tag);
  }

  k->tetrahedron_capacity = ntet;
  k->pyramid_capacity = static_cast<int>(pyramid_room);
  k->hexahedron_capacity = static_cast<int>(hexa_room);
  k->prism_capacity = npri;
  k->tetrahedra = failed ? nullptr : zeroed<hyb_volume_record>(ntet, &failed);
  k->pyramids = failed ? nullptr : zeroed<hyb_volume_record>(pyramid_room, &failed);
  k->prisms = failed ? nullptr : zeroed<hyb_volume_record>(npri, &failed);
  k->hexahedra = failed ? nullptr : zeroed<hyb_volume_record>(hexa_room, &failed);
  if (volume && !failed) {
    for (int i = 1; i <= ntet; ++i) {
      int c[4] = {0, 0, 0, 0}, tag = 0;
      quorvane_mesh_get_tetrahedron_vertices(mesh, i, c);
      quorvane_mesh_get_tetrahedron_tag(mesh, i, &tag);
      k->tetrahedron_count =
          hyb_add_tetra_record(k->tetrahedra, k->tetrahedron_count, c[0] - 1, c[1] - 1, c[2] - 1, c[3] - 1, tag);
    }
    for (int i = 1; i <= nhex; ++i) {
      int c[8] = {0, 0, 0, 0, 0, 0, 0, 0}, tag = 0;
      quorvane_mesh_get_hexahedron_vertices(mesh, i, c);
      quorvane_mesh_get_hexahedron_tag(mesh, i, &tag);
      k->hexahedron_count = hyb_set_hexa_record(k->hexahedra, k->hexahedron_count, c[0] - 1, c[1] - 1, c[2] - 1,
                                                c[3] - 1, c[4] - 1, c[5] - 1, c[6] - 1, c[7] - 1, tag);
    }
    for (int i = 1; i <= npri; ++i) {
      int c[6] = {0, 0, 0, 0, 0, 0}, tag = 0;
      quorvane_mesh_get_prism_vertices(mesh, i, c);
      quorvane_mesh_get_prism_tag(mesh, i, &tag);
      // The two corners a prism lacks are passed as -1, not shifted like the others.
      k->prism_count = hyb_set_volume_element_record(k->prisms, k->prism_count, c[0] - 1, c[1] - 1, c[2] - 1,
                                                     c[3] - 1, c[4] - 1, c[5] - 1, -1, -1, 6, tag);
    }
    for (int i = 1; i <= npyr; ++i) {
      int c[5] = {0, 0, 0, 0, 0}, tag = 0;
      quorvane_mesh_get_pyramid_vertices(mesh, i, c);
      quorvane_mesh_get_pyramid_tag(mesh, i, &tag);
      k->pyramid_count =
          hyb_set_pyramid_record(k->pyramids, k->pyramid_count, c[0] - 1, c[1] - 1, c[2] - 1, c[3] - 1, c[4] - 1, tag);
    }
  }

  k->normals = failed ? nullptr : zeroed<double>(3 * vertex_room, &failed);
  for (int i = 1; !failed && k->normals && i <= nv; ++i) {
    double *n = k->normals + 3 * (i - 1);
    quorvane_mesh_get_vertex_normal_coordinates(mesh, i, n);
    // Normals are all or nothing: one vertex with a zero normal drops the whole array, and the
    // null pointer then ends the loop. Later code takes a null array to mean that there are no
    // normals.
    if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
      quorvane_free(k->normals);
      k->normals = nullptr;
    }
  }
  k->heights = failed ? nullptr : zeroed<double>(vertex_room, &failed);
  k->partner = failed ? nullptr : zeroed<int>(vertex_room, &failed);
  if (failed) {
    kmesh_free(k);
    return nullptr;
  }
  // This function reads a double through height_user_data, which calloc left null, so that must be
  // pointed at the progression before the first height is computed.
  k->height_function = geometric_height;
  clear_vertex_slots(k, 0);  // every partner -1 (none), the input's vertices included
  return k;
}

void kmesh_set_height_function(kmesh *k, kmesh_height_function function, void *user_data) {
  // Only the pointer is kept, so the user data must live as long as heights are computed.
  k->height_function = function;
  k->height_user_data = user_data;
}

// The counts describe one level of the surface, not totals; a count of 0 or less leaves its arrays
// alone. Lengths are set, not merely raised, so the counts given must leave room for the records
// already held.
int kmesh_resize_for_layers(kmesh *k, int nv, int nt, int nq, int layers) {
  if (layers < 0) return -5;
  if (nv > 0) {
    const long long n = room(static_cast<long long>(nv) * (layers + 1LL));
    const long long old = k->vertices ? k->vertex_capacity : 0;
    if (n == kTooLarge || !resized(k->vertices, old, n) || !resized(k->heights, old, n) ||
        (k->normals && !resized(k->normals, 3 * old, 3 * n)) || !resized(k->partner, old, n))
      return -5;
    // Written only after all the parallel arrays have the new length, and before the clearing,
    // which reads it. Clearing starts at vertex_count so that links and partners of vertices in
    // use survive.
    k->vertex_capacity = static_cast<int>(n);
    clear_vertex_slots(k, k->vertex_count);
  }
  if (nt > 0) {
    const long long n = room(2LL * (nt + static_cast<long long>(nq > 0 ? nq : 0)));
    if (n == kTooLarge || !resized(k->triangles, k->triangles ? k->triangle_capacity : 0, n)) return -5;
    k->triangle_capacity = static_cast<int>(n);
  }
  if (nq > 0) {
    const long long n = room(2LL * nq);
    // The old length is twice the stored capacity; passing the capacity alone would zero
    // quadrangles in the upper half.
    if (n == kTooLarge || !resized(k->quadrangles, k->quadrangles ? 2LL * k->quadrangle_capacity : 0, n)) return -5;
    k->quadrangle_capacity = nq;
  }
  const long long t = nt > 0 ? nt : 0, q = nq > 0 ? nq : 0;
  // The same formula as at construction. With 0 layers it gives 0, and the hexahedra and pyramids
  // keep their size.
  const long long n = room(layers * (2 * (t + q) + q));
  if (n > 0) {
    if (!resized(k->hexahedra, k->hexahedra ? k->hexahedron_capacity : 0, n)) return -5;
    k->hexahedron_capacity = static_cast<int>(n);
    if (!resized(k->pyramids, k->pyramids ? k->pyramid_capacity : 0, n)) return -5;
    k->pyramid_capacity = static_cast<int>(n);
  } else if (n == kTooLarge) {
    return -5;
  }
  return 0;
}

int kmesh_cap_quad_with_apex(kmesh *k, int q, int a) {
  assert(q >= 0 && q < k->quadrangle_count);
  // Both rooms are checked before anything is written, so a failure adds nothing. Subtracting 4
  // from the capacity avoids overflow in the count.
  if (k->pyramid_count >= k->pyramid_capacity || k->triangle_count > k->triangle_capacity - 4) return -5;
  const int *c = k->quadrangles[q].v + kHybFaceVertex;
  const int r = k->quadrangles[q].v[kHybFaceRef];
  k->pyramid_count = hyb_set_pyramid_record(k->pyramids, k->pyramid_count, c[0], c[1], c[2], c[3], a, r);
  // One triangle on each side of the quadrangle, the last wrapping round to c[3], c[0], a. The
  // pyramid takes the quadrangle's ref, the triangles do not, and the quadrangle itself stays in
  // its array.
  for (int i = 0; i < 4; ++i)
    k->triangle_count = hyb_set_triangle_record(k->triangles, k->triangle_count, c[i], c[(i + 1) % 4], a, 3);
  return 0;
}

int kmesh_cap_quad_with_new_apex(kmesh *k, int q, double x, double y, double z, int ref) {
  // Repeats the checks of kmesh_cap_quad_with_apex, because otherwise a cap that fails would leave
  // its new vertex behind.
  if (k->vertex_count >= k->vertex_capacity || k->pyramid_count >= k->pyramid_capacity ||
      k->triangle_count > k->triangle_capacity - 4)
    return -5;
  // Records are appended, so the count before the call is the new vertex's number.
  const int apex = k->vertex_count;
  k->vertex_count = hyb_add_vertex_record(k->vertices, k->vertex_count, ref, x, y, z);
  return kmesh_cap_quad_with_apex(k, q, apex);
}

bool kmesh_reserve_vertices(kmesh *k, long long needed) {
  if (needed <= k->vertex_capacity) return true;
  // The normals need three doubles a vertex, and 3 * needed has to fit an int.
  if (needed > INT_MAX / 3) return false;
  const long long old = k->vertex_capacity;
  int room = k->vertex_capacity;
  if (!kmesh_reserve(k->vertices, room, needed)) return false;
  // An absent array is made whole (zeroed from its first slot).
  room = k->heights ? k->vertex_capacity : 0;
  if (!kmesh_reserve(k->heights, room, needed)) return false;
  room = k->partner ? k->vertex_capacity : 0;
  if (!kmesh_reserve(k->partner, room, needed)) return false;
  if (k->normals) {
    room = 3 * k->vertex_capacity;
    if (!kmesh_reserve(k->normals, room, 3 * needed)) return false;
  }
  // Raised last, so a return on failure above leaves the old capacity in force. Only slots from
  // the old capacity on are cleared; those before it keep their links.
  k->vertex_capacity = static_cast<int>(needed);
  clear_vertex_slots(k, static_cast<int>(old));
  return true;
}

// Follows links until one is out of range: with 7 linked to 4, 4 to 2 and 2 to -1, the root of 7
// is 2. The step limit ends the walk on a cycle, where the result is just some vertex of that
// cycle. The starting v must be a valid number.
int kmesh_vertex_root(const kmesh *k, int v) {
  for (int step = 0; step < k->vertex_count; ++step) {
    const int next = k->vertices[v].link;
    if (next < 0 || next >= k->vertex_count) return v;
    v = next;
  }
  return v;
}

// Returns the new vertex's number, or -5 when full, so callers must test for a negative result. It
// never grows the arrays; kmesh_reserve_vertices does that beforehand.
int kmesh_push_vertex(kmesh *k, int tag, double x, double y, double z) {
  if (k->vertex_count >= k->vertex_capacity) return -5;
  const int v = k->vertex_count;
  k->vertex_count = hyb_add_vertex_record(k->vertices, v, tag, x, y, z);
  return v;
}

int kmesh_write_surface(const kmesh *k, const char *path) {
  return hyb_write_mesh_file(path, k->vertices, k->vertex_count, k->triangles, k->triangle_count, k->quadrangles,
                             k->quadrangle_count, nullptr, 0, nullptr, 0);
}

hyb_front *hyb_front_new_from_kmesh(kmesh *k) {
  return hyb_front_new_from_faces(k->triangle_count, k->quadrangle_count, k->triangles, k->quadrangles,
                                  k->vertex_count, k->vertices);
}

bool kmesh_debug_path(const kmesh *k, const char *name, char *out, std::size_t size) {
  // With the flag off, out is not touched, so it may be used only after a true result.
  return k->debug && qv::join_debug_path(k->debug_dir, name, out, size);
}

bool kmesh_extra_debug_path(const kmesh *k, const char *name, char *out, std::size_t size) {
  // Depends on its own flag alone; k->debug need not be set.
  return k->extra_debug_dumps && qv::join_debug_path(k->debug_dir, name, out, size);
}

int kmesh_write_debug(const kmesh *k, const char *path) {
  std::printf(" \n");
  // Pyramids and prisms are not passed on, so the file lacks them even when the kmesh holds some.
  const int written = hyb_write_mesh_file(path, k->vertices, k->vertex_count, k->triangles, k->triangle_count,
                                          k->quadrangles, k->quadrangle_count, k->tetrahedra, k->tetrahedron_count,
                                          k->hexahedra, k->hexahedron_count);
  std::printf(" \n");
  return written;
}

// Gathers the sides of the faces in a pair set and copies its keys into an array that the caller
// frees with quorvane_free. A null result has two meanings told apart by the count: 0 for a front
// without faces, -1 for a failure.
hyb_front_edge_record *kmesh_build_edges(const hyb_front *front, int *count_out) {
  *count_out = 0;
  // Wide, so that 3 * n can be compared with INT_MAX without overflowing.
  const long long n = front->nbface;
  if (n <= 0) return nullptr;
  if (3 * n > INT_MAX) {
    *count_out = -1;
    return nullptr;
  }
  hyb_pair_set *set = hyb_pair_set_new(static_cast<int>(2 * n), static_cast<int>(3 * n));
  bool ok = set != nullptr;
  for (int f = 0; ok && f < front->nbface; ++f) {
    const hyb_face_record &face = front->faces[f];
    const int kind = face.v[kHybFaceKind];
    // The kind serves as the number of corners. For a triangle the sides come as (1, 2), (2, 0),
    // (0, 1); the modulo closes the loop.
    for (int l = 1; ok && l <= kind; ++l)
      ok = hyb_pair_set_insert(set, face.v[kHybFaceVertex + l % kind], face.v[kHybFaceVertex + (l + 1) % kind]) != 0;
  }
  hyb_front_edge_record *edges = nullptr;
  if (ok) {
    // At least one slot is requested, so that null can only mean a failed allocation.
    edges = static_cast<hyb_front_edge_record *>(
        quorvane_calloc(static_cast<std::size_t>(set->count > 0 ? set->count : 1), sizeof(hyb_front_edge_record)));
    ok = edges != nullptr;
  }
  if (ok) {
    // The set numbers its keys from 1, the array from 0.
    for (int g = 1; g <= set->count; ++g) {
      edges[g - 1].v0 = set->keys[g].a;
      edges[g - 1].v1 = set->keys[g].b;
    }
    *count_out = set->count;
  } else {
    *count_out = -1;
  }
  hyb_pair_set_free(set);
  return edges;
}

// The range is over the averages of the vertices, not over single edges: a vertex with edges of
// length 1 and 3 counts as 2. The averages array needs room for nbvert doubles. Returns how many
// vertices have an edge, or -5 when memory runs out.
int kmesh_vertex_edge_length_range(const hyb_front *front, double *averages, double *min_out, double *max_out) {
  // Starts inverted, so the first average replaces both ends. If no vertex has an edge, the caller
  // gets plus infinity as minimum and minus infinity as maximum.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  *min_out = lo;
  *max_out = hi;
  const int nv = front->nbvert;
  if (nv <= 0) return 0;
  int ne = 0;
  hyb_front_edge_record *edges = kmesh_build_edges(front, &ne);
  if (ne < 0) return -5;
  auto *counts = static_cast<int *>(quorvane_calloc(static_cast<std::size_t>(nv), sizeof(int)));
  if (!counts) {
    quorvane_free(edges);
    return -5;
  }
  for (int i = 0; i < nv; ++i) averages[i] = 0;
  for (int e = 0; e < ne; ++e) {
    const int a = edges[e].v0, b = edges[e].v1;
    const hyb_vertex_record &p = front->verts[a], &q = front->verts[b];
    const double length = qv::dist(qv::vec3(p.x, p.y, p.z), qv::vec3(q.x, q.y, q.z));
    averages[a] += length;
    averages[b] += length;
    ++counts[a];
    ++counts[b];
  }
  int with_edges = 0;
  for (int i = 0; i < nv; ++i) {
    // A vertex without edges keeps the average 0 and stays out of the range, which also avoids
    // dividing by zero.
    if (counts[i] == 0) continue;
    averages[i] /= counts[i];
    ++with_edges;
    if (averages[i] < lo) lo = averages[i];
    if (averages[i] > hi) hi = averages[i];
  }
  *min_out = lo;
  *max_out = hi;
  quorvane_free(counts);
  quorvane_free(edges);
  return with_edges;
}

void hyb_reverse_face_records(hyb_face_record *faces, int count, int corners) {
  // Swapping the second and last corners turns (a, b, c) into (a, c, b) and (a, b, c, d) into (a,
  // d, c, b). The first corner stays, and a second call restores the order.
  for (int f = 0; f < count; ++f) std::swap(faces[f].v[kHybFaceVertex + 1], faces[f].v[kHybFaceVertex + corners - 1]);
}

void kmesh_reverse_faces(kmesh *k) {
  // The working faces and the input copies are reversed together so that their orientations keep
  // agreeing. Normals and volume elements are left as they are.
  hyb_reverse_face_records(k->triangles, k->triangle_count, 3);
  hyb_reverse_face_records(k->quadrangles, k->quadrangle_count, 4);
  hyb_reverse_face_records(k->input_triangles, k->input_triangle_count, 3);
  hyb_reverse_face_records(k->input_quadrangles, k->input_quadrangle_count, 4);
}
