// Size and metric kernels of faces, face mesher points, edges, wires and
// CAD points, on a cylinder and circles of known curvature.

#include <cmath>
#include <cstring>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/tests/process_models.h"
#include "common/support/qv_memory.h"
#include "plexura/tests/sizing_fixture.h"

using namespace sizing_test;

namespace {

// One triangle far from every point of the test faces, in its box.
pxr_background_mesh *far_background() {
  auto *b = qv::alloc_array<pxr_background_mesh>(1);
  b->uvmesh = qv::alloc_array<pxr_uvmesh>(1);
  pxr_uvmesh &m = *b->uvmesh;
  static constexpr double kPoints[7][2] = {{100, 100}, {101, 100}, {100, 101}, {99, 99}, {102, 99}, {102, 102}, {99, 102}};
  m.points = qv::alloc_array<double>(14);
  std::memcpy(m.points, kPoints, sizeof kPoints);
  m.point_count = 3;
  m.elements = qv::alloc_array<int>(6);
  const int e[6] = {3, 1, 2, 3, 0, 1};
  std::memcpy(m.elements, e, sizeof e);
  m.element_count = m.inside_count = 1;
  b->metrics = qv::alloc_array<float>(27);
  b->xyz = qv::alloc_array<double>(9);
  double lo[2], hi[2];
  pxr_background_prepare(b, lo, hi);
  return b;
}

const double kAngleChord = 2 * std::sin(10 * kPi / 180);  // 0.347
const double kChordal = 2 * std::sqrt(0.01 * 1.99);       // 0.282

struct Answer {
  int status = 0;
  double size = -1;  // left as preset when negative... written as is
  int calls = 0;
};

int face_size(int, const double *, double *size, void *data) {
  auto *a = static_cast<Answer *>(data);
  ++a->calls;
  *size = a->size;
  return a->status;
}

int space_size(const double *, double *size, void *data) {
  auto *a = static_cast<Answer *>(data);
  ++a->calls;
  *size = a->size;
  return a->status;
}

int edge_size(int, double, double *size, void *data) {
  auto *a = static_cast<Answer *>(data);
  ++a->calls;
  *size = a->size;
  return a->status;
}

int edge_aniso(int, double *tangential, double *normal, void *data) {
  auto *a = static_cast<Answer *>(data);
  ++a->calls;
  *tangential = a->size;
  *normal = 2 * a->size;
  return a->status;
}

int point_size(int, double *size, void *data) {
  auto *a = static_cast<Answer *>(data);
  ++a->calls;
  *size = a->size;
  return a->status;
}

int point_geometric(int, double *first, double *size, void *data) {
  auto *a = static_cast<Answer *>(data);
  ++a->calls;
  *first = 123;
  *size = a->size;
  return a->status;
}

int circle_on_cylinder(double t, double uv[2], double uv_t[2], double uv_tt[2], void *) {
  uv[0] = t, uv[1] = 0;
  if (uv_t) uv_t[0] = 1, uv_t[1] = 0;
  if (uv_tt) uv_tt[0] = 0, uv_tt[1] = 0;
  return 0;
}

int unit_circle(double t, double xyz[3], double d1[3], double d2[3], void *) {
  cad_test::put3(xyz, std::cos(t), std::sin(t), 0);
  cad_test::put3(d1, -std::sin(t), std::cos(t), 0);
  cad_test::put3(d2, -std::cos(t), -std::sin(t), 0);
  return 0;
}

// The support polyline of the unit circle at z = 0: n points over [t0, t1].
struct Support {
  std::vector<double> t, uv, xyz, lengths;
  Support(int n, double t0, double t1) {
    for (int i = 0; i < n; ++i) {
      const double s = t0 + (t1 - t0) * i / (n - 1);
      t.push_back(s);
      uv.insert(uv.end(), {s, 0});
      xyz.insert(xyz.end(), {std::cos(s), std::sin(s), 0});
      lengths.push_back(i == 0 ? 0
                               : lengths.back() + std::hypot(xyz[3 * i] - xyz[3 * i - 3],
                                                             xyz[3 * i + 1] - xyz[3 * i - 2]));
    }
  }
  template <class Line>
  void attach(Line &line) {
    line.t = t.data();
    line.xyz = xyz.data();
    line.lengths = lengths.data();
    line.support_count = static_cast<int>(t.size());
  }
};

}  // namespace

