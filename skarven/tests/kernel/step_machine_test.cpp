// The step machine: interrupt polls, resumption, the import and the state
// dump.

#include <algorithm>
#include <climits>
#include <cstdio>

#include "quorvane/mesh.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {

// Test double for the interrupt callback. The request to stop goes out through the pointer, while
// the return value stays 0; calls shows whether the machine polled at all.
struct Poll {
  int calls = 0;
  int stop = 0;
  static int callback(int *stop, void *user_data) {
    auto *poll = static_cast<Poll *>(user_data);
    ++poll->calls;
    *stop = poll->stop;
    return 0;
  }
};

// The kit's cube surface as an in-memory core mesh.
quorvane_mesh_t *cube_mesh(quorvane_context_t *context) {
  const tetra_kit::TestSurface cube = tetra_kit::cube_surface();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, static_cast<int>(cube.np()));
  quorvane_mesh_set_triangle_count(mesh, static_cast<int>(cube.nt()));
  // Mesh vertices and triangles count from 1 but the kit's arrays from 0, so vertex v starts at 3
  // * (v - 1).
  for (int v = 1; v <= cube.np(); ++v) quorvane_mesh_set_vertex_coordinates(mesh, v, cube.coor.data() + 3 * (v - 1));
  for (int t = 1; t <= cube.nt(); ++t) {
    const int vertices[3] = {static_cast<int>(cube.tria[3 * (t - 1)]), static_cast<int>(cube.tria[3 * (t - 1) + 1]),
                             static_cast<int>(cube.tria[3 * (t - 1) + 2])};
    quorvane_mesh_set_triangle_vertices(mesh, t, vertices);
  }
  return mesh;
}

// A mesh that only claims counts.
int claimed_vertices = 0;
// Reads a file-level variable, so a test must set claimed_vertices before it runs the import. This
// lets it claim huge counts without storing a single coordinate.
int claim_vertices(int *n, void *) {
  *n = claimed_vertices;
  return 0;
}
int claim_no_triangles(int *n, void *) {
  *n = 0;
  return 0;
}

}  // namespace

// A target equal to or below the current step returns 0 before any poll, so even a pending stop
// would go unnoticed. A null kernel gives -1.
TEST_F(KernelTest, TargetNotAboveTheStepDoesNothing) {
  Poll poll;
  skv_kernel_set_interrupt_callback(kernel, Poll::callback, &poll);
  kernel->step = 5;
  EXPECT_EQ(skv_kernel_run_step(kernel, 5), 0);
  EXPECT_EQ(skv_kernel_run_step(kernel, 2), 0);
  EXPECT_EQ(poll.calls, 0);
  EXPECT_EQ(skv_kernel_run_step(nullptr, 5), -1);
}

// An interrupt returns -200 and leaves step at the last finished step, which is what makes the
// next run resume there. Here the machine stops at 0, runs to 2, stops again at 2 and then goes on
// to 7.
TEST_F(KernelTest, InterruptStopsBeforeTheStepAndTheNextRunRepeatsIt) {
  Poll poll;
  skv_kernel_set_interrupt_callback(kernel, Poll::callback, &poll);
  kernel->input_mesh = cube_mesh(context);
  poll.stop = 1;
  EXPECT_EQ(skv_kernel_run_step(kernel, 5), -200);
  EXPECT_EQ(kernel->interrupted, 1);
  EXPECT_EQ(kernel->step, 0u);
  poll.stop = 0;
  EXPECT_EQ(skv_kernel_run_step(kernel, 2), 0);
  // The flag belongs to the last run: a run that is not stopped clears it.
  EXPECT_EQ(kernel->interrupted, 0);
  EXPECT_EQ(kernel->step, 2u);
  // The cube's 8 vertices plus the 8 places the import keeps ahead of them.
  EXPECT_EQ(kernel->nv, 16);  // step 1 ran
  poll.stop = 1;
  EXPECT_EQ(skv_kernel_run_step(kernel, 5), -200);
  EXPECT_EQ(kernel->step, 2u);
  poll.stop = 0;
  // The machine is under test, not the optimiser: its lightest level.
  kernel->optimisation_level = 1;
  EXPECT_EQ(skv_kernel_run_step(kernel, 7), 0);
  EXPECT_EQ(kernel->step, 7u);
  EXPECT_LE(kernel->nv_recovered, kernel->nv);  // step 5 adds volume vertices after the recovery
  EXPECT_TRUE(said("Inserting required  vertices\n"));
  EXPECT_TRUE(said("Recovering required  entities\n"));
  EXPECT_TRUE(said("Inserting volume vertices - Hybrid FRONTAL \n"));
  EXPECT_TRUE(said("Optimising\n"));
  // Past step 8 the machine stands still.
  EXPECT_EQ(skv_kernel_run_step(kernel, 8), 0);
  EXPECT_EQ(kernel->step, 8u);
  EXPECT_EQ(skv_kernel_run_step(kernel, 9), 0);
  EXPECT_EQ(kernel->step, 8u);
}

