/*
 * Links triangles across shared edges and gives the pieces of the surface a common orientation.
 * Edges are hashed while the triangles are read: the second triangle on an edge is linked to the
 * first, and a third cuts that link and marks the mesh non-manifold. Orientation then floods
 * through these links, so it must run after them, and it stops at open and at cut edges. Links are
 * mutual: the partner across side k refers back through its side neighbour_side[k].
 */
#include <cstdint>

#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/surface/hex_surface.h"

namespace {

// One triangle side met on an edge. Edges fall in the bucket of the sum of
// their end numbers; within it, the smaller end (`key`) tells them apart.
struct edge_entry {
  const hex_vertex *key;
  hex_triangle *triangle;
  edge_entry *next;
  std::uint8_t side;
  std::uint8_t count;  // triangles met on the edge, saturating at 255
};

// The first edge of a bucket lies in the array itself, later ones come from the pool. Ends 3 and 8
// and ends 5 and 6 share bucket 11 and are told apart by their keys, 3 and 5.
struct edge_table {
  edge_entry *buckets;
  edge_entry *pool;
  std::int64_t pool_used;
};

// Ends of side s of t: v[s+1], v[s+2].
void side_ends(const hex_triangle &t, int s, const hex_vertex *&p, const hex_vertex *&q) {
  p = t.v[(s + 1) % 3];
  q = t.v[(s + 2) % 3];
}

const hex_vertex *key_of(const hex_vertex *p, const hex_vertex *q) { return p->index < q->index ? p : q; }

edge_entry *find(edge_table &table, const hex_vertex *p, const hex_vertex *q) {
  const hex_vertex *key = key_of(p, q);
  for (edge_entry *e = &table.buckets[p->index + q->index]; e && e->key; e = e->next)
    if (e->key == key) return e;
  return nullptr;
}

void unlink(hex_triangle *u, int r) {
  hex_triangle *partner = u->neighbour[r];
  if (!partner) return;
  const int m = u->neighbour_side[r];
  partner->neighbour[m] = nullptr;
  partner->neighbour_side[m] = 0;
  u->neighbour[r] = nullptr;
  u->neighbour_side[r] = 0;
}

}  // namespace

void hex_surface_link_neighbours(hex_kernel *kernel, hex_mesh *mesh) {
  mesh->is_manifold = 1;
  const std::int32_t nt = mesh->triangle_count;
  edge_table table{};
  // Two vertex numbers add up to at most 2 * vertex_count, and a triangle takes at most three pool
  // entries. Bucket keys are tested without being cleared first, so the block has to come zeroed.
  table.buckets = static_cast<edge_entry *>(
      hex_alloc(kernel, sizeof(edge_entry) * 2 * (static_cast<std::uint64_t>(mesh->vertex_count) + 1), 0));
  table.pool =
      static_cast<edge_entry *>(hex_alloc(kernel, sizeof(edge_entry) * 3 * (static_cast<std::uint64_t>(nt) + 1), 0));

  for (std::int32_t i = 1; i <= nt; ++i) {
    hex_triangle &t = hex_at(mesh->triangles, i, nt);
    t.index = i;
    for (int j = 0; j < 3; ++j) {
      // Side s lies opposite corner s, so corners 0 and 1 are the ends of side 2.
      const int s = (j + 2) % 3;
      const hex_vertex *p = t.v[j], *q = t.v[(j + 1) % 3];
      const hex_vertex *key = key_of(p, q);
      edge_entry *e = &table.buckets[p->index + q->index];
      if (!e->key) {
        *e = {key, &t, nullptr, static_cast<std::uint8_t>(s), 1};
        continue;
      }
      edge_entry *last = e;
      for (; e && e->key != key; e = e->next) last = e;
      if (!e) {
        edge_entry *added = &table.pool[table.pool_used++];
        *added = {key, &t, nullptr, static_cast<std::uint8_t>(s), 1};
        last->next = added;
        continue;
      }
      // Saturation keeps the count from wrapping round to 2 or 3, which would link or cut again.
      if (e->count < 255) ++e->count;
      hex_triangle *u = e->triangle;
      const int r = e->side;
      if (e->count == 2) {
        u->neighbour[r] = &t;
        u->neighbour_side[r] = static_cast<std::uint8_t>(s);
        t.neighbour[s] = u;
        t.neighbour_side[s] = static_cast<std::uint8_t>(r);
      } else if (e->count == 3) {
        // The entry still holds the first triangle, so this frees the first and the second; the
        // third and later ones get no link. An open edge, met once, leaves is_manifold at 1.
        unlink(u, r);
        mesh->is_manifold = 0;
      }
    }
  }

  if (kernel->subdomains_mode == 4) {
    for (std::int32_t i = 1; i <= nt; ++i) {
      hex_triangle &t = mesh->triangles[i];
      for (int k = 0; k < 3; ++k) {
        // Among sides without a neighbour, a count of 1 is an open edge and 3 or more a junction
        // of several sheets.
        if (t.neighbour[k]) continue;
        const hex_vertex *p, *q;
        side_ends(t, k, p, q);
        const edge_entry *e = find(table, p, q);
        t.side_multiplicity[k] = e ? e->count : 0;
      }
    }
  }
  hex_free(kernel, table.pool);
  hex_free(kernel, table.buckets);
}

