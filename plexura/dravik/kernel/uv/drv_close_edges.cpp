// Adjacent and very close CAD edges in a face's parameter plane.

#include "plexura/dravik/kernel/uv/drv_close_edges.h"

#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "quorvane/status.h"

namespace {

// Contacts between a face's uv segments, away from shared points, are found through a cell grid,
// reported, and pulled apart where moving points allows it. search_faces builds one grid per live
// face; Search then takes each segment as origin, from() collects partners from the cells its box
// overlaps, and contact() reports a pair and moves its points. Flags, stamps and boxes live in the
// grid's segments, so later origins see what earlier ones changed. If any contact survives, the
// face is rediscretised once, after the loop.
constexpr std::uint8_t kSkipMark = 0x01;     // the users' mark
constexpr std::uint8_t kNoContact = 0x02;    // no contact found from it: no longer a partner
constexpr std::uint8_t kSkipBits = kSkipMark | kNoContact;

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

const double *uv_at(const drv_edge *e, int k) { return drv_edge_point(e, k) + 1; }

double uv_dist2(const double *a, const double *b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]);
}

// The segment's start lies within tol2 of one of its edge use's ends.
bool starts_at_an_end(const drv_uv_segment &s, double tol2) {
  // Only the segment's start counts, and the comparison is strict. The first segment of a use
  // starts on the end itself, so it is left out for any positive tol2.
  const double *p = uv_at(s.edge, s.index);
  return uv_dist2(p, uv_at(s.edge, s.edge->first)) < tol2 || uv_dist2(p, uv_at(s.edge, s.edge->last)) < tol2;
}

bool in_contact(const drv_uv_segment &a, const drv_uv_segment &b, double tol) {
  return drv_uv_segments_touch(uv_at(a.edge, a.index), uv_at(a.edge, a.index + 1), uv_at(b.edge, b.index),
                               uv_at(b.edge, b.index + 1), tol) != 0;
}

int uv_rep(const drv_face *face, int index) {
  if (index <= 0 || index >= face->uv_point_classes.count) return 0;
  const drv_uv_point_class *c = drv_face_uv_class(face, index);
  return c ? c->rep_index : 0;
}

// The last segments of two uses ending at one uv point meet there.
bool meet_at_their_ends(const drv_face *face, const drv_uv_segment &a, const drv_uv_segment &b) {
  if (a.index + 1 != a.edge->last || b.index + 1 != b.edge->last) return false;
  // A representative of 0 stands for no class, so two ends without one are not taken for the same
  // point.
  const int ra = uv_rep(face, a.edge->end_uv_points[1]);
  return ra != 0 && ra == uv_rep(face, b.edge->end_uv_points[1]);
}

int original_edge_id(const drv_cad *cad, const drv_edge *e) {
  // 0 covers every failure: no CAD edge, an unreadable id, no map, or an id the map lacks.
  int input = 0, original = 0;
  if (!e->cad_edge || quorvane_cad_edge_get_id(e->cad_edge, &input) != 0 || !cad->input_edge_map) return 0;
  return drv_intmap_find(cad->input_edge_map, input, &original) ? original : 0;
}

// The segment's box from its points now, widened by tol, listed in the
// cells it now overlaps.
int refresh_box(drv_uv_segment_grid *grid, int k, double tol) {
  // Earlier entries of segment k are not taken out here; the stamp in from() keeps a segment
  // listed several times from being tested twice.
  drv_uv_segment &s = grid->segments[k];
  const double *a = uv_at(s.edge, s.index), *b = uv_at(s.edge, s.index + 1);
  s.box[0] = std::fmin(a[0], b[0]) - tol;
  s.box[1] = std::fmin(a[1], b[1]) - tol;
  s.box[2] = std::fmax(a[0], b[0]) + tol;
  s.box[3] = std::fmax(a[1], b[1]) + tol;
  return drv_uv_segment_grid_insert(grid, k);
}

