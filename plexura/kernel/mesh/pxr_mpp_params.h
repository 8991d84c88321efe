#ifndef QV_PLEXURA_PXR_MPP_PARAMS_H
#define QV_PLEXURA_PXR_MPP_PARAMS_H

// The settings of one iteration of the intersection prevention, handed to
// every correction; the loop relaxes them as the iterations go on.

#include "plexura/kernel/mesh/pxr_mesh.h"

struct pxr_mpp_params {
  int iteration;           // 1 to 25
  int every_third;         // 1 in iterations 3, 6, 9, ...: a vertex move may insert
  int late;                // 1 from iteration 10 on
  int enabled;             // always 1
  int final;               // 1 during iteration 20 only
  double quality_ratio;    // lowest accepted quality ratio of a correction
  double weight;           // surface deviation weight of the swaps
  double cosine;           // lowest quality ratio of a snap
  double relative_tolerance;
  double step;             // snap distance factor (0: any distance)
  double test_tolerance;   // of every intersection test
  int sixth_iteration;     // 1 during iteration 6 only
};

// The values before the first iteration.
inline pxr_mpp_params pxr_mpp_params_initial(const pxr_mesh *mesh) {
  return {0, 0, 0, 1, 0, 0.9, 1.0, 0.3, 0.00015, 0.0, 1e-10 * mesh->bbox_diagonal, 0};
}

#endif
