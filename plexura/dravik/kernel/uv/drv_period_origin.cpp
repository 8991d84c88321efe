// The period origin of a periodic face and the dissociation of its uv
// points across periods.

#include "plexura/dravik/kernel/uv/drv_period_origin.h"

#include <algorithm>
#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_face_domain.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr int kBins = 500;
constexpr int kReach = 29;       // smoothing reach, bins
// A seam point lying in a single bin loads 2 * 164 + 1 = 329 of the 500 bins, leaving 171 on the
// far side of the period.
constexpr int kSeamSpread = 164;  // bins loaded on each side of a seam point

int trace_level(const drv_face *face) {
  return face->cad && face->cad->session ? face->cad->session->tolerances.trace_level : 0;
}

bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }

// A live edge use of the face that is not an isolated internal point.
bool live_boundary(const drv_edge *e) { return live(e) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT); }

// The bin of x in a histogram of one period from lo; computed as a double so
// a far or non-finite coordinate cannot overflow (NaN goes to bin 0).
int bin_of(double x, double lo, double period) {
  // With lo 0 and period 10 a bin is 0.02 wide, so x = 3.05 falls in bin 152. Values outside the
  // period are clamped to bin 0 or 499, not wrapped.
  const double b = std::floor((x - lo) / (period / kBins));
  if (!(b > 0)) return 0;
  return b >= kBins - 1 ? kBins - 1 : static_cast<int>(b);
}

// Loads both end bins and those between, in either order of a and b. Nothing wraps here, so both
// must already be valid bins, as bin_of returns.
void add_range(double *h, int a, int b, double w) {
  if (a > b) std::swap(a, b);
  for (int k = a; k <= b; ++k) h[k] += w;
}

// The second modulo is needed because % keeps the sign of a negative number: -3 becomes 497, and
// 502 becomes 2.
int wrap(int b) { return ((b % kBins) + kBins) % kBins; }

// Seam points of the input edge the use comes from load the bins around
// them in each periodic direction.
void load_seam_points(const drv_edge *e, const int *periodic, const double *lo, const double *period,
                      double **h) {
  const drv_cad *cad = e->face->cad;
  if (cad->seam_points.count <= 0 || !cad->seam_point_map || !cad->original_edge_map) return;
  int input_edge = 0;
  // Seam points are keyed by input edge, so the use's original curve id is translated first.
  if (!drv_intmap_find(cad->original_edge_map, e->original_curve_id, &input_edge) || input_edge == 0) return;
  drv_intmultimap_iter it{cad->seam_point_map, 0, 0, 0};
  drv_intmultimap_iter_begin(&it, &input_edge);
  for (int entry = drv_intmultimap_next(&it); entry != 0; entry = drv_intmultimap_next(&it)) {
    const int number = drv_intmultimap_value(cad->seam_point_map, entry);
    // Seam point numbers start at 1; those outside the table are skipped.
    if (number < 1 || number > cad->seam_points.count) continue;
    const double *s = cad->seam_points.xyz + 3LL * (number - 1);
    int nearest = e->first;
    double best = HUGE_VAL;
    // The last point is not tried, so that on a polyline of two or more points nearest + 1 is
    // still a point of the edge.
    for (int j = e->first; j < e->last; ++j) {
      const double d = drv_dist_3d(drv_edge_point(e, j) + 3, s);
      if (d < best) best = d, nearest = j;
    }
    for (int d = 0; d < 2; ++d) {
      if (!periodic[d]) continue;
      int a = bin_of(drv_edge_point(e, nearest)[1 + d], lo[d], period[d]);
      int b = bin_of(drv_edge_point(e, nearest + 1)[1 + d], lo[d], period[d]);
      if (a > b) std::swap(a, b);
      // The segment at the seam point gets 2000 per bin and its surroundings 660, far above the 1
      // of an ordinary inner segment, which pushes the origin away from the seam point.
      add_range(h[d], a, b, 2000);
      for (int k = 1; k <= kSeamSpread; ++k) {
        // Unlike add_range, the spread wraps, because bins 499 and 0 are neighbours on the period.
        h[d][wrap(b + k)] += 660;
        h[d][wrap(a - k)] += 660;
      }
    }
  }
}

