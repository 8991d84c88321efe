// Integer hash maps and growable arrays.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "common/containers/qv_containers.h"
#include "common/containers/radix_sort.h"
#include "quorvane/alloc.h"

using namespace qv;

namespace {

// Pins down what callers of the integer containers may rely on: slot and entry numbers, exact
// capacities after growth, and the order in which chains are listed. In the hashed sets and maps
// numbering starts at 1, which leaves 0 to mean "absent", "refused" or "end of chain". The failure
// tests share one piece of global state, the allocation hook: it is armed just before the call
// under test and disarmed with -1 straight after, and only then are the contents checked. The
// random tests use fixed seeds and compare against a standard container or a plain list.
std::vector<int> tuples_of(const key_multimap *map, int key) {
  std::vector<int> out;
  key_multimap_cursor cursor;
  // Seeking a key the map does not hold fails, so the result is an empty vector, the same as for a
  // key whose tuples were all removed.
  if (!key_multimap_cursor_seek(&cursor, map, key)) return out;
  while (const int *tuple = key_multimap_next_tuple(&cursor)) out.push_back(tuple[0]);
  // Only the first int of a tuple was kept, which is enough because the maps given to this helper
  // hold one-int tuples.
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// int_array

TEST(IntArray, NewZeroYieldsNothing) {
  // An array made by int_array_new needs at least one slot, unlike int_set_new, which takes a
  // capacity of 0 and grows on the first insertion.
  EXPECT_EQ(int_array_new(0), nullptr);
  EXPECT_EQ(int_array_new(-4), nullptr);
}

TEST(IntArray, NewIsZeroedAndEmpty) {
  int_array *a = int_array_new(5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->capacity, 5);
  EXPECT_EQ(a->count, 0);
  // Reads past count up to the capacity, so it is the whole allocation that must be zeroed and not
  // just the part in use.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a->items[i], 0);
  int_array_free(a);
  int_array_free(nullptr);
}

TEST(IntArray, PushDoublesCapacityAndZeroesNewHalf) {
  // Starting from 1 makes both doublings visible with three pushes: 1 to 2 to 4. A push returns
  // the new count, which is at least 1 on success and so leaves 0 free to report failure.
  int_array *a = int_array_new(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(int_array_push(a, 7), 1);
  EXPECT_EQ(a->capacity, 1);
  EXPECT_EQ(int_array_push(a, 8), 2);
  EXPECT_EQ(a->capacity, 2);
  EXPECT_EQ(int_array_push(a, 9), 3);
  EXPECT_EQ(a->capacity, 4);
  // Three items are stored in four slots, so index 3 has never been written by a push; its zero
  // can only come from the growth step.
  EXPECT_EQ(a->items[3], 0);
  EXPECT_EQ(a->items[0], 7);
  EXPECT_EQ(a->items[1], 8);
  EXPECT_EQ(a->items[2], 9);
  // Pop and reset happen in place.
  EXPECT_EQ(a->items[a->count - 1], 9);
  // Lowering count is all a pop takes. The next push writes index 2 again and returns 3, with no
  // growth because the capacity is still 4.
  --a->count;
  EXPECT_EQ(int_array_push(a, 10), 3);
  a->count = 0;
  EXPECT_EQ(int_array_push(a, 11), 1);
  int_array_free(a);
}

TEST(IntArray, FailedGrowthKeepsContents) {
  int_array *a = int_array_new(2);
  ASSERT_NE(a, nullptr);
  int_array_push(a, 1);
  int_array_push(a, 2);
  // The argument is the number of allocations that still succeed before one is refused, so 0
  // refuses the very next one, here the doubling from 2 to 4.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(int_array_push(a, 3), 0);
  qv_test::fail_allocation_after(-1);
  // A refused push must change neither count nor capacity, or a later push would write past the
  // two slots that really exist. The retry further down then grows normally and returns 3.
  EXPECT_EQ(a->count, 2);
  EXPECT_EQ(a->capacity, 2);
  EXPECT_EQ(a->items[0], 1);
  EXPECT_EQ(a->items[1], 2);
  EXPECT_EQ(int_array_push(a, 3), 3);
  int_array_free(a);
}

TEST(IntArray, RemovalPutsTheLastItemInTheHole) {
  int_array *a = int_array_new(4);
  ASSERT_NE(a, nullptr);
  for (int v : {5, 8, 5, 9}) int_array_push(a, v);
  // Returns the position counted from 1. The last item, 9, fills index 0, so {5, 8, 5, 9} becomes
  // {9, 8, 5}: order is not kept, and a caller that stores indices must expect the last one to
  // change.
  EXPECT_EQ(int_array_remove(a, 5), 1);  // first occurrence only
  EXPECT_EQ((std::vector<int>(a->items, a->items + a->count)), (std::vector<int>{9, 8, 5}));
  // The vacated slot is cleared, which keeps the rule that slots beyond count read as zero.
  EXPECT_EQ(a->items[3], 0);
  EXPECT_EQ(int_array_remove(a, 7), 0);
  // The remaining 5 is now the last of {9, 8, 5}, so it is found at position 3 and removal only
  // shortens the array.
  EXPECT_EQ(int_array_remove(a, 5), 3);  // the last item
  EXPECT_EQ(a->count, 2);
  int_array_free(a);
}

TEST(IntArray, ReserveDoublesOrKeepsEverything) {
  int_array *a = int_array_new(2);
  ASSERT_NE(a, nullptr);
  int_array_push(a, 3);
  qv_test::fail_allocation_after(0);
  // Unlike a push, which reports failure as 0, a reserve returns 0 on success and -5 when memory
  // is refused.
  EXPECT_EQ(int_array_reserve(a, 5), -5);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(a->capacity, 2);
  EXPECT_EQ(a->items[0], 3);
  EXPECT_EQ(int_array_reserve(a, 5), 0);
  // The capacity is doubled until the request fits, 2 to 4 to 8, and not set to 5 exactly;
  // int_array_resize is the call that gives an exact size.
  EXPECT_EQ(a->capacity, 8);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(a->items[i], 0);
  // A request that already fits is a success that leaves the capacity alone.
  EXPECT_EQ(int_array_reserve(a, 8), 0);
  EXPECT_EQ(a->capacity, 8);
  int_array_free(a);
}

TEST(IntArray, NewLeaksNothingWhenAnAllocationFails) {
  int_array *a = nullptr;
  // The first function is run with one allocation after another refused, and the second cleans up
  // after it. On a refused run the array is null, so the cleanup relies on int_array_free
  // accepting null.
  int failures = qv_test::for_each_allocation_failure([&] { a = int_array_new(3); },
                                                      [&] {
                                                        int_array_free(a);
                                                        a = nullptr;
                                                      });
  // Two allocations can fail: the record and its items. Adding a buffer to the array changes this
  // number.
  EXPECT_EQ(failures, 2);
}

// ---------------------------------------------------------------------------
// int_set, int_map

TEST(IntMap, CreationSizes) {
  // Here the record belongs to the caller, so init is paired with release, which gives back the
  // buffers and leaves heads null. Maps from int_map_new are paired with int_map_free instead.
  int_map map;
  ASSERT_EQ(int_map_init(&map, 1024, 1024), 0);
  EXPECT_EQ(map.bucket_count, 1024);
  EXPECT_EQ(map.capacity, 1024);
  EXPECT_EQ(map.count, 0);
  // Slot 0 is never given to a key. It ends the chains, so its own link has to be 0.
  EXPECT_EQ(map.next[0], 0);
  int_map_release(&map);
  EXPECT_EQ(map.heads, nullptr);
  // A bucket count of 0 would leave no bucket to choose, and a negative capacity has no meaning;
  // both are refused with a nonzero result.
  EXPECT_NE(int_map_init(&map, 0, 4), 0);
  EXPECT_NE(int_map_init(&map, 4, -1), 0);
}

TEST(IntMap, SetFindAndOverwrite) {
  int_map *map = int_map_new(7, 4);
  // With 7 buckets the keys 10, 3, 17 and 24 all leave remainder 3, so the lookups below have to
  // walk one chain and compare keys.
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(int_map_set(map, 10, 100), 1);
  EXPECT_EQ(int_map_set(map, 3, 30), 2);
  EXPECT_EQ(int_map_set(map, 17, 170), 3);  // same bucket as 10 and 3
  int value = -1;
  EXPECT_EQ(int_map_find(map, 17, &value), 3);
  EXPECT_EQ(value, 170);
  value = -1;
  // 24 falls in the occupied bucket but is not stored, so the search runs to the end of a
  // three-key chain before it gives 0. The value is set to -1 first to show that a miss does not
  // write to it.
  EXPECT_EQ(int_map_find(map, 24, &value), 0);
  EXPECT_EQ(value, -1);  // untouched
  // Setting a key that exists returns its old slot and replaces the value in place, which is why
  // count stays at 3 on the next line.
  EXPECT_EQ(int_map_set(map, 10, 101), 1);
  EXPECT_EQ(map->count, 3);
  EXPECT_EQ(int_map_find(map, 10, &value), 1);
  EXPECT_EQ(value, 101);
  int_map_free(map);
  int_map_free(nullptr);
}

TEST(IntMap, GrowthStepsOfTheOlderKind) {
  // The step is a third of the capacity but at least 21. 65 / 3 is 21, giving 86; 66 / 3 is 22,
  // giving 88; and 0 still gets 21, so an empty table can grow at all.
  EXPECT_EQ(int_table_next_capacity(65), 86);
  EXPECT_EQ(int_table_next_capacity(66), 88);
  EXPECT_EQ(int_table_next_capacity(0), 21);
  for (int start : {65, 66}) {
    int_map *map = int_map_new(13, start);
    ASSERT_NE(map, nullptr);
    // Keys go in as 1, 2, 3 and so on, so key and slot number coincide. Storing -k as the value
    // shows whether the values moved together with their keys when the arrays grew.
    for (int k = 1; k <= start; ++k) ASSERT_EQ(int_map_set(map, k, -k), k);
    EXPECT_EQ(map->capacity, start);
    // The table is exactly full at this point. Growth happens on the insertion that needs a slot,
    // not on the one that takes the last.
    EXPECT_EQ(int_map_set(map, start + 1, 0), start + 1);
    EXPECT_EQ(map->capacity, start == 65 ? 86 : 88);
    for (int k = 1; k <= start + 1; ++k) {
      int value = 0;
      ASSERT_EQ(int_map_find(map, k, &value), k);
      if (k <= start) {
        EXPECT_EQ(value, -k);
      }
    }
    int_map_free(map);
  }
}

TEST(IntSet, CapacityZeroGrows) {
  int_set *set = int_set_new(1, 0);
  ASSERT_NE(set, nullptr);
  // With capacity 0 the first insertion must grow before it can store anything, from 0 to 21
  // slots.
  EXPECT_EQ(int_set_insert(set, 4), 1);
  EXPECT_EQ(set->capacity, 21);
  int_set_free(set);
}

// The older kind's step: a full set of 10 takes 21 more slots.
TEST(IntSet, AFullSetOfTenGrowsToThirtyOne) {
  int_set *set = int_set_new(7, 10);
  ASSERT_NE(set, nullptr);
  for (int k = 1; k <= 10; ++k) ASSERT_EQ(int_set_insert(set, 3 * k), k);
  EXPECT_EQ(set->capacity, 10);
  EXPECT_EQ(int_set_insert(set, -1), 11);
  EXPECT_EQ(set->capacity, 31);
  // Growth keeps the slot numbers, so numbers handed out before it remain valid afterwards.
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(int_set_find(set, 3 * k), k);
  int_set_free(set);
}

TEST(IntSet, NegativeKeysShareBucketAndStayDistinct) {
  int_set *set = int_set_new(11, 8);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(int_set_insert(set, 5), 1);
  // 5 and -5 land in the same bucket of 11 and are told apart only by comparing the keys, so the
  // second gets its own slot.
  EXPECT_EQ(int_set_insert(set, -5), 2);
  EXPECT_EQ(int_set_insert(set, 5), 1);
  EXPECT_EQ(set->count, 2);
  EXPECT_EQ(int_set_find(set, -5), 2);
  EXPECT_EQ(int_set_find(set, 5), 1);
  EXPECT_EQ(int_set_find(set, 6), 0);
  EXPECT_EQ(set->next[1], 2);  // one chain, insertion order
  // INT_MIN has no positive counterpart in an int, so this shows that the bucket calculation copes
  // with it and still yields a usable index.
  EXPECT_EQ(int_set_insert(set, INT_MIN), 3);
  EXPECT_EQ(int_set_find(set, INT_MIN), 3);
  int_set_free(set);
}

TEST(IntSet, LongChainFoundAtAnyPosition) {
  // A single bucket puts all 500 keys, from -700 to 797, in one chain, and a starting capacity of
  // 2 makes the set grow repeatedly while that chain is being built.
  int_set *set = int_set_new(1, 2);
  ASSERT_NE(set, nullptr);
  for (int k = 0; k < 500; ++k) ASSERT_EQ(int_set_insert(set, k * 3 - 700), k + 1);
  for (int k = 499; k >= 0; --k) EXPECT_EQ(int_set_find(set, k * 3 - 700), k + 1);
  int_set_free(set);
}

TEST(IntSet, ClearKeepsCapacity) {
  int_set *set = int_set_new(3, 2);
  ASSERT_NE(set, nullptr);
  for (int k = 1; k <= 5; ++k) int_set_insert(set, k);
  const int capacity = set->capacity;
  // Clearing has to empty the bucket heads as well as the count. Otherwise the search for 3 below
  // would still follow an old chain, and numbering could not restart from slot 1.
  int_set_clear(set);
  EXPECT_EQ(set->count, 0);
  EXPECT_EQ(set->capacity, capacity);
  EXPECT_EQ(int_set_find(set, 3), 0);
  EXPECT_EQ(int_set_insert(set, 3), 1);
  int_set_free(set);
}

TEST(IntSet, RemovalMovesOnlyTheLastSlot) {
  // Three buckets, keys 1..7: chains {3, 6}, {1, 4, 7}, {2, 5}.
  int_set *set = int_set_new(3, 8);
  ASSERT_NE(set, nullptr);
  for (int k = 1; k <= 7; ++k) int_set_insert(set, k);
  // The return value is 1 for "removed", not the slot. Key 4 sits in slot 4 and key 7 in the last
  // slot, 7; after 4 is unlinked, 7 is copied to slot 4 and whatever led to slot 7 must lead to
  // slot 4.
  EXPECT_EQ(int_set_remove(set, 4), 1);  // middle of its chain
  EXPECT_EQ(set->count, 6);
  EXPECT_EQ(int_set_find(set, 4), 0);
  EXPECT_EQ(int_set_find(set, 7), 4);  // the last key took the hole
  for (int k : {1, 2, 3, 5, 6}) EXPECT_EQ(int_set_find(set, k), k);
  EXPECT_EQ(int_set_remove(set, 4), 0);
  // Six keys remain and key 6 is in slot 6, so it only has to be unlinked.
  EXPECT_EQ(int_set_remove(set, 6), 1);  // the last slot: nothing moves
  for (int k : {1, 2, 3, 5}) EXPECT_EQ(int_set_find(set, k), k);
  EXPECT_EQ(int_set_find(set, 7), 4);
  // Bucket heads: removing a head moves the last key (5) into slot 1.
  EXPECT_EQ(int_set_remove(set, 1), 1);
  EXPECT_EQ(int_set_find(set, 5), 1);
  EXPECT_EQ(int_set_find(set, 7), 4);
  int_set_free(set);

  int_set *one = int_set_new(5, 2);
  ASSERT_NE(one, nullptr);
  int_set_insert(one, -7);
  // Both keys belong to bucket 2 of 5, so the search does meet -7 and has to reject it by
  // comparison.
  EXPECT_EQ(int_set_remove(one, 7), 0);  // -7 and 7 are distinct keys
  EXPECT_EQ(int_set_remove(one, -7), 1);
  EXPECT_EQ(one->count, 0);
  // With its only key gone the bucket must read as empty. A leftover slot number here would make
  // the next insertion into bucket 2, which is key 2, join a dead chain.
  EXPECT_EQ(one->heads[2], 0);
  EXPECT_EQ(int_set_insert(one, 2), 1);
  int_set_free(one);
}

TEST(IntSet, RemovalAgreesWithAReferenceSet) {
  std::mt19937 random(7);
  int_set *set = int_set_new(5, 4);
  ASSERT_NE(set, nullptr);
  std::set<int> reference;
  for (int step = 0; step < 4000; ++step) {
    // Keys range over the 61 values from -30 to 30. So narrow a range makes repeated insertions
    // and removals of absent keys frequent, along with collisions in the five buckets.
    const int key = static_cast<int>(random() % 61) - 30;
    // Roughly one step in three removes, so the set fills up past its initial capacity of 4 and
    // then keeps changing around a steady size.
    if (random() % 3 == 0) {
      EXPECT_EQ(int_set_remove(set, key), reference.erase(key) ? 1 : 0);
    } else {
      ASSERT_NE(int_set_insert(set, key), 0);
      reference.insert(key);
    }
    // Checked after every step and fatal, so a failure stops at the first operation where the set
    // and the reference part ways.
    ASSERT_EQ(set->count, static_cast<int>(reference.size()));
  }
  for (int key = -30; key <= 30; ++key) {
    const int slot = int_set_find(set, key);
    EXPECT_EQ(slot != 0, reference.count(key) == 1) << key;
    if (slot) {
      // Removals move keys between slots, so the slot number itself cannot be predicted here; what
      // must hold is that the slot returned really contains the key.
      EXPECT_EQ(set->keys[slot], key);
    }
  }
  int_set_free(set);
}

TEST(IntMap, FailedGrowthKeepsEveryElement) {
  // Each of the three reallocations fails in turn.
  for (long n = 0; n < 3; ++n) {
    int_map *map = int_map_new(5, 3);
    ASSERT_NE(map, nullptr);
    for (int k = 1; k <= 3; ++k) int_map_set(map, k * 10, k);
    qv_test::fail_allocation_after(n);
    EXPECT_EQ(int_map_set(map, 40, 4), 0) << n;
    qv_test::fail_allocation_after(-1);
    // For n = 1 and n = 2 some arrays have already been enlarged when the refusal comes. The
    // capacity may go up only once the last has succeeded, since it promises room in all three.
    EXPECT_EQ(map->capacity, 3);
    EXPECT_EQ(map->count, 3);
    for (int k = 1; k <= 3; ++k) {
      int value = 0;
      EXPECT_EQ(int_map_find(map, k * 10, &value), k);
      EXPECT_EQ(value, k);
    }
    // The value pointer may be null when only the presence of the key matters.
    EXPECT_EQ(int_map_find(map, 40, nullptr), 0);
    EXPECT_EQ(int_map_set(map, 40, 4), 4);
    // The retry succeeds with the arrays in that mixed state and takes the usual step, 3 + 21.
    EXPECT_EQ(map->capacity, 24);
    int_map_free(map);
  }
}

TEST(IntSet, FailedGrowthKeepsEveryElement) {
  // A set has no values, so only two arrays grow: the keys and the links.
  for (long n = 0; n < 2; ++n) {
    int_set *set = int_set_new(2, 2);
    ASSERT_NE(set, nullptr);
    int_set_insert(set, 1);
    int_set_insert(set, 2);
    qv_test::fail_allocation_after(n);
    EXPECT_EQ(int_set_insert(set, 3), 0);
    qv_test::fail_allocation_after(-1);
    EXPECT_EQ(set->capacity, 2);
    EXPECT_EQ(int_set_find(set, 1), 1);
    EXPECT_EQ(int_set_find(set, 2), 2);
    EXPECT_EQ(int_set_find(set, 3), 0);
    int_set_free(set);
  }
}

TEST(IntMap, CreationLeaksNothing) {
  int_map *map = nullptr;
  int failures = qv_test::for_each_allocation_failure([&] { map = int_map_new(4, 4); },
                                                      [&] {
                                                        // On the runs where an allocation was refused the
                                                        // map is null, so the capacity is looked at only
                                                        // when creation went through.
                                                        if (map) {
                                                          EXPECT_EQ(map->capacity, 4);
                                                        }
                                                        int_map_free(map);
                                                        map = nullptr;
                                                      });
  // The record, the bucket heads and the three arrays that grow together make five.
  EXPECT_EQ(failures, 5);
}

// ---------------------------------------------------------------------------
// key_set

TEST(KeySet, ReserveSizes) {
  int_key_set *set = key_set_new<int_key>(5, 3);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->bucket_count, 5);
  EXPECT_EQ(set->capacity, 3);
  EXPECT_EQ(set->next[0], 0);
  // The arguments are buckets and then capacity, and a 0 leaves that one as it is. The set is
  // empty here, so changing the number of buckets has no keys to place again.
  EXPECT_EQ(key_set_reserve(set, 9, 0), 0);
  EXPECT_EQ(set->bucket_count, 9);
  EXPECT_EQ(set->capacity, 3);
  for (int b = 0; b < 9; ++b) EXPECT_EQ(set->heads[b], 0);
  EXPECT_EQ(key_set_reserve(set, 0, 10), 0);
  EXPECT_EQ(set->capacity, 10);
  EXPECT_EQ(set->bucket_count, 9);
  key_set_free(set);
  // The key type has to be written out because a bare nullptr gives the compiler nothing to deduce
  // it from.
  key_set_free<int_key>(nullptr);
  EXPECT_EQ(key_set_new<int_key>(0, 3), nullptr);
}

TEST(KeySet, GrowthStepsOfTheNewerKind) {
  // Here the step is 21 until a seventeenth of the capacity takes over. 373 + 21 is 394, while 374
  // / 17 is 22 and gives 396.
  EXPECT_EQ(key_set_next_capacity(373), 394);
  EXPECT_EQ(key_set_next_capacity(374), 396);
  for (int start : {373, 374}) {
    int_key_set *set = key_set_new<int_key>(31, start);
    ASSERT_NE(set, nullptr);
    for (int k = 1; k <= start; ++k) ASSERT_EQ(key_set_insert(set, k), k);
    EXPECT_EQ(set->capacity, start);
    EXPECT_EQ(key_set_insert(set, -1), start + 1);
    EXPECT_EQ(set->capacity, start == 373 ? 394 : 396);
    // Growth adds slots but no buckets, so chains get longer as the set fills: 374 keys share
    // these 31. The bucket count should be picked for the number of keys expected.
    EXPECT_EQ(set->bucket_count, 31);
    for (int k = 1; k <= start; ++k) ASSERT_EQ(key_set_find(set, k), k);
    key_set_free(set);
  }
}

TEST(KeySet, PairKeysAreUnordered) {
  pair_key_set *set = key_set_new<pair_key>(7, 4);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(key_set_insert(set, int_pair{3, 7}), 1);
  // The swapped pair has to reach the same bucket and also compare equal; this line fails if
  // either the hash or the comparison depends on the order.
  EXPECT_EQ(key_set_find(set, int_pair{7, 3}), 1);
  EXPECT_EQ(key_set_insert(set, int_pair{7, 3}), 1);
  EXPECT_EQ(key_set_insert(set, int_pair{4, 6}), 2);  // same sum, other pair
  EXPECT_EQ(key_set_find(set, int_pair{6, 4}), 2);
  // {5, 5} has the same sum as both stored pairs, so it is turned down by comparing members.
  EXPECT_EQ(key_set_find(set, int_pair{5, 5}), 0);
  // The two members add up to more than an int can hold, so the hash has to form its sum without
  // overflowing one.
  EXPECT_EQ(key_set_insert(set, int_pair{INT_MAX, INT_MAX}), 3);  // sum beyond int
  EXPECT_EQ(key_set_find(set, int_pair{INT_MAX, INT_MAX}), 3);
  key_set_free(set);
}

TEST(KeySet, OrderedPairKeysKeepTheirOrder) {
  ordered_pair_key_set *set = key_set_new<ordered_pair_key>(7, 4);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(key_set_insert(set, int_pair{5, 7}), 1);
  EXPECT_EQ(key_set_find(set, int_pair{7, 5}), 0);  // same bucket, other key
  EXPECT_EQ(key_set_insert(set, int_pair{7, 5}), 2);
  EXPECT_EQ(key_set_find(set, int_pair{5, 7}), 1);
  // The hash ignores the order although the key does not. That is allowed, since equal keys still
  // share a bucket; the price is that a pair and its reverse always collide.
  EXPECT_EQ(key_set_bucket(set, int_pair{5, 7}), key_set_bucket(set, int_pair{7, 5}));
  // None of these forty pairs equals the two stored ones, so 42 keys go into a set made for 4. The
  // lookup afterwards shows that growth did not renumber {7, 5}.
  for (int i = 0; i < 40; ++i) ASSERT_NE(key_set_insert(set, int_pair{i, -i}), 0);  // grows
  EXPECT_EQ(key_set_find(set, int_pair{7, 5}), 2);
  key_set_free(set);
}

// The scattered pair is the same unordered key under another hash: pairs
// of one sum fall in different buckets.
TEST(KeySet, ScatteredPairKeysAreUnordered) {
  scattered_pair_key_set *set = key_set_new<scattered_pair_key>(64, 4);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(key_set_insert(set, int_pair{3, 7}), 1);
  EXPECT_EQ(key_set_find(set, int_pair{7, 3}), 1);
  EXPECT_EQ(key_set_insert(set, int_pair{7, 3}), 1);
  EXPECT_EQ(key_set_insert(set, int_pair{4, 6}), 2);
  EXPECT_EQ(key_set_find(set, int_pair{6, 4}), 2);
  EXPECT_EQ(key_set_find(set, int_pair{5, 5}), 0);
  // Adding INT_MIN and -1 does not fit in an int, so the mixing must avoid signed overflow and
  // still give the same bucket for both orders.
  EXPECT_EQ(key_set_insert(set, int_pair{INT_MIN, -1}), 3);
  EXPECT_EQ(key_set_find(set, int_pair{-1, INT_MIN}), 3);
  int buckets[64] = {};
  // The pairs {a, 64 - a} all add up to 64, so a hash of the sum would put all 63 in one bucket.
  // Each pair is met twice, once in each order, except {32, 32}, so a bucket shared by two keys
  // already counts 4.
  for (int a = 1; a < 64; ++a) ++buckets[key_set_bucket(set, int_pair{a, 64 - a})];
  EXPECT_LT(*std::max_element(buckets, buckets + 64), 6);
  key_set_free(set);
}

TEST(KeySet, TripleKeysMatchAnyPermutation) {
  triple_key_set *set = key_set_new<triple_key>(5, 2);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(key_set_insert(set, int_triple{4, 1, 9}), 1);
  for (int_triple p : {int_triple{4, 1, 9}, {4, 9, 1}, {1, 4, 9}, {1, 9, 4}, {9, 4, 1}, {9, 1, 4}})
    EXPECT_EQ(key_set_find(set, p), 1) << p.a << p.b << p.c;
  EXPECT_EQ(key_set_insert(set, int_triple{2, 2, 10}), 2);  // same sum, other triple
  // The repeated 2 must be matched twice, in whatever positions it stands.
  EXPECT_EQ(key_set_find(set, int_triple{2, 10, 2}), 2);
  EXPECT_EQ(key_set_find(set, int_triple{10, 2, 3}), 0);
  // The sum is 14, as for {4, 1, 9}, and 4 occurs in both, but a single stored 4 must not serve
  // for both of the 4s asked for.
  EXPECT_EQ(key_set_find(set, int_triple{4, 4, 6}), 0);
  // A pair stored with a third 0 is unordered too.
  EXPECT_EQ(key_set_insert(set, int_triple{7, 4, 0}), 3);
  EXPECT_EQ(key_set_find(set, int_triple{4, 7, 0}), 3);
  EXPECT_EQ(key_set_find(set, int_triple{4, 0, 7}), 3);
  // {11, 0, 0} has the same sum as {7, 4, 0} and also contains a 0. The 0 is compared like any
  // other member and does not stand for "anything".
  EXPECT_EQ(key_set_find(set, int_triple{11, 0, 0}), 0);
  key_set_free(set);
}

TEST(KeySet, OrderedKeysTellTheOrderApart) {
  ordered_pair_key_set *pairs = key_set_new<ordered_pair_key>(5, 2);
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(key_set_insert(pairs, int_pair{3, 8}), 1);
  EXPECT_EQ(key_set_insert(pairs, int_pair{8, 3}), 2);
  EXPECT_EQ(key_set_insert(pairs, int_pair{3, 8}), 1);
  // Only the comparison tells the two orders apart; both are in one bucket.
  EXPECT_EQ(key_set_bucket(pairs, int_pair{3, 8}), key_set_bucket(pairs, int_pair{8, 3}));
  key_set_free(pairs);
  ordered_triple_key_set *triples = key_set_new<ordered_triple_key>(5, 2);
  ASSERT_NE(triples, nullptr);
  EXPECT_EQ(key_set_insert(triples, int_triple{1, 2, 3}), 1);
  EXPECT_EQ(key_set_find(triples, int_triple{3, 2, 1}), 0);
  // Swapping just the first two members is enough to make a new key.
  EXPECT_EQ(key_set_insert(triples, int_triple{2, 1, 3}), 2);
  EXPECT_EQ(key_set_find(triples, int_triple{1, 2, 3}), 1);
  key_set_free(triples);
}

// The scattered triple is the ordered key under another hash: the cells of
// a grid whose numbers have a few sums between them fall in many buckets.
TEST(KeySet, ScatteredTripleKeysAreOrderedAndSpreadOverTheBuckets) {
  scattered_triple_key_set *set = key_set_new<scattered_triple_key>(64, 4);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(key_set_insert(set, int_triple{1, 2, 3}), 1);
  EXPECT_EQ(key_set_find(set, int_triple{3, 2, 1}), 0);
  EXPECT_EQ(key_set_insert(set, int_triple{3, 2, 1}), 2);
  EXPECT_EQ(key_set_insert(set, int_triple{INT_MIN, -1, 0}), 3);
  EXPECT_EQ(key_set_find(set, int_triple{INT_MIN, -1, 0}), 3);
  EXPECT_EQ(key_set_find(set, int_triple{1, 2, 3}), 1);
  // 256 cells of one sum.
  int buckets[64] = {};
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) ++buckets[key_set_bucket(set, int_triple{a, b, -a - b})];
  // The 256 triples add up to 0, so a hash of the sum would give one chain of 256. Spread evenly
  // they would be 4 to a bucket, and the limit allows less than three times that. The triples are
  // only hashed, not inserted.
  EXPECT_LT(*std::max_element(buckets, buckets + 64), 12);
  key_set_free(set);
}

TEST(KeySet, PointerKeys) {
  int cells[4] = {};
  pointer_key_set *set = key_set_new<pointer_key>(3, 1);
  ASSERT_NE(set, nullptr);
  // Four addresses go into a set made for one, so the first growth happens at the second address.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(key_set_insert(set, static_cast<const void *>(&cells[i])), i + 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(key_set_find(set, static_cast<const void *>(&cells[i])), i + 1);
  // The address of the local variable itself is certain to differ from the four cells.
  EXPECT_EQ(key_set_find(set, static_cast<const void *>(&set)), 0);
  key_set_free(set);
}

TEST(KeySet, RecordKeysCompareOnlyThePair) {
  auto *set = key_set_new<record_key<6>>(5, 2);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(key_set_insert(set, int_record<6>{{1, 2, 10, 11, 12, 13}}), 1);
  // The first two numbers form the key, in either order, and the other four are carried along
  // without being compared. A lookup can therefore leave them as zeros.
  EXPECT_EQ(key_set_find(set, int_record<6>{{2, 1, 0, 0, 0, 0}}), 1);
  // Inserting an equal key returns the existing slot and discards the new payload. Whoever wants
  // the payload changed must write it into the slot.
  EXPECT_EQ(key_set_insert(set, int_record<6>{{2, 1, 9, 9, 9, 9}}), 1);
  EXPECT_EQ(set->keys[1].v[2], 10);  // payload of the first insertion kept
  key_set_free(set);
}

TEST(KeySet, FailedGrowthKeepsEveryElement) {
  for (long n = 0; n < 2; ++n) {
    int_key_set *set = key_set_new<int_key>(3, 2);
    ASSERT_NE(set, nullptr);
    key_set_insert(set, 5);
    key_set_insert(set, -5);
    qv_test::fail_allocation_after(n);
    EXPECT_EQ(key_set_insert(set, 8), 0);
    qv_test::fail_allocation_after(-1);
    // When n is 1 the first of the two arrays has already grown. The set must go on reporting the
    // old capacity, as the other array still has room for two keys only.
    EXPECT_EQ(set->capacity, 2);
    EXPECT_EQ(key_set_find(set, 5), 1);
    EXPECT_EQ(key_set_find(set, -5), 2);
    EXPECT_EQ(key_set_find(set, 8), 0);
    EXPECT_EQ(key_set_insert(set, 8), 3);
    key_set_free(set);
  }
}

TEST(KeySet, CloneIsIdentical) {
  int_key_set *set = key_set_new<int_key>(4, 3);
  ASSERT_NE(set, nullptr);
  for (int k = -6; k <= 6; ++k) key_set_insert(set, k);
  int_key_set *copy = key_set_clone(set);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->capacity, set->capacity);
  EXPECT_EQ(copy->bucket_count, set->bucket_count);
  // The clone keeps the slot numbers and not merely the keys, so numbers stored elsewhere can be
  // used with either set.
  for (int k = -6; k <= 6; ++k) EXPECT_EQ(key_set_find(copy, k), key_set_find(set, k));
  // Both sets take the same next slot, which holds only if count and capacity were copied too. The
  // keys sit in separate storage, since both sets are freed.
  EXPECT_EQ(key_set_insert(copy, 100), key_set_insert(set, 100));
  key_set_free(copy);
  key_set_free(set);
}

