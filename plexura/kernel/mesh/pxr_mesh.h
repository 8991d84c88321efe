#ifndef QV_PLEXURA_PXR_MESH_H
#define QV_PLEXURA_PXR_MESH_H

// The whole model's surface mesh during post-processing: vertices, the mesh
// edges of the CAD-edge and wire discretisations, triangles and quadrangles,
// the CAD entities each lies on, the output numbering, and the settings and
// callbacks of the passes.
//
// Entity indices are 1-based (entity i in slot i - 1); location pools are
// 0-based. Operations return 0, -1 for an inconsistency, -5 when memory runs
// out; accessors do not check indices.

#include <cassert>
#include <cstdint>
#include <ctime>

#include "plexura/kernel/mesh/pxr_containers.h"
#include "common/containers/qv_containers.h"
#include "common/session/session_base.h"
#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/message.h"
#include "quorvane/tag_system.h"

constexpr int kPxrMeshDirectorySize = 256;

// Vertex flags.
constexpr std::uint8_t kPxrVertexLevel = 0x03;  // required level 0..3, 3 = frozen
constexpr std::uint8_t kPxrVertexNode = 0x04;   // second-order node
constexpr std::uint8_t kPxrVertexFreeEnd = 0x08;
constexpr std::uint8_t kPxrVertexDeleted = 0x10;
constexpr std::uint8_t kPxrVertexConverted = 0x20;

// Edge flags.
constexpr std::uint8_t kPxrEdgeLevel = 0x03;
constexpr std::uint8_t kPxrEdgeDeleted = 0x08;
constexpr std::uint8_t kPxrEdgeFreeSide = 0x20;

// Element flags.
constexpr std::uint8_t kPxrElementLevel = 0x03;
constexpr std::uint8_t kPxrElementDeleted = 0x04;
constexpr std::uint8_t kPxrElementNodesMade = 0x08;
constexpr std::uint8_t kPxrElementJacobianValid = 0x10;
constexpr std::uint8_t kPxrElementNormalValid = 0x20;
constexpr std::uint8_t kPxrElementInGrids = 0x40;
constexpr std::uint8_t kPxrElementGridMark = 0x80;

// Location kinds.
enum : std::uint8_t {
  kPxrOnNothing = 0,
  kPxrOnFace = 1,
  kPxrOnEdge = 2,
  kPxrOnWire = 3,
  kPxrOnVertex = 4,
  kPxrOnPolygon = 5,
};
// Kinds of edge and element locations.
enum : std::uint8_t { kPxrEdgeOnEdge = 1, kPxrEdgeOnWire = 2 };
enum : std::uint8_t { kPxrElementOnFace = 1, kPxrElementOnPolygon = 4 };

// Bits of the six setting bytes, numbered byte * 8 + bit with bytes from 1.
enum pxr_setting : int {
  kPxrOptimisation = 8,
  kPxrRemoveBadElements = 9,
  kPxrRemoveTinyEdges = 10,
  kPxrOptimiseTinyEdges = 11,
  kPxrTinyEdgeRespectGeometry = 12,
  kPxrAlwaysSet = 13,
  kPxrCorrectIntersections = 14,
  kPxrSplitOverconstrained = 15,
  kPxrTinyEdgeAvoidIntersections = 16,
  kPxrRespectRequired = 17,
  kPxrRespectGeometry = 18,
  kPxrRespectTags = 19,
  kPxrClearRequired = 20,
  kPxrClearTags = 21,
  kPxrCreateTagOnCollision = 22,
  kPxrPropagateTagOnCollapse = 23,
  kPxrAnisotropic = 24,
  kPxrJacobianSplitQuadrangle = 25,
  kPxrJacobianRespectGeometry = 26,
  kPxrRectifyJacobian = 27,
  kPxrFullQuadrangles = 28,
  kPxrAdjacencyBuilt = 31,
  kPxrSideCheckDone = 32,
  kPxrQualitiesCached = 33,
  kPxrRequiredSummaryDone = 34,
  kPxrPeriodicMapsBuilt = 35,
  kPxrNodesExist = 36,
  kPxrBoxComputed = 37,
  kPxrCarriesPeriodicIds = 39,
  kPxrHasHighRequiredLevel = 40,
  kPxrQuadrangleTwoLocations = 41,
  kPxrInvalidJacobiansRemain = 43,
  kPxrNodesStraightened = 44,
  kPxrUseAbsoluteJacobian = 45,
  kPxrUseScaledJacobian = 46,
  kPxrDebugMessages = 47,
  kPxrSessionDebug = 48,
  kPxrClosedInput = 49,  // the input model is sewn shut: a free side is a hole
};

