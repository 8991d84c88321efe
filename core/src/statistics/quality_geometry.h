#ifndef QV_QUALITY_GEOMETRY_H
#define QV_QUALITY_GEOMETRY_H

// Element quality measures as pure functions of the vertex coordinates, in
// the element vertex order of the mesh. The exported measures, the validity
// tests and the size-map creator all compute through these.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "common/numerics/vec.h"

namespace qv::quality {

using Vec3 = vec3;

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline constexpr double kDegreesPerRadian = 57.29577951308232;
// The dihedral angles keep the historical -180/3.141593 factor, so the
// regular tetrahedron reads 70.5287914 and its skew about 1.7e-7.
inline constexpr double kDihedralFactor = -57.29577319531843;
inline constexpr double kRegularDihedral = 70.5287794;

// Signed volume of (a, b, c, d): positive when d lies on the side towards
// which (b - a) x (c - a) points.
inline double signed_volume(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d) {
  return dot(b - a, cross(c - a, d - a)) * 0.16666666666666666;
}

inline double triangle_area(const Vec3 &p0, const Vec3 &p1, const Vec3 &p2) {
  return 0.5 * norm(cross(p1 - p0, p2 - p0));
}

// acos of a cosine clamped to [-1, 1]: rounding on nearly flat elements must
// not turn an angle into a NaN.
inline double safe_acos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }

// Angle between u and v in degrees; 90 when either vector is zero.
inline double angle_degrees(const Vec3 &u, const Vec3 &v) {
  const double q = dot(u, u) * dot(v, v);
  const double c = q > 0 ? dot(u, v) / std::sqrt(q) : 0.0;
  return safe_acos(c) * kDegreesPerRadian;
}

// sqrt(3)/12 h_max p / A: 1 for the equilateral triangle, +inf when flat.
inline double triangle_aspect_ratio(const Vec3 &p0, const Vec3 &p1, const Vec3 &p2) {
  const double a = dist(p0, p1), b = dist(p1, p2), c = dist(p2, p0);
  const double area = triangle_area(p0, p1, p2);
  if (area == 0) return kInfinity;
  return 0.14433756729740646 * std::max({a, b, c}) * (a + b + c) / area;
}

inline double triangle_inverse_aspect_ratio(const Vec3 &p0, const Vec3 &p1, const Vec3 &p2) {
  const double a = dist(p0, p1), b = dist(p1, p2), c = dist(p2, p0);
  const double area = triangle_area(p0, p1, p2);
  if (!(area > 0)) return 0;
  return area / (0.14433756729740646 * std::max({a, b, c}) * (a + b + c));
}

// Angles at P1, P2, P0, in this order.
inline void triangle_angles(const Vec3 &p0, const Vec3 &p1, const Vec3 &p2, double out[3]) {
  out[0] = angle_degrees(p0 - p1, p2 - p1);
  out[1] = angle_degrees(p1 - p2, p0 - p2);
  out[2] = angle_degrees(p2 - p0, p1 - p0);
}

// max((max - ideal) / (180 - ideal), (ideal - min) / ideal) over the angles.
inline double equiangle_skew(std::span<const double> angles, double ideal) {
  const auto [lo, hi] = std::minmax_element(angles.begin(), angles.end());
  return std::max((*hi - ideal) / (180.0 - ideal), (ideal - *lo) / ideal);
}

// Corner angles at P1, P2, P3, P0, in this order.
inline void quadrangle_angles(std::span<const Vec3, 4> p, double out[4]) {
  for (int j = 0; j < 4; ++j) {
    const int k = (j + 1) % 4;
    out[j] = angle_degrees(p[(k + 3) % 4] - p[k], p[(k + 1) % 4] - p[k]);
  }
}

// 6 / (sqrt(6) (2 + sqrt(2))) scales the worst corner triangle of a square to 1.
inline constexpr double kQuadrangleCornerScale = 0.7174389352143008;

inline double quadrangle_worst_corner(std::span<const Vec3, 4> p) {
  double worst = -kInfinity;
  for (int k = 0; k < 4; ++k)
    worst = std::max(worst, triangle_aspect_ratio(p[k], p[(k + 1) % 4], p[(k + 2) % 4]));
  return worst;
}

inline double quadrangle_aspect_ratio(std::span<const Vec3, 4> p) {
  return kQuadrangleCornerScale * quadrangle_worst_corner(p);
}

inline double quadrangle_inverse_aspect_ratio(std::span<const Vec3, 4> p) {
  return 1.0 / (kQuadrangleCornerScale * quadrangle_worst_corner(p));
}

