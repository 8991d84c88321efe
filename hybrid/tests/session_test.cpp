// The session through its C API: defaults, input, lifetime, lists and the
// height callback.

#include <cmath>
#include <cstring>

#include "hybrid/tests/hyb_fixture.h"
#include "quorvane/mesh.h"
#include "testing/alloc_hook.h"

namespace {

// Reads the record's fields directly, so a changed default has to be changed here as well.
TEST_F(HybridSessionTest, VersionAndDefaults) {
  EXPECT_EQ(quorvane_hybrid_get_version_major(), 1);
  EXPECT_EQ(quorvane_hybrid_get_version_minor(), 0);
  EXPECT_EQ(quorvane_hybrid_get_version_patch(), 0);
  EXPECT_NE(std::strstr(quorvane_hybrid_get_version_ident_string(), "1.0-0"), nullptr);
  EXPECT_STREQ(hyb_version_text(), "QV-Hybrid 1.0-0");
  const quorvane_hybrid_session_t &s = *session;
  EXPECT_EQ(s.verbose, 3);
  EXPECT_EQ(s.first_layer_height, 0.1);
  EXPECT_EQ(s.first_layer_height_local, 1);
  EXPECT_EQ(s.max_element_angle, 165.0);
  EXPECT_EQ(s.min_planarity, 0.6);
  EXPECT_STREQ(s.layer_direction, "outside");
  // std::isinf accepts either infinity, so the sign is checked separately.
  EXPECT_TRUE(std::isinf(s.pyra_size) && s.pyra_size > 0);
  EXPECT_EQ(s.max_number_of_threads, 4);
  EXPECT_EQ(s.gradation, 2.0);
  EXPECT_EQ(s.tetra_dominant, 1);
  EXPECT_EQ(s.conformal_transition, 1);
  EXPECT_EQ(s.fill_inner_volume, 1);
  EXPECT_EQ(s.layer_face_tag, -2);
  ASSERT_NE(s.layer_surface_ids, nullptr);
  // The list exists from the start with one free slot, so the first append needs no growth.
  EXPECT_EQ(s.layer_surface_ids->capacity, 1);
  EXPECT_EQ(s.layer_surface_ids->count, 0);
  // Null at first: setting an imprint id later gives the session a list of its own.
  EXPECT_EQ(s.imprint_tags, nullptr);
  EXPECT_EQ(s.layer_height_callback, &hyb_default_layer_height);
}

// One input slot serves both kinds of mesh: once the volume mesh is in, a surface mesh is refused
// just like a second volume mesh.
TEST_F(HybridSessionTest, InputIsSetOnce) {
  quorvane_mesh_t *first = quorvane_mesh_new(context);
  quorvane_mesh_t *second = quorvane_mesh_new(context);
  // A refused null must not use up the slot, or the next call would fail.
  EXPECT_EQ(quorvane_hybrid_set_surface_mesh(session, nullptr), -1);
  EXPECT_EQ(quorvane_hybrid_set_volume_mesh(session, first), 0);
  EXPECT_EQ(session->input_is_volume, 1);
  EXPECT_EQ(quorvane_hybrid_set_surface_mesh(session, second), -1);
  EXPECT_EQ(quorvane_hybrid_set_volume_mesh(session, second), -1);
  // The refusals must leave both the mesh and its kind as the first call set them.
  EXPECT_EQ(session->input_mesh, first);
  EXPECT_EQ(session->input_is_volume, 1);
  // Two nulls are answered with 0 here, unlike the setters, which answer a null session with -1.
  EXPECT_EQ(quorvane_hybrid_regain_mesh(nullptr, nullptr), 0);
}

// Covers both a null session and, on a live session, a null name, value or callback; all but
// creation and deletion answer -1.
TEST_F(HybridSessionTest, NullSessionIsRefusedEverywhere) {
  quorvane_hybrid_session_t *none = nullptr;
  EXPECT_EQ(quorvane_hybrid_session_new(nullptr), nullptr);
  EXPECT_EQ(quorvane_hybrid_set_param(session, nullptr, "1"), -1);
  EXPECT_EQ(quorvane_hybrid_set_param(session, "verbose", nullptr), -1);
  EXPECT_EQ(quorvane_hybrid_session_set_banner(none, 1), -1);
  EXPECT_EQ(quorvane_hybrid_set_surface_mesh(none, nullptr), -1);
  EXPECT_EQ(quorvane_hybrid_set_message_callback(none, nullptr, nullptr), -1);
  EXPECT_EQ(quorvane_hybrid_set_interrupt_callback(none, nullptr, nullptr), -1);
  EXPECT_EQ(quorvane_hybrid_set_param(none, "verbose", "1"), -1);
  EXPECT_EQ(quorvane_hybrid_set_boundary_layers_height(none, hyb_default_layer_height, nullptr), -1);
  EXPECT_EQ(quorvane_hybrid_set_boundary_layers_height(session, nullptr, nullptr), -1);
  // The refused null callback must not replace the default, since a later call through the pointer
  // would then crash.
  EXPECT_EQ(session->layer_height_callback, &hyb_default_layer_height);
  EXPECT_EQ(quorvane_hybrid_set_boundary_layers_surface_id(none, 1), -1);
  EXPECT_EQ(quorvane_hybrid_set_boundary_layers_imprint_tags(none, 1), -1);
  EXPECT_EQ(quorvane_hybrid_set_boundary_layers_imprint_id(none, 1), -1);
  EXPECT_EQ(quorvane_hybrid_set_boundary_layer_imprinting_tag(none, 1), -1);
  EXPECT_EQ(quorvane_hybrid_set_boundary_layer_snapping_tag(none, 1), -1);
  EXPECT_EQ(quorvane_hybrid_set_boundary_layers_parameter_onref(none, 1, 0, 1, 0.5, 1.0), -1);
  EXPECT_EQ(quorvane_hybrid_set_initial_height_on_surface_tag(none, 1, 0.5), -1);
  // Nothing is returned to check; the test passes if deleting null simply comes back.
  quorvane_hybrid_session_delete(none);
}

// Builds its own context instead of using the fixture's, because the test itself deletes it
// halfway through the checks.
TEST(HybridLifetime, DeleteSendsEndBannerContextDeletionDoesNot) {
  qv_test::MessageRecorder recorder;
  quorvane_context_t *context = quorvane_context_new();
  recorder.install(context);
  // Switched on before the session exists, since creating the session already sends the first
  // banner.
  quorvane_context_set_banner(context, 1);
  quorvane_hybrid_session_t *session = quorvane_hybrid_session_new(context);
  ASSERT_NE(session, nullptr);
  // Must stop the test on a wrong count, because the next lines index the message.
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].code, 0);
  EXPECT_EQ(recorder.messages[0].sender, "hybrid");
  EXPECT_NE(recorder.messages[0].description.find("QV-Hybrid"), std::string::npos);
  quorvane_hybrid_session_delete(session);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[1].code, 0);
  EXPECT_EQ(recorder.messages[1].sender, "hybrid");

  // Left to the context: freed (ASan checks) with no end banner.
  session = quorvane_hybrid_session_new(context);
  ASSERT_NE(session, nullptr);
  // Gives the session an owned imprint list, so that the context has more to free than a fresh
  // session holds.
  ASSERT_EQ(quorvane_hybrid_set_boundary_layers_imprint_id(session, 4), 0);
  // Counted after the second session's own start messages, so that only what the deletion sends
  // can make a difference.
  const std::size_t before = recorder.messages.size();
  quorvane_context_delete(context);
  EXPECT_EQ(recorder.messages.size(), before);
}

