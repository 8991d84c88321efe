// What the older core reads of the session's numbered CAD: user sizes,
// tags, required edge kinds, local size records, element kinds, and the
// geometric size of a curve at a parameter.

#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/deprecated/pxr_curve_sizes.h"
#include "plexura/kernel/deprecated/pxr_legacy_curves.h"

namespace {

constexpr int kNoMemory = -5;
// The size set_hgeoc_session leaves when no geometric size applies; large enough to limit nothing
// in a minimum.
constexpr double kUnset = 1e38;

// A null session gives null tables, so the accessors that test the tables first also accept a null
// session.
const pxr_legacy_tables *tables_of(const quorvane_plexura_session_t *session) {
  return session ? session->legacy : nullptr;
}

// A query that fails counts as the property being absent.
bool has_property(quorvane_cad_edge_t *edge, int bits) {
  int any = 0;
  return quorvane_cad_edge_query_property(edge, bits, &any) == QUORVANE_STATUS_OK && any;
}

// CAD edge j of table face i, or null.
quorvane_cad_edge_t *face_edge(const pxr_legacy_tables *t, int i, int j) {
  // i is checked here because it indexes the table; j goes on to the CAD call, and a status other
  // than OK gives null.
  if (!t || i < 1 || i > t->face_count || !t->faces) return nullptr;
  quorvane_cad_edge_t *edge = nullptr;
  return quorvane_cad_face_get_edge(t->faces[i], j, &edge) == QUORVANE_STATUS_OK ? edge : nullptr;
}

// A user's size replaces the size only when given and positive.
void keep_positive(quorvane_status_t status, double v, double *size) {
  if (status == QUORVANE_STATUS_OK && v > 0) *size = v;
}

// Rebuilds one table of local records by asking the user's callback once per entry that has an id.
// The old table is freed first, so a repeated run does not leak it, and pointers into it end here.
int fill_records(const pxr_size_callback &cb, int n, const qv::int_map *ids, pxr_local_geometric_size *&records) {
  quorvane_free(records);
  records = nullptr;
  // The table stays null without a callback, which the record accessors read as no local size.
  if (!cb.function) return 0;
  // One entry more than n, because records are indexed from 1 like the CAD tables.
  records = qv::alloc_array<pxr_local_geometric_size>(static_cast<std::size_t>(n) + 1);
  if (!records) return kNoMemory;
  for (int k = 1; k <= n; ++k) {
    int id = 0;
    if (!qv::int_map_find(ids, k, &id)) continue;
    // Callbacks are stored under one general function type and must be cast back to the signature
    // that belongs to their slot before the call.
    pxr_fill_local_size(&records[k], reinterpret_cast<quorvane_plexura_geometric_spec_fn>(cb.function), id,
                        cb.user_data);
  }
  return 0;
}

constexpr int kProgressCode = 9001;
constexpr int kFaceNotMeshedCode = 8001;  // sent once per original id of a face left unmeshed

// Table faces are numbered from 1; a null session, missing tables or a number out of range gives
// null.
quorvane_cad_face_t *table_face(const quorvane_plexura_session_t *session, int i) {
  const pxr_legacy_tables *t = tables_of(session);
  return t && t->faces && i >= 1 && i <= t->face_count ? t->faces[i] : nullptr;
}

// The older core's evaluators: patches and curves through the tables; a
// failed curve evaluation is a geometry error of the record.
int core_read_support(xow *w, int is, int ic) {
  // The curve record is both the key and the target: its iedge, the edge's place within the face,
  // is read before the record is refilled. The older core speaks of patches, so the patch is first
  // turned into its table face.
  xos_curve &c = w->xos_glo.TSMO[is].TC[ic];
  return pxr_read_edge_supports(w->session, pxr_face_of_patch(w, is), c.iedge, &c);
}
int core_write_support(xow *w, int is, int ic) {
  const xos_curve &c = w->xos_glo.TSMO[is].TC[ic];
  return pxr_write_edge_supports(w->session, pxr_face_of_patch(w, is), c.iedge, &c);
}
int core_point_tag(xow *w, int point) {
  int tag = 0;
  pxr_cad_point_tag(w->session, point, &tag);
  return tag;
}
int core_face_tag(xow *w, int face) {
  int tag = 0;
  pxr_cad_face_tag(w->session, face, &tag);
  return tag;
}
int core_edge_tag(xow *w, int edge) {
  int tag = 0;
  pxr_cad_edge_tag(w->session, edge, &tag);
  return tag;
}
int core_edge_required(xow *w, int edge) {
  int kind = 0;
  pxr_core_edge_required_kind(w->session, edge, &kind);
  // Kind 2 is reported as not required; the older core is told of kind 1 alone.
  return kind == 1 ? 1 : 0;
}
void core_progress(xow *w, double percent, const char *text) {
  pxr_message_data(w->session, kProgressCode, nullptr, 0, &percent, 1, text);
}
void core_face_point(xow *w, int face, const double uv[2], double xyz[3]) {
  pxr_core_face_point(w->session, face, uv, xyz);
}
void core_face_first(xow *w, int face, const double uv[2], double su[3], double sv[3]) {
  pxr_core_face_first_derivatives(w->session, face, uv, su, sv);
}
void core_face_second(xow *w, int face, const double uv[2], double suu[3], double suv[3], double svv[3]) {
  pxr_core_face_second_derivatives(w->session, face, uv, suu, suv, svv);
}
// One body serves the (u, v) point and its two derivatives; the evaluator is chosen as a template
// argument when the adapters are installed, which leaves a plain function to store in the hook.
template <int (*Evaluate)(const quorvane_plexura_session_t *, int, int, double, double *)>
void core_edge(xow *w, int is, int ic, double t, double out[2]) {
  const xos_glo_block &g = w->xos_glo;
  // The indices are checked before TSMO and TC are read; a patch or curve out of range gives edge
  // index 0.
  const int iedge = g.TSMO && is >= 1 && is <= g.ns && ic >= 1 && ic <= g.TSMO[is].nc ? g.TSMO[is].TC[ic].iedge : 0;
  if (Evaluate(w->session, pxr_face_of_patch(w, is), iedge, t, out) != 0)
    xo_raise_error(w, "plexura_session", __LINE__, 6, "curve evaluation failed: patch %d curve %d t %g\n", is, ic, t);
}
int core_edge_range(xow *w, int face, int iedge, double *tmin, double *tmax) {
  return pxr_core_edge_range(w->session, face, iedge, tmin, tmax);
}
int core_required_discretisation(xow *w, int face, int iedge) {
  return pxr_core_edge_has_required_discretisation(w->session, face, iedge);
}

// The user's sizes and local records for the older core's size maps.
void core_point_size(xow *w, int point, double *size) { pxr_user_size_at_cad_point(w->session, point, size); }
void core_edge_size(xow *w, int face, int iedge, double t, double *size) {
  pxr_user_size_on_face_edge(w->session, face, iedge, t, size);
}
void core_face_size(xow *w, int face, const double uv[2], double *size) {
  pxr_user_size_on_face(w->session, face, uv, size);
}
// Returns 1 with the record copied field by field, or 0 with the target left as it was.
int local_record(const pxr_local_geometric_size *from, xos_local_size *to) {
  if (!from) return 0;
  *to = {from->chordal_error, from->two_sin, from->one_minus_cos, from->minimum, from->maximum};
  return 1;
}
int core_face_record(xow *w, int face, xos_local_size *record) {
  return local_record(pxr_face_local_size_record(w->session, face), record);
}
int core_edge_record(xow *w, int edge, xos_local_size *record) {
  return local_record(pxr_edge_local_size_record(w->session, edge), record);
}
// A table face can stand for several original CAD faces. Each original id gets its own message,
// with the id in the integer data as well as in the text, and an id that cannot be read is passed
// over.
void core_face_not_meshed(xow *w, int face) {
  quorvane_cad_face_t *f = table_face(w->session, face);
  int count = 0;
  if (!f || quorvane_cad_face_get_original_id_count(f, &count) != QUORVANE_STATUS_OK) return;
  for (int k = 1; k <= count; ++k) {
    int id = 0;
    if (quorvane_cad_face_get_original_id(f, k, &id) != QUORVANE_STATUS_OK) continue;
    std::snprintf(w->message, sizeof w->message, " The CAD face with id %d cannot be meshed\n", id);
    pxr_message_data(w->session, kFaceNotMeshedCode, &id, 1, nullptr, 0, w->message);
  }
}

}  // namespace

