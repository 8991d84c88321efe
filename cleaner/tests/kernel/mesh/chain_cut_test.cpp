/*
 * Cuts sharp chains at a given point, at the end nodes of other chains, and where two chains that
 * ran together part. Meshes are prepared in a fixed order: free edges are collected, their records
 * linked, then createSharpTopo turns the linked records into chains. After a cut, a cursor walk
 * from a chain's first record to its last checks that the records, the chain's own end links and
 * the shared node still agree.
 */
#include <gtest/gtest.h>

#include <set>

#include "cleaner/kernel/mesh/explore.h"
#include "cleaner/kernel/mesh/sharp_links.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// A snapshot in pool order. Cuts add chains, so the tests call this again after each one instead
// of keeping the result.
std::vector<Stl_SharpChain *> chains(Stl_Maillage &mesh) {
  std::vector<Stl_SharpChain *> out;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.sharpChains);
  while (auto *c = static_cast<Stl_SharpChain *>(cln_pool_iter_next(&it))) out.push_back(c);
  return out;
}

// The low bit of the stored link is split off and becomes the cursor's second field; the rest
// leads to the edge record.
Stl_TopoCursor first_of(const Stl_SharpChain *c) {
  return {cln_link_record(static_cast<std::uintptr_t>(c->first)), static_cast<int>(c->first & 1), 0};
}

// Start point, end point and every record reaching the chain itself.
struct chain_shape {
  Stl_Point *start = nullptr, *end = nullptr;
  int records = 0;
  bool consistent = true;
};

// Walks the chain record by record. Each record must name c as its chain, and the end point is
// overwritten at each step, so it finishes as the end of the last record reached.
chain_shape shape(Stl_SharpChain *c) {
  chain_shape s;
  Stl_TopoCursor cur = first_of(c);
  s.start = cln_cursor_triedge(cur).origin();
  // The bound stops the walk if damaged links form a loop.
  for (int i = 0; i < 1000; ++i) {
    ++s.records;
    s.consistent = s.consistent && cln_cursor_chain(cur) == c;
    s.end = cln_cursor_triedge(cur).end();
    if (!cln_cursor_step(cur)) break;
  }
  // A second cursor is built from c->last alone, so the two ends of the chain are checked against
  // each other: it must finish at the point the walk reached and have nothing after it.
  const Stl_TopoCursor last{cln_link_record(static_cast<std::uintptr_t>(c->last)), static_cast<int>(c->last & 1), 0};
  s.consistent = s.consistent && cln_cursor_triedge(last).end() == s.end && cln_cursor_at_end(last);
  return s;
}

// Compares start points only: a chain that merely ends at a is not found, and the result is then
// null.
Stl_SharpChain *chain_from(Stl_Maillage &mesh, const Stl_Point *a) {
  for (Stl_SharpChain *c : chains(mesh))
    if (cln_cursor_triedge(first_of(c)).origin() == a) return c;
  return nullptr;
}

// The 2 x 2 grid with its border chains and, when asked, a chain along
// y = 1 from (0, 1) to (2, 1) through (1, 1).
void bordered_square(Stl_Maillage &mesh, bool middle) {
  grid(mesh, 2);
  mesh.collectFreeEdges(0);
  mesh.chainFreeEdgeRecords();
  if (middle) {
    // Points are numbered row by row from 1, so 4, 5 and 6 are the row y = 1. edge_from is
    // directed, so of the two triangles on an edge only the one that runs from a to b makes the
    // record.
    Stl_EdgeRecord *r[2] = {};
    for (int i = 0; i < 2; ++i) {
      Stl_Point *a = point(mesh, 4 + i), *b = point(mesh, 5 + i);
      for (Stl_Triangle *t : real_triangles(mesh))
        if (edge_from(t, a, b) >= 0) r[i] = mesh.createEdgeRecord(t, edge_from(t, a, b));
    }
    // The two records are linked both ways by hand, 4-5 on to 5-6 and back. This has to precede
    // createSharpTopo, which builds the chains from these links.
    r[0]->chain[0] = reinterpret_cast<std::uintptr_t>(r[1]);
    r[1]->chain[1] = reinterpret_cast<std::uintptr_t>(r[0]);
  }
  mesh.createSharpTopo();
}

Stl_Point *new_point(Stl_Maillage &mesh, int number, double x, double y) {
  const double q[3] = {x, y, 0};
  mesh.addNumberedPoint(number, q);
  return point(mesh, number);
}

