#ifndef QV_PLEXURA_SESSION_H
#define QV_PLEXURA_SESSION_H

// The surface mesher's session record, its creation with a table of outside
// entries, and the two message senders every part of the mesher uses.

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "common/session/param_table.h"
#include "common/session/session_base.h"
#include "plexura/kernel/pipeline/outside_entries.h"
#include "quorvane/cad.h"
#include "quorvane/dcad.h"
#include "quorvane/element_generation_map.h"
#include "quorvane/mesh.h"
#include "quorvane/plexura.h"
#include "quorvane/sizemap.h"
#include "plexura/kernel/xoqms_m/xow.h"

constexpr char kPxrSender[] = "Plexura";
constexpr char kPxrDebugFileName[] = "plexuradbg.txt";
constexpr int kPxrDirectorySize = 256;  // the debug directory, terminator included

// Bits of the session's flags.
constexpr unsigned kPxrLocalElementGeneration = 1u << 0;
constexpr unsigned kPxrRunPreprocessor = 1u << 1;
constexpr unsigned kPxrPreprocessorWarning = 1u << 2;
constexpr unsigned kPxrDebug = 1u << 3;
constexpr unsigned kPxrUnlimitedPatchPoints = 1u << 4;
constexpr unsigned kPxrClosedModel = 1u << 5;  // the CAD handed in is sewn shut
constexpr unsigned kPxrCadInput = 1u << 6;     // the pre-processor was handed a CAD (no discrete one)

// Slots of the registered size maps, by type.
enum pxr_size_map_slot {
  kPxrMapType3,
  kPxrMapType2,
  kPxrMapType1,
  kPxrMapType5,
  kPxrMapType6,
  kPxrMapType12,
  kPxrMapType10,
  kPxrMapType11,
  kPxrMapType4,
  kPxrMapType13,
  kPxrMapType14,
  kPxrMapSlotCount
};

// Callback pairs, by type.
enum pxr_size_callback_slot {
  kPxrCallbackFace,   // type 3
  kPxrCallbackEdge,   // type 2
  kPxrCallbackPoint,  // type 1
  kPxrCallbackType5,
  kPxrCallbackType6,
  kPxrCallbackType12,
  kPxrCallbackType11,
  kPxrCallbackType10,
  kPxrCallbackType7,
  kPxrCallbackType9,
  kPxrCallbackCount
};

// What the session owns of its inputs: the pre-processor's results and the
// maps moved onto them. The application's own objects are never marked.
constexpr unsigned kPxrOwnsCad = 1u << 0;
constexpr unsigned kPxrOwnsDcad = 1u << 1;
constexpr unsigned kPxrOwnsElementGenerationMap = 1u << 2;

// The maps a session makes: the three wrapped callbacks and one transfer
// per slot (the pre-processor runs once).
constexpr int kPxrMadeMapCapacity = kPxrMapSlotCount + 3;

struct pxr_size_callback {
  quorvane_sizemap_fn function;
  void *user_data;
};

// Mesh quality, tiny edge, tag, size, angle, chordal error and jacobian
// parameters. Sizes come in pairs (absolute, relative): -1 in the half that
// is not in use.
struct pxr_parameters {
  std::int32_t element_order;  // 1 linear, 2 quadratic
  std::int32_t metric;         // 0 isotropic, 1 anisotropic
  double anisotropic_ratio;
  std::int32_t geometric_size_mode;  // 0 none, 1 local, 2 global
  double angle_on_surface;           // degrees
  double angle_on_curve;
  double chordal_error, chordal_error_relative;
  std::int32_t force_chordal_error;
  std::int32_t physical_size_mode;
  double global_physical_size, global_physical_size_relative;
  double max_size, max_size_relative;
  double reduced_max_size, reduced_max_size_relative;  // 0.8 times the max size
  std::int32_t force_max_size;
  double min_size, min_size_relative;
  double gradation;
  double volume_gradation;
  std::int32_t surface_gradation_prioritize_small_edges;
  double max_geometric_approximation;
  std::int32_t force_max_geometric_approximation;
  std::int32_t respect_tags, clear_tags;
  std::int32_t respect_required, clear_required;
  std::int32_t respect_geometry;
  std::int32_t create_tag_on_collision;
  std::int32_t propagate_tag_on_collapse;
  std::int32_t force_bad_surface_element_removal;
  double bad_surface_element_aspect_ratio;
  std::int32_t remove_tiny_edges;
  std::int32_t optimise_tiny_edges;
  double tiny_edge_length, tiny_edge_length_relative;
  double tiny_edge_optimisation_length, tiny_edge_optimisation_length_relative;
  std::int32_t tiny_edge_respect_geometry;
  std::int32_t tiny_edge_avoid_surface_intersections;
  std::int32_t optimisation;
  std::int32_t split_overconstrained_surface_elements;
  double overconstrained_surface_element_threshold_angle;
  std::int32_t rectify_jacobian;
  std::int32_t jacobian_rectification_respect_geometry;
  std::int32_t jacobian_rectification_split_quadrangle;
  std::int32_t use_absolute_jacobian;
  std::int32_t use_scaled_jacobian;
  double absolute_jacobian_threshold_value;
  double scaled_jacobian_threshold_value;
};

struct pxr_legacy_tables;

