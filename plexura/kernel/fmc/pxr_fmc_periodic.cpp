// Face mesher core: on periodic faces, the two boundary images of one model
// point are joined, when they lie close in the size field, by a chain of two
// interior points whose three edges become constrained internal edges.

#include <algorithm>

#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/fmc/pxr_fmc_front.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// One of the two interior points of a chain. Its vertex may be used for chain edges once existing
// or inserted is set; an appended point that was refused has neither.
struct ChainPoint {
  double uv[2];
  double xyz[3];
  pxr_fmc_size size;
  int vertex;
  int inserted;
  int existing;
};

// length is measured in the size field, and target is the merge limit derived from it. A pair with
// skip set stays in the list but is passed over by the later steps.
struct Pair {
  int first, second;
  double length;
  double target;
  ChainPoint point[2];
  int skip;
};

struct Pairs {
  Pair *items;
  int count;
};

// The two boundary vertices of every id met exactly twice; pairs whose
// first vertex does not lie on edges of one single tag get no chain.
int find_pairs(pxr_fmc *r, Pairs *pairs) {
  const int n = std::max(r->vertex_count, 1);
  pxr_fmc_multimap *by_id = pxr_fmc_multimap_new(n, n, n, 1);
  // Room for two values per edge slot, as an edge adds its tag under both of its ends.
  pxr_fmc_multimap *tags = pxr_fmc_multimap_new(n, n, 2 * n, 1);
  int status = by_id && tags ? 0 : QUORVANE_STATUS_NOMEM;
  for (int v = 1; v <= r->vertex_count && status == 0; ++v) {
    const pxr_fmc_vertex &x = r->vertices[v];
    // Id 0 marks no model point, so such vertices must not be grouped under a common key.
    if ((x.flags & (kFmcVertexCorner | kFmcVertexBoxCorner)) || x.id == 0) continue;
    if (pxr_fmc_multimap_add(by_id, x.id, v) == 0) status = QUORVANE_STATUS_NOMEM;
  }
  qv::key_multimap_cursor cursor;
  if (status == 0) qv::key_multimap_cursor_start(&cursor, by_id);
  while (status == 0 && qv::key_multimap_next_key(&cursor)) {
    const int id = qv::key_multimap_cursor_key(&cursor);
    if (qv::key_multimap_count(by_id, id) != 2) continue;
    Pair &p = pairs->items[pairs->count++];
    p = Pair{};
    p.first = *qv::key_multimap_get(by_id, id, 1);
    p.second = *qv::key_multimap_get(by_id, id, 2);
    // The lower vertex number comes first, whichever order the map returned.
    if (p.first > p.second) std::swap(p.first, p.second);
  }
  for (int e = 1; status == 0 && e <= r->edges->count; ++e) {
    const pxr_fmc_edge &edge = pxr_fmc_edge_at(r->edges, e);
    if (pxr_fmc_multimap_add(tags, edge.a, edge.tag) == 0 || pxr_fmc_multimap_add(tags, edge.b, edge.tag) == 0)
      status = QUORVANE_STATUS_NOMEM;
  }
  // The tags can be judged only after the whole edge table has been read.
  for (int i = 0; status == 0 && i < pairs->count; ++i)
    if (qv::key_multimap_count(tags, pairs->items[i].first) != 1) pairs->items[i].skip = 1;
  pxr_fmc_multimap_free(by_id);
  pxr_fmc_multimap_free(tags);
  return status;
}

int measure(pxr_fmc *r, Pairs *pairs) {
  for (int i = 0; i < pairs->count; ++i) {
    Pair &p = pairs->items[i];
    if (p.skip) continue;
    if (const int status = pxr_fmc_vertex_segment_length(r, p.first, p.second, r->samplers[0]); status != 0)
      return status;
    p.length = pxr_fmc_sampler_total(r->samplers[0]);
    // Images more than 3 apart in the size field get no chain.
    if (p.length > 3) {
      p.skip = 1;
      continue;
    }
    // The chain points sit about a third of the length apart, so a sixth is half their spacing.
    // With length 2.4 in an even field the spacing is 0.8 and the limit 0.4.
    p.target = p.length * (1.0 / 6);
    const double *a = pxr_fmc_uv(r, p.first), *b = pxr_fmc_uv(r, p.second);
    const double at[2] = {0.333, 0.666};
    for (int k = 0; k < 2; ++k) {
      ChainPoint &c = p.point[k];
      // Between u = 0 and u = 9 the points land at 2.997 and 5.994.
      c.uv[0] = a[0] + (b[0] - a[0]) * at[k];
      c.uv[1] = a[1] + (b[1] - a[1]) * at[k];
      if (const int status = pxr_fmc_size_at(r, r->surface_point, c.uv, nullptr, &c.size); status != 0)
        return status;
      // The position is read from the surface point that the size query above was given, so this
      // call has to follow it.
      if (const int status = pxr_surface_point_get_xyz(r->surface_point, c.xyz); status != 0) return status;
    }
  }
  return 0;
}

