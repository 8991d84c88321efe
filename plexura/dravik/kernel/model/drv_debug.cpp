// Debug output of the working CAD: the edge-by-edge listing sent as traces,
// and keyword mesh dumps that carry the working CAD's own numbering in their
// tags, one pair of line meshes per face, one per free wire, one for all.

#include <cstdio>
#include <cstring>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Sends an edge-by-edge trace of the working CAD and writes its faces, wires and whole edge
// network as line meshes. drv_trace_cad_edges queries the CAD edges directly, while drv_cad_dump
// drives write_face, write_wire and write_model. Each writer sizes the mesh with set_counts, then
// fills vertices and segments numbered from 1, so the counting and filling passes must skip the
// same edge uses. An edge point is six doubles (t, u, v, x, y, z); a wire point is four, with its
// position in the last three.
const double *point_of(const drv_edge &e, int k) { return e.points + 6 * static_cast<long>(k); }

// Points first..last; none when the range is empty or there are no points.
int point_count(const drv_edge &e) { return e.points && e.last >= e.first ? e.last - e.first + 1 : 0; }
int point_count(const drv_wire &w) { return w.points && w.last >= w.first ? w.last - w.first + 1 : 0; }

// Lets unique_ptr release a mesh through the library, so the early returns in drv_cad_dump free
// what was already created.
struct MeshDeleter {
  void operator()(quorvane_mesh_t *m) const { quorvane_mesh_delete(m); }
};
using Mesh = std::unique_ptr<quorvane_mesh_t, MeshDeleter>;

void set_vertex(quorvane_mesh_t *m, int n, double x, double y, double z, int tag) {
  const double xyz[3] = {x, y, z};
  quorvane_mesh_set_vertex_coordinates(m, n, xyz);
  quorvane_mesh_set_vertex_tag(m, n, &tag);
}

// Edge number e from vertex v - 1 to vertex v.
void set_edge(quorvane_mesh_t *m, int e, int v, int tag) {
  // Joining to the previous number works because vertices are numbered consecutively along an
  // edge. The first point of an edge must get no segment, or it would link to the edge before it.
  const int vertices[2] = {v - 1, v};
  quorvane_mesh_set_edge_vertices(m, e, vertices);
  quorvane_mesh_set_edge_tag(m, e, &tag);
}

// The face and wire meshes are reused from one item to the next, so each writer sets both totals
// again before it fills anything.
void set_counts(quorvane_mesh_t *m, int vertices, int edges) {
  quorvane_mesh_set_vertex_count(m, vertices);
  quorvane_mesh_set_edge_count(m, edges);
}

// A removed face shows every edge use it had; a live one only its live uses.
bool included(const drv_face &f, const drv_edge &e) {
  return (f.flags & DRV_FACE_REMOVED) || !(e.flags1 & DRV_EDGE_REMOVED);
}

void write_face(const drv_face &f, quorvane_mesh_t *x, quorvane_mesh_t *u) {
  int vertex_total = 0;
  int edge_total = 0;
  for (int i = 0; i < f.edge_use_count; ++i) {
    const drv_edge &e = *drv_face_edge(&f, i);
    if (!included(f, e)) continue;
    const int n = point_count(e);
    vertex_total += n;
    // n points give n - 1 segments; the test keeps an empty edge from taking one off the total.
    edge_total += n > 0 ? n - 1 : 0;
  }
  // Both meshes get equal totals and are filled in step, so vertex n and segment number edge mean
  // the same place in the xyz and uv files.
  set_counts(x, vertex_total, edge_total);
  set_counts(u, vertex_total, edge_total);
  int n = 0;
  int edge = 0;
  for (int i = 0; i < f.edge_use_count; ++i) {
    const drv_edge &e = *drv_face_edge(&f, i);
    if (!included(f, e) || point_count(e) == 0) continue;
    int orientation = 1;
    if (e.cad_edge) quorvane_cad_edge_get_orientation(e.cad_edge, &orientation);
    const int ordinal = i + 1;
    // The tag is the 1-based position of the use in the face, negative for orientation -1: the
    // third use gives 3 or -3. A removed use gets 0, which can occur only on a removed face, since
    // included drops it otherwise.
    const int edge_tag = (e.flags1 & DRV_EDGE_REMOVED) ? 0 : (orientation == -1 ? -ordinal : ordinal);
    for (int k = e.first; k <= e.last; ++k) {
      ++n;
      const double *p = point_of(e, k);
      // The end values win on a single point.
      const int xyz_tag = k == e.last ? e.end_point_ids[1] : k == e.first ? e.end_point_ids[0] : 0;
      // As with the xyz tag, only the two ends carry a number; an inner point gets 0.
      const int uv_tag = k == e.last ? e.end_uv_points[1] : k == e.first ? e.end_uv_points[0] : 0;
      set_vertex(x, n, p[3], p[4], p[5], xyz_tag);
      set_vertex(u, n, p[1], p[2], 0.0, uv_tag);
      if (k > e.first) {
        ++edge;
        set_edge(x, edge, n, edge_tag);
        set_edge(u, edge, n, edge_tag);
      }
    }
  }
}

