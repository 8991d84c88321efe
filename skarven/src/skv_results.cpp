// Results of a finished subdomain, the view of its kernel as a core mesh,
// and its numbering files.

#include "skarven/src/skv_results.h"

#include <cstdio>
#include <cstring>

#include "common/support/side_file.h"
#include "quorvane/alloc.h"

namespace {

int tag_of(const skv_number_table &tags, int i) { return i >= 1 && i <= tags.count && tags.items ? tags.items[i - 1] : 0; }

void user_coordinates(const skv_kernel *k, int v, double xyz[3]) { skv_to_user(k, skv_coords_of(k, v), xyz); }

int copy_table(const skv_number_table &table, qv::int_array **out) {
  *out = nullptr;
  qv::int_array *list = qv::int_array_new(table.count + 1);
  if (!list || list->capacity < 1) {
    qv::int_array_free(list);
    return SKV_NOMEM;
  }
  for (int i = 0; i < table.count; ++i)
    if (qv::int_array_push(list, table.items[i]) == 0) {
      qv::int_array_free(list);
      return SKV_NOMEM;
    }
  *out = list;
  return 0;
}

const skv_subdomain *of(void *user_data) { return static_cast<const skv_subdomain *>(user_data); }

// The view's getters; entity numbers outside the kernel's counts give -1.
quorvane_status_t view_vertex_count(int *n, void *u) {
  if (!n || !u) return -1;
  *n = of(u)->kernel->nv;
  return 0;
}
quorvane_status_t view_coordinates(int i, double xyz[3], void *u) {
  if (!u || i < 1 || i > of(u)->kernel->nv) return -1;
  user_coordinates(of(u)->kernel, i, xyz);
  return 0;
}
quorvane_status_t view_zero_tag(int, int *value, void *u) {
  if (!u || !value) return -1;
  *value = 0;
  return 0;
}
quorvane_status_t view_edge_count(int *n, void *u) {
  if (!n || !u) return -1;
  *n = of(u)->kernel->ne;
  return 0;
}
quorvane_status_t view_edge_vertices(int i, int *v, void *u) {
  if (!u || i < 1 || i > of(u)->kernel->ne) return -1;
  std::memcpy(v, skv_edge_of(of(u)->kernel, i), 2 * sizeof(int));
  return 0;
}
quorvane_status_t view_triangle_count(int *n, void *u) {
  if (!n || !u) return -1;
  *n = of(u)->kernel->nf;
  return 0;
}
quorvane_status_t view_triangle_vertices(int i, int *v, void *u) {
  if (!u || i < 1 || i > of(u)->kernel->nf) return -1;
  std::memcpy(v, skv_face_of(of(u)->kernel, i), 3 * sizeof(int));
  return 0;
}
quorvane_status_t view_tetra_count(int *n, void *u) {
  if (!n || !u) return -1;
  *n = of(u)->kernel->nt;
  return 0;
}
quorvane_status_t view_tetra_vertices(int i, int *v, void *u) {
  if (!u || i < 1 || i > of(u)->kernel->nt) return -1;
  std::memcpy(v, skv_tetra_of(of(u)->kernel, i), 4 * sizeof(int));
  return 0;
}
quorvane_status_t view_tetra_tag(int i, int *value, void *u) {
  if (!u || i < 1) return -1;
  *value = tag_of(of(u)->tetra_tags, i);
  return 0;
}


void write_list(std::FILE *f, const char *tag, const skv_number_table &t) {
  std::fprintf(f, "<%s count='%ld'>\n", tag, static_cast<long>(t.count));
  for (int i = 0; i < t.count; ++i) std::fprintf(f, "%ld ", static_cast<long>(t.items[i]));
  std::fprintf(f, "\n</%s>\n", tag);
}

std::FILE *open_named(skv_subdomain *record, const char *name) {
  skv_session *s = record->session;
  if (s->verbose > 9) skv_messagef(s, "Writing %s\n", name);
  // Under the side-file rule: whole or not at all, never over a file of the
  // run, never through a symbolic link.
  char why[qv::kOutputTextSize];
  std::FILE *f = qv::open_side_file(name, "w", qv::side_file_kind::whole, qv::side_file_links::refuse, why, sizeof why);
  if (!f) skv_messagef(s, "Unable to open output file %s: %s\n", name, why);
  return f;
}

}  // namespace

