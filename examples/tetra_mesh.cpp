// Meshes the inside of a closed triangulated surface with tetrahedra:
//   qv-tetra-mesh surface.mesh|surface.meshb [output.meshb]
// The surface is read, handed to a tetra session, meshed without
// optimisation, and the tetrahedra are written as .meshb; the counts and the
// time of the run are printed.

#include <chrono>
#include <cstdio>
#include <string>

#include "quorvane.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s surface.mesh|surface.meshb [output.meshb]\n", argv[0]);
    return 2;
  }
  const std::string output = argc == 3 ? argv[2] : "qv-tetra-mesh-out.meshb";
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;

  int status = 1;
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, argv[1]);
  quorvane_tetra_session_t *session = surface ? quorvane_tetra_session_new(context) : nullptr;
  if (session && quorvane_tetra_set_surface_mesh(session, surface) == 0 &&
      quorvane_tetra_set_param(session, "optimisation_level", "none") == 0) {
    int nv_in = 0, nt_in = 0;
    quorvane_mesh_get_vertex_count(surface, &nv_in);
    quorvane_mesh_get_triangle_count(surface, &nt_in);
    const auto start = std::chrono::steady_clock::now();
    const int run = quorvane_tetra_mesh(session, 0);
    quorvane_mesh_t *volume = nullptr;
    if ((run == 0 || run == 1) && quorvane_tetra_get_mesh(session, &volume) == 0 && volume) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      int nv = 0, ntet = 0;
      quorvane_mesh_get_vertex_count(volume, &nv);
      quorvane_mesh_get_tetrahedron_count(volume, &ntet);
      std::printf("\nSurface: %d vertices, %d triangles\n", nv_in, nt_in);
      std::printf("Volume:  %d vertices, %d tetrahedra in %.3f s\n", nv, ntet, seconds);
      if (quorvane_mesh_write_mesh(volume, output.c_str()) == 0) {
        std::printf("Wrote %s\n", output.c_str());
        status = 0;
      }
      quorvane_tetra_regain_mesh(session, volume);
    } else {
      std::fprintf(stderr, "%s: meshing failed (status %d)\n", argv[0], run);
    }
  } else {
    std::fprintf(stderr, "%s: cannot read a closed surface from %s\n", argv[0], argv[1]);
  }
  if (session) quorvane_tetra_session_delete(session);
  if (surface) quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
  return status;
}
