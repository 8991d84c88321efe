// Segment, face and swap tests, the plane of a triangle, the edge metric and
// the shape classes of bad elements.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_shape_class.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// The face (1, 2, 3) in z = 0 and points around it.
TestMesh face_and_points() {
  TestMesh m;
  m.add_vertex(0, 0, 0);         // 1
  m.add_vertex(1, 0, 0);         // 2
  m.add_vertex(0, 1, 0);         // 3
  m.add_vertex(0.2, 0.2, -1);    // 4
  m.add_vertex(0.2, 0.2, 1);     // 5
  m.add_vertex(0.2, 0.2, 0);     // 6
  m.add_vertex(2, 2, 1);         // 7
  m.add_vertex(0.3, 0.3, -2);    // 8
  m.add_vertex(0.01, 0.4, 1);    // 9
  m.add_vertex(0.01, 0.4, -1);   // 10
  m.add_vertex(0.3, 0.3, 0.1);   // 11
  m.add_vertex(0.3, 0.3, -0.1);  // 12
  m.add_vertex(0.3, 0.3, 1e-3);  // 13
  return m;
}

struct SwapTest : tetra_test::SessionTest {
  TestMesh m = face_and_points();
  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_volbd.EPSVOL = 1e-9;
    r.m_qhxpre.PRI8R8 = 0.001;
    r.m_areani.C1ANI = 1;
    r.m_areani.C2ANI = 36;
    r.m_areani.C3ANI = 36;
    set_face(1, 2, 3);
  }
  void set_face(kint a, kint b, kint c) {
    KernelRecord &r = tet_sd_record(k);
    r.m_farski.IF1 = a, r.m_farski.IF2 = b, r.m_farski.IF3 = c;
  }
  const double *coor() const { return m.coor.data(); }
};

TEST_F(SwapTest, SegmentAgainstFace) {
  const kint face[3] = {1, 2, 3};
  const struct {
    kint p, q;
    double gamma;
    char expected;
  } cases[] = {
      {4, 5, 0.1, 'F'},                    // its smallest share is 0.2
      {4, 5, 0.3, 'V'}, {4, 6, 0.1, 'N'},  // Q in the plane
      {6, 5, 0.1, 'n'},                    // P in the plane
      {4, 7, 0.1, 'V'},                    // crosses the plane outside the face
      {4, 8, 0.1, 'V'},                    // does not reach the plane
      {5, 4, 0.1, 'F'},                    // either direction
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.p << "-" << c.q << " gamma " << c.gamma);
    tet_sd_record(k).m_change.GAMMA = c.gamma;
    char result = '?';
    tet_segment_face_test(k, coor(), nullptr, face, c.p, c.q, result);
    EXPECT_EQ(result, c.expected);
  }
}

TEST_F(SwapTest, PointWhereTheSegmentMeetsTheMovedPlane) {
  const kint face[3] = {1, 2, 3};
  std::vector<double> size(m.np(), 1.0);
  size[4 - 1] = 1.0;
  size[5 - 1] = 3.0;
  double point[3] = {0, 0, 0}, s = 0;
  kint fail = -1;
  tet_segment_plane_point(k, coor(), size.data(), nullptr, face, 4, 5, 0.0, point, s, fail);
  EXPECT_EQ(fail, 0);
  EXPECT_NEAR(point[0], 0.2, 1e-15);
  EXPECT_NEAR(point[2], 0.0, 1e-15);
  EXPECT_NEAR(s, 2.0, 1e-15);
  tet_segment_plane_point(k, coor(), size.data(), nullptr, face, 4, 5, 0.5, point, s, fail);
  EXPECT_EQ(fail, 0);
  EXPECT_NEAR(point[2], 0.5, 1e-15);
  EXPECT_NEAR(s, 2.5, 1e-15);
  for (auto [p, q] : {std::pair<kint, kint>{6, 5}, {4, 8}}) {
    tet_segment_plane_point(k, coor(), size.data(), nullptr, face, p, q, 0.0, point, s, fail);
    EXPECT_EQ(fail, 1) << p << "-" << q;
  }
}