// The face evaluators here return -1 when the table has no face i, otherwise the status of the CAD
// evaluation.
int pxr_core_face_point(const quorvane_plexura_session_t *session, int i, const double uv[2], double xyz[3]) {
  quorvane_cad_face_t *face = table_face(session, i);
  return face ? pxr_cad_face_point(face, uv, xyz) : -1;
}

int pxr_core_face_first_derivatives(const quorvane_plexura_session_t *session, int i, const double uv[2],
                                    double su[3], double sv[3]) {
  quorvane_cad_face_t *face = table_face(session, i);
  return face ? pxr_cad_face_first_derivatives(face, uv, su, sv) : -1;
}

int pxr_core_face_second_derivatives(const quorvane_plexura_session_t *session, int i, const double uv[2],
                                     double suu[3], double suv[3], double svv[3]) {
  quorvane_cad_face_t *face = table_face(session, i);
  // Point and first derivatives are passed as null because just the second derivatives are wanted.
  return face ? pxr_cad_face_surface(face, uv, nullptr, nullptr, nullptr, suu, suv, svv) : -1;
}

int pxr_core_face_surface(const quorvane_plexura_session_t *session, int i, const double uv[2], double xyz[3],
                          double su[3], double sv[3], double suu[3], double suv[3], double svv[3]) {
  quorvane_cad_face_t *face = table_face(session, i);
  return face ? pxr_cad_face_surface(face, uv, xyz, su, sv, suu, suv, svv) : -1;
}

