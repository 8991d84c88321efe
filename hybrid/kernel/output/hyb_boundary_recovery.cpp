#include "hybrid/kernel/output/hyb_boundary_recovery.h"
#include "hybrid/kernel/output/hyb_imprint.h"

#include <climits>
#include <cmath>
#include <memory>

#include "common/numerics/vec.h"
#include "hybrid/kernel/containers/hyb_tables.h"

namespace {

using qv::vec3;

vec3 position(const hyb_vertex_record &r) { return {r.x, r.y, r.z}; }

// Only exactly equal or opposite unit normals: |a . b| truncated is 1.
bool parallel(const double *a, const double *b) {
  const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  return std::fabs(std::trunc(d)) == 1;
}

struct tables {
  hyb_tri_face_table *t = nullptr;
  hyb_quad_face_table *q = nullptr;
  hyb_tri_face_index_map *ti = nullptr;
  hyb_quad_face_index_map *qi = nullptr;
  ~tables() {
    hyb_tri_face_table_free(t);
    hyb_quad_face_table_free(q);
    hyb_tri_face_index_map_free(ti);
    hyb_quad_face_index_map_free(qi);
  }
};

int clamp_size(long long n) { return n > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(n); }

// The input face a mark names (face index + 1, triangles first); null when
// it names none or the vertex has no mark.
const hyb_face_record *marked_face(const kmesh *k, int v) {
  int faces[2];
  const int f = hyb_imprint_support(k, k->vertices[v].aux, faces) > 0 ? faces[0] : -1, nt = k->input_triangle_count;
  if (f >= 0 && f < nt) return &k->input_triangles[f];
  if (f >= nt && f - nt < k->input_quadrangle_count) return &k->input_quadrangles[f - nt];
  return nullptr;
}

int face_tag(const hyb_face_record *f) { return f ? f->v[kHybFaceRef] : 0; }

// Unit normal of the first three corners of an input face (zero without one).
void face_normal(const kmesh *k, const hyb_face_record *f, double *n) {
  n[0] = n[1] = n[2] = 0;
  if (!f) return;
  const int *c = f->v + kHybFaceVertex;
  hyb_triangle_unit_normal(k->vertices[c[0]], k->vertices[c[1]], k->vertices[c[2]], n);
}

// The tag of a face made of marked vertices: of the support faces its
// vertices name (two at a corner of the sides), the first whose tag every
// vertex names and whose plane the face lies in; else one whose tag every
// vertex names, else one whose plane the face lies in (the last vertex's
// faces looked at first), else the first vertex's.
int supported_tag(const kmesh *k, const int *p, int corners) {
  int faces[4][2], counts[4];
  for (int i = 0; i < corners; ++i) counts[i] = hyb_imprint_support(k, k->vertices[p[i]].aux, faces[i]);
  double n[3];
  hyb_triangle_unit_normal(k->vertices[p[0]], k->vertices[p[1]], k->vertices[p[2]], n);
  auto tag_of = [&](int f) {
    const int nt = k->input_triangle_count;
    return f < nt ? k->input_triangles[f].v[kHybFaceRef] : k->input_quadrangles[f - nt].v[kHybFaceRef];
  };
  int shared = -1, in_plane = -1;
  for (int i = corners - 1; i >= 0; --i)  // the last vertex's faces first
    for (int j = 0; j < counts[i]; ++j) {
      const int f = faces[i][j], tag = tag_of(f);
      bool everywhere = true;
      for (int o = 0; o < corners && everywhere; ++o) {
        bool named = false;
        for (int m = 0; m < counts[o]; ++m) named = named || tag_of(faces[o][m]) == tag;
        everywhere = named;
      }
      double m[3];
      face_normal(k, f < k->input_triangle_count ? &k->input_triangles[f] : &k->input_quadrangles[f - k->input_triangle_count], m);
      const bool flat_on = parallel(n, m);
      if (everywhere && flat_on) return tag;
      if (everywhere && shared < 0) shared = tag;
      if (flat_on && in_plane < 0) in_plane = tag;
    }
  if (shared >= 0) return shared;
  if (in_plane >= 0) return in_plane;
  return face_tag(marked_face(k, p[0]));
}

int triangle_tag(const kmesh *k, const hyb_tri_face_index_map *ti, const int *p) {
  int index = 0;
  if (ti && hyb_tri_face_index_map_lookup(ti, p, &index) != 0) return k->input_triangles[index].v[kHybFaceRef];
  return supported_tag(k, p, 3);
}

int quadrangle_tag(const kmesh *k, const hyb_quad_face_index_map *qi, const int *p) {
  int index = 0;
  if (qi && hyb_quad_face_index_map_lookup(qi, p, &index) != 0) return k->input_quadrangles[index].v[kHybFaceRef];
  return supported_tag(k, p, 4);
}

// Whether the N corners B run round as A's do (one turned from the other).
bool same_cycle(const int *a, const int *b, int n) {
  for (int r = 0; r < n; ++r) {
    bool all = true;
    for (int i = 0; i < n && all; ++i) all = a[i] == b[(i + r) % n];
    if (all) return true;
  }
  return false;
}

}  // namespace

