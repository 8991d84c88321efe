#ifndef QV_HYB_DRIVER_H
#define QV_HYB_DRIVER_H

// A whole hybrid run: the compute entry's input checks and sizes, the
// pipeline driver over the stages, the tetra filling through a tetra
// mesher session and the output mesh that views the working mesh.

#include "hybrid/kernel/containers/hyb_tables.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/kernel/smoother/hyb_smooth.h"
#include "hybrid/src/hyb_session.h"
#include "quorvane/tetra.h"

// -2210 "Incorrect input data (vertex count)\n" without vertices, -2120
// "Incorrect input data (element count)\n" without faces (both may be
// sent); then -8005101 for a coordinate that is no number and -8005100 for
// a face vertex outside 1 .. count. -1 after any, else 0.
int hyb_check_input_counts(quorvane_hybrid_session_t *session);
// The input's faults a layer cannot be grown over (faces oriented against
// their neighbours, faces that cross; vertices at one place are a
// warning) and layers thicker than the model: 0, or -1 with the message
// naming them (-5 without memory). nv, nt: the input's counts.
int hyb_check_input_surface(quorvane_hybrid_session_t *session, int nv, int nt);

// The working mesh of the input with every vertex's first-layer height:
// local (the session's height times the vertex's average edge length, the
// default), global (the height, times the bounding-box diagonal when given
// relative) and per tag. 0, -5 when memory runs out.
int hyb_prepare_compute(quorvane_hybrid_session_t *session);
// The global first-layer height over these vertices: the session's, times
// the diagonal of their box when it is relative.
double hyb_global_first_height(const quorvane_hybrid_session_t *session, const hyb_vertex_record *vertices, int count);

// "inv" reverses every face of the working mesh; other directions leave
// them. The orientation word is set to 0.
void hyb_apply_layer_direction(kmesh *k, const char *direction);

// The stages in order on the session's working mesh. 0, the first
// stopping status of a stage, -5, or -1 (a filling that failed or an
// element of non-positive volume left, each with its message).
int hybrid_internal_run(quorvane_hybrid_session_t *session);

// The filling of the cavity the layers leave through a tetra session: 0;
// -1 when it failed without a reason of its own; -2 when the run failed
// and the input surface's own diagnosis explained why (its messages reach
// the application in the hybrid band). The tetra session lives in the
// session's inner context.
int hyb_tetra_filling(quorvane_hybrid_session_t *session, kmesh *k);

// The best shape quality any tetrahedron standing on the triangle (a, b, c)
// can have, in the tetra mesher's measure (longest edge times the faces'
// area over the volume, 1 for the regular tetrahedron): (1 + L P / (2 A))
// / (2 sqrt 6) for the longest edge L, the perimeter P and the area A
// (every side face is at least half its base edge times the height h, and
// the longest edge at least max(L, h)). Infinite for a flat triangle.
double hyb_triangle_quality_bound(const double *a, const double *b, const double *c);

// After a filling that failed without a reason of its own (-1): the filling
// tetra session's last error, recoded into the hybrid band, with its first
// one when they differ; -8007000 "internal error" when it sent none.
void hyb_report_filling_failure(quorvane_hybrid_session_t *session);

// The subdomains to keep when the tetra run kept every component: those
// with a tetrahedron standing on a tag-1 triangle of the result (a core's
// boundary) on the side the triangle's order gives ((p1, p2, p3, q) an even
// permutation of the tetrahedron's vertices); two tag-1 triangles on the
// same vertices cancel. 0 with *out the set (null for a result without
// tetrahedra), -5 when a table cannot be made or grow (no set then).
int hyb_tetra_select_subdomains(quorvane_mesh_t *result, hyb_int_set **out);

// Message callbacks of the filling's tetra session (passed on in debug
// mode only) and of the diagnosis (codes recoded into the hybrid band).
// Both answer 0: the tetra session never stops on the application's word.
quorvane_status_t hyb_tetra_message_forward(quorvane_message_t *message, void *session);
quorvane_status_t hyb_tetra_message_recode(quorvane_message_t *message, void *session);
// The band recoding: a negative code keeps its remainder r modulo
// 1,000,000 as -(8,000,000 + r) (-8,000,000 for r = 0), a positive one as
// 8,000,000 + r, 0 stays 0.
int hyb_tetra_recoded_code(int code);

// The input surface to a tetra session that meshes its boundary only; one
// point of every tetra subdomain of the working mesh located there marks it
// inside (1) or outside (-1) in subdomain_marks (made here, by tag). A
// tetrahedron whose tag is no subdomain number (3 of the conversion, 0 of
// prism cutting, beyond subdomain_count) is decided by its own centroid,
// kept in its flag word. The boundary meshing's status (0 success), -5
// when memory runs out.
int hyb_check_internal_subdomains(quorvane_hybrid_session_t *session);
// The tetrahedra of outside subdomains dropped, the pyramids none of whose
// sides faces a kept tetrahedron, and every hexahedron reached from those
// through shared vertices. 0, -5 without tetrahedra or face table.
int hyb_remove_internal_subdomains(quorvane_hybrid_session_t *session);

// A tetra session (the caller deletes it) that meshed the boundary of the
// input surface (quadrangles split), the status in *status; null when
// memory runs out. Locates points inside or outside the input.
quorvane_tetra_session_t *hyb_input_boundary_session(quorvane_hybrid_session_t *session, int *status);

// The session's output mesh: a core mesh in the context whose callbacks
// read the working mesh (built once). 0, -1 without a working mesh, -5.
int hyb_build_output_mesh(quorvane_hybrid_session_t *session);

#endif
