// Inserting and removing points on a segment and all its twins. Positions
// are 3D arc lengths along the support polyline, so every use of one edge,
// whatever its (u,v) space, receives the same 3D point.

#include <algorithm>
#include <cstring>

#include "plexura/kernel/edges/dcm.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Cuts and joins segments while keeping the linked lists, the twin groups and the segment table in
// step. dcm_segment_split reserves storage, cuts S and then its twins through
// dcm_segment_split_one, and finally regroups the pieces so that each group covers one part of the
// edge. dcm_use_remove_point merges two neighbours in every twin line. Twins may run in opposite
// directions, so both operations compare direction classes to decide which end of a twin
// corresponds to which end of S.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

// Takes the owner's spare segment after its last one, doubling the array
// first when it is about to run out.
int take_spare(dcm_segment *s, dcm_segment **spare) {
  int *count = nullptr, capacity = 0;
  dcm_segment **segments = nullptr;
  // A segment belongs to a wire or to a use; the wire is tested first, and only without one is the
  // use's face the owner.
  if (s->wire) {
    dcm_wire *w = s->wire;
    // Grows one slot early: with 7 of 8 used, 7 + 1 >= 8 asks for max(16, 9) = 16. The second term
    // covers an empty array, where doubling 0 would give nothing.
    if (w->segment_count + 1 >= w->segment_capacity)
      if (int status = dcm_wire_resize_segments(w, std::max(2 * w->segment_capacity, w->segment_count + 2)))
        return status;
    // Read after the resize, which may have changed both the array and its capacity.
    count = &w->segment_count, capacity = w->segment_capacity, segments = w->segments;
  } else {
    dcm_face *f = s->use->face;
    if (f->segment_count + 1 >= f->segment_capacity)
      if (int status = dcm_face_resize_segments(f, std::max(2 * f->segment_capacity, f->segment_count + 2)))
        return status;
    count = &f->segment_count, capacity = f->segment_capacity, segments = f->segments;
  }
  if (*count >= capacity || !segments[*count]) return kNoMemory;
  dcm_segment *n = segments[*count];
  *n = dcm_segment{};
  // The index equals the slot's position in the owner's array, and raising the count through the
  // pointer is what takes the spare.
  n->index = (*count)++;
  *spare = n;
  return 0;
}

// Keeps a distance past either end, or a rounding error, from placing the point outside its
// support interval.
double clamp01(double f) { return f < 0 ? 0 : (f > 1 ? 1 : f); }

// Fraction f of support interval [k-1, k] (back from k) or [k, k+1]
// (forward from k); a zero-length interval gives its end vertex.
double fraction(double over, double span) { return span > 0 ? clamp01(over / span) : 0; }


}  // namespace

