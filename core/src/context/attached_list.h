#ifndef QV_ATTACHED_LIST_H
#define QV_ATTACHED_LIST_H

// Objects an owner destroys with itself, most recently attached first.
// Shared by the context, the mesh, the CAD model, the size map and the
// element generation map.

#include <mutex>

#include "quorvane/context.h"

namespace qv {

struct AttachedEntry {
  void *object;
  quorvane_destructor_t destructor;
  // Runs after every destructor of the list, for objects that others may
  // still reach while they are being destroyed.
  quorvane_destructor_t finalizer;
};

struct AttachedNode {
  AttachedNode *next;
  AttachedNode *previous;
  AttachedEntry *entry;
};

struct AttachedObjectList {
  AttachedNode *first;
  int count;
  AttachedNode *finalizing;  // destroyed, waiting for their finalizer
};

// nullptr when the header cannot be allocated.
AttachedObjectList *attached_list_create();
// 0, or -5 with nothing attached.
int attached_list_attach(AttachedObjectList *list, void *object, quorvane_destructor_t destructor,
                         quorvane_destructor_t finalizer = nullptr);
// Unlinks the first entry of object without calling its destructor or its
// finalizer.
void attached_list_remove(AttachedObjectList *list, void *object);
// Calls every destructor, newest first, then every finalizer, then releases
// the list itself. A destructor may remove any entry, its own included.
// With `guard` (the owner's lock over the list, not held by the caller) the
// list is changed under it and every destructor and finalizer runs with it
// released, so that they may attach and detach, from this thread or others,
// without deadlock.
void attached_list_destroy_all(AttachedObjectList *list, std::mutex *guard = nullptr);

}  // namespace qv

#endif
