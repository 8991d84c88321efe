// Cleans a triangulated surface with the surface cleaner:
//   qv-clean [--check] [--quiet] INPUT.mesh|.meshb|.stl|.off|.obj OUTPUT.mesh|.meshb [name=value ...]
// An STL file is read as a raw soup (three vertices per facet, never
// welded): joining the facets is the cleaner's work; OFF and OBJ files keep
// the vertices they share. Each name=value sets a
// cleaner parameter. Without --check the surface is repaired (fix), with it
// only checked; the defect counts are printed either way. After a fix the
// result's own topology is counted too (open, non-manifold and misoriented
// edges, degenerate triangles: an area below 1e-12 times the squared
// diagonal or an angle below 1e-3 degrees): such a surface is not reported
// clean.
// Exit status: 0 clean, 1 defects remain or the run stopped early, 2 bad
// command line or unreadable input, 3 the output could not be written.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quorvane.h"
#include "quorvane/cleaner.h"
#include "examples/end_on_signal.h"
#include "testing/surface_io.h"

namespace {

bool ends_with(const std::string &s, const char *tail) {
  const std::size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

struct Output {
  bool quiet = false;
};

// Errors always; the rest unless --quiet. Progress codes are not printed.
quorvane_status_t on_message(quorvane_message_t *message, void *user_data) {
  const auto &out = *static_cast<const Output *>(user_data);
  int code = 0;
  const char *text = "";
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (code % 1000000 == 9001 || (code >= 0 && out.quiet)) return 0;
  std::fputs(text ? text : "", code < 0 ? stderr : stdout);
  const std::size_t n = text ? std::strlen(text) : 0;
  if (n == 0 || text[n - 1] != '\n') std::fputc('\n', code < 0 ? stderr : stdout);
  return 0;
}

void usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s [--check] [--quiet] INPUT.mesh|.meshb|.stl|.off|.obj OUTPUT.mesh|.meshb [name=value ...] "
               "(see --help)\n",
               program);
}

void print_help(const char *program) {
  std::printf("usage: %s [--check] [--quiet] INPUT.mesh|.meshb|.stl|.off|.obj OUTPUT.mesh|.meshb [name=value ...]\n\n",
              program);
  std::printf(
      "Repairs the triangulated surface INPUT with the surface cleaner and writes\n"
      "it to OUTPUT; the defect counts are printed either way, and after a repair\n"
      "the result's own open, non-manifold and misoriented edges and degenerate\n"
      "triangles. An STL file is read as a raw soup of facets. Each name=value\n"
      "sets a parameter of the cleaner.\n\nOptions:\n"
      "  --check        only check the surface, change nothing\n"
      "  -q, --quiet    print no messages of the cleaner\n"
      "  -h, --help     print this help and exit\n"
      "\nAn existing OUTPUT is replaced only by a complete new one.\n"
      "\nExit status: 0 clean, 1 defects remain or the run stopped early, 2 bad\n"
      "command line or input, 3 the output cannot be written; SIGINT or SIGTERM\n"
      "ends it by that signal.\n");
}

}  // namespace

