// The split grid: cell counts from the samples and the weights, the caps,
// the frame of an axis parallel to z, boxes and the nearest vertices of a
// cell, and a subdomain's grid built from its records.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/skarven.h"
#include "skarven/src/skv_phases.h"
#include "skarven/src/skv_split_grid.h"
#include "testing/alloc_hook.h"
#include "testing/surface_io.h"

namespace {

using Points = std::vector<std::array<double, 4>>;  // x, y, z, weight

// A finished grid over the samples for the frame of `axis`; null on failure.
skv_split_grid *grid_over(const double axis[3], const Points &samples) {
  double rows[3][3];
  skv_split_frame(axis, rows);
  skv_split_grid *grid = skv_split_grid_new(rows[0], rows[1], rows[2]);
  if (!grid) return nullptr;
  for (const auto &s : samples) skv_split_grid_add_sample(grid, s.data(), s[3]);
  return skv_split_grid_finish(grid) == 0 ? grid : nullptr;
}

std::array<int, 3> counts_of(const double axis[3], const Points &samples) {
  skv_split_grid *grid = grid_over(axis, samples);
  EXPECT_NE(grid, nullptr);
  if (!grid) return {};
  const std::array<int, 3> c{grid->counts[0], grid->counts[1], grid->counts[2]};
  EXPECT_EQ(grid->cell_count, c[0] * c[1] * c[2]);
  skv_split_grid_delete(grid);
  return c;
}

TEST(SplitGrid, CountsFollowTheSamplesAndHoldTheCaps) {
  const double x[3] = {1, 0, 0};
  struct Row {
    const char *name;
    Points samples;
    std::array<int, 3> counts;
  } rows[] = {
      {"no sample", {}, {1, 1, 1}},
      {"mean weight 0", {{0, 0, 0, 0}, {1, 1, 1, 0}}, {11, 11, 11}},
      // three times finer along the axis
      {"unit cube, weight 0.1", {{0, 0, 0, 0.1}, {1, 1, 1, 0.1}}, {30, 10, 10}},
      {"one projection a direction", {{0, 0, 0, 0.1}, {0, 0, 0, 0.1}}, {1, 1, 1}},
      {"the cap along the axis", {{0, 0, 0, 1}, {1e6, 0, 0, 1}}, {16384, 1, 1}},
      {"the caps across", {{0, 0, 0, 1}, {0, 1e6, 1e6, 1}}, {1, 128, 128}},
      // a ratio beyond any int neither wraps nor overflows
      {"huge extent over a tiny weight", {{-1e300, 0, 0, 1e-300}, {1e300, 0, 0, 1e-300}}, {16384, 1, 1}},
  };
  for (const Row &r : rows) EXPECT_EQ(counts_of(x, r.samples), r.counts) << r.name;
  // No sample: bounds 0..1 and one cell every point falls in.
  skv_split_grid *grid = grid_over(x, {});
  ASSERT_NE(grid, nullptr);
  for (int d = 0; d < 3; ++d) EXPECT_EQ((std::array<double, 2>{grid->lo[d], grid->hi[d]}), (std::array<double, 2>{0, 1}));
  const double far[3] = {50, -7, 3};
  EXPECT_EQ(skv_split_grid_cell_index(grid, far, nullptr), 0);
  skv_split_grid_delete(grid);
}

// An axis parallel to z gets a whole frame: a box long in z has the same
// cells as the same box turned by 30 degrees about x.
TEST(SplitGrid, AxisParallelToZKeepsItsCellsAcross) {
  Points box, turned;
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  for (int i = 0; i < 8; ++i) {
    const double p[3] = {0.1 + (i & 1) * 1.05, 0.2 + ((i >> 1) & 1) * 2.05, 0.3 + ((i >> 2) & 1) * 10.05};
    box.push_back({p[0], p[1], p[2], 0.1});
    turned.push_back({p[0], c * p[1] - s * p[2], s * p[1] + c * p[2], 0.1});
  }
  const double z[3] = {0, 0, 1}, tilted[3] = {0, -s, c};
  const std::array<int, 3> straight = counts_of(z, box);
  EXPECT_EQ(straight, (std::array<int, 3>{301, 10, 20}));
  EXPECT_EQ(counts_of(tilted, turned), straight);
  double rows[3][3];
  skv_split_frame(z, rows);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      EXPECT_NEAR(rows[a][0] * rows[b][0] + rows[a][1] * rows[b][1] + rows[a][2] * rows[b][2], a == b, 1e-15);
}

TEST(SplitGrid, BoxesAndNearestVerticesOfACell) {
  const double x[3] = {1, 0, 0};
  skv_split_grid *grid = grid_over(x, {{0, 0, 0, 1}, {10, 10, 10, 1}});  // 30 x 10 x 10
  ASSERT_NE(grid, nullptr);
  // An edge inside one cell marks that cell only.
  const double same[2][3] = {{0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}};
  const int first = skv_split_grid_cell_index(grid, same[0], nullptr);
  EXPECT_EQ(skv_split_grid_mark_box(grid, same, 2), 1);
  long marked = 0;
  for (int i = 0; i < grid->cell_count; ++i) marked += grid->flags[i] != 0;
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(grid->flags[first], unsigned{SKV_CELL_BOUNDARY});
  // A triangle over 2 x 3 x 1 cells; a corner beyond the bounds falls in
  // the border cells.
  const double triangle[3][3] = {{5.1, 5.1, 5.1}, {5.5, 7.5, 5.5}, {5.2, 5.2, 5.2}};
  EXPECT_EQ(skv_split_grid_mark_box(grid, triangle, 3), 2 * 3 * 1);
  const double beyond[2][3] = {{11, 11, 11}, {20, 20, 20}};
  EXPECT_EQ(skv_split_grid_mark_box(grid, beyond, 2), 1);
  int ijk[3];
  EXPECT_TRUE(grid->flags[skv_split_grid_cell_index(grid, beyond[0], ijk)] & SKV_CELL_BOUNDARY);
  EXPECT_EQ(ijk[0], grid->counts[0] - 1);
  const double inside[3] = {1.0, 1.0, 1.0}, outside[3] = {-0.5, 1, 1};
  EXPECT_EQ(skv_split_grid_strict_index(grid, outside), -1);
  EXPECT_EQ(skv_split_grid_strict_index(grid, inside), skv_split_grid_cell_index(grid, inside, nullptr));
  // Ties are kept in order; a nearer vertex replaces them all.
  const int cell = skv_split_grid_insert(grid, inside, 1, 0.5);
  EXPECT_EQ(skv_split_grid_insert(grid, inside, 2, 0.5), cell);
  const skv_split_cell *record = grid->cells[cell];
  ASSERT_NE(record, &grid->empty_cell);
  EXPECT_EQ(std::vector<int>(record->nearest->items, record->nearest->items + record->nearest->count),
            std::vector<int>({1, 2}));
  skv_split_grid_insert(grid, inside, 3, 0.25);
  skv_split_grid_insert(grid, inside, 4, 0.75);
  EXPECT_EQ(std::vector<int>(record->nearest->items, record->nearest->items + record->nearest->count),
            std::vector<int>({3}));
  EXPECT_EQ(record->points, 4);
  EXPECT_FLOAT_EQ(record->nearest_distance, 0.25f);
  // Clearing keeps the flags.
  EXPECT_EQ(skv_split_grid_clear_cells(grid), 0);
  EXPECT_EQ(grid->cells, nullptr);
  EXPECT_EQ(grid->flags[first], unsigned{SKV_CELL_BOUNDARY});
  skv_split_grid_delete(grid);
}

TEST(SplitGrid, FinishOutOfMemoryFreesTheGrid) {
  const double x[3] = {1, 0, 0};
  const long before = qv_test::live_blocks();
  for (long n : {0, 1}) {
    double rows[3][3];
    skv_split_frame(x, rows);
    skv_split_grid *grid = skv_split_grid_new(rows[0], rows[1], rows[2]);
    ASSERT_NE(grid, nullptr);
    const double p[3] = {0, 0, 0}, q[3] = {1, 1, 1};
    skv_split_grid_add_sample(grid, p, 0.1);
    skv_split_grid_add_sample(grid, q, 0.1);
    qv_test::fail_allocation_after(n);
    EXPECT_EQ(skv_split_grid_finish(grid), -5) << n;
    qv_test::fail_allocation_after(-1);
    EXPECT_EQ(qv_test::live_blocks(), before) << n;
  }
}

struct CylinderTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  skv_session *session = nullptr;
  skv_subdomain *record = nullptr;
  qv_surfaces::Surface cylinder;  // radius 0.5, z from 0 to 2

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    session = quorvane_skarven_session_new(context);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(qv_surfaces::generate_surface("cylinder-32", cylinder));
    record = skv_subdomain_new(session);
    ASSERT_NE(record, nullptr);
    const int nv = static_cast<int>(cylinder.xyz.size()), nf = static_cast<int>(cylinder.triangles.size());
    ASSERT_EQ(skv_resize_input_records(record, nv, 0, nf), 0);
    record->nv_in = nv;
    record->nf_in = nf;
    for (int i = 0; i < nv; ++i) {
      const auto &p = cylinder.xyz[i];
      record->vertices_in[i] = skv_input_vertex{p[0], p[1], p[2], 0.13f, i + 1};
    }
    for (int t = 0; t < nf; ++t) {
      const auto &v = cylinder.triangles[t];
      record->faces_in[t] = skv_input_triangle{{v[0] + 1, v[1] + 1, v[2] + 1}, t + 1};
    }
  }
  void TearDown() override {
    skv_subdomain_delete(record);  // frees the grid
    quorvane_skarven_session_delete(session);
    quorvane_context_delete(context);
  }
};

