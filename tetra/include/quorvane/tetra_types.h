#ifndef QUORVANE_TETRA_TYPES_H
#define QUORVANE_TETRA_TYPES_H

/* What the tetra, proximity and size-map headers share: the core's types
 * and the tetra session handle. Kept apart so that those headers need not
 * include quorvane/tetra.h, which includes them. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_tetra_session_t_ quorvane_tetra_session_t;

QUORVANE_END_DECLS

#endif
