// Face mesher core driver: the frontal generation of a face's interior,
// from the constrained boundary inwards, iteration by iteration.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/fmc/pxr_fmc_front.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Runs one generation from a constrained boundary to a compacted mesh. pxr_fmc_generation_start
// builds the front, its grid and the samplers and marks each triangle as open or final; iterate
// then repeats the passes until the front is empty or an iteration changes nothing. The passes
// share their state through the front and the triangle marks, and a non-zero status from one of
// them ends the run. pxr_fmc_generation_end follows whatever the status, because a front that
// failed half way is still handed out.
constexpr int kMarkLimit = 65000;

// The cursor and the search point into the grid, so they go before it. Nulling the three pointers
// lets this run again on the same front, from the grid setup and then from pxr_fmc_front_delete.
void release_grid(pxr_fmc_front *front) {
  pxr_fmc_cell_search_delete(front->search);
  pxr_fmc_bucket_cursor_delete(front->cursor);
  pxr_fmc_bucket_grid_delete(front->grid);
  front->search = nullptr;
  front->cursor = nullptr;
  front->grid = nullptr;
}

// The front's edges of this iteration, through the passes in their order.
int iterate(pxr_fmc_front *front) {
  for (;;) {
    // Cleared ahead of the passes so that the test at the bottom sees only what this iteration
    // set.
    front->flags &= static_cast<unsigned char>(~kFmcFrontChanged);
    if (front->count == 0) return 0;
    if (const int status = pxr_fmc_resolve_candidates(front); status != 0) return status;
    int inserted = 0, failed = 0;
    if (const int status = pxr_fmc_insert_candidates(front, &inserted, &failed); status != 0) return status;
    // Vertices left out of the triangulation must not be merged with later.
    for (int i = 0; i < front->count; ++i) {
      const pxr_fmc_front_edge &e = front->edges[i];
      // An edge with vertex 0 has nothing in the grid. The removal finds the cell from the
      // vertex's current (u,v), so the vertex must still be where it was added.
      if (!(e.flags & (kFmcFrontMerged | kFmcFrontInserted)) && e.vertex != 0)
        pxr_fmc_bucket_grid_remove(front->grid, e.vertex);
    }
    int open = 0;
    if (const int status = pxr_fmc_close_front_edges(front, &open); status != 0) return status;
    // Triangles are forced only when the normal closing left some edges open.
    if (open > 0)
      if (const int status = pxr_fmc_force_front_triangles(front); status != 0) return status;
    if (const int status = pxr_fmc_accept_front(front); status != 0) return status;
    if (const int status = pxr_fmc_flood_accept(front); status != 0) return status;
    if (const int status = pxr_fmc_front_advance(front); status != 0) return status;
    // Front edges may still be listed here; an iteration without a change ends the run with
    // success all the same.
    if (!(front->flags & kFmcFrontChanged)) return 0;
  }
}

}  // namespace

pxr_surface_point *pxr_fmc_surface_point_new(const pxr_fmc *r) {
  // The box is kept in scaled coordinates, while the surface point takes raw ones. With inverse
  // scale 2 and origin 10, a scaled bound of 0.5 becomes 11.
  const double lo[2] = {r->box_min[0] * r->inverse_scale_u + r->origin_u,
                        r->box_min[1] * r->inverse_scale_v + r->origin_v};
  const double hi[2] = {r->box_max[0] * r->inverse_scale_u + r->origin_u,
                        r->box_max[1] * r->inverse_scale_v + r->origin_v};
  return pxr_surface_point_new(lo, hi, r->surface, r->surface_data, r->du2, r->dv2);
}

int pxr_fmc_ensure_surface_point(pxr_fmc *r) {
  // Made on first use and then kept on the core, apart from the front's own point that the
  // samplers use.
  if (!r->surface_point) r->surface_point = pxr_fmc_surface_point_new(r);
  return r->surface_point ? 0 : QUORVANE_STATUS_NOMEM;
}

int pxr_fmc_draw_mark(pxr_fmc *r) {
  // Marks are stored in 16 bits, so the counter restarts well before 65535. The highest mark given
  // out is 65001; the next call clears the array, slot 0 included, and returns 1.
  if (r->triangle_mark > kMarkLimit) {
    r->triangle_mark = 0;
    std::fill(r->triangle_marks, r->triangle_marks + r->triangle_count + 1, std::uint16_t{0});
  }
  return ++r->triangle_mark;
}

pxr_fmc_front *pxr_fmc_front_new(pxr_fmc *r) {
  auto *front = qv::alloc_array<pxr_fmc_front>(1);
  if (!front) return nullptr;
  front->core = r;
  front->initial_vertex_count = r->vertex_count;
  front->capacity = 11;
  front->edges = qv::alloc_array<pxr_fmc_front_edge>(front->capacity);
  front->final_stack = pxr_fmc_stack_new(11);
  const int status = pxr_fmc_insertion_init(&front->insertion, 71);
  // One test covers the three allocations, since pxr_fmc_front_delete can take a partly built
  // front. It also reads the grid pointers, which therefore have to come zeroed from the
  // allocation.
  if (!front->edges || !front->final_stack || status != 0) {
    pxr_fmc_front_delete(front);
    return nullptr;
  }
  front->insertion.predicate = pxr_fmc_in_circle;
  front->insertion.predicate_data = r;
  return front;
}