// ---------------------------------------------------------------------------
// key_multimap

TEST(KeyMultimap, CreationSizes) {
  // The arguments are key buckets, key capacity, entry capacity, ints per tuple and tuple buckets
  // per key.
  key_multimap *map = key_multimap_new(20, 20, 60, 1, 3);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->key_set->bucket_count, 20);
  EXPECT_EQ(map->key_set->capacity, 20);
  EXPECT_EQ(map->row_capacity, 20);
  EXPECT_EQ(map->entry_capacity, 60);
  EXPECT_EQ(map->entry_count, 0);
  EXPECT_EQ(map->entry_next[0], 0);
  EXPECT_EQ(map->entries[0], 0);
  // The rows are chain heads, three for each of 20 key slots, hence 60. Zero means an empty chain,
  // so a new key starts without tuples.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(map->rows[i], 0);
  key_multimap_free(map);
  key_multimap_free(nullptr);
  // The key buckets, the tuple width and the tuple buckets must be at least 1. The two capacities
  // may be 0, as the clone test below uses.
  EXPECT_EQ(key_multimap_new(0, 1, 1, 1, 1), nullptr);
  EXPECT_EQ(key_multimap_new(1, 1, 1, 0, 1), nullptr);
  EXPECT_EQ(key_multimap_new(1, 1, 1, 1, 0), nullptr);
}

