// Triangle intersection tests: the tolerant overlap against a plain
// reference on random pairs, the box filter, the classification of mesh
// elements by shared corners and the swap check against the 3D grid.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include "plexura/tests/mesh_fixture.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_intersect.h"
#include "plexura/kernel/mesh/pxr_triangle_tests.h"

namespace {

using plexura_test::MeshTest;
using P3 = std::array<double, 3>;

double det3(const P3 &a, const P3 &b, const P3 &c, const P3 &d) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
               w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}
// Plain segment/triangle crossing by orientations (generic positions only).
bool segment_crosses(const P3 &s, const P3 &t, const P3 &a, const P3 &b, const P3 &c) {
  const double ds = det3(a, b, c, s), dt = det3(a, b, c, t);
  if (ds * dt > 0) return false;
  const double x = det3(s, t, a, b), y = det3(s, t, b, c), z = det3(s, t, c, a);
  return (x >= 0 && y >= 0 && z >= 0) || (x <= 0 && y <= 0 && z <= 0);
}
bool reference(const std::array<P3, 3> &p, const std::array<P3, 3> &q) {
  for (int i = 0; i < 3; ++i) {
    if (segment_crosses(p[i], p[(i + 1) % 3], q[0], q[1], q[2])) return true;
    if (segment_crosses(q[i], q[(i + 1) % 3], p[0], p[1], p[2])) return true;
  }
  return false;
}

TEST(TriangleOverlap, AgreesWithAPlainTestOnRandomPairs) {
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
  int meeting = 0;
  for (int n = 0; n < 20000; ++n) {
    std::array<P3, 3> p, q;
    for (auto *t : {&p, &q})
      for (P3 &x : *t)
        for (double &c : x) c = coordinate(random);
    const bool want = reference(p, q);
    meeting += want;
    ASSERT_EQ(pxr_triangles_intersect(p[0].data(), p[1].data(), p[2].data(), q[0].data(), q[1].data(),
                                      q[2].data(), 0.0, nullptr, nullptr),
              want ? 1 : 0)
        << "pair " << n;
    // Given normals (the mesh's convention) change nothing.
    double np[3], nq[3];
    pxr_triangle_normal(p[0].data(), p[1].data(), p[2].data(), np);
    pxr_triangle_normal(q[0].data(), q[1].data(), q[2].data(), nq);
    ASSERT_EQ(pxr_triangles_intersect(q[0].data(), q[1].data(), q[2].data(), p[0].data(), p[1].data(),
                                      p[2].data(), 0.0, nq, np),
              want ? 1 : 0)
        << "pair " << n << " swapped";
  }
  EXPECT_GT(meeting, 1000);
  EXPECT_LT(meeting, 19000);
}

TEST(TriangleOverlap, Table) {
  const double g = std::ldexp(1.0, -37);  // exact in sums with 1
  struct Case {
    const char *name;
    std::array<P3, 3> p, q;
    double slack;
    int want;
  };
  const Case cases[] = {
      // Coplanar, P's side x = 1 and Q's side x = 1 + g face each other.
      {"boxes apart by the slack: tested, sides within tolerance",
       {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
       {{{1 + g, 0, 0}, {2 + g, 0, 0}, {1 + g, 1, 0}}},
       g,
       1},
      {"boxes apart by more than the slack",
       {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
       {{{1 + g, 0, 0}, {2 + g, 0, 0}, {1 + g, 1, 0}}},
       g / 2,
       0},
      {"corner within eps of the plane counts as on it",
       {{{0.2, 0.2, 1e-12}, {0.2, 0.3, 1}, {0.3, 0.2, 1}}},
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
       1e-6,
       1},
      {"corner above the plane by more",
       {{{0.2, 0.2, 1e-7}, {0.2, 0.3, 1}, {0.3, 0.2, 1}}},
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
       1e-6,
       0},
      {"coplanar, crossing sides",
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
       {{{0.5, 0.5, 0}, {-0.5, 0.2, 0}, {0.3, -0.5, 0}}},
       0,
       1},
      {"coplanar, one inside the other",
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
       {{{0.1, 0.1, 0}, {0.2, 0.1, 0}, {0.1, 0.2, 0}}},
       0,
       1},
      {"coplanar, the other inside this one",
       {{{0.1, 0.1, 0}, {0.2, 0.1, 0}, {0.1, 0.2, 0}}},
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
       0,
       1},
      {"coplanar, apart",
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
       {{{0.6, 0.6, 0}, {1, 0.6, 0}, {0.6, 1, 0}}},
       0,
       0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(pxr_triangles_intersect(c.p[0].data(), c.p[1].data(), c.p[2].data(), c.q[0].data(), c.q[1].data(),
                                      c.q[2].data(), c.slack, nullptr, nullptr),
              c.want)
        << c.name;
}

struct ElementPairTest : MeshTest {
  // Vertices at the points, the elements over them, with normals.
  void build(const std::vector<std::array<double, 3>> &points, const std::vector<std::vector<int>> &elements) {
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, static_cast<int>(points.size())), 0);
    for (int i = 1; i <= mesh->vertex_count; ++i) pxr_mesh_vertex_set_xyz(mesh, i, points[i - 1].data());
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, static_cast<int>(elements.size())), 0);
    for (int i = 1; i <= mesh->element_count; ++i) set_element(i, elements[i - 1]);
    pxr_mesh_update_triangle_normals(mesh);
  }
  int classify(int a, int b) { return pxr_mesh_elements_intersect(mesh, a, b, 1e-10); }
};

