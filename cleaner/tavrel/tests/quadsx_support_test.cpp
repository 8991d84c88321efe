// The quad post-processor's support: measures with trial points, point
// placement in the plane or on the surface, and the edge adjacency.

#include <vector>

#include "cleaner/tavrel/srcC/quadsx_support.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/alloc_hook.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class QuadsxSupport : public Tavrel {};

// (u, v) -> (u, v, u v).
int saddle(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) xyz[3 * k] = uv[2 * k], xyz[3 * k + 1] = uv[2 * k + 1], xyz[3 * k + 2] = uv[2 * k] * uv[2 * k + 1];
  return 0;
}

TEST_F(QuadsxSupport, PointsAndMeasures) {
  std::vector<double> uv = {0, 0, 1, 0, 1, 1, 0, 1}, xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  quadsx_mesh mesh;
  mesh.vertex_count = 4, mesh.uv = uv.data(), mesh.xyz = xyz.data(), mesh.algorithm = -2, mesh.surface = saddle;
  double p[2] = {3, 3}, q[2] = {0, 0}, w[2], x[3] = {9, 9, 9};
  // Weights 1 and 2: a third of the way from q towards p; no surface: z 0.
  quadsx_weighted_point(p, q, w, x, mesh, 1.0, 2.0);
  EXPECT_DOUBLE_EQ(w[0], 1.0);
  EXPECT_DOUBLE_EQ(w[1], 1.0);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_EQ(x[2], 0.0);
  // With a surface: the evaluator's point.
  mesh.algorithm = 2;
  quadsx_midpoint_of_vertices(2, 3, w, x, mesh);
  EXPECT_EQ(w[0], 1.0);
  EXPECT_EQ(w[1], 0.5);
  EXPECT_EQ(x[2], 0.5);
  const double three[6] = {0, 0, 1, 1, 2, 2};
  quadsx_centroid_point(three, 3, w, x, mesh);
  EXPECT_EQ(w[0], 1.0);
  EXPECT_EQ(x[2], 1.0);
  // Measures: the unit square against its third corner pulled out, which is
  // worse; the listed slots take the given points in order.
  const word square[4] = {1, 2, 3, 4};
  word fold = -1;
  double ideal = quadsx_quad_quality(xyz.data(), square, fold);
  EXPECT_GE(ideal, 1.0);
  EXPECT_EQ(fold, 0);
  const double far[3] = {3, 3, 0};
  double worse = quadsx_quad_quality_with_point(2, square, far, mesh, fold);
  EXPECT_GT(worse, ideal);
  const int slots[2] = {1, 2};
  const double wide[6] = {2, 0, 0, 2, 1, 0};  // slots 1 and 2 moved out
  EXPECT_GT(quadsx_quad_quality_with_points(slots, 2, square, wide, mesh, fold), ideal);
  const word triangle[3] = {1, 2, 4};
  double tri = quadsx_tri_quality(xyz.data(), triangle);
  const int none[1] = {0};
  EXPECT_EQ(quadsx_tri_quality_with_points(none, 0, triangle, nullptr, mesh), tri);
  const double apex[3] = {0.5, 0.8660254037844386, 0};
  const int top[1] = {2};
  EXPECT_LT(quadsx_tri_quality_with_points(top, 1, triangle, apex, mesh), tri);  // equilateral is best
  const double uv5[2] = {7, 8}, xyz5[3] = {7, 8, 9};
  quadsx_set_vertex(4, uv5, xyz5, mesh);
  EXPECT_EQ(uv[6], 7.0);
  EXPECT_EQ(xyz[11], 9.0);
}

