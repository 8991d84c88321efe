// The working CAD built from the input model: boxes from samples, coarse
// polylines of every edge use, required discretisations, isolated points,
// free wires; and the joining of two edge uses and removal of micro curves.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// The face's uv and xyz measures from its boxes, with the guard against a
// uv box flat in one direction; the working CAD's box grows by the face's.
void set_face_measures(drv_face *face) {
  // The diagonal is taken from the box as it is, before drv_uv_extent_guard may change du and dv,
  // so only uv_extent carries the guarded values.
  double du = face->uv_max[0] - face->uv_min[0], dv = face->uv_max[1] - face->uv_min[1];
  face->uv_diagonal = std::hypot(du, dv);
  drv_uv_extent_guard(&du, &dv);
  face->uv_extent[0] = du;
  face->uv_extent[1] = dv;
  drv_face_update_xyz_extent(face);
  drv_cad *cad = face->cad;
  // The face's two corners are passed as two points, which grows the working CAD's box to enclose
  // the whole face box.
  drv_box_extend(cad->box_min, cad->box_max, face->xyz_min, 3);
  drv_box_extend(cad->box_min, cad->box_max, face->xyz_max, 3);
}

int trace_level(const drv_cad *cad) { return cad->session->tolerances.trace_level; }

// First boxes of a face from five samples along each of its edges.
int sample_face(drv_face *face) {
  // Only failing to reach an edge or its range is an error. A sample that can't be evaluated is
  // counted and skipped, so the result is 0 even when every sample fails.
  int count = 0;
  int status = quorvane_cad_face_get_edge_count(face->cad_face, &count);
  if (status != 0) return status;
  int failures = 0, successes = 0;
  for (int h = 1; h <= count; ++h) {
    quorvane_cad_edge_t *edge = nullptr;
    double tmin = 0.0, tmax = 0.0;
    status = quorvane_cad_face_get_edge(face->cad_face, h, &edge);
    if (status == 0) status = quorvane_cad_edge_get_range(edge, &tmin, &tmax);
    if (status != 0) return status;
    // The fractions cover the range with both ends included: for a range 2 to 6 the parameters are
    // 2, 3, 4, 5 and 6.
    for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      double uv[2], xyz[3];
      // The curve gives uv, and the surface is then evaluated at that uv. Both must succeed before
      // either box grows, so the uv and xyz boxes are built from the same samples.
      if (quorvane_cad_edge_curve(edge, tmin + f * (tmax - tmin), uv, nullptr, nullptr) == 0 &&
          quorvane_cad_face_surface(face->cad_face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
        drv_box_extend(face->uv_min, face->uv_max, uv, 2);
        drv_box_extend(face->xyz_min, face->xyz_max, xyz, 3);
        ++successes;
      } else {
        ++failures;
      }
    }
  }
  if (failures > 0 && trace_level(face->cad) > 99)
    drv_send_format(face->cad->session, 0, "dface coarse discretization partial failure count @%i : %i (%i success) \n",
                    face->id, failures, successes);
  return 0;
}

// Boxes of a face from its polylines.
void measure_face_polylines(drv_face *face) {
  // The boxes are emptied first so that the extents of the earlier sampling don't survive in the
  // union.
  drv_box_empty(face->uv_min, face->uv_max, 2);
  drv_box_empty(face->xyz_min, face->xyz_max, 3);
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    // A missing use or one without points gives no iterations; the test in the initialiser keeps
    // e->first from being read through a null pointer. The range includes last.
    for (int k = e && e->points ? e->first : 0; e && e->points && k <= e->last; ++k) {
      const double *p = drv_edge_point(e, k);
      drv_box_extend(face->uv_min, face->uv_max, p + 1, 2);
      drv_box_extend(face->xyz_min, face->xyz_max, p + 3, 3);
    }
  }
  set_face_measures(face);
}

