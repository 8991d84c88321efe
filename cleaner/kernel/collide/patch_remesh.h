#ifndef QV_CLEANER_COLLIDE_PATCH_REMESH_H
#define QV_CLEANER_COLLIDE_PATCH_REMESH_H

// Remeshing of cut triangles through the patch mesher: the cut lines split
// the triangle into faces, each face is handed to the patch mesher as one
// closed contour with no point added, and its triangles are accepted only
// when they tile the face exactly.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "cleaner/kernel/clean/hole_lock.h"

struct cln_cut_triangulation;

// The patch mesher's glue values of a cleaning run (skip-turn check 1,
// IOPTSD 1, triangle-patch mode 0, tolerance 1e-4), set under the
// hole-filling lock it takes itself.
void cln_pm_default_glue();

// Holds the patch mesher for a batch of remeshings: the cleaner's
// hole-filling lock (its glue values) and then the mesher's own lock, the
// glue set for patches without added points; released on every exit.
class cln_patch_mesher_hold {
 public:
  cln_patch_mesher_hold();
  ~cln_patch_mesher_hold();
  cln_patch_mesher_hold(const cln_patch_mesher_hold &) = delete;
  cln_patch_mesher_hold &operator=(const cln_patch_mesher_hold &) = delete;

 private:
  cln_hole_lock_guard glue_;
  std::unique_lock<std::mutex> mesher_;
};

// The triangles of the cut triangle's faces as the patch mesher made them
// (local point numbers, counter-clockwise) into `out`; false when a face
// cannot be extracted (a cut line closed inside the triangle, lines
// crossing) or the mesher fails or gives a mesh that does not tile its
// face. Called with a cln_patch_mesher_hold alive.
bool cln_remesh_cut_faces(const cln_cut_triangulation &cut, std::vector<std::array<std::int32_t, 3>> &out);

#endif
