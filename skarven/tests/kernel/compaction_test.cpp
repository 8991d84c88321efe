// Qualities and the compaction of the tetrahedron array.

#include <array>
#include <cmath>
#include <random>

#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {

// nt tetrahedra over four vertices, the given number of holes spread over
// the array (the first `holes` multiples of a stride).
void fill_with_holes(skv_kernel *kernel, int nt, int holes) {
  ASSERT_EQ(skv_reallocate(kernel, 4, 4, 0, 0, nt), 0);
  kernel->nv = 4;
  for (int t = 1; t <= nt; ++t) {
    int *tv = skv_tetra_of(kernel, t);
    tv[0] = 1, tv[1] = 2, tv[2] = 3, tv[3] = 4;
  }
  // Holes must be between 1 and nt. For 10000 holes in 1000000 the stride is 100, giving holes at
  // 1, 101, 201 and so on up to 999901.
  const int stride = nt / holes;
  // A zero first vertex is what marks a hole; the other three entries keep their values.
  for (int h = 0; h < holes; ++h) skv_tetra_of(kernel, 1 + h * stride)[0] = 0;
  kernel->nt = nt;
  // The hole count is stored apart from the rows, so it has to be set to match the rows just
  // zeroed.
  kernel->nt_holes = holes;
}

}  // namespace

TEST_F(KernelTest, CompactionRunsOnlyWhenWorthIt) {
  // The unforced cases sit around one fiftieth of nt. 20000 holes in 1000000 are exactly that
  // share and are skipped, 20001 are compacted, and so are 10001 in 500000, where the share is
  // 10000. Forcing compacts even the 1 percent case.
  const struct {
    int nt, holes;
    bool forced, compacted;
  } cases[] = {
      {1000000, 10000, false, false}, {1000000, 10000, true, true},  {500000, 10001, false, true},
      {1000000, 20000, false, false}, {1000000, 20001, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.holes << " holes in " << c.nt << (c.forced ? " forced" : ""));
    recorder.messages.clear();
    fill_with_holes(kernel, c.nt, c.holes);
    // Null pointers for the old count and the map are accepted when the caller has no numbers of
    // its own to translate.
    const int result = skv_compress_tetrahedra(kernel, c.forced, nullptr, nullptr);
    if (c.compacted) {
      EXPECT_EQ(result, c.nt - c.holes);
      EXPECT_EQ(kernel->nt, c.nt - c.holes);
      EXPECT_EQ(kernel->nt_holes, 0);
      EXPECT_TRUE(said("  compressed " + std::to_string(c.holes) + " tetra\n"));
    } else {
      // A skipped compaction returns 0, not an error, and leaves nt as it was.
      EXPECT_EQ(result, 0);
      EXPECT_EQ(kernel->nt, c.nt);
      EXPECT_TRUE(said("  skipping compression of " + std::to_string(c.holes) + " tetra over " +
                       std::to_string(c.nt) + "\n"));
    }
  }
  kernel->verbose = 9;
  recorder.messages.clear();
  fill_with_holes(kernel, 1000000, 10000);
  skv_compress_tetrahedra_if_worth_plain(kernel);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(KernelTest, CompactionKeepsTheMeshAndMapsEveryLiveNumber) {
  skv_test::fill_kernel(kernel, tetra_kit::jittered_grid(6, 1.0, 0.2, 11));
  // These arrays are all filled before the compaction, so that it has neighbours, vertex links,
  // qualities and tags to carry along with the rows.
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
  ASSERT_EQ(skv_compute_tetra_qualities(kernel), 0);
  ASSERT_EQ(skv_compute_circumspheres(kernel), 0);
  ASSERT_EQ(skv_next_tetra_tag16a(kernel), 0);
  const int nt = kernel->nt;
  // Holes at random and a trailing run of five.
  std::vector<int> hole(nt + 1, 0);
  std::mt19937 random(5);
  // About one in seven is a hole, and the last five always are, so the array also ends in holes.
  // The fixed seed gives the same holes on each run.
  for (int t = 1; t <= nt; ++t) hole[t] = random() % 7 == 0 || t > nt - 5;
  std::vector<std::array<int, 4>> before(nt + 1);
  for (int t = 1; t <= nt; ++t) {
    std::copy(skv_tetra_of(kernel, t), skv_tetra_of(kernel, t) + 4, before[t].begin());
    // Each tag records the tetrahedron's old number, which shows after the move where a row came
    // from. Tags are indexed by t, qualities and flags by t - 1.
    kernel->tetra_tags16a[t] = static_cast<std::uint16_t>(t);
  }
  // The holes as the operators leave them: unlinked from their neighbours.
  ASSERT_EQ(skv_ensure_tetra_flags(kernel), 0);
  int holes = 0;
  for (int t = 1; t <= nt; ++t) {
    kernel->tetra_flags[t - 1] = static_cast<unsigned char>(hole[t]);
    holes += hole[t];
  }
  // This call clears the flagged rows and their links; the hole count is then set from the test's
  // own tally.
  ASSERT_EQ(skv_drop_flagged_tetrahedra(kernel), 0);
  kernel->nt_holes = holes;
  // The qualities are copied under the old numbers, before the compaction moves them.
  std::vector<float> quality(kernel->tetra_qualities, kernel->tetra_qualities + nt);
  int old_count = 0, *map = nullptr;
  // The return value is the number of live tetrahedra. The map goes to the caller, who frees it;
  // it is indexed by old number.
  ASSERT_EQ(skv_compress_tetrahedra_forced(kernel, &old_count, &map), nt - holes);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(old_count, nt);
  for (int t = 1; t <= nt; ++t) {
    if (hole[t]) {
      EXPECT_EQ(map[t], 0) << t;
      continue;
    }
    const int n = map[t];
    // An assertion that stops the test, because n is used as an index right after it.
    ASSERT_TRUE(n >= 1 && n <= kernel->nt) << t;
    EXPECT_TRUE(std::equal(before[t].begin(), before[t].end(), skv_tetra_of(kernel, n)));
    EXPECT_EQ(kernel->tetra_qualities[n - 1], quality[t - 1]);
    EXPECT_EQ(kernel->tetra_tags16a[n], t);
  }
  quorvane_free(map);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  for (int t = 1; t <= kernel->nt; ++t)
    for (int j = 0; j < 4; ++j) {
      // Links must have been renumbered too: each one is 0 for a boundary face or names a live row
      // within the new nt.
      const int n = skv_neighbours_of(kernel, t)[j];
      ASSERT_TRUE(n == 0 || (n <= kernel->nt && skv_tetra_of(kernel, n)[0] != 0));
    }
}

TEST_F(KernelTest, FailedMapLeavesTheArraysUntouched) {
  fill_with_holes(kernel, 100, 10);
  std::vector<int> before(kernel->tetra_vertices, kernel->tetra_vertices + 400);
  int *map = nullptr, old_count = 0;
  // The next allocation fails. The call with -1 lifts this again before the checks below, which
  // may allocate themselves.
  qv_test::fail_allocation_after(0);
  // The failure has to be noticed before any row moves, since a half-compacted array could not be
  // restored without the map.
  EXPECT_EQ(skv_compress_tetrahedra(kernel, 1, &old_count, &map), -5);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(kernel->nt, 100);
  EXPECT_EQ(kernel->nt_holes, 10);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), kernel->tetra_vertices));
}

