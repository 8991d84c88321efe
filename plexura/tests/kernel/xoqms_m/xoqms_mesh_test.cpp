// Topology, metric kernels, edge heap, reports and files of the quad patch
// mesher on the fixture patch.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/kernel/xoqms_m/xoqms_fixture.h"

// Records are written with their leading fields only: the rest stays zero.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using xoqms_test::QuadMesher;

std::string slurp(const std::string &name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every neighbour link is mutual across the same two vertices.
void expect_mutual(const xoqms_msh &m) {
  for (int f = 1; f <= m.nt; ++f)
    for (int k = 0; k < 3; ++k) {
      const int n = m.qsx[f].neighbour[k];
      if (n == 0) continue;
      const int a = m.qsx[f].vertex[(k + 1) % 3], b = m.qsx[f].vertex[(k + 2) % 3];
      int back = -1;
      for (int j = 0; j < 3; ++j)
        if (m.qsx[n].neighbour[j] == f) back = j;
      ASSERT_GE(back, 0) << f << " " << k;
      const int c = m.qsx[n].vertex[(back + 1) % 3], d = m.qsx[n].vertex[(back + 2) % 3];
      EXPECT_TRUE((c == b && d == a)) << f << " " << k;
    }
}

TEST_F(QuadMesher, EdgeDefinitionOnThePatch) {
  load_patch_in_memory();
  w->xo2d.verb = 50;
  define_edges();
  const xoqms_msh &m = w->msh;
  expect_mutual(m);
  EXPECT_TRUE(said("4 null adjacency\n"));  // the box's outer sides
  EXPECT_TRUE(said("adjacency relationship succesfull\n"));
  // The square's sides are constrained on both sides.
  int constrained = 0;
  for (int i = 1; i <= m.nt; ++i)
    for (int k = 0; k < 3; ++k) constrained += m.qsx[i].constrained[k];
  EXPECT_EQ(constrained, 8);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(m.qsx[i].constrained[2], 1) << i;  // side opposite the centre
  // Edges of the inside triangles: four spokes and four sides, each once.
  EXPECT_EQ(m.nfx, 8);
  std::set<std::pair<int, int>> seen;
  for (int e = 1; e <= m.nfx; ++e) {
    const xoqms_edge &x = m.fx[e];
    const xoqms_simplex &s = m.qsx[x.simplex];
    EXPECT_EQ(s.edge[x.local], e);
    if (x.neighbour) {
      EXPECT_EQ(m.qsx[x.neighbour].edge[x.neighbour_local], e);
    }
    const int a = s.vertex[(x.local + 1) % 3], b = s.vertex[(x.local + 2) % 3];
    EXPECT_TRUE(seen.insert({std::min(a, b), std::max(a, b)}).second);
  }
  EXPECT_EQ(m.qvx[5].degree, 4);
  EXPECT_EQ(m.qvx[1].degree, 2);
  EXPECT_TRUE(said(" d =  4  ---> %10d    %5.2f\n") || text().find(" d =  4  --->          1    20.00\n") !=
                                                           std::string::npos)
      << text();
}

TEST_F(QuadMesher, AThirdSimplexOnAnEdgeOverwrites) {
  load_patch_in_memory();
  Q_Initialization(w);
  ASSERT_EQ(Q_ReadData(w), 0);
  xoqms_msh &m = w->msh;
  m.nt = 13;
  m.qsx[13] = {{1, 2, 6}, {}, {}, {}, 0, 0, 0, 0, 0};  // a fin on edge 1-2
  ASSERT_LT(13, m.qsx.capacity);
  clear_error();
  EXPECT_EQ(Q_SetSimplexAdjacency(w), 5);
  EXPECT_EQ(m.qsx[13].neighbour[2], 1);  // matched the entry simplex 1 stored
  EXPECT_EQ(m.qsx[1].neighbour[2], 13);  // which now points to the newcomer
  EXPECT_EQ(m.qsx[6].neighbour[0], 1);   // whose link back is gone
  EXPECT_EQ(std::string(w->error.text).rfind("Q_SetSimplexAdjacency: adjacency failed --> ", 0), 0u);
}

TEST_F(QuadMesher, ExhaustedEdgeHashIsATopologyError) {
  // Every pair of 12 vertices is a side: 66 edges outgrow the 59 entries of
  // a table of 5 nv.
  constexpr int nv = 12;
  std::vector<xoqms_simplex> simplices(1);
  for (int a = 1; a <= nv; ++a)
    for (int b = a + 1; b <= nv; ++b) {
      xoqms_simplex s{};
      s.vertex[0] = a, s.vertex[1] = b, s.vertex[2] = b % nv + 1 == a ? b % nv + 2 : b % nv + 1;
      simplices.push_back(s);
    }
  std::vector<xoqms_hash> hash(5 * nv + 1);
  xoqms_array<xoqms_simplex> st{simplices.data(), static_cast<std::int32_t>(simplices.size())};
  xoqms_array<xoqms_hash> ht{hash.data(), static_cast<std::int32_t>(hash.size())};
  const xoqms_adjacency_texts texts = {"", "", "%d %d\n", "failed %d\n", "%d\n", "", 31};
  clear_error();
  EXPECT_EQ(xoqms_simplex_adjacency(w, {st, ht, nv, static_cast<std::int32_t>(simplices.size() - 1)}, texts), 5);
  EXPECT_EQ(w->error.status, 5);
  EXPECT_EQ(std::string(w->error.text).rfind("failed ", 0), 0u);
}

TEST_F(QuadMesher, DegenerateSimplicesOnlyWithPerVertexMetrics) {
  load_patch_in_memory();
  Q_Initialization(w);
  ASSERT_EQ(Q_ReadData(w), 0);
  Q_SetDegeneratedSimplices(w);
  EXPECT_EQ(w->msh.ndegenerate, 0);
  // Without a process the older core numbers the boundary: all one point here.
  w->xo2d.metric_flag = 1;
  w->msh.nbv = 5;  // the centre counts as boundary: every inside simplex has two
  Q_SetDegeneratedSimplices(w);
  // The older core's numbering is not ours to know; only the bookkeeping is checked.
  int degenerate = 0;
  for (int i = 1; i <= w->msh.nt; ++i)
    if (w->msh.qsx[i].degenerate) {
      ++degenerate;
      EXPECT_EQ(w->msh.qsx[i].state, kQsxOutside);
      EXPECT_EQ(w->msh.qsx[i].degenerate, degenerate);
    }
  EXPECT_EQ(w->msh.ndegenerate, degenerate);
}

TEST_F(QuadMesher, WalksThatDoNotCloseStop) {
  load_patch_in_memory();
  define_edges();
  xoqms_msh &m = w->msh;
  // Q1 complix: the inside square as one quadrilateral, a boundary vertex's
  // ball is open and is counted from both sides.
  m.ncx = 1;
  m.cx[1] = {};
  m.cx[1].corner_count = 4;
  m.cx[1].reference = 1;
  for (int k = 0; k < 4; ++k) m.cx[1].vertex[k] = k + 1;
  m.qvx[1].complix = 1;
  int quadrilaterals = 0, triangles = 0;
  ASSERT_EQ(xoqms_ball_count(w, 1, quadrilaterals, triangles), 0);
  EXPECT_EQ(quadrilaterals, 1);
  EXPECT_EQ(triangles, 0);
  // A neighbour that does not hold the vertex ends the walk with status 5.
  m.qsx[1].neighbour[1] = 7;
  clear_error();
  EXPECT_EQ(Q_SetSimplexDegree(w), 5);
  EXPECT_EQ(w->error.status, 5);
}

TEST_F(QuadMesher, ComplixValidityCountsReflexCorners) {
  load_patch_in_memory();
  define_edges();
  xoqms_msh &m = w->msh;
  // A dart (one reflex corner) and a bow tie (two non-positive corners).
  m.qvx[5].u = 0.8, m.qvx[5].v = 0.8;
  m.ncx = 2;
  m.cx[1] = {{1, 2, 5, 4}, {}, 4, 1};
  m.qvx[5].u = 0.3, m.qvx[5].v = 0.3;  // inside the triangle 1-2-4: reflex at 5
  m.cx[2] = {{1, 2, 4, 3}, {}, 4, 1};  // crossed
  w->xo2d.verb = 50;
  EXPECT_EQ(Q_ComplixValidity(w), 1);
  EXPECT_TRUE(said("1 invalid complix\n"));
  // Validation: quality <= 0 counts, NaN and degenerate ones do not.
  m.cx[1].quality = -0.5;
  m.cx[2].quality = std::nan("");
  EXPECT_EQ(Q_MeshValidation(w), 1);
  EXPECT_STREQ(w->error.text, "     error --> mesh not valid (1 invalid complix)\n");
  EXPECT_EQ(w->error.status, 0);
  m.cx[1].degenerate = 1;
  EXPECT_EQ(Q_MeshValidation(w), 0);
}

TEST_F(QuadMesher, CompactKeepsVerticesWithoutComplix) {
  load_patch_in_memory();
  define_edges();
  xoqms_msh &m = w->msh;
  m.ncx = 3;
  m.cx[1] = {{1, 2, 5}, {0, 3, 0}, 3, 1, 0, 0};  // removed
  m.cx[2] = {{2, 3, 5}, {0, 3, 0}, 3, 1, 0, 1};
  m.cx[3] = {{3, 4, 5}, {0, 0, 2}, 3, 1, 0, 1};
  m.qvx[1].complix = 0;   // removed with it
  m.qvx[2].complix = 2;
  m.qvx[3].complix = 3;
  m.qvx[4].complix = -1;  // kept: no complix yet
  m.qvx[5].complix = 3;
  ASSERT_EQ(Q_Compact(w), 0);
  EXPECT_EQ(m.nv, 8);
  EXPECT_EQ(m.nv_read, 8);
  EXPECT_EQ(m.ncx, 2);
  EXPECT_EQ(m.qvx[1].u, 1);  // old vertex 2
  EXPECT_EQ(m.qvx[3].complix, -1);
  EXPECT_EQ(m.qvx[1].complix, 1);
  const xoqms_complix &a = m.cx[1], &b = m.cx[2];
  EXPECT_EQ(a.vertex[0], 1);
  EXPECT_EQ(a.vertex[2], 4);
  EXPECT_EQ(a.neighbour[1], 2);
  EXPECT_EQ(b.neighbour[2], 1);
  EXPECT_EQ(b.mark, 1);
}

struct Renumbering : QuadMesher {
  // Two complix after Q1, one appended vertex (10) behind the corners.
  void build(const char *element) {
    load_patch_in_memory();
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "%s", element);
    define_edges();
    xoqms_msh &m = w->msh;
    m.nv = 10;
    m.qvx[10].u = 0.25, m.qvx[10].v = 0.5;
    xoqms_array<xoqms_complix> &c = element[3] == '0' ? m.cx : m.cbx;
    (element[3] == '0' ? m.ncx : m.ncbx) = 3;
    c[1] = {{1, 2, 3, 10}, {0, 0, 3, 0}, 4, 1};
    c[2] = {{6, 7, 2}, {}, 3, 0};  // outside
    c[3] = {{10, 3, 4}, {1, 0, 0}, 3, 1};
  }
};