TEST_F(ElementPairTest, SharedCorners) {
  // One shared corner (1): B's far side pierces A -> 1.
  build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, -1}, {0.3, 0.3, 1}}, {{1, 2, 3}, {1, 4, 5}});
  EXPECT_EQ(classify(1, 2), 1);
  // One shared corner, B in A's plane and holding A: B's far side misses A,
  // A's far side lies inside B -> 2; the other way round the first test
  // finds the contact -> 1.
  TearDown(), SetUp();
  build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, -0.1, 0}, {-0.1, 2, 0}}, {{1, 2, 3}, {1, 4, 5}});
  EXPECT_EQ(classify(2, 1), 1);
  EXPECT_EQ(classify(1, 2), 2);
  // One shared corner, apart.
  TearDown(), SetUp();
  build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{1, 2, 3}, {1, 4, 5}});
  EXPECT_EQ(classify(1, 2), 0);
  // Three shared corners.
  TearDown(), SetUp();
  build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {3, 1, 2}});
  EXPECT_EQ(classify(1, 2), 0);
}

TEST_F(ElementPairTest, FoldedNeighbours) {
  // (1, 2, 3) and (2, 1, 4) share the side (1, 2); vertex 4 folded back over
  // the first triangle gives 3 when the tags differ, 0 when they agree.
  build({{0, 0, 0}, {1, 0, 0}, {0.3, 1, 0}, {0.6, 0.8, 0}}, {{1, 2, 3}, {2, 1, 4}});
  EXPECT_EQ(classify(1, 2), 0);
  pxr_mesh_element(mesh, 2).tag = 7;
  EXPECT_EQ(classify(1, 2), 3);
  // Unfolded (4 on the other side of the side): nothing.
  pxr_mesh_vertex(mesh, 4).xyz[1] = -0.8;
  pxr_mesh_update_triangle_normals(mesh);
  EXPECT_EQ(classify(1, 2), 0);
  // Folded but not flat enough: the normals must be parallel to 1e-10.
  pxr_mesh_vertex(mesh, 4).xyz[1] = 0.8;
  pxr_mesh_vertex(mesh, 4).xyz[2] = 1e-3;
  pxr_mesh_update_triangle_normals(mesh);
  EXPECT_EQ(classify(1, 2), 0);
}

struct SwapCheckTest : ElementPairTest {
  // Square (1, 2, 3, 4) as (1, 2, 3) and (1, 3, 4); the swap would make
  // (1, 2, 4) and (3, 4, 2), listed as the quadruple (1, 3, 4, 2).
  void square_with(const std::vector<std::array<double, 3>> &more, const std::vector<std::vector<int>> &extra) {
    std::vector<std::array<double, 3>> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    points.insert(points.end(), more.begin(), more.end());
    std::vector<std::vector<int>> elements{{1, 2, 3}, {1, 3, 4}};
    elements.insert(elements.end(), extra.begin(), extra.end());
    build(points, elements);
    mesh->bbox_diagonal = 2;
    const double lo[3] = {-1, -1, -1}, hi[3] = {2, 2, 2};
    mesh->uniform_grid = pxr_xyz_grid_new(lo, hi, 27, 8);
    ASSERT_NE(mesh->uniform_grid, nullptr);
    ASSERT_EQ(pxr_mpp_fill_element_grid(mesh), 0);
  }
  int check_swap() {
    const int q[4] = {1, 3, 4, 2};
    int free = -1;
    const int count = mesh->element_count;
    EXPECT_EQ(pxr_mesh_check_swap_triangles(mesh, q, &free), 0);
    EXPECT_EQ(mesh->element_count, count);
    return free;
  }
};

