/*
 * Reports the core library's version at run time, both as separate numbers that can be compared
 * and as ready-made texts the library keeps.
 */
#ifndef QUORVANE_VERSION_H
#define QUORVANE_VERSION_H

#include "quorvane/export.h"

QUORVANE_BEGIN_DECLS

QUORVANE_API int quorvane_core_get_version_major(void);
QUORVANE_API int quorvane_core_get_version_minor(void);
QUORVANE_API int quorvane_core_get_version_patch(void);
/* Static texts: never release or change them. */
QUORVANE_API const char *quorvane_core_get_version_string(void);
QUORVANE_API const char *quorvane_core_get_version_ident_string(void);

QUORVANE_END_DECLS

#endif
