#ifndef QV_HEX_BOUNDARY_LAYERS_H
#define QV_HEX_BOUNDARY_LAYERS_H

// The boundary layers' plan: per group of layer surfaces, the physical
// layers (scaled down where the boundary hexahedra are small), blending
// layers up to the boundary size, an even total, and groups that meet
// made equal.

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

// Vertex marks of the layer generation: on the rim where a layer surface
// meets another one, and carrying imprinted layers.
constexpr std::uint8_t kHexRimVertex = 0x80, kHexImprintingVertex = 0x40;
constexpr int kHexProjectionPool = 8;  // vertex targets

// Fills the computed fields of every group from its request, the kernel's
// `max_layers` and `layer_element_estimate` (which size the reallocation),
// and reports each group with boundary hexahedra. `surface`: the input,
// whose triangle references are the surface ids.
void hex_prepare_boundary_layers(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface);

// Appends the column of layer vertices from `wall` towards `target`
// (physical layers of the surface's group, shrunk to half the column when
// longer, then blending layers growing geometrically so that with the rest
// of the pushed-in hexahedron they fill it) and chains them: a vertex's
// `index` of -k says the column goes on with vertex k, the last keeps its
// own number. A full vertex table stops the run (-4003010).
void hex_insert_layer_column(hex_kernel *kernel, hex_mesh *mesh, hex_vertex *wall, const hex_vertex *target,
                             int surface_id);
// The same along a unit `direction` over `length`. `imprinting`: the
// vertices wait for a target (kind 5, rim mark, a zeroed projection).
void hex_insert_layer_column_along(hex_kernel *kernel, hex_mesh *mesh, hex_vertex *wall, const double *direction,
                                   double length, int surface_id, bool imprinting);
// The ratio r in [0, 10] for which height * (r + r^2 + ... + r^terms)
// fills `length`, by bisection to 1e-4.
double hex_layer_ratio(double height, int terms, double length);

#endif
