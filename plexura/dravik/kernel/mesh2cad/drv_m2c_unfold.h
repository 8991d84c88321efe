#ifndef DRV_M2C_UNFOLD_H
#define DRV_M2C_UNFOLD_H

// The flat-class unfolder: a face is laid into its class's parameter plane
// (uv) next to the faces already there, keeping its 3D lengths as far as a
// flat layout allows, and accepted only when its uv triangle overlaps none
// of the laid ones. Every laid uv edge is a required edge of the class's
// plane triangulation, and an edge enforced there cannot cross another, so
// the patch never folds over itself. uv vertices and triangles are numbered
// from 1; uv_vertices[k - 1] is uv vertex k.

#include "common/numerics/bucket_grid.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_dt2d.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"

struct drv_m2c_uv_vertex {
  double u, v;  // model length units
  double xyz[3];
  int input_vertex;
};

struct drv_m2c_uv_triangle {
  int v[3];
  int extra[3];  // zero when laid
  double xu[3], xv[3];
  double xuu[3], xuv[3], xvv[3];
  // max(|1 - |dX/du|^2|, |1 - |dX/dv|^2|): how far the layout stretches the face.
  double distortion;
};

struct drv_m2c_uvmesh {
  int nb_uv_vertices, uv_vertex_capacity;
  drv_m2c_uv_vertex *uv_vertices;
  int nb_uv_triangles, uv_triangle_capacity;
  drv_m2c_uv_triangle *uv_triangles;
  // Location grid of the surface evaluation: each triangle in the cells its
  // uv box overlaps, v fastest; null until built.
  qv::bucket_grid<2, int> *grid;
};

// One way of laying a face: the uv triangle (uv[2] = -1 when it makes a new
// uv vertex), kind 1 a notch closed between two laid edges, kind 2 an
// attachment along one laid edge; key is the boundary length it would give.
struct drv_m2c_dt2d_candidate {
  int uv[3];
  int input[3];
  int kind;
  int edge;
  double new_uv[2];
  double foot_uv[2];
  double height2;  // -1.0 for closing candidates
  double key;
};

// uv mesh with room for `capacity` vertices and triangles; null when memory
// runs out.
drv_m2c_uvmesh *drv_m2c_uvmesh_new(int capacity);
void drv_m2c_uvmesh_free(drv_m2c_uvmesh *mesh);
// Sets both capacities exactly (never below the counts). 0 or -5.
int drv_m2c_uvmesh_reserve(drv_m2c_uvmesh *mesh, int nb_vertices, int nb_triangles);

// A flat class with its face set, uv maps and uv mesh sized for `capacity`
// faces (at least 11); its id is the builder's next class number. Null when
// memory runs out.
drv_m2c_class *drv_m2c_class_new_flat(drv_mesh2cad *builder, int capacity);

void drv_m2c_flat_snapshot_free(drv_m2c_flat_snapshot *snapshot);
int drv_m2c_flat_check_negative(drv_mesh2cad *builder, drv_m2c_class *cls);
// Writes "<name>.uv.mesh" (the uv layout) and "<name>.xyz.mesh"; write
// errors are ignored. 0 or -5.
int drv_m2c_write_uvmesh_debug(drv_mesh2cad *builder, const drv_m2c_uvmesh *uvmesh, const char *name);

// Lays face (1-based) into the class. *out: 1 laid, 0 overlapping or no
// first layout, -1 refused by the pre-check, -2 a new vertex without area,
// -3 the face's vertices coincide. Status 0, -1 or -5.
int drv_m2c_dt2d_add_triangle(drv_mesh2cad *builder, drv_m2c_class *cls, int face, int *out);
// The order candidates are tried in: by the boundary length they leave
// (`key`), shortest first, except that of two candidates a new vertex (uv[2]
// below 0) gives way to the other when that one lengthens the boundary
// (`perimeter` before the face) by less than twice as much.
void drv_m2c_dt2d_order_candidates(drv_m2c_dt2d_candidate *candidates, int n, double perimeter);

// Candidates and the overlap test.
int drv_m2c_dt2d_update_perimeter(double *length, const double *x, const double *y, const double *z, int kind,
                                  int edge);
int drv_m2c_dt2d_push_candidate(const drv_mesh2cad *builder, drv_m2c_class *cls, const int *uv, const int *input,
                                int kind, int edge, double height2, const double *new_uv, const double *foot_uv);
int drv_m2c_dt2d_closing_candidates(const drv_mesh2cad *builder, drv_m2c_class *cls, const int *p);
int drv_m2c_dt2d_unfold_candidates(const drv_mesh2cad *builder, drv_m2c_class *cls, const int *p, int *verdict);
// *verdict 1 accepted; 0, -1, -2, -3 refused with the plane triangulation
// as it was. xyz: the new vertex's 3D position, or null.
int drv_m2c_dt2d_try_candidate(drv_m2c_class *cls, const double *xyz, int *verdict,
                               const drv_m2c_dt2d_candidate *candidate);

#endif
