// The deprecated pipeline's numbered CAD tables on models built with the
// core API: internal edges and points, occurrences, interior points, element
// kinds, patch records, failures and a second build.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_tables.h"
#include "plexura/tests/process_models.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"

namespace {

// The planes are members because two_squares hands their addresses to the faces, which are still
// in use when a test builds the tables after that call returns. The right plane starts at (1, 0,
// 0), so the corner (1, 1) of the left face and the corner (0, 1) of the right one are both (1, 1,
// 0), point 3.
struct LegacyTables : legacy_test::LegacySession {
  cad_test::Plane left{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, right{{1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // The two uses of edge 2, on faces 10 and 20; null until two_squares has run.
  quorvane_cad_edge_t *shared_first = nullptr, *shared_second = nullptr;

  // Two unit squares side by side sharing edge 2 between points 2 and 3;
  // points 1..6, edges 1..7, the left face with two interior points.
  void two_squares() {
    using process_test::add_edge;
    quorvane_cad_face_t *a = quorvane_cad_face_new(cad, 10, cad_test::plane_surface, &left);
    add_edge(a, 1, 1, 2, {{0, 0}, {1, 0}}, 1);
    shared_first = add_edge(a, 2, 2, 3, {{1, 0}, {1, 1}}, 1);
    add_edge(a, 3, 3, 4, {{1, 1}, {0, 1}}, 1);
    add_edge(a, 4, 4, 1, {{0, 1}, {0, 0}}, 1);
    const double p1[2] = {0.25, 0.5}, p2[2] = {0.75, 0.5};
    quorvane_cad_point_new(a, 31, p1);
    quorvane_cad_point_new(a, 32, p2);
    quorvane_cad_face_t *b = quorvane_cad_face_new(cad, 20, cad_test::plane_surface, &right);
    add_edge(b, 5, 2, 5, {{0, 0}, {1, 0}}, 1);
    add_edge(b, 6, 5, 6, {{1, 0}, {1, 1}}, 1);
    add_edge(b, 7, 6, 3, {{1, 1}, {0, 1}}, 1);
    // The loop of the right face goes 2, 5, 6, 3 and back to 2, so it takes edge 2 from point 3 to
    // point 2: the ends are swapped and the orientation is -1.
    shared_second = add_edge(b, 2, 3, 2, {{0, 1}, {0, 0}}, -1);
    ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  }
  // Only after a successful build: a failed one leaves session->legacy null.
  pxr_legacy_tables &tables() const { return *session->legacy; }
  // Patches are numbered from 1 in the order of the faces: 1 is face 10, 2 is face 20.
  const xos_patch &patch(int is) const { return session->work->xos_glo.TSMO[is]; }
};

TEST_F(LegacyTables, TwoSquaresSharingAnEdge) {
  two_squares();
  quorvane_cad_edge_set_property(shared_second, 8);  // this occurrence gives the handle
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
  EXPECT_EQ(session->state, 2);
  const pxr_legacy_tables &t = tables();
  EXPECT_EQ(t.face_count, 2);
  EXPECT_EQ(session->work->xos_glo.ns, 2);
  EXPECT_EQ(t.edge_count, 7);
  // Slots count uses, 4 on each face, so the shared edge takes two of the 8 but only one of the 7
  // edge numbers.
  EXPECT_EQ(t.edge_slots, 8);
  int number = 0;
  ASSERT_NE(pxr_intmap_get(t.edge_number, 2, &number), 0);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(qv::key_multimap_count(t.edge_occurrences, 2), 2);
  EXPECT_EQ(qv::key_multimap_count(t.first_occurrence, number), 1);
  const int *first = qv::key_multimap_get(t.first_occurrence, number, 1);
  ASSERT_NE(first, nullptr);
  // Patch 1, curve 2: the use met first stays the first occurrence even though the handle checked
  // below is the second use.
  EXPECT_EQ(first[0], 1);
  EXPECT_EQ(first[1], 2);
  EXPECT_EQ(t.edges[number], shared_second);
  EXPECT_NE(t.edges[1], nullptr);

  // Points 2 and 3 end edges of both faces: one number each; the shared
  // edge's two uses run between the same numbers, opposite ways.
  EXPECT_EQ(t.point_count, 6 + 2);
  // Curves are numbered from 1 within their face in the order the edges were added. Edge 2 came
  // second on face 10 and fourth on face 20; refc keeps the CAD id, iedge this position.
  const xos_curve &c1 = patch(1).TC[2], &c2 = patch(2).TC[4];
  EXPECT_EQ(c1.refc, 2);
  EXPECT_EQ(c2.refc, 2);
  EXPECT_EQ(c1.iglope[0], c2.iglope[1]);
  EXPECT_EQ(c1.iglope[1], c2.iglope[0]);
  EXPECT_EQ(patch(2).TC[1].iglope[0], c1.iglope[0]);
  EXPECT_EQ(c1.iedge, 2);
  EXPECT_EQ(c2.iedge, 4);
  EXPECT_EQ(c1.typc, 1);
  EXPECT_EQ(c1.uv_ends[0], 0);  // the edges give no (u,v) extremity
  // Each CAD vertex lists the faces it ends edges of.
  EXPECT_EQ(qv::key_multimap_count(t.point_occurrences, 2), 2);
  EXPECT_EQ(qv::key_multimap_count(t.point_occurrences, 1), 1);

  // Patch records: numbers, curve counts, interior points with their (u,v).
  EXPECT_EQ(patch(1).refs, 1);
  EXPECT_EQ(patch(2).refs, 2);
  EXPECT_EQ(patch(1).nc, 4);
  ASSERT_EQ(patch(1).np, 2);
  EXPECT_EQ(patch(2).np, 0);
  // The (u,v) pairs are packed from index 0, so point 32 starts at index 2, while internes_refp
  // counts points from 1 and has the same point at 2.
  EXPECT_EQ(patch(1).internes_uv[0], 0.25);
  EXPECT_EQ(patch(1).internes_uv[2], 0.75);
  const int interior = patch(1).internes_refp[2];
  EXPECT_EQ(t.point_ids[interior], 32);
  int face = 0;
  EXPECT_NE(pxr_intmap_get(t.face_index, 20, &face), 0);
  EXPECT_EQ(face, 2);
  EXPECT_EQ(t.face_element_kinds, nullptr);
}

TEST_F(LegacyTables, EdgeKindsAndTheDiscretisedOccurrence) {
  two_squares();
  quorvane_cad_edge_set_property(shared_first, 1);
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
  // The property changes the kind of the use that carries it; the other use of the same edge keeps
  // kind 1.
  EXPECT_EQ(patch(1).TC[2].typc, 2);
  EXPECT_EQ(patch(2).TC[4].typc, 1);
  EXPECT_EQ(tables().edges[2], shared_first);  // no occurrence carries a discretisation
}

quorvane_status_t kind_of_face(int face_id, int *kind, void *) {
  *kind = face_id == 20 ? 1 : 0;
  return 0;
}
// An unusual status, so that the build's result can be recognised as the callback's own.
quorvane_status_t refusing_kind(int, int *, void *) { return -7; }

TEST_F(LegacyTables, LocalElementKinds) {
  two_squares();
  ASSERT_EQ(quorvane_plexura_set_param(session, "element_generation", "local"), 0);
  EXPECT_EQ(pxr_build_legacy_cad_tables(session), -1);
  EXPECT_TRUE(said("WARNING : local element type asked, but no element_generation_map specified\n"));
  EXPECT_EQ(session->legacy, nullptr);

  quorvane_element_generation_map_t *map = quorvane_element_generation_map_new(cad, 2, kind_of_face, nullptr);
  ASSERT_EQ(quorvane_plexura_set_element_generation_map(session, map), QUORVANE_STATUS_OK);
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
  // Kinds are indexed by patch number, not by CAD id: face 10 is at 1 and face 20 at 2.
  EXPECT_EQ(tables().face_element_kinds[1], 0);
  EXPECT_EQ(tables().face_element_kinds[2], 1);

  quorvane_element_generation_map_t *refusing = quorvane_element_generation_map_new(cad, 2, refusing_kind, nullptr);
  ASSERT_EQ(quorvane_plexura_set_element_generation_map(session, refusing), QUORVANE_STATUS_OK);
  EXPECT_EQ(pxr_build_legacy_cad_tables(session), -7);
}

TEST_F(LegacyTables, ModelWithoutFacesStillReachesStateTwo) {
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  // No faces is a success, not an error: the tables exist and hold zero faces.
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
  EXPECT_EQ(session->state, 2);
  EXPECT_EQ(tables().face_count, 0);
  EXPECT_EQ(session->work->xos_glo.ns, 0);
}

TEST_F(LegacyTables, DeclaredPeriodicityNeedsItsTables) {
  two_squares();
  // Declared after the model was given to the session, and the build must still notice it.
  quorvane_cad_add_face_periodicity(cad, 10, 20);
  EXPECT_EQ(pxr_build_legacy_cad_tables(session), -1);
}

TEST_F(LegacyTables, SecondBuildAndFailingAllocationsLeakNothing) {
  two_squares();
  // Counted once the model is in place, so that the later comparisons see only what the builds
  // allocate.
  const long before = qv_test::live_blocks();
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
  // The second build has to release the first one's tables, since the single free below must bring
  // the count back to the start.
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);  // over the first
  EXPECT_EQ(tables().edge_count, 7);
  pxr_free_legacy_cad_tables(session);
  EXPECT_EQ(qv_test::live_blocks(), before);

  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        // Cleared for each attempt, so that the messages and the error record checked below come
        // from this build alone.
        session->work->error = {};
        recorder.messages.clear();
        const int status = pxr_build_legacy_cad_tables(session);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -5);
          EXPECT_TRUE(said("Not enough memory\n"));
          // A failed allocation must always give -5 and the message, but the error record is
          // checked only when the build filled it.
          if (session->work->error.status) {
            EXPECT_EQ(session->work->error.status, 2);
            EXPECT_NE(std::strstr(session->work->error.text, "malloc failed: "), nullptr) << session->work->error.text;
          }
          EXPECT_EQ(session->legacy, nullptr);
        } else {
          EXPECT_EQ(status, 0);
        }
      },
      [&] {
        pxr_free_legacy_cad_tables(session);
        EXPECT_EQ(qv_test::live_blocks(), before);
      });
  // A floor on the failures tried, so that the test cannot pass without having exercised the
  // failing paths.
  EXPECT_GT(failures, 15);
}

TEST_F(LegacyTables, FailedPatchTableFillsTheErrorRecord) {
  two_squares();
  bool named = false;
  // Moves the failing allocation one further each time until the patch table's own is hit. With
  // two faces the text reads TSMO[3], as the records are numbered from 1 and slot 0 is extra.
  for (int n = 0; n < 40 && !named; ++n) {
    session->work->error = {};
    qv_test::fail_allocation_after(n);
    const int status = pxr_build_legacy_cad_tables(session);
    // Disarmed straight after the build, so that no later allocation of the test or its teardown
    // fails.
    qv_test::fail_allocation_after(-1);
    named = status == -5 && std::strcmp(session->work->error.text, "malloc failed: TSMO[3]\n") == 0;
  }
  EXPECT_TRUE(named) << "no failure named the patch table with F + 1 records";
}

}  // namespace
