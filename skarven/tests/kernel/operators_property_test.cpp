// Random local operators on jittered grids: the mesh stays sound and its
// volume constant, whatever the sequence.

#include <random>

#include "skarven/kernel/skv_edge_ops.h"
#include "skarven/kernel/skv_vertex_ops.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

// Runs 6,667 random steps for each of three seeds, each step trying a vertex collapse, a vertex
// relocation, a face flip or an edge removal on a jittered grid. Operators may decline through
// done, so a step need not change anything. Vertex operators need a collected, closed ball and
// edge removal a closed shell; the ball and shell are reused between steps and reset before each
// collection. Validity is checked along the way, volume at the end.
TEST_F(KernelTest, TwentyThousandRandomOperatorsKeepTheMeshSound) {
  skv_op_params edge_params{};
  edge_params.min_volume = 1e-9;
  edge_params.max_ring = 12;
  skv_vertex_op_params vertex_params{};
  vertex_params.min_volume = 1e-9;
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    skv_kernel_delete(kernel);
    kernel = skv_kernel_new(context);
    skv_test::fill_linked(kernel, tetra_kit::jittered_grid(7, 1.0, 0.3, seed));
    // No vertex counts as fixed, so the operators may pick from all of them.
    kernel->nv_fix = 0;
    ASSERT_EQ(skv_compute_tetra_qualities(kernel), 0);
    const double volume = skv_test::total_volume(kernel);
    skv_ball ball{};
    skv_edge_shell shell{};
    ASSERT_EQ(skv_ball_init(&ball, 16), 0);
    ASSERT_EQ(skv_edge_shell_init(&shell, 16), 0);
    std::mt19937 random(seed);
    int done_count[4] = {0, 0, 0, 0};
    for (int step = 0; step < 6667; ++step) {
      // Plain remainders of mt19937 output are used instead of a distribution, so the draws are
      // the same with every standard library.
      const int op = static_cast<int>(random() % 4);
      int done = 0;
      if (op < 2) {
        skv_ball_reset(&ball);
        ball.vertex = 1 + static_cast<int>(random() % static_cast<unsigned>(kernel->nv));
        ball.seed_tetra = 0;
        // A vertex that has lost its tetrahedra keeps its number, so a random pick can hit one.
        if (kernel->vertex_tetra[ball.vertex - 1] == 0) continue;
        int closed = 0;
        ASSERT_EQ(skv_collect_vertex_ball(kernel, &ball, nullptr, &closed), 0);
        if (!closed) continue;
        vertex_params.quality_factor = random() % 2 ? 0.0f : 0.5f;
        if (op == 0) {
          ASSERT_EQ(skv_collapse_vertex(kernel, &ball, &vertex_params, &done), 0);
        } else {
          ASSERT_EQ(skv_relocate_vertex(kernel, &ball, &vertex_params, &done), 0);
        }
      } else {
        const int t = 1 + static_cast<int>(random() % static_cast<unsigned>(kernel->nt));
        // A first vertex of 0 marks a deleted tetrahedron whose slot is still within 1..nt.
        if (skv_tetra_of(kernel, t)[0] == 0) continue;
        const int f = 1 + static_cast<int>(random() % 4);
        edge_params.quality_factor = random() % 2 ? 0.0f : 0.8f;
        if (op == 2) {
          ASSERT_EQ(skv_flip_face(kernel, t, f, &edge_params, &done), 0);
        } else {
          skv_edge_shell_reset(&shell);
          shell.edge_a = skv_tetra_of(kernel, t)[f - 1];
          // f runs from 1 to 4 and the edge joins positions f - 1 and f % 4, so f = 4 gives
          // positions 3 and 0.
          shell.edge_b = skv_tetra_of(kernel, t)[f % 4];
          shell.seed = t;
          int closed = 0;
          ASSERT_EQ(skv_collect_edge_shell(kernel, &shell, nullptr, &closed), 0);
          if (closed) {
            ASSERT_EQ(skv_remove_edge_by_ring_triangulation(kernel, &shell, &edge_params, &done), 0);
          }
        }
      }
      done_count[op] += done;
      // The checker after every change early on, then on a sample.
      if (done && (step < 400 || step % 16 == 0)) {
        ASSERT_EQ(skv_test::check_kernel(kernel), "") << "step " << step << " op " << op;
      }
    }
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
    EXPECT_NEAR(skv_test::total_volume(kernel), volume, 1e-12 * volume);
    // Each operator must succeed at least once per seed, or the checks above would prove nothing
    // about it.
    for (int op = 0; op < 4; ++op) EXPECT_GT(done_count[op], 0) << op;
    skv_ball_free(&ball);
    skv_edge_shell_release(&shell);
  }
}
