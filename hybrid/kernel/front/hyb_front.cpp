/*
 * Builds, grows, measures and writes the surface front, held as flat arrays of face and vertex
 * records. The constructors share one allocation step, copy the faces in, then note for each
 * vertex a face that uses it and mark the vertices that no face uses. Array indices start at 0,
 * but the adjacency words hold face and edge numbers from 1, so that 0 means no neighbour.
 * hyb_front_build_adjacency must therefore run before the sharp edge and orientation tests, which
 * follow those words. The writers work on copies and leave the front as it is.
 */
#include "hybrid/kernel/front/hyb_front.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/numerics/vec.h"
#include "hybrid/kernel/io/hyb_mesh_writers.h"
#include "quorvane/alloc.h"

namespace {

// n items of `size` bytes, zeroed; nullptr when n < 1 or the product overflows.
void *zeroed(long long n, std::size_t size) {
  if (n < 1 || static_cast<unsigned long long>(n) > SIZE_MAX / size) return nullptr;
  return quorvane_calloc(static_cast<std::size_t>(n), size);
}

// Doubles an array of `capacity` items; nullptr when it cannot.
void *doubled(void *block, int capacity, std::size_t size) {
  // The callers double their int capacity after a success, so the limit is on the item count and
  // not on the bytes.
  if (capacity > INT_MAX / 2) return nullptr;
  return quorvane_realloc(block, static_cast<std::size_t>(capacity) * 2 * size);
}

qv::vec3 position(const hyb_front *front, int v) {
  const hyb_vertex_record &r = front->verts[v];
  return {r.x, r.y, r.z};
}

// i runs from 0 to 3. For a triangle the fourth slot is no vertex, so code reading all four must
// range-check it.
int face_vertex(const hyb_front *front, int f, int i) { return front->faces[f].v[kHybFaceVertex + i]; }

// Needs a triangle of non-zero area, since it divides by the normal's length.
qv::vec3 unit_normal(qv::vec3 a, qv::vec3 b, qv::vec3 c) {
  const qv::vec3 n = qv::triangle_normal(a, b, c);
  return n / qv::norm(n);
}

// with_verts is false when the vertex records belong to the caller. It also serves half-built
// fronts, whose header was zeroed, so arrays not yet allocated are null.
void release(hyb_front *front, bool with_verts) {
  if (!front) return;
  quorvane_free(front->vert_face);
  quorvane_free(front->faces);
  quorvane_free(front->face_state);
  if (with_verts) quorvane_free(front->verts);
  quorvane_free(front->edges);
  quorvane_free(front);
}

// Header, faces and vertex arrays sized by the rule; vertices copied (or
// borrowed), vert_face -1 for each. nbface is left to the caller.
hyb_front *allocate(int nbtri, int nbquad, int nbvert, const hyb_vertex_record *vertices,
                    hyb_vertex_record *shared, int vert_factor = 4) {
  if (nbtri < 0 || nbquad < 0 || nbvert < 0) return nullptr;
  // Ten triangles and two quadrangles give room for 5 * 10 + 6 * 2 = 62 faces. The sums are made
  // in long long so that the test below sees an overflow before they are narrowed to int.
  const long long face_capacity = 5LL * nbtri + 6LL * nbquad;
  // Borrowed vertices get no spare room, because such a front never adds any.
  const long long vert_capacity = shared ? nbvert : static_cast<long long>(vert_factor) * nbvert;
  if (face_capacity > INT_MAX || vert_capacity > INT_MAX) return nullptr;
  auto *front = static_cast<hyb_front *>(quorvane_calloc(1, sizeof(hyb_front)));
  if (!front) return nullptr;
  front->nbtri = nbtri;
  front->nbvert = nbvert;
  front->face_capacity = static_cast<int>(face_capacity);
  front->vert_capacity = static_cast<int>(vert_capacity);
  front->shared_verts = shared != nullptr;
  bool ok = true;
  if (vert_capacity > 0) {
    front->vert_face = static_cast<int *>(zeroed(vert_capacity, sizeof(int)));
    ok = front->vert_face != nullptr;
    if (shared) {
      front->verts = shared;
    } else if (ok) {
      front->verts = static_cast<hyb_vertex_record *>(zeroed(vert_capacity, sizeof(hyb_vertex_record)));
      ok = front->verts != nullptr;
      if (ok) std::memcpy(front->verts, vertices, sizeof(hyb_vertex_record) * static_cast<std::size_t>(nbvert));
    }
    if (ok)
      for (int i = 0; i < nbvert; ++i) front->vert_face[i] = -1;
  }
  if (ok && face_capacity > 0) {
    front->faces = static_cast<hyb_face_record *>(zeroed(face_capacity, sizeof(hyb_face_record)));
    front->face_state = static_cast<int *>(zeroed(face_capacity, sizeof(int)));
    ok = front->faces && front->face_state;
  }
  if (!ok) {
    // On failure borrowed vertices stay with the caller, and only the front's own arrays go.
    release(front, !shared);
    return nullptr;
  }
  return front;
}

// Later faces overwrite earlier ones, so a vertex ends with the highest-numbered face that uses
// it. The range test skips the -1 in a triangle's fourth slot.
void note_vertices(hyb_front *front, int f) {
  for (int i = 0; i < 4; ++i) {
    const int v = face_vertex(front, f, i);
    if (v >= 0 && v < front->nbvert) front->vert_face[v] = f;
  }
}

// Must run after note_vertices has seen every face, or vertices in use would be marked too. On a
// front with borrowed vertices this writes into the caller's records.
void mark_unused(hyb_front *front) {
  for (int i = 0; i < front->nbvert; ++i)
    if (front->vert_face[i] == -1) front->verts[i].remap = -1;
}

// Triangles take faces 0 to nbtri - 1 and quadrangles follow. The kind word is set from the list a
// record came in, whatever the record held before.
hyb_front *build(int nbtri, int nbquad, const hyb_face_record *triangles, const hyb_face_record *quadrangles,
                 int nbvert, const hyb_vertex_record *vertices, hyb_vertex_record *shared, int vert_factor = 4) {
  hyb_front *front = allocate(nbtri, nbquad, nbvert, vertices, shared, vert_factor);
  if (!front) return nullptr;
  front->nbface = nbtri + nbquad;
  // Records are copied whole, their state word too: a face stopped in one
  // layer stays stopped in the next layer's front.
  for (int t = 0; t < nbtri; ++t) {
    front->faces[t] = triangles[t];
    front->faces[t].v[kHybFaceKind] = 3;
  }
  for (int q = 0; q < nbquad; ++q) {
    hyb_face_record &f = front->faces[nbtri + q];
    f = quadrangles[q];
    f.v[kHybFaceKind] = 4;
  }
  for (int f = 0; f < front->nbface; ++f) note_vertices(front, f);
  mark_unused(front);
  return front;
}

}  // namespace

