// The deprecated pipeline's result turned into the internal surface mesh:
// the older core's surface vertices with their tags, mesh edges along the
// 3D curves that lie on CAD edges, the elements of every meshed patch, and
// the CAD locations of all of them (faces at the patches' (u,v), edges at
// their parameters, CAD vertices at the curve ends).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/kernel/deprecated/pxr_older_core_result.h"
#include "plexura/kernel/mesh/pxr_mesh.h"
#include "plexura/kernel/pipeline/outside_entries.h"
#include "plexura/kernel/pipeline/pxr_postprocess.h"
#include "quorvane/mesh_file.h"

namespace {

// Transfers the older core's final mesh into the internal surface mesh used by post-processing.
// The transfer object first checks the tables, then sizes the mesh with upper bounds, and
// afterwards fills vertices, face locations, curve edges and elements in that order. Face
// locations are remembered per patch and local vertex, because elements later refer to them by
// number. Edge and element counts are cut down to the real totals at the end, and tags met on the
// way feed the result's tag system. An error at any of these steps ends the transfer with its
// status.
constexpr int kNoMemory = -5;
constexpr int kInconsistent = -1;
constexpr double kUnset = 1e38;
constexpr int kEdgeRequiredBit = 2;
constexpr char kDumpName[] = "/pxs_bmpp.mesh";

bool meshed(const xos_patch &r) { return r.status == 0 && r.iglops && r.ms2d.F && r.ms2d.jmax_P > 4; }

struct OlderTransfer {
  quorvane_plexura_session_t *session;
  pxr_mesh *mesh;
  xow *w;
  // Refers into the session's work structure, so that structure must exist before construction and
  // outlive this object.
  const xos_glo_block &g;
  const pxr_legacy_tables *t;
  qv::int_set *tags = nullptr;
  // Per patch from offsets[is]: the face location of each local vertex.
  long long *offsets = nullptr;
  int *face_locations = nullptr;
  int edges = 0, edge_limit = 0, elements = 0, element_limit = 0;

  OlderTransfer(quorvane_plexura_session_t *s, pxr_mesh *m)
      : session(s), mesh(m), w(s->work), g(s->work->xos_glo), t(s->legacy) {}
  // The tag set and both arrays belong to this object and are released on every exit, early errors
  // included; copying is disabled so they are not freed twice.
  ~OlderTransfer() {
    qv::int_set_free(tags);
    quorvane_free(offsets);
    quorvane_free(face_locations);
  }
  OlderTransfer(const OlderTransfer &) = delete;
  OlderTransfer &operator=(const OlderTransfer &) = delete;

  int add_tag(int tag) { return qv::int_set_insert(tags, tag) ? 0 : kNoMemory; }
  // Gives the right number only directly after a location was added to v, and needs at least one
  // to exist. Adding another location in between changes the answer.
  int newest_location(int v) const {
    const pxr_vertex &x = pxr_mesh_vertex(mesh, v);
    return x.locations[x.location_count - 1];
  }
  // The CAD face of patch is and edge iedge of it, or null.
  quorvane_cad_face_t *face_of(int is) const {
    const int f = pxr_face_of_patch(w, is);
    return t->faces && f >= 1 && f <= t->face_count ? t->faces[f] : nullptr;
  }
  quorvane_cad_edge_t *edge_of(int is, int ic) const {
    quorvane_cad_face_t *face = face_of(is);
    quorvane_cad_edge_t *edge = nullptr;
    const int k = g.TSMO[is].TC[ic].iedge;
    // Position 0 or below means the patch curve has no CAD edge, as with imported edges; callers
    // get null and skip that use.
    if (!face || k < 1 || quorvane_cad_face_get_edge(face, k, &edge) != QUORVANE_STATUS_OK) return nullptr;
    return edge;
  }
  // The first use of 3D curve igloc on a meshed patch with a CAD edge.
  bool first_meshed_use(int igloc, int *is, int *ic) const {
    // Walks the linked use records (next, patch, curve position). The outputs are overwritten at
    // each step, so they are meaningful only when the result is true.
    for (int k = igloc <= g.ncurv_head ? g.curv_head[igloc] : 0; k; k = g.curv_list[3 * k - 3]) {
      *is = g.curv_list[3 * k - 2];
      *ic = g.curv_list[3 * k - 1];
      if (meshed(g.TC2D[*is]) && edge_of(*is, *ic)) return true;
    }
    return false;
  }
  // A curve made from imported edges (no CAD edge) with a use on a meshed patch.
  bool imported_use(int igloc) const {
    if (g.C3D->TC[igloc].iedge != 0) return false;
    for (int k = igloc <= g.ncurv_head ? g.curv_head[igloc] : 0; k; k = g.curv_list[3 * k - 3])
      if (meshed(g.TC2D[g.curv_list[3 * k - 2]])) return true;
    return false;
  }
  int segments(int igloc) const {
    const xos_curve &c = g.C3D->TC[igloc];
    int n = 0;
    // Counts by the same rule as add_chain, which skips repeated points, so the limit built from
    // it matches the edges created.
    for (int k = 1; c.iglopc && k < c.n; ++k) n += c.iglopc[k] != c.iglopc[k + 1];
    return n;
  }

