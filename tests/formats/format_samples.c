/* Writes the mesh of a file in every form the file-format page names (binary
 * versions 1, 2 and 3, the two quadratic layouts, the .points/.faces pair)
 * and a size per vertex as .sol, .solb and .bb, then reads each back through
 * the library: the same counts, the same layout, the same sizes. Version 3
 * must be refused on reading, as the page says. A linear surface with edges
 * (and its subdomains dropped, which some readers refuse) is also written
 * once per keyword of the page's list, each file carrying that keyword
 * alone, and must read back with it.
 *   format_samples IN.mesh OUT-BASE   (prints one line per sample; 1 on a fault) */
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "quorvane.h"
#include "quorvane/mesh_file.h"
#include "quorvane/msh2.h"

enum { kinds = 8 };
static const char *const kind_names[kinds] = {"vertices",   "edges",    "triangles", "quadrangles",
                                              "tetrahedra", "pyramids", "prisms",    "hexahedra"};

static void counts(quorvane_mesh_t *mesh, int c[kinds]) {
  memset(c, 0, sizeof(int) * kinds);
  quorvane_mesh_get_vertex_count(mesh, &c[0]);
  quorvane_mesh_get_edge_count(mesh, &c[1]);
  quorvane_mesh_get_triangle_count(mesh, &c[2]);
  quorvane_mesh_get_quadrangle_count(mesh, &c[3]);
  quorvane_mesh_get_tetrahedron_count(mesh, &c[4]);
  quorvane_mesh_get_pyramid_count(mesh, &c[5]);
  quorvane_mesh_get_prism_count(mesh, &c[6]);
  quorvane_mesh_get_hexahedron_count(mesh, &c[7]);
}

/* The kinds the pair carries: vertices, edges, triangles, quadrangles. */
static int same_counts(const int a[kinds], const int b[kinds], int n, const char *path) {
  for (int k = 0; k < n; ++k)
    if (a[k] != b[k]) return printf("FAULT %s: %d %s read back, %d written\n", path, b[k], kind_names[k], a[k]), 0;
  return 1;
}

static const char *layout_name(int layout) {
  return layout == QUORVANE_MESH_LAYOUT_EXTRA_VERTICES ? "extra-vertex"
         : layout == QUORVANE_MESH_LAYOUT_ARDEO        ? "P2/Q2"
         : layout == QUORVANE_MESH_LAYOUT_MIXED        ? "mixed"
                                                       : "linear";
}

/* One file per keyword: BASE.kw-<keyword>.mesh, the property set on the
 * first entity and read back from it. 0 on a fault. */
