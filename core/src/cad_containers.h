#ifndef QV_CAD_CONTAINERS_H
#define QV_CAD_CONTAINERS_H

// The integer containers the CAD model uses: original-id lists and the map
// from vertex ids to positions in the vertex array.

#include "qv_memory.h"

namespace qv::cad {

struct IdList {
  int capacity;  // never 0
  int count;
  int *items;
};

inline IdList *id_list_new(int capacity) {
  if (capacity <= 0) return nullptr;
  auto *list = alloc_array<IdList>(1);
  if (!list) return nullptr;
  list->items = alloc_array<int>(capacity);
  if (!list->items) {
    quorvane_free(list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

inline void id_list_free(IdList *list) {
  if (!list) return;
  quorvane_free(list->items);
  quorvane_free(list);
}

// The new count, or 0 when the list could not grow (unchanged).
inline int id_list_push(IdList *list, int value) {
  if (list->count == list->capacity) {
    if (list->capacity > (1 << 29)) return 0;
    int *items = realloc_array(list->items, 2LL * list->capacity);
    if (!items) return 0;
    for (int i = list->capacity; i < 2 * list->capacity; ++i) items[i] = 0;
    list->items = items;
    list->capacity *= 2;
  }
  list->items[list->count] = value;
  return ++list->count;
}

// Vertex id -> position in the model's vertex array.
struct IdIndex {
  IdList *ids;
};

inline IdIndex *id_index_new(int capacity) {
  auto *index = alloc_array<IdIndex>(1);
  if (!index) return nullptr;
  index->ids = id_list_new(capacity);
  if (!index->ids) {
    quorvane_free(index);
    return nullptr;
  }
  return index;
}

inline void id_index_free(IdIndex *index) {
  if (!index) return;
  id_list_free(index->ids);
  quorvane_free(index);
}

inline bool id_index_find(const IdIndex *index, int id, int *position) {
  for (int i = 0; i < index->ids->count; ++i)
    if (index->ids->items[i] == id) {
      *position = i;
      return true;
    }
  return false;
}

// Positions are appended in order, so the position of a new id is the count.
inline bool id_index_add(IdIndex *index, int id, int position) {
  return position == index->ids->count && id_list_push(index->ids, id) != 0;
}

}  // namespace qv::cad

#endif
