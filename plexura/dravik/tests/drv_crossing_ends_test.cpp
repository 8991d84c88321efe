// Joining of dangling ends whose edge uses cross near a degenerate side.

#include <gtest/gtest.h>

#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/uv/drv_crossing_ends.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// Uses of a face over the unit square whose side v = 0 is a pole.
struct Pole {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  explicit Pole(const std::vector<std::vector<Uv>> &uses, bool degenerate = true) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    for (const auto &uv : uses) kit.edge(f, uv, {}, {0, 0});
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    drv_face_uv_bounds(face);
    const double range[4] = {0, 1, 0, 1};
    for (int k = 0; k < 4; ++k) face->surface_range[k] = range[k];
    if (degenerate) face->flags |= 1u << 16;  // vmin
    kit.session->tolerances.trace_level = 100;
  }
  drv_edge *use(int i) const { return drv_face_edge(face, i); }
  bool joined(int a, int ka, int b, int kb) const {
    return drv_face_uv_class(face, use(a)->end_uv_points[ka]) == drv_face_uv_class(face, use(b)->end_uv_points[kb]) &&
           drv_point_rep_id(cad, use(a)->end_point_ids[ka]) == drv_point_rep_id(cad, use(b)->end_point_ids[kb]);
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

// Two curves overshooting each other in their last segments before the pole.
const std::vector<std::vector<Uv>> kOvershoot = {{{0.2, 0.5}, {0.45, 0.1}, {0.6, 0.0}},
                                                 {{0.8, 0.5}, {0.55, 0.1}, {0.4, 0.0}}};

TEST(DrvCrossingEnds, OvershootingEndsAreCutBackAndJoined) {
  Pole m(kOvershoot);
  ASSERT_EQ(drv_face_join_crossing_dangling_ends(m.face), 0);
  EXPECT_TRUE(m.joined(0, 1, 1, 1));
  EXPECT_EQ(m.texts(" dgaf strong candidate found @1 : "), 1);
  EXPECT_EQ(m.texts(" dgaf found @1 : "), 1);
  // Both uses now stop a hair after their point before the crossing.
  for (int i = 0; i < 2; ++i) {
    const drv_edge *e = m.use(i);
    ASSERT_EQ(e->last, 2);
    const double *end = drv_edge_point(e, e->last), *before = drv_edge_point(e, 1);
    EXPECT_NEAR(end[1], before[1] + 1e-4 * (i == 0 ? 0.15 : -0.15), 1e-12);
    EXPECT_NEAR(end[2], 0.1 - 1e-5, 1e-12);
  }
  // The starts, far from the pole, are untouched.
  EXPECT_FALSE(m.joined(0, 0, 1, 0));
}

TEST(DrvCrossingEnds, NothingIsJoinedWithoutACrossingChordOrADegenerateSide) {
  struct Case {
    const char *name;
    std::vector<std::vector<Uv>> uses;
    bool degenerate;
    int candidates, strong;
  };
  const Case cases[] = {
      // Crossing polylines whose chords are apart.
      {"chords", {{{0.1, 0.5}, {0.7, 0.05}, {0.3, 0.0}}, {{0.9, 0.5}, {0.6, 0.0}}}, true, 1, 0},
      {"no mark", kOvershoot, false, 0, 0},
      // One use leaving the pole and coming back: its neighbouring
      // segments touch but are never a crossing.
      {"one use", {{{0.3, 0.0}, {0.5, 0.5}, {0.7, 0.0}}}, true, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Pole m(c.uses, c.degenerate);
    std::vector<std::vector<double>> before;
    for (int i = 0; i < m.face->edge_use_count; ++i)
      before.emplace_back(m.use(i)->points, m.use(i)->points + 6 * (m.use(i)->last + 1));
    ASSERT_EQ(drv_face_join_crossing_dangling_ends(m.face), 0);
    EXPECT_EQ(m.texts(" dgaf found @1 : "), 0);
    EXPECT_EQ(m.texts(" dgaf candidate found @1 : "), c.candidates);
    EXPECT_EQ(m.texts(" dgaf strong candidate found @1 : "), c.strong);
    for (int i = 0; i < m.face->edge_use_count; ++i) {
      const drv_edge *e = m.use(i);
      EXPECT_EQ(std::vector<double>(e->points + 6 * e->first, e->points + 6 * (e->last + 1)), before[i]);
      EXPECT_NE(drv_face_uv_class(m.face, e->end_uv_points[0]), drv_face_uv_class(m.face, e->end_uv_points[1]));
    }
    if (c.uses.size() == 2) {
      EXPECT_FALSE(m.joined(0, 1, 1, 1));
    }
  }
}

}  // namespace
