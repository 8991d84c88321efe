/*
 * Exercises the life of a context: its default settings, its callbacks, sending messages, attached
 * objects, sub-contexts and behaviour when memory runs out. Most tests create a context, change it
 * through the C interface, observe the effect and delete it. Effects are seen through captured
 * stdout, a recorder installed as message callback, or a Tracker in which destructors log the ids
 * of their objects. Trackers, recorders and attached objects live on the stack, and must outlive
 * the context that refers to them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "testing/message_recorder.h"
#include "quorvane.h"

namespace {

// Shared log for one test. Destructors reach it through the Tracked objects, so it must still
// exist when the context is deleted.
struct Tracker {
  // Ids in the order the destructors ran, so it shows order, omissions and double calls alike.
  std::vector<int> destroyed;
  quorvane_context_t *context = nullptr;  // for destructors that poke it
  // Starts at a value that is neither 0 nor -1, so a destructor that never ran cannot pass for a
  // refused attach.
  int attach_status_during_delete = 12345;
};

struct Tracked {
  Tracker *tracker;
  int id;
};

// Logs the id and frees nothing, which is why stack objects can be attached and one object can
// have two entries.
void destroy_tracked(void *object) {
  auto *t = static_cast<Tracked *>(object);
  t->tracker->destroyed.push_back(t->id);
}

// Calls back into the context while it is being deleted. The id is logged last, once per call, so
// a destructor run again by the nested calls would show up as an extra id.
void destroy_and_poke_context(void *object) {
  auto *t = static_cast<Tracked *>(object);
  // Detaching during the walk must leave the list untouched; attaching is
  // refused.
  quorvane_context_delete_attached_object(t->tracker->context, object);
  t->tracker->attach_status_during_delete =
      quorvane_context_attach_object(t->tracker->context, object, destroy_tracked);
  t->tracker->destroyed.push_back(t->id);
}

// Reports an interrupt, the opposite of the default callback, so a status of 0 later shows that
// this function was replaced.
int interrupt_always(int *status, void *) {
  *status = 1;
  return 0;
}

// A result unlike the library's own statuses in these tests (0, -1, -5), so it can only have come
// from the callback.
int return_seven(quorvane_message_t *, void *) { return 7; }

}  // namespace

TEST(Context, FreshContextDefaults) {
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  int level = 0;
  EXPECT_EQ(quorvane_context_get_banner(context, &level), 0);
  EXPECT_EQ(level, 2);
  // The level pointer is optional: NULL is no error here.
  EXPECT_EQ(quorvane_context_get_banner(context, nullptr), 0);

  quorvane_interrupt_callback_t interrupt = nullptr;
  // Points somewhere on purpose, so that the null found below proves the getter wrote it. The 99
  // in status serves the same end.
  void *data = &level;
  ASSERT_EQ(quorvane_context_get_interrupt_callback(context, &interrupt, &data), 0);
  int status = 99;
  EXPECT_EQ(interrupt(&status, data), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(data, nullptr);

  quorvane_message_callback_t callback = nullptr;
  ASSERT_EQ(quorvane_context_get_message_callback(context, &callback, &data), 0);
  // The default message callback gets its stream as user data, which is what lets the capture of
  // stdout see its output.
  EXPECT_EQ(data, stdout);

  qv_test::StdoutCapture capture;
  EXPECT_EQ(quorvane_context_send_message(context, -3, "bad input\n"), 0);
  EXPECT_EQ(quorvane_context_send_message(context, 2020, "a warning\n"), 0);
  EXPECT_EQ(quorvane_context_send_message(context, 0, "info without newline"), 0);
  EXPECT_EQ(quorvane_context_send_message(context, -1020, "next\n"), 0);
  // Negative codes get the "ERROR code : " prefix, while 2020 and 0 are printed bare. No newline
  // is ever added, so the third text runs straight into the next "ERROR".
  EXPECT_EQ(capture.finish(), "ERROR -3 : bad input\na warning\ninfo without newlineERROR -1020 : next\n");
  quorvane_context_delete(context);
}

TEST(Context, NullCallbacksSilenceOrRestoreDefaults) {
  quorvane_context_t *context = quorvane_context_new();
  int dummy = 0;
  // A null message callback means silence, not the default printer. The context then holds a
  // callable function, not NULL, and drops the data pointer passed with it.
  ASSERT_EQ(quorvane_context_set_message_callback(context, nullptr, &dummy), 0);
  quorvane_message_callback_t callback = nullptr;
  void *data = &dummy;
  quorvane_context_get_message_callback(context, &callback, &data);
  EXPECT_EQ(data, nullptr);
  ASSERT_NE(callback, nullptr);

  qv_test::StdoutCapture capture;
  EXPECT_EQ(quorvane_context_send_message(context, -1, "silenced\n"), 0);
  EXPECT_EQ(capture.finish(), "");

  ASSERT_EQ(quorvane_context_set_interrupt_callback(context, interrupt_always, &dummy), 0);
  // For interrupts null means the default again. The other callback is installed first so that
  // there is something to replace, and &dummy is dropped here too.
  ASSERT_EQ(quorvane_context_set_interrupt_callback(context, nullptr, &dummy), 0);
  quorvane_interrupt_callback_t interrupt = nullptr;
  quorvane_context_get_interrupt_callback(context, &interrupt, &data);
  EXPECT_EQ(data, nullptr);
  int status = 5;
  interrupt(&status, nullptr);
  EXPECT_EQ(status, 0);
  quorvane_context_delete(context);
}

TEST(Context, CallbackResultIsTheSendStatus) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, return_seven, nullptr);
  EXPECT_EQ(quorvane_context_send_message(context, 0, "x"), 7);
  quorvane_context_delete(context);
}

TEST(Context, SendWithDataCopiesDataAndRefusesBadCounts) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  const int ints[] = {4, 5, 6};
  const double reals[] = {0.5};
  EXPECT_EQ(quorvane_context_send_message_with_data(context, 2010, ints, 3, reals, 1, "data\n"), 0);
  ASSERT_EQ(recorder.messages.size(), 1u);
  // Messages sent through the context carry the sender "Core", though the caller never names one.
  EXPECT_EQ(recorder.messages[0].sender, "Core");
  EXPECT_EQ(recorder.messages[0].code, 2010);
  EXPECT_EQ(recorder.messages[0].integers, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(recorder.messages[0].reals, (std::vector<double>{0.5}));

  // Three refusals: a negative count, then a positive count without an array, for integers and for
  // reals. A null array with count 0 is fine, so in the last call the reals alone cause the -1.
  EXPECT_EQ(quorvane_context_send_message_with_data(context, 0, ints, -1, nullptr, 0, "x"), -1);
  EXPECT_EQ(quorvane_context_send_message_with_data(context, 0, nullptr, 2, nullptr, 0, "x"), -1);
  EXPECT_EQ(quorvane_context_send_message_with_data(context, 0, nullptr, 0, nullptr, 1, "x"), -1);
  EXPECT_EQ(recorder.messages.size(), 1u);  // callback not called
  quorvane_context_delete(context);
}

TEST(Context, NullHandlesAreRefused) {
  quorvane_interrupt_callback_t interrupt = nullptr;
  quorvane_message_callback_t callback = nullptr;
  void *data = nullptr;
  int level = 0;
  EXPECT_EQ(quorvane_context_new_sub_context(nullptr), nullptr);
  EXPECT_EQ(quorvane_context_set_interrupt_callback(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(quorvane_context_get_interrupt_callback(nullptr, &interrupt, &data), -1);
  EXPECT_EQ(quorvane_context_set_message_callback(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(quorvane_context_get_message_callback(nullptr, &callback, &data), -1);
  EXPECT_EQ(quorvane_context_set_banner(nullptr, 1), -1);
  EXPECT_EQ(quorvane_context_get_banner(nullptr, &level), -1);
  EXPECT_EQ(quorvane_context_send_message(nullptr, 0, "x"), -1);
  // The null destructor is not the reason for the -1, since a valid context accepts one; the null
  // context is.
  EXPECT_EQ(quorvane_context_attach_object(nullptr, &level, nullptr), -1);
  // These three return nothing, so the test is that they come back at all.
  quorvane_context_detach_object(nullptr, &level);
  quorvane_context_delete_attached_object(nullptr, &level);
  quorvane_context_delete(nullptr);
}

TEST(Context, AttachedObjectsAreDestroyedNewestFirst) {
  Tracker tracker;
  Tracked a{&tracker, 1}, b{&tracker, 2}, c{&tracker, 3}, detached{&tracker, 4}, twice{&tracker, 5};
  quorvane_context_t *context = quorvane_context_new();
  // Keys of their own: a pointer past never_attached could be the address of
  // a Tracked, as it was in clang's stack layout.
  int never_attached = 0, no_destructor = 0;
  ASSERT_EQ(quorvane_context_attach_object(context, &a, destroy_tracked), 0);
  ASSERT_EQ(quorvane_context_attach_object(context, &detached, destroy_tracked), 0);
  ASSERT_EQ(quorvane_context_attach_object(context, &b, destroy_tracked), 0);
  ASSERT_EQ(quorvane_context_attach_object(context, &twice, destroy_tracked), 0);
  // The same object may be attached twice and then has two separate entries.
  ASSERT_EQ(quorvane_context_attach_object(context, &twice, destroy_tracked), 0);
  ASSERT_EQ(quorvane_context_attach_object(context, &c, destroy_tracked), 0);
  ASSERT_EQ(quorvane_context_attach_object(context, &no_destructor, nullptr), 0);

  quorvane_context_detach_object(context, &detached);
  quorvane_context_detach_object(context, &never_attached);  // changes nothing
  // Removes the entry without running its destructor: had it run, 5 would also stand at the front
  // of the log.
  quorvane_context_delete_attached_object(context, &twice);  // removes the newer entry only

  quorvane_context_delete(context);
  // Newest first, the list held no_destructor, c, twice, b and a. The entry with a null destructor
  // is passed over, which leaves 3, 5, 2, 1.
  EXPECT_EQ(tracker.destroyed, (std::vector<int>{3, 5, 2, 1}));
}

TEST(Context, DestructorsCannotChangeTheListDuringDeletion) {
  Tracker tracker;
  quorvane_context_t *context = quorvane_context_new();
  // Must be set before the deletion, as the destructors read it from there.
  tracker.context = context;
  Tracked a{&tracker, 1}, b{&tracker, 2};
  quorvane_context_attach_object(context, &a, destroy_and_poke_context);
  quorvane_context_attach_object(context, &b, destroy_and_poke_context);
  quorvane_context_delete(context);
  EXPECT_EQ(tracker.destroyed, (std::vector<int>{2, 1}));
  EXPECT_EQ(tracker.attach_status_during_delete, -1);
}

TEST(Context, SubContextIsIndependentOfItsParent) {
  quorvane_context_t *parent = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(parent);
  quorvane_context_set_banner(parent, 0);
  quorvane_context_t *child = quorvane_context_new_sub_context(parent);
  ASSERT_NE(child, nullptr);
  // Deleted before the child is used, so anything the child still needed from its parent would
  // fail below.
  quorvane_context_delete(parent);

  int level = 0;
  quorvane_context_get_banner(child, &level);
  // The parent's level 0 is not inherited: a sub-context starts at the default 2. The message
  // callback and its data are inherited, as the recorder shows.
  EXPECT_EQ(level, 2);
  EXPECT_EQ(quorvane_context_send_message(child, 1, "from child\n"), 0);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].description, "from child\n");
  quorvane_context_delete(child);
}

TEST(Context, AllocationFailuresLeakNothing) {
  quorvane_context_t *context = nullptr;
  int failures = qv_test::for_each_allocation_failure(
      [&] { context = quorvane_context_new(); },
      [&] {
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(context, nullptr);
        }
        // Runs after failures too, when context is null, and so relies on deletion accepting NULL.
        quorvane_context_delete(context);
      });
  EXPECT_GE(failures, 2);  // the record and the list header

  context = quorvane_context_new();
  Tracker tracker;
  Tracked object{&tracker, 1};
  int status = 0;
  qv_test::for_each_allocation_failure(
      [&] { status = quorvane_context_attach_object(context, &object, destroy_tracked); },
      [&] {
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -5);
        } else {
          // Detached after success so that no entry is left for the final deletion. The empty log
          // then also proves that a failed attach left no entry behind.
          quorvane_context_detach_object(context, &object);
        }
      });
  quorvane_context_delete(context);
  EXPECT_TRUE(tracker.destroyed.empty());
}
