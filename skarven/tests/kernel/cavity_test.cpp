// Delaunay insertion: cavity construction cases, the fill, re-insertion,
// and a property run of random points checked by the kit's checker and an
// empty-sphere test of the test's own.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "skarven/kernel/skv_ball.h"
#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_required.h"
#include "skarven/tests/skv_fixture.h"
#include "common/numerics/vec.h"

using skv_test::KernelTest;

namespace {

// The insertion record that protects nothing.
skv_insertion_params open_params() {
  skv_insertion_params params{};
  params.tolerance = 1e-12;
  // The limits of 2^30 removals are far above the size of any mesh built here, so neither one
  // stops an insertion. The flags stay 0 from the value initialisation.
  params.max_negative_removals = params.max_flat_removals = 1 << 30;
  return params;
}

// Fixture for inserting points one at a time. The order is load, then build, then fill: build
// appends a vertex and collects its cavity, and fill turns that cavity into tetrahedra. When a
// cavity is refused or abandoned, the caller must lower the vertex count again, because build
// leaves the new vertex counted.
struct CavityTest : KernelTest {
  skv_cavity cavity{};
  void TearDown() override {
    skv_cavity_free(&cavity);
    KernelTest::TearDown();
  }
  void load(const tetra_kit::TestMesh &mesh, int extra_vertices) {
    skv_test::fill_kernel(kernel, mesh);
    // build writes its coordinates at the next vertex number without checking the capacity, so
    // room for the extra vertices has to be reserved here.
    ASSERT_EQ(skv_reserve_vertices(kernel, extra_vertices), 0);
    ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
    ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
    ASSERT_EQ(skv_next_tetra_mark(kernel), 0);
    ASSERT_EQ(skv_next_vertex_mark(kernel), 0);
    // The record is initialised without releasing an earlier one, so a test that loads twice must
    // free the cavity in between.
    ASSERT_EQ(skv_cavity_init(&cavity, 111), 0);
  }
  // Adds a vertex at p and builds its cavity; the accepted flag.
  int build(const double p[3], const skv_insertion_params &params) {
    const int v = ++kernel->nv;
    std::copy(p, p + 3, skv_coords_of(kernel, v));
    // No tetrahedron contains the new vertex yet, which the table expresses as 0.
    kernel->vertex_tetra[v - 1] = 0;
    skv_cavity_reset(&cavity);
    cavity.vertex = v;
    // Starting at -1 makes a flag that was not written differ from both a refusal, 0, and an
    // acceptance, 1.
    int accepted = -1;
    EXPECT_EQ(skv_build_cavity(kernel, &cavity, nullptr, &params, &accepted), 0);
    return accepted;
  }
  int fill() {
    int filled = -1;
    EXPECT_EQ(skv_fill_cavity(kernel, &cavity, &filled), 0);
    return filled;
  }
  // Slot numbers are compared as well as topology, so equality means the same tetrahedra in the
  // same places. The vertex table comes last, which a later test relies on to restore it.
  // Coordinates are not included.
  std::vector<int> snapshot() const {
    std::vector<int> s(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt);
    s.insert(s.end(), kernel->tetra_neighbours, kernel->tetra_neighbours + 4 * kernel->nt);
    s.insert(s.end(), kernel->vertex_tetra, kernel->vertex_tetra + kernel->nv);
    return s;
  }
};

// The circumsphere by the test's own solve: centre c with
// 2 (p_i - p_0) . c = |p_i|^2 - |p_0|^2.
void sphere_of(const double *p[4], double c[3], double *r2) {
  // Subtracting the sphere equation of the first corner from the other three leaves a linear
  // system, solved by Cramer's rule. For the origin and the three unit points each row gives 2 c_i
  // = 1, so the centre is (0.5, 0.5, 0.5) and the squared radius 0.75. The corners must not be
  // coplanar, since the determinant is then zero.
  double a[3][3], b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = 0;
    for (int k = 0; k < 3; ++k) {
      a[i][k] = 2 * (p[i + 1][k] - p[0][k]);
      b[i] += p[i + 1][k] * p[i + 1][k] - p[0][k] * p[0][k];
    }
  }
  auto det = [](double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(a);
  for (int k = 0; k < 3; ++k) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = j == k ? b[i] : a[i][j];
    // Column k of the matrix has been replaced by the right-hand side, so this quotient is the
    // centre's coordinate k.
    c[k] = det(m) / d;
  }
  *r2 = 0;
  for (int k = 0; k < 3; ++k) *r2 += (p[0][k] - c[k]) * (p[0][k] - c[k]);
}

