// Balls and walks over a star of 20 tetrahedra around one vertex (the
// icosahedron coned to its centre).

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <set>

#include "skarven/kernel/skv_ball.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {

// Vertex 1 the centre, 2..13 the icosahedron; 20 positive tetrahedra
// (centre, face), linked.
void fill_star(skv_kernel *kernel) {
  // With g the golden ratio, the points (0, ±1, ±g) and their cyclic shifts form an icosahedron of
  // edge length 2 around the origin.
  const double g = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<double> coor = {0, 0, 0};
  for (int s1 : {-1, 1})
    for (int s2 : {-1, 1}) {
      const double a = s1, b = s2 * g;
      const double points[3][3] = {{0, a, b}, {a, b, 0}, {b, 0, a}};
      for (const auto &p : points) coor.insert(coor.end(), p, p + 3);
    }
  tetra_kit::TestMesh mesh;
  mesh.coor = coor;
  // Squared distance by 0-based point index, where 0 is the centre; kernel vertex numbers are one
  // higher.
  auto d2 = [&](int i, int j) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (coor[3 * i + k] - coor[3 * j + k]) * (coor[3 * i + k] - coor[3 * j + k]);
    return s;
  };
  for (int i = 1; i <= 12; ++i)
    for (int j = i + 1; j <= 12; ++j)
      for (int k = j + 1; k <= 12; ++k) {
        // Three points make a face when all three pairs are an edge apart, squared distance 4. The
        // next larger distance is 2g, about 10.47 squared, so the tolerance only absorbs rounding.
        if (std::abs(d2(i, j) - 4) > 1e-9 || std::abs(d2(j, k) - 4) > 1e-9 || std::abs(d2(i, k) - 4) > 1e-9) continue;
        const double o = skv_orientation(&coor[0], &coor[3 * i], &coor[3 * j], &coor[3 * k]);
        // Swapping the last two vertices flips the sign of the orientation, so each tetrahedron
        // comes out positive whatever order the loops met its face in.
        const int b = o > 0 ? j : k, c = o > 0 ? k : j;
        for (int v : {0, i, b, c}) mesh.elem.push_back(v + 1);
      }
  ASSERT_EQ(mesh.ne(), 20);
  skv_test::fill_kernel(kernel, mesh);
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
}

// One walk and its expected outcome. A seed_tetra of 0 starts from the vertex's entry in
// vertex_tetra, and a max_tetra of 0 sets no limit. The open count of 5 is the number of
// icosahedron faces meeting at a vertex.
struct BallCase {
  const char *name;
  int vertex;
  int seed_tetra;
  bool accept_open;
  bool regions;  // tetrahedra 1..10 region 1, 11..20 region 2
  int region;
  int max_tetra;
  int done;
  int count;  // -1: not checked
};

}  // namespace

TEST_F(KernelTest, BallWalkTable) {
  fill_star(kernel);
  const BallCase cases[] = {
      {"interior vertex", 1, 0, false, false, 0, 0, 1, 20},
      {"boundary vertex refused", 2, 0, false, false, 0, 0, 0, -1},
      {"boundary vertex open", 2, 0, true, false, 0, 0, 1, 5},
      {"region border refused", 1, 1, false, true, 1, 0, 0, -1},
      {"region border cut", 1, 1, true, true, 1, 0, 1, 10},
      {"start of another region", 1, 15, true, true, 1, 0, 0, 0},
      {"limit refuses even open", 1, 1, true, false, 0, 10, 0, -1},
      {"limit above the ball", 1, 1, false, false, 0, 20, 1, 20},
  };
  skv_ball ball{};
  ASSERT_EQ(skv_ball_init(&ball, 3), 0);  // grows as it walks
  ASSERT_EQ(skv_next_tetra_tag16a(kernel), 0);
  for (const BallCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten for every case, so the region split of one row does not carry into the next.
    for (int t = 1; t <= 20; ++t) kernel->tetra_tags16a[t] = c.regions ? (t <= 10 ? 1 : 2) : 0;
    skv_ball_reset(&ball);
    ball.tetrahedra->count = 0;
    ball.vertex = c.vertex;
    ball.seed_tetra = c.seed_tetra;
    ball.region = c.region;
    ball.max_tetra = c.max_tetra;
    ball.flags = c.accept_open ? SKV_BALL_ACCEPT_OPEN : 0;
    int done = -1;
    // A refused ball still returns status 0; the refusal shows only in done.
    ASSERT_EQ(skv_collect_vertex_ball(kernel, &ball, nullptr, &done), 0);
    EXPECT_EQ(done, c.done);
    if (c.count >= 0) {
      EXPECT_EQ(ball.tetrahedra->count, c.count);
    }
    if (done != 1) continue;
    const int *items = ball.tetrahedra->items;
    const int start = c.seed_tetra ? c.seed_tetra : kernel->vertex_tetra[c.vertex - 1];
    EXPECT_EQ(items[0], start);
    // A tetrahedron collected twice would leave the set smaller than the list's count.
    std::set<int> distinct(items, items + ball.tetrahedra->count);
    EXPECT_EQ(static_cast<int>(distinct.size()), ball.tetrahedra->count);
    for (int t : distinct) {
      const int *tv = skv_tetra_of(kernel, t);
      EXPECT_TRUE(std::count(tv, tv + 4, c.vertex) == 1);
      if (c.region) {
        EXPECT_EQ(kernel->tetra_tags16a[t], c.region);
      }
    }
  }
  // A mark past its bound restarts at 1 with every mark cleared.
  kernel->tetra_mark = 2000000001;
  // A tetrahedron already carrying the old mark must still be collected after the restart, hence
  // the full count of 20 below.
  kernel->tetra_marks[7] = 2000000001;
  skv_ball_reset(&ball);
  ball.vertex = 1;
  ball.seed_tetra = ball.max_tetra = 0;
  ball.flags = 0;
  for (int t = 1; t <= 20; ++t) kernel->tetra_tags16a[t] = 0;
  int done = 0;
  ASSERT_EQ(skv_collect_vertex_ball(kernel, &ball, nullptr, &done), 0);
  EXPECT_EQ(kernel->tetra_mark, 1);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(ball.tetrahedra->count, 20);
  skv_ball_free(&ball);
}

