// The steps of a split over a kernel: the near-cut filter, the sides, the
// band around the cut and the interface smoothing.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "quorvane/skarven.h"
#include "skarven/src/skv_phases.h"
#include "skarven/src/skv_split_grid.h"
#include "skarven/tests/skv_fixture.h"

namespace {

using skv_test::KernelTest;

struct SplitStepsTest : KernelTest {
  // The unit cube's grid of n vertices a side, linked, no box vertex.
  void grid(int n) {
    const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
    skv_test::fill_linked(kernel, tetra_kit::box_grid(a, b, n, n, n));
    kernel->voffset = 0;
  }
  std::vector<unsigned char> sides(const skv_cut_plane &cut) {
    std::vector<unsigned char> side(static_cast<std::size_t>(kernel->nt) + 1, 9);
    skv_split_tetra_sides(kernel, cut, side.data());
    return side;
  }
  std::array<double, 3> barycentre(int t) const {
    std::array<double, 3> b{0, 0, 0};
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 3; ++c) b[c] += 0.25 * skv_coords_of(kernel, skv_abs(skv_tetra_of(kernel, t)[k]))[c];
    return b;
  }
};

}  // namespace

TEST(SplitSteps, NearCutFilterByDistanceMetricAndGrid) {
  // A grid over [0, 10] x [0, 1] x [0, 1] across the cut x = 5.
  double rows[3][3];
  const double axis[3] = {1, 0, 0};
  skv_split_frame(axis, rows);
  skv_split_grid *grid = skv_split_grid_new(rows[0], rows[1], rows[2]);
  ASSERT_NE(grid, nullptr);
  for (const auto &p : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{10, 1, 1}})
    skv_split_grid_add_sample(grid, p.data(), 0.5);
  ASSERT_EQ(skv_split_grid_finish(grid), 0);
  skv_cut_plane cut{{5, 0.5, 0.5}, {1, 0, 0}, 0, grid};
  // The band's edge lies b sizes from the cut: 0.5 b here.
  const double b = kSkvCutBand;
  const double near_cut[3] = {5 + 0.25 * b, 0.5, 0.5};
  const int cell = skv_split_grid_strict_index(grid, near_cut);
  ASSERT_GE(cell, 0);
  const std::array<double, 3> at_cell{near_cut[0], near_cut[1], near_cut[2]};
  struct Row {
    const char *name;
    std::array<double, 3> point;
    std::vector<float> metric;
    unsigned flags;  // of the cell of `near_cut`
    int rejected;
  } rows_of_cases[] = {
      {"the band's width away passes", {5 + 0.5 * b, 0.5, 0.5}, {0.5f}, 0, 0},
      {"beyond the band", {5 + 0.5 * b + 0.01, 0.5, 0.5}, {0.5f}, 0, 1},
      {"the other side, within", {5 - 0.25 * b, 0.5, 0.5}, {0.5f}, 0, 0},
      {"outside the grid", {5, 3, 0.5}, {0.5f}, 0, 1},
      {"a boundary box only", at_cell, {0.5f}, SKV_CELL_BOUNDARY, 1},
      {"a boundary box in the crossing zone", at_cell, {0.5f}, SKV_CELL_BOUNDARY | SKV_CELL_CROSSING, 0},
      {"the layer bit", at_cell, {0.5f}, 0x02, 1},
      // metric 1/h^2 with h = 0.5: b units are 0.5 b lengths
      {"anisotropic within", {5 + 0.5 * b - 0.1, 0.5, 0.5}, {4, 0, 4, 0, 0, 4}, 0, 0},
      {"anisotropic beyond", {5 + 0.5 * b + 0.2, 0.5, 0.5}, {4, 0, 4, 0, 0, 4}, 0, 1},
      {"a zero form: the grid alone", {9.5, 0.5, 0.5}, {0, 0, 0, 0, 0, 0}, 0, 0},
  };
  for (auto &r : rows_of_cases) {
    grid->flags[cell] = r.flags;
    EXPECT_EQ(skv_near_cut_filter(r.point.data(), r.metric.data(), static_cast<int>(r.metric.size()), &cut), r.rejected)
        << r.name;
  }
  grid->flags[cell] = 0;
  skv_split_grid_delete(grid);
}