TEST(KeyMultimap, CreationLeaksNothing) {
  key_multimap *map = nullptr;
  // The allocations are not counted here; the test asks only that a creation cut short at any of
  // them gives back what it had taken.
  qv_test::for_each_allocation_failure([&] { map = key_multimap_new(7, 5, 9, 2, 2); },
                                       [&] {
                                         key_multimap_free(map);
                                         map = nullptr;
                                       });
}

TEST(KeyMultimap, EntryGrowthSteps) {
  // Entries have their own step, a fifth of the capacity but at least 11. 54 / 5 is 10, so 11 is
  // used and gives 65; 55 / 5 is 11 and gives 66; 72 / 5 is 14 and gives 86.
  EXPECT_EQ(key_multimap_next_entry_capacity(10), 21);
  EXPECT_EQ(key_multimap_next_entry_capacity(54), 65);
  EXPECT_EQ(key_multimap_next_entry_capacity(55), 66);
  EXPECT_EQ(key_multimap_next_entry_capacity(72), 86);
  EXPECT_EQ(key_multimap_next_entry_capacity(0), 11);
  for (int start : {10, 54, 72}) {
    key_multimap *map = key_multimap_new(3, 2, start, 1, 2);
    ASSERT_NE(map, nullptr);
    // Every pair is new, so the entry number follows i. The keys start at capacity 2 and grow on
    // their own schedule, which must not disturb the entry numbers.
    for (int i = 1; i <= start; ++i) ASSERT_EQ(key_multimap_insert(map, &i, &i), i);
    EXPECT_EQ(map->entry_capacity, start);
    int extra = start + 1;
    EXPECT_EQ(key_multimap_insert(map, &extra, &extra), extra);
    EXPECT_EQ(map->entry_capacity, start == 10 ? 21 : start == 54 ? 65 : 86);
    key_multimap_free(map);
  }
}