// Every face locally Delaunay: the far vertex of each neighbour lies outside
// the sphere (within 1e-9 relative). For a tetrahedrisation of a convex box
// this is the empty-sphere property.
std::string delaunay_fault(const skv_kernel *kernel) {
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    // Holes have a first entry of 0 and define no sphere.
    if (tv[0] <= 0) continue;
    const double *p[4];
    for (int i = 0; i < 4; ++i) p[i] = skv_coords_of(kernel, skv_abs(tv[i]));
    double c[3], r2;
    sphere_of(p, c, &r2);
    for (int j = 0; j < 4; ++j) {
      const int n = skv_neighbours_of(kernel, t)[j];
      if (n == 0) continue;
      // All four corners of the neighbour are tested, including the three shared ones that lie on
      // the sphere itself. The relative slack keeps rounding from reporting those.
      for (int i = 0; i < 4; ++i) {
        const int q = skv_abs(skv_tetra_of(kernel, n)[i]);
        const double *x = skv_coords_of(kernel, q);
        const double d2 = (x[0] - c[0]) * (x[0] - c[0]) + (x[1] - c[1]) * (x[1] - c[1]) + (x[2] - c[2]) * (x[2] - c[2]);
        if (d2 < r2 * (1 - 1e-9)) return "vertex " + std::to_string(q) + " inside the sphere of " + std::to_string(t);
      }
    }
  }
  return "";
}

}  // namespace

TEST_F(CavityTest, OnePointInOneTetrahedronAndNearItsFace) {
  load(tetra_kit::unit_right_tetrahedron(), 2);
  skv_insertion_params params = open_params();
  // The point lies 1e-9 above the face z = 0, well under this tolerance but above the 1e-12 that
  // open_params sets.
  params.tolerance = 1e-6;
  const std::vector<int> before = snapshot();
  const double near_face[3] = {0.2, 0.2, 1e-9};
  EXPECT_EQ(build(near_face, params), 0);
  EXPECT_EQ(cavity.status, 9);  // a seed cannot be dropped
  // The refused vertex is still counted, and the snapshot covers the vertex table up to the count,
  // so it must be removed before comparing.
  --kernel->nv;
  EXPECT_EQ(snapshot(), before);

  const double inside[3] = {0.2, 0.2, 0.2};
  ASSERT_EQ(build(inside, params), 1);
  EXPECT_EQ(cavity.seed_count, 1);
  EXPECT_EQ(cavity.tetra_count, 1);
  EXPECT_EQ(cavity.boundary_face_count, 4);
  ASSERT_EQ(fill(), 1);
  // Each of the four boundary faces is joined to the point, giving four tetrahedra. The total is 4
  // and not 5 because the slot of the removed one is used again.
  EXPECT_EQ(kernel->nt, 4);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_EQ(cavity.face_hash->count, 6);  // the six edges, each a pair of sides
  // Each new tetrahedron has three sides that contain the point, 4 * 3 = 12 in total, and they
  // match up in pairs to six records.
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(cavity.face_hash->records[r].use_count, 2);
}

