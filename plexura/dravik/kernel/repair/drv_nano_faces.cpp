// Faces that are a single curve in disguise: two live edge uses within the
// nano tolerance of each other. Their curves are identified and the face
// loses every edge use.

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/model/drv_topology.h"

namespace {

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

bool active(const drv_edge *e) { return e && !(e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)); }

}  // namespace

int drv_collapse_nano_faces(drv_cad *cad) {
  if (!cad || !cad->session) return 0;
  const double eps = cad->session->tolerances.nano_tolerance;
  int collapsed = 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    drv_edge *pair[2] = {};
    int count = 0;
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      if (!active(e)) continue;
      if (count < 2) pair[count] = e;
      ++count;
    }
    if (count != 2 || drv_curve_rep_id(cad, pair[0]->curve_id) == drv_curve_rep_id(cad, pair[1]->curve_id)) continue;
    const int orientation = drv_curve_orientation_compare(pair[0], pair[1]) == 1 ? 1 : 0;
    double largest = 0.0, mean = 0.0;
    if (!drv_edge_pair_max_distance(pair[0], pair[1], orientation, &largest, &mean, eps * eps) ||
        !drv_edges_identification_allowed(pair[0], pair[1]))
      continue;
    // Nothing is removed when the merge cannot be made.
    if (drv_curve_classes_merge(cad, pair[0]->curve_id, pair[1]->curve_id) < 0) continue;
    for (int i = 0; i < face->edge_use_count; ++i) drv_face_edge_remove(drv_face_edge(face, i));
    ++collapsed;
  }
  if (trace_level(cad) > 19) drv_send_format(cad->session, 0, "  number of nano faces collapsed : %i\n", collapsed);
  cad->removed_collapsed_faces += collapsed;
  return 0;
}
