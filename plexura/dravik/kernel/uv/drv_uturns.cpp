// U-turns of edge-use polylines: interior points where the path turns back
// on itself in space or in the parameter plane.

#include <cmath>
#include <cstring>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_cleaning.h"
#include "plexura/dravik/kernel/uv/drv_close_edges.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_predicates.h"
#include "plexura/dravik/kernel/model/drv_topology.h"

namespace {

constexpr double kTurnBack = 0.09;  // |cos² − 1| below this is a turn back

bool degenerated_like(const drv_edge *e, const drv_face *face) {
  const drv_cad *cad = face->cad;
  const drv_session *s = cad->session;
  const int uses = [&] {
    if (e->curve_id <= 0 || e->curve_id >= cad->curve_classes.count || !cad->curve_classes.items) return 0;
    const drv_topo_class *c = drv_curve_class(cad, e->curve_id);
    return c ? c->use_count : 0;
  }();
  const bool isolated = (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0;
  if (s->flags_b & DRV_PROCESS_3D_TOPOLOGY) {
    auto rep = [face](int index) {
      if (index <= 0 || index > face->uv_point_count || index >= face->uv_point_classes.count) return 0;
      const drv_uv_point_class *c = drv_face_uv_class(face, index);
      return c ? c->rep_index : 0;
    };
    return !isolated && uses < 2 && drv_edge_is_degenerated(e) &&
           rep(e->end_uv_points[0]) != rep(e->end_uv_points[1]);
  }
  return drv_edge_is_free_degenerated(e) != 0;
}

struct Turn {
  double dot, a2, b2, cos2;
  bool back;
};

Turn turn(const double *p, const double *q, const double *r, int dim) {
  Turn t{0, 0, 0, 0, false};
  for (int k = 0; k < dim; ++k) {
    const double a = q[k] - p[k], b = r[k] - q[k];
    t.dot += a * b;
    t.a2 += a * a;
    t.b2 += b * b;
  }
  if (t.a2 > 0 && t.b2 > 0) t.cos2 = t.dot * t.dot / (t.a2 * t.b2);
  t.back = t.dot < 0 && (t.a2 == 0 || t.b2 == 0 || std::fabs(t.cos2 - 1) < kTurnBack);
  return t;
}

// Point i leaves the polyline: supports keep covering the same points.
void shift_supports(drv_edge *e, int i) {
  for (int k = 0; k < e->support_count; ++k) {
    drv_edge_support &span = e->supports[k];
    if (span.first > i) --span.first;
    if (span.last >= i && span.last > span.first) --span.last;
  }
}

// 1 when points were removed from the use. One sweep compacting in place:
// points first..w are kept so far, w the point under test, r the next one
// still to read; a removal tests the previous point again against r.
bool remove_uturns(drv_edge *e, drv_face *face) {
  const bool degenerated = degenerated_like(e, face);
  const drv_cad *cad = face->cad;
  const bool trace = cad->session && cad->session->tolerances.trace_level > 19;
  const int first = e->first, last = e->last;
  int w = first + 1, r = first + 2;
  while (r <= last) {
    const double *p = drv_edge_point(e, w - 1), *q = drv_edge_point(e, w), *n = drv_edge_point(e, r);
    const Turn xyz = turn(p + 3, q + 3, n + 3, 3);
    const bool xyz_back = !degenerated && xyz.back;
    const Turn uv = turn(p + 1, q + 1, n + 1, 2);
    if (!xyz_back && !uv.back) {
      if (++w != r) std::memcpy(drv_edge_point(e, w), n, sizeof(double) * 6);
      ++r;
      continue;
    }
    if (trace)
      drv_send_format(cad->session, 0,
                      " uturn @%i - (%i, %i : %i) : %i/%i/%i (%e %e %e -> %e) (%e %e %e -> %e)\n", face->id,
                      e->index, e->curve_id, degenerated ? 1 : 0, first, w, last - (r - 1 - w), xyz.dot, xyz.a2,
                      xyz.b2, xyz.cos2, uv.dot, uv.a2, uv.b2, uv.cos2);
    shift_supports(e, w);
    if (w > first + 1) {
      --w;  // the previous point meets a new neighbour: test it again
    } else {
      std::memcpy(drv_edge_point(e, w), n, sizeof(double) * 6);
      ++r;
    }
  }
  e->last = w;
  return w != last;
}

}  // namespace

int drv_face_remove_uturns(drv_face *face) {
  if (!face || !face->cad) return 0;
  int changed = 0;
  for (int k = 0; k < face->edge_use_count; ++k) {
    drv_edge *e = drv_face_edge(face, k);
    if (!e || (e->flags1 & DRV_EDGE_REMOVED) || !e->points || e->last - e->first < 2) continue;
    if (!remove_uturns(e, face)) continue;
    drv_edge_polyline_lengths(e);
    ++changed;
    if (e->last - e->first <= 1) drv_edge_collapse(e);
  }
  if (changed > 0) drv_face_collapse_empty_edges(face);
  return changed;
}

// The rediscretisation of a face with contacts left between its edge uses.
int drv_face_reproject_and_remove_uturns(drv_face *face) {
  if (!face) return -1;
  for (int k = 0; k < face->edge_use_count; ++k) {
    drv_edge *e = drv_face_edge(face, k);
    if (!e || (e->flags1 & DRV_EDGE_REMOVED)) continue;
    if (const int status = drv_edge_enhance_discretization(e); status != 0) return status;
  }
  drv_face_remove_uturns(face);
  return 0;
}
