// The small tools of the periodic point-image search: bucket grids and their
// distance callbacks, the assignment search, trial points and the ordered
// trial lists of the periodic curves.

#include <climits>
#include <cmath>
#include <cstring>

#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "common/numerics/grid_walks.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Answers nearest-item queries on a bucket grid, assigns items to positions at least cost, and
// keeps the ordered trial lists of periodic curves. A query walks the cells in shells and measures
// stored ids through a callback, which looks each id up in the registry of its side. The sign of
// an id separates the kinds sharing a grid: positive for segments, negative for curve ends. Trial
// numbers start at one, so slot number - 1 holds the point. Piece marks follow the lengths of the
// trial lists and are allocated once those lists are complete.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

drv_edges_bis_entry *table_of(const drv_periodicity *p, int side, int *count) {
  *count = side == 1 ? p->edges_bis_count1 : p->edges_bis_count2;
  return side == 1 ? p->edges_bis1 : p->edges_bis2;
}

// The first pair stored under item id, null when none.
const int *registered(const drv_pairmultimap *items, int id) {
  return items ? qv::key_multimap_get(items, id, 1) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Grids

drv_bucket_grid *drv_grid_new(const double *min, const double *max, int n, int capacity) {
  if (n <= 0 || !min || !max) return nullptr;
  double extent[3];
  for (int k = 0; k < 3; ++k) extent[k] = max[k] > min[k] ? max[k] - min[k] : 0.0;
  // The cell side aims at one cell per item. A box of 8 by 4 by 2 with n = 8 gives 64 / 8 = 8,
  // hence s = 2 and counts of 4, 2 and 1 before shrinking.
  double s = std::cbrt(std::fabs(extent[0] * extent[1] * extent[2]) / n);
  // A box flat on one axis has no volume; a side of one still divides the other axes by their
  // length. The negated test catches NaN as well.
  if (!(s > 0.0)) s = 1.0;
  double c[3];
  for (int k = 0; k < 3; ++k) c[k] = std::fmax(1.0, extent[k] / s);
  qv::shrink_cell_counts<3>(c, n);
  int counts[3];
  double side[3];
  for (int k = 0; k < 3; ++k) {
    counts[k] = static_cast<int>(c[k]);
    side[k] = extent[k] / counts[k];
  }
  qv::grid_frame<3> frame;
  if (!frame.lay(min, side, counts, qv::grid_order::last_axis_fastest)) return nullptr;
  auto *grid = qv::create<drv_bucket_grid>();
  if (!grid) return nullptr;
  grid->cells.grow_by(1.2, 21);
  if (!grid->cells.reset(frame) || !grid->cells.reserve(static_cast<std::size_t>(capacity > 2 ? capacity : 2))) {
    drv_grid_free(grid);
    return nullptr;
  }
  return grid;
}

void drv_grid_free(drv_bucket_grid *grid) { qv::destroy(grid); }

// Lets one stored item compete for the nearest. The comparison is strict, so the first of equally
// distant items stays, and an item reported at HUGE_VAL cannot win. When the callback fails, the
// best so far is left as it was.
int drv_grid_entry_test(const drv_bucket_grid *grid, const double *point, int slot, double *best, int *best_id,
                        int *found, drv_grid_distance_fn fn, void *context) {
  double d = 0.0;
  const int id = grid->cells.item(slot);
  if (fn(point, id, &d, context) != 0) return -1;
  if (d < *best) {
    *best = d;
    *best_id = id;
    *found = 1;
  }
  return 0;
}

// The registered pair is a table index and the index of the segment's first point. Curve ends
// share the cells with segments, so a negative id is put out of reach instead of failing the
// query.
int drv_segment_distance_callback(const double *point, int id, double *d, void *context) {
  if (id < 0) {
    *d = HUGE_VAL;
    return 0;
  }
  const auto *search = static_cast<const drv_grid_search *>(context);
  const int *item = registered(search->side == 1 ? search->p->grid_items1 : search->p->grid_items2, id);
  int count = 0;
  const drv_edges_bis_entry *table = table_of(search->p, search->side, &count);
  if (!item || item[0] < 0 || item[0] >= count) return -1;
  const drv_edge *e = table[item[0]].edge;
  // Segment k runs from point k to point k + 1, so the last point starts none: first 0 and last 3
  // admit 0, 1 and 2.
  if (!e || item[1] < e->first || item[1] >= e->last) return -1;
  *d = std::sqrt(drv_point_segment_dist2_3d(point, drv_edge_point(e, item[1]) + 3,
                                            drv_edge_point(e, item[1] + 1) + 3, nullptr));
  return 0;
}

// Counterpart for curve ends. The pair's first number is a point representative, which the trial
// index of the side turns into a slot of trial_points. That index must be filled before the
// search, as an end without a slot fails the query.
int drv_point_distance_callback(const double *point, int id, double *d, void *context) {
  if (id > 0) {
    *d = HUGE_VAL;
    return 0;
  }
  const auto *search = static_cast<const drv_grid_search *>(context);
  const drv_periodicity *p = search->p;
  const int *item = registered(search->side == 1 ? p->grid_items1 : p->grid_items2, id);
  int index = -1;
  if (!item || !drv_intmap_find(search->side == 1 ? p->trial_index1 : p->trial_index2, item[0], &index) ||
      index < 0 || index >= p->trial_point_count)
    return -1;
  *d = drv_dist_3d(point, p->trial_points[index].xyz);
  return 0;
}

int drv_per_grid_cell_within(const drv_bucket_grid *grid, int i, int j, int k, const double *point, double d) {
  // Until a first item is found the best distance is infinite, and no cell may be turned away.
  if (!std::isfinite(d)) return 1;
  const double *origin = grid->cells.frame().lo, *cell = grid->cells.frame().step;
  const double lo[3] = {origin[0] + i * cell[0], origin[1] + j * cell[1], origin[2] + k * cell[2]};
  const double hi[3] = {lo[0] + cell[0], lo[1] + cell[1], lo[2] + cell[2]};
  const double h = std::fmin(cell[0], std::fmin(cell[1], cell[2]));
  const double bound = d * d + 0.5 * h;
  // The box is nearer than any of its edges: a box beyond the bound has no
  // edge within it.
  double box2 = 0.0;
  for (int a = 0; a < 3; ++a) {
    // Distance outside the cell on this axis, zero between its faces: for a cell from 2 to 3, the
    // coordinate 3.5 gives 0.5 and 2.4 gives 0.
    const double out = point[a] < lo[a] ? lo[a] - point[a] : point[a] > hi[a] ? point[a] - hi[a] : 0.0;
    box2 += out * out;
  }
  if (box2 > bound) return 0;
  // The twelve edges: four along each axis.
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    // The two bits of corner pick the low or high side on the other axes. For axis 0, corner 1 is
    // the edge along x at high y and low z.
    for (int corner = 0; corner < 4; ++corner) {
      double a[3], b[3];
      a[u] = b[u] = corner & 1 ? hi[u] : lo[u];
      a[v] = b[v] = corner & 2 ? hi[v] : lo[v];
      a[axis] = lo[axis];
      b[axis] = hi[axis];
      if (drv_point_segment_dist2_3d(point, a, b, nullptr) <= bound) return 1;
    }
  }
  return 0;
}

