// The per-face loop with the older patch meshers.
// Not part of the library yet: the stage reports that it is not available.

#include "plexura/src/generation/pxr_generation.h"

int pxr_mesh_faces_deprecated(pxr_process_cad *model) { return pxr_stage_unavailable(model, "pxr_mesh_faces_deprecated"); }
