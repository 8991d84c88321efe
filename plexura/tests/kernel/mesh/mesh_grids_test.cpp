// Filling the (u,v) and 3D grids and locating (u,v) points in elements.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_containers.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "common/support/qv_memory.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::SurfaceMeshTest;

// Holds the two-triangle patch shared by the locating and registration tests. The face is set by
// the patch builder, and the face record is reached through element 1, so the elements must be in
// place before the record is asked for.
struct GridTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;
  // The unit square of the cylinder's (u,v) as two triangles split along
  // the diagonal (1,0)-(0,1); vertex 4 at (1,1).
  void two_triangles() {
    face = cylinder_face();
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 4), 0);
    vertex_on(1, face, 0, 0);
    vertex_on(2, face, 1, 0);
    vertex_on(3, face, 0, 1);
    vertex_on(4, face, 1, 1);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
    element_on(1, face, {1, 2, 3});
    element_on(2, face, {2, 4, 3});
  }
  pxr_face_record *record() { return mesh->element_locations[pxr_mesh_element(mesh, 1).locations[0]].face_record; }
};

// The element number handed to the lookup names the face to search, not the element expected:
// asking through element 1 can answer 2. The two triangles meet on u + v = 1, so (0.2, 0.2) lies
// in the first, (0.8, 0.8) in the second and (0.5, 0.5) in both.
TEST_F(GridTest, PointsAreFoundInTheHighestNumberedContainingElement) {
  two_triangles();
  pxr_face_record *r = record();
  // The lookup builds the face's grid from this box and element count on first use, so they are
  // set before any point is asked for.
  r->uv_min[0] = r->uv_min[1] = 0.0;
  r->uv_max[0] = r->uv_max[1] = 1.0;
  r->element_count = 2;
  struct Case {
    double u, v;
    int element;
  };
  const Case cases[] = {
      {0.2, 0.2, 1}, {0.8, 0.8, 2}, {0.5, 0.5, 2},  // on the shared side
      {0.0, 0.0, 1}, {1.0, 1.0, 2}, {1.5, 0.2, 0},  // outside the box: a border cell, no element
      {-0.1, -0.1, 0},
  };
  for (const Case &c : cases) {
    const double uv[2] = {c.u, c.v};
    int found = -1;
    ASSERT_EQ(pxr_mesh_locate_uv_on_element_face(mesh, 1, uv, &found), 0);
    EXPECT_EQ(found, c.element) << c.u << ", " << c.v;
  }
  ASSERT_NE(r->uv_grid, nullptr);
  // A deleted element is passed over.
  pxr_mesh_element(mesh, 2).flags |= kPxrElementDeleted;
  // The grid is not rebuilt after the deletion. Its entry for element 2 is still there, and the
  // lookup skips it by the flag, which leaves element 1 as the other owner of the shared side.
  const double shared[2] = {0.5, 0.5};
  int found = -1;
  ASSERT_EQ(pxr_uv_grid_find_element(mesh, r->uv_grid, shared, &found), 0);
  EXPECT_EQ(found, 1);
  // Without a grid the status is -1 and the result is still written: it goes from 1 to 0 rather
  // than keeping the previous answer.
  EXPECT_EQ(pxr_uv_grid_find_element(mesh, nullptr, shared, &found), -1);
  EXPECT_EQ(found, 0);
}

TEST_F(GridTest, FailedGridBuildReportsAndLeavesNoGrid) {
  two_triangles();
  pxr_face_record *r = record();
  r->uv_max[0] = r->uv_max[1] = 1.0;
  r->element_count = 1;  // room for one entry: filling must grow
  const double uv[2] = {0.8, 0.8};
  int status = 0, found = -1;
  // The second callback frees the grid and clears the pointer, so that the next run builds a grid
  // again instead of finding a finished one with nothing left to allocate.
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        status = pxr_mesh_locate_uv_on_element_face(mesh, 1, uv, &found);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -5);
          EXPECT_EQ(r->uv_grid, nullptr);
        }
      },
      [&] {
        pxr_uv_grid_free(r->uv_grid);
        r->uv_grid = nullptr;
      });
  // Without at least one failed allocation the checks inside the callback would never have run.
  EXPECT_GT(failures, 0);
}

