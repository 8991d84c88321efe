// Faces that are a single curve in disguise: two live edge uses within the
// nano tolerance of each other. Their curves are identified and the face
// loses every edge use.

#include "drv_classes.h"
#include "drv_geometry.h"
#include "drv_ids.h"
#include "drv_topology.h"

namespace {

// Scans the faces still present for those with exactly two active edge uses on different curve
// classes, measures how far apart the two run, and asks drv_curves_may_identify whether the
// session's settings allow joining them. If so, the two curve classes are merged first and the
// face's uses removed after. The classes belong to the cad, so a merge made for one face changes
// the representative ids that later faces in the same scan compare.
int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

bool active(const drv_edge *e) { return e && !(e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)); }

// Without a map the answer is 0, which the caller takes as an unknown origin and not as a real id.
int input_edge_id(const drv_cad *cad, const drv_edge *e) {
  int id = 0;
  if (cad->original_edge_map) drv_intmap_find(cad->original_edge_map, e->original_curve_id, &id);
  return id;
}

}  // namespace

int drv_curves_may_identify(const drv_edge *a, const drv_edge *b) {
  if (!a || !b || !a->face || !b->face) return 0;
  const drv_cad *cad = a->face->cad;
  const drv_session *session = cad->session;
  const bool respect = (session->tolerances.tag_flags & DRV_REQUIRED_MASK) == DRV_REQUIRED_RESPECT;
  if (respect && ((a->flags2 | b->flags2) & DRV_EDGE_PROPERTY_2)) return 0;
  // The flag must be on both uses for the id check to matter, whereas the property above blocks
  // the merge when either use has it.
  if (!(a->flags2 & b->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION)) return 1;
  const int ia = input_edge_id(cad, a), ib = input_edge_id(cad, b);
  if (ia == 0 || ib == 0 || ia == ib) return 1;
  if (session->flags_a & DRV_DISCARD_INPUT_TOPOLOGY) {
    drv_send_format(cad->session, 0,
                    " Warning : identification of two discretized edges with different original ids between %i and %i \n",
                    a->face->id, b->face->id);
    return 1;
  }
  if (trace_level(cad) > 4)
    drv_send_format(cad->session, 0,
                    " Rejecting identification of two discretized edges with different original ids between %i and %i \n",
                    a->face->id, b->face->id);
  return 0;
}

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
      // Only the first two are stored but counting goes on, so a face with three active uses ends
      // at 3 and is skipped.
      if (count < 2) pair[count] = e;
      ++count;
    }
    if (count != 2 || drv_curve_rep_id(cad, pair[0]->curve_id) == drv_curve_rep_id(cad, pair[1]->curve_id)) continue;
    const int orientation = drv_curve_orientation_compare(pair[0], pair[1]) == 1 ? 1 : 0;
    double largest = 0.0, mean = 0.0;
    // The limit is passed squared: a tolerance of 0.001 goes in as 1e-6. The permission test comes
    // second, so its messages appear only for pairs that are close enough.
    if (!drv_edge_pair_max_distance(pair[0], pair[1], orientation, &largest, &mean, eps * eps) ||
        !drv_curves_may_identify(pair[0], pair[1]))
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