TEST(KeyMultimap, RowOrderFollowsBuckets) {
  key_multimap *map = key_multimap_new(5, 4, 4, 1, 3);
  ASSERT_NE(map, nullptr);
  const int key = 9;
  for (int t : {4, 1, 3}) EXPECT_NE(key_multimap_insert(map, &key, &t), 0);
  // With three tuple buckets, 3 goes to bucket 0 while 4 and 1 go to bucket 1. Listing runs
  // through the buckets in turn and through each chain in order of insertion, so 3 comes first
  // although it was inserted last.
  EXPECT_EQ(tuples_of(map, key), (std::vector<int>{3, 4, 1}));
  EXPECT_EQ(key_multimap_count(map, key), 3);
  // The position counts from 1 in the same order as the listing. 0 and anything beyond the count
  // give null.
  EXPECT_EQ(*key_multimap_get(map, key, 1), 3);
  EXPECT_EQ(*key_multimap_get(map, key, 2), 4);
  EXPECT_EQ(*key_multimap_get(map, key, 3), 1);
  EXPECT_EQ(key_multimap_get(map, key, 4), nullptr);
  EXPECT_EQ(key_multimap_get(map, key, 0), nullptr);
  EXPECT_EQ(key_multimap_count(map, 10), 0);
  EXPECT_EQ(key_multimap_get(map, 10, 1), nullptr);
  key_multimap_free(map);
}

