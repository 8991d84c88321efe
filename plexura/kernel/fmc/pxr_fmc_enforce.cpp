// Face mesher core: constrained edges made present by swaps, with a
// schedule of decreasing area tolerances, and the outside/inside colouring.

#include <algorithm>

#include "plexura/kernel/fmc/pxr_fmc.h"
#include "quorvane/status.h"

namespace {

// Starts a new visit: triangles stamped earlier no longer equal *s. Slot 0, which stands for no
// neighbour, is stamped at once, so a walk that tests stamps treats the missing neighbour as
// already visited.
int fresh_stamp(pxr_fmc *r, unsigned *s) {
  if (pxr_fmc_next_triangle_stamp(r) != 0) return QUORVANE_STATUS_NOMEM;
  *s = static_cast<unsigned>(r->triangle_stamp);
  r->triangle_stamps[0] = *s;
  return 0;
}

// The result -1 tells pxr_fmc_enforce_edge that the triangle it holds does not contain the vertex
// it turns around.
int local_index(const pxr_fmc_triangle &t, int v) {
  for (int k = 0; k < 3; ++k)
    if (t.v[k] == v) return k;
  return -1;
}

bool same_edge(int a, int b, const int *e) { return (a == e[0] && b == e[1]) || (a == e[1] && b == e[0]); }

// Marks side k of t and its twin in the neighbour.
void mark_side(pxr_fmc *r, int t, int k, unsigned char value) {
  // Side k lies opposite corner k, between corners k + 1 and k + 2 modulo 3. Both triangles store
  // the mark, so it is found from whichever one is looked at.
  r->triangles[t].side[k] = value;
  const int n = pxr_fmc_neighbour(r, t, k);
  if (n == 0) return;
  for (int j = 0; j < 3; ++j)
    if (pxr_fmc_neighbour(r, n, j) == t) r->triangles[n].side[j] = value;
}

}  // namespace

// Each segment must have its ends on different sides of the other's line, which shows as a product
// of signed areas that is not positive. Zero passes too, so segments that merely touch count as
// crossing.
bool pxr_fmc_segments_cross(const double a[2], const double b[2], const double p[2], const double q[2]) {
  return pxr_fmc_half_area(a, b, p) * pxr_fmc_half_area(a, b, q) <= 0 &&
         pxr_fmc_half_area(p, q, a) * pxr_fmc_half_area(p, q, b) <= 0;
}

int pxr_fmc_random_accept(pxr_fmc *r, float probability) {
  // The negated test also turns away NaN. Neither this exit nor the next one advances the random
  // state.
  if (!(probability > 0)) return 0;
  if (probability >= 1) return 1;
  // A linear congruential step kept to 31 bits. The state lives in the record, so the same
  // starting state gives the same decisions: from 0 the next state is 12345, which is accepted at
  // probability 0.5 because the limit is then 1073741824.
  r->random_state = (r->random_state * 1103515245u + 12345u) & 0x7fffffffu;
  return probability * 2147483648.0f >= static_cast<float>(r->random_state) ? 1 : 0;
}

