// Reads a mesh file (.mesh or .meshb), prints its statistics report and
// writes it again as binary .meshb and as NASTRAN .bdf:
//   qv-mesh-report input.mesh [output-base]
// The session banner frames the run, as every mesher's session does.

#include <cstdio>
#include <string>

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

void print_help(const char *program) {
  std::printf("usage: %s INPUT.mesh|INPUT.meshb [OUTPUT-BASE]\n\n", program);
  std::printf(
      "Reads the mesh INPUT, prints its statistics report and writes it again as\n"
      "OUTPUT-BASE.meshb and OUTPUT-BASE.bdf (default base: qv-mesh-report-out).\n\n"
      "Options:\n"
      "  -h, --help   print this help and exit\n"
      "\nAn existing output is replaced only by a complete new one; an output that\n"
      "is INPUT itself is refused.\n"
      "\nExit status: 0 report and files written, 1 reading, statistics or writing\n"
      "failed, 2 bad command line; SIGINT or SIGTERM ends it by that signal.\n");
}

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      print_help(argv[0]);
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", argv[0], a.c_str());
      return 2;
    }
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s INPUT.mesh|INPUT.meshb [OUTPUT-BASE] (see --help)\n", argv[0]);
    return 2;
  }
  const std::string base = argc == 3 ? argv[2] : "qv-mesh-report-out";
  for (const char *ext : {".meshb", ".bdf"}) {
    if (qv_examples::same_file(argv[1], base + ext)) {
      std::fprintf(stderr, "%s: the output %s%s is the input: give another output base\n", argv[0], base.c_str(),
                   ext);
      return 2;
    }
  }
  qv_examples::end_on_interrupt();
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  send_banner(context, false);

  int status = 1;
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, argv[1]);
  if (!mesh) std::fprintf(stderr, "%s: cannot read a mesh from %s\n", argv[0], argv[1]);
  if (mesh) {
    status = quorvane_mesh_compute_statistics(mesh) == 0 ? 0 : 1;
    if (quorvane_mesh_write_mesh(mesh, (base + ".meshb").c_str()) != 0) status = 1;
    if (quorvane_mesh_write_bdf(mesh, (base + ".bdf").c_str()) != 0) status = 1;
    if (status == 0) std::printf("\nWrote %s.meshb and %s.bdf\n", base.c_str(), base.c_str());
    quorvane_mesh_delete(mesh);
  }

  send_banner(context, true);
  quorvane_context_delete(context);
  return status;
}
