// Clean-ups of a face's boundary graph in the uv plane: isolated points
// lying on a boundary vertex, and two boundary uses joining the same two
// uv points that are one curve twice.

#include <algorithm>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"

namespace {

int trace_level(const drv_face *face) {
  return face->cad->session ? face->cad->session->tolerances.trace_level : 0;
}

// Accepts null, unlike the two tests below, so callers check live first.
bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }
bool isolated(const drv_edge *e) { return (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0; }
bool bounding(const drv_edge *e) { return (e->flags2 & DRV_EDGE_BOUNDING) != 0; }

drv_uv_point_class *uv_class(const drv_face *face, int index) {
  // Ids start at 1; one outside the counted range or the table yields null.
  if (index <= 0 || index > face->uv_point_count || index >= face->uv_point_classes.count) return nullptr;
  return drv_face_uv_class(face, index);
}

// An unusable id gives 0, so an edge with two unusable ends looks like a loop and is skipped by
// the callers' equal-ends test.
int rep(const drv_face *face, int index) {
  const drv_uv_point_class *c = uv_class(face, index);
  return c ? c->rep_index : 0;
}

// The live edge use of this face carrying curve id, or null.
drv_edge *live_use(const drv_face *face, int curve_id) {
  drv_edge *e = drv_curve_edge(face->cad, curve_id);
  return live(e) && e->face == face ? e : nullptr;
}

int original_id(const drv_cad *cad, const drv_edge *e) {
  int id = 0;
  // Without a map the id stays 0, which the caller treats as no input edge.
  if (cad->original_edge_map) drv_intmap_find(cad->original_edge_map, e->original_curve_id, &id);
  return id;
}

// 2 for a required discretisation, 1 for a required curve, else 0.
int rank(const drv_edge *e) {
  if (e->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) return 2;
  return (e->flags2 & DRV_EDGE_PROPERTY_2) ? 1 : 0;
}

// True when the edge touches two opposite sides of the uv box, in u or in v.
bool spans_the_box(const drv_edge *e) {
  return (drv_edge_side_code(e, DRV_SIDE_UMIN) && drv_edge_side_code(e, DRV_SIDE_UMAX)) ||
         (drv_edge_side_code(e, DRV_SIDE_VMIN) && drv_edge_side_code(e, DRV_SIDE_VMAX));
}

// Bits 6 to 13, or 0x3fc0; one of them set is enough for face_closed.
constexpr std::uint32_t kClosedMarks = 0xffu << 6;

bool face_closed(const drv_face *face) {
  int up = 0, vp = 0;
  double pu = 0, pv = 0;
  // One periodic direction is enough. When the surface reports none, or cannot be asked, the marks
  // decide.
  if (face->cad_face && quorvane_cad_face_get_surface_periodicity(face->cad_face, &up, &vp, &pu, &pv) == 0 &&
      (up || vp))
    return true;
  return (face->flags & kClosedMarks) != 0;
}

// One of two uses of one curve stays as an internal curve, carrying what
// the other stood for.
void keep_one(drv_face *face, drv_edge *a, drv_edge *b) {
  drv_cad *cad = face->cad;
  // When both uses have required vertices, one set is given up, and the smaller count is recorded:
  // 5 and 8 add 5.
  if ((a->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) && (b->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) &&
      a->required && b->required)
    cad->required_vertex_dropped += std::min(a->required->vertex_count, b->required->vertex_count);
  const int ra = rank(a), rb = rank(b);
  // Rank decides first, then the lower original curve id. Rank 1 with id 9 beats rank 0 with id 3,
  // but at equal ranks id 3 stays.
  const bool keep_a = ra > rb || (ra == rb && a->original_curve_id <= b->original_curve_id);
  drv_edge *kept = keep_a ? a : b, *gone = keep_a ? b : a;
  kept->multiplicity += gone->multiplicity;
  // Clearing this flag takes the kept use out of further pairing, as the caller pairs bounding
  // uses only.
  kept->flags2 = static_cast<std::uint8_t>(kept->flags2 & ~DRV_EDGE_BOUNDING);
  // The required discretisation needs no such copy: it has the highest rank, so the removed use
  // can have it only if the kept one does.
  if (gone->flags2 & DRV_EDGE_PROPERTY_2) kept->flags2 |= DRV_EDGE_PROPERTY_2;
  // Removal comes last because multiplicity and flags are still read from this use above.
  drv_face_edge_remove(gone);
}

}  // namespace

// Returns how many uses were removed; an unknown uv point, or one without curves, gives 0.
int drv_face_remove_edges_at_point(drv_face *face, int uv_point) {
  if (!face || !face->cad) return 0;
  const drv_uv_point_class *c = uv_class(face, uv_point);
  if (!c || !c->curve_ids) return 0;
  int removed = 0;
  for (int k = 0; k < c->curve_ids->count; ++k)
    if (drv_edge *e = live_use(face, c->curve_ids->items[k])) {
      drv_face_edge_remove(e);
      ++removed;
    }
  return removed;
}

// An isolated point is redundant once another live use of the same face meets its uv point, since
// the vertex is then represented without it.
int drv_face_remove_redundant_cad_points(drv_face *face) {
  if (!face || !face->cad) return 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *r = drv_face_edge(face, i);
    if (!live(r) || !isolated(r)) continue;
    for (int end = 0; end < 2; ++end) {
      const drv_uv_point_class *c = uv_class(face, r->end_uv_points[end]);
      if (!c || !c->curve_ids) continue;
      bool shared = false;
      for (int k = 0; k < c->curve_ids->count && !shared; ++k) {
        const drv_edge *e = live_use(face, c->curve_ids->items[k]);
        shared = e && e != r;
      }
      if (!shared) continue;
      if (trace_level(face) > 49) drv_send_format(face->cad->session, 0, "found redundant cad_point @%i\n", face->id);
      drv_face_edge_remove(r);
      // The use is gone, so its other end must not be examined.
      break;
    }
  }
  return 0;
}

