#ifndef DRV_SESSION_H
#define DRV_SESSION_H

// The pre-processor session: one input (CAD, discrete CAD or surface mesh),
// its parameters, the two message senders every pass reports through, the
// driver and the hand-over of the output. Internal to libqv-plexura.

#include "common/session/param_table.h"
#include "common/session/session_base.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/dcad.h"
#include "quorvane/element_generation_map.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"

struct drv_cad;
struct drv_session;
struct drv_mesh2cad;

// flags_a
inline constexpr std::uint8_t DRV_CLOSED_GEOMETRY = 0x01;
inline constexpr std::uint8_t DRV_DISCARD_INPUT_TOPOLOGY = 0x02;
inline constexpr std::uint8_t DRV_DISCARD_INPUT_2D_TOPOLOGY = 0x04;
inline constexpr std::uint8_t DRV_REMOVE_TINY_UV_EDGES = 0x08;
inline constexpr std::uint8_t DRV_FIX_TOPOLOGY = 0x10;
inline constexpr std::uint8_t DRV_MANIFOLD_GEOMETRY = 0x20;
inline constexpr std::uint8_t DRV_MERGE_EDGES = 0x40;
inline constexpr std::uint8_t DRV_REMOVE_DUPLICATE_CAD_FACES = 0x80;
// flags_b
inline constexpr std::uint8_t DRV_REMOVE_NANO_EDGES = 0x01;
inline constexpr std::uint8_t DRV_PROCESS_TOPOLOGY = 0x02;
inline constexpr std::uint8_t DRV_PROCESS_3D_TOPOLOGY = 0x04;
inline constexpr std::uint8_t DRV_PROCESS_2D_TOPOLOGY = 0x08;
// tag_flags: bits 0-1 tags mode, bits 2-3 required_entities mode
inline constexpr std::uint8_t DRV_TAGS_RESPECT = 0x01;
inline constexpr std::uint8_t DRV_TAGS_CLEAR = 0x02;
inline constexpr std::uint8_t DRV_TAGS_MASK = 0x03;
inline constexpr std::uint8_t DRV_REQUIRED_RESPECT = 0x04;
inline constexpr std::uint8_t DRV_REQUIRED_CLEAR = 0x08;
inline constexpr std::uint8_t DRV_REQUIRED_MASK = 0x0C;
inline constexpr std::uint8_t DRV_RESCALE_FACES = 0x10;
inline constexpr std::uint8_t DRV_RELAX_PRECISION = 0x20;
inline constexpr std::uint8_t DRV_CREATE_TAG_ON_COLLISION = 0x40;
inline constexpr std::uint8_t DRV_PROPAGATE_TAG_ON_COLLAPSE = 0x80;

// Relative tolerances are multiples of the working CAD's diagonal; an
// absolute one that is not positive is unset and derived when a run starts.
struct drv_tolerances {
  double eps_topo;
  double eps_uv_local;
  double sewing_relative;
  double sewing_tolerance;
  double eps_xyz_local;
  double nano_relative;
  double nano_tolerance;
  double periodic_relative;
  double periodic_tolerance;
  double periodic_split_relative;
  double periodic_split_tolerance;
  double ridge_angle;
  std::int32_t max_number_of_threads;
  std::int32_t trace_level;
  std::uint8_t tag_flags;
  std::int32_t valid;
  std::int32_t debug_copy;
};

// The operations the session and the driver call, one slot each, so that a
// routine not built yet can stand in and tests can put fakes in its place.
struct drv_steps {
  int (*m2c_build)(quorvane_mesh_t *mesh, drv_session *session, quorvane_cad_t **cad, quorvane_dcad_t **dcad);
  void (*m2c_free)(drv_mesh2cad *builder);
  int (*m2c_transfer_sizemap)(drv_mesh2cad *builder, quorvane_sizemap_t *sizemap, quorvane_cad_t *output_cad,
                              quorvane_sizemap_t **new_sizemap);
  drv_cad *(*cad_new)(drv_session *session);
  void (*cad_free)(drv_cad *cad);
  int (*initialise)(drv_cad *cad);
  int (*analyse_topology)(drv_cad *cad);
  int (*periodicity_new)(drv_cad *cad);
  int (*periodicity_read_input)(drv_cad *cad);
  int (*per_process_input)(drv_cad *cad);
  int (*build_topological_proximity)(drv_cad *cad);
  int (*process_uv_topology)(drv_cad *cad);
  int (*import_2d_topology)(drv_cad *cad);
  int (*remove_bad_internal_points)(drv_cad *cad);
  int (*process_face_geometry)(drv_cad *cad);
  int (*report_uv_topology_to_xyz)(drv_cad *cad);
  int (*smooth_edge_supports)(drv_cad *cad);
  int (*analyse_surfaces)(drv_cad *cad);
  int (*import_input_topology)(drv_cad *cad);
  int (*adjust_import_topology)(drv_cad *cad);
  int (*process_xyz_topology)(drv_cad *cad);
  int (*process_topology)(drv_cad *cad, int manifold, int closed);
  int (*process_periodic_faces)(drv_cad *cad);
  int (*process_wire_topology)(drv_cad *cad);
  int (*mark_degenerated_edges)(drv_cad *cad);
  int (*remove_duplicate_faces)(drv_cad *cad);
  int (*clean_faces_step1)(drv_cad *cad);
  int (*remove_null_faces)(drv_cad *cad);
  int (*filter_false_loops)(drv_cad *cad);
  int (*check_coherence)(drv_cad *cad);
  int (*optimize_cad_edges)(drv_cad *cad);
  int (*merge_degenerated_curves)(drv_cad *cad);
  int (*collapse_nano_edges)(drv_cad *cad);
  int (*collapse_nano_faces)(drv_cad *cad);
  int (*print_validation_counters)(drv_cad *cad);
  int (*per_process_final)(drv_cad *cad);
  int (*cad_build_output)(drv_cad *cad, quorvane_cad_t **out_cad, quorvane_dcad_t **out_dcad);
  int (*sizemap_transfer)(drv_cad *cad, quorvane_sizemap_t *sizemap, quorvane_cad_t *output_cad,
                          quorvane_sizemap_t **new_sizemap);
  int (*element_generation_map_transfer)(drv_cad *cad, quorvane_element_generation_map_t *map,
                                         quorvane_cad_t *output_cad,
                                         quorvane_element_generation_map_t **new_map);
  int (*point_rep_of_input_point)(drv_cad *cad, int id, int *out);
  int (*curve_rep_of_input_edge)(drv_cad *cad, int id, int *out);
};

