#ifndef QV_PLEXURA_PROCESS_H
#define QV_PLEXURA_PROCESS_H

// The working record of the current pipeline: its settings with every size
// made absolute, the CAD imported into face, edge, point, wire and curve
// records with one global vertex numbering, and the adapters through which
// the patch meshers ask their size questions.

#include <cstdint>
#include <cstdio>

#include "plexura/kernel/pipeline/plexura_session.h"
#include "common/containers/qv_containers.h"
#include "plexura/kernel/xoqms_m/xow.h"

struct plexura_process;
struct pxr_process_cad;
struct pxr_face;
struct dcm;
struct dcm_pair_map;
struct pxr_generation_stages;
struct pxr_fm_core_entries;
struct pxr_background_mesh;
struct pxr_tetra_entries;

constexpr int kPxrCodeOffset = 3000000;
constexpr int kPxrElementKindSize = 17;  // up to 16 characters

// Bits of plexura_process::flags.
constexpr unsigned kPxrProcessFaceMesher = 1u << 0;
constexpr unsigned kPxrProcessCorrectIntersections = 1u << 1;
constexpr unsigned kPxrProcessOptimiseThinStrips = 1u << 2;
constexpr unsigned kPxrProcessIncreaseThinStrips = 1u << 3;
constexpr unsigned kPxrProcessValidOutput = 1u << 4;
constexpr unsigned kPxrProcessLocalElementMap = 1u << 5;
constexpr unsigned kPxrProcessUnlimitedPoints = 1u << 6;
constexpr unsigned kPxrProcessSizeComputation = 1u << 7;
constexpr unsigned kPxrProcessOptimisation = 1u << 8;
constexpr unsigned kPxrProcessTightUv = 1u << 9;

// Modes of pxr_settings.
constexpr int kPxrModeNone = 0, kPxrModeGlobal = 1, kPxrModeLocal = 2;

struct pxr_local_geometric_size {
  double chordal_error;
  double angle;  // degrees
  double two_sin;
  double one_minus_cos;
  double minimum;
  double maximum;
};

// Size callbacks in the order of the session's pairs: isotropic on faces,
// edges, points, then types 5, 6, 12, 11, 10, 7, 9.
struct pxr_settings {
  plexura_process *process;
  int geometric_mode;
  int physical_mode;
  double min_size_relative, min_size;
  double max_size_relative, max_size;
  double respected_max_size, respected_max_size_relative;
  int max_size_forced;
  double physical_size_relative, physical_size;
  int physical_size_given;  // the caller set global_physical_size (else the 1 % default)
  double inverse_anisotropic_ratio;
  double surface_angle, curve_angle;
  double chordal_error_relative, chordal_error;
  int chordal_error_forced;
  double gradation, log_gradation;
  double volume_gradation, log_volume_gradation;
  int gradation_iterations;
  int use_volume_proximity, volume_proximity_layers;
  double volume_proximity_ratio;
  double periodic_tolerance, periodic_tolerance_relative;
  pxr_size_callback size_callbacks[kPxrCallbackCount];
  double curvature_floor;
  double one_minus_cos_surface_angle;
  double surface_chord_factor;
  double curve_chord_factor;
  unsigned anisotropic : 1;
};

// Bits of pxr_face_edge::flags.
constexpr unsigned kPxrEdgeDegenerate = 0x2;
constexpr unsigned kPxrEdgeProperty1 = 0x4;
constexpr unsigned kPxrEdgeReference = 0x8;
constexpr unsigned kPxrEdgeCoorientationRead = 0x10;
constexpr unsigned kPxrEdgeDcad = 0x20;
constexpr unsigned kPxrEdgeImposed = 0x40;  // marked by the generation loop's edge step
constexpr unsigned kPxrEdgeRediscretised = 0x80;  // its line is (re)built in this pass; set at import

struct pxr_face_edge {
  pxr_face *face;
  quorvane_cad_edge_t *cad_edge;
  int id;
  int extremity_ids[2];
  int uv_extremity_ids[2];
  int extremity_vertices[2];
  int coorientation;
  int curve;
  int support_count;
  double *t, *uv, *xyz;  // borrowed from the CAD
  double *lengths;       // owned, cumulative
  unsigned flags;
  // Filled by the generation loop; owned.
  void *dcm_link;
  double *line_mesh;
  int line_vertex_count;
  int *vertex_ids;
};

