#ifndef QV_SURFACE_COVER_H
#define QV_SURFACE_COVER_H

// Whether a volume mesh covers the surface it was made from: every input
// triangle a face of an element (a mesher that keeps the surface), or at
// least met by the mesh's boundary (one that approximates it, as
// hexahedra do). A shell left unfilled fails both. Numbers are 1-based, as
// the mesh's; vertices are matched by their places, bit for bit.

#include <array>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace qv {

struct uncovered_triangles {
  long count = 0;          // input triangles not covered
  std::vector<int> first;  // the first of them, in the input's order (at most kListed)
  bool complete = true;    // false when memory ran out: nothing was checked
  static constexpr int kListed = 8;
};

// The input's triangles, told the output's element faces one by one: its
// memory grows with the input, not the mesh. in_xyz, out_xyz: 3 n
// coordinates (vertex i at 3 (i - 1)); in_corners: 3 in_nt vertex numbers.
class triangle_face_cover {
 public:
  triangle_face_cover(const double *in_xyz, int in_nv, const int *in_corners, int in_nt, const double *out_xyz,
                      int out_nv);
  // A triangular face of an output element (output vertex numbers).
  void face(int a, int b, int c);
  // The input triangles no face met.
  uncovered_triangles result() const;

 private:
  struct key_hash {
    std::size_t operator()(const std::array<int, 3> &k) const;
  };
  std::unordered_map<std::array<int, 3>, int, key_hash> wanted_;  // sorted output corners -> first triangle
  std::vector<char> met_;                                          // per input triangle (0-based)
  std::vector<int> twin_;  // a triangle's next with the same corners, -1 for none (0-based)
  int nt_ = 0;
  bool complete_ = true;
};

// The same for a mesh whose boundary lies near the surface, not on its
// triangles: a triangle is met when a vertex of BOUNDARY (output vertex
// numbers) lies within twice the longest side of the input and of the
// boundary's sides (BOUNDARY_SIDE) from its centroid.
uncovered_triangles find_triangles_unreached(const double *in_xyz, int in_nv, const int *in_corners,
                                             int in_nt, const double *out_xyz, int out_nv,
                                             const std::vector<int> &boundary, double boundary_side);

}  // namespace qv

#endif
