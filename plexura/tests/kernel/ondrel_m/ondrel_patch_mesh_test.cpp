// The per-patch launch of the 2D patch meshers: progress lines, empty
// domains, refused settings and the reset of a failed patch.

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

#include "plexura/kernel/ondrel_m/ondrel_patch_mesh.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "plexura/kernel/xoqms_m/xoqms_data.h"

namespace {

int g_reported = 0;
void count_report(xow *, int face) { g_reported += face; }

struct Launch : ondrel_test::OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    g_reported = 0;
    w->xos_glo.user.face_not_meshed = count_report;
  }
  // ns patches without curves, and their work records.
  void patches(int ns) {
    make_patches(std::vector<int>(ns, 0));
    w->xos_glo.TC2D = qv::alloc_array<xos_patch>(ns + 1);
    for (int is = 1; is <= ns; ++is) w->xos_glo.TC2D[is].refs = is;
  }
};

TEST_F(Launch, ProgressStepsAndEmptyDomains) {
  patches(25);
  w->xos.verb = w->xo2d.verb = 15;
  for (int is = 1; is <= 25; ++is) generate_mesh_patch(w, is);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("print step 2   total 25\n"));
  for (int is = 1; is <= 25; ++is)
    EXPECT_EQ(said(std::to_string(is) + "/25 domain mesh\n"), is % 2 == 0) << is;
  EXPECT_EQ(w->xos_glo.TC2D[3].ms2d.jmax_P, 0);
  EXPECT_EQ(w->xos.verb, 15);
  EXPECT_EQ(g_reported, 0);
}

TEST_F(Launch, AFailedPatchIsReportedAndReset) {
  patches(2);
  xos_patch &r = w->xos_glo.TC2D[2];
  pxr_alloc_curve_table(w, &r, 1);
  r.refs = 2;
  std::snprintf(w->xos.element, sizeof w->xos.element, "q1.0");
  w->xos.number_of_threads = 2;
  w->xo2d.verb = 5;
  generate_mesh_patch(w, 2);
  EXPECT_EQ(status(), 0);  // cleared: the driver goes on
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.nc, 0);
  EXPECT_EQ(r.refs, 2);
  EXPECT_STREQ(r.ms2d.element, "q1.0");
  EXPECT_EQ(g_reported, 2);  // face 2, once
  EXPECT_TRUE(said("generate_mesh: error 4 for patch 2 (refs 2)\n"));

  // decim forces file_h 1 as a quadrilateral element does.
  clear();
  std::snprintf(w->xos.element, sizeof w->xos.element, "p1");
  w->xos.decim = 1;
  pxr_alloc_curve_table(w, &r, 1);
  create_ms2d_cont(w, 2);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "number_of_threads = 2 and file_h = 1\n");
}

TEST_F(Launch, TheFileChannelWritesTheSettingsInOrder) {
  patches(1);
  char dir[] = "/tmp/ondrel-launch-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::snprintf(w->file_dir, sizeof w->file_dir, "%s/", dir);
  w->xo2d.communication = 1;
  struct row {
    int geo, phy;
    double edgesize;
    std::string text;
  };
  const row rows[] = {
      {11, 1, 1e38, "adapt 0\nbg 0\nfile_h 0\nfile_interpol 0\ngeom_flag 3\ninterpol_flag 0\nis 1\nmetric_flag 2\nprefix x\n"},
      {1, 0, 0.5,
       "adapt 0\nbg 0\nedgesizemax 0.5\nfile_h 0\nfile_interpol 0\ngeom_flag 2\ninterpol_flag 0\nis 1\nmetric_flag "
       "1\nprefix x\n"},
  };
  for (const row &r : rows) {
    clear();
    w->xos.hgeo_flag = r.geo, w->xos.hphy_flag = r.phy, w->xos.edgesizemax = r.edgesize;
    create_ms2d_cont(w, 1);  // the mesher itself may refuse this empty patch
    EXPECT_EQ(xoshare_test::read_text(std::string(dir) + "/xo2d.env"), r.text);
  }
  for (const char *name : {"xo2d.env", "x.0.0.mc", "x.0.0.hc", "x.0.0.ms", "x.0.0.hsiso"})
    std::remove((std::string(dir) + "/" + name).c_str());
  rmdir(dir);
}

void plane(xow *, int, const double uv[2], double xyz[3]) { xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0; }

// A unit square patch of four curves of five points each, sized 0.25,
// ready for the memory channel.
void square_patch(Launch &t) {
  xow *w = t.w;
  t.patches(1);
  xos_patch &r = w->xos_glo.TC2D[1];
  pxr_alloc_curve_table(w, &r, 4);
  r.refs = 1;
  const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int ic = 1; ic <= 4; ++ic) {
    xos_curve &c = r.TC[ic];
    c.n = 5;
    c.uv = qv::alloc_array<double>(10);
    c.carte = qv::alloc_array<double>(6);
    const double *a = corner[ic - 1], *b = corner[ic % 4];
    for (int k = 0; k < 5; ++k) {
      for (int d = 0; d < 2; ++d) c.uv[2 * k + d] = a[d] + (b[d] - a[d]) * k / 4;
      c.carte[k + 1] = 0.25;
    }
    c.ref2d[0] = ic, c.ref2d[1] = ic % 4 + 1;
    c.typc = 1;
    c.sens = 1;
  }
  r.nvertices = 4, r.nbpoints = 16;
  t.table[1].umax = t.table[1].vmax = 1;
  w->xos.hgeo_flag = 0, w->xos.hphy_flag = 1, w->xos.hphydef = 0.25;
  w->xo2d.communication = 2;
  w->xo2d.memory = w->xos.memory = 1000, w->xo2d.maxc = 1000, w->xo2d.maxs = 1000, w->xo2d.Ng = 16;
  w->xos_glo.eval.face_point = plane;
  xotms_alloc_mesh_arrays(w);
}

