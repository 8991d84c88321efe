/*
 * Gathers the hexahedra round a vertex or an edge by stepping across shared faces, and reads
 * vertex neighbours, degree statistics and the closing of an edge from the same links. The
 * gathering walks are breadth-first, with the list being filled serving as the queue. They need
 * the `neighbour` links, and those round a vertex also `ball`, filled beforehand. Two of them mark
 * visited hexahedra in their flags, while the vertex neighbour walk searches its list instead. The
 * remaining functions create item types on the worker pool and run bodies over them.
 */
#include <algorithm>
#include <cstdint>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "common/plp/plp.h"
#include "quorvane/alloc.h"

namespace {

// Set while a hexahedron is in a walk's list and cleared before the walk returns. A bit left set
// would make later walks pass that hexahedron by.
constexpr std::uint32_t kWalkMark = 0x20;
// The corners joined to each corner by an edge.
constexpr int kAdjacentCorners[8][3] = {{1, 3, 4}, {0, 2, 5}, {1, 3, 6}, {0, 2, 7},
                                        {0, 5, 7}, {1, 4, 6}, {2, 5, 7}, {3, 4, 6}};

// Linear search in place of the mark, so that no record is written; the lists stay short, eight
// hexahedra round a regular inner vertex.
template <class T>
bool holds(hex_scratch<T> &list, T item) {
  for (std::int32_t i = 0; i < list.count; ++i)
    if (list[i] == item) return true;
  return false;
}

}  // namespace

template <class T>
hex_scratch<T>::~hex_scratch() {
  quorvane_free(items);
}

// Capacity goes 64, 128, 256 and so on. The block may move, so a reference from operator[] does
// not outlive a push; the walks copy the entry out first.
template <class T>
void hex_scratch<T>::grow() {
  const std::int32_t larger = capacity > 0 ? 2 * capacity : 64;
  void *grown = quorvane_realloc(items, sizeof(T) * static_cast<std::size_t>(larger));
  if (!grown) {
    const std::int64_t size = static_cast<std::int64_t>(sizeof(T)) * larger;
    hex_raise_from_worker(kernel, -4003000, &size, 1);
  }
  items = static_cast<T *>(grown);
  capacity = larger;
}

// The members are defined in this source file, so a list of another element type needs its own
// line here to link elsewhere.
template struct hex_scratch<hex_hexahedron *>;
template struct hex_scratch<hex_vertex *>;
template struct hex_scratch<std::int32_t>;
template struct hex_scratch<double>;
template struct hex_scratch<hex_triangle *>;

// Only the faces meeting at the vertex are crossed: a hexahedron that touches it without being
// linked through such faces is not listed.
std::int32_t hex_vertex_ball(hex_vertex *v, hex_scratch<hex_hexahedron *> &out) {
  out.count = 0;
  if (!v->ball) return 0;
  out.push(v->ball);
  v->ball->flags |= kWalkMark;
  for (std::int32_t i = 0; i < out.count; ++i) {
    hex_hexahedron *h = out[i];
    const int a = hex_local_corner(h, v);
    if (a < 0) continue;
    for (int f : kHexCornerFaces[a]) {
      hex_hexahedron *n = h->neighbour[f];
      if (!n || (n->flags & kWalkMark)) continue;
      // Marked when queued, not when visited: round a regular vertex the hexahedron opposite the
      // first is met from three others and would enter three times.
      n->flags |= kWalkMark;
      out.push(n);
    }
  }
  for (std::int32_t i = 0; i < out.count; ++i) out[i]->flags &= ~kWalkMark;
  return out.count;
}

std::int32_t hex_edge_shell(hex_hexahedron *first, int edge, hex_scratch<hex_hexahedron *> &out,
                            std::int32_t *domain_count, bool first_owner) {
  const hex_vertex *a = first->v[kHexEdgeCorners[edge][0]], *b = first->v[kHexEdgeCorners[edge][1]];
  out.count = 0;
  out.push(first);
  first->flags |= kWalkMark;
  bool open = false, stopped = false;
  std::int32_t distinct = 0;
  for (std::int32_t i = 0; i < out.count; ++i) {
    hex_hexahedron *h = out[i];
    // Compares addresses, so among the hexahedra of an edge only the lowest one gets a count, and
    // a loop over the array handles each edge once. It breaks rather than returns because the
    // marks must still be cleared.
    if (first_owner && h > first) {
      stopped = true;
      break;
    }
    bool seen = false;
    // A subdomain counts at its first appearance: 1, 1, 2 gives two, and three if the edge is also
    // open.
    for (std::int32_t j = 0; j < i && !seen; ++j) seen = out[j]->subdomain == h->subdomain;
    distinct += !seen;
    for (int e = 0; e < 12; ++e) {
      const hex_vertex *p = h->v[kHexEdgeCorners[e][0]], *q = h->v[kHexEdgeCorners[e][1]];
      // A neighbour may number the edge's two corners the other way round.
      if (!((p == a && q == b) || (p == b && q == a))) continue;
      for (int f : kHexEdgeFaces[e]) {
        hex_hexahedron *n = h->neighbour[f];
        if (!n) open = true;
        else if (!(n->flags & kWalkMark)) {
          n->flags |= kWalkMark;
          out.push(n);
        }
      }
      break;
    }
  }
  for (std::int32_t i = 0; i < out.count; ++i) out[i]->flags &= ~kWalkMark;
  // `domain_count` is left unwritten here.
  if (stopped) return 0;
  if (domain_count) *domain_count = distinct + (open ? 1 : 0);
  return out.count;
}

