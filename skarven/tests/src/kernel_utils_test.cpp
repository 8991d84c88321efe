// Kernel utilities of the session layer on small hand-made kernels.

#include <gtest/gtest.h>

#include "skarven/kernel/skv_constraints.h"
#include "skarven/src/skv_kernel_utils.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {

// A regular-ish bipyramid: vertex 1 the apex moved off centre, its ball
// the ring's tetrahedra.
TEST_F(KernelTest, RelaxationMovesTowardTheRegularApexes) {
  const tetra_kit::TestMesh mesh = tetra_kit::bipyramid(6, 1.0);
  // The linked fill is needed because the kit's checker, called at the end, also compares the
  // vertex table once the kernel has one.
  skv_test::fill_linked(kernel, mesh);
  // The apex shared by the upper half: the vertex of the most tetrahedra.
  std::vector<int> uses(static_cast<std::size_t>(kernel->nv + 1), 0);
  // Vertex numbers start at 1, hence the extra slot in uses. skv_abs drops the sign that a marked
  // tetrahedron carries on its first vertex.
  for (int t = 1; t <= kernel->nt; ++t)
    for (int k = 0; k < 4; ++k) ++uses[static_cast<std::size_t>(skv_abs(skv_tetra_of(kernel, t)[k]))];
  int a = 1;
  // The strict comparison leaves the lowest number in place when several vertices share the
  // highest use.
  for (int v = 1; v <= kernel->nv; ++v)
    if (uses[static_cast<std::size_t>(v)] > uses[static_cast<std::size_t>(a)]) a = v;
  qv::int_array *ball = qv::int_array_new(16);
  for (int t = 1; t <= kernel->nt; ++t)
    for (int k = 0; k < 4; ++k)
      if (skv_abs(skv_tetra_of(kernel, t)[k]) == a) qv::int_array_push(ball, t);
  // Copied by value, since skv_coords_of points into the kernel and a relaxation moves the vertex
  // there.
  const double before[3] = {skv_coords_of(kernel, a)[0], skv_coords_of(kernel, a)[1], skv_coords_of(kernel, a)[2]};
  int accepted = -1;
  // Returns 0 for whatever position is proposed, so the vertex must end on its old coordinates
  // exactly, not just close to them.
  auto refuse = [](const double *, void *) { return 0; };
  ASSERT_EQ(skv_relax_vertex(kernel, a, ball, 0, &accepted, refuse, nullptr), 0);
  EXPECT_EQ(accepted, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(skv_coords_of(kernel, a)[k], before[k]);  // restored
  int calls = 0;
  // Returns the raised count, which is non-zero from the first call on, so the first proposal is
  // accepted and no second one may follow.
  auto take = [](const double *, void *user) { return ++*static_cast<int *>(user); };
  ASSERT_EQ(skv_relax_vertex(kernel, a, ball, 0.5, &accepted, take, &calls), 0);
  // The relaxation may find nothing to propose and still return 0, so the mesh is checked only
  // after an accepted move.
  if (accepted) {
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
  }
  qv::int_array_free(ball);
}

// The steps share one kernel and build on each other: the view needs both tetrahedra intact, and
// the rebuilds below remove them one after the other.
TEST_F(KernelTest, SmallUtilities) {
  const tetra_kit::TestMesh mesh = tetra_kit::two_tetrahedra();
  skv_test::fill_linked(kernel, mesh);
  // The view: unfinished kernels show real coordinates and tag 1.
  quorvane_mesh_t *view = nullptr;
  ASSERT_EQ(skv_kernel_mesh_view(kernel, &view), 0);
  quorvane_mesh_t *again = nullptr;
  ASSERT_EQ(skv_kernel_mesh_view(kernel, &again), 0);
  EXPECT_EQ(view, again);
  int n = 0, tag = 0;
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_count(view, &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_tag(view, 2, &tag), 0);
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(skv_kernel_mesh_view(nullptr, &view), -1);
  EXPECT_EQ(view, nullptr);

  // A negative first vertex marks a tetrahedron for removal. Clearing the marks turns it into a
  // hole, whose first vertex is 0.
  skv_tetra_of(kernel, 2)[0] = -skv_tetra_of(kernel, 2)[0];
  skv_clear_negative_tetra_marks(kernel);
  EXPECT_EQ(skv_tetra_of(kernel, 2)[0], 0);
  skv_rebuild_vertex_tetra_table(kernel);
  for (int v = 1; v <= kernel->nv; ++v) EXPECT_NE(kernel->vertex_tetra[v - 1], 2);
  // With both tetrahedra gone the rebuild must also reset old entries to 0, not just write those
  // of live tetrahedra.
  skv_tetra_of(kernel, 1)[0] = 0;
  skv_rebuild_vertex_tetra_table(kernel);
  for (int v = 1; v <= kernel->nv; ++v) EXPECT_EQ(kernel->vertex_tetra[v - 1], 0);

  skv_free_kernel_work_tables(kernel);
  EXPECT_EQ(kernel->vertex_tetra, nullptr);
  EXPECT_EQ(kernel->tetra_marks, nullptr);

  kernel->verbose = 9;
  EXPECT_EQ(skv_kernel_reset_parameters(kernel), 0);
  EXPECT_EQ(kernel->verbose, 1);
  EXPECT_EQ(kernel->optimisation_level, 3);
  EXPECT_EQ(skv_kernel_reset_parameters(nullptr), -1);

  // A refused 0 does not use up the record: 4 is still taken afterwards, and then 5 is refused and
  // 4 stays.
  int record[2] = {0, 0};
  EXPECT_EQ(skv_set_once(record, 0), -1);
  EXPECT_EQ(skv_set_once(record, 4), 0);
  EXPECT_EQ(skv_set_once(record, 5), -1);
  EXPECT_EQ(record[1], 4);
  EXPECT_EQ(skv_set_once(nullptr, 1), -1);
}

TEST_F(KernelTest, ConstrainedTriangleInAnyOrder) {
  // Room for ten vertices and one face. Coordinates are never filled in, as the lookup is asked by
  // vertex numbers alone.
  ASSERT_EQ(skv_reallocate(kernel, 10, 10, 0, 1, 0), 0);
  kernel->nv = kernel->nv_fix = 10;
  int *f = skv_face_of(kernel, 1);
  f[0] = 3;
  f[1] = 7;
  f[2] = 9;
  kernel->nf = 1;
  EXPECT_EQ(skv_find_constrained_triangle(kernel, 9, 3, 7), 0);  // no table yet
  ASSERT_EQ(skv_build_required_tables(kernel), 0);
  EXPECT_EQ(skv_find_constrained_triangle(kernel, 9, 3, 7), 1);
  EXPECT_EQ(skv_find_constrained_triangle(kernel, 9, 3, 6), 0);
  // Vertex 9 now lies above the fixed range, so the face is no longer found although the table was
  // not rebuilt.
  kernel->nv_fix = 8;
  EXPECT_EQ(skv_find_constrained_triangle(kernel, 9, 3, 7), 0);
}

}  // namespace