TEST(KeyMultimap, EqualTupleIsFoundNotDuplicated) {
  key_multimap *map = key_multimap_new(5, 4, 4, 2, 2);
  ASSERT_NE(map, nullptr);
  const int key = -3;
  const int a[2] = {1, 2};
  const int b[2] = {2, 1};  // same bucket, different tuple
  const int first = key_multimap_insert(map, &key, a);
  EXPECT_EQ(first, 1);
  // An insertion looks for the tuple first and returns the entry it finds, so the map holds a
  // tuple at most once per key and a caller can insert without checking.
  EXPECT_EQ(key_multimap_insert(map, &key, a), first);
  EXPECT_EQ(map->entry_count, 1);
  EXPECT_EQ(key_multimap_insert(map, &key, b), 2);
  EXPECT_EQ(key_multimap_find(map, key, b), 2);
  EXPECT_EQ(key_multimap_find(map, key, a), 1);
  const int c[2] = {5, 5};
  EXPECT_EQ(key_multimap_find(map, key, c), 0);
  // The tuple exists, but under another key. Tuples are searched for only in the row of the key
  // given.
  EXPECT_EQ(key_multimap_find(map, 4, a), 0);
  key_multimap_free(map);
}

TEST(KeyMultimap, CursorVisitsKeysInSlotOrder) {
  key_multimap *map = key_multimap_new(3, 1, 1, 1, 2);  // small: grows keys, rows and entries
  ASSERT_NE(map, nullptr);
  std::vector<int> keys = {12, -4, 7, 0, 33};
  for (int k : keys)
    for (int t = 0; t < 3; ++t) {
      const int tuple = k * 10 + t;
      ASSERT_NE(key_multimap_insert(map, &k, &tuple), 0);
    }
  key_multimap_cursor cursor;
  // A started cursor stands before the first key, so key_multimap_next_key must be called before a
  // key or its tuples can be read. A seek, as in tuples_of, goes straight to the tuples.
  key_multimap_cursor_start(&cursor, map);
  std::vector<int> seen;
  while (key_multimap_next_key(&cursor)) {
    seen.push_back(key_multimap_cursor_key(&cursor));
    int n = 0;
    while (key_multimap_next_tuple(&cursor)) ++n;
    EXPECT_EQ(n, 3);
    // Once a key's tuples are used up the cursor stays there and does not run on into the next
    // key.
    EXPECT_EQ(key_multimap_next_tuple(&cursor), nullptr);  // stays exhausted
  }
  EXPECT_EQ(seen, keys);
  // Slot 0 belongs to no key, so it marks a cursor that has passed the last one.
  EXPECT_EQ(cursor.key_slot, 0);
  // The tuples -40, -39 and -38 fall into two buckets: -40 and -38 in the first, -39 in the
  // second.
  EXPECT_EQ(tuples_of(map, -4), (std::vector<int>{-40, -38, -39}));  // even sums first
  key_multimap_free(map);
}

TEST(KeyMultimap, FailedInsertionKeepsEverythingFindable) {
  // Fail every allocation in turn while filling a small map; after each
  // failure every pair inserted so far is still there and nothing else.
  for (long n = 0; n < 12; ++n) {
    // Thirty keys take the key slots from 1 to 22 to 43 and the entries from 1 to 12 to 23 to 34.
    // Two growths of three arrays (keys, links, rows) and three growths of two (entries, links)
    // make twelve allocations, which is the range of n.
    key_multimap *map = key_multimap_new(3, 1, 1, 1, 2);
    ASSERT_NE(map, nullptr);
    std::vector<std::pair<int, int>> stored;
    qv_test::fail_allocation_after(n);
    bool failed = false;
    for (int k = 1; k <= 30 && !failed; ++k) {
      const int tuple = k % 7;
      const int entry = key_multimap_insert(map, &k, &tuple);
      if (entry == 0)
        failed = true;
      else
        stored.emplace_back(k, tuple);
    }
    qv_test::fail_allocation_after(-1);
    EXPECT_TRUE(failed) << n;
    // A new key and its tuple are stored in one call. If room for the tuple is refused the key
    // must not stay behind, or it would be counted here without any tuple.
    EXPECT_EQ(map->key_set->count, static_cast<int>(stored.size()));
    EXPECT_EQ(map->entry_count, static_cast<int>(stored.size()));
    for (auto [k, t] : stored) {
      EXPECT_NE(key_multimap_find(map, k, &t), 0);
      EXPECT_EQ(key_multimap_count(map, k), 1);
    }
    // The map still works.
    const int k = 1000, t = 1;
    EXPECT_NE(key_multimap_insert(map, &k, &t), 0);
    key_multimap_free(map);
  }
}

TEST(KeyMultimap, MakeRoomMatchesIncrementalGrowth) {
  key_multimap *a = key_multimap_new(7, 1, 1, 1, 2);
  key_multimap *b = key_multimap_new(7, 1, 1, 1, 2);
  ASSERT_TRUE(a && b);
  for (int k = 1; k <= 200; ++k) {
    // Asks for room for one more key and two more entries. Map a gets no such call and grows only
    // when an insertion needs it.
    ASSERT_EQ(key_multimap_make_room(b, 1, 2), 0);
    const int cap_keys = b->key_set->capacity, cap_entries = b->entry_capacity;
    for (int t = 0; t < 2; ++t) {
      key_multimap_insert(a, &k, &t);
      key_multimap_insert(b, &k, &t);
    }
    EXPECT_EQ(b->key_set->capacity, cap_keys);  // no growth after make_room
    EXPECT_EQ(b->entry_capacity, cap_entries);
    EXPECT_EQ(a->key_set->capacity, b->key_set->capacity);
    // Compared after both insertions because the moment of growth can differ. With 22 of 23
    // entries used, b grows to 34 ahead of time while a does so at its second insertion; by now
    // the two agree again.
    EXPECT_EQ(a->entry_capacity, b->entry_capacity);
  }
  key_multimap_free(a);
  key_multimap_free(b);
}

