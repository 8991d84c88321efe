// CAD edges: curves in a face's parameter plane, their ready-made variants
// (finite differences, segment, affine image, polyline), support vertices
// and original geometry.

#include <algorithm>
#include <cstring>

#include "core/src/cad/cad_internal.h"

namespace qv::cad {
namespace {

// An edge of no face with one reference.
quorvane_cad_edge_t *edge_create(int id, double tmin, double tmax, quorvane_cad_curv_fn curve, void *user_data) {
  // Fields not set here, such as the face, the support set and the callbacks, rely on the
  // allocation being zeroed. A null face marks an edge that counts its own references.
  auto *edge = alloc_array<quorvane_cad_edge_t>(1);
  if (!edge) return nullptr;
  edge->id = id;
  edge->tmin = tmin;
  edge->tmax = tmax;
  edge->curve = curve;
  edge->user_data = user_data;
  edge->references = 1;
  return edge;
}

// Hands an edge of no face to a face: its references become the face's.
bool edge_adopt(quorvane_cad_edge_t *edge, quorvane_cad_face_t *face) {
  // The append is the step that can fail, so it comes first and a failure leaves the edge as it
  // was. Afterwards the references are counted on the face: an edge with 3 references adds 3 there
  // and its own count drops to 0.
  if (!ptr_list_append(face->edges, edge)) return false;
  edge->face = face;
  edge->flags |= kEdgeOwned;
  face_retain(face, edge->references > 0 ? edge->references : 1);
  edge->references = 0;
  return true;
}

// Frees an edge that never left its constructor, keeping whatever its user
// data refers to.
quorvane_cad_edge_t *edge_abandon(quorvane_cad_edge_t *edge) {
  // The user data stays with whoever passed it in. The null result lets a constructor clean up and
  // fail in one return statement.
  edge->delete_function = nullptr;
  edge_free_storage(edge);
  return nullptr;
}

// Attaches a new edge to its face when it has one.
quorvane_cad_edge_t *edge_finish(quorvane_cad_edge_t *edge, quorvane_cad_face_t *face) {
  if (face && !edge_adopt(edge, face)) return edge_abandon(edge);
  return edge;
}

// ---- Support sets ----

EdgeSupportSet *support_new(int count) {
  // The set starts with one share, that of the edge asking for it. Each vertex takes 1 double in
  // t, 2 in uv and 3 in xyz, so 4 vertices need 4, 8 and 12. With count 0 the arrays stay null,
  // the same state support_resize leaves for an emptied set.
  auto *set = alloc_array<EdgeSupportSet>(1);
  if (!set) return nullptr;
  set->shares = 1;
  if (count == 0) return set;
  set->t = alloc_array<double>(count);
  set->uv = alloc_array<double>(2LL * count);
  set->xyz = alloc_array<double>(3LL * count);
  if (!set->t || !set->uv || !set->xyz) {
    quorvane_free(set->t);
    quorvane_free(set->uv);
    quorvane_free(set->xyz);
    quorvane_free(set);
    return nullptr;
  }
  set->count = count;
  return set;
}

// Gives back one share. The arrays go with the last one, because copies of an edge point at the
// same set.
void support_release(EdgeSupportSet *set) {
  if (!set || --set->shares > 0) return;
  quorvane_free(set->t);
  quorvane_free(set->uv);
  quorvane_free(set->xyz);
  quorvane_free(set);
}

// Resizes one array; a shrink that the allocator refuses keeps the larger block.
bool resize(double *&array, long long count, bool shrinking) {
  // The pointer is replaced only when a block came back, so a refused growth leaves the old array
  // usable.
  double *resized = realloc_array(array, count);
  if (resized) array = resized;
  return resized || shrinking;
}

// Works in place, so the set must have a single share; quorvane_cad_edge_set_support_vertex_count
// checks that before calling.
int support_resize(EdgeSupportSet *set, int count) {
  if (count == set->count) return QUORVANE_STATUS_OK;
  // Zero is handled apart because a null result from a zero-size reallocation would look like a
  // failure.
  if (count == 0) {
    quorvane_free(set->t);
    quorvane_free(set->uv);
    quorvane_free(set->xyz);
    set->t = set->uv = set->xyz = nullptr;
    set->count = 0;
    return QUORVANE_STATUS_OK;
  }
  const bool shrinking = count < set->count;
  // Count changes only when all three arrays are large enough. If t grows and uv does not, t is
  // merely longer than needed and the set still describes its old vertices.
  bool ok = resize(set->t, count, shrinking);
  ok = resize(set->uv, 2LL * count, shrinking) && ok;
  ok = resize(set->xyz, 3LL * count, shrinking) && ok;
  if (!ok) return QUORVANE_STATUS_NOMEM;
  set->count = count;
  return QUORVANE_STATUS_OK;
}

// ---- Finite differences and segments ----

struct FiniteDifferenceCurve {
  // The wrapped curve and its data are held as bare pointers; the record neither copies nor frees
  // what they refer to.
  quorvane_cad_curv_fn curve;
  void *user_data;
  double h;
  double tmin;
  double tmax;
};

// End points in the parameter plane, reached at t = 0 and t = 1.
struct SegmentCurve {
  double uv0[2];
  double uv1[2];
};

// Nothing in the union tells which member is in use. The edge's curve function decides:
// finite_difference_curve reads fd and segment_curve reads segment, so the two must be paired
// correctly when the edge is made. Both kinds can then share one clone and one free function.
union EdgeRecord {
  FiniteDifferenceCurve fd;
  SegmentCurve segment;
};

void edge_record_free(void *record) { quorvane_free(record); }

// Fills out with the first three-point stencil of finite differences that
// stays inside the range; false when none does.
bool second_difference_stencil(const FiniteDifferenceCurve &c, double t, double s[3]) {
  const double h = c.h;
  // Centred samples are preferred, then forward, then backward. With a range of 0 to 1 and h =
  // 0.001, t = 0.5 gives 0.499, 0.5, 0.501, while t = 1 gives 1, 0.999, 0.998. The descending
  // order does no harm, as the second difference weights both outer samples alike.
  if (t - h >= c.tmin && t + h <= c.tmax) {
    s[0] = t - h, s[1] = t, s[2] = t + h;
  } else if (t + 2 * h <= c.tmax) {
    s[0] = t, s[1] = t + h, s[2] = t + 2 * h;
  } else if (t - 2 * h >= c.tmin) {
    s[0] = t, s[1] = t - h, s[2] = t - 2 * h;
  } else {
    return false;
  }
  return true;
}

// Two samples h apart, centred when half a step fits on both sides. Here they must ascend, because
// the caller divides f[1] - f[0] by +h: at t = 1 with h = 0.001 they are 0.999 and 1, and swapping
// them would flip the sign of the derivative.
bool first_difference_stencil(const FiniteDifferenceCurve &c, double t, double s[2]) {
  const double h = c.h;
  if (t - h / 2 >= c.tmin && t + h / 2 <= c.tmax) {
    s[0] = t - h / 2, s[1] = t + h / 2;
  } else if (t + h <= c.tmax) {
    s[0] = t, s[1] = t + h;
  } else if (t - h >= c.tmin) {
    s[0] = t - h, s[1] = t;
  } else {
    return false;
  }
  return true;
}

// Builds both derivatives from positions alone, so the wrapped curve is asked for uv and gets null
// for the rest. Each output is optional; asking for all three costs six calls of the wrapped
// curve.
int finite_difference_curve(double t, double uv[2], double uv_t[2], double uv_tt[2], void *user_data) {
  const auto &c = static_cast<const EdgeRecord *>(user_data)->fd;
  double f[3][2];
  auto sample = [&](int count, const double *at) {
    for (int i = 0; i < count; ++i) {
      const int status = c.curve(at[i], f[i], nullptr, nullptr, c.user_data);
      if (status != QUORVANE_STATUS_OK) return status;
    }
    return QUORVANE_STATUS_OK;
  };
  if (uv_tt) {
    double s[3];
    // A very short range may hold no stencil. For 0 to 1e-7 the step is 1e-7, and t = 0 has no
    // room for three samples, so the call ends with an error before uv is evaluated.
    if (!second_difference_stencil(c, t, s)) {
      uv_tt[0] = uv_tt[1] = 0.0;
      return QUORVANE_STATUS_ERROR;
    }
    if (const int status = sample(3, s); status != QUORVANE_STATUS_OK) return status;
    // For a coordinate equal to t * t, with h = 0.5 at t = 1, the samples are 0.25, 1 and 2.25,
    // which gives (0.25 - 2 + 2.25) / 0.25 = 2.
    for (int k = 0; k < 2; ++k) uv_tt[k] = (f[0][k] - 2 * f[1][k] + f[2][k]) / (c.h * c.h);
  }
  if (uv_t) {
    double s[2];
    if (!first_difference_stencil(c, t, s)) {
      uv_t[0] = uv_t[1] = 0.0;
      return QUORVANE_STATUS_ERROR;
    }
    if (const int status = sample(2, s); status != QUORVANE_STATUS_OK) return status;
    for (int k = 0; k < 2; ++k) uv_t[k] = (f[1][k] - f[0][k]) / c.h;
  }
  // The stencils need not contain t itself, so the position takes a call of its own.
  return uv ? c.curve(t, uv, nullptr, nullptr, c.user_data) : QUORVANE_STATUS_OK;
}

// From (0, 0) to (4, 2), t = 0.25 gives uv (1, 0.5) and the constant uv_t (4, 2).
int segment_curve(double t, double uv[2], double uv_t[2], double uv_tt[2], void *user_data) {
  const auto &s = static_cast<const EdgeRecord *>(user_data)->segment;
  for (int k = 0; k < 2; ++k) {
    if (uv) uv[k] = (1 - t) * s.uv0[k] + t * s.uv1[k];
    if (uv_t) uv_t[k] = s.uv1[k] - s.uv0[k];
    if (uv_tt) uv_tt[k] = 0.0;
  }
  return QUORVANE_STATUS_OK;
}

// An edge whose curve is evaluated from an owned record.
quorvane_cad_edge_t *edge_with_record(quorvane_cad_face_t *face, int id, double tmin, double tmax,
                                      quorvane_cad_curv_fn curve, const EdgeRecord &record) {
  // The record is copied to the heap because the edge keeps pointing at it after this call. It is
  // freed by hand until delete_function is set; from then on releasing the edge frees it. A null
  // face is allowed and leaves an edge of no face with one reference.
  auto *copy = alloc_array<EdgeRecord>(1);
  if (!copy) return nullptr;
  *copy = record;
  quorvane_cad_edge_t *edge = edge_create(id, tmin, tmax, curve, copy);
  if (!edge) {
    quorvane_free(copy);
    return nullptr;
  }
  edge->delete_function = edge_record_free;
  edge->clone_function = edge_record_clone;
  if (face && !edge_adopt(edge, face)) {
    edge_release(edge);  // the record goes with it
    return nullptr;
  }
  return edge;
}

// ---- Affine images ----

struct EdgeAffine {
  double su;
  double sv;
  double tu;
  double tv;
  // A counted reference, given back by edge_affine_release.
  quorvane_cad_edge_t *source;
};

// Evaluates the source with the source's own user data, then maps the result in place. With scale
// (2, 3) and shift (10, 20), the point (1, 1) becomes (12, 23) and a uv_t of (1, 1) becomes (2,
// 3), since the shift has no part in it.
int edge_affine_curve(double t, double uv[2], double uv_t[2], double uv_tt[2], void *user_data) {
  const auto *a = static_cast<const EdgeAffine *>(user_data);
  if (!a || !a->source->curve) return QUORVANE_STATUS_ERROR;
  const int status = a->source->curve(t, uv, uv_t, uv_tt, a->source->user_data);
  if (status != QUORVANE_STATUS_OK) return status;
  if (uv) uv[0] = a->su * uv[0] + a->tu, uv[1] = a->sv * uv[1] + a->tv;
  if (uv_t) uv_t[0] *= a->su, uv_t[1] *= a->sv;
  if (uv_tt) uv_tt[0] *= a->su * a->su, uv_tt[1] *= a->sv * a->sv;
  return QUORVANE_STATUS_OK;
}

// An image keeps the parameter of its source, so t is passed on unchanged. A source that has a
// geometry callback of its own passes the question further back.
int edge_affine_geometry(quorvane_cad_edge_t *edge, double t, quorvane_cad_edge_t **original, double *original_t,
                         double *lower_t, double *upper_t) {
  const auto *a = static_cast<const EdgeAffine *>(edge->user_data);
  if (!a) return QUORVANE_STATUS_ERROR;
  return quorvane_cad_edge_get_original_geometry(a->source, t, original, original_t, lower_t, upper_t);
}

void edge_affine_release(void *record) {
  if (!record) return;
  // The source is read from the record, so its reference has to be given back before the record is
  // freed.
  quorvane_cad_edge_delete(static_cast<EdgeAffine *>(record)->source);
  quorvane_free(record);
}

// ---- Polylines ----

struct Polyline {
  int n;
  double *t;
  double *uv;
  double *xyz;  // NULL without 3-D points
  double *p;    // original parameters, NULL without
  // Runs are stretches of consecutive points with the same original edge. run_starts holds the
  // index of each run's first point in ascending order, and run_edges a counted reference on its
  // edge. Both arrays have room for n runs, the case where the edge changes at each point.
  int run_count;
  quorvane_cad_edge_t **run_edges;
  int *run_starts;
  int shares;
};

// Serves as the delete function of polyline edges and as the clean-up of a record that
// polyline_new could not finish.
void polyline_release(void *record) {
  auto *line = static_cast<Polyline *>(record);
  if (!line || --line->shares > 0) return;
  for (int i = 0; i < line->run_count; ++i) quorvane_cad_edge_delete(line->run_edges[i]);
  quorvane_free(line->t);
  quorvane_free(line->uv);
  quorvane_free(line->xyz);
  quorvane_free(line->p);
  quorvane_free(line->run_edges);
  quorvane_free(line->run_starts);
  quorvane_free(line);
}

// Copies of a polyline edge use the same record with one more share, so cloning needs no memory.
// This relies on the points staying as polyline_new left them.
void *polyline_share(void *record) {
  if (record) ++static_cast<Polyline *>(record)->shares;
  return record;
}

PolylineView polyline_view(const Polyline &line, int dim) {
  return {line.n, dim, line.t, dim == 2 ? line.uv : line.xyz};
}

int polyline_curve(double t, double uv[2], double uv_t[2], double uv_tt[2], void *user_data) {
  polyline_evaluate(polyline_view(*static_cast<const Polyline *>(user_data), 2), t, uv, uv_t, uv_tt);
  return QUORVANE_STATUS_OK;
}

// Installed only when 3-D points were given, so the xyz array exists here. Its parameter is the
// same as for the plane curve: chord length measured in uv, not in space.
int polyline_curve3d(double t, double xyz[3], void *user_data) {
  if (!xyz) return QUORVANE_STATUS_ERROR;
  polyline_evaluate(polyline_view(*static_cast<const Polyline *>(user_data), 3), t, xyz, nullptr, nullptr);
  return QUORVANE_STATUS_OK;
}

// Lends the record's own arrays rather than copies, so they last only as long as the record.
// Without 3-D points xyz comes back null and the status is still OK.
int polyline_support(quorvane_cad_edge_t *edge, int *count, double **t, double **uv, double **xyz) {
  const auto *line = static_cast<const Polyline *>(edge->user_data);
  if (!line || !count) return QUORVANE_STATUS_ERROR;
  *count = line->n;
  if (t) *t = line->t;
  if (uv) *uv = line->uv;
  if (xyz) *xyz = line->xyz;
  return QUORVANE_STATUS_OK;
}

// Needs both the runs and the original parameters, which is why the constructor installs it only
// when it was given both.
int polyline_geometry(quorvane_cad_edge_t *edge, double t, quorvane_cad_edge_t **original, double *original_t,
                      double *lower_t, double *upper_t) {
  const auto *line = static_cast<const Polyline *>(edge->user_data);
  const int lo = polyline_segment(polyline_view(*line, 2), t);
  const int hi = std::min(lo + 1, line->n - 1);
  // The wanted run is the last one that starts at or before point lo. With run_starts 0 and 3, lo
  // = 2 belongs to run 0 and lo = 4 to run 1.
  int run = 0;
  while (run + 1 < line->run_count && line->run_starts[run + 1] <= lo) ++run;
  double s = 0.0;
  if (original_t) {
    const double length = line->t[hi] - line->t[lo];
    // A span has zero length where points coincide or the original edge changes; w = 0 then takes
    // its first point's parameter. Otherwise it interpolates: a quarter of the way from 2 to 6
    // gives 3.
    const double w = length > 0 ? (t - line->t[lo]) / length : 0.0;
    s = (1 - w) * line->p[lo] + w * line->p[hi];
    if (lower_t) *lower_t = std::min(line->p[lo], line->p[hi]);
    if (upper_t) *upper_t = std::max(line->p[lo], line->p[hi]);
  }
  return quorvane_cad_edge_get_original_geometry(line->run_edges[run], s, original, original_t, lower_t, upper_t);
}

template <class T>
bool copy_array(T *&to, const T *from, long long count) {
  to = alloc_array<T>(count);
  if (to) std::memcpy(to, from, sizeof(T) * static_cast<std::size_t>(count));
  return to != nullptr;
}

Polyline *polyline_new(int n, const double *uv, const double *xyz, quorvane_cad_edge_t *const *edges,
                       const double *parameters) {
  auto *line = alloc_array<Polyline>(1);
  if (!line) return nullptr;
  line->n = n;
  // Set before anything can fail, because polyline_release frees the record only when this count
  // falls to 0.
  line->shares = 1;
  bool ok = copy_array(line->uv, uv, 2LL * n) && (line->t = alloc_array<double>(n)) != nullptr;
  if (ok && xyz) ok = copy_array(line->xyz, xyz, 3LL * n);
  if (ok && parameters) ok = copy_array(line->p, parameters, n);
  if (ok && edges) {
    line->run_edges = alloc_array<quorvane_cad_edge_t *>(n);
    line->run_starts = alloc_array<int>(n);
    ok = line->run_edges && line->run_starts;
  }
  if (!ok) {
    polyline_release(line);
    return nullptr;
  }
  // With the edges as keys, the parameter does not advance where the original edge changes. The
  // points (0, 0), (3, 4), (3, 4), (3, 10) on edges A, A, B, B get t = 0, 5, 5, 11.
  polyline_chord_parameters(n, 2, uv, edges, line->t);
  for (int i = 0; edges && i < n; ++i) {
    // Only neighbours are compared, so the edges A, A, B, A make three runs starting at 0, 2 and
    // 3. A is then referenced twice, and polyline_release gives back both references.
    if (i > 0 && edges[i] == edges[i - 1]) continue;
    line->run_starts[line->run_count] = i;
    line->run_edges[line->run_count++] = quorvane_cad_edge_clone(edges[i]);
  }
  return line;
}

}  // namespace

// A flat copy: the clone of a finite-difference record goes on calling the same curve with the
// same user data.
void *edge_record_clone(void *record) {
  if (!record) return nullptr;
  auto *copy = alloc_array<EdgeRecord>(1);
  if (copy) *copy = *static_cast<EdgeRecord *>(record);
  return copy;
}

void *edge_affine_clone(void *record) {
  if (!record) return nullptr;
  auto *copy = alloc_array<EdgeAffine>(1);
  if (!copy) return nullptr;
  *copy = *static_cast<EdgeAffine *>(record);
  // The copied record names the same source and will give back a reference when released, so it
  // takes one of its own here.
  quorvane_cad_edge_clone(copy->source);
  return copy;
}

void edge_run_delete_function(quorvane_cad_edge_t *edge) {
  // The flag is raised before the callback runs, so that a delete function which deletes this
  // faceless edge again does not start a second release.
  edge->flags |= kEdgeReleasing;
  quorvane_cad_delete_fn del = edge->delete_function;
  edge->delete_function = nullptr;  // runs once
  if (del) del(edge->user_data);
}

// Leaves the user data alone, so edge_release runs the delete function first, while the edge is
// still intact.
void edge_free_storage(quorvane_cad_edge_t *edge) {
  support_release(edge->support);
  int_array_free(edge->original_ids);
  quorvane_free(edge);
}

void edge_release(quorvane_cad_edge_t *edge) {
  edge_run_delete_function(edge);
  edge_free_storage(edge);
}

}  // namespace qv::cad

