// Adapts a closed surface to a uniform size map on a volume background:
//   qv_adapt_tool SURFACE.mesh volume|both|surface FACTOR OUT.mesh [VERBOSE]
// The input is the tetra mesher's default fill of SURFACE, which also bears the
// map (as the size-map users hand both in): the map is
// FACTOR times the surface's mean edge length at every background vertex
// (written beside OUT as OUT's name ending in _background.mesh and .sol, so
// that the case can be read again). The adaptation's warnings go to stderr.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "adapt/tests/adp_test_edges.h"
#include "quorvane.h"
#include "quorvane/adapt.h"
#include "quorvane/mesh_copy.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"

namespace {

quorvane_status_t on_message(quorvane_message_t *message, void *) {
  int code = 0;
  const char *text = "";
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (code != 0 && code % 1000000 != 9001) std::fprintf(stderr, "%s %d: %s", code < 0 ? "error" : "warning", code, text);
  return 0;
}

// The mean length of the triangles' sides (each side of each triangle).
double mean_edge(quorvane_mesh_t *surface) {
  int triangles = 0;
  if (quorvane_mesh_get_triangle_count(surface, &triangles) != 0 || triangles <= 0) return 0;
  double sum = 0;
  for (int t = triangles; t >= 1; --t) {
    int v[3];
    double p[3][3];
    if (quorvane_mesh_get_triangle_vertices(surface, t, v) != 0) return 0;
    for (int j = 0; j < 3; ++j) quorvane_mesh_get_vertex_coordinates(surface, v[j], p[j]);
    for (int j = 0; j < 3; ++j) sum += std::hypot(p[j][0] - p[(j + 1) % 3][0], p[j][1] - p[(j + 1) % 3][1], p[j][2] - p[(j + 1) % 3][2]);
  }
  return sum / (3.0 * triangles);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s SURFACE.mesh volume|both|surface FACTOR OUT.mesh [VERBOSE]\n", argv[0]);
    return 2;
  }
  const std::string out = argv[4];
  // QV_ADAPT_INPUT=surface hands the surface in instead of its fill.
  const char *input = std::getenv("QV_ADAPT_INPUT");
  const bool from_surface = input && std::string(input) == "surface";
  const std::string stem = out.size() > 5 && out.compare(out.size() - 5, 5, ".mesh") == 0 ? out.substr(0, out.size() - 5) : out;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, on_message, nullptr);
  quorvane_context_set_banner(context, 0);
  int status = 1;
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, argv[1]);
  quorvane_mesh_t *background = surface ? adp_test::filled_volume(context, surface) : nullptr;
  if (!background) {
    std::fprintf(stderr, "%s: cannot fill %s\n", argv[0], argv[1]);
  } else {
    const double h = std::atof(argv[3]) * mean_edge(surface);
    int nv = 0;
    quorvane_mesh_get_vertex_count(background, &nv);
    // QV_ADAPT_METRIC=yes: the same sizes as a metric (type 8).
    const char *metric = std::getenv("QV_ADAPT_METRIC");
    const bool aniso = metric && std::string(metric) == "yes";
    quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(background, aniso ? 8 : 4);
    const double m[6] = {1 / (h * h), 0, 1 / (h * h), 0, 0, 1 / (h * h)};
    for (int v = 1; map && v <= nv; ++v)
      if (aniso)
        quorvane_sizemap_aniso_mesh_vertex_set_metric(map, v, m);
      else
        quorvane_sizemap_iso_mesh_vertex_set_size(map, v, &h);
    quorvane_mesh_write_mesh(background, (stem + "_background.mesh").c_str());
    if (map) quorvane_sizemap_write_sol(map, (stem + "_background.sol").c_str());
    std::printf("size = %.9g\n", h);
    quorvane_adapt_session_t *session = quorvane_adapt_session_new(context);
    quorvane_mesh_t *mesh = nullptr;
    if (map && session && quorvane_adapt_set_param(session, "verbose", argc > 5 ? argv[5] : "0") == 0 &&
        quorvane_adapt_set_param(session, "adaptation", argv[2]) == 0 &&
        quorvane_adapt_set_surface_mesh(session, from_surface ? surface : background) == 0 && quorvane_adapt_set_sizemap(session, map) == 0 &&
        quorvane_adapt_compute(session) == 0 && quorvane_adapt_get_mesh(session, &mesh) == 0 && mesh) {
      status = quorvane_mesh_write_mesh(mesh, out.c_str()) == 0 ? 0 : 1;
      quorvane_adapt_regain_mesh(session, mesh);
    } else {
      std::fprintf(stderr, "%s: the adaptation failed\n", argv[0]);
    }
    if (session) quorvane_adapt_session_delete(session);
  }
  quorvane_context_delete(context);
  return status;
}
