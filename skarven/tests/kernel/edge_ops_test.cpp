// Edge removal over bipyramids and wrapped shells, and 2-3 flips, each
// result checked by the kit's checker and the test's own volume sum.

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "skarven/kernel/skv_edge_ops.h"
#include "skarven/kernel/skv_locate.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {

// Parameters with every optional rule at zero. The small positive volume bound refuses flat and
// inverted tetrahedra, and the ring bound defaults to 12.
skv_op_params plain(int max_ring = 12) {
  skv_op_params params{};
  params.min_volume = 1e-10;
  params.max_ring = static_cast<std::uint16_t>(max_ring);
  return params;
}

// Adds one edge shell to the kernel fixture, used again by each collection. It is released before
// the base class tears down, the reverse of the order in which they were set up.
struct EdgeOpsTest : KernelTest {
  skv_edge_shell shell{};
  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_EQ(skv_edge_shell_init(&shell, 4), 0);
  }
  void TearDown() override {
    skv_edge_shell_release(&shell);
    KernelTest::TearDown();
  }
  int collect(int a, int b) {
    // The reset must come before the ends of the edge are set, so that nothing from the previous
    // shell mixes with the new one.
    skv_edge_shell_reset(&shell);
    shell.edge_a = a;
    shell.edge_b = b;
    // Starts at -1 so that a collection which never writes the flag cannot pass for an open or a
    // closed ring.
    int closed = -1;
    EXPECT_EQ(skv_collect_edge_shell(kernel, &shell, nullptr, &closed), 0);
    return closed;
  }
  std::vector<int> rows() const { return {kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt}; }
};

}  // namespace

TEST_F(EdgeOpsTest, RemovalOverRingsOfThreeToThirteen) {
  struct Case {
    int ring;
    bool wrapped;
    int max_ring;
    bool removed;
  };
  std::vector<Case> cases;
  // All rings up to the limit of 12 can be removed; 13 is one too many.
  for (int n = 3; n <= 13; ++n) cases.push_back({n, true, 12, n <= 12});
  cases.push_back({8, true, 7, false});
  // A bare shell: every triangulation has an ear whose two ring edges both
  // face the mesh boundary; the boundary faces stay, so the flip is made.
  cases.push_back({6, false, 12, true});
  cases.push_back({3, false, 12, true});
  // With a limit of 20 a ring of 12 still works and one of 13 is still refused: raising max_ring
  // does not lift the upper bound of 12.
  cases.push_back({12, true, 20, true});
  cases.push_back({13, true, 20, false});
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "ring " << c.ring << (c.wrapped ? " wrapped" : "") << " max " << c.max_ring);
    // A new kernel for each case starts the counters at zero, so the exact values checked below
    // belong to this one attempt.
    skv_kernel_delete(kernel);
    kernel = skv_kernel_new(context);
    skv_test::fill_linked(kernel, c.wrapped ? tetra_kit::wrapped_bipyramid(c.ring, 1.0) : tetra_kit::bipyramid(c.ring, 1.0));
    ASSERT_EQ(collect(1, 2), 1);
    // Copied first, because a successful removal replaces the list in the shell with the new
    // tetrahedra.
    const std::vector<int> old_shell(shell.tetras->items, shell.tetras->items + shell.count);
    const double volume = skv_test::total_volume(kernel);
    const std::vector<int> before = rows();
    const skv_op_params params = plain(c.max_ring);
    int done = -1;
    ASSERT_EQ(skv_remove_edge_by_ring_triangulation(kernel, &shell, &params, &done), 0);
    EXPECT_EQ(kernel->edge_removals_tried, 1);
    EXPECT_EQ(done, c.removed ? 1 : 0);
    if (!c.removed) {
      // A refusal must leave every row exactly as it was.
      EXPECT_EQ(rows(), before);
      continue;
    }
    EXPECT_EQ(kernel->edge_removals_done, 1);
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
    EXPECT_NEAR(skv_test::total_volume(kernel), volume, 1e-12 * volume);
    int t = -1;
    // Status 0 with t = 0 means that the search worked and no tetrahedron holds the edge any more.
    ASSERT_EQ(skv_find_edge_tetra(kernel, 1, 2, &t), 0);
    EXPECT_EQ(t, 0);
    // A ring of n vertices is cut into n - 2 triangles, and each makes one tetrahedron with either
    // end of the old edge. A ring of 7 gives 10.
    ASSERT_EQ(shell.tetras->count, 2 * (c.ring - 2));
    for (int i = 0; i < shell.tetras->count; ++i) {
      const int *tv = skv_tetra_of(kernel, shell.tetras->items[i]);
      EXPECT_GE(skv_orientation(skv_coords_of(kernel, tv[0]), skv_coords_of(kernel, tv[1]), skv_coords_of(kernel, tv[2]),
                                skv_coords_of(kernel, tv[3])),
                params.min_volume);
      // The shell's own tetrahedra are taken first, two by two.
      if (i < std::min<int>(c.ring, 2 * (c.ring - 2))) {
        // Old numbers are used again before new ones: a ring of 7 fills its 7 slots and then takes
        // 3 more.
        EXPECT_EQ(shell.tetras->items[i], old_shell[static_cast<std::size_t>(i)]);
      }
    }
    // Only a ring of 3 shrinks the mesh: three tetrahedra become two, so the third slot turns into
    // a hole.
    if (c.ring == 3) {
      EXPECT_EQ(skv_tetra_of(kernel, old_shell[2])[0], 0);
      EXPECT_EQ(kernel->nt_holes, 1);
    }
  }
}

