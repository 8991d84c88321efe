// Walks over the mesh: an edge in a vertex ball, the marking of present
// required edges, point location by sub-volumes and by the orientation
// predicate, and the pipe of a missing edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/predicates/robust_predicates.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct PointWalks : tetra_test::SessionTest {
  TestMesh m;
  std::vector<kint> mark, list;
  kint stamp = 0;

  void use(TestMesh mesh) {
    m = std::move(mesh);
    mark.assign(m.ne() + 1, 0);
    list.assign(1024, 0);
  }
  // The grid of [0, n - 1]^3 with n vertices a side.
  void grid(int n) {
    const double a[3] = {0, 0, 0}, b[3] = {double(n - 1), double(n - 1), double(n - 1)};
    use(tetra_kit::box_grid(a, b, n, n, n));
  }
  kint vertex_at(double x, double y, double z) const {
    for (kint v = 1; v <= m.np(); ++v)
      if (m.coor[3 * v - 3] == x && m.coor[3 * v - 2] == y && m.coor[3 * v - 1] == z) return v;
    return 0;
  }
  const kint *row(kint e) const { return m.elem.data() + 4 * (e - 1); }
  bool holds(kint e, kint v) const { return std::find(row(e), row(e) + 4, v) != row(e) + 4; }
  // The point goes to SITTES; a fresh stamp for the walk.
  void target(double x, double y, double z) {
    KernelRecord &r = tet_sd_record(k);
    r.m_sittes.P1 = x, r.m_sittes.P2 = y, r.m_sittes.P3 = z;
    mark[0] = ++stamp;
  }
  // The point inside the element, within a relative tolerance.
  bool contains(kint e, double x, double y, double z) const {
    double w[4];
    tet_point_in_element_coords(0, row(e), m.coor.data(), x, y, z, w);
    return std::all_of(w, w + 4, [](double c) { return c >= -1e-9; });
  }
};

TEST_F(PointWalks, FindEdgeInBall) {
  grid(3);
  const kint a = vertex_at(1, 1, 1), start = m.velem[a - 1];
  kint n = 0, found = -5;
  // An edge of the start element: found at once, the list holds it alone.
  kint b = row(start)[0] == a ? row(start)[1] : row(start)[0];
  tet_find_edge_in_ball(k, a, b, m.elem.data(), nullptr, m.neig.data(), list.data(), n, 1024, start, found,
                        mark.data(), stamp);
  EXPECT_EQ(found, start);
  EXPECT_EQ(n, 1);
  // No such edge: the whole ball is listed, each element once.
  tet_find_edge_in_ball(k, a, vertex_at(0, 0, 2), m.elem.data(), nullptr, m.neig.data(), list.data(), n, 1024,
                        start, found, mark.data(), stamp);
  EXPECT_EQ(found, 0);
  kint ball = 0;
  for (kint e = 1; e <= m.ne(); ++e) ball += holds(e, a);
  EXPECT_EQ(n, ball);
  std::vector<kint> listed(list.begin(), list.begin() + n);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(std::unique(listed.begin(), listed.end()), listed.end());
  for (kint e : listed) EXPECT_TRUE(holds(e, a));
  // Too small a list, and no start.
  tet_find_edge_in_ball(k, a, vertex_at(0, 0, 2), m.elem.data(), nullptr, m.neig.data(), list.data(), n, 8, start,
                        found, mark.data(), stamp);
  EXPECT_EQ(found, -1);
  EXPECT_LE(n, 8);
  tet_find_edge_in_ball(k, a, b, m.elem.data(), nullptr, m.neig.data(), list.data(), n, 1024, 0, found, mark.data(),
                        stamp);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(n, 0);
}

