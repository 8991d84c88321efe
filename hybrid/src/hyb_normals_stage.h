#ifndef QV_HYB_NORMALS_STAGE_H
#define QV_HYB_NORMALS_STAGE_H

// The normals stage: the working mesh's boundary faces turned into a layer
// front with adjacency and an extrusion vector at every vertex (computed,
// given, from the outside tool, smoothed on request).

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_session.h"

// One vector a vertex. 0 with the front in *out (the caller frees it with
// hyb_front_free); otherwise no front: -5 when it cannot be built, the
// adjacency's or the smoothing's status, or -1 when the vectors cannot be
// computed (-8007000 "internal error (compute normals) \n").
int hyb_normals_callback_single(quorvane_hybrid_session_t *session, kmesh *k, hyb_front **out);

// Several vectors at ridge and corner vertices: the vertices on opening
// ridges split (hyb_multinormal_process), the working mesh rebuilt from the
// split front. Given vectors are kept as they are (warning 8004300, one
// vector a vertex). -1 for a non-manifold front (-8005301), orientation
// problems (-8005350) or a failed split (-8007000 "internal error
// (multinormals processing) \n").
int hyb_normals_callback_multi(quorvane_hybrid_session_t *session, kmesh *k, hyb_front **out);

// Normals computed, vertices on opening ridges split, the working mesh
// rebuilt from the front and (fresh tag, first-layer height) appended to
// the session's tag heights, so that the faces the split made get layers.
int hyb_multinormal_process(quorvane_hybrid_session_t *session, kmesh *k);

// The working mesh's vertices (tag, link, class from the front vertex's
// status), kept triangles (state 0, -1, -2) and quadrangles rebuilt from
// the front, with room for `layers`. 0, or -5 ("unable to update the
// working structure" on standard output).
int hyb_kmesh_update_from_front(kmesh *k, const hyb_front *front, int layers);

// The working surface smoothed by the outside tool "drux": written as
// drux_tmp.mesh (quadrangles, then triangles, vertices numbered in order of
// first use) in a private directory, smoothed twice
// ("drux -O S drux_tmp.mesh -Dtolerance=0.1 -f", then the same on
// drux_tmp.d.mesh), read back and every used vertex moved to its new
// place. No stage calls it. 0; -1 with -8008101 and the reason when the
// tool is missing or fails or its output does not match (nothing moved);
// -5 when memory runs out.
int hyb_surface_external_smooth(quorvane_hybrid_session_t *session, kmesh *k);

#endif
