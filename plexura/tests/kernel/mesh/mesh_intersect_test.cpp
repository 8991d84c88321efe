// Segment-triangle tests, element-edge crossings, the element grid and the
// link condition of an edge collapse.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/mesh_checker.h"
#include "plexura/tests/mesh_fixture.h"
#include "plexura/kernel/mesh/pxr_containers.h"
#include "plexura/kernel/mesh/pxr_intersect.h"
#include "plexura/kernel/mesh/pxr_measures.h"

namespace {

using plexura_test::MeshTest;
using P = std::array<double, 3>;

// A right triangle in the plane z = 0: a point of the plane is inside when x >= 0, y >= 0 and x +
// y <= 1.
const P kT1{0, 0, 0}, kT2{1, 0, 0}, kT3{0, 1, 0};

// The expected values follow from where each segment meets z = 0. The slanted one gets there
// halfway, at (0.2, 0.2), which is inside. The one at (0.6, 0.6) has x + y = 1.2 and passes
// outside the long side. The last two cases use the same segment, starting 1e-12 above the plane,
// and differ in the tolerant flag alone.
TEST(SegmentTriangleIntersect, Cases) {
  struct Case {
    const char *name;
    P s1, s2;
    int tolerant, expected;
  };
  const Case cases[] = {
      {"through the middle", {0.25, 0.25, -1}, {0.25, 0.25, 1}, 0, 1},
      {"moved past a corner", {1.1, 1.1, -1}, {1.1, 1.1, 1}, 0, 0},
      {"past the long side", {0.6, 0.6, -1}, {0.6, 0.6, 1}, 0, 0},
      {"slanted through", {-0.5, 0.2, -1}, {0.9, 0.2, 1}, 0, 1},
      {"both ends above", {0.25, 0.25, 0.5}, {0.25, 0.25, 1}, 1, 0},
      {"in the plane, crossing a side", {-1, 0.2, 0}, {2, 0.2, 0}, 0, 1},
      {"in the plane, apart", {2, 2, 0}, {3, 3, 0}, 0, 0},
      {"an end a hair above, tolerant", {0.25, 0.25, 1e-12}, {0.25, 0.25, 1}, 1, 1},
      {"an end a hair above, strict", {0.25, 0.25, 1e-12}, {0.25, 0.25, 1}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // With a null normal the function has to find the plane from the three corners itself. The two
    // calls after this one supply the normal and must agree with it.
    EXPECT_EQ(pxr_triangle_segment_intersect(kT1.data(), kT2.data(), kT3.data(), nullptr, c.s1.data(),
                                             c.s2.data(), 1.0, 1e-14, c.tolerant),
              c.expected);
    // The given normal, either way up, decides the same.
    const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    EXPECT_EQ(pxr_triangle_segment_intersect(kT1.data(), kT2.data(), kT3.data(), up, c.s1.data(), c.s2.data(),
                                             1.0, 1e-14, c.tolerant),
              c.expected);
    EXPECT_EQ(pxr_triangle_segment_intersect(kT1.data(), kT2.data(), kT3.data(), down, c.s1.data(),
                                             c.s2.data(), 1.0, 1e-14, c.tolerant),
              c.expected);
  }
}

// The triangle's box is [0, 1] in x and y and flat in z. A segment starting at x = 3 or z = 2
// stays clear of it even with the margin of 0.1, while the later cases overlap or touch and are
// decided by the geometry.
TEST(SegmentTriangleIntersect, BoxedRejectsApartAndScalesTolerances) {
  struct Case {
    const char *name;
    P s1, s2;
    double margin;
    int expected;
  };
  const Case cases[] = {
      {"boxes apart along x", {3, 0.2, -1}, {4, 0.2, 1}, 0.1, 0},
      {"boxes apart along z", {0.2, 0.2, 2}, {0.2, 0.2, 3}, 0.1, 0},
      {"through the middle", {0.25, 0.25, -1}, {0.25, 0.25, 1}, 0.0, 1},
      {"past a corner", {1.1, 1.1, -1}, {1.1, 1.1, 1}, 0.0, 0},
      // A point in the plane within 1e-6 of the pair's size counts as in it.
      {"nearly in the plane", {-1, 0.2, 1e-9}, {2, 0.2, -1e-9}, 0.0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pxr_triangle_segment_intersect_boxed(kT1.data(), kT2.data(), kT3.data(), c.s1.data(),
                                                   c.s2.data(), nullptr, c.margin, 1),
              c.expected);
  }
  // Far apart boxes never reach the geometry, NaN ends included.
  const double nan_end[3] = {5, 5, std::nan("")}, far[3] = {6, 6, 0};
  // The NaN is in z only. The x ranges, [0, 1] against [5, 6], already separate the boxes, so the
  // answer does not hang on a comparison with NaN.
  EXPECT_EQ(
      pxr_triangle_segment_intersect_boxed(kT1.data(), kT2.data(), kT3.data(), nan_end, far, nullptr, 0.1, 1),
      0);
}

// A mesh with one known triangle and freely chosen further vertices and edges. The grid and
// collapse tests build on it too.
struct ElementEdgeTest : MeshTest {
  // Triangle 1 = (1, 2, 3) in z = 0 facing +z; vertex 4 and more as given;
  // edges from the pairs.
  void build(const std::vector<P> &more, const std::vector<std::array<int, 2>> &edges) {
    // The triangle's corners take numbers 1 to 3, so the first point of more becomes vertex 4.
    std::vector<P> points{kT1, kT2, kT3};
    points.insert(points.end(), more.begin(), more.end());
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, static_cast<int>(points.size())), 0);
    // Vertices count from 1 and the vector from 0, hence the shift by one. The edges below do the
    // same.
    for (int i = 1; i <= mesh->vertex_count; ++i) pxr_mesh_vertex_set_xyz(mesh, i, points[i - 1].data());
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
    set_element(1, {1, 2, 3});
    // The normal depends on the corner positions and the element's nodes, so it is computed after
    // both are set.
    pxr_mesh_element_update_normal(mesh, 1);
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, static_cast<int>(edges.size())), 0);
    for (int i = 1; i <= mesh->edge_count; ++i) pxr_mesh_edge_set_vertices(mesh, i, edges[i - 1].data());
    build_vertex_elements();
  }
  // Every vertex and live element on one plane face, (u,v) = (x,y), then
  // the checker over the whole mesh.
  void locate_and_check() {
    quorvane_cad_face_t *face = new_face(1);
    for (int i = 1; i <= mesh->vertex_count; ++i)
      ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, i, face, pxr_mesh_vertex(mesh, i).xyz), 0);
    for (int i = 1; i <= mesh->element_count; ++i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      // A deleted element gets no location, since it is no longer part of the surface being
      // checked.
      if (e.flags & kPxrElementDeleted) continue;
      int corners[3];
      for (int c = 0; c < 3; ++c) corners[c] = pxr_mesh_vertex(mesh, e.nodes[c]).locations[0];
      ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, i, face, corners), 0);
    }
    EXPECT_EQ(plexura_test::check_mesh(mesh), "");
  }
};

