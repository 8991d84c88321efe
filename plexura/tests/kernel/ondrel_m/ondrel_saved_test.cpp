// The saved state and the pardom files: round trips, and hostile files
// refused at their first fault.

#include <string>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

using ondrel_test::filled;

struct Saved : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "");
    w->xos.save = w->xos.load = 1;
  }
  // Two patches of two curves, patch 1 with interior points, a p1 mesh in
  // TC2D[1], one 3D curve.
  void model() {
    make_patches({2, 2});
    xos_glo_block &g = w->xos_glo;
    for (int is = 1; is <= 2; ++is)
      for (int ic = 1; ic <= 2; ++ic) {
        set_points(is, ic, {0, 0, 0.5, 1.0 / 3, 1, 1}, {0, 0, 0, 0.1, 0.2, 0.3, 1, 2, 3});
        xos_curve &c = table[is].TC[ic];
        c.refc = ic, c.iglope[0] = is, c.iglope[1] = 3, c.typc = 1, c.sens = -1, c.topo_mark = 4;
        c.tend[1] = 0.1;
        c.t = filled<double>({0, 0, 0.05, 0.1});
        c.iglopc = filled<std::int32_t>({0, 1, 7, 3});
      }
    table[1].refs = 11, table[1].side = 2, table[1].du = 1.0 / 3;
    table[1].np = 2;
    table[1].internes_refp = filled<std::int32_t>({0, 21, 22});
    table[1].internes_uv = filled<double>({0.25, 0.5, 0.75, 1e-300});
    g.ns = 2, g.npoints = 2, g.nvertices = 3, g.diagonal = 7.0 / 3;
    g.renums = filled<std::int32_t>({0, 5, 6});
    g.nrenums = 2;
    g.vertices_xyz = filled<double>({1, 2, 3, 4, 5, 6.5});
    pxr_alloc_curve_table(w, g.C3D, 1);
    set_c3d();
    g.TC2D = qv::alloc_array<xos_patch>(3);
    for (int is = 1; is <= 2; ++is) pxr_alloc_curve_table(w, &g.TC2D[is], 0);
    xo_ms &m = g.TC2D[1].ms2d;
    std::snprintf(m.element, sizeof m.element, "p1");
    m.P = filled<double>({0, 0, 1, 0, 0, 1, 5, 5, 6, 6, 7, 7, 8, 8});
    m.jmax_P = 7;
    m.F = filled<std::int32_t>({1, 2, 3});
    m.FRef = filled<std::int32_t>({0, 1});
    m.jmax_F = 1;
    m.nsubdomains = 1;
    g.TC2D[1].iglops = filled<std::int32_t>({0, 1, 2, 3});
  }
  void set_c3d() {
    xos_curve &c = w->xos_glo.C3D->TC[1];
    c.n = 2;
    c.s3d = filled<double>({0, 0, 3.5});
    c.iglopc = filled<std::int32_t>({0, 1, 3});
  }
  std::string saved(const char *prefix) {
    std::snprintf(w->xos.prefix, sizeof w->xos.prefix, "%s", prefix);
    xos_save(w);
    EXPECT_EQ(status(), 0) << w->error.text;
    return xoshare_test::read_text(std::string(prefix) + ".xos");
  }
};

