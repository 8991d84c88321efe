/*
 * Creates, configures and frees the hybrid meshing session behind the C interface. A new session
 * is built in raw memory, given its defaults, attached to its context and announced with a banner;
 * it ends in hyb_session_destroy, which the delete call, a failed creation and the context's
 * attachment all use. Most setters only check their arguments and store a value or append to one
 * of the session's growable lists. The lists are released separately from the session block, so
 * they have to go first. An inner context, made on demand, relays its messages and interrupts to
 * the session.
 */
#include "hybrid/src/hyb_session.h"

#include <limits>
#include <new>

#include "common/banner/session_banner.h"
#include "core/port/core_banner_port.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_messages.h"
#include "maker_block.h"
#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "quorvane/message.h"

namespace {

constexpr char kProductName[] = "QV-Hybrid";
constexpr char kReleaseLine[] = "Quorvane Hybrid 1.0-0 (" QV_RELEASE_MONTH ")";
constexpr char kBuildDate[] = __DATE__ " " __TIME__;
constexpr char kVersionText[] = "QV-Hybrid 1.0-0";
constexpr char kIdentString[] =
    "$QuorvaneHybrid: 1.0-0 (" QV_RELEASE_MONTH ") QV-Hybrid, all rights reserved $\n"
    "$QuorvaneHybrid: " QV_MAKER_RIGHTS " $\n"
    "$QuorvaneHybrid: Compiled " __DATE__ " " __TIME__ " GMT on Linux $";

// Builds the banner afresh and reads session->banner at that moment, so a level set after creation
// governs the closing text. If no banner can be made, nothing is sent.
void send_banner(quorvane_hybrid_session_t *session, bool end) {
  session_banner_t *banner = session_banner_new(kProductName, kReleaseLine, kBuildDate, QV_MAKER_RIGHTS);
  if (!banner) return;
  session_banner_set_level(banner, session->banner);
  const char *text = end ? session_banner_get_end_text(banner) : session_banner_get_text(banner);
  // Whole: the banner runs past a message's usual length.
  session->base.send_uncut(nullptr, 0, text ? text : "");
  session_banner_delete(banner);
}

// The inner context's interrupt callback: through the session's own.
quorvane_status_t inner_interrupt(int *stop, void *user) {
  *stop = hyb_interrupted(static_cast<quorvane_hybrid_session_t *>(user)) ? 1 : 0;
  // Success is reported either way; the request to stop travels only through *stop.
  return 0;
}

// Clears each pointer after freeing it, so it can run on a new session, again on each reset and
// once more at destruction. It needs every list pointer to be null or valid on entry.
void free_lists(quorvane_hybrid_session_t *s) {
  hyb_tag_height_free(s->tag_heights);
  hyb_tag_list_free(s->layer_surface_ids);
  // A list that the session does not own is only forgotten here; freeing it stays with its owner.
  if (s->imprint_tags_owned) hyb_tag_list_free(s->imprint_tags);
  hyb_tag_list_free(s->snapping_tags);
  hyb_tag_list_free(s->imprinting_tags);
  s->tag_heights = nullptr;
  s->layer_surface_ids = s->imprint_tags = s->snapping_tags = s->imprinting_tags = nullptr;
  s->imprint_tags_owned = 0;
  quorvane_free(s->subdomain_marks);
  s->subdomain_marks = nullptr;
}

// The settings both defaults writers give.
void set_common_defaults(quorvane_hybrid_session_t *s) {
  s->verbose = 3;
  s->layer_size_mode = 1;
  s->layer_size_local = 0;
  s->tag_heights_given = 0;
  s->input_is_volume = 0;
  s->hexcore_status = 0;
  s->first_layer_height_relative = 0;
  s->skip_intersection_checks = 0;
  s->number_of_layers = 0;
  s->layer_face_tag = -2;
  s->layer_direction = "outside";
  s->extra_debug_dumps = 0;
  s->smooth_normals = 0;
  s->user_size_values_on = 0;
  s->geometric_progression = 1.0;
  s->blending_points_on = 0;
  s->user_size_values = nullptr;
  s->hexa_core = 0;
  s->tetra_dominant = 1;
  s->extrusion_only = 0;
  s->cartesian_core = 0;
  s->fill_inner_volume = 1;
  s->prismcutting = 0;
  s->pyra_stretch = 1.0;
  s->add_multinormals = 0;
  s->multinormals_angle_threshold = 30.0;
  s->max_number_of_threads = 4;
  s->collision_decrease = 0;
  s->collision_shrink = 1;
  s->gradation = 2.0;
  s->first_layer_height_local = 1;
  s->min_size = 0;
  s->max_size = 0;
  s->max_element_angle = 165.0;
  s->min_planarity = 0.6;
  s->optimisation = 1;
  s->imprinting_mode = 0;
  s->force_subdomain_recovery = 0;
  s->use_subdomain_recovery = 0;
  s->layer_height_callback = hyb_default_layer_height;
  // Points into the session itself, so hyb_default_layer_height reads the current
  // geometric_progression at each call and a later change needs no new registration. The pointer
  // is good only while the session lives at this address.
  s->layer_height_user_data = &s->geometric_progression;
}

// Expects free_lists to have run already: once the block is released, the list pointers are gone.
void free_session(quorvane_hybrid_session_t *session) {
  // The output mesh views the working mesh: both go with the session.
  quorvane_mesh_delete(session->output_mesh);
  kmesh_free(session->working_mesh);
  // The inner sessions and the meshes they hold, the imprinted mesh among them.
  quorvane_context_delete(session->inner_context);
  // The session was made by placement new in quorvane_calloc memory, so the destructor is called
  // by hand and the block goes back through quorvane_free; a delete expression would not match.
  session->~quorvane_hybrid_session_t_();
  quorvane_free(session);
}

// Appends in place, doubling the capacity when full: 1, 2, 4, 8. Items are moved by realloc, so
// Item has to be a type that can be copied byte by byte.
template <class List, class Item>
int grow_and_append(List *list, const Item &item) {
  if (list->count == list->capacity) {
    const int capacity = list->capacity > 0 ? 2 * list->capacity : 1;
    if (capacity <= list->capacity) return QUORVANE_STATUS_NOMEM;
    // The new pointer is kept apart until it is known to be good; on failure the list still has
    // its old items, count and capacity.
    auto *items = static_cast<Item *>(quorvane_realloc(list->items, sizeof(Item) * static_cast<std::size_t>(capacity)));
    if (!items) return QUORVANE_STATUS_NOMEM;
    for (int i = list->capacity; i < capacity; ++i) items[i] = Item{};
    list->items = items;
    list->capacity = capacity;
  }
  list->items[list->count++] = item;
  return 0;
}

// Gives a list with room for one item, or null with nothing left allocated. The count is not set
// here and relies on quorvane_calloc zeroing the block.
template <class List, class Item>
List *new_list() {
  auto *list = static_cast<List *>(quorvane_calloc(1, sizeof(List)));
  if (!list) return nullptr;
  list->items = static_cast<Item *>(quorvane_calloc(1, sizeof(Item)));
  if (!list->items) {
    quorvane_free(list);
    return nullptr;
  }
  list->capacity = 1;
  return list;
}

// The session's own imprint list, made on first use.
hyb_tag_list *owned_imprint_list(quorvane_hybrid_session_t *s) {
  // A list the session does not own is replaced, not extended, so its owner's tags stay as they
  // were.
  if (!s->imprint_tags_owned) {
    hyb_tag_list *list = hyb_tag_list_new();
    if (!list) return nullptr;
    s->imprint_tags = list;
    s->imprint_tags_owned = 1;
  }
  return s->imprint_tags;
}

// Turns a missing list into an out-of-memory status. The lists made by hyb_session_set_defaults
// are stored unchecked, so a null can reach this point after a reset.
int append(hyb_tag_list *list, int value) { return list ? hyb_tag_list_append(list, value) : QUORVANE_STATUS_NOMEM; }

}  // namespace

