#ifndef QUORVANE_MESH_H
#define QUORVANE_MESH_H

/* The mesh: every attribute (counts, coordinates, element vertices, tags,
 * properties, normals, tangents, extra vertices, subdomains) is reached
 * through a getter and a setter callback, each installed with its own user
 * data. An application may put its own data behind the callbacks; the
 * in-memory mesh keeps the data in arrays.
 *
 * Items of every kind are numbered from 1 to their count, and the vertex
 * numbers stored in elements are 1-based. A mesh is built by setting the
 * count of a kind first and its items afterwards.
 *
 * For every attribute `attr` of QUORVANE_MESH_ATTRIBUTES below there are
 * four functions:
 *   quorvane_mesh_get_<attr>(mesh, <getter arguments>)
 *   quorvane_mesh_set_<attr>(mesh, <setter arguments>)
 *   quorvane_mesh_set_get_<attr>(mesh, getter, user_data)   installs a getter
 *   quorvane_mesh_set_set_<attr>(mesh, setter, user_data)   installs a setter
 * for example quorvane_mesh_get_triangle_vertices(mesh, i, vertices). The
 * arguments follow the attribute's callback form:
 *
 *   form               getter arguments               setter arguments
 *   count              int *n                         int n
 *   coordinates        int i, double xyz[3]           int i, const double xyz[3]
 *   int                int i, int *value              int i, const int *value
 *   vertices           int i, int *vertices           int i, const int *vertices
 *   local_coordinates  int i, int local_vertex,       int i, int local_vertex,
 *                      double xyz[3]                  const double xyz[3]
 *   extra_vertices     int i, int *code, int *vertices  int i, int code, const int *vertices
 *   subdomain          int i, int *tag, int *seed_type, int *seed_index, int *orientation
 *                      (setter: the same by value)
 *
 * A getter or setter returns -1 for a NULL mesh or a missing callback, and
 * otherwise the status of the installed callback, unchanged. An installer
 * returns -1 for a NULL mesh and accepts any callback, NULL included.
 *
 * Conventions of the values: local_vertex is the 1-based position of a vertex
 * in its element; properties (required, corner, ridge) are 1 or 0; an
 * extra-vertex code carries the element family in its thousands (1 edge,
 * 2 triangle, 3 quadrangle, 4 tetrahedron) and the number of vertex numbers
 * in `vertices` as its remainder modulo 1000; a subdomain is its tag, the
 * kind of its seed element (seed_type 1000 edge, 2000 triangle, 3000
 * quadrangle), the seed's number and an orientation of +1, -1 or 0. */

/* Threads: a mesh takes no lock. Meshes may be created and deleted in a
 * shared context from several threads; one mesh is used by one thread at a
 * time, unless every thread only reads it through getters that write nothing
 * (the in-memory mesh's). A mesh given to a session must not be changed or
 * deleted while the session runs. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/status.h"
#include "quorvane/tag_system.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_mesh_t_ quorvane_mesh_t;

/* Arguments of each callback form, before the user data. */
#define QUORVANE_MESH_GET_PARAMS_count int *n
#define QUORVANE_MESH_SET_PARAMS_count int n
#define QUORVANE_MESH_GET_PARAMS_coordinates int i, double xyz[3]
#define QUORVANE_MESH_SET_PARAMS_coordinates int i, const double xyz[3]
#define QUORVANE_MESH_GET_PARAMS_int int i, int *value
#define QUORVANE_MESH_SET_PARAMS_int int i, const int *value
#define QUORVANE_MESH_GET_PARAMS_vertices int i, int *vertices
#define QUORVANE_MESH_SET_PARAMS_vertices int i, const int *vertices
#define QUORVANE_MESH_GET_PARAMS_local_coordinates int i, int local_vertex, double xyz[3]
#define QUORVANE_MESH_SET_PARAMS_local_coordinates int i, int local_vertex, const double xyz[3]
#define QUORVANE_MESH_GET_PARAMS_extra_vertices int i, int *code, int *vertices
#define QUORVANE_MESH_SET_PARAMS_extra_vertices int i, int code, const int *vertices
#define QUORVANE_MESH_GET_PARAMS_subdomain \
  int i, int *tag, int *seed_type, int *seed_index, int *orientation
