// Geometric predicates and measures of the edge mesher, and its 3D bucket
// grid of segment boxes. Point-to-segment distances are the pre-processor's.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plexura/kernel/edges/dcm.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/support/qv_memory.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

// Answers distance, crossing, angle and box questions about segments, and stores boxes in a bucket
// grid. A segment holds point indices, so the functions that take one look its ends up in the
// point array of the owning dcm. Measures in (u,v) go through dcm_point_uv and so see a seam copy
// at the place of its reference, while 3D measures read x, y and z. Several results are squared
// lengths and must be compared with squared tolerances.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

const dcm_point &start_of(const dcm *d, const dcm_segment *s) { return d->points[s->start]; }
const dcm_point &end_of(const dcm *d, const dcm_segment *s) { return d->points[s->end]; }

void uv_chord(const dcm_segment *s, double c[2]) {
  double a[2], b[2];
  dcm_segment_uv_ends(s, a, b);
  c[0] = b[0] - a[0];
  c[1] = b[1] - a[1];
}

// Squared distance between the segments pq and rs (closest points clamped
// to both), degenerate segments included.
double segment_segment_distance2(const double p[3], const double q[3], const double r[3], const double s[3]) {
  double d1[3], d2[3], w[3];
  for (int k = 0; k < 3; ++k) {
    d1[k] = q[k] - p[k];
    d2[k] = s[k] - r[k];
    w[k] = p[k] - r[k];
  }
  // The unclamped minimum comes from a 2 by 2 system in t1 and t2; a and e are the squared lengths
  // and tell which segments are degenerate.
  const double a = qv::dot3(d1, d1), e = qv::dot3(d2, d2), f = qv::dot3(d2, w);
  double t1 = 0, t2 = 0;
  if (a <= 0 && e <= 0) {
    t1 = t2 = 0;
  } else if (a <= 0) {
    t2 = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = qv::dot3(d1, w);
    if (e <= 0) {
      t1 = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = qv::dot3(d1, d2), den = a * e - b * b;
      // A zero determinant means parallel chords; any t1 will then do as a start, and 0 is taken.
      t1 = den > 0 ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
      t2 = (b * t1 + f) / e;
      // Clamping t2 moves the closest point on pq, so t1 is solved again for that end. For p
      // (0,0,0), q (1,0,0), r (2,1,0), s (2,3,0), t2 is -0.5 and becomes 0, t1 is 2 clamped to 1,
      // and the squared distance is 2.
      if (t2 < 0) {
        t2 = 0;
        t1 = std::clamp(-c / a, 0.0, 1.0);
      } else if (t2 > 1) {
        t2 = 1;
        t1 = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  double g = 0;
  for (int k = 0; k < 3; ++k) {
    const double x = p[k] + t1 * d1[k] - (r[k] + t2 * d2[k]);
    g += x * x;
  }
  return g;
}

}  // namespace

void dcm_point_uv(const dcm_point &p, double uv[2]) {
  const bool seam = p.flags & kDcmPointSeamCopy;
  uv[0] = seam ? p.seam_u : p.u;
  uv[1] = seam ? p.seam_v : p.v;
}

void dcm_segment_uv_ends(const dcm_segment *s, double a[2], double b[2]) {
  const dcm *d = dcm_segment_owner(s);
  dcm_point_uv(start_of(d, s), a);
  dcm_point_uv(end_of(d, s), b);
}

double dcm_segment_chord2(const dcm_segment *s) {
  const dcm *d = dcm_segment_owner(s);
  const dcm_point &a = start_of(d, s), &b = end_of(d, s);
  const double x = b.x - a.x, y = b.y - a.y, z = b.z - a.z;
  return x * x + y * y + z * z;
}

// Positive when p, q, r turn counter-clockwise: (0,0), (1,0), (0,1) gives 0.5. The sign is what
// the crossing test reads.
double dcm_triangle_area_2d(const double p[2], const double q[2], const double r[2]) {
  return 0.5 * (q[0] * r[1] + r[0] * p[1] + p[0] * q[1] - p[1] * q[0] - q[1] * r[0] - p[0] * r[1]);
}

bool dcm_segments_intersect_2d(double tol, const double p[2], const double q[2], const double r[2],
                               const double w[2]) {
  // The boxes must be tested first: for collinear chords all four areas are 0, so (0,0)-(1,0) and
  // (2,0)-(3,0) would pass the tests below, and only the gap of 1 found here tells them apart.
  for (int k = 0; k < 2; ++k) {
    if (std::min(p[k], q[k]) - std::max(r[k], w[k]) > tol) return false;
    if (std::min(r[k], w[k]) - std::max(p[k], q[k]) > tol) return false;
  }
  // The chords meet when the ends of each lie on opposite sides of the other's line, or on it
  // within tol.
  const double s1 = dcm_triangle_area_2d(p, q, r), s2 = dcm_triangle_area_2d(p, q, w);
  if (!((s1 <= tol && s2 >= -tol) || (s1 >= -tol && s2 <= tol))) return false;
  const double s3 = dcm_triangle_area_2d(r, w, p), s4 = dcm_triangle_area_2d(r, w, q);
  return (s3 <= tol && s4 >= -tol) || (s3 >= -tol && s4 <= tol);
}

double dcm_point_segment_distance2_3d(const double x[3], const double p[3], const double q[3], double *s) {
  return drv_point_segment_dist2_3d(x, p, q, s);
}

double dcm_point_segment_distance2_2d(const double x[2], const double p[2], const double q[2], double *s) {
  return drv_point_segment_dist2_2d(x, p, q, s);
}

double dcm_distance_2d(const double p[2], const double q[2]) { return std::hypot(q[0] - p[0], q[1] - p[1]); }

double dcm_distance_3d(const double p[3], const double q[3]) {
  const double x = q[0] - p[0], y = q[1] - p[1], z = q[2] - p[2];
  return std::sqrt(x * x + y * y + z * z);
}

// Covers the chord only; support vertices between the two ends may lie outside the box.
void dcm_segment_bbox(const dcm_segment *segment, double min[3], double max[3]) {
  const dcm *d = dcm_segment_owner(segment);
  const dcm_point &a = end_of(d, segment), &b = start_of(d, segment);
  const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  for (int k = 0; k < 3; ++k) {
    min[k] = std::min(pa[k], pb[k]);
    max[k] = std::max(pa[k], pb[k]);
  }
}

// The normal points to the left of the chord: (3,4) gives (-0.8, 0.6). A chord of zero length
// returns -1, and n is then not a unit vector.
int dcm_segment_uv_normal(const dcm_segment *segment, double n[2]) {
  double c[2];
  uv_chord(segment, c);
  n[0] = -c[1];
  n[1] = c[0];
  const double l = std::hypot(c[0], c[1]);
  if (!(l > 0)) return -1;
  n[0] /= l;
  n[1] /= l;
  return 0;
}

double dcm_segments_uv_cosine(const dcm_segment *s1, const dcm_segment *s2) {
  double a[2], b[2];
  uv_chord(s1, a);
  uv_chord(s2, b);
  const double la = std::hypot(a[0], a[1]), lb = std::hypot(b[0], b[1]);
  // A chord without length has no direction and counts as parallel.
  if (!(la > 0) || !(lb > 0)) return 1.0;
  return std::fabs(a[0] * b[0] + a[1] * b[1]) / (la * lb);
}

double dcm_segment_max_chord_deviation2(const dcm_segment *segment) {
  const dcm *d = dcm_segment_owner(segment);
  const double *xyz = segment->use ? segment->use->support_xyz : segment->wire->support_xyz;
  const dcm_point &a = start_of(d, segment), &b = end_of(d, segment);
  const double p[3] = {a.x, a.y, a.z}, q[3] = {b.x, b.y, b.z};
  double worst = 0;
  // The end vertices are left out: with supports 0 to 4 the vertices 1 to 3 are measured, and a
  // segment over a single support step gives 0.
  for (int j = segment->first_support + 1; j <= segment->last_support - 1; ++j)
    worst = std::max(worst, dcm_point_segment_distance2_3d(xyz + 3 * j, p, q, nullptr));
  return worst;
}

// Touching or crossing within a millionth of the longer chord. The closest
// distance of the two chords answers for the parallel and the skew cases
// alike.
bool dcm_segments_intersect_3d(const dcm *d, const dcm_segment *s1, const dcm_segment *s2) {
  const dcm_point &a = start_of(d, s1), &b = end_of(d, s1), &c = start_of(d, s2), &e = end_of(d, s2);
  const double p[3] = {a.x, a.y, a.z}, q[3] = {b.x, b.y, b.z}, r[3] = {c.x, c.y, c.z}, s[3] = {e.x, e.y, e.z};
  const double tol = 1e-6 * std::max(dcm_distance_3d(p, q), dcm_distance_3d(r, s));
  // Boxes further apart than tol on one axis cannot hold chords within tol, so the full distance
  // is skipped.
  for (int k = 0; k < 3; ++k) {
    if (std::min(p[k], q[k]) - std::max(r[k], s[k]) > tol) return false;
    if (std::min(r[k], s[k]) - std::max(p[k], q[k]) > tol) return false;
  }
  return segment_segment_distance2(p, q, r, s) <= tol * tol;
}

dcm_grid *dcm_grid_create(const double min[3], const double max[3], int n, int capacity) {
  if (n < 1) return nullptr;
  double extent[3];
  for (int k = 0; k < 3; ++k) {
    extent[k] = max[k] - min[k];
    // A box that was never widened has min at plus and max at minus infinity; its extent is taken
    // as 0 rather than passed on.
    if (!std::isfinite(extent[k]) || extent[k] < 0) extent[k] = 0;
  }
  int sides[3];
  double sizes[3];
  qv::shrunk_cells<3>(extent, n, 1.0, sides, sizes);
  auto *g = qv::create<dcm_grid>();
  if (!g) return nullptr;
  if (dcm_grid_lay(g, min, sizes, sides, capacity) != 0) {
    dcm_grid_free(g);
    return nullptr;
  }
  return g;
}

int dcm_grid_lay(dcm_grid *g, const double origin[3], const double side[3], const int counts[3], int capacity) {
  return qv::lay_grid_with_room(g->cells, origin, side, counts, qv::grid_order::last_axis_fastest, capacity)
             ? 0
             : kNoMemory;
}

int dcm_grid_insert_box(dcm_grid *g, const double min[3], const double max[3], int item) {
  return g->cells.insert_box(item, min, max) ? 0 : kNoMemory;
}

void dcm_grid_free(dcm_grid *grid) { qv::destroy(grid); }