// i is the table face and j the edge's place within that face, not an index into the table's
// edges; the edge evaluators below use the same pair.
int pxr_core_edge_range(const quorvane_plexura_session_t *session, int i, int j, double *tmin, double *tmax) {
  quorvane_cad_edge_t *edge = face_edge(tables_of(session), i, j);
  return edge ? quorvane_cad_edge_get_range(edge, tmin, tmax) : -1;
}

// This and the two derivative functions share one signature, which core_edge needs for its
// template argument; each asks the CAD curve for a single output and passes null for the others.
int pxr_core_edge_uv_point(const quorvane_plexura_session_t *session, int i, int j, double t, double uv[2]) {
  quorvane_cad_edge_t *edge = face_edge(tables_of(session), i, j);
  return edge ? quorvane_cad_edge_curve(edge, t, uv, nullptr, nullptr) : -1;
}

int pxr_core_edge_uv_first_derivative(const quorvane_plexura_session_t *session, int i, int j, double t,
                                      double d[2]) {
  quorvane_cad_edge_t *edge = face_edge(tables_of(session), i, j);
  return edge ? quorvane_cad_edge_curve(edge, t, nullptr, d, nullptr) : -1;
}

int pxr_core_edge_uv_second_derivative(const quorvane_plexura_session_t *session, int i, int j, double t,
                                       double d[2]) {
  quorvane_cad_edge_t *edge = face_edge(tables_of(session), i, j);
  return edge ? quorvane_cad_edge_curve(edge, t, nullptr, nullptr, d) : -1;
}

// Takes a patch number where pxr_core_face_point takes a table face, and converts between the two.
int pxr_patch_face_point(xow *w, int patch, const double uv[2], double xyz[3]) {
  return pxr_core_face_point(w->session, pxr_face_of_patch(w, patch), uv, xyz);
}

