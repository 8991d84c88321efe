// The deprecated pipeline's ends: its edge mesher object, and the core
// mesh built straight from the older core's final mesh.

#include <cstdio>
#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/mesh_file.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/kernel/deprecated/pxr_older_core_result.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/kernel/pipeline/plexura_session.h"

namespace {

// Converts the older core's finished surface mesh into a standalone mesh object, and creates and
// sets up the legacy edge mesher. The conversion reads the work structure, numbers the final mesh
// first if that is still pending, then copies vertices, patch elements and required curve edges.
// Elements and edges go through the same code twice, once without a mesh to count them and once to
// write them, so a skipping rule changed there applies to both passes. Tables of the older core
// are indexed from 1, while flat arrays are shifted by one record.
constexpr int kNoMemory = -5;
constexpr double kUnset = 1e38;

// The patches' element kind: the first patch's, "p1" without patches.
const char *element_kind(const xos_glo_block &g) {
  return g.ns >= 1 && g.TC2D && g.TC2D[1].ms2d.element[0] ? g.TC2D[1].ms2d.element : "p1";
}

// A patch holding just four points has nothing to convert: the last four local points are the
// corners of the enclosing box, not surface vertices.
bool meshed(const xos_patch &r) { return r.status == 0 && r.iglops && r.ms2d.F && r.ms2d.jmax_P > 4; }

// Elements whose reference lies outside 1..nsubdomains are outside the patch and may still use the
// box corners, so they must be filtered out before their nodes are mapped through iglops.
bool kept(const xo_ms &ms, int t) { return ms.FRef[t] >= 1 && ms.FRef[t] <= ms.nsubdomains; }

// The core mesh's triangles and quadrangles of one patch, counted when
// `mesh` is null.
struct element_sink {
  quorvane_mesh_t *mesh;
  int triangles = 0, quadrangles = 0;
  int add_triangle(int a, int b, int c, int tag) {
    // Skipped before the counter moves, so a collapsed triangle leaves no gap in the numbering and
    // the counting pass agrees with the writing pass.
    if (a == b || b == c || a == c) return 0;
    ++triangles;
    if (!mesh) return 0;
    const int v[3] = {a, b, c};
    if (int s = quorvane_mesh_set_triangle_vertices(mesh, triangles, v)) return s;
    return quorvane_mesh_set_triangle_tag(mesh, triangles, &tag);
  }
  int add_quadrangle(const int v[4], int tag) {
    ++quadrangles;
    if (!mesh) return 0;
    if (int s = quorvane_mesh_set_quadrangle_vertices(mesh, quadrangles, v)) return s;
    return quorvane_mesh_set_quadrangle_tag(mesh, quadrangles, &tag);
  }
};

int patch_elements(const quorvane_plexura_session_t *session, int is, bool quads, element_sink &sink) {
  xow *w = session->work;
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &r = g.TC2D[is];
  if (!meshed(r)) return 0;
  const xo_ms &ms = r.ms2d;
  int tag = 0;
  pxr_cad_face_tag(session, pxr_face_of_patch(w, is), &tag);
  // A negative surforient means the corner order is turned round when elements are written, which
  // flips their orientation.
  const bool reversed = g.TSMO[is].surforient < 0;
  const int nodes = element_node_count(w, ms.element);
  for (int t = 1; t <= ms.jmax_F; ++t) {
    if (!kept(ms, t)) continue;
    const std::int32_t *f = ms.F + nodes * (t - 1);
    if (!quads) {
      const int a = r.iglops[f[0]], b = r.iglops[f[1]], c = r.iglops[f[2]];
      if (int s = reversed ? sink.add_triangle(c, b, a, tag) : sink.add_triangle(a, b, c, tag)) return s;
      continue;
    }
    const int a = r.iglops[f[0]], b = r.iglops[f[1]], c = r.iglops[f[2]], d = r.iglops[f[3]];
    int s = 0;
    // Points merged by the global numbering can collapse one side of a quadrangle, which then
    // becomes a triangle. Corners 7, 7, 9, 12 give (7, 9, 12), or (12, 9, 7) on a reversed patch.
    // If the opposite side is collapsed too, add_triangle drops what remains.
    if (a == b || b == c)
      s = reversed ? sink.add_triangle(d, c, a, tag) : sink.add_triangle(a, c, d, tag);
    else if (c == d || a == d)
      s = reversed ? sink.add_triangle(c, b, a, tag) : sink.add_triangle(a, b, c, tag);
    else {
      const int v[4] = {a, b, c, d}, back[4] = {d, c, b, a};
      s = sink.add_quadrangle(reversed ? back : v, tag);
    }
    if (s) return s;
  }
  return 0;
}

// The required value of 3D curve igloc: its CAD edge's kind, or 0 without
// a meshed use.
int curve_required(const quorvane_plexura_session_t *session, int igloc, int *tag) {
  const xos_glo_block &g = session->work->xos_glo;
  bool used = false;
  // The uses of a curve form a linked list of three-integer records numbered from 1: the next
  // record, the patch, and the curve's position in that patch. Record 2 sits at indices 3, 4 and
  // 5; a next value of 0 ends the list.
  for (int k = g.curv_head && igloc <= g.ncurv_head ? g.curv_head[igloc] : 0; k && !used; k = g.curv_list[3 * k - 3])
    used = meshed(g.TC2D[g.curv_list[3 * k - 2]]);
  if (!used) return 0;
  // The CAD edge the curve came from: the topology steps may have renumbered the curves.
  const int cad = g.C3D->TC[igloc].igloccad;
  // Sources in order of preference: the CAD number stored on the curve, then the renumbering
  // table, then the curve's own number.
  const int edge = cad >= 1 ? cad : g.renumc && igloc <= g.nrenumc ? g.renumc[igloc] : igloc;
  int kind = 0;
  pxr_core_edge_required_kind(session, edge, &kind);
  // An imposed curve counts as required even when its CAD edge does not, otherwise curve_edges
  // would leave it out.
  if (g.C3D->TC[igloc].imposed && kind == 0) kind = 1;
  pxr_cad_edge_tag(session, edge, tag);
  return kind;
}

int curve_edges(const quorvane_plexura_session_t *session, quorvane_mesh_t *mesh, int *count) {
  const xos_glo_block &g = session->work->xos_glo;
  *count = 0;
  for (int igloc = 1; g.C3D && igloc <= g.C3D->nc; ++igloc) {
    int tag = 0;
    const int required = curve_required(session, igloc, &tag);
    const xos_curve &c = g.C3D->TC[igloc];
    if (!required || !c.iglopc) continue;
    for (int k = 1; k < c.n; ++k) {
      // Consecutive equal points make no edge: points 4, 4, 9, 11 give the two edges 4-9 and 9-11.
      if (c.iglopc[k] == c.iglopc[k + 1]) continue;
      ++*count;
      if (!mesh) continue;
      const int v[2] = {c.iglopc[k], c.iglopc[k + 1]};
      if (int s = quorvane_mesh_set_edge_vertices(mesh, *count, v)) return s;
      if (int s = quorvane_mesh_set_edge_tag(mesh, *count, &tag)) return s;
      if (int s = quorvane_mesh_set_edge_required_property(mesh, *count, &required)) return s;
    }
  }
  return 0;
}

int fill(quorvane_plexura_session_t *session, quorvane_mesh_t *mesh) {
  xow *w = session->work;
  const xos_glo_block &g = w->xos_glo;
  const int n = g.npoints;
  if (int s = quorvane_mesh_set_vertex_count(mesh, n)) return s;
  for (int i = 1; i <= n; ++i) {
    double xyz[3] = {};
    for (int d = 0; d < 3 && g.vertices_xyz; ++d) {
      const double x = g.vertices_xyz[3 * (i - 1) + d];
      // A coordinate still holding the unset marker is written as 0 rather than as a huge value
      // that would ruin the mesh's extent.
      xyz[d] = x == kUnset ? 0 : x;
    }
    if (int s = quorvane_mesh_set_vertex_coordinates(mesh, i, xyz)) return s;
    const int point = g.vertices_refp ? g.vertices_refp[i] : 0;
    int tag = 0;
    pxr_cad_point_tag(session, point, &tag);
    if (int s = quorvane_mesh_set_vertex_tag(mesh, i, &tag)) return s;
  }
  const char *kind = element_kind(g);
  // The first patch's kind decides how elements are read on all patches; the caller has already
  // limited it to "p1", "q1.0" and "q1.1".
  const bool quads = std::strcmp(kind, "p1") != 0;
  element_sink count{nullptr};
  for (int is = 1; is <= g.ns; ++is)
    if (int s = patch_elements(session, is, quads, count)) return s;
  if (count.triangles)
    if (int s = quorvane_mesh_set_triangle_count(mesh, count.triangles)) return s;
  if (count.quadrangles)
    if (int s = quorvane_mesh_set_quadrangle_count(mesh, count.quadrangles)) return s;
  // A fresh sink restarts the numbering at 1, so the writing pass fills exactly the slots counted
  // above.
  element_sink sink{mesh};
  for (int is = 1; is <= g.ns; ++is)
    if (int s = patch_elements(session, is, quads, sink)) return s;
  int edges = 0;
  if (int s = curve_edges(session, nullptr, &edges)) return s;
  if (edges) {
    if (int s = quorvane_mesh_set_edge_count(mesh, edges)) return s;
    if (int s = curve_edges(session, mesh, &edges)) return s;
  }
  if (session->input_mesh) {
    int dimension = 3;
    quorvane_mesh_get_dimension(session->input_mesh, &dimension);
    if (int s = quorvane_mesh_set_dimension(mesh, dimension)) return s;
  }
  return 0;
}

}  // namespace

