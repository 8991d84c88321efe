// The steps of a split over a kernel: the near-cut filter, the sides, the
// band around the cut and the interface smoothing.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "quorvane/skarven.h"
#include "skarven/session/skv_phases.h"
#include "skarven/session/skv_split_grid.h"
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
  const double near_cut[3] = {6, 0.5, 0.5};
  const int cell = skv_split_grid_strict_index(grid, near_cut);
  ASSERT_GE(cell, 0);
  struct Row {
    const char *name;
    std::array<double, 3> point;
    std::vector<float> metric;
    unsigned flags;  // of the cell of `near_cut`
    int rejected;
  } rows_of_cases[] = {
      {"four sizes away passes", {7, 0.5, 0.5}, {0.5f}, 0, 0},
      {"beyond four sizes", {7.01, 0.5, 0.5}, {0.5f}, 0, 1},
      {"the other side, within", {3.5, 0.5, 0.5}, {0.5f}, 0, 0},
      {"outside the grid", {5, 3, 0.5}, {0.5f}, 0, 1},
      {"a boundary box only", {6, 0.5, 0.5}, {0.5f}, SKV_CELL_BOUNDARY, 1},
      {"a boundary box in the crossing zone", {6, 0.5, 0.5}, {0.5f}, SKV_CELL_BOUNDARY | SKV_CELL_CROSSING, 0},
      {"the layer bit", {6, 0.5, 0.5}, {0.5f}, 0x02, 1},
      // metric 1/h^2 with h = 0.5: four units are two lengths
      {"anisotropic within", {6.9, 0.5, 0.5}, {4, 0, 4, 0, 0, 4}, 0, 0},
      {"anisotropic beyond", {7.2, 0.5, 0.5}, {4, 0, 4, 0, 0, 4}, 0, 1},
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
    skv_int_list *band = skv_int_list_new(4);
    ASSERT_EQ(skv_collect_cut_band(kernel, side.data(), rings, band), 0);
    const std::vector<int> got(band->items, band->items + band->count);
    if (rings == 0) {
      EXPECT_EQ(got, expected);
    }
    EXPECT_GE(got.size(), previous) << rings;
    previous = got.size();
    skv_int_list_free(band);
  }
  // One side everywhere: no interface, nothing moves.
  std::vector<unsigned char> one(side.size(), 1);
  one[0] = 0;
  EXPECT_EQ(skv_smooth_interface(kernel, one.data()), 0);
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
  EXPECT_EQ(skv_smooth_interface(kernel, two.data()), 1);
  EXPECT_EQ(two[lone], 2);
}

// Teeth that only come loose one per pass: tetrahedron i of a chain of 20
// changes side once i + 1 has (its other neighbours two of side 2 and one
// of side 1, none of which ever moves), and i + 1 comes after i in each
// pass. The smoothing stops after 16 passes with the first four unmoved.
TEST_F(SplitStepsTest, SmoothingStopsAfterSixteenPasses) {
  grid(4);
  constexpr int kChain = 20, kSide2 = 21, kOtherSide2 = 22, kSide1 = 23, kEnd = 24;
  ASSERT_GE(kernel->nt, kEnd);
  std::vector<unsigned char> side(static_cast<std::size_t>(kernel->nt) + 1, 0);
  for (int t = 1; t <= kernel->nt; ++t)
    for (int j = 0; j < 4; ++j) skv_neighbours_of(kernel, t)[j] = 0;
  for (int i = 1; i <= kChain; ++i) {
    side[i] = 1;
    int *nb = skv_neighbours_of(kernel, i);
    nb[0] = i < kChain ? i + 1 : kEnd;
    nb[1] = kSide2;
    nb[2] = kOtherSide2;
    nb[3] = kSide1;
  }
  side[kSide2] = side[kOtherSide2] = side[kEnd] = 2;
  side[kSide1] = 1;
  EXPECT_EQ(skv_smooth_interface(kernel, side.data()), 16);
  for (int i = 1; i <= kChain; ++i) EXPECT_EQ(side[i], i <= kChain - 16 ? 1 : 2) << i;
  EXPECT_EQ(side[kSide1], 1);
  EXPECT_EQ(side[kSide2], 2);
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
