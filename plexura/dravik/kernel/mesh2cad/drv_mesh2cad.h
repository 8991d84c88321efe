#ifndef DRV_MESH2CAD_H
#define DRV_MESH2CAD_H

// CAD from a surface mesh: the builder record, its vertices, faces, classes
// and wires, and the steps that import the mesh, find its ridges and sort its
// faces into classes. Statuses: 0, -1 invalid input or failed step, -5 out
// of memory. Vertices and faces are numbered from 1 in input order; an edge
// is the unordered pair of its vertex numbers.

#include <cstdint>

#include "plexura/dravik/kernel/model/drv_containers.h"
#include "plexura/dravik/kernel/model/drv_session.h"

inline constexpr std::uint8_t DRV_M2C_VERTEX_CORNER = 0x01;
inline constexpr std::uint8_t DRV_M2C_VERTEX_REQUIRED = 0x02;
inline constexpr std::uint8_t DRV_M2C_VERTEX_FACE_END = 0x04;
// The vertex has given the required-end property to one CAD edge.
inline constexpr std::uint8_t DRV_M2C_VERTEX_END_PROPERTY_GIVEN = 0x08;

inline constexpr std::uint8_t DRV_M2C_FACE_REQUIRED = 0x01;
inline constexpr std::uint8_t DRV_M2C_FACE_REPRESENTATIVE = 0x02;
inline constexpr int DRV_M2C_FACE_NV_SHIFT = 2;  // bits 2-5: vertex count

inline constexpr int DRV_M2C_KIND_UNCLASSIFIABLE = 1;
inline constexpr int DRV_M2C_KIND_PLANE = 2;
inline constexpr int DRV_M2C_KIND_FLAT = 5;

struct drv_m2c_class;
struct drv_m2c_uvmesh;
struct drv_m2c_dt2d;
struct drv_m2c_dt2d_candidate;
struct drv_m2c_flat_snapshot;

// Class flag bit 0: the uv mesh belongs to a CAD face, not to the class.
inline constexpr std::uint8_t DRV_M2C_CLASS_UVMESH_HANDED = 0x01;

struct drv_m2c_vertex {
  double xyz[3];
  std::int32_t tag;
  std::uint8_t flags;
};

// Local edge k (1..3) joins v[k mod 3] and v[(k+1) mod 3]; it is stored at
// index k - 1, so index l joins v[(l+1) mod 3] and v[(l+2) mod 3].
// neighbour_edge holds the neighbour's local edge number k (1..3).
struct drv_m2c_face {
  std::int32_t v[4];
  std::int32_t neighbour[4];
  std::int32_t neighbour_edge[4];
  std::uint8_t ridge_edge[4];
  std::uint8_t feature_edge[4];
  std::int32_t tag;
  drv_m2c_class *cls;
  std::int32_t stamp;
  std::int32_t component;
  std::int32_t uv_triangle;
  std::uint8_t flags;
};

struct drv_m2c_class {
  int kind;
  double frame_u[3];
  double frame_v[3];
  double normal[3];
  double offset;
  // Flat classes only: input vertex -> its parameter-plane copies, input
  // edge -> its copies (ordered pairs of parameter-plane vertices).
  drv_intmultimap *uv_vertex_map;
  drv_pairkey_multimap *uv_edge_map;
  int id;
  drv_intset *face_set;
  drv_pairset *boundary_edges;
  drv_pairset *inner_ridges;
  drv_pairset *corner_test_edges;
  drv_pairset *local_edges;
  drv_intarray *line_vertices;
  drv_intarray *line_sizes;
  drv_intarray *line_ids;
  drv_intarray *line_reserved;
  drv_intarray *line_inner_ridge;
  drv_intset *ridge_line_ids;
  int orientation;
  int cad_face_number;
  std::uint8_t flags;
  // Flat classes only: the unfolding (see drv_m2c_unfold.h).
  drv_m2c_uvmesh *uvmesh;
  double boundary_length;  // uv length of the laid patch's boundary
  drv_m2c_dt2d_candidate *candidates;
  int nb_candidates, candidate_capacity;
  drv_m2c_dt2d *plane;
  int nb_plane_vertices, plane_vertex_capacity;
  int *plane_vertex;  // entry k - 1: the plane vertex of uv vertex k
  drv_intkeymap *face_uv_triangle;  // input face -> uv triangle, may be null
  drv_m2c_flat_snapshot *snapshot;  // the class as its current attempt began
};

struct drv_m2c_wire {
  int id;
  int tag;
  int nb_points;
  int point_capacity;
  int first_vertex;
  int last_vertex;
  double *points;
};