int pxr_older_core_result_mesh(quorvane_plexura_session_t *session, quorvane_mesh_t **mesh) {
  if (!mesh) return -1;
  *mesh = nullptr;
  // States up to 3 are refused because the final mesh does not exist yet.
  if (!session || !session->work || session->state <= 3 || session->work->error.status != 0) return -1;
  xow *w = session->work;
  if (!w->xos_glo.TC2D || !w->xos_glo.TSMO) return -1;
  const char *kind = element_kind(w->xos_glo);
  if (std::strcmp(kind, "p1") != 0 && std::strcmp(kind, "q1.0") != 0 && std::strcmp(kind, "q1.1") != 0) return -1;
  if (session->state == 4) {
    // This changes the session as well as the result: state 5 records that numbering is done, so a
    // later conversion does not repeat it.
    assign_xos_mesh_num(w);
    if (w->error.status) return -1;
    session->state = 5;
  }
  quorvane_mesh_t *built = quorvane_mesh_new_in_memory(session->context);
  if (!built) return kNoMemory;
  if (int s = fill(session, built)) {
    quorvane_mesh_delete(built);  // a partly built mesh is not left in the context
    return s;
  }
  *mesh = built;
  return 0;
}

int pxr_dcm_legacy_create(quorvane_plexura_session_t *session, dcm **edge_mesher) {
  *edge_mesher = nullptr;
  // The output pointer is cleared before this test, so it must not be null even when the session
  // is.
  if (!session) return -1;
  *edge_mesher = dcm_create(session->cad, session->dcad);
  if (!*edge_mesher) return kNoMemory;
  (*edge_mesher)->legacy = 1;
  return 0;
}

