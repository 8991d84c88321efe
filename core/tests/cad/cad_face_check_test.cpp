// The parameter-domain check of CAD faces: faces whose edges are polylines
// in the parameter plane, with holes, internal edges and broken boundaries.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "quorvane.h"

namespace {

using UV = std::array<double, 2>;

struct FaceCheckFixture : ::testing::Test {
  void SetUp() override {
    context = quorvane_context_new();
    cad = quorvane_cad_new(context);
    ASSERT_NE(cad, nullptr);
    face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
    ASSERT_NE(face, nullptr);
  }
  void TearDown() override { quorvane_context_delete(context); }

  // A polyline edge through the points, its ends carrying the given ids.
  quorvane_cad_edge_t *edge(int id, const std::vector<UV> &points, int end1, int end2, int property = 0) {
    std::vector<double> uv;
    for (const auto &p : points) uv.insert(uv.end(), {p[0], p[1]});
    quorvane_cad_edge_t *e = quorvane_cad_edge_new_newton1(face, id, static_cast<int>(points.size()), uv.data(), nullptr);
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(quorvane_cad_edge_set_extremities(e, end1, end2), 0);
    if (property) {
      EXPECT_EQ(quorvane_cad_edge_set_property(e, property), 0);
    }
    return e;
  }

  // A closed loop of straight edges through the corners, ids from first.
  void loop(const std::vector<UV> &corners, int first) {
    const int n = static_cast<int>(corners.size());
    for (int i = 0; i < n; ++i)
      edge(first + i, {corners[static_cast<size_t>(i)], corners[static_cast<size_t>((i + 1) % n)]}, first + i,
           first + (i + 1) % n);
  }

  // A circle split into two curved edges of many support vertices.
  void circle(double cu, double cv, double r, int first, int points = 120) {
    std::vector<UV> halves[2];
    for (int i = 0; i <= points; ++i) {
      const double a = 2 * M_PI * i / points;
      const UV p = {cu + r * std::cos(a), cv + r * std::sin(a)};
      if (i <= points / 2) halves[0].push_back(p);
      if (i >= points / 2) halves[1].push_back(p);
    }
    edge(first, halves[0], first, first + 1);
    edge(first + 1, halves[1], first + 1, first);
  }

  int check(double u, double v, int expected_status = 0) {
    int inside = -1;
    const double uv[2] = {u, v};
    EXPECT_EQ(quorvane_cad_face_check_uv(face, uv, 0.0, &inside), expected_status) << u << " " << v;
    return inside;
  }

  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  quorvane_cad_face_t *face = nullptr;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
};

TEST_F(FaceCheckFixture, RectangleAndItsCachedDomain) {
  loop({{0, 0}, {4, 0}, {4, 2}, {0, 2}}, 1);
  EXPECT_EQ(check(2, 1), 1);
  EXPECT_EQ(check(5, 1), 0);
  EXPECT_EQ(check(2, -0.1), 0);
  EXPECT_EQ(check(4, 1), 1);  // on an edge
  EXPECT_EQ(check(0, 2), 1);  // on a corner
  EXPECT_EQ(check(-1e9, 1e9), 0);
  // The domain is not rebuilt: an edge changed afterwards is not seen.
  quorvane_cad_edge_t *first = nullptr;
  ASSERT_EQ(quorvane_cad_face_get_edge(face, 1, &first), 0);
  ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(first, 0), 0);
  EXPECT_EQ(check(2, 1), 1);
  EXPECT_EQ(check(2, 3), 0);
  // Queries neither rebuild nor allocate.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(check(1, 1), 1);
  EXPECT_EQ(check(-1, 1), 0);
  EXPECT_FALSE(qv_test::allocation_failed());
  qv_test::fail_allocation_after(-1);
}