struct FaceKernels : SizingTest {
  cad_test::Cylinder cylinder{1};
  pxr_face *f = nullptr;
  const double uv[2] = {0.3, 0.2};

  void SetUp() override {
    SizingTest::SetUp();
    global_geometry(10, 0.01);
    f = &single_face(cad_test::cylinder_surface, &cylinder, 0, 2 * kPi, -1, 1);
  }
  float iso() {
    float h = -1;
    EXPECT_EQ(pxr_face_iso_size(f, uv, nullptr, &h), 0);
    return h;
  }
  // A face mesher point of the face at uv.
  pxr_surface_point *point() {
    pxr_surface_point *p = pxr_surface_point_new(f->uv_min, f->uv_max, cad_test::cylinder_surface, &cylinder, 0, 0);
    pxr_surface_point_set_uv(p, uv);
    return p;
  }
};

TEST_F(FaceKernels, CylinderGeometricSizes) {
  EXPECT_NEAR(iso(), kChordal, 1e-6);
  settings().chordal_error_forced = 1;
  EXPECT_NEAR(iso(), 0.75 * kChordal, 1e-6);
  settings().chordal_error_forced = 0;
  settings().chordal_error = 0;
  EXPECT_NEAR(iso(), kAngleChord, 1e-6);
  // A chordal error beyond the radius: twice the error.
  EXPECT_EQ(pxr_chordal_size(settings(), 0.5, 1), 2);
  EXPECT_EQ(pxr_chordal_size(settings(), 0.5, 0), 100);
  // The same through the face mesher's callback.
  settings().chordal_error = 0.01;
  pxr_surface_point *p = point();
  double h = 0;
  ASSERT_EQ(pxr_point_size_callback(p, &h, f), 0);
  EXPECT_NEAR(h, kChordal, 1e-6);
  // From the second pass a face without background (its previous mesh had
  // no triangle) is sized afresh.
  process->pass = 2;
  ASSERT_EQ(pxr_point_size_callback(p, &h, f), 0);
  EXPECT_NEAR(h, kChordal, 1e-6);
  // Its background answers; the point not located: max_size.
  f->background = far_background();
  ASSERT_EQ(pxr_point_size_callback(p, &h, f), 0);
  EXPECT_EQ(h, 100);
  double m[9];
  ASSERT_EQ(pxr_point_metric_callback(p, m, f), 0);
  EXPECT_EQ(m[6], 100);
  EXPECT_EQ(m[7], 100);
  pxr_surface_point_free(p);
}

TEST_F(FaceKernels, FlatFaceGetsOneSizeEverywhere) {
  cad_test::Plane plane = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  pxr_face flat = *f;
  quorvane_cad_t *other = quorvane_cad_new(context);
  flat.cad_face = quorvane_cad_face_new(other, 1, cad_test::plane_surface, &plane);
  settings().chordal_error = 0;
  settings().max_size = 1e6;
  for (double u : {0.1, 0.7}) {
    const double at[2] = {u, 0.5};
    float h = 0;
    ASSERT_EQ(pxr_face_iso_size(&flat, at, nullptr, &h), 0);
    EXPECT_NEAR(h, kAngleChord / settings().curvature_floor, 1e-2);
  }
}

TEST_F(FaceKernels, AnisotropicCylinder) {
  settings().anisotropic = 1;
  settings().inverse_anisotropic_ratio = 0.25;
  pxr_metric m{};
  ASSERT_EQ(pxr_face_metric(f, uv, nullptr, &m), 0);
  EXPECT_NEAR(m.h1, kChordal, 1e-6);
  // Across the axis, then along it, bounded by the ratio.
  EXPECT_NEAR(m.d1[2], 0, 1e-7);
  EXPECT_NEAR(std::fabs(m.d2[2]), 1, 1e-7);
  EXPECT_NEAR(m.h2, 4 * kChordal, 1e-5);
  EXPECT_NEAR(m.h3, 4 * kChordal, 1e-5);
  // The face mesher's metric callback agrees.
  pxr_surface_point *p = point();
  double at_point[9];
  ASSERT_EQ(pxr_point_metric_callback(p, at_point, f), 0);
  EXPECT_NEAR(at_point[6], m.h1, 1e-6);
  EXPECT_NEAR(at_point[7], m.h2, 1e-5);
  pxr_surface_point_free(p);
}

