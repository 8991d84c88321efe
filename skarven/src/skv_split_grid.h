#ifndef SKV_SPLIT_GRID_H
#define SKV_SPLIT_GRID_H

// The split grid: box cells in the frame of a cut (first direction its
// axis, three times finer along it than across), covering a subdomain's
// vertices. A cell knows whether the box of a boundary entity reaches it,
// and for the subdomain's own input vertices in it, how many and which lie
// nearest the cut; its flag word takes the crossing zone and the sides.

#include "common/containers/qv_containers.h"
#include "skarven/src/skv_subdomain.h"

enum : unsigned {
  SKV_CELL_BOUNDARY = 0x01,  // in the cell box of a boundary entity
  SKV_CELL_CROSSING = 0x04,  // the crossing zone around the cut
  SKV_CELL_SIDE_UPPER = 0x08,  // the side of increasing first index
  SKV_CELL_SIDE_LOWER = 0x10,  // the side of decreasing first index
};

struct skv_split_cell {
  int points;       // own vertices inserted
  int transitions;  // of them made transition vertices
  qv::int_array *nearest;  // own vertices at nearest_distance, null until one
  float nearest_distance;
  float transition_fraction;
};

struct skv_split_grid {
  int counts[3];  // cells along the axis, the second and the third direction
  int cell_count;
  // The frame's rows; once finished, row d . point - lo[d] is a cell
  // coordinate.
  double dirs[3][3];
  double lo[3], hi[3];
  int weight_samples;
  double weight_min, weight_mean, weight_max;
  skv_split_cell **cells;  // empty cells all point to empty_cell
  unsigned *flags;
  skv_split_cell empty_cell;
};

skv_split_grid *skv_split_grid_new(const double first[3], const double second[3], const double third[3]);
int skv_split_grid_reset(skv_split_grid *grid);
int skv_split_grid_add_sample(skv_split_grid *grid, const double point[3], double weight);
// Counts, cells and flags, scaled rows. 0, or -5 with the grid freed.
int skv_split_grid_finish(skv_split_grid *grid);
// The cell (i, j, k) of a point, clamped to the border cells; its linear
// index k + nz (j + ny i).
int skv_split_grid_cell_index(const skv_split_grid *grid, const double point[3], int ijk[3]);
// The same without clamping: -1 when the point lies outside the grid.
int skv_split_grid_strict_index(const skv_split_grid *grid, const double point[3]);
// Records own vertex `number` with its distance to the cut: the linear
// index of its cell, or 0 when no cell record could be had.
int skv_split_grid_insert(skv_split_grid *grid, const double point[3], int number, double distance);
// SKV_CELL_BOUNDARY over the index box of n points; the number of cells.
long skv_split_grid_mark_box(skv_split_grid *grid, const double (*points)[3], int n);
int skv_split_grid_clear_cells(skv_split_grid *grid);
void skv_split_grid_delete(skv_split_grid *grid);
// The rows of a cut's frame: its axis, then two unit vectors across it
// (fixed ones when the axis is parallel to z).
void skv_split_frame(const double axis[3], double rows[3][3]);
struct skv_cut_plane;
// The half-width of the band a split meshes around its cut, in local sizes
// (metric units when anisotropic); the boundary entities whose bands of
// that width meet the cut go into the parent's kernel. Two sizes keep the
// interface's neighbourhood; four meshed twice the volume on one worker.
inline constexpr double kSkvCutBand = 2.0;
// The subdomain's grid for the cut, kept in record->grid. 0 or -5.
int skv_build_split_grid(skv_subdomain *record, const skv_cut_plane *cut);
// Whether the bands of kSkvCutBand x weight around an entity's n vertices (2 or
// 3, the records' numbering) meet the cut; their coordinates in `points`.
bool skv_entity_crosses_cut(const skv_subdomain *record, const skv_cut_plane *cut, const int *v, int n,
                            double (*points)[3]);
// Marks the own input vertices near the cut (1 selected, -1 transition
// vertex) and flags the input edges and triangles of the local mesh; fills
// the grid's crossing and side flags, then frees its cells (the flags
// stay, the cut borrows the grid). Needs the grid built for this cut.
// Always 0.
int skv_select_crossing_entities(skv_subdomain *record, int *marks, unsigned char *edge_flags,
                                 unsigned char *triangle_flags, skv_cut_plane *cut);

#endif
