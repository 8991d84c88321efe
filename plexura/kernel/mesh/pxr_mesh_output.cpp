// The core mesh built from the internal surface mesh, the numbering the
// location queries read afterwards, the two reports, and the debug copies.

#include <cstdio>
#include <cstring>

#include "plexura/kernel/mesh/pxr_mesh.h"
#include "quorvane/mesh_file.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr int kTextSize = 257;
constexpr char kNoTextMemory[] = "Unable to allocate memmory for message output !\n";
constexpr int kEdgeNodesCode = 1001;
constexpr int kTriangleNodesCode = 2003;
constexpr int kQuadrangleNodesCode = 3005;

// Counting, numbering and writing the edges all go through this one test; if they disagreed, the
// output edge numbers would not match the mesh. A tag alone is enough for an edge to be written,
// even when the tags are then cleared.
bool edge_is_written(const pxr_edge &e) {
  return !(e.flags & kPxrEdgeDeleted) && ((e.flags & kPxrEdgeLevel) != 0 || e.tag != 0);
}

// Sends one numbered data message whose text holds the number.
void send_numbered(pxr_mesh *mesh, int code, const char *format, int number) {
  // Without memory for the text, a fixed message goes out in place of the numbered one, and the
  // caller carries on.
  auto *text = static_cast<char *>(quorvane_malloc(kTextSize));
  if (!text) {
    pxr_mesh_message(mesh, -1, kNoTextMemory);
    return;
  }
  std::snprintf(text, kTextSize - 1, format, number);
  pxr_mesh_message_data(mesh, code, &number, 1, nullptr, 0, text);
  quorvane_free(text);
}

}  // namespace

// Uses the set up: it is freed and its pointer cleared even when numbering is null and the result
// is -1, so a second call finds nothing and returns 0. numbering maps internal vertex ids to
// output ids.
int pxr_mpp_report_off_geometry_vertices(pxr_mesh *mesh, const int *numbering) {
  if (!mesh) return -1;
  pxr_key_hash *vertices = mesh->off_geometry_vertices;
  if (!vertices) return 0;
  if (numbering)
    for (int slot = 1; slot <= vertices->count; ++slot) {
      // The keys are read from slot 1 up to count, and ids outside the mesh are skipped.
      const int v = vertices->keys[slot];
      if (v < 1 || v > mesh->vertex_count) continue;
      send_numbered(mesh, 8111, "Node with id %i is not exactly on the geometry\n", numbering[v]);
    }
  pxr_key_hash_free(vertices);
  mesh->off_geometry_vertices = nullptr;
  return numbering ? 0 : -1;
}

int pxr_mpp_report_invalid_jacobians(pxr_mesh *mesh) {
  if (!mesh) return -1;
  pxr_int_stack *elements = mesh->invalid_jacobian_elements;
  if (!elements) return 0;
  // Both number tables are needed, so pxr_mpp_number_output_elements has to run first. Without
  // them nothing is sent and the result is -1, but the list is still freed.
  const bool numbered = mesh->output_triangle_numbers && mesh->output_quadrangle_numbers;
  if (numbered)
    for (int k = 0; k < elements->count; ++k) {
      const int i = elements->items[k];
      if (i < 1 || i > mesh->element_count) continue;
      if (pxr_mesh_element(mesh, i).corner_count == 3)
        send_numbered(mesh, 8425, "Triangle with id %i has an invalid jacobian\n",
                      mesh->output_triangle_numbers[i]);
      else
        send_numbered(mesh, 8424, "Quad with id %i has an invalid jacobian\n",
                      mesh->output_quadrangle_numbers[i]);
    }
  pxr_int_stack_free(elements);
  mesh->invalid_jacobian_elements = nullptr;
  return numbered ? 0 : -1;
}