const char *hyb_version_text() { return kVersionText; }

// The two switches are copied as they stand; changing them on the session later reaches the mesh
// only through another call.
void hyb_session_debug_to_kmesh(const quorvane_hybrid_session_t *s, kmesh *k) {
  k->debug = s->debug;
  k->extra_debug_dumps = s->extra_debug_dumps;
  k->debug_dir = s->base.debug_directory();
}

hyb_tag_list *hyb_tag_list_new() { return new_list<hyb_tag_list, int>(); }

void hyb_tag_list_free(hyb_tag_list *list) {
  if (!list) return;
  quorvane_free(list->items);
  quorvane_free(list);
}

int hyb_tag_list_append(hyb_tag_list *list, int value) { return grow_and_append(list, value); }

hyb_tag_height *hyb_tag_height_new() { return new_list<hyb_tag_height, hyb_tag_height_entry>(); }

void hyb_tag_height_free(hyb_tag_height *list) {
  if (!list) return;
  quorvane_free(list->items);
  quorvane_free(list);
}

int hyb_tag_height_append(hyb_tag_height *list, int tag, double height) {
  return grow_and_append(list, hyb_tag_height_entry{tag, height});
}

// Only the first item can act as a marker: a leading -1 puts every value outside, any other
// negative puts every value inside. So {-1, 5} gives 1 even for 5, {-2} gives 0 for any value, and
// {3, 7} gives 0 for 7 and 1 for 4. A null or empty list has everything outside.
int hyb_tag_outside_list(int value, const hyb_tag_list *list) {
  if (!list || list->count == 0) return 1;
  if (list->items[0] == -1) return 1;
  if (list->items[0] < 0) return 0;
  for (int i = 0; i < list->count; ++i)
    if (list->items[i] == value) return 0;
  return 1;
}