// Turns around one end of the edge, and then around the other, looking for a triangle that already
// holds both ends or whose far side blocks the way. A blocking side is swapped, directly or after
// swaps further along the segment. Not reaching the edge is no error: the result is still 0 and
// *present stays 0, so callers must test both. The neighbours must be up to date on entry.
int pxr_fmc_enforce_edge(pxr_fmc *r, const pxr_fmc_enforce_request *request, const pxr_fmc_swap_params *params,
                         int *present) {
  *present = 0;
  const int ends[2] = {request->edge[0], request->edge[1]};
  const bool protect = (request->flags & kFmcEnforceProtectPartner) && request->partner;
  int attempts = 0;
  // Every direct swap adds an edge at the end being turned around; the cap
  // only guards against a degenerate ring that would swap back and forth.
  long long swaps_left = 8LL * r->triangle_count + 1000;
  unsigned s = 0;
  for (int phase = 0; phase < 2; ++phase) {
    const int v = ends[phase];
    const int target = ends[1 - phase];
    if (fresh_stamp(r, &s) != 0) return QUORVANE_STATUS_NOMEM;
    int W = r->vertices[v].triangle;
    if (W == 0) return 0;
    const double *pa = pxr_fmc_uv(r, v);
    const double *pb = pxr_fmc_uv(r, target);
    for (;;) {
      r->triangle_stamps[W] = s;
      const pxr_fmc_triangle &tri = r->triangles[W];
      const int i = local_index(tri, v);
      if (i < 0) return 0;
      const int nx = tri.v[(i + 1) % 3];
      const int pv = tri.v[(i + 2) % 3];
      // The edge lies opposite the third corner. With v at i = 0 and the target at corner 1, it is
      // side 2; with the target at corner 2, it is side 1.
      if (nx == target || pv == target) {
        *present = 1;
        if (request->flags & kFmcEnforceMark)
          mark_side(r, W, nx == target ? (i + 2) % 3 : (i + 1) % 3,
                    (request->flags & kFmcEnforceInternal) ? kFmcSideInternal : kFmcSideConstrained);
        return 0;
      }
      if (pxr_fmc_segments_cross(pa, pb, pxr_fmc_uv(r, nx), pxr_fmc_uv(r, pv))) {
        // A side that is already constrained or internal must not be swapped away for this edge,
        // so the attempt ends here.
        if (tri.side[i] != kFmcSideFree) return 0;
        if (--swaps_left < 0) return 0;
        int swapped = 0;
        if (!(protect && same_edge(nx, pv, request->partner))) {
          pxr_fmc_swap_uv(r, W, i, params, &swapped);
          // The swap changed the triangles around v, so old stamps would hide new ones. W is
          // examined again with a new stamp, and its local index is looked up afresh.
          if (swapped) {
            if (fresh_stamp(r, &s) != 0) return QUORVANE_STATUS_NOMEM;
            continue;
          }
        }
        // The direct swap was refused or not allowed. The walk follows the segment through the
        // triangles beyond and tries to swap a later crossed side, which can change the shape that
        // blocked the first one. It is limited to 23 walks per call, over both ends, and 11
        // triangles per walk.
        if (request->flags & kFmcEnforceWalk) {
          if (++attempts > 23) return 0;
          int previous = W;
          int current = pxr_fmc_neighbour(r, W, i);
          for (int steps = 0; current != 0 && steps < 11 && !swapped; ++steps) {
            const pxr_fmc_triangle &c = r->triangles[current];
            int k = 0;
            // Picks the side through which the segment leaves the triangle; the side just entered
            // is crossed as well and has to be ruled out by its neighbour.
            while (k < 3 && (pxr_fmc_neighbour(r, current, k) == previous ||
                             !pxr_fmc_segments_cross(pa, pb, pxr_fmc_uv(r, c.v[(k + 1) % 3]),
                                                     pxr_fmc_uv(r, c.v[(k + 2) % 3]))))
              ++k;
            if (k == 3) break;
            // Probability 0 means try at each step here, whereas pxr_fmc_random_accept would
            // refuse it, hence the separate test.
            if (request->probability == 0 || pxr_fmc_random_accept(r, request->probability))
              pxr_fmc_swap_uv(r, current, k, params, &swapped);
            // After a successful swap these two values may be out of date, but the loop condition
            // then ends the walk before they are used.
            previous = current;
            current = pxr_fmc_neighbour(r, current, k);
          }
          if (swapped) {
            if (fresh_stamp(r, &s) != 0) return QUORVANE_STATUS_NOMEM;
            // The swaps may have altered the ring, so the turn starts again from the triangle
            // recorded for v.
            W = r->vertices[v].triangle;
            continue;
          }
        }
      }
      // Turn on around v.
      const int before = pxr_fmc_neighbour(r, W, (i + 1) % 3);
      if (before == 0) return 0;
      if (r->triangle_stamps[before] != s) {
        W = before;
        continue;
      }
      const int after = pxr_fmc_neighbour(r, W, (i + 2) % 3);
      if (after != 0 && r->triangle_stamps[after] != s) {
        W = after;
        continue;
      }
      break;  // the turn is complete: try from the other end
    }
  }
  return 0;
}

