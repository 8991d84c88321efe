#include <gtest/gtest.h>

#include <cstring>

#include "cleaner/tests/kit/fixtures.h"

namespace {

using namespace cln_test;

Stl_Segment *add_segment(Stl_Maillage &m, Stl_Point *a, Stl_Point *b) {
  if (!m.segments.initialised()) cln_pool_init(&m.segments, sizeof(Stl_Segment), 1000);
  auto *s = cln_pool_new<Stl_Segment>(&m.segments);
  std::memset(s, 0, sizeof *s);
  s->point[0] = a, s->point[1] = b;
  s->tag = 7;
  s->number = static_cast<std::int32_t>(cln_pool_index_of(&m.segments, s));
  return s;
}

// A square cut in two along (1, 3), and a fifth point no triangle uses.
TEST(Segments, OnAnEdgeAbsorbedCoincidentInvalidOffTheMeshKept) {
  Stl_Maillage m;
  build(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 3, 0}}, {{1, 2, 3}, {1, 3, 4}});
  link_opposite(m);
  Stl_Point *p1 = point(m, 1), *p3 = point(m, 3), *p5 = point(m, 5);
  EXPECT_EQ(m.countValidSegments(), 0);  // no segment pool yet
  Stl_Segment *onEdge = add_segment(m, p3, p1), *same = add_segment(m, p1, p1), *off = add_segment(m, p1, p5);
  EXPECT_EQ(m.countValidSegments(), 1);
  EXPECT_EQ(onEdge->number, 0);
  EXPECT_EQ(same->number, 0);
  EXPECT_NE(off->number, 0);
  EXPECT_TRUE(p5->flags & kPointKept);
  // The diagonal carries the absorbed segment's mark on both of its sides.
  for (Stl_Triangle *t : real_triangles(m)) {
    const int k = edge_from(t, p1, p3) >= 0 ? edge_from(t, p1, p3) : edge_from(t, p3, p1);
    ASSERT_GE(k, 0);
    EXPECT_TRUE(t->edgeFlags[k] & kEdgeRidge);
  }
}

// Points no triangle uses: one on a used point goes, one alone in space is
// kept as an isolated point, unless switch bit 0x20000 deletes it too.
TEST(UnusedPoints, OnAUsedPointDeletedAloneKept) {
  for (int switches : {0, 0x20000}) {
    Stl_Maillage m;
    build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {5, 5, 5}}, {{1, 2, 3}});
    m.ressoudePoints(false, 1e-3);
    Stl_Point *onUsed = point(m, 4), *alone = point(m, 5);
    EXPECT_EQ(m.collectUnusedPoints(switches), switches ? 0 : 1);
    EXPECT_TRUE(onUsed->freed());
    EXPECT_EQ(alone->freed(), switches != 0);
    if (!switches) {
      EXPECT_TRUE(alone->flags & kPointKept);
      ASSERT_TRUE(m.keptPoints.initialised());
      EXPECT_EQ(m.keptPoints.liveCount, 1u);
    }
  }
}

}  // namespace
