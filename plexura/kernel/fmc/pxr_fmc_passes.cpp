// Face mesher core: the passes of one iteration of the front. Candidates
// merge with near vertices or become new ones, new vertices go into the
// triangulation, and the triangles ahead of the front become final.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/fmc/pxr_fmc_front.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"
#include "common/numerics/vec.h"

namespace {

// Side-length thresholds of the acceptance by retries: sqrt(2) times 1,
// 1.01, 1.5 and 2, then 4.
constexpr float kAcceptThreshold[7] = {1.4142135f, 1.4283557f, 2.1213202f, 2.828427f, 4.0f, 4.0f, 4.0f};
// Limit for the two apex sides in pxr_fmc_flood_accept. It is fixed, unlike the table above, since
// a triangle reached by the flood has no front edge and so no retry count.
constexpr float kFloodThreshold = 1.45f;
constexpr double kMergeLimit = 0.6;

// Marks t and also pushes it, so that the flood can later grow from it. Callers test is_final
// first; without that test t could land on the stack twice.
int mark_final(pxr_fmc_front *front, int t) {
  front->core->triangle_marks[t] = static_cast<std::uint16_t>(front->final_mark);
  return pxr_fmc_stack_push(front->final_stack, t) ? 0 : QUORVANE_STATUS_NOMEM;
}

bool is_final(const pxr_fmc_front *front, int t) { return front->core->triangle_marks[t] == front->final_mark; }

// Measures a -> w with the first sampler; false when it fails or passes the
// threshold.
bool side_within(pxr_fmc *r, int a, int w, float threshold) {
  pxr_fmc_size sa, sw;
  pxr_fmc_vertex_size(r, a, &sa);
  if (pxr_fmc_vertex_size(r, w, &sw) != 0 || !(sa.flags & 1)) return false;
  const pxr_fmc_vertex &x = r->vertices[a], &y = r->vertices[w];
  if (pxr_fmc_segment_length(r, &x.u, &x.x, nullptr, &sa, &y.u, &y.x, nullptr, &sw, r->samplers[0]) != 0)
    return false;
  // A length exactly at the threshold still passes.
  return !(pxr_fmc_sampler_total(r->samplers[0]) > threshold);
}

// Both settings live on the shared record and outlast the pass that made them, so a pass that
// measures sides sets them again for itself.
void acceptance_sampling(pxr_fmc *r, double step) {
  pxr_fmc_sampler *s = r->samplers[0];
  s->flags = static_cast<unsigned char>((s->flags | kFmcSamplerSplit) & ~kFmcSamplerUv);
  r->min_sampling_step = step;
}

// Moves b to the (u,v) midpoint of b and f when its ball allows it.
int move_towards(pxr_fmc_front *front, int b, int f, pxr_fmc_stack *ball) {
  pxr_fmc *r = front->core;
  if (const int status = pxr_fmc_vertex_ball(r, b, ball); status != 0) return status;
  const double *pb = pxr_fmc_uv(r, b), *pf = pxr_fmc_uv(r, f);
  // For b at (2, 0) and f at (6, 4) the target is (4, 2).
  const double m[2] = {(pb[0] + pf[0]) / 2, (pb[1] + pf[1]) / 2};
  int ok = 0;
  // A refused move is no error: the status is 0, and b keeps its place and its grid entry.
  if (const int status = pxr_fmc_ball_valid(r, b, m, ball, &ok); status != 0 || !ok) return status;
  pxr_fmc_bucket_grid_remove(front->grid, b);  // from the cell of its old place
  if (const int status = pxr_fmc_move_vertex(r, b, m); status != 0) return status;
  return pxr_fmc_bucket_grid_add(front->grid, m, b);
}

double distance2(const pxr_fmc_vertex &a, const pxr_fmc_vertex &b) { return qv::dist2_3(&a.x, &b.x); }

// Gives each open edge a vertex number: an existing vertex for a merge, or a freshly appended one.
// Appended vertices are not yet part of the triangulation; pxr_fmc_insert_candidates puts them
// there.
int resolve(pxr_fmc_front *front, pxr_fmc_stack *ball) {
  pxr_fmc *r = front->core;
  for (int i = 0; i < front->count; ++i) {
    pxr_fmc_front_edge &e = front->edges[i];
    if (e.flags & (kFmcFrontMerged | kFmcFrontInserted)) continue;
    // The edge keeps the vertex it already carries; the flag alone settles it as a merge, so
    // nothing is searched or appended.
    if (e.flags & kFmcFrontOnApex) {
      e.flags |= kFmcFrontMerged;
      continue;
    }
    int near = 0;
    if (e.flags & kFmcFrontSurfaceTried) {
      pxr_fmc_cell_search_start(front->search, e.candidate_uv, e.candidate_xyz, &e.candidate_size, kMergeLimit);
      // A negative search result is treated like 0, that is, as no vertex near enough.
      near = std::max(0, pxr_fmc_cell_search_run(front->search));
    } else if (const int status = pxr_fmc_find_vertex_near(front, e.candidate_uv, e.candidate_xyz,
                                                           &e.candidate_uv_metric, &e.candidate_size, &near);
               status != 0) {
      return status;
    }
    if (near != 0) {
      // Only vertices of this run move: the boundary stays as it was given.
      if (r->max_size != 0 && near > r->boundary_vertex_count && !(r->vertices[near].flags & kFmcVertexGiven)) {
        int f = 0;
        // At most one end is handled: when near is too far from both, it moves towards the start.
        // A move halves the (u,v) distance once and is not repeated here.
        if (distance2(r->vertices[near], r->vertices[e.start]) > r->max_size2)
          f = e.start;
        else if (distance2(r->vertices[near], r->vertices[e.end]) > r->max_size2)
          f = e.end;
        if (f != 0)
          if (const int status = move_towards(front, near, f, ball); status != 0) return status;
      }
      e.flags |= kFmcFrontMerged;
      e.vertex = near;
      continue;
    }
    // The number is stored in the edge and the point enters the grid before the next edge is
    // resolved, so the grid already covers candidates of this same pass.
    const int v = pxr_fmc_append_vertex(r, e.candidate_uv, e.candidate_xyz, &e.candidate_uv_metric, &e.candidate_size);
    if (v < 0) return QUORVANE_STATUS_NOMEM;
    e.vertex = v;
    if (pxr_fmc_bucket_grid_add(front->grid, e.candidate_uv, v) != 0) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

}  // namespace

// Finds the triangle on the open side of a front edge and its corner off that edge. A status of 0
// with *triangle still 0 means that there is no live triangle ahead, so callers must test both
// results.
int pxr_fmc_front_ahead(pxr_fmc_front *front, const pxr_fmc_front_edge *e, int *triangle, int *apex) {
  pxr_fmc *r = front->core;
  *triangle = 0;
  *apex = 0;
  // The quick way, when the triangle behind the edge is known. local_edge counts from 1 while
  // neighbour slots count from 0, so local edge 3 reads slot 2.
  if (e->behind != 0 && e->local_edge >= 1 && e->local_edge <= 3) {
    const int t = pxr_fmc_neighbour(r, e->behind, e->local_edge - 1);
    if (!pxr_fmc_triangle_live(r, t)) return 0;
    // Neighbour k lies across from corner k, so the slot of t that points back to the triangle
    // behind also gives the apex. In the initial box, triangle {1, 2, 3} has its neighbour in slot
    // 1, across from vertex 2.
    for (int k = 0; k < 3; ++k)
      if (pxr_fmc_neighbour(r, t, k) == e->behind) {
        *triangle = t;
        *apex = r->triangles[t].v[k];
      }
    return 0;
  }
  // Without a known triangle behind, the edge is looked up by its two end vertices.
  int t = 0;
  if (const int status = pxr_fmc_edge_side_triangle(r, e->start, e->end, &t); status != 0) return status;
  if (!pxr_fmc_triangle_live(r, t)) return 0;
  *triangle = t;
  for (int v : r->triangles[t].v)
    if (v != e->start && v != e->end) {
      *apex = v;
      break;
    }
  return 0;
}

// Puts one vertex into the triangulation by digging a cavity from triangle start and refilling it.
// Status 0 with *inserted at 0 means that the cavity was refused; the reason stays in
// front->insertion.status, which the retry loops read.
int pxr_fmc_front_insert(pxr_fmc_front *front, int vertex, int start, double tolerance, int *inserted) {
  pxr_fmc *r = front->core;
  pxr_fmc_insertion *work = &front->insertion;
  pxr_fmc_insertion_clear(work);
  work->start = start;
  work->point = vertex;
  work->predicate = pxr_fmc_in_circle;
  work->predicate_data = r;
  if (const int status = pxr_fmc_cavity(r, work, 1, inserted, static_cast<float>(tolerance)); status != 0)
    return status;
  if (!*inserted) return 0;
  if (const int status = pxr_fmc_fill_cavity(r, work); status != 0) return status;
  // Set only after the cavity is refilled. pxr_fmc_compact drops vertices that lack this flag.
  r->vertices[vertex].flags |= kFmcVertexInserted;
  return 0;
}

int pxr_fmc_resolve_candidates(pxr_fmc_front *front) {
  if (pxr_fmc_reserve(front->core, front->count / 2 + 1, 0) != 0) return QUORVANE_STATUS_NOMEM;
  pxr_fmc_stack *ball = pxr_fmc_stack_new(11);
  if (!ball) return QUORVANE_STATUS_NOMEM;
  // The work is split off into resolve so that its early returns all pass through the one release
  // of the ball.
  const int status = resolve(front, ball);
  pxr_fmc_stack_free(ball);
  return status;
}

// Inserts the resolved candidates, trying refused ones again with a smaller tolerance. *inserted
// adds up over the attempts, while *failed holds the count of the last attempt alone.
int pxr_fmc_insert_candidates(pxr_fmc_front *front, int *inserted, int *failed) {
  pxr_fmc *r = front->core;
  const pxr_fmc_insertion *work = &front->insertion;
  *inserted = 0;
  *failed = 0;
  double tolerance = 1e-4;
  for (int attempt = 0;; ++attempt) {
    // The tolerance runs 1e-4, 1e-5, 1e-6 and then stays at 1e-6.
    if (tolerance <= 0.01) tolerance = std::max(1e-6, tolerance);
    int failures = 0;
    for (int i = 0; i < front->count; ++i) {
      pxr_fmc_front_edge &e = front->edges[i];
      if (e.flags & (kFmcFrontMerged | kFmcFrontInserted | kFmcFrontAbandoned)) continue;
      // The seed is read afresh for each edge because earlier insertions replace triangles. It is
      // the triangle ahead when the one behind is known, else one at the start vertex.
      const int seed = e.behind != 0 && e.local_edge >= 1 && e.local_edge <= 3
                           ? pxr_fmc_neighbour(r, e.behind, e.local_edge - 1)
                           : r->vertices[e.start].triangle;
      int valid = 0;
      if (const int status = pxr_fmc_front_insert(front, e.vertex, seed, tolerance, &valid); status != 0)
        return status;
      if (valid) {
        e.flags |= kFmcFrontInserted;
        ++*inserted;
        continue;
      }
      e.flags &= static_cast<unsigned char>(~kFmcFrontInserted);
      // A refusal with this status is worth another attempt; with a different status the edge is
      // abandoned at once and later passes skip it.
      if (work->status == kFmcInserted)
        ++failures;
      else
        e.flags |= kFmcFrontAbandoned;
    }
    *failed = failures;
    // Attempts count from 0, so the sixth one is the last.
    if (failures == 0 || attempt + 1 > 5) return 0;
    tolerance *= 0.1;
  }
}

int pxr_fmc_close_front_edges(pxr_fmc_front *front, int *open) {
  *open = 0;
  // The stack starts empty here and is then filled by this pass, the forced edges and the
  // acceptance; the flood reads the sum of them.
  front->final_stack->count = 0;
  for (int i = 0; i < front->count; ++i) {
    pxr_fmc_front_edge &e = front->edges[i];
    if (e.flags & kFmcFrontAbandoned) continue;
    // A candidate merged with an end of its own edge, say edge 5-9 with vertex 9, spans no
    // triangle, so the edge closes without marking one.
    if ((e.flags & kFmcFrontMerged) && (e.vertex == e.start || e.vertex == e.end)) {
      e.flags |= kFmcFrontClosed;
      continue;
    }
    int t = 0, apex = 0;
    if (const int status = pxr_fmc_front_ahead(front, &e, &t, &apex); status != 0) return status;
    if (t != 0 && apex == e.vertex) {
      e.flags |= kFmcFrontClosed;
      // Two front edges may have the same triangle ahead; it must be pushed once.
      if (!is_final(front, t))
        if (const int status = mark_final(front, t); status != 0) return status;
    } else {
      ++*open;
    }
  }
  return 0;
}

int pxr_fmc_force_front_triangles(pxr_fmc_front *front) {
  pxr_fmc *r = front->core;
  for (int i = 0; i < front->count; ++i) {
    pxr_fmc_front_edge &e = front->edges[i];
    if (e.flags & kFmcFrontClosed) continue;
    const int a = e.vertex;
    if (a <= 0 || a > r->vertex_count) continue;
    // A merged vertex must be linked to a triangle, and a new one must have been inserted;
    // otherwise there is nothing to connect to.
    if ((e.flags & kFmcFrontMerged) ? r->vertices[a].triangle == 0 : !(e.flags & kFmcFrontInserted)) continue;
    // Forcing is limited to vertices made after the initial ones, and to retries 0, 1, 2 and
    // multiples of 5.
    if (a <= front->initial_vertex_count || !(e.retries <= 2 || e.retries % 5 == 0)) continue;
    const int first[2] = {e.start, a}, second[2] = {e.end, a};
    int missing = 2;
    if (const int status = pxr_fmc_enforce_edge_pair(r, first, second, front->final_mark, &missing); status != 0)
      return status;
    if (missing != 0) continue;
    int t = 0, apex = 0;
    // The triangle ahead is looked up after the enforcing, which may have replaced the one seen
    // before.
    if (const int status = pxr_fmc_front_ahead(front, &e, &t, &apex); status != 0) return status;
    if (t != 0 && apex == a) {
      e.flags |= kFmcFrontClosed;
      if (!is_final(front, t))
        if (const int status = mark_final(front, t); status != 0) return status;
    }
  }
  return 0;
}

// Last decision on each open edge: its triangle becomes final, or the edge stays in the front for
// another round, or it is dropped. Kept edges are packed to the start of the same array.
int pxr_fmc_accept_front(pxr_fmc_front *front) {
  pxr_fmc *r = front->core;
  acceptance_sampling(r, 0.55);
  front->kept = 0;
  for (int i = 0; i < front->count; ++i) {
    pxr_fmc_front_edge &e = front->edges[i];
    if (e.flags & (kFmcFrontAbandoned | kFmcFrontClosed)) continue;
    int t = 0, apex = 0;
    if (const int status = pxr_fmc_front_ahead(front, &e, &t, &apex); status != 0) return status;
    bool keep = false;
    if (t == 0) {
      // With no triangle ahead there is nothing to measure, so the edge is carried along until its
      // retries exceed 7.
      keep = e.retries <= 7;
    } else {
      const bool closed = apex == e.vertex;
      if (closed) e.flags |= kFmcFrontClosed;
      if (is_final(front, t)) {
        keep = false;
      } else if (closed) {
        if (const int status = mark_final(front, t); status != 0) return status;
      } else {
        // The limit loosens with the retries: 1.414 at 0, 2.121 at 2, and 4 from 4 on. The index
        // is capped at the last entry.
        const float threshold = kAcceptThreshold[std::min<int>(e.retries, 6)];
        bool too_long = false;
        for (int w : r->triangles[t].v)
          if (w != apex && !side_within(r, apex, w, threshold)) {
            too_long = true;
            break;
          }
        if (!too_long) {
          if (const int status = mark_final(front, t); status != 0) return status;
        } else {
          // A triangle with too long a side keeps its edge in the front only while it carries
          // open_mark.
          keep = r->triangle_marks[t] == front->open_mark && e.retries <= 7;
        }
      }
    }
    if (keep) {
      // kept is at most i, so the packing never overwrites an edge that is still to be read.
      pxr_fmc_front_edge &copy = front->edges[front->kept++];
      copy = e;
      ++copy.retries;
    }
  }
  if (front->kept > 0) front->flags |= kFmcFrontChanged;
  front->count = front->kept;
  return 0;
}

int pxr_fmc_flood_accept(pxr_fmc_front *front) {
  pxr_fmc *r = front->core;
  acceptance_sampling(r, 0.6);
  pxr_fmc_stack *stack = front->final_stack;
  // The stack grows while it is read: each accepted neighbour is visited later in its turn.
  // Triangles already final are skipped, so none is pushed twice and the loop ends.
  for (int i = 0; i < stack->count; ++i) {
    const int b = stack->items[i];
    for (int k = 0; k < 3; ++k) {
      const int n = pxr_fmc_neighbour(r, b, k);
      if (n == 0 || is_final(front, n)) continue;
      int apex = 0;
      for (int j = 0; j < 3; ++j)
        if (pxr_fmc_neighbour(r, n, j) == b) apex = r->triangles[n].v[j];
      if (apex == 0) continue;
      bool short_sides = true;
      // Just the two sides at the apex are measured; the third is shared with b, which is final.
      for (int w : r->triangles[n].v)
        if (w != apex && !side_within(r, apex, w, kFloodThreshold)) {
          short_sides = false;
          break;
        }
      if (short_sides)
        if (mark_final(front, n) != 0) return QUORVANE_STATUS_NOMEM;
    }
  }
  return 0;
}