TEST(ChainCuts, GridHoldsChainsAndEdgesAlongTheirPolylines) {
  Stl_Maillage mesh;
  bordered_square(mesh, false);
  mesh.buildUsedPointsGrid(0.01);
  // One chain for each side of the square, since the border chains end at the corners.
  ASSERT_EQ(mesh.gridSharpChains(0.01), 4);
  // Looks only in the cell that holds the position; entry index 0 ends a cell's list.
  const auto listed = [&](const double *at, const void *item) {
    for (std::int32_t e = mesh.grid.cells.first(mesh.grid.cellAt(at)); e; e = mesh.grid.cells.next(e))
      if (mesh.grid.cells.item(e) == item) return true;
    return false;
  };
  // Every chain is in the cells of its points and of its edges' middles.
  for (Stl_SharpChain *c : chains(mesh)) {
    Stl_TopoCursor cur = first_of(c);
    for (int i = 0; i < 10; ++i) {
      const Stl_Triedge e = cln_cursor_triedge(cur);
      const double o[3] = {e.origin()->x, e.origin()->y, 0}, n[3] = {e.end()->x, e.end()->y, 0};
      const double mid[3] = {0.5 * (o[0] + n[0]), 0.5 * (o[1] + n[1]), 0};
      EXPECT_TRUE(listed(o, c) && listed(n, c) && listed(mid, c));
      if (!cln_cursor_step(cur)) break;
    }
  }
  // A chain with a master is left out; a triangle edge enters by its link.
  chains(mesh)[1]->master = reinterpret_cast<std::uintptr_t>(chains(mesh)[0]);
  EXPECT_EQ(mesh.gridSharpChains(0.01), 3);
  Stl_Triangle *t = real_triangles(mesh)[0];
  const std::uintptr_t link = cln_make_link(t, 1);
  // The grid stores the link word itself as the item, so the lookup below casts the link to a
  // pointer.
  mesh.grid.addEdge(link);
  const Stl_Triedge e(t, 1);
  const double o[3] = {e.origin()->x, e.origin()->y, 0}, n[3] = {e.end()->x, e.end()->y, 0};
  EXPECT_TRUE(listed(o, reinterpret_cast<void *>(link)) && listed(n, reinterpret_cast<void *>(link)));
}

TEST(ChainCuts, CutAtAVertexOrInsideAnEdge) {
  struct cut_case {
    const char *name;
    bool middle;     // cut the chain along y = 1, else the bottom border
    double x;        // the cut point: an existing vertex when x is 1
    bool cut;
    int newTriangles;
  };
  // The point at 1.995 is 0.005 from the end, inside the tolerance of 0.01, so nothing is cut.
  // Splitting an edge turns each real triangle on it into two: one more for a free edge, two more
  // for an interior edge.
  const cut_case cases[] = {
      {"at a vertex", false, 1, true, 0},
      {"at the start", false, 0, false, 0},
      {"at the end", false, 2, false, 0},
      {"within tolerance of the end", false, 1.995, false, 0},
      {"inside a free edge", false, 0.5, true, 1},
      {"inside an interior edge", true, 1.5, true, 2},
  };
  for (const cut_case &k : cases) {
    SCOPED_TRACE(k.name);
    Stl_Maillage mesh;
    bordered_square(mesh, k.middle);
    const double y = k.middle ? 1 : 0;
    const int first = k.middle ? 4 : 1, last = k.middle ? 6 : 3;
    Stl_SharpChain *c = chain_from(mesh, point(mesh, first));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(shape(c).end, point(mesh, last));
    // Tags are set before the cut so that edges made by a split show whether they inherited
    // theirs.
    for (Stl_Triangle *t : real_triangles(mesh))
      for (int e = 0; e < 3; ++e)
        if (cln_word_names_record(t->edgeWord[e])) t->edgeTag[e] = 7;
    Stl_SharpNode *oldEnd = c->endNode;
    const std::size_t chainsBefore = chains(mesh).size(), trianglesBefore = real_triangles(mesh).size();
    // Whole values of x are grid vertices, numbered consecutively along the row: first 1 and x 1
    // give point 2. Other positions need a new point, numbered 100 to stay clear of the grid's
    // nine.
    Stl_Point *p = k.x == 1 || k.x == 0 || k.x == 2 ? point(mesh, first + static_cast<int>(k.x))
                                                    : new_point(mesh, 100, k.x, y);
    Stl_SharpChain *rest = mesh.cutChainAtPoint(c, p, 0.01);
    EXPECT_EQ(rest != nullptr, k.cut);
    EXPECT_EQ(real_triangles(mesh).size(), trianglesBefore + static_cast<std::size_t>(k.newTriangles));
    EXPECT_SOUND(mesh);
    // A refused cut must leave the number of chains unchanged.
    if (!rest) {
      EXPECT_EQ(chains(mesh).size(), chainsBefore);
      continue;
    }
    EXPECT_EQ(chains(mesh).size(), chainsBefore + 1);
    // The original chain keeps the front part and the returned one takes the rest. Both share one
    // new node at p, and the old end node passes to the returned chain.
    const chain_shape a = shape(c), b = shape(rest);
    EXPECT_TRUE(a.consistent && b.consistent);
    EXPECT_EQ(a.start, point(mesh, first));
    EXPECT_EQ(a.end, p);
    EXPECT_EQ(b.start, p);
    EXPECT_EQ(b.end, point(mesh, last));
    ASSERT_NE(c->endNode, nullptr);
    EXPECT_EQ(c->endNode, rest->startNode);
    EXPECT_EQ(c->endNode->point(), p);
    EXPECT_EQ(rest->endNode, oldEnd);
    // Both halves of a split edge keep its tag, and every record's sides
    // name triangle edges that name the record back.
    for (Stl_Triangle *t : real_triangles(mesh))
      for (int e = 0; e < 3; ++e) {
        const std::uintptr_t word = t->edgeWord[e];
        if (!cln_word_names_record(word)) continue;
        EXPECT_EQ(t->edgeTag[e], 7);
        const Stl_EdgeRef ref = Stl_EdgeRef::fromWord(word);
        EXPECT_EQ(ref.record->side[ref.side], cln_make_link(t, e));
      }
  }
}

