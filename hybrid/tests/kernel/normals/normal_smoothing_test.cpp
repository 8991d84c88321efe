// Smoothing of the extrusion vectors, front ring normals, and the outside
// normal tool run against a fake "druxw" put first on PATH.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/normals/hyb_normal_smoothing.h"
#include "testing/capture.h"
#include "testing/surface_io.h"

namespace {

using V = std::array<double, 3>;

hyb_front *front_of(const qv_surfaces::Surface &s) {
  std::vector<hyb_vertex_record> v(s.xyz.size());
  for (std::size_t i = 0; i < v.size(); ++i) hyb_add_vertex_record(v.data(), int(i), 0, s.xyz[i][0], s.xyz[i][1], s.xyz[i][2]);
  std::vector<hyb_face_record> f(s.triangles.size());
  for (std::size_t i = 0; i < f.size(); ++i)
    hyb_set_triangle_record(f.data(), int(i), s.triangles[i][0], s.triangles[i][1], s.triangles[i][2], 1);
  hyb_front *front = hyb_front_new(int(f.size()), 0, f.data(), nullptr, int(v.size()), v.data());
  if (front) hyb_front_build_adjacency(front);
  return front;
}

TEST(NormalSmoothing, SharpEdgesKeepTheirVectorsAndFlatFieldsStay) {
  // Cube: every edge of a face pair 90 degrees apart is sharp, so every
  // vertex keeps its input bit for bit.
  hyb_front *cube = front_of(qv_surfaces::cube());
  std::vector<double> n(3 * cube->nbvert);
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = 0.1 * double(i) + 0.3;
  const std::vector<double> before = n;
  ASSERT_EQ(hyb_smooth_normals(cube, n.data()), 0);
  EXPECT_EQ(std::memcmp(n.data(), before.data(), n.size() * sizeof(double)), 0);
  for (int v = 0; v < cube->nbvert; ++v) EXPECT_TRUE(cube->verts[v].remap == 2 || cube->verts[v].remap == 3);
  hyb_front_free(cube);

  // A fine sphere has no sharp edge: identical unit vectors stay as they are.
  hyb_front *sphere = front_of(qv_surfaces::icosphere(2));
  std::vector<double> same(3 * sphere->nbvert);
  for (int v = 0; v < sphere->nbvert; ++v) same[3 * v] = 0.6, same[3 * v + 1] = 0.8, same[3 * v + 2] = 0;
  ASSERT_EQ(hyb_smooth_normals(sphere, same.data()), 0);
  for (int v = 0; v < sphere->nbvert; ++v) {
    EXPECT_NEAR(same[3 * v], 0.6, 1e-15);
    EXPECT_NEAR(same[3 * v + 1], 0.8, 1e-15);
    EXPECT_EQ(sphere->verts[v].remap, 0);
  }
  // A zero field cannot be made unit: every vertex warns.
  std::vector<double> zero(3 * sphere->nbvert, 0.0);
  qv_test::StdoutCapture out;
  ASSERT_EQ(hyb_smooth_normals(sphere, zero.data()), 0);
  std::fflush(stdout);
  const std::string text = out.finish();
  EXPECT_NE(text.find("WARNING : normal computation failed 0 \n"), std::string::npos);
  hyb_front_free(sphere);
}

TEST(NormalSmoothing, SixtyDegreesIsSharpAndRingNormalsAreUnit) {
  // Two triangles on edge 0-1 with normals exactly 60 degrees apart.
  const double c = std::cos(M_PI / 3), s = std::sin(M_PI / 3);
  qv_surfaces::Surface hinge;
  hinge.xyz = {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, c, s}};
  hinge.triangles = {{0, 2, 1}, {0, 1, 3}};
  hyb_front *f = front_of(hinge);
  double n1[3], n2[3];
  hyb_front_face_cross_normal(f, 0, n1);
  hyb_front_face_cross_normal(f, 1, n2);
  ASSERT_LE(n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2], 0.5000000000000001);
  std::vector<double> n(12, 1.0);
  ASSERT_EQ(hyb_smooth_normals(f, n.data()), 0);
  EXPECT_NE(f->verts[0].remap, 0);
  EXPECT_NE(f->verts[1].remap, 0);
  // Open ring: -2 and the mark -1.
  double out[12] = {};
  f->verts[0].remap = 0;
  EXPECT_EQ(hyb_front_vertex_normals(f, 0, 4, out), -2);
  EXPECT_EQ(f->verts[0].remap, -1);
  hyb_front_free(f);

  // Closed sphere: every ring normal unit and nearly radial.
  const qv_surfaces::Surface ball = qv_surfaces::icosphere(2);
  hyb_front *sphere = front_of(ball);
  std::vector<double> rings(3 * sphere->nbvert);
  ASSERT_EQ(hyb_front_vertex_normals(sphere, 0, sphere->nbvert, rings.data()), 0);
  for (int v = 0; v < sphere->nbvert; ++v) {
    const double *r = &rings[3 * v];
    EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 1.0, 1e-12);
    EXPECT_NEAR(r[0] * ball.xyz[v][0] + r[1] * ball.xyz[v][1] + r[2] * ball.xyz[v][2], 1.0, 1e-2);
  }
  hyb_front_free(sphere);
}

