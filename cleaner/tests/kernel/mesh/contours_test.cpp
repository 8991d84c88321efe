/*
 * Searches open surfaces for closed loops of free edges, then checks the lists of triangles round
 * each vertex and the neighbour dump. collectFreeEdges must run before the contour search: it puts
 * a ghost triangle on each free edge, and the search numbers those ghosts by contour. Each contour
 * is also written to a detection list as a record of words.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// Flattens the list into single words, so record lengths, links and closing zeros appear side by
// side.
std::vector<std::uint64_t> detection(Stl_Maillage &mesh) {
  std::vector<std::uint64_t> out;
  cln_pool_iter it;
  cln_pool_iter_init(&it, mesh.defectLists[2]);
  while (auto *e = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) out.push_back(*e);
  return out;
}

// The unit cube less the triangles listed (0-based), outward oriented.
void open_cube(Stl_Maillage &mesh, std::initializer_list<int> removed) {
  // Two triangles a face, with corners numbered from 1; entries 0 and 1 are the bottom, 2 and 3
  // the top.
  const std::vector<tri3> all = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                                 {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};
  std::vector<tri3> kept;
  for (int i = 0; i < 12; ++i)
    if (std::find(removed.begin(), removed.end(), i) == removed.end()) kept.push_back(all[i]);
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, kept);
  link_opposite(mesh);
  // The contour search flags the domain of an open surface, so one record must exist. It is zeroed
  // by hand because no domain build runs here.
  std::memset(cln_pool_new<Stl_Domain>(&mesh.domains), 0, sizeof(Stl_Domain));
}

TEST(Contours, ClosedSurfaceHasNone) {
  Stl_Maillage mesh;
  open_cube(mesh, {});
  mesh.collectFreeEdges(0);
  EXPECT_EQ(mesh.find_AllFreeClosedContour(true), 0);
  EXPECT_TRUE(detection(mesh).empty());
  EXPECT_EQ(mesh.sharedContourCount, 0);
}

TEST(Contours, LoneTriangleIsOneRecordOfThreeEdges) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
  mesh.collectFreeEdges(0);
  EXPECT_EQ(mesh.find_AllFreeClosedContour(true), 1);
  Stl_Triangle *t = real_triangles(mesh)[0];
  const auto list = detection(mesh);
  // The record is its own length, 5, then three edge links and a closing 0.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], 5u);
  EXPECT_EQ(list[4], 0u);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(cln_link_triangle(list[i]), t);
  for (Stl_Triangle *g : ghosts(mesh)) {
    // In a ghost, the domain field holds the number of its contour.
    EXPECT_EQ(g->domain(), 1);
    EXPECT_TRUE(g->flags & kTriVisited);
  }
  EXPECT_TRUE(t->flags & kTriDefect);
}

TEST(Contours, TwoHolesNumberedAndTheDomainOpen) {
  Stl_Maillage mesh;
  open_cube(mesh, {0, 2});  // one triangle out of the bottom, one out of the top
  mesh.collectFreeEdges(0);
  EXPECT_EQ(mesh.find_AllFreeClosedContour(true), 2);
  const auto list = detection(mesh);
  EXPECT_EQ(std::count(list.begin(), list.end(), 5u), 2);
  std::set<int> numbers;
  for (Stl_Triangle *g : ghosts(mesh)) numbers.insert(g->domain());
  EXPECT_EQ(numbers, (std::set<int>{1, 2}));
  EXPECT_TRUE(static_cast<Stl_Domain *>(cln_pool_item(&mesh.domains, 1))->flags & 4);
  // Appending without reset keeps the first records.
  EXPECT_EQ(mesh.find_AllFreeClosedContour(false), 2);
  // Two contours of five words each make 10, and the second search adds 10 more.
  EXPECT_EQ(detection(mesh).size(), 2 * list.size());
}

TEST(Contours, EdgeWithoutAnyNeighbourIsSkipped) {
  Stl_Maillage mesh;
  recorder rec(mesh);
  // collectFreeEdges is left out on purpose, so the three neighbour slots are null. Each is
  // reported once, and no ghost is made in its place.
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
  const auto live = mesh.triangles.liveCount;
  EXPECT_EQ(mesh.find_AllFreeClosedContour(true), 0);
  EXPECT_EQ(rec.count("Tnull"), 3);
  EXPECT_EQ(mesh.triangles.liveCount, live);
  EXPECT_TRUE(detection(mesh).empty());
}

TEST(Checks, BallsVerified) {
  Stl_Maillage mesh;
  recorder rec(mesh);
  open_cube(mesh, {0});
  mesh.collectFreeEdges(0);
  mesh.rebuildVertexBalls(false);
  EXPECT_EQ(mesh.queueVVerifPoints(), 0);
  EXPECT_EQ(mesh.triangleCount, 11);
  EXPECT_EQ(rec.count("queueV"), 0);
  Stl_Triangle *t = real_triangles(mesh)[3];
  // The rebuilt ball already lists this corner, so the vertex now holds the same triangle twice.
  mesh.linkVertexItem(t->vertex[1], t, 1);  // a doubled node
  EXPECT_EQ(mesh.queueVVerifPoints(), 1);
  EXPECT_EQ(rec.count("queueV"), 1);
  EXPECT_EQ(mesh.numberTriangles(), 14);  // with the three ghosts
}

TEST(Checks, NeighbourDumpOnlyInDebugMode) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {3, 2, 4}});
  link_opposite(mesh);
  // The dump selects its triangle by number, so numbers must be given first.
  mesh.numberTriangles();
  mesh.dumpNeighbours(1, "a");  // no debug directory: no file
  EXPECT_NE(access("voisin.txt", F_OK), 0);
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char dir[] = "/tmp/cln_dumpXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  mesh.debugDirectory = dir;
  mesh.dumpNeighbours(1, "first");
  mesh.dumpNeighbours(9, "none");  // no such triangle
  std::ifstream in(std::string(dir) + "/voisin.txt");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // Only the edge shared with triangle 2 has a neighbour; the other two print -1. The request for
  // triangle 9 adds no line.
  EXPECT_EQ(line, " first T1  V2  Sv1 V-1 V-1");
  EXPECT_FALSE(std::getline(in, line));
  std::remove((std::string(dir) + "/voisin.txt").c_str());
  rmdir(dir);
  // The pointer refers to the local array, so it must not stay in the mesh.
  mesh.debugDirectory = nullptr;
}

}  // namespace
