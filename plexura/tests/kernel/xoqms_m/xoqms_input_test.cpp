// The quad patch mesher's data life cycle and input stage, from memory and
// from the three communication files.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/kernel/xoqms_m/xoqms_fixture.h"

namespace {

using xoqms_test::kPoints;
using xoqms_test::kTriangles;
using xoqms_test::QuadMesher;

// The tests below build these three texts, edit them as strings, and hand them to put, which
// writes them under the names the mesher opens. mc holds the boundary, ms the triangulation and hs
// the sizes. Q_ReadData then fills w->msh, or leaves a status and text in w->error. An empty
// string stands for a file that does not exist.
struct Files {
  std::string mc, ms, hs;
};

// The fixture patch as communication files, size H at every patch vertex.
Files patch_files(double size = 0.2) {
  Files f;
  std::ostringstream mc, ms, hs;
  mc << "q1.0\n4 4 1\n0 0 1 1\n";
  for (int i = 0; i < 4; ++i) mc << kPoints[i].u << ' ' << kPoints[i].v << '\n';
  mc << "1 1 2\n2 2 3\n3 3 4\n4 4 1\n";
  ms << "p1\n" << kPoints.size() << ' ' << kTriangles.size() << " 1\n";
  for (const auto &p : kPoints) ms << p.u << ' ' << p.v << '\n';
  for (const auto &t : kTriangles) ms << t.a << ' ' << t.b << ' ' << t.c << ' ' << t.ref << '\n';
  // The last four points are the box corners and get no size: 9 points give the header "5 1" and
  // five sizes.
  hs << kPoints.size() - 4 << " 1\n";
  for (size_t i = 0; i + 4 < kPoints.size(); ++i) hs << size << '\n';
  return {mc.str(), ms.str(), hs.str()};
}

// The stream is a temporary, so the file is flushed and closed before write returns and the mesher
// can open it at once.
void write(const std::string &name, const std::string &text) { std::ofstream(name) << text; }

// Files are looked up as prefix.geom.adapt plus the extension, so these settings make the mesher
// open patch.3.0.mc, .ms and .hs in the working directory.
struct FileInput : QuadMesher {
  void SetUp() override {
    QuadMesher::SetUp();
    w->xo2d.communication = 1;
    std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "patch");
    w->xo2d.geom = 3;
    w->xo2d.adapt = 0;
  }
  // All three files are removed first, because one left by an earlier case would otherwise hide a
  // file that this case leaves out.
  void put(const Files &f) {
    std::remove("patch.3.0.mc");
    std::remove("patch.3.0.ms");
    std::remove("patch.3.0.hs");
    if (!f.mc.empty()) write("patch.3.0.mc", f.mc);
    if (!f.ms.empty()) write("patch.3.0.ms", f.ms);
    if (!f.hs.empty()) write("patch.3.0.hs", f.hs);
  }
  // Clears the error first, so that a failure of the previous case cannot be taken for one of this
  // read. The arrays stay allocated afterwards; callers that read repeatedly release them with
  // Q_Finalization.
  int read() {
    clear_error();
    Q_Initialization(w);
    return Q_ReadData(w);
  }
};