// A line mesh holds its point count, then (t, u, v) per point on a face
// edge or t per point on a wire, then the arc length per point.
inline double pxr_face_edge_line_t(const pxr_face_edge &e, int j) { return e.line_mesh[1 + 3 * j]; }

struct pxr_face_point {
  pxr_face *face;
  quorvane_cad_point_t *cad_point;
  int id;
  int vertex;
  double uv[2];
};

// A face's (u,v) mesh: points (u,v), elements of six ints (kind, four point
// numbers, inside mark).
struct pxr_uvmesh {
  double *points;
  int point_count, point_capacity;
  int *elements;
  int element_count, element_capacity;
  int boundary_point_count;
  int required_point_count;
  int inside_count;
  int subdomain_count;
};

// The elements a patch mesher made for a face: six ints each (kind, four
// vertex numbers, subdomain tag), the first group first.
struct pxr_face_patch {
  pxr_uvmesh *uvmesh;
  int *elements;
  int element_count;
  int first_group_count;
};

constexpr unsigned kPxrFaceSeam = 1u << 0;
constexpr unsigned kPxrFaceImported = 1u << 1;
constexpr unsigned kPxrFaceFailed = 1u << 3;  // the generation loop could not mesh it
constexpr unsigned kPxrFaceToMesh = 1u << 4;  // (re)meshed in this pass; set at import

struct pxr_face {
  pxr_process_cad *cad_state;
  quorvane_cad_face_t *cad_face;
  char element_kind[kPxrElementKindSize];
  int id;
  int index;
  int orientation;
  int edge_count;
  pxr_face_edge *edges;
  int point_count;
  pxr_face_point *points;
  pxr_uvmesh *uvmesh;
  int local_map_used, local_map_capacity;
  int *local_map;  // global vertex index of each (u,v) mesh point
  pxr_face_patch *patch;
  int local_size;
  double box_min[3], box_max[3], box_extent[3], box_diagonal;
  double uv_min[2], uv_max[2];
  double u_extent, v_extent, uv_diagonal;
  double du2, dv2;
  unsigned flags;
  qv::int_map *end_map;  // uv-end id -> local point (from 1) of the (u,v) mesh; owned
  // Full quadrangles ("q1.1") through the older patch meshers: the pair of
  // ends of each patch edge -> the boundary point between them; owned.
  qv::key_map<qv::pair_key> *midpoint_map;
  pxr_background_mesh *background;  // the previous mesh while the face is meshed again; owned
};

struct pxr_polygonal_face {
  quorvane_cad_polygonal_face_t *cad_face;
  int id;
  int point_ids[4];
  int vertices[4];
  int side_count;
};

constexpr unsigned kPxrWireImported = 1u << 0;
constexpr unsigned kPxrWireDcad = 1u << 1;
constexpr unsigned kPxrWireImposed = 1u << 2;
constexpr unsigned kPxrWireRediscretised = 1u << 3;  // as kPxrEdgeRediscretised

struct pxr_wire {
  pxr_process_cad *cad_state;
  quorvane_cad_wire_t *cad_wire;
  int id;
  int extremity_ids[2];
  int extremity_vertices[2];
  int curve;
  int support_count;
  double *t, *xyz;  // borrowed
  double *lengths;  // owned
  unsigned flags;
  double *line_mesh;  // owned, filled by the generation loop
  int line_vertex_count;
  int *vertex_ids;
};

inline double pxr_wire_line_t(const pxr_wire &w, int j) { return w.line_mesh[1 + j]; }

struct pxr_curve {
  int id;
  pxr_face_edge *reference;
  pxr_wire *wire;
  pxr_local_geometric_size *local_size;  // owned
  double *anisotropic_pair;              // owned, two values
  // The back-map: the size field sampled along the line, by arc length
  // from its start; owned.
  int sample_count;
  float *sample_metrics;     // nine floats per sample
  double *sample_abscissae;  // non-decreasing
};

