// Face mesher core: front edges from the boundary and from newly final
// triangles, and the ideal point of each edge: a closed-form apex in the
// (u,v) metrics corrected until both new sides have unit length.

#include <algorithm>
#include <cmath>

#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/fmc/pxr_fmc_front.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr int kCorrections = 39;

// Local vertices (0-based) of local edge k (1..3), in the triangle's order.
int edge_start(const pxr_fmc_triangle &t, int k) { return t.v[k % 3]; }
// Edge 1 runs from v[1] to v[2] and edge 3 from v[0] to v[1]. Edge k therefore lies opposite
// corner k - 1, the index that side[] and pxr_fmc_neighbour use.
int edge_end(const pxr_fmc_triangle &t, int k) { return t.v[(k + 1) % 3]; }

void set_sampler_flags(pxr_fmc *r) {
  for (pxr_fmc_sampler *s : r->samplers) s->flags |= kFmcSamplerSplit | kFmcSamplerUv;
  r->min_sampling_step = 0.0005;
}

// The next free edge slot, the array grown when full; null on failure.
pxr_fmc_front_edge *next_edge(pxr_fmc_front *front) {
  // Capacity grows by a fifth plus 11, so 0 becomes 11 and 11 becomes 24. Growing may move the
  // array, so edge pointers obtained earlier must not be used after this call.
  if (front->count >= front->capacity) {
    const double grown = front->capacity * 1.2 + 11;
    if (grown > 0x3ffffff0) return nullptr;
    const int capacity = static_cast<int>(grown);
    auto *edges = qv::realloc_array(front->edges, capacity);
    if (!edges) return nullptr;
    front->edges = edges;
    front->capacity = capacity;
  }
  // The slot is not counted yet, so it may still hold an edge that could not be placed and has to
  // be cleared.
  pxr_fmc_front_edge *e = &front->edges[front->count];
  *e = pxr_fmc_front_edge{};
  return e;
}

// The slot (1..3) of triangle t that leads to triangle n, 0 when none.
int slot_towards(pxr_fmc *r, int t, int n) {
  for (int k = 0; k < 3; ++k)
    if (pxr_fmc_neighbour(r, t, k) == n) return k + 1;
  return 0;
}

// Places the candidate of the new edge; counts it when placed.
void place_and_count(pxr_fmc_front *front, pxr_fmc_front_edge *e) {
  // Must start at 0, because pxr_fmc_place_candidate leaves it unwritten when the candidate is
  // outside the domain. An edge that is not placed is not counted, and the next one reuses its
  // slot.
  int placed = 0;
  pxr_fmc_place_candidate(front->core, e, &placed);
  if (placed) ++front->count;
}

// Size field at the candidate: (u,v) metric when asked, size and point.
int evaluate_candidate(pxr_fmc *r, pxr_fmc_front_edge *e, bool metric) {
  // The size evaluation comes first because it sets the surface point, from which the position in
  // space is then read.
  if (const int status = pxr_fmc_size_at(r, r->surface_point, e->candidate_uv,
                                         metric ? &e->candidate_uv_metric : nullptr, &e->candidate_size);
      status != 0)
    return status;
  return pxr_surface_point_get_xyz(r->surface_point, e->candidate_xyz);
}

// Both sides start -> candidate and end -> candidate, with the two samplers.
int measure_sides(pxr_fmc *r, const pxr_fmc_front_edge *e, bool metric) {
  // Sampler 0 receives the side from the start and sampler 1 the side from the end; correct()
  // relies on this assignment.
  const int ends[2] = {e->start, e->end};
  for (int i = 0; i < 2; ++i) {
    const int v = ends[i];
    pxr_fmc_size size;
    pxr_fmc_uv_metric m;
    if (const int status = pxr_fmc_vertex_size(r, v, &size); status != 0) return status;
    if (metric)
      if (const int status = pxr_fmc_vertex_uv_metric(r, v, &m); status != 0) return status;
    const pxr_fmc_vertex &x = r->vertices[v];
    // The vertex's u, v and its x, y, z are passed as arrays through their first member, so these
    // fields must stay adjacent in pxr_fmc_vertex.
    if (const int status = pxr_fmc_segment_length(r, &x.u, &x.x, metric ? &m : nullptr, &size, e->candidate_uv,
                                                  e->candidate_xyz, metric ? &e->candidate_uv_metric : nullptr,
                                                  &e->candidate_size, r->samplers[i]);
        status != 0)
      return status;
  }
  return 0;
}

