#ifndef QV_HYB_CONFLICT_GRID_H
#define QV_HYB_CONFLICT_GRID_H

// The layer conflict grid: an adaptive grid of face numbers of one front.
// A node is a regular qv::bucket_grid; a cell whose bucket passes the split
// threshold is replaced by a finer node covering exactly that cell, at most
// max_depth levels deep, and only when the split separates its faces well
// enough (the overlap rule). Built and filled by one thread, then walked by
// several at once, each with its own walker.

#include <cstdint>

#include "common/numerics/bucket_grid.h"
#include "hybrid/kernel/front/hyb_front.h"

struct hyb_conflict_node {
  qv::bucket_grid<3, int> cells;  // k varies fastest: (i ny + j) nz + k
  float origin[3];
  float inv_step[3];  // cells per unit length, 1 on a flat axis
  unsigned n[3];
  unsigned split_countdown;  // split attempts still to be skipped
  unsigned nbcell;
  unsigned *count;  // values per cell
  unsigned *child;  // finer node covering each cell, 0 none
  // Every value stored anywhere under this node, once each (split nodes
  // only): a walk that would visit more cells of the node than it holds
  // values reads this list instead (fans crowd nested nodes round their
  // centre, whose cells a walk would otherwise go through one by one).
  int *values;
  unsigned nbvalue;
  unsigned value_capacity;
};

struct hyb_conflict_grid {
  hyb_conflict_node **nodes;  // node 0 is the root
  const hyb_front *front;     // not owned; face boxes are read from it
  unsigned nbnode;
  unsigned node_capacity;
  unsigned root_target;   // cells of the root: 10 a face
  unsigned nbface;        // faces of the front at construction
  unsigned child_target;  // cells of a split node
  unsigned split_threshold;
  unsigned max_depth;
  unsigned overlap_check;  // non-zero: refuse splits that separate faces poorly
  // Cells and entries the splits have made, and their bound: faces that
  // every split leaves crowded (fans round one point, long slivers) would
  // otherwise split cell after cell until memory runs out.
  unsigned long long split_used;
  unsigned long long split_budget;  // 0: no bound
};

constexpr int kHybWalkerMaxDepth = 14;

// The triangles a face or a tested element face is made of (one, or a
// quadrangle's four of both diagonal splits) and their box: x, y, z
// minimum, then maximum. count 0: not known, cells go by boxes only.
struct hyb_conflict_shape {
  double triangles[4][9];
  double box[6];
  int count;
};

// Index boxes a shape walk may hold pending at once: one per halving of
// a node's ranges (at most 35 in the root, 16 in a split node) and one
// more for each node on the way down.
constexpr int kHybWalkerMaxBoxes = 36 + kHybWalkerMaxDepth * 17;

struct hyb_conflict_walker {
  struct entry {
    unsigned node;
    unsigned lo[3], hi[3], cur[3];
    std::int32_t link;  // current bucket entry, 0 before the cell's chain is entered
    unsigned next_value;  // reading the node's value list: its next index
    bool listed;          // the node is read through its value list, not its cells
    bool narrow;          // the range is halved down to the cells the shape meets
    bool done;            // nothing left in the range
    unsigned base;        // narrow: this entry's first pending box
  };
  const hyb_conflict_grid *grid;
  const hyb_conflict_shape *shape;  // null: every cell of the box
  float box[6];  // x, y, z minimum, then maximum
  int depth;     // entries in use, 0 once the walk has ended
  entry stack[kHybWalkerMaxDepth + 1];
  unsigned nbox;  // pending index boxes of the narrow entries (lo, then hi)
  unsigned boxes[kHybWalkerMaxBoxes][6];
};

