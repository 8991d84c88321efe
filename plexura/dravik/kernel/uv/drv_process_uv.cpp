// "Processing UV domain topology...": the road of each face through the
// repairs of its parameter-plane topology, from the input's 2D topology to
// the removal of a face whose boundary cannot be closed.

#include <algorithm>
#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/uv/drv_close_points.h"
#include "plexura/dravik/kernel/repair/drv_cleaning.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"
#include "plexura/dravik/kernel/repair/drv_thin_gaps.h"
#include "plexura/dravik/kernel/uv/drv_smoothing.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"
#include "plexura/dravik/kernel/uv/drv_uv_process.h"
#include "plexura/dravik/kernel/uv/drv_uv_topology.h"
#include "plexura/dravik/kernel/uv/drv_uv_process.h"
#include "plexura/dravik/kernel/uv/drv_crossing_ends.h"
#include "quorvane/status.h"

namespace {

// Runs the faces not yet removed one by one through a fixed chain: the 2D topology is imported, a
// periodic face is moved into one period window where needed, close points, tiny edges and cycles
// are cleaned up, and an open domain is closed along its box sides. The steps share the face
// itself, changing its edge uses, point classes and flags in place, so their order matters. The
// boundary closure test steers the chain: it decides whether a window is kept, whether duplicate
// curves are looked for, and whether the face ends up marked valid.
bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }
bool point_edge(const drv_edge *e) { return (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0; }
bool bounding(const drv_edge *e) { return live(e) && (e->flags2 & DRV_EDGE_BOUNDING); }
bool removed(const drv_face *face) { return (face->flags & DRV_FACE_REMOVED) != 0; }

// Bundles what the steps need for tracing. The closure test in corr walks all the edge uses, so it
// runs only when the trace level is 100 or more.
struct Road {
  drv_face *face;
  drv_session *session;
  int level;
  void corr() const {
    if (level >= 100) drv_send_format(session, 0, "corr @%i : %i \n", face->id, drv_face_boundary_is_closed(face));
  }
};

// Rank of the survivor of two coincident curves.
int rank(const drv_edge *e) {
  // Required discretization outranks PROPERTY_2, so a use with both flags gets 2 and one with
  // neither gets 0.
  if (e->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) return 2;
  return (e->flags2 & DRV_EDGE_PROPERTY_2) ? 1 : 0;
}

// A use without required data counts as 0 vertices, so callers need no null test.
int required_count(const drv_edge *e) { return e->required ? e->required->vertex_count : 0; }

// Cuts the edge uses at their period jumps after the move into the window:
// 0 or -5.
int cut_period_jumps(const Road &r) {
  // The loop rereads edge_use_count on each round, so a piece appended by a split is visited later
  // and cut again if it still holds a jump.
  drv_face *face = r.face;
  drv_cad *cad = face->cad;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!live(e) || !e->points) continue;
    e->flags1 |= DRV_EDGE_JOINED;  // its uv points no longer match the CAD
    int g = 0, du = 0, dv = 0;
    if (!drv_edge_find_period_jump(e, &g, &du, &dv)) continue;
    if (r.level >= 100)
      drv_send_format(r.session, 0, "disc @%i (%i) : %i/%i/%i \n", face->id, (e->flags1 & 0x20) ? 1 : 0, e->first, g,
                      e->last);
    // g is the segment holding the jump. With f = 0 and l = 5, g = 2 splits the use in two, g = 0
    // trims end 0 and g = 4 trims end 1. With l = 1 the jump segment is the whole use, and nothing
    // is left but to collapse it.
    const int f = e->first, l = e->last;
    bool collapse = false;
    if (f < g && g < l - 1) {
      if (r.level >= 100) drv_send_message(r.session, 0, "split..\n");
      // Room is reserved before the split, so the piece can be stored right after it without a
      // failure in between.
      if (drv_face_reserve_edges(face, 1) != 0) return QUORVANE_STATUS_NOMEM;
      drv_edge *piece = drv_edge_split(e, g, 0, 1, 0, 0.0);
      if (!piece) return QUORVANE_STATUS_NOMEM;
      piece->index = face->edge_use_count;
      face->edge_uses.items[face->edge_use_count++] = piece;
      // The jump segment belongs to neither part: the old use is trimmed at its end 1 and the new
      // piece at its end 0, and then both cut ends are refined.
      drv_trim_discretized_edge(e, 1, du, dv, 0, 1);
      drv_trim_discretized_edge(piece, 0, du, dv, 0, 1);
      if (drv_edge_refine_extremity(e, 1) == QUORVANE_STATUS_NOMEM || drv_edge_refine_extremity(piece, 0) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
    } else if ((g == f && g < l - 1) || (g == l - 1 && f < l - 1)) {
      const int end = g == f ? 0 : 1;
      if (r.level >= 100) drv_send_message(r.session, 0, end == 0 ? "trim 0..\n" : "trim 1..\n");
      // The class for the cut end is asked for before the trim, while the end still carries its
      // old uv class; the trim then receives it.
      const int q = drv_face_point_class_split(e, e->end_uv_points[end]);
      drv_edge *kept = drv_trim_discretized_edge(e, end, du, dv, q, 1);
      if (q != 0) {
        // Both sides of the cut, class q and the class now at the trimmed end, get the same fresh
        // label, so they can be matched later. The counter is raised first, so each cut has its
        // own number.
        const int label = ++face->cut_pair_count;
        if (drv_uv_point_class *c = drv_face_uv_class(face, q)) c->cut_pair = label;
        if (drv_uv_point_class *c = drv_face_uv_class(face, e->end_uv_points[end])) c->cut_pair = label;
      }
      // A null result from the trim sends the use to the collapse below.
      collapse = !kept;
    } else {
      collapse = true;
    }
    if (collapse) {
      if (r.level >= 100) drv_send_format(r.session, 0, "clpse @%i! \n", face->id);
      // The two CAD end points become one class before the use goes, so the curves that met at
      // either end stay connected.
      drv_point_classes_merge(cad, e->end_point_ids[0], e->end_point_ids[1]);
      drv_edge_collapse(e);
    }
  }
  return 0;
}

