#ifndef QV_HYB_RECORDS_H
#define QV_HYB_RECORDS_H

// The three record layouts of the working mesh and the layer front:
// vertices, 15-int faces and 19-int volume elements. Indices are 0-based,
// -1 means none. Setters write record n and return n + 1; the caller
// guarantees the room.

#include <cstdint>

struct hyb_vertex_record {
  double x, y, z;
  std::int32_t remap;   // replacing vertex when faces move onto the layers (0 none)
  std::int32_t link;    // grown-from vertex, -1 none
  std::int32_t mark;    // work mark of the layer stage
  std::int32_t ref;     // vertex tag
  std::int32_t aux;     // carried from source to grown vertex
  std::int32_t parent;  // front vertex a grown vertex came from
  std::uint8_t kind;    // 0 plain, 1 layer, 2 core, 3..6 reloaded from a front
};

// Face record slots.
enum : int {
  kHybFaceKind = 0,     // 3 triangle, 4 quadrangle
  kHybFaceVertex = 1,   // 1..4
  kHybFaceRef = 5,
  kHybFaceAdj = 6,      // 6..9
  kHybFaceAdjEdge = 10, // 10..13
  kHybFaceState = 14,
  kHybFaceInts = 15
};

struct hyb_face_record {
  std::int32_t v[kHybFaceInts];
};

// Volume record slots.
enum : int {
  kHybVolumeKind = 0,    // 4, 5, 6 or 8 vertex slots in use
  kHybVolumeRef = 1,     // 9999: a deleted hexahedron record
  kHybVolumeVertex = 2,  // 2..9
  kHybVolumeNbr = 10,    // 10..17
  kHybVolumeFlag = 18,
  kHybVolumeInts = 19
};

constexpr int kHybDeletedRef = 9999;

struct hyb_volume_record {
  std::int32_t v[kHybVolumeInts];
};

int hyb_add_vertex_record(hyb_vertex_record *vertices, int n, int ref, double x, double y, double z);
int hyb_set_triangle_record(hyb_face_record *faces, int n, int c0, int c1, int c2, int ref);
int hyb_set_quad_record(hyb_face_record *faces, int n, int c0, int c1, int c2, int c3, int ref);
int hyb_set_face_record(hyb_face_record *faces, int n, int c0, int c1, int c2, int c3, int kind, int ref);
int hyb_add_tetra_record(hyb_volume_record *volumes, int n, int c0, int c1, int c2, int c3, int ref);
int hyb_set_pyramid_record(hyb_volume_record *volumes, int n, int c0, int c1, int c2, int c3, int apex, int ref);
int hyb_set_hexa_record(hyb_volume_record *volumes, int n, int c0, int c1, int c2, int c3, int c4, int c5, int c6,
                        int c7, int ref);
int hyb_set_volume_element_record(hyb_volume_record *volumes, int n, int c0, int c1, int c2, int c3, int c4, int c5,
                                  int c6, int c7, int kind, int ref);

// (p1 - p0) x (p2 - p0), not normalised.
void hyb_triangle_normal(double *out, const double *p0, const double *p1, const double *p2);
// Nine doubles: the three points in order.
void hyb_triangle_from_points(double *block, const double *p0, const double *p1, const double *p2);
void hyb_triangle_from_vertex_records(double *block, hyb_vertex_record a, hyb_vertex_record b, hyb_vertex_record c);
double hyb_tetra_signed_volume(hyb_vertex_record a, hyb_vertex_record b, hyb_vertex_record c, hyb_vertex_record d);
void hyb_vertex_triangle_normal(double *normal, hyb_vertex_record a, hyb_vertex_record b, hyb_vertex_record c);
// Unit normal (inward: negated); the length before normalising. Triangles
// of positive area only.
double hyb_vertex_triangle_unit_normal(double *normal, hyb_vertex_record a, hyb_vertex_record b,
                                       hyb_vertex_record c);
double hyb_vertex_triangle_inward_normal(double *normal, hyb_vertex_record a, hyb_vertex_record b,
                                         hyb_vertex_record c);

#endif
