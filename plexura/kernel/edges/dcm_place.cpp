// Turning the size field into points on the lines: equal steps of
// normalised length along a back-map, the points a discrete CAD imposes,
// even segment counts for full-quadrangle meshes, and refinement around a
// face's CAD points. Every point goes in through dcm_segment_split, so the
// twins follow.

#include <cstring>

#include "plexura/kernel/edges/dcm.h"

namespace {

// The match is exact, and a null type counts as not quadrangular.
bool is_quad_element(const char *element_type) {
  return element_type && std::strcmp(element_type, "q1.1") == 0;
}

// The segment count a line asks for; under 2 nothing is placed.
int wanted_segments(const dcm *d, const dcm_edge_use *use, const dcm_wire *wire) {
  // Exactly one of the two describes the line, and the use wins when present; with a null use the
  // wire must be valid.
  const int *ids = use ? use->vertex_ids : wire->vertex_ids;
  const bool flat = use ? (use->flags & kDcmUseDegenerated) != 0 : (wire->flags & kDcmWireDegenerated) != 0;
  // A degenerated line can carry the same vertex at both ends without forming a loop, so it
  // escapes the closed-line rules.
  const bool closed = ids[0] == ids[1] && !flat;
  const int required = use ? use->required_point_number : wire->required_point_number;
  // An imposed point count overrides the minimums and the doubling below. A loop has as many
  // segments as points, an open line one fewer: 5 points give 5 segments closed, 4 open.
  if (required > 0) return closed ? required : required - 1;
  int n = use ? use->harmonised_segment_count : wire->harmonised_segment_count;
  // Two straight segments cannot enclose an area, hence 3. The minimums come before the doubling,
  // so a closed line asking for 1 segment gets 3, or 6 with quadrangles.
  if (closed && n < 3) n = 3;
  if (use && (use->flags & kDcmUsePaired) && n < 2) n = 2;
  if (is_quad_element(d->element_type)) n *= 2;
  return n;
}

// The result is read as a pair, p[0] and p[1], so each second coordinate must directly follow its
// first in dcm_point.
const double *end_uv(const dcm_point &p) { return p.flags & kDcmPointSeamCopy ? &p.seam_u : &p.u; }

}  // namespace

// Walks the back-map once, turning each multiple of the step into an abscissa by linear
// interpolation and splitting there. Only the n - 1 interior points are inserted. A return of 0
// does not mean all were placed: the walk also stops quietly when the support runs out or a split
// yields no second part.
int dcm_line_distribute_points(dcm_edge_use *use, dcm_wire *wire, dcm_segment *segment) {
  if ((!use && !wire) || !segment) return 0;
  const dcm *d = dcm_segment_owner(segment);
  const int n = wanted_segments(d, use, wire);
  if (n < 2) return 0;
  const int m = use ? use->backmap_count : wire->backmap_count;
  const double *a = use ? use->backmap_abscissa : wire->backmap_abscissa;
  const double *b = use ? use->backmap_length : wire->backmap_length;
  // A back-map of one sample or without length has nothing to step along.
  if (m < 2 || !a || !b || !(b[m - 1] > 0)) return 0;
  const double *L = use ? use->cumulative_length : wire->cumulative_length;
  const int supports = use ? use->support_count : wire->support_count;
  // The last sample is taken as the whole length, so the back-map lengths must start at 0 and
  // never decrease.
  const double step = b[m - 1] / n;

  // Both cursors only move forward, across all points; carry is the normalised length already
  // walked beyond the last point placed.
  int i = 0, l = 1;
  double carry = 0, previous = 0;
  for (int point = 1; point < n; ++point) {
    const double origin = b[i];
    while (b[i] - origin + carry < step && i < m - 1) ++i;
    if (i == 0) return 0;
    // With lengths 0, 4, 10 and n = 4 the step is 2.5. Point 1 stops at sample 1 with 1.5 over, so
    // f = 1.5 / 4; point 2 stops at sample 2 with 5 over; point 3 stays there with 2.5 over, which
    // is length 7.5.
    const double over = b[i] - origin + carry - step;
    const double span = b[i] - b[i - 1];
    double f = span > 0 ? over / span : 0;
    // Rounding can leave the last point slightly short of its step, making f negative; the clamp
    // keeps w within the interval.
    f = f < 0 ? 0 : (f > 1 ? 1 : f);
    carry = over;
    double w = a[i] - (a[i] - a[i - 1]) * f;
    while (l < supports && L[l] < w) ++l;
    if (l >= supports) return 0;
    if (L[l] == L[l - 1]) w = L[l];
    dcm_segment *next = nullptr;
    // The split distance is measured from the start of the current segment, not of the line, hence
    // the subtraction of the previous abscissa.
    if (int status = dcm_segment_split(segment, w - previous, &next)) return status;
    if (!next) return 0;
    previous = w;
    segment = next;
  }
  return 0;
}