TEST_F(Saved, SavedStateReadBackGivesTheSameState) {
  model();
  const std::string first = saved("one");
  ASSERT_FALSE(first.empty());
  // Loaded over a table emptied of its patches.
  for (int is = 1; is <= 2; ++is) pxr_free_patch_record(w, &table[is]);
  std::snprintf(w->xos.prefix, sizeof w->xos.prefix, "one");
  xos_load(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(saved("two"), first);
  const xos_glo_block &g = w->xos_glo;
  EXPECT_DOUBLE_EQ(g.diagonal, 7.0 / 3);
  EXPECT_EQ(g.TSMO[1].internes_uv[3], 1e-300);
  EXPECT_EQ(g.TSMO[1].TC[2].topo_mark, 4);
  // The 3D curves and the patch meshes come back as the background.
  ASSERT_EQ(g.BACKC3D->nc, 1);
  EXPECT_EQ(g.BACKC3D->TC[1].s3d[2], 3.5);
  EXPECT_EQ(g.BACKC3D->TC[1].iglopc[2], 3);
  EXPECT_EQ(g.BACKC3D->TC[1].t, nullptr);
  ASSERT_NE(g.BACKTC2D, nullptr);
  EXPECT_EQ(g.BACKTC2D[1].ms2d.jmax_F, 1);
  EXPECT_EQ(g.BACKTC2D[1].iglops[3], 3);
  EXPECT_STREQ(g.BACKTC2D[1].ms2d.element, "p1");
  EXPECT_EQ(g.BACKTC2D[2].iglops, nullptr);
}

TEST_F(Saved, HostileSavedStatesStopAtTheirFirstFault) {
  model();
  const std::string good = saved("good");
  struct Case {
    std::string content;
    const char *message;  // null: any status-4 text
  };
  auto swap = [&](const std::string &from, const std::string &to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::vector<Case> cases = {
      {"xos_sav\n1\n", "xos_load: procname <xos_sav>\n"},
      {std::string(65, 'x') + "\n", nullptr},
      {swap("xos_save_glo\n2 ", "xos_save_glo\n3 "), nullptr},  // more patches than the table
      {swap("xos_save_glo\n2 3 2\n", "xos_save_glo\n2 3 -7\n"), nullptr},
      {swap("\n2\n5 6 \n", "\n-5\n5 6 \n"), nullptr},
      {swap("\n2\n5 6 \n", "\n2000000000\n5 6 \n"), nullptr},
      {good.substr(0, good.size() / 2), nullptr},
      {swap("xos_save_curve", "xos_save_curvX"), "xos_load_curve: procname <xos_save_curvX>\n"},
      {swap("3 1\n1 2 3\n", "3 1\n1 2 9\n"), nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    xoshare_test::write_text("bad.xos", c.content);
    std::snprintf(w->xos.prefix, sizeof w->xos.prefix, "bad");
    xos_load(w);
    EXPECT_EQ(status(), 4) << w->error.text;
    if (c.message) {
      EXPECT_STREQ(w->error.text, c.message);
    }
    clear();
  }
  // Nothing asked: nothing read, nothing said but that.
  w->xos.load = 0;
  w->xo2d.verb = 10;
  xos_load(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("xos_load: load = 0 (no action)\n"));
}

TEST_F(Saved, PardomFilesRoundTripAndReadThroughComments) {
  model();
  std::FILE *f = std::fopen("p.txt", "w");
  ASSERT_NE(f, nullptr);
  pxr_write_pardom(w, f);
  std::fclose(f);
  const std::string text = xoshare_test::read_text("p.txt");
  EXPECT_NE(text.find("11   # refs (reference of the surface)\n"), std::string::npos) << text;
  // Into a run without patches; with "=" and "//" comments it reads the same.
  for (const std::string &content : {text, std::string("2 // two\n\n11\n2\n2\n1 = 1 1 3\n1 2 1 3\n2\n21 0.25 0.5\n22 0.75 0\n"
                                            "6\n0\n2\n1 1 2 3\n1 2 2 3\n0\n")}) {
    OndrelCore::TearDown();
    OndrelCore::SetUp();
    xos_init(w);
    xoshare_test::write_text("q.txt", content);
    std::snprintf(w->file_name, sizeof w->file_name, "q.txt");
    xos_read_pardom(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    const xos_glo_block &g = w->xos_glo;
    ASSERT_EQ(g.ns, 2);
    ntable = 2, table = g.TSMO;  // released with the fixture
    EXPECT_EQ(g.TSMO[1].refs, 11);
    EXPECT_EQ(g.TSMO[1].side, 2);
    EXPECT_EQ(g.TSMO[1].nc, 2);
    EXPECT_EQ(g.TSMO[1].TC[2].refc, 2);
    EXPECT_EQ(g.TSMO[2].TC[1].iglope[0], 2);
    EXPECT_EQ(g.TSMO[1].np, 2);
    EXPECT_EQ(g.TSMO[1].internes_refp[2], 22);
    EXPECT_DOUBLE_EQ(g.TSMO[1].internes_uv[2], 0.75);
  }
  // A file that ends early, and one without patches.
  OndrelCore::TearDown();
  OndrelCore::SetUp();
  xos_init(w);
  xoshare_test::write_text("q.txt", "1\n5\n0\n3\n1 1 1 2\n");
  std::snprintf(w->file_name, sizeof w->file_name, "q.txt");
  xos_read_pardom(w);
  EXPECT_EQ(status(), 3);
  EXPECT_STREQ(w->error.text, "xos_read_pardom: read error\n");
  ntable = w->xos_glo.ns, table = w->xos_glo.TSMO;
}

// Hostile pardom files stop at their first fault with status 4 (a file
// that ends early is status 3, above): counts the rest of the file cannot
// hold (patches, curves, interior points, negative ones too), a line that
// does not hold its numbers; nothing read after the fault, the patches
// read before it left to the run. A run with a patch table reads nothing.
TEST_F(Saved, HostilePardomFilesStopAtTheirFirstFault) {
  struct Case {
    const char *content;
    const char *message;
    int patches;  // the run's table after the fault
  };
  const Case cases[] = {
      {"2000000000\n", "xos_read_pardom: count 2000000000 out of range\n", 0},
      {"1\n5\n0\n-3\n", "xos_read_pardom: count -3 out of range\n", 1},
      {"1\n5\n0\n1000\n1 1 1 2\n", "xos_read_pardom: count 1000 out of range\n", 1},
      {"1\n5\n0\n1\n1 1 1 2\n-2\n", "xos_read_pardom: count -2 out of range\n", 1},
      {"1\n5\n0\n1\n1 1 x 2\n0\n", "xos_read_pardom: bad line <1 1 x 2>\n", 1},
      {"2\n5\n0\n1\n1 1 1 2\n1\n7 0.5\n6\n0\n0\n0\n", "xos_read_pardom: bad line <7 0.5>\n", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    OndrelCore::TearDown();
    OndrelCore::SetUp();
    xos_init(w);
    xoshare_test::write_text("q.txt", c.content);
    std::snprintf(w->file_name, sizeof w->file_name, "q.txt");
    xos_read_pardom(w);
    EXPECT_EQ(status(), 4);
    EXPECT_STREQ(w->error.text, c.message);
    EXPECT_EQ(w->xos_glo.ns, c.patches);
    ntable = w->xos_glo.ns, table = w->xos_glo.TSMO;
  }
  // The last file's first patch was read before the fault.
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[1].refs, 5);
  EXPECT_EQ(table[1].np, 1);
  EXPECT_EQ(table[2].nc, 0);
  clear();
  xoshare_test::write_text("q.txt", "1\n5\n0\n0\n0\n");
  xos_read_pardom(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "xos_read_pardom: the run has a patch table already\n");
  EXPECT_EQ(w->xos_glo.TSMO, table);
}

}  // namespace