// A size H is stored as h = H / 2 with metric 1 / h^2: 0.2 becomes 0.1 and 100. Q_RestoreMetric
// undoes this, giving 0.2 and 1 / 0.04 = 25. The reference m sees each stage, as it refers to
// w->msh itself.
TEST_F(FileInput, ReadsThePatchWithHalvedSizes) {
  put(patch_files(0.2));
  w->xo2d.verb = 50;
  ASSERT_EQ(read(), 0) << w->error.text;
  const xoqms_msh &m = w->msh;
  EXPECT_EQ(m.nv, 9);
  EXPECT_EQ(m.nv_read, 9);
  EXPECT_EQ(m.nt, 12);
  EXPECT_EQ(m.nbv, 4);
  EXPECT_EQ(m.nbe, 4);
  EXPECT_EQ(m.anisotropic, 0);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_DOUBLE_EQ(m.qvx[i].h, 0.1);
    EXPECT_DOUBLE_EQ(m.qvx[i].m11, 100);
    EXPECT_DOUBLE_EQ(m.qvx[i].m22, 100);
    EXPECT_EQ(m.qvx[i].m12, 0);
    EXPECT_EQ(m.qvx[i].complix, -1);
  }
  // The box corners have no size in the file and get the identity metric, whose three terms add up
  // to 1 + 1 + 0 = 2.
  for (int i = 6; i <= 9; ++i) EXPECT_EQ(m.qvx[i].m11 + m.qvx[i].m22 + m.qvx[i].m12, 2);
  // The state follows the reference in the file: triangle 1 has reference 1, triangle 5 has
  // reference 0.
  EXPECT_EQ(m.qsx[1].state, kQsxInside);
  EXPECT_EQ(m.qsx[5].state, kQsxOutside);
  EXPECT_EQ(m.qvx[1].simplex, 12);  // the last simplex that names it
  EXPECT_EQ(m.ee[2].a, 2);
  EXPECT_EQ(m.ee[2].b, 3);
  EXPECT_TRUE(said("boundary vertices --> 4\n"));
  EXPECT_TRUE(said("isotropic specification\n"));
  EXPECT_TRUE(said("close file patch.3.0.hs\n"));
  Q_RestoreMetric(w);
  EXPECT_DOUBLE_EQ(m.qvx[1].h, 0.2);
  EXPECT_DOUBLE_EQ(m.qvx[1].m11, 25);
  EXPECT_EQ(m.qvx[9].m11, 1);  // the corners keep the identity
  Q_Finalization(w);
  EXPECT_EQ(m.qvx.data, nullptr);
  EXPECT_EQ(m.ee.data, nullptr);
}

// The element name on the first line of the boundary file sets how many nodes stand between the
// two ends of an edge: none for q1.0, one for q1.1 and q2.0, three for q2.1. The file lists them
// in order along the side, but the middle one is stored first: "1 1 6 5 7 2" gives a = 1, b = 2,
// m1 = 5, m2 = 6, m3 = 7.
TEST_F(FileInput, BoundaryNodesFollowTheBoundaryElement) {
  struct Case {
    const char *element;
    const char *edge;
    xoqms_boundary_edge expected;
  };
  const Case cases[] = {{"q1.0", "1 1 2\n", {1, 2, 0, 0, 0, 0}},
                        {"q1.1", "1 1 5 2\n", {1, 2, 5, 0, 0, 0}},
                        {"q2.0", "1 1 5 2\n", {1, 2, 5, 0, 0, 0}},
                        {"q2.1", "1 1 6 5 7 2\n", {1, 2, 5, 6, 7, 0}}};
  for (const Case &c : cases) {
    Files f = patch_files();
    // One boundary edge is enough here. Its nodes 5 to 7 exceed the four boundary vertices listed,
    // yet are valid because node numbers are checked against the nine vertices of the
    // triangulation.
    f.mc = std::string(c.element) + "\n4 1 1\n0 0 1 1\n0 0\n1 0\n1 1\n0 1\n" + c.edge;
    put(f);
    ASSERT_EQ(read(), 0) << c.element << ": " << w->error.text;
    const xoqms_boundary_edge &e = w->msh.ee[1];
    EXPECT_EQ(e.a, c.expected.a) << c.element;
    EXPECT_EQ(e.b, c.expected.b) << c.element;
    EXPECT_EQ(e.m1, c.expected.m1) << c.element;
    EXPECT_EQ(e.m2, c.expected.m2) << c.element;
    EXPECT_EQ(e.m3, c.expected.m3) << c.element;
    Q_Finalization(w);
  }
}

