/*
 * Keeps layer vertices on the side surfaces by means of the mark in a vertex's `aux`. Marking sets
 * the mark from the tagged input faces and builds the table of corner pairs; hyb_imprint_support
 * is the one place that decodes a mark back into faces. Projection uses those faces' planes to
 * move the vertices, and removal then drops records that have become flat. The removal tests
 * current positions, so it has to follow the projection.
 */
#include "hybrid/kernel/output/hyb_imprint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "common/numerics/vec.h"
#include "quorvane/alloc.h"

namespace {

using qv::vec3;

bool listed(const int *tags, int count, int tag) {
  for (int i = 0; i < count; ++i)
    if (tags[i] == tag) return true;
  return false;
}

void mark_face(kmesh *k, const hyb_face_record &f, int corners, int index) {
  for (int i = 0; i < corners; ++i) {
    hyb_vertex_record &v = k->vertices[f.v[kHybFaceVertex + i]];
    // A mark already set, negative ones included, is not replaced, so the order in which faces are
    // visited decides which face a shared vertex remembers.
    if (v.aux == 0) v.aux = index;
  }
}

vec3 position(const kmesh *k, int v) {
  const hyb_vertex_record &r = k->vertices[v];
  return {r.x, r.y, r.z};
}

// Whether the distinct vertices of a record lie in one plane, to rounding:
// no four of them span a volume above 1e-9 of the cube of its longest edge.
bool flat(const kmesh *k, const int *v, int corners) {
  // Repeated slots are dropped first. A record with fewer than four distinct vertices has no four
  // to test and therefore counts as flat.
  int d[8], n = 0;
  for (int i = 0; i < corners; ++i) {
    bool seen = false;
    for (int j = 0; j < n; ++j) seen = seen || d[j] == v[i];
    if (!seen) d[n++] = v[i];
  }
  double longest = 0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) longest = std::fmax(longest, qv::dist(position(k, d[i]), position(k, d[j])));
  // Scaling by the cube of the longest edge makes the test independent of the mesh's size: with a
  // longest edge of 2, a volume above 8e-9 means not flat. The triple product below is six times a
  // volume, hence the factor 6 there.
  const double bound = 1e-9 * longest * longest * longest;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int c = b + 1; c < n; ++c)
        for (int e = c + 1; e < n; ++e) {
          const vec3 o = position(k, d[a]);
          const double six = qv::dot(position(k, d[b]) - o, qv::cross(position(k, d[c]) - o, position(k, d[e]) - o));
          if (std::fabs(six) > 6 * bound) return false;
        }
  return true;
}

// Records whose every vertex is marked and which lie flat go (an element
// between two side faces, at a corner of the sides, stays); the rest close
// up in order.
int pack_unmarked(const kmesh *k, hyb_volume_record *list, int count, int corners) {
  int kept = 0;
  for (int e = 0; e < count; ++e) {
    bool all = true;
    // Either sign counts as marked here, unlike in hyb_imprint_support, where a negative mark
    // names no face.
    for (int i = 0; i < corners && all; ++i) all = k->vertices[list[e].v[kHybVolumeVertex + i]].aux != 0;
    if (all && flat(k, list[e].v + kHybVolumeVertex, corners)) continue;
    if (kept != e) list[kept] = list[e];
    ++kept;
  }
  return kept;
}

}  // namespace

int hyb_imprint_support(const kmesh *k, int mark, int faces[2]) {
  // Example with 10 triangles and 4 quadrangles: mark 11 is face 10, the first quadrangle; mark 15
  // gives f = 14 and so corner 0, stored in entries 0 and 1. Zero and negative marks fall below 0.
  const int f = mark - 1, n = k->input_triangle_count + k->input_quadrangle_count;
  if (f < 0) return 0;
  if (f < n) {
    faces[0] = f;
    return 1;
  }
  const int c = f - n;
  if (c >= k->imprint_corner_count || !k->imprint_corners) return 0;
  faces[0] = k->imprint_corners[2 * c], faces[1] = k->imprint_corners[2 * c + 1];
  return 2;
}

bool hyb_imprint_face_plane(const kmesh *k, int face, double normal[3], double point[3]) {
  const int nt = k->input_triangle_count;
  const hyb_face_record *r = face >= 0 && face < nt                               ? &k->input_triangles[face]
                             : face >= nt && face - nt < k->input_quadrangle_count ? &k->input_quadrangles[face - nt]
                                                                                    : nullptr;
  if (!r) return false;
  // The plane comes from the first three corners, so the fourth corner of a quadrangle has no say
  // in it.
  const int *c = r->v + kHybFaceVertex;
  const vec3 c0 = position(k, c[0]);
  const vec3 m = qv::cross(position(k, c[1]) - c0, position(k, c[2]) - c0);
  const double l = qv::norm(m);
  // Written as a negated comparison so that a NaN length is rejected too; the outputs are then
  // left untouched.
  if (!(l > 0) || !std::isfinite(l)) return false;
  (m / l).store(normal);
  c0.store(point);
  return true;
}