// A length of 1.005 passes and 1.02 does not.
bool off_unit(float total) { return std::fabs(total - 1.0f) > 0.01f; }

// Finds the point at length 1 from start, using the running lengths at the sample points. A side
// that is too long is cut between two samples, and one that is too short is extended along the
// straight (u,v) line through current.
void unit_point(const pxr_fmc_sampler *s, const float *cumulative, const double start[2], const double current[2],
                double out[2]) {
  const double total = cumulative[s->count - 1];
  if (total > 1) {
    for (int i = 1; i < s->count; ++i) {
      if (!(cumulative[i] > 1)) continue;
      const double c0 = cumulative[i - 1], c1 = cumulative[i];
      // With running lengths 0, 0.6 and 1.4, the last interval is the first to pass 1 and f = 0.4
      // / 0.8 = 0.5, the middle of that interval.
      const double f = c1 > c0 ? (1 - c0) / (c1 - c0) : 0;
      const double *q0 = &s->points[2 * (i - 1)], *q1 = &s->points[2 * i];
      out[0] = q0[0] + f * (q1[0] - q0[0]);
      out[1] = q0[1] + f * (q1[1] - q0[1]);
      return;
    }
  }
  if (total < 1) {
    // A total of 0.5 gives b = 2, which doubles the distance from start. A total of 0 cannot be
    // scaled, so b = 1 keeps the current point.
    const double b = total > 0 ? 1 / total : 1;
    out[0] = start[0] + b * (current[0] - start[0]);
    out[1] = start[1] + b * (current[1] - start[1]);
    return;
  }
  out[0] = current[0];
  out[1] = current[1];
}

// The correction loop of both placements: at most 39 moves to the middle of
// the two unit points, while a side is more than 1 % off. Returns false when
// the point leaves the domain; status receives a failed evaluation.
bool correct(pxr_fmc *r, pxr_fmc_front_edge *e, bool metric, int *status) {
  *status = 0;
  // The samplers must already hold both sides for the present candidate; measure_sides runs before
  // this loop and again at the end of each pass.
  const pxr_fmc_sampler *s1 = r->samplers[0], *s2 = r->samplers[1];
  for (int pass = 0; pass < kCorrections; ++pass) {
    const float l1 = metric ? pxr_fmc_sampler_uv_total(s1) : pxr_fmc_sampler_total(s1);
    const float l2 = metric ? pxr_fmc_sampler_uv_total(s2) : pxr_fmc_sampler_total(s2);
    // When the passes run out first, the last candidate is kept although a side may still be off.
    if (!off_unit(l1) && !off_unit(l2)) break;
    double p1[2], p2[2];
    const double *a = pxr_fmc_uv(r, e->start), *b = pxr_fmc_uv(r, e->end);
    if (metric) {
      pxr_fmc_unit_point_uv(s1, a, e->candidate_uv, p1);
      pxr_fmc_unit_point_uv(s2, b, e->candidate_uv, p2);
    } else {
      pxr_fmc_unit_point_surface(s1, a, e->candidate_uv, p1);
      pxr_fmc_unit_point_surface(s2, b, e->candidate_uv, p2);
    }
    e->candidate_uv[0] = (p1[0] + p2[0]) / 2;
    e->candidate_uv[1] = (p1[1] + p2[1]) / 2;
    // The candidate is left outside the domain, so a caller that gets false must not use it.
    if (!pxr_fmc_in_domain(r, e->candidate_uv)) return false;
    // A failed evaluation returns true with status set, so callers have to check status after the
    // result.
    if ((*status = evaluate_candidate(r, e, metric)) != 0) return true;
    if ((*status = measure_sides(r, e, metric)) != 0) return true;
  }
  return true;
}

