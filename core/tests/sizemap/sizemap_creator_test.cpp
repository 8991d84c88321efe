#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "alloc_hook.h"
#include "message_recorder.h"
#include "quorvane.h"
#include "sizemap_internal.h"

namespace {

using Metric = std::array<double, 6>;
const double kLn10 = std::log(10.0);

struct CreatorTest : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_sizemap_creator_t *creator = nullptr;
  quorvane_sizemap_t *map = nullptr;

  void TearDown() override { quorvane_context_delete(context); }

  void make(int kind, double low = 0, double high = 10) {
    const double min[3] = {low, low, low}, max[3] = {high, high, high};
    creator = quorvane_sizemap_creator_new(context, kind, min, max);
    ASSERT_NE(creator, nullptr);
  }
  void graded(double h0 = 1.0, double g = 10.0) {
    ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default(creator, h0), 0);
    ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default_gradation(creator, g), 0);
  }
  void generate() {
    map = quorvane_sizemap_creator_generate_sizemap(creator);
    ASSERT_NE(map, nullptr);
  }
  double size_at(double x, double y, double z) {
    quorvane_sizemap_fn fn = nullptr;
    void *field = nullptr;
    quorvane_sizemap_get_function(map, &fn);
    quorvane_sizemap_get_user_data(map, &field);
    const double xyz[3] = {x, y, z};
    double h = -1;
    EXPECT_EQ(reinterpret_cast<quorvane_sizemap_3d_fn>(fn)(xyz, &h, field), 0);
    return h;
  }
  Metric metric_at(double x, double y, double z) {
    quorvane_sizemap_fn fn = nullptr;
    void *field = nullptr;
    quorvane_sizemap_get_function(map, &fn);
    quorvane_sizemap_get_user_data(map, &field);
    const double xyz[3] = {x, y, z};
    Metric m{};
    EXPECT_EQ(reinterpret_cast<quorvane_sizemap_3d_fn>(fn)(xyz, m.data(), field), 0);
    return m;
  }
};

TEST_F(CreatorTest, PointConstraintGrowsWithTheGradationUpToTheDefault) {
  make(1);
  graded();
  const double p[3] = {5, 5, 5};
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_point(creator, p, 0.1), 0);
  generate();
  int type = 0;
  quorvane_sizemap_get_type(map, &type);
  EXPECT_EQ(type, QUORVANE_SIZEMAP_TYPE_ISO_3D);
  EXPECT_EQ(size_at(5, 5, 5), 0.1);
  EXPECT_NEAR(size_at(5, 5, 5.2), 0.5605170185988096, 1e-15);
  EXPECT_EQ(size_at(9, 9, 9), 1.0);
  EXPECT_EQ(size_at(-50, 3, 100), 1.0);  // outside the box
}

TEST_F(CreatorTest, SphereCylinderAndHexahedronSizesInsideAndAtADistance) {
  make(1);
  graded();
  const double centre[3] = {2, 2, 2}, p0[3] = {7, 1, 1}, p1[3] = {7, 1, 9};
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, centre, 1.0, 0.2), 0);
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_cylinder(creator, p0, p1, 0.5, 0.3), 0);
  // A unit cube at (3..4, 6..7, 6..7), bottom face counter-clockwise seen from above.
  const double c[8][3] = {{3, 6, 6}, {4, 6, 6}, {4, 7, 6}, {3, 7, 6}, {3, 6, 7}, {4, 6, 7}, {4, 7, 7}, {3, 7, 7}};
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_hexahedron(creator, c[0], c[1], c[2], c[3], c[4], c[5], c[6],
                                                                  c[7], 0.25),
            0);
  generate();
  EXPECT_EQ(size_at(2, 2, 2), 0.2);
  EXPECT_EQ(size_at(2.5, 2.5, 2.5), 0.2);
  EXPECT_NEAR(size_at(2, 2, 3.2), 0.2 + kLn10 * 0.2, 1e-14);
  EXPECT_NEAR(size_at(2 - 1.2 / std::sqrt(3.0), 2 - 1.2 / std::sqrt(3.0), 2 - 1.2 / std::sqrt(3.0)),
              0.2 + kLn10 * 0.2, 1e-14);

  EXPECT_EQ(size_at(7, 1, 5), 0.3);
  EXPECT_NEAR(size_at(7, 1.6, 5), 0.3 + kLn10 * 0.1, 1e-14);
  EXPECT_NEAR(size_at(7, 1, 9.1), 0.3 + kLn10 * 0.1, 1e-14);
  EXPECT_NEAR(size_at(7, 1, 0.9), 0.3 + kLn10 * 0.1, 1e-14);
  EXPECT_NEAR(size_at(7.6, 1, 9.1), 0.3 + kLn10 * std::sqrt(0.02), 1e-14);  // past the rim

  EXPECT_EQ(size_at(3.5, 6.5, 6.5), 0.25);
  EXPECT_EQ(size_at(4, 7, 7), 0.25);  // a corner is inside
  EXPECT_NEAR(size_at(3.5, 6.5, 7.1), 0.25 + kLn10 * 0.1, 1e-14);
  EXPECT_NEAR(size_at(4.1, 7.1, 7.1), 0.25 + kLn10 * std::sqrt(0.03), 1e-14);
  EXPECT_EQ(size_at(9, 9, 9), 1.0);
}

