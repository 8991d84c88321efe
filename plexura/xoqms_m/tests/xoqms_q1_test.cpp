// The first quad-dominant mesh: candidate rating, greedy pairing and the
// complixes it builds, checked on hand-made patches and a generated grid.

#include <cmath>
#include <random>
#include <vector>

#include "xoqms_fixture.h"

namespace {

using xoqms_test::Point;
using xoqms_test::QuadMesher;
using xoqms_test::Tri;

// Vertex numbers are 1-based, so points[0] is vertex 1, and a triangle whose ref is 0 lies outside
// the domain. side_start must ascend, because each side ends where the next one starts and the
// last ends with the ring.
struct Patch {
  std::vector<Point> points;  // boundary vertices first; the four box corners are added
  std::vector<Tri> triangles;
  std::vector<std::pair<int, int>> boundary;  // the ring, counterclockwise
  int side_start[4] = {0, 1, 2, 3};            // its bottom, right, top and left sides
  // Edges inside the domain that must not be merged away. They stay apart from the ring because
  // both of their sides face inside elements.
  std::vector<std::pair<int, int>> inner_boundary;
  int boundary_vertices = 0;
  int subdomains = 1;
  double area = 0;
};

// A unit square cut into n x n cells, each split along its rising diagonal;
// interior vertices jittered by up to `jitter` of a cell; references 1 left
// of u = split and 2 right of it when split > 0.
Patch grid(int n, double jitter = 0, double split = 0) {
  // The ring is walked before the interior is filled, so boundary vertices get the lowest numbers.
  // With n = 12 they are 1 to 48, and the 121 interior vertices follow.
  Patch p;
  std::vector<int> id((n + 1) * (n + 1), 0);
  auto at = [&](int i, int j) -> int & { return id[j * (n + 1) + i]; };
  std::vector<std::pair<int, int>> ring;
  for (int i = 0; i < n; ++i) ring.push_back({i, 0});
  for (int j = 0; j < n; ++j) ring.push_back({n, j});
  for (int i = n; i > 0; --i) ring.push_back({i, n});
  for (int j = n; j > 0; --j) ring.push_back({0, j});
  for (auto [i, j] : ring) {
    p.points.push_back({double(i) / n, double(j) / n});
    // The size after the push is the 1-based number of the point just added.
    at(i, j) = static_cast<int>(p.points.size());
  }
  p.boundary_vertices = static_cast<int>(ring.size());
  for (int k = 0; k < 4; ++k) p.side_start[k] = k * n;
  for (std::size_t k = 0; k < ring.size(); ++k)
    p.boundary.push_back({at(ring[k].first, ring[k].second),
                          at(ring[(k + 1) % ring.size()].first, ring[(k + 1) % ring.size()].second)});
  // The fixed seed gives the same jitter on every call, so a failure can be repeated. Boundary
  // points are never shifted, which keeps the area exactly 1.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> shift(-jitter / n, jitter / n);
  for (int j = 1; j < n; ++j)
    for (int i = 1; i < n; ++i) {
      p.points.push_back({double(i) / n + shift(random), double(j) / n + shift(random)});
      at(i, j) = static_cast<int>(p.points.size());
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // The cell's centre decides the subdomain. With n = 30 and split = 0.5, column 14 has its
      // centre at 0.483 and gets 1, column 15 at 0.517 gets 2.
      const int ref = split > 0 && (i + 0.5) / n > split ? 2 : 1;
      p.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), ref});
      p.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), ref});
    }
  p.subdomains = split > 0 ? 2 : 1;
  p.area = 1;
  return p;
}

// The unit square as two triangles along its diagonal 1-3.
Patch two_triangles() {
  Patch p;
  p.points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  p.triangles = {{1, 2, 3, 1}, {1, 3, 4, 1}};
  p.boundary = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
  p.boundary_vertices = 4;
  p.area = 1;
  return p;
}

// Shoelace sum over the corners in order, positive when they run counterclockwise. For the unit
// square the cross terms are 0, 1, 1, 0, so the result is 1. Wrapping at corner_count lets one
// loop serve triangles and quadrilaterals.
double signed_area(const xoqms_msh &m, const xoqms_complix &c) {
  double a = 0;
  for (int k = 0; k < c.corner_count; ++k) {
    const xoqms_vertex &p = m.qvx[c.vertex[k]], &q = m.qvx[c.vertex[(k + 1) % c.corner_count]];
    a += p.u * q.v - p.v * q.u;
  }
  return a / 2;
}

