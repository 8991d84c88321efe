/*
 * Exercises the wires, vertices and polygonal faces of the CAD model: sampling, evaluation,
 * sharing between copies, and lookup by id or position. The test curves receive a Counted through
 * the wire's data pointer, which lets a test count evaluations and make a chosen parameter fail,
 * even after the wire was created. A wire is sampled at the first successful query for its support
 * vertices and keeps that set, so the order of queries and counter checks matters. The arrays
 * returned point into the stored set and are shared with copies, which is why tests compare
 * addresses and read them again after a copy is deleted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/alloc_hook.h"
#include "core/src/cad/cad_internal.h"
#include "testing/cad_shapes.h"
#include "quorvane.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct WireFixture : ::testing::Test {
  void SetUp() override {
    context = quorvane_context_new();
    cad = quorvane_cad_new(context);
    ASSERT_NE(cad, nullptr);
  }
  void TearDown() override { quorvane_context_delete(context); }
  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
};

// Curves that count their evaluations.
struct Counted {
  int calls = 0;
  // NaN compares unequal to everything, itself included, so by default no parameter fails. The
  // curve tests for exact equality, so a sample moved by the slightest amount no longer fails.
  double fail_at = NAN;  // parameter at which the curve fails
};

// Runs along (t, 2t, 0). A failing call is still counted, returns 3 and leaves the outputs
// unwritten; 3 is a value the tests can recognise when the sampling passes it on. The data pointer
// must refer to a Counted.
int straight_wire(double t, double xyz[3], double d1[3], double d2[3], void *data) {
  auto *c = static_cast<Counted *>(data);
  ++c->calls;
  if (t == c->fail_at) return 3;
  cad_test::put3(xyz, t, 2 * t, 0);
  cad_test::put3(d1, 1, 2, 0);
  cad_test::put3(d2, 0, 0, 0);
  return 0;
}

int circle_wire(double t, double xyz[3], double d1[3], double d2[3], void *data) {
  ++static_cast<Counted *>(data)->calls;
  cad_test::put3(xyz, std::cos(t), std::sin(t), 0);
  cad_test::put3(d1, -std::sin(t), std::cos(t), 0);
  cad_test::put3(d2, -std::cos(t), -std::sin(t), 0);
  return 0;
}

// Angle at m between the directions to a and b: 180 means that the three points are in line, and
// lower values mean a sharper bend.
double angle_degrees(const double *a, const double *m, const double *b) {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) u[k] = a[k] - m[k], v[k] = b[k] - m[k];
  const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  return std::acos(dot / (std::hypot(u[0], u[1], u[2]) * std::hypot(v[0], v[1], v[2]))) * 180 / kPi;
}

}  // namespace

TEST_F(WireFixture, StraightWireKeepsItsInitialSamples) {
  Counted counted;
  quorvane_cad_wire_t *w = quorvane_cad_wire_new(cad, 1, 0, 1, straight_wire, &counted);
  ASSERT_NE(w, nullptr);
  int n = 0;
  double *t = nullptr, *xyz = nullptr;
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(w, &n, &t, &xyz), 0);
  // 32 points split the range into 31 steps of 1/31. The 63 evaluations agree with 32 samples plus
  // one check inside each of the 31 steps, none of which needed splitting.
  ASSERT_EQ(n, 32);
  EXPECT_EQ(counted.calls, 63);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(t[i], i / 31.0, 1e-15);
    EXPECT_NEAR(xyz[3 * i + 1], 2 * t[i], 1e-15);
  }
  // Sampled once: later queries read the stored set.
  double *t2 = nullptr;
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(w, nullptr, &t2, nullptr), 0);
  EXPECT_EQ(t2, t);
  EXPECT_EQ(counted.calls, 63);
}

TEST_F(WireFixture, HalfCircleIsRefinedUntilNearlyStraight) {
  Counted counted;
  quorvane_cad_wire_t *w = quorvane_cad_wire_new(cad, 1, 0, kPi, circle_wire, &counted);
  int n = 0;
  double *t = nullptr, *xyz = nullptr;
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(w, &n, &t, &xyz), 0);
  // Each of the 31 first steps spans 180 / 31 = 5.8 degrees, and the bend at a vertex equals the
  // step. Halving gives 2.9, still over the 2 degrees that 178 allows; quartering gives 1.45. So
  // 31 * 4 + 1 = 125 points.
  ASSERT_EQ(n, 125);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[n - 1], kPi);
  for (int i = 1; i < n; ++i) EXPECT_GT(t[i], t[i - 1]);
  for (int i = 1; i + 1 < n; ++i) EXPECT_GT(angle_degrees(xyz + 3 * (i - 1), xyz + 3 * i, xyz + 3 * (i + 1)), 178);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(std::hypot(xyz[3 * i], xyz[3 * i + 1]), 1, 1e-15);
}

TEST_F(WireFixture, SamplingStepsPastAFailingEnd) {
  Counted counted;
  // The failure sits exactly on the end of the range. With a length of 3 and 31 steps, the last
  // sample moves on by 1e-5 of a step, to about 2.00000097, so a support parameter can lie
  // slightly outside the range.
  counted.fail_at = 2.0;
  quorvane_cad_wire_t *w = quorvane_cad_wire_new(cad, 1, -1, 2, straight_wire, &counted);
  int n = 0;
  double *t = nullptr;
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(w, &n, &t, nullptr), 0);
  EXPECT_EQ(t[0], -1);
  EXPECT_DOUBLE_EQ(t[n - 1], 2 + 1e-5 * 3 / 31);
  // A curve that fails everywhere reports its status and stores nothing.
  quorvane_cad_wire_t *none = quorvane_cad_wire_new(cad, 2, 0, 0, straight_wire, &counted);
  counted.fail_at = 0.0;
  counted.calls = 0;
  EXPECT_EQ(quorvane_cad_wire_get_support_vertices(none, &n, nullptr, nullptr), 3);
  EXPECT_EQ(counted.calls, 5);
  // The failed query stored no set, so the next one samples afresh and sees the changed fail_at
  // through the shared pointer.
  counted.fail_at = NAN;  // an empty range then samples a single point
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(none, &n, &t, nullptr), 0);
  EXPECT_EQ(n, 32);
  // Reversed ranges end too.
  quorvane_cad_wire_t *reversed = quorvane_cad_wire_new(cad, 3, kPi, 0, circle_wire, &counted);
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(reversed, &n, &t, nullptr), 0);
  EXPECT_EQ(n, 125);
  EXPECT_EQ(t[n - 1], 0);
  // A wire without a curve can be created; it is the sampling and the evaluation that refuse it
  // with -1.
  quorvane_cad_wire_t *bare = quorvane_cad_wire_new(cad, 4, 0, 1, nullptr, nullptr);
  EXPECT_EQ(quorvane_cad_wire_get_support_vertices(bare, &n, &t, nullptr), -1);
  EXPECT_EQ(quorvane_cad_wire_curve(bare, 0, nullptr, nullptr, nullptr), -1);
}

// Growth of the output past its first capacity: a long helix.
TEST_F(WireFixture, LongWiresGrowTheirSets) {
  Counted counted;
  // The range covers 20 turns, or 7200 degrees. With less than 2 degrees of bend at each vertex
  // that takes some 3600 points or more, well past 1024.
  quorvane_cad_wire_t *w = quorvane_cad_wire_new(cad, 1, 0, 40 * kPi, circle_wire, &counted);
  int n = 0;
  double *t = nullptr, *xyz = nullptr;
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(w, &n, &t, &xyz), 0);
  EXPECT_GT(n, 1024);
  for (int i = 1; i + 1 < n; ++i)
    ASSERT_GT(angle_degrees(xyz + 3 * (i - 1), xyz + 3 * i, xyz + 3 * (i + 1)), 178) << i;
  EXPECT_EQ(t[n - 1], 40 * kPi);
}

TEST_F(WireFixture, PolylineWire) {
  // The segments have lengths 1, 2, 3 and 3, and the parameter is the length travelled, so the
  // range is 0 to 9.
  const double xyz[15] = {0, 0, 0, 1, 0, 0, 1, 2, 0, 1, 2, 3, 4, 2, 3};
  quorvane_cad_wire_t *w = quorvane_cad_wire_new_newton1(cad, 1, 5, xyz);
  ASSERT_NE(w, nullptr);
  double lo = -1, hi = -1;
  quorvane_cad_wire_get_range(w, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 9);
  double p[3], d1[3], d2[3];
  ASSERT_EQ(quorvane_cad_wire_curve(w, 4.5, p, d1, d2), 0);
  // At 4.5 the point is 1.5 into the third segment, which starts at 3 and runs along z. The second
  // derivative matches the change of direction between the second and fourth segments, (1, -1, 0),
  // divided by the 5.5 between their midpoints at 2 and 7.5: 1 / 5.5 = 2 / 11.
  const double ep[3] = {1, 2, 1.5}, ed1[3] = {0, 0, 1}, ed2[3] = {2.0 / 11, -2.0 / 11, 0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p[k], ep[k], 1e-15);
    EXPECT_NEAR(d1[k], ed1[k], 1e-15);
    EXPECT_NEAR(d2[k], ed2[k], 1e-15);
  }
  // Past the end the last segment is continued in a straight line: it starts at (1, 2, 3) for 6,
  // so 10 gives x = 1 + 4 = 5. The derivatives may be left out by passing null.
  ASSERT_EQ(quorvane_cad_wire_curve(w, 10, p, nullptr, nullptr), 0);
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[2], 3);
  int n = 0;
  double *t = nullptr;
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(w, &n, &t, nullptr), 0);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[n - 1], 9);
  EXPECT_EQ(quorvane_cad_wire_new_newton1(cad, 2, 0, xyz), nullptr);
  EXPECT_EQ(quorvane_cad_wire_new_newton1(cad, 2, 3, nullptr), nullptr);
  EXPECT_EQ(quorvane_cad_wire_new_newton1(nullptr, 2, 3, xyz), nullptr);
}

TEST_F(WireFixture, CopiesShareTheSupportSetAndReferences) {
  const long before = qv_test::live_blocks();
  // A model of its own, apart from the fixture's, so that it can be deleted inside the test and
  // the number of live blocks compared with the count taken before it existed.
  quorvane_cad_t *model = quorvane_cad_new(context);
  const double xyz[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  quorvane_cad_wire_t *w = quorvane_cad_wire_new_newton1(model, 1, 3, xyz);
  int n = 0;
  double *t = nullptr, *t_copy = nullptr;
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(w, &n, &t, nullptr), 0);
  quorvane_cad_wire_add_original_id(w, 40);
  quorvane_cad_wire_t *copy = quorvane_cad_wire_new_copy(w);
  ASSERT_NE(copy, nullptr);
  // Starts as the model so that the null result is seen to be written: a copy belongs to no model,
  // although it shares the support set and takes over the original ids.
  quorvane_cad_t *owner = model;
  quorvane_cad_wire_get_cad(copy, &owner);
  EXPECT_EQ(owner, nullptr);
  quorvane_cad_wire_get_support_vertices(copy, nullptr, &t_copy, nullptr);
  EXPECT_EQ(t_copy, t);
  int id = 0;
  quorvane_cad_wire_get_original_id(copy, 1, &id);
  EXPECT_EQ(id, 40);
  // Deleting the clone gives back just the reference that cloning took, so the copy is still there
  // to be deleted on the next line.
  quorvane_cad_wire_delete(quorvane_cad_wire_clone(copy));
  quorvane_cad_wire_delete(copy);
  EXPECT_EQ(t[n - 1], 2);  // the source's set survives
  double p[3];
  EXPECT_EQ(quorvane_cad_wire_curve(w, 1.5, p, nullptr, nullptr), 0);
  EXPECT_EQ(p[1], 0.5);
  // A wire of a model: clone then two deletes release the model.
  EXPECT_EQ(quorvane_cad_wire_clone(w), w);
  quorvane_cad_wire_delete(w);
  quorvane_cad_wire_delete(w);
  quorvane_cad_delete(model);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

TEST_F(WireFixture, AccessorsAndOriginalGeometry) {
  // The data may be null here because the curve is never evaluated; circle_wire would dereference
  // it.
  quorvane_cad_wire_t *w = quorvane_cad_wire_new(cad, 7, 2, 5, circle_wire, nullptr);
  quorvane_cad_wire_t *orig = nullptr;
  double t = 0, lo = 0, hi = 0;
  // A wire that was not copied from another is its own original: the parameter 3 comes back
  // unchanged, along with its range of 2 to 5.
  EXPECT_EQ(quorvane_cad_wire_get_original_geometry(w, 3, &orig, &t, &lo, &hi), 0);
  EXPECT_EQ(orig, w);
  EXPECT_EQ(t, 3);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 5);
  int a = 0, b = 0;
  quorvane_cad_wire_set_extremities(w, 3, 4);
  quorvane_cad_wire_get_extremities(w, &a, &b);
  // Packs both values into one number, so 34 also proves that the two ends were not swapped.
  EXPECT_EQ(a * 10 + b, 34);
  quorvane_cad_wire_set_extremities_required_property(w, 1, 0);
  quorvane_cad_wire_get_extremities_required_property(w, &a, &b);
  EXPECT_EQ(a * 10 + b, 10);
  // With no original id added, the first one is the wire's own id, 7.
  quorvane_cad_wire_get_original_id(w, 1, &a);
  EXPECT_EQ(a, 7);
  quorvane_cad_wire_curv_fn curve = nullptr;
  void *data = w;
  quorvane_cad_wire_get_curv(w, &curve, &data);
  EXPECT_EQ(curve, circle_wire);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(quorvane_cad_wire_get_id(nullptr, &a), -1);
}

TEST_F(WireFixture, VerticesOnePerId) {
  const double p[3] = {1, 2, 3}, q[3] = {4, 5, 6};
  quorvane_cad_vertex_t *v = quorvane_cad_vertex_new(cad, 7, p);
  ASSERT_NE(v, nullptr);
  // A second vertex with a used id returns the existing one and ignores the new coordinates, as
  // the values of p read below confirm.
  EXPECT_EQ(quorvane_cad_vertex_new(cad, 7, q), v);
  double xyz[3];
  quorvane_cad_vertex_get_coordinates(v, xyz);
  EXPECT_EQ(xyz[0], 1);
  EXPECT_EQ(xyz[2], 3);
  // Set to v beforehand so that the null is seen to be written. An unknown id is reported by a
  // null vertex with status 0, so callers must check the pointer and not the status alone.
  quorvane_cad_vertex_t *found = v;
  EXPECT_EQ(quorvane_cad_get_vertex(cad, 8, &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(quorvane_cad_get_vertex(cad, 7, &found), 0);
  EXPECT_EQ(found, v);
  quorvane_cad_vertex_set_uid(v, 9);
  int uid = 0;
  quorvane_cad_vertex_get_uid(v, &uid);
  EXPECT_EQ(uid, 9);
  quorvane_cad_vertex_get_original_geometry(v, &found);
  EXPECT_EQ(found, v);
  EXPECT_EQ(quorvane_cad_vertex_new(cad, 1, nullptr), nullptr);

  // Together with vertex 7 this makes 1026 vertices, two past 1024, which takes the capacity to
  // 2048. Each x equals the id, so the second loop shows whether growth broke any lookup.
  for (int id = 100; id < 100 + 1025; ++id) {
    const double at[3] = {1.0 * id, 0, 0};
    ASSERT_NE(quorvane_cad_vertex_new(cad, id, at), nullptr);
  }
  EXPECT_EQ(cad->vertices.capacity, 2048);
  for (int id = 100; id < 100 + 1025; ++id) {
    ASSERT_EQ(quorvane_cad_get_vertex(cad, id, &found), 0);
    ASSERT_NE(found, nullptr);
    quorvane_cad_vertex_get_coordinates(found, xyz);
    EXPECT_EQ(xyz[0], id);
  }
}

TEST_F(WireFixture, PolygonalFaces) {
  const double square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  quorvane_cad_polygonal_face_t *f = quorvane_cad_polygonal_face_new(cad, 3, 4, square);
  ASSERT_NE(f, nullptr);
  int n = 0;
  quorvane_cad_polygonal_face_get_side_count(f, &n);
  EXPECT_EQ(n, 4);
  double xyz[12];
  quorvane_cad_polygonal_face_get_points_coordinates(f, xyz);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(xyz[i], square[i]);
  using Getter = quorvane_status_t (*)(quorvane_cad_polygonal_face_t *, int *);
  using Setter = quorvane_status_t (*)(quorvane_cad_polygonal_face_t *, const int *);
  // Setter and getter pairs in a table, so that the six arrays of a face go through the same
  // checks.
  const std::pair<Setter, Getter> arrays[] = {
      {quorvane_cad_polygonal_face_set_points_ids, quorvane_cad_polygonal_face_get_points_ids},
      {quorvane_cad_polygonal_face_set_points_tags, quorvane_cad_polygonal_face_get_points_tags},
      {quorvane_cad_polygonal_face_set_points_required_properties,
       quorvane_cad_polygonal_face_get_points_required_properties},
      {quorvane_cad_polygonal_face_set_edges_ids, quorvane_cad_polygonal_face_get_edges_ids},
      {quorvane_cad_polygonal_face_set_edges_tags, quorvane_cad_polygonal_face_get_edges_tags},
      {quorvane_cad_polygonal_face_set_edges_required_properties,
       quorvane_cad_polygonal_face_get_edges_required_properties},
  };
  for (size_t a = 0; a < std::size(arrays); ++a) {
    // The nines prove that the getter writes: before any set, each array reads as zeros.
    int values[4] = {9, 9, 9, 9};
    arrays[a].second(f, values);
    for (int v : values) EXPECT_EQ(v, 0);
    // The first value differs from array to array, 1 to 6. Reading back waits until all six are
    // set, so two arrays sharing storage would show the later value in both.
    const int set[4] = {1 + int(a), 2, 3, 4};
    EXPECT_EQ(arrays[a].first(f, set), 0);
  }
  for (size_t a = 0; a < std::size(arrays); ++a) {
    int values[4];
    arrays[a].second(f, values);
    EXPECT_EQ(values[0], 1 + int(a));  // each array is its own
    EXPECT_EQ(values[3], 4);
  }
  quorvane_cad_polygonal_face_t *got = nullptr;
  // Polygonal faces are fetched by position starting at 1, not by id: this one has id 3.
  EXPECT_EQ(quorvane_cad_get_polygonal_face(cad, 1, &got), 0);
  EXPECT_EQ(got, f);
  EXPECT_EQ(quorvane_cad_polygonal_face_new(cad, 3, 0, square), nullptr);
  EXPECT_EQ(quorvane_cad_polygonal_face_new(cad, 3, -2, square), nullptr);
}
