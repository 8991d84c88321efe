#ifndef QUORVANE_RUN_FILES_H
#define QUORVANE_RUN_FILES_H

/* The files of this process's run, for every library at once: the inputs
 * as the readers open them and the outputs as the program names them, each
 * kept by device and inode (an output still to come by its folder's device
 * and inode and its own name there). A file written beside them (a debug
 * copy, a dump, a report) is checked against this list where it is opened,
 * so that it lands on none of them whatever name reached it. Guarded for
 * threads. */

#include <stddef.h>

#include "quorvane/export.h"

QUORVANE_BEGIN_DECLS

/* An output's name is also kept as given (its folder and its own name, a
 * link there not followed): the writer of the output itself is told from a
 * file that reaches the output through another name. */
typedef enum {
  QUORVANE_RUN_FILE_NONE = 0,
  QUORVANE_RUN_FILE_INPUT = 1,
  QUORVANE_RUN_FILE_OUTPUT = 2,
  QUORVANE_RUN_FILE_OUTPUT_NAME = 3
} quorvane_run_file_role_t;

/* Notes a file of the run in ROLE: the file DEVICE/INODE (NAME_IN_FOLDER
 * NULL), or the entry NAME_IN_FOLDER of the folder DEVICE/INODE. SHOWN is
 * the name the run gave it, for messages. 0, or -5 when memory runs out. */
QUORVANE_API int quorvane_run_file_note(int role, unsigned long long device, unsigned long long inode,
                                        const char *name_in_folder, const char *shown);

/* The roles the run holds the file or folder entry so named in, as bits
 * (1 << role; 0 for none), with the name the run gave it in the first of
 * them copied into SHOWN (SIZE bytes, may be NULL). */
QUORVANE_API int quorvane_run_file_find(unsigned long long device, unsigned long long inode,
                                        const char *name_in_folder, char *shown, size_t size);

/* How many entries the run holds in ROLE. */
QUORVANE_API int quorvane_run_file_count(int role);

/* Forgets the input DEVICE/INODE: for a program that replaces its input on
 * purpose, once it has read it whole. */
QUORVANE_API void quorvane_run_file_forget(unsigned long long device, unsigned long long inode);

/* Forgets every file of the run: for a process that runs one job after
 * another (a test harness), between two of them, so that a file of a job
 * gone (its inode given to a new file since) is no file of the next. */
QUORVANE_API void quorvane_run_files_clear(void);

/* The temporaries of the writes under way in this process (a new file
 * beside the one whose name it takes when whole), for the handler of an
 * end signal to remove, whatever library wrote them: the entry NAME of the
 * folder open as FOLDER, a descriptor its writer keeps open while it is
 * noted. A handle (> 0), or 0 when the table is full or the name too long
 * (that file is then only not removed by a signal). Note it with the
 * signals held from before the file is made until it is noted, and forget
 * it before the folder's descriptor is closed. */
QUORVANE_API int quorvane_run_temporary_note(int folder, const char *name);
QUORVANE_API void quorvane_run_temporary_forget(int handle);

/* Removes every temporary noted; only async-signal-safe calls. */
QUORVANE_API void quorvane_run_temporaries_remove(void);

QUORVANE_END_DECLS

#endif
