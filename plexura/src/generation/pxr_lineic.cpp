// The lineic step of a pass: the edges and wires discretised and imported.
// Not part of the library yet: the stage reports that it is not available.

#include "pxr_generation.h"

int pxr_lineic_step(pxr_process_cad *model) { return pxr_stage_unavailable(model, "pxr_lineic_step"); }