TEST_F(KernelTest, ImportOfASurface) {
  kernel->input_mesh = cube_mesh(context);
  ASSERT_EQ(skv_kernel_run_step(kernel, 2), 0);
  const tetra_kit::TestSurface cube = tetra_kit::cube_surface();
  const int n = static_cast<int>(cube.np());
  EXPECT_EQ(kernel->voffset, 8);
  EXPECT_EQ(kernel->nv, n + 8);
  EXPECT_EQ(kernel->nv_fix, n + 8);
  // The 1024 spare places decide for small surfaces: 8 vertices give max(40, 1032) = 1032, and so
  // 4128 tetrahedra. From 257 vertices on, 5 * n is larger.
  EXPECT_EQ(kernel->nv_max, std::max(5 * n, n + 1024));
  EXPECT_EQ(kernel->nt_max, 4 * kernel->nv_max);
  EXPECT_EQ(kernel->nf, cube.nt());
  EXPECT_EQ(kernel->empty, 1);
  EXPECT_EQ(kernel->grid, 64);
  // Face corners shift by the same 8 as the vertices, so input vertex 1 becomes 9 in both.
  for (int f = 1; f <= kernel->nf; ++f)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(skv_face_of(kernel, f)[i], cube.tria[static_cast<std::size_t>(3 * (f - 1) + i)] + 8);
  for (int v = 1; v <= n; ++v)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(skv_coords_of(kernel, v + 8)[c], cube.coor[static_cast<std::size_t>(3 * (v - 1) + c)]);
  // Lowest and highest value for each axis in turn.
  const double extrem[6] = {0, 1, 0, 1, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kernel->extrem[i], extrem[i]);
  EXPECT_TRUE(said("  Reallocation check succeeded\n"));

  // A triangle on a vertex the surface does not have is refused.
  skv_kernel *bad = skv_kernel_new(context);
  bad->input_mesh = cube_mesh(context);
  // n + 1 is the first number past the surface's vertices. It would still fall within the kernel's
  // vertex capacity, so the check has to be against the surface's own count.
  const int outside[3] = {1, 2, n + 1};
  quorvane_mesh_set_triangle_vertices(bad->input_mesh, 5, outside);
  EXPECT_EQ(skv_kernel_run_step(bad, 2), -1);
  // The refused import leaves no faces behind, and step stays at 1, the last step that succeeded.
  EXPECT_EQ(bad->nf, 0);
  EXPECT_EQ(bad->step, 1u);
}

// The first request for 200000 vertices would be 1000000 places and 4000000 tetrahedra, or 64
// million bytes at 16 each. The cap allows 38.4 million, so the import has to lower its capacities
// until the array fits.
TEST_F(KernelTest, ImportRetriesDownToItsBoundsUnderACappedAllocator) {
  claimed_vertices = 200000;
  quorvane_mesh_t *mesh = quorvane_mesh_new(context);
  quorvane_mesh_set_get_vertex_count(mesh, claim_vertices, nullptr);
  quorvane_mesh_set_get_triangle_count(mesh, claim_no_triangles, nullptr);
  kernel->input_mesh = mesh;
  kernel->verbose = 0;
  // The tetrahedron array (16 bytes each) caps the capacity at 2.4 M.
  const std::size_t cap = 16u * 2400000u;
  qv_test::fail_allocations_above(cap);
  const int status = skv_kernel_run_step(kernel, 2);
  // Lifted before the first check, so that the cap bears on the step alone.
  qv_test::fail_allocations_above(0);
  ASSERT_EQ(status, 0);
  EXPECT_LT(kernel->nv_max, 1000000);
  EXPECT_LE(16LL * kernel->nt_max, static_cast<long long>(cap));
  // Guards against giving up too much: steps of 1 % must land within 2 % below the cap.
  EXPECT_GT(16LL * kernel->nt_max, static_cast<long long>(0.98 * cap));  // 1 % steps
  EXPECT_EQ(kernel->nv, 200008);

  // A cap below the bounds: the last failure comes back.
  skv_kernel *small = skv_kernel_new(context);
  small->input_mesh = mesh;
  small->verbose = 0;
  // Room for 600000 tetrahedra goes with 150000 vertices at four to one, fewer than the 200000
  // claimed, so no reduction can succeed.
  qv_test::fail_allocations_above(16u * 600000u);
  EXPECT_EQ(skv_kernel_run_step(small, 2), -5);
  qv_test::fail_allocations_above(0);
  EXPECT_EQ(small->step, 1u);
  EXPECT_EQ(small->empty, 1);
  // Even after the failure the recorded capacity must be one the cap could have granted.
  EXPECT_GE(small->nt_max, 0);
  EXPECT_LE(small->nt_max, 600000);
}

