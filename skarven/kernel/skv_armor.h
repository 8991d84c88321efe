#ifndef SKV_ARMOR_H
#define SKV_ARMOR_H

// The internal frame, the five-tetrahedron box around the input and the
// armour: lattice vertices inside the box, and for large inputs vertices at
// the centres of the empty cells of a coarse occupancy grid.

#include "common/numerics/bucket_grid.h"
#include "skarven/kernel/skv_kernel.h"

// Cells laid by the caller, the last axis fastest; a flat axis is one cell
// of side 0.
struct skv_occupancy_grid {
  qv::grid_frame<3> frame;
  double inverse_cell_size[3];  // 0 along a flat axis
  int *counts;                  // input vertices a cell
};

// 0, -5 or an insertion status.
int skv_insert_armor_vertices(skv_kernel *kernel, const double box_min[3], const double box_max[3], long long n,
                              double reference_size);
// No grid (resolution 0) up to 10,000 input vertices. 0 or -5.
int skv_create_occupancy_grid(skv_kernel *kernel, long long n, int *resolution_out);
int skv_count_in_occupancy_grid(skv_kernel *kernel, const double *point);
int skv_count_in_grid(skv_occupancy_grid *grid, const double *point);
int skv_empty_cell_centres(const skv_occupancy_grid *grid, double **points_out, int *count_out);
void skv_free_occupancy_grid(skv_occupancy_grid *grid);
int skv_insert_secondary_armor(skv_kernel *kernel);
// For a kernel whose vertices were imported without a box (no tetrahedron
// yet): the frame, the box and the armour around them, the imported
// vertices renumbered after the armour (faces and edges with them), voffset
// = nv_bli. 0, -1 without vertices, -5 or an insertion status.
int skv_enclose_imported_vertices(skv_kernel *kernel);

#endif