// A subdomain's grid from its input records: a z-aligned cylinder gets
// cells across its axis, and the boxes of its triangles mark cells.
TEST_F(CylinderTest, SubdomainGridOfAZAlignedCylinder) {
  skv_cut_plane cut{{0, 0, 1}, {0, 0, 1}, 0, nullptr};
  ASSERT_EQ(skv_build_split_grid(record, &cut), 0);
  const skv_split_grid *grid = record->grid;
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(std::vector<int>(grid->counts, grid->counts + 3), std::vector<int>({46, 7, 7}));
  long marked = 0, points = 0;
  for (int i = 0; i < grid->cell_count; ++i) {
    marked += grid->flags[i] & SKV_CELL_BOUNDARY;
    points += grid->cells[i]->points;
  }
  EXPECT_EQ(points, record->nv_in);
  EXPECT_GT(marked, 0);
  EXPECT_LT(marked, grid->cell_count);  // the inside of the cylinder stays clear
}

// The crossing test: bands of kSkvCutBand weights around each vertex.
TEST_F(CylinderTest, EntitiesCrossWhenTheirBandsMeetTheCut) {
  record->nv_in = 3;
  const skv_cut_plane cut{{0, 0, 0}, {1, 0, 0}, 0, nullptr};
  const double w = 0.25 * kSkvCutBand;  // a band's half-width at weight 0.25
  struct Row {
    const char *name;
    std::array<double, 3> x;  // weights 0.25
    int n;
    bool crosses;
  } rows[] = {
      {"nearer end exactly a band away", {w, 2, 0}, 2, true},
      {"nearer end just beyond", {w + 0.01, 2, 0}, 2, false},
      {"ends on both sides", {-5, 5, 0}, 2, true},
      {"triangle beyond the bands on one side", {-1.5, -2, -w - 0.01}, 3, false},
      {"triangle with one corner within", {-1.5, -2, -w + 0.1}, 3, true},
  };
  for (const Row &r : rows) {
    for (int k = 0; k < 3; ++k) record->vertices_in[k] = skv_input_vertex{r.x[k], 0, 0, 0.25f, k + 1};
    const int v[3] = {1, 2, 3};
    double points[3][3];
    EXPECT_EQ(skv_entity_crosses_cut(record, &cut, v, r.n, points), r.crosses) << r.name;
  }
}

