// A two-solid CAD file through qv-demo and the tetra mesher's program: the
// volume keeps one region per solid, its reference the solid's number, each
// enclosing its solid's volume.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/tests/demo_test_kit.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"

namespace {

// The volume of the tetrahedra of each reference.
std::map<int, double> region_volumes(const std::string &name) {
  std::map<int, double> volumes;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, name.c_str());
  int n = 0;
  if (mesh) quorvane_mesh_get_tetrahedron_count(mesh, &n);
  for (int i = 1; i <= n; ++i) {
    int v[4] = {}, tag = 0;
    double x[4][3] = {};
    quorvane_mesh_get_tetrahedron_vertices(mesh, i, v);
    quorvane_mesh_get_tetrahedron_tag(mesh, i, &tag);
    for (int k = 0; k < 4; ++k) quorvane_mesh_get_vertex_coordinates(mesh, v[k], x[k]);
    double a[3], b[3], c[3];
    for (int k = 0; k < 3; ++k) a[k] = x[1][k] - x[0][k], b[k] = x[2][k] - x[0][k], c[k] = x[3][k] - x[0][k];
    volumes[tag] += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return volumes;
}

TEST(DemoVolumeRegions, EachSolidIsARegionOfItsOwn) {
#ifndef QV_TETRA_MESH_PROGRAM
  GTEST_SKIP() << "the tetra mesher's program is not built";
#else
  setenv("LSAN_OPTIONS", "suppressions=" QV_DEMO_FAST_LSAN_SUPPRESSIONS, 1);
  struct Case {
    const char *name;
    std::vector<double> volumes;  // by solid number
  };
  // The box [0,10]^3 first; beside it a box touching it along a face, or a
  // cylinder of radius 3 and height 6 standing on it.
  const Case cases[] = {
      {"touching_boxes", {1000.0, 1000.0}},
      {"cylinder_on_box", {1000.0, std::numbers::pi * 9 * 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cad = std::string(c.name) + ".step", surface = std::string(c.name) + "_surface.mesh",
                      volume = std::string(c.name) + "_volume.mesh";
    ASSERT_EQ(demo_write_cad_file(demo_sample_by_name(c.name), cad.c_str(), 3), 0);
    std::remove(surface.c_str());
    const demo_test::Outcome o = demo_test::run_program(
        {"--in", cad, "--out", surface, "--verbose", "0", "--hide_banner", "yes", "--global_physical_size", "0.5"}, 120);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    std::string program = QV_TETRA_MESH_PROGRAM, quiet = "-q";
    std::vector<char *> argv = {program.data(), quiet.data(), const_cast<char *>(surface.c_str()),
                                const_cast<char *>(volume.c_str()), nullptr};
    const demo_test::Outcome t = demo_test::run_in_child(
        [&] {
          execv(argv[0], argv.data());
          return 127;
        },
        120);
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    const std::map<int, double> got = region_volumes(volume);
    ASSERT_EQ(got.size(), c.volumes.size());
    for (std::size_t k = 0; k < c.volumes.size(); ++k) {
      const int tag = static_cast<int>(k) + 1;
      ASSERT_EQ(got.count(tag), 1u) << "no region " << tag;
      EXPECT_NEAR(got.at(tag), c.volumes[k], 0.01 * c.volumes[k]) << "region " << tag;
    }
  }
#endif
}

}  // namespace
