// Face orientation from the signed uv area of its boundary, and the
// lowest-u fallback.

#include <gtest/gtest.h>

#include <vector>

#include "cad_shapes.h"
#include "drv_cad_kit.h"
#include "drv_uv_domain.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// One plane face whose uses are bounding and carry the given orientation.
struct Oriented {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  Oriented(const std::vector<std::vector<Uv>> &uses, int orientation, int trace = 100) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    for (const auto &uv : uses) kit.edge(f, uv);
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      e->flags2 |= DRV_EDGE_BOUNDING;
      quorvane_cad_edge_set_orientation(e->cad_edge, orientation);
    }
    kit.session->tolerances.trace_level = trace;
    drv_face_check_edge_orientations(face);
  }
  bool reversed() const { return (face->flags & DRV_FACE_REVERSED) != 0; }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

const std::vector<std::vector<Uv>> kSquare = {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0}}};

TEST(DrvFaceOrientation, SignedAreaDecides) {
  Oriented forward(kSquare, 1);
  forward.face->flags |= DRV_FACE_REVERSED;
  EXPECT_EQ(drv_face_orientation(forward.face), 1);
  EXPECT_FALSE(forward.reversed());
  EXPECT_EQ(forward.texts("face orientation @1! : 1 ("), 1);

  Oriented backwards(kSquare, -1);
  EXPECT_EQ(drv_face_orientation(backwards.face), 0);
  EXPECT_TRUE(backwards.reversed());
}

TEST(DrvFaceOrientation, UnorientedEdgeGivesOneAndLeavesTheFlag) {
  Oriented m(kSquare, -1);
  quorvane_cad_edge_set_orientation(drv_face_edge(m.face, 2)->cad_edge, 0);
  ASSERT_EQ(drv_face_check_edge_orientations(m.face), 0);
  EXPECT_FALSE(m.face->flags & DRV_FACE_ALL_EDGES_ORIENTED);
  m.face->flags |= DRV_FACE_REVERSED;
  EXPECT_EQ(drv_face_orientation(m.face), 1);
  EXPECT_EQ(drv_face_orientation_lowest_u(m.face), 1);
  EXPECT_TRUE(m.reversed());
  EXPECT_EQ(drv_face_orientation(nullptr), 1);
}

TEST(DrvFaceOrientation, FaceWithOnlyInternalCurvesIsReversed) {
  for (const int trace : {10, 9}) {
    Oriented m({{{0.2, 0.2}, {0.8, 0.8}}}, 1, trace);
    drv_face_edge(m.face, 0)->flags2 &= ~DRV_EDGE_BOUNDING;
    EXPECT_EQ(drv_face_orientation(m.face), 0);
    EXPECT_TRUE(m.reversed());
    EXPECT_EQ(m.texts("Empty face 1 -> orientation supposed reversed \n"), trace >= 10 ? 1 : 0);
  }
}

TEST(DrvFaceOrientation, ZeroAreaFallsBackOnLowestU) {
  struct Case {
    std::vector<std::vector<Uv>> uses;
    int orientation, expected;
  };
  const std::vector<Case> cases = {
      // Out and back along a line through the centre: going down at the
      // lowest u.
      {{{{1, 1}, {0, 0}, {1, 1}}}, 1, 0},
      {{{{0, 1}, {1, 0}, {0, 1}}}, 1, 1},
      {{{{0, 1}, {1, 0}, {0, 1}}}, -1, 0},
      // A horizontal leftmost segment restarts the search; the next start
      // (u = 0.5, going up) decides.
      {{{{0, 0.5}, {0.5, 0.5}, {1, 1}, {0.5, 0.5}, {0, 0.5}}}, 1, 0},
  };
  for (const Case &c : cases) {
    Oriented m(c.uses, c.orientation);
    EXPECT_EQ(drv_face_orientation(m.face), c.expected);
    EXPECT_EQ(m.reversed(), c.expected == 0);
    EXPECT_EQ(m.texts("Cannot determine face 1 orientation !\n"), 1);
  }
}

TEST(DrvFaceOrientation, LowestUWithoutDecisionOrUses) {
  Oriented flat({{{0, 0.5}, {1, 0.5}}}, 1);
  EXPECT_EQ(drv_face_orientation_lowest_u(flat.face), 1);
  EXPECT_EQ(flat.texts("Cannot determine face 1 orientation !\n"), 1);
  Oriented none({{{0, 0.5}, {1, 0.5}}}, 1);
  drv_face_edge(none.face, 0)->flags1 |= DRV_EDGE_REMOVED;
  EXPECT_EQ(drv_face_orientation_lowest_u(none.face), 0);
  EXPECT_EQ(none.texts("Empty face 1 -> orientation supposed reversed \n"), 1);
}

}  // namespace