TEST_F(QuadsxSupport, AdjacencyLinksTheUsersOfEachEdge) {
  // T1 (1, 2, 3) and T2 (2, 4, 3) share 2-3 (T1's edge 1, T2's edge 2);
  // with the quadrangle Q (2, 3, 5, 6) (its edge 4) the edge has three
  // users: a cycle T1 -> T2 -> Q -> T1. Border edges keep 0.
  std::vector<word> table = {1, 2, 3, 0, 2, 4, 3, 0, 2, 3, 5, 6};
  quadsx_mesh mesh;
  mesh.element_vertices = table.data();
  for (word elements : {word{2}, word{3}}) {
    SCOPED_TRACE(elements);
    mesh.element_count = elements;
    quadsx_processor p;
    ASSERT_TRUE(quadsx_processor_init(p, mesh));
    EXPECT_EQ(p.elements[0].number, 0);
    EXPECT_EQ(p.elements[1].nb_vertices, 3);
    ASSERT_EQ(quadsx_build_adjacency(p), 0);
    const quadsx_element &t1 = p.elements[1], &t2 = p.elements[2];
    EXPECT_EQ(t1.neighbours[0], 2);
    EXPECT_EQ(t1.neighbour_edges[0], 2);
    EXPECT_EQ(t2.neighbours[1], elements == 2 ? 1 : 3);
    EXPECT_EQ(t2.neighbour_edges[1], elements == 2 ? 1 : 4);
    if (elements == 3) {
      EXPECT_EQ(p.elements[3].nb_vertices, 4);
      EXPECT_EQ(p.elements[3].neighbours[3], 1);
      EXPECT_EQ(p.elements[3].neighbour_edges[3], 1);
    }
    for (int k : {1, 2}) EXPECT_EQ(t1.neighbours[k], 0);
    quadsx_processor_release(p);
  }
  // A lone quadrangle has more edges than the three per element first
  // sized for: the users' array grows with them, every edge a border.
  std::vector<word> quad = {4, 3, 2, 1};
  quadsx_mesh lone;
  lone.element_vertices = quad.data(), lone.element_count = 1;
  quadsx_processor q;
  ASSERT_TRUE(quadsx_processor_init(q, lone));
  ASSERT_EQ(quadsx_build_adjacency(q), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(q.elements[1].neighbours[k], 0);
  quadsx_processor_release(q);
  quadsx_processor none;
  mesh.element_count = 0;
  ASSERT_TRUE(quadsx_processor_init(none, mesh));
  EXPECT_EQ(quadsx_build_adjacency(none), -5);
  quadsx_processor_release(none);
  // Memory running out: -5, no link written, nothing left allocated. Each
  // attempt starts from a fresh processor: a sweep may also make runs that
  // succeed.
  mesh.element_count = 3;
  quadsx_processor p;
  int failed = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held held;
          ASSERT_TRUE(quadsx_processor_init(p, mesh));
        }
        int status = quadsx_build_adjacency(p);
        if (status == 0) return;
        EXPECT_EQ(status, -5);
        for (word e = 1; e <= 3; ++e)
          for (int k = 0; k < 4; ++k) EXPECT_EQ(p.elements[e].neighbours[k], 0);
      },
      [&] { quadsx_processor_release(p); });
  EXPECT_GT(failed, 0);
}

TEST_F(QuadsxSupport, MarksOfContourAndOpenLines) {
  // Contour 1..4 (a square), a closed inner loop 5-6-7 and an open line
  // 8-9-10. Elements: a contour triangle (1, 2, 8), a quadrangle (2, 3, 9,
  // 8) and an inner triangle (5, 6, 7).
  std::vector<word> table = {1, 2, 8, 0, 2, 3, 9, 8, 5, 6, 7, 0};
  std::vector<word> counts(4, -1), marks(11, 0);
  quadsx_mesh mesh;
  mesh.element_count = 3, mesh.element_vertices = table.data();
  mesh.contour_vertex_count = counts.data(), mesh.vertex_mark = marks.data();
  const std::vector<word> components = {4, 3, 2};
  const std::vector<word> edges = {1, 2, 2, 3, 3, 4, 4, 1, 5, 6, 6, 7, 7, 5, 8, 9, 9, 10};
  EXPECT_EQ(quadsx_mark_vertices(mesh, 4, 3, components.data(), edges.data()), 1);
  EXPECT_EQ(std::vector<word>(counts.begin() + 1, counts.end()), (std::vector<word>{2, 2, 0}));
  EXPECT_EQ(marks, (std::vector<word>{0, 1, 1, 1, 0, 0, 0, 0, -9, -10, -9}));
}

}  // namespace
}  // namespace tavrel_test
