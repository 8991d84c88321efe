/* Reads a NASTRAN bulk-data file by the fixed-format rules alone (cards of
 * at most 80 columns: the name in columns 1-8, small fields of 8 columns or,
 * after a name ending in '*', large fields of 16, the continuation mark in
 * columns 73-80 matched by the first field of the next line) and compares
 * it with the mesh the file was written from, read from its .mesh file:
 * every vertex's coordinates within the fields' digits, every element's
 * kind, id, property (its tag) and vertices, in the writer's order; a
 * quadratic edge as a CBEAM3, a quadratic triangle as a CTRIA6 and a
 * quadratic tetrahedron as a ten-node CTETRA, its extra vertices after its
 * corners.
 * Shares no code with the library's writer.
 *   bdf_read_back MESH.mesh FILE.bdf   (one line; status 1 on a fault) */
#include <ctype.h>
#include <stdarg.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "quorvane.h"

enum { kinds = 7, max_fields = 24 };

typedef quorvane_status_t (*count_fn)(quorvane_mesh_t *, int *);
typedef quorvane_status_t (*vertices_fn)(quorvane_mesh_t *, int, int *);
typedef quorvane_status_t (*tag_fn)(quorvane_mesh_t *, int, int *);
typedef quorvane_status_t (*extra_fn)(quorvane_mesh_t *, int, int *, int *);

static const struct {
  const char *name;
  int vertices;
  count_fn count;
  vertices_fn get;
  tag_fn tag;
  const char *quadratic; /* the card of the quadratic form, or NULL */
  int extra;             /* the extra vertices that card adds */
  extra_fn get_extra;
} kind[kinds] = {
    {"CBAR", 2, quorvane_mesh_get_edge_count, quorvane_mesh_get_edge_vertices, quorvane_mesh_get_edge_tag, "CBEAM3",
     1, quorvane_mesh_get_edge_extra_vertices},
    {"CTRIA3", 3, quorvane_mesh_get_triangle_count, quorvane_mesh_get_triangle_vertices,
     quorvane_mesh_get_triangle_tag, "CTRIA6", 3, quorvane_mesh_get_triangle_extra_vertices},
    {"CQUAD4", 4, quorvane_mesh_get_quadrangle_count, quorvane_mesh_get_quadrangle_vertices,
     quorvane_mesh_get_quadrangle_tag, NULL, 0, NULL},
    {"CTETRA", 4, quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices,
     quorvane_mesh_get_tetrahedron_tag, "CTETRA", 6, quorvane_mesh_get_tetrahedron_extra_vertices},
    {"CHEXA", 8, quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices,
     quorvane_mesh_get_hexahedron_tag, NULL, 0, NULL},
    {"CPYRAM", 5, quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices,
     quorvane_mesh_get_pyramid_tag, NULL, 0, NULL},
    {"CPENTA", 6, quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices, quorvane_mesh_get_prism_tag,
     NULL, 0, NULL},
};

/* Slots of one element read: kind, vertex count, id, property, vertices. */
enum { slots = 16 };

/* One card: its name and its data fields, continuations joined. */
typedef struct {
  char name[9];
  char field[max_fields][17];
  int fields;
  char mark[9]; /* columns 73-80 of its last line, trimmed */
} card_t;

static void trimmed(char *to, const char *from, size_t width) {
  size_t a = 0, b = width;
  while (a < b && isspace((unsigned char)from[a])) ++a;
  while (b > a && (isspace((unsigned char)from[b - 1]) || from[b - 1] == '\0')) --b;
  memcpy(to, from + a, b - a);
  to[b - a] = '\0';
}

/* The line padded with blanks to 80 columns; 0 when it is longer. */
static int padded(char *line, char out[81]) {
  size_t n = strcspn(line, "\r\n");
  if (n > 80) return 0;
  memset(out, ' ', 80);
  memcpy(out, line, n);
  out[80] = '\0';
  return 1;
}

static int add_fields(card_t *c, const char *line, int large) {
  const int width = large ? 16 : 8, n = large ? 4 : 8;
  for (int i = 0; i < n; ++i) {
    if (c->fields == max_fields) return 0;
    trimmed(c->field[c->fields++], line + 8 + i * width, (size_t)width);
  }
  trimmed(c->mark, line + 72, 8);
  return 1;
}

