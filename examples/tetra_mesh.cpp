// Fills a closed triangulated surface with tetrahedra on the tetra mesher's
// default road (quorvane_tetra_compute_mesh, optimisation on):
//   qv-tetra-mesh [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]
// Run with --help for the options and the exit statuses.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "examples/volume_command_line.h"
#include "quorvane.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "common/support/side_file.h"

namespace {

// The options: the help and the option table of docs/tetra.md come from
// these rows (a test compares them).
const cli_option kOptions[] = {
    QV_VOLUME_COMMON_OPTIONS,
    {"threads", cli_required_argument, nullptr, 't', "N", "mesh on N threads (the parameter max_number_of_threads)",
     nullptr, nullptr},
    {"p2-keywords", cli_no_argument, nullptr, 0, nullptr,
     "write ten-node tetrahedra under the P2 keywords (TetrahedraP2, TrianglesP2, EdgesP2), the layout Gmsh "
     "reads from a .mesh file; without it their extra vertices go to the ExtraVerticesAt... lists",
     nullptr, nullptr},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr}};

void print_help(const char *program) {
  qv_examples::print_volume_help(
      program,
      "Fills the closed surface SURFACE with tetrahedra and writes them to OUTPUT (default: SURFACE's name "
      "ending in _tetra.meshb, in the current folder). Each name=value sets a parameter of the tetra mesher, "
      "for example gradation=1.5, max_size=0.2, optimisation_level=strong, optimisation_level=none or "
      "element_order=quadratic (ten-node tetrahedra). Sizes (min_size, max_size, hmin, hmax) take an r suffix "
      "for a fraction of the surface's bounding-box diagonal.",
      kOptions);
}

struct Output {
  const char *program = "qv-tetra-mesh";  // a warning says whose it is
  bool verbose = false, quiet = false;
  qv_examples::ProgressLine progress{"meshing"};
  std::set<std::string> said;  // the warnings printed: the kernel repeats one at each attempt
  qv_examples::ErrorWords errors;  // said once, in the program's name
};

// Each library numbers its messages in a band of millions; 9001 within the
// band is progress, a negative code an error, a positive one a warning.
quorvane_status_t on_message(quorvane_message_t *message, void *user_data) {
  Output &out = *static_cast<Output *>(user_data);
  int code = 0;
  const char *text = "";
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (code % 1000000 == 9001) {
    out.progress.show(message);
    return 0;
  }
  if (code < 0 && cli_hold_refusal(text)) return 0;  // said with the refused parameter
  if (code < 0) {
    out.errors.add(text);
    return 0;
  }
  if (code != 0 && !out.said.insert(std::to_string(code) + " " + text).second) return 0;
  if (code > 0) {  // warnings in the quiet form too
    out.progress.break_line();
    std::fprintf(stderr, "%s: warning %d: %s", out.program, code, text);
    if (*text && text[std::strlen(text) - 1] != '\n') std::fputc('\n', stderr);
  } else if (out.verbose) {
    // The kernel's phase lines stamped with the time since the start give
    // the time of each stage.
    out.progress.break_line();
    while (*text == '\n') std::fputc(*text++, stdout);
    if (out.progress.running() && *text)
      std::printf("[%7.2f s] %s", out.progress.seconds(), text);
    else
      std::fputs(text, stdout);
  }
  return 0;
}

}  // namespace