TEST_F(Renumbering, KindZeroPutsTheCornersLast) {
  build("q1.0");
  ASSERT_EQ(Q_Renumerotation(w), 0);
  const xoqms_msh &m = w->msh;
  EXPECT_EQ(m.nv, 10);
  EXPECT_EQ(m.qvx[6].u, 0.25);  // the appended vertex moved down by four
  EXPECT_EQ(m.qvx[7].u, -1);    // the corners are the last four
  EXPECT_EQ(m.qvx[10].v, 2);
  EXPECT_EQ(m.cx[1].vertex[3], 6);
  EXPECT_EQ(m.cx[2].vertex[0], 7);
  EXPECT_EQ(m.cx[2].vertex[1], 8);
}

TEST_F(Renumbering, KindOneDropsTheCornersAndOutsideComplix) {
  build("q1.1");
  ASSERT_EQ(Q_Renumerotation(w), 0);
  const xoqms_msh &m = w->msh;
  EXPECT_EQ(m.nv, 6);
  EXPECT_EQ(m.ncbx, 2);
  EXPECT_EQ(m.cbx[2].vertex[0], 6);
  EXPECT_EQ(m.cbx[2].neighbour[0], 1);
  EXPECT_EQ(m.cbx[1].neighbour[2], 2);
  EXPECT_EQ(m.cbx[1].vertex[3], 6);
}

