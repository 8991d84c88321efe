// The exported element quality measures: read one element through the mesh
// accessors, compute over its coordinates.

#include <algorithm>

#include "core/src/mesh/element_kinds.h"
#include "core/src/statistics/quality_geometry.h"
#include "quorvane/statistics.h"

namespace {

using qv::element_kind;
using qv::quality::Vec3;
namespace q = qv::quality;

// The extent is part of the type, so a computation that needs four points, such as
// q::quadrangle_aspect_ratio, does not compile against a kind with another vertex count.
// q::shape_factor takes a span of dynamic extent and accepts any kind.
template <element_kind Kind>
using Points = std::span<const Vec3, static_cast<std::size_t>(qv::vertex_count(Kind))>;

// Writes out only when every accessor succeeded.
template <element_kind Kind, int Values, class Compute>
int measure(const quorvane_mesh_t *mesh, int element, double *out, Compute compute) {
  // The element number is not checked here; a bad one has to surface as a status from
  // read_element.
  if (!mesh || !out) return QUORVANE_STATUS_ERROR;
  std::array<Vec3, static_cast<std::size_t>(qv::vertex_count(Kind))> points;
  // The accessor's status is passed on unchanged, and out keeps its previous contents.
  if (int status = qv::read_element(qv::mutable_mesh(mesh), Kind, element, points); status != 0)
    return status;
  // Left uninitialised, so compute must set all Values entries before they are copied out.
  double values[Values];
  // Compute has no way to report failure: a degenerate element still ends in the OK status. Three
  // collinear points have area 0, for instance, and give an aspect ratio of +inf.
  compute(points, values);
  std::copy_n(values, Values, out);
  return QUORVANE_STATUS_OK;
}

// Unpacks the points for the three-argument version; the angles arrive in the order P1, P2, P0.
// With the right angle at P0 and equal legs, o is 45, 45, 90, and the skew against 60 is max(30 /
// 120, 15 / 60) = 0.25.
void triangle_angles(Points<element_kind::triangle> p, double *o) { q::triangle_angles(p[0], p[1], p[2], o); }

}  // namespace

// name, element kind, values written, computation of o from the points p.
#define QV_QUALITY_MEASURES(X)                                                                               \
  X(triangle_area, triangle, 1, o[0] = q::triangle_area(p[0], p[1], p[2]))                                   \
  X(triangle_angles, triangle, 3, triangle_angles(p, o))                                                     \
  X(triangle_equiangle_skew, triangle, 1, double a[3]; triangle_angles(p, a);                                \
    o[0] = q::equiangle_skew(a, 60))                                                                         \
  X(triangle_aspect_ratio, triangle, 1, o[0] = q::triangle_aspect_ratio(p[0], p[1], p[2]))                   \
  X(triangle_inverse_aspect_ratio, triangle, 1, o[0] = q::triangle_inverse_aspect_ratio(p[0], p[1], p[2]))   \
  X(quadrangle_angles, quadrangle, 4, q::quadrangle_angles(p, o))                                            \
  X(quadrangle_equiangle_skew, quadrangle, 1, double a[4]; q::quadrangle_angles(p, a);                       \
    o[0] = q::equiangle_skew(a, 90))                                                                         \
  X(quadrangle_aspect_ratio, quadrangle, 1, o[0] = q::quadrangle_aspect_ratio(p))                            \
  X(quadrangle_inverse_aspect_ratio, quadrangle, 1, o[0] = q::quadrangle_inverse_aspect_ratio(p))            \
  X(quadrangle_planarity, quadrangle, 1, o[0] = q::quadrangle_planarity(p))                                  \
  X(tetrahedron_volume, tetrahedron, 1, o[0] = q::tetrahedron_volume(p))                                     \
  X(tetrahedron_angles, tetrahedron, 6, q::tetrahedron_angles(p, o))                                         \
  X(tetrahedron_equiangle_skew, tetrahedron, 1, double a[6]; q::tetrahedron_angles(p, a);                    \
    o[0] = q::equiangle_skew(a, q::kRegularDihedral))                                                        \
  X(tetrahedron_aspect_ratio, tetrahedron, 1, o[0] = q::tetrahedron_aspect_ratio(p))                         \
  X(tetrahedron_inverse_aspect_ratio, tetrahedron, 1, o[0] = q::tetrahedron_inverse_aspect_ratio(p))         \
  X(tetrahedron_shape_factor, tetrahedron, 1, o[0] = q::tetrahedron_shape_factor(p))                         \
  X(pyramid_shape_factor, pyramid, 1, o[0] = q::shape_factor(q::kPyramidSplit, q::kPyramidShapeConstant, p)) \
  X(prism_shape_factor, prism, 1, o[0] = q::shape_factor(q::kPrismSplit, q::kPrismShapeConstant, p))         \
  X(hexahedron_aspect_ratio, hexahedron, 1, o[0] = q::hexahedron_aspect_ratio(p))                            \
  X(hexahedron_inverse_aspect_ratio, hexahedron, 1, o[0] = q::hexahedron_inverse_aspect_ratio(p))            \
  X(hexahedron_shape_factor, hexahedron, 1,                                                                  \
    o[0] = q::shape_factor(q::kHexahedronSplit, q::kHexahedronShapeConstant, p))

// The lambda captures nothing, so a row's computation sees only p and o. It must write exactly the
// declared number of values: more would overrun the buffer in measure, fewer would copy out unset
// ones. The macro adds the final semicolon, which is why rows end without one.
#define QV_DEFINE_MEASURE(name, kind, values, ...)                                         \
  int quorvane_mesh_get_##name(const quorvane_mesh_t *mesh, int element, double *out) {    \
    return measure<element_kind::kind, values>(                                            \
        mesh, element, out, [](Points<element_kind::kind> p, double *o) { __VA_ARGS__; }); \
  }

extern "C" {
// Row names become exported symbols: triangle_area yields quorvane_mesh_get_triangle_area.
// QV_MEASURE_REPORTS names these functions as value sources, so a renamed row or a changed value
// count must be matched there, as with the 3 of triangle_angles.
QV_QUALITY_MEASURES(QV_DEFINE_MEASURE)
}
