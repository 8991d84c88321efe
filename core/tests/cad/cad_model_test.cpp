/*
 * Checks how a model owns its entities and when it is freed. Entities hold their model through
 * reference counts, so a model outlives its own handle until the last entity handle goes or the
 * context is deleted. The tests build models, release handles in different orders, and compare the
 * DeleteLog and the live block count with the state before. Further tests cover tag flags, array
 * growth, composite tags and building under failing allocations. The internal header is included
 * because a few checks read model fields directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "core/src/cad/cad_internal.h"
#include "testing/cad_shapes.h"
#include "quorvane.h"

using cad_test::DeleteLog;

namespace {

// Supplies a context but no model, since the tests differ in how many models they create and when
// they delete them. Models left over are freed by TearDown through the context, while the plane
// member is still alive.
struct ModelFixture : ::testing::Test {
  void SetUp() override {
    DeleteLog::calls().clear();
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override { quorvane_context_delete(context); }
  quorvane_context_t *context = nullptr;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
};

// The straight line (t, 0) with constant derivative (1, 0). Outputs may be null, and the second
// derivative is left unwritten.
int line_curve(double t, double uv[2], double uv_t[2], double uv_tt[2], void *) {
  if (uv) uv[0] = t, uv[1] = 0;
  if (uv_t) uv_t[0] = 1, uv_t[1] = 0;
  return 0;
}

}  // namespace

TEST_F(ModelFixture, NewModelReadsEmpty) {
  EXPECT_EQ(quorvane_cad_new(nullptr), nullptr);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  ASSERT_NE(cad, nullptr);
  int n = -1;
  for (auto count : {quorvane_cad_get_face_count, quorvane_cad_get_wire_count, quorvane_cad_get_polygonal_face_count}) {
    // Reset before each getter, so a 0 left by the previous one cannot pass for an answer.
    n = -1;
    EXPECT_EQ(count(cad, &n), 0);
    EXPECT_EQ(n, 0);
  }
  // A recognisable non-null address that is compared but not dereferenced. It shows that a failed
  // lookup leaves the output alone; index 0 fails just like index 1 because entities count from 1.
  auto *sentinel = reinterpret_cast<quorvane_cad_face_t *>(&n);
  quorvane_cad_face_t *f = sentinel;
  EXPECT_EQ(quorvane_cad_get_face(cad, 1, &f), -1);
  EXPECT_EQ(quorvane_cad_get_face(cad, 0, &f), -1);
  EXPECT_EQ(f, sentinel);
  for (auto flag : {quorvane_cad_get_use_vtag, quorvane_cad_get_use_etag, quorvane_cad_get_use_ftag,
                    quorvane_cad_get_thread_safety}) {
    n = -1;
    EXPECT_EQ(flag(cad, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(flag(nullptr, &n), -1);
  }
  quorvane_context_t *got = nullptr;
  EXPECT_EQ(quorvane_cad_get_context(cad, &got), 0);
  EXPECT_EQ(got, context);
  EXPECT_EQ(quorvane_cad_get_context(nullptr, &got), -1);
  // Here a failed call clears its output, unlike the face lookup above, which keeps the caller's
  // value.
  EXPECT_EQ(got, nullptr);

  auto *buffer = static_cast<unsigned char *>(quorvane_cad_calloc_generic_buffer(cad));
  ASSERT_NE(buffer, nullptr);
  // The buffer of a model without a tag system must provide at least 35 zeroed bytes.
  for (int i = 0; i < 35; ++i) EXPECT_EQ(buffer[i], 0);
  quorvane_cad_free_generic_buffer(buffer);
  EXPECT_EQ(quorvane_cad_calloc_generic_buffer(nullptr), nullptr);

  // The setting is stored as a truth value, so 5 reads back as 1.
  EXPECT_EQ(quorvane_cad_set_thread_safety(cad, 5), 0);
  EXPECT_EQ(quorvane_cad_get_thread_safety(cad, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(quorvane_cad_set_thread_safety(cad, 0), 0);
  EXPECT_EQ(quorvane_cad_get_thread_safety(cad, &n), 0);
  EXPECT_EQ(n, 0);
  // Merging succeeds on a model without any edges.
  EXPECT_EQ(quorvane_cad_merge_edges(cad), 0);
}

// With no entities, nothing else holds the model, so its blocks are returned by the delete itself
// and do not wait for the context.
TEST_F(ModelFixture, DeletingAnEmptyModelFreesItAtOnce) {
  const long before = qv_test::live_blocks();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  ASSERT_NE(cad, nullptr);
  quorvane_cad_delete(cad);
  EXPECT_EQ(qv_test::live_blocks(), before);
  quorvane_cad_delete(nullptr);
}

// Every order of deleting the model and its entities frees each object
// exactly once, when the last reference goes.
TEST_F(ModelFixture, EveryDeletionOrderFreesOnce) {
  // A step releases one handle, except kFaceClone, which takes an extra reference on the face. An
  // order that contains it must therefore list kFace twice, or the model would not be freed.
  enum Step { kModel, kFace, kEdge, kWire, kPolygon, kFaceClone };
  const std::vector<std::vector<Step>> orders = {
      {kModel, kFace, kEdge, kWire, kPolygon},
      {kEdge, kFace, kWire, kPolygon, kModel},
      {kFace, kModel, kPolygon, kEdge, kWire},
      {kFaceClone, kWire, kModel, kFace, kEdge, kPolygon, kFace},
  };
  for (const auto &order : orders) {
    DeleteLog::calls().clear();
    const long before = qv_test::live_blocks();
    quorvane_cad_t *cad = quorvane_cad_new(context);
    int face_data = 1, edge_data = 2;
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
    ASSERT_NE(face, nullptr);
    quorvane_cad_face_set_delete_function(face, DeleteLog::record);
    quorvane_cad_face_set_uid(face, face_data);
    // The edge's log entry is the address of edge_data, which tells it apart from the face's
    // entry, the plane.
    quorvane_cad_edge_t *edge = quorvane_cad_edge_new(face, 1, 0, 1, line_curve, &edge_data);
    ASSERT_NE(edge, nullptr);
    quorvane_cad_edge_set_delete_function(edge, DeleteLog::record);
    quorvane_cad_face_set_delete_function(face, DeleteLog::record);
    // The face's user data is the plane; record it by that address.
    const double square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const double ends[6] = {0, 0, 0, 1, 1, 1};
    quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 1, 2, ends);
    quorvane_cad_polygonal_face_t *polygon = quorvane_cad_polygonal_face_new(cad, 1, 4, square);
    ASSERT_NE(wire, nullptr);
    ASSERT_NE(polygon, nullptr);
    for (size_t i = 0; i < order.size(); ++i) {
      // Runs before each step, so it covers the effect of the steps before it. In the second order
      // the edge handle goes first, yet the edge's delete function must wait until the model
      // handle goes last.
      EXPECT_TRUE(DeleteLog::calls().empty()) << "freed before the last reference, step " << i;
      switch (order[i]) {
        case kModel: quorvane_cad_delete(cad); break;
        case kFace: quorvane_cad_face_delete(face); break;
        case kEdge: quorvane_cad_edge_delete(edge); break;
        case kWire: quorvane_cad_wire_delete(wire); break;
        case kPolygon: quorvane_cad_polygonal_face_delete(polygon); break;
        // Cloning returns the same pointer with one more reference; it does not make a second
        // face.
        case kFaceClone: EXPECT_EQ(quorvane_cad_face_clone(face), face); break;
      }
    }
    // Edges go before their face.
    EXPECT_EQ(DeleteLog::calls(), (std::vector<void *>{&edge_data, &plane}));
    // Compared while the context still exists, so the memory was returned by the last handle and
    // not by deleting the context.
    EXPECT_EQ(qv_test::live_blocks(), before);
  }
}

// A model never deleted is freed with its context: its attached objects
// first, then its entities.
TEST(CadModel, ContextFreesAForgottenModel) {
  // This test does not use the fixture, so it must empty the shared log itself.
  DeleteLog::calls().clear();
  const long before = qv_test::live_blocks();
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  cad_test::Cylinder cylinder{2};
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
  quorvane_cad_face_set_delete_function(face, DeleteLog::record);
  int attached = 0;
  ASSERT_EQ(quorvane_cad_attach_object(cad, &attached, DeleteLog::record), 0);
  // A refused attach must not take the object over. The exact log at the end shows a single
  // release of it.
  EXPECT_EQ(quorvane_cad_attach_object(nullptr, &attached, DeleteLog::record), -1);
  const double uv[4] = {0, 0, 1, 1};
  ASSERT_NE(quorvane_cad_edge_new_newton1(face, 1, 2, uv, nullptr), nullptr);
  ASSERT_NE(quorvane_cad_wire_new_newton1(cad, 1, 2, (const double[6]){0, 0, 0, 1, 0, 0}), nullptr);
  ASSERT_NE(quorvane_cad_vertex_new(cad, 3, (const double[3]){1, 2, 3}), nullptr);
  quorvane_cad_delete(cad);  // the face still holds the model
  EXPECT_TRUE(DeleteLog::calls().empty());
  quorvane_context_delete(context);
  // The attached object comes before the face's data. The edge, wire and vertex add no entries
  // because no delete function was set on them.
  EXPECT_EQ(DeleteLog::calls(), (std::vector<void *>{&attached, &cylinder}));
  EXPECT_EQ(qv_test::live_blocks(), before);
}

// An affine image in the same model as its source releases its reference on
// the source while the model is being freed; both records are still alive.
TEST(CadModel, ModelWithAffineImagesIsFreedCleanly) {
  const long before = qv_test::live_blocks();
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  cad_test::Sphere sphere{1};
  quorvane_cad_face_t *source = quorvane_cad_face_new(cad, 1, cad_test::sphere_surface, &sphere);
  const double scale[2] = {2, 3}, shift[2] = {1, -1};
  // The source is passed without a clone, so the image takes over the test's handle. The pointer
  // may still be used below because the image keeps the source alive.
  quorvane_cad_face_t *image = quorvane_cad_face_new_pafftrans(cad, source, 2, scale, shift, 0, 1);
  ASSERT_NE(image, nullptr);
  quorvane_cad_edge_t *edge = quorvane_cad_edge_new_segment(source, 1, (const double[2]){0, 0}, (const double[2]){1, 0});
  // The edge handle passes to the affine edge in the same way, so one model now holds references
  // between its own faces and between its own edges.
  ASSERT_NE(quorvane_cad_edge_new_afftrans(image, edge, 2, scale, shift), nullptr);
  // A copy of the image holds one more reference on the source.
  quorvane_cad_face_t *copy = quorvane_cad_face_new_copy(image);
  ASSERT_NE(copy, nullptr);
  // Gives back just the reference that the copy took; the image's own one remains for the context
  // to release.
  quorvane_cad_face_delete(copy);
  quorvane_context_delete(context);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

// Attaching a face of no model hands all its references to the model, so the
// model outlives every handle the application still holds.
TEST_F(ModelFixture, AttachCarriesTheFacesReferences) {
  const long before = qv_test::live_blocks();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
  quorvane_cad_face_t *copy = quorvane_cad_face_new_copy(face);
  ASSERT_NE(copy, nullptr);
  // Starting from a real model pointer proves that the getter writes null for a face of no model.
  quorvane_cad_t *owner = cad;
  EXPECT_EQ(quorvane_cad_face_get_cad(copy, &owner), 0);
  EXPECT_EQ(owner, nullptr);
  // This edge is added before the attach, so its handle is among the references that the model
  // must take over along with the face's own.
  quorvane_cad_edge_t *edge = quorvane_cad_edge_new(copy, 1, 0, 1, line_curve, nullptr);
  ASSERT_NE(edge, nullptr);
  // Set on the copy after it was made, so the model's first face has no delete function. Both
  // faces share the plane, and the count of 1 at the end therefore belongs to the copy.
  quorvane_cad_face_set_delete_function(copy, DeleteLog::record);
  EXPECT_EQ(quorvane_cad_face_attach(copy, nullptr), -1);
  ASSERT_EQ(quorvane_cad_face_attach(copy, cad), 0);
  EXPECT_EQ(quorvane_cad_face_attach(copy, cad), -1);  // owned already
  EXPECT_EQ(quorvane_cad_face_get_cad(copy, &owner), 0);
  EXPECT_EQ(owner, cad);
  int n = 0;
  quorvane_cad_get_face_count(cad, &n);
  EXPECT_EQ(n, 2);
  // Three handles go first: the model, the first face and the edge. The copy's handle alone must
  // keep the model alive, and releasing it frees everything while the context still exists.
  quorvane_cad_delete(cad);
  quorvane_cad_face_delete(face);
  quorvane_cad_edge_delete(edge);
  EXPECT_TRUE(DeleteLog::calls().empty());
  quorvane_cad_face_delete(copy);
  EXPECT_EQ(DeleteLog::count(&plane), 1);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

TEST_F(ModelFixture, TagSettersMarkTheirFlagOnly) {
  // The set function builds an entity in a fresh model and tags it. The three numbers are the
  // flags expected afterwards.
  struct Case {
    const char *name;
    std::function<void(quorvane_cad_t *)> set;
    int vtag, etag, ftag;
  };
  const double uv[2] = {0.5, 0.5};
  // Extremity and point tags raise the vertex flag, edge and wire tags share the edge flag, and a
  // polygonal face raises none of the three.
  const std::vector<Case> cases = {
      {"edge tag",
       [&](quorvane_cad_t *cad) {
         auto *f = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
         quorvane_cad_edge_set_tag(quorvane_cad_edge_new(f, 1, 0, 1, line_curve, nullptr), 4);
       },
       0, 1, 0},
      {"face tag",
       [&](quorvane_cad_t *cad) {
         quorvane_cad_face_set_tag(quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane), 4);
       },
       0, 0, 1},
      {"point tag",
       [&](quorvane_cad_t *cad) {
         auto *f = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
         quorvane_cad_point_set_tag(quorvane_cad_point_new(f, 1, uv), 4);
       },
       1, 0, 0},
      {"edge extremity tags",
       [&](quorvane_cad_t *cad) {
         auto *f = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
         quorvane_cad_edge_set_extremities_tag(quorvane_cad_edge_new(f, 1, 0, 1, line_curve, nullptr), 1, 2);
       },
       1, 0, 0},
      {"wire tag", [](quorvane_cad_t *cad) { quorvane_cad_wire_set_tag(quorvane_cad_wire_new(cad, 1, 0, 1, nullptr, nullptr), 3); },
       0, 1, 0},
      {"wire extremity tags",
       [](quorvane_cad_t *cad) {
         quorvane_cad_wire_set_extremities_tag(quorvane_cad_wire_new(cad, 1, 0, 1, nullptr, nullptr), 3, 4);
       },
       1, 0, 0},
      {"polygonal face tag",
       [](quorvane_cad_t *cad) {
         const double xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
         quorvane_cad_polygonal_face_set_tag(quorvane_cad_polygonal_face_new(cad, 1, 3, xyz), 3);
       },
       0, 0, 0},
  };
  for (const Case &c : cases) {
    // A new model for each case keeps a flag raised by one setter from hiding a miss in the next.
    // The fixture's context frees these models.
    quorvane_cad_t *cad = quorvane_cad_new(context);
    c.set(cad);
    int v = -1, e = -1, f = -1;
    quorvane_cad_get_use_vtag(cad, &v);
    quorvane_cad_get_use_etag(cad, &e);
    quorvane_cad_get_use_ftag(cad, &f);
    EXPECT_EQ(v, c.vtag) << c.name;
    EXPECT_EQ(e, c.etag) << c.name;
    EXPECT_EQ(f, c.ftag) << c.name;
  }
}

TEST_F(ModelFixture, EntityArraysDoubleWhenFull) {
  quorvane_cad_t *cad = quorvane_cad_new(context);
  std::vector<quorvane_cad_face_t *> faces;
  // 129 is one more than 128, so the last face forces the array to grow to 256 entries.
  for (int i = 1; i <= 129; ++i) faces.push_back(quorvane_cad_face_new(cad, i, cad_test::plane_surface, &plane));
  EXPECT_EQ(cad->faces.capacity, 256);
  int n = 0;
  quorvane_cad_get_face_count(cad, &n);
  ASSERT_EQ(n, 129);
  for (int i = 1; i <= 129; ++i) {
    quorvane_cad_face_t *f = nullptr;
    ASSERT_EQ(quorvane_cad_get_face(cad, i, &f), 0);
    // Growth must keep both the order and the entity addresses, since applications hold on to
    // these pointers.
    EXPECT_EQ(f, faces[i - 1]);
  }
  EXPECT_EQ(quorvane_cad_get_face(cad, 130, &faces[0]), -1);

  // Wires have their own capacity: the twelfth exceeds 11 and the array doubles to 22.
  for (int i = 1; i <= 12; ++i) ASSERT_NE(quorvane_cad_wire_new(cad, i, 0, 1, nullptr, nullptr), nullptr);
  EXPECT_EQ(cad->wires.capacity, 22);
  quorvane_cad_wire_t *w = nullptr;
  // The twelfth wire is the one that triggered the growth, so reading its id back shows that it
  // was stored in the enlarged array.
  ASSERT_EQ(quorvane_cad_get_wire(cad, 12, &w), 0);
  int id = 0;
  quorvane_cad_wire_get_id(w, &id);
  EXPECT_EQ(id, 12);
}

// Building a whole model with any one allocation failing leaves nothing
// behind once the context is deleted.
TEST(CadModel, AllocationFailuresLeaveNothingBehind) {
  // Declared outside both functions because the first builds into it and the second deletes it. If
  // creating the context fails it is null, and the cleanup passes that null on.
  quorvane_context_t *context = nullptr;
  static cad_test::Cylinder cylinder{1};
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        context = quorvane_context_new();
        // The early returns stop where nothing further can be built. Later results may be null
        // too, and many of them are deliberately passed on to see that the library copes.
        if (!context) return;
        quorvane_cad_t *cad = quorvane_cad_new(context);
        if (!cad) return;
        quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
        if (!face) return;
        const double uv[6] = {0, 0, 1, 0, 1, 1}, xyz[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        quorvane_cad_face_add_original_id(face, 7);
        quorvane_cad_point_new(face, 1, uv);
        quorvane_cad_edge_t *line = quorvane_cad_edge_new_newton1(face, 1, 3, uv, xyz);
        quorvane_cad_edge_t *fd = quorvane_cad_edge_new0(face, 2, 0, 1, line_curve, nullptr);
        quorvane_cad_edge_t *segment = quorvane_cad_edge_new_segment(nullptr, 3, uv, uv + 2);
        // A segment made without a face belongs to the caller until the attach succeeds. After a
        // failed attach the context does not know of it, so it has to be deleted here.
        if (segment && quorvane_cad_edge_attach(segment, face) != 0) quorvane_cad_edge_delete(segment);
        // The same edge appears twice, and an entry may be null when an earlier allocation failed.
        quorvane_cad_edge_t *ea[3] = {line, line, fd};
        const double p[3] = {0, 1, 0};
        quorvane_cad_edge_new_newton1_with_ea(face, 4, 3, uv, nullptr, ea, p);
        if (line) {
          quorvane_cad_edge_set_support_vertex_count(line, 2);
          quorvane_cad_edge_t *copy = quorvane_cad_edge_new_copy(line);
          if (copy) quorvane_cad_edge_set_support_vertex(copy, 1, 0.5, uv, xyz);
          // Runs even when the copy failed, so deleting a null edge must do nothing.
          quorvane_cad_edge_delete(copy);
          quorvane_cad_edge_t *image = quorvane_cad_edge_new_afftrans(face, quorvane_cad_edge_clone(line), 5,
                                                                      (const double[2]){2, 2}, (const double[2]){0, 0});
          // On failure the cloned reference stays with the caller. This delete gives back that one
          // and leaves the reference from creating the line in place.
          if (!image) quorvane_cad_edge_delete(line);
        }
        quorvane_cad_face_t *source = quorvane_cad_face_clone(face);
        // Same rule as for the edge image: a successful call takes over the reference, and a
        // failed one leaves it to be released here.
        if (!quorvane_cad_face_new_pafftrans(cad, source, 2, (const double[2]){2, 2}, (const double[2]){1, 1}, 0, 1))
          quorvane_cad_face_delete(source);
        quorvane_cad_face_t *copy = quorvane_cad_face_new_copy(face);
        quorvane_cad_face_delete(copy);
        quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 1, 3, xyz);
        quorvane_cad_wire_get_support_vertices(wire, nullptr, nullptr, nullptr);
        quorvane_cad_wire_t *wire_copy = quorvane_cad_wire_new_copy(wire);
        // Until it is attached, a wire copy belongs to no model, so the context would not free it.
        if (wire_copy && quorvane_cad_wire_attach(wire_copy, cad) != 0) quorvane_cad_wire_delete(wire_copy);
        quorvane_cad_vertex_new(cad, 5, xyz);
        quorvane_cad_polygonal_face_new(cad, 1, 3, xyz);
        void *object = quorvane_calloc(1, 8);
        // The model becomes responsible for the object once the attach succeeds, and frees it with
        // the given function. After a failure the object is still the caller's.
        if (object && quorvane_cad_attach_object(cad, object, quorvane_free) != 0) quorvane_free(object);
      },
      [&] {
        quorvane_context_delete(context);
        context = nullptr;
      });
  // The lower bound guards against a body that gives up early and so tries few allocations.
  EXPECT_GT(failures, 30);
}

TEST_F(ModelFixture, CompositeTagsThroughTheTagSystem) {
  quorvane_cad_t *cad = quorvane_cad_new(context);
  int n = -1, tags[8] = {-1, -1};
  // Without a tag system a tag stands for itself: 7 is defined as the one-element list {7}, and
  // the list of composites is empty.
  EXPECT_EQ(quorvane_cad_get_composite_tag_definition(cad, 7, &n, tags), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(tags[0], 7);
  EXPECT_EQ(quorvane_cad_get_composite_tag_list(cad, &n, tags), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(tags[0], 0);
  EXPECT_EQ(quorvane_cad_get_composite_tag_list(cad, nullptr, tags), -1);
  EXPECT_EQ(quorvane_cad_get_composite_tag_definition(nullptr, 7, &n, tags), -1);
  // A non-null start value proves that the getter writes null when no tag system is set.
  quorvane_tag_system_t *got = reinterpret_cast<quorvane_tag_system_t *>(&n);
  EXPECT_EQ(quorvane_cad_get_tag_system(cad, &got), 0);
  EXPECT_EQ(got, nullptr);

  // The model owns its tag system; a replaced one is freed (LSan checks).
  ASSERT_EQ(quorvane_cad_set_tag_system(cad, quorvane_tag_system_new(4)), 0);
  quorvane_tag_system_t *ts = quorvane_tag_system_new(4);
  ASSERT_EQ(quorvane_cad_set_tag_system(cad, ts), 0);
  // Setting the system that the model already owns must not free it, since ts is used right after
  // this.
  ASSERT_EQ(quorvane_cad_set_tag_system(cad, ts), 0);
  for (int base : {1, 2, 4}) quorvane_tag_system_add_base_tag(ts, base);
  const int set[3] = {1, 2, 4};
  int composite = 0;
  // The three base tags are combined into one new tag, and its definition must give all three
  // back.
  ASSERT_EQ(quorvane_tag_system_get_composite_tag(ts, set, 3, &composite), 0);
  EXPECT_EQ(quorvane_cad_get_composite_tag_definition(cad, composite, &n, tags), 0);
  EXPECT_EQ(n, 3);
  // With a tag system present, an unknown tag gives status 1, which is distinct from the -1 for a
  // null model. It no longer stands for itself as 7 did above.
  EXPECT_EQ(quorvane_cad_get_composite_tag_definition(cad, 99, &n, tags), 1);
  EXPECT_EQ(quorvane_cad_get_composite_tag_list(cad, &n, tags), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(tags[0], composite);
  EXPECT_EQ(quorvane_cad_get_tag_system(cad, &got), 0);
  EXPECT_EQ(got, ts);
  // The generic buffer is large enough for the tag system's lists too.
  int many[12];
  // Fills the array and registers the base tag in one expression, giving the tags 100 to 111.
  for (int i = 0; i < 12; ++i) quorvane_tag_system_add_base_tag(ts, many[i] = 100 + i);
  ASSERT_EQ(quorvane_tag_system_get_composite_tag(ts, many, 12, &composite), 0);
  // Requested after the twelve-tag composite exists, so that the buffer can be sized for it.
  void *buffer = quorvane_cad_calloc_generic_buffer(cad);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(quorvane_cad_get_composite_tag_definition(cad, composite, &n, static_cast<int *>(buffer)), 0);
  EXPECT_EQ(n, 12);  // 48 bytes, past the 35 of the plain buffer
  quorvane_cad_free_generic_buffer(buffer);
  // Both tables exist although this test sets no periodicity.
  EXPECT_NE(cad->face_periodicity_table, nullptr);
  EXPECT_NE(cad->point_periodicity_table, nullptr);
}

// A face or a polyline edge of one model that holds entities of another
// model: whichever model was created first, and whether the context or the
// application lets go first, each model is freed exactly once.
TEST(CadModel, ModelsHoldingEachOthersEntitiesAreFreedOnce) {
  // The holder says which entity reaches into the other model: an affine face holds its source
  // face, and a polyline edge holds the edges it was built from.
  enum class Holder { affine_face, polyline_edge };
  enum class Teardown { context_first, models_first, every_handle };
  struct Case {
    Holder holder;
    bool holder_model_first;
    Teardown teardown;
  };
  // Two holders, two creation orders and three teardowns give 12 cases.
  std::vector<Case> cases;
  for (Holder holder : {Holder::affine_face, Holder::polyline_edge})
    for (bool holder_first : {false, true})
      for (Teardown teardown : {Teardown::context_first, Teardown::models_first, Teardown::every_handle})
        cases.push_back({holder, holder_first, teardown});
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "holder " << static_cast<int>(c.holder) << ", holder model first " << c.holder_model_first
                 << ", teardown " << static_cast<int>(c.teardown));
    DeleteLog::calls().clear();
    const long before = qv_test::live_blocks();
    quorvane_context_t *context = quorvane_context_new();
    quorvane_cad_t *holder_model = c.holder_model_first ? quorvane_cad_new(context) : nullptr;
    quorvane_cad_t *source_model = quorvane_cad_new(context);
    // Created second when the case asks for it, so the context meets the two models in either
    // order.
    if (!holder_model) holder_model = quorvane_cad_new(context);
    quorvane_cad_face_t *source = quorvane_cad_face_new(source_model, 1, cad_test::plane_surface, &plane);
    ASSERT_NE(source, nullptr);
    // Only the source face gets a delete function, so the count for the plane tells how often the
    // source model's contents were freed, even where the holder's face uses the same plane.
    quorvane_cad_face_set_delete_function(source, DeleteLog::record);
    std::vector<std::function<void()>> handles;  // what the application still holds
    if (c.holder == Holder::affine_face) {
      // The image takes over the handle on its source.
      quorvane_cad_face_t *image = quorvane_cad_face_new_pafftrans(
          holder_model, source, 2, (const double[2]){2, 2}, (const double[2]){0, 0}, 0, 0);
      ASSERT_NE(image, nullptr);
      handles.push_back([image] { quorvane_cad_face_delete(image); });
    } else {
      quorvane_cad_edge_t *e1 = quorvane_cad_edge_new(source, 1, 0, 1, line_curve, nullptr);
      quorvane_cad_edge_t *e2 = quorvane_cad_edge_new(source, 2, 0, 1, line_curve, nullptr);
      quorvane_cad_face_t *face = quorvane_cad_face_new(holder_model, 3, cad_test::plane_surface, &plane);
      const double uv[6] = {0, 0, 1, 0, 1, 1}, p[3] = {0, 1, 1};
      // Repeating e1 makes the polyline refer to one edge from two places, so what it takes and
      // what it releases must balance for duplicates too.
      quorvane_cad_edge_t *const originals[3] = {e1, e1, e2};
      quorvane_cad_edge_t *line =
          quorvane_cad_edge_new_newton1_with_ea(face, 4, 3, uv, nullptr, originals, p);
      ASSERT_NE(line, nullptr);
      // The polyline took references of its own.
      quorvane_cad_edge_delete(e1);
      quorvane_cad_edge_delete(e2);
      // With these handles returned, the source model is kept by its own handle and by the
      // polyline in the other model.
      quorvane_cad_face_delete(source);
      handles.push_back([face] { quorvane_cad_face_delete(face); });
      handles.push_back([line] { quorvane_cad_edge_delete(line); });
    }
    // In the context-first case no handle is returned at all, and the context must free both
    // models in spite of the counts still open.
    if (c.teardown != Teardown::context_first) {
      quorvane_cad_delete(source_model);
      quorvane_cad_delete(holder_model);
    }
    if (c.teardown == Teardown::every_handle) {
      // The handles run in this teardown alone. In the other two the context frees the entities,
      // and the pointers stored here must not be used afterwards.
      for (const auto &release : handles) release();
      EXPECT_EQ(DeleteLog::count(&plane), 1);  // freed without the context
    }
    quorvane_context_delete(context);
    // After every_handle the count was already 1, so the same value here shows that deleting the
    // context did not free the source a second time.
    EXPECT_EQ(DeleteLog::count(&plane), 1);
    EXPECT_EQ(qv_test::live_blocks(), before);
  }
}