TEST_F(CavityTest, PointOnASphereIsTakenAndMaxTetrasSkipsTheGrowth) {
  load(tetra_kit::two_tetrahedra(), 4);
  // The spheres must be stored before the test edits one of them, as the edited value is what
  // decides the cavity below.
  ASSERT_EQ(skv_compute_circumspheres(kernel), 0);
  const double p[3] = {0.2, 0.2, 0.2};
  int located = 0;
  for (int t = 1; t <= 2; ++t)
    for (int i = 0; i < 4; ++i) {
      const double *x = skv_coords_of(kernel, skv_tetra_of(kernel, t)[i]);
      // The point lies in the tetrahedron that has the origin as a corner. With two tetrahedra, 3
      // - located is the other one.
      if (x[0] == 0 && x[1] == 0 && x[2] == 0) located = t;
    }
  ASSERT_NE(located, 0);
  const int other = 3 - located;
  const double *centre = kernel->tetra_circumcentres + 3 * (other - 1);
  const double d2 = qv::dist2_3(p, centre);
  // Just outside the other tetrahedron's sphere: not taken.
  kernel->tetra_circumradii[other - 1] = std::nextafter(d2, 0.0);
  ASSERT_EQ(build(p, open_params()), 1);
  EXPECT_EQ(cavity.tetra_count, 1);
  // Building a cavity without filling it leaves the tetrahedra in place, so lowering the count is
  // enough to try the same point again.
  --kernel->nv;
  kernel->tetra_circumradii[other - 1] = d2;  // exactly on it: taken
  ASSERT_EQ(build(p, open_params()), 1);
  EXPECT_EQ(cavity.tetra_count, 2);
  --kernel->nv;
  skv_insertion_params one = open_params();
  // The sphere still holds the point, so without this limit the cavity would again contain two
  // tetrahedra.
  one.max_tetras = 1;
  ASSERT_EQ(build(p, one), 1);
  EXPECT_EQ(cavity.tetra_count, 1);
  ASSERT_EQ(fill(), 1);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

namespace {

// Inserts `count` random points of (0.001, 0.999)^3 into the cube; the
// number inserted.
int insert_random(CavityTest &test, int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> coordinate(0.001, 0.999);
  const skv_insertion_params params = open_params();
  int inserted = 0;
  for (int i = 0; i < count; ++i) {
    // A braced list is evaluated from left to right, so a seed gives the same x, y and z on each
    // run.
    const double p[3] = {coordinate(random), coordinate(random), coordinate(random)};
    // fill runs only for an accepted cavity. Otherwise the vertex number is given back and the
    // next point takes it.
    if (test.build(p, params) == 1 && test.fill() == 1) {
      ++inserted;
    } else {
      --test.kernel->nv;
    }
  }
  return inserted;
}

}  // namespace

TEST_F(CavityTest, RandomPointsGiveADelaunayTetrahedrisation) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    skv_kernel_delete(kernel);
    kernel = skv_kernel_new(context);
    skv_cavity_free(&cavity);
    load(tetra_kit::box_five(), 5000);
    EXPECT_EQ(insert_random(*this, 5000, seed), 5000);
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
    EXPECT_EQ(delaunay_fault(kernel), "");

    // Re-inserting keeps all of it.
    const skv_insertion_params params = open_params();
    // Vertices 1 to 8 are the cube's corners, so 9 to 508 are the first 500 random points.
    for (int v = 9; v < 9 + 500; ++v) {
      int inserted = -1;
      ASSERT_EQ(skv_reinsert_vertex(kernel, v, &params, &inserted), 0);
    }
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
    EXPECT_EQ(delaunay_fault(kernel), "");
  }
  // One seed, one mesh.
  const std::vector<int> first = snapshot();
  skv_kernel_delete(kernel);
  kernel = skv_kernel_new(context);
  skv_cavity_free(&cavity);
  load(tetra_kit::box_five(), 5000);
  insert_random(*this, 5000, 3);
  const skv_insertion_params params = open_params();
  for (int v = 9; v < 9 + 500; ++v) {
    int inserted = -1;
    ASSERT_EQ(skv_reinsert_vertex(kernel, v, &params, &inserted), 0);
  }
  EXPECT_EQ(snapshot(), first);
}

TEST_F(CavityTest, ExistingVertexCountsItsSeedTwice) {
  load(tetra_kit::jittered_grid(5, 1.0, 0.35, 7), 0);
  skv_insertion_params params = open_params();
  int taken = 0;
  qv::int_array *ball = qv::int_array_new(8);
  for (int v = 1; v <= kernel->nv && taken < 5; ++v) {
    // The array is reused for the next vertex, so the previous ball has to be emptied first.
    ball->count = 0;
    if (skv_collect_vertex_tetrahedra(kernel, v, ball) != 0 || ball->count == 0) continue;  // boundary
    const int k = ball->count;
    skv_cavity_reset(&cavity);
    cavity.vertex = v;
    int accepted = 0;
    ASSERT_EQ(skv_build_cavity_from_vertex(kernel, &cavity, &params, &accepted), 0);
    if (!accepted) continue;
    ++taken;
    // With a ball of 20 tetrahedra the expected seed count is 21, as one of them is entered twice.
    EXPECT_EQ(cavity.seed_count, k + 1);
    EXPECT_GT(cavity.tetra_count, k);
    ASSERT_EQ(fill(), 1);
    ASSERT_EQ(skv_test::check_kernel(kernel), "");
  }
  // Boundary vertices and refused cavities are skipped, so this makes sure that at least one
  // vertex was really tested.
  EXPECT_GT(taken, 0);
  qv::int_array_free(ball);
}

