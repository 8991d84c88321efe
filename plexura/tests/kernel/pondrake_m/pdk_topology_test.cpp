// The decimation tool's initialisation, face adjacency and topology: the
// links, the cuts of non-manifold edges and the orientation of components.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// Runs the first three decimation stages on small hand-made meshes and checks the links, tags,
// orientation and edge table they leave behind. A test loads its mesh with fill(), calls run(),
// then reads the mesh and work structs directly; consistent() and null_links() judge the links
// from the raw arrays alone. Vertices and triangles are numbered from 1, so 0 can stand for no
// neighbour. The stages share their state through the two structs and run in order:
// initialisation, adjacency, topology.
struct Tool {
  pondrake_mesh mesh{};
  pondrake_work work{};
  explicit Tool(int data_spec = 1, int ondrel = 0) {
    pdk_set_defaults(&work);
    work.file_mode = 0;
    work.verb = 0;
    work.ondrel = ondrel;
    work.data_spec = data_spec;
    pdk_prepare(&mesh, &work);
  }
  ~Tool() { pdk_free(&mesh); }
  Tool(const Tool &) = delete;
  Tool &operator=(const Tool &) = delete;
  void fill(const std::vector<std::array<double, 3>> &xyz, const std::vector<std::array<int, 3>> &triangles) {
    mesh.nv = static_cast<int>(xyz.size());
    mesh.ns = static_cast<int>(triangles.size());
    // One entry more than the count, because numbering starts at 1 and entry 0 holds no vertex;
    // the triangles name their corners by the same numbers.
    mesh.vx = qv::alloc_array<pdk_vertex>(mesh.nv + 1);
    mesh.sx = qv::alloc_array<pdk_simplex>(mesh.ns + 1);
    for (int i = 0; i < mesh.nv; ++i)
      for (int d = 0; d < 3; ++d) mesh.vx[i + 1].c[d] = xyz[static_cast<size_t>(i)][static_cast<size_t>(d)];
    for (int j = 0; j < mesh.ns; ++j) {
      pdk_simplex &s = mesh.sx[j + 1];
      for (int k = 0; k < 3; ++k) s.v[k] = triangles[static_cast<size_t>(j)][static_cast<size_t>(k)];
      // The tag must not be zero: a flip can show in its sign, 7 against -7.
      s.ref = 7;
    }
  }
  // The three stages as the driver runs them; false when one failed.
  bool run() {
    pdk_init_mesh(&mesh, &work);
    pdk_set_adjacency(&mesh, &work);
    // Covers the initialisation as well as the adjacency; the topology stage is not started on
    // links that could not be built.
    if (work.status != 0) return false;
    pdk_set_topology(&mesh, &work);
    return work.status == 0;
  }
  // Counts triangle sides, not edges: a free edge adds one, an edge cut between three triangles
  // adds three.
  int null_links() const {
    int n = 0;
    for (int j = 1; j <= mesh.ns; ++j)
      for (int k = 0; k < 3; ++k) n += mesh.sx[j].adj[k] == 0;
    return n;
  }
  // The independent check: every link symmetric and every shared edge run
  // in opposite directions.
  bool consistent() const {
    for (int j = 1; j <= mesh.ns; ++j)
      for (int k = 0; k < 3; ++k) {
        const int n = mesh.sx[j].adj[k];
        if (n == 0) continue;
        // Side k lies opposite corner k and runs from a to b, so the neighbour must run b to a and
        // link back on that same side. In (1, 2, 3) and (1, 3, 4), side 1 of the first runs 3 to 1
        // and side 2 of the second 1 to 3.
        const int a = mesh.sx[j].v[(k + 1) % 3], b = mesh.sx[j].v[(k + 2) % 3];
        bool found = false;
        for (int e = 0; e < 3; ++e)
          found = found || (mesh.sx[n].v[(e + 1) % 3] == b && mesh.sx[n].v[(e + 2) % 3] == a && mesh.sx[n].adj[e] == j);
        if (!found) return false;
      }
    // A mesh with no links at all passes too, so the tests pair this with the number of null links
    // or of components.
    return true;
  }
};

const std::vector<std::array<double, 3>> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