int pxr_mpp_number_output_elements(pxr_mesh *mesh) {
  if (!mesh) return -1;
  // One extra entry in each table lets the 1-based internal ids serve as indices.
  auto *triangles = qv::alloc_array<std::int32_t>(mesh->element_count + 1LL);
  auto *quadrangles = qv::alloc_array<std::int32_t>(mesh->element_count + 1LL);
  auto *edges = qv::alloc_array<std::int32_t>(mesh->edge_count + 1LL);
  if (!triangles || !quadrangles || !edges) {
    quorvane_free(triangles);
    quorvane_free(quadrangles);
    quorvane_free(edges);
    return QUORVANE_STATUS_NOMEM;
  }
  // Triangles and quadrangles count separately, in element order. For a triangle, a quadrangle, a
  // deleted element and a triangle, the numbers are triangle 1, quadrangle 1, none and triangle 2.
  // pxr_mpp_build_output_mesh writes in the same order, which is what makes these numbers fit its
  // mesh.
  int t = 0, q = 0, n = 0;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (e.flags & kPxrElementDeleted) continue;
    if (e.corner_count == 3)
      triangles[i] = ++t;
    else
      quadrangles[i] = ++q;
  }
  for (int i = 1; i <= mesh->edge_count; ++i)
    if (edge_is_written(pxr_mesh_edge(mesh, i))) edges[i] = ++n;
  // The old tables go only after all three new ones exist, so a failed allocation leaves the
  // earlier numbering usable.
  quorvane_free(mesh->output_triangle_numbers);
  quorvane_free(mesh->output_quadrangle_numbers);
  quorvane_free(mesh->output_edge_numbers);
  mesh->output_triangle_numbers = triangles;
  mesh->output_quadrangle_numbers = quadrangles;
  mesh->output_edge_numbers = edges;
  return 0;
}

// Finds the node in the middle of an edge from the elements around its first vertex; 0 means none
// was found or the vertex_elements map is missing.
int pxr_mpp_edge_middle_node(pxr_mesh *mesh, int edge) {
  if (!mesh || !mesh->vertex_elements) return 0;
  const pxr_edge &e = pxr_mesh_edge(mesh, edge);
  const int a = e.vertices[0], b = e.vertices[1];
  pxr_multimap_iterator it;
  qv::key_multimap_cursor_start(&it, mesh->vertex_elements);
  pxr_multimap_iterator_begin(&it, a);
  int node = 0;
  while (const int entry = pxr_multimap_iterator_next(&it)) {
    const int i = pxr_multimap_value(mesh->vertex_elements, entry);
    if (i < 1 || i > mesh->element_count) continue;
    const pxr_element &t = pxr_mesh_element(mesh, i);
    const int n = t.corner_count;
    if ((t.flags & kPxrElementDeleted) || n == 0) continue;
    for (int j = 0; j < n; ++j) {
      if (t.nodes[j] != b) continue;
      // nodes[4 + j] is the middle of the side from corner j to the next one. With corners 5, 6, 7
      // and b = 7 (j = 2), a = 5 follows it, so nodes[6] is taken; a = 6 comes before it, so
      // nodes[5] is taken.
      const int before = (j + n - 1) % n;
      if (t.nodes[(j + 1) % n] == a)
        node = t.nodes[4 + j];
      else if (t.nodes[before] == a)
        node = t.nodes[4 + before];
      else
        node = 0;
      break;
    }
  }
  return node;
}