TEST_F(PointWalks, MarkPresentEdges) {
  use(tetra_kit::box_five());
  tetra_kit::HashTables h;
  tet_sd_record(k).m_areski.NP2S2 = 8;
  // Edges 1 (1, 2) and 2 (2, 3) are in the mesh, 3 (1, 7) is not; edge 4
  // (5, 8) is listed as known.
  const std::vector<kint> edges = {1, 2, 2, 3, 1, 7, 5, 8};
  for (std::size_t i = 0; i < edges.size(); i += 2) h.add_edge(edges[i], edges[i + 1]);
  std::vector<kint> flag(4, 0);
  const std::vector<kint> listed = {1, 2, 3, -4};
  kint count = 4;
  tet_mark_present_edges(k, h.eent.data(), h.ehead.data(), m.elem.data(), m.neig.data(), m.velem.data(), count,
                         flag.data(), edges.data(), listed.data(), mark.data(), stamp);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(flag, (std::vector<kint>{1, 1, 0, 1}));
}

// One element: every zero pattern of the classified walk and the vertex
// answer of the checked one.
TEST_F(PointWalks, ClassifiedCodes) {
  use(tetra_kit::unit_right_tetrahedron());
  const struct {
    std::array<double, 3> p;
    kint status, start;
  } cases[] = {
      {{0.2, 0.2, 0.2}, 0, 1},   {{1. / 3, 1. / 3, 1. / 3}, 1, 1},
      {{0, 0.3, 0.3}, 2, 1},     {{0.3, 0, 0.3}, 3, 1},
      {{0.3, 0.3, 0}, 4, 1},     {{0.5, 0, 0}, 13, 4},
      {{0, 0.5, 0}, 12, 4},      {{0, 0, 0.5}, 12, 3},
      {{0.5, 0.5, 0}, 11, 4},    {{0.5, 0, 0.5}, 13, 1},
      {{0, 0.5, 0.5}, 11, 2},    {{0, 1, 0}, -3, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.p[0]) + " " + std::to_string(c.p[1]) + " " + std::to_string(c.p[2]));
    target(c.p[0], c.p[1], c.p[2]);
    kint start = 1, current = 0, status = 99;
    tet_walk_locate_point_classified(k, m.coor.data(), 1, m.elem.data(), m.neig.data(), start, current, status,
                                     mark.data(), stamp);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(current, 1);
  }
  // Near a vertex the checked walk names it; the plain one says inside.
  target(1 - 1e-16, 1e-17, 0);
  kint current = 0, status = 99;
  tet_walk_locate_point_checked(k, m.coor.data(), 1, m.elem.data(), m.neig.data(), 1, current, status, mark.data(),
                                stamp);
  EXPECT_EQ(status, -2);
  tet_walk_locate_point(k, m.coor.data(), 1, m.elem.data(), m.neig.data(), 1, current, status, mark.data(), stamp);
  EXPECT_EQ(status, 0);
}

TEST_F(PointWalks, MissingNeighbourRefused) {
  // Beyond each face of a lone element the exit is missing: every walk
  // refuses, the plain one without reading past a missing element.
  use(tetra_kit::unit_right_tetrahedron());
  for (auto p : {std::array<double, 3>{-1, 0.2, 0.2}, {0.2, -1, 0.2}, {0.2, 0.2, -1}, {1, 1, 1}}) {
    kint current = 0, status = 99;
    target(p[0], p[1], p[2]);
    tet_walk_locate_point(k, m.coor.data(), 1, m.elem.data(), m.neig.data(), 1, current, status, mark.data(), stamp);
    EXPECT_EQ(status, -1);
    target(p[0], p[1], p[2]);
    tet_walk_locate_point_checked(k, m.coor.data(), 1, m.elem.data(), m.neig.data(), 1, current, status,
                                  mark.data(), stamp);
    EXPECT_EQ(status, -1);
    target(p[0], p[1], p[2]);
    kint start = 1;
    tet_walk_locate_point_classified(k, m.coor.data(), 1, m.elem.data(), m.neig.data(), start, current, status,
                                     mark.data(), stamp);
    EXPECT_EQ(status, -1);
  }
}