// The polyline of an edge use from its support vertices; 1 when it has
// none (the curve is to be discretised instead), 0, or -5.
int copy_support_vertices(drv_edge *edge, quorvane_cad_edge_t *input) {
  // A failed query, a count of zero or a missing array all mean "no support vertices" and give 1,
  // which import_edge answers by discretising the curve. Once the vertices exist, a failure to
  // load them is reported as out of memory and ends the import.
  int count = 0;
  double *t = nullptr, *uv = nullptr, *xyz = nullptr;
  if (quorvane_cad_edge_get_support_vertices(input, &count, &t, &uv, &xyz) != 0 || count <= 0 || !t || !uv || !xyz)
    return 1;
  return drv_edge_load_support_vertices(edge) == 0 ? 0 : QUORVANE_STATUS_NOMEM;
}

// Abscissa of the vertex (t, xyz) along the polyline, walking on from
// *index with the length passed so far in *sum.
double abscissa_of(const drv_edge *e, double t, const double *xyz, int *index, double *sum) {
  // Successive calls must come with t not decreasing, since the walk never goes back. With points
  // at t = 0, 1, 2 and segments of length 3 and 5, t = 1.5 passes the first segment (sum 3); a
  // vertex projecting at f = 0.4 of the second gives 3 + 0.4 * 5 = 5.
  int i = *index;
  while (i < e->last && drv_edge_point(e, i + 1)[0] < t) {
    *sum += drv_dist_3d(drv_edge_point(e, i) + 3, drv_edge_point(e, i + 1) + 3);
    ++i;
  }
  *index = i;
  const double *p = drv_edge_point(e, i);
  // The walk can't step back, so a t before the current point gets the length already passed.
  if (t < p[0]) return *sum;
  // Beyond the last point there is no segment to project on, so the straight distance from that
  // point to the vertex is added. The caller limits the final abscissa to the end of the edge use.
  if (i >= e->last) return *sum + drv_dist_3d(p + 3, xyz);
  const double *q = p + 6;
  const double length = drv_dist_3d(p + 3, q + 3);
  double f = 1.0;
  // The projection works on the position and not on t, because t need not advance evenly with
  // length. On a segment of zero length f has no effect on the result.
  if (length > 0.0) drv_point_segment_dist2_3d(xyz, p + 3, q + 3, &f);
  return *sum + f * length;
}

