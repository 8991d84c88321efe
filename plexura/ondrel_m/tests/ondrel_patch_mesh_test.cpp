// The per-patch launch of the 2D patch meshers: progress lines, empty
// domains, refused settings and the reset of a failed patch.

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "plexura/ondrel_m/ondrel_patch_mesh.h"
#include "plexura/ondrel_m/tests/ondrel_fixture.h"

namespace {

// Launches the patch mesher on hand-built patches and checks status, messages and work records.
// SetUp installs count_report and zeroes g_reported, so a test reads the sum of the face numbers
// reported since its start. patches must run before a launch, as it fills both the input table and
// the TC2D records. generate_mesh_patch keeps a failure in the patch's record, while
// create_ms2d_cont, called directly, leaves it in the session's status.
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
    // Patches count from 1, so entry 0 stays unused.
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
  // With a step of 2 the even patches print, 2 to 24; the last patch, 25, gets no line.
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
  // The hook adds up face numbers, so a second report would give 4.
  EXPECT_EQ(g_reported, 2);  // face 2, once
  EXPECT_TRUE(said("generate_mesh: error 4 for patch 2 (refs 2)\n"));

  // decim forces file_h 1 as a quadrilateral element does.
  clear();
  // With p1 the element no longer forces file_h, so the refusal comes from decim; the two threads
  // set above still hold.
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
  // An edgesizemax of 1e38 writes no line, while 0.5 adds one; the keys stand in alphabetical
  // order.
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
  // rmdir takes only an empty directory, so the files go first; a name that was not written does
  // no harm, as the result of remove is ignored.
  for (const char *name : {"xo2d.env", "x.0.0.mc", "x.0.0.hc", "x.0.0.ms", "x.0.0.hsiso"})
    std::remove((std::string(dir) + "/" + name).c_str());
  rmdir(dir);
}

}  // namespace
