// Layer element checks and the layer face builder. Determinants are
// recomputed here from the corner positions, apart from the code under test.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <random>
#include <vector>

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/kernel/layers/hyb_layer_checks.h"

namespace {

using P = std::array<double, 3>;

double det(const P &a, const P &b, const P &c, const P &d) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
               w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// A working mesh holding just these vertices, with the default limits.
struct Points {
  std::vector<hyb_vertex_record> v;
  kmesh k{};
  explicit Points(const std::vector<P> &p) : v(p.size()) {
    for (std::size_t i = 0; i < p.size(); ++i) hyb_add_vertex_record(v.data(), int(i), 0, p[i][0], p[i][1], p[i][2]);
    k.vertices = v.data();
    k.vertex_count = int(p.size());
    k.min_planarity = 0.6;
    k.max_element_angle = 165;
  }
};

hyb_layer_element prism(int b0, int b1, int b2, int t0, int t1, int t2) {
  hyb_layer_element e{};
  const int c[8] = {b0, b1, b2, b2, t0, t1, t2, t2};
  for (int i = 0; i < 8; ++i) e.v[kHybVolumeVertex + i] = c[i];
  e.v[kHybVolumeFlag] = 1;
  return e;
}

hyb_layer_element hexa() {
  hyb_layer_element e{};
  for (int i = 0; i < 8; ++i) e.v[kHybVolumeVertex + i] = i;
  e.v[kHybVolumeFlag] = 0;
  return e;
}

const std::vector<P> kRightPrism = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};

TEST(LayerChecks, RightPrismPassesAndFlippedFailsAtRowZero) {
  Points pts(kRightPrism);
  for (const auto &row : hyb_prism_subtets)
    EXPECT_DOUBLE_EQ(det(kRightPrism[row[0]], kRightPrism[row[1]], kRightPrism[row[2]], kRightPrism[row[3]]), 1.0);
  double coefficients[9], planarity[3];
  const P *q = kRightPrism.data();
  EXPECT_EQ(hyb_prism_jacobian_coefficients(q[0].data(), q[1].data(), q[2].data(), q[3].data(), q[4].data(),
                                            q[5].data(), coefficients),
            1);
  for (double c : coefficients) EXPECT_DOUBLE_EQ(c, 1.0);
  hyb_prism_lateral_planarity(q[0].data(), q[1].data(), q[2].data(), q[3].data(), q[4].data(), q[5].data(), planarity);
  for (double w : planarity) EXPECT_NEAR(w, 1.0, 1e-15);
  for (const auto &[a, v, b] : {std::array{0, 3, 4}, std::array{0, 3, 5}, std::array{1, 4, 3}, std::array{2, 5, 4}})
    EXPECT_DOUBLE_EQ(hyb_vertex_angle(&pts.k, a, v, b), 90.0);
  const hyb_layer_element e = prism(0, 1, 2, 3, 4, 5);
  EXPECT_EQ(hyb_layer_element_shape_check(&pts.k, e), 0);
  EXPECT_EQ(hyb_layer_element_angle_check(&pts.k, e), 0);
  // The opposite sign convention rejects it; the flipped prism then passes.
  pts.k.orientation = 1;
  EXPECT_EQ(hyb_layer_element_shape_check(&pts.k, e), 1);
  pts.k.orientation = 0;

  std::vector<P> flipped = kRightPrism;
  for (int i = 3; i < 6; ++i) flipped[i][2] = -1;
  EXPECT_DOUBLE_EQ(det(flipped[0], flipped[1], flipped[2], flipped[3]), -1.0);
  Points down(flipped);
  EXPECT_EQ(hyb_layer_element_shape_check(&down.k, e), 1);
  EXPECT_EQ(hyb_prism_jacobian_coefficients(flipped[0].data(), flipped[1].data(), flipped[2].data(), flipped[3].data(),
                                            flipped[4].data(), flipped[5].data(), coefficients),
            0);
}

TEST(LayerChecks, PlanarityLimitAndItsHalfExemption) {
  Points pts(kRightPrism);
  const hyb_layer_element e = prism(0, 1, 2, 3, 4, 5);
  double sides[3];
  const P *q = kRightPrism.data();
  hyb_prism_lateral_planarity(q[0].data(), q[1].data(), q[2].data(), q[3].data(), q[4].data(), q[5].data(), sides);
  pts.k.min_planarity = std::fmin(sides[0], std::fmin(sides[1], sides[2]));  // equal passes
  EXPECT_EQ(hyb_layer_element_shape_check(&pts.k, e), 0);
  pts.k.min_planarity = 1.5;
  EXPECT_EQ(hyb_layer_element_shape_check(&pts.k, e), 1);
  // T0 on B0: side L0 has a cut of zero normal, planarity exactly 0.5,
  // which exempts the prism even though every side is below the limit.
  std::vector<P> pinched = kRightPrism;
  pinched[3] = pinched[0];
  Points p2(pinched);
  double w[3];
  hyb_prism_lateral_planarity(pinched[0].data(), pinched[1].data(), pinched[2].data(), pinched[3].data(),
                              pinched[4].data(), pinched[5].data(), w);
  EXPECT_EQ(w[0], 0.5);
  p2.k.min_planarity = 1.5;
  EXPECT_EQ(hyb_layer_element_shape_check(&p2.k, e), 0);
}