TEST(ChainCuts, BorderChainsCutWhereTheMiddleChainEnds) {
  Stl_Maillage mesh;
  bordered_square(mesh, true);
  ASSERT_EQ(chains(mesh).size(), 5u);
  mesh.buildUsedPointsGrid(0.01);
  mesh.gridSharpChains(0.01);
  // The middle chain's nodes lie inside the left and right border chains.
  EXPECT_EQ(mesh.cutChainsAtNodes(0.01), 2);
  // Points 4 and 6 each cut one border chain in two, so five chains become seven.
  EXPECT_EQ(chains(mesh).size(), 7u);
  EXPECT_SOUND(mesh);
  // The chains have changed, so the grid is filled again before the second pass, which must find
  // nothing left to cut.
  mesh.gridSharpChains(0.01);
  EXPECT_EQ(mesh.cutChainsAtNodes(0.01), 0);
  std::set<Stl_Point *> ends;
  for (Stl_SharpChain *c : chains(mesh)) {
    const chain_shape s = shape(c);
    EXPECT_TRUE(s.consistent);
    ends.insert(s.start), ends.insert(s.end);
  }
  EXPECT_EQ(ends.count(point(mesh, 4)), 1u);
  EXPECT_EQ(ends.count(point(mesh, 6)), 1u);
  EXPECT_EQ(mesh.cutChainsAtSeparations(0.01), 0);  // one sheet: no chains run together
}

TEST(ChainCuts, ChainsOfTwoSheetsCutWhereTheyPart) {
  // A flat sheet and a wall meeting at the origin; their bottom borders
  // run together to x = 1, then the wall's turns away by 17 degrees.
  Stl_Maillage mesh;
  build(mesh,
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0},
         {0, 0, 0}, {1, 0, 0}, {2, 0.3, 0}, {2, 0.3, 1}, {1, 0, 1}, {0, 0, 1}},
        {{1, 2, 5}, {1, 5, 6}, {2, 3, 4}, {2, 4, 5}, {7, 8, 11}, {7, 11, 12}, {8, 9, 10}, {8, 10, 11}});
  // The sheets have separate points at equal positions, 1 and 7 at the origin, 2 and 8 at x = 1,
  // so their borders stay two distinct chains.
  link_opposite(mesh);
  mesh.collectFreeEdges(0);
  mesh.chainFreeEdgeRecords();
  mesh.createSharpTopo();
  Stl_SharpChain *flat = chain_from(mesh, point(mesh, 1)), *wall = chain_from(mesh, point(mesh, 7));
  ASSERT_NE(flat, nullptr);
  ASSERT_NE(wall, nullptr);
  // Two records show that the wall's bend at x = 1 has not ended its chain already; otherwise
  // there would be nothing to cut there.
  ASSERT_EQ(shape(wall).records, 2);
  // Fusing joins nodes of the two sheets that lie within tolerance, as at the origin, before the
  // search for the place where the chains part.
  EXPECT_GE(mesh.fuseSharpNodes(0.01), 1);
  const std::size_t before = chains(mesh).size();
  // One separation is counted, but both chains are cut there, so the number of chains grows by
  // two.
  EXPECT_EQ(mesh.cutChainsAtSeparations(0.01), 1);
  EXPECT_EQ(chains(mesh).size(), before + 2);
  EXPECT_EQ(shape(flat).end, point(mesh, 2));
  EXPECT_EQ(shape(wall).end, point(mesh, 8));
  EXPECT_TRUE(shape(flat).consistent && shape(wall).consistent);
  EXPECT_EQ(mesh.cutChainsAtSeparations(0.01), 0);  // now they end together
}

}  // namespace
