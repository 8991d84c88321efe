#ifndef QV_HEXA_INPUT_IMPORT_H
#define QV_HEXA_INPUT_IMPORT_H

// Reads the input surface mesh and the size map once, through the core's
// getters, into kernel meshes. A failing getter gives -1; invalid contents
// stop the run with a catalogue error.

#include "hexa/src/hexa_session.h"

// Faults of the input surface: the refusals, the warning of vertices at
// the same place and the one of a search cut short. The open surface and
// the triangle with two corners at one place are catalogue errors.
constexpr int kHexOpenSurface = -4002230;
constexpr int kHexCollapsedTriangle = -4005223;
constexpr int kHexMixedOrientation = -4005003;
constexpr int kHexCrossingTriangles = -4005004;
constexpr int kHexFlatTriangle = -4005008;  // a triangle whose corners lie on one line
constexpr int kHexDoubledVertices = 4005005;
constexpr int kHexFaultsUnchecked = 4005006;  // the search ran out of memory

int hex_import_surface_mesh(quorvane_hexa_session_t *session, quorvane_mesh_t *mesh, hex_mesh **out);
// The size mesh's coordinates and sizes are taken times `scale` (the
// run's working frame) before its sizes are stored in single precision.
int hex_import_sizemap(quorvane_hexa_session_t *session, quorvane_sizemap_t *sizemap, hex_mesh **out,
                       double scale = 1);
int hex_import_size_mesh(quorvane_hexa_session_t *session, quorvane_mesh_t *mesh, quorvane_sizemap_t *sizemap,
                         hex_mesh **out, double scale = 1);

#endif
