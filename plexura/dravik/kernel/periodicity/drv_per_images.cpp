// The images of every extremity trial point on the other side of a
// pairing: the nearest extremity there, and a new interior trial point where
// the image falls inside a curve.

#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "plexura/dravik/kernel/model/drv_predicates.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Builds the trial points of one pairing and links each extremity to its images on the opposite
// side. drv_per_build_trial_points drives the work: it collects the extremities of side 1, then of
// side 2, has the grids filled, and calls drv_per_compute_images. That pass moves each extremity
// through the pairing's transform or inverse, queries what lies nearest, and records an extremity,
// a new interior point, or both. The queries read the grids and the trial_index maps, so these
// must exist first; the maps live only during the image pass. The first non-zero status ends the
// work.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }
// Without a session the tolerance is 0, so any positive distance counts as beyond.
double tolerance(const drv_cad *cad) { return cad->session ? cad->session->tolerances.periodic_tolerance : 0.0; }

// The nearest item of the other side's grid: 0 (item -1 when none), -1.
int nearest(drv_cad *cad, drv_periodicity *p, const drv_trial_point *t, const double *q, drv_grid_distance_fn fn,
            const int **value, int *beyond, double *distance) {
  drv_grid_search search{p, t->side == 1 ? 2 : 1};
  const drv_bucket_grid *grid = search.side == 1 ? p->point_grid1 : p->point_grid2;
  const drv_pairmultimap *items = search.side == 1 ? p->grid_items1 : p->grid_items2;
  *value = nullptr;
  *beyond = 0;
  *distance = HUGE_VAL;
  if (!grid || !items) return -1;
  int found = 0, item = -1;
  if (drv_per_grid_nearest(grid, q, fn, &search, &found, &item, distance) != 0) return -1;
  *beyond = *distance > tolerance(cad) ? 1 : 0;
  // Finding nothing is a success with *value still null, so callers must test the pointer. An item
  // the grid reports but the item map lacks is an error instead.
  if (!found) return 0;
  *value = qv::key_multimap_get(items, item, 1);
  return *value ? 0 : -1;
}

}  // namespace

// Goes from grid item to trial point in two steps: the item's first value is a point id, and the
// opposite side's trial_index map turns that id into an array index. It therefore works only while
// drv_per_compute_images has the maps built. Interior points are not entered there, so the answer
// is a point that existed before the pass began.
int drv_per_nearest_trial_point(drv_cad *cad, drv_periodicity *p, const drv_trial_point *t, const double *q,
                                int *number, int *beyond, double *distance) {
  const int *value = nullptr;
  *number = -1;
  if (nearest(cad, p, t, q, drv_point_distance_callback, &value, beyond, distance) != 0) return -1;
  if (!value) return 0;
  int index = -1;
  if (!drv_intmap_find(t->side == 1 ? p->trial_index2 : p->trial_index1, value[0], &index) || index < 0 ||
      index >= p->trial_point_count)
    return -1;
  *number = p->trial_points[index].number;
  return 0;
}

// The index is a position in the opposite side's edges_bis table and stays -1 when the grid finds
// nothing.
int drv_per_nearest_curve(drv_cad *cad, drv_periodicity *p, const drv_trial_point *t, const double *q, int *index,
                          int *beyond, double *distance) {
  const int *value = nullptr;
  *index = -1;
  if (nearest(cad, p, t, q, drv_segment_distance_callback, &value, beyond, distance) != 0) return -1;
  if (value) *index = value[0];
  return 0;
}

namespace {

// Whether Y can be cut into the curve E at (s, u): strictly inside every
// live use of its class, and away from E's ends.
bool splittable(drv_cad *cad, const drv_edge *E, const double *y, int s, double u) {
  bool ok = true;
  const drv_topo_class *c = drv_curve_class(cad, E->curve_id);
  for (int k = 0; c && c->members && k < c->members->count; ++k) {
    const int curve = c->members->items[k];
    const drv_edge *m = drv_curve_edge(cad, curve);
    if (!m || (m->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE))) continue;
    double w = 0.0;
    int segment = 0;
    // Y is projected again on each member because s and u refer to the points of E and mean
    // nothing on another edge. One failing member is enough to refuse, but the loop goes on so
    // that each blocking curve is traced.
    drv_edge_closest_point(y, m, &w, &segment, HUGE_VAL);
    if (!drv_edge_position_is_interior(m, segment, w)) {
      ok = false;
      if (trace_level(cad) >= 100)
        drv_send_format(cad->session, 0, "Can't split curve %d : associate the point with the nearest pid\n",
                        m->curve_id);
    }
  }
  return ok && drv_edge_position_far_from_ends(cad, E, s, u);
}