// Fixture whose helpers run in the order load, generate, check: the first fills the mesher's input
// arrays, the second runs the stages up to the quad-dominant mesh, the third compares the result
// with the patch. The helpers return void because the ASSERT macros need it, and a failed ASSERT
// leaves only the helper.
struct Q1Mesh : QuadMesher {
  // The patch with the box around it filled as the 2D mesher leaves it: each
  // side of the ring fanned to a box corner, the gaps closed at the sides' ends.
  void load(Patch p, double h = 0.1) {
    // The patch comes by value since box triangles and inner edges are appended to it. The
    // caller's copy stays as written, which check relies on when it counts boundary sides.
    xoqms_msh &m = w->msh;
    const int box = static_cast<int>(p.points.size()) + 1;
    const int ring = static_cast<int>(p.boundary.size());
    for (int s = 0; s < 4; ++s) {
      const int end = s == 3 ? ring : p.side_start[s + 1];
      // The ring edge is taken backwards, second vertex first, so the outside triangle is
      // counterclockwise too. The patch's own triangles keep the numbers 1 and up. For the
      // two-triangle square, four fans and four gap fillers bring the total from 2 to 10.
      for (int k = p.side_start[s]; k < end; ++k)
        p.triangles.push_back({box + s, p.boundary[k].second, p.boundary[k].first, 0});
      p.triangles.push_back({box + s, box + (s + 1) % 4, p.boundary[end - 1].second, 0});
    }
    // Appended only after the fans are built, because p.boundary must hold nothing but the ring
    // while the sides are walked.
    p.boundary.insert(p.boundary.end(), p.inner_boundary.begin(), p.inner_boundary.end());
    const int nv = static_cast<int>(p.points.size()) + 4, nt = static_cast<int>(p.triangles.size());
    const int nbe = static_cast<int>(p.boundary.size());
    ASSERT_EQ(pxr_alloc_msh_arrays(w, nv, nt), 0);
    // A test may load more than once into the same workspace, so the arrays of the previous load
    // are released before new ones are stored. Entry 0 is unused, hence the + 1 in each length.
    quorvane_free(m.vx.data);
    quorvane_free(m.sx.data);
    quorvane_free(m.ee.data);
    m.vx = {qv::alloc_array<xotms_vertex>(nv + 1), nv + 1};
    m.sx = {qv::alloc_array<xotms_simplex>(nt + 1), nt + 1};
    m.ee = {qv::alloc_array<xoqms_boundary_edge>(nbe + 1), nbe + 1};
    m.nv = nv, m.nt = nt, m.nsd = p.subdomains;
    m.nbv_2d = p.boundary_vertices, m.nbe_2d = nbe;
    m.umin_2d = 0, m.vmin_2d = 0, m.umax_2d = 1, m.vmax_2d = 1;
    m.metric_scale = 1;
    m.metric_kind = 1;
    std::vector<Point> all = p.points;
    // The corner order matches the sides: bottom, right, top and left fan to box + 0, 1, 2 and 3.
    // Another order would make the outside triangles overlap.
    for (Point corner : {Point{-1, -1}, Point{2, -1}, Point{2, 2}, Point{-1, 2}}) all.push_back(corner);
    for (int i = 1; i <= nv; ++i) {
      xotms_vertex &x = m.vx[i];
      x.u = all[i - 1].u, x.v = all[i - 1].v;
      // An isotropic metric in which an edge of length h measures 1. With h = 0.1, m11 is 100 and
      // sqrt(100 * 0.1 * 0.1) = 1.
      x.m11 = x.m22 = 1 / (h * h), x.m12 = 0, x.size = h;
    }
    for (int i = 1; i <= nt; ++i) {
      const Tri &t = p.triangles[i - 1];
      // Slots 8 to 10 hold the three vertices and slot 26 the subdomain reference.
      m.sx[i].fields[8] = t.a, m.sx[i].fields[9] = t.b, m.sx[i].fields[10] = t.c, m.sx[i].fields[26] = t.ref;
    }
    for (int k = 0; k < nbe; ++k) m.ee[k + 1] = {p.boundary[k].first, p.boundary[k].second, 0, 0, 0, 0};
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "q1.0");
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q1.0");
    // Mode 2 takes the input from the arrays filled above. A test that wants file mode has to set
    // 1 after calling load.
    w->xo2d.communication = 2;
  }

  // Each stage works on what the one before left in w, so the first failure ends the run and
  // prints the mesher's own error text. It can be called again on the same load.
  void generate() {
    Q_Initialization(w);
    ASSERT_EQ(Q_ReadData(w), 0) << w->error.text;
    ASSERT_EQ(Q_EdgeDefinition(w), 0) << w->error.text;
    ASSERT_EQ(Q_Q1MeshGeneration(w), 0) << w->error.text;
  }

  // The box around the patch is meshed as well, so elements outside the subdomains are filtered
  // out here.
  int count(int corners) const {
    int n = 0;
    for (int c = 1; c <= w->msh.ncx; ++c)
      n += xoqms_in_subdomain_complix(w, w->msh.cx[c].reference) && w->msh.cx[c].corner_count == corners;
    return n;
  }

  // The complix mesh checker: orientation, mutual neighbours, every inside
  // triangle in exactly one complix, one subdomain per complix, the patch's
  // area covered, boundary sides marked, qualities in range.
  void check(const Patch &p) {
    const xoqms_msh &m = w->msh;
    // Counts how often each source triangle is used: once through mark, and for quadrilaterals a
    // second one through second_source.
    std::vector<int> used(m.nt + 1, 0);
    double area = 0;
    int marked = 0;
    for (int c = 1; c <= m.ncx; ++c) {
      const xoqms_complix &x = m.cx[c];
      ASSERT_TRUE(x.corner_count == 3 || x.corner_count == 4) << c;
      for (int k = 0; k < x.corner_count; ++k) {
        const int n = x.neighbour[k];
        // Zero means no neighbour, as on the outer edge of the box.
        if (n == 0) continue;
        const xoqms_complix &y = m.cx[n];
        const int a = x.vertex[k], b = x.vertex[(k + 1) % x.corner_count];
        int back = -1;
        for (int j = 0; j < y.corner_count; ++j)
          if (y.vertex[j] == b && y.vertex[(j + 1) % y.corner_count] == a) back = j;
        ASSERT_GE(back, 0) << c << " side " << k;
        EXPECT_EQ(y.neighbour[back], c) << c << " side " << k;
        EXPECT_EQ(y.side[back], x.side[k]) << c << " side " << k;
      }
      // The neighbour checks above also cover the outside elements; what follows holds only for
      // inside ones.
      if (!xoqms_in_subdomain_complix(w, x.reference)) continue;
      EXPECT_GT(signed_area(m, x), 0) << c;
      area += signed_area(m, x);
      ++used[x.mark];
      EXPECT_EQ(m.qsx[x.mark].reference, x.reference);
      if (x.corner_count == 4) {
        ++used[x.second_source];
        EXPECT_EQ(m.qsx[x.second_source].reference, x.reference) << c;
        EXPECT_GE(x.quality, 0) << c;
        EXPECT_LE(x.quality, 1 + 1e-9) << c;
      } else {
        EXPECT_GT(x.quality, 0) << c;
        EXPECT_LE(x.quality, 1 + 1e-6) << c;
      }
      for (int k = 0; k < x.corner_count; ++k) marked += x.side[k] == -1;
    }
    for (int t = 1; t <= m.nt; ++t)
      EXPECT_EQ(used[t], xoqms_in_subdomain_simplex(w, m.qsx[t].reference) ? 1 : 0) << t;
    EXPECT_NEAR(area, p.area, 1e-12);
    // A ring side is seen from its one inside element, an inner side from both. The square with an
    // inner edge on its diagonal gives 4 + 2 * 1 = 6.
    EXPECT_EQ(marked, static_cast<int>(p.boundary.size() + 2 * p.inner_boundary.size()));
  }
};