template <class Send>
void for_each_original_face_id(const drv_face *face, Send send) {
  int count = 0;
  if (!face->cad_face || quorvane_cad_face_get_original_id_count(face->cad_face, &count) != 0) return;
  for (int i = 1; i <= count; ++i) {
    int id = 0;
    if (quorvane_cad_face_get_original_id(face->cad_face, i, &id) == 0) send(id);
  }
}

struct Search {
  drv_face *face;
  drv_cad *cad;
  drv_uv_segment_grid *grid;
  double tol, tol2, eps2;
  drv_pairset *reported;  // null when the input topology is discarded
  bool any_contact = false;
  // Only compared with zero: a pair that still touches can be counted twice, once from each of its
  // segments as origin.
  int remaining = 0;

  // Reports, then tries to separate, the contact of o with i.
  int contact(int o, int i) {
    // Both references are used again after refresh_box, so an insertion into the grid must leave
    // the segments array where it is.
    drv_uv_segment &so = grid->segments[o], &si = grid->segments[i];
    any_contact = true;
    if (reported) {
      const int pair[2] = {original_edge_id(cad, so.edge), original_edge_id(cad, si.edge)};
      // A changed count tells a new pair from a known one, so two input edges touching along many
      // segments do not repeat the message for the same pair.
      const int before = reported->count;
      if (drv_pairset_insert(reported, pair) == 0) return QUORVANE_STATUS_NOMEM;
      if (reported->count != before) {
        // Space coordinates follow uv in a point, hence the offset 3. They are read before any
        // point is moved, so the message gives the place where the contact was found.
        const double *x = drv_edge_point(si.edge, si.index) + 3;
        for_each_original_face_id(face, [&](int f) {
          const int ints[3] = {f, pair[0], pair[1]};
          drv_send_format_data(cad->session, 5342, ints, 3, x, 3,
                               " The CAD edges with ids %d and %d on the CAD face with id %d are adjacent and very "
                               "close around (%lf, %lf, %lf)\n",
                               pair[0], pair[1], f, x[0], x[1], x[2]);
        });
      }
    }
    if (trace_level(cad) > 29) drv_send_format(cad->session, 0, "intersection0 @%i : %i %i \n", face->id, o, i);
    int moved = 0;
    const struct {
      drv_edge *edge;
      int index;
    } ends[4] = {{so.edge, so.index}, {so.edge, so.index + 1}, {si.edge, si.index}, {si.edge, si.index + 1}};
    for (const auto &end : ends) {
      int changed = 0;
      if (const int status = drv_edge_enhance_support_point(end.edge, end.index, &changed, eps2); status != 0)
        return status;
      moved |= changed;
    }
    // With no point moved the contact stands as it was, so the boxes need no refresh and the touch
    // test no repeat.
    if (!moved) {
      ++remaining;
      return 0;
    }
    if (refresh_box(grid, o, tol) != 0 || refresh_box(grid, i, tol) != 0) return QUORVANE_STATUS_NOMEM;
    if (in_contact(so, si, tol)) {
      ++remaining;
    } else {
      ++cad->support_removed_self_intersections;
      if (trace_level(cad) > 29) drv_send_format(cad->session, 0, "csit0 @%i\n", face->id);
    }
    return 0;
  }