// Each hexahedron adds its three edges at the vertex. Eight round a regular inner vertex give 24
// uses over six neighbours, so each count is 4.
std::int32_t hex_vertex_neighbours(hex_vertex *v, hex_scratch<hex_hexahedron *> &walk, hex_scratch<hex_vertex *> &out,
                                   hex_scratch<std::int32_t> &counts) {
  walk.count = out.count = counts.count = 0;
  if (!v->ball) return 0;
  walk.push(v->ball);
  for (std::int32_t i = 0; i < walk.count; ++i) {
    hex_hexahedron *h = walk[i];
    const int a = hex_local_corner(h, v);
    if (a < 0) continue;
    for (int l = 0; l < 3; ++l) {
      hex_hexahedron *n = h->neighbour[kHexCornerFaces[a][l]];
      if (n && !holds(walk, n)) walk.push(n);
      hex_vertex *w = h->v[kAdjacentCorners[a][l]];
      std::int32_t at = 0;
      while (at < out.count && out[at] != w) ++at;
      if (at == out.count) {
        out.push(w);
        counts.push(1);
      } else {
        ++counts[at];
      }
    }
  }
  return out.count;
}

void hex_register_parallel_types(hex_kernel *kernel, hex_mesh *mesh) {
  plp_context *context = kernel->worker_pool;
  if (!context) return;
  // An item type is made for a fixed count, so a repeated call replaces the old types, freeing
  // them first.
  if (mesh->hexahedron_type) plp_free_type(context, mesh->hexahedron_type);
  if (mesh->vertex_type) plp_free_type(context, mesh->vertex_type);
  mesh->hexahedron_type = plp_new_type(context, mesh->hexahedron_count);
  mesh->vertex_type = plp_new_type(context, mesh->vertex_count);
}

void hex_parallel_items(hex_kernel *kernel, std::int32_t n, void (*body)(int, int, int, void *), void *user) {
  if (n <= 0) return;
  plp_context *pool = kernel->worker_pool;
  struct item_type {
    plp_context *pool;
    int number;
    // Frees the type on either return path, after the launch or after the body has run on the
    // caller.
    ~item_type() {
      if (number > 0) plp_free_type(pool, number);
    }
  } type{pool, pool ? plp_new_type(pool, n) : 0};
  if (type.number > 0 && plp_launch(pool, type.number, 0, body, user) >= 0) return;
  body(1, n, 0, user);
}

void hex_vertex_degree_statistics(hex_mesh *mesh) {
  double *classes[2] = {mesh->inner_degree, mesh->surface_degree};
  for (double *c : classes) {
    c[0] = 1000;
    for (int i = 1; i < 6; ++i) c[i] = 0;
  }
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) mesh->vertices[i].use_count = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    const hex_hexahedron &h = mesh->hexahedra[i];
    for (hex_vertex *v : h.v)
      if (v->kind == 0) ++v->use_count;
    for (int f = 0; f < 6; ++f) {
      const hex_hexahedron *n = h.neighbour[f];
      if (n && n->subdomain == h.subdomain) continue;
      for (int c : kHexFaceCorners[f]) ++h.v[c]->use_count;
    }
  }
  std::int64_t members[2] = {0, 0};
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    const hex_vertex &v = mesh->vertices[i];
    const int k = v.kind == 0 ? 0 : 1;
    const double regular = k == 0 ? 8 : 4, d = v.use_count;
    double *c = classes[k];
    c[0] = std::min(c[0], d);
    c[1] = std::max(c[1], d);
    c[2] += d;
    // Slots: 0 least, 1 greatest, 2 mean, 3 to 5 the shares below, above and at the regular
    // degree. Surface degrees 3, 4, 4, 5 end as 3, 5, 4, 0.25, 0.25, 0.5.
    c[d < regular ? 3 : d > regular ? 4 : 5] += 1;
    ++members[k];
  }
  for (int k = 0; k < 2; ++k) {
    double *c = classes[k];
    if (members[k] == 0) {  // an empty class reports zeros
      for (int i = 0; i < 6; ++i) c[i] = 0;
      continue;
    }
    for (int i = 2; i < 6; ++i) c[i] /= static_cast<double>(members[k]);
  }
}

int hex_edge_is_closed(hex_hexahedron *start, int edge) {
  const hex_vertex *a = start->v[kHexEdgeCorners[edge][0]], *b = start->v[kHexEdgeCorners[edge][1]];
  hex_hexahedron *h = start;
  // The bound ends a walk that never meets its start again; it then answers 0, as at a missing
  // neighbour.
  for (std::int64_t steps = 0; steps < 1000; ++steps) {
    int e = 0;
    for (; e < 12; ++e) {
      const hex_vertex *p = h->v[kHexEdgeCorners[e][0]], *q = h->v[kHexEdgeCorners[e][1]];
      if ((p == a && q == b) || (p == b && q == a)) break;
    }
    if (e == 12) return 0;
    h = h->neighbour[kHexEdgeFaces[e][1]];
    if (!h) return 0;
    if (h == start) return 1;
  }
  return 0;
}
