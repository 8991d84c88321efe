// The edge mesher object: creation, release of its records, and the growth
// of its segment arrays and point table.

#include "plexura/kernel/edges/dcm.h"

#include <algorithm>
#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Manages the memory behind the edge mesher. Segments belong to the slots of their face's or
// wire's array, and all changes of those arrays go through one resize routine, while the object's
// segment table is only an array of pointers released without its segments. Clearing empties the
// object but leaves it usable, and deleting clears it first. The growth routines keep the old
// block when memory runs out and answer a status.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

// Frees the segments of slots [from, capacity) of an owner's array.
void free_segments(dcm_segment **segments, int from, int capacity) {
  // Runs to the capacity and not to the count, because slots past the count hold allocated
  // segments too.
  for (int i = from; i < capacity; ++i) {
    dcm_segment_free(segments[i]);
    segments[i] = nullptr;
  }
}

// Sets the capacity of a segment array to exactly n; new slots receive
// fresh zeroed segments.
int resize_segments(dcm_segment **&segments, int &count, int &capacity, int n) {
  if (n < 0) return -1;
  if (n == 0) {
    if (segments) free_segments(segments, 0, capacity);
    quorvane_free(segments);
    segments = nullptr;
    count = capacity = 0;
    return 0;
  }
  if (n < capacity) {
    // The segments in the cut slots must go first: once the block shrinks, their pointers are
    // lost.
    free_segments(segments, n, capacity);
    // A block that cannot shrink stays as it is: it is long enough.
    if (auto *shrunk = qv::realloc_array(segments, n)) segments = shrunk;
    capacity = n;
    if (count > n) count = n;
    return 0;
  }
  if (n == capacity) return 0;
  dcm_segment **grown = qv::realloc_array(segments, n);
  if (!grown) return kNoMemory;
  segments = grown;
  // The new slots are nulled and the capacity raised before any segment is allocated. If growing
  // from 3 to 6 fails at slot 4, slots 4 and 5 are null and a later release can still walk all 6.
  for (int i = capacity; i < n; ++i) segments[i] = nullptr;
  const int old = capacity;
  capacity = n;
  for (int i = old; i < n; ++i) {
    segments[i] = qv::alloc_array<dcm_segment>(1);
    if (!segments[i]) return kNoMemory;
  }
  return 0;
}

}  // namespace

dcm *dcm_create(quorvane_cad_t *cad, quorvane_dcad_t *dcad) {
  auto *d = qv::alloc_array<dcm>(1);
  if (!d) return nullptr;
  // Both models are borrowed; neither dcm_clear nor dcm_delete releases them.
  d->cad = cad;
  d->dcad = dcad;
  return d;
}

void dcm_delete(dcm *d) {
  if (!d) return;
  dcm_clear(d);
  qv::int_set_free(d->cad_point_ids);
  quorvane_free(d);
}

void dcm_clear(dcm *d) {
  if (!d) return;
  // Each face and wire releases what it holds before the array containing it goes. The two models
  // and cad_point_ids are kept.
  for (int i = 0; i < d->face_count; ++i) dcm_face_clear(&d->faces[i]);
  quorvane_free(d->faces);
  d->faces = nullptr;
  d->face_count = 0;
  for (int i = 0; i < d->wire_count; ++i) dcm_wire_clear(&d->wires[i]);
  quorvane_free(d->wires);
  d->wires = nullptr;
  d->wire_count = 0;
  qv::int_map_free(d->vertex_numbers);
  d->vertex_numbers = nullptr;
  qv::key_multimap_free(d->edge_uses_by_id);
  d->edge_uses_by_id = nullptr;
  qv::key_multimap_free(d->periodic_uses);
  d->periodic_uses = nullptr;
  dcm_pair_map_free(d->periodic_groups);
  d->periodic_groups = nullptr;
  quorvane_free(d->points);
  d->points = nullptr;
  d->point_count = d->point_capacity = 0;
  quorvane_free(d->segment_table);
  d->segment_table = nullptr;
  d->segment_table_count = d->segment_table_capacity = 0;
  dcm_grid_free(d->grid);
  d->grid = nullptr;
}

void dcm_face_clear(dcm_face *face) {
  for (int i = 0; i < face->use_count; ++i) {
    // The arrays of each use must go before the block of uses, which holds the only pointers to
    // them seen here.
    dcm_edge_use &u = face->uses[i];
    quorvane_free(u.cumulative_length);
    quorvane_free(u.cumulative_uv_length);
    quorvane_free(u.backmap_abscissa);
    quorvane_free(u.backmap_length);
  }
  quorvane_free(face->uses);
  face->uses = nullptr;
  face->use_count = 0;
  resize_segments(face->segments, face->segment_count, face->segment_capacity, 0);
  dcm_uv_grid_free(face->uv_grid);
  face->uv_grid = nullptr;
}

