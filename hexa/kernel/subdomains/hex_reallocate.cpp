#include <algorithm>
#include <atomic>
#include <cstdint>

#include "common/plp/plp.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

// The kept hexahedra (all but the outside) are copied in their order into
// arrays with room for the later stages, and their vertices numbered in
// the order the copy meets them first. Done on the workers, by chunks of
// consecutive hexahedra: a vertex's first use (the lowest hexahedron and
// corner) is found first, then each chunk knows from the counts of the
// chunks before it which numbers its hexahedra and vertices take.

namespace {

struct reallocation {
  hex_mesh *mesh;
  std::int32_t chunks;
  std::int64_t *first_use;         // by old vertex: 8 (h - 1) + c + 1 of its first kept use, 0 for none
  std::int32_t *new_hexahedron;    // by old hexahedron: its new number, 0 when dropped
  std::int32_t *new_vertex;        // by old vertex
  std::int64_t *counts;            // per chunk: room, hexahedra not outside, kept ones, first uses (the
                                   // last two then where they start)
  hex_hexahedron *hexahedra;
  hex_vertex *vertices;
};

std::int32_t chunk_start(const reallocation &r, std::int32_t c) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(r.mesh->hexahedron_count) * c / r.chunks) + 1;
}

// The outside goes; so does a hexahedron the colouring left without a
// number, though it counts in the room.
bool dropped(const hex_hexahedron &h) { return h.subdomain == 1 || h.subdomain == 0; }

// The room the later stages need, the hexahedra not outside, the kept ones,
// and each vertex's first kept use.
void scan_body(int first, int last, int, void *user) {
  auto *r = static_cast<reallocation *>(user);
  for (std::int32_t c = first - 1; c < last; ++c) {
    std::int64_t room = 0, inside = 0, kept = 0;
    for (std::int32_t i = chunk_start(*r, c), end = chunk_start(*r, c + 1); i < end; ++i) {
      const hex_hexahedron &h = r->mesh->hexahedra[i];
      if (h.subdomain == 1) continue;
      for (int e = 0; e < 12; ++e)
        if (h.flags & hex_ridge_bit(e)) room += 4;
      for (const hex_hexahedron *n : h.neighbour) room += !n ? 1 : n->subdomain != h.subdomain ? 2 : 0;
      ++inside;
      if (dropped(h)) continue;
      ++kept;
      for (int k = 0; k < 8; ++k) {
        const std::int64_t use = 8 * static_cast<std::int64_t>(i - 1) + k + 1;
        std::atomic_ref<std::int64_t> slot(r->first_use[h.v[k]->index]);
        std::int64_t seen = slot.load(std::memory_order_relaxed);
        while ((seen == 0 || use < seen) && !slot.compare_exchange_weak(seen, use, std::memory_order_relaxed)) {
        }
      }
    }
    r->counts[4 * c] = room, r->counts[4 * c + 1] = inside, r->counts[4 * c + 2] = kept;
  }
}

// Whether corner k of hexahedron i is its vertex's first kept use.
bool first_met(const reallocation &r, std::int32_t i, int k) {
  return r.first_use[r.mesh->hexahedra[i].v[k]->index] == 8 * static_cast<std::int64_t>(i - 1) + k + 1;
}

void count_vertices_body(int first, int last, int, void *user) {
  auto *r = static_cast<reallocation *>(user);
  for (std::int32_t c = first - 1; c < last; ++c) {
    std::int64_t met = 0;
    for (std::int32_t i = chunk_start(*r, c), end = chunk_start(*r, c + 1); i < end; ++i)
      if (!dropped(r->mesh->hexahedra[i]))
        for (int k = 0; k < 8; ++k) met += first_met(*r, i, k);
    r->counts[4 * c + 3] = met;
  }
}

// New numbers, and the vertices copied with their first hexahedron as ball.
void number_body(int first, int last, int, void *user) {
  auto *r = static_cast<reallocation *>(user);
  for (std::int32_t c = first - 1; c < last; ++c) {
    auto d = static_cast<std::int32_t>(r->counts[4 * c + 2]), nv = static_cast<std::int32_t>(r->counts[4 * c + 3]);
    for (std::int32_t i = chunk_start(*r, c), end = chunk_start(*r, c + 1); i < end; ++i) {
      const hex_hexahedron &old = r->mesh->hexahedra[i];
      if (dropped(old)) continue;
      r->new_hexahedron[i] = ++d;
      for (int k = 0; k < 8; ++k) {
        if (!first_met(*r, i, k)) continue;
        hex_vertex &copy = r->vertices[++nv];
        copy = *old.v[k];
        copy.index = nv;
        copy.ball = &r->hexahedra[d];
        r->new_vertex[old.v[k]->index] = nv;
      }
    }
  }
}

void copy_body(int first, int last, int, void *user) {
  auto *r = static_cast<reallocation *>(user);
  const hex_hexahedron *base = r->mesh->hexahedra;
  for (std::int32_t c = first - 1; c < last; ++c)
    for (std::int32_t i = chunk_start(*r, c), end = chunk_start(*r, c + 1); i < end; ++i) {
      const hex_hexahedron &old = base[i];
      if (dropped(old)) continue;
      hex_hexahedron &h = r->hexahedra[r->new_hexahedron[i]];
      h.subdomain = old.subdomain;
      h.boundary_faces = old.boundary_faces;
      h.flags = old.flags & ~kHexWallBits;
      h.state = old.state & 0x200;
      // Links between kept hexahedra are kept, both ways.
      for (int k = 0; k < 6; ++k) {
        const hex_hexahedron *n = old.neighbour[k];
        if (!n || dropped(*n)) continue;
        h.neighbour[k] = &r->hexahedra[r->new_hexahedron[n - base]];
        h.neighbour_face[k] = old.neighbour_face[k];
      }
      for (int k = 0; k < 8; ++k) h.v[k] = &r->vertices[r->new_vertex[old.v[k]->index]];
    }
}

}  // namespace

