// The gradation of the size field between passes.
// Not part of the library yet: the stage reports that it is not available.

#include "generation/pxr_generation.h"

int pxr_gradation(pxr_process_cad *model) { return pxr_stage_unavailable(model, "pxr_gradation"); }
