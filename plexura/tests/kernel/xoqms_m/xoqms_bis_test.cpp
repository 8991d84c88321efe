// The all-quadrilateral (bis) mesh, the order-2 middle nodes and the
// driver's stages for every element name, on hand-made complixes and grids.

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "plexura/tests/kernel/xoqms_m/xoqms_patch.h"

namespace {

using xoqms_test::grid;
using xoqms_test::Patch;
using xoqms_test::Point;
using xoqms_test::Polygon;
using xoqms_test::Q1Mesh;

struct BisMesh : Q1Mesh {
  // Boundary edges of a hand-made mesh, with their middle nodes.
  void edges(const std::vector<xoqms_boundary_edge> &list) {
    xoqms_msh &m = w->msh;
    quorvane_free(m.ee.data);
    const int n = static_cast<int>(list.size());
    m.ee = {qv::alloc_array<xoqms_boundary_edge>(n + 1), n + 1};
    m.nbe = n;
    for (int i = 0; i < n; ++i) m.ee[i + 1] = list[i];
  }
  // The bis complixes of subdomain 1 (as vertex cycles) and the count of
  // pieces outside.
  int outside_pieces() const {
    int n = 0;
    for (int c = 1; c <= w->msh.ncbx; ++c) n += w->msh.cbx[c].reference == 0;
    return n;
  }
  const xoqms_vertex &at(int v) const { return w->msh.qvx[v]; }
  // The vertex shared by the inside bis complixes at every corner: the centre.
  int centre_of_children(int first) const { return w->msh.cbx[first].vertex[2]; }
};

// The unit square and a triangle on its right side; vertices 1-5 on the boundary.
const std::vector<Point> kSquareAndEar = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1.6, 0.3}};

TEST_F(BisMesh, AQuadrilateralGivesFourAndATriangleThreeSharingTheirSideVertex) {
  hand(kSquareAndEar, 5, {{1, 2, 3, 4}, {2, 5, 3}});
  const int before = w->msh.nv;
  w->xo2d.verb = 50;
  ASSERT_EQ(Q_Q1MeshBisGeneration(w), 0) << w->error.text;
  EXPECT_TRUE(said("Quadrilaterals -->      7\n")) << text();
  EXPECT_EQ(w->msh.ncbx, 7);
  // Six side vertices (the shared side once) and two centres.
  EXPECT_EQ(w->msh.nv, before + 8);
  const int square_centre = centre_of_children(1), ear_centre = centre_of_children(5);
  EXPECT_NEAR(at(square_centre).u, 0.5, 1e-15);
  EXPECT_NEAR(at(square_centre).v, 0.5, 1e-15);
  EXPECT_NEAR(at(ear_centre).u, 3.6 / 3, 1e-15);
  EXPECT_NEAR(at(ear_centre).v, 1.3 / 3, 1e-15);
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(w->msh.cbx[c].vertex[2], square_centre);
  EXPECT_EQ(w->msh.cx[1].side[1], w->msh.cx[2].side[2]);  // the side from 2 to 3
  check_complixes(hand_patch, true, false, -1);
  for (int c = 1; c <= w->msh.ncbx; ++c) EXPECT_GT(w->msh.cbx[c].quality, 0) << c;
}

TEST_F(BisMesh, ABoundaryMiddleNodeIsTheSideVertex) {
  // Vertex 6 is the boundary edge 1-2's middle node, below the midpoint.
  std::vector<Point> points = kSquareAndEar;
  points.push_back({0.5, -0.1});
  hand(points, 6, {{1, 2, 3, 4}});
  edges({{1, 2, 6, 0, 0, 0}});
  ASSERT_EQ(Q_Q1MeshBisGeneration(w), 0) << w->error.text;
  EXPECT_EQ(w->msh.cx[1].side[0], 6);
  EXPECT_EQ(w->msh.cbx[1].vertex[1], 6);
  const int centre = centre_of_children(1);
  EXPECT_NEAR(at(centre).u, 0.5, 1e-15);
  EXPECT_NEAR(at(centre).v, 0.45, 1e-15);  // half of the node's drop
}