// True when the segment ab wraps around a period in a periodic direction.
bool jumps(const double *a, const double *b, const int *periodic, const double *period) {
  for (int d = 0; d < 2; ++d) {
    if (!periodic[d]) continue;
    const double diff = b[1 + d] - a[1 + d];
    const double plain = std::fabs(diff);
    // Moving by one period makes the step shorter exactly when it exceeds half a period. With
    // period 10, going from 9.8 to 0.3 is a step of 9.5, but 0.5 after the move, so it jumps; 2 to
    // 4 does not.
    if (plain > std::fabs(diff + period[d]) || plain > std::fabs(diff - period[d])) return true;
  }
  return false;
}

// Adds one polyline to the histogram of each periodic direction, with weights that tell how badly
// a period origin there would cut it.
void load_edge(const drv_edge *e, const int *periodic, const double *lo, const double *period,
               const double *extent, double **h) {
  if (!e->points || e->last < e->first) return;
  double span_lo[2] = {HUGE_VAL, HUGE_VAL}, span_hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (int j = e->first; j <= e->last; ++j) {
    const double *p = drv_edge_point(e, j);
    for (int d = 0; d < 2; ++d) {
      span_lo[d] = std::fmin(span_lo[d], p[1 + d]);
      span_hi[d] = std::fmax(span_hi[d], p[1 + d]);
    }
  }
  bool narrow[2];
  // An edge is narrow in a direction when it covers under 5 % of the face's extent: with extent
  // 10, a span of 0.3 qualifies. Such an edge runs nearly parallel to an origin line, so its bins
  // weigh far more.
  for (int d = 0; d < 2; ++d) narrow[d] = span_hi[d] - span_lo[d] < 0.05 * extent[d];
  load_seam_points(e, periodic, lo, period, h);
  for (int j = e->first; j < e->last; ++j) {
    const double *a = drv_edge_point(e, j), *b = drv_edge_point(e, j + 1);
    // The bins between the ends of a wrapping segment are the ones it does not cross; filling them
    // would load almost the whole period.
    if (jumps(a, b, periodic, period)) continue;
    const bool end = j == e->first || j + 1 == e->last;
    for (int d = 0; d < 2; ++d) {
      if (!periodic[d]) continue;
      // The first and last segments weigh a thousand times more than inner ones, keeping the
      // origin away from edge ends: 1e3 against 1, or 1e6 against 1e3 on a narrow edge.
      const double w = narrow[d] ? (end ? 1e6 : 1e3) : (end ? 1e3 : 1.0);
      add_range(h[d], bin_of(a[1 + d], lo[d], period[d]), bin_of(b[1 + d], lo[d], period[d]), w);
    }
  }
}

// Spreads each loaded bin over its neighbours with a Gaussian fall-off,
// almost nothing past the first empty neighbour; the least loaded bin.
int least_loaded_bin(const double *h, double *smooth) {
  // Contributions are computed from h and added to the copy, so the order in which bins are
  // visited does not feed back into the weights.
  std::copy(h, h + kBins, smooth);
  for (int b = 0; b < kBins; ++b) {
    const double c = h[b];
    if (!(c > 0)) continue;
    for (int side = -1; side <= 1; side += 2) {
      bool open = true;
      for (int k = 1; k <= kReach; ++k) {
        // The factor is about 0.37 at 5 bins and about 2e-15 at 29, where the reach ends.
        const double w = std::exp(-(0.2 * k) * (0.2 * k)) * c;
        const int n = wrap(b + side * k);
        if (open && !(h[n] > 0)) open = false;
        // Past the first empty bin the load is cut to a millionth. Empty bins still receive a
        // trace of it, which ranks those farther from a loaded bin as better.
        smooth[n] += open ? w : 1e-6 * w;
      }
    }
  }
  // On a tie the lowest bin wins, so a histogram without load yields bin 0.
  return static_cast<int>(std::min_element(smooth, smooth + kBins) - smooth);
}

}  // namespace

