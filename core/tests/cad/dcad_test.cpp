// The discrete CAD: tables sized from the model, discretisations made on
// first request and kept, resizing and the vertex accessors.

#include <gtest/gtest.h>

#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "core/src/cad/dcad_internal.h"
#include "quorvane.h"

namespace {

// Exercises the discrete CAD through its public C functions and, for table sizes, through its
// internal struct. A fixture makes one context and one model before each test and offers helpers
// that build faces, segment edges and wires in whichever model they are given. Tests then make a
// discrete CAD from that model, ask it for discretisations by entity, fill those in and read them
// back. Discrete CADs are deleted inside the tests, before the context goes in the teardown. The
// last test works without the fixture, because its context must be created while allocations are
// being made to fail.
struct DcadFixture : ::testing::Test {
  void SetUp() override {
    context = quorvane_context_new();
    cad = quorvane_cad_new(context);
    // A fatal failure in SetUp makes gtest skip the test body, so tests can use the model
    // unchecked.
    ASSERT_NE(cad, nullptr);
  }
  void TearDown() override { quorvane_context_delete(context); }

  quorvane_cad_face_t *face_with_edges(quorvane_cad_t *model, int id, int edges) {
    // The face gets the address of the fixture's plane, not of a local, so it stays valid until
    // after TearDown.
    quorvane_cad_face_t *face = quorvane_cad_face_new(model, id, cad_test::plane_surface, &plane);
    for (int e = 0; e < edges; ++e) {
      // Segments lie end to end on v = 0: e = 0 runs from (0, 0) to (1, 0) with id 1, e = 1 from
      // (1, 0) to (2, 0) with id 2.
      const double a[2] = {static_cast<double>(e), 0}, b[2] = {e + 1.0, 0};
      // EXPECT rather than ASSERT, since gtest's fatal macros need a function returning void.
      EXPECT_NE(quorvane_cad_edge_new_segment(face, e + 1, a, b), nullptr);
    }
    return face;
  }

  quorvane_cad_wire_t *wire(quorvane_cad_t *model, int id) {
    const double xyz[6] = {0, 0, 0, 1, 0, 0};
    return quorvane_cad_wire_new_newton1(model, id, 2, xyz);
  }