// Each case damages a fresh copy of the good files in one place. A file that is absent gives
// status 3, one whose contents cannot be used gives status 4, and the text names the file
// concerned.
TEST_F(FileInput, FailuresAsATable) {
  struct Case {
    const char *what;
    std::function<void(Files &)> edit;
    int status;
    std::string text;
  };
  const std::string mc = "patch.3.0.mc", ms = "patch.3.0.ms", hs = "patch.3.0.hs";
  // The newline stays in the text, since substr starts at it; only the first line is exchanged.
  auto replace_first_line = [](std::string &text, const std::string &line) {
    text = line + text.substr(text.find('\n'));
  };
  // The edits depend on the exact text from patch_files. Offset 3 of ms is the vertex count, just
  // after "p1\n". Cutting 12 characters there drops the last triangle and half of the one before;
  // cutting 4 from hs drops one of five sizes. The boundary edit needs rfind because "4 4 1" is
  // also the header line. Five sizes are needed for 9 vertices, hence "4 < 5".
  const Case cases[] = {
      {"no boundary file", [](Files &f) { f.mc.clear(); }, 3, "file " + mc + " not found\n"},
      {"no triangulation file", [](Files &f) { f.ms.clear(); }, 3, "file " + ms + " not found\n"},
      {"no size file", [](Files &f) { f.hs.clear(); }, 3, "file " + hs + " not found\n"},
      {"x1.0", [&](Files &f) { replace_first_line(f.mc, "x1.0"); }, 4, "missing q1 or q2 in file " + mc + "\n"},
      {"q3.0", [&](Files &f) { replace_first_line(f.mc, "q3.0"); }, 4, "missing q1 or q2 in file " + mc + "\n"},
      {"p2", [&](Files &f) { replace_first_line(f.ms, "p2"); }, 4, "missing p1 in file " + ms + "\n"},
      {"n = nv - 5", [&](Files &f) { replace_first_line(f.hs, "4 1"); }, 4,
       "error in " + hs + " file --> 4 < 5 !!\n"},
      {"truncated triangulation", [](Files &f) { f.ms.resize(f.ms.size() - 12); }, 4,
       "error in " + ms + " file\n"},
      {"truncated sizes", [](Files &f) { f.hs.resize(f.hs.size() - 4); }, 4, "error in " + hs + " file\n"},
      {"vertex nv + 1", [](Files &f) { f.ms.replace(f.ms.rfind("9 1 4 0"), 7, "10 1 4 0"); }, 4,
       "error in " + ms + " file\n"},
      {"boundary node nv + 1", [](Files &f) { f.mc.replace(f.mc.rfind("4 4 1"), 5, "4 4 10"); }, 4,
       "error in " + mc + " file\n"},
      {"negative count", [&](Files &f) { f.ms.replace(3, 1, "-9"); }, 4, "error in " + ms + " file\n"},
      {"count past int", [&](Files &f) { f.ms.replace(3, 1, "99999999999"); }, 4, "error in " + ms + " file\n"},
      {"malformed number", [](Files &f) { f.ms.replace(f.ms.find("0.5 0.5"), 3, "0.x"); }, 4,
       "error in " + ms + " file\n"},
      {"non-finite size", [](Files &f) { f.hs.replace(f.hs.find("0.2"), 3, "nan"); }, 4, "error in " + hs + " file\n"},
      {"repeated vertex", [](Files &f) { f.ms.replace(f.ms.find("1 2 5 1"), 7, "1 1 5 1"); }, 4,
       "error in " + ms + " file\n"},
  };
  for (const Case &c : cases) {
    Files f = patch_files();
    c.edit(f);
    put(f);
    EXPECT_EQ(read(), c.status) << c.what;
    // The status is both returned and recorded in w->error, and the two have to agree.
    EXPECT_EQ(w->error.status, c.status) << c.what;
    EXPECT_EQ(std::string(w->error.text), c.text) << c.what;
    EXPECT_STREQ(w->error.unit, "plexura/kernel/xoqms_m") << c.what;
    // Also needed after a failed read, which may have allocated part of the arrays before it met
    // the error.
    Q_Finalization(w);
  }
}

// Too many sizes are accepted with a warning, whereas too few are an error. Six are given where
// five are needed, and the warning has to come through even at verbosity 0.
TEST_F(FileInput, ExtraSizesWarnAtAnyVerbosity) {
  Files f = patch_files();
  f.hs = "6 1\n0.2\n0.2\n0.2\n0.2\n0.2\n0.2\n";
  put(f);
  w->xo2d.verb = 0;
  ASSERT_EQ(read(), 0) << w->error.text;
  EXPECT_TRUE(said("warning 6 > 5 !\n")) << text();
  // Without this the warning of the first read would still be recorded and the check for silence
  // below would fail.
  recorder.messages.clear();
  put(patch_files());
  ASSERT_EQ(read(), 0);
  EXPECT_TRUE(recorder.messages.empty()) << text();
}

// The directory alone takes 251 characters and the file name 12 more. Only the start of the
// message is compared, because the name in it may be cut short.
TEST_F(FileInput, ANameTooLongForItsTextIsAFileError) {
  std::snprintf(w->file_dir, sizeof w->file_dir, "%s/", std::string(250, 'd').c_str());
  put(patch_files());
  EXPECT_EQ(read(), 3);
  EXPECT_EQ(std::string(w->error.text).rfind("file ", 0), 0u);
}

