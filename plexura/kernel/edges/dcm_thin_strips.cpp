// Thin strips: where a face's boundary passes close to itself, the point
// of one side facing the middle of a segment of the other side gets a
// matching point there, so that the face mesher can cross the strip with
// well-shaped triangles. From every boundary point a ray is cast across the
// face through its (u,v) grid; the nearest segment of another edge that it
// meets is split at the facing point when the strip is thin.

#include <algorithm>
#include <cmath>
#include <memory>

#include "plexura/kernel/edges/dcm.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr double kStraight = 0.866;        // corner cosine of a straight run
constexpr double kThinWidth2 = 0.0025;     // squared width against squared chord
constexpr double kFacingMargin = 20;       // first variant: margin to the ends in widths
constexpr double kLegacyThinWidth2 = 0.01, kLegacyFacingMargin = 10;  // the legacy edge mesher's
constexpr double kIncreasedThin = 0.1;     // second variant: width against the facing segment
constexpr double kIncreasedMargin = 0.2;   // second variant: margin to the ends beyond one width
constexpr int kMaxSteps = 1 << 24;          // a ray's walk, whatever the grid's shape

struct PairsFree {
  void operator()(qv::ordered_pair_key_set *set) const { qv::key_set_free(set); }
};

void xyz_of(const dcm_point &p, double x[3]) {
  x[0] = p.x, x[1] = p.y, x[2] = p.z;
}

// One end of a piece of a segment's support polyline.
struct PieceEnd {
  const double *uv;
  double uv_abscissa, abscissa;
  const double *xyz;
};

// The facing segment of another edge nearest to P among those in the
// cells along the ray P-Q, walked from P; none when the walk meets none.
class FacingSearch {
 public:
  FacingSearch(dcm_face *face, const dcm_segment *from, const dcm_point &origin, double t)
      : face_(face), grid_(face->uv_grid), from_(from), origin_(origin), t_(t) {}

  dcm_segment *walk(const double p[2], const double q[2]) {
    p_ = p, q_ = q;
    best_ = nullptr;
    const double *side = grid_->cells.frame().step;
    double h = std::min(0.8 * side[0], 0.8 * side[1]);
    if (!(h > 0)) h = 0.8 * side[0] > 0 ? 0.8 * side[0] : (0.8 * side[1] > 0 ? 0.8 * side[1] : 1);
    const double length = std::hypot(q[0] - p[0], q[1] - p[1]);
    if (!std::isfinite(length)) return nullptr;
    const double count = std::floor(length / h) + 1;
    const int steps = length < h ? 2 : (count < kMaxSteps ? static_cast<int>(count) : kMaxSteps);
    int ci = 0, cj = 0;
    cell_of(p, &ci, &cj);
    if (search(ci, cj)) return best_;
    bool corner_pending = true;  // only the first diagonal step looks at the corner cell
    for (int k = 1; k <= steps; ++k) {
      const double f = static_cast<double>(k) / steps;
      const double x[2] = {k == steps ? q[0] : p[0] + f * (q[0] - p[0]), k == steps ? q[1] : p[1] + f * (q[1] - p[1])};
      int ni = 0, nj = 0;
      cell_of(x, &ni, &nj);
      if (ni == ci && nj == cj) continue;  // that cell gave nothing
      bool found = search(ni, nj);
      if (ni != ci && nj != cj) {
        if (!found && corner_pending) found = search(ci, nj);
        corner_pending = false;
      }
      ci = ni, cj = nj;
      if (found) break;
    }
    return best_;
  }

 private:
  void cell_of(const double x[2], int *i, int *j) const {
    *i = grid_->cells.frame().coordinate(0, x[0]);
    *j = grid_->cells.frame().coordinate(1, x[1]);
  }

  bool candidate(const dcm_segment *s) const {
    if (s == from_ || (s->flags & kDcmSegmentRemoved) || s->use->edge_id == from_->use->edge_id) return false;
    if (s->use->flags & kDcmUseDegenerated) return false;
    const dcm *d = face_->owner;
    if (d->points[s->start].local_number == origin_.local_number ||
        d->points[s->end].local_number == origin_.local_number)
      return false;
    double a[2], b[2];
    dcm_segment_uv_ends(s, a, b);
    return dcm_segments_intersect_2d(t_, p_, q_, a, b);
  }