// Box callbacks of the grids over a front; out = x, y, z minimum, then
// maximum. The front and marked boxes are pushed out on every side by
// g = 0.1 sqrt((xmax - xmin)^2 + 2 (zmax - ymin)^2), the tight ones by
// 1e-6. A box over no vertex keeps infinite bounds. A vertex number
// outside the front prints a notice and counts as the origin.
void hyb_grid_box_front(double out[6], const hyb_front *front);
void hyb_grid_box_marked(double out[6], const hyb_front *front);  // vertices whose mark is 1
void hyb_grid_box_marked_tight(double out[6], const hyb_front *front);
void hyb_grid_box_face(double out[6], int f, const hyb_front *front);
void hyb_grid_box_face_tight(double out[6], int f, const hyb_front *front);
// What a bucket grid is built over ("nachos" is the hybrid mesher's
// uniform bucket grid): the items' owner, their count, the box of them all
// and the box of item i (xmin, ymin, zmin, xmax, ymax, zmax). Filled by the
// caller, never owned by a grid.
struct nachos_source {
  const void *data;
  int item_count;
  void (*whole_box)(double out[6], const void *data);
  void (*item_box)(double out[6], int i, const void *data);
};
// The faces of a front: its marked vertices' box and each face's box
// (hyb_grid_box_marked, hyb_grid_box_face).
nachos_source hyb_nachos_source_of_front(const hyb_front *front);

// Cells of a bucket grid over `elements` items: 10 an item, 5 for none.
int hyb_grid_cell_count(int elements);

// Float box of face f: the first vertex starts it, later ones widen it.
void hyb_conflict_face_box(const hyb_front *front, int f, float lo[3], float hi[3]);
// The shape of face f of the front; count 0 without a front or for a
// number outside it.
void hyb_conflict_face_shape(const hyb_front *front, int f, hyb_conflict_shape *out);
// The shape of the triangles (p[0], p[1], p[2]), (p[0], p[2], p[3]) ... of
// a tested face of `corners` points (3 or 4), the box of its corners.
void hyb_conflict_tested_shape(const double *const *p, int corners, hyb_conflict_shape *out);

// Cells per axis for extents e and a target count (0 counts as 1): equal
// cubes of the volume / target, every axis then shortened by one cell at a
// time until the product fits. Returns the number of shortenings l.
unsigned hyb_conflict_cell_sizing(const float extent[3], unsigned target, unsigned n[3]);

hyb_conflict_grid *hyb_conflict_grid_new(const hyb_front *front);
// Root laid over an explicit box with an explicit target (tests, and fronts
// whose marks the caller sets otherwise).
hyb_conflict_grid *hyb_conflict_grid_new_box(const hyb_front *front, const float lo[3], const float hi[3],
                                             unsigned root_target);
// Stores value in every cell of the node the box of corners a and b
// overlaps (either order per axis); when the box spans more than a few
// cells and value is a face of the grid's front, only in those its
// triangles meet. 0, or -1 when memory runs out.
int hyb_conflict_grid_insert(hyb_conflict_grid *grid, unsigned node, int value, const float a[3],
                             const float b[3], unsigned depth);
// Every face of the front, in order, with its face box; 0 or -1.
int hyb_conflict_grid_fill(hyb_conflict_grid *grid);
void hyb_conflict_grid_free(hyb_conflict_grid *grid);

// Cell value kinds for tests and debug: 0 empty, 1 a bucket, 2 a child.
int hyb_conflict_cell_kind(const hyb_conflict_grid *grid, unsigned node, unsigned i, unsigned j, unsigned k,
                           unsigned *child_or_count);

void hyb_conflict_walker_init(hyb_conflict_walker *walker, const hyb_conflict_grid *grid);
void hyb_conflict_walker_start(hyb_conflict_walker *walker, const float box[6]);
// A walk over the cells the shape's triangles meet (the shape must outlive
// the walk): every value whose own triangles meet the shape's comes back.
void hyb_conflict_walker_start_shape(hyb_conflict_walker *walker, const hyb_conflict_shape *shape);
// Next stored value of the walk: every value stored in a cell the box
// (or the shape) overlaps, possibly more than once (once per cell, or once
// more from a finer node's value list, which may add values of that node
// lying beside the box); 0 with *value unset at the end, 1 otherwise.
int hyb_conflict_walker_next(hyb_conflict_walker *walker, int *value);

#endif
