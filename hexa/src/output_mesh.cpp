/*
 * Presents the session's result as a mesh whose getters read the kernel's arrays on demand, so no
 * element is copied. The mesh does not point at the session directly but at a small shared anchor,
 * which lets it outlive the session: after the detach its getters fail instead of reading freed
 * memory. The mesh is built at the first request after a successful compute and handed out again
 * on later ones. The remaining entry points read coarse hexahedra and mapping tables directly from
 * the result, and add to the kernel's input and output counters.
 */
#include "hexa/src/output_mesh.h"

#include <atomic>
#include <cstdio>

#include "common/support/qv_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/src/hexa_guard.h"
#include "quorvane/mesh.h"
#include "quorvane/tag_system.h"

// Held by the session and by the output mesh; freed by the last.
struct hex_output_anchor {
  // Starts at 1 for the session, which creates the anchor; the output mesh adds its own hold when
  // it is built.
  std::atomic<int> holders{1};
  // Set to null by the detach, which is how the getters learn that the session is gone.
  quorvane_hexa_session_t *session = nullptr;
};

namespace {

using Session = quorvane_hexa_session_t;
constexpr quorvane_status_t kOk = QUORVANE_STATUS_OK;
constexpr quorvane_status_t kFail = QUORVANE_STATUS_ERROR;

// Drops one hold. fetch_sub returns the count before the subtraction, so the holder that reads 1
// is the last and destroys the anchor. With both holds in place, the first release reads 2 and
// leaves it alive.
void release(void *object) {
  auto *anchor = static_cast<hex_output_anchor *>(object);
  if (anchor && anchor->holders.fetch_sub(1) == 1) qv::destroy(anchor);
}

// The result the getters read, null once the session is gone or before
// its first successful compute.
const hex_mesh *result_of(void *user_data) {
  // Looked up again at each getter call, so an output mesh obtained earlier follows whatever
  // result the session holds now.
  auto *anchor = static_cast<hex_output_anchor *>(user_data);
  return anchor && anchor->session ? anchor->session->result : nullptr;
}

// Numbers start at 1, as do the kernel arrays: entry i sits at index i, so an array of n elements
// needs n + 1 slots. With n at 0 every number is refused.
bool in_range(int i, std::int32_t n) { return i >= 1 && i <= n; }

// A vertex reference as its 1-based number in the result.
int number(const hex_mesh *m, const hex_vertex *v) { return static_cast<int>(v - m->vertices); }

// Shared by all element kinds; width must not exceed the number of vertices the element type
// stores. Each vertex pointer becomes its distance from the start of the vertex array, so a
// pointer to vertices + 5 is reported as 5.
template <class T>
quorvane_status_t vertices_of(const hex_mesh *m, const T *array, std::int32_t n, int width, int i, int *out) {
  if (!m || !out || !in_range(i, n)) return kFail;
  for (int j = 0; j < width; ++j) out[j] = number(m, array[i].v[j]);
  return kOk;
}

// The field is chosen by member pointer, so one function serves every count. Without a result it
// writes 0 and still fails, so a caller that ignores the status loops over nothing.
quorvane_status_t count_of(int *n, const hex_mesh *m, std::int32_t hex_mesh::*field) {
  if (!n) return kFail;
  *n = m ? m->*field : 0;
  return m ? kOk : kFail;
}

// Getters of the output mesh (hex_out_*), reading the session's result.
quorvane_status_t hex_out_get_vertex_count(int *n, void *u) { return count_of(n, result_of(u), &hex_mesh::vertex_count); }
quorvane_status_t hex_out_get_vertex_coordinates(int i, double xyz[3], void *u) {
  const hex_mesh *m = result_of(u);
  if (!m || !xyz || !in_range(i, m->vertex_count)) return kFail;
  const hex_vertex &v = m->vertices[i];
  xyz[0] = v.x, xyz[1] = v.y, xyz[2] = v.z;
  return kOk;
}
// The kernel keeps no vertex tags.
quorvane_status_t hex_out_get_vertex_tag(int i, int *value, void *u) {
  const hex_mesh *m = result_of(u);
  if (!m || !value || !in_range(i, m->vertex_count)) return kFail;
  *value = 0;
  return kOk;
}
quorvane_status_t hex_out_get_edge_count(int *n, void *u) { return count_of(n, result_of(u), &hex_mesh::edge_count); }
quorvane_status_t hex_out_get_edge_vertices(int i, int *v, void *u) {
  const hex_mesh *m = result_of(u);
  // The null test has to come first here, since the arguments themselves read through the result.
  return m ? vertices_of(m, m->edges, m->edge_count, 2, i, v) : kFail;
}
quorvane_status_t hex_out_get_edge_tag(int i, int *value, void *u) {
  const hex_mesh *m = result_of(u);
  if (!m || !value || !in_range(i, m->edge_count)) return kFail;
  *value = m->edges[i].tag;
  return kOk;
}
quorvane_status_t hex_out_get_triangle_count(int *n, void *u) {
  return count_of(n, result_of(u), &hex_mesh::triangle_count);
}
quorvane_status_t hex_out_get_triangle_vertices(int i, int *v, void *u) {
  const hex_mesh *m = result_of(u);
  return m ? vertices_of(m, m->triangles, m->triangle_count, 3, i, v) : kFail;
}
quorvane_status_t hex_out_get_triangle_tag(int i, int *value, void *u) {
  const hex_mesh *m = result_of(u);
  if (!m || !value || !in_range(i, m->triangle_count)) return kFail;
  *value = m->triangles[i].ref;
  return kOk;
}
quorvane_status_t hex_out_get_quadrangle_count(int *n, void *u) {
  return count_of(n, result_of(u), &hex_mesh::quadrangle_count);
}
quorvane_status_t hex_out_get_quadrangle_vertices(int i, int *v, void *u) {
  const hex_mesh *m = result_of(u);
  return m ? vertices_of(m, m->quadrangles, m->quadrangle_count, 4, i, v) : kFail;
}
quorvane_status_t hex_out_get_quadrangle_tag(int i, int *value, void *u) {
  const hex_mesh *m = result_of(u);
  if (!m || !value || !in_range(i, m->quadrangle_count)) return kFail;
  *value = m->quadrangles[i].tag;
  return kOk;
}
quorvane_status_t hex_out_get_hexahedron_count(int *n, void *u) {
  return count_of(n, result_of(u), &hex_mesh::hexahedron_count);
}
quorvane_status_t hex_out_get_hexahedron_vertices(int i, int *v, void *u) {
  const hex_mesh *m = result_of(u);
  return m ? vertices_of(m, m->hexahedra, m->hexahedron_count, 8, i, v) : kFail;
}
quorvane_status_t hex_out_get_hexahedron_tag(int i, int *value, void *u) {
  const hex_mesh *m = result_of(u);
  if (!m || !value || !in_range(i, m->hexahedron_count)) return kFail;
  *value = m->hexahedra[i].subdomain;
  return kOk;
}
quorvane_status_t hex_out_get_pyramid_count(int *n, void *u) {
  return count_of(n, result_of(u), &hex_mesh::pyramid_count);
}
quorvane_status_t hex_out_get_pyramid_vertices(int i, int *v, void *u) {
  const hex_mesh *m = result_of(u);
  return m ? vertices_of(m, m->pyramids, m->pyramid_count, 5, i, v) : kFail;
}
quorvane_status_t hex_out_get_pyramid_tag(int i, int *value, void *u) {
  const hex_mesh *m = result_of(u);
  if (!m || !value || !in_range(i, m->pyramid_count)) return kFail;
  *value = m->pyramids[i].subdomain;
  return kOk;
}
// A vertex is reported as a corner when its kind is 4, and as 0 for any other kind.
quorvane_status_t hex_out_get_vertex_corner_property(int i, int *value, void *u) {
  const hex_mesh *m = result_of(u);
  if (!m || !value || !in_range(i, m->vertex_count)) return kFail;
  *value = m->vertices[i].kind == 4 ? 1 : 0;
  return kOk;
}
// Every edge the result holds is reported as a ridge; only the number is checked.
quorvane_status_t hex_out_get_edge_ridge_property(int i, int *value, void *u) {
  const hex_mesh *m = result_of(u);
  if (!m || !value || !in_range(i, m->edge_count)) return kFail;
  *value = 1;
  return kOk;
}

// For the getters that need the input surface or the kernel settings besides the result; it still
// asks for a result, so they fail before the first compute like the others.
Session *session_of(void *u) {
  auto *anchor = static_cast<hex_output_anchor *>(u);
  return anchor && anchor->session && anchor->session->result ? anchor->session : nullptr;
}

quorvane_status_t hex_out_get_subdomain_count(int *n, void *u) {
  Session *s = session_of(u);
  if (!n || !s) {
    if (n) *n = 0;
    return kFail;
  }
  if (s->kernel->triangle_only) return kOk;  // the count is left as it was
  int count = 0;
  // Read into a local first, so a failing input getter leaves the caller's count alone.
  if (quorvane_mesh_get_subdomain_count(s->surface_mesh, &count) != kOk) return kFail;
  *n = count;
  return kOk;
}

// The input's description, its seed turned into the boundary quadrangle
// that the seed triangle's first vertex maps to (seed type 3000).
quorvane_status_t hex_out_get_subdomain_description(int i, int *tag, int *seed_type, int *seed_index,
                                                     int *orientation, void *u) {
  Session *s = session_of(u);
  if (!s || !tag || !seed_type || !seed_index || !orientation || s->kernel->triangle_only) return kFail;
  // Fills all four outputs from the input mesh; the tag and the orientation stay as given there,
  // and only the seed's index and type are replaced below.
  if (quorvane_mesh_get_subdomain_description(s->surface_mesh, i, tag, seed_type, seed_index, orientation) != kOk)
    return kFail;
  int corners[3] = {0, 0, 0};
  const hex_mesh *m = s->result;
  int element = 0;
  // The seed index still names the input triangle here, so it must be read before it is
  // overwritten. If triangle 7 has the corners 12, 5 and 9, entry 12 of the mapping gives the
  // quadrangle. Without a mapping table, or with a corner outside it, the index becomes 0 and the
  // call still succeeds.
  if (quorvane_mesh_get_triangle_vertices(s->surface_mesh, *seed_index, corners) == kOk && m->quad_mapping &&
      in_range(corners[0], m->quad_mapping_count))
    element = m->quad_mapping[corners[0]].element;
  *seed_index = element;
  *seed_type = 3000;
  return kOk;
}

// Creates the anchor on first use and keeps it in the session, which owns the initial hold.
// Returns null when the creation fails, and the next call tries again.
hex_output_anchor *anchor_of(Session *s) {
  if (!s->output_anchor) {
    s->output_anchor = qv::create<hex_output_anchor>();
    if (s->output_anchor) s->output_anchor->session = s;
  }
  return s->output_anchor;
}

// Returns the session's single output mesh, building it if needed. On failure the caller's pointer
// is set to null, provided there is one to set.
int get_mesh(Session *s, quorvane_mesh_t **mesh) {
  if (!mesh) return -1;
  if (!s) {
    *mesh = nullptr;
    return -1;
  }
  // A mesh built earlier stays valid after a new compute, because its getters go through the
  // anchor to the current result.
  if (s->output_mesh) {
    *mesh = s->output_mesh;
    return 0;
  }
  *mesh = nullptr;
  if (!s->result) return -1;
  hex_output_anchor *anchor = anchor_of(s);
  if (!anchor) return -1;
  quorvane_mesh_t *out = quorvane_mesh_new(s->context);
  if (!out) return -1;
  // The mesh's hold is counted before the attach, so that it is already there whenever the mesh
  // calls the release.
  anchor->holders.fetch_add(1);
  if (quorvane_mesh_attach_object(out, anchor, release) != kOk) {
    // The attach failed, so the mesh's hold is taken back by hand. The session still has its own,
    // so the count cannot reach 0 here and the anchor stays ready for another try.
    anchor->holders.fetch_sub(1);
    quorvane_mesh_delete(out);
    return -1;
  }
  quorvane_tag_system_t *tags = nullptr;
  // The output gets its own copy of the input's tag system. This step is optional: if there is
  // none, or the copy fails, the mesh is still delivered.
  if (quorvane_mesh_get_tag_system(s->surface_mesh, &tags) == kOk && tags)
    if (quorvane_tag_system_t *copy = quorvane_tag_system_clone(tags)) quorvane_mesh_set_tag_system(out, copy);
  // All getters receive the anchor, never the session, as their user data.
  void *u = anchor;
  quorvane_mesh_set_get_vertex_count(out, hex_out_get_vertex_count, u);
  quorvane_mesh_set_get_vertex_coordinates(out, hex_out_get_vertex_coordinates, u);
  quorvane_mesh_set_get_vertex_tag(out, hex_out_get_vertex_tag, u);
  quorvane_mesh_set_get_edge_count(out, hex_out_get_edge_count, u);
  quorvane_mesh_set_get_edge_vertices(out, hex_out_get_edge_vertices, u);
  quorvane_mesh_set_get_edge_tag(out, hex_out_get_edge_tag, u);
  quorvane_mesh_set_get_triangle_count(out, hex_out_get_triangle_count, u);
  quorvane_mesh_set_get_triangle_vertices(out, hex_out_get_triangle_vertices, u);
  quorvane_mesh_set_get_triangle_tag(out, hex_out_get_triangle_tag, u);
  quorvane_mesh_set_get_quadrangle_count(out, hex_out_get_quadrangle_count, u);
  quorvane_mesh_set_get_quadrangle_vertices(out, hex_out_get_quadrangle_vertices, u);
  quorvane_mesh_set_get_quadrangle_tag(out, hex_out_get_quadrangle_tag, u);
  quorvane_mesh_set_get_hexahedron_count(out, hex_out_get_hexahedron_count, u);
  quorvane_mesh_set_get_hexahedron_vertices(out, hex_out_get_hexahedron_vertices, u);
  quorvane_mesh_set_get_hexahedron_tag(out, hex_out_get_hexahedron_tag, u);
  // Pyramid getters are installed only when the session's flag is set as the mesh is built.
  if (s->result_pyramids) {
    quorvane_mesh_set_get_pyramid_count(out, hex_out_get_pyramid_count, u);
    quorvane_mesh_set_get_pyramid_vertices(out, hex_out_get_pyramid_vertices, u);
    quorvane_mesh_set_get_pyramid_tag(out, hex_out_get_pyramid_tag, u);
  }
  quorvane_mesh_set_get_subdomain_count(out, hex_out_get_subdomain_count, u);
  quorvane_mesh_set_get_subdomain_description(out, hex_out_get_subdomain_description, u);
  quorvane_mesh_set_get_vertex_corner_property(out, hex_out_get_vertex_corner_property, u);
  quorvane_mesh_set_get_edge_ridge_property(out, hex_out_get_edge_ridge_property, u);
  // Recorded last, so an attempt that fails on the way is not kept and a later call starts afresh.
  s->output_mesh = out;
  *mesh = out;
  return 0;
}

constexpr char kNoMapping[] = "mapping information not activated";

// The result's mapping table, or null: no result, or the mapping off
// (with the message when `say`).
const hex_mesh *mapped_result(Session *s, bool say) {
  // A missing result is refused silently even when `say` is set; the message is only for a mapping
  // that is switched off.
  if (!s || !s->result) return nullptr;
  if (!s->kernel->mapping) {
    if (say) hex_send_message(&s->sink, kHexInvalidValue, kNoMapping);
    return nullptr;
  }
  return s->result;
}

// Reads one entry, numbered from 1, of either mapping table. All four outputs are required, and
// none is written unless every check passes.
int entry_of(const hex_mapping_entry *table, std::int32_t n, int i, int *vertex, int *element, double *coords,
             double *distance) {
  if (!table || !in_range(i, n) || !vertex || !element || !coords || !distance) return -1;
  const hex_mapping_entry &e = table[i];
  *vertex = e.vertex, *element = e.element, *distance = e.distance;
  for (int c = 0; c < 3; ++c) coords[c] = e.parameters[c];
  return 0;
}

}  // namespace