TEST_F(KernelTest, QualityCacheOfRegularAndSwappedTetrahedra) {
  const double s = std::sqrt(2.0) / 2;
  ASSERT_EQ(skv_reallocate(kernel, 4, 0, 0, 0, 3), 0);
  // With s = sqrt(2) / 2 all six edges have length 2: points 1 and 3 differ by (1, 1, -2s), and 1
  // + 1 + 2 = 4. The tetrahedron is regular and its quality is 1.
  const double points[4][3] = {{1, 0, -s}, {-1, 0, -s}, {0, -1, s}, {0, 1, s}};
  std::memcpy(kernel->coords, points, sizeof points);
  kernel->nv = 4;
  // Row 2 exchanges the last two vertices, which turns the orientation and with it the sign of the
  // quality. Row 3 is a hole although its other entries are valid.
  const int rows[3][4] = {{1, 2, 3, 4}, {1, 2, 4, 3}, {0, 2, 3, 4}};
  std::memcpy(kernel->tetra_vertices, rows, sizeof rows);
  kernel->nt = 3;
  ASSERT_EQ(skv_compute_tetra_qualities(kernel), 0);
  EXPECT_NEAR(kernel->tetra_qualities[0], 1.0f, 1e-6);
  EXPECT_NEAR(kernel->tetra_qualities[1], -1.0f, 1e-6);
  EXPECT_EQ(kernel->tetra_qualities[2], -2.0f);  // a hole keeps "not computed"
}
