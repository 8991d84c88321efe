// The guarded vertex move on fans of triangles around one vertex.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plexura/tests/mesh_checker.h"
#include "plexura/tests/mesh_fixture.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_move.h"

namespace {

using plexura_test::MeshTest;

// Works on one fan mesh whose centre, vertex 1, is the vertex moved. Call fan() before move(),
// with at most one accepted move per fan, because move() expects a refused vertex to be exactly at
// the origin.
struct MoveTest : MeshTest {
  // Vertex 1 at the origin, vertices 2.. on the unit circle, n triangles
  // (1, i, i + 1) around it with their cached qualities.
  void fan(int n) {
    std::vector<std::array<double, 2>> points{{0, 0}};
    for (int i = 0; i < n; ++i)
      points.push_back({std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n)});
    add_vertices(points);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, n), 0);
    for (int i = 0; i < n; ++i) set_element(i + 1, {1, 2 + i, 2 + (i + 1) % n});
    build_vertex_elements();
    for (int i = 1; i <= n; ++i) pxr_mesh_element_quality(mesh, i);
    // Elements around an accepted move take this stamp, so 5 against 0 shows whether the move was
    // carried through.
    mesh->pass_stamp = 5;
  }
  int move(double x, double y, double z, double min_q, double max_q, double min_dot, double factor) {
    const double to[3] = {x, y, z};
    int moved = -1;
    // A refusal is no error: the status is 0 either way and only moved tells the outcome. The
    // coordinates are compared without tolerance, so a refused move may leave no rounding trace.
    EXPECT_EQ(pxr_mpp_try_move_vertex(mesh, 1, to, &moved, min_q, max_q, min_dot, factor), 0);
    const double *at = pxr_mesh_vertex(mesh, 1).xyz;
    if (moved)
      EXPECT_TRUE(at[0] == x && at[1] == y && at[2] == z);
    else
      EXPECT_TRUE(at[0] == 0 && at[1] == 0 && at[2] == 0);
    return moved;
  }
};