// *missing starts at 2, so an early failure reports both edges as absent. After that it holds the
// count from the last completed step.
int pxr_fmc_enforce_edge_pair(pxr_fmc *r, const int first[2], const int second[2], int region_mark, int *missing) {
  *missing = 2;
  if (const int status = pxr_fmc_build_neighbours(r); status != 0) return status;
  pxr_fmc_enforce_request request{};
  request.region_mark = region_mark;
  request.flags = kFmcEnforceWalk | kFmcEnforceProtectPartner;
  pxr_fmc_swap_params params{};
  params.minimum_area = 1e-4;
  int present[2] = {0, 0};
  const int *edges[2] = {first, second};
  // Areas 1e-4 .. 1e-8, the last with swaps along the edge at even odds.
  for (int step = 0; step < 5; ++step) {
    if (step > 0) params.minimum_area *= 0.1;
    request.probability = step == 4 ? 0.5f : 0.0f;
    for (int e = 0; e < 2; ++e) {
      // An edge that was found is not tried again; it is still passed as partner, so a direct swap
      // for the other edge leaves it alone.
      if (present[e]) continue;
      request.edge = edges[e];
      request.partner = edges[1 - e];
      if (const int status = pxr_fmc_enforce_edge(r, &request, &params, &present[e]); status != 0) return status;
    }
    *missing = !present[0] + !present[1];
    if (*missing == 0) break;
  }
  return 0;
}

// Works in up to six cycles: a pass over the edges not yet enforced, retries of the failures with
// smaller areas, then a swap pass over the triangulation before the next cycle. Returns 0 once no
// failure is left, and -1 for an invalid edge or when edges still fail after the sixth cycle.
int pxr_fmc_enforce_edges(pxr_fmc *r) {
  // An edge must join two distinct vertices of the record.
  for (int e = 1; e <= r->edges->count; ++e) {
    const pxr_fmc_edge &edge = pxr_fmc_edge_at(r->edges, e);
    if (edge.a < 1 || edge.b < 1 || edge.a > r->vertex_count || edge.b > r->vertex_count || edge.a == edge.b)
      return -1;
  }
  if (const int status = pxr_fmc_build_neighbours(r); status != 0) return status;
  pxr_fmc_enforce_request request{};
  request.flags = kFmcEnforceWalk | kFmcEnforceMark;
  pxr_fmc_swap_params params{};
  pxr_fmc_stack *failures = nullptr;
  int status = 0;
  auto enforce = [&](int entry, int *present) {
    const pxr_fmc_edge &edge = pxr_fmc_edge_at(r->edges, entry);
    const int pair[2] = {edge.a, edge.b};
    request.edge = pair;
    // The request is shared by all edges, so the internal bit left by the previous edge must be
    // cleared before this edge's own is set.
    request.flags = static_cast<unsigned char>((request.flags & ~kFmcEnforceInternal) |
                                               ((edge.flags & kFmcEdgeInternal) ? kFmcEnforceInternal : 0));
    const int s = pxr_fmc_enforce_edge(r, &request, &params, present);
    // The flag makes later cycles skip this edge.
    if (s == 0 && *present) pxr_fmc_edge_at(r->edges, entry).flags |= kFmcEdgeEnforced;
    return s;
  };
  for (int cycle = 0; status == 0; ++cycle) {
    params.minimum_area = 1e-6;
    if (failures) failures->count = 0;
    for (int e = 1; e <= r->edges->count && status == 0; ++e) {
      const pxr_fmc_edge &edge = pxr_fmc_edge_at(r->edges, e);
      if ((edge.flags & kFmcEdgeEnforced) || (r->vertices[edge.a].flags & kFmcVertexRemoved)) continue;
      int present = 0;
      if ((status = enforce(e, &present)) != 0) break;
      if (present) continue;
      // The stack is created at the first failure, so a null pointer after the pass means that
      // nothing failed.
      if (!failures && !(failures = pxr_fmc_stack_new(r->edges->count / 3 + 2)))
        status = QUORVANE_STATUS_NOMEM;
      if (status == 0 && !pxr_fmc_stack_push(failures, e)) status = QUORVANE_STATUS_NOMEM;
    }
    if (status != 0 || !failures || failures->count == 0) break;
    // Retries at 1e-7 .. 1e-12, the ones below 1e-7 at even odds.
    request.probability = 0;
    int unchanged = 0;
    for (int exponent = 7; exponent <= 12 && unchanged < 5 && failures->count > 0 && status == 0; ++exponent) {
      params.minimum_area *= 0.1;
      if (exponent > 7) request.probability = 0.5f;
      const int before = failures->count;
      for (int i = 0; i < failures->count && status == 0;) {
        int present = 0;
        if ((status = enforce(failures->items[i], &present)) != 0) break;
        // The last entry takes the place of the solved one and i stays put, so the moved entry is
        // tried next.
        if (present)
          failures->items[i] = failures->items[--failures->count];
        else
          ++i;
      }
      // Counts steps in a row that solved nothing; if 1e-7 to 1e-11 all fail to help, 1e-12 is
      // skipped.
      unchanged = failures->count == before ? unchanged + 1 : 0;
    }
    if (status != 0 || failures->count == 0) break;
    if (cycle == 5) {
      status = -1;
      break;
    }
    // New swaps give the failed edges a different triangulation to start from; the third cycle
    // uses the (u,v) pass instead of the prepass.
    status = cycle == 2 ? pxr_fmc_swap_pass_uv(r) : pxr_fmc_swap_prepass(r);
  }
  pxr_fmc_stack_free(failures);
  return status;
}