TEST_F(SwapTest, CoplanarCrossingEdgesRaise3103AndLeaveTheCoordinatesAlone) {
  TestMesh e;
  for (double z : {0.0, 100.0}) {
    e.add_vertex(0, 0, z);   // e1
    e.add_vertex(2, 0, z);   // e2
    e.add_vertex(0, 1, z);   // f1
    e.add_vertex(2, -1, z);  // f2: (f1, f2) crosses (e1, e2) at (1, 0)
    e.add_vertex(2, 0, z);   // the end of e2 again
    e.add_vertex(1, 1, z);   // parallel to e
  }
  e.add_vertex(0.5, 0.5, 7);  // 13: the spare vertex
  e.add_vertex(1, 0, 1);      // 14: off the plane
  const std::vector<double> before = e.coor;
  const struct {
    const char *name;
    kint e1, e2, f1, f2;
    bool cross;
  } cases[] = {
      {"crossing", 1, 2, 3, 4, true},
      // At z = 100 the probe without an origin would lie in the plane.
      {"crossing away from the origin", 7, 8, 9, 10, true},
      {"touching at an end", 1, 2, 5, 3, false},
      {"parallel", 1, 2, 3, 6, false},
      {"not coplanar", 1, 2, 3, 14, false},
  };
  KernelRecord &r = tet_sd_record(k);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    r.m_utvor1.CODERR = 0;
    r.m_utvor4.LERROR = false;
    tet_check_edges_cross(k, e.coor.data(), 13, c.e1, c.e2, c.f1, c.f2);
    EXPECT_EQ(r.m_utvor1.CODERR, c.cross ? 3103 : 0);
    EXPECT_EQ(bool(r.m_utvor4.LERROR), c.cross);
    if (c.cross) {
      const kint expected[4] = {c.e1, c.e2, c.f1, c.f2};
      for (int i = 0; i < 4; ++i) EXPECT_EQ(r.m_utvor5.INDERR(i + 1), expected[i]);
    }
    EXPECT_EQ(e.coor, before);
  }
}

TEST_F(SwapTest, FaceSwapTests) {
  // (P, Q) across the face (1, 2, 3), P on its positive side.
  const struct {
    const char *name;
    kint p, q;
    kint volume, inside;
  } volumes[] = {
      {"tall", 5, 4, 0, 1},               // new volumes 1.2, 0.4, 0.4 against 1 and 1
      {"one flat element", 13, 4, 1, 1},  // against 0.001 and 1
      {"near an edge", 9, 10, 0, 0},      // one new volume is 1 % of the total
      {"Q not across", 5, 7, 0, 0},       // a new element is inverted
  };
  kint ok = -1;
  for (const auto &c : volumes) {
    SCOPED_TRACE(c.name);
    tet_face_swap_volume_test(k, coor(), c.p, c.q, nullptr, ok);
    EXPECT_EQ(ok, c.volume);
    tet_face_swap_inside_test(k, coor(), c.p, c.q, nullptr, ok);
    EXPECT_EQ(ok, c.inside);
  }
  // Two flat elements (P, Q at 0.1 from the face) against three better ones:
  // the worst edge measure falls by 7 %, the mean inverse shape measure
  // nearly doubles; tall elements go the other way.
  const struct {
    kint p, q;
    double factor;
    kint quality, shape;
  } measures[] = {
      {11, 12, 1.0, 1, 1}, {11, 12, 0.9, 0, 1}, {11, 12, 0.5, 0, 0},
      {5, 4, 1.0, 0, 0},   {5, 4, 4.0, 1, 1},   {5, 7, 100, 0, 0},
  };
  for (const auto &c : measures) {
    SCOPED_TRACE(testing::Message() << c.p << "-" << c.q << " factor " << c.factor);
    tet_face_swap_quality_test(k, coor(), c.p, c.q, c.factor, ok);
    EXPECT_EQ(ok, c.quality);
    tet_face_swap_shape_test(k, coor(), c.p, c.q, c.factor, ok);
    EXPECT_EQ(ok, c.shape);
  }
  // The shape test gives the same answer from the other side of the face.
  set_face(1, 3, 2);
  tet_face_swap_shape_test(k, coor(), 12, 11, 1.0, ok);
  EXPECT_EQ(ok, 1);
}