TEST_F(CreatorTest, WithoutGradationTheSmallestContainingSizeHoldsEvenAboveTheDefault) {
  make(1);
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default(creator, 1.0), 0);
  const double a[3] = {5, 5, 5}, b[3] = {5.5, 5, 5};
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, a, 1.0, 0.2), 0);
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, b, 1.0, 3.0), 0);
  generate();
  EXPECT_EQ(size_at(5.25, 5, 5), 0.2);
  EXPECT_EQ(size_at(6.2, 5, 5), 3.0);
  EXPECT_EQ(size_at(5.25, 5, 6.2), 1.0);
  EXPECT_EQ(size_at(4.2, 5, 5), 0.2);
}

TEST_F(CreatorTest, AnisotropicMapsWriteTheDiagonalMetric) {
  make(2);
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default(creator, 2.0), 0);
  const double centre[3] = {3, 3, 3};
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, centre, 1.0, 0.5), 0);
  generate();
  int type = 0;
  quorvane_sizemap_get_type(map, &type);
  EXPECT_EQ(type, QUORVANE_SIZEMAP_TYPE_ANISO_3D);
  EXPECT_EQ(metric_at(8, 8, 8), (Metric{0.25, 0, 0.25, 0, 0, 0.25}));
  EXPECT_EQ(metric_at(3, 3, 3.5), (Metric{4, 0, 4, 0, 0, 4}));

  // Without a default, outside every constraint.
  quorvane_sizemap_creator_t *bare = quorvane_sizemap_creator_new(context, 2, centre, centre);
  map = quorvane_sizemap_creator_generate_sizemap(bare);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(metric_at(1, 2, 3), (Metric{1e-12, 0, 1e-12, 0, 0, 1e-12}));
}

TEST_F(CreatorTest, ManySmallSpheresEachGiveTheirOwnSize) {
  make(1);
  std::vector<std::array<double, 3>> centres;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        if (centres.size() < 60) centres.push_back({5.005 + 0.0125 * i, 5.005 + 0.0125 * j, 5.005 + 0.0125 * k});
  for (size_t s = 0; s < centres.size(); ++s)
    ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, centres[s].data(), 0.001, 0.01 + 0.001 * s),
              0);
  generate();
  const qv::CreatorIndexInfo info = qv::sizemap_creator_index(map);
  EXPECT_EQ(info.constraints, 60);
  EXPECT_GT(info.nodes, 15);
  for (size_t s = 0; s < centres.size(); ++s)
    EXPECT_EQ(size_at(centres[s][0], centres[s][1], centres[s][2]), 0.01 + 0.001 * s) << s;
}

TEST_F(CreatorTest, CoincidentSpheresGiveTheSmallestSize) {
  make(1, 0, 12.5);
  const double centre[3] = {5.15, 5.15, 5.15};
  for (int s = 0; s < 45; ++s)
    ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, centre, 0.15, 1.0 - 0.01 * s), 0);
  generate();
  EXPECT_DOUBLE_EQ(size_at(5.1, 5.1, 5.1), 0.56);
}

