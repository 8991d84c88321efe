// The internal surface mesh: emitters, CAD locations and the location and
// intersection queries.

#include <gtest/gtest.h>

#include "testing/alloc_hook.h"
#include "plexura/tests/mesh_fixture.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh.h"

namespace {

using plexura_test::MeshTest;

// The two emitters differ in what arrives: the one with data sends code 8111 as 3000000 + 8111 =
// 3008111 under the sender "Plexura", the plain one leaves the code as given and signs "PLEXura".
TEST_F(MeshTest, EmittersSendersBandsAndData) {
  const int ints[2] = {4, 5};
  const double reals[1] = {2.5};
  EXPECT_EQ(pxr_mesh_message_data(mesh, 8111, ints, 2, reals, 1, "off\n"), 0);
  EXPECT_EQ(pxr_mesh_message(mesh, 8111, "plain\n"), 0);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[0].code, 3008111);
  EXPECT_EQ(recorder.messages[0].sender, "Plexura");
  EXPECT_EQ(recorder.messages[0].integers, (std::vector<int>{4, 5}));
  EXPECT_EQ(recorder.messages[0].reals, (std::vector<double>{2.5}));
  EXPECT_EQ(recorder.messages[1].code, 8111);
  EXPECT_EQ(recorder.messages[1].sender, "PLEXura");
  EXPECT_EQ(recorder.messages[1].description, "plain\n");

  // A failing data copy sends nothing and returns its status.
  EXPECT_EQ(pxr_mesh_message_data(mesh, 8111, ints, -1, nullptr, 0, "bad\n"), -1);
  // The integers are good here, so the refusal comes from the three reals announced with a null
  // array.
  EXPECT_EQ(pxr_mesh_message_data(mesh, 8111, ints, 1, nullptr, 3, "bad\n"), -1);
  EXPECT_EQ(recorder.messages.size(), 2u);

  // The callback's result comes back.
  recorder.status = 7;
  // The 7 set on the recorder travels through the callback and back out of the emitter. A null
  // mesh has no callback to ask and gives -1.
  EXPECT_EQ(pxr_mesh_message(mesh, 0, "x\n"), 7);
  EXPECT_EQ(pxr_mesh_message(nullptr, 0, "x\n"), -1);
}

// A null callback does not silence the mesh but puts it back on the callback and user data of its
// context. The user data tells the two apart: &marker for the test's own callback, &recorder for
// the one the fixture installed on the context.
TEST_F(MeshTest, NullCallbackTakesTheContexts) {
  auto other = [](quorvane_message_t *, void *) -> quorvane_status_t { return 3; };
  int marker = 0;
  ASSERT_EQ(pxr_mesh_set_message_callback(mesh, other, &marker), 0);
  EXPECT_EQ(mesh->base->message_user_data(), &marker);
  EXPECT_EQ(pxr_mesh_message(mesh, 0, "x\n"), 3);
  ASSERT_EQ(pxr_mesh_set_message_callback(mesh, nullptr, nullptr), 0);
  EXPECT_EQ(mesh->base->message_user_data(), &recorder);
  EXPECT_EQ(pxr_mesh_message(mesh, 0, "x\n"), 0);
  // Two messages were sent, but the first went to the other callback, which records nothing.
  EXPECT_EQ(recorder.messages.size(), 1u);

  auto stop = [](int *interrupt, void *) -> quorvane_status_t {
    *interrupt = 1;
    return 0;
  };
  ASSERT_EQ(pxr_mesh_set_interrupt_callback(mesh, stop, &marker), 0);
  // The cast turns the lambda, which captures nothing, into a plain function pointer, so that both
  // sides compare as the same type.
  EXPECT_EQ(reinterpret_cast<quorvane_interrupt_callback_t>(mesh->base->interrupt_callback()), static_cast<quorvane_interrupt_callback_t>(stop));
  ASSERT_EQ(pxr_mesh_set_interrupt_callback(mesh, nullptr, nullptr), 0);
  quorvane_interrupt_callback_t expected = nullptr;
  void *expected_data = nullptr;
  quorvane_context_get_interrupt_callback(context, &expected, &expected_data);
  EXPECT_EQ(reinterpret_cast<quorvane_interrupt_callback_t>(mesh->base->interrupt_callback()), expected);
  EXPECT_EQ(pxr_mesh_set_message_callback(nullptr, nullptr, nullptr), -1);
}