// (1 + cos of the fold) / 2 over each diagonal, the smaller of the two: 1
// when flat and convex, 0.5 when a corner triangle is degenerate.
inline double quadrangle_planarity(std::span<const Vec3, 4> p) {
  auto fold = [&](int a, int b, int c, int d) {
    const Vec3 n1 = normalized(cross(p[b] - p[a], p[c] - p[a]));
    const Vec3 n2 = normalized(cross(p[c] - p[a], p[d] - p[a]));
    return (1.0 + dot(n1, n2)) / 2.0;
  };
  return std::min(fold(0, 1, 2, 3), fold(1, 2, 3, 0));
}

inline double tetrahedron_volume(std::span<const Vec3, 4> p) { return signed_volume(p[0], p[1], p[2], p[3]); }

inline double tetrahedron_edge_square_sum(std::span<const Vec3, 4> p) {
  return dist2(p[0], p[1]) + dist2(p[1], p[2]) + dist2(p[0], p[2]) +
         dist2(p[0], p[3]) + dist2(p[1], p[3]) + dist2(p[2], p[3]);
}

// Dihedral angles at P0P1, P1P2, P0P2, P1P3, P0P3, P2P3. The face normals
// all point inwards for a positive tetrahedron and all outwards for an
// inverted one, so the angles do not depend on the orientation.
inline void tetrahedron_angles(std::span<const Vec3, 4> p, double out[6]) {
  const Vec3 n[4] = {
      normalized(cross(p[1] - p[0], p[2] - p[0])),  // F1 = P0 P1 P2
      normalized(cross(p[3] - p[0], p[1] - p[0])),  // F2 = P0 P1 P3
      normalized(cross(p[3] - p[1], p[2] - p[1])),  // F3 = P1 P2 P3
      normalized(cross(p[2] - p[0], p[3] - p[0])),  // F4 = P0 P2 P3
  };
  static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (int j = 0; j < 6; ++j)
    out[j] = 180.0 + kDihedralFactor * safe_acos(dot(n[kPairs[j][0]], n[kPairs[j][1]]));
}

struct TetrahedronShape {
  double volume, longest_edge, face_area_sum;
};

inline TetrahedronShape tetrahedron_shape(std::span<const Vec3, 4> p) {
  const double longest = std::sqrt(
      std::max({dist2(p[0], p[1]), dist2(p[1], p[2]), dist2(p[0], p[2]),
                dist2(p[0], p[3]), dist2(p[1], p[3]), dist2(p[2], p[3])}));
  const double faces = triangle_area(p[0], p[1], p[2]) + triangle_area(p[0], p[1], p[3]) +
                       triangle_area(p[1], p[2], p[3]) + triangle_area(p[0], p[2], p[3]);
  return {tetrahedron_volume(p), longest, faces};
}

// sqrt(6)/36 h_max F / V: 1 for the regular tetrahedron, +inf when V <= 0.
inline double tetrahedron_aspect_ratio(std::span<const Vec3, 4> p) {
  const TetrahedronShape s = tetrahedron_shape(p);
  if (!(s.volume > 0)) return kInfinity;
  return 0.06804138174397717 * s.longest_edge * s.face_area_sum / s.volume;
}

inline double tetrahedron_inverse_aspect_ratio(std::span<const Vec3, 4> p) {
  const TetrahedronShape s = tetrahedron_shape(p);
  if (!(s.volume > 0)) return 0;
  return s.volume / (0.06804138174397717 * s.longest_edge * s.face_area_sum);
}

inline double tetrahedron_shape_factor(std::span<const Vec3, 4> p) {
  return 124.70765814495915 * tetrahedron_volume(p) / std::pow(tetrahedron_edge_square_sum(p), 1.5);
}

// Decomposition of a volume element into tetrahedra and its edges: V_min is
// the smallest signed volume of the tetrahedra, S the sum of the squared
// edge lengths.
struct Decomposition {
  std::span<const std::array<int, 4>> tetrahedra;
  std::span<const std::array<int, 2>> edges;
};

inline constexpr std::array<int, 4> kTetrahedronTets[] = {{0, 1, 2, 3}};
inline constexpr std::array<int, 2> kTetrahedronEdges[] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
inline constexpr std::array<int, 4> kPyramidTets[] = {{0, 1, 3, 4}, {1, 2, 3, 4}, {3, 0, 2, 4}, {0, 1, 2, 4}};
inline constexpr std::array<int, 2> kPyramidEdges[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0},
                                                       {0, 4}, {1, 4}, {2, 4}, {3, 4}};
inline constexpr std::array<int, 4> kPrismTets[] = {{0, 2, 5, 4}, {5, 3, 0, 4}, {0, 1, 2, 4},
                                                    {3, 1, 0, 5}, {1, 3, 4, 5}, {0, 1, 2, 5}};
inline constexpr std::array<int, 2> kPrismEdges[] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5},
                                                     {5, 3}, {0, 3}, {1, 4}, {2, 5}};