struct pxr_vertex {
  double xyz[3];
  std::int32_t tag;
  std::int32_t periodic_id;
  std::int32_t location_capacity;
  std::int32_t *locations;  // indices into vertex_locations, in the order added
  float min_quality;
  std::int32_t location_count;
  std::uint8_t flags;
};

struct pxr_edge {
  std::int32_t vertices[2];
  std::int32_t tag;
  std::int32_t periodic_id;
  std::int32_t stamp;
  std::int32_t location_capacity;
  std::int32_t *locations;  // indices into edge_locations
  std::int32_t *group_sizes;
  std::int32_t own_location_count;  // the entries after them come from merged edges
  std::int32_t location_count;
  std::int32_t group_count, group_capacity;
  std::int32_t middle_node;
  std::uint8_t flags;
};

struct pxr_element {
  // 0..3 corners; 4 + j the node of side j (corner j to j + 1); 8 the centre.
  std::int32_t nodes[10];
  double normal[3];
  std::int32_t tag;
  std::int32_t periodic_id;
  std::int32_t reserved;
  std::int32_t stamp;
  std::int32_t location_capacity;
  std::int32_t *locations;  // indices into element_locations
  float quality;
  std::int32_t own_location_count;
  std::int32_t location_count;
  std::uint8_t corner_count;
  std::uint8_t flags;
  std::uint8_t marks;
};

struct pxr_vertex_location {
  void *cad_entity;  // face, edge, wire or vertex handle by kind
  void *original_entity;
  double parameters[2];  // (u,v) on a face, t first on an edge or wire
  double original_parameters[2];
  std::int32_t vertex;
  std::uint8_t kind;
  std::uint8_t status;  // bit 0: exactly on the original geometry
};

struct pxr_edge_location {
  std::int32_t end_locations[2];  // vertex locations of the two ends on the curve
  void *cad_entity;
  std::int32_t edge;
  std::uint8_t kind;
};

struct pxr_face_record;

struct pxr_element_location {
  std::int32_t corner_locations[3];
  std::int32_t reserved;
  pxr_face_record *face_record;
  double side_deviations[3];
  std::int32_t element;
  std::uint8_t kind;
};

struct pxr_face_record {
  quorvane_cad_face_t *face;
  std::int32_t element_count;
  double uv_min[2], uv_max[2];
  double xyz_min[3], xyz_max[3];
  pxr_uv_grid *uv_grid;
  double uv_tolerance;  // negative until computed
  double uv_to_xyz_tolerance;
  std::uint8_t flags;  // bit 0: periodic surface
};

struct pxr_mesh {
  quorvane_context_t *context;
  qv::session_base *base;  // callbacks, delivery and interrupt polls; owned
  std::int32_t message_band_positive;
  std::int32_t message_band_negative;

  std::int32_t vertex_count, vertex_capacity;
  pxr_vertex *vertices;
  std::int32_t vertex_location_count, vertex_location_capacity;
  pxr_vertex_location *vertex_locations;

  std::int32_t output_vertex_count;
  std::int32_t *output_vertex_ids;        // output number -> internal vertex
  std::int32_t *output_triangle_numbers;  // by internal element
  std::int32_t *output_quadrangle_numbers;
  std::int32_t *output_edge_numbers;  // by internal edge

  std::int32_t edge_count, edge_capacity;
  pxr_edge *edges;
  std::int32_t edge_location_count, edge_location_capacity;
  pxr_edge_location *edge_locations;

  std::int32_t element_count, element_capacity;
  pxr_element *elements;
  std::int32_t element_location_count, element_location_capacity;
  pxr_element_location *element_locations;

  std::int32_t reserved;
  std::int32_t pass_stamp;
  // No edge longer once post-processed: the respected max size when it is
  // forced, else 1.5 x max_size, since the face mesher may accept triangles
  // and swap diagonals beyond the size it aims at; 0 for no limit.
  double max_edge_length, max_edge_length_squared;

  pxr_multimap *vertex_edges;
  pxr_multimap *vertex_elements;
  pxr_multimap *node_elements;
  pxr_multimap *periodic_vertices, *periodic_edges, *periodic_elements;
  pxr_key_hash *off_geometry_vertices;
  pxr_int_stack *invalid_jacobian_elements;
  pxr_pair_hash *pair_hash;
  pxr_key_hash *int_set;