TEST_F(FaceKernels, LocalGeometricModeWithoutLocalSizes) {
  settings().geometric_mode = kPxrModeLocal;
  EXPECT_EQ(iso(), 100);
  pxr_metric m{};
  ASSERT_EQ(pxr_face_metric(f, uv, nullptr, &m), 0);
  EXPECT_EQ(m.h1, 100);
  EXPECT_EQ(m.h2, 100);
  // With local sizes: their angle, bounded by its sizes.
  pxr_local_geometric_size local_size = {0, 30, 1, 1 - std::cos(kPi / 6), 0.05, 0.8};
  pxr_local_size_entry &entry = process->cad_state->local_sizes[f->local_size];
  ASSERT_EQ(entry.size, nullptr);
  entry.size = &local_size;
  EXPECT_NEAR(iso(), 0.8, 1e-7);  // 2 sin 30 = 1, lowered to the local maximum
  local_size.maximum = 2;
  EXPECT_NEAR(iso(), 1, 1e-7);
  entry.size = nullptr;  // not the model's to free
}

TEST_F(FaceKernels, LocalPhysicalSizes) {
  settings().geometric_mode = kPxrModeNone;
  settings().physical_mode = kPxrModeLocal;
  settings().min_size = 0.1;
  EXPECT_EQ(iso(), 100);
  Answer face_answer{0, -1}, space_answer{0, 0.05};
  set_callback(kPxrCallbackFace, face_size, &face_answer);
  EXPECT_EQ(iso(), 100);  // -1: no answer
  face_answer.size = 7;
  EXPECT_EQ(iso(), 7);
  face_answer.status = -9;
  float h = 0;
  EXPECT_EQ(pxr_face_iso_size(f, uv, nullptr, &h), -9);
  face_answer.status = 0;

  set_callback(kPxrCallbackType7, space_size, &space_answer);
  EXPECT_FLOAT_EQ(iso(), 0.1f);  // below min_size: min_size on a process face
  pxr_surface_point *p = point();
  float at_point = 0;
  ASSERT_EQ(pxr_point_physical_size(p, f, &at_point), 0);
  EXPECT_FLOAT_EQ(at_point, 0.05f);  // itself at a face mesher point
  double callback = 0;
  ASSERT_EQ(pxr_point_size_callback(p, &callback, f), 0);
  EXPECT_FLOAT_EQ(static_cast<float>(callback), 0.05f);
  // A space size of 0, or none written, is no answer.
  for (double none : {0.0, -1.0}) {
    space_answer.size = none;
    ASSERT_EQ(pxr_point_physical_size(p, f, &at_point), 0);
    EXPECT_EQ(at_point, 7) << none;
    EXPECT_EQ(iso(), 7) << none;
  }
  space_answer.status = -4;
  EXPECT_EQ(pxr_point_physical_size(p, f, &at_point), -4);
  EXPECT_EQ(pxr_face_iso_size(f, uv, nullptr, &h), -4);
  // Without a space callback the face size stands unclamped at a point.
  clear_callback(kPxrCallbackType7);
  face_answer.size = 500;
  ASSERT_EQ(pxr_point_physical_size(p, f, &at_point), 0);
  EXPECT_EQ(at_point, 500);
  EXPECT_EQ(iso(), 100);
  pxr_surface_point_free(p);
}

int rotated_tensor(const double *, double *values, void *) {
  // Sizes 0.5 along z, 2 along x and y, in the user order.
  const double m[6] = {0.25, 0, 0.25, 0, 0, 4};
  std::copy(m, m + 6, values);
  return 0;
}

