// The working CAD's records: constructors, shared records, destructors on
// half-built and orphaned working CADs.

#include "plexura/dravik/kernel/model/drv_cad.h"

#include <gtest/gtest.h>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"

namespace {

using dravik_test::Kit;

// Two faces of a unit cube sharing an edge, and a free wire.
void two_faces(Kit &kit, cad_test::Plane *bottom, cad_test::Plane *front) {
  *bottom = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  *front = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  // Both planes map u to x, so the first edges of the two faces run along the same segment from
  // (0,0,0) to (1,0,0). They are still separate uses with their own ids, because nothing here
  // merges them.
  const int f1 = kit.face(cad_test::plane_surface, bottom);
  const int f2 = kit.face(cad_test::plane_surface, front);
  for (int f : {f1, f2}) {
    kit.edge(f, {{0, 0}, {0.5, 0}, {1, 0}});
    kit.edge(f, {{1, 0}, {1, 1}});
    kit.edge(f, {{1, 1}, {0, 1}});
    kit.edge(f, {{0, 1}, {0, 0}});
  }
  // Added last but to the first face, so it becomes that face's use 4, after the four sides.
  kit.edge(f1, {{0.5, 0.5}});  // an isolated point
  kit.wire({{0, 0, 2}, {1, 0, 2}, {1, 1, 2}});
}

// Curves are nine edge uses plus one wire, and each has two ends, hence 10 and 20. The diagonal
// spans 1 by 1 by 2 because the wire lies at z = 2, above both faces.
TEST(DrvCad, KitBuildsRecordsAndSeedsOneClassPerId) {
  Kit kit;
  cad_test::Plane bottom, front;
  two_faces(kit, &bottom, &front);
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  EXPECT_EQ(cad->face_count, 2);
  EXPECT_EQ(cad->curve_count, 10);
  EXPECT_EQ(cad->point_count, 20);
  EXPECT_DOUBLE_EQ(cad->diagonal, std::sqrt(1.0 + 1.0 + 4.0));
  drv_face *f1 = drv_cad_face(cad, 0);
  EXPECT_EQ(f1->uv_scale[0], 1.0);
  EXPECT_FALSE(f1->flags & DRV_FACE_UV_VALID);
  drv_edge *first = drv_face_edge(f1, 0);
  EXPECT_EQ(first->multiplicity, 1);
  EXPECT_EQ(first->support_count, 1);
  EXPECT_EQ(first->cells.capacity, 11);
  EXPECT_EQ(first->cells.bucket_count, 11);
  drv_edge *isolated = drv_face_edge(f1, 4);
  EXPECT_EQ(isolated->cad_edge, nullptr);
  EXPECT_EQ(isolated->support_count, 0);
  // Each point represents itself, even where several share a position: coincidence alone merges
  // nothing.
  for (int id = 1; id <= cad->point_count; ++id) EXPECT_EQ(drv_point_class(cad, id)->rep_id, id);
  // Five uses on this face with two ends each, the isolated point included.
  EXPECT_EQ(f1->uv_point_count, 10);
}

// Two uses point at one record whose count is set to 2 by hand. Freeing the first use may only
// lower the count; freeing the second must release the record as well.
TEST(DrvCad, SharedRequiredDiscretisationGoesWithItsLastOwner) {
  Kit kit;
  cad_test::Plane bottom, front;
  two_faces(kit, &bottom, &front);
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  drv_face *f1 = drv_cad_face(cad, 0);
  drv_required_discretization *shared = drv_required_discretization_new(3);
  ASSERT_NE(shared, nullptr);
  shared->reference_count = 2;
  drv_face_edge(f1, 0)->required = shared;
  drv_face_edge(f1, 1)->required = shared;
  // Taken after the record is attached, so the two differences below count only what each free
  // gives back. If the first use returns b blocks, the second must return b + 3.
  const long before = qv_test::live_blocks();
  drv_edge_free(drv_face_edge(f1, 0));
  // The slot is cleared because the kit's destructor will free the face and its remaining uses.
  f1->edge_uses.items[0] = nullptr;
  EXPECT_EQ(shared->reference_count, 1);  // still readable: kept
  const long after_first = qv_test::live_blocks();
  drv_edge_free(drv_face_edge(f1, 1));
  f1->edge_uses.items[1] = nullptr;
  // The second use took its own blocks and the record's three.
  EXPECT_EQ(after_first - qv_test::live_blocks(), (before - after_first) + 3);
}

// An empty kit still builds: no tables are allocated and the counts are 0. The CAD comes from
// build(), so the test frees it itself, and the null calls then check that each destructor accepts
// a missing record.
TEST(DrvCad, ConstructorsRefuseAMissingInput) {
  Kit kit;
  drv_cad *cad = kit.build();
  ASSERT_NE(cad, nullptr);
  EXPECT_EQ(drv_face_new(cad, nullptr), nullptr);
  EXPECT_EQ(drv_wire_new(cad, nullptr), nullptr);
  drv_cad_free(cad);
  drv_cad_free(nullptr);
  drv_face_free(nullptr);
  drv_edge_free(nullptr);
  drv_wire_free(nullptr);
}

// The input model is made before the loop, so only allocations of the working CAD are made to
// fail. The CAD stays in a local and kit.cad remains null, which leaves a single owner for each
// attempt.
TEST(DrvCad, HalfBuiltWorkingCadFreesCleanly) {
  Kit kit;
  cad_test::Plane bottom, front;
  two_faces(kit, &bottom, &front);
  drv_cad *cad = nullptr;
  int status = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        cad = kit.build();
        // A null CAD means build() failed and already cleaned up. When initialise() fails instead,
        // the partly numbered CAD is still here for the cleanup to free.
        status = cad ? Kit::initialise(cad) : -5;
      },
      [&] {
        drv_cad_free(cad);
        cad = nullptr;
      });
  EXPECT_GT(failures, 20);
  // The status left by the last run, the one in which no allocation failed.
  EXPECT_EQ(status, 0);
}