void hyb_triangle_unit_normal(const hyb_vertex_record &p1, const hyb_vertex_record &p2,
                              const hyb_vertex_record &p3, double *n) {
  const vec3 a = position(p1);
  vec3 m = qv::cross(position(p3) - a, position(p2) - a);
  const double length = qv::norm(m);
  if (length > 0) m = m / length;
  n[0] = m.x, n[1] = m.y, n[2] = m.z;
}

int hyb_recover_boundary_faces(kmesh *k) {
  // Every table an element's faces go into, sized from all the elements
  // that use it (pyramids alone still need both).
  const long long tri_faces = 4LL * k->tetrahedron_count + 4LL * k->pyramid_count + 2LL * k->prism_count;
  const long long quad_faces = 1LL * k->pyramid_count + 3LL * k->prism_count + 6LL * k->hexahedron_count;
  tables w;
  if (tri_faces > 0 && !(w.t = hyb_tri_face_table_new(clamp_size(tri_faces)))) return -5;
  if (quad_faces > 0 && !(w.q = hyb_quad_face_table_new(clamp_size(quad_faces)))) return -5;
  if (k->input_triangle_count > 0) {
    if (!(w.ti = hyb_tri_face_index_map_new(k->input_triangle_count))) return -5;
    for (int f = 0; f < k->input_triangle_count; ++f)
      if (hyb_tri_face_index_map_insert(w.ti, k->input_triangles[f].v + kHybFaceVertex, f) == 0) return -5;
  }
  if (k->input_quadrangle_count > 0) {
    if (!(w.qi = hyb_quad_face_index_map_new(k->input_quadrangle_count))) return -5;
    for (int f = 0; f < k->input_quadrangle_count; ++f)
      if (hyb_quad_face_index_map_insert(w.qi, k->input_quadrangles[f].v + kHybFaceVertex, f) == 0) return -5;
  }
  for (int e = 0; e < k->tetrahedron_count; ++e)
    if (hyb_tetra_faces_toggle(w.t, k->tetrahedra[e].v + kHybVolumeVertex) != 0) return -5;
  for (int e = 0; e < k->pyramid_count; ++e)
    if (hyb_pyramid_faces_toggle(w.t, w.q, k->pyramids[e].v + kHybVolumeVertex) != 0) return -5;
  for (int e = 0; e < k->prism_count; ++e)
    if (hyb_prism_faces_toggle(w.t, w.q, k->prisms[e].v + kHybVolumeVertex) != 0) return -5;
  for (int e = 0; e < k->hexahedron_count; ++e)
    if (hyb_hexa_faces_toggle(w.q, k->hexahedra[e].v + kHybVolumeVertex) != 0) return -5;
  // Both stores first, so that a failure leaves both lists as they were.
  if ((w.t && !kmesh_reserve(k->triangles, k->triangle_capacity, w.t->count)) ||
      (w.q && !kmesh_reserve(k->quadrangles, k->quadrangle_capacity, w.q->count)))
    return -5;
  // The element faces look out of the volume. The faces that are input
  // faces keep the input's way round; the others look as most of those do
  // against their elements, so that the whole boundary looks the way a run
  // without imprinting writes it (the input's).
  long with = 0, against = 0;
  const auto input_face = [&](const int *p, int corners) -> const hyb_face_record * {
    int index = 0;
    if (corners == 3)
      return w.ti && hyb_tri_face_index_map_lookup(w.ti, p, &index) != 0 ? &k->input_triangles[index] : nullptr;
    return w.qi && hyb_quad_face_index_map_lookup(w.qi, p, &index) != 0 ? &k->input_quadrangles[index] : nullptr;
  };
  for (int s = 1; w.t && s <= w.t->count; ++s)
    if (const hyb_face_record *f = input_face(hyb_tri_face_key(w.t, s), 3))
      ++(same_cycle(f->v + kHybFaceVertex, hyb_tri_face_key(w.t, s), 3) ? with : against);
  for (int s = 1; w.q && s <= w.q->count; ++s)
    if (const hyb_face_record *f = input_face(hyb_quad_face_key(w.q, s), 4))
      ++(same_cycle(f->v + kHybFaceVertex, hyb_quad_face_key(w.q, s), 4) ? with : against);
  const auto outward = [&](const int *p, int corners) {
    const hyb_face_record *f = input_face(p, corners);
    return f ? same_cycle(f->v + kHybFaceVertex, p, corners) : with > against;
  };
  if (w.t) {
    k->triangle_count = 0;
    for (int s = 1; s <= w.t->count; ++s) {
      const int *p = hyb_tri_face_key(w.t, s);
      const int tag = triangle_tag(k, w.ti, p);
      k->triangle_count = outward(p, 3)
                              ? hyb_set_triangle_record(k->triangles, k->triangle_count, p[0], p[1], p[2], tag)
                              : hyb_set_triangle_record(k->triangles, k->triangle_count, p[0], p[2], p[1], tag);
    }
  }
  if (w.q) {
    k->quadrangle_count = 0;
    for (int s = 1; s <= w.q->count; ++s) {
      const int *p = hyb_quad_face_key(w.q, s);
      const int tag = quadrangle_tag(k, w.qi, p);
      k->quadrangle_count =
          outward(p, 4) ? hyb_set_quad_record(k->quadrangles, k->quadrangle_count, p[0], p[1], p[2], p[3], tag)
                        : hyb_set_quad_record(k->quadrangles, k->quadrangle_count, p[0], p[3], p[2], p[1], tag);
    }
  }
  return 0;
}
