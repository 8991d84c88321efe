// Last attempt at closing a face's uv boundary: every dangling end (an end
// that no other boundary curve meets) is joined to the nearest end of
// another curve, by identification, or by a cut of that curve when the end
// lies against its inside. When a pass joins nothing, the rejected curve
// whose nearest end was farthest goes and the passes start again.

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "plexura/dravik/kernel/uv/drv_uv_process.h"
#include "quorvane/status.h"

namespace {

// Removed uses keep their slot in the face's list, so loops over edge_uses have to test for them.
bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }

// Index 0 and indices past the table give null, so an end without a class falls out of the tests
// below instead of reading a wrong entry.
drv_uv_point_class *class_of(const drv_face *face, int index) {
  return index > 0 && index < face->uv_point_classes.count ? drv_face_uv_class(face, index) : nullptr;
}

double dist2_2d(const double *a, const double *b) {
  const double x = a[0] - b[0], y = a[1] - b[1];
  return x * x + y * y;
}
double dist2_3d(const double *a, const double *b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

// Filled across repeated calls of offer; edge stays null when no end qualified. The choice is made
// on w alone, while x is the space distance of that same end and is used later as a second
// measure.
struct Candidate {
  drv_edge *edge = nullptr;
  int end = 0;
  double w = std::numeric_limits<double>::infinity();  // squared uv distance
  double x = 0.0;                                      // squared xyz distance
};

// The nearest end, over E's two ends, that may take the dangling end.
void offer(const drv_face *face, drv_edge *E, const drv_edge *d, const double *P, const drv_uv_point_class *other,
           Candidate &best) {
  // E == d is refused so that a curve is not joined to itself.
  if (E == d || !live(E) || !E->points) return;
  for (int end = 0; end < 2; ++end) {
    const int V = E->end_uv_points[end];
    const drv_uv_point_class *vc = class_of(face, V);
    // The class at the far end of d is refused: joining it would close d into a loop on itself.
    // Classes that no boundary curve reaches are refused too.
    if (!vc || vc == other || drv_uv_class_boundary_count(face, V) < 1) continue;
    const double *Q = drv_edge_point(E, end == 0 ? E->first : E->last);
    const double w = dist2_2d(P + 1, Q + 1);
    // The strict test keeps the first of equally near ends, and a NaN distance never wins.
    if (!(w < best.w)) continue;
    best.edge = E;
    best.end = end;
    best.w = w;
    best.x = dist2_3d(P + 3, Q + 3);
  }
}

}  // namespace