// Copies the vertices and leaves room for four times their number.
hyb_front *hyb_front_new(int nbtri, int nbquad, const hyb_face_record *triangles, const hyb_face_record *quadrangles,
                         int nbvert, const hyb_vertex_record *vertices) {
  return build(nbtri, nbquad, triangles, quadrangles, nbvert, vertices, nullptr);
}

// Passing vertices twice makes the front borrow them: they must outlive it, and changes to its
// vertices show in the caller's array.
hyb_front *hyb_front_new_from_faces(int nbtri, int nbquad, const hyb_face_record *triangles,
                                    const hyb_face_record *quadrangles, int nbvert, hyb_vertex_record *vertices) {
  return build(nbtri, nbquad, triangles, quadrangles, nbvert, vertices, vertices);
}

// Same as hyb_front_new, with room for twice the vertices instead of four times.
hyb_front *hyb_front_new_compact(int nbtri, int nbquad, const hyb_face_record *triangles,
                                  const hyb_face_record *quadrangles, int nbvert, const hyb_vertex_record *vertices) {
  return build(nbtri, nbquad, triangles, quadrangles, nbvert, vertices, nullptr, 2);
}

// Takes the vertices first to end - 1 and renumbers the faces to match: with first 100 and end
// 150, vertex 120 becomes 20 and the front has 50 vertices.
hyb_front *hyb_front_new_from_records(int nbtri, const hyb_face_record *triangles, int nbquad, const int *quads,
                                      const hyb_vertex_record *vertices, int first, int end) {
  if (first < 0 || end < first || nbtri < 0 || nbquad < 0) return nullptr;
  const int nbvert = end - first;
  hyb_front *front = allocate(nbtri, nbquad, nbvert, vertices + first, nullptr);
  if (!front) return nullptr;
  front->nbface = nbtri + nbquad;
  bool inside = true;
  // Remembers any number outside the range and carries on, so a single test after both loops
  // decides.
  auto shifted = [&](int v) {
    inside = inside && v >= first && v < end;
    return v - first;
  };
  for (int t = 0; t < nbtri; ++t) {
    hyb_face_record &f = front->faces[t];
    f = triangles[t];
    f.v[kHybFaceKind] = 3;
    for (int i = 0; i < 3; ++i) f.v[kHybFaceVertex + i] = shifted(triangles[t].v[kHybFaceVertex + i]);
    f.v[kHybFaceVertex + 3] = -1;
  }
  for (int q = 0; q < nbquad; ++q) {
    hyb_face_record &f = front->faces[nbtri + q];
    // Only the kind and the corners are filled; the other words keep the zeros of the allocation,
    // as the quadrangles come as bare vertex numbers.
    f.v[kHybFaceKind] = 4;
    for (int i = 0; i < 4; ++i) f.v[kHybFaceVertex + i] = shifted(quads[4 * q + i]);
  }
  // Tested before note_vertices, which would pass over such numbers without a word.
  if (!inside) {
    release(front, true);
    return nullptr;
  }
  for (int f = 0; f < front->nbface; ++f) note_vertices(front, f);
  mark_unused(front);
  return front;
}