// ---------------------------------------------------------------------------
// Classification.

int pxr_fmc_classify(pxr_fmc *r, int delete_outside) {
  const int n = r->triangle_count + 1;
  pxr_fmc_stack *region = pxr_fmc_stack_new(n);
  pxr_fmc_stack *seeds = pxr_fmc_stack_new(n);
  pxr_fmc_stack *next = pxr_fmc_stack_new(n);
  int status = (region && seeds && next) ? 0 : QUORVANE_STATUS_NOMEM;
  unsigned s = 0;
  if (status == 0) status = fresh_stamp(r, &s);
  int seed = 0;
  // Without a corner vertex that has a triangle, seed stays 0, no layer is processed and the
  // triangles keep their flags.
  for (int v = 1; v <= r->vertex_count && seed == 0; ++v)
    if (r->vertices[v].flags & kFmcVertexCorner) seed = r->vertices[v].triangle;
  if (status == 0 && seed != 0 && !pxr_fmc_stack_push(seeds, seed)) status = QUORVANE_STATUS_NOMEM;
  bool outside = true;
  while (status == 0 && seeds->count > 0) {
    for (int i = 0; i < seeds->count && status == 0; ++i) {
      const int start = seeds->items[i];
      // A triangle can be queued through several constrained sides, or be reached by a flood after
      // it was queued. The first region to stamp it decides its colour, so a constrained edge with
      // the same region on both sides does not flip anything.
      if (r->triangle_stamps[start] == s) continue;
      r->triangle_stamps[start] = s;
      region->count = 0;
      if (!pxr_fmc_stack_push(region, start)) status = QUORVANE_STATUS_NOMEM;
      for (int j = 0; j < region->count && status == 0; ++j) {
        const int t = region->items[j];
        for (int k = 0; k < 3; ++k) {
          const int nb = pxr_fmc_neighbour(r, t, k);
          if (r->triangle_stamps[nb] == s) continue;  // slot 0 is stamped
          if (r->triangles[t].side[k] == kFmcSideConstrained) {
            if (!pxr_fmc_stack_push(next, nb)) status = QUORVANE_STATUS_NOMEM;
          } else {
            // Stamping on entry, not on processing, keeps a triangle from being pushed twice and
            // bounds the region by the triangle count.
            r->triangle_stamps[nb] = s;
            if (!pxr_fmc_stack_push(region, nb)) status = QUORVANE_STATUS_NOMEM;
          }
          if (status != 0) break;
        }
      }
      for (int j = 0; j < region->count; ++j) {
        const int t = region->items[j];
        if (outside && delete_outside) {
          for (int k = 0; k < 3; ++k) {
            const int nb = pxr_fmc_neighbour(r, t, k);
            if (nb == 0) continue;
            // The neighbours' links to t are cleared before t is deleted, so later floods and
            // callers cannot step into a dead triangle.
            for (int m = 0; m < 3; ++m)
              if (pxr_fmc_neighbour(r, nb, m) == t) pxr_fmc_neighbour(r, nb, m) = 0;
          }
          r->triangles[t].v[0] = 0;
        } else if (outside) {
          r->triangles[t].flags |= kFmcTriangleOutside;
        } else {
          r->triangles[t].flags &= static_cast<unsigned char>(~kFmcTriangleOutside);
        }
      }
      region->count = 0;
    }
    std::swap(seeds, next);
    next->count = 0;
    outside = !outside;
  }
  pxr_fmc_stack_free(region);
  pxr_fmc_stack_free(seeds);
  pxr_fmc_stack_free(next);
  if (status != 0 || !delete_outside) return status;
  // Vertices may still point at deleted triangles. The links are cleared first and then set again
  // from the current triangles, and the grid is rebuilt after that.
  for (int v = 1; v <= r->vertex_count; ++v) r->vertices[v].triangle = 0;
  pxr_fmc_link_vertices(r);
  return pxr_fm_core_grid_rebuild(r);
}
