// Idealisation of the working CAD: faces flat in their parameter plane and
// faces smaller than a feature size lose their edges, collapsed to points.

#include "plexura/dravik/kernel/repair/drv_idealize.h"

#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"
#include "plexura/dravik/kernel/model/drv_session.h"

namespace {

bool live_face(const drv_face *face) { return face && !(face->flags & DRV_FACE_REMOVED); }
bool live_use(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }

// Without a session the level is 0, below every threshold used here, so the trace calls never run
// with a null session.
int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

// The face's uv points all on one line, tested exactly (a NaN fails): the
// line through the first point walked and the second.
bool uv_one_dimensional(const drv_face *face) {
  const double *r = nullptr;
  double du = 0.0, dv = 0.0;
  int walked = 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!live_use(e) || !e->points) continue;
    // The count of walked points runs on over all the uses, so one line, set by the first two
    // points of the face, has to hold for every use.
    for (int k = e->first; k <= e->last; ++k, ++walked) {
      const double *p = drv_edge_point(e, k) + 1;
      if (walked == 0) {
        r = p;
      } else if (walked == 1) {
        du = p[0] - r[0];
        dv = p[1] - r[1];
      } else if (!((p[0] - r[0]) * dv - (p[1] - r[1]) * du == 0.0)) {
        return false;
      }
    }
  }
  // Fewer than three walked points never reach the test, so a face with no live points left also
  // counts as one-dimensional.
  return true;
}

// Liveness is read again at each use, because collapsing a whole curve class can also take a later
// use of the same face.
void collapse_face_edges(drv_face *face) {
  for (int i = 0; i < face->edge_use_count; ++i)
    if (drv_edge *e = drv_face_edge(face, i); live_use(e)) drv_edge_collapse_with_class(e);
}

}  // namespace

int drv_collapse_1d_uv_faces(drv_cad *cad) {
  if (!cad) return 0;
  const bool trace = trace_level(cad) > 9;
  int count = 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!live_face(face) || !uv_one_dimensional(face)) continue;
    if (trace) drv_send_format(cad->session, 0, "  collapsing 1d uv face %i\n", face->id);
    ++count;
    collapse_face_edges(face);
  }
  if (trace) drv_send_format(cad->session, 0, "  number of 1D uv faces collapsed : %i\n", count);
  return 0;
}

int drv_idealize_small_faces(drv_cad *cad, double size) {
  if (!cad) return 0;
  const int level = trace_level(cad);
  int removed_small = 0, removed_empty = 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!live_face(face) || drv_face_is_periodic(face)) continue;
    const double *d = face->xyz_extent;
    // The bound is inclusive, and the negated form keeps a face whose extent is not a number.
    if (!(d[0] <= size && d[1] <= size && d[2] <= size)) continue;
    if (level > 19)
      drv_send_format(cad->session, 0, "  removing face %i (%e %e %e < %e) \n", face->id, d[0], d[1], d[2], size);
    collapse_face_edges(face);
    ++removed_small;
    drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
  }
  // Faces whose edges went with a neighbour's.
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!live_face(face) || drv_face_is_periodic(face)) continue;
    // A separate pass is needed, since a collapse above can empty a face with a lower index that
    // was already passed over. A face without edge uses stays empty here, and degenerate uses
    // count as gone.
    bool empty = true;
    for (int i = 0; i < face->edge_use_count && empty; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      empty = !live_use(e) || (e->flags1 & DRV_EDGE_DEGENERATE);
    }
    if (!empty) continue;
    ++removed_empty;
    drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
  }
  if (level > 4)
    drv_send_format(cad->session, 0, "Idealization (%e) collaspsed %i-%i faces and %i edges \n", size, removed_small,
                    removed_empty, 0);
  return 0;
}