// The body starts from a cleared error and a new initialization, as it is run again for each
// failure point. Status 0 is accepted too, for a run that completes. The files are written once,
// since reading leaves them unchanged.
TEST_F(FileInput, EachFailingAllocationIsAMemoryError) {
  put(patch_files());
  int failures = qv_test::for_each_allocation_failure(
      [&] {
        clear_error();
        Q_Initialization(w);
        const int status = Q_ReadData(w);
        if (status != 0) {
          EXPECT_EQ(status, 2);
          EXPECT_NE(std::string(w->error.text).find("error --> not enough memory for "), std::string::npos)
              << w->error.text;
        }
      },
      [&] { Q_Finalization(w); });
  EXPECT_GE(failures, 10);  // every array of the run
}

// The fixed seed makes every run produce the same mutations, so a failing round can be repeated.
TEST_F(FileInput, MutatedFilesNeverCrash) {
  const Files good = patch_files();
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    Files f = good;
    // Rounds take the three files in turn and make one to four edits: round 5 edits hs (5 % 3 = 2)
    // twice (1 + 5 % 4).
    std::string *target = round % 3 == 0 ? &f.mc : round % 3 == 1 ? &f.ms : &f.hs;
    const int edits = 1 + round % 4;
    // An edit can empty the text, and the next one would then compute a remainder by zero.
    for (int k = 0; k < edits && !target->empty(); ++k) {
      const size_t at = random() % target->size();
      switch (random() % 3) {
        // 17 is the number of characters in the literal without its terminating zero.
        case 0: (*target)[at] = "0123456789-+.e x\n"[random() % 17]; break;
        case 1: target->erase(at, 1 + random() % 8); break;
        // Cutting at position 0 empties the text, which put turns into a missing file and so
        // status 3.
        default: target->resize(at); break;
      }
    }
    put(f);
    const int status = read();
    // Status 2 is not accepted: a mutated count has to be refused as bad contents and must not end
    // in a failed allocation.
    EXPECT_TRUE(status == 0 || status == 3 || status == 4) << status << " " << w->error.text;
    Q_Finalization(w);
  }
}

// Covers the path where the vertices and triangles come from vx and sx instead of files. The sizes
// are halved as in file input, after the metric has been scaled.
TEST_F(QuadMesher, MemoryInputTakesTheTwoDimensionalMeshersArrays) {
  load_patch_in_memory(0.1);
  xoqms_msh &m = w->msh;
  m.metric_scale = 4;  // multiplies the metric read from vx
  Q_Initialization(w);
  ASSERT_EQ(Q_ReadData(w), 0) << w->error.text;
  EXPECT_EQ(m.nbv, 4);
  EXPECT_EQ(m.umax, 1);
  EXPECT_EQ(m.anisotropic, 0);
  // H = 1/sqrt(s m11) = 0.05: size 0.025, metric 1/0.025^2.
  EXPECT_DOUBLE_EQ(m.qvx[5].h, 0.025);
  EXPECT_NEAR(m.qvx[5].m11, 1600, 1e-9);
  EXPECT_EQ(m.qvx[7].m11, 1);

  // metric_flag 1 with kind 1 is anisotropic: 4 s times the vx metric.
  w->xo2d.metric_flag = 1;
  Q_Initialization(w);
  ASSERT_EQ(Q_ReadData(w), 0);
  EXPECT_EQ(m.anisotropic, 1);
  EXPECT_DOUBLE_EQ(m.qvx[5].m11, 4 * 4 * 100);
  // The metric is again 1600, that of size 0.025, but h holds the unhalved 1 / sqrt(4 * 100) =
  // 0.05. In this mode h and m11 therefore do not describe the same size.
  EXPECT_DOUBLE_EQ(m.qvx[5].h, 0.05);
  w->xo2d.metric_flag = 0;

  // The 2D mesher working alone in p2 cannot feed it.
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "p2");
  clear_error();
  // Reports the same kind of text as a bad triangulation file, although nothing is read from disk
  // here.
  EXPECT_EQ(Q_ReadData(w), 4);
  EXPECT_EQ(std::string(w->error.text).rfind("missing p1 in file ", 0), 0u);
}