#define QUORVANE_MESH_SET_PARAMS_subdomain int i, int tag, int seed_type, int seed_index, int orientation

#define QUORVANE_MESH_FORMS(X) \
  X(count)                     \
  X(coordinates)               \
  X(int)                       \
  X(vertices)                  \
  X(local_coordinates)         \
  X(extra_vertices)            \
  X(subdomain)

/* Callback types: quorvane_mesh_get_<form>_fn and quorvane_mesh_set_<form>_fn,
 * the user data given at installation coming last. */
#define QUORVANE_MESH_DECLARE_CALLBACK_TYPES_(form)                                      \
  typedef quorvane_status_t (*quorvane_mesh_get_##form##_fn)(QUORVANE_MESH_GET_PARAMS_##form, \
                                                              void *user_data);          \
  typedef quorvane_status_t (*quorvane_mesh_set_##form##_fn)(QUORVANE_MESH_SET_PARAMS_##form, \
                                                              void *user_data);
QUORVANE_MESH_FORMS(QUORVANE_MESH_DECLARE_CALLBACK_TYPES_)

/* The attribute table: X(position, attribute, form, kind, width), where width
 * is the number of vertices of the kind's elements for the forms `vertices`
 * and `local_coordinates` (values per item: width ints, or 3 doubles per
 * local vertex 1..width) and 1 otherwise. */
#define QUORVANE_MESH_ELEMENT_ATTRIBUTES(X)                                     \
  X(1, vertex_count, count, vertex, 1)                                          \
  X(2, vertex_coordinates, coordinates, vertex, 1)                              \
  X(3, vertex_normal_coordinates, coordinates, vertex, 1)                       \
  X(4, vertex_tag, int, vertex, 1)                                              \
  X(5, vertex_periodic_id, int, vertex, 1)                                      \
  X(6, vertex_required_property, int, vertex, 1)                                \
  X(7, vertex_corner_property, int, vertex, 1)                                  \
  X(8, edge_count, count, edge, 1)                                              \
  X(9, edge_vertices, vertices, edge, 2)                                        \
  X(10, edge_tag, int, edge, 1)                                                 \
  X(11, edge_vertex_tangent_coordinates, local_coordinates, edge, 2)            \
  X(12, edge_periodic_id, int, edge, 1)                                         \
  X(13, edge_required_property, int, edge, 1)                                   \
  X(14, edge_ridge_property, int, edge, 1)                                      \
  X(15, edge_extra_vertices, extra_vertices, edge, 1)                           \
  X(16, triangle_count, count, triangle, 1)                                     \
  X(17, triangle_vertices, vertices, triangle, 3)                               \
  X(18, triangle_tag, int, triangle, 1)                                         \
  X(19, triangle_vertex_normal_coordinates, local_coordinates, triangle, 3)     \
  X(20, triangle_periodic_id, int, triangle, 1)                                 \
  X(21, triangle_required_property, int, triangle, 1)                           \
  X(22, triangle_extra_vertices, extra_vertices, triangle, 1)                   \
  X(23, quadrangle_count, count, quadrangle, 1)                                 \
  X(24, quadrangle_vertices, vertices, quadrangle, 4)                           \
  X(25, quadrangle_tag, int, quadrangle, 1)                                     \
  X(26, quadrangle_vertex_normal_coordinates, local_coordinates, quadrangle, 4) \
  X(27, quadrangle_periodic_id, int, quadrangle, 1)                             \
  X(28, quadrangle_required_property, int, quadrangle, 1)                       \
  X(29, quadrangle_extra_vertices, extra_vertices, quadrangle, 1)               \
  X(30, tetrahedron_count, count, tetrahedron, 1)                               \
  X(31, tetrahedron_vertices, vertices, tetrahedron, 4)                         \
  X(32, tetrahedron_tag, int, tetrahedron, 1)                                   \
  X(33, tetrahedron_required_property, int, tetrahedron, 1)                     \
  X(34, tetrahedron_extra_vertices, extra_vertices, tetrahedron, 1)             \
  X(35, hexahedron_count, count, hexahedron, 1)                                 \
  X(36, hexahedron_vertices, vertices, hexahedron, 8)                           \
  X(37, hexahedron_tag, int, hexahedron, 1)                                     \
  X(38, hexahedron_required_property, int, hexahedron, 1)                       \
  X(39, hexahedron_extra_vertices, extra_vertices, hexahedron, 1)               \
  X(40, pyramid_count, count, pyramid, 1)                                       \
  X(41, pyramid_vertices, vertices, pyramid, 5)                                 \
  X(42, pyramid_tag, int, pyramid, 1)                                           \
  X(43, pyramid_required_property, int, pyramid, 1)                             \
  X(44, pyramid_extra_vertices, extra_vertices, pyramid, 1)                     \
  X(45, prism_count, count, prism, 1)                                           \
  X(46, prism_vertices, vertices, prism, 6)                                     \
  X(47, prism_tag, int, prism, 1)                                               \
  X(48, prism_required_property, int, prism, 1)                                 \
  X(49, prism_extra_vertices, extra_vertices, prism, 1)