// The corners pass through four slots after the last vertex: the array
// grows for them, and a failed growth is a memory error.
TEST_F(Renumbering, NoRoomForTheCornersGrowsTheVertices) {
  build("q1.0");
  w->msh.nv = w->msh.qvx.capacity - 3;
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(Q_Renumerotation(w), 2);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(std::string(w->error.text).rfind("     error --> not enough memory for vertices (", 0), 0u);
  clear_error();
  EXPECT_EQ(Q_Renumerotation(w), 0);
  EXPECT_GT(w->msh.qvx.capacity, w->msh.nv + 4);
}

TEST_F(QuadMesher, MetricKernels) {
  load_patch_in_memory();
  const double h = 0.1;
  const double m1[3] = {1 / (h * h), 0, 1 / (h * h)}, m2[3] = {1 / (4 * h * h), 0, 1 / (4 * h * h)};
  double out[3];
  for (int anisotropic = 0; anisotropic <= 1; ++anisotropic) {
    w->msh.anisotropic = anisotropic;
    Q_InterpolateMetric(w, 0.5, m1, m2, out);
    EXPECT_NEAR(1 / std::sqrt(out[0]), 1.5 * h, 1e-12) << anisotropic;
    EXPECT_NEAR(1 / std::sqrt(out[2]), 1.5 * h, 1e-12) << anisotropic;
    EXPECT_NEAR(out[1], 0, 1e-9) << anisotropic;
    for (double t : {0.0, 0.3, 1.0}) {
      Q_InterpolateMetric(w, t, m1, m1, out);
      EXPECT_NEAR(out[0], m1[0], 1e-9);
    }
  }
  // Anisotropic: sizes interpolate along each principal direction.
  w->msh.anisotropic = 1;
  const double a1[3] = {1, 0, 100}, a2[3] = {1 / 9.0, 0, 1 / 4.0};
  Q_InterpolateMetric(w, 0.5, a1, a2, out);
  EXPECT_NEAR(1 / std::sqrt(out[0]), 2.0, 1e-9);   // (1 + 3) / 2
  EXPECT_NEAR(1 / std::sqrt(out[2]), 1.05, 1e-9);  // (0.1 + 2) / 2

  xoqms_vertex p{0, 0, 1, 0, 1, 1}, q{0, 0, 1, 0, 1, 1};
  w->msh.anisotropic = 0;
  EXPECT_EQ(Q_EdgeLength(w, p, q), 0);
  q.u = 3;
  EXPECT_NEAR(Q_EdgeLength(w, p, q), 3, 1e-12);

  // Equilateral under the identity.
  xoqms_msh &m = w->msh;
  m.qvx[1] = {0, 0, 1, 0, 1};
  m.qvx[2] = {1, 0, 1, 0, 1};
  m.qvx[3] = {0.5, std::sqrt(3.0) / 2, 1, 0, 1};
  EXPECT_NEAR(Q_TriangleQualityMetric(w, 1, 2, 3), 1, 1e-6);
  EXPECT_LT(Q_TriangleQualityMetric(w, 1, 3, 2), 0);
  const double point[2] = {0, 0};
  EXPECT_NEAR(Q_TriangleQualityPoint(w, point, m.qvx[1], m.qvx[2], m.qvx[3]), 1, 1e-6);

  EXPECT_DOUBLE_EQ(xoqms_right_angle_score(1.570796325), 1);
  EXPECT_DOUBLE_EQ(xoqms_right_angle_score(1.570796325 / 2), 0.5);
  EXPECT_DOUBLE_EQ(xoqms_right_angle_score(1.570796325 * 1.5), 0.5);
  EXPECT_EQ(xoqms_right_angle_score(3.2), 0);

  const double o[2] = {0, 0}, e1[2] = {1, 0}, e2[2] = {0, 1};
  const double identity[3] = {1, 0, 1}, stretched[3] = {1, 0, 4};
  int flag = 0;
  EXPECT_NEAR(xoqms_angle_flagged(o, e2, e1, identity, flag), M_PI / 2, 1e-12);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(xoqms_angle_flagged(o, e1, e2, identity, flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(xoqms_angle_tested(o, e1, e2, identity), 0);
  const double diagonal[2] = {1, 1};
  EXPECT_NEAR(xoqms_angle(o, e1, diagonal, stretched), std::acos(1 / std::sqrt(5.0)), 1e-12);

  const double x[2] = {0, 0};
  const xoqms_vertex r{1, 0}, s{1, 1}, t{0, 1}, dent{0.2, 0.2};
  EXPECT_EQ(xoqms_quadrilateral_orientation(x, r, s, t), 0);
  EXPECT_EQ(xoqms_quadrilateral_orientation(x, r, dent, t), 1);
}

TEST_F(QuadMesher, HeapAgreesWithAReference) {
  load_patch_in_memory(0.01);  // room for many edges
  xoqms_msh &m = w->msh;
  std::mt19937 random(3);
  std::set<std::pair<double, int>> reference;
  const int edges = std::min(m.fx.capacity - 1, (m.hp.capacity - 1));
  ASSERT_GT(edges, 50);
  m.nhp = 0;
  auto check = [&] {
    ASSERT_EQ(m.nhp, static_cast<int>(reference.size()));
    for (int i = 1; i <= m.nhp; ++i) {
      EXPECT_EQ(m.fx[m.hp[i]].heap_position, i);
      if (i > 1) {
        EXPECT_GE(m.fx[m.hp[i / 2]].key, m.fx[m.hp[i]].key);
      }
    }
    if (m.nhp) {
      EXPECT_EQ(m.fx[m.hp[1]].key, reference.rbegin()->first);
    }
  };
  for (int round = 0; round < 2000; ++round) {
    const int op = random() % 4;
    if (op <= 1 || reference.empty()) {
      const int e = 1 + static_cast<int>(reference.size());
      if (e >= edges) continue;
      m.fx[e].key = static_cast<double>(random() % 50);
      ASSERT_TRUE(Q_HeapInsert(w, e));
      reference.insert({m.fx[e].key, e});
    } else if (op == 2) {
      const int i = 1 + static_cast<int>(random() % m.nhp);
      const int e = m.hp[i];
      reference.erase({m.fx[e].key, e});
      m.fx[e].key = static_cast<double>(random() % 50);
      reference.insert({m.fx[e].key, e});
      Q_HeapUpdate(w, i);
    } else {
      // Pop the top, then move the last edge number into the freed one so
      // inserts keep using 1..size.
      const int e = Q_HeapPop(w);
      ASSERT_EQ(m.fx[e].key, reference.rbegin()->first);
      reference.erase({m.fx[e].key, e});
      const int last = static_cast<int>(reference.size()) + 1;
      if (e != last) {
        reference.erase({m.fx[last].key, last});
        const int at = m.fx[last].heap_position;
        m.fx[e] = m.fx[last];
        m.hp[at] = e;
        reference.insert({m.fx[e].key, e});
      }
    }
    check();
  }
  // Removal in the middle, and popping the last one empties it.
  while (m.nhp > 1) {
    Q_HeapRemove(w, m.nhp / 2 + 1);
    for (int i = 2; i <= m.nhp; ++i) ASSERT_GE(m.fx[m.hp[i / 2]].key, m.fx[m.hp[i]].key);
  }
  Q_HeapPop(w);
  EXPECT_EQ(m.nhp, 0);
}

TEST_F(QuadMesher, OrthogonalityOfBisComplix) {
  load_patch_in_memory();
  define_edges();
  xoqms_msh &m = w->msh;
  // Two unit squares side by side: the centre line crosses the shared side at a right angle.
  m.qvx[6] = {2, 0, 1, 0, 1};
  m.qvx[7] = {2, 1, 1, 0, 1};
  m.ncbx = 3;
  m.cbx[1] = {{1, 2, 3, 4}, {0, 2, 0, 0}, 4, 1};
  m.cbx[2] = {{2, 6, 7, 3}, {0, 0, 0, 1}, 4, 1};
  m.cbx[3] = {{1, 2, 3, 4}, {}, 4, 1};  // no neighbour at all
  Q_ComplixOrthogonality(w);
  EXPECT_NEAR(m.cbx[1].quality, 0, 1e-9);
  EXPECT_NEAR(m.cbx[3].quality, 0, 1e-9);
  m.qvx[6] = {2, -1, 1, 0, 1};  // skewed neighbour
  Q_ComplixOrthogonality(w);
  EXPECT_GT(m.cbx[1].quality, 1);
}

TEST_F(QuadMesher, HistoryOfAFastRunHasNoStageTableNorSpeed) {
  load_patch_in_memory();
  w->cpu_clock = test_clock;
  w->xo2d.verb = 60;
  Q_Initialization(w);
  clock_now = 1;
  ASSERT_EQ(Q_ReadData(w), 0);  // the replaced clock does not move: no time
  Q_MeshHistory(w);
  EXPECT_TRUE(said("CPU TIME -->  0.000000 seconds\n"));
  EXPECT_EQ(text().find("Read mesh"), std::string::npos);
  EXPECT_EQ(text().find("SPEED"), std::string::npos);
  recorder.messages.clear();
  w->msh.time.total = 2;
  w->msh.time.read = 0.5;
  w->msh.ncx = 10;
  Q_MeshHistory(w);
  EXPECT_TRUE(said("  Read mesh                   -->    0.50000   25.0\n")) << text();
  EXPECT_TRUE(said("SPEED    -->  5 elements / second\n"));
  EXPECT_EQ(text().find("bis"), std::string::npos);
}

TEST_F(QuadMesher, EdgeLengthClassesAndEmptyReports) {
  load_patch_in_memory();
  define_edges();
  xoqms_msh &m = w->msh;
  w->xo2d.verb = 60;
  // Empty populations: counts only, no NaN.
  m.ncbx = 0;
  m.ncx = 0;
  m.nfx = 0;
  Q_ComplixQuality(w);
  Q_ComplixBisQuality(w);
  Q_EdgeQuality(w);
  Q_ComplixOrthogonalityReport(w);
  Q_EdgeLengthReport(w, 1);
  EXPECT_EQ(text().find("nan"), std::string::npos) << text();
  EXPECT_EQ(text().find('*'), std::string::npos);
  EXPECT_DOUBLE_EQ(m.quality_min, 1);
  // One square with sides 1, 1.05, 25 and 1 under the identity metric.
  recorder.messages.clear();
  m.qvx[1] = {0, 0, 1, 0, 1, 1};
  m.qvx[2] = {1, 0, 1, 0, 1, 1};
  m.qvx[3] = {1, 1.05, 1, 0, 1, 1};
  m.qvx[4] = {-24, 1.05, 1, 0, 1, 1};
  m.ncbx = 1;
  m.cbx[1] = {{1, 2, 3, 4}, {}, 4, 1};
  Q_EdgeLengthReport(w, 1);
  const std::string t = text();
  EXPECT_NE(t.find(" 0.95 <= L <  1.05 -->          2    50.000   "), std::string::npos) << t;
  EXPECT_NE(t.find(" 20.00 <= L         -->          2    50.000   "), std::string::npos) << t;
  EXPECT_NE(t.find("Length edge >= 2.0 --> 2\n"), std::string::npos) << t;
  // Below the report threshold nothing is stamped.
  w->xo2d.verb = 49;
  Q_EdgeLengthReport(w, 2);
  EXPECT_EQ(m.cbx[1].side[0], 1);
  // Quality statistics are kept at any verbosity, negative ones out of the histogram.
  m.ncx = 2;
  m.cx[1] = {{1, 2, 3, 4}, {}, 4, 1};
  m.cx[1].quality = 0.5;
  m.cx[2] = {{1, 2, 3, 4}, {}, 4, 1};
  m.cx[2].quality = -0.5;
  recorder.messages.clear();
  Q_ComplixQuality(w);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_DOUBLE_EQ(m.quality_min, -0.5);
  EXPECT_DOUBLE_EQ(m.quality_average, 0);
}

struct Writers : QuadMesher {
  void SetUp() override {
    QuadMesher::SetUp();
    load_patch_in_memory(0.2);
    define_edges();
    Q_RestoreMetric(w);
    xoqms_msh &m = w->msh;
    m.ncx = 1;
    m.cx[1] = {{1, 2, 3, 4}, {0, 0, 0, 0}, 4, 1};
    m.ncbx = 2;
    m.cbx[1] = {{1, 2, 5, 4}, {0, 2, 0, 0}, 4, 1};
    m.cbx[2] = {{2, 3, 4, 5}, {0, 0, 0, 1}, 4, 1};
    m.cbx[2].degenerate = 1;
    m.ndegenerate = 1;
    std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "quad");
    w->xo2d.geom = 2;
  }
};

TEST_F(Writers, KindZeroWritesMeshAndSizes) {
  w->xo2d.adjacency = 1;
  ASSERT_EQ(Q_WriteMesh(w), 0) << w->error.text;
  const std::string ms = slurp("quad.2.0.ms");
  EXPECT_EQ(ms.rfind("q1.0\n9 1 1\n0.00000000000000000e+00  0.00000000000000000e+00\n", 0), 0u) << ms;
  EXPECT_NE(ms.find("       1        2        3        4        1\nsupplement\n"), std::string::npos) << ms;
  const std::string hs = slurp("quad.2.0.hs");
  EXPECT_EQ(hs.rfind("5 1\n0.200000\n", 0), 0u) << hs;  // the input sizes again
}

TEST_F(Writers, KindOneWritesTheBisMeshWithItsDegenerateComplix) {
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q1.1");
  w->xo2d.metric_flag = 1;
  w->msh.anisotropic = 1;
  ASSERT_EQ(Q_WriteMesh(w), 0) << w->error.text;
  EXPECT_FALSE(std::filesystem::exists("quad.2.0.ms"));
  const std::string ms = slurp("quad.2.0.ms-");
  EXPECT_EQ(ms.find("supplement"), std::string::npos);
  EXPECT_NE(ms.find("degelem\n1\n       2\n"), std::string::npos) << ms;
  EXPECT_EQ(slurp("quad.2.0.hs").rfind("9 3\n", 0), 0u);
  ASSERT_EQ(Q_WriteOrthogonality(w), 0);
  EXPECT_EQ(slurp("quad.2.0.bb").rfind("2 1 2 1\n", 0), 0u);
}

TEST_F(Writers, OrderTwoWritesTheSideNodes) {
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q2.0");
  w->msh.ncx = 2;
  w->msh.cx[1].side[0] = 6, w->msh.cx[1].side[3] = 9;
  w->msh.cx[2] = {{1, 2, 5}, {}, 3, 1};
  w->msh.cx[2].side[0] = 7, w->msh.cx[2].side[1] = 8, w->msh.cx[2].side[2] = 9;
  ASSERT_EQ(Q_WriteMesh(w), 0);
  const std::string ms = slurp("quad.2.0.ms");
  EXPECT_NE(ms.find("       1        2        3        4        6        0        0        9        1\n"),
            std::string::npos)
      << ms;
  EXPECT_NE(ms.find("       1        2        5        5        7        8        0        9        1\n"),
            std::string::npos)
      << ms;
}

TEST_F(Writers, UnwritableFilesAreFileErrors) {
  std::snprintf(w->file_dir, sizeof w->file_dir, "no/such/dir/");
  w->xo2d.verb = 30;
  EXPECT_EQ(Q_WriteMesh(w), 3);
  EXPECT_STREQ(w->error.text, "Q_WriteMesh: file no/such/dir/quad.2.0.ms error\n");
  EXPECT_TRUE(said("open no/such/dir/quad.2.0.ms (mode w)\n"));
  EXPECT_EQ(w->msh.time.write, 0);
  EXPECT_EQ(Q_GnuPlot(w), 3);
  EXPECT_STREQ(w->error.text, "Q_GnuPlot: file no/such/dir/quad.2.0.gnu error\n");
  EXPECT_EQ(Q_FmtComplixBis(w), 3);
  EXPECT_STREQ(w->error.text, "Q_FmtComplixBis: file no/such/dir/quad.2.0.fmt error\n");
  // A full disk: the partial file goes too.
  if (std::filesystem::exists("/dev/full")) {
    std::filesystem::create_directory("full");
    std::filesystem::create_symlink("/dev/full", "full/quad.2.0.fmt");
    std::snprintf(w->file_dir, sizeof w->file_dir, "full/");
    EXPECT_EQ(Q_FmtComplix(w), 3);
  }
}

TEST_F(Writers, DebugViews) {
  ASSERT_EQ(Q_GnuPlot(w), 0);
  EXPECT_EQ(slurp("quad.2.0.gnu").rfind("0.000000  0.000000\n1.000000  0.000000\n\n", 0), 0u);
  EXPECT_TRUE(said("quad.2.0.gnu --> disque\n"));  // at any verbosity
  ASSERT_EQ(Q_FmtComplix(w), 0);
  EXPECT_EQ(slurp("quad.2.0.fmt").rfind("9 1\n4 1 2 3 4 0\n0.000000 0.000000 0\n", 0), 0u);
  w->msh.cbx[2].reference = 0;  // outside: left out
  ASSERT_EQ(Q_FmtComplixBis(w), 0);
  EXPECT_EQ(slurp("quad.2.0.fmt").rfind("9 1\n4 1 2 5 4 0\n", 0), 0u);
}

}  // namespace
