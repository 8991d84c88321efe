// Between generation passes: keep the discretisation of every line whose
// sizes did not change, bring the others back to their two end points,
// compact the point table and number the twin groups again.

#include <cstring>

#include "plexura/kernel/edges/dcm.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

// A twin group flagged in part is flagged whole: its uses must keep one
// common discretisation.
void flag_whole_groups(dcm *d) {
  for (bool changed = true; changed;) {
    changed = false;
    for (int f = 0; f < d->face_count; ++f)
      for (int i = 0; i < d->faces[f].use_count; ++i) {
        const dcm_edge_use &u = d->faces[f].uses[i];
        if (!(u.flags & kDcmUseModified)) continue;
        for (const dcm_segment *s = u.first_segment; s; s = s->next)
          for (int m = 0; s->twins && m < s->twin_count; ++m) {
            dcm_segment *t = s->twins[m];
            if (t && t->use && !(t->use->flags & kDcmUseModified)) {
              t->use->flags |= kDcmUseModified;
              changed = true;
            }
          }
      }
  }
}

struct compaction {
  dcm *d;
  dcm_point *points;
  int count;
  int append(int old) {
    points[count] = d->points[old];
    return count++;
  }
};

// Keeps every point of the line, in list order.
void keep_line(compaction &c, dcm_segment *first) {
  if (!first) return;
  int previous = c.append(first->start);
  for (dcm_segment *s = first; s; s = s->next) {
    s->start = previous;
    s->end = previous = c.append(s->end);
    s->segment_number = 0;
  }
}

dcm_segment *last_of(dcm_segment *first) {
  while (first && first->next) first = first->next;
  return first;
}

// The kept segment spans the whole support between the line's ends.
void reset_to(compaction &c, dcm_segment *kept, dcm_segment *first, dcm_segment *last, const double *cumulative,
              int supports) {
  const int start = c.append(first->start);
  const int end = c.append(last->end);
  kept->start = start;
  kept->end = end;
  kept->first_support = 0;
  kept->last_support = supports - 1;
  kept->length = cumulative[supports - 1];
  kept->segment_number = 0;
  kept->next = kept->prev = nullptr;
  kept->flags &= static_cast<std::uint8_t>(~(kDcmSegmentZeroLength | kDcmSegmentUnsplittable | kDcmSegmentRemoved));
}

bool needs_rebuild(const dcm_face &face) {
  for (int i = 0; i < face.use_count; ++i)
    if (face.uses[i].flags & kDcmUseModified) return true;
  return false;
}

// `rebuilt` is the face's new segment array when it is rebuilt, none
// otherwise. Everything is allocated beforehand: nothing here fails.
void prepare_face(dcm_face &face, compaction &c, qv::int_map *classes, dcm_segment **rebuilt) {
  const bool rebuild = rebuilt != nullptr;
  int kept_count = 0;
  for (int i = 0; i < face.use_count; ++i) {
    dcm_edge_use &u = face.uses[i];
    dcm_segment *first = u.first_segment;
    if (!first) continue;
    if (!(u.flags & kDcmUseModified)) {
      keep_line(c, first);
      if (rebuild)
        for (dcm_segment *s = first; s; s = s->next) {
          s->index = kept_count;
          rebuilt[kept_count++] = s;
        }
      continue;
    }
    // The kept segments of a group's uses must fall into one twin array:
    // a use running the other way keeps its last segment.
    dcm_segment *kept = first;
    int known = 0;
    if (qv::int_map_find(classes, u.edge_id, &known)) {
      if (known * first->direction_class != 1) kept = last_of(first);
    } else {
      for (int m = 0; first->twins && m < first->twin_count; ++m)
        if (first->twins[m] && first->twins[m]->use)
          qv::int_map_set(classes, first->twins[m]->use->edge_id, first->direction_class);
      qv::int_map_set(classes, u.edge_id, first->direction_class);
    }
    // The rest of the list goes with the old array below.
    reset_to(c, kept, first, last_of(first), u.cumulative_length, u.support_count);
    kept->index = kept_count;
    rebuilt[kept_count++] = kept;
    u.point_count = 2;
    u.first_segment = kept;
    u.flags &= static_cast<std::uint8_t>(~kDcmUsePassMark);
  }
  if (rebuild) {
    // What the new array does not hold goes with the old one: the segments
    // of the reset lists, those merged away, and the spares.
    for (int i = 0; i < face.segment_capacity; ++i) {
      dcm_segment *s = face.segments[i];
      if (s && !(i < face.segment_count && s->index < kept_count && rebuilt[s->index] == s)) dcm_segment_free(s);
    }
    quorvane_free(face.segments);
    face.segments = rebuilt;
    face.segment_count = face.segment_capacity = kept_count;
    face.flags |= kDcmFaceRebuilt;
    dcm_uv_grid_free(face.uv_grid);
    face.uv_grid = nullptr;
  }
}

