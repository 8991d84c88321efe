#ifndef QV_HEX_ANISOTROPIC_LAYERS_H
#define QV_HEX_ANISOTROPIC_LAYERS_H

// Anisotropic inner layers: inside each enabled axis's slab, the hexahedra
// of the base octree level whose parallel edges run along the axis (and,
// to stay conforming, every hexahedron sharing one of those edges) are cut
// into n thin layers along them; the next finer level gets half as many,
// while at least two remain.

#include <cstdint>

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

// Buckets of cut edges: each edge is cut once, its new vertices found
// again by the hexahedra that share it. Blocks come from chunk list 0.
struct hex_split_cache {
  struct record {
    hex_vertex *low, *high;  // the edge, lower `index` first
    hex_vertex *first;       // its first new vertex; the others follow by `ball`
    record *next;            // in the bucket
  };
  std::int32_t bucket_count = 0;
  std::int32_t used = 0;      // records taken from the current block
  std::int32_t capacity = 0;  // records a block holds
  record **buckets = nullptr;
  record *block = nullptr;
  // Every block taken, so that the pass gives them all back.
  record **blocks = nullptr;
  std::int32_t block_count = 0, block_room = 0;
};

// Grows the mesh in place; messages at verbose 1 and up.
void hex_insert_anisotropic_layers(hex_kernel *kernel, hex_mesh *mesh);
// Cuts every hexahedron whose split group (held in `ridge_subdomain`: -1
// none, else 0, 1 or 2, the group of parallel edges) is set into n >= 2
// layers. Clears every hexahedron's face links: the caller rebuilds them.
void hex_split_layers(hex_kernel *kernel, hex_split_cache &cache, hex_mesh *mesh, int n);
// The first of the n - 1 vertices cutting edge (a, b) (index of a below
// b's) into n equal parts, the others chained through `ball` from a to b;
// made once per edge. None when n < 2.
hex_vertex *hex_split_edge(hex_kernel *kernel, hex_split_cache &cache, hex_mesh *mesh, hex_vertex *a, hex_vertex *b,
                           int n);

#endif