TEST_F(CavityTest, ProtectedFixedVertexStaysInTheMesh) {
  // The cube with its centre 9, every tetrahedron an extra seed of a point
  // beside the centre: unprotected, the centre is swallowed.
  load(tetra_kit::box_five(), 2);
  const double centre[3] = {0.5, 0.5, 0.5};
  ASSERT_EQ(build(centre, open_params()), 1);
  ASSERT_EQ(fill(), 1);
  // Raising the fixed count to 9 makes the centre a fixed vertex, which the protection flag used
  // later applies to.
  kernel->nv_fix = kernel->nv;
  qv::int_array *seeds = qv::int_array_new(16);
  // With each live tetrahedron as a seed, the cavity covers the whole cube and the centre ends up
  // without a tetrahedron outside it.
  for (int t = 1; t <= kernel->nt; ++t)
    if (skv_tetra_of(kernel, t)[0] > 0) qv::int_array_push(seeds, t);
  const std::vector<int> before = snapshot();
  const double p[3] = {0.51, 0.52, 0.515};
  auto build_seeded = [&](const skv_insertion_params &params) {
    const int v = ++kernel->nv;
    std::copy(p, p + 3, skv_coords_of(kernel, v));
    kernel->vertex_tetra[v - 1] = 0;
    skv_cavity_reset(&cavity);
    cavity.vertex = v;
    int accepted = -1;
    EXPECT_EQ(skv_build_cavity_with_seeds(kernel, &cavity, seeds, &params, &accepted), 0);
    return accepted;
  };
  ASSERT_EQ(build_seeded(open_params()), 1);
  // The entry of a swallowed vertex is already cleared by the construction, before any fill.
  EXPECT_EQ(kernel->vertex_tetra[9 - 1], 0);
  const int free_count = cavity.tetra_count;
  // Undoes that clearing so the second attempt starts from the same mesh. The count includes the
  // new vertex, so the last nv - 1 snapshot values are the table of the 9 old ones; the copy must
  // come before the count is lowered.
  std::copy(before.end() - (kernel->nv - 1), before.end(), kernel->vertex_tetra);
  --kernel->nv;

  skv_insertion_params params = open_params();
  params.flags = SKV_PROTECT_FIXED_VERTICES;
  const int accepted = build_seeded(params);
  // Either outcome is accepted. A smaller cavity must leave the centre attached to a tetrahedron
  // after the fill, and a refusal must leave the snapshot unchanged.
  if (accepted) {
    EXPECT_LT(cavity.tetra_count, free_count);
    ASSERT_EQ(fill(), 1);
    EXPECT_NE(kernel->vertex_tetra[9 - 1], 0);
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
  } else {
    --kernel->nv;
    EXPECT_EQ(snapshot(), before);  // a refused construction changes nothing
  }
  qv::int_array_free(seeds);
}

