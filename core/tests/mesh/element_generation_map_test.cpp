/*
 * Checks the life of an element generation map: a holder for a type, a callback and a user
 * pointer, created on a CAD object and read back through getters. The callbacks append to the
 * global g_events, and the tests compare that list to see what was destroyed, how often and in
 * what order. A map ends either by its own delete call or together with its context, and both ways
 * are covered. Allocation counts and forced allocation failures show that refused or interrupted
 * creation leaves nothing behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "quorvane.h"

namespace {

// What ran, in order.
std::vector<std::string> g_events;

// The user pointer must lead to a live std::string when this runs, since its text goes into the
// event.
void delete_user_data(void *user_data) { g_events.push_back("delete " + *static_cast<std::string *>(user_data)); }
void destroy_object(void *object) { g_events.push_back("destroy " + *static_cast<std::string *>(object)); }

// Faces with an even id get type 1, the others type 2.
int by_parity(int id, int *type, void *) {
  *type = id % 2 == 0 ? 1 : 2;
  // The type is written even when the status is an error: -1 gives type 2 and status -3.
  return id < 0 ? -3 : 0;
}

// Members are initialised in the order written, so context has to stand before cad. The strings
// are members too and outlive the context deleted in TearDown, whose callbacks may still read
// them.
struct GenerationMapTest : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  std::string data = "data", first = "first", second = "second";
  // g_events is shared by the tests, and a TearDown may add to it after a test's last check.
  void SetUp() override { g_events.clear(); }
  void TearDown() override { quorvane_context_delete(context); }
};

}  // namespace

TEST_F(GenerationMapTest, KeepsTheFunctionForTheMeshers) {
  quorvane_element_generation_map_t *map = quorvane_element_generation_map_new(cad, 2, by_parity, &data);
  ASSERT_NE(map, nullptr);
  int type = 0;
  quorvane_cad_t *parent = nullptr;
  // Starts as a non-null address that is not used as a mesh, so the null found below must have
  // been written by the getter.
  quorvane_mesh_t *mesh = reinterpret_cast<quorvane_mesh_t *>(&type);
  quorvane_element_generation_fn generate = nullptr;
  void *user_data = nullptr;
  EXPECT_EQ(quorvane_element_generation_map_get_type(map, &type), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(quorvane_element_generation_map_get_parent_cad(map, &parent), 0);
  EXPECT_EQ(parent, cad);
  EXPECT_EQ(quorvane_element_generation_map_get_parent_mesh(map, &mesh), 0);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(quorvane_element_generation_map_get_user_data(map, &user_data), 0);
  EXPECT_EQ(user_data, &data);
  ASSERT_EQ(quorvane_element_generation_map_get_function(map, &generate), 0);
  ASSERT_EQ(generate, by_parity);
  // Called through the returned pointers, as a mesher would: 4 is even, so type changes from 2 to
  // 1.
  EXPECT_EQ(generate(4, &type, user_data), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(generate(-1, &type, user_data), -3);  // the mesher stops with this
  EXPECT_TRUE(g_events.empty());  // nothing calls the function on its own

  // A null destination and a null map are both answered with -1, while deleting a null map does
  // nothing.
  EXPECT_EQ(quorvane_element_generation_map_get_type(map, nullptr), -1);
  EXPECT_EQ(quorvane_element_generation_map_get_parent_cad(map, nullptr), -1);
  EXPECT_EQ(quorvane_element_generation_map_get_parent_mesh(map, nullptr), -1);
  EXPECT_EQ(quorvane_element_generation_map_get_function(map, nullptr), -1);
  EXPECT_EQ(quorvane_element_generation_map_get_user_data(map, nullptr), -1);
  EXPECT_EQ(quorvane_element_generation_map_get_type(nullptr, &type), -1);
  EXPECT_EQ(quorvane_element_generation_map_get_parent_cad(nullptr, &parent), -1);
  EXPECT_EQ(quorvane_element_generation_map_get_parent_mesh(nullptr, &mesh), -1);
  EXPECT_EQ(quorvane_element_generation_map_get_function(nullptr, &generate), -1);
  EXPECT_EQ(quorvane_element_generation_map_get_user_data(nullptr, &user_data), -1);
  EXPECT_EQ(quorvane_element_generation_map_set_delete_function(nullptr, delete_user_data), -1);
  EXPECT_EQ(quorvane_element_generation_map_attach_object(nullptr, &first, destroy_object), -1);
  quorvane_element_generation_map_delete(nullptr);
}

TEST_F(GenerationMapTest, RefusesBadArgumentsLeavingNothing) {
  const long before = qv_test::live_blocks();
  // The types 0 and 3 lie just outside the accepted 1 and 2.
  EXPECT_EQ(quorvane_element_generation_map_new(cad, 0, by_parity, nullptr), nullptr);
  EXPECT_EQ(quorvane_element_generation_map_new(cad, 3, by_parity, nullptr), nullptr);
  EXPECT_EQ(quorvane_element_generation_map_new(cad, 2, nullptr, nullptr), nullptr);
  EXPECT_EQ(quorvane_element_generation_map_new(nullptr, 2, by_parity, nullptr), nullptr);
  EXPECT_EQ(qv_test::live_blocks(), before);

  quorvane_element_generation_map_t *map = nullptr;
  // The map may be null or complete when the second lambda deletes it. The attach call may fail
  // for lack of memory, but not with -1, the answer to a bad argument.
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        map = quorvane_element_generation_map_new(cad, 1, by_parity, &data);
        if (map) {
          EXPECT_NE(quorvane_element_generation_map_attach_object(map, &first, destroy_object), -1);
        }
      },
      [&] { quorvane_element_generation_map_delete(map); });
  EXPECT_GE(failures, 3);
}

// The delete function needs both itself and the user data to be non-null; each of the two is left
// out once before the full case.
TEST_F(GenerationMapTest, DeleteFunctionRunsOnlyWithUserData) {
  // Set with NULL user data: not called.
  quorvane_element_generation_map_t *map = quorvane_element_generation_map_new(cad, 1, by_parity, nullptr);
  ASSERT_EQ(quorvane_element_generation_map_set_delete_function(map, delete_user_data), 0);
  quorvane_element_generation_map_delete(map);
  EXPECT_TRUE(g_events.empty());

  // Replaced by NULL: not called; set again: called once.
  map = quorvane_element_generation_map_new(cad, 1, by_parity, &data);
  ASSERT_EQ(quorvane_element_generation_map_set_delete_function(map, delete_user_data), 0);
  ASSERT_EQ(quorvane_element_generation_map_set_delete_function(map, nullptr), 0);
  quorvane_element_generation_map_delete(map);
  EXPECT_TRUE(g_events.empty());
  map = quorvane_element_generation_map_new(cad, 1, by_parity, &data);
  ASSERT_EQ(quorvane_element_generation_map_set_delete_function(map, delete_user_data), 0);
  quorvane_element_generation_map_delete(map);
  EXPECT_EQ(g_events, (std::vector<std::string>{"delete data"}));

  // Deleted before its context: the context does not destroy it again.
  quorvane_context_delete(context);
  // TearDown deletes context again, so it must be null by then.
  context = nullptr;
  EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(GenerationMapTest, ContextDestroysALiveMapAttachedObjectsFirst) {
  quorvane_element_generation_map_t *map = quorvane_element_generation_map_new(cad, 2, by_parity, &data);
  ASSERT_EQ(quorvane_element_generation_map_set_delete_function(map, delete_user_data), 0);
  ASSERT_EQ(quorvane_element_generation_map_attach_object(map, &first, destroy_object), 0);
  ASSERT_EQ(quorvane_element_generation_map_attach_object(map, &second, destroy_object), 0);
  quorvane_context_delete(context);
  context = nullptr;
  // Attached objects go in reverse order of attachment and the user data last, so an object's
  // destroy callback can still use what was attached before it.
  EXPECT_EQ(g_events, (std::vector<std::string>{"destroy second", "destroy first", "delete data"}));
}
