#ifndef QV_PLEXURA_PXR_LEGACY_ADAPTERS_H
#define QV_PLEXURA_PXR_LEGACY_ADAPTERS_H

// The older core's reads of the session's numbered CAD (faces, internal
// edges and points numbered from 1, as in pxr_legacy_tables). Out of range
// indices answer 0 or leave the output; a user size callback that fails or
// answers a size <= 0 leaves the size unchanged.

#include "plexura/kernel/deprecated/pxr_legacy_tables.h"

// Evaluation of table face i (with the clamped retry) and of edge j of
// face i on its (u,v) curve (no retry); each returns the evaluation's
// status, -1 for a face or an edge out of range.
int pxr_core_face_point(const quorvane_plexura_session_t *session, int i, const double uv[2], double xyz[3]);
int pxr_core_face_first_derivatives(const quorvane_plexura_session_t *session, int i, const double uv[2],
                                    double su[3], double sv[3]);
int pxr_core_face_second_derivatives(const quorvane_plexura_session_t *session, int i, const double uv[2],
                                     double suu[3], double suv[3], double svv[3]);
int pxr_core_face_surface(const quorvane_plexura_session_t *session, int i, const double uv[2], double xyz[3],
                          double su[3], double sv[3], double suu[3], double suv[3], double svv[3]);
int pxr_core_edge_range(const quorvane_plexura_session_t *session, int i, int j, double *tmin, double *tmax);
int pxr_core_edge_uv_point(const quorvane_plexura_session_t *session, int i, int j, double t, double uv[2]);
int pxr_core_edge_uv_first_derivative(const quorvane_plexura_session_t *session, int i, int j, double t,
                                      double d[2]);
int pxr_core_edge_uv_second_derivative(const quorvane_plexura_session_t *session, int i, int j, double t,
                                       double d[2]);
// The point of patch `patch`'s face for the patch meshers (the patch's face
// through the older core's renumbering).
int pxr_patch_face_point(xow *w, int patch, const double uv[2], double xyz[3]);
// The support vertices of edge j of table face i into a curve record (its
// points, parameters and running (u,v) and 3D lengths), and a record's
// points onto the edge as its support vertices: 1 done, 0 not.
int pxr_read_edge_supports(const quorvane_plexura_session_t *session, int i, int j, xos_curve *c);
int pxr_write_edge_supports(const quorvane_plexura_session_t *session, int i, int j, const xos_curve *c);
// The parameter list of 3D curve c from the discrete CAD's discretisation
// of edge j of face i: the length along the edge's support polyline at
// each vertex (the ends the discretisation leaves out added). 1 when built
// or c already imported, 0 when there is none or a read or allocation fails.
int pxr_edge_params_from_dcad(xow *w, int i, int j, xos_curve *c);
// Hands the older core its evaluators and queries over the session's tables.
void pxr_install_core_adapters(quorvane_plexura_session_t *session);
// Hands it the session's periodicity tables (none when the model declares no
// periodicity); part of pxr_install_core_adapters.
void pxr_install_periodic_adapters(quorvane_plexura_session_t *session);
// The proximity sizes of the background points of a gradation pass
// through a private proximity session (the older core's volume_proximity).
int pxr_older_volume_proximity(xow *w, double *sizes);
// The tetrahedra of a private tetra session's mesh of the background
// points and the free wires' points off the surface (the older core's
// volume_tetrahedra).
int pxr_older_volume_tetrahedra(xow *w, const double *extra_xyz, int nextra, std::int32_t **tetrahedra, int *count);

// The face's or internal edge's local geometric size record when the
// session's geometric size mode is local and the records exist, else null.
const pxr_local_geometric_size *pxr_face_local_size_record(const quorvane_plexura_session_t *session, int i);
const pxr_local_geometric_size *pxr_edge_local_size_record(const quorvane_plexura_session_t *session, int i);

// User sizes: at internal point i, on edge j of face i at t, on face i at (u,v).
void pxr_user_size_at_cad_point(const quorvane_plexura_session_t *session, int i, double *size);
void pxr_user_size_on_face_edge(const quorvane_plexura_session_t *session, int i, int j, double t, double *size);
void pxr_user_size_on_face(const quorvane_plexura_session_t *session, int i, const double uv[2], double *size);

// Tags: a point's is the key it is matched under (its tag when the CAD uses
// vertex tags, else its id).
void pxr_cad_point_tag(const quorvane_plexura_session_t *session, int i, int *tag);
void pxr_cad_edge_tag(const quorvane_plexura_session_t *session, int i, int *tag);
void pxr_cad_face_tag(const quorvane_plexura_session_t *session, int i, int *tag);

// 1 when the discrete CAD discretises edge j of face i or it has CAD
// property bit 8.
int pxr_core_edge_has_required_discretisation(const quorvane_plexura_session_t *session, int i, int j);
// Internal edge i: 1 with property bit 2, else 2 with bit 4, else 0.
void pxr_core_edge_required_kind(const quorvane_plexura_session_t *session, int i, int *kind);
void pxr_core_edge_segment_count(const quorvane_plexura_session_t *session, int i, int j, int *count);
// Face i's element kind from the element generation map: 0 "p1", 1 "q1.0"
// into both settings blocks, another leaves them.
xow *pxr_core_set_face_element_kind(quorvane_plexura_session_t *session, int i);
// Hooks of the older core's geometric sizing that do nothing here.
void pxr_noop_size_hook_a(xow *w);
void pxr_noop_aniso_face_size_hook(xow *w, int curve, double t, double *size);
void pxr_noop_size_hook_b(xow *w);

// The geometric size of `curve` at t by hgeo_flag (0: 1e38), limited by its
// settings record when given, else by the chord factor; 0, -1 (a zero
// derivative, an unknown hgeo_flag with its text in the error record) or
// the evaluation's status.
int set_hgeoc_session(quorvane_plexura_session_t *session, quorvane_cad_wire_t *curve,
                      const pxr_local_geometric_size *record, double *size, double t);

#endif
