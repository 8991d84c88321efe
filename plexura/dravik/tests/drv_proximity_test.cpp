// The proximity grid: cell size and counts, the cells a curve is put in
// with and without margin, the reverse index, rebuilds and memory failure.

#include "plexura/dravik/kernel/model/drv_proximity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/dravik/tests/drv_box.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"

namespace {

using dravik_test::Kit;
using dravik_test::Xyz;

// A model spanning 51 x 10 x 100 from the origin: h is exactly 1, the grid
// 51 x 10 x 100 cells, and integer coordinates lie on cell boundaries.
// Wire 1 spans the box; the others are the given polylines.
struct Slab {
  Kit kit;
  drv_cad *cad = nullptr;
  explicit Slab(const std::vector<std::vector<Xyz>> &wires, double eps_topo = 0.001) {
    kit.wire({{0, 0, 0}, {51, 10, 100}});
    for (const auto &w : wires) kit.wire(w);
    cad = kit.working();
    kit.session->tolerances.eps_topo = eps_topo;
  }
  static int cell(int ix, int iy, int iz) { return iz + 100 * (iy + 10 * ix); }
  // Cells holding curve id, read from the cells themselves.
  std::set<int> cells_holding(int curve) const {
    std::set<int> out;
    for (int c = 0; c < cad->grid_cell_count; ++c)
      if (drv_intset_find(&cad->grid_cells[c], curve)) out.insert(c);
    return out;
  }
  static std::set<int> cells_of(const drv_wire *w) {
    return std::set<int>(w->cells.keys + 1, w->cells.keys + 1 + w->cells.count);
  }
};

TEST(DrvProximityGrid, CellSizeAndCounts) {
  struct Case {
    const char *name;
    std::vector<Xyz> wire;
    double h;
    int n[3];
  };
  const double cube_h = std::cbrt(1.0 / 51000.0);
  // The thin extent is raised to 1e-4 of the largest before h is computed.
  const double thin_h = std::cbrt(100.0 * 10.0 * 0.01 / 51000.0);
  const double line_h = std::cbrt(2.0 * 2e-4 * 2e-4 / 51000.0);
  const Case cases[] = {
      {"unit cube", {{0, 0, 0}, {1, 1, 1}}, cube_h, {37, 37, 37}},
      {"thin slab", {{0, 0, 0}, {100, 10, 0.0001}}, thin_h, {int(100 / thin_h), int(10 / thin_h), 1}},
      // Both null extents raised to 2e-4.
      {"segment on x", {{0, 0, 0}, {2, 0, 0}}, line_h, {int(2 / line_h), 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Kit kit;
    kit.wire(c.wire);
    drv_cad *cad = kit.working();
    ASSERT_EQ(drv_build_topological_proximity(cad), 0);
    EXPECT_NEAR(cad->grid.step[0], c.h, 1e-12 * c.h);
    EXPECT_EQ(cad->grid.n[0], c.n[0]);
    EXPECT_EQ(cad->grid.n[1], c.n[1]);
    EXPECT_EQ(cad->grid.n[2], c.n[2]);
    EXPECT_EQ(cad->grid_cell_count, c.n[0] * c.n[1] * c.n[2]);
  }
  EXPECT_NEAR(cube_h, 0.02696, 1e-5);
}

TEST(DrvProximityGrid, NullOrNonFiniteBoxGetsOneUnitCell) {
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    const char *name;
    double extent, diagonal, min;
  };
  const Case cases[] = {{"zero size", 0, 0, 0}, {"NaN extent", nan, nan, 0}, {"infinite box", inf, inf, -inf}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Kit kit;
    kit.wire({{0, 0, 0}, {1, 2, 3}});
    drv_cad *cad = kit.working();
    kit.session->tolerances.trace_level = 100;
    for (int k = 0; k < 3; ++k) {
      cad->extent[k] = c.extent;
      cad->box_min[k] = c.min;
    }
    cad->diagonal = c.diagonal;
    ASSERT_EQ(drv_build_topological_proximity(cad), 0);
    EXPECT_EQ(cad->grid.step[0], 1.0);
    EXPECT_EQ(cad->grid_cell_count, 1);
    EXPECT_TRUE(drv_intset_find(&cad->grid_cells[0], 1));
    EXPECT_EQ(dravik_test::count_texts(kit.c.recorder, "computing topo on a null sized xyz domain"), 1);
  }
}

TEST(DrvProximityGrid, MarginDecidesTheNeighbourCells) {
  struct Case {
    const char *name;
    Xyz a, b;
    double eps_topo;
    std::set<int> cells;
  };
  const Case cases[] = {
      {"inside, no margin", {20.5, 5.5, 50.5}, {20.6, 5.6, 50.6}, 0.0, {Slab::cell(20, 5, 50)}},
      {"inside, margin short of the faces", {20.5, 5.5, 50.5}, {20.6, 5.6, 50.6}, 0.001, {Slab::cell(20, 5, 50)}},
      // On the face x = 20: the upper cell, and the lower one within the margin.
      {"on a face, no margin", {20, 5.5, 50.5}, {20, 5.6, 50.6}, 0.0, {Slab::cell(20, 5, 50)}},
      {"on a face", {20, 5.5, 50.5}, {20, 5.6, 50.6}, 0.001, {Slab::cell(19, 5, 50), Slab::cell(20, 5, 50)}},
      {"near a corner",
       {20.95, 5.95, 50.5},
       {20.95, 5.95, 50.6},
       0.001,
       {Slab::cell(20, 5, 50), Slab::cell(21, 5, 50), Slab::cell(20, 6, 50), Slab::cell(21, 6, 50)}},
      // A margin of one cell diagonal (112.7 x 0.01 = 1.127) reaches two cells down.
      {"wide margin, clamped at the box",
       {0.5, 0.5, 50.5},
       {0.5, 0.5, 50.6},
       0.01,
       {Slab::cell(0, 0, 49), Slab::cell(0, 0, 50), Slab::cell(0, 0, 51), Slab::cell(0, 1, 49),
        Slab::cell(0, 1, 50), Slab::cell(0, 1, 51), Slab::cell(1, 0, 49), Slab::cell(1, 0, 50),
        Slab::cell(1, 0, 51), Slab::cell(1, 1, 49), Slab::cell(1, 1, 50), Slab::cell(1, 1, 51)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slab s({{c.a, c.b}}, c.eps_topo);
    ASSERT_EQ(drv_build_topological_proximity(s.cad), 0);
    ASSERT_EQ(s.cad->grid.step[0], 1.0);
    ASSERT_EQ(s.cad->grid_cell_count, 51000);
    EXPECT_EQ(s.cells_holding(2), c.cells);
    EXPECT_EQ(Slab::cells_of(drv_cad_wire(s.cad, 1)), c.cells);
  }
}

TEST(DrvProximityGrid, LongSegmentsLeaveNoGap) {
  // Along x through the centres, then diagonally in the xy plane.
  Slab s({{{0.5, 0.5, 0.5}, {50.5, 0.5, 0.5}, {41.5, 9.5, 0.5}}}, 0.0);
  ASSERT_EQ(drv_build_topological_proximity(s.cad), 0);
  std::set<int> expected;
  for (int ix = 0; ix <= 50; ++ix) expected.insert(Slab::cell(ix, 0, 0));
  // The diagonal crosses cell corners exactly: sampled cells only.
  for (int k = 0; k <= 9; ++k) expected.insert(Slab::cell(50 - k, k, 0));
  const std::set<int> got = s.cells_holding(2);
  for (int c : expected) EXPECT_TRUE(got.count(c)) << "cell " << c;
  for (int c : got) EXPECT_EQ(c % 100, 0) << "cell " << c << " off the z = 0 layer";
}

TEST(DrvProximityGrid, EveryUseOfTheCubeIsFoundNearItsPointsAndIndexedBothWays) {
  dravik_test::Box box;
  drv_cad *cad = box.cad;
  box.kit.session->tolerances.trace_level = 20;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(drv_build_topological_proximity(cad), 0);
    ASSERT_EQ(cad->grid_cell_count, 50653);
    long ids = 0;
    for (int c = 0; c < cad->grid_cell_count; ++c) ids += cad->grid_cells[c].count;
    long indexed = 0;
    for (int f = 0; f < 6; ++f)
      for (int i = 0; i < 4; ++i) {
        const drv_edge *e = box.use(f, i);
        for (int k = e->first; k <= e->last; ++k) {
          const double *p = drv_edge_point(e, k) + 3;
          const double mid[3] = {p[0], p[1], p[2]};
          EXPECT_TRUE(drv_intset_find(&cad->grid_cells[drv_grid_cell_of_point(cad, mid)], e->curve_id));
        }
        for (int slot = 1; slot <= e->cells.count; ++slot)
          EXPECT_TRUE(drv_intset_find(&cad->grid_cells[e->cells.keys[slot]], e->curve_id));
        indexed += e->cells.count;
      }
    // A rebuild does not pile the old cells onto the curves.
    EXPECT_EQ(indexed, ids);
  }
  EXPECT_EQ(dravik_test::count_texts(box.kit.c.recorder, "topnhc : 50653 37-37-37 (2.696"), 2);
  EXPECT_EQ(dravik_test::count_texts(box.kit.c.recorder, "topest : 3 \n"), 2);
  EXPECT_EQ(dravik_test::count_texts(box.kit.c.recorder, " avg nb of hcpe : "), 2);
}

TEST(DrvProximityGrid, OutOfMemoryLeavesNoPartialGrid) {
  dravik_test::Box box;
  drv_cad *cad = box.cad;
  // The number of allocations of a full build, found by bisection.
  long lo = 0, hi = 1L << 22;
  while (lo < hi) {
    const long mid = (lo + hi) / 2;
    qv_test::fail_allocation_after(mid);
    drv_build_topological_proximity(cad);
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    drv_proximity_release(cad);
    if (failed)
      lo = mid + 1;
    else
      hi = mid;
  }
  // A cell's set is made by its first curve: the box's twelve edges pass
  // through a few thousand of the 50653 cells.
  ASSERT_GT(lo, 50);
  EXPECT_LT(lo, 50653 / 4);
  const long live = qv_test::live_blocks();
  // The table, the first cells, and every failure up to the last (cell
  // sets made and grown, the curves' index).
  std::vector<long> points = {0, 1, 2, 50};
  for (long n = lo - 40; n < lo; ++n) points.push_back(n);
  for (long n : points) {
    SCOPED_TRACE(n);
    qv_test::fail_allocation_after(n);
    const int status = drv_build_topological_proximity(cad);
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    if (!failed) continue;
    EXPECT_EQ(status, -5);
    EXPECT_EQ(cad->grid_cells, nullptr);
    EXPECT_EQ(cad->grid_cell_count, 0);
    for (int f = 0; f < 6; ++f)
      for (int i = 0; i < 4; ++i) EXPECT_EQ(box.use(f, i)->cells.count, 0);
    EXPECT_EQ(qv_test::live_blocks(), live);
  }
  EXPECT_EQ(drv_build_topological_proximity(cad), 0);
  EXPECT_EQ(cad->grid_cell_count, 50653);
}

TEST(DrvProximityGrid, NoWorkingCad) { EXPECT_EQ(drv_build_topological_proximity(nullptr), -1); }

}  // namespace