// Counts the ends of seam edges per vertex, chooses the vertex with most of them, and copies its
// position from an edge that meets it. Status 0 with found still 0 means the face has no seam
// vertex.
int drv_face_seam_reference_point(drv_face *face, double *point, int *found) {
  *found = 0;
  if (!face || face->edge_use_count <= 0 || !face->edge_uses.items) return QUORVANE_STATUS_NOMEM;
  drv_cad *cad = face->cad;
  drv_intmap *counts = drv_intmap_new(std::max(1, face->edge_use_count), face->edge_use_count);
  if (!counts) return QUORVANE_STATUS_NOMEM;
  auto count_ends = [&](const drv_edge *e) {
    // Ends are counted by representative point, so a closed curve adds 2 to its single vertex.
    // False means the map could not store a count.
    for (int end = 0; end < 2; ++end) {
      const int rep = drv_point_rep_id(cad, e->end_point_ids[end]);
      if (rep <= 0) continue;
      int c = 0;
      drv_intmap_find(counts, rep, &c);
      if (drv_intmap_set(counts, rep, c + 1) == 0) return false;
    }
    return true;
  };
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!live_boundary(e)) continue;
    const drv_edge *counted = nullptr;
    // A use flagged as closing is counted itself. Otherwise another live use of the same curve
    // class on this face is sought and that one's ends are counted; with two such uses each pass
    // counts the other, so both are included once.
    if (e->flags2 & DRV_EDGE_CLOSING) {
      counted = e;
    } else if (const drv_topo_class *k = drv_curve_class(cad, e->curve_id); k && k->members) {
      // The same curve bounding the face twice is a seam.
      for (int m = 0; m < k->members->count && !counted; ++m) {
        const drv_edge *g = drv_curve_edge(cad, k->members->items[m]);
        if (g != e && live(g) && g->face == face) counted = g;
      }
    }
    if (counted && !count_ends(counted)) {
      drv_intmap_free(counts);
      return QUORVANE_STATUS_NOMEM;
    }
  }
  // The vertex most seam ends meet at; ties go to the longer incident edges.
  int chosen = 0, best_count = 0;
  double best_length = -1;
  for (int s = 1; s <= counts->count; ++s) {
    const int rep = counts->keys[s], c = counts->values[s];
    // A vertex with fewer seam ends cannot win, so its edge lengths are not summed.
    if (c < best_count) continue;
    double length = 0;
    const drv_topo_class *k = drv_point_class(cad, rep);
    for (int m = 1; k && k->curve_ids && m <= k->curve_ids->count; ++m) {
      const drv_edge *e = drv_curve_edge(cad, k->curve_ids->keys[m]);
      if (live(e) && !(e->flags1 & DRV_EDGE_DEGENERATE)) length += e->xyz_length;
    }
    // A higher count wins whatever the length: 4 ends with length 1 beat 2 ends with length 50. At
    // equal counts the longer sum wins, and the earlier entry stays on a full tie.
    if (c > best_count || length > best_length) chosen = rep, best_count = c, best_length = length;
  }
  drv_intmap_free(counts);
  if (chosen == 0) return 0;
  const drv_topo_class *k = drv_point_class(cad, chosen);
  for (int m = 1; k && k->curve_ids && m <= k->curve_ids->count; ++m) {
    const drv_edge *e = drv_curve_edge(cad, k->curve_ids->keys[m]);
    if (!live(e) || (e->flags1 & DRV_EDGE_DEGENERATE) || !e->points) continue;
    // An edge closed on the chosen vertex matches at its first end. If neither end matches, -1
    // leads on to the next edge.
    const int which = drv_point_rep_id(cad, e->end_point_ids[0]) == chosen   ? e->first
                      : drv_point_rep_id(cad, e->end_point_ids[1]) == chosen ? e->last
                                                                             : -1;
    if (which < 0) continue;
    // The position in space starts at the fourth double of a polyline point.
    std::copy_n(drv_edge_point(e, which) + 3, 3, point);
    *found = 1;
    return 0;
  }
  return 0;
}

