// Correction of the imported topology: one input edge (id 1) used by two
// plane faces, each use its own curve class unless the case merges them.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;

struct SharedEdge {
  Kit kit;
  // Both faces are given the address of this member, so it has to outlive their use.
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  // Both uses get the same straight line in uv, so the cases differ only in the vertex pairs a and
  // b and in what the test sets afterwards.
  SharedEdge(std::array<int, 2> a, std::array<int, 2> b) {
    kit.face(cad_test::plane_surface, &plane);
    kit.face(cad_test::plane_surface, &plane);
    kit.edge(0, {{0, 0}, {1, 0}}, {}, a);
    kit.edge(1, {{0, 0}, {1, 0}}, {}, b);
    // Gives the second face's edge the id of the first, which makes them two uses of one input
    // edge. It has to happen before working() derives the CAD.
    quorvane_cad_edge_set_id(kit.faces[1].edges[0].edge, 1);
    cad = kit.working();
    kit.session->tolerances.trace_level = 100;
  }
  drv_edge *use(int f) const { return drv_face_edge(drv_cad_face(cad, f), 0); }
  bool gone(int f) const { return (use(f)->flags1 & DRV_EDGE_REMOVED) != 0; }
};

// With each use in its own class, a class sees one of the edge's two uses and both collapse,
// whichever way round the vertex pair is given. Merged classes are left alone, and differing pairs
// or a missing vertex (0) only produce a warning.
TEST(DrvAdjustImportTopology, UsesOfAnInputEdgeAgainstItsClasses) {
  struct Case {
    const char *name;
    std::array<int, 2> a, b;  // extremity vertices of the two input uses
    bool merged;              // both uses in one class
    bool closing;             // the first use closes its face's domain
    bool collapsed;
    const char *message;  // sent once, or null
  };
  const char *kCollapsing =
      "Warning : an edge from imported topology (1) has been collapsed : collapsing its associated ones\n";
  const Case cases[] = {
      {"one live use of two", {3, 7}, {3, 7}, false, false, true, kCollapsing},
      {"reversed pair is the same pair", {3, 7}, {7, 3}, false, false, true, kCollapsing},
      {"both uses in the class", {3, 7}, {3, 7}, true, false, false, nullptr},
      {"two pairs", {3, 7}, {3, 8}, false, false, false, "Warning : suspect class of topology : incoherent data\n"},
      {"missing vertex", {0, 7}, {7, 0}, false, false, false,
       "Warning : suspect class of topology : topology is missing\n"},
      {"closing edge", {3, 7}, {3, 7}, false, true, false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SharedEdge s(c.a, c.b);
    if (c.merged) drv_curve_classes_merge(s.cad, s.use(0)->curve_id, s.use(1)->curve_id);
    if (c.closing) s.use(0)->flags2 |= DRV_EDGE_CLOSING;
    EXPECT_EQ(drv_adjust_import_topology(s.cad), 0);
    EXPECT_EQ(s.gone(0), c.collapsed);
    // A closing first use survives, but the second is still collapsed.
    EXPECT_EQ(s.gone(1), c.collapsed || c.closing);
    // Each of the two classes says it once.
    if (c.message) {
      EXPECT_EQ(count_texts(s.kit.c.recorder, c.message), 2);
    }
    // Checked for every case, so an unexpected collapse message shows up too: a collapsed case
    // expects 2 + 0, the closing case 0 + 1, the others 0.
    EXPECT_EQ(count_texts(s.kit.c.recorder, kCollapsing), (c.collapsed ? 2 : 0) + (c.closing ? 1 : 0));
  }
}

// The use with the required discretisation stays and raises the conflict counter, while its
// associated use is still collapsed.
TEST(DrvAdjustImportTopology, ARequiredDiscretisationIsKeptAndCounted) {
  SharedEdge s({3, 7}, {3, 7});
  s.use(0)->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  EXPECT_EQ(drv_adjust_import_topology(s.cad), 0);
  EXPECT_FALSE(s.gone(0));
  EXPECT_TRUE(s.gone(1));
  EXPECT_EQ(s.cad->required_discretization_conflicts, 1);
}

TEST(DrvAdjustImportTopology, OutOfMemoryChangesNothing) {
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    SharedEdge s({3, 7}, {3, 7});
    // Armed only once the fixture is built, so that its own allocations are not the ones that
    // fail.
    qv_test::fail_allocation_after(n);
    const int status = drv_adjust_import_topology(s.cad);
    // Disarmed before any expectation, because the test framework and the fixture's teardown may
    // allocate as well.
    qv_test::fail_allocation_after(-1);
    // A zero status means the step completed, so the unchanged-edges expectations apply only to
    // rounds that failed.
    if (status == 0) continue;
    EXPECT_EQ(status, -5);
    EXPECT_FALSE(s.gone(0));
    EXPECT_FALSE(s.gone(1));
  }
  EXPECT_EQ(drv_adjust_import_topology(nullptr), -1);
}

}  // namespace
