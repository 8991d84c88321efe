#ifndef QV_DEMO_SURFACE_RUN_H
#define QV_DEMO_SURFACE_RUN_H

// One surface meshing run on a CAD model, a discrete CAD or a mesh.

#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/dcad.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"

int demo_run_surface_mesher(quorvane_context_t *context, quorvane_cad_t *cad, quorvane_dcad_t *dcad,
                            quorvane_mesh_t *mesh, quorvane_sizemap_t *sizemap);

#endif
