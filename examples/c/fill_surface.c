/* Fills a closed triangulated surface (.mesh or .meshb) with tetrahedra. */
#include <stdio.h>
#include "quorvane.h"
#include "quorvane/tetra.h"

/* The code starts at 0 and the text empty, so a getter that fills in neither leaves nothing to
   print. */
static quorvane_status_t on_message(quorvane_message_t *message, void *user_data) {
  int code = 0;
  const char *text = "";
  (void)user_data;
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (code < 0) fprintf(stderr, "error %d: %s", code, text); /* warnings (code > 0) and notes (0) ignored */
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 3) return fprintf(stderr, "usage: %s surface.mesh volume.mesh\n", argv[0]), 2;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, on_message, NULL);
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, argv[1]);
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  int status = quorvane_tetra_set_surface_mesh(session, surface);
  /* Each step runs only while status is still 0: the first failure skips the rest yet still
     reaches the deletions below. */
  if (status == 0) status = quorvane_tetra_set_param(session, "gradation", "1.3"); /* a name and a text */
  if (status == 0) status = quorvane_tetra_compute_mesh(session); /* 0 done, 1 done with warnings */
  quorvane_mesh_t *volume = NULL;
  /* A 1 passes too, so a volume made with warnings is still written. */
  if (status >= 0 && quorvane_tetra_get_mesh(session, &volume) == 0) {
    int tetrahedra = 0;
    quorvane_mesh_get_tetrahedron_count(volume, &tetrahedra);
    printf("%d tetrahedra\n", tetrahedra);
    /* Replaces the meshing status: after a 1, a write returning 0 makes the program exit with 0. */
    status = quorvane_mesh_write_mesh(volume, argv[2]);
    /* Handed back after its last use, while the session it came from still exists. */
    quorvane_tetra_regain_mesh(session, volume);
  }
  /* The session goes before the context it was created from. */
  quorvane_tetra_session_delete(session);
  quorvane_context_delete(context); /* deletes the surface with it */
  return status == 0 ? 0 : 1;
}
