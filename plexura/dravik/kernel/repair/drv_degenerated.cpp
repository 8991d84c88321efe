// Degenerated curves: uses with a real extent in the uv plane but (almost)
// none in space, as at a pole or an apex. They stay in their face, which
// they close in the uv plane, and their two ends become one vertex.

#include "plexura/dravik/kernel/repair/drv_cleaning.h"

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_predicates.h"

namespace {

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

// An id outside the table, or one without a class, counts 0 uses. Callers read that differently:
// the detection pass refuses only counts above 1, while drv_edge_is_free_degenerated demands
// exactly 1.
int use_count(const drv_cad *cad, int curve_id) {
  if (curve_id <= 0 || curve_id >= cad->curve_classes.count || !cad->curve_classes.items) return 0;
  const drv_topo_class *c = drv_curve_class(cad, curve_id);
  return c ? c->use_count : 0;
}

int point_rep(const drv_cad *cad, int point_id) {
  if (point_id <= 0 || point_id >= cad->point_classes.count || !cad->point_classes.items) return 0;
  const drv_topo_class *c = drv_point_class(cad, point_id);
  return c ? c->rep_id : 0;
}

// An index without a class gives its own negative, so it can't equal a real representative, and
// two different such indices stay distinct from each other.
int uv_rep(const drv_face *face, int index) {
  if (index <= 0 || index > face->uv_point_count || index >= face->uv_point_classes.count) return -index;
  const drv_uv_point_class *c = drv_face_uv_class(face, index);
  return c ? c->rep_index : -index;
}

int input_vertex(const drv_cad *cad, int point_id) {
  int v = 0;
  if (point_id > 0 && cad->input_vertex_of_point) drv_intmap_find(cad->input_vertex_of_point, point_id, &v);
  return v;
}

void set_small(drv_edge *e, bool small) {
  e->flags1 = static_cast<std::uint8_t>(small ? e->flags1 | DRV_EDGE_SMALL : e->flags1 & ~DRV_EDGE_SMALL);
}

// The first nonzero status from pass ends the loop and is returned, so later faces are then not
// visited; a null cad gives -1.
template <class Pass>
int each_face(drv_cad *cad, Pass pass) {
  if (!cad) return -1;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    if (const int status = pass(face); status != 0) return status;
  }
  return 0;
}

}  // namespace

// Each remaining use takes one of three ways: its size is noted, it is left as it is because its
// ends are one uv point, or it is flagged degenerate. Uses already flagged are skipped, so a
// second run does not touch them.
int drv_face_detect_degenerated_edges(drv_face *face) {
  if (!face || !face->cad || (face->flags & DRV_FACE_REMOVED)) return 0;
  drv_cad *cad = face->cad;
  const int level = trace_level(cad);
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!e || (e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE))) continue;
    const bool small = drv_edge_is_below_tolerance(e) != 0;
    // Shared, isolated or not degenerated in space: only its size is noted.
    if ((e->flags3 & DRV_EDGE_ISOLATED_POINT) || use_count(cad, e->curve_id) > 1 || !drv_edge_is_degenerated(e)) {
      set_small(e, small);
      continue;
    }
    // With both ends in one uv class the use does not run between two uv points, so it is refused
    // here and its small flag keeps the value it had.
    if (uv_rep(face, e->end_uv_points[0]) == uv_rep(face, e->end_uv_points[1])) {
      if (level >= 20) drv_send_format(cad->session, 0, "degen rej @%i : %i\n", face->id, e->curve_id);
      continue;
    }
    e->flags1 |= DRV_EDGE_DEGENERATE;
    if (level > 19) drv_send_format(cad->session, 0, "degen @%i : %i\n", face->id, e->curve_id);
    // The representatives are looked up afresh for each use, because a merge made for an earlier
    // use may already have joined these two vertices.
    if (point_rep(cad, e->end_point_ids[0]) != point_rep(cad, e->end_point_ids[1])) {
      if (level > 19) drv_send_format(cad->session, 0, "degenid @%i : %i\n", face->id, e->curve_id);
      drv_point_classes_merge(cad, e->end_point_ids[0], e->end_point_ids[1]);
    }
    // A use just marked degenerate must not stay marked small as well.
    set_small(e, false);
  }
  return 0;
}

int drv_detect_degenerated_edges(drv_cad *cad) { return each_face(cad, drv_face_detect_degenerated_edges); }

int drv_edge_is_free_degenerated(const drv_edge *e) {
  if (!e || !e->face || !e->face->cad) return 0;
  const drv_cad *cad = e->face->cad;
  if (use_count(cad, e->curve_id) != 1 || !(drv_edge_is_degenerated(e) || (e->flags1 & DRV_EDGE_CLOSING_SIDE)))
    return 0;
  // The input vertices are looked up by class representative. Input vertices 3 and 7 at the two
  // ends refuse the use; 3 and 0 (none recorded) let it pass, as do ends already in one class.
  // With DRV_DISCARD_INPUT_TOPOLOGY set, this test is skipped.
  const int a = point_rep(cad, e->end_point_ids[0]), b = point_rep(cad, e->end_point_ids[1]);
  if (a != b && !(cad->session && (cad->session->flags_a & DRV_DISCARD_INPUT_TOPOLOGY))) {
    // Two distinct input vertices are never merged.
    const int va = input_vertex(cad, a), vb = input_vertex(cad, b);
    if (va != 0 && vb != 0 && va != vb) return 0;
  }
  return 1;
}

// Unlike the detection pass, this one compares no uv ends and leaves the small flag alone;
// drv_edge_is_free_degenerated alone decides, so a use on a closing side can be marked too.
int drv_face_mark_degenerated_edges(drv_face *face) {
  if (!face || !face->cad || (face->flags & DRV_FACE_REMOVED)) return 0;
  drv_cad *cad = face->cad;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!e || (e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)) || !drv_edge_is_free_degenerated(e)) continue;
    const int a = point_rep(cad, e->end_point_ids[0]), b = point_rep(cad, e->end_point_ids[1]);
    e->flags1 |= DRV_EDGE_DEGENERATE;
    if (trace_level(cad) > 19) drv_send_format(cad->session, 0, "degen2 @%i : %i\n", face->id, e->curve_id);
    if (a != b) drv_point_classes_merge(cad, e->end_point_ids[0], e->end_point_ids[1]);
  }
  return 0;
}

int drv_mark_degenerated_edges(drv_cad *cad) { return each_face(cad, drv_face_mark_degenerated_edges); }
