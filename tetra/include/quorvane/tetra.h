#ifndef QUORVANE_TETRA_H
#define QUORVANE_TETRA_H

/* The tetrahedral volume mesher: sessions that fill a closed surface mesh
 * with tetrahedra. Entry points return 0 on success, 1 on success with
 * warnings, -1 on an invalid request or a meshing error, -5 when memory ran
 * out and -200 when the interrupt callback stopped the run. */

/* Threads: sessions may be created, run and deleted on different threads at
 * once, each in its own context or in a shared one; the slot table is
 * process-wide and locked. Set the slot count (quorvane_tetra_init_num_threads
 * or quorvane_tetra_init_threads) before the first session. Calls on one
 * session: one thread at a time; each session enters its message callback
 * one call at a time. */

#include "quorvane/tetra_types.h"

QUORVANE_BEGIN_DECLS

QUORVANE_API int quorvane_tetra_get_version_major(void);
QUORVANE_API int quorvane_tetra_get_version_minor(void);
QUORVANE_API int quorvane_tetra_get_version_patch(void);
/* Static texts: never release or change them. */
QUORVANE_API const char *quorvane_tetra_get_version_string(void);
QUORVANE_API const char *quorvane_tetra_get_version_ident_string(void);

/* Number of session slots (8 by default); takes effect when the slot table
 * is next created, that is while no session exists. Returns *n. */
QUORVANE_API int quorvane_tetra_init_num_threads(int *n);
/* The session in slot k (1-based); -1 with *session NULL for an empty or
 * unknown slot. */
QUORVANE_API quorvane_status_t quorvane_tetra_get_current_session(int k, quorvane_tetra_session_t **session);