// A new interior trial point on periodic curve m of the other side of the
// trial point at index i, image of it. 0 or -5.
int add_interior(drv_periodicity *p, int i, int m, const drv_edge *E, int s, double u) {
  if (p->trial_point_count >= p->trial_point_capacity &&
      drv_trial_points_resize(p, p->trial_point_capacity > 0 ? 2 * p->trial_point_capacity : 2) != 0)
    return kNoMemory;
  // Taken only after the resize, which may move the array and leave an earlier reference dangling.
  drv_trial_point &t = p->trial_points[i];
  const int number = p->trial_point_count + 1;
  const double *a = drv_edge_point(E, s), *b = drv_edge_point(E, s + 1);
  double uv[2], xyz[3];
  // Linear interpolation between sampled points s and s + 1, whose records hold uv from slot 1 and
  // xyz from slot 3. With u = 0.25, an x going from 0 to 4 gives 1.
  for (int k = 0; k < 2; ++k) uv[k] = a[1 + k] + u * (b[1 + k] - a[1 + k]);
  for (int k = 0; k < 3; ++k) xyz[k] = a[3 + k] + u * (b[3 + k] - a[3 + k]);
  const int images[3] = {t.number, 0, 0};
  drv_trial_point &n = p->trial_points[number - 1];
  // The side is stored negated, so an interior image of a side 1 point carries -1. Its first image
  // is the source point, which makes the link mutual.
  drv_trial_point_set(&n, number, DRV_TRIAL_INTERIOR, 0, const_cast<drv_edge *>(E), s, u, uv, xyz, -t.side, images);
  n.image_count = 1;
  p->trial_point_count = number;
  // Slot 0 may already hold the nearest extremity; the new number then goes to slot 1. The caller
  // resets the count for each source, so a source gets at most two images here.
  t.images[t.image_count++] = number;
  drv_edges_bis_entry *table = t.side == 1 ? p->edges_bis2 : p->edges_bis1;
  return drv_edges_bis_insert_point(p->trial_points, &table[m], number, s, nullptr, 0, u);
}

}  // namespace

