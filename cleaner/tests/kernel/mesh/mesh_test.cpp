/*
 * Tests the triangle mesh at the level of its stored data: points and triangles added by number,
 * the ball of each point (the list of triangles touching it), neighbour links, ghosts, zone words
 * and tags, and also debug files and frames computed from edges. Many tests start from build_cube,
 * which fills the point table and the balls but sets no neighbour links; link_all adds those and
 * must run before code that crosses from triangle to triangle. EXPECT_SOUND then runs check_mesh
 * on the result, and some tests damage the mesh on purpose to show that the check notices.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/alloc_hook.h"
#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/tests/kit/mesh_check.h"
#include "cleaner/kernel/mesh/maillage.h"

namespace {

// The unit cube, outward oriented.
constexpr double kCubePoints[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Point numbers are 1-based and two consecutive triangles make one face. Tests depend on this
// order: 0 and 1 are the bottom, 2 and 3 the top, and triangle 5, (1, 6, 5), does not touch point
// 8. Point 1 lies on five triangles, the ball size expected further down.
constexpr int kCubeTriangles[12][3] = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                                       {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};

// ASSERT_GT needs a function returning void, and its failure leaves just this helper: the calling
// test goes on with the triangles added so far.
void build_cube(Stl_Maillage &mesh) {
  for (int i = 0; i < 8; ++i) mesh.addNumberedPoint(i + 1, kCubePoints[i]);
  for (const auto &t : kCubeTriangles) ASSERT_GT(mesh.addNumberedTriangleInDomain(t), 0);
}

std::vector<Stl_Triangle *> live_triangles(Stl_Maillage &mesh) {
  std::vector<Stl_Triangle *> out;
  // The walk's position is not held by the caller, so two walks over one pool must not be nested.
  // Gathering the pointers first lets callers loop while other code walks the pool.
  cln_pool_first(&mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_next(&mesh.triangles)))
    if (t->real()) out.push_back(t);
  return out;
}

// Test-side linking: each edge to the edge running the other way.
void link_all(Stl_Maillage &mesh) {
  // All edges are stored before the first lookup, because a partner may come later in the pool.
  // Edge 0 of (1, 3, 2) runs 3 -> 2 and finds 2 -> 3, which is edge 2 of (2, 3, 7). If two
  // triangles had the same directed edge, the map would keep the last one, so this suits meshes
  // without such edges.
  std::map<std::pair<Stl_Point *, Stl_Point *>, std::uintptr_t> edges;
  for (Stl_Triangle *t : live_triangles(mesh))
    for (int k = 0; k < 3; ++k) edges[{t->vertex[kNext[k]], t->vertex[kPrev[k]]}] = cln_make_link(t, k);
  for (Stl_Triangle *t : live_triangles(mesh))
    for (int k = 0; k < 3; ++k) {
      auto it = edges.find({t->vertex[kPrev[k]], t->vertex[kNext[k]]});
      t->neighbour[k] = it == edges.end() ? 0 : it->second;
    }
}

int ball_size(const Stl_Point *p) {
  int n = 0;
  for (const Stl_BallNode *b = p->ball; b; b = b->next) ++n;
  return n;
}

Stl_Point *point_number(Stl_Maillage &mesh, int number) {
  return static_cast<Stl_Point *>(qv::value_table_find(mesh.pointsByNumber, static_cast<std::uint64_t>(number)));
}

#define EXPECT_SOUND(mesh)                                                   \
  do {                                                                       \
    const auto problems = cln_test::check_mesh(mesh);                        \
    EXPECT_TRUE(problems.empty()) << cln_test::describe(problems);           \
  } while (0)

TEST(Mesh, NumberedCubeHasExactBalls) {
  Stl_Maillage mesh;
  build_cube(mesh);
  EXPECT_EQ(mesh.pointCount, 8);
  EXPECT_EQ(mesh.triangleCount, 12);
  // The check accepts a mesh whose triangles are not linked yet; it is run again after link_all.
  // The ball total of 36 is 12 triangles times 3 vertices.
  EXPECT_SOUND(mesh);
  int total = 0;
  for (int i = 1; i <= 8; ++i) total += ball_size(point_number(mesh, i));
  EXPECT_EQ(total, 36);
  const Stl_Triangle *first = live_triangles(mesh)[0];
  EXPECT_EQ(first->flags, (1 << 7) + kTriInput);
  link_all(mesh);
  EXPECT_SOUND(mesh);
}

TEST(Mesh, KitSeesBrokenBallsAndLinks) {
  Stl_Maillage mesh;
  build_cube(mesh);
  link_all(mesh);
  Stl_Triangle *t = live_triangles(mesh)[3];
  const std::uintptr_t saved = t->neighbour[1];
  // Triangle 3 is (5, 7, 8) and triangle 7 is (2, 7, 6): they share point 7 but no edge, so this
  // link cannot be right.
  t->neighbour[1] = cln_make_link(live_triangles(mesh)[7], 0);
  EXPECT_FALSE(cln_test::check_mesh(mesh).empty());
  t->neighbour[1] = saved;
  Stl_Point *p = t->vertex[0];
  Stl_BallNode *head = p->ball;
  // The node is bypassed, not released, so storing the old head again restores the ball exactly.
  p->ball = head->next;  // drop one ball entry
  EXPECT_FALSE(cln_test::check_mesh(mesh).empty());
  p->ball = head;
  EXPECT_SOUND(mesh);
}

TEST(Mesh, KitChecksGhostRings) {
  Stl_Maillage mesh;
  for (int i = 0; i < 3; ++i) mesh.addNumberedPoint(i + 1, kCubePoints[i]);
  const int tri[3] = {1, 2, 3};
  ASSERT_GT(mesh.addNumberedTriangleInDomain(tri), 0);
  Stl_Triangle *t = live_triangles(mesh)[0];
  Stl_Triangle *ghosts[3];
  for (int k = 0; k < 3; ++k) {
    // Ghost k faces edge k of t. Its vertices 1 and 2 are the ends of that edge in reverse order,
    // so its edge 0 runs against the edge of t, as between two real neighbours.
    Stl_Triangle *g = ghosts[k] = cln_pool_new<Stl_Triangle>(&mesh.triangles);
    g->vertex[1] = t->vertex[kPrev[k]];
    g->vertex[2] = t->vertex[kNext[k]];
    g->flags = -1 * 128;
    g->neighbour[0] = cln_make_link(t, k);
    t->neighbour[k] = cln_make_link(g, 0);
    mesh.linkTriangleVertices(g);  // a ghost joins the balls of its vertices 1 and 2
  }
  // Each link joins two ghosts, so all three must exist first. Ghosts 0 and 1 meet at vertex 2 of
  // t, which is vertex 1 of ghost 0 and vertex 2 of ghost 1; hence edge 2 of one is tied to edge 1
  // of the next.
  for (int k = 0; k < 3; ++k) {
    ghosts[k]->neighbour[2] = cln_make_link(ghosts[kNext[k]], 1);
    ghosts[kNext[k]]->neighbour[1] = cln_make_link(ghosts[k], 2);
  }
  EXPECT_SOUND(mesh);
  EXPECT_EQ(cln_tri_first_outside_neighbour(t), 1);
  ghosts[1]->neighbour[2] = 0;
  EXPECT_FALSE(cln_test::check_mesh(mesh).empty());
}

TEST(Mesh, TriangleWithAMissingPointIsReleased) {
  Stl_Maillage mesh;
  build_cube(mesh);
  const std::uint64_t live = mesh.triangles.liveCount;
  // The unknown number comes last here and first below, so neither slot may leave a half-linked
  // triangle: the pool slot goes back and points 1 and 2 gain no ball entry.
  const int missing[3] = {1, 2, 99};
  EXPECT_EQ(mesh.addNumberedTriangleInDomain(missing), 0);
  EXPECT_EQ(mesh.triangles.liveCount, live);
  EXPECT_EQ(mesh.triangleCount, 12);
  EXPECT_EQ(ball_size(point_number(mesh, 1)), 5);  // the cube's own triangles only
  EXPECT_SOUND(mesh);
  const int first_missing[3] = {99, 1, 2};
  EXPECT_EQ(mesh.addNumberedTriangleInDomain(first_missing), 0);
  EXPECT_SOUND(mesh);
}

TEST(Mesh, ClearAndRebuildReuseTheChunks) {
  Stl_Maillage mesh;
  build_cube(mesh);
  std::vector<Stl_Triangle *> before = live_triangles(mesh);
  Stl_Point *p1 = point_number(mesh, 1);
  mesh.clear();
  EXPECT_EQ(mesh.triangleCount, 0);
  // With 0 the very next allocation fails, so the rebuild succeeds only on chunks that clear()
  // kept. The hook is switched off before live_triangles, whose vector allocates.
  qv_test::fail_allocation_after(0);
  build_cube(mesh);
  qv_test::fail_allocation_after(-1);
  EXPECT_FALSE(qv_test::allocation_failed());
  EXPECT_EQ(live_triangles(mesh), before);
  EXPECT_EQ(point_number(mesh, 1), p1);
  EXPECT_SOUND(mesh);
}

TEST(Mesh, LargeBuildFailsCleanlyOnEveryAllocation) {
  constexpr int n = 72;  // 2 x 71 x 71 = 10082 triangles
  int runs = qv_test::for_each_allocation_failure(
      [] {
        try {
          // Declared inside the try block, so a half-built mesh is destroyed before the handler
          // looks at the error.
          Stl_Maillage mesh;
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
              const double at[3] = {double(i), double(j), 0};
              mesh.addNumberedPoint(j * n + i + 1, at);
            }
          for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i) {
              // Points are numbered row by row from 1. The first square has a = 1, b = 2, c = 74
              // and d = 73, split along a-c into (1, 2, 74) and (1, 74, 73), which turn the same
              // way.
              const int a = j * n + i + 1, b = a + 1, c = a + n + 1, d = a + n;
              const int t1[3] = {a, b, c}, t2[3] = {a, c, d};
              mesh.addNumberedTriangleInDomain(t1);
              mesh.addNumberedTriangleInDomain(t2);
            }
          EXPECT_EQ(mesh.triangleCount, 2 * (n - 1) * (n - 1));
          EXPECT_SOUND(mesh);
        } catch (const cln_error &e) {
          EXPECT_STREQ(e.text, "not enough memory");
        }
      },
      [] {});
  EXPECT_GT(runs, 3);
}

// Codes 1 and 2 keep the partner's link in the zone word; a code k from 3 up is stored as 4k - 9,
// so 3, 4 and 7 become 3, 7 and 19, each 3 modulo 4. Writing over an existing code follows a
// priority: 1 and 2 stay, an equal code stays, and two different codes above 2 merge into 5, as 3
// over 4 does.
TEST(Mesh, ZoneLinkWords) {
  Stl_Triangle partner{};
  struct Case {
    std::uintptr_t before;
    int code;
    int decoded;
  } cases[] = {
      {0, 0, 0}, {0, 1, 1}, {0, 2, 2},                          // codes with a partner
      {0, 3, 3}, {0, 4, 4}, {0, 7, 7},                          // over code 0: 4k - 9
      {4 * 4 - 9, 4, 4},                                        // over itself
      {cln_make_link(&partner, 1), 4, 1},                       // never over 1 or 2
      {cln_make_link(&partner, 2), 3, 2},
      {4 * 4 - 9, 3, 5}, {4 * 6 - 9, 4, 5},                     // two codes above 2
  };
  for (const Case &c : cases) {
    Stl_Triangle t{};
    t.zoneWord = c.before;
    cln_tri_set_link_code(&t, &partner, c.code);
    EXPECT_EQ(cln_tri_link_code(&t), c.decoded) << c.before << " " << c.code;
    if (c.code <= 2) {
      EXPECT_EQ(cln_link_triangle(t.zoneWord), &partner);
    }
    if (c.before == 0 && c.code >= 3) {
      EXPECT_EQ(t.zoneWord, static_cast<std::uintptr_t>(4 * c.code - 9));
    }
  }
}

TEST(Mesh, FlipOrientationKeepsBallsConsistent) {
  Stl_Maillage mesh;
  build_cube(mesh);
  Stl_Triangle *t = live_triangles(mesh)[0];
  Stl_Point *a = t->vertex[1], *b = t->vertex[2];
  t->edgeTag[1] = 11, t->edgeTag[2] = 22;
  t->edgeFlags[1] = 1, t->edgeFlags[2] = 2;
  // Edge 0 keeps its place while vertices 1 and 2 change places, so edges 1 and 2 swap too. Their
  // tags and flags must move along to stay on the same pair of points: slot 1 ends with 22 and
  // slot 2 with flag 1. The ball nodes hold vertex indices and have to follow as well.
  Stl_Triedge(t, 0).flipOrientation(mesh);
  EXPECT_EQ(t->vertex[1], b);
  EXPECT_EQ(t->vertex[2], a);
  EXPECT_EQ(t->edgeTag[1], 22);
  EXPECT_EQ(t->edgeFlags[2], 1);
  EXPECT_SOUND(mesh);
}

TEST(Mesh, BallOperations) {
  Stl_Maillage mesh;
  // The warning for the refused triangle at the end of this test is read back from this report.
  Stl_Report::install(&mesh, nullptr, nullptr, nullptr, nullptr, nullptr);
  mesh.setLevels(3, 0);
  build_cube(mesh);
  link_all(mesh);
  std::vector<Stl_Triangle *> tris = live_triangles(mesh);
  Stl_Point *p1 = point_number(mesh, 1);

  // Take the umbrella of point 1 out of its ball, then put it back.
  Stl_VertexFan fan{};
  Stl_Triangle *t = p1->ball->triangle;
  const int index = static_cast<int>(p1->ball->index);
  // Edge kPrev[i] starts at vertex i: for index 0 that is edge 2, running from vertex 0 to vertex
  // 1. Start triangle and index must be read from the ball now, since unlinking the closed
  // umbrella of five triangles empties it; afterwards the fan is what leads back to them.
  fan.start = t, fan.startEdge = kPrev[index];  // edge starting at point 1
  mesh.unlinkVertexUmbrella(fan);
  EXPECT_EQ(p1->ball, nullptr);
  EXPECT_FALSE(cln_test::check_mesh(mesh).empty());
  mesh.linkVertexUmbrella(fan);
  EXPECT_EQ(ball_size(p1), 5);
  EXPECT_SOUND(mesh);

  // Detach and relink one triangle.
  Stl_Triangle *u = tris[5];
  mesh.detachTriangleFromVertices(u);
  EXPECT_FALSE(cln_test::check_mesh(mesh).empty());
  mesh.linkTriangleVertices(u);
  EXPECT_SOUND(mesh);
  // Linking puts the new node at the head of each ball, so u is now first at its three vertices.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(u->vertex[k]->ball->triangle, u);

  // Duplicate nodes: only the first goes.
  mesh.linkEdgeStartVertex(u, 2);  // node (u, 0) again on vertex 0
  EXPECT_EQ(mesh.unlinkVertexTriangle(u, 2), 1);
  EXPECT_SOUND(mesh);
  Stl_Point *p8 = point_number(mesh, 8);
  const bool uses8 = u->vertex[0] == p8 || u->vertex[1] == p8 || u->vertex[2] == p8;
  ASSERT_FALSE(uses8);
  EXPECT_EQ(mesh.unlinkTriangleFromPoint(u, p8), 0);  // not one of its vertices
  EXPECT_EQ(mesh.unlinkTriangleFromPoint(u, u->vertex[1]), 1);
  mesh.linkVertexItem(u->vertex[1], u, 1);
  EXPECT_SOUND(mesh);

  // A released slot is refused with a warning.
  Stl_Triangle *released = cln_pool_new<Stl_Triangle>(&mesh.triangles);
  released->markReleased();
  mesh.linkTriangleVertices(released);
  EXPECT_NE(mesh.report->warningTypes, nullptr);
  EXPECT_STREQ(mesh.report->warningTypes->name, "Tvalid");
  cln_pool_release(&mesh.triangles, released);
  EXPECT_SOUND(mesh);
}

TEST(Mesh, MarksDuplicatesAndNeighbours) {
  Stl_Maillage mesh;
  build_cube(mesh);
  link_all(mesh);
  std::vector<Stl_Triangle *> tris = live_triangles(mesh);
  Stl_Triangle *t = tris[0];
  cln_tri_mark_required(t);
  EXPECT_EQ(t->edgeFlags[0], 0x14);
  EXPECT_EQ(t->edgeFlags[1], 0x10);
  EXPECT_EQ(cln_tri_required_score(t, 1), 8 + 6 + 3);
  EXPECT_EQ(cln_tri_find_duplicate(t), nullptr);
  const int reversed[3] = {kCubeTriangles[0][0], kCubeTriangles[0][2], kCubeTriangles[0][1]};
  mesh.addNumberedTriangleInDomain(reversed);
  EXPECT_NE(cln_tri_find_duplicate(t), nullptr);
  EXPECT_EQ(cln_tri_first_outside_neighbour(t), 0);

  // Quad codes: t pairs with its neighbour across edge 1.
  Stl_Triangle *partner = cln_link_triangle(t->neighbour[1]);
  const int back = cln_link_edge(t->neighbour[1]);
  t->flags |= 2;                // first half, partner across edge 1
  partner->flags |= 4;          // second half
  Stl_Triangle *other = cln_link_triangle(partner->neighbour[(back + 1) % 3]);
  other->flags |= 1 + 0;        // an unrelated code on another neighbour
  cln_tri_clear_edge_marks(partner);
  EXPECT_EQ(partner->flags & kTriQuadMask, 0);
  EXPECT_EQ(t->flags & kTriQuadMask, 0);
  EXPECT_EQ(other->flags & kTriQuadMask, 1);
  EXPECT_SOUND(mesh);

  // Turning around a vertex of the closed cube comes back: budget 0.
  Stl_Triedge cursor(t, 0);
  EXPECT_EQ(cursor.turnToNullLink(), 0);
  EXPECT_EQ(cursor.triangle, t);
}

TEST(Mesh, HooksFarPointsAndRegions) {
  Stl_Maillage mesh;
  // Two different nonzero tags, 4 and 9, give a new tag; equal tags give that tag, and a zero tag
  // gives way to the other one.
  EXPECT_EQ(mesh.compositeTag(0, 1, 4, 2, 9), 123);
  EXPECT_EQ(mesh.compositeTag(0, 1, 4, 1, 4), 4);
  EXPECT_EQ(mesh.compositeTag(0, 1, 0, 2, 9), 9);
  EXPECT_EQ(mesh.compositeTag(0, 1, 4, 2, 0), 4);
  EXPECT_EQ(mesh.newTag(5), 10005);
  build_cube(mesh);
  EXPECT_EQ(mesh.checkPointCoordinates(), 0);
  point_number(mesh, 3)->x = 2e20f;
  EXPECT_EQ(mesh.checkPointCoordinates(), 1);
  // Put back before the grid is built, whose box covers just the unit cube.
  point_number(mesh, 3)->x = 1;

  link_all(mesh);
  std::vector<Stl_Triangle *> tris = live_triangles(mesh);
  for (int i = 0; i < 4; ++i) tris[i]->tag = 7;  // bottom and top faces
  cln_pool region{};
  cln_pool_init(&region, 8, 16);
  // The top face has tag 7 too but does not touch the bottom one, so a region spreads through
  // neighbours and not by tag alone. It needs the links from link_all.
  EXPECT_EQ(cln_pool_collect_tag_region(&region, cln_make_link(tris[0], 0), 0), 2);  // the bottom face
  EXPECT_EQ(cln_pool_collect_tag_region(&region, cln_make_link(tris[0], 0), 1), 1);
  for (Stl_Triangle *t : tris) EXPECT_EQ(t->flags & kTriVisited, 0);
  cln_pool_free(&region);

  mesh.grid.build({0, 1, 0, 1, 0, 1, 8}, 0.01);
  mesh.rebuildPointGrid(0.01);
  EXPECT_EQ(mesh.grid.count, 8);
  cln_point_copy q;
  cln_point_copy_init(&q, point_number(mesh, 7));
  EXPECT_EQ(mesh.grid.findNearest(q, 3), point_number(mesh, 7));
  // The query now lies at (1, 1, 0.5), half a unit from points 3 and 7 and far beyond the 0.01
  // tolerance.
  q.point.z -= 0.5f;
  EXPECT_EQ(mesh.grid.findNearest(q, 3), nullptr);
}

TEST(Mesh, DebugFilesOnlyInDebugMode) {
  EXPECT_EQ(cln_debug_file_open(nullptr, "voisin.txt", "a+"), nullptr);
  EXPECT_EQ(cln_debug_file_open("", "voisin.txt", "a+"), nullptr);
  EXPECT_EQ(cln_debug_file_open(".", "../voisin.txt", "a+"), nullptr);
  const std::string longName(5000, 'n');
  EXPECT_EQ(cln_debug_file_open(".", longName.c_str(), "a+"), nullptr);
  // The output rule: a link reaches its target, which is written; a pipe is
  // refused without waiting for a reader.
  ASSERT_EQ(::symlink("target.txt", "voisin.txt"), 0);
  std::FILE *linked = cln_debug_file_open(".", "voisin.txt", "a+");
  ASSERT_NE(linked, nullptr);
  std::fclose(linked);
  EXPECT_TRUE(std::filesystem::is_symlink("voisin.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file("target.txt"));
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  EXPECT_EQ(cln_debug_file_open(".", "pipe.txt", "a+"), nullptr);
  std::FILE *f = cln_debug_file_open(".", "other.txt", "a+");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST(Frames, TriangleFrames) {
  Stl_Point p[3] = {};
  p[0].x = 0, p[0].y = 0;
  p[1].x = 2, p[1].y = 0;
  p[2].x = 0, p[2].y = 1;
  Stl_Triangle t{};
  for (int k = 0; k < 3; ++k) t.vertex[k] = &p[k];
  cln_frame f{};
  // Edge 2 runs from vertex 0 to vertex 1 along x; vertex 2 lies above it.
  ASSERT_EQ(cln_load_triangle_frame(&f, Stl_Triedge(&t, 2)), 0);
  EXPECT_NEAR(f.U[0], 1, 1e-15);
  EXPECT_NEAR(f.N[2], 1, 1e-15);
  EXPECT_GT(f.W[1], 0);  // into the triangle
  // Both orientations point into the triangle.
  std::swap(t.vertex[0], t.vertex[1]);
  ASSERT_EQ(cln_load_triangle_frame(&f, Stl_Triedge(&t, 2)), 0);
  EXPECT_GT(f.W[1], 0);

  // After the swap, vertex 0 of t is p[1], so vertices 0 and 2 now coincide and the triangle has
  // no area.
  p[2] = p[1];  // degenerate
  EXPECT_EQ(cln_load_triangle_frame(&f, Stl_Triedge(&t, 2)), 1);
  EXPECT_EQ(f.degenerate, 1);

  cln_frame untouched{};
  untouched.U[0] = 42;
  t.vertex[1] = nullptr;
  // A missing vertex makes the load return before it writes, so the 42 survives; callers must
  // check the result, as the frame may hold old values.
  EXPECT_EQ(cln_load_triangle_frame(&untouched, Stl_Triedge(&t, 2)), 1);
  EXPECT_EQ(untouched.U[0], 42);
  // The initialising form clears it first.
  EXPECT_EQ(cln_triangle_frame_init(&untouched, Stl_Triedge(&t, 2)), 1);
  EXPECT_EQ(untouched.U[0], 0);
  t.vertex[1] = &p[0];
  p[2].y = 1;
  EXPECT_EQ(cln_triangle_frame_init(&untouched, Stl_Triedge(&t, 2)), 0);
  // Squared because the sign depends on the vertex order: (2, 0), (0, 0), (2, 1) turns clockwise,
  // so the normal points down.
  EXPECT_NEAR(untouched.N[2] * untouched.N[2], 1, 1e-15);

  Stl_Triangle other{};
  Stl_Point q[3] = {};
  q[0].x = 0, q[1].x = 1, q[2].y = 1;
  for (int k = 0; k < 3; ++k) other.vertex[k] = &q[k];
  // One edge taken twice spans no plane and is refused; edges 2 and 0 meet at an angle and do.
  EXPECT_EQ(cln_frame_from_two_edges(&f, Stl_Triedge(&other, 2), Stl_Triedge(&other, 2)), 1);  // parallel
  EXPECT_EQ(cln_frame_from_two_edges(&f, Stl_Triedge(&other, 2), Stl_Triedge(&other, 0)), 0);
}

TEST(Marks, CircleMeasure) {
  const double u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, o[3] = {0, 0, 0};
  const double a[3] = {1, 0, 0}, b[3] = {2, 0, 0}, c[3] = {-1, 0, 0}, d[3] = {1, 1, 0};
  // Points in line with o have no circle and get fixed answers: 2000 when a and b lie on the same
  // side of o, 0 when on opposite sides. For o, a and d the result equals the radius of the circle
  // through them, centred at (0.5, 0.5).
  EXPECT_EQ(cln_circle_measure(u, v, o, a, b), 2000);
  EXPECT_EQ(cln_circle_measure(u, v, o, a, c), 0);
  EXPECT_NEAR(cln_circle_measure(u, v, o, a, d), std::sqrt(2.0) / 2, 1e-12);
}

}  // namespace
