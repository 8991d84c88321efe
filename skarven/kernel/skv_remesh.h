#ifndef SKV_REMESH_H
#define SKV_REMESH_H

// Local remeshing of a set of tetrahedra: the set's boundary becomes the
// required surface of a second kernel in a sub-context, which meshes it
// from scratch; the new tetrahedra are measured. The kernel's own mesh is
// never changed and `done` stays 0: a building block for replacing a bad
// region, which nothing in the mesh run calls yet. Remeshing never nests
// (a kernel of depth above 0 does nothing).

#include "skarven/kernel/skv_kernel.h"

struct skv_remesh_params {
  double point_criterion_1, point_criterion_2;  // > 0: corner points of the new tetrahedra measured
  float quality_criterion_1, quality_criterion_2;  // > 0: qualities of the new tetrahedra measured
  float quality_goal;  // > 0 and below the set's worst quality: nothing to do
};

// What the last remeshing measured: the new tetrahedra inside the set's
// boundary, their worst quality (2 when not measured) and six times their
// volume from the corner points in the kernel's frame (0 when not measured).
struct skv_remesh_measure {
  int tetrahedra;
  float worst_quality;
  double volume;
};

// `layers` < 0: exactly the listed tetrahedra; else the set closed over
// tetrahedra whose four vertices it holds, then grown by `layers` layers of
// neighbours within `region` (0 no limit). 0, -5 or the second kernel's
// status.
int skv_remesh_region(skv_kernel *kernel, const qv::int_array *tetras, int layers, int region,
                      const skv_remesh_params *params, int *done, skv_remesh_measure *measure = nullptr);
int skv_remesh_tetra_set(skv_kernel *kernel, const qv::int_array *tetras, const skv_remesh_params *params, int *done,
                         skv_remesh_measure *measure = nullptr);
// The input-frame coordinates of vertex v: (stored - shift) / scale per axis.
void skv_vertex_input_coordinates(const skv_kernel *kernel, int v, double point[3]);
// The required-face entry of (p, q, r) in any order; 0 when one of them is
// not fixed or there is no table.
int skv_find_required_face(const skv_kernel *kernel, int p, int q, int r);

#endif
