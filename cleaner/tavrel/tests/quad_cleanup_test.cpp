// Clean-up passes of the quadrangle mesh on small hand-made meshes, the
// point-to-element lists checked against a recount of the elements.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cleaner/tavrel/srcMesh/quad_cleanup.h"
#include "cleaner/tavrel/srcModu/utilities.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using TavrelQuadCleanup = Tavrel;

struct quad_mesh {
  word nb = 0, nint = 0, np = 0, nq = 0, nel = 0, ne = 0, npmax = 0;
  std::vector<double> xy;
  std::vector<word> elements, balls, marks, list, renumber;

  quad_mesh(word nb_, std::vector<double> points, std::vector<std::vector<word>> elems, word nq_) {
    nb = nb_;
    np = static_cast<word>(points.size() / 2);
    npmax = np + 4;
    nq = nq_;
    nel = static_cast<word>(elems.size());
    ne = nel + 2;
    xy = points;
    xy.resize(static_cast<std::size_t>(2 * npmax), 0.0);
    elements.assign(static_cast<std::size_t>(4 * ne), 0);
    balls.assign(static_cast<std::size_t>(10 * npmax), 0);
    for (word e = 1; e <= nel; ++e)
      for (std::size_t k = 0; k < elems[static_cast<std::size_t>(e - 1)].size(); ++k) {
        word p = elems[static_cast<std::size_t>(e - 1)][k];
        elements[static_cast<std::size_t>(4 * (e - 1)) + k] = p;
        word *b = &balls[static_cast<std::size_t>(10 * (p - 1))];
        b[++b[0]] = e;
      }
    marks.assign(static_cast<std::size_t>(npmax), 0);
    list.assign(static_cast<std::size_t>(ne), 0);
    renumber.assign(static_cast<std::size_t>(npmax), 0);
  }
  std::vector<word> element(word e) const {
    return {elements.begin() + 4 * (e - 1), elements.begin() + 4 * e};
  }
  // Every point's list holds exactly the elements that name it, and every
  // element numbers points 1..np; quadrangles first.
  void expect_sound() const {
    for (word p = 1; p <= np; ++p) {
      std::vector<word> want, have;
      for (word e = 1; e <= nel; ++e) {
        auto c = element(e);
        if (std::find(c.begin(), c.end(), p) != c.end()) want.push_back(e);
      }
      const word *b = &balls[static_cast<std::size_t>(10 * (p - 1))];
      have.assign(b + 1, b + 1 + b[0]);
      std::sort(have.begin(), have.end());
      EXPECT_EQ(have, want) << "point " << p;
    }
    for (word e = 1; e <= nel; ++e) {
      auto c = element(e);
      EXPECT_EQ(c[3] != 0, e <= nq) << "element " << e;
      for (word p : c) EXPECT_LE(p, np);
    }
  }
  double area() const {
    double a = 0.0;
    for (word e = 1; e <= nel; ++e) {
      auto c = element(e);
      int n = c[3] == 0 ? 3 : 4;
      for (int i = 0; i < n; ++i) {
        const double *p = &xy[static_cast<std::size_t>(2 * (c[i] - 1))];
        const double *q = &xy[static_cast<std::size_t>(2 * (c[(i + 1) % n] - 1))];
        a += 0.5 * (p[0] * q[1] - p[1] * q[0]);
      }
    }
    return a;
  }
};

// A 3 x 3 square, contour 1..4, an inner square 5..8 (element 1) ringed by
// four quadrangles: every inner point has valence 3.
quad_mesh ring(word nb) {
  return quad_mesh(nb, {0, 0, 3, 0, 3, 3, 0, 3, 1, 1, 2, 1, 2, 2, 1, 2},
                   {{5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}}, 5);
}