TEST_F(FaceKernels, PhysicalMetrics) {
  settings().anisotropic = 1;
  settings().physical_mode = kPxrModeGlobal;
  settings().physical_size = 0.2;
  pxr_metric m{};
  ASSERT_EQ(pxr_face_physical_metric(f, uv, nullptr, &m), 0);
  EXPECT_FLOAT_EQ(m.h1, 0.2f);
  // Combined with the geometric metric: G's directions, the smaller sizes.
  ASSERT_EQ(pxr_face_metric(f, uv, nullptr, &m), 0);
  EXPECT_FLOAT_EQ(m.h1, 0.2f);
  EXPECT_NEAR(m.d1[2], 0, 1e-7);
  // Local with a space metric: P's directions.
  settings().physical_mode = kPxrModeLocal;
  set_callback(kPxrCallbackType9, rotated_tensor);
  ASSERT_EQ(pxr_face_physical_metric(f, uv, nullptr, &m), 0);
  EXPECT_FLOAT_EQ(m.h3, 0.5f);
  pxr_metric g{};
  ASSERT_EQ(pxr_face_geometric_metric(f, uv, nullptr, &g), 0);
  ASSERT_EQ(pxr_face_metric(f, uv, nullptr, &m), 0);
  const double x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  EXPECT_EQ(m.d1[0], 1);
  EXPECT_FLOAT_EQ(m.h1, std::min(2.0f, static_cast<float>(pxr_metric_size_along(g, x))));
  EXPECT_FLOAT_EQ(m.h3, std::min(0.5f, static_cast<float>(pxr_metric_size_along(g, z))));
  // A face callback takes no part in the metric.
  Answer face_answer{0, 0.01};
  set_callback(kPxrCallbackFace, face_size, &face_answer);
  clear_callback(kPxrCallbackType9);
  ASSERT_EQ(pxr_face_physical_metric(f, uv, nullptr, &m), 0);
  EXPECT_EQ(m.h1, 100);
  EXPECT_EQ(face_answer.calls, 0);
}

// ---- Edges, wires, CAD points ----

struct CurveKernels : SizingTest {
  cad_test::Cylinder cylinder{1};
  pxr_face *f = nullptr;
  quorvane_cad_edge_t *circle = nullptr;
  Support support{37, 0, 2 * kPi};
  pxr_face_edge edge{};

  void SetUp() override {
    SizingTest::SetUp();
    f = &single_face(cad_test::cylinder_surface, &cylinder, 0, 2 * kPi, -1, 1);
    quorvane_cad_t *curves = quorvane_cad_new(context);
    quorvane_cad_face_t *carrier = quorvane_cad_face_new(curves, 1, cad_test::cylinder_surface, &cylinder);
    circle = quorvane_cad_edge_new(carrier, 7, 0, 2 * kPi, circle_on_cylinder, nullptr);
    edge.face = f;
    edge.cad_edge = circle;
    edge.id = 7;
    edge.curve = -1;
    edge.coorientation = 1;
    support.attach(edge);
  }
};

TEST_F(CurveKernels, EdgeSizes) {
  float h = 0;
  ASSERT_EQ(pxr_edge_size(&edge, nullptr, &h, 1.0), 0);
  EXPECT_NEAR(h, kAngleChord, 1e-6);
  // No angle on curves: max_size before the physical part.
  settings().curve_angle = 0;
  ASSERT_EQ(pxr_edge_size(&edge, nullptr, &h, 1.0), 0);
  EXPECT_EQ(h, 100);
  settings().curve_angle = 10;

  settings().physical_mode = kPxrModeLocal;
  Answer answer{0, 0.05};
  set_callback(kPxrCallbackEdge, edge_size, &answer);
  ASSERT_EQ(pxr_edge_size(&edge, nullptr, &h, 1.0), 0);
  EXPECT_FLOAT_EQ(h, 0.05f);
  answer.size = -1;
  ASSERT_EQ(pxr_edge_size(&edge, nullptr, &h, 1.0), 0);
  EXPECT_NEAR(h, kAngleChord, 1e-6);  // physical max_size
  // A failing callback: its status, with the geometric size.
  answer.status = -6;
  answer.size = 0.05;
  EXPECT_EQ(pxr_edge_size(&edge, nullptr, &h, 1.0), -6);
  EXPECT_NEAR(h, kAngleChord, 1e-6);
  // Property 32: not sized, whatever the callback.
  answer.status = 0;
  quorvane_cad_edge_set_property(circle, 32);
  answer.calls = 0;
  ASSERT_EQ(pxr_edge_size(&edge, nullptr, &h, 1.0), 0);
  EXPECT_EQ(h, 100);
  pxr_metric m{};
  ASSERT_EQ(pxr_edge_metric(&edge, nullptr, &m, 1.0), 0);
  EXPECT_EQ(m.h1, 100);
  EXPECT_EQ(m.h2, 100);
  EXPECT_EQ(answer.calls, 0);
}