TEST(KeyMultimap, CloneListsAlike) {
  key_multimap *map = key_multimap_new(3, 2, 2, 1, 2);
  ASSERT_NE(map, nullptr);
  for (int k = 0; k < 20; ++k)
    for (int t = k; t < k + 4; ++t) key_multimap_insert(map, &k, &t);
  key_multimap *copy = key_multimap_clone(map);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->entry_capacity, map->entry_capacity);
  EXPECT_EQ(copy->row_capacity, map->row_capacity);
  EXPECT_EQ(copy->key_set->capacity, map->key_set->capacity);
  // Equal lists mean equal order too, so the clone must keep the chains as they are.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(tuples_of(copy, k), tuples_of(map, k));
  key_multimap_free(map);
  key_multimap_free(copy);

  key_multimap *empty = key_multimap_new(1, 0, 0, 3, 1);
  // Capacities of 0 mean there are no key or entry slots to copy, yet the clone must still be a
  // working map. Its first insertion grows the keys to 21 and the entries to 11.
  ASSERT_NE(empty, nullptr);
  key_multimap *empty_copy = key_multimap_clone(empty);
  ASSERT_NE(empty_copy, nullptr);
  const int k = 5, t[3] = {1, 2, 3};
  EXPECT_EQ(key_multimap_insert(empty_copy, &k, t), 1);
  EXPECT_EQ(empty_copy->key_set->capacity, 21);
  EXPECT_EQ(empty_copy->entry_capacity, 11);
  key_multimap_free(empty);
  key_multimap_free(empty_copy);
}

TEST(KeyMultimap, CloneLeaksNothing) {
  key_multimap *map = key_multimap_new(3, 2, 2, 1, 2);
  ASSERT_NE(map, nullptr);
  for (int k = 0; k < 5; ++k) key_multimap_insert(map, &k, &k);
  key_multimap *copy = nullptr;
  qv_test::for_each_allocation_failure([&] { copy = key_multimap_clone(map); },
                                       [&] {
                                         key_multimap_free(copy);
                                         copy = nullptr;
                                       });
  // The source outlives every refused clone and is freed once here, so a failed clone may not
  // release anything that belongs to it.
  key_multimap_free(map);
}

TEST(KeyMultimap, RemoveUnlinksAndLowersTheCountOnlyForTheNewest) {
  key_multimap *map = key_multimap_new(3, 2, 2, 1, 1);  // one bucket: a single chain per key
  ASSERT_NE(map, nullptr);
  const int key = 4, other = 9;
  for (int v : {10, 20, 30}) key_multimap_insert(map, &key, &v);
  const int absent = 99;
  EXPECT_EQ(key_multimap_remove(map, key, &absent), 0);
  // Neither a missing tuple nor a missing key is an error; both give 0 and change nothing.
  EXPECT_EQ(key_multimap_remove(map, other, &absent), 0);
  EXPECT_EQ(map->entry_count, 3);

  const int middle = 20;
  // The result is the entry number that was freed. The entry is only unlinked, as closing the gap
  // would change the number of entry 3, so entry_count is an upper bound and key_multimap_count
  // gives the real number.
  EXPECT_EQ(key_multimap_remove(map, key, &middle), 2);  // a hole, never reused
  EXPECT_EQ(map->entry_count, 3);
  EXPECT_EQ(tuples_of(map, key), (std::vector<int>{10, 30}));
  const int last = 30;
  EXPECT_EQ(key_multimap_remove(map, key, &last), 3);
  // Entry 3 was the newest, so its number is given back. The count drops by one only, although
  // entry 2 just below it is a hole as well.
  EXPECT_EQ(map->entry_count, 2);
  const int first = 10;
  EXPECT_EQ(key_multimap_remove(map, key, &first), 1);
  EXPECT_EQ(key_multimap_count(map, key), 0);
  EXPECT_EQ(key_multimap_remove(map, key, &first), 0);
  // The key stays; a new value goes in as the chain's head.
  const int again = 40;
  // Entry 1 was not the newest, so entry_count stayed at 2 after it went, and the new value
  // becomes entry 3.
  EXPECT_EQ(key_multimap_insert(map, &key, &again), 3);
  EXPECT_EQ(tuples_of(map, key), (std::vector<int>{40}));
  key_multimap_free(map);
}

TEST(KeySet, QuadKeysMatchRotationsAndReversalsOnly) {
  quad_key_set *set = key_set_new<quad_key>(5, 2);
  ASSERT_NE(set, nullptr);
  // The four numbers are taken as a ring. {3, 4, 1, 2} starts it elsewhere, {1, 4, 3, 2} runs it
  // backwards, and {2, 1, 4, 3} does both.
  ASSERT_EQ(key_set_insert(set, int_quad{{1, 2, 3, 4}}), 1);
  for (int_quad q : {int_quad{{3, 4, 1, 2}}, int_quad{{1, 4, 3, 2}}, int_quad{{2, 1, 4, 3}}})
    EXPECT_EQ(key_set_find(set, q), 1) << q.v[0] << q.v[1] << q.v[2] << q.v[3];
  // The same four numbers, but 1 now stands opposite 2 where it stood opposite 3, so this is a
  // different ring.
  EXPECT_EQ(key_set_find(set, int_quad{{1, 3, 2, 4}}), 0);
  EXPECT_EQ(key_set_insert(set, int_quad{{1, 3, 2, 4}}), 2);
  key_set_free(set);
}

// ---------------------------------------------------------------------------
// Zeroed arrays, exact resizing and key_map

TEST(IntArray, ZeroedRecordNeverGrowsUntilResized) {
  int_array array{};
  // Growth works by doubling, and twice 0 is still 0, so a push into a zeroed record is refused
  // until int_array_resize gives it a first size.
  EXPECT_EQ(int_array_push(&array, 4), 0);
  EXPECT_EQ(array.count, 0);
  ASSERT_EQ(int_array_resize(&array, 3), 0);
  EXPECT_EQ(array.capacity, 3);
  for (int v : {1, 2, 3}) int_array_push(&array, v);
  EXPECT_EQ(int_array_push(&array, 4), 4);
  EXPECT_EQ(array.capacity, 6);
  EXPECT_EQ(array.items[4], 0);
  // Shrinking may not cut off stored items: four are held, so 2 is refused while 4 is accepted and
  // leaves no spare slot.
  EXPECT_NE(int_array_resize(&array, 2), 0);  // below the count
  EXPECT_EQ(int_array_resize(&array, 4), 0);
  EXPECT_EQ(array.capacity, 4);
  EXPECT_EQ(array.items[3], 4);
  // Only the items came from the allocator. The record is a local variable, so int_array_free,
  // which is for records made by int_array_new, does not fit here.
  quorvane_free(array.items);
}

TEST(KeyMap, PutOverwritesAndValuesFollowGrowth) {
  key_map<int_key> *map = key_map_new<int_key>(5, 2);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(key_map_find(map, 9), nullptr);
  EXPECT_EQ(key_map_put(map, 9, 90), 1);
  EXPECT_EQ(key_map_put(map, 4, 40), 2);
  EXPECT_EQ(key_map_put(map, 9, 91), 1);  // same entry, value overwritten
  EXPECT_EQ(*key_map_find(map, 9), 91);
  EXPECT_EQ(key_map_put(map, 7, 70), 3);  // the set grows by 21, the values with it
  EXPECT_EQ(map->set.capacity, 23);
  // The values have a capacity of their own next to that of the key set, and the two must agree
  // after growth, because the slot of a key is also the index of its value.
  EXPECT_EQ(map->value_capacity, 23);
  EXPECT_EQ(*key_map_find(map, 7), 70);
  EXPECT_EQ(*key_map_find(map, 4), 40);
  key_map_free(map);
}

TEST(KeyMap, FailedPutKeepsTheMapAsItWas) {
  for (long n = 0; n < 3; ++n) {
    key_map<pair_key> *map = key_map_new<pair_key>(3, 1);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(key_map_put(map, int_pair{3, 7}, 1), 1);
    qv_test::fail_allocation_after(n);
    const int entry = key_map_put(map, int_pair{2, 5}, 2);
    qv_test::fail_allocation_after(-1);
    // Either outcome is accepted, but it has to be complete. A refused put leaves no trace of {2,
    // 5}, even if the key could have been stored before the values failed to grow; a successful
    // one must be found with its value.
    if (entry == 0) {
      EXPECT_EQ(map->set.count, 1);
      EXPECT_EQ(key_map_find(map, int_pair{2, 5}), nullptr);
    } else {
      EXPECT_EQ(*key_map_find(map, int_pair{5, 2}), 2);
    }
    EXPECT_EQ(*key_map_find(map, int_pair{7, 3}), 1);
    key_map_free(map);
  }
}

TEST(KeySet, UnorderedQuadKeysMatchEveryPermutationWithRepeats) {
  const int_quad a{{1, 2, 3, 4}};
  int_quad p{{1, 2, 3, 4}};
  int permutations = 0;
  do {
    EXPECT_TRUE(unordered_quad_key::equal(a, p));
    ++permutations;
  } while (std::next_permutation(p.v, p.v + 4));
  // The loop starts from ascending order and next_permutation stops on returning to it, so the 24
  // orders of four different numbers are each tried once.
  EXPECT_EQ(permutations, 24);
  // Both consist of 1, 2 and 3 and differ only in which number is doubled. Testing that each
  // member occurs in the other would wrongly call them equal.
  EXPECT_FALSE(unordered_quad_key::equal(int_quad{{1, 1, 2, 3}}, int_quad{{1, 2, 2, 3}}));
  EXPECT_TRUE(unordered_quad_key::equal(int_quad{{2, 1, 3, 1}}, int_quad{{1, 1, 2, 3}}));
}

