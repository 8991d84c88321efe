// Point placement on plane and cylinder patches whose faces are trimmed by
// four CAD edges, with the mesh check after each placement.

#include <gtest/gtest.h>

#include <cmath>

#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_intersect.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_placement.h"

namespace {

using plexura_test::PatchTest;

struct PlacementTest : PatchTest {
  pxr_mpp_params params{};

  void trimmed_patch(quorvane_cad_face_t *f) {
    PatchTest::trimmed_patch(f);
    params = pxr_mpp_params_initial(mesh);
  }

  // The element holding uv (searched from element 1's face).
  int holding(const double uv[2]) {
    int found = 0;
    EXPECT_EQ(pxr_mesh_locate_uv_on_element_face(mesh, 1, uv, &found), 0);
    return found;
  }
  struct Outcome {
    int status, placed;
  };
  Outcome place(double u, double v, int allow_insert, int m = -1) {
    const double uv[2] = {u, v};
    const auto xyz = point(face, u, v);
    if (m < 0) m = holding(uv);
    Outcome o{-9, -1};
    o.status = pxr_mpp_place_point(mesh, at(1, 1), 1, uv, xyz.data(), m, allow_insert, &params, 0, &o.placed);
    EXPECT_EQ(check(), "");
    if (o.placed > 0)
      for (int k = 0; k < 3; ++k) { EXPECT_EQ(pxr_mesh_vertex(mesh, o.placed).xyz[k], xyz[k]); }
    return o;
  }
};

TEST_F(PlacementTest, SnapAtAnyDistanceWithStepZero) {
  trimmed_patch(cylinder_face());
  const Outcome o = place(0.25 + 0.06, 0.25 + 0.05, 0);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.placed, at(1, 1));
  const double *uv = location_of(at(1, 1), kPxrOnFace)->parameters;
  EXPECT_DOUBLE_EQ(uv[0], 0.31);
  EXPECT_DOUBLE_EQ(uv[1], 0.30);
}

TEST_F(PlacementTest, BeyondTheSnapDistanceAPointIsInserted) {
  // Squared distance 0.0061 to the middle vertex, above min(0.05 x 0.0625,
  // 0.0625 / 2) = 0.0031.
  trimmed_patch(cylinder_face());
  params.step = 0.05;
  const int vertices = mesh->vertex_count;
  EXPECT_EQ(place(0.31, 0.30, 0).placed, 0);
  const Outcome o = place(0.31, 0.30, 1);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.placed, vertices + 1);
  EXPECT_EQ(mesh->vertex_count, vertices + 1);
  EXPECT_GT(pxr_mesh_vertex(mesh, o.placed).min_quality, 0.0f);
  // Closer than the limit: snapped.
  const Outcome near = place(0.26, 0.25, 1);
  EXPECT_EQ(near.placed, at(1, 1));
}

TEST_F(PlacementTest, InsideATriangleSplitsItInThree) {
  trimmed_patch(cylinder_face());
  params.step = 0.05;
  const int vertices = mesh->vertex_count, elements = mesh->element_count;
  const Outcome o = place(0.5 - 0.25 / 3, 0.25 + 0.25 / 3, 1);  // centroid of a cell's lower triangle
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.placed, vertices + 1);
  EXPECT_EQ(mesh->element_count, elements + 2);
  int around = 0;
  pxr_multimap_for_each(mesh->vertex_elements, o.placed, [&](int) { return ++around, true; });
  EXPECT_GE(around, 3);
}

TEST_F(PlacementTest, CornersOnCadEdgesOrRequiredNeverMove) {
  trimmed_patch(cylinder_face());
  EXPECT_EQ(place(0.27, 0.01, 0).placed, 0);  // nearest corner on the bottom edge
  pxr_mesh_vertex_set_required_level(mesh, at(1, 1), 2);
  EXPECT_EQ(place(0.27, 0.26, 0).placed, 0);
  pxr_mesh_vertex_set_required_level(mesh, at(1, 1), 1);
  EXPECT_EQ(place(0.27, 0.26, 0).placed, at(1, 1));
}

TEST_F(PlacementTest, TenfoldQualityDropAsksForNoLossAtAll) {
  // Moving the middle vertex towards a corner lowers the worst quality
  // around it: fine with the usual ratio, refused with ratio 1.
  trimmed_patch(cylinder_face());
  pxr_mesh_vertex(mesh, at(1, 1)).min_quality = 10.0f;
  EXPECT_EQ(place(0.32, 0.31, 0).placed, 0);
  pxr_mesh_vertex(mesh, at(1, 1)).min_quality = static_cast<float>(pxr_mpp_min_ball_quality(mesh, at(1, 1)));
  EXPECT_EQ(place(0.32, 0.31, 0).placed, at(1, 1));
}

TEST_F(PlacementTest, NoInsertionInTheElementsPlane) {
  trimmed_patch(plane_face());
  params.step = 0.05;
  const int vertices = mesh->vertex_count;
  EXPECT_EQ(place(0.31, 0.30, 1).placed, 0);
  EXPECT_EQ(mesh->vertex_count, vertices);
}

TEST_F(PlacementTest, OutsideTheTrimmedFaceOntoTheCadEdgeSide) {
  trimmed_patch(cylinder_face());
  params.step = 0.05;
  const int vertices = mesh->vertex_count;
  const double uv[2] = {0.3, -0.02};
  const auto xyz = point(face, uv[0], uv[1]);
  int placed = -1;
  // Element 3 is the bottom-right cell's lower triangle, on the bottom edge.
  ASSERT_EQ(pxr_mpp_place_point(mesh, at(1, 1), 1, uv, xyz.data(), 3, 1, &params, 0, &placed), 0);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(placed, vertices + 1);
  ASSERT_EQ(mesh->vertex_count, vertices + 1);
  EXPECT_NE(location_of(placed, kPxrOnEdge), nullptr);
}

TEST_F(PlacementTest, FrozenOrPeriodicOrUnknownElement) {
  trimmed_patch(cylinder_face());
  EXPECT_EQ(place(0.31, 0.30, 1, 0).placed, 0);
  pxr_mesh_element(mesh, holding(std::array<double, 2>{0.31, 0.30}.data())).periodic_id = 2;
  EXPECT_EQ(place(0.31, 0.30, 1).placed, 0);
}

}  // namespace