// Capacities are taken with 100 spare vertices and simplices: a request for 10 and 20 makes room
// for 110 and 120. A second request up to exactly those counts keeps the arrays; one vertex more
// reallocates, with room for 111 + 100 = 211.
TEST_F(QuadMesher, CallersArraysAreKeptWhileLargeEnough) {
  ASSERT_EQ(pxr_alloc_msh_arrays(w, 10, 20), 0);
  const xoqms_vertex *kept = w->msh.qvx.data;
  EXPECT_EQ(w->msh.qvx.capacity, 120 + 4 * 110 + 1);
  EXPECT_EQ(w->msh.cbx.capacity, 3 * 120 + 1);
  ASSERT_EQ(pxr_alloc_msh_arrays(w, 110, 120), 0);
  EXPECT_EQ(w->msh.qvx.data, kept);
  ASSERT_EQ(pxr_alloc_msh_arrays(w, 111, 120), 0);
  EXPECT_EQ(w->msh.q_vertex_capacity, 211);
  // A run in memory leaves them to the caller.
  load_patch_in_memory();
  Q_Initialization(w);
  EXPECT_NE(w->msh.qvx.data, nullptr);
  // Three allocations succeed and the next one fails. The text names the array that failed and its
  // length, 1000 + 100 + 1.
  qv_test::fail_allocation_after(3);
  EXPECT_EQ(pxr_alloc_msh_arrays(w, 1000, 1000), 2);
  // Turns the injected failure off again before anything else allocates.
  qv_test::fail_allocation_after(-1);
  EXPECT_STREQ(w->error.text, "malloc failed: xow->msh.qsx[1101]\n");
  EXPECT_EQ(w->msh.qvx.data, nullptr);  // nothing half-made is kept
}

TEST_F(QuadMesher, RestoreLeavesSmallMeshesAlone) {
  load_patch_in_memory();
  Q_Initialization(w);
  ASSERT_EQ(Q_ReadData(w), 0);
  // The last four vertices count as box corners, so nv = 4 leaves no patch vertex to restore and
  // vertex 1 keeps its halved size.
  w->msh.nv = 4;
  const double before = w->msh.qvx[1].h;
  Q_RestoreMetric(w);
  EXPECT_EQ(w->msh.qvx[1].h, before);
}

// ---- Interpolation onto the previous iteration's mesh ----

// The previous iteration's unit square as one quadrilateral (or as the
// fixture's triangles), with the outside out to the box corners.
const char kOldBoundary[] = "q1.0\n4 4 1\n0 0 1 1\n";
// Element 1 is the square itself and elements 2 to 5 form the ring around it. The box corners are
// numbered 5 to 8 here, not 6 to 9 as in the fixture, because there is no centre vertex.
const char kOldQuadMesh[] =
    "q1\n8 5 1\n0 0\n1 0\n1 1\n0 1\n-1 -1\n2 -1\n2 2\n-1 2\n"
    "1 2 3 4 1\n5 6 2 1 0\n6 7 3 2 0\n7 8 4 3 0\n8 5 1 4 0\n";