void hex_reallocate_mesh(hex_kernel *kernel, hex_mesh *mesh) {
  hex_progress_set(kernel, 6, 1, 2);
  int threads = 1;
  if (kernel->worker_pool) plp_get_info(kernel->worker_pool, &threads, nullptr);
  reallocation r{mesh, std::max<std::int32_t>(1, std::min(threads, mesh->hexahedron_count)), nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr};
  const auto nv_old = static_cast<std::uint64_t>(mesh->vertex_count) + 1;
  r.first_use = static_cast<std::int64_t *>(hex_alloc(kernel, sizeof(std::int64_t) * nv_old, 0));
  r.counts = static_cast<std::int64_t *>(hex_alloc(kernel, sizeof(std::int64_t) * 4 * (r.chunks + 1), 0));
  hex_parallel_items(kernel, r.chunks, scan_body, &r);
  hex_parallel_items(kernel, r.chunks, count_vertices_body, &r);
  std::int64_t room = 0, inside = 0, kept_hexahedra = 0, kept_vertices = 0;
  for (std::int32_t c = 0; c < r.chunks; ++c) {
    std::int64_t *at = &r.counts[4 * c];
    room += at[0], inside += at[1];
    const std::int64_t h = at[2], v = at[3];
    at[2] = kept_hexahedra, at[3] = kept_vertices;
    kept_hexahedra += h, kept_vertices += v;
  }
  // Hexahedra without a number count in the room with their vertices.
  std::int64_t room_vertices = kept_vertices;
  if (inside > kept_hexahedra) {
    auto *seen = static_cast<std::uint8_t *>(hex_alloc(kernel, nv_old, 0));
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i)
      if (mesh->hexahedra[i].subdomain == 0)
        for (const hex_vertex *v : mesh->hexahedra[i].v)
          if (!r.first_use[v->index] && !seen[v->index]) seen[v->index] = 1, ++room_vertices;
    hex_free(kernel, seen);
  }
  const std::int64_t extra = static_cast<std::int64_t>(static_cast<double>(room) * 1.2);
  const std::int64_t layers = 2 * static_cast<std::int64_t>(kernel->layer_element_estimate);
  const std::int64_t hexahedron_capacity = inside + extra + layers, vertex_capacity = room_vertices + extra + layers;
  if (hexahedron_capacity > INT32_MAX - 1 || vertex_capacity > INT32_MAX - 1) {
    kernel->error_int[0] = hexahedron_capacity > vertex_capacity ? hexahedron_capacity : vertex_capacity;
    hex_fatal_error(kernel, -4003000);
  }
  r.hexahedra = static_cast<hex_hexahedron *>(
      hex_alloc(kernel, sizeof(hex_hexahedron) * static_cast<std::uint64_t>(hexahedron_capacity + 1), 0));
  r.vertices =
      static_cast<hex_vertex *>(hex_alloc(kernel, sizeof(hex_vertex) * static_cast<std::uint64_t>(vertex_capacity + 1), 0));
  r.new_hexahedron = static_cast<std::int32_t *>(
      hex_alloc(kernel, sizeof(std::int32_t) * (static_cast<std::uint64_t>(mesh->hexahedron_count) + 1), 0));
  r.new_vertex = static_cast<std::int32_t *>(hex_alloc(kernel, sizeof(std::int32_t) * nv_old, 0));

  hex_progress_set(kernel, 6, 2, 2);
  hex_parallel_items(kernel, r.chunks, number_body, &r);
  hex_parallel_items(kernel, r.chunks, copy_body, &r);
  if (kernel->verbose >= 2) {
    hex_sendf(kernel->sink, 0, " Hexes reallocation                : %12lld -> %12lld\n",
              static_cast<long long>(mesh->hexahedron_count), static_cast<long long>(hexahedron_capacity));
    hex_sendf(kernel->sink, 0, " Vertices reallocation             : %12lld -> %12lld\n",
              static_cast<long long>(mesh->vertex_count), static_cast<long long>(vertex_capacity));
  }
  hex_free(kernel, r.new_vertex);
  hex_free(kernel, r.new_hexahedron);
  hex_free(kernel, r.counts);
  hex_free(kernel, r.first_use);
  if (mesh->hexahedra) hex_free(kernel, mesh->hexahedra);
  if (mesh->vertices) hex_free(kernel, mesh->vertices);
  mesh->hexahedra = r.hexahedra;
  mesh->vertices = r.vertices;
  mesh->hexahedron_count = static_cast<std::int32_t>(kept_hexahedra);
  mesh->vertex_count = static_cast<std::int32_t>(kept_vertices);
  mesh->hexahedron_capacity = static_cast<std::int32_t>(hexahedron_capacity);
  mesh->vertex_capacity = static_cast<std::int32_t>(vertex_capacity);
}
