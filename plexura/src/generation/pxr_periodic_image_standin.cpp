// The periodic image of a meshed face.
// Not part of the library yet: the stage reports that it is not available.

#include "pxr_generation.h"

int pxr_mesh_periodic_image(pxr_face *face, pxr_face *) {
  return pxr_stage_unavailable(face ? face->cad_state : nullptr, "pxr_mesh_periodic_image");
}
