#ifndef QV_PLEXURA_PXR_CURVE_SIZES_H
#define QV_PLEXURA_PXR_CURVE_SIZES_H

// The sizes at the discretisation points of the legacy edge mesher's
// curves when the older path has no background (the first pass).

#include "plexura/src/plexura_session.h"

// One curve of the legacy edge mesher as this step sees it: the CAD wire,
// its CAD edge id and end point ids, its n parameters, and its sizes
// (owned: replaced by a new array of n values).
struct pxr_legacy_curve_sizes {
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
int pxr_curve_sizes_without_background(quorvane_plexura_session_t *session, pxr_legacy_curve_sizes *curves,
                                       int count);

#endif
