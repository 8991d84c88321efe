#ifndef QV_HYB_SESSION_H
#define QV_HYB_SESSION_H

// The hybrid session record: the shared session base (context, callbacks,
// serialised delivery), the borrowed input, the settings as set by name,
// the tag lists and the progress state.

#include <mutex>

#include "common/session/param_table.h"
#include "common/session/session_base.h"
#include "core/port/core_session_port.h"
#include "quorvane/hybrid.h"

// A growable list of ints (capacity doubles from 1).
struct hyb_tag_list {
  int capacity;
  int count;
  int *items;
};

struct hyb_tag_height_entry {
  int tag;
  double height;
};

// (surface tag, initial height) pairs, grown as hyb_tag_list.
struct hyb_tag_height {
  int capacity;
  int count;
  hyb_tag_height_entry *items;
};

struct kmesh;  // the working mesh, built when a run starts

// The core's session port, except that a message that cannot be made
// answers -1 (a callback's own -5 stays -5).
extern const qv::session_port kHybSessionPort;

struct quorvane_hybrid_session_t_ {
  explicit quorvane_hybrid_session_t_(quorvane_context_t *ctx) : base(kHybSessionPort, ctx, "hybrid") {}

  qv::session_base base;  // callbacks and serialised delivery
  quorvane_context_t *context = nullptr;
  quorvane_mesh_t *input_mesh = nullptr;      // borrowed
  quorvane_mesh_t *imprinted_mesh = nullptr;  // the surface mesher's
  quorvane_mesh_t *output_mesh = nullptr;     // the context's

  // Guards message_buffer and the progress state: layer workers report.
  // Recursive: the message callback may make the session report again
  // (a parameter refused from inside it) on the thread that holds it.
  std::recursive_mutex message_lock;
  // One interrupt poll at a time: the application's callback need not be
  // re-entrant, and the inner sessions poll through the session too.
  std::mutex interrupt_lock;
  // The context of the sessions the run opens (tetra, hexa, surface
  // mesher) and of the meshes lent to them: never the application's, so a
  // run writes none of its settings. Banner 0; its messages and interrupt
  // polls go through this session. Made on first use, deleted with the
  // session.
  quorvane_context_t *inner_context = nullptr;
  char message_buffer[qv::session_base::kTextSize] = {};

  int debug = 0;
  int verbose = 3;
  int layer_size_mode = 1;  // 0 local, 1 global, 2 partial
  int layer_size_local = 0;
  int tag_heights_given = 0;
  int input_is_volume = 0;
  int normals_offset_mode = 1;
  int hexcore_status = 0;
  kmesh *working_mesh = nullptr;
  int first_layer_height_relative = 0;
  int layer_height_uniform = 1;
  double first_layer_height = 0.1;
  hyb_tag_list *layer_surface_ids = nullptr;
  hyb_tag_list *imprint_tags = nullptr;  // one of the lists, or the owned one
  hyb_tag_list *snapping_tags = nullptr;
  hyb_tag_list *imprinting_tags = nullptr;
  hyb_tag_height *tag_heights = nullptr;
  int skip_intersection_checks = 0;
  int number_of_layers = 0;
  int layer_face_tag = -2;
  const char *layer_direction = "outside";  // "outside", "same" or "inv"
  int extra_debug_dumps = 0;
  int smooth_normals = 0;
  int user_size_values_on = 0;
  double geometric_progression = 1.0;
  int blending_points_on = 0;
  double *user_size_values = nullptr;
  int hexa_core = 0;
  int tetra_dominant = 1;
  int extrusion_only = 0;
  int cartesian_core = 0;
  double global_physical_size = 0;
  int conformal_transition = 1;
  int external_normals = 0;
  int fill_inner_volume = 1;
  int prismcutting = 0;
  double pyra_size = 0;
  double pyra_stretch = 1.0;
  int add_multinormals = 0;
  double multinormals_angle_threshold = 30.0;
  int output_pyramids_prisms = 1;
  int max_number_of_threads = 4;
  int collision_decrease = 0;
  int collision_shrink = 1;  // collision_mode "shrink", the default
  double gradation = 2.0;
  int first_layer_height_local = 1;
  double min_size = 0;
  double max_size = 0;
  double max_element_angle = 165.0;
  double min_planarity = 0.6;
  int optimisation = 1;
  int imprinting_mode = 0;  // 0 none, 1 imprinting, 2 snapping
  int force_subdomain_recovery = 0;
  int use_subdomain_recovery = 0;

  quorvane_hybrid_layer_height_callback_t layer_height_callback = nullptr;
  void *layer_height_user_data = nullptr;
  int banner = 0;
  void *layer_thread_pool = nullptr;
  int progress_step = 0;
  int progress_step_count = 0;
  double progress_last = -1.0;
  int imprint_tags_owned = 0;
  int recover_principal_component = 0;
  int subdomain_count = 0;
  int *subdomain_marks = nullptr;
  // The filling's tetra session's first and last errors (its own codes, 0
  // for none, and texts), named when the filling fails: the front it was
  // handed, not the input, is what it could not fill.
  int filling_error_code = 0, filling_first_error_code = 0;
  char filling_error_text[qv::session_base::kTextSize] = {};
  char filling_first_error_text[qv::session_base::kTextSize] = {};
};

// Every default, fresh empty lists (the old ones released) and the default
// height callback.
void hyb_session_set_defaults(quorvane_hybrid_session_t *session);
// The parameter table, in its order, for the page that lists it.
const qv::param_def *hyb_parameter_definitions(int *count);
// hyb_session_set_defaults; 0.
int hyb_session_reset_parameters(quorvane_hybrid_session_t *session);
// The older defaults: no lists, first-layer height 1, no transition, pyramid
// size 0; debug, offset mode, uniform heights, physical size, external
// normals and pyramid output untouched.
void hyb_session_set_defaults_legacy(quorvane_hybrid_session_t *session);
// The context's destructor: frees what the session owns, sends nothing.
void hyb_session_destroy(void *session);
// The working mesh's debug mode and debug directory from the session's.
void hyb_session_debug_to_kmesh(const quorvane_hybrid_session_t *session, kmesh *k);
// The inner context (made on first use), or null when memory runs out.
quorvane_context_t *hyb_inner_context(quorvane_hybrid_session_t *session);
// True when the session's interrupt callback asks to stop (or fails); the
// answer is kept until the next run. Serialised per session.
bool hyb_interrupted(quorvane_hybrid_session_t *session);
// True when a poll of this run asked to stop.
bool hyb_interrupt_seen(quorvane_hybrid_session_t *session);
// Short static version text.
const char *hyb_version_text();

// previous * (*(double *)progression).
int hyb_default_layer_height(int layer, double *next_height, void *progression, double previous);

hyb_tag_list *hyb_tag_list_new();
void hyb_tag_list_free(hyb_tag_list *list);
// 0, or -5 with the list unchanged when it cannot grow.
int hyb_tag_list_append(hyb_tag_list *list, int value);
hyb_tag_height *hyb_tag_height_new();
void hyb_tag_height_free(hyb_tag_height *list);
int hyb_tag_height_append(hyb_tag_height *list, int tag, double height);
// 1 when value is one of the list's items (0 for an empty or null list).
int hyb_tag_list_contains(int value, const hyb_tag_list *list);
// 1 when value lies outside the list: a list starting with -1 holds
// nothing, one starting with another negative value holds everything.
int hyb_tag_outside_list(int value, const hyb_tag_list *list);

#endif
