#ifndef QV_PLEXURA_XOW_H
#define QV_PLEXURA_XOW_H

// The work structure `xow` of the older surface path and of the 2D patch
// meshers: both settings blocks, the size fields that have no key of the
// settings file, and the message buffer and error record through which the
// older code reports. Owned by a surface mesher session.

#include <cstdint>
#include <cstdio>

#include "common/session/session_base.h"
#include "plexura/kernel/xoqms_m/xoqms_data.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

struct quorvane_plexura_session_t_;
// The decimation tool's records (plexura/kernel/pondrake_m), opaque here.
struct pondrake_mesh;
struct pondrake_work;

constexpr int kXowMessageSize = 512;

struct xow;

// What the patch meshers need of the surface mesher that owns the work
// structure, handed in by it (they sit below it and never include it).
struct xow_upcalls {
  // Copies a text sent through `base` to the owner's debug file.
  void (*debug_copy)(xow *w, const char *text);
  // The directory of debug files, or null when the owner does not debug.
  const char *(*debug_directory)(const xow *w);
  // The metric in (u, v) of an isotropic size at a point of a patch.
  void (*iso_metric_in_uv)(xow *w, int patch, int point, const double uv[2], double size, double out[3]);
  // The metric in (u, v) of a 3D anisotropic size map at a point of a patch.
  void (*aniso_metric_in_uv)(xow *w, int patch, int point, const double uv[2], const double metric[6],
                             double out[3]);
  // Entry k (1-based) of `map` = k for every point of the patch's local map.
  void (*boundary_numbering)(xow *w, int patch, int *map);
  // The session's volume gradation and small-edge priority of the surface
  // gradation; null: the working gradation, no priority.
  void (*gradation_parameters)(const xow *w, double *volume_gradation, int *prioritize_small_edges);
  // Whether the session's unlimited-points flag is set: a patch mesher's
  // memory failure after field points then ends its run at once.
  int (*memory_limited)(const xow *w);
  // The size operations of the surface mode, asked at (u, v) of a patch for
  // each field point when metric_flag is not 0 and bg is 0; null `size`:
  // the stored field answers. `size` is the physical size, `size_hinted` the
  // face's (geometric and physical), `metric` the 3D metric tensor; each
  // leaves its output as it was when it has no answer.
  void (*size)(xow *w, int patch, const double uv[2], double *size);
  void (*size_hinted)(xow *w, int patch, int point, const double uv[2], double *size);
  void (*metric)(xow *w, int patch, int point, const double uv[2], double metric[6]);
  // The surface measures of the swaps when metric_flag is 1; null: the
  // vertex metrics measure. `triangle_shape` gives a triangle's shape from
  // its three (u, v) points (negative when it faces against the surface) and
  // its unit normal; `length2` puts the squared 3D distance of two points in
  // d2 and returns the edge's squared length in the size field.
  double (*triangle_shape)(xow *w, int patch, const double *uv1, const double *uv2, const double *uv3,
                           double normal[3]);
  double (*length2)(xow *w, int patch, int j1, int j2, const double uv1[2], const double uv2[2], double h1,
                    double h2, double *d2);
  // The surface point at (u, v) of a patch (0, or the evaluation's failure
  // status), and the shape of a triangle from its (u, v) and its given
  // surface points, its normal's sign checked against the surface when
  // `check` is 1. Null `face_point`: no surface points, the moves and the
  // qualities measure in the metrics.
  int (*face_point)(xow *w, int patch, const double uv[2], double xyz[3]);
  double (*triangle_shape_metric)(xow *w, int patch, const double *uv1, const double *uv2, const double *uv3,
                                  double normal[3], const double *x1, const double *x2, const double *x3,
                                  int check);
  // Adds the background elements of a patch in memory exchange through the
  // element operations (the running count in `bnt`); 0 or a status. Null:
  // a background in memory has no elements to take.
  int (*background_elements)(xow *w, int patch);
  // The owner's 2D mesh record of a patch, which the box merge extends in
  // memory exchange; null when it holds none.
  xo_ms *(*patch_mesh)(xow *w, int patch);
};

struct xow {
  std::FILE *out;  // stream of the older core's own prints
  xo2d_settings xo2d;
  xos_settings xos;
  std::int32_t relax_size;
  // Relative sizes, fractions of the model's size; -1 when unset.
  double hphydef_r;
  double hphymin_r;
  double hphymax_r;
  double hgeomin_r;
  double hgeomax_r;
  double eps_mesh_r;
  double eps_mesh;
  std::int32_t use_fp3;
  // 1 while the older path runs an intermediate pass of its gradation iterations.
  std::int32_t intermediate_pass;
  // 1 from the last pass on (the single pass, or pass N of the gradation).
  std::int32_t final_pass;
  std::int32_t use_volume_proximity;
  std::int32_t volume_proximity_layers;
  double volume_proximity_ratio;
  double periodic_tolerance;
  double periodic_tolerance_r;
  quorvane_plexura_session_t_ *session;
  qv::session_base *base;  // the owner's: messages go out through it (none: silent)
  std::int32_t interrupted;
  // 1 while the patch meshers work for a process of the current pipeline:
  // their size questions are then answered from it.
  std::int32_t current_pipeline;
  char message[kXowMessageSize];  // texts are formatted here before they are sent
  xo_error_record error;
  char file_dir[256];   // put in front of every file name
  char file_name[256];  // the file being opened
  // The processor clock of the patch meshers' timings; null reads the process's.
  double (*cpu_clock)();
  xow_upcalls up;
  xos_glo_block xos_glo;
  std::uint32_t random_state;  // the generator of this work structure, never rand()
  xoqms_msh msh;
  // The older core's support points under construction: 3 doubles per
  // support vertex, 3 * memory in all (pxr_alloc_support_xyz).
  struct {
    double *xyz;
  } support_mem;
  // The decimation tool's mesh and settings, set by the owner for a
  // patch-independent run only (null otherwise).
  pondrake_mesh *pmsh;
  pondrake_work *penv;
};

// Every surface setting to its default, the relative sizes and eps_mesh to -1.
void init_xow_settings(xow *w);
// Every 2D setting to its default.
void init_xo2d_settings(xow *w);

#endif
