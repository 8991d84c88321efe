#ifndef QV_SURFACE_COVER_H
#define QV_SURFACE_COVER_H

// Whether a volume mesh covers the surface it was made from: every input
// triangle a face of an element (a mesher that keeps the surface), or lying
// under the faces of the mesh's boundary that it made in their place (a side
// remeshed where layers end on it), or at least met by the mesh's boundary
// (one that approximates it, as hexahedra do). The boundary is the faces met
// once and those between two regions. A shell left unfilled fails all three.
// Numbers are 1-based, as the mesh's; vertices are matched by their places,
// bit for bit.

#include <array>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace qv {

struct uncovered_triangles {
  long count = 0;          // input triangles not covered
  std::vector<int> first;  // the first of them, in the input's order (at most kListed)
  std::vector<int> every;  // all of them, in the input's order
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
  // All of them, in order.
  std::vector<int> unmet() const;
  // Whether (a, b, c) are the corners of an input triangle.
  bool is_input_triangle(int a, int b, int c) const;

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
// boundary's sides (BOUNDARY_SIDE) from its centroid; that distance in
// *REACH when given.
uncovered_triangles find_triangles_unreached(const double *in_xyz, int in_nv, const int *in_corners,
                                             int in_nt, const double *out_xyz, int out_nv,
                                             const std::vector<int> &boundary, double boundary_side,
                                             double *reach = nullptr);

// The input's connected pieces (triangles joined by their corners) that
// hold none but the triangles listed (1-based, increasing): a shell no
// element reached.
bool only_whole_shells(const int *in_corners, int in_nv, int in_nt, const std::vector<int> &listed);

// How far the faces a mesh made in place of input triangles may stray: a
// share of the input's bounding-box diagonal off the input's triangles, and
// of the area they replace.
inline constexpr double kSideDistance = 1e-6;
inline constexpr double kSideArea = 1e-6;

// A boundary face of the output made in place of input triangles: its
// corners (output numbers, the fourth 0 for a triangle), and whether it is
// met once (else it lies between two regions and counts only where it lies
// on the surface).
struct made_face {
  std::array<int, 4> corners{};
  bool once = true;
};

struct side_cover {
  uncovered_triangles unreached;  // triangles of UNMET on no face
  long off_surface = 0;           // faces met once off the triangles of UNMET
  double off_by = 0;              // the farthest of them, its distance
  double replaced_area = 0;       // UNMET's area
  double made_area = 0;           // the area of the faces on it
};

// Whether FACES cover the input triangles UNMET (1-based): each triangle's
// centroid on a face, each face met once on those triangles (corners and
// centroid within kSideDistance of the diagonal), the faces on them the
// triangles' area within kSideArea.
side_cover find_sides_uncovered(const double *in_xyz, int in_nv, const int *in_corners, int in_nt,
                                const std::vector<int> &unmet, const double *out_xyz, int out_nv,
                                const std::vector<made_face> &faces);

}  // namespace qv

#endif