// One vertex on a CAD edge shared by two faces: a location on each face, on
// the edge; the conversion to the original CAD has run.
struct LocationTest : MeshTest {
  quorvane_cad_face_t *first = nullptr, *second = nullptr;
  quorvane_cad_edge_t *edge = nullptr;

  // The base set-up must run first, as it makes the context, the CAD model and the mesh used
  // below.
  void SetUp() override {
    MeshTest::SetUp();
    first = new_face(1);
    second = new_face(2);
    const double a[2] = {0, 0}, b[2] = {1, 0};
    edge = quorvane_cad_edge_new_segment(first, 1, a, b);
    ASSERT_NE(edge, nullptr);
    add_vertices({{0.5, 0}, {1, 0}, {0.5, 1}});
    // The parameters (3, 4) do not fit the position of vertex 1 on the plane. They only have to
    // differ from those on the first face, so that a query shows which location it read.
    const double uv1[2] = {0.5, 0}, uv2[2] = {3, 4};
    // The order of these three adds fixes the pool entries that the tests name by number: 0 is the
    // location on the first face, 1 the one on the edge, 2 the one on the second face.
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, 1, first, uv1), 0);
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_edge(mesh, 1, edge, 0.5), 0);
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, 1, second, uv2), 0);
    for (int k = 0; k < mesh->vertex_location_count; ++k) {
      pxr_vertex_location &l = mesh->vertex_locations[k];
      // The original fields are filled by hand with the current values, standing for a conversion
      // that leaves entity and parameters as they were.
      l.original_entity = l.cad_entity;
      l.original_parameters[0] = l.parameters[0];
      l.original_parameters[1] = l.parameters[1];
      // Only entry 2, on the second face, gets status 1. The queries hand this value back as
      // "exact", so it is 1 for the second face and 0 for the first.
      l.status = k == 2;
    }
  }

  // The output mesh itself is of no interest and is deleted at once. The call is made for what it
  // leaves in the internal mesh, without which the queries return -1.
  void build_output() {
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(pxr_mpp_get_output_mesh(mesh, &out), 0);
    quorvane_mesh_delete(out);
  }
};

TEST_F(LocationTest, CountsAndNthLocationsOfAVertex) {
  int count = -1;
  EXPECT_EQ(pxr_mesh_get_location_count_on_face(mesh, 1, &count), -1);  // no output yet
  build_output();
  // The four count queries share one signature, so a table of function pointers runs the same
  // argument checks on each. The expected counts follow from SetUp: two face locations, one edge
  // location, and none on a wire or a CAD vertex.
  const struct {
    int (*query)(pxr_mesh *, int, int *);
    int expected;
  } counts[] = {{pxr_mesh_get_location_count_on_face, 2},
                {pxr_mesh_get_location_count_on_edge, 1},
                {pxr_mesh_get_location_count_on_wire, 0},
                {pxr_mesh_get_location_count_on_vertex, 0}};
  for (const auto &c : counts) {
    ASSERT_EQ(c.query(mesh, 1, &count), 0);
    EXPECT_EQ(count, c.expected);
    EXPECT_EQ(c.query(mesh, 0, &count), -1);
    // The upper limit for a vertex number is the vertex count of the output, so one more than that
    // is refused.
    EXPECT_EQ(c.query(mesh, mesh->output_vertex_count + 1, &count), -1);
    EXPECT_EQ(c.query(mesh, 1, nullptr), -1);
    EXPECT_EQ(c.query(nullptr, 1, &count), -1);
  }

  quorvane_cad_face_t *face = nullptr;
  double uv[2] = {};
  int exact = -1;
  // The location number counts from 1 within one kind. Number 2 is the second face location of the
  // vertex, although the edge location was added between the two.
  ASSERT_EQ(pxr_mesh_get_location_on_face(mesh, 1, 2, &face, uv, &exact), 0);
  EXPECT_EQ(face, second);
  EXPECT_EQ(uv[0], 3.0);
  EXPECT_EQ(uv[1], 4.0);
  EXPECT_EQ(exact, 1);
  ASSERT_EQ(pxr_mesh_get_location_on_face(mesh, 1, 1, &face, uv, &exact), 0);
  EXPECT_EQ(face, first);
  EXPECT_EQ(exact, 0);
  // With two face locations, 3 lies past the end and 0 before the start.
  EXPECT_EQ(pxr_mesh_get_location_on_face(mesh, 1, 3, &face, uv, &exact), -1);
  EXPECT_EQ(pxr_mesh_get_location_on_face(mesh, 1, 0, &face, uv, &exact), -1);

  quorvane_cad_edge_t *found = nullptr;
  double t = 0;
  ASSERT_EQ(pxr_mesh_get_location_on_edge(mesh, 1, 1, &found, &t, &exact), 0);
  EXPECT_EQ(found, edge);
  EXPECT_EQ(t, 0.5);
  quorvane_cad_wire_t *wire = nullptr;
  EXPECT_EQ(pxr_mesh_get_location_on_wire(mesh, 1, 1, &wire, &t, &exact), -1);
  quorvane_cad_vertex_t *vertex = nullptr;
  EXPECT_EQ(pxr_mesh_get_location_on_vertex(mesh, 1, 1, &vertex, &exact), -1);
}

