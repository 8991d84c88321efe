// The periodic classes of the edge mesher: the segments of every member
// edge of a class made twins of each other, each directed by its member's
// orientation against the class's first member.

#include "common/support/qv_memory.h"
#include "plexura/kernel/edges/dcm.h"

namespace {

// The orientation of `member` against `first` in the record's pair table,
// read in that order, then reversed; 0 when absent both ways.
int pair_orientation(const dcm_pair_map *pairs, int first, int member) {
  int o = 0;
  if (dcm_pair_map_find(pairs, first, member, &o) || dcm_pair_map_find(pairs, member, first, &o)) return o;
  return 0;
}

}  // namespace

int dcm_join_periodic_class(dcm *d, const qv::key_multimap *classes, const dcm_pair_map *pairs, int klass) {
  qv::key_multimap_cursor cursor;
  if (!qv::key_multimap_cursor_seek(&cursor, classes, klass)) return 0;
  int first = 0;
  long long total = 0;
  for (qv::key_multimap_cursor scan = cursor; const int *member = qv::key_multimap_next_tuple(&scan);) {
    const int *pair = qv::key_multimap_get(d->edge_uses_by_id, member[0], 1);
    const dcm_edge_use *use = pair ? dcm_use_of(d, pair) : nullptr;
    if (!use || !use->first_segment) return -1;
    if (first == 0) first = member[0];
    else if (pair_orientation(pairs, first, member[0]) == 0) return -1;
    total += use->first_segment->twins ? use->first_segment->twin_count : 1;
  }
  if (total == 0) return 0;
  auto **twins = qv::alloc_array<dcm_segment *>(total);
  if (!twins) return QUORVANE_STATUS_NOMEM;
  int count = 0;
  while (const int *member = qv::key_multimap_next_tuple(&cursor)) {
    const int orientation = member[0] == first ? 1 : pair_orientation(pairs, first, member[0]);
    dcm_segment *segment = dcm_use_of(d, qv::key_multimap_get(d->edge_uses_by_id, member[0], 1))->first_segment;
    dcm_segment **former = segment->twins;
    const int n = former ? segment->twin_count : 1;
    for (int i = 0; i < n; ++i) {
      dcm_segment *twin = former ? former[i] : segment;
      if (!twin) continue;
      twin->direction_class = orientation * twin->orientation;
      twins[count++] = twin;
    }
    quorvane_free(former);
  }
  for (int i = 0; i < count; ++i) {
    twins[i]->twins = twins;
    twins[i]->twin_count = count;
  }
  return 0;
}