struct quorvane_plexura_session_t_ {
  quorvane_context_t *context;
  xow *work;
  quorvane_cad_t *previous_cad;  // set when the pre-processor replaced the CAD
  quorvane_cad_t *cad;
  quorvane_dcad_t *previous_dcad;
  quorvane_dcad_t *dcad;
  quorvane_mesh_t *input_mesh;
  quorvane_mesh_t *result_mesh;  // owned
  // Set while the result is the decimation tool's (its vertices carry no
  // CAD locations); cleared with the result.
  bool result_decimated;
  std::int32_t state;            // 0 being built, 1 ready, 2 to 6 set by a run
  // Isotropic size on CAD faces, edges and points, then the callbacks of
  // the size maps of types 5, 6, 12, 11, 10, 7, 9.
  pxr_size_callback size_callbacks[kPxrCallbackCount];
  // Registered maps of types 3, 2, 1, 5, 6, 12, 10, 11, 4, 13, 14.
  quorvane_sizemap_t *size_maps[kPxrMapSlotCount];
  quorvane_element_generation_map_t *element_generation_map;
  qv::session_base *base;  // callbacks, delivery and interrupt polls; owned
  std::int32_t legacy_settings;  // a legacy size name was set: the run keeps the surface settings
  pxr_parameters params;
  std::int32_t optimize_thin_strips;
  std::int32_t increase_thin_strips_optimization;
  std::int32_t use_deprecated_lineic_mesher;
  std::clock_t run_start;
  std::clock_t (*clock)();  // the processor clock, replaceable by tests
  std::int32_t correct_surface_intersections;
  double surface_intersections_processing_max_cost;
  double generation_time;
  char debug_directory[kPxrDirectorySize];
  std::int32_t valid;
  std::int32_t verbose;  // 0 to 10
  std::FILE *debug_file;
  std::int32_t patch_independent;  // 0 to 4
  std::int32_t banner_level;
  std::int32_t current_size_management;  // 0 runs the deprecated pipeline
  std::int32_t current_patch_mesher;
  std::int32_t tight_uv_mode;
  plexura_process *process;         // owned during a run of the current pipeline
  pxr_mesh *internal_mesh;          // owned; kept for the location queries
  pxr_legacy_tables *legacy;        // owned; the deprecated pipeline's numbered CAD
  quorvane_context_t *sub_context;  // owned; holds the pre-processor's sub-session
  drv_session *preprocessor;        // null once a run deleted it
  const pxr_outside_entries *entries;
  std::uint8_t flags;
  std::uint32_t owned;  // kPxrOwns* bits
  // Every map the session made, in a slot or replaced there since; freed
  // with the session.
  quorvane_sizemap_t *made_maps[kPxrMadeMapCapacity];
  std::int32_t made_map_count;
};

// Records a map the session made so that it is freed with the session.
void pxr_keep_made_map(quorvane_plexura_session_t *session, quorvane_sizemap_t *map);

// A session in `context` that calls the given outside entries (the table
// must outlive it); null when anything of it cannot be made, with nothing
// left attached to the context.
quorvane_plexura_session_t *pxr_session_new_with_entries(quorvane_context_t *context,
                                                         const pxr_outside_entries *entries);
// The context's destructor of a session: frees everything the session owns.
void pxr_session_free(void *session);

// Sends `text` whole with the code unchanged; the callback's result, -5
// when memory for the message runs out.
int pxr_message(quorvane_plexura_session_t *session, int code, const char *text);
// In debug mode, the copy of a sent message to the debug file (opened on first use).
void pxr_debug_copy(quorvane_plexura_session_t *session, int code, const char *text);
// Sends `text` with data and the code shifted into the surface mesher's band;
// the callback's result, or the failing status of the message or of a data
// copy (then the callback is not called).
int pxr_message_data(quorvane_plexura_session_t *session, int code, const int *integers, int integer_count,
                     const double *reals, int real_count, const char *text);
// The code a message of pxr_message_data carries.
int pxr_shift_code(int code);

// The session's callbacks in the core's types, for what is handed them.
inline quorvane_message_callback_t pxr_message_callback(const qv::session_base &base) {
  return reinterpret_cast<quorvane_message_callback_t>(base.message_callback());
}
inline quorvane_interrupt_callback_t pxr_interrupt_callback(const qv::session_base &base) {
  return reinterpret_cast<quorvane_interrupt_callback_t>(base.interrupt_callback());
}

// The session defaults of the parameters, in the record and in `xow`.
void pxr_set_default_parameters(quorvane_plexura_session_t *session);
// The parameter table, in its order, for the page that lists it.
const qv::param_def *pxr_parameter_definitions(int *count);

// Wraps the face, edge and point size callbacks as maps of types 3, 2, 1 on
// the current CAD where no such map is registered; 0 or -5.
int pxr_make_iso_size_maps(quorvane_plexura_session_t *session);

// Steps of a meshing run.
int pxr_run_dravik(quorvane_plexura_session_t *session);
void pxr_choose_size_management(quorvane_plexura_session_t *session);
void pxr_translate_sizes(quorvane_plexura_session_t *session);
int pxr_run_current_pipeline(quorvane_plexura_session_t *session);
// Deletes a process a failed run left behind.
void pxr_delete_leftover_process(quorvane_plexura_session_t *session);
// Drops the result of an earlier run: freed, or, while the caller still
// holds it, left to the context.
void pxr_release_earlier_result(quorvane_plexura_session_t *session);

#endif
