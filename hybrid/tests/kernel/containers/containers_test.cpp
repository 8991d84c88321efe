// The hybrid tables: face toggling, vertex-set keys, removal, growth,
// multimaps.

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "hybrid/kernel/containers/hyb_tables.h"
#include "testing/alloc_hook.h"

namespace {

// Slots run from 1 to count, so slot 0 is never read. Sorting each key into a set drops the vertex
// order, while the multiset would still show a face stored twice. A key with a repeated vertex
// shrinks: (5, 5, 6) and (5, 6, 6) both become {5, 6}, so compare only faces of three distinct
// vertices this way.
std::multiset<std::set<int>> faces_of(const hyb_tri_face_table *t) {
  std::multiset<std::set<int>> out;
  for (int s = 1; s <= t->count; ++s) {
    const int *k = hyb_tri_face_key(t, s);
    out.insert({k[0], k[1], k[2]});
  }
  return out;
}

// Every stored key is found from its bucket at its own slot.
void expect_consistent(const hyb_tri_face_table *t) {
  for (int s = 1; s <= t->count; ++s) EXPECT_EQ(qv::key_set_find(t, t->keys[s]), s);
}

// A toggle stores an absent face and removes a present one. Each tetrahedron brings four faces;
// 1-2-3 goes in with the first and out with the second, which leaves 4 + 4 - 2 = 6.
TEST(HybridTables, TwoTetrahedraSharingAFaceLeaveSixInEitherOrder) {
  const int a[4] = {0, 1, 2, 3}, b[4] = {1, 2, 3, 4};
  for (int order = 0; order < 2; ++order) {
    hyb_tri_face_table *t = hyb_tri_face_table_new(5);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(hyb_tetra_faces_toggle(t, order ? b : a), 0);
    ASSERT_EQ(hyb_tetra_faces_toggle(t, order ? a : b), 0);
    EXPECT_EQ(t->count, 6);
    EXPECT_EQ(faces_of(t).count({1, 2, 3}), 0u);
    expect_consistent(t);
    hyb_tri_face_table_free(t);
  }
}

TEST(HybridTables, KeysCompareAsVertexSets) {
  // q2 permutes q1 without being a rotation of it, yet is equal. q3 and q4 hold the same distinct
  // vertices but repeat a different one, so multiplicity counts too.
  const int q1[4] = {1, 2, 3, 4}, q2[4] = {3, 1, 4, 2}, q3[4] = {1, 2, 3, 3}, q4[4] = {1, 2, 2, 3};
  EXPECT_EQ(hyb_quad_key_differs(q1, q2), 0);
  EXPECT_EQ(hyb_quad_key_differs(q3, q4), 1);
  EXPECT_EQ(hyb_quad_key_differs(q3, q3), 0);
  hyb_tri_face_table *t = hyb_tri_face_table_new(7);
  ASSERT_EQ(hyb_tri_face_table_toggle(t, 5, 5, 6), 0);
  ASSERT_EQ(hyb_tri_face_table_toggle(t, 5, 6, 6), 0);
  EXPECT_EQ(t->count, 2);  // (5, 6, 6) is another face
  // A permutation of (5, 5, 6), so it removes slot 1. The last key, (5, 6, 6), moves down into
  // that slot with its stored order kept.
  ASSERT_EQ(hyb_tri_face_table_toggle(t, 5, 6, 5), 0);
  ASSERT_EQ(t->count, 1);
  const int *k = hyb_tri_face_key(t, 1);
  EXPECT_EQ(std::vector<int>(k, k + 3), std::vector<int>({5, 6, 6}));
  // Third toggle in a third order: stored again, in that order.
  ASSERT_EQ(hyb_tri_face_table_toggle(t, 6, 5, 5), 0);
  k = hyb_tri_face_key(t, 2);
  EXPECT_EQ(std::vector<int>(k, k + 3), std::vector<int>({6, 5, 5}));
  hyb_tri_face_table_free(t);

  hyb_quad_face_table *q = hyb_quad_face_table_new(3);
  ASSERT_EQ(hyb_quad_face_table_toggle(q, 1, 2, 3, 4), 0);
  ASSERT_EQ(hyb_quad_face_table_toggle(q, 3, 1, 4, 2), 0);
  EXPECT_EQ(q->count, 0);
  hyb_quad_face_table_free(q);
}

TEST(HybridTables, RemovalMovesOnlyTheLastKey) {
  hyb_tri_face_table *t = hyb_tri_face_table_new(3);  // few buckets: long chains
  // Keys are appended, so face (i, i+1, i+2) sits in slot i + 1.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(hyb_tri_face_table_toggle(t, i, i + 1, i + 2), 0);
  ASSERT_EQ(hyb_tri_face_table_toggle(t, 11, 12, 13), 0);  // the last slot
  EXPECT_EQ(t->count, 11);
  EXPECT_EQ(hyb_tri_face_key(t, 11)[0], 10);
  // Face 3-4-5 is in slot 4. The key of slot 11, which starts with 10, fills the gap, and slot 3
  // stays as it was.
  ASSERT_EQ(hyb_tri_face_table_toggle(t, 4, 3, 5), 0);  // slot 4 takes the last key
  EXPECT_EQ(t->count, 10);
  EXPECT_EQ(hyb_tri_face_key(t, 4)[0], 10);
  EXPECT_EQ(hyb_tri_face_key(t, 3)[0], 2);
  expect_consistent(t);
  // All four faces are still stored, the one starting with 10 now in slot 4. Had one been lost,
  // its toggle would add it and the count would not fall from 10 to 6.
  for (int i : {0, 6, 10, 1}) ASSERT_EQ(hyb_tri_face_table_toggle(t, i + 2, i + 1, i), 0);
  EXPECT_EQ(t->count, 6);
  expect_consistent(t);
  hyb_tri_face_table_free(t);
}

TEST(HybridTables, GrowthFigures) {
  struct Case {
    int from, to;
  };
  for (const Case c : {Case{356, 377}, Case{357, 378}, Case{714, 756}}) {
    hyb_int_set *set = hyb_int_set_new(7, c.from);
    for (int i = 0; i < c.from; ++i) ASSERT_NE(hyb_int_set_insert(set, i), 0);
    // The set is exactly full here, and -1 is not among 0 to from - 1, so this insertion has to
    // grow it.
    ASSERT_NE(hyb_int_set_insert(set, -1), 0);
    EXPECT_EQ(set->capacity, c.to) << c.from;
    hyb_int_set_free(set);
  }
  for (const Case c : {Case{20, 31}, Case{100, 120}}) {
    hyb_int_multimap *map = hyb_int_multimap_new(c.from, c.from);
    // One value more than the entry capacity, all distinct and under a single key, so it is the
    // entries that run out.
    for (int i = 0; i <= c.from; ++i) ASSERT_NE(hyb_int_multimap_insert(map, 1, i), 0);
    EXPECT_EQ(map->entry_capacity, c.to) << c.from;
    hyb_int_multimap_free(map);
  }
}

TEST(HybridTables, FailedGrowthLeavesTheTableAndReturnsMinusFive) {
  hyb_tri_face_table *t = hyb_tri_face_table_new(2);
  ASSERT_EQ(hyb_tri_face_table_toggle(t, 1, 2, 3), 0);
  ASSERT_EQ(hyb_tri_face_table_toggle(t, 1, 2, 4), 0);
  // With 0 the next allocation fails; -1 switches the failure off again, so only the toggle in
  // between is affected.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(hyb_tri_face_table_toggle(t, 1, 2, 5), -5);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(t->count, 2);
  EXPECT_EQ(faces_of(t), (std::multiset<std::set<int>>{{1, 2, 3}, {1, 2, 4}}));
  expect_consistent(t);
  const int hex[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  hyb_quad_face_table *q = hyb_quad_face_table_new(1);
  qv_test::fail_allocation_after(0);
  // The failure in storing a single face has to come back through the call that toggles all six.
  EXPECT_EQ(hyb_hexa_faces_toggle(q, hex), -5);
  qv_test::fail_allocation_after(-1);
  hyb_quad_face_table_free(q);
  hyb_tri_face_table_free(t);
}

TEST(HybridTables, MultimapsKeepDistinctValuesInFirstOrder) {
  EXPECT_EQ(hyb_int_multimap_new(0, 0), nullptr);
  hyb_int_multimap *map = hyb_int_multimap_new(4, 4);
  const int first = hyb_int_multimap_insert(map, INT_MAX, 7);
  ASSERT_NE(first, 0);
  // A repeated value returns the slot of the first insertion; 0 is kept for failure.
  EXPECT_EQ(hyb_int_multimap_insert(map, INT_MAX, 7), first);
  ASSERT_NE(hyb_int_multimap_insert(map, INT_MAX, INT_MAX), 0);
  // Another key put in between, whose value must not show up in the count or order for INT_MAX.
  ASSERT_NE(hyb_int_multimap_insert(map, INT_MIN, INT_MAX - 1), 0);
  ASSERT_NE(hyb_int_multimap_insert(map, INT_MAX, -3), 0);
  EXPECT_EQ(qv::key_multimap_count(map, INT_MAX), 3);
  std::vector<int> values;
  // The position among a key's values counts from 1.
  for (int i = 1; i <= 3; ++i) values.push_back(*qv::key_multimap_get(map, INT_MAX, i));
  EXPECT_EQ(values, std::vector<int>({7, INT_MAX, -3}));
  hyb_int_multimap_free(map);

  hyb_pair_multimap *pairs = hyb_pair_multimap_new(3, 3);
  const int slot = hyb_pair_multimap_insert(pairs, 2, INT_MAX, INT_MAX);
  EXPECT_EQ(hyb_pair_multimap_insert(pairs, 2, INT_MAX, INT_MAX), slot);
  // Pairs are ordered as values here: (1, 2) and (2, 1) are two entries, which with the first one
  // makes 3.
  EXPECT_NE(hyb_pair_multimap_insert(pairs, 2, 1, 2), hyb_pair_multimap_insert(pairs, 2, 2, 1));
  EXPECT_EQ(qv::key_multimap_count(pairs, 2), 3);
  hyb_pair_multimap_free(pairs);
}

TEST(HybridTables, PairSetAndWideMultimaps) {
  hyb_pair_set *edges = hyb_pair_set_new(5, 1);
  const int slot = hyb_pair_set_insert(edges, INT_MAX, INT_MAX - 1);
  ASSERT_NE(slot, 0);
  // As keys of the pair set the two numbers have no order, unlike the multimap's values. Their sum
  // would overflow an int.
  EXPECT_EQ(hyb_pair_set_insert(edges, INT_MAX - 1, INT_MAX), slot);
  EXPECT_EQ(hyb_pair_set_find(edges, INT_MAX - 1, INT_MAX), slot);
  EXPECT_EQ(hyb_pair_set_find(edges, 1, 2), 0);
  hyb_pair_set_free(edges);
  for (int width : {3, 10}) {
    qv::key_multimap *map = hyb_multimap_new(4, 4, 2, width);
    ASSERT_NE(map, nullptr);
    // Thirty values in a map created for 4 force it to grow, and the pairs must survive that at
    // either width.
    for (int v = 0; v < 30; ++v) ASSERT_NE(hyb_pair_multimap_insert(map, 1, v, -v), 0);
    EXPECT_EQ(qv::key_multimap_count(map, 1), 30);
    const int pair[2] = {7, -7};
    EXPECT_NE(qv::key_multimap_find(map, 1, pair), 0);
    qv::key_multimap_free(map);
  }
}

TEST(HybridTables, FaceIndexMapKeepsTheLastIndex) {
  hyb_quad_face_index_map *map = hyb_quad_face_index_map_new(5);
  const int a[4] = {1, 2, 3, 4}, b[4] = {4, 3, 2, 1}, c[4] = {1, 2, 3, 5};
  ASSERT_NE(hyb_quad_face_index_map_insert(map, a, 10), 0);
  // b is a reversed, thus the same face: its index replaces 10 instead of being added beside it.
  ASSERT_NE(hyb_quad_face_index_map_insert(map, b, 11), 0);
  int index = 0;
  EXPECT_EQ(hyb_quad_face_index_map_lookup(map, a, &index), 1);
  EXPECT_EQ(index, 11);
  EXPECT_EQ(hyb_quad_face_index_map_lookup(map, c, &index), 0);
  hyb_quad_face_index_map_free(map);
}

}  // namespace
