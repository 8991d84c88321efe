#ifndef QV_HEX_CLI_H
#define QV_HEX_CLI_H

// The command line of the stand-alone program the library grew from: its
// defaults, option parser and help text, applied to a kernel record. No
// caller in the library.

struct hex_kernel;

constexpr int kHexCliHelpShown = 1;

// 0 when parsed; kHexCliHelpShown after sending the help (no argument);
// -1, nothing changed, for an option missing its value or a value that is
// not a number. Without an input name the run stops with -4000600.
int hex_cli_parse(hex_kernel *kernel, int count, const char *const *arguments);
void hex_cli_defaults(hex_kernel *kernel);
void hex_cli_finish(hex_kernel *kernel);
void hex_cli_help(hex_kernel *kernel);

#endif