TEST_F(KernelTest, ImportRefusesCapacitiesPastTheIntRange) {
  // The smallest count whose fivefold leaves the int range: 429496730 * 5 = 2147483650, against
  // INT_MAX = 2147483647. The import must answer -5, as for a failed allocation, and leave nv_max
  // at 0.
  claimed_vertices = INT_MAX / 5 + 1;
  quorvane_mesh_t *mesh = quorvane_mesh_new(context);
  quorvane_mesh_set_get_vertex_count(mesh, claim_vertices, nullptr);
  quorvane_mesh_set_get_triangle_count(mesh, claim_no_triangles, nullptr);
  kernel->input_mesh = mesh;
  EXPECT_EQ(skv_kernel_run_step(kernel, 2), -5);
  EXPECT_EQ(kernel->nv_max, 0);
  EXPECT_EQ(kernel->step, 1u);
}

TEST(KernelSizeClass, GridResolutionTable) {
  // The limits belong to the smaller class: 450000 still gives 64, and 450001 gives 100.
  const struct {
    long long count;
    int grid;
  } cases[] = {{0, 64},           {450000, 64},        {450001, 100},        {2000000, 100},
               {2000001, 128},    {4500001, 256},      {10000000, 256},      {10000001, 512}};
  for (const auto &c : cases) EXPECT_EQ(skv_size_class(c.count), c.grid) << c.count;
}

TEST_F(KernelTest, ImportFromTheKernelsOwnArrays) {
  // No coordinates: -1 and the grid chosen.
  EXPECT_EQ(skv_kernel_run_step(kernel, 2), -1);
  // The grid is chosen even though the import fails, and step 1 stays done. The second run below
  // therefore repeats only step 2, on the arrays filled in between.
  EXPECT_EQ(kernel->grid, 64);
  EXPECT_EQ(kernel->step, 1u);
  skv_test::fill_kernel(kernel, tetra_kit::box_five());
  kernel->debug = 1;  // without an input mesh no "skin.mesh"
  ASSERT_EQ(skv_kernel_run_step(kernel, 2), 0);
  EXPECT_EQ(kernel->nv_max, 8 + 1024);
  EXPECT_NE(kernel->tetra_circumradii, nullptr);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_FALSE(said("Writing input mesh to skin.mesh\n"));
  // Needs a working directory without a skin.mesh left over from elsewhere, since the file's
  // absence is the check.
  EXPECT_EQ(std::fopen("skin.mesh", "r"), nullptr);
}

TEST_F(KernelTest, DebugModeDumpsTheStateAfterEveryStep) {
  kernel->input_mesh = cube_mesh(context);
  kernel->debug = 1;
  ASSERT_EQ(skv_kernel_run_step(kernel, 1), 0);
  // The whole list is compared, so a field added to the dump, or moved within it, has to be
  // changed here too.
  const std::vector<std::string> at_ten = {
      "switch 0 -> 1 (1) : 0\n", "nv = 0\n",    "voffset = 0\n", "nv_max = 0\n",   "nv_bli = 0\n",
      "nv_fix = 0\n",           "nf = 0\n",    "nf_max = 0\n",  "ne = 0\n",       "ne_max = 0\n",
      "nt = 0\n",               "nt_max = 0\n", "empty = 0\n",  "grid = 0\n",     "signal = 0\n",
      "ratio = 0.000000e+00\n"};
  EXPECT_EQ(lines(), at_ten);

  // Drops the dump of step 1, so that front() below is the first message of step 2.
  recorder.messages.clear();
  kernel->verbose = 100;
  ASSERT_EQ(skv_kernel_run_step(kernel, 2), 0);
  std::vector<std::string> got = lines();
  // Has to stop the test on failure: got.size() - 3 would wrap around on a shorter list.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got.front(), "Writing input mesh to skin.mesh\n");
  EXPECT_NE(std::find(got.begin(), got.end(), "nv = 16\n"), got.end());
  // Each axis has a scale and an offset; 1 and 0 mean that the coordinates are still those of the
  // input. This dump and the next come only at the higher verbosity, so they are looked up from
  // the end.
  EXPECT_EQ(got[got.size() - 3],
            "coef = \n \t1.000000e+00 0.000000e+00 \n\t1.000000e+00 0.000000e+00 \n\t1.000000e+00 0.000000e+00 \n");
  EXPECT_EQ(got[got.size() - 2],
            "extrem = \n\t0.000000e+00 1.000000e+00 \n\t0.000000e+00 1.000000e+00 \n\t0.000000e+00 1.000000e+00 \n");
  EXPECT_EQ(got.back(), "ratio = 0.000000e+00\n");
  std::FILE *skin = std::fopen("skin.mesh", "r");
  EXPECT_NE(skin, nullptr);
  if (skin) std::fclose(skin);
}