struct pxr_cad_vertex {
  int id;
  int mark;
  int periodic_id;
  // Size (first float) or metric carried between the lines and faces that
  // meet there; unset while its size (isotropic) or h2 (anisotropic) is 0.
  float metric[9];
};

struct pxr_local_size_entry {
  int face_id;
  pxr_local_geometric_size *size;  // owned, or none
};

// Rows of CAD edge ids (first insertion order), each with two slots of
// (face index, edge position) pairs.
struct pxr_edge_use_table {
  qv::key_multimap *uses;
};

// Periodic classes; filled by the periodicity set-up. Class numbers start
// at 1, one counter per kind; a merged class keeps its key with no member.
struct pxr_periodicity {
  qv::int_map *point_class;          // CAD point id -> class
  qv::key_multimap *point_members;   // class -> CAD point ids
  qv::int_map *edge_class;           // CAD edge id -> class
  dcm_pair_map *edge_orientation;    // ordered (edge, edge) -> +1 or -1
  qv::key_multimap *edge_members;    // class -> CAD edge ids
  qv::int_map *face_class;           // CAD face id -> class
  qv::int_map *face_master;          // class -> face index meshed first, -1 when it failed
  qv::key_multimap *face_members;    // class -> CAD face ids
  qv::int_map *face_index;           // CAD face id -> face index
  int point_classes, edge_classes, face_classes;  // the counters
  int *vertex_periodic_ids;  // owned; one per global vertex once numbered, 0 for none
};

constexpr unsigned kPxrCadLoopState = 1u << 0;
constexpr unsigned kPxrCadFacesMeshed = kPxrCadLoopState;  // the faces of this pass are meshed
constexpr unsigned kPxrCadDcad = 1u << 2;
constexpr unsigned kPxrCadPrescribed = 1u << 3;  // some line's points are imposed
constexpr unsigned kPxrCadFaceFailed = 1u << 4;  // some face could not be meshed, in any pass

struct pxr_process_cad {
  plexura_process *process;
  quorvane_cad_t *cad;
  quorvane_dcad_t *dcad;
  int face_count;
  pxr_face *faces;
  int polygonal_face_count;
  pxr_polygonal_face *polygonal_faces;
  int wire_count;
  pxr_wire *wires;
  int vertex_count;
  pxr_cad_vertex *vertices;
  int curve_count;
  pxr_curve *curves;
  int local_size_count;
  pxr_local_size_entry *local_sizes;
  // Vertex table: per vertex a size or metric (9 floats), coordinates and 3 ints.
  int vertex_used, vertex_capacity;
  float *vertex_metrics;
  double *vertex_xyz;
  int *vertex_ints;
  pxr_edge_use_table edge_uses;
  qv::int_set *polygonal_edges;
  pxr_uvmesh **uvmeshes;  // filled by the generation loop
  int uvmesh_count;
  pxr_periodicity *periodicity;
  int periodic;
  double box_min[3], box_max[3], box_extent[3];
  double reference_length;
  unsigned flags;
  double forced_max_size;  // the generation loop's copy of the settings' one
};

// The vertex table's per-vertex flag set by the line maps for the points of
// prescribed lines: the first of the vertex's three ints.
inline int &pxr_vertex_prescribed(pxr_process_cad *cs, int vertex) { return cs->vertex_ints[3 * vertex]; }

struct plexura_process {
  quorvane_context_t *context;
  qv::session_base *base;  // callbacks, delivery and interrupt polls; owned
  int positive_code_offset, negative_code_offset;
  pxr_settings *settings;
  pxr_process_cad *cad_state;
  dcm *edge_mesher;
  xow *work;
  int current_pipeline;
  int verbose;
  char debug_directory[kPxrDirectorySize];
  std::FILE *debug_file;  // the session's, never closed here
  int debug;
  double progress_start, progress_end, progress_span;
  char element_kind[kPxrElementKindSize];
  quorvane_element_generation_map_t *element_generation_map;
  unsigned flags;
  char message[512];
  // The generation loop's state: the pass (1 at creation), its progress
  // counters, and its stages (none: the library's own).
  int pass;
  double progress_steps, progress_done;
  const pxr_generation_stages *stages;
  // The face mesher core the face meshers of this process drive (none:
  // the library's own).
  const pxr_fm_core_entries *face_mesher_core;
  // The tetra and proximity calls of the gradation (none: those of the
  // session's table).
  const pxr_tetra_entries *tetra;
  // The older patch meshers' starting capacity in points a patch when it
  // grows on demand (0: the fixed 100,000), and the doublings it took over
  // the run; tests start small to see the growth.
  std::int32_t patch_capacity_start;
  int patch_capacity_doublings;
};

