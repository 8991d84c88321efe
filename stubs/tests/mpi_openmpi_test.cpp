// The message-passing glue over OpenMPI, run alone (rank 0 of 1) and under
// mpirun. Every rank runs every test; a test that needs a partner passes on
// one rank. Collective calls come in the same order on every rank.

#include "quorvane/mpi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <vector>

namespace {

constexpr int kInt = 1, kFloat = 3, kDouble = 4, kMax = 1;

int rank() {
  int r = -1;
  EXPECT_EQ(quorvane_mpi_rank(&r), 0);
  return r;
}
int size() {
  int n = 0;
  EXPECT_EQ(quorvane_mpi_size(&n), 0);
  return n;
}

struct Record {
  double xyz[3];
  float weight;
  int id;
};

TEST(MpiGlue, RankAndSize) {
  EXPECT_GE(rank(), 0);
  EXPECT_LT(rank(), size());
  EXPECT_EQ(quorvane_mpi_barrier(), 0);
}

TEST(MpiGlue, DerivedRecordTypeRoundTrips) {
  static_assert(offsetof(Record, weight) == 24 && offsetof(Record, id) == 28);
  int lengths[3] = {3, 1, 1}, types[3] = {kDouble, kFloat, kInt}, type = 0;
  long displacements[3] = {0, 24, 28};
  ASSERT_EQ(quorvane_mpi_type_new(3, lengths, displacements, types, &type), 0);
  EXPECT_NE(type, kInt);
  Record records[2] = {{{1.5, -2.25, 1e-300}, 0.125f, 7}, {{3, 4, 5}, -1.0f, -9}};
  if (rank() == 0) {
    for (int r = 1; r < size(); ++r) EXPECT_EQ(quorvane_mpi_send(records, 2, type, r, 5), 0);
  } else {
    Record got[2] = {};
    ASSERT_EQ(quorvane_mpi_recv(got, 2, type, 0, 5), 0);
    for (int i = 0; i < 2; ++i) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(got[i].xyz[k], records[i].xyz[k]);
      EXPECT_EQ(got[i].weight, records[i].weight);
      EXPECT_EQ(got[i].id, records[i].id);
    }
  }
  EXPECT_EQ(quorvane_mpi_type_delete(type), 0);
  EXPECT_NE(quorvane_mpi_type_delete(type), 0);  // freed already
}

TEST(MpiGlue, LargeMessageFromAnySourceAndInOrder) {
  const int n = 100000;  // 800 KB of doubles
  std::vector<double> data(n);
  if (size() < 2) GTEST_SKIP() << "needs two ranks";
  if (rank() == 1) {
    std::iota(data.begin(), data.end(), 0.5);
    EXPECT_EQ(quorvane_mpi_send(data.data(), n, kDouble, 0, 3), 0);
    // Two messages of one pair and tag arrive in their order.
    int first = 11, second = 22;
    EXPECT_EQ(quorvane_mpi_send(&first, 1, kInt, 0, 4), 0);
    EXPECT_EQ(quorvane_mpi_send(&second, 1, kInt, 0, 4), 0);
  } else if (rank() == 0) {
    ASSERT_EQ(quorvane_mpi_recv(data.data(), n, kDouble, -1, 3), 0);
    EXPECT_EQ(data[0], 0.5);
    EXPECT_EQ(data[n - 1], n - 0.5);
    int a = 0, b = 0;
    EXPECT_EQ(quorvane_mpi_recv(&a, 1, kInt, 1, 4), 0);
    EXPECT_EQ(quorvane_mpi_recv(&b, 1, kInt, 1, 4), 0);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 22);
  }
  EXPECT_EQ(quorvane_mpi_barrier(), 0);
}

