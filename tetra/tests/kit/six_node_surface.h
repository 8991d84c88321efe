#ifndef QV_TETRA_TESTS_SIX_NODE_SURFACE_H
#define QV_TETRA_TESTS_SIX_NODE_SURFACE_H

// Closed surfaces given as six-node triangles for the quadratic tests and
// benchmarks: a node on every edge, placed by a projection onto the exact
// surface.

#include <array>
#include <functional>
#include <vector>

#include "quorvane/mesh.h"
#include "testing/surface_io.h"

namespace tetra_kit {

using Point = std::array<double, 3>;
using Projection = std::function<Point(Point)>;

// An in-memory surface of context: the vertices of s, then one node per
// edge (the projected midpoint), numbered in order of first use over the
// triangles; every triangle carries its three nodes (type 2003) for its
// edges (1,2), (2,3), (3,1). points receives every vertex and node.
quorvane_mesh_t *six_node_surface(quorvane_context_t *context, const qv_surfaces::Surface &s,
                                  const Projection &project, std::vector<Point> &points);

// The projection onto the unit sphere about the origin.
Point on_unit_sphere(Point p);

}  // namespace tetra_kit

#endif