namespace {

int run(int argc, char **argv) {
  // Every line says the program's name without the folders it was run from.
  argv[0] = const_cast<char *>(cli_program_name(argv[0], "qv-tetra-mesh"));
  Output out;
  qv_examples::VolumeCommandLine command;
  command.sizes = {"min_size", "max_size", "hmin", "hmax"};
  command.aliases = {{"min_size", "hmin"}, {"max_size", "hmax"}};
  bool p2_keywords = false;
  const auto own = [&](const std::string &a) {
    if (a != "--p2-keywords") return false;
    p2_keywords = true;
    return true;
  };
  const int code = qv_examples::parse_volume_command_line(argc, argv, "_tetra.meshb", 1024, print_help, own, command);
  if (code >= 0) return code;
  out.program = argv[0];
  out.verbose = command.verbose;
  out.quiet = command.quiet;
  const std::string &input = command.input, &output = command.output, &threads = command.threads;
  // The error file the mesher appends to is checked as the output is.
  std::string error_file;
  for (const auto &[name, value] : command.parameters) {
    char refusal[qv::kOutputTextSize];
    if (name == "output_errors_in_file") error_file = value;
    if (name == "output_errors_in_file" && !value.empty() &&
        !qv::side_file_accepted(value.c_str(), {input.c_str()}, {output.c_str()}, refusal, sizeof refusal)) {
      std::fprintf(stderr, "%s: the error file cannot be written, nothing is read: %s\n", argv[0], refusal);
      return qv::same_file(value.c_str(), input.c_str()) ? 2 : 1;
    }
  }

  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  quorvane_context_set_message_callback(context, on_message, &out);
  if (!out.verbose) quorvane_context_set_banner(context, 0);

  int status = 1;
  quorvane_tetra_session_t *session = nullptr;
  surface_solids solids;
  quorvane_mesh_t *named = nullptr;  // the surface with its solids named
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, input.c_str());
  if (!surface) {
    // The reader's error names the file and the fault.
    if (out.errors.empty()) std::fprintf(stderr, "%s: cannot read a surface mesh from %s\n", argv[0], input.c_str());
  } else if (!qv_examples::refuse_duplicated_triangles(surface, argv[0])) {
  } else if (!qv_examples::refuse_open_surface(surface, argv[0])) {
  } else if (!qv_examples::refuse_doubled_vertices(surface, argv[0])) {
  } else if (!(named = name_surface_solids(surface, solids))) {
    std::fprintf(stderr, "%s: cannot name the solids of %s\n", argv[0], input.c_str());
  } else if (!(session = quorvane_tetra_session_new(context))) {
    std::fprintf(stderr, "%s: cannot create a tetra session\n", argv[0]);
  } else {
    qv_examples::resolve_relative_sizes(surface, command, !out.quiet);
    bool ok = quorvane_tetra_set_surface_mesh(session, named) == 0;
    if (ok && !threads.empty()) ok = quorvane_tetra_set_param(session, "max_number_of_threads", threads.c_str()) == 0;
    for (const auto &[name, value] : command.parameters) {
      if (!ok) break;
      const cli_refusal_scope refusal;
      if (quorvane_tetra_set_param(session, name.c_str(), value.c_str()) != 0) {
        refusal.say(argv[0], name.c_str(), value.c_str());
        status = 2;  // a value of the command line
        ok = false;
      }
    }
    if (ok) {
      int nv_in = 0, nt_in = 0;
      quorvane_mesh_get_vertex_count(surface, &nv_in);
      quorvane_mesh_get_triangle_count(surface, &nt_in);
      out.progress.begin(out.quiet);
      const int run = quorvane_tetra_compute_mesh(session);
      const double seconds = out.progress.seconds();
      // The result is built when it is asked for: the last stage's
      // progress, up to 100 %, comes then.
      quorvane_mesh_t *volume = nullptr;
      const bool built = (run == 0 || run == 1) && quorvane_tetra_get_mesh(session, &volume) == 0 && volume;
      out.progress.end();
      if (built) {
        int nv = 0, ntet = 0;
        quorvane_mesh_get_vertex_count(volume, &nv);
        quorvane_mesh_get_tetrahedron_count(volume, &ntet);
        if (out.verbose) quorvane_tetra_compute_outqua(session);
        if (!out.quiet) {
          std::printf("Surface: %d vertices, %d triangles (%s)\n", nv_in, nt_in, input.c_str());
          std::printf("Volume:  %d vertices, %d tetrahedra in %.2f s%s\n", nv, ntet, seconds,
                      run == 1 ? " (with warnings)" : "");
        }
        const int layout = p2_keywords ? QUORVANE_MESH_LAYOUT_ARDEO : QUORVANE_MESH_LAYOUT_EXTRA_VERTICES;
        // The error file, when asked for, is the run's second file.
        const bool errors_kept = !error_file.empty() && ::access(error_file.c_str(), F_OK) == 0;
        if (volume_covers_surface(argv[0], surface, volume) &&
            qv_examples::write_volume(volume, output, argv[0], layout,
                                      errors_kept ? error_file.c_str() : nullptr))
          status = 0;
        quorvane_tetra_regain_mesh(session, volume);
      } else {
        out.errors.say_failure(argv[0], input, run);
      }
    }
  }
  // What the library said and the program has not: a file that cannot be
  // read or written, an error of a run that went on.
  if (!out.errors.empty()) std::fprintf(stderr, "%s: %s\n", argv[0], out.errors.text().c_str());
  if (session) quorvane_tetra_session_delete(session);
  solids.release();
  if (surface) quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  const char *program = cli_program_name(argc > 0 ? argv[0] : nullptr, "qv-tetra-mesh");
  qv_examples::catch_stack_overflow(program);
  return cli_guarded_run(program, 1, [&] { return run(argc, argv); });
}