TEST(MpiGlue, EveryRankReachesRankZeroFromAnySource) {
  int mine = rank() + 1;
  if (rank() != 0) {
    quorvane_mpi_handler_t handler = quorvane_mpi_handler_new();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(quorvane_mpi_isend(&mine, 1, kInt, 0, 8, handler), 0);
    EXPECT_EQ(quorvane_mpi_wait(handler), 0);
    quorvane_mpi_handler_delete(handler);
  } else {
    int sum = 0;
    for (int r = 1; r < size(); ++r) {
      int got = 0;
      EXPECT_EQ(quorvane_mpi_recv(&got, 1, kInt, -1, 8), 0);
      sum += got;
    }
    EXPECT_EQ(sum, size() * (size() + 1) / 2 - 1);
  }
  quorvane_mpi_handler_delete(quorvane_mpi_handler_new());  // never used
}

TEST(MpiGlue, ReductionsAndGathers) {
  const int n = size(), r = rank();
  double value = 10.0 * r - 3, top = -1;
  ASSERT_EQ(quorvane_mpi_reduce(&value, &top, 1, kDouble, kMax, 0), 0);
  if (r == 0) {
    EXPECT_EQ(top, 10.0 * (n - 1) - 3);
  }
  int counts[2] = {r, -r}, all[2] = {0, 0};
  ASSERT_EQ(quorvane_mpi_allreduce(counts, all, 2, kInt, kMax), 0);
  EXPECT_EQ(all[0], n - 1);
  EXPECT_EQ(all[1], 0);
  std::vector<int> ranks(n, -1);
  ASSERT_EQ(quorvane_mpi_allgather(&counts[0], 1, kInt, ranks.data(), 1, kInt), 0);
  for (int i = 0; i < n; ++i) EXPECT_EQ(ranks[i], i);
  std::vector<int> gathered(n, -1);
  ASSERT_EQ(quorvane_mpi_gather(&counts[0], 1, kInt, gathered.data(), 1, kInt, 0), 0);
  if (r == 0) {
    EXPECT_EQ(gathered, ranks);
  }
  // Rank i sends i + 1 values i, placed with a gap of one after each block.
  std::vector<int> mine(r + 1, r), sizes(n), offsets(n);
  int total = 0;
  for (int i = 0; i < n; ++i) {
    sizes[i] = i + 1;
    offsets[i] = total;
    total += i + 2;
  }
  std::vector<int> out(total, -1);
  ASSERT_EQ(quorvane_mpi_allgatherv(mine.data(), r + 1, kInt, out.data(), sizes.data(), offsets.data(), kInt),
            0);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < i + 1; ++k) EXPECT_EQ(out[offsets[i] + k], i);
    EXPECT_EQ(out[offsets[i] + i + 1], -1);
  }
}

TEST(MpiGlue, BadArgumentsFailWithoutEndingTheJob) {
  int value = 1, type = 0;
  EXPECT_NE(quorvane_mpi_send(&value, 1, 99, 0, 1), 0);
  EXPECT_NE(quorvane_mpi_recv(&value, 1, 2, 0, 1), 0);
  EXPECT_NE(quorvane_mpi_send(&value, 1, kInt, size() + 3, 1), 0);  // no such rank
  EXPECT_NE(quorvane_mpi_reduce(&value, &type, 1, kInt, 2, 0), 0);  // only the maximum
  EXPECT_NE(quorvane_mpi_type_delete(kInt), 0);
  EXPECT_NE(quorvane_mpi_type_delete(12345), 0);
  int lengths[1] = {1}, types[1] = {77};
  long displacements[1] = {0};
  EXPECT_NE(quorvane_mpi_type_new(1, lengths, displacements, types, &type), 0);
  EXPECT_NE(quorvane_mpi_isend(&value, 1, kInt, 0, 1, nullptr), 0);
  EXPECT_NE(quorvane_mpi_init(nullptr, nullptr), 0);  // once only
  EXPECT_EQ(quorvane_mpi_barrier(), 0);
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int rank = -1;
  // Calls before init fail rather than abort.
  if (quorvane_mpi_rank(&rank) == 0 || rank != -1) return 2;
  if (quorvane_mpi_init(&argc, &argv) != 0) return 3;
  const int status = RUN_ALL_TESTS();
  int worst = 0;
  quorvane_mpi_allreduce(const_cast<int *>(&status), &worst, 1, kInt, kMax);
  if (quorvane_mpi_finalize() != 0) return 4;
  return worst;
}
