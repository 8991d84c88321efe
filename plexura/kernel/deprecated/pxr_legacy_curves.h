#ifndef QV_PLEXURA_PXR_LEGACY_CURVES_H
#define QV_PLEXURA_PXR_LEGACY_CURVES_H

// The legacy edge mesher's road from the CAD edges to the older core's 3D
// curves. Statuses: 0, -1 (no edge mesher, an error of the older core) or
// -5 for memory; the edge mesher's own statuses pass through.

#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/xoqms_m/xow.h"

struct dcm;

// Loads the CAD into the edge mesher and gives the model's diagonal.
int pxr_dcm_legacy_load(dcm *edge_mesher, double *diagonal);
// One generation of the loaded edge mesher, no debug meshes.
int pxr_dcm_legacy_generate(dcm *edge_mesher);
// The periodic edge classes and the signs of their pairs copied into the
// loaded edge mesher by CAD edge id (each member once); 0 without
// periodicity, -1 before the load or for an edge without CAD id.
int pxr_export_edge_periodicity(quorvane_plexura_session_t *session);
// The uses of every periodic class's member edges made one twin group with
// signed orientations (the export first when it has not run); without
// periodicity both links cleared. -1 for a member without a use or a sign.
int pxr_share_periodic_edge_entries(quorvane_plexura_session_t *session);
// Every edge use's back-map from the older core's sizes along its curve.
int pxr_setup_legacy_curves(quorvane_plexura_session_t *session);
// The older core's upcalls: the whole road (load, links, back-maps,
// generation), and the abscissae of one 3D curve from the use's points.
int pxr_legacy_curves_road(xow *w);
int pxr_legacy_curve_points(xow *w, int is, int ic, xos_curve *curve);
// The volume gradation's upcalls on this road: the edge mesher's free
// wires after a generation, each with its points and the sizes at them
// (the wire's size samples, given first where missing; graded in place,
// they stay the wire's sizes for the next pass), none on the own road; 0,
// -5 or a size step's status. And the global surface point of a CAD
// vertex id, 0 for none.
int pxr_volume_free_wires(xow *w, const xos_free_wire **wires, int *count);
int pxr_cad_vertex_point(xow *w, int id);

#endif