TEST_F(LocationTest, FaceRecordsAreMadeOncePerFaceAndTheMapGrows) {
  // These are entries of the vertex location pool, made in SetUp, and not vertex numbers.
  const int corners[3] = {0, 1, 2};
  std::vector<quorvane_cad_face_t *> faces;
  for (int f = 0; f < 21; ++f) faces.push_back(new_face(10 + f));
  // One element for each of the 21 faces, and a 22nd that uses the last face again to show that
  // its record is found and not made twice.
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 22), 0);
  for (int f = 0; f < 21; ++f)
    ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, f + 1, faces[f], corners), 0);
  EXPECT_EQ(mesh->face_records->keys->count, 21);
  EXPECT_EQ(mesh->face_records->keys->capacity, 41);
  EXPECT_GE(mesh->face_records->value_capacity, 21);
  ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, 22, faces[20], corners), 0);
  EXPECT_EQ(mesh->face_records->keys->count, 21);
  // Element locations are appended in call order, so entry 20 belongs to element 21 and entry 21
  // to element 22, both on faces[20].
  const pxr_element_location &a = mesh->element_locations[20], &b = mesh->element_locations[21];
  EXPECT_EQ(a.face_record, b.face_record);
  EXPECT_EQ(a.face_record->face, faces[20]);
  EXPECT_EQ(a.face_record->uv_tolerance, -1.0);
  EXPECT_EQ(b.element, 22);
}

TEST_F(LocationTest, QuadrangleHalvesAndSides) {
  // A quadrangle on vertices 1-4, stored as the two halves (0,1,2), (0,2,3).
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 4), 0);
  const double uv[2] = {0, 0};
  // All three vertices get the same parameters, which nothing in this test reads.
  for (int v = 2; v <= 4; ++v) ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, v, first, uv), 0);
  const int loc[4] = {0, 3, 4, 5};  // the face locations of corners 0..3 (vertices 1..4)
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
  set_element(1, {1, 2, 3, 4});
  // Both halves contain corners 0 and 2 and so share the diagonal. Stored in this order, they
  // become locations 0 and 1 of the element, and the halves below are named by these indices.
  const int lower[3] = {loc[0], loc[1], loc[2]}, upper[3] = {loc[0], loc[2], loc[3]};
  ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, 1, first, lower), 0);
  ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, 1, first, upper), 0);

  // A pair is two vertex numbers. half gives the index of the half with that side, then the other
  // one, or -1 twice for the diagonal. Sides count from 1 along the corners of the upper half,
  // vertices 1, 3 and 4: side 1 is 1-3, side 2 is 3-4 and side 3 is 4-1. The pair 1-2 is no side
  // of it, hence -1.
  const struct {
    int pair[2];
    int half[2];
    int side_in_upper;
  } cases[] = {
      {{3, 4}, {1, 0}, 2},    // side c2-c3 is in the second half
      {{1, 2}, {0, 1}, -1},   // side c0-c1 in the first
      {{1, 3}, {-1, -1}, 1},  // the diagonal lies in both
      {{4, 1}, {1, 0}, 3},
  };
  for (const auto &c : cases) {
    // The 9 is no valid answer, so an output that the call leaves unwritten fails the comparison.
    int half[2] = {9, 9}, side = 9;
    pxr_mesh_quadrangle_half(mesh, 1, c.pair, half);
    EXPECT_EQ(half[0], c.half[0]) << c.pair[0] << "-" << c.pair[1];
    EXPECT_EQ(half[1], c.half[1]) << c.pair[0] << "-" << c.pair[1];
    pxr_mesh_location_side(mesh, pxr_mesh_element(mesh, 1).locations[1], c.pair, &side);
    EXPECT_EQ(side, c.side_in_upper) << c.pair[0] << "-" << c.pair[1];
  }

  // A copy shares the face record and corners in new pool entries.
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  ASSERT_EQ(pxr_mesh_element_copy_locations(mesh, 2, 1), 0);
  const pxr_element &copy = pxr_mesh_element(mesh, 2);
  EXPECT_EQ(copy.location_count, 0);  // the caller sets the counts
  EXPECT_GE(copy.location_capacity, 3);
  const pxr_element_location &l = mesh->element_locations[copy.locations[1]];
  // Entries 0 and 1 are the halves of element 1, so the two copies land in entries 2 and 3.
  EXPECT_EQ(copy.locations[1], 3);
  EXPECT_EQ(l.corner_locations[2], loc[3]);
  // The copied entry still names element 1 as its owner. The copy call changes neither the owner
  // nor the count of element 2.
  EXPECT_EQ(l.element, 1);
  EXPECT_EQ(l.face_record, mesh->element_locations[1].face_record);
}