  std::int32_t max_vertex_periodic_id, max_edge_periodic_id, max_element_periodic_id;
  double bbox_extent[3];
  double bbox_diagonal;
  double bbox_min[3], bbox_max[3];
  quorvane_tag_system_t *tag_system;  // handed to the output mesh, not owned
  double tiny_edge_length;
  double tiny_edge_optimisation_length;
  double inverse_bad_aspect_ratio;
  double quality_factor;
  double chordal_tolerance;
  double inverse_anisotropic_ratio;
  double overconstrained_angle;
  double scaled_jacobian_threshold;
  double absolute_jacobian_threshold;
  std::int32_t verbosity;
  double progress_start, progress_end;
  double intersection_cost_budget;  // processor seconds of the intersection prevention
  std::clock_t (*clock)();           // the processor clock; null reads the process's
  pxr_xyz_grid *uniform_grid;
  pxr_face_map *face_records;
  pxr_multimap *element_classes;
  // Face tag -> piece of the input model sewn shut (faces joined through
  // shared edges), for the faces of such pieces; not owned, set for the
  // post-processing only. Crossings between two pieces are overlapping
  // solids, reported and left alone; free sides on a piece are holes.
  const qv::int_map *closed_pieces;

  std::int32_t edge_swapped_count, edge_collapsed_count, ghost_removed_count, vertices_inserted_count;
  std::int32_t intersection_count;
  std::int32_t intersecting_face_count;
  std::int32_t *intersecting_faces;  // internal element indices from position 0
  std::int32_t intersecting_edge_count;
  std::int32_t *intersecting_edges;
  std::int32_t folding_correction_count, intersection_tested_count;
  std::int32_t preparation_count;
  std::int32_t pinch_correction_count;
  std::int32_t element_order;
  std::int32_t quadrangle_split_count;
  std::uint8_t settings[6];

  // The session's debug directory; debug files go only there, and nowhere
  // when it is empty.
  char debug_directory[kPxrMeshDirectorySize];
};

// ---- 1-based views (checked in debug builds) ------------------------------

inline pxr_vertex &pxr_mesh_vertex(pxr_mesh *mesh, int i) {
  assert(i >= 1 && i <= mesh->vertex_capacity);
  return mesh->vertices[i - 1];
}
inline pxr_edge &pxr_mesh_edge(pxr_mesh *mesh, int i) {
  assert(i >= 1 && i <= mesh->edge_capacity);
  return mesh->edges[i - 1];
}
inline pxr_element &pxr_mesh_element(pxr_mesh *mesh, int i) {
  assert(i >= 1 && i <= mesh->element_capacity);
  return mesh->elements[i - 1];
}

inline bool pxr_mesh_setting(const pxr_mesh *mesh, pxr_setting s) {
  return (mesh->settings[s / 8 - 1] >> (s % 8)) & 1u;
}
inline void pxr_mesh_set_setting(pxr_mesh *mesh, pxr_setting s, bool on) {
  const auto bit = static_cast<std::uint8_t>(1u << (s % 8));
  if (on)
    mesh->settings[s / 8 - 1] |= bit;
  else
    mesh->settings[s / 8 - 1] &= static_cast<std::uint8_t>(~bit);
}

// ---- Lifecycle, sizes and growth ----------------------------------------

pxr_mesh *pxr_mesh_new(quorvane_context_t *context);
void pxr_mesh_delete(pxr_mesh *mesh);

// Exact capacities; 0 or the current one leaves a table alone.
int pxr_mesh_resize(pxr_mesh *mesh, int vertex_capacity, int edge_capacity, int element_capacity);
// Room for `more` items past each count: max(need, capacity + 11), or
// capacity + 10 % from 120 slots on.
int pxr_mesh_reserve(pxr_mesh *mesh, int more_vertices, int more_edges, int more_elements);
int pxr_mesh_set_vertex_count(pxr_mesh *mesh, int n);
int pxr_mesh_set_edge_count(pxr_mesh *mesh, int n);
int pxr_mesh_set_element_count(pxr_mesh *mesh, int n);
int pxr_mesh_resize_locations(pxr_mesh *mesh, int vertex_capacity, int edge_capacity, int element_capacity);
int pxr_mesh_reserve_locations(pxr_mesh *mesh, int more_vertex_locations, int more_edge_locations,
                               int more_element_locations);
int pxr_mesh_reserve_vertex(pxr_mesh *mesh, int ignored, int *out_index, int vertex_only);
// The capacity a table grows to when `needed` slots do not fit.
int pxr_mesh_grown_capacity(int capacity, int needed);

// ---- Entity accessors -----------------------------------------------------

