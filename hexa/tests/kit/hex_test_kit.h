#ifndef QV_HEX_TEST_KIT_H
#define QV_HEX_TEST_KIT_H

// Hexahedral meshes whose answers are known, and a checker of hexahedral
// meshes that shares no code with the kernel's own walks.

#include <cstdint>

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

namespace hex_kit {

// A regular grid of nx x ny x nz unit hexahedra in the local numbering,
// linked by the kernel's face neighbours; vertex (i, j, k) is number
// 1 + i + (nx + 1) (j + (ny + 1) k). Call inside a run guard.
hex_mesh *grid(hex_kernel *kernel, int nx, int ny, int nz);
// A copy of `g` with `factor` times its counts as room (8 hexahedra more),
// linked again, balls set; `g` stays. Call inside a run guard.
hex_mesh *with_room(hex_kernel *kernel, const hex_mesh *g, int factor);
// The same grid with every inner vertex moved by up to `amount` (below 0.5)
// on each axis, from a fixed seed: corners stay valid, nothing aligned.
hex_mesh *jittered_grid(hex_kernel *kernel, int nx, int ny, int nz, double amount, unsigned seed);
// Two n x n x n blocks of unit hexahedra touching along one edge only: the
// first fills [0, n]^3, the second [n, 2n] x [n, 2n] x [0, n]; they share
// the n + 1 vertices of the line x = y = n, z in [0, n]. Balls set,
// subdomains `first` and `second`.
hex_mesh *two_blocks_on_edge(hex_kernel *kernel, int n, int first, int second);
// The grid with subdomain `left` for hexahedra of x below `cut` and `right`
// from there on.
hex_mesh *two_subdomains(hex_kernel *kernel, int nx, int ny, int nz, int cut, int left, int right);

// `wedges` hexahedra round the z axis in each of `layers` layers: wedge i
// of layer l spans the angles of rays i and i + 1, between the axis and
// radius 1 (a kite with its far corner at radius 1.5), z from l to l + 1.
// The axis vertices (0, 0, l) are numbered 1 + l; the balls of the inner
// ones hold 2 wedges hexahedra. Linked, balls set.
hex_mesh *fan(hex_kernel *kernel, int wedges, int layers);
// An octree over the box [0, 1]^3 (width 1), split uniformly down to
// `level` with its depth set. The kernel's settings must be loaded. Call
// inside a run guard.
hex_octree *uniform_octree(hex_kernel *kernel, int level);
// Splits the leaf holding `point` until that point's leaf is at `level`;
// the depth follows.
void refine_at(hex_kernel *kernel, hex_octree *octree, const double point[3], int level);

// The corners, in the local numbering, of a hexahedron a pin header's mesh
// held: its side of corners 4-7 pinned on the plane z = 2 as a dart round
// an inner corner of the input (reflex at corner 5), every corner Jacobian
// positive and the trilinear map folded between them, most at the middle
// of the edge from corner 5 to corner 6.
extern const double kFoldedDart[8][3];

// Every corner's three edges make a positive volume as in the reference
// cube; faces are used once or twice, twice exactly when linked, links
// mutual with matching faces; the boundary faces close up (no hanging
// vertex); vertices numbered by position; balls hold their vertex; no walk
// mark or transition mark is left, nor any scratch bit or word of the
// colouring and its filters. With `kept_only` the outside (subdomain 1,
// unlinked by the colouring) is left out and nothing may link to it.
// Reports through gtest assertions.
void check_mesh(const hex_mesh *mesh, bool kept_only = false);

}  // namespace hex_kit

#endif