// ---- Process record ----
plexura_process *plexura_process_new(quorvane_context_t *context);
void plexura_process_delete(plexura_process *process);
int plexura_process_set_cad(plexura_process *process, quorvane_cad_t *cad, quorvane_dcad_t *dcad);
int plexura_process_set_message_callback(plexura_process *process, quorvane_message_callback_t callback,
                                         void *user_data);
int plexura_process_set_interrupt_callback(plexura_process *process, quorvane_interrupt_callback_t callback,
                                           void *user_data);
int pxr_process_set_parameters(quorvane_plexura_session_t *session);
int plexura_process_init(plexura_process *process);
int pxr_process_absolute_sizes(plexura_process *process);
// The table of outside entries the process's session uses (the default one
// without a session).
const pxr_outside_entries *pxr_process_entries(const plexura_process *process);

// Messages of the pipeline: the code unchanged, or shifted by the process's
// offsets; the callback's status, -5 when memory for the message runs out.
int pxr_gen_message(plexura_process *process, int code, const char *text);
int pxr_gen_message_data(plexura_process *process, int code, const int *integers, int integer_count,
                         const double *reals, int real_count, const char *text);

// ---- CAD import ----
int pxr_process_import_cad(pxr_process_cad *cad_state);
void pxr_process_cad_free(pxr_process_cad *cad_state);
int pxr_vertices_reserve(pxr_process_cad *cad_state, int n);
int pxr_vertices_resize(pxr_process_cad *cad_state, int n);
int pxr_uvmesh_reserve(pxr_uvmesh *uvmesh, int points, int elements);
int pxr_uvmesh_reserve_ints(pxr_face *face, int n);
int pxr_face_local_map_resize(pxr_face *face, int n);
void pxr_uvmesh_free(pxr_uvmesh *uvmesh);
void pxr_face_patch_free(pxr_face_patch *patch);
// Frees a face's background mesh with its (u,v) mesh; null does nothing.
void pxr_background_free(pxr_background_mesh *background);
// The capacity the growth rule gives for `needed` entries from `capacity`;
// -1 beyond int.
long long pxr_grown_capacity(long long capacity, long long used, long long n);
int pxr_correct_coorientation(pxr_process_cad *cad_state, int row, pxr_face_edge *reference);
int pxr_number_vertices(pxr_process_cad *cad_state);
// Key capacity and bucket count of the numbering map of a model of n faces.
inline int pxr_vertex_numbering_capacity(int faces) { return faces > 2 ? 4 * faces : 11; }
int pxr_face_element_kinds(pxr_process_cad *cad_state);
int pxr_build_curve_table(pxr_process_cad *cad_state);
// Fills a size record from a local geometric size callback (defaults
// when it fails).
void pxr_fill_local_size(pxr_local_geometric_size *size, quorvane_plexura_geometric_spec_fn fn, int id,
                         void *user_data);
// The record from a callback's answer (angle in degrees, chordal error,
// minimum, maximum): a minimum <= 0 is none, a maximum <= 0 unbounded.
void pxr_fill_local_size_values(pxr_local_geometric_size *size, double angle, double chord, double lo, double hi);

// ---- Passes over the model the sizing shares with the generation loop ----
// Marks the faces bounded by lines redone in this pass to be meshed again.
int pxr_mark_faces_to_remesh(pxr_process_cad *model);
// The current surface mesh as an in-memory core mesh in the process's
// context: every global vertex, the wires' and CAD edges' segments, the
// faces' own elements and the polygonal faces; none when memory runs out.
quorvane_mesh_t *pxr_model_debug_mesh(pxr_process_cad *model);