// A prism on a wall 0.4 tall between two sharp rims: the columns of the
// top rim lean down, the bottom rim's up, so the side over the wall's
// diagonal is a ribbon twisted by about 80 degrees at any height
// (planarity 0.58 to 0.52 here). Thin, it passes with shrinking; as the
// Part rules, or once it rises more than a quarter of its bottom edge, it
// is held.
TEST(LayerChecks, ThinTwistedRibbonSidePassesOnlyWithShrinking) {
  struct Case {
    double height;
    int accept;
    int rejected;
  };
  for (const Case c : {Case{0.03, 1, 0}, Case{0.1, 1, 0}, Case{0.15, 1, 1}, Case{0.03, 0, 1}}) {
    const P b[3] = {{0, 0, 0.4}, {0, 0.6, 0.4}, {0, 0.6, 0}}, n[3] = {{-1, 0, -1}, {-1, 0, -1}, {-1, 0, 1}};
    std::vector<P> p(b, b + 3);
    for (int i = 0; i < 3; ++i) p.push_back({b[i][0] + c.height * n[i][0], b[i][1], b[i][2] + c.height * n[i][2]});
    Points pts(p);
    pts.k.accept_thin_twisted_sides = c.accept;
    double w[3];
    hyb_prism_lateral_planarity(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(), p[5].data(), w);
    ASSERT_LT(w[2], 0.6) << c.height;
    ASSERT_GT(w[2], 0.5) << c.height;
    EXPECT_EQ(hyb_layer_element_shape_check(&pts.k, prism(0, 1, 2, 3, 4, 5)), c.rejected) << c.height << " " << c.accept;
  }
}

// The same thin ribbon with its two corners' vectors further apart:
// folded by less than about 134 degrees (planarity 0.15) it passes with
// shrinking (tinyboy_ra20's last two rim faces, 0.21 at a thousandth of
// their height, had no layer under the 120-degree limit); further, held.
TEST(LayerChecks, ThinRibbonFoldLimit) {
  for (const auto &[angle, rejected] : {std::pair{120.0, 0}, std::pair{135.0, 0}, std::pair{150.0, 1}}) {
    const double a = angle * M_PI / 360;
    const P b[3] = {{0, 0, 0.4}, {0, 0.6, 0.4}, {0, 0.6, 0}};
    const P n[3] = {{-std::cos(a), 0, -std::sin(a)}, {-std::cos(a), 0, -std::sin(a)}, {-std::cos(a), 0, std::sin(a)}};
    std::vector<P> p(b, b + 3);
    for (int i = 0; i < 3; ++i) p.push_back({b[i][0] + 0.03 * n[i][0], b[i][1], b[i][2] + 0.03 * n[i][2]});
    Points pts(p);
    pts.k.accept_thin_twisted_sides = 1;
    double w[3];
    hyb_prism_lateral_planarity(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(), p[5].data(), w);
    ASSERT_LT(w[2], 0.32) << angle;
    EXPECT_EQ(hyb_layer_element_shape_check(&pts.k, prism(0, 1, 2, 3, 4, 5)), rejected) << angle << " " << w[2];
  }
}

TEST(LayerChecks, TopCornerFoldedToAStraightAngleIsRejected) {
  // T0 -> B0 points straight down and T0 -> T1 too (T1 below T0 on the
  // same vertical): 180 degrees, from a cosine that rounding may push past -1.
  std::vector<P> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.1, 0.2, 0.3 * 7}, {0.1, 0.2, 0.3 * 3}, {0, 1, 1}};
  p[0] = {0.1 * 0 + 0.1, 0.2, 0.3 * 0.0};
  for (int scale : {3, 5, 7, 11}) {
    p[3] = {0.1 * 13, 0.2 * 13, 0.3 * 13};
    p[0] = {0.1 * (13 + scale), 0.2 * (13 + scale), 0.3 * (13 + scale)};
    p[4] = {0.1 * (13 - scale), 0.2 * (13 - scale), 0.3 * (13 - scale)};
    Points pts(p);
    const double a = hyb_vertex_angle(&pts.k, 0, 3, 4);
    EXPECT_NEAR(a, 180.0, 1e-6) << scale;
    EXPECT_FALSE(std::isnan(a));
    EXPECT_EQ(hyb_layer_element_angle_check(&pts.k, prism(0, 1, 2, 3, 4, 5)), 1);
  }
  Points right(kRightPrism);
  right.k.max_element_angle = 90;  // equal passes
  EXPECT_EQ(hyb_layer_element_angle_check(&right.k, prism(0, 1, 2, 3, 4, 5)), 0);
  right.k.max_element_angle = 89.9;
  EXPECT_EQ(hyb_layer_element_angle_check(&right.k, prism(0, 1, 2, 3, 4, 5)), 1);
}