// A plain search with no marker values, so it is not the inverse of hyb_tag_outside_list: for {-2}
// and the value 7 both return 0.
int hyb_tag_list_contains(int value, const hyb_tag_list *list) {
  if (!list) return 0;
  for (int i = 0; i < list->count; ++i)
    if (list->items[i] == value) return 1;
  return 0;
}

// Multiplies the previous height by the factor behind progression: from 0.1 with 1.2 come 0.12 and
// then 0.144. The default factor of 1.0 keeps all layers equally high. The first argument is
// ignored.
int hyb_default_layer_height(int, double *next_height, void *progression, double previous) {
  *next_height = previous * *static_cast<const double *>(progression);
  return 0;
}

// Discards every tag collected so far before making empty lists. The imprint list stays null until
// a tag is added. The input mesh and the banner level are not touched, and the new lists are not
// checked here; quorvane_hybrid_session_new does that for a new session.
void hyb_session_set_defaults(quorvane_hybrid_session_t *s) {
  free_lists(s);
  set_common_defaults(s);
  s->debug = 0;
  s->normals_offset_mode = 1;
  s->layer_height_uniform = 1;
  s->first_layer_height = 0.1;
  s->global_physical_size = 0;
  s->conformal_transition = 1;
  s->external_normals = 0;
  // Infinity sets no limit of its own: in a minimum with another length, that length wins.
  s->pyra_size = std::numeric_limits<double>::infinity();
  s->output_pyramids_prisms = 1;
  s->layer_surface_ids = hyb_tag_list_new();
  s->snapping_tags = hyb_tag_list_new();
  s->imprinting_tags = hyb_tag_list_new();
  s->tag_heights = hyb_tag_height_new();
}

int hyb_session_reset_parameters(quorvane_hybrid_session_t *session) {
  hyb_session_set_defaults(session);
  return 0;
}

// Leaves the lists alone and sets fewer fields than hyb_session_set_defaults, so debug,
// normals_offset_mode and the other fields set only there keep their values.
void hyb_session_set_defaults_legacy(quorvane_hybrid_session_t *s) {
  set_common_defaults(s);
  s->first_layer_height = 1.0;
  s->conformal_transition = 0;
  s->pyra_size = 0;
}

// Made once and then reused. The session is registered as user data for both callbacks, so the
// inner context must not outlive it; free_session deletes the context before the session's memory.
// It is stored only after its callbacks are set.
quorvane_context_t *hyb_inner_context(quorvane_hybrid_session_t *s) {
  if (s->inner_context) return s->inner_context;
  quorvane_context_t *c = quorvane_context_new();
  if (!c) return nullptr;
  quorvane_context_set_banner(c, 0);
  quorvane_context_set_message_callback(c, hyb_relay_message_callback, s);
  quorvane_context_set_interrupt_callback(c, inner_interrupt, s);
  s->inner_context = c;
  return c;
}

