#ifndef QV_HEX_ANISOTROPIC_LAYERS_H
#define QV_HEX_ANISOTROPIC_LAYERS_H

// Anisotropic inner layers: inside each enabled axis's slab, the hexahedra
// of the base octree level whose parallel edges run along the axis (and,
// to stay conforming, every hexahedron sharing one of those edges) are cut
// into n thin layers along them; the next finer level gets half as many,
// while at least two remain.

#include <cstdint>

#include "common/containers/chain_table.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

// Cut edges: each edge is cut once, its new vertices found again by the
// hexahedra that share it. Blocks come from chunk list 0.
struct hex_split_cache {
  // Vertices by their place in the mesh's array.
  struct record {
    std::int32_t low, high;  // the edge, lower `index` first
    std::int32_t first;      // its first new vertex; the others follow by `ball`
    std::uint32_t next;      // in the bucket
  };
  qv::chain_table<record> table;
  hex_tracked_blocks tracked;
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
