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

/* Removes the temporary files of the writes still under way in this process
 * (every library's outputs and side files: quorvane_run_temporaries_remove),
 * and the private folders registered below with what they hold, the child
 * process working in one ended first. Only async-signal-safe calls: for a
 * signal handler that ends the process. */
QUORVANE_API void quorvane_remove_unfinished_files(void);

/* A private folder of temporaries (an absolute path) that a library works
 * in, registered while it exists: a handle (> 0), or 0 when the table is
 * full or the path too long (the folder is then removed by its owner only).
 * CHILD names the process working in it (0 for none). Register the folder
 * and the child with the end signals blocked, so that none comes between
 * their making and their naming. */
QUORVANE_API int quorvane_track_unfinished_folder(const char *path);
QUORVANE_API void quorvane_set_unfinished_folder_child(int handle, int child);
QUORVANE_API void quorvane_untrack_unfinished_folder(int handle);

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
