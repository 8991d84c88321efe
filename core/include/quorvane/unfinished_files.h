#ifndef QUORVANE_UNFINISHED_FILES_H
#define QUORVANE_UNFINISHED_FILES_H

/* Every file the libraries write (meshes, solutions, sizes, NASTRAN) goes
 * to a temporary name beside the file its name reaches (a symbolic link is
 * followed, and stays) and takes its place only when complete: a failed
 * write, a full disk or the file size limit included, leaves the name with
 * what it held. A name that reaches no regular file (a folder, a device, a
 * pipe) or a folder that takes no new file is refused before anything is
 * written. */

#include "quorvane/export.h"

QUORVANE_BEGIN_DECLS

/* Removes the temporary files of the writes still under way in this process.
 * Only async-signal-safe calls: for a signal handler that ends the process. */
QUORVANE_API void quorvane_remove_unfinished_files(void);

QUORVANE_END_DECLS

#endif