TEST_F(MoveTest, ThresholdsDecide) {
  struct Case {
    const char *name;
    double x, y, z, min_q, max_q, min_dot, factor;
    int moved;
  };
  // The centre is 0.866 from each ring side, so a lift z turns the normals to a cosine of 0.866 /
  // sqrt(0.75 + z * z): 0.866 for 0.5, which passes min_dot 0 but not 0.9, and 0.277 for 3,
  // refused even with min_dot -1. A factor of 0 sets no length limit.
  const Case cases[] = {
      {"small move, strict thresholds", 0.01, 0.0, 0, 0.95, 0.95, 0.9, 0.0, 1},
      {"past the ring flips triangles", 1.5, 0.0, 0, 0, 0, -1, 0.0, 0},
      {"lifted, normals turn to 0.87", 0, 0, 0.5, 0, 0, 0.0, 0.0, 1},
      {"lifted, caller asks 0.9", 0, 0, 0.5, 0, 0, 0.9, 0.0, 0},
      {"lifted far, below 0.3 whatever asked", 0, 0, 3.0, 0, 0, -1, 0.0, 0},
      {"best quality drops", 0.3, 0, 0, 0, 0.99, -1, 0.0, 0},
      {"short move within move_factor", 0.0005, 0, 0, 0, 0, -1, 0.001, 1},
      {"long move beyond move_factor", 0.002, 0, 0, 0, 0, -1, 0.001, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already called SetUp() and will call TearDown() at the end, so this order keeps
    // the calls paired while giving each case a fresh mesh.
    TearDown();
    SetUp();
    fan(6);
    const int moved = move(c.x, c.y, c.z, c.min_q, c.max_q, c.min_dot, c.factor);
    EXPECT_EQ(moved, c.moved);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(pxr_mesh_element(mesh, i).stamp, moved ? 5 : 0);
  }
}

TEST_F(MoveTest, WorstQualityDropAgainstFactor) {
  for (const double factor : {0.95, 0.01}) {
    TearDown();
    SetUp();
    fan(6);
    // Cached worst 0.5 everywhere; the move makes the new worst 0.4.
    const double to[3] = {0.2, 0.1, 0};
    double worst = 2;
    for (int i = 1; i <= 6; ++i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      const double *p[3];
      for (int c = 0; c < 3; ++c) p[c] = e.nodes[c] == 1 ? to : pxr_mesh_vertex(mesh, e.nodes[c]).xyz;
      worst = std::min(worst, pxr_triangle_quality(p[0], p[1], p[2]));
    }
    // Makes the new worst quality 0.8 of the cached one: a min_q of 0.95 refuses that drop, 0.01
    // accepts it.
    for (int i = 1; i <= 6; ++i) pxr_mesh_element(mesh, i).quality = static_cast<float>(worst / 0.8);
    EXPECT_EQ(move(to[0], to[1], to[2], factor, 0, -1, 0), factor < 0.5 ? 1 : 0);
  }
}

TEST_F(MoveTest, QualitiesAfterTheMoveMatchTheNewShape) {
  fan(25);
  ASSERT_EQ(move(0.01, 0.02, 0, 0, 0, -1, 0), 1);
  for (int i = 1; i <= 25; ++i) {
    pxr_element &e = pxr_mesh_element(mesh, i);
    // Copied before the query in the next line recomputes and overwrites the field; the tolerance
    // covers the float storage.
    const float stored = e.quality;
    EXPECT_NEAR(stored, pxr_mesh_element_quality(mesh, i), 1e-6) << i;
    EXPECT_EQ(e.stamp, 5);
  }
}

TEST_F(MoveTest, QuadraticTriangleTurnedInvalidIsRefused) {
  // (0,0), (1,0), (0,1) with its side nodes at the straight middles; the
  // corner moved near the far side leaves the nodes behind it.
  for (const int order : {2, 1}) {
    TearDown();
    SetUp();
    add_vertices({{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}});
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
    set_element(1, {1, 2, 3});
    pxr_element &e = pxr_mesh_element(mesh, 1);
    for (int k = 0; k < 3; ++k) {
      // Side nodes start at slot 4 for a triangle too; node 4 + k is the middle of the side from
      // corner k to the next.
      e.nodes[4 + k] = 4 + k;
      pxr_mesh_vertex(mesh, 4 + k).flags |= kPxrVertexNode;
    }
    e.flags |= kPxrElementNodesMade;
    // At (0.45, 0.45) the straight triangle keeps its orientation, twice its area falling from 1
    // to 0.1, so order 1 accepts the move. Only order 2 takes the side nodes into account and
    // refuses.
    mesh->element_order = order;
    build_vertex_elements();
    pxr_mesh_element_quality(mesh, 1);
    EXPECT_EQ(move(0.45, 0.45, 0, 0, 0, -1, 0), order == 2 ? 0 : 1) << order;
  }
}

TEST_F(MoveTest, SideNodeMovesOnlyWhileItsElementStaysValid) {
  add_vertices({{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}});
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
  set_element(1, {1, 2, 3});
  pxr_element &e = pxr_mesh_element(mesh, 1);
  for (int k = 0; k < 3; ++k) {
    e.nodes[4 + k] = 4 + k;
    pxr_mesh_vertex(mesh, 4 + k).flags |= kPxrVertexNode;
  }
  e.flags |= kPxrElementNodesMade;
  mesh->element_order = 2;
  build_vertex_elements();
  mesh->node_elements = pxr_multimap_new(11, 11, 5, 6);
  ASSERT_NE(mesh->node_elements, nullptr);
  for (int k = 4; k <= 6; ++k) ASSERT_NE(pxr_multimap_add(mesh->node_elements, k, 1), 0);
  struct Case {
    double x, y, factor;
    int moved;
  };
  // Node 5 sits on the side (2, 3) of length sqrt 2.
  for (const Case c : {Case{-0.4, -0.4, 0, 0}, Case{0.55, 0.55, 0, 1}, Case{0.6, 0.6, 0.01, 0}}) {
    // The cases share one mesh, so their order matters: the first is refused, the second accepted,
    // and the third starts from (0.55, 0.55). Its step of 0.071 exceeds 0.01 times the side
    // length, 0.014.
    const double to[3] = {c.x, c.y, 0};
    int moved = -1;
    ASSERT_EQ(pxr_mpp_try_move_vertex(mesh, 5, to, &moved, 0.95, 0.95, 0.9, c.factor), 0);
    EXPECT_EQ(moved, c.moved) << c.x;
  }
  EXPECT_EQ(pxr_mesh_vertex(mesh, 5).xyz[0], 0.55);
}

TEST_F(MoveTest, BadInputGivesTheErrorStatus) {
  fan(6);
  // Neither a triangle nor a quadrangle, so the move ends in an error; moved must still be reset
  // to 0 and the vertex left in place.
  pxr_mesh_element(mesh, 3).corner_count = 5;
  const double to[3] = {0.01, 0, 0};
  int moved = -1;
  EXPECT_EQ(pxr_mpp_try_move_vertex(mesh, 1, to, &moved, 0, 0, -1, 0), -1);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(pxr_mesh_vertex(mesh, 1).xyz[0], 0.0);
  EXPECT_EQ(pxr_mpp_try_move_vertex(mesh, 0, to, &moved, 0, 0, -1, 0), -1);
  EXPECT_EQ(pxr_mpp_try_move_vertex(mesh, 99, to, &moved, 0, 0, -1, 0), -1);
  EXPECT_EQ(pxr_mpp_try_move_vertex(nullptr, 1, to, &moved, 0, 0, -1, 0), -1);
  EXPECT_EQ(pxr_mpp_try_move_vertex(mesh, 1, nullptr, &moved, 0, 0, -1, 0), -1);
  EXPECT_EQ(pxr_mpp_try_move_vertex(mesh, 1, to, nullptr, 0, 0, -1, 0), -1);
}

}  // namespace
