#ifndef QV_DEMO_ENTRY_H
#define QV_DEMO_ENTRY_H

// qv-demo's entry: banner, option passes, file type, kernel, warnings, seed
// and the road of one run.

#include "programs/demo/demo_options.h"

// File types by extension.
enum {
  demo_file_unknown = 0,
  // 1 BREP, 2 IGES, 3 STEP: demo_cad_import.h
  demo_file_acis = 4,
  demo_file_parasolid = 5,
  demo_file_mesh = 6,
};

// Exit statuses of the program.
enum {
  demo_exit_written = 0,            // mesh written (or --help)
  demo_exit_failed = 1,             // the run failed
  demo_exit_bad_command_line = 2,   // an option or its value refused, no input given
  demo_exit_with_warnings = 2,      // mesh written, the mesher warned
};

// The whole program; returns its exit status (some refusals end the
// process earlier).
int demo_main(int argc, char **argv);
// SIGHUP, SIGINT and SIGTERM end the run in one line from now on; demo_main
// calls it first, the program before its libraries' initialisers run.
void demo_catch_end_signals();

// The first option pass: only hide_banner is read, everything else skipped.
// A missing or invalid value ends the process with status 2.
void demo_prescan_hide_banner(demo_options *options, int argc, char **argv);

// The type of the text after the last '.' (the whole name without one; a
// name whose only '.' is its first character has no type). Case matters.
int demo_file_type_from_extension(const char *name);

// Checks a given kernel against the file type, or chooses one: 0, or -1
// after a message.
int demo_check_kernel(int file_type, const char **kernel);

// The consistency warnings and one empty line; 0.
int demo_warn_option_conflicts(const demo_options *options);

// Clock mark, then the random generator seeded with the given seed or the
// calendar time; seed_used records it.
void demo_seed_random(demo_options *options);

// The exit status of a road's status: 0 written (1: written with
// warnings), anything else failed.
int demo_exit_status(int road_status);

// Release identification of the program.
int demo_get_version_major();
int demo_get_version_minor();
int demo_get_version_patch();
const char *demo_get_version_string();
const char *demo_get_version_ident_string();

#endif