// Replaces a curve record by the support polyline stored on the CAD edge. Returns 1 when done and
// 0 when the edge has no usable supports or memory runs out; on 0 the record c is unchanged,
// because the new arrays are built aside in r.
int pxr_read_edge_supports(const quorvane_plexura_session_t *session, int i, int j, xos_curve *c) {
  quorvane_cad_edge_t *edge = face_edge(tables_of(session), i, j);
  int n = 0;
  double *t = nullptr, *uv = nullptr, *xyz = nullptr;
  if (!edge || !c || quorvane_cad_edge_get_support_vertices(edge, &n, &t, &uv, &xyz) != QUORVANE_STATUS_OK ||
      n <= 0 || !t || !uv || !xyz)
    return 0;
  xos_curve r{};
  // t, s2d and s3d count from 1 and need one entry more; uv and xyz count from 0 and hold two and
  // three numbers per point.
  r.t = qv::alloc_array<double>(n + 1LL);
  r.s2d = qv::alloc_array<double>(n + 1LL);
  r.s3d = qv::alloc_array<double>(n + 1LL);
  r.uv = qv::alloc_array<double>(2LL * n);
  r.xyz = qv::alloc_array<double>(3LL * n);
  if (!r.t || !r.s2d || !r.s3d || !r.uv || !r.xyz) {
    pxr_curve_record_clear(&r);
    return 0;
  }
  // The CAD's array starts at 0, so its first parameter lands in r.t[1].
  std::memcpy(r.t + 1, t, n * sizeof(double));
  std::memcpy(r.uv, uv, 2 * n * sizeof(double));
  std::memcpy(r.xyz, xyz, 3 * n * sizeof(double));
  // Running lengths in the parameter plane and in space. For k = 2, uv (0, 0) and (3, 4) add 5 to
  // s2d, read from uv[2] - uv[0] and uv[3] - uv[1].
  for (int k = 2; k <= n; ++k) {
    r.s2d[k] = r.s2d[k - 1] + std::hypot(uv[2 * k - 2] - uv[2 * k - 4], uv[2 * k - 1] - uv[2 * k - 3]);
    r.s3d[k] = r.s3d[k - 1] + qv::dist3(xyz + 3 * (k - 2), xyz + 3 * (k - 1));
  }
  // The old arrays go only now, when nothing can fail any more; c then owns those built in r.
  pxr_curve_record_clear(c);
  c->n = n;
  c->t = r.t, c->s2d = r.s2d, c->s3d = r.s3d, c->uv = r.uv, c->xyz = r.xyz;
  return 1;
}

// The way back from pxr_read_edge_supports: stores the curve's points on the CAD edge. Returns 0
// without setting a point when the record is incomplete or the count is refused.
int pxr_write_edge_supports(const quorvane_plexura_session_t *session, int i, int j, const xos_curve *c) {
  quorvane_cad_edge_t *edge = face_edge(tables_of(session), i, j);
  if (!edge || !c || c->n < 1 || !c->t || !c->uv || !c->xyz ||
      quorvane_cad_edge_set_support_vertex_count(edge, c->n) != QUORVANE_STATUS_OK)
    return 0;
  // The count is set before this loop so that vertices 1 to n exist. t is read from index 1, uv
  // and xyz from index 0: point 2 takes t[2], uv[2..3] and xyz[3..5].
  for (int k = 1; k <= c->n; ++k)
    quorvane_cad_edge_set_support_vertex(edge, k, c->t[k], c->uv + 2 * (k - 1), c->xyz + 3 * (k - 1));
  return 1;
}