// Moves the candidate back towards the edge's midpoint until it lies in the
// domain: the closed-form apex trusts the ends' metrics, which can be far
// off the truth a unit away on a strongly stretched face, while the
// measured correction that follows needs only a start inside.
void pull_into_domain(const pxr_fmc *r, pxr_fmc_front_edge *e) {
  const double *a = pxr_fmc_uv(r, e->start), *b = pxr_fmc_uv(r, e->end);
  const double m[2] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
  // If the midpoint is itself outside, there is nothing to pull towards and the candidate stays as
  // it is.
  if (!pxr_fmc_in_domain(r, m)) return;
  double t = 1;
  for (int k = 0; k < 2; ++k) {
    const double lo = std::max(r->range_min[k], r->box_min[k]), hi = std::min(r->range_max[k], r->box_max[k]);
    const double d = e->candidate_uv[k] - m[k];
    // t is the largest fraction of the way from the midpoint that respects the bounds so far. With
    // midpoint 0.5, upper bound 1 and candidate 1.5, d is 1 and t becomes 0.5. The midpoint lies
    // within the bounds, so d cannot be 0 when a bound is exceeded.
    if (m[k] + t * d > hi) t = (hi - m[k]) / d;
    if (m[k] + t * d < lo) t = (lo - m[k]) / d;
  }
  for (int k = 0; k < 2; ++k) e->candidate_uv[k] = m[k] + t * (e->candidate_uv[k] - m[k]);
  // Rounding can leave the scaled point just past a bound; halving the distance moves it back
  // inside.
  for (int halvings = 0; halvings < 8 && !pxr_fmc_in_domain(r, e->candidate_uv); ++halvings)
    for (int k = 0; k < 2; ++k) e->candidate_uv[k] = m[k] + 0.5 * (e->candidate_uv[k] - m[k]);
}

