// Fills a closed triangulated surface with hexahedra on the hexa mesher's
// default road (quorvane_hexa_compute_mesh, body-fitting):
//   qv-hexa-mesh [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]
// Writes the hexahedra with their boundary quadrangles and ridge edges.
// Exit status: 0 mesh written, 1 meshing or writing failed, 2 bad command
// line.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quorvane.h"
#include "quorvane/hexa.h"

namespace {

void print_help(const char *program) {
  std::printf("usage: %s [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]\n\n", program);
  std::printf(
      "Fills the closed surface SURFACE with hexahedra and writes them, with their\n"
      "boundary quadrangles, to OUTPUT (default: SURFACE's name ending in\n"
      "_hexa.meshb, in the current folder). Each name=value sets a parameter of the\n"
      "hexa mesher, for example min_size=0.05, max_size=0.2 or max_level=7.\n\nOptions:\n"
      "  -h, --help         print this help and exit\n"
      "  -t, --threads N    mesh on N threads (the parameter max_number_of_threads)\n"
      "  -v, --verbose      print the mesher's messages\n"
      "\nExit status: 0 mesh written, 1 meshing or writing failed, 2 bad command line.\n");
}

// Errors always; information only when verbose; progress never.
quorvane_status_t on_message(quorvane_message_t *message, void *user_data) {
  const bool verbose = *static_cast<bool *>(user_data);
  int code = 0;
  const char *text = "";
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (code % 1000000 == 9001) return 0;
  if (code < 0) {
    std::fprintf(stderr, "error %d: %s", code, text);
    if (*text && text[std::strlen(text) - 1] != '\n') std::fputc('\n', stderr);
  } else if (verbose || code > 0) {
    std::fputs(text, code > 0 ? stderr : stdout);
  }
  return 0;
}

bool ends_with(const std::string &s, const char *suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string default_output(const std::string &input) {
  std::string name = input.substr(input.find_last_of('/') + 1);
  for (const char *ext : {".meshb", ".mesh"})
    if (ends_with(name, ext)) name.resize(name.size() - std::strlen(ext));
  return name + "_hexa.meshb";
}

}  // namespace

int main(int argc, char **argv) {
  bool verbose = false;
  std::string threads;
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> parameters;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      print_help(argv[0]);
      return 0;
    } else if (a == "-v" || a == "--verbose") {
      verbose = true;
    } else if (a == "-t" || a == "--threads") {
      if (i + 1 == argc) {
        std::fprintf(stderr, "%s: %s needs a number of threads\n", argv[0], a.c_str());
        return 2;
      }
      threads = argv[++i];
      char *end = nullptr;
      const long n = std::strtol(threads.c_str(), &end, 10);
      if (end == threads.c_str() || *end != '\0' || n < 1 || n > 128) {
        std::fprintf(stderr, "%s: the number of threads must be 1 to 128, not \"%s\"\n", argv[0], threads.c_str());
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", argv[0], a.c_str());
      return 2;
    } else if (const std::size_t eq = a.find('='); eq != std::string::npos && eq > 0) {
      parameters.emplace_back(a.substr(0, eq), a.substr(eq + 1));
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || files.size() > 2) {
    std::fprintf(stderr, "usage: %s [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]\n",
                 argv[0]);
    return 2;
  }
  const std::string output = files.size() == 2 ? files[1] : default_output(files[0]);
  if (!ends_with(output, ".mesh") && !ends_with(output, ".meshb")) {
    std::fprintf(stderr, "%s: the output must end in .mesh or .meshb: %s\n", argv[0], output.c_str());
    return 2;
  }

  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  quorvane_context_set_message_callback(context, on_message, &verbose);
  if (!verbose) quorvane_context_set_banner(context, 0);

  int status = 1;
  quorvane_hexa_session_t *session = nullptr;
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, files[0].c_str());
  if (!surface) {
    std::fprintf(stderr, "%s: cannot read a surface mesh from %s\n", argv[0], files[0].c_str());
  } else if (!(session = quorvane_hexa_session_new(context))) {
    std::fprintf(stderr, "%s: cannot create a hexa session\n", argv[0]);
  } else {
    bool ok = quorvane_hexa_set_surface_mesh(session, surface) == 0;
    ok = ok && quorvane_hexa_set_param(session, "verbose", verbose ? "1" : "0") == 0;
    if (ok && !threads.empty()) ok = quorvane_hexa_set_param(session, "max_number_of_threads", threads.c_str()) == 0;
    for (const auto &[name, value] : parameters) {
      if (!ok) break;
      if (quorvane_hexa_set_param(session, name.c_str(), value.c_str()) != 0) {
        std::fprintf(stderr, "%s: the parameter %s=%s is refused\n", argv[0], name.c_str(), value.c_str());
        ok = false;
      }
    }
    if (ok) {
      int nv_in = 0, nt_in = 0;
      quorvane_mesh_get_vertex_count(surface, &nv_in);
      quorvane_mesh_get_triangle_count(surface, &nt_in);
      const auto start = std::chrono::steady_clock::now();
      const int run = quorvane_hexa_compute_mesh(session);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      quorvane_mesh_t *volume = nullptr;
      if (run == 0 && quorvane_hexa_get_mesh(session, &volume) == 0 && volume) {
        int nv = 0, nh = 0, nq = 0, ne = 0;
        quorvane_mesh_get_vertex_count(volume, &nv);
        quorvane_mesh_get_hexahedron_count(volume, &nh);
        quorvane_mesh_get_quadrangle_count(volume, &nq);
        quorvane_mesh_get_edge_count(volume, &ne);
        std::printf("Surface: %d vertices, %d triangles (%s)\n", nv_in, nt_in, files[0].c_str());
        std::printf("Volume:  %d vertices, %d hexahedra, %d boundary quadrangles, %d ridge edges in %.2f s\n", nv,
                    nh, nq, ne, seconds);
        if (quorvane_mesh_write_mesh(volume, output.c_str()) == 0) {
          std::printf("Wrote %s\n", output.c_str());
          status = 0;
        } else {
          std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output.c_str());
        }
      } else {
        std::fprintf(stderr, "%s: meshing %s failed (status %d); the messages above say why\n", argv[0],
                     files[0].c_str(), run);
      }
    }
  }
  if (session) quorvane_hexa_session_delete(session);
  if (surface) quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
  return status;
}
