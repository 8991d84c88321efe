// The quad patch mesher's entry: one run of the stages over the work
// structure's `msh` block, stopping at the first stage that fails.

#include <cstdio>

#include "plexura/kernel/xoqms_m/xoqms.h"

namespace {

bool order_two(const xow *w) { return w->xo2d.element[1] == '2'; }
bool all_quadrilateral(const xow *w) { return w->xo2d.element[3] == '1'; }
bool quad_dominant(const xow *w) { return w->xo2d.element[3] == '0'; }
bool file_mode(const xow *w) { return w->xo2d.communication == 1; }

// The stages of this run that come before the result: 0 or the status.
int build(xow *w) {
  if (const int s = Q_ReadData(w)) return s;
  if (const int s = Q_EdgeDefinition(w)) return s;
  if (const int s = Q_Q1MeshGeneration(w)) return s;
  if (const int s = Q_Q1MeshOptimization(w)) return s;
  if (all_quadrilateral(w)) {
    if (const int s = Q_Q1MeshBisGeneration(w)) return s;
    if (const int s = Q_Q1MeshBisOptimization(w)) return s;
  }
  if (order_two(w))
    if (const int s = quad_dominant(w) ? Q_Q2MeshGeneration(w) : Q_Q2MeshBisGeneration(w)) return s;
  // The bis mesh keeps the scaled metric.
  if (quad_dominant(w)) Q_RestoreMetric(w);
  return 0;
}

// The orthogonality of the all-quadrilateral mesh and its ".bb" file: a
// result file in file communication, in memory only a debug file under the
// session's debug directory whose failure does not fail the run.
int orthogonality(xow *w) {
  Q_ComplixOrthogonality(w);
  Q_ComplixOrthogonalityReport(w);
  if (file_mode(w)) return Q_WriteOrthogonality(w);
  const char *debug_directory = w->up.debug_directory ? w->up.debug_directory(w) : nullptr;
  if (!debug_directory) return 0;
  char saved[sizeof w->file_dir];
  std::snprintf(saved, sizeof saved, "%s", w->file_dir);
  const int n = std::snprintf(w->file_dir, sizeof w->file_dir, "%s/", debug_directory);
  const xo_error_record error = w->error;
  if (n >= 0 && n < static_cast<int>(sizeof w->file_dir)) Q_WriteOrthogonality(w);
  w->error = error;
  std::snprintf(w->file_dir, sizeof w->file_dir, "%s", saved);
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
  // A failed ".bb" shows in the status only after the file mode's writing.
  int deferred = 0;
  if (status == 0 && all_quadrilateral(w)) deferred = orthogonality(w);
  if (status == 0 && file_mode(w)) status = Q_WriteMesh(w);
  if (status == 0) status = deferred;
  if (status == 0) status = Q_Interpolation(w);
  if (status == 0) Q_MeshHistory(w);
  // In file communication the arrays are the run's own, whatever its outcome.
  if (file_mode(w)) Q_Finalization(w);
}
