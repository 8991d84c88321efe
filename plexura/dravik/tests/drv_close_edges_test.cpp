// Adjacent and very close CAD edges: what is reported, what is separated,
// what is left to the rediscretisation.

#include "plexura/dravik/kernel/uv/drv_close_edges.h"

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
using dravik_test::Xyz;

// The unit square's four sides, plus two polylines across it that touch
// at (0.5, 0.5), a point inside both; xyz given for the second.
struct Touching {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  // Both arguments have defaults, so a test replaces just the space points or just the second uv
  // polyline and leaves the rest of the face unchanged.
  explicit Touching(const std::vector<Xyz> &second_xyz = {},
                    const std::vector<Uv> &second = {{0.5, 0.1}, {0.5, 0.5}, {0.5, 0.9}}) {
    kit.face(cad_test::plane_surface, &plane);
    // One face carries two original ids, so every message that names the face is expected twice,
    // first for 21 and then for 22.
    for (int id : {21, 22}) quorvane_cad_face_add_original_id(kit.faces[0].face, id);
    kit.edge(0, {{0, 0}, {1, 0}});
    kit.edge(0, {{1, 0}, {1, 1}});
    kit.edge(0, {{1, 1}, {0, 1}});
    kit.edge(0, {{0, 1}, {0, 0}});
    kit.edge(0, {{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}});
    kit.edge(0, second, second_xyz);
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    // Each side's end becomes one point with the start of the next; the modulo joins side 3 back
    // to side 0. The two inner polylines stay unjoined, so their meeting point is a contact and
    // not a shared end.
    for (int i = 0; i < 4; ++i)
      drv_edge_ends_point_classes_merge(drv_face_edge(face, i), 1, drv_face_edge(face, (i + 1) % 4), 0);
    kit.session->tolerances.trace_level = 30;
  }
  // The uv tolerance scales with the face, about 1.4e-8 for the unit square's diagonal of 1.414,
  // and the grid is built with the same value that the detection gets. The caller of the detection
  // still owns the grid and frees it. The null check is an EXPECT because a gtest ASSERT cannot be
  // used in a function that returns a value.
  int run() {
    const double tol = 1e-8 * face->uv_diagonal;
    drv_uv_segment_grid *grid = drv_uv_segment_grid_new(face, tol);
    EXPECT_NE(grid, nullptr);
    const int status = drv_face_detect_close_adjacent_edges(face, grid, tol, 1e-9 * cad->diagonal);
    drv_uv_segment_grid_free(grid);
    return status;
  }
  // Gives the integers of each message with this code in the order recorded, so comparing the
  // whole result also checks the order of the ids.
  std::vector<std::vector<int>> data_of(int code) const {
    std::vector<std::vector<int>> out;
    for (const auto &m : kit.c.recorder.messages)
      if (m.code == code) out.push_back(m.integers);
    return out;
  }
};

TEST(DrvCloseEdges, ATouchingPairIsReportedOncePerFaceIdAndLeftToTheRediscretisation) {
  Touching t;
  // The contact stays: the points lie on the surface under their curves.
  EXPECT_EQ(t.run(), 0);
  // Curves 5 and 6 carry input edges 5 and 6.
  EXPECT_EQ(t.data_of(3005342), (std::vector<std::vector<int>>{{21, 5, 6}, {22, 5, 6}}));
  // The plane maps (u, v) to (u, v, 0), which is why the reported place is the touching point with
  // z = 0.
  EXPECT_EQ(count_texts(t.kit.c.recorder,
                        " The CAD edges with ids 5 and 6 on the CAD face with id 21 are adjacent and very close around "
                        "(0.500000, 0.500000, 0.000000)\n"),
            1);
  EXPECT_EQ(t.data_of(3005341), (std::vector<std::vector<int>>{{21}, {22}}));
  // A lower bound, not an exact count: two segments of each polyline end at (0.5, 0.5), so more
  // than one pair of segments can meet there.
  EXPECT_GE(count_texts(t.kit.c.recorder, "intersection0 @1 : "), 1);
  // Space and uv agree on this face, so putting points back under their curves moves nothing and
  // no separation is counted.
  EXPECT_EQ(t.cad->support_removed_self_intersections, 0);
}

TEST(DrvCloseEdges, DiscardedInputTopologyReportsTheFaceOnly) {
  Touching t;
  // With this flag the message that names the two edges is dropped, while the one that names just
  // the face still comes once per original id.
  t.kit.session->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
  t.run();
  EXPECT_TRUE(t.data_of(3005342).empty());
  EXPECT_EQ(t.data_of(3005341).size(), 2u);
}

TEST(DrvCloseEdges, AContactSeparatedOnTheSurfaceIsCounted) {
  // The second polyline's middle point lies, in space, 0.0003 above its uv
  // point: put back under its curve it leaves the first polyline.
  Touching t({{0.5, 0.1, 0}, {0.5, 0.5003, 0}, {0.5, 0.9, 0}});
  EXPECT_EQ(t.run(), 0);
  // The status is 0 both here and when the contact stays, so this counter is what tells the two
  // outcomes apart.
  EXPECT_GE(t.cad->support_removed_self_intersections, 1);
  EXPECT_GE(count_texts(t.kit.c.recorder, "csit0 @1\n"), 1);
  // Separating the polylines does not silence the report: the pair is still named once for each of
  // the two face ids.
  EXPECT_EQ(t.data_of(3005342).size(), 2u);
  EXPECT_EQ(count_texts(t.kit.c.recorder, "not available"), 0);
}

