/*
 * Hands out reference-counted mutexes and destroys each with its last reference. One static mutex
 * guards the counts and the holder pointers, so finding, creating and retiring a shared object
 * cannot interleave, while callers serialise their own work on the object's mutex.
 */
#include "common/plp/plp_shared_mutex.h"

#include <cerrno>

#include "quorvane/alloc.h"

namespace {

// Guards the reference counts and the holders, never a session's work.
pthread_mutex_t g_holders_mutex = PTHREAD_MUTEX_INITIALIZER;

struct HoldersLock {
  HoldersLock() { pthread_mutex_lock(&g_holders_mutex); }
  ~HoldersLock() { pthread_mutex_unlock(&g_holders_mutex); }
  HoldersLock(const HoldersLock &) = delete;
  HoldersLock &operator=(const HoldersLock &) = delete;
};

// The zeroed allocation gives count 0; a caller that stores the object in a holder sets the count
// itself.
plp_shared_mutex *make_object() {
  auto *object = static_cast<plp_shared_mutex *>(quorvane_calloc(1, sizeof(plp_shared_mutex)));
  if (!object) return nullptr;
  if (plp_mutex_init(object) != 0) {
    quorvane_free(object);
    return nullptr;
  }
  return object;
}

}  // namespace

int plp_mutex_init(plp_shared_mutex *object) {
  if (!object) return EINVAL;
  int status = pthread_mutexattr_init(&object->attributes);
  if (status != 0) return status;
  status = pthread_mutex_init(&object->mutex, &object->attributes);
  // Undoes the first step, so a failed init leaves nothing for the caller to destroy.
  if (status != 0) pthread_mutexattr_destroy(&object->attributes);
  return status;
}

int plp_mutex_lock(plp_shared_mutex *object) { return object ? pthread_mutex_lock(&object->mutex) : EINVAL; }

int plp_mutex_unlock(plp_shared_mutex *object) { return object ? pthread_mutex_unlock(&object->mutex) : EINVAL; }

int plp_mutex_destroy(plp_shared_mutex *object) {
  if (!object) return EINVAL;
  int status = pthread_mutexattr_destroy(&object->attributes);
  if (status != 0) return status;
  return pthread_mutex_destroy(&object->mutex);
}

plp_shared_mutex *plp_shared_mutex_acquire(plp_shared_mutex **holder) {
  // No lock is taken here, since no other thread can know the new object yet.
  if (!holder) return make_object();
  HoldersLock lock;
  if (*holder) {
    ++(*holder)->count;
    return *holder;
  }
  // Created while the lock is held, so two first callers cannot each store an object. On failure
  // the holder stays null and a later call can try again.
  plp_shared_mutex *object = make_object();
  if (!object) return nullptr;
  object->count = 1;
  *holder = object;
  return object;
}

void plp_shared_mutex_release(plp_shared_mutex *object) {
  if (!object) return;
  HoldersLock lock;
  // An object made without a holder goes from 0 to -1 here, which also counts as the last
  // reference.
  if (--object->count > 0) return;
  // A mutex that cannot be destroyed (still locked) is kept rather than freed
  // under its holder.
  if (plp_mutex_destroy(object) == 0) quorvane_free(object);
}

void plp_shared_mutex_release_held(plp_shared_mutex **holder, plp_shared_mutex *object) {
  if (!object) return;
  HoldersLock lock;
  if (--object->count > 0) return;
  // Emptied under the same lock, so no acquire can meet the object dying.
  if (holder && *holder == object) *holder = nullptr;
  if (plp_mutex_destroy(object) == 0) quorvane_free(object);
}
