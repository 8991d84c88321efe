// The tag system: base tags and composite tags (sets of base tags).

#include "quorvane/tag_system.h"

#include <climits>

#include "common/containers/qv_containers.h"
#include "common/support/qv_memory.h"

// definitions: every tag maps to the base tags of its definition;
// memberships: every base tag maps to the tags whose definition holds it.
// Both are key_multimaps of int keys, tuples of one int, rows of 2 buckets,
// so a definition lists base tags of even absolute value first.
struct quorvane_tag_system_t_ {
  qv::key_multimap *definitions;
  qv::key_multimap *memberships;
  int counter;  // last number given out by automatic numbering
};

namespace {

constexpr int kTupleWidth = 1;
constexpr int kRowWidth = 2;

bool is_tag(const quorvane_tag_system_t *ts, int tag) {
  return qv::key_multimap_key_slot(ts->definitions, tag) != 0;
}

// Room for (key -> value) in map: after this succeeds, the insertion cannot
// fail. The growth steps are those the insertion itself would take.
int make_room_for(qv::key_multimap *map, int key, int value) {
  const int new_key = qv::key_multimap_key_slot(map, key) == 0 ? 1 : 0;
  const int new_entry = new_key || qv::key_multimap_find(map, key, &value) == 0 ? 1 : 0;
  return qv::key_multimap_make_room(map, new_key, new_entry);
}

// Registers t as a base tag: (t -> t) in definitions, then in memberships.
// Room is made in both first, so a failure changes nothing but capacities.
int register_base_tag(quorvane_tag_system_t *ts, int tag) {
  if (make_room_for(ts->definitions, tag, tag) != 0 || make_room_for(ts->memberships, tag, tag) != 0)
    return QUORVANE_STATUS_NOMEM;
  if (qv::key_multimap_insert(ts->definitions, &tag, &tag) == 0 ||
      qv::key_multimap_insert(ts->memberships, &tag, &tag) == 0)
    return QUORVANE_STATUS_NOMEM;  // not reached: room was made
  return QUORVANE_STATUS_OK;
}

// Number of base tags in tag's definition, stopping early past `limit`.
int definition_size(const quorvane_tag_system_t *ts, int tag, int limit) {
  qv::key_multimap_cursor cursor;
  if (!qv::key_multimap_cursor_seek(&cursor, ts->definitions, tag)) return 0;
  int n = 0;
  while (qv::key_multimap_next_entry(&cursor) != 0)
    if (++n > limit) break;
  return n;
}

// True when tag's definition is exactly the set `bases` (no repetitions in
// either: a definition lists each base tag once).
bool definition_equals(const quorvane_tag_system_t *ts, int tag, const qv::int_set *bases) {
  if (definition_size(ts, tag, bases->count) != bases->count) return false;
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_seek(&cursor, ts->definitions, tag);
  while (const int *base = qv::key_multimap_next_tuple(&cursor))
    if (qv::int_set_find(bases, *base) == 0) return false;
  return true;
}

// Finds or makes the composite of the union U, already sized; 0, 1 or -5.
int find_or_make_composite(quorvane_tag_system_t *ts, const int *tags, int count, qv::int_set *bases,
                           int *tag) {
  for (int i = 0; i < count; ++i) {
    qv::key_multimap_cursor cursor;
    if (!qv::key_multimap_cursor_seek(&cursor, ts->definitions, tags[i])) return 1;
    while (const int *base = qv::key_multimap_next_tuple(&cursor))
      if (qv::int_set_insert(bases, *base) == 0) return QUORVANE_STATUS_NOMEM;
  }

  // Candidates: the tags whose definition holds the first base tag of U.
  const int first = bases->keys[1];
  qv::key_multimap_cursor cursor;
  if (qv::key_multimap_cursor_seek(&cursor, ts->memberships, first)) {
    while (const int *candidate = qv::key_multimap_next_tuple(&cursor)) {
      if (definition_equals(ts, *candidate, bases)) {
        *tag = *candidate;
        return QUORVANE_STATUS_OK;
      }
    }
  }

  // A new composite tag: reserve everything first, so the pairs below are
  // stored whole or not at all.
  if (qv::key_multimap_make_room(ts->definitions, 1, bases->count) != 0 ||
      qv::key_multimap_make_room(ts->memberships, 0, bases->count) != 0)
    return QUORVANE_STATUS_NOMEM;
  int number = ts->counter;
  do {
    if (number == INT_MAX) return QUORVANE_STATUS_ERROR;  // numbering exhausted
    ++number;
  } while (is_tag(ts, number));
  ts->counter = number;
  for (int slot = 1; slot <= bases->count; ++slot) {
    const int base = bases->keys[slot];
    if (qv::key_multimap_insert(ts->definitions, &number, &base) == 0 ||
        qv::key_multimap_insert(ts->memberships, &base, &number) == 0)
      return QUORVANE_STATUS_NOMEM;  // not reached: room was made
  }
  *tag = number;
  return QUORVANE_STATUS_OK;
}

}  // namespace

