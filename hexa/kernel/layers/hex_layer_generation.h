#ifndef QV_HEX_LAYER_GENERATION_H
#define QV_HEX_LAYER_GENERATION_H

// The boundary layers of the finished hexahedral mesh: the hexahedra on
// layer surfaces get their roles, the edges leaving the wall are
// straightened, every wall vertex is pushed into the volume along a column
// of layer vertices and the gap is filled (stacks under regular
// hexahedra, fans round rims, stars of pyramids under corners); where a
// layer surface meets an imprinted one the layers go on along it.

#include <cstdint>

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

// Per vertex of the mesh at the phase start (1-based): the direction and
// length of an imprinting column, and the layer surface it carries.
struct hex_layer_vertex {
  double direction[3];
  double length;
  std::int32_t contributions;
  std::int32_t imprint_ref;  // layer surface id of an imprinting vertex, 0: none
};

// Hexahedron `layer_kind` values.
enum : std::int32_t { kHexLayerNone = 0, kHexLayerRegular, kHexLayerWedge, kHexLayerImprinting, kHexLayerImprinted,
                      kHexLayerCorner };

// Sets every hexahedron's role, the rim and imprinting vertex marks, the
// imprinting vertices' surface, and makes room for the corner pyramids.
void hex_find_layer_candidates(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface,
                               hex_layer_vertex *layer_vertices);
// Moves the far end of each edge leaving a layer face onto the face's
// mean normal at its wall end, unless a hexahedron round it would fall
// below `threshold`.
void hex_orthogonalise_boundary_edges(hex_kernel *kernel, hex_mesh *mesh, double threshold);
// The imprinting columns and every new element; an inconsistency stops the
// run (-4007220 with the hexahedron and the case in the error integers).
void hex_generate_layer_hexas(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface,
                              hex_layer_vertex *layer_vertices);
// Pyramids of the mesh with a flat or inverted part (as face pyramids
// from their centre).
std::int64_t hex_count_invalid_pyramids(const hex_mesh *mesh);
// The phase: candidates, straightening, generation, the pushed-in
// hexahedra moved onto their column tops, topology rebuilt, inverted
// elements reported.
void hex_boundary_layers_generation(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface, double threshold);

#endif
