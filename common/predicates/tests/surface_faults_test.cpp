// The faults of a closed surface a volume mesher is handed: each kind
// counted and its first entities named.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/predicates/surface_faults.h"

namespace {

struct Surface {
  std::vector<double> xyz;
  std::vector<int> corners;  // 1-based
};

// The unit cube, outward, two triangles a face.
Surface cube() {
  Surface s;
  for (int i = 0; i < 8; ++i) {
    s.xyz.push_back(i & 1);
    s.xyz.push_back((i >> 1) & 1);
    s.xyz.push_back((i >> 2) & 1);
  }
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto &q : quads)
    for (const int t : {0, 2}) {
      s.corners.push_back(q[t] + 1);
      s.corners.push_back(q[(t + 1) % 4] + 1);
      s.corners.push_back(q[(t + 2) % 4] + 1);
    }
  return s;
}

qv::surface_faults faults(const Surface &s) {
  return qv::find_surface_faults(s.xyz.data(), static_cast<int>(s.xyz.size() / 3), s.corners.data(),
                                 static_cast<int>(s.corners.size() / 3));
}

TEST(SurfaceFaults, EachKindCountedAndNamed) {
  struct Case {
    const char *name;
    void (*damage)(Surface &);
    long open, nonmanifold, against, crossing, collapsed, doubled;
    std::array<int, 2> pair;  // of the one kind found (open: the side's vertices)
  };
  const Case cases[] = {
      {"the cube", [](Surface &) {}, 0, 0, 0, 0, 0, 0, {0, 0}},
      {"all turned", [](Surface &s) {
         for (std::size_t t = 0; t < s.corners.size(); t += 3) std::swap(s.corners[t], s.corners[t + 1]);
       },
       0, 0, 0, 0, 0, 0, {0, 0}},
      // Triangle 1 shares its diagonal with 2 and two sides with faces 3, 5.
      {"one turned", [](Surface &s) { std::swap(s.corners[0], s.corners[1]); }, 0, 0, 3, 0, 0, 0, {1, 0}},
      // Corner 8 (1,1,1) pulled below the middle of the bottom: its
      // triangles cross the bottom's.
      {"a corner pushed through",
       [](Surface &s) {
         s.xyz[21] = s.xyz[22] = 0.5;
         s.xyz[23] = -0.5;
       },
       0, 0, 0, -1, 0, 0, {0, 0}},
      {"a vertex twice", [](Surface &s) {
         for (int k = 0; k < 3; ++k) s.xyz.push_back(s.xyz[k]);
       },
       0, 0, 0, 0, 0, 1, {1, 9}},
      {"the last triangle gone", [](Surface &s) { s.corners.resize(s.corners.size() - 3); }, 3, 0, 0, 0, 0, 0,
       {2, 6}},
      // Triangle 1 (1, 3, 4) takes corner 6 for 4: sides 3-4 and 4-1 lose
      // it, 3-6 is new, and face diagonal 1-6 gets a third triangle.
      {"a corner moved to another vertex", [](Surface &s) { s.corners[2] = 6; }, 3, 1, 0, 0, 0, 0, {1, 4}},
      // Corner 3 taken to the place of corner 1: the two triangles on side
      // 1-3 have a side of no length (and the others of 3 fold into the
      // cube).
      {"two corners at one place",
       [](Surface &s) {
         for (int k = 0; k < 3; ++k) s.xyz[6 + k] = s.xyz[k];
       },
       0, 0, 0, -1, 2, 1, {1, 3}},
      // A wall across the plane x = y: its sides on the cube (two edges, two
      // face diagonals) hold three triangles, its own diagonal two.
      {"an inner wall", [](Surface &s) { s.corners.insert(s.corners.end(), {1, 4, 8, 1, 8, 5}); }, 0, 4, 0, 0, 0, 0,
       {0, 0}},
  };
  for (const Case &c : cases) {
    Surface s = cube();
    c.damage(s);
    const qv::surface_faults f = faults(s);
    EXPECT_TRUE(f.complete) << c.name;
    EXPECT_EQ(f.open, c.open) << c.name;
    EXPECT_EQ(f.nonmanifold, c.nonmanifold) << c.name;
    EXPECT_EQ(f.against, c.against) << c.name;
    if (c.crossing < 0) {
      EXPECT_GT(f.crossing, 0) << c.name;
      EXPECT_GT(f.crossing_pair[1], f.crossing_pair[0]) << c.name;
    } else {
      EXPECT_EQ(f.crossing, c.crossing) << c.name;
    }
    EXPECT_EQ(f.doubled, c.doubled) << c.name;
    EXPECT_EQ(f.collapsed, c.collapsed) << c.name;
    if (c.open) {
      EXPECT_EQ((std::array<int, 2>{f.open_side[0], f.open_side[1]}), c.pair) << c.name;
    }
    if (c.collapsed) {
      EXPECT_EQ(f.collapsed_triangle, 1) << c.name;
      EXPECT_EQ((std::array<int, 2>{f.collapsed_pair[0], f.collapsed_pair[1]}), c.pair) << c.name;
    }
    if (c.against) {
      EXPECT_EQ(f.against_pair[0], c.pair[0]) << c.name;  // the turned one, with one of its neighbours
      EXPECT_GT(f.against_pair[1], 1) << c.name;
    }
    if (c.doubled && !c.collapsed) {
      EXPECT_EQ((std::array<int, 2>{f.doubled_pair[0], f.doubled_pair[1]}), c.pair) << c.name;
    }
  }
}

// A triangle of no area with three distinct corners: corner 4 moved onto
// the line of corners 1 and 3, beyond 3, makes triangle 1 (1, 3, 4) flat.
// It is named as such (the crossings it brings follow from it); the cube
// has none.
TEST(SurfaceFaults, AFlatTriangleIsNamed) {
  EXPECT_EQ(faults(cube()).flat, 0);
  Surface s = cube();
  s.xyz[9] = 0;
  s.xyz[10] = 2;
  s.xyz[11] = 0;
  const qv::surface_faults f = faults(s);
  EXPECT_EQ(f.flat, 1);
  EXPECT_EQ(f.flat_triangle, 1);
  EXPECT_EQ(f.collapsed, 0);
}

TEST(SurfaceFaults, EmptyOrNullInputFindsNothing) {
  const qv::surface_faults f = qv::find_surface_faults(nullptr, 0, nullptr, 0);
  EXPECT_EQ(f.open + f.nonmanifold + f.against + f.crossing + f.collapsed + f.doubled, 0);
  EXPECT_TRUE(f.complete);
}

}  // namespace
