/*
 * Builds, configures and destroys tetra sessions, and keeps the process-wide table that gives each
 * one a numbered slot. Kernel code names a session by that number, so a session can be looked up
 * only after tet_slot_take. The table and the kernel's session records are made when the first
 * slot is taken and freed when the last is released. One mutex guards the table: the lookups lock
 * it themselves, while creating the table and taking or releasing a slot do not, so their caller
 * must hold it.
 */
#include "tetra/src/tetra_session.h"

#include <chrono>
#include <cstring>

#include "tetra/kernel/state/kernel_words.h"
#include "maker_block.h"
#include "tetra/src/input_faces.h"
#include "tetra/src/output_mesh.h"
#include "common/support/qv_memory.h"
#include "tetra/kernel/messages/session_hooks.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/src/tetra_relay.h"
#include "core/port/core_session_port.h"
#include "quorvane/status.h"

// Seconds with a fraction. Being the system clock, it can jump when the machine's time is set,
// which shifts the heartbeat and interrupt intervals measured with it.
double tet_wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {

constexpr char kVersionString[] = "Tetra 1.0-0";
constexpr char kIdentString[] =
    "$QuorvaneTetra: 1.0-0 (" QV_RELEASE_MONTH ") QV-Tetra, all rights reserved $\n"
    "$QuorvaneTetra: " QV_MAKER_RIGHTS " $\n"
    "$QuorvaneTetra: Compiled " __DATE__ " " __TIME__ " GMT on Linux $";

// Library-wide slot state: N, the table (entry 0 unused) and the highest
// slot handed out; all zero while no session exists.
struct SessionSlots {
  // The size the next table will get; a table that already exists keeps its own size in
  // table_size.
  std::int64_t tet_slot_count = 8;
  quorvane_tetra_session_t **table = nullptr;
  std::int64_t table_size = 0;
  std::int64_t tet_highest_slot = 0;
};
SessionSlots slots;

// The macro expands to one exact name comparison per flag. An unknown name changes nothing, and
// the caller is not told.
void set_actions_named(quorvane_tetra_session_t *session, const char *name, std::int32_t value) {
  if (!session || !session->actions || !name) return;
#define TET_MATCH_ACTION(flag, default_value) \
  if (std::strcmp(name, #flag) == 0) session->actions->flag = value;
  TET_ACTION_FLAGS(TET_MATCH_ACTION)
#undef TET_MATCH_ACTION
}

}  // namespace

// A local static is built on first use, so the mutex is ready even for calls made during static
// initialisation. It is not recursive: calling a locking lookup while holding it would deadlock.
std::mutex &tet_slots_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::int64_t tet_slot_count() {
  std::lock_guard lock(tet_slots_mutex());
  return slots.tet_slot_count;
}

std::int64_t tet_highest_slot() {
  std::lock_guard lock(tet_slots_mutex());
  return slots.tet_highest_slot;
}

namespace {

// Caller holds tet_slots_mutex().
quorvane_tetra_session_t *slot_entry(std::int64_t k) {
  // Entry 0 is unused, so with 8 slots table_size is 9 and k runs from 1 to 8. A session without a
  // slot has num_sd 0 and is never found.
  if (!slots.table || k < 1 || k >= slots.table_size) return nullptr;
  return slots.table[k];
}

}  // namespace

// Locked: the last session's deletion frees the table under the lock, and
// lookups come from any thread.
quorvane_tetra_session_t *tet_session_in_slot(std::int64_t k) {
  // The lock covers the lookup only; the caller must see to it that the session is not destroyed
  // while the pointer is in use.
  std::lock_guard lock(tet_slots_mutex());
  return slot_entry(k);
}

KernelUnits *tet_units_of_slot(std::int64_t k) {
  quorvane_tetra_session_t *session = tet_session_in_slot(k);
  return session ? session->units : nullptr;
}

int tet_slot_table_create(std::int64_t n) {
  if (slots.table || n < 1) return -1;
  tet_set_session_hooks(&kTetSessionHooks);
  slots.table = qv::alloc_array<quorvane_tetra_session_t *>(n + 1);
  if (!slots.table) return QUORVANE_STATUS_NOMEM;
  std::int64_t status = 0;
  tet_allocate_session_records(n, status);
  // The table is taken back, so that a later tet_slot_take finds none and can try again from the
  // start.
  if (status != 0) {  // the records could not be allocated
    quorvane_free(slots.table);
    slots.table = nullptr;
    return QUORVANE_STATUS_NOMEM;
  }
  slots.table_size = n + 1;
  return 0;
}

int tet_slot_take(quorvane_tetra_session_t *session) {
  if (!session) return -1;
  if (!slots.table) {
    int status = tet_slot_table_create(slots.tet_slot_count);
    if (status != 0) return status;
  }
  // The lowest free slot is taken, so numbers are reused: with 1, 2 and 3 taken and 2 released,
  // the next session gets 2 and the highest slot stays 3.
  for (std::int64_t k = 1; k < slots.table_size; ++k) {
    if (slots.table[k]) continue;
    slots.table[k] = session;
    session->num_sd = k;
    if (session->parameters) session->parameters->slot_index = static_cast<std::int32_t>(k);
    if (k > slots.tet_highest_slot) slots.tet_highest_slot = k;
    return 0;
  }
  return -1;
}

void tet_slot_release(quorvane_tetra_session_t *session) {
  std::int64_t k = session ? session->num_sd : 0;
  // Only the session actually in the slot may clear it. A second release arrives with num_sd 0,
  // finds no entry and does nothing.
  if (!session || slot_entry(k) != session) return;
  slots.table[k] = nullptr;
  session->num_sd = 0;
  while (slots.tet_highest_slot > 0 && !slots.table[slots.tet_highest_slot]) --slots.tet_highest_slot;
  // The highest slot has just been lowered past the empty entries: with 1 and 4 in use, releasing
  // 4 brings it to 1. At 0 no session is left, and the next take builds a new table with the slot
  // count then set.
  if (slots.tet_highest_slot == 0) {
    tet_free_session_records();
    quorvane_free(slots.table);
    slots.table = nullptr;
    slots.table_size = 0;
  }
}

quorvane_tetra_session_t *tet_session_construct(quorvane_context_t *context) {
  if (!context) return nullptr;
  auto *session = qv::alloc_array<quorvane_tetra_session_t>(1);
  if (!session) return nullptr;
  session->actions = qv::alloc_array<tet_action_flags>(1);
  session->parameters = qv::alloc_array<tet_param_block>(1);
  session->units = qv::create<KernelUnits>();
  session->base = qv::create<qv::session_base>(qv::kCoreSessionPort, context, kTetSender);
  if (!session->actions || !session->parameters || !session->units || !session->base) {
    // Also called for a half-built session, so the teardown has to cope with members that were
    // never made.
    tet_session_destruct(session);
    return nullptr;
  }
  session->context = context;
  // Slot 0 stands for none yet; tet_slot_take writes the real number into the block.
  tet_param_block_set_defaults(session->parameters, 0);
  quorvane_tetra_default_actions(session);
  int banner = 2;
  quorvane_context_get_banner(context, &banner);
  session->banner_level = banner;
  session->mesh_out_stale = 1;
  session->error_status = -1;
  session->empty = 1;
  session->clock = tet_wall_clock;
  session->progress_clock = session->clock();
  return session;
}

// Does not touch the slot table, so the slot must be released first or the table would keep a
// dangling pointer. The session itself is freed last because every other member is reached through
// it.
void tet_session_destruct(quorvane_tetra_session_t *session) {
  if (!session) return;
  tet_output_detach(session);
  tet_release_input_faces(session);
// Arrays are freed through the shared list, so a new session array has to be added there or it
// will leak.
#define TET_FREE_ARRAY(array) quorvane_free(session->array);
  TET_SESSION_ARRAYS(TET_FREE_ARRAY)
#undef TET_FREE_ARRAY
  qv::destroy(session->units);
  qv::destroy(session->base);
  quorvane_free(session->actions);
  quorvane_free(session->parameters);
  quorvane_free(session);
}

extern "C" {

int quorvane_tetra_get_version_major(void) { return 1; }
int quorvane_tetra_get_version_minor(void) { return 0; }
int quorvane_tetra_get_version_patch(void) { return 0; }
const char *quorvane_tetra_get_version_string(void) { return kVersionString; }
const char *quorvane_tetra_get_version_ident_string(void) { return kIdentString; }

// With null it only reports the count. A new count applies when the next table is made: asking for
// 16 while a table of 8 exists changes tet_slot_count() at once, but slots 9 to 16 only after all
// sessions have gone.
int quorvane_tetra_init_num_threads(int *n) {
  std::lock_guard lock(tet_slots_mutex());
  if (!n) return static_cast<int>(slots.tet_slot_count);
  slots.tet_slot_count = *n;
  return *n;
}

quorvane_status_t quorvane_tetra_get_current_session(int k, quorvane_tetra_session_t **session) {
  quorvane_tetra_session_t *found = tet_session_in_slot(k);
  // Written on failure too, as null; a null `session` merely tests whether the slot is in use.
  if (session) *session = found;
  return found ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
}

quorvane_status_t quorvane_tetra_set_surface_mesh(quorvane_tetra_session_t *session, quorvane_mesh_t *mesh) {
  // The mesh can be set once; a second call is refused and the first mesh stays. Only the pointer
  // is stored.
  if (!session || !mesh || session->surface_mesh) return QUORVANE_STATUS_ERROR;
  session->surface_mesh = mesh;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_tetra_set_volume_mesh(quorvane_tetra_session_t *session, quorvane_mesh_t *mesh) {
  if (!session || !mesh || session->volume_mesh) return QUORVANE_STATUS_ERROR;
  session->volume_mesh = mesh;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_tetra_set_message_callback(quorvane_tetra_session_t *session,
                                                      quorvane_message_callback_t callback, void *user_data) {
  if (!session) return QUORVANE_STATUS_ERROR;
  // The pointer is stored under a generic type and must be cast back to its own type before it is
  // called.
  session->base->set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_tetra_set_interrupt_callback(quorvane_tetra_session_t *session,
                                                        quorvane_interrupt_callback_t callback,
                                                        void *user_data) {
  if (!session) return QUORVANE_STATUS_ERROR;
  session->base->set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return QUORVANE_STATUS_OK;
}

void quorvane_tetra_default_actions(quorvane_tetra_session_t *session) {
  if (!session || !session->actions) return;
#define TET_DEFAULT_ACTION(flag, default_value) session->actions->flag = default_value;
  TET_ACTION_FLAGS(TET_DEFAULT_ACTION)
#undef TET_DEFAULT_ACTION
}

// Assigns a value-initialised set of flags, not the defaults that quorvane_tetra_default_actions
// takes from the list.
void quorvane_tetra_reset_actions(quorvane_tetra_session_t *session) {
  if (!session || !session->actions) return;
  *session->actions = tet_action_flags{};
}

void quorvane_tetra_set_actions(quorvane_tetra_session_t *session, const char *name) {
  set_actions_named(session, name, 1);
}

void quorvane_tetra_unset_actions(quorvane_tetra_session_t *session, const char *name) {
  set_actions_named(session, name, 0);
}

}  // extern "C"
