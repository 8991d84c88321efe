// Fills a closed triangulated surface with hexahedra on the hexa mesher's
// default road (quorvane_hexa_compute_mesh, body-fitting):
//   qv-hexa-mesh [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]
// Writes the hexahedra with their boundary quadrangles and ridge edges.
// Run with --help for the options and the exit statuses.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "examples/volume_command_line.h"
#include "quorvane.h"
#include "quorvane/hexa.h"

namespace {

// The options: the help and the option table of docs/hexa.md come from
// these rows (a test compares them).
const cli_option kOptions[] = {
    QV_VOLUME_COMMON_OPTIONS,
    {"threads", cli_required_argument, nullptr, 't', "N", "mesh on N threads (the parameter max_number_of_threads)",
     nullptr, nullptr},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr}};

void print_help(const char *program) {
  qv_examples::print_volume_help(
      program,
      "Fills the closed surface SURFACE with hexahedra and writes them, with their boundary quadrangles, to "
      "OUTPUT (default: SURFACE's name ending in _hexa.meshb, in the current folder). Each name=value sets a "
      "parameter of the hexa mesher, for example min_size=0.05, max_size=0.2 or max_level=7; a size with an r "
      "suffix is a fraction of the surface's bounding-box diagonal.",
      kOptions);
}

struct Output {
  bool verbose = false, quiet = false;
  const char *program = "qv-hexa-mesh";
  qv_examples::ErrorWords errors;  // the library's errors, said once by the program
  qv_examples::ProgressLine progress{"meshing"};  // at the default level, as qv-tetra-mesh shows it
};

// Whether the parameters the library took ask for the boundary alone, as
// triangles: the last triangle_only given, its word read as the library
// reads a boolean (blanks round it left out).
template <class Parameters>
bool triangle_only(const Parameters &parameters) {
  bool on = false;
  for (const auto &[name, value] : parameters) {
    if (name != "triangle_only") continue;
    const std::size_t first = value.find_first_not_of(" \t"), last = value.find_last_not_of(" \t");
    const std::string word = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    on = word == "yes" || word == "1" || word == "true";
  }
  return on;
}

// Errors kept for the program's one line; warnings always; information
// only when verbose; progress unless quiet.
quorvane_status_t on_message(quorvane_message_t *message, void *user_data) {
  Output &out = *static_cast<Output *>(user_data);
  const bool verbose = out.verbose;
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
  } else if (code > 0) {  // warnings in the quiet form too
    out.progress.break_line();
    std::fprintf(stderr, "%s: warning %d: %s", out.program, code, text);
    if (*text && text[std::strlen(text) - 1] != '\n') std::fputc('\n', stderr);
  } else if (verbose) {
    out.progress.break_line();
    std::fputs(text, stdout);
  }
  return 0;
}

// The errors the library sent and the program has not said yet.
void say_errors(Output &out) {
  if (!out.errors.empty()) std::fprintf(stderr, "%s: %s\n", out.program, out.errors.text().c_str());
  out.errors.clear();
}

}  // namespace

namespace {

int run(int argc, char **argv) {
  // Every line of the program names it without its folders.
  if (argc > 0 && argv[0]) argv[0] = const_cast<char *>(cli_program_name(argv[0], "qv-hexa-mesh"));
  qv_examples::VolumeCommandLine command;
  command.sizes = {"min_size", "max_size"};
  const auto none = [](const std::string &) { return false; };
  const int code = qv_examples::parse_volume_command_line(argc, argv, "_hexa.meshb", 1024, print_help, none, command);
  if (code >= 0) return code;
  Output out;
  out.program = argv[0] ? argv[0] : "qv-hexa-mesh";
  const char *program = out.program;
  out.verbose = command.verbose;
  out.quiet = command.quiet;
  const bool verbose = out.verbose;
  const std::string &input = command.input, &output = command.output, &threads = command.threads;

  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  quorvane_context_set_message_callback(context, on_message, &out);
  if (!verbose) quorvane_context_set_banner(context, 0);

  int status = 1;
  quorvane_hexa_session_t *session = nullptr;
  surface_solids solids;
  quorvane_mesh_t *named = nullptr;  // the surface with its solids named
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, input.c_str());
  if (!surface) {
    if (out.errors.empty()) std::fprintf(stderr, "%s: cannot read a surface mesh from %s\n", program, input.c_str());
    say_errors(out);
  } else if (!qv_examples::refuse_duplicated_triangles(surface, program)) {
  } else if (!(named = name_surface_solids(surface, solids))) {
    std::fprintf(stderr, "%s: cannot name the solids of %s\n", program, input.c_str());
  } else if (!(session = quorvane_hexa_session_new(context))) {
    std::fprintf(stderr, "%s: cannot create a hexa session\n", program);
  } else {
    bool ok = quorvane_hexa_set_surface_mesh(session, named) == 0;
    ok = ok && quorvane_hexa_set_param(session, "verbose", verbose ? "1" : "0") == 0;
    if (ok && !threads.empty()) ok = quorvane_hexa_set_param(session, "max_number_of_threads", threads.c_str()) == 0;
    for (const auto &[name, value] : command.parameters) {
      if (!ok) break;
      const cli_refusal_scope refusal;
      if (quorvane_hexa_set_param(session, name.c_str(), value.c_str()) != 0) {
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
      const int run = quorvane_hexa_compute_mesh(session);
      const double seconds = out.progress.seconds();
      out.progress.end();
      quorvane_mesh_t *volume = nullptr;
      if (run == 0 && quorvane_hexa_get_mesh(session, &volume) == 0 && volume) {
        int nv = 0, nh = 0, nq = 0, ne = 0;
        quorvane_mesh_get_vertex_count(volume, &nv);
        quorvane_mesh_get_hexahedron_count(volume, &nh);
        quorvane_mesh_get_quadrangle_count(volume, &nq);
        quorvane_mesh_get_edge_count(volume, &ne);
        if (!out.quiet) {
          std::printf("Surface: %d vertices, %d triangles (%s)\n", nv_in, nt_in, input.c_str());
          std::printf("Volume:  %d vertices, %d hexahedra, %d boundary quadrangles, %d ridge edges in %.2f s\n",
                      nv, nh, nq, ne, seconds);
        }
        say_errors(out);
        // A triangle-only run hands out the boundary as triangles, no
        // element: asked whether they cover the input, not whether
        // elements do.
        const bool covered = triangle_only(command.parameters) ? triangles_cover_surface(program, surface, volume)
                                                               : volume_covers_surface(program, surface, volume);
        if (covered && qv_examples::write_volume(volume, output, program)) status = 0;
      } else {
        out.errors.say_failure(program, input, run);
      }
    }
  }
  say_errors(out);
  if (session) quorvane_hexa_session_delete(session);
  solids.release();
  if (surface) quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  const char *program = cli_program_name(argc > 0 ? argv[0] : nullptr, "qv-hexa-mesh");
  qv_examples::catch_stack_overflow(program);
  return cli_guarded_run(program, 1, [&] { return run(argc, argv); });
}
