/*
 * Moves a patch's points into the triangulation's working frame and back, and closes the gaps in
 * its triangle table. trihs3 renumbers and scales the 3D positions and records the scaling in
 * pm_state().scale_3d; trihs4 needs that record and scale_2d to undo both, then resets them, so it
 * comes after trihs3 and once per mesh. The compaction is independent of the scaling: it fills
 * deleted slots with live triangles from the table's end.
 */
#include "cleaner/tavrel/srcMesh/surface_frame.h"

#include <cmath>

#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/transform.h"

namespace tavrel {

void trihs3(double *xyz, word npt, word npt0) {
  // From the last point down: point i lands on i + 4, which an ascending loop would overwrite
  // before reading it.
  for (word i = npt0; i >= 1; --i)
    for (int c = 0; c < 3; ++c) xyz[3 * (i + 3) + c] = xyz[3 * (i - 1) + c];
  for (word i = 1; i <= 4; ++i)
    for (int c = 0; c < 3; ++c) xyz[3 * (i - 1) + c] = 0.0;
  for (word i = npt0 + 5; i <= npt; ++i)
    for (int c = 0; c < 3; ++c) xyz[3 * (i - 1) + c] = 0.0;
  double *s3 = pm_state().scale_3d;
  for (int c = 0; c < 3; ++c) {
    s3[6 + 2 * c] = 1.0;
    s3[7 + 2 * c] = 0.0;
  }
  if (npt > npt0 + 12)
    pm_write_list(pm_system_value("IMPRIMANTE"), {"points deja inseres non calcules sur la surface"});
  double lo[3], hi[3];
  for (int c = 0; c < 3; ++c) lo[c] = hi[c] = xyz[3 * 4 + c];
  for (word i = 5; i <= npt - 8; ++i)
    for (int c = 0; c < 3; ++c) {
      double x = xyz[3 * (i - 1) + c];
      if (x < lo[c]) lo[c] = x;
      if (x > hi[c]) hi[c] = x;
    }
  double half = 0.0, centre[3];
  for (int c = 0; c < 3; ++c) {
    centre[c] = (lo[c] + hi[c]) / 2;
    half = std::fmax(half, (hi[c] - lo[c]) / 2);
  }
  // The cube is 1.6 times the largest extent, so the patch keeps a margin on every side: an extent
  // of 10 gives half = 8 and side = 16.
  half *= 1.6;
  for (int c = 0; c < 3; ++c) {
    s3[2 * c] = centre[c] - half;
    s3[2 * c + 1] = centre[c] + half;
  }
  double side = 2 * half;
  double s = side > 1047551.0 && side < 2097215.0 ? 1.0 : 2097151.0 / side;
  for (int c = 0; c < 3; ++c) {
    s3[6 + 2 * c] = s;
    // The offset takes the cube's lower corner to 0; it applies even when s is 1, so positions are
    // then still translated.
    s3[7 + 2 * c] = -s3[2 * c] * s;
  }
  for (word i = 5; i <= npt - 8; ++i)
    for (int c = 0; c < 3; ++c) xyz[3 * (i - 1) + c] = s * xyz[3 * (i - 1) + c] + s3[7 + 2 * c];
}

void trihs4(word *triangles, const double *saved, double *uv, double *xyz, word nt, word &npt, word npt0) {
  for (word k = 0; k < 3 * nt; ++k) triangles[k] -= 4;
  const double *s2 = pm_state().scale_2d;
  double *s3 = pm_state().scale_3d;
  // Ascending, as each point is read four places ahead of where it is written.
  for (word i = 1; i <= npt0; ++i) {
    uv[2 * (i - 1)] = saved[2 * (i - 1)];
    uv[2 * (i - 1) + 1] = saved[2 * (i - 1) + 1];
    for (int c = 0; c < 3; ++c) xyz[3 * (i - 1) + c] = (xyz[3 * (i + 3) + c] - s3[7 + 2 * c]) / s3[6 + 2 * c];
  }
  npt -= 12;
  if (npt > npt0) {
    for (word i = npt0 + 1; i <= npt; ++i) {
      uv[2 * (i - 1)] = (uv[2 * (i + 11)] - s2[5]) / s2[4];
      uv[2 * (i - 1) + 1] = (uv[2 * (i + 11) + 1] - s2[7]) / s2[6];
      for (int c = 0; c < 3; ++c) xyz[3 * (i - 1) + c] = (xyz[3 * (i + 11) + c] - s3[7 + 2 * c]) / s3[6 + 2 * c];
    }
    // Created points follow the eight side points. With npt0 = 100 the first is 113 internally,
    // 109 after the shift by 4 above, and 101 here.
    for (word k = 0; k < 3 * nt; ++k)
      if (triangles[k] > npt0 + 8) triangles[k] -= 8;
  }
  if (pm_system_value("BAVARD") > 1) {
    word language = pm_system_value("LANGUE");
    word unit = pm_system_value("IMPRIMANTE");
    if (language == 0)
      pm_write(unit, "(/' ------  MAILLAGE FINAL                   ------ '/' NOMBRE DE POINTS                        "
                     "(NP) : ',i6/' NOMBRE DE TRIANGLES                     (NE) : ',i6)",
               {npt, nt});
    else if (language == 1)
      pm_write(unit, "(/' ------  FINAL MESH                       ------ '/' NUMBER OF POINTS                        "
                     "(NP) : ',i6/' NUMBER OF TRIANGLES                     (NE) : ',i6)",
               {npt, nt});
  }
  pm_reset_scaling();
}

// Moves the last live triangle into the free slot and shortens the table. With nt = 10, slot 4
// free and 9 and 10 deleted, triangle 8 moves to 4 and nt becomes 7.
void pm_tri_fill_slot_3d(word *triangles, word *neighbours, double *centres, double *radii, word &nt, word slot) {
  word i = nt;
  while (i > slot && triangles[3 * (i - 1)] <= 0) --i;
  // Nothing live lies beyond the slot, so the table ends just before it.
  if (i <= slot) {
    nt = slot - 1;
    return;
  }
  for (int c = 0; c < 3; ++c) {
    triangles[3 * (slot - 1) + c] = triangles[3 * (i - 1) + c];
    neighbours[3 * (slot - 1) + c] = neighbours[3 * (i - 1) + c];
    centres[3 * (slot - 1) + c] = centres[3 * (i - 1) + c];
  }
  // The neighbours still name the triangle by its old number i.
  for (int c = 0; c < 3; ++c) {
    word n = neighbours[3 * (slot - 1) + c];
    if (n <= 0) continue;
    for (int k = 0; k < 3; ++k)
      if (neighbours[3 * (n - 1) + k] == i) neighbours[3 * (n - 1) + k] = slot;
  }
  radii[slot - 1] = radii[i - 1];
  nt = i - 1;
}

void pm_tri_compact_3d(word *triangles, word *neighbours, word &nt, double *centres, double *radii) {
  // Links to deleted triangles go first: their slots are about to hold others.
  for (word t = 1; t <= nt; ++t) {
    if (triangles[3 * (t - 1)] <= 0) continue;
    for (int k = 0; k < 3; ++k) {
      word u = neighbours[3 * (t - 1) + k];
      if (u > 0 && (u > nt || triangles[3 * (u - 1)] <= 0)) neighbours[3 * (t - 1) + k] = 0;
    }
  }
  // nt shrinks inside the loop; slots before t are live at each step.
  for (word t = 1; t <= nt; ++t) {
    if (triangles[3 * (t - 1)] > 0) continue;
    triangles[3 * (t - 1)] = 0;
    pm_tri_fill_slot_3d(triangles, neighbours, centres, radii, nt, t);
  }
}

}  // namespace tavrel