  bool search(int i, int j) {
    bool any = false;
    const int cell[3] = {i, j, 0};
    grid_->cells.for_each_in_cell(grid_->cells.frame().index(cell), [&](int item) {
      dcm_segment *s = face_->segments[item];
      if (!candidate(s)) return true;
      any = true;
      double a[2], b[2];
      dcm_segment_uv_ends(s, a, b);
      const double d2 = dcm_point_segment_distance2_2d(p_, a, b, nullptr);
      if (!best_ || d2 < best_distance2_) best_ = s, best_distance2_ = d2;
      return true;
    });
    return any;
  }

  dcm_face *face_;
  const dcm_uv_grid *grid_;
  const dcm_segment *from_;
  const dcm_point &origin_;
  double t_;
  const double *p_ = nullptr, *q_ = nullptr;
  dcm_segment *best_ = nullptr;
  double best_distance2_ = 0;
};

// Splits the facing segment and its twins at the 3D distance from its
// start; the new piece in `created`.
int split_facing(dcm_face *face, dcm_segment *facing, double distance, dcm_segment **created) {
  *created = nullptr;
  if (int status = dcm_segment_split(facing, distance, created)) return status;
  if (!*created) return 0;
  ++face->thin_strip_split_point_count;
  dcm_mark_twin_faces(facing);
  if (int status = dcm_segment_reinsert(facing)) return status;
  return dcm_segment_reinsert(*created);
}

// Whether the facing point lies within the closeness limit of an end of
// the facing segment, in (u,v) arc length.
bool at_an_end(const dcm *d, const dcm_segment *facing, double uv_abscissa, double limit) {
  return std::fabs(uv_abscissa - d->points[facing->start].uv_abscissa) < limit ||
         std::fabs(uv_abscissa - d->points[facing->end].uv_abscissa) < limit;
}

double touch_tolerance(const dcm_face *face) {
  return 1e-9 * std::hypot(face->uv_max[0] - face->uv_min[0], face->uv_max[1] - face->uv_min[1]);
}

// A cast from one end of a segment: the origin (a copy, since a split may
// move the point table), its (u,v) and xyz, and the unit direction.
struct Cast {
  dcm_point origin;
  double uv[2], xyz[3], n[2];

  // Along the left normal of the segment's chord; false for a zero chord.
  bool from(const dcm_segment *s, int end) {
    origin = dcm_segment_owner(s)->points[end ? s->end : s->start];
    dcm_point_uv(origin, uv);
    xyz_of(origin, xyz);
    return dcm_segment_uv_normal(s, n) == 0;
  }
  // Along the bisector of the corner with the next segment.
  bool bisect(const dcm_segment *next) {
    double m[2];
    if (dcm_segment_uv_normal(next, m) != 0) return false;
    n[0] += m[0], n[1] += m[1];
    const double l = std::hypot(n[0], n[1]);
    if (!(l > 0)) return false;
    n[0] /= l, n[1] /= l;
    return true;
  }
  // The facing segment on one side, with where the line through the origin
  // meets its polyline; none when there is no facing segment or no meeting.
  dcm_segment *across(dcm_face *face, const dcm_segment *s, double side, double t, dcm_line_hit *hit) const {
    const double reach = face->uv_diagonal;
    const double q[2] = {uv[0] + side * reach * n[0], uv[1] + side * reach * n[1]};
    if (std::hypot(q[0] - uv[0], q[1] - uv[1]) < std::sqrt(1e-9) * reach) return nullptr;
    FacingSearch search(face, s, origin, t);
    dcm_segment *facing = search.walk(uv, q);
    const double back[2] = {2 * uv[0] - q[0], 2 * uv[1] - q[1]};
    return facing && dcm_intersect_line_with_segment(facing, back, q, t, hit) ? facing : nullptr;
  }
};

}  // namespace