// Cuts the session off from its output mesh; calling it again does nothing. The pointer is cleared
// before the hold is dropped, because the release may destroy the anchor. The mesh itself is not
// deleted here: it keeps its hold and its getters fail from then on.
void hex_output_detach(Session *s) {
  if (!s->output_anchor) return;
  s->output_anchor->session = nullptr;
  release(s->output_anchor);
  s->output_anchor = nullptr;
  s->output_mesh = nullptr;
}

extern "C" {

quorvane_status_t quorvane_hexa_get_mesh(quorvane_hexa_session_t *session, quorvane_mesh_t **mesh) {
  return hex_guard_entry([&] { return get_mesh(session, mesh); });
}

quorvane_status_t quorvane_hexa_get_coarse_hexahedron_count(quorvane_hexa_session_t *session, int *n) {
  // The count is given only when the coarse check is switched on in the kernel, so a run without
  // it fails rather than reporting 0.
  if (!session || !n || !session->result || !session->kernel->check_coarse_hexahedra) return -1;
  *n = session->result->coarse_hexahedron_count;
  return 0;
}

quorvane_status_t quorvane_hexa_get_coarse_hexahedron_list(quorvane_hexa_session_t *session, int *list) {
  if (!session || !list || !session->result || !session->kernel->check_coarse_hexahedra) return -1;
  const hex_mesh *m = session->result;
  int j = 0;
  // Writes the 1-based numbers of the flagged hexahedra in increasing order. If only 3 and 8 carry
  // the bit, the list starts with 3, 8. The length is not passed in, so the caller's array must
  // have room for every flagged hexahedron.
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i)
    if (m->hexahedra[i].state & 0x200) list[j++] = i;
  return 0;
}

