/* The unit cube as a CAD model of six planar faces, meshed by the surface mesher; the
 * context prints the messages (fill_surface.c shows a message callback). */
#include <stdint.h>
#include <stdio.h>
#include "quorvane.h"
#include "quorvane/plexura.h"

/* Face f lies on the plane x[f/2] = f%2; (u,v) runs along two other axes, chosen so that the normal points out. */
static quorvane_status_t plane(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3],
                               double duv[3], double dvv[3], void *data) {
  const int f = (int)(intptr_t)data, i = f / 2, a = f % 2 ? (i + 1) % 3 : (i + 2) % 3, b = 3 - i - a;
  for (int k = 0; k < 3; ++k) {
    if (xyz) xyz[k] = k == i ? f % 2 : k == a ? uv[0] : uv[1];
    if (du) du[k] = k == a;
    if (dv) dv[k] = k == b;
    if (duu) duu[k] = 0;
    if (duv) duv[k] = 0;
    if (dvv) dvv[k] = 0;
  }
  return 0;
}

int main(int argc, char **argv) {
  static const double corner[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  for (int f = 0; f < 6; ++f) {
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, f + 1, plane, (void *)(intptr_t)f);
    for (int s = 0; s < 4; ++s) quorvane_cad_edge_new_segment(face, 4 * f + s + 1, corner[s], corner[s + 1]);
  }
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  quorvane_plexura_set_cad(session, cad);
  /* Parameters are names and texts: sew the faces along their common edges, mesh at size 0.1. */
  quorvane_plexura_set_param(session, "process_3d_topology", "yes");
  quorvane_plexura_set_param(session, "global_physical_size", "0.1");
  quorvane_mesh_t *mesh = NULL;
  int status = quorvane_plexura_compute_mesh(session);
  if (status >= 0 && quorvane_plexura_get_mesh(session, &mesh) == 0) {
    int triangles = 0;
    quorvane_mesh_get_triangle_count(mesh, &triangles);
    printf("%d triangles\n", triangles);
    status = quorvane_mesh_write_mesh(mesh, argc > 1 ? argv[1] : "cube.mesh");
    quorvane_plexura_regain_mesh(session);
  }
  quorvane_context_delete(context); /* deletes the session and the model with it */
  return status == 0 ? 0 : 1;
}