// Three vertices cover the cases: vertex 1 has several locations and is refused, vertex 2 has one
// on a curve and is refused, vertex 3 has one on a face and moves.
TEST_F(LocationTest, SingleLocationMovesOnlyAFaceVertex) {
  const double uv[2] = {0.25, 0.5}, xyz[3] = {0.25, 0.5, 0};
  EXPECT_EQ(pxr_mesh_vertex_set_single_location(mesh, 1, uv, xyz), -1);  // three locations
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_edge(mesh, 2, edge, 1.0), 0);
  EXPECT_EQ(pxr_mesh_vertex_set_single_location(mesh, 2, uv, xyz), -1);  // on a curve
  // Entry 3 is the location just added to vertex 2. Its parameter is still 1.0 and not 0.25, so
  // the refused call wrote nothing.
  EXPECT_EQ(mesh->vertex_locations[3].parameters[0], 1.0);
  const double start[2] = {0.5, 1};
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, 3, first, start), 0);
  ASSERT_EQ(pxr_mesh_vertex_set_single_location(mesh, 3, uv, xyz), 0);
  // Entry 4 is the only location of vertex 3. The move writes both the parameters and the
  // position.
  EXPECT_EQ(mesh->vertex_locations[4].parameters[1], 0.5);
  EXPECT_EQ(pxr_mesh_vertex(mesh, 3).xyz[0], 0.25);

  double found[2] = {};
  // The search starts at the given location, counted from 1, and returns the number of the match.
  // For vertex 1 the second face is location 3. A start at 4 is past the end and gives 0, meaning
  // none.
  EXPECT_EQ(pxr_mesh_vertex_find_face_location(mesh, 1, second, 1, found), 3);
  EXPECT_EQ(found[0], 3.0);
  EXPECT_EQ(pxr_mesh_vertex_find_face_location(mesh, 1, second, 4, found), 0);
}