TEST_F(ElementEdgeTest, CodesByContact) {
  // The points become vertices 4 to 10. Edge 1 = (4, 5) pierces the triangle at (0.25, 0.25), edge
  // 2 is its side (1, 2), edges 3 to 6 leave corner 1 and edge 7 leaves corner 3.
  build({{0.25, 0.25, -1},
         {0.25, 0.25, 1},
         {0.3, 0.3, 0},
         {-1, 0.5, 0},
         {0.2, 0.2, 1},
         {0.2, 0.2, -1},
         {3, 3, 3}},
        {{4, 5}, {1, 2}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {3, 10}});
  locate_and_check();
  struct Case {
    const char *name;
    int edge, with_contacts, expected;
  };
  // The codes are 0 for no intersection, 1 for a proper crossing, 3 for an edge that is a side and
  // 4 for an edge that leaves a corner into the triangle's own plane and wedge. Vertex 6 at (0.3,
  // 0.3, 0) lies between the two sides at corner 1 and gives 4; vertex 7 at (-1, 0.5, 0) is in the
  // plane but outside that wedge and gives 0. Codes 3 and 4 are reported when contacts are asked
  // for; otherwise such edges count as 0.
  const Case cases[] = {
      {"crossing the middle", 1, 0, 1},
      {"crossing the middle, contacts asked", 1, 1, 1},
      {"a side of the triangle", 2, 1, 3},
      {"a side, no contacts", 2, 0, 0},
      {"from a corner folding inside", 3, 1, 4},
      {"from a corner, no contacts", 3, 0, 0},
      {"from a corner out of the wedge", 4, 1, 0},
      {"from a corner upwards", 5, 1, 0},
      {"from a corner downwards, clear of it", 6, 1, 0},
      {"from another corner far away", 7, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pxr_mpp_element_edge_intersect(mesh, 1, c.edge, c.with_contacts, 0.0), c.expected);
  }
  int crosses = -1;
  pxr_mpp_element_edge_contact_crosses(mesh, 1, 3, &crosses, 0.0);
  EXPECT_EQ(crosses, 1);
  // Edge 1 does pierce the triangle, yet the answer is 0, because this query is about edges that
  // touch a corner. The output is overwritten, so the 1 from the call before does not linger.
  pxr_mpp_element_edge_contact_crosses(mesh, 1, 1, &crosses, 0.0);  // shares no corner
  EXPECT_EQ(crosses, 0);
}

