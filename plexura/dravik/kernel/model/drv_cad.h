#ifndef DRV_CAD_H
#define DRV_CAD_H

// The working CAD: the pre-processor's own copy of the input model, changed
// in place by every pass. Faces hold edge uses carrying polylines of points
// (t, u, v, x, y, z); free wires hold points (t, x, y, z). The working CAD
// owns everything below it; entities of the input model are held through
// clones, given back by the destructors.

#include <cstdint>

#include "plexura/dravik/kernel/model/drv_containers.h"
#include "common/numerics/bucket_grid.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "quorvane/cad.h"
#include "quorvane/cad_periodicity.h"
#include "quorvane/context.h"
#include "quorvane/dcad.h"

struct drv_topo_class;
struct drv_uv_point_class;
struct drv_face_plane;
struct drv_input_watch;
struct drv_space_steps;

struct drv_periodic_pairing;
struct drv_triplemap;
struct drv_edges_bis_entry;
struct drv_trial_point;
struct drv_per_piece;
struct drv_candidate_list;
struct drv_bucket_grid;

// A periodicity transformation and its data; the data is owned by the array
// holding the pair exactly when fn is drv_affine_transform_apply.
using drv_transform_fn = quorvane_cad_periodicity_transformation_fn;
struct drv_transform_pair {
  drv_transform_fn fn;
  void *data;
};

// What the pre-processor knows of the model's periodicities (drv_periodicity.h
// has its operations); present only when the input declares face-set or
// edge-set periodicities.
struct drv_periodicity {
  std::int32_t mode;  // 0 input processing, 1 final processing
  std::int32_t face_decl_count;
  std::int32_t curve_work_size;  // 5 face declarations + edge declarations
  std::int32_t edge_decl_count;
  std::int32_t curve_group_count;
  std::int32_t face_group_count;
  // Curve relation graph: entities (curve id, face number).
  drv_pairmap *curve_face_group;     // entity -> group
  drv_intmultimap *curve_groups;     // group -> (curve, face, orientation)
  drv_intmap *curve_group_of;        // curve -> group
  drv_intmultimap *group_curves;     // group -> curves
  drv_intmultimap *curve_groups_of;  // curve -> groups
  std::int32_t curve_transform_count, curve_transform_capacity;
  drv_transform_pair *curve_transforms;
  drv_pairmap *curve_transform_index;  // (curve a, curve b) -> transform a onto b
  // Face relation graph: face numbers.
  drv_intmap *face_group_of;
  drv_intmultimap *face_groups;
  std::int32_t face_transform_count, face_transform_capacity;
  drv_transform_pair *face_transforms;
  drv_pairmap *face_transform_index;
  drv_intmap *face_index_of_id;   // input face id -> position 1..n in the input
  drv_intset *periodic_face_ids;  // input face ids; may be null
  drv_intset *periodic_edge_ids;  // input edge ids; may be null
  drv_intmap *edge_curve_of;      // input edge id -> curve id (final processing)
  drv_intmultimap *curve_links_final;
  drv_intmap *curve_map_final;
  drv_intmultimap *face_links_final;
  std::int32_t face_pairing_count, face_pairing_capacity;
  drv_periodic_pairing *face_pairings;
  std::int32_t face_node_count;
  std::int32_t edge_pairing_count, edge_pairing_capacity;
  drv_periodic_pairing *edge_pairings;
  std::int32_t edge_node_count;
  double stop_distance;  // of the point-image search
  std::int32_t history_limit;
  std::int32_t split_count;
  std::int32_t tolerance_conflict_count;
  double *association_distances;
  double distance_max;
  std::int32_t association_count;
  std::int32_t association_capacity;
  // Re-runs of the recovery asked by history reading, over the whole final
  // processing.
  std::int32_t history_depth;
  // The recovery of one pairing (drv_per_work_release frees it): the
  // periodic curves of each side, the trial points with their images, the
  // image choice of the combination under test, its pieces and matches.
  drv_edges_bis_entry *edges_bis1, *edges_bis2;
  std::int32_t edges_bis_count1, edges_bis_capacity1, edges_bis_count2, edges_bis_capacity2;
  drv_intmap *curve_index1, *curve_index2;  // curve id -> entry index
  drv_intset *side_faces1, *side_faces2;    // face numbers of a face pairing's sides
  drv_trial_point *trial_points;
  std::int32_t trial_point_count, trial_point_capacity;
  std::int32_t extremity_count1, extremity_count;
  std::int32_t *image_choice, *choice_fixed, *trial_used;
  drv_intmap *linked_trials;
  drv_pairmultimap *matched_pairs;  // entity -> (from trial, to trial)
  drv_per_piece *pieces1, *pieces2;
  std::int32_t piece_count1, piece_count2;
  std::int32_t same_point_pieces;
  drv_candidate_list *combination_list1, *combination_list2;  // best, under test
  drv_bucket_grid *point_grid1, *point_grid2;
  drv_pairmultimap *grid_items1, *grid_items2;
  drv_intmap *trial_index1, *trial_index2;  // point id -> trial index
  // Periodicity declarations that could not be respected; not 0 makes the
  // run's result a warning.
  std::int32_t failed_count;
  std::int32_t failure;
};