int pxr_mesh_set_tag_system(pxr_mesh *mesh, quorvane_tag_system_t *tag_system);
int pxr_mesh_get_tag_system(pxr_mesh *mesh, quorvane_tag_system_t **out);
int pxr_mesh_vertex_set_xyz(pxr_mesh *mesh, int i, const double xyz[3]);
int pxr_mesh_vertex_set_tag(pxr_mesh *mesh, int i, int tag);
int pxr_mesh_vertex_set_required_level(pxr_mesh *mesh, int i, int level);
int pxr_mesh_vertex_raise_required_level(pxr_mesh *mesh, int i, int level);
int pxr_mesh_vertex_set_free_end(pxr_mesh *mesh, int i, int flag);
int pxr_mesh_vertex_set_periodic_id(pxr_mesh *mesh, int i, int id);
int pxr_mesh_edge_set_vertices(pxr_mesh *mesh, int i, const int two_ids[2]);
int pxr_mesh_edge_set_tag(pxr_mesh *mesh, int i, int tag);
int pxr_mesh_edge_set_required_level(pxr_mesh *mesh, int i, int level);
int pxr_mesh_edge_raise_required_level(pxr_mesh *mesh, int i, int level);
int pxr_mesh_edge_set_periodic_id(pxr_mesh *mesh, int i, int id);
int pxr_mesh_element_set_tag(pxr_mesh *mesh, int i, int tag);
int pxr_mesh_element_set_vertices(pxr_mesh *mesh, int i, int count, const int *ids);
int pxr_mesh_element_set_required_level(pxr_mesh *mesh, int i, int level);
int pxr_mesh_element_raise_required_level(pxr_mesh *mesh, int i, int level);
int pxr_mesh_element_set_periodic_id(pxr_mesh *mesh, int i, int id);

// ---- Entity housekeeping --------------------------------------------------

int pxr_mesh_copy_vertex(pxr_mesh *mesh, int from, int to);
void pxr_mesh_clear_vertex(pxr_mesh *mesh, int i);
void pxr_mesh_clear_edge(pxr_mesh *mesh, int i);
void pxr_mesh_clear_element(pxr_mesh *mesh, int i);
void pxr_mesh_free_vertex_locations(pxr_vertex *vertex);
void pxr_mesh_free_edge_locations(pxr_edge *edge);
void pxr_mesh_free_element_locations(pxr_element *element);
int pxr_mesh_resize_vertex_locations(pxr_vertex *vertex, int capacity);
int pxr_mesh_resize_element_locations(pxr_element *element, int capacity);
int pxr_mesh_resize_edge_lists(pxr_edge *edge, int location_capacity, int group_capacity);
void pxr_mesh_snapshot_own_locations(pxr_mesh *mesh);
// Room for n more locations: the list grows to count + n + 1 when short.
int pxr_mesh_element_reserve_locations(pxr_element *element, int n);
// Room for one more location: a full list grows to count + 2.
int pxr_mesh_vertex_reserve_location(pxr_vertex *vertex);
// Frees every face record with its grid, then the face map.
void pxr_mesh_free_face_records(pxr_mesh *mesh);

// ---- Callbacks and messages -----------------------------------------------

// A null function takes the context's current callback and user data.
int pxr_mesh_set_interrupt_callback(pxr_mesh *mesh, quorvane_interrupt_callback_t fn, void *user_data);
int pxr_mesh_set_message_callback(pxr_mesh *mesh, quorvane_message_callback_t fn, void *user_data);

// A plain message from "PLEXura", code unchanged; the callback's result, -5
// when memory for the message runs out.
int pxr_mesh_message(pxr_mesh *mesh, int code, const char *text);
// A message from "Plexura" with its code moved into the mesher's band and
// the given data; the callback runs only when both copies succeed.
int pxr_mesh_message_data(pxr_mesh *mesh, int code, const int *ints, int int_count, const double *reals,
                          int real_count, const char *text);

// ---- Locations --------------------------------------------------------------

int pxr_mesh_vertex_add_location_on_face(pxr_mesh *mesh, int vertex, quorvane_cad_face_t *face,
                                         const double uv[2]);
int pxr_mesh_vertex_add_location_on_edge(pxr_mesh *mesh, int vertex, quorvane_cad_edge_t *edge, double t);
int pxr_mesh_vertex_add_location_on_wire(pxr_mesh *mesh, int vertex, quorvane_cad_wire_t *wire, double t);
int pxr_mesh_vertex_add_location_on_vertex(pxr_mesh *mesh, int vertex, quorvane_cad_vertex_t *cad_vertex);
int pxr_mesh_vertex_add_polygon_location(pxr_mesh *mesh, int vertex);
int pxr_mesh_edge_add_location_on_edge(pxr_mesh *mesh, int edge, quorvane_cad_edge_t *cad_edge, int first_end,
                                       int second_end);
