/*
 * Exercises the sizemap creator through its public C functions: constraints go into a creator, a
 * map is generated from it, and the map's evaluation function is called at chosen points. The
 * fixture holds the context, creator and map, and its helpers must run in the order make,
 * constraints, generate, query. Early tests compare sizes with hand-computed values, the middle
 * ones cover refused arguments, failing allocations and threads. Later ones compare the map with
 * Reference, an independent formula in long double, and with sizemap_creator_eval_all, which must
 * agree bit for bit with the ordinary evaluation.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"
#include "quorvane.h"
#include "core/src/sizemap/sizemap_internal.h"

namespace {

using Metric = std::array<double, 6>;
// Growth of a size per unit of distance for gradation 10: 1 - 1/g.
const double kRate10 = 0.9;

// Shared state of the tests. TearDown deletes the context only, so a test that deletes creator or
// map itself does so while the context still exists.
struct CreatorTest : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_sizemap_creator_t *creator = nullptr;
  quorvane_sizemap_t *map = nullptr;

  void TearDown() override { quorvane_context_delete(context); }

  // Builds a cubic box from low to high on all three axes; kind 1 gives an isotropic map and kind
  // 2 an anisotropic one. A second call in the same test points creator at a new object, so loops
  // that want the old one deleted do it before calling again.
  void make(int kind, double low = 0, double high = 10) {
    const double min[3] = {low, low, low}, max[3] = {high, high, high};
    creator = quorvane_sizemap_creator_new(context, kind, min, max);
    ASSERT_NE(creator, nullptr);
  }
  // Sets both defaults at once. A gradation of 0 is accepted too and leaves sizes ungraded, which
  // the hexahedron test relies on. The ASSERT macros return from this helper only, so a failure
  // here is recorded but the calling test carries on.
  void graded(double h0 = 1.0, double g = 10.0) {
    ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default(creator, h0), 0);
    ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default_gradation(creator, g), 0);
  }
  void generate() {
    map = quorvane_sizemap_creator_generate_sizemap(creator);
    ASSERT_NE(map, nullptr);
  }
  // Evaluates an isotropic map, whose function writes a single double into h. Maps of kind 2 write
  // six values and must go through metric_at, since h has no room for them.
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
  // The evaluation's status alone.
  int status_at(double x, double y, double z) {
    quorvane_sizemap_fn fn = nullptr;
    void *field = nullptr;
    quorvane_sizemap_get_function(map, &fn);
    quorvane_sizemap_get_user_data(map, &field);
    const double xyz[3] = {x, y, z};
    // Room for a full metric, so this helper works with either kind of map.
    double values[6] = {};
    return reinterpret_cast<quorvane_sizemap_3d_fn>(fn)(xyz, values, field);
  }
  // Evaluates an anisotropic map. Of the six values, the diagonal sits at indices 0, 2 and 5, as
  // the expected metrics in the tests show; the others are the off-diagonal terms.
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
  // At distance 0.2 the size is 0.1 + 0.9 * 0.2 = 0.28, still below the default. At (9, 9, 9) the
  // distance is about 6.9, the grown size would be about 6.3, and the default of 1.0 caps it.
  EXPECT_NEAR(size_at(5, 5, 5.2), 0.1 + kRate10 * 0.2, 1e-15);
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
  // The centre is 1.2 away and the radius is 1, so growth starts at the surface: 0.2 + 0.9 * 0.2 =
  // 0.38. The next check takes the same distance along the diagonal, so a box-shaped distance
  // would fail it.
  EXPECT_NEAR(size_at(2, 2, 3.2), 0.2 + kRate10 * 0.2, 1e-14);
  EXPECT_NEAR(size_at(2 - 1.2 / std::sqrt(3.0), 2 - 1.2 / std::sqrt(3.0), 2 - 1.2 / std::sqrt(3.0)),
              0.2 + kRate10 * 0.2, 1e-14);

  EXPECT_EQ(size_at(7, 1, 5), 0.3);
  // Distance to a cylinder is radial beside it (0.6 from the axis less the radius 0.5) and axial
  // beyond a cap, as in the two checks that follow. All three points are 0.1 away, giving 0.39.
  EXPECT_NEAR(size_at(7, 1.6, 5), 0.3 + kRate10 * 0.1, 1e-14);
  EXPECT_NEAR(size_at(7, 1, 9.1), 0.3 + kRate10 * 0.1, 1e-14);
  EXPECT_NEAR(size_at(7, 1, 0.9), 0.3 + kRate10 * 0.1, 1e-14);
  // Here the point is 0.1 beyond the radius and 0.1 beyond the cap, so the nearest point lies on
  // the rim and the two gaps combine as sqrt(0.01 + 0.01).
  EXPECT_NEAR(size_at(7.6, 1, 9.1), 0.3 + kRate10 * std::sqrt(0.02), 1e-14);  // past the rim

  EXPECT_EQ(size_at(3.5, 6.5, 6.5), 0.25);
  EXPECT_EQ(size_at(4, 7, 7), 0.25);  // a corner is inside
  EXPECT_NEAR(size_at(3.5, 6.5, 7.1), 0.25 + kRate10 * 0.1, 1e-14);
  // Off a corner all three axes contribute a gap of 0.1, hence sqrt(0.03), about 0.173, and a size
  // of about 0.406.
  EXPECT_NEAR(size_at(4.1, 7.1, 7.1), 0.25 + kRate10 * std::sqrt(0.03), 1e-14);
  EXPECT_EQ(size_at(9, 9, 9), 1.0);
}

TEST_F(CreatorTest, WithoutGradationTheSmallestContainingSizeHoldsEvenAboveTheDefault) {
  make(1);
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default(creator, 1.0), 0);
  // Two overlapping unit spheres, one with a size below the default and one above it. With no
  // gradation set, a constraint acts only inside its own shape and the default applies only where
  // no shape contains the point.
  const double a[3] = {5, 5, 5}, b[3] = {5.5, 5, 5};
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, a, 1.0, 0.2), 0);
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, b, 1.0, 3.0), 0);
  generate();
  EXPECT_EQ(size_at(5.25, 5, 5), 0.2);
  // This point is 1.2 from a and 0.7 from b, so b alone contains it and its 3.0 stands, although
  // the default is 1.0. Starting the minimum from the default would wrongly give 1.0.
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
  // An isotropic size h becomes 1/h² on the diagonal: the default 2.0 gives 0.25, and 0.5 inside
  // the sphere gives 4.
  EXPECT_EQ(metric_at(8, 8, 8), (Metric{0.25, 0, 0.25, 0, 0, 0.25}));
  EXPECT_EQ(metric_at(3, 3, 3.5), (Metric{4, 0, 4, 0, 0, 4}));

  // Without a default, outside every constraint.
  const double min[3] = {0, 0, 0}, max[3] = {10, 10, 10};
  quorvane_sizemap_creator_t *bare = quorvane_sizemap_creator_new(context, 2, min, max);
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(bare, centre, 1.0, 0.5), 0);
  map = quorvane_sizemap_creator_generate_sizemap(bare);
  ASSERT_NE(map, nullptr);
  // Where no size applies, the anisotropic map still succeeds and writes a tiny diagonal of 1e-12,
  // which corresponds to a size of 1e6. An isotropic map fails in the same situation, as
  // NoQueryHandsOutASizeThatIsNotPositiveAndFinite checks.
  EXPECT_EQ(metric_at(8, 8, 8), (Metric{1e-12, 0, 1e-12, 0, 0, 1e-12}));
}

TEST_F(CreatorTest, ManySmallSpheresEachGiveTheirOwnSize) {
  make(1);
  std::vector<std::array<double, 3>> centres;
  // A lattice with spacing 0.0125, cut off at 60 centres. The radius of 0.001 keeps the spheres
  // disjoint, so with no gradation each centre lies in exactly one of them and must return that
  // sphere's size.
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
  // The spheres are crowded into a tiny part of the box, yet the index must still split them into
  // many nodes.
  EXPECT_GT(info.nodes, 15);
  for (size_t s = 0; s < centres.size(); ++s)
    EXPECT_EQ(size_at(centres[s][0], centres[s][1], centres[s][2]), 0.01 + 0.001 * s) << s;
}

TEST_F(CreatorTest, CoincidentSpheresGiveTheSmallestSize) {
  make(1, 0, 12.5);
  const double centre[3] = {5.15, 5.15, 5.15};
  // Sizes run from 1.0 down to 1.0 - 0.01 * 44 = 0.56. The spheres share centre and radius, so no
  // split by position can separate them; the lookup has to consider them together. The query point
  // is about 0.087 from the centre, inside the radius of 0.15.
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
  // Below 1 the rate is ln(g) instead of 1 - 1/g: ln(0.5) is about -0.693, so the size here is
  // about 0.031.
  EXPECT_NEAR(size_at(5, 5, 5.1), 0.1 + std::log(0.5) * 0.1, 1e-15);  // shrinks with distance
  // The shrinking size would reach 0 at a distance of about 0.144. The loop walks well past that,
  // where a grown size that is no longer positive must not be handed out.
  for (double dz = 0; dz < 0.5; dz += 0.01) EXPECT_GT(size_at(5, 5, 5 + dz), 0.0) << dz;
}

TEST_F(CreatorTest, BadArgumentsAreRefusedWithAMessageAndAddNothing) {
  const double box[3] = {0, 0, 0};
  // These calls come before the recorder is installed, so any message they cause does not enter
  // the counts below.
  for (int kind : {0, 3, -1}) EXPECT_EQ(quorvane_sizemap_creator_new(context, kind, box, box), nullptr);
  EXPECT_EQ(quorvane_sizemap_creator_new(nullptr, 1, box, box), nullptr);
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  const double nan = std::nan(""), inf = INFINITY;
  const double nan_box[3] = {0, nan, 0}, inf_box[3] = {0, 0, inf};
  EXPECT_EQ(quorvane_sizemap_creator_new(context, 1, nan_box, box), nullptr);
  EXPECT_EQ(quorvane_sizemap_creator_new(context, 1, box, inf_box), nullptr);
  EXPECT_EQ(recorder.messages.size(), 2u);
  // A wrong kind, a reversed box and a box of one point: refused with a word.
  const double ten[3] = {10, 10, 10}, reversed[3] = {10, -1, 10};
  EXPECT_EQ(quorvane_sizemap_creator_new(context, 3, box, ten), nullptr);
  EXPECT_EQ(quorvane_sizemap_creator_new(context, 1, ten, reversed), nullptr);
  EXPECT_EQ(quorvane_sizemap_creator_new(context, 2, ten, ten), nullptr);
  EXPECT_EQ(recorder.messages.size(), 5u);
  // rfind with position 0 can match at the start only, which makes this a prefix test.
  for (const auto &m : recorder.messages) EXPECT_EQ(m.description.rfind("sizemap_creator:new : ", 0), 0u);
  recorder.messages.clear();
  make(1);
  graded();
  const double p[3] = {5, 5, 5}, q[3] = {5, 5, 6}, bad_points[2][3] = {{5, nan, 5}, {-inf, 5, 5}};
  // Takes the status of a call already made and checks that it failed with a message of its own.
  // Clearing the recorder at the end matters: otherwise a later call that failed silently would
  // pass on an old message.
  auto refused = [&](const char *name, int status) {
    EXPECT_EQ(status, -1) << name;
    ASSERT_FALSE(recorder.messages.empty()) << name;
    EXPECT_EQ(recorder.messages.back().code, -1) << name;
    EXPECT_EQ(recorder.messages.back().description.rfind("sizemap_creator:", 0), 0u) << name;
    recorder.messages.clear();
  };
  // In these calls the size is the only bad argument; the geometry is valid, even the hexahedron
  // collapsed onto the segment from p to q, since degenerate shapes are accepted.
  for (double size : {-1.0, 0.0, nan, inf, -inf}) {
    refused("default", quorvane_sizemap_creator_add_constraint_default(creator, size));
    refused("point size", quorvane_sizemap_creator_add_constraint_on_point(creator, p, size));
    refused("sphere size", quorvane_sizemap_creator_add_constraint_on_sphere(creator, p, 1, size));
    refused("cylinder size", quorvane_sizemap_creator_add_constraint_on_cylinder(creator, p, q, 1, size));
    refused("hexahedron size", quorvane_sizemap_creator_add_constraint_on_hexahedron(creator, p, p, p, p, q, q, q, q, size));
  }
  // Zero is missing here on purpose of the contract: a gradation of 0 is accepted and means
  // ungraded. A radius of 0 is likewise accepted, so the radius loop below leaves it out as well.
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
  // Shows that none of the refused calls left a constraint behind. The size of 1.0 in the next
  // check shows that the defaults set by graded also survived the refused attempts to replace
  // them.
  EXPECT_EQ(qv::sizemap_creator_index(map).constraints, 0);
  EXPECT_EQ(size_at(5, 5, 5), 1.0);
  // A point that is not finite has no size.
  EXPECT_EQ(status_at(nan, 5, 5), -1);
  EXPECT_EQ(status_at(5, inf, 5), -1);
  quorvane_sizemap_creator_delete(nullptr);
}

// Whatever the constraints, an evaluation that succeeds gives a positive,
// finite size or a metric with a positive, finite diagonal: at random points,
// points far outside the box, and points that are not finite (those fail).
TEST_F(CreatorTest, NoQueryHandsOutASizeThatIsNotPositiveAndFinite) {
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  make(1);
  EXPECT_EQ(quorvane_sizemap_creator_generate_sizemap(creator), nullptr);  // nothing to give
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default_gradation(creator, 1.3), 0);
  EXPECT_EQ(quorvane_sizemap_creator_generate_sizemap(creator), nullptr);  // a gradation alone gives no size
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[0].description.rfind("sizemap_creator:generate_sizemap : ", 0), 0u);
  quorvane_sizemap_creator_delete(creator);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> coordinate(-2, 12), unit(0, 1);
  const double nan = std::nan(""), inf = INFINITY;
  for (int kind : {1, 2})
    for (double h0 : {0.0, 0.5}) {
      // In this test 0 for h0 or g means that the setter is not called at all, so the loops cover
      // maps with neither default, with one of them and with both.
      for (double g : {0.0, 0.5, 1.0, 1.3, 3.0}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " h0 " << h0 << " g " << g);
        make(kind);
        if (h0 > 0) {
          ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default(creator, h0), 0);
        }
        if (g > 0) {
          ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default_gradation(creator, g), 0);
        }
        for (int s = 0; s < 20; ++s) {
          const double c[3] = {10 * unit(random), 10 * unit(random), 10 * unit(random)};
          ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, c, unit(random), 0.01 + unit(random)), 0);
        }
        generate();
        // Three points that are not finite, then two finite ones far outside the box. The
        // coordinates of 1e300 have squares beyond the range of double.
        std::vector<std::array<double, 3>> points = {{nan, 1, 1}, {1, inf, 1}, {1, 1, -inf}, {1e300, -1e300, 5}, {-50, 3, 400}};
        for (int i = 0; i < 2000; ++i) points.push_back({coordinate(random), coordinate(random), coordinate(random)});
        for (const auto &p : points) {
          quorvane_sizemap_fn fn = nullptr;
          void *field = nullptr;
          quorvane_sizemap_get_function(map, &fn);
          quorvane_sizemap_get_user_data(map, &field);
          // Filled with negative values so that a call which reports success without writing its
          // result fails the positivity check.
          double v[6] = {-1, -1, -1, -1, -1, -1};
          const int status = reinterpret_cast<quorvane_sizemap_3d_fn>(fn)(p.data(), v, field);
          const bool finite_point = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
          if (!finite_point) {
            EXPECT_EQ(status, -1);
          }
          // Finite points may fail too: an isotropic map without defaults has no size outside its
          // spheres. Only successful results are held to the rule.
          if (status != 0) continue;
          // An isotropic map writes v[0] alone; for a metric the diagonal entries 0, 2 and 5 are
          // checked, because the off-diagonal ones are expected to be zero.
          for (int k : kind == 1 ? std::vector<int>{0} : std::vector<int>{0, 2, 5})
            ASSERT_TRUE(v[k] > 0 && std::isfinite(v[k])) << p[0] << " " << p[1] << " " << p[2] << ": " << v[k];
        }
        // Without a default size, an isotropic map has no size where no
        // constraint reaches: it fails there instead of giving 0.
        if (kind == 1 && h0 == 0 && g == 0) {
          EXPECT_EQ(status_at(-50, 3, 400), -1);
        }
        quorvane_sizemap_creator_delete(creator);
        quorvane_sizemap_delete(map);
        map = nullptr;
      }
    }
}

// The gradation bounds the ratio of the sizes at two points one size apart:
// at most g, for gradations up to and beyond e.
TEST_F(CreatorTest, SizesOneSizeApartDifferByAtMostTheGradation) {
  for (double g : {1.1, 1.3, 2.0, 3.0, 10.0}) {
    SCOPED_TRACE(g);
    make(1, 0, 100);
    graded(50.0, g);
    const double p[3] = {50, 50, 50};
    ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_point(creator, p, 0.01), 0);
    generate();
    double worst = 0;
    // Distances grow geometrically, so the walk covers both the region next to the point and the
    // far field in few steps.
    for (double d = 0.01; d < 40; d *= 1.07) {
      const double far = size_at(50, 50, 50 + d);
      // With h(d) = 0.01 + r * d and r = 1 - 1/g, stepping back by h(d) leaves h(d) * (1 - r) =
      // h(d) / g, so the ratio is exactly g once d is at least h(d). Nearer than that the step is
      // clamped at the point itself and the ratio is smaller.
      const double near = size_at(50, 50, 50 + std::max(0.0, d - far));  // one size nearer
      ASSERT_GT(near, 0);
      worst = std::max({worst, far / near, near / far});
    }
    EXPECT_LE(worst, g * (1 + 1e-12));
    // Without this lower bound a constant map would pass. For g = 2 it asks for a ratio above
    // 1.25.
    EXPECT_GT(worst, 1 + 0.5 * (g - 1) / g);  // the bound is nearly reached: sizes do grow
    quorvane_sizemap_creator_delete(creator);
    quorvane_sizemap_delete(map);
    map = nullptr;
  }
}

TEST_F(CreatorTest, TheMapOutlivesItsCreatorAndLastDefaultsCount) {
  make(1);
  graded(3.0, 2.0);
  // Replaces both defaults set just before. Had the first pair stayed in force, the size at (9, 9,
  // 9) would be 3.0 and the growth rate 0.5.
  graded(1.0, 10.0);
  const double p[3] = {5, 5, 5};
  quorvane_sizemap_creator_add_constraint_on_point(creator, p, 0.1);
  generate();
  // Added after generation and followed by the creator's deletion: the finished map must depend on
  // neither, so the size at p stays 0.1 instead of 0.01.
  quorvane_sizemap_creator_add_constraint_on_point(creator, p, 0.01);
  quorvane_sizemap_creator_delete(creator);
  EXPECT_EQ(size_at(5, 5, 5), 0.1);
  EXPECT_NEAR(size_at(5, 5, 5.2), 0.1 + kRate10 * 0.2, 1e-15);
  EXPECT_EQ(size_at(9, 9, 9), 1.0);
}

TEST_F(CreatorTest, GenerationSurvivesEveryAllocationFailure) {
  make(1);
  // The same spacing, radius and number of spheres as in ManySmallSpheresEachGiveTheirOwnSize, so
  // generation has to build an index of many nodes and allocates along the way.
  for (int s = 0; s < 60; ++s) {
    const double c[3] = {5.005 + 0.0125 * (s % 4), 5.005 + 0.0125 * (s / 4 % 4), 5.005 + 0.0125 * (s / 16)};
    quorvane_sizemap_creator_add_constraint_on_sphere(creator, c, 0.001, 0.5);
  }
  // The first callback is the operation under test and the second tidies up after it, resetting
  // map so that it never refers to a deleted object. The result must be above 0, otherwise no
  // failure was exercised.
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
    // A third each of points, spheres and cylinders. Their sizes stay at or below 0.5 and the
    // default is 1.0, which is why the expected values can be checked against the range above 0 up
    // to 1.0.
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
    // The single-threaded answers are computed first and are read-only once the threads start.
    expected[i] = size_at(points[i][0], points[i][1], points[i][2]);
    ASSERT_GT(expected[i], 0.0);
    ASSERT_LE(expected[i], 1.0);
  }
  quorvane_sizemap_fn fn = nullptr;
  void *field = nullptr;
  quorvane_sizemap_get_function(map, &fn);
  quorvane_sizemap_get_user_data(map, &field);
  // The threads only count mismatches and the main thread asserts after joining them. The
  // comparison is exact, because the same point on the same map must take the same path to the
  // same bits.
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

// Flat boxes (a plane, a line of space) and huge ones still give a working
// map: the box plays no part in the field.
TEST_F(CreatorTest, OddBoxesStillGiveAMap) {
  // Each entry holds the minimum corner followed by the maximum. The first box is flat in z, the
  // second has extent in z only, and the width of the third, 2e308, exceeds the largest double. A
  // box of one single point is refused instead, as tested above.
  const std::array<std::array<double, 6>, 3> boxes = {
      {{0, 0, 0, 10, 10, 0}, {0, 0, 0, 0, 0, 10}, {-1e308, -1e308, -1e308, 1e308, 1e308, 1e308}}};
  for (const auto &b : boxes) {
    creator = quorvane_sizemap_creator_new(context, 1, b.data(), b.data() + 3);
    ASSERT_NE(creator, nullptr);
    graded(1.0, 2.0);
    const double p[3] = {5, 5, 0};
    ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, p, 1.0, 0.5), 0);
    generate();
    EXPECT_EQ(size_at(5, 5, 0), 0.5);
    // The point is 1.5 from the centre and 0.5 from the surface; the rate for a gradation of 2 is
    // 0.5, so the size is 0.75.
    EXPECT_NEAR(size_at(5, 5, 1.5), 0.5 + 0.5 * 0.5, 1e-15);
    EXPECT_LE(size_at(1e300, 1e300, -3), 1.0);
  }
}

}  // namespace

namespace {

using LD = long double;

// The field's formula, evaluated independently in long double (whose range
// holds the squares of any double) for points, spheres, cylinders, and
// hexahedra that are axis-aligned boxes.
struct Reference {
  // One constraint. a is the point, the centre, the first axis end or the box's minimum corner; b
  // is the second axis end or the maximum corner and is unused for points and spheres. A box needs
  // a <= b on every axis.
  struct Item {
    int kind;  // 2 sphere, 3 cylinder, 4 box, 5 point
    std::array<double, 3> a, b;
    double radius, size;
  };
  std::vector<Item> items;
  // Zero means not set, for both.
  double h0 = 0, g = 0;

  static LD norm(LD x, LD y, LD z) { return std::sqrt(x * x + y * y + z * z); }

  // Contained, or the distance.
  static bool contains(const Item &c, const double *x, LD *dist) {
    // Returns true when x is inside or on the boundary. dist is meaningful only after a false
    // result: inside a sphere it is negative, and inside a cylinder it is not written.
    LD d[3];
    for (int k = 0; k < 3; ++k) d[k] = static_cast<LD>(x[k]) - c.a[k];
    switch (c.kind) {
      case 5:
        *dist = norm(d[0], d[1], d[2]);
        return *dist == 0;
      case 2:
        *dist = norm(d[0], d[1], d[2]) - c.radius;
        return *dist <= 0;
      case 3: {
        LD axis[3];
        for (int k = 0; k < 3; ++k) axis[k] = static_cast<LD>(c.b[k]) - c.a[k];
        const LD length = norm(axis[0], axis[1], axis[2]);
        if (length == 0) {  // no axis: its box
          // The box is a cube of half-side radius around the point. With centre 5 and radius 0.2
          // it spans 4.8 to 5.2 on each axis. Kind 4 takes the default branch, so the recursion
          // ends after one step.
          Item box{4, {}, {}, 0, 0};
          for (int k = 0; k < 3; ++k) box.a[k] = c.a[k] - c.radius, box.b[k] = c.a[k] + c.radius;
          return contains(box, x, dist);
        }
        const LD cx = axis[1] * d[2] - axis[2] * d[1], cy = axis[2] * d[0] - axis[0] * d[2],
                 cz = axis[0] * d[1] - axis[1] * d[0];
        // The length of the cross product divided by the axis length is the distance from the axis
        // line; subtracting the radius makes rho negative or zero within it.
        const LD rho = norm(cx, cy, cz) / length - c.radius;
        const LD s0 = (axis[0] * d[0] + axis[1] * d[1] + axis[2] * d[2]) / length;
        const LD s1 = s0 - length;
        // s0 is the position along the axis measured from a, and s1 the same measured from b. The
        // overshoot is -s0 before the first end, s1 past the second, and 0 between them.
        const LD along = s0 < 0 ? -s0 : s1 > 0 ? s1 : 0;
        if (along == 0 && rho <= 0) return true;
        *dist = rho <= 0 ? along : along == 0 ? rho : std::sqrt(rho * rho + along * along);
        return false;
      }
      default: {
        LD gap[3];
        // On each axis, the amount by which x lies outside the interval, or 0 within it. The norm
        // of the three is the distance to the face, edge or corner that is nearest.
        for (int k = 0; k < 3; ++k)
          gap[k] = std::max({static_cast<LD>(c.a[k]) - x[k], LD(0), static_cast<LD>(x[k]) - c.b[k]});
        *dist = norm(gap[0], gap[1], gap[2]);
        return *dist == 0;
      }
    }
  }

  double at(const double *x) const {
    const bool graded = g > 0;
    // The growth rate: 0.5 for g = 2, 0 for g = 1, and about -0.693 for g = 0.5. It goes unused
    // when ungraded.
    const LD lambda = !graded ? LD(1) : g >= 1 ? 1 - 1 / static_cast<LD>(g) : std::log(static_cast<LD>(g));
    // The default takes part in the minimum only when a gradation is set. Ungraded, the minimum
    // starts at infinity so that a constraint larger than the default can win.
    LD h = graded && h0 > 0 ? h0 : INFINITY;
    for (const Item &c : items) {
      LD dist = 0;
      if (contains(c, x, &dist)) {
        h = std::min(h, static_cast<LD>(c.size));
      } else if (graded) {
        const LD grown = c.size + lambda * dist;
        // A negative rate can bring the grown size to 0 or below far from the constraint; such a
        // value is dropped, so the constraint has no say there.
        if (grown > 0) h = std::min(h, grown);
      }
    }
    // An infinite h means that no constraint contributed, and the default takes over.
    return std::isfinite(static_cast<double>(h)) ? static_cast<double>(h) : h0;
  }

  // Records the constraint here and adds it to the creator under test, so both sides work from the
  // same list.
  void add(quorvane_sizemap_creator_t *creator, const Item &c) {
    items.push_back(c);
    const double *a = c.a.data(), *b = c.b.data();
    switch (c.kind) {
      case 5:
        ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_point(creator, a, c.size), 0);
        break;
      case 2:
        ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_sphere(creator, a, c.radius, c.size), 0);
        break;
      case 3:
        ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_cylinder(creator, a, b, c.radius, c.size), 0);
        break;
      default: {
        // The box's corners in the hexahedron's order: bottom counter-clockwise
        // seen from above, then the top.
        double corners[8][3];
        for (int k = 0; k < 8; ++k) {
          // Corners 1, 2, 5 and 6 take the larger x, and corners 2, 3, 6 and 7 the larger y.
          // Walking 0 to 3 thus goes round the bottom, and corner 6 is the maximum corner b.
          const int bit_x = (k == 1 || k == 2 || k == 5 || k == 6), bit_y = (k == 2 || k == 3 || k == 6 || k == 7);
          corners[k][0] = bit_x ? b[0] : a[0];
          corners[k][1] = bit_y ? b[1] : a[1];
          corners[k][2] = k >= 4 ? b[2] : a[2];
        }
        ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_hexahedron(creator, corners[0], corners[1], corners[2],
                                                                        corners[3], corners[4], corners[5], corners[6],
                                                                        corners[7], c.size),
                  0);
      }
    }
  }
};

// The equality test comes first so that two zeros give 0 and not 0/0.
double relative_gap(double a, double b) { return a == b ? 0 : std::abs(a - b) / std::max(std::abs(a), std::abs(b)); }

// Random constraints of every kind, degenerate cylinders and boxes (flat, a
// segment, a point) among them, at the gradations users choose: the map
// equals the formula at random points and at points near the constraints.
TEST_F(CreatorTest, EvaluationEqualsTheFormulaAtEveryGradation) {
  for (double g : {0.0, 0.5, 1.0, 1.05, 1.2, 2.0}) {
    SCOPED_TRACE(g);
    make(1);
    Reference ref;
    ref.h0 = 1.0;
    ref.g = g;
    ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default(creator, 1.0), 0);
    if (g > 0) {
      ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default_gradation(creator, g), 0);
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(0, 10), size(0.05, 1.5), offset(-1, 1), radius(0, 0.4);
    auto point = [&] { return std::array<double, 3>{coordinate(random), coordinate(random), coordinate(random)}; };
    for (int s = 0; s < 250; ++s) {
      // s % 4 cycles through sphere, cylinder, box and point, in that order.
      Reference::Item c{s % 4 == 3 ? 5 : 2 + s % 4, point(), {}, radius(random), size(random)};
      if (c.kind == 3 || c.kind == 4) {
        // Box offsets are made non-negative to keep a <= b, which Reference needs; a cylinder's
        // axis may point anywhere.
        for (int k = 0; k < 3; ++k) c.b[k] = c.a[k] + (c.kind == 4 ? std::abs(offset(random)) : offset(random));
        if (s % 7 == 0) c.b = c.a;  // a cylinder without axis, a box at one point
        if (s % 11 == 0) c.b[2] = c.a[2];  // a flat box
        if (s % 13 == 0) {                 // a box along a segment
          c.b[0] = c.a[0];
          c.b[1] = c.a[1];
        }
      }
      // A cylinder of radius 0 is a bare segment.
      if (c.kind == 3 && s % 5 == 0) c.radius = 0;
      ref.add(creator, c);
    }
    generate();
    // Random points, points on each constraint's rim (where containment is
    // decided by rounding: compared with the evaluation of every constraint
    // only) and just off it.
    std::vector<std::array<double, 3>> points;
    for (int i = 0; i < 600; ++i) points.push_back(point());
    points.push_back({5, 5, 40});
    points.push_back({-30, 2, 2});
    const size_t random_points = points.size();
    for (const auto &c : ref.items)
      for (double d : {0.0, 1e-9, 0.05}) points.push_back({c.a[0] + d, c.a[1] + c.radius + d, c.a[2] - d});
    double worst = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const auto &p = points[i];
      const double h = size_at(p[0], p[1], p[2]);
      double all = 0;
      // Evaluates without the index. Exact equality is required: the index may skip only
      // constraints that cannot change the result.
      ASSERT_EQ(qv::sizemap_creator_eval_all(map, p.data(), &all), 0);
      ASSERT_EQ(h, all) << p[0] << " " << p[1] << " " << p[2];
      ASSERT_GT(h, 0);
      // Skips the rim points, where d is 0, for the formula only. There long double and double may
      // disagree on containment, and without gradation that flips the size between the
      // constraint's own and the default.
      if (i >= random_points && (i - random_points) % 3 == 0) continue;
      // Relative to the default: sizes shrunk near 0 by a gradation below 1
      // keep an absolute rounding error.
      worst = std::max(worst, std::abs(h - ref.at(p.data())) / std::max(h, ref.h0));
    }
    EXPECT_LT(worst, 1e-12);
    quorvane_sizemap_creator_delete(creator);
  }
}

// Rotated and twisted hexahedra: the index finds what evaluating every
// constraint finds.
TEST_F(CreatorTest, HexahedraOfAnyShapeAreFoundByTheIndex) {
  for (double g : {0.0, 1.0, 1.05, 2.0}) {
    make(1);
    graded(1.0, g);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(0, 10), size(0.05, 1.5), wiggle(-0.3, 0.3);
    for (int s = 0; s < 200; ++s) {
      const double c[3] = {coordinate(random), coordinate(random), coordinate(random)};
      double corners[8][3];
      for (int k = 0; k < 8; ++k) {
        // A unit cube's corners around the origin, turned about z by an angle that grows with s.
        // Moving each coordinate by up to 0.3 then bends the faces out of plane, a shape Reference
        // cannot describe, so the full evaluation serves as the yardstick.
        const double unit[3] = {(k == 1 || k == 2 || k == 5 || k == 6) ? 0.5 : -0.5,
                                (k == 2 || k == 3 || k == 6 || k == 7) ? 0.5 : -0.5, k >= 4 ? 0.5 : -0.5};
        const double angle = 0.1 * s;
        corners[k][0] = c[0] + std::cos(angle) * unit[0] - std::sin(angle) * unit[1] + wiggle(random);
        corners[k][1] = c[1] + std::sin(angle) * unit[0] + std::cos(angle) * unit[1] + wiggle(random);
        corners[k][2] = c[2] + unit[2] + wiggle(random);
      }
      ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_hexahedron(creator, corners[0], corners[1], corners[2],
                                                                      corners[3], corners[4], corners[5], corners[6],
                                                                      corners[7], size(random)),
                0);
    }
    generate();
    for (int i = 0; i < 500; ++i) {
      const double p[3] = {coordinate(random), coordinate(random), coordinate(random)};
      double all = 0;
      ASSERT_EQ(qv::sizemap_creator_eval_all(map, p, &all), 0);
      ASSERT_EQ(size_at(p[0], p[1], p[2]), all) << g << " " << p[0] << " " << p[1] << " " << p[2];
    }
    quorvane_sizemap_creator_delete(creator);
  }
}

// The faults the grid gave: sizes that depended on where its cells ended.
TEST_F(CreatorTest, GradationsOfOneAndBelowAndAxislessCylindersFollowTheFormula) {
  const double centre[3] = {5, 5, 5};
  make(1);
  graded(1.0, 1.0);  // sizes do not grow: the point's size holds everywhere
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_point(creator, centre, 0.5), 0);
  generate();
  for (double z : {5.0, 5.16, 5.2, 7.0, 9.99, 40.0}) EXPECT_EQ(size_at(5, 5, z), 0.5) << z;

  make(1);
  graded(1.0, 0.5);
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_point(creator, centre, 0.5), 0);
  generate();
  // At 0.7 the size is down to about 0.015 but still positive; it would reach 0 at about 0.72.
  for (double dz : {0.15, 0.3, 0.5, 0.7})
    EXPECT_NEAR(size_at(5, 5, 5 + dz), 0.5 + std::log(0.5) * dz, 1e-15) << dz;

  make(1);
  graded(1.0, 2.0);
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_cylinder(creator, centre, centre, 0.2, 0.3), 0);
  generate();
  // This point is about 0.3 from the centre, farther than the radius of 0.2, so it is contained
  // only because a cylinder without an axis counts as a cube.
  EXPECT_EQ(size_at(5.2, 4.8, 5.1), 0.3);  // in its box
  EXPECT_NEAR(size_at(5.5, 5, 5), 0.3 + 0.5 * 0.3, 1e-15);
  // 1.6 from the cube's face: the grown size 0.3 + 0.5 * 1.6 = 1.1 is capped at the default.
  EXPECT_EQ(size_at(6.8, 5, 5), 1.0);
  EXPECT_EQ(size_at(5, 5, 3.2), 1.0);
}

// A gradation without a default size caps nothing: the constraints' grown
// sizes hold, not a size of 0.
TEST_F(CreatorTest, GradationWithoutDefaultGrowsSizesWithoutCap) {
  make(2);
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_default_gradation(creator, 2.0), 0);
  const double p[3] = {5, 5, 5};
  ASSERT_EQ(quorvane_sizemap_creator_add_constraint_on_point(creator, p, 0.1), 0);
  generate();
  // The point is 3 away, which gives a size of 1.6 and a diagonal of 1 / 2.56, about 0.39.
  const double h = 0.1 + 0.5 * 3;
  const Metric m = metric_at(5, 5, 8);
  EXPECT_NEAR(m[0], 1 / (h * h), 1e-12);
  EXPECT_EQ(m[1], 0);
}

// Constraints 1e200 or 1e-200 apart, cubes of side 1e160 or 1e-170: the
// distances and containment hold at every scale.
TEST_F(CreatorTest, ExtremeScalesKeepTheirDistances) {
  // Squaring these lengths in double overflows to infinity or underflows to 0: 1e200 squared would
  // be 1e400, and 1e-170 squared 1e-340. A distance computed naively from squares would fail here.
  for (double scale : {1e200, 1e-200, 1e160, 1e-170, 1e300}) {
    for (int kind : {5, 2, 3, 4}) {
      SCOPED_TRACE(std::to_string(scale) + " kind " + std::to_string(kind));
      make(1);
      Reference ref;
      // Large enough never to cap: the farthest query is about 3.3 * scale from the origin, where
      // the grown size stays below 2 * scale.
      ref.h0 = 100 * scale;
      ref.g = 2;
      graded(ref.h0, 2);
      Reference::Item c{kind, {0, 0, 0}, {kind == 3 ? 0.0 : scale, scale, scale}, 0.25 * scale, 0.1 * scale};
      // The cylinder gets an axis along z; the other kinds keep the cube's far corner in b, which
      // only the box reads.
      if (kind == 3) c.b = {0, 0, scale};
      ref.add(creator, c);
      generate();
      for (const auto &p : std::vector<std::array<double, 3>>{{0.5 * scale, 0.5 * scale, 0.5 * scale},
                                                              {0.1 * scale, 0.1 * scale, 0.9 * scale},
                                                              {2 * scale, 0.5 * scale, 0.5 * scale},
                                                              {-scale, -scale, 3 * scale},
                                                              {0.3 * scale, 0, -0.2 * scale}}) {
        const double expected = ref.at(p.data());
        // The error is measured relative to the values, since an absolute tolerance would mean
        // nothing across these scales.
        EXPECT_LT(relative_gap(size_at(p[0], p[1], p[2]), expected), 1e-12)
            << p[0] << " " << p[1] << " " << p[2] << " " << size_at(p[0], p[1], p[2]) << " " << expected;
      }
      quorvane_sizemap_creator_delete(creator);
    }
  }
}

}  // namespace
