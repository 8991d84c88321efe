#ifndef QV_TETRA_VOLUME_QUALITY_H
#define QV_TETRA_VOLUME_QUALITY_H

// The quality of a tetrahedral mesh as the tests and benchmarks report it:
// the normalised quality 0.2041242 x longest edge x (sum of the face
// cross-product norms) / 6V (1 for the regular element), its worst and mean,
// and the smallest dihedral angle.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/mesh.h"

namespace tetra_kit {

struct VolumeQuality {
  double worst = 0, mean = 0, min_dihedral = 180;
  std::int64_t elements = 0;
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

}  // namespace tetra_kit

#endif