// Maps the seam vertex of each earlier partner face onto this one and takes the uv of the closest
// hit. Returns -1 when the face belongs to no periodic group; origin is written only together with
// found.
int drv_face_period_origin_from_images(drv_face *face, double *origin, int *found) {
  *found = 0;
  const drv_cad *cad = face ? face->cad : nullptr;
  const drv_periodicity *p = cad ? cad->periodicity : nullptr;
  int group = 0;
  if (!p || !p->face_group_of || !p->face_groups || !drv_intmap_find(p->face_group_of, face->id, &group))
    return -1;
  double best = HUGE_VAL, best_uv[2] = {0, 0};
  // Partners processed before this face: their seam vertex carried here.
  drv_intmultimap_iter it{p->face_groups, 0, 0, 0};
  drv_intmultimap_iter_begin(&it, &group);
  for (int entry = drv_intmultimap_next(&it); entry != 0; entry = drv_intmultimap_next(&it)) {
    const int q = drv_intmultimap_value(p->face_groups, entry);
    // Only partners with a lower id are used, and face q is stored at position q - 1.
    drv_face *partner = q >= 1 && q < face->id && q <= cad->face_count ? drv_cad_face(cad, q - 1) : nullptr;
    if (!partner || !drv_face_is_periodic(partner)) continue;
    double seam[3], image[3], uv[2] = {0, 0}, d2 = HUGE_VAL;
    int seen = 0;
    if (const int status = drv_face_seam_reference_point(partner, seam, &seen); status != 0) return status;
    if (!seen) continue;
    // The pair is ordered from partner to this face, because the transform carries the partner's
    // point here.
    const int key[2] = {q, face->id};
    const int *index = drv_pairmap_find(p->face_transform_index, key);
    if (!index || *index < 0 || *index >= p->face_transform_count) continue;
    const drv_transform_pair &t = p->face_transforms[*index];
    if (const int status = t.fn(seam, image, t.data); status != 0) return status;
    if (const int status = drv_face_closest_uv(image, face, &d2, uv); status != 0) return status;
    if (d2 < best) best = d2, best_uv[0] = uv[0], best_uv[1] = uv[1];
  }
  const double tolerance = cad->session ? cad->session->tolerances.periodic_tolerance : 0.0;
  // Both limits are squared. Tolerance 0.1 and diagonal 5 give min(0.01, 0.0025) = 0.0025. Without
  // a session the tolerance is 0, so only a distance of exactly 0 is accepted.
  const double reach = std::min(tolerance * tolerance, 1e-4 * face->xyz_diagonal * face->xyz_diagonal);
  if (best <= reach) {
    origin[0] = best_uv[0];
    origin[1] = best_uv[1];
    *found = 1;
  }
  return 0;
}

// Prefers an origin matching the periodic partners, so that both faces are cut at corresponding
// places; otherwise it takes the least loaded bin of a histogram in each periodic direction.
int drv_face_best_period_origin(drv_face *face, double *origin) {
  if (!face || !face->cad_face || !origin) return -1;
  if (drv_face_is_periodic(face)) {
    int found = 0;
    double image[2] = {origin[0], origin[1]};
    const int status = drv_face_period_origin_from_images(face, image, &found);
    // A nonzero status ends the search here, without trying the histograms.
    if (status != 0 || found) {
      if (found) origin[0] = image[0], origin[1] = image[1];
      return status;
    }
  }
  int periodic[2] = {0, 0};
  double period[2] = {0, 0};
  if (quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0],
                                                &period[1]) != 0 ||
      (!periodic[0] && !periodic[1]))
    return -1;
  // The period is a divisor for the bin width, so zero or non-finite values are refused, but only
  // in directions that are periodic.
  for (int d = 0; d < 2; ++d)
    if (periodic[d] && !(period[d] != 0 && std::isfinite(period[d]))) return -1;
  // Two histograms and their smoothed copies.
  double *storage = qv::alloc_array<double>(4LL * kBins);
  if (!storage) return QUORVANE_STATUS_NOMEM;
  double *h[2] = {storage, storage + kBins};
  const double lo[2] = {face->uv_min[0], face->uv_min[1]};
  for (int i = 0; face->edge_uses.items && i < face->edge_use_count; ++i)
    if (const drv_edge *e = drv_face_edge(face, i)) load_edge(e, periodic, lo, period, face->uv_extent, h);
  // A direction that is not periodic keeps the face's lower bound as its origin.
  origin[0] = lo[0];
  origin[1] = lo[1];
  for (int d = 0; d < 2; ++d) {
    if (!periodic[d]) continue;
    const int b = least_loaded_bin(h[d], storage + (2 + d) * kBins);
    // The origin is the lower edge of the bin: with lo -5, period 10 and bin 125, it is -5 + 125 *
    // 0.02 = -2.5.
    origin[d] = lo[d] + b * (period[d] / kBins);
  }
  quorvane_free(storage);
  return 0;
}

