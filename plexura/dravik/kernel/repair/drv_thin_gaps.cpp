// Thin gaps, stolg artefacts, thin strips and tiny uv edges.

#include "plexura/dravik/kernel/repair/drv_thin_gaps.h"

#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/model/drv_containers.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

// Accepts null, so the result of a curve lookup can be passed in directly; the other edge tests
// build on this.
bool usable(const drv_edge *e) {
  return e && e->face && e->points && !(e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE));
}
bool bounding(const drv_edge *e) {
  return usable(e) && (e->flags2 & DRV_EDGE_BOUNDING) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT);
}
// A curve without a class counts 0 uses. That is not free for free_bounding, which wants exactly
// 1, but it does pass the <= 1 test of gap_candidate.
int use_count(const drv_cad *cad, const drv_edge *e) {
  const drv_topo_class *k = drv_curve_class(cad, e->curve_id);
  return k ? k->use_count : 0;
}
// A bounding edge use no other face shares.
bool free_bounding(const drv_cad *cad, const drv_edge *e) {
  return usable(e) && (e->flags2 & DRV_EDGE_BOUNDING) && use_count(cad, e) == 1;
}
drv_edge *face_use(const drv_cad *cad, int curve_id) { return drv_curve_edge(cad, curve_id); }

// Free bounding uses other than e ending at the point class of e's end.
int free_count(const drv_cad *cad, const drv_edge *e, int end) {
  const drv_topo_class *k = drv_point_class(cad, e->end_point_ids[end]);
  int n = 0;
  // Lists of curve ids are one-based: slots 1 to count hold the entries, here and in the other
  // loops over them.
  for (int s = 1; k && k->curve_ids && s <= k->curve_ids->count; ++s) {
    const drv_edge *g = face_use(cad, k->curve_ids->keys[s]);
    if (g != e && free_bounding(cad, g)) ++n;
  }
  return n;
}

double squared(double x) { return x * x; }

// False (the shortest-first loop stops) when e is longer than the
// tolerance; both outcomes are traced.
bool within_tolerance(const drv_cad *cad, const drv_edge *e, double tol2) {
  const double l2 = squared(e->xyz_length);
  // Both sides are squared, and a length equal to the tolerance still passes. With tolerance 0.001
  // the limit is 1e-6; an edge of 0.002 gives 4e-6 and ends the loop. Stopping is valid only
  // because the candidates are sorted by this same key.
  const bool within = !(tol2 < l2);
  if (trace_level(cad) > 99)
    drv_send_format(cad->session, 0, within ? "thcc @%i : (%e / %e) \n" : "thcl @%i : (%e / %e) \n", e->face->id, l2,
                    tol2);
  return within;
}

// The relative orientation of the two curves is worked out first and handed to the distance call,
// so uses running in opposite directions can still be compared. Only a result of 1 counts as
// close.
bool close_pair(const drv_edge *a, const drv_edge *b, double tol2, double *largest, double *mean) {
  return drv_edge_pair_max_distance(a, b, drv_curve_orientation_compare(a, b), largest, mean, tol2) == 1;
}

int point_mark(const drv_cad *cad, int point_id) {
  const drv_topo_class *k = drv_point_class(cad, point_id);
  return k ? k->mark : 0;
}

// Clears the marks of the curve classes of the curves ending at the point.
void clear_curve_marks(drv_cad *cad, int point_id) {
  const drv_topo_class *k = drv_point_class(cad, point_id);
  for (int s = 1; k && k->curve_ids && s <= k->curve_ids->count; ++s)
    if (drv_topo_class *c = drv_curve_class(cad, k->curve_ids->keys[s])) c->mark = 0;
}

