// The extremity trial points of a pairing's periodic curves and the grids
// of each side's segments and curve ends.

#include <cmath>

#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Creates the trial points at the ends of each side's curves and fills the grids that nearest
// queries search. The first step starts each curve's trial list with its two ends, giving curves
// that meet in a point the same trial number. The second registers segments under positive ids and
// curve ends under negative ones, the signs by which the distance callbacks tell them apart. Both
// steps read the curve tables, which must be built beforehand.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

}  // namespace

int drv_per_trial_extremities(drv_cad *cad, drv_periodicity *p, int side) {
  drv_edges_bis_entry *table = side == 1 ? p->edges_bis1 : p->edges_bis2;
  const int n = side == 1 ? p->edges_bis_count1 : p->edges_bis_count2;
  if (2 * n < 1 || !table) return kNoMemory;
  // Maps a point representative to its trial number for this call, so a point on both sides gets
  // one trial per side. Starting from no trials, curves P to Q and Q to R give P = 1, Q = 2, R = 3
  // and the lists 1, 2 and 2, 3.
  drv_intmap *seen = drv_intmap_new(2 * n, 2 * n);
  if (!seen) return kNoMemory;
  int next = p->trial_point_count, status = 0;
  for (int j = 0; j < n && status == 0; ++j) {
    drv_edges_bis_entry &entry = table[j];
    drv_edge *e = entry.edge;
    if (!e) {
      status = -1;
      break;
    }
    for (int end = 0; end < 2 && status == 0; ++end) {
      const int m = drv_point_rep_id(cad, e->end_point_ids[end]);
      int number = 0;
      if (!drv_intmap_find(seen, m, &number)) {
        number = next + 1;
        if (drv_intmap_set(seen, m, number) == 0 ||
            (next >= p->trial_point_capacity &&
             drv_trial_points_resize(p, p->trial_point_capacity > 0 ? 2 * p->trial_point_capacity : 2) != 0)) {
          status = kNoMemory;
          break;
        }
        const int index = end == 0 ? e->first : e->last;
        const double *x = drv_edge_point(e, index);
        drv_trial_point_set(&p->trial_points[next], number, DRV_TRIAL_EXTREMITY, m, e, index,
                            end == 1 && e->last > e->first ? 1.0 : 0.0, x + 1, x + 3, side == 1 ? 1 : -1, nullptr);
        next = number;
      }
      // The first end restarts the list and the second is appended, so the order is start, then
      // end. A curve closed on one point lists the same number twice.
      if (drv_edges_bis_insert_point(p->trial_points, &entry, number, 0, nullptr, end == 0 ? 1 : 2, 0.0) != 0)
        status = kNoMemory;
    }
  }
  // Written after a failure as well, covering just the points already filled in.
  p->trial_point_count = next;
  drv_intmap_free(seen);
  return status;
}

namespace {

// Grid and item registry of one side; item numbers go on from *pos and
// *neg.
int side_grid(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing, int side, int *pos, int *neg) {
  const drv_edges_bis_entry *table = side == 1 ? p->edges_bis1 : p->edges_bis2;
  const int n = side == 1 ? p->edges_bis_count1 : p->edges_bis_count2;
  long long points = 0;
  double lo[3], hi[3];
  drv_box_empty(lo, hi, 3);
  for (int j = 0; j < n; ++j)
    if (const drv_edge *e = table[j].edge) {
      points += e->last - e->first + 1;
      for (int k = e->first; k <= e->last; ++k) drv_box_extend(lo, hi, drv_edge_point(e, k) + 3, 3);
    }
  if (n < 1 || points < 1 || points > (1 << 28)) return kNoMemory;
  const int count = static_cast<int>(points);
  drv_pairmultimap *&items = side == 1 ? p->grid_items1 : p->grid_items2;
  drv_bucket_grid *&grid = side == 1 ? p->point_grid1 : p->point_grid2;
  // The registry and the grid are stored without freeing earlier ones, so both must be empty on
  // entry. After a failure they stay with p for the release.
  items = qv::key_multimap_new(count, count, count, 2, 1);
  if (!items) return kNoMemory;
  // The side's box of the pairing, widened; the curves' own box when the
  // pairing has none.
  const double margin = side == 1 ? 0.2 : 0.1;
  const double *bmin = side == 1 ? pairing->bbox1_min : pairing->bbox2_min;
  const double *bmax = side == 1 ? pairing->bbox1_max : pairing->bbox2_max;
  double gmin[3], gmax[3];
  bool given = true;
  // One unset or reversed axis rejects the pairing's box as a whole, so the two boxes are never
  // mixed.
  for (int k = 0; k < 3; ++k) given = given && std::isfinite(bmin[k]) && std::isfinite(bmax[k]) && bmin[k] <= bmax[k];
  for (int k = 0; k < 3; ++k) {
    // The margin also gives a flat box some thickness: on side 1, z from 5 to 5 becomes 4.8 to
    // 5.2.
    gmin[k] = (given ? bmin[k] : lo[k]) - margin;
    gmax[k] = (given ? bmax[k] : hi[k]) + margin;
  }
  grid = drv_grid_new(gmin, gmax, count + 2 * n, count + 2 * n);
  if (!grid) return kNoMemory;
  for (int j = 0; j < n; ++j) {
    const drv_edge *e = table[j].edge;
    if (!e) continue;
    for (int k = e->first; k <= e->last; ++k) {
      const double *a = drv_edge_point(e, k) + 3;
      if (k < e->last) {
        const double *b = drv_edge_point(e, k + 1) + 3;
        // A curve with points 0 to 3 takes three positive ids and two negative ones. The segment
        // is entered by its bounding box, as it may cross several cells.
        const int id = ++*pos;
        double box_lo[3], box_hi[3];
        for (int x = 0; x < 3; ++x) box_lo[x] = std::fmin(a[x], b[x]), box_hi[x] = std::fmax(a[x], b[x]);
        if (!grid->cells.insert_box(id, box_lo, box_hi)) return kNoMemory;
        const int value[2] = {j, k};
        if (qv::key_multimap_insert(items, &id, value) == 0) return kNoMemory;
      }
      if (k == e->first || k == e->last) {
        const int id = -++*neg;
        if (!grid->cells.insert(id, a)) return kNoMemory;
        // An end stores its point representative, and -1 where a segment has its point index.
        const int value[2] = {drv_point_rep_id(cad, e->end_point_ids[k == e->first ? 0 : 1]), -1};
        if (qv::key_multimap_insert(items, &id, value) == 0) return kNoMemory;
      }
    }
  }
  return 0;
}

}  // namespace

int drv_per_segment_grids(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing) {
  // The counters run on from side 1 to side 2, so no id is used on both sides.
  int pos = 0, neg = 0;
  const int status = side_grid(cad, p, pairing, 1, &pos, &neg);
  return status != 0 ? status : side_grid(cad, p, pairing, 2, &pos, &neg);
}
