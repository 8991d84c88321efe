// The shared table of edge fan counts: it never answers after a corner or a
// ball changed, and a whole repair run reads from it only counts the balls
// give again.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/soup.h"
#include "quorvane/cleaner.h"
#include "testing/full_tests.h"
#include "testing/surface_io.h"

using namespace cln_test;

namespace {

TEST(FanTable, AnEditAfterTheFillIsNeverAnsweredFromTheTable) {
  Stl_Maillage mesh;
  // Three triangles on the edge 2-3, then one of them removed.
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}}, {{1, 2, 3}, {3, 2, 4}, {3, 2, 5}});
  auto t = real_triangles(mesh);
  mesh.shareFanCounts();
  EXPECT_EQ(mesh.edgeFanCount(t[0], 0), 3);
  mesh.deleteTriangle(t[2]);
  EXPECT_EQ(mesh.edgeFanCount(t[0], 0), 2);
  mesh.shareFanCounts();
  EXPECT_EQ(mesh.edgeFanCount(t[0], 0), 2);
  EXPECT_EQ(mesh.edgeFanCount(t[1], 2), 2);  // the other side, as the first count left it
  // Turning a triangle over trades its ball entries' corners.
  Stl_Triedge(t[1], 0).flipOrientation(mesh);
  EXPECT_EQ(mesh.edgeFanCount(t[0], 0), Stl_Triedge(t[0], 0).fanCount(0));
  mesh.deleteTriangle(t[1]);
  EXPECT_EQ(mesh.edgeFanCount(t[0], 0), 1);
}

// Cleans the soup with the bench's parameters; false when a step fails.
bool clean(const qv_surfaces::Surface &soup) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, soup);
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  const bool ok = mesh && session && quorvane_cleaner_set_surface_mesh(session, mesh) == 0 &&
                  quorvane_cleaner_set_param(session, "min_hole_size", "0.2r") == 0 &&
                  quorvane_cleaner_set_param(session, "split_bridges", "only_points") == 0 &&
                  quorvane_cleaner_fix(session) >= 0;
  if (session) quorvane_cleaner_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return ok;
}

// Repairs that fuse points, cut, remove and turn triangles over between
// the passes that read the table: parts touching face to face and crossing
// each other, a sphere cut into needles, a sphere with half its triangles
// reversed, two spheres overlapping, each as a soup.
TEST(FanTable, EveryCountReadInARepairRunIsTheBallsCount) {
  std::vector<std::pair<const char *, qv_surfaces::Surface>> inputs;
  inputs.emplace_back("touching parts", touching_parts());
  inputs.emplace_back("shuffled sphere", soup_of(qv_surfaces::shuffled_sphere(2, 7)));
  for (const char *name : {"needles-2", "crossing-2"}) {
    qv_surfaces::Surface s;
    ASSERT_TRUE(qv_surfaces::generate_surface(name, s)) << name;
    inputs.emplace_back(name, soup_of(s));
  }
  for (const auto &[name, soup] : inputs) {
    SCOPED_TRACE(name);
    cln_fan_table_checked = true;
    cln_fan_table_misses = 0;
    cln_fan_table_reads = 0;
    const bool ok = clean(soup);
    cln_fan_table_checked = false;
    EXPECT_TRUE(ok);
    EXPECT_GT(cln_fan_table_reads.load(), 0u);
    EXPECT_EQ(cln_fan_table_misses.load(), 0u);
  }
}

}  // namespace