bool dcm_intersect_line_with_segment(const dcm_segment *g, const double a[2], const double b[2], double tol,
                                     dcm_line_hit *hit) {
  const dcm *d = dcm_segment_owner(g);
  const dcm_edge_use *u = g->use;
  const dcm_point &ps = d->points[g->start], &pe = d->points[g->end];
  double start_uv[2], end_uv[2];
  dcm_segment_uv_ends(g, start_uv, end_uv);
  const PieceEnd first{start_uv, ps.uv_abscissa, ps.abscissa, &ps.x};
  const PieceEnd last{end_uv, pe.uv_abscissa, pe.abscissa, &pe.x};
  auto support = [u](int j) {
    return PieceEnd{u->support_uv + 2 * j, u->cumulative_uv_length[j], u->cumulative_length[j], u->support_xyz + 3 * j};
  };
  // Pieces: start to the next support, the inner supports, the support
  // before the end to the end; a single support interval is the chord.
  const int inner_first = g->first_support + 1, inner_last = g->last_support - 1;
  const int pieces = inner_first > inner_last ? 1 : inner_last - inner_first + 2;
  for (int k = 0; k < pieces; ++k) {
    const PieceEnd e0 = k == 0 ? first : support(inner_first + k - 1);
    const PieceEnd e1 = k == pieces - 1 ? last : support(inner_first + k);
    if (!dcm_segments_intersect_2d(tol, e0.uv, e1.uv, a, b)) continue;
    const double e[2] = {b[0] - a[0], b[1] - a[1]}, f[2] = {e1.uv[0] - e0.uv[0], e1.uv[1] - e0.uv[1]};
    const double w[2] = {e0.uv[0] - a[0], e0.uv[1] - a[1]};
    const double cross = e[0] * f[1] - e[1] * f[0];
    if (std::fabs(cross) < 1e-10) return false;
    const double on_line = w[0] * f[1] - w[1] * f[0], on_piece = w[0] * e[1] - w[1] * e[0];
    // The piece was met within the area tolerance: a parameter that
    // rounding put just past an end (a line through a support vertex)
    // stays at that end.
    const double slack = 2 * tol / std::fabs(cross) + 1e-12;
    auto parameter = [slack](double r, double *out) {
      if (!(r >= -slack && r <= 1 + slack)) return false;
      *out = std::clamp(r, 0.0, 1.0);
      return true;
    };
    double x[2], p = 0;
    if (std::fabs(on_line) >= std::fabs(on_piece)) {
      if (!parameter(on_line / cross, &p)) return false;
      x[0] = a[0] + p * e[0], x[1] = a[1] + p * e[1];
    } else {
      if (!parameter(on_piece / cross, &p)) return false;
      x[0] = e0.uv[0] + p * f[0], x[1] = e0.uv[1] + p * f[1];
    }
    const double piece = std::hypot(f[0], f[1]), along = std::hypot(x[0] - e0.uv[0], x[1] - e0.uv[1]);
    if (along > piece) return false;
    const double r = piece > 0 ? std::clamp(along / piece, 0.0, 1.0) : 0.0;
    hit->uv[0] = x[0], hit->uv[1] = x[1];
    hit->uv_abscissa = e0.uv_abscissa + r * (e1.uv_abscissa - e0.uv_abscissa);
    hit->abscissa = e0.abscissa + r * (e1.abscissa - e0.abscissa);
    for (int c = 0; c < 3; ++c) hit->xyz[c] = e0.xyz[c] + r * (e1.xyz[c] - e0.xyz[c]);
    return true;
  }
  return false;
}

int dcm_split_thin_strip_at_vertex(dcm_face *face, dcm_segment *s, int end, double r2, double t) {
  if (!face->uv_grid) return -1;
  const dcm *d = face->owner;
  Cast cast;
  if (!cast.from(s, end)) return 0;
  const double close = 1e-8 * face->uv_diagonal;
  for (const double side : {1.0, -1.0}) {
    dcm_line_hit hit;
    dcm_segment *facing = cast.across(face, s, side, t, &hit);
    if (!facing) continue;
    double a[3], b[3];
    xyz_of(d->points[facing->start], a);
    xyz_of(d->points[facing->end], b);
    if (dcm_point_segment_distance2_3d(cast.xyz, a, b, nullptr) > (d->legacy ? kLegacyThinWidth2 : kThinWidth2) * r2)
      continue;  // not thin
    const double margin = (d->legacy ? kLegacyFacingMargin : kFacingMargin) * dcm_distance_3d(cast.xyz, hit.xyz);
    const double from_start = hit.abscissa - d->points[facing->start].abscissa;
    const double to_end = d->points[facing->end].abscissa - hit.abscissa;
    if (margin < 1e-20 || margin >= from_start || margin >= to_end) continue;
    if (at_an_end(d, facing, hit.uv_abscissa, close) || dcm_segment_locked(facing)) continue;
    dcm_segment *created = nullptr;
    if (int status = split_facing(face, facing, from_start, &created)) return status;
  }
  return 0;
}