int dcm_edge_use_distribute_points(dcm_edge_use *use, dcm_segment *segment) {
  return dcm_line_distribute_points(use, nullptr, segment);
}

namespace {

// Inserts the imposed vertices [from, to] (1-based) of a discretisation,
// read by get(i, &t, xyz), along the support polyline of the segment's line.
template <typename Get>
int import_vertices(dcm_segment *segment, int from, int to, const double *L, const double *ts,
                    const double *xyz, int supports, Get get) {
  // j is never rewound, so the vertices must come in increasing parameter order, like the support
  // samples.
  int j = 1;
  double previous = 0;
  for (int i = from; i <= to && segment; ++i) {
    double t = 0, x[3] = {};
    if (int status = get(i, &t, x)) return status;
    while (j < supports && ts[j] < t) ++j;
    const double *s = xyz + 3 * (j - 1);
    // The straight distance from the preceding support sample stands in for the arc length: a
    // vertex 0.5 beyond a sample at abscissa 3 lands at 3.5.
    const double abscissa = L[j - 1] + dcm_distance_3d(s, x);
    dcm_segment *next = nullptr;
    if (int status = dcm_segment_split(segment, abscissa - previous, &next)) return status;
    previous = abscissa;
    // A null second part ends the loop, and the remaining vertices are left out with status 0.
    segment = next;
  }
  return 0;
}

// The range of vertices to insert: the ends only when their bits say so.
void imposed_range(int n, int first_bit, int last_bit, int *from, int *to) {
  *from = first_bit ? 1 : 2;
  *to = last_bit ? n : n - 1;
}

}  // namespace

int dcm_edge_use_import_discretization(dcm_segment *segment) {
  dcm *d = dcm_segment_owner(segment);
  if (!d || !d->dcad) return -1;
  dcm_edge_use *use = segment->use;
  if (!use) return -1;
  quorvane_dcad_edge_discretization_t *disc = nullptr;
  if (int status = quorvane_dcad_query_edge_discretization(d->dcad, use->cad_edge, &disc)) return status;
  if (!disc) return 0;
  int n = 0, first = 0, last = 0;
  if (int status = quorvane_dcad_edge_discretization_get_vertex_count(disc, &n)) return status;
  if (n <= 0) return 0;
  if (int status = quorvane_dcad_edge_discretization_query_property(disc, 2, &first)) return status;
  if (int status = quorvane_dcad_edge_discretization_query_property(disc, 4, &last)) return status;
  int from = 0, to = 0;
  // With 5 vertices and both properties zero, vertices 2 to 4 are inserted; with 2 vertices the
  // range is 2 to 1, thus empty.
  imposed_range(n, first, last, &from, &to);
  return import_vertices(segment, from, to, use->cumulative_length, use->support_t, use->support_xyz,
                         use->support_count, [disc](int i, double *t, double *x) {
                           double uv[2];
                           return static_cast<int>(quorvane_dcad_edge_discretization_get_vertex_coordinates(disc, i, t, uv, x));
                         });
}