// Independent check of a unit square's mesh sized 0.25: every triangle
// inside, counter-clockwise, areas summing to 1, and every boundary segment
// handed over an edge of the mesh, once.
void check_square_mesh(const xo_ms &ms) {
  ASSERT_GT(ms.jmax_F, 0);
  double area = 0;
  for (int t = 0; t < ms.jmax_F; ++t) {
    if (ms.FRef[t + 1] < 1) continue;
    const double *p[3];
    for (int k = 0; k < 3; ++k) {
      const int v = ms.F[3 * t + k];
      ASSERT_GE(v, 1);
      ASSERT_LE(v, ms.jmax_P);
      p[k] = ms.P + 2 * (v - 1);
      EXPECT_GE(p[k][0], -1e-12);
      EXPECT_LE(p[k][0], 1 + 1e-12);
    }
    const double a = ((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1])) / 2;
    EXPECT_GT(a, 0);
    area += a;
  }
  EXPECT_NEAR(area, 1, 1e-9);
  // Every boundary segment handed over is an edge of the mesh, once.
  int boundary = 0;
  for (int t = 0; t < ms.jmax_F; ++t) {
    if (ms.FRef[t + 1] < 1) continue;
    for (int k = 0; k < 3; ++k) {
      const double *p = ms.P + 2 * (ms.F[3 * t + k] - 1), *q = ms.P + 2 * (ms.F[3 * t + (k + 1) % 3] - 1);
      const bool on_side = (p[1] == 0 && q[1] == 0) || (p[0] == 1 && q[0] == 1) || (p[1] == 1 && q[1] == 1) ||
                           (p[0] == 0 && q[0] == 0);
      if (on_side) {
        ++boundary;
        EXPECT_NEAR(std::hypot(q[0] - p[0], q[1] - p[1]), 0.25, 1e-12);
      }
    }
  }
  EXPECT_EQ(boundary, 16);
}

TEST_F(Launch, ASquarePatchIsMeshedInMemory) {
  square_patch(*this);
  xos_patch &r = w->xos_glo.TC2D[1];
  generate_mesh_patch(w, 1);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(r.status, 0);
  const xo_ms &ms = r.ms2d;
  EXPECT_STREQ(ms.element, "p1");
  check_square_mesh(ms);
  xotms_free_boundary_arrays(w);
  xotms_free_mesh_arrays(w);
}

// A later pass through the file channel: the square's first mesh is its
// background (sizes 0.25 at its points); the settings, background, sizes
// and boundary go through the exchange files and the mesh read back covers
// the square again on the same boundary.
TEST_F(Launch, ALaterPassThroughFilesMeshesOnTheBackground) {
  square_patch(*this);
  generate_mesh_patch(w, 1);
  ASSERT_EQ(status(), 0) << w->error.text;
  xos_glo_block &g = w->xos_glo;
  xos_patch &r = g.TC2D[1];
  g.BACKTC2D = qv::alloc_array<xos_patch>(2);
  xos_patch &b = g.BACKTC2D[1];
  b.refs = 1;
  b.ms2d = r.ms2d;
  r.ms2d = {};
  std::snprintf(r.ms2d.element, sizeof r.ms2d.element, "p1");
  const int nb = b.ms2d.jmax_P - 4;
  b.iglops = qv::alloc_array<std::int32_t>(nb + 1);
  quorvane_free(g.backmap);
  g.backmap = qv::alloc_array<double>(nb + 1);
  g.nbackmap = nb;
  for (int k = 1; k <= nb; ++k) b.iglops[k] = k, g.backmap[k] = 0.25;
  xotms_free_boundary_arrays(w);
  xotms_free_mesh_arrays(w);

  // Inside the test's own directory, removed with it whatever fails.
  char dir[] = "ondrel-later-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::snprintf(w->file_dir, sizeof w->file_dir, "%s/", dir);
  w->xo2d.communication = 1;
  w->xos.background = 1;
  generate_mesh_patch(w, 1);
  EXPECT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(r.status, 0) << text();
  EXPECT_EQ(xoshare_test::read_text(std::string(dir) + "/xo2d.env"),
            "adapt 1\nbg 1\nfile_h 0\nfile_interpol 0\nis 1\nmetric_flag 1\nprefix x\n");
  // The background's sizes: one per point but the box corners.
  std::istringstream h(xoshare_test::read_text(std::string(dir) + "/x.0.0.h"));
  int count = 0, kind = 0;
  h >> count >> kind;
  EXPECT_EQ(count, nb);
  EXPECT_EQ(kind, 1);
  check_square_mesh(r.ms2d);
  std::filesystem::remove_all(dir);
}

}  // namespace
