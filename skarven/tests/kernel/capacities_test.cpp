// Capacities, preparation for required entities, consolidation and the
// final renumbering.

#include <cmath>
#include <array>
#include <map>

#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

// Arguments run vertices, fixed vertices, edges, faces, tetrahedra, as the message at the end of
// the test confirms. An all-zero request on a new kernel allocates nothing, so the capacities stay
// 0 and the arrays stay null.
TEST_F(KernelTest, ReallocationRules) {
  ASSERT_EQ(skv_reallocate(kernel, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(kernel->nv_max, 0);
  EXPECT_EQ(kernel->coords, nullptr);
  EXPECT_EQ(kernel->tetra_vertices, nullptr);

  ASSERT_EQ(skv_reallocate(kernel, 50, 0, 0, 0, 10), 0);
  // A fixed target above both the request and the capacity forces F + 100.
  ASSERT_EQ(skv_reallocate(kernel, 60, 70, 0, 0, 0), 0);
  // The fixed target 70 exceeds both the request of 60 and the capacity of 50, so the new capacity
  // is 70 + 100 = 170 and not 60.
  EXPECT_EQ(kernel->nv_max, 170);
  EXPECT_EQ(kernel->nv_fix, 70);
  EXPECT_TRUE(said("  forcing 170 -> 70\n"));

  // Grown tetrahedron arrays: qualities -2, marks and tags 0.
  ASSERT_EQ(skv_compute_tetra_qualities(kernel), 0);
  // The optional arrays have to exist before the growth below, or there would be no old contents
  // to keep and no new slots to initialise.
  ASSERT_EQ(skv_next_tetra_mark(kernel), 0);
  ASSERT_EQ(skv_next_tetra_tag16b(kernel), 0);
  ASSERT_EQ(skv_ensure_tetra_flags(kernel), 0);
  // Slot 10 is the last one of the old capacity, so its mark shows whether the growth from 10 to
  // 30 carries existing values over.
  kernel->tetra_marks[10] = kernel->tetra_mark;
  ASSERT_EQ(skv_reallocate(kernel, 0, 0, 0, 0, 30), 0);
  EXPECT_EQ(kernel->nt_max, 30);
  // Slots 11 to 30 are the new ones. Marks and tags are indexed by the tetrahedron number itself,
  // while qualities and flags use the number minus one.
  for (int t = 11; t <= 30; ++t) {
    EXPECT_EQ(kernel->tetra_qualities[t - 1], -2.0f);
    EXPECT_EQ(kernel->tetra_marks[t], 0);
    EXPECT_EQ(kernel->tetra_tags16b[t], 0);
    EXPECT_EQ(kernel->tetra_flags[t - 1], 0);
  }
  EXPECT_EQ(kernel->tetra_marks[10], 1);
  kernel->verbose = 50;
  recorder.messages.clear();
  ASSERT_EQ(skv_reallocate(kernel, 0, 0, 4, 5, 0), 0);
  // The vertex capacity is still 170 here although the previous call asked for 0 vertices: a zero
  // request leaves a capacity as it is.
  EXPECT_TRUE(said("Reallocating memory for 0 (0) vertices 4 edges 5 faces and 0 tetrahedra (170 0 30)\n"));
}

TEST_F(KernelTest, ReservationsOnAnEmptyKernelAndTheirFallback) {
  ASSERT_EQ(skv_reserve_vertices(kernel, 10), 0);
  EXPECT_EQ(kernel->nv_max, 11000);
  ASSERT_EQ(skv_reserve_tetrahedra(kernel, 10), 0);
  EXPECT_EQ(kernel->nt_max, 7000);
  // The count is set by hand, without vertex data. 10990 + 5 = 10995 still fits in 11000, while
  // 10990 + 20 = 11010 does not and triggers growth to 1.1 * 11000 = 12100.
  kernel->nv = 10990;
  ASSERT_EQ(skv_reserve_vertices(kernel, 5), 0);  // fits
  EXPECT_EQ(kernel->nv_max, 11000);
  ASSERT_EQ(skv_reserve_vertices(kernel, 20), 0);
  EXPECT_EQ(kernel->nv_max, 12100);
  // The 1.1 growth fails: the exact need is taken.
  kernel->nt = 7000;
  // The first attempt, 1.1 * 7000 = 7700, meets the failure. The retry asks for 7000 + 5 = 7005
  // and succeeds, so the caller still sees status 0.
  qv_test::fail_allocation_after(0);
  ASSERT_EQ(skv_reserve_tetrahedra(kernel, 5), 0);
  EXPECT_EQ(kernel->nt_max, 7005);
}

TEST_F(KernelTest, PreparationShiftsTheFreeVertices) {
  // 14 vertices, 10 fixed; marked tetrahedron entries keep their sign.
  ASSERT_EQ(skv_reallocate(kernel, 14, 10, 0, 2, 2), 0);
  kernel->nv = 14;
  kernel->nv_bli = 8;
  // Each x coordinate holds the vertex's own old number, which lets the check further down
  // recognise a vertex after it has moved.
  for (int v = 1; v <= 14; ++v) skv_coords_of(kernel, v)[0] = v;
  const int rows[2][4] = {{-12, 7, 11, 13}, {1, 14, 2, 3}};
  std::memcpy(kernel->tetra_vertices, rows, sizeof rows);
  kernel->nt = 2;
  const int faces[2][3] = {{7, 12, 9}, {1, 2, 3}};
  std::memcpy(kernel->faces, faces, sizeof faces);
  kernel->nf = 2;
  kernel->step = 4;
  // Three slots open behind the ten fixed vertices, so free vertices 11 to 14 become 14 to 17. The
  // capacity was exactly 14, which means the call also has to grow the vertex arrays.
  ASSERT_EQ(skv_prepare_required_insertion(kernel, 3, 1, 2), 0);
  EXPECT_EQ(kernel->nv_fix, 13);
  EXPECT_EQ(kernel->nv, 17);
  EXPECT_EQ(kernel->nv_bli, 11);
  // The first slot for a required vertex is the old fixed count plus one, 10 + 1 = 11; slots 11 to
  // 13 are now counted as fixed but are still to be filled.
  EXPECT_EQ(kernel->next_required_slot, 11);
  EXPECT_EQ(kernel->step, 0u);
  EXPECT_EQ(kernel->prepared, 1);
  EXPECT_EQ(kernel->pending_vertices, 3);
  EXPECT_EQ(kernel->pending_edges, 1);
  EXPECT_EQ(kernel->pending_faces, 2);
  // References above 10 gain 3 in magnitude and keep their sign: -12 becomes -15 and 14 becomes
  // 17, while 7, 1, 2 and 3 refer to fixed vertices and stay.
  const int expected[2][4] = {{-15, 7, 14, 16}, {1, 17, 2, 3}};
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kernel->tetra_vertices[4 * t + i], expected[t][i]);
  EXPECT_EQ(skv_face_of(kernel, 1)[1], 15);
  for (int v = 11; v <= 14; ++v) EXPECT_EQ(skv_coords_of(kernel, v + 3)[0], v);
  // The first line already shows the raised fixed count 13 beside the old vertex count 14 and the
  // old nv_bli 8; the second shows the values after the shift.
  EXPECT_TRUE(said("prepare : 0 14 13 8 | 3\n"));
  EXPECT_TRUE(said("prepare : 11 17 13 11\n"));

  // Nothing to add: only the step and the flag change.
  const int nv = kernel->nv;
  // A nonzero step makes the reset visible even though no vertex is added.
  kernel->step = 3;
  ASSERT_EQ(skv_prepare_required_insertion(kernel, 0, 0, 0), 0);
  EXPECT_EQ(kernel->nv, nv);
  EXPECT_EQ(kernel->step, 0u);
}

namespace {

// The coordinates of every tetrahedron and face corner, in order.
std::vector<double> corner_coordinates(const skv_kernel *kernel) {
  // Positions are collected instead of indices, so two results compare equal across a renumbering
  // as long as tetrahedra, faces and their corners keep their order. Tetrahedron entries may be
  // negative, hence the absolute value. The mesh must have no holes, since an entry of 0 names no
  // vertex.
  std::vector<double> out;
  for (int t = 1; t <= kernel->nt; ++t)
    for (int i = 0; i < 4; ++i) {
      const double *p = skv_coords_of(kernel, skv_abs(skv_tetra_of(kernel, t)[i]));
      out.insert(out.end(), p, p + 3);
    }
  for (int f = 1; f <= kernel->nf; ++f)
    for (int i = 0; i < 3; ++i) {
      const double *p = skv_coords_of(kernel, skv_face_of(kernel, f)[i]);
      out.insert(out.end(), p, p + 3);
    }
  return out;
}

// A grid whose first `fixed` vertices are fixed, with faces on a few free
// vertices.
void grid_with_free_faces(skv_kernel *kernel, int fixed, const std::vector<std::array<int, 3>> &faces) {
  skv_test::fill_kernel(kernel, tetra_kit::jittered_grid(4, 1.0, 0.2, 9));
  // This call records the fixed count and provides the face storage that the copy below writes to,
  // so it must come first. A failed assertion leaves only this helper, not the calling test.
  ASSERT_EQ(skv_reallocate(kernel, 0, fixed, 0, static_cast<int>(faces.size()), 0), 0);
  kernel->nv_bli = fixed;
  for (std::size_t f = 0; f < faces.size(); ++f) std::copy(faces[f].begin(), faces[f].end(), skv_face_of(kernel, static_cast<int>(f) + 1));
  kernel->nf = static_cast<int>(faces.size());
}

}  // namespace

TEST_F(KernelTest, ConsolidationMovesFaceVerticesWithoutMovingAnything) {
  // 64 vertices, 30 fixed; faces use free vertices 64 (the last), 40, 31
  // (the first free) and 50, so holes open at the start, middle and end.
  grid_with_free_faces(kernel, 30, {{64, 40, 2}, {31, 40, 50}, {5, 6, 7}});
  // A negated entry checks that renumbering changes the magnitude and keeps the mark.
  skv_tetra_of(kernel, 3)[1] = -skv_tetra_of(kernel, 3)[1];
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
  const std::vector<double> before = corner_coordinates(kernel);
  const int sign = skv_tetra_of(kernel, 3)[1];
  ASSERT_EQ(skv_consolidate_face_vertices(kernel), 0);
  // The faces name four distinct free vertices, 64, 40, 31 and 50; vertex 40 occurs twice but
  // counts once. The fixed count therefore goes from 30 to 34.
  EXPECT_EQ(kernel->nv_fix, 34);
  EXPECT_EQ(kernel->nv, 64);
  EXPECT_EQ(kernel->nv_bli, 34);
  EXPECT_EQ(kernel->consolidated_total, 4);
  for (int f = 1; f <= kernel->nf; ++f)
    for (int i = 0; i < 3; ++i) EXPECT_LE(skv_face_of(kernel, f)[i], kernel->nv_fix);
  EXPECT_EQ(corner_coordinates(kernel), before);
  EXPECT_LT(skv_tetra_of(kernel, 3)[1], 0);
  // Fixed vertices keep their numbers, so the entry must be unchanged exactly when its magnitude
  // is at most 30. An entry of -12, for example, stays -12.
  EXPECT_EQ(skv_tetra_of(kernel, 3)[1] == sign, sign >= -30);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_TRUE(said(" consolidate : 4 vtx toc (30 30 64)\n"));

  // Nothing left to move.
  recorder.messages.clear();
  ASSERT_EQ(skv_consolidate_face_vertices(kernel), 0);
  EXPECT_EQ(recorder.messages.size(), 2u);
}

TEST_F(KernelTest, FinalRenumberingIntoUserUnits) {
  grid_with_free_faces(kernel, 30, {{1, 2, 6}});
  // Internal frame: scale 2, 4, 8 and offsets; eight unused corners ahead.
  const double coef[6] = {2, 1, 4, -3, 8, 0.5};
  std::memcpy(kernel->coef, coef, sizeof coef);
  tetra_kit::TestMesh reference = skv_test::to_test_mesh(kernel);
  const int shift = 8;
  ASSERT_EQ(skv_prepare_required_insertion(kernel, 0, 0, 0), 0);
  ASSERT_EQ(skv_reallocate(kernel, kernel->nv + shift, 0, 1, 0, 0), 0);
  // Copying runs from the last vertex down because source and target ranges overlap. Going
  // upwards, vertex 1 would overwrite vertex 9 before vertex 9 had been moved to 17.
  for (int v = kernel->nv; v >= 1; --v) std::memcpy(skv_coords_of(kernel, v + shift), skv_coords_of(kernel, v), 24);
  kernel->nv += shift;
  kernel->voffset = shift;
  for (int t = 1; t <= kernel->nt; ++t)
    for (int i = 0; i < 4; ++i) skv_tetra_of(kernel, t)[i] += shift;
  skv_face_of(kernel, 1)[0] += shift, skv_face_of(kernel, 1)[1] += shift, skv_face_of(kernel, 1)[2] += shift;
  // Vertex 1 is one of the eight leading corners and vertex 9 is the former vertex 1. The edge is
  // what keeps corner 1 in use, while corners 2 to 8 have no reference left.
  skv_edge_of(kernel, 1)[0] = 1, skv_edge_of(kernel, 1)[1] = 9;  // keeps one corner
  kernel->ne = 1;
  kernel->nv_fix = 30 + shift;
  // The hole is made before the neighbours are built, so the adjacency is computed without
  // tetrahedron 4.
  skv_tetra_of(kernel, 4)[0] = 0;  // a hole
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  int *map = nullptr, old_count = 0;
  ASSERT_EQ(skv_finalize_vertices(kernel, &map, &old_count), 0);
  EXPECT_EQ(old_count, 64 + shift);
  EXPECT_EQ(kernel->voffset, 0);
  // Of 72 vertices the seven unused corners vanish, leaving 65. They all lie in the fixed range,
  // so the fixed count drops from 38 to 31.
  EXPECT_EQ(kernel->nv, 65);
  EXPECT_EQ(kernel->nv_fix, 31);
  EXPECT_EQ(kernel->nv_bli, 31);
  EXPECT_EQ(kernel->nt, reference.ne() - 1);
  ASSERT_NE(map, nullptr);
  // The map is indexed by old vertex number from 1 and holds the new number, or 0 for a dropped
  // vertex. The caller owns it and releases it at the end.
  EXPECT_EQ(map[1], 1);
  for (int c = 2; c <= shift; ++c) EXPECT_EQ(map[c], 0);
  // The coordinates are in user units now, so the transform must be back to scale 1 and offset 0
  // on each axis.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kernel->coef[i], i % 2 == 0 ? 1.0 : 0.0);
  for (int v = shift + 1; v <= old_count; ++v) {
    ASSERT_NE(map[v], 0);
    for (int axis = 0; axis < 3; ++axis) {
      const double internal = reference.coor[static_cast<std::size_t>(3 * (v - shift - 1) + axis)];
      // Inverts internal = scale * user + offset. With scale 2 and offset 1 on the first axis, an
      // internal 3 is a user 1.
      const double user = (internal - coef[2 * axis + 1]) / coef[2 * axis];
      EXPECT_NEAR(skv_coords_of(kernel, map[v])[axis], user, 1e-12 * (1 + std::fabs(user)));
    }
  }
  // Every vertex is used.
  std::vector<int> used(kernel->nv + 1, 0);
  for (int t = 1; t <= kernel->nt; ++t)
    for (int i = 0; i < 4; ++i) used[skv_tetra_of(kernel, t)[i]] = 1;
  // Only the edge refers to the kept corner, so it has to be counted beside the tetrahedra.
  used[skv_edge_of(kernel, 1)[0]] = 1;
  for (int v = 1; v <= kernel->nv; ++v) EXPECT_TRUE(used[v]) << v;
  quorvane_free(map);
}

TEST_F(KernelTest, FinalRenumberingSurvivesEveryAllocationFailure) {
  // A fresh kernel for every run, built the same way each time.
  auto make = [&] {
    // Finalisation rewrites the kernel, so each run needs a newly built one to start from the same
    // state.
    skv_kernel_delete(kernel);
    kernel = skv_kernel_new(context);
    ASSERT_NE(kernel, nullptr);
    grid_with_free_faces(kernel, 30, {{1, 2, 6}, {40, 41, 45}});
    skv_tetra_of(kernel, 7)[0] = 0;
    ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  };
  make();
  int status = 0;
  int *map = nullptr;
  const int runs = qv_test::for_each_allocation_failure(
      [&] { status = skv_finalize_vertices(kernel, &map, nullptr); },
      [&] {
        EXPECT_TRUE(status == 0 || status == -5);
        // A map is handed out exactly on success. Setting the pointer back to null after the free
        // keeps one run's result from being mistaken for the next one's.
        EXPECT_EQ(map == nullptr, status != 0);
        EXPECT_EQ(skv_test::check_kernel(kernel), "");
        quorvane_free(map);
        map = nullptr;
        make();
      });
  EXPECT_GT(runs, 0);
}

// Whatever fails, every array holds at least the capacity recorded for it:
// writing every slot is clean under the address sanitizer.
TEST_F(KernelTest, CapacitiesNeverOutrunTheirStorage) {
  auto touch_everything = [](skv_kernel *k) {
    for (long i = 0; i < 3L * k->nv_max; ++i) k->coords[i] = 0;
    for (int v = 0; v < k->nv_max; ++v) k->vertex_sizes[v] = k->metric[v] = 0, k->vertex_tetra[v] = 0;
    // Marks and tags have one slot more than the capacity, because they are indexed from 1 by
    // number; the loops over them therefore run up to and including the maximum.
    for (int v = 0; v <= k->nv_max; ++v) k->vertex_marks[v] = 0;
    for (long i = 0; i < 4L * k->nt_max; ++i) k->tetra_vertices[i] = k->tetra_neighbours[i] = 0;
    for (int t = 0; t < k->nt_max; ++t) {
      k->tetra_flags[t] = 0;
      k->tetra_circumradii[t] = 0;
      k->tetra_circumcentres[3 * t] = 0;
    }
    for (int t = 0; t <= k->nt_max; ++t) k->tetra_marks[t] = k->tetra_tags16a[t] = k->tetra_tags16b[t] = 0;
    for (int t = 0; t < k->nt_max; ++t) k->tetra_qualities[t] = 0;
    for (long i = 0; i < 3L * k->nf_max; ++i) k->faces[i] = 0;
    for (long i = 0; i < 2L * k->ne_max; ++i) k->edges[i] = 0;
  };
  auto prepare = [&] {
    // The optional arrays are created at this size so that they all take part in the reallocation
    // under test.
    ASSERT_EQ(skv_reallocate(kernel, 20, 5, 4, 4, 20), 0);
    ASSERT_EQ(skv_ensure_metric(kernel), 0);
    ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
    ASSERT_EQ(skv_next_vertex_mark(kernel), 0);
    ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
    ASSERT_EQ(skv_ensure_tetra_flags(kernel), 0);
    ASSERT_EQ(skv_compute_circumspheres(kernel), 0);
    ASSERT_EQ(skv_next_tetra_mark(kernel), 0);
    ASSERT_EQ(skv_next_tetra_tag16a(kernel), 0);
    ASSERT_EQ(skv_next_tetra_tag16b(kernel), 0);
    ASSERT_EQ(skv_compute_tetra_qualities(kernel), 0);
  };
  // Starting from 20 vertices and 20 tetrahedra, the first pair grows the arrays and the second
  // shrinks them. Eight vertices still leave room for the fixed count of 5.
  for (const auto &[vertices, tetrahedra] : {std::pair{400, 900}, std::pair{8, 12}}) {
    const int v = vertices, t = tetrahedra;  // lambdas capture these (clang 14 cannot capture bindings)
    SCOPED_TRACE(testing::Message() << v << " vertices, " << t << " tetrahedra");
    prepare();
    int status = 0;
    // The kernel is not rebuilt between runs, so each attempt continues from whatever sizes the
    // previous failure left behind.
    qv_test::for_each_allocation_failure([&] { status = skv_reallocate(kernel, v, 0, 30, 30, t); },
                                         [&] {
                                           EXPECT_TRUE(status == 0 || status == -5);
                                           touch_everything(kernel);
                                         });
    EXPECT_EQ(kernel->nv_max, v);
    EXPECT_EQ(kernel->nt_max, t);
  }
}

TEST_F(KernelTest, ConsolidationFailsWithoutChangingTheMesh) {
  auto make = [&] {
    skv_kernel_delete(kernel);
    kernel = skv_kernel_new(context);
    ASSERT_NE(kernel, nullptr);
    grid_with_free_faces(kernel, 30, {{64, 40, 2}, {31, 40, 50}});
    ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  };
  make();
  // One reference is enough for all runs, because make builds the same grid from the same
  // arguments.
  const std::vector<double> before = corner_coordinates(kernel);
  int status = 0;
  qv_test::for_each_allocation_failure([&] { status = skv_consolidate_face_vertices(kernel); },
                                       [&] {
                                         EXPECT_TRUE(status == 0 || status == -5);
                                         // The outcome is all or nothing: either the four face
                                         // vertices have joined the fixed range, giving 34, or the
                                         // count is still 30.
                                         EXPECT_EQ(kernel->nv_fix, status == 0 ? 34 : 30);
                                         EXPECT_EQ(corner_coordinates(kernel), before);
                                         EXPECT_EQ(skv_test::check_kernel(kernel), "");
                                         make();
                                       });
}