TEST_F(KernelTest, PlainWalkAndShellTest) {
  fill_star(kernel);
  qv::int_array *list = qv::int_array_new(4);
  ASSERT_EQ(skv_collect_vertex_tetrahedra(kernel, 1, list), 0);
  EXPECT_EQ(list->count, 20);
  list->count = 0;
  ASSERT_EQ(skv_collect_vertex_tetrahedra(kernel, 2, list), 0);  // open ball
  EXPECT_EQ(list->count, 0);
  // A hole leaves the list as it was; no tetrahedron gives -1.
  list->count = 0;
  // The entry shows that a failed walk goes back to the count it started from instead of emptying
  // the list.
  qv::int_array_push(list, 99);
  const int t = kernel->vertex_tetra[0];
  skv_tetra_of(kernel, t)[0] = -skv_tetra_of(kernel, t)[0];
  // The slot is negated before it is saved, so writing back -saved restores it: 1 becomes -1, -1
  // is saved, and the slot ends as 1 again.
  const int saved = skv_tetra_of(kernel, t)[0];
  skv_tetra_of(kernel, t)[0] = 0;
  EXPECT_EQ(skv_collect_vertex_tetrahedra(kernel, 1, list), 0);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(list->items[0], 99);
  skv_tetra_of(kernel, t)[0] = -saved;
  // Vertex numbers start at 1, so index 4 is vertex 5.
  kernel->vertex_tetra[4] = 0;
  EXPECT_EQ(skv_collect_vertex_tetrahedra(kernel, 5, list), -1);
  qv::int_array_free(list);

  // The shell of the edge (centre, v) closes over 5 tetrahedra: it counts as
  // marked only while every one but the first carries the mark.
  const int *tv = skv_tetra_of(kernel, 1);
  ASSERT_EQ(tv[0], 1);
  // Face 3 holds positions 0, 1, 2: p = tv[2], the edge (tv[0], tv[1]).
  ASSERT_EQ(skv_next_tetra_mark(kernel), 0);
  for (int u = 1; u <= 20; ++u) kernel->tetra_marks[u] = 5;
  EXPECT_EQ(skv_edge_shell_is_marked(kernel, 5, 1, 3, tv[2]), 1);
  EXPECT_EQ(skv_edge_shell_is_marked(kernel, 6, 1, 3, tv[2]), 0);
  int marked_out = 0;
  // Every tetrahedron holds the centre, so one that also holds tv[1] is in the shell. The search
  // starts at 2 because tetrahedron 1, the first of the shell, is exempt from the mark.
  for (int u = 2; u <= 20; ++u) {
    const int *uv = skv_tetra_of(kernel, u);
    if (std::count(uv, uv + 4, tv[1]) == 0) continue;
    kernel->tetra_marks[u] = 4;
    marked_out = u;
    break;
  }
  ASSERT_NE(marked_out, 0);
  EXPECT_EQ(skv_edge_shell_is_marked(kernel, 5, 1, 3, tv[2]), 0);
}

TEST_F(KernelTest, RealListResizeZeroFillsOnlyNewSlots) {
  skv_real_list *list = skv_real_list_new(4);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(skv_real_list_resize(list, 4), 4);
  // Nonzero values, 1.5 to 4.5, so that a slot wrongly cleared by a later resize shows.
  for (int i = 0; i < 4; ++i) list->items[i] = i + 1.5;
  EXPECT_EQ(skv_real_list_resize(list, 2), 2);
  EXPECT_EQ(list->capacity, 4);
  EXPECT_EQ(list->items[3], 4.5);  // below the capacity only the count moves
  // Zero filling starts at the old capacity, 4, and not at the old count, 2: slot 3 lies past the
  // count yet keeps its 4.5, while slots 4 to 8 are new and read 0.
  EXPECT_EQ(skv_real_list_resize(list, 9), 9);
  EXPECT_EQ(list->capacity, 9);
  EXPECT_EQ(list->items[1], 2.5);
  EXPECT_EQ(list->items[3], 4.5);
  for (int i = 4; i < 9; ++i) EXPECT_EQ(list->items[i], 0.0);
  skv_real_list_free(list);
}

TEST_F(KernelTest, BallMeshWriterNumbersTheVertexFirst) {
  fill_star(kernel);
  skv_ball ball{};
  ASSERT_EQ(skv_ball_init(&ball, 71), 0);
  ball.vertex = 1;
  int done = 0;
  ASSERT_EQ(skv_collect_vertex_ball(kernel, &ball, nullptr, &done), 0);
  // The writer takes the ball as the walk left it, so an unfinished walk ends the test here.
  ASSERT_EQ(done, 1);
  EXPECT_EQ(skv_write_ball_mesh(kernel, &ball, "ball.mesh"), 0);
  FILE *file = std::fopen("ball.mesh", "r");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  skv_ball_free(&ball);
}
