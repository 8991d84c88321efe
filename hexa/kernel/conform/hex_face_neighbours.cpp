#include <cstdint>

#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/conform/hex_topology.h"

namespace {

constexpr int kFaceHashList = 7;

struct face_entry {
  hex_hexahedron *hexahedron;
  face_entry *next;
  std::uint8_t face, smallest, opposite;  // local face, local corners of its key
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
  auto *buckets = static_cast<face_entry *>(hex_alloc(kernel, sizeof(face_entry) * size, kFaceHashList));
  face_entry *spare = nullptr;
  std::uint64_t spare_left = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    hex_hexahedron *h = list ? list[i] : &hex_at(mesh->hexahedra, i + 1, mesh->hexahedron_count);
    for (int k = 0; k < 6; ++k) {
      if (h->neighbour[k]) continue;
      const int *f = kHexFaceCorners[k];
      int m = 0;
      for (int j = 1; j < 4; ++j)
        if (h->v[f[j]]->index < h->v[f[m]]->index) m = j;
      const int mc = f[m], oc = f[(m + 2) % 4];
      const hex_vertex *vm = h->v[mc], *vo = h->v[oc];
      // 64-bit key: vertex numbers of large meshes overflow 32 bits here.
      face_entry *e = &buckets[(static_cast<std::uint64_t>(vm->index) + 4 * static_cast<std::uint64_t>(vo->index)) & (size - 1)];
      if (!e->hexahedron) {
        *e = {h, nullptr, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(mc), static_cast<std::uint8_t>(oc)};
        continue;
      }
      face_entry *last = e;
      bool matched = false;
      for (; e; last = e, e = e->next) {
        hex_hexahedron *g = e->hexahedron;
        if (g == h || g->v[e->smallest] != vm || g->v[e->opposite] != vo) continue;
        h->neighbour[k] = g;
        h->neighbour_face[k] = e->face;
        g->neighbour[e->face] = h;
        g->neighbour_face[e->face] = static_cast<std::uint8_t>(k);
        matched = true;
        break;
      }
      if (matched) continue;
      if (spare_left == 0) {
        spare = static_cast<face_entry *>(hex_alloc(kernel, sizeof(face_entry) * chunk, kFaceHashList));
        spare_left = chunk;
      }
      face_entry *added = spare++;
      --spare_left;
      *added = {h, nullptr, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(mc), static_cast<std::uint8_t>(oc)};
      last->next = added;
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
