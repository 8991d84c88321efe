/*
 * Keeps a doubly linked list of objects to be destroyed with their owner, newest at the head.
 * Attaching pushes a node, removing drops it without calling anything, and destroying the list
 * runs the destructors, then the finalizers. A node whose object has a finalizer moves to a second
 * list between those two passes, so removal searches both.
 */
#include "core/src/context/attached_list.h"

#include "common/support/qv_memory.h"

namespace qv {

namespace {

// head is a reference because unlinking the first node must move the head of whichever list holds
// it.
void unlink(AttachedNode *&head, AttachedNode *node) {
  if (node->previous)
    node->previous->next = node->next;
  else
    head = node->next;
  if (node->next) node->next->previous = node->previous;
  node->next = node->previous = nullptr;
}

void push_front(AttachedNode *&head, AttachedNode *node) {
  node->previous = nullptr;
  node->next = head;
  if (head) head->previous = node;
  head = node;
}

void free_node(AttachedNode *node) {
  quorvane_free(node->entry);
  quorvane_free(node);
}

AttachedNode *find(AttachedNode *head, void *object) {
  for (AttachedNode *node = head; node; node = node->next)
    if (node->entry->object == object) return node;
  return nullptr;
}

}  // namespace

AttachedObjectList *attached_list_create() {
  auto *list = alloc_array<AttachedObjectList>(1);
  return list;  // calloc: no node, count 0
}

int attached_list_attach(AttachedObjectList *list, void *object, quorvane_destructor_t destructor,
                         quorvane_destructor_t finalizer) {
  auto *entry = alloc_array<AttachedEntry>(1);
  auto *node = alloc_array<AttachedNode>(1);
  // Both blocks are allocated before the list is touched, so a failure leaves it as it was.
  if (!entry || !node) {
    quorvane_free(entry);
    quorvane_free(node);
    return QUORVANE_STATUS_NOMEM;
  }
  *entry = {object, destructor, finalizer};
  node->entry = entry;
  push_front(list->first, node);
  ++list->count;
  return QUORVANE_STATUS_OK;
}

void attached_list_remove(AttachedObjectList *list, void *object) {
  if (AttachedNode *node = find(list->first, object)) {
    unlink(list->first, node);
    --list->count;
    free_node(node);
  } else if ((node = find(list->finalizing, object))) {
    // count covers only entries whose destructor is still to run, so it is not lowered here.
    unlink(list->finalizing, node);
    free_node(node);
  }
}

void attached_list_destroy_all(AttachedObjectList *list, std::mutex *guard) {
  if (!list) return;
  std::unique_lock<std::mutex> lock;
  if (guard) lock = std::unique_lock(*guard);
  auto call = [&](quorvane_destructor_t f, void *object) {
    if (lock) lock.unlock();
    f(object);
    if (guard) lock.lock();
  };
  // Each entry leaves the list before its destructor runs, so a destructor
  // that releases another object (which then detaches itself) finds the
  // list whole.
  while (AttachedNode *node = list->first) {
    unlink(list->first, node);
    --list->count;
    // A copy, since node may be freed before or during the destructor call.
    const AttachedEntry entry = *node->entry;
    if (entry.finalizer)
      push_front(list->finalizing, node);
    else
      free_node(node);
    if (entry.destructor) call(entry.destructor, entry.object);
  }
  // The head is read afresh each round, as a finalizer may have changed the list.
  while (AttachedNode *node = list->finalizing) {
    unlink(list->finalizing, node);
    const AttachedEntry entry = *node->entry;
    free_node(node);
    call(entry.finalizer, entry.object);
  }
  if (lock) lock.unlock();
  quorvane_free(list);
}

}  // namespace qv
