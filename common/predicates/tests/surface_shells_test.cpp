// The solids a surface that names none holds: each closed shell a solid's
// skin or a cavity's wall, by how many other shells enclose it, whichever
// way its faces look.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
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

// Unit cells of a grid, each labelled with its solid (0 empty), as the
// surface between differing labels: two triangles a unit square, looking
// from the higher label into the lower (or the other way with `turned`),
// as a surface of blocks side by side without records is written.
Surface cells_surface(const std::map<std::tuple<int, int, int>, int> &cells, bool turned = false) {
  Surface s;
  std::map<std::tuple<int, int, int>, int> vertex;
  auto at = [&](int x, int y, int z) {
    auto [it, added] = vertex.try_emplace({x, y, z}, static_cast<int>(vertex.size()) + 1);
    if (added)
      for (int c : {x, y, z}) s.xyz.push_back(c);
    return it->second;
  };
  auto label = [&](int x, int y, int z) {
    const auto it = cells.find({x, y, z});
    return it == cells.end() ? 0 : it->second;
  };
  for (const auto &[cell, own] : cells) {
    const auto [x, y, z] = cell;
    for (int axis = 0; axis < 3; ++axis)
      for (int step : {1, -1}) {
        int n[3] = {x, y, z};
        n[axis] += step;
        const int other = label(n[0], n[1], n[2]);
        if (other >= own) continue;  // written once, from the higher label
        // The square on the face, its corners counter-clockwise seen from
        // the cell's neighbour when step is +1.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        int base[3] = {x, y, z};
        if (step > 0) base[axis] += 1;
        int q[4][3];
        for (int c = 0; c < 4; ++c) {
          for (int k = 0; k < 3; ++k) q[c][k] = base[k];
          q[c][u] += c == 1 || c == 2;
          q[c][v] += c >= 2;
        }
        int id[4];
        for (int c = 0; c < 4; ++c) id[c] = at(q[c][0], q[c][1], q[c][2]);
        const bool flip = (step < 0) != turned;
        for (const auto &tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
          s.corners.push_back(id[tri[0]]);
          s.corners.push_back(id[flip ? tri[2] : tri[1]]);
          s.corners.push_back(id[flip ? tri[1] : tri[2]]);
        }
      }
  }
  return s;
}

// The cells of a box of labels, x0 <= x < x1 and so on.
void fill(std::map<std::tuple<int, int, int>, int> &cells, int x0, int y0, int z0, int x1, int y1, int z1, int label) {
  for (int x = x0; x < x1; ++x)
    for (int y = y0; y < y1; ++y)
      for (int z = z0; z < z1; ++z) cells[{x, y, z}] = label;
}

// Solids sharing faces or edges, written without records: each solid the
// region its faces part from the others, found by the fewest faces crossed
// from the outside, whichever way the faces look; a shell inside a solid
// still walls a cavity (read_surface_shells reads such a surface).
TEST(SurfaceShells, SolidsSharingFacesAreTheRegionsTheFacesPart) {
  using cells_t = std::map<std::tuple<int, int, int>, int>;
  cells_t row, edge, partial, through;
  fill(row, 0, 0, 0, 2, 2, 2, 1);
  fill(row, 2, 0, 0, 4, 2, 2, 2);
  fill(row, 4, 0, 0, 6, 2, 2, 3);
  fill(edge, 0, 0, 0, 1, 1, 1, 1);
  fill(edge, 1, 1, 0, 2, 2, 1, 2);
  fill(partial, 0, 0, 0, 3, 3, 1, 1);
  fill(partial, 1, 1, 1, 2, 2, 2, 2);
  fill(through, 0, 0, 0, 3, 3, 3, 1);
  fill(through, 1, 1, 1, 2, 2, 3, 2);  // a core reaching the top: solid
  struct Row {
    const char *name;
    cells_t cells;
    int solids;
  };
  for (const Row &r : {Row{"three blocks in a row", row, 3}, Row{"two cubes along an edge", edge, 2},
                       Row{"a cube on part of a plate", partial, 2}, Row{"a core through the top", through, 2}})
    for (bool turned : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (turned ? ", turned" : ""));
      const Surface s = cells_surface(r.cells, turned);
      const int nv = static_cast<int>(s.xyz.size() / 3), nt = static_cast<int>(s.corners.size() / 3);
      qv::surface_shells shells;
      EXPECT_EQ(qv::read_surface_shells(s.xyz.data(), nv, s.corners.data(), nt, shells), 0);
      std::vector<qv::solid_shell> found;
      ASSERT_EQ(qv::read_surface_solids(s.xyz.data(), nv, s.corners.data(), nt, found), 1);
      ASSERT_EQ(static_cast<int>(found.size()), r.solids);
      EXPECT_EQ(solids(s).size(), found.size());
      // Each seed's side lies in its own solid: the cell just off the seed
      // triangle's centre on that side holds a distinct label.
      std::vector<int> labels;
      for (const qv::solid_shell &h : found) {
        const int *c = &s.corners[3 * static_cast<std::size_t>(h.seed - 1)];
        double p[3], e1[3], e2[3];
        for (int k = 0; k < 3; ++k) {
          p[k] = (s.xyz[3 * (c[0] - 1) + k] + s.xyz[3 * (c[1] - 1) + k] + s.xyz[3 * (c[2] - 1) + k]) / 3;
          e1[k] = s.xyz[3 * (c[1] - 1) + k] - s.xyz[3 * (c[0] - 1) + k];
          e2[k] = s.xyz[3 * (c[2] - 1) + k] - s.xyz[3 * (c[0] - 1) + k];
        }
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        int cell[3];
        for (int k = 0; k < 3; ++k) cell[k] = static_cast<int>(std::floor(p[k] + 0.25 * h.orientation * n[k]));
        const auto it = r.cells.find({cell[0], cell[1], cell[2]});
        labels.push_back(it == r.cells.end() ? 0 : it->second);
      }
      std::vector<int> sorted = labels;
      std::sort(sorted.begin(), sorted.end());
      std::vector<int> expected(static_cast<std::size_t>(r.solids));
      for (int i = 0; i < r.solids; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
      EXPECT_EQ(sorted, expected);
      // In the order of their first triangles.
      for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i - 1].seed, found[i].seed);
    }
  // A block filling another's cavity shares only manifold walls: the
  // shells' rule reads it, a cavity, and this reading leaves it.
  cells_t filled;
  fill(filled, 0, 0, 0, 3, 3, 3, 1);
  filled[{1, 1, 1}] = 2;
  const Surface s = cells_surface(filled);
  std::vector<qv::solid_shell> found;
  EXPECT_EQ(qv::read_surface_solids(s.xyz.data(), static_cast<int>(s.xyz.size() / 3), s.corners.data(),
                                    static_cast<int>(s.corners.size() / 3), found),
            0);
  // An open surface is no region.
  Surface open = cells_surface(row);
  open.corners.resize(open.corners.size() - 3);
  EXPECT_EQ(qv::read_surface_solids(open.xyz.data(), static_cast<int>(open.xyz.size() / 3), open.corners.data(),
                                    static_cast<int>(open.corners.size() / 3), found),
            0);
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
