/*
 * Checks how a mesh holds a tag system: building one from the tags already on its entities,
 * replacing, clearing and cloning it, and reading composite tags through it. The mesh owns the tag
 * system it is given and deletes it when another takes its place, so the tests compare pointers
 * and live block counts. Queries write into a generic buffer sized for the current tag system,
 * which is why the helpers allocate a new one for every call. Status 0 is success, 1 an unknown
 * tag, and negative values are errors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "testing/alloc_hook.h"
#include "quorvane.h"

namespace {

struct MeshTagsTest : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  void TearDown() override { quorvane_context_delete(context); }

  // Lists the composite tags only; base tags do not appear. The values are copied into the vector
  // before the buffer is freed.
  std::vector<int> composite_list(quorvane_mesh_t *m) {
    int *buffer = static_cast<int *>(quorvane_mesh_calloc_generic_buffer(m));
    int n = -1;
    EXPECT_EQ(quorvane_mesh_get_composite_tag_list(m, &n, buffer), 0);
    std::vector<int> tags(buffer, buffer + n);
    quorvane_mesh_free_generic_buffer(buffer);
    return tags;
  }
  // The vector is built from n whatever the status, so the call has to set n to 0 for an unknown
  // tag too.
  std::vector<int> definition(quorvane_mesh_t *m, int tag, int expected_status = 0) {
    int *buffer = static_cast<int *>(quorvane_mesh_calloc_generic_buffer(m));
    int n = -1;
    EXPECT_EQ(quorvane_mesh_get_composite_tag_definition(m, tag, &n, buffer), expected_status);
    std::vector<int> tags(buffer, buffer + n);
    quorvane_mesh_free_generic_buffer(buffer);
    return tags;
  }
};

// The tags of triangle 3 cannot be read; the others are 10 * i.
int failing_triangle_tag(int i, int *tag, void *) {
  // Triangles 1 and 2 give 10 and 20 before the failure at 3. Triangle 4 would give 40, which
  // shows whether reading went on.
  if (i == 3) return -1;
  *tag = 10 * i;
  return 0;
}

}  // namespace

TEST_F(MeshTagsTest, WithoutTagSystemEveryTagIsItsOwnBase) {
  // Starts as a pointer that is not null and is never followed, so the null check below proves
  // that the call wrote its result.
  quorvane_tag_system_t *ts = reinterpret_cast<quorvane_tag_system_t *>(this);
  ASSERT_EQ(quorvane_mesh_get_tag_system(mesh, &ts), 0);
  EXPECT_EQ(ts, nullptr);
  EXPECT_EQ(definition(mesh, 7), std::vector<int>{7});
  EXPECT_TRUE(composite_list(mesh).empty());
  int n = 0, tags[1];
  // Both outputs are required: leaving out the count or the buffer gives -1, even for a tag that
  // could be answered.
  EXPECT_EQ(quorvane_mesh_get_composite_tag_definition(mesh, 7, nullptr, tags), -1);
  EXPECT_EQ(quorvane_mesh_get_composite_tag_definition(mesh, 7, &n, nullptr), -1);
  EXPECT_EQ(quorvane_mesh_get_composite_tag_list(nullptr, &n, tags), -1);
  EXPECT_EQ(quorvane_mesh_get_composite_tag_list(mesh, &n, nullptr), -1);
  EXPECT_EQ(quorvane_mesh_get_tag_system(mesh, nullptr), -1);
  EXPECT_EQ(quorvane_mesh_set_tag_system(nullptr, nullptr), -1);
  EXPECT_EQ(quorvane_mesh_clear_tag_system(nullptr), -1);
  EXPECT_EQ(quorvane_mesh_clone_tag_system(mesh, nullptr), -1);
  EXPECT_EQ(quorvane_mesh_create_tag_system_from_existing_tags(nullptr), -1);
  EXPECT_EQ(quorvane_mesh_calloc_generic_buffer(nullptr), nullptr);
  quorvane_mesh_free_generic_buffer(nullptr);
}

// A cube's surface tagged by face, its edges by the pairs of faces they
// border: the composite tags come from the mesh's tag system.
TEST_F(MeshTagsTest, TagsOfAnExistingMeshBecomeBaseTags) {
  ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 2), 0);
  const int vertex_tags[2] = {101, 102};
  for (int i = 1; i <= 2; ++i) ASSERT_EQ(quorvane_mesh_set_vertex_tag(mesh, i, &vertex_tags[i - 1]), 0);
  ASSERT_EQ(quorvane_mesh_set_triangle_count(mesh, 12), 0);
  for (int t = 1; t <= 12; ++t) {
    // Two triangles share each face: 1 and 2 give face 1, and 11 and 12 give face 6.
    const int face = (t + 1) / 2;
    ASSERT_EQ(quorvane_mesh_set_triangle_tag(mesh, t, &face), 0);
  }
  ASSERT_EQ(quorvane_mesh_set_prism_count(mesh, 1), 0);
  // A negative tag must be accepted as a base tag like any other.
  const int prism_tag = -4;
  ASSERT_EQ(quorvane_mesh_set_prism_tag(mesh, 1, &prism_tag), 0);
  ASSERT_EQ(quorvane_mesh_set_subdomain_count(mesh, 1), 0);
  ASSERT_EQ(quorvane_mesh_set_subdomain_description(mesh, 1, 77, 2000, 1, 1), 0);

  ASSERT_EQ(quorvane_mesh_create_tag_system_from_existing_tags(mesh), 0);
  quorvane_tag_system_t *ts = nullptr;
  ASSERT_EQ(quorvane_mesh_get_tag_system(mesh, &ts), 0);
  ASSERT_NE(ts, nullptr);
  // The tags come from vertices, triangles, the prism and the subdomain. Tag 0 must be known as
  // well, though none of the vertices, triangles or the prism was given it.
  for (int tag : {0, 1, 6, 101, 102, -4, 77}) EXPECT_EQ(definition(mesh, tag), std::vector<int>{tag}) << tag;
  EXPECT_EQ(definition(mesh, 7, 1), std::vector<int>{});  // unknown

  // The pair is deliberately not in increasing order, because the definition read back below must
  // keep the order 2, 1.
  const int pair[2] = {2, 1};
  int edge_tag = 0;
  ASSERT_EQ(quorvane_tag_system_get_composite_tag(ts, pair, 2, &edge_tag), 0);
  EXPECT_EQ(composite_list(mesh), std::vector<int>{edge_tag});
  EXPECT_EQ(definition(mesh, edge_tag), (std::vector<int>{2, 1}));

  // Running again changes nothing and keeps the same tag system.
  ASSERT_EQ(quorvane_mesh_create_tag_system_from_existing_tags(mesh), 0);
  // The same pointer and the same composite list show that the existing system was extended in
  // place, so tags handed out earlier keep their meaning.
  quorvane_tag_system_t *again = nullptr;
  quorvane_mesh_get_tag_system(mesh, &again);
  EXPECT_EQ(again, ts);
  EXPECT_EQ(composite_list(mesh), std::vector<int>{edge_tag});
}

TEST_F(MeshTagsTest, UnreadableTagsSkipTheirKindButNotTheOthers) {
  ASSERT_EQ(quorvane_mesh_set_triangle_count(mesh, 5), 0);
  quorvane_mesh_set_get_triangle_tag(mesh, failing_triangle_tag, nullptr);
  ASSERT_EQ(quorvane_mesh_set_quadrangle_count(mesh, 1), 0);
  const int quad_tag = 500;
  ASSERT_EQ(quorvane_mesh_set_quadrangle_tag(mesh, 1, &quad_tag), 0);
  // Setting a null accessor succeeds, but the edge count can no longer be read. The creation below
  // must skip the edges and still return 0.
  ASSERT_EQ(quorvane_mesh_set_get_edge_count(mesh, nullptr, nullptr), 0);  // unreadable count

  ASSERT_EQ(quorvane_mesh_create_tag_system_from_existing_tags(mesh), 0);
  // Tags read before the failure stay registered; only the rest of the triangles is lost.
  EXPECT_EQ(definition(mesh, 10), std::vector<int>{10});
  EXPECT_EQ(definition(mesh, 20), std::vector<int>{20});
  EXPECT_EQ(definition(mesh, 40, 1), std::vector<int>{});  // after the failure
  EXPECT_EQ(definition(mesh, 500), std::vector<int>{500});

  // A failure among the subdomains is the result.
  ASSERT_EQ(quorvane_mesh_set_subdomain_count(mesh, 1), 0);
  // For elements an unreadable accessor was passed over with status 0, but for subdomains it makes
  // the whole call return -1.
  quorvane_mesh_set_get_subdomain_description(mesh, nullptr, nullptr);
  EXPECT_EQ(quorvane_mesh_create_tag_system_from_existing_tags(mesh), -1);
}

TEST_F(MeshTagsTest, ReplacedTagSystemsAreDeletedOnce) {
  // Taken before either tag system exists, so equality at the end means that both were released by
  // the mesh.
  const long before = qv_test::live_blocks();
  quorvane_tag_system_t *first = quorvane_tag_system_new(10);
  quorvane_tag_system_t *second = quorvane_tag_system_new(10);
  ASSERT_EQ(quorvane_mesh_set_tag_system(mesh, first), 0);
  ASSERT_EQ(quorvane_mesh_set_tag_system(mesh, first), 0);  // the same: kept
  // Uses the tag system after it was set a second time, which would touch freed memory if setting
  // the same pointer had deleted it.
  quorvane_tag_system_add_base_tag(first, 5);
  ASSERT_EQ(quorvane_mesh_set_tag_system(mesh, second), 0);  // first deleted
  ASSERT_EQ(quorvane_mesh_clear_tag_system(mesh), 0);        // second deleted
  EXPECT_EQ(qv_test::live_blocks(), before);
  // Holds the old pointer, which is only overwritten and never followed; null afterwards shows
  // that the mesh kept no reference to it.
  quorvane_tag_system_t *ts = second;
  quorvane_mesh_get_tag_system(mesh, &ts);
  EXPECT_EQ(ts, nullptr);
  // Clearing a mesh that has no tag system is a success.
  EXPECT_EQ(quorvane_mesh_clear_tag_system(mesh), 0);
}

TEST_F(MeshTagsTest, CloneNumbersAlike) {
  quorvane_tag_system_t *ts = quorvane_tag_system_new(10);
  for (int tag : {1, 2, 3}) quorvane_tag_system_add_base_tag(ts, tag);
  // This composite exists before the clone is made, so the clone has to carry over both the
  // composite and the state that numbers the next one.
  const int set[2] = {1, 3};
  int composite = 0;
  quorvane_tag_system_get_composite_tag(ts, set, 2, &composite);
  quorvane_mesh_set_tag_system(mesh, ts);

  quorvane_mesh_t *copy = quorvane_mesh_new(context);
  quorvane_mesh_set_tag_system(copy, quorvane_tag_system_new(3));  // replaced by the clone
  ASSERT_EQ(quorvane_mesh_clone_tag_system(mesh, copy), 0);
  quorvane_tag_system_t *cloned = nullptr;
  quorvane_mesh_get_tag_system(copy, &cloned);
  ASSERT_NE(cloned, nullptr);
  // It must be a separate object, since each mesh deletes its own tag system.
  ASSERT_NE(cloned, ts);
  EXPECT_EQ(composite_list(copy), composite_list(mesh));
  const int next[2] = {2, 3};
  int in_original = 0, in_clone = 0;
  // The same new pair is requested from both systems and must get the same number, although
  // neither had seen it before.
  quorvane_tag_system_get_composite_tag(ts, next, 2, &in_original);
  quorvane_tag_system_get_composite_tag(cloned, next, 2, &in_clone);
  EXPECT_EQ(in_clone, in_original);

  ASSERT_EQ(quorvane_mesh_clone_tag_system(mesh, mesh), 0);  // a clone of itself
  // Cloning from a mesh without a tag system removes the one that the target had.
  ASSERT_EQ(quorvane_mesh_clone_tag_system(quorvane_mesh_new(context), copy), 0);
  quorvane_mesh_get_tag_system(copy, &cloned);
  EXPECT_EQ(cloned, nullptr);  // the source had none
  quorvane_mesh_delete(copy);
}

TEST_F(MeshTagsTest, GenericBufferHoldsTheLongestAnswer) {
  quorvane_tag_system_t *ts = quorvane_tag_system_new(100);
  for (int tag = 1; tag <= 60; ++tag) quorvane_tag_system_add_base_tag(ts, tag);
  std::vector<int> all;
  for (int tag = 1; tag <= 60; ++tag) all.push_back(tag);
  int composite = 0;
  ASSERT_EQ(quorvane_tag_system_get_composite_tag(ts, all.data(), 60, &composite), 0);
  // Adds 29 neighbouring pairs, from 1, 2 to 29, 30. With the composite of all 60 that makes 30
  // composites. The calls matter for what they register, so the returned numbers are dropped.
  for (int tag = 1; tag < 30; ++tag) {
    const int pair[2] = {tag, tag + 1};
    int c = 0;
    quorvane_tag_system_get_composite_tag(ts, pair, 2, &c);
  }
  quorvane_mesh_set_tag_system(mesh, ts);
  // The buffer is larger than 80 bytes now; ASan checks that both answers fit.
  EXPECT_EQ(definition(mesh, composite).size(), 60u);
  EXPECT_EQ(composite_list(mesh).size(), 30u);
}

TEST_F(MeshTagsTest, TagSystemOutlivesTheMeshsAttachedObjects) {
  quorvane_mesh_set_tag_system(mesh, quorvane_tag_system_new(10));
  // The callback is a lambda without captures, as a plain function pointer needs, so it reaches
  // the mesh and the status through static variables.
  static quorvane_mesh_t *dying = nullptr;
  // Starts at a value other than 0, so the final check also fails if the callback never runs.
  static int status = -9;
  dying = mesh;
  quorvane_mesh_attach_object(mesh, nullptr, [](void *) {
    quorvane_tag_system_t *ts = nullptr;
    quorvane_mesh_get_tag_system(dying, &ts);
    status = quorvane_tag_system_add_base_tag(ts, 3);  // still alive
  });
  // The callback runs during this call and still uses the mesh, so attached objects must go before
  // the tag system. TearDown later deletes the context with this mesh already gone.
  quorvane_mesh_delete(mesh);
  EXPECT_EQ(status, 0);
}

TEST_F(MeshTagsTest, AllocationFailures) {
  ASSERT_EQ(quorvane_mesh_set_edge_count(mesh, 40), 0);
  for (int e = 1; e <= 40; ++e) ASSERT_EQ(quorvane_mesh_set_edge_tag(mesh, e, &e), 0);
  int status = 0;
  qv_test::for_each_allocation_failure([&] { status = quorvane_mesh_create_tag_system_from_existing_tags(mesh); },
                                       [&] {
                                         quorvane_tag_system_t *ts = nullptr;
                                         quorvane_mesh_get_tag_system(mesh, &ts);
                                         // Having no tag system is allowed only together with
                                         // status -5.
                                         if (!ts) {
                                           EXPECT_EQ(status, -5);
                                         }
                                         // Creation keeps a tag system that is already there, so
                                         // it is cleared to make another run build from nothing.
                                         quorvane_mesh_clear_tag_system(mesh);
                                       });

  // The cleanup above left the mesh without a tag system, so one is built again as the source of
  // the clones.
  quorvane_mesh_create_tag_system_from_existing_tags(mesh);
  quorvane_mesh_t *copy = quorvane_mesh_new_in_memory(context);
  qv_test::for_each_allocation_failure([&] { status = quorvane_mesh_clone_tag_system(mesh, copy); },
                                       [&] {
                                         EXPECT_EQ(status, 0);
                                         quorvane_mesh_clear_tag_system(copy);
                                       });
  void *buffer = nullptr;
  // The buffer may be null when its allocation fails, and freeing null does nothing.
  qv_test::for_each_allocation_failure([&] { buffer = quorvane_mesh_calloc_generic_buffer(mesh); },
                                       [&] { quorvane_mesh_free_generic_buffer(buffer); });
}
