// Edge-use collapse and the cleaning passes built on it.

#include "plexura/dravik/kernel/repair/drv_collapse.h"

#include <cmath>
#include <cstring>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_topology.h"

namespace {

// Decides whether an edge use of a face may be shrunk to a point, and does so by removing the use
// and merging the classes of its two ends. The permission test and the collapse are separate:
// drv_edge_collapse does not ask, so a caller that must respect required curves asks first.
// Curve-wide operations reach the other uses through the curve class and the CAD's slot table,
// skipping removed ones. The face passes apply the collapse to uses that are empty in uv or that
// close on themselves without forming a real loop.
int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

bool removed(const drv_edge *e) { return (e->flags1 & DRV_EDGE_REMOVED) != 0; }

// Point indexes run from 1 to uv_point_count inclusive, and the class table is indexed directly by
// them. Anything outside gives null, which callers have to handle.
drv_uv_point_class *uv_class(const drv_face *face, int index) {
  if (index <= 0 || index > face->uv_point_count || index >= face->uv_point_classes.count) return nullptr;
  return drv_face_uv_class(face, index);
}

drv_topo_class *curve_class(const drv_cad *cad, int curve_id) {
  if (curve_id <= 0 || curve_id >= cad->curve_classes.count || !cad->curve_classes.items) return nullptr;
  return drv_curve_class(cad, curve_id);
}

// The live edge use carrying curve id, or null.
drv_edge *live_edge_use(const drv_cad *cad, int curve_id) {
  // The slot table holds records of several kinds, so the kind is checked before the cast.
  if (curve_id <= 0 || curve_id >= cad->curve_slots.count || !cad->curve_slots.items) return nullptr;
  const auto *slot = static_cast<const drv_curve_slot *>(cad->curve_slots.items[curve_id]);
  if (!slot || slot->kind != DRV_SLOT_EDGE || !slot->record) return nullptr;
  auto *e = static_cast<drv_edge *>(slot->record);
  return removed(e) ? nullptr : e;
}

// Twice the signed area of the triangle, positive when c lies to the left of a -> b: (0,0), (1,0),
// (0,1) gives 1.
double orient(const double *a, const double *b, const double *c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// A zero is on neither side, which is what makes touching segments count as crossing.
bool same_strict_side(double s, double t) { return (s > 0 && t > 0) || (s < 0 && t < 0); }

// Touching and collinear overlap count as crossing.
bool uv_segments_cross(const double *p1, const double *p2, const double *q1, const double *q2) {
  // The box test is needed for collinear segments, whose four orientations are all zero. Without
  // it (0,0)-(1,0) and (2,0)-(3,0) would be reported as crossing; here 1 < 2 separates them.
  if (std::fmax(p1[0], p2[0]) < std::fmin(q1[0], q2[0]) || std::fmax(q1[0], q2[0]) < std::fmin(p1[0], p2[0]) ||
      std::fmax(p1[1], p2[1]) < std::fmin(q1[1], q2[1]) || std::fmax(q1[1], q2[1]) < std::fmin(p1[1], p2[1]))
    return false;
  return !same_strict_side(orient(p1, p2, q1), orient(p1, p2, q2)) &&
         !same_strict_side(orient(q1, q2, p1), orient(q1, q2, p2));
}

// In a point record uv starts at offset 1 and the space coordinates at offset 3, as chord2 reads
// them.
const double *uv_of(const drv_edge *e, int k) { return drv_edge_point(e, k) + 1; }

// Segment a -> b crosses a segment of e other than the one at index `skip`
// (its first point's index; first - 1 skips none).
bool crosses_edge(const drv_edge *e, const double *a, const double *b, int skip_from, int skip_to) {
  for (int k = e->first; k < e->last; ++k) {
    if (k >= skip_from && k <= skip_to) continue;
    if (uv_segments_cross(a, b, uv_of(e, k), uv_of(e, k + 1))) return true;
  }
  return false;
}

// From the end of `from` at its class, every point of `to` must be seen
// without crossing `from` away from that end.
bool sees_across(const drv_edge *from, bool at_first, const drv_edge *to, int *point) {
  // Returns true when the view is blocked, not when it is clear, and only then writes the index of
  // the hidden point to point.
  const int s = at_first ? from->first : from->last;
  // Segment k joins points k and k + 1, so the one touching the last point is last - 1. It starts
  // at the viewpoint and would otherwise always count as crossed.
  const int skip = at_first ? from->first : from->last - 1;
  for (int q = to->first; q <= to->last; ++q)
    if (crosses_edge(from, uv_of(from, s), uv_of(to, q), skip, skip)) {
      *point = q;
      return true;
    }
  return false;
}

// Collapsing the edge brings S and T together, so each other live use at S is checked against each
// other live use at T. With 3 such uses at S and 2 at T, 6 pairs are tried, and the first blocked
// one refuses the collapse.
bool uv_check_refuses(drv_edge *edge) {
  drv_face *face = edge->face;
  const int level = trace_level(face->cad);
  drv_uv_point_class *S = uv_class(face, edge->end_uv_points[0]);
  drv_uv_point_class *T = uv_class(face, edge->end_uv_points[1]);
  // Ends without a class or curve list, or already in one class, leave nothing to compare, and the
  // collapse is not refused.
  if (!S || !T || S->rep_index == T->rep_index || !S->curve_ids || !T->curve_ids) return false;
  const int s_rep = S->rep_index, t_rep = T->rep_index;
  // Compares ends by their class representative, since different point indexes can belong to one
  // class.
  auto at = [face](const drv_edge *e, int end) {
    const drv_uv_point_class *c = uv_class(face, e->end_uv_points[end]);
    return c ? c->rep_index : 0;
  };
  for (int i = 0; i < S->curve_ids->count; ++i) {
    drv_edge *h = live_edge_use(face->cad, S->curve_ids->items[i]);
    if (!h || h == edge) continue;
    for (int j = 0; j < T->curve_ids->count; ++j) {
      drv_edge *o = live_edge_use(face->cad, T->curve_ids->items[j]);
      if (!o || o == edge) continue;
      // This use joins the same two points and would become a loop after the merge, so it is
      // tested against its own chord instead of against a partner.
      if (h == o) {
        // A second edge joining the two points: its chord must not cross it.
        if (h->last - h->first + 1 < 4) continue;
        // Its chord against every segment but the first and the last.
        bool crossed = false;
        // The end segments touch the chord and would always count as crossing. With points 0 to 3
        // only segment 1-2 is tested.
        for (int k = h->first + 1; k + 1 < h->last && !crossed; ++k)
          crossed = uv_segments_cross(uv_of(h, h->first), uv_of(h, h->last), uv_of(h, k), uv_of(h, k + 1));
        if (!crossed) continue;
        if (level > 99) drv_send_format(face->cad->session, 0, "  eevis rej @%i \n", h->face->id);
        return true;
      }
      int q = 0;
      const bool h_first = at(h, 0) == s_rep;
      if (sees_across(h, h_first, o, &q)) {
        if (level > 99)
          drv_send_format(face->cad->session, 0, "  evisife rej @%i : %i %i %i \n", h->face->id, o->first, q,
                          o->last);
        return true;
      }
      // The test is repeated with the roles exchanged because it is not symmetric: h may leave o
      // visible while o hides part of h.
      const bool o_first = at(o, 0) == t_rep;
      if (sees_across(o, o_first, h, &q)) {
        if (level > 99)
          drv_send_format(face->cad->session, 0, "  evisife rej @%i : %i %i %i \n", o->face->id, h->first, q,
                          h->last);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Not a pure query: a refusal for a required discretization also raises the conflict counter, so
// asking twice counts twice. A null edge, face or CAD gives 0.
int drv_edge_may_collapse(drv_edge *edge, int uv_check) {
  if (!edge || !edge->face || !edge->face->cad) return 0;
  drv_cad *cad = edge->face->cad;
  // This refusal holds whatever the session settings say, unlike the property test below, which
  // depends on the tag flags.
  if (edge->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) {
    if (trace_level(cad) > 4)
      drv_send_format(cad->session, 0,
                      "Warning : Not collapsing a curve because of its required discretization @%i (tc)\n",
                      edge->face->id);
    ++cad->required_discretization_conflicts;
    return 0;
  }
  // Without a session, required status does not block a collapse. Isolated points are refused in
  // either case.
  const bool keep_required =
      (cad->session && (cad->session->tolerances.tag_flags & DRV_REQUIRED_MASK) == DRV_REQUIRED_RESPECT);
  if ((keep_required && (edge->flags2 & DRV_EDGE_PROPERTY_2)) || (edge->flags3 & DRV_EDGE_ISOLATED_POINT)) {
    if (trace_level(cad) > 4)
      drv_send_format(cad->session, 0, "Warning : Not collapsing a curve because of its required status @%i (tc)\n",
                      edge->face->id);
    return 0;
  }
  if (!uv_check) return 1;
  return uv_check_refuses(edge) ? 0 : 1;
}

// Performs the collapse unconditionally; required or degenerated uses only produce messages. The
// result is 0 in every case, so it tells nothing about the merge.
int drv_edge_collapse(drv_edge *edge) {
  if (!edge || !edge->face || !edge->face->cad) return 0;
  drv_face *face = edge->face;
  drv_cad *cad = face->cad;
  const bool required = (edge->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) != 0;
  if (trace_level(cad) > 19) {
    const drv_topo_class *c = curve_class(cad, edge->curve_id);
    const double ratio = cad->diagonal > 0 ? edge->xyz_length / cad->diagonal : 0.0;
    drv_send_format(cad->session, 0, "clps @%i (%i %i) (%i, %i) (%e, %e, %e) %i (%i %i)\n", face->id,
                    edge->end_uv_points[1], edge->end_uv_points[0], edge->original_curve_id,
                    (edge->flags1 & DRV_EDGE_JOINED) ? 1 : 0, edge->xyz_length, cad->diagonal, ratio,
                    c ? c->use_count : 0, (edge->flags2 & DRV_EDGE_PROPERTY_2) ? 1 : 0, required ? 1 : 0);
  }
  if (required) {
    drv_send_format(cad->session, 0, "Warning : collapsing a curve with a required discretization @%i \n",
                    face->id);
    ++cad->required_discretization_conflicts;
  }
  if (edge->flags2 & DRV_EDGE_PROPERTY_2)
    drv_send_format(cad->session, 0, "Warning : collapsing a required curve @%i \n", face->id);
  if ((edge->flags1 & DRV_EDGE_DEGENERATE) && trace_level(cad) > 99)
    drv_send_format(cad->session, 0, "Warning : collapsing a degenerated curve @%i \n", face->id);
  // The end indexes are read after this call, so the removal must leave the edge record readable.
  drv_face_edge_remove(edge);
  // Runs for a use already removed too; a merge out of memory leaves the
  // two classes whole, which later passes see as two points.
  drv_face_point_classes_merge(face, edge->end_uv_points[1], edge->end_uv_points[0]);
  return 0;
}

// Returns the number of uses collapsed. It does not consult drv_edge_may_collapse, so an empty use
// goes even when it is required.
int drv_face_collapse_empty_edges(drv_face *face) {
  if (!face) return 0;
  int n = 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!e || removed(e) || (e->flags3 & DRV_EDGE_ISOLATED_POINT)) continue;
    // A use survives only with at least two points and a uv length above 1e-8 of the face's uv
    // diagonal. For a diagonal of 2 the limit is 2e-8, so a length of 1e-9 is collapsed.
    if (e->uv_length > 0 && e->uv_length > 1e-8 * face->uv_diagonal && e->last > e->first) continue;
    if (trace_level(face->cad) > 69) drv_send_format(face->cad->session, 0, "clpsen\n");
    drv_edge_collapse(e);
    ++n;
  }
  return n;
}

// The result counts the faces visited, not the uses collapsed.
int drv_clean_faces_step1(drv_cad *cad) {
  if (!cad) return 0;
  int visited = 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    drv_face_collapse_empty_edges(face);
    ++visited;
  }
  return visited;
}

namespace {

bool along_a_side(const drv_edge *e) {
  for (int side = 0; side < 4; ++side)
    if (drv_edge_side_code(e, side) == 2) return true;
  return false;
}

// Left squared, to be compared with squared lengths.
double chord2(const drv_edge *e) {
  const double *a = drv_edge_point(e, e->first) + 3, *b = drv_edge_point(e, e->last) + 3;
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// A use whose path is no more than twice its chord, or tiny, closes nothing.
bool real_loop(const drv_edge *e, double diagonal) {
  // The factor 4 is 2 squared. A path of 3 over a chord of 1 gives 9 > 4, a loop; a path of 1.5
  // gives 2.25 and is not. A closed curve has chord 0, so only the tiny limit can rule it out.
  const double l2 = e->xyz_length * e->xyz_length;
  return l2 > 0 && l2 > 4 * chord2(e) && l2 >= (1e-10 * diagonal) * (1e-10 * diagonal);
}

}  // namespace

int drv_face_clean_closures(drv_face *face) {
  if (!face || !face->cad) return 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    // The points test also guards chord2, which reads the first and last point.
    if (!e || (e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)) || (e->flags3 & DRV_EDGE_ISOLATED_POINT) ||
        !e->points || !along_a_side(e))
      continue;
    const drv_uv_point_class *s = uv_class(face, e->end_uv_points[0]), *t = uv_class(face, e->end_uv_points[1]);
    // Looks for uses whose two ends are one uv point although their length in space does not make
    // a loop.
    if (!s || !t || s->rep_index != t->rep_index || real_loop(e, face->cad->diagonal)) continue;
    if (trace_level(face->cad) > 9)
      drv_send_format(face->cad->session, 0, "cleaning closure @%i : %e %e \n", face->id,
                      e->xyz_length * e->xyz_length, chord2(e));
    // The uv check is skipped because it would refuse nothing: both ends already share a class.
    if (drv_edge_may_collapse(e, 0)) drv_edge_collapse(e);
  }
  return 0;
}

// Collapses without asking, so drv_edge_try_collapse is the test to make beforehand.
int drv_edge_collapse_with_class(drv_edge *edge) {
  if (!edge || !edge->face || !edge->face->cad) return 0;
  drv_cad *cad = edge->face->cad;
  if (const drv_topo_class *c = curve_class(cad, edge->curve_id); c && c->members) {
    for (int m = 0; m < c->members->count; ++m)
      if (drv_edge *e = live_edge_use(cad, c->members->items[m])) drv_edge_collapse(e);
  }
  // drv_edge_collapse merges only the uv classes of one face; the point classes of the whole CAD
  // are joined here.
  drv_point_classes_merge(cad, edge->end_point_ids[0], edge->end_point_ids[1]);
  // Covers an edge whose curve class is missing or does not list it. If the loop already took it,
  // the call meets a removed use, which drv_edge_collapse accepts.
  drv_edge_collapse(edge);
  return 0;
}

int drv_collapse_curve(drv_cad *cad, int a, int b) {
  if (!cad || a <= 0 || b <= 0 || a >= cad->point_classes.count || b >= cad->point_classes.count) return 0;
  drv_topo_class *A = drv_point_class(cad, a), *B = drv_point_class(cad, b);
  if (A && B && A != B && A->curve_ids && B->curve_ids) {
    // Walking the smaller set and searching the larger one keeps the number of lookups down.
    drv_topo_class *small = B->curve_ids->count < A->curve_ids->count ? B : A;
    drv_topo_class *other = small == A ? B : A;
    // The keys start at 1, so the last one is at index count.
    for (int k = 1; k <= small->curve_ids->count; ++k) {
      const int id = small->curve_ids->keys[k];
      if (!drv_intset_find(other->curve_ids, id)) continue;
      drv_edge *e = live_edge_use(cad, id);
      if (!e || (e->flags1 & DRV_EDGE_DEGENERATE) || !e->points) continue;
      // Being listed in both sets is not enough: one end of the use must still resolve to the
      // other class.
      const bool touches = drv_point_class(cad, e->end_point_ids[0]) == other ||
                           drv_point_class(cad, e->end_point_ids[1]) == other;
      if (!touches) continue;
      const double l2 = e->xyz_length * e->xyz_length, c2 = chord2(e);
      const double tiny = 1e-10 * cad->diagonal;
      // The opposite of real_loop. Length 3 over chord 2 gives 9 <= 16 and is collapsed; length 5
      // gives 25 and is kept.
      if (l2 == 0 || l2 <= 4 * c2 || l2 < tiny * tiny) {
        if (drv_edge_may_collapse(e, 0)) drv_edge_collapse(e);
      } else if (trace_level(cad) > 99) {
        // Kept: a loop at the merged point.
        drv_send_format(cad->session, 0, "clpsr : %e %e \n", l2, c2);
      }
    }
  }
  // The points are merged even when a curve between them was kept or refused, or when the curve
  // sets are absent.
  drv_point_classes_merge(cad, a, b);
  return 0;
}

// Changes no topology, despite its name: it returns 1 when the edge and each live use of its curve
// class may collapse.
int drv_edge_try_collapse(drv_edge *edge) {
  if (!drv_edge_may_collapse(edge, 1)) return 0;
  drv_cad *cad = edge->face->cad;
  if (const drv_topo_class *c = curve_class(cad, edge->curve_id); c && c->members) {
    for (int m = 0; m < c->members->count; ++m) {
      drv_edge *e = live_edge_use(cad, c->members->items[m]);
      // One refusal is enough, because collapsing the curve would remove its uses on other faces
      // too.
      if (e && !drv_edge_may_collapse(e, 1)) {
        if (trace_level(cad) > 99) drv_send_format(cad->session, 0, "  try collapse rej @%i\n", e->face->id);
        return 0;
      }
    }
  }
  return 1;
}
