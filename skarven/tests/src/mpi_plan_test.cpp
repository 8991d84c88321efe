// The plan of the message-passing run: levels, the ranges each rank
// receives, the halves it hands over and rank 0's progress.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "skarven/src/skv_mpi_plan.h"

namespace {

TEST(MpiPlan, LevelsAndRanksOfEachProcessCount) {
  struct Row {
    int processes, levels;
    std::vector<int> rank_levels;  // λ of ranks 0..P-1
  } rows[] = {
      {1, 0, {1}},
      {2, 1, {1, 2}},
      {5, 3, {1, 4, 3, 2, 3}},
      {8, 3, {1, 4, 3, 4, 2, 4, 3, 4}},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(skv_mpi_level_count(r.processes), r.levels) << r.processes;
    for (int rank = 0; rank < r.processes; ++rank) {
      int first = 0, last = 0;
      EXPECT_EQ(skv_mpi_process_range(rank, r.processes, &first, &last), r.rank_levels[rank]) << r.processes << " " << rank;
      EXPECT_EQ(first, rank + 1);
      EXPECT_LE(first, last);
      // no chain is longer than L bisections
      EXPECT_LE(skv_mpi_plan_handovers(first, last, nullptr, 0), r.levels);
    }
  }
  EXPECT_EQ(skv_mpi_level_count(0), -1);
  EXPECT_EQ(skv_mpi_process_range(5, 5, nullptr, nullptr), -1);
  EXPECT_EQ(skv_mpi_process_range(-1, 5, nullptr, nullptr), -1);
}

TEST(MpiPlan, FiveProcessesHandOverInOrder) {
  int first = 0, last = 0;
  ASSERT_EQ(skv_mpi_process_range(0, 5, &first, &last), 1);
  EXPECT_EQ((std::array<int, 2>{first, last}), (std::array<int, 2>{1, 5}));
  skv_mpi_handover out[4];
  ASSERT_EQ(skv_mpi_plan_handovers(first, last, out, 4), 3);
  const std::vector<std::array<int, 3>> sends = {{out[0].first, out[0].last, out[0].rank},
                                                 {out[1].first, out[1].last, out[1].rank},
                                                 {out[2].first, out[2].last, out[2].rank}};
  EXPECT_EQ(sends, (std::vector<std::array<int, 3>>{{4, 5, 3}, {3, 3, 2}, {2, 2, 1}}));
  // Rank 0's progress floors: 6, 13, 20.
  std::vector<int> progress;
  for (int d = 1; d <= 3; ++d) progress.push_back(static_cast<int>(std::floor(skv_mpi_split_progress(d, 3))));
  EXPECT_EQ(progress, (std::vector<int>{6, 13, 20}));
  // Rank 3 receives [4, 5] at level 2 and hands [5, 5] to rank 4.
  ASSERT_EQ(skv_mpi_process_range(3, 5, &first, &last), 2);
  ASSERT_EQ(skv_mpi_plan_handovers(first, last, out, 4), 1);
  EXPECT_EQ((std::array<int, 3>{out[0].first, out[0].last, out[0].rank}), (std::array<int, 3>{5, 5, 4}));
  // One process: no hand-over.
  EXPECT_EQ(skv_mpi_plan_handovers(1, 1, out, 4), 0);
}

// Every id is handed to exactly one rank, the rank of its first id.
TEST(MpiPlan, EveryRankGetsItsOwnRangeOnce) {
  for (int processes = 1; processes <= 33; ++processes) {
    std::vector<int> received(processes, 0);
    received[0] = 1;
    for (int rank = 0; rank < processes; ++rank) {
      int first = 0, last = 0;
      ASSERT_GT(skv_mpi_process_range(rank, processes, &first, &last), 0);
      skv_mpi_handover out[8];
      const int n = skv_mpi_plan_handovers(first, last, out, 8);
      ASSERT_LE(n, 8);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(out[i].rank, out[i].first - 1);
        int f = 0, l = 0;
        skv_mpi_process_range(out[i].rank, processes, &f, &l);
        EXPECT_EQ((std::array<int, 2>{f, l}), (std::array<int, 2>{out[i].first, out[i].last})) << processes;
        ++received[out[i].rank];
      }
    }
    for (int rank = 0; rank < processes; ++rank) EXPECT_EQ(received[rank], 1) << processes << " " << rank;
  }
}

}  // namespace
