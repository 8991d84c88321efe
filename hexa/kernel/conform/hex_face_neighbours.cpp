#include <cstdint>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/conform/hex_topology.h"

namespace {

constexpr int kFaceHashList = 7;

// A face waiting for its neighbour, by numbers so that the hash stays
// small beside the mesh (it is alive at the conforming's memory peak):
// `item` is its hexahedron's place in the pass plus one, `next` the
// following entry of its bucket (0: none).
struct face_entry {
  std::uint32_t item, next;
  std::uint8_t face, smallest, opposite;  // local face, local corners of its key
};

// Entries numbered from 1 in chunks of 2^shift; a bucket holds the
// number of its first entry.
struct face_store {
  hex_kernel *kernel;
  std::uint64_t chunk;
  int shift;
  face_entry **chunks;
  std::uint64_t chunk_count, chunk_room, used;

  face_entry &at(std::uint64_t n) { return chunks[(n - 1) >> shift][(n - 1) & (chunk - 1)]; }
  std::uint32_t add() {
    if (used == UINT32_MAX) hex_fatal_error(kernel, -4003090);
    if (used == chunk_count * chunk) {
      if (chunk_count == chunk_room) {
        chunk_room = chunk_room ? 2 * chunk_room : 16;
        auto *grown = static_cast<face_entry **>(hex_alloc(kernel, sizeof(face_entry *) * chunk_room, kFaceHashList));
        for (std::uint64_t c = 0; c < chunk_count; ++c) grown[c] = chunks[c];
        chunks = grown;  // the old table goes with the list
      }
      chunks[chunk_count++] = static_cast<face_entry *>(hex_alloc(kernel, sizeof(face_entry) * chunk, kFaceHashList));
    }
    return static_cast<std::uint32_t>(++used);
  }
};

}  // namespace

void hex_face_hash_sizes(std::int32_t count, std::uint64_t *buckets, std::uint64_t *chunk) {
  std::uint64_t size = 1;
  while (size < 3 * static_cast<std::uint64_t>(count)) size <<= 1;
  *buckets = size;
  *chunk = size / 10 > 0 ? size / 10 : 1;
}

void hex_build_face_neighbours(hex_kernel *kernel, hex_mesh *mesh, hex_hexahedron **list, std::int32_t count) {
  if (count <= 0) return;
  std::uint64_t size = 0, chunk = 0;
  hex_face_hash_sizes(count, &size, &chunk);
  auto *buckets = static_cast<std::uint32_t *>(hex_alloc(kernel, sizeof(std::uint32_t) * size, kFaceHashList));
  // The largest power of two within the usual chunk, so that an entry is
  // found by a shift and a mask.
  int shift = 0;
  while (std::uint64_t{2} << shift <= chunk) ++shift;
  face_store store{kernel, std::uint64_t{1} << shift, shift, nullptr, 0, 0, 0};
  auto hexahedron_of = [&](std::int32_t i) {
    return list ? list[i] : &hex_at(mesh->hexahedra, i + 1, mesh->hexahedron_count);
  };
  for (std::int32_t i = 0; i < count; ++i) {
    hex_hexahedron *h = hexahedron_of(i);
    for (int k = 0; k < 6; ++k) {
      if (h->neighbour[k]) continue;
      const int *f = kHexFaceCorners[k];
      int m = 0;
      for (int j = 1; j < 4; ++j)
        if (h->v[f[j]]->index < h->v[f[m]]->index) m = j;
      const int mc = f[m], oc = f[(m + 2) % 4];
      const hex_vertex *vm = h->v[mc], *vo = h->v[oc];
      // 64-bit key: vertex numbers of large meshes overflow 32 bits here.
      std::uint32_t *link = &buckets[(static_cast<std::uint64_t>(vm->index) + 4 * static_cast<std::uint64_t>(vo->index)) & (size - 1)];
      // The bucket's entries in the order they came: the first match wins.
      bool matched = false;
      while (*link) {
        face_entry &e = store.at(*link);
        hex_hexahedron *g = hexahedron_of(static_cast<std::int32_t>(e.item - 1));
        if (g != h && g->v[e.smallest] == vm && g->v[e.opposite] == vo) {
          h->neighbour[k] = g;
          h->neighbour_face[k] = e.face;
          g->neighbour[e.face] = h;
          g->neighbour_face[e.face] = static_cast<std::uint8_t>(k);
          matched = true;
          break;
        }
        link = &e.next;
      }
      if (matched) continue;
      const std::uint32_t added = store.add();
      store.at(added) = {static_cast<std::uint32_t>(i) + 1, 0, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(mc),
                         static_cast<std::uint8_t>(oc)};
      *link = added;
    }
  }
  hex_free_list(kernel, kFaceHashList);
}

void hex_set_vertex_balls(hex_mesh *mesh) {
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = hex_at(mesh->hexahedra, i, mesh->hexahedron_count);
    for (hex_vertex *v : h.v) v->ball = &h;
  }
}