// Candidates sorted by increasing squared xyz length; null when none
// (count 0) or out of memory (count -1).
drv_sort_pair *sorted_candidates(drv_cad *cad, bool (*keep)(const drv_cad *, const drv_edge *), int *count) {
  // Counts first, then allocates and fills with the same test, so keep must give the same answer
  // both times. The list holds curve ids rather than edges, because the callers collapse curves as
  // they go and must look up and test each entry again. The caller frees it with quorvane_free.
  int n = 0;
  for (int id = 1; id <= cad->curve_count; ++id)
    if (keep(cad, face_use(cad, id))) ++n;
  *count = n;
  if (n == 0) return nullptr;
  auto *list = qv::alloc_array<drv_sort_pair>(n);
  if (!list) {
    *count = -1;
    return nullptr;
  }
  n = 0;
  for (int id = 1; id <= cad->curve_count; ++id) {
    const drv_edge *e = face_use(cad, id);
    if (!keep(cad, e)) continue;
    // Uses the length stored on the edge, so a caller that needs current lengths has to refresh
    // them before calling.
    list[n].key = squared(e->xyz_length);
    list[n].value = id;
    ++n;
  }
  drv_heapsort_pairs(n, list);
  return list;
}

bool gap_candidate(const drv_cad *cad, const drv_edge *e) {
  // A curve already shared by two faces still qualifies when a free edge touches one of its ends,
  // as it may be the short side of a gap opening there.
  return bounding(e) && (use_count(cad, e) <= 1 || free_count(cad, e, 0) > 0 || free_count(cad, e, 1) > 0);
}

bool strip_candidate(const drv_cad *cad, const drv_edge *e) {
  return free_bounding(cad, e) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT);
}

// True when a free edge at e's first end and one at its second end are
// close: e closes a gap between them.
bool closes_gap(const drv_cad *cad, const drv_edge *e, double tol2) {
  const drv_topo_class *a = drv_point_class(cad, e->end_point_ids[0]);
  const drv_topo_class *b = drv_point_class(cad, e->end_point_ids[1]);
  if (!a || !b || !a->curve_ids || !b->curve_ids) return false;
  for (int s = 1; s <= a->curve_ids->count; ++s) {
    const drv_edge *g = face_use(cad, a->curve_ids->keys[s]);
    if (g == e || !free_bounding(cad, g)) continue;
    bool any = false;
    for (int r = 1; r <= b->curve_ids->count; ++r) {
      const drv_edge *h = face_use(cad, b->curve_ids->keys[r]);
      // h must differ from g as well, since one free curve may join both ends of e and would
      // otherwise be compared with itself.
      if (h == e || h == g || !free_bounding(cad, h)) continue;
      any = true;
      double largest = 0, mean = 0;
      if (close_pair(g, h, tol2, &largest, &mean)) return true;
    }
    if (!any) return false;
  }
  return false;
}

// The space coordinates start at the fourth value of a point record, hence the offset of 3.
const double *end_xyz(const drv_edge *e, int end) { return drv_edge_point(e, end == 0 ? e->first : e->last) + 3; }

// Which end of e lies in point class k: 0, 1, or -1.
int end_in(const drv_cad *cad, const drv_edge *e, const drv_topo_class *k) {
  // When both ends of a curve lie in k the answer is 0, so the first end is taken as the one at
  // the shared point.
  if (drv_point_class(cad, e->end_point_ids[0]) == k) return 0;
  if (drv_point_class(cad, e->end_point_ids[1]) == k) return 1;
  return -1;
}