TEST_F(TavrelQuadCleanup, DiamondsCollapseAlongC1C3OnlyAndSpareFixedCorners) {
  quad_mesh m = ring(4);
  m.expect_sound();
  tavrel::pm_collapse_diamonds(m.nb, m.nint, m.np, m.npmax, m.xy.data(), m.ne, m.nel, m.elements.data(), m.nq,
                               m.balls.data(), m.marks.data(), m.list.data(), m.renumber.data());
  // Both diagonals qualify: 5 goes into 7 (renumbered 6) at their midpoint.
  EXPECT_EQ(m.np, 7);
  EXPECT_EQ(m.nq, 4);
  EXPECT_EQ(m.nel, 4);
  EXPECT_EQ(m.element(1), (std::vector<word>{1, 2, 5, 6}));
  EXPECT_EQ(m.element(4), (std::vector<word>{4, 1, 6, 7}));
  EXPECT_DOUBLE_EQ(m.xy[10], 1.5);
  EXPECT_DOUBLE_EQ(m.xy[11], 1.5);
  EXPECT_NEAR(m.area(), 9.0, 1e-12);
  m.expect_sound();

  // Contour or imposed corners only: nothing changes, whichever pass.
  for (word nb : {8, 4}) {
    quad_mesh fixed = ring(nb);
    if (nb == 4) fixed.nint = 4;
    const auto before = fixed.elements;
    tavrel::pm_collapse_diamonds(fixed.nb, fixed.nint, fixed.np, fixed.npmax, fixed.xy.data(), fixed.ne, fixed.nel,
                                 fixed.elements.data(), fixed.nq, fixed.balls.data(), fixed.marks.data(),
                                 fixed.list.data(), fixed.renumber.data());
    tavrel::pm_remove_doublets(fixed.nb, fixed.nint, fixed.np, fixed.npmax, fixed.xy.data(), fixed.ne, fixed.nel,
                               fixed.elements.data(), fixed.nq, fixed.balls.data(), fixed.marks.data(),
                               fixed.list.data(), fixed.renumber.data());
    EXPECT_EQ(fixed.elements, before);
    EXPECT_EQ(fixed.np, 8);
    EXPECT_EQ(fixed.nq, 5);
  }
}

TEST_F(TavrelQuadCleanup, DoubletGoesWithOneQuadrangle) {
  struct row {
    const char *what;
    std::vector<std::vector<word>> elements;
    word nq;
    std::vector<word> kept;
  } rows[] = {
      // Created point 5 inside the square, shared by (5, 1, 2, 3) and (5, 3, 4, 1).
      {"two quadrangles", {{5, 1, 2, 3}, {5, 3, 4, 1}}, 2, {1, 2, 3, 4}},
      // With a triangle (5, 3, 1) as the other element: it takes (1, 2, 3).
      {"quadrangle and triangle", {{5, 1, 2, 3}, {5, 3, 1, 0}}, 1, {1, 2, 3, 0}},
  };
  for (const row &r : rows) {
    std::vector<std::vector<word>> e = r.elements;
    for (auto &c : e)
      if (c[3] == 0) c.pop_back();
    quad_mesh m(4, {0, 0, 2, 0, 2, 2, 0, 2, 1, 1}, e, r.nq);
    word np = m.np, nel = m.nel;
    tavrel::pm_remove_doublets(m.nb, m.nint, m.np, m.npmax, m.xy.data(), m.ne, m.nel, m.elements.data(), m.nq,
                               m.balls.data(), m.marks.data(), m.list.data(), m.renumber.data());
    EXPECT_EQ(m.np, np - 1) << r.what;
    EXPECT_EQ(m.nel, nel - 1) << r.what;
    EXPECT_EQ(m.nq, r.nq - 1) << r.what;
    // The survivor was element 2, now element 1 among the triangles or the
    // only quadrangle.
    EXPECT_EQ(m.element(1), r.kept) << r.what;
    m.expect_sound();
  }
}

TEST_F(TavrelQuadCleanup, PoorQuadrangleCollapsesOntoItsFarCorner) {
  struct row {
    const char *what;
    std::vector<double> inner5;   // where point 5 sits
    bool collapses;
  } rows[] = {
      {"a dart: point 5 next to 7", {1.9, 1.85}, true},
      {"a square (quality 1) stays", {1, 1}, false},
      // Quality just above 0.1 (checked below): left as it is.
      {"a kite of quality just above 0.1", {1.48, 1.48}, false},
  };
  for (const row &r : rows) {
    quad_mesh m = ring(4);
    m.xy[8] = r.inner5[0];
    m.xy[9] = r.inner5[1];
    double q = 0, a = 0;
    word status = 0;
    tavrel::pm_quad_quality_2d(m.xy.data(), m.elements.data(), 1, q, a, status);
    EXPECT_EQ(q < 0.1, r.collapses) << r.what << " quality " << q;
    const auto before = m.elements;
    tavrel::pm_collapse_bad_quads(m.nb, m.nint, m.np, m.npmax, m.xy.data(), m.ne, m.nel, m.elements.data(), m.nq,
                                  m.balls.data(), m.marks.data(), m.list.data(), m.renumber.data());
    EXPECT_NEAR(m.area(), 9.0, 1e-12) << r.what;
    m.expect_sound();
    if (!r.collapses) {
      EXPECT_EQ(m.elements, before) << r.what;
      continue;
    }
    EXPECT_EQ(m.np, 7);
    EXPECT_EQ(m.nq, 4);
    // 5 gone, its two ring quadrangles on 7 (now 6).
    EXPECT_EQ(m.element(1), (std::vector<word>{1, 2, 5, 6}));
    EXPECT_EQ(m.element(4), (std::vector<word>{4, 1, 6, 7}));
  }
}