// The first callable creates a session under an injected failure and the second cleans up, so each
// run starts without a session.
TEST(HybridLifetime, SessionNewUnderEveryAllocationFailure) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_hybrid_session_t *session = nullptr;
  int nulls = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        session = quorvane_hybrid_session_new(context);
        // Null, or whole: only the banner's optional lines (a module line,
        // the date) may fail without failing the session.
        if (session) {
          EXPECT_TRUE(session->layer_surface_ids && session->snapping_tags && session->imprinting_tags &&
                      session->tag_heights);
        } else {
          ++nulls;
        }
      },
      [&] {
        if (session) quorvane_hybrid_session_delete(session);
        // Cleared so that no later cleanup can delete the same session twice.
        session = nullptr;
      });
  EXPECT_GT(nulls, 7);  // record, four lists with their items, banner, message
  // Each null needs an injected failure, but a failure in an optional banner line still yields a
  // session, so failures may exceed nulls.
  EXPECT_GE(failures, nulls);
  quorvane_context_delete(context);  // nothing attached by a failed creation
}

// Capacity starts at 1, grows to 2 for the value 8 and to 4 for the value 9, which leaves slot 3
// spare.
TEST_F(HybridSessionTest, ListsDoubleInOrder) {
  for (int v : {7, 8, 9}) ASSERT_EQ(quorvane_hybrid_set_boundary_layers_surface_id(session, v), 0);
  const hyb_tag_list &list = *session->layer_surface_ids;
  EXPECT_EQ(list.capacity, 4);
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.items[0], 7);
  EXPECT_EQ(list.items[1], 8);
  EXPECT_EQ(list.items[2], 9);
  EXPECT_EQ(list.items[3], 0);  // new slots zeroed
}

