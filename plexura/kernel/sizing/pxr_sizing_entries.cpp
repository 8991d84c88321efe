// The sizing kernels in the forms of the outside-entry table, through which
// the patch meshers' adapters reach them: metrics and tensors travel there
// as plain float arrays.

#include <cstring>

#include "plexura/kernel/sizing/pxr_sizing_entries.h"
#include "plexura/kernel/sizing/pxr_sizing.h"

int pxr_entry_face_metric(pxr_face *face, const double uv[2], void *, float metric[9]) {
  pxr_metric m{};
  const int status = pxr_face_metric(face, uv, nullptr, &m);
  if (status == 0) std::memcpy(metric, &m, sizeof m);
  return status;
}

void pxr_entry_metric_to_tensor(const float metric[9], float tensor[6]) {
  pxr_metric m;
  std::memcpy(&m, metric, sizeof m);
  pxr_metric_tensor t{};
  if (pxr_metric_to_tensor(m, &t) == 0) std::memcpy(tensor, &t, sizeof t);
}

int pxr_entry_face_iso_size(pxr_face *face, const double uv[2], void *, float *size) {
  return pxr_face_iso_size(face, uv, nullptr, size);
}

int pxr_entry_face_physical_size(pxr_face *face, const double uv[2], void *, float *size) {
  return pxr_face_physical_size(face, uv, nullptr, size);
}

int pxr_entry_uv_metric_from_3d_metric(pxr_face *face, int boundary, const double uv[2], const float metric[6],
                                       double out[3]) {
  pxr_metric_tensor t;
  std::memcpy(&t, metric, sizeof t);
  return pxr_uv_metric_from_3d_metric(face, boundary, uv, t, out);
}

double pxr_entry_log_mean_inverse_size(double h1, double h2) {
  return pxr_log_mean_inverse_size(static_cast<float>(h1), static_cast<float>(h2));
}
