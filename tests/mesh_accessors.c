/* A few mesh accessors used from C by their names and argument lists as
 * written here by hand, not from the attribute table the library builds
 * its own declarations and tests from: a name or an argument order that
 * changed there fails to compile or fails below. */

#include <stdio.h>
#include <string.h>

#include "quorvane.h"

/* The prototypes as an application expects them; a header that differs
 * conflicts with them. */
quorvane_status_t quorvane_mesh_set_vertex_count(quorvane_mesh_t *mesh, int n);
quorvane_status_t quorvane_mesh_get_vertex_count(quorvane_mesh_t *mesh, int *n);
/* A parameter written xyz[3] is a plain pointer in C, so the 3 is a note to the reader; the const
   does belong to the type and must match the header. */
quorvane_status_t quorvane_mesh_set_vertex_coordinates(quorvane_mesh_t *mesh, int i, const double xyz[3]);
quorvane_status_t quorvane_mesh_get_vertex_coordinates(quorvane_mesh_t *mesh, int i, double xyz[3]);
quorvane_status_t quorvane_mesh_set_triangle_count(quorvane_mesh_t *mesh, int n);
quorvane_status_t quorvane_mesh_set_triangle_vertices(quorvane_mesh_t *mesh, int i, const int *vertices);
quorvane_status_t quorvane_mesh_get_triangle_vertices(quorvane_mesh_t *mesh, int i, int *vertices);
quorvane_status_t quorvane_mesh_set_quadrangle_count(quorvane_mesh_t *mesh, int n);
quorvane_status_t quorvane_mesh_set_quadrangle_tag(quorvane_mesh_t *mesh, int i, const int *tag);
quorvane_status_t quorvane_mesh_get_quadrangle_tag(quorvane_mesh_t *mesh, int i, int *tag);
quorvane_status_t quorvane_mesh_set_edge_count(quorvane_mesh_t *mesh, int n);
/* Both i and local_vertex are int, so a header with the two swapped would still agree with this
   prototype; the calls in main tell them apart. */
quorvane_status_t quorvane_mesh_set_edge_vertex_tangent_coordinates(quorvane_mesh_t *mesh, int i,
                                                                    int local_vertex, const double xyz[3]);
quorvane_status_t quorvane_mesh_get_edge_vertex_tangent_coordinates(quorvane_mesh_t *mesh, int i,
                                                                    int local_vertex, double xyz[3]);
/* The setter takes the code by value, the getter returns it through a pointer. */
quorvane_status_t quorvane_mesh_set_triangle_extra_vertices(quorvane_mesh_t *mesh, int i, int code,
                                                            const int *vertices);
quorvane_status_t quorvane_mesh_get_triangle_extra_vertices(quorvane_mesh_t *mesh, int i, int *code,
                                                            int *vertices);
quorvane_status_t quorvane_mesh_set_tetrahedron_count(quorvane_mesh_t *mesh, int n);
quorvane_status_t quorvane_mesh_set_tetrahedron_required_property(quorvane_mesh_t *mesh, int i,
                                                                  const int *value);
quorvane_status_t quorvane_mesh_get_tetrahedron_required_property(quorvane_mesh_t *mesh, int i, int *value);
quorvane_status_t quorvane_mesh_set_subdomain_count(quorvane_mesh_t *mesh, int n);
/* Four ints in a row look alike to the compiler, so their order rests on the distinct values main
   passes. */
quorvane_status_t quorvane_mesh_set_subdomain_description(quorvane_mesh_t *mesh, int i, int tag,
                                                          int seed_type, int seed_index, int orientation);
quorvane_status_t quorvane_mesh_get_subdomain_description(quorvane_mesh_t *mesh, int i, int *tag,
                                                          int *seed_type, int *seed_index, int *orientation);
quorvane_status_t quorvane_mesh_set_get_vertex_tag(
    quorvane_mesh_t *mesh, quorvane_status_t (*getter)(int i, int *value, void *user_data), void *user_data);

/* Raised by CHECK and turned into the exit status at the end of main. */
static int failures = 0;

/* A failed check prints its own text and the run goes on, so one run reports every failure. The
   condition is evaluated once, which lets it hold calls that change the mesh, and the do/while
   makes the macro a single statement. */
#define CHECK(condition)                                                      \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

/* A vertex tag getter of the application: the tag is ten times the vertex. */
static quorvane_status_t tag_of(int i, int *value, void *user_data) {
  *value = 10 * i + *(const int *)user_data;
  /* Status 0 is success, the same convention the checks use. */
  return 0;
}

