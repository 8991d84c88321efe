#ifndef QV_DEMO_TEST_SURFACE_CHECKER_H
#define QV_DEMO_TEST_SURFACE_CHECKER_H

// Checks of a triangulated closed surface against the solid it meshes:
// sides shared by exactly two triangles running opposite ways, enclosed
// volume, vertices on the analytic surfaces, no crossing triangles, and
// periodic caps whose vertices match by a translation.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"

namespace demo_test {

using vec3 = std::array<double, 3>;

struct surface {
  std::vector<vec3> vertices;
  std::vector<std::array<int, 3>> triangles;  // 0-based vertex indices
};

// The triangles of a mesh (other elements are ignored).
surface read_surface(quorvane_mesh_t *mesh);
// An in-memory mesh of the surface in the context.
quorvane_mesh_t *make_mesh(quorvane_context_t *context, const surface &s);

struct surface_report {
  int free_sides = 0;          // sides of one triangle
  int non_manifold_sides = 0;  // sides of three or more
  int misoriented_sides = 0;   // sides two triangles run the same way
  int crossing_pairs = 0;      // triangles with no common vertex that meet
  int off_surface = 0;         // vertices farther than the tolerance
  double volume = 0.0;         // enclosed, positive for outward normals
  std::string text() const;
};

// Distance of a point to the solid's boundary.
using distance_fn = std::function<double(const vec3 &)>;

surface_report check_surface(const surface &s, const distance_fn &distance, double tolerance);

// Every vertex on cap a (on_a) has its image by `shift` among the vertices
// on cap b, and the other way round; the number of vertices unmatched.
int unmatched_cap_vertices(const surface &s, const std::function<bool(const vec3 &)> &on_a,
                           const std::function<bool(const vec3 &)> &on_b, const vec3 &shift,
                           double tolerance);

double diagonal(const surface &s);

}  // namespace demo_test

#endif