// A grid of n x n unit squares, points row by row, none of them fixed
// (nb 0): only the valences can hold a rotation back.
quad_mesh grid(word n) {
  std::vector<double> xy;
  std::vector<std::vector<word>> q;
  for (word j = 0; j <= n; ++j)
    for (word i = 0; i <= n; ++i) xy.insert(xy.end(), {double(i), double(j)});
  for (word j = 0; j < n; ++j)
    for (word i = 0; i < n; ++i) {
      word p = j * (n + 1) + i + 1;
      q.push_back({p, p + 1, p + n + 2, p + n + 1});
    }
  return quad_mesh(0, xy, q, n * n);
}

TEST_F(TavrelQuadCleanup, EdgeRotationNeedsAValenceSumAboveEight) {
  // Interior points of a grid have valence 4: every sum is at most 8.
  quad_mesh m = grid(4);
  const auto before = m.elements;
  const auto balls = m.balls;
  tavrel::pm_rotate_edges(m.nb, m.nint, m.np, m.npmax, m.xy.data(), m.ne, m.nel, m.elements.data(), m.nq,
                          m.balls.data(), m.marks.data(), m.list.data(), m.renumber.data());
  EXPECT_EQ(m.elements, before);
  EXPECT_EQ(m.balls, balls);
}

TEST_F(TavrelQuadCleanup, EdgeRotationTurnsAHeavySideTowardsLowValences) {
  // The square R (A 1, B 2, H 3, D 4) over the triangle Y (B, A, E 5); fans
  // of triangles load A (valence 6) and B (5); D and H have valence 2.
  quad_mesh m(0, {0, 0, 1, 0, 1, 1, 0, 1, 0.5, -0.5, -0.7, 0.7, -1, 0, -0.7, -0.7, 1.7, -0.3, 1.7, 0.8},
              {{1, 2, 3, 4}, {2, 1, 5}, {1, 4, 6}, {1, 6, 7}, {1, 7, 8}, {1, 8, 5}, {2, 5, 9}, {2, 9, 10},
               {2, 10, 3}},
              1);
  double area = m.area();
  tavrel::pm_rotate_edges(m.nb, m.nint, m.np, m.npmax, m.xy.data(), m.ne, m.nel, m.elements.data(), m.nq,
                          m.balls.data(), m.marks.data(), m.list.data(), m.renumber.data());
  // Way 1 (new side B-D): valence(B) + valence(D) = 7 < valence(A) + valence(H) = 8.
  EXPECT_EQ(m.element(1), (std::vector<word>{2, 4, 1, 5}));
  EXPECT_EQ(m.element(2), (std::vector<word>{4, 2, 3, 0}));
  EXPECT_NEAR(m.area(), area, 1e-12);
  m.expect_sound();
  EXPECT_EQ(m.balls[0], 5);    // A lost Y
  EXPECT_EQ(m.balls[30], 3);   // D gained it
}

TEST_F(TavrelQuadCleanup, EdgePairOfValenceThreeGoesWithItsSideElements) {
  // J (P0 1, P1 2, P2 3, P3 4) over g (P0, Q1 5, Q2 6, P1); E0 (P0, P3, X0 7,
  // Q1) and E1 (P1, Q2, X1 8, P2) close the hexagon round P0 and P1.
  quad_mesh m(0, {1, 1, 2, 1, 2.8, 2, 0.2, 2, 0.2, 0, 2.8, 0, -0.5, 1, 3.5, 1},
              {{1, 2, 3, 4}, {1, 5, 6, 2}, {1, 4, 7, 5}, {2, 6, 8, 3}}, 4);
  std::vector<word> element_marks(static_cast<std::size_t>(m.ne), 0);
  double area = m.area();
  tavrel::pm_collapse_edge_pairs(m.nb, m.nint, m.np, m.npmax, m.xy.data(), m.ne, m.nel, m.elements.data(), m.nq,
                                 m.balls.data(), m.marks.data(), m.list.data(), element_marks.data(),
                                 m.renumber.data());
  // Equal valence sums: way A (new side Q1-P2); points renumbered from 3.
  EXPECT_EQ(m.np, 6);
  EXPECT_EQ(m.nq, 2);
  EXPECT_EQ(m.element(1), (std::vector<word>{3, 1, 2, 5}));
  EXPECT_EQ(m.element(2), (std::vector<word>{1, 3, 4, 6}));
  EXPECT_NEAR(m.area(), area, 1e-12);
  m.expect_sound();
  // With every point on the contour nothing moves.
  quad_mesh fixed(8, {1, 1, 2, 1, 2.8, 2, 0.2, 2, 0.2, 0, 2.8, 0, -0.5, 1, 3.5, 1},
                  {{1, 2, 3, 4}, {1, 5, 6, 2}, {1, 4, 7, 5}, {2, 6, 8, 3}}, 4);
  const auto before = fixed.elements;
  tavrel::pm_collapse_edge_pairs(fixed.nb, fixed.nint, fixed.np, fixed.npmax, fixed.xy.data(), fixed.ne, fixed.nel,
                                 fixed.elements.data(), fixed.nq, fixed.balls.data(), fixed.marks.data(),
                                 fixed.list.data(), element_marks.data(), fixed.renumber.data());
  EXPECT_EQ(fixed.elements, before);
}