TEST(LayerChecks, HexahedronIgnoresItsInnerTetrahedra) {
  const std::vector<P> cube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  Points unit(cube);
  EXPECT_EQ(hyb_layer_element_shape_check(&unit.k, hexa()), 0);
  EXPECT_EQ(hyb_layer_element_angle_check(&unit.k, hexa()), 0);
  // Perturbed cubes: every one whose corner tetrahedra are positive passes,
  // whatever its inner ones; every other one is rejected.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-0.45, 0.45);
  int inner_only = 0;
  for (int n = 0; n < 20000; ++n) {
    std::vector<P> p = cube;
    for (auto &x : p)
      for (double &c : x) c += u(rng);
    bool corners_ok = true, inner_ok = true;
    for (int r = 0; r < 10; ++r) {
      const auto &row = hyb_hexa_subtets[r];
      const bool positive = det(p[row[0]], p[row[1]], p[row[2]], p[row[3]]) >= 0;
      (r == 4 || r == 9 ? inner_ok : corners_ok) &= positive;
    }
    Points pts(p);
    ASSERT_EQ(hyb_layer_element_shape_check(&pts.k, hexa()), corners_ok ? 0 : 1) << n;
    inner_only += corners_ok && !inner_ok;
  }
  (void)inner_only;
  // The top turned by 120 degrees about the vertical axis: the eight corner
  // tetrahedra stay at 1, both inner ones are -1, and the check passes.
  std::vector<P> twisted = cube;
  const double c = std::cos(2 * M_PI / 3), s = std::sin(2 * M_PI / 3);
  for (int i = 4; i < 8; ++i) {
    const double x = cube[i][0] - 0.5, y = cube[i][1] - 0.5;
    twisted[i] = {0.5 + x * c - y * s, 0.5 + x * s + y * c, 1};
  }
  for (int r = 0; r < 10; ++r) {
    const auto &row = hyb_hexa_subtets[r];
    EXPECT_NEAR(det(twisted[row[0]], twisted[row[1]], twisted[row[2]], twisted[row[3]]), r == 4 || r == 9 ? -1 : 1,
                1e-12);
  }
  Points turned(twisted);
  EXPECT_EQ(hyb_layer_element_shape_check(&turned.k, hexa()), 0);
}

