// The hybrid mesher with normal_computation_mode=drux, end to end: the
// program finds druxw beside itself, the meshes pass the hybrid test kit's
// checker with a layer on every face, and the layers match the default
// mode's; without the tool the run fails with a clear message. And the
// library's own surface smoothing through drux.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_normals_stage.h"
#include "hybrid/tests/hyb_fixture.h"
#include "programs/drux/tests/drux_tool_kit.h"
#include "testing/surface_io.h"

namespace {

using drux_test::Outcome;
using drux_test::run_in;
using drux_test::Scratch;

const std::string kMesher = QV_HYBRID_MESH;
const std::string kCheck = QV_HYBRID_CHECK;
const std::string kLayers = " normal_direction=-1 number_of_boundary_layers=3 height_of_the_first_layer=0.002r"
                            " boundary_layer_geometric_progression=1.2";

// The name=value fields of the checker's line.
std::map<std::string, std::string> fields(const std::string &line) {
  std::map<std::string, std::string> out;
  std::istringstream words(line);
  for (std::string w; words >> w;)
    if (const auto eq = w.find('='); eq != std::string::npos) out[w.substr(0, eq)] = w.substr(eq + 1);
  return out;
}

TEST(HybridDruxRun, SphereAndBoxGetValidMeshesWithALayerOnEveryFace) {
  for (const char *shape : {"sphere-1", "box-2"}) {
    Scratch here;
    ASSERT_EQ(run_in(here.dir, kCheck + " generate " + shape + " surface.mesh").status, 0) << shape;
    std::map<std::string, std::map<std::string, std::string>> judged;
    for (const char *mode : {"drux", "offset"}) {
      const std::string out = std::string(mode) + ".meshb";
      // An empty PATH: the tool must come from beside the program.
      const Outcome r = run_in(here.dir, kMesher + " surface.mesh " + out + kLayers + " normal_computation_mode=" + mode,
                           "PATH=");
      ASSERT_EQ(r.status, 0) << shape << " " << mode << ": " << r.err << r.out;
      const Outcome c = run_in(here.dir, kCheck + " check surface.mesh " + out + " 3 0.002r");
      ASSERT_EQ(c.status, 0) << c.err;
      judged[mode] = fields(c.out);
      const auto &f = judged[mode];
      EXPECT_EQ(f.at("valid"), "yes") << shape << " " << mode << ": " << c.out;
      EXPECT_EQ(f.at("boundary_equal"), "yes") << shape << " " << mode;
      EXPECT_EQ(f.at("layered"), "1.0000") << shape << " " << mode << ": a face without a layer";
      EXPECT_EQ(f.at("coverage"), "1.0000") << shape << " " << mode << ": a face without all its layers";
      EXPECT_LT(std::stod(f.at("height_error_mean")), 0.01) << shape << " " << mode;
    }
    // The same layers as the default mode's: heights and element counts.
    EXPECT_NEAR(std::stod(judged["drux"].at("height_error_mean")), std::stod(judged["offset"].at("height_error_mean")),
                1e-3)
        << shape;
    EXPECT_EQ(judged["drux"].at("prisms"), judged["offset"].at("prisms")) << shape;
    // Nothing of the tool's is left in the working directory.
    EXPECT_EQ(here.names(), (std::vector<std::string>{"drux.meshb", "offset.meshb", "surface.mesh"})) << shape;
  }
}

TEST(HybridDruxRun, AMissingToolFailsTheRunWithAClearMessage) {
  Scratch here;
  // The program alone in a folder, and no druxw on the PATH either.
  std::filesystem::create_directory(here / "bin");
  std::filesystem::copy_file(kMesher, here / "bin/qv-hybrid-mesh");
  std::filesystem::permissions(here / "bin/qv-hybrid-mesh", std::filesystem::perms::owner_all);
  ASSERT_EQ(run_in(here.dir, kCheck + " generate sphere-1 surface.mesh").status, 0);
  const Outcome r = run_in(here.dir, "bin/qv-hybrid-mesh surface.mesh out.meshb" + kLayers + " normal_computation_mode=drux",
                       "PATH=/nowhere TMPDIR=" + here.dir);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("druxw is found neither beside the program nor on the PATH"), std::string::npos) << r.err;
  EXPECT_EQ(here.names(), (std::vector<std::string>{"bin", "surface.mesh"})) << "no output, no temporary folder";
}

}  // namespace

namespace {

// The working surface smoothed through drux by the library itself.
struct HybridDruxSmoothing : HybridSessionTest {
  std::string saved_path, saved_tmpdir;
  void SetUp() override {
    HybridSessionTest::SetUp();
    saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    saved_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    if (saved_tmpdir.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    HybridSessionTest::TearDown();
  }
};

TEST_F(HybridDruxSmoothing, TheWorkingSurfaceComesBackSmoothedOrUntouched) {
  Scratch here;
  setenv("TMPDIR", here.dir.c_str(), 1);
  qv_surfaces::Surface rough = qv_surfaces::icosphere(2);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> scale(0.95, 1.05);
  for (auto &p : rough.xyz) {
    const double f = scale(random);
    for (double &x : p) x *= f;
  }
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, rough);
  kmesh *k = kmesh_new_from_mesh(context, mesh, 2, 0);
  ASSERT_NE(k, nullptr);
  auto spread = [&] {
    double sum = 0, dev = 0;
    for (int v = 0; v < k->vertex_count; ++v) sum += std::hypot(k->vertices[v].x, k->vertices[v].y, k->vertices[v].z);
    const double mean = sum / k->vertex_count;
    for (int v = 0; v < k->vertex_count; ++v)
      dev += std::fabs(std::hypot(k->vertices[v].x, k->vertices[v].y, k->vertices[v].z) - mean);
    return dev / k->vertex_count / mean;
  };
  const double before = spread();
  // Without the tool: refused, nothing moved.
  setenv("PATH", "/nowhere", 1);
  EXPECT_EQ(hyb_surface_external_smooth(session, k), -1);
  bool said = false;
  for (const auto &m : recorder.messages)
    said |= m.code == -8008101 &&
            m.description == "surface smoothing through drux: drux is found neither beside the program nor on the PATH\n";
  EXPECT_TRUE(said) << recorder.text();
  EXPECT_EQ(spread(), before);
  // With it: smoother, each vertex within the two runs' tolerance.
  const std::string tools = std::filesystem::path(DRUX_PROGRAM).parent_path().string();
  setenv("PATH", tools.c_str(), 1);
  std::vector<std::array<double, 3>> start;
  for (int v = 0; v < k->vertex_count; ++v) start.push_back({k->vertices[v].x, k->vertices[v].y, k->vertices[v].z});
  ASSERT_EQ(hyb_surface_external_smooth(session, k), 0);
  EXPECT_LT(spread(), 0.8 * before);
  double longest_move = 0;
  for (int v = 0; v < k->vertex_count; ++v)
    longest_move = std::max(longest_move, std::hypot(k->vertices[v].x - start[v][0], k->vertices[v].y - start[v][1],
                                                     k->vertices[v].z - start[v][2]));
  EXPECT_GT(longest_move, 0);
  EXPECT_LT(longest_move, 0.2 * 0.4);  // edges of about 0.3, at most 0.1 of them a run
  EXPECT_EQ(here.names(), std::vector<std::string>{}) << "the private directory is removed";
  kmesh_free(k);
  quorvane_mesh_delete(mesh);
}

}  // namespace
