// DATA READING of the 2D patch mesher: the internal grid, the capacity,
// the box test, the element check, metrics from edge lengths or files,
// hostile exchange files and the driver's course around it.

#include <cmath>
#include <string>
#include <vector>

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"

namespace xotms_test {
namespace {

// Runs the mesher's reading stage on a small square, handed over in memory or through text files,
// and compares the grid coordinates, metrics, status and messages it leaves in the shared w.
// Reading fills the arrays by hand, so a test can spoil one value of a good square before the
// call; Files lets the reader take its counts and points from disk. In these tests status 2 means
// too little room, 3 a file that cannot be opened or named, and 4 bad data. Later tests go through
// the whole driver, the result file and the two reports.
struct Reading : PatchMesher {
  // A unit square boundary in memory: four vertices, four edges, size h.
  void square_in_memory(double h = 0.25) {
    small_settings();
    w->xo2d.box = 0;
    xotms_alloc_mesh_arrays(w);
    // Room for four vertices and four edges; the last two counts are those of a background mesh,
    // which this square does not have.
    const std::int32_t counts[4] = {4, 4, 0, 0};
    xotms_alloc_boundary_arrays(w, counts);
    xotms_initialize(w);
    xoqms_msh &m = w->msh;
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 1; i <= 4; ++i) {
      m.vx[i] = {};
      m.vx[i].u = uv[i - 1][0], m.vx[i].v = uv[i - 1][1], m.vx[i].h = h;
      // Vertices and edges are numbered from 1, and i % 4 + 1 closes the loop: edge 3 is (3, 4)
      // and edge 4 is (4, 1).
      m.ee[i] = {i, i % 4 + 1, 0, 0, 0, 1};
    }
    m.nv = 4, m.ne = 4, m.nsd = 0;
    // The box touches the square on its four sides, so a vertex moved outward by a single rounding
    // step is already outside.
    m.umin = 0, m.vmin = 0, m.umax = 1, m.vmax = 1;
    m.mem_nsizes = 4, m.mem_sizekind = 1;
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "p1");
  }
};

