#ifndef DRV_PER_RECOVERY_H
#define DRV_PER_RECOVERY_H

// Recovery of a periodicity after the repairs: the curves of the two sides
// of a pairing are cut into pieces that pair up under its transformation.
// Every curve end is a trial point; each gets its possible images on the
// other side (an end there, or a new interior point); a combination picks
// one image per end, the pieces between consecutive picked points are
// matched at the least distance, and the best combination is applied to
// the working CAD (cuts, then relations in the curve graph).

#include <cstdint>

#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"
#include "common/numerics/bucket_grid.h"

// ---------------------------------------------------------------------------
// Records

inline constexpr int DRV_TRIAL_EXTREMITY = 1;
inline constexpr int DRV_TRIAL_INTERIOR = 2;

struct drv_trial_point {
  std::int32_t number;  // index + 1
  std::int32_t kind;    // DRV_TRIAL_EXTREMITY or DRV_TRIAL_INTERIOR
  std::int32_t point;   // representative point id of an extremity, else 0
  drv_edge *edge;
  std::int32_t segment;  // first point of the segment holding it
  double param;          // position in that segment, 0..1
  double uv[2];
  double xyz[3];
  std::int32_t side;  // +1 side 1, -1 side 2
  std::int32_t image_count;
  std::int32_t images[3];  // trial numbers
};

// A periodic curve of one side.
inline constexpr int DRV_ROLE_BORDER = 0;    // of an edge pairing, or a side's border
inline constexpr int DRV_ROLE_INTERNAL = 1;  // inside a face of the side
inline constexpr int DRV_ROLE_SHARED = 2;    // between two faces of the side

struct drv_edges_bis_entry {
  drv_edge *edge;  // of the curve's representative
  std::int32_t entity;
  drv_intset *faces;  // face pairings: the side's faces it bounds
  std::int32_t trial_count, trial_capacity;
  std::int32_t *trials;       // trial numbers along the curve: first end, interior, last end
  std::int32_t *piece_marks;  // by position of trials
  std::int32_t curve_role;
};

// The stretch of one periodic curve between two of its trial points.
struct drv_per_piece {
  std::int32_t curve;  // entry index in its side's table
  std::int32_t side;   // 1 or 2
  std::int32_t from, to;  // positions in the entry's trials; to < from runs backwards
  std::int32_t from_trial, to_trial;
};

struct drv_candidate {
  drv_per_piece piece1, piece2;
  double distance;
};

struct drv_candidate_list {
  std::int32_t count, capacity;
  drv_candidate *matches;
};

// A uniform grid of buckets over a box; cells (ix ny + iy) nz + iz.
struct drv_bucket_grid {
  qv::bucket_grid<3> cells;
};

// Distance of a point to a grid item: 0, or -1 when the item is unknown.
using drv_grid_distance_fn = int (*)(const double *point, int id, double *d, void *context);

// What the distance callbacks read: the record and the side searched.
struct drv_grid_search {
  drv_periodicity *p;
  int side;  // 1 or 2
};

// ---------------------------------------------------------------------------
// Search routines

// A grid over [min, max] for about n items with room for `capacity`
// entries; null when n <= 0 or memory runs out.
drv_bucket_grid *drv_grid_new(const double *min, const double *max, int n, int capacity);
void drv_grid_free(drv_bucket_grid *grid);
// Evaluates entry slot: 0, or -1 when the callback fails.
int drv_grid_entry_test(const drv_bucket_grid *grid, const double *point, int slot, double *best, int *best_id,
                        int *found, drv_grid_distance_fn fn, void *context);
int drv_segment_distance_callback(const double *point, int id, double *d, void *context);
int drv_point_distance_callback(const double *point, int id, double *d, void *context);
// 1 when cell (i, j, k) may hold an item nearer than d.
int drv_per_grid_cell_within(const drv_bucket_grid *grid, int i, int j, int k, const double *point, double d);
// The nearest item by growing shells of cells: 0 (found, item -1 when none,
// distance +infinity when none), or -1 when the callback fails.
int drv_per_grid_nearest(const drv_bucket_grid *grid, const double *point, drv_grid_distance_fn fn, void *context,
                         int *found, int *item, double *distance);

// The cheapest one-to-one assignment of n_positions positions to n_items
// items (cost of position p and item i at (p - 1) + n_items (i - 1) with
// layout -1, else (p - 1) n_items + i - 1); the first minimum met in
// depth-first order wins. With prune, branches whose partial cost reaches
// the best are cut (costs must not be negative). best_assign[p - 1] gets
// the item of position p; best_cost +infinity when nothing was better.
void drv_assignment_search(int n_items, int n_positions, const double *cost, int layout, int prune,
                           int *best_assign, double *best_cost);

void drv_trial_point_init(drv_trial_point *tp);
void drv_trial_point_set(drv_trial_point *tp, int number, int kind, int point_id, drv_edge *edge, int segment,
                         double parameter, const double *uv, const double *xyz, int side, const int *images);