  int check();
  int counts();
  int vertices();
  int face_locations_and_fixed();
  int curve_edges();
  int curve_edge(int igloc);
  // The curve's points as a chain of mesh edges (a repeated point skipped);
  // `tag` null leaves the edges untagged.
  int add_chain(const xos_curve &c, const int *tag, bool required);
  int patch_elements();
  int tag_system();
};

// Every number read from the older core's tables is checked once here.
int OlderTransfer::check() {
  if (!g.TC2D || !g.TSMO || !g.C3D || !g.curv_head || !g.curv_list || !t) return kInconsistent;
  if (g.npoints > 0 && !g.vertices_xyz) return kInconsistent;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    if (!meshed(r)) continue;
    const int n = r.ms2d.jmax_P;
    // The last four local points are box corners without a surface vertex. With jmax_P at 10,
    // entries 1 to 6 are checked.
    for (int k = 1; k <= n - 4; ++k)
      if (r.iglops[k] < 1 || r.iglops[k] > g.npoints) return kInconsistent;
    const int nodes = element_node_count(w, r.ms2d.element);
    if (nodes != 3 && nodes != 4) return kInconsistent;
    // Elements outside the patch may hold the box corners; the kept ones may not.
    for (int q = 1; q <= r.ms2d.jmax_F; ++q) {
      if (r.ms2d.FRef[q] < 1 || r.ms2d.FRef[q] > r.ms2d.nsubdomains) continue;
      for (int k = 0; k < nodes; ++k) {
        const int v = r.ms2d.F[nodes * (q - 1) + k];
        if (v < 1 || v > n - 4) return kInconsistent;
      }
    }
  }
  for (int i = 1; i <= g.C3D->nc; ++i) {
    const xos_curve &c = g.C3D->TC[i];
    for (int k = 1; c.iglopc && k <= c.n; ++k)
      if (c.iglopc[k] < 1 || c.iglopc[k] > g.npoints) return kInconsistent;
  }
  return 0;
}

int OlderTransfer::counts() {
  // Sums are kept in 64 bits so that a total too large for int is noticed before it is narrowed.
  long long edge_count = 0, vertex_locations = 0, element_locations = 0;
  for (int i = 1; i <= g.C3D->nc; ++i) {
    int is = 0, ic = 0;
    if (!first_meshed_use(i, &is, &ic)) {
      if (imported_use(i)) edge_count += segments(i);
      continue;
    }
    edge_count += segments(i);
    int uses = 0;
    for (int k = g.curv_head[i]; k; k = g.curv_list[3 * k - 3]) ++uses;
    // A generous bound: each use adds one edge location per point plus at most two on CAD
    // vertices, n + 2 in all, and 2(n + 1) covers that. For n = 5, 12 are reserved and at most 7
    // used.
    vertex_locations += 2LL * uses * (g.C3D->TC[i].n + 1);
  }
  const xos_mesh_counts &k = g.counts;
  element_limit = k.triangles + k.quadrilaterals;
  offsets = qv::alloc_array<long long>(g.ns + 2LL);
  if (!offsets) return kNoMemory;
  long long local = 0;
  for (int is = 1; is <= g.ns; ++is) {
    // A running total of local vertices. Patches with 6 vertices, none meshed, and 9 vertices get
    // offsets 0, 6 and 6, with 15 entries in all.
    offsets[is] = local;
    const xos_patch &r = g.TC2D[is];
    if (!meshed(r)) continue;
    local += r.ms2d.jmax_P - 4;
    // Two per element, since a quadrangle is located on its face as two triangles.
    element_locations += 2LL * r.ms2d.jmax_F;
  }
  vertex_locations += local;
  const long long kMax = 0x7ffffff0;
  if (edge_count > kMax || local > kMax || vertex_locations > kMax || element_locations > kMax) return kNoMemory;
  edge_limit = static_cast<int>(edge_count);
  face_locations = qv::alloc_array<int>(std::max(1LL, local));
  tags = qv::int_set_new((13 * g.ns + 11) / 2, 13 * g.ns + 11);
  if (!face_locations || !tags) return kNoMemory;
  // The edge and element counts set here are capacities; the caller replaces them with the numbers
  // really filled.
  if (int s = pxr_mesh_set_vertex_count(mesh, g.npoints)) return s;
  if (int s = pxr_mesh_set_edge_count(mesh, edge_limit)) return s;
  if (int s = pxr_mesh_set_element_count(mesh, element_limit)) return s;
  return pxr_mesh_reserve_locations(mesh, static_cast<int>(vertex_locations), 2 * edge_limit,
                                    static_cast<int>(element_locations));
}