// For each uv point p, each bounding use from p to another point q is compared with the bounding
// uses joining the same two points. A pair found to be one curve is reduced to an internal curve
// or removed.
int drv_face_remove_cycles_and_multiple_curves(drv_face *face) {
  if (!face || !face->cad) return 0;
  drv_cad *cad = face->cad;
  drv_session *session = cad->session;
  if (!session) return 0;
  const int level = trace_level(face);
  // Tolerances are squared: a uv diagonal of 100 gives (1e-4)^2 = 1e-8.
  const double bu = (1e-6 * face->uv_diagonal) * (1e-6 * face->uv_diagonal);
  const double bx = session->tolerances.sewing_tolerance * session->tolerances.sewing_tolerance;
  const bool closed = face_closed(face);
  // With the input topology discarded, input edge ids are ignored and only uv closeness can
  // identify a double curve.
  const bool discard = (session->flags_a & DRV_DISCARD_INPUT_TOPOLOGY) != 0;
  int live_count = 0;
  for (int i = 0; i < face->edge_use_count; ++i) live_count += live(drv_face_edge(face, i)) ? 1 : 0;
  // A face with no live use on entry returns here, before the removal at the end can apply to it.
  if (live_count == 0) return 0;

  for (int p = 1; p <= face->uv_point_count; ++p) {
    const drv_uv_point_class *P = uv_class(face, p);
    // Each class once, at its representative.
    if (!P || P->rep_index != p || !P->curve_ids) continue;
    int boundary = 0;
    for (int k = 0; k < P->curve_ids->count; ++k) {
      const drv_edge *e = live_use(face, P->curve_ids->items[k]);
      boundary += e && bounding(e) && !isolated(e) ? 1 : 0;
    }
    // A pair needs two boundary uses at p, so points with fewer are skipped before the costlier
    // comparisons.
    if (boundary < 2) continue;
    for (int k = 0; k < P->curve_ids->count; ++k) {
      drv_edge *a = live_use(face, P->curve_ids->items[k]);
      if (!a || !bounding(a)) continue;
      const int a0 = rep(face, a->end_uv_points[0]), a1 = rep(face, a->end_uv_points[1]);
      // Skips loops that start and end at one point, and uses whose ends no longer resolve to p.
      if (a0 == a1 || (a0 != p && a1 != p)) continue;
      const int q = a0 == p ? a1 : a0;
      const drv_uv_point_class *Q = uv_class(face, q);
      if (!Q || !Q->curve_ids) continue;
      // The conditions on a are repeated because handling one pair may remove it or make it
      // internal.
      for (int m = 0; m < Q->curve_ids->count && live(a) && bounding(a); ++m) {
        drv_edge *b = live_use(face, Q->curve_ids->items[m]);
        if (!b || b == a || !bounding(b)) continue;
        const int b0 = rep(face, b->end_uv_points[0]), b1 = rep(face, b->end_uv_points[1]);
        // Either direction is accepted; b only has to join the same two points as a.
        if (b0 == b1 || !((b0 == q && b1 == p) || (b1 == q && b0 == p))) continue;
        if (level > 99) drv_send_format(session, 0, "found cycle @%i : %i - %i  \n", face->id, p, q);
        const int o = drv_curve_orientation_compare(a, b);
        double x_max = 0, x_mean = 0, uv_max = 0, uv_mean = 0;
        // The distances in space go into the trace output; the decision below rests on uv and
        // input ids.
        drv_edge_pair_max_distance(a, b, o, &x_max, &x_mean, bx);
        const bool uv_within = drv_edge_pair_uv_deviation(a, b, o == 1 ? 1 : 0, &uv_max, &uv_mean, bu) == 1;
        const int ida = discard ? 0 : original_id(cad, a), idb = discard ? 0 : original_id(cad, b);
        // Close in uv, or two different curves made from one input edge. Id 0 never matches, so
        // two uses of unknown origin need the uv test.
        const bool multiple =
            uv_within || (ida != 0 && ida == idb && a->original_curve_id != b->original_curve_id);
        if (!multiple) {
          if (level > 99)
            drv_send_format(session, 0,
                            " did not find multiple curve @%i : %i - %i  : uv(%e %e %e) xyz(%e %e %e) oid(%i %i) \n",
                            face->id, p, q, uv_max, uv_mean, bu, x_max, x_mean, bx, ida, idb);
          continue;
        }
        if (level > 49)
          drv_send_format(session, 0,
                          "found ce-multiple curve @%i : %i - %i  : uv(%e %e) xyz(%e %e) oid(%i %i) \n", face->id, p,
                          q, uv_max, uv_mean, x_max, x_mean, ida, idb);
        // Example: two coincident uses are all that is left. If the face is not closed, or a runs
        // across the whole box, both go; on a closed face where a does not span it, one stays as
        // an internal curve.
        if (live_count <= 2 && (!closed || spans_the_box(a))) {
          if (level > 69) drv_send_format(session, 0, "  removing last curves \n");
          drv_face_edge_remove(a);
          drv_face_edge_remove(b);
          live_count -= 2;
        } else {
          if (level > 69) drv_send_format(session, 0, "  removing one, setting the other internal \n");
          keep_one(face, a, b);
          // Only one is subtracted because the internal curve is still live.
          live_count -= 1;
        }
      }
    }
  }
  // A closed face may exist without boundary, so only an open one is removed when its last use
  // goes.
  if (!closed && live_count == 0) drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
  return 0;
}