// The cell filter reads best by reference, so it tightens as items are found. Finding nothing is a
// success, with found 0, item -1 and an infinite distance. On failure the result is -1, and item
// and distance are not written.
int drv_per_grid_nearest(const drv_bucket_grid *grid, const double *point, drv_grid_distance_fn fn, void *context,
                         int *found, int *item, double *distance) {
  double best = HUGE_VAL;
  int best_id = -1;
  *found = 0;
  const qv::grid_frame<3> &frame = grid->cells.frame();
  int c0[3];
  frame.coordinates(point, c0);
  int status = 0;
  qv::for_each_cell_by_shells(
      frame, c0,
      [&](const int *c, std::size_t) { return drv_per_grid_cell_within(grid, c[0], c[1], c[2], point, best) != 0; },
      [&](const int *, std::size_t cell) {
        // Slot 0 ends the chain of a cell. An item lying in several cells may be tested again,
        // which the strict comparison makes harmless.
        for (int s = grid->cells.first(cell); s != 0; s = grid->cells.next(s))
          if (drv_grid_entry_test(grid, point, s, &best, &best_id, found, fn, context) != 0) return status = -1, false;
        return true;
      });
  if (status < 0) return -1;
  *item = best_id;
  *distance = best;
  return 0;
}

// ---------------------------------------------------------------------------
// Assignment search

namespace {

// Depth-first search for the cheapest choice of distinct items, one per position. Items and
// positions count from one, and the arrays belong to the caller.
struct Assignment {
  int n_items, n_positions, layout;
  bool prune;
  const double *cost;
  int *assign, *best_assign;
  bool *used;
  double best;

  double at(int position, int item) const {
    // With 3 items, position 2 and item 3 read cost[1 + 3 * 2] = cost[7] in layout -1, and cost[1
    // * 3 + 2] = cost[5] otherwise.
    return layout == -1 ? cost[(position - 1) + static_cast<long>(n_items) * (item - 1)]
                        : cost[static_cast<long>(position - 1) * n_items + item - 1];
  }

