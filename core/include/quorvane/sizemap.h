#ifndef QUORVANE_SIZEMAP_H
#define QUORVANE_SIZEMAP_H

/* Size maps: the size field a mesher follows, given on the entities of a CAD
 * model, at the vertices of a mesh, or at any point of space, through an
 * evaluation function of the application with its user data. The core does
 * not interpret sizes; it ties the function to its parent and context and
 * offers evaluation at mesh vertices, maps stored in memory, copies, sampling
 * of a size field of space, files (.bb, .sol, .solb) and a creator of size
 * fields of space from geometric constraints.
 *
 * Sizes: an isotropic size is one length h; an anisotropic size is a
 * symmetric 3x3 metric M given as six doubles, its lower triangle by rows:
 * M11, M21, M22, M31, M32, M33 (xx, xy, yy, xz, yz, zz). The size h stands
 * for the diagonal metric 1/h^2. */

/* Threads: a map takes no lock. Maps may be created and deleted in a shared
 * context from several threads. In-memory maps and the creator's maps may be
 * evaluated from several threads at once; other maps as far as the
 * application's function and the mesh or model they read allow. Setting a
 * map's values and every call on a creator: one thread at a time per object. */

#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_sizemap_t_ quorvane_sizemap_t;
typedef struct quorvane_sizemap_creator_t_ quorvane_sizemap_creator_t;

/* Types, and the parent each takes. Types 5, 6 and 10 to 12 (CAD model)
 * and 13, 14 (mesh) are defined by the meshers that accept them. */
#define QUORVANE_SIZEMAP_TYPE_ISO_CAD_POINT 1     /* CAD model */
#define QUORVANE_SIZEMAP_TYPE_ISO_CAD_EDGE 2      /* CAD model */
#define QUORVANE_SIZEMAP_TYPE_ISO_CAD_FACE 3      /* CAD model */
#define QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX 4   /* mesh: 1 value per vertex */
#define QUORVANE_SIZEMAP_TYPE_ISO_3D 7            /* context: 1 value at a point */
#define QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX 8 /* mesh: 6 values per vertex */
#define QUORVANE_SIZEMAP_TYPE_ANISO_3D 9          /* context: 6 values at a point */

/* The evaluation function of a map, stored under this generic function type
 * (cast to it when creating a map) and cast back to the form of the map's
 * type before it is called:
 *   types 4 and 8: quorvane_sizemap_mesh_vertex_fn (vertex from 1);
 *   types 7 and 9: quorvane_sizemap_3d_fn;
 *   other types:   the form the consuming mesher defines.
 * Each writes 1 value (types 4, 7) or 6 (types 8, 9) and returns 0 on
 * success; any other status is passed back unchanged. */
typedef void (*quorvane_sizemap_fn)(void);
typedef quorvane_status_t (*quorvane_sizemap_mesh_vertex_fn)(int vertex, double *values, void *user_data);
typedef quorvane_status_t (*quorvane_sizemap_3d_fn)(const double xyz[3], double *values, void *user_data);

/* ---- Size-map objects ------------------------------------------------- */

/* parent is a quorvane_mesh_t, a quorvane_cad_t or a quorvane_context_t as
 * the type requires. The map is attached to the parent's context. NULL for a
 * NULL parent or function, a type other than 1..14, or no memory. */
QUORVANE_API quorvane_sizemap_t *quorvane_sizemap_new(void *parent, int type, quorvane_sizemap_fn function,
                                                      void *user_data);
QUORVANE_API void quorvane_sizemap_delete(quorvane_sizemap_t *map);
/* Called with the user data (when not NULL) as the map is destroyed. */
QUORVANE_API quorvane_status_t quorvane_sizemap_set_delete_function(quorvane_sizemap_t *map,
                                                                    quorvane_cad_delete_fn delete_function);
/* The map destroys the object with itself, most recently attached first. */
QUORVANE_API quorvane_status_t quorvane_sizemap_attach_object(quorvane_sizemap_t *map, void *object,
                                                              quorvane_destructor_t destructor);

QUORVANE_API quorvane_status_t quorvane_sizemap_get_type(quorvane_sizemap_t *map, int *type);
QUORVANE_API quorvane_status_t quorvane_sizemap_get_parent_mesh(quorvane_sizemap_t *map, quorvane_mesh_t **mesh);
QUORVANE_API quorvane_status_t quorvane_sizemap_get_parent_cad(quorvane_sizemap_t *map, quorvane_cad_t **cad);
QUORVANE_API quorvane_status_t quorvane_sizemap_get_function(quorvane_sizemap_t *map, quorvane_sizemap_fn *fn);
QUORVANE_API quorvane_status_t quorvane_sizemap_get_user_data(quorvane_sizemap_t *map, void **user_data);

/* Evaluation at a vertex of the parent mesh (type 4, resp. 8). */
QUORVANE_API quorvane_status_t quorvane_sizemap_iso_mesh_vertex_get_size(quorvane_sizemap_t *map, int vertex,
                                                                         double *size);
QUORVANE_API quorvane_status_t quorvane_sizemap_aniso_mesh_vertex_get_metric(quorvane_sizemap_t *map, int vertex,
                                                                             double metric[6]);
/* Only maps stored in memory can be written. */
QUORVANE_API quorvane_status_t quorvane_sizemap_iso_mesh_vertex_set_size(quorvane_sizemap_t *map, int vertex,
                                                                         const double *size);
QUORVANE_API quorvane_status_t quorvane_sizemap_aniso_mesh_vertex_set_metric(quorvane_sizemap_t *map, int vertex,
                                                                             const double metric[6]);