// Turns the input's discretisation vertices into abscissae along the edge use's polyline. The
// polyline, start_abscissa and end_abscissa must be set beforehand. An edge without a
// discretisation, or with one not marked required, returns 0 and is left as it was.
int load_required_discretization(drv_edge *edge, quorvane_cad_edge_t *input, int h) {
  drv_face *face = edge->face;
  drv_cad *cad = face->cad;
  drv_session *session = cad->session;
  quorvane_dcad_edge_discretization_t *disc = nullptr;
  int status = quorvane_dcad_query_edge_discretization(cad->input_dcad, input, &disc);
  if (status != 0 || !disc) return status;
  int required = 0, n = 0;
  status = quorvane_dcad_edge_discretization_query_property(disc, 1, &required);
  if (status != 0 || !required) return status;
  status = quorvane_dcad_edge_discretization_get_vertex_count(disc, &n);
  if (status != 0) return status;
  const int trace = trace_level(cad);
  // Fewer than two vertices can't mark both ends of an edge. The discretisation is dropped and
  // counted as a conflict, and the import goes on.
  if (n < 2) {
    if (trace > 4)
      drv_send_format(session, 0, "Warning : discarded a required discretization with only %i vertices @%i \n", n,
                      face->id);
    ++cad->required_discretization_conflicts;
    return 0;
  }
  if (session->debug && trace >= 0) {
    int p2 = 0, p4 = 0;
    quorvane_dcad_edge_discretization_query_property(disc, 2, &p2);
    quorvane_dcad_edge_discretization_query_property(disc, 4, &p4);
    drv_send_format(session, 0, "d_dedc %d %d %d %d %d\n", face->id, h, n, p2, p4);
  }
  edge->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  cad->required_vertex_count += n;
  drv_required_discretization *record = drv_required_discretization_new(n);
  if (!record) return QUORVANE_STATUS_NOMEM;
  // index and sum carry the walk of abscissa_of from one vertex to the next, so the polyline is
  // crossed once for all n vertices instead of once for each.
  int index = edge->first;
  double sum = 0.0, previous_xyz[3] = {0, 0, 0};
  for (int k = 1; k <= n; ++k) {
    double t = 0.0, uv[2], xyz[3];
    int tag = 0;
    status = quorvane_dcad_edge_discretization_get_vertex_tag(disc, k, &tag);
    if (status == 0) status = quorvane_dcad_edge_discretization_get_vertex_coordinates(disc, k, &t, uv, xyz);
    if (status != 0) {
      // The record isn't attached to the edge yet, so it has to be released here before leaving.
      drv_required_discretization_release(record);
      return status;
    }
    if (session->debug && trace >= 0)
      drv_send_format(session, 0, "d_dedp %lf %lf %lf %lf %lf %lf\n", t, uv[0], uv[1], xyz[0], xyz[1], xyz[2]);
    double s = edge->points ? abscissa_of(edge, t, xyz, &index, &sum) : 0.0;
    // Abscissae must not decrease. If the previous one is 4.0 and this one comes out as 3.9, it is
    // stored as 4.0. The negated test also catches a value that is not a number.
    if (k > 1 && !(s > record->abscissae[k - 2])) {
      s = record->abscissae[k - 2];
      if (trace > 4)
        drv_send_format(session, 0, "Warning : required discretization with close points @%i (%e / %e)\n", face->id,
                        drv_dist_3d(previous_xyz, xyz), edge->xyz_length);
    }
    // Vertices are numbered from 1 in the input and from 0 in the record, so vertex k goes to slot
    // k - 1.
    record->abscissae[k - 1] = s;
    record->tags[k - 1] = tag;
    std::copy(xyz, xyz + 3, previous_xyz);
  }
  // Only the two end abscissae are brought inside the edge use's range here; those in between stay
  // as computed.
  record->abscissae[0] = std::fmax(record->abscissae[0], edge->start_abscissa);
  record->abscissae[n - 1] = std::fmin(record->abscissae[n - 1], edge->end_abscissa);
  // The record is attached only once it is complete, and from then on the edge use holds it.
  edge->required = record;
  return 0;
}

// Edge use h (1-based) of the face from its input edge.
int import_edge(drv_face *face, int h) {
  drv_cad *cad = face->cad;
  quorvane_cad_edge_t *input = nullptr;
  int status = quorvane_cad_face_get_edge(face->cad_face, h, &input);
  if (status != 0) return status;
  drv_edge *edge = drv_edge_create(face, input);
  if (!edge) return QUORVANE_STATUS_NOMEM;
  // The use goes into its slot before anything else can fail, so that it can be reached through
  // the face when the import is abandoned.
  face->edge_uses.items[h - 1] = edge;
  edge->index = h - 1;
  int wdef = 0, tag1 = 0, tag2 = 0;
  double tmin = 0.0, tmax = 0.0;
  status = quorvane_cad_edge_get_wdef(input, &wdef);
  if (status == 0) status = quorvane_cad_edge_get_range(input, &tmin, &tmax);
  if (status == 0) status = quorvane_cad_edge_get_extremities_tag(input, &tag1, &tag2);
  if (status != 0) return status;

  const int trace = trace_level(cad);
  // Three outcomes are told apart: 0 means the polyline is loaded, 1 that the curve must be
  // discretised over its range, and a negative value ends the import.
  status = copy_support_vertices(edge, input);
  if (status < 0) return status;
  if (status == 1) {
    if (trace > 99) drv_send_format(cad->session, 0, wdef ? "disc34 @%i : %i\n" : "disc4 @%i : %i\n", face->id, h);
    status = drv_edge_discretize_range(edge, tmin, tmax);
    if (status != 0) return status;
  } else if (trace > 99) {
    drv_send_format(cad->session, 0, "imp - disc4 @%i : %i\n", face->id, h);
  }

  int required1 = 0, required2 = 0, any = 0;
  quorvane_cad_edge_get_extremities_required_property(input, &required1, &required2);
  if (required1) edge->flags2 |= DRV_EDGE_START_REQUIRED;
  if (required2) edge->flags3 |= DRV_EDGE_END_REQUIRED;
  // Property 1 is read the other way round from the two below: the bounding flag is added when it
  // is 0. For all three, a failed query adds no flag.
  if (quorvane_cad_edge_query_property(input, 1, &any) == 0 && !any) edge->flags2 |= DRV_EDGE_BOUNDING;
  if (quorvane_cad_edge_query_property(input, 2, &any) == 0 && any) edge->flags2 |= DRV_EDGE_PROPERTY_2;
  if (quorvane_cad_edge_query_property(input, 16, &any) == 0 && any) edge->flags2 |= DRV_EDGE_PROPERTY_16;
  // The lengths are filled in when the polyline is made, so the face's sums can only be updated
  // after either branch above.
  face->uv_length_sum += edge->uv_length;
  face->xyz_length_sum += edge->xyz_length;
  // The extremity tags are recorded only when the session's tag setting is to respect them;
  // otherwise tagged ends look like any others to later steps.
  if ((cad->session->tolerances.tag_flags & DRV_TAGS_MASK) == DRV_TAGS_RESPECT) {
    if (tag1) edge->flags3 |= DRV_EDGE_START_TAGGED;
    if (tag2) edge->flags3 |= DRV_EDGE_END_TAGGED;
  }
  // These bounds must be set before load_required_discretization, which limits its first and last
  // abscissae to them.
  edge->start_abscissa = 0.0;
  edge->end_abscissa = edge->xyz_length;
  return cad->input_dcad ? load_required_discretization(edge, input, h) : 0;
}