#define QUORVANE_MESH_SUBDOMAIN_ATTRIBUTES(X) \
  X(50, subdomain_count, count, subdomain, 1) \
  X(51, subdomain_description, subdomain, subdomain, 1)

#define QUORVANE_MESH_ATTRIBUTES(X)  \
  QUORVANE_MESH_ELEMENT_ATTRIBUTES(X) \
  QUORVANE_MESH_SUBDOMAIN_ATTRIBUTES(X)

/* Kinds whose required_property has a second name, required_status. */
#define QUORVANE_MESH_REQUIRED_STATUS_KINDS(X) \
  X(vertex)                                    \
  X(edge)                                      \
  X(triangle)                                  \
  X(quadrangle)                                \
  X(hexahedron)                                \
  X(prism)                                     \
  X(pyramid)

#define QUORVANE_MESH_DECLARE_ACCESSORS_(position, attr, form, kind, width)                        \
  QUORVANE_API quorvane_status_t quorvane_mesh_get_##attr(quorvane_mesh_t *mesh,                    \
                                                          QUORVANE_MESH_GET_PARAMS_##form);         \
  QUORVANE_API quorvane_status_t quorvane_mesh_set_##attr(quorvane_mesh_t *mesh,                    \
                                                          QUORVANE_MESH_SET_PARAMS_##form);         \
  QUORVANE_API quorvane_status_t quorvane_mesh_set_get_##attr(                                      \
      quorvane_mesh_t *mesh, quorvane_mesh_get_##form##_fn getter, void *user_data);               \
  QUORVANE_API quorvane_status_t quorvane_mesh_set_set_##attr(                                      \
      quorvane_mesh_t *mesh, quorvane_mesh_set_##form##_fn setter, void *user_data);
QUORVANE_MESH_ATTRIBUTES(QUORVANE_MESH_DECLARE_ACCESSORS_)

