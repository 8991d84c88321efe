// The hybrid mesher with normal_computation_mode=drux, end to end: the
// program finds druxw beside itself, the meshes pass the hybrid test kit's
// checker with a layer on every face, and the layers match the default
// mode's; without the tool the run fails with a clear message.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "programs/drux/tests/drux_tool_kit.h"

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
