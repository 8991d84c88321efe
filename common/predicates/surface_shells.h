#ifndef QV_SURFACE_SHELLS_H
#define QV_SURFACE_SHELLS_H

// The solids of a surface that names none: its closed shells, each either
// the outer skin of a solid or the wall of a cavity, told apart by how many
// other shells enclose it (an even number: a solid's skin). Numbers are
// 1-based, as the mesh's.

#include <vector>

namespace qv {

struct solid_shell {
  int seed = 0;         // the shell's first triangle in the surface's order
  int orientation = 0;  // +1: the solid lies on the side the seed's normal points to; -1 the other
};

// xyz: 3 nv coordinates (vertex i at 3 (i - 1)); corners: 3 nt 1-based
// vertex numbers. One entry per solid's skin, in the order of their seeds.
// Empty when the surface holds fewer than two solids, when a shell is open,
// non-manifold or turned against itself (the meshers' own checks name those
// faults), on a corner out of range, or when memory runs out.
std::vector<solid_shell> find_solid_shells(const double *xyz, int nv, const int *corners, int nt);

}  // namespace qv

#endif
