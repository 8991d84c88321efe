/*
 * Checks the hash tables, sorts and small numeric tools that the mesh code builds on, by calling
 * them directly with little or no mesh behind them. The table tests follow one path: create small,
 * insert, ask again, insert enough to force growth, then clear or free, so that growth losing or
 * inventing an entry shows up. What an insert returns differs by table: true, 0, a null pointer or
 * a new slot number can each mean "was not there". Two tests also rerun a body under failing
 * allocations and expect the raised error text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/alloc_hook.h"
#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/tables.h"
#include "cleaner/kernel/mesh/tools.h"
#include "cleaner/kernel/mesh/records.h"

namespace {

// Makes a distinct, non-null, 8-aligned pointer from a number: 0 gives 8, 3 gives 32. The tests
// here use it only as a value to store and never dereference it.
void *as_value(std::uint64_t v) { return reinterpret_cast<void *>(static_cast<std::uintptr_t>(v * 8 + 8)); }

TEST(Tables, PrimeSizes) {
  // Counts of zero or less get the smallest size, 3. The last case feeds the first result back in
  // as a count, as a table growing from 19997 would.
  const std::pair<long, int> cases[] = {{10000, 19997}, {1000, 1999}, {100, 199}, {1, 5}, {0, 3}, {-4, 3},
                                        {19997, 39989}};
  for (auto [n, size] : cases) EXPECT_EQ(cln_table_prime(n), size) << n;
}

TEST(Tables, DomainPairsAreUnorderedAndTheEmptyPairIsNeverKept) {
  qv::pair_table *t = cln_domain_pairs_new(10);
  EXPECT_TRUE(cln_domain_pairs_add(t, 1000, 24));
  EXPECT_FALSE(cln_domain_pairs_add(t, 24, 1000));
  EXPECT_TRUE(cln_domain_pairs_has(t, 24, 1000));
  EXPECT_FALSE(cln_domain_pairs_has(t, 7, 9));
  EXPECT_TRUE(cln_domain_pairs_add(t, -3, 0));  // a negative or zero domain on one side is a pair
  EXPECT_TRUE(cln_domain_pairs_has(t, 0, -3));
  // No domain on either side: new at every meeting, never found.
  EXPECT_TRUE(cln_domain_pairs_add(t, 0, 0));
  EXPECT_TRUE(cln_domain_pairs_add(t, 0, 0));
  EXPECT_FALSE(cln_domain_pairs_has(t, 0, 0));
  EXPECT_FALSE(cln_domain_pairs_has(nullptr, 1, 2));
  for (int k = 1; k < 500; ++k) cln_domain_pairs_add(t, k, k * 3 + 1);  // grows
  for (int k = 1; k < 500; ++k) ASSERT_TRUE(cln_domain_pairs_has(t, k * 3 + 1, k)) << k;
  qv::pair_table_free(t);
}

TEST(Tables, IdPairSetIsOrderedAndNeverClaimsAnUnseenPair) {
  cln_id_pair_set s;
  cln_id_pair_set_init(&s, 10);
  EXPECT_EQ(s.size, 1999);
  EXPECT_EQ(s.firstRegion, 127);
  // Here 0 means newly recorded and nonzero means already present, the reverse sense of
  // cln_domain_pairs_add.
  EXPECT_EQ(cln_id_pair_set_insert(&s, 12, 34), 0);
  EXPECT_NE(cln_id_pair_set_insert(&s, 12, 34), 0);
  EXPECT_EQ(cln_id_pair_set_insert(&s, 34, 12), 0);
  // Many pairs: a pair reported present was recorded before.
  std::vector<std::pair<unsigned, unsigned>> recorded;
  // 199 x 59 = 11,741 pairs, far more than the first size of 1999. (12, 34) and (34, 12) lie in
  // this range and are already held.
  for (unsigned a = 1; a < 200; ++a)
    for (unsigned b = 1; b < 60; ++b) cln_id_pair_set_insert(&s, a, b);
  // These 1,000 pairs share no id range with the earlier ones, so a nonzero answer would be a
  // false claim. They bring the set to 12,741 pairs.
  for (unsigned a = 300; a < 400; ++a)
    for (unsigned b = 100; b < 110; ++b) EXPECT_EQ(cln_id_pair_set_insert(&s, a, b), 0) << a << " " << b;
  // Every pair survives the growths.
  for (unsigned a = 1; a < 200; ++a)
    for (unsigned b = 1; b < 60; ++b) ASSERT_NE(cln_id_pair_set_insert(&s, a, b), 0) << a << " " << b;
  // A clear forgets every pair and gives back the room grown since the first size.
  EXPECT_GT(s.size, 1999);
  cln_id_pair_set_clear(&s);
  EXPECT_EQ(s.size, 1999);
  EXPECT_EQ(cln_id_pair_set_insert(&s, 12, 34), 0);
  // Each pair asked here was held before the clear: a = 1 gives b = 58, a = 99 gives b = 10.
  for (unsigned a = 1; a < 200; a += 7) EXPECT_EQ(cln_id_pair_set_insert(&s, a, 59 - a % 50), 0) << a;
  // A reset sizes it for the most pairs it held: the same use again does not grow it.
  cln_id_pair_set_reset(&s, 10);
  const int sized = s.size;
  // The peak outlives the clear above: the set is empty again, but sized for the 12,741 pairs it
  // once held, so the 11,741 below fit.
  EXPECT_GT(sized, 1999);
  for (unsigned a = 1; a < 200; ++a)
    for (unsigned b = 1; b < 60; ++b) ASSERT_EQ(cln_id_pair_set_insert(&s, a, b), 0) << a << " " << b;
  EXPECT_EQ(s.size, sized);
  EXPECT_NE(cln_id_pair_set_insert(&s, 12, 34), 0);
  cln_id_pair_set_free(&s);
}

TEST(Tables, PairCacheKeepsTheLatestPairs) {
  cln_pair_cache c;
  cln_pair_cache_init(&c, 50);
  EXPECT_EQ(cln_pair_cache_insert(&c, 5, 3), nullptr);
  // The reversed pair finds the first entry, so the walk below counts one entry, not two.
  EXPECT_NE(cln_pair_cache_insert(&c, 3, 5), nullptr);
  int n = 0;
  for (auto *p = cln_pair_cache_first(&c); p; p = cln_pair_cache_next(&c)) ++n;
  EXPECT_EQ(n, 1);
  cln_pair_cache_free(&c);
}

TEST(Tables, CellPairsCompareCells) {
  cln_cell_pair c;
  cln_cell_pair_init(&c, 100, 10);
  EXPECT_EQ(cln_cell_pair_insert(&c, 25, 91), nullptr);
  EXPECT_NE(cln_cell_pair_insert(&c, 91, 25), nullptr);
  EXPECT_EQ(cln_cell_pair_insert(&c, 25, 92), nullptr);  // keys stay distinct, only the hash uses cells
  for (std::uint64_t k = 1; k < 2000; ++k) cln_cell_pair_insert(&c, k, k + 7);
  // Keys in the same cells hash alike, so the run of neighbouring keys above must make some insert
  // probe past its first place.
  EXPECT_GE(c.deepestProbe, 2);
  cln_cell_pair_free(&c);
}

TEST(Tables, IndexListsByTriangleNumber) {
  cln_index_lists lists;
  cln_index_lists_init(&lists, 10);
  Stl_Triangle t{}, zero{};
  t.number = 4;
  EXPECT_EQ(cln_index_lists_add(&lists, &t, 77), 0);
  EXPECT_EQ(cln_index_lists_add(&lists, &t, 77), 1);
  // A found entry answers with its mark, which starts at 0; -1 means the value is not in that
  // triangle's list.
  EXPECT_EQ(cln_index_lists_find(&lists, &t, 77), 0);
  EXPECT_EQ(cln_index_lists_find(&lists, &t, 78), -1);
  // Triangle number 0 has no list. The refusal is returned and also kept in the error field.
  EXPECT_EQ(cln_index_lists_add(&lists, &zero, 1), -1);
  EXPECT_EQ(lists.error, -1);
  cln_index_lists_first(&lists);
  // The walk passes over the empty lists and stops at the first one in use, that of triangle 4.
  EXPECT_EQ(lists.iterIndex, 4);
  ASSERT_NE(lists.iterHead, nullptr);
  EXPECT_EQ(lists.iterHead->value, 77u);
  cln_index_lists_free(&lists);
}

TEST(Tables, EveryAllocationFailureRaisesWithoutLeak) {
  qv::value_table *t = nullptr;
  qv::pair_table *p = nullptr;
  // Zeroed because the cleanup may free it before init has run, when one of the earlier tables
  // fails to allocate.
  cln_id_pair_set s{};
  qv_test::for_each_allocation_failure(
      [&] {
        try {
          t = cln_value_table_new(3, qv::value_keys::numbered);
          for (std::uint64_t k = 1; k < 40; ++k) cln_value_table_put(t, k, as_value(k));  // grows twice
          p = cln_domain_pairs_new(3);
          for (int k = 1; k < 40; ++k) cln_domain_pairs_add(p, k, k + 1);
          cln_id_pair_set_init(&s, 5);
          for (std::uint32_t k = 1; k < 1500; ++k) cln_id_pair_set_insert(&s, k + 1, k);  // grows once
        } catch (const cln_error &e) {
          EXPECT_STREQ(e.text, "not enough memory");
        }
      },
      [&] {
        qv::value_table_free(t);
        qv::pair_table_free(p);
        // Without this reset, a later run failing before the assignment would free the previous
        // run's table again.
        t = nullptr;
        p = nullptr;
        cln_id_pair_set_free(&s);
      });
}

TEST(Tables, KeySetKeepsItsSlotsThroughRebuildsAndRemoval) {
  // The keys are addresses into this vector, so it must not be resized while the set is in use.
  std::vector<int> cells(3000);
  cln_key_set<qv::pointer_pair_key> set(1);
  for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
    // Slots count from 1 in order of insertion, and a rebuild must not renumber them.
    ASSERT_EQ(set.add({&cells[i], &cells[i + 1]}), static_cast<int>(i) + 1);
    ASSERT_EQ(set.add({&cells[i / 2], &cells[i / 2 + 1]}), static_cast<int>(i / 2) + 1);  // present: same slot
  }
  for (int slot = 1; slot <= set.size(); ++slot) {
    ASSERT_EQ(set.key(slot).a, &cells[static_cast<std::size_t>(slot) - 1]);
    ASSERT_EQ(set.find(set.key(slot)), slot);
  }
  EXPECT_FALSE(set.insert({&cells[0], &cells[1]}));
  EXPECT_FALSE(set.contains({&cells[1], &cells[0]}));
  // Removal moves the last key into the hole; the others stay.
  const int last = set.size();
  EXPECT_TRUE(set.remove({&cells[4], &cells[5]}));
  EXPECT_FALSE(set.remove({&cells[4], &cells[5]}));
  // With 2,999 keys, the last one, cells 2998 and 2999, now sits in slot 5, which the removed key
  // left.
  EXPECT_EQ(set.find({&cells[static_cast<std::size_t>(last) - 1], &cells[static_cast<std::size_t>(last)]}), 5);
  EXPECT_EQ(set.find({&cells[6], &cells[7]}), 7);
  set.clear();
  EXPECT_EQ(set.size(), 0);
  EXPECT_TRUE(set.insert({&cells[6], &cells[7]}));
  // Numbering restarts after a clear: the key that had slot 7 now has slot 1.
  EXPECT_EQ(set.find({&cells[6], &cells[7]}), 1);
}

TEST(Tables, KeySetAllocationFailureRaisesWithoutLeak) {
  qv_test::for_each_allocation_failure(
      [&] {
        try {
          // Built inside the try block, so unwinding frees it and the cleanup step has nothing to
          // do.
          cln_key_set<qv::int_key> set(4);
          for (int k = 0; k < 100; ++k) set.add(k);  // rebuilt three times
          EXPECT_EQ(set.find(99), 100);
        } catch (const cln_error &e) {
          EXPECT_STREQ(e.text, "not enough memory");
        }
      },
      [] {});
}

TEST(Tools, HeapSortsCarryTheOrder) {
  float keys[] = {3, 1, 2};
  int order[3];
  cln_heap_sort_index_float(3, keys, order);
  EXPECT_EQ(std::vector<float>(keys, keys + 3), (std::vector<float>{1, 2, 3}));
  // order[i] is the original index of the i-th smallest key: 1 stood at index 1, 2 at index 2, 3
  // at index 0.
  EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{1, 2, 0}));

  std::uint32_t ukeys[] = {9, 4, 7, 1};
  int given[] = {10, 20, 30, 40};
  // The negative count still means four keys, but keeps the caller's order values: key 1 carries
  // 40 to the front and key 9 takes 10 to the end.
  cln_heap_sort_index_uint(-4, ukeys, given);  // permutes the given order
  EXPECT_EQ(std::vector<int>(given, given + 4), (std::vector<int>{40, 20, 30, 10}));
}

TEST(Tools, ScoredListStopsAtItsMaximum) {
  cln_scored_list list;
  cln_scored_list_init(&list, 3);
  for (int i = 0; i < 5; ++i) cln_scored_list_push(&list, i, 0.5f * i);
  EXPECT_EQ(list.length, 3);
  cln_scored_list_reset(&list, 40);
  EXPECT_EQ(list.capacity, 40);
  // Unused places hold -1 after a reset.
  EXPECT_EQ(list.ids[39], -1);
  cln_scored_list_free(&list);
}

TEST(Tools, RingCursorAppendsInOrder) {
  // An empty ring is a head linked to itself.
  cln_ring_node head{&head, 0}, a{}, b{};
  Stl_Triangle t1{}, t2{};
  cln_ring_cursor cursor{};
  cln_ring_cursor_start(&cursor, &head);
  EXPECT_EQ(cursor.current, nullptr);  // empty ring
  cln_ring_cursor_append(&cursor, &a, Stl_Triedge(&t1, 2));
  // No restart is needed between appends: the cursor moves on to the node just added, so b lands
  // after a.
  cln_ring_cursor_append(&cursor, &b, Stl_Triedge(&t2, 1));
  EXPECT_EQ(head.next, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, &head);
  // Appending also points the triangle's workLink at its node.
  EXPECT_EQ(t2.workLink, &b);
  cln_ring_cursor_start(&cursor, &head);
  EXPECT_EQ(cursor.triangle, &t1);
  EXPECT_EQ(cursor.edge, 2);
}

TEST(Tools, GaussJordanSolvesAndRefusesLargeSystems) {
  // Rows and columns count from 1, so row 0 and column 0 are padding. The system is 2x + y - z =
  // 8, -3x - y + 2z = -11, -2x + y + 2z = -3, and its solution replaces b.
  double a[4][4] = {{}, {0, 2, 1, -1}, {0, -3, -1, 2}, {0, -2, 1, 2}};
  double b[4][2] = {{}, {0, 8}, {0, -11}, {0, -3}};
  double *ar[4] = {a[0], a[1], a[2], a[3]}, *br[4] = {b[0], b[1], b[2], b[3]};
  ASSERT_EQ(cln_gauss_jordan(ar, 3, br, 1), 0);
  EXPECT_NEAR(b[1][1], 2, 1e-12);
  EXPECT_NEAR(b[2][1], 3, 1e-12);
  EXPECT_NEAR(b[3][1], -1, 1e-12);

  std::vector<std::vector<double>> big(21, std::vector<double>(21, 0.0)), rhs(21, std::vector<double>(2, 0.0));
  std::vector<double *> rows, rrows;
  for (int i = 0; i < 21; ++i) big[i][i] = 1, rows.push_back(big[i].data()), rrows.push_back(rhs[i].data());
  // 20 unknowns are refused and 19 accepted, even for an identity matrix.
  EXPECT_EQ(cln_gauss_jordan(rows.data(), 20, rrows.data(), 1), -1);
  EXPECT_EQ(big[20][20], 1);  // untouched
  EXPECT_EQ(cln_gauss_jordan(rows.data(), 19, rrows.data(), 1), 0);

  // Row 2 is twice row 1, so the determinant is 1 x 4 - 2 x 2 = 0. The right side is consistent,
  // yet the system is still refused.
  double s[3][3] = {{}, {0, 1, 2}, {0, 2, 4}};
  double sb[3][2] = {{}, {0, 1}, {0, 2}};
  double *sr[3] = {s[0], s[1], s[2]}, *sbr[3] = {sb[0], sb[1], sb[2]};
  EXPECT_EQ(cln_gauss_jordan(sr, 2, sbr, 1), -1);  // singular
}

TEST(Tools, TimerReportLine) {
  Stl_Timer timer;
  char line[64];
  // The report is taken while the timer still runs; the expected 0.0 relies on almost no time
  // having passed.
  timer.report("stage", line, sizeof line);
  EXPECT_STREQ(line, "stage     0.0");
  timer.stop();
  EXPECT_EQ(timer.running, 0);
  timer.report("%s%n", line, sizeof line);  // a name is never a format
  EXPECT_STREQ(line, "%s%n     0.0");
}

}  // namespace
