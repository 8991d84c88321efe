// The comparison of the result with the surface the run started from.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

using pdk_test::Tool;

// A flat grid of n x n unit squares in z = 0.
void flat(Tool *tool, int n) {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> tri;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) xyz.push_back({double(i), double(j), 0});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1;
      tri.push_back({a, a + 1, a + n + 2});
      tri.push_back({a, a + n + 2, a + n + 1});
    }
  tool->build(xyz, tri);
}

struct Compared {
  pdk_encoded_mesh before{}, after{};
  ~Compared() {
    pdk_free_encoding(&before);
    pdk_free_encoding(&after);
  }
};

constexpr int kCentre = 3 * 7 + 3 + 1;  // the middle vertex of the 6 x 6 grid

// The 6 x 6 grid encoded, then its middle vertex lifted by 0.5 and the
// result encoded, the log verbose enough for the warnings.
void lifted(Tool *tool, Compared *c) {
  flat(tool, 6);
  tool->work.verb = 1.5;
  pdk_encode_mesh(&tool->mesh, &tool->work, &c->before, 1);
  tool->mesh.vx[kCentre].c[2] = 0.5;
  pdk_encode_mesh(&tool->mesh, &tool->work, &c->after, 2);
}

// Against an identical copy every distance is 0, all in the first class;
// the standalone mode writes them, one per vertex.
TEST(PdkCompare, AnIdenticalCopyIsAtZero) {
  Tool tool;
  flat(&tool, 6);
  tool.work.file_mode = 1;
  std::snprintf(tool.work.mesh, sizeof tool.work.mesh, "grid");
  Compared c;
  pdk_encode_mesh(&tool.mesh, &tool.work, &c.before, 1);
  pdk_encode_mesh(&tool.mesh, &tool.work, &c.after, 2);
  ASSERT_EQ(c.after.ncv, 49);
  ASSERT_EQ(c.after.ncs, 72);
  pdk_compare_meshes(&tool.mesh, &tool.work, &c.before, &c.after);
  ASSERT_EQ(tool.work.status, 0);
  for (int i = 1; i <= c.after.ncv; ++i) EXPECT_NEAR(c.after.cvertices[i].dist, 0, 1e-12) << i;
  const std::string log = tool.text();
  EXPECT_NE(log.find("     distance average --> 0.000000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("      0.00 <= DIS <   0.01 -->         49    100.000   ******************************\n"),
            std::string::npos)
      << log;
  std::ifstream in("grid_h100.BB");
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "3 1 1 49 2");
  int values = 0;
  for (double d; in >> d; ++values) EXPECT_EQ(d, 0);
  EXPECT_EQ(values, 49);
}

// A vertex lifted off the first copy's plane is as far as it was lifted,
// beyond the tolerance: the last line counts it, with a warning.
TEST(PdkCompare, ALiftedVertexIsAtItsHeight) {
  Tool tool;
  Compared c;
  lifted(&tool, &c);
  std::snprintf(tool.work.mesh, sizeof tool.work.mesh, "lifted");
  const int centre = kCentre;
  pdk_compare_meshes(&tool.mesh, &tool.work, &c.before, &c.after);
  const double D = 100 * 0.5 / tool.mesh.dbx;
  EXPECT_NEAR(c.after.cvertices[tool.mesh.vx[centre].num].dist, D, 1e-9);
  const std::string log = tool.text();
  EXPECT_NE(log.find("warning --> violated distance"), std::string::npos) << log;
  EXPECT_FALSE(std::isnan(c.after.cvertices[1].dist));
  EXPECT_EQ(std::ifstream("lifted_h100.BB").good(), false) << "no file when run by the surface mesher";
}

// A distance of exactly the tolerance T counts in the last line, without
// a warning.
TEST(PdkCompare, ADistanceOfExactlyTheToleranceIsCountedLast) {
  Tool tool;
  Compared c;
  lifted(&tool, &c);
  const int centre = kCentre;
  // HDF such that T = 50 NDEV HDF is the lifted vertex's distance exactly.
  const double D = 100 * std::sqrt(0.5 * 0.5) / tool.mesh.dbx;
  tool.work.HDF = D / (50.0 * tool.work.NDEV);
  for (int i = 0; i < 8 && 50.0 * tool.work.NDEV * tool.work.HDF != D; ++i)
    tool.work.HDF = std::nextafter(tool.work.HDF, 50.0 * tool.work.NDEV * tool.work.HDF < D ? 1.0 : 0.0);
  ASSERT_EQ(50.0 * tool.work.NDEV * tool.work.HDF, D);
  pdk_compare_meshes(&tool.mesh, &tool.work, &c.before, &c.after);
  ASSERT_EQ(c.after.cvertices[tool.mesh.vx[centre].num].dist, D);
  const std::string log = tool.text();
  EXPECT_EQ(log.find("warning --> violated distance"), std::string::npos) << log;
  EXPECT_NE(log.find("<= DIS          -->          1"), std::string::npos) << log;
}

// An encoding that failed leaves nothing to compare; an empty copy
// averages 0.
TEST(PdkCompare, FailedOrEmptyEncodings) {
  Tool tool;
  flat(&tool, 2);
  Compared c;
  pdk_encode_mesh(&tool.mesh, &tool.work, &c.after, 2);
  pdk_compare_meshes(&tool.mesh, &tool.work, &c.before, &c.after);
  EXPECT_EQ(tool.text().find("MESHES COMPARISON"), std::string::npos);
  pdk_encoded_mesh empty{};
  empty.complete = 1;
  empty.cvertices = nullptr;
  pdk_encode_mesh(&tool.mesh, &tool.work, &c.before, 1);
  pdk_compare_meshes(&tool.mesh, &tool.work, &c.before, &empty);
  EXPECT_NE(tool.text().find("     distance average --> 0.000000\n"), std::string::npos) << tool.text();
}

}  // namespace