// Runs passes over the face's uses until no end is rejected or a pass changes nothing. Returns 0
// in both cases, -1 without a face or CAD, and the out-of-memory status when the use list cannot
// grow. The face may lose uses here, since a use that stays rejected can be removed.
int drv_face_identify_dangling_ends(drv_face *face) {
  if (!face || !face->cad) return -1;
  drv_cad *cad = face->cad;
  drv_session *session = cad->session;
  const int lv = session ? session->tolerances.trace_level : 0;
  // Distances are compared squared throughout, hence t2 beside t.
  const double t = 0.01 * face->uv_diagonal, t2 = t * t;
  for (;;) {
    const int n = face->edge_use_count;
    if (n < 1) return 0;
    // From 10 uses on, the search looks in the grid cell of the end instead of at all uses.
    const bool grid = n > 9 && cad->grid_cells && cad->grid_cell_count > 0;
    int rejects = 0;
    double worst = -std::numeric_limits<double>::infinity();
    drv_edge *worst_edge = nullptr;
    int progress = 0;  // merges that joined two classes, cuts, removals
    // The count is read again at each step because a cut appends the tail to the list, and that
    // tail is then visited in the same pass.
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *d = drv_face_edge(face, i);
      if (!live(d) || !d->points) continue;
      for (int end = 0; end < 2 && live(d); ++end) {
        // End 0 is the point at first, end 1 the point at last. In a point, entries 1 and 2 are u
        // and v, and 3 to 5 are the space position.
        const double *P = drv_edge_point(d, end == 0 ? d->first : d->last);
        const int U = d->end_uv_points[end];
        if (drv_uv_class_boundary_count(face, U) != 1) continue;
        const drv_uv_point_class *other = class_of(face, d->end_uv_points[1 - end]);
        Candidate best;
        if (grid) {
          // The cell is found from the space position, although candidates are then ranked by uv
          // distance. The grid also holds curves of other faces, so E->face is checked below.
          const int cell = drv_grid_cell_of_point(cad, P + 3);
          const drv_intset &ids = cad->grid_cells[cell];
          for (int k = 1; k <= ids.count; ++k) {
            drv_edge *E = drv_curve_edge(cad, ids.keys[k]);
            if (E && E->face == face) offer(face, E, d, P, other, best);
          }
        } else {
          for (int k = 0; k < face->edge_use_count; ++k) offer(face, drv_face_edge(face, k), d, P, other, best);
        }
        // An end with no candidate is not counted as a reject, so it cannot cause a removal.
        if (!best.edge) continue;
        drv_edge *E = best.edge;
        const int V = E->end_uv_points[best.end];
        const int vcount = drv_uv_class_boundary_count(face, V);
        // Projection of P on E's uv polyline.
        int seg = -1;
        double par = 0.0, dmin = std::numeric_limits<double>::infinity();
        for (int k = E->first; E->last > E->first && k < E->last; ++k) {
          const double *A = drv_edge_point(E, k) + 1, *B = drv_edge_point(E, k + 1) + 1;
          const double bx = B[0] - A[0], by = B[1] - A[1];
          // With A = (0,0), B = (4,0) and P at (1,1), lambda is 4 and q is 16, so s = 0.25 and the
          // squared distance dd is 1. Outside 0..q the nearer segment end is taken, which also
          // avoids dividing by a zero q.
          const double lambda = (P[1] - A[0]) * bx + (P[2] - A[1]) * by, q = bx * bx + by * by;
          double s, dd;
          if (lambda <= 0) {
            s = 0;
            dd = dist2_2d(P + 1, A);
          } else if (lambda >= q || q <= 0) {
            s = 1;
            dd = dist2_2d(P + 1, B);
          } else {
            s = lambda / q;
            const double x = A[0] + s * bx - P[1], y = A[1] + s * by - P[2];
            dd = x * x + y * y;
          }
          if (dd < dmin) {
            dmin = dd;
            seg = k;
            par = s;
          }
        }
        // A projection in the first or last hundredth of the outer segments counts as an end of E,
        // not its inside, and is left to the identification below.
        bool trim = seg >= 0 && dmin <= t2 && !(seg == E->first && par < 0.01) && !(seg == E->last - 1 && par > 0.99);
        if (trim) {
          const double *A = drv_edge_point(E, seg) + 1, *B = drv_edge_point(E, seg + 1) + 1;
          const double proj[2] = {A[0] + par * (B[0] - A[0]), A[1] + par * (B[1] - A[1])};
          // The gap must also be below 1 % of the face's extent in u and in v separately, which
          // matters on long, narrow domains. An odd vcount means that end of E is itself unpaired.
          trim = dist2_2d(P + 1, proj) < t2 && std::fabs(P[1] - proj[0]) < 0.01 * face->uv_extent[0] &&
                 std::fabs(P[2] - proj[1]) < 0.01 * face->uv_extent[1] && (vcount & 1);
        }
        if (trim) {
          if (lv >= 70)
            drv_send_format(session, 0,
                            grid ? "trimmingg curve for uv topo @%i (%i %i-%i-%i %e : %i)\n"
                                 : "trimming curve for uv topo @%i (%i %i-%i-%i %e : %i)\n",
                            face->id, best.end, E->first, seg, E->last, par, (d->flags2 & DRV_EDGE_PROPERTY_2) ? 1 : 0);
          if (drv_face_point_classes_merge(face, U, V) > 0) ++progress;
          // Room is reserved before the split so that the append below cannot overrun the list.
          if (drv_face_reserve_edges(face, 1) != 0) return QUORVANE_STATUS_NOMEM;
          drv_edge *tail = drv_edge_split(E, seg, 0, 0, 0, par);
          if (tail) {
            tail->index = face->edge_use_count;
            face->edge_uses.items[face->edge_use_count++] = tail;
            // The piece that carries the nearest end goes: the head E when that end is 0, the tail
            // when it is 1. The other piece then stops where d meets it.
            drv_edge_collapse(best.end == 0 ? E : tail);
            ++progress;
          }
          continue;
        }
        const drv_uv_point_class *vc = class_of(face, V);
        // The gap must be shorter than d itself, in uv or in space: with uv_length 3 a gap of 2
        // passes, as 4 < 9. The odd count keeps ends paired: 1 becomes 2, whereas joining a class
        // of 2 would leave 3.
        if ((best.w < d->uv_length * d->uv_length || best.x < d->xyz_length * d->xyz_length) && vc && vc->curve_ids &&
            vc->curve_ids->count > 0 && (vcount & 1)) {
          if (lv >= 70)
            drv_send_format(session, 0, grid ? "iduvidd for uv topo @%i (%i %i)\n" : "iduvid for uv topo @%i (%i %i)\n",
                            face->id, U, V);
          if (drv_face_point_classes_merge(face, U, V) > 0) ++progress;
          continue;
        }
        if (lv >= 70)
          drv_send_format(session, 0,
                          grid ? "iduvidd lrej for uv topo @%i (%i %i) %i\n" : "iduvid lrej for uv topo @%i (%i %i) %i\n",
                          face->id, U, V, vcount);
        // Keeps the reject whose nearest end is farthest away, the one least likely to be joined
        // later.
        if (best.w > worst) {
          worst = best.w;
          worst_edge = d;
        }
        ++rejects;
      }
    }
    // Past this test worst_edge is set, because the first reject has a distance above minus
    // infinity.
    if (rejects == 0) return 0;
    // A later merge in the same pass may have paired the rejected end, so it is tested again
    // before the use is given up. At most one use goes per pass, even when the pass also joined
    // others, which gives the remaining ends a new chance.
    if (drv_uv_class_boundary_count(face, worst_edge->end_uv_points[0]) == 1 ||
        drv_uv_class_boundary_count(face, worst_edge->end_uv_points[1]) == 1) {
      if (lv >= 70) {
        const drv_edge *last = drv_face_edge(face, face->edge_use_count - 1);
        drv_send_format(session, 0, "iduvid lccr @%i : (%i, %i) \n", face->id, last->end_uv_points[0],
                        last->end_uv_points[1]);
      }
      if (live(worst_edge)) {
        if (lv >= 100)
          drv_send_format(session, 0, "ermv @%i (%i %i) (%i %i)\n", face->id, worst_edge->curve_id,
                          worst_edge->end_uv_points[0], worst_edge->end_uv_points[1], worst_edge->index);
        drv_face_edge_remove(worst_edge);
        ++progress;
      }
    }
    if (lv >= 70)
      drv_send_format(session, 0, "iduvid r&r @%i : %i (%i %i)\n", face->id, rejects,
                      drv_uv_class_boundary_count(face, worst_edge->end_uv_points[0]),
                      drv_uv_class_boundary_count(face, worst_edge->end_uv_points[1]));
    // A pass that changed nothing would be repeated for ever.
    if (progress == 0) return 0;
  }
}