// Isolated point i (1-based) of the face as an edge use of one point.
int import_point(drv_face *face, int ne, int i) {
  drv_cad *cad = face->cad;
  quorvane_cad_point_t *point = nullptr;
  double uv[2];
  int status = quorvane_cad_face_get_point(face->cad_face, i, &point);
  if (status == 0) status = quorvane_cad_point_get_uv(point, uv);
  if (status != 0) return status;
  drv_edge *edge = drv_edge_create(face, nullptr);
  if (!edge) return QUORVANE_STATUS_NOMEM;
  face->edge_uses.items[ne + i - 1] = edge;
  edge->index = ne + i - 1;
  // One point takes six doubles: t, u, v, x, y, z. The parameter t has no meaning here; uv comes
  // from the input and xyz from the surface.
  edge->points = qv::alloc_array<double>(6);
  if (!edge->points) return QUORVANE_STATUS_NOMEM;
  edge->point_capacity = 1;
  double *p = edge->points;
  p[1] = uv[0];
  p[2] = uv[1];
  status = quorvane_cad_face_surface(face->cad_face, uv, p + 3, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (status != 0) return status;
  if (cad->session->debug && trace_level(cad) >= 0)
    drv_send_format(cad->session, 0, "d_ipt %d %lf %lf\n", face->id, uv[0], uv[1]);
  // An isolated point doesn't bound the face, so the bounding flag is cleared and the use is
  // marked as a point instead.
  edge->flags2 &= ~DRV_EDGE_BOUNDING;
  edge->flags3 |= DRV_EDGE_ISOLATED_POINT;
  edge->cad_point = point;
  return 0;
}

// Whether two uv point indices of the face stand for one point.
bool same_uv_point(const drv_face *face, int a, int b) {
  // Index 0 means "no point", so two zeros are not a match. Equal nonzero indices match without
  // looking at the classes.
  if (a == b) return a != 0;
  if (a <= 0 || b <= 0 || a >= face->uv_point_classes.count || b >= face->uv_point_classes.count) return false;
  const drv_uv_point_class *ca = drv_face_uv_class(face, a), *cb = drv_face_uv_class(face, b);
  // Different indices stand for one point when their classes have the same representative.
  return ca && cb && ca->rep_index == cb->rep_index;
}

// The two required bits are kept in different words, the start in flags2 and the end in flags3,
// whereas both tagged bits are in flags3.
bool end_required(const drv_edge *e, int end) {
  return end == 0 ? (e->flags2 & DRV_EDGE_START_REQUIRED) != 0 : (e->flags3 & DRV_EDGE_END_REQUIRED) != 0;
}

bool end_tagged(const drv_edge *e, int end) {
  return (e->flags3 & (end == 0 ? DRV_EDGE_START_TAGGED : DRV_EDGE_END_TAGGED)) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------

drv_cad *drv_cad_new(drv_session *session) {
  if (!session) return nullptr;
  auto *cad = qv::alloc_array<drv_cad>(1);
  if (!cad) return nullptr;
  cad->context = session->context;
  cad->session = session;
  cad->input_cad = session->cad;
  cad->input_dcad = session->dcad;
  if (session->progress_max != 0) {
    const double zero = 0.0;
    drv_send_format_data(session, 9001, nullptr, 0, &zero, 1, "Progress : 0%% (CAD preprocessing progress : 0%%)\n");
  }
  if (drv_cad_import(cad) != 0 || drv_cad_watch_input(cad) != 0) {
    // The import stores what it builds in the CAD as it goes, so a failure midway is undone by
    // releasing the CAD as a whole.
    drv_cad_free(cad);
    return nullptr;
  }
  return cad;
}

int drv_cad_import(drv_cad *cad) {
  if (!cad || !cad->session || !cad->input_cad) return -1;
  drv_box_empty(cad->box_min, cad->box_max, 3);
  int face_count = 0;
  int status = quorvane_cad_get_face_count(cad->input_cad, &face_count);
  if (status != 0) return status;
  if (face_count > 0) {
    cad->faces.items = qv::alloc_array<void *>(face_count);
    if (!cad->faces.items) return QUORVANE_STATUS_NOMEM;
    cad->faces.count = face_count;
  }
  cad->face_count = face_count;
  // All faces are sampled before any is discretised, so the extent of the whole model is known
  // when the first polyline is made.
  for (int i = 1; i <= face_count; ++i) {
    quorvane_cad_face_t *input = nullptr;
    status = quorvane_cad_get_face(cad->input_cad, i, &input);
    if (status != 0) return status;
    drv_face *face = drv_face_new(cad, input);
    if (!face) return QUORVANE_STATUS_NOMEM;
    cad->faces.items[i - 1] = face;
    // The number is lent to the face for messages during this step and taken back afterwards; the
    // lasting ids are given by drv_initialise.
    face->id = i;
    status = sample_face(face);
    face->id = 0;
    if (status != 0) return status;
    set_face_measures(face);
  }
  drv_cad_update_extent(cad);

  int thread_safe = 0;
  quorvane_cad_get_thread_safety(cad->input_cad, &thread_safe);
  for (int i = 0; i < face_count; ++i) {
    drv_face *face = drv_cad_face(cad, i);
    face->id = i + 1;
    status = drv_face_discretize_coarse(face);
    face->id = 0;
    if (status != 0) return status;
  }

  // The polylines now replace the sampled boxes. The model's box is emptied and grows again as
  // measure_face_polylines handles each face.
  drv_box_empty(cad->box_min, cad->box_max, 3);
  int point_total = 0;
  for (int i = 0; i < face_count; ++i) {
    drv_face *face = drv_cad_face(cad, i);
    measure_face_polylines(face);
    for (int k = 0; k < face->edge_use_count; ++k) {
      const drv_edge *e = drv_face_edge(face, k);
      // Both ends of the range count: first 0 and last 4 add 5 points.
      if (e->points) point_total += e->last - e->first + 1;
    }
  }
  drv_cad_update_extent(cad);

  int wire_count = 0;
  status = quorvane_cad_get_wire_count(cad->input_cad, &wire_count);
  if (status != 0) return status;
  if (wire_count > 0) {
    cad->wires.items = qv::alloc_array<void *>(wire_count);
    if (!cad->wires.items) return QUORVANE_STATUS_NOMEM;
    cad->wires.count = wire_count;
    cad->wire_count = wire_count;
    for (int j = 1; j <= wire_count; ++j) {
      quorvane_cad_wire_t *input = nullptr;
      status = quorvane_cad_get_wire(cad->input_cad, j, &input);
      if (status != 0) return status;
      drv_wire *wire = drv_wire_new(cad, input);
      if (!wire) return QUORVANE_STATUS_NOMEM;
      cad->wires.items[j - 1] = wire;
    }
    for (int j = 0; j < wire_count; ++j) {
      drv_wire *wire = drv_cad_wire(cad, j);
      // As with the faces, the id is lent for the duration of the call only.
      wire->curve_id = j + 1;
      status = drv_wire_load_support_vertices(wire);
      wire->curve_id = 0;
      if (status != 0) return status;
      // A wire point is t, x, y, z, so the position starts one double in.
      for (int k = wire->first; k <= wire->last; ++k) drv_box_extend(cad->box_min, cad->box_max, drv_wire_point(wire, k) + 1, 3);
      point_total += wire->last - wire->first + 1;
    }
    drv_cad_update_extent(cad);
  }

  // A single point or none gives no extent to measure, so the bounds are sampled from the surfaces
  // instead.
  if (point_total <= 1) {
    status = drv_cad_sample_surface_bounds(cad);
    if (status != 0) return status;
  }
  // The size follows the face count with a floor of 11: 500 faces give 5 and so 11, while 2550
  // faces give 25.
  const int pairs = std::max(11, static_cast<int>(std::floor(0.01 * face_count)));
  cad->non_duplicate_pairs = drv_pairset_new(pairs, pairs);
  return cad->non_duplicate_pairs ? 0 : QUORVANE_STATUS_NOMEM;
}

int drv_face_discretize_coarse(drv_face *face) {
  if (!face || !face->cad) return -1;
  int ne = 0, np = 0;
  int status = quorvane_cad_face_get_edge_count(face->cad_face, &ne);
  if (status == 0) status = quorvane_cad_face_get_point_count(face->cad_face, &np);
  if (status != 0) return status;
  if (ne + np > 0) {
    // Edges come first and isolated points after them. With 3 edges and 2 points, slots 0 to 2
    // hold the edges and slots 3 and 4 the points.
    face->edge_uses.items = qv::alloc_array<void *>(ne + np);
    if (!face->edge_uses.items) return QUORVANE_STATUS_NOMEM;
    face->edge_uses.count = ne + np;
  }
  face->edge_use_count = ne + np;
  // import_edge adds to these sums, so they start from zero; isolated points add nothing.
  face->uv_length_sum = face->xyz_length_sum = 0.0;
  for (int h = 1; h <= ne; ++h) {
    status = import_edge(face, h);
    if (status != 0) return status;
  }
  for (int i = 1; i <= np; ++i) {
    status = import_point(face, ne, i);
    if (status != 0) return status;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Joins

namespace {

// The shared end of two uses of one face, tried in the order (a start,
// b start), (a start, b end), (a end, b start), (a end, b end); false
// when they share none or it is a required vertex of either.
bool joinable_ends(const drv_edge *a, const drv_edge *b, int *end_a, int *end_b) {
  // A use can't be joined to itself, even if it is closed, nor to a use of another face, whose uv
  // plane is a different one.
  if (!a || !b || a == b || a->face != b->face || !a->points || !b->points) return false;
  *end_a = *end_b = -1;
  // The counter runs through (0,0), (0,1), (1,0), (1,1) and stops at the first match. Two uses
  // sharing both ends are judged on that match alone.
  for (int k = 0; k < 4 && *end_a < 0; ++k) {
    const int ea = k / 2, eb = k % 2;
    if (same_uv_point(a->face, a->end_uv_points[ea], b->end_uv_points[eb])) {
      *end_a = ea;
      *end_b = eb;
    }
  }
  return *end_a >= 0 && !end_required(a, *end_a) && !end_required(b, *end_b);
}

}  // namespace

int drv_edge_join_allowed(const drv_edge *a, const drv_edge *b) {
  int end_a = 0, end_b = 0;
  return joinable_ends(a, b, &end_a, &end_b) ? 1 : 0;
}

// Makes all the allocations of a join and changes neither a nor b, so a null result leaves
// everything as it was and the commit has nothing left to allocate.
drv_edge *drv_edge_join_prepare(const drv_edge *a, const drv_edge *b) {
  int end_a = -1, end_b = -1;
  if (!joinable_ends(a, b, &end_a, &end_b)) return nullptr;

  const int na = a->last - a->first + 1, nb = b->last - b->first + 1;
  // The shared point is kept from both sides: 3 and 4 points give 7, with the joint at indices 2
  // and 3.
  auto *points = qv::alloc_array<double>(6LL * (na + nb));
  // At least one element is requested, so that a null result means lack of memory and not an empty
  // array.
  auto *supports = qv::alloc_array<drv_edge_support>(std::max(1, a->support_count + b->support_count));
  drv_edge *joined = points && supports ? drv_edge_create(a->face, nullptr) : nullptr;
  if (!joined) {
    quorvane_free(points);
    quorvane_free(supports);
    return nullptr;
  }
  // The joined polyline runs along a to the shared end and then along b away from it. So a is
  // turned round when it starts there, and b when it ends there. The t values are copied unchanged
  // and need not increase along the result.
  const bool reverse_a = end_a == 0, reverse_b = end_b == 1;
  for (int k = 0; k < na; ++k) {
    const double *p = drv_edge_point(a, reverse_a ? a->last - k : a->first + k);
    std::copy(p, p + 6, points + 6 * k);
  }
  for (int k = 0; k < nb; ++k) {
    const double *p = drv_edge_point(b, reverse_b ? b->last - k : b->first + k);
    std::copy(p, p + 6, points + 6 * (na + k));
  }
  joined->points = points;
  joined->point_capacity = na + nb;
  joined->first = 0;
  joined->last = na + nb - 1;
  // The array that came with the new use is released before the larger one takes its place.
  quorvane_free(joined->supports);
  joined->supports = supports;
  joined->support_count = 0;
  return joined;
}

// Must follow drv_edge_join_prepare with the same a and b, unchanged in between, because the
// orientation is worked out again from their ends. Afterwards a and b have lost their input edges
// and supports but still exist.
void drv_edge_join_commit(drv_edge *joined, drv_edge *a, drv_edge *b) {
  int end_a = -1, end_b = -1;
  joinable_ends(a, b, &end_a, &end_b);
  const int na = a->last - a->first + 1, nb = b->last - b->first + 1;
  const bool reverse_a = end_a == 0, reverse_b = end_b == 1;
  // Supports are moved, their index ranges mapped to the new numbering.
  drv_edge_support *supports = joined->supports;
  int count = 0;
  const auto move = [&](drv_edge *from, bool reverse, int offset, int n) {
    for (int i = 0; i < from->support_count; ++i) {
      drv_edge_support s = from->supports[i];
      // Each support edge has one owner: it is taken from the old use here, so releasing that use
      // later doesn't delete it.
      from->supports[i].edge = nullptr;
      int lo = s.first - from->first, hi = s.last - from->first;
      if (reverse) {
        // Reversal swaps and mirrors the bounds. In a piece of 5 points, the range 1 to 2 becomes
        // 2 to 3; if the piece is b behind 3 points of a, it ends up as 5 to 6.
        const int l = n - 1 - hi, h = n - 1 - lo;
        lo = l;
        hi = h;
      }
      lo = std::max(lo, 0) + offset;
      hi = std::min(hi, n - 1) + offset;
      // A range with nothing left inside the piece has no place in the joined use, so its support
      // edge is deleted instead of moved.
      if (hi < lo) {
        quorvane_cad_edge_delete(s.edge);
        continue;
      }
      supports[count++] = {s.edge, lo, hi};
    }
    from->support_count = 0;
  };
  move(a, reverse_a, 0, na);
  move(b, reverse_b, na, nb);

  // The use is on a's input edge: its clone moves over; b's is dropped.
  joined->cad_edge = a->cad_edge;
  // Cleared because the joined use now owns this edge; otherwise releasing a would delete it too.
  a->cad_edge = nullptr;
  quorvane_cad_edge_delete(b->cad_edge);
  b->cad_edge = nullptr;
  joined->original_curve_id = 0;
  joined->support_count = count;
  joined->refine_count = a->refine_count + b->refine_count;
  joined->flags2 |= a->flags2 & DRV_EDGE_BOUNDING;
  joined->flags1 |= a->flags1 & DRV_EDGE_DEGENERATE;
  joined->flags1 |= (a->flags1 | b->flags1) & DRV_EDGE_MANY_MIDPOINT_FAILURES;
  joined->flags1 |= DRV_EDGE_JOINED;
  joined->curve_id = a->curve_id;
  // The ends away from the joint become the ends of the result: a's far end is the new start and
  // b's far end the new end, whichever way each use ran before.
  const int other_a = 1 - end_a, other_b = 1 - end_b;
  joined->end_point_ids[0] = a->end_point_ids[other_a];
  joined->end_uv_points[0] = a->end_uv_points[other_a];
  joined->end_point_ids[1] = b->end_point_ids[other_b];
  joined->end_uv_points[1] = b->end_uv_points[other_b];
  // The tag is read from the old end and written for the new one: when a is reversed, its end tag
  // becomes the start tag.
  if (end_tagged(a, other_a)) joined->flags3 |= DRV_EDGE_START_TAGGED;
  if (end_tagged(b, other_b)) joined->flags3 |= DRV_EDGE_END_TAGGED;
  drv_edge_polyline_lengths(joined);
}

drv_edge *drv_edge_join(drv_edge *a, drv_edge *b) {
  drv_edge *joined = drv_edge_join_prepare(a, b);
  if (joined) drv_edge_join_commit(joined, a, b);
  return joined;
}

void drv_face_install_join(drv_edge *joined, drv_edge *a, drv_edge *b) {
  drv_face *face = a->face;
  joined->index = a->index;
  // The joined use is installed before the last slot is read. If a was last, the use moved into
  // b's place below is then the joined one and not a.
  face->edge_uses.items[a->index] = joined;
  const int last = face->edge_use_count - 1;
  // The gap left by b is filled with the last use, so the array stays dense but its order changes:
  // p, a, q, b, r becomes p, joined, q, r.
  if (b->index != last) {
    drv_edge *moved = drv_face_edge(face, last);
    face->edge_uses.items[b->index] = moved;
    moved->index = b->index;
  }
  face->edge_uses.items[last] = nullptr;
  --face->edge_use_count;
}

// On success the face no longer refers to a and b, and they are not released here. On null the
// face is unchanged.
drv_edge *drv_face_join_edges(drv_edge *a, drv_edge *b) {
  drv_edge *joined = drv_edge_join(a, b);
  if (joined) drv_face_install_join(joined, a, b);
  return joined;
}

int drv_remove_micro_curves(drv_cad *cad) {
  if (!cad) return -1;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face) continue;
    // The index advances only past uses that stay. After a removal the last use sits in this slot
    // and must be examined as well.
    for (int i = 0; i < face->edge_use_count;) {
      drv_edge *e = drv_face_edge(face, i);
      if (!e || !(e->flags1 & DRV_EDGE_MICRO)) {
        ++i;
        continue;
      }
      // The message reads the curve id, so it has to come before the use is released.
      if (trace_level(cad) > 19) drv_send_format(cad->session, 0, "micro curve %i-%i removed\n", face->id, e->curve_id);
      drv_edge_free(e);
      const int last = face->edge_use_count - 1;
      drv_edge *moved = drv_face_edge(face, last);
      face->edge_uses.items[i] = moved;
      // When the removed use was itself the last, moved points to the released use and must not be
      // written through; the slot is cleared on the next line.
      if (moved && i != last) moved->index = i;
      face->edge_uses.items[last] = nullptr;
      --face->edge_use_count;
    }
  }
  return 0;
}