TEST(PdkTopology, TwoTrianglesOnOneEdge) {
  struct Case {
    const char *name;
    std::array<int, 3> second;
    // Read only as a flag: nonzero means the second triangle is expected to be reversed.
    int modifications;
  } cases[] = {
      {"opposite directions: left alone", {1, 3, 4}, 0},
      {"same direction: the second flipped", {1, 4, 3}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int ondrel : {0, 1}) {
      Tool tool(1, ondrel);
      tool.fill(kSquare, {{1, 2, 3}, c.second});
      ASSERT_TRUE(tool.run());
      // Two triangles have six sides, and the shared edge takes two of them.
      EXPECT_EQ(tool.null_links(), 4);
      EXPECT_TRUE(tool.consistent());
      EXPECT_EQ(tool.mesh.sx[1].comp, 1);
      EXPECT_EQ(tool.mesh.sx[2].comp, 1);
      EXPECT_EQ(tool.mesh.sx[1].ref, 7);
      // Only the surface mesher's tags follow a flip.
      EXPECT_EQ(tool.mesh.sx[2].ref, c.modifications != 0 && ondrel != 0 ? -7 : 7);
      // The free edges are tagged, the shared one not.
      for (int j = 1; j <= 2; ++j)
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(tool.mesh.sx[j].etag[k], tool.mesh.sx[j].adj[k] == 0 || ondrel != 0 ? 255 : 0);
        }
    }
  }
}

TEST(PdkTopology, NonManifoldEdgesAreCut) {
  // Triangles on the edge (1, 2): three, then four.
  const std::vector<std::array<double, 3>> fan = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int count : {3, 4}) {
    SCOPED_TRACE(count);
    std::vector<std::array<int, 3>> triangles = {{1, 2, 3}, {2, 1, 4}, {1, 2, 5}, {2, 1, 6}};
    triangles.resize(static_cast<size_t>(count));
    Tool tool;
    tool.fill(fan, triangles);
    ASSERT_TRUE(tool.run());
    // Even the first two triangles, which run the edge in opposite directions, lose their link: 9
    // null links for three triangles, 12 for four.
    EXPECT_EQ(tool.null_links(), 3 * count) << "every edge free or cut";
    EXPECT_EQ(tool.mesh.vx[1].type, 253);
    EXPECT_EQ(tool.mesh.vx[2].type, 253);
    EXPECT_EQ(tool.mesh.vx[3].type, 0);
    EXPECT_STREQ(tool.work.element, "p1");
    for (int j = 1; j <= count; ++j) {
      // Side 2 runs between the first two corners, which is the shared edge in each row of the
      // list.
      EXPECT_EQ(tool.mesh.sx[j].etag[2], 255);
      EXPECT_EQ(tool.mesh.sx[j].state, 1);
    }
  }
}

TEST(PdkTopology, ATriangleThirdOnEachOfItsEdgesIsDeleted) {
  // A tetrahedron's surface, then its face (1, 2, 3) again: third on each of
  // its edges, so deleted; once more: fourth, nothing changes.
  const std::vector<std::array<double, 3>> tet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Tool tool;
  tool.fill(tet, {{1, 3, 2}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}, {1, 2, 3}, {1, 2, 3}});
  // Set by hand before the run, so a '1' read afterwards must have been written by the stages.
  tool.work.element[1] = '2';
  ASSERT_TRUE(tool.run());
  EXPECT_EQ(tool.mesh.sx[5].state, 0);
  EXPECT_EQ(tool.mesh.sx[6].state, 1);
  EXPECT_EQ(tool.work.element[1], '1') << "a quadratic request falls back to linear";
}

