// The per-face loop with the face mesher.
// Not part of the library yet: the stage reports that it is not available.

#include "pxr_generation.h"

int pxr_mesh_faces(pxr_process_cad *model) { return pxr_stage_unavailable(model, "pxr_mesh_faces"); }