TEST_F(GridTest, QuadrangleIsFoundThroughItsFirstTriangleOnly) {
  face = plane_face();
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 4), 0);
  vertex_on(1, face, 0, 0);
  vertex_on(2, face, 1, 0);
  vertex_on(3, face, 1, 1);
  vertex_on(4, face, 0, 1);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
  element_on(1, face, {1, 2, 3, 4});
  const double box_min[2] = {0, 0}, box_max[2] = {1, 1};
  pxr_uv_grid *grid = pxr_uv_grid_new(box_min, box_max, 4, 2, 0.0);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(pxr_uv_grid_add_face_elements(mesh, face, grid), 0);
  // The first triangle of the quadrangle has corners (0,0), (1,0), (1,1) and covers v <= u. The
  // point (0.2, 0.8) is inside the quadrangle but in its other half, so it yields element 0 with
  // status 0: a miss is not an error.
  const double first[2] = {0.8, 0.2}, second[2] = {0.2, 0.8};
  int found = -1;
  EXPECT_EQ(pxr_uv_grid_find_element(mesh, grid, first, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(pxr_uv_grid_find_element(mesh, grid, second, &found), 0);
  EXPECT_EQ(found, 0);
  // Elements of another face are not entered.
  const std::size_t entries = grid->cells.entry_count();
  ASSERT_EQ(pxr_uv_grid_add_face_elements(mesh, cylinder_face(), grid), 0);
  EXPECT_EQ(grid->cells.entry_count(), entries);
  pxr_uv_grid_free(grid);
}

// Values listed by the 3D grid in the cell of a point.
std::vector<int> xyz_cell_values(const pxr_xyz_grid *grid, const double xyz[3]) {
  pxr_xyz_grid_iterator it{};
  it.grid = grid;
  // A box whose two corners are the same point selects the single cell holding it, or the nearest
  // border cell when the point is outside.
  pxr_xyz_grid_box_cells(&it, xyz, xyz);
  std::vector<int> values;
  // The iterator hands out entry numbers, with 0 as the end, and the stored value has to be
  // fetched through the entry. A stored value may therefore be 0 or negative without ending the
  // walk.
  for (int e; (e = pxr_xyz_grid_iterator_next(&it)) != 0;) values.push_back(grid->cells.item(e));
  return values;
}

TEST_F(GridTest, RegistrationRefreshesNormalsAndAppendsEntries) {
  two_triangles();
  // A 3D grid over a corner of the cylinder well away from the elements.
  const double min[3] = {5, 5, 5}, max[3] = {7, 7, 7};
  mesh->uniform_grid = pxr_xyz_grid_new(min, max, 8, 2);
  ASSERT_NE(mesh->uniform_grid, nullptr);
  const double box_min[2] = {0, 0}, box_max[2] = {1, 1};
  pxr_uv_grid *grid = pxr_uv_grid_new(box_min, box_max, 4, 2, 0.0);
  ASSERT_NE(grid, nullptr);
  record()->uv_grid = grid;  // freed with the face records

  ASSERT_EQ(pxr_mpp_register_element_in_grids(mesh, grid, face, 1), 0);
  const pxr_element &e = pxr_mesh_element(mesh, 1);
  EXPECT_TRUE(e.flags & kPxrElementInGrids);
  EXPECT_TRUE(e.flags & kPxrElementNormalValid);
  EXPECT_NEAR(std::hypot(e.normal[0], e.normal[1], e.normal[2]), 1.0, 1e-12);
  // Outside the 3D box: only the clamped border cell (0, 0, 0) lists it.
  EXPECT_EQ(mesh->uniform_grid->cells.entry_count(), 1u);
  EXPECT_EQ(xyz_cell_values(mesh->uniform_grid, min), std::vector<int>{1});
  const double corner_uv[2] = {0.1, 0.1};
  int found = -1;
  ASSERT_EQ(pxr_uv_grid_find_element(mesh, grid, corner_uv, &found), 0);
  EXPECT_EQ(found, 1);

  // Twice registered, twice listed; a collapsed element loses its normal.
  pxr_mesh_vertex_set_xyz(mesh, 3, pxr_mesh_vertex(mesh, 2).xyz);
  ASSERT_EQ(pxr_mpp_register_element_in_grids(mesh, nullptr, face, 1), 0);
  EXPECT_FALSE(pxr_mesh_element(mesh, 1).flags & kPxrElementNormalValid);
  // Registration appends and does not remove the earlier entry, so readers of the grid must expect
  // the same element more than once.
  EXPECT_EQ(xyz_cell_values(mesh->uniform_grid, min), (std::vector<int>{1, 1}));

  // The ball of vertex 4 is element 2 alone, entered in its face's grid.
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  const std::size_t uv_entries = grid->cells.entry_count();
  ASSERT_EQ(pxr_mpp_register_ball_in_grids(mesh, 4, 1), 0);
  EXPECT_TRUE(pxr_mesh_element(mesh, 2).flags & kPxrElementGridMark);
  // Element 1 does not touch vertex 4. It was registered on its own earlier, which sets the
  // in-grids flag but not this mark.
  EXPECT_FALSE(pxr_mesh_element(mesh, 1).flags & kPxrElementGridMark);
  EXPECT_GT(grid->cells.entry_count(), uv_entries);
  EXPECT_EQ(xyz_cell_values(mesh->uniform_grid, min), (std::vector<int>{2, 1, 1}));
  // A vertex without elements changes nothing.
  ASSERT_EQ(pxr_mpp_register_ball_in_grids(mesh, 99, 1), 0);
  EXPECT_EQ(mesh->uniform_grid->cells.entry_count(), 3u);
}

// Filling the grid exactly to its capacity does not enlarge it; the next entry does. A capacity of
// 10 becomes 31 and one of 200 becomes 240.
TEST(GridEntries, GrowByATwentiethOrTwentyOne) {
  const double min[3] = {0, 0, 0}, max[3] = {1, 1, 1}, at[3] = {0.5, 0.5, 0.5};
  for (const auto &[capacity, grown] : {std::pair{10, 31}, std::pair{200, 240}}) {
    pxr_xyz_grid *grid = pxr_xyz_grid_new(min, max, 1, capacity);
    ASSERT_NE(grid, nullptr);
    // Adding a single point returns non-zero on success, while adding a box returns 0 on success,
    // so the two results are tested in opposite ways.
    for (int i = 0; i < capacity; ++i) ASSERT_NE(pxr_xyz_grid_add(grid, at, i), 0);
    EXPECT_EQ(grid->cells.capacity(), std::size_t(capacity));
    ASSERT_NE(pxr_xyz_grid_add(grid, at, capacity), 0);
    EXPECT_EQ(grid->cells.capacity(), std::size_t(grown));
    pxr_xyz_grid_free(grid);
  }
}

TEST(XyzGrid, BoxesBeyondTheGridFillTheBorderCells) {
  const double min[3] = {0, 0, 0}, max[3] = {4, 4, 4};
  pxr_xyz_grid *grid = pxr_xyz_grid_new(min, max, 64, 2);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->cells.frame().cell_count(), 64u);
  // With 4 x 4 x 4 unit cells, x from -5 to 0.5 is clamped to column 0, y from 3.5 to 9 to row 3,
  // and z from 1.5 to 2.5 spans layers 1 and 2.
  const double low[3] = {-5, 3.5, 1.5}, high[3] = {0.5, 9, 2.5};
  ASSERT_EQ(pxr_xyz_grid_add_box(grid, low, high, 7), 0);
  EXPECT_EQ(grid->cells.entry_count(), 2u);  // cells (0, 3, 1) and (0, 3, 2)
  const double inner[3] = {2.5, 2.5, 2.5};
  ASSERT_EQ(pxr_xyz_grid_add_box(grid, inner, inner, 8), 0);
  for (int v = 0; v < 40; ++v) ASSERT_EQ(pxr_xyz_grid_add_box(grid, inner, inner, 100 + v), 0);

  pxr_xyz_grid_iterator it{};
  it.grid = grid;
  const double corner[3] = {-1, 10, 2.2};
  ASSERT_EQ(pxr_xyz_grid_box_cells(&it, corner, corner), 0);
  std::vector<int> seen;
  for (int e; (e = pxr_xyz_grid_iterator_next(&it)) != 0;) seen.push_back(grid->cells.item(e));
  EXPECT_EQ(seen, std::vector<int>{7});
  // Selecting cells again restarts the same iterator. The cell has outgrown the initial room for 2
  // entries, and its 41 values must still come out newest first, from 100 + 39 down to 8.
  ASSERT_EQ(pxr_xyz_grid_box_cells(&it, inner, inner), 0);
  seen.clear();
  for (int e; (e = pxr_xyz_grid_iterator_next(&it)) != 0;) seen.push_back(grid->cells.item(e));
  ASSERT_EQ(seen.size(), 41u);
  EXPECT_EQ(seen.front(), 139);  // the last entered is met first
  EXPECT_EQ(seen.back(), 8);
  pxr_xyz_grid_free(grid);
}

