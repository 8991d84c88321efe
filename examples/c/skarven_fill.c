/* Fills a closed triangulated surface with tetrahedra on worker threads: the
 * volume is cut into subdomains, each meshed on its own thread, then merged. */
#include <stdio.h>
#include "quorvane.h"
#include "quorvane/skarven.h"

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
  if (argc != 3) return fprintf(stderr, "usage: %s surface.mesh volume.mesh\n", argv[0]), 2;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, on_message, NULL);
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, argv[1]);
  quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
  int status = quorvane_skarven_set_input_mesh(session, surface);
  if (status == 0) status = quorvane_skarven_set_param(session, "max_number_of_threads", "4");
  if (status == 0) status = quorvane_skarven_set_param(session, "number_of_subdomains", "4");
  if (status == 0) status = quorvane_skarven_mesh(session);
  quorvane_mesh_t *volume = NULL;
  if (status == 0 && quorvane_skarven_get_mesh(session, &volume) == 0 && volume) {
    int vertices = 0, tetrahedra = 0;
    quorvane_mesh_get_vertex_count(volume, &vertices);
    quorvane_mesh_get_tetrahedron_count(volume, &tetrahedra);
    printf("%d vertices, %d tetrahedra\n", vertices, tetrahedra);
    status = quorvane_mesh_write_mesh(volume, argv[2]);
    quorvane_skarven_regain_mesh(session, volume);
  } else if (status == 0) {
    status = -1;
  }
  quorvane_skarven_session_delete(session);
  quorvane_context_delete(context); /* deletes the surface with it */
  return status == 0 ? 0 : 1;
}