TEST_F(ElementEdgeTest, BadIndicesAreRefused) {
  build({{0.25, 0.25, -1}, {0.25, 0.25, 1}}, {{4, 5}});
  // With one element and one edge, the numbers just below and just above each range are tried
  // while the other number stays valid.
  for (const auto &[element, edge] : {std::pair{0, 1}, {2, 1}, {1, 0}, {1, 2}})
    EXPECT_EQ(pxr_mpp_element_edge_intersect(mesh, element, edge, 1, 0.0), -1);
  // A deleted element is refused like an unknown one, although its number is in range and its edge
  // would cross it.
  pxr_mesh_element(mesh, 1).flags |= kPxrElementDeleted;
  EXPECT_EQ(pxr_mpp_element_edge_intersect(mesh, 1, 1, 1, 0.0), -1);
  int crosses = -1;
  // This function returns no status, so a bad element shows up as 0 in the output, the same as no
  // crossing.
  pxr_mpp_element_edge_contact_crosses(mesh, 7, 1, &crosses, 0.0);
  EXPECT_EQ(crosses, 0);
  // With no output to write to, the call only has to return.
  pxr_mpp_element_edge_contact_crosses(mesh, 1, 1, nullptr, 0.0);
}

struct ElementGridTest : ElementEdgeTest {
  // Gathers what one cell holds: elements appear under their number and edges under the negated
  // number, so -1 is edge 1. The set hides repeats, so a value entered twice in a cell would not
  // show.
  std::set<int> cell(int i, int j, int k) const {
    const pxr_xyz_grid *g = mesh->uniform_grid;
    std::set<int> out;
    const int c[3] = {i, j, k};
    // The comma expression makes the callback return true after each insertion, so that the walk
    // goes on to the next value.
    g->cells.for_each_in_cell(g->cells.frame().index(c), [&](int value) { return out.insert(value), true; });
    return out;
  }
  void new_grid() {
    // The unit box is cut in two along each axis, which gives cells of side 0.5 with indices 0 and
    // 1.
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    mesh->uniform_grid = pxr_xyz_grid_new(lo, hi, 8, 2);
  }
};