// Sets face_state to 1 for faces outside the list and to 0 for the others. nbrefs becomes one more
// than the largest reference, and is at least 1 because the search starts from 0.
void hyb_front_flag_untagged_faces(hyb_front *front, int count, const int *items) {
  int largest = 0;
  for (int f = 0; f < front->nbface; ++f) {
    front->face_state[f] = hyb_face_outside_tag_list(front, f, count, items);
    if (front->faces[f].v[kHybFaceRef] > largest) largest = front->faces[f].v[kHybFaceRef];
  }
  front->nbrefs = largest + 1;
}

// Quadrangles count whatever their state; triangles count only with state 0, -1 or -2. write_faces
// applies the same rule when asked for kept faces only, so the two must change together.
void hyb_front_count_kept_faces(const hyb_front *front, int *triangles, int *quadrangles) {
  *triangles = *quadrangles = 0;
  for (int f = 0; f < front->nbface; ++f) {
    if (!hyb_face_is_triangle(front, f)) {
      ++*quadrangles;
      continue;
    }
    const int mark = front->faces[f].v[kHybFaceState];
    if (mark == 0 || mark == -1 || mark == -2) ++*triangles;
  }
}

// Cuts each quadrangle along the diagonal from corner 0 to corner 2, both halves keeping its
// turning direction. With ten input triangles, quadrangle 3 becomes faces 16 and 17. The face
// capacity, six per quadrangle, already covers the two halves, while nbtri keeps the count of
// input triangles.
hyb_front *hyb_front_new_split_quads(int nbtri, int nbquad, const hyb_face_record *triangles,
                                     const hyb_face_record *quadrangles, int nbvert,
                                     const hyb_vertex_record *vertices) {
  hyb_front *front = allocate(nbtri, nbquad, nbvert, vertices, nullptr);
  if (!front) return nullptr;
  front->nbface = nbtri + 2 * nbquad;
  for (int t = 0; t < nbtri; ++t) {
    front->faces[t] = triangles[t];
    front->faces[t].v[kHybFaceKind] = 3;
    note_vertices(front, t);
  }
  for (int q = 0; q < nbquad; ++q) {
    const int *c = quadrangles[q].v + kHybFaceVertex;
    const int halves[2][3] = {{c[0], c[1], c[2]}, {c[0], c[2], c[3]}};
    for (int h = 0; h < 2; ++h) {
      hyb_face_record &f = front->faces[nbtri + 2 * q + h];
      // The halves start from an empty record, so the quadrangle's reference and state are not
      // carried over.
      std::memset(&f, 0, sizeof f);
      f.v[kHybFaceKind] = 3;
      for (int i = 0; i < 3; ++i) f.v[kHybFaceVertex + i] = halves[h][i];
      f.v[kHybFaceVertex + 3] = -1;
      note_vertices(front, nbtri + 2 * q + h);
    }
  }
  mark_unused(front);
  return front;
}

