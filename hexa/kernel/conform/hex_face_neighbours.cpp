#include <algorithm>
#include <cstdint>

#include "common/containers/chain_table.h"
#include "common/plp/plp.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/conform/hex_topology.h"

namespace {

constexpr int kFaceHashList = 7;

// A face waiting for its neighbour, by numbers so that the table stays
// small beside the mesh (it is alive at the conforming's memory peak):
// `item` is its hexahedron's place in the pass plus one, `next` the
// following entry of its bucket (0: none). The key is read back from the
// hexahedron, not stored.
struct face_entry {
  std::uint32_t item, next;
  std::uint8_t face, smallest, opposite;  // local face, local corners of its key
};

// A face's key: its smallest-numbered corner and the corner opposite.
struct face_key {
  int smallest, opposite;  // local corners
  const hex_vertex *vm, *vo;
};

face_key key_of(const hex_hexahedron *h, int k) {
  const int *f = kHexFaceCorners[k];
  int m = 0;
  for (int j = 1; j < 4; ++j)
    if (h->v[f[j]]->index < h->v[f[m]]->index) m = j;
  const int mc = f[m], oc = f[(m + 2) % 4];
  return {mc, oc, h->v[mc], h->v[oc]};
}

std::uint64_t bucket_of(const face_key &key, std::uint64_t size) {
  // 64-bit key: vertex numbers of large meshes overflow 32 bits here.
  return (static_cast<std::uint64_t>(key.vm->index) + 4 * static_cast<std::uint64_t>(key.vo->index)) & (size - 1);
}

// The links on the workers. A face and its neighbour share a bucket, so the
// buckets split into parts, each matched by one worker on its own: a part
// lists its faces in the order one sweep takes them (counted, then placed,
// per chunk of hexahedra) and walks them as that sweep would, so the links
// are the sweep's whatever the worker count. A face is numbered 6 i + k.
struct parallel_links {
  hex_mesh *mesh;
  hex_hexahedron **list;
  std::uint64_t size;
  int parts, chunks;
  std::uint32_t *buckets;       // first face of the bucket's chain, as place in its part plus one
  std::uint32_t *faces;         // by part, in sweep order
  std::uint32_t *next;          // next face of the chain, as place plus one (0: none)
  std::uint64_t *placed;        // [chunk][part]: where the chunk's faces of the part go
  std::uint64_t *part_first;    // parts + 1
  hex_hexahedron *hexahedron(std::int32_t i) const {
    return list ? list[i] : &hex_at(mesh->hexahedra, i + 1, mesh->hexahedron_count);
  }
  int part_of(std::uint64_t bucket) const {
    return static_cast<int>((bucket * static_cast<std::uint64_t>(parts)) / size);
  }
};

// Item i of the hexahedron type is hexahedron i - 1 of the pass; a static
// launch gives worker w the w-th chunk of consecutive items.
void count_faces(int first, int last, int worker, void *user) {
  auto *r = static_cast<parallel_links *>(user);
  std::uint64_t *row = r->placed + static_cast<std::uint64_t>(worker) * r->parts;
  for (int i = first; i <= last; ++i) {
    const hex_hexahedron *h = r->hexahedron(i - 1);
    for (int k = 0; k < 6; ++k)
      if (!h->neighbour[k]) ++row[r->part_of(bucket_of(key_of(h, k), r->size))];
  }
}

void place_faces(int first, int last, int worker, void *user) {
  auto *r = static_cast<parallel_links *>(user);
  std::uint64_t *row = r->placed + static_cast<std::uint64_t>(worker) * r->parts;
  for (int i = first; i <= last; ++i) {
    const hex_hexahedron *h = r->hexahedron(i - 1);
    for (int k = 0; k < 6; ++k)
      if (!h->neighbour[k])
        r->faces[row[r->part_of(bucket_of(key_of(h, k), r->size))]++] = 6 * static_cast<std::uint32_t>(i - 1) + k;
  }
}

void match_parts(int first, int last, int, void *user) {
  auto *r = static_cast<parallel_links *>(user);
  for (int p = first - 1; p < last; ++p) {
    const std::uint64_t base = r->part_first[p];
    for (std::uint64_t j = base; j < r->part_first[p + 1]; ++j) {
      const std::uint32_t face = r->faces[j];
      hex_hexahedron *h = r->hexahedron(static_cast<std::int32_t>(face / 6));
      const int k = static_cast<int>(face % 6);
      const face_key key = key_of(h, k);
      std::uint32_t *link = &r->buckets[bucket_of(key, r->size)];
      bool matched = false;
      while (*link) {
        const std::uint32_t other = r->faces[base + *link - 1];
        hex_hexahedron *g = r->hexahedron(static_cast<std::int32_t>(other / 6));
        const int gk = static_cast<int>(other % 6);
        const face_key gkey = key_of(g, gk);
        if (g != h && g->v[gkey.smallest] == key.vm && g->v[gkey.opposite] == key.vo) {
          h->neighbour[k] = g;
          h->neighbour_face[k] = static_cast<std::uint8_t>(gk);
          g->neighbour[gk] = h;
          g->neighbour_face[gk] = static_cast<std::uint8_t>(k);
          matched = true;
          break;
        }
        link = &r->next[base + *link - 1];
      }
      if (!matched) *link = static_cast<std::uint32_t>(j - base + 1);
    }
  }
}

// Below this many hexahedra the launches cost more than the sweep.
constexpr std::int32_t kParallelLinks = 1 << 16;

bool link_on_workers(hex_kernel *kernel, hex_mesh *mesh, hex_hexahedron **list, std::int32_t count,
                     std::uint64_t size) {
  plp_context *pool = kernel->worker_pool;
  int threads = 1;
  if (pool) plp_get_info(pool, &threads, nullptr);
  // Faces are numbered in 32 bits.
  if (threads < 2 || count < kParallelLinks || 6 * static_cast<std::uint64_t>(count) > UINT32_MAX) return false;
  const int hexahedra = plp_new_type(pool, count);
  if (!hexahedra) return false;
  // More parts than workers, dealt out as workers come free.
  const int parts_type = plp_new_type(pool, 4 * threads);
  if (!parts_type) {
    plp_free_type(pool, hexahedra);
    return false;
  }
  parallel_links r{mesh, list, size, 4 * threads, threads, nullptr, nullptr, nullptr, nullptr, nullptr};
  const auto cells = static_cast<std::uint64_t>(r.chunks) * r.parts;
  r.placed = static_cast<std::uint64_t *>(hex_alloc(kernel, sizeof(std::uint64_t) * cells, kFaceHashList));
  r.part_first = static_cast<std::uint64_t *>(hex_alloc(kernel, sizeof(std::uint64_t) * (r.parts + 1), kFaceHashList));
  bool done = plp_launch(pool, hexahedra, 0, count_faces, &r) >= 0;
  if (done) {
    // Counts to places: part by part, chunk by chunk within a part.
    std::uint64_t total = 0;
    for (int p = 0; p < r.parts; ++p) {
      r.part_first[p] = total;
      for (int c = 0; c < r.chunks; ++c) {
        const std::uint64_t n = r.placed[static_cast<std::uint64_t>(c) * r.parts + p];
        r.placed[static_cast<std::uint64_t>(c) * r.parts + p] = total;
        total += n;
      }
    }
    r.part_first[r.parts] = total;
    const std::uint64_t room = std::max<std::uint64_t>(1, total);
    r.faces = static_cast<std::uint32_t *>(hex_alloc(kernel, sizeof(std::uint32_t) * room, kFaceHashList));
    r.next = static_cast<std::uint32_t *>(hex_alloc(kernel, sizeof(std::uint32_t) * room, kFaceHashList));
    r.buckets = static_cast<std::uint32_t *>(hex_alloc(kernel, sizeof(std::uint32_t) * size, kFaceHashList));
    // A refused launch never calls its body: nothing is linked yet, and
    // the sweep below does it all.
    done = plp_launch(pool, hexahedra, 0, place_faces, &r) >= 0 &&
           plp_launch(pool, parts_type, hexahedra, match_parts, &r) >= 0;
  }
  plp_free_type(pool, parts_type);
  plp_free_type(pool, hexahedra);
  hex_free_list(kernel, kFaceHashList);
  return done;
}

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
  if (link_on_workers(kernel, mesh, list, count, size)) return;
  // Blocks on the list, released with it below.
  hex_tracked_blocks tracked{kernel, kFaceHashList, true, 0};
  qv::chain_table<face_entry> table;
  // The largest power of two within the usual chunk, so that an entry is
  // found by a shift and a mask.
  if (qv::chain_table_init(&table, size, qv::chain_table_shift_within(chunk), hex_block_allocator(&tracked)) != 0)
    hex_stop_on_block_failure(&tracked, -4003000);
  auto hexahedron_of = [&](std::int32_t i) {
    return list ? list[i] : &hex_at(mesh->hexahedra, i + 1, mesh->hexahedron_count);
  };
  for (std::int32_t i = 0; i < count; ++i) {
    hex_hexahedron *h = hexahedron_of(i);
    for (int k = 0; k < 6; ++k) {
      if (h->neighbour[k]) continue;
      const face_key key = key_of(h, k);
      const hex_vertex *vm = key.vm, *vo = key.vo;
      // The bucket's entries in the order they came: the first match wins.
      hex_hexahedron *g = nullptr;
      std::uint32_t *link = qv::chain_table_seek(&table, bucket_of(key, size), [&](const face_entry &e) {
        g = hexahedron_of(static_cast<std::int32_t>(e.item - 1));
        return g != h && g->v[e.smallest] == vm && g->v[e.opposite] == vo;
      });
      if (*link) {
        const face_entry &e = qv::chain_table_at(&table, *link);
        h->neighbour[k] = g;
        h->neighbour_face[k] = e.face;
        g->neighbour[e.face] = h;
        g->neighbour_face[e.face] = static_cast<std::uint8_t>(k);
        continue;
      }
      const std::uint32_t added = qv::chain_table_add(&table, link);
      if (!added) hex_stop_on_block_failure(&tracked, -4003090);
      face_entry &e = qv::chain_table_at(&table, added);
      e.item = static_cast<std::uint32_t>(i) + 1;
      e.face = static_cast<std::uint8_t>(k);
      e.smallest = static_cast<std::uint8_t>(key.smallest);
      e.opposite = static_cast<std::uint8_t>(key.opposite);
    }
  }
  qv::chain_table_release(&table);
  hex_free_list(kernel, kFaceHashList);
}

void hex_set_vertex_balls(hex_mesh *mesh) {
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = hex_at(mesh->hexahedra, i, mesh->hexahedron_count);
    for (hex_vertex *v : h.v) v->ball = &h;
  }
}
