#ifndef QV_HEX_DUMPS_H
#define QV_HEX_DUMPS_H

// Developer dumps: points, triangles, quadrangles, octants and hexahedra
// printed through the session's messages (a printer stops at the first
// line the verbosity refuses), and temporary meshes of the octree leaves
// or of the hexahedra with the surface, handed to the caller to release.
// No stage calls them; nothing is written to files.

#include <cstdint>

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

bool hex_dump_point(hex_kernel *kernel, const double *p);
bool hex_dump_triangle(hex_kernel *kernel, const hex_triangle &t);
bool hex_dump_quadrangle(hex_kernel *kernel, const hex_quadrangle &q);
bool hex_dump_octant(hex_kernel *kernel, const hex_octant &o);
bool hex_dump_separator(hex_kernel *kernel);
// The report of hexahedron i: neighbours, boundary link, flag names and
// corners.
bool hex_dump_hexahedron(hex_kernel *kernel, const hex_mesh *mesh, std::int32_t i);
// Eight vertices and one hexahedron per leaf (subdomain 1 outside).
hex_mesh *hex_octree_leaf_mesh(hex_kernel *kernel, hex_octree *octree);
// The hexahedral mesh's vertices then the surface's, its hexahedra and the
// surface's triangles.
hex_mesh *hex_mesh_with_surface(hex_kernel *kernel, const hex_mesh *mesh, const hex_mesh *surface);

#endif
