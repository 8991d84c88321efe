// The paving's plane point grid: cells at the box's edge, the search with
// its doubled centre cell, the point erasure, loops in a chain, the arrays
// in the work memory, and the mesh dumps.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class PointGrid : public Tavrel {
 protected:
  memory m{60000};
  pm_memory M = m.view();
  pm_paving_grid grid;
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 60000);
  }
  std::uint32_t &chain(word k) { return qv::chain_table_at(&grid.cells, static_cast<std::uint64_t>(k)).next; }
  word head(word i, word j) { return grid.cells.heads[(j - 1) * grid.nx + i - 1]; }
};

TEST_F(PointGrid, CellsSearchAndErasure) {
  // The box [0, 128] x [0, 64]: h = 1.
  std::vector<double> uv = {0, 0, 128, 64, 10.2, 10.3, 10.6, 10.1, 10.9, 10.8, 129.5, 3};
  pm_set_patch_box(uv.data(), 2);
  EXPECT_EQ(pm_state().patch_box[0], 1.0);
  ASSERT_TRUE(pm_grid_build_2d(M, grid, 10, uv.data(), 5));
  // The point on umax lies in cell 129; one a cell beyond in none.
  EXPECT_EQ(head(129, 65), 2);
  EXPECT_FALSE(pm_grid_insert_2d(M, grid, 6, uv.data() + 10));
  // Points 3, 4, 5 share cell (11, 11), chained in order.
  EXPECT_EQ(head(11, 11), 3);
  EXPECT_EQ(chain(3), 4);
  EXPECT_EQ(chain(4), 5);
  // A search within less than a cell: the centre cell is listed twice, the
  // nearest point is the same.
  std::vector<word> list(100, 0);
  word count = 100, nearest = -1;
  double distance = 0;
  pm_grid_find_near_2d(M, grid, uv.data(), 3, 0.9, list.data(), count, nearest, distance);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(std::vector<word>(list.begin(), list.begin() + 6), (std::vector<word>{3, 4, 5, 3, 4, 5}));
  EXPECT_EQ(nearest, 3);
  EXPECT_EQ(distance, 0.0);
  // Erasure: the last of a chain of three leaves the first two; the only
  // point of a cell empties it; a point never inserted changes nothing.
  voisin_eff2d(M, grid, 5, uv.data() + 8);
  EXPECT_EQ(chain(4), 0);
  EXPECT_EQ(head(11, 11), 3);
  voisin_eff2d(M, grid, 2, uv.data() + 2);
  EXPECT_EQ(head(129, 65), 0);
  voisin_eff2d(M, grid, 5, uv.data() + 8);
  EXPECT_EQ(chain(3), 4);
  // A chain looping on a point: the message and the error exit; the
  // process goes on.
  chain(4) = 4;
  print_to_stdout();
  qv_test::StdoutCapture out;
  EXPECT_TRUE(left_through_exit([&] { voisin_eff2d(M, grid, 9, uv.data() + 4); }));
  EXPECT_NE(out.finish().find("VOISIN-EFF2D :BOUCLE SUR LE POINT"), std::string::npos);
}

TEST_F(PointGrid, ALoopThroughSeveralPointsEndsTheWalks) {
  // 3 -> 4 -> 3: erasing a point not in the chain and inserting into the
  // cell both stop within the point count instead of going round.
  std::vector<double> uv = {0, 0, 128, 128, 10.2, 10.3, 10.6, 10.1, 10.9, 10.8};
  pm_set_patch_box(uv.data(), 2);
  ASSERT_TRUE(pm_grid_build_2d(M, grid, 10, uv.data(), 4));
  chain(4) = 3;
  EXPECT_FALSE(pm_grid_insert_2d(M, grid, 5, uv.data() + 8));
  print_to_stdout();
  qv_test::StdoutCapture out;
  EXPECT_TRUE(left_through_exit([&] { voisin_eff2d(M, grid, 5, uv.data() + 8); }));
  EXPECT_NE(out.finish().find("VOISIN-EFF2D :BOUCLE SUR LE POINT"), std::string::npos);
}

TEST_F(PointGrid, ArraysAreTheWorkMemorysOwn) {
  // The arrays take the words they always took (129^2 heads, a word a
  // point); released by name, the next grid takes the same room.
  std::vector<double> uv = {0, 0, 1, 1};
  pm_set_patch_box(uv.data(), 2);
  word type = 0, address = 0, length = 0, flag = 0;
  ASSERT_TRUE(pm_grid_build_2d(M, grid, 7, uv.data(), 2));
  trouve(type, "GRIL", address, length, flag, M);
  EXPECT_EQ(length, kPavingGridCells * kPavingGridCells);
  trouve(type, "CHAI", address, length, flag, M);
  EXPECT_EQ(length, 7);
  const word mark = M[2];
  pm_release_named(M, "GRIL");
  pm_release_named(M, "CHAI");
  ASSERT_TRUE(pm_grid_build_2d(M, grid, 7, uv.data(), 2));
  EXPECT_EQ(M[2], mark);
  EXPECT_EQ(head(1, 1), 1);
  pm_release_named(M, "GRIL");
  pm_release_named(M, "CHAI");
  // No room for the links: the memory's message, code 6 and the error exit.
  print_to_stdout();
  qv_test::StdoutCapture out;
  EXPECT_TRUE(left_through_exit([&] { pm_grid_build_2d(M, grid, 50000, uv.data(), 2); }));
  EXPECT_NE(out.finish(), "");
  EXPECT_EQ(cln_pm_get_error_code(), 6);
}

TEST_F(PointGrid, MeshDumpsGoToTheTraceDirectory) {
  char dir[] = "/tmp/sauvmsh2_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::vector<double> uv = {0, 0, 1, 0, 1, 1, 0, 1, 2, 0};
  std::vector<word> e = {1, 2, 3, 4, 2, 5, 3, 0, 0, 1, 2, 0};
  sauvmsh2("meshABCD", 4, 5, 3, uv.data(), e.data(), 2);  // no trace directory: nothing
  EXPECT_NE(::access((std::string(dir) + "/mesh.points").c_str(), F_OK), 0);
  pm_set_trace_dir(dir);
  sauvmsh2("meshABCD", 4, 5, 3, uv.data(), e.data(), 2);
  std::ifstream points(std::string(dir) + "/mesh.points"), faces(std::string(dir) + "/mesh.faces");
  ASSERT_TRUE(points.good());
  ASSERT_TRUE(faces.good());
  std::string line;
  std::getline(points, line);
  EXPECT_EQ(std::stoi(line), 5);
  std::getline(faces, line);
  EXPECT_EQ(line, " 2 0");
  auto values = [](const std::string &l) {
    std::istringstream in(l);
    int n = 0;
    for (long long v; in >> v;) ++n;
    return n;
  };
  std::getline(faces, line);
  EXPECT_EQ(values(line), 10);
  std::getline(faces, line);
  EXPECT_EQ(values(line), 8);
  // A name that is a path elsewhere writes nothing.
  sauvmsh2("../escape", 9, 5, 3, uv.data(), e.data(), 2);
  EXPECT_NE(::access((std::string(dir) + "/../escape.points").c_str(), F_OK), 0);
  pm_set_trace_dir("");
  for (const char *f : {"/mesh.points", "/mesh.faces"}) ::unlink((std::string(dir) + f).c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace tavrel_test
