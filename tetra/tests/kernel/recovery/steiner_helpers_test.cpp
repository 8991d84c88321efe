// The small routines the Steiner-point stages stand on, each as one table
// of cases: which arcs of a link loop an element touches, how an element
// meets the three walls of a three-face edge, the ball flooded into the
// sectors between walls, the walls ear-cut into twin pairs, a face
// polygon ear-cut between two trial points, an element's faces toggled in
// the table, and the triangle area read the same from every vertex order.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/stpoar.h"
#include "tetra/kernel/recovery/stpofa.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace tetra_test {
namespace {

using qv::tetra::kint;

// Loop entries hold a vertex and a second word the routines do not read.
std::vector<kint> loop_of(const std::vector<kint> &vertices) {
  std::vector<kint> loop;
  for (kint v : vertices) loop.insert(loop.end(), {v, 0});
  return loop;
}

struct SteinerHelpers : SessionTest {};

// The loop 10 .. 15 split by prev 10 (position 1) and next 13 (position
// 4): 11 and 12 inside the arc between them, 14 and 15 outside; the two
// ends themselves are never counted.
TEST_F(SteinerHelpers, LoopArcSidesAsATable) {
  const std::vector<kint> loop = loop_of({10, 11, 12, 13, 14, 15});
  struct Row {
    const char *name;
    std::array<kint, 4> element;
    kint n, result;
  } rows[] = {
      {"one vertex strictly inside each arc", {11, 14, 1, 2}, 6, -10},
      {"two on one arc", {11, 12, 98, 99}, 6, 0},
      {"one on an arc", {15, 97, 98, 99}, 6, 0},
      {"only the arc ends", {10, 13, 98, 99}, 6, 1},
      {"three on the arcs", {11, 12, 14, 99}, 6, 1},
      {"off the loop", {96, 97, 98, 99}, 6, 1},
      {"an empty loop", {11, 14, 1, 2}, 0, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    kint result = 7;
    qv::tetra::tet_loop_arc_sides(k, row.n, loop.data(), row.element.data(), 10, 13, result);
    EXPECT_EQ(result, row.result);
  }
}

// Walls 1, 2, 3 hold 20-22, 30-32 and 40-42; P = 1, prev = 2 and next = 3
// are passed over.
TEST_F(SteinerHelpers, WallContactsAsATable) {
  const std::vector<kint> polygons = loop_of({20, 21, 22, 30, 31, 32, 40, 41, 42});
  struct Row {
    const char *name;
    std::array<kint, 4> q;
    kint answer;
  } rows[] = {
      {"two vertices on wall 1", {20, 21, 1, 2}, 10},
      {"two on wall 3, whatever else", {40, 30, 42, 20}, 10},
      {"one on wall 2 and one on wall 3", {30, 40, 1, 99}, -10},
      {"one on each wall", {20, 30, 40, 1}, 0},
      {"one wall once", {20, 97, 98, 99}, 0},
      {"no wall", {96, 97, 98, 99}, 0},
      {"P, prev and next passed over", {1, 2, 3, 20}, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    kint answer = 7;
    qv::tetra::bulte3(k, 3, 6, 9, polygons.data(), row.q[0], row.q[1], row.q[2], row.q[3], 2, 3, 1, answer);
    EXPECT_EQ(answer, row.answer);
  }
}

// The shell of six elements around the axis (1, 2) of a bipyramid, cut by
// walls (1, 2, ring vertex): two walls leave region -3 empty; four walls
// make four pieces, the fourth keeping -1234.
TEST_F(SteinerHelpers, BallSplitByWalls) {
  tetra_kit::TestMesh m = tetra_kit::wrapped_bipyramid(6, 1.0);
  // Shell element i is (3 + i, 1, 2, 3 + (i + 1) % 6), i = 0..5.
  const std::vector<kint> ball = {1, 2, 3, 4, 5, 6};
  struct Row {
    const char *name;
    std::vector<kint> ring_walls;  // ring vertices v: the wall (1, 2, v)
    std::array<kint, 6> regions;
  } rows[] = {
      {"two walls", {4, 7}, {-1, -2, -2, -2, -1, -1}},
      {"four walls", {4, 5, 6, 7}, {-1, -2, -3, -1234, -1, -1}},
      {"no wall", {}, {-1, -1, -1, -1, -1, -1}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<kint> faces, walls;
    for (kint v : row.ring_walls) {
      faces.insert(faces.end(), {1, v, 3 + v, 0});
      walls.push_back(static_cast<kint>(walls.size()) + 1);
    }
    std::vector<kint> mark(static_cast<std::size_t>(m.ne()) + 1, 0);
    for (kint e : ball) mark[e] = -1234;
    kint stamp = 100;
    qv::tetra::tet_split_ball_by_walls(k, ball.data(), 6, m.elem.data(), m.neig.data(), mark.data(), stamp,
                                       static_cast<kint>(walls.size()), walls.data(), faces.data());
    for (kint e : ball) EXPECT_EQ(mark[e], row.regions[e - 1]) << "element " << e;
    // Outside the ball nothing is marked.
    for (kint e = 7; e <= m.ne(); ++e) EXPECT_EQ(mark[e], 0);
  }
}

// Three walls of 3, 4 and 5 entries: 1, 2 and 3 ears, pairs in polygon
// order, each pair glued through face 4 around the apex np, the first
// ear of a polygon its first three vertices; the entries come back
// positive.
TEST_F(SteinerHelpers, WallsCutIntoTwinPairs) {
  std::vector<kint> polygons = loop_of({20, 21, 22, 30, 31, 32, 33, 40, 41, 42, 43, 44});
  const std::vector<kint> before = polygons;
  const kint np = 50, ne0 = 5, nemax = 40;
  std::vector<kint> elem(4 * nemax, 0), neig(4 * nemax, 0);
  kint ne = ne0, result = 7, first[4] = {0, 0, 0, 0};
  qv::tetra::mapoa3(k, nullptr, nullptr, 0, np, elem.data(), neig.data(), ne, nemax, 3, 7, 12, polygons.data(),
                    first, result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ne, ne0 + 2 * (1 + 2 + 3));
  EXPECT_EQ(first[0], ne0 + 1);
  EXPECT_EQ(first[1], ne0 + 3);
  EXPECT_EQ(first[2], ne0 + 7);
  EXPECT_EQ(first[3], ne0 + 13);
  EXPECT_EQ(polygons, before);
  const kint firsts[3][3] = {{20, 21, 22}, {30, 31, 32}, {40, 41, 42}};
  for (int p = 0; p < 3; ++p) {
    const kint *e = elem.data() + 4 * (first[p] - 1);
    EXPECT_EQ((std::array<kint, 4>{e[0], e[1], e[2], e[3]}),
              (std::array<kint, 4>{firsts[p][0], firsts[p][1], firsts[p][2], np}));
  }
  for (kint e = ne0 + 1; e <= ne; e += 2) {
    const kint *a = elem.data() + 4 * (e - 1), *b = a + 4;
    // Twins: the same triangle turned over, glued to each other only.
    EXPECT_EQ(a[3], np);
    EXPECT_EQ(b[3], np);
    EXPECT_EQ(b[0], a[0]);
    EXPECT_EQ(b[1], a[2]);
    EXPECT_EQ(b[2], a[1]);
    EXPECT_EQ(neig[4 * (e - 1) + 3], e + 1);
    EXPECT_EQ(neig[4 * e + 3], e);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(neig[4 * (e - 1) + j] + neig[4 * e + j], 0);
  }
  // Too little element room: not all cut.
  polygons = before;
  ne = ne0;
  qv::tetra::mapoa3(k, nullptr, nullptr, 0, np, elem.data(), neig.data(), ne, ne0 + 6, 3, 7, 12, polygons.data(),
                    first, result);
  EXPECT_EQ(result, 0);
  EXPECT_LE(ne, ne0 + 6);
}

// A face polygon cut into ears between the two trial points (slots npmax
// and npmax - 1, above and below its plane at height t): an ear is kept
// when both volumes pass 0.1 h^2 (h its shorter side from u) or both pass
// 0.1, when no other polygon vertex lies inside it, and always when only
// three entries are left. A refused polygon comes back as saved, with no
// pair left behind.
TEST_F(SteinerHelpers, FacePolygonEarsAsATable) {
  struct Row {
    const char *name;
    std::vector<std::array<double, 2>> xy;  // vertices 1..n, counter-clockwise
    double t;
    kint result, first[3];
  } rows[] = {
      {"a square passing 0.1 h^2", {{0, 0}, {0.1, 0}, {0.1, 0.1}, {0, 0.1}}, 1.0, 1, {1, 2, 3}},
      {"the same square too flat", {{0, 0}, {0.1, 0}, {0.1, 0.1}, {0, 0.1}}, 0.05, 0, {0, 0, 0}},
      {"a large flat square passing 0.1", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.05, 1, {1, 2, 3}},
      {"a flat triangle: no shape test", {{0, 0}, {0.1, 0}, {0, 0.1}}, 0.05, 1, {1, 2, 3}},
      {"a vertex inside the first ear", {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}, 3.0, 1, {2, 3, 4}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const kint n = static_cast<kint>(row.xy.size()), npmax = n + 2, np = n, ne0 = 3, nemax = 20;
    std::vector<double> coor;
    for (const auto &p : row.xy) coor.insert(coor.end(), {p[0], p[1], 0.0});
    coor.insert(coor.end(), {0.3 * row.xy[1][0], 0.3 * row.xy[2][1], -row.t});
    coor.insert(coor.end(), {0.3 * row.xy[1][0], 0.3 * row.xy[2][1], row.t});
    // The trial point in slot npmax on the side that sees (1, 2, 3) positive.
    if (!(qv::tetra::tet_orient4_sorted(k, coor.data(), 1, 2, 3, npmax) > 0))
      std::swap_ranges(coor.end() - 3, coor.end(), coor.end() - 6);
    std::vector<kint> polygon;
    for (kint i = 1; i <= n; ++i) polygon.insert(polygon.end(), {i, i % n + 1});
    const std::vector<kint> saved = polygon;
    std::vector<kint> elem(4 * nemax, 0), neig(4 * nemax, 0);
    kint ne = ne0, result = 7;
    qv::tetra::mapofa(k, coor.data(), nullptr, nullptr, 0, np, npmax, elem.data(), neig.data(), ne, nemax,
                      polygon.data(), saved.data(), n, result);
    EXPECT_EQ(result, row.result);
    if (result != 1) {
      EXPECT_EQ(ne, ne0);
      EXPECT_EQ(polygon, saved);
      continue;
    }
    EXPECT_EQ(ne, ne0 + 2 * (n - 2));
    const kint *e = elem.data() + 4 * ne0;
    EXPECT_EQ((std::array<kint, 4>{e[0], e[1], e[2], e[3]}),
              (std::array<kint, 4>{row.first[0], row.first[1], row.first[2], np + 1}));
    // Every ear turns the polygon's way.
    for (kint f = ne0 + 1; f <= ne; f += 2) {
      const kint *x = elem.data() + 4 * (f - 1);
      EXPECT_GT(qv::tetra::tet_orient4_sorted(k, coor.data(), x[0], x[1], x[2], npmax), 0) << f;
    }
  }
}

// An element holding two listed faces of the table: both leave it, its
// other two faces enter it; a listed face of another element stays. The
// count of listed faces of an element names the vertex off the last one.
TEST_F(SteinerHelpers, AnElementsFacesToggled) {
  const kint heads = 64, room = 16;
  std::vector<kint> fent(4 * room, 0), fhead(heads, 0), eent(3 * 3 * room, 0), ehead(heads, 0);
  kint nf = 0, na = 0;
  const qv::tetra::FaceTable t{heads, fent.data(), fhead.data(), nf, room, heads, eent.data(), ehead.data(), na,
                               3 * room};
  const auto enter = [&](kint a, kint b, kint c) {
    kint is_new = 0, index = 0;
    qv::tetra::bdarfa(k, a, b, c, heads, fent.data(), fhead.data(), nf, room, heads, eent.data(), ehead.data(), na,
                      3 * room, is_new, index);
    return index;
  };
  const kint listed[3] = {enter(1, 2, 3), enter(1, 2, 4), enter(2, 3, 5)};
  const kint element[4] = {1, 2, 3, 4};
  kint count = 0, opposite = 0;
  qv::tetra::tet_count_listed_faces_of_element(k, 3, listed, fent.data(), 4, 1, 2, 3, opposite, 0, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(opposite, 3);  // off (1, 2, 4), the last found
  qv::tetra::tet_toggle_element_faces(k, element, listed, 3, t);
  EXPECT_FALSE(qv::tetra::tet_sd_record(k).m_utvor4.LERROR);
  std::vector<std::array<kint, 3>> live;
  for (kint f = 1; f <= nf; ++f) {
    const kint *x = fent.data() + 4 * (f - 1);
    if (x[0] != 0) live.push_back({std::llabs(x[0]), x[2] - std::llabs(x[0]) - x[1], x[1]});
  }
  std::sort(live.begin(), live.end());
  EXPECT_EQ(live, (std::vector<std::array<kint, 3>>{{1, 3, 4}, {2, 3, 4}, {2, 3, 5}}));
}

// Twice the area, the same bits from all six orders of its vertices.
TEST_F(SteinerHelpers, TriangleAreaFromEveryOrder) {
  const std::vector<double> coor = {0.1, 0.2, 0.3, 1.7, -0.4, 0.9, 0.3, 2.2, -1.1};
  const kint orders[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
  const double first = qv::tetra::tet_triangle_area2_sorted(k, coor.data(), 1, 2, 3);
  for (const auto &o : orders)
    EXPECT_EQ(qv::tetra::tet_triangle_area2_sorted(k, coor.data(), o[0], o[1], o[2]), first);
  // |(1.6, -0.6, 0.6) x (0.2, 2.0, -1.4)|
  const double u[3] = {1.6, -0.6, 0.6}, v[3] = {0.2, 2.0, -1.4};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  EXPECT_NEAR(first, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-12);
}

}  // namespace
}  // namespace tetra_test
