/*
 * Checks a tetra session from construction to destruction: its defaults, its place in the slot
 * table, the meshes, callbacks and action flags set on it, and the memory it gives back. The
 * SessionTest cases start with a context and a session already in slot 1 of a two-slot table,
 * which the fixture removes afterwards. The plain TEST cases build what they need themselves or
 * run without a session. The slot count is process-wide, so the fixture saves and restores it
 * around each of its cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/alloc_hook.h"
#include "common/support/qv_memory.h"
#include "quorvane/tetra.h"
#include "tetra/tests/tetra_fixture.h"
#include "tetra/src/tetra_params.h"

namespace {

using tetra_test::SessionTest;

TEST(TetraVersion, AnswersTheRelease) {
  EXPECT_EQ(quorvane_tetra_get_version_major(), 1);
  EXPECT_EQ(quorvane_tetra_get_version_minor(), 0);
  EXPECT_EQ(quorvane_tetra_get_version_patch(), 0);
  EXPECT_STREQ(quorvane_tetra_get_version_string(), "Tetra 1.0-0");
  std::string ident = quorvane_tetra_get_version_ident_string();
  // Starts at 1 and adds the newlines, so a result of 3 means two newlines and none after the last
  // line.
  int lines = 1;
  for (char c : ident) lines += c == '\n';
  EXPECT_EQ(lines, 3);
  EXPECT_NE(ident.find("1.0-0"), std::string::npos);
  EXPECT_NE(ident.find("Compiled"), std::string::npos);
}

TEST_F(SessionTest, NewSessionHoldsTheDefaults) {
  // The fixture has changed the callback, the output unit, the clock and a kernel word, but no
  // field of this block directly, so these are the values a session starts with.
  const tet_param_block &p = *session->parameters;
  EXPECT_EQ(p.verbose, 10);
  EXPECT_EQ(p.max_error_count, -1);
  EXPECT_EQ(p.centralpoint, 7500);
  EXPECT_EQ(p.gradation, -1.0);
  EXPECT_EQ(p.volume_proximity_gradation, 1.05);
  EXPECT_EQ(p.scale, 1.0);
  EXPECT_EQ(p.Noblind, 1);
  EXPECT_EQ(p.initnpmax, 100000);
  EXPECT_EQ(p.rectify_jacobian, 1);
  EXPECT_EQ(p.rectify_surface_jacobian_type, 1);
  EXPECT_EQ(p.slot_index, 1);
  EXPECT_EQ(p.errors_file_name[0], '\0');
  EXPECT_EQ(session->num_sd, 1);
  EXPECT_EQ(session->mesh_out_stale, 1);
  EXPECT_EQ(session->error_status, -1);
  EXPECT_EQ(session->banner_level, 2);
  EXPECT_EQ(session->empty, 1);
}

TEST_F(SessionTest, SlotsAreTakenLowestFirstAndLookedUp) {
  quorvane_tetra_session_t *second = add_session();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->num_sd, 2);
  EXPECT_EQ(tet_highest_slot(), 2);
  // The fixture's session and second fill the table. add_session destructs the session it could
  // not place, so there is nothing to remove here.
  EXPECT_EQ(add_session(), nullptr) << "two slots only";

  quorvane_tetra_session_t *found = nullptr;
  EXPECT_EQ(quorvane_tetra_get_current_session(2, &found), 0);
  EXPECT_EQ(found, second);
  for (int bad : {0, 3, -1}) {
    // Set to a live pointer first, so that the null checked below must have been written by the
    // failed lookup.
    found = session;
    EXPECT_EQ(quorvane_tetra_get_current_session(bad, &found), -1) << bad;
    EXPECT_EQ(found, nullptr);
  }
  remove_session(second);
  EXPECT_EQ(tet_highest_slot(), 1);
  EXPECT_EQ(quorvane_tetra_get_current_session(2, &found), -1);
  EXPECT_EQ(found, nullptr);
}

TEST(TetraSlots, NoTableWithoutSessions) {
  quorvane_tetra_session_t *found = reinterpret_cast<quorvane_tetra_session_t *>(1);
  EXPECT_EQ(quorvane_tetra_get_current_session(1, &found), -1);
  EXPECT_EQ(found, nullptr);
  int n = 3;
  // Returns the count now in force, as the fixture relies on when it passes null to read it. The 3
  // stays set after this test; a later SessionTest sets its own 2 and then puts back what it
  // found.
  EXPECT_EQ(quorvane_tetra_init_num_threads(&n), 3);
  EXPECT_EQ(tet_slot_count(), 3);
}

TEST_F(SessionTest, InputsAreSetOnce) {
  quorvane_mesh_t *first = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_t *other = quorvane_mesh_new_in_memory(context);
  ASSERT_TRUE(first && other);
  EXPECT_EQ(quorvane_tetra_set_surface_mesh(session, first), 0);
  EXPECT_EQ(quorvane_tetra_set_surface_mesh(session, other), -1);
  EXPECT_EQ(session->surface_mesh, first);
  EXPECT_EQ(quorvane_tetra_set_surface_mesh(nullptr, first), -1);
  // The refused null does not use up the single setting: the next call still succeeds.
  EXPECT_EQ(quorvane_tetra_set_volume_mesh(session, nullptr), -1);
  EXPECT_EQ(quorvane_tetra_set_volume_mesh(session, other), 0);
  EXPECT_EQ(quorvane_tetra_set_volume_mesh(session, first), -1);
  EXPECT_EQ(session->volume_mesh, other);
  // The session only refers to them: the context still owns and frees them.
}

int interrupt_never(int *status, void *) {
  *status = 0;
  return 0;
}

TEST_F(SessionTest, NullCallbackTakesTheContextOnes) {
  // The session keeps callbacks of different signatures as one generic pointer type, so the
  // expected functions are cast to it before comparing.
  auto as_callback = [](auto f) { return reinterpret_cast<qv::generic_callback>(f); };
  int tag = 0;
  EXPECT_EQ(quorvane_tetra_set_interrupt_callback(session, interrupt_never, &tag), 0);
  EXPECT_EQ(session->base->interrupt_callback(), as_callback(interrupt_never));
  EXPECT_EQ(session->base->interrupt_user_data(), &tag);

  // The fixture registered this same function on the session with &recorder. Only the user data
  // differs, so finding &tag below shows that the context's pair has replaced the session's.
  quorvane_context_set_message_callback(context, qv_test::MessageRecorder::callback, &tag);
  EXPECT_EQ(quorvane_tetra_set_message_callback(session, nullptr, nullptr), 0);
  EXPECT_EQ(session->base->message_callback(), as_callback(qv_test::MessageRecorder::callback));
  EXPECT_EQ(session->base->message_user_data(), &tag);
  quorvane_context_set_interrupt_callback(context, interrupt_never, &tag);
  EXPECT_EQ(quorvane_tetra_set_interrupt_callback(session, nullptr, nullptr), 0);
  EXPECT_EQ(session->base->interrupt_callback(), as_callback(interrupt_never));
  EXPECT_EQ(quorvane_tetra_set_message_callback(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(quorvane_tetra_set_interrupt_callback(nullptr, nullptr, nullptr), -1);
}

// Gives one digit per flag in the order of the TET_ACTION_FLAGS list, so "0001000" has only the
// fourth flag on. A flag added to the list lengthens every string compared below.
std::string flags(const tet_action_flags &a) {
  std::string s;
#define TET_FLAG_CHAR(name, default_value) s += char('0' + a.name);
  TET_ACTION_FLAGS(TET_FLAG_CHAR)
#undef TET_FLAG_CHAR
  return s;
}

TEST_F(SessionTest, ActionFlagsMatchTheirNamesExactly) {
  EXPECT_EQ(flags(*session->actions), "1111001");
  quorvane_tetra_reset_actions(session);
  EXPECT_EQ(flags(*session->actions), "0000000");
  quorvane_tetra_set_actions(session, "volume_optimised");
  EXPECT_EQ(flags(*session->actions), "0001000");
  // One flag is already on, so a near miss that cleared it or set another would show.
  for (const char *near_miss : {"volume_optimise", "VOLUME_OPTIMISED", "volume_optimised ", "", "subdomains"}) {
    quorvane_tetra_set_actions(session, near_miss);
    EXPECT_EQ(flags(*session->actions), "0001000") << near_miss;
  }
  quorvane_tetra_set_actions(session, "volume_del_topo_slivers");
  quorvane_tetra_unset_actions(session, "volume_optimised");
  // Setting adds to the flags already on and unsetting clears just the one named: 0001000 becomes
  // 0001010, then 0000010.
  EXPECT_EQ(flags(*session->actions), "0000010");
  quorvane_tetra_set_actions(session, nullptr);
  quorvane_tetra_set_actions(nullptr, "volume_optimised");
  quorvane_tetra_default_actions(session);
  EXPECT_EQ(flags(*session->actions), "1111001");
}

TEST(TetraParameters, CopyTakesTheRunParametersOnly) {
  tet_param_block source{}, destination{};
  // Different slots, so that the 5 found after the copy shows that the destination kept its own
  // slot index.
  tet_param_block_set_defaults(&source, 3);
  tet_param_block_set_defaults(&destination, 5);
  source.verbose = 2;
  source.hmax = 7.5;
  source.use_deprecated_errors = 1;
  source.report_progress = 0;  // not copied
  source.sort_facets = 4;      // not copied
  std::strcpy(source.errors_file_name, "errors.txt");
  ASSERT_EQ(tet_copy_param_block(&source, &destination), 0);
  EXPECT_EQ(destination.verbose, 2);
  EXPECT_EQ(destination.hmax, 7.5);
  EXPECT_EQ(destination.use_deprecated_errors, 1);
  EXPECT_EQ(destination.report_progress, 1);
  EXPECT_EQ(destination.sort_facets, 0);
  EXPECT_EQ(destination.slot_index, 5);
  EXPECT_EQ(destination.errors_file_name[0], '\0');
  EXPECT_EQ(tet_copy_param_block(nullptr, &destination), -1);
}

TEST(TetraSession, ConstructionSurvivesEveryAllocationFailure) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_tetra_session_t *session = nullptr;
  // The context is made outside the loop, so the failures strike the construction of the session
  // alone.
  qv_test::for_each_allocation_failure([&] { session = tet_session_construct(context); },
                                       [&] {
                                         tet_session_destruct(session);
                                         session = nullptr;
                                       });
  quorvane_context_delete(context);
}

}  // namespace

namespace {

TEST(TetraSession, DestructionFreesTheWorkingArrays) {
  quorvane_context_t *context = quorvane_context_new();
  // Counted with the context already made, and compared again before it is deleted, so the
  // context's own blocks do not enter the difference.
  long before = qv_test::live_blocks();
  quorvane_tetra_session_t *session = tet_session_construct(context);
  ASSERT_NE(session, nullptr);
  session->coords = qv::alloc_array<double>(30);
  session->tetras = qv::alloc_array<std::int64_t>(40);
  session->tetra_work_b = qv::alloc_array<std::int64_t>(4);
  tet_session_destruct(session);
  EXPECT_EQ(qv_test::live_blocks(), before);
  quorvane_context_delete(context);
}

}  // namespace