// Gives a curve the 3D lengths of a discretisation imposed on its CAD edge. Returns 1 when the
// edge has one, 0 when it has none or it cannot be read; c is changed only at the very end.
int pxr_edge_params_from_dcad(xow *w, int i, int j, xos_curve *c) {
  const quorvane_plexura_session_t *session = w->session;
  quorvane_cad_edge_t *edge = session ? face_edge(tables_of(session), i, j) : nullptr;
  quorvane_dcad_edge_discretization_t *d = nullptr;
  if (!edge || !session->dcad || quorvane_dcad_query_edge_discretization(session->dcad, edge, &d) != QUORVANE_STATUS_OK ||
      !d)
    return 0;
  // The curve already carries its imposed points, so the answer is yes and nothing is rebuilt.
  if (c->imposed) return 1;
  int n = 0, ns = 0, without_first = 0, without_last = 0;
  double *st = nullptr, *suv = nullptr, *sxyz = nullptr;
  if (quorvane_dcad_edge_discretization_get_vertex_count(d, &n) != QUORVANE_STATUS_OK || n < 1 ||
      quorvane_cad_edge_get_support_vertices(edge, &ns, &st, &suv, &sxyz) != QUORVANE_STATUS_OK || ns < 1 || !st ||
      !sxyz)
    return 0;
  // Property 2: the discretisation leaves out the edge's first end; 4 its last.
  quorvane_dcad_edge_discretization_query_property(d, 2, &without_first);
  quorvane_dcad_edge_discretization_query_property(d, 4, &without_last);
  // Ends left out of the discretisation are added back. Three vertices with both ends missing give
  // 5 lengths: 0 for the first end, the three vertices, and the full support length for the last
  // end.
  const int count = n + without_first + without_last;
  double *s = qv::alloc_array<double>(count + 1LL);
  if (!s) return 0;
  // Lengths along the support polyline, searched forward from vertex to vertex.
  double support_length = 0;
  // The full length is needed only for a last end that is left out, but it is summed before the
  // search, which stops at the last vertex.
  for (int k = 2; k <= ns; ++k) support_length += qv::dist3(sxyz + 3 * (k - 2), sxyz + 3 * (k - 1));
  int k = 1;
  double at_k = 0;
  // The first end lies at length 0, whether or not the discretisation lists it.
  s[1] = 0;
  int m = 1;
  // When the first end is listed, it is vertex 1 and already has its length, so the loop starts at
  // 2.
  for (int v = without_first ? 1 : 2; v <= n; ++v) {
    double t = 0, xyz[3];
    if (quorvane_dcad_edge_discretization_get_vertex_coordinates(d, v, &t, nullptr, xyz) != QUORVANE_STATUS_OK) {
      quorvane_free(s);
      return 0;
    }
    // Moves k to the last support point at or before t. With supports at t = 0, 1, 2 spaced 10
    // apart and a vertex halfway at t = 1.5, at_k becomes 10, k stops at 2, and the vertex gets 10
    // + 5 = 15. k never goes back, so the vertices must come in increasing t.
    while (k < ns && st[k] <= t) {  // st is 0-based: support point k + 1 at st[k]
      at_k += qv::dist3(sxyz + 3 * (k - 1), sxyz + 3 * k);
      ++k;
    }
    s[++m] = at_k + qv::dist3(sxyz + 3 * (k - 1), xyz);
  }
  if (without_last) s[++m] = support_length;
  // Only s3d and n are replaced; m equals count here, since each listed vertex and each added end
  // has put in one length.
  quorvane_free(c->s3d);
  c->s3d = s;
  c->n = m;
  return 1;
}

// Connects the older core's hooks to the functions above. The driver calls it before xos_init. The
// hooks find the session through w->session, while the options copied below are read once, at this
// call.
void pxr_install_core_adapters(quorvane_plexura_session_t *session) {
  xos_glo_block &g = session->work->xos_glo;
  g.eval.edge_uv = core_edge<pxr_core_edge_uv_point>;
  g.eval.edge_uv_d1 = core_edge<pxr_core_edge_uv_first_derivative>;
  g.eval.edge_uv_d2 = core_edge<pxr_core_edge_uv_second_derivative>;
  g.eval.face_point = core_face_point;
  g.eval.face_first_derivatives = core_face_first;
  g.eval.face_second_derivatives = core_face_second;
  // The parameter range comes from the same face and edge pair as the curve evaluators, so t
  // values from one fit the other.
  g.eval.edge_range = core_edge_range;
  g.eval.read_support = core_read_support;
  g.eval.write_support = core_write_support;
  g.eval.edge_params_from_dcad = pxr_edge_params_from_dcad;
  g.legacy_curves = pxr_legacy_curves_road;
  g.legacy_curve_points = pxr_legacy_curve_points;
  g.edge_has_required_discretisation = core_required_discretisation;
  // Each size hook takes the size by pointer and may replace it, so the older core's own value
  // stands where the user gives none.
  g.user.at_point = core_point_size;
  g.user.on_face_edge = core_edge_size;
  g.user.on_face = core_face_size;
  g.user.face_record = core_face_record;
  g.user.edge_record = core_edge_record;
  g.user.face_not_meshed = core_face_not_meshed;
  g.user.progress = core_progress;
  g.tags.point = core_point_tag;
  g.tags.face = core_face_tag;
  g.tags.edge_required = core_edge_required;
  g.tags.edge = core_edge_tag;
  // The pass's share of the run's progress; the post-processing has the rest.
  const bool short_rest = !session->correct_surface_intersections ||
                          (session->patch_independent != 0 && std::strcmp(session->work->xos.element, "p1") == 0);
  g.progress_factor = short_rest ? 1.1 : 1.25;
  g.automatic_memory = (session->flags & kPxrUnlimitedPatchPoints) != 0;
  g.patch_independent = session->patch_independent != 0;
  // The periodic hooks are installed by a function of their own, on the same session.
  pxr_install_periodic_adapters(session);
  g.volume_proximity = pxr_older_volume_proximity;
  g.volume_tetrahedra = pxr_older_volume_tetrahedra;
  g.volume_free_wires = pxr_volume_free_wires;
  g.cad_vertex_point = pxr_cad_vertex_point;
  // The hook is given the work block but the routine wants the session, so a lambda without
  // captures passes it on.
  g.wire_end_sizes = [](xow *w) { return pxr_lower_face_vertex_sizes_at_curve_ends(w->session); };
}