// The selection across the middle of the cylinder: the triangles near the
// cut, the zone two-sided around it and one-sided beyond; with the centre
// below the grid the lower walk never starts.
TEST_F(CylinderTest, SelectionAcrossTheCut) {
  const int nv = record->nv_in, nf = record->nf_in;
  session->verbose = 10;  // every line of the selection is formatted
  for (const double z : {1.0, -5.0}) {
    skv_cut_plane cut{{0, 0, z}, {0, 0, 1}, 0, nullptr};
    ASSERT_EQ(skv_build_split_grid(record, &cut), 0);
    std::vector<int> marks(nv, 7);
    std::vector<unsigned char> edges(1, 7), triangles(nf, 7);
    EXPECT_EQ(skv_select_crossing_entities(record, marks.data(), edges.data(), triangles.data(), &cut), 0);
    const skv_split_grid *grid = record->grid;
    EXPECT_EQ(cut.grid, grid);
    EXPECT_EQ(grid->cells, nullptr);
    long upper = 0, lower = 0;
    for (int i = 0; i < grid->cell_count; ++i) {
      const unsigned sides = grid->flags[i] & (SKV_CELL_SIDE_UPPER | SKV_CELL_SIDE_LOWER);
      upper += sides == SKV_CELL_SIDE_UPPER;
      lower += sides == SKV_CELL_SIDE_LOWER;
    }
    EXPECT_GT(upper, 0) << z;
    EXPECT_EQ(lower > 0, z > 0) << z;
    EXPECT_NE(marks[0], 0) << z;  // the first sparse anchor
    if (z < 0) continue;
    int flagged = 0;
    for (int t = 0; t < nf; ++t) {
      flagged += triangles[t];
      const int *v = record->faces_in[t].v;
      double points[3][3];
      // a crossing triangle's corners stay selected even where a walk
      // picks them; the closure adds triangles touching a selected vertex
      if (skv_entity_crosses_cut(record, &cut, v, 3, points)) {
        EXPECT_TRUE(triangles[t]) << t;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(marks[v[k] - 1], 1) << t;
      } else if (triangles[t]) {
        EXPECT_TRUE(marks[v[0] - 1] == 1 || marks[v[1] - 1] == 1 || marks[v[2] - 1] == 1) << t;
      }
    }
    EXPECT_GT(flagged, 0);
    EXPECT_LT(flagged, nf);
    // a vertex far from the cut, inside the caps' rims, is left out
    int untaken = 0;
    for (int i = 0; i < nv; ++i) untaken += marks[i] == 0;
    EXPECT_GT(untaken, 0);
  }
}