int pxr_mpp_build_output_mesh(pxr_mesh *mesh, quorvane_mesh_t **out_result, int marks_as_tags) {
  if (!out_result) return -1;
  *out_result = nullptr;
  if (!mesh) return -1;
  quorvane_mesh_t *result = quorvane_mesh_new_in_memory(mesh->context);
  if (!result) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  std::int32_t *ids = nullptr;
  // Maps internal vertex ids to output ids, where ids below maps the other way. With vertex 2 of
  // three deleted, numbering holds 1, 0, 2 for vertices 1 to 3, and ids[2] is 3.
  auto *numbering = qv::alloc_array<int>(mesh->vertex_count + 1LL);
  // The first failing step or setter ends the construction.
  auto fail = [&](int s) {
    quorvane_free(numbering);
    quorvane_free(ids);
    quorvane_mesh_delete(result);
    return s;
  };
  if (!numbering) return fail(QUORVANE_STATUS_NOMEM);

  int vertex_total = 0;
  for (int i = 1; i <= mesh->vertex_count; ++i)
    numbering[i] = (pxr_mesh_vertex(mesh, i).flags & kPxrVertexDeleted) ? 0 : ++vertex_total;

  // The report needs numbering, so it cannot run earlier. It empties the set, so a failure further
  // on does not bring the messages up again in a later build.
  if (mesh->off_geometry_vertices && (status = pxr_mpp_report_off_geometry_vertices(mesh, numbering)) != 0)
    return fail(status);

  // The totals are needed before any entry is written, since result is given its four counts
  // first.
  int edge_total = 0, triangle_total = 0, quadrangle_total = 0;
  for (int i = 1; i <= mesh->edge_count; ++i) edge_total += edge_is_written(pxr_mesh_edge(mesh, i));
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (e.flags & kPxrElementDeleted) continue;
    triangle_total += e.corner_count == 3;
    quadrangle_total += e.corner_count == 4;
  }

  ids = qv::alloc_array<std::int32_t>(vertex_total + 1LL);
  if (!ids) return fail(QUORVANE_STATUS_NOMEM);

  if ((status = quorvane_mesh_set_vertex_count(result, vertex_total)) != 0 ||
      (status = quorvane_mesh_set_edge_count(result, edge_total)) != 0 ||
      (status = quorvane_mesh_set_triangle_count(result, triangle_total)) != 0 ||
      (status = quorvane_mesh_set_quadrangle_count(result, quadrangle_total)) != 0)
    return fail(status);

  const bool clear_tags = pxr_mesh_setting(mesh, kPxrClearTags);
  const bool clear_required = pxr_mesh_setting(mesh, kPxrClearRequired);
  const bool periodic = pxr_mesh_setting(mesh, kPxrCarriesPeriodicIds);
  const bool quadratic = mesh->element_order == 2;
  // Both low bits of flags must be set: 3 and 7 count as required, 1 and 2 do not.
  // kPxrClearRequired turns the answer to 0 for all entities.
  auto required = [&](std::uint8_t flags) { return !clear_required && (flags & 3) == 3 ? 1 : 0; };

  int k = 0;
  for (int i = 1; i <= mesh->vertex_count; ++i) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, i);
    if (v.flags & kPxrVertexDeleted) continue;
    // k runs in the same order as the numbering loop, so it equals numbering[i] here.
    ++k;
    const int tag = clear_tags ? 0 : v.tag;
    const int req = required(v.flags);
    if ((status = quorvane_mesh_set_vertex_coordinates(result, k, v.xyz)) != 0 ||
        (status = quorvane_mesh_set_vertex_tag(result, k, &tag)) != 0 ||
        (periodic && (status = quorvane_mesh_set_vertex_periodic_id(result, k, &v.periodic_id)) != 0) ||
        (status = quorvane_mesh_set_vertex_required_property(result, k, &req)) != 0)
      return fail(status);
    ids[k] = i;
  }

  k = 0;
  for (int i = 1; i <= mesh->edge_count; ++i) {
    const pxr_edge &e = pxr_mesh_edge(mesh, i);
    if (!edge_is_written(e)) continue;
    ++k;
    const int ends[2] = {numbering[e.vertices[0]], numbering[e.vertices[1]]};
    if ((status = quorvane_mesh_set_edge_vertices(result, k, ends)) != 0) return fail(status);
    if (quadratic) {
      // The node stored on the edge wins; the search through the elements is the fallback. If
      // neither gives one, the edge is written without an extra vertex.
      const int node = e.middle_node != 0 ? e.middle_node : pxr_mpp_edge_middle_node(mesh, i);
      const int extra = node != 0 ? numbering[node] : 0;
      if (node != 0 &&
          (status = quorvane_mesh_set_edge_extra_vertices(result, k, kEdgeNodesCode, &extra)) != 0)
        return fail(status);
    }
    const int tag = clear_tags ? 0 : e.tag;
    const int req = required(e.flags);
    if ((status = quorvane_mesh_set_edge_tag(result, k, &tag)) != 0 ||
        (periodic && (status = quorvane_mesh_set_edge_periodic_id(result, k, &e.periodic_id)) != 0) ||
        (status = quorvane_mesh_set_edge_required_property(result, k, &req)) != 0)
      return fail(status);
  }

  int t = 0, q = 0;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (e.flags & kPxrElementDeleted) continue;
    const int n = e.corner_count;
    if (n != 3 && n != 4) continue;
    int corners[4] = {}, extra[5] = {};
    for (int j = 0; j < n; ++j) {
      corners[j] = numbering[e.nodes[j]];
      // The middle nodes are looked up for linear meshes too, but extra is passed on only when the
      // mesh is quadratic. numbering has an entry 0, so a node id of 0 stays inside the array.
      extra[j] = numbering[e.nodes[4 + j]];
    }
    const int req = required(e.flags);
    if (n == 4) {
      // A quadrangle has a fifth extra node, kept in nodes[8] after the four side nodes.
      extra[4] = numbering[e.nodes[8]];
      ++q;
      const int tag = clear_tags ? 0 : e.tag;
      if ((status = quorvane_mesh_set_quadrangle_vertices(result, q, corners)) != 0 ||
          (status = quorvane_mesh_set_quadrangle_tag(result, q, &tag)) != 0 ||
          (quadratic && (status = quorvane_mesh_set_quadrangle_extra_vertices(result, q, kQuadrangleNodesCode,
                                                                              extra)) != 0) ||
          (periodic && (status = quorvane_mesh_set_quadrangle_periodic_id(result, q, &e.periodic_id)) != 0) ||
          (status = quorvane_mesh_set_quadrangle_required_property(result, q, &req)) != 0)
        return fail(status);
    } else {
      ++t;
      // marks_as_tags wins over kPxrClearTags and affects triangles only; a mark then gives tag 1
      // or 0 from bit 0 of marks.
      const int tag = marks_as_tags ? (e.marks & 1) : clear_tags ? 0 : e.tag;
      if ((status = quorvane_mesh_set_triangle_vertices(result, t, corners)) != 0 ||
          (quadratic &&
           (status = quorvane_mesh_set_triangle_extra_vertices(result, t, kTriangleNodesCode, extra)) != 0) ||
          (status = quorvane_mesh_set_triangle_tag(result, t, &tag)) != 0 ||
          (periodic && (status = quorvane_mesh_set_triangle_periodic_id(result, t, &e.periodic_id)) != 0) ||
          (status = quorvane_mesh_set_triangle_required_property(result, t, &req)) != 0)
        return fail(status);
    }
  }

  // The numbering on the mesh is replaced only after the whole result is written, so an earlier
  // failure leaves the previous one for the queries.
  if ((status = pxr_mpp_number_output_elements(mesh)) != 0) return fail(status);
  quorvane_free(mesh->output_vertex_ids);
  mesh->output_vertex_ids = ids;
  mesh->output_vertex_count = vertex_total;
  // The mesh owns the table now. Without this reset, a failing report below would make fail free
  // it while output_vertex_ids still points to it.
  ids = nullptr;

  // Comes after the numbering because the messages quote the output triangle and quadrangle
  // numbers.
  if (mesh->invalid_jacobian_elements && (status = pxr_mpp_report_invalid_jacobians(mesh)) != 0)
    return fail(status);
  quorvane_free(numbering);
  *out_result = result;
  return 0;
}