// Builds the face records, then the edge records, from the user's callbacks. Returns -1 without
// tables and -5 when memory runs out; if the faces fail, the edge records are not touched.
int pxr_build_local_size_records(quorvane_plexura_session_t *session) {
  pxr_legacy_tables *t = session ? session->legacy : nullptr;
  if (!t) return -1;
  if (int s = fill_records(session->size_callbacks[kPxrCallbackType5], t->face_count, t->face_id, t->face_sizes))
    return s;
  return fill_records(session->size_callbacks[kPxrCallbackType6], t->edge_count, t->edge_id, t->edge_sizes);
}

// Null unless the geometric size mode is 1 and the records were built. The pointer leads into the
// table and holds until the records are built again.
const pxr_local_geometric_size *pxr_face_local_size_record(const quorvane_plexura_session_t *session, int i) {
  const pxr_legacy_tables *t = tables_of(session);
  if (!t || !t->face_sizes || session->params.geometric_size_mode != 1 || i < 1 || i > t->face_count)
    return nullptr;
  return &t->face_sizes[i];
}

// i is the edge's own number in the table, unlike the face and place pair used by the evaluators.
const pxr_local_geometric_size *pxr_edge_local_size_record(const quorvane_plexura_session_t *session, int i) {
  const pxr_legacy_tables *t = tables_of(session);
  if (!t || !t->edge_sizes || session->params.geometric_size_mode != 1 || i < 1 || i > t->edge_count)
    return nullptr;
  return &t->edge_sizes[i];
}

// Offers the user's callback the present size and takes its answer only if the call succeeds with
// a positive value: with size 2, an answer of 0 leaves 2 and an answer of 0.5 gives 0.5. The
// session itself must not be null, as its callback is read before the tables are tested.
void pxr_user_size_at_cad_point(const quorvane_plexura_session_t *session, int i, double *size) {
  const pxr_legacy_tables *t = tables_of(session);
  const pxr_size_callback &cb = session->size_callbacks[kPxrCallbackPoint];
  if (!t || !cb.function || i < 1 || i > t->point_count) return;
  // The callback works on a copy, so a failing call cannot spoil *size.
  double v = *size;
  const quorvane_status_t s =
      reinterpret_cast<quorvane_plexura_iso_cad_point_fn>(cb.function)(t->point_ids[i], &v, cb.user_data);
  keep_positive(s, v, size);
}

