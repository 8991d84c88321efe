/*
 * Checks the two ways to copy a mesh. quorvane_mesh_new_copy gives a view that reads and writes
 * through its source, bounded by the item counts at the time of the copy;
 * quorvane_mesh_new_in_memory_copy stores values of its own and survives the source. The helpers
 * expand the library's attribute list with macros: fill_every_attribute gives each value a
 * recognisable number, and dump reads them back into one vector, so two meshes are compared with a
 * single equality. Failing getters and failed allocations show what each copy does when it can't
 * be completed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "testing/alloc_hook.h"
#include "core/src/mesh/mesh_internal.h"
#include "quorvane.h"

namespace {

// Copies are made in the source's context, so a test may leave them undeleted: TearDown removes
// the context and what it still holds.
struct MeshCopyTest : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *source = quorvane_mesh_new_in_memory(context);
  void TearDown() override { quorvane_context_delete(context); }

  // Vertex i at (i, 2i, 3i) with tag 100 + i.
  void add_vertices(int n) {
    ASSERT_EQ(quorvane_mesh_set_vertex_count(source, n), 0);
    for (int i = 1; i <= n; ++i) {
      // No two vertices share a coordinate triple or a tag, so a read of the wrong item shows:
      // vertex 7 has tag 107.
      const double xyz[3] = {double(i), 2.0 * i, 3.0 * i};
      const int tag = 100 + i;
      ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(source, i, xyz), 0);
      ASSERT_EQ(quorvane_mesh_set_vertex_tag(source, i, &tag), 0);
    }
  }
};

std::vector<double> coordinates(quorvane_mesh_t *mesh, int i, int expected_status = 0) {
  // The -7 values show whether a refused read left the caller's array alone.
  std::vector<double> xyz{-7, -7, -7};
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, i, xyz.data()), expected_status) << i;
  return xyz;
}

// Every item of every attribute gets a value of its own, from the
// attribute's position, the item and the value's rank: counts of 3, extra
// vertices with a code of the element family and k % 4 vertices, and two
// subdomains.
constexpr int kItems = 3;
// Position 17, item 2, rank 1 gives 17021. The numbers stay distinct while ranks are below 10 and
// items below 100.
int value_of(int position, int i, int k) { return position * 1000 + i * 10 + k; }

// The fill_item overloads are told apart by the type of the setter passed in, so the macro below
// can call them all in the same way. This one takes the setters of counts and ignores the position
// and width.
void fill_item(quorvane_mesh_t *m, quorvane_status_t (*set)(quorvane_mesh_t *, int), int, int) {
  ASSERT_EQ(set(m, kItems), 0);
}
// For setters that take one item's integers: width is how many the attribute has per item.
void fill_item(quorvane_mesh_t *m, quorvane_status_t (*set)(quorvane_mesh_t *, int, const int *), int position,
               int width) {
  for (int i = 1; i <= kItems; ++i) {
    std::vector<int> v(width);
    for (int k = 0; k < width; ++k) v[k] = value_of(position, i, k);
    ASSERT_EQ(set(m, i, v.data()), 0);
  }
}
void fill_item(quorvane_mesh_t *m, quorvane_status_t (*set)(quorvane_mesh_t *, int, const double *), int position,
               int) {
  for (int i = 1; i <= kItems; ++i) {
    // Copies are compared exactly, even for -i * 1e-3, which has no exact binary form: a copied
    // double keeps its bits.
    const double xyz[3] = {position + 0.5, i + 0.25, -i * 1e-3};
    ASSERT_EQ(set(m, i, xyz), 0);
  }
}
// Here each item has several points, so the setter takes a second index, j, which runs from 1 to
// width.
void fill_item(quorvane_mesh_t *m, quorvane_status_t (*set)(quorvane_mesh_t *, int, int, const double *),
               int position, int width) {
  for (int i = 1; i <= kItems; ++i)
    for (int j = 1; j <= width; ++j) {
      const double xyz[3] = {double(position), double(i), double(j)};
      ASSERT_EQ(set(m, i, j, xyz), 0);
    }
}
void fill_item(quorvane_mesh_t *m, quorvane_status_t (*set)(quorvane_mesh_t *, int, int, const int *),
               int position, int) {
  for (int i = 1; i <= kItems; ++i) {
    const int v[3] = {value_of(position, i, 0), value_of(position, i, 1), value_of(position, i, 2)};
    // The last three digits are the number of vertices: items 1, 2 and 3 get lists of one, two and
    // three, the rest of v being ignored. The thousands run from 1 to 4 with the position; a
    // position that leaves 2 when divided by 4 gives 3001, 3002 and 3003.
    ASSERT_EQ(set(m, i, 1000 * (position % 4 + 1) + i % 4, v), 0);
  }
}
void fill_item(quorvane_mesh_t *m,
               quorvane_status_t (*set)(quorvane_mesh_t *, int, int, int, int, int), int position, int) {
  // Two subdomains with opposite orientations. With position 51 their tags are 52 and 53.
  for (int i = 1; i <= 2; ++i) ASSERT_EQ(set(m, i, position + i, 2000, i, i == 1 ? 1 : -1), 0);
}

// The assertions sit in void helpers and a fatal one leaves only its helper, so the filling goes
// on after a failure.
void fill_every_attribute(quorvane_mesh_t *m) {
// The setter's name is built from attr. An attribute added to the list is covered without a change
// here, as long as its setter has the type of one of the overloads.
#define FILL(position, attr, form, kind, width) fill_item(m, quorvane_mesh_set_##attr, position, width);
  QUORVANE_MESH_ELEMENT_ATTRIBUTES(FILL)
#undef FILL
  ASSERT_EQ(quorvane_mesh_set_subdomain_count(m, 2), 0);
  // The element attribute list does not cover subdomains, so they are filled by hand, after their
  // count.
  fill_item(m, quorvane_mesh_set_subdomain_description, 51, 1);
}

// Every value of every item of every attribute, read through the accessors:
// each read's status, then its values.
std::vector<double> dump(quorvane_mesh_t *m) {
  // Doubles hold every int exactly, so integers and coordinates can share one vector.
  std::vector<double> out;
  int n = 0, v[8] = {};
  double xyz[3] = {};
  // The getter call is written as the first argument, so it has filled v before the body copies
  // from it. The same order holds for reals and xyz.
  auto ints = [&](int status, int count) {
    out.push_back(status);
    out.insert(out.end(), v, v + count);
  };
  auto reals = [&](int status) {
    out.push_back(status);
    out.insert(out.end(), xyz, xyz + 3);
  };
#define DUMP_count(attr, width) ints(quorvane_mesh_get_##attr(m, v), 1);
#define DUMP_ints(attr, width) \
  for (int i = 1; i <= kItems; ++i) ints(quorvane_mesh_get_##attr(m, i, v), width);
#define DUMP_int DUMP_ints
#define DUMP_vertices DUMP_ints
#define DUMP_coordinates(attr, width) \
  for (int i = 1; i <= kItems; ++i) reals(quorvane_mesh_get_##attr(m, i, xyz));
#define DUMP_local_coordinates(attr, width) \
  for (int i = 1; i <= kItems; ++i)         \
    for (int j = 1; j <= width; ++j) reals(quorvane_mesh_get_##attr(m, i, j, xyz));
// The code is kept in v[0] and the vertices after it. Only 1 + n % 1000 values are recorded: for
// 2002 the code and two vertices, leaving out whatever an earlier read left in v.
#define DUMP_extra_vertices(attr, width)                                  \
  for (int i = 1; i <= kItems; ++i) {                                    \
    out.push_back(quorvane_mesh_get_##attr(m, i, &n, v + 1));            \
    v[0] = n;                                                            \
    ints(0, 1 + n % 1000);                                               \
  }
// The form in the list selects the macro by its name, so a form without a DUMP_ macro does not
// compile.
#define DUMP(position, attr, form, kind, width) DUMP_##form(attr, width)
  QUORVANE_MESH_ELEMENT_ATTRIBUTES(DUMP)
#undef DUMP
  ints(quorvane_mesh_get_subdomain_count(m, &n), 0);
  // The count is recorded as a value as well, and it bounds the loop over the subdomains.
  out.push_back(n);
  for (int i = 1; i <= n; ++i) ints(quorvane_mesh_get_subdomain_description(m, i, v, v + 1, v + 2, v + 3), 4);
  return out;
}

// A callback mesh offering only a vertex count and vertex coordinates.
int four_vertices(int *n, void *) {
  *n = 4;
  return 0;
}
// Gives vertex 4 the coordinates (4, -4, 0.5).
int vertex_at(int i, double *xyz, void *) {
  xyz[0] = i;
  xyz[1] = -i;
  xyz[2] = 0.5;
  return 0;
}
int failing_subdomain_count(int *, void *) { return -3; }
// Triangle 2 cannot be read.
int triangle_vertices_failing_at_2(int i, int *v, void *) {
  // Triangle 1 is read before the failure, so a copy is already under way when it has to give up.
  if (i == 2) return -4;
  v[0] = 1;
  v[1] = 2;
  v[2] = 3;
  return 0;
}
// A coordinate getter of the application's own.
int constant_coordinates(int, double *xyz, void *) {
  xyz[0] = xyz[1] = xyz[2] = 42.0;
  return 0;
}

}  // namespace

TEST_F(MeshCopyTest, ViewReadsThroughBoundedByTheCountsAtCopyTime) {
  add_vertices(10);
  quorvane_mesh_t *view = quorvane_mesh_new_copy(source);
  ASSERT_NE(view, nullptr);
  int n = 0;
  EXPECT_EQ(quorvane_mesh_get_vertex_count(view, &n), 0);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(coordinates(view, 10), (std::vector<double>{10, 20, 30}));
  int tag = 0;
  EXPECT_EQ(quorvane_mesh_get_vertex_tag(view, 7, &tag), 0);
  EXPECT_EQ(tag, 107);

  // The source grows: the count follows it, the items above 10 read as zeros.
  ASSERT_EQ(quorvane_mesh_set_vertex_count(source, 20), 0);
  // The source really holds nines at vertex 15. The view still answers zeros, because its bound
  // stayed at 10 while its count went to 20.
  const double far[3] = {9, 9, 9};
  ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(source, 15, far), 0);
  EXPECT_EQ(quorvane_mesh_get_vertex_count(view, &n), 0);
  EXPECT_EQ(n, 20);
  EXPECT_EQ(coordinates(view, 15), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(coordinates(view, 10), (std::vector<double>{10, 20, 30}));

  // The source shrinks: within the bound the source answers, and refuses.
  ASSERT_EQ(quorvane_mesh_set_vertex_count(source, 5), 0);
  // Vertex 8 is within the view's bound of 10 but beyond the source's 5, so the source's refusal
  // comes through.
  coordinates(view, 8, -1);
  // Item 0 is refused and not taken as out of bound: status -1, with the array untouched.
  EXPECT_EQ(coordinates(view, 0, -1), (std::vector<double>{-7, -7, -7}));
  EXPECT_EQ(coordinates(view, 5), (std::vector<double>{5, 10, 15}));
}

TEST_F(MeshCopyTest, ViewWritesThroughToTheSourceAndKeepsItsOwnCallbacks) {
  add_vertices(4);
  quorvane_mesh_t *view = quorvane_mesh_new_copy(source);
  ASSERT_NE(view, nullptr);
  const int tag = 77;
  ASSERT_EQ(quorvane_mesh_set_vertex_tag(view, 3, &tag), 0);
  int read = 0;
  ASSERT_EQ(quorvane_mesh_get_vertex_tag(source, 3, &read), 0);
  EXPECT_EQ(read, 77);
  // Even a count set on the view changes the source; no edge was ever counted there before.
  ASSERT_EQ(quorvane_mesh_set_edge_count(view, 6), 0);  // counts are the source's
  int n = 0;
  ASSERT_EQ(quorvane_mesh_get_edge_count(source, &n), 0);
  EXPECT_EQ(n, 6);

  // Takes the getter and its user data by value, to compare after the view's own getter is
  // replaced.
  const auto source_getter = source->vertex_coordinates;
  ASSERT_EQ(quorvane_mesh_set_get_vertex_coordinates(view, constant_coordinates, nullptr), 0);
  EXPECT_EQ(coordinates(view, 2), (std::vector<double>{42, 42, 42}));
  EXPECT_EQ(coordinates(source, 2), (std::vector<double>{2, 4, 6}));
  EXPECT_EQ(source->vertex_coordinates.getter, source_getter.getter);
  EXPECT_EQ(source->vertex_coordinates.getter_user_data, source_getter.getter_user_data);

  // Deleting the view leaves the source whole; the view held none of its
  // attached objects.
  quorvane_mesh_delete(view);
  // The source must still answer from its own storage once the view is gone.
  EXPECT_EQ(coordinates(source, 4), (std::vector<double>{4, 8, 12}));
}

TEST_F(MeshCopyTest, ViewSharesSubdomainsDimensionAndCopiesTheTagSystem) {
  ASSERT_EQ(quorvane_mesh_set_dimension(source, 2), 0);
  ASSERT_EQ(quorvane_mesh_set_subdomain_count(source, 1), 0);
  ASSERT_EQ(quorvane_mesh_set_subdomain_description(source, 1, 5, 2000, 1, 1), 0);
  ASSERT_EQ(quorvane_mesh_create_tag_system_from_existing_tags(source), 0);
  quorvane_tag_system_t *ts = nullptr;
  ASSERT_EQ(quorvane_mesh_get_tag_system(source, &ts), 0);
  const int bases[2] = {0, 5};
  int composite = 0;
  // The composite tag is made before the view, so the view's tag system must bring its definition
  // along.
  ASSERT_EQ(quorvane_tag_system_get_composite_tag(ts, bases, 2, &composite), 0);

  quorvane_mesh_t *view = quorvane_mesh_new_copy(source);
  ASSERT_NE(view, nullptr);
  int dim = 0, tag = 0, seed_type = 0, seed = 0, orientation = 0;
  EXPECT_EQ(quorvane_mesh_get_dimension(view, &dim), 0);
  EXPECT_EQ(dim, 2);
  // All four values differ from those set on the source, so the read below can only succeed if the
  // write went through.
  ASSERT_EQ(quorvane_mesh_set_subdomain_description(view, 1, 6, 1000, 2, -1), 0);
  EXPECT_EQ(quorvane_mesh_get_subdomain_description(source, 1, &tag, &seed_type, &seed, &orientation), 0);
  EXPECT_EQ(std::vector<int>({tag, seed_type, seed, orientation}), std::vector<int>({6, 1000, 2, -1}));

  quorvane_tag_system_t *copied = nullptr;
  ASSERT_EQ(quorvane_mesh_get_tag_system(view, &copied), 0);
  ASSERT_NE(copied, nullptr);
  // Dimension and subdomains are shared, but the tag system is a second object.
  EXPECT_NE(copied, ts);
  int count = 0, definition[4] = {};
  // The same composite number leads to the same base tags in the copied system.
  EXPECT_EQ(quorvane_tag_system_get_composite_tag_definition(copied, composite, &count, definition), 0);
  EXPECT_EQ(std::vector<int>(definition, definition + count), std::vector<int>({0, 5}));
}

// Above the bound (a source of no items) each getter writes its attribute's
// zero item and nothing more; the extra-vertex list is left alone.
TEST_F(MeshCopyTest, ViewGettersAboveTheBoundWriteTheZeroItem) {
  // The source has no items when the view is made, so the bound is 0 and even item 1 lies above
  // it.
  quorvane_mesh_t *view = quorvane_mesh_new_copy(source);
  ASSERT_NE(view, nullptr);
  int ints[9];
  double reals[4];
  auto reset = [&] {
    // With -7 everywhere, the number of zeros afterwards is the number of values written, and both
    // too few and too many show up.
    std::fill(std::begin(ints), std::end(ints), -7);
    std::fill(std::begin(reals), std::end(reals), -7.0);
  };
  auto written_ints = [&] { return int(std::count(std::begin(ints), std::end(ints), 0)); };
  auto written_reals = [&] { return int(std::count(std::begin(reals), std::end(reals), 0.0)); };
// Empty because a count has no items to read above a bound.
#define ZERO_count(attr, width)
// Item 0 is still an error: being above the bound turns a read into zeros, being below 1 does not.
#define ZERO_int(attr, width)                                  \
  reset();                                                     \
  EXPECT_EQ(quorvane_mesh_get_##attr(view, 1, ints), 0) << #attr; \
  EXPECT_EQ(written_ints(), 1) << #attr;                       \
  EXPECT_EQ(quorvane_mesh_get_##attr(view, 0, ints), -1) << #attr;
// All the vertices of the item are zeroed, width of them, and nothing after them.
#define ZERO_vertices(attr, width)                             \
  reset();                                                     \
  EXPECT_EQ(quorvane_mesh_get_##attr(view, 3, ints), 0) << #attr; \
  EXPECT_EQ(written_ints(), width) << #attr;
#define ZERO_coordinates(attr, width)                             \
  reset();                                                        \
  EXPECT_EQ(quorvane_mesh_get_##attr(view, 2, reals), 0) << #attr; \
  EXPECT_EQ(written_reals(), 3) << #attr;
// The second index, 99, is accepted as it is, and the three coordinates are zeroed.
#define ZERO_local_coordinates(attr, width)                          \
  reset();                                                           \
  EXPECT_EQ(quorvane_mesh_get_##attr(view, 2, 99, reals), 0) << #attr; \
  EXPECT_EQ(written_reals(), 3) << #attr;
// Only the code is written, as 0, meaning no extra vertices; the list keeps its -7 values. A null
// place for the code is refused even here.
#define ZERO_extra_vertices(attr, width)                                     \
  reset();                                                                   \
  EXPECT_EQ(quorvane_mesh_get_##attr(view, 1, &ints[0], &ints[1]), 0) << #attr; \
  EXPECT_EQ(written_ints(), 1) << #attr;                                     \
  EXPECT_EQ(ints[0], 0) << #attr;                                            \
  EXPECT_EQ(quorvane_mesh_get_##attr(view, 1, nullptr, &ints[1]), -1) << #attr;
#define ZERO(position, attr, form, kind, width) ZERO_##form(attr, width)
  QUORVANE_MESH_ELEMENT_ATTRIBUTES(ZERO)
#undef ZERO
}

TEST_F(MeshCopyTest, ViewIsRefusedOrLeakFreeWhenMemoryRunsOut) {
  add_vertices(3);
  EXPECT_EQ(quorvane_mesh_new_copy(nullptr), nullptr);
  quorvane_mesh_t *view = nullptr;
  int failures = qv_test::for_each_allocation_failure(
      [&] {
        view = quorvane_mesh_new_copy(source);
        if (!view) return;
        // A getter whose bound could not be set up reads as the default.
        int n = 0;
        // Whatever allocation failed, a view that was returned still gives the right count.
        EXPECT_EQ(quorvane_mesh_get_vertex_count(view, &n), 0);
        EXPECT_EQ(n, 3);
        const std::vector<double> xyz = coordinates(view, 3);
        // Coordinates are either the real 3 or the default 0; an unwritten -7 or any other value
        // would be wrong.
        EXPECT_TRUE(xyz[0] == 3 || xyz[0] == 0) << xyz[0];
      },
      [&] { quorvane_mesh_delete(view); });
  EXPECT_GT(failures, 41);  // one record per bounded attribute at least
}

TEST_F(MeshCopyTest, DeepCopyHoldsEveryAttributeAndIsIndependent) {
  fill_every_attribute(source);
  ASSERT_EQ(quorvane_mesh_set_dimension(source, 2), 0);
  ASSERT_EQ(quorvane_mesh_create_tag_system_from_existing_tags(source), 0);
  // Taken while the source is alive, so the copies can be compared after it is deleted.
  const std::vector<double> original = dump(source);

  quorvane_mesh_t *copy = quorvane_mesh_new_in_memory_copy(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(dump(copy), original);
  int dim = 0;
  EXPECT_EQ(quorvane_mesh_get_dimension(copy, &dim), 0);
  EXPECT_EQ(dim, 2);
  quorvane_tag_system_t *ts = nullptr;
  ASSERT_EQ(quorvane_mesh_get_tag_system(copy, &ts), 0);
  EXPECT_NE(ts, nullptr);

  // A deep copy of a view reads the same, and survives the source.
  quorvane_mesh_t *view = quorvane_mesh_new_copy(source);
  // A view made after the filling has all items within its bound, so the copy through it gets real
  // values and no zeros.
  quorvane_mesh_t *through_view = quorvane_mesh_new_in_memory_copy(view);
  ASSERT_NE(through_view, nullptr);
  EXPECT_EQ(dump(through_view), original);
  quorvane_mesh_delete(view);
  quorvane_mesh_delete(source);
  // The fixture's pointer would otherwise lead to a deleted mesh.
  source = nullptr;
  EXPECT_EQ(dump(copy), original);
  EXPECT_EQ(dump(through_view), original);
}

TEST_F(MeshCopyTest, DeepCopyKeepsOnlyWhatTheSourceOffers) {
  quorvane_mesh_t *callbacks = quorvane_mesh_new(context);
  quorvane_mesh_set_get_vertex_count(callbacks, four_vertices, nullptr);
  quorvane_mesh_set_get_vertex_coordinates(callbacks, vertex_at, nullptr);
  quorvane_mesh_t *copy = quorvane_mesh_new_in_memory_copy(callbacks);
  ASSERT_NE(copy, nullptr);
  // Position 2 is the vertex coordinates, the one item attribute that this source offers.
  EXPECT_FALSE(qv::mesh_in_memory_lacks(*copy, 2));
// Expects storage to be missing for each other attribute unless it is a count: counts are present
// in the copy even when the source has no getter for them.
#define ONLY_COORDINATES(position, attr, form, kind, width) \
  if (position != 2) {                                                                                    \
    EXPECT_EQ(qv::mesh_in_memory_lacks(*copy, position), #form != std::string("count")) << #attr;          \
  }
  QUORVANE_MESH_ATTRIBUTES(ONLY_COORDINATES)
#undef ONLY_COORDINATES
  EXPECT_EQ(coordinates(copy, 4), (std::vector<double>{4, -4, 0.5}));
  int tag = -1;
  // An attribute without storage reads as 0 with status 0; the -1 set before shows that the value
  // was written.
  EXPECT_EQ(quorvane_mesh_get_vertex_tag(copy, 2, &tag), 0);
  EXPECT_EQ(tag, 0);

  // Triangles counted but never tagged: no tag array in the copy either, nor
  // in a copy of the copy.
  ASSERT_EQ(quorvane_mesh_set_triangle_count(source, 4), 0);
  const int v[3] = {1, 2, 3};
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(quorvane_mesh_set_triangle_vertices(source, i, v), 0);
  quorvane_mesh_t *second = quorvane_mesh_new_in_memory_copy(source);
  ASSERT_NE(second, nullptr);
  quorvane_mesh_t *third = quorvane_mesh_new_in_memory_copy(second);
  ASSERT_NE(third, nullptr);
  // The second copy is made from the first, so reading a missing attribute as 0 must not turn into
  // stored zeros along the way. Position 17 is the triangle vertices, 18 their tags.
  for (quorvane_mesh_t *m : {second, third}) {
    EXPECT_TRUE(qv::mesh_in_memory_lacks(*m, 18));
    EXPECT_FALSE(qv::mesh_in_memory_lacks(*m, 17));
    EXPECT_EQ(quorvane_mesh_get_triangle_tag(m, 4, &tag), 0);
    EXPECT_EQ(tag, 0);
  }
}

TEST_F(MeshCopyTest, DeepCopyOfTheLargestExtraVertexList) {
  ASSERT_EQ(quorvane_mesh_set_edge_count(source, 2), 0);
  const int one[1] = {7};
  // 999 is the longest list the code can express, since its last three digits are the count: 1999
  // % 1000 = 999.
  std::vector<int> many(999);
  for (int k = 0; k < 999; ++k) many[k] = k + 1;
  // A list of one vertex before the long one shows that lengths are kept per edge.
  ASSERT_EQ(quorvane_mesh_set_edge_extra_vertices(source, 1, 1001, one), 0);
  ASSERT_EQ(quorvane_mesh_set_edge_extra_vertices(source, 2, 1999, many.data()), 0);
  quorvane_mesh_t *copy = quorvane_mesh_new_in_memory_copy(source);
  ASSERT_NE(copy, nullptr);
  int code = 0;
  // Sized for the longer list, as the getter is not told how much room there is.
  std::vector<int> read(999);
  ASSERT_EQ(quorvane_mesh_get_edge_extra_vertices(copy, 1, &code, read.data()), 0);
  EXPECT_EQ(code, 1001);
  EXPECT_EQ(read[0], 7);
  ASSERT_EQ(quorvane_mesh_get_edge_extra_vertices(copy, 2, &code, read.data()), 0);
  EXPECT_EQ(code, 1999);
  EXPECT_EQ(read, many);
}

TEST_F(MeshCopyTest, DeepCopyFailuresLeaveNothing) {
  EXPECT_EQ(quorvane_mesh_new_in_memory_copy(nullptr), nullptr);
  ASSERT_EQ(quorvane_mesh_set_triangle_count(source, 3), 0);
  // Keeps the source's own getter and user data so that they can be put back for the second half.
  const auto store_getter = source->triangle_vertices;
  quorvane_mesh_set_get_triangle_vertices(source, triangle_vertices_failing_at_2, nullptr);
  const long before = qv_test::live_blocks();
  EXPECT_EQ(quorvane_mesh_new_in_memory_copy(source), nullptr);
  // The triangles read before the failure must be released too, down to the block count from
  // before the call.
  EXPECT_EQ(qv_test::live_blocks(), before);

  // A subdomain count that cannot be read only drops the subdomains.
  quorvane_mesh_set_get_triangle_vertices(source, store_getter.getter, store_getter.getter_user_data);
  // Unlike a failing item, a failing count is not fatal: the copy is made with no subdomains.
  quorvane_mesh_set_get_subdomain_count(source, failing_subdomain_count, nullptr);
  quorvane_mesh_t *copy = quorvane_mesh_new_in_memory_copy(source);
  ASSERT_NE(copy, nullptr);
  int n = -1;
  EXPECT_EQ(quorvane_mesh_get_subdomain_count(copy, &n), 0);
  // The 0 is written by the getter, since n started at -1, and the triangles are still there.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(quorvane_mesh_get_triangle_count(copy, &n), 0);
  EXPECT_EQ(n, 3);
}

TEST_F(MeshCopyTest, DeepCopyIsAllOrNothingWhenMemoryRunsOut) {
  fill_every_attribute(source);
  ASSERT_EQ(quorvane_mesh_create_tag_system_from_existing_tags(source), 0);
  // Read before any allocation is made to fail, so the reference itself is complete.
  const std::vector<double> original = dump(source);
  quorvane_mesh_t *copy = nullptr;
  qv_test::for_each_allocation_failure(
      [&] {
        // Stricter than the view: a copy that is returned must match the full dump, and there is
        // no partly filled result to accept.
        copy = quorvane_mesh_new_in_memory_copy(source);
        if (copy) {
          EXPECT_EQ(dump(copy), original);
        }
      },
      [&] { quorvane_mesh_delete(copy); });
}
