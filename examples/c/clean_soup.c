/* Cleans a triangle soup read from an ASCII STL file (three vertices of its own per
 * facet): the cleaner joins the facets, removes the defective ones and orients the rest. */
#include <stdio.h>
#include <string.h>
#include "quorvane.h"
#include "quorvane/cleaner.h"

/* Two passes over the file: count the vertices, then store them (each three a triangle). */
static quorvane_mesh_t *read_stl(quorvane_context_t *context, const char *path) {
  FILE *file = fopen(path, "r");
  if (!file) return NULL;
  quorvane_mesh_t *soup = quorvane_mesh_new_in_memory(context);
  char word[32];
  double xyz[3];
  for (int pass = 0; pass < 2; ++pass) {
    int n = 0;
    rewind(file);
    while (fscanf(file, "%31s", word) == 1) {
      if (strcmp(word, "vertex") != 0 || fscanf(file, "%lf %lf %lf", &xyz[0], &xyz[1], &xyz[2]) != 3) continue;
      ++n;
      const int triangle[3] = {n - 2, n - 1, n};
      if (pass == 1) quorvane_mesh_set_vertex_coordinates(soup, n, xyz);
      if (pass == 1 && n % 3 == 0) quorvane_mesh_set_triangle_vertices(soup, n / 3, triangle);
    }
    if (pass == 0) quorvane_mesh_set_vertex_count(soup, n), quorvane_mesh_set_triangle_count(soup, n / 3);
  }
  fclose(file);
  return soup;
}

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
  if (argc != 3) return fprintf(stderr, "usage: %s soup.stl clean.mesh\n", argv[0]), 2;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, on_message, NULL);
  quorvane_mesh_t *soup = read_stl(context, argv[1]), *clean = NULL;
  int facets = 0;
  quorvane_mesh_get_triangle_count(soup, &facets); /* stays 0 for a NULL mesh */
  if (facets == 0) return fprintf(stderr, "no facet read from %s\n", argv[1]), quorvane_context_delete(context), 2;
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  int status = quorvane_cleaner_set_surface_mesh(session, soup);
  if (status == 0) status = quorvane_cleaner_fix(session); /* 0 once the run went through, defects left or not */
  if (status == 0 && quorvane_cleaner_get_mesh(session, &clean) == 0) {
    int vertices = 0, triangles = 0;
    quorvane_mesh_get_vertex_count(clean, &vertices);
    quorvane_mesh_get_triangle_count(clean, &triangles);
    printf("%d facets cleaned into %d vertices, %d triangles\n", facets, vertices, triangles);
    if (quorvane_mesh_write_mesh(clean, argv[2]) != 0) status = -1;
    quorvane_cleaner_regain_mesh(session);
  }
  /* A fix lists no defect: a check of the surface it left counts them (0 clean, 1 defects found). */
  if (status == 0) status = quorvane_cleaner_check(session);
  if (status >= 0 && quorvane_cleaner_get_mesh(session, &clean) == 0) {
    int free_edges = 0, overlaps = 0, intersections = 0, small = 0;
    quorvane_cleaner_mesh_get_FreeEdge_count(session, &free_edges);
    quorvane_cleaner_mesh_get_Overlap_count(session, &overlaps);
    quorvane_cleaner_mesh_get_Inter_count(session, &intersections);
    quorvane_cleaner_mesh_get_SmallTri_count(session, &small);
    printf("defects left: %d free-edge, %d overlapping, %d intersecting, %d small triangles\n", free_edges, overlaps,
           intersections, small);
    quorvane_cleaner_regain_mesh(session);
  }
  quorvane_cleaner_session_delete(session);
  quorvane_context_delete(context); /* deletes the soup with it */
  return status == 0 ? 0 : 1;
}