int main(void) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  int n = 0, k;
  CHECK(mesh != NULL);

  CHECK(quorvane_mesh_set_vertex_count(mesh, 3) == 0);
  /* n starts at 0, so a getter that returned 0 without storing anything would fail here. */
  CHECK(quorvane_mesh_get_vertex_count(mesh, &n) == 0 && n == 3);
  {
    /* These values are exact in binary, so the bytes can be compared with no tolerance. */
    const double p[3] = {1.5, -2, 4};
    double q[3] = {0, 0, 0};
    CHECK(quorvane_mesh_set_vertex_coordinates(mesh, 2, p) == 0);
    CHECK(quorvane_mesh_get_vertex_coordinates(mesh, 2, q) == 0 && memcmp(p, q, sizeof p) == 0);
    /* Vertex 1 was never set and must read as zeros; q still holds 1.5, -2, 4 from the call
       before, so the getter has to write them. */
    CHECK(quorvane_mesh_get_vertex_coordinates(mesh, 1, q) == 0 && q[0] == 0 && q[1] == 0 && q[2] == 0);
    /* Indices run from 1 to the count, so 4 is the first one past the end of three vertices. */
    CHECK(quorvane_mesh_get_vertex_coordinates(mesh, 4, q) != 0);
  }

  CHECK(quorvane_mesh_set_triangle_count(mesh, 2) == 0);
  {
    /* Neither ascending nor descending, so a library that sorted the vertices would be noticed. */
    const int v[3] = {3, 1, 2};
    int w[3] = {0, 0, 0};
    CHECK(quorvane_mesh_set_triangle_vertices(mesh, 2, v) == 0);
    CHECK(quorvane_mesh_get_triangle_vertices(mesh, 2, w) == 0 && w[0] == 3 && w[1] == 1 && w[2] == 2);
  }

  CHECK(quorvane_mesh_set_quadrangle_count(mesh, 1) == 0);
  {
    /* A negative tag must keep its sign. */
    const int tag = -7;
    int got = 0;
    CHECK(quorvane_mesh_set_quadrangle_tag(mesh, 1, &tag) == 0);
    CHECK(quorvane_mesh_get_quadrangle_tag(mesh, 1, &got) == 0 && got == -7);
  }

  /* Element first, then its local vertex. */
  CHECK(quorvane_mesh_set_edge_count(mesh, 3) == 0);
  {
    const double t[3] = {0, 1, 0};
    double u[3] = {9, 9, 9};
    /* Edge 3 and local vertex 2 are both the last valid ones. Swapped, they would name local
       vertex 3 of edge 2, the very pair that must be refused below. */
    CHECK(quorvane_mesh_set_edge_vertex_tangent_coordinates(mesh, 3, 2, t) == 0);
    CHECK(quorvane_mesh_get_edge_vertex_tangent_coordinates(mesh, 3, 2, u) == 0 && u[1] == 1);
    /* The edge's other end was not set: u[1] has to go from 1 back to 0. */
    CHECK(quorvane_mesh_get_edge_vertex_tangent_coordinates(mesh, 3, 1, u) == 0 && u[1] == 0);
    CHECK(quorvane_mesh_get_edge_vertex_tangent_coordinates(mesh, 2, 3, u) != 0); /* an edge has 2 vertices */
  }

  /* Element, then the code, then the list. */
  {
    /* The mesh has three vertices, yet 7, 8 and 9 must be accepted and come back in the same
       order. */
    const int extra[3] = {7, 8, 9};
    int code = 0, got[3] = {0, 0, 0};
    CHECK(quorvane_mesh_set_triangle_extra_vertices(mesh, 1, 2003, extra) == 0);
    CHECK(quorvane_mesh_get_triangle_extra_vertices(mesh, 1, &code, got) == 0);
    CHECK(code == 2003 && got[0] == 7 && got[1] == 8 && got[2] == 9);
  }

  CHECK(quorvane_mesh_set_tetrahedron_count(mesh, 2) == 0);
  {
    const int one = 1;
    int value = -1;
    CHECK(quorvane_mesh_set_tetrahedron_required_property(mesh, 2, &one) == 0);
    CHECK(quorvane_mesh_get_tetrahedron_required_property(mesh, 2, &value) == 0 && value == 1);
    /* Setting element 2 must leave element 1 at 0; value holds 1 before this call, so a stale
       result would show. */
    CHECK(quorvane_mesh_get_tetrahedron_required_property(mesh, 1, &value) == 0 && value == 0);
  }

  /* Tag, seed type, seed index, orientation. */
  CHECK(quorvane_mesh_set_subdomain_count(mesh, 1) == 0);
  {
    int d[4] = {0, 0, 0, 0};
    /* All four values differ, so any two arguments exchanged on one side only would land in the
       wrong place of d. */
    CHECK(quorvane_mesh_set_subdomain_description(mesh, 1, 5, 2000, 12, -1) == 0);
    CHECK(quorvane_mesh_get_subdomain_description(mesh, 1, &d[0], &d[1], &d[2], &d[3]) == 0);
    CHECK(d[0] == 5 && d[1] == 2000 && d[2] == 12 && d[3] == -1);
  }

  /* An application's getter receives the vertex, the output and its user
   * data, in that order. */
  k = 3;
  /* The address of k is handed over, and k stays alive and unchanged until the tag has been read,
     so the result is the same whether the getter runs now or at the read. */
  CHECK(quorvane_mesh_set_get_vertex_tag(mesh, tag_of, &k) == 0);
  {
    int tag = 0;
    /* For vertex 2, tag_of gives 10 * 2 + 3 = 23, which needs both the right index and the right
       user data. */
    CHECK(quorvane_mesh_get_vertex_tag(mesh, 2, &tag) == 0 && tag == 23);
  }

  /* The mesh goes before the context it was created in. */
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  if (failures == 0) printf("mesh accessors from C: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
