/* Fills a closed triangulated surface with hexahedra, coarse enough to be quick. */
#include <stdio.h>
#include "quorvane.h"
#include "quorvane/hexa.h"

/* Errors only: notes, progress and banners (code 0 or more) stay quiet. */
static quorvane_status_t on_message(quorvane_message_t *message, void *user_data) {
  int code = 0;
  const char *text = "";
  (void)user_data;
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (code < 0) fprintf(stderr, "error %d: %s\n", code, text);
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 3) return fprintf(stderr, "usage: %s surface.mesh hexahedra.mesh\n", argv[0]), 2;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, on_message, NULL);
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, argv[1]);
  quorvane_hexa_session_t *session = quorvane_hexa_session_new(context);
  int status = quorvane_hexa_set_surface_mesh(session, surface);
  /* The octree's levels bound the element sizes: 2^-4 to 2^-5 of the box here. */
  if (status == 0) status = quorvane_hexa_set_param(session, "min_level", "4");
  if (status == 0) status = quorvane_hexa_set_param(session, "max_level", "5");
  if (status == 0) status = quorvane_hexa_compute_mesh(session);
  quorvane_mesh_t *volume = NULL;
  if (status == 0 && quorvane_hexa_get_mesh(session, &volume) == 0) {
    int vertices = 0, hexahedra = 0, quadrangles = 0;
    quorvane_mesh_get_vertex_count(volume, &vertices);
    quorvane_mesh_get_hexahedron_count(volume, &hexahedra);
    quorvane_mesh_get_quadrangle_count(volume, &quadrangles);
    printf("%d vertices, %d hexahedra, %d boundary quadrangles\n", vertices, hexahedra, quadrangles);
    status = quorvane_mesh_write_mesh(volume, argv[2]);
    quorvane_hexa_regain_mesh(session, volume);
  }
  quorvane_hexa_session_delete(session);
  quorvane_context_delete(context); /* deletes the surface with it */
  return status == 0 ? 0 : 1;
}