TEST_F(KernelTest, RunsAroundTheSteps) {
  EXPECT_EQ(skv_kernel_mesh_all(kernel, 4), -1);  // nothing to mesh
  kernel->input_mesh = cube_mesh(context);
  // The lightest optimisation: the level is what is checked.
  ASSERT_EQ(skv_kernel_mesh_all(kernel, 1), 0);
  EXPECT_EQ(kernel->optimisation_level, 1);
  EXPECT_EQ(kernel->step, 8u);

  // Set back by hand so that the run with the size function has a step to do; it must go one step
  // on, to 6.
  kernel->step = 5;
  int calls = 0;
  auto size = [](const double *, float *, int, void *user_data) {
    ++*static_cast<int *>(user_data);
    return 0;
  };
  // The counts of the message are those the run starts from.
  const std::string sts = "STS : " + std::to_string(kernel->nv) + " 12 " + std::to_string(kernel->nt) + "\n";
  EXPECT_EQ(skv_kernel_run_with_size_function(kernel, size, &calls), 0);
  EXPECT_EQ(kernel->step, 6u);
  EXPECT_EQ(kernel->optimisation_level, 0);
  // The callback must not outlast the run, because its user data points to a local of this test.
  EXPECT_EQ(kernel->size_callback, nullptr);
  EXPECT_TRUE(said(sts));

  // The required phase consolidates first.
  kernel->step = 0;
  kernel->consolidate_pending = 1;
  EXPECT_EQ(skv_kernel_run_to_recovery(kernel), 0);
  EXPECT_EQ(kernel->consolidate_pending, 0);
  EXPECT_EQ(kernel->signal, 1);
  EXPECT_EQ(kernel->step, 5u);
}

TEST_F(KernelTest, StepThreeEnclosesAnImportedSurfaceAndInsertsItsVertices) {
  kernel->input_mesh = cube_mesh(context);
  kernel->verbose = 0;
  ASSERT_EQ(skv_kernel_run_step(kernel, 4), 0);
  const tetra_kit::TestSurface cube = tetra_kit::cube_surface();
  const int n = static_cast<int>(cube.np());
  // Box and armour first, then the surface's vertices as the fixed ones.
  EXPECT_EQ(kernel->nv_bli, 8 + 488);
  // The import left voffset at 8; step 3 moves it behind the box and armour, to 496. Input vertex
  // 1 is now 497, and with the cube's 8 vertices nv_fix is 504.
  EXPECT_EQ(kernel->voffset, kernel->nv_bli);
  EXPECT_EQ(kernel->nv_fix, kernel->nv_bli + n);
  // Vertices count from 1 but this array from 0; an entry of 0 marks a vertex that no tetrahedron
  // holds.
  for (int v = 1; v <= kernel->nv_fix; ++v) ASSERT_NE(kernel->vertex_tetra[v - 1], 0) << v;
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  // The faces follow their vertices, which keep their places in the frame.
  for (int f = 1; f <= kernel->nf; ++f)
    for (int k = 0; k < 3; ++k) {
      const int v = skv_face_of(kernel, f)[k];
      ASSERT_GT(v, kernel->voffset);
      const int input = static_cast<int>(cube.tria[3 * (f - 1) + k]);
      EXPECT_EQ(v, kernel->voffset + input);
      // The kernel stores scale * x + offset for each axis. The inverse is taken here, and a
      // tolerance allows for the rounding of the way there and back.
      for (int a = 0; a < 3; ++a)
        EXPECT_NEAR((skv_coords_of(kernel, v)[a] - kernel->coef[2 * a + 1]) / kernel->coef[2 * a],
                    cube.coor[3 * (input - 1) + a], 1e-12);
    }
}