TEST(KeySet, RemoveMovesTheLastKeyAndKeepsChains) {
  auto *set = key_set_new<triple_key>(2, 4);
  for (int i = 0; i < 9; ++i) ASSERT_NE(key_set_insert(set, int_triple{i, i, i}), 0);
  EXPECT_EQ(key_set_remove(set, int_triple{20, 20, 20}), 0);
  EXPECT_EQ(key_set_remove(set, int_triple{8, 8, 8}), 1);  // the last: nothing moves
  EXPECT_EQ(set->count, 8);
  // The key {i, i, i} is in slot i + 1, so {2, 2, 2} leaves slot 3 and the last key, {7, 7, 7},
  // moves there from slot 8.
  EXPECT_EQ(key_set_remove(set, int_triple{2, 2, 2}), 1);
  EXPECT_EQ(set->keys[3].a, 7);
  // Looking up every remaining key by its own slot shows that the moved key is reachable at its
  // new place and that no chain was cut.
  for (int s = 1; s <= set->count; ++s) EXPECT_EQ(key_set_find(set, set->keys[s]), s);
  key_set_free(set);
}

TEST(KeySet, GrowthLimitIsAParameter) {
  EXPECT_EQ(key_set_next_capacity(360), 381);
  EXPECT_EQ(key_set_next_capacity(360, 356), 381 - 21 + 360 / 17);
  auto *set = key_set_new<int_key>(3, 360);
  // The limit is a field of the set and can be changed after creation; it is read when the set
  // next grows.
  set->growth_limit = 356;
  // Keys 0 to 360 are 361 keys, so the last one finds a full set of 360 and causes a single growth
  // by 360 / 17 = 21 slots.
  for (int i = 0; i <= 360; ++i) ASSERT_NE(key_set_insert(set, i), 0);
  EXPECT_EQ(set->capacity, 360 + 360 / 17);
  auto *copy = key_set_clone(set);
  // The clone takes over the limit, so it will go on growing by the same steps as its source.
  EXPECT_EQ(copy->growth_limit, 356);
  key_set_free(copy);
  key_set_free(set);
}

// ---------------------------------------------------------------------------
// pair_table

TEST(PairTable, NumbersPairsInOrderOfFirstInsertionAsGiven) {
  // Made for four pairs and given six, so the table also has to take more than it was told to
  // expect.
  pair_table *table = pair_table_new(4);
  ASSERT_NE(table, nullptr);
  // Either order is the same pair; zero, negative and extreme ints are
  // pairs like any other.
  const int_pair given[] = {{5, 2}, {0, 0}, {-1, 3}, {INT_MIN, INT_MAX}, {0, 7}, {7, 7}};
  for (const int_pair &p : given) EXPECT_EQ(pair_table_add(table, p.a, p.b), 1);
  for (const int_pair &p : given) {
    // The result is 1 for a new pair and 0 for a known one, and a reversed pair is a known one.
    // Failure is negative, so a caller must not test for nonzero alone.
    EXPECT_EQ(pair_table_add(table, p.b, p.a), 0);
    EXPECT_TRUE(pair_table_contains(table, p.a, p.b));
  }
  EXPECT_FALSE(pair_table_contains(table, 2, 2));
  // 0 and 3 both occur in stored pairs but never together.
  EXPECT_FALSE(pair_table_contains(table, 0, 3));
  ASSERT_EQ(table->count, 6);
  for (int i = 0; i < 6; ++i) {
    // Pairs are numbered from 1 and keep the order of members from the first insertion: {5, 2}
    // stays that way even though {2, 5} was offered later.
    EXPECT_EQ(table->pairs[i + 1].a, given[i].a);
    EXPECT_EQ(table->pairs[i + 1].b, given[i].b);
  }
  pair_table_free(table);
}

TEST(PairTable, GrowsPastItsExpectedSizeAndAgreesWithAReferenceSet) {
  pair_table *table = pair_table_new(0);
  ASSERT_NE(table, nullptr);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> vertex(1, 400);
  std::set<std::pair<int, int>> reference;
  std::vector<int_pair> order;
  for (int i = 0; i < 40000; ++i) {
    const int a = vertex(random), b = vertex(random);
    // The reference puts the smaller number first to make its pairs unordered, while the list of
    // expected pairs keeps them as drawn, since the table is expected to do so too.
    const bool fresh = reference.insert({std::min(a, b), std::max(a, b)}).second;
    if (fresh) order.push_back({a, b});
    ASSERT_EQ(pair_table_add(table, a, b), fresh ? 1 : 0) << i;
  }
  ASSERT_EQ(table->count, static_cast<int>(order.size()));
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(table->pairs[i + 1].a, order[i].a);
    EXPECT_EQ(table->pairs[i + 1].b, order[i].b);
  }
  // Below 7/10 full after every doubling.
  EXPECT_LT(10ull * static_cast<unsigned long long>(table->count), 7 * (table->mask + 1));
  pair_table_free(table);
}

TEST(PairTable, FailedGrowthKeepsEveryPair) {
  // The pairs, then the slots, fail to grow in turn.
  for (long n = 0; n < 2; ++n) {
    pair_table *table = pair_table_new(11);
    ASSERT_NE(table, nullptr);
    // In a table of 16 slots eleven pairs stay below the limit, 110 against 112, and a twelfth
    // would reach 120. That is why a single further pair can make both the pairs and the slots
    // grow.
    for (int k = 1; k <= 11; ++k) ASSERT_EQ(pair_table_add(table, k, k + 1), 1);
    qv_test::fail_allocation_after(n);
    EXPECT_EQ(pair_table_add(table, 100, 200), -5) << n;
    qv_test::fail_allocation_after(-1);
    EXPECT_EQ(table->count, 11);
    for (int k = 1; k <= 11; ++k) EXPECT_TRUE(pair_table_contains(table, k + 1, k));
    EXPECT_FALSE(pair_table_contains(table, 100, 200));
    EXPECT_EQ(pair_table_add(table, 100, 200), 1);
    // The refused attempt used up no number, so the pair gets 12 on the retry.
    EXPECT_EQ(table->pairs[12].a, 100);
    pair_table_free(table);
  }
}

TEST(PairTable, CreationLeaksNothing) {
  pair_table *table = nullptr;
  const int failures = qv_test::for_each_allocation_failure([&] { table = pair_table_new(100); },
                                                            [&] {
                                                              pair_table_free(table);
                                                              table = nullptr;
                                                            });
  // The record, the pairs and the slots. An expected size of 0 is accepted in the tests above,
  // while a negative one is refused before a table exists.
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(pair_table_new(-1), nullptr);
}

// ---------------------------------------------------------------------------
// radix_sort_u64

// As a comparison sort, on keys spread over all 64 bits, on keys whose high
// digits are all equal (those passes are left out), with repeats, and on
// lists of none, one and two keys.
TEST(RadixSort, SortsAsAComparisonSortDoes) {
  std::mt19937_64 random(7);
  std::vector<std::vector<std::uint64_t>> cases = {{}, {5}, {9, 3}, {3, 3, 1, 3}};
  std::vector<std::uint64_t> wide(5000), narrow(5000), repeats(5000);
  for (auto &k : wide) k = random();
  // The upper two digits are the same in every key and bits 16 to 19 are the highest that vary, so
  // just two passes move keys and the result ends up back in the caller's own buffer.
  for (auto &k : narrow) k = 0xABCD000000000000ull | (random() & 0xFFFFF);
  // The remainder is taken before the shift, so only bits 40 to 44 vary and a single pass moves
  // keys. After an odd number of passes the sorted keys lie in the scratch buffer, and the sort
  // must swap the two vectors.
  for (auto &k : repeats) k = random() % 17 << 40;
  cases.push_back(wide), cases.push_back(narrow), cases.push_back(repeats);
  // One scratch vector serves all the cases, so it arrives with another size and with old
  // contents. The sort sizes it itself and writes every place before reading it.
  std::vector<std::uint64_t> scratch;
  for (std::vector<std::uint64_t> keys : cases) {
    std::vector<std::uint64_t> expected = keys;
    std::sort(expected.begin(), expected.end());
    radix_sort_u64(keys, scratch);
    EXPECT_EQ(keys, expected);
  }
}

// ---------------------------------------------------------------------------
// pair_table_clear and value_table