/* A map of type 4 or 8 storing one value, resp. six, per vertex of the mesh
 * (its vertex count now), all zero. Reading may run on several threads. */
QUORVANE_API quorvane_sizemap_t *quorvane_sizemap_new_in_memory(quorvane_mesh_t *mesh, int type);
/* An in-memory map holding the values of a map of type 4 or 8. */
QUORVANE_API quorvane_sizemap_t *quorvane_sizemap_new_in_memory_copy(quorvane_sizemap_t *map);
/* A map of type 4 (from 7) or 8 (from 9) evaluating the map of space at the
 * mesh's vertices, on every call. The source and mesh are not owned. */
QUORVANE_API quorvane_sizemap_t *quorvane_sizemap_new_mesh_vertex_from_sizemap_and_mesh(quorvane_sizemap_t *map,
                                                                                        quorvane_mesh_t *mesh);
/* The same on a structured tetrahedral grid of about n vertices over the box,
 * owned by the new map. NULL for n < 8 or a box too flat for two vertices on
 * each axis. */
QUORVANE_API quorvane_sizemap_t *quorvane_sizemap_new_mesh_vertex_from_sizemap(quorvane_sizemap_t *map,
                                                                               const double min[3],
                                                                               const double max[3], int n);

/* ---- Files ------------------------------------------------------------- */

/* One value or one metric per vertex of the map's parent mesh (type 4 or 8).
 * .bb is plain text; .sol (text) and .solb (binary) are keyword solution
 * files. A read file is matched to the given mesh by its vertex count. */
QUORVANE_API quorvane_status_t quorvane_sizemap_write_bb(quorvane_sizemap_t *map, const char *path);
QUORVANE_API quorvane_sizemap_t *quorvane_sizemap_new_read_bb(quorvane_mesh_t *mesh, const char *path);
QUORVANE_API quorvane_status_t quorvane_sizemap_write_sol(quorvane_sizemap_t *map, const char *path);
QUORVANE_API quorvane_sizemap_t *quorvane_sizemap_new_read_sol(quorvane_mesh_t *mesh, const char *path);

/* ---- Creator ----------------------------------------------------------- */

/* Builds a size field of space over the box [min, max] from a default size,
 * a gradation and sizes on points, spheres, cylinders and hexahedra. kind 1
 * generates isotropic maps (type 7), kind 2 anisotropic ones (type 9).
 *
 * The generated field at x is exactly: with a gradation g > 0, the smallest
 * of the default size (when one is given) and, over the constraints, the
 * constraint's size where it contains x and size + (1 - 1/g) * distance
 * elsewhere (a grown size of 0 or below, possible for g < 1, does not
 * count); without a gradation, the smallest size of the constraints
 * containing x; the default size where nothing applies. A cylinder whose
 * ends coincide is the box of its radius around them. With g >= 1 the
 * sizes at two points one size apart differ by at most the factor g.
 *
 * Sizes must be positive and finite, radii and gradations finite and not
 * negative, points and the box finite, the box not reversed (min <= max on
 * each axis) and not a single point, the kind 1 or 2: anything else is
 * refused with -1 (NULL for the creator) and a message
 * "sizemap_creator:<operation> : ..." with code -1; NULL arguments give -1
 * or NULL without message. Generating from a creator with neither a
 * default size nor a constraint is refused the same way.
 *
 * The generated map's evaluation fails (-1) at a point that is not finite
 * and, isotropic, where no size applies (no default size and no constraint
 * reaching the point); the anisotropic map gives 1e-12 on its diagonal
 * there. */
QUORVANE_API quorvane_sizemap_creator_t *quorvane_sizemap_creator_new(quorvane_context_t *context, int kind,
                                                                      const double min[3], const double max[3]);
QUORVANE_API void quorvane_sizemap_creator_delete(quorvane_sizemap_creator_t *creator);
QUORVANE_API quorvane_status_t quorvane_sizemap_creator_add_constraint_default(quorvane_sizemap_creator_t *creator,
                                                                               double size);
QUORVANE_API quorvane_status_t quorvane_sizemap_creator_add_constraint_default_gradation(
    quorvane_sizemap_creator_t *creator, double gradation);
QUORVANE_API quorvane_status_t quorvane_sizemap_creator_add_constraint_on_point(quorvane_sizemap_creator_t *creator,
                                                                                const double xyz[3], double size);
QUORVANE_API quorvane_status_t quorvane_sizemap_creator_add_constraint_on_sphere(quorvane_sizemap_creator_t *creator,
                                                                                 const double centre[3],
                                                                                 double radius, double size);
QUORVANE_API quorvane_status_t quorvane_sizemap_creator_add_constraint_on_cylinder(
    quorvane_sizemap_creator_t *creator, const double p0[3], const double p1[3], double radius, double size);
/* Corners numbered as the hexahedron element: P0..P3 bottom, P4..P7 above. */
QUORVANE_API quorvane_status_t quorvane_sizemap_creator_add_constraint_on_hexahedron(
    quorvane_sizemap_creator_t *creator, const double p0[3], const double p1[3], const double p2[3],
    const double p3[3], const double p4[3], const double p5[3], const double p6[3], const double p7[3], double size);
/* A new map of space, independent of the creator; it may be evaluated on
 * several threads at once. */
QUORVANE_API quorvane_sizemap_t *quorvane_sizemap_creator_generate_sizemap(quorvane_sizemap_creator_t *creator);

QUORVANE_END_DECLS

#endif
