#ifndef QV_HYB_TEST_KIT_MIXED_MESH_CHECK_H
#define QV_HYB_TEST_KIT_MIXED_MESH_CHECK_H

// A checker for mixed-element meshes, written apart from the hybrid
// library so that it can judge it. Elements are lists of point numbers:
// tetrahedra (4), pyramids (base 0-3, apex 4), prisms (bottom 0-2, top
// 3-5) and hexahedra (bottom 0-3, top 4-7), oriented so that the bottom's
// right-hand normal points at the top (a tetrahedron: 3 lies on the
// normal side of 0, 1, 2).
//
// - Validity: every corner sub-tetrahedron of distinct points has positive
//   volume (exact sign). A record with repeated points (a prism stored as a
//   hexahedron, a collapsed column) is judged as the shape its distinct
//   points make; a record with no sub-tetrahedron of distinct points left
//   is counted as collapsed.
// - Optionally each point is first replaced by following `link` (-1 ends)
//   as the compaction does.
// - Conformity: faces matched by vertex sets, a quadrangle only against a
//   quadrangle; a face met once is boundary, more than twice is an error,
//   and the two elements of a shared face must lie on its two sides (both
//   on one side: the mesh folds there, each element valid on its own).
// - Volume: summed face by face (divergence), a quadrangle as the mean of
//   its two diagonal splits, so that a warped face shared by two elements
//   cancels exactly.

#include <array>
#include <string>
#include <vector>

namespace hyb_kit {

struct Mesh {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int, 4>> tetrahedra;
  std::vector<std::array<int, 5>> pyramids;
  std::vector<std::array<int, 6>> prisms;
  std::vector<std::array<int, 8>> hexahedra;
  std::vector<int> link;  // per point, -1 none; empty: no links
};

struct Report {
  int elements = 0;
  int inverted = 0;   // with a non-positive corner sub-tetrahedron
  int collapsed = 0;  // no distinct sub-tetrahedron left
  int bad_index = 0;  // a point number out of range
  int overshared_faces = 0;
  int folded_faces = 0;  // shared by two elements on the same side of it
  std::vector<std::vector<int>> boundary;  // faces met once, as oriented outwards
  double volume = 0;                       // sum of the element volumes
  double boundary_volume = 0;              // the same from the boundary faces alone
  std::vector<std::string> faults;         // the first few, for messages
  bool valid() const { return inverted == 0 && bad_index == 0 && overshared_faces == 0 && folded_faces == 0; }
};

Report check(const Mesh &mesh, bool follow_links = false);

}  // namespace hyb_kit

#endif