// The lock lets several threads poll, one at a time. std::mutex is not recursive, so nothing run
// by base.interrupted() may call back into this function on the same thread.
bool hyb_interrupted(quorvane_hybrid_session_t *s) {
  std::lock_guard<std::mutex> hold(s->interrupt_lock);
  return s->base.interrupted();
}

// Takes the same lock, so it never reads the state while a poll is in progress.
bool hyb_interrupt_seen(quorvane_hybrid_session_t *s) {
  std::lock_guard<std::mutex> hold(s->interrupt_lock);
  return s->base.interrupt_seen();
}

// Takes void * to fit the context's destroy callback. It does not detach the session, which is up
// to the caller.
void hyb_session_destroy(void *object) {
  auto *session = static_cast<quorvane_hybrid_session_t *>(object);
  if (!session) return;
  free_lists(session);
  free_session(session);
}

extern "C" {

int quorvane_hybrid_get_version_major(void) { return 1; }
int quorvane_hybrid_get_version_minor(void) { return 0; }
int quorvane_hybrid_get_version_patch(void) { return 0; }
const char *quorvane_hybrid_get_version_ident_string(void) { return kIdentString; }

quorvane_hybrid_session_t *quorvane_hybrid_session_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  try {
    void *memory = quorvane_calloc(1, sizeof(quorvane_hybrid_session_t));
    if (!memory) return nullptr;
    auto *session = new (memory) quorvane_hybrid_session_t(context);
    session->context = context;
    hyb_session_set_defaults(session);
    // Stays 0 if the context supplies no level.
    int level = 0;
    quorvane_context_get_banner(context, &level);
    session->banner = level;
    // Everything the start needs is made before the session is attached:
    // short of memory, nothing is attached and nothing is sent.
    session_banner_t *banner = session_banner_new(kProductName, kReleaseLine, kBuildDate, QV_MAKER_RIGHTS);
    quorvane_message_t *start = nullptr;
    if (banner && session_banner_set_level(banner, level) == 0) {
      const char *text = session_banner_get_text(banner);
      if (text) start = quorvane_message_new(context, 0, text, "hybrid");
    }
    // Gathers the results of all earlier allocations, including the lists that the defaults made
    // without checking. A failed banner, level or text shows up as a null start.
    const bool whole = session->layer_surface_ids && session->snapping_tags && session->imprinting_tags &&
                       session->tag_heights && start;
    // The short circuit attempts the attachment only with everything in place. On failure the
    // session is destroyed directly, with no detach, because it was never attached.
    if (!whole || quorvane_context_attach_object(context, session, hyb_session_destroy) != QUORVANE_STATUS_OK) {
      quorvane_message_delete(start);
      session_banner_delete(banner);
      hyb_session_destroy(session);
      return nullptr;
    }
    session_banner_delete(banner);
    // The callback is kept under a generic function type and must be cast back to its real type
    // before the call. The message is deleted right afterwards, so a receiver that needs the text
    // later has to copy it.
    if (auto callback = reinterpret_cast<quorvane_message_callback_t>(session->base.message_callback()))
      callback(start, session->base.message_user_data());
    quorvane_message_delete(start);
    return session;
  } catch (...) {
    return nullptr;
  }
}

void quorvane_hybrid_session_delete(quorvane_hybrid_session_t *session) {
  if (!session) return;
  try {
    // Sent first, while the session and its callback still exist. An exception from it is
    // swallowed so that the release below still takes place.
    send_banner(session, true);
  } catch (...) {
  }
  // Without this the context would still hold the session and could call hyb_session_destroy on
  // freed memory.
  if (session->context) quorvane_context_detach_object(session->context, session);
  hyb_session_destroy(session);
}

quorvane_status_t quorvane_hybrid_session_set_banner(quorvane_hybrid_session_t *session, int level) {
  if (!session) return -1;
  session->banner = level;
  return 0;
}

