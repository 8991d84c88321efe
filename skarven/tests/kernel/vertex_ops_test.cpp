// Collapse, move and relocation of a vertex inside its ball.

#include <algorithm>
#include <cmath>

#include "skarven/kernel/skv_vertex_ops.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {

// Checks each vertex operation on a jittered grid against answers the tests work out for
// themselves. The fixture's kernel and ball are shared state: take() fills the ball for one
// vertex, and the operations and least_at() then work from that ball, so it must be collected
// first. first_inner() returns with the ball still holding the vertex it found, which lets a test
// go straight on to an operation. SetUp clears nv_fix, so a test that wants a fixed vertex has to
// raise it itself.
struct VertexOpsTest : KernelTest {
  skv_ball ball{};
  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_EQ(skv_ball_init(&ball, 8), 0);
    skv_test::fill_linked(kernel, tetra_kit::jittered_grid(5, 1.0, 0.3, 11));
    kernel->nv_fix = 0;
  }
  void TearDown() override {
    skv_ball_free(&ball);
    KernelTest::TearDown();
  }
  // The closed ball of v; false for a vertex on the boundary.
  bool take(int v) {
    // The one ball serves vertex after vertex, so what the previous collection left has to be
    // cleared first.
    skv_ball_reset(&ball);
    ball.vertex = v;
    ball.seed_tetra = 0;
    int done = 0;
    EXPECT_EQ(skv_collect_vertex_ball(kernel, &ball, nullptr, &done), 0);
    // A boundary vertex still gives status 0; only done tells it from an inner one.
    return done == 1;
  }
  // Vertices are numbered from 1, which leaves 0 free to mean that no inner vertex was found.
  int first_inner() {
    for (int v = 1; v <= kernel->nv; ++v)
      if (take(v)) return v;
    return 0;
  }
  // The smallest D of the ball with v at p, by the test's own sum.
  double least_at(const double *p) const {
    double least = 1e300;
    for (int i = 0; i < ball.tetrahedra->count; ++i) {
      const int t = ball.tetrahedra->items[i];
      const int *tv = skv_tetra_of(kernel, t);
      const double *q[4];
      // Only the slot holding the ball's vertex takes p, and the slot order is kept because the
      // sign of the orientation depends on it. A tetrahedron that p turns inside out then lowers
      // the minimum below zero.
      for (int k = 0; k < 4; ++k) q[k] = tv[k] == ball.vertex ? p : skv_coords_of(kernel, tv[k]);
      least = std::min(least, skv_orientation(q[0], q[1], q[2], q[3]));
    }
    return least;
  }
};

// Fields not set here are zero from the value-initialisation, quality_ceiling among them.
skv_vertex_op_params params_of(double min_volume, float quality_factor, unsigned char flags = 0) {
  skv_vertex_op_params params{};
  params.min_volume = min_volume;
  params.quality_factor = quality_factor;
  params.flags = flags;
  return params;
}

}  // namespace

