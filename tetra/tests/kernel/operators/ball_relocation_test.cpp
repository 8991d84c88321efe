// Ideal-point relocation of a vertex in its ball and of a split point on an
// edge: refusals leave the point untouched, the final acceptance against
// the reference, the edge point's volume-ratio bound, and random balls
// that never end with an element at or below zero volume.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/operators/tet_ball_relocation.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct BallRelocation : tetra_test::SessionTest {};

TestMesh grid(int n) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  return tetra_kit::box_grid(a, b, n, n, n);
}

std::vector<kint> ball_of(TestMesh &m, kint v) {
  std::vector<kint> ball;
  for (kint e = 1; e <= m.ne(); ++e)
    for (int j = 0; j < 4; ++j)
      if (m.row(e)[j] == v) ball.push_back(e);
  return ball;
}

// The worst inverse shape quality of the ball (larger is worse).
double worst_inverse(const kint &k, TestMesh &m, const std::vector<kint> &ball) {
  double worst = 0;
  for (kint e : ball) worst = std::fmax(worst, tet_element_shape_quality(k, m.row(e), m.coor.data()));
  return worst;
}

// The centre vertex of a 3^3 grid, pushed toward a corner.
struct PushedCentre {
  TestMesh m = grid(3);
  kint v = 14;
  std::vector<kint> ball;
  explicit PushedCentre(double push) {
    for (int c = 0; c < 3; ++c) m.coor[3 * (v - 1) + c] += push;
    ball = ball_of(m, v);
  }
  void relocate(const kint &k, kint maxiter, double target, double reference) {
    tet_relocate_vertex_in_ball(k, m.elem.data(), ball.data(), static_cast<kint>(ball.size()), m.coor.data(), v,
                                maxiter, target, reference);
  }
  std::vector<double> at() const { return {m.coor.begin() + 3 * (v - 1), m.coor.begin() + 3 * v}; }
};

TEST_F(BallRelocation, VertexMovesTowardItsIdealPoints) {
  PushedCentre p(0.3);
  const double before = worst_inverse(k, p.m, p.ball);
  const std::vector<double> start = p.at();
  p.relocate(k, 4, 1.0, 1e30);
  EXPECT_NE(p.at(), start);
  EXPECT_LT(worst_inverse(k, p.m, p.ball), before);
  EXPECT_EQ(tetra_kit::check_mesh(p.m, {.ball = true}), "");
}

TEST_F(BallRelocation, VertexRefusalsMakeNoTrial) {
  struct Case {
    const char *name;
    double push, target;
    int flatten;  // 1: one ball element made flat
  };
  for (const Case &c : {Case{"already good", 0.3, 1e9, 0}, Case{"flat element", 0.3, 1.0, 1},
                        Case{"empty ball", 0.3, 1.0, 2}}) {
    PushedCentre p(c.push);
    if (c.flatten == 1) {
      // Vertex 14 into the plane of its first ball element's opposite face.
      kint *row = p.m.row(p.ball[0]);
      kint others[3], n = 0;
      for (int j = 0; j < 4; ++j)
        if (row[j] != p.v) others[n++] = row[j];
      for (int x = 0; x < 3; ++x) p.m.coor[3 * (p.v - 1) + x] = p.m.coor[3 * (others[0] - 1) + x];
    }
    if (c.flatten == 2) p.ball.clear();
    const std::vector<double> start = p.at();
    p.relocate(k, 4, c.target, 1e30);
    EXPECT_EQ(p.at(), start) << c.name;
  }
}

TEST_F(BallRelocation, FinalAcceptanceAgainstTheReference) {
  // The place a free run reaches, and its worst inverse quality q.
  PushedCentre free_run(0.3);
  free_run.relocate(k, 1, 1.0, 1e30);
  const double q = worst_inverse(k, free_run.m, free_run.ball);
  ASSERT_NE(free_run.at(), PushedCentre(0.3).at());

  // References whose 0.99 share is just above q keep the move; exactly q or
  // below sends the point back.
  double exact = q / 0.99;
  for (int i = 0; i < 8 && 0.99 * exact != q; ++i)
    exact = std::nextafter(exact, 0.99 * exact < q ? 1e300 : 0.0);
  struct Case {
    double reference;
    bool kept;
  };
  std::vector<Case> cases = {{q / 0.99 * (1 + 1e-9), true}, {q / 0.99 * (1 - 1e-9), false}};
  if (0.99 * exact == q) cases.push_back({exact, false});
  for (const Case &c : cases) {
    PushedCentre p(0.3);
    const std::vector<double> start = p.at();
    p.relocate(k, 1, 1.0, c.reference);
    if (c.kept)
      EXPECT_EQ(p.at(), free_run.at()) << c.reference;
    else
      EXPECT_EQ(p.at(), start) << c.reference;
  }
}