int main(int argc, char **argv) {
  bool check = false;
  Output out;
  std::vector<std::string> files, params;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check") check = true;
    else if (a == "--quiet" || a == "-q") out.quiet = true;
    else if (a == "-h" || a == "--help") {
      print_help(argv[0]);
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", argv[0], a.c_str());
      return 2;
    } else if (a.find('=') != std::string::npos) params.push_back(a);
    else files.push_back(a);
  }
  if (files.size() != 2) {
    usage(argv[0]);
    return 2;
  }
  if (!ends_with(files[1], ".mesh") && !ends_with(files[1], ".meshb")) {
    std::fprintf(stderr, "%s: the output must be a .mesh or .meshb file, not %s\n", argv[0], files[1].c_str());
    return 2;
  }
  qv_examples::end_on_interrupt();
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 2;
  quorvane_context_set_message_callback(context, on_message, &out);
  quorvane_mesh_t *input = nullptr;
  if (ends_with(files[0], ".stl") || ends_with(files[0], ".off") || ends_with(files[0], ".obj")) {
    qv_surfaces::Surface soup;
    std::string error;
    if (!qv_surfaces::read_surface_file(files[0], soup, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      quorvane_context_delete(context);
      return 2;
    }
    input = qv_surfaces::surface_in_memory(context, soup);
  } else {
    input = quorvane_mesh_new_read_mesh(context, files[0].c_str());
  }
  if (!input) {
    std::fprintf(stderr, "%s: cannot read a surface from %s\n", argv[0], files[0].c_str());
    quorvane_context_delete(context);
    return 2;
  }
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  int status = session ? 0 : 2;
  if (session && quorvane_cleaner_set_surface_mesh(session, input) != 0) status = 2;
  // The session has read the surface whole: its room goes before the run.
  quorvane_mesh_delete(input);
  input = nullptr;
  for (const std::string &p : params) {
    if (status != 0) break;
    const std::size_t eq = p.find('=');
    const std::string name = p.substr(0, eq), value = p.substr(eq + 1);
    if (quorvane_cleaner_set_param(session, name.c_str(), value.c_str()) != 0) {
      std::fprintf(stderr, "%s: the parameter %s is refused\n", argv[0], p.c_str());
      status = 2;
    }
  }
  int run = -1;
  if (status == 0) run = check ? quorvane_cleaner_check(session) : quorvane_cleaner_fix(session);
  if (status == 0 && run < 0) status = 1;
  quorvane_mesh_t *result = nullptr;
  if (status == 0 && quorvane_cleaner_get_mesh(session, &result) == 0) {
    int nv = 0, nt = 0, nq = 0;
    quorvane_mesh_get_vertex_count(result, &nv);
    quorvane_mesh_get_triangle_count(result, &nt);
    quorvane_mesh_get_quadrangle_count(result, &nq);
    struct Count {
      const char *name;
      quorvane_status_t (*read)(quorvane_cleaner_session_t *, int *);
    };
    const Count counts[] = {{"small triangles", quorvane_cleaner_mesh_get_SmallTri_count},
                            {"badly shaped triangles", quorvane_cleaner_mesh_get_BadShape_count},
                            {"overlapping triangles", quorvane_cleaner_mesh_get_Overlap_count},
                            {"free-edge triangles", quorvane_cleaner_mesh_get_FreeEdge_count},
                            {"intersecting triangles", quorvane_cleaner_mesh_get_Inter_count},
                            {"near triangles", quorvane_cleaner_mesh_get_NearTri_count}};
    std::printf("%s: %d vertices, %d triangles, %d quadrangles\n", check ? "checked" : "cleaned", nv, nt, nq);
    for (const Count &c : counts) {
      int n = 0;
      c.read(session, &n);
      std::printf("  %-24s %d\n", c.name, n);
    }
    // The file is written, and the session's room given back, before the
    // repaired surface is counted: the count's tables never sit beside the
    // session's records. Its lines still come first.
    qv_surfaces::Surface repaired;
    if (!check) {
      for (int i = 1; i <= nv; ++i) {
        double c[3];
        quorvane_mesh_get_vertex_coordinates(result, i, c);
        repaired.xyz.push_back({c[0], c[1], c[2]});
      }
      for (int j = 1; j <= nt; ++j) {
        int v[3];
        quorvane_mesh_get_triangle_vertices(result, j, v);
        repaired.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
      }
      for (int j = 1; j <= nq; ++j) {
        int v[4];
        quorvane_mesh_get_quadrangle_vertices(result, j, v);
        repaired.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
        repaired.triangles.push_back({v[2] - 1, v[3] - 1, v[0] - 1});
      }
    }
    const bool written = quorvane_mesh_write_mesh(result, files[1].c_str()) == 0;
    quorvane_cleaner_regain_mesh(session);
    quorvane_cleaner_session_delete(session);
    session = nullptr;
    if (!check) {
      const qv_surfaces::SurfaceTopology topo = qv_surfaces::surface_topology(repaired);
      double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
      for (const auto &p : repaired.xyz)
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
      double diagonal2 = 0;
      for (int k = 0; k < 3; ++k) diagonal2 += (hi[k] - lo[k]) * (hi[k] - lo[k]);
      long long degenerate = 0;
      const double sinLimit = std::sin(1e-3 * 3.141592653589793 / 180);
      for (const auto &t : repaired.triangles) {
        const auto &a = repaired.xyz[static_cast<std::size_t>(t[0])], &b = repaired.xyz[static_cast<std::size_t>(t[1])],
                   &c = repaired.xyz[static_cast<std::size_t>(t[2])];
        const double *q[3] = {a.data(), b.data(), c.data()};
        bool flat = false;
        for (int k = 0; k < 3 && !flat; ++k) {
          const double *o = q[k], *u = q[(k + 1) % 3], *v = q[(k + 2) % 3];
          const double e[3] = {u[0] - o[0], u[1] - o[1], u[2] - o[2]}, f[3] = {v[0] - o[0], v[1] - o[1], v[2] - o[2]};
          const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
          const double cross = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          const double le = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), lf = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
          if (k == 0 && 0.5 * cross < 1e-12 * diagonal2) flat = true;
          if (le == 0 || lf == 0 || (cross / (le * lf) < sinLimit && e[0] * f[0] + e[1] * f[1] + e[2] * f[2] > 0)) flat = true;
        }
        degenerate += flat ? 1 : 0;
      }
      std::printf("  %-24s %lld\n  %-24s %lld\n  %-24s %lld\n", "open edges", static_cast<long long>(topo.boundary_edges),
                  "non-manifold edges", static_cast<long long>(topo.nonmanifold_edges), "misoriented edges",
                  static_cast<long long>(topo.misoriented_edges));
      std::printf("  %-24s %lld\n", "non-manifold vertices", static_cast<long long>(topo.nonmanifold_vertices));
      std::printf("  %-24s %lld\n", "degenerate triangles", degenerate);
      if (!topo.closed() || topo.nonmanifold_vertices > 0 || degenerate > 0) {
        std::fprintf(stderr, "%s: the repaired surface is not closed, manifold and free of degenerate triangles\n", argv[0]);
        if (run == 0) run = 1;
      }
    }
    if (!written) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], files[1].c_str());
      status = 3;
    } else {
      std::printf("Wrote %s\n", files[1].c_str());
      if (run == 1) status = 1;
    }
  } else if (status == 0) {
    status = 1;
  }
  if (session) quorvane_cleaner_session_delete(session);
  quorvane_context_delete(context);
  return status;
}
