#ifndef QV_SURFACE_COVER_H
#define QV_SURFACE_COVER_H

// Whether a volume mesh covers the surface it was made from: every input
// triangle a face of an element (a mesher that keeps the surface), or at
// least met by the mesh's boundary (one that approximates it, as
// hexahedra do). A shell left unfilled fails both. Numbers are 1-based, as
// the mesh's; vertices are matched by their places, bit for bit.

#include <array>
#include <vector>

namespace qv {

struct uncovered_triangles {
  long count = 0;          // input triangles not covered
  std::vector<int> first;  // the first of them, in the input's order (at most kListed)
  bool complete = true;    // false when memory ran out: nothing was checked
  static constexpr int kListed = 8;
};

// in_xyz, out_xyz: 3 n coordinates (vertex i at 3 (i - 1)); in_corners: 3
// in_nt vertex numbers; faces: the output elements' triangular faces, each
// listed at least once (a face listed twice is an inner one).
uncovered_triangles find_triangles_not_faces(const double *in_xyz, int in_nv, const int *in_corners,
                                             int in_nt, const double *out_xyz, int out_nv,
                                             const std::vector<std::array<int, 3>> &faces);

// The same for a mesh whose boundary lies near the surface, not on its
// triangles: a triangle is met when a vertex of BOUNDARY (output vertex
// numbers) lies within twice the longest side of the input and of the
// boundary's sides (BOUNDARY_SIDE) from its centroid.
uncovered_triangles find_triangles_unreached(const double *in_xyz, int in_nv, const int *in_corners,
                                             int in_nt, const double *out_xyz, int out_nv,
                                             const std::vector<int> &boundary, double boundary_side);

}  // namespace qv

#endif
