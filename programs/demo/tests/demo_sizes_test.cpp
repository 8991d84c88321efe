// The program's size options acting on the output: a size map on an input
// mesh sets the edge lengths, and the gradation bounds the size ratio of
// neighbouring vertices wherever the run has a size field to grade.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/tests/demo_test_kit.h"
#include "programs/demo/tests/surface_checker.h"
#include "quorvane/mesh_file.h"

namespace {

using demo_test::surface;
using demo_test::vec3;

// Twelve triangles over 0-based vertex indices, two per face, all wound so that their normals
// point out of the cube. A reordered triangle must keep that winding, or its sides no longer run
// opposite to its neighbours'.
surface unit_cube() {
  surface s;
  s.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  s.triangles = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                 {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  return s;
}

double length(const vec3 &a, const vec3 &b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Stores each side with the smaller index first, so a side that two triangles walk in opposite
// directions, 3-7 in one and 7-3 in the other, is kept once. The cube above gives 18 edges from
// its 36 triangle sides.
std::set<std::pair<int, int>> edges_of(const surface &s) {
  std::set<std::pair<int, int>> edges;
  for (const auto &t : s.triangles)
    for (int k = 0; k < 3; ++k) edges.insert(std::minmax(t[k], t[(k + 1) % 3]));
  return edges;
}

// Writes the cube and a scalar size per vertex.
void write_cube_with_map(const std::string &mesh_name, const std::string &sol_name,
                         const std::function<double(const vec3 &)> &size) {
  // Both files come from the same vertex list in the same order, because the solution file carries
  // no coordinates: its n-th value belongs to the mesh's n-th vertex. The 8 in the header is the
  // cube's vertex count and has to follow it.
  const surface cube = unit_cube();
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = demo_test::make_mesh(context, cube);
  ASSERT_EQ(quorvane_mesh_write_mesh(mesh, mesh_name.c_str()), 0);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  std::string text = "MeshVersionFormatted 2\nDimension 3\nSolAtVertices\n8\n1 1\n";
  // std::to_string keeps six decimals, enough for the sizes used here (0.005 becomes 0.005000),
  // but a size below 5e-7 would be written as zero.
  for (const vec3 &v : cube.vertices) text += std::to_string(size(v)) + "\n";
  demo_test::write_text(sol_name, text + "End\n");
}

// A file that cannot be read gives an empty surface instead of a failure here, so a caller has to
// check for emptiness itself, as the size map test does on its edges.
surface read_output(const std::string &name) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, name.c_str());
  surface s;
  if (mesh) s = demo_test::read_surface(mesh);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return s;
}

demo_test::Outcome run(std::vector<std::string> args, const std::string &out) {
  // Cases reuse output names, so the previous file goes first: otherwise a run that writes nothing
  // would be judged on an older mesh, and the refusal test would find a file it expects to be
  // absent.
  std::remove(out.c_str());
  args.insert(args.end(), {"--out", out, "--verbose", "0", "--hide_banner", "yes"});
  return demo_test::run_program(args, 120);
}

// The 99th percentile, over the edges, of the ratio between the sizes of
// its two ends, a vertex's size being the mean length of its edges.
double neighbour_ratio_p99(const surface &s) {
  // Two passes are needed: a vertex's mean is known only once all its edges have been added, so
  // the ratios wait for the second loop. There every vertex reached has a count of at least one,
  // being an end of the edge at hand.
  std::vector<double> sum(s.vertices.size(), 0.0);
  std::vector<int> count(s.vertices.size(), 0);
  const auto edges = edges_of(s);
  for (const auto &[a, b] : edges) {
    const double l = length(s.vertices[a], s.vertices[b]);
    sum[a] += l, sum[b] += l, ++count[a], ++count[b];
  }
  std::vector<double> ratios;
  for (const auto &[a, b] : edges) {
    const double ha = sum[a] / count[a], hb = sum[b] / count[b];
    ratios.push_back(std::max(ha, hb) / std::min(ha, hb));
  }
  std::sort(ratios.begin(), ratios.end());
  // Multiplying before dividing keeps the integer index meaningful and below the size: 200 ratios
  // give index 198, the second largest, and 18 give 17, the largest. Leaving out the top hundredth
  // keeps a few odd edges of a large mesh from deciding the result.
  return ratios.empty() ? 0.0 : ratios[ratios.size() * 99 / 100];
}

TEST(DemoSizes, SizeMapOnAMeshSetsTheEdgeLengths) {
  // Linear over the cube, so the map interpolated over each input triangle
  // is exactly this.
  const auto size = [](const vec3 &p) { return 0.03 + 0.15 * p[0]; };
  write_cube_with_map("sized_cube.mesh", "sized_cube.sol", size);
  const demo_test::Outcome o = run({"--in", "sized_cube.mesh", "--sizemap", "sized_cube.sol"}, "sized_out.mesh");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const surface s = read_output("sized_out.mesh");
  const auto edges = edges_of(s);
  ASSERT_FALSE(edges.empty());
  int near = 0;
  for (const auto &[a, b] : edges) {
    const vec3 &p = s.vertices[a], &q = s.vertices[b];
    // The wanted length is taken at the edge's midpoint, which for a linear size equals the mean
    // of the sizes at its ends. At x = 0.4 it is 0.09, so lengths from 0.06 to 0.135 count as
    // near.
    const double h = size({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2}), l = length(p, q);
    if (l >= h / 1.5 && l <= 1.5 * h) ++near;
  }
  EXPECT_GE(near, 0.9 * static_cast<double>(edges.size())) << near << " of " << edges.size();
}

TEST(DemoSizes, SizeMapWhereItCannotActIsRefused) {
  write_cube_with_map("refused_cube.mesh", "refused_cube.sol", [](const vec3 &) { return 0.1; });
  ASSERT_EQ(demo_write_cad_file(demo_sample_box(), "refused_box.step", 3), 0);
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *says;
  };
  const Case cases[] = {
      {"beside_a_global_size",
       {"--in", "refused_cube.mesh", "--sizemap", "refused_cube.sol", "--global_physical_size", "0.1"},
       "--sizemap and --global_physical_size"},
      {"on_a_cad_file", {"--in", "refused_box.step", "--sizemap", "refused_cube.sol"}, "--sizemap is for a mesh input"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const demo_test::Outcome o = run(c.args, "refused_out.mesh");
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    // The two streams are joined, so the message may come out on either one.
    EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out;
    std::FILE *f = std::fopen("refused_out.mesh", "r");
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
  }
}

// Each run with and without --gradation 1.1: graded, the neighbour size
// ratio comes down towards 1.1 where the ungraded field jumps.
TEST(DemoSizes, GradationActsOnEverySizeField) {
  // The exact comparison with zero holds because the cube's coordinates are exactly 0 or 1. Only
  // the corner at the origin gets 0.005; its neighbours get 0.3, sixty times as much, which is the
  // jump to be graded.
  write_cube_with_map("graded_cube.mesh", "graded_cube.sol",
                      [](const vec3 &p) { return p[0] + p[1] + p[2] == 0 ? 0.005 : 0.3; });
  ASSERT_EQ(demo_write_cad_file(demo_sample_cylinder(), "graded_cylinder.step", 3), 0);
  struct Case {
    const char *name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"size_map", {"--in", "graded_cube.mesh", "--sizemap", "graded_cube.sol"}},
      {"curvature", {"--in", "graded_cylinder.step", "--geometric_approximation_angle", "8"}},
      {"chordal_error", {"--in", "graded_cylinder.step", "--chordal_error", "0.001r"}},
      // The older size management, curvature beside one global size.
      {"curvature_and_global_size_older_road",
       {"--in", "graded_cylinder.step", "--geometric_approximation_angle", "8", "--global_physical_size", "0.1r",
        "--plexura_option", "use_deprecated_size_management=1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const demo_test::Outcome plain = run(c.args, "plain.mesh");
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    // The graded run copies the plain run's arguments and adds one option, so a difference between
    // the two meshes comes from the gradation.
    std::vector<std::string> graded = c.args;
    graded.insert(graded.end(), {"--gradation", "1.1"});
    const demo_test::Outcome o = run(graded, "graded.mesh");
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    // Exit status 0 alone does not prove that the option was applied, so this notice must be
    // absent as well.
    EXPECT_EQ((o.out + o.err).find("the gradation is not performed"), std::string::npos) << o.out;
    const double before = neighbour_ratio_p99(read_output("plain.mesh"));
    const double after = neighbour_ratio_p99(read_output("graded.mesh"));
    // Both bounds are needed: a plain ratio of 1.2 demands less than 1.15 here, while one of 2
    // would let 1.9 through were it not for the fixed limit below. That limit sits above 1.1
    // because the ratio is measured on mean edge lengths, not on the size field itself.
    EXPECT_LT(after, before - 0.05) << before << " -> " << after;
    EXPECT_LT(after, 1.35) << before << " -> " << after;
  }
}

}  // namespace
