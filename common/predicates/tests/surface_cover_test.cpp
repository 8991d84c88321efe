// Whether a volume mesh covers its surface: the triangles of a shell left
// unfilled are named, exactly for a mesh that keeps the surface's triangles
// and by nearness for one whose boundary only approaches them.

#include "common/predicates/surface_cover.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// Two unit tetrahedra's skins, the second moved by 10 along x: vertices
// 1-4 and 5-8, triangles 1-4 and 5-8.
struct Skins {
  std::vector<double> xyz;
  std::vector<int> corners;
};

Skins two_tetrahedra() {
  Skins s;
  const double corner[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 2; ++k)
    for (const auto &c : corner) s.xyz.insert(s.xyz.end(), {c[0] + 10 * k, c[1], c[2]});
  const int faces[4][3] = {{1, 3, 2}, {1, 2, 4}, {1, 4, 3}, {2, 3, 4}};
  for (int k = 0; k < 2; ++k)
    for (const auto &f : faces)
      for (int v : f) s.corners.push_back(v + 4 * k);
  return s;
}

// The faces of OUTPUT's elements told to a cover of S.
qv::uncovered_triangles cover(const Skins &s, const std::vector<double> &output,
                              const std::vector<std::array<int, 3>> &faces) {
  qv::triangle_face_cover c(s.xyz.data(), static_cast<int>(s.xyz.size() / 3), s.corners.data(),
                            static_cast<int>(s.corners.size() / 3), output.data(),
                            static_cast<int>(output.size() / 3));
  for (const auto &f : faces) c.face(f[0], f[1], f[2]);
  return c.result();
}

TEST(SurfaceCover, TrianglesOfAShellLeftUnfilledAreNamed) {
  const Skins s = two_tetrahedra();
  // The output: the first tetrahedron alone, its vertices numbered from
  // the last (the places match, not the numbers).
  std::vector<double> out;
  for (int v = 4; v >= 1; --v) out.insert(out.end(), s.xyz.begin() + 3 * (v - 1), s.xyz.begin() + 3 * v);
  const std::vector<std::array<int, 3>> one = {{4, 3, 2}, {4, 3, 1}, {4, 2, 1}, {3, 2, 1}};
  qv::uncovered_triangles found = cover(s, out, one);
  EXPECT_TRUE(found.complete);
  EXPECT_EQ(found.count, 4);
  EXPECT_EQ(found.first, (std::vector<int>{5, 6, 7, 8}));
  // Both tetrahedra: covered. A vertex one rounding off its place is not
  // the input's, and its triangles are named.
  std::vector<double> both = s.xyz;
  std::vector<std::array<int, 3>> faces;
  for (int k = 0; k < 2; ++k)
    for (const auto &f : one) faces.push_back({5 - f[0] + 4 * k, 5 - f[1] + 4 * k, 5 - f[2] + 4 * k});
  EXPECT_EQ(cover(s, both, faces).count, 0);
  both[3 * 7 + 2] = std::nextafter(1.0, 2.0);  // vertex 8, (10, 0, 1)
  found = cover(s, both, faces);
  EXPECT_EQ(found.count, 3);
  EXPECT_EQ(found.first, (std::vector<int>{6, 7, 8}));
  // No element: nothing is covered.
  EXPECT_EQ(cover(s, both, {}).count, 8);
  // A triangle listed twice is covered by the one face.
  Skins twice = s;
  twice.corners.insert(twice.corners.end(), {1, 3, 2});
  EXPECT_EQ(cover(twice, s.xyz, faces).count, 0);
}

