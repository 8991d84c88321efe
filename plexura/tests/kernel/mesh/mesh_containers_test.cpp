// Growth rules and containers of the internal surface mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plexura/tests/mesh_fixture.h"
#include "plexura/kernel/mesh/pxr_containers.h"

namespace {

using plexura_test::MeshTest;

// Checks how the tables, hashes, maps and grids behind the surface mesh grow, find their entries
// and report a miss. The growth rules run as a table of small functions, each given a new mesh and
// returning one number to compare with the expected one, with -1 standing for a failed step. The
// other tests build one container at a time, fill it, query it and release it with its own free
// function. Entry numbers start at 1, so 0 can mean "none" in lookups and walks.
struct GrowthCase {
  std::string name;
  std::function<int(pxr_mesh *)> actual;
  int expected;
};

// A vertex table grown to `capacity` with `count` vertices in use.
int reserve_one_more(pxr_mesh *mesh, int capacity, int count) {
  // The capacity is set first and the count then written by hand, which makes the table look full
  // without filling it. The cases expect a need of 1 to give 11, 120 to give 130 and 121 to give
  // 132, while a need of 11 in a table of 50 changes nothing.
  pxr_mesh_resize(mesh, capacity, 0, 0);
  mesh->vertex_count = count;
  if (pxr_mesh_reserve(mesh, 1, 0, 0) != 0) return -1;
  return mesh->vertex_capacity;
}

// Stores one key more than the hash was made for, which forces it to grow, and reports the new
// capacity only if the last key is still found with its value. The expected sizes equal the old
// one plus a third, rounded down: 65 + 21 = 86 and 66 + 22 = 88.
int value_hash_growth(int capacity) {
  pxr_value_hash *hash = pxr_value_hash_new(7, capacity);
  for (int k = 1; k <= capacity + 1; ++k) pxr_value_hash_set(hash, k, -k);
  int value = 0;
  const int result =
      pxr_value_hash_find(hash, capacity + 1, &value) != 0 && value == -(capacity + 1) ? hash->capacity : -1;
  // The capacity has been copied into result by now, as the hash cannot be read after this.
  pxr_value_hash_free(hash);
  return result;
}

TEST_F(MeshTest, GrowthAndContainerRules) {
  const std::vector<GrowthCase> cases = {
      {"empty table, one more", [](pxr_mesh *m) { return reserve_one_more(m, 0, 0); }, 11},
      {"119 full, one more", [](pxr_mesh *m) { return reserve_one_more(m, 119, 119); }, 130},
      {"120 full, one more", [](pxr_mesh *m) { return reserve_one_more(m, 120, 120); }, 132},
      {"room left, nothing grows", [](pxr_mesh *m) { return reserve_one_more(m, 50, 10); }, 50},
      {"level 5 stored as 1",
       [](pxr_mesh *m) {
         pxr_mesh_set_vertex_count(m, 1);
         pxr_mesh_vertex_set_required_level(m, 1, 5);
         return pxr_mesh_vertex(m, 1).flags & kPxrVertexLevel;
       },
       1},
      {"raising to a lower level keeps the level",
       [](pxr_mesh *m) {
         pxr_mesh_set_edge_count(m, 1);
         pxr_mesh_edge_set_required_level(m, 1, 2);
         // Raising acts as a maximum: 1 against the stored 2 leaves 2.
         pxr_mesh_edge_raise_required_level(m, 1, 1);
         return pxr_mesh_edge(m, 1).flags & kPxrEdgeLevel;
       },
       2},
      {"a lower periodic id keeps the maximum",
       [](pxr_mesh *m) {
         pxr_mesh_set_element_count(m, 2);
         pxr_mesh_element_set_periodic_id(m, 1, 9);
         // The smaller id comes second on purpose: a maximum that merely followed the latest call
         // would end at 4.
         pxr_mesh_element_set_periodic_id(m, 2, 4);
         return m->max_element_periodic_id;
       },
       9},
      {"value hash 65 -> 86", [](pxr_mesh *) { return value_hash_growth(65); }, 86},
      {"value hash 66 -> 88", [](pxr_mesh *) { return value_hash_growth(66); }, 88},
      {"vertex location list grows by two",
       [](pxr_mesh *) {
         pxr_vertex v{};
         pxr_mesh_vertex_reserve_location(&v);
         // Marks the list as full by hand. The first call grew it from 0 to 2, so the next has to
         // go to 4.
         v.location_count = 2;
         pxr_mesh_vertex_reserve_location(&v);
         const int capacity = v.location_capacity;
         pxr_mesh_free_vertex_locations(&v);
         return capacity;
       },
       4},
      {"element location list grows to count + n + 1",
       [](pxr_mesh *) {
         pxr_element e{};
         // An empty list asked for 3 gets 0 + 3 + 1 = 4.
         pxr_mesh_element_reserve_locations(&e, 3);
         const int capacity = e.location_capacity;
         pxr_mesh_free_element_locations(&e);
         return capacity;
       },
       4},
      {"removing the newest multimap value lowers the count",
       [](pxr_mesh *) {
         pxr_multimap *map = pxr_multimap_new(5, 5, 3, 2);
         pxr_multimap_add(map, 1, 10);
         pxr_multimap_add(map, 1, 11);
         // The return value is the number of the removed entry. The value 11 went in second, so it
         // is 2, and one entry remains.
         const int removed = pxr_multimap_remove(map, 1, 11);
         const int result = removed == 2 ? map->entry_count : -1;
         pxr_multimap_free(map);
         return result;
       },
       1},
      {"removing an absent value changes nothing",
       [](pxr_mesh *) {
         pxr_multimap *map = pxr_multimap_new(5, 5, 3, 2);
         pxr_multimap_add(map, 1, 10);
         // Covers both kinds of absence: key 1 exists without the value 13, and key 2 does not
         // exist although 10 is stored under key 1.
         const int result = pxr_multimap_remove(map, 1, 13) == 0 && pxr_multimap_remove(map, 2, 10) == 0
                                ? map->entry_count
                                : -1;
         pxr_multimap_free(map);
         return result;
       },
       1},
      {"reserving 0 rows and 0 values does nothing",
       [](pxr_mesh *) {
         pxr_multimap *map = pxr_multimap_new(5, 4, 3, 2);
         // Packs two capacities into one number, so a change in either shows: 4 rows and 8 entries
         // give 4 * 100 + 8 = 408.
         const int result =
             pxr_multimap_reserve(map, 0, 0) == 0 ? map->row_capacity * 100 + map->entry_capacity : -1;
         pxr_multimap_free(map);
         return result;
       },
       408},
  };
  for (const GrowthCase &c : cases) {
    // A new mesh for each case keeps counts, capacities and the largest periodic id of one case
    // out of the next.
    pxr_mesh *fresh = pxr_mesh_new(context);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(c.actual(fresh), c.expected) << c.name;
    pxr_mesh_delete(fresh);
  }
}

TEST(MeshContainers, IteratorWalksOneKeyAndStopsOnAnAbsentOne) {
  pxr_multimap *map = pxr_multimap_new(7, 4, 2, 2);
  ASSERT_NE(map, nullptr);
  for (int v : {5, 6, 7}) ASSERT_NE(pxr_multimap_add(map, 3, v), 0);
  // A second key whose value must not turn up in the walk over key 3.
  ASSERT_NE(pxr_multimap_add(map, 4, 100), 0);
  pxr_multimap_iterator *it = pxr_multimap_iterator_new(map);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(pxr_multimap_iterator_next(it), 0);  // positioned nowhere
  pxr_multimap_iterator_begin(it, 3);
  std::vector<int> values;
  while (const int entry = pxr_multimap_iterator_next(it)) values.push_back(pxr_multimap_value(map, entry));
  // The odd values 5 and 7 share the other column and keep the order in which they were added.
  EXPECT_EQ(values, (std::vector<int>{6, 5, 7}));  // column 0 (even values) first
  pxr_multimap_iterator_begin(it, 99);
  EXPECT_EQ(pxr_multimap_iterator_next(it), 0);
  pxr_multimap_iterator_free(it);
  EXPECT_EQ(pxr_multimap_iterator_new(nullptr), nullptr);
  pxr_multimap_free(map);
}

TEST(MeshContainers, KeyedMapsFollowTheKeyCapacity) {
  pxr_pair_map *map = pxr_map_new<qv::pair_key, int>(5, 2);
  ASSERT_NE(map, nullptr);
  // A new key returns the next entry number, so the k-th pair sits in entry k.
  for (int k = 1; k <= 30; ++k) ASSERT_EQ(pxr_map_set_pair(map, {k, k + 1}, 10 * k), k);
  // Grows twice, when the 3rd and the 24th key arrive; the 30 keys then fit. The value table has
  // to keep the same size, because a key's entry number also finds its value.
  EXPECT_EQ(map->keys->capacity, 44);  // 2 + 21 + 21
  EXPECT_EQ(map->value_capacity, 44);
  // Stored as {7, 8} with 10 * 7; the order within a pair does not matter.
  ASSERT_NE(pxr_map_find(map, qv::int_pair{8, 7}), nullptr);
  EXPECT_EQ(*pxr_map_find(map, qv::int_pair{8, 7}), 70);
  EXPECT_EQ(pxr_map_find(map, qv::int_pair{7, 9}), nullptr);
  pxr_map_free(map);

  // Starts with capacity 0, so even the first insertion has to grow the map.
  pxr_quad_map *quads = pxr_map_new<qv::quad_key, int>(5, 0);
  ASSERT_NE(quads, nullptr);
  ASSERT_EQ(pxr_map_set(quads, qv::int_quad{{1, 2, 3, 4}}, 5), 1);
  EXPECT_EQ(pxr_map_set(quads, qv::int_quad{{3, 2, 1, 4}}, 6), 1);  // the same polygon reversed
  // {4, 1, 2, 3} is the same polygon started at another corner. It finds 6, because the reversed
  // insertion replaced the 5 in entry 1.
  EXPECT_EQ(*pxr_map_find(quads, qv::int_quad{{4, 1, 2, 3}}), 6);
  pxr_map_free(quads);
}

TEST(MeshContainers, UvGridSizes) {
  struct Case {
    const char *name;
    double min[2], max[2];
    int n;
    int nx, ny;
    double du, dv;
  };
  // An extent of 4 over 4 cells gives step 1. A direction without extent gets one cell, with a
  // thousandth of the other step: 0.001 beside 1 and 0.0005 beside 0.5. A point has no extent to
  // go by, and both steps become 1.
  const Case cases[] = {
      {"square", {0, 0}, {4, 4}, 16, 4, 4, 1.0, 1.0},
      {"flat in v", {0, 0}, {4, 0}, 4, 4, 1, 1.0, 0.001},
      {"flat in u", {0, 0}, {0, 2}, 4, 1, 4, 0.0005, 0.5},
      {"a point", {1, 1}, {1, 1}, 4, 1, 1, 1.0, 1.0},
  };
  for (const Case &c : cases) {
    pxr_uv_grid *grid = pxr_uv_grid_new(c.min, c.max, c.n, 0, 0.5);
    ASSERT_NE(grid, nullptr) << c.name;
    EXPECT_EQ(grid->cells.frame().n[0], c.nx) << c.name;
    EXPECT_EQ(grid->cells.frame().n[1], c.ny) << c.name;
    EXPECT_DOUBLE_EQ(grid->cells.frame().step[0], c.du) << c.name;
    EXPECT_DOUBLE_EQ(grid->cells.frame().step[1], c.dv) << c.name;
    EXPECT_EQ(grid->cells.capacity(), 2u) << c.name;
    // A zero extent must not end up as a division by zero in the steps.
    EXPECT_TRUE(std::isfinite(grid->cells.frame().step[0]) && std::isfinite(grid->cells.frame().step[1])) << c.name;
    pxr_uv_grid_free(grid);
  }
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  EXPECT_EQ(pxr_uv_grid_new(lo, hi, 0, 4, 0.0), nullptr);
}

TEST(MeshContainers, XyzGridWalksTheCellsOfABox) {
  const double lo[3] = {0, 0, 0}, hi[3] = {4, 4, 0};  // flat: cell side 1, one layer
  pxr_xyz_grid *grid = pxr_xyz_grid_new(lo, hi, 16, 1);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->cells.frame().n[2], 1);
  EXPECT_EQ(grid->cells.frame().n[0], 4);
  EXPECT_EQ(grid->cells.frame().n[1], 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double p[3] = {i + 0.5, j + 0.5, 0.0};
      // One item per cell, placed at its centre and numbered so that the tens give i and the units
      // j.
      ASSERT_NE(pxr_xyz_grid_add(grid, p, 10 * i + j), 0);
    }
  // In x the box runs from 1.2 to 2.5 and touches cells 1 and 2; in y from 0.5 to 1.5, cells 0 and
  // 1. In z it reaches beyond the single layer, which does no harm.
  const double box_lo[3] = {1.2, 0.5, -1}, box_hi[3] = {2.5, 1.5, 1};
  pxr_xyz_grid_iterator it;
  pxr_xyz_grid_iterator_start(&it, grid, box_lo, box_hi);
  std::vector<int> found;
  while (const int entry = pxr_xyz_grid_iterator_next(&it)) found.push_back(grid->cells.item(entry));
  EXPECT_EQ(found, (std::vector<int>{10, 11, 20, 21}));
  pxr_xyz_grid_free(grid);
}