#define QUORVANE_MESH_DECLARE_REQUIRED_STATUS_(kind) \
  QUORVANE_MESH_DECLARE_ACCESSORS_(0, kind##_required_status, int, kind, 1)
QUORVANE_MESH_REQUIRED_STATUS_KINDS(QUORVANE_MESH_DECLARE_REQUIRED_STATUS_)

/* A mesh with default callbacks: every count reads 0, every item getter
 * writes zeros and returns 0, every setter returns -1, and the subdomain
 * description has no callback at all. Attached to ctx, which destroys it if
 * it is still alive when ctx is deleted. NULL if ctx is NULL or memory is
 * exhausted. */
QUORVANE_API quorvane_mesh_t *quorvane_mesh_new(quorvane_context_t *ctx);

/* A mesh whose callbacks keep every attribute in memory. Setting a count
 * touches no array; the next set of each attribute of that kind resizes it
 * to exactly the count, so set the final count first, then the items.
 * Unset items read as zeros; an index outside 1..count gives -1; a negative
 * count is refused with -1; exhausted memory gives -5 and keeps the
 * attribute as it was. The extra-vertices getter writes code % 1000 numbers
 * into vertices, or only the code when vertices is NULL. */
QUORVANE_API quorvane_mesh_t *quorvane_mesh_new_in_memory(quorvane_context_t *ctx);

/* Detaches the mesh from its context, destroys its attached objects (newest
 * first), then its tag system, then the mesh. NULL is ignored. */
QUORVANE_API void quorvane_mesh_delete(quorvane_mesh_t *mesh);

QUORVANE_API quorvane_status_t quorvane_mesh_get_context(quorvane_mesh_t *mesh, quorvane_context_t **ctx);

/* 2 or 3 (the default); a mesh of dimension 2 still has three coordinates
 * per vertex. */
QUORVANE_API quorvane_status_t quorvane_mesh_get_dimension(quorvane_mesh_t *mesh, int *dim);
QUORVANE_API quorvane_status_t quorvane_mesh_set_dimension(quorvane_mesh_t *mesh, int dim);

/* The mesh destroys the object with itself (before its tag system); -5 with
 * nothing attached when memory is exhausted. */
QUORVANE_API quorvane_status_t quorvane_mesh_attach_object(quorvane_mesh_t *mesh, void *object,
                                                           quorvane_destructor_t destructor);

/* The mesh's tag system (NULL: none), owned by the mesh and deleted with
 * it. Setting one deletes the one held before, unless it is the same. */
QUORVANE_API quorvane_status_t quorvane_mesh_set_tag_system(quorvane_mesh_t *mesh, quorvane_tag_system_t *ts);
QUORVANE_API quorvane_status_t quorvane_mesh_get_tag_system(quorvane_mesh_t *mesh, quorvane_tag_system_t **ts);
QUORVANE_API quorvane_status_t quorvane_mesh_clear_tag_system(quorvane_mesh_t *mesh);
/* dst's tag system becomes a copy of src's (none when src has none, or when
 * the copy cannot be made; still 0 then). */
QUORVANE_API quorvane_status_t quorvane_mesh_clone_tag_system(quorvane_mesh_t *src, quorvane_mesh_t *dst);
/* Registers as base tags the tags of every vertex, edge, face, volume
 * element and subdomain, creating the tag system when the mesh has none.
 * A kind whose count or tags cannot be read is skipped; a failure to read
 * the subdomains is the result. */
QUORVANE_API quorvane_status_t quorvane_mesh_create_tag_system_from_existing_tags(quorvane_mesh_t *mesh);

/* The base tags a tag stands for (see quorvane_tag_system_get_composite_tag_definition);
 * without a tag system every tag is its own single base tag. */
QUORVANE_API quorvane_status_t quorvane_mesh_get_composite_tag_definition(quorvane_mesh_t *mesh, int tag, int *n,
                                                                          int *base_tags);
/* Every composite tag; none without a tag system. */
QUORVANE_API quorvane_status_t quorvane_mesh_get_composite_tag_list(quorvane_mesh_t *mesh, int *n, int *tags);
/* A zeroed buffer large enough for either query above, as the tag system
 * stands now (at least 80 bytes); NULL for a NULL mesh or exhausted memory. */
QUORVANE_API void *quorvane_mesh_calloc_generic_buffer(quorvane_mesh_t *mesh);
QUORVANE_API void quorvane_mesh_free_generic_buffer(void *buffer);

/* Checks nothing; 0. */
QUORVANE_API quorvane_status_t quorvane_mesh_check_consistency(quorvane_mesh_t *mesh);

QUORVANE_END_DECLS

#endif
