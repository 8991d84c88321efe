#ifndef QUORVANE_CLEANER_H
#define QUORVANE_CLEANER_H

/* libqv-cleaner: the surface cleaner (check and repair of triangulated
 * surfaces). Its session interface joins here; nothing is exported yet. */

#include "quorvane/export.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_cleaner_session_s quorvane_cleaner_session_t;

QUORVANE_END_DECLS

#endif