TEST_F(CreatorTest, GradationBelowOneNeverGivesANonPositiveSize) {
  make(1);
  graded(1.0, 0.5);
  const double p[3] = {5, 5, 5};
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_point(creator, p, 0.1), 0);
  generate();
  EXPECT_NEAR(size_at(5, 5, 5.1), 0.1 + std::log(0.5) * 0.1, 1e-15);  // shrinks with distance
  for (double dz = 0; dz < 0.5; dz += 0.01) EXPECT_GT(size_at(5, 5, 5 + dz), 0.0) << dz;
}

TEST_F(CreatorTest, BadArgumentsAreRefusedWithAMessageAndAddNothing) {
  const double box[3] = {0, 0, 0};
  for (int kind : {0, 3, -1}) EXPECT_EQ(quorvane_sizemap_creator_new(context, kind, box, box), nullptr);
  EXPECT_EQ(quorvane_sizemap_creator_new(nullptr, 1, box, box), nullptr);
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  const double nan = std::nan(""), inf = INFINITY;
  const double nan_box[3] = {0, nan, 0}, inf_box[3] = {0, 0, inf};
  EXPECT_EQ(quorvane_sizemap_creator_new(context, 1, nan_box, box), nullptr);
  EXPECT_EQ(quorvane_sizemap_creator_new(context, 1, box, inf_box), nullptr);
  EXPECT_EQ(recorder.messages.size(), 2u);
  make(1);
  graded();
  const double p[3] = {5, 5, 5}, q[3] = {5, 5, 6}, bad_points[2][3] = {{5, nan, 5}, {-inf, 5, 5}};
  auto refused = [&](const char *name, int status) {
    EXPECT_EQ(status, -1) << name;
    ASSERT_FALSE(recorder.messages.empty()) << name;
    EXPECT_EQ(recorder.messages.back().code, -1) << name;
    EXPECT_EQ(recorder.messages.back().description.rfind("sizemap_creator:", 0), 0u) << name;
    recorder.messages.clear();
  };
  for (double size : {-1.0, 0.0, nan, inf, -inf}) {
    refused("default", quorvane_sizemap_creator_add_constraint_default(creator, size));
    refused("point size", quorvane_sizemap_creator_add_constraint_on_point(creator, p, size));
    refused("sphere size", quorvane_sizemap_creator_add_constraint_on_sphere(creator, p, 1, size));
    refused("cylinder size", quorvane_sizemap_creator_add_constraint_on_cylinder(creator, p, q, 1, size));
    refused("hexahedron size", quorvane_sizemap_creator_add_constraint_on_hexahedron(creator, p, p, p, p, q, q, q, q, size));
  }
  for (double gradation : {-0.5, nan, inf})
    refused("gradation", quorvane_sizemap_creator_add_constraint_default_gradation(creator, gradation));
  for (double radius : {-1.0, nan, inf}) {
    refused("sphere radius", quorvane_sizemap_creator_add_constraint_on_sphere(creator, p, radius, 0.1));
    refused("cylinder radius", quorvane_sizemap_creator_add_constraint_on_cylinder(creator, p, q, radius, 0.1));
  }
  for (const auto &bad : bad_points) {
    refused("point", quorvane_sizemap_creator_add_constraint_on_point(creator, bad, 0.1));
    refused("centre", quorvane_sizemap_creator_add_constraint_on_sphere(creator, bad, 1, 0.1));
    refused("cylinder end", quorvane_sizemap_creator_add_constraint_on_cylinder(creator, p, bad, 1, 0.1));
    refused("corner", quorvane_sizemap_creator_add_constraint_on_hexahedron(creator, p, p, p, p, q, q, bad, q, 0.1));
  }
  // NULL arguments are refused without a message.
  EXPECT_EQ(quorvane_sizemap_creator_add_constraint_on_point(creator, nullptr, 0.1), -1);
  EXPECT_EQ(quorvane_sizemap_creator_add_constraint_on_cylinder(creator, p, nullptr, 1, 0.1), -1);
  EXPECT_EQ(quorvane_sizemap_creator_add_constraint_on_hexahedron(creator, p, p, p, p, p, p, nullptr, p, 0.1), -1);
  EXPECT_EQ(quorvane_sizemap_creator_add_constraint_default(nullptr, 1), -1);
  EXPECT_EQ(quorvane_sizemap_creator_generate_sizemap(nullptr), nullptr);
  EXPECT_TRUE(recorder.messages.empty());
  generate();
  EXPECT_EQ(qv::sizemap_creator_index(map).constraints, 0);
  EXPECT_EQ(size_at(5, 5, 5), 1.0);
  EXPECT_EQ(size_at(nan, 5, 5), 1.0);
  quorvane_sizemap_creator_delete(nullptr);
}

