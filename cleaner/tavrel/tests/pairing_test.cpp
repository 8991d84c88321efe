// Pairing triangles into quadrangles: where the traversal starts, the
// joins and splits, the route's single traversal against the 3D variants'
// walk of every part; each result checked for area, orientation and the
// point lists against a recount.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cleaner/tavrel/srcMesh/pairing.h"
#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/srcModu/work_memory.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using TavrelPairing = Tavrel;

// Rows give three neighbours per triangle, and zero or a negative number is a boundary side. Any
// nonzero mark, -1 or 1, rules a triangle out. Triangles are numbered from 1, so a start of 0
// means none was left to pick. A triangle with three boundary sides comes last: it could not be
// joined to anything.
TEST_F(TavrelPairing, StartPrefersTwoBoundarySidesThenOneThenAny) {
  struct row {
    const char *what;
    std::vector<word> neighbours, marks;
    word start;
  } rows[] = {
      // A strip 1-2-3: the ends have two boundary sides (-1 counts as one).
      {"strip", {2, 0, 0, 3, 1, 0, 2, -1, 0}, {0, 0, 0}, 1},
      {"strip, first end marked", {2, 0, 0, 3, 1, 0, 2, -1, 0}, {-1, 0, 0}, 3},
      {"strip, ends marked: one boundary side", {2, 0, 0, 3, 1, 0, 2, -1, 0}, {-1, 0, 1}, 2},
      // Triangle 1 inside (no boundary side), 2 and 3 with three each.
      {"only three-sided and inner ones", {5, 6, 7, 0, 0, 0, 0, -1, 0}, {0, 0, 0}, 1},
      {"isolated triangles only", {0, 0, 0, 0, 0, 0}, {1, 0}, 2},
      {"every triangle marked", {2, 0, 0, 1, 0, 0}, {-1, 1}, 0},
      {"no triangles", {}, {}, 0},
  };
  for (const row &r : rows) {
    // No row expects -5, so a call that leaves start unset fails in every row, the empty one
    // included.
    word start = -5;
    tavrel::pm_pick_start_element(static_cast<word>(r.marks.size()), r.marks.data(), r.neighbours.data(), start);
    EXPECT_EQ(start, r.start) << r.what;
  }
}

// A triangle mesh with its neighbours found by brute force (side k
// opposite corner k) and the pairing's tables.
struct tri_mesh {
  // Two reals per point in uv and three in xyz, both with room for npmax points. Point, triangle
  // and element numbers are 1-based, hence the p - 1 and e - 1 in the index sums below.
  std::vector<double> uv, xyz;
  // Three words per triangle in tri and voi, four per element in elements, ten per point in lists:
  // a count, then at most nine element numbers. pair_sides has one word per triangle, nonzero once
  // the triangle has gone into a quadrangle.
  std::vector<word> tri, voi, elements, lists, pair_sides, marks, stack, back, point_marks, element_list,
      element_marks, renumber;
  // ne goes in as the number of triangles and comes back from route and planar as the number of
  // elements, nq of them quadrangles.
  word np = 0, npmax = 0, ne = 0, nq = 0;
  // Holds plain pointers into four of the vectors above. Resizing one of those, or copying the
  // mesh, would leave w on storage that is not this object's own.
  tavrel::pm_pairing_work w;