int pxr_mesh_edge_add_location_on_wire(pxr_mesh *mesh, int edge, quorvane_cad_wire_t *wire, int first_end,
                                       int second_end);
int pxr_mesh_element_add_location_on_face(pxr_mesh *mesh, int element, quorvane_cad_face_t *face,
                                          const int corners[3]);
int pxr_mesh_element_add_polygon_location(pxr_mesh *mesh, int element);
int pxr_mesh_element_copy_locations(pxr_mesh *mesh, int destination, int source);

// 1-based position of the first face location on `face` from `start`, 0 if none.
int pxr_mesh_vertex_find_face_location(pxr_mesh *mesh, int vertex, quorvane_cad_face_t *face, int start,
                                       double out_parameters[2]);
int pxr_mesh_vertex_set_single_location(pxr_mesh *mesh, int vertex, const double uv[2], const double xyz[3]);
int pxr_mesh_location_side(pxr_mesh *mesh, int element_location, const int vertex_pair[2], int *out_side);
int pxr_mesh_quadrangle_half(pxr_mesh *mesh, int element, const int vertex_pair[2], int out_pair[2]);
int pxr_mesh_face_uv_box(pxr_mesh *mesh, quorvane_cad_face_t *face, double out_min[2], double out_max[2],
                         int *out_count);
int pxr_mesh_location_uv_box(pxr_mesh *mesh, int element_location, double out_min[2], double out_max[2]);

// ---- Queries on output vertices and the intersection lists ---------------

int pxr_mesh_get_location_count_on_face(pxr_mesh *mesh, int v, int *count);
int pxr_mesh_get_location_count_on_edge(pxr_mesh *mesh, int v, int *count);
int pxr_mesh_get_location_count_on_wire(pxr_mesh *mesh, int v, int *count);
int pxr_mesh_get_location_count_on_vertex(pxr_mesh *mesh, int v, int *count);
int pxr_mesh_get_location_on_face(pxr_mesh *mesh, int v, int j, quorvane_cad_face_t **face, double uv[2],
                                  int *exact);
int pxr_mesh_get_location_on_edge(pxr_mesh *mesh, int v, int j, quorvane_cad_edge_t **edge, double *t,
                                  int *exact);
int pxr_mesh_get_location_on_wire(pxr_mesh *mesh, int v, int j, quorvane_cad_wire_t **wire, double *t,
                                  int *exact);
int pxr_mesh_get_location_on_vertex(pxr_mesh *mesh, int v, int j, quorvane_cad_vertex_t **cad_vertex,
                                    int *exact);
int pxr_mesh_get_intersecting_edge_count(pxr_mesh *mesh, int *count);
int pxr_mesh_get_intersecting_edge(pxr_mesh *mesh, int i, int *id);
int pxr_mesh_get_intersecting_face_count(pxr_mesh *mesh, int *count);
int pxr_mesh_get_intersecting_face(pxr_mesh *mesh, int i, int *id);
int pxr_mesh_compact_intersecting(pxr_mesh *mesh);

// ---- The output core mesh ---------------------------------------------------

// A new in-memory mesh in the mesh's context; on failure null, the partial
// result deleted, and the first failing status.
int pxr_mpp_build_output_mesh(pxr_mesh *mesh, quorvane_mesh_t **out_result, int marks_as_tags);
int pxr_mpp_get_output_mesh(pxr_mesh *mesh, quorvane_mesh_t **out_result);
// Debug copies, written only in debug mode under the debug directory.
void pxr_mpp_dump_marked_mesh(pxr_mesh *mesh, const char *file_name);
void pxr_mpp_dump_mesh(pxr_mesh *mesh);
void pxr_mpp_dump_mesh_to(pxr_mesh *mesh, const char *file_name);
int pxr_mpp_number_output_elements(pxr_mesh *mesh);
int pxr_mpp_edge_middle_node(pxr_mesh *mesh, int edge);
int pxr_mpp_report_off_geometry_vertices(pxr_mesh *mesh, const int *numbering);
int pxr_mpp_report_invalid_jacobians(pxr_mesh *mesh);
int pxr_mpp_collect_free_end_edge_ids(pxr_mesh *mesh, pxr_int_stack *ids);

#endif
