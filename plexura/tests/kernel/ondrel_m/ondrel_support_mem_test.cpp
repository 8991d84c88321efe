// The support points' working array and the copy of a finished support
// triangulation into its patch record.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel_support_mem.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "testing/alloc_hook.h"

namespace {

// Checks how the support's working array and the arrays of a patch record are allocated, filled,
// replaced and refused, on a hand-made triangulation of two triangles. SetUp puts 1-based vertices
// and triangles into the mesher state and their counts into the record of patch 1. The tests then
// change the memory setting, the degree or a count, call the code and read back the zero-based
// copies. TearDown frees the hand-made arrays itself.
struct SupportMem : ondrel_test::OndrelCore {
  const double xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 2};

  // Two triangles on 3 working vertices (1-based, slot 0 unused).
  void SetUp() override {
    OndrelCore::SetUp();
    make_patches({0});
    w->msh.vx = {qv::alloc_array<xotms_vertex>(4), 4};
    w->msh.sx = {qv::alloc_array<xotms_simplex>(3), 3};
    for (int i = 1; i <= 3; ++i) w->msh.vx[i].u = i, w->msh.vx[i].v = -i;
    w->msh.sx[1] = {};
    const std::int32_t v1[3] = {1, 2, 3}, p1[3] = {7, 8, 9};
    std::memcpy(w->msh.sx[1].vertices, v1, sizeof v1);
    std::memcpy(w->msh.sx[1].p2_nodes, p1, sizeof p1);
    const std::int32_t v2[3] = {3, 2, 1}, p2[3] = {9, 8, 7};
    std::memcpy(w->msh.sx[2].vertices, v2, sizeof v2);
    std::memcpy(w->msh.sx[2].p2_nodes, p2, sizeof p2);
    support().np = 3, support().nt = 2;
  }
  // The descriptors are emptied as well as freed, so the base class, which runs last, meets no
  // stale pointers.
  void TearDown() override {
    quorvane_free(w->msh.vx.data), quorvane_free(w->msh.sx.data);
    w->msh.vx = {}, w->msh.sx = {};
    pxr_free_support_xyz(w);
    OndrelCore::TearDown();
  }
  xos_support &support() { return w->xos_glo.TSMO[1].support; }
};

TEST_F(SupportMem, WorkingArraySizedByMemory) {
  struct Case {
    int memory;
    bool made;
  };
  for (const Case c : {Case{1000, true}, Case{1, true}, Case{0, false}, Case{-3, false}}) {
    SCOPED_TRACE(c.memory);
    w->xos.memory = c.memory;
    pxr_alloc_support_xyz(w);  // a second call replaces the first array
    EXPECT_EQ(w->support_mem.xyz != nullptr, c.made);
    // Three doubles a point: with memory 1000 the last slot is 2999.
    if (c.made) w->support_mem.xyz[3 * c.memory - 1] = 1;  // the last slot is there (ASan)
    EXPECT_EQ(status(), 0);
  }
  pxr_free_support_xyz(w);
  EXPECT_EQ(w->support_mem.xyz, nullptr);
}

TEST_F(SupportMem, RecordTakesTheSupportByDegree) {
  struct Case {
    int degree;
    std::vector<int> tt;
  };
  // Degree 1 stores three numbers a triangle; degree 2 stores six, the corners first and then the
  // nodes.
  const Case cases[] = {{1, {1, 2, 3, 3, 2, 1}}, {2, {1, 2, 3, 7, 8, 9, 3, 2, 1, 9, 8, 7}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.degree);
    support().degree = c.degree;
    pxr_alloc_tsmo_support(w, 1, xyz);  // a second copy replaces the first arrays
    ASSERT_EQ(status(), 0);
    // Vertex i was given (i, -i), so a copy that started at the unused slot 0 would begin with
    // that slot instead of (1, -1).
    EXPECT_EQ(std::vector<double>(support().uv, support().uv + 6), (std::vector<double>{1, -1, 2, -2, 3, -3}));
    EXPECT_EQ(std::vector<double>(support().xyz, support().xyz + 9), std::vector<double>(xyz, xyz + 9));
    EXPECT_EQ(std::vector<int>(support().tt, support().tt + c.tt.size()), c.tt);
  }
  // No vertices and no triangles: no arrays.
  support().np = support().nt = 0;
  pxr_alloc_tsmo_support(w, 1, xyz);
  EXPECT_EQ(support().uv, nullptr);
  EXPECT_EQ(support().tt, nullptr);
}

TEST_F(SupportMem, CountsBeyondTheWorkingArraysAreRefused) {
  // The length 4 of vx includes the unused slot 0.
  support().np = 4;  // vx holds 3
  pxr_alloc_tsmo_support(w, 1, xyz);
  EXPECT_EQ(status(), 4);
  EXPECT_EQ(support().uv, nullptr);
}

TEST_F(SupportMem, EachFailingAllocationNamesItsArray) {
  support().degree = 1;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        clear();
        pxr_alloc_tsmo_support(w, 1, xyz);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status(), 2);
          EXPECT_TRUE(std::strstr(w->error.text, "malloc failed: TSMO[is].support.")) << w->error.text;
        }
      },
      [&] {
        ondrel_release(support().uv), ondrel_release(support().xyz), ondrel_release(support().tt);
      });
  // One failure each for the uv, xyz and tt arrays.
  EXPECT_EQ(failures, 3);
}

}  // namespace