/* The inputs are referenced, not copied; each can be set once. */
QUORVANE_API quorvane_status_t quorvane_tetra_set_surface_mesh(quorvane_tetra_session_t *session,
                                                               quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_tetra_set_volume_mesh(quorvane_tetra_session_t *session,
                                                              quorvane_mesh_t *mesh);
/* A NULL callback takes the context's current one. */
QUORVANE_API quorvane_status_t quorvane_tetra_set_message_callback(quorvane_tetra_session_t *session,
                                                                   quorvane_message_callback_t callback,
                                                                   void *user_data);
QUORVANE_API quorvane_status_t quorvane_tetra_set_interrupt_callback(quorvane_tetra_session_t *session,
                                                                     quorvane_interrupt_callback_t callback,
                                                                     void *user_data);

/* Action flags of the boundary-recovery entry, by exact name:
 * "required_vertices_inserted", "required_faces_recovered",
 * "volume_vertices_inserted", "volume_optimised", "volume_overconstrained",
 * "volume_del_topo_slivers", "subdomains_identified". */
QUORVANE_API void quorvane_tetra_default_actions(quorvane_tetra_session_t *session);
QUORVANE_API void quorvane_tetra_reset_actions(quorvane_tetra_session_t *session);
QUORVANE_API void quorvane_tetra_set_actions(quorvane_tetra_session_t *session, const char *name);
QUORVANE_API void quorvane_tetra_unset_actions(quorvane_tetra_session_t *session, const char *name);

/* The error code as session k's messages show it: four digits in the current
 * numbering, five in the legacy one. The text lives in a static buffer of
 * this thread, overwritten by the next call. */
QUORVANE_API const char *quorvane_tetra_newcoderr_str(int k, int code);

/* A size map of one size per vertex of the input mesh (type 4); -1 for a
 * NULL argument or any other type. Replaces a map set earlier; the caller
 * keeps it alive. */
QUORVANE_API quorvane_status_t quorvane_tetra_set_sizemap(quorvane_tetra_session_t *session,
                                                          quorvane_sizemap_t *sizemap);
/* Where debug mode writes its copies of the input ("skin.mesh",
 * "in_vol.mesh"); NULL or "" writes none (the default). -1 for a NULL
 * session or a path of 1024 bytes or more. */
QUORVANE_API quorvane_status_t quorvane_tetra_set_debug_directory(quorvane_tetra_session_t *session,
                                                                  const char *directory);

/* Runs. Each returns the status described at the top of this file; a run
 * interrupted or failed in a stage can be called again and resumes that
 * stage. */
/* Meshes the surface mesh up to the optimisation at `level`; the rest is
 * done when the mesh is taken. */
QUORVANE_API int quorvane_tetra_mesh(quorvane_tetra_session_t *session, int level);
/* The whole default run, by the parameter "boundary_regeneration". */
QUORVANE_API int quorvane_tetra_compute_mesh(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_mesh_boundary(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_mesh_boundary_recovery(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_insert_volume_vertices(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_optimise_volume(quorvane_tetra_session_t *session, int level);
QUORVANE_API int quorvane_tetra_optimise_volume_regular(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_optimise_volume_overconstrained(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_optimise_volume_sliver(quorvane_tetra_session_t *session);
/* Stop after the boundary vertices (before) or the boundary recovery
 * (after); the session is then finished with the enclosing box kept. */
QUORVANE_API int quorvane_tetra_mesh_before_boundary_integrity(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_mesh_after_boundary_integrity(quorvane_tetra_session_t *session);
/* Turns a finished linear mesh into a quadratic one. */
QUORVANE_API int quorvane_tetra_mesh_meshp2(quorvane_tetra_session_t *session);
/* Imports and checks the input without inserting any vertex; 0. */
QUORVANE_API int quorvane_tetra_mesh_cloud_points(quorvane_tetra_session_t *session);

/* The result: a view of the input mesh whose vertices, tetrahedra and
 * subdomains read the session (runs the remaining stages without inserting
 * volume vertices or optimising when the run is not finished). The same
 * object on every call. It may outlive the session; once the session is
 * deleted its counts read 0 and its items -1. -1 and NULL without elements. */
QUORVANE_API quorvane_status_t quorvane_tetra_get_mesh(quorvane_tetra_session_t *session, quorvane_mesh_t **mesh);
/* Subdomains, known once the run is finished (-1 and zeros before). */
QUORVANE_API quorvane_status_t quorvane_tetra_get_subdomain_count(quorvane_tetra_session_t *session, int *count);
QUORVANE_API quorvane_status_t quorvane_tetra_get_subdomain_seed(quorvane_tetra_session_t *session, int i,
                                                                 int seed[3]);
/* A size per vertex of the output mesh (type 4). */
QUORVANE_API quorvane_status_t quorvane_tetra_get_sizemap(quorvane_tetra_session_t *session,
                                                          quorvane_sizemap_t **sizemap);
/* Give the objects back; they stay as they are. 0. */
QUORVANE_API quorvane_status_t quorvane_tetra_regain_mesh(quorvane_tetra_session_t *session, quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_tetra_regain_sizemap(quorvane_tetra_session_t *session,
                                                             quorvane_sizemap_t *sizemap);
/* A run that kept its enclosing box (stopped before or after the boundary
 * integrity), as a new in-memory mesh numbered with the eight box corners
 * first and the box faces as triangles 1 to 12. The first holds only the
 * box, its faces and the elements; the second adds the subdomains and the
 * input's edges and triangles, becomes the session's output mesh and ends
 * the box output. -1 when the run has no box or its boundary is not intact. */
QUORVANE_API quorvane_status_t quorvane_tetra_get_mesh_boite(quorvane_tetra_session_t *session,
                                                             quorvane_mesh_t **mesh);
QUORVANE_API quorvane_status_t quorvane_tetra_get_mesh_with_outer_box(quorvane_tetra_session_t *session,
                                                                      quorvane_mesh_t **mesh);
/* The element of the current mesh holding the point: e, -e when the
 * element is flagged (outside the domain of a run that kept its box), 0
 * when none is reached; -1 for a NULL argument or a session with no room
 * left for the point, -5 when memory runs out. */
QUORVANE_API int quorvane_tetra_get_tetra_from_coordinates(quorvane_tetra_session_t *session, const double xyz[3]);
/* Reports of the current mesh printed on the session's output: dihedral
 * angles, element heights, volume ratios, element quality, and the smallest
 * element volume taken from the shortest boundary edge (volcon sets it).
 * 0, or -1 for a NULL session. */
QUORVANE_API int quorvane_tetra_compute_outdie(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_compute_hautel(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_compute_outvol(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_compute_outqua(quorvane_tetra_session_t *session);
QUORVANE_API int quorvane_tetra_compute_volcon(quorvane_tetra_session_t *session);
/* Quality statistics of the input triangles (surface mesh, else volume
 * mesh): 0; -1 without an input or for a vertex index outside the input;
 * -5 when memory runs out; a mesh getter's status; the session's error
 * status when the kernel fails. */
QUORVANE_API int quorvane_tetra_compute_qualfa(quorvane_tetra_session_t *session);

QUORVANE_END_DECLS

#include "quorvane/tetra_lifecycle.h"
#include "quorvane/proximity.h"
#include "quorvane/vortel.h"

#endif