TEST_F(Q1Mesh, TwoTrianglesOfASquareMakeOneQuadrilateral) {
  const Patch p = two_triangles();
  load(p);
  generate();
  check(p);
  EXPECT_EQ(count(4), 1);
  EXPECT_EQ(count(3), 0);
  EXPECT_NEAR(w->msh.cx[1].quality, 1, 1e-8);
  EXPECT_NEAR(w->msh.quality_min, 1, 1e-8);
}

// Pairs that must not be made: the triangles stay triangles.
TEST_F(Q1Mesh, NoPairAcrossABoundaryASubdomainOrAThinBoundaryCorner) {
  struct Case {
    const char *name;
    Patch patch;
    double quality;  // of the shared edge's candidate
  };
  Patch across_boundary = two_triangles();
  across_boundary.inner_boundary.push_back({1, 3});
  Patch two_subdomains = two_triangles();
  two_subdomains.triangles[1].ref = 2;
  two_subdomains.subdomains = 2;
  // A flat rhombus: its corners at 1 and 3 are about 11 degrees, on the boundary.
  Patch thin;
  thin.points = {{0, 0}, {0.5, -0.05}, {1, 0}, {0.5, 0.05}};
  thin.triangles = {{1, 2, 4, 1}, {2, 3, 4, 1}};
  thin.boundary = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
  thin.boundary_vertices = 4;
  thin.area = 0.05;
  const Case cases[] = {{"boundary edge", across_boundary, -0.5},
                        {"subdomains", two_subdomains, -0.5},
                        {"thin corner", thin, -1e-6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once and will call TearDown at the end, so this order
    // gives each case a fresh workspace and keeps the calls paired.
    TearDown();
    SetUp();
    load(c.patch);
    generate();
    check(c.patch);
    EXPECT_EQ(count(4), 0);
    EXPECT_EQ(count(3), 2);
    bool seen = false;
    // load puts the patch's triangles first, so an edge with both sides numbered 1 or 2 is the
    // shared one. The seen flag makes the test fail if no such edge exists.
    for (int e = 1; e <= w->msh.nfx; ++e)
      if (w->msh.fx[e].neighbour != 0 && w->msh.fx[e].neighbour <= 2 && w->msh.fx[e].simplex <= 2) {
        EXPECT_EQ(w->msh.fx[e].quality, c.quality);
        seen = true;
      }
    EXPECT_TRUE(seen);
  }
}

TEST_F(Q1Mesh, FixturePatchGivesAValidMesh) {
  load_patch_in_memory();
  // This patch carries only what check reads, the number of boundary sides and the area; the mesh
  // itself comes from the fixture.
  Patch p;
  p.boundary = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
  p.area = 1;
  generate();
  check(p);
  EXPECT_EQ(count(3) + 2 * count(4), 4);
}

TEST_F(Q1Mesh, RegularGridPairsEveryCellIntoASquare) {
  const Patch p = grid(12);
  load(p);
  w->xo2d.verb = 50;
  generate();
  check(p);
  // Triangles could also pair across a cell side into a slanted parallelogram. 144 quadrilaterals
  // with a minimum quality of 1 show that each cell's diagonal was chosen.
  EXPECT_EQ(count(4), 144);
  EXPECT_EQ(count(3), 0);
  EXPECT_NEAR(w->msh.quality_min, 1, 1e-8);
  EXPECT_TRUE(said("Quadrilaterals -->    144   100.00\n")) << text();
  EXPECT_TRUE(said("<<<<<<<<<< EDGE DEFINITION >>>>>>>>>>\n"));
  EXPECT_TRUE(said("<<<<<<<<<< Q1 MESH GENERATION >>>>>>>>>>\n"));
}

TEST_F(Q1Mesh, JitteredGridWithTwoSubdomainsIsValidAndReproducible) {
  const Patch p = grid(30, 0.25, 0.5);
  load(p);
  generate();
  check(p);
  EXPECT_GT(count(4), 300);
  // Copied before the second run, which writes its result to the same array.
  std::vector<xoqms_complix> first(&w->msh.cx[1], &w->msh.cx[1] + w->msh.ncx);
  generate();
  ASSERT_EQ(static_cast<std::size_t>(w->msh.ncx), first.size());
  for (int c = 1; c <= w->msh.ncx; ++c)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(w->msh.cx[c].vertex[k], first[c - 1].vertex[k]) << c;
}

TEST_F(Q1Mesh, EmptyDomainHasMeanQualityZero) {
  Patch p = two_triangles();
  p.triangles[0].ref = p.triangles[1].ref = 0;
  load(p);
  generate();
  EXPECT_EQ(count(3) + count(4), 0);
  // With no inside element an unguarded mean would be 0 / 0, and NaN fails this comparison. check
  // is not called because the patch's area is still 1.
  EXPECT_EQ(w->msh.quality_average, 0);
}

TEST_F(Q1Mesh, DriverRunsTheQuadDominantStagesInOrderAndKeepsTheResult) {
  const Patch p = grid(10, 0.2);
  load(p);
  w->xo2d.verb = 30;
  xoqms_mesh(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  std::vector<std::string> banners;
  for (const auto &message : recorder.messages)
    if (message.description.rfind("<<<<<<<<<<", 0) == 0) banners.push_back(message.description);
  const std::vector<std::string> expected = {
      "<<<<<<<<<< INITIALIZATION >>>>>>>>>>\n",       "<<<<<<<<<< READ DATA >>>>>>>>>>\n",
      "<<<<<<<<<< EDGE DEFINITION >>>>>>>>>>\n",      "<<<<<<<<<< Q1 MESH GENERATION >>>>>>>>>>\n",
      "<<<<<<<<<< RESTORE METRIC >>>>>>>>>>\n",       "<<<<<<<<<< MESH VALIDATION >>>>>>>>>>\n",
      "<<<<<<<<<< RENUMEROTATION >>>>>>>>>>\n",       "<<<<<<<<<< MESH HISTORY >>>>>>>>>>\n"};
  // Comparing the whole list catches a missing, extra or misplaced stage.
  EXPECT_EQ(banners, expected) << text();
  // Memory mode: the complixes stay for the caller, still a valid mesh.
  ASSERT_NE(w->msh.cx.data, nullptr);
  double area = 0;
  for (int c = 1; c <= w->msh.ncx; ++c)
    if (xoqms_in_subdomain_complix(w, w->msh.cx[c].reference)) {
      EXPECT_GT(signed_area(w->msh, w->msh.cx[c]), 0) << c;
      area += signed_area(w->msh, w->msh.cx[c]);
    }
  EXPECT_NEAR(area, 1, 1e-12);
}

TEST_F(Q1Mesh, DriverStopsAtAFailedReadAndFreesFileModeArrays) {
  load(two_triangles());
  // At this level the driver prints its stage banners, so the missing one below shows that the
  // stage did not run.
  w->xo2d.verb = 30;
  w->xo2d.communication = 1;
  std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "no-such-directory/");
  xoqms_mesh(w);
  EXPECT_EQ(w->error.status, 3) << w->error.text;
  EXPECT_FALSE(said("<<<<<<<<<< EDGE DEFINITION >>>>>>>>>>\n"));
  EXPECT_EQ(w->msh.qvx.data, nullptr);
  EXPECT_EQ(w->msh.cx.data, nullptr);
}

// All-quadrilateral and order-2 runs are refused before reading anything.
TEST_F(Q1Mesh, DriverRefusesElementsItCannotBuildYet) {
  for (const char *element : {"q1.1", "q2.0", "q2.1"}) {
    SCOPED_TRACE(element);
    clear_error();
    load(two_triangles());
    // Set after load, which writes q1.0 itself.
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "%s", element);
    xoqms_mesh(w);
    EXPECT_EQ(w->error.status, 4);
    EXPECT_EQ(w->msh.ncx, 0);
  }
}