TEST_F(SwapTest, MetricTestsRebuildTheMetricOnlyForANewEdge) {
  KernelRecord &r = tet_sd_record(k);
  kint ok = -1;
  tet_face_swap_metric_test(k, coor(), 5, 4, 5, 4, ok);
  EXPECT_EQ(r.m_armani.ARE1, 4);
  EXPECT_EQ(r.m_armani.ARE2, 5);
  // Stretched along the vertical edge, the swap toward it is taken.
  EXPECT_EQ(ok, 1);
  r.m_armani.MAT11 = 1234.5;
  tet_face_swap_metric_test(k, coor(), 5, 4, 4, 5, ok);
  EXPECT_EQ(r.m_armani.MAT11, 1234.5);
  tet_face_swap_metric_test(k, coor(), 5, 4, 1, 2, ok);
  EXPECT_NE(r.m_armani.MAT11, 1234.5);
  EXPECT_EQ(r.m_armani.ARE1, 1);
  EXPECT_EQ(r.m_armani.ARE2, 2);

  // The reverse swap: three elements around (5, 4) back to two.
  tet_edge_removal_metric_test(k, coor(), 5, 4, 5, 4, 100.0, ok);
  EXPECT_EQ(ok, 1);
  tet_edge_removal_metric_test(k, coor(), 5, 4, 5, 4, 0.01, ok);
  EXPECT_EQ(ok, 0);
  tet_edge_removal_metric_test(k, coor(), 4, 5, 5, 4, 100.0, ok);  // P below the face
  EXPECT_EQ(ok, 0);
}

TEST_F(SwapTest, FaceFlipByShape) {
  const struct {
    kint a, b;
    double factor;
    kint ok;
  } cases[] = {
      {11, 12, 1, 1},    // a short segment through two flat elements: better
      {5, 4, 1, 0},      // a long one: worse
      {9, 10, 1, 0},     // next to the edge (1, 3): slivers
      {9, 10, 1e6, 1},   // accepted when a worse shape is allowed
      {4, 5, 1e6, 0},    // apexes on the wrong sides
      {7, 8, 1e6, 0},    // the segment misses the face
  };
  for (const auto &c : cases) {
    kint ok = -1;
    tet_eval_face_flip(k, coor(), c.a, c.b, c.factor, ok);
    EXPECT_EQ(ok, c.ok) << c.a << " " << c.b << " " << c.factor;
  }
  // A new volume equal to EPSVOL passes; just above it, not.
  KernelRecord &r = tet_sd_record(k);
  const double v1 = std::min({tet_orient4_sorted(k, coor(), 2, 1, 9, 10), tet_orient4_sorted(k, coor(), 3, 2, 9, 10),
                              tet_orient4_sorted(k, coor(), 1, 3, 9, 10)});
  r.m_volbd.EPSVOL = v1;
  kint ok = -1;
  tet_eval_face_flip(k, coor(), 9, 10, 1e6, ok);
  EXPECT_EQ(ok, 1);
  r.m_volbd.EPSVOL = std::nextafter(v1, 1.0);
  tet_eval_face_flip(k, coor(), 9, 10, 1e6, ok);
  EXPECT_EQ(ok, 0);
}

TEST_F(SwapTest, InverseQualities) {
  TestMesh regular = tetra_kit::regular_tetrahedron();
  EXPECT_DOUBLE_EQ(tet_element_inverse_quality(k, 1, 2, 3, 4, regular.coor.data()), 1 / (2 * std::sqrt(6.0)));
  EXPECT_LT(tet_element_inverse_quality(k, 2, 1, 3, 4, regular.coor.data()), 0);

  // Around the axis of a bipyramid, (R_i, A, B, R_i+1) = (a, b, c, d) order
  // (A, B, R, R'): elements (A, B, R_i, R_i+1) are positive after an even
  // reordering, so the pair minimum is the worse element's measure.
  TestMesh b = tetra_kit::bipyramid(5, 1.0);
  b.coor[3 * 3 + 2] = 0.3;  // lift R2 = vertex 4: elements around it get worse
  const double *c = b.coor.data();
  auto q = [&](kint x, kint y) { return tet_element_inverse_quality(k, 2, 1, x, y, c); };
  EXPECT_DOUBLE_EQ(tet_pair_min_inverse_quality(k, 2, 1, 3, 4, 5, c), std::min(q(3, 4), q(4, 5)));
  EXPECT_DOUBLE_EQ(tet_two_pairs_min_inverse_quality(k, 2, 1, 5, 6, 7, 7, 3, 4, c),
                   std::min({q(5, 6), q(6, 7), q(7, 3), q(3, 4)}));
}

