// Repair of one boundary conflict of a face: a segment is split at its
// middle, so that its chord follows its curve more closely, or merged with
// a neighbour, removing a point whose chords cannot avoid each other. Both
// act on every twin, and the grids follow.

#include <cmath>

#include "plexura/kernel/edges/dcm.h"

namespace {

bool unsplittable(const dcm_segment *s) { return s->flags & kDcmSegmentUnsplittable; }

template <class F>
void for_each_twin(const dcm_segment *s, F f) {
  const int k = s->twins ? s->twin_count : 1;
  for (int m = 0; m < k; ++m) {
    dcm_segment *t = s->twins ? s->twins[m] : const_cast<dcm_segment *>(s);
    if (t) f(t);
  }
}

// Only the twins lying in the face being repaired.
void mark_unsplittable(const dcm_face *face, const dcm_segment *s) {
  for_each_twin(s, [face](dcm_segment *t) {
    if (t->use && t->use->face == face) t->flags |= kDcmSegmentUnsplittable;
  });
}

double uv_chord2(const dcm_segment *s) {
  double a[2], b[2];
  dcm_segment_uv_ends(s, a, b);
  return (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]);
}

// Departure of the current squared (u,v) chord from its reference; a chord
// grown past its reference weighs a tenth.
double departure(const dcm_segment *s) {
  const double l = uv_chord2(s), r = s->reference_uv_chord2;
  return std::fabs(l - r) * (l > r ? 0.1 : 1.0);
}

// Cost of merging with a neighbour: -1 without one.
double merge_cost(const dcm_segment *s, const dcm_segment *neighbour) {
  return neighbour ? departure(s) + departure(neighbour) : -1;
}

// Whether a piece of `walked`'s support polyline crosses the other's chord.
bool polyline_crosses(const dcm_segment *walked, const dcm_segment *other, double tol) {
  double p[2], q[2];
  dcm_segment_uv_ends(other, p, q);
  const double *uv = walked->use->support_uv;
  for (int j = walked->first_support; j < walked->last_support; ++j)
    if (dcm_segments_intersect_2d(tol, uv + 2 * j, uv + 2 * (j + 1), p, q)) return true;
  return false;
}

// Splits when the polyline strays from the chord and the segment may be
// split; otherwise marks it unsplittable.
int split_or_mark(dcm_face *face, int index, double e, int *counter) {
  const dcm_segment *s = face->segments[index];
  if (e < dcm_segment_uv_deviation(s) && !unsplittable(s)) return dcm_split_segment_in_half(face, index, counter);
  mark_unsplittable(face, s);
  return 0;
}

}  // namespace

bool dcm_segment_locked(const dcm_segment *s) {
  const dcm_edge_use *use = s->twins && s->twins[0] ? s->twins[0]->use : s->use;
  return use && (use->required_point_number != 0 || (use->flags & kDcmUsePrescribed));
}

void dcm_mark_twin_faces(const dcm_segment *s) {
  for_each_twin(s, [](dcm_segment *t) {
    if (t->use) t->use->face->flags |= kDcmFaceToProcess;
  });
}

int dcm_split_segment_in_half(dcm_face *face, int index, int *counter) {
  dcm_segment *s = face->segments[index];
  const dcm *d = face->owner;
  if (s->use->flags & kDcmUseDegenerated) return 0;
  // A short last segment closing on a seam copy far away stays whole.
  const double gap = d->points[s->end].seam_gap;
  if (!s->next && gap != 0 && 0.01 * gap > 0.5 * s->length) {
    mark_unsplittable(face, s);
    return 0;
  }
  if (dcm_segment_locked(s)) return 0;
  dcm_mark_twin_faces(s);
  dcm_segment *n = nullptr;
  if (int status = dcm_segment_split(s, 0.5 * s->length, &n)) return status;
  if (!n) return 0;  // zero length: nothing changed
  ++face->split_point_count;
  if (int status = dcm_segment_reinsert(s)) return status;
  if (int status = dcm_segment_reinsert(n)) return status;
  ++*counter;
  return 0;
}

int dcm_merge_segment(dcm_face *face, int index, int *counter) {
  dcm_segment *s = face->segments[index];
  if ((s->flags & kDcmSegmentRemoved) || dcm_segment_locked(s)) return 0;
  dcm_mark_twin_faces(s);
  const double before = merge_cost(s, s->prev), after = merge_cost(s, s->next);
  if (before == -1 && after == -1) return 0;
  const int point = before > after ? s->start : s->end;
  dcm_edge_use *use = s->use;
  if (use->uv_extremities[0] == use->uv_extremities[1] && use->point_count <= 4) {
    mark_unsplittable(face, s);
    return 0;
  }
  dcm_segment *prev = s->prev;
  const int changes = *counter;
  dcm_use_remove_point(use, point, counter);
  if (*counter == changes) return 0;
  ++face->decim_point_count;
  --face->local_point_count;
  // Removing the start merges S into its predecessor.
  dcm_segment *survivor = (s->flags & kDcmSegmentRemoved) ? prev : s;
  mark_unsplittable(face, survivor);
  if (int status = dcm_segment_reinsert(survivor)) return status;
  if (use->point_count == 2) mark_unsplittable(face, use->first_segment);
  return 0;
}

int dcm_repair_intersection(dcm_face *face, int a, int b, int kind, int designated, double d, int *counter) {
  *counter = 0;
  auto split_unless_marked = [&](int index) {
    return unsplittable(face->segments[index]) ? 0 : dcm_split_segment_in_half(face, index, counter);
  };
  switch (kind) {
    case 1:
    case 3:
      if (int status = split_unless_marked(a)) return status;
      return split_unless_marked(b);
    case 2:
      return designated >= 0 ? split_unless_marked(designated) : 0;
    case 4:
    case 5:
      break;
    default:
      return 0;
  }
  const dcm_segment *sa = face->segments[a], *sb = face->segments[b];
  const double e = d * d, tol = 1e-11 * std::fmin(uv_chord2(sa), uv_chord2(sb));
  const bool b_crosses = polyline_crosses(sb, sa, tol);
  const bool a_crosses = polyline_crosses(sa, sb, tol);
  if (a_crosses && !b_crosses) {
    if (e < dcm_segment_uv_deviation(sb) && !unsplittable(sb)) return dcm_split_segment_in_half(face, b, counter);
    mark_unsplittable(face, sb);
    return dcm_merge_segment(face, a, counter);
  }
  if (!a_crosses && b_crosses) {
    if (e < dcm_segment_uv_deviation(sa) && !unsplittable(sa)) return dcm_split_segment_in_half(face, a, counter);
    mark_unsplittable(face, sa);
    return dcm_merge_segment(face, b, counter);
  }
  if (int status = split_or_mark(face, b, e, counter)) return status;
  if (int status = split_or_mark(face, a, e, counter)) return status;
  if (*counter != 0) return 0;
  mark_unsplittable(face, sb);
  if (int status = dcm_merge_segment(face, a, counter)) return status;
  mark_unsplittable(face, sa);
  return dcm_merge_segment(face, b, counter);
}