// n entries (new ones cleared); 0 releases the array. 0 or -5.
int drv_trial_points_resize(drv_periodicity *p, int n);
// Puts trial number `point` into the entry's list: mode 1 as the only
// point, 2 after the first, 0 between first and last by (key segment, t).
// 0 or -5.
int drv_edges_bis_insert_point(const drv_trial_point *trial_points, drv_edges_bis_entry *entry, int point, int key,
                               int *done, int mode, double t);
int drv_edges_bis_alloc_marks(drv_periodicity *p);
void drv_edges_bis_clear_marks(drv_periodicity *p);
// The next two consecutive used trial points of the entry not matched yet:
// 1 with (a, b), their positions marked; 0 when none.
int drv_edges_bis_next_pair(const drv_periodicity *p, const drv_edges_bis_entry *entry, int *a, int *b);
drv_candidate_list *drv_candidate_list_new();
void drv_candidate_list_free(drv_candidate_list *list);
// Multiplies orientation by each edge use's orientation to its curve
// class's representative.
void drv_orientation_to_representatives(const drv_cad *cad, const drv_edge *edge1, const drv_edge *edge2,
                                        int *orientation);
// 1 when the point (segment, t) lies farther than the split tolerance from
// both ends of the edge use, straight or along it.
int drv_edge_position_far_from_ends(const drv_cad *cad, const drv_edge *edge, int segment, double t);

// ---------------------------------------------------------------------------
// Side tables

int drv_per_side_from_edges(drv_cad *cad, const drv_intset *ids, int count, int side, drv_periodicity *p,
                            int first);
int drv_per_side_from_faces(drv_cad *cad, const drv_intset *ids, int count, int side, drv_periodicity *p,
                            int first, int *removed);
int drv_per_side_resize(drv_periodicity *p, int side, int n);
void drv_edges_bis_entry_free(drv_edges_bis_entry *entry);
// Frees the whole working state of one pairing's recovery.
void drv_per_work_release(drv_periodicity *p);

// ---------------------------------------------------------------------------
// Combinations and pieces

// 0 with a valid combination in image_choice (its points in trial_used),
// 1 when none is left. mode 1 tests first, 2 links pairs then tests, 0
// steps first.
int drv_per_next_combination(drv_periodicity *p, int mode);
// The pieces of both sides between trial points t1, t2 of side `side`
// (+1, -1) and between their images: 0, -1 or -5.
int drv_per_step_pieces(drv_cad *cad, int t1, int t2, int pass, drv_periodicity *p, int side);
int drv_per_pieces_between(drv_cad *cad, int pass, drv_periodicity *p, int side_no, const drv_trial_point *a,
                           const drv_trial_point *b);

// ---------------------------------------------------------------------------
// Matching

int drv_per_piece_distance(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing,
                           double *distance, const drv_per_piece *piece1, const drv_per_piece *piece2);
// Matches n pieces of each side at the least total distance and pushes the
// pairs onto combination_list2: 0, -5, or a transformation's status.
int drv_per_match_pieces(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing, int n,
                         const drv_per_piece *pieces1, const drv_per_piece *pieces2, double *sum, double *max);

// ---------------------------------------------------------------------------
// Trial points and images

int drv_per_trial_extremities(drv_cad *cad, drv_periodicity *p, int side);
int drv_per_segment_grids(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing);
int drv_per_build_trial_points(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing);
int drv_per_compute_images(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing);
int drv_per_nearest_trial_point(drv_cad *cad, drv_periodicity *p, const drv_trial_point *t, const double *q,
                                int *number, int *beyond, double *distance);
int drv_per_nearest_curve(drv_cad *cad, drv_periodicity *p, const drv_trial_point *t, const double *q, int *index,
                          int *beyond, double *distance);

// ---------------------------------------------------------------------------
// Recovery, history, final treatment

// is_face: the pairing is a face pairing. index from 0, -1 for a re-run.
// 0 (respected, dropped, or failed with failure set), else an error.
int drv_per_recover(drv_cad *cad, drv_periodic_pairing *pairing, int is_face, int index);
int drv_per_cover_combination(drv_cad *cad, drv_periodicity *p);
// Evaluates the combination in image_choice against the best total so far:
// 0 with its total and whether it beats the best (its matches pushed onto
// combination_list2), or a callee's status.
int drv_per_evaluate_combination(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing, double best,
                                 double *total, int *improved);
int drv_per_read_history(drv_cad *cad, drv_periodic_pairing *pairing, int is_face);
// Relations of the best combination in the curve graph: 0, -1.
int drv_per_store_curve_links(drv_cad *cad, drv_periodicity *p, const drv_triplemap *piece_curves,
                              const drv_candidate_list *matches, const drv_intmap *faces12, int is_face,
                              drv_transform_fn fn, void *data);
// Relates again the groups touched by the split of group n (old curve
// representative -> new in m): 0, -1, -5.
int drv_per_relink_curve_groups(drv_cad *cad, int n, const drv_intmap *m);
int drv_per_map_edge_curves(drv_cad *cad);
int drv_per_treat_edge_specs(drv_cad *cad);
int drv_per_treat_face_specs(drv_cad *cad);
// The final processing: 0, -5, or a step's status.
int drv_per_process_final(drv_cad *cad);

#endif