TEST(PairTable, ClearForgetsEveryPairAndTheTableServesAgain) {
  pair_table *table = pair_table_new(2);
  ASSERT_NE(table, nullptr);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(pair_table_add(table, k, k), 1);  // {0, 0} among them
  pair_table_clear(table);
  EXPECT_EQ(table->count, 0);
  // {0, 0} matters most here: a cleared table must not mistake zeroed storage for that pair.
  for (int k = 0; k < 100; ++k) EXPECT_FALSE(pair_table_contains(table, k, k)) << k;
  EXPECT_EQ(pair_table_add(table, 7, 3), 1);
  EXPECT_EQ(pair_table_add(table, 0, 0), 1);
  // Numbering starts again from 1, so pair numbers from before the clear must not be used any
  // more.
  EXPECT_EQ(table->pairs[1].a, 7);
  pair_table_free(table);
}

TEST(ValueTable, AgreesWithAReferenceMapThroughGrowthAndClear) {
  // Both ways of spreading the keys hold the same keys.
  for (const value_keys how : {value_keys::scattered, value_keys::numbered}) {
    value_table *table = value_table_new(0, how);
    ASSERT_NE(table, nullptr);
    // Gives 64 different addresses to use as values. The table is only asked to hand the pointers
    // back, and they are never followed.
    std::vector<int> store(64);
    std::mt19937_64 random(5);
    // Keys of three shapes: small numbers (0 among them), addresses with
    // two tag bits, and the whole 64-bit range.
    std::vector<std::pair<unsigned long long, void *>> reference;
    const auto lookup = [&](unsigned long long key) -> void * {
      for (const auto &[k, v] : reference)
        if (k == key) return v;
      return nullptr;
    };
    for (int i = 0; i < 3000; ++i) {
      const unsigned long long key = i % 3 == 0 ? random() % 500 : i % 3 == 1 ? (random() % 400) * 32 + (random() & 3) : random();
      void *value = &store[static_cast<std::size_t>(i) % store.size()];
      // Looked up before the put, because that decides which result is right: 1 for a new key, 0
      // for a known one whose first value is kept.
      void *had = lookup(key);
      ASSERT_EQ(value_table_put(table, key, value), had ? 0 : 1) << i << (how == value_keys::numbered ? " numbered" : "");
      if (!had) reference.emplace_back(key, value);
    }
    EXPECT_EQ(table->count, static_cast<int>(reference.size()));
    for (const auto &[k, v] : reference) ASSERT_EQ(value_table_find(table, k), v) << k;  // the first value stays
    EXPECT_LT(10ull * static_cast<unsigned long long>(table->count), 7 * (table->mask + 1));
    // value_table_find returns null for a missing key, so a stored null could not be told from no
    // entry at all.
    EXPECT_EQ(value_table_put(table, 123456789, nullptr), 0);  // a null value is not stored
    EXPECT_EQ(value_table_find(table, 123456789), nullptr);
    value_table_clear(table);
    EXPECT_EQ(table->count, 0);
    for (const auto &[k, v] : reference) ASSERT_EQ(value_table_find(table, k), nullptr);
    // 0 is an ordinary key, so an empty slot cannot be recognised by its key alone.
    EXPECT_EQ(value_table_put(table, 0, &store[1]), 1);
    EXPECT_EQ(value_table_find(table, 0), &store[1]);
    value_table_free(table);
  }
}

TEST(ValueTable, FailedGrowthKeepsEveryKeyAndCreationLeaksNothing) {
  int store[2] = {};
  for (long n = 0; n < 2; ++n) {  // the keys, then the values, refused
    value_table *table = value_table_new(0);
    ASSERT_NE(table, nullptr);
    int k = 0;
    // Filled up to the key that doubles the slots.
    while (10 * (static_cast<unsigned long long>(table->count) + 1) < 7 * (table->mask + 1))
      ASSERT_EQ(value_table_put(table, static_cast<unsigned long long>(++k), &store[0]), 1);
    // The loop has stopped where one more key would reach seven tenths of the slots. With 16 slots
    // that is after 11 keys, since 12 would give 120 against 112.
    const unsigned long long slots = table->mask + 1;
    qv_test::fail_allocation_after(n);
    EXPECT_EQ(value_table_put(table, 1u << 20, &store[1]), -5) << n;
    qv_test::fail_allocation_after(-1);
    // The mask decides where a search starts, so it may change only once both new arrays exist;
    // otherwise the keys already stored would be looked for in the wrong places.
    EXPECT_EQ(table->mask + 1, slots);
    EXPECT_EQ(table->count, k);
    for (int i = 1; i <= k; ++i) EXPECT_EQ(value_table_find(table, static_cast<unsigned long long>(i)), &store[0]);
    EXPECT_EQ(value_table_find(table, 1u << 20), nullptr);
    EXPECT_EQ(value_table_put(table, 1u << 20, &store[1]), 1);
    EXPECT_EQ(value_table_find(table, 1u << 20), &store[1]);
    value_table_free(table);
  }
  value_table *table = nullptr;
  const int failures = qv_test::for_each_allocation_failure([&] { table = value_table_new(100); },
                                                            [&] {
                                                              value_table_free(table);
                                                              table = nullptr;
                                                            });
  // The record, the keys and the values.
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(value_table_new(-1), nullptr);
}

// ---------------------------------------------------------------------------
// Address pairs and triples

TEST(KeySet, AddressPairsAndTriplesKeepTheirOrderAndNullMembers) {
  const int cells[4] = {};
  const void *p = cells, *q = cells + 1, *r = cells + 2;
  pointer_pair_key_set *pairs = key_set_new<pointer_pair_key>(7, 4);
  pointer_triple_key_set *triples = key_set_new<pointer_triple_key>(7, 8);
  ASSERT_NE(pairs, nullptr);
  ASSERT_NE(triples, nullptr);
  EXPECT_EQ(key_set_insert(pairs, pointer_pair{p, q}), 1);
  EXPECT_EQ(key_set_insert(pairs, pointer_pair{q, p}), 2);  // reversed: another key
  // Null is a member like any other: {p, null} is stored under its own number, and the reversed
  // {null, p} is not found.
  EXPECT_EQ(key_set_insert(pairs, pointer_pair{p, nullptr}), 3);
  EXPECT_EQ(key_set_insert(pairs, pointer_pair{p, q}), 1);
  EXPECT_EQ(key_set_find(pairs, pointer_pair{nullptr, p}), 0);
  // Every order of three addresses is its own key; a triple with null
  // members differs from the pair it starts with only by them.
  const void *order[6][3] = {{p, q, r}, {p, r, q}, {q, p, r}, {q, r, p}, {r, p, q}, {r, q, p}};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(key_set_insert(triples, pointer_triple{order[k][0], order[k][1], order[k][2]}), k + 1);
  EXPECT_EQ(key_set_insert(triples, pointer_triple{p, nullptr, nullptr}), 7);
  EXPECT_EQ(key_set_insert(triples, pointer_triple{p, q, nullptr}), 8);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(key_set_find(triples, pointer_triple{order[k][0], order[k][1], order[k][2]}), k + 1);
  // The same members as entry 7 but in another position, so nulls take part in the order as well.
  EXPECT_EQ(key_set_find(triples, pointer_triple{nullptr, p, nullptr}), 0);
  key_set_free(pairs);
  key_set_free(triples);
}

TEST(KeySet, AddressKeysOfOneArraySpreadOverAPowerOfTwoOfBuckets) {
  // Records 24 bytes apart, as in a pool: the sides of a strip of them and
  // the triples of its triangles. A hash of the raw addresses would leave
  // most of 1024 buckets empty.
  struct record {
    double x[3];
  };
  std::vector<record> pool(2000);
  pointer_pair_key_set *pairs = key_set_new<pointer_pair_key>(1024, 2000);
  pointer_triple_key_set *triples = key_set_new<pointer_triple_key>(1024, 2000);
  ASSERT_NE(pairs, nullptr);
  ASSERT_NE(triples, nullptr);
  // Adding 2 on the left keeps the test right for a small pool, where subtracting from an unsigned
  // size would wrap around. It gives 1998 keys of each kind, within the 2000 slots reserved, so
  // the sets do not grow.
  for (std::size_t i = 0; i + 2 < pool.size(); ++i) {
    ASSERT_NE(key_set_insert(pairs, pointer_pair{&pool[i], &pool[i + 1]}), 0);
    ASSERT_NE(key_set_insert(triples, pointer_triple{&pool[i], &pool[i + 1], &pool[i + 2]}), 0);
  }
  // Takes any set type, since the two sets differ in their keys but share the layout of heads and
  // links. A chain ends at slot 0.
  const auto longest_chain = [](const auto *set) {
    int longest = 0;
    for (int b = 0; b < set->bucket_count; ++b) {
      int length = 0;
      for (int s = set->heads[b]; s != 0; s = set->next[s]) ++length;
      longest = std::max(longest, length);
    }
    return longest;
  };
  // 1998 keys in 1024 buckets are about two to a bucket, so a longest chain of 10 leaves room for
  // chance but not for a hash that uses only part of the buckets.
  EXPECT_LE(longest_chain(pairs), 10);
  EXPECT_LE(longest_chain(triples), 10);
  key_set_free(pairs);
  key_set_free(triples);
}