extern "C" {

quorvane_tag_system_t *quorvane_tag_system_new(int size_hint) {
  const long long buckets = size_hint + 3LL;
  if (buckets <= 0 || buckets > INT_MAX) return nullptr;
  const long long keys = size_hint / 2 + 2LL;
  const long long entries = 2 * keys;
  if (entries > INT_MAX - 1) return nullptr;
  auto *ts = qv::alloc_array<quorvane_tag_system_t>(1);
  if (!ts) return nullptr;
  ts->definitions = qv::key_multimap_new(static_cast<int>(buckets), static_cast<int>(keys),
                                         static_cast<int>(entries), kTupleWidth, kRowWidth);
  ts->memberships = qv::key_multimap_new(static_cast<int>(buckets), static_cast<int>(keys),
                                         static_cast<int>(entries), kTupleWidth, kRowWidth);
  ts->counter = 0;
  if (!ts->definitions || !ts->memberships || register_base_tag(ts, 0) != 0) {
    quorvane_tag_system_delete(ts);
    return nullptr;
  }
  return ts;
}

void quorvane_tag_system_delete(quorvane_tag_system_t *tag_system) {
  if (!tag_system) return;
  qv::key_multimap_free(tag_system->definitions);
  qv::key_multimap_free(tag_system->memberships);
  quorvane_free(tag_system);
}

quorvane_tag_system_t *quorvane_tag_system_clone(quorvane_tag_system_t *tag_system) {
  if (!tag_system) return nullptr;
  auto *copy = qv::alloc_array<quorvane_tag_system_t>(1);
  if (!copy) return nullptr;
  copy->definitions = qv::key_multimap_clone(tag_system->definitions);
  copy->memberships = qv::key_multimap_clone(tag_system->memberships);
  copy->counter = tag_system->counter;
  if (!copy->definitions || !copy->memberships) {
    quorvane_tag_system_delete(copy);
    return nullptr;
  }
  return copy;
}

quorvane_status_t quorvane_tag_system_add_base_tag(quorvane_tag_system_t *tag_system, int tag) {
  if (!tag_system) return QUORVANE_STATUS_ERROR;
  return register_base_tag(tag_system, tag);
}

quorvane_status_t quorvane_tag_system_create_base_tag(quorvane_tag_system_t *tag_system, int *tag) {
  if (!tag_system || !tag) return QUORVANE_STATUS_ERROR;
  int number = tag_system->counter;
  while (is_tag(tag_system, number)) {
    if (tag_system->counter == INT_MAX) return QUORVANE_STATUS_ERROR;  // numbering exhausted
    number = ++tag_system->counter;
  }
  const int status = register_base_tag(tag_system, number);
  if (status != 0) return status;
  *tag = number;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_tag_system_get_composite_tag(quorvane_tag_system_t *tag_system, const int *tags,
                                                        int count, int *tag) {
  if (!tag) return QUORVANE_STATUS_ERROR;
  *tag = 0;
  if (!tag_system || (!tags && count > 0)) return QUORVANE_STATUS_ERROR;
  if (count == 0) return QUORVANE_STATUS_OK;
  if (count < 0) return QUORVANE_STATUS_NOMEM;
  const long long size = 2LL * count + 1;
  if (size > INT_MAX - 1) return QUORVANE_STATUS_NOMEM;
  qv::int_set bases;
  if (qv::int_set_init(&bases, static_cast<int>(size), static_cast<int>(size)) != 0)
    return QUORVANE_STATUS_NOMEM;
  int found = 0;
  const int status = find_or_make_composite(tag_system, tags, count, &bases, &found);
  qv::int_set_release(&bases);
  if (status == QUORVANE_STATUS_OK) *tag = found;
  return status;
}

quorvane_status_t quorvane_tag_system_get_composite_tag_definition(quorvane_tag_system_t *tag_system, int tag,
                                                                   int *count, int *base_tags) {
  if (!tag_system || !count || !base_tags) return QUORVANE_STATUS_ERROR;
  *count = 0;
  qv::key_multimap_cursor cursor;
  if (!qv::key_multimap_cursor_seek(&cursor, tag_system->definitions, tag)) return 1;
  int n = 0;
  while (const int *base = qv::key_multimap_next_tuple(&cursor)) base_tags[n++] = *base;
  *count = n;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_tag_system_get_composite_tag_list(quorvane_tag_system_t *tag_system, int *count,
                                                             int *tags) {
  if (!count || !tags) return QUORVANE_STATUS_ERROR;
  *count = 0;
  if (!tag_system) return QUORVANE_STATUS_OK;
  const qv::int_key_set *keys = tag_system->definitions->key_set;
  int n = 0;
  for (int slot = 1; slot <= keys->count; ++slot) {
    const int key = keys->keys[slot];
    if (qv::key_multimap_key_slot(tag_system->memberships, key) == 0) tags[n++] = key;
  }
  *count = n;
  return QUORVANE_STATUS_OK;
}

int quorvane_tag_system_get_buffer_size(quorvane_tag_system_t *tag_system) {
  if (!tag_system) return QUORVANE_STATUS_ERROR;
  const qv::key_multimap *definitions = tag_system->definitions;
  long long largest = 2;
  if (definitions->key_set->count > largest) largest = definitions->key_set->count;
  long long m = definitions->entry_count;  // every (tag, base tag) pair
  if (m > 10) {
    m = 0;
    qv::key_multimap_cursor cursor;
    qv::key_multimap_cursor_start(&cursor, definitions);
    while (qv::key_multimap_next_key(&cursor)) {
      long long n = 0;
      while (qv::key_multimap_next_entry(&cursor) != 0) ++n;
      if (n > m) m = n;
    }
  }
  if (m > largest) largest = m;
  const long long bytes = 4 * largest;
  return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

}  // extern "C"