/* Drops the blank fields a line left at the card's end. */
static void drop_trailing_blanks(card_t *c) {
  while (c->fields > 0 && c->field[c->fields - 1][0] == '\0') --c->fields;
}

static int integer(const char *text, long *value) {
  char *end = NULL;
  if (!*text) return 0;
  *value = strtol(text, &end, 10);
  return *end == '\0';
}

/* A real field: 1.5E+01, 1.5e1 or the short 1.5+1. */
static int real(const char *text, double *value) {
  char buffer[24];
  size_t n = strlen(text), j = 0;
  if (!n || n > 16) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (text[i] == '+' || text[i] == '-') && toupper((unsigned char)text[i - 1]) != 'E')
      buffer[j++] = 'E';
    buffer[j++] = text[i];
  }
  buffer[j] = '\0';
  char *end = NULL;
  *value = strtod(buffer, &end);
  return *end == '\0';
}

typedef struct {
  double (*xyz)[3];
  int vertices;
  long *elements; /* per element: kind, id, property, vertices (8 slots) */
  int count[kinds];
  int total;
  int capacity;
} bdf_t;

/* Prints a fault line; 0. */
static int faulty(const char *format, ...) {
  va_list list;
  va_start(list, format);
  vprintf(format, list);
  va_end(list);
  return 0;
}

static int fault(const char *path, const char *what, long line) {
  printf("FAULT %s line %ld: %s\n", path, line, what);
  return 0;
}

static int take_card(bdf_t *b, const card_t *c, const char *path, long line) {
  if (!strcmp(c->name, "GRID*") || !strcmp(c->name, "GRID")) {
    long id = 0;
    double p[3];
    if (c->fields < 5 || !integer(c->field[0], &id) || !real(c->field[2], &p[0]) || !real(c->field[3], &p[1]) ||
        !real(c->field[4], &p[2]))
      return fault(path, "a GRID card without its id and three coordinates", line);
    if (id != b->vertices + 1) return fault(path, "GRID ids not in order from 1", line);
    double(*grown)[3] = realloc(b->xyz, sizeof *grown * (size_t)(b->vertices + 1));
    if (!grown) return fault(path, "out of memory", line);
    b->xyz = grown;
    memcpy(b->xyz[b->vertices++], p, sizeof p);
    return 1;
  }
  for (int k = 0; k < kinds; ++k) {
    const int linear = !strcmp(c->name, kind[k].name) && c->fields == 2 + kind[k].vertices;
    const int quadratic = kind[k].quadratic && !strcmp(c->name, kind[k].quadratic) &&
                          c->fields == 2 + kind[k].vertices + kind[k].extra;
    if (strcmp(c->name, kind[k].name) && (!kind[k].quadratic || strcmp(c->name, kind[k].quadratic))) continue;
    if (!linear && !quadratic) return fault(path, "an element card with another number of fields", line);
    if (b->total == b->capacity) {
      b->capacity = b->capacity ? 2 * b->capacity : 1024;
      long *grown = realloc(b->elements, sizeof(long) * slots * (size_t)b->capacity);
      if (!grown) return fault(path, "out of memory", line);
      b->elements = grown;
    }
    long *e = b->elements + slots * b->total;
    e[0] = k;
    e[1] = c->fields - 2;
    for (int i = 0; i < c->fields; ++i)
      if (!integer(c->field[i], &e[2 + i])) return fault(path, "an element field that is no integer", line);
    ++b->count[k];
    ++b->total;
    return 1;
  }
  return fault(path, "an unknown card", line);
}