static int keyword_samples(quorvane_context_t *context, const char *in, const char *base) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, in);
  int ok = 1, one = 1;
  const double tangent[3] = {1, 0, 0}, normal[3] = {0, 0, 1};
  if (!mesh || quorvane_mesh_set_subdomain_count(mesh, 0) != 0) return printf("FAULT %s: no plain copy\n", in), 0;
  static const char *const keywords[] = {"plain",         "RequiredVertices",  "Corners", "Ridges",
                                         "RequiredEdges", "RequiredTriangles", "Tangents", "Normals"};
  char path[4096];
  for (int k = 0; k < 8; ++k) {
    int set = 0;
    switch (k) {
      case 0: set = 0; break;
      case 1: set = quorvane_mesh_set_vertex_required_property(mesh, 1, &one); break;
      case 2: set = quorvane_mesh_set_vertex_corner_property(mesh, 1, &one); break;
      case 3: set = quorvane_mesh_set_edge_ridge_property(mesh, 1, &one); break;
      case 4: set = quorvane_mesh_set_edge_required_property(mesh, 1, &one); break;
      case 5: set = quorvane_mesh_set_triangle_required_property(mesh, 1, &one); break;
      case 6: set = quorvane_mesh_set_edge_vertex_tangent_coordinates(mesh, 1, 1, tangent); break;
      case 7: set = quorvane_mesh_set_vertex_normal_coordinates(mesh, 1, normal); break;
    }
    snprintf(path, sizeof path, "%s.kw-%s.mesh", base, keywords[k]);
    if (set != 0 || quorvane_mesh_write_mesh(mesh, path) != 0) {
      printf("FAULT %s: not written\n", path);
      ok = 0;
      break;
    }
    quorvane_mesh_t *back = quorvane_mesh_new_read_mesh(context, path);
    int value = 0, got = -1;
    double xyz[3] = {0, 0, 0};
    switch (k) {
      case 0: got = back ? 0 : -1; break;
      case 1: got = quorvane_mesh_get_vertex_required_property(back, 1, &value); break;
      case 2: got = quorvane_mesh_get_vertex_corner_property(back, 1, &value); break;
      case 3: got = quorvane_mesh_get_edge_ridge_property(back, 1, &value); break;
      case 4: got = quorvane_mesh_get_edge_required_property(back, 1, &value); break;
      case 5: got = quorvane_mesh_get_triangle_required_property(back, 1, &value); break;
      case 6: got = quorvane_mesh_get_edge_vertex_tangent_coordinates(back, 1, 1, xyz), value = xyz[0] == 1; break;
      case 7: got = quorvane_mesh_get_vertex_normal_coordinates(back, 1, xyz), value = xyz[2] == 1; break;
    }
    if (!back || got != 0 || (k > 0 && value != 1)) {
      printf("FAULT %s: %s does not read back\n", path, keywords[k]);
      ok = 0;
    } else {
      printf("%s: %s read back\n", path, keywords[k]);
    }
    quorvane_mesh_delete(back);
    /* The next file carries its own keyword alone. */
    const int zero = 0;
    const double none[3] = {0, 0, 0};
    switch (k) {
      case 1: quorvane_mesh_set_vertex_required_property(mesh, 1, &zero); break;
      case 2: quorvane_mesh_set_vertex_corner_property(mesh, 1, &zero); break;
      case 3: quorvane_mesh_set_edge_ridge_property(mesh, 1, &zero); break;
      case 4: quorvane_mesh_set_edge_required_property(mesh, 1, &zero); break;
      case 5: quorvane_mesh_set_triangle_required_property(mesh, 1, &zero); break;
      case 6: quorvane_mesh_set_edge_vertex_tangent_coordinates(mesh, 1, 1, none); break;
      default: break;
    }
  }
  quorvane_mesh_delete(mesh);
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 3) return fprintf(stderr, "usage: %s IN.mesh OUT-BASE\n", argv[0]), 2;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, argv[1]);
  if (!mesh) return fprintf(stderr, "cannot read %s\n", argv[1]), quorvane_context_delete(context), 1;
  int written[kinds], read[kinds], ok = 1;
  counts(mesh, written);
  char path[4096];

  /* Keyword files: binary versions, text and binary in each layout. */
  static const struct {
    const char *suffix;
    int version, layout, reads;
  } forms[] = {{".v1.meshb", 1, 5, 1}, {".v2.meshb", 2, 5, 1}, {".v3.meshb", 3, 5, 0},
               {".l5.mesh", 2, 5, 1},  {".l6.mesh", 2, 6, 1},  {".l6.meshb", 2, 6, 1}};
  for (size_t f = 0; f < sizeof forms / sizeof forms[0]; ++f) {
    snprintf(path, sizeof path, "%s%s", argv[2], forms[f].suffix);
    if (quorvane_mesh_write_mesh_extended(mesh, path, 2, QUORVANE_MESH_WRITE_VERSION, forms[f].version,
                                          QUORVANE_MESH_WRITE_LAYOUT, forms[f].layout) != 0) {
      printf("FAULT %s: not written\n", path);
      ok = 0;
      continue;
    }
    /* A P2/Q2 file read from those keywords alone (mode 2), the others in
     * the default mode. */
    int layout = 0;
    quorvane_mesh_t *back = quorvane_mesh_new_read_mesh_extended(context, path, 2, QUORVANE_MESH_READ_LAYOUT_OUT,
                                                                 &layout, QUORVANE_MESH_READ_QUADRATIC_MODE,
                                                                 forms[f].layout == 6 ? 2 : 3);
    if (!forms[f].reads) {
      if (back) printf("FAULT %s: version 3 read back\n", path), ok = 0;
      else printf("%s: written, refused on reading\n", path);
      quorvane_mesh_delete(back);
      continue;
    }
    if (!back) {
      printf("FAULT %s: does not read back\n", path);
      ok = 0;
      continue;
    }
    counts(back, read);
    ok &= same_counts(written, read, kinds, path);
    printf("%s: read back, layout %s\n", path, layout_name(layout));
    quorvane_mesh_delete(back);
  }

  /* The .points/.faces pair: vertices, edges, triangles and quadrangles. */
  if (quorvane_mesh_write_msh2(mesh, argv[2]) != 0) {
    printf("FAULT %s.points/.faces: not written\n", argv[2]);
    ok = 0;
  } else {
    quorvane_mesh_t *back = quorvane_mesh_new_read_msh2(context, argv[2]);
    if (!back) {
      printf("FAULT %s.points/.faces: does not read back\n", argv[2]);
      ok = 0;
    } else {
      counts(back, read);
      ok &= same_counts(written, read, 4, argv[2]);
      printf("%s.points/.faces: read back\n", argv[2]);
      quorvane_mesh_delete(back);
    }
  }

  /* A size per vertex, each different, through the three size-map files. */
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX);
  for (int v = 1; v <= written[0]; ++v) {
    const double size = 0.1 + v / 7.0;
    quorvane_sizemap_iso_mesh_vertex_set_size(map, v, &size);
  }
  static const char *const map_suffixes[] = {".sol", ".solb", ".bb"};
  for (int s = 0; s < 3; ++s) {
    snprintf(path, sizeof path, "%s%s", argv[2], map_suffixes[s]);
    const int bb = s == 2;
    if ((bb ? quorvane_sizemap_write_bb(map, path) : quorvane_sizemap_write_sol(map, path)) != 0) {
      printf("FAULT %s: not written\n", path);
      ok = 0;
      continue;
    }
    quorvane_sizemap_t *back = bb ? quorvane_sizemap_new_read_bb(mesh, path) : quorvane_sizemap_new_read_sol(mesh, path);
    double worst = back ? 0 : INFINITY;
    for (int v = 1; back && v <= written[0]; ++v) {
      double size = 0;
      if (quorvane_sizemap_iso_mesh_vertex_get_size(back, v, &size) != 0) size = NAN;
      const double error = fabs(size - (0.1 + v / 7.0)) / (0.1 + v / 7.0);
      if (isnan(error) || error > worst) worst = isnan(error) ? INFINITY : error;
    }
    if (!(worst <= 1e-6)) {
      printf("FAULT %s: sizes read back off by %g\n", path, worst);
      ok = 0;
    } else {
      printf("%s: %d sizes read back (relative error at most %g)\n", path, written[0], worst);
    }
    quorvane_sizemap_delete(back);
  }
  quorvane_sizemap_delete(map);
  int quadratic = 0, extra[8] = {0};
  quorvane_mesh_get_edge_extra_vertices(mesh, 1, &quadratic, extra);
  if (written[1] > 0 && written[2] > 0 && written[4] == 0 && quadratic == 0)
    ok &= keyword_samples(context, argv[1], argv[2]);
  printf("%s:", argv[1]);
  for (int k = 0; k < kinds; ++k)
    if (written[k]) printf(" %d %s", written[k], kind_names[k]);
  printf("\n");
  quorvane_context_delete(context); /* deletes the meshes with it */
  return ok ? 0 : 1;
}
