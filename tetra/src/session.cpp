/*
 * Creates, activates and frees sessions, tying each to a context and to a numbered slot whose
 * kernel record it uses. Creation builds the object, takes a slot, attaches the session to the
 * context and resets the record's parameter words, all under one process-wide mutex. Deletion
 * undoes this, either on request or through the destructor attached to the context, and both ways
 * end in release_session. Wherever both locks are held, the session mutex is taken before the slot
 * mutex, and messages to the user are sent outside them.
 */
#include "tetra/src/session.h"

#include <cstdio>
#include <mutex>

#include "maker_block.h"
#include "tetra/kernel/messages/run_end.h"
#include "tetra/src/run_parameters.h"
#include "core/port/core_banner_port.h"
#include "tetra/src/tetra_relay.h"
#include "quorvane/context.h"
#include "quorvane/status.h"

namespace {

// Made by tet_session_mutex on first use and kept from then on; other code should fetch it through
// that function, since it is null before.
plp_shared_mutex *g_session_mutex = nullptr;

// Holds the mutex for a scope, so early returns release it too. The pointer must not be null,
// which callers check beforehand, and copying is disabled because a copy would unlock twice.
class SessionLock {
 public:
  explicit SessionLock(plp_shared_mutex *mutex) : mutex_(mutex) { plp_mutex_lock(mutex_); }
  ~SessionLock() { plp_mutex_unlock(mutex_); }
  SessionLock(const SessionLock &) = delete;
  SessionLock &operator=(const SessionLock &) = delete;

 private:
  plp_shared_mutex *mutex_;
};

constexpr char kProductName[] = "QV-TETRA";
constexpr char kReleaseLine[] = "Quorvane Tetra 1.0-0 (" QV_RELEASE_MONTH ")";
constexpr char kBuildDate[] = __DATE__ " " __TIME__;

// Returns null when no banner can be made; otherwise the caller owns it and must delete it.
session_banner_t *new_banner(int level) {
  session_banner_t *banner = session_banner_new(kProductName, kReleaseLine, kBuildDate, QV_MAKER_RIGHTS);
  if (banner) session_banner_set_level(banner, level);
  return banner;
}

void send_start_banner(quorvane_tetra_session_t *session) {
  session_banner_t *banner = new_banner(session->banner_level);
  if (!banner) return;
  const char *text = session_banner_get_text(banner);
  // Whole: the banner runs past a message's usual length.
  if (text && *text && session->base) session->base->send_uncut(nullptr, 0, text);
  // The text was obtained from the banner, so the banner is deleted only after the send.
  session_banner_delete(banner);
}

// Differs from the start banner in that it is sent only when a message callback is set.
void send_end_banner(quorvane_tetra_session_t *session) {
  session_banner_t *banner = new_banner(session->banner_level);
  if (!banner) return;
  const char *text = session_banner_get_end_text(banner);
  if (text && *text && session->base->message_callback()) session->base->send_uncut(nullptr, 0, text);
  session_banner_delete(banner);
}

// Frees the session and its slot. Caller holds the session mutex.
void release_session(quorvane_tetra_session_t *session) {
  {
    // The slot lock covers only the release of the slot and is dropped before the session is
    // destructed. The slot must be given up first, while the session object still exists.
    std::lock_guard lock(tet_slots_mutex());
    tet_slot_release(session);
  }
  tet_session_destruct(session);
}

}  // namespace

plp_shared_mutex *tet_session_mutex() {
  // A once-guard that retries: a failed first acquisition leaves no object.
  static std::mutex first_use;
  // The plain mutex makes the test and the creation one step, so two threads arriving together
  // cannot each make a session mutex.
  std::lock_guard lock(first_use);
  if (!g_session_mutex) plp_shared_mutex_acquire(&g_session_mutex);
  return g_session_mutex;
}

// Takes the session mutex itself, so code that already holds it calls release_session instead.
void tet_session_destroy(void *object) {
  auto *session = static_cast<quorvane_tetra_session_t *>(object);
  if (!session) return;
  plp_shared_mutex *mutex = tet_session_mutex();
  if (!mutex) return;  // the mutex outlives every session once made
  SessionLock lock(mutex);
  release_session(session);
}

