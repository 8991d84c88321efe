#ifndef QV_HYB_NORMALS_STAGE_H
#define QV_HYB_NORMALS_STAGE_H

// The normals stage: the working mesh's boundary faces turned into a layer
// front with adjacency and an extrusion vector at every vertex (computed,
// given, from the outside tool, smoothed on request).

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/session/hyb_session.h"

// One vector a vertex. 0 with the front in *out (the caller frees it with
// hyb_front_free); otherwise no front: -5 when it cannot be built, the
// adjacency's or the smoothing's status, or -1 when the vectors cannot be
// computed (-8007000 "internal error (compute normals) \n").
int hyb_normals_callback_single(quorvane_hybrid_session_t *session, kmesh *k, hyb_front **out);

// Several vectors at ridge and corner vertices. Given vectors are kept as
// they are (warning 8004300, one vector a vertex). -1 for a non-manifold
// front (-8005301) or orientation problems (-8005350).
int hyb_normals_callback_multi(quorvane_hybrid_session_t *session, kmesh *k, hyb_front **out);

// Ridge and corner splitting of the front's vertices; not available yet:
// -1.
int hyb_update_microtopology(kmesh *k, hyb_front *front, double *normals, double *heights, int layers,
                             double angle_threshold);

#endif
