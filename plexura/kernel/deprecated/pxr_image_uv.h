#ifndef QV_PLEXURA_PXR_IMAGE_UV_H
#define QV_PLEXURA_PXR_IMAGE_UV_H

// The parameters of the interior vertices of a periodic image patch.

#include "common/containers/qv_containers.h"
#include "plexura/kernel/deprecated/pxr_legacy_tables.h"

// Projects the interior vertices of TC2D patch is (placed in
// xos_glo.vertices_xyz) onto its face layer by layer from the boundary,
// whose (u, v) come from the patch curves named by boundary_lookup
// (boundary vertex -> (curve ic, point j)), writes their (u, v) into the
// patch mesh and snaps them onto the face. 0; -5 memory; -1 no face or a
// boundary vertex missing from the lookup; a failed start evaluation's
// status. `failed` becomes 1 when a vertex could not be projected or could
// not be reached from the boundary, else it is left alone. An element kind
// other than "p1", "q1.0", "q1.1": status 98 in the error record.
int pxr_recover_image_uv(xow *w, int is, const qv::key_multimap *boundary_lookup, int *failed);

#endif