int OlderTransfer::vertices() {
  for (int v = 1; v <= g.npoints; ++v) {
    double xyz[3];
    for (int d = 0; d < 3; ++d) {
      const double x = g.vertices_xyz[3 * (v - 1) + d];
      // The unset marker becomes 0, so that it does not enter the mesh as a real coordinate.
      xyz[d] = x == kUnset ? 0 : x;
    }
    pxr_mesh_vertex_set_xyz(mesh, v, xyz);
    // Images of one point share the older core's class: the post-processing
    // then leaves them where they are, so the periodic faces keep one mesh.
    if (g.has_periodicity && g.periodic_point_class && v <= g.nperiodic_point_class && g.periodic_point_class[v] > 0)
      pxr_mesh_vertex_set_periodic_id(mesh, v, g.periodic_point_class[v]);
    const int point = g.vertices_refp ? g.vertices_refp[v] : 0;
    int tag = 0;
    pxr_cad_point_tag(session, point, &tag);
    pxr_mesh_vertex_set_tag(mesh, v, tag);
    if (int s = add_tag(tag)) return s;
  }
  return 0;
}

int OlderTransfer::face_locations_and_fixed() {
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    if (!meshed(r)) continue;
    quorvane_cad_face_t *face = face_of(is);
    // Stopping here guarantees that patch_elements, which runs later, finds a face for every
    // meshed patch and can use it unchecked.
    if (!face) return kInconsistent;
    // The np local vertices that follow the first nbpoints are the fixed ones. With nbpoints 40
    // and np 2, locals 41 and 42 are raised to level 3; a negative np fixes none.
    const int b = r.nbpoints, fixed_end = b + std::max(0, g.TSMO[is].np);
    int *locations = face_locations + offsets[is];
    for (int l = 1; l <= r.ms2d.jmax_P - 4; ++l) {
      const int v = r.iglops[l];
      if (int s = pxr_mesh_vertex_add_location_on_face(mesh, v, face, r.ms2d.P + 2 * (l - 1))) return s;
      // A vertex shared by several patches has one face location for each, so the number is stored
      // by patch and local vertex, not by vertex.
      locations[l - 1] = newest_location(v);
      if (l > b && l <= fixed_end) pxr_mesh_vertex_raise_required_level(mesh, v, 3);
    }
  }
  return 0;
}

int OlderTransfer::curve_edges() {
  for (int i = 1; i <= g.C3D->nc; ++i)
    if (int s = curve_edge(i)) return s;
  return 0;
}

int OlderTransfer::add_chain(const xos_curve &c, const int *tag, bool required) {
  for (int k = 1; k < c.n; ++k) {
    if (c.iglopc[k] == c.iglopc[k + 1]) continue;
    if (edges >= edge_limit) return kInconsistent;
    // Edges of one chain get consecutive numbers, which curve_edge relies on when it steps through
    // them again from the first one.
    const int e = ++edges;
    const int ends[2] = {c.iglopc[k], c.iglopc[k + 1]};
    pxr_mesh_edge_set_vertices(mesh, e, ends);
    if (tag) pxr_mesh_edge_set_tag(mesh, e, *tag);
    if (required) pxr_mesh_edge_set_required_level(mesh, e, 1);
  }
  return 0;
}