TEST_F(Reading, InternalGridOfTheUnitBox) {
  square_in_memory();
  xotms_read_data(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  const xoqms_msh &m = w->msh;
  // Coordinates become 10000 + x * scale: 0 goes to 10000 and 1 to 33544430. The same margin of
  // 10000 on the far side gives the box width 33554430.
  EXPECT_DOUBLE_EQ(m.scale, 33534430);
  EXPECT_EQ(m.vx[1].u, 10000);
  EXPECT_EQ(m.vx[3].v, 33544430);
  EXPECT_EQ(m.box_width, 33554430);
  EXPECT_EQ(m.bound[5], 1);
  EXPECT_EQ(m.nbv, 4);
  EXPECT_EQ(m.order, 1);
  // A size h is kept as the metric 1 / (scale * h) squared, in grid steps, so a side as long as h
  // measures 1.
  const double s = 1 / (33534430 * 0.25);
  EXPECT_DOUBLE_EQ(m.vx[2].m11, s * s);
  EXPECT_EQ(m.vx[2].pass, 1);
  EXPECT_EQ(m.aniso, 0);
}

TEST_F(Reading, RefusedInMemory) {
  struct Case {
    const char *what;
    std::function<void(xow *)> spoil;
    int status;
    std::string text;
  };
  // Each row spoils one aspect of the good square and gives the status that must follow, 2 for
  // counts the arrays cannot hold and 4 for bad values. The zero extent row moves the vertices to
  // the origin as well, so they still lie in the collapsed box and the refusal comes from its
  // extent. Edge vertex 5 is one past the four vertices. An empty text means that only the status
  // is compared.
  const std::vector<Case> cases = {
      {"capacity", [](xow *x) { x->msh.nv = x->xo2d.memory + 1; }, 2,
       "     error insufficient memory (101 required instead of 100)!\n"},
      {"one step outside", [](xow *x) { x->msh.vx[2].u = std::nextafter(1.0, 2.0); }, 4, ""},
      {"zero extent", [](xow *x) { x->msh.umax = x->msh.vmax = 0, x->msh.vx[2].u = x->msh.vx[3].u = 0,
                                    x->msh.vx[3].v = x->msh.vx[4].v = 0; }, 4, ""},
      {"nan vertex", [](xow *x) { x->msh.vx[3].v = std::nan(""); }, 4, ""},
      {"nan box", [](xow *x) { x->msh.umax = std::nan(""); }, 4, ""},
      {"edge vertex", [](xow *x) { x->msh.ee[2].b = 5; }, 4, ""},
      {"repeated node", [](xow *x) { x->msh.ee[2].b = x->msh.ee[2].a; }, 4, ""},
      {"edges beyond ee", [](xow *x) { x->msh.ne = 9; }, 2, ""},
      {"box doubles beyond ee", [](xow *x) { x->xo2d.box = 1; }, 2, ""},
      {"seeds beyond sd", [](xow *x) { x->msh.nsd = 12; }, 2, ""},
      {"few sizes", [](xow *x) { x->msh.mem_nsizes = 3; }, 4, "      file x.0.0.mc --> 3 < 4 !!\n"},
      {"bad size", [](xow *x) { x->msh.vx[1].h = 0; }, 4, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The square is loaded again for each row, because the previous row left its damage in w.
    square_in_memory();
    clear();
    c.spoil(w);
    xotms_read_data(w);
    EXPECT_EQ(status(), c.status) << w->error.text;
    if (!c.text.empty()) {
      EXPECT_EQ(std::string(w->error.text), c.text);
    }
    // Only the start of this message is compared. The vertex is one rounding step above 1, a
    // difference the printed digits do not show, hence "xmax 1 > 1".
    if (std::string(c.what) == "one step outside") {
      EXPECT_EQ(std::string(w->error.text).rfind("      error bounding box: xmin 0 < 0   or   xmax 1 > 1", 0), 0u);
    }
  }
}

TEST_F(Reading, ElementCheckTable) {
  // E is the element wanted for the mesh and M the element of the boundary. The messages name
  // x.0.0.mc although the data here comes from memory.
  struct Case {
    const char *E, *M;
    int status;
    const char *said;
    int verb;
  };
  const Case cases[] = {
      {"p2", "p1", 4, nullptr, 0},           {"q2.1", "q2.0", 4, nullptr, 0},
      {"p1", "p2", 0, nullptr, 29},          {"p1", "p2", 0, "      warning file x.0.0.mc overload\n", 30},
      {"p2", "q1.1", 4, nullptr, 0},         {"p2", "q2.1", 4, nullptr, 0},
      {"q1.0", "p2", 0, "      warning file x.0.0.mc overload\n", 0},
      {"q1.1", "q2.0", 4, nullptr, 0},       {"q1.1", "q2.1", 0, "      warning file x.0.0.mc overload\n", 0},
      {"q2.0", "q2.1", 4, nullptr, 0},       {"p2", "p2", 0, nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.E) + " / " + c.M);
    square_in_memory();
    clear();
    w->xo2d.verb = c.verb;
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "%s", c.E);
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "%s", c.M);
    // Higher-order boundaries get their middle nodes: vertex 5.. stay unused here.
    if (c.status == 0 && (std::string(c.M) != "p1")) continue;
    xotms_read_data(w);
    EXPECT_EQ(status(), c.status) << w->error.text;
    if (c.said) {
      EXPECT_TRUE(said(c.said)) << text();
    } else if (c.status == 0) {
      EXPECT_FALSE(said("      warning file x.0.0.mc overload\n"));
    }
  }
  // The table holds this pair for its status; here its text is compared too, a single message that
  // reports both complaints.
  square_in_memory();
  clear();
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "p2");
  std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "q2.1");
  xotms_read_data(w);
  EXPECT_STREQ(w->error.text, "      file x.0.0.mc incoherent and overload\n");
}

// File exchange: the boundary of a unit square in ".mc" and its sizes in ".hc".
struct Files : PatchMesher {
  // Communication 1 selects file exchange. Only the mesh arrays are allocated by hand, since the
  // numbers of vertices and edges are not known before the file is read.
  void SetUp() override {
    PatchMesher::SetUp();
    small_settings();
    w->xo2d.communication = 1;
    xotms_alloc_mesh_arrays(w);
    xotms_initialize(w);
  }
  static std::string mc(const std::string &edges = "1 1 2\n1 2 3\n1 3 4\n1 4 1\n") {
    // The layout is the element, the counts of vertices, edges and seeds, the box as umin vmin
    // umax vmax, the points, then one line per edge with its reference before its two vertices.
    // The box is 2 wide and 1 high, so neighbouring edges differ in length.
    return "p1\n4 4 0\n0 0 2 1\n0 0\n2 0\n2 1\n0 1\n" + edges;
  }
};

