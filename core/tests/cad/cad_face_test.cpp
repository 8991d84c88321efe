/*
 * Exercises faces through the public C interface: defaults, callback evaluation, parameter box,
 * periods, affine images, copies and points. The fixture supplies a fresh context and model and
 * empties the shared DeleteLog, which delete callbacks fill so that a test can tell when user data
 * was released. A face hands its user-data pointer to its surface callback, so the shape behind it
 * must stay alive as long as the face. Several checks preset an output to an impossible value to
 * prove that a call wrote it, or left it alone. Points and original ids are indexed from 1, and
 * status 0 means success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "quorvane.h"

using cad_test::DeleteLog;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The shapes are members because faces keep pointers to them: TearDown deletes the context, and
// the models with it, before the members are destroyed. A test that deletes the context itself
// must set the pointer back to null, because TearDown still runs and would otherwise delete it
// twice.
struct FaceFixture : ::testing::Test {
  void SetUp() override {
    DeleteLog::calls().clear();
    context = quorvane_context_new();
    cad = quorvane_cad_new(context);
    ASSERT_NE(cad, nullptr);
  }
  void TearDown() override { quorvane_context_delete(context); }
  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  cad_test::Cylinder cylinder{2};
  cad_test::Sphere sphere{1.5};
  // A point here is the origin plus u times the first direction plus v times the second: (u, v) =
  // (1, 2) gives (1 + 1, 2, 3 + 2) = (2, 2, 5), the value expected from the copied affine image
  // further down.
  cad_test::Plane plane{{1, 2, 3}, {1, 0, 0}, {0, 0, 1}};
};

// Position, first and second derivatives at one parameter pair, in the order in which the surface
// call takes its outputs.
struct Eval {
  double p[3], du[3], dv[3], duu[3], duv[3], dvv[3];
};

// Requests all six outputs at once. The status check is non-fatal, so after a failed evaluation
// the caller still receives a value, starting from zeros, and its own comparisons go on to report.
Eval evaluate(quorvane_cad_face_t *face, double u, double v) {
  Eval e{};
  const double uv[2] = {u, v};
  EXPECT_EQ(quorvane_cad_face_surface(face, uv, e.p, e.du, e.dv, e.duu, e.duv, e.dvv), 0);
  return e;
}

// A tolerance of 0 demands exact equality. The component index goes into the message so that a
// failure tells which coordinate is off.
void expect_near3(const double *a, const double *b, double tol, const char *what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tol) << what << " component " << k;
}

// Leaves its five derivative outputs untouched, so whatever they hold after an evaluation was put
// there by the library and not by the callback.
int position_only(const double uv[2], double xyz[3], double *, double *, double *, double *, double *, void *) {
  cad_test::put3(xyz, uv[0], uv[1], 0);
  return 0;
}

// Status 42 differs from both 0 and the library's own -1, so a test can tell a status passed
// through from one the library made.
int failing_surface(const double *, double *, double *, double *, double *, double *, double *, void *) { return 42; }

// Adds 100 so that the copy's data can be told from the original's: 1 becomes 101. The block comes
// from quorvane_malloc because free_int returns it with quorvane_free.
void *clone_int(void *data) {
  int *copy = static_cast<int *>(quorvane_malloc(sizeof(int)));
  *copy = *static_cast<int *>(data) + 100;
  return copy;
}

// Logs the number stored in the block, dressed up as a pointer, instead of the block's address. It
// must be read before the free; afterwards a test can still look for 1 or 101 although the memory
// is gone.
void free_int(void *data) {
  DeleteLog::record(reinterpret_cast<void *>(static_cast<long>(*static_cast<int *>(data))));
  quorvane_free(data);
}

}  // namespace

TEST_F(FaceFixture, NewFaceDefaultsAndOriginalIds) {
  EXPECT_EQ(quorvane_cad_face_new(nullptr, 1, cad_test::plane_surface, &plane), nullptr);
  quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 12, cad_test::plane_surface, &plane);
  ASSERT_NE(f, nullptr);
  int value = -1;
  // The three getters share one signature, so a single loop covers the integer attributes that a
  // new face reports as 0.
  for (auto get : {quorvane_cad_face_get_tag, quorvane_cad_face_get_uid, quorvane_cad_face_get_orientation}) {
    EXPECT_EQ(get(f, &value), 0);
    EXPECT_EQ(value, 0);
  }
  // A face with neither a box nor edges reports an unbounded range and still returns success, so
  // callers must be ready for infinities here.
  double ur[2], vr[2];
  EXPECT_EQ(quorvane_cad_face_get_surface_parametric_range(f, ur, vr), 0);
  EXPECT_EQ(ur[0], -kInf);
  EXPECT_EQ(ur[1], kInf);
  EXPECT_EQ(vr[0], -kInf);
  EXPECT_EQ(vr[1], kInf);
  int up = -1, vp = -1;
  double upd = -1, vpd = -1;
  EXPECT_EQ(quorvane_cad_face_get_surface_periodicity(f, &up, &vp, &upd, &vpd), 0);
  EXPECT_EQ(up + vp, 0);
  EXPECT_EQ(upd + vpd, 0.0);
  EXPECT_EQ(quorvane_cad_face_has_surface_periodicity(f, &value), 0);
  EXPECT_EQ(value, 0);

  // Without a list a face stands for its own id.
  EXPECT_EQ(quorvane_cad_face_get_original_id_count(f, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(quorvane_cad_face_get_original_id(f, 1, &value), 0);
  EXPECT_EQ(value, 12);
  // The implicit list has exactly one entry, so index 2 is already out of range.
  EXPECT_EQ(quorvane_cad_face_get_original_id(f, 2, &value), -1);

  // The first added id replaces the implicit one instead of joining it: after 5 and 9 the count is
  // 2, not 3, and id 12 is no longer listed.
  EXPECT_EQ(quorvane_cad_face_add_original_id(f, 5), 0);
  EXPECT_EQ(quorvane_cad_face_add_original_id(f, 9), 0);
  EXPECT_EQ(quorvane_cad_face_get_original_id_count(f, &value), 0);
  EXPECT_EQ(value, 2);
  for (int i : {1, 2}) {
    EXPECT_EQ(quorvane_cad_face_get_original_id(f, i, &value), 0);
    EXPECT_EQ(value, i == 1 ? 5 : 9);
  }
  for (int bad : {0, 3, -1}) EXPECT_EQ(quorvane_cad_face_get_original_id(f, bad, &value), -1);
  // A reset leaves an explicit empty list, which differs from never having had one: the count
  // becomes 0 and index 1 fails, where the new face answered with its own id 12.
  EXPECT_EQ(quorvane_cad_face_reset_original_id(f), 0);
  EXPECT_EQ(quorvane_cad_face_get_original_id_count(f, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(quorvane_cad_face_get_original_id(f, 1, &value), -1);
  EXPECT_EQ(quorvane_cad_face_get_original_id_count(nullptr, &value), -1);
  EXPECT_EQ(quorvane_cad_face_add_original_id(nullptr, 1), -1);

  // A face that is no affine image is its own original: the same pointer comes back, the
  // parameters are unchanged, and the last output is 0.
  quorvane_cad_face_t *orig = nullptr;
  double ouv[2], real = -1;
  const double uv[2] = {0.25, 0.5};
  EXPECT_EQ(quorvane_cad_face_get_original_geometry(f, uv, &orig, ouv, &real), 0);
  EXPECT_EQ(orig, f);
  EXPECT_EQ(ouv[0], 0.25);
  EXPECT_EQ(ouv[1], 0.5);
  EXPECT_EQ(real, 0.0);
}

TEST_F(FaceFixture, PeriodicityStoresOnlyPeriodicDirections) {
  quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
  // The v direction is flagged as not periodic, so its period 99.0 is dropped and reads back as 0,
  // while 6.28 is kept for u.
  ASSERT_EQ(quorvane_cad_face_set_surface_periodicity(f, 1, 0, 6.28, 99.0), 0);
  int up = -1, vp = -1, has = 0;
  double upd = -1, vpd = -1;
  EXPECT_EQ(quorvane_cad_face_get_surface_periodicity(f, &up, &vp, &upd, &vpd), 0);
  EXPECT_EQ(up, 1);
  EXPECT_EQ(vp, 0);
  EXPECT_EQ(upd, 6.28);
  EXPECT_EQ(vpd, 0.0);
  // The outputs of this getter are optional one by one, whereas the has-query below refuses a null
  // output with -1.
  EXPECT_EQ(quorvane_cad_face_get_surface_periodicity(f, nullptr, &vp, nullptr, nullptr), 0);
  EXPECT_EQ(quorvane_cad_face_has_surface_periodicity(f, &has), 0);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(quorvane_cad_face_has_surface_periodicity(f, nullptr), -1);
}

// The surface of a face answers the application's callback exactly, with
// outputs it does not write zeroed first and its status passed back.
TEST_F(FaceFixture, SurfaceEvaluationPassesThroughTheCallback) {
  quorvane_cad_face_t *sph = quorvane_cad_face_new(cad, 1, cad_test::sphere_surface, &sphere);
  // The grid checks the callback's values as they arrive through the library: the position must
  // stay at distance 1.5 from the centre and the cross product of du and dv must be parallel to
  // it.
  for (double u = -kPi; u <= kPi; u += 0.37)
    for (double v = -1.5; v <= 1.5; v += 0.29) {
      const Eval e = evaluate(sph, u, v);
      EXPECT_NEAR(std::hypot(e.p[0], e.p[1], e.p[2]), 1.5, 1e-14);
      // The normal of a sphere points along the position.
      const double n[3] = {e.du[1] * e.dv[2] - e.du[2] * e.dv[1], e.du[2] * e.dv[0] - e.du[0] * e.dv[2],
                           e.du[0] * e.dv[1] - e.du[1] * e.dv[0]};
      // Two vectors are parallel exactly when the absolute dot product equals the product of their
      // lengths. The absolute value allows an inward or outward normal, and not dividing by the
      // normal's length avoids trouble where it gets small.
      const double dot = n[0] * e.p[0] + n[1] * e.p[1] + n[2] * e.p[2];
      EXPECT_NEAR(std::fabs(dot), std::hypot(n[0], n[1], n[2]) * 1.5, 1e-12);
    }
  quorvane_cad_face_t *flat = quorvane_cad_face_new(cad, 2, position_only, nullptr);
  Eval e;
  // Filling the outputs with 7 first proves that the zeros found later were written during the
  // call and are not leftovers of fresh memory.
  for (double *out : {e.p, e.du, e.dv, e.duu, e.duv, e.dvv}) cad_test::put3(out, 7, 7, 7);
  const double uv[2] = {3, 4};
  EXPECT_EQ(quorvane_cad_face_surface(flat, uv, e.p, e.du, e.dv, e.duu, e.duv, e.dvv), 0);
  const double zero[3] = {0, 0, 0}, expected[3] = {3, 4, 0};
  expect_near3(e.p, expected, 0, "position");
  for (const double *out : {e.du, e.dv, e.duu, e.duv, e.dvv}) expect_near3(out, zero, 0, "unwritten output");
  quorvane_cad_face_t *bad = quorvane_cad_face_new(cad, 3, failing_surface, nullptr);
  // Derivative outputs may be null when just the position is wanted. The callback's 42 comes back
  // unchanged, while the null face below yields the library's own -1.
  EXPECT_EQ(quorvane_cad_face_surface(bad, uv, e.p, nullptr, nullptr, nullptr, nullptr, nullptr), 42);
  EXPECT_EQ(quorvane_cad_face_surface(nullptr, uv, e.p, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(FaceFixture, ClampingIntoTheBox) {
  // One row of input and expected result: cu and cv are the point after clamping, and moves counts
  // how many bounds were applied. A row with 99 moves expects the counter to be left as it was.
  struct Case {
    int u_periodic, v_periodic;
    bool box;
    double u, v;
    double cu, cv;
    int moves;
  };
  // With the box [0, 1] in both directions, (-1, -1) moves to (0, 0) in 2 moves and (2, 0.5) to
  // (1, 0.5) in 1. A periodic direction is not clamped, so (3, -2) with v periodic becomes (1, -2)
  // in 1 move. Without a box nothing changes.
  const Case cases[] = {
      {0, 0, true, 0.5, 0.5, 0.5, 0.5, 0},  {0, 0, true, -1, -1, 0, 0, 2},   {0, 0, true, 2, 0.5, 1, 0.5, 1},
      {1, 0, true, -1, -1, -1, 0, 1},       {1, 1, true, -1, 5, -1, 5, 0},   {0, 1, true, 3, -2, 1, -2, 1},
      {0, 0, false, -1, -1, -1, -1, 99},
  };
  for (const Case &c : cases) {
    quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
    const double range[2] = {0, 1};
    if (c.box) quorvane_cad_face_set_surface_parametric_range(f, range, range);
    quorvane_cad_face_set_surface_periodicity(f, c.u_periodic, c.v_periodic, 1, 1);
    double uv[2] = {c.u, c.v};
    // Presetting 99 shows in the row without a box that the call succeeds without writing the
    // counter.
    int moves = 99;
    EXPECT_EQ(quorvane_cad_face_check_point_parametric_range(f, uv, &moves), 0);
    EXPECT_EQ(uv[0], c.cu);
    EXPECT_EQ(uv[1], c.cv);
    EXPECT_EQ(moves, c.moves);
    // The counter is optional. The point has been clamped by now, so this call repeats the work on
    // an already settled point.
    EXPECT_EQ(quorvane_cad_face_check_point_parametric_range(f, uv, nullptr), 0);
  }
  // An inverted box applies both bounds of each direction.
  quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
  // The value 0.5 lies below the lower bound 1 and above the upper bound 0. Whichever bound is
  // applied first, the result still violates the other, which gives two moves per direction and 4
  // in all.
  const double inverted[2] = {1, 0};
  quorvane_cad_face_set_surface_parametric_range(f, inverted, inverted);
  double uv[2] = {0.5, 0.5};
  int moves = 0;
  quorvane_cad_face_check_point_parametric_range(f, uv, &moves);
  EXPECT_EQ(moves, 4);
  // A NULL range unsets the box.
  quorvane_cad_face_set_surface_parametric_range(f, inverted, nullptr);
  int has = 1;
  EXPECT_EQ(quorvane_cad_face_has_surface_parametric_range(f, &has), 0);
  EXPECT_EQ(has, 0);
}

// The box of a face without one comes from its edges' support vertices,
// once every edge has some.
TEST_F(FaceFixture, BoxComputedFromTheEdges) {
  // The edges are chosen so that no single one spans the box. The bottom gives u from 0 to 2 pi
  // and the low v of -0.5, and the side gives the high v of 3.
  quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
  int has = 1;
  EXPECT_EQ(quorvane_cad_face_has_surface_parametric_range(f, &has), 0);
  EXPECT_EQ(has, 0);  // no edges
  const double bottom[6] = {0, 0, kPi, -0.5, 2 * kPi, 0};
  const double side[4] = {2 * kPi, 0, 2 * kPi, 3};
  ASSERT_NE(quorvane_cad_edge_new_newton1(f, 1, 3, bottom, nullptr), nullptr);
  ASSERT_NE(quorvane_cad_edge_new_newton1(f, 2, 2, side, nullptr), nullptr);
  // The segment reads one uv pair from the start of each array, so it runs from (2 pi, 0) to (0,
  // 0). Its ends do not count as support vertices, and one such edge holds back the box of the
  // whole face.
  quorvane_cad_edge_t *plain = quorvane_cad_edge_new_segment(f, 3, side, bottom);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(quorvane_cad_face_has_surface_parametric_range(f, &has), 0);
  EXPECT_EQ(has, 0);  // the segment has no support vertices
  double ur[2], vr[2];
  quorvane_cad_face_get_surface_parametric_range(f, ur, vr);
  EXPECT_EQ(ur[0], -kInf);

  const double uv[2] = {1, 1.5}, xyz[3] = {0, 0, 0};
  // The count has to be set before a vertex can be filled in, and vertices are numbered from 1.
  // The point (1, 1.5) lies inside the other edges' extent, so it completes the box without
  // widening it.
  ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(plain, 1), 0);
  ASSERT_EQ(quorvane_cad_edge_set_support_vertex(plain, 1, 0.5, uv, xyz), 0);
  EXPECT_EQ(quorvane_cad_face_has_surface_parametric_range(f, &has), 0);
  EXPECT_EQ(has, 1);
  quorvane_cad_face_get_surface_parametric_range(f, ur, vr);
  EXPECT_EQ(ur[0], 0);
  EXPECT_EQ(ur[1], 2 * kPi);
  EXPECT_EQ(vr[0], -0.5);
  EXPECT_EQ(vr[1], 3);
  // The computed box stays.
  const double far[4] = {-5, -5, 9, 9};
  quorvane_cad_edge_new_newton1(f, 4, 2, far, nullptr);
  // The new edge reaches down to u = -5, yet the lower bound stays 0: once computed, the box is
  // kept and later edges do not extend it.
  quorvane_cad_face_get_surface_parametric_range(f, ur, vr);
  EXPECT_EQ(ur[0], 0);
}

TEST_F(FaceFixture, AffineImageAsSourceScaled) {
  quorvane_cad_face_t *src = quorvane_cad_face_new(cad, 8, cad_test::cylinder_surface, &cylinder);
  const double unit[2] = {0, 1};
  quorvane_cad_face_set_surface_parametric_range(src, unit, unit);
  quorvane_cad_face_set_surface_periodicity(src, 1, 0, 1, 0);
  quorvane_cad_face_set_tag(src, 6);
  quorvane_cad_face_set_orientation(src, -1);
  const double scale[2] = {2, 4}, shift[2] = {0, 0};
  // The image takes over one reference on its source. Passing a clone gives it a reference of its
  // own, so the test may go on using src.
  quorvane_cad_face_t *image = quorvane_cad_face_new_pafftrans(cad, quorvane_cad_face_clone(src), 9, scale, shift, 0, 0);
  ASSERT_NE(image, nullptr);
  double ur[2], vr[2], up = 0;
  // The source box [0, 1] by [0, 1] is multiplied by (2, 4) into [0, 2] by [0, 4], and the u
  // period 1 becomes 2. Tag 6 and orientation -1 carry over unchanged.
  quorvane_cad_face_get_surface_parametric_range(image, ur, vr);
  EXPECT_EQ(ur[0], 0);
  EXPECT_EQ(ur[1], 2);
  EXPECT_EQ(vr[1], 4);
  int periodic = 0, value = 0;
  quorvane_cad_face_get_surface_periodicity(image, &periodic, nullptr, &up, nullptr);
  EXPECT_EQ(periodic, 1);
  EXPECT_EQ(up, 2);
  quorvane_cad_face_get_tag(image, &value);
  EXPECT_EQ(value, 6);
  quorvane_cad_face_get_orientation(image, &value);
  EXPECT_EQ(value, -1);

  // The image evaluates the source at the inverse-mapped parameters: (2, 4) divided by (2, 4) is
  // (1, 1), so both evaluations meet at the same point.
  const Eval a = evaluate(image, 2, 4), b = evaluate(src, 1, 1);
  expect_near3(a.p, b.p, 1e-15, "position");
  // By the chain rule a first derivative is divided by its scale and a second derivative by the
  // scale twice: du by 2, dv by 4, duu by 2 * 2 = 4.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(a.du[k], b.du[k] / 2, 1e-15);
    EXPECT_NEAR(a.dv[k], b.dv[k] / 4, 1e-15);
    EXPECT_NEAR(a.duu[k], b.duu[k] / 4, 1e-15);
  }
  quorvane_cad_face_t *orig = nullptr;
  double ouv[2];
  const double at[2] = {2, 4};
  EXPECT_EQ(quorvane_cad_face_get_original_geometry(image, at, &orig, ouv, nullptr), 0);
  EXPECT_EQ(orig, src);
  EXPECT_EQ(ouv[0], 1);
  EXPECT_EQ(ouv[1], 1);
  // The source's own id when it had no list.
  EXPECT_EQ(quorvane_cad_face_get_original_id_count(image, &value), 0);
  EXPECT_EQ(value, 1);
  // The answer is the source's id 8 and not the image's own id 9, so an image can be traced back
  // to the face it was made from.
  quorvane_cad_face_get_original_id(image, 1, &value);
  EXPECT_EQ(value, 8);

  // A zero scale has no inverse.
  const double flat[2] = {0, 1};
  // One zero factor is enough to refuse the image. The source is passed without a clone because a
  // failed call does not take over the reference.
  EXPECT_EQ(quorvane_cad_face_new_pafftrans(cad, src, 9, flat, shift, 0, 0), nullptr);
  EXPECT_EQ(quorvane_cad_face_new_pafftrans(cad, nullptr, 9, scale, shift, 0, 0), nullptr);
}

// With a shift, the image's points and the surface agree: the point mapped
// forward by (su u + tu, sv v + tv) evaluates to the source's point, and
// the derivatives are those of the composed map, at many parameters.
TEST_F(FaceFixture, AffineImageBoxAndPeriodFollowThePoints) {
  quorvane_cad_face_t *src = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
  const double urange[2] = {0.0, 6.0}, vrange[2] = {-1.0, 2.0};
  ASSERT_EQ(quorvane_cad_face_set_surface_parametric_range(src, urange, vrange), 0);
  ASSERT_EQ(quorvane_cad_face_set_surface_periodicity(src, 1, 0, 6.0, 0.0), 0);
  // The corner maps to (-2 * 6 + 3, 0.5 * -1 + 10) = (-9, 9.5), exactly on the lower bounds of the
  // image's box, so box and points must be mapped the same way to agree.
  const double corner[2] = {6.0, -1.0};
  quorvane_cad_point_new(src, 4, corner);
  const double scale[2] = {-2.0, 0.5}, shift[2] = {3.0, 10.0};
  quorvane_cad_face_t *image = quorvane_cad_face_new_pafftrans(cad, quorvane_cad_face_clone(src), 2, scale, shift, 0, 1);
  ASSERT_NE(image, nullptr);
  double u[2], v[2];
  ASSERT_EQ(quorvane_cad_face_get_surface_parametric_range(image, u, v), 0);
  // The negative scale swaps the ends: u = 0 maps to 3 and u = 6 to -9, so the bounds must be put
  // back in order as [-9, 3]. For v, -1 gives 9.5 and 2 gives 11.
  EXPECT_DOUBLE_EQ(u[0], -9.0);
  EXPECT_DOUBLE_EQ(u[1], 3.0);
  EXPECT_DOUBLE_EQ(v[0], 9.5);
  EXPECT_DOUBLE_EQ(v[1], 11.0);
  quorvane_cad_point_t *p = nullptr;
  quorvane_cad_face_get_point(image, 1, &p);
  double puv[2];
  quorvane_cad_point_get_uv(p, puv);
  EXPECT_TRUE(puv[0] >= u[0] && puv[0] <= u[1] && puv[1] >= v[0] && puv[1] <= v[1]);
  int up = 0, vp = 0;
  double uperiod = 0, vperiod = 0;
  quorvane_cad_face_get_surface_periodicity(image, &up, &vp, &uperiod, &vperiod);
  EXPECT_EQ(up, 1);
  // A period is a length, so it takes the absolute value of the scale and ignores the shift: 2 * 6
  // = 12.
  EXPECT_DOUBLE_EQ(uperiod, 12.0);
}

TEST_F(FaceFixture, ShiftedAffineImageIsConsistent) {
  struct Shape {
    quorvane_cad_surf_fn surface;
    void *data;
  };
  for (const Shape &shape : {Shape{cad_test::cylinder_surface, &cylinder}, Shape{cad_test::sphere_surface, &sphere}}) {
    quorvane_cad_face_t *src = quorvane_cad_face_new(cad, 1, shape.surface, shape.data);
    const double uv0[2] = {0.3, -0.2}, uv1[2] = {1.1, 0.7};
    quorvane_cad_point_new(src, 4, uv0);
    quorvane_cad_point_new(src, 5, uv1);
    // The points map to (-2.5 * 0.3 + 3, 0.5 * -0.2 - 1) = (2.25, -1.1) and (0.25, -0.65), which
    // covers a reversed direction and a shift of either sign.
    const double scale[2] = {-2.5, 0.5}, shift[2] = {3, -1};
    quorvane_cad_face_t *image =
        quorvane_cad_face_new_pafftrans(cad, quorvane_cad_face_clone(src), 2, scale, shift, 0, 1);
    ASSERT_NE(image, nullptr);
    int count = 0;
    quorvane_cad_face_get_point_count(image, &count);
    ASSERT_EQ(count, 2);
    for (int i = 1; i <= 2; ++i) {
      quorvane_cad_point_t *p = nullptr, *q = nullptr;
      // The image keeps the points in the source's order, so the same index yields a matching
      // pair.
      quorvane_cad_face_get_point(image, i, &p);
      quorvane_cad_face_get_point(src, i, &q);
      double puv[2], quv[2];
      quorvane_cad_point_get_uv(p, puv);
      quorvane_cad_point_get_uv(q, quv);
      EXPECT_DOUBLE_EQ(puv[0], -2.5 * quv[0] + 3);
      EXPECT_DOUBLE_EQ(puv[1], 0.5 * quv[1] - 1);
      expect_near3(evaluate(image, puv[0], puv[1]).p, evaluate(src, quv[0], quv[1]).p, 1e-14, "point");
      quorvane_cad_face_t *orig = nullptr;
      double ouv[2];
      // Going back undoes the shift before the scale: (2.25 - 3) / -2.5 = 0.3.
      quorvane_cad_face_get_original_geometry(image, puv, &orig, ouv, nullptr);
      EXPECT_EQ(orig, src);
      EXPECT_NEAR(ouv[0], quv[0], 1e-14);
      EXPECT_NEAR(ouv[1], quv[1], 1e-14);
    }
    // A central difference has an error of order h * h, about 1e-10, plus rounding of about 1e-16
    // / h = 1e-11, well inside the tolerances. Second derivatives come from differencing the first
    // ones, because differencing positions twice would divide the rounding by h * h and lose too
    // many digits.
    const double h = 1e-5;
    // These ranges correspond to source u between 0.4 and 2 and source v between -0.4 and 2.4.
    for (double u = -2; u <= 2; u += 0.41)
      for (double v = -1.2; v <= 0.2; v += 0.23) {
        const Eval e = evaluate(image, u, v);
        const Eval pu = evaluate(image, u + h, v), mu = evaluate(image, u - h, v);
        const Eval pv = evaluate(image, u, v + h), mv = evaluate(image, u, v - h);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(e.du[k], (pu.p[k] - mu.p[k]) / (2 * h), 1e-8);
          EXPECT_NEAR(e.dv[k], (pv.p[k] - mv.p[k]) / (2 * h), 1e-8);
          EXPECT_NEAR(e.duu[k], (pu.du[k] - mu.du[k]) / (2 * h), 1e-7);
          EXPECT_NEAR(e.duv[k], (pv.du[k] - mv.du[k]) / (2 * h), 1e-7);
          EXPECT_NEAR(e.dvv[k], (pv.dv[k] - mv.dv[k]) / (2 * h), 1e-7);
        }
      }
  }
}

TEST_F(FaceFixture, AffineImageOfNoModelHoldsItsSource) {
  const long before = qv_test::live_blocks();
  // The inner face belongs to the model and the copy to none, so the test must release the copy
  // itself. The delete function is set on the copy afterwards, which leaves the model's face
  // without one, so a log entry for the plane can come from the copy alone.
  quorvane_cad_face_t *src = quorvane_cad_face_new_copy(quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane));
  ASSERT_NE(src, nullptr);
  quorvane_cad_face_set_delete_function(src, DeleteLog::record);
  const double scale[2] = {2, 2}, shift[2] = {1, 1};
  // With a null model the image is free-standing, and it takes over the test's sole reference on
  // src. From here src lives as long as something holds it.
  quorvane_cad_face_t *image = quorvane_cad_face_new_pafftrans(nullptr, src, 2, scale, shift, 0, 0);
  ASSERT_NE(image, nullptr);
  quorvane_cad_t *owner = cad;
  quorvane_cad_face_get_cad(image, &owner);
  EXPECT_EQ(owner, nullptr);
  quorvane_cad_face_t *copy = quorvane_cad_face_new_copy(image);  // a second reference on src
  quorvane_cad_face_delete(image);
  // Deleting the image drops one of two references on src, so its delete function must not have
  // run yet.
  EXPECT_TRUE(DeleteLog::calls().empty());
  // The inverse map gives ((3 - 1) / 2, (5 - 1) / 2) = (1, 2). This also proves that the copy
  // still reaches src after the image is gone.
  const Eval e = evaluate(copy, 3, 5);  // source (1, 2)
  const double expected[3] = {2, 2, 5};
  expect_near3(e.p, expected, 1e-15, "copy of the image");
  quorvane_cad_face_delete(copy);
  EXPECT_EQ(DeleteLog::count(&plane), 1);
  EXPECT_GT(qv_test::live_blocks(), before);  // the model's face remains
}

TEST_F(FaceFixture, CopyTakesTheClonedUserData) {
  int *data = static_cast<int *>(quorvane_malloc(sizeof(int)));
  *data = 1;
  quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, data);
  quorvane_cad_face_set_clone_function(f, clone_int);
  quorvane_cad_face_set_delete_function(f, free_int);
  // The pair serves twice, as the range [0, 1] in both directions and as the point (0, 1).
  const double r[2] = {0, 1};
  quorvane_cad_face_set_surface_parametric_range(f, r, r);
  quorvane_cad_face_add_original_id(f, 77);
  quorvane_cad_point_new(f, 1, r);
  quorvane_cad_face_t *copy = quorvane_cad_face_new_copy(f);
  ASSERT_NE(copy, nullptr);
  quorvane_cad_surf_fn surf = nullptr;
  void *copy_data = nullptr;
  quorvane_cad_face_get_surf(copy, &surf, &copy_data);
  EXPECT_EQ(surf, cad_test::plane_surface);
  EXPECT_EQ(*static_cast<int *>(copy_data), 101);
  int n = -1;
  // The copy carries the surface, the original ids and the box, but not the points: the source has
  // one and the copy reports 0.
  quorvane_cad_face_get_point_count(copy, &n);
  EXPECT_EQ(n, 0);
  quorvane_cad_face_get_original_id(copy, 1, &n);
  EXPECT_EQ(n, 77);
  quorvane_cad_face_get_edge_count(copy, &n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(quorvane_cad_face_has_surface_parametric_range(copy, &n), 0);
  EXPECT_EQ(n, 1);
  quorvane_cad_face_delete(copy);
  // The copy inherited the delete function and ran it on its own block, so the log holds 101 and
  // the source's 1 is still in use.
  EXPECT_EQ(DeleteLog::calls(), (std::vector<void *>{reinterpret_cast<void *>(101L)}));
  // Deleting the context here lets the test look at the log after the source face is gone. The
  // pointer is cleared so that TearDown does not delete the context again.
  quorvane_context_delete(context);
  context = nullptr;
  EXPECT_EQ(DeleteLog::count(reinterpret_cast<void *>(1L)), 1);
}

// A clone that gives nothing for the data (memory ran out in it) fails the
// copy: a face without its data would be meshed as another surface.
TEST_F(FaceFixture, CopyFailsWhenTheCloneGivesNothing) {
  quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
  quorvane_cad_face_set_clone_function(f, [](void *) -> void * { return nullptr; });
  // The id list gives the copy something besides its own record to release when the cloning fails.
  quorvane_cad_face_add_original_id(f, 77);
  // Taken once the source is complete, so an equal count after the failed copy means that the copy
  // left no block behind.
  const long before = qv_test::live_blocks();
  EXPECT_EQ(quorvane_cad_face_new_copy(f), nullptr);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

TEST_F(FaceFixture, PointsAndTheirClones) {
  quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
  quorvane_cad_face_t *g = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, &plane);
  std::vector<quorvane_cad_point_t *> points;
  for (int i = 1; i <= 3; ++i) {
    const double uv[2] = {0.1 * i, 0.2 * i};
    points.push_back(quorvane_cad_point_new(f, 10 + i, uv));
    quorvane_cad_point_set_tag(points.back(), 20 + i);
  }
  // The vector holds three points here, so the call gets a valid {0, 0} and the null face is the
  // one reason for the refusal.
  EXPECT_EQ(quorvane_cad_point_new(nullptr, 1, points.empty() ? nullptr : (const double[2]){0, 0}), nullptr);
  // The first argument is the source and the second the target. The clones keep id, tag and
  // parameters but are separate objects, as the pointer comparison below checks.
  EXPECT_EQ(quorvane_cad_face_clone_points(f, g), 0);
  int n = 0;
  quorvane_cad_face_get_point_count(g, &n);
  ASSERT_EQ(n, 3);
  for (int i = 1; i <= 3; ++i) {
    quorvane_cad_point_t *p = nullptr;
    quorvane_cad_face_get_point(g, i, &p);
    int id = 0, tag = 0;
    double uv[2];
    quorvane_cad_point_get_id(p, &id);
    quorvane_cad_point_get_tag(p, &tag);
    quorvane_cad_point_get_uv(p, uv);
    EXPECT_EQ(id, 10 + i);
    EXPECT_EQ(tag, 20 + i);
    EXPECT_DOUBLE_EQ(uv[1], 0.2 * i);
    EXPECT_NE(p, points[i - 1]);
  }
  quorvane_cad_point_delete(points[0]);  // the last point takes index 1
  quorvane_cad_point_t *first = nullptr;
  quorvane_cad_face_get_point(f, 1, &first);
  EXPECT_EQ(first, points[2]);
  quorvane_cad_face_get_point_count(f, &n);
  EXPECT_EQ(n, 2);
  // Two points remain, so index 3 fails, and the output keeps the pointer from the earlier call.
  EXPECT_EQ(quorvane_cad_face_get_point(f, 3, &first), -1);
  EXPECT_EQ(first, points[2]);
  quorvane_cad_point_delete(nullptr);
}