struct drv_mesh2cad {
  quorvane_context_t *context;
  drv_session *session;
  quorvane_mesh_t *mesh;
  std::int32_t nb_vertices;
  drv_m2c_vertex *vertices;  // entry 0 unused
  std::int32_t *vertex_on_required_edge;
  std::int32_t nb_faces;
  std::int32_t nb_components;
  std::int32_t component_flag_capacity;
  drv_m2c_face *faces;  // entry 0 unused
  std::int32_t nb_required_vertices;
  double ridge_angle;
  drv_intmultimap *edge_graph;
  std::int32_t *vertex_on_ridge;
  std::int32_t *vertex_on_soft_ridge;
  std::int32_t *vertex_on_aniso_ridge;
  std::int32_t *vertex_on_cut;
  drv_m2c_wire *wires;
  std::int32_t nb_wires;
  std::int32_t wire_capacity;
  drv_intmultimap *free_edge_graph;
  std::int32_t nb_free_edge_vertices;
  drv_pairset *wire_visited_edges;
  drv_pairset *ridges;
  drv_pairset *required_edges;
  drv_pairset *soft_ridges;
  drv_pairset *aniso_ridges;
  drv_pairset *cut_edges;
  drv_intmap *required_edge_tags;
  drv_pairmap *edge_lines;
  drv_pairmap *edge_tags;
  std::int32_t nb_lines;
  drv_pairset *required_face_edges;
  std::int32_t nb_required_faces;
  drv_intmap *quad_partners;
  double bbox_min[3];
  double bbox_max[3];
  double extent[3];
  double diagonal;
  std::int32_t nb_classes;
  std::int32_t stamp;
  std::int32_t nb_cad_faces;
  std::int32_t nb_classified_faces;
  std::int32_t nb_rejected_classes;
};