// The start of both placements: the ends' metrics and sizes, the closing
// on the apex ahead, else the closed-form apex as the candidate, brought
// into the domain when it lies outside.
int start_placement(pxr_fmc *r, pxr_fmc_front_edge *e, bool *closed) {
  pxr_fmc_uv_metric m1, m2;
  pxr_fmc_size s1, s2;
  if (const int status = pxr_fmc_vertex_uv_metric(r, e->start, &m1); status != 0) return status;
  if (const int status = pxr_fmc_vertex_size(r, e->start, &s1); status != 0) return status;
  if (const int status = pxr_fmc_vertex_uv_metric(r, e->end, &m2); status != 0) return status;
  if (const int status = pxr_fmc_vertex_size(r, e->end, &s2); status != 0) return status;
  int apex = 0;
  *closed = pxr_fmc_close_on_apex(r, e, &s1, &s2, &apex);
  // A closed edge refers to an existing vertex and gets no candidate point, so callers return at
  // once without measuring.
  if (*closed) {
    e->flags |= kFmcFrontOnApex;
    e->vertex = apex;
    return 0;
  }
  pxr_fmc_metric_apex(pxr_fmc_uv(r, e->start), m1, pxr_fmc_uv(r, e->end), m2, e->candidate_uv);
  if (!pxr_fmc_in_domain(r, e->candidate_uv)) pull_into_domain(r, e);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fronts.

int pxr_fmc_front_from_boundary(pxr_fmc_front *front) {
  pxr_fmc *r = front->core;
  set_sampler_flags(r);
  for (int i = 1; i <= r->triangle_count; ++i) {
    const pxr_fmc_triangle &t = r->triangles[i];
    if (t.v[0] == 0 || (t.flags & kFmcTriangleOutside)) continue;
    for (int k = 1; k <= 3; ++k) {
      // Internal sides count as well as constrained ones. An internal side with face triangles on
      // both sides yields two edges, one for each direction of advance.
      if (r->triangles[i].side[k - 1] == kFmcSideFree) continue;
      pxr_fmc_front_edge *e = next_edge(front);
      if (!e) return QUORVANE_STATUS_NOMEM;
      e->start = edge_start(r->triangles[i], k);
      e->end = edge_end(r->triangles[i], k);
      e->ahead = i;
      const int n = pxr_fmc_neighbour(r, i, k - 1);
      // A triangle behind is recorded only if it is still there and marked outside. local_edge is
      // the slot in that triangle, not in the one ahead, that leads across the edge.
      if (n != 0 && (r->triangles[n].flags & kFmcTriangleOutside)) {
        e->local_edge = static_cast<unsigned char>(slot_towards(r, n, i));
        e->behind = e->local_edge != 0 ? n : 0;
      }
      place_and_count(front, e);
    }
  }
  return 0;
}

// Empties the stack of newly final triangles and creates an edge wherever such a triangle borders
// one without the final mark. The neighbours and marks must be current.
int pxr_fmc_front_advance(pxr_fmc_front *front) {
  pxr_fmc *r = front->core;
  set_sampler_flags(r);
  pxr_fmc_stack *stack = front->final_stack;
  while (stack->count > 0) {
    const int a = stack->items[--stack->count];
    for (int k = 1; k <= 3; ++k) {
      const int b = pxr_fmc_neighbour(r, a, k - 1);
      if (b == 0 || r->triangle_marks[b] == front->final_mark) continue;
      // Set before placement, so the front counts as changed even if the new edge finds no
      // candidate.
      front->flags |= kFmcFrontChanged;
      pxr_fmc_front_edge *e = next_edge(front);
      if (!e) return QUORVANE_STATUS_NOMEM;
      e->ahead = b;
      e->behind = a;
      e->local_edge = static_cast<unsigned char>(k);
      const int m = slot_towards(r, b, a);
      if (m == 0) continue;  // stale neighbours: no edge
      // The ends are read from the triangle ahead, as for boundary edges, so start to end has the
      // same orientation relative to the side where the new point goes.
      e->start = edge_start(r->triangles[b], m);
      e->end = edge_end(r->triangles[b], m);
      place_and_count(front, e);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Placement.

bool pxr_fmc_in_domain(const pxr_fmc *r, const double p[2]) {
  // The domain is the overlap of range and box, with the bounds included. A NaN coordinate fails
  // the comparisons and counts as outside.
  return r->range_min[0] <= p[0] && p[0] <= r->range_max[0] && r->range_min[1] <= p[1] && p[1] <= r->range_max[1] &&
         r->box_min[0] <= p[0] && p[0] <= r->box_max[0] && r->box_min[1] <= p[1] && p[1] <= r->box_max[1];
}

// Averages the equilateral apexes that the two metrics give over the edge. Dividing by the root of
// the determinant removes the metric's scale, so only its stretch matters and the size is left to
// the correction loop. With unit metrics and an edge from (0,0) to (1,0), A is 0 and the apex is
// (0.5, 0.866), to the left of the edge.
void pxr_fmc_metric_apex(const double start[2], const pxr_fmc_uv_metric &m1, const double end[2],
                         const pxr_fmc_uv_metric &m2, double out[2]) {
  const double d1 = static_cast<double>(m1.m11) * m1.m22 - static_cast<double>(m1.m12) * m1.m12;
  const double d2 = static_cast<double>(m2.m11) * m2.m22 - static_cast<double>(m2.m12) * m2.m12;
  // A determinant that is zero, negative or NaN cannot be divided by, so the construction along
  // the normal takes over.
  if (!(d1 > 0) || !(d2 > 0)) {
    pxr_fmc_metric_apex_normal(start, m1, end, m2, out);
    return;
  }
  constexpr double q = 0.4330127018922193;
  const double du = end[0] - start[0], dv = end[1] - start[1];
  const double t1 = std::sqrt(d1), t2 = std::sqrt(d2);
  const double A = (m1.m12 / t1 + m2.m12 / t2) * q;
  out[0] = start[0] + (0.5 - A) * du - q * (m1.m22 / t1 + m2.m22 / t2) * dv;
  out[1] = start[1] + q * (m1.m11 / t1 + m2.m11 / t2) * du + (0.5 + A) * dv;
}

// Goes from the midpoint along the left normal by 0.866 of the mean unit length that the two
// metrics give in that direction. If both measure the unit normal as 2, the step is 0.866 * 0.5 =
// 0.433.
void pxr_fmc_metric_apex_normal(const double start[2], const pxr_fmc_uv_metric &m1, const double end[2],
                                const pxr_fmc_uv_metric &m2, double out[2]) {
  const double du = end[0] - start[0], dv = end[1] - start[1];
  const double length = std::hypot(du, dv);
  double n[2] = {-dv, du};
  // For an edge of zero length the normal stays zero, and the result is the common point of both
  // ends.
  if (length != 0) {
    n[0] /= length;
    n[1] /= length;
  }
  double t = 0;
  for (const pxr_fmc_uv_metric *m : {&m1, &m2}) {
    const double q = m->m11 * n[0] * n[0] + 2 * m->m12 * n[0] * n[1] + m->m22 * n[1] * n[1];
    const double h = q > 0 ? std::sqrt(q) : 0;
    // A metric without positive length along the normal adds nothing, which avoids a division by
    // zero but still leaves the sum halved.
    if (h > 0) t += 1 / h;
  }
  t *= 0.5 * 0.86602540378;
  out[0] = (start[0] + end[0]) / 2 + t * n[0];
  out[1] = (start[1] + end[1]) / 2 + t * n[1];
}

// Reads the lengths in the (u,v) metrics, while the variant below reads those on the surface;
// correct() pairs each with the matching total.
void pxr_fmc_unit_point_uv(const pxr_fmc_sampler *s, const double start[2], const double current[2],
                           double out[2]) {
  unit_point(s, s->uv_lengths, start, current, out);
}

void pxr_fmc_unit_point_surface(const pxr_fmc_sampler *s, const double start[2], const double current[2],
                                double out[2]) {
  unit_point(s, s->lengths, start, current, out);
}

// Tells whether the corner of the triangle ahead that is not on the edge is near enough to both
// ends to be used instead of a new point. A failed evaluation counts as not near enough and is not
// reported.
bool pxr_fmc_close_on_apex(pxr_fmc *r, const pxr_fmc_front_edge *e, const pxr_fmc_size *start_size,
                           const pxr_fmc_size *end_size, int *apex) {
  // Lengths of 1.2 from both ends close the edge when neither a chordal tolerance nor a maximum
  // size is set; with either one the limit drops to 1.
  const double threshold = r->chordal_tolerance != 0 || r->max_size != 0 ? 1.0 : kSqrt2;
  *apex = 1;
  if (pxr_fmc_triangle_live(r, e->ahead)) {
    const int *v = r->triangles[e->ahead].v;
    for (int k = 0; k < 3; ++k)
      if (v[k] != e->start && v[k] != e->end) {
        *apex = v[k];
        break;
      }
  }
  pxr_fmc_size apex_size;
  if (pxr_fmc_vertex_size(r, *apex, &apex_size) != 0) return false;
  pxr_fmc_sampler *s = r->samplers[0];
  const unsigned char saved = s->flags;
  // No (u,v) metrics are passed below, so the sampler must not measure with them. Its flags are
  // restored before returning, but its lengths are overwritten and candidates have to be measured
  // afterwards.
  s->flags &= static_cast<unsigned char>(~kFmcSamplerUv);
  const pxr_fmc_vertex &x = r->vertices[*apex];
  bool closes = false;
  const pxr_fmc_vertex &a = r->vertices[e->start], &b = r->vertices[e->end];
  // The second side is measured only if the first is short enough.
  if (pxr_fmc_segment_length(r, &a.u, &a.x, nullptr, start_size, &x.u, &x.x, nullptr, &apex_size, s) == 0 &&
      pxr_fmc_sampler_total(s) < threshold)
    closes = pxr_fmc_segment_length(r, &b.u, &b.x, nullptr, end_size, &x.u, &x.x, nullptr, &apex_size, s) == 0 &&
             pxr_fmc_sampler_total(s) < threshold;
  s->flags = saved;
  return closes;
}

// Evaluation failures are not passed on: the result is 0 in all cases and *placed tells the
// outcome. *placed must be 0 on entry, because the exits for a point outside the domain do not
// write it.
int pxr_fmc_place_candidate(pxr_fmc *r, pxr_fmc_front_edge *e, int *placed) {
  e->flags &= static_cast<unsigned char>(~(kFmcFrontSurfaceTried | kFmcFrontOnApex));
  bool closed = false;
  if (start_placement(r, e, &closed) != 0) {
    *placed = 0;
    return 0;
  }
  if (closed) {
    *placed = 1;
    return 0;
  }
  if (!pxr_fmc_in_domain(r, e->candidate_uv)) return 0;
  // An earlier surface placement may have switched off the (u,v) lengths that this correction
  // needs.
  for (pxr_fmc_sampler *s : r->samplers) s->flags |= kFmcSamplerUv;
  if (evaluate_candidate(r, e, true) != 0 || measure_sides(r, e, true) != 0) {
    *placed = 0;
    return 0;
  }
  int status = 0;
  if (!correct(r, e, true, &status)) return 0;
  if (status != 0) {
    *placed = 0;
    return 0;
  }
  // Sides of unit length in the (u,v) metrics can still be off on the surface. In that case the
  // surface placement is tried and kept only if it does better.
  if (r->flags & kFmcTightUv) {
    const float S1 = pxr_fmc_sampler_total(r->samplers[0]), S2 = pxr_fmc_sampler_total(r->samplers[1]);
    if (off_unit(S1) || off_unit(S2)) {
      e->flags |= kFmcFrontSurfaceTried;
      // The surface attempt overwrites the candidate in place, so the whole edge is copied first.
      const pxr_fmc_front_edge saved = *e;
      int surface_placed = 0;
      status = pxr_fmc_place_candidate_surface(r, e, &surface_placed);
      const float T1 = pxr_fmc_sampler_total(r->samplers[0]), T2 = pxr_fmc_sampler_total(r->samplers[1]);
      // Compares how far the two sides together are from 2. If S1 + S2 is 2.4 and T1 + T2 is 2.02,
      // the surface result wins with 0.02 against 0.4; a tie keeps the first point.
      if (status != 0 || !surface_placed || !(std::fabs(T1 + T2 - 2.0f) < std::fabs(S1 + S2 - 2.0f))) {
        const unsigned char flags = e->flags;
        *e = saved;
        e->flags = flags | kFmcFrontSurfaceTried;
      }
    }
  }
  *placed = status == 0 ? 1 : 0;
  return 0;
}

// Uses the same steps as pxr_fmc_place_candidate but corrects by surface lengths and returns
// evaluation failures as its status. *placed is written only on success, so it must be 0 on entry.
int pxr_fmc_place_candidate_surface(pxr_fmc *r, pxr_fmc_front_edge *e, int *placed) {
  e->flags &= static_cast<unsigned char>(~kFmcFrontOnApex);
  bool closed = false;
  if (const int status = start_placement(r, e, &closed); status != 0) return status;
  if (closed) {
    *placed = 1;
    return 0;
  }
  // The flag stays cleared on return; pxr_fmc_place_candidate sets it again before it measures.
  for (pxr_fmc_sampler *s : r->samplers) s->flags &= static_cast<unsigned char>(~kFmcSamplerUv);
  if (!pxr_fmc_in_domain(r, e->candidate_uv)) return 0;
  if (const int status = evaluate_candidate(r, e, false); status != 0) return status;
  if (const int status = measure_sides(r, e, false); status != 0) return status;
  int status = 0;
  if (!correct(r, e, false, &status)) return 0;
  if (status != 0) return status;
  *placed = 1;
  return 0;
}