TEST_F(VertexOpsTest, FixedVerticesNeverMoveOrGo) {
  const int v = first_inner();
  ASSERT_NE(v, 0);
  // Raising nv_fix to v brings v into the fixed range, which the flag in params then protects.
  kernel->nv_fix = v;
  // The coordinates are saved by value, since a pointer into the kernel would follow any move and
  // the comparison below would hold regardless.
  const double where[3] = {skv_coords_of(kernel, v)[0], skv_coords_of(kernel, v)[1], skv_coords_of(kernel, v)[2]};
  const skv_vertex_op_params params = params_of(1e-12, 0, SKV_KEEP_FIXED_VERTICES);
  int done = -1;
  ASSERT_EQ(skv_collapse_vertex(kernel, &ball, &params, &done), 0);
  EXPECT_EQ(done, 0);
  ASSERT_EQ(skv_relocate_vertex(kernel, &ball, &params, &done), 0);
  EXPECT_EQ(done, 0);
  const double target[3] = {where[0] + 1e-3, where[1], where[2]};
  ASSERT_EQ(skv_move_vertex_to(kernel, &ball, target, &params, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(std::equal(where, where + 3, skv_coords_of(kernel, v)));
  // A collapse sets this entry to 0, so a nonzero value shows that v still belongs to a
  // tetrahedron.
  EXPECT_NE(kernel->vertex_tetra[v - 1], 0);
}

TEST_F(VertexOpsTest, CollapseChoosesByVolumeOrByQuality) {
  // A factor of 0 makes the smallest volume decide; 0.01 makes the worst quality decide.
  for (float quality_factor : {0.0f, 0.01f}) {
    SCOPED_TRACE(quality_factor);
    const skv_vertex_op_params params = params_of(1e-12, quality_factor);
    // Each neighbour in turn through the named collapse on a copy: the
    // smallest new D or the worst new quality it leaves.
    const int v = first_inner();
    ASSERT_NE(v, 0);
    std::vector<int> candidates;
    for (int i = 0; i < ball.tetrahedra->count; ++i)
      for (int k = 0; k < 4; ++k) {
        const int w = skv_tetra_of(kernel, ball.tetrahedra->items[i])[k];
        // Neighbours recur in several tetrahedra of the ball, so each is listed once, in the order
        // met.
        if (w != v && std::find(candidates.begin(), candidates.end(), w) == candidates.end()) candidates.push_back(w);
      }
    int expected = 0;
    double best = -1e300;
    for (int w : candidates) {
      skv_kernel *copy = skv_kernel_new(context);
      // A collapse changes the mesh, so each candidate gets its own kernel. The grid arguments
      // must match those in SetUp, or v and w would name other vertices here.
      skv_test::fill_linked(copy, tetra_kit::jittered_grid(5, 1.0, 0.3, 11));
      copy->nv_fix = 0;
      skv_ball other{};
      ASSERT_EQ(skv_ball_init(&other, 8), 0);
      other.vertex = v;
      int done = 0;
      ASSERT_EQ(skv_collect_vertex_ball(copy, &other, nullptr, &done), 0);
      ASSERT_EQ(skv_collapse_vertex_onto(copy, &other, w, &params, &done), 0);
      // A refused collapse leaves done at 0 and the neighbour takes no part in the choice.
      if (done) {
        double score = 1e300;
        for (int i = 0; i < other.tetrahedra->count; ++i) {
          const int t = other.tetrahedra->items[i];
          const int *tv = skv_tetra_of(copy, t);
          // The list still names the tetrahedra that the collapse removed; they are holes with
          // first vertex 0 and have no volume to measure.
          if (tv[0] == 0) continue;
          const double d = skv_orientation(skv_coords_of(copy, tv[0]), skv_coords_of(copy, tv[1]),
                                           skv_coords_of(copy, tv[2]), skv_coords_of(copy, tv[3]));
          score = std::min(score, quality_factor == 0 ? d : static_cast<double>(skv_kernel_tetra_quality(copy, t)));
        }
        // The candidate with the largest minimum wins. The strict comparison lets the first one
        // met keep a tie.
        if (score > best) {
          best = score;
          expected = w;
        }
      }
      skv_ball_free(&other);
      skv_kernel_delete(copy);
    }
    ASSERT_NE(expected, 0);
    take(v);
    const double volume = skv_test::total_volume(kernel);
    int done = 0;
    ASSERT_EQ(skv_collapse_vertex(kernel, &ball, &params, &done), 0);
    ASSERT_EQ(done, 1);
    // Every surviving tetrahedron of the ball holds the chosen neighbour.
    for (int i = 0; i < ball.tetrahedra->count; ++i) {
      const int *tv = skv_tetra_of(kernel, ball.tetrahedra->items[i]);
      if (tv[0] != 0) {
        EXPECT_TRUE(std::count(tv, tv + 4, expected));
      }
    }
    EXPECT_EQ(kernel->vertex_tetra[v - 1], 0);
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
    // The surviving tetrahedra must fill the same closed ball, so the total volume may differ by
    // rounding only.
    EXPECT_NEAR(skv_test::total_volume(kernel), volume, 1e-12 * volume);
    // The collapse altered the shared kernel, so the second factor needs the full grid again; the
    // copies it is compared with are built from that grid.
    skv_kernel_delete(kernel);
    kernel = skv_kernel_new(context);
    skv_test::fill_linked(kernel, tetra_kit::jittered_grid(5, 1.0, 0.3, 11));
    kernel->nv_fix = 0;
  }
}

TEST_F(VertexOpsTest, MovesAndBacktracking) {
  const int v = first_inner();
  ASSERT_NE(v, 0);
  const double p0[3] = {skv_coords_of(kernel, v)[0], skv_coords_of(kernel, v)[1], skv_coords_of(kernel, v)[2]};
  const skv_vertex_op_params params = params_of(1e-9, 0);
  // A target well outside the ball.
  const double far[3] = {p0[0] + 0.9, p0[1] + 0.8, p0[2] + 0.7};
  int done = -1;
  ASSERT_EQ(skv_move_vertex_to(kernel, &ball, far, &params, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(std::equal(p0, p0 + 3, skv_coords_of(kernel, v)));
  // Backtracking: the first step of 0.01 (single precision) where every D
  // is at least the floor.
  double expected[3] = {0, 0, 0};
  // The step is summed in float to give the same rounded values as the operation, because the
  // result is compared exactly below. At t = 0 the trial point is the target itself, and near t =
  // 0.25 it lies a quarter of the way back to p0.
  float t = 0.0f;
  for (int i = 0; i < 101; ++i, t += 0.01f) {
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = (1 - t) * far[k] + t * p0[k];
    if (least_at(p) >= params.min_volume) {
      std::copy(p, p + 3, expected);
      break;
    }
  }
  ASSERT_EQ(skv_move_vertex_backtracking(kernel, &ball, far, &params, &done), 0);
  ASSERT_EQ(done, 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(skv_coords_of(kernel, v)[k], expected[k]);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

TEST_F(VertexOpsTest, RelocationMarksTheBallsCaches) {
  // Both caches are filled beforehand, so the marks found after the move must have been written by
  // the relocation.
  ASSERT_EQ(skv_compute_tetra_qualities(kernel), 0);
  ASSERT_EQ(skv_compute_circumspheres(kernel), 0);
  const skv_vertex_op_params params = params_of(1e-12, 0);
  const double volume = skv_test::total_volume(kernel);
  int moved = 0;
  for (int v = 1; v <= kernel->nv && moved == 0; ++v) {
    if (!take(v)) continue;
    int done = 0;
    ASSERT_EQ(skv_relocate_vertex(kernel, &ball, &params, &done), 0);
    // A vertex that relocation leaves in place proves nothing about the caches, so the search goes
    // on to the next.
    if (!done) continue;
    moved = v;
    for (int i = 0; i < ball.tetrahedra->count; ++i) {
      const int t = ball.tetrahedra->items[i];
      EXPECT_EQ(kernel->tetra_qualities[t - 1], -2.0f);
      // The array holds squared radii, so -1 cannot be mistaken for a computed value.
      EXPECT_EQ(kernel->tetra_circumradii[t - 1], -1.0);
    }
  }
  EXPECT_NE(moved, 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_NEAR(skv_test::total_volume(kernel), volume, 1e-12 * volume);

  // A ball already better than the ceiling is left alone.
  skv_vertex_op_params ceiling = params;
  // The earlier calls ran with a ceiling of 0 and still moved a vertex, so this small positive
  // value is what stops the relocation.
  ceiling.quality_ceiling = 1e-6f;
  take(moved);
  const double where[3] = {skv_coords_of(kernel, moved)[0], skv_coords_of(kernel, moved)[1], skv_coords_of(kernel, moved)[2]};
  int done = -1;
  ASSERT_EQ(skv_relocate_vertex(kernel, &ball, &ceiling, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(std::equal(where, where + 3, skv_coords_of(kernel, moved)));
}