  // Positions count from 1. On failure the test carries on and the caller gets whatever the call
  // left in e, which starts null.
  quorvane_cad_edge_t *edge_of(quorvane_cad_face_t *face, int i) {
    quorvane_cad_edge_t *e = nullptr;
    EXPECT_EQ(quorvane_cad_face_get_edge(face, i, &e), 0);
    return e;
  }

  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
};

TEST_F(DcadFixture, TablesAreSizedFromTheModel) {
  // face_edges holds one edge count per face, so its length is also the number of faces.
  struct Case {
    std::vector<int> face_edges;
    bool wires;
    int edge_buckets;
    int wire_buckets;
  };
  // The edge table follows the sum over faces: 3 + 0 + 4 gives 7, a single edge gives 2, and no
  // edges at all give 50000. The wire table is 23 without wires; with a wire it matches the edge
  // table, 2 and 50000 here, although the model has just one wire.
  const std::vector<Case> cases = {
      {{}, false, 50000, 23}, {{3, 0, 4}, false, 7, 23}, {{1}, true, 2, 2}, {{0, 0}, true, 50000, 50000}};
  for (const auto &c : cases) {
    // A fresh model per case keeps the edge counts from adding up across cases.
    quorvane_cad_t *model = quorvane_cad_new(context);
    for (size_t f = 0; f < c.face_edges.size(); ++f) face_with_edges(model, static_cast<int>(f) + 1, c.face_edges[f]);
    if (c.wires) wire(model, 1);
    quorvane_dcad_t *dcad = quorvane_dcad_new(model);
    ASSERT_NE(dcad, nullptr);
    EXPECT_EQ(dcad->edges.keys->bucket_count, c.edge_buckets);
    EXPECT_EQ(dcad->edges.value_capacity, c.edge_buckets);
    EXPECT_EQ(dcad->wires.keys->bucket_count, c.wire_buckets);
    quorvane_cad_t *back = nullptr;
    EXPECT_EQ(quorvane_dcad_get_cad(dcad, &back), 0);
    EXPECT_EQ(back, model);
    quorvane_dcad_delete(dcad);
  }
  EXPECT_EQ(quorvane_dcad_new(nullptr), nullptr);
  quorvane_dcad_delete(nullptr);
}

TEST_F(DcadFixture, OneDiscretisationPerEntityOfTheModel) {
  quorvane_cad_face_t *face = face_with_edges(cad, 1, 2);
  quorvane_cad_wire_t *w = wire(cad, 1);
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  ASSERT_NE(dcad, nullptr);

  // Starting from a non-null dummy shows that the query itself writes null for an edge without a
  // discretisation, while still returning 0.
  quorvane_dcad_edge_discretization_t *found = reinterpret_cast<quorvane_dcad_edge_discretization_t *>(1);
  EXPECT_EQ(quorvane_dcad_query_edge_discretization(dcad, edge_of(face, 1), &found), 0);
  EXPECT_EQ(found, nullptr);
  quorvane_dcad_edge_discretization_t *first = nullptr, *again = nullptr, *other = nullptr;
  ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, edge_of(face, 1), &first), 0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, edge_of(face, 1), &again), 0);
  EXPECT_EQ(again, first);
  ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, edge_of(face, 2), &other), 0);
  EXPECT_NE(other, first);
  EXPECT_EQ(quorvane_dcad_query_edge_discretization(dcad, edge_of(face, 1), &found), 0);
  EXPECT_EQ(found, first);

  quorvane_dcad_wire_discretization_t *wd = nullptr, *wd2 = nullptr;
  ASSERT_EQ(quorvane_dcad_get_wire_discretization(dcad, w, &wd), 0);
  ASSERT_EQ(quorvane_dcad_get_wire_discretization(dcad, w, &wd2), 0);
  EXPECT_EQ(wd, wd2);

  // Entities of another model, or of none, are refused.
  quorvane_cad_t *second = quorvane_cad_new(context);
  // The foreign face, edge and wire carry the same ids as those in the first model, so a lookup by
  // id alone would wrongly find a match.
  quorvane_cad_face_t *foreign = face_with_edges(second, 1, 1);
  quorvane_cad_wire_t *foreign_wire = wire(second, 1);
  first = reinterpret_cast<quorvane_dcad_edge_discretization_t *>(1);
  EXPECT_EQ(quorvane_dcad_get_edge_discretization(dcad, edge_of(foreign, 1), &first), -1);
  EXPECT_EQ(first, nullptr);
  // wd still holds the valid pointer from above, so the null check below proves that a refusal
  // clears the output.
  EXPECT_EQ(quorvane_dcad_get_wire_discretization(dcad, foreign_wire, &wd), -1);
  EXPECT_EQ(wd, nullptr);
  const double a[2] = {0, 0}, b[2] = {1, 0};
  // An edge made without a face belongs to no model, and the test deletes it itself.
  quorvane_cad_edge_t *loose = quorvane_cad_edge_new_segment(nullptr, 9, a, b);
  EXPECT_EQ(quorvane_dcad_get_edge_discretization(dcad, loose, &first), -1);
  quorvane_cad_edge_delete(loose);
  EXPECT_EQ(quorvane_dcad_get_edge_discretization(dcad, nullptr, &first), -1);
  EXPECT_EQ(quorvane_dcad_get_edge_discretization(nullptr, edge_of(face, 1), &first), -1);
  quorvane_dcad_delete(dcad);
}

