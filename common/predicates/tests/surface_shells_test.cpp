// The solids a surface that names none holds: each closed shell a solid's
// skin or a cavity's wall, by how many other shells enclose it, whichever
// way its faces look.

#include <gtest/gtest.h>

#include <vector>

#include "common/predicates/surface_shells.h"

namespace {

struct Surface {
  std::vector<double> xyz;
  std::vector<int> corners;  // 1-based
};

// A cube of side `size` at `low`, outward unless `inward`, two triangles a face.
void add_cube(Surface &s, double size, double low, bool inward = false) {
  const int base = static_cast<int>(s.xyz.size() / 3);
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) s.xyz.push_back(low + size * ((i >> k) & 1));
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto &q : quads)
    for (const int t : {0, 2}) {
      const int a = q[t], b = q[(t + 1) % 4], c = q[(t + 2) % 4];
      for (int v : inward ? std::vector<int>{a, c, b} : std::vector<int>{a, b, c}) s.corners.push_back(base + v + 1);
    }
}

std::vector<qv::solid_shell> solids(const Surface &s) {
  return qv::find_solid_shells(s.xyz.data(), static_cast<int>(s.xyz.size() / 3), s.corners.data(),
                               static_cast<int>(s.corners.size() / 3));
}

struct Case {
  const char *name;
  std::vector<std::vector<double>> cubes;  // size, low, inward (0/1)
  std::vector<std::pair<int, int>> expected;  // seed, orientation
};

