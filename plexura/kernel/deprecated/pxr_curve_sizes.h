#ifndef QV_PLEXURA_PXR_CURVE_SIZES_H
#define QV_PLEXURA_PXR_CURVE_SIZES_H

// The sizes at the discretisation points of the legacy edge mesher's
// curves when the older path has no background (the first pass).

#include "plexura/kernel/pipeline/plexura_session.h"

// One curve of the legacy edge mesher as this step sees it: the CAD wire,
// its CAD edge id and end point ids, its n parameters, and its sizes
// (owned: replaced by a new array of n values).
struct pxr_legacy_curve {
  quorvane_cad_wire_t *curve;
  int id;
  int first_point, last_point;
  int n;
  const double *params;
  double *sizes;
};

// For every curve in order: the smaller of the physical size (by
// hphy_flag) and the geometric size (set_hgeoc_session, with the curve's
// type-6 settings record when the callback answers) at each parameter, the
// ends further limited by the point callback. 0; -5 when a size array
// cannot be made; the edge callback's status, set_hgeoc_session's, or -1
// for an unknown hphy_flag (its text in the error record). A failing
// point callback only loses its effect.
int pxr_curve_sizes_without_background(quorvane_plexura_session_t *session, pxr_legacy_curve *curves,
                                       int count);

// The same curves' sizes with a background: the smaller of the physical
// and geometric sizes at each parameter (no settings record when the
// type-6 callback fails), the ends further limited by the point callback
// and by the older core's size at the vertex (the smallest entry 8 of its
// patch vertex records when hgeo_flag >= 10; 0 is no limit). Statuses as above.
int set_hphyc_session_curves(quorvane_plexura_session_t *session, pxr_legacy_curve *curves, int count);
// set_hphyc_session_curves on every free wire of the legacy edge mesher:
// 0, -1 without one, -5 or a step's status.
int set_hphyc_session(quorvane_plexura_session_t *session);
// The same on the wires that have no sizes at their current samples.
int pxr_wire_sizes_at_samples(quorvane_plexura_session_t *session);
// The internal point number (the older core's global surface point) of CAD
// vertex id through its occurrences; 0 when it is not numbered.
int pxr_cad_vertex_internal_point(const quorvane_plexura_session_t *session, int id);
// The wires' size step: without a background the sizes without background
// alone; otherwise set_hphyc_session (skipped when volume_gradation > 0),
// then twice the gradation of every wire and the unification at vertices.
int pxr_legacy_curve_sizes(quorvane_plexura_session_t *session);
// Every wire's end sizes lower the older core's per-point size at its end
// vertices: 0, or -1 for a numbered end past the table.
int pxr_lower_point_sizes_at_curve_ends(quorvane_plexura_session_t *session);
// And entries 8 and 9 of the end vertices' records in every meshable patch: 0.
int pxr_lower_face_vertex_sizes_at_curve_ends(quorvane_plexura_session_t *session);

#endif