// Two free edges leaving one point side by side whose far ends lie within
// the tolerance: their far ends become one point. 0 or -5.
int correct_stolg_artifacts(drv_cad *cad, double tol2) {
  const int level = trace_level(cad);
  for (int p = 1; p <= cad->point_count && p < cad->point_classes.count; ++p) {
    drv_topo_class *k = drv_point_class(cad, p);
    // Visits each point class once, through its representative.
    if (!k || k->rep_id != p || !k->curve_ids) continue;
    bool done = false;
    for (int i = 1; i <= k->curve_ids->count && !done; ++i) {
      const drv_edge *e = face_use(cad, k->curve_ids->keys[i]);
      if (!free_bounding(cad, e) || (e->flags3 & DRV_EDGE_ISOLATED_POINT)) continue;
      for (int j = i + 1; j <= k->curve_ids->count && !done; ++j) {
        const drv_edge *g = face_use(cad, k->curve_ids->keys[j]);
        if (!usable(g) || use_count(cad, g) != 1) continue;
        double largest = 0, mean = 0;
        if (!close_pair(e, g, tol2, &largest, &mean)) continue;
        const int ne = end_in(cad, e, k), ng = end_in(cad, g, k);
        if (ne < 0 || ng < 0) continue;
        // The far ends: the end opposite to the one found in the class of p.
        const int t = e->end_point_ids[1 - ne], v = g->end_point_ids[1 - ng];
        if (drv_point_classes_share_face(cad, t, v)) continue;
        const double *te = end_xyz(e, 1 - ne), *tg = end_xyz(g, 1 - ng);
        // Being close along the curves is not enough; the two points to be merged must themselves
        // lie within the tolerance of each other.
        if (squared(drv_dist_3d(te, tg)) > tol2) continue;
        const double *oe = end_xyz(e, ne), *og = end_xyz(g, ng);
        double ce[3], cg[3];
        // Chords from the shared point to each far end; their cosine tells whether the edges leave
        // in a similar direction. A chord of zero length gets cosine 0, which avoids a division by
        // zero and rejects the pair.
        for (int c = 0; c < 3; ++c) ce[c] = te[c] - oe[c], cg[c] = tg[c] - og[c];
        const double le = qv::norm3(ce), lg = qv::norm3(cg);
        const double cosine = le > 0 && lg > 0 ? (ce[0] * cg[0] + ce[1] * cg[1] + ce[2] * cg[2]) / (le * lg) : 0;
        const double shorter = std::fmin(e->xyz_length, g->xyz_length);
        const double longer = std::fmax(e->xyz_length, g->xyz_length);
        const bool aligned = cosine >= 0.785398163;
        // The longer edge may be at most twice the shorter: lengths 1.0 and 1.8 pass, 1.0 and 2.5
        // do not.
        const bool confirmed = aligned && le > 0 && lg > 0 && longer <= 2 * shorter;
        if (level > 9)
          drv_send_format(cad->session, 0, "  Correcting stolg artifact @%i : %i : %lf | (%lf, %lf)\n", e->face->id,
                          confirmed ? 1 : 0, cosine, aligned ? shorter : 0.0, aligned ? longer : 0.0);
        if (!confirmed) continue;
        if (drv_point_classes_merge(cad, t, v) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
        clear_curve_marks(cad, p);
        // Ends both pair loops, so a point gets at most one merge per call and the lists are not
        // walked further after the classes have changed.
        done = true;
      }
    }
  }
  return 0;
}

}  // namespace

