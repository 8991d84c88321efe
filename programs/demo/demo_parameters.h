#ifndef QV_DEMO_PARAMETERS_H
#define QV_DEMO_PARAMETERS_H

// Hands qv-demo's options to a surface mesher session, one named parameter
// at a time, every value as text, in a fixed order: a later call overrides
// an earlier one for the same name, so the order is part of the behaviour.

#include <string>

#include "programs/demo/demo_options.h"
#include "quorvane/plexura.h"

// Where the parameters go: the session's setter, or a recorder in tests.
// Non-zero is a refusal.
using demo_param_setter = int (*)(void *target, const char *name, const char *value);

// Decimal integers; reals as a default stream writes them (six significant
// digits, the shorter of fixed and exponent notation: 1e30 is "1e+30").
std::string demo_int_to_string(int value);
std::string demo_double_to_string(double value);

// A size option's value (checked positive and finite by the option pass),
// relative to the diagonal when it ends with 'r'; fallback_relative times
// the diagonal when the option was not given.
double demo_resolve_size(const char *text, double fallback_relative, double diagonal);

// A size plan refused: the line (a format, "ERROR : ..." ending in a line
// break) on standard error, in the program's name; returns -1.
__attribute__((format(printf, 1, 2))) int demo_refuse_plan(const char *format, ...);

// The sizes of the options against a model of that bounding-box diagonal,
// the same for a CAD and a mesh input: a min_size above the diagonal, a
// max_size below kSmallestMaxSizeShare of it, or a tiny-edge length not
// below the largest size is refused (-1, said); 0 otherwise, or when the
// diagonal is not a positive number.
int demo_check_sizes(double diagonal);

// Whether a run with these options meshes a CAD input by the default sizes
// (no physical size, angle, chordal error, size map or anisotropic metric
// given; the bounds min_size and max_size may be): it then
// sends the geometric and physical size modes so that both defaults act.
bool demo_default_curvature(const demo_options &options, int mesh_input);

// Sends the options; the generic lists are read again from options.argv.
// A refused parameter, or a generic item without a name, is said in one
// line and ends the process with status 2. Returns 0, or with mesh_input
// the status of the last two calls (a refusal there is returned, not fatal).
int demo_send_parameters(const demo_options &options, demo_param_setter set, void *target, int mesh_input);

// The same for a session, from the process-wide options.
int demo_set_plexura_parameters(quorvane_plexura_session_t *session, int mesh_input);

#endif
