#ifndef QV_PLP_SHARED_MUTEX_H
#define QV_PLP_SHARED_MUTEX_H

// A process-wide, reference-counted mutex through which a library serialises
// the creation and deletion of its sessions. It needs no parallel-loop
// context. A holder is the address of a process-wide pointer that the
// library owns; acquiring through it hands every caller the same object.

#include <pthread.h>

struct plp_shared_mutex {
  int count;
  pthread_mutex_t mutex;
  pthread_mutexattr_t attributes;
};

// With a holder: the object it points to with one more reference, or a new
// object with count 1 stored in it. Without: a new object with count 0 that
// no holder knows. Null when memory or the mutex cannot be had.
plp_shared_mutex *plp_shared_mutex_acquire(plp_shared_mutex **holder);
// Drops one reference; the last one destroys the object. The holder is not
// cleared: whoever drops the last reference empties it.
void plp_shared_mutex_release(plp_shared_mutex *object);
// The same for an object acquired through `holder`: the last reference also
// empties the holder, under the lock acquire takes, so that sessions made
// and deleted on several threads never meet a dying object.
void plp_shared_mutex_release_held(plp_shared_mutex **holder, plp_shared_mutex *object);

// The POSIX result, or EINVAL (22) for a null object.
int plp_mutex_init(plp_shared_mutex *object);
int plp_mutex_lock(plp_shared_mutex *object);
int plp_mutex_unlock(plp_shared_mutex *object);
int plp_mutex_destroy(plp_shared_mutex *object);

#endif
