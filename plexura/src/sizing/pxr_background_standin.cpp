// Stand-in for the faces' background meshes, which come with the
// gradation: no second pass reads them before, and nothing is located.

#include "sizing/pxr_sizing.h"

int pxr_background_locate(pxr_face *, const double *, int) { return 0; }

float pxr_background_size(pxr_face *face, int, const double *) {
  return static_cast<float>(face->cad_state->process->settings->max_size);
}

void pxr_background_metric(pxr_face *, int, const double *, const pxr_metric &m, pxr_metric *out) { *out = m; }
