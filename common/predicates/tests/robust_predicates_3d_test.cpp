/*
 * Checks geometric sign and contact predicates on small literal inputs whose right answer can be
 * worked out by hand. The tests share no state and can run in any order. Sign tests compare
 * against 0, 1 or -1, or against the same figure at unit scale, while the contact tests walk
 * tables of triangle pairs. Pairs are also asked in swapped order, so an answer that depends on
 * which triangle comes first fails.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "common/predicates/robust_predicates.h"

namespace {

TEST(Orient3d, SignsOfSimpleAndNearlyFlatConfigurations) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
  const double up[3] = {0.2, 0.2, 1}, down[3] = {0.2, 0.2, -1}, on[3] = {5, -3, 0};
  EXPECT_EQ(qv::orient3d_sign(a, b, c, up), 1);
  EXPECT_EQ(qv::orient3d_sign(a, b, c, down), -1);
  // The point (5, -3, 0) lies outside triangle abc but in its plane z = 0: the sign tells the side
  // of the plane, not of the triangle.
  EXPECT_EQ(qv::orient3d_sign(a, b, c, on), 0);
  // Points of the plane x + y + z = 1 far from the origin: rounding in the
  // naive determinant gives random signs, the exact sign is 0, then the
  // smallest possible lift above.
  const double big = 1e8;
  // 1e8 and 1 - 1e8 are whole numbers a double holds exactly, so each corner's coordinates sum to
  // exactly 1 and the expected 0 is no approximation.
  const double p[3] = {big, 1 - big, 0}, q[3] = {0, big, 1 - big}, r[3] = {1 - big, 0, big};
  const double s[3] = {0.5, 0.25, 0.25};
  EXPECT_EQ(qv::orient3d_sign(p, q, r, s), 0);
  const double lifted[3] = {0.5, 0.25, std::nextafter(0.25, 1.0)};
  const double lowered[3] = {0.5, 0.25, std::nextafter(0.25, 0.0)};
  // Which side is positive depends on the order of p, q and r, so only a nonzero sign and its
  // reversal below the plane are required.
  const int above = qv::orient3d_sign(p, q, r, lifted);
  EXPECT_NE(above, 0);
  EXPECT_EQ(qv::orient3d_sign(p, q, r, lowered), -above);
}

// Coordinates near the largest double, of both signs, whose differences
// overflow: each sign is that of the same points at unit scale (the exact
// paths once indexed past their expansions on such input).
TEST(Predicates, CoordinatesNearTheLargestDouble) {
  // The largest finite double: b - a is already 2m along x, which overflows to infinity.
  const double m = 0x1.fffffffffffffp1023;
  const double a[3] = {-m, 0, 0}, b[3] = {m, 0, 0}, c[3] = {0, m, 0}, d[3] = {0, 0, m}, e[3] = {0, 0, -m};
  const double a1[3] = {-1, 0, 0}, b1[3] = {1, 0, 0}, c1[3] = {0, 1, 0}, d1[3] = {0, 0, 1};
  EXPECT_EQ(qv::orient3d_sign(a, b, c, d), qv::orient3d_sign(a1, b1, c1, d1));
  // e mirrors d through the plane z = 0 that holds a, b and c, so the sign must flip.
  EXPECT_EQ(qv::orient3d_sign(a, b, c, e), -qv::orient3d_sign(a, b, c, d));
  const double inside[3] = {0, 0, 0}, inside1[3] = {0, 0, 0};
  EXPECT_EQ(qv::insphere_sign(a, b, c, d, inside), qv::insphere_sign(a1, b1, c1, d1, inside1));
  const double p[2] = {-m, 0}, q[2] = {m, 0}, r[2] = {0, m}, s[2] = {0, -m / 2};
  const double p1[2] = {-1, 0}, q1[2] = {1, 0}, r1[2] = {0, 1}, s1[2] = {0, -0.5};
  EXPECT_EQ(qv::orient2d_sign(p, q, r), qv::orient2d_sign(p1, q1, r1));
  // Equality alone would also pass if both scales gave 0; this rules that out.
  EXPECT_NE(qv::orient2d_sign(p, q, r), 0);
  EXPECT_EQ(qv::incircle_sign(p, q, r, s), qv::incircle_sign(p1, q1, r1, s1));
  EXPECT_NE(qv::incircle_sign(p, q, r, s), 0);
}

// A regular tetrahedron of cube corners (all on the sphere of radius sqrt 3)
// and points on, one unit in the last place off, and well off that sphere,
// in both orientations; far from the origin the tie stays exact.
TEST(Insphere, SignsOnAndAroundTheSphere) {
  for (const double shift : {0.0, 1024.0}) {
    SCOPED_TRACE(shift);
    const auto at = [shift](double x, double y, double z) {
      return std::array<double, 3>{x + shift, y + shift, z + shift};
    };
    const auto a = at(1, 1, 1), b = at(-1, -1, 1), c = at(-1, 1, -1), d = at(1, -1, -1);
    // The step is taken at the shifted value, then the shift is removed, so that at() adds it back
    // without loss. For 1024 the neighbour of 1023 is 2^-43 away; a step taken at -1 would be
    // rounded off by the addition.
    const double below = std::nextafter(-1.0 + shift, -2.0 + shift) - shift;
    const double above = std::nextafter(-1.0 + shift, 0.0 + shift) - shift;
    const struct {
      std::array<double, 3> e;
      // 1 inside the sphere, -1 outside, 0 on it: (2, 0, 0) has squared distance 4 against 3,
      // hence -1.
      int sign;
    } cases[] = {{at(1, 1, -1), 0},  {at(-1, -1, -1), 0}, {at(1, 1, below), -1},
                 {at(1, 1, above), 1}, {at(0, 0, 0), 1},   {at(2, 0, 0), -1}};
    for (const auto &t : cases) {
      EXPECT_EQ(qv::insphere_sign(a.data(), b.data(), c.data(), d.data(), t.e.data()), t.sign);
      // Swapping a and b reverses the tetrahedron's orientation, yet the expected sign stays the
      // same.
      EXPECT_EQ(qv::insphere_sign(b.data(), a.data(), c.data(), d.data(), t.e.data()), t.sign);
    }
  }
  // The first four points are corners of a square in z = 0 and fix no single sphere, so 0 is
  // expected although e lies off their plane.
  const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, r[3] = {0, 1, 0}, flat[3] = {1, 1, 0}, e[3] = {0.2, 0.2, 0.1};
  EXPECT_EQ(qv::insphere_sign(p, q, r, flat, e), 0);
}

TEST(TrianglesMeet, TableOfContacts) {
  struct Case {
    const char *name;
    double t[3][3], u[3][3];
    bool meet;
  };
  // Touching counts as meeting, even at one shared corner. In the last row the upright edge passes
  // z = 0 at x + y = 1 + 2e-15, barely beyond the side x + y = 1, so a tolerance would wrongly
  // report contact.
  const Case cases[] = {
      {"apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, false},
      {"piercing", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0.2, 0.2, -1}, {0.2, 0.2, 1}, {0.3, 0.9, 0}}, true},
      {"vertex on face", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0.2, 0.2, 0}, {0.2, 0.3, 1}, {0.3, 0.2, 1}}, true},
      {"shared corner only", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {-1, 0, 1}, {0, -1, 1}}, true},
      {"coplanar overlap", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5, 0.5, 0}, {3, 0.5, 0}, {0.5, 3, 0}}, true},
      {"coplanar inside", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0.5, 0.5, 0}, {1, 0.5, 0}, {0.5, 1, 0}}, true},
      {"coplanar apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}, false},
      {"edge crossing edge", {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{1, -1, -1}, {1, 1, 1}, {1, -1, 1}}, true},
      {"just missing", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0.5, 0.5 + 1e-15, -1}, {0.5, 0.5 + 1e-15, 1}, {2, 2, 0}},
       false},
  };
  for (const Case &k : cases) {
    const double *t[3] = {k.t[0], k.t[1], k.t[2]}, *u[3] = {k.u[0], k.u[1], k.u[2]};
    EXPECT_EQ(qv::triangles_meet(t, u), k.meet) << k.name;
    EXPECT_EQ(qv::triangles_meet(u, t), k.meet) << k.name << " (swapped)";
  }
}

TEST(TrianglesMeet, CollinearCornersAreDegenerate) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, c[3] = {3, 3, 3}, d[3] = {3, 3, 3.0000001};
  EXPECT_TRUE(qv::collinear3d(a, b, c));
  EXPECT_FALSE(qv::collinear3d(a, b, d));
}

}  // namespace

namespace {

TEST(MeshTrianglesCross, CommonCornersAndSides) {
  // Vertex numbers in the table follow this order: o 1, x 2, y 3, my 4, in 5, up 6, through 7. A
  // number must go with the same point in both triangles, since they are passed side by side.
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, my[3] = {0, -1, 0}, in[3] = {0.5, 0.2, 0};
  const double up[3] = {0, 0, 1}, through[3] = {0.3, 0.3, -1};
  struct Case {
    const char *name;
    int nt[3];
    const double *t[3];
    int nu[3];
    const double *u[3];
    bool cross;
  };
  // Unlike triangles_meet, contact at a common corner or side alone is no crossing. Folding over
  // is, as (0.5, 0.2) lies within oxy, and so is the edge from up to through, which pierces oxy at
  // (0.15, 0.15, 0).
  const Case cases[] = {
      {"side, opposite far corners", {1, 2, 3}, {o, x, y}, {2, 1, 4}, {x, o, my}, false},
      {"side, folded over", {1, 2, 3}, {o, x, y}, {2, 1, 5}, {x, o, in}, true},
      {"side, bent upwards", {1, 2, 3}, {o, x, y}, {2, 1, 6}, {x, o, up}, false},
      {"corner only", {1, 2, 3}, {o, x, y}, {1, 6, 4}, {o, up, my}, false},
      {"corner, then through", {1, 2, 3}, {o, x, y}, {1, 6, 7}, {o, up, through}, true},
      {"same triangle", {1, 2, 3}, {o, x, y}, {3, 1, 2}, {y, o, x}, true},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(qv::mesh_triangles_cross(k.nt, k.t, k.nu, k.u), k.cross) << k.name;
    EXPECT_EQ(qv::mesh_triangles_cross(k.nu, k.u, k.nt, k.t), k.cross) << k.name << " (swapped)";
  }
}

}  // namespace
