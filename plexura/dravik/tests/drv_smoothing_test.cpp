// uv spikes of edge-use polylines and the closure of a face's boundary.

#include "plexura/dravik/kernel/uv/drv_smoothing.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

struct Plane {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  explicit Plane(const std::vector<std::vector<Uv>> &uses) {
    kit.face(cad_test::plane_surface, &plane);
    for (const auto &uv : uses) kit.edge(0, uv);
    cad = kit.working();
    kit.session->tolerances.trace_level = 100;
  }
  drv_face *face() const { return drv_cad_face(cad, 0); }
  drv_edge *use(int i) const { return drv_face_edge(face(), i); }
  int points(int i) const { return use(i)->last - use(i)->first + 1; }
};

// Along u with, at index 3, a step of 0.0005 forth and back (a thousandth of
// the length is 0.001): the path bends the other way at 2 and at 4.
const std::vector<Uv> kSpiked = {{0, 0}, {0.4, 0}, {0.5, 0}, {0.5003, 0.0004}, {0.5004, 0}, {0.6, 0}, {1, 0}};

TEST(DrvUvSpikes, WhichPointsAreSpikes) {
  struct Case {
    const char *name;
    std::vector<Uv> uv;
    int index;
    int spike;
  };
  const Case cases[] = {
      {"back and forth", kSpiked, 3, 1},
      {"its neighbour", kSpiked, 2, 0},
      {"fewer than five points", {{0.5, 0}, {0.5003, 0.0004}, {0.5004, 0}, {1, 0}}, 1, 0},
      {"smooth", {{0, 0}, {0.2, 0.01}, {0.4, 0.03}, {0.6, 0.06}, {0.8, 0.1}, {1, 0.15}}, 3, 0},
      {"wide step", {{0, 0}, {0.4, 0}, {0.5, 0}, {0.503, 0.004}, {0.504, 0}, {0.6, 0}, {1, 0}}, 3, 0},
      // A zero-length neighbour segment gives no bend to compare.
      {"repeated neighbour", {{0, 0}, {0.4, 0}, {0.5, 0}, {0.5003, 0.0004}, {0.5004, 0}, {0.5004, 0}, {1, 0}}, 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Plane p({c.uv});
    int spike = -1;
    EXPECT_EQ(drv_edge_point_is_uv_spike(p.use(0), c.index, &spike), 0);
    EXPECT_EQ(spike, c.spike);
  }
}

TEST(DrvUvSpikes, TheStepRemovesSpikesButNotWhereSupportsMeet) {
  struct Case {
    const char *name;
    bool support_boundary;
    bool face_removed;
    bool isolated;
    int points_after;
  };
  const Case cases[] = {
      {"removed", false, false, false, 6},
      {"at a support boundary", true, false, false, 7},
      {"on a removed face", false, true, false, 7},
      {"an internal point", false, false, true, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Plane p({kSpiked, {{0, 0}, {0, 1}}});
    if (c.support_boundary) p.use(0)->supports[0].last = 3;
    if (c.face_removed) p.face()->flags |= DRV_FACE_REMOVED;
    if (c.isolated) p.use(0)->flags3 |= DRV_EDGE_ISOLATED_POINT;
    EXPECT_EQ(drv_smooth_edge_supports(p.cad), 0);
    EXPECT_EQ(p.points(0), c.points_after);
    EXPECT_EQ(count_texts(p.kit.c.recorder, "esps @1 - 1\n"), 7 - c.points_after);
    if (c.points_after == 6) {
      EXPECT_EQ(drv_edge_point(p.use(0), 3)[1], 0.5004);
    }
    EXPECT_EQ(p.points(1), 2);
  }
  EXPECT_EQ(drv_smooth_edge_supports(nullptr), -1);
}

TEST(DrvUvSpikes, OutOfMemoryStopsTheStep) {
  Plane p({kSpiked, kSpiked});
  p.kit.session->tolerances.trace_level = 0;  // the removal's copy is the first allocation
  qv_test::fail_allocation_after(0);
  const int status = drv_smooth_edge_supports(p.cad);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
  EXPECT_EQ(p.points(0), 7);
  EXPECT_EQ(p.points(1), 7);  // not reached
}

TEST(DrvBoundaryClosed, EveryEndMeetsTwoBoundingUses) {
  struct Case {
    const char *name;
    int dangling;  // uses joined into a chain of four; one more use with free ends
    bool third;    // a fifth use from corner 1 to corner 3
    int closed;
    int traces;
  };
  const Case cases[] = {
      {"square", 0, false, 1, 0},
      {"dangling use", 1, false, 0, 2},
      // Each of the three uses at either corner traces its end there.
      {"three uses at two corners", 0, true, 1, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Uv>> uses = {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0}}};
    if (c.dangling) uses.push_back({{0.2, 0.2}, {0.4, 0.4}});
    if (c.third) uses.push_back({{1, 0}, {0, 1}});
    Plane p(uses);
    for (int i = 0; i < static_cast<int>(uses.size()); ++i) p.use(i)->flags2 |= DRV_EDGE_BOUNDING;
    for (int i = 0; i < 4; ++i) drv_edge_ends_point_classes_merge(p.use(i), 1, p.use((i + 1) % 4), 0);
    if (c.third) {
      drv_edge_ends_point_classes_merge(p.use(4), 0, p.use(0), 1);
      drv_edge_ends_point_classes_merge(p.use(4), 1, p.use(2), 1);
    }
    EXPECT_EQ(drv_face_boundary_is_closed(p.face()), c.closed);
    EXPECT_EQ(count_texts(p.kit.c.recorder, " boord @1 "), c.traces);
  }
  Plane none({{{0, 0}, {1, 0}}});
  EXPECT_EQ(drv_face_boundary_is_closed(none.face()), 0);  // nothing bounding
  EXPECT_EQ(drv_face_boundary_is_closed(nullptr), 0);
}

}  // namespace