quorvane_status_t quorvane_hybrid_set_surface_mesh(quorvane_hybrid_session_t *session, quorvane_mesh_t *mesh) {
  // One input mesh a session, whichever of the two setters supplied it; a second call fails and
  // leaves the first in place. Only the pointer is kept, so the mesh must stay valid while the
  // session uses it.
  if (!session || !mesh || session->input_mesh) return -1;
  session->input_mesh = mesh;
  session->input_is_volume = 0;
  return 0;
}

quorvane_status_t quorvane_hybrid_set_volume_mesh(quorvane_hybrid_session_t *session, quorvane_mesh_t *mesh) {
  if (!session || !mesh || session->input_mesh) return -1;
  session->input_mesh = mesh;
  session->input_is_volume = 1;
  return 0;
}

// Does nothing and reports success for any arguments.
quorvane_status_t quorvane_hybrid_regain_mesh(quorvane_hybrid_session_t *, quorvane_mesh_t *) { return 0; }

quorvane_status_t quorvane_hybrid_set_interrupt_callback(quorvane_hybrid_session_t *session,
                                                         quorvane_interrupt_callback_t callback, void *user_data) {
  if (!session) return -1;
  session->base.set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_hybrid_set_message_callback(quorvane_hybrid_session_t *session,
                                                       quorvane_message_callback_t callback, void *user_data) {
  if (!session) return -1;
  session->base.set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_hybrid_set_boundary_layers_height(quorvane_hybrid_session_t *session,
                                                             quorvane_hybrid_layer_height_callback_t callback,
                                                             void *user_data) {
  // Refusing null keeps layer_height_callback callable at all times, since the defaults install
  // one too. Callback and user data are replaced together, so a custom callback no longer receives
  // the progression factor.
  if (!session || !callback) return -1;
  session->layer_height_callback = callback;
  session->layer_height_user_data = user_data;
  return 0;
}

quorvane_status_t quorvane_hybrid_set_boundary_layers_surface_id(quorvane_hybrid_session_t *session, int id) {
  if (!session) return -1;
  return append(session->layer_surface_ids, id);
}

quorvane_status_t quorvane_hybrid_set_debug_directory(quorvane_hybrid_session_t *session, const char *directory) {
  if (!session || !directory) return QUORVANE_STATUS_ERROR;
  return session->base.set_debug_directory(directory) ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
}

quorvane_status_t quorvane_hybrid_set_boundary_layers_imprint_tags(quorvane_hybrid_session_t *session, int tag) {
  if (!session) return -1;
  return append(owned_imprint_list(session), tag);
}

quorvane_status_t quorvane_hybrid_set_boundary_layers_imprint_id(quorvane_hybrid_session_t *session, int id) {
  if (!session) return -1;
  // Ids go into the same list as the imprint tags, so the two setters are interchangeable.
  return append(owned_imprint_list(session), id);
}

quorvane_status_t quorvane_hybrid_set_boundary_layer_imprinting_tag(quorvane_hybrid_session_t *session, int tag) {
  if (!session) return -1;
  return append(session->imprinting_tags, tag);
}

quorvane_status_t quorvane_hybrid_set_boundary_layer_snapping_tag(quorvane_hybrid_session_t *session, int tag) {
  if (!session) return -1;
  return append(session->snapping_tags, tag);
}

quorvane_status_t quorvane_hybrid_set_boundary_layers_parameter_onref(quorvane_hybrid_session_t *session, int tag,
                                                                      int, int, double height, double) {
  if (!session) return -1;
  // One call switches the whole session from a uniform height to heights by tag. Only tag and
  // height are used; the unnamed parameters have no effect, and repeating a tag adds another entry
  // instead of replacing the first.
  session->tag_heights_given = 1;
  session->layer_height_uniform = 0;
  if (!session->tag_heights) return QUORVANE_STATUS_NOMEM;
  return hyb_tag_height_append(session->tag_heights, tag, height);
}

quorvane_status_t quorvane_hybrid_set_initial_height_on_surface_tag(quorvane_hybrid_session_t *session, int tag,
                                                                    double height) {
  // The 0, 1 and 1.0 fill parameters that the called function ignores.
  return quorvane_hybrid_set_boundary_layers_parameter_onref(session, tag, 0, 1, height, 1.0);
}

}  // extern "C"