TEST_F(CavityTest, MetricTestWithASingularSystemTakesNothing) {
  load(tetra_kit::two_tetrahedra(), 2);
  // The size has to be set before the metric is allocated, because the loop below writes six
  // floats per vertex.
  kernel->metric_size = 6;
  ASSERT_EQ(skv_ensure_metric(kernel), 0);
  const double p[3] = {0.2, 0.2, 0.2};
  // The loop covers the full capacity and not just the current count, so the vertex added next has
  // a metric too.
  for (int v = 1; v <= kernel->nv_max; ++v) {
    float *m = kernel->metric + 6 * (v - 1);
    m[0] = m[2] = m[5] = 1.0f;  // the identity: the Euclidean answer
  }
  skv_cavity_reset(&cavity);
  int v = ++kernel->nv;
  // The vertex is set up by hand because the metric flag must be set after the reset and before
  // the construction, which build leaves no room for.
  std::copy(p, p + 3, skv_coords_of(kernel, v));
  cavity.vertex = v;
  cavity.flags = SKV_CAVITY_USE_METRIC;
  const skv_insertion_params params = open_params();
  int accepted = 0;
  ASSERT_EQ(skv_build_cavity(kernel, &cavity, nullptr, &params, &accepted), 0);
  ASSERT_EQ(accepted, 1);
  EXPECT_EQ(cavity.tetra_count, 2);
  std::fill(kernel->metric, kernel->metric + 6 * kernel->nv_max, 0.0f);  // no finite centre
  // The same vertex is built again without a reset. The count falls from 2 to 1, so the
  // construction starts its lists afresh, and with no usable sphere only the seed remains.
  ASSERT_EQ(skv_build_cavity(kernel, &cavity, nullptr, &params, &accepted), 0);
  ASSERT_EQ(accepted, 1);
  EXPECT_EQ(cavity.tetra_count, 1);
  ASSERT_EQ(fill(), 1);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

TEST_F(CavityTest, FaceHashIsSizedByTheCavityAndReinsertionReusesIt) {
  load(tetra_kit::box_five(), 2000);
  // No block above 1 MB: the cavity record and the fill fit under it.
  qv_test::fail_allocations_above(1 << 20);
  // The cavity made by load came before the limit, so it is replaced by one whose allocations are
  // subject to it.
  skv_cavity_free(&cavity);
  ASSERT_EQ(skv_cavity_init(&cavity, 333), 0);
  ASSERT_EQ(insert_random(*this, 2000, 4), 2000);
  qv_test::fail_allocations_above(0);
  const skv_insertion_params params = open_params();
  int inserted = 0;
  ASSERT_EQ(skv_reinsert_vertex(kernel, 100, &params, &inserted), 0);  // warms the scratch cavity
  // From here the next allocation would fail, so the loop passes only if re-insertion works
  // entirely in memory it already has.
  qv_test::fail_allocation_after(0);
  // The numbers run from 9 to 2008, exactly the inserted vertices, and each is re-inserted five
  // times.
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(skv_reinsert_vertex(kernel, 9 + i % 2000, &params, &inserted), 0);
  qv_test::fail_allocation_after(-1);
  EXPECT_FALSE(qv_test::allocation_failed());
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

TEST_F(CavityTest, ReinsertionAroundTetrahedraKeepsTheMeshDelaunay) {
  load(tetra_kit::box_five(), 2000);
  ASSERT_EQ(insert_random(*this, 2000, 5), 2000);
  qv::int_array *listed = qv::int_array_new(4);
  // Candidates are taken 100 apart, skipping holes, until three are found.
  for (int t = 100; t <= kernel->nt && listed->count < 3; t += 100)
    if (skv_tetra_of(kernel, t)[0] != 0) qv::int_array_push(listed, t);
  ASSERT_EQ(listed->count, 3);
  // The vertices one ring around, by the test's own count.
  std::vector<char> in(static_cast<std::size_t>(kernel->nv) + 1, 0), ring = in;
  for (int i = 0; i < listed->count; ++i)
    for (int k = 0; k < 4; ++k) in[static_cast<std::size_t>(skv_abs(skv_tetra_of(kernel, listed->items[i])[k]))] = 1;
  // This pass reads one array and writes the other. With a single array, vertices marked early
  // would pull in further tetrahedra and the ring would spread beyond one layer.
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    if (tv[0] == 0) continue;
    bool near = false;
    for (int k = 0; k < 4; ++k) near = near || in[static_cast<std::size_t>(skv_abs(tv[k]))];
    for (int k = 0; k < 4 && near; ++k) ring[static_cast<std::size_t>(skv_abs(tv[k]))] = 1;
  }
  const int around = static_cast<int>(std::count(ring.begin(), ring.end(), 1));

  const skv_insertion_params params = open_params();
  const std::vector<int> before = snapshot();
  int count = -1;
  // With zero rings nothing is re-inserted, so the snapshot must match slot for slot.
  ASSERT_EQ(skv_reinsert_vertices_around(kernel, listed, 0, &params, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(snapshot(), before);
  // A Delaunay mesh gives every vertex its own ball back: nothing moves.
  ASSERT_EQ(skv_reinsert_vertices_around(kernel, listed, 1, &params, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_EQ(delaunay_fault(kernel), "");

  // Vertices of the listed tetrahedra nudged (the mesh valid, no longer
  // Delaunay there): some go back in with larger cavities, within the ring.
  for (int i = 0; i < listed->count; ++i) {
    const int v = skv_abs(skv_tetra_of(kernel, listed->items[i])[0]);
    double *p = skv_coords_of(kernel, v);
    const double was[3] = {p[0], p[1], p[2]};
    // Each trial starts from the saved position, so the steps do not add up. The final step of 0
    // puts the vertex back where it was if the larger ones all break the mesh.
    for (double step : {0.02, 0.01, 0.005, 0.0025, 0.0}) {
      p[0] = was[0] + step;
      p[1] = was[1] - step;
      if (skv_test::check_kernel(kernel).empty()) break;
    }
  }
  // Moving vertices leaves the stored spheres out of date, and cavities built from them would not
  // match the new positions.
  ASSERT_EQ(skv_compute_circumspheres(kernel), 0);
  ASSERT_EQ(skv_reinsert_vertices_around(kernel, listed, 1, &params, &count), 0);
  EXPECT_GT(count, 0);
  // The count cannot exceed the vertices of one ring, as found by the independent scan above.
  EXPECT_LE(count, around);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  qv::int_array_free(listed);
}