int skv_export_subdomain_mesh(skv_subdomain *record, quorvane_mesh_t **out) {
  *out = nullptr;
  quorvane_context_t *context = record->session->context;
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  if (!mesh) return SKV_NOMEM;
  quorvane_context_detach_object(context, mesh);  // the session alone frees it
  const skv_kernel *k = record->kernel;
  int status = quorvane_mesh_set_vertex_count(mesh, k->nv);
  for (int i = 1; i <= k->nv && status == 0; ++i) {
    double xyz[3];
    user_coordinates(k, i, xyz);
    const int tag = tag_of(record->vertex_tags, i);
    status = quorvane_mesh_set_vertex_coordinates(mesh, i, xyz);
    if (status == 0) status = quorvane_mesh_set_vertex_tag(mesh, i, &tag);
  }
  if (status == 0) status = quorvane_mesh_set_edge_count(mesh, k->ne);
  for (int i = 1; i <= k->ne && status == 0; ++i) {
    const int tag = tag_of(record->edge_tags, i);
    status = quorvane_mesh_set_edge_vertices(mesh, i, skv_edge_of(k, i));
    if (status == 0) status = quorvane_mesh_set_edge_tag(mesh, i, &tag);
  }
  if (status == 0) status = quorvane_mesh_set_triangle_count(mesh, k->nf);
  for (int i = 1; i <= k->nf && status == 0; ++i) {
    const int tag = tag_of(record->face_tags, i);
    status = quorvane_mesh_set_triangle_vertices(mesh, i, skv_face_of(k, i));
    if (status == 0) status = quorvane_mesh_set_triangle_tag(mesh, i, &tag);
  }
  if (status == 0) status = quorvane_mesh_set_tetrahedron_count(mesh, k->nt);
  for (int i = 1; i <= k->nt && status == 0; ++i) {
    const int tag = tag_of(record->tetra_tags, i);
    status = quorvane_mesh_set_tetrahedron_vertices(mesh, i, skv_tetra_of(k, i));
    if (status == 0) status = quorvane_mesh_set_tetrahedron_tag(mesh, i, &tag);
  }
  if (status != 0) {
    quorvane_mesh_delete(mesh);
    return status;
  }
  *out = mesh;
  return 0;
}

int skv_copy_vertex_global(const skv_subdomain *record, qv::int_array **out) { return copy_table(record->vertex_global, out); }
int skv_copy_edge_global(const skv_subdomain *record, qv::int_array **out) { return copy_table(record->edge_global, out); }
int skv_copy_face_global(const skv_subdomain *record, qv::int_array **out) { return copy_table(record->face_global, out); }
int skv_copy_tetra_global(const skv_subdomain *record, qv::int_array **out) { return copy_table(record->tetra_global, out); }

int skv_make_mesh_view(skv_subdomain *record, quorvane_mesh_t **out) {
  if (!record || !out || record->view) return -1;
  quorvane_context_t *context = record->session->context;
  quorvane_mesh_t *mesh = quorvane_mesh_new(context);
  if (!mesh) return SKV_NOMEM;
  quorvane_context_detach_object(context, mesh);  // the record frees it
  void *u = record;
  const int status =
      quorvane_mesh_set_get_vertex_count(mesh, view_vertex_count, u) | quorvane_mesh_set_get_vertex_coordinates(mesh, view_coordinates, u) |
      quorvane_mesh_set_get_vertex_tag(mesh, view_zero_tag, u) | quorvane_mesh_set_get_edge_count(mesh, view_edge_count, u) |
      quorvane_mesh_set_get_edge_vertices(mesh, view_edge_vertices, u) | quorvane_mesh_set_get_edge_tag(mesh, view_zero_tag, u) |
      quorvane_mesh_set_get_triangle_count(mesh, view_triangle_count, u) |
      quorvane_mesh_set_get_triangle_vertices(mesh, view_triangle_vertices, u) |
      quorvane_mesh_set_get_triangle_tag(mesh, view_zero_tag, u) | quorvane_mesh_set_get_tetrahedron_count(mesh, view_tetra_count, u) |
      quorvane_mesh_set_get_tetrahedron_vertices(mesh, view_tetra_vertices, u) |
      quorvane_mesh_set_get_tetrahedron_tag(mesh, view_tetra_tag, u);
  if (status != 0) {
    quorvane_mesh_delete(mesh);
    return SKV_NOMEM;
  }
  record->view = mesh;
  *out = mesh;
  return 0;
}

int skv_delete_mesh_view(skv_subdomain *record, quorvane_mesh_t *mesh) {
  if (!record || !mesh || record->view != mesh) return -1;
  quorvane_mesh_delete(mesh);
  record->view = nullptr;
  return 0;
}

int skv_write_numbering_files(skv_subdomain *record, const char *base) {
  if (!record || !base) return -1;
  const std::size_t size = std::strlen(base) + 21;
  char *name = static_cast<char *>(quorvane_calloc(size, 1));
  if (!name) return SKV_NOMEM;
  std::snprintf(name, size, "%s.glo", base);
  std::FILE *f = open_named(record, name);
  if (!f) {
    quorvane_free(name);
    return -1;
  }
  std::fputs("<?xml version='1.0'?>\n<kestrom_glo>\n<version>1.0</version>\n", f);
  write_list(f, "vertices", record->vertex_global);
  write_list(f, "edges", record->edge_global);
  write_list(f, "faces", record->face_global);
  write_list(f, "elements", record->tetra_global);
  std::fputs("</kestrom_glo>\n", f);
  if (std::fclose(f) != 0) {
    quorvane_free(name);
    return -1;
  }
  std::snprintf(name, size, "%s.msg", base);
  f = open_named(record, name);
  quorvane_free(name);
  if (!f) return -1;
  // No neighbour list is kept: the count is that of the entries written.
  std::fputs("<?xml version='1.0'?>\n<kestrom_msg>\n<version>1.0</version>\n<neighbours count='0'>\n</neighbours>\n"
             "</kestrom_msg>\n",
             f);
  return std::fclose(f) == 0 ? 0 : -1;
}
