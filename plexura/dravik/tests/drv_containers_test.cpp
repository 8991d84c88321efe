// The pre-processor's containers and heap sorts.

#include "plexura/dravik/kernel/model/drv_containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "testing/alloc_hook.h"

namespace {

TEST(DrvContainers, ConstructorsRefuseEmptySizes) {
  EXPECT_EQ(drv_intset_new(0, 10), nullptr);
  EXPECT_EQ(drv_intset_new(11, 0), nullptr);
  EXPECT_EQ(drv_intmap_new(0, 10), nullptr);
  EXPECT_EQ(drv_intmap_new(11, 0), nullptr);
  EXPECT_EQ(drv_pairset_new(0, 4), nullptr);
  // Freeing null has to be harmless, since the refused constructors above hand back null.
  drv_intset_free(nullptr);
  drv_intmap_free(nullptr);
  drv_intarray_free(nullptr);
  drv_pairset_free(nullptr);
}

TEST(DrvContainers, SetsMapsAndPairSets) {
  drv_intset *set = drv_intset_new(5, 2);
  ASSERT_NE(set, nullptr);
  // Entries are numbered from 1 in insertion order, which leaves 0 free to mean "not found".
  EXPECT_EQ(drv_intset_insert(set, -7), 1);
  EXPECT_EQ(drv_intset_insert(set, 7), 2);  // same bucket, another key
  EXPECT_EQ(drv_intset_insert(set, 12), 3);
  // Removal returns the position the key had. Positions taken earlier go stale: 12 moves from 3 to
  // 1.
  EXPECT_EQ(drv_intset_remove(set, -7), 1);
  EXPECT_EQ(drv_intset_find(set, 12), 1);  // the last entry took the hole
  EXPECT_EQ(drv_intset_find(set, 7), 2);
  EXPECT_EQ(drv_intset_find(set, -7), 0);
  drv_intset_free(set);

  drv_intmap *map = drv_intmap_new(3, 1);
  ASSERT_NE(map, nullptr);
  // Thirty keys go into a map created with sizes 3 and 1, so it has to grow while the numbering
  // stays in insertion order.
  for (int k = 1; k <= 30; ++k) ASSERT_EQ(drv_intmap_set(map, k, 10 * k), k);
  int value = -1;
  // A miss returns 0 and leaves the output alone, so the -1 survives.
  EXPECT_EQ(drv_intmap_find(map, 31, &value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(drv_intmap_find(map, 17, &value), 17);
  EXPECT_EQ(value, 170);
  drv_intmap_free(map);

  drv_pairset *pairs = drv_pairset_new(7, 0);
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(drv_pairset_reserve(pairs, 7, 11), 0);
  EXPECT_EQ(qv::key_set_insert(pairs, qv::int_pair{3, 9}), 1);
  // The pair went in as (3, 9) and is found as (9, 3): the order of its two members does not
  // matter.
  EXPECT_EQ(qv::key_set_find(pairs, qv::int_pair{9, 3}), 1);
  drv_pairset_free(pairs);
}

TEST(DrvContainers, MultimapValuesComeCellByCell) {
  drv_intmultimap *map = drv_intmultimap_new(3, 2, 2, 2);
  ASSERT_NE(map, nullptr);
  for (int v : {5, 3, 4}) ASSERT_NE(drv_intmultimap_insert(map, 10, v), 0);
  ASSERT_NE(drv_intmultimap_insert(map, 11, 1), 0);
  const auto values = [&](int key) {
    drv_intmultimap_iter it{map, 0, 0, 0};
    EXPECT_EQ(drv_intmultimap_iter_begin(&it, &key), 0);
    std::vector<int> out;
    // Entry numbers start at 1, so 0 ends the walk. Key 12 was never inserted: begin still returns
    // 0 and the first next ends the loop.
    for (int e = drv_intmultimap_next(&it); e != 0; e = drv_intmultimap_next(&it))
      out.push_back(drv_intmultimap_value(map, e));
    return out;
  };
  // Width 2: 4 in cell 0, then 5 and 3 in cell 1 in insertion order.
  EXPECT_EQ(values(10), (std::vector<int>{4, 5, 3}));
  EXPECT_EQ(values(11), std::vector<int>{1});
  EXPECT_EQ(values(12), std::vector<int>{});
  const int key = 11;
  // Three values under key 10 took up one key, so 11 is key number 2.
  EXPECT_EQ(drv_keyset_find(map->key_set, &key), 2);
  drv_intmultimap_free(map);
}

TEST(DrvContainers, ArrayRemovalAndPointerResize) {
  drv_intarray *a = drv_intarray_new(2);
  ASSERT_NE(a, nullptr);
  for (int v : {4, 6, 4, 8}) drv_intarray_push(a, v);
  EXPECT_EQ(drv_intarray_remove(a, 4), 1);
  // The 8 from the end fills the place of the first 4, so removal does not keep the order.
  EXPECT_EQ(a->items[0], 8);
  EXPECT_EQ(drv_intarray_remove(a, 5), 0);
  drv_intarray_free(a);

  drv_ptrarray p{};
  EXPECT_EQ(drv_ptrarray_resize(&p, 3), 3);
  void **items = p.items;
  EXPECT_EQ(drv_ptrarray_resize(&p, 3), 3);
  EXPECT_EQ(p.items, items);  // same count: not reallocated
  qv_test::fail_allocation_after(0);
  // A failed resize returns the old count and keeps the old block, so callers must compare the
  // result with the count they asked for.
  EXPECT_EQ(drv_ptrarray_resize(&p, 40), 3);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(p.items, items);
  EXPECT_EQ(drv_ptrarray_resize(&p, 0), 0);
  EXPECT_EQ(p.items, nullptr);
}

TEST(DrvHeapsort, SortsByKeyAndCarriesPayloads) {
  drv_heapsort_pairs(0, nullptr);
  drv_sort_pair one{{nullptr}, 5.0, 1};
  drv_heapsort_pairs(1, &one);
  EXPECT_EQ(one.value, 1);

  drv_sort_pair three[3] = {{{nullptr}, 3.0, 30}, {{nullptr}, 1.0, 10}, {{nullptr}, 2.0, 20}};
  three[0].payload.integer = 300;
  drv_heapsort_pairs(3, three);
  EXPECT_EQ(three[0].value, 10);
  EXPECT_EQ(three[1].value, 20);
  EXPECT_EQ(three[2].value, 30);
  EXPECT_EQ(three[2].payload.integer, 300);

  std::mt19937 random(3);
  std::vector<drv_sort_quad> quads(501);
  // 501 records over 97 possible keys guarantee equal keys. The other fields derive from i, so a
  // record torn apart by the sort shows up.
  for (int i = 0; i < 501; ++i) quads[i] = {double(random() % 97), double(i), i, -double(i)};
  drv_heapsort_quads(501, quads.data());
  std::vector<int> seen;
  for (int i = 0; i < 501; ++i) {
    if (i > 0) {
      EXPECT_LE(quads[i - 1].key, quads[i].key);
    }
    EXPECT_EQ(quads[i].second, quads[i].value);  // records move whole
    EXPECT_EQ(quads[i].third, -quads[i].value);
    seen.push_back(quads[i].value);
  }
  // The sorted values must be exactly 0 to 500, which rules out a lost or doubled record.
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < 501; ++i) EXPECT_EQ(seen[i], i);
}

}  // namespace