void dcm_wire_clear(dcm_wire *wire) {
  quorvane_free(wire->cumulative_length);
  quorvane_free(wire->backmap_abscissa);
  quorvane_free(wire->backmap_length);
  wire->cumulative_length = wire->backmap_abscissa = wire->backmap_length = nullptr;
  quorvane_free(wire->size_samples);
  quorvane_free(wire->size_sample_t);
  quorvane_free(wire->size_sample_abscissa);
  quorvane_free(wire->size_sample_chord);
  wire->size_samples = wire->size_sample_t = wire->size_sample_abscissa = wire->size_sample_chord = nullptr;
  wire->size_sample_count = 0;
  resize_segments(wire->segments, wire->segment_count, wire->segment_capacity, 0);
}

void dcm_segment_free(dcm_segment *segment) {
  if (!segment) return;
  // Twin segments share one array, and each removes only its own entry when freed. Of two twins,
  // the first counts 2 holders and leaves the array; the second counts 1, itself, and releases it.
  if (dcm_segment **twins = segment->twins) {
    int holders = 0;
    for (int i = 0; i < segment->twin_count; ++i) {
      if (!twins[i]) continue;
      ++holders;
      if (twins[i] == segment) twins[i] = nullptr;
    }
    if (holders == 1) quorvane_free(twins);
  }
  quorvane_free(segment);
}

int dcm_face_resize_segments(dcm_face *face, int n) {
  return resize_segments(face->segments, face->segment_count, face->segment_capacity, n);
}

int dcm_wire_resize_segments(dcm_wire *wire, int n) {
  return resize_segments(wire->segments, wire->segment_count, wire->segment_capacity, n);
}

int dcm_points_reserve(dcm *d, int n) {
  // Makes room for n points beyond the current count. Growth may move the array, so pointers to
  // points taken earlier must not be used afterwards.
  const long long needed = static_cast<long long>(d->point_count) + n;
  if (needed <= d->point_capacity) return 0;
  const long long c = d->point_capacity;
  // Grows by 11 slots below 120 and by a tenth from there on, unless more is needed: 100 becomes
  // 111, 200 becomes 220.
  const long long step = c < 120 ? c + 11 : c + c / 10;
  const long long capacity = needed > step ? needed : step;
  if (capacity > INT32_MAX) return kNoMemory;
  dcm_point *grown = qv::realloc_array(d->points, capacity);
  if (!grown) return kNoMemory;
  // Reallocation leaves the added part unset, so it is zeroed here.
  std::memset(grown + c, 0, sizeof(dcm_point) * static_cast<std::size_t>(capacity - c));
  d->points = grown;
  d->point_capacity = static_cast<int>(capacity);
  return 0;
}

int dcm_segment_table_reserve(dcm *d, int step) {
  // Ensures one free slot, no more, so it has to be called before each append.
  if (d->segment_table_count < d->segment_table_capacity) return 0;
  const long long c = d->segment_table_capacity;
  // Takes the larger of a fixed step and a fifth more: capacity 50 with step 20 gives 70, not 60.
  // The step must be positive, because a fifth of a capacity below 5 rounds down to nothing.
  const long long grown = std::max(c + step, static_cast<long long>(1.2 * static_cast<double>(c)));
  if (grown > INT32_MAX) return kNoMemory;
  dcm_segment **table = qv::realloc_array(d->segment_table, grown);
  if (!table) return kNoMemory;
  d->segment_table = table;
  d->segment_table_capacity = static_cast<int>(grown);
  return 0;
}

dcm_pair_map *dcm_pair_map_new(int buckets, int capacity) {
  auto *map = qv::alloc_array<dcm_pair_map>(1);
  if (!map) return nullptr;
  map->pairs = qv::key_set_new<qv::ordered_pair_key>(std::max(buckets, 1), std::max(capacity, 1));
  // One entry more than the capacity, because slots count from 1 and 0 means absent.
  map->orientations = map->pairs ? qv::alloc_array<int>(map->pairs->capacity + 1) : nullptr;
  if (!map->orientations) {
    dcm_pair_map_free(map);
    return nullptr;
  }
  return map;
}

int dcm_pair_map_set(dcm_pair_map *map, int a, int b, int value) {
  const int capacity = map->pairs->capacity;
  const int slot = qv::key_set_insert(map->pairs, qv::int_pair{a, b});
  if (slot == 0) return 0;
  if (map->pairs->capacity != capacity) {
    int *grown = qv::realloc_array(map->orientations, map->pairs->capacity + 1);
    if (!grown) {
      // Keeps the map whole: the new pair is taken out again.
      qv::key_set_drop_last(map->pairs);
      return 0;
    }
    map->orientations = grown;
  }
  map->orientations[slot] = value;
  return slot;
}

int dcm_pair_map_find(const dcm_pair_map *map, int a, int b, int *value) {
  // Answers the slot, or 0 with the value left as it was; a null value pointer asks only whether
  // the pair is present.
  const int slot = qv::key_set_find(map->pairs, qv::int_pair{a, b});
  if (slot && value) *value = map->orientations[slot];
  return slot;
}

void dcm_pair_map_free(dcm_pair_map *map) {
  if (!map) return;
  qv::key_set_free(map->pairs);
  quorvane_free(map->orientations);
  quorvane_free(map);
}

dcm *dcm_segment_owner(const dcm_segment *segment) {
  // A segment reaches its owner through its edge use's face, or else through its wire; with
  // neither, the answer is null.
  if (segment->use) return segment->use->face->owner;
  return segment->wire ? segment->wire->owner : nullptr;
}