quorvane_status_t quorvane_hexa_get_vertices_on_geometric_quadrilaterals_count(quorvane_hexa_session_t *session,
                                                                               int *n) {
  // Asks without a message, so this count can be used to probe whether the mapping is on; the
  // triangle count below does send one.
  const hex_mesh *m = mapped_result(session, false);
  if (!m || !n) return -1;
  *n = m->quad_mapping_count;
  return 0;
}

quorvane_status_t quorvane_hexa_get_vertices_on_geometric_quadrilaterals_info(quorvane_hexa_session_t *session,
                                                                              int i, int *vertex, int *element,
                                                                              double coordinates[3], double *distance) {
  // A mapping that is off is reported through the sink, while a number out of range or a null
  // output only gives -1.
  const hex_mesh *m = mapped_result(session, true);
  if (!m) return -1;
  return entry_of(m->quad_mapping, m->quad_mapping_count, i, vertex, element, coordinates, distance);
}

quorvane_status_t quorvane_hexa_get_vertices_on_geometric_triangles_count(quorvane_hexa_session_t *session, int *n) {
  const hex_mesh *m = mapped_result(session, true);
  if (!m || !n) return -1;
  *n = m->triangle_mapping_count;
  return 0;
}

quorvane_status_t quorvane_hexa_get_vertices_on_geometric_triangles_info(quorvane_hexa_session_t *session, int i,
                                                                         int *vertex, int *element,
                                                                         double coordinates[3], double *distance) {
  // Same path as for the quadrilaterals, on the triangle table with its own count; the numbers of
  // the two tables are independent.
  const hex_mesh *m = mapped_result(session, true);
  if (!m) return -1;
  return entry_of(m->triangle_mapping, m->triangle_mapping_count, i, vertex, element, coordinates, distance);
}

void quorvane_hexa_io_tictac(quorvane_hexa_session_t *session) {
  if (session) hex_timer_toggle(&session->kernel->time_io);
}

// Adds the file's size to a running total, so calling it twice for one file counts it twice. A
// file that cannot be opened adds nothing.
void quorvane_hexa_io_count_bytes(quorvane_hexa_session_t *session, const char *path) {
  if (!session || !path) return;
  std::FILE *file = std::fopen(path, "rb");
  if (!file) return;
  long size = 0;
  // The size is the position at the end of the file: 2048 bytes give 2048. If the seek fails it
  // stays 0, and ftell reports its own failure as -1; the test below drops both.
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::fclose(file);
  if (size > 0) session->kernel->io_bytes += static_cast<double>(size);
}

}  // extern "C"