TEST(NormalSmoothing, ARingOfTwelveFacesAveragesTheFirstTen) {
  // A cone of 12 faces round vertex 0, tilted so that its face normals differ.
  qv_surfaces::Surface cone;
  cone.xyz.push_back({0, 0, 1});
  for (int i = 0; i < 12; ++i) {
    const double a = 2 * M_PI * i / 12;
    cone.xyz.push_back({std::cos(a), std::sin(a), 0.3 * std::cos(a)});
  }
  for (int i = 0; i < 12; ++i) cone.triangles.push_back({0, 1 + i, 1 + (i + 1) % 12});
  hyb_front *f = front_of(cone);
  ASSERT_EQ(f->vert_face[0], 11);
  // From face 11 the turn meets faces 10, 9, ..., 1.
  V expected = {0, 0, 0};
  for (int face = 10; face >= 1; --face) {
    const auto &t = cone.triangles[face];
    const V &p0 = cone.xyz[t[0]], &p1 = cone.xyz[t[1]], &p2 = cone.xyz[t[2]];
    const V u = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}, w = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    V n = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i) expected[i] += n[i] / l / 10;
  }
  double out[3];
  ASSERT_EQ(hyb_front_vertex_normal(f, 0, out), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], expected[i], 1e-12) << i;
  hyb_front_free(f);
}

