// Conflicts of a face's boundary polylines in (u,v): pairs of segments
// whose chords cross, or fold back at a point they share. Each pair found
// through the face's grid is sorted into one of five kinds:
//   1 two whole uses joining the same two ends (their chords coincide),
//   2 two uses leaving a common end, one polyline wrapping around the other,
//   3 two consecutive segments of one chain folding back on each other,
//   4 two uses leaving a common end along one direction,
//   5 two chords crossing elsewhere.

#include <cmath>

#include "plexura/kernel/edges/dcm.h"

namespace {

constexpr double kAligned = 1e-11;    // |cos - 1| below it: one direction
constexpr double kFlatArea = 1e-9;    // signed areas below it count as 0
constexpr double kDetectionTol = 1e-9;
constexpr double kTouchTol = 1e-11;
constexpr int kSeenEntries = 16;  // verdicts kept while one segment's cells are walked

enum Kind { kNone = 0, kWholeUses = 1, kWrap = 2, kFold = 3, kAlongCommonEnd = 4, kCrossing = 5 };

double cosine(const double a[2], const double b[2]) {
  return (a[0] * b[0] + a[1] * b[1]) / (std::hypot(a[0], a[1]) * std::hypot(b[0], b[1]));  // NaN for a zero vector
}

bool aligned(const double a[2], const double b[2]) { return std::fabs(cosine(a, b) - 1) < kAligned; }

double flat_to_zero(double area) { return std::fabs(area) < kFlatArea ? 0 : area; }

// The position of one end (0 start, 1 end) of a segment and of its other end.
void ends(const dcm_segment *s, int end, double at[2], double other[2]) {
  double a[2], b[2];
  dcm_segment_uv_ends(s, a, b);
  const double *x = end ? b : a, *y = end ? a : b;
  at[0] = x[0], at[1] = x[1];
  other[0] = y[0], other[1] = y[1];
}

// Whether the inner support points of `walked`, seen from S, pass to the
// other side of the line S-W while lying beyond the other chord's length
// (Q) on its side (N).
bool wraps(const dcm_segment *walked, const double s[2], const double n[2], double q, const double w[2]) {
  if (q == 0) return false;
  const double *uv = walked->use->support_uv;
  for (int j = walked->first_support + 1; j <= walked->last_support - 1; ++j) {
    const double *p = uv + 2 * j;
    const double v[2] = {p[0] - s[0], p[1] - s[1]};
    const double l2 = v[0] * v[0] + v[1] * v[1];
    if (l2 < q * q) continue;
    if ((n[0] * v[0] + n[1] * v[1]) / (std::sqrt(l2) * q) < 0) continue;
    const double a1 = flat_to_zero(dcm_triangle_area_2d(s, p, w));
    const double a0 =
        j == walked->first_support + 1 ? a1 : flat_to_zero(dcm_triangle_area_2d(s, uv + 2 * (j - 1), w));
    if (a1 != 0 && a1 * a0 < 0) return true;
  }
  return false;
}

bool at_use_end(const dcm_segment *s, int end) { return end ? !s->next : !s->prev; }

bool whole_use(const dcm_segment *s) { return !s->prev && !s->next; }

bool same_two_ends(const dcm_edge_use *a, const dcm_edge_use *b) {
  const int *x = a->uv_extremities, *y = b->uv_extremities;
  return (x[0] == y[0] && x[1] == y[1]) || (x[0] == y[1] && x[1] == y[0]);
}

// The kind of conflict between two segments of the face, 0 for none.
int classify(dcm_face *face, const dcm_segment *a, const dcm_segment *b, double e, double t, int *designated) {
  *designated = -1;
  if (b == a->next || b == a->prev)
    return dcm_check_segment_pair(face, a, 1, b, 0, kDcmConsecutive, e, designated) ? kFold : kNone;
  if (whole_use(a) && whole_use(b) && same_two_ends(a->use, b->use)) return kWholeUses;
  for (int ea = 0; ea < 2; ++ea)
    for (int eb = 0; eb < 2; ++eb) {
      if (!at_use_end(a, ea) || !at_use_end(b, eb)) continue;
      if (a->use->uv_extremities[ea] != b->use->uv_extremities[eb]) continue;
      if (!dcm_check_segment_pair(face, a, ea, b, eb, kDcmCommonEnd, e, designated)) return kNone;
      return *designated >= 0 ? kWrap : kAlongCommonEnd;
    }
  double p[2], q[2], r[2], w[2];
  dcm_segment_uv_ends(a, p, q);
  dcm_segment_uv_ends(b, r, w);
  return dcm_segments_intersect_2d(t, p, q, r, w) ? kCrossing : kNone;
}

}  // namespace