void write_wire(const drv_wire &w, int number, quorvane_mesh_t *m) {
  const int count = point_count(w);
  // A wire with one point gives a vertex and no segment. An empty wire gives an empty mesh, which
  // is still written.
  set_counts(m, count, count > 0 ? count - 1 : 0);
  int n = 0;
  for (int k = w.first; count > 0 && k <= w.last; ++k) {
    ++n;
    const double *p = w.points + 4 * static_cast<long>(k);
    const int tag = k == w.last ? w.end_point_ids[1] : k == w.first ? w.end_point_ids[0] : 0;
    set_vertex(m, n, p[1], p[2], p[3], tag);
    // Vertices restart at 1 for each wire, so segment n - 1 ends at vertex n; four points give
    // segments 1 to 3.
    if (k > w.first) set_edge(m, n - 1, n, number);
  }
}

// Every live, non-degenerated edge use of every face, tagged by face number.
void write_model(const drv_cad &cad, quorvane_mesh_t *m) {
  int vertex_total = 0;
  int edge_total = 0;
  // Unlike included, this leaves out removed uses even on a removed face, and degenerate ones as
  // well. Both passes call it, which keeps the totals equal to what is filled in.
  auto shown = [](const drv_edge &e) { return !(e.flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)); };
  for (int f = 0; f < cad.face_count; ++f) {
    const drv_face &face = *drv_cad_face(&cad, f);
    for (int i = 0; i < face.edge_use_count; ++i) {
      const drv_edge &e = *drv_face_edge(&face, i);
      if (!shown(e)) continue;
      const int n = point_count(e);
      vertex_total += n;
      edge_total += n > 0 ? n - 1 : 0;
    }
  }
  set_counts(m, vertex_total, edge_total);
  int n = 0;
  int edge = 0;
  for (int f = 0; f < cad.face_count; ++f) {
    const drv_face &face = *drv_cad_face(&cad, f);
    for (int i = 0; i < face.edge_use_count; ++i) {
      const drv_edge &e = *drv_face_edge(&face, i);
      if (!shown(e) || point_count(e) == 0) continue;
      for (int k = e.first; k <= e.last; ++k) {
        ++n;
        const double *p = point_of(e, k);
        set_vertex(m, n, p[3], p[4], p[5], 0);
        // Segment numbers run on across all faces, while f + 1 is the same face number that the
        // per-face file names carry.
        if (k > e.first) set_edge(m, ++edge, n, f + 1);
      }
    }
  }
}

}  // namespace