TEST_F(FaceCheckFixture, DiscWithAHoleAndAnInternalEdge) {
  circle(0, 0, 10, 1);
  circle(3, 0, 2, 11);
  edge(21, {{-8, -1}, {-2, 4}}, 31, 32, 1);  // an internal edge in the material
  EXPECT_EQ(check(3, 0), 0);     // in the hole
  EXPECT_EQ(check(3, 1.9), 0);
  EXPECT_EQ(check(-5, 0), 1);    // between the loops
  EXPECT_EQ(check(7, 0), 1);
  EXPECT_EQ(check(0, 9.9), 1);
  EXPECT_EQ(check(0, 10.2), 0);  // outside
  EXPECT_EQ(check(-6, 1), 1);    // either side of the internal edge
  EXPECT_EQ(check(-4, 1), 1);
  EXPECT_EQ(check(-5, 1.5), 1);  // on it
}

TEST_F(FaceCheckFixture, InternalEdgeAcrossTheWholeFaceDoesNotSplitIt) {
  loop({{0, 0}, {4, 0}, {4, 2}, {0, 2}}, 1);
  edge(9, {{2, 0}, {2, 2}}, 20, 21, 1);  // ends on the boundary: new vertices on the sides
  // Its ends lie on the open sides of the rectangle, where no side of the
  // triangulation can end: the boundary cannot be recovered.
  EXPECT_EQ(check(1, 1, -1), -1);
}

TEST_F(FaceCheckFixture, InternalEdgeBetweenCornersDoesNotSplit) {
  loop({{0, 0}, {4, 0}, {4, 2}, {0, 2}}, 1);
  edge(9, {{0, 0}, {4, 2}}, 1, 3, 1);  // the diagonal, sharing the corner ids
  EXPECT_EQ(check(3, 0.5), 1);
  EXPECT_EQ(check(1, 1.5), 1);
  EXPECT_EQ(check(2, 1), 1);
  EXPECT_EQ(check(5, 1), 0);
}

TEST_F(FaceCheckFixture, DegenerateBoxFailsOnceAndForAll) {
  loop({{1, 1}, {1, 1}, {1, 1}}, 1);
  EXPECT_EQ(check(1, 1, -1), -1);
  // Make the edges valid: the face stays failed, its edges are not read again.
  std::vector<UV> corners = {{0, 0}, {1, 0}, {0, 1}};
  for (int i = 1; i <= 3; ++i) {
    quorvane_cad_edge_t *e = nullptr;
    ASSERT_EQ(quorvane_cad_face_get_edge(face, i, &e), 0);
    ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(e, 2), 0);
    const double xyz[3] = {0, 0, 0};
    ASSERT_EQ(quorvane_cad_edge_set_support_vertex(e, 1, 0, corners[static_cast<size_t>(i - 1)].data(), xyz), 0);
    ASSERT_EQ(quorvane_cad_edge_set_support_vertex(e, 2, 1, corners[static_cast<size_t>(i % 3)].data(), xyz), 0);
  }
  EXPECT_EQ(check(0.2, 0.2, -1), -1);
  // Nothing is attempted again: with every allocation failing, the answer
  // is still -1 (a new build would allocate first and report -5).
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(check(0.2, 0.2, -1), -1);
  EXPECT_FALSE(qv_test::allocation_failed());
  qv_test::fail_allocation_after(-1);
}

TEST_F(FaceCheckFixture, CoincidentEndsWithDistinctIdsFail) {
  edge(1, {{0, 0}, {1, 0}}, 1, 2);
  edge(2, {{1, 0}, {1, 1}}, 5, 3);  // starts where edge 1 ends, under another id
  edge(3, {{1, 1}, {0, 0}}, 3, 1);
  EXPECT_EQ(check(0.7, 0.3, -1), -1);
  EXPECT_EQ(check(0.7, 0.3, -1), -1);
}