// Consults shared_verts, so it suits both kinds of front; hyb_front_free_shared keeps the vertices
// in either case.
void hyb_front_free(hyb_front *front) { release(front, front && !front->shared_verts); }
void hyb_front_free_shared(hyb_front *front) { release(front, false); }

int hyb_face_outside_tag_list(const hyb_front *front, int f, int count, const int *items) {
  // A negative first item replaces the list: -1 puts every face outside, any other negative value
  // puts none outside. An empty list puts every face outside.
  if (count > 0 && items[0] < 0) return items[0] == -1;
  const int ref = front->faces[f].v[kHybFaceRef];
  for (int i = 0; i < count; ++i)
    if (items[i] == ref) return 0;
  return 1;
}

// Grows as soon as the arrays are full rather than at the next push, so a successful return leaves
// room for one more face. With capacity 62, the push that brings nbface to 62 doubles it to 124.
// When that growth fails, -5 comes back although the face is already stored and counted.
int hyb_front_push_face(hyb_front *front, const hyb_face_record *record) {
  if (front->nbface >= front->face_capacity) return -5;
  front->faces[front->nbface] = *record;
  front->face_state[front->nbface] = 0;
  if (++front->nbface < front->face_capacity) return 0;
  auto *faces = static_cast<hyb_face_record *>(doubled(front->faces, front->face_capacity, sizeof(hyb_face_record)));
  if (!faces) return -5;
  front->faces = faces;
  auto *state = static_cast<int *>(doubled(front->face_state, front->face_capacity, sizeof(int)));
  if (!state) return -5;  // faces already larger: capacity stays the old one
  front->face_state = state;
  // Only the states of the new half are cleared; a new face record is overwritten whole when it is
  // pushed.
  std::memset(state + front->face_capacity, 0, sizeof(int) * static_cast<std::size_t>(front->face_capacity));
  front->face_capacity *= 2;
  return 0;
}

// Returns the new vertex's index. Growth follows the same rule as in hyb_front_push_face, so -5
// can also mean that the vertex was stored but the arrays could not be enlarged after it.
int hyb_front_push_vertex(hyb_front *front, const hyb_vertex_record *record) {
  assert(!front->shared_verts && "a front over the caller's vertices never grows them");
  // Repeats the assertion's condition because assert vanishes when NDEBUG is defined.
  if (front->shared_verts || front->nbvert >= front->vert_capacity) return -5;
  const int n = front->nbvert;
  front->verts[n] = *record;
  // No face uses the vertex yet. The new half of vert_face is not initialised on growth, so this
  // line is what gives each entry its value.
  front->vert_face[n] = -1;
  if (++front->nbvert < front->vert_capacity) return n;
  std::printf("reallocation ! ");
  auto *verts = static_cast<hyb_vertex_record *>(doubled(front->verts, front->vert_capacity, sizeof(hyb_vertex_record)));
  if (!verts) return -5;
  front->verts = verts;
  auto *vert_face = static_cast<int *>(doubled(front->vert_face, front->vert_capacity, sizeof(int)));
  if (!vert_face) return -5;
  front->vert_face = vert_face;
  front->vert_capacity *= 2;
  return n;
}

