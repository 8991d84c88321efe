#ifndef QV_PLEXURA_SURFACE_POINT_H
#define QV_PLEXURA_SURFACE_POINT_H

// A (u,v) point of a face that caches what the surface gives there (xyz,
// first and second derivatives), each evaluated once and only when asked,
// with derivatives taken from a nearby regular point where they are
// unusable; and the face mesher core's vertex grid.

#include "plexura/dravik/kernel/model/drv_surface_project.h"
#include "common/numerics/bucket_grid.h"
#include "quorvane/cad.h"

constexpr unsigned kPxrPointXyz = 1u << 0;
constexpr unsigned kPxrPointFirst = 1u << 1;
constexpr unsigned kPxrPointSecond = 1u << 2;

struct pxr_surface_point {
  double u, v;  // first: the record stands for its (u,v) pair
  double xyz[3];
  double du[3], dv[3];
  double duu[3], duv[3], dvv[3];
  double uv_min[2], uv_max[2], uv_extent[2];
  int mark;
  quorvane_cad_surf_fn surface_function;
  void *user_data;
  double tolerance_u, tolerance_v;
  unsigned flags;
};

pxr_surface_point *pxr_surface_point_new(const double uv_min[2], const double uv_max[2],
                                         quorvane_cad_surf_fn surface_function, void *user_data,
                                         double tolerance_u, double tolerance_v);
void pxr_surface_point_free(pxr_surface_point *p);
// Each returns 0, -1 for a null record, or a failing surface's status.
int pxr_surface_point_set_uv(pxr_surface_point *p, const double uv[2]);
int pxr_surface_point_get_uv(const pxr_surface_point *p, double uv[2]);
int pxr_surface_point_set_mark(pxr_surface_point *p, int mark);
int pxr_surface_point_get_mark(const pxr_surface_point *p, int *mark);
int pxr_surface_point_get_xyz(pxr_surface_point *p, double xyz[3]);
int pxr_surface_point_get_first_derivatives(pxr_surface_point *p, double du[3], double dv[3]);
int pxr_surface_point_get_second_derivatives(pxr_surface_point *p, double duu[3], double duv[3], double dvv[3]);
int pxr_surface_point_eval_regular(pxr_surface_point *p, int with_second, int *found);

// ---- The face mesher core's vertex grid ----

struct pxr_fm_vertex {
  double uv[2];  // normalised
  double xyz[3];
  unsigned flags;
  int grid;  // nonzero when the vertex belongs in the grid
};

// The fields of the face mesher core the grid works on. Vertices are
// numbered from 1 (slot 0 unused).
struct pxr_fm_core {
  int vertex_capacity;
  int vertex_count;
  pxr_fm_vertex *vertices;  // vertex_capacity + 1 slots
  double uv_min[2], uv_max[2];  // normalised box
  qv::bucket_grid<2> *grid;  // cells measured from (0, 0), the latest vertex entered first
};

void pxr_fm_core_grid_insert(pxr_fm_core *core, int i);
// A vertex near the normalised point, or 0.
int pxr_fm_core_grid_find(const pxr_fm_core *core, const double uv[2]);
// Sizes the grid to the vertex capacity and refills it; 0 or -5.
int pxr_fm_core_grid_rebuild(pxr_fm_core *core);
void pxr_fm_core_grid_free(pxr_fm_core *core);

#endif
