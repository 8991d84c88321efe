#ifndef SKVD_PROGRAM_H
#define SKVD_PROGRAM_H

// The skarven programs: the run, the message printer and its emitter, the
// usage text, the output names and the subdomain files.

#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/message.h"
#include "programs/common/output_set.h"
#include "quorvane/skarven.h"

// The whole program; its exit status.
int skvd_run(int argc, char **argv);
// The context's message callback: the text, then one "QVMESSAGE" line per
// numbered message; one message at a time.
int skvd_message_callback(quorvane_message_t *message, void *user_data);
// The program's own message with its code in the library's band.
int skvd_emit_message(quorvane_context_t *context, int code, const char *text);
void skvd_print_usage();
// The output name (from --out, else the input's with "_skarven"), its base
// and extension; false when the extension is not "mesh" or "meshb".
bool skvd_output_names(const std::string &input, const std::string &out, std::string &name, std::string &base,
                       std::string &extension);
// The files to check of a run that may write both files of subdomains
// 1..SUBDOMAINS (0: none), then the merged mesh NAME ("" for none): the
// members that stand, whatever their number (an earlier run's beyond the
// count goes when the new files are put in place), and those of the first
// and the last subdomain, in their order, NAME last.
std::vector<std::string> skvd_output_family(const std::string &name, const std::string &base,
                                            const std::string &extension, int subdomains);
// 0 when every member of FAMILY may be written (common/support/output_path.h
// has the rule: without OVERWRITE none may stand), noted as the run's
// outputs; else the exit status (1: a member stands, 255: it cannot be
// written), the error sent through the emitter when CONTEXT is given.
int skvd_family_refusal(quorvane_context_t *context, const std::vector<std::string> &family, bool overwrite);
// base.NNNNNN.extension for subdomain NUMBER.
std::string skvd_subdomain_name(const std::string &base, long number, const std::string &extension);
// The names skvd_write_subdomains writes, in its order.
std::vector<std::string> skvd_subdomain_names(quorvane_skarven_session_t *session, const std::string &base,
                                              const std::string &extension);
// True (the error sent through the emitter) when one of OUTPUTS is the
// input file, whatever its spelling.
bool skvd_output_is_input(quorvane_context_t *context, const std::string &input,
                          const std::vector<std::string> &outputs);
// The subdomain files of BASE and EXTENSION that stand in their folder
// (base.NNNNNN.extension and base.NNNNNN.global, links included), sorted.
std::vector<std::string> skvd_subdomain_files_present(const std::string &base, const std::string &extension);
// False (the error sent through the emitter, naming both) when two of
// OUTPUTS and the merged mesh NAME ("" for none) reach one file, existing
// or to come, through links.
bool skvd_outputs_distinct(quorvane_context_t *context, const std::string &name, const std::string &base,
                           const std::string &extension, const std::vector<std::string> &outputs);
// False (the error sent through the emitter, with the reason) when NAME
// cannot be written: common/support/output_path.h says what is checked.
bool skvd_output_writable(quorvane_context_t *context, const std::string &name);
// False (the refusal on standard error) for a surface with duplicated
// triangles; a file of dimension 2 is left to the mesher, which names it.
bool skvd_surface_accepted(quorvane_mesh_t *surface);
// base.NNNNNN.extension and base.NNNNNN.global for every result slot, each
// to its temporary among OUTPUTS (put in place by the caller).
int skvd_write_subdomains(quorvane_context_t *context, quorvane_skarven_session_t *session, const std::string &base,
                          const std::string &extension, int verbose, cli_output_set &outputs);

#endif
