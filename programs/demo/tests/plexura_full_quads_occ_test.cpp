// Full quadrangles ("q1.1") through the current pipeline's older patch
// meshers on Open CASCADE solids. The session sends a full_quad run to the
// deprecated pipeline, so the process is switched to full quadrangles once
// it has started, before its edges are meshed. The result is checked here:
// quadrangles only, each side shared by two of them running opposite ways,
// every vertex on the solid, the enclosed volume within 1 %.

#include <gtest/gtest.h>

#include <TopoDS_Shape.hxx>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/demo_options.h"
#include "plexura/include/quorvane/plexura.h"
#include "plexura/kernel/pipeline/outside_entries.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/tests/full_quad_process.h"
#include "quorvane/context.h"

namespace {

// Sessions receive this table by address, so it has static storage and outlives the sessions of
// all cases.
const pxr_outside_entries kFullQuads = full_quad_test::full_quad_entries();

// The name serves twice: it selects the sample solid and becomes the test's suffix, so it may hold
// only characters that GoogleTest accepts in a test name. The volume is the exact one of the
// curved solid.
struct Case {
  const char *name;
  double volume;
  double (*distance)(const std::array<double, 3> &);  // to the solid's surface
};

// Unsigned distance to a cylinder of radius 5 between z = 0 and z = 10. Outside that height the
// lateral surface drops out through 1e300 and the caps decide: (0, 0, 12) gives 2, and (6, 0, 12)
// gives hypot(1, 2), about 2.24.
double to_cylinder(const std::array<double, 3> &p) {
  const double r = std::hypot(p[0], p[1]);
  const double lateral = std::abs(r - 5);
  const double cap = std::hypot(std::max(r - 5, 0.0), std::min(std::abs(p[2]), std::abs(p[2] - 10)));
  return std::min(p[2] >= 0 && p[2] <= 10 ? lateral : 1e300, cap);
}

double to_holed_box(const std::array<double, 3> &p) {
  // Returns how far x lies beyond [lo, hi], and zero within it: for 0 to 20, x = 23 gives 3 and x
  // = -2 gives 2.
  auto inside = [](double x, double lo, double hi) { return std::max(lo - x, std::max(x - hi, 0.0)); };
  const double to_box = [&] {
    // Distance to the box's surface for a point on or near it.
    const double dx = std::min(std::abs(p[0]), std::abs(p[0] - 20)), dy = std::min(std::abs(p[1]), std::abs(p[1] - 20));
    const double dz = std::min(std::abs(p[2]), std::abs(p[2] - 10));
    const double out = std::hypot(inside(p[0], 0, 20), std::hypot(inside(p[1], 0, 20), inside(p[2], 0, 10)));
    return out > 0 ? out : std::min(dx, std::min(dy, dz));
  }();
  const double hole = std::abs(std::hypot(p[0] - 10, p[1] - 10) - 4);
  // Within the hole's radius the top and bottom are open, so their planes must not count: (10, 10,
  // 0) is 4 away from the surface, not 0. Elsewhere the nearer of hole and box wins.
  return std::hypot(p[0] - 10, p[1] - 10) < 4 ? hole : std::min(hole, to_box);
}

class FullQuadsOcc : public ::testing::TestWithParam<Case> {};

TEST_P(FullQuadsOcc, QuadranglesCloseTheSolid) {
  const Case &c = GetParam();
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_context_set_message_callback(
      context, [](quorvane_message_t *, void *) { return QUORVANE_STATUS_OK; }, nullptr);
  g_demo_options.import_3d_curve = 1;
  g_demo_options.import_wire = 0;
  quorvane_cad_t *cad = nullptr;
  ASSERT_EQ(demo_build_cad_model(demo_sample_by_name(c.name), context, &cad), 0);
  quorvane_plexura_session_t *session = pxr_session_new_with_entries(context, &kFullQuads);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(quorvane_plexura_set_param(session, "element_generation", "quad_dominant"), QUORVANE_STATUS_OK);
  EXPECT_EQ(quorvane_plexura_set_param(session, "global_physical_size", "0.7"), QUORVANE_STATUS_OK);
  EXPECT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  EXPECT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK);
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK);
  int nv = 0, nt = 0, nq = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  quorvane_mesh_get_quadrangle_count(mesh, &nq);
  EXPECT_EQ(nt, 0);
  // The floor rules out an empty mesh, for which the side check below would pass with nothing to
  // count. At size 0.7 the cylinder's area of about 471 suggests roughly 471 / 0.49, or 961,
  // quadrangles.
  EXPECT_GT(nq, 500);
  // Mesh entities are numbered from 1; slot 0 stays unused so that vertex numbers index directly.
  std::vector<std::array<double, 3>> x(nv + 1);
  double farthest = 0;
  for (int i = 1; i <= nv; ++i) {
    quorvane_mesh_get_vertex_coordinates(mesh, i, x[i].data());
    farthest = std::max(farthest, c.distance(x[i]));
  }
  EXPECT_LT(farthest, 1e-6);
  std::map<std::pair<int, int>, int> sides;
  double volume = 0;
  for (int q = 1; q <= nq; ++q) {
    int v[4];
    quorvane_mesh_get_quadrangle_vertices(mesh, q, v);
    for (int k = 0; k < 4; ++k) ++sides[{v[k], v[(k + 1) % 4]}];
    // Splits the quadrangle into the triangles 0-1-2 and 0-2-3 and adds the signed volume of the
    // tetrahedron each forms with the origin. Over a closed surface the parts outside the solid
    // cancel, wherever the origin lies.
    for (int k = 1; k < 3; ++k) {
      const auto &A = x[v[0]], &B = x[v[k]], &C = x[v[k + 1]];
      volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                 A[2] * (B[0] * C[1] - B[1] * C[0])) / 6;
    }
  }
  int bad = 0;
  // A count other than 1 means two quadrangles run the same way along a side; an absent reverse
  // means a free border. Passing both leaves exactly two quadrangles per side, in opposite
  // directions.
  for (const auto &[side, n] : sides) bad += n != 1 || !sides.count({side.second, side.first});
  EXPECT_EQ(bad, 0);
  // Flat facets cut the curved walls, hence a relative margin: about 7.9 of 785.4 for the
  // cylinder. The sum is signed, so a mesh oriented inwards fails too.
  EXPECT_NEAR(volume, c.volume, 0.01 * c.volume);
  quorvane_plexura_session_delete(session);
  quorvane_context_delete(context);
}

INSTANTIATE_TEST_SUITE_P(Solids, FullQuadsOcc,
                         ::testing::Values(Case{"cylinder", M_PI * 25 * 10, to_cylinder},
                                           Case{"holed_box", 4000 - M_PI * 16 * 10, to_holed_box}),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

}  // namespace