// The input model is released by its context while the working CAD still
// holds clones of its faces and edges: the working CAD must not give them
// back. The model is made after the session, so the context frees it first.
TEST(DrvCad, ContextDeletedWithTheSessionAliveFreesTheModelFirst) {
  // Built by hand because the kit's destructor frees the working CAD before the model, the
  // opposite of the order wanted here.
  quorvane_context_t *context = quorvane_context_new();
  drv_session *session = drv_session_new(context);
  quorvane_cad_t *model = quorvane_cad_new(context);
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  quorvane_cad_face_t *face = quorvane_cad_face_new(model, 1, cad_test::plane_surface, &plane);
  const double uv[4] = {0, 0, 1, 0};
  quorvane_cad_edge_t *edge = quorvane_cad_edge_new_newton1(face, 1, 2, uv, nullptr);
  const double xyz[6] = {0, 0, 0, 1, 0, 0};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(model, 1, 2, xyz);
  auto *cad = static_cast<drv_cad *>(quorvane_calloc(1, sizeof(drv_cad)));
  ASSERT_NE(cad, nullptr);
  cad->session = session;
  cad->input_cad = model;
  // Must come before the context goes: the watch is how the CAD learns that its clones went with
  // the model.
  ASSERT_EQ(drv_cad_watch_input(cad), 0);
  cad->faces.items = static_cast<void **>(quorvane_calloc(1, sizeof(void *)));
  cad->faces.count = cad->face_count = 1;
  drv_face *f = drv_face_new(cad, face);
  cad->faces.items[0] = f;
  f->edge_uses.items = static_cast<void **>(quorvane_calloc(1, sizeof(void *)));
  f->edge_uses.count = f->edge_use_count = 1;
  f->edge_uses.items[0] = drv_edge_create(f, edge);
  cad->wires.items = static_cast<void **>(quorvane_calloc(1, sizeof(void *)));
  cad->wires.count = cad->wire_count = 1;
  cad->wires.items[0] = drv_wire_new(cad, wire);
  // Nothing below frees the CAD directly, so it has to be released through the session when the
  // context is deleted.
  session->working_cad = cad;
  quorvane_context_delete(context);  // the sanitizer checks what happens
}

// The model lives in another context (the caller's, the session being in a
// sub-context of its own) that is deleted first.
TEST(DrvCad, ModelOfAnotherContextDeletedFirst) {
  quorvane_context_t *callers = quorvane_context_new();
  quorvane_context_t *own = quorvane_context_new();
  drv_session *session = drv_session_new(own);
  quorvane_cad_t *model = quorvane_cad_new(callers);
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  quorvane_cad_face_t *face = quorvane_cad_face_new(model, 1, cad_test::plane_surface, &plane);
  auto *cad = static_cast<drv_cad *>(quorvane_calloc(1, sizeof(drv_cad)));
  ASSERT_NE(cad, nullptr);
  cad->session = session;
  cad->input_cad = model;
  ASSERT_EQ(drv_cad_watch_input(cad), 0);
  cad->faces.items = static_cast<void **>(quorvane_calloc(1, sizeof(void *)));
  cad->faces.count = cad->face_count = 1;
  cad->faces.items[0] = drv_face_new(cad, face);
  session->working_cad = cad;
  // The session lives in the other context, so the CAD survives this call and its flag can be
  // read. Deleting the second context then frees a CAD whose input is already gone.
  quorvane_context_delete(callers);
  EXPECT_EQ(cad->input_released, 1);
  quorvane_context_delete(own);
}

// The usual order: the CAD returns its clones while the model is alive. One clone kept back would
// hold the model, and the block count would not fall at the end.
TEST(DrvCad, WorkingCadFreedFirstGivesItsClonesBack) {
  Kit kit;
  cad_test::Plane bottom, front;
  two_faces(kit, &bottom, &front);
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  drv_cad_free(cad);
  // Cleared so that the kit's destructor does not free the CAD a second time; the model is cleared
  // below for the same reason.
  kit.cad = nullptr;
  // Without clones left, the model goes with the last handle given back.
  for (auto &face : kit.faces) {
    // The isolated point passes a null edge here.
    for (auto &edge : face.edges) quorvane_cad_edge_delete(edge.edge);
    quorvane_cad_face_delete(face.face);
  }
  for (auto &wire : kit.wires) quorvane_cad_wire_delete(wire.wire);
  const long before = qv_test::live_blocks();
  quorvane_cad_delete(kit.model);
  kit.model = nullptr;
  EXPECT_LT(qv_test::live_blocks(), before);
}

}  // namespace