  // extra is the number of spare points past the input, needed because splitting a triangle adds
  // its centroid as a new point.
  tri_mesh(std::vector<double> points, std::vector<word> triangles, word extra = 4) {
    np = static_cast<word>(points.size() / 2);
    npmax = np + extra;
    ne = static_cast<word>(triangles.size() / 3);
    uv = points;
    uv.resize(static_cast<std::size_t>(2 * npmax), 0.0);
    xyz.assign(static_cast<std::size_t>(3 * npmax), 0.0);
    for (word p = 0; p < np; ++p) xyz[3 * p] = uv[2 * p], xyz[3 * p + 1] = uv[2 * p + 1];
    tri = triangles;
    voi.assign(tri.size(), 0);
    for (word t = 0; t < ne; ++t)
      for (int k = 0; k < 3; ++k) {
        // Side k runs from corner k + 1 to corner k + 2, and the neighbour must run along it the
        // other way, so all triangles need the same orientation. For (1, 2, 3) and (1, 3, 4), side
        // 2 of the first is 3 to 1 and side 3 of the second is 1 to 3: each becomes the other's
        // neighbour. A side without a match keeps 0, the boundary.
        word a = tri[3 * t + (k + 1) % 3], b = tri[3 * t + (k + 2) % 3];
        for (word u = 0; u < ne; ++u)
          for (int j = 0; j < 3; ++j)
            if (u != t && tri[3 * u + (j + 1) % 3] == b && tri[3 * u + (j + 2) % 3] == a) voi[3 * t + k] = u + 1;
      }
    elements.assign(static_cast<std::size_t>(4 * (ne + 1)), 0);
    lists.assign(static_cast<std::size_t>(10 * npmax), 0);
    pair_sides.assign(static_cast<std::size_t>(ne), 0);
    marks = pair_sides;
    stack.assign(static_cast<std::size_t>(3 * ne), 0);
    back = stack;
    point_marks.assign(static_cast<std::size_t>(npmax), 0);
    renumber = point_marks;
    element_list.assign(static_cast<std::size_t>(ne + 1), 0);
    element_marks = element_list;
    w = {pair_sides.data(), marks.data(), stack.data(), back.data()};
  }
  void route() {
    tavrel::pm_pair_triangles_to_quads(np, 0, np, npmax, uv.data(), ne, tri.data(), voi.data(), nq, elements.data(),
                                       lists.data(), w, point_marks.data(), element_list.data(),
                                       element_marks.data(), renumber.data());
  }
  void planar() {
    tavrel::pm_pair_triangles_planar(np, npmax, uv.data(), xyz.data(), 1e30, ne, tri.data(), voi.data(), nq,
                                     elements.data(), lists.data(), w);
  }
  double element_area(word e) const {
    const word *c = elements.data() + 4 * (e - 1);
    // A fourth corner of 0 marks a triangle; reading it as a point would index before the start of
    // uv.
    int n = c[3] == 0 ? 3 : 4;
    double a = 0;
    for (int i = 0; i < n; ++i) {
      const double *p = uv.data() + 2 * (c[i] - 1), *q = uv.data() + 2 * (c[(i + 1) % n] - 1);
      // Shoelace sum, positive for counter-clockwise corners. The unit square gives 0 + 0.5 + 0.5
      // + 0 = 1.
      a += 0.5 * (p[0] * q[1] - p[1] * q[0]);
    }
    return a;
  }
  // Quadrangles first, every element counter-clockwise and convex at its
  // corners, the lists exactly the elements at each point, the area kept.
  void expect_sound(double area) const {
    double sum = 0;
    for (word e = 1; e <= ne; ++e) {
      const word *c = elements.data() + 4 * (e - 1);
      // Both directions are checked: elements 1 to nq have a fourth corner, and those after nq
      // have none.
      EXPECT_EQ(c[3] != 0, e <= nq) << "element " << e;
      EXPECT_GT(element_area(e), 0.0) << "element " << e;
      sum += element_area(e);
    }
    // The tolerance is relative for areas above 1 and absolute below, so a small mesh is not held
    // to less than 1e-12.
    EXPECT_NEAR(sum, area, 1e-12 * std::max(1.0, area));
    for (word p = 1; p <= np; ++p) {
      std::vector<word> want, have;
      for (word e = 1; e <= ne; ++e) {
        const word *c = elements.data() + 4 * (e - 1);
        // Points start at 1, so the 0 in a triangle's fourth place never matches one.
        if (std::find(c, c + 4, p) != c + 4) want.push_back(e);
      }
      const word *b = lists.data() + 10 * (p - 1);
      have.assign(b + 1, b + 1 + b[0]);
      // The order within a point's list is free; want is built in ascending order, so only have
      // needs sorting.
      std::sort(have.begin(), have.end());
      EXPECT_EQ(have, want) << "point " << p;
    }
  }
};