TEST_F(EdgeOpsTest, FirstFitTakesTheFirstAdmissibleTriangulation) {
  // An irregular ring: the triangulations differ in their worst tetrahedron.
  const int n = 7;
  std::vector<std::array<double, 2>> ring;
  for (int i = 0; i < n; ++i) {
    // The radius varies between 0.65 and 1.35, which makes some triangulations clearly worse than
    // others.
    const double angle = 2 * 3.14159265358979 * i / n, radius = 1 + 0.35 * std::sin(3.0 * i + 1);
    ring.push_back({radius * std::cos(angle), radius * std::sin(angle)});
  }
  // Slot 0 holds the least quality of the first-fit run, slot 1 that of the run which compares all
  // triangulations.
  float worst[2] = {0, 0};
  for (std::uint8_t flags : {SKV_OP_FIRST_FIT, std::uint8_t{0}}) {
    skv_kernel_delete(kernel);
    kernel = skv_kernel_new(context);
    skv_test::fill_linked(kernel, tetra_kit::wrapped_shell(ring, 1.0));
    ASSERT_EQ(collect(1, 2), 1);
    // The ring is saved before the removal, since the new triangles are translated back into
    // places along it.
    std::vector<int> positions(shell.ring->items, shell.ring->items + n);
    skv_op_params params = plain();
    params.flags = flags;
    params.quality_factor = 0.01f;
    int done = 0;
    ASSERT_EQ(skv_remove_edge_by_ring_triangulation(kernel, &shell, &params, &done), 0);
    ASSERT_EQ(done, 1);
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
    // The triangles of the new a-side tetrahedra, as ring positions.
    std::set<std::set<int>> made;
    float least = 2.0f;
    for (int i = 0; i < shell.tetras->count; ++i) {
      least = std::min(least, skv_kernel_tetra_quality(kernel, shell.tetras->items[i]));
      // The new tetrahedra come in pairs over the same triangle, so the odd ones would only repeat
      // it.
      if (i % 2 != 0) continue;
      const int *tv = skv_tetra_of(kernel, shell.tetras->items[i]);
      std::set<int> triangle;
      // The first three vertices are the ring triangle. Each becomes its place in the saved ring
      // plus one, because the table counts positions from 1.
      for (int k = 0; k < 3; ++k)
        triangle.insert(static_cast<int>(std::find(positions.begin(), positions.end(), tv[k]) - positions.begin()) + 1);
      // Sets of sets compare equal whatever the order of the triangles or of their corners.
      made.insert(triangle);
    }
    worst[flags ? 0 : 1] = least;
    if (flags) {
      const skv_ring_table &table = skv_ring_triangulation_table();
      // The first triangulation listed for this ring size. Its range of entries includes both
      // ends, and each entry leads through a second table to the three positions of a triangle.
      const int first = table.ring_size_range[n][0];
      std::set<std::set<int>> tabled;
      for (int e = table.triangulation_range[first][0]; e <= table.triangulation_range[first][1]; ++e) {
        const int *t = table.ring_triangles[table.triangulation_triangles[e]];
        tabled.insert({t[0], t[1], t[2]});
      }
      EXPECT_EQ(made, tabled);
    }
  }
  EXPECT_GT(worst[1], worst[0]);  // the best is better than the first
}