using namespace qv::cad;

extern "C" {

quorvane_cad_edge_t *quorvane_cad_edge_new(quorvane_cad_face_t *face, int id, double tmin, double tmax,
                                           quorvane_cad_curv_fn curv, void *user_data) {
  if (!face) return nullptr;
  quorvane_cad_edge_t *edge = edge_create(id, tmin, tmax, curv, user_data);
  return edge ? edge_finish(edge, face) : nullptr;
}

quorvane_cad_edge_t *quorvane_cad_edge_new0(quorvane_cad_face_t *face, int id, double tmin, double tmax,
                                            quorvane_cad_curv_fn curv, void *user_data) {
  if (!face || !curv) return nullptr;
  EdgeRecord record{};
  // The step is a thousandth of the range but at least 1e-7, since the derivatives divide by it. A
  // range of 0 to 2 gives 0.002; a range of 0 to 0.00001 would give 1e-8 and is raised to 1e-7.
  record.fd = {curv, user_data, std::max(0.001 * (tmax - tmin), 1e-7), tmin, tmax};
  quorvane_cad_edge_t *edge = edge_with_record(face, id, tmin, tmax, finite_difference_curve, record);
  if (edge) edge->flags |= kEdgeFiniteDifferences;
  return edge;
}

quorvane_cad_edge_t *quorvane_cad_edge_new_segment(quorvane_cad_face_t *face, int id, const double uv0[2],
                                                   const double uv1[2]) {
  if (!uv0 || !uv1) return nullptr;
  EdgeRecord record{};
  record.segment = {{uv0[0], uv0[1]}, {uv1[0], uv1[1]}};
  return edge_with_record(face, id, 0.0, 1.0, segment_curve, record);
}

// On success the image takes over the caller's reference on source instead of adding one, and
// gives it back when it is released. The parameter range, tag, orientation and properties start
// out as those of the source.
quorvane_cad_edge_t *quorvane_cad_edge_new_afftrans(quorvane_cad_face_t *face, quorvane_cad_edge_t *source, int id,
                                                    const double scale[2], const double shift[2]) {
  if (!source || !scale || !shift) return nullptr;
  auto *record = qv::alloc_array<EdgeAffine>(1);
  if (!record) return nullptr;
  *record = {scale[0], scale[1], shift[0], shift[1], source};
  quorvane_cad_edge_t *edge = edge_create(id, source->tmin, source->tmax, edge_affine_curve, record);
  if (!edge) {
    quorvane_free(record);
    return nullptr;
  }
  edge->tag = source->tag;
  edge->orientation = source->orientation;
  edge->properties = source->properties;
  edge->flags |= source->flags & kEdgeFiniteDifferences;
  edge->delete_function = edge_affine_release;
  edge->clone_function = edge_affine_clone;
  edge->original_geometry = edge_affine_geometry;
  int original_count = 0;
  quorvane_cad_edge_get_original_id_count(source, &original_count);
  bool ok = true;
  for (int i = 1; ok && i <= original_count; ++i) {
    int original = 0;
    quorvane_cad_edge_get_original_id(source, i, &original);
    ok = quorvane_cad_edge_add_original_id(edge, original) == QUORVANE_STATUS_OK;
  }
  // Adoption comes last: once a face lists the edge, the failure path below could not free it
  // without leaving the face a dangling entry.
  if (ok && face) ok = edge_adopt(edge, face);
  if (!ok) {
    // The caller keeps its reference on the source.
    edge_abandon(edge);
    // Abandoning the edge does not run edge_affine_release, so the record is freed here and the
    // source's count stays untouched.
    quorvane_free(record);
    return nullptr;
  }
  return edge;
}

quorvane_cad_edge_t *quorvane_cad_edge_new_newton1(quorvane_cad_face_t *face, int id, int n, const double *uv,
                                                   const double *xyz) {
  return quorvane_cad_edge_new_newton1_with_ea(face, id, n, uv, xyz, nullptr, nullptr);
}

quorvane_cad_edge_t *quorvane_cad_edge_new_newton1_with_ea(quorvane_cad_face_t *face, int id, int n,
                                                           const double *uv, const double *xyz,
                                                           quorvane_cad_edge_t *const *original_edges,
                                                           const double *original_parameters) {
  if (!face || n < 1 || !uv) return nullptr;
  Polyline *line = polyline_new(n, uv, xyz, original_edges, original_parameters);
  if (!line) return nullptr;
  // The range ends at the total chord length; a single point gives the range 0 to 0.
  quorvane_cad_edge_t *edge = edge_create(id, 0.0, line->t[n - 1], polyline_curve, line);
  if (!edge) {
    polyline_release(line);
    return nullptr;
  }
  if (xyz) {
    edge->curve3d = polyline_curve3d;
    // This second pointer to the record takes no share of its own. It stays valid because the
    // edge's user data holds one.
    edge->curve3d_user_data = line;
  }
  edge->delete_function = polyline_release;
  edge->clone_function = polyline_share;
  if (original_edges && original_parameters) edge->original_geometry = polyline_geometry;
  edge->support_provider = polyline_support;
  if (!edge_adopt(edge, face)) {
    edge_release(edge);  // releases the polyline with it
    return nullptr;
  }
  return edge;
}

// Makes a separate edge with one reference and no face, whereas quorvane_cad_edge_clone counts one
// more reference on the same edge.
quorvane_cad_edge_t *quorvane_cad_edge_new_copy(quorvane_cad_edge_t *edge) {
  if (!edge) return nullptr;
  auto *copy = qv::alloc_array<quorvane_cad_edge_t>(1);
  if (!copy) return nullptr;
  *copy = *edge;
  copy->face = nullptr;
  copy->flags &= static_cast<unsigned char>(~(kEdgeOwned | kEdgeReleasing));
  copy->references = 1;
  // The assignment above borrowed the source's support pointer. It stays cleared until nothing can
  // fail any more, so that edge_abandon gives back no share the copy never took.
  copy->support = nullptr;
  void *user_data = nullptr;
  // original_id_copy overwrites the borrowed list pointer before it allocates, so a failure cannot
  // free the source's list. Cloning the user data comes last, so no later failure can strand the
  // clone.
  if (!original_id_copy(edge->original_ids, &copy->original_ids) ||
      !clone_user_data(edge->clone_function, edge->user_data, &user_data)) {
    edge_abandon(copy);
    return nullptr;
  }
  copy->user_data = user_data;
  copy->support = edge->support;
  if (copy->support) ++copy->support->shares;
  return copy;
}

// An edge that already has a face is refused, so it cannot move between faces. When memory runs
// out the edge stays without a face and keeps its references.
quorvane_status_t quorvane_cad_edge_attach(quorvane_cad_edge_t *edge, quorvane_cad_face_t *face) {
  if (!edge || !face || edge->face) return QUORVANE_STATUS_ERROR;
  return edge_adopt(edge, face) ? QUORVANE_STATUS_OK : QUORVANE_STATUS_NOMEM;
}

quorvane_cad_edge_t *quorvane_cad_edge_clone(quorvane_cad_edge_t *edge) {
  if (!edge) return nullptr;
  // An edge in a face lives as long as the face does, so its references are counted there.
  if (edge->face)
    face_retain(edge->face);
  else
    ++edge->references;
  return edge;
}

void quorvane_cad_edge_delete(quorvane_cad_edge_t *edge) {
  if (!edge) return;
  if (edge->face) {
    quorvane_cad_face_delete(edge->face);
    return;
  }
  // Tested before the count is touched, which is already 0 during a release and would otherwise go
  // negative.
  if (edge->flags & kEdgeReleasing) return;
  if (--edge->references == 0) edge_release(edge);
}

// The last macro argument is an extra action: the edge tag and the extremity tags mark their kind
// of tag as used in the model, while the others pass an empty statement.
QV_CAD_INT_ACCESSORS(edge, id, id, (void)0)
QV_CAD_INT_ACCESSORS(edge, tag, tag, mark_tag_use(edge_model(e), kUseEdgeTag))
QV_CAD_INT_ACCESSORS(edge, uid, uid, (void)0)
QV_CAD_INT_ACCESSORS(edge, orientation, orientation, (void)0)
QV_CAD_INT_ACCESSORS(edge, coorientation, coorientation, (void)0)
QV_CAD_PAIR_ACCESSORS(edge, extremities, extremities, (void)0)
QV_CAD_PAIR_ACCESSORS(edge, extremities_tag, extremities_tag, mark_tag_use(edge_model(e), kUseVertexTag))
QV_CAD_PAIR_ACCESSORS(edge, extremities_required_property, extremities_required_property, (void)0)
QV_CAD_PAIR_ACCESSORS(edge, uv_extremities, uv_extremities, (void)0)
QV_CAD_ORIGINAL_ID_FUNCTIONS(edge)

quorvane_status_t quorvane_cad_edge_set_range(quorvane_cad_edge_t *edge, double tmin, double tmax) {
  if (!edge) return QUORVANE_STATUS_ERROR;
  edge->tmin = tmin;
  edge->tmax = tmax;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_get_range(quorvane_cad_edge_t *edge, double *tmin, double *tmax) {
  if (!edge || !tmin || !tmax) return QUORVANE_STATUS_ERROR;
  *tmin = edge->tmin;
  *tmax = edge->tmax;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_set_degenerated(quorvane_cad_edge_t *edge, int degenerated) {
  if (!edge) return QUORVANE_STATUS_ERROR;
  if (degenerated)
    edge->flags |= kEdgeDegenerated;
  else
    edge->flags &= static_cast<unsigned char>(~kEdgeDegenerated);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_get_degenerated(quorvane_cad_edge_t *edge, int *degenerated) {
  if (!edge || !degenerated) return QUORVANE_STATUS_ERROR;
  *degenerated = (edge->flags & kEdgeDegenerated) ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_set_property(quorvane_cad_edge_t *edge, int bits) {
  if (!edge) return QUORVANE_STATUS_ERROR;
  edge->properties |= bits;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_unset_property(quorvane_cad_edge_t *edge, int bits) {
  if (!edge) return QUORVANE_STATUS_ERROR;
  edge->properties &= ~bits;
  return QUORVANE_STATUS_OK;
}

// One common bit is enough: properties 5 asked with bits 6 share bit 4, so the answer is 1.
quorvane_status_t quorvane_cad_edge_query_property(quorvane_cad_edge_t *edge, int bits, int *any_set) {
  if (!edge || !any_set) return QUORVANE_STATUS_ERROR;
  *any_set = (edge->properties & bits) ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

// An edge of no face gives null with status OK, so the status alone does not tell whether there is
// a face.
quorvane_status_t quorvane_cad_edge_get_face(quorvane_cad_edge_t *edge, quorvane_cad_face_t **face) {
  if (!face) return QUORVANE_STATUS_ERROR;
  *face = nullptr;
  if (!edge) return QUORVANE_STATUS_ERROR;
  *face = edge->face;
  return QUORVANE_STATUS_OK;
}

// For a ready-made edge this gives the internal curve function and its record, not the function
// and data the caller supplied.
quorvane_status_t quorvane_cad_edge_get_curv(quorvane_cad_edge_t *edge, quorvane_cad_curv_fn *curv,
                                             void **user_data) {
  if (!edge || !curv || !user_data) return QUORVANE_STATUS_ERROR;
  *curv = edge->curve;
  *user_data = edge->user_data;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_get_wdef(quorvane_cad_edge_t *edge, int *with_derivatives) {
  if (!with_derivatives) return QUORVANE_STATUS_ERROR;
  *with_derivatives = 0;
  if (!edge) return QUORVANE_STATUS_ERROR;
  *with_derivatives = (edge->flags & kEdgeFiniteDifferences) ? 0 : 1;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_set_clone_function(quorvane_cad_edge_t *edge, quorvane_cad_clone_fn clone) {
  if (!edge) return QUORVANE_STATUS_ERROR;
  edge->clone_function = clone;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_set_delete_function(quorvane_cad_edge_t *edge, quorvane_cad_delete_fn del) {
  if (!edge) return QUORVANE_STATUS_ERROR;
  edge->delete_function = del;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_set_curve3d(quorvane_cad_edge_t *edge, quorvane_cad_curve3d_fn curve3d,
                                                void *user_data) {
  if (!edge) return QUORVANE_STATUS_ERROR;
  edge->curve3d = curve3d;
  edge->curve3d_user_data = user_data;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_get_curve3d(quorvane_cad_edge_t *edge, quorvane_cad_curve3d_fn *curve3d,
                                                void **user_data) {
  if (!edge || !curve3d || !user_data) return QUORVANE_STATUS_ERROR;
  *curve3d = edge->curve3d;
  *user_data = edge->curve3d_user_data;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_has_curve3d(quorvane_cad_edge_t *edge, int *has_curve3d) {
  if (!edge || !has_curve3d) return QUORVANE_STATUS_ERROR;
  *has_curve3d = edge->curve3d ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_curve(quorvane_cad_edge_t *edge, double t, double uv[2], double uv_t[2],
                                          double uv_tt[2]) {
  if (!edge || !edge->curve) return QUORVANE_STATUS_ERROR;
  // Zeroed first, so an output the curve function leaves alone reads 0 and not an old value of the
  // caller's.
  for (double *out : {uv, uv_t, uv_tt})
    if (out) out[0] = out[1] = 0.0;
  return edge->curve(t, uv, uv_t, uv_tt, edge->user_data);
}

quorvane_status_t quorvane_cad_edge_curve3d(quorvane_cad_edge_t *edge, double t, double xyz[3]) {
  if (!edge || !edge->curve3d) return QUORVANE_STATUS_ERROR;
  if (xyz) xyz[0] = xyz[1] = xyz[2] = 0.0;
  return edge->curve3d(t, xyz, edge->curve3d_user_data);
}

quorvane_status_t quorvane_cad_edge_set_support_vertex_count(quorvane_cad_edge_t *edge, int count) {
  if (!edge || count < 0) return QUORVANE_STATUS_ERROR;
  // Only a set that no copy shares may be resized in place. Otherwise this edge gets a new set and
  // the copies keep theirs.
  if (edge->support && edge->support->shares == 1) return support_resize(edge->support, count);
  EdgeSupportSet *set = support_new(count);
  support_release(edge->support);  // the share of a set used by copies
  edge->support = set;
  return set ? QUORVANE_STATUS_OK : QUORVANE_STATUS_NOMEM;
}

quorvane_status_t quorvane_cad_edge_set_support_vertex(quorvane_cad_edge_t *edge, int index, double t,
                                                       const double uv[2], const double xyz[3]) {
  if (!edge || !uv || !xyz || !edge->support || index < 1 || index > edge->support->count)
    return QUORVANE_STATUS_ERROR;
  EdgeSupportSet *set = edge->support;
  if (set->shares > 1) {
    // Copies keep the shared set; this edge writes into a private copy.
    EdgeSupportSet *own = support_new(set->count);
    if (!own) return QUORVANE_STATUS_NOMEM;
    std::memcpy(own->t, set->t, sizeof(double) * set->count);
    std::memcpy(own->uv, set->uv, sizeof(double) * 2 * set->count);
    std::memcpy(own->xyz, set->xyz, sizeof(double) * 3 * set->count);
    // The share is given back only after the arrays have been copied; the other holders keep the
    // set alive.
    support_release(set);
    edge->support = set = own;
  }
  // Indices count from 1: index 3 fills t[2], uv[4] to uv[5] and xyz[6] to xyz[8].
  const int i = index - 1;
  set->t[i] = t;
  std::memcpy(set->uv + 2 * i, uv, 2 * sizeof(double));
  std::memcpy(set->xyz + 3 * i, xyz, 3 * sizeof(double));
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_get_support_vertices(quorvane_cad_edge_t *edge, int *count, double **t,
                                                         double **uv, double **xyz) {
  if (!edge) return QUORVANE_STATUS_ERROR;
  const EdgeSupportSet *set = edge->support;
  // A set stored on the edge, even an empty one, takes precedence over the provider.
  if (!set) return edge->support_provider ? edge->support_provider(edge, count, t, uv, xyz) : QUORVANE_STATUS_ERROR;
  if (!count) return QUORVANE_STATUS_ERROR;
  *count = set->count;
  // These point into the edge's own set, so changing the vertex count later can move or free them.
  if (t) *t = set->t;
  if (uv) *uv = set->uv;
  if (xyz) *xyz = set->xyz;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_edge_get_original_geometry(quorvane_cad_edge_t *edge, double t,
                                                          quorvane_cad_edge_t **original, double *original_t,
                                                          double *lower_t, double *upper_t) {
  if (!edge) return QUORVANE_STATUS_ERROR;
  if (edge->original_geometry) return edge->original_geometry(edge, t, original, original_t, lower_t, upper_t);
  // An edge without a callback is its own original, which is where a chain of images and polylines
  // ends. No reference is added for the caller.
  if (original) *original = edge;
  for (double *out : {original_t, lower_t, upper_t})
    if (out) *out = t;
  return QUORVANE_STATUS_OK;
}

}  // extern "C"
