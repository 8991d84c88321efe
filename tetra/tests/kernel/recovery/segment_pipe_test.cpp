// The segment walkers: where the pipe of a segment starts and how it leaves
// each element, on the five-element box, a wrapped bipyramid, a jittered
// grid and a hand-made pair through a vertex.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/recovery/tet_segment_pipe.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct SegmentPipe : tetra_test::SessionTest {
  std::vector<kint> mark = std::vector<kint>(4096, 0);
  kint stamp = 0;
  kint list[512] = {};
  kint n = -1;
  kint pair[2] = {0, 0};
  kstatus state;

  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_change.GAMMA = 0.01;
    r.m_volbd.EPSVOL = 1e-12;
  }
  void start(TestMesh &m, kint p1, kint p2) {
    const kint seg[2] = {p1, p2};
    tet_pipe_start(k, m.elem.data(), m.neig.data(), m.coor.data(), seg, list, n, 512, m.velem.data(), state,
                   pair, mark.data(), stamp);
  }
};

bool holds(TestMesh &m, kint e, kint v) {
  const kint *r = m.row(e);
  return std::find(r, r + 4, v) != r + 4;
}

// The vertex of the mesh nearest (x, y, z).
kint nearest(const TestMesh &m, double x, double y, double z) {
  kint best = 1;
  double d = 1e300;
  for (kint v = 1; v <= m.np(); ++v) {
    const double *p = m.coor.data() + 3 * (v - 1);
    const double e = (p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) + (p[2] - z) * (p[2] - z);
    if (e < d) d = e, best = v;
  }
  return best;
}

TEST_F(SegmentPipe, StartsOnTheFiveElementBox) {
  TestMesh m = tetra_kit::box_five();
  // The body diagonal 7-1 crosses one face, into the central element.
  start(m, 7, 1);
  EXPECT_EQ(state, "TUYAU2");
  ASSERT_EQ(n, 2);
  EXPECT_EQ(list[0], 5);
  EXPECT_EQ(list[1], 3);
  // An edge of the mesh, in either direction.
  start(m, 1, 6);
  EXPECT_EQ(state, "EXISTE");
  EXPECT_EQ(n, 0);
  start(m, 6, 1);
  EXPECT_EQ(state, "EXISTE");
  // The face diagonal 2-4 runs along the boundary edge 1-3's far side:
  // next to an edge whose shell is open, so no list.
  start(m, 2, 4);
  EXPECT_EQ(state, "COQUIL");
  EXPECT_EQ(n, 0);
  EXPECT_TRUE((pair[0] == 1 && pair[1] == 3) || (pair[0] == 3 && pair[1] == 1));
  // A VELEM entry that does not hold the vertex.
  m.velem[6] = 1;
  start(m, 7, 4);
  EXPECT_EQ(state, "1CONNU");
  EXPECT_EQ(n, 0);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.velem = false}), "");
}