void pxr_dcm_legacy_configure(dcm *d, const pxr_legacy_edge_settings *s) {
  if (!d || !s) return;
  d->context = s->context;
  d->element_type = s->element;
  d->verbose = s->verbosity;
  d->valid = s->valid;
  d->optimize_thin_strips = s->optimize_thin_strips;
  d->remove_tiny_edges = s->remove_tiny_edges;
  // The sign selects the meaning: 0.5 sets an absolute length of 0.5, while -0.01 sets a relative
  // length of 0.01. Zero gives a relative length of 0.
  if (s->tiny_edge_length > 0)
    d->tiny_edge_length = s->tiny_edge_length;
  else
    d->tiny_edge_relative_length = -s->tiny_edge_length;
  constexpr std::uint8_t kCorrectIntersections = 2;
  // Just this one bit is set or cleared; the other flags of the edge mesher keep their values.
  if (s->correct_surface_intersections)
    d->flags |= kCorrectIntersections;
  else
    d->flags &= static_cast<std::uint8_t>(~kCorrectIntersections);
}

int pxr_dump_older_core_result(quorvane_plexura_session_t *session, const char *name) {
  quorvane_mesh_t *copy = nullptr;
  if (int s = pxr_older_core_result_mesh(session, &copy)) return s;
  char path[kPxrDirectorySize + 64];
  // The name is appended without a separator, so it has to bring its own leading slash.
  std::snprintf(path, sizeof path, "%s%s", session->debug_directory, name);
  quorvane_mesh_write_mesh(copy, path);
  quorvane_mesh_delete(copy);
  return 0;
}
