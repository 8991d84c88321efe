/*
 * Tests the sizing, growth and clean-up of the session's mesh arrays. Capacities such as nv_max
 * and nt_max are kept apart from the counts in use, nv and nt, and a resize must not drop below
 * those counts. The first sizing picks the capacities from the input, growth doubles them up to
 * maxnpmax, and memory_status goes from 0 to 1 to 2 as that limit is met and then blocks growth.
 * Refusals and failed allocations return -5.
 */
#include "tetra/src/session_arrays.h"

#include <gtest/gtest.h>

#include "testing/alloc_hook.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using tetra_test::SessionTest;

struct SessionArrays : SessionTest {
  tet_param_block &p() { return *session->parameters; }
};

// The vertex capacity is the largest of 10 * nv, nv + 100000 and initnpmax, then cut to maxnpmax
// unless that is 0. For 1000 vertices it is max(10000, 101000, 100000) = 101000.
TEST_F(SessionArrays, FirstSizingFollowsTheInputAndTheLimits) {
  struct Case {
    const char *name;
    std::int64_t nv, initnpmax, maxnpmax;
    std::int64_t capacity;
    std::int32_t memory_status;
  } cases[] = {
      {"ten times the input or 100,000 more", 1000, 100000, 0, 101000, 0},
      {"ten times a large input", 50000, 100000, 0, 500000, 0},
      {"at least initnpmax", 1000, 300000, 0, 300000, 0},
      {"capped by maxnpmax", 50000, 100000, 200000, 200000, 1},
      {"initnpmax equal to maxnpmax stops at once", 10, 150000, 150000, 150000, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    p().initnpmax = static_cast<std::int32_t>(c.initnpmax);
    p().maxnpmax = static_cast<std::int32_t>(c.maxnpmax);
    // The cases share one session, so the status and the stop word left by a capped case are
    // cleared first.
    p().memory_status = 0;
    tet_set_mstop(k, 0);
    ASSERT_EQ(tet_allocate_initial_arrays(session, c.nv, 20), 0);
    EXPECT_EQ(session->nv_max, c.capacity);
    EXPECT_EQ(session->nt_max, 4 * c.capacity);
    EXPECT_EQ(session->nf_max, 20);
    // Edges get three per face plus one: 3 * 20 + 1 = 61.
    EXPECT_EQ(session->ne_max, 61);
    EXPECT_EQ(p().memory_status, c.memory_status);
    EXPECT_EQ(tet_get_mstop(k), c.memory_status);
    // The kernel learns the capacities.
    EXPECT_EQ(kw::NPOMAX(k), c.capacity);
    EXPECT_EQ(kw::NELMAX(k), 4 * c.capacity);
  }
}

TEST_F(SessionArrays, GrowthDoublesUntilTheSecondCappedGrowth) {
  ASSERT_EQ(tet_allocate_initial_arrays(session, 1000, 10), 0);
  // One size is put in use so that the growth has to carry it over. Entries added by the growth
  // read as zero, checked on the last one.
  session->sizes[0] = 2.5;
  session->nv = 1;
  ASSERT_EQ(tet_grow_vertex_capacity(session), 0);
  EXPECT_EQ(session->nv_max, 202000);
  EXPECT_EQ(session->nt_max, 808000);
  EXPECT_EQ(session->sizes[0], 2.5);  // contents kept
  EXPECT_EQ(session->sizes[201999], 0.0);

  // A restarted fixture gives the capped half a new session. Its first sizing already meets the
  // limit, so the next growth has nothing to add and fails.
  SessionArrays::TearDown();
  SessionArrays::SetUp();
  p().maxnpmax = 200000;
  ASSERT_EQ(tet_allocate_initial_arrays(session, 50000, 10), 0);
  EXPECT_EQ(p().memory_status, 1);
  EXPECT_EQ(tet_grow_vertex_capacity(session), -5);
  EXPECT_EQ(p().memory_status, 2);
  EXPECT_EQ(session->nv_max, 200000);
}

TEST_F(SessionArrays, ContentsAboveACapacityAreRefused) {
  ASSERT_EQ(tet_reallocate_arrays(session, 100, 0, 0, 0, 400), 0);
  session->nv = 50;
  session->nt = 300;
  // 49 and 299 lie just under the 50 vertices and 300 elements in use. A refused call leaves both
  // capacities as they were.
  EXPECT_EQ(tet_reallocate_arrays(session, 49, 0, 0, 0, 0), -5);
  EXPECT_EQ(tet_reallocate_arrays(session, 0, 0, 0, 0, 299), -5);
  EXPECT_EQ(session->nv_max, 100);
  EXPECT_EQ(session->nt_max, 400);
  // This sizing allows 10 * 200000 * 4 = 8000000 elements, so the count set next still fits the
  // arrays, but not the smaller sizing asked for after it.
  EXPECT_EQ(tet_allocate_initial_arrays(session, 200000, 1), 0);
  session->nt = 5000000;  // more elements than four per vertex of the first sizing
  EXPECT_EQ(tet_allocate_initial_arrays(session, 10, 1), -5);
}

TEST_F(SessionArrays, FailedResizeKeepsTheArraysAndTheirCapacity) {
  ASSERT_EQ(tet_reallocate_arrays(session, 10, 10, 10, 10, 40), 0);
  // Index 29 is the last coordinate of vertex 10 (3 * 10 - 1), so a copy that stops short would
  // lose it.
  session->coords[29] = 7.0;
  // Each round lets n allocations succeed and fails the next, until a round gets through without
  // meeting a failure. A group enlarged in one round stays enlarged, which is why nv_max may be 10
  // or 20.
  for (long n = 0;; ++n) {
    qv_test::fail_allocation_after(n);
    const int status = tet_reallocate_arrays(session, 20, 20, 20, 20, 80);
    // The hook is switched off before the checks, since gtest may allocate too.
    qv_test::fail_allocation_after(-1);
    if (status == 0) break;
    EXPECT_EQ(status, -5);
    // A group whose resize failed keeps its old capacity and contents.
    EXPECT_TRUE(session->nv_max == 10 || session->nv_max == 20);
    EXPECT_EQ(session->coords[29], 7.0);
  }
  EXPECT_EQ(session->nt_max, 80);
}

TEST_F(SessionArrays, LinearFacesHaveNoSecondArray) {
  ASSERT_EQ(tet_reallocate_arrays(session, 10, 0, 0, 30, 40), 0);
  EXPECT_EQ(session->faces_p2, nullptr);
  EXPECT_EQ(session->tetras_p2, nullptr);
  session->meshp2 = 1;
  // The face capacity is 30 already, so the change of meshp2 alone has to bring in the second
  // array.
  ASSERT_EQ(tet_reallocate_arrays(session, 0, 0, 0, 30, 40), 0);
  EXPECT_NE(session->faces_p2, nullptr);
  EXPECT_NE(session->faces_p2, session->faces);
  ASSERT_EQ(tet_reallocate_arrays(session, 0, 0, 0, 0, 100), 0);
  // With six entries per element, index 599 is the last one for 100 elements and lies beyond the
  // 240 entries that 40 elements need.
  session->tetras_p2[6 * 100 - 1] = 1;  // grown with the elements
}

TEST_F(SessionArrays, PurgeDeletesFlaggedElementsAndTheLinksToThem) {
  ASSERT_EQ(tet_reallocate_arrays(session, 10, 0, 0, 0, 10), 0);
  // 1 and 2 flagged neighbours, 3 a live neighbour of 2.
  const std::int64_t tetras[] = {-1, 2, 3, 4, -2, 3, 4, 5, 3, 4, 5, 6};
  const std::int64_t neighbours[] = {2, 0, 0, 0, 1, 3, 0, 0, 0, 0, 2, 0};
  std::copy(std::begin(tetras), std::end(tetras), session->tetras);
  std::copy(std::begin(neighbours), std::end(neighbours), session->neighbours);
  session->nt = 3;
  EXPECT_EQ(tet_purge_flagged_elements(session), 0);
  EXPECT_EQ(session->tetras[0], 0);
  EXPECT_EQ(session->tetras[4], 0);
  EXPECT_EQ(session->tetras[8], 3);
  EXPECT_EQ(session->neighbours[0], 0);
  EXPECT_EQ(session->neighbours[4], 0);
  // Index 10 is the third link of element 3, which pointed to the deleted element 2. The purge
  // zeroes entries in place and does not renumber, so nt stays 3.
  EXPECT_EQ(session->neighbours[10], 0);
  EXPECT_EQ(session->nt, 3);
}

TEST_F(SessionArrays, VerboseReallocationIsReported) {
  p().verbose = 70;
  ASSERT_EQ(tet_reallocate_arrays_checked(session, 10, 5, 3, 4, 40), 0);
  EXPECT_EQ(recorder.text(),
            "Reallocating memory for 10(5) vertices\n"
            "                        3 edges\n"
            "                        4 faces\n"
            "                        40 tetrahedra\n"
            "Reallocation succeeded\n"
            "Reallocation check succeeded\n");
  // Cleared so that index 0 below is the first line of the dump.
  recorder.messages.clear();
  p().verbose = 100;
  tet_dump_session_counts(session);
  EXPECT_EQ(recorder.messages.at(0).description, "nv = 0\n");
  EXPECT_EQ(recorder.messages.at(2).description, "nv_max = 10\n");
}

}  // namespace