// Prints three boxes in one layout for comparison: the face's uv box, its surface range, and the
// range read from the CAD surface.
void trace_boxes(const Road &r, const double *ur, const double *vr) {
  if (r.level < 50) return;
  const drv_face *face = r.face;
  const char *line = "         (%e, %e) (%e, %e)\n";
  drv_send_format(r.session, 0, line, face->uv_min[0], face->uv_max[0], face->uv_min[1], face->uv_max[1]);
  drv_send_format(r.session, 0, line, face->surface_range[0], face->surface_range[1], face->surface_range[2],
                  face->surface_range[3]);
  drv_send_format(r.session, 0, line, ur[0], ur[1], vr[0], vr[1]);
}

void release_edge_groups(drv_face *face) { drv_face_free_contour_classes(face); }

}  // namespace

// Returns the number of live edge uses left, or -1 without a face, CAD or session. The caller
// takes 0 or less as a face with no boundary. Each coincident pair either vanishes whole or leaves
// one use that no longer bounds.
int drv_face_remove_duplicate_curves(drv_face *face) {
  if (!face || !face->cad || !face->cad->session) return -1;
  const Road r{face, face->cad->session, face->cad->session->tolerances.trace_level};
  drv_cad *cad = face->cad;
  int n = 0;
  for (int i = 0; i < face->edge_use_count; ++i) n += live(drv_face_edge(face, i)) ? 1 : 0;
  // Both tolerances are lengths, and the distance routines receive them squared.
  const double tu = 1e-6 * face->uv_diagonal, tx = r.session->tolerances.sewing_tolerance;
  // On faces with more than 10 edge uses the grid replaces the comparison of every pair, provided
  // the CAD has cells.
  const bool grid = face->edge_use_count > 10 && cad->grid_cells && cad->grid_cell_count > 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *s = drv_face_edge(face, i);
    if (!bounding(s) || !s->points) continue;
    const auto compare = [&](drv_edge *h) {
      // A removed s would be removed again and counted twice.
      if (!live(s) || h == s || !bounding(h) || h->face != face || !h->points) return;
      // The orientation is needed first, since two coincident curves may run in opposite
      // directions and their points must be paired accordingly. Only the uv deviation decides; the
      // xyz distance is computed for the trace.
      const int o = drv_curve_orientation_compare(s, h);
      double xmax = 0, xmean = 0, umax = 0, umean = 0;
      drv_edge_pair_max_distance(s, h, o, &xmax, &xmean, tx * tx);
      if (!drv_edge_pair_uv_deviation(s, h, o == 1 ? 1 : 0, &umax, &umean, tu * tu)) return;
      if (r.level >= 50)
        drv_send_format(r.session, 0, "found multiple curve @%i : uv(%e %e | %e) xyz(%e %e | %e) \n", face->id, umax,
                        umean, tu * tu, xmax, xmean, tx * tx);
      // With two uses left, a coincident pair encloses no area, so both go and n falls from 2 to
      // 0.
      if (n < 3) {
        if (r.level >= 70) drv_send_message(r.session, 0, "  removing last curves \n");
        drv_face_edge_remove(s);
        drv_face_edge_remove(h);
        n -= 2;
        return;
      }
      if (r.level >= 70) drv_send_message(r.session, 0, "  removing one, setting the other internal \n");
      // Only one of the two required discretizations can survive, so the smaller count is booked
      // as dropped: 12 and 8 vertices add 8.
      if ((s->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) && (h->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION))
        cad->required_vertex_dropped += std::min(required_count(s), required_count(h));
      const int rs = rank(s), rh = rank(h);
      // On equal rank the lower original curve id stays, which makes the choice independent of the
      // order of comparison. Ids 12 for s and 7 for h keep h; equal ids keep s.
      const bool h_stays = rh > rs || (rh == rs && h->original_curve_id < s->original_curve_id);
      drv_edge *keep = h_stays ? h : s, *lose = h_stays ? s : h;
      // Saturated: a count past any real multiplicity says "many".
      keep->multiplicity = std::min(255, keep->multiplicity + lose->multiplicity);
      // The survivor stops bounding, because the face now lies on both sides of it, but it
      // inherits PROPERTY_2 from either curve.
      const std::uint8_t required_edge = (keep->flags2 | lose->flags2) & DRV_EDGE_PROPERTY_2;
      keep->flags2 = static_cast<std::uint8_t>((keep->flags2 & ~DRV_EDGE_BOUNDING) | required_edge);
      drv_face_edge_remove(lose);
      --n;
    };
    if (grid) {
      // Candidates come from the cell holding the xyz of s's first point. Keys are read from 1 to
      // count, and since a cell may list curves of other faces, compare checks h->face.
      const drv_intset &ids = cad->grid_cells[drv_grid_cell_of_point(cad, drv_edge_point(s, s->first) + 3)];
      for (int k = 1; k <= ids.count; ++k) compare(drv_curve_edge(cad, ids.keys[k]));
    } else {
      for (int k = 0; k < face->edge_use_count; ++k) compare(drv_face_edge(face, k));
    }
  }
  return n;
}

