#include <gtest/gtest.h>

#include "testing/capture.h"
#include "quorvane/mpi.h"

TEST(MpiStub, InitPrintsTheNoticeOncePerCall) {
  const std::string notice = " You are using an empty MPI stubs library. Please read the documentation\n";
  ASSERT_EQ(notice.size(), 73u);
  qv_test::StdoutCapture capture;
  EXPECT_EQ(quorvane_mpi_init(nullptr, nullptr), 1);
  EXPECT_EQ(quorvane_mpi_init(nullptr, nullptr), 1);
  EXPECT_EQ(capture.finish(), notice + notice);
}

TEST(MpiStub, EveryCallFailsAndLeavesOutputsUntouched) {
  qv_test::StdoutCapture capture;
  int rank = 42, size = 43, type = 44;
  int buffer[2] = {7, 8};
  EXPECT_EQ(quorvane_mpi_rank(&rank), 1);
  EXPECT_EQ(quorvane_mpi_size(&size), 1);
  EXPECT_EQ(rank, 42);
  EXPECT_EQ(size, 43);
  EXPECT_EQ(quorvane_mpi_finalize(), 1);
  EXPECT_EQ(quorvane_mpi_abort(-1), 1);
  EXPECT_EQ(quorvane_mpi_barrier(), 1);
  EXPECT_EQ(quorvane_mpi_send(buffer, 2, 1, 0, 0), 1);
  EXPECT_EQ(quorvane_mpi_recv(buffer, 2, 1, -1, 0), 1);
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(quorvane_mpi_handler_new(), nullptr);
  quorvane_mpi_handler_delete(nullptr);
  EXPECT_EQ(quorvane_mpi_isend(buffer, 2, 1, 0, 0, nullptr), 1);
  EXPECT_EQ(quorvane_mpi_wait(nullptr), 1);
  EXPECT_EQ(quorvane_mpi_reduce(buffer, buffer + 1, 1, 1, 1, 0), 1);
  EXPECT_EQ(quorvane_mpi_allreduce(buffer, buffer + 1, 1, 1, 1), 1);
  EXPECT_EQ(quorvane_mpi_gather(buffer, 1, 1, buffer + 1, 1, 1, 0), 1);
  EXPECT_EQ(quorvane_mpi_allgather(buffer, 1, 1, buffer + 1, 1, 1), 1);
  EXPECT_EQ(quorvane_mpi_allgatherv(buffer, 1, 1, buffer + 1, buffer, buffer, 1), 1);
  EXPECT_EQ(buffer[1], 8);
  EXPECT_EQ(quorvane_mpi_type_new(1, buffer, nullptr, buffer, &type), 1);
  EXPECT_EQ(type, 44);
  EXPECT_EQ(quorvane_mpi_type_delete(type), 1);
  EXPECT_EQ(capture.finish(), "");  // only init prints
}