namespace {

// Across side k of `top` lies n, sharing its side m: n must run through the
// shared edge against top's direction; otherwise swap n's other two corners
// together with their neighbour data.
void orient_like(hex_triangle *top, int k) {
  hex_triangle *n = top->neighbour[k];
  const int m = top->neighbour_side[k];
  if (n->v[(m + 1) % 3] != top->v[(k + 1) % 3]) return;  // agreement
  const int a = (m + 1) % 3, b = (m + 2) % 3;
  hex_vertex *corner = n->v[a];
  n->v[a] = n->v[b];
  n->v[b] = corner;
  // The triangles beyond n need the new side numbers while n's old entries can still be read, so
  // this precedes the swap. Side m keeps facing top, as its ends only trade places.
  if (hex_triangle *across = n->neighbour[a]) across->neighbour_side[n->neighbour_side[a]] = static_cast<std::uint8_t>(b);
  if (hex_triangle *across = n->neighbour[b]) across->neighbour_side[n->neighbour_side[b]] = static_cast<std::uint8_t>(a);
  hex_triangle *neighbour = n->neighbour[a];
  n->neighbour[a] = n->neighbour[b];
  n->neighbour[b] = neighbour;
  const std::uint8_t side = n->neighbour_side[a];
  n->neighbour_side[a] = n->neighbour_side[b];
  n->neighbour_side[b] = side;
}

}  // namespace

void hex_surface_orient_components(hex_kernel *kernel, hex_mesh *mesh) {
  const std::int32_t nt = mesh->triangle_count;
  for (std::int32_t i = 1; i <= nt; ++i) hex_at(mesh->triangles, i, nt).component = 0;
  mesh->component_count = 0;
  auto **stack = static_cast<hex_triangle **>(hex_alloc(kernel, sizeof(hex_triangle *) * (static_cast<std::uint64_t>(nt) + 1), 0));

  for (std::int32_t i = 1; i <= nt; ++i) {
    hex_triangle *first = &mesh->triangles[i];
    if (first->visited) continue;
    first->visited = 1;
    const std::int32_t component = ++mesh->component_count;
    first->component = component;
    std::int64_t depth = 0;
    stack[depth++] = first;
    while (depth > 0) {
      hex_triangle *top = stack[depth - 1];
      top->component = component;
      hex_triangle *n0 = top->neighbour[0];
      // Marking before pushing puts a triangle on the stack at most once, so the stack cannot
      // outgrow triangle_count. Orienting at the same moment lets its own neighbours follow its
      // final direction.
      if (n0 && !n0->visited) {
        n0->visited = 1;
        orient_like(top, 0);
        stack[depth - 1] = n0;  // replaces top: the depth stays
      } else {
        --depth;
      }
      for (int k = 1; k < 3; ++k) {
        hex_triangle *n = top->neighbour[k];
        if (!n || n->visited) continue;
        n->visited = 1;
        orient_like(top, k);
        stack[depth++] = n;
      }
    }
  }
  for (std::int32_t i = 1; i <= nt; ++i) mesh->triangles[i].visited = 0;
  hex_free(kernel, stack);
}
