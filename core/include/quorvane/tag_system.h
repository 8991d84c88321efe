#ifndef QUORVANE_TAG_SYSTEM_H
#define QUORVANE_TAG_SYSTEM_H

/* The tag system: which base tags exist, which composite tags have been made
 * and which set of base tags each composite tag stands for. One composite
 * number is handed out per distinct set of two or more base tags, made on
 * first request. A tag system only grows.
 *
 * Status 1 means "unknown tag" and is returned only by
 * quorvane_tag_system_get_composite_tag and
 * quorvane_tag_system_get_composite_tag_definition. */

#include "quorvane/export.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_tag_system_t_ quorvane_tag_system_t;

/* A new tag system holding base tag 0, sized for about size_hint tags; NULL
 * when size_hint + 3 is not positive or an allocation fails. */
QUORVANE_API quorvane_tag_system_t *quorvane_tag_system_new(int size_hint);
QUORVANE_API void quorvane_tag_system_delete(quorvane_tag_system_t *tag_system);
/* Deep copy: the copy lists and numbers exactly as the original would. */
QUORVANE_API quorvane_tag_system_t *quorvane_tag_system_clone(quorvane_tag_system_t *tag_system);

/* Registers tag as a base tag (nothing changes when it already is one). The
 * caller must not register a number already given to a composite tag. */
QUORVANE_API quorvane_status_t quorvane_tag_system_add_base_tag(quorvane_tag_system_t *tag_system, int tag);
/* Registers and writes out a new base tag: the smallest number at or above
 * the last one given out that is not yet a tag. */
QUORVANE_API quorvane_status_t quorvane_tag_system_create_base_tag(quorvane_tag_system_t *tag_system, int *tag);

/* The tag standing for the union of the definitions of the count given tags
 * (base or composite), made when new. count 0 gives tag 0; an unknown given
 * tag gives status 1 and tag 0; a negative count or an allocation failure
 * gives -5 and tag 0. */
QUORVANE_API quorvane_status_t quorvane_tag_system_get_composite_tag(quorvane_tag_system_t *tag_system,
                                                                     const int *tags, int count, int *tag);
/* The base tags of tag's definition (a base tag gives itself), written into
 * base_tags, which must hold them all (see quorvane_tag_system_get_buffer_size).
 * Status 1 and count 0 when the tag is unknown. */
QUORVANE_API quorvane_status_t quorvane_tag_system_get_composite_tag_definition(
    quorvane_tag_system_t *tag_system, int tag, int *count, int *base_tags);
/* Every composite tag in the order they were made, written into tags, which
 * must hold them all. A NULL tag system gives count 0. */
QUORVANE_API quorvane_status_t quorvane_tag_system_get_composite_tag_list(quorvane_tag_system_t *tag_system,
                                                                          int *count, int *tags);
/* Bytes of a buffer that holds any definition and the composite tag list;
 * -1 for a NULL tag system. */
QUORVANE_API int quorvane_tag_system_get_buffer_size(quorvane_tag_system_t *tag_system);

QUORVANE_END_DECLS

#endif