void tet_announce_session(quorvane_tetra_session_t *session) {
  if (!session) return;
  const std::int64_t highest = tet_highest_slot();
  // Silent with a single slot or at verbosity 9 and below: two slots and verbose = 10 give the
  // message, two slots and verbose = 9 do not.
  if (highest <= 1 || session->parameters->verbose <= 9) return;
  std::snprintf(session->message_text, sizeof session->message_text, "Set thread session number %ld\n",
                static_cast<long>(session->num_sd));
  tet_send_text(session, 0, session->message_text);
}

int tet_activate_session(quorvane_tetra_session_t *session) {
  if (!session) return -1;
  quorvane_tetra_session_t *occupant = tet_session_in_slot(session->num_sd);
  // A mismatch is only reported and activation goes on. An empty slot is printed as session 0.
  if (occupant != session) {
    std::printf("%%%% Warning Another tetra_session is active\n");
    std::printf("   Inactivate session thread number %lld (activate session thread number %lld)\n",
                static_cast<long long>(occupant ? occupant->num_sd : 0), static_cast<long long>(session->num_sd));
  }
  tet_announce_session(session);
  // Mode 0 puts defaults into the run words of the record, so the session's parameters have to be
  // transferred after activation.
  tet_push_problem_sizes(session, 0);
  return 0;
}

extern "C" {

quorvane_status_t quorvane_tetra_init_threads(int *n) {
  if (!n) return QUORVANE_STATUS_ERROR;
  plp_shared_mutex *mutex = tet_session_mutex();
  if (!mutex) return QUORVANE_STATUS_NOMEM;
  SessionLock lock(mutex);
  // Creating the table needs both locks, since sessions being created or deleted use the same
  // slots.
  std::lock_guard slots(tet_slots_mutex());
  return tet_slot_table_create(*n);
}

quorvane_tetra_session_t *quorvane_tetra_session_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  plp_shared_mutex *mutex = tet_session_mutex();
  if (!mutex) return nullptr;
  quorvane_tetra_session_t *session = nullptr;
  // Failures are only noted while the locks are held; the message is composed and sent after the
  // block. The value in taken then tells a lack of memory from a lack of slots.
  bool no_slot = false;
  int taken = 0;
  {
    SessionLock lock(mutex);
    session = tet_session_construct(context);
    if (!session) {
      taken = QUORVANE_STATUS_NOMEM;
      no_slot = true;
    }
    if (session) {
      std::lock_guard slots(tet_slots_mutex());
      if ((taken = tet_slot_take(session)) != 0) {
        // Without a slot the session is destructed directly, as there is nothing to release and it
        // has not been attached to the context yet.
        tet_session_destruct(session);
        session = nullptr;
        no_slot = true;
      }
    }
    if (session) {
      // The slot number is read only after tet_slot_take has succeeded, and the steps below
      // address the record by it.
      const std::int64_t k = session->num_sd;
      open_ortek(k, "", 0);
      // From here the context can free the session through tet_session_destroy, so a caller need
      // not delete it explicitly.
      quorvane_context_attach_object(context, session, tet_session_destroy);
      tet_reset_parameter_words_of_slot(k);
    }
  }
  if (no_slot) {
    // Said without the locks, as the banners are. A slot table or record
    // that cannot be allocated is memory, not slots in use.
    char text[256];
    if (taken == QUORVANE_STATUS_NOMEM)
      std::snprintf(text, sizeof text,
                    "ERROR : not enough memory to create a tetra session (its records and slot table cannot be "
                    "allocated).\n");
    else
      std::snprintf(text, sizeof text,
                    "ERROR : no tetra session slot is free: all %lld are in use (raise the number with "
                    "quorvane_tetra_init_num_threads before the first session).\n",
                    static_cast<long long>(tet_highest_slot()));
    quorvane_context_send_message(context, QUORVANE_STATUS_ERROR, text);
    return nullptr;
  }
  // Sent without the lock: a callback may create or delete sessions.
  send_start_banner(session);
  return session;
}

quorvane_status_t quorvane_tetra_session_delete(quorvane_tetra_session_t *session) {
  if (!session) return QUORVANE_STATUS_ERROR;
  plp_shared_mutex *mutex = tet_session_mutex();
  // Sent before the lock, for the same reason as the start banner.
  if (session->context) send_end_banner(session);
  SessionLock lock(mutex);
  // Has to precede release_session, which frees the object that this call still names and whose
  // context field it reads.
  if (session->context) quorvane_context_delete_attached_object(session->context, session);
  release_session(session);
  return QUORVANE_STATUS_OK;
}

}  // extern "C"
