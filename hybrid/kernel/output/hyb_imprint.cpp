#include "hybrid/kernel/output/hyb_imprint.h"

#include <cmath>
#include <cstdio>

#include "common/numerics/vec.h"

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
    if (v.aux == 0) v.aux = index;
  }
}

vec3 position(const kmesh *k, int v) {
  const hyb_vertex_record &r = k->vertices[v];
  return {r.x, r.y, r.z};
}

// Records whose every vertex is marked go; the rest close up in order.
int pack_unmarked(const kmesh *k, hyb_volume_record *list, int count, int corners) {
  int kept = 0;
  for (int e = 0; e < count; ++e) {
    bool all = true;
    for (int i = 0; i < corners && all; ++i) all = k->vertices[list[e].v[kHybVolumeVertex + i]].aux > 0;
    if (all) continue;
    if (kept != e) list[kept] = list[e];
    ++kept;
  }
  return kept;
}

}  // namespace

void hyb_mark_imprint_faces(kmesh *k, const int *tags, int tag_count) {
  if (tag_count <= 0 || !tags) return;
  const int nt = k->input_triangle_count;
  for (int q = 0; q < k->input_quadrangle_count; ++q)
    if (listed(tags, tag_count, k->input_quadrangles[q].v[kHybFaceRef])) mark_face(k, k->input_quadrangles[q], 4, nt + q + 1);
  for (int t = 0; t < nt; ++t)
    if (listed(tags, tag_count, k->input_triangles[t].v[kHybFaceRef])) mark_face(k, k->input_triangles[t], 3, t + 1);
}

int hyb_project_imprint_vertices(kmesh *k) {
  const int nt = k->input_triangle_count;
  int moved = 0;
  for (int v = 0; v < k->vertex_count; ++v) {
    const int f = k->vertices[v].aux - 1;
    if (f < 0) continue;
    const hyb_face_record *face = f < nt                                    ? &k->input_triangles[f]
                                  : f - nt < k->input_quadrangle_count ? &k->input_quadrangles[f - nt]
                                                                            : nullptr;
    if (!face) continue;
    const int *c = face->v + kHybFaceVertex;
    const vec3 c0 = position(k, c[0]);
    const vec3 m = qv::cross(position(k, c[1]) - c0, position(k, c[2]) - c0);
    const double m2 = qv::norm2(m);
    if (!(m2 > 0) || !std::isfinite(m2)) continue;  // collinear corners: no plane
    const vec3 p = position(k, v);
    const vec3 q = p - (qv::dot(p - c0, m) / m2) * m;
    hyb_vertex_record &r = k->vertices[v];
    r.x = q.x, r.y = q.y, r.z = q.z;
    ++moved;
  }
  if (k->debug) std::printf("imprint %i BL nodes on the surface \n", moved);
  return 0;
}

int hyb_remove_imprinted_elements(kmesh *k) {
  k->tetrahedron_count = pack_unmarked(k, k->tetrahedra, k->tetrahedron_count, 4);
  k->hexahedron_count = pack_unmarked(k, k->hexahedra, k->hexahedron_count, 8);
  return 0;
}
