#ifndef QV_HYB_IMPRINT_STAGE_H
#define QV_HYB_IMPRINT_STAGE_H

#include "hybrid/src/hyb_session.h"

// With imprinting, the faces the layers will be imprinted on are remeshed
// by the surface mesher wherever they lie within the layer thickness of
// the imprint boundary (their vertices and faces elsewhere stay required).
// The surface mesher's session, and the mesh it lends (`imprinted_mesh`),
// stay in the session's inner context until the session is deleted.
// 0 (also at once without imprinting, and when every face is required),
// -5 when the surface-mesher session or a work array cannot be made, -1
// when the in-memory mesh cannot be made, else the first non-zero status
// of a surface-mesher call.
int imprint_preprocessing(quorvane_hybrid_session_t *s);

// Volume enclosed by a surface mesh's faces (quadrangles split along both
// diagonals), its sign the faces' orientation: the surface mesher hands its
// result back with an orientation of its own.
double hyb_mesh_signed_volume(quorvane_mesh_t *mesh);

#endif