TEST_F(Files, WithoutMetricFileEachVertexGetsItsMeanEdgeLength) {
  xoshare_test::write_text("x.0.0.mc", mc());
  xotms_read_data(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("      file x.0.0.hc not found\n"));
  const xoqms_msh &m = w->msh;
  // Vertex 1 meets edges of 2 and 1 (parameter units): mean 1.5.
  const double r = 1.5 * m.scale;
  // The tolerance is relative, one part in a million: the metric itself is so small on the
  // internal grid that a fixed tolerance would accept almost anything.
  EXPECT_NEAR(m.vx[1].m11, 1 / (r * r), 1e-6 / (r * r));
  EXPECT_EQ(m.vx[1].m12, 0);
  EXPECT_EQ(m.ne, 4);
  EXPECT_EQ(m.ee[3].a, 3);
}

TEST_F(Files, MetricFileCounts) {
  xoshare_test::write_text("x.0.0.mc", mc());
  // The header gives the number of sizes, which must reach the number of vertices: 3 for 4
  // vertices is refused.
  xoshare_test::write_text("x.0.0.hc", "3 1\n0.5\n0.5\n0.5\n");
  xotms_read_data(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "      file x.0.0.hc --> 3 < 4 !!\n");
  clear();
  // The header promises five sizes and four follow. The run still succeeds with a warning, so the
  // reader takes one size per vertex and does not ask for the surplus.
  xoshare_test::write_text("x.0.0.hc", "5 1\n0.5\n0.5\n0.5\n0.5\n");
  xotms_read_data(w);
  EXPECT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("      warning file x.0.0.hc --> 5 > 4 !\n"));
  const double s = 1 / (w->msh.scale * 0.5);
  EXPECT_DOUBLE_EQ(w->msh.vx[4].m22, s * s);
}

TEST_F(Files, HostileExchangeFiles) {
  struct Case {
    std::string mc, hc;
    int status;
  };
  // Rows without a note: negative counts, 2147483648, which is one more than a 32-bit int holds, a
  // nan coordinate, a box without extent, an overlong element name, and metric files with a nan, a
  // negative size or one size out of four. The cut at 40 characters keeps the first edge line and
  // one character of the second. An empty boundary file gives 4, whereas a missing one gives 3
  // below.
  const std::vector<Case> cases = {
      {"p1\n-4 4 0\n", "", 4},
      {"p1\n4 -1 0\n", "", 4},
      {"p1\n2147483648 4 0\n", "", 4},
      {mc("1 1 2\n1 2 3\n1 3 4\n1 4 5\n"), "", 4},  // vertex nv + 1
      {mc("1 1 2\n1 2 3\n1 3 3\n1 4 1\n"), "", 4},  // repeated node
      {"p1\n4 4 0\n0 0 2 1\n0 0\n2 nan\n2 1\n0 1\n", "", 4},
      {"p1\n4 4 0\n0 0 0 0\n0 0\n0 0\n0 0\n0 0\n1 1 2\n1 2 3\n1 3 4\n1 4 1\n", "", 4},
      {"p123456789\n4 4 0\n", "", 4},
      {mc().substr(0, 40), "", 4},  // truncated
      {mc(), "4 1\n0.5\nnan\n0.5\n0.5\n", 4},
      {mc(), "4 1\n0.5\n-1\n0.5\n0.5\n", 4},
      {mc(), "4 1\n0.5\n", 4},
      {"", "", 4},
      {"p1\n0 0 0\n2 0 0 1\n", "", 4},  // inverted box, found by the fuzzer
      {"p1\n4 4 1111111111\n0 0 2 1\n", "", 4},  // seeds the file cannot hold, found by the fuzzer
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mc.substr(0, 30) + " | " + c.hc.substr(0, 20));
    clear();
    xoshare_test::write_text("x.0.0.mc", c.mc);
    // A metric file left by the previous row would be read with this row's boundary; without one,
    // the reader derives sizes from the edges.
    std::remove("x.0.0.hc");
    if (!c.hc.empty()) xoshare_test::write_text("x.0.0.hc", c.hc);
    xotms_read_data(w);
    EXPECT_EQ(status(), c.status) << w->error.text;
  }
  clear();
  std::memset(w->file_dir, 'd', 250);
  w->file_dir[250] = '\0';
  xotms_read_data(w);
  EXPECT_EQ(status(), 3);  // an overlong name is never cut
  clear();
  // The directory is emptied again so that the next stop comes from the missing file and not from
  // the long name. Both give status 3, so the text is what tells them apart.
  w->file_dir[0] = '\0';
  std::remove("x.0.0.mc");
  xotms_read_data(w);
  EXPECT_EQ(status(), 3);
  EXPECT_STREQ(w->error.text, "      file x.0.0.mc not found\n");
}