// Files each face under its edges first, then links the faces met at each edge. Linking starts
// only once all edges are filed, so running out of memory leaves the adjacency words unchanged. An
// empty front also gives -5.
int hyb_front_build_adjacency(hyb_front *front) {
  const long long n = front->nbface;
  // A face has at most four edges, so 4 * n slots hold every occurrence without growing; the test
  // keeps that product within an int.
  if (2 * n <= 0 || 4 * n > INT_MAX) return -5;
  hyb_pair_set *keys = hyb_pair_set_new(static_cast<int>(2 * n), static_cast<int>(4 * n));
  // Key g of the occurrences is entry g of `keys`; a value is (face + 1,
  // local edge number), filed by (face + edge) mod 3.
  qv::key_multimap *occurrences =
      keys ? qv::key_multimap_new(static_cast<int>(2 * n), static_cast<int>(4 * n), static_cast<int>(4 * n), 2, 3)
           : nullptr;
  int status = occurrences ? 0 : -5;
  if (occurrences) occurrences->key_set->growth_limit = kHybTableGrowthLimit;
  for (int j = 1; status == 0 && j <= front->nbface; ++j) {
    const hyb_face_record &face = front->faces[j - 1];
    const int kind = face.v[kHybFaceKind];
    for (int i = 1; i <= kind; ++i) {
      // Edge i joins local vertices i and i + 1, modulo the kind. In a triangle edge 1 is (1, 2),
      // edge 2 is (2, 0) and edge 3 is (0, 1), so edge i lies opposite vertex i - 1. The measuring
      // functions below depend on this numbering.
      const int g = hyb_pair_set_insert(keys, face.v[kHybFaceVertex + i % kind],
                                        face.v[kHybFaceVertex + (i + 1) % kind]);
      const int value[2] = {j, i};
      if (g == 0 || qv::key_multimap_insert(occurrences, &g, value) == 0) {
        status = -5;
        break;
      }
    }
  }
  bool nonmanifold = false;
  qv::key_multimap_cursor cursor;
  if (status == 0) qv::key_multimap_cursor_start(&cursor, occurrences);
  while (status == 0 && qv::key_multimap_next_key(&cursor)) {
    const int *first = qv::key_multimap_next_tuple(&cursor);
    const int *previous = first;
    int count = 1;
    // Each tuple holds a face and an edge number, both from 1. They are stored as they are in the
    // neighbour's words and lowered by 1 only to index the arrays.
    auto link = [front](const int *from, const int *to) {
      hyb_face_record &face = front->faces[from[0] - 1];
      face.v[kHybFaceAdj + from[1] - 1] = to[0];
      face.v[kHybFaceAdjEdge + from[1] - 1] = to[1];
    };
    while (const int *next = qv::key_multimap_next_tuple(&cursor)) {
      link(previous, next);
      previous = next;
      ++count;
    }
    // Closes the ring: two faces point at each other, and three at one edge give A to B, B to C
    // and C to A. An edge with a single face is not linked and keeps the words its record came
    // with.
    if (count > 1) link(previous, first);
    if (count > 2) nonmanifold = true;
  }
  // The flag is only raised here; a clean run does not reset it.
  if (nonmanifold) front->nonmanifold = 1;
  qv::key_multimap_free(occurrences);
  hyb_pair_set_free(keys);
  return status;
}

// Uses the first three vertices, for a quadrangle too. It returns the length so that a caller can
// normalise the vector or notice a degenerate face.
double hyb_front_face_normal(const hyb_front *front, int f, double out[3]) {
  const qv::vec3 n = qv::triangle_normal(position(front, face_vertex(front, f, 0)), position(front, face_vertex(front, f, 1)),
                                         position(front, face_vertex(front, f, 2)));
  n.store(out);
  return qv::norm(n);
}

// The face must have a non-zero normal, because its length is the divisor.
void hyb_front_face_unit_normal(const hyb_front *front, int f, double out[3]) {
  double n[3];
  const double length = hyb_front_face_normal(front, f, n);
  for (int i = 0; i < 3; ++i) out[i] = n[i] / length;
}

// Splits the quadrangle along each diagonal in turn and compares the normals of the two halves.
// (cosine + 1) / 2 maps parallel normals to 1, perpendicular ones to 0.5 and opposite ones to 0.
// The smaller result is kept, so 1 means flat and lower values mean more warped.
double hyb_front_quad_warp(const hyb_front *front, int f) {
  qv::vec3 c[4];
  for (int i = 0; i < 4; ++i) c[i] = position(front, face_vertex(front, f, i));
  const double d1 = (qv::dot(unit_normal(c[0], c[1], c[2]), unit_normal(c[0], c[2], c[3])) + 1) / 2;
  const double d2 = (qv::dot(unit_normal(c[0], c[1], c[3]), unit_normal(c[1], c[2], c[3])) + 1) / 2;
  return d1 < d2 ? d1 : d2;
}

// faceedge is a face and an edge number, both from 1. The answer is 0 without a neighbour or when
// either face has a non-zero face_state.
int hyb_front_sharp_edge(const hyb_front *front, const int faceedge[2]) {
  const int a = faceedge[0] - 1;
  if (a < 0) return 0;
  const int b = front->faces[a].v[kHybFaceAdj + faceedge[1] - 1] - 1;
  if (b < 0 || front->face_state[a] != 0 || front->face_state[b] != 0) return 0;
  double na[3], nb[3];
  hyb_front_face_unit_normal(front, a, na);
  hyb_front_face_unit_normal(front, b, nb);
  // True when the normals are 60 degrees or more apart: a right angle gives cosine 0 and is sharp,
  // 30 degrees gives about 0.87 and is not. The limit sits a hair above 0.5 so that rounding does
  // not reject an exact 60 degrees.
  return qv::dot3(na, nb) <= 0.5000000000000001;
}