// Returns 0 also when the face ends up removed; callers must look at its flags. Other values are
// the status of a failed step. Contour classes are released before each return of 0.
int drv_face_process_uv_topology(drv_face *face) {
  if (!face || !face->cad || !face->cad->session || !face->cad_face) return -1;
  drv_cad *cad = face->cad;
  const Road r{face, cad->session, cad->session->tolerances.trace_level};
  const bool rescale = (r.session->tolerances.tag_flags & DRV_RESCALE_FACES) != 0;
  // Validity is cleared up front and has to be earned again by the steps below.
  face->flags &= ~DRV_FACE_UV_VALID;
  if (const int status = drv_face_import_2d_topology_checked(face); status != 0) return status;
  int periodic[2] = {0, 0};
  double period[2] = {0, 0};
  quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0], &period[1]);
  double ur[2] = {0, 0}, vr[2] = {0, 0};
  quorvane_cad_face_get_surface_parametric_range(face->cad_face, ur, vr);
  drv_face_correct_surface_range(face);
  // Only lack of memory stops the face here; any other status is passed over. The same holds for
  // most steps below.
  if (const int status = drv_face_mark_hidden_periodicity_on_extremities(face); status == QUORVANE_STATUS_NOMEM) return status;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    // The two ends of such a use become one uv point, so that the boundary can close through it.
    if (live(e) && (e->flags2 & DRV_EDGE_PROPERTY_16) &&
        drv_face_point_classes_merge(face, e->end_uv_points[0], e->end_uv_points[1]) == QUORVANE_STATUS_NOMEM)
      return QUORVANE_STATUS_NOMEM;
  }
  if (rescale && drv_face_rescale_by_tangent_ratio(face) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
  if (drv_face_trim_degenerate_curves(face) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
  drv_face_check_edge_orientations(face);
  drv_face_closing_analysis(face, 0, nullptr, nullptr);
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!live(e) || !point_edge(e)) continue;
    // An isolated point has one position, so its ends are merged both in the parameter plane and
    // among the CAD points.
    if (drv_face_point_classes_merge(face, e->end_uv_points[0], e->end_uv_points[1]) == QUORVANE_STATUS_NOMEM ||
        drv_point_classes_merge(cad, e->end_point_ids[0], e->end_point_ids[1]) == QUORVANE_STATUS_NOMEM)
      return QUORVANE_STATUS_NOMEM;
  }

  if (!periodic[0] && !periodic[1]) {
    if (r.level >= 50) drv_send_format(r.session, 0, "    %i : -> npf\n", face->id);
    drv_face_remove_hidden_periodicity_artifacts(face);
    r.corr();
    if (rescale && !removed(face) && drv_face_rescale_by_tangent_ratio(face) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
  } else {
    // One jump is enough to rule out keeping the present window, so the search stops at the first.
    bool jumps = false;
    for (int i = 0; i < face->edge_use_count && !jumps; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      int g = 0, du = 0, dv = 0;
      if (!live(e) || !e->points || !drv_edge_find_period_jump(e, &g, &du, &dv)) continue;
      jumps = true;
      if (r.level >= 100) drv_send_format(r.session, 0, "pre-disc @%i : %i/%i/%i \n", face->id, e->first, g, e->last);
    }
    bool keep_window = false;
    if (!jumps) {
      drv_face_merge_reflex_points(face);
      r.corr();
      drv_face_merge_close_points(face);
      r.corr();
      drv_face_remove_tiny_edges(face);
      r.corr();
      drv_face_remove_redundant_cad_points(face);
      // Without jumps, a boundary that already closes with orientation 1 needs no new window, and
      // the face skips the move and the cuts.
      keep_window = drv_face_boundary_is_closed(face) && drv_face_orientation(face) == 1;
      if (keep_window) {
        if (r.level >= 50) drv_send_format(r.session, 0, "    %i : -> pfwod\n", face->id);
        r.corr();
      }
    }
    if (!keep_window) {
      if (r.level >= 50) drv_send_format(r.session, 0, "    %i : pfw(O)d (%i, %i, %i)\n", face->id, 0, 0, 1);
      trace_boxes(r, ur, vr);
      double origin[2] = {0, 0};
      // The three steps depend on each other: the origin fixes the window, the dissociation moves
      // the uses into it, and the cuts then deal with the jumps found in the moved polylines.
      if (const int status = drv_face_best_period_origin(face, origin); status != 0) {
        drv_send_format(r.session, -1, " unable to find best period origin @%i : (%i,%i) (%e, %e) \n", face->id,
                        periodic[0], periodic[1], period[0], period[1]);
        return status;
      }
      if (r.level >= 50)
        drv_send_format(r.session, 0, " bpf @%i : %e %e (%i, %i) (%e, %e) \n", face->id, origin[0], origin[1],
                        periodic[0], periodic[1], period[0], period[1]);
      if (const int status = drv_face_dissociate(face, origin); status != 0) {
        drv_send_format(r.session, -1, " unable to adjust face on selected period @%i : (%i,%i) (%e, %e) \n", face->id,
                        periodic[0], periodic[1], period[0], period[1]);
        return status;
      }
      if (const int status = cut_period_jumps(r); status != 0) return status;
      r.corr();
    }
  }

  // Clean-up chain.
  r.corr();
  drv_face_merge_reflex_points(face);
  r.corr();
  drv_face_merge_close_points(face);
  drv_face_remove_redundant_cad_points(face);
  r.corr();
  drv_face_remove_tiny_edges(face);
  r.corr();
  if (drv_face_build_contours(face) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
  r.corr();
  if (face->flags & DRV_FACE_DEGENERATE_BOX_SIDES) {
    drv_face_join_crossing_dangling_ends(face);
    r.corr();
  }
  drv_face_remove_cycles_and_multiple_curves(face);

  // Read again after the clean-up, so the choice rests on the flag as it stands now.
  const bool degenerate_sides = (face->flags & DRV_FACE_DEGENERATE_BOX_SIDES) != 0;
  if ((periodic[0] || periodic[1] || degenerate_sides) && !removed(face)) {
    drv_face_size_from_surface(face);
    int cu = 0, cv = 0;
    if (drv_face_closing_analysis(face, 0, &cu, &cv) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
    // No closing is needed in either direction. The flag set here is provisional, as the closure
    // test further down sets or clears it again.
    if (!cu && !cv) {
      if (r.level >= 50) drv_send_format(r.session, 0, "    %i : -> cf\n", face->id);
      face->flags |= DRV_FACE_UV_VALID;
      r.corr();
    } else {
      if (periodic[0] || periodic[1]) {
        if (r.level >= 50) drv_send_format(r.session, 0, "    %i : -> pof\n", face->id);
      } else {
        if (r.level >= 50) drv_send_format(r.session, 0, "    %i : npof\n", face->id);
        trace_boxes(r, ur, vr);
      }
      drv_face_trim_surface_range(face);
      // The surface range has just been trimmed, so cu and cv are computed afresh before the
      // domain is closed with them.
      if (drv_face_closing_analysis(face, 1, &cu, &cv) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
      if (drv_face_close_domain(face, cu, cv) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
      drv_face_clean_closures(face);
      r.corr();
      drv_face_merge_close_points(face);
      r.corr();
      drv_face_remove_tiny_edges(face);
      r.corr();
    }
  } else {
    r.corr();
  }

  // Closing the domain may have changed the edge uses, so cycles and multiple curves are looked
  // for once more.
  drv_face_remove_cycles_and_multiple_curves(face);
  if (removed(face)) {
    release_edge_groups(face);
    return 0;
  }
  // A boundary still open gets its coincident curves removed; if that leaves no live use, the face
  // goes as well.
  if (!drv_face_boundary_is_closed(face)) {
    const int left = drv_face_remove_duplicate_curves(face);
    if (left <= 0) drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
    if (removed(face)) {
      release_edge_groups(face);
      return 0;
    }
  }
  drv_face_merge_close_points(face);
  drv_face_remove_redundant_cad_points(face);
  r.corr();
  // Point merging comes first because the test counts uses per uv class, and a merge can bring a
  // missing partner into the class.
  if (drv_face_boundary_is_closed(face))
    face->flags |= DRV_FACE_UV_VALID;
  else
    face->flags &= ~DRV_FACE_UV_VALID;
  release_edge_groups(face);
  drv_face_remove_uturns(face);
  if (!removed(face)) {
    // The flag dates from before the U-turn removal, and the closure is not tested again for a
    // valid face.
    if (face->flags & DRV_FACE_UV_VALID) {
      drv_face_collapse_empty_edges(face);
    } else {
      if (r.level >= 20) drv_send_format(r.session, 0, "last chance corr @%i : %i \n", face->id, 0);
      drv_face_check_edge_orientations(face);
      // Dangling ends are identified as a last attempt. A face closed this way is kept but marked
      // suspect and counted; one still open is removed if it is not periodic, while a periodic one
      // stays without the valid flag.
      if (drv_face_identify_dangling_ends(face) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
      const bool closed = drv_face_boundary_is_closed(face) != 0;
      if (closed) face->flags |= DRV_FACE_UV_VALID;
      drv_face_remove_redundant_cad_points(face);
      if (r.level >= 100) drv_send_format(r.session, 0, "corr @%i : %i \n", face->id, closed ? 1 : 0);
      if (closed) {
        face->flags |= DRV_FACE_SUSPECT;
        ++cad->suspect_face_definitions;
        drv_face_collapse_empty_edges(face);
      } else if (!drv_face_is_periodic(face)) {
        if (r.level >= 10) drv_send_format(r.session, 0, " removing face %i \n", face->id);
        drv_face_remove(face, DRV_REMOVED_UNDEFINED);
        ++cad->removed_undefined_faces;
      } else {
        drv_face_collapse_empty_edges(face);
      }
    }
  }
  if (drv_face_record_seam_points(face) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
  return 0;
}

// Returns -1 without a CAD. Lack of memory stops the loop at once, leaving the faces after it
// unprocessed.
int drv_process_uv_topology(drv_cad *cad) {
  if (!cad) return -1;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || removed(face)) continue;
    // A face that fails otherwise has been reported; the next one is taken.
    if (drv_face_process_uv_topology(face) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}
