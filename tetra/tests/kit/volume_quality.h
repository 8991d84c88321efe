#ifndef QV_TETRA_VOLUME_QUALITY_H
#define QV_TETRA_VOLUME_QUALITY_H

// The quality of a tetrahedral mesh as the tests and benchmarks report it:
// the normalised quality 0.2041242 x longest edge x (sum of the face
// cross-product norms) / 6V (1 for the regular element), its worst and mean;
// the smallest dihedral angle of each element, its minimum and 1st
// percentile; the radius ratio 3 r / R (1 for the regular element), its
// worst and mean.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/mesh.h"

namespace tetra_kit {

struct VolumeQuality {
  double worst = 0, mean = 0, min_dihedral = 180;
  double dihedral_p1 = 180;  // 1 % of the elements have a smaller angle (0.1 degree steps)
  double radius_ratio_worst = 1, radius_ratio_mean = 0;
  std::int64_t elements = 0;
  // Elements by their smallest dihedral angle, in tenths of a degree.
  std::array<std::int64_t, 1801> dihedral_classes{};
};

// A volume mesh read back from the library: coordinates (3 per vertex) and
// elements (4 vertex numbers from 1).
struct VolumeMesh {
  std::vector<double> xyz;
  std::vector<std::array<int, 4>> tets;
};

// ELEM rows of 4 numbers from 1; rows whose first number is not positive
// are skipped.
VolumeQuality measure_volume(const double *xyz, const std::int64_t *elem, std::int64_t ne);
VolumeQuality measure_volume(const VolumeMesh &mesh);
VolumeMesh read_volume(quorvane_mesh_t *mesh);
// Every element positive, no face in more than two elements, the faces in
// one element exactly the triangles of SURFACE: an empty text, or the
// first fault.
std::string check_volume_against_skin(const VolumeMesh &mesh, quorvane_mesh_t *surface);

struct SkinCheck {
  std::string fault;  // empty for a sound mesh
  double volume = 0;          // of the elements
  double enclosed_volume = 0;  // bounded by the boundary faces, oriented as the skin
  std::int64_t boundary_faces = 0;
};
// The same checks against SKIN, triangles given by vertex numbers of MESH
// from 1: every element positive, no face in more than two elements, every
// face in one element a skin triangle, the boundary closed (each of its
// edges in two boundary faces), the volume of the elements equal to the
// volume the boundary encloses taken with the skin's orientation (a mesh
// folded over itself fails it). With skin_on_boundary every skin triangle
// is a boundary face, else a skin triangle may lie between two elements
// (an inner surface) but must be a face of the mesh. The volume test is
// skipped when orientable is false (a skin not oriented consistently).
SkinCheck check_volume_skin(const VolumeMesh &mesh, const std::vector<std::array<int, 3>> &skin,
                            bool skin_on_boundary, bool orientable = true);

}  // namespace tetra_kit

#endif