TEST_F(EdgeOpsTest, PreparationFlipsOneFaceOfATooLargeRing) {
  // One vertex above the limit of 12, so the removal cannot run directly. One face flip takes a
  // vertex off the ring and the removal follows, hence one of each in the counters.
  skv_test::fill_linked(kernel, tetra_kit::wrapped_bipyramid(13, 1.0));
  ASSERT_EQ(collect(1, 2), 1);
  const double volume = skv_test::total_volume(kernel);
  const skv_op_params params = plain();
  int done = 0;
  ASSERT_EQ(skv_remove_edge_with_preparation(kernel, &shell, &params, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(kernel->face_flips_done, 1);
  EXPECT_EQ(kernel->edge_removals_done, 1);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_NEAR(skv_test::total_volume(kernel), volume, 1e-12 * volume);
  int t = -1;
  ASSERT_EQ(skv_find_edge_tetra(kernel, 1, 2, &t), 0);
  EXPECT_EQ(t, 0);
}

TEST_F(EdgeOpsTest, FlipsRefusedAndMade) {
  // Two lone tetrahedra: no outer neighbour on either side of any face
  // vertex, so the flip refuses what the bare test accepts.
  skv_test::fill_linked(kernel, tetra_kit::two_tetrahedra());
  skv_op_params params = plain();
  int done = -1;
  // Faces are numbered from 1 and the links from 0. The loop ends because one of the four faces
  // does have a neighbour.
  int shared = 1;
  while (skv_neighbours_of(kernel, 1)[shared - 1] == 0) ++shared;
  ASSERT_EQ(skv_flip_face(kernel, 1, shared, &params, &done), 0);
  EXPECT_EQ(done, 0);
  const int *tv = skv_tetra_of(kernel, 1);
  int face[3], k = 0;
  for (int j = 0; j < 4; ++j)
    if (j != shared - 1) face[k++] = tv[j];
  // q is the vertex of the neighbour that is not on the shared face, so p and q are the ends of
  // the edge a flip would create.
  const int other = skv_neighbours_of(kernel, 1)[shared - 1];
  int q = 0;
  for (int j = 0; j < 4; ++j)
    if (!std::count(face, face + 3, skv_tetra_of(kernel, other)[j])) q = skv_tetra_of(kernel, other)[j];
  // The face as (r0, r1, r2) with (r0, r1, r2, p) positive.
  int r[3] = {face[0], face[1], face[2]};
  const int p = tv[shared - 1];
  if (skv_orientation(skv_coords_of(kernel, r[0]), skv_coords_of(kernel, r[1]), skv_coords_of(kernel, r[2]),
                      skv_coords_of(kernel, p)) < 0)
    std::swap(r[0], r[1]);
  const int apex[2] = {p, q};
  // The shape alone would allow the flip, so the refusal above comes from the missing outer
  // neighbours and not from the geometry.
  EXPECT_EQ(skv_test_flip_configuration(kernel, r, apex, &params), 1);
  // A boundary face.
  int boundary = 1;
  while (skv_neighbours_of(kernel, 1)[boundary - 1] != 0) ++boundary;
  ASSERT_EQ(skv_flip_face(kernel, 1, boundary, &params, &done), 0);
  EXPECT_EQ(done, 0);
  // Refused flips count as tried.
  EXPECT_EQ(kernel->face_flips_tried, 2);
  EXPECT_EQ(kernel->face_flips_done, 0);

  // Interior faces of a jittered grid, flipped wherever acceptable.
  skv_kernel_delete(kernel);
  kernel = skv_kernel_new(context);
  skv_test::fill_linked(kernel, tetra_kit::jittered_grid(4, 1.0, 0.3, 5));
  const double volume = skv_test::total_volume(kernel);
  int made = 0;
  for (int t = 1; t <= 30 && made < 5; ++t)
    for (int f = 1; f <= 4; ++f) {
      const int t2 = skv_neighbours_of(kernel, t)[f - 1];
      if (t2 == 0) continue;
      // Vertex f - 1 lies opposite face f. The matching vertex of the neighbour is found through
      // the link that points back to t.
      const int pv = skv_tetra_of(kernel, t)[f - 1];
      int qv = 0;
      for (int j = 0; j < 4; ++j)
        if (skv_neighbours_of(kernel, t2)[j] == t) qv = skv_tetra_of(kernel, t2)[j];
      ASSERT_EQ(skv_flip_face(kernel, t, f, &params, &done), 0);
      if (!done) continue;
      ++made;
      int holding = 0;
      for (int s = 1; s <= kernel->nt; ++s) {
        const int *sv = skv_tetra_of(kernel, s);
        holding += std::count(sv, sv + 4, pv) && std::count(sv, sv + 4, qv);
      }
      // A 2-3 flip replaces two tetrahedra by three around the new edge from pv to qv. The scan of
      // the whole mesh also shows that no other tetrahedron holds that edge.
      EXPECT_EQ(holding, 3);
      ASSERT_EQ(skv_test::check_kernel(kernel), "");
      // The flip has rewritten tetrahedron t, so its remaining faces are not tried.
      break;
    }
  EXPECT_GT(made, 0);
  EXPECT_EQ(kernel->face_flips_done, made);
  EXPECT_GT(kernel->face_flips_tried, made);
  EXPECT_NEAR(skv_test::total_volume(kernel), volume, 1e-12 * volume);
}

TEST_F(EdgeOpsTest, RegionLimitedFlipsLeaveOtherRegionsAlone) {
  skv_test::fill_linked(kernel, tetra_kit::jittered_grid(5, 1.0, 0.3, 9));
  ASSERT_EQ(skv_next_tetra_tag16a(kernel), 0);
  // Every third tetrahedron belongs to region 2 and the rest to region 1, so the two regions touch
  // throughout the mesh.
  for (int t = 1; t <= kernel->nt; ++t) kernel->tetra_tags16a[t] = static_cast<std::uint16_t>(t % 3 == 0 ? 2 : 1);
  std::vector<std::vector<int>> foreign;
  for (int t = 1; t <= kernel->nt; ++t)
    if (kernel->tetra_tags16a[t] == 2) foreign.emplace_back(skv_tetra_of(kernel, t), skv_tetra_of(kernel, t) + 4);
  const skv_op_params params = plain();
  int made = 0;
  // Flips append tetrahedra. Fixing the bound keeps the loop to the old ones and marks where the
  // new ones begin.
  const int old_nt = kernel->nt;
  for (int t = 1; t <= old_nt; ++t)
    for (int f = 1; f <= 4; ++f) {
      int done = 0;
      ASSERT_EQ(skv_flip_face_in_region(kernel, t, f, 1, &params, &done), 0);
      made += done;
    }
  EXPECT_GT(made, 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  int k = 0;
  for (int t = 1; t <= old_nt; ++t)
    if (kernel->tetra_tags16a[t] == 2 && t % 3 == 0) {
      // The saved rows were stored in the same ascending order, so k runs along with t. Region 2
      // must keep both its vertices and its numbers.
      EXPECT_EQ(std::vector<int>(skv_tetra_of(kernel, t), skv_tetra_of(kernel, t) + 4), foreign[static_cast<std::size_t>(k++)]);
    }
  // Tetrahedra made by the flips carry the tag of the region they were made in.
  for (int t = old_nt + 1; t <= kernel->nt; ++t) EXPECT_EQ(kernel->tetra_tags16a[t], 1);
}