// Goes through the candidates from shortest to longest, collapses those that close a gap between
// free edges and finishes with the far-end merges of correct_stolg_artifacts, whose status it
// returns. The count is set to 0 before any check, so it is valid on failure too.
int drv_close_thin_gaps(drv_cad *cad, int *collapsed, int force_shared) {
  if (collapsed) *collapsed = 0;
  if (!cad || !cad->session) return -1;
  const double tol = cad->session->tolerances.sewing_tolerance, tol2 = tol * tol;
  const int level = trace_level(cad);
  int n = 0;
  drv_sort_pair *list = sorted_candidates(cad, gap_candidate, &n);
  if (n < 0) return QUORVANE_STATUS_NOMEM;
  for (int c = 0; c < n; ++c) {
    drv_edge *e = face_use(cad, list[c].value);
    // A collapse below sets the mark of the merged point to 0, so curves touching that point are
    // passed over for the rest of the run instead of collapsing in a chain.
    if (!bounding(e) || point_mark(cad, e->end_point_ids[0]) == 0 || point_mark(cad, e->end_point_ids[1]) == 0)
      continue;
    if (!within_tolerance(cad, e, tol2)) break;
    const int a = free_count(cad, e, 0), b = free_count(cad, e, 1);
    const int uses = use_count(cad, e);
    // Candidacy is checked again on current counts, because earlier collapses may have changed the
    // neighbours. Two uses with no free edge at either end is an ordinary shared curve and stays.
    if (a == 0 && b == 0 && uses == 2) continue;
    if (e->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) {
      if (level > 4)
        drv_send_format(cad->session, 0,
                        "Warning : Not collapsing a curve because of its required discretization @%i (ts)\n",
                        e->face->id);
      ++cad->required_discretization_conflicts;
      continue;
    }
    // With force_shared set, a curve used three or more times is collapsed without having to close
    // a gap. In the other cases closes_gap must agree: a curve with one use needs it whatever
    // force_shared is.
    if ((force_shared == 0 || uses < 3) && !closes_gap(cad, e, tol2)) continue;
    if (!drv_edge_may_collapse(e, 0)) continue;
    if (collapsed) ++*collapsed;
    const int p = e->end_point_ids[0];
    drv_collapse_curve(cad, p, e->end_point_ids[1]);
    if (drv_topo_class *k = drv_point_class(cad, p)) k->mark = 0;
    drv_edge_collapse(e);
    // Clears the marks of the curves now meeting at the merged point, as their surroundings have
    // changed.
    clear_curve_marks(cad, p);
    if ((a < 1 || b < 1) && level > 69) drv_send_format(cad->session, 0, "abort thc @%i\n", e->face->id);
  }
  quorvane_free(list);
  return correct_stolg_artifacts(cad, tol2);
}

int drv_close_thin_strips(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  const double tol = cad->session->tolerances.sewing_tolerance, tol2 = tol * tol;
  const int level = trace_level(cad);
  // The sort key and the tolerance test read the stored lengths, so these are recomputed before
  // the list is built.
  for (int id = 1; id <= cad->curve_count; ++id)
    if (drv_edge *e = face_use(cad, id); strip_candidate(cad, e)) drv_edge_polyline_lengths(e);
  int n = 0;
  drv_sort_pair *list = sorted_candidates(cad, strip_candidate, &n);
  if (n < 0) return QUORVANE_STATUS_NOMEM;
  for (int c = 0; c < n; ++c) {
    drv_edge *e = face_use(cad, list[c].value);
    if (!strip_candidate(cad, e)) continue;
    if (!within_tolerance(cad, e, tol2)) break;
    // Taken before the collapse, while the two ends are still separate points and each side can be
    // counted on its own.
    const int a = free_count(cad, e, 0), b = free_count(cad, e, 1);
    if (!drv_edge_may_collapse(e, 0)) continue;
    const int p = e->end_point_ids[0];
    drv_collapse_curve(cad, p, e->end_point_ids[1]);
    drv_edge_collapse(e);
    // With no free edge on one of the sides there is no pair to join. The collapse of e itself
    // stands.
    if (a <= 0 || b <= 0) {
      if (level > 69) drv_send_format(cad->session, 0, "abort thc @%i\n", e->face->id);
      continue;
    }
    // The free edges the collapse brought together.
    const drv_topo_class *k = drv_point_class(cad, p);
    for (int s = 1; k && k->curve_ids && s <= k->curve_ids->count; ++s) {
      const drv_edge *g = face_use(cad, k->curve_ids->keys[s]);
      if (g == e || !strip_candidate(cad, g)) continue;
      // Representatives rather than raw point ids are compared, so ends that earlier merges made
      // one point count as equal.
      const int g_ends[2] = {drv_point_rep_id(cad, g->end_point_ids[0]), drv_point_rep_id(cad, g->end_point_ids[1])};
      for (int r = 1; r <= k->curve_ids->count; ++r) {
        const drv_edge *h = face_use(cad, k->curve_ids->keys[r]);
        // h must come from another face than both e and g, whereas g may lie on the face of e.
        if (h == g || h == e || !strip_candidate(cad, h) || h->face == e->face || h->face == g->face) continue;
        const int h_ends[2] = {drv_point_rep_id(cad, h->end_point_ids[0]),
                               drv_point_rep_id(cad, h->end_point_ids[1])};
        // The direction does not matter: g running from 4 to 9 matches h running from 9 to 4.
        const bool same = (g_ends[0] == h_ends[0] && g_ends[1] == h_ends[1]) ||
                          (g_ends[0] == h_ends[1] && g_ends[1] == h_ends[0]);
        if (!same) continue;
        double largest = 0, mean = 0;
        // Common ends alone do not make one curve. The pair must also be close along its length
        // and be allowed to be identified before the classes are merged.
        if (close_pair(g, h, tol2, &largest, &mean) && drv_edges_identification_allowed(g, h)) {
          if (drv_curve_classes_merge(cad, g->curve_id, h->curve_id) == QUORVANE_STATUS_NOMEM) {
            quorvane_free(list);
            return QUORVANE_STATUS_NOMEM;
          }
          if (level > 99)
            drv_send_format(cad->session, 0, "fixing thc @%i - %i - %i \n", e->face->id, g->face->id, h->face->id);
        } else if (level > 99) {
          drv_send_format(cad->session, 0, "not fixing thc @%i - %i - %i (%e-%e / %e) \n", e->face->id, g->face->id,
                          h->face->id, largest, mean, tol2);
        }
      }
    }
  }
  quorvane_free(list);
  return 0;
}