TEST_F(ElementGridTest, ElementsAndWireEdgesFillTheirCells) {
  // Triangle 2 lies wholly outside the grid's box; edge 1 is on a wire,
  // edge 2 is not and stays out.
  build({{3, 3, 3}, {4, 3, 3}, {3, 4, 3}}, {{1, 2}, {2, 3}});
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 3), 0);
  set_element(2, {4, 5, 6});
  set_element(3, {1, 5, 6});
  // The map from build knows triangle 1 alone, so it is released and built anew once triangles 2
  // and 3 exist.
  pxr_multimap_free(mesh->vertex_elements);
  build_vertex_elements();
  // Triangle 3 is taken out of the map before it is flagged as deleted. It uses vertex 1, inside
  // the grid's box, and must still be missing from every cell checked below.
  for (int v : {1, 5, 6}) pxr_multimap_remove(mesh->vertex_elements, v, 3);
  pxr_mesh_element(mesh, 3).flags |= kPxrElementDeleted;
  const double ends[6] = {0, 0, 0, 1, 0, 0};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 1, 2, ends);
  ASSERT_NE(wire, nullptr);
  // The end vertices get their wire locations first, because the edge's location refers to them by
  // index.
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 1, wire, 0.0), 0);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 2, wire, 1.0), 0);
  ASSERT_EQ(pxr_mesh_edge_add_location_on_wire(mesh, 1, wire, pxr_mesh_vertex(mesh, 1).locations[0],
                                               pxr_mesh_vertex(mesh, 2).locations[0]),
            0);
  new_grid();
  ASSERT_NE(mesh->uniform_grid, nullptr);
  ASSERT_EQ(mesh->uniform_grid->cells.frame().n[0], 2);
  ASSERT_EQ(pxr_mpp_fill_element_grid(mesh), 0);
  locate_and_check();
  // Edge 1 runs along y = 0 from x = 0 to 1 and so passes through the two lower cells with j = 0.
  // Triangle 1 lies in z = 0 and reaches all four cells of that layer, the last one at (0.5, 0.5).
  EXPECT_EQ(cell(0, 0, 0), (std::set<int>{1, -1}));
  EXPECT_EQ(cell(1, 0, 0), (std::set<int>{1, -1}));
  EXPECT_EQ(cell(0, 1, 0), (std::set<int>{1}));
  EXPECT_EQ(cell(1, 1, 0), (std::set<int>{1}));
  // Triangle 2 starts at (3, 3, 3). It is not dropped but filed in the border cell nearest to it,
  // the upper far corner.
  EXPECT_EQ(cell(1, 1, 1), (std::set<int>{2}));
  EXPECT_EQ(cell(0, 0, 1), (std::set<int>{}));
}

TEST_F(ElementGridTest, AllocationFailuresReportMinusFive) {
  build({}, {});
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 40), 0);
  // The elements repeat triangle 1, so they crowd into the same cells and each of those has to
  // hold many entries.
  for (int i = 2; i <= 40; ++i) set_element(i, {1, 2, 3});
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        new_grid();
        // The allocation of the grid itself may be the one that fails, and then there is nothing
        // to fill.
        if (!mesh->uniform_grid) return;
        const int status = pxr_mpp_fill_element_grid(mesh);
        // A failure in the grid's levels only sends walks to the grid.
        if (status == 0 && qv_test::allocation_failed())
          EXPECT_FALSE(mesh->uniform_grid->levels.usable);
        else
          EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
      },
      [&] {
        pxr_xyz_grid_free(mesh->uniform_grid);
        // Clearing the pointer lets each attempt start without a grid, and it is also the state
        // that the last check of this test relies on.
        mesh->uniform_grid = nullptr;
      });
  EXPECT_GT(runs, 1);
  EXPECT_EQ(pxr_mpp_fill_element_grid(mesh), -1);  // no grid
}