// A strip of n unit squares, each cut along its rising diagonal.
tri_mesh strip(int n) {
  std::vector<double> p;
  for (int i = 0; i <= n; ++i) p.insert(p.end(), {double(i), 0.0, double(i), 1.0});
  std::vector<word> t;
  for (word i = 0; i < n; ++i) {
    // Points come in pairs, bottom then top: square 0 has a = 1, b = 3, c = 4, d = 2, giving the
    // counter-clockwise triangles (1, 3, 4) and (1, 4, 2). The next square reuses 3 and 4 as its
    // left side.
    word a = 2 * i + 1, b = 2 * i + 3, c = 2 * i + 4, d = 2 * i + 2;
    t.insert(t.end(), {a, b, c, a, c, d});
  }
  return tri_mesh(p, t);
}

TEST_F(TavrelPairing, TraversalTable) {
  {
    SCOPED_TRACE("two triangles of a square");
    tri_mesh m({0, 0, 1, 0, 1, 1, 0, 1}, {1, 2, 3, 1, 3, 4});
    m.route();
    EXPECT_EQ(m.ne, 1);
    EXPECT_EQ(m.nq, 1);
    m.expect_sound(1.0);
  }
  {
    SCOPED_TRACE("one triangle");
    tri_mesh m({0, 0, 1, 0, 0, 1}, {1, 2, 3});
    m.route();
    EXPECT_EQ(m.ne, 1);
    EXPECT_EQ(m.nq, 0);
    EXPECT_EQ(m.elements[3], 0);
    m.expect_sound(0.5);
  }
  {
    SCOPED_TRACE("a strip");
    tri_mesh m = strip(5);
    m.route();
    // The ten triangles form a chain, and its two ends have two boundary sides each. Starting from
    // an end pairs them off two by two with none left over.
    EXPECT_EQ(m.nq, 5);
    EXPECT_EQ(m.ne, 5);
    m.expect_sound(5.0);
  }
  {
    // Two squares apart: the route walks the start's part only, the 3D
    // variants every part.
    SCOPED_TRACE("two parts");
    std::vector<double> p = {0, 0, 1, 0, 1, 1, 0, 1, 5, 0, 6, 0, 6, 1, 5, 1};
    std::vector<word> t = {1, 2, 3, 1, 3, 4, 5, 6, 7, 5, 7, 8};
    // One mesh for each variant, because a call overwrites ne, nq and the tables.
    tri_mesh a(p, t), b(p, t), c(p, t);
    a.route();
    // The traversal joins the first square only (the ear pass of the
    // clean-up may join the other afterwards).
    EXPECT_NE(a.pair_sides[0], 0);
    EXPECT_NE(a.pair_sides[1], 0);
    EXPECT_EQ(a.pair_sides[2], 0);
    EXPECT_EQ(a.pair_sides[3], 0);
    // Neither nq nor ne is checked here, since both depend on whether the second square was
    // joined; the total area is 2 either way.
    a.expect_sound(2.0);
    b.planar();
    EXPECT_EQ(b.nq, 2);
    EXPECT_EQ(b.ne, 2);
    b.expect_sound(2.0);
    memory work(1000);
    // The work memory is set up with the same size it was built with before the surface variant
    // draws on it.
    tavrel::praldy(work.view(), 1000);
    tavrel::pm_pair_triangles_surface(work.view(), c.np, c.npmax, c.uv.data(), c.xyz.data(), 1e30, c.ne, c.tri.data(),
                                      c.voi.data(), c.nq, c.elements.data(), c.lists.data(), c.w);
    EXPECT_EQ(c.nq, 2);
    EXPECT_EQ(c.ne, 2);
    c.expect_sound(2.0);
  }
}