// A first pass flags edges whose uv length is tiny for this face; a second removes or keeps each
// flagged edge and reports it under the face's input ids. The result is 0 in every case, also
// without a face.
int drv_face_remove_tiny_edges(drv_face *face) {
  if (!face || !face->cad || !face->cad->session) return 0;
  drv_cad *cad = face->cad;
  drv_session *session = cad->session;
  // Relative to the size of the face in uv: a diagonal of 2 gives a limit of 2e-5.
  const double limit = 1e-5 * face->uv_diagonal;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (e && !(e->flags1 & DRV_EDGE_REMOVED) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT) && e->uv_length < limit)
      e->flags1 |= DRV_EDGE_MICRO;
  }
  int ids = 0;
  // If the ids cannot be read the count falls back to 0: edges are still removed, just without
  // messages.
  if (!face->cad_face || quorvane_cad_face_get_original_id_count(face->cad_face, &ids) != 0) ids = 0;
  const bool remove_all = (session->flags_a & DRV_REMOVE_TINY_UV_EDGES) != 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!e || (e->flags1 & DRV_EDGE_REMOVED) || (e->flags3 & DRV_EDGE_ISOLATED_POINT) ||
        !(e->flags1 & DRV_EDGE_MICRO) || !drv_edge_may_collapse(e, 0))
      continue;
    // An edge goes without the session option only if its curve was changed or cut: curve 12 with
    // original 7 is removed, while an uncut curve 12 with original 12 stays unless the option is
    // set.
    const bool removed =
        e->curve_id != e->original_curve_id || (e->flags3 & DRV_EDGE_SPLIT_PIECE) || remove_all;
    if (removed) {
      drv_point_classes_merge(cad, e->end_point_ids[0], e->end_point_ids[1]);
      drv_edge_collapse(e);
    }
    // One message for each input id, numbered from 1, so a face built from two input faces reports
    // the same edge twice.
    for (int k = 1; k <= ids; ++k) {
      int id = 0;
      if (quorvane_cad_face_get_original_id(face->cad_face, k, &id) != 0) continue;
      if (removed)
        drv_send_format_data(session, 8041, &id, 1, nullptr, 0, "A tiny CAD edge on face with id %d has been removed\n",
                             id);
      else
        drv_send_format_data(session, 8042, &id, 1, nullptr, 0,
                             "A tiny CAD edge on face with id %d was left in the CAD as a results of the specified options\n",
                             id);
    }
  }
  return 0;
}