// The values the grid's walk over a box meets, as a set.
std::set<int> grid_walk(const pxr_xyz_grid *grid, const double lo[3], const double hi[3]) {
  // A value entered in several cells is met once in each of them, so the walk is gathered in a set
  // before it is compared.
  pxr_xyz_grid_iterator it;
  pxr_xyz_grid_iterator_start(&it, grid, lo, hi);
  std::set<int> values;
  for (int e; (e = pxr_xyz_grid_iterator_next(&it)) != 0;) values.insert(grid->cells.item(e));
  return values;
}

std::set<int> levels_walk(const pxr_xyz_grid *grid, const double lo[3], const double hi[3]) {
  std::set<int> values;
  // The callback returns true to go on, and the walk itself returns true when it was not stopped
  // early.
  EXPECT_TRUE(pxr_xyz_levels_walk(grid, lo, hi, [&](int v) { return values.insert(v), true; }));
  return values;
}

// Boxes from a thousandth of a cell to beyond the grid, some values entered
// more than once (a moved element), some negative (wire edges): the levels
// meet exactly what the grid's walk meets, before and after a filter.
TEST(XyzGrid, LevelsWalkMeetsWhatTheGridWalkMeets) {
  const double min[3] = {0, 0, 0}, max[3] = {10, 7, 3};
  pxr_xyz_grid *grid = pxr_xyz_grid_new(min, max, 3000, 2);
  ASSERT_NE(grid, nullptr);
  std::mt19937 random(85);
  std::uniform_real_distribution<double> where(-1.0, 11.0), exponent(-4.0, 1.2);
  auto random_box = [&](double lo[3], double hi[3]) {
    // Sizes run from 0.0001 to about 16, spread evenly over the powers of ten, so that small and
    // large boxes both occur often. Each side then takes its own random share of the size.
    const double size = std::pow(10.0, exponent(random));
    for (int k = 0; k < 3; ++k) {
      lo[k] = where(random);
      hi[k] = lo[k] + size * std::uniform_real_distribution<double>(0.0, 1.0)(random);
    }
  };
  for (int n = 0; n < 3000; ++n) {
    double lo[3], hi[3];
    random_box(lo, hi);
    // Neither branch gives 0. Positive values repeat after 2000 boxes: n = 1 and n = 2001 both
    // enter 2, in unrelated places.
    const int value = n % 7 == 0 ? -(n % 500) - 1 : n % 2000 + 1;
    ASSERT_EQ(pxr_xyz_grid_add_box(grid, lo, hi, value), 0);
  }
  ASSERT_TRUE(grid->levels.usable);
  int levels_used = 0;
  for (const auto &level : grid->levels.level) levels_used += level.entry_count() > 0;
  // Guards the comparison below: with all boxes on one or two levels it would say little about the
  // others.
  EXPECT_GE(levels_used, 5);
  for (int pass = 0; pass < 2; ++pass) {
    int nonempty = 0;
    for (int q = 0; q < 400; ++q) {
      double lo[3], hi[3];
      random_box(lo, hi);
      const std::set<int> expected = grid_walk(grid, lo, hi);
      nonempty += !expected.empty();
      ASSERT_EQ(levels_walk(grid, lo, hi), expected) << "pass " << pass << " query " << q;
    }
    // Two empty sets are equal as well, so enough queries must have met something for the
    // comparison to count.
    EXPECT_GT(nonempty, 100);
    // The walk stops when asked.
    const double all_lo[3] = {-1, -1, -1}, all_hi[3] = {11, 11, 11};
    int calls = 0;
    EXPECT_FALSE(pxr_xyz_levels_walk(grid, all_lo, all_hi, [&](int) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
    if (pass == 1) break;
    // Dropping the values a compaction drops from the grid leaves the
    // same sets without them.
    auto keep = [](int v) { return v <= 0 || v % 3 != 0; };
    // The filter touches the levels alone. The grid's own cells are rebuilt by hand below with the
    // same rule, or the two walks would disagree in the second pass.
    pxr_xyz_levels_filter(grid, keep);
    ASSERT_TRUE(grid->levels.usable);
    qv::bucket_grid<3> &cells = grid->cells;
    std::vector<std::pair<std::size_t, int>> kept;
    for (std::size_t cell = 0; cell < cells.frame().cell_count(); ++cell)
      for (std::int32_t e = cells.first(cell); e != 0; e = cells.next(e))
        if (keep(cells.item(e))) kept.emplace_back(cell, cells.item(e));
    cells.clear();
    // Insertion puts an entry at the head of its cell, so the kept entries go back in reverse: a
    // cell that listed 8, 5, 4 receives 4, 5, 8 and lists 8, 5, 4 again.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) cells.insert_in_cell(it->first, it->second);
  }
  pxr_xyz_grid_free(grid);
}

// Out of memory the levels give up (walks go to the grid); the grid's own
// entries stay whole.
TEST(XyzGrid, LevelsWithoutMemoryLeaveTheGridWhole) {
  const double min[3] = {0, 0, 0}, max[3] = {4, 4, 4};
  pxr_xyz_grid *grid = pxr_xyz_grid_new(min, max, 64, 200);
  ASSERT_NE(grid, nullptr);
  const double lo[3] = {0.5, 0.5, 0.5}, hi[3] = {1.5, 0.7, 0.7};
  // The grid has room for 200 entries and this box needs two, in cells (0,0,0) and (1,0,0), so the
  // allocation that fails belongs to the levels. The hook is switched off before the checks, which
  // may allocate themselves.
  qv_test::fail_allocation_after(0);
  const int status = pxr_xyz_grid_add_box(grid, lo, hi, 5);
  qv_test::fail_allocation_after(-1);
  // Losing the levels is not reported as a failure of the add; the usable flag is what tells a
  // caller to walk the grid instead.
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(grid->levels.usable);
  EXPECT_EQ(grid_walk(grid, lo, hi), std::set<int>{5});
  ASSERT_EQ(pxr_xyz_grid_add_box(grid, lo, hi, 6), 0);
  EXPECT_EQ(grid_walk(grid, lo, hi), (std::set<int>{5, 6}));
  pxr_xyz_grid_free(grid);
}

TEST(XyzGrid, PositionsThatAreNotNumbersFallInTheFirstCell) {
  const double min[3] = {0, 0, 0}, max[3] = {4, 4, 4};
  pxr_xyz_grid *grid = pxr_xyz_grid_new(min, max, 64, 2);
  ASSERT_NE(grid, nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double p[3] = {nan, 3.5, nan};
  int cell[3] = {-1, -1, -1};
  // Converting a NaN to an integer is undefined in C++, so it has to be settled before the
  // conversion. The ordinary coordinate between the two NaNs must still reach its own cell, 3 of 0
  // to 3.
  grid->cells.frame().coordinates(p, cell);
  EXPECT_EQ(cell[0], 0);
  EXPECT_EQ(cell[1], grid->cells.frame().n[1] - 1);
  EXPECT_EQ(cell[2], 0);
  pxr_xyz_grid_free(grid);
}

}  // namespace