TEST_F(LocationTest, IntersectingEntitiesAreOutputNumbers) {
  // A deleted triangle, a quadrangle and a triangle; an unwritten and a
  // tagged edge.
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 4), 0);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 3), 0);
  set_element(1, {1, 2, 3});
  set_element(2, {1, 2, 3, 4});
  set_element(3, {2, 3, 4});
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 2), 0);
  const int ends[2] = {1, 2};
  pxr_mesh_edge_set_vertices(mesh, 1, ends);
  // Both edges have the same ends, so only the tag on edge 2 makes the difference between a
  // written and an unwritten edge.
  pxr_mesh_edge_set_vertices(mesh, 2, ends);
  pxr_mesh_edge_set_tag(mesh, 2, 5);
  mesh->intersecting_faces = static_cast<int *>(quorvane_calloc(3, sizeof(int)));
  mesh->intersecting_edges = static_cast<int *>(quorvane_calloc(2, sizeof(int)));
  mesh->intersecting_faces[0] = 1;
  mesh->intersecting_faces[1] = 2;
  mesh->intersecting_faces[2] = 3;
  mesh->intersecting_face_count = 3;
  mesh->intersecting_edges[0] = 1;
  mesh->intersecting_edges[1] = 2;
  mesh->intersecting_edge_count = 2;
  // Deleted after it was put in the list, so that compacting has an entry to drop: elements {1, 2,
  // 3} become {2, 3}, which gives the count of 2 below.
  pxr_mesh_element(mesh, 1).flags |= kPxrElementDeleted;
  int count = 0, id = -1;
  EXPECT_EQ(pxr_mesh_get_intersecting_face(mesh, 1, &id), -1);  // no output yet
  ASSERT_EQ(pxr_mesh_compact_intersecting(mesh), 0);
  build_output();
  ASSERT_EQ(pxr_mesh_get_intersecting_face_count(mesh, &count), 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(pxr_mesh_get_intersecting_face(mesh, 1, &id), 0);
  EXPECT_EQ(id, 0);  // a quadrangle
  ASSERT_EQ(pxr_mesh_get_intersecting_face(mesh, 2, &id), 0);
  EXPECT_EQ(id, 1);  // the first live triangle
  EXPECT_EQ(pxr_mesh_get_intersecting_face(mesh, 3, &id), -1);
  ASSERT_EQ(pxr_mesh_get_intersecting_edge_count(mesh, &count), 0);
  // The unwritten edge keeps its place in the list and is answered with number 0, so the count
  // stays 2.
  EXPECT_EQ(count, 2);
  ASSERT_EQ(pxr_mesh_get_intersecting_edge(mesh, 1, &id), 0);
  EXPECT_EQ(id, 0);  // not written: level 0, no tag
  ASSERT_EQ(pxr_mesh_get_intersecting_edge(mesh, 2, &id), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(pxr_mesh_get_intersecting_edge(mesh, 0, &id), -1);
}

// Creation, location adds and the output under every allocation failure:
// each step fails cleanly (null or -5) with its counts unchanged.
TEST(MeshAllocation, EveryFailureIsCleanAndLeaksNothing) {
  // The context and the CAD model are made once, outside the attempts, so the failures fall on the
  // mesh calls alone.
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  quorvane_context_set_banner(context, 0);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  std::vector<quorvane_cad_face_t *> faces;
  for (int f = 1; f <= 22; ++f) faces.push_back(quorvane_cad_face_new(cad, f, plexura_test::plane, nullptr));
  const double a[2] = {0, 0}, b[2] = {1, 0};
  quorvane_cad_edge_t *edge = quorvane_cad_edge_new_segment(faces[0], 1, a, b);
  ASSERT_NE(edge, nullptr);
  const double vxyz[3] = {0, 0, 0};
  quorvane_cad_vertex_t *cad_vertex = quorvane_cad_vertex_new(cad, 1, vxyz);
  // Declared outside the lambda so that cleanup can release whatever a broken-off attempt left
  // behind.
  pxr_mesh *mesh = nullptr;
  quorvane_mesh_t *out = nullptr;

  // Builds a mesh step by step and returns at the first step that fails, after checking that the
  // step left its counts as they were.
  auto attempt = [&] {
    mesh = pxr_mesh_new(context);
    if (!mesh) return;
    pxr_mesh_set_message_callback(mesh, nullptr, nullptr);
    if (pxr_mesh_set_vertex_count(mesh, 25) != 0) {
      EXPECT_EQ(mesh->vertex_count, 0);
      return;
    }
    if (pxr_mesh_set_edge_count(mesh, 24) != 0 || pxr_mesh_set_element_count(mesh, 23) != 0) return;
    for (int i = 1; i <= 25; ++i) {
      const double xyz[3] = {i * 1.0, 0, 0};
      pxr_mesh_vertex_set_xyz(mesh, i, xyz);
    }
    // The two counts are taken by reference on purpose. They stand in the same argument list as
    // the call under test, and a copy could be made before that call runs; a reference is read
    // inside the body, after it.
    auto checked = [&](int status, int before, const int &pool_count, int entity_before,
                       const int &entity_count) {
      if (status == 0) return true;
      EXPECT_EQ(status, -5);
      EXPECT_EQ(pool_count, before);
      EXPECT_EQ(entity_count, entity_before);
      return false;
    };
    // Each round adds a face location and then an edge location, so vertex i holds pool entries 2i
    // - 2 and 2i - 1: 0 and 1 for vertex 1, 2 and 3 for vertex 2.
    for (int i = 1; i <= 22; ++i) {
      const double uv[2] = {i * 1.0, 0};
      pxr_vertex &v = pxr_mesh_vertex(mesh, i);
      int pool = mesh->vertex_location_count, own = v.location_count;
      if (!checked(pxr_mesh_vertex_add_location_on_face(mesh, i, faces[i - 1], uv), pool,
                   mesh->vertex_location_count, own, pxr_mesh_vertex(mesh, i).location_count))
        return;
      // The first add has changed both counts, so they are taken again before the second.
      pool = mesh->vertex_location_count;
      own = pxr_mesh_vertex(mesh, i).location_count;
      if (!checked(pxr_mesh_vertex_add_location_on_edge(mesh, i, edge, 0.5), pool,
                   mesh->vertex_location_count, own, pxr_mesh_vertex(mesh, i).location_count))
        return;
    }
    if (pxr_mesh_vertex_add_location_on_vertex(mesh, 23, cad_vertex) != 0) return;
    for (int i = 1; i <= 22; ++i) {
      const int ends[2] = {i, i + 1};
      pxr_mesh_edge_set_vertices(mesh, i, ends);
      // A level above 0 gets the edge written to the output. The table has 24 edges, but only
      // these 22 are set, which is the edge count expected at the end.
      pxr_mesh_edge_set_required_level(mesh, i, 1);
      const int pool = mesh->edge_location_count, own = pxr_mesh_edge(mesh, i).location_count;
      if (!checked(pxr_mesh_edge_add_location_on_edge(mesh, i, edge, 2 * i - 1, 2 * i + 1), pool,
                   mesh->edge_location_count, own, pxr_mesh_edge(mesh, i).location_count))
        return;
    }
    for (int i = 1; i <= 22; ++i) {
      const int corners[3] = {0, 2, 4}, ids[3] = {i, i + 1, i + 2};
      pxr_mesh_element_set_vertices(mesh, i, 3, ids);
      // The first element on a face also makes its face record, so the number of records has to be
      // unchanged after a failure too.
      const int pool = mesh->element_location_count, records = mesh->face_records->keys->count;
      const int own = pxr_mesh_element(mesh, i).location_count;
      if (!checked(pxr_mesh_element_add_location_on_face(mesh, i, faces[i - 1], corners), pool,
                   mesh->element_location_count, own, pxr_mesh_element(mesh, i).location_count)) {
        EXPECT_EQ(mesh->face_records->keys->count, records);
        return;
      }
    }
    const int quad[4] = {1, 2, 3, 4};
    pxr_mesh_element_set_vertices(mesh, 23, 4, quad);
    if (pxr_mesh_element_copy_locations(mesh, 23, 1) != 0) return;
    const int status = pxr_mpp_get_output_mesh(mesh, &out);
    if (status != 0) {
      EXPECT_EQ(status, -5);
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(mesh->output_vertex_ids, nullptr);
      return;
    }
    // A result handed out is whole.
    int n = 0, corners[4] = {};
    EXPECT_EQ(quorvane_mesh_get_triangle_count(out, &n), 0);
    EXPECT_EQ(n, 22);
    EXPECT_EQ(quorvane_mesh_get_quadrangle_vertices(out, 1, corners), 0);
    EXPECT_EQ(corners[3], 4);
    EXPECT_EQ(quorvane_mesh_get_edge_count(out, &n), 0);
    EXPECT_EQ(n, 22);
    // Vertex 25 is used by no element or edge and is still counted in the output.
    EXPECT_EQ(mesh->output_vertex_count, 25);
  };
  auto cleanup = [&] {
    // An attempt sets out only in its last step. If it were not reset here, an attempt that stops
    // earlier would leave the old pointer to be deleted again.
    quorvane_mesh_delete(out);
    out = nullptr;
    pxr_mesh_delete(mesh);
    mesh = nullptr;
  };
  // The lower bound shows that the failures really reached the mesh code and that the attempts did
  // not end after a few steps.
  EXPECT_GT(qv_test::for_each_allocation_failure(attempt, cleanup), 20);
  quorvane_context_delete(context);
}

}  // namespace

namespace {

TEST_F(LocationTest, CopiedVertexSharesPoolEntriesAndShrinkingReleasesLists) {
  ASSERT_EQ(pxr_mesh_copy_vertex(mesh, 1, 3), 0);
  const pxr_vertex &from = pxr_mesh_vertex(mesh, 1), &to = pxr_mesh_vertex(mesh, 3);
  // The two vertices have separate index lists with the same content, {0, 1, 2}, which point to
  // the same pool entries.
  EXPECT_NE(to.locations, from.locations);
  EXPECT_EQ(to.location_count, 3);
  EXPECT_EQ(std::vector<int>(to.locations, to.locations + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(to.xyz[0], 0.5);
  EXPECT_EQ(mesh->vertex_location_count, 3);  // nothing copied in the pool
  // Cutting the table releases the lists of the vertices cut off.
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 1), 0);
  EXPECT_EQ(mesh->vertex_capacity, 1);
  // Vertex 1 still has its three locations after the list of its copy is gone, which holds because
  // the lists are not shared.
  EXPECT_EQ(pxr_mesh_vertex(mesh, 1).location_count, 3);
}

}  // namespace
