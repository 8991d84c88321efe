// Snapping preparation on hand-made quadrangle strips: the partner map the
// strips write, and the walks that must stop.

#include <gtest/gtest.h>

#include <vector>

#include "hybrid/src/hyb_snapping.h"
#include "hybrid/tests/hyb_fixture.h"

namespace {

using HybridSnapping = HybridSessionTest;

// A flat grid of nx x ny quadrangles (vertex (i, j) numbered i + j (nx + 1));
// rows j >= 1 carry tag 5 (the side surface), row 0 tag 1. With `cap`, the
// quadrangles of row 1 at i = 0 become two triangles of tag 5.
struct Grid {
  int nx, ny;
  std::vector<hyb_vertex_record> verts;
  std::vector<hyb_face_record> tris, quads;
  std::vector<int> partner;
  kmesh k{};
  hyb_front *front = nullptr;
  Grid(int nx_, int ny_, bool cap) : nx(nx_), ny(ny_) {
    const int nv = (nx + 1) * (ny + 1);
    verts.resize(static_cast<std::size_t>(nv));
    for (int j = 0, n = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) n = hyb_add_vertex_record(verts.data(), n, 0, i, j, 0);
    tris.resize(2), quads.resize(static_cast<std::size_t>(nx * ny));
    int nt = 0, nq = 0;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1), tag = j >= 1 ? 5 : 1;
        if (cap && i == 0 && j == 1) {
          nt = hyb_set_triangle_record(tris.data(), nt, a, b, c, tag);
          nt = hyb_set_triangle_record(tris.data(), nt, a, c, d, tag);
        } else {
          nq = hyb_set_quad_record(quads.data(), nq, a, b, c, d, tag);
        }
      }
    front = hyb_front_new(nt, nq, tris.data(), quads.data(), nv, verts.data());
    partner.assign(static_cast<std::size_t>(nv), 7);  // stale values the preparation must reset
    k.vertex_capacity = nv;
    k.partner = partner.data();
  }
  ~Grid() { hyb_front_free(front); }
  int id(int i, int j) const { return i + j * (nx + 1); }
};

TEST_F(HybridSnapping, StripsWalkOneFaceALayerIntoTheSideSurface) {
  session->imprinting_mode = 2;
  session->number_of_layers = 2;
  session->imprint_tags = session->snapping_tags;
  ASSERT_EQ(hyb_tag_list_append(session->snapping_tags, 5), 0);
  Grid g(4, 4, false);
  ASSERT_NE(g.front, nullptr);
  ASSERT_EQ(hyb_front_build_adjacency(g.front), 0);
  ASSERT_EQ(hyb_snapping_prepare(session, &g.k, g.front), 0);
  // Each border edge (i, 1)-(i + 1, 1) starts a walk through rows 1 and 2:
  // every vertex of rows 1 and 2 follows the one above it, away from the
  // border.
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) {
      const int expected = j >= 1 && j <= 2 ? g.id(i, j + 1) : -1;
      EXPECT_EQ(g.partner[g.id(i, j)], expected) << i << " " << j;
    }
  // A border face and its untagged neighbour both answer 1, an inner edge 0.
  const int row0 = 0, row1 = 4;  // quadrangle (0, 0) and (0, 1)
  // Edge e is slot e - 1: slot 3 is a quadrangle's bottom, slot 1 its top,
  // slot 0 its right-hand side.
  EXPECT_EQ(hyb_snapping_edge_test(session, &g.k, g.front, row1, 4), 1);
  EXPECT_EQ(hyb_snapping_edge_test(session, &g.k, g.front, row0, 2), 1);
  EXPECT_EQ(hyb_snapping_edge_test(session, &g.k, g.front, row0, 1), 0);
}

TEST_F(HybridSnapping, EmptyListsOtherModesAndTriangleBordersWriteNothing) {
  session->number_of_layers = 2;
  session->imprint_tags = session->snapping_tags;
  Grid g(2, 3, true);
  ASSERT_NE(g.front, nullptr);
  ASSERT_EQ(hyb_front_build_adjacency(g.front), 0);
  // Not snapping: only the reset.
  ASSERT_EQ(hyb_snapping_prepare(session, &g.k, g.front), 0);
  for (int p : g.partner) EXPECT_EQ(p, -1);
  // Snapping with an empty list: the same.
  session->imprinting_mode = 2;
  ASSERT_EQ(hyb_snapping_prepare(session, &g.k, g.front), 0);
  for (int p : g.partner) EXPECT_EQ(p, -1);
  // The border at i = 0 lies on a triangle: its walk writes nothing (the
  // address sanitizer sees any write outside the map); the one at i = 1 walks.
  ASSERT_EQ(hyb_tag_list_append(session->snapping_tags, 5), 0);
  ASSERT_EQ(hyb_snapping_prepare(session, &g.k, g.front), 0);
  EXPECT_EQ(g.partner[g.id(0, 1)], -1);
  EXPECT_EQ(g.partner[g.id(0, 2)], -1);
  EXPECT_EQ(g.partner[g.id(1, 1)], g.id(1, 2));
  EXPECT_EQ(g.partner[g.id(2, 1)], g.id(2, 2));
  EXPECT_EQ(g.partner[g.id(1, 2)], g.id(1, 3));
  EXPECT_EQ(g.partner[g.id(2, 2)], g.id(2, 3));
  EXPECT_EQ(g.partner[g.id(1, 3)], -1);
}

}  // namespace