// ---- Evaluation with the clamped retry ----
int pxr_cad_face_surface(quorvane_cad_face_t *face, const double uv[2], double xyz[3], double su[3],
                         double sv[3], double suu[3], double suv[3], double svv[3]);
int pxr_cad_face_point(quorvane_cad_face_t *face, const double uv[2], double xyz[3]);
int pxr_cad_face_first_derivatives(quorvane_cad_face_t *face, const double uv[2], double su[3], double sv[3]);
// Face i (0-based) of the process.
int plexura_process_face_point(plexura_process *process, int i, const double uv[2], double xyz[3]);
int plexura_process_face_first_derivatives(plexura_process *process, int i, const double uv[2], double su[3],
                                           double sv[3]);
double plexura_process_length2(plexura_process *process, int i, int j1, int j2, const double uv1[2],
                               const double uv2[2], double h1, double h2, const double *x1, const double *x2,
                               double *d2);
double plexura_process_triangle_shape_metric(plexura_process *process, int i, const double *uv1,
                                             const double *uv2, const double *uv3, double normal[3],
                                             const double *x1, const double *x2, const double *x3, int check);
double plexura_process_triangle_shape(plexura_process *process, int i, const double *uv1, const double *uv2,
                                      const double *uv3, double normal[3]);

// ---- Adapters of the patch meshers: patches are numbered from 1 ----
// Each answers from the session's process when the work structure's
// current-pipeline flag is set, else from the older core.
int pxr_check_interrupt(xow *w);
void pxr_xotms_metric(xow *w, int patch, int point, const double uv[2], double metric[6]);
void pxr_xotms_size_hinted(xow *w, int patch, int point, const double uv[2], double *size);
void pxr_xotms_size(xow *w, int patch, const double uv[2], double *size);
void pxr_xotms_aniso_metric_in_uv(xow *w, int patch, int point, const double uv[2], const double metric[6],
                                  double out[3]);
void pxr_xotms_iso_metric_in_uv(xow *w, int patch, int point, const double uv[2], double size, double out[3]);
double pxr_xotms_length2(xow *w, int patch, int j1, int j2, const double uv1[2], const double uv2[2],
                         double h1, double h2, double *d2);
double pxr_xotms_length2_xyz(xow *w, int patch, int j1, int j2, const double uv1[2], const double uv2[2],
                             double h1, double h2, const double x1[3], const double x2[3], double *d2);
double pxr_xotms_triangle_shape(xow *w, int patch, const double *uv1, const double *uv2, const double *uv3,
                                double normal[3]);
double pxr_xotms_triangle_shape_metric(xow *w, int patch, const double *uv1, const double *uv2,
                                       const double *uv3, double normal[3], const double *x1,
                                       const double *x2, const double *x3, int check);
// The surface point of patch i at (u,v): the process's face or the older
// core's; 0 or the evaluation's status.
int pxr_xotms_face_point(xow *w, int patch, const double uv[2], double xyz[3]);
// Entry k (1-based) of `map` = k for every point of the face's local map.
void pxr_xoqms_boundary_numbering(xow *w, int patch, int *map);

// The patch mesher's side of the element loading.
struct pxr_patch_loading {
  int element_mode;      // 4 quadrangles kept, 3 triangles only
  int subdomain_count;   // tags 1..count are numbered in mode 3
  int element_count;     // out: elements added
  int *element_numbers;  // optional, from 1: the number given to each added triangle, 0 for none
};
void pxr_xotms_load_patch_elements(xow *w, int patch, pxr_patch_loading *loading);
// The background elements of a patch in memory exchange: the face mesh of
// the current pipeline, quadrangles kept for a "q1" background; 0 or a status.
int pxr_xotms_background_elements(xow *w, int patch);
// The older path's 2D mesh record of patch `patch` (TC2D); null for the
// current pipeline or a patch out of range.
xo_ms *pxr_xotms_patch_mesh(xow *w, int patch);

#endif