int drv_per_compute_images(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing) {
  drv_intmap_free(p->trial_index1);
  drv_intmap_free(p->trial_index2);
  const int n1 = p->edges_bis_count1 > 0 ? p->edges_bis_count1 : 1;
  const int n2 = p->edges_bis_count2 > 0 ? p->edges_bis_count2 : 1;
  p->trial_index1 = drv_intmap_new(n1, n1);
  p->trial_index2 = drv_intmap_new(n2, n2);
  int status = p->trial_index1 && p->trial_index2 ? 0 : kNoMemory;
  for (int i = 0; status == 0 && i < p->trial_point_count; ++i) {
    const drv_trial_point &t = p->trial_points[i];
    if (drv_intmap_set(t.side == 1 ? p->trial_index1 : p->trial_index2, t.point, i) == 0) status = kNoMemory;
  }
  const int level = trace_level(cad);
  // Points made below are not sources; indices, not pointers, survive the
  // array's growth.
  const int sources = p->trial_point_count;
  for (int i = 0; status == 0 && i < sources; ++i) {
    const drv_edge *e = p->trial_points[i].edge;
    const int number = p->trial_points[i].number;
    const int side = p->trial_points[i].side;
    if (!e) {
      status = -1;
      break;
    }
    // Choose the end of the edge whose representative id is this point; if the first end does not
    // match, the last is taken. The offset 3 skips to xyz.
    const double *x = drv_edge_point(e, p->trial_points[i].point == drv_point_rep_id(cad, e->end_point_ids[0])
                                            ? e->first
                                            : e->last) +
                      3;
    double y[3];
    status = side == 1 ? pairing->transform(x, y, pairing->transform_data)
                       : pairing->inverse(x, y, pairing->inverse_data);
    if (status != 0) break;
    if (level >= 100) drv_send_format(cad->session, 0, "computing nearest pid to f(%d)\n", number);
    int np = -1, bp = 0, m = -1, bc = 0;
    double dp = HUGE_VAL, dc = HUGE_VAL;
    if ((status = drv_per_nearest_trial_point(cad, p, &p->trial_points[i], y, &np, &bp, &dp)) != 0) break;
    p->trial_points[i].image_count = 0;
    const auto take_nearest = [&] {
      if (np != -1) {
        p->trial_points[i].images[0] = np;
        p->trial_points[i].image_count = 1;
      }
    };
    if (!bp) take_nearest();
    if (!(e->flags3 & DRV_EDGE_ISOLATED_POINT)) {
      if (level >= 100) drv_send_format(cad->session, 0, "computing projection of f(%d)\n", number);
      if ((status = drv_per_nearest_curve(cad, p, &p->trial_points[i], y, &m, &bc, &dc)) != 0) break;
      bool project = true;
      // A curve beyond tolerance is projected on only if it is nearer than a point that is also
      // beyond. With tolerance 0.1, dp = 0.05 and dc = 0.3 keep just the point; dp = 0.5 and dc =
      // 0.3 go on to the projection.
      if (bc && (!bp || dp <= dc)) {
        if (bp) take_nearest();
        project = false;
      }
      bool added = false;
      const drv_edges_bis_entry *other = side == 1 ? p->edges_bis2 : p->edges_bis1;
      const int other_count = side == 1 ? p->edges_bis_count2 : p->edges_bis_count1;
      if (project && m >= 0 && m < other_count && other[m].edge) {
        const drv_edge *E = other[m].edge;
        double u = 0.0;
        int s = 0;
        drv_edge_closest_point(y, E, &u, &s, HUGE_VAL);
        // Projections in the outer 5% of the first or last segment count as the curve's end, so u
        // = 0.03 on the first segment makes no new point.
        const bool at_end = (s == E->first && u < 0.05) || (s + 1 == E->last && u > 0.95);
        if (!at_end && splittable(cad, E, y, s, u)) {
          if ((status = add_interior(p, i, m, E, s, u)) != 0) break;
          added = true;
        }
      }
      // Both are beyond tolerance and the nearer curve could not be cut, so the nearest extremity
      // serves as a last resort.
      if (project && !added && bp && bc && dc < dp) take_nearest();
    }
    if (level >= 100) drv_send_format(cad->session, 0, "computing pure image of f(%d)\n", number);
    // Reached, for example, when the point is beyond tolerance, the curve is within it, and no cut
    // was possible. One source without an image fails the whole pass.
    if (p->trial_points[i].image_count == 0) {
      if (level >= 20) drv_send_format(cad->session, 0, "point %d has no images\n", number);
      status = -1;
      break;
    }
    // This does not stop the pass: the image is kept, the conflict is counted, and the warning is
    // sent at any trace level.
    if (bp && bc) {
      drv_send_format(cad->session, 0, "Warning : non respect of the periodic tolerance for point %d\n", number);
      ++p->tolerance_conflict_count;
    }
  }
  // The loop leaves by break, not return, so that the maps are released on failure too.
  drv_intmap_free(p->trial_index1);
  drv_intmap_free(p->trial_index2);
  p->trial_index1 = p->trial_index2 = nullptr;
  return status;
}

int drv_per_build_trial_points(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing) {
  const bool trace = trace_level(cad) >= 100;
  if (trace) drv_send_message(cad->session, 0, "field one extremities\n");
  p->trial_point_count = 0;
  if (const int s = drv_per_trial_extremities(cad, p, 1); s != 0) return s;
  if (trace) drv_send_message(cad->session, 0, "field two extremities\n");
  // The counts mark where groups end in the one array. With 4 extremities on each side,
  // extremity_count1 is 4, extremity_count is 8, and interior points are numbered from 9.
  p->extremity_count1 = p->trial_point_count;
  if (const int s = drv_per_trial_extremities(cad, p, 2); s != 0) return s;
  if (trace) drv_send_message(cad->session, 0, "computing the possible images\n");
  p->extremity_count = p->trial_point_count;
  if (const int s = drv_per_segment_grids(cad, p, pairing); s != 0) return s;
  if (const int s = drv_per_compute_images(cad, p, pairing); s != 0) return s;
  return drv_edges_bis_alloc_marks(p);
}