TEST_F(CreatorTest, TheMapOutlivesItsCreatorAndLastDefaultsCount) {
  make(1);
  graded(3.0, 2.0);
  graded(1.0, 10.0);
  const double p[3] = {5, 5, 5};
  quorvane_sizemap_creator_add_constraint_on_point(creator, p, 0.1);
  generate();
  quorvane_sizemap_creator_add_constraint_on_point(creator, p, 0.01);
  quorvane_sizemap_creator_delete(creator);
  EXPECT_EQ(size_at(5, 5, 5), 0.1);
  EXPECT_NEAR(size_at(5, 5, 5.2), 0.5605170185988096, 1e-15);
  EXPECT_EQ(size_at(9, 9, 9), 1.0);
}

TEST_F(CreatorTest, GenerationSurvivesEveryAllocationFailure) {
  make(1);
  for (int s = 0; s < 60; ++s) {
    const double c[3] = {5.005 + 0.0125 * (s % 4), 5.005 + 0.0125 * (s / 4 % 4), 5.005 + 0.0125 * (s / 16)};
    quorvane_sizemap_creator_add_constraint_on_sphere(creator, c, 0.001, 0.5);
  }
  EXPECT_GT(qv_test::for_each_allocation_failure([&] { map = quorvane_sizemap_creator_generate_sizemap(creator); },
                                                 [&] {
                                                   quorvane_sizemap_delete(map);
                                                   map = nullptr;
                                                 }),
            0);
}

TEST_F(CreatorTest, ManyThreadsEvaluateOneMapAndAgreeWithOne) {
  make(1);
  graded(1.0, 1.5);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0, 10), size(0.01, 0.5);
  for (int s = 0; s < 300; ++s) {
    const double a[3] = {coordinate(random), coordinate(random), coordinate(random)};
    const double b[3] = {coordinate(random), coordinate(random), coordinate(random)};
    if (s % 3 == 0) quorvane_sizemap_creator_add_constraint_on_point(creator, a, size(random));
    if (s % 3 == 1) quorvane_sizemap_creator_add_constraint_on_sphere(creator, a, 0.2, size(random));
    if (s % 3 == 2) quorvane_sizemap_creator_add_constraint_on_cylinder(creator, a, b, 0.1, size(random));
  }
  generate();
  constexpr int kPoints = 4000;
  std::vector<std::array<double, 3>> points(kPoints);
  std::vector<double> expected(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    points[i] = {coordinate(random), coordinate(random), coordinate(random)};
    expected[i] = size_at(points[i][0], points[i][1], points[i][2]);
    ASSERT_GT(expected[i], 0.0);
    ASSERT_LE(expected[i], 1.0);
  }
  quorvane_sizemap_fn fn = nullptr;
  void *field = nullptr;
  quorvane_sizemap_get_function(map, &fn);
  quorvane_sizemap_get_user_data(map, &field);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kPoints; ++i) {
        double h = 0;
        if (reinterpret_cast<quorvane_sizemap_3d_fn>(fn)(points[i].data(), &h, field) != 0 || h != expected[i])
          ++wrong;
      }
    });
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// Flat, inverted and huge boxes still give a working map: the box plays no
// part in the field.
TEST_F(CreatorTest, OddBoxesStillGiveAMap) {
  const double nan = std::nan("");
  const std::array<std::array<double, 6>, 3> boxes = {
      {{0, 0, 0, 10, 10, 0}, {10, 10, 10, 0, 0, 0}, {-1e308, -1e308, -1e308, 1e308, 1e308, 1e308}}};
  for (const auto &b : boxes) {
    creator = quorvane_sizemap_creator_new(context, 1, b.data(), b.data() + 3);
    ASSERT_NE(creator, nullptr);
    graded(1.0, 2.0);
    const double p[3] = {5, 5, 0};
    ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, p, 1.0, 0.5), 0);
    generate();
    EXPECT_EQ(size_at(5, 5, 0), 0.5);
    EXPECT_NEAR(size_at(5, 5, 1.5), 0.5 + std::log(2.0) * 0.5, 1e-15);
    EXPECT_LE(size_at(1e300, nan, -3), 1.0);
  }
}

}  // namespace