// The link holds when each vertex adjacent to both ends of the edge is also the third corner of a
// triangle on that edge. Any other common neighbour would be pinched by the collapse.
struct CollapseLinkTest : ElementEdgeTest {
  // Edge (1, 2) shared by triangles 1 and 2; triangle 3 at vertex 1 and
  // triangle 4 at vertex 2 meet in vertex 5, closing a tube around the edge.
  void tube() {
    add_vertices({{0, 0}, {1, 0}, {0.5, 1}, {0.5, -1}, {0.5, 2}});
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 4), 0);
    set_element(1, {1, 2, 3});
    set_element(2, {2, 1, 4});
    set_element(3, {1, 3, 5});
    set_element(4, {2, 5, 3});
    build_vertex_elements();
  }
  int keeps(int a, int b) {
    // Starting at -1 makes an unwritten answer differ from both 0 and 1.
    int k = -1;
    EXPECT_EQ(pxr_mpp_collapse_keeps_link(mesh, a, b, &k), 0);
    return k;
  }
};

TEST_F(CollapseLinkTest, CommonNeighbourOutsideTheEdgeBreaksTheLink) {
  tube();
  // Vertices 1 and 2 have 3, 4 and 5 as common neighbours. Triangles 1 and 2 account for 3 and 4,
  // but no triangle joins 5 to the edge, so the link is broken, whichever end is named first.
  EXPECT_EQ(keeps(1, 2), 0);
  EXPECT_EQ(keeps(2, 1), 0);
  EXPECT_EQ(keeps(1, 3), 1);  // vertex 5 lies on the triangle of the edge
  // Without triangle 4, vertex 2 is no longer joined to vertex 5. The common neighbours are then 3
  // and 4, both opposite the edge.
  pxr_mesh_element(mesh, 4).flags |= kPxrElementDeleted;
  EXPECT_EQ(keeps(1, 2), 1);
  locate_and_check();
}

TEST_F(CollapseLinkTest, InteriorEdgeOfAFlatPatchKeepsTheLink) {
  // Six triangles around vertex 1 and a second ring beyond vertex 2.
  std::vector<std::array<double, 2>> points{{0, 0}};
  // The ring is vertices 2 to 7 at steps of 60 degrees, starting on the x axis, and the point
  // added after it is vertex 8 at (2, 0).
  for (int i = 0; i < 6; ++i) points.push_back({std::cos(M_PI * i / 3), std::sin(M_PI * i / 3)});
  points.push_back({2, 0});
  add_vertices(points);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 8), 0);
  // The modulo closes the ring: for i = 5 the triangle is (1, 7, 2).
  for (int i = 0; i < 6; ++i) set_element(i + 1, {1, 2 + i, 2 + (i + 1) % 6});
  set_element(7, {2, 8, 3});
  set_element(8, {2, 7, 8});
  build_vertex_elements();
  // The common neighbours of 1 and 2 are 3 and 7, and those of 2 and 3 are 1 and 8. In both cases
  // they are the third corners of the two triangles on the edge.
  EXPECT_EQ(keeps(1, 2), 1);
  EXPECT_EQ(keeps(2, 3), 1);
  locate_and_check();
}

TEST_F(CollapseLinkTest, BadInputAndAllocationFailures) {
  int k = -1;
  EXPECT_EQ(pxr_mpp_collapse_keeps_link(mesh, 1, 2, &k), -1);  // no vertices, no map
  tube();
  EXPECT_EQ(pxr_mpp_collapse_keeps_link(mesh, 0, 2, &k), -1);
  // The tube has five vertices, so 6 is the first invalid number.
  EXPECT_EQ(pxr_mpp_collapse_keeps_link(mesh, 1, 6, &k), -1);
  EXPECT_EQ(pxr_mpp_collapse_keeps_link(mesh, 1, 2, nullptr), -1);
  EXPECT_EQ(pxr_mpp_collapse_keeps_link(nullptr, 1, 2, &k), -1);
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        // Reset on each attempt, so that an answer left by an earlier one cannot satisfy the
        // check.
        k = -1;
        const int status = pxr_mpp_collapse_keeps_link(mesh, 1, 2, &k);
        EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
        if (status == 0) {
          EXPECT_EQ(k, 0);
        }
      },
      [] {});
  EXPECT_GT(runs, 0);
}

}  // namespace
