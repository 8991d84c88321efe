// Statistics, coherence check and validation counters of the working CAD;
// orientation and deviation of two uses of one curve; removal of an edge
// use and of one point of its polyline.

#include "plexura/dravik/kernel/model/drv_topology.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

int trace_level(const drv_cad *cad) { return cad->session->tolerances.trace_level; }

bool removed(const drv_edge *e) { return (e->flags1 & DRV_EDGE_REMOVED) != 0; }
bool degenerate(const drv_edge *e) { return (e->flags1 & DRV_EDGE_DEGENERATE) != 0; }
bool bounding(const drv_edge *e) { return (e->flags2 & DRV_EDGE_BOUNDING) != 0; }
bool isolated(const drv_edge *e) { return (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0; }

// Uses left on a shared curve. Ids start at 1, and an id of 0 or beyond the table counts as no
// uses, so such an edge is neither free nor of high order.
int live_uses(const drv_cad *cad, int curve_id) {
  const drv_topo_class *c = curve_id > 0 && curve_id < cad->curve_classes.count ? drv_curve_class(cad, curve_id)
                                                                               : nullptr;
  return c ? c->use_count : 0;
}

drv_uv_point_class *uv_class(const drv_face *face, int index) {
  return index > 0 && index < face->uv_point_classes.count ? drv_face_uv_class(face, index) : nullptr;
}

// Two edge ends are the same uv point when their representatives are equal. 0 stands for no class
// and must not be taken as a match, which drv_check_coherence tests for.
int uv_rep(const drv_face *face, int index) {
  const drv_uv_point_class *c = uv_class(face, index);
  return c ? c->rep_index : 0;
}

// A coherence problem, code -1. Two integers read the same in any locale.
void send_problem(drv_session *s, const char *format, int a, int b) {
  constexpr int kTextSize = 513;
  auto *text = static_cast<char *>(quorvane_calloc(kTextSize, 1));
  if (!text) {
    drv_send_message(s, -1, "Unable to allocate memmory for error message output !\n ");
    return;
  }
  // snprintf cuts a text that does not fit, so a long message loses its end but stays terminated.
  std::snprintf(text, kTextSize, format, a, b);
  drv_send_message(s, -1, text);
  quorvane_free(text);
}

// Every edge use of every face, removed faces included.
template <class F>
void for_each_use(drv_cad *cad, F &&f) {
  for (int i = 0; i < cad->face_count; ++i) {
    drv_face *face = drv_cad_face(cad, i);
    if (!face) continue;
    for (int k = 0; k < face->edge_use_count; ++k)
      if (drv_edge *e = drv_face_edge(face, k)) f(face, e);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Statistics

int drv_analyse_topology(drv_cad *cad) {
  // Recomputes the statistics from the flags, point classes and curve classes as they stand.
  // Counters are zeroed first, so repeated calls do not add up; edits made afterwards show only
  // after another call.
  if (!cad || !cad->session) return -1;
  cad->stat_uv_wrong_faces = cad->stat_free_curves = cad->stat_degenerate_curves = 0;
  cad->stat_internal_curves = cad->stat_internal_points = cad->stat_micro_curves = 0;
  cad->stat_small_curves = cad->stat_closed_curves = cad->stat_high_order_uses = 0;
  cad->stat_high_order_curves = 0.0;
  cad->stat_micro_faces = cad->stat_uv_tight_faces = cad->stat_collapsed_curves = 0;
  cad->stat_removed_faces = 0;
  const int trace = trace_level(cad);

  for (int i = 0; i < cad->face_count; ++i) {
    const drv_face *face = drv_cad_face(cad, i);
    if (!face) continue;
    if (!(face->flags & DRV_FACE_UV_VALID)) ++cad->stat_uv_wrong_faces;
    if (face->flags & DRV_FACE_UV_TIGHT) ++cad->stat_uv_tight_faces;
    if (face->flags & DRV_FACE_REMOVED) ++cad->stat_removed_faces;
  }
  for_each_use(cad, [&](drv_face *face, drv_edge *e) {
    // The order of these tests decides the counter. An isolated point counts as internal even if
    // it is also removed, and a removed edge reaches none of the later counters.
    if (isolated(e)) {
      ++cad->stat_internal_points;
      return;
    }
    if (removed(e)) {
      ++cad->stat_collapsed_curves;
      return;
    }
    // Counted before the bounding test, so a micro edge inside the face adds to both the micro and
    // the internal counters.
    if (e->flags1 & DRV_EDGE_MICRO) ++cad->stat_micro_curves;
    if (!bounding(e)) {
      ++cad->stat_internal_curves;
      return;
    }
    if (degenerate(e)) ++cad->stat_degenerate_curves;
    if (e->flags1 & DRV_EDGE_SMALL) ++cad->stat_small_curves;
    // A degenerate edge would usually have both ends on one point, so it leaves before the closed
    // test.
    if (degenerate(e)) return;
    const int rep = drv_point_rep_id(cad, e->end_point_ids[0]);
    if (rep == drv_point_rep_id(cad, e->end_point_ids[1])) {
      // Counted once per use: a closed curve shared by two faces adds 2.
      ++cad->stat_closed_curves;
      if (trace >= 100) drv_send_format(cad->session, 0, "cloc @%i (%i)\n", face->id, rep);
    }
  });
  for_each_use(cad, [&](drv_face *, drv_edge *e) {
    if (removed(e)) return;
    const int n = live_uses(cad, e->curve_id);
    // A bounding curve with a single use left has no neighbour across it. Degenerate edges are
    // left out.
    if (n == 1 && bounding(e) && !degenerate(e)) ++cad->stat_free_curves;
    if (n > 2 && !degenerate(e)) {
      ++cad->stat_high_order_uses;
      // Each of the n uses adds 1/n, so a curve adds up to 1. Two curves with 3 and 4 uses give 7
      // uses and a sum of 2. The sum is floating point, so 1e-9 is added before it is cut to an
      // integer, or 0.9999999999 would print as 0.
      cad->stat_high_order_curves += 1.0 / n;
    }
  });

  if (trace > 19) {
    drv_session *s = cad->session;
    drv_send_format(s, 0, "degen : %i\n", cad->stat_degenerate_curves);
    drv_send_format(s, 0, "internal : %i\n", cad->stat_internal_curves);
    drv_send_format(s, 0, "uv wrong : %i\n", cad->stat_uv_wrong_faces);
    drv_send_format(s, 0, "collapsed curves : %i\n", cad->stat_collapsed_curves);
    drv_send_format(s, 0, "free curves : %i\n", cad->stat_free_curves);
    drv_send_format(s, 0, "high order (>2) curves : %i (%i edges)\n", cad->stat_high_order_uses,
                    static_cast<int>(cad->stat_high_order_curves + 1e-9));
    drv_send_format(s, 0, "closed curves : %i\n", cad->stat_closed_curves);
    drv_send_format(s, 0, "micro curves : %i\n", cad->stat_micro_curves);
    drv_send_format(s, 0, "small curves : %i\n", cad->stat_small_curves);
    drv_send_format(s, 0, "micro faces : %i\n", cad->stat_micro_faces);
    drv_send_format(s, 0, "uv tight faces : %i\n", cad->stat_uv_tight_faces);
    drv_send_format(s, 0, "REMOVED faces : %i\n", cad->stat_removed_faces);
  }
  return 0;
}

// Sends a message for each contradiction and changes nothing. The result is 0 even when problems
// were found; -1 means only that there was no cad or session.
int drv_check_coherence(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  drv_session *s = cad->session;
  for (int i = 0; i < cad->face_count; ++i) {
    const drv_face *face = drv_cad_face(cad, i);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    for (int k = 0; k < face->edge_use_count; ++k) {
      const drv_edge *u = drv_face_edge(face, k);
      if (!u || removed(u)) continue;
      const int r0 = drv_point_rep_id(cad, u->end_point_ids[0]);
      const int r1 = drv_point_rep_id(cad, u->end_point_ids[1]);
      // A degenerate edge is collapsed to a point in space, so both its ends must have the same
      // representative.
      if (degenerate(u) && r0 != r1) send_problem(s, "degen/xyz_id problem : %d != %d \n", r0, r1);
      // Ends that share a uv point must share the space point too. Every ordered pair of edges is
      // visited, so one mismatch is reported twice, once from each side, and the work grows with
      // the square of the edge count.
      for (int m = 0; m < face->edge_use_count; ++m) {
        const drv_edge *w = drv_face_edge(face, m);
        if (m == k || !w || removed(w)) continue;
        for (int eu = 0; eu < 2; ++eu)
          for (int ew = 0; ew < 2; ++ew) {
            const int uv_u = uv_rep(face, u->end_uv_points[eu]);
            if (uv_u == 0 || uv_u != uv_rep(face, w->end_uv_points[ew])) continue;
            const int pu = drv_point_rep_id(cad, u->end_point_ids[eu]);
            const int pw = drv_point_rep_id(cad, w->end_point_ids[ew]);
            if (pu != pw) send_problem(s, "uvid prolem : %d != %d \n", pu, pw);
          }
      }
    }
  }
  return 0;
}

// Prints the stored counters without computing them, so drv_analyse_topology has to run first for
// the stat_ values to be current. The summary lines depend on the trace level, the VALID lines on
// tolerances.valid alone.
int drv_print_validation_counters(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  drv_session *s = cad->session;
  const int trace = trace_level(cad);
  const bool valid = s->tolerances.valid != 0;
  const auto line = [&](int level, const char *format, int value) {
    if (trace > level) drv_send_format(s, 0, format, value);
  };
  const auto marked = [&](const char *format, int value) {
    if (trace > 4) drv_send_format(s, 0, format, value != 0 ? "**" : "  ", value);
  };
  const auto counter = [&](const char *key, int value) {
    if (valid) drv_send_format(s, 0, "VALID.Dravik.%s = %i\n", key, value);
  };
  // Same rounding guard as in drv_analyse_topology, so both print the same number.
  const int high_order_curves = static_cast<int>(cad->stat_high_order_curves + 1e-9);

  if (trace > 4) drv_send_message(s, 0, "Summary : \n");
  marked("%s Free curves : %i\n", cad->stat_free_curves);
  counter("free_curve.count", cad->stat_free_curves);
  if (trace > 4)
    drv_send_format(s, 0, "%s High order (>2) curves : %i (%i edges)\n", cad->stat_high_order_uses ? "**" : "  ",
                    cad->stat_high_order_uses, high_order_curves);
  counter("high_order_curve.count", cad->stat_high_order_uses);
  counter("high_order_edge.count", high_order_curves);
  marked("%s Removed faces : %i\n", cad->stat_removed_faces);
  counter("removed_face.count", cad->stat_removed_faces);
  counter("removed_face_duplicate.count", cad->removed_duplicate_faces);
  counter("removed_face_collapsed.count", cad->removed_collapsed_faces);
  counter("removed_face_undefined.count", cad->removed_undefined_faces);
  counter("suspect_face_definition.count", cad->suspect_face_definitions);
  counter("support.removed_self_intersection.count", cad->support_removed_self_intersections);
  counter("support.remaining_self_intersection.count", cad->support_remaining_self_intersections);
  counter("support.filtered_vertex.count", cad->support_filtered_vertices);
  if (valid) {
    drv_send_format(s, 0, "VALID.Dravik.%s = %e\n", "support.filtering_eps", cad->support_filtering_eps);
    // The relative value is 0 for a model without extent, which avoids a division by zero.
    drv_send_format(s, 0, "VALID.Dravik.%s = %e\n", "support.filtering_eps.relative",
                    cad->diagonal > 0.0 ? cad->support_filtering_eps / cad->diagonal : 0.0);
  }
  line(4, "   Corrected tight faces : %i\n", cad->stat_uv_tight_faces);
  line(9, "   Collapsed curves : %i\n", cad->stat_collapsed_curves);
  counter("collapsed_curve.count", cad->stat_collapsed_curves);
  line(9, "   Closed curves : %i\n", cad->stat_closed_curves);
  counter("closed_curve.count", cad->stat_closed_curves);
  line(9, "   Internal curves : %i\n", cad->stat_internal_curves);
  counter("internal_curve.count", cad->stat_internal_curves);
  line(9, "   Degenerated curves : %i\n", cad->stat_degenerate_curves);
  line(9, "   Micro curves : %i\n", cad->stat_micro_curves);
  counter("micro_curve.count", cad->stat_micro_curves);
  line(9, "   Small curves : %i\n", cad->stat_small_curves);
  line(9, "   Internal points : %i\n", cad->stat_internal_points);
  counter("internal_point.count", cad->stat_internal_points);
  line(9, "   Micro faces : %i\n", cad->stat_micro_faces);
  line(9, "   UV wrong faces : %i\n", cad->stat_uv_wrong_faces);
  if (cad->required_discretization_conflicts != 0 && trace >= 0)
    drv_send_format(s, 0, "   Required discretization conflicts : %i\n", cad->required_discretization_conflicts);
  counter("required_discretization_conflict.count", cad->required_discretization_conflicts);
  return 0;
}

// ---------------------------------------------------------------------------
// Two uses of one curve

int drv_curve_orientation_compare(const drv_edge *a, const drv_edge *b) {
  // Returns 1 when both uses run the same way and -1 when they are opposed, judged by
  // representative points. With a from 5 to 9, a use b starting at 9 gives -1 and one starting at
  // 5 gives 1. It presumes that both lie on the same curve, as b's end is not looked at.
  const drv_cad *cad = a->face->cad;
  const int a0 = drv_point_rep_id(cad, a->end_point_ids[0]);
  const int a1 = drv_point_rep_id(cad, a->end_point_ids[1]);
  const int b0 = drv_point_rep_id(cad, b->end_point_ids[0]);
  if (b0 != a0) return -1;
  if (a1 != b0) return 1;
  // a is closed on b's start: the tangents decide.
  return drv_closed_curve_orientation_compare(a, b);
}

int drv_closed_curve_orientation_compare(const drv_edge *a, const drv_edge *b) {
  // A use with fewer than two points has no direction to compare and counts as running the same
  // way.
  if (a->last - a->first <= 0 || b->last - b->first <= 0) return 1;
  double ta[3], tb1[3], tb2[3];
  // ta leaves a's start, tb1 leaves b's start and tb2 leaves b's end backwards. On a closed curve
  // all three begin at the common point.
  for (int k = 0; k < 3; ++k) {
    ta[k] = drv_edge_point(a, a->first + 1)[3 + k] - drv_edge_point(a, a->first)[3 + k];
    tb1[k] = drv_edge_point(b, b->first + 1)[3 + k] - drv_edge_point(b, b->first)[3 + k];
    tb2[k] = drv_edge_point(b, b->last - 1)[3 + k] - drv_edge_point(b, b->last)[3 + k];
  }
  const double la = qv::norm3(ta), lb1 = qv::norm3(tb1), lb2 = qv::norm3(tb2);
  if (la > 0.0 && lb1 > 0.0 && lb2 > 0.0) {
    double d1 = 0.0, d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      d1 += ta[k] * tb1[k];
      d2 += ta[k] * tb2[k];
    }
    // Compares the cosines of the two angles, so segment lengths do not matter; a tie counts as
    // the same way. With ta and tb2 along x and tb1 along y the cosines are 0 and 1, and the
    // result is -1.
    return d1 / (la * lb1) >= d2 / (la * lb2) ? 1 : -1;
  }
  const drv_cad *cad = a->face->cad;
  if (trace_level(cad) > 19)
    drv_send_format(cad->session, 0, "Unable to decide curve orientation (%e, %e, %e) !!\n", la, lb1, lb2);
  // A first or last segment of zero length has no tangent, so the same direction is assumed.
  return 1;
}

namespace {

// Point k of the use counted from the end it is walked from.
const double *walked_point(const drv_edge *e, bool forward, int k) {
  return drv_edge_point(e, forward ? e->first + k : e->last - k);
}

// Walks p's interior points (from its start when forward) against q's
// segments, marched from q's first point whichever way p runs, so that a
// reversed twin is walked from the end it shares; the segment index only
// moves on, while the distance does not grow.
void walk_against(const drv_edge *p, const drv_edge *q, bool forward, double *max, double *sum, int *count) {
  const int np = p->last - p->first + 1, nq = q->last - q->first + 1;
  int j = 0;
  // The end points are skipped, so a two-point polyline adds nothing to max, sum or count.
  for (int k = 1; k < np - 1; ++k) {
    const double *point = walked_point(p, forward, k) + 1;
    double d = std::numeric_limits<double>::infinity();
    if (nq >= 2) {
      // d is measured again from the segment reached by the previous point, as j is not reset.
      // Against a q with fewer than two points the distance stays infinite.
      d = drv_point_segment_dist2_2d(point, walked_point(q, true, j) + 1, walked_point(q, true, j + 1) + 1,
                                     nullptr);
      while (j + 1 <= nq - 2) {
        const double next = drv_point_segment_dist2_2d(point, walked_point(q, true, j + 1) + 1,
                                                       walked_point(q, true, j + 2) + 1, nullptr);
        if (next > d) break;
        d = next;
        ++j;
      }
    }
    *sum += d;
    if (d > *max) *max = d;
    ++*count;
  }
}

}  // namespace

// Returns 1 when the two polylines stay within threshold of each other. Distances come squared
// from walk_against, so threshold and max are squared uv distances as well.
int drv_edge_pair_uv_deviation(const drv_edge *a, const drv_edge *b, int from, double *max, double *mean,
                               double threshold) {
  const bool forward = from == 1;
  double m = 0.0, sum = 0.0;
  int count = 0;
  walk_against(a, b, forward, &m, &sum, &count);
  if (m > threshold) {
    if (max) *max = m;
    if (mean) *mean = sum;
    return 0;
  }
  // The second walk adds to the same totals and finds what the first cannot. If a has just two
  // points, the first walk measures nothing, while b's middle point 0.1 away from a now gives a
  // max of 0.01.
  walk_against(b, a, forward, &m, &sum, &count);
  if (max) *max = m;
  if (mean) *mean = sum / (count > 0 ? count : 1);
  return m <= threshold ? 1 : 0;
}

namespace {

// Squared uv speed of the use's curve at parameter t; -1 when it cannot be
// evaluated.
double uv_speed2(drv_edge *e, double t) {
  double uv[2], d[2];
  // A squared speed cannot be negative, so -1 is free to mark a failure.
  if (!e->cad_edge || quorvane_cad_edge_curve(e->cad_edge, t, uv, d, nullptr) != 0) return -1.0;
  return d[0] * d[0] + d[1] * d[1];
}

}  // namespace

int drv_edges_join_smoothly(drv_edge *a, drv_edge *b) {
  const drv_cad *cad = a->face->cad;
  const int a0 = drv_point_rep_id(cad, a->end_point_ids[0]), a1 = drv_point_rep_id(cad, a->end_point_ids[1]);
  const int b0 = drv_point_rep_id(cad, b->end_point_ids[0]), b1 = drv_point_rep_id(cad, b->end_point_ids[1]);
  // By default b follows a. The matches below are tried in order and the first wins, which settles
  // the case of several shared points.
  int end_a = 1, end_b = 0;  // the common end of each
  if (a0 == b0) {
    end_a = 0;
    end_b = 0;
  } else if (a0 == b1) {
    end_a = 0;
    end_b = 1;
  } else if (b1 == a1 && b0 != a1) {
    end_a = 1;
    end_b = 1;
  }
  const double ta = drv_edge_point(a, end_a ? a->last : a->first)[0];
  const double tb = drv_edge_point(b, end_b ? b->last : b->first)[0];
  // Consecutive pieces of one original curve that meet at exactly the same parameter are smooth by
  // construction, so nothing is evaluated.
  if (a->original_curve_id != 0 && a->original_curve_id == b->original_curve_id &&
      ((end_a == 1 && end_b == 0) || (end_a == 0 && end_b == 1)) && ta == tb)
    return 1;
  const double sa = uv_speed2(a, ta), sb = uv_speed2(b, tb);
  if (sa < 0.0 || sb < 0.0) return 0;
  // The squared speeds may differ by about a tenth of their mean. 1.0 and 1.1 pass, since 0.105 >=
  // 0.1; 1.0 and 1.2 fail, since 0.11 < 0.2. Two zero speeds pass.
  return 0.05 * (sa + sb) >= std::fabs(sa - sb) ? 1 : 0;
}

int drv_edge_split_parameter(drv_edge *edge, double t0, double t1, double *t) {
  *t = t0;
  // Looks by bisection for a parameter whose uv point lies about midway, since halving t alone can
  // land very near one end when the speed varies.
  double uv0[2], uv1[2], uvm[2];
  if (!edge->cad_edge || quorvane_cad_edge_curve(edge->cad_edge, t0, uv0, nullptr, nullptr) != 0 ||
      quorvane_cad_edge_curve(edge->cad_edge, t1, uv1, nullptr, nullptr) != 0)
    return 0;
  // At most 11 halvings, after which the bracket is 1/2048 of the interval. If none was accepted,
  // the result is 0 and t gets the bracket's lower end; after a failed evaluation t is the
  // original t0.
  for (int i = 0; i < 11; ++i) {
    const double m = 0.5 * (t0 + t1);
    if (quorvane_cad_edge_curve(edge->cad_edge, m, uvm, nullptr, nullptr) != 0) return 0;
    const double d1 = (uvm[0] - uv0[0]) * (uvm[0] - uv0[0]) + (uvm[1] - uv0[1]) * (uvm[1] - uv0[1]);
    const double e = d1 + (uv1[0] - uvm[0]) * (uv1[0] - uvm[0]) + (uv1[1] - uvm[1]) * (uv1[1] - uvm[1]);
    // d1 / e is the share of the first chord in the two squared chords; 0.3..0.7 means the shorter
    // is at least about 0.65 of the longer. With ends at 0 and 10, a point at 2 gives 4/68 and the
    // search moves up; one at 5 gives 25/50 and is taken. Coinciding points give 0 <= 0 and are
    // accepted too.
    if (d1 < 0.3 * e) {
      t0 = m;
      uv0[0] = uvm[0];
      uv0[1] = uvm[1];
    } else if (d1 <= 0.7 * e) {
      *t = m;
      return 1;
    } else {
      t1 = m;
      uv1[0] = uvm[0];
      uv1[1] = uvm[1];
    }
  }
  *t = t0;
  return 0;
}

// ---------------------------------------------------------------------------
// Edits

int drv_face_edge_remove(drv_edge *edge) {
  // The early return keeps the counters from dropping twice for the same edge.
  if (!edge || removed(edge)) return 0;
  drv_face *face = edge->face;
  drv_cad *cad = face->cad;
  drv_uv_point_class *start = uv_class(face, edge->end_uv_points[0]);
  drv_uv_point_class *end = uv_class(face, edge->end_uv_points[1]);
  if (trace_level(cad) > 99)
    drv_send_format(cad->session, 0, "ermv @%i (%i %i) (%i %i)\n", face->id, edge->end_uv_points[1],
                    edge->end_uv_points[0], end ? end->rep_index : 0, start ? start->rep_index : 0);
  // The edge stays in the face's list with its points, so loops over edge uses must test this
  // flag.
  edge->flags1 |= DRV_EDGE_REMOVED;
  // Each end is counted separately, so an edge with both ends in one class lowers that class by
  // two.
  if (start) --start->edge_end_count;
  if (end) --end->edge_end_count;
  const int id = edge->curve_id;
  drv_topo_class *c = id > 0 && id < cad->curve_classes.count ? drv_curve_class(cad, id) : nullptr;
  if (!c) return 0;
  // Returns the uses left on the curve. 0 can also mean an edge already removed or one without a
  // curve class.
  return --c->use_count;
}

int drv_edge_remove_point(drv_edge *edge, int index) {
  // n is the number of points left after the removal, since first..last holds n + 1. At least two
  // must remain, so a two-point edge is refused.
  const int n = edge->last - edge->first;
  if (n <= 1 || index < edge->first || index > edge->last) return -1;
  double *points = qv::alloc_array<double>(6LL * n);
  // The new array is made before the old one is touched, so a failure here leaves the edge as it
  // was.
  if (!points) return QUORVANE_STATUS_NOMEM;
  const int before = index - edge->first;
  std::memcpy(points, drv_edge_point(edge, edge->first), sizeof(double) * 6 * before);
  std::memcpy(points + 6 * before, drv_edge_point(edge, index + 1),
              sizeof(double) * 6 * static_cast<std::size_t>(edge->last - index));
  // Kept because first is about to become 0, while the support spans are still numbered from the
  // old start.
  const int old_first = edge->first;
  quorvane_free(edge->points);
  edge->points = points;
  edge->point_capacity = n;
  edge->first = 0;
  edge->last = n - 1;
  if (edge->support_count == 1) {
    edge->supports[0].first = 0;
    edge->supports[0].last = n - 1;
  } else if (edge->support_count > 1) {
    bool shifted = false;
    for (int i = 0; i < edge->support_count; ++i) {
      drv_edge_support &span = edge->supports[i];
      if (shifted) {
        --span.first;
        --span.last;
      } else if (span.last > index) {
        // The first span that ends beyond the removed point loses one point and the spans after it
        // move down by one. Removing point 2 from spans 0..3 and 3..6 gives 0..2 and 2..5, so
        // neighbours still share their joint.
        --span.last;
        shifted = true;
      }
    }
    for (int i = 0; i < edge->support_count; ++i) {
      edge->supports[i].first -= old_first;
      edge->supports[i].last -= old_first;
    }
  }
  return 0;
}

int drv_edges_identification_allowed(const drv_edge *a, const drv_edge *b) {
  // Missing edges, faces, cad or session refuse the identification rather than allow it.
  if (!a || !b || !a->face || !b->face) return 0;
  const drv_cad *cad = a->face->cad;
  drv_session *session = cad ? cad->session : nullptr;
  if (!session) return 0;
  // In this mode a single edge with the property is enough to refuse, whatever the other one
  // carries.
  if ((session->tolerances.tag_flags & DRV_REQUIRED_MASK) == DRV_REQUIRED_RESPECT &&
      ((a->flags2 | b->flags2) & DRV_EDGE_PROPERTY_2))
    return 0;
  if (!(a->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) || !(b->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION))
    return 1;
  int ida = 0, idb = 0;
  // Only two known, nonzero and different original ids make a conflict. Ids 7 and 7 are allowed,
  // as is an edge missing from the map; 7 and 9 go on to the discard test.
  if (!cad->original_edge_map || !drv_intmap_find(cad->original_edge_map, a->original_curve_id, &ida) ||
      !drv_intmap_find(cad->original_edge_map, b->original_curve_id, &idb) || ida == 0 || idb == 0 || ida == idb)
    return 1;
  // When the input topology is to be discarded, a conflict is reported as a warning and allowed;
  // otherwise it is refused.
  const bool discard = (session->flags_a & DRV_DISCARD_INPUT_TOPOLOGY) != 0;
  if (session->tolerances.trace_level > 4)
    drv_send_format(session, 0,
                    discard ? " Warning : identification of two discretized edges with different original ids "
                              "between %i and %i \n"
                            : " Rejecting identification of two discretized edges with different original ids "
                              "between %i and %i \n",
                    a->face->id, b->face->id);
  return discard ? 1 : 0;
}
