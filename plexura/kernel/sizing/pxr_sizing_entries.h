#ifndef QV_PLEXURA_PXR_SIZING_ENTRIES_H
#define QV_PLEXURA_PXR_SIZING_ENTRIES_H

// The sizing kernels as the outside-entry table takes them (see
// outside_entries.h): a metric is nine floats, a tensor six.

#include "plexura/kernel/pipeline/pxr_process.h"

int pxr_entry_face_metric(pxr_face *face, const double uv[2], void *unused, float metric[9]);
void pxr_entry_metric_to_tensor(const float metric[9], float tensor[6]);
int pxr_entry_face_iso_size(pxr_face *face, const double uv[2], void *unused, float *size);
int pxr_entry_face_physical_size(pxr_face *face, const double uv[2], void *unused, float *size);
int pxr_entry_uv_metric_from_3d_metric(pxr_face *face, int boundary, const double uv[2], const float metric[6],
                                       double out[3]);
double pxr_entry_log_mean_inverse_size(double h1, double h2);

#endif
