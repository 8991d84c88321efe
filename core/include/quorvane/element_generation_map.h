#ifndef QUORVANE_ELEMENT_GENERATION_MAP_H
#define QUORVANE_ELEMENT_GENERATION_MAP_H

/* An element generation map tells a mesher, entity by entity of a CAD model,
 * which kind of element to generate there, through a function of the
 * application's. The core library only keeps the function for the meshers;
 * the meaning of the element types belongs to the mesher that reads the map.
 * A map lives in its CAD model's context until it is deleted or the context
 * is; the CAD model is not owned. No function here sends a message. */

#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_element_generation_map_t_ quorvane_element_generation_map_t;

/* Writes the element type to generate on the CAD entity entity_id; a
 * non-zero status stops the mesher that called it with that status. */
typedef quorvane_status_t (*quorvane_element_generation_fn)(int entity_id, int *element_type, void *user_data);

/* A map of type 1 or 2 (the surface mesher accepts type 2 only) over cad.
 * NULL, with nothing allocated or attached, when cad or generate is NULL,
 * the type is another, the model's context cannot be read or memory runs
 * out. */
QUORVANE_API quorvane_element_generation_map_t *quorvane_element_generation_map_new(
    quorvane_cad_t *cad, int type, quorvane_element_generation_fn generate, void *user_data);

/* Destroys the map's attached objects (most recently attached first), then
 * calls the delete function with the user data when both are set, then
 * frees the map. NULL is ignored. */
QUORVANE_API void quorvane_element_generation_map_delete(quorvane_element_generation_map_t *map);

/* The function that releases the user data with the map (NULL: none). */
QUORVANE_API quorvane_status_t quorvane_element_generation_map_set_delete_function(
    quorvane_element_generation_map_t *map, quorvane_cad_delete_fn del);

/* Getters: 0 with the value written, -1 for a NULL map or output. A map's
 * parent mesh is always NULL. */
QUORVANE_API quorvane_status_t quorvane_element_generation_map_get_type(quorvane_element_generation_map_t *map,
                                                                        int *type);
QUORVANE_API quorvane_status_t quorvane_element_generation_map_get_parent_cad(
    quorvane_element_generation_map_t *map, quorvane_cad_t **cad);
QUORVANE_API quorvane_status_t quorvane_element_generation_map_get_parent_mesh(
    quorvane_element_generation_map_t *map, quorvane_mesh_t **mesh);
QUORVANE_API quorvane_status_t quorvane_element_generation_map_get_function(
    quorvane_element_generation_map_t *map, quorvane_element_generation_fn *generate);
QUORVANE_API quorvane_status_t quorvane_element_generation_map_get_user_data(
    quorvane_element_generation_map_t *map, void **user_data);

/* The map destroys the object with itself, before its delete function runs;
 * -5 with nothing attached when memory runs out. */
QUORVANE_API quorvane_status_t quorvane_element_generation_map_attach_object(
    quorvane_element_generation_map_t *map, void *object, quorvane_destructor_t destructor);

QUORVANE_END_DECLS

#endif