// Shared by the edge uses and wires that carry one required discretisation;
// the last owner freed frees it.
struct drv_required_discretization {
  std::int32_t vertex_count;
  double *abscissae;  // curvilinear abscissa of each vertex along the polyline
  std::int32_t *tags;
  std::int32_t reference_count;
};

// What carries a curve id: an edge use (kind 0) or a free wire (kind 1).
inline constexpr std::int32_t DRV_SLOT_EDGE = 0;
inline constexpr std::int32_t DRV_SLOT_WIRE = 1;
struct drv_curve_slot {
  void *record;
  std::int32_t kind;
};

// Points of space, three doubles each.
struct drv_point_list {
  double *xyz;
  std::int32_t count;
  std::int32_t capacity;
};

struct drv_cad {
  quorvane_context_t *context;
  drv_session *session;
  quorvane_cad_t *input_cad;    // not owned
  quorvane_dcad_t *input_dcad;  // not owned; null for a plain CAD input
  std::int32_t face_count;      // removed faces included
  drv_ptrarray faces;           // drv_face*, face i + 1 of the input at i
  drv_ptrarray curve_slots;     // drv_curve_slot* by curve id
  std::int32_t wire_count;
  drv_ptrarray wires;  // drv_wire*
  double extent[3];
  double diagonal;  // every relative tolerance is a multiple of it
  double box_min[3];
  double box_max[3];
  std::int32_t stat_uv_wrong_faces;
  std::int32_t stat_free_curves;
  std::int32_t stat_degenerate_curves;
  std::int32_t stat_internal_curves;
  std::int32_t stat_internal_points;
  std::int32_t stat_micro_curves;
  std::int32_t stat_small_curves;
  std::int32_t stat_closed_curves;
  std::int32_t stat_high_order_uses;
  double stat_high_order_curves;
  std::int32_t stat_micro_faces;
  std::int32_t stat_uv_tight_faces;
  std::int32_t stat_collapsed_curves;
  std::int32_t stat_removed_faces;
  std::int32_t removed_duplicate_faces;
  // Faces discarded because their definition cannot be repaired.
  std::int32_t removed_undefined_faces;
  std::int32_t removed_collapsed_faces;
  std::int32_t suspect_face_definitions;
  std::int32_t support_removed_self_intersections;
  std::int32_t support_remaining_self_intersections;
  std::int32_t support_filtered_vertices;
  double support_filtering_eps;
  std::int32_t required_discretization_conflicts;
  std::int32_t required_vertex_count;
  std::int32_t required_vertex_kept;
  std::int32_t required_ghost_extremities;
  std::int32_t required_vertex_dropped;
  drv_intmap *input_vertex_of_point;  // point id -> input vertex id
  drv_intmap *input_point_map;        // input vertex id -> point id
  drv_intmap *original_edge_map;      // original curve id -> input edge id
  drv_intmap *input_edge_map;         // input edge id -> original curve id
  std::int32_t curve_count;
  std::int32_t initial_curve_count;  // curve_count at the end of the initialisation
  std::int32_t point_count;
  // point_count before the ends of the periodic edge uses were numbered.
  std::int32_t nonperiodic_point_count;
  drv_ptrarray curve_classes;  // drv_topo_class* by curve id
  drv_ptrarray point_classes;  // drv_topo_class* by point id
  // grid_cell_count sets of curve ids; a cell's set is made by its first
  // curve (drv_grid_cell_ready), an empty cell holds a zeroed record.
  drv_intset *grid_cells;
  qv::grid_frame<3> grid;      // their cells: cubes, (ix, iy, iz) at iz + nz*(iy + ny*ix)
  std::int32_t grid_cell_count;
  std::int32_t grid_cell_buckets;  // buckets (and first capacity) of a cell's set
  drv_pairset *non_duplicate_pairs;  // face pairs known not to be duplicates
  drv_point_list seam_points;
  drv_intmultimap *seam_point_map;  // original edge id -> seam point numbers
  drv_periodicity *periodicity;     // null unless the input declares periodicities
  // Set when the input model's context is deleted under the working CAD:
  // the model goes whatever its references, so the clones are not given
  // back.
  drv_input_watch *input_watch;
  std::int32_t input_released;
  // What the space schedules call; null for the built routines.
  const drv_space_steps *space_steps;
};

