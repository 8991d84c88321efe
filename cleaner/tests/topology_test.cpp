/*
 * Checks the connectivity layer of the surface mesh on small shapes whose counts can be worked out
 * by hand. Free edges are closed by ghost triangles, recognised by a null first vertex, and each
 * edge can carry a record shared by its two sides. The tests build a mesh, run one operation on
 * links, ghosts or records, then compare the counts and often check the whole mesh. Directed edges
 * and vertex fans are cursors that walk this structure and change as they move, so they are set
 * again before a new walk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// A released record stays in its pool with another status, so walking the pool is not enough: only
// status 0 counts as in use.
int records_in_use(Stl_Maillage &mesh) {
  int n = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.edgeRecords);
  while (auto *r = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it))) n += r->status == 0 ? 1 : 0;
  return n;
}

// The unit cube, outward oriented.
void cube(Stl_Maillage &mesh) {
  // Vertex numbers start at 1. Each side is split into two triangles, listed side by side, so the
  // first two are the bottom face.
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7},
         {4, 1, 5}, {4, 5, 8}});
  link_opposite(mesh);
}

void lone_triangle(Stl_Maillage &mesh) { build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}}); }

// Edge k lies opposite corner k and runs from corner k + 1 to corner k + 2. The ghost across it is
// linked by its own edge 0 and starts at the end of edge k, so it runs the edge the other way.
TEST(Ghosts, SingleTriangleGetsARingOfThreeAndAChainedCycle) {
  Stl_Maillage mesh;
  lone_triangle(mesh);
  mesh.collectFreeEdges(0);
  Stl_Triangle *t = real_triangles(mesh)[0];
  const auto g = ghosts(mesh);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(records_in_use(mesh), 3);
  for (int k = 0; k < 3; ++k) {
    const Stl_Triangle *h = cln_link_triangle(t->neighbour[k]);
    ASSERT_TRUE(h && !h->vertex[0]);
    EXPECT_EQ(cln_link_edge(t->neighbour[k]), 0);
    EXPECT_EQ(h->vertex[1], t->vertex[kPrev[k]]);
    EXPECT_EQ(h->domain(), -1);
    // Both sides refer to the same record; the low bit of the word tells the ghost's side from the
    // triangle's.
    EXPECT_EQ(h->edgeWord[0], t->edgeWord[k] | 1);
  }
  EXPECT_SOUND(mesh);
  mesh.chainFreeEdgeRecords();
  for (int k = 0; k < 3; ++k) {
    auto *r = Stl_EdgeRef::fromWord(t->edgeWord[k]).record;
    // The free edge after edge k (starting at its end) is edge next(k) of the same triangle.
    const auto *next = Stl_EdgeRef::fromWord(t->edgeWord[kNext[k]]).record;
    // chain[0] leads forward along the contour and chain[1] back, so the two must mirror each
    // other.
    EXPECT_EQ(r->chain[0], reinterpret_cast<std::uintptr_t>(next));
    EXPECT_EQ(next->chain[1], reinterpret_cast<std::uintptr_t>(r));
  }
}

TEST(Ghosts, ClosedSurfaceGetsNothing) {
  Stl_Maillage mesh;
  cube(mesh);
  mesh.collectFreeEdges(0);
  EXPECT_EQ(records_in_use(mesh), 0);
  EXPECT_TRUE(ghosts(mesh).empty());
  EXPECT_SOUND(mesh);
}

// The three free edges always carry records. With the small value the three joints between
// neighbouring ghosts get one as well, making 6; with the large one they get none.
TEST(Ghosts, SharpTurnsGetGhostToGhostRecords) {
  for (const double value : {1e-9, 1e6}) {
    Stl_Maillage mesh;
    lone_triangle(mesh);
    mesh.createFreeEdge(value);
    EXPECT_EQ(records_in_use(mesh), value < 1 ? 6 : 3);
    EXPECT_SOUND(mesh);
  }
}

TEST(Ghosts, RebuildReleasesOldGhostsAndRelinks) {
  Stl_Maillage mesh;
  grid(mesh, 3);
  mesh.collectFreeEdges(0);
  // A grid of 3 by 3 squares has 4 * 3 = 12 border edges, one ghost for each.
  EXPECT_EQ(ghosts(mesh).size(), 12u);
  mesh.collectFreeEdges(0);  // a second pass releases the first ghosts
  EXPECT_EQ(ghosts(mesh).size(), 12u);
  EXPECT_EQ(records_in_use(mesh), 12);
  EXPECT_SOUND(mesh);
  mesh.chainFreeEdgeRecords();
  Stl_DirEdge d;
  const auto g = ghosts(mesh);
  d.set(g[0]->neighbour[0]);
  EXPECT_EQ(Stl_DirEdge::contourEdgeCount(d), 12);
  // Unlinked edges 0 come back through the neighbour matching.
  for (Stl_Triangle *t : real_triangles(mesh)) {
    const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[0]);
    // Both sides of the link are cleared together, since a link left on one side only would make
    // the mesh inconsistent.
    if (n.triangle && n.triangle->real()) t->neighbour[0] = n.triangle->neighbour[n.edge] = 0;
  }
  EXPECT_GT(mesh.relinkTriangles(1), 0);
  EXPECT_TRUE(ghosts(mesh).empty());
  const auto problems = check_mesh(mesh);
  EXPECT_TRUE(problems.empty()) << describe(problems);
}

// The 32 triangles are all listed by their edge 1, whether or not it is free, yet the result is
// just the 16 border edges of the grid. Running the same list again must add nothing.
TEST(Ghosts, FromAListOnceOnly) {
  Stl_Maillage mesh;
  grid(mesh, 4);
  cln_pool list;
  cln_pool_init(&list, 8, 64);
  for (Stl_Triangle *t : real_triangles(mesh)) *static_cast<std::uintptr_t *>(cln_pool_alloc(&list)) = cln_make_link(t, 1);
  mesh.createFreeEdge1(&list);
  EXPECT_EQ(ghosts(mesh).size(), 16u);
  EXPECT_SOUND(mesh);
  mesh.createFreeEdge1(&list);
  EXPECT_EQ(ghosts(mesh).size(), 16u);
  // Ghosts must end without flags, whatever was set on them during the walk.
  for (Stl_Triangle *g : ghosts(mesh)) EXPECT_EQ(g->flags, 0);
  cln_pool_free(&list);
}

TEST(Ghosts, LongContourEndsWithLoopWarningKeepingTheGhosts) {
  Stl_Maillage mesh;
  recorder rec(mesh);
  // A strip of 5000 squares: one contour of 10002 free edges.
  std::vector<point3> points;
  std::vector<tri3> tris;
  const int n = 5000;
  for (int i = 0; i <= n; ++i) points.push_back({double(i), 0, 0}), points.push_back({double(i), 1, 0});
  for (int i = 0; i < n; ++i) {
    // a and b are the lower and upper points of column i, c and d those of the next. For i = 0
    // they are 1, 2, 3, 4, and the triangles (1,3,4) and (1,4,2) share the diagonal 1-4.
    const int a = 2 * i + 1, b = a + 1, c = a + 2, d = a + 3;
    tris.push_back({a, c, d}), tris.push_back({a, d, b});
  }
  build(mesh, points, tris);
  link_opposite(mesh);
  cln_pool list;
  // The list holds a single link, so the contour has to be followed from there. The walk gives up
  // after 9999 of the 10002 edges, warns once and leaves the ghosts already made.
  cln_pool_init(&list, 8, 64);
  *static_cast<std::uintptr_t *>(cln_pool_alloc(&list)) = cln_make_link(real_triangles(mesh)[0], 0);
  mesh.createFreeEdge1(&list);
  EXPECT_EQ(rec.count("loop"), 1);
  EXPECT_TRUE(rec.said("loop createFreeEdge1"));
  EXPECT_EQ(ghosts(mesh).size(), 9999u);
  cln_pool_free(&list);
}

// A walk returns -1 when it stops on a bound edge and moves the cursor there. From edge 0 the next
// is edge 1 and the previous edge 2.
TEST(Walks, BoundEdgesOfASingleTriangle) {
  Stl_Maillage mesh;
  lone_triangle(mesh);
  Stl_Triangle *t = real_triangles(mesh)[0];
  Stl_DirEdge d;
  d.set(cln_make_link(t, 0));
  EXPECT_EQ(d.nextBoundEdge(), -1);
  EXPECT_EQ(d.triangle, t);
  EXPECT_EQ(d.edge, 1);
  d.set(cln_make_link(t, 0));
  EXPECT_EQ(d.prevBoundEdge(), -1);
  EXPECT_EQ(d.edge, 2);
  mesh.collectFreeEdges(0);  // ghosts count as outside
  d.set(cln_make_link(t, 0));
  EXPECT_EQ(d.nextBoundEdge(), -1);
  EXPECT_EQ(d.edge, 1);
  d.set(cln_make_link(t, 0));
  EXPECT_EQ(Stl_DirEdge::contourEdgeCount(d), 3);
  EXPECT_EQ(d.nextMarkedEdge(), -1);  // the turned edge carries a record
  EXPECT_EQ(d.edge, 1);
}

// Around a closed fan there is no bound edge to find. The step budget is what ends the walk, with
// a return of 0 and steps at -1.
TEST(Walks, ClosedFanSpendsItsBudget) {
  Stl_Maillage mesh;
  cube(mesh);
  Stl_DirEdge d;
  d.set(cln_make_link(real_triangles(mesh)[0], 0));
  EXPECT_EQ(d.nextBoundEdge(), 0);
  EXPECT_EQ(d.steps, -1);
  d.set(cln_make_link(real_triangles(mesh)[0], 0));
  EXPECT_EQ(d.nextNullLinkEdge(), 0);
  d.set(cln_make_link(real_triangles(mesh)[0], 0));
  EXPECT_EQ(d.nextZoneBoundEdge(), 0);  // no zone mark: no move
  EXPECT_EQ(d.edge, 0);
  d.set(cln_make_link(real_triangles(mesh)[0], 0));
  EXPECT_EQ(d.nextMarkedEdgeManifold(), 0);
}

TEST(Walks, MeasuresOnDirectedEdges) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  auto t = real_triangles(mesh);
  Stl_DirEdge a;
  a.set(cln_make_link(t[0], 0));
  Stl_DirEdge b = a;
  b.dir = -1;
  EXPECT_NEAR(Stl_DirEdge::directionCos(a, a), 1, 1e-12);
  EXPECT_NEAR(Stl_DirEdge::directionCos(a, b), -1, 1e-12);
  // Square (1, 0), first triangle (1,0) (2,0) (2,1): its edge 2 runs (1,0) -> (2,0) on the border.
  Stl_DirEdge bottom;
  bottom.set(cln_make_link(t[2], 2));
  ASSERT_EQ(bottom.origin(), point(mesh, 2));
  // The border runs straight through (1, 0), from (0, 0) to (2, 0), so the deviation is 0. The
  // cursor must also come back unmoved.
  EXPECT_NEAR(Stl_DirEdge::vertexDeviation(bottom), 0, 1e-12);
  EXPECT_EQ(bottom.triangle, t[2]);
  EXPECT_EQ(bottom.edge, 2);
  Stl_DirEdge inner;
  // Edge 1 of the first triangle is the diagonal of its square, which is no border edge, hence -1;
  // an unset edge gives 0.
  inner.set(cln_make_link(t[0], 1));
  EXPECT_EQ(Stl_DirEdge::vertexDeviation(inner), -1);
  Stl_DirEdge none;
  EXPECT_EQ(Stl_DirEdge::vertexDeviation(none), 0);
}

// All four vertices coincide, so no edge has a direction, and the turn must still end. The
// expected value is about 4.709 and uses the literal 6.28: a full 2 pi would differ by about
// 0.003, far beyond the tolerance.
TEST(Walks, OpeningAngleEndsOnADegenerateFan) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{1, 2, 3}, {1, 3, 4}, {1, 4, 2}, {2, 4, 3}});
  link_opposite(mesh);
  Stl_DirEdge d;
  d.set(cln_make_link(real_triangles(mesh)[0], 0));
  const double angle = d.openingAngle(Stl_Triedge(real_triangles(mesh)[1], 0));
  EXPECT_NEAR(angle, 6.28 - std::acos(0.0), 1e-12);
}

TEST(Fans, MeasuresAroundAVertex) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  mesh.refreshAllNormals();
  Stl_Point *inner = point(mesh, 5);  // (1, 1)
  Stl_VertexFan fan{};
  // The ball entry gives a triangle and the vertex's corner i in it. Edge kPrev[i] is the one
  // leaving that corner: for corner 0 it is edge 2, running from corner 0 to corner 1.
  fan.startAt(cln_make_link(inner->ball->triangle, kPrev[inner->ball->index]));
  EXPECT_NEAR(fan.angleSum(), 2 * std::numbers::pi, 1e-9);
  EXPECT_EQ(fan.foldTriangle, nullptr);
  double centre[3];
  ASSERT_TRUE(fan.ringCentroid(centre));
  EXPECT_NEAR(centre[0], 1, 1e-9);
  EXPECT_NEAR(centre[1], 1, 1e-9);
  EXPECT_EQ(fan.refreshNormals(0.5), 0);
  EXPECT_FLOAT_EQ(fan.start->normal[2], 1.0f);
  // Measuring moves the fan's cursor, so it is put back on its start before each new measure.
  fan.startAt(cln_make_link(fan.start, fan.startEdge));
  fan.scanEdges();
  EXPECT_NEAR(fan.longestEdge, std::sqrt(2.0), 1e-6);
  const double up[3] = {0, 0, 1}, side[3] = {1, 0, 0};
  fan.startAt(cln_make_link(fan.start, fan.startEdge));
  // The result is a cosine: 1 against the grid's own normal, 0 against a direction lying in its
  // plane.
  EXPECT_NEAR(fan.maxNormalDeviation(up), 1, 1e-6);
  fan.startAt(cln_make_link(fan.start, fan.startEdge));
  EXPECT_NEAR(fan.maxNormalDeviation(side), 0, 1e-6);
  // A border vertex: an open fan.
  Stl_Point *border = point(mesh, 2);  // (1, 0)
  Stl_VertexFan open{};
  open.startAt(cln_make_link(border->ball->triangle, kPrev[border->ball->index]));
  // On an open fan the result is 1e20, which no cosine can reach. The cursor is back at its start
  // and the fan is marked inactive, after which the angle sum gives -1.
  EXPECT_EQ(open.maxNormalDeviation(up), 1e20);
  EXPECT_EQ(open.current, open.start);
  EXPECT_EQ(open.edge, open.startEdge);
  EXPECT_EQ(open.active, -1);
  EXPECT_EQ(open.angleSum(), -1);
  EXPECT_EQ(mesh.collapseDeviation(inner->ball->triangle, kPrev[inner->ball->index]), 0);
}

TEST(Fans, CleanPointReplacesAMergedVertex) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  Stl_Point *merged = point(mesh, 5), *survivor = point(mesh, 6);
  Stl_Triangle *t = merged->ball->triangle;
  const int before = ball_size(survivor);
  EXPECT_EQ(mesh.cleanPoint(t, 0), 0);  // nothing merged yet
  // workPtr names the vertex that takes over from a merged one; as long as it is null, cleanPoint
  // changes nothing and returns 0.
  merged->workPtr = survivor;
  EXPECT_EQ(mesh.cleanPoint(t, 0), 1);
  EXPECT_EQ(merged->ball, nullptr);
  // The inner vertex belongs to 6 triangles and all of these entries move over, including those of
  // the two triangles that already touch the survivor.
  EXPECT_EQ(ball_size(survivor), before + 6);
  EXPECT_SOUND(mesh);
}

TEST(Fans, FreeBordReleasesTheGhostAndItsRecord) {
  Stl_Maillage mesh;
  recorder rec(mesh);
  lone_triangle(mesh);
  mesh.collectFreeEdges(0);
  Stl_Triangle *t = real_triangles(mesh)[0];
  // The record is fetched first because the edge no longer leads to it once the ghost is gone.
  auto *record = Stl_EdgeRef::fromWord(t->edgeWord[0]).record;
  Stl_DirEdge d;
  d.set(cln_make_link(t, 0));
  mesh.freeBord(d);
  EXPECT_EQ(t->neighbour[0], 0u);
  EXPECT_EQ(ghosts(mesh).size(), 2u);
  EXPECT_EQ(record->status, static_cast<std::int32_t>(kFreedMark));
  EXPECT_EQ(records_in_use(mesh), 2);
  mesh.freeBord(d);  // already open: nothing more
  EXPECT_EQ(records_in_use(mesh), 2);
  // This triangle does not come from the mesh, so the call must report it by a message.
  Stl_Triangle outside{};
  d.triangle = &outside;
  mesh.freeBord(d);
  EXPECT_TRUE(rec.said("freeBord"));
}

// After filling, the ghosts have domain 0 instead of -1 and carry no records. Link 2 of each leads
// to the next one, whose link 1 leads back.
TEST(Fans, FillContourCornerRingsTheHole) {
  Stl_Maillage mesh;
  lone_triangle(mesh);
  mesh.collectFreeEdges(0);
  Stl_Triangle *t = real_triangles(mesh)[0];
  mesh.fillContourCorner(t, 0);
  const auto ring = ghosts(mesh);
  ASSERT_EQ(ring.size(), 3u);
  for (Stl_Triangle *g : ring) {
    EXPECT_EQ(g->domain(), 0);
    EXPECT_EQ(g->edgeWord[0], 0u);
    const Stl_Triangle *next = cln_link_triangle(g->neighbour[2]);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(cln_link_triangle(next->neighbour[1]), g);
  }
}

}  // namespace

namespace {

TEST(Records, RebuiltByAngleOnSharpAndFreeEdges) {
  Stl_Maillage mesh;
  cube(mesh);
  mesh.rebuildEdgeRecordsByAngle(1, 0.01, 0.5, 0.9);
  EXPECT_EQ(records_in_use(mesh), 12);  // the cube's edges, not its diagonals
  mesh.rebuildEdgeRecordsByAngle(0, 0.01, 0.5, 0.9);  // disabled: unchanged
  EXPECT_EQ(records_in_use(mesh), 12);
  // With the STL header's flag, only edges between two domains keep records.
  auto t = real_triangles(mesh);
  // The domain number sits above the low seven flag bits: the bottom face gets 2 << 7 = 256, the
  // other ten triangles 128.
  for (std::size_t i = 0; i < t.size(); ++i) t[i]->flags = (i < 2 ? 2 : 1) << 7;
  mesh.stlParamsFlag = 1;
  mesh.rebuildEdgeRecordsByAngle(1, 0.01, 0.5, 0.9);
  EXPECT_EQ(records_in_use(mesh), 4);  // the bottom face's border
  Stl_Maillage lone;
  lone_triangle(lone);
  lone.collectFreeEdges(0);
  lone.rebuildEdgeRecordsByAngle(1, 0.01, 0.5, 0.9);
  EXPECT_TRUE(ghosts(lone).empty());
  EXPECT_EQ(records_in_use(lone), 3);
  EXPECT_SOUND(lone);
}

TEST(Records, TagBordersCodesAndMovedRecords) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  auto t = real_triangles(mesh);
  // The first four triangles form the lower row of squares, the other four the upper one.
  for (std::size_t i = 0; i < t.size(); ++i) t[i]->tag = i < 4 ? 3 : 7;
  t[0]->edgeWord[1] = 2;  // a bare code keeps its edge out
  mesh.markTagBorders();
  EXPECT_EQ(records_in_use(mesh), 2);  // the line y = 1 between the two rows
  // Clearing removes code 1 but keeps code 3.
  t[0]->edgeWord[0] = 1, t[0]->edgeWord[1] = 3;
  mesh.clearEdgeCodes();
  EXPECT_EQ(t[0]->edgeWord[0], 0u);
  EXPECT_EQ(t[0]->edgeWord[1], 3u);
  // A record detached from one edge and attached to another.
  Stl_EdgeRecord *r = mesh.createEdgeRecord(t[5], 0);
  // Detaching empties the edge word and marks the record as freed; attaching puts the same record
  // back in use. Side 0 leaves the low bit clear, so the word equals the plain pointer.
  const Stl_EdgeRef ref{r, 0};
  ref.detach();
  EXPECT_EQ(r->status, static_cast<std::int32_t>(kFreedMark));
  EXPECT_EQ(t[5]->edgeWord[0], 0u);
  ref.attach(t[6], 1);
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(t[6]->edgeWord[1], reinterpret_cast<std::uintptr_t>(r));
}

}  // namespace