int dcm_wire_import_discretization(dcm_segment *segment) {
  dcm *d = dcm_segment_owner(segment);
  if (!d || !d->dcad) return -1;
  dcm_wire *wire = segment->wire;
  if (!wire) return -1;
  quorvane_dcad_wire_discretization_t *disc = nullptr;
  if (int status = quorvane_dcad_query_wire_discretization(d->dcad, wire->cad_wire, &disc)) return status;
  if (!disc) return 0;
  int n = 0, first = 0, last = 0;
  if (int status = quorvane_dcad_wire_discretization_get_vertex_count(disc, &n)) return status;
  if (n <= 0) return 0;
  if (int status = quorvane_dcad_wire_discretization_query_property(disc, 2, &first)) return status;
  if (int status = quorvane_dcad_wire_discretization_query_property(disc, 4, &last)) return status;
  int from = 0, to = 0;
  imposed_range(n, first, last, &from, &to);
  return import_vertices(segment, from, to, wire->cumulative_length, wire->support_t, wire->support_xyz,
                         wire->support_count, [disc](int i, double *t, double *x) {
                           return static_cast<int>(quorvane_dcad_wire_discretization_get_vertex_coordinates(disc, i, t, x));
                         });
}

// An open list has one point more than segments, so an even point count means an odd segment
// count: 4 points and 3 segments become 5 and 4.
int dcm_make_segment_counts_even(dcm *d) {
  for (int f = 0; f < d->face_count; ++f) {
    dcm_face &face = d->faces[f];
    for (int i = 0; i < face.use_count; ++i) {
      dcm_edge_use &u = face.uses[i];
      if ((u.flags & kDcmUseDegenerated) || !u.first_segment || u.point_count % 2 != 0) continue;
      dcm_segment *next = nullptr;
      if (int status = dcm_segment_split(u.first_segment, 0.5 * u.first_segment->length, &next)) return status;
    }
  }
  return 0;
}

// A CAD point caught between an edge and the chord of one of its segments would be cut off by that
// chord. Halving the segment brings the chords closer to the curve.
int dcm_face_protect_point(dcm_face *face, const double uv[2]) {
  const dcm *d = face->owner;
  for (int i = 0; i < face->use_count; ++i) {
    dcm_edge_use &u = face->uses[i];
    if ((u.flags & kDcmUseDegenerated) || !u.first_segment) continue;
    // Bounds the refinement per use. The count is tested before a split, so it can end above the
    // limit: starting from 4 points the limit is 9, and a split at 9 still goes ahead.
    const int limit = u.point_count + 5;
    for (dcm_segment *seg = u.first_segment; seg && u.point_count <= limit;) {
      // Fetched anew on each turn, because a split adds a point and may move the table these
      // pointers look into.
      const double *p = end_uv(d->points[seg->start]);
      const double *q = end_uv(d->points[seg->end]);
      // Positive when the point lies right of the chord.
      const double area = dcm_triangle_area_2d(q, p, uv);
      const double chord2 = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]);
      // Area grows with the square of the chord, so the tolerance is relative and independent of
      // the scale of the parameter space.
      if (area < 1e-12 * chord2) {
        seg = seg->next;
        continue;
      }
      // The point must lie on the same side of every support chord of the segment; a zero area, on
      // the support line itself, still counts as between.
      bool between = true;  // left of the curve, right of the chord
      for (int k = seg->first_support; k < seg->last_support && between; ++k)
        between = dcm_triangle_area_2d(u.support_uv + 2 * k, u.support_uv + 2 * (k + 1), uv) * area >= 0;
      if (!between) {
        seg = seg->next;
        continue;
      }
      dcm_segment *next = nullptr;
      if (int status = dcm_segment_split(seg, 0.5 * seg->length, &next)) return status;
      seg = next ? next : seg->next;
    }
  }
  return 0;
}