// S keeps the part before the new point in its own direction and the new segment takes the rest.
// The distance runs from S's start when its class is the reference one, otherwise from its end, so
// opposite twins are cut at the same place.
int dcm_segment_split_one(dcm_segment *s, int reference_class, double distance, int new_vertex,
                          dcm_segment **new_segment) {
  *new_segment = nullptr;
  dcm *d = dcm_segment_owner(s);
  if (int status = dcm_points_reserve(d, 1)) return status;
  dcm_segment *n = nullptr;
  if (int status = take_spare(s, &n)) return status;
  n->use = s->use;
  n->wire = s->wire;
  n->direction_class = s->direction_class;
  n->end = s->end;
  n->orientation = s->orientation;

  dcm_edge_use *use = s->use;
  dcm_wire *wire = s->wire;
  const double *L = wire ? wire->cumulative_length : use->cumulative_length;
  const double *ts = wire ? wire->support_t : use->support_t;
  const double *xyz = wire ? wire->support_xyz : use->support_xyz;
  const double *uv = wire ? nullptr : use->support_uv;
  const double *uvl = wire ? nullptr : use->cumulative_uv_length;

  // Interpolation between supports a and b: value = v[a] + (v[b] - v[a]) * f.
  int a = 0, b = 0;
  double f = 0;
  const bool from_start = s->direction_class == reference_class;
  // Saved because S's last support is overwritten before the new segment receives it.
  const int former_last = s->last_support;
  if (from_start) {
    const double origin = d->points[s->start].abscissa;
    int k = s->first_support + 1;
    while (L[k] - origin < distance && k < s->last_support) ++k;
    // Lengths 0, 2, 5, 9 from a start at 0 with distance 4 stop at k = 2: f = (5 - 4) / 3 = 1/3,
    // and 5 + (2 - 5) / 3 gives 4. Both pieces keep interval 1 to 2, since the point lies inside
    // it.
    f = fraction(L[k] - origin - distance, L[k] - L[k - 1]);
    a = k, b = k - 1;
    n->first_support = k - 1;
    s->last_support = k;
  } else {
    const double end = d->points[s->end].abscissa;
    int k = s->last_support - 1;
    while (end - L[k] < distance && k > s->first_support) --k;
    // The same lengths with distance 5 from the end at 9 stop at k = 1: f = (7 - 5) / 3 = 2/3, and
    // 2 + 3 * 2/3 gives 4 again.
    f = fraction(end - L[k] - distance, L[k + 1] - L[k]);
    a = k, b = k + 1;
    n->first_support = k;
    s->last_support = k + 1;
  }
  n->last_support = former_last;

  const int index = d->point_count++;
  // This reference is valid only because the reservation came first; growing the array after this
  // line could leave it dangling.
  dcm_point &p = d->points[index];
  p = dcm_point{};
  auto lerp = [&](const double *v, int stride, int c) {
    return v[stride * a + c] + (v[stride * b + c] - v[stride * a + c]) * f;
  };
  p.t = lerp(ts, 1, 0);
  if (uv) {
    p.u = lerp(uv, 2, 0);
    p.v = lerp(uv, 2, 1);
    p.uv_abscissa = lerp(uvl, 1, 0);
    p.local_number = ++use->face->local_point_count;
  }
  p.x = lerp(xyz, 3, 0);
  p.y = lerp(xyz, 3, 1);
  p.z = lerp(xyz, 3, 2);
  p.abscissa = lerp(L, 1, 0);
  // Twins pass 0 and reuse the latest vertex number, so they must be cut right after the first
  // piece, before another vertex is created.
  p.vertex_number = new_vertex ? ++d->vertex_count : d->vertex_count;

  const double former = s->length;
  // One piece is measured and the other gets the remainder, so the two lengths still add up to the
  // former one.
  if (from_start) {
    s->length = p.abscissa - d->points[s->start].abscissa;
    n->length = former - s->length;
  } else {
    n->length = d->points[s->end].abscissa - p.abscissa;
    s->length = former - n->length;
  }

  if (wire) {
    ++wire->point_count;
    wire->flags |= kDcmWireModified;
  } else {
    ++use->point_count;
    use->flags |= kDcmUseModified;
    n->reference_uv_chord2 = s->reference_uv_chord2;
  }
  n->reference_chord2 = s->reference_chord2;
  s->end = index;
  n->start = index;
  n->prev = s;
  // Must be read before S's link is redirected to the new segment, or the rest of the line would
  // be lost.
  n->next = s->next;
  if (s->next) s->next->prev = n;
  s->next = n;
  // The current stamp makes both pieces candidates in the next crossing iteration, which skips
  // older segments.
  s->stamp = n->stamp = d->stamp;
  *new_segment = n;
  return 0;
}

