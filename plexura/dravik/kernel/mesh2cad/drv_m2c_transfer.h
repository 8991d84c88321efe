#ifndef DRV_M2C_TRANSFER_H
#define DRV_M2C_TRANSFER_H

// A size map given on the input mesh restated on the CAD faces made from
// it: sizes at the input vertices (type 4) become a type-3 map interpolating
// them over each face's parameter plane; sizes by face tag (types 13, 14)
// become maps asking the input function with each face's tag. The new map
// keeps pointers to the input map's function and user data: the input map
// must outlive it.

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_surface.h"
#include "quorvane/sizemap.h"

// One CAD face's parameter-plane triangulation (with its location grid)
// and a size at each point.
struct drv_m2c_size_patch {
  drv_m2c_uvmesh *mesh;
  double *sizes;
};

// The data of a map from a type-4 input: entry f - 1 for CAD face f.
struct drv_m2c_size_patches {
  int count;
  drv_m2c_size_patch **patches;
};

// The data of a map from a type-13 or 14 input.
struct drv_m2c_tag_size_data {
  quorvane_sizemap_fn function;
  void *user_data;
  drv_intkeymap *face_tags;  // CAD face number -> input tag of its class
};

// 0 with *result a new map on output_cad; -1 for an input type other than
// 4, 13 or 14; -5 when memory runs out; the status of a failed read.
int drv_m2c_transfer_sizemap(drv_mesh2cad *builder, quorvane_sizemap_t *sizemap, quorvane_cad_t *output_cad,
                             quorvane_sizemap_t **result);

// Evaluation functions of the new maps. A face without a patch, or out of
// range, or without a tag gives -1.
quorvane_status_t drv_m2c_face_size(int face, const double uv[2], double *size, void *patches);
quorvane_status_t drv_m2c_tag_size(int face, const double uv[2], double *size, void *data);
quorvane_status_t drv_m2c_tag_size_forward(int face, double *angle, double *chordal_error, double *min_size,
                                           double *max_size, void *data);
void drv_m2c_size_patches_free(void *patches);
void drv_m2c_tag_size_data_free(void *data);

#endif
