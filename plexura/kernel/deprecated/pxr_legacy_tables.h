#ifndef QV_PLEXURA_PXR_LEGACY_TABLES_H
#define QV_PLEXURA_PXR_LEGACY_TABLES_H

// The deprecated pipeline's numbered CAD tables: faces, internal edges and
// points numbered from 1 as the older core and the legacy edge mesher read
// them instead of the CAD object, with the patch records ("TSMO") of the
// work structure. Built by pxr_build_legacy_cad_tables, owned by the session.

#include "common/containers/qv_containers.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/pipeline/pxr_process.h"

// What the driver hands the legacy edge mesher.
struct pxr_legacy_edge_settings {
  std::int32_t verbosity;
  quorvane_context_t *context;
  quorvane_message_callback_t message_callback;
  void *message_user_data;
  const char *element;  // the work structure's element text
  std::int32_t valid;
  std::int32_t optimize_thin_strips;
  std::int32_t correct_surface_intersections;
  std::int32_t remove_tiny_edges;
  double tiny_edge_length;  // absolute when positive, else relative
};

struct xos_free_wire;

struct pxr_legacy_tables {
  // CAD vertex id (edge ends) or CAD point id (interior points) -> (face
  // index, internal point number), read by the curve-size steps.
  qv::key_multimap *point_occurrences;
  quorvane_cad_face_t **faces;  // F + 1 handles by face index
  std::int32_t *face_element_kinds;  // F + 1, local element generation only
  std::int32_t face_count;     // F
  std::int32_t edge_slots;     // E: edge occurrences over the faces
  std::int32_t point_slots;    // P: points plus twice the edges over the faces
  std::int32_t edge_count;     // internal edges numbered
  std::int32_t point_count;    // internal points numbered
  quorvane_cad_edge_t **edges;  // E + 1 handles by internal edge number
  std::int32_t *point_ids;      // P + 1: the CAD point id of each internal point
  // P + 1: its tag when the CAD uses vertex tags (minus its id when it has
  // none), else its id.
  std::int32_t *point_keys;
  qv::int_map *interior_points;  // interior point key -> internal number
  qv::int_map *edge_number;      // CAD edge id -> internal edge number
  qv::int_map *edge_id;          // and back
  qv::key_multimap *edge_occurrences;  // CAD edge id -> (face index, position in the face)
  qv::key_multimap *first_occurrence;  // internal edge number -> its first (face, position)
  qv::int_map *point_number;           // end point key -> internal point number
  qv::int_map *point_id;               // internal point number -> CAD id
  qv::int_map *face_index;             // CAD face id -> face index
  qv::int_map *face_id;                // and back
  std::int32_t uses_vertex_tags;
  std::int32_t has_periodicity;  // set by the periodicity tables
  // The periodicity tables (built only when the CAD declares periodicity):
  // record counts (at least 1), classes by internal point and edge number
  // and by face index with their members, the relative orientation of
  // periodic edge pairs (ordered internal numbers) and the co-orientation
  // of every (face index, edge position).
  std::int32_t face_periodicity_count, edge_periodicity_count, point_periodicity_half_count;
  qv::int_map *point_class_of, *edge_class_of, *face_class_of;
  qv::key_multimap *point_class_members, *edge_class_members, *face_class_members;
  qv::key_map<qv::ordered_pair_key> *edge_pair_orientation;
  qv::key_map<qv::ordered_pair_key> *face_edge_coorientation;
  // The pairs found from sets of faces or edges (owned), or null when the
  // CAD's own pair declarations are read.
  quorvane_cad_t *set_pairs;
  dcm *edge_mesher;              // the legacy edge mesher of the run
  // Its free wires as the volume gradation reads them (remade by each
  // call of pxr_volume_free_wires), and their points' coordinates.
  xos_free_wire *free_wires;
  std::int32_t free_wire_count;
  double *free_wire_xyz;
  // Local geometric size records (slot 0 unused), by face and by internal
  // edge; null when the size maps of types 5 and 6 are not set.
  pxr_local_geometric_size *face_sizes;
  pxr_local_geometric_size *edge_sizes;
};

// Numbers the session's CAD into its tables and the work structure's patch
// records; state 2 on success. 0, -1 (no session or CAD; local element
// generation without a map), -5 (memory) or a failing query's status.
int pxr_build_legacy_cad_tables(quorvane_plexura_session_t *session);
// Frees the tables, the older core's blocks (xos_free) and the patch records.
void pxr_free_legacy_cad_tables(quorvane_plexura_session_t *session);

// Drives the older core through a deprecated run: 0, 1 (a warning, or
// patches left unmeshed), -1, -5 or a failing step's status.
int pxr_run_deprecated_pipeline(quorvane_plexura_session_t *session);
// The run of a CAD with wires and no faces.
int pxr_run_legacy_lineic(quorvane_plexura_session_t *session);
// The local geometric size records of faces (type 5) and internal edges
// (type 6); 0, -5, or a failing id lookup's status.
int pxr_build_local_size_records(quorvane_plexura_session_t *session);

// Container lookups of the tables: the entry index (value written) or 0.
int pxr_intmap_get(const qv::int_map *map, int key, int *value);
// The pair (a, b)'s value address in a pair map, or null.
int *pxr_session_pairmap_find(qv::key_map<qv::pair_key> *map, const int pair[2]);
// The next value of one key of a multimap, null at its end.
inline const int *pxr_intmultimap_next(qv::key_multimap_cursor *cursor) { return qv::key_multimap_next_tuple(cursor); }

#endif