TEST_F(FaceCheckFixture, MissingDataAndBadArguments) {
  int inside = 7;
  const double uv[2] = {0, 0};
  EXPECT_EQ(quorvane_cad_face_check_uv(nullptr, uv, 0.0, &inside), -1);
  EXPECT_EQ(quorvane_cad_face_check_uv(face, nullptr, 0.0, &inside), -1);
  EXPECT_EQ(quorvane_cad_face_check_uv(face, uv, 0.0, nullptr), -1);
  EXPECT_EQ(check(0, 0, -1), -1);  // a face without edges has no domain

  quorvane_cad_face_t *other = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, &plane);
  const double a[2] = {0, 0}, b[2] = {1, 0};
  ASSERT_NE(quorvane_cad_edge_new_segment(other, 1, a, b), nullptr);  // no support vertices
  EXPECT_EQ(quorvane_cad_face_check_uv(other, uv, 0.0, &inside), -1);
}

TEST(FaceCheckMemory, AllocationFailuresReportMinusFive) {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const double square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  quorvane_context_t *context = nullptr;
  qv_test::for_each_allocation_failure(
      [&] {
        // Entities hold references on their model: the context frees it.
        context = quorvane_context_new();
        quorvane_cad_t *cad = context ? quorvane_cad_new(context) : nullptr;
        quorvane_cad_face_t *face = cad ? quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane) : nullptr;
        if (!face) return;
        for (int i = 0; i < 4; ++i) {
          const double uv[4] = {square[i][0], square[i][1], square[(i + 1) % 4][0], square[(i + 1) % 4][1]};
          quorvane_cad_edge_t *e = quorvane_cad_edge_new_newton1(face, i + 1, 2, uv, nullptr);
          if (!e) return;
          quorvane_cad_edge_set_extremities(e, i + 1, (i + 1) % 4 + 1);
        }
        int inside = -1;
        const double p[2] = {0.5, 0.5};
        const int status = quorvane_cad_face_check_uv(face, p, 0.0, &inside);
        EXPECT_TRUE(status == 0 || status == -5) << status;
        if (status == 0) {
          EXPECT_EQ(inside, 1);
        } else {
          EXPECT_EQ(quorvane_cad_face_check_uv(face, p, 0.0, &inside), -1);  // marked failed
        }
      },
      [&] {
        quorvane_context_delete(context);
        context = nullptr;
      });
}

}  // namespace

namespace {

// A cylinder's face in its parameters: the bottom and top circles are closed
// edges (both ends one vertex), the seam is used twice, at u = 0 and u = 2 pi.
TEST_F(FaceCheckFixture, SeamAndClosedEdgesOfAPeriodicFace) {
  const double two_pi = 2 * M_PI;
  std::vector<UV> bottom, top;
  for (int i = 0; i <= 64; ++i) {
    bottom.push_back({two_pi * i / 64, 0});
    top.push_back({two_pi * (64 - i) / 64, 1});
  }
  edge(1, bottom, 1, 1);
  edge(2, {{two_pi, 0}, {two_pi, 1}}, 1, 2);
  edge(3, top, 2, 2);
  edge(2, {{0, 1}, {0, 0}}, 2, 1);
  EXPECT_EQ(check(M_PI, 0.5), 1);
  EXPECT_EQ(check(0.01, 0.99), 1);
  EXPECT_EQ(check(two_pi, 0.5), 1);  // on the seam
  EXPECT_EQ(check(M_PI, 1.5), 0);
  EXPECT_EQ(check(-0.5, 0.5), 0);
  EXPECT_EQ(check(two_pi + 0.5, 0.5), 0);
}

TEST_F(FaceCheckFixture, SmallGapsBetweenEdgesAreClosedByTheirIds) {
  edge(1, {{0, 0}, {1, 0}}, 1, 2);
  edge(2, {{1, 1e-4}, {1, 1}}, 2, 3);  // starts a little off the end of edge 1
  edge(3, {{1, 1}, {0, 1}}, 3, 4);
  edge(4, {{0, 1}, {1e-4, 0}}, 4, 1);
  EXPECT_EQ(check(0.5, 0.5), 1);
  EXPECT_EQ(check(1.5, 0.5), 0);
}

}  // namespace