// A fake druxw: logs its arguments and working directory, and on the second
// run writes normals.bb as FAKE_DRUXW_MODE says.
struct FakeTool : ::testing::Test {
  std::string here, log, saved_path, saved_tmpdir;
  bool had_tmpdir = false;
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    if (had_tmpdir)
      setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  void SetUp() override {
    saved_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    had_tmpdir = std::getenv("TMPDIR") != nullptr;
    if (had_tmpdir) saved_tmpdir = std::getenv("TMPDIR");
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    here = buffer;
    log = here + "/druxw.log";
    mkdir((here + "/bin").c_str(), 0700);
    std::ofstream script(here + "/bin/druxw");
    script << "#!/bin/sh\n"
              "echo \"$PWD|$*\" >> \"$FAKE_DRUXW_LOG\"\n"
              "case \"$FAKE_DRUXW_MODE\" in fail) exit 1;; esac\n"
              "[ \"$2\" = 0 ] || exit 0\n"
              "case \"$FAKE_DRUXW_MODE\" in\n"
              "  good) printf '3 1 2 3\\n0 0 0 0 0 0 0.5 0.25 1\\n1 1 1 1 1 1 -1 2 3e-1\\n' > normals.bb;;\n"
              "  short) printf '3 1 2 3\\n0 0 0 0 0 0 0.5 0.25 1\\n' > normals.bb;;\n"
              "  nan) printf '3 1 2 3\\n0 0 0 0 0 0 0.5 nan 1\\n1 1 1 1 1 1 -1 2 3\\n' > normals.bb;;\n"
              "  word) printf '3 1 2 3\\n0 0 0 0 0 0 0.5 0.25 1\\n1 1 1 1 1 1 -1 2 x\\n' > normals.bb;;\n"
              "  none) ;;\n"
              "esac\n";
    script.close();
    chmod((here + "/bin/druxw").c_str(), 0700);
    const std::string path = here + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    setenv("FAKE_DRUXW_LOG", log.c_str(), 1);
    setenv("TMPDIR", here.c_str(), 1);
  }
  // Runs the tool on a two-triangle front with two vertices' vectors asked.
  int run(const char *mode, std::vector<double> &normals, std::string *printed, std::string *fault = nullptr) {
    setenv("FAKE_DRUXW_MODE", mode, 1);
    qv_surfaces::Surface s;
    s.xyz = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.triangles = {{0, 1, 2}, {2, 1, 3}};
    hyb_front *f = front_of(s);
    normals.assign(12, 9.0);
    qv_test::StdoutCapture out;
    const int status = hyb_normals_from_outside_tool(f, normals.data(), 2, 0, fault);
    std::fflush(stdout);
    *printed = out.finish();
    hyb_front_free(f);
    return status;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST_F(FakeTool, ArgumentVectorsPrivateDirectoryAndNumbers) {
  // A planted normals.bb and a link named tmp.mesh here are never touched.
  { std::ofstream planted(here + "/normals.bb"); planted << "4 0 0 0\n1 1 1 1 1 1 7 7 7\n1 1 1 1 1 1 7 7 7\n"; }
  ASSERT_EQ(symlink((here + "/victim").c_str(), (here + "/tmp.mesh").c_str()), 0);
  std::vector<double> n;
  std::string printed;
  ASSERT_EQ(run("good", n, &printed), 0) << printed;
  EXPECT_EQ(n[0], 0.5);
  EXPECT_EQ(n[1], 0.25);
  EXPECT_EQ(n[2], 1.0);
  EXPECT_EQ(n[3], -1.0);
  EXPECT_EQ(n[4], 2.0);
  EXPECT_EQ(n[5], 0.3);
  EXPECT_EQ(n[6], 9.0);  // vertices past the count untouched
  const auto calls = lines();
  ASSERT_EQ(calls.size(), 2u);
  const std::string dir = calls[0].substr(0, calls[0].find('|'));
  EXPECT_NE(dir, here);
  EXPECT_EQ(dir.rfind(here + "/qv-hybrid-normals-", 0), 0u) << dir;
  EXPECT_EQ(calls[0].substr(calls[0].find('|') + 1), "-O 5 -f -nr tmp.mesh -v 0");
  EXPECT_EQ(calls[1].substr(calls[1].find('|') + 1), "-O 0 -ns -BM -f -nr -e tmp.d.mesh normals.mesh -v 0");
  struct stat st;
  EXPECT_NE(stat(dir.c_str(), &st), 0) << "the private directory is removed";
  EXPECT_NE(lstat((here + "/victim").c_str(), &st), 0) << "the link was followed";
  EXPECT_EQ(lstat((here + "/tmp.mesh").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(FakeTool, FailuresReportAndLeaveNothingBehind) {
  struct Case {
    const char *mode;
    const char *message;
  };
  for (const Case &c : {Case{"fail", "Opening normals.bb fails (read_size)\n"},
                        Case{"none", "Opening normals.bb fails (read_size)\n"},
                        Case{"short", "erreur lecture"}, Case{"nan", "erreur lecture"},
                        Case{"word", "erreur lecture"}}) {
    std::vector<double> n;
    std::string printed;
    EXPECT_EQ(run(c.mode, n, &printed), -1) << c.mode;
    // Nothing said of tmp.mesh: it is no dump.
    EXPECT_EQ(printed, c.message) << c.mode;
  }
  // Missing tool: nothing on PATH.
  setenv("PATH", (here + "/nowhere").c_str(), 1);
  std::vector<double> n;
  std::string printed;
  EXPECT_EQ(run("good", n, &printed), -1);
  // Nothing ran: the cause alone, no normals.bb said missing.
  EXPECT_EQ(printed.find("normals.bb"), std::string::npos) << printed;
  EXPECT_EQ(n[0], 9.0);
  // Only the log, the fake's folder: no working directory left over.
  int leftovers = 0;
  for (const char *name : {"tmp.mesh", "tmp.d.mesh", "normals.mesh", "normals.bb"}) {
    struct stat st;
    leftovers += lstat((here + "/" + name).c_str(), &st) == 0;
  }
  EXPECT_EQ(leftovers, 0);
  EXPECT_EQ(system(("ls -d " + here + "/qv-hybrid-normals-* >/dev/null 2>&1").c_str()) == 0, false);
}

// A folder left by a run that ended where no handler runs (SIGKILL) goes
// with the next folder made: one whose owner.lock no process holds. A live
// run's folder, one kept in debug mode (its lock dropped) and a link named
// like one (to a folder that looks left) stay as they are.
TEST_F(FakeTool, TheNextFolderTakesOnlyTheFoldersOfRunsGone) {
  const std::string tmp = here + "/sweep", victim = here + "/victim-folder";
  ASSERT_EQ(system(("rm -rf " + tmp + " " + victim).c_str()), 0);
  auto folder = [](const std::string &path, std::initializer_list<const char *> files) {
    mkdir(path.c_str(), 0700);
    for (const char *f : files) std::ofstream(path + "/" + f) << "x";
  };
  auto exists = [](const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  };
  folder(tmp, {});
  folder(tmp + "/qv-hybrid-normals-gone00", {"owner.lock", "tmp.mesh"});
  folder(tmp + "/qv-hybrid-smooth-kept00", {"drux_tmp.mesh"});
  folder(victim, {"owner.lock", "data"});
  ASSERT_EQ(symlink(victim.c_str(), (tmp + "/qv-hybrid-normals-link00").c_str()), 0);
  setenv("TMPDIR", tmp.c_str(), 1);
  {
    hyb_tool_folder live("normals");
    ASSERT_FALSE(live.path().empty());
    EXPECT_FALSE(exists(tmp + "/qv-hybrid-normals-gone00")) << "the folder of a run gone stays";
    hyb_tool_folder next("normals");
    EXPECT_TRUE(exists(live.path() + "/owner.lock")) << "a live run's folder is taken, or holds no lock";
  }
  EXPECT_TRUE(exists(tmp + "/qv-hybrid-smooth-kept00/drux_tmp.mesh"));
  EXPECT_TRUE(exists(victim + "/data")) << "a link was followed";
  // The two made here went with their objects; the link and the kept one stay.
  std::set<std::string> left;
  if (DIR *d = opendir(tmp.c_str())) {
    while (const dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) left.insert(e->d_name);
    closedir(d);
  }
  EXPECT_EQ(left, (std::set<std::string>{"qv-hybrid-normals-link00", "qv-hybrid-smooth-kept00"}));
}

// The tool's input that cannot be written (a full disk; here the file size
// limit, which fails the same way) is said with the system's reason, not
// found later as an empty file; the private folder goes all the same.
TEST_F(FakeTool, AnInputThatCannotBeWrittenIsSaidWithItsReason) {
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 64;  // below the input, above what the run prints
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<double> n;
  std::string printed, fault;
  const int status = run("good", n, &printed, &fault);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(status, -1);
  EXPECT_NE(fault.find("the surface for druxw cannot be written in"), std::string::npos) << fault;
  EXPECT_NE(fault.find(std::strerror(EFBIG)), std::string::npos) << fault;
  EXPECT_TRUE(lines().empty()) << "the tool ran on a cut input";
  EXPECT_EQ(printed.find("Points Number"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("normals.bb"), std::string::npos) << "a consequence said beside the cause: " << printed;
  EXPECT_EQ(system(("ls -d " + here + "/qv-hybrid-normals-* >/dev/null 2>&1").c_str()) == 0, false);
}

}  // namespace