TEST(LayerChecks, HeldFacesMoveToTheEndOfTheOrder) {
  // Ten separate unit triangles, face f on vertices 3f..3f+2; the layer copy
  // of vertex c is c + 30, one above. The copies of faces 2, 9 (held) and of
  // 3 (outside the tags, a corner not growing) and 7 (negative state), both
  // untested, go below.
  const int n = 30;
  std::vector<P> p(2 * n);
  std::vector<hyb_face_record> faces(10);
  for (int f = 0; f < 10; ++f) {
    const P corner[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
      p[3 * f + i] = {corner[i][0] + 2 * f, corner[i][1], 0};
      const bool down = f == 2 || f == 9 || f == 3 || f == 7;
      p[n + 3 * f + i] = {corner[i][0] + 2 * f, corner[i][1], down ? -1.0 : 1.0};
    }
    hyb_set_triangle_record(faces.data(), f, 3 * f, 3 * f + 1, 3 * f + 2, f == 3 ? 4 : 1);
  }
  Points pts(p);
  pts.v[n + 9].link = 9;  // one corner of face 3 does not grow
  hyb_front *front = hyb_front_new(10, 0, faces.data(), nullptr, n, pts.v.data());
  ASSERT_NE(front, nullptr);
  front->faces[7].v[kHybFaceState] = -2;
  int order[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const int tags[1] = {1};
  hyb_check_layer_elements(&pts.k, front, 0, n, 1, tags, order, 1);
  const int expected[10] = {0, 1, 9, 3, 4, 5, 6, 7, 2, 8};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(order[i], expected[i]) << i;
  for (int f = 0; f < 10; ++f)
    EXPECT_EQ(front->faces[f].v[kHybFaceState], f == 2 || f == 9 ? 1 : f == 7 ? -2 : 0) << f;
  hyb_front_free(front);
}

TEST(LayerChecks, FacesOutsideTheTagsAreCheckedWhereAllTheirCornersGrow) {
  // One unit triangle at a time, tops 3..5 over its corners 0..2. Twisted:
  // the column at corner 1 leans in and stays short, so the prism keeps a
  // positive volume but its top corner there turns over. Sheared: every
  // top 5 across and 1 up, a sound prism whose top angles pass 165 degrees.
  const std::vector<P> bottom = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<P> twisted = {{0, 0, 0.5}, {0.6, 0, 0.05}, {0, 1, 0.5}};
  const std::vector<P> sheared = {{5, 0, 1}, {6, 0, 1}, {5, 1, 1}};
  {
    std::vector<P> all = bottom;
    all.insert(all.end(), twisted.begin(), twisted.end());
    EXPECT_GT(det(all[0], all[1], all[2], all[4]) + det(all[0], all[4], all[2], all[5]) +
                  det(all[0], all[4], all[5], all[3]),
              0);
    EXPECT_LT(det(all[4], all[3], all[5], all[1]), 0);
  }
  struct Case {
    const char *what;
    const std::vector<P> *tops;
    int tag;
    bool corner_grows;
    int state;
  };
  const Case cases[] = {
      {"listed, twisted", &twisted, 1, true, 1},
      {"outside, every corner grows, twisted", &twisted, 4, true, 1},
      {"outside, a corner does not grow, twisted", &twisted, 4, false, 0},
      {"outside, every corner grows, past the angle only", &sheared, 4, true, 0},
      {"listed, past the angle only", &sheared, 1, true, 1},
  };
  for (const Case &c : cases) {
    std::vector<P> p = bottom;
    p.insert(p.end(), c.tops->begin(), c.tops->end());
    Points pts(p);
    if (!c.corner_grows) pts.v[3].link = 0;
    hyb_face_record face{};
    hyb_set_triangle_record(&face, 0, 0, 1, 2, c.tag);
    hyb_front *front = hyb_front_new(1, 0, &face, nullptr, 3, pts.v.data());
    ASSERT_NE(front, nullptr);
    int order[1] = {0};
    const int tags[1] = {1};
    hyb_check_layer_elements(&pts.k, front, 0, 3, 1, tags, order, 1);
    EXPECT_EQ(front->faces[0].v[kHybFaceState], c.state) << c.what;
    hyb_front_free(front);
  }
}

TEST(LayerChecks, AdjacentPrismsShareOneLateralQuadrangle) {
  // Bottom 0..3 (two triangles sharing edge 1-2), tops 4..7.
  std::vector<P> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  Points pts(p);
  std::vector<hyb_face_record> room(2);
  hyb_set_triangle_record(room.data(), 0, 0, 1, 2, 1);
  hyb_set_triangle_record(room.data(), 1, 2, 1, 3, 1);
  hyb_front *front = hyb_front_new_from_faces(2, 0, room.data(), nullptr, 8, pts.v.data());
  ASSERT_NE(front, nullptr);
  front->nbface = 0;
  std::vector<int> used(8, -1), out(5, -1), done(6, 0);
  hyb_pair_set *topedges = hyb_pair_set_new(6, 6);
  ASSERT_EQ(hyb_add_layer_element_faces(front, used.data(), out.data(), topedges, done.data(), prism(0, 1, 2, 4, 5, 6)),
            4);
  EXPECT_EQ(front->faces[0].v[kHybFaceKind], 3);
  EXPECT_EQ(front->faces[0].v[kHybFaceRef], 1);
  EXPECT_EQ(front->faces[1].v[kHybFaceVertex + 0], 0);
  EXPECT_EQ(front->faces[1].v[kHybFaceVertex + 2], 5);
  EXPECT_EQ(front->faces[1].v[kHybFaceRef], 2);
  EXPECT_EQ(hyb_add_layer_element_faces(front, used.data(), out.data(), topedges, done.data(), prism(2, 1, 3, 6, 5, 7)),
            3);
  EXPECT_EQ(front->nbface, 7);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(pts.v[5].mark, 5);  // two tops, the sides on 4-5, 5-6 (made once) and 5-7
  EXPECT_EQ(pts.v[0].mark, 2);
  for (int v = 0; v < 8; ++v) EXPECT_EQ(used[v], v);
  hyb_layer_element odd = prism(0, 1, 2, 4, 5, 6);
  odd.v[kHybVolumeFlag] = 2;
  EXPECT_EQ(hyb_add_layer_element_faces(front, used.data(), out.data(), topedges, done.data(), odd), 0);
  hyb_pair_set_free(topedges);
  hyb_front_free_shared(front);
}

}  // namespace