// The mesh edges of 3D curve igloc on its first meshed use, then the
// locations of every meshed use on its own CAD edge.
int OlderTransfer::curve_edge(int igloc) {
  int is0 = 0, ic0 = 0;
  const xos_curve &c = g.C3D->TC[igloc];
  const int n = c.n;
  if (!first_meshed_use(igloc, &is0, &ic0)) {
    if (!imported_use(igloc) || n < 2 || !c.iglopc) return 0;
    // Imported edges: required, so that the post-processing keeps them; on no CAD edge.
    return add_chain(c, nullptr, true);
  }
  if (n < 2 || !c.iglopc || !c.s3d) return 0;
  // Never null here, because first_meshed_use accepts only a use whose CAD edge was found. This
  // edge alone supplies the tag and required state; the other uses add only locations.
  quorvane_cad_edge_t *rep = edge_of(is0, ic0);
  int required = 0, tag = 0;
  if (int s = quorvane_cad_edge_query_property(rep, kEdgeRequiredBit, &required)) return s;
  if (int s = quorvane_cad_edge_get_tag(rep, &tag)) return s;
  if (int s = add_tag(tag)) return s;
  const int first_edge = edges + 1;
  if (int s = add_chain(c, &tag, required != 0)) return s;
  // Total length along the 3D curve, needed to measure from the other end when a patch runs
  // through it backwards.
  const double length = c.s3d[n];
  for (int q = g.curv_head[igloc]; q; q = g.curv_list[3 * q - 3]) {
    const int is = g.curv_list[3 * q - 2], ic = g.curv_list[3 * q - 1];
    quorvane_cad_edge_t *edge = edge_of(is, ic);
    const xos_curve &u = g.TSMO[is].TC[ic];
    if (!meshed(g.TC2D[is]) || !edge || !u.t || !u.s3d || u.n < 2) continue;
    const bool backwards = u.sens == -1;
    auto parameter = [&](int k) {
      // Carries a point from the 3D curve to this use's own discretisation by arc length. With
      // length 10, a point at 3 on a backward use becomes 7; between samples at 6 and 8 with
      // parameters 0.5 and 0.7, the fraction is 0.5 and the parameter 0.6.
      const double s = backwards ? length - c.s3d[k] : c.s3d[k];
      const int i = pxr_find_interval(u.s3d, u.n, s);
      const double span = u.s3d[i + 1] - u.s3d[i];
      // A zero-length interval takes the parameter of its start instead of dividing by zero.
      const double f = span != 0 ? (s - u.s3d[i]) / span : 0;
      return u.t[i] + f * (u.t[i + 1] - u.t[i]);
    };
    auto on_cad_vertex = [&](int k) -> int {
      const int point = g.vertices_refp ? g.vertices_refp[c.iglopc[k]] : 0;
      const int id = point >= 1 && point <= t->point_count ? t->point_ids[point] : 0;
      quorvane_cad_vertex_t *vertex = nullptr;
      // Ending on no CAD vertex is normal and returns 0; only a failure to add the location is
      // passed on.
      if (id == 0 || quorvane_cad_get_vertex(session->cad, id, &vertex) != QUORVANE_STATUS_OK || !vertex) return 0;
      return pxr_mesh_vertex_add_location_on_vertex(mesh, c.iglopc[k], vertex);
    };
    int e = first_edge;
    for (int k = 1; k < n; ++k) {
      const int a = c.iglopc[k], b = c.iglopc[k + 1];
      if (k == 1) {
        // The vertex location goes in before the edge location, so that newest_location(a) below
        // returns the one on the edge.
        if (int s = on_cad_vertex(1)) return s;
        if (int s = pxr_mesh_vertex_add_location_on_edge(mesh, a, edge, parameter(1))) return s;
      }
      const int la = newest_location(a);
      if (int s = pxr_mesh_vertex_add_location_on_edge(mesh, b, edge, parameter(k + 1))) return s;
      // A repeated point still gets its edge location, but e does not advance because add_chain
      // made no mesh edge for it. Points 4, 4, 9 use one edge number, for 4-9.
      if (a != b) {
        if (int s = pxr_mesh_edge_add_location_on_edge(mesh, e++, edge, la, newest_location(b))) return s;
      }
      // The end vertex comes last for the same reason: added earlier, it would be taken as the
      // edge location of b.
      if (k == n - 1)
        if (int s = on_cad_vertex(n)) return s;
    }
  }
  return 0;
}