// drv_face flags
inline constexpr std::uint32_t DRV_FACE_REMOVED = 0x01;
inline constexpr std::uint32_t DRV_FACE_UV_VALID = 0x02;
inline constexpr std::uint32_t DRV_FACE_UV_TIGHT = 0x04;
inline constexpr std::uint32_t DRV_FACE_ALL_EDGES_ORIENTED = 0x08;
inline constexpr std::uint32_t DRV_FACE_SUSPECT = 0x10;
inline constexpr std::uint32_t DRV_FACE_REVERSED = 0x20;
inline constexpr std::uint32_t DRV_FACE_HIDDEN_U_PERIODICITY = 1u << 22;
inline constexpr std::uint32_t DRV_FACE_HIDDEN_V_PERIODICITY = 1u << 23;

struct drv_face {
  drv_cad *cad;
  quorvane_cad_face_t *cad_face;  // owned clone
  std::int32_t edge_use_count;    // edge uses, then isolated internal points
  drv_ptrarray edge_uses;         // drv_edge*
  std::int32_t id;                // 1-based, "@%i" in traces
  double xyz_extent[3];
  double xyz_diagonal;
  double uv_extent[2];
  double uv_diagonal;
  double uv_length_sum, xyz_length_sum;
  double xyz_min[3], xyz_max[3];
  double uv_min[2], uv_max[2];
  double period_shift[2];
  double surface_range[4];  // umin, umax, vmin, vmax
  double uv_scale[2];
  std::uint32_t flags;
  drv_face_plane *plane;
  drv_intarray *absorbed_faces;
  drv_ptrarray contour_classes;
  drv_ptrarray uv_point_classes;  // drv_uv_point_class* by uv point index
  drv_intmap *uv_class_input_vertices;
  std::int32_t contour_class_count;
  std::int32_t uv_point_count;
  std::int32_t cut_pair_count;
};

// drv_edge flags1
inline constexpr std::uint8_t DRV_EDGE_CLOSING_SIDE = 0x01;
inline constexpr std::uint8_t DRV_EDGE_DEGENERATE = 0x02;
inline constexpr std::uint8_t DRV_EDGE_SMALL = 0x04;
inline constexpr std::uint8_t DRV_EDGE_MICRO = 0x08;
inline constexpr std::uint8_t DRV_EDGE_REMOVED = 0x10;
inline constexpr std::uint8_t DRV_EDGE_MANY_MIDPOINT_FAILURES = 0x20;
inline constexpr std::uint8_t DRV_EDGE_JOINED = 0x40;
inline constexpr std::uint8_t DRV_EDGE_OVERLAP_SPLIT = 0x80;
// flags2
inline constexpr std::uint8_t DRV_EDGE_BOUNDING = 0x04;
// Closes the face's uv domain along a side of its parameter range.
inline constexpr std::uint8_t DRV_EDGE_CLOSING = 0x08;
inline constexpr std::uint8_t DRV_EDGE_PROPERTY_2 = 0x10;
inline constexpr std::uint8_t DRV_EDGE_HAS_REQUIRED_DISCRETIZATION = 0x20;
inline constexpr std::uint8_t DRV_EDGE_PROPERTY_16 = 0x40;
inline constexpr std::uint8_t DRV_EDGE_START_REQUIRED = 0x80;
// flags3
inline constexpr std::uint8_t DRV_EDGE_END_REQUIRED = 0x01;
inline constexpr std::uint8_t DRV_EDGE_ISOLATED_POINT = 0x02;
inline constexpr std::uint8_t DRV_EDGE_SPLIT_PIECE = 0x04;
inline constexpr std::uint8_t DRV_EDGE_START_TAGGED = 0x08;
inline constexpr std::uint8_t DRV_EDGE_END_TAGGED = 0x10;

// A CAD entity (owned clone) carrying points first..last of its record.
struct drv_edge_support {
  quorvane_cad_edge_t *edge;
  std::int32_t first;
  std::int32_t last;
};

struct drv_wire_support {
  quorvane_cad_wire_t *wire;
  std::int32_t first;
  std::int32_t last;
};