TEST_F(TavrelPairing, SplitIntoThreeAndFullLists) {
  // A triangle with its three neighbours: three quadrangles round its centroid.
  std::vector<double> p = {0, 0, 2, 0, 0, 2, 2, 2, -1, 1, 1, -1};
  // Triangle 1 is the middle one, and 2, 3 and 4 lie across its sides 2-3, 3-1 and 1-2.
  std::vector<word> t = {1, 2, 3, 2, 4, 3, 3, 5, 1, 1, 6, 2};
  {
    tri_mesh m(p, t);
    // The split and the join both take the back slots as input, so a test that calls them directly
    // has to fill these first.
    tavrel::pm_neighbour_back_slots(m.ne, m.tri.data(), m.voi.data(), m.back.data());
    ASSERT_TRUE(tavrel::pm_split_into_three_quads(1, m.npmax, m.np, m.uv.data(), m.tri.data(), m.nq,
                                                  m.elements.data(), m.voi.data(), m.back.data(),
                                                  m.pair_sides.data(), m.lists.data()));
    EXPECT_EQ(m.np, 7);
    EXPECT_EQ(m.nq, 3);
    // Index 12 is the first coordinate of the added point 7: (0 + 2 + 0) / 3.
    EXPECT_NEAR(m.uv[12], 2.0 / 3, 1e-15);
    // Sides are numbered 1 to 3, so 4 cannot be mistaken for a joined side.
    EXPECT_EQ(m.pair_sides[0], 4);
    for (word k = 2; k <= 4; ++k) EXPECT_NE(m.pair_sides[static_cast<std::size_t>(k - 1)], 0);
    // The split is not given ne, so it is set by hand before the check: four triangles have become
    // three quadrangles, each a neighbour plus a third of the middle triangle.
    m.ne = 3;
    m.expect_sound(2.0 + 2.0 + 1.0 + 1.0);
  }
  {
    // Without its third neighbour: refused, nothing changed.
    tri_mesh m(p, {1, 2, 3, 2, 4, 3, 3, 5, 1});
    // Nothing lies across side 1-2 now, so the third neighbour of triangle 1 is 0.
    tavrel::pm_neighbour_back_slots(m.ne, m.tri.data(), m.voi.data(), m.back.data());
    EXPECT_FALSE(tavrel::pm_split_into_three_quads(1, m.npmax, m.np, m.uv.data(), m.tri.data(), m.nq,
                                                   m.elements.data(), m.voi.data(), m.back.data(),
                                                   m.pair_sides.data(), m.lists.data()));
    EXPECT_EQ(m.np, 6);
    EXPECT_EQ(m.nq, 0);
    EXPECT_EQ(m.pair_sides, std::vector<word>(3, 0));
  }
  {
    // A corner already in nine elements: the join is refused.
    tri_mesh m({0, 0, 1, 0, 1, 1, 0, 1}, {1, 2, 3, 1, 3, 4});
    tavrel::pm_neighbour_back_slots(m.ne, m.tri.data(), m.voi.data(), m.back.data());
    // Word 20 is the count of point 3, one end of the diagonal to be joined. Nine fills its ten
    // words; the 8 set further down leaves one place, and the same join goes through.
    m.lists[10 * 2] = 9;
    EXPECT_FALSE(tavrel::pm_pair_across_side_checked(1, 2, m.nq, m.tri.data(), m.elements.data(), m.voi.data(),
                                                     m.back.data(), m.pair_sides.data(), m.uv.data(),
                                                     m.lists.data()));
    EXPECT_EQ(m.nq, 0);
    m.lists[10 * 2] = 8;
    EXPECT_TRUE(tavrel::pm_pair_across_side_checked(1, 2, m.nq, m.tri.data(), m.elements.data(), m.voi.data(),
                                                    m.back.data(), m.pair_sides.data(), m.uv.data(),
                                                    m.lists.data()));
    EXPECT_EQ(m.nq, 1);
    // The quadrangle starts at corner 2, opposite the joined side, and goes round through the
    // neighbour's far corner 4.
    EXPECT_EQ(std::vector<word>(m.elements.begin(), m.elements.begin() + 4), (std::vector<word>{2, 3, 4, 1}));
  }
}