TEST(PdkTopology, UnusedVerticesAndTheBox) {
  Tool tool;
  tool.fill({{9, 9, 9}, {0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{2, 3, 4}});
  ASSERT_TRUE(tool.run());
  EXPECT_EQ(tool.mesh.nunused, 1);
  EXPECT_EQ(tool.mesh.first_unused, 1);
  // The point at (9, 9, 9) belongs to no triangle and must not widen the box, whose upper x and y
  // stay at 2 and 1.
  EXPECT_EQ(tool.mesh.bbox[3], 2);
  EXPECT_EQ(tool.mesh.bbox[4], 1);
  EXPECT_NEAR(tool.mesh.dbx, std::sqrt(5.0), 1e-12);
  // The cell comes from the longest side, 2 * 1.002 / 64 = 0.0313125, while hmax comes from the
  // diagonal, 0.05 * 2.236 = 0.1118.
  EXPECT_NEAR(tool.mesh.cell, 2 * 1.002 / 64, 1e-15);
  EXPECT_NEAR(tool.work.hmax, 0.05 * std::sqrt(5.0), 1e-12);
  EXPECT_EQ(tool.mesh.lmax2, 0) << "edgesizemax unset";
  EXPECT_EQ(tool.mesh.vx[1].ball, 0);
  EXPECT_EQ(tool.mesh.vx[2].ball, 1);
}

TEST(PdkTopology, MoreEdgesThanTheTableHoldsGrowIt) {
  // Every triangle on ten points: 45 edges, more than the ten heads and 30
  // overflow entries of the table.
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i < 10; ++i) points.push_back({std::cos(i * 0.6), std::sin(i * 0.6), 0.1 * i});
  std::vector<std::array<int, 3>> triangles;
  for (int a = 1; a <= 10; ++a)
    for (int b = a + 1; b <= 10; ++b)
      for (int c = b + 1; c <= 10; ++c) triangles.push_back({a, b, c});
  Tool tool;
  tool.fill(points, triangles);
  ASSERT_TRUE(tool.run()) << tool.work.msg;
  // An entry with key 0 is empty. Each edge meets the eight other points, so 45 entries of 8 show
  // that growing lost no edge, entered none twice and counted no triangle again.
  int edges = 0;
  for (int e = 1; e < tool.mesh.hcode_size; ++e)
    if (tool.mesh.hcode[e].key != 0) {
      ++edges;
      EXPECT_EQ(tool.mesh.hcode[e].count, 8);
    }
  EXPECT_EQ(edges, 45);
}

TEST(PdkTopology, AMillionTrianglesInOneComponentAreOriented) {
  // A strip of 500 x 1000 quadrangles, every other triangle given reversed.
  const int nu = 1000, nv = 500;
  std::vector<std::array<double, 3>> points;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) points.push_back({1.0 * i, 1.0 * j, 0});
  // Numbers the points row by row from 1: id(0, 0) is 1 and, with 1001 points in a row, id(0, 1)
  // is 1002.
  const auto id = [&](int i, int j) { return j * (nu + 1) + i + 1; };
  std::vector<std::array<int, 3>> triangles;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      // Both triangles run the diagonal from (i + 1, j + 1) to (i, j), so one of each pair has to
      // be flipped.
      triangles.push_back({id(i, j), id(i, j + 1), id(i + 1, j + 1)});  // reversed
    }
  Tool tool;
  tool.fill(points, triangles);
  ASSERT_TRUE(tool.run()) << tool.work.msg;
  EXPECT_TRUE(tool.consistent());
  int components = 0;
  for (int j = 1; j <= tool.mesh.ns; ++j) components = std::max(components, tool.mesh.sx[j].comp);
  // Also rules out lost links, which consistent() alone would accept.
  EXPECT_EQ(components, 1);
}

TEST(PdkTopology, AngleModeKeepsEveryEdgeTagged) {
  // With data_spec 0 even the shared diagonal keeps 255, where the default of 1 clears it.
  Tool tool(0);
  tool.fill(kSquare, {{1, 2, 3}, {1, 3, 4}});
  ASSERT_TRUE(tool.run());
  for (int j = 1; j <= 2; ++j)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(tool.mesh.sx[j].etag[k], 255);
    }
}

TEST(PdkTopology, TableThatCannotBeAllocatedGivesStatusTwo) {
  Tool tool;
  tool.fill(kSquare, {{1, 2, 3}});
  pdk_init_mesh(&tool.mesh, &tool.work);
  // Raised after the initialisation, which needs the real count. Four times this is 3221225472,
  // beyond the range of a 32-bit int.
  tool.mesh.nv = 0x30000000;  // 4 nv entries cannot be had
  pdk_set_adjacency(&tool.mesh, &tool.work);
  // The real count is put back before the destructor frees the mesh.
  tool.mesh.nv = 4;
  EXPECT_EQ(tool.work.status, 2);
  EXPECT_EQ(tool.mesh.hcode, nullptr);
}

}  // namespace
