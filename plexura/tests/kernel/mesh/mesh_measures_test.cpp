// Element qualities, normals, in-plane crossing tests and the periodic
// transfer of a point.

#include <gtest/gtest.h>

#include <cmath>

#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::MeshTest;
using P = std::array<double, 3>;

TEST(Measures, QualitiesOfReferenceShapes) {
  const double h = std::sqrt(3.0) / 2;
  const P a{0, 0, 0}, b{1, 0, 0}, c{0.5, h, 0};
  EXPECT_NEAR(pxr_triangle_quality(a.data(), b.data(), c.data()), 1.0, 1e-12);
  const P s0{0, 0, 0}, s1{1, 0, 0}, s2{1, 1, 0}, s3{0, 1, 0};
  EXPECT_NEAR(pxr_quad_quality(s0.data(), s1.data(), s2.data(), s3.data()), 1.0, 1e-12);
  const P r1{2, 0, 0}, r2{2, 1, 0};
  EXPECT_NEAR(pxr_triangle_quality(s0.data(), r1.data(), r2.data()), 0.5917, 1e-4);
  EXPECT_NEAR(pxr_quad_quality(s0.data(), r1.data(), r2.data(), s3.data()), 0.8248, 1e-4);
  // Collinear and coincident corners.
  EXPECT_EQ(pxr_triangle_quality(a.data(), b.data(), r1.data()), 0.0);
  EXPECT_EQ(pxr_triangle_quality(a.data(), a.data(), a.data()), 0.0);
}

TEST(Measures, NormalsFollowTheStoredConvention) {
  const P a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  double n[3];
  ASSERT_EQ(pxr_triangle_unit_normal(a.data(), b.data(), c.data(), n), 1);
  EXPECT_EQ(n[0], 0.0);
  EXPECT_EQ(n[1], 0.0);
  EXPECT_EQ(n[2], -1.0);
  pxr_triangle_normal(a.data(), b.data(), c.data(), n);
  EXPECT_EQ(n[2], -1.0);
  // A degenerate triangle has none; the plain form leaves the zero vector.
  EXPECT_EQ(pxr_triangle_unit_normal(a.data(), b.data(), b.data(), n), 0);
  EXPECT_EQ(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0.0);
  const double x[3] = {2, 0, 0}, y[3] = {0, 3, 0};
  ASSERT_EQ(pxr_unit_cross(n, x, y), 1);
  EXPECT_EQ(n[2], 1.0);
  EXPECT_EQ(pxr_unit_cross(n, x, x), 0);
}

// The unit square with corner 3 lifted to p3.
bool square_has_normal(const double p3[3], double n[3]) {
  const P p0{0, 0, 0}, p1{1, 0, 0}, p2{1, 1, 0};
  return pxr_quad_unit_normal(p0.data(), p1.data(), p2.data(), p3, n) == 1;
}

TEST(Measures, WarpedQuadrangleHasNoNormal) {
  double n[3];
  const double flat[3] = {0, 1, 0};
  ASSERT_TRUE(square_has_normal(flat, n));
  EXPECT_NEAR(n[2], -1.0, 1e-12);
  // Folded along the diagonal 0-2 by t: 30 degrees, 60 (a rounding error
  // further, where the two normals' cosine is 0.5) and 90.
  const auto fold = [](double t, double p3[3]) {
    p3[0] = 0.5 - 0.5 * std::cos(t);
    p3[1] = 0.5 + 0.5 * std::cos(t);
    p3[2] = std::sin(t) / std::sqrt(2.0);
  };
  double by30[3], by60[3], by90[3];
  fold(M_PI / 6, by30);
  fold(M_PI / 3 + 1e-9, by60);
  fold(M_PI / 2, by90);
  EXPECT_TRUE(square_has_normal(by30, n));
  EXPECT_FALSE(square_has_normal(by60, n));
  EXPECT_FALSE(square_has_normal(by90, n));
}

TEST(Measures, InPlaneCrossings) {
  const P a{0, 0, 0}, b{4, 0, 0}, c{0, 4, 0};
  const P d{1, 1, 0}, e{2, 1, 0}, f{1, 2, 0};  // inside (a, b, c)
  EXPECT_EQ(pxr_triangle_sides_cross(a.data(), b.data(), c.data(), nullptr, d.data(), e.data(), 0.0, f.data()), 0);
  const P g{3, 3, 0};  // (d, e, g) reaches out across side bc
  EXPECT_EQ(pxr_triangle_sides_cross(a.data(), b.data(), c.data(), nullptr, d.data(), e.data(), 0.0, g.data()), 1);
  // Out of the plane, seen along z: the lift changes nothing.
  const P dz{1, 1, 5}, ez{2, 1, -5}, gz{3, 3, 7};
  const double z[3] = {0, 0, 1};
  EXPECT_EQ(pxr_triangle_sides_cross(a.data(), b.data(), c.data(), z, dz.data(), ez.data(), 0.0, gz.data()), 1);
  // A segment with one end inside touches; one wholly outside does not.
  const P far1{5, 5, 0}, far2{6, 5, 0};
  EXPECT_EQ(pxr_segment_touches_triangle(a.data(), b.data(), c.data(), nullptr, d.data(), far1.data(), 0.0), 2);
  EXPECT_EQ(pxr_segment_touches_triangle(a.data(), b.data(), c.data(), nullptr, far1.data(), far2.data(), 0.0), 0);
  const P across1{-1, 1, 0}, across2{5, 1, 0};  // both ends outside, crossing
  EXPECT_EQ(pxr_segment_touches_triangle(a.data(), b.data(), c.data(), nullptr, across1.data(), across2.data(), 0.0),
            2);
  // A zero normal answers nothing.
  const double zero[3] = {0, 0, 0};
  EXPECT_EQ(pxr_segment_touches_triangle(a.data(), b.data(), c.data(), zero, d.data(), far1.data(), 0.0), 0);
  EXPECT_EQ(pxr_triangle_sides_cross(a.data(), a.data(), a.data(), nullptr, d.data(), e.data(), 0.0, g.data()), 0);
}

