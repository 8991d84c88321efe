// Edges too small to be meshed, and false loops: uses whose ends became one
// point while the use itself runs nearly straight. Both are collapsed with
// every other use of their curve when the collapse check allows it.

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"

namespace {

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

bool candidate(const drv_edge *e) {
  return e && !(e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT);
}

int point_rep(const drv_cad *cad, int point_id) {
  if (point_id <= 0 || point_id >= cad->point_classes.count || !cad->point_classes.items) return -point_id;
  const drv_topo_class *c = drv_point_class(cad, point_id);
  return c ? c->rep_id : -point_id;
}

}  // namespace

int drv_face_collapse_nano_edges(drv_face *face) {
  if (!face || !face->cad || !face->cad->session) return 0;
  drv_cad *cad = face->cad;
  if (!(cad->diagonal <= std::numeric_limits<double>::max())) return 0;
  const double nano = cad->session->tolerances.nano_tolerance;
  int n = 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    // A length that is not a number is never nano.
    if (!candidate(e) || !(nano >= e->xyz_length)) continue;
    if (drv_edge_try_collapse(e)) {
      if (trace_level(cad) > 69)
        drv_send_format(cad->session, 0, "clpsnano @%i : %e %e \n", face->id, e->xyz_length, nano);
      drv_edge_collapse_with_class(e);
      ++n;
    } else if (trace_level(cad) > 99) {
      drv_send_format(cad->session, 0, "clpsnano trej @%i\n", face->id);
    }
  }
  return n;
}

int drv_collapse_nano_edges(drv_cad *cad) {
  if (!cad) return 0;
  int total = 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (face && !(face->flags & DRV_FACE_REMOVED)) total += drv_face_collapse_nano_edges(face);
  }
  if (trace_level(cad) > 19) drv_send_format(cad->session, 0, "  number of nano edges collapsed : %i\n", total);
  return 0;
}

int drv_filter_false_loops(drv_cad *cad) {
  if (!cad) return 0;
  int count = 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      if (!candidate(e) || !e->points) continue;
      const int rep = point_rep(cad, e->end_point_ids[0]);
      if (rep != point_rep(cad, e->end_point_ids[1])) continue;
      const double *p = drv_edge_point(e, e->first) + 3, *q = drv_edge_point(e, e->last) + 3;
      const double c = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
      const double a = e->xyz_length * e->xyz_length;
      // Ends at least 1/sqrt(2) of the length apart: no loop but by topology.
      if (!(2 * c >= a)) continue;
      if (trace_level(cad) > 19) drv_send_format(cad->session, 0, "csc @%i (%i) : %e %e \n", face->id, rep, a, c);
      if (drv_edge_try_collapse(e)) {
        drv_edge_collapse_with_class(e);
        ++count;
      }
    }
  }
  if (count > 0 && trace_level(cad) > 19) drv_send_format(cad->session, 0, "Filtered %i csc \n", count);
  return 0;
}