  void search(int depth, double partial) {
    for (int i = 1; i <= n_items; ++i) {
      if (used[i]) continue;
      const double sum = partial + at(depth, i);
      // Costs are not negative: a partial sum at the best cannot end
      // strictly below it.
      if (prune && sum >= best) continue;
      assign[depth - 1] = i;
      if (depth == n_positions) {
        // Ties keep the assignment found first, so pruning at equality does not change the answer.
        if (sum < best) {
          best = sum;
          std::memcpy(best_assign, assign, sizeof(int) * static_cast<std::size_t>(n_positions));
        }
        continue;
      }
      // The item is taken only while deeper positions are filled; unless released, it would be
      // lost to the sibling branches. The last position needs no mark, since nothing is searched
      // below it.
      used[i] = true;
      search(depth + 1, sum);
      used[i] = false;
    }
  }
};

}  // namespace

void drv_assignment_search(int n_items, int n_positions, const double *cost, int layout, int prune,
                           int *best_assign, double *best_cost) {
  *best_cost = HUGE_VAL;
  if (n_positions <= 0 || n_items < n_positions) return;
  // This identity order is what remains when there are more than 64 items or no total is finite.
  // The cost is then still HUGE_VAL, which tells it apart from a result that was found.
  for (int p = 0; p < n_positions; ++p) best_assign[p] = p + 1;
  // Small n only (the pieces of one step): the work arrays live on the stack.
  constexpr int kMax = 64;
  if (n_items > kMax) return;
  int assign[kMax];
  // One slot more than kMax, because item numbers start at one.
  bool used[kMax + 1] = {};
  Assignment a{n_items, n_positions, layout, prune != 0, cost, assign, best_assign, used, HUGE_VAL};
  a.search(1, 0.0);
  *best_cost = a.best;
}

// ---------------------------------------------------------------------------
// Trial points and lists

void drv_trial_point_init(drv_trial_point *tp) { *tp = {}; }

void drv_trial_point_set(drv_trial_point *tp, int number, int kind, int point_id, drv_edge *edge, int segment,
                         double parameter, const double *uv, const double *xyz, int side, const int *images) {
  tp->number = number;
  tp->kind = kind;
  tp->point = point_id;
  tp->edge = edge;
  tp->segment = segment;
  tp->param = parameter;
  tp->uv[0] = uv[0];
  tp->uv[1] = uv[1];
  for (int k = 0; k < 3; ++k) tp->xyz[k] = xyz[k];
  tp->side = side;
  for (int k = 0; k < 3; ++k) tp->images[k] = images ? images[k] : 0;
}

// Sets the capacity, not the count, which is only cut when it no longer fits. Growing may move the
// array, so pointers into trial_points must not be held across a call. A failed allocation leaves
// the old array in place.
int drv_trial_points_resize(drv_periodicity *p, int n) {
  if (n < 0) return -1;
  if (n == p->trial_point_capacity && (n == 0 || p->trial_points)) return 0;
  if (n == 0) {
    quorvane_free(p->trial_points);
    p->trial_points = nullptr;
    p->trial_point_capacity = p->trial_point_count = 0;
    return 0;
  }
  auto *grown = qv::realloc_array(p->trial_points, n);
  if (!grown) return kNoMemory;
  for (int i = p->trial_point_capacity; i < n; ++i) drv_trial_point_init(&grown[i]);
  p->trial_points = grown;
  p->trial_point_capacity = n;
  if (p->trial_point_count > n) p->trial_point_count = n;
  return 0;
}

// Mode 1 restarts the list with this point alone, mode 2 appends, and mode 0 inserts between the
// two ends by segment and then parameter. The new list is complete before the old one is freed, so
// running out of memory leaves the entry unchanged.
int drv_edges_bis_insert_point(const drv_trial_point *trial_points, drv_edges_bis_entry *entry, int point, int key,
                               int *done, int mode, double t) {
  const int n = entry->trial_count;
  auto *list = qv::alloc_array<std::int32_t>(n + 1LL);
  if (!list) return kNoMemory;
  int at = n;  // mode 2, or mode 0 into a list of one
  if (mode == 1) {
    at = 0;
  } else if (mode == 0 && n >= 2) {
    // The last trial is the curve's end and must stay last, so a point beyond all inner trials
    // goes just before it. Take the list 1, 5, 2 with trial 5 on segment 3 at 0.5: a point 7 on
    // segment 3 gives 1, 7, 5, 2 at 0.2 and 1, 5, 7, 2 at 0.8.
    at = n - 1;
    for (int i = 1; i < n - 1; ++i) {
      const drv_trial_point &q = trial_points[entry->trials[i] - 1];
      if (q.segment > key || (q.segment == key && q.param >= t)) {
        at = i;
        break;
      }
    }
  }
  const int keep = mode == 1 ? 0 : n;
  for (int i = 0, j = 0; i < keep + 1; ++i) list[i] = i == at ? point : entry->trials[j++];
  const int length = keep + 1;
  quorvane_free(entry->trials);
  entry->trials = list;
  entry->trial_count = entry->trial_capacity = length;
  if (done) *done = 1;
  return 0;
}