TEST_F(CurveKernels, EdgeMetrics) {
  settings().anisotropic = 1;
  pxr_metric m{};
  ASSERT_EQ(pxr_edge_metric(&edge, nullptr, &m, 1.0), 0);
  EXPECT_NEAR(m.h1, kAngleChord, 1e-6);
  EXPECT_EQ(m.h2, 100);
  // d1 along the circle's tangent at t = 1 (chord of the support).
  EXPECT_NEAR(std::fabs(m.d1[0] * -std::sin(1.0) + m.d1[1] * std::cos(1.0)), 1, 1e-2);
  // A failing anisotropic callback: max_size both ways, no failure.
  settings().geometric_mode = kPxrModeNone;
  settings().physical_mode = kPxrModeLocal;
  Answer answer{-3, 0.01};
  set_callback(kPxrCallbackType11, edge_aniso, &answer);
  ASSERT_EQ(pxr_edge_physical_metric(&edge, nullptr, &m, 1.0), 0);
  EXPECT_EQ(m.h1, 100);
  EXPECT_EQ(m.h2, 100);
  answer.status = 0;
  ASSERT_EQ(pxr_edge_metric(&edge, nullptr, &m, 1.0), 0);
  EXPECT_FLOAT_EQ(m.h1, 0.01f);
  EXPECT_FLOAT_EQ(m.h2, 0.02f);
  // A degenerated use has no tangent: x and y, one size.
  settings().geometric_mode = kPxrModeGlobal;
  settings().physical_mode = kPxrModeNone;
  edge.flags |= kPxrEdgeDegenerate;
  ASSERT_EQ(pxr_edge_geometric_metric(&edge, nullptr, &m, 1.0), 0);
  EXPECT_EQ(m.d1[0], 1);
  EXPECT_EQ(m.h1, m.h2);
}

TEST_F(CurveKernels, CircularWire) {
  quorvane_cad_wire_t *w = quorvane_cad_wire_new(cad, 3, 0, 2 * kPi, unit_circle, nullptr);
  pxr_wire wire{};
  wire.cad_state = process->cad_state;
  wire.cad_wire = w;
  wire.id = 3;
  wire.curve = -1;
  support.attach(wire);
  const double xyz[3] = {std::cos(2.0), std::sin(2.0), 0};
  float h = 0;
  ASSERT_EQ(pxr_wire_size(&wire, xyz, &h, 2.0), 0);
  EXPECT_NEAR(h, kAngleChord, 1e-6);
  settings().anisotropic = 1;
  settings().inverse_anisotropic_ratio = 0.25;
  pxr_metric m{};
  ASSERT_EQ(pxr_wire_metric(&wire, xyz, &m, 2.0), 0);
  EXPECT_NEAR(m.h1, kAngleChord, 1e-6);
  EXPECT_EQ(m.h2, 100);  // not bounded by the ratio
  EXPECT_EQ(m.h3, 100);
  // Physical: the edge callback with the wire id, a space callback lowers it.
  settings().physical_mode = kPxrModeLocal;
  Answer edge_answer{0, 0.2}, space_answer{0, 0.1};
  set_callback(kPxrCallbackEdge, edge_size, &edge_answer);
  set_callback(kPxrCallbackType7, space_size, &space_answer);
  ASSERT_EQ(pxr_wire_size(&wire, xyz, &h, 2.0), 0);
  EXPECT_FLOAT_EQ(h, 0.1f);
  edge_answer.status = -2;  // superseded by the space callback's success
  ASSERT_EQ(pxr_wire_size(&wire, xyz, &h, 2.0), 0);
  space_answer.status = -8;
  EXPECT_EQ(pxr_wire_size(&wire, xyz, &h, 2.0), -8);
  clear_callback(kPxrCallbackType7);
  EXPECT_EQ(pxr_wire_size(&wire, xyz, &h, 2.0), -2);
  EXPECT_NEAR(h, kAngleChord, 1e-6);
}

TEST_F(SizingTest, CadPointSizes) {
  pxr_settings &s = settings();
  s.geometric_mode = s.physical_mode = kPxrModeLocal;
  s.min_size = 0.1;
  const pxr_cad_vertex vertex = {5, 0, 0, {}};
  float h = 0;
  ASSERT_EQ(pxr_cad_point_size(s, vertex, &h), 0);
  EXPECT_EQ(h, 100);
  Answer geometric{0, 3}, physical{0, 0.01};
  set_callback(kPxrCallbackType12, point_geometric, &geometric);
  set_callback(kPxrCallbackPoint, point_size, &physical);
  ASSERT_EQ(pxr_cad_point_size(s, vertex, &h), 0);
  EXPECT_FLOAT_EQ(h, 0.1f);  // min(3, 0.01), clamped
  physical.status = -5;
  EXPECT_EQ(pxr_cad_point_size(s, vertex, &h), -5);  // the last callback's status
  EXPECT_EQ(h, 3);
  pxr_metric m{};
  ASSERT_EQ(pxr_cad_point_metric(s, vertex, &m), 0);
  EXPECT_EQ(m.h1, 3);
  EXPECT_EQ(m.h3, 3);
  geometric.status = -7;
  EXPECT_EQ(pxr_cad_point_metric(s, vertex, &m), -7);
}