// Builder and driver.
int drv_m2c_build(quorvane_mesh_t *mesh, drv_session *session, quorvane_cad_t **cad, quorvane_dcad_t **dcad);
void drv_m2c_free(drv_mesh2cad *builder);
// Shape measure: 1 for an equilateral triangle, growing as it degenerates,
// +inf for a zero area.
double drv_m2c_triangle_quality(const double *p0, const double *p1, const double *p2);
// Information message (code 0) from verbosity level `level` on, formatted
// into the session's message buffer in the C locale.
void drv_m2c_say(const drv_mesh2cad *builder, int level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Import and adjacency.
int drv_m2c_import_mesh(drv_mesh2cad *builder);
int drv_m2c_split_quadrangle(const drv_mesh2cad *builder, const int *quad, int *first, int *second);
int drv_m2c_build_adjacency(drv_mesh2cad *builder);
int drv_m2c_find_free_edges(drv_mesh2cad *builder, int nb_edges);

// Ridges, corners, soft and anisotropic ridges.
int drv_m2c_detect_ridges(drv_mesh2cad *builder, const drv_pairset *only);
int drv_m2c_detect_soft_ridges(drv_mesh2cad *builder);
int drv_m2c_extend_soft_ridges(drv_mesh2cad *builder);
int drv_m2c_mark_ridge_edges(drv_mesh2cad *builder);
int drv_m2c_mark_feature_edges(drv_mesh2cad *builder);
// On a sharp, soft, anisotropic or cut line.
bool drv_m2c_is_feature_vertex(const drv_mesh2cad *builder, int v);
bool drv_m2c_is_feature_edge(const drv_mesh2cad *builder, const int *edge);
// Continues a line from x, arriving from y, along the straightest edges
// (turning back by more than 90 degrees) into cut_edges, flagging its
// vertices on vertex_on_cut, until a feature vertex, a vertex where two
// feature lines meet (counting sharp ridges when sharp_counts) or no
// candidate. 0, -1 (x not in the edge graph) or -5.
int drv_m2c_extend_line(drv_mesh2cad *builder, int x, int y, int sharp_counts);

// Shared face-fan, parameter-plane and edge-copy operations.
int drv_m2c_fan_shares_class(const drv_mesh2cad *builder, int face, const drv_m2c_class *cls);
void drv_m2c_uv_derivatives(const double *uv0, const double *uv1, const double *uv2, const double *x0,
                            const double *x1, const double *x2, double *du, double *dv);
int drv_m2c_add_uv_edges(drv_m2c_class *cls, const int *edge, int all, int *found);

// Classification.
int drv_m2c_classify(drv_mesh2cad *builder);
int drv_m2c_class_accept(drv_mesh2cad *builder, drv_m2c_class *cls, int skip_area_test);
void drv_m2c_class_free(drv_m2c_class *cls);
int drv_m2c_write_classes_debug(drv_mesh2cad *builder, int kind, const char *file_name);
int drv_m2c_face_is_seed(const drv_mesh2cad *builder, int face);
// A fresh face visit stamp; every face's stamp is cleared when the counter
// runs past ten million.
int drv_m2c_new_face_stamp(drv_mesh2cad *builder);
int drv_m2c_plane_frame(const double *p0, const double *p1, const double *p2, double *u, double *v, double *n,
                        double *d);
double drv_m2c_triangle_area(const double *p0, const double *p1, const double *p2);
drv_m2c_class *drv_m2c_class_new_plane(drv_mesh2cad *builder, int seed);
int drv_m2c_classify_required_faces(drv_mesh2cad *builder);
// Grows plane classes from seed faces (the driver's plane pass).
void drv_m2c_grow_planes(drv_mesh2cad *builder);
int drv_m2c_face_components(drv_mesh2cad *builder);
int drv_m2c_classify_remaining_faces(drv_mesh2cad *builder);
// Flat classes: the faces left by the plane classes grown into patches that
// unfold into their own parameter plane, cut where they would fold.
int drv_m2c_grow_flat_classes(drv_mesh2cad *builder);
int drv_m2c_find_flat_seed(drv_mesh2cad *builder, int *seed);
int drv_m2c_extend_ridge_from_edge(drv_mesh2cad *builder, int a, int b, int *created);
int drv_m2c_split_component(drv_mesh2cad *builder, int face);
int drv_m2c_flat_save(drv_m2c_class *cls);
int drv_m2c_flat_restore(drv_mesh2cad *builder, drv_m2c_class *cls);
// Negative-element check of the flat classes.
int drv_m2c_check_flats(drv_mesh2cad *builder);
// Boundary analysis: corners (the vertices' corner flag) and every class's
// lines from corner to corner, numbered in edge_lines. 0 or -5.
int drv_m2c_analyse_boundaries(drv_mesh2cad *builder);
// Appends to out the vertices that end the seams of a flat class. 0 or -5.
int drv_m2c_flat_seam_corners(drv_mesh2cad *builder, drv_m2c_class *cls, drv_intarray *out);
// Cosine of the angle at x between the segments towards a and b; 0 when one
// of them has zero length.
double drv_m2c_angle_cosine(const double *a, const double *x, const double *b);
// The CAD model and discrete CAD of the classes: 0, or -1, -5 or a core
// status with both outputs null.
int drv_m2c_output_cad(drv_mesh2cad *builder, quorvane_cad_t **cad, quorvane_dcad_t **dcad);
// The faces and their parts. Statuses: 0, -1, -5 or a core call's status.
int drv_m2c_output_plane_face(drv_mesh2cad *builder, quorvane_cad_t *cad, quorvane_dcad_t *dcad, drv_m2c_class *cls,
                              int id, int tag);
int drv_m2c_output_flat_face(drv_mesh2cad *builder, quorvane_cad_t *cad, quorvane_dcad_t *dcad, drv_m2c_class *cls,
                             int id, int tag);
int drv_m2c_output_polygonal_face(drv_mesh2cad *builder, quorvane_cad_t *cad, drv_m2c_class *cls, int face);
// A required quadrangle split into face and partner: one polygon of four
// corners, starting at the vertex of face that partner does not hold.
int drv_m2c_output_quad_face(drv_mesh2cad *builder, quorvane_cad_t *cad, drv_m2c_class *cls, int face, int partner);
int drv_m2c_output_plane_points(drv_mesh2cad *builder, drv_m2c_class *cls, quorvane_cad_face_t *cad_face);
int drv_m2c_output_flat_points(drv_mesh2cad *builder, drv_m2c_class *cls, quorvane_cad_face_t *cad_face);
// The CAD edges of a face from its class's lines, then its seams; required
// input edges get two-point discretisations in dcad.
int drv_m2c_output_face_edges(drv_mesh2cad *builder, quorvane_dcad_t *dcad, quorvane_cad_face_t *cad_face,
                              drv_m2c_class *cls);
int drv_m2c_output_seam_edges(drv_mesh2cad *builder, drv_m2c_class *cls, quorvane_dcad_t *dcad,
                              quorvane_cad_face_t *cad_face);
// uv of the ends of input edge (a, b) in the class's face and their uv
// extremity numbers (input vertices on planes, uv vertices on flat faces);
// the number outputs may be null.
void drv_m2c_edge_uv(const drv_mesh2cad *builder, const drv_m2c_class *cls, int a, int b, double *uv_a, double *uv_b,
                     int *ext_a, int *ext_b);

// Free wires.
int drv_m2c_build_wires(drv_mesh2cad *builder);
int drv_m2c_wire_angle_break(const drv_mesh2cad *builder, const int *edge_a, const int *edge_b, int *out);

#endif