TEST_F(MeshTest, ElementCachesQualityAndNormal) {
  add_vertices({{0, 0}, {2, 0}, {2, 1}, {0, 1}, {4, 0}});
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 3), 0);
  set_element(1, {1, 2, 3, 4});
  set_element(2, {1, 2, 5});  // degenerate
  set_element(3, {1, 2, 3});
  EXPECT_NEAR(pxr_mesh_element_quality(mesh, 1), 0.8248, 1e-4);
  EXPECT_EQ(pxr_mesh_element_quality(mesh, 2), 0.0);
  // A deleted element keeps its last value.
  const double q = pxr_mesh_element_quality(mesh, 3);
  pxr_mesh_element(mesh, 3).flags |= kPxrElementDeleted;
  pxr_mesh_vertex(mesh, 3).xyz[1] = 50;
  EXPECT_EQ(pxr_mesh_element_quality(mesh, 3), q);

  pxr_mesh_element(mesh, 2).flags |= kPxrElementNormalValid;
  pxr_mesh_update_triangle_normals(mesh);
  EXPECT_FALSE(pxr_mesh_element(mesh, 1).flags & kPxrElementNormalValid);  // quadrangles are skipped
  EXPECT_FALSE(pxr_mesh_element(mesh, 2).flags & kPxrElementNormalValid);
  EXPECT_FALSE(pxr_mesh_element(mesh, 3).flags & kPxrElementNormalValid);  // deleted
  pxr_mesh_element_update_normal(mesh, 1);
  EXPECT_TRUE(pxr_mesh_element(mesh, 1).flags & kPxrElementNormalValid);
  EXPECT_EQ(pxr_mesh_element(mesh, 1).normal[2], -1.0);
}

// Two triangles whose corners carry the periodic ids 1, 2, 3.
struct PeriodicTransfer : MeshTest {
  void make(const std::vector<P> &a, const std::vector<P> &b, std::vector<int> b_ids) {
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 6), 0);
    for (int k = 0; k < 3; ++k) {
      pxr_mesh_vertex_set_xyz(mesh, k + 1, a[k].data());
      pxr_mesh_vertex_set_xyz(mesh, k + 4, b[k].data());
      pxr_mesh_vertex_set_periodic_id(mesh, k + 1, k + 1);
      pxr_mesh_vertex_set_periodic_id(mesh, k + 4, b_ids[k]);
    }
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
    set_element(1, {1, 2, 3});
    set_element(2, {4, 5, 6});
  }
};

TEST_F(PeriodicTransfer, TranslationAddsTheCornerOffset) {
  make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{5, 1, 2}, {6, 1, 2}, {5, 2, 2}}, {1, 2, 3});
  const double p[3] = {0.3, 0.2, 0.7};
  double image[3];
  ASSERT_EQ(pxr_mesh_periodic_transfer(mesh, 1, 2, p, image), 0);
  EXPECT_NEAR(image[0], 5.3, 1e-12);
  EXPECT_NEAR(image[1], 1.2, 1e-12);
  EXPECT_NEAR(image[2], 2.7, 1e-12);
  // A's first corner lands on its partner exactly.
  ASSERT_EQ(pxr_mesh_periodic_transfer(mesh, 1, 2, pxr_mesh_vertex(mesh, 1).xyz, image), 0);
  EXPECT_EQ(image[0], 5.0);
  EXPECT_EQ(image[1], 1.0);
  EXPECT_EQ(image[2], 2.0);
}

TEST_F(PeriodicTransfer, RotationWhateverTheCornerOrder) {
  // B is A turned by 90 degrees about z, its corners listed 3, 1, 2.
  make({{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{-1, 1, 0}, {0, 1, 0}, {0, 2, 0}}, {3, 1, 2});
  const double p[3] = {1.5, 0.25, 0.5};
  double image[3];
  ASSERT_EQ(pxr_mesh_periodic_transfer(mesh, 1, 2, p, image), 0);
  EXPECT_NEAR(image[0], -0.25, 1e-12);
  EXPECT_NEAR(image[1], 1.5, 1e-12);
  EXPECT_NEAR(image[2], 0.5, 1e-12);
}

TEST_F(PeriodicTransfer, UndefinedTransfers) {
  const double p[3] = {0.3, 0.2, 0.0};
  double image[3] = {7, 7, 7};
  make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {4, 5, 6});
  EXPECT_EQ(pxr_mesh_periodic_transfer(mesh, 1, 2, p, image), -1);
  EXPECT_EQ(image[0], 7.0);
  // Ids 0 are no periodicity, even on both sides.
  for (int v = 1; v <= 6; ++v) pxr_mesh_vertex(mesh, v).periodic_id = 0;
  EXPECT_EQ(pxr_mesh_periodic_transfer(mesh, 1, 2, p, image), -1);
  // A flat image (two partners at one place) has no frame.
  for (int v = 1; v <= 3; ++v) pxr_mesh_vertex(mesh, v).periodic_id = v, pxr_mesh_vertex(mesh, v + 3).periodic_id = v;
  pxr_mesh_vertex(mesh, 5).xyz[0] = 5.0;
  EXPECT_EQ(pxr_mesh_periodic_transfer(mesh, 1, 2, p, image), -1);
  EXPECT_EQ(image[0], 7.0);
}

}  // namespace