int dcm_split_thin_strip_at_vertex_increased(dcm_face *face, dcm_segment *s, int end, qv::ordered_pair_key_set *pairs,
                                             double t) {
  if (!face->uv_grid) return -1;
  const dcm *d = face->owner;
  const int origin_index = end ? s->end : s->start;
  Cast cast;
  if (!cast.from(s, end)) return 0;
  if (end && s->next && !cast.bisect(s->next)) return 0;
  const double close = 1e-8 * face->uv_diagonal;
  for (const double side : {1.0, -1.0}) {
    dcm_line_hit hit;
    dcm_segment *facing = cast.across(face, s, side, t, &hit);
    if (!facing) continue;
    const double width = dcm_distance_3d(cast.xyz, hit.xyz);
    if (width < 1e-20) continue;
    if (at_an_end(d, facing, hit.uv_abscissa, close) || dcm_segment_locked(facing)) continue;
    if (facing->length == 0) return -1;
    if (width / facing->length >= kIncreasedThin) continue;
    const double from_start = hit.abscissa - d->points[facing->start].abscissa;
    const double margin = std::min(from_start, d->points[facing->end].abscissa - hit.abscissa);
    if (std::fabs(margin / width - 1) < kIncreasedMargin || width > margin) continue;
    // A point made by a split never casts back onto the edge that made it.
    if (qv::key_set_find(pairs, qv::int_pair{facing->use->edge_id, origin_index})) continue;
    dcm_segment *created = nullptr;
    if (int status = split_facing(face, facing, from_start, &created)) return status;
    if (created && qv::key_set_insert(pairs, qv::int_pair{s->use->edge_id, facing->end}) == 0) return kNoMemory;
  }
  return 0;
}

namespace {

bool thin_strip_ready(dcm_face *face, int *status) {
  *status = 0;
  if (face->segment_count == 0) return false;
  if (!face->uv_grid) *status = dcm_build_face_uv_grid(face);
  if (*status) return false;
  face->flags &= static_cast<std::uint8_t>(~kDcmFaceToProcess);
  return true;
}

bool castable(const dcm_edge_use &u) { return !(u.flags & kDcmUseDegenerated) && u.first_segment; }

}  // namespace

int dcm_split_thin_strips_in_face(dcm_face *face) {
  int status = 0;
  if (!thin_strip_ready(face, &status)) return status;
  const double t = touch_tolerance(face);
  for (int i = 0; i < face->use_count; ++i) {
    if (!castable(face->uses[i])) continue;
    for (dcm_segment *s = face->uses[i].first_segment; s; s = s->next) {
      double r2 = dcm_segment_chord2(s);
      bool sharp = false;
      if (s->prev) {
        r2 = std::max(r2, dcm_segment_chord2(s->prev));
        sharp = dcm_segments_uv_cosine(s->prev, s) < kStraight;
      }
      if (!s->prev || sharp)
        if (int st = dcm_split_thin_strip_at_vertex(face, s, 0, r2, t)) return st;
      if (int st = dcm_split_thin_strip_at_vertex(face, s, 1, r2, t)) return st;
    }
  }
  return 0;
}

int dcm_split_thin_strips_in_face_increased(dcm_face *face) {
  int status = 0;
  if (!thin_strip_ready(face, &status)) return status;
  const int capacity = face->local_point_count < 30 ? 5 : face->local_point_count / 5;
  std::unique_ptr<qv::ordered_pair_key_set, PairsFree> pairs(
      qv::key_set_new<qv::ordered_pair_key>(capacity, capacity));
  if (!pairs) return kNoMemory;
  const double t = touch_tolerance(face);
  for (int i = 0; i < face->use_count; ++i) {
    if (!castable(face->uses[i])) continue;
    dcm_segment *first = face->uses[i].first_segment;
    if (int st = dcm_split_thin_strip_at_vertex_increased(face, first, 0, pairs.get(), t)) return st;
    for (dcm_segment *s = first; s; s = s->next)
      if (int st = dcm_split_thin_strip_at_vertex_increased(face, s, 1, pairs.get(), t)) return st;
  }
  return 0;
}
