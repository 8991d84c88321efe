#ifndef QUORVANE_UNFINISHED_FILES_H
#define QUORVANE_UNFINISHED_FILES_H

/* Every file the libraries write (meshes, solutions, sizes, NASTRAN) goes
 * to a temporary name beside the file its name reaches (a symbolic link is
 * followed, and stays) and takes its place only when complete: a failed
 * write, a full disk or the file size limit included, leaves the name with
 * what it held. A name that reaches no regular file (a folder, a device, a
 * pipe) or a folder that takes no new file is refused before anything is
 * written. */

#include <stddef.h>
#include <stdio.h>

#include "quorvane/export.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

/* Removes the temporary files of the writes still under way in this process.
 * Only async-signal-safe calls: for a signal handler that ends the process. */
QUORVANE_API void quorvane_remove_unfinished_files(void);

/* A program's own file written as the libraries write theirs: WRITE puts
 * the data through FILE and returns 0 (anything else abandons the file).
 * 0 when NAME holds what was written; -1 when it could not be written,
 * NAME then holding what it held, with the reason ("NAME: ...") in FAILURE
 * (SIZE bytes, may be NULL; empty for an abandoned file). */
typedef int (*quorvane_file_writer_fn)(FILE *file, void *user_data);
QUORVANE_API quorvane_status_t quorvane_write_whole_file(const char *name, quorvane_file_writer_fn write,
                                                         void *user_data, char *failure, size_t size);

QUORVANE_END_DECLS

#endif
