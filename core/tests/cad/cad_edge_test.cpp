/*
 * Tests CAD edges through the public C interface: callback curves with given or finite-difference
 * derivatives, segments, polylines, affine images, support vertex sets and reference counts. The
 * fixture supplies a context, a model and a cylindrical face, and small callbacks with known
 * formulas let the expected values be worked out by hand. Lifetimes are checked through the shared
 * DeleteLog and the count of live blocks. The last two tests build their own context, one to
 * follow references down to the last release, the other to assemble a whole cube and read it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "quorvane.h"

using cad_test::DeleteLog;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Deleting the context is the only cleanup, so most tests leave their edges to it. The cylinder is
// handed to the face by address and, as a member, is still alive when TearDown runs.
struct EdgeFixture : ::testing::Test {
  void SetUp() override {
    // The log is shared by all tests of the program, so entries of an earlier one must go first.
    DeleteLog::calls().clear();
    context = quorvane_context_new();
    cad = quorvane_cad_new(context);
    face = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
    ASSERT_NE(face, nullptr);
  }
  void TearDown() override { quorvane_context_delete(context); }
  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  quorvane_cad_face_t *face = nullptr;
  cad_test::Cylinder cylinder{2};
};

// uv(t) = (t^2, t^3), positions only; records the parameters asked.
struct Cubic {
  std::vector<double> calls;
};

// Also acts as a check: an edge made with quorvane_cad_edge_new0 must ask its callback for
// positions only, so both derivative pointers have to be null.
int cubic_curve(double t, double uv[2], double uv_t[2], double uv_tt[2], void *data) {
  static_cast<Cubic *>(data)->calls.push_back(t);
  if (uv) uv[0] = t * t, uv[1] = t * t * t;
  EXPECT_EQ(uv_t, nullptr);
  EXPECT_EQ(uv_tt, nullptr);
  return 0;
}

// A helix on the cylinder: (u, v) = (t, t / 2), with derivatives.
int helix_curve(double t, double uv[2], double uv_t[2], double uv_tt[2], void *) {
  // Each output is optional and guarded on its own, since a caller may ask for any subset.
  if (uv) uv[0] = t, uv[1] = t / 2;
  if (uv_t) uv_t[0] = 1, uv_t[1] = 0.5;
  if (uv_tt) uv_tt[0] = uv_tt[1] = 0;
  return 0;
}

// Leaves the derivative arrays untouched, so any zeros a test finds there were not written by this
// callback. It writes uv unguarded and needs it non-null.
int position_only(double t, double uv[2], double *, double *, void *) {
  uv[0] = t;
  uv[1] = -t;
  return 0;
}

// Returns 9 to stand apart from the library's own -1, showing that a callback's status is passed
// through unchanged.
int failing_curve(double, double *, double *, double *, void *) { return 9; }

struct Curve {
  double uv[2], d1[2], d2[2];
};

// Asks for position and both derivatives at once. The result starts at zero, and a wrong status is
// reported with its t without stopping the test.
Curve eval(quorvane_cad_edge_t *e, double t, int expected_status = 0) {
  Curve c{};
  EXPECT_EQ(quorvane_cad_edge_curve(e, t, c.uv, c.d1, c.d2), expected_status) << "t = " << t;
  return c;
}

// A tolerance of 0 demands equality, used where the result should carry no rounding error.
void expect_pair(const double *got, double a, double b, double tol = 1e-12) {
  EXPECT_NEAR(got[0], a, tol);
  EXPECT_NEAR(got[1], b, tol);
}

}  // namespace

// Fixes the exact parameters at which the curve is sampled, and their order, as well as the
// accuracy of the results.
TEST_F(EdgeFixture, FiniteDifferenceSamplingOrder) {
  Cubic cubic;
  quorvane_cad_edge_t *e = quorvane_cad_edge_new0(face, 1, 0, 1, cubic_curve, &cubic);
  ASSERT_NE(e, nullptr);
  int wdef = -1;
  EXPECT_EQ(quorvane_cad_edge_get_wdef(e, &wdef), 0);
  EXPECT_EQ(wdef, 0);
  struct Case {
    double t;
    std::vector<double> calls;
  };
  // On the range 0 to 1 the step h is 0.001. The first three samples serve the second derivative,
  // the next two, h apart, the first derivative, and the last is the position. At t = 0 and t = 1
  // the samples shift inwards, so none leaves the range.
  const Case cases[] = {
      {0.5, {0.499, 0.5, 0.501, 0.4995, 0.5005, 0.5}},
      {0.0, {0, 0.001, 0.002, 0, 0.001, 0}},
      {1.0, {1, 0.999, 0.998, 0.999, 1, 1}},
  };
  for (const Case &c : cases) {
    cubic.calls.clear();
    const Curve r = eval(e, c.t);
    ASSERT_EQ(cubic.calls.size(), c.calls.size());
    for (size_t i = 0; i < c.calls.size(); ++i) EXPECT_NEAR(cubic.calls[i], c.calls[i], 1e-15) << c.t;
    expect_pair(r.uv, c.t * c.t, c.t * c.t * c.t, 0);
    // The tolerance covers the one-sided difference at the ends: at t = 1 the error for t^3 is
    // about 0.0005 * 6 = 0.003.
    expect_pair(r.d1, 2 * c.t, 3 * c.t * c.t, 4e-3);
    // At t = 0 the one-sided second difference of t^3 is (8 - 2) * h = 0.006 where the true value
    // is 0, hence 7e-3.
    expect_pair(r.d2, 2, 6 * c.t, 7e-3);
  }
  // Finite differences match the analytic derivatives across the range.
  for (double t = 0.02; t < 1; t += 0.031) {
    const Curve r = eval(e, t);
    // These parameters stay more than h from both ends, so the differences are central. For t^3
    // the first derivative is then off by (h / 2)^2 = 2.5e-7.
    expect_pair(r.d1, 2 * t, 3 * t * t, 1e-6);
    expect_pair(r.d2, 2, 6 * t, 1e-5);
  }
  cubic.calls.clear();
  double uv[2];
  EXPECT_EQ(quorvane_cad_edge_curve(e, 0.3, uv, nullptr, nullptr), 0);
  // Without derivatives to estimate, one call of the curve is enough.
  EXPECT_EQ(cubic.calls.size(), 1u);
}

TEST_F(EdgeFixture, FiniteDifferencesOnTooShortRanges) {
  Cubic cubic;
  // A thousandth of this range would be 5e-8, below the smallest step used.
  quorvane_cad_edge_t *small = quorvane_cad_edge_new0(face, 1, 0, 5e-5, cubic_curve, &cubic);
  eval(small, 2.5e-5);
  ASSERT_EQ(cubic.calls.size(), 6u);
  EXPECT_NEAR(cubic.calls[0], 2.5e-5 - 1e-7, 1e-20);  // h = 1e-7, not 5e-8
  // Here the whole range equals one step. Three samples would need 2e-7, so the second derivative
  // is refused wherever t lies.
  quorvane_cad_edge_t *tiny = quorvane_cad_edge_new0(face, 2, 0, 1e-7, cubic_curve, &cubic);
  for (double t : {0.0, 5e-8, 1e-7}) {
    Curve c;
    // Filled with 5 first, so the check below proves that the failing call clears the output.
    c.d2[0] = c.d2[1] = 5;
    EXPECT_EQ(quorvane_cad_edge_curve(tiny, t, c.uv, nullptr, c.d2), -1);
    expect_pair(c.d2, 0, 0, 0);
  }
  // The first derivative alone still fits: forward or backward over h.
  double d1[2];
  // Two samples one step apart just fit between 0 and 1e-7.
  EXPECT_EQ(quorvane_cad_edge_curve(tiny, 0, nullptr, d1, nullptr), 0);
  quorvane_cad_edge_t *fails = quorvane_cad_edge_new0(face, 3, 0, 1, failing_curve, nullptr);
  EXPECT_EQ(quorvane_cad_edge_curve(fails, 0.5, nullptr, d1, nullptr), 9);
}

// A segment is linear in t, so values are compared with zero tolerance, including at 2.0 and -1.0,
// where the line continues past its range instead of being clamped.
TEST_F(EdgeFixture, SegmentsAreExactEverywhere) {
  const double a[2] = {0, 0}, b[2] = {2, 1};
  quorvane_cad_edge_t *s = quorvane_cad_edge_new_segment(face, 1, a, b);
  ASSERT_NE(s, nullptr);
  double tmin = -1, tmax = -1;
  quorvane_cad_edge_get_range(s, &tmin, &tmax);
  EXPECT_EQ(tmin, 0);
  EXPECT_EQ(tmax, 1);
  for (double t : {0.25, 2.0, -1.0, 0.0, 1.0}) {
    const Curve c = eval(s, t);
    expect_pair(c.uv, 2 * t, t, 0);
    expect_pair(c.d1, 2, 1, 0);
    expect_pair(c.d2, 0, 0, 0);
  }
  // A segment of no face lives by its own references.
  const long before = qv_test::live_blocks();
  quorvane_cad_edge_t *free_segment = quorvane_cad_edge_new_segment(nullptr, 2, a, b);
  // Starts non-null so that the null answer is seen to be written.
  quorvane_cad_face_t *owner = face;
  EXPECT_EQ(quorvane_cad_edge_get_face(free_segment, &owner), 0);
  EXPECT_EQ(owner, nullptr);
  // Cloning returns the same pointer with one more reference, so the first deletion below leaves
  // the segment usable and the second frees it.
  EXPECT_EQ(quorvane_cad_edge_clone(free_segment), free_segment);
  quorvane_cad_edge_delete(free_segment);
  expect_pair(eval(free_segment, 0.5).uv, 1, 0.5);
  quorvane_cad_edge_delete(free_segment);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

// The parameter is the chord length in the uv plane: the sides measure 1, 2 and 3, so the points
// lie at t = 0, 1, 3 and 6.
TEST_F(EdgeFixture, PolylinePositionsAndDerivatives) {
  const double uv[8] = {0, 0, 1, 0, 1, 2, 4, 2};
  quorvane_cad_edge_t *p = quorvane_cad_edge_new_newton1(face, 1, 4, uv, nullptr);
  ASSERT_NE(p, nullptr);
  double tmin = -1, tmax = -1;
  quorvane_cad_edge_get_range(p, &tmin, &tmax);
  EXPECT_EQ(tmin, 0);
  EXPECT_EQ(tmax, 6);
  struct Case {
    double t, u, v, du, dv, duu, dvv;
  };
  // In the first row the slope changes from (1, 0) to (0, 1), and over the next side's length 2
  // that gives (-0.5, 0.5); on the last side the opposite change over 3 gives (1/3, -1/3). At t =
  // 1, a vertex, the following side answers. Outside the range the end sides are extended: t = 7
  // gives u = 1 + (7 - 3) = 5.
  const Case cases[] = {
      {0.5, 0.5, 0, 1, 0, -0.5, 0.5},   {1.5, 1, 0.5, 0, 1, 0, 0},         {3.5, 1.5, 2, 1, 0, 1.0 / 3, -1.0 / 3},
      {1.0, 1, 0, 0, 1, 0, 0},          {7.0, 5, 2, 1, 0, 1.0 / 3, -1.0 / 3}, {-1, -1, 0, 1, 0, -0.5, 0.5},
  };
  for (const Case &c : cases) {
    const Curve r = eval(p, c.t);
    expect_pair(r.uv, c.u, c.v);
    expect_pair(r.d1, c.du, c.dv);
    expect_pair(r.d2, c.duu, c.dvv);
  }
  // Two points: no second derivative; a repeated point: a zero segment.
  const double two[4] = {0, 0, 3, 4};
  // The side has length 5, so t = 2.5 is its midpoint and the unit tangent is (3/5, 4/5).
  quorvane_cad_edge_t *line = quorvane_cad_edge_new_newton1(face, 2, 2, two, nullptr);
  const Curve r = eval(line, 2.5);
  expect_pair(r.uv, 1.5, 2);
  expect_pair(r.d1, 0.6, 0.8);
  expect_pair(r.d2, 0, 0, 0);
  // The parameters become 0, 1, 1. At t = 1 the side of length zero answers, and its derivative
  // must be zero rather than the result of a division by zero.
  const double repeated[6] = {0, 0, 1, 0, 1, 0};
  quorvane_cad_edge_t *rep = quorvane_cad_edge_new_newton1(face, 3, 3, repeated, nullptr);
  const Curve z = eval(rep, 1.0);
  expect_pair(z.uv, 1, 0);
  expect_pair(z.d1, 0, 0, 0);
  // One point is a constant curve; none is refused.
  const Curve one = eval(quorvane_cad_edge_new_newton1(face, 4, 1, two, nullptr), 5);
  expect_pair(one.uv, 0, 0, 0);
  EXPECT_EQ(quorvane_cad_edge_new_newton1(face, 5, 0, two, nullptr), nullptr);
  // Unlike a segment, a polyline cannot be made without a face.
  EXPECT_EQ(quorvane_cad_edge_new_newton1(nullptr, 5, 2, two, nullptr), nullptr);
}

// The polyline's own points serve as its support vertices, and 3-D points are available only if
// they were given at creation.
TEST_F(EdgeFixture, PolylineSupportAndThreeDimensionalCurve) {
  const double uv[6] = {0, 0, kPi / 2, 0, kPi, 1};
  double xyz[9];
  for (int i = 0; i < 3; ++i) {
    const double p[2] = {uv[2 * i], uv[2 * i + 1]};
    // The 3-D points are taken from the surface itself, so they match their uv points on the
    // cylinder; the null arguments skip the derivatives.
    quorvane_cad_face_surface(face, p, xyz + 3 * i, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  quorvane_cad_edge_t *e = quorvane_cad_edge_new_newton1(face, 1, 3, uv, xyz);
  int has = 0, count = 0;
  EXPECT_EQ(quorvane_cad_edge_has_curve3d(e, &has), 0);
  EXPECT_EQ(has, 1);
  double *t = nullptr, *suv = nullptr, *sxyz = nullptr;
  ASSERT_EQ(quorvane_cad_edge_get_support_vertices(e, &count, &t, &suv, &sxyz), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(t[1], kPi / 2);
  // Index 4 is the u of the third point, as pairs are stored one after another; likewise sxyz[3]
  // below is the x of the second point.
  EXPECT_EQ(suv[4], kPi);
  EXPECT_EQ(sxyz[3], xyz[3]);
  double p[3];
  // The 3-D curve follows the chord and not the surface: the cylinder at this angle would give
  // about 1.414 for both coordinates, the chord gives 1.
  EXPECT_EQ(quorvane_cad_edge_curve3d(e, kPi / 4, p), 0);
  EXPECT_NEAR(p[0], 1, 1e-15);  // halfway along the chord (2, 0, 0)-(0, 2, 0)
  EXPECT_NEAR(p[1], 1, 1e-15);
  EXPECT_EQ(quorvane_cad_edge_curve3d(e, 0, nullptr), -1);

  quorvane_cad_edge_t *flat = quorvane_cad_edge_new_newton1(face, 2, 3, uv, nullptr);
  // Any non-null value will do here: the getter has to replace it with null when there are no 3-D
  // points.
  sxyz = t;
  ASSERT_EQ(quorvane_cad_edge_get_support_vertices(flat, &count, nullptr, nullptr, &sxyz), 0);
  EXPECT_EQ(sxyz, nullptr);
  EXPECT_EQ(quorvane_cad_edge_has_curve3d(flat, &has), 0);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(quorvane_cad_edge_curve3d(flat, 0, p), -1);
  // A set of its own replaces the polyline's answer.
  ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(flat, 2), 0);
  ASSERT_EQ(quorvane_cad_edge_get_support_vertices(flat, &count, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(count, 2);
  // The count is the one output that cannot be left out, as the call just above shows with the
  // other three null.
  EXPECT_EQ(quorvane_cad_edge_get_support_vertices(flat, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(EdgeFixture, PolylineRemembersOriginalEdges) {
  const double a0[2] = {0, 0}, a1[2] = {1, 0};
  quorvane_cad_edge_t *e1 = quorvane_cad_edge_new_segment(face, 11, a0, a1);
  quorvane_cad_edge_t *e2 = quorvane_cad_edge_new_segment(face, 12, a1, a0);
  // The second and third points coincide: the first ends the part taken from e1, the other starts
  // the part taken from e2.
  const double uv[8] = {0, 0, 1, 0, 1, 0, 3, 0};
  quorvane_cad_edge_t *edges[4] = {e1, e1, e2, e2};
  // The parameters on e2 run downwards, from 0.5 to 0.1, so the interpolation has to work in both
  // directions.
  const double params[4] = {0, 1, 0.5, 0.1};
  quorvane_cad_edge_t *p = quorvane_cad_edge_new_newton1_with_ea(face, 1, 4, uv, nullptr, edges, params);
  ASSERT_NE(p, nullptr);
  double *t = nullptr;
  int count = 0;
  quorvane_cad_edge_get_support_vertices(p, &count, &t, nullptr, nullptr);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(t[2], t[1]);  // no advance at the change of edge
  EXPECT_EQ(t[3], 3);
  struct Case {
    double t;
    quorvane_cad_edge_t *edge;
    double s;
  };
  // t = 2 lies halfway between 1 and 3, giving 0.5 + 0.5 * (0.1 - 0.5) = 0.3 on e2. At t = 1,
  // where both parts meet, the later one answers.
  const Case cases[] = {{0.5, e1, 0.5}, {2.0, e2, 0.3}, {1.0, e2, 0.5}};
  for (const Case &c : cases) {
    quorvane_cad_edge_t *orig = nullptr;
    double s = -1, lo = -1, hi = -1;
    EXPECT_EQ(quorvane_cad_edge_get_original_geometry(p, c.t, &orig, &s, &lo, &hi), 0);
    EXPECT_EQ(orig, c.edge) << c.t;
    EXPECT_NEAR(s, c.s, 1e-15);
    EXPECT_EQ(lo, s);  // ordinary edges answer with the parameter itself
    EXPECT_EQ(hi, s);
  }
  // Without original parameters the polyline answers for itself.
  quorvane_cad_edge_t *q = quorvane_cad_edge_new_newton1_with_ea(face, 2, 4, uv, nullptr, edges, nullptr);
  quorvane_cad_edge_t *orig = nullptr;
  double s = -1;
  quorvane_cad_edge_get_original_geometry(q, 2.0, &orig, &s, nullptr, nullptr);
  EXPECT_EQ(orig, q);
  EXPECT_EQ(s, 2.0);
}

// Affine images of a helix on the cylinder: the forward map of the source's
// curve, with scaled derivatives, and their 3-D points on the image face
// are those of the source.
TEST_F(EdgeFixture, AffineImageFollowsTheForwardMap) {
  quorvane_cad_edge_t *helix = quorvane_cad_edge_new(face, 5, 0, 2 * kPi, helix_curve, nullptr);
  // Tag, property and original id are set on the source before the image is made, so the checks
  // below show that the image takes them over.
  quorvane_cad_edge_set_tag(helix, 3);
  quorvane_cad_edge_set_property(helix, 6);
  quorvane_cad_edge_add_original_id(helix, 50);
  const double scale[2] = {-2, 3}, shift[2] = {1, 0.5};
  // The face image gets the same scale and shift as the edge image; only then do both describe the
  // same points in space.
  quorvane_cad_face_t *image_face =
      quorvane_cad_face_new_pafftrans(cad, quorvane_cad_face_clone(face), 2, scale, shift, 0, 0);
  quorvane_cad_edge_t *image = quorvane_cad_edge_new_afftrans(image_face, quorvane_cad_edge_clone(helix), 6, scale, shift);
  ASSERT_NE(image, nullptr);
  int value = 0;
  quorvane_cad_edge_get_tag(image, &value);
  EXPECT_EQ(value, 3);
  // Property 6 has the bits 4 and 2 set, so asking for 2 answers 1.
  quorvane_cad_edge_query_property(image, 2, &value);
  EXPECT_EQ(value, 1);
  quorvane_cad_edge_get_original_id(image, 1, &value);
  EXPECT_EQ(value, 50);
  quorvane_cad_edge_get_wdef(image, &value);
  EXPECT_EQ(value, 1);
  for (double t = 0; t <= 2 * kPi; t += 0.17) {
    const Curve c = eval(image, t);
    // With v = t / 2 on the source, the image has 3 * t / 2 + 0.5 = 1.5 t + 0.5. The derivatives
    // keep the scale and lose the shift.
    expect_pair(c.uv, -2 * t + 1, 1.5 * t + 0.5);
    expect_pair(c.d1, -2, 1.5);
    double on_image[3], on_source[3];
    const double src_uv[2] = {t, t / 2};
    quorvane_cad_face_surface(image_face, c.uv, on_image, nullptr, nullptr, nullptr, nullptr, nullptr);
    quorvane_cad_face_surface(face, src_uv, on_source, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(on_image[k], on_source[k], 1e-13);
    EXPECT_NEAR(std::hypot(on_image[0], on_image[1]), 2, 1e-13);
  }
  quorvane_cad_edge_t *orig = nullptr;
  double s = 0;
  // The affine map changes uv but not t, so the source is reported with the same parameter.
  EXPECT_EQ(quorvane_cad_edge_get_original_geometry(image, 1.25, &orig, &s, nullptr, nullptr), 0);
  EXPECT_EQ(orig, helix);
  EXPECT_EQ(s, 1.25);

  // An affine image of a finite-difference edge stays one.
  Cubic cubic;
  quorvane_cad_edge_t *fd = quorvane_cad_edge_new0(face, 7, 0, 1, cubic_curve, &cubic);
  quorvane_cad_edge_t *fd_image = quorvane_cad_edge_new_afftrans(nullptr, quorvane_cad_edge_clone(fd), 8, scale, shift);
  quorvane_cad_edge_get_wdef(fd_image, &value);
  EXPECT_EQ(value, 0);
  const Curve c = eval(fd_image, 0.5);
  // The source at 0.5 is (0.25, 0.125), which maps to (0.5, 0.875).
  expect_pair(c.uv, -2 * 0.25 + 1, 3 * 0.125 + 0.5);
  expect_pair(c.d2, 4 * 2, 9 * 6 * 0.5, 1e-3);  // scale squared
  // This image belongs to no face, so the test has to release it itself.
  quorvane_cad_edge_delete(fd_image);
}

// Copies of an edge point to one support set until either a vertex or the count is changed through
// one of them.
TEST_F(EdgeFixture, SupportSetsAreSharedUntilChanged) {
  const double a[2] = {0, 0}, b[2] = {1, 1};
  quorvane_cad_edge_t *e = quorvane_cad_edge_new_segment(face, 1, a, b);
  EXPECT_EQ(quorvane_cad_edge_get_support_vertices(e, nullptr, nullptr, nullptr, nullptr), -1);
  ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(e, 3), 0);
  // Vertices are numbered from 1. They get t = 0, 0.5, 1 and x = 1, 2, 3, values distinct enough
  // to tell a copied vertex from a changed one.
  for (int i = 1; i <= 3; ++i) {
    const double uv[2] = {0.5 * (i - 1), 0.5 * (i - 1)}, xyz[3] = {1.0 * i, 0, 0};
    ASSERT_EQ(quorvane_cad_edge_set_support_vertex(e, i, 0.5 * (i - 1), uv, xyz), 0);
  }
  const double uv[2] = {0, 0}, xyz[3] = {0, 0, 0};
  // With three vertices, 4 and 0 are the nearest numbers outside the valid range.
  EXPECT_EQ(quorvane_cad_edge_set_support_vertex(e, 4, 0, uv, xyz), -1);
  EXPECT_EQ(quorvane_cad_edge_set_support_vertex(e, 0, 0, uv, xyz), -1);
  EXPECT_EQ(quorvane_cad_edge_set_support_vertex_count(e, -1), -1);

  quorvane_cad_edge_t *copy = quorvane_cad_edge_new_copy(e);
  double *t_src = nullptr, *t_copy = nullptr, *xyz_copy = nullptr;
  int n = 0;
  quorvane_cad_edge_get_support_vertices(e, &n, &t_src, nullptr, nullptr);
  quorvane_cad_edge_get_support_vertices(copy, &n, &t_copy, nullptr, &xyz_copy);
  // Equal addresses, not just equal values, prove that the set is shared.
  EXPECT_EQ(t_src, t_copy);
  // Writing through the copy gives it a private set with the same values.
  const double moved[3] = {9, 9, 9};
  ASSERT_EQ(quorvane_cad_edge_set_support_vertex(copy, 2, 0.7, uv, moved), 0);
  quorvane_cad_edge_get_support_vertices(copy, &n, &t_copy, nullptr, &xyz_copy);
  EXPECT_NE(t_copy, t_src);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(t_copy[1], 0.7);
  // Index 6 is the x of the third vertex: it was not written through the copy, so it must have
  // been carried into the private set.
  EXPECT_EQ(xyz_copy[6], 3);
  EXPECT_EQ(t_src[1], 0.5);
  // Resizing a copy's shared set gives it a new set and leaves the source's.
  quorvane_cad_edge_t *copy2 = quorvane_cad_edge_new_copy(e);
  ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(copy2, 5), 0);
  quorvane_cad_edge_get_support_vertices(copy2, &n, nullptr, nullptr, nullptr);
  EXPECT_EQ(n, 5);
  quorvane_cad_edge_get_support_vertices(e, &n, &t_src, nullptr, nullptr);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(t_src[2], 1.0);
  quorvane_cad_edge_delete(copy);
  quorvane_cad_edge_delete(copy2);
  // Resizing in place keeps the values; zero empties the set.
  ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(e, 2), 0);
  // The pointers are fetched again after the resize instead of reusing the old t_src.
  quorvane_cad_edge_get_support_vertices(e, &n, &t_src, nullptr, nullptr);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(t_src[1], 0.5);
  ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(e, 0), 0);
  quorvane_cad_edge_get_support_vertices(e, &n, nullptr, nullptr, nullptr);
  EXPECT_EQ(n, 0);
}

TEST_F(EdgeFixture, AccessorsAndCallbacks) {
  quorvane_cad_edge_t *e = quorvane_cad_edge_new(face, 1, 0, 1, position_only, &cylinder);
  Curve c;
  // Filled with 7 because position_only never writes derivatives: the zeros expected below must
  // come from the edge evaluation.
  c.d1[0] = c.d1[1] = c.d2[0] = c.d2[1] = 7;
  EXPECT_EQ(quorvane_cad_edge_curve(e, 0.5, c.uv, c.d1, c.d2), 0);
  expect_pair(c.uv, 0.5, -0.5, 0);
  expect_pair(c.d1, 0, 0, 0);
  expect_pair(c.d2, 0, 0, 0);
  int a = 0, b = 0;
  quorvane_cad_edge_set_extremities(e, 4, 5);
  quorvane_cad_edge_get_extremities(e, &a, &b);
  // Packs both numbers into one check that also catches a swap, which would give 54.
  EXPECT_EQ(a * 10 + b, 45);
  quorvane_cad_edge_set_uv_extremities(e, 1, 2);
  quorvane_cad_edge_get_uv_extremities(e, &a, &b);
  EXPECT_EQ(a * 10 + b, 12);
  // Any non-zero flag is stored as true, so 3 reads back as 1.
  quorvane_cad_edge_set_degenerated(e, 3);
  quorvane_cad_edge_get_degenerated(e, &a);
  EXPECT_EQ(a, 1);
  // Property 5 holds the bits 4 and 1. Once 4 is removed, asking for 3 still answers 1, because
  // one shared bit is enough.
  quorvane_cad_edge_set_property(e, 5);
  quorvane_cad_edge_unset_property(e, 4);
  quorvane_cad_edge_query_property(e, 4, &a);
  quorvane_cad_edge_query_property(e, 3, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  quorvane_cad_edge_set_range(e, -1, 2);
  double lo = 0, hi = 0;
  quorvane_cad_edge_get_range(e, &lo, &hi);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 2);
  quorvane_cad_face_t *f = nullptr;
  EXPECT_EQ(quorvane_cad_edge_get_face(e, &f), 0);
  EXPECT_EQ(f, face);
  // A null edge gives -1 and also resets the output, which still held the face from the call
  // above.
  EXPECT_EQ(quorvane_cad_edge_get_face(nullptr, &f), -1);
  EXPECT_EQ(f, nullptr);
  a = 5;
  EXPECT_EQ(quorvane_cad_edge_get_wdef(nullptr, &a), -1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(quorvane_cad_edge_curve(nullptr, 0, c.uv, nullptr, nullptr), -1);
  EXPECT_EQ(quorvane_cad_edge_curve3d(e, 0, c.uv), -1);
  int count = 0;
  // Creating the edge already attached it to the face, and edges are fetched by a position that
  // starts at 1.
  quorvane_cad_face_get_edge_count(face, &count);
  EXPECT_EQ(count, 1);
  quorvane_cad_edge_t *got = nullptr;
  EXPECT_EQ(quorvane_cad_face_get_edge(face, 1, &got), 0);
  EXPECT_EQ(got, e);
}

// Edges of a face of no model: their references are the face's.
TEST(CadEdge, EdgesOfAFaceOfNoModel) {
  DeleteLog::calls().clear();
  const long before = qv_test::live_blocks();
  quorvane_context_t *context = quorvane_context_new();
  // A second baseline with only the context alive, to show later that the model, faces and edges
  // are gone before the context is deleted.
  const long with_context = qv_test::live_blocks();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  cad_test::Cylinder cylinder{1};
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
  quorvane_cad_face_t *copy = quorvane_cad_face_new_copy(face);
  quorvane_cad_face_set_delete_function(copy, DeleteLog::record);
  int edge_data = 0;
  quorvane_cad_edge_t *e = quorvane_cad_edge_new(copy, 1, 0, 1, helix_curve, &edge_data);
  quorvane_cad_edge_set_delete_function(e, DeleteLog::record);
  // The edge now needs two deletions, and while either is outstanding it keeps its face alive,
  // even after the test gives up its own reference on the copy.
  quorvane_cad_edge_clone(e);
  quorvane_cad_face_delete(copy);
  quorvane_cad_edge_delete(e);
  EXPECT_TRUE(DeleteLog::calls().empty());
  quorvane_cad_edge_delete(e);
  // The order matters: the edge's data is released before the data of the face it lies on.
  EXPECT_EQ(DeleteLog::calls(), (std::vector<void *>{&edge_data, &cylinder}));
  // An edge of no face attached later hands its references over.
  const double a[2] = {0, 0}, b[2] = {1, 0};
  quorvane_cad_edge_t *s = quorvane_cad_edge_new_segment(nullptr, 2, a, b);
  quorvane_cad_edge_clone(s);
  ASSERT_EQ(quorvane_cad_edge_attach(s, face), 0);
  // An edge that already has a face cannot be attached again.
  EXPECT_EQ(quorvane_cad_edge_attach(s, face), -1);
  // The model and the face are given up first, so the two references on the edge are all that
  // still hold them.
  quorvane_cad_delete(cad);
  quorvane_cad_face_delete(face);
  quorvane_cad_edge_delete(s);
  quorvane_cad_edge_delete(s);  // the model goes with this last reference
  EXPECT_EQ(qv_test::live_blocks(), with_context);
  quorvane_context_delete(context);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

// A unit cube as a CAD model: six planar faces with outward normals, each
// bounded by four segments; the model read back through its getters is a
// closed, consistently oriented surface.
TEST(CadEdge, UnitCubeIsClosedAndOriented) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  // Each row is a corner and the directions of u and v, ordered so that u x v points out of the
  // cube: in the first row (0, 1, 0) x (1, 0, 0) = (0, 0, -1), outward for the side z = 0.
  static cad_test::Plane planes[6] = {
      {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  // Counter-clockwise in uv, with the first corner repeated so that corners[c + 1] closes the
  // loop.
  const double corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  int edge_id = 0;
  for (int f = 0; f < 6; ++f) {
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, f + 1, cad_test::plane_surface, &planes[f]);
    const double unit[2] = {0, 1};
    quorvane_cad_face_set_surface_parametric_range(face, unit, unit);
    int ids[4];
    for (int c = 0; c < 4; ++c) {
      double xyz[3];
      quorvane_cad_face_surface(face, corners[c], xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
      // Numbers a corner by its coordinates: (1, 0, 1) becomes 1 + 1 + 4 = 6. The three faces
      // meeting there compute the same id, so creating a vertex under an existing id must succeed
      // too.
      const int id = 1 + int(xyz[0]) + 2 * int(xyz[1]) + 4 * int(xyz[2]);
      ASSERT_NE(quorvane_cad_vertex_new(cad, id, xyz), nullptr);
      ids[c] = id;
    }
    for (int c = 0; c < 4; ++c) {
      quorvane_cad_edge_t *e = quorvane_cad_edge_new_segment(face, ++edge_id, corners[c], corners[c + 1]);
      // The modulo brings the last edge back to the first vertex; without shared ids the directed
      // pairs counted below could not match up between faces.
      quorvane_cad_edge_set_extremities(e, ids[c], ids[(c + 1) % 4]);
    }
  }
  int face_count = 0;
  quorvane_cad_get_face_count(cad, &face_count);
  ASSERT_EQ(face_count, 6);
  std::map<std::pair<int, int>, int> directed;
  for (int i = 1; i <= face_count; ++i) {
    quorvane_cad_face_t *face = nullptr;
    ASSERT_EQ(quorvane_cad_get_face(cad, i, &face), 0);
    int n = 0;
    quorvane_cad_face_get_edge_count(face, &n);
    ASSERT_EQ(n, 4);
    for (int j = 1; j <= n; ++j) {
      quorvane_cad_edge_t *e = nullptr;
      quorvane_cad_face_get_edge(face, j, &e);
      int v[2];
      quorvane_cad_edge_get_extremities(e, &v[0], &v[1]);
      ++directed[{v[0], v[1]}];
      // The step 0.125 is exact in binary, so the loop reaches t = 1 exactly and both ends are
      // tested.
      for (double t = 0; t <= 1; t += 0.125) {
        double uv[2], xyz[3], end[2][3];
        quorvane_cad_edge_curve(e, t, uv, nullptr, nullptr);
        quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
        for (int k = 0; k < 2; ++k) {
          quorvane_cad_vertex_t *vertex = nullptr;
          ASSERT_EQ(quorvane_cad_get_vertex(cad, v[k], &vertex), 0);
          ASSERT_NE(vertex, nullptr);
          quorvane_cad_vertex_get_coordinates(vertex, end[k]);
        }
        // Ties the edge in space to its vertices: each point must lie on the straight line from
        // the first extremity to the second.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyz[k], (1 - t) * end[0][k] + t * end[1][k], 1e-15);
      }
      // The outward normal and the edge's tangent turn the interior to the
      // left: the face's centre lies on the normal's side of the edge.
      double uv[2], d[2];
      quorvane_cad_edge_curve(e, 0.5, uv, d, nullptr);
      // The cross product of the tangent with the vector to the centre (0.5, 0.5). For the edge
      // from (0, 0) to (1, 0) it is 1 * 0.5 - 0 * 0 = 0.5, positive as the centre lies to the
      // left.
      EXPECT_GT(d[0] * (0.5 - uv[1]) - d[1] * (0.5 - uv[0]), 0);
    }
  }
  // Twelve cube edges, each used once in each direction.
  EXPECT_EQ(directed.size(), 24u);
  for (const auto &[pair, uses] : directed) {
    // A count of 2 would mean that two faces run along an edge in the same direction, so one of
    // them would be turned inside out.
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(directed.count({pair.second, pair.first}), 1u);
  }
  quorvane_context_delete(context);
}
