// Adaptation sessions: creation and deletion with their banners and private
// context, the setters, the result hand-out and regain, version and status.

#include <ctime>

#include "adapt/src/adp_session.h"
#include "common/banner/session_banner.h"
#include "common/support/qv_memory.h"
#include "core/port/core_banner_port.h"
#include "core/port/core_session_port.h"
#include "maker_block.h"
#include "quorvane/alloc.h"

namespace {

constexpr char kProductName[] = "QV-Vozir";
constexpr char kReleaseLine[] = "Quorvane Vozir 1.0-0 (" QV_RELEASE_MONTH ")";
constexpr char kBuildDate[] = __DATE__ " " __TIME__;

// The one mutex all sessions of the process share for the surface step.
plp_shared_mutex *g_surface_lock = nullptr;

enum class banner_text { start, end };

void send_banner(adp_session *s, banner_text which) {
  session_banner_t *banner = session_banner_new(kProductName, kReleaseLine, kBuildDate, QV_MAKER_RIGHTS);
  if (!banner) return;
  session_banner_set_level(banner, s->banner_level);
  const char *text =
      which == banner_text::start ? session_banner_get_text(banner) : session_banner_get_end_text(banner);
  if (text && *text) adp_log(s, 0, text);
  session_banner_delete(banner);
}

// Everything the session made, then the session itself. `by_context`: the
// user context is being deleted and has destroyed its newer objects.
void release(adp_session *s, bool by_context = false) {
  if (s->tetra) quorvane_tetra_session_delete(s->tetra);
  if (s->vortel) quorvane_vortel_session_delete(s->vortel);
  // The adapted copy and the working view live in the private context; the
  // input copy in the input mesh's, which the user context may have
  // destroyed with its newer objects before this.
  adp_gdata_free(s->gdata, !by_context);
  // The adapted results are deleted here, not left to the private context:
  // a map the context could not hold (its list full for want of memory)
  // belongs to its owner alone.
  if (s->data.adapted_map) quorvane_sizemap_delete(s->data.adapted_map);
  if (s->data.adapted_mesh) quorvane_mesh_delete(s->data.adapted_mesh);
  s->data.adapted_map = nullptr;
  s->data.adapted_mesh = nullptr;
  if (s->private_context) quorvane_context_delete(s->private_context);
  if (s->data.debug_file) std::fclose(s->data.debug_file);
  adp_params_free(s->data.params);
  plp_shared_mutex *lock = s->surface_lock;
  qv::destroy(s);
  if (lock) plp_shared_mutex_release_held(&g_surface_lock, lock);
}

// The user context's destructor: the context goes first, no banner.
void release_attached(void *object) { release(static_cast<adp_session *>(object), true); }

// A failed creation step: its status and message, nothing left attached.
quorvane_adapt_session_t *give_up(adp_session *s, int code, int exe_class, const char *text) {
  adp_fail(s, code, exe_class, "%s", text);
  quorvane_context_detach_object(adp_user_context(s), s);
  release(s);
  return nullptr;
}

}  // namespace

quorvane_adapt_session_t_::quorvane_adapt_session_t_(quorvane_context_t *context)
    : base(qv::kCoreSessionPort, context, "QV-Vozir") {}

extern "C" {

int quorvane_adapt_get_version_major(void) { return 1; }
int quorvane_adapt_get_version_minor(void) { return 0; }
int quorvane_adapt_get_version_patch(void) { return 0; }
const char *quorvane_adapt_get_version_string(void) { return "QV-Vozir 1.0-0"; }
const char *quorvane_adapt_get_version_ident_string(void) {
  return "QV-Vozir 1.0-0\n" QV_MAKER_RIGHTS "\nbuilt " __DATE__ " " __TIME__ " for Linux\n";
}

quorvane_adapt_session_t *quorvane_adapt_session_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  plp_shared_mutex *lock = plp_shared_mutex_acquire(&g_surface_lock);
  if (!lock) return nullptr;
  adp_session *s = qv::create<adp_session>(context);
  if (!s) {
    plp_shared_mutex_release_held(&g_surface_lock, lock);
    return nullptr;
  }
  s->surface_lock = lock;
  if (quorvane_context_attach_object(context, s, release_attached) != QUORVANE_STATUS_OK) {
    release(s);
    return nullptr;
  }
  int level = 0;
  if (quorvane_context_get_banner(context, &level) == QUORVANE_STATUS_OK && level >= 0 && level <= 2)
    s->banner_level = level;
  send_banner(s, banner_text::start);

  s->private_context = quorvane_context_new();
  if (!s->private_context) return give_up(s, 3000, 30, "unable to allocate internal context\n");
  if (quorvane_context_set_banner(s->private_context, 0) != QUORVANE_STATUS_OK)
    return give_up(s, 7000, 70, "internal error (cannot set banner type)");
  s->tetra = quorvane_tetra_session_new(s->private_context);
  if (!s->tetra) return give_up(s, 3000, 30, "unable to build tetra session\n");
  if (quorvane_tetra_set_message_callback(s->tetra, adp_message_relay, s) != QUORVANE_STATUS_OK)
    return give_up(s, 7000, 70, "internal error (unable to set mcb)");
  if (quorvane_tetra_set_interrupt_callback(s->tetra, adp_interrupt_trampoline, s) != QUORVANE_STATUS_OK)
    return give_up(s, 7000, 70, "internal error (unable to set icb)");
  return s;
}