int make_points(pxr_fmc_front *front, Pairs *pairs) {
  pxr_fmc *r = front->core;
  // Two new vertices per pair are the most that can be appended below.
  if (pxr_fmc_reserve(r, 2 * pairs->count + 1, 0) != 0) return QUORVANE_STATUS_NOMEM;
  for (int i = 0; i < pairs->count; ++i) {
    Pair &p = pairs->items[i];
    if (p.skip) continue;
    for (ChainPoint &c : p.point) {
      pxr_fmc_cell_search_start(front->search, c.uv, c.xyz, &c.size, p.target);
      // A vertex within the limit stands in for the point. It may be an end of the pair or the
      // vertex of the other point, which add_edges allows for.
      if (const int near = pxr_fmc_cell_search_run(front->search); near > 0) {
        c.vertex = near;
        c.existing = 1;
        continue;
      }
      const int v = pxr_fmc_append_vertex(r, c.uv, c.xyz, nullptr, &c.size);
      if (v < 0) return QUORVANE_STATUS_NOMEM;
      c.vertex = v;
      if (const int status = pxr_fmc_bucket_grid_add_checked(front->grid, c.uv, v); status != 0) return status;
    }
  }
  return 0;
}

// Inserts the appended points in up to six passes, with tolerances 1e-4, 1e-5 and then 1e-6.
int insert_points(pxr_fmc_front *front, Pairs *pairs) {
  const pxr_fmc *r = front->core;
  double tolerance = 1e-4;
  for (int pass = 1;; ++pass) {
    bool again = false;
    for (int i = 0; i < pairs->count; ++i) {
      Pair &p = pairs->items[i];
      if (p.skip) continue;
      for (ChainPoint &c : p.point) {
        if (c.existing || c.inserted) continue;
        // Read again for each point, because the previous insertion may have replaced the triangle
        // at the first vertex.
        const int start = r->vertices[p.first].triangle;
        if (const int status = pxr_fmc_front_insert(front, c.vertex, start, tolerance, &c.inserted); status != 0)
          return status;
        // Only a refusal with this status asks for another pass.
        if (!c.inserted && front->insertion.status == kFmcInserted) again = true;
      }
    }
    if (!again || pass >= 6) return 0;
    tolerance = std::max(1e-6, tolerance * 0.1);
  }
}

int add_edges(pxr_fmc *r, const Pairs *pairs) {
  auto add = [&](int a, int b) {
    const int pair[2] = {a, b};
    // Equal ends occur when a point merged with its neighbour in the chain; such an edge has no
    // length and is left out.
    return a == b ? 0 : pxr_fmc_add_edge(r, pair, 1, 0);
  };
  for (int i = 0; i < pairs->count; ++i) {
    const Pair &p = pairs->items[i];
    if (p.skip) continue;
    const ChainPoint &c1 = p.point[0], &c2 = p.point[1];
    // Without the first point the pair gets no edge. With the first but not the second it gets
    // just the edge from p.first.
    if (!(c1.existing || c1.inserted)) continue;
    if (add(p.first, c1.vertex) != 0) return QUORVANE_STATUS_NOMEM;
    if (!(c2.existing || c2.inserted)) continue;
    if (add(c1.vertex, c2.vertex) != 0 || add(c2.vertex, p.second) != 0) return QUORVANE_STATUS_NOMEM;
  }
  // The chains are wanted, not required: a chain edge left out changes
  // nothing of the result.
  pxr_fmc_enforce_edges(r);
  return 0;
}

}  // namespace

// Runs the steps in a fixed order, each using what the one before left in the pairs. The first
// failure stops the rest, and the list is released either way.
int pxr_fmc_periodic_chains(pxr_fmc_front *front) {
  pxr_fmc *r = front->core;
  pxr_fmc_sampler *sampler = r->samplers[0];
  sampler->flags = static_cast<unsigned char>((sampler->flags | kFmcSamplerSplit) & ~kFmcSamplerUv);
  // An id must occur exactly twice to form a pair, so half the vertex count is enough: 9 vertices
  // give at most 4 pairs.
  Pairs pairs{qv::alloc_array<Pair>(r->vertex_count / 2 + 1), 0};
  if (!pairs.items) return QUORVANE_STATUS_NOMEM;
  int status = find_pairs(r, &pairs);
  if (status == 0) status = measure(r, &pairs);
  if (status == 0) status = make_points(front, &pairs);
  if (status == 0) status = insert_points(front, &pairs);
  if (status == 0) status = add_edges(r, &pairs);
  for (int i = 0; status == 0 && i < pairs.count; ++i)
    if (!pairs.items[i].skip) r->flags |= kFmcChains;
  quorvane_free(pairs.items);
  return status;
}