TEST_F(SplitStepsTest, SidesBandAndSmoothing) {
  grid(4);
  // A barycentre exactly on the plane is on the first side; across it,
  // the second.
  const std::array<double, 3> b = barycentre(1);
  skv_cut_plane cut{{b[0], b[1], b[2]}, {1, 0, 0}, 0, nullptr};
  std::vector<unsigned char> side = sides(cut);
  EXPECT_EQ(side[1], 1);
  for (int t = 1; t <= kernel->nt; ++t) EXPECT_EQ(side[t], barycentre(t)[0] >= b[0] ? 1 : 2) << t;
  // Band: with 0 rings, the tetrahedra whose four vertices are used by
  // both sides; each ring only adds.
  std::vector<int> both(static_cast<std::size_t>(kernel->nv) + 1, 0);
  for (int t = 1; t <= kernel->nt; ++t)
    for (int k = 0; k < 4; ++k) both[skv_abs(skv_tetra_of(kernel, t)[k])] |= side[t];
  std::vector<int> expected;
  for (int t = 1; t <= kernel->nt; ++t) {
    bool all = true;
    for (int k = 0; k < 4; ++k) all = all && both[skv_abs(skv_tetra_of(kernel, t)[k])] == 3;
    if (all) expected.push_back(t);
  }
  EXPECT_FALSE(expected.empty());
  std::size_t previous = 0;
  for (int rings : {0, 1, 2}) {
    qv::int_array *band = qv::int_array_new(4);
    ASSERT_EQ(skv_collect_cut_band(kernel, side.data(), rings, band), 0);
    const std::vector<int> got(band->items, band->items + band->count);
    if (rings == 0) {
      EXPECT_EQ(got, expected);
    }
    EXPECT_GE(got.size(), previous) << rings;
    previous = got.size();
    qv::int_array_free(band);
  }
  // One side everywhere: no interface, nothing moves.
  std::vector<unsigned char> one(side.size(), 1);
  one[0] = 0;
  int passes = -1;
  EXPECT_EQ(skv_smooth_interface(kernel, one.data(), 1, cut, &passes), 0);
  EXPECT_EQ(passes, 0);
  for (std::size_t t = 1; t < one.size(); ++t) EXPECT_EQ(one[t], 1);
  // A lone side-1 tetrahedron with four side-2 neighbours joins them.
  int lone = 0;
  for (int t = 1; t <= kernel->nt && lone == 0; ++t) {
    bool inner = true;
    for (int j = 0; j < 4; ++j) inner = inner && skv_neighbours_of(kernel, t)[j] > 0;
    if (inner) lone = t;
  }
  ASSERT_GT(lone, 0);
  std::vector<unsigned char> two(side.size(), 2);
  two[0] = 0;
  two[lone] = 1;
  EXPECT_EQ(skv_smooth_interface(kernel, two.data(), 1, cut, &passes), 0);
  EXPECT_GE(passes, 1);
  EXPECT_LE(passes, 16);
  for (std::size_t t = 1; t < two.size(); ++t) EXPECT_EQ(two[t], 2) << t;
}

// The smoothing against the band and the strengthening against the grid:
// with no ring every ball reaches outside the band and nothing moves; a
// grid whose cells all hold both side bits changes nothing either; cells
// all on the upper side give the ball of every interface vertex side 1.
TEST_F(SplitStepsTest, SmoothingKeepsTheBandAndStrengtheningFollowsTheGrid) {
  grid(5);
  skv_cut_plane cut{{0.5, 0.5, 0.5}, {1, 0, 0}, 0, nullptr};
  const std::vector<unsigned char> first = sides(cut);
  std::vector<unsigned char> levels(static_cast<std::size_t>(kernel->nv) + 1);
  const int interface = skv_interface_levels(kernel, first.data(), levels.data(), 0);
  ASSERT_GT(interface, 0);
  int level_one = 0;
  for (int v = 1; v <= kernel->nv; ++v) level_one += levels[v] == 1;
  EXPECT_EQ(level_one, interface);
  std::vector<unsigned char> kept = first;
  ASSERT_EQ(skv_smooth_interface(kernel, kept.data(), 0, cut), 0);
  EXPECT_EQ(kept, first);

  double rows[3][3];
  skv_split_frame(cut.axis, rows);
  skv_split_grid *g = skv_split_grid_new(rows[0], rows[1], rows[2]);
  ASSERT_NE(g, nullptr);
  for (const auto &p : {std::array<double, 3>{-0.1, -0.1, -0.1}, std::array<double, 3>{1.1, 1.1, 1.1}})
    skv_split_grid_add_sample(g, p.data(), 0.25);
  ASSERT_EQ(skv_split_grid_finish(g), 0);
  const long cells = static_cast<long>(g->counts[0]) * g->counts[1] * g->counts[2];
  cut.grid = g;
  std::fill(g->flags, g->flags + cells, SKV_CELL_SIDE_UPPER | SKV_CELL_SIDE_LOWER);
  std::vector<unsigned char> both = first, none = first;
  ASSERT_EQ(skv_smooth_interface(kernel, both.data(), 1, cut), 0);
  cut.grid = nullptr;
  ASSERT_EQ(skv_smooth_interface(kernel, none.data(), 1, cut), 0);
  EXPECT_EQ(both, none);
  cut.grid = g;
  std::fill(g->flags, g->flags + cells, SKV_CELL_SIDE_UPPER);
  std::vector<unsigned char> upper = first;
  ASSERT_EQ(skv_smooth_interface(kernel, upper.data(), 1, cut), 0);
  for (int t = 1; t <= kernel->nt; ++t) EXPECT_EQ(upper[t], 1) << t;
  skv_split_grid_delete(g);
}

// The parent's global vertex range is halved: [10, 20] gives [10, 15] and
// [16, 20]; [10, 11] gives [10, 10] and [11, 11].
TEST_F(SplitStepsTest, VertexRangeHalves) {
  skv_session *session = quorvane_skarven_session_new(context);
  ASSERT_NE(session, nullptr);
  skv_subdomain *parent = skv_subdomain_new(session), *a = skv_subdomain_new(session), *b = skv_subdomain_new(session);
  ASSERT_TRUE(parent && a && b);
  struct Row {
    int next, last;
    std::array<int, 4> halves;
  } rows[] = {{10, 20, {10, 15, 16, 20}}, {10, 11, {10, 10, 11, 11}}};
  for (const Row &r : rows) {
    parent->next_vertex_number = r.next;
    parent->last_vertex_number = r.last;
    skv_split_vertex_range(parent, a, b);
    EXPECT_EQ((std::array<int, 4>{a->next_vertex_number, a->last_vertex_number, b->next_vertex_number,
                                  b->last_vertex_number}),
              r.halves)
        << r.next << ".." << r.last;
  }
  for (skv_subdomain *s : {parent, a, b}) skv_subdomain_delete(s);
  quorvane_skarven_session_delete(session);
}