TEST_F(PointWalks, WalksAcrossAGrid) {
  grid(6);
  const kint start = 1;
  const std::array<double, 3> points[] = {{4.3, 0.2, 3.7}, {0.1, 4.9, 4.7}, {2.5, 2.25, 1.125}, {4.99, 4.98, 0.01}};
  for (const auto &p : points) {
    SCOPED_TRACE(std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]));
    for (int variant = 0; variant < 3; ++variant) {
      target(p[0], p[1], p[2]);
      kint current = 0, status = 99, s = start;
      if (variant == 0)
        tet_walk_locate_point_checked(k, m.coor.data(), m.ne(), m.elem.data(), m.neig.data(), s, current, status,
                                      mark.data(), stamp);
      else if (variant == 1)
        tet_walk_locate_point(k, m.coor.data(), m.ne(), m.elem.data(), m.neig.data(), s, current, status,
                              mark.data(), stamp);
      else
        tet_walk_locate_point_classified(k, m.coor.data(), m.ne(), m.elem.data(), m.neig.data(), s, current,
                                         status, mark.data(), stamp);
      EXPECT_EQ(status, 0) << variant;
      EXPECT_TRUE(contains(current, p[0], p[1], p[2])) << variant;
    }
  }
  // A grid vertex: the checked walk names it, the stored-point walk finds
  // an element holding it.
  const kint v = vertex_at(3, 2, 4);
  target(3, 2, 4);
  kint current = 0, status = 99;
  tet_walk_locate_point_checked(k, m.coor.data(), m.ne(), m.elem.data(), m.neig.data(), start, current, status,
                                mark.data(), stamp);
  EXPECT_EQ(status, -v);
  target(0, 0, 0);
  current = start;
  tet_walk_locate_stored_point(k, m.coor.data(), v, m.elem.data(), m.neig.data(), current, status, mark.data(),
                               stamp);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(contains(current, 3, 2, 4));
  // From a deleted element: not located.
  tetra_kit::delete_element(m, 5);
  target(0, 0, 0);
  current = 5;
  tet_walk_locate_stored_point(k, m.coor.data(), v, m.elem.data(), m.neig.data(), current, status, mark.data(),
                               stamp);
  EXPECT_EQ(status, -1);
}

TEST_F(PointWalks, PointOffAnEdgeByRoundingIsLocated) {
  // Taken from a sink's surface (MODERN_Sink_1.brep through qv-demo): a
  // point of a straight CAD edge lies a unit in the last place off the
  // mesh edge (7, 8) between its two neighbours on that edge, strictly
  // inside element 5. The elements around the edge reach a far vertex (5),
  // so the rounded sub-volume by which element 5 sends the point on is
  // about 1e-7 below zero, beyond the walk's tolerance, and the elements of
  // the shell passed the point round in a circle: the boundary-vertex stage
  // gave the point up (ERR 5106). Neighbours outside the extract are 0.
  use({});
  for (const auto &x : std::vector<std::array<double, 3>>{
           {29879.104034085653, 27230.796728286245, 43367.640729748789},
           {29899.28286019203, 27291.482627838497, 43411.62533823675},
           {29921.894322176795, 27229.643393115624, 43366.050792391878},
           {29876.519232098311, 27206.670851392755, 43294.288135941388},
           {30560.821766425688, 24426.256277089131, 42799.992204255163},
           {29922.049466941276, 27256.042817791062, 43393.104071345784},
           {29853.755604004604, 27212.907622811963, 43333.050333210223},
           {29944.810116379453, 27212.907622811963, 43333.050333210223},
           {29874.054845092302, 27256.947732591154, 43393.777146431414},
           {29964.451941925203, 27230.755677833735, 43367.585042795523},
           {29967.573744473168, 27330.244825107333, 43417.862109655965},
           {29944.810116379453, 27291.482627838497, 43411.62533823675},
           {29833.155506541072, 27230.795048383156, 43367.638452158295},
       })
    m.add_vertex(x[0], x[1], x[2]);
  const kint rows[][8] = {
      {1, 2, 3, 4, 4, 6, 8, 9},
      {5, 3, 1, 6, 9, 10, 11, 7},
      {7, 8, 4, 3, 4, 6, 5, 12},
      {8, 3, 2, 4, 1, 13, 3, 14},
      {5, 7, 3, 8, 3, 15, 12, 7},
      {1, 7, 4, 3, 3, 1, 7, 16},
      {5, 1, 3, 7, 6, 5, 17, 2},
      {1, 4, 9, 2, 0, 0, 1, 16},
      {1, 3, 2, 6, 0, 0, 2, 1},
      {5, 1, 9, 6, 0, 0, 2, 0},
      {5, 6, 10, 3, 0, 15, 2, 0},
      {5, 4, 7, 8, 3, 5, 0, 0},
      {8, 2, 11, 4, 0, 0, 4, 0},
      {8, 3, 12, 2, 0, 0, 4, 0},
      {5, 3, 10, 8, 0, 0, 5, 11},
      {1, 9, 4, 7, 0, 6, 0, 8},
      {5, 1, 7, 13, 0, 0, 0, 7},
  };
  for (const auto &row : rows) {
    const kint e = m.add_element(row[0], row[1], row[2], row[3]);
    std::copy(row + 4, row + 8, m.neig.begin() + 4 * (e - 1));
  }
  mark.assign(m.ne() + 1, 0);
  const double p[3] = {29899.28286019203, 27212.907622811963, 43333.050333210231};
  // Exactly, the point is inside element 5 and on no face of it.
  const kint *five = row(5);
  for (int j = 0; j < 4; ++j) {
    const double *x[4];
    for (int i = 0; i < 4; ++i) x[i] = m.coor.data() + 3 * (five[i] - 1);
    x[j] = p;
    ASSERT_EQ(qv::orient3d_sign(x[0], x[1], x[2], x[3]), 1) << j;
  }
  // The checked walk of the boundary-vertex insertion ends in element 5.
  target(p[0], p[1], p[2]);
  kint current = 0, status = 99;
  tet_walk_locate_point_checked(k, m.coor.data(), m.ne(), m.elem.data(), m.neig.data(), 2, current, status,
                                mark.data(), stamp);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(current, 5);
}

