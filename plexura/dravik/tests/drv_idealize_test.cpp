// Collapse of faces flat in their parameter plane and idealisation of
// small faces.

#include <gtest/gtest.h>

#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_idealize.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"
#include "common/support/qv_memory.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// kit.face receives the address of plane as surface data, so plane has to stay in place for as
// long as the faces are evaluated.
struct Model {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  // Each face a list of polylines.
  explicit Model(const std::vector<std::vector<std::vector<Uv>>> &faces) {
    for (const auto &uses : faces) {
      const int f = kit.face(cad_test::plane_surface, &plane);
      for (const auto &uv : uses) kit.edge(f, uv, {}, {0, 0});
    }
    cad = kit.working();
    // Raised after kit.working(), so the messages traced at this level come from the operation
    // under test and not from building the model.
    kit.session->tolerances.trace_level = 100;
  }
  drv_face *face(int f) const { return drv_cad_face(cad, f); }
  bool removed(int f) const { return face(f)->flags & DRV_FACE_REMOVED; }
  // Removed uses stay in the face's list under a flag, so edge_use_count alone does not tell how
  // many are left.
  int live_uses(int f) const {
    int n = 0;
    for (int i = 0; i < face(f)->edge_use_count; ++i) n += (drv_face_edge(face(f), i)->flags1 & DRV_EDGE_REMOVED) ? 0 : 1;
    return n;
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

// Four separate one-segment uses, counterclockwise from (x, y), each starting where the one before
// it ends.
std::vector<std::vector<Uv>> square(double x, double y, double a) {
  return {{{x, y}, {x + a, y}}, {{x + a, y}, {x + a, y + a}}, {{x + a, y + a}, {x, y + a}}, {{x, y + a}, {x, y}}};
}

// The test for a line is exact. Face 1 follows v = 3 u with rounded products such as
// 0.30000000000000004 and keeps both uses, while face 0 has u = 0.5 in every point. Face 3 has no
// use at all and counts as collapsed, which makes the total 2. The messages number faces from 1,
// so "face 4" is index 3.
TEST(DrvIdealize, FacesOnOneExactLineOfTheirParameterPlaneCollapse) {
  Model m({
      {{{0.5, 0.0}, {0.5, 1.0}}, {{0.5, 1.0}, {0.5, 0.25}, {0.5, 0.0}}},  // along u = 0.5
      // On v = 3 u only up to rounding.
      {{{0.1, 0.30000000000000004}, {0.2, 0.6000000000000001}, {0.7, 2.0999999999999996}},
       {{0.7, 2.0999999999999996}, {0.1, 0.30000000000000004}}},
      square(0, 0, 1),
      {},  // no edge use
  });
  ASSERT_EQ(drv_collapse_1d_uv_faces(m.cad), 0);
  EXPECT_EQ(m.live_uses(0), 0);
  EXPECT_FALSE(m.removed(0));
  // The flagged use can still be read, and its two ends now belong to one point class.
  const drv_edge *e = drv_face_edge(m.face(0), 0);
  EXPECT_EQ(drv_point_rep_id(m.cad, e->end_point_ids[0]), drv_point_rep_id(m.cad, e->end_point_ids[1]));
  EXPECT_EQ(m.live_uses(1), 2);
  EXPECT_EQ(m.live_uses(2), 4);
  EXPECT_EQ(m.texts("  collapsing 1d uv face 1\n"), 1);
  EXPECT_EQ(m.texts("  collapsing 1d uv face 4\n"), 1);
  EXPECT_EQ(m.texts("  number of 1D uv faces collapsed : 2\n"), 1);
}

TEST(DrvIdealize, SmallFacesGoWithTheirEdgesAndTheFacesTheyEmpty) {
  // 0 shares every curve with the small face 1; 2 is small but periodic.
  Model m({square(0, 0, 1), square(0, 0, 0.01), square(2, 0, 0.01), square(4, 0, 1)});
  const double extents[4][3] = {{1, 1, 0}, {0.01, 0.01, 0}, {0.01, 0.01, 0}, {1, 1, 0}};
  for (int f = 0; f < 4; ++f)
    for (int k = 0; k < 3; ++k) m.face(f)->xyz_extent[k] = extents[f][k];
  // The squares differ in size, so the two faces share curves through the merged classes alone,
  // not through their geometry. Removing face 1 takes these curves along and leaves face 0 without
  // an edge.
  for (int i = 0; i < 4; ++i)
    drv_curve_classes_merge(m.cad, drv_face_edge(m.face(0), i)->curve_id, drv_face_edge(m.face(1), i)->curve_id);
  m.cad->periodicity = qv::alloc_array<drv_periodicity>(1);
  // The set holds face ids, which are index + 1, so 3 protects face 2 although its extent 0.01 is
  // below the size 0.05.
  m.cad->periodicity->periodic_face_ids = drv_intset_new(3, 3);
  drv_intset_insert(m.cad->periodicity->periodic_face_ids, 3);

  ASSERT_EQ(drv_idealize_small_faces(m.cad, 0.05), 0);
  EXPECT_TRUE(m.removed(0));
  EXPECT_TRUE(m.removed(1));
  EXPECT_FALSE(m.removed(2));
  EXPECT_FALSE(m.removed(3));
  EXPECT_EQ(m.live_uses(2), 4);
  EXPECT_EQ(m.texts("  removing face 2 ("), 1);
  EXPECT_EQ(m.texts("Idealization (5.000000e-02) collaspsed 1-1 faces and 0 edges \n"), 1);
}

TEST(DrvIdealize, SizeZeroTakesOnlyFacesWithoutExtent) {
  Model m({square(0, 0, 1), square(2, 0, 1)});
  // 1e-300 is not zero, but its square underflows to zero, so a comparison of squared extents
  // would wrongly take face 1 as well.
  const double extents[2][3] = {{0, 0, 0}, {0, 1e-300, 0}};
  for (int f = 0; f < 2; ++f)
    for (int k = 0; k < 3; ++k) m.face(f)->xyz_extent[k] = extents[f][k];
  ASSERT_EQ(drv_idealize_small_faces(m.cad, 0), 0);
  EXPECT_TRUE(m.removed(0));
  EXPECT_FALSE(m.removed(1));
}

}  // namespace