// The edge in slot g of keys fills record g - 1, so out_records needs keys->count entries. Only
// the first two faces of an edge are measured. The return value is the kind of the last edge
// measured, 0 when there was none; *out_min and *out_max then stay at plus and minus infinity.
int hyb_front_edge_angles(const hyb_front *front, const hyb_pair_set *keys, const hyb_pair_multimap *occurrences,
                          hyb_front_edge_record *out_records, double *out_min, double *out_max) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  int kind = 0;
  for (int g = 1; g <= keys->count; ++g) {
    hyb_front_edge_record &record = out_records[g - 1];
    record.v0 = keys->keys[g].a;
    record.v1 = keys->keys[g].b;
    record.word3 = 0;
    qv::key_multimap_cursor cursor;
    if (!qv::key_multimap_cursor_seek(&cursor, occurrences, g)) continue;
    const int *first = qv::key_multimap_next_tuple(&cursor);
    const int *second = first ? qv::key_multimap_next_tuple(&cursor) : nullptr;
    // An edge with fewer than two faces keeps its vertices and a zero word3, while its kind and
    // angle stay as the caller left them.
    if (!second) continue;
    const int fa = first[0] - 1, fb = second[0] - 1;
    const qv::vec3 p0 = position(front, face_vertex(front, fa, 0)), p1 = position(front, face_vertex(front, fa, 1)),
                   p2 = position(front, face_vertex(front, fa, 2));
    // With edges numbered as in hyb_front_build_adjacency, this vertex of the second face is not
    // on the shared edge: edge 1 of a triangle is (1, 2), and vertex 0 is taken.
    const qv::vec3 q = position(front, face_vertex(front, fb, second[1] - 1));
    // Kind 3 means that this vertex lies strictly on the side the first face's normal points to;
    // kind 2 covers the other side and coplanar faces.
    kind = qv::dot(qv::triangle_normal(p0, p1, p2), q - p0) / 6 > 0 ? 3 : 2;
    double na[3], nb[3];
    hyb_front_face_unit_normal(front, fa, na);
    hyb_front_face_unit_normal(front, fb, nb);
    // The angle is between the normals and not between the faces: 0 for a flat pair, 90 at the
    // edge of a cube.
    const double angle = std::acos(qv::dot3(na, nb)) * 180 / 3.141592653589793;
    record.kind = kind;
    record.angle = angle;
    if (angle < lo) lo = angle;
    if (angle > hi) hi = angle;
  }
  *out_min = lo;
  *out_max = hi;
  return kind;
}

// Gives 1 when a conflict is found, 0 when none is, and -5 without scratch memory, so a caller
// must not read every non-zero result as a conflict. An empty front gives 0.
int hyb_front_orientation_conflict(const hyb_front *front) {
  if (front->nbface <= 0) return 0;
  auto *visited = static_cast<unsigned char *>(zeroed(front->nbface, 1));
  if (!visited) return -5;
  int conflict = 0;
  for (int f = 0; f < front->nbface && !conflict; ++f) {
    if (visited[f]) continue;
    const hyb_face_record &face = front->faces[f];
    const int kind = face.v[kHybFaceKind];
    for (int k = 1; k <= kind; ++k) {
      const int g = face.v[kHybFaceAdj + k - 1] - 1;
      if (g < 0) continue;
      const hyb_face_record &other = front->faces[g];
      const int other_kind = other.v[kHybFaceKind];
      const int slot = face.v[kHybFaceAdjEdge + k - 1];
      // Consistent neighbours run their shared edge in opposite directions, so the edge starts at
      // different vertices in the two faces. Triangles 0 1 2 and 0 2 3 start it at 2 and at 0,
      // which agrees; 0 1 2 and 0 3 2 both start it at 2, which is a conflict.
      if (other.v[kHybFaceVertex + slot % other_kind] == face.v[kHybFaceVertex + k % kind]) {
        conflict = 1;
        break;
      }
      visited[g] = 1;
    }
    visited[f] = 1;
  }
  quorvane_free(visited);
  return conflict;
}

