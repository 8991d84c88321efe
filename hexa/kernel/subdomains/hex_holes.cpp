/*
 * Closes holes in the input surface by marking hexahedron faces as walls around an inside.
 * Distances to the surface are found once; trials with radii 0 to 10 then flood the space beyond
 * the radius, grow the regions back towards the surface and count the surface vertices their
 * borders miss. The best radius is run again to restore its regions, and the walls are set from
 * those. `subdomain` and `layer_kind` are borrowed and end at 0, so their earlier values are lost.
 */
#include <cstdint>
#include <cstring>

#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

// While the holes are plugged, a hexahedron's `subdomain` holds its
// distance to the surface in hexahedra (1 touches a crossed octant, 0 not
// reached) and its `layer_kind` its region (1 outside, 2 and on the inside
// components of a trial).

namespace {

void push(hex_queue &q, hex_hexahedron *h) { q.items[q.count++] = h; }

bool touches_surface(const hex_hexahedron &h) {
  for (const hex_vertex *v : h.v)
    if (v->octant_triangles) return true;
  return false;
}

bool wall(const hex_hexahedron *h, int k) { return (h->flags & hex_wall_bit(k)) != 0; }

}  // namespace

// Returns how many vertices with octant triangles lie on no region border, or `vertex_count` + 1
// when there is no inside. With radius 2, hexahedra at distances 1 and 2 are shut to the first
// floods, so the outside cannot pass an opening they fill. `use_count` must be 0 on entry.
std::int64_t hex_plug_holes_trial(hex_mesh *mesh, hex_queue &q, std::int32_t *sizes, int radius) {
  auto eligible = [radius](const hex_hexahedron *h) { return h->subdomain > radius; };
  q.count = q.read = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    h->layer_kind = 0;
    if (!eligible(h)) continue;
    for (const hex_hexahedron *n : h->neighbour)
      if (!n) {
        h->layer_kind = 1;
        push(q, h);
        break;
      }
  }
  for (std::int32_t r = 0; r < q.count; ++r)
    for (hex_hexahedron *n : q.items[r]->neighbour)
      if (n && n->layer_kind == 0 && eligible(n)) n->layer_kind = 1, push(q, n);

  q.count = 0;
  std::int32_t component = 1, largest = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    if (h->layer_kind != 0 || !eligible(h)) continue;
    // Components are numbered from 2. The size leaves out the first hexahedron, so a lone one has
    // size 0 and cannot become the largest.
    const std::int32_t number = ++component;
    sizes[number] = 0;
    h->layer_kind = number;
    const std::int32_t from = q.count;
    push(q, h);
    for (std::int32_t r = from; r < q.count; ++r)
      for (hex_hexahedron *n : q.items[r]->neighbour)
        if (n && n->layer_kind == 0 && eligible(n)) {
          n->layer_kind = number;
          ++sizes[number];
          push(q, n);
        }
    if (sizes[number] > (largest ? sizes[largest] : 0)) largest = number;
  }
  if (largest == 0) return static_cast<std::int64_t>(mesh->vertex_count) + 1;

  q.count = 0;
  // Components below a twentieth of the largest are dropped: a largest size of 400 sets the limit
  // at 20, and one of size 19 returns to region 0 for the growth to fill.
  const std::int32_t keep = sizes[largest] / 20;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    if (h->layer_kind == 1) {
      push(q, h);
      continue;
    }
    // Region 0 reads entry 0 (always 0): it joins the inside only when the
    // largest component is tiny.
    h->layer_kind = sizes[h->layer_kind] >= keep ? 2 : 0;
    if (h->layer_kind == 2) push(q, h);
  }
  // Outside and inside grow in step, breadth first, and so share the band between them. Walls from
  // an earlier plugging hold them back.
  for (std::int32_t r = 0; r < q.count; ++r) {
    hex_hexahedron *h = q.items[r];
    for (int k = 0; k < 6; ++k) {
      hex_hexahedron *n = h->neighbour[k];
      if (n && !wall(h, k) && n->layer_kind == 0) n->layer_kind = h->layer_kind, push(q, n);
    }
  }
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    for (int k = 0; k < 6; ++k) {
      const hex_hexahedron *n = h.neighbour[k];
      if (n && n->layer_kind == h.layer_kind) continue;
      for (int j = 0; j < 4; ++j) h.v[kHexFaceCorners[k][j]]->use_count = 1;
    }
  }
  std::int64_t missing = 0;
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    hex_vertex &v = mesh->vertices[i];
    if (v.octant_triangles && v.use_count == 0) ++missing;
    // Cleared in the same sweep, so the next trial starts from zero counts.
    v.use_count = 0;
  }
  return missing;
}

void hex_plug_holes(hex_kernel *kernel, hex_mesh *mesh, hex_queue &q) {
  q.count = q.read = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    h->subdomain = 0;
    if (touches_surface(*h)) h->subdomain = 1, push(q, h);
  }
  // Breadth first, so the first distance given is the shortest. Hexahedra with no path to the
  // surface keep 0 and are eligible at no radius.
  for (std::int32_t r = 0; r < q.count; ++r) {
    hex_hexahedron *h = q.items[r];
    for (hex_hexahedron *n : h->neighbour)
      if (n && n->subdomain == 0) n->subdomain = h->subdomain + 1, push(q, n);
  }

  // Component numbers can reach `hexahedron_count` + 1, which takes one entry more than that.
  const std::uint64_t entries = static_cast<std::uint64_t>(mesh->hexahedron_count) + 2;
  auto *sizes = static_cast<std::int32_t *>(hex_alloc(kernel, sizeof(std::int32_t) * entries, 0));
  std::memset(sizes, 0, sizeof(std::int32_t) * entries);
  int best = 0;
  std::int64_t best_count = mesh->vertex_count;
  for (int radius = 0; radius <= 10; ++radius) {
    const std::int64_t missing = hex_plug_holes_trial(mesh, q, sizes, radius);
    if (kernel->verbose >= 2)
      hex_sendf(kernel->sink, 0, " Holes plugging, try radius %2d plug: %12lld boundary vertices missing\n", radius,
                static_cast<long long>(missing));
    // The strict test keeps the smallest of equally good radii, and the result of a trial without
    // an inside is too large to pass.
    if (missing < best_count) best_count = missing, best = radius;
  }
  if (kernel->verbose >= 2) hex_sendf(kernel->sink, 0, " Optimal radius is %d\n", best);
  // Without an inside the last trial's regions are bare component numbers:
  // no wall comes from them.
  const bool inside = hex_plug_holes_trial(mesh, q, sizes, best) <= mesh->vertex_count;

  for (std::int32_t i = 1; i <= mesh->hexahedron_count && inside; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    if (h.layer_kind != 2) continue;
    for (int k = 0; k < 6; ++k) {
      hex_hexahedron *n = h.neighbour[k];
      if (!n) {
        h.flags |= hex_wall_bit(k);
      } else if (n->layer_kind == 1) {
        // Both sides of the face get the bit, because the growth in a trial tests only the side it
        // leaves from.
        h.flags |= hex_wall_bit(k);
        n->flags |= hex_wall_bit(h.neighbour_face[k]);
      }
    }
  }
  hex_free(kernel, sizes);
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) mesh->hexahedra[i].subdomain = mesh->hexahedra[i].layer_kind = 0;
  q.count = q.read = 0;
}