TEST(MeshContainers, SegmentGrid) {
  pxr_segment_grid grid;
  const double a[2] = {0, 0}, b[2] = {1, 0};
  // Equal ends span no segment, so no grid can be laid along them.
  EXPECT_EQ(pxr_segment_grid_init(&grid, 5, 5, a, a), -1);
  ASSERT_EQ(pxr_segment_grid_init(&grid, 8, 8, a, b), 0);
  // The 8 * 8 = 64 lattice nodes have ids 1 to 64, and the two ends of the segment follow them.
  EXPECT_EQ(grid.start_id, 65);
  EXPECT_EQ(grid.end_id, 66);
  EXPECT_DOUBLE_EQ(grid.step_u, 0.2);
  int failed = -1;
  const double everything[4] = {-1, -1, 2, 2};
  pxr_segment_grid_mark(everything, &grid, &failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(grid.start_count, 4);
  EXPECT_EQ(grid.end_count, 4);
  const double left_half[4] = {-1, -1, 0.5, 2};  // the end's cell and its neighbours are outside
  // Marks the same grid again, and the counts are those of the new box. Having nodes near the
  // start is not enough: failure is reported as soon as one end has none.
  pxr_segment_grid_mark(left_half, &grid, &failed);
  EXPECT_EQ(failed, 1);
  EXPECT_GT(grid.start_count, 0);
  EXPECT_EQ(grid.end_count, 0);
  pxr_segment_grid_release(&grid);
}

}  // namespace

namespace {

TEST(MeshContainerNames, PairsAreUnorderedAndMapsKeepOneValue) {
  pxr_pair_hash *pairs = qv::key_set_new<qv::pair_key>(6, 6);
  ASSERT_NE(pairs, nullptr);
  const int entry = pxr_pair_hash_insert(pairs, {7, 3});
  EXPECT_NE(entry, 0);
  // The reversed pair returns the existing entry instead of adding one.
  EXPECT_EQ(pxr_pair_hash_insert(pairs, {3, 7}), entry);
  EXPECT_NE(pxr_pair_hash_insert(pairs, {3, 8}), entry);
  qv::key_set_free(pairs);
  pxr_int_map *map = pxr_map_new<qv::int_key, int>(4, 4);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(pxr_key_value_hash_reserve(map, 0), 0);
  EXPECT_EQ(pxr_key_value_hash_reserve(map, 40), 0);
  const int first = pxr_key_value_hash_insert(map, 12, 1);
  // Inserting a known key keeps its entry and replaces the value, 1 by 5.
  EXPECT_EQ(pxr_key_value_hash_insert(map, 12, 5), first);
  EXPECT_EQ(*pxr_map_find(map, 12), 5);
  pxr_map_free(map);
}

}  // namespace