// Smoothing keeps the mesh valid, the boundary in place and the stored
// qualities true, and it improves a jittered grid.
TEST_F(Q1Mesh, SmoothingImprovesAJitteredGridAndKeepsItValid) {
  const Patch p = grid(16, 0.3);
  load(p);
  generate();
  w->xo2d.verb = 50;
  std::vector<Point> boundary;
  for (int v = 1; v <= w->msh.nbv; ++v) boundary.push_back({w->msh.qvx[v].u, w->msh.qvx[v].v});
  const double before = w->msh.quality_average;
  // Drops the messages of generation so that only those of the smoothing are counted.
  recorder.messages.clear();
  Q_GeometryOptimization(w);
  check(p);
  int moves = 0;
  for (const auto &message : recorder.messages) moves += message.description.rfind("move ", 0) == 0;
  EXPECT_EQ(moves, 10);
  for (int v = 1; v <= w->msh.nbv; ++v) {
    // Compared exactly, since boundary vertices must not be touched at all.
    EXPECT_EQ(w->msh.qvx[v].u, boundary[v - 1].u) << v;
    EXPECT_EQ(w->msh.qvx[v].v, boundary[v - 1].v) << v;
  }
  for (int c = 1; c <= w->msh.ncx; ++c) {
    if (!xoqms_in_subdomain_complix(w, w->msh.cx[c].reference)) continue;
    // Saved first, because the evaluation overwrites the quality in place.
    const double stored = w->msh.cx[c].quality;
    Q_EvalComplixQuality(w, c);
    EXPECT_NEAR(w->msh.cx[c].quality, stored, 1e-12) << c;
  }
  Q_SetComplixQuality(w);
  EXPECT_GT(w->msh.quality_average, before);
}

}  // namespace