int pxr_mpp_get_output_mesh(pxr_mesh *mesh, quorvane_mesh_t **out_result) {
  return pxr_mpp_build_output_mesh(mesh, out_result, 0);
}

// Gathers the original CAD ids of edges that meet a free-end vertex. Ids are pushed without a
// check for duplicates, and those pushed before a memory failure stay in the stack.
int pxr_mpp_collect_free_end_edge_ids(pxr_mesh *mesh, pxr_int_stack *ids) {
  if (!mesh || !ids) return -1;
  if (!mesh->vertex_edges) return 0;
  pxr_multimap_iterator it;
  qv::key_multimap_cursor_start(&it, mesh->vertex_edges);
  for (int i = 1; i <= mesh->vertex_count; ++i) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, i);
    if ((v.flags & kPxrVertexDeleted) || !(v.flags & kPxrVertexFreeEnd)) continue;
    pxr_multimap_iterator_begin(&it, i);
    while (const int entry = pxr_multimap_iterator_next(&it)) {
      const int edge = pxr_multimap_value(mesh->vertex_edges, entry);
      if (edge < 1 || edge > mesh->edge_count) continue;
      const pxr_edge &e = pxr_mesh_edge(mesh, edge);
      if ((e.flags & kPxrEdgeDeleted) || (e.flags & kPxrEdgeLevel) != 3) continue;
      // Only the leading own_location_count locations are used, bounded by the list's real length.
      for (int k = 0; k < e.own_location_count && k < e.location_count; ++k) {
        const pxr_edge_location &l = mesh->edge_locations[e.locations[k]];
        if (l.kind != kPxrEdgeOnEdge) continue;
        auto *cad_edge = static_cast<quorvane_cad_edge_t *>(l.cad_entity);
        int count = 0;
        if (quorvane_cad_edge_get_original_id_count(cad_edge, &count) != 0) continue;
        for (int n = 1; n <= count; ++n) {
          int id = 0;
          // Here 0 from the CAD call is success, while 0 from pxr_int_stack_push is failure. An id
          // of 0 is left out.
          if (quorvane_cad_edge_get_original_id(cad_edge, n, &id) == 0 && id != 0 &&
              pxr_int_stack_push(ids, id) == 0)
            return QUORVANE_STATUS_NOMEM;
        }
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Debug copies: only in debug mode, only under the debug directory, and only
// for a plain file name.

namespace {

void dump(pxr_mesh *mesh, const char *file_name, int marks_as_tags) {
  if (!mesh || !file_name || !*file_name || std::strchr(file_name, '/')) return;
  if (!mesh->debug_directory[0] || !pxr_mesh_setting(mesh, kPxrSessionDebug)) return;
  char path[kPxrMeshDirectorySize + 64];
  const int n = std::snprintf(path, sizeof path, "%s/%s", mesh->debug_directory, file_name);
  // A path that was cut short is dropped, so no file appears under a truncated name.
  if (n < 0 || n >= static_cast<int>(sizeof path)) return;
  // A debug copy leaves the two reports to the real output.
  pxr_key_hash *off_geometry = mesh->off_geometry_vertices;
  pxr_int_stack *invalid_jacobians = mesh->invalid_jacobian_elements;
  // The build frees whatever reports it finds on the mesh, so both pointers are hidden from it and
  // put back whether it succeeds or not. The output numbering is not saved in this way: a
  // successful dump replaces it.
  mesh->off_geometry_vertices = nullptr;
  mesh->invalid_jacobian_elements = nullptr;
  quorvane_mesh_t *result = nullptr;
  if (pxr_mpp_build_output_mesh(mesh, &result, marks_as_tags) == 0) quorvane_mesh_write_mesh(result, path);
  quorvane_mesh_delete(result);
  mesh->off_geometry_vertices = off_geometry;
  mesh->invalid_jacobian_elements = invalid_jacobians;
}

}  // namespace

void pxr_mpp_dump_marked_mesh(pxr_mesh *mesh, const char *file_name) { dump(mesh, file_name, 1); }
void pxr_mpp_dump_mesh(pxr_mesh *mesh) { dump(mesh, "dump.mesh", 0); }
void pxr_mpp_dump_mesh_to(pxr_mesh *mesh, const char *file_name) { dump(mesh, file_name, 0); }