  int from(int o) {
    drv_uv_segment &so = grid->segments[o];
    if ((so.flags & kSkipBits) || starts_at_an_end(so, tol2)) return 0;
    // One new stamp per origin: a partner listed in four cells, or listed again by a refresh, is
    // examined once.
    const int stamp = ++grid->stamp;
    int contacts = 0;
    // The cells of the box as it is now, v fastest; a refreshed box adds
    // entries, which the chains are read with.
    const qv::grid_frame<2> &frame = grid->cells.frame();
    // Copied because contact() may refresh so.box during the walk; the cell range stays that of
    // the box at the start.
    const double lo[2] = {so.box[0], so.box[1]}, hi[2] = {so.box[2], so.box[3]};
    int a[2], b[2], c[2];
    frame.coordinates(lo, a);
    frame.coordinates(hi, b);
    for (c[0] = a[0]; c[0] <= b[0]; ++c[0])
      for (c[1] = a[1]; c[1] <= b[1]; ++c[1])
        for (int entry = grid->cells.first(frame.index(c)); entry != 0; entry = grid->cells.next(entry)) {
          const int i = grid->cells.item(entry);
          drv_uv_segment &si = grid->segments[i];
          if ((si.flags & kSkipBits) || si.stamp == stamp) continue;
          si.stamp = stamp;
          // Leaves out the segment itself and its neighbours, which share a point with it: origin
          // 5 skips 4, 5 and 6 of its own use, but is tested against 3 and 7.
          if (si.edge == so.edge && std::abs(si.index - so.index) <= 1) continue;
          if (meet_at_their_ends(face, so, si) || starts_at_an_end(si, tol2) || !in_contact(so, si, tol)) continue;
          // Counted even if contact() then separates the pair, so the origin remains a possible
          // partner for later ones.
          ++contacts;
          if (const int status = contact(o, i); status != 0) return status;
        }
    if (contacts == 0)
      so.flags |= kNoContact;
    else
      so.flags &= ~kNoContact;
    return 0;
  }
};

}  // namespace

int drv_face_detect_close_adjacent_edges(drv_face *face, drv_uv_segment_grid *grid, double tol, double eps) {
  if (!face || !face->cad || !face->cad->session || !grid) return -1;
  if (grid->segment_count == 0) return 0;
  if (!grid->segments) return -1;
  drv_cad *cad = face->cad;
  // Filled by position: the order must follow Search's fields. Both tolerances go in squared as
  // well, to be compared with squared distances.
  Search search{face, cad, grid, tol, tol * tol, eps * eps, nullptr};
  if (!(cad->session->flags_a & DRV_DISCARD_INPUT_TOPOLOGY)) {
    search.reported = drv_pairset_new(5, 5);
    if (!search.reported) return QUORVANE_STATUS_NOMEM;
  }
  int status = 0;
  for (int o = 1; o <= grid->segment_count && status == 0; ++o) status = search.from(o);
  // Released before the status is looked at, so a failed search does not leak the set.
  drv_pairset_free(search.reported);
  if (status != 0) return status;
  if (search.any_contact)
    for_each_original_face_id(face, [&](int f) {
      drv_send_format_data(cad->session, 5341, &f, 1, nullptr, 0,
                           " The CAD face with id %d contains some adjacent and very close CAD edges\n", f);
    });
  return search.remaining > 0 ? drv_face_reproject_and_remove_uturns(face) : 0;
}

namespace {

// Every live face in turn: a face without edge uses goes, the others are
// searched in their own grid. With `stop`, the first failure (a grid that
// cannot be built: -5) ends the loop.
int search_faces(drv_cad *cad, bool stop) {
  if (!cad) return -1;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    if (face->edge_use_count == 0) {
      drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
      continue;
    }
    // The touch margin scales with the uv diagonal, while the support tolerance below scales with
    // the CAD's diagonal. A uv diagonal of 2 gives 2e-8. The grid and the search must get the same
    // margin, since refresh_box widens boxes by it.
    const double margin = 1e-8 * face->uv_diagonal;
    drv_uv_segment_grid *grid = drv_uv_segment_grid_new(face, margin);
    if (!grid) {
      if (stop) return QUORVANE_STATUS_NOMEM;
      continue;
    }
    const int status = drv_face_detect_close_adjacent_edges(face, grid, margin, 1e-9 * cad->diagonal);
    drv_uv_segment_grid_free(grid);
    if (stop && status != 0) return status;
  }
  return 0;
}

}  // namespace

// A face that fails is passed over and the next one is still searched; the result is 0 for any
// non-null CAD.
int drv_detect_close_adjacent_edges(drv_cad *cad) { return search_faces(cad, false); }

int drv_process_face_geometry(drv_cad *cad) { return search_faces(cad, true); }