TEST_F(BisMesh, CentreSizeIsTheMeanOfTheCornerSizes) {
  struct Case {
    int interpolate;
    double size;
  };
  for (const Case c : {Case{1, 2}, Case{0, 2.5}}) {
    SCOPED_TRACE(c.interpolate);
    hand(kSquareAndEar, 5, {{1, 2, 3, 4}});
    const double sizes[4] = {1, 1, 4, 4};
    for (int v = 1; v <= 4; ++v) w->msh.qvx[v].h = sizes[v - 1];
    w->xo2d.metric_flag = 1;
    w->xo2d.metric_interpol = c.interpolate;
    ASSERT_EQ(Q_SetComplixBis(w), 0) << w->error.text;
    EXPECT_DOUBLE_EQ(at(centre_of_children(1)).h, c.size);
    EXPECT_DOUBLE_EQ(at(w->msh.cx[1].side[0]).h, c.interpolate ? 1 : 1);
    EXPECT_DOUBLE_EQ(at(w->msh.cx[1].side[1]).h, c.interpolate ? 2 : 2.5);
  }
}

// Triangles outside the subdomains are cut only along the vertices their
// inside neighbours gave them.
TEST_F(BisMesh, OutsideTrianglesFollowTheirInsideNeighbours) {
  struct Case {
    const char *name;
    std::vector<Point> points;
    std::vector<Polygon> complixes;
    std::vector<int> references;
    int pieces;
  };
  // A central triangle 1-2-3 outside, with inside ears on some of its sides.
  const std::vector<Point> star = {{0, 0}, {1, 0}, {0.5, 0.9}, {0.5, -0.6}, {1.2, 0.8}, {-0.2, 0.8}};
  const Case cases[] = {
      {"none", star, {{1, 2, 3}}, {0}, 1},
      {"one", star, {{1, 2, 3}, {2, 1, 4}}, {0, 1}, 2},
      {"two", star, {{1, 2, 3}, {2, 1, 4}, {3, 2, 5}}, {0, 1, 1}, 3},
      {"three", star, {{1, 2, 3}, {2, 1, 4}, {3, 2, 5}, {1, 3, 6}}, {0, 1, 1, 1}, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    hand(c.points, 6, c.complixes, c.references);
    ASSERT_EQ(Q_SetComplixBis(w), 0) << w->error.text;
    EXPECT_EQ(outside_pieces(), c.pieces);
    double outside = 0;
    for (int i = 1; i <= w->msh.ncbx; ++i) {
      const xoqms_complix &x = w->msh.cbx[i];
      if (x.reference != 0) continue;
      EXPECT_EQ(x.corner_count, 3);
      outside += xoqms_test::signed_area(w->msh, x);
    }
    double expected = 0;
    for (int i = 1; i <= w->msh.ncx; ++i)
      if (w->msh.cx[i].reference == 0) expected += xoqms_test::signed_area(w->msh, w->msh.cx[i]);
    EXPECT_NEAR(outside, expected, 1e-12);
    // Neighbours mutual across the whole bis array, pieces included.
    check_complixes(hand_patch, true, false, -1);
  }
}

TEST_F(BisMesh, SmoothingKeepsTheBisMeshValidAndItsBorderInPlace) {
  const Patch p = grid(12, 0.3, 0, false, 3);
  load(p);
  generate();
  ASSERT_EQ(Q_Q1MeshOptimization(w), 0) << w->error.text;
  ASSERT_EQ(Q_Q1MeshBisGeneration(w), 0) << w->error.text;
  check_complixes(p, true, false, -1);
  std::vector<Point> before;
  for (int v = 1; v <= w->msh.nv; ++v) before.push_back({at(v).u, at(v).v});
  const double average = w->msh.quality_average;
  w->xo2d.verb = 30;
  ASSERT_EQ(Q_Q1MeshBisOptimization(w), 0);
  EXPECT_TRUE(said("<<<<<<<<<< COMPLIX BIS OPTIMIZATION >>>>>>>>>>\n"));
  check_complixes(p, true, false, -1);
  EXPECT_GE(w->msh.quality_average, average);
  // Vertices on the patch's border, side vertices there included, stay.
  for (int v = 1; v <= w->msh.nv; ++v) {
    const bool border = std::fabs(before[v - 1].u * (1 - before[v - 1].u)) < 1e-12 ||
                        std::fabs(before[v - 1].v * (1 - before[v - 1].v)) < 1e-12;
    if (!border) continue;
    EXPECT_EQ(at(v).u, before[v - 1].u) << v;
    EXPECT_EQ(at(v).v, before[v - 1].v) << v;
  }
}

TEST_F(BisMesh, MiddleNodesOncePerSideAndTheBoundaryNodesOnBoundarySides) {
  // Vertex 6 the middle node of boundary edge 1-2; 7 and 8 its nodes near 1 and 2.
  std::vector<Point> points = kSquareAndEar;
  for (Point x : {Point{0.5, -0.1}, Point{0.25, -0.05}, Point{0.75, -0.05}}) points.push_back(x);
  for (const char *element : {"q2.0", "q2.1"}) {
    SCOPED_TRACE(element);
    hand(points, 8, {{1, 2, 3, 4}, {2, 5, 3}});
    edges({{1, 2, 6, 7, 8, 0}});
    const bool bis = element[3] == '1';
    if (bis) {
      ASSERT_EQ(Q_Q1MeshBisGeneration(w), 0) << w->error.text;
    }
    const int before = w->msh.nv;
    ASSERT_EQ(bis ? Q_Q2MeshBisGeneration(w) : Q_Q2MeshGeneration(w), 0) << w->error.text;
    const xoqms_array<xoqms_complix> &cx = bis ? w->msh.cbx : w->msh.cx;
    const int count = bis ? w->msh.ncbx : w->msh.ncx;
    int sides = 0, shared = 0;
    for (int c = 1; c <= count; ++c) {
      const xoqms_complix &x = cx[c];
      for (int k = 0; k < x.corner_count; ++k) {
        ASSERT_GT(x.side[k], 0) << c << " " << k;
        ++sides;
        const int a = x.vertex[k], b = x.vertex[(k + 1) % x.corner_count];
        const xoqms_vertex &node = at(x.side[k]);
        if (x.neighbour[k] > 0) {
          ++shared;
          const xoqms_complix &y = cx[x.neighbour[k]];
          for (int j = 0; j < y.corner_count; ++j)
            if (y.vertex[j] == b) {
              EXPECT_EQ(y.side[j], x.side[k]);
            }
        }
        if (x.side[k] > before) {
          EXPECT_DOUBLE_EQ(node.u, 0.5 * (at(a).u + at(b).u));
          EXPECT_DOUBLE_EQ(node.v, 0.5 * (at(a).v + at(b).v));
        }
      }
    }
    EXPECT_EQ(w->msh.nv - before, sides - shared / 2 - (bis ? 2 : 1));
    if (bis) {
      // The halves 1-6 and 6-2 of the boundary edge carry the nodes near 1 and 2.
      for (int c = 1; c <= count; ++c)
        for (int k = 0; k < 4; ++k) {
          const int a = cx[c].vertex[k], b = cx[c].vertex[(k + 1) % 4];
          if (a == 1 && b == 6) {
            EXPECT_EQ(cx[c].side[k], 7);
          }
          if (a == 6 && b == 2) {
            EXPECT_EQ(cx[c].side[k], 8);
          }
        }
    } else {
      EXPECT_EQ(cx[1].side[0], 6);
    }
  }
}

// The stages each element name runs, from the banners.
TEST_F(BisMesh, DriverStagesPerElementName) {
  const std::string head[] = {"INITIALIZATION", "READ DATA", "EDGE DEFINITION", "Q1 MESH GENERATION",
                              "Q1 MESH OPTIMIZATION"};
  const std::string tail[] = {"MESH VALIDATION", "RENUMEROTATION"};
  struct Case {
    const char *element;
    std::vector<std::string> middle;
  };
  const Case cases[] = {
      {"q1.0", {"RESTORE METRIC"}},
      {"q1.1", {"Q1 MESH BIS GENERATION", "Q1 MESH BIS OPTIMIZATION", "COMPLIX BIS OPTIMIZATION"}},
      {"q2.0", {"Q2 MESH GENERATION", "RESTORE METRIC"}},
      {"q2.1",
       {"Q1 MESH BIS GENERATION", "Q1 MESH BIS OPTIMIZATION", "COMPLIX BIS OPTIMIZATION",
        "Q2 MESH BIS GENERATION"}},
      {"q2.2", {"Q2 MESH BIS GENERATION"}},
  };
  const Patch p = grid(8, 0.3, 0, false, 3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.element);
    load(p);
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "%s", c.element);
    w->xo2d.verb = 30;
    recorder.messages.clear();
    clear_error();
    xoqms_mesh(w);
    ASSERT_EQ(w->error.status, 0) << w->error.text;
    std::vector<std::string> banners, expected;
    for (const auto &message : recorder.messages)
      if (message.description.rfind("<<<<<<<<<< ", 0) == 0)
        banners.push_back(message.description.substr(11, message.description.size() - 11 - 12));
    expected.insert(expected.end(), std::begin(head), std::end(head));
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.insert(expected.end(), std::begin(tail), std::end(tail));
    expected.push_back("MESH HISTORY");
    EXPECT_EQ(banners, expected);
    const bool q1 = c.element[3] == '0';
    if (c.element[3] == '2') {
      EXPECT_EQ(w->msh.ncbx, 0);
      continue;
    }
    check_complixes(p, !q1, false, -1, false, q1);
  }
}