TEST(SurfaceCover, ABoundaryThatApproachesTheSurfaceMeetsItsTriangles) {
  const Skins s = two_tetrahedra();
  // Boundary vertices near the first tetrahedron only (moved by 0.1).
  std::vector<double> out;
  for (int v = 1; v <= 4; ++v)
    for (int a = 0; a < 3; ++a) out.push_back(s.xyz[3 * (v - 1) + a] + 0.1);
  const std::vector<int> boundary = {1, 2, 3, 4};
  qv::uncovered_triangles found =
      qv::find_triangles_unreached(s.xyz.data(), 8, s.corners.data(), 8, out.data(), 4, boundary, 0.5);
  EXPECT_EQ(found.count, 4);
  EXPECT_EQ(found.first, (std::vector<int>{5, 6, 7, 8}));
  // With the second's too, every triangle is met.
  for (int v = 5; v <= 8; ++v)
    for (int a = 0; a < 3; ++a) out.push_back(s.xyz[3 * (v - 1) + a]);
  EXPECT_EQ(qv::find_triangles_unreached(s.xyz.data(), 8, s.corners.data(), 8, out.data(), 8,
                                         {1, 2, 3, 4, 5, 6, 7, 8}, 0.5)
                .count,
            0);
}

TEST(SurfaceCover, AShellIsUnfilledOnlyWhenNoneOfItIsReached) {
  const Skins s = two_tetrahedra();
  EXPECT_TRUE(qv::only_whole_shells(s.corners.data(), 8, 8, {5, 6, 7, 8}));
  EXPECT_TRUE(qv::only_whole_shells(s.corners.data(), 8, 8, {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(qv::only_whole_shells(s.corners.data(), 8, 8, {5, 6, 7}));
  EXPECT_FALSE(qv::only_whole_shells(s.corners.data(), 8, 8, {1, 5, 6, 7, 8}));
}

TEST(SurfaceCover, FacesMadeInPlaceOfASideMustCoverItAndStayOnIt) {
  // The input: a unit square side (triangles 1, 2) of z = 0. The output
  // remade it as four triangles round an inner vertex (5) and a
  // quadrangle face of z = 0 beside it (vertices 6, 7) covering nothing.
  const std::vector<double> in = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const std::vector<int> corners = {1, 2, 3, 1, 3, 4};
  std::vector<double> out = in;
  out.insert(out.end(), {0.7, 0.5, 0, 2, 0, 0, 2, 1, 0});
  const auto remade = [](int skip) {
    std::vector<qv::made_face> faces;
    const int ring[4] = {1, 2, 3, 4};
    for (int j = 0; j < 4; ++j)
      if (j != skip) faces.push_back({{ring[j], ring[(j + 1) % 4], 5, 0}, true});
    return faces;
  };
  const auto sides = [&](const std::vector<qv::made_face> &faces) {
    return qv::find_sides_uncovered(in.data(), 4, corners.data(), 2, {1, 2}, out.data(), 7, faces);
  };
  qv::side_cover found = sides(remade(-1));
  EXPECT_EQ(found.unreached.count, 0);
  EXPECT_EQ(found.off_surface, 0);
  EXPECT_DOUBLE_EQ(found.replaced_area, 1);
  EXPECT_DOUBLE_EQ(found.made_area, 1);
  // A piece left out: the triangle whose centroid it held is named, and
  // the area falls short.
  found = sides(remade(3));
  EXPECT_EQ(found.unreached.first, (std::vector<int>{2}));
  EXPECT_DOUBLE_EQ(found.made_area, 0.65);
  // A face met once off the side is counted with its distance; between two
  // regions it is only left out of the area.
  std::vector<qv::made_face> faces = remade(-1);
  faces.push_back({{2, 6, 7, 3}, true});
  found = sides(faces);
  EXPECT_EQ(found.off_surface, 1);
  EXPECT_DOUBLE_EQ(found.off_by, 1);
  faces.back().once = false;
  found = sides(faces);
  EXPECT_EQ(found.off_surface, 0);
  EXPECT_DOUBLE_EQ(found.made_area, 1);
  // The inner vertex lifted by a millionth of the diagonal and a
  // bit: every face on it is off.
  out[3 * 4 + 2] = 1.5e-6 * std::sqrt(2.0);
  found = sides(remade(-1));
  EXPECT_EQ(found.off_surface, 4);
}

}  // namespace
