// Nano edges and false loops on the unit cube and on polylines of a plane.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plexura/dravik/tests/drv_box.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"

namespace {

using dravik_test::Box;
using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

bool gone(const drv_edge *e) { return (e->flags1 & DRV_EDGE_REMOVED) != 0; }

// The intact cube has 24 live uses: six faces with four each, every cube edge being used by two
// faces.
int live_uses(const drv_cad *cad) {
  int n = 0;
  for (int f = 0; f < cad->face_count; ++f)
    for (int i = 0; i < drv_cad_face(cad, f)->edge_use_count; ++i) n += gone(drv_face_edge(drv_cad_face(cad, f), i)) ? 0 : 1;
  return n;
}

// The cube edge from corner 1 to corner 2 (face 0's first use, shared with
// face 2) shrunk to the given length in both its uses.
struct NanoBox : Box {
  // The stored lengths alone are changed, after the box is built; the points of the polylines stay
  // where they are. Both uses get the same value because they belong to one curve.
  explicit NanoBox(double length) {
    kit.session->tolerances.nano_tolerance = 1e-5;
    kit.session->tolerances.trace_level = 100;
    use(0, 0)->xyz_length = length;
    use(2, 0)->xyz_length = length;
  }
};

TEST(DrvNanoEdges, AnEdgeAsLongAsTheToleranceGoesInBothFaces) {
  struct Case {
    const char *name;
    double length;
    bool collapsed;
  };
  // The bound itself still collapses, while the next double above 1e-5 does not. A comparison with
  // a NaN is false, so that edge stays as well.
  const Case cases[] = {{"exactly the tolerance", 1e-5, true},
                        {"zero", 0, true},
                        {"longer by any amount", std::nextafter(1e-5, 1.0), false},
                        {"not a number", std::numeric_limits<double>::quiet_NaN(), false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NanoBox b(c.length);
    // The two uses have to be in one curve class beforehand, since the test expects one collapse
    // to take both.
    ASSERT_EQ(drv_curve_class(b.cad, b.use(0, 0)->curve_id), drv_curve_class(b.cad, b.use(2, 0)->curve_id));
    EXPECT_EQ(drv_collapse_nano_edges(b.cad), 0);
    EXPECT_EQ(gone(b.use(0, 0)), c.collapsed);
    EXPECT_EQ(gone(b.use(2, 0)), c.collapsed);
    // One collapsed edge takes two of the 24 uses, one in each adjoining face.
    EXPECT_EQ(live_uses(b.cad), c.collapsed ? 22 : 24);
    // Corners 1 and 2 become one vertex of the repaired model.
    const drv_edge *e = b.use(0, 0);
    // The two ends share a point class exactly when the edge has collapsed.
    EXPECT_EQ(drv_point_class(b.cad, e->end_point_ids[0]) == drv_point_class(b.cad, e->end_point_ids[1]),
              c.collapsed);
    EXPECT_EQ(drv_curve_class(b.cad, e->curve_id)->use_count, c.collapsed ? 0 : 2);
    // One message for the curve, not one for each of its two uses.
    EXPECT_EQ(count_texts(b.kit.c.recorder, "clpsnano @"), c.collapsed ? 1 : 0);
    EXPECT_EQ(count_texts(b.kit.c.recorder,
                          c.collapsed ? "  number of nano edges collapsed : 1\n" : "  number of nano edges collapsed : 0\n"),
              1);
  }
}

TEST(DrvNanoEdges, RefusalsAndSkippedUses) {
  // A required discretisation refuses the collapse of the whole curve.
  NanoBox required(0);
  // The flag sits on the use in face 2, and yet the use in face 0 has to survive: one required use
  // protects the whole curve.
  required.use(2, 0)->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  drv_collapse_nano_edges(required.cad);
  EXPECT_FALSE(gone(required.use(0, 0)));
  EXPECT_EQ(count_texts(required.kit.c.recorder, "clpsnano trej @1\n"), 1);
  // A degenerated use is no candidate.
  NanoBox degenerated(0);
  // Both uses are flagged, so the curve has no candidate left although its length is 0.
  // Degenerated uses are not removed ones and still count in live_uses.
  degenerated.use(0, 0)->flags1 |= DRV_EDGE_DEGENERATE;
  degenerated.use(2, 0)->flags1 |= DRV_EDGE_DEGENERATE;
  drv_collapse_nano_edges(degenerated.cad);
  EXPECT_EQ(live_uses(degenerated.cad), 24);
  // An infinite diagonal: nothing, and the total still said.
  NanoBox infinite(0);
  infinite.cad->diagonal = std::numeric_limits<double>::infinity();
  // Level 20 is enough for the total, which is said even when nothing is examined.
  infinite.kit.session->tolerances.trace_level = 20;
  drv_collapse_nano_edges(infinite.cad);
  EXPECT_EQ(live_uses(infinite.cad), 24);
  EXPECT_EQ(count_texts(infinite.kit.c.recorder, "  number of nano edges collapsed : 0\n"), 1);
  EXPECT_EQ(drv_collapse_nano_edges(nullptr), 0);
  EXPECT_EQ(drv_face_collapse_nano_edges(nullptr), 0);
}

// One use on a plane whose two ends are one point.
struct Looped {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  explicit Looped(const std::vector<Uv> &uv) {
    kit.face(cad_test::plane_surface, &plane);
    kit.edge(0, uv);
    cad = kit.working();
    kit.session->tolerances.trace_level = 20;
    // The ends become one point class whatever their coordinates are, so the use looks closed by
    // its topology. Whether it really closes has to come from its shape.
    drv_point_classes_merge(cad, use()->end_point_ids[0], use()->end_point_ids[1]);
  }
  drv_edge *use() const { return drv_face_edge(drv_cad_face(cad, 0), 0); }
};

TEST(DrvFalseLoops, AChordOfAtLeastLOverRootTwoIsNoLoop) {
  struct Case {
    const char *name;
    std::vector<Uv> uv;
    bool required;
    bool collapsed;
  };
  // The first polyline has length L = 2 and a chord of sqrt 2, which is exactly 2 / sqrt 2 and
  // still a false loop. The straight one has chord and length 1. The square has length 4 and a
  // chord of 0, a real loop.
  const Case cases[] = {
      {"chord exactly L / sqrt 2", {{0, 0}, {1, 0}, {1, 1}}, false, true},
      {"straight", {{0, 0}, {0.5, 0}, {1, 0}}, false, true},
      {"true closed curve", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, false, false},
      {"required curve kept", {{0, 0}, {1, 0}, {1, 1}}, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Looped m(c.uv);
    if (c.required) {
      // The case needs two settings, the session's tag flag and the property on the use itself.
      m.kit.session->tolerances.tag_flags |= DRV_REQUIRED_RESPECT;
      m.use()->flags2 |= DRV_EDGE_PROPERTY_2;
    }
    EXPECT_EQ(drv_filter_false_loops(m.cad), 0);
    EXPECT_EQ(gone(m.use()), c.collapsed);
    // A required curve is still recognised and reported as a false loop; just its collapse is
    // withheld. That is why this message is counted apart from the total below.
    const bool false_loop = c.collapsed || c.required;
    EXPECT_EQ(count_texts(m.kit.c.recorder, "csc @1 ("), false_loop ? 1 : 0);
    EXPECT_EQ(count_texts(m.kit.c.recorder, "Filtered 1 csc \n"), c.collapsed ? 1 : 0);
  }
  EXPECT_EQ(drv_filter_false_loops(nullptr), 0);
}

}  // namespace