// Every 1001st vertex is an anchor: on a line of vertices beyond the cut,
// those of the cell nearest the cut (the origin's, never walked) are left
// out but for the anchors and the extreme vertex.
TEST_F(CylinderTest, SparseAnchorsEvery1001Vertices) {
  for (const int n : {1001, 1003}) {
    ASSERT_EQ(skv_resize_input_records(record, n, 0, 0), 0);
    record->nv_in = n;
    record->nf_in = 0;
    for (int i = 0; i < n; ++i) record->vertices_in[i] = skv_input_vertex{20 - 0.01 * i, 0, 0, 1.0f, i + 1};
    skv_cut_plane cut{{0, 0, 0}, {1, 0, 0}, 0, nullptr};
    ASSERT_EQ(skv_build_split_grid(record, &cut), 0);
    const double last[3] = {record->vertices_in[n - 1].x, 0, 0};
    const int origin = skv_split_grid_cell_index(record->grid, last, nullptr);
    std::vector<int> in_origin;
    for (int i = 0; i < n; ++i) {
      const double p[3] = {record->vertices_in[i].x, 0, 0};
      if (skv_split_grid_cell_index(record->grid, p, nullptr) == origin) in_origin.push_back(i);
    }
    std::vector<int> marks(n);
    std::vector<unsigned char> none(1);
    ASSERT_EQ(skv_select_crossing_entities(record, marks.data(), none.data(), none.data(), &cut), 0);
    std::vector<int> taken;
    for (const int i : in_origin)
      if (marks[i] != 0) taken.push_back(i);
    if (n == 1001) EXPECT_EQ(taken, std::vector<int>({1000})) << n;  // the smallest x
    else EXPECT_EQ(taken, std::vector<int>({1001, 1002})) << n;       // an anchor, the smallest x
    EXPECT_EQ(marks[0], -1) << n;  // anchor 0 and the largest x
  }
}

}  // namespace