TEST(EdgeTransfer, OppositeUsesMapEndsAndLengths) {
  Support a(5, 0, 1), b(9, 2, 6);  // the same arc, parametrised differently
  pxr_face_edge ea{}, eb{};
  a.attach(ea);
  b.attach(eb);
  ea.coorientation = 1;
  eb.coorientation = -1;
  int hint = 0;
  double t = 0;
  ASSERT_EQ(pxr_edge_transfer_parameter(&ea, &eb, &hint, 0, &t), 0);
  EXPECT_EQ(t, 6);
  ASSERT_EQ(pxr_edge_transfer_parameter(&ea, &eb, &hint, 1, &t), 0);
  EXPECT_EQ(t, 2);
  ASSERT_EQ(pxr_edge_transfer_parameter(&ea, &eb, &hint, 0.5, &t), 0);
  EXPECT_NEAR(t, 4, 1e-12);
  // Same orientation: a quarter of A's length is a quarter of B's; the
  // hint moves forward, and a stale hint past the point still answers.
  eb.coorientation = 1;
  hint = 0;
  ASSERT_EQ(pxr_edge_transfer_parameter(&ea, &eb, &hint, 0.25, &t), 0);
  EXPECT_NEAR(t, 3, 1e-12);
  EXPECT_EQ(hint, 0);
  ASSERT_EQ(pxr_edge_transfer_parameter(&ea, &eb, &hint, 0.3, &t), 0);
  EXPECT_NEAR(t, 3.2, 1e-12);
  EXPECT_EQ(hint, 1);
  hint = 4;
  ASSERT_EQ(pxr_edge_transfer_parameter(&ea, &eb, &hint, 0.3, &t), 0);
  EXPECT_NEAR(t, 3.2, 1e-12);
  // A use without length cannot be followed.
  std::vector<double> zero(5, 0);
  ea.lengths = zero.data();
  EXPECT_EQ(pxr_edge_transfer_parameter(&ea, &eb, &hint, 0.5, &t), -1);
}

// ---- A line point seen from every face of its edge ----

TEST_F(SizingTest, EdgeVertexMetricMeetsEveryFaceOfTheEdge) {
  process_test::build_grid(cad, 2);
  pxr_settings &s = settings();
  s.geometric_mode = kPxrModeLocal;
  s.anisotropic = 1;
  import();
  pxr_process_cad &cs = *process->cad_state;
  // Face sizes 0.3 and 0.2 through their local geometric sizes.
  const double maxima[4] = {0.3, 0.2, 1, 1};
  for (int i = 0; i < 4; ++i) {
    auto *local_size = qv::alloc_array<pxr_local_geometric_size>(1);
    *local_size = {0, 10, kAngleChord, 1 - std::cos(kPi / 18), 0, maxima[i]};
    cs.local_sizes[face(i).local_size].size = local_size;
  }
  // The edge x = 1, 0 <= y <= 1 between faces 1 and 2, each use with its
  // two-point line (t, u, v), arc lengths, on global vertices 0 and 1.
  pxr_face_edge *uses[2] = {};
  int found = 0;
  for (int i = 0; i < 2; ++i)
    for (int p = 0; p < face(i).edge_count; ++p) {
      pxr_face_edge &e = face(i).edges[p];
      if (e.id == 2 * 3 + 1 * 2 + 0 + 1) uses[found++] = &e;  // vertical(1, 0) of the grid
    }
  ASSERT_EQ(found, 2);
  ASSERT_EQ(pxr_vertices_resize(&cs, 2), 0);
  static int link;
  for (pxr_face_edge *e : uses) {
    e->line_vertex_count = 2;
    e->line_mesh = qv::alloc_array<double>(1 + 3 * 2 + 2);
    const double line[9] = {2, 0, 1, 0, 1, 1, 1, 0, 1};
    std::copy(line, line + 9, e->line_mesh);
    e->vertex_ids = qv::alloc_array<int>(2);
    e->vertex_ids[1] = 1;
    e->dcm_link = &link;
  }
  pxr_metric loose{}, tight{}, out{};
  pxr_metric_set_iso(&loose, 50);
  pxr_metric_set_iso(&tight, 0.15f);
  ASSERT_EQ(pxr_edge_vertex_metric(uses[0], 1, loose, loose, &out), 0);
  EXPECT_FLOAT_EQ(out.h1, 0.2f);
  EXPECT_FLOAT_EQ(out.h2, 0.2f);
  ASSERT_EQ(pxr_edge_vertex_metric(uses[1], 0, loose, tight, &out), 0);
  EXPECT_FLOAT_EQ(out.h1, 0.15f);
  // Out of the line: nothing combined, no failure.
  out.h1 = -3;
  EXPECT_EQ(pxr_edge_vertex_metric(uses[0], 2, loose, loose, &out), 0);
  EXPECT_EQ(out.h1, -3);
}

