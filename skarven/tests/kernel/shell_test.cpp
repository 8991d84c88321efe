// Edge shells and the ring-triangulation table.

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_shell.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {

// The range is inclusive at both ends, and its entries are indirect: each one names a triangle in
// ring_triangles, whose corners are ring positions counted from 1. The result keeps the tabled
// order, because the links refer to triangles by their place in it.
std::vector<std::array<int, 3>> triangles_of(const skv_ring_table &table, int tr) {
  std::vector<std::array<int, 3>> out;
  for (int e = table.triangulation_range[tr][0]; e <= table.triangulation_range[tr][1]; ++e) {
    const int *t = table.ring_triangles[table.triangulation_triangles[e]];
    out.push_back({t[0], t[1], t[2]});
  }
  return out;
}

// Walks the same entries as triangles_of, so row i here holds the three links of row i there. They
// follow the edges in the order first-second, second-third, third-first corner.
std::vector<std::array<int, 3>> links_of(const skv_ring_table &table, int tr) {
  std::vector<std::array<int, 3>> out;
  for (int e = table.triangulation_range[tr][0]; e <= table.triangulation_range[tr][1]; ++e)
    out.push_back({table.triangulation_links[e][0], table.triangulation_links[e][1], table.triangulation_links[e][2]});
  return out;
}

}  // namespace

TEST(RingTable, CountsAndTheTabledExamples) {
  const skv_ring_table &table = skv_ring_triangulation_table();
  // The two kinds of range differ: ring_size_range excludes its end, triangulation_range includes
  // it. So 23713 is the number of triangulations and 23712 the last of them. An n-ring
  // triangulation takes n - 2 entries; summed over sizes 3 to 12 that makes 227239 entries, the
  // last at index 227238.
  EXPECT_EQ(table.ring_size_range[12][1], 23713);
  EXPECT_EQ(table.triangulation_range[23712][1], 227238);
  EXPECT_EQ(table.ring_size_range[12][1] - table.ring_size_range[12][0], 16796);
  for (int tr = table.ring_size_range[12][0]; tr < table.ring_size_range[12][1]; ++tr)
    ASSERT_EQ(table.triangulation_range[tr][1] - table.triangulation_range[tr][0] + 1, 10);
  // The width of a row is the number of ways to triangulate a ring of that size: 1 for three
  // vertices, 2 for four, 8 - 3 = 5 for five. Sizes below 3 have empty ranges.
  const int expected_ranges[13][2] = {{0, 0},     {0, 0},     {0, 0},      {0, 1},      {1, 3},
                                      {3, 8},     {8, 22},    {22, 64},    {64, 196},   {196, 625},
                                      {625, 2055}, {2055, 6917}, {6917, 23713}};
  for (int n = 0; n <= 12; ++n) {
    EXPECT_EQ(table.ring_size_range[n][0], expected_ranges[n][0]) << n;
    EXPECT_EQ(table.ring_size_range[n][1], expected_ranges[n][1]) << n;
  }
  using T = std::vector<std::array<int, 3>>;
  EXPECT_EQ(triangles_of(table, 1), (T{{1, 2, 3}, {1, 3, 4}}));
  // A negative link -m is ring edge m, from vertex m to m + 1, the last edge closing back to 1. A
  // positive link is the neighbour's place in the triangulation, counted from 1. Triangle {1, 2,
  // 3} thus has ring edges 1 and 2, and meets triangle 2 across 3-1.
  EXPECT_EQ(links_of(table, 1), (T{{-1, -2, 2}, {1, -3, -4}}));
  EXPECT_EQ(triangles_of(table, 2), (T{{1, 2, 4}, {2, 3, 4}}));
  EXPECT_EQ(links_of(table, 2), (T{{-1, 2, -4}, {-2, -3, 1}}));
  EXPECT_EQ(triangles_of(table, 4), (T{{1, 2, 3}, {1, 3, 5}, {3, 4, 5}}));
}

TEST(RingTable, EveryTriangulationTilesItsRing) {
  // Each ring edge once, each inner edge shared by two triangles that name
  // each other, ids within the first C(n, 3), no triangulation twice.
  const skv_ring_table &table = skv_ring_triangulation_table();
  for (int n = 3; n <= 12; ++n) {
    std::set<std::vector<int>> seen;
    for (int tr = table.ring_size_range[n][0]; tr < table.ring_size_range[n][1]; ++tr) {
      const int first = table.triangulation_range[tr][0], count = table.triangulation_range[tr][1] - first + 1;
      ASSERT_EQ(count, n - 2);
      std::vector<int> ring_edges(static_cast<std::size_t>(n) + 1, 0), ids;
      for (int l = 0; l < count; ++l) {
        const int id = table.triangulation_triangles[first + l];
        ASSERT_LT(id, table.ring_triangle_count[n]);
        ids.push_back(id);
        const int *t = table.ring_triangles[id];
        const int edges[3][2] = {{t[0], t[1]}, {t[1], t[2]}, {t[2], t[0]}};
        for (int e = 0; e < 3; ++e) {
          const int link = table.triangulation_links[first + l][e];
          const int u = std::min(edges[e][0], edges[e][1]), v = std::max(edges[e][0], edges[e][1]);
          if (link < 0) {
            // With the ends sorted, edge m has u = m and v = m + 1, except the closing edge: in a
            // 5-ring, 5-1 sorts to u = 1, v = 5 and must carry link -5.
            ASSERT_TRUE((v == u + 1 && -link == u) || (u == 1 && v == n && -link == n));
            ++ring_edges[static_cast<std::size_t>(-link)];
            continue;
          }
          ASSERT_GE(link, 1);
          ASSERT_LE(link, count);
          ASSERT_NE(link, l + 1);
          // Links count from 1 within their own triangulation, hence first + link - 1. The
          // neighbour must hold both ends of the edge and also link back to l + 1.
          const int *o = table.ring_triangles[table.triangulation_triangles[first + link - 1]];
          ASSERT_TRUE(std::count(o, o + 3, u) && std::count(o, o + 3, v));
          bool back = false;
          for (int k = 0; k < 3; ++k) back = back || table.triangulation_links[first + link - 1][k] == l + 1;
          ASSERT_TRUE(back);
        }
      }
      for (int m = 1; m <= n; ++m) ASSERT_EQ(ring_edges[static_cast<std::size_t>(m)], 1) << n << " " << tr;
      // Sorted, the same triangles listed in another order give the same key, so a repeated
      // triangulation cannot pass as new.
      std::sort(ids.begin(), ids.end());
      ASSERT_TRUE(seen.insert(ids).second);
    }
  }
}