namespace {

// Triangles and quadrangles of the front split into two record lists with
// the reference chosen per face; 0 when memory runs out.
template <class Ref>
int write_faces(const hyb_front *front, const char *path, const hyb_vertex_record *verts, const double *vectors,
                int nbvectors, Ref ref, bool kept_only = false, bool said = true) {
  // Decides both the counting and the filling below, so the two arrays are sized for exactly the
  // records they receive.
  auto written_face = [&](int f) {
    const int state = front->faces[f].v[kHybFaceState];
    return !kept_only || front->faces[f].v[kHybFaceKind] == 4 || state == 0 || state == -1 || state == -2;
  };
  int nt = 0, nq = 0;
  for (int f = 0; f < front->nbface; ++f)
    if (written_face(f)) (front->faces[f].v[kHybFaceKind] == 4 ? nq : nt) += 1;
  auto *tri = static_cast<hyb_face_record *>(zeroed(nt > 0 ? nt : 1, sizeof(hyb_face_record)));
  auto *quad = static_cast<hyb_face_record *>(zeroed(nq > 0 ? nq : 1, sizeof(hyb_face_record)));
  int written = 0;
  if (tri && quad) {
    nt = nq = 0;
    for (int f = 0; f < front->nbface; ++f) {
      if (!written_face(f)) continue;
      // Works on a copy, so the reference chosen for the output never reaches the front.
      hyb_face_record r = front->faces[f];
      const bool is_quad = r.v[kHybFaceKind] == 4;
      r.v[kHybFaceRef] = ref(f, is_quad);
      (is_quad ? quad[nq++] : tri[nt++]) = r;
    }
    written = hyb_write_debug_mesh(path, verts, front->nbvert, tri, nt, quad, nq, nullptr, 0, vectors, nbvectors, said);
  }
  quorvane_free(tri);
  quorvane_free(quad);
  return written;
}

}  // namespace

// Quadrangles are written with reference 2, and triangles with their own.
int hyb_front_write_mesh(const hyb_front *front, const char *path, const double *vectors, int nbvectors) {
  return write_faces(front, path, front->verts, vectors, nbvectors,
                     [front](int f, bool quad) { return quad ? 2 : front->faces[f].v[kHybFaceRef]; });
}

// Shows the layer state through references: a vertex carries its mark, a face 10 minus its state,
// so state 0 is written as 10, -1 as 11 and 2 as 8. Returns 0 without memory for the vertex copy.
int hyb_front_write_layers(const hyb_front *front, const char *path, bool said) {
  auto *verts = static_cast<hyb_vertex_record *>(zeroed(front->nbvert > 0 ? front->nbvert : 1, sizeof(hyb_vertex_record)));
  if (!verts) return 0;
  for (int i = 0; i < front->nbvert; ++i) {
    verts[i] = front->verts[i];
    verts[i].ref = verts[i].mark;
  }
  const int written = write_faces(
      front, path, verts, nullptr, 0, [front](int f, bool) { return 10 - front->faces[f].v[kHybFaceState]; }, false,
      said);
  quorvane_free(verts);
  return written;
}

// Writes only the kept faces, with each vertex's remap as its reference. normals holds three
// values per vertex and may be null, in which case nothing moves.
int hyb_front_write_offset_mesh(const hyb_front *front, const char *path, const double *normals) {
  auto *verts = static_cast<hyb_vertex_record *>(zeroed(front->nbvert > 0 ? front->nbvert : 1, sizeof(hyb_vertex_record)));
  if (!verts) return 0;
  for (int i = 0; i < front->nbvert; ++i) {
    verts[i] = front->verts[i];
    verts[i].ref = verts[i].remap;
    if (normals) {
      // With unit normals each vertex moves by 1e-4, and only in the copy.
      verts[i].x += 1e-4 * normals[3 * i];
      verts[i].y += 1e-4 * normals[3 * i + 1];
      verts[i].z += 1e-4 * normals[3 * i + 2];
    }
  }
  const int written = write_faces(
      front, path, verts, nullptr, 0, [front](int f, bool) { return front->faces[f].v[kHybFaceRef]; }, true);
  quorvane_free(verts);
  return written;
}