TEST_F(DcadFixture, ManyEdgesGrowTheTableAndStayReachable) {
  quorvane_cad_face_t *small = face_with_edges(cad, 1, 1);
  quorvane_cad_face_t *big = face_with_edges(cad, 2, 0);
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);  // sized for one edge: 2 slots
  ASSERT_NE(dcad, nullptr);
  // These edges are added after the table was sized, so requesting their discretisations has to
  // make it grow.
  for (int e = 0; e < 600; ++e) {
    const double a[2] = {0, 0}, b[2] = {1, 0};
    ASSERT_NE(quorvane_cad_edge_new_segment(big, e + 1, a, b), nullptr);
  }
  std::vector<quorvane_dcad_edge_discretization_t *> discs;
  for (int e = 1; e <= 600; ++e) {
    quorvane_dcad_edge_discretization_t *d = nullptr;
    ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, edge_of(big, e), &d), 0);
    // A new discretisation has no vertices, so one must exist before tag 1 can be set. The tag,
    // equal to the edge's position, later shows that the contents survived growth.
    ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_count(d, 1), 0);
    ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_tag(d, 1, e), 0);
    discs.push_back(d);
  }
  // 2, then +21 up to past 373, then by seventeenths.
  EXPECT_EQ(dcad->edges.keys->capacity, 632);
  // Traced with integer division: 2 + 18 * 21 = 380, then 402, 425, 450, 476, 504, 533, 564, 597
  // and 632. 597 is still short of 600 entries, hence the last step.
  EXPECT_GE(dcad->edges.value_capacity, 600);
  for (int e = 1; e <= 600; ++e) {
    quorvane_dcad_edge_discretization_t *d = nullptr;
    ASSERT_EQ(quorvane_dcad_query_edge_discretization(dcad, edge_of(big, e), &d), 0);
    // The pointers must be the very ones handed out earlier: growth may move the table but not the
    // discretisations that callers hold.
    ASSERT_EQ(d, discs[static_cast<size_t>(e - 1)]);
    int tag = 0;
    ASSERT_EQ(quorvane_dcad_edge_discretization_get_vertex_tag(d, 1, &tag), 0);
    EXPECT_EQ(tag, e);
  }
  (void)small;
  quorvane_dcad_delete(dcad);
}

TEST_F(DcadFixture, ResizingKeepsValuesAndZeroesNewOnes) {
  face_with_edges(cad, 1, 1);
  quorvane_cad_face_t *face = nullptr;
  ASSERT_EQ(quorvane_cad_get_face(cad, 1, &face), 0);
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  quorvane_dcad_edge_discretization_t *d = nullptr;
  ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, edge_of(face, 1), &d), 0);
  int n = -1;
  ASSERT_EQ(quorvane_dcad_edge_discretization_get_vertex_count(d, &n), 0);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_count(d, 3), 0);
  for (int i = 1; i <= 3; ++i) {
    // Each component differs, so mixed-up arrays or offsets would show: vertex 2 gets uv (2.5,
    // -2.5) and xyz (2, 4, 6).
    const double uv[2] = {i + 0.5, -i - 0.5}, xyz[3] = {1.0 * i, 2.0 * i, 3.0 * i};
    ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_coordinates(d, i, 0.1 * i, uv, xyz), 0);
    ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_tag(d, i, 10 * i), 0);
  }
  // Null uv and xyz leave the stored values alone; vertex 2 changes its t from 0.2 to 7 and keeps
  // the rest.
  ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_coordinates(d, 2, 7.0, nullptr, nullptr), 0);
  ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_count(d, 5), 0);
  for (int i = 1; i <= 5; ++i) {
    // Outputs start at -1 so that the zeros expected for vertices 4 and 5 must come from the call.
    double t = -1, uv[2] = {-1, -1}, xyz[3] = {-1, -1, -1};
    int tag = -1;
    ASSERT_EQ(quorvane_dcad_edge_discretization_get_vertex_coordinates(d, i, &t, uv, xyz), 0);
    ASSERT_EQ(quorvane_dcad_edge_discretization_get_vertex_tag(d, i, &tag), 0);
    if (i <= 3) {
      EXPECT_DOUBLE_EQ(t, i == 2 ? 7.0 : 0.1 * i);
      EXPECT_EQ(uv[0], i + 0.5);
      EXPECT_EQ(uv[1], -i - 0.5);
      EXPECT_EQ(xyz[2], 3.0 * i);
      EXPECT_EQ(tag, 10 * i);
    } else {
      EXPECT_EQ(t, 0);
      EXPECT_EQ(uv[0], 0);
      EXPECT_EQ(xyz[0], 0);
      EXPECT_EQ(tag, 0);
    }
  }
  EXPECT_EQ(quorvane_dcad_edge_discretization_get_vertex_coordinates(d, 1, nullptr, nullptr, nullptr), 0);
  // Valid indices run from 1 to the count, now 5, so 6 and 0 are both refused. A count of 0 is
  // accepted, a negative one is not.
  EXPECT_EQ(quorvane_dcad_edge_discretization_get_vertex_coordinates(d, 6, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(quorvane_dcad_edge_discretization_set_vertex_tag(d, 0, 1), -1);
  EXPECT_EQ(quorvane_dcad_edge_discretization_set_vertex_count(d, -1), -1);
  ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_count(d, 0), 0);
  ASSERT_EQ(quorvane_dcad_edge_discretization_get_vertex_count(d, &n), 0);
  EXPECT_EQ(n, 0);

  int any = -1;
  ASSERT_EQ(quorvane_dcad_edge_discretization_set_property(d, 4), 0);
  // Properties are bits, and a query answers 1 when any bit is shared: 6 is 4 + 2 and meets the
  // stored 4, whereas 1 shares nothing with it.
  ASSERT_EQ(quorvane_dcad_edge_discretization_query_property(d, 6, &any), 0);
  EXPECT_EQ(any, 1);
  ASSERT_EQ(quorvane_dcad_edge_discretization_query_property(d, 1, &any), 0);
  EXPECT_EQ(any, 0);
  EXPECT_EQ(quorvane_dcad_edge_discretization_query_property(d, 1, nullptr), -1);
  EXPECT_EQ(quorvane_dcad_edge_discretization_set_property(nullptr, 1), -1);
  quorvane_dcad_delete(dcad);
}