TEST_F(SwapTest, TrianglePlaneAndEdgeMetric) {
  TestMesh p;
  p.add_vertex(0, 0, 2);
  p.add_vertex(1, 0, 2);
  p.add_vertex(0, 1, 2);
  p.add_vertex(2, 0, 2);
  double plane[4];
  tet_triangle_plane(k, p.coor.data(), 1, 2, 3, plane);
  EXPECT_EQ((std::vector<double>(plane, plane + 4)), (std::vector<double>{0, 0, 1, -2}));
  for (auto [i, j, l] : {std::tuple<kint, kint, kint>{1, 2, 4}, {1, 1, 3}}) {
    tet_triangle_plane(k, p.coor.data(), i, j, l, plane);
    EXPECT_EQ((std::vector<double>(plane, plane + 4)), (std::vector<double>(4, 0.0)));
  }

  // The edge has squared metric length C1ANI; a vector across it of the
  // same length has C2ANI (= C3ANI here).
  KernelRecord &r = tet_sd_record(k);
  auto length2 = [&r](double x, double y, double z) {
    const mod::m_armani &a = r.m_armani;
    return a.MAT11 * x * x + a.MAT22 * y * y + a.MAT33 * z * z + a.MAT12 * x * y + a.MAT13 * x * z +
           a.MAT23 * y * z;
  };
  TestMesh e;
  for (int i = 0; i < 6; ++i) e.add_vertex(0, 0, 0);
  e.add_vertex(0.3, -0.4, 1.2);  // 7
  e.add_vertex(0, 0, 3);         // 8: along an axis
  tet_edge_metric(k, e.coor.data(), 7, 3);
  EXPECT_EQ(r.m_armani.ARE1, 3);
  EXPECT_EQ(r.m_armani.ARE2, 7);
  EXPECT_NEAR(length2(0.3, -0.4, 1.2), 1.0, 1e-12);
  EXPECT_NEAR(length2(1.2, 0, -0.3) * 1.69 / (1.44 + 0.09), 36.0, 1e-10);
  tet_edge_metric(k, e.coor.data(), 8, 1);
  EXPECT_NEAR(length2(0, 0, 3), 1.0, 1e-12);
  EXPECT_NEAR(length2(3, 0, 0), 36.0, 1e-12);
  EXPECT_NEAR(length2(0, 3, 0), 36.0, 1e-12);
}

// EVALUA as the callers fill it for the element (p1, p2, p3, p4).
void fill_evalua(mod::m_evalua &v, const double p[4][3]) {
  auto d2 = [&](int a, int b) {
    double s = 0;
    for (int i = 0; i < 3; ++i) s += (p[b][i] - p[a][i]) * (p[b][i] - p[a][i]);
    return s;
  };
  auto cross = [&](int a, int b, int c) {
    const double u[3] = {p[b][0] - p[a][0], p[b][1] - p[a][1], p[b][2] - p[a][2]};
    const double w[3] = {p[c][0] - p[a][0], p[c][1] - p[a][1], p[c][2] - p[a][2]};
    return std::hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]);
  };
  v.RAP1 = d2(0, 1), v.RAP2 = d2(0, 2), v.RAP3 = d2(0, 3), v.RAP4 = d2(1, 2), v.RAP5 = d2(1, 3),
  v.RAP6 = d2(2, 3);
  v.S1 = cross(1, 2, 3), v.S2 = cross(0, 2, 3), v.S3 = cross(0, 1, 3), v.S4 = cross(0, 1, 2);
  v.VOL = geom::orient_points(p[0], p[1], p[2], p[3]);
}

TEST_F(SwapTest, ShapeClasses) {
  const double h = std::sqrt(3.0) / 2;
  const struct {
    const char *name;
    double p[4][3];
    kint type, index1, index2;
  } cases[] = {
      {"regular", {{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}, {0.5, h / 3, std::sqrt(2.0 / 3)}}, 7, -1, -1},
      {"one short edge", {{0, 0, 0}, {1.0 / 6, 0, 0}, {0, 1, 0}, {0, 0.5, 0.9}}, 4, 1, -1},
      {"flat, diagonals 1 and 6", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 1e-6}}, 1, 1, 6},
      {"apex over the opposite face", {{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}, {0.5, h / 3, 1e-5}}, 2, 4, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fill_evalua(tet_sd_record(k).m_evalua, c.p);
    kint type = 0, index[2] = {-1, -1};
    tet_classify_element_shape(k, type, index);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(index[0], c.index1);
    EXPECT_EQ(index[1], c.index2);
  }
}

}  // namespace
