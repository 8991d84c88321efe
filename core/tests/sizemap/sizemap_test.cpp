/*
 * Checks the life of size map objects apart from files: creation from a function, storage in
 * memory, copying, sampling a field of space, and destruction. The fixture provides a context, a
 * recorder and a mesh of ten vertices on a line. Two callbacks supply values, one from coordinates
 * and one from a vertex number, and user data reaches them as an untyped pointer. Counts of live
 * blocks taken before and after a call show whether it kept memory. Maps that a test does not
 * delete go with the context.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"
#include "quorvane.h"

namespace {

using Metric = std::array<double, 6>;

// A field of space: x + 2y + 3z, or the diagonal metric of that size.
int linear_field(const double xyz[3], double *values, void *user_data) {
  // At the fixture's vertex v, placed at (v, 0.5, -1), this is v + 1 - 3 = v - 2, so vertex 4
  // gives 2.
  const double h = xyz[0] + 2 * xyz[1] + 3 * xyz[2];
  // The pointer serves as a switch and is not followed: null asks for one size, anything else for
  // six values.
  if (user_data) {
    for (int c = 0; c < 6; ++c) values[c] = 0;
    // Places 0, 2 and 5 are the diagonal of the symmetric matrix stored row by row as a triangle.
    values[0] = values[2] = values[5] = h;
  } else {
    values[0] = h;
  }
  return 0;
}

// A vertex field counting its calls; vertex 2 fails with -7.
struct VertexField {
  int calls = 0;
  // Static, so that it can be passed as a plain function pointer; the object arrives through
  // user_data, which therefore must not be null.
  static int eval(int vertex, double *values, void *user_data) {
    auto *self = static_cast<VertexField *>(user_data);
    // Counted before the failure is returned, so failing calls are included.
    ++self->calls;
    if (vertex == 2) return -7;
    // Gives the six components different values: vertex 3 has 3.0 to 3.5, and a mix-up of places
    // would show.
    for (int c = 0; c < 6; ++c) values[c] = vertex + 0.1 * c;
    return 0;
  }
};

// The context is made first because the mesh is created in it. TearDown deletes whatever pointer
// is left in the member, so a test that deletes the context itself has to set it to null.
struct SizemapTest : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    recorder.install(context);
    ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 10), 0);
    for (int v = 1; v <= 10; ++v) {
      // Different x and equal y and z give each vertex its own value of linear_field.
      const double xyz[3] = {double(v), 0.5, -1};
      ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(mesh, v, xyz), 0);
    }
  }
  void TearDown() override { quorvane_context_delete(context); }

  // Demands exactly one message and then empties the list, so a call that reports twice fails
  // here. The sender is compared as well.
  void expect_message(int code, const char *text) {
    ASSERT_EQ(recorder.messages.size(), 1u) << recorder.text();
    EXPECT_EQ(recorder.messages[0].code, code);
    EXPECT_EQ(recorder.messages[0].description, text);
    EXPECT_EQ(recorder.messages[0].sender, "Core");
    recorder.messages.clear();
  }
};

TEST_F(SizemapTest, EachTypeTakesItsParentAndUnknownTypesGiveNull) {
  quorvane_cad_t *cad = quorvane_cad_new(context);
  ASSERT_NE(cad, nullptr);
  VertexField field;
  auto fn = reinterpret_cast<quorvane_sizemap_fn>(&VertexField::eval);
  for (int type = 1; type <= 14; ++type) {
    // The type alone tells what the untyped parent pointer is: a mesh for 4, 8, 13 and 14, the
    // context for 7 and 9, a CAD object for the rest. The caller has to pass the matching kind.
    const bool on_mesh = type == 4 || type == 8 || type == 13 || type == 14;
    const bool on_space = type == 7 || type == 9;
    void *parent = on_mesh ? static_cast<void *>(mesh) : on_space ? static_cast<void *>(context) : cad;
    quorvane_sizemap_t *map = quorvane_sizemap_new(parent, type, fn, &field);
    ASSERT_NE(map, nullptr) << type;
    int got_type = 0;
    quorvane_mesh_t *parent_mesh = nullptr;
    quorvane_cad_t *parent_cad = nullptr;
    quorvane_sizemap_fn got_fn = nullptr;
    void *user_data = nullptr;
    EXPECT_EQ(quorvane_sizemap_get_type(map, &got_type), 0);
    EXPECT_EQ(quorvane_sizemap_get_parent_mesh(map, &parent_mesh), 0);
    EXPECT_EQ(quorvane_sizemap_get_parent_cad(map, &parent_cad), 0);
    EXPECT_EQ(quorvane_sizemap_get_function(map, &got_fn), 0);
    EXPECT_EQ(quorvane_sizemap_get_user_data(map, &user_data), 0);
    EXPECT_EQ(got_type, type);
    // The getters succeed for a parent of another kind too and then give null, so null here is an
    // answer and not an error.
    EXPECT_EQ(parent_mesh, on_mesh ? mesh : nullptr) << type;
    EXPECT_EQ(parent_cad, on_mesh || on_space ? nullptr : cad) << type;
    EXPECT_EQ(got_fn, fn);
    EXPECT_EQ(user_data, &field);
  }
  // Maps left to the context are destroyed with it; unknown types create nothing.
  const long before = qv_test::live_blocks();
  // 0 and 15 are the neighbours of the valid range 1 to 14.
  for (int type : {0, 15, -1, 1000})
    EXPECT_EQ(quorvane_sizemap_new(context, type, fn, &field), nullptr) << type;
  // A null parent and a null function are refused even though type 7 is valid.
  EXPECT_EQ(quorvane_sizemap_new(nullptr, 7, fn, &field), nullptr);
  EXPECT_EQ(quorvane_sizemap_new(context, 7, nullptr, &field), nullptr);
  EXPECT_EQ(qv_test::live_blocks(), before);
  // Neither creating a map nor asking for its properties evaluates the function.
  EXPECT_EQ(field.calls, 0);
}

TEST_F(SizemapTest, NullArgumentsAreRefused) {
  int type = 0;
  void *user_data = nullptr;
  EXPECT_EQ(quorvane_sizemap_get_type(nullptr, &type), -1);
  EXPECT_EQ(quorvane_sizemap_get_user_data(nullptr, &user_data), -1);
  EXPECT_EQ(quorvane_sizemap_set_delete_function(nullptr, nullptr), -1);
  EXPECT_EQ(quorvane_sizemap_attach_object(nullptr, nullptr, nullptr), -1);
  double size = 0;
  EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_get_size(nullptr, 1, &size), -1);
  EXPECT_EQ(quorvane_sizemap_new_in_memory(nullptr, 4), nullptr);
  EXPECT_EQ(quorvane_sizemap_new_in_memory_copy(nullptr), nullptr);
  // A valid map, so that in the three calls below the null output or input pointer is what gets
  // refused.
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, 4);
  EXPECT_EQ(quorvane_sizemap_get_type(map, nullptr), -1);
  EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_get_size(map, 1, nullptr), -1);
  EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_set_size(map, 1, nullptr), -1);
  // Deleting null is allowed and does nothing, which other tests use in their cleanup.
  quorvane_sizemap_delete(nullptr);
  // Null arguments are answered by the return value alone, even when the map has a context to
  // report to.
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SizemapTest, EvaluationChecksTheTypeAndWritingNeedsAStore) {
  VertexField field;
  auto fn = reinterpret_cast<quorvane_sizemap_fn>(&VertexField::eval);
  quorvane_sizemap_t *aniso = quorvane_sizemap_new(mesh, QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX, fn, &field);
  quorvane_sizemap_t *iso = quorvane_sizemap_new(mesh, QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX, fn, &field);
  // Room for six values, because the callback writes all six even for a map of sizes.
  double values[6] = {};
  EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_get_size(aniso, 1, values), -1);
  EXPECT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(iso, 1, values), -1);
  // Still 0: the type is compared before the function is called.
  EXPECT_EQ(field.calls, 0);
  // The application's status is passed through.
  EXPECT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(aniso, 2, values), -7);
  EXPECT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(aniso, 3, values), 0);
  // 3 + 0.1 * 5 = 3.5, the last of the six components.
  EXPECT_EQ(values[5], 3.5);

  // The type fits here, but a map made from a function has nowhere to put a value; this is the
  // refusal that does leave a message.
  EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_set_size(iso, 1, values), -1);
  expect_message(-1, "sizemap:iso_mesh_vertex_set_size : Error setting size.\n");
  EXPECT_EQ(quorvane_sizemap_aniso_mesh_vertex_set_metric(aniso, 1, values), -1);
  expect_message(-1, "sizemap:aniso_mesh_vertex_set_metric : Error setting metric.\n");
  // A wrong type is refused without a message.
  EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_set_size(aniso, 1, values), -1);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SizemapTest, InMemoryIsoMapRefusesVerticesOutsideTheMesh) {
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX);
  ASSERT_NE(map, nullptr);
  // A value the map does not hold, so the 0.0 below must have been written by the getter: vertices
  // that were not set read as 0.
  double size = 7;
  for (int v = 1; v <= 10; ++v) {
    EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_get_size(map, v, &size), 0);
    EXPECT_EQ(size, 0.0);
  }
  // Vertices count from 1, so 0 and 11 lie just outside the ten.
  for (int v : {0, 11, -1}) {
    // Set again in each round, since a failed get must overwrite the output with 0 and the round
    // before has already done so.
    size = 7;
    EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_get_size(map, v, &size), -1);
    EXPECT_EQ(size, 0.0);
    EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_set_size(map, v, &size), -1);
  }
  // A mesh that grows later does not grow the store.
  ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 20), 0);
  const double value = 0.25;
  // Vertex 11 now exists in the mesh but not in the map, whose size was fixed at ten when it was
  // made. Vertex 10 can still be set.
  EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_set_size(map, 11, &value), -1);
  EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_set_size(map, 10, &value), 0);
  EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_get_size(map, 10, &size), 0);
  EXPECT_EQ(size, 0.25);
  // A vertex out of range returns -1 without a message.
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SizemapTest, InMemoryMetricRoundTripAndACopyThatOutlivesItsSource) {
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX);
  ASSERT_NE(map, nullptr);
  // Six different values, so that swapped components would be noticed.
  const Metric in = {4, -0.5, 9, 0.25, 1e-3, 16};
  ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_set_metric(map, 3, in.data()), 0);
  Metric out{};
  ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(map, 3, out.data()), 0);
  EXPECT_EQ(out, in);
  // The neighbours 2 and 4 and both ends must still be zero, which a wrong offset for vertex 3
  // would break.
  for (int v : {1, 2, 4, 10}) {
    ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(map, v, out.data()), 0);
    EXPECT_EQ(out, Metric{}) << v;
  }
  // Filled with 5 first, to show that a failed get clears all six values.
  out.fill(5);
  EXPECT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(map, 11, out.data()), -1);
  EXPECT_EQ(out, Metric{});

  quorvane_sizemap_t *copy = quorvane_sizemap_new_in_memory_copy(map);
  ASSERT_NE(copy, nullptr);
  // The source goes before the copy is read, so a copy that shared the source's store would fail
  // here.
  quorvane_sizemap_delete(map);
  ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(copy, 3, out.data()), 0);
  EXPECT_EQ(out, in);
  // The copy is writable and its own.
  const Metric other = {1, 0, 1, 0, 0, 1};
  // Writable, unlike a map made from a function; setting vertex 4 must succeed after the source is
  // gone.
  EXPECT_EQ(quorvane_sizemap_aniso_mesh_vertex_set_metric(copy, 4, other.data()), 0);
  int type = 0;
  quorvane_mesh_t *parent = nullptr;
  EXPECT_EQ(quorvane_sizemap_get_type(copy, &type), 0);
  EXPECT_EQ(quorvane_sizemap_get_parent_mesh(copy, &parent), 0);
  EXPECT_EQ(type, QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX);
  EXPECT_EQ(parent, mesh);
}

TEST_F(SizemapTest, CopyReportsEachFailureAndKeepsNothing) {
  VertexField field;
  auto fn = reinterpret_cast<quorvane_sizemap_fn>(&VertexField::eval);
  // Fails at vertex 2, so the copy has already taken vertex 1 when it has to give up and release
  // what it holds.
  quorvane_sizemap_t *failing = quorvane_sizemap_new(mesh, QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX, fn, &field);
  const long before = qv_test::live_blocks();
  EXPECT_EQ(quorvane_sizemap_new_in_memory_copy(failing), nullptr);
  // The code of the message is the status the function returned, not a general one.
  expect_message(-7, "sizemap:new_in_memory_copy : Unable to get metric.\n");
  EXPECT_EQ(qv_test::live_blocks(), before);

  quorvane_sizemap_t *space = quorvane_sizemap_new(context, 7, reinterpret_cast<quorvane_sizemap_fn>(&linear_field),
                                                   nullptr);
  // A field of space has no vertices to run through, so it cannot be copied into a vertex store.
  EXPECT_EQ(quorvane_sizemap_new_in_memory_copy(space), nullptr);
  expect_message(-1, "sizemap:new_in_memory_copy : Unsupported sizemap type.\n");

  EXPECT_EQ(quorvane_sizemap_new_in_memory(mesh, 7), nullptr);
  expect_message(-1, "sizemap:new_in_memory : Unsupported sizemap type.\n");

  // A mesh whose vertex count cannot be read.
  auto no_count = [](int *, void *) { return -9; };
  quorvane_mesh_t *broken = quorvane_mesh_new(context);
  quorvane_mesh_set_get_vertex_count(broken, no_count, nullptr);
  // The store is sized from the vertex count, so a failing count stops the creation and its -9 is
  // passed on in the message.
  EXPECT_EQ(quorvane_sizemap_new_in_memory(broken, 4), nullptr);
  expect_message(-9, "sizemap:new_in_memory : Error accessing associated mesh.\n");
  // Creating a map on this mesh is not where the failure is reported; the copy is what asks for
  // the count.
  quorvane_sizemap_t *on_broken = quorvane_sizemap_new(broken, 4, fn, &field);
  EXPECT_EQ(quorvane_sizemap_new_in_memory_copy(on_broken), nullptr);
  expect_message(-9, "sizemap:new_in_memory_copy : Error accessing vertex count.\n");
}

TEST_F(SizemapTest, InMemoryConstructionSurvivesEveryAllocationFailure) {
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, 8);
  const Metric in = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_set_metric(map, 7, in.data()), 0);
  quorvane_sizemap_t *copy = nullptr;
  // The result must be above 0: it shows that at least one allocation was really made to fail.
  EXPECT_GT(qv_test::for_each_allocation_failure([&] { copy = quorvane_sizemap_new_in_memory_copy(map); },
                                                 [&] {
                                                   // Null is a proper outcome of a failed allocation.
                                                   // When there is a copy it has to be whole, so vertex
                                                   // 7 is compared.
                                                   if (copy) {
                                                     Metric out{};
                                                     quorvane_sizemap_aniso_mesh_vertex_get_metric(copy, 7, out.data());
                                                     EXPECT_EQ(out, in);
                                                   }
                                                   quorvane_sizemap_delete(copy);
                                                   copy = nullptr;
                                                 }),
            0);
  // An entry that cannot be allocated leaves the map as it was.
  int object = 0;
  // With 0 the next allocation fails, with -1 failures are off again. The switch is global, so it
  // has to be put back before anything else allocates.
  qv_test::fail_allocation_after(0);
  // The attached function would set the object to 1. It still being 0 after the map is deleted
  // shows that the failed call, reported as -5, did not attach it.
  EXPECT_EQ(quorvane_sizemap_attach_object(map, &object, [](void *o) { *static_cast<int *>(o) = 1; }), -5);
  qv_test::fail_allocation_after(-1);
  quorvane_sizemap_delete(map);
  EXPECT_EQ(object, 0);
}

TEST_F(SizemapTest, AttachedObjectsGoFirstThenTheDeleteFunctionWithItsUserData) {
  // Static, because the callback has to be a plain function pointer and so cannot capture a local.
  // It outlives the test, hence the clear() before use when tests are repeated in one process.
  static std::vector<int> order;
  order.clear();
  static int tokens[3] = {1, 2, 3};
  auto fn = reinterpret_cast<quorvane_sizemap_fn>(&linear_field);
  quorvane_sizemap_t *map = quorvane_sizemap_new(context, 7, fn, &tokens[0]);
  auto record = [](void *o) { order.push_back(*static_cast<int *>(o)); };
  EXPECT_EQ(quorvane_sizemap_set_delete_function(map, record), 0);
  EXPECT_EQ(quorvane_sizemap_attach_object(map, &tokens[1], record), 0);
  EXPECT_EQ(quorvane_sizemap_attach_object(map, &tokens[2], record), 0);
  quorvane_sizemap_delete(map);
  // Attached objects go last in, first out, 3 and then 2, and the user data, token 1, follows.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));

  // No user data: the delete function is not called.
  order.clear();
  map = quorvane_sizemap_new(context, 7, fn, nullptr);
  quorvane_sizemap_set_delete_function(map, record);
  quorvane_sizemap_delete(map);
  EXPECT_TRUE(order.empty());
}

TEST_F(SizemapTest, SamplingEvaluatesTheFieldAtTheMeshVerticesOnEveryCall) {
  // The context is passed as user data merely to be non-null, which makes linear_field fill a
  // metric.
  quorvane_sizemap_t *space = quorvane_sizemap_new(context, QUORVANE_SIZEMAP_TYPE_ANISO_3D,
                                                   reinterpret_cast<quorvane_sizemap_fn>(&linear_field), context);
  quorvane_sizemap_t *sampled = quorvane_sizemap_new_mesh_vertex_from_sizemap_and_mesh(space, mesh);
  ASSERT_NE(sampled, nullptr);
  int type = 0;
  quorvane_sizemap_get_type(sampled, &type);
  EXPECT_EQ(type, QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX);
  Metric out{};
  ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(sampled, 4, out.data()), 0);
  // Vertex 4 is at (4, 0.5, -1): 4 + 1 - 3 = 2 on the diagonal.
  EXPECT_EQ(out, (Metric{2, 0, 2, 0, 0, 2}));
  // At (0, 0, 1) the field is 3. Reading 3 after the move shows that the value is computed from
  // the present coordinates and not kept from the first call.
  const double moved[3] = {0, 0, 1};
  quorvane_mesh_set_vertex_coordinates(mesh, 4, moved);
  ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(sampled, 4, out.data()), 0);
  EXPECT_EQ(out[0], 3.0);
  out.fill(9);
  // The mesh has no vertex 11, so there is no point to evaluate and the output is cleared.
  EXPECT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(sampled, 11, out.data()), -1);
  EXPECT_EQ(out[0], 0.0);
  // Only fields of space can be sampled.
  EXPECT_EQ(quorvane_sizemap_new_mesh_vertex_from_sizemap_and_mesh(sampled, mesh), nullptr);
}

TEST_F(SizemapTest, SamplingOnAGridOfTheBox) {
  quorvane_sizemap_t *space = quorvane_sizemap_new(context, QUORVANE_SIZEMAP_TYPE_ISO_3D,
                                                   reinterpret_cast<quorvane_sizemap_fn>(&linear_field), nullptr);
  // The box has sides of 3; the flat corner shares z = 1 with min, which leaves no height.
  const double min[3] = {1, 1, 1}, max[3] = {4, 4, 4}, flat[3] = {4, 4, 1};
  const long before = qv_test::live_blocks();
  // 27 points make a grid of 3 by 3 by 3, with coordinates 1, 2.5 and 4 on each axis.
  quorvane_sizemap_t *sampled = quorvane_sizemap_new_mesh_vertex_from_sizemap(space, min, max, 27);
  ASSERT_NE(sampled, nullptr);
  quorvane_mesh_t *grid = nullptr;
  ASSERT_EQ(quorvane_sizemap_get_parent_mesh(sampled, &grid), 0);
  int count = 0, tetrahedra = 0;
  quorvane_mesh_get_vertex_count(grid, &count);
  quorvane_mesh_get_tetrahedron_count(grid, &tetrahedra);
  EXPECT_EQ(count, 27);
  // Two cells an axis make 8 cells, with six tetrahedra in each: 48.
  EXPECT_EQ(tetrahedra, 48);
  for (int v = 1; v <= count; ++v) {
    double xyz[3], size = 0;
    quorvane_mesh_get_vertex_coordinates(grid, v, xyz);
    ASSERT_EQ(quorvane_sizemap_iso_mesh_vertex_get_size(sampled, v, &size), 0);
    // Exact equality holds because both sides compute the same expression from the same
    // coordinates.
    EXPECT_EQ(size, xyz[0] + 2 * xyz[1] + 3 * xyz[2]);
  }
  // The grid goes with the map.
  quorvane_sizemap_delete(sampled);
  EXPECT_EQ(qv_test::live_blocks(), before);

  // A box has eight corners, so 7 points are too few for a grid.
  EXPECT_EQ(quorvane_sizemap_new_mesh_vertex_from_sizemap(space, min, max, 7), nullptr);
  EXPECT_EQ(quorvane_sizemap_new_mesh_vertex_from_sizemap(space, min, flat, 1000), nullptr);
  EXPECT_EQ(quorvane_sizemap_new_mesh_vertex_from_sizemap(space, max, min, 1000), nullptr);
  const double huge[3] = {1e300, 1e300, 1e300};
  // The product of the three sides, about 1e900, does not fit a double, so the grid cannot be laid
  // out from it.
  EXPECT_EQ(quorvane_sizemap_new_mesh_vertex_from_sizemap(space, min, huge, 1000000), nullptr);
  EXPECT_EQ(qv_test::live_blocks(), before);

  // Deleting the context destroys the map and, through it, the grid.
  ASSERT_NE(quorvane_sizemap_new_mesh_vertex_from_sizemap(space, min, max, 100), nullptr);
  quorvane_context_delete(context);
  // TearDown deletes this member again; null makes that call harmless.
  context = nullptr;
}

TEST_F(SizemapTest, InMemoryMapIsReadFromManyThreadsAtOnce) {
  constexpr int kVertices = 20000;
  // Has to come before the map is made, since the store does not grow with the mesh.
  quorvane_mesh_set_vertex_count(mesh, kVertices);
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, 8);
  for (int v = 1; v <= kVertices; ++v) {
    const Metric m = {double(v), 0, double(v), 0, 0, double(v)};
    ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_set_metric(map, v, m.data()), 0);
  }
  // Threads count errors here instead of using test assertions, and the atomic keeps simultaneous
  // increments from being lost.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Steps of 3 from eight different starts make the threads overlap: those with t = 0, 3 and 6
      // all read vertices 7, 10, 13 and so on.
      for (int v = 1 + t; v <= kVertices; v += 3) {
        Metric m{};
        if (quorvane_sizemap_aniso_mesh_vertex_get_metric(map, v, m.data()) != 0 || m[5] != v) ++wrong;
      }
    });
  // All threads must have ended before the count is read and before the map they use goes away.
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
