/*
 * Brings the points, the background mesh and the metrics into the working frame that echel3 sets
 * up and, in mode 0, starts the mesh from the box's five elements and its face points.
 */
#include "tetra/sizemap/saa/tet_aniso_box.h"

#include <algorithm>

#include "tetra/kernel/stages/tet_boundary_input.h"
#include "tetra/kernel/stages/tet_box_mesh.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

void tet_aniso_setup_box(const kint &k, kint &NP, kint &NE, double *COOR, double *MET, kint *ELEM, kint *NEIG,
                         const double &F, const double *H, double *CTR, kint &NV_FIX, kint &NV_BND, const kint &NF,
                         double *XFORM, const kint &MODE, const kint &NVB, double *BG_MET, double *BG_COOR) {
  KernelRecord &r = tet_sd_record(k);
  double step[6];
  double own[24];
  // Saved because echel3 is handed COOR; the first eight points are then mapped from these
  // untouched values.
  if (MODE == 2) std::copy_n(COOR, 24, own);
  const kint echel_mode = MODE == 2 ? 2 : 0;
  echel3(k, echel_mode, XFORM, step, COOR, NP, CTR, H, F);
  if (r.m_utvor4.LERROR) return;
  // Metrics divide by the squared scale: with a scale of 2, lengths double and entries drop to a
  // quarter, so metric lengths hold. Only the first axis is read, which requires equal scales.
  const double d2 = step[0] * step[0];
  if (MODE == 2) {
    for (int c = 0; c < 8; ++c)
      for (int a = 0; a < 3; ++a) COOR[3 * c + a] = step[2 * a] * own[3 * c + a] + step[2 * a + 1];
    for (kint i = 0; i < 6 * NP; ++i) MET[i] /= d2;
  }
  for (kint b = 0; b < NVB; ++b) {
    for (int a = 0; a < 3; ++a) BG_COOR[3 * b + a] = step[2 * a] * BG_COOR[3 * b + a] + step[2 * a + 1];
    for (int c = 0; c < 6; ++c) BG_MET[6 * b + c] /= d2;
  }
  if (MODE != 0) return;
  std::copy_n(kBoxElements, 20, ELEM);
  std::copy_n(kBoxNeighbours, 20, NEIG);
  NE = 5;
  kint budget = NF;
  const kint centre_flag = 1;
  tet_add_box_face_points(k, COOR, NP, NV_FIX, NV_BND, budget, CTR, centre_flag);
}

}  // namespace qv::tetra