// A file that cannot be opened gives an empty vector, which the size assertions of the callers
// then catch.
std::vector<std::string> lines_of(const std::string &name) {
  std::ifstream in(name);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

int tokens(const std::string &line) {
  std::istringstream in(line);
  int n = 0;
  for (std::string t; in >> t;) ++n;
  return n;
}

// With adapt = 1 the current step reads patch.3.1.* and the previous step's mesh is patch.3.0.*.
// Old iv and ie files are removed so that results of an earlier test cannot pass for new ones.
struct QuadInterpolation : FileInput {
  void SetUp() override {
    FileInput::SetUp();
    w->xo2d.adapt = 1;
    w->xo2d.file_interpol = 1;
    w->xo2d.bg = 1;
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q1.0");
    for (const char *name : {"patch.3.1.iv", "patch.3.1.ie"}) std::remove(name);
  }
  // This step's patch files and the previous step's box and mesh.
  void put_step(const std::string &old_mesh) {
    const Files f = patch_files();
    write("patch.3.1.mc", f.mc);
    write("patch.3.1.ms", f.ms);
    write("patch.3.1.hs", f.hs);
    write("patch.3.0.mc", kOldBoundary);
    std::remove("patch.3.0.ms");
    if (!old_mesh.empty()) write("patch.3.0.ms", old_mesh);
  }
  // Runs the whole mesher rather than the input stage alone, and takes the outcome from w->error.
  int run() {
    clear_error();
    xoqms_mesh(w);
    return w->error.status;
  }
};

TEST_F(QuadInterpolation, OnlyWhenAskedAndOnlyThroughFiles) {
  put_step(kOldQuadMesh);
  for (int off = 0; off < 3; ++off) {
    SCOPED_TRACE(off);
    // One of the three switches is off in each pass, and any one of them being off has to skip the
    // step without an error and without output.
    w->xo2d.file_interpol = off != 0, w->xo2d.adapt = off != 1, w->xo2d.bg = off != 2;
    clear_error();
    EXPECT_EQ(Q_Interpolation(w), 0);
    EXPECT_FALSE(std::ifstream("patch.3.1.iv").good());
  }
  w->xo2d.file_interpol = w->xo2d.adapt = w->xo2d.bg = 1;
  w->xo2d.communication = 2;
  EXPECT_EQ(Q_Interpolation(w), 4);
  EXPECT_STREQ(w->error.text, "Q_Interpolation: communication = 2\n");
}

// Reads the two result files back. The iv file has the old element name, a count, and then one
// line per vertex; the ie file has a header and then one line of old element numbers per new
// element. With ngp the number of samples per element is (ngp + 1)^2, so 1 for 0 and 4 for 1.
TEST_F(QuadInterpolation, VerticesAndSamplesInTheOldElements) {
  std::ostringstream triangles;
  triangles << "p1\n" << kPoints.size() << ' ' << kTriangles.size() << " 1\n";
  for (const auto &p : kPoints) triangles << p.u << ' ' << p.v << '\n';
  for (const auto &t : kTriangles) triangles << t.a << ' ' << t.b << ' ' << t.c << ' ' << t.ref << '\n';
  struct Case {
    const char *name;
    std::string old_mesh;
    int ngp;
    int vertex_tokens;  // four corners and (t, s), or three corners and two weights
  };
  const Case cases[] = {{"quadrilateral, centroid only", kOldQuadMesh, 0, 6},
                        {"quadrilateral, four samples", kOldQuadMesh, 1, 6},
                        {"triangles", triangles.str(), 1, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    put_step(c.old_mesh);
    w->xo2d.ngp = c.ngp;
    w->xo2d.verb = 50;
    ASSERT_EQ(run(), 0) << w->error.text;
    EXPECT_TRUE(said("<<<<<<<<<< INTERPOLATION >>>>>>>>>>\n"));
    // Each vertex back from the old element's corners and its coordinates
    // there; the old mesh's vertices are the fixture's, the patch's first
    // vertices keep their numbers.
    const std::vector<std::string> iv = lines_of("patch.3.1.iv");
    ASSERT_GE(iv.size(), 2u);
    EXPECT_EQ(iv[0], c.old_mesh.substr(0, 2));
    ASSERT_EQ(iv.size(), std::stoul(iv[1]) + 2);
    for (std::size_t line = 2; line < iv.size(); ++line) {
      SCOPED_TRACE(iv[line]);
      ASSERT_EQ(tokens(iv[line]), c.vertex_tokens);
      std::istringstream in(iv[line]);
      const xoqms_test::Point &x = kPoints[line - 2];
      double u = 0, v = 0;
      if (c.vertex_tokens == 6) {
        int a, b, q, d;
        double t, s;
        in >> a >> b >> q >> d >> t >> s;
        // Old vertex numbers can index kPoints only because the patch lies in the old square: its
        // corners 1 to 4 agree in both numberings, while 5 to 8 of the quadrilateral mesh do not.
        const auto &pa = kPoints[a - 1], &pb = kPoints[b - 1], &pq = kPoints[q - 1], &pd = kPoints[d - 1];
        // Bilinear map of the old element: t runs from a to b and from d to q, s from the first of
        // these sides to the second. For the square, t = s = 0.5 gives the centre (0.5, 0.5).
        u = (1 - s) * (pa.u + t * (pb.u - pa.u)) + s * (pd.u + t * (pq.u - pd.u));
        v = (1 - s) * (pa.v + t * (pb.v - pa.v)) + s * (pd.v + t * (pq.v - pd.v));
      } else {
        int a, b, d;
        double wa, wb;
        in >> a >> b >> d >> wa >> wb;
        const auto &pa = kPoints[a - 1], &pb = kPoints[b - 1], &pd = kPoints[d - 1];
        // Only two weights are written; the third is what remains to 1.
        u = wa * pa.u + wb * pb.u + (1 - wa - wb) * pd.u;
        v = wa * pa.v + wb * pb.v + (1 - wa - wb) * pd.v;
      }
      EXPECT_NEAR(u, x.u, 1e-5);
      EXPECT_NEAR(v, x.v, 1e-5);
    }
    const std::vector<std::string> ie = lines_of("patch.3.1.ie");
    ASSERT_GE(ie.size(), 3u);
    const int samples = (c.ngp + 1) * (c.ngp + 1);
    std::istringstream head(ie[1]);
    int described = 0, per = 0;
    head >> described >> per;
    EXPECT_EQ(per, samples);
    ASSERT_EQ(ie.size(), described + 2u);
    for (std::size_t i = 2; i < ie.size(); ++i) {
      EXPECT_EQ(tokens(ie[i]), samples) << ie[i];
      std::istringstream values(ie[i]);
      for (int value; values >> value;) {
        // Samples lie inside the square, so they must fall in the old triangles 1 to 4, not in the
        // outside ones 5 to 12.
        EXPECT_GE(value, 1);
        EXPECT_LE(value, 4);
        if (c.vertex_tokens == 6) {
          EXPECT_EQ(value, 1);  // the one old element inside
        }
      }
    }
  }
}

// An element name that is not known gives status 2 here, while bad counts, corners or lengths give
// 4. In the last case the old mesh covers only 0 to 0.5, so vertices such as (1, 0) cannot be
// located and the search ends with status 5.
TEST_F(QuadInterpolation, BadPreviousMeshesFailWithTheirStatus) {
  struct Case {
    const char *name;
    std::string old_mesh;
    int status;
  };
  const Case cases[] = {
      {"missing", "", 3},
      {"unknown element", "x9\n4 1 1\n0 0\n1 0\n1 1\n0 1\n1 2 3 4 1\n", 2},
      {"corner out of range", "q1\n4 1 1\n0 0\n1 0\n1 1\n0 1\n1 2 3 5 1\n", 4},
      {"no element", "q1\n4 0 1\n0 0\n1 0\n1 1\n0 1\n", 4},
      {"repeated corner", "q1\n4 1 1\n0 0\n1 0\n1 1\n0 1\n1 2 2 4 1\n", 4},
      {"short", "q1\n4 1 1\n0 0\n1 0\n", 4},
      // The old square is the lower left quarter: the walk leaves it.
      {"walk leaves the old mesh", "q1\n4 1 1\n0 0\n0.5 0\n0.5 0.5\n0 0.5\n1 2 3 4 1\n", 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    put_step(c.old_mesh);
    EXPECT_EQ(run(), c.status) << w->error.text;
    EXPECT_EQ(w->msh.bg_vertices.data, nullptr);  // released with the run
    if (c.status == 5) {
      EXPECT_EQ(std::string(w->error.text).rfind("      error interpolation point ", 0), 0u) << w->error.text;
    }
  }
}

// An inverted old box would give cells of negative width, in which no point
// could be placed.
TEST_F(QuadInterpolation, AnInvertedPreviousBoxIsRefused) {
  put_step(kOldQuadMesh);
  // Only the box line matters: u would run from 1 to 0 while v still runs from 0 to 1.
  write("patch.3.0.mc", "q1.0\n4 4 1\n1 0 0 1\n");
  EXPECT_EQ(run(), 4) << w->error.text;
  EXPECT_EQ(w->msh.bg_vertices.data, nullptr);
}

// A whole file-communication run of every element name under each failing
// allocation: status 2, or a finished run, and nothing left allocated.
TEST_F(QuadInterpolation, EachFailingAllocationOfAWholeRun) {
  put_step(kOldQuadMesh);
  for (const char *element : {"q1.0", "q2.1"}) {
    SCOPED_TRACE(element);
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "%s", element);
    const int failures = qv_test::for_each_allocation_failure(
        [&] {
          put_step(kOldQuadMesh);  // a finished run writes its result over this step's files
          const int status = run();
          if (status != 0) {
            EXPECT_EQ(status, 2) << w->error.text;
          }
          // The run itself has to release its arrays whether it failed or finished, which is why
          // the cleanup step passed below is empty.
          EXPECT_EQ(w->msh.qvx.data, nullptr);
          EXPECT_EQ(w->msh.bg_simplices.data, nullptr);
        },
        [] {});
    EXPECT_GT(failures, 10);
  }
}

}  // namespace
