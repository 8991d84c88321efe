// Reads a mesh file (.mesh or .meshb), prints its statistics report and
// writes it again as binary .meshb and as NASTRAN .bdf:
//   qv-mesh-report [--quiet] input.mesh [output-base]
// The session banner frames the run, as every mesher's session does. The
// two files are one result: both are written whole before either replaces
// its old file.

#include <cstdio>
#include <string>
#include <vector>

#include "quorvane.h"
#include "core/port/core_banner_port.h"
#include "examples/end_on_signal.h"
#include "examples/volume_command_line.h"
#include "programs/common/output_set.h"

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
    kCliInterruptedStatuses,
    {nullptr, nullptr}};

void print_help(const char *program) {
  const std::string synopsis = std::string(cli_program_name(program, "qv-mesh-report")) +
                               " [--quiet] INPUT.mesh|INPUT.meshb [OUTPUT-BASE]";
  cli_print_program_help(stdout, synopsis.c_str(),
                         "Reads the mesh INPUT, prints its statistics report and writes it again as "
                         "OUTPUT-BASE.meshb and OUTPUT-BASE.bdf (default base: qv-mesh-report-out). The two files "
                         "are one result: they replace their old files together, once both are complete, or not at "
                         "all; an output that is INPUT itself is refused.",
                         kOptions, kExitStatuses, 79);
}

// The messages of a run: the temporaries of the pair named by the files
// they stand for; errors on standard error, the rest on standard output
// unless the run is quiet.
struct Printing {
  const cli_output_set *pair;
  bool quiet;
  const char *program;  // an error says whose it is, in words
};

quorvane_status_t print_message(quorvane_message_t *message, void *user_data) {
  const auto *printing = static_cast<const Printing *>(user_data);
  int code = 0;
  const char *text = nullptr;
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  std::string line = printing->pair->named(text ? text : "");
  if (!line.empty() && line.back() != '\n') line += '\n';
  if (code < 0)
    std::fprintf(stderr, "%s: %s", printing->program, line.c_str());
  else if (!printing->quiet)
    std::fputs(line.c_str(), stdout);
  return 0;
}

// A file that holds nothing, or coordinates whose lengths, areas and
// volumes leave the range of doubles (every figure of the report would be
// inf, nan or 0): refused by its cause. False with the message printed.
bool reportable(quorvane_mesh_t *mesh, const std::string &input, const char *program) {
  int nv = 0, total = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  for (auto count : {quorvane_mesh_get_edge_count, quorvane_mesh_get_triangle_count,
                     quorvane_mesh_get_quadrangle_count, quorvane_mesh_get_tetrahedron_count,
                     quorvane_mesh_get_pyramid_count, quorvane_mesh_get_prism_count,
                     quorvane_mesh_get_hexahedron_count}) {
    int n = 0;
    if (count(mesh, &n) == 0) total += n;
  }
  if (nv == 0 && total == 0) {
    std::fprintf(stderr, "%s: %s holds no vertex and no element: there is nothing to report\n", program,
                 input.c_str());
    return false;
  }
  char text[320];
  if (qv::vertices_out_of_range(
          nv, [&](int i, double p[3]) { return quorvane_mesh_get_vertex_coordinates(mesh, i, p) == 0; }, text,
          sizeof text)) {
    std::fprintf(stderr, "%s: %s", program, text);
    return false;
  }
  return true;
}

}  // namespace

namespace {

int run(int argc, char **argv) {
  // Every line says the program's name without the folders it was run from.
  argv[0] = const_cast<char *>(cli_program_name(argv[0], "qv-mesh-report"));
  bool quiet = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      cli_hold_broken_pipe();
      print_help(argv[0]);
      return cli_help_written(argv[0]) ? 0 : 1;
    }
    if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      cli_print_unknown_option(argv[0], a.c_str());
      return 2;
    } else if (a.empty() && names.size() < 2) {
      cli_print_empty_name(argv[0], names.empty() ? "input" : "output");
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
  const std::string names_out[2] = {base + ".meshb", base + ".bdf"};
  for (const std::string &name : names_out)
    if (const int refused = qv_examples::check_output(argv[0], name, {input.c_str()}); refused >= 0) return refused;
  if (!qv_examples::inputs_accepted(argv[0], {input.c_str()}) ||
      !qv_examples::outputs_distinct(argv[0], {names_out[0].c_str(), names_out[1].c_str()}))
    return 1;
  cli_output_set pair(argv[0]);
  qv_examples::end_on_interrupt(cli_program_name(argv[0], "qv-mesh-report"));
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  const Printing printing{&pair, quiet, argv[0]};
  quorvane_context_set_message_callback(context, print_message, const_cast<Printing *>(&printing));
  if (quiet) quorvane_context_set_banner(context, 0);
  send_banner(context, false);

  int status = 1;
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, input.c_str());
  if (!mesh) std::fprintf(stderr, "%s: cannot read a mesh from %s\n", argv[0], input.c_str());
  if (mesh && !reportable(mesh, input, argv[0])) {
    quorvane_mesh_delete(mesh);
    mesh = nullptr;
  }
  if (mesh) {
    status = quiet || quorvane_mesh_compute_statistics(mesh) == 0 ? 0 : 1;
    // Both whole before either replaces its old file.
    const char *meshb = pair.add(names_out[0]);
    const char *bdf = meshb ? pair.add(names_out[1]) : nullptr;
    const bool written = bdf && quorvane_mesh_write_mesh(mesh, meshb) == 0 && quorvane_mesh_write_bdf(mesh, bdf) == 0;
    if (!written) {
      pair.discard();
      status = 1;
    } else if (!pair.put_in_place()) {
      status = 1;
    }
    if (status == 0) std::printf("%sWrote %s.meshb and %s.bdf\n", quiet ? "" : "\n", base.c_str(), base.c_str());
    quorvane_mesh_delete(mesh);
  }

  send_banner(context, true);
  quorvane_context_delete(context);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  const char *program = cli_program_name(argc > 0 ? argv[0] : nullptr, "qv-mesh-report");
  qv_examples::catch_stack_overflow(program);
  return cli_guarded_run(program, 1, [&] { return run(argc, argv); });
}
