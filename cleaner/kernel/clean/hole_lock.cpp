/*
 * Makes one process-wide mutex on first demand and uses it, through a scoped guard, to protect a
 * count of open sessions.
 */
#include "cleaner/kernel/clean/hole_lock.h"

#include <mutex>

#include "common/plp/plp_shared_mutex.h"

namespace {
plp_shared_mutex *g_holder = nullptr;
std::once_flag g_made;
int g_live_sessions = 0;
}  // namespace

plp_shared_mutex *cln_hole_filling_lock() {
  std::call_once(g_made, [] { plp_shared_mutex_acquire(&g_holder); });
  return g_holder;
}

cln_hole_lock_guard::cln_hole_lock_guard() : lock_(cln_hole_filling_lock()) {
  if (lock_) plp_mutex_lock(lock_);
}

cln_hole_lock_guard::~cln_hole_lock_guard() {
  if (lock_) plp_mutex_unlock(lock_);
}

void cln_session_opened() {
  cln_hole_lock_guard guard;
  ++g_live_sessions;
}

// Takes no guard itself; with the count already at zero it stays there and returns true.
bool cln_session_closed_last() {
  if (g_live_sessions > 0) --g_live_sessions;
  return g_live_sessions == 0;
}