TEST_F(TavrelQuadCleanup, BoundaryEarsMergeIntoAQuadrangleAfterTheOthers) {
  // Quadrangle (1, 2, 5, 4); an isolated triangle (7, 8, 9); the square
  // (2, 3, 6, 5) as two triangles, each with one neighbour only.
  quad_mesh m(0, {0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 2, 1, 5, 0, 6, 0, 5, 1},
              {{1, 2, 5, 4}, {7, 8, 9}, {2, 3, 6}, {2, 6, 5}}, 1);
  std::vector<word> element_marks(static_cast<std::size_t>(m.ne), 0);
  double area = m.area();
  tavrel::pm_merge_boundary_ears(m.nb, m.nint, m.np, m.npmax, m.xy.data(), m.ne, m.nel, m.elements.data(), m.nq,
                                 m.balls.data(), m.marks.data(), m.list.data(), element_marks.data(),
                                 m.renumber.data());
  EXPECT_EQ(m.nq, 2);
  EXPECT_EQ(m.nel, 3);
  EXPECT_EQ(m.element(1), (std::vector<word>{1, 2, 5, 4}));
  EXPECT_EQ(m.element(2), (std::vector<word>{6, 5, 2, 3}));
  EXPECT_EQ(m.element(3), (std::vector<word>{7, 8, 9, 0}));
  EXPECT_NEAR(m.area(), area, 1e-12);
  m.expect_sound();
  // Without room for the new quadrangle in the table nothing merges.
  quad_mesh full(0, {0, 0, 1, 0, 1, 1, 0, 1}, {{1, 2, 3}, {1, 3, 4}}, 0);
  full.ne = full.nel;
  std::vector<word> marks2(2, 0);
  tavrel::pm_merge_boundary_ears(full.nb, full.nint, full.np, full.npmax, full.xy.data(), full.ne, full.nel,
                                 full.elements.data(), full.nq, full.balls.data(), full.marks.data(),
                                 full.list.data(), marks2.data(), full.renumber.data());
  EXPECT_EQ(full.nq, 0);
  EXPECT_EQ(full.nel, 2);
  full.expect_sound();
}

TEST_F(TavrelQuadCleanup, CompactionRenumbersElementsAndPoints) {
  // Six elements over points 1..8: quadrangles 1..4, triangles 5 and 6;
  // elements 3 and 5 listed, point 2 marked.
  quad_mesh m(0, {0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 2, 1, 0, 2, 1, 2},
              {{1, 3, 6, 4}, {4, 6, 8, 7}, {1, 2, 5, 4}, {4, 5, 8, 7}, {2, 3, 5}, {3, 6, 5}}, 4);
  const std::vector<word> listed = {3, 5};
  std::vector<word> marks(m.npmax, 0);
  marks[1] = 1;   // point 2 lies only in elements 3 and 5
  // As a pass leaves them: the listed elements out of their corners' lists.
  for (word e : listed)
    for (word p : m.element(e))
      if (p != 0) tavrel::pm_remove_point_element(nullptr, m.balls.data(), p, e);
  tavrel::pm_compact_quad_mesh(m.ne, m.np, m.npmax, m.nq, m.elements.data(), m.nel, m.xy.data(), m.balls.data(),
                               listed.data(), 2, m.nb, marks.data(), m.renumber.data());
  EXPECT_EQ(m.nel, 4);
  EXPECT_EQ(m.nq, 3);
  EXPECT_EQ(m.np, 7);
  // Element 4 became 3, element 6 became 4; points above 2 moved down.
  EXPECT_EQ(m.element(3), (std::vector<word>{3, 4, 7, 6}));
  EXPECT_EQ(m.element(4), (std::vector<word>{2, 5, 4, 0}));
  EXPECT_DOUBLE_EQ(m.xy[2], 2.0);   // old point 3 is point 2
  m.expect_sound();
}

}  // namespace
}  // namespace tavrel_test