TEST_F(TavrelPairing, RouteOnAGridKeepsAValidMesh) {
  // A 12 x 12 grid of right triangles, diagonals alternating: the route's
  // pairing and clean-up keep a sound mesh of the same area, mostly quadrangles.
  const int n = 12;
  std::vector<double> p;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) p.insert(p.end(), {double(i), double(j)});
  std::vector<word> t;
  auto id = [&](int i, int j) { return static_cast<word>(j * (n + 1) + i + 1); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      word a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      // Even cells are cut from a to c and odd ones from b to d, with both triangles
      // counter-clockwise in either case.
      if ((i + j) % 2 == 0) t.insert(t.end(), {a, b, c, a, c, d});
      else t.insert(t.end(), {a, b, d, b, c, d});
    }
  tri_mesh m(p, t, 200);
  m.route();
  m.expect_sound(double(n * n));
  // ne - nq is the number of triangles left, so more than half of the elements must be
  // quadrangles.
  EXPECT_GT(m.nq, m.ne - m.nq);
}

TEST_F(TavrelPairing, RecombinationSetUpKeepsQuadranglesAndConstrainedEdges) {
  memory work(20000);
  tavrel::pm_memory M = work.view();
  tavrel::praldy(M, 20000);
  // A square of two triangles after a quadrangle beside it.
  std::vector<double> uv = {0, 0, 1, 0, 1, 1, 0, 1, 2, 0, 2, 1, 0, 0};
  // The seventh point is spare room, matching np = 6 and the limit of 7 passed below.
  std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0, 0, 0, 0};
  const std::vector<word> input = {2, 5, 6, 3, 1, 2, 3, 0, 1, 3, 4, 0};
  struct row {
    const char *what;
    // Two point numbers per edge, in either direction: the diagonal is given as 3, 1.
    std::vector<word> constrained;
    std::vector<word> expected;
  } rows[] = {
      {"free", {}, {2, 5, 6, 3, 2, 3, 4, 1}},
      {"the diagonal constrained", {3, 1}, {2, 5, 6, 3, 1, 2, 3, 0, 1, 3, 4, 0}},
      {"a boundary edge constrained", {1, 2}, {2, 5, 6, 3, 2, 3, 4, 1}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<word> e = input;
    // Room for one element more than the three that go in.
    e.resize(4 * 4, 0);
    word np = 6, ne = 3;
    ASSERT_TRUE(tavrel::pm_recombine_setup_2d(M, uv.data(), xyz.data(), np, 7, ne, e.data(),
                                              static_cast<word>(r.constrained.size() / 2), r.constrained.data(), 1e30));
    // The vectors also compare by length, so this checks ne too: two elements when the triangles
    // are joined, three when the constrained diagonal keeps them apart.
    EXPECT_EQ(std::vector<word>(e.begin(), e.begin() + 4 * ne), r.expected);
  }
  // Quadrangles only: unchanged.
  std::vector<word> quads = {1, 2, 3, 4};
  word np = 4, ne = 1;
  // No spare point and no constrained edges, so the edge pointer may be null with a count of 0.
  ASSERT_TRUE(tavrel::pm_recombine_setup_2d(M, uv.data(), xyz.data(), np, 4, ne, quads.data(), 0, nullptr, 1e30));
  EXPECT_EQ(ne, 1);
  EXPECT_EQ(quads, (std::vector<word>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tavrel_test