int hyb_mark_imprint_faces(kmesh *k, const int *tags, int tag_count) {
  if (tag_count <= 0 || !tags) return 0;
  const int nt = k->input_triangle_count, nq = k->input_quadrangle_count;
  // Quadrangles go first, so a vertex shared by a tagged quadrangle and a tagged triangle
  // remembers the quadrangle.
  for (int q = 0; q < nq; ++q)
    if (listed(tags, tag_count, k->input_quadrangles[q].v[kHybFaceRef])) mark_face(k, k->input_quadrangles[q], 4, nt + q + 1);
  for (int t = 0; t < nt; ++t)
    if (listed(tags, tag_count, k->input_triangles[t].v[kHybFaceRef])) mark_face(k, k->input_triangles[t], 3, t + 1);
  // Corners: a vertex whose faces turn by more than 30 degrees from its
  // first one takes the first such face as its second.
  const double turn = std::cos(30.0 * 3.14159265358979323846 / 180);
  std::vector<int> corners;
  auto look = [&](const hyb_face_record &f, int corners_of_face, int index) {
    double n[3], o[3];
    if (!hyb_imprint_face_plane(k, index, n, o)) return;
    for (int i = 0; i < corners_of_face; ++i) {
      hyb_vertex_record &v = k->vertices[f.v[kHybFaceVertex + i]];
      const int first = v.aux - 1;
      double m[3], p[3];
      // Skips vertices without a positive mark, those that are already corners (a third face
      // changes nothing), and the face the vertex already remembers.
      if (first < 0 || first >= nt + nq || first == index || !hyb_imprint_face_plane(k, first, m, p)) continue;
      // The absolute value ignores which way the faces look. Planes 20 degrees apart give about
      // 0.94, above the limit of about 0.866, and make no corner; perpendicular ones give 0 and
      // do.
      if (std::fabs(n[0] * m[0] + n[1] * m[1] + n[2] * m[2]) > turn) continue;
      corners.push_back(first), corners.push_back(index);
      // The pair was pushed just before, so size / 2 is its position plus one: the first corner
      // gets nt + nq + 1, which hyb_imprint_support decodes as corner 0.
      v.aux = nt + nq + static_cast<int>(corners.size() / 2);
    }
  };
  try {
    for (int q = 0; q < nq; ++q)
      if (listed(tags, tag_count, k->input_quadrangles[q].v[kHybFaceRef])) look(k->input_quadrangles[q], 4, nt + q);
    for (int t = 0; t < nt; ++t)
      if (listed(tags, tag_count, k->input_triangles[t].v[kHybFaceRef])) look(k->input_triangles[t], 3, t);
  } catch (const std::bad_alloc &) {
    return -5;
  }
  // The old table goes and the count becomes 0 before the new allocation, so a failure leaves an
  // empty table and not a count without storage.
  quorvane_free(k->imprint_corners);
  k->imprint_corners = nullptr;
  k->imprint_corner_count = 0;
  if (corners.empty()) return 0;
  k->imprint_corners = static_cast<int *>(quorvane_malloc(corners.size() * sizeof(int)));
  if (!k->imprint_corners) {
    // Back to the first faces: a mark must never name a corner not stored.
    for (int v = 0; v < k->vertex_count; ++v)
      if (k->vertices[v].aux > nt + nq) k->vertices[v].aux = corners[2 * (k->vertices[v].aux - nt - nq - 1)] + 1;
    return -5;
  }
  std::copy(corners.begin(), corners.end(), k->imprint_corners);
  k->imprint_corner_count = static_cast<int>(corners.size() / 2);
  return 0;
}

int hyb_project_imprint_vertices(kmesh *k) {
  int moved = 0;
  for (int v = 0; v < k->vertex_count; ++v) {
    int faces[2];
    const int n = hyb_imprint_support(k, k->vertices[v].aux, faces);
    double m1[3], o1[3], m2[3], o2[3];
    if (n == 0 || !hyb_imprint_face_plane(k, faces[0], m1, o1)) continue;  // collinear corners: no plane
    const vec3 a = vec3::of(m1), p = position(k, v);
    // Signed distance from the vertex to the first plane along its unit normal; adding d1 * a
    // lands on that plane.
    const double d1 = qv::dot(vec3::of(o1) - p, a);
    vec3 q = p + d1 * a;
    if (n == 2 && hyb_imprint_face_plane(k, faces[1], m2, o2)) {
      // The nearest point of both planes: p + x a + y b with a.(q - o1) = 0
      // and b.(q - o2) = 0, a and b unit.
      const vec3 b = vec3::of(m2);
      // The two conditions read x + ab y = d1 and ab x + y = d2. With ab = 0.5 and d1 = d2 = 1,
      // det is 0.75 and x = y = 2/3, and indeed 2/3 + 1/3 = 1. Nearly parallel planes make det
      // vanish, and the projection onto the first plane stands.
      const double ab = qv::dot(a, b), d2 = qv::dot(vec3::of(o2) - p, b), det = 1 - ab * ab;
      if (det > 1e-12) q = p + ((d1 - ab * d2) / det) * a + ((d2 - ab * d1) / det) * b;
    }
    hyb_vertex_record &r = k->vertices[v];
    r.x = q.x, r.y = q.y, r.z = q.z;
    ++moved;
  }
  if (k->debug) std::printf("imprint %i BL nodes on the surface \n", moved);
  return 0;
}

int hyb_remove_imprinted_elements(kmesh *k) {
  // Packing is in place and carries whole records, tags included. Hexahedron records may repeat
  // vertices, which the flatness test allows for.
  k->tetrahedron_count = pack_unmarked(k, k->tetrahedra, k->tetrahedron_count, 4);
  k->hexahedron_count = pack_unmarked(k, k->hexahedra, k->hexahedron_count, 8);
  return 0;
}
