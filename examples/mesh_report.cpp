// Reads a mesh file (.mesh or .meshb), prints its statistics report and
// writes it again as binary .meshb and as NASTRAN .bdf:
//   qv-mesh-report [--quiet] input.mesh [output-base]
// The session banner frames the run, as every mesher's session does.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quorvane.h"
#include "core/port/core_banner_port.h"
#include "examples/end_on_signal.h"
#include "examples/volume_command_line.h"

namespace {

void send_banner(quorvane_context_t *context, bool end) {
  int level = 2;
  quorvane_context_get_banner(context, &level);
  session_banner_t *banner = session_banner_new("QV-MESH-REPORT", "Quorvane 1.0-0 (December 2026)", nullptr, nullptr);
  if (!banner) return;
  session_banner_set_level(banner, level);
  const char *text = end ? session_banner_get_end_text(banner) : session_banner_get_text(banner);
  if (text && *text) quorvane_context_send_message(context, 0, text);
  session_banner_delete(banner);
}

const cli_option kOptions[] = {
    {"help", cli_no_argument, nullptr, 'h', nullptr, "print this help and exit", nullptr, nullptr},
    {"quiet", cli_no_argument, nullptr, 'q', nullptr, "print errors and the final line only: no report, no banner",
     nullptr, nullptr},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr}};

const cli_exit_status kExitStatuses[] = {
    {"0", "the report printed and the files written (or --help)"},
    {"1", "the run failed: reading, statistics or writing"},
    {"2", "a bad command line: an unknown option, not one or two names, an output that is the input"},
    {"130, 143", "interrupted by SIGINT, SIGTERM"},
    {nullptr, nullptr}};

void print_help(const char *program) {
  const std::string synopsis = std::string(program) + " [--quiet] INPUT.mesh|INPUT.meshb [OUTPUT-BASE]";
  cli_print_program_help(stdout, synopsis.c_str(),
                         "Reads the mesh INPUT, prints its statistics report and writes it again as "
                         "OUTPUT-BASE.meshb and OUTPUT-BASE.bdf (default base: qv-mesh-report-out). An existing "
                         "output is replaced only by a complete new one; an output that is INPUT itself is "
                         "refused.",
                         kOptions, kExitStatuses, 79);
}

// A quiet run keeps standard output for its final line.
quorvane_status_t quiet_messages(quorvane_message_t *message, void *) {
  int code = 0;
  const char *text = "";
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (code < 0) std::fprintf(stderr, "%s%s", text, *text && text[std::strlen(text) - 1] == '\n' ? "" : "\n");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  bool quiet = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      print_help(argv[0]);
      return 0;
    }
    if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", argv[0], a.c_str());
      return 2;
    } else {
      names.push_back(a);
    }
  }
  if (names.empty() || names.size() > 2) {
    std::fprintf(stderr, "usage: %s [--quiet] INPUT.mesh|INPUT.meshb [OUTPUT-BASE] (see --help)\n", argv[0]);
    return 2;
  }
  const std::string input = names[0];
  const std::string base = names.size() == 2 ? names[1] : "qv-mesh-report-out";
  for (const char *ext : {".meshb", ".bdf"}) {
    if (qv_examples::same_file(input, base + ext)) {
      std::fprintf(stderr, "%s: the output %s%s is the input: give another output base\n", argv[0], base.c_str(),
                   ext);
      return 2;
    }
  }
  qv_examples::end_on_interrupt();
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  if (quiet) {
    quorvane_context_set_message_callback(context, quiet_messages, nullptr);
    quorvane_context_set_banner(context, 0);
  }
  send_banner(context, false);

  int status = 1;
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, input.c_str());
  if (!mesh) std::fprintf(stderr, "%s: cannot read a mesh from %s\n", argv[0], input.c_str());
  if (mesh) {
    status = quiet || quorvane_mesh_compute_statistics(mesh) == 0 ? 0 : 1;
    if (quorvane_mesh_write_mesh(mesh, (base + ".meshb").c_str()) != 0) status = 1;
    if (quorvane_mesh_write_bdf(mesh, (base + ".bdf").c_str()) != 0) status = 1;
    if (status == 0) std::printf("%sWrote %s.meshb and %s.bdf\n", quiet ? "" : "\n", base.c_str(), base.c_str());
    quorvane_mesh_delete(mesh);
  }

  send_banner(context, true);
  quorvane_context_delete(context);
  return status;
}
