// On-demand arrays: marks and tags, the vertex table, neighbours,
// circumspheres, flagged tetrahedra and the debug writers.

#include <tuple>

#include "quorvane/mesh_file.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

// Builds small kernels, has the library create or update one of its optional arrays, and reads the
// slots directly. The index base differs between arrays: marks and 16-bit tags are indexed by the
// tetrahedron number itself, while the vertex table, flags and circumsphere data start at number
// minus one. A first vertex of 0 makes a tetrahedron a hole, and the tests write that by hand to
// see how links and tables react. Arrays must be created by their ensure or next call before a
// test writes into them.
TEST_F(KernelTest, MarksAllocateOnFirstUseAndRestartPastTheirBound) {
  ASSERT_EQ(skv_reallocate(kernel, 10, 0, 0, 0, 20), 0);
  ASSERT_EQ(kernel->tetra_marks, nullptr);
  ASSERT_EQ(skv_next_tetra_mark(kernel), 0);
  ASSERT_NE(kernel->tetra_marks, nullptr);
  EXPECT_EQ(kernel->tetra_mark, 1);

  // An old mark is planted at the bound. If the restart at 1 left it in place, it could match
  // again once the counter climbed back.
  kernel->tetra_marks[20] = 2000000000;
  kernel->tetra_mark = 2000000000;
  ASSERT_EQ(skv_fresh_tetra_mark(kernel), 0);  // would pass 2,000,000,000
  EXPECT_EQ(kernel->tetra_mark, 1);
  EXPECT_EQ(kernel->tetra_marks[20], 0);

  ASSERT_EQ(skv_next_tetra_tag16a(kernel), 0);
  // The same restart applies to the 16-bit tags, whose bound of 65000 still fits in 16 bits.
  kernel->tetra_tags16a[3] = 65000;
  kernel->tetra_tag16a = 65000;
  ASSERT_EQ(skv_fresh_tetra_tag16a(kernel), 0);
  EXPECT_EQ(kernel->tetra_tag16a, 1);
  EXPECT_EQ(kernel->tetra_tags16a[3], 0);

  // Grown arrays keep their marks and clear the new slots.
  kernel->tetra_marks[20] = 1;
  // The current mark is 1, so slot 20 must still count as marked, and slot 40 must not by chance.
  ASSERT_EQ(skv_reallocate(kernel, 0, 0, 0, 0, 40), 0);
  EXPECT_EQ(kernel->tetra_marks[20], 1);
  EXPECT_EQ(kernel->tetra_marks[40], 0);
}

TEST_F(KernelTest, VertexTableHoldsTheLastTetrahedron) {
  ASSERT_EQ(skv_reallocate(kernel, 20, 0, 0, 0, 10), 0);
  kernel->nv = 20;
  kernel->nt = 8;
  for (int t = 1; t <= 8; ++t) {
    int *tv = skv_tetra_of(kernel, t);
    // Tetrahedron 1 gets vertices 9 to 12 and tetrahedron 8 gets 16 to 19, so vertex 5 appears
    // only where it is written in below.
    const int vertices[4] = {t + 8, t + 9, t + 10, t + 11};
    std::copy(vertices, vertices + 4, tv);
  }
  skv_tetra_of(kernel, 3)[2] = 5;
  skv_tetra_of(kernel, 7)[1] = -5;  // a marked entry counts by its value
  skv_tetra_of(kernel, 8)[0] = 0;   // a hole counts for nothing
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
  // Tetrahedra 3 and 7 both hold vertex 5, and the higher number stays in the table.
  EXPECT_EQ(kernel->vertex_tetra[5 - 1], 7);
  EXPECT_EQ(kernel->vertex_tetra[1 - 1], 0);
  // Vertex 18 is in tetrahedra 7 and 8, so with 8 a hole the entry falls back to 7. Vertex 19 is
  // in 8 alone and gets 0.
  EXPECT_EQ(kernel->vertex_tetra[18 - 1], 7);  // tetrahedron 8 is a hole
  EXPECT_EQ(kernel->vertex_tetra[19 - 1], 0);
}