TEST_F(HybridSessionTest, ImprintIdBeforeImprintTagsSharesTheOwnedList) {
  ASSERT_EQ(quorvane_hybrid_set_boundary_layers_imprint_id(session, 3), 0);
  EXPECT_EQ(session->imprint_tags_owned, 1);
  // Kept to show that the next setter appends to this same list instead of replacing it, and to
  // free it by hand below.
  hyb_tag_list *owned = session->imprint_tags;
  ASSERT_EQ(quorvane_hybrid_set_boundary_layers_imprint_tags(session, 5), 0);
  EXPECT_EQ(session->imprint_tags, owned);
  EXPECT_EQ(owned->count, 2);
  EXPECT_EQ(owned->items[1], 5);
  // A run would point the imprint list at one of the session's other lists:
  // the owned one must still be freed once, and the other not twice. The
  // fixture's teardown runs under ASan's leak and double-free checks.
  session->imprint_tags_owned = 0;
  // With the ownership flag cleared the session no longer frees this list, so the test must. The
  // session's pointer dangles until the next line redirects it.
  hyb_tag_list_free(owned);
  session->imprint_tags = session->snapping_tags;
}

TEST_F(HybridSessionTest, FailedGrowthLeavesTheListAndSaysSo) {
  ASSERT_EQ(quorvane_hybrid_set_boundary_layer_snapping_tag(session, 1), 0);
  // Tag 1 has filled the single slot, so the next append has to grow the list and meets the
  // failure.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(quorvane_hybrid_set_boundary_layer_snapping_tag(session, 2), -5);
  EXPECT_EQ(quorvane_hybrid_set_initial_height_on_surface_tag(session, 1, 0.2), 0);  // capacity 1, no growth
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(quorvane_hybrid_set_initial_height_on_surface_tag(session, 2, 0.3), -5);
  // Turns the failures off before the checks and the teardown.
  qv_test::fail_allocation_after(-1);
  const hyb_tag_list &list = *session->snapping_tags;
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.capacity, 1);
  EXPECT_EQ(list.items[0], 1);
  EXPECT_EQ(session->tag_heights->count, 1);
  // Both flags come from the first height, which was accepted; the refused second one must not
  // undo them.
  EXPECT_EQ(session->tag_heights_given, 1);
  EXPECT_EQ(session->layer_height_uniform, 0);
}

// The new height is the last argument times the progression: 1.0 * 1.2 = 1.2, then 1.5 * 2 = 3.0.
// The factor is applied once even for layer 2, and a changed parameter takes effect without
// registering the callback again.
TEST_F(HybridSessionTest, DefaultHeightCallbackFollowsTheProgression) {
  ASSERT_EQ(set("boundary_layer_geometric_progression", "1.2"), 0);
  double next = 0;
  session->layer_height_callback(1, &next, session->layer_height_user_data, 1.0);
  EXPECT_DOUBLE_EQ(next, 1.2);
  ASSERT_EQ(set("boundary_layer_geometric_progression", "2"), 0);
  session->layer_height_callback(2, &next, session->layer_height_user_data, 1.5);
  EXPECT_DOUBLE_EQ(next, 3.0);
}

// Without a special first item the answer is plain membership: in {4, 6}, 5 is outside and 6 is
// not.
TEST_F(HybridSessionTest, TagOutsideList) {
  hyb_tag_list *list = hyb_tag_list_new();
  ASSERT_NE(list, nullptr);
  for (int v : {4, 6}) ASSERT_EQ(hyb_tag_list_append(list, v), 0);
  EXPECT_EQ(hyb_tag_outside_list(5, list), 1);
  EXPECT_EQ(hyb_tag_outside_list(6, list), 0);
  // A first item of -1 puts every tag outside, even 6, which is still in slot 1.
  list->items[0] = -1;
  EXPECT_EQ(hyb_tag_outside_list(6, list), 1);
  // A first item of -2 does the reverse: no tag is outside, not even the unlisted 5.
  list->items[0] = -2;
  EXPECT_EQ(hyb_tag_outside_list(5, list), 0);
  hyb_tag_list_free(list);
}

TEST_F(HybridSessionTest, ResetAndLegacyDefaults) {
  ASSERT_EQ(quorvane_hybrid_set_boundary_layers_surface_id(session, 3), 0);
  ASSERT_EQ(set("verbose", "7"), 0);
  ASSERT_EQ(set("debug", "yes"), 0);
  ASSERT_EQ(hyb_session_reset_parameters(session), 0);  // old lists released (ASan)
  EXPECT_EQ(session->verbose, 3);
  EXPECT_EQ(session->layer_surface_ids->count, 0);
  // Set again after the reset, to show that the legacy defaults leave debug alone while they
  // change the heights and the transition.
  ASSERT_EQ(set("debug", "yes"), 0);
  hyb_session_set_defaults_legacy(session);
  EXPECT_EQ(session->debug, 1);
  EXPECT_EQ(session->first_layer_height, 1.0);
  EXPECT_EQ(session->conformal_transition, 0);
  EXPECT_EQ(session->pyra_size, 0.0);
  EXPECT_NE(session->layer_surface_ids, nullptr);
}

}  // namespace