int prepare_wire(dcm_wire &w, compaction &c) {
  dcm_segment *first = w.first_segment;
  if (!first) return 0;
  if (!(w.flags & kDcmWireModified)) {
    keep_line(c, first);
    return 0;
  }
  // The first segment stays in slot 0, the only one.
  if (w.segments[0] != first) {
    const int slot = first->index;
    w.segments[slot] = w.segments[0];
    w.segments[slot]->index = slot;
    w.segments[0] = first;
    first->index = 0;
  }
  reset_to(c, first, first, last_of(first), w.cumulative_length, w.support_count);
  if (int status = dcm_wire_resize_segments(&w, 1)) return status;
  w.segment_count = 1;
  w.point_count = 2;
  w.flags &= static_cast<std::uint8_t>(~kDcmWirePassMark);
  return 0;
}

}  // namespace

int dcm_prepare_next_pass(dcm *d) {
  if (!d) return -1;
  flag_whole_groups(d);
  // Everything the pass needs, before anything changes.
  int uses = 0;
  for (int f = 0; f < d->face_count; ++f) uses += d->faces[f].use_count;
  qv::int_map *classes = qv::int_map_new(2 * d->face_count + 1, uses + 1);
  compaction c{d, qv::alloc_array<dcm_point>(d->point_count > 0 ? d->point_count : 1), 0};
  dcm_segment ***arrays = qv::alloc_array<dcm_segment **>(d->face_count > 0 ? d->face_count : 1);
  bool ready = classes && c.points && arrays;
  for (int f = 0; f < d->face_count && ready; ++f)
    if (needs_rebuild(d->faces[f])) {
      arrays[f] = qv::alloc_array<dcm_segment *>(d->faces[f].segment_count > 0 ? d->faces[f].segment_count : 1);
      ready = arrays[f] != nullptr;
    }
  if (!ready) {
    for (int f = 0; arrays && f < d->face_count; ++f) quorvane_free(arrays[f]);
    quorvane_free(arrays);
    qv::int_map_free(classes);
    quorvane_free(c.points);
    return kNoMemory;
  }

  ++d->pass;
  qv::int_map_free(d->vertex_numbers);
  d->vertex_numbers = nullptr;
  quorvane_free(d->segment_table);
  d->segment_table = nullptr;
  d->segment_table_count = d->segment_table_capacity = d->segment_number_count = 0;
  dcm_grid_free(d->grid);
  d->grid = nullptr;

  for (int f = 0; f < d->face_count; ++f) prepare_face(d->faces[f], c, classes, arrays[f]);
  int status = 0;
  for (int w = 0; w < d->wire_count && status == 0; ++w) status = prepare_wire(d->wires[w], c);
  quorvane_free(arrays);
  qv::int_map_free(classes);
  quorvane_free(d->points);
  d->points = c.points;
  d->point_count = c.count;
  d->point_capacity = d->point_count > 0 ? d->point_count : 1;
  if (status) return status;
  d->shift_count = d->thin_count = 0;
  return dcm_number_segments(d);
}