TEST_F(PointWalks, EdgePipe) {
  grid(4);
  kint n = -1;
  // An edge: count 1, the start first.
  const kint a = vertex_at(0, 0, 0), start = m.velem[a - 1];
  const kint b0 = row(start)[0] == a ? row(start)[3] : row(start)[0];
  tet_edge_pipe(k, m.coor.data(), a, b0, m.elem.data(), m.neig.data(), start, mark.data(), stamp, list.data(), n,
                1024);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(list[0], start);
  // Across the grid: a chain of neighbours from a to b.
  const kint b = vertex_at(3, 2, 3);
  tet_edge_pipe(k, m.coor.data(), a, b, m.elem.data(), m.neig.data(), start, mark.data(), stamp, list.data(), n,
                1024);
  ASSERT_GE(n, 2);
  EXPECT_TRUE(holds(list[0], a));
  EXPECT_TRUE(holds(list[n - 1], b));
  for (kint i = 1; i < n; ++i) {
    const kint *nb = m.neig.data() + 4 * (list[i - 1] - 1);
    EXPECT_NE(std::find(nb, nb + 4, list[i]), nb + 4) << i;
  }
  // A list too short stops full.
  tet_edge_pipe(k, m.coor.data(), a, b, m.elem.data(), m.neig.data(), start, mark.data(), stamp, list.data(), n, 3);
  EXPECT_EQ(n, 3);
}

TEST_F(PointWalks, EdgePipeLeavingTheMesh) {
  // b beyond the face opposite a, with nothing there: no pipe rather than
  // a pipe through element 0.
  use(tetra_kit::unit_right_tetrahedron());
  const kint b = m.add_vertex(1, 1, 1);
  kint n = -1;
  tet_edge_pipe(k, m.coor.data(), 1, b, m.elem.data(), m.neig.data(), 1, mark.data(), stamp, list.data(), n, 1024);
  EXPECT_EQ(n, 0);
  tetra_kit::delete_element(m, 1);
  tet_edge_pipe(k, m.coor.data(), 1, b, m.elem.data(), m.neig.data(), 1, mark.data(), stamp, list.data(), n, 1024);
  EXPECT_EQ(n, 0);
}

}  // namespace