static int read_bdf(const char *path, bdf_t *b) {
  FILE *f = fopen(path, "r");
  if (!f) return faulty("FAULT %s: cannot be read\n", path);
  char raw[512], line[81];
  card_t c;
  int open = 0, ok = 1, begun = 0, ended = 0;
  long number = 0;
  while (ok && fgets(raw, sizeof raw, f)) {
    ++number;
    if (raw[0] == '$') continue;
    if (!padded(raw, line)) {
      ok = fault(path, "wider than 80 columns", number);
      break;
    }
    if (!strncmp(line, "BEGIN BULK", 10)) {
      begun = 1;
      continue;
    }
    const int continuation = line[0] == '+' || line[0] == '*';
    if (continuation) {
      char first[9];
      trimmed(first, line, 8);
      if (!open || !c.mark[0] || strcmp(first, c.mark))
        ok = fault(path, "a continuation that matches no open card's mark", number);
      else
        ok = add_fields(&c, line, line[0] == '*');
      continue;
    }
    if (open) {
      drop_trailing_blanks(&c);
      ok = take_card(b, &c, path, number - 1);
      open = 0;
    }
    if (!ok) break;
    if (!strncmp(line, "ENDDATA", 7)) {
      ended = 1;
      break;
    }
    memset(&c, 0, sizeof c);
    trimmed(c.name, line, 8);
    const size_t n = strlen(c.name);
    ok = add_fields(&c, line, n > 0 && c.name[n - 1] == '*');
    open = 1;
  }
  fclose(f);
  if (ok && (!begun || !ended)) ok = fault(path, "no BEGIN BULK or no ENDDATA", number);
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 3) return fprintf(stderr, "usage: bdf_read_back MESH.mesh FILE.bdf\n"), 2;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = context ? quorvane_mesh_new_read_mesh(context, argv[1]) : NULL;
  if (!mesh) return faulty("FAULT %s: cannot be read\n", argv[1]), 1;
  bdf_t b;
  memset(&b, 0, sizeof b);
  int ok = read_bdf(argv[2], &b);

  int n = 0;
  quorvane_mesh_get_vertex_count(mesh, &n);
  if (ok && n != b.vertices) ok = faulty("FAULT %s: %d GRID cards, %d vertices\n", argv[2], b.vertices, n);
  /* 8 digits after the point at least: a relative error of 5e-9. */
  double worst = 0;
  for (int i = 0; ok && i < n; ++i) {
    double p[3];
    quorvane_mesh_get_vertex_coordinates(mesh, i + 1, p);
    for (int j = 0; j < 3; ++j) {
      const double e = fabs(p[j] - b.xyz[i][j]) / (fabs(p[j]) > 1e-300 ? fabs(p[j]) : 1);
      if (e > worst) worst = e;
    }
  }
  if (ok && worst > 5.1e-9) ok = faulty("FAULT %s: a coordinate off by %.3g of itself\n", argv[2], worst);

  long next = 0, id = 0, quadratics = 0;
  for (int k = 0; ok && k < kinds; ++k) {
    int m = 0;
    kind[k].count(mesh, &m);
    if (m != b.count[k]) {
      ok = faulty("FAULT %s: %d %s cards, %d elements\n", argv[2], b.count[k], kind[k].name, m);
      break;
    }
    for (int i = 1; ok && i <= m; ++i, ++next) {
      const long *e = b.elements + slots * next;
      int v[16] = {0}, tag = 0, code = 0;
      kind[k].get(mesh, i, v);
      int corners = kind[k].vertices;
      static int extra[1000];
      if (kind[k].get_extra && kind[k].get_extra(mesh, i, &code, extra) == 0 && code % 1000 > 0) {
        memcpy(v + corners, extra, sizeof *v * (size_t)kind[k].extra);
        corners += kind[k].extra;
        ++quadratics;
      }
      if (kind[k].tag(mesh, i, &tag) != 0) tag = 0;
      int same = e[0] == k && e[1] == corners && e[2] == ++id && e[3] == tag;
      for (int j = 0; j < corners; ++j) same = same && e[4 + j] == v[j];
      if (!same) ok = faulty("FAULT %s: %s %d reads back otherwise\n", argv[2], kind[k].name, i);
    }
  }
  if (ok) {
    printf("%s: read back, %d vertices (coordinates within %.2g)", argv[2], b.vertices, worst);
    for (int k = 0; k < kinds; ++k) printf(", %d %s", b.count[k], kind[k].name);
    if (quadratics > 0) printf(" (%ld of them quadratic)", quadratics);
    printf("\n");
  }
  free(b.xyz);
  free(b.elements);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return ok ? 0 : 1;
}