// The table a new session starts with: the routines built so far, stand-ins
// for the others.
drv_steps drv_steps_default();

struct drv_session {
  quorvane_context_t *context;
  quorvane_cad_t *cad;
  quorvane_dcad_t *dcad;
  quorvane_mesh_t *mesh;
  drv_cad *working_cad;
  drv_mesh2cad *mesh2cad;
  quorvane_cad_t *output_cad;
  qv::session_base *base;  // callbacks and message delivery; owned
  std::int32_t valid_copy;
  std::int32_t verbosity;
  std::int32_t progress_max;
  char text_buffer[512];
  std::uint8_t flags_a;
  std::uint8_t flags_b;
  drv_tolerances tolerances;
  std::int32_t run_state;
  std::FILE *debug_file;
  std::int32_t banner;
  char debug_directory[256];
  unsigned debug : 1;
  // The caller named the debug directory: without it no debug file is
  // written, not even under the default ".".
  unsigned debug_directory_set : 1;
  // The debug file could not be opened; do not retry on every message.
  unsigned debug_file_failed : 1;
  drv_steps steps;
  // What was built here from the input mesh: ours to delete, whatever the
  // caller sets as input afterwards.
  quorvane_cad_t *built_cad;
  quorvane_dcad_t *built_dcad;
};

// A session on the default step table (defined with the table, above the
// folders it names); the second form takes the table it is given.
drv_session *drv_session_new(quorvane_context_t *context);
drv_session *drv_session_new_with_steps(quorvane_context_t *context, const drv_steps &steps);
void drv_session_delete(drv_session *session);
void drv_session_free(drv_session *session);

int drv_session_set_cad(drv_session *session, quorvane_cad_t *cad);
int drv_session_set_cad_copy(drv_session *session, quorvane_cad_t *cad);
int drv_session_set_dcad(drv_session *session, quorvane_dcad_t *dcad);
int drv_session_set_dcad_copy(drv_session *session, quorvane_dcad_t *dcad);
int drv_session_set_mesh(drv_session *session, quorvane_mesh_t *mesh);
int drv_session_set_mesh_copy(drv_session *session, quorvane_mesh_t *mesh);

int drv_session_set_interrupt_callback(drv_session *session, quorvane_interrupt_callback_t callback,
                                       void *user_data);
int drv_session_set_message_callback(drv_session *session, quorvane_message_callback_t callback,
                                     void *user_data);
int drv_session_set_banner(drv_session *session, int level);
int drv_session_set_verbosity(drv_session *session, int level);
int drv_session_set_tolerances(drv_session *session);

int drv_session_set_param(drv_session *session, const char *name, const char *value);
// A new session's parameter values, from the parameter table's default texts.
void drv_params_set_defaults(drv_session *session);
// The parameter table, in its order, for the page that lists it.
const qv::param_def *drv_parameter_definitions(int *count);
// value: a buffer of at least 256 characters.
int drv_session_get_param(drv_session *session, const char *name, char *value);

int drv_session_compute(drv_session *session);
quorvane_dcad_t *drv_session_get_result_dcad(drv_session *session);
quorvane_cad_t *drv_session_get_result_cad(drv_session *session);
quorvane_sizemap_t *drv_session_transfer_sizemap(drv_session *session, quorvane_sizemap_t *sizemap);
quorvane_element_generation_map_t *drv_session_transfer_element_generation_map(
    drv_session *session, quorvane_element_generation_map_t *map);

int drv_session_required_discretization_report(drv_session *session, int *no_ghost, int *all_kept);
int drv_session_point_representative(drv_session *session, int input_point_id, int *id);
int drv_session_curve_representative(drv_session *session, int input_edge_id, int *id);

// Opens the debug file of a debug run in its directory; -1, the reason
// sent as an error, when it cannot be written.
int drv_open_debug_file(drv_session *session);
// The two senders. Codes of messages with data are folded into the band of
// 3000000; plain messages keep theirs.
int drv_send_message(drv_session *session, int code, const char *text);
int drv_send_message_data(drv_session *session, int code, const int *ints, int int_count, const double *reals,
                          int real_count, const char *text);

// printf-style texts in the C locale, formatted into a fresh 513-byte buffer
// (512 characters kept). When the buffer cannot be had, the allocation
// message goes out with code -1 in place of the text.
int drv_send_format(drv_session *session, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int drv_send_format_data(drv_session *session, int code, const int *ints, int int_count, const double *reals,
                         int real_count, const char *format, ...) __attribute__((format(printf, 7, 8)));

// The path of debug file name under the caller's debug directory, written
// into path (size bytes): 1, or 0 when debug files are off or the path does
// not fit.
int drv_debug_path(drv_session *session, const char *name, char *path, std::size_t size);

// The code a message with data goes out with.
int drv_fold_code(int code);

#endif
