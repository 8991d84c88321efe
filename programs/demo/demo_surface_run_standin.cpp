// Stand-in until the meshing run joins the program: every run fails.

#include "demo_surface_run.h"

int demo_run_surface_mesher(quorvane_context_t *, quorvane_cad_t *, quorvane_dcad_t *, quorvane_mesh_t *,
                            quorvane_sizemap_t *) {
  return -1;
}