TEST_F(SwapCheckTest, FreeUnlessSomethingCrossesTheNewTriangles) {
  square_with({}, {});
  EXPECT_EQ(check_swap(), 1);
  TearDown(), SetUp();
  // A triangle standing through the new diagonal (2, 4).
  square_with({{0.5, 0.5, -0.5}, {0.6, 0.4, 0.5}, {0.4, 0.6, 0.5}}, {{5, 6, 7}});
  EXPECT_EQ(check_swap(), 0);
  pxr_mesh_element(mesh, 3).flags |= kPxrElementDeleted;
  EXPECT_EQ(check_swap(), 1);
}

TEST_F(SwapCheckTest, RepeatedEntriesAndWrappedWalkMarksKeepTheAnswer) {
  // The blocking triangle entered three times over several cells, as moves
  // leave older entries behind: each walk tests it once and still sees it.
  square_with({{0.5, 0.5, -0.5}, {0.6, 0.4, 0.5}, {0.4, 0.6, 0.5}}, {{5, 6, 7}});
  ASSERT_EQ(pxr_mpp_fill_element_grid(mesh), 0);
  ASSERT_EQ(pxr_mpp_fill_element_grid(mesh), 0);
  for (int walk = 0; walk < 3; ++walk) EXPECT_EQ(check_swap(), 0);
  // Walk marks about to wrap: stale marks never pass for the new walk's.
  mesh->uniform_grid->walk = UINT32_MAX - 1;
  for (int walk = 0; walk < 3; ++walk) EXPECT_EQ(check_swap(), 0);
  pxr_mesh_element(mesh, 3).flags |= kPxrElementDeleted;
  EXPECT_EQ(check_swap(), 1);
}

TEST_F(SwapCheckTest, WireEdgeOnTheNewDiagonalBlocks) {
  square_with({}, {});
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
  const int ends[2] = {2, 4};
  ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, 1, ends), 0);
  const double xyz[6] = {1, 0, 0, 0, 1, 0};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 1, 2, xyz);
  ASSERT_NE(wire, nullptr);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 2, wire, 0.0), 0);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 4, wire, 1.0), 0);
  ASSERT_EQ(pxr_mesh_edge_add_location_on_wire(mesh, 1, wire, pxr_mesh_vertex(mesh, 2).locations[0],
                                               pxr_mesh_vertex(mesh, 4).locations[0]),
            0);
  ASSERT_EQ(pxr_mpp_fill_element_grid(mesh), 0);
  EXPECT_EQ(check_swap(), 0);
}

TEST_F(SwapCheckTest, NoGrid) {
  build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
  const int q[4] = {1, 3, 4, 2};
  int free = 0;
  EXPECT_EQ(pxr_mesh_check_swap_triangles(mesh, q, &free), -1);
  EXPECT_EQ(free, 1);
}

// Collapses on the square (1, 2, 3) (1, 3, 4) with a fan vertex 5 in the
// middle: (1, 2, 5) (2, 3, 5) (3, 4, 5) (4, 1, 5).
struct CollapseCheckTest : SwapCheckTest {
  void fan(const std::vector<std::array<double, 3>> &more = {}, const std::vector<std::vector<int>> &extra = {}) {
    std::vector<std::array<double, 3>> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}};
    points.insert(points.end(), more.begin(), more.end());
    std::vector<std::vector<int>> elements{{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 1, 5}};
    elements.insert(elements.end(), extra.begin(), extra.end());
    build(points, elements);
    build_vertex_elements();
    mesh->bbox_diagonal = 2;
    const double lo[3] = {-1, -1, -1}, hi[3] = {2, 2, 2};
    mesh->uniform_grid = pxr_xyz_grid_new(lo, hi, 27, 8);
    ASSERT_NE(mesh->uniform_grid, nullptr);
    ASSERT_EQ(pxr_mpp_fill_element_grid(mesh), 0);
  }
  int free_after(int moving_vertex, int target_vertex) {
    const int ends[2] = {moving_vertex, target_vertex};
    int free = -1;
    const int count = mesh->element_count;
    EXPECT_EQ(pxr_mpp_collapse_creates_intersection(mesh, ends, 0, 1, &free), 0);
    EXPECT_EQ(mesh->element_count, count);
    return free;
  }
};