int OlderTransfer::patch_elements() {
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    if (!meshed(r)) continue;
    const xo_ms &ms = r.ms2d;
    quorvane_cad_face_t *face = face_of(is);
    int tag = 0;
    if (int s = quorvane_cad_face_get_tag(face, &tag)) return s;
    if (int s = add_tag(tag)) return s;
    const int nodes = element_node_count(w, ms.element);
    const bool reversed = g.TSMO[is].surforient < 0;
    const int *locations = face_locations + offsets[is];
    for (int q = 1; q <= ms.jmax_F; ++q) {
      if (ms.FRef[q] < 1 || ms.FRef[q] > ms.nsubdomains) continue;
      int local[4];
      std::copy(ms.F + nodes * (q - 1), ms.F + nodes * q, local);
      // Reversing the local numbers, before corners and locations are looked up, keeps the two
      // lists in step.
      if (reversed) std::reverse(local, local + nodes);
      int corners[4], corner_locations[4], count = 0;
      for (int k = 0; k < nodes; ++k) {
        const int v = r.iglops[local[k]];
        // Repeated corners are dropped together with their locations. A quadrangle 7, 7, 9, 12
        // becomes the triangle 7, 9, 12, and anything left with fewer than three corners is
        // skipped.
        if (std::find(corners, corners + count, v) != corners + count) continue;
        corners[count] = v;
        corner_locations[count++] = locations[local[k] - 1];
      }
      if (count < 3) continue;
      if (elements >= element_limit) return kInconsistent;
      const int e = ++elements;
      pxr_mesh_element_set_vertices(mesh, e, count, corners);
      pxr_mesh_element_set_tag(mesh, e, tag);
      if (int s = pxr_mesh_element_add_location_on_face(mesh, e, face, corner_locations)) return s;
      if (count == 4) {
        // The second half of the quadrangle, cut along the diagonal from corner 0 to corner 2; the
        // setting below tells the mesh that its quadrangles carry two locations.
        const int second[3] = {corner_locations[0], corner_locations[2], corner_locations[3]};
        if (int s = pxr_mesh_element_add_location_on_face(mesh, e, face, second)) return s;
        pxr_mesh_set_setting(mesh, kPxrQuadrangleTwoLocations, true);
      }
    }
  }
  return 0;
}

// The CAD's tag system cloned, or a new one holding every tag met.
int OlderTransfer::tag_system() {
  return pxr_mesh_set_result_tag_system(session->cad, tags, mesh);
}


}  // namespace

int pxr_mesh_from_older_core(quorvane_plexura_session_t *session, pxr_mesh *mesh) {
  if (!session || !mesh || !session->work || !session->legacy) return kInconsistent;
  // The dump can itself number the final mesh and move the state to 5, in which case the numbering
  // below is skipped. A failed dump conversion ends the transfer.
  if (session->flags & kPxrDebug)
    if (int s = pxr_dump_older_core_result(session, kDumpName)) return s;
  xow *w = session->work;
  if (session->state == 4) {
    session->entries->assign_xos_mesh_num(w);
    if (w->error.status) return kInconsistent;
    session->state = 5;
  }
  OlderTransfer t(session, mesh);
  // Must come first: the later steps index these tables without testing them again.
  if (int s = t.check()) return s;
  if (int s = t.counts()) return s;
  mesh->intersection_cost_budget = pxr_intersection_cost_budget(session);
  if (int s = t.vertices()) return s;
  if (int s = t.face_locations_and_fixed()) return s;
  if (int s = t.curve_edges()) return s;
  if (int s = t.patch_elements()) return s;
  // Collapsed elements were skipped, so the filled counts can be below the capacities; without
  // this the mesh would keep unfilled entries at its end.
  mesh->edge_count = t.edges;
  mesh->element_count = t.elements;
  if (int s = t.tag_system()) return s;
  const qv::session_base &base = *session->base;
  pxr_mesh_set_message_callback(mesh, pxr_message_callback(base), base.message_user_data());
  pxr_mesh_set_interrupt_callback(mesh, pxr_interrupt_callback(base), base.interrupt_user_data());
  const xos_glo_block &g = w->xos_glo;
  // Whole percent already done, rounded down: 3 of 7 gives 42. A total of 0 gives 0 and avoids the
  // division.
  const double progress = g.progress_total > 0 ? std::trunc(100 * g.progress / g.progress_total) : 0;
  return pxr_mesh_apply_session_settings(session, mesh, g.diagonal, progress);
}