TEST(RingTable, ThreadsAskingAtOnceGetOneTable) {
  std::vector<const skv_ring_table *> got(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the slots are read after the joins, so the test
  // needs no lock of its own.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&got, i] { got[static_cast<std::size_t>(i)] = &skv_ring_triangulation_table(); });
  for (auto &t : threads) t.join();
  for (const auto *p : got) EXPECT_EQ(p, got[0]);
  EXPECT_EQ(got[0]->triangulation_range[23712][1], 227238);
}

TEST_F(KernelTest, ShellsOfInteriorBoundaryForeignAndMissingEdges) {
  skv_test::fill_linked(kernel, tetra_kit::bipyramid(6, 1.0));
  skv_edge_shell shell;
  ASSERT_EQ(skv_edge_shell_init(&shell, 2), 0);
  shell.edge_a = 1;
  shell.edge_b = 2;
  int closed = -1;
  ASSERT_EQ(skv_collect_edge_shell(kernel, &shell, nullptr, &closed), 0);
  EXPECT_EQ(closed, 1);
  ASSERT_EQ(shell.count, 6);
  ASSERT_EQ(shell.ring->count, 6);
  // Tetrahedron k lies between ring vertices k and k + 1. The modulo closes the ring: tetrahedron
  // 5 must hold ring vertices 5 and 0, besides both ends of the edge.
  for (int k = 0; k < 6; ++k) {
    const int *tv = skv_tetra_of(kernel, shell.tetras->items[k]);
    const int r = shell.ring->items[k], next = shell.ring->items[(k + 1) % 6];
    EXPECT_TRUE(std::count(tv, tv + 4, r) && std::count(tv, tv + 4, next) && std::count(tv, tv + 4, 1) &&
                std::count(tv, tv + 4, 2))
        << k;
  }
  EXPECT_EQ(skv_tetra_orientation_sign(kernel, shell.tetras->items[0], 1, 2, shell.ring->items[0]), 1);
  // The ring has a direction: seen with edge 1-2, consecutive ring vertices must span a positive
  // volume.
  EXPECT_GT(skv_orientation(skv_coords_of(kernel, 1), skv_coords_of(kernel, 2), skv_coords_of(kernel, shell.ring->items[0]),
                            skv_coords_of(kernel, shell.ring->items[1])),
            0);

  struct Case {
    int a, b, region;
    int count, closed;
  };
  ASSERT_EQ(skv_next_tetra_tag16a(kernel), 0);
  // With every tetrahedron tagged 1, region 2 rejects the seed while region 1 accepts all six
  // around the axis. Unlike vertex_tetra, this array is indexed by the tetrahedron number itself.
  for (int t = 1; t <= kernel->nt; ++t) kernel->tetra_tags16a[t] = 1;
  const Case cases[] = {
      {1, 3, 0, 2, 0},  // an edge on the boundary: the two tetrahedra from the seed
      {1, 2, 2, 0, 0},  // a seed of another region
      {3, 6, 0, 0, 0},  // no tetrahedron holds it
      {1, 2, 1, 6, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "-" << c.b << " region " << c.region);
    skv_edge_shell_reset(&shell);
    shell.edge_a = c.a;
    shell.edge_b = c.b;
    shell.region = c.region;
    ASSERT_EQ(skv_collect_edge_shell(kernel, &shell, nullptr, &closed), 0);
    EXPECT_EQ(closed, c.closed);
    // For an open shell the count is only an upper bound; closed and empty shells must match
    // exactly.
    EXPECT_LE(shell.count, c.count);
    if (c.closed || c.count == 0) {
      EXPECT_EQ(shell.count, c.count);
    }
  }
  skv_edge_shell_release(&shell);
  skv_edge_shell_release(&shell);  // twice is harmless
}

TEST_F(KernelTest, FaceLookupInAnyOrder) {
  skv_constraint_table *table = skv_constraint_table_new(3, 7, 4);
  const int face[3] = {4, 9, 17};
  ASSERT_EQ(skv_constraint_table_add(table, 3, face), 0);
  // Faces are numbered from 1, so 0 can mean "not found", which is also the answer for a null
  // table.
  EXPECT_EQ(skv_find_face(table, 17, 4, 9), 1);
  EXPECT_EQ(skv_find_face(table, 9, 4, 17), 1);
  EXPECT_EQ(skv_find_face(table, 9, 4, 18), 0);
  EXPECT_EQ(skv_find_face(nullptr, 9, 4, 17), 0);
  EXPECT_EQ(skv_find_aux_face(kernel, 9, 4, 17), 0);  // no auxiliary table
  skv_constraint_table_free(table);
}
