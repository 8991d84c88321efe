// Duplicate faces on the unit cube given with extra copies of its bottom
// face, and the geometric equality test on a flat and a curved face
// sharing one boundary.

#include <gtest/gtest.h>

#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/dravik/tests/drv_box.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_cleaning.h"
#include "plexura/dravik/kernel/model/drv_face_domain.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/support/qv_memory.h"

namespace {

using dravik_test::Box;
using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

cad_test::Plane bottom_plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// A pillow over the bottom: z = 1.6 u (1 - u) v (1 - v), flat along its
// border.
int pillow_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double *, double *, double *,
                   void *) {
  const double u = uv[0], v = uv[1], fu = u * (1 - u), fv = v * (1 - v);
  xyz[0] = u;
  xyz[1] = v;
  xyz[2] = 1.6 * fu * fv;
  if (du) {
    du[0] = 1, du[1] = 0, du[2] = 1.6 * (1 - 2 * u) * fv;
  }
  if (dv) {
    dv[0] = 0, dv[1] = 1, dv[2] = 1.6 * fu * (1 - 2 * v);
  }
  return 0;
}

// The cube with extra faces over its bottom (face 1: corners 1, 2, 4, 3),
// bounded by the bottom's four edges: flat copies, or a pillow.
struct DoubledBox : Box {
  explicit DoubledBox(int copies, bool pillow = false)
      : Box([copies, pillow](Kit &input) {
          for (int c = 0; c < copies; ++c) {
            const int f = input.face(pillow ? pillow_surface : cad_test::plane_surface, &bottom_plane);
            const Uv uv[5] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
            for (int s = 0; s < 4; ++s) input.edge(f, {uv[s], uv[s + 1]}, {}, {kFaces[0][s], kFaces[0][(s + 1) % 4]});
          }
        }) {
    for (int f = 6; f < 6 + copies; ++f)
      for (int i = 0; i < 4; ++i) {
        use(f, i)->flags2 |= DRV_EDGE_BOUNDING;
        drv_curve_classes_merge(cad, use(0, i)->curve_id, use(f, i)->curve_id);
      }
    for (int f = 0; f < cad->face_count; ++f) {
      drv_face *ff = face(f);
      drv_box_empty(ff->xyz_min, ff->xyz_max, 3);
      for (int i = 0; i < 4; ++i) {
        // Corners are one uv point of their face, as the uv processing makes them.
        drv_edge_ends_point_classes_merge(use(f, i), 1, use(f, (i + 1) % 4), 0);
        for (int k = use(f, i)->first; k <= use(f, i)->last; ++k)
          drv_box_extend(ff->xyz_min, ff->xyz_max, drv_edge_point(use(f, i), k) + 3, 3);
      }
      drv_face_update_xyz_extent(ff);
    }
    for (int id : {11, 12, 13}) quorvane_cad_face_add_original_id(kit.faces[0].face, id);
    kit.session->tolerances.sewing_tolerance = 1e-6;
    kit.session->tolerances.trace_level = 100;
    EXPECT_EQ(drv_analyse_surfaces(cad), 0);
  }
  bool removed(int f) const { return (face(f)->flags & DRV_FACE_REMOVED) != 0; }
  std::vector<int> absorbed(int f) const {
    const drv_intarray *a = face(f)->absorbed_faces;
    return a ? std::vector<int>(a->items, a->items + a->count) : std::vector<int>{};
  }
  // Every live use's curve is used twice: the repaired model is closed.
  bool closed() const {
    for (int f = 0; f < cad->face_count; ++f)
      for (int i = 0; i < face(f)->edge_use_count; ++i)
        if (!(use(f, i)->flags1 & DRV_EDGE_REMOVED) && drv_curve_class(cad, use(f, i)->curve_id)->use_count != 2)
          return false;
    return true;
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
  void declare_periodic(int input_id) {
    if (!cad->periodicity) {
      cad->periodicity = qv::alloc_array<drv_periodicity>(1);
      cad->periodicity->periodic_face_ids = drv_intset_new(3, 3);
    }
    drv_intset_insert(cad->periodicity->periodic_face_ids, input_id);
  }
};

TEST(DrvDuplicateFaces, AFaceGivenTwiceLosesOneCopy) {
  DoubledBox b(1);
  EXPECT_FALSE(b.closed());
  EXPECT_EQ(drv_remove_duplicate_faces(b.cad), 0);
  // The face met first in the face set goes, its three ids reported.
  EXPECT_TRUE(b.removed(0));
  EXPECT_FALSE(b.removed(6));
  EXPECT_EQ(b.absorbed(6), std::vector<int>{1});
  EXPECT_EQ(b.cad->removed_duplicate_faces, 1);
  for (const char *text : {"The CAD face with id 11 was optimized out\n", "The CAD face with id 12 was optimized out\n",
                           "The CAD face with id 13 was optimized out\n"})
    EXPECT_EQ(b.texts(text), 1);
  EXPECT_EQ(b.texts("Removed 1 duplicate faces \n"), 1);
  EXPECT_TRUE(b.closed());
  // Nothing is left to remove.
  EXPECT_EQ(drv_remove_duplicate_faces(b.cad), 0);
  EXPECT_EQ(b.cad->removed_duplicate_faces, 1);
}

TEST(DrvDuplicateFaces, AChainOfThreeKeepsOneFaceAbsorbingTwo) {
  DoubledBox b(2);
  EXPECT_EQ(drv_remove_duplicate_faces(b.cad), 0);
  EXPECT_TRUE(b.removed(0));
  EXPECT_TRUE(b.removed(6));
  EXPECT_FALSE(b.removed(7));
  EXPECT_EQ(b.absorbed(7), (std::vector<int>{7, 1}));
  EXPECT_EQ(b.cad->removed_duplicate_faces, 2);
  EXPECT_TRUE(b.closed());
}

// The absorbed ids find room before a face goes: without it the face
// stays and the pass says -5.
TEST(DrvDuplicateFaces, NoRoomForTheAbsorbedIdsKeepsTheFace) {
  DoubledBox b(1);
  b.kit.session->tolerances.trace_level = 0;  // no trace takes the failure
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(drv_remove_duplicate_faces(b.cad), -5);
  qv_test::fail_allocation_after(-1);
  EXPECT_FALSE(b.removed(0));
  EXPECT_EQ(b.texts("The CAD face with id 11 was optimized out\n"), 0);
  EXPECT_EQ(b.cad->removed_duplicate_faces, 0);
  // With memory back the pass completes.
  EXPECT_EQ(drv_remove_duplicate_faces(b.cad), 0);
  EXPECT_TRUE(b.removed(0));
  EXPECT_EQ(b.absorbed(6), std::vector<int>{1});
}

TEST(DrvDuplicateFaces, APeriodicFaceOutlivesItsCopy) {
  DoubledBox one(1);
  one.declare_periodic(1);
  EXPECT_EQ(drv_remove_duplicate_faces(one.cad), 0);
  EXPECT_FALSE(one.removed(0));
  EXPECT_TRUE(one.removed(6));
  EXPECT_EQ(one.absorbed(0), std::vector<int>{7});
  EXPECT_EQ(one.texts(" removing double face bis 7 \n"), 1);

  DoubledBox both(1);
  both.declare_periodic(1);
  both.declare_periodic(7);
  EXPECT_EQ(drv_remove_duplicate_faces(both.cad), 0);
  EXPECT_FALSE(both.removed(0));
  EXPECT_FALSE(both.removed(6));
}

TEST(DrvDuplicateFaces, ACurvedFaceOnTheSameBoundaryIsNoDuplicate) {
  DoubledBox b(1, true);
  EXPECT_FALSE(drv_faces_geometrically_equal(b.face(0), b.face(6)));
  EXPECT_FALSE(drv_faces_geometrically_equal(b.face(6), b.face(0)));
  EXPECT_EQ(drv_remove_duplicate_faces(b.cad), 0);
  EXPECT_FALSE(b.removed(0));
  EXPECT_FALSE(b.removed(6));
  EXPECT_EQ(b.texts(" face 1-7 may be duplicate (4 0 0 4|| 4 0 0 4) \n"), 1);
  // The pair is remembered: a second run asks no equality test, and each
  // of the four shared curves meets the pair as seen.
  const int tests = b.texts("  Plane data @1 "), seen = b.texts(" face 1-7 not duplicate (seen)\n");
  EXPECT_EQ(drv_remove_duplicate_faces(b.cad), 0);
  EXPECT_EQ(b.texts("  Plane data @1 "), tests);
  EXPECT_EQ(b.texts(" face 1-7 not duplicate (seen)\n"), seen + 4);
}

TEST(DrvDuplicateFaces, AFlatFaceEqualsItselfBySampling) {
  // Equal without the planar shortcut: sampled, projected, equal.
  DoubledBox b(1);
  b.face(0)->plane->deviation = 1.0;
  EXPECT_TRUE(drv_faces_geometrically_equal(b.face(0), b.face(6)));
  EXPECT_EQ(b.texts(" No equality for point"), 0);
}

}  // namespace