TEST_F(FaceKernels, KernelsNeverAllocate) {
  settings().anisotropic = 1;
  pxr_surface_point *p = point();
  qv_test::fail_allocation_after(0);
  pxr_metric m{};
  float h = 0;
  double size = 0, metric[9];
  EXPECT_EQ(pxr_face_metric(f, uv, nullptr, &m), 0);
  EXPECT_EQ(pxr_face_iso_size(f, uv, nullptr, &h), 0);
  EXPECT_EQ(pxr_point_size_callback(p, &size, f), 0);
  EXPECT_EQ(pxr_point_metric_callback(p, metric, f), 0);
  const float user[6] = {4, 0.5f, 2, 0.1f, 0.3f, 1};
  EXPECT_EQ(pxr_metric_from_tensor(user, &m), 0);
  EXPECT_FALSE(qv_test::allocation_failed());
  qv_test::fail_allocation_after(-1);
  pxr_surface_point_free(p);
}

TEST_F(SizingTest, TorusSizesFollowTheStrongestCurvature) {
  cad_test::Torus torus{3, 1};
  global_geometry(10, 0.05);
  pxr_face &t = single_face(cad_test::torus_surface, &torus, 0, 2 * kPi, 0, 2 * kPi);
  pxr_surface_point *p = pxr_surface_point_new(t.uv_min, t.uv_max, cad_test::torus_surface, &torus, 0, 0);
  for (int i = 0; i < 16; ++i) {
    const double uv[2] = {0.4 * i, 2 * kPi * i / 16};
    // The tube's curvature 1 always dominates |cos v / (3 + cos v)| <= 1/2.
    const double expected = std::min(kAngleChord, 2 * std::sqrt(0.05 * (2 - 0.05)));
    float h = 0;
    ASSERT_EQ(pxr_face_iso_size(&t, uv, nullptr, &h), 0);
    EXPECT_NEAR(h, expected, 1e-6) << i;
    pxr_surface_point_set_uv(p, uv);
    double at_point = 0;
    ASSERT_EQ(pxr_point_size_callback(p, &at_point, &t), 0);
    EXPECT_NEAR(at_point, expected, 1e-6) << i;
  }
  // Anisotropic: across the tube the tube's radius, around the axis the
  // radius 1 / |k2| of the parallel, each with its own chordal limit.
  settings().anisotropic = 1;
  for (double v : {0.0, kPi}) {
    const double uv[2] = {1, v};
    pxr_metric m{};
    ASSERT_EQ(pxr_face_metric(&t, uv, nullptr, &m), 0);
    const double around = 1 / std::fabs(std::cos(v) / (3 + std::cos(v)));
    const double q = (1 / around) * (1 - std::cos(kPi / 18));
    const double h2 = std::min(2 * std::sqrt(q * (2 - q)) * around, 2 * std::sqrt(0.05 * (2 * around - 0.05)));
    EXPECT_NEAR(m.h1, std::min(kAngleChord, 2 * std::sqrt(0.05 * 1.95)), 1e-6) << v;
    EXPECT_NEAR(m.h2, h2, 1e-5) << v;
    // At v = 0 and pi the tube is crossed vertically, the parallel runs flat.
    EXPECT_NEAR(std::fabs(m.d1[2]), 1, 1e-6) << v;
    EXPECT_NEAR(m.d2[2], 0, 1e-6) << v;
  }
  pxr_surface_point_free(p);
}