// Moves each live polyline into the window starting at origin, then compares the shifts of all
// ends sharing a uv point. An end shifted differently from the first one seen is split off.
int drv_face_dissociate(drv_face *face, const double *origin) {
  if (!face || !origin) return -1;
  const int n = face->edge_use_count;
  const int capacity = std::max(2, n);
  drv_intmap *maps[2] = {drv_intmap_new(capacity, capacity), drv_intmap_new(capacity, capacity)};
  int *shifts = qv::alloc_array<int>(4LL * capacity);  // u first, u last, v first, v last per use
  auto release = [&] {
    drv_intmap_free(maps[0]);
    drv_intmap_free(maps[1]);
    quorvane_free(shifts);
  };
  if (!maps[0] || !maps[1] || !shifts) {
    release();
    return QUORVANE_STATUS_NOMEM;
  }
  // Measured from the bounds as they stand before the points move, so it has to precede the bounds
  // call at the end.
  face->period_shift[0] = origin[0] - face->uv_min[0];
  face->period_shift[1] = origin[1] - face->uv_min[1];
  for (int i = 0; i < n; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!e) continue;
    e->flags1 |= DRV_EDGE_JOINED;
    // All uses are moved before ends are compared, because a uv point's ends may belong to
    // different uses.
    if (live(e) && e->points) drv_edge_rewindow(e, origin, shifts + 4 * i, shifts + 4 * i + 2);
  }
  const int level = trace_level(face);
  int status = 0;
  for (int i = 0; i < n && status == 0; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!live(e)) continue;
    for (int end = 0; end < 2 && status == 0; ++end) {
      const int index = e->end_uv_points[end];
      if (index <= 0 || index >= face->uv_point_classes.count || !drv_face_uv_class(face, index)) continue;
      drv_uv_point_class *k = drv_face_uv_class(face, index);
      // The representative is the key, so ends with different ids in one class are compared with
      // each other.
      const int g = k->rep_index;
      bool apart = false;
      for (int d = 0; d < 2; ++d) {
        // For use 3, v at the last point is entry 4 * 3 + 2 * 1 + 1 = 15.
        const int count = shifts[4 * i + 2 * d + end];
        int known = 0;
        // The first end to arrive sets the reference shift for the class; later ones are checked
        // against it in both directions before a decision is made.
        if (drv_intmap_find(maps[d], g, &known)) {
          apart = apart || known != count;
        } else if (drv_intmap_set(maps[d], g, count) == 0) {
          status = QUORVANE_STATUS_NOMEM;
        }
      }
      if (!apart || status != 0) continue;
      // The same uv point would lie in two places.
      if (k->side_states & DRV_UV_NO_DISSOCIATION) {
        if (level > 69) drv_send_format(face->cad->session, 0, "  dissociation aborted (dspl) @%i \n", face->id);
        continue;
      }
      if (level > 69) drv_send_format(face->cad->session, 0, "  dissociation @%i \n", face->id);
      // A class with a single member has nothing to be separated from, so no split is attempted.
      if (k->member_count > 1 && drv_face_point_class_split(e, index) == 0) status = QUORVANE_STATUS_NOMEM;
    }
  }
  release();
  // Runs even after a failed split, since the polylines have already been moved by then.
  drv_face_uv_bounds(face);
  return status;
}