TEST_F(DcadFixture, WireDiscretisationsWithoutUv) {
  quorvane_cad_wire_t *w = wire(cad, 4);
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  quorvane_dcad_wire_discretization_t *d = nullptr;
  ASSERT_EQ(quorvane_dcad_get_wire_discretization(dcad, w, &d), 0);
  // The count has to cover index 2 before that vertex can be written.
  ASSERT_EQ(quorvane_dcad_wire_discretization_set_vertex_count(d, 2), 0);
  const double xyz[3] = {4, 5, 6};
  ASSERT_EQ(quorvane_dcad_wire_discretization_set_vertex_coordinates(d, 2, 0.5, xyz), 0);
  double t = 0, out[3] = {};
  ASSERT_EQ(quorvane_dcad_wire_discretization_get_vertex_coordinates(d, 2, &t, out), 0);
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(out[1], 5);
  ASSERT_EQ(quorvane_dcad_wire_discretization_set_property(d, 1), 0);
  int any = 0;
  ASSERT_EQ(quorvane_dcad_wire_discretization_query_property(d, 1, &any), 0);
  EXPECT_EQ(any, 1);
  quorvane_dcad_delete(dcad);
}

TEST(DcadMemory, FailuresLeaveNothingBehind) {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Both handles live outside the lambdas so that the cleanup can release whatever a run managed
  // to create.
  quorvane_context_t *context = nullptr;
  quorvane_dcad_t *dcad = nullptr;
  qv_test::for_each_allocation_failure(
      [&] {
        context = quorvane_context_new();
        // Each step runs only if the previous one succeeded, so a failure anywhere ends in a null
        // edge and an early return.
        quorvane_cad_t *cad = context ? quorvane_cad_new(context) : nullptr;
        quorvane_cad_face_t *face = cad ? quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane) : nullptr;
        const double a[2] = {0, 0}, b[2] = {1, 0};
        quorvane_cad_edge_t *edge = face ? quorvane_cad_edge_new_segment(face, 1, a, b) : nullptr;
        if (!edge) return;
        dcad = quorvane_dcad_new(cad);
        if (!dcad) return;
        quorvane_dcad_edge_discretization_t *d = nullptr;
        const int status = quorvane_dcad_get_edge_discretization(dcad, edge, &d);
        EXPECT_TRUE(status == 0 || status == -5);
        // Success and a non-null result must go together; a failed request may not hand back a
        // pointer.
        EXPECT_EQ(status == 0, d != nullptr);
        if (d) {
          const int resized = quorvane_dcad_edge_discretization_set_vertex_count(d, 4);
          EXPECT_TRUE(resized == 0 || resized == -5);
          int n = -1;
          quorvane_dcad_edge_discretization_get_vertex_count(d, &n);
          // A failed resize must leave the old count, 0, and not a half-applied 4.
          EXPECT_EQ(n, resized == 0 ? 4 : 0);
        }
      },
      [&] {
        // The discrete CAD goes before the context that holds its model. Resetting dcad matters
        // because a run that returns before assigning it would otherwise have the previous run's
        // pointer deleted again.
        quorvane_dcad_delete(dcad);
        dcad = nullptr;
        quorvane_context_delete(context);
        context = nullptr;
      });
}

}  // namespace