void pxr_fmc_front_delete(pxr_fmc_front *front) {
  if (!front) return;
  // The core is only borrowed and stays untouched; the rest of what the front points to is
  // released here.
  quorvane_free(front->edges);
  pxr_fmc_stack_free(front->final_stack);
  pxr_fmc_insertion_release(&front->insertion);
  release_grid(front);
  pxr_surface_point_free(front->surface_point);
  quorvane_free(front);
}

int pxr_fmc_front_setup_grid(pxr_fmc_front *front) {
  pxr_fmc *r = front->core;
  release_grid(front);
  const pxr_fmc_edge_table *edges = r->edges;
  if (edges->count == 0) return -1;
  // The mean edge length in scaled (u,v) becomes the cell size: edges of 1, 1, 2 and 2 give cells
  // of 1.5.
  double total = 0;
  for (int e = 1; e <= edges->count; ++e) {
    const pxr_fmc_edge &edge = pxr_fmc_edge_at(r->edges, e);
    if (edge.a < 1 || edge.b < 1 || edge.a > r->vertex_count || edge.b > r->vertex_count) return -1;
    const double *a = pxr_fmc_uv(r, edge.a), *b = pxr_fmc_uv(r, edge.b);
    total += std::hypot(b[0] - a[0], b[1] - a[1]);
  }
  if (!(total > 0)) return -1;
  // The capacity leaves room for nine times the present vertices. It also bounds the cell count,
  // at four cells per unit of capacity.
  front->grid = pxr_fmc_bucket_grid_new(r->box_min, r->box_max, 9 * r->vertex_count, r, total / edges->count);
  if (front->grid) front->cursor = pxr_fmc_bucket_cursor_new(front->grid);
  if (front->cursor) front->search = pxr_fmc_cell_search_new(front->grid);
  if (!front->search) {
    release_grid(front);
    return QUORVANE_STATUS_NOMEM;
  }
  for (int v = 1; v <= r->vertex_count; ++v) {
    const unsigned char f = r->vertices[v].flags;
    // Only vertices that are in the triangulation, and are not corners, can be found as
    // neighbours.
    if ((f & kFmcVertexCorner) || (f & (kFmcVertexInserted | kFmcVertexRemoved)) != kFmcVertexInserted) continue;
    if (const int status = pxr_fmc_bucket_grid_add(front->grid, pxr_fmc_uv(r, v), v); status != 0) {
      release_grid(front);
      return status;
    }
  }
  return 0;
}

int pxr_fmc_generation_start(pxr_fmc *r, pxr_fmc_front **out) {
  *out = nullptr;
  // Nothing can be measured without the surface and the size field.
  if (!r || !r->surface || !r->size) return -1;
  r->sampling_threshold = 0.6;
  r->min_sampling_step = 0.0005;
  // Taken before the run appends vertices, so it separates the boundary's vertices from the
  // generated ones.
  r->boundary_vertex_count = r->vertex_count;
  if (pxr_fmc_ensure_surface_point(r) != 0) return QUORVANE_STATUS_NOMEM;
  pxr_fmc_front *front = pxr_fmc_front_new(r);
  if (!front) return QUORVANE_STATUS_NOMEM;
  *out = front;
  if (!(front->surface_point = pxr_fmc_surface_point_new(r))) return QUORVANE_STATUS_NOMEM;
  for (pxr_fmc_sampler *&sampler : r->samplers) {
    if (!sampler && !(sampler = pxr_fmc_sampler_new(front->surface_point))) return QUORVANE_STATUS_NOMEM;
    // The run's point dies with the front: the samplers take it anew.
    sampler->point = front->surface_point;
  }
  if (const int status = pxr_fmc_front_setup_grid(front); status != 0) return status;
  if (pxr_fmc_next_triangle_mark(r) != 0) return QUORVANE_STATUS_NOMEM;
  // Both marks are drawn before any triangle is written, because a draw that wraps clears the
  // array. Drawing 65001 and then 1 still leaves two distinct marks.
  front->open_mark = pxr_fmc_draw_mark(r);
  front->final_mark = pxr_fmc_draw_mark(r);
  for (int t = 1; t <= r->triangle_count; ++t)
    r->triangle_marks[t] = static_cast<std::uint16_t>(
        (r->triangles[t].flags & kFmcTriangleOutside) ? front->final_mark : front->open_mark);
  front->insertion.region_mark = front->open_mark;
  return (r->flags & kFmcPeriodic) ? pxr_fmc_periodic_chains(front) : 0;
}

void pxr_fmc_generation_end(pxr_fmc *r, pxr_fmc_front *front) {
  // The samplers outlive the front but use its surface point, so they must let go of it before the
  // front is deleted.
  for (pxr_fmc_sampler *sampler : r->samplers)
    if (sampler) sampler->point = nullptr;
  pxr_fmc_front_delete(front);
  pxr_fmc_free_triangle_marks(r);
}

int pxr_fmc_generate(pxr_fmc *r) {
  if (!r) return -1;
  pxr_fmc_front *front = nullptr;
  int status = pxr_fmc_generation_start(r, &front);
  if (status == 0) status = pxr_fmc_front_from_boundary(front);
  if (status == 0) status = iterate(front);
  // A failed compaction leaves the record half renumbered: no result.
  if (status == 0 && pxr_fmc_compact(r) != 0) status = QUORVANE_STATUS_NOMEM;
  pxr_fmc_generation_end(r, front);
  return status;
}