TEST(SurfaceShells, EachSolidsSkinGivesOneSeed) {
  const std::vector<Case> cases = {
      {"one cube", {{1, 0, 0}}, {}},
      {"two cubes apart", {{1, 0, 0}, {1, 3, 0}}, {{1, -1}, {13, -1}}},
      {"the second turned inward", {{1, 0, 0}, {1, 3, 1}}, {{1, -1}, {13, 1}}},
      {"a cube with a cavity", {{4, 0, 0}, {1, 1, 1}}, {}},
      {"a cavity listed first", {{1, 1, 1}, {4, 0, 0}}, {}},
      {"a cube inside the cavity", {{6, 0, 0}, {4, 1, 1}, {1, 2.5, 0}}, {{1, -1}, {25, -1}}},
      {"a hollow cube beside a cube", {{4, 0, 0}, {1, 1, 1}, {1, 10, 0}}, {{1, -1}, {25, -1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Surface s;
    for (const auto &cube : c.cubes) add_cube(s, cube[0], cube[1], cube[2] != 0);
    std::vector<std::pair<int, int>> found;
    for (const qv::solid_shell &h : solids(s)) found.emplace_back(h.seed, h.orientation);
    EXPECT_EQ(found, c.expected);
  }
}

// Per shell, its depth and the side its solid lies on (+1: where its faces
// look): the faces' orientation only says which side that is.
TEST(SurfaceShells, EachShellBoundsTheSolidItsDepthNames) {
  struct Reading {
    const char *name;
    std::vector<std::vector<double>> cubes;  // size, low, inward (0/1)
    std::vector<std::pair<int, int>> shells;  // depth, solid side
    std::vector<int> solid_seeds;
  };
  // Past a few shells a ray through a grid tells the nesting: a cube
  // holding four cavities, two looking each way, a cube in each.
  Reading many{"four cavities with a cube in each", {{20, 0, 0}}, {{0, -1}}, {1}};
  for (int k = 0; k < 4; ++k) {
    const double low = 1 + 4 * k;
    many.cubes.push_back({3, low, double(k % 2)});
    many.shells.push_back({1, k % 2 ? -1 : 1});
    many.cubes.push_back({1, low + 1, 0});
    many.shells.push_back({2, -1});
    many.solid_seeds.push_back(12 * (2 + 2 * k) + 1);
  }
  const std::vector<Reading> cases = {
      many,
      {"one cube turned inward", {{1, 0, 1}}, {{0, 1}}, {1}},
      {"nested, both looking out", {{4, 0, 0}, {1, 1, 0}}, {{0, -1}, {1, 1}}, {1}},
      {"nested, both looking in", {{4, 0, 1}, {1, 1, 1}}, {{0, 1}, {1, -1}}, {1}},
      {"a cavity looking into itself", {{4, 0, 0}, {1, 1, 1}}, {{0, -1}, {1, -1}}, {1}},
      {"a cube inside the cavity", {{6, 0, 0}, {4, 1, 1}, {1, 2.5, 0}}, {{0, -1}, {1, -1}, {2, -1}}, {1, 25}},
      {"two cubes apart, one inward", {{1, 0, 0}, {1, 3, 1}}, {{0, -1}, {0, 1}}, {1, 13}},
  };
  for (const Reading &c : cases) {
    SCOPED_TRACE(c.name);
    Surface s;
    for (const auto &cube : c.cubes) add_cube(s, cube[0], cube[1], cube[2] != 0);
    qv::surface_shells found;
    ASSERT_EQ(qv::read_surface_shells(s.xyz.data(), static_cast<int>(s.xyz.size() / 3), s.corners.data(),
                                      static_cast<int>(s.corners.size() / 3), found),
              1);
    std::vector<std::pair<int, int>> shells;
    for (const qv::surface_shell &h : found.shells) shells.emplace_back(h.depth, h.solid_side);
    EXPECT_EQ(shells, c.shells);
    std::vector<int> seeds;
    for (const qv::solid_shell &h : found.solids) seeds.push_back(h.seed);
    EXPECT_EQ(seeds, c.solid_seeds);
    ASSERT_EQ(found.shell_of.size(), 12 * c.cubes.size());
    for (std::size_t t = 0; t < found.shell_of.size(); ++t) EXPECT_EQ(found.shell_of[t], static_cast<int>(t / 12));
  }
}

TEST(SurfaceShells, AFaultyShellLeavesTheSurfaceToTheMeshersChecks) {
  Surface two;
  add_cube(two, 1, 0);
  add_cube(two, 1, 3);
  Surface open = two;
  open.corners.resize(open.corners.size() - 3);
  EXPECT_TRUE(solids(open).empty());
  Surface turned = two;
  std::swap(turned.corners[4], turned.corners[5]);  // one triangle against its neighbours
  EXPECT_TRUE(solids(turned).empty());
  Surface beyond = two;
  beyond.corners[0] = 99;
  EXPECT_TRUE(solids(beyond).empty());
  ASSERT_EQ(solids(two).size(), 2u);
}

// The triangles a repair turns: those of closed shells facing into the
// solid they bound; a piece that is not closed is no shell and counts none.
TEST(SurfaceShells, InwardTrianglesAreThoseOfClosedShellsFacingTheirSolid) {
  struct Reading {
    const char *name;
    std::vector<std::vector<double>> cubes;  // size, low, inward (0/1)
    int drop_last;                           // triangles left out at the end (an open piece)
    bool turn_first;                         // the first triangle run against its neighbours
    long long inward;
  };
  const std::vector<Reading> readings = {
      {"an outward cube", {{1, 0, 0}}, 0, false, 0},
      {"a cube inside out", {{1, 0, 1}}, 0, false, 12},
      {"a cavity facing the solid around it", {{4, 0, 0}, {1, 1, 0}}, 0, false, 12},
      {"a cavity facing into itself", {{4, 0, 0}, {1, 1, 1}}, 0, false, 0},
      {"a cube inside out beside an open one", {{1, 0, 1}, {1, 3, 1}}, 1, false, 12},
      {"a cube inside out, a triangle against it", {{1, 0, 1}}, 0, true, 0},
  };
  for (const Reading &r : readings) {
    SCOPED_TRACE(r.name);
    Surface s;
    for (const auto &cube : r.cubes) add_cube(s, cube[0], cube[1], cube[2] != 0);
    s.corners.resize(s.corners.size() - 3 * static_cast<std::size_t>(r.drop_last));
    if (r.turn_first) std::swap(s.corners[1], s.corners[2]);
    EXPECT_EQ(qv::count_inward_triangles(s.xyz.data(), static_cast<int>(s.xyz.size() / 3), s.corners.data(),
                                         static_cast<int>(s.corners.size() / 3)),
              r.inward);
  }
}

}  // namespace
