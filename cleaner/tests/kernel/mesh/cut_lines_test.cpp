#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// A linked 8 x 8 grid with ghosts on its border; the edges for which cut()
// holds carry the cut code 1 on both sides; the domain chain links the
// triangles with a cut edge and one triangle on the border (whose free edge
// gives the mean boundary edge, 1).
struct CutGrid {
  Stl_Maillage mesh;
  Stl_Triangle *head = nullptr;

  explicit CutGrid(const std::function<bool(const Stl_Point *, const Stl_Point *)> &cut) {
    grid(mesh, 8);
    mesh.collectFreeEdges(0);
    Stl_Triangle *border = nullptr;
    for (Stl_Triangle *t : real_triangles(mesh)) {
      bool member = false;
      for (int e = 0; e < 3; ++e) {
        if (cut(t->vertex[kNext[e]], t->vertex[kPrev[e]])) t->edgeWord[e] = 1, member = true;
        const Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
        if (!border && n && !n->vertex[0]) border = t, member = true;
      }
      if (member) {
        t->freeLink = reinterpret_cast<std::uint64_t>(head);
        head = t;
      }
    }
  }
  ~CutGrid() {
    for (Stl_Triangle *t : real_triangles(mesh)) t->freeLink = 0;
  }
  Stl_Point *at(int i, int j) { return point(mesh, j * 9 + i + 1); }
  // The slot of edge (a, b) in every triangle holding it.
  std::vector<std::uintptr_t> slots(const Stl_Point *a, const Stl_Point *b) {
    std::vector<std::uintptr_t> out;
    for (Stl_Triangle *t : real_triangles(mesh))
      for (int e = 0; e < 3; ++e)
        if ((t->vertex[kNext[e]] == a && t->vertex[kPrev[e]] == b) || (t->vertex[kNext[e]] == b && t->vertex[kPrev[e]] == a))
          out.push_back(t->edgeWord[e]);
    return out;
  }
};

bool on_row(const Stl_Point *a, const Stl_Point *b, float y, float x0, float x1) {
  return a->y == y && b->y == y && a->x >= x0 && a->x <= x1 && b->x >= x0 && b->x <= x1;
}

// Two lines along y = 4, from x = 1 to 3 and from 4 to 6: each line is
// walked from its triangles on either side, so each of its two dangling
// vertices is the end of two walks (eight ends); the vertices at x = 3 and
// 4, one edge apart (below three mean boundary edges), are joined once, in
// the first pass, by a closing edge marked on both sides; the others stay open.
TEST(CutLines, EndsOneEdgeApartAreJoined) {
  CutGrid g([](const Stl_Point *a, const Stl_Point *b) { return on_row(a, b, 4, 1, 3) || on_row(a, b, 4, 4, 6); });
  EXPECT_EQ(closeEdgeBoundaries(g.mesh, g.head), 8);
  EXPECT_EQ(g.slots(g.at(3, 4), g.at(4, 4)), (std::vector<std::uintptr_t>{2, 2}));
  EXPECT_TRUE(g.at(3, 4)->numberWord & 0x80000000u);
  EXPECT_TRUE(g.at(4, 4)->numberWord & 0x80000000u);
  EXPECT_FALSE(g.at(1, 4)->numberWord & 0x80000000u);
  EXPECT_EQ(g.slots(g.at(1, 4), g.at(2, 4)), (std::vector<std::uintptr_t>{1, 1}));  // cut slots kept
  // Joined, the two lines are one: two ends at its far vertices, nothing
  // joined again (the visit marks cleared first, as the zone update does).
  cln_pool_iter it;
  cln_pool_iter_init(&it, &g.mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) t->flags &= ~kTriVisited;
  EXPECT_EQ(closeEdgeBoundaries(g.mesh, g.head), 4);
  EXPECT_EQ(g.slots(g.at(3, 4), g.at(4, 4)), (std::vector<std::uintptr_t>{2, 2}));
  EXPECT_FALSE(g.at(1, 4)->numberWord & 0x80000000u);
  EXPECT_SOUND(g.mesh);
}

// A closed cut line (the border of the square [3, 5] x [3, 5]) has no end.
TEST(CutLines, ClosedLineHasNoEnd) {
  CutGrid g([](const Stl_Point *a, const Stl_Point *b) {
    const auto side = [](const Stl_Point *p, const Stl_Point *q, bool vertical, float c) {
      return vertical ? p->x == c && q->x == c && p->y >= 3 && p->y <= 5 && q->y >= 3 && q->y <= 5
                      : p->y == c && q->y == c && p->x >= 3 && p->x <= 5 && q->x >= 3 && q->x <= 5;
    };
    return side(a, b, false, 3) || side(a, b, false, 5) || side(a, b, true, 3) || side(a, b, true, 5);
  });
  EXPECT_EQ(closeEdgeBoundaries(g.mesh, g.head), 0);
}

}  // namespace
