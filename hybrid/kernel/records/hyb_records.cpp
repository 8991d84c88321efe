/*
 * Fills vertex, face and volume records in caller-owned arrays and derives normals and signed
 * volumes from vertex records. Triangles and quadrangles go through one face setter, and the
 * volume shapes through one helper, so a new record starts without neighbours whatever its kind.
 * The geometry functions unpack records to xyz triples and build on a single cross product, so the
 * normals and the tetrahedron volume agree on orientation.
 */
#include "hybrid/kernel/records/hyb_records.h"

#include <cmath>

#include "common/numerics/vec.h"

namespace {

// Slot n may have held another face, so old links are wiped here; 0 would not do for them, as it
// is a valid face index.
void clear_face_links(hyb_face_record &f) {
  for (int i = 0; i < 4; ++i) f.v[kHybFaceAdj + i] = f.v[kHybFaceAdjEdge + i] = -1;
  f.v[kHybFaceState] = 0;
}

// All eight neighbour slots are cleared even for a tetrahedron. The flag slot is left as the
// caller had it.
void set_volume(hyb_volume_record &r, int kind, int ref, const int (&c)[8]) {
  r.v[kHybVolumeKind] = kind;
  r.v[kHybVolumeRef] = ref;
  for (int i = 0; i < 8; ++i) {
    r.v[kHybVolumeVertex + i] = c[i];
    r.v[kHybVolumeNbr + i] = -1;
  }
}

void point(const hyb_vertex_record &r, double *p) {
  p[0] = r.x;
  p[1] = r.y;
  p[2] = r.z;
}

}  // namespace

int hyb_add_vertex_record(hyb_vertex_record *vertices, int n, int ref, double x, double y, double z) {
  hyb_vertex_record &r = vertices[n];
  r.x = x;
  r.y = y;
  r.z = z;
  r.remap = 0;
  // No origin is written as -1 here and in parent because 0 is a valid vertex index, while remap
  // uses 0 for none.
  r.link = -1;
  r.mark = 0;
  r.ref = ref;
  r.aux = 0;
  r.parent = -1;
  r.kind = 0;
  return n + 1;
}

int hyb_set_face_record(hyb_face_record *faces, int n, int c0, int c1, int c2, int c3, int kind, int ref) {
  hyb_face_record &f = faces[n];
  f.v[kHybFaceKind] = kind;
  f.v[kHybFaceVertex + 0] = c0;
  f.v[kHybFaceVertex + 1] = c1;
  f.v[kHybFaceVertex + 2] = c2;
  f.v[kHybFaceVertex + 3] = c3;
  f.v[kHybFaceRef] = ref;
  clear_face_links(f);
  return n + 1;
}

int hyb_set_triangle_record(hyb_face_record *faces, int n, int c0, int c1, int c2, int ref) {
  return hyb_set_face_record(faces, n, c0, c1, c2, -1, 3, ref);
}

int hyb_set_quad_record(hyb_face_record *faces, int n, int c0, int c1, int c2, int c3, int ref) {
  return hyb_set_face_record(faces, n, c0, c1, c2, c3, 4, ref);
}

int hyb_add_tetra_record(hyb_volume_record *volumes, int n, int c0, int c1, int c2, int c3, int ref) {
  set_volume(volumes[n], 4, ref, {c0, c1, c2, c3, -1, -1, -1, -1});
  return n + 1;
}

int hyb_set_pyramid_record(hyb_volume_record *volumes, int n, int c0, int c1, int c2, int c3, int apex, int ref) {
  set_volume(volumes[n], 5, ref, {c0, c1, c2, c3, apex, -1, -1, -1});
  return n + 1;
}

int hyb_set_hexa_record(hyb_volume_record *volumes, int n, int c0, int c1, int c2, int c3, int c4, int c5, int c6,
                        int c7, int ref) {
  set_volume(volumes[n], 8, ref, {c0, c1, c2, c3, c4, c5, c6, c7});
  return n + 1;
}

// Corners are stored as given for any kind, so the caller chooses what the slots beyond the kind
// hold; the fixed-shape setters put -1 there.
int hyb_set_volume_element_record(hyb_volume_record *volumes, int n, int c0, int c1, int c2, int c3, int c4, int c5,
                                  int c6, int c7, int kind, int ref) {
  set_volume(volumes[n], kind, ref, {c0, c1, c2, c3, c4, c5, c6, c7});
  return n + 1;
}

void hyb_triangle_normal(double *out, const double *p0, const double *p1, const double *p2) {
  qv::triangle_normal(qv::vec3::of(p0), qv::vec3::of(p1), qv::vec3::of(p2)).store(out);
}

void hyb_triangle_from_points(double *block, const double *p0, const double *p1, const double *p2) {
  for (int i = 0; i < 3; ++i) {
    block[i] = p0[i];
    block[3 + i] = p1[i];
    block[6 + i] = p2[i];
  }
}

void hyb_triangle_from_vertex_records(double *block, hyb_vertex_record a, hyb_vertex_record b, hyb_vertex_record c) {
  point(a, block);
  point(b, block + 3);
  point(c, block + 6);
}

// Triple product (b - a) . ((c - a) x (d - a)) / 6. With a at the origin and b, c, d at the unit
// points of x, y, z the normal is (1, 0, 0) and the result +1/6; swapping two corners flips the
// sign.
double hyb_tetra_signed_volume(hyb_vertex_record a, hyb_vertex_record b, hyb_vertex_record c, hyb_vertex_record d) {
  double p0[3], p1[3], p2[3], p3[3], n[3];
  point(a, p0);
  point(b, p1);
  point(c, p2);
  point(d, p3);
  hyb_triangle_normal(n, p0, p2, p3);  // (p2 - p0) x (p3 - p0)
  return ((p1[0] - p0[0]) * n[0] + (p1[1] - p0[1]) * n[1] + (p1[2] - p0[2]) * n[2]) / 6.0;
}

void hyb_vertex_triangle_normal(double *normal, hyb_vertex_record a, hyb_vertex_record b, hyb_vertex_record c) {
  double p0[3], p1[3], p2[3];
  point(a, p0);
  point(b, p1);
  point(c, p2);
  hyb_triangle_normal(normal, p0, p1, p2);
}

// The returned length is twice the triangle's area: legs of 3 and 4 at a right angle give 12. A
// zero length would turn the normal into NaN.
double hyb_vertex_triangle_unit_normal(double *normal, hyb_vertex_record a, hyb_vertex_record b,
                                       hyb_vertex_record c) {
  hyb_vertex_triangle_normal(normal, a, b, c);
  const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  for (int i = 0; i < 3; ++i) normal[i] /= length;
  return length;
}

double hyb_vertex_triangle_inward_normal(double *normal, hyb_vertex_record a, hyb_vertex_record b,
                                         hyb_vertex_record c) {
  const double length = hyb_vertex_triangle_unit_normal(normal, a, b, c);
  for (int i = 0; i < 3; ++i) normal[i] = -normal[i];
  return length;
}
