// The background mesh of DATA READING: elements split into straight
// triangles, the neighbour relation and its verification, the metric, the
// edge table's room, and hostile ".ms"/".h" files.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"

namespace xotms_test {
namespace {

using Triangles = std::vector<std::vector<int>>;

// Background arrays of the given room over vertices at (u, v).
struct BackgroundElements : PatchMesher {
  void make(const std::vector<std::pair<double, double>> &uv, int simplices, int bnsd = 1) {
    xoqms_msh &m = w->msh;
    xotms_free_boundary_arrays(w);
    m.bvx.data = qv::alloc_array<xotms_bg_vertex>(uv.size() + 1);
    m.bvx.capacity = static_cast<std::int32_t>(uv.size() + 1);
    m.bsx.data = qv::alloc_array<xotms_bg_simplex>(simplices + 1);
    m.bsx.capacity = simplices + 1;
    m.ntabh = 5 * static_cast<int>(uv.size());
    m.tabh.data = qv::alloc_array<xotms_edge_entry>(m.ntabh + 1);
    m.tabh.capacity = m.ntabh + 1;
    for (std::size_t i = 0; i < uv.size(); ++i) m.bvx[i + 1].u = uv[i].first, m.bvx[i + 1].v = uv[i].second;
    m.bnv = static_cast<int>(uv.size());
    m.bnsd = bnsd;
  }
  Triangles made(int count) const {
    Triangles t;
    for (int k = 1; k <= count; ++k) {
      const std::int32_t *v = w->msh.bsx[k].vertices;
      t.push_back({v[0], v[1], v[2]});
    }
    return t;
  }
};

TEST_F(BackgroundElements, SplitsIntoStraightTriangles) {
  // 1..4 a convex square, 5 inside it near the corner 3; 6..8 middle nodes.
  make({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1.5, 0.5}, {1, 0}, {2, 1}, {1, 1}}, 8);
  struct Case {
    const char *what;
    void (*add)(xow *, int *);
    Triangles expected;
  };
  const Case cases[] = {
      {"convex quadrangle: a-c", [](xow *x, int *n) { xotms_add_background_quadrangle(x, n, 1, 2, 3, 4, 1); },
       {{1, 2, 3}, {1, 3, 4}}},
      {"reflex at d: b-d", [](xow *x, int *n) { xotms_add_background_quadrangle(x, n, 1, 2, 3, 5, 1); },
       {{2, 3, 5}, {2, 5, 1}}},
      {"quadrangle with c = d", [](xow *x, int *n) { xotms_add_background_quadrangle(x, n, 1, 2, 3, 3, 1); },
       {{1, 2, 3}}},
      {"six nodes",
       [](xow *x, int *n) { xotms_add_background_p2_triangle(x, n, 1, 2, 3, 6, 7, 8, 1); },
       {{1, 6, 8}, {6, 2, 7}, {8, 7, 3}, {6, 7, 8}}},
      {"middle of ab only", [](xow *x, int *n) { xotms_add_background_p2_triangle(x, n, 1, 2, 3, 6, 0, 0, 1); },
       {{1, 6, 3}, {6, 2, 3}}},
      {"middles of bc and ca",
       [](xow *x, int *n) { xotms_add_background_p2_triangle(x, n, 1, 2, 3, 0, 7, 8, 1); },
       {{1, 2, 7}, {1, 7, 8}, {8, 7, 3}}},
      {"nine-value quadrangle: a-c always",
       [](xow *x, int *n) { xotms_add_background_q2_quadrangle(x, n, 1, 2, 3, 5, 6, 7, 0, 0, 1); },
       {{1, 6, 3}, {6, 2, 7}, {6, 7, 3}, {1, 3, 5}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int count = 0;
    c.add(w, &count);
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_EQ(made(count), c.expected);
  }
}

TEST_F(BackgroundElements, VertexLinksPreferTrianglesOutsideTheDomain) {
  make({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 4, 1);
  int count = 0;
  xotms_add_background_triangle(w, &count, 1, 2, 3, 1);  // inside: fills empty links
  xotms_add_background_triangle(w, &count, 2, 4, 3, 7);  // outside: takes its vertices
  xotms_add_background_triangle(w, &count, 3, 2, 4, 1);  // inside again: no change
  const xoqms_msh &m = w->msh;
  EXPECT_EQ(m.bvx[1].word, 1);
  EXPECT_EQ(m.bvx[2].word, 2);
  EXPECT_EQ(m.bvx[3].word, 2);
  EXPECT_EQ(m.bvx[4].word, 2);
  EXPECT_EQ(m.bsx[3].ref, 1);
}

TEST_F(BackgroundElements, BeyondTheRoomOfTheTrianglesIsRefused) {
  make({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 1);
  int count = 0;
  xotms_add_background_quadrangle(w, &count, 1, 2, 3, 4, 1);
  EXPECT_EQ(status(), 2);
  EXPECT_EQ(count, 1);
  clear();
  count = 0;
  xotms_add_background_triangle(w, &count, 1, 2, 5, 1);  // vertex bnv + 1
  EXPECT_EQ(status(), 4);
  EXPECT_EQ(count, 0);
}

TEST_F(BackgroundElements, AdjacencyAndItsVerification) {
  make({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, -1}}, 4);
  xoqms_msh &m = w->msh;
  int count = 0;
  xotms_add_background_triangle(w, &count, 1, 2, 3, 1);
  xotms_add_background_triangle(w, &count, 1, 3, 4, 1);
  m.bnt = count;
  w->xo2d.verb = 50;
  xotms_set_background_adjacency(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(m.bsx[1].neighbours[1], 2);
  EXPECT_EQ(m.bsx[1].neighbour_sides[1], 2);
  EXPECT_EQ(m.bsx[2].neighbours[2], 1);
  EXPECT_EQ(m.bsx[2].neighbour_sides[2], 1);
  EXPECT_EQ(m.bsx[1].neighbours[0], 0);
  EXPECT_TRUE(said("      4 null adjacency\n")) << text();
  EXPECT_TRUE(said("      adjacency relationship succesfull\n"));

  // An edge shared by three triangles.
  clear();
  xotms_add_background_triangle(w, &count, 2, 1, 5, 1);
  xotms_add_background_triangle(w, &count, 1, 2, 4, 1);
  m.bnt = count;
  w->xo2d.verb = 0;
  xotms_set_background_adjacency(w);
  EXPECT_EQ(status(), 5);
  EXPECT_STREQ(w->error.text, "      adjacency failed --> 1 faces\n");
  EXPECT_TRUE(said("      error adjacency faces 3 (2 1 5) index 2\n")) << text();
}

TEST_F(BackgroundElements, EdgeTableOverflowIsAStatusNotAnOverrun) {
  // Edges 1-4 and 2-3 share bucket 5; a table without overflow entries.
  make({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 2);
  xoqms_msh &m = w->msh;
  int count = 0;
  xotms_add_background_triangle(w, &count, 1, 2, 4, 1);
  xotms_add_background_triangle(w, &count, 2, 3, 4, 1);
  m.bnt = count;
  m.ntabh = 2 * m.bnv;
  xotms_set_background_adjacency(w);
  EXPECT_EQ(status(), 2);
  EXPECT_EQ(std::string(w->error.text).rfind("     error --> not enough memory for background edges", 0), 0u);
}

// File exchange of the second adaptation: the boundary of a 2 x 1 box in
// "x.0.1.mc"/".hc", the background of the first in "x.0.0.ms"/".h".
struct BackgroundFiles : PatchMesher {
  void SetUp() override {
    PatchMesher::SetUp();
    small_settings();
    w->xo2d.communication = 1;
    w->xo2d.adapt = 1;
    w->xo2d.insert = 1;
    w->xo2d.bg = 1;
    xotms_alloc_mesh_arrays(w);
    xotms_initialize(w);
    boundary("p1", "4 4 0\n0 0 2 1\n0 0\n2 0\n2 1\n0 1\n1 1 2\n1 2 3\n1 3 4\n1 4 1\n", 4);
  }
  void boundary(const char *element, const std::string &rest, int sizes) {
    xoshare_test::write_text("x.0.1.mc", std::string(element) + "\n" + rest);
    std::string h = std::to_string(sizes) + " 1\n";
    for (int k = 0; k < sizes; ++k) h += "0.5\n";
    xoshare_test::write_text("x.0.1.hc", h);
  }
  // Four triangles around the centre 5, the box corners 6..9 last.
  static std::string ms(const std::string &elements = "1 2 5 1\n2 3 5 1\n3 4 5 1\n4 1 5 1\n",
                        const std::string &counts = "9 4 1") {
    return "p1\n" + counts + "\n0 0\n2 0\n2 1\n0 1\n1 0.5\n-1 -1\n3 -1\n3 2\n-1 2\n" + elements;
  }
  static constexpr const char *kSizes = "5 1\n0.5\n0.5\n0.5\n0.5\n0.25\n";
  void read(const std::string &mesh, const std::string &sizes = kSizes) {
    clear();
    xoshare_test::write_text("x.0.0.ms", mesh);
    std::remove("x.0.0.h");
    if (!sizes.empty()) xoshare_test::write_text("x.0.0.h", sizes);
    xotms_read_data(w);
  }
};

TEST_F(BackgroundFiles, BackgroundMeshAndMetric) {
  read(ms());
  ASSERT_EQ(status(), 0) << w->error.text;
  const xoqms_msh &m = w->msh;
  EXPECT_EQ(m.bnv, 9);
  EXPECT_EQ(m.bnt, 4);
  EXPECT_EQ(m.bnpe, 3);
  EXPECT_EQ(m.bsx[0].ref, -1);
  EXPECT_EQ(m.bvx[5].u, std::trunc(1 * m.scale + 10000.5));
  EXPECT_EQ(m.bbounds[10], 0.5);
  for (int t = 1; t <= 4; ++t) {
    EXPECT_EQ(m.bsx[t].bg_number, t);
    // Each fan triangle meets the next across its edge 0 and the previous across edge 1.
    EXPECT_EQ(m.bsx[t].neighbours[0], t % 4 + 1);
    EXPECT_EQ(m.bsx[t].neighbours[1], (t + 2) % 4 + 1);
    EXPECT_EQ(m.bsx[t].neighbour_sides[0], 1);
    EXPECT_EQ(m.bsx[t].neighbours[2], 0);
  }
  EXPECT_EQ(m.bvx[5].word, 1);
  const double c = 1 / (m.scale * 0.25);
  EXPECT_DOUBLE_EQ(m.bvx[5].m11, c * c);
  EXPECT_EQ(m.bvx[5].m12, 0);
  for (int i = 6; i <= 9; ++i) EXPECT_EQ(m.bvx[i].m11, 1);
  // Some background vertex is registered in the cell grid.
  int registered = 0;
  for (int k = 0; k <= m.ncells; ++k) registered += m.bgl[k] != 0;
  EXPECT_GT(registered, 0);
}

TEST_F(BackgroundFiles, MetricCountAndFactors) {
  read(ms(), "4 1\n0.5\n0.5\n0.5\n0.5\n");
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "      error file .h --> 4 != 5\n");
  // Full quadrangles of the second order in a (u,v) metric: sizes halved.
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q1.1");
  w->xo2d.metric_flag = 0;
  boundary("q1.1", "8 4 0\n0 0 2 1\n0 0\n2 0\n2 1\n0 1\n1 0\n2 0.5\n1 1\n0 0.5\n1 1 5 2\n1 2 6 3\n1 3 7 4\n1 4 8 1\n",
           8);
  read(ms());
  ASSERT_EQ(status(), 0) << w->error.text;
  const double c = 1 / (2 * w->msh.scale * 0.25);
  EXPECT_DOUBLE_EQ(w->msh.bvx[5].m11, c * c);
  // Anisotropic (u,v) metric, divided by the squared scale.
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "p1");
  boundary("p1", "4 4 0\n0 0 2 1\n0 0\n2 0\n2 1\n0 1\n1 1 2\n1 2 3\n1 3 4\n1 4 1\n", 4);
  read(ms(), "5 3\n4 1 2\n4 1 2\n4 1 2\n4 1 2\n4 1 2\n");
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_DOUBLE_EQ(w->msh.bvx[3].m12, 1 / w->msh.scale2);
  EXPECT_DOUBLE_EQ(w->msh.bvx[3].extra[1], std::sqrt(7) / w->msh.scale2);
}

TEST_F(BackgroundFiles, QuadrangleAndSixNodeBackgrounds) {
  read("q1\n8 1 1\n0 0\n2 0\n2 1\n0 1\n-1 -1\n3 -1\n3 2\n-1 2\n1 2 3 4 1\n", "4 1\n0.5\n0.5\n0.5\n0.5\n");
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->msh.bnt, 2);
  EXPECT_EQ(w->msh.bsx[1].neighbours[1], 2);
  read("p2\n10 1 1\n0 0\n2 0\n2 1\n1 0\n2 0.5\n1 0.5\n-1 -1\n3 -1\n3 2\n-1 2\n1 2 3 4 5 6 1\n",
       "6 1\n0.5\n0.5\n0.5\n0.5\n0.5\n0.5\n");
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->msh.bnt, 4);
  EXPECT_EQ(w->msh.bsx[4].vertices[0], 4);
  // The middle triangle meets the three corner triangles.
  for (int i = 0; i < 3; ++i) EXPECT_NE(w->msh.bsx[4].neighbours[i], 0);
}

TEST_F(BackgroundFiles, HostileBackgroundFiles) {
  struct Case {
    const char *what;
    std::string ms, h;
    int status;
  };
  const std::vector<Case> cases = {
      {"negative count", ms("", "-9 4 1"), kSizes, 4},
      {"too few vertices for the box", ms("", "3 0 1"), kSizes, 4},
      {"count beyond the file", ms("", "2000000000 4 1"), kSizes, 4},
      {"element name of 8 characters", "p1234567\n" + ms().substr(3), kSizes, 4},
      {"node beyond bnv", ms("1 2 10 1\n2 3 5 1\n3 4 5 1\n4 1 5 1\n"), kSizes, 4},
      {"node 0", ms("1 2 0 1\n2 3 5 1\n3 4 5 1\n4 1 5 1\n"), kSizes, 4},
      {"not a number", "p1\n9 4 1\n0 0\nnan 0\n2 1\n0 1\n1 0.5\n-1 -1\n3 -1\n3 2\n-1 2\n", kSizes, 4},
      {"truncated elements", ms("1 2 5 1\n2 3"), kSizes, 4},
      {"edge on three triangles", ms("1 2 5 1\n2 3 5 1\n3 4 5 1\n4 1 5 1\n2 1 5 1\n", "9 5 1"), kSizes, 5},
      {"negative size", ms(), "5 1\n0.5\n-1\n0.5\n0.5\n0.5\n", 4},
      {"size not a number", ms(), "5 1\n0.5\ninf\n0.5\n0.5\n0.5\n", 4},
      {"sizes cut short", ms(), "5 1\n0.5\n", 4},
      {"no metric file", ms(), "", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    read(c.ms, c.h);
    EXPECT_EQ(status(), c.status) << w->error.text;
  }
  std::remove("x.0.0.ms");
  clear();
  xotms_read_data(w);
  EXPECT_EQ(status(), 3);
  EXPECT_STREQ(w->error.text, "      file x.0.0.ms error\n");
  // Every cut and some garbling of a good file: a status, never a crash.
  const std::string good = ms();
  unsigned seed = 7;
  for (std::size_t cut = 0; cut <= good.size(); cut += 3)
    for (int variant = 0; variant < 3; ++variant) {
      std::string t = good.substr(0, cut);
      for (int k = 0; k < variant && !t.empty(); ++k) {
        seed = seed * 1103515245u + 12345u;
        t[(seed >> 8) % t.size()] = "-9 \n.e1x"[(seed >> 20) % 8];
      }
      read(t);
      EXPECT_TRUE(status() == 0 || status() == 2 || status() == 3 || status() == 4 || status() == 5) << status();
    }
}

TEST_F(BackgroundFiles, NothingReadWithoutAPreviousAdaptation) {
  for (int which = 0; which < 3; ++which) {
    clear();
    if (which == 0) w->xo2d.box = 1;
    if (which == 1) w->msh.adapt_index = 0, xoshare_test::write_text("x.0.0.mc", "p1\n4 4 0\n0 0 2 1\n0 0\n2 0\n2 1\n0 1\n1 1 2\n1 2 3\n1 3 4\n1 4 1\n");
    if (which == 2) w->msh.insert_copy = 0;
    std::remove("x.0.0.ms");
    xotms_read_data(w);
    EXPECT_NE(status(), 3) << which;
    EXPECT_EQ(w->msh.bbounds.data, nullptr) << which;
    w->xo2d.box = 0, w->msh.adapt_index = 1, w->msh.insert_copy = 1;
  }
}

// Memory exchange takes its elements through the owner's upcall.
TEST_F(BackgroundFiles, MemoryExchangeTakesTheOwnersElements) {
  read(ms());
  ASSERT_EQ(status(), 0) << w->error.text;
  xoqms_msh &m = w->msh;
  // The arrays stay; the vertices keep their external (u, v) and sizes in m11.
  for (int i = 1; i <= 9; ++i) {
    m.bvx[i].u = m.bbounds[2 * i - 1], m.bvx[i].v = m.bbounds[2 * i];
    m.bvx[i].m11 = 4;  // h = 0.5
  }
  m.mem_bg_nsizes = 5, m.mem_bg_sizekind = 1;
  w->xo2d.communication = 2;
  w->up.background_elements = [](xow *x, int) {
    int count = 0;
    xotms_add_background_quadrangle(x, &count, 1, 2, 5, 5, 1);
    xotms_add_background_quadrangle(x, &count, 2, 3, 4, 5, 2);
    xotms_add_background_triangle(x, &count, 4, 1, 5, 1);
    x->msh.bnt = count;
    return 0;
  };
  clear();
  xotms_read_background(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(m.bnt, 4);
  EXPECT_EQ(m.bsx[4].bg_number, 2);  // references 1..bnsd numbered in order
  EXPECT_EQ(m.bsx[2].bg_number, 0);
  const double c = 1 / (m.scale * 0.5);
  EXPECT_DOUBLE_EQ(m.bvx[2].m11, c * c);
  w->up.background_elements = nullptr;
  clear();
  xotms_read_background(w);
  EXPECT_EQ(status(), 4);
}

// The interpolation files of an adaptation run over the fan background:
// each vertex with its background triangle and weights, each triangle with
// the background triangles under its samples; a point off the domain with
// no boundary triangle to project on is status 5; nothing without
// file_interpol.
TEST_F(BackgroundFiles, InterpolationFilesAgainstTheBackground) {
  read(ms());
  ASSERT_EQ(status(), 0) << w->error.text;
  xoqms_msh &m = w->msh;
  auto internal = [&](double u, double v) {
    return std::pair{std::trunc((u - m.umin) * m.scale + 10000.5),
                     std::trunc((v - m.vmin) * m.scale + 10000.5)};
  };
  // Three patch vertices, the centre of the fan first, and the box corners.
  const double uv[7][2] = {{1, 0.5}, {1.2, 0.2}, {0.5, 0.25}, {-1, -1}, {3, -1}, {3, 2}, {-1, 2}};
  for (int i = 1; i <= 7; ++i) {
    const auto [u, v] = internal(uv[i - 1][0], uv[i - 1][1]);
    m.vx[i].u = u, m.vx[i].v = v;
  }
  m.nv = 7, m.nt = 2, m.nsd = 1;
  m.sx[1].vertices[0] = 1, m.sx[1].vertices[1] = 3, m.sx[1].vertices[2] = 2, m.sx[1].ref = 1;
  m.sx[2].vertices[0] = 4, m.sx[2].vertices[1] = 5, m.sx[2].vertices[2] = 6, m.sx[2].ref = 0;  // outside
  w->xo2d.ngp = 1;
  w->xo2d.file_interpol = 0;
  std::remove("x.0.1.iv");
  xotms_write_interpolation(w);
  EXPECT_EQ(std::fopen("x.0.1.iv", "r"), nullptr);
  w->xo2d.file_interpol = 1;
  xotms_write_interpolation(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  // The centre is vertex 5 of every fan triangle: weight 0 on the first two.
  const std::string iv = xoshare_test::read_text("x.0.1.iv");
  EXPECT_EQ(iv.substr(0, iv.find('\n', 3) + 1), "p1\n3\n");
  EXPECT_NE(iv.find(" 5 0.000000 0.000000\n"), std::string::npos) << iv;
  // Vertex 2 at (1.2, 0.2), below the centre: in 1 2 5 with weights 0.2, 0.4 (0.4 on the centre).
  EXPECT_NE(iv.find("1 2 5 0.200000 0.400000\n"), std::string::npos) << iv;
  // One inside triangle, four samples (ngp 1), each naming a fan triangle.
  const std::string ie = xoshare_test::read_text("x.0.1.ie");
  EXPECT_EQ(ie.substr(0, ie.find('\n', 3) + 1), "p1\n1 4\n");
  int numbers = 0;
  for (std::size_t k = ie.find("1 4\n") + 4; k < ie.size(); ++k) numbers += ie[k] >= '1' && ie[k] <= '4';
  EXPECT_EQ(numbers, 4) << ie;
  // A vertex beyond the background, which has no box triangles: nothing to project on.
  const auto [u, v] = internal(2.5, 1.5);
  m.vx[3].u = u, m.vx[3].v = v;
  xotms_write_interpolation(w);
  EXPECT_EQ(status(), 5);
  char text[128];
  std::snprintf(text, sizeof text, "      error interpolation point %g %g\n", u, v);
  EXPECT_EQ(std::string(w->error.text), text);
}

// The fan inside the box's ring of triangles (reference 0): a vertex beyond
// the fan is projected onto the fan's nearest side (the right one, between
// background vertices 2 and 3, half-way); with ngp 0 a triangle is sampled
// once, at its centroid.
TEST_F(BackgroundFiles, AnOutsideVertexIsProjectedAndNgpZeroSamplesTheCentroid) {
  const std::string ring = "6 7 2 0\n6 2 1 0\n7 8 3 0\n7 3 2 0\n8 9 4 0\n8 4 3 0\n9 6 1 0\n9 1 4 0\n";
  read(ms("1 2 5 1\n2 3 5 1\n3 4 5 1\n4 1 5 1\n" + ring, "9 12 1"));
  ASSERT_EQ(status(), 0) << w->error.text;
  xoqms_msh &m = w->msh;
  // Patch vertices: inside the fan, beyond its right side, inside; the box corners.
  const double uv[7][2] = {{1, 0.5}, {2.5, 0.5}, {0.5, 0.25}, {-1, -1}, {3, -1}, {3, 2}, {-1, 2}};
  for (int i = 1; i <= 7; ++i) {
    m.vx[i].u = std::trunc((uv[i - 1][0] - m.umin) * m.scale + 10000.5);
    m.vx[i].v = std::trunc((uv[i - 1][1] - m.vmin) * m.scale + 10000.5);
  }
  // One inside triangle; its centroid (4/3, 5/12) lies in the fan's right triangle, the second.
  m.nv = 7, m.nt = 1, m.nsd = 1;
  m.sx[1].vertices[0] = 1, m.sx[1].vertices[1] = 3, m.sx[1].vertices[2] = 2, m.sx[1].ref = 1;
  w->xo2d.ngp = 0;
  w->xo2d.file_interpol = 1;
  w->xo2d.verb = 50;
  xotms_write_interpolation(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  const std::string iv = xoshare_test::read_text("x.0.1.iv");
  EXPECT_NE(iv.find("\n2 3 5 0.500000 0.500000\n"), std::string::npos) << iv;
  EXPECT_TRUE(said("      1 points in exterior\n")) << text();
  EXPECT_EQ(xoshare_test::read_text("x.0.1.ie"), "p1\n1 1\n2 \n");
}

}  // namespace
}  // namespace xotms_test