TEST(DrvCloseEdges, SharedEndsAndNeighbourSegmentsAreNoContact) {
  // The second polyline stops short of the first; the square's sides share
  // their corners.
  Touching t({}, {{0.5, 0.55}, {0.5, 0.7}, {0.5, 0.9}});
  // The nearest approach of the two polylines is 0.05, from (0.5, 0.55) down to v = 0.5, far above
  // the tolerance. Consecutive segments of one polyline also share a point, so the zero counts
  // below show that these and the merged corners are skipped.
  EXPECT_EQ(t.run(), 0);
  EXPECT_EQ(count_texts(t.kit.c.recorder, "adjacent and very close"), 0);
  EXPECT_EQ(count_texts(t.kit.c.recorder, "intersection0"), 0);
}

TEST(DrvCloseEdges, SegmentsTwoApartOnOneUseAreCompared) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  kit.face(cad_test::plane_surface, &plane);
  // A loop crossing itself: segments 1 and 3 meet at (0.5, 0.5).
  kit.edge(0, {{0.1, 0.1}, {0.3, 0.5}, {0.9, 0.5}, {0.5, 0.9}, {0.5, 0.2}, {0.1, 0.1}});
  drv_cad *cad = kit.working();
  drv_face *face = drv_cad_face(cad, 0);
  // The face has a single use, so the contact is within one edge and the test looks for the face
  // message. No original id was added, and the text then names the face with id 1.
  kit.session->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
  const double tol = 1e-8 * face->uv_diagonal;
  drv_uv_segment_grid *grid = drv_uv_segment_grid_new(face, tol);
  ASSERT_NE(grid, nullptr);
  drv_face_detect_close_adjacent_edges(face, grid, tol, 1e-9 * cad->diagonal);
  drv_uv_segment_grid_free(grid);
  EXPECT_EQ(count_texts(kit.c.recorder, " The CAD face with id 1 contains some adjacent and very close CAD edges\n"),
            1);
}

TEST(DrvCloseEdges, OutOfMemoryAndBadGrids) {
  Touching t;
  const double tol = 1e-8 * t.face->uv_diagonal;
  drv_uv_segment_grid *grid = drv_uv_segment_grid_new(t.face, tol);
  ASSERT_NE(grid, nullptr);
  // The grid is already built, so the failing allocation is one made by the detection itself.
  // Passing -1 afterwards switches the hook off again.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(drv_face_detect_close_adjacent_edges(t.face, grid, tol, 0.0), -5);
  qv_test::fail_allocation_after(-1);
  // The array pointer is kept aside and put back before the grid is freed, so the free gets the
  // grid as it was built. A grid without segments and a null grid give the same status, -1,
  // distinct from -5 for lack of memory.
  drv_uv_segment *segments = grid->segments;
  grid->segments = nullptr;
  EXPECT_EQ(drv_face_detect_close_adjacent_edges(t.face, grid, tol, 0.0), -1);
  grid->segments = segments;
  drv_uv_segment_grid_free(grid);
  EXPECT_EQ(drv_face_detect_close_adjacent_edges(t.face, nullptr, tol, 0.0), -1);
}

TEST(DrvCloseEdges, TheWholeModelPassRemovesFacesWithoutUses) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  kit.face(cad_test::plane_surface, &plane);
  kit.face(cad_test::plane_surface, &plane);
  // Only the second face gets an edge; the first has no use at all and is the one that must be
  // flagged as removed.
  kit.edge(1, {{0, 0}, {1, 0}});
  drv_cad *cad = kit.working();
  EXPECT_EQ(drv_detect_close_adjacent_edges(cad), 0);
  EXPECT_TRUE(drv_cad_face(cad, 0)->flags & DRV_FACE_REMOVED);
  EXPECT_FALSE(drv_cad_face(cad, 1)->flags & DRV_FACE_REMOVED);
  EXPECT_EQ(drv_detect_close_adjacent_edges(nullptr), -1);
}

TEST(DrvCloseEdges, TheGeometryStepStopsAtTheFirstFailingFace) {
  Touching t;
  // The contact left goes to the rediscretisation.
  EXPECT_EQ(drv_process_face_geometry(t.cad), 0);
  Touching apart({}, {{0.5, 0.55}, {0.5, 0.7}, {0.5, 0.9}});
  // This clean run shows that the model can be processed, so the -5 below comes from the forced
  // allocation failure alone.
  EXPECT_EQ(drv_process_face_geometry(apart.cad), 0);
  qv_test::fail_allocation_after(0);
  // The status is stored first so that the hook is off again before gtest checks it.
  const int status = drv_process_face_geometry(apart.cad);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
}

}  // namespace