// An edge use: one oriented boundary curve of a face, or an isolated point
// (no CAD edge). Points are (t, u, v, x, y, z); first..last are valid.
struct drv_edge {
  drv_face *face;
  quorvane_cad_edge_t *cad_edge;    // owned clone; null for an isolated point
  quorvane_cad_point_t *cad_point;  // for an isolated point
  std::int32_t point_capacity;
  std::int32_t first;
  std::int32_t last;
  double *points;
  std::int32_t support_count;
  drv_edge_support *supports;
  drv_intset cells;  // proximity cells crossed
  std::int32_t original_curve_id;
  std::int32_t index;  // position in the face's holder
  std::int32_t curve_id;
  std::int32_t end_point_ids[2];
  std::int32_t end_uv_points[2];
  std::int32_t contour_class;
  double start_abscissa, end_abscissa;
  double uv_length, xyz_length;
  double chord_deviation;
  double merge_deviation;
  drv_required_discretization *required;  // shared, or null
  // Joins add these up: wide enough not to wrap.
  std::int32_t multiplicity;
  std::int32_t refine_count;
  std::uint8_t flags1;
  // 2 bits per side of the face's surface range (umin, umax, vmin, vmax):
  // 1 touches it, 2 lies along it.
  std::uint8_t side_codes;
  std::uint8_t flags2;
  std::uint8_t flags3;
  // A leaf of the last discretisation was closed by size or depth, not by
  // flatness.
  std::uint8_t size_limited;
};

// drv_wire flags
inline constexpr std::uint8_t DRV_WIRE_REQUIRED_DISCRETIZATION = 0x01;
// A required wire: left alone while required entities are respected.
inline constexpr std::uint8_t DRV_WIRE_REQUIRED = 0x20;
// drv_wire end_flags: the first (second) end is joined to a face curve.
inline constexpr std::uint8_t DRV_WIRE_FIRST_END_JOINED = 0x01;
inline constexpr std::uint8_t DRV_WIRE_SECOND_END_JOINED = 0x02;

// A free wire; points are (t, x, y, z).
struct drv_wire {
  drv_cad *cad;
  quorvane_cad_wire_t *cad_wire;  // owned clone
  std::int32_t point_count;
  std::int32_t first;
  std::int32_t last;
  double *points;
  std::int32_t support_count;
  drv_wire_support *supports;
  drv_intset cells;
  std::int32_t original_curve_id;
  std::int32_t curve_id;
  std::int32_t end_point_ids[2];
  double xyz_length;
  drv_required_discretization *required;
  std::int32_t multiplicity;
  std::uint8_t flags;
  std::uint8_t end_flags;
};

inline drv_face *drv_cad_face(const drv_cad *cad, int i) {
  return static_cast<drv_face *>(cad->faces.items[i]);
}
inline drv_wire *drv_cad_wire(const drv_cad *cad, int i) {
  return static_cast<drv_wire *>(cad->wires.items[i]);
}
inline drv_edge *drv_face_edge(const drv_face *face, int i) {
  return static_cast<drv_edge *>(face->edge_uses.items[i]);
}
inline int drv_edge_side_code(const drv_edge *edge, int side) { return (edge->side_codes >> (2 * side)) & 3; }
inline double *drv_edge_point(const drv_edge *edge, int k) { return edge->points + 6 * static_cast<long>(k); }
inline double *drv_wire_point(const drv_wire *wire, int k) { return wire->points + 4 * static_cast<long>(k); }

// Constructors give null when an allocation or a clone fails, after
// releasing what they made; destructors accept null.
void drv_cad_free(drv_cad *cad);
// Lets the working CAD learn that its input model's context is being
// deleted (with the session still alive), so that its destructor does not
// give back clones of a model that is gone. 0, -1 without an input model,
// or -5.
int drv_cad_watch_input(drv_cad *cad);

drv_face *drv_face_new(drv_cad *cad, quorvane_cad_face_t *input_face);
void drv_face_free(drv_face *face);
drv_edge *drv_edge_create(drv_face *face, quorvane_cad_edge_t *input_edge);
void drv_edge_free(drv_edge *edge);
drv_wire *drv_wire_new(drv_cad *cad, quorvane_cad_wire_t *input_wire);
void drv_wire_free(drv_wire *wire);

// A record of vertex_count vertices (zeroed) held once; null on failure.
drv_required_discretization *drv_required_discretization_new(int vertex_count);
// Drops one reference; the last frees the record.
void drv_required_discretization_release(drv_required_discretization *record);

// Debug output of the working CAD.
int drv_trace_cad_edges(drv_cad *cad);
int drv_cad_dump(drv_cad *cad, const char *prefix);

// A face's contour class: what the edge uses merged into one contour share.
struct drv_contour_class {
  std::int32_t id;
  std::int32_t ref_count;  // holder slots pointing here
  drv_intarray *members;   // ids of the classes merged into this one
  std::uint8_t seam_codes;  // 2 bits per side: umin, umax, vmin, vmax
};
void drv_face_free_contour_classes(drv_face *face);
// 1 when the face's input face is declared periodic, else 0.
int drv_face_is_periodic(const drv_face *face);

// Called by the model's own release; its work belongs to periodicity.
// Releases the periodicity record and everything it owns; nothing without one.
void drv_periodicity_free(drv_cad *cad);

#endif