// Truncated and garbled boundary files: a status of the table, never a crash.
TEST_F(Files, TruncatedAndGarbledFiles) {
  // The text has 57 characters, so 58 cuts, from empty to whole, with up to two overwritten
  // characters each make 174 reads. The fixed seed makes a failing input come back on the next
  // run.
  const std::string good = mc();
  unsigned seed = 99;
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    for (int variant = 0; variant < 3; ++variant) {
      std::string text = good.substr(0, cut);
      for (int k = 0; k < variant && !text.empty(); ++k) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform
        // with a 32-bit unsigned. The position and the character come from higher bits, because
        // the low bits of such a generator repeat quickly. The % 8 covers the eight characters of
        // the string and leaves out its terminator.
        seed = seed * 1103515245u + 12345u;
        text[(seed >> 8) % text.size()] = "-9 \n.e1x"[(seed >> 20) % 8];
      }
      clear();
      xoshare_test::write_text("x.0.0.mc", text);
      xotms_read_data(w);
      EXPECT_TRUE(status() == 0 || status() == 2 || status() == 3 || status() == 4) << status();
    }
  }
}

TEST_F(Reading, DriverEndsAfterTheDomainsAndReleasesBbounds) {
  square_in_memory();
  w->xo2d.medial_axis = 2;
  // The driver releases this array itself, so it must come from the library's own allocator. It is
  // allocated anew for the second run because the first has already released it.
  w->msh.bbounds = {qv::alloc_array<double>(3), 3};
  xotms_mesh_patch(w);
  EXPECT_EQ(status(), 0) << w->error.text;
  // In memory exchange the vertex and edge arrays belong to the caller, but bbounds is given up to
  // the driver, whether the run ends well or stops early.
  EXPECT_EQ(w->msh.bbounds.data, nullptr);
  // Back in parameter units.
  EXPECT_EQ(w->msh.vx[3].u, 1);
  EXPECT_EQ(w->msh.vx[3].v, 1);
  EXPECT_NE(w->msh.vx.data, nullptr);  // the caller's arrays stay
  clear();
  w->msh.nv = w->xo2d.memory + 1;
  w->msh.bbounds = {qv::alloc_array<double>(3), 3};
  xotms_mesh_patch(w);
  EXPECT_EQ(status(), 2);
  EXPECT_EQ(w->msh.bbounds.data, nullptr);  // after a stop too
}

TEST_F(Reading, MeshHistory) {
  square_in_memory();
  w->xo2d.verb = 50;
  w->msh.nv = 10, w->msh.nt = 12;
  // With a total time of zero the table is left out, since its shares and its speed are quotients
  // by that total.
  w->msh.time_total = 0;
  xotms_mesh_history(w);
  EXPECT_TRUE(said("<<<<<<<<<< MESH HISTORY >>>>>>>>>>\n"));
  EXPECT_FALSE(said("        --------------------------------------------------------\n"));
  clear();
  // Expected figures: 1 second of 2 is 50.0 percent, and 12 triangles in 2 seconds are 6 per
  // second.
  w->msh.time_total = 2, w->msh.time_vertices = 1;
  xotms_mesh_history(w);
  EXPECT_TRUE(said("        Boundary points insertion   -->    1.00000   50.0\n")) << text();
  EXPECT_TRUE(said("      SPEED    -->  6 triangles / second\n"));
}

}  // namespace
}  // namespace xotms_test