bool dcm_check_segment_pair(dcm_face *face, const dcm_segment *a, int a_end, const dcm_segment *b, int b_end,
                            int mode, double e, int *designated) {
  dcm *d = face->owner;
  *designated = -1;
  double s[2], pa[2], sb[2], pb[2];
  ends(a, a_end, s, pa);
  ends(b, b_end, sb, pb);
  const double da[2] = {pa[0] - s[0], pa[1] - s[1]}, db[2] = {pb[0] - sb[0], pb[1] - sb[1]};
  const bool one_direction = aligned(da, db);
  if (mode == kDcmConsecutive) {
    if (!one_direction) return false;
    if (dcm_segment_uv_deviation(a) < e) {
      ++d->thin_count;
      return false;
    }
    return true;
  }

  if (one_direction) {
    const double b_from_s[2] = {pb[0] - s[0], pb[1] - s[1]}, a_from_sb[2] = {pa[0] - sb[0], pa[1] - sb[1]};
    if (aligned(b_from_s, da) && aligned(a_from_sb, db)) {
      if (dcm_segment_uv_deviation(a) < e && dcm_segment_uv_deviation(b) < e) {
        ++d->thin_count;
        return false;
      }
      return true;
    }
  }
  const double la = std::hypot(da[0], da[1]), lb = std::hypot(db[0], db[1]);
  const bool near_a = dcm_point_segment_distance2_2d(pb, s, pa, nullptr) <= dcm_segment_uv_polyline_length(a) - la;
  const bool near_b = dcm_point_segment_distance2_2d(pa, sb, pb, nullptr) <= dcm_segment_uv_polyline_length(b) - lb;
  if (!near_a && !near_b) return false;
  const dcm_point &a_other = d->points[a_end ? a->start : a->end];
  const dcm_point &b_other = d->points[b_end ? b->start : b->end];
  const double wa[2] = {a_other.u, a_other.v}, wb[2] = {b_other.u, b_other.v};
  if (wraps(a, s, db, lb, wb)) {
    ++d->shift_count;
    *designated = a->index;
    return true;
  }
  if (wraps(b, s, da, la, wa)) {
    ++d->shift_count;
    *designated = b->index;
    return true;
  }
  return false;
}

int dcm_conflict_kind(dcm_face *face, const dcm_segment *a, const dcm_segment *b, int *designated) {
  const double diagonal = std::hypot(face->uv_max[0] - face->uv_min[0], face->uv_max[1] - face->uv_min[1]);
  const double tol = kDetectionTol * diagonal;
  return classify(face, a, b, tol * tol, kTouchTol * diagonal, designated);
}

int dcm_find_face_intersections(dcm_face *face, int repair, int *found) {
  *found = 0;
  dcm *d = face->owner;
  const double diagonal = std::hypot(face->uv_max[0] - face->uv_min[0], face->uv_max[1] - face->uv_min[1]);
  const double tol = kDetectionTol * diagonal, e = tol * tol, t = kTouchTol * diagonal;
  if (!face->uv_grid) {
    const int status = dcm_build_face_uv_grid(face);
    if (!face->uv_grid) return status ? status : -1;
  }
  face->flags &= static_cast<std::uint8_t>(~kDcmFaceToProcess);
  const dcm_uv_grid *g = face->uv_grid;
  // Splits append segments that the same sweep visits: a conflict no split
  // can separate would grow the list for ever without the vertex budget.
  const auto over_budget = [d] { return d->vertex_budget > 0 && d->vertex_count >= d->vertex_budget; };
  bool spent = false;
  // Chains repeat entries (a reinserted segment is entered again). While
  // nothing changes, a repeated entry's verdict and repair are those of its
  // first meeting: the counts it adds are replayed and its repair, which
  // changed nothing, is not run again.
  struct verdict {
    int z, kind, thin, shift;
  };
  verdict seen[kSeenEntries];
  int seen_count = 0;
  int sweeps = 0, changes = 0;
  do {
    changes = 0;
    ++sweeps;
    // Repairs append segments and entries: both are read afresh.
    for (int l = 0; l < face->segment_count && !spent; ++l) {
      const dcm_segment *a = face->segments[l];
      if (a->flags & kDcmSegmentRemoved) continue;
      double lo[3], hi[3];
      dcm_segment_uv_box(a, lo, hi);
      int status = 0;
      seen_count = 0;
      g->cells.for_each_in_box(lo, hi, [&](int z) {
        if (a->flags & kDcmSegmentRemoved) return false;
        if (z == l) return true;
        const dcm_segment *b = face->segments[z];
        if (b->flags & kDcmSegmentRemoved) return true;
        for (int k = 0; k < seen_count; ++k)
          if (seen[k].z == z) {
            d->thin_count += seen[k].thin;
            d->shift_count += seen[k].shift;
            if (seen[k].kind != kNone) *found = 1;
            return true;
          }
        const int thin = d->thin_count, shift = d->shift_count;
        int designated = -1;
        const int kind = classify(face, a, b, e, t, &designated);
        const verdict v = {z, kind, d->thin_count - thin, d->shift_count - shift};
        if (kind != kNone) {
          *found = 1;
          if (repair) {
            if (over_budget()) {
              spent = true;
              return false;
            }
            const std::uint8_t a_flags = a->flags, b_flags = b->flags;
            int counter = 0;
            if ((status = dcm_repair_intersection(face, l, z, kind, designated, tol, &counter)) != 0) return false;
            changes += counter;
            if (counter != 0 || a->flags != a_flags || b->flags != b_flags) {
              seen_count = 0;
              return true;
            }
          }
        }
        if (seen_count < kSeenEntries) seen[seen_count++] = v;
        return true;
      });
      if (status != 0) return status;
    }
  } while (repair && !spent && changes > 0 && sweeps < d->max_detection_sweeps);
  return 0;
}