// The ring diameter 3-5 of a wrapped bipyramid of four passes through the
// axis AB: the shell of AB.
TEST_F(SegmentPipe, PassingThroughAnEdgeGivesItsShell) {
  TestMesh m = tetra_kit::wrapped_bipyramid(4, 0.7);
  start(m, 3, 5);
  EXPECT_EQ(state, "COQUIL");
  EXPECT_TRUE((pair[0] == 1 && pair[1] == 2) || (pair[0] == 2 && pair[1] == 1));
  ASSERT_EQ(n, 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(holds(m, list[i], 1) && holds(m, list[i], 2));
  // The capacity is the caller's: a shell that does not fit gives nothing.
  const kint seg[2] = {3, 5};
  tet_pipe_start(k, m.elem.data(), m.neig.data(), m.coor.data(), seg, list, n, 3, m.velem.data(), state, pair,
                 mark.data(), stamp);
  EXPECT_EQ(state, "COQUIL");
  EXPECT_EQ(n, 0);
}

// A long segment of a jittered grid: the start and every step agree with
// the geometry, and the pipe ends at the far vertex.
TEST_F(SegmentPipe, FollowsASegmentAcrossAJitteredGrid) {
  TestMesh m = tetra_kit::jittered_grid(6, 5.0, 0.2, 7);
  for (const auto &ends : std::vector<std::array<double, 6>>{{0, 0, 0, 5, 4, 3}, {1, 4, 2, 4, 1, 3},
                                                              {5, 5, 5, 0, 1, 0}, {2, 0, 3, 3, 5, 2}}) {
    const kint p1 = nearest(m, ends[0], ends[1], ends[2]), p2 = nearest(m, ends[3], ends[4], ends[5]);
    SCOPED_TRACE(testing::Message() << p1 << " -> " << p2);
    start(m, p1, p2);
    ASSERT_TRUE(state == "TUYDEB" || state == "COQUIL" || state == "TUYAU2") << state.view();
    if (state == "COQUIL") continue;
    ASSERT_EQ(n, 2);
    EXPECT_TRUE(holds(m, list[0], p1));
    EXPECT_FALSE(holds(m, list[1], p1));
    kint triple[3] = {list[0], list[1], 0};
    const kint seg[2] = {p1, p2};
    int steps = 0;
    while (!holds(m, triple[1], p2) && steps < 200) {
      char kind = ' ';
      kint index = -5;
      tet_pipe_step(k, m.elem.data(), m.neig.data(), m.coor.data(), m.np(), seg, triple, kind, index);
      ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
      if (kind != 'F') break;
      // The segment crosses the face opposite INDEX: its ends on both sides.
      const kint *row = m.row(triple[1]);
      kint v[4] = {row[0], row[1], row[2], row[3]};
      v[index - 1] = p2;
      EXPECT_LT(tet_orient4_sorted(k, m.coor.data(), v[0], v[1], v[2], v[3]), 0);
      triple[0] = triple[1];
      triple[1] = triple[2];
      ++steps;
    }
    EXPECT_GT(steps, 0);
  }
}

// Vertex 5 = (1,1,1) caps the unit right element; the segment from 1 goes
// on to the free point 6 past 5.
struct ThroughVertex : SegmentPipe {
  TestMesh m;
  void build(double x, double y, double z) {
    m.add_vertex(0, 0, 0);
    m.add_vertex(1, 0, 0);
    m.add_vertex(0, 1, 0);
    m.add_vertex(0, 0, 1);
    m.add_vertex(1, 1, 1);
    m.add_vertex(x, y, z);
    m.add_positive(1, 2, 3, 4);
    m.add_positive(5, 2, 3, 4);
    tetra_kit::link_mesh(m);
  }
  char step(kint npold, kint p2, kint &index) {
    kint triple[3] = {1, 2, 0};
    const kint seg[2] = {1, p2};
    char kind = ' ';
    index = -5;
    tet_pipe_step(k, m.elem.data(), m.neig.data(), m.coor.data(), npold, seg, triple, kind, index);
    return kind;
  }
};

TEST_F(ThroughVertex, AnInputVertexOnTheSegmentIsAnError) {
  build(2, 2, 2);
  kint index = 0;
  EXPECT_EQ(step(5, 6, index), 'R');
  EXPECT_GT(index, 0);
  KernelRecord &r = tet_sd_record(k);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_utvor1.CODERR, 3107);
  EXPECT_EQ(r.m_utvor5.INDERR(1), 5);
  EXPECT_EQ(r.m_utvor5.INDERR(2), 1);
  EXPECT_EQ(r.m_utvor5.INDERR(3), 6);
}

TEST_F(ThroughVertex, AnAddedVertexOrTheEndIsNot) {
  build(2, 2, 2);
  kint index = 0;
  EXPECT_EQ(step(4, 6, index), 'R');  // 5 is an added point
  EXPECT_GT(index, 0);
  EXPECT_EQ(step(5, 5, index), 'R');  // 5 is the far end
  EXPECT_GT(index, 0);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
}

TEST_F(ThroughVertex, NearAVertexAlongAnEdgeIsNoError) {
  // Past 5 by a hair along its edge toward 2: one coordinate much smaller
  // than the other.
  build(2, 2 - 2e-4, 2 - 2e-4);
  kint index = 0;
  EXPECT_EQ(step(5, 6, index), 'R');
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
}

TEST_F(ThroughVertex, ClearFaceAndEdgeExits) {
  // Through the middle of the face (2, 3, 5)... of the cap: 'F' across it
  // (no element there: 0).
  build(2.0 / 3, 2.0 / 3, 1.0 / 3);
  kint triple[3] = {1, 2, -1};
  const kint seg[2] = {1, 6};
  char kind = ' ';
  kint index = 0;
  // Segment from 1 through the centroid of (2, 3, 5) and beyond.
  m.coor[15] = 2 * (2.0 / 3), m.coor[16] = 2 * (2.0 / 3), m.coor[17] = 2 * (1.0 / 3);
  tet_pipe_step(k, m.elem.data(), m.neig.data(), m.coor.data(), 6, seg, triple, kind, index);
  EXPECT_EQ(kind, 'F');
  EXPECT_EQ(triple[2], 0);
  const kint *row = m.row(2);
  EXPECT_EQ(std::find(row, row + 4, 4) - row + 1, index);
  // Through the middle of the edge (2, 5) and beyond: 'A' with that edge.
  m.coor[15] = 2, m.coor[16] = 1, m.coor[17] = 1;
  kint t2[3] = {1, 2, -1};
  tet_pipe_step(k, m.elem.data(), m.neig.data(), m.coor.data(), 6, seg, t2, kind, index);
  EXPECT_EQ(kind, 'A');
  EXPECT_EQ(std::min(t2[0], t2[1]), 2);
  EXPECT_EQ(std::max(t2[0], t2[1]), 5);
  EXPECT_EQ(t2[2], 2);
  // No entry face: 'R', index untouched.
  kint t3[3] = {3, 2, -1};
  index = 77;
  tet_pipe_step(k, m.elem.data(), m.neig.data(), m.coor.data(), 6, seg, t3, kind, index);
  EXPECT_EQ(kind, 'R');
  EXPECT_EQ(index, 77);
}

}  // namespace