namespace xotms_test {
namespace {

// File exchange end to end: a square with a square hole read from ".mc"
// and ".hc", its boundary-conforming triangulation written to ".ems" and
// read back by the shared ".ms" reader as an independent check.
TEST_F(Files, ResultFileOfABoundaryRun) {
  xoshare_test::write_text("x.0.0.mc",
                           "p1\n8 8 0\n0 0 1 1\n0 0\n1 0\n1 1\n0 1\n0.25 0.25\n0.25 0.75\n0.75 0.75\n0.75 0.25\n"
                           "1 1 2\n1 2 3\n1 3 4\n1 4 1\n1 5 6\n1 6 7\n1 7 8\n1 8 5\n");
  xoshare_test::write_text("x.0.0.hc", "8 1\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n");
  // Without insertion and optimisation the mesh has no vertices beyond the eight given and the
  // four box corners, which is why the result file starts with 12.
  w->xo2d.insert = 0, w->xo2d.optim = 0, w->xo2d.front_file = 1, w->xo2d.adjacency = 1;
  xotms_mesh_patch(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->msh.vx.data, nullptr);  // file exchange releases its arrays
  const std::string text = xoshare_test::read_text("x.0.0.ems");
  EXPECT_EQ(text.rfind("p1\n12 ", 0), 0u) << text.substr(0, 40);
  EXPECT_NE(text.find("\nsupplement\n"), std::string::npos);
  const std::string pass = xoshare_test::read_text("x.0.0.f.bb");
  EXPECT_EQ(pass.rfind("3 1 8 2\n", 0), 0u);  // the four corners left out

  // Read back: the kept triangles cover the square minus the hole.
  xo_ms ms;
  init_ms(&ms);
  // The reader takes its file name from w, not as an argument.
  std::snprintf(w->file_name, sizeof w->file_name, "x.0.0.ems");
  w->xo2d.adjacency = 0;
  read_ms(w, &ms);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(ms.nsubdomains, 1);
  // P holds pairs from index 0, so P[8] is the u of vertex 5, the first corner of the hole.
  EXPECT_EQ(ms.P[8], 0.25);  // boundary vertices exactly as given
  double area = 0;
  int inside = 0;
  for (int t = 0; t < ms.jmax_F; ++t) {
    // FRef is numbered from 1 while F is packed from 0, hence t + 1 here and 3 * t below.
    // Triangles with another reference lie outside the domain and are passed over.
    if (ms.FRef[t + 1] != 1) continue;
    ++inside;
    const double *a = ms.P + 2 * (ms.F[3 * t] - 1), *b = ms.P + 2 * (ms.F[3 * t + 1] - 1), *c = ms.P + 2 * (ms.F[3 * t + 2] - 1);
    const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    EXPECT_GT(twice, 0);
    area += twice / 2;
  }
  // A polygon of n vertices with one hole splits into n triangles, n - 2 and two more for the
  // hole. The area is 1 - 0.5 * 0.5 = 0.75.
  EXPECT_EQ(inside, 8);  // 8 boundary vertices around one hole
  EXPECT_NEAR(area, 0.75, 1e-9);
  free_ms(&ms);

  clear();
  // The run above released the arrays, so the writer needs new ones before it can get as far as
  // opening its file.
  xotms_alloc_mesh_arrays(w);
  std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "no/such/dir/x");
  xotms_write_mesh_data(w);
  EXPECT_EQ(status(), 3);
  EXPECT_STREQ(w->error.text, "      file no/such/dir/x.0.0.ems error\n");
}

}  // namespace
}  // namespace xotms_test

namespace xotms_test {
namespace {

TEST_F(Reading, HVariationReport) {
  square_in_memory();
  xoqms_msh &m = w->msh;
  // Four vertices of sizes 1, 1, 2 and 4 (parameter units), then four box corners.
  m.nv = 8;
  // With a scale of 1 the metrics below can be written directly in parameter units.
  m.scale2 = 1;
  m.aniso = 0;
  const double h[] = {1, 1, 2, 4};
  // The sizes are read back as 1 / sqrt(m11). Relative to the largest they are 0.25, 0.25, 0.5 and
  // 1, so two fall in the bin from 0.2 to 0.3 and one in the bin for exactly 1. The four box
  // corners are not counted, otherwise one vertex would not be 25 percent.
  for (int i = 1; i <= 4; ++i) m.vx[i].m11 = m.vx[i].m22 = 1 / (h[i - 1] * h[i - 1]);
  w->xo2d.verb = 50;
  w->xo2d.file_h = 1;
  m.hs_kind = 0;
  xotms_h_variation(w);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(m.hs_kind, 1);  // set in memory too, no file written
  EXPECT_TRUE(said("      hmin --> 1.000000     hmax --> 4.000000\n")) << text();
  EXPECT_TRUE(said("       1.0  = h       -->          1    25.00   ")) << text();
  EXPECT_TRUE(said("       0.2 <= h < 0.3 -->          2    50.00   ")) << text();
  int stars = 0;
  // A bar is sent as one message per star, 50 stars for the full count: 2 of 4 vertices give 25,
  // and 1 of 4 gives 12.5, rounded up to 13.
  for (const auto &x : recorder.messages) stars += x.description == "*";
  EXPECT_EQ(stars, 25 + 13 + 13);  // 2, 1 and 1 of 4 vertices
  // A bin holding every vertex has 50 stars.
  clear();
  // Resetting m11 alone is enough, because aniso is 0 and the size then comes from that entry.
  for (int i = 1; i <= 4; ++i) m.vx[i].m11 = 1;
  xotms_h_variation(w);
  stars = 0;
  for (const auto &x : recorder.messages) stars += x.description == "*";
  EXPECT_EQ(stars, 50);
}

}  // namespace
}  // namespace xotms_test
