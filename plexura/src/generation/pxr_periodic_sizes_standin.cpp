// The periodic transfers of sizes and marks during the gradation.
// Not part of the library yet: each reports that it is not available.

#include "pxr_generation.h"
#include "sizing/pxr_gradation.h"

int pxr_periodic_equalise_iso_sizes(pxr_process_cad *model, float *, double *max_change) {
  *max_change = 0;
  return pxr_stage_unavailable(model, "pxr_periodic_equalise_iso_sizes");
}

int pxr_periodic_equalise_metric_sizes(pxr_process_cad *model, float *, unsigned char *, int, double *max_change) {
  *max_change = 0;
  return pxr_stage_unavailable(model, "pxr_periodic_equalise_metric_sizes");
}

int pxr_periodic_spread_marks(pxr_process_cad *model) {
  return pxr_stage_unavailable(model, "pxr_periodic_spread_marks");
}