TEST_F(CollapseCheckTest, MovingVertexBallIsLeftOut) {
  // 5 onto 1: the two triangles left, (2, 3, 1) and (3, 4, 1), touch only
  // the ball of 5: free.
  fan();
  EXPECT_EQ(free_after(5, 1), 1);
  // A triangle standing through (1, 3) outside the ball blocks it.
  TearDown(), SetUp();
  fan({{0.5, 0.5, -0.5}, {0.6, 0.4, 0.5}, {0.4, 0.6, 0.5}}, {{6, 7, 8}});
  EXPECT_EQ(free_after(5, 1), 0);
}

TEST_F(CollapseCheckTest, WireEdgeBlocksAndNoGridAnswersMinusOne) {
  fan({{0.5, 0.6, -1}, {0.5, 0.6, 1}}, {});
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
  const int ends[2] = {6, 7};
  ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, 1, ends), 0);
  const double xyz[6] = {0.5, 0.6, -1, 0.5, 0.6, 1};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 1, 2, xyz);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 6, wire, 0.0), 0);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 7, wire, 1.0), 0);
  ASSERT_EQ(pxr_mesh_edge_add_location_on_wire(mesh, 1, wire, pxr_mesh_vertex(mesh, 6).locations[0],
                                               pxr_mesh_vertex(mesh, 7).locations[0]),
            0);
  ASSERT_EQ(pxr_mpp_fill_element_grid(mesh), 0);
  EXPECT_EQ(free_after(5, 1), 0);
  pxr_xyz_grid_free(mesh->uniform_grid);
  mesh->uniform_grid = nullptr;
  const int pair[2] = {5, 1};
  int free = 0;
  EXPECT_EQ(pxr_mpp_collapse_creates_intersection(mesh, pair, 0, 1, &free), -1);
  EXPECT_EQ(free, 1);
}

TEST_F(CollapseCheckTest, EveryNewTriangleOfALargeBallIsTested) {
  // A fan of 24 triangles about vertex 25 collapsed onto rim vertex 1: the
  // 22 new triangles (i, i + 1, 1) are tested in groups that share a walk;
  // a small triangle standing through any one of them blocks the collapse,
  // whichever group it falls in.
  constexpr int kRim = 24;
  const double pi = std::acos(-1.0);
  auto rim = [&](int i) { return std::array<double, 3>{std::cos(2 * pi * i / kRim), std::sin(2 * pi * i / kRim), 0}; };
  for (int through : {0, 2, 15, 16, 17, 21}) {
    SCOPED_TRACE(through);
    std::vector<std::array<double, 3>> points;
    for (int i = 0; i < kRim; ++i) points.push_back(rim(i));
    points.push_back({0, 0, 0});
    std::vector<std::vector<int>> elements;
    for (int i = 1; i <= kRim; ++i) elements.push_back({i, i % kRim + 1, kRim + 1});
    build(points, elements);
    build_vertex_elements();
    mesh->bbox_diagonal = 4;
    const double lo[3] = {-2, -2, -2}, hi[3] = {2, 2, 2};
    mesh->uniform_grid = pxr_xyz_grid_new(lo, hi, 64, 32);
    ASSERT_NE(mesh->uniform_grid, nullptr);
    ASSERT_EQ(pxr_mpp_fill_element_grid(mesh), 0);
    EXPECT_EQ(free_after(kRim + 1, 1), 1);
    // The centroid of new triangle (i, i + 1, 1), i = 2 + through.
    const auto a = rim(1 + through), b = rim(2 + through), c = rim(0);
    const double x = (a[0] + b[0] + c[0]) / 3, y = (a[1] + b[1] + c[1]) / 3;
    points.push_back({x, y, -0.5});
    points.push_back({x + 0.01, y, 0.5});
    points.push_back({x, y + 0.01, 0.5});
    elements.push_back({kRim + 2, kRim + 3, kRim + 4});
    TearDown(), SetUp();
    build(points, elements);
    build_vertex_elements();
    mesh->bbox_diagonal = 4;
    mesh->uniform_grid = pxr_xyz_grid_new(lo, hi, 64, 32);
    ASSERT_NE(mesh->uniform_grid, nullptr);
    ASSERT_EQ(pxr_mpp_fill_element_grid(mesh), 0);
    EXPECT_EQ(free_after(kRim + 1, 1), 0);
    TearDown(), SetUp();
  }
}

}  // namespace