TEST_F(KernelTest, NeighboursOfTheFiveTetrahedronBox) {
  const tetra_kit::TestMesh box = tetra_kit::box_five();
  skv_test::fill_kernel(kernel, box);
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  // The expected links are a flat list of four per tetrahedron: face 2 of tetrahedron 2 is at 4 *
  // 1 + 1 = 5.
  for (int t = 1; t <= 5; ++t)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(skv_neighbours_of(kernel, t)[j], box.neig[static_cast<std::size_t>(4 * (t - 1) + j)])
          << "tetrahedron " << t << " face " << j + 1;
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

TEST_F(KernelTest, NeighboursAndCircumspheresOfAGrid) {
  skv_test::fill_kernel(kernel, tetra_kit::jittered_grid(5, 1.0, 0.2, 3));
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  ASSERT_EQ(skv_compute_circumspheres(kernel), 0);
  for (int t = 1; t <= kernel->nt; ++t) {
    const double *c = kernel->tetra_circumcentres + 3 * (t - 1);
    for (int i = 0; i < 4; ++i) {
      const double *p = skv_coords_of(kernel, skv_tetra_of(kernel, t)[i]);
      const double d2 = (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]);
      // The stored value is the squared radius enlarged by a factor of 1.00000002, so the measured
      // squared distance is scaled alike before comparing.
      ASSERT_NEAR(d2 * 1.00000002, kernel->tetra_circumradii[t - 1], 1e-12);
    }
  }
}

TEST_F(KernelTest, NeighbourBuildFailsCleanly) {
  skv_test::fill_kernel(kernel, tetra_kit::jittered_grid(4, 1.0, 0.2, 3));
  int status = 0;
  qv_test::for_each_allocation_failure([&] { status = skv_ensure_neighbours(kernel); },
                                       [&] {
                                         // A round may also succeed, and then there is no failure
                                         // to check.
                                         if (status != 0) {
                                           EXPECT_EQ(status, -5);
                                           EXPECT_EQ(kernel->tetra_neighbours, nullptr);
                                         }
                                         // The array is released after each round so that the next
                                         // build starts without one.
                                         skv_free_neighbours(kernel);
                                       });
}

TEST_F(KernelTest, DroppingFlaggedTetrahedraUnlinksThem) {
  skv_test::fill_kernel(kernel, tetra_kit::box_five());
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
  // Without flags only links to holes go.
  skv_tetra_of(kernel, 1)[0] = 0;
  ASSERT_EQ(skv_drop_flagged_tetrahedra(kernel), 0);
  EXPECT_EQ(skv_neighbours_of(kernel, 3)[3], 0);
  EXPECT_EQ(skv_neighbours_of(kernel, 3)[1], 2);
  ASSERT_EQ(skv_ensure_tetra_flags(kernel), 0);
  // The flag alone changes nothing in the mesh; the next call turns tetrahedron 2 into a hole and
  // clears what pointed to it.
  kernel->tetra_flags[2 - 1] = 1;
  ASSERT_EQ(skv_drop_flagged_tetrahedra(kernel), 0);
  EXPECT_EQ(skv_tetra_of(kernel, 2)[0], 0);
  EXPECT_EQ(skv_neighbours_of(kernel, 3)[1], 0);
  EXPECT_EQ(kernel->vertex_tetra[4 - 1], 0);  // vertex 4 was in tetrahedron 2 only
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

TEST_F(KernelTest, RegionWriterTakesTheTaggedTetrahedra) {
  skv_test::fill_kernel(kernel, tetra_kit::box_five());
  ASSERT_EQ(skv_next_tetra_tag16a(kernel), 0);
  kernel->tetra_tags16a[3] = 1;
  kernel->tetra_tags16a[5] = 1;
  ASSERT_EQ(skv_write_tetrahedra_mesh(kernel, 1, "a.mesh"), 0);
  // No tetrahedron carries tag 9, yet the call succeeds and writes a readable mesh with nothing in
  // it.
  ASSERT_EQ(skv_write_tetrahedra_mesh(kernel, 9, "none.mesh"), 0);
  // Tetrahedra 3 and 5 have eight corners but five distinct vertices, so shared ones are written
  // once and unused ones left out.
  for (const auto &[name, vertices, tetrahedra] :
       {std::tuple{"a.mesh", 5, 2}, std::tuple{"none.mesh", 0, 0}}) {
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, name);
    ASSERT_NE(mesh, nullptr) << name;
    // Starting at -1 keeps a count that was never filled in from passing as the 0 expected of the
    // empty mesh.
    int nv = -1, nt = -1;
    quorvane_mesh_get_vertex_count(mesh, &nv);
    quorvane_mesh_get_tetrahedron_count(mesh, &nt);
    EXPECT_EQ(nv, vertices) << name;
    EXPECT_EQ(nt, tetrahedra) << name;
    quorvane_mesh_delete(mesh);
  }
  EXPECT_EQ(skv_write_kernel_mesh(kernel, "all.mesh"), 0);
}