// In memory the orthogonality file is a debug file: only in debug mode,
// only under the debug directory.
TEST_F(BisMesh, OrthogonalityFileInMemoryOnlyInDebugMode) {
  const Patch p = grid(6, 0.2);
  std::filesystem::create_directory("debug");
  std::snprintf(session->debug_directory, sizeof session->debug_directory, "debug");
  std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "patch");
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    load(p);
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q1.1");
    session->flags = debug ? session->flags | kPxrDebug : session->flags & ~kPxrDebug;
    xoqms_mesh(w);
    ASSERT_EQ(w->error.status, 0) << w->error.text;
    EXPECT_FALSE(std::filesystem::exists("patch.0.0.bb"));
    EXPECT_EQ(std::filesystem::exists("debug/patch.0.0.bb"), debug);
  }
  // A debug directory that cannot take the file does not fail the run.
  std::snprintf(session->debug_directory, sizeof session->debug_directory, "no-such-directory");
  load(p);
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q1.1");
  xoqms_mesh(w);
  EXPECT_EQ(w->error.status, 0) << w->error.text;
}

// "q2.0": after the run every vertex but the four box corners, the middle
// nodes too, has its metric back from the scaling the input applied.
TEST_F(BisMesh, RestoredMetricCoversTheMiddleNodes) {
  const Patch p = grid(6, 0.2);
  load(p, 0.1);
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q2.0");
  xoqms_mesh(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  const xoqms_msh &m = w->msh;
  // Renumbered: the box corners are the last four.
  for (int v = 1; v <= m.nv - 4; ++v) EXPECT_NEAR(m.qvx[v].m11, 100, 1e-9) << v;
  int middles = 0;
  for (int c = 1; c <= m.ncx; ++c)
    for (int k = 0; k < m.cx[c].corner_count; ++k) middles += m.cx[c].side[k] > m.nv_read - 4;
  EXPECT_GT(middles, 0);
}

TEST_F(BisMesh, AllQuadrilateralOrderTwoOnTwoThousandTrianglesGrowsItsArrays) {
  const Patch p = grid(32, 0.3, 0.5, false, 5);
  load(p);
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q2.1");
  const int capacity = w->msh.qvx.capacity;
  xoqms_mesh(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  EXPECT_GT(w->msh.nv, capacity);
  check_complixes(p, true, false, -1, false, false);
  for (int c = 1; c <= w->msh.ncbx; ++c)
    for (int k = 0; k < 4; ++k) ASSERT_GT(w->msh.cbx[c].side[k], 0) << c;
}

}  // namespace
