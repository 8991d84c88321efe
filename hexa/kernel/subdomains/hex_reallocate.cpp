#include <cstdint>

#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

// While the mesh is reallocated, a vertex's `index` marks it (-1 used by a
// kept hexahedron, 0 only by dropped ones, then its new number) and an old
// hexahedron's `subdomain` is 0 when dropped, minus its new number once
// copied.

void hex_reallocate_mesh(hex_kernel *kernel, hex_mesh *mesh) {
  hex_progress_set(kernel, 6, 1, 2);
  std::int64_t room = 0, kept_hexahedra = 0, kept_vertices = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain == 1) {
      h.subdomain = 0;
      for (hex_vertex *v : h.v)
        if (v->index != -1) v->index = 0;
      continue;
    }
    for (int e = 0; e < 12; ++e)
      if (h.flags & hex_ridge_bit(e)) room += 4;
    for (const hex_hexahedron *n : h.neighbour) room += !n ? 1 : n->subdomain != h.subdomain ? 2 : 0;
    for (hex_vertex *v : h.v)
      if (v->index != -1) v->index = -1, ++kept_vertices;
    ++kept_hexahedra;
  }
  const std::int64_t extra = static_cast<std::int64_t>(static_cast<double>(room) * 1.2);
  const std::int64_t layers = 2 * static_cast<std::int64_t>(kernel->layer_element_estimate);
  const std::int64_t hexahedron_capacity = kept_hexahedra + extra + layers, vertex_capacity = kept_vertices + extra + layers;
  if (hexahedron_capacity > INT32_MAX - 1 || vertex_capacity > INT32_MAX - 1) {
    kernel->error_int[0] = hexahedron_capacity > vertex_capacity ? hexahedron_capacity : vertex_capacity;
    hex_fatal_error(kernel, -4003000);
  }
  auto *hexahedra = static_cast<hex_hexahedron *>(
      hex_alloc(kernel, sizeof(hex_hexahedron) * static_cast<std::uint64_t>(hexahedron_capacity + 1), 0));
  auto *vertices =
      static_cast<hex_vertex *>(hex_alloc(kernel, sizeof(hex_vertex) * static_cast<std::uint64_t>(vertex_capacity + 1), 0));

  hex_progress_set(kernel, 6, 2, 2);
  std::int32_t d = 0, nv = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &old = mesh->hexahedra[i];
    if (old.subdomain == 0) continue;
    hex_hexahedron &h = hexahedra[++d];
    h.subdomain = old.subdomain;
    h.boundary_faces = old.boundary_faces;
    h.flags = old.flags & ~kHexWallBits;
    h.state = old.state & 0x200;
    old.subdomain = -d;
    for (int k = 0; k < 6; ++k) {
      const hex_hexahedron *n = old.neighbour[k];
      if (!n || n->subdomain >= 0) continue;
      const int f = old.neighbour_face[k];
      hex_hexahedron &other = hexahedra[-n->subdomain];
      h.neighbour[k] = &other;
      h.neighbour_face[k] = static_cast<std::uint8_t>(f);
      other.neighbour[f] = &h;
      other.neighbour_face[f] = static_cast<std::uint8_t>(k);
    }
    for (int c = 0; c < 8; ++c) {
      hex_vertex *v = old.v[c];
      if (v->index == -1) {
        hex_vertex &copy = vertices[++nv];
        copy = *v;
        copy.index = nv;
        copy.ball = &h;
        v->index = nv;
      }
      h.v[c] = &vertices[v->index];
    }
  }
  if (kernel->verbose >= 2) {
    hex_sendf(kernel->sink, 0, " Hexes reallocation                : %12lld -> %12lld\n",
              static_cast<long long>(mesh->hexahedron_count), static_cast<long long>(hexahedron_capacity));
    hex_sendf(kernel->sink, 0, " Vertices reallocation             : %12lld -> %12lld\n",
              static_cast<long long>(mesh->vertex_count), static_cast<long long>(vertex_capacity));
  }
  if (mesh->hexahedra) hex_free(kernel, mesh->hexahedra);
  if (mesh->vertices) hex_free(kernel, mesh->vertices);
  mesh->hexahedra = hexahedra;
  mesh->vertices = vertices;
  mesh->hexahedron_count = d;
  mesh->vertex_count = nv;
  mesh->hexahedron_capacity = static_cast<std::int32_t>(hexahedron_capacity);
  mesh->vertex_capacity = static_cast<std::int32_t>(vertex_capacity);
}