// The two five-tetrahedron splits: eight corners and two central ones.
inline constexpr std::array<int, 4> kHexahedronTets[] = {
    {0, 1, 3, 4}, {1, 2, 3, 6}, {4, 3, 7, 6}, {4, 5, 1, 6}, {4, 1, 3, 6},
    {4, 5, 0, 7}, {7, 5, 2, 6}, {0, 2, 3, 7}, {0, 1, 2, 5}, {0, 5, 2, 7}};
inline constexpr std::array<int, 2> kHexahedronEdges[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

inline constexpr Decomposition kTetrahedronSplit{kTetrahedronTets, kTetrahedronEdges};
inline constexpr Decomposition kPyramidSplit{kPyramidTets, kPyramidEdges};
inline constexpr Decomposition kPrismSplit{kPrismTets, kPrismEdges};
inline constexpr Decomposition kHexahedronSplit{kHexahedronTets, kHexahedronEdges};

inline double min_volume(const Decomposition &d, std::span<const Vec3> p) {
  double v = kInfinity;
  for (const auto &t : d.tetrahedra) v = std::min(v, signed_volume(p[t[0]], p[t[1]], p[t[2]], p[t[3]]));
  return v;
}

inline double edge_square_sum(const Decomposition &d, std::span<const Vec3> p) {
  double s = 0;
  for (const auto &e : d.edges) s += dist2(p[e[0]], p[e[1]]);
  return s;
}

// constant V_min / S^1.5: the shape factor of pyramids, prisms and hexahedra.
inline double shape_factor(const Decomposition &d, double constant, std::span<const Vec3> p) {
  return constant * min_volume(d, p) / std::pow(edge_square_sum(d, p), 1.5);
}

inline constexpr double kPyramidShapeConstant = 187.35294757360376;
inline constexpr double kPrismShapeConstant = 187.06148721743872;
inline constexpr double kHexahedronShapeConstant = 249.41531628991834;  // 144 sqrt(3)

// Deliberately unguarded: an inverted hexahedron gives a negative ratio.
inline double hexahedron_aspect_ratio(std::span<const Vec3, 8> p) {
  return 0.004009376869372402 * std::pow(edge_square_sum(kHexahedronSplit, p), 1.5) /
         min_volume(kHexahedronSplit, p);
}

inline double hexahedron_inverse_aspect_ratio(std::span<const Vec3, 8> p) {
  return 1.0 / hexahedron_aspect_ratio(p);
}

// Element validity: (R - V_min) / R with R = K (S / edges)^1.5, the volume
// of the kind's reference tetrahedron for the element's mean edge length.
// 0 for the reference shape, 1 when flat, above 1 when inverted.
inline double element_validity(const Decomposition &d, double reference, std::span<const Vec3> p) {
  const double r = reference * std::pow(edge_square_sum(d, p) / static_cast<double>(d.edges.size()), 1.5);
  return (r - min_volume(d, p)) / r;
}

inline constexpr double kTetrahedronReference = 0.11785113019775793;  // sqrt(2)/12
inline constexpr double kPyramidReference = 0.12077427812594238;
inline constexpr double kPrismReference = 0.14433756729740643;  // sqrt(3)/12
inline constexpr double kHexahedronReference = 0.16666666666666666;

// Face-element test: every listed face triangle (oriented inwards) must see
// the centroid strictly on its inner side. The tetrahedron tests its volume.
inline constexpr std::array<int, 3> kPyramidFaces[] = {{0, 1, 3}, {1, 2, 3}, {0, 2, 3}, {0, 1, 2},
                                                       {0, 3, 4}, {1, 0, 4}, {2, 1, 4}, {3, 2, 4}};
inline constexpr std::array<int, 3> kPrismFaces[] = {{0, 2, 3}, {3, 2, 5}, {0, 2, 5},
                                                     {3, 0, 5}, {1, 0, 3}, {1, 3, 4}};
inline constexpr std::array<int, 3> kHexahedronFaces[] = {
    {0, 1, 3}, {1, 2, 3}, {0, 2, 3}, {0, 1, 2}, {4, 0, 7}, {0, 3, 7}, {4, 3, 7}, {0, 3, 4},
    {5, 4, 6}, {6, 4, 7}, {6, 5, 7}, {5, 4, 7}, {2, 1, 5}, {2, 5, 6}, {2, 1, 6}, {1, 5, 6},
    {1, 4, 5}, {1, 0, 4}, {1, 0, 5}, {0, 4, 5}, {2, 6, 7}, {3, 2, 7}, {3, 2, 6}, {3, 6, 7}};

inline bool faces_see_centroid(std::span<const std::array<int, 3>> faces, std::span<const Vec3> p) {
  Vec3 g;
  for (const Vec3 &q : p) g = g + q;
  const double n = static_cast<double>(p.size());
  g = {g.x / n, g.y / n, g.z / n};
  for (const auto &f : faces)
    if (!(signed_volume(p[f[0]], p[f[1]], p[f[2]], g) > 0)) return false;
  return true;
}

}  // namespace qv::quality

#endif