void pxr_user_size_on_face_edge(const quorvane_plexura_session_t *session, int i, int j, double t, double *size) {
  const pxr_size_callback &cb = session->size_callbacks[kPxrCallbackEdge];
  // The edge is looked up only when there is a callback, which spares the CAD query in runs
  // without user sizes.
  quorvane_cad_edge_t *edge = cb.function ? face_edge(tables_of(session), i, j) : nullptr;
  int id = 0;
  // The user knows the edge by its CAD id, so that is passed to the callback in place of i and j.
  if (!edge || quorvane_cad_edge_get_id(edge, &id) != QUORVANE_STATUS_OK) return;
  double v = *size;
  const quorvane_status_t s = reinterpret_cast<quorvane_plexura_iso_cad_edge_fn>(cb.function)(id, t, &v, cb.user_data);
  keep_positive(s, v, size);
}

void pxr_user_size_on_face(const quorvane_plexura_session_t *session, int i, const double uv[2], double *size) {
  const pxr_legacy_tables *t = tables_of(session);
  const pxr_size_callback &cb = session->size_callbacks[kPxrCallbackFace];
  int id = 0;
  // The table number is turned into the user's face id; a face without an id keeps its size.
  if (!t || !cb.function || !qv::int_map_find(t->face_id, i, &id)) return;
  double v = *size;
  const quorvane_status_t s = reinterpret_cast<quorvane_plexura_iso_cad_face_fn>(cb.function)(id, uv, &v, cb.user_data);
  keep_positive(s, v, size);
}

void pxr_cad_point_tag(const quorvane_plexura_session_t *session, int i, int *tag) {
  const pxr_legacy_tables *t = tables_of(session);
  // An untagged point of a CAD that uses vertex tags is keyed apart (negative): no tag.
  *tag = t && t->point_keys && i >= 1 && i <= t->point_count ? std::max(t->point_keys[i], 0) : 0;
}

void pxr_cad_edge_tag(const quorvane_plexura_session_t *session, int i, int *tag) {
  const pxr_legacy_tables *t = tables_of(session);
  *tag = 0;
  // Set back to 0 on failure, so the result does not depend on what a failed query left in tag.
  if (t && i >= 1 && i <= t->edge_count && quorvane_cad_edge_get_tag(t->edges[i], tag) != QUORVANE_STATUS_OK) *tag = 0;
}

void pxr_cad_face_tag(const quorvane_plexura_session_t *session, int i, int *tag) {
  const pxr_legacy_tables *t = tables_of(session);
  *tag = 0;
  // As for edges, a face number out of range or a failed query gives tag 0.
  if (t && i >= 1 && i <= t->face_count && quorvane_cad_face_get_tag(t->faces[i], tag) != QUORVANE_STATUS_OK) *tag = 0;
}

// An edge counts as required when the session's dcad holds a discretisation for it, or else when
// the edge itself carries property 8. An edge that cannot be found gives 0.
int pxr_core_edge_has_required_discretisation(const quorvane_plexura_session_t *session, int i, int j) {
  quorvane_cad_edge_t *edge = face_edge(tables_of(session), i, j);
  if (!edge) return 0;
  quorvane_dcad_edge_discretization_t *disc = nullptr;
  if (session->dcad && quorvane_dcad_query_edge_discretization(session->dcad, edge, &disc) == QUORVANE_STATUS_OK &&
      disc)
    return 1;
  return has_property(edge, 8) ? 1 : 0;
}

// Sorts an edge into kind 1 (property 2), kind 2 (property 4) or 0. Property 2 is tested first, so
// an edge with both is kind 1.
void pxr_core_edge_required_kind(const quorvane_plexura_session_t *session, int i, int *kind) {
  const pxr_legacy_tables *t = tables_of(session);
  *kind = 0;
  if (!t || i < 1 || i > t->edge_count || !t->edges[i]) return;
  *kind = has_property(t->edges[i], 2) ? 1 : has_property(t->edges[i], 4) ? 2 : 0;
}

// Reports no segment count for any edge: the answer is 0 whatever the arguments.
void pxr_core_edge_segment_count(const quorvane_plexura_session_t *, int, int, int *count) { *count = 0; }

