// The segment walk on a few tetrahedra whose crossings are known exactly.

#include "skarven/kernel/skv_walk.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {

// A = 1 at the origin under the face (2, 3, 4) of the plane x + y + z =
// 100; `beyond` holds the rest: vertex 5 over the face, and 6 further on
// behind the face (2, 4, 5) when `far`.
tetra_kit::TestMesh chain(const double beyond[3], bool far) {
  tetra_kit::TestMesh m;
  m.add_vertex(0, 0, 0);
  m.add_vertex(100, 0, 0);
  m.add_vertex(0, 100, 0);
  m.add_vertex(0, 0, 100);
  m.add_vertex(beyond[0], beyond[1], beyond[2]);
  m.add_positive(1, 2, 3, 4);
  m.add_positive(5, 2, 3, 4);
  if (far) {
    m.add_vertex(80, 70, 110);
    m.add_positive(6, 2, 4, 5);
  }
  tetra_kit::link_mesh(m);
  return m;
}

// The draw the kernel's generator makes next from `state`.
unsigned next_draw(unsigned state) { return (state * 1103515245u + 12345u) & 0x7fffffffu; }

}  // namespace

TEST_F(KernelTest, WalkReportsEdgesFacesAndExistingEdges) {
  const double over[3] = {90, 90, 90};
  skv_test::fill_linked(kernel, chain(over, true));
  skv_segment_walk walk{};
  walk.start_vertex = 1;
  walk.end_vertex = 2;
  ASSERT_EQ(skv_segment_walk_start(kernel, &walk), 0);
  EXPECT_EQ(walk.kind, SKV_WALK_EDGE_EXISTS);

  // A clean crossing of two faces: certain, and no draw.
  kernel->random_state = 77;
  walk.end_vertex = 6;
  ASSERT_EQ(skv_segment_walk_start(kernel, &walk), 0);
  EXPECT_EQ(walk.kind, SKV_WALK_FACE);
  EXPECT_EQ(walk.outcome_weight, 1.0f);
  EXPECT_EQ(walk.entity_a, 1);
  EXPECT_EQ(walk.entity_b, 2);
  EXPECT_EQ(kernel->random_state, 77);
  ASSERT_EQ(skv_segment_walk_next(kernel, &walk), 0);
  EXPECT_EQ(walk.kind, SKV_WALK_LAST_FACE);
  EXPECT_EQ(walk.entity_a, 2);
  EXPECT_EQ(walk.entity_b, 3);
  EXPECT_EQ(kernel->random_state, 77);
  const skv_segment_walk kept = walk;
  ASSERT_EQ(skv_segment_walk_next(kernel, &walk), 0);  // acts on kind 4 only
  EXPECT_EQ(walk.kind, kept.kind);
  EXPECT_EQ(walk.entity_a, kept.entity_a);

  // Blocked: B behind A, the face opposite A on the boundary.
  skv_kernel_delete(kernel);
  kernel = skv_kernel_new(context);
  tetra_kit::TestMesh lone = chain(over, false);
  lone.add_vertex(-50, -50, -50);
  skv_test::fill_linked(kernel, lone);
  walk.start_vertex = 2;
  walk.end_vertex = 6;
  ASSERT_EQ(skv_segment_walk_start(kernel, &walk), 0);
  EXPECT_EQ(walk.kind, SKV_WALK_NONE);
}

TEST_F(KernelTest, WalkThroughAnEdgeFollowsTheDraw) {
  // From A to (100, 100, 0) the segment meets the edge (2, 3) at its middle.
  const double on_plane[3] = {100, 100, 0};
  skv_test::fill_linked(kernel, chain(on_plane, false));
  int edges = 0;
  std::vector<int> kinds;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    kernel->random_state = static_cast<int>(seed * 7919u);
    const unsigned draw = next_draw(static_cast<unsigned>(kernel->random_state));
    skv_segment_walk walk{};
    walk.start_vertex = 1;
    walk.end_vertex = 5;
    ASSERT_EQ(skv_segment_walk_start(kernel, &walk), 0);
    kinds.push_back(walk.kind);
    if (draw <= 0.9 * 2147483648.0) {
      ASSERT_EQ(walk.kind, SKV_WALK_EDGE) << seed;
      EXPECT_EQ(walk.outcome_weight, 1.0f);
      EXPECT_TRUE((walk.entity_a == 2 && walk.entity_b == 3) || (walk.entity_a == 3 && walk.entity_b == 2));
      ++edges;
    } else {
      ASSERT_EQ(walk.kind, SKV_WALK_LAST_FACE) << seed;
      EXPECT_EQ(walk.outcome_weight, 0.0f);
    }
  }
  EXPECT_GT(edges, 40);
  EXPECT_LT(edges, 60);
  // One seed, one sequence.
  std::vector<int> again;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    kernel->random_state = static_cast<int>(seed * 7919u);
    skv_segment_walk walk{};
    walk.start_vertex = 1;
    walk.end_vertex = 5;
    skv_segment_walk_start(kernel, &walk);
    again.push_back(walk.kind);
  }
  EXPECT_EQ(again, kinds);
}
