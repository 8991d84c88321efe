// uv spikes of edge-use polylines, and the closure of a face's boundary.

#include "plexura/dravik/kernel/uv/drv_smoothing.h"

#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "common/numerics/vec.h"

namespace {

// Finds and removes tiny uv spikes in edge-use polylines, and tests whether a face's boundary
// closes. The spike test looks at five consecutive points; the removal sweeps over a use with it,
// and the CAD-wide pass applies that to each live use that is not an isolated point. The closure
// test works on uv point classes instead of polylines, counting the bounding uses that meet at
// each end.
constexpr double kCos50 = -0.64278760968;   // a . b below: turning by less than 50 degrees
constexpr double kCos150 = -0.86602540378;  // below: bending by less than 30 degrees
// A removal gives points already passed new neighbours, which can turn them into spikes, so one
// sweep may not be enough.
constexpr int kSweeps = 5;

int trace_level(const drv_cad *cad) { return cad && cad->session ? cad->session->tolerances.trace_level : 0; }

bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }
bool isolated_point(const drv_edge *e) { return (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0; }

using Vec = qv::point2;

// Point i minus point j in uv, which sits at offsets 1 and 2 of a point.
Vec sub(const drv_edge *e, int i, int j) {
  const double *p = drv_edge_point(e, i), *q = drv_edge_point(e, j);
  return {p[1] - q[1], p[2] - q[2]};
}
// hypot, not qv::norm's square root: the smoothing's results depend on it.
double hypot_length(Vec a) { return std::hypot(a.u, a.v); }
int cross_sign(Vec a, Vec b) {
  const double c = a.u * b.v - a.v * b.u;
  return c > 0.0 ? 1 : c < 0.0 ? -1 : 0;
}

// Supports refer to points by index, so a point that starts or ends one has to stay.
bool at_support_boundary(const drv_edge *e, int i) {
  for (int k = 0; k < e->support_count; ++k)
    if (e->supports[k].first == i || e->supports[k].last == i) return true;
  return false;
}

}  // namespace

int drv_edge_point_is_uv_spike(const drv_edge *edge, int i, int *spike) {
  if (spike) *spike = 0;
  // Two points are needed on each side: with first = 0 and last = 4 only i = 2 can be tested.
  if (!edge || !spike || !edge->points || !(edge->first + 1 < i && i < edge->last - 1)) return 0;
  // a and b point from i to its neighbours, e and d from those neighbours outwards.
  const Vec a = sub(edge, i - 1, i), b = sub(edge, i + 1, i);
  const Vec e = sub(edge, i - 2, i - 1), d = sub(edge, i + 2, i + 1);
  const double la = hypot_length(a), lb = hypot_length(b), le = hypot_length(e), ld = hypot_length(d);
  // A zero-length neighbour segment has no direction to bend: no spike.
  if (!(la > 0.0 && lb > 0.0 && le > 0.0 && ld > 0.0)) return 0;
  // Both segments at i must be tiny against the whole use: a uv length of 2 allows 0.002 each.
  const double h = 0.001 * edge->uv_length;
  if (!(la <= h && lb <= h)) return 0;
  // On a straight path a and b are opposite and the cosine is -1, so the point is no spike.
  if (qv::dot(a, b) / (la * lb) < kCos50) return 0;
  const int s = cross_sign(a, b);
  const Vec minus_a{-a.u, -a.v}, minus_b{-b.u, -b.v};
  // The path must bend by at least 30 degrees at i - 1 and not in the sense of the turn at i. An
  // exact reversal gives s = 0, and then the sense cannot reject it.
  if (!(qv::dot(minus_a, e) / (le * la) >= kCos150) || cross_sign(a, e) * s == 1) return 0;
  if (!(qv::dot(minus_b, d) / (lb * ld) >= kCos150) || cross_sign(d, b) * s == 1) return 0;
  *spike = 1;
  return 0;
}

int drv_edge_remove_uv_spikes(drv_edge *edge) {
  if (!edge || !edge->face) return -1;
  const drv_cad *cad = edge->face->cad;
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    // The bound is read anew each round because removals shorten the polyline.
    for (int i = edge->first + 2; i < edge->last - 1;) {
      int spike = 0;
      drv_edge_point_is_uv_spike(edge, i, &spike);
      if (!spike || at_support_boundary(edge, i)) {
        ++i;
        continue;
      }
      if (trace_level(cad) >= 100)
        drv_send_format(cad->session, 0, "esps @%d - %d\n", edge->face->id, edge->curve_id);
      // The next point moves into i: test it again.
      if (const int status = drv_edge_remove_point(edge, i); status != 0) return status;
    }
  }
  return 0;
}

int drv_smooth_edge_supports(drv_cad *cad) {
  if (!cad) return -1;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      if (!live(e) || isolated_point(e)) continue;
      if (const int status = drv_edge_remove_uv_spikes(e); status != 0) return status;
    }
  }
  return 0;
}

// Returns 0 for a face without any counted use: an empty boundary is not a closed one.
int drv_face_boundary_is_closed(drv_face *face) {
  if (!face || !face->cad) return 0;
  const auto counted = [](const drv_edge *e) {
    return live(e) && !isolated_point(e) && (e->flags2 & DRV_EDGE_BOUNDING) != 0;
  };
  const int trace = trace_level(face->cad);
  bool any = false, closed = true;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!counted(e)) continue;
    any = true;
    for (int end = 0; end < 2; ++end) {
      const int index = e->end_uv_points[end];
      // An end without a valid class index keeps a count of 0 and so opens the boundary.
      const drv_uv_point_class *c =
          index > 0 && index < face->uv_point_classes.count ? drv_face_uv_class(face, index) : nullptr;
      int count = 0;
      for (int k = 0; c && c->curve_ids && k < c->curve_ids->count; ++k) {
        const drv_edge *other = drv_curve_edge(face->cad, c->curve_ids->items[k]);
        // List entries are counted, not distinct uses: a loop whose class lists its id twice
        // counts 2 and closes on itself.
        if (other && other->face == face && counted(other)) ++count;
      }
      // One use at a point leaves a gap. Three are traced as unusual but still pass as closed.
      if (count < 2) closed = false;
      if (count != 2 && trace >= 100)
        drv_send_format(face->cad->session, 0, " boord @%i %i(%i, %i) %i : %i \n", face->id, e->curve_id,
                        e->end_uv_points[0], e->end_uv_points[1], index, count);
    }
  }
  return any && closed ? 1 : 0;
}
