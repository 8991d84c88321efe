/*
 * Keeps a doubly linked list of objects, each with an optional destructor to run when the owner
 * goes away. New objects go to the front, so destruction runs from the newest to the oldest. The
 * list owns its nodes and entries, and an object only through its destructor.
 */
#include "attached_list.h"

#include "qv_memory.h"

namespace qv {

AttachedObjectList *attached_list_create() {
  auto *list = alloc_array<AttachedObjectList>(1);
  return list;  // calloc: no node, count 0
}

int attached_list_attach(AttachedObjectList *list, void *object, quorvane_destructor_t destructor) {
  auto *entry = alloc_array<AttachedEntry>(1);
  auto *node = alloc_array<AttachedNode>(1);
  if (!entry || !node) {
    quorvane_free(entry);
    quorvane_free(node);
    return QUORVANE_STATUS_NOMEM;
  }
  *entry = {object, destructor};
  node->entry = entry;
  node->next = list->first;
  if (list->first) list->first->previous = node;
  list->first = node;
  ++list->count;
  return QUORVANE_STATUS_OK;
}

// Takes out the newest entry for the object without running its destructor. An object attached
// twice keeps its older entry, and an unknown object changes nothing.
void attached_list_remove(AttachedObjectList *list, void *object) {
  for (AttachedNode *node = list->first; node; node = node->next) {
    if (node->entry->object != object) continue;
    if (node->previous)
      node->previous->next = node->next;
    else
      list->first = node->next;
    if (node->next) node->next->previous = node->previous;
    --list->count;
    quorvane_free(node->entry);
    quorvane_free(node);
    return;
  }
}

void attached_list_destroy_all(AttachedObjectList *list) {
  if (!list) return;
  // A destructor may try to detach its object; owners refuse that while
  // destroying, so the remembered next node stays valid.
  for (AttachedNode *node = list->first; node;) {
    AttachedNode *next = node->next;
    if (node->entry->destructor) node->entry->destructor(node->entry->object);
    quorvane_free(node->entry);
    node->entry = nullptr;
    node = next;
  }
  // The nodes are freed in a second pass, after the last destructor has returned.
  for (AttachedNode *node = list->first; node;) {
    AttachedNode *next = node->next;
    quorvane_free(node);
    node = next;
  }
  quorvane_free(list);
}

}  // namespace qv
