#ifndef DRV_M2C_SURFACE_H
#define DRV_M2C_SURFACE_H

// Surface evaluation of the CAD faces made from a mesh, through the core
// CAD model's surface callbacks: a plane face evaluates an analytic plane,
// a flat face its class's uv mesh, a piecewise-linear surface over the
// unfolded parameter plane. A flat face is prepared once (a location grid
// and per-triangle derivatives) and is read-only afterwards, so several
// threads may evaluate one face at a time.

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"
#include "quorvane/cad.h"

// X(u, v) = u a + v b + d n.
struct drv_m2c_plane_data {
  double a[3], b[3];
  double n[3];  // unit normal
  double d;     // offset along n
};

quorvane_status_t drv_m2c_plane_surface(const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3],
                                        double xyz_uu[3], double xyz_uv[3], double xyz_vv[3], void *plane_data);
quorvane_status_t drv_m2c_flat_surface(const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3],
                                       double xyz_uu[3], double xyz_uv[3], double xyz_vv[3], void *uvmesh);

// The user-data functions the core's face setters take.
void drv_m2c_plane_data_free(void *data);
void *drv_m2c_plane_data_clone(const void *data);
// A deep copy with the grid (capacities equal to the counts); null for a
// null mesh or exhausted memory.
drv_m2c_uvmesh *drv_m2c_uvmesh_clone(const drv_m2c_uvmesh *mesh);

// The location grid: 0, -1 (a negative grid area) or -5.
int drv_m2c_uvmesh_build_grid(drv_m2c_uvmesh *mesh);
// The grid, then the first and second derivatives of every uv triangle:
// 0, -1 or -5.
int drv_m2c_uvmesh_prepare(drv_m2c_uvmesh *mesh);
// The uv triangle (from 1) serving the point: the first of the nearest
// non-empty cell's list that holds it (sides included), else that cell's
// triangle nearest to it; 0 when the grid holds no triangle.
int drv_m2c_uvmesh_locate(const drv_m2c_uvmesh *mesh, const double uv[2]);

#endif