TEST_F(BallRelocation, RandomBallsStayPositive) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> jitter(-0.12, 0.12), ref(2.0, 40.0);
  TestMesh m = grid(5);
  const double h = 0.25;
  for (kint v = 1; v <= m.np(); ++v) {
    double *p = m.coor.data() + 3 * (v - 1);
    bool inner = true;
    for (int c = 0; c < 3; ++c) inner = inner && p[c] > 0.01 && p[c] < 0.99;
    if (inner)
      for (int c = 0; c < 3; ++c) p[c] += jitter(random) * h;
  }
  ASSERT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  for (int round = 0; round < 3; ++round)
    for (kint v = 1; v <= m.np(); ++v) {
      std::vector<kint> ball = ball_of(m, v);
      const kint maxiter = 1 + static_cast<kint>(random() % 16);
      tet_relocate_vertex_in_ball(k, m.elem.data(), ball.data(), static_cast<kint>(ball.size()), m.coor.data(),
                                  v, maxiter, 4.0, ref(random));
      ASSERT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "") << "vertex " << v;
    }
}

// The shell of (A = 1 at z = -low, B = 2 at z = high) around the ring given
// by its angles, with the split point 3 + n at the midpoint.
struct EdgeBall {
  TestMesh m;
  std::vector<kint> ring;
  kint s = 0;
  EdgeBall(const std::vector<double> &angles, double low, double high) {
    m.add_vertex(0, 0, -low);
    m.add_vertex(0, 0, high);
    const kint n = static_cast<kint>(angles.size());
    for (double a : angles) m.add_vertex(std::cos(a), std::sin(a), 0);
    for (kint i = 0; i < n; ++i) ring.push_back(3 + i);
    ring.push_back(3);
    s = m.add_vertex(0, 0, (high - low) / 2);
  }
  kint n() const { return static_cast<kint>(ring.size()) - 1; }
  void relocate(const kint &k, kint maxiter, double reference, kint &moved, double &quality) {
    tet_local_config_quality_b(k, ring.data(), n(), 1, 2, s, m.coor.data(), maxiter, reference, moved, quality);
  }
  std::vector<double> at() const { return {m.coor.begin() + 3 * (s - 1), m.coor.end()}; }
};

std::vector<double> regular_angles(int n) {
  std::vector<double> a(n);
  for (int i = 0; i < n; ++i) a[i] = 2 * std::numbers::pi * i / n;
  return a;
}

TEST_F(BallRelocation, EdgePointMovesAndReportsItsQuality) {
  EdgeBall e(regular_angles(6), 1, 3);
  kint moved = -1;
  double quality = -1;
  e.relocate(k, 16, 1e30, moved, quality);
  EXPECT_EQ(moved, 1);
  EXPECT_LT(e.at()[2], 1.0);  // toward the ring from the midpoint z = 1
  EXPECT_GT(quality, 2 * std::sqrt(6.0));

  // The reached quality as reference: not 1 % better, so back to the start,
  // moved 0, and the quality still that of the refused place.
  EdgeBall back(regular_angles(6), 1, 3);
  const std::vector<double> start = back.at();
  double q2 = -1;
  back.relocate(k, 16, quality, moved, q2);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(back.at(), start);
  EXPECT_EQ(q2, quality);
}

TEST_F(BallRelocation, EdgePointRefusals) {
  struct Case {
    const char *name;
    std::vector<double> angles;
    bool writes_quality;
  };
  std::vector<double> thin = regular_angles(6);
  thin[1] = 1e-5;  // one ring edge so short its elements are 25000 times thinner
  std::vector<double> folded = regular_angles(6);
  std::swap(folded[1], folded[2]);  // a ring edge turning back: an inverted element
  for (const Case &c : {Case{"volume ratio", thin, true}, Case{"inverted at the start", folded, false}}) {
    EdgeBall e(c.angles, 1, 3);
    const std::vector<double> start = e.at();
    kint moved = -1;
    double quality = -1;
    e.relocate(k, 16, 1e30, moved, quality);
    EXPECT_EQ(moved, 0) << c.name;
    EXPECT_EQ(e.at(), start) << c.name;
    EXPECT_EQ(quality > 0, c.writes_quality) << c.name;
  }
  // A ring past the scratch (513 edges) is left alone.
  EdgeBall big(regular_angles(513), 1, 3);
  kint moved = -1;
  double quality = -1;
  big.relocate(k, 16, 1e30, moved, quality);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(quality, -1);
}

}  // namespace
