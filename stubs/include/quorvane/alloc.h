#ifndef QUORVANE_ALLOC_H
#define QUORVANE_ALLOC_H

/* Allocation wrappers: every allocation of the system goes through these
 * four functions, so an integrator can put another allocator under the whole
 * suite by replacing libquorvane_stubs. */

#include <stddef.h>

#include "quorvane/export.h"

QUORVANE_BEGIN_DECLS

QUORVANE_API void *quorvane_malloc(size_t size);
QUORVANE_API void *quorvane_calloc(size_t count, size_t size);
QUORVANE_API void *quorvane_realloc(void *pointer, size_t size);
QUORVANE_API void quorvane_free(void *pointer);

QUORVANE_END_DECLS

#endif
