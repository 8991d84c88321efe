#ifndef QUORVANE_UNFINISHED_FILES_H
#define QUORVANE_UNFINISHED_FILES_H

/* Every file the libraries write (meshes, solutions, sizes) goes to a
 * temporary name in its folder and takes its final name only when complete:
 * a failed write leaves the name with what it held. */

#include "quorvane/export.h"

QUORVANE_BEGIN_DECLS

/* Removes the temporary files of the writes still under way in this process.
 * Only async-signal-safe calls: for a signal handler that ends the process. */
QUORVANE_API void quorvane_remove_unfinished_files(void);

QUORVANE_END_DECLS

#endif
