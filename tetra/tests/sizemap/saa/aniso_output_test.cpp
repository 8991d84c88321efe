// The anisotropic mesher's output on hand-built meshes: the "NOBOITE"
// renumbering, the box output and the metrics the recovery's vertices
// inherit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/sizemap/saa/tatra7.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// Two elements over vertices 9..14 after 8 box corners; vertex 13 is a
// surface vertex no element uses, 15 an inner vertex.
struct Output : tetra_test::SessionTest {
  std::vector<double> coor, met, tco1, tplo;
  std::vector<kint> elem = {9, 10, 11, 12, 10, 11, 12, 15}, seeds, tpoi, tsge, tdep;
  kint nv = 15, nbnd = 14, ne = 2, voffset = 8;
  double xform[6] = {2, 1, 2, 1, 2, 1};  // x -> 2x + 1 on every axis

  void SetUp() override {
    SessionTest::SetUp();
    for (kint v = 1; v <= nv; ++v) {
      coor.insert(coor.end(), {2.0 * v + 1, 2.0 * v + 1, 1.0});
      met.insert(met.end(), {double(v), 0, double(v), 0, 0, double(v)});
      seeds.push_back(100 + v);
    }
    tco1.assign(3 * nv, 0), tplo.assign(6 * nv, 0), tpoi.assign(nv, 0), tsge.assign(nv, 0);
    tdep.assign(nv, 1);
    tdep[12] = 0;  // vertex 13
  }
};

TEST_F(Output, NoBoxOutputDropsTheCornersAndTheUnusedSurfaceVertex) {
  kint a = 9, b = 10, npmax = nv, nemax = ne;
  tatra7(k, elem.data(), nemax, ne, tco1.data(), coor.data(), tplo.data(), met.data(), tpoi.data(), seeds.data(),
         tsge.data(), tdep.data(), nbnd, npmax, nv, voffset, xform, a, b);
  // Surface vertices 9..14 become 1..6 (they keep their order, used or
  // not), the inner vertex 15 is 7; vertex 13 (5) had no element and is
  // reported as cancelled.
  EXPECT_EQ(elem, (std::vector<kint>{1, 2, 3, 4, 2, 3, 4, 7}));
  EXPECT_EQ(nbnd, 6);
  EXPECT_EQ(nv, 7);
  EXPECT_NE(out.find(" %% WARNING : VERTEX"), std::string::npos) << out;
  EXPECT_NE(out.find(" 5  CANCELLED "), std::string::npos) << out;
  // Vertex 1 is old 9 in the caller's frame, its metric times 2^2, its seed.
  EXPECT_DOUBLE_EQ(coor[0], 9.0);
  EXPECT_DOUBLE_EQ(coor[2], 0.0);
  EXPECT_DOUBLE_EQ(met[0], 4.0 * 9);
  EXPECT_EQ(seeds[0], 109);
  EXPECT_EQ(seeds[6], 115);
  EXPECT_DOUBLE_EQ(xform[0], 2.0);  // left for the seeds' search
}

TEST_F(Output, BoxOutputKeepsTheBoxAndResetsTheFrame) {
  // The box output keeps vertices 1..14, numbers 15 on and drops the rest.
  kint npmax = nv, nemax = ne, fixed = 14, unused = 0;
  tet_aniso_renumber_box_output(k, elem.data(), nemax, ne, tco1.data(), coor.data(), tplo.data(), met.data(),
                                tpoi.data(), fixed, unused, nbnd, npmax, nv, voffset, xform);
  EXPECT_EQ(elem, (std::vector<kint>{9, 10, 11, 12, 10, 11, 12, 15}));
  EXPECT_EQ(nv, 15);
  EXPECT_DOUBLE_EQ(coor[0], 1.0);
  EXPECT_DOUBLE_EQ(met[6 * 14], 4.0 * 15);
  EXPECT_EQ(std::vector<double>(xform, xform + 6), (std::vector<double>{1, 0, 1, 0, 1, 0}));
}

TEST_F(Output, RecoveryVerticesInheritTheNearestSeededVertex) {
  // Vertices 1..4 from before the recovery, 5 and 6 added by it: 5 in the
  // element (1, 2, 3, 5) nearest to vertex 2, 6 in no element.
  const std::vector<double> c = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.8, 0.05, 0.05, 9, 9, 9};
  const std::vector<kint> el = {1, 2, 3, 5}, ne4 = {0, 0, 0, 0};
  std::vector<double> metric(6 * 6, 0.0), saved(6 * 4, 0.0);
  for (int v = 0; v < 4; ++v) saved[6 * v] = v + 1.0;
  std::vector<kint> velem = {1, 1, 1, 0, 1, 0}, sd = {11, 12, 13, 14, 0, 0}, marks(4, 0);
  kint elements = 1, first = 5, np = 6, unused = 0;
  tet_aniso_inherit_vertex_metric(k, el.data(), ne4.data(), velem.data(), elements, first, np, unused, c.data(),
                                  metric.data(), saved.data(), marks.data(), sd.data());
  EXPECT_EQ(sd[4], 12);  // vertex 2's seed and saved metric
  EXPECT_DOUBLE_EQ(metric[6 * 4], 2.0);
  EXPECT_EQ(sd[5], 0);  // no element: nothing to inherit
}

}  // namespace
