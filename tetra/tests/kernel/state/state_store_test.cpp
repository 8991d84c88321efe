/*
 * Exercises the life of the process-wide store of kernel records: allocation, refusal, reset,
 * release, lookup and use from several threads. Status 0 means created, -1 a count below one, and
 * 5014 a heap refusal or a store that already exists. Slots count from 1, and module views point
 * into whichever record was activated last. Because one store serves the whole process, a test has
 * to free it before the next can allocate. Many checks fill a record with a junk pattern first, so
 * that a byte left unreset cannot pass for a fresh one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace {

using namespace qv::tetra;

// Frees the store whatever a test leaves behind.
struct StoreTest : ::testing::Test {
  void TearDown() override { tet_sd_free(); }

  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
  // after the failure is recorded.
  static void allocate(std::int64_t n) {
    std::int64_t status = 99;
    tet_sd_allocate_and_activate(n, status);
    ASSERT_EQ(status, 0);
  }
};

// True when every byte of the record is 0 outside its text fields and every
// text character is a blank.
::testing::AssertionResult is_fresh(const KernelRecord &record) {
  const auto *base = reinterpret_cast<const unsigned char *>(&record);
  // Marks the bytes that belong to text fields, from module offset, field offset and total text
  // length. Padding after texts stays unmarked and must therefore be 0, not blank.
  std::vector<bool> in_text(sizeof(KernelRecord), false);
  for (const ModuleInfo &info : module_table())
    for (const FieldInfo &f : info.fields)
      if (f.kind == FieldKind::text)
        for (std::size_t i = 0; i < static_cast<std::size_t>(f.count) * f.text_length; ++i)
          in_text[info.offset + f.offset + i] = true;
  for (std::size_t i = 0; i < sizeof(KernelRecord); ++i) {
    unsigned char expected = in_text[i] ? ' ' : 0;
    if (base[i] != expected)
      return ::testing::AssertionFailure() << "byte " << i << " is " << int(base[i]) << ", not " << int(expected);
  }
  return ::testing::AssertionSuccess();
}

// The pattern is neither 0 nor a blank, so it is wrong for both kinds of byte that is_fresh
// expects.
void scribble(KernelRecord &record) { std::memset(&record, 0xA5, sizeof record); }

TEST_F(StoreTest, RefusedCountsLeaveTheStoreEmpty) {
  for (std::int64_t n : {std::int64_t{0}, std::int64_t{-3}}) {
    std::int64_t status = 99;
    tet_sd_allocate(n, status);
    EXPECT_EQ(status, -1) << n;
    EXPECT_EQ(tet_sd_count(), 0);
    EXPECT_EQ(tet_sd_find(1), nullptr);
  }
  // A refused count must not block a later valid request.
  allocate(2);
  EXPECT_EQ(tet_sd_count(), 2);
}

TEST_F(StoreTest, HeapRefusalReports5014AndStaysEmpty) {
  // Blocks no heap can give: the byte count overflows, or exceeds what an
  // object may span.
  for (std::int64_t n : {std::numeric_limits<std::int64_t>::max(), std::int64_t{1} << 41}) {
    std::int64_t status = 99;
    tet_sd_allocate_and_activate(n, status);
    EXPECT_EQ(status, 5014) << n;
    EXPECT_EQ(tet_sd_count(), 0);
    EXPECT_EQ(tet_sd_find(1), nullptr);
    EXPECT_EQ(module_view<mod::m_utvor1>(), nullptr);
  }
  allocate(1);
}

TEST_F(StoreTest, FreshRecordsAreZeroWithBlankTexts) {
  allocate(3);
  ASSERT_EQ(tet_sd_count(), 3);
  for (std::int64_t k = 1; k <= 3; ++k) EXPECT_TRUE(is_fresh(tet_sd_record(k))) << "record " << k;

  const KernelRecord &r = tet_sd_record(1);
  EXPECT_EQ(r.m_utvor3.NOMCAS.view(), std::string(5000, ' '));
  EXPECT_EQ(r.m_no2facemo.NAME.view(), "      ");
  EXPECT_EQ(r.m_utvor6.NAMERR.view(), "        ");
  EXPECT_FALSE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_parameters.HMAX, 0.0);
  EXPECT_EQ(r.m_est68r.REJETT(14), 0);
}

TEST_F(StoreTest, InitRoutinesRestoreWhatAllocationGives) {
  allocate(2);
  KernelRecord &r = tet_sd_record(2);
  scribble(r);
  tet_sd_init_all(r);
  EXPECT_TRUE(is_fresh(r));

  // One module's own routine touches its block only.
  scribble(r);
  // m_utvor2 and m_utvor4 lie directly before and after this module. Their words must still hold
  // the junk pattern, which shows that the reset stays inside its own block.
  m_utvor3_init(&r.m_utvor3);
  EXPECT_EQ(r.m_utvor3.NBERR, 0);
  EXPECT_EQ(r.m_utvor3.NOMCAS.trimmed(), "");
  EXPECT_FALSE(r.m_utvor3.STANDA);
  EXPECT_NE(r.m_utvor2.PRCUBE, 0);
  EXPECT_NE(r.m_utvor4.LERROR.word, 0);
}

TEST_F(StoreTest, FreeThenAllocateGivesCleanRecords) {
  allocate(2);
  scribble(tet_sd_record(1));
  scribble(tet_sd_record(2));
  // Freeing also clears the module views, which would otherwise point into released memory. The
  // heap may hand the same block back, so the next allocation has to reset it and cannot rely on
  // its contents.
  tet_sd_free();
  EXPECT_EQ(tet_sd_count(), 0);
  EXPECT_EQ(tet_sd_find(1), nullptr);
  EXPECT_EQ(module_view<mod::m_parameters>(), nullptr);
  tet_sd_free();  // freeing an empty store does nothing

  allocate(2);
  EXPECT_TRUE(is_fresh(tet_sd_record(1)));
  EXPECT_TRUE(is_fresh(tet_sd_record(2)));
}

TEST_F(StoreTest, SecondAllocationIsRefusedAndKeepsTheRecords) {
  allocate(2);
  KernelRecord *first = &tet_sd_record(1);
  first->m_utvor1.CODERR = 3108;
  tet_sd_record(2).m_no2facemo.NAME.assign("MODCOQ");

  // An equal, a larger and a smaller count are all refused: the store is never resized, so
  // addresses taken earlier stay valid.
  for (std::int64_t n : {std::int64_t{2}, std::int64_t{5}, std::int64_t{1}}) {
    std::int64_t status = 99;
    tet_sd_allocate_and_activate(n, status);
    EXPECT_EQ(status, 5014);
  }
  EXPECT_EQ(tet_sd_count(), 2);
  EXPECT_EQ(&tet_sd_record(1), first);
  EXPECT_EQ(tet_sd_find(3), nullptr);
  EXPECT_EQ(first->m_utvor1.CODERR, 3108);
  EXPECT_EQ(tet_sd_record(2).m_no2facemo.NAME, "MODCOQ");
}

TEST_F(StoreTest, ViewsAreBoundToRecordOne) {
  allocate(2);
  KernelRecord &r1 = tet_sd_record(1);
  EXPECT_EQ(module_view<mod::m_areski>(), &r1.m_areski);
  EXPECT_EQ(module_view<mod::m_parameters>(), &r1.m_parameters);
  EXPECT_EQ(module_view<mod::m_randods>(), &r1.m_randods);
  // Allocation with activation binds the views to record 1; activating another record moves them
  // there.
  tet_sd_activate(tet_sd_record(2));
  EXPECT_EQ(module_view<mod::m_jvwkor>(), &tet_sd_record(2).m_jvwkor);
}

TEST_F(StoreTest, FindChecksTheSlotRange) {
  allocate(4);
  EXPECT_EQ(tet_sd_find(0), nullptr);
  EXPECT_EQ(tet_sd_find(5), nullptr);
  EXPECT_EQ(tet_sd_find(-1), nullptr);
  for (std::int64_t k = 1; k <= 4; ++k) EXPECT_EQ(tet_sd_find(k), &tet_sd_record(k));
  // Records lie one after another, record 1 first.
  EXPECT_EQ(&tet_sd_record(4) - &tet_sd_record(1), 3);
}

TEST_F(StoreTest, ConcurrentAllocationsCreateOneStore) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  // Sized before the threads start, so no element moves, and each thread writes only its own
  // entry.
  std::vector<std::int64_t> statuses(kThreads, 99);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Threads wait here until all have arrived, so that the allocations really compete. One must
      // get 0 and the other seven 5014.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      tet_sd_allocate(2, statuses[t]);
    });
  for (auto &thread : threads) thread.join();
  int created = 0;
  for (std::int64_t status : statuses) {
    EXPECT_TRUE(status == 0 || status == 5014) << status;
    created += status == 0;
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(tet_sd_count(), 2);
}

// Two sessions run in slots 1 and 2 on two threads, each hammering the
// fields of its own record; neither sees the other's values.
TEST_F(StoreTest, TwoRecordsServeTwoThreadsIndependently) {
  allocate(2);
  constexpr int kRounds = 20000;
  auto session = [](std::int64_t k, std::int64_t *mismatches) {
    KernelRecord &r = tet_sd_record(k);
    const char *name = k == 1 ? "TETRA2" : "OPTRAC";
    for (int i = 0; i < kRounds; ++i) {
      // Tags run from 1000000 in slot 1 and from 2000000 in slot 2. With 20000 rounds the ranges
      // cannot meet, so a value from the other record is always recognised. The tags and their
      // halves are exact as doubles, which allows comparison with !=.
      std::int64_t tag = k * 1000000 + i;
      r.m_areski.IEX1 = tag;
      r.m_farski.IF3 = -tag;
      r.m_sittes.P2 = static_cast<double>(tag) * 0.5;
      r.m_no2facemo.NAME.assign(name);
      r.m_qhxkor.TABLE4(1 + i % 73728) = tag;
      r.m_jvwqor.ELEG(i % 1024) = static_cast<double>(tag);
      r.m_utvor4.LWARNI = (i % 2) == 0;
      // Yielding between the writes and the checks gives the other thread a chance to run and
      // disturb the values.
      std::this_thread::yield();
      if (r.m_areski.IEX1 != tag || r.m_farski.IF3 != -tag || r.m_sittes.P2 != static_cast<double>(tag) * 0.5 ||
          !(r.m_no2facemo.NAME == name) || r.m_qhxkor.TABLE4(1 + i % 73728) != tag ||
          r.m_jvwqor.ELEG(i % 1024) != static_cast<double>(tag) || bool(r.m_utvor4.LWARNI) != ((i % 2) == 0))
        ++*mismatches;
    }
  };
  // Each thread has its own counter, read only after both joins, so the counts need no lock.
  std::int64_t mismatches[2] = {0, 0};
  std::thread one(session, 1, &mismatches[0]);
  std::thread two(session, 2, &mismatches[1]);
  one.join();
  two.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
  EXPECT_EQ(tet_sd_record(1).m_areski.IEX1, 1000000 + kRounds - 1);
  EXPECT_EQ(tet_sd_record(2).m_areski.IEX1, 2000000 + kRounds - 1);
  EXPECT_EQ(tet_sd_record(1).m_no2facemo.NAME, "TETRA2");
  EXPECT_EQ(tet_sd_record(2).m_no2facemo.NAME, "OPTRAC");
}

// A routine binds record k once and reaches every word through it: the
// record forms of the short names are the words of that record, const or not.
TEST_F(StoreTest, WordsThroughABoundRecord) {
  allocate(3);
  const std::int64_t k = 2;
  KernelRecord &r = tet_sd_record(k);
  kw::CODERR(r) = 1234;
  kw::HMIN(r) = 0.5;
  kw::INDERR(r)[3] = 7;
  // Both forms must return a reference to the same word, not a copy, so a write through one is
  // seen through the other.
  EXPECT_EQ(&kw::CODERR(r), &r.m_utvor1.CODERR);
  EXPECT_EQ(&kw::CODERR(r), &kw::CODERR(k));
  EXPECT_EQ(kw::HMIN(k), 0.5);
  EXPECT_EQ(kw::INDERR(k)[3], 7);
  EXPECT_EQ(kw::NAMERR(r), kw::NAMERR(k));
  const KernelRecord &read_only = r;
  EXPECT_EQ(kw::CODERR(read_only), 1234);
  EXPECT_EQ(kw::CODERR(tet_sd_record(1)), 0) << "other records keep their words";
}

}  // namespace