// Gives each list one mark per trial, and at least one. Clearing and pair selection index the
// marks by the current trial_count, so they must be allocated again after a list grows.
int drv_edges_bis_alloc_marks(drv_periodicity *p) {
  for (int side = 1; side <= 2; ++side) {
    int n = 0;
    drv_edges_bis_entry *table = table_of(p, side, &n);
    for (int i = 0; i < n; ++i) {
      quorvane_free(table[i].piece_marks);
      table[i].piece_marks = qv::alloc_array<std::int32_t>(table[i].trial_count > 0 ? table[i].trial_count : 1);
      if (!table[i].piece_marks) return kNoMemory;
    }
  }
  return 0;
}

void drv_edges_bis_clear_marks(drv_periodicity *p) {
  for (int side = 1; side <= 2; ++side) {
    int n = 0;
    drv_edges_bis_entry *table = table_of(p, side, &n);
    for (int i = 0; i < n; ++i)
      if (table[i].piece_marks)
        std::memset(table[i].piece_marks, 0, sizeof(std::int32_t) * static_cast<std::size_t>(table[i].trial_count));
  }
}

// Hands out the next piece between two consecutive used trials, and 0 when none is left. Unused
// trials are stepped over: 4, 7, 9 with 7 unused gives the piece 4 to 9.
int drv_edges_bis_next_pair(const drv_periodicity *p, const drv_edges_bis_entry *entry, int *a, int *b) {
  const int n = entry->trial_count;
  const auto used = [&](int i) {
    const int t = entry->trials[i];
    return t >= 1 && t <= p->trial_point_count && p->trial_used && p->trial_used[t - 1] != 0;
  };
  for (int i = 0; i < n; ++i) {
    if (!used(i)) continue;
    int j = i + 1;
    while (j < n && !used(j)) ++j;
    if (j >= n) return 0;
    const int ta = entry->trials[i], tb = entry->trials[j];
    const int ab[2] = {ta, tb}, ba[2] = {tb, ta};
    // The mark at the far end tells that this piece was already handed out. After 4 to 7 in a
    // fully used 4, 7, 9, the next call skips that piece and returns 7 to 9.
    if (entry->piece_marks && entry->piece_marks[j]) continue;
    // Matches may have been stored in either direction, so both orders are looked up.
    if (p->matched_pairs && (qv::key_multimap_find(p->matched_pairs, entry->entity, ab) ||
                             qv::key_multimap_find(p->matched_pairs, entry->entity, ba)))
      continue;
    if (entry->piece_marks) entry->piece_marks[i] = entry->piece_marks[j] = 1;
    *a = ta;
    *b = tb;
    return 1;
  }
  return 0;
}

drv_candidate_list *drv_candidate_list_new() {
  auto *list = qv::alloc_array<drv_candidate_list>(1);
  if (!list) return nullptr;
  list->matches = qv::alloc_array<drv_candidate>(10);
  if (!list->matches) {
    quorvane_free(list);
    return nullptr;
  }
  list->capacity = 10;
  return list;
}

void drv_candidate_list_free(drv_candidate_list *list) {
  if (!list) return;
  quorvane_free(list->matches);
  quorvane_free(list);
}

// ---------------------------------------------------------------------------
// Edge uses

void drv_orientation_to_representatives(const drv_cad *cad, const drv_edge *edge1, const drv_edge *edge2,
                                        int *orientation) {
  for (const drv_edge *e : {edge1, edge2}) {
    if (!e) continue;
    const int rep = drv_curve_rep_id(cad, e->curve_id);
    const drv_edge *r = drv_curve_edge(cad, rep);
    // Each edge running against its representative flips the sign once; two such edges cancel out.
    if (rep == e->curve_id || !r || drv_curve_orientation_compare(r, e) > 0) continue;
    *orientation = -*orientation;
  }
}

int drv_edge_position_far_from_ends(const drv_cad *cad, const drv_edge *edge, int segment, double t) {
  const double tol = cad->session ? cad->session->tolerances.periodic_split_tolerance : 0.0;
  double x[3];
  drv_edge_point_at(edge, segment, t, x);
  if (drv_dist_3d(x, drv_edge_point(edge, edge->first) + 3) > tol &&
      drv_dist_3d(x, drv_edge_point(edge, edge->last) + 3) > tol)
    return 1;
  // A curve that closes or folds back can pass near an end in space while being far from it along
  // its length. On a length of 10 with a tolerance of 0.1, such a position at 4 still counts as
  // far, and one at 0.05 does not.
  const double along = drv_edge_xyz_length_from(edge, edge->first, segment, 0.0, t);
  return along >= tol && edge->xyz_length - along >= tol ? 1 : 0;
}