// The distance is measured from S's start. A zero-length segment returns 0 with a null new
// segment, so callers must test the pointer as well as the status.
int dcm_segment_split(dcm_segment *s, double distance, dcm_segment **new_segment) {
  *new_segment = nullptr;
  if (s->flags & kDcmSegmentZeroLength) return 0;
  dcm *d = dcm_segment_owner(s);
  const int r = s->direction_class;
  dcm_segment **old_twins = s->twins;
  const int k = old_twins ? s->twin_count : 1;

  // Everything the group needs, before any piece changes.
  if (int status = dcm_points_reserve(d, k)) return status;
  // Only segments on a use enter the table; wire segments get no new number.
  if (s->use)
    if (int status = dcm_segment_table_reserve(d, 50)) return status;
  dcm_segment **new_twins = qv::alloc_array<dcm_segment *>(k);
  if (!new_twins) return kNoMemory;

  dcm_segment *n0 = nullptr;
  if (int status = dcm_segment_split_one(s, r, distance, 1, &n0)) {
    quorvane_free(new_twins);
    return status;
  }
  n0->twin_count = s->twin_count;
  n0->twin_count_copy = s->twin_count_copy;
  n0->twins = new_twins;
  new_twins[0] = n0;
  if (!old_twins) {
    // A lone segment: a group of one.
    s->twins = qv::alloc_array<dcm_segment *>(1);
    if (!s->twins) return kNoMemory;
    // S must belong to its own group, so that later splits and removals visit it like any twin.
    s->twins[0] = s;
    s->twin_count = n0->twin_count = 1;
  } else {
    // S first, the others in their order: pair i is (old_twins[i], its new piece).
    auto at = std::find(old_twins, old_twins + k, s);
    // The order [A, S, B] becomes [S, A, B]. The new group already has S's piece in slot 0, so
    // without this the pairs would not match.
    if (at != old_twins + k) std::rotate(old_twins, at, at + 1);
    for (int i = 1; i < k; ++i) {
      dcm_segment *t = old_twins[i];
      if (!t) continue;
      dcm_segment *nt = nullptr;
      // Passing S's class makes an opposite twin measure from its end, and 0 gives its point the
      // vertex number just created.
      if (int status = dcm_segment_split_one(t, r, distance, 0, &nt)) return status;
      nt->twin_count = t->twin_count;
      nt->twin_count_copy = t->twin_count_copy;
      nt->twins = new_twins;
      new_twins[i] = nt;
    }
  }

  const int number = s->segment_number;
  int new_number = 0;
  if (s->use) {
    new_number = ++d->segment_number_count;
    // Numbers start at 1, so number n lives in slot n - 1. The slot is filled in the loop below.
    d->segment_table[d->segment_table_count++] = nullptr;
  }
  for (int i = 0; i < k; ++i) {
    dcm_segment *x = old_twins ? old_twins[i] : s;
    dcm_segment *y = new_twins[i];
    if (!x || !y) continue;
    // A twin running the other way: its new piece covers S's first part.
    if (x->direction_class != r) std::swap(x, y);
    // With S running 0 to 10 and cut at 4, an opposite twin keeps 10 to 4 and its new piece has 4
    // to 0. After the swap that new piece joins S's group and number, while the older object moves
    // to the new group.
    if (old_twins) old_twins[i] = x;
    new_twins[i] = y;
    x->twins = old_twins ? old_twins : s->twins;
    y->twins = new_twins;
    x->segment_number = number;
    if (x->use && number > 0) d->segment_table[number - 1] = x;
    if (y->use) {
      y->segment_number = new_number;
      if (new_number > 0) d->segment_table[new_number - 1] = y;
    }
  }
  *new_segment = n0;
  return 0;
}

// Only an interior point can go: the line's first or last point, or one not found, returns 0 with
// the counter untouched, which dcm_merge_segment reads as no change.
int dcm_use_remove_point(dcm_edge_use *use, int point, int *counter) {
  dcm_segment *first = use->first_segment;
  if (!first || first->start == point) return 0;
  dcm_segment *s = first;
  while (s && s->end != point) s = s->next;
  if (!s || !s->next || !s->twins) return 0;
  dcm *d = use->face->owner;
  const int r = s->direction_class;
  const int k = s->twin_count;
  for (int i = 0; i < k; ++i) {
    dcm_segment *t = s->twins[i];
    if (!t) continue;
    // The removed point is S's end, hence an opposite twin's start; that twin absorbs its
    // predecessor instead.
    dcm_segment *m = t->direction_class == r ? t->next : t->prev;
    if (!m) continue;  // the twin ends there: nothing to merge
    // Counts merged twins, not points: an edge with two twins adds 2.
    ++*counter;
    if (t->direction_class == r) {
      // The point is only flagged, so the indices held by other segments stay valid.
      d->points[t->end].flags |= kDcmPointRemoved;
      t->end = m->end;
      t->last_support = m->last_support;
      t->next = m->next;
      if (m->next) m->next->prev = t;
    } else {
      d->points[t->start].flags |= kDcmPointRemoved;
      t->start = m->start;
      t->first_support = m->first_support;
      t->prev = m->prev;
      if (m->prev) m->prev->next = t;
      // If the absorbed segment headed the line, the head must move, or later walks would begin at
      // a removed segment.
      if (t->use && t->use->first_segment == m) t->use->first_segment = t;
      if (t->wire && t->wire->first_segment == m) t->wire->first_segment = t;
    }
    t->length += m->length;
    // The absorbed segment keeps its slot in the owner's array, so code that goes through that
    // array has to check this flag.
    m->flags |= kDcmSegmentRemoved;
    t->stamp = d->stamp;
    if (t->use) {
      --t->use->point_count;
      t->use->flags |= kDcmUseModified;
    } else if (t->wire) {
      --t->wire->point_count;
      t->wire->flags |= kDcmWireModified;
    }
  }
  return 0;
}
