// The line maps: the sizes of the line points and face vertices.
// Not part of the library yet: the stage reports that it is not available.

#include "generation/pxr_generation.h"

int pxr_compute_line_maps(pxr_process_cad *model) { return pxr_stage_unavailable(model, "pxr_compute_line_maps"); }
