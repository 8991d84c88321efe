#ifndef QV_HEX_TOPOLOGY_H
#define QV_HEX_TOPOLOGY_H

// Adjacency of the hexahedral mesh: face neighbours through a face hash,
// one hexahedron per vertex; and the octree conforming that builds the
// mesh, dual to the octree, with the 3-refinement transition templates.

#include <cstdint>

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

// Links hexahedra across shared faces: the first `count` of `list`, or
// hexahedra 1..count of the mesh when `list` is null. Only faces without a
// neighbour take part; existing links stay.
void hex_build_face_neighbours(hex_kernel *kernel, hex_mesh *mesh, hex_hexahedron **list, std::int32_t count);
// The face hash of `count` hexahedra: a power of two of at least 3 count
// buckets, overflow chunks of a tenth of that (at least 1).
void hex_face_hash_sizes(std::int32_t count, std::uint64_t *buckets, std::uint64_t *chunk);
// Each vertex's `ball` becomes the last hexahedron (in order) using it.
void hex_set_vertex_balls(hex_mesh *mesh);

// A list the walks fill, owned by the caller and grown as needed through
// the allocation wrappers (never per call once large enough), so that
// workers can walk at once with a list each. A failed growth stops the run
// (-4003000).
template <class T>
struct hex_scratch {
  T *items = nullptr;
  std::int32_t count = 0, capacity = 0;
  hex_kernel *kernel = nullptr;
  explicit hex_scratch(hex_kernel *k) : kernel(k) {}
  hex_scratch(const hex_scratch &) = delete;
  hex_scratch &operator=(const hex_scratch &) = delete;
  ~hex_scratch();
  void push(T item) {
    if (count == capacity) grow();
    items[count++] = item;
  }
  T &operator[](std::int32_t i) { return items[i]; }
  void grow();
};

// The hexahedra round a vertex, its `ball` first.
std::int32_t hex_vertex_ball(hex_vertex *vertex, hex_scratch<hex_hexahedron *> &out);
// The hexahedra round edge `edge` of `hexahedron`, it first. `domain_count`
// (optional): distinct subdomains, plus 1 on an open boundary. With
// `first_owner`, 0 as soon as a later hexahedron of the array is met.
std::int32_t hex_edge_shell(hex_hexahedron *hexahedron, int edge, hex_scratch<hex_hexahedron *> &out,
                            std::int32_t *domain_count, bool first_owner);
// The vertices joined to `vertex` by an edge of its ball, with how many
// hexahedra use each edge; writes nothing into the records (safe on
// workers, each with its own lists).
std::int32_t hex_vertex_neighbours(hex_vertex *vertex, hex_scratch<hex_hexahedron *> &walk,
                                   hex_scratch<hex_vertex *> &out, hex_scratch<std::int32_t> &counts);
// Item types of hexahedra and vertices for the workers' launches. No
// dependency table: every launch on them writes per item or per worker, so
// their blocks are dealt out freely.
void hex_register_parallel_types(hex_kernel *kernel, hex_mesh *mesh);
// Runs body over items 1 to n, one chunk per worker of the kernel's pool (a
// type made for the call), or on the caller without a pool. For stages
// before the types above exist; a body writes only its items' records or
// the slots of its worker index.
void hex_parallel_items(hex_kernel *kernel, std::int32_t n, void (*body)(int first, int last, int worker, void *user),
                        void *user);
void hex_vertex_degree_statistics(hex_mesh *mesh);
// 1 when the walk across edge `edge`'s faces comes back to `hexahedron`.
int hex_edge_is_closed(hex_hexahedron *hexahedron, int edge);

// Estimated vertex and hexahedron counts of the conforming (upper bounds).
void hex_conform_count(hex_kernel *kernel, hex_octree *octree, std::int64_t *vertices, std::int64_t *hexahedra);
// The conforming all-hexahedral mesh of a refined octree; the octree is
// released.
hex_mesh *hex_conform_octree(hex_kernel *kernel, hex_octree *octree, const hex_mesh *surface);

#endif
