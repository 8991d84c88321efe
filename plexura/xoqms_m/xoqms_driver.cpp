// The quad patch mesher's entry: one run of the stages over the work
// structure's `msh` block, stopping at the first stage that fails.

#include "xoqms.h"

namespace {

bool order_two(const xow *w) { return w->xo2d.element[1] == '2'; }
bool file_mode(const xow *w) { return w->xo2d.communication == 1; }

// The stages of this run that come before the result: 0 or the status.
int build(xow *w) {
  if (order_two(w) || w->xo2d.element[3] != '0')
    return xoqms_fail(w, 60, 4, "     error --> element %.4s not available\n", w->xo2d.element);
  if (const int s = Q_ReadData(w)) return s;
  if (const int s = Q_EdgeDefinition(w)) return s;
  if (const int s = Q_Q1MeshGeneration(w)) return s;
  if (const int s = Q_Q1MeshOptimization(w)) return s;
  Q_RestoreMetric(w);
  return 0;
}

}  // namespace

void xoqms_mesh(xow *w) {
  Q_Initialization(w);
  int status = build(w);
  if (status == 0) {
    Q_MeshValidation(w);
    status = Q_Renumerotation(w);
  }
  if (status == 0 && file_mode(w)) status = Q_WriteMesh(w);
  if (status == 0) Q_MeshHistory(w);
  // In file communication the arrays are the run's own, whatever its outcome.
  if (file_mode(w)) Q_Finalization(w);
}
