#ifndef QV_HEX_TOPOLOGY_H
#define QV_HEX_TOPOLOGY_H

// Adjacency of the hexahedral mesh: face neighbours through a face hash,
// one hexahedron per vertex; and the octree conforming that builds the
// mesh, dual to the octree, with the 3-refinement transition templates.

#include <cstdint>

#include "hex_mesh.h"

struct hex_kernel;

// Links hexahedra across shared faces: the first `count` of `list`, or
// hexahedra 1..count of the mesh when `list` is null. Only faces without a
// neighbour take part; existing links stay.
void hex_build_face_neighbours(hex_kernel *kernel, hex_mesh *mesh, hex_hexahedron **list, std::int32_t count);
// Each vertex's `ball` becomes the last hexahedron (in order) using it.
void hex_set_vertex_balls(hex_mesh *mesh);

// Estimated vertex and hexahedron counts of the conforming (upper bounds).
void hex_conform_count(hex_kernel *kernel, hex_octree *octree, std::int64_t *vertices, std::int64_t *hexahedra);
// The conforming all-hexahedral mesh of a refined octree; the octree is
// released.
hex_mesh *hex_conform_octree(hex_kernel *kernel, hex_octree *octree, const hex_mesh *surface);

#endif