void quorvane_adapt_session_delete(quorvane_adapt_session_t *s) {
  if (!s) return;
  send_banner(s, banner_text::end);
  if (s->data.debug_file) {
    std::fclose(s->data.debug_file);
    s->data.debug_file = nullptr;
  }
  quorvane_context_detach_object(adp_user_context(s), s);
  release(s);
}

quorvane_status_t quorvane_adapt_session_set_banner(quorvane_adapt_session_t *s, int level) {
  if (!s || level < 0 || level > 2) return -1;
  s->banner_level = level;
  return 0;
}

quorvane_status_t quorvane_adapt_session_get_banner(quorvane_adapt_session_t *s, int *level) {
  if (!s || !level) return -1;
  *level = s->banner_level;
  return 0;
}

quorvane_status_t quorvane_adapt_set_interrupt_callback(quorvane_adapt_session_t *s,
                                                        quorvane_interrupt_callback_t callback, void *user_data) {
  if (!s) return -1;
  s->base.set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_adapt_set_message_callback(quorvane_adapt_session_t *s,
                                                      quorvane_message_callback_t callback, void *user_data) {
  if (!s) return -1;
  s->base.set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_adapt_set_surface_mesh(quorvane_adapt_session_t *s, quorvane_mesh_t *mesh) {
  if (!s || !mesh || s->data.input_mesh || adp_frozen(s)) return -1;
  s->data.input_mesh = mesh;
  return 0;
}

quorvane_status_t quorvane_adapt_set_sizemap(quorvane_adapt_session_t *s, quorvane_sizemap_t *sizemap) {
  if (!s || !sizemap || s->data.input_map || adp_frozen(s)) return -1;
  s->data.input_map = sizemap;
  return 0;
}

quorvane_status_t quorvane_adapt_get_mesh(quorvane_adapt_session_t *s, quorvane_mesh_t **mesh) {
  if (!s || !mesh) return -1;
  *mesh = s->data.adapted_mesh;
  // Only a real hand-out counts: a null one could never be given back and
  // would freeze the session for good.
  if (*mesh) ++s->data.mesh_handouts;
  return 0;
}

quorvane_status_t quorvane_adapt_get_sizemap(quorvane_adapt_session_t *s, quorvane_sizemap_t **sizemap) {
  if (!s || !sizemap || !s->data.adapted_mesh) return -1;
  *sizemap = s->data.adapted_map;
  if (*sizemap) ++s->data.map_handouts;
  return 0;
}

quorvane_status_t quorvane_adapt_regain_mesh(quorvane_adapt_session_t *s, quorvane_mesh_t *mesh) {
  if (!s || !mesh || !s->data.adapted_mesh || s->data.mesh_handouts == 0 || mesh != s->data.adapted_mesh) return -1;
  if (--s->data.mesh_handouts == 0) {
    quorvane_mesh_delete(s->data.adapted_mesh);
    s->data.adapted_mesh = nullptr;
  }
  return 0;
}

quorvane_status_t quorvane_adapt_regain_sizemap(quorvane_adapt_session_t *s, quorvane_sizemap_t *sizemap) {
  if (!s || !sizemap || !s->data.adapted_map || s->data.map_handouts == 0 || sizemap != s->data.adapted_map)
    return -1;
  if (--s->data.map_handouts == 0) {
    quorvane_sizemap_delete(s->data.adapted_map);
    s->data.adapted_map = nullptr;
  }
  return 0;
}

int quorvane_adapt_get_EXE_status(quorvane_adapt_session_t *s) { return s ? s->exe_class : -1; }

double quorvane_adapt_get_double_realtime(void) {
  timespec t{};
  if (clock_gettime(CLOCK_REALTIME, &t) != 0) return 0.0;
  // Counted from the start of 2013 so the seconds keep their precision.
  if (t.tv_sec > 1356994800) t.tv_sec -= 1356994800;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // extern "C"