int drv_trace_cad_edges(drv_cad *cad) {
  if (!cad || !cad->session || cad->session->tolerances.trace_level <= 99) return 0;
  drv_session *s = cad->session;
  drv_send_format(s, 0, "DCAD dump : \n");
  for (int k = 1; k <= cad->face_count; ++k) {
    const drv_face &face = *drv_cad_face(cad, k - 1);
    int face_tag = 0;
    quorvane_cad_face_get_tag(face.cad_face, &face_tag);
    for (int i = 1; i <= face.edge_use_count; ++i) {
      const drv_edge &e = *drv_face_edge(&face, i - 1);
      // Without a CAD edge there are no attributes to query, so one short line replaces the two
      // end lines.
      if (!e.cad_edge) {
        drv_send_format(s, 0, "face %d (tag %d) / edge %d : fictive edge \n", k, face_tag, i);
        continue;
      }
      int tag = 0, id = 0, v1 = 0, v2 = 0, m1 = 0, m2 = 0, t1 = 0, t2 = 0, required = 0, property4 = 0;
      quorvane_cad_edge_get_tag(e.cad_edge, &tag);
      quorvane_cad_edge_get_id(e.cad_edge, &id);
      quorvane_cad_edge_get_extremities(e.cad_edge, &v1, &v2);
      quorvane_cad_edge_get_uv_extremities(e.cad_edge, &m1, &m2);
      quorvane_cad_edge_get_extremities_tag(e.cad_edge, &t1, &t2);
      quorvane_cad_edge_query_property(e.cad_edge, 2, &required);
      quorvane_cad_edge_query_property(e.cad_edge, 4, &property4);
      // An edge without points has no position to read; the zero block makes both of its lines
      // print zeros.
      static const double kOrigin[6] = {};
      const double *first = point_count(e) ? point_of(e, e.first) : kOrigin;
      const double *last = point_count(e) ? point_of(e, e.last) : kOrigin;
      const char *line =
          " face %d (tag %d) / edge %d (id %d tag %d req (%d,%d) ) / ext %d (id %d - tag %d) - %d : (%e, %e, "
          "%e) \n";
      // One format serves both ends, so the two calls must keep the same argument order; the
      // literal 1 or 2 tells the ends apart.
      drv_send_format(s, 0, line, k, face_tag, i, id, tag, required, property4, 1, v1, t1, m1, first[3],
                      first[4], first[5]);
      drv_send_format(s, 0, line, k, face_tag, i, id, tag, required, property4, 2, v2, t2, m2, last[3],
                      last[4], last[5]);
    }
  }
  return 0;
}

int drv_cad_dump(drv_cad *cad, const char *prefix) {
  if (!cad || !prefix) return -1;
  // The longest suffix is .xyz. with a ten-digit number and .mesh, 5 + 10 + 5 = 20 characters, and
  // the terminator makes 21. A longer suffix needs a larger figure here, or snprintf cuts the name
  // short.
  const std::size_t size = std::strlen(prefix) + 21;
  qv::unique_block<char> name(static_cast<char *>(quorvane_calloc(size, 1)));
  if (!name) return QUORVANE_STATUS_NOMEM;
  Mesh x(quorvane_mesh_new_in_memory(cad->context));
  Mesh u(quorvane_mesh_new_in_memory(cad->context));
  if (!x || !u) return QUORVANE_STATUS_NOMEM;
  for (int f = 0; f < cad->face_count; ++f) {
    write_face(*drv_cad_face(cad, f), x.get(), u.get());
    std::snprintf(name.get(), size, "%s.xyz.%05i.mesh", prefix, f + 1);
    quorvane_mesh_write_mesh(x.get(), name.get());
    std::snprintf(name.get(), size, "%s.uv.%05i.mesh", prefix, f + 1);
    quorvane_mesh_write_mesh(u.get(), name.get());
  }
  // The xyz mesh has served its purpose, while u goes on to hold the wires. Both are gone before
  // the mesh for the whole CAD is created.
  x.reset();
  for (int w = 0; w < cad->wire_count; ++w) {
    write_wire(*drv_cad_wire(cad, w), w + 1, u.get());
    std::snprintf(name.get(), size, "%s.w.%05i.mesh", prefix, w + 1);
    quorvane_mesh_write_mesh(u.get(), name.get());
  }
  u.reset();
  Mesh m(quorvane_mesh_new_in_memory(cad->context));
  if (!m) return QUORVANE_STATUS_NOMEM;
  write_model(*cad, m.get());
  std::snprintf(name.get(), size, "%s.mesh", prefix);
  quorvane_mesh_write_mesh(m.get(), name.get());
  return 0;
}