// Switches the older core to the element kind chosen for face i and returns its work block in each
// case. Kinds other than 0 and 1, and faces without a kind, leave the present element as it is, so
// the element of an earlier call stays in force.
xow *pxr_core_set_face_element_kind(quorvane_plexura_session_t *session, int i) {
  const pxr_legacy_tables *t = tables_of(session);
  xow *w = session->work;
  if (!t || !t->face_element_kinds || i < 1 || i > t->face_count) return w;
  const int kind = t->face_element_kinds[i];
  const char *text = kind == 0 ? "p1" : kind == 1 ? "q1.0" : nullptr;
  if (text) {
    // Written to both settings blocks, because xos and xo2d each keep their own copy and the two
    // must agree.
    std::snprintf(w->xos.element, sizeof w->xos.element, "%s", text);
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "%s", text);
  }
  return w;
}

// Hooks that do nothing: the size given to the anisotropic one comes back unchanged.
void pxr_noop_size_hook_a(xow *) {}
void pxr_noop_aniso_face_size_hook(xow *, int, double, double *) {}
void pxr_noop_size_hook_b(xow *) {}

// Gives the geometric size on a wire at parameter t: a radius of curvature, scaled by the local
// record or by the global factor, then held within hgeomin and hgeomax. Returns 0 with the size
// set, the status of a failed curve evaluation, or -1 for zero speed or an unknown flag; on
// failure the size remains 1e38.
int set_hgeoc_session(quorvane_plexura_session_t *session, quorvane_cad_wire_t *curve,
                      const pxr_local_geometric_size *record, double *size, double t) {
  xow *w = session->work;
  *size = kUnset;
  double b = 0;
  switch (w->xos.hgeo_flag) {
    // Geometric sizes are off: the caller gets 0 and the unset size.
    case 0:
      return 0;
    case 1:
    case 11: {
      double xyz[3], d1[3], d2[3], c[3];
      if (int s = quorvane_cad_wire_curve(curve, t, xyz, d1, d2)) return s;
      // Curvature is |d1 x d2| / |d1|^3. On a circle of radius 10 with d1 = (0, 10, 0) and d2 =
      // (-10, 0, 0), the product has length 100 and the cube is 1000, so kappa is 0.1 and b is 10.
      const double speed = std::sqrt(qv::dot3(d1, d1));
      const double cube = speed * speed * speed;
      // With no speed the curvature is undefined and the division below would fail.
      if (cube == 0) return -1;
      qv::cross3(d1, d2, c);
      const double kappa = std::sqrt(qv::dot3(c, c)) / cube;
      // kappamin bounds the radius on straight stretches: with kappa 0 and kappamin 0.001, b is
      // 1000 instead of infinite.
      b = 1 / std::fmax(w->xos_glo.kappamin, kappa);
      break;
    }
    case 2:
      // No curvature is evaluated; a size of 0 lets the bounds below decide.
      b = 0;
      break;
    default:
      std::snprintf(w->error.text, sizeof w->error.text, "set_hgeoc: hgeo_flag=%d\n", w->xos.hgeo_flag);
      return -1;
  }
  const double hmin = w->xos.hgeomin, hmax = w->xos.hgeomax;
  // A local record brings its own angle factor, two_sin, which takes the place of lambdac, and its
  // own bounds, of which a value of 0 or less is ignored.
  if (record) {
    b *= record->two_sin;
    double d = b;
    // The record's minimum is tested first. With a radius of 10 and two_sin 0.3, b is 3; a minimum
    // of 4 raises d to 4, and without a minimum a maximum of 2 lowers it to 2.
    if (record->minimum > 0 && record->minimum > b)
      d = record->minimum;
    else if (record->maximum > 0 && record->maximum < b)
      d = record->maximum;
    // The global bounds come after the record's and so have the last word: with bounds 1 and 3,
    // the 4 from a record's minimum ends as 3.
    if (d < hmin)
      *size = std::fmin(hmin, hmax);
    else if (d > hmax)
      *size = hmin > hmax ? hmin : hmax;
    else
      *size = d;
    return 0;
  }
  // Without a record the global factor applies: radius 10 and lambdac 0.5 give 5, which bounds of
  // 1 and 4 bring down to 4.
  b *= w->xos_glo.lambdac;
  *size = b < hmin ? hmin : std::fmin(b, hmax);
  return 0;
}
