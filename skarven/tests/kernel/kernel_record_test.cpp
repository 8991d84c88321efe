// The kernel record: defaults, lifetime in its context, callbacks,
// messages and the random generator.

#include <cstdint>

#include "skarven/tests/skv_fixture.h"
#include "skarven/kernel/skv_tables.h"

using skv_test::KernelTest;

// Follows a kernel record from creation in a context to deletion, checking its defaults, who frees
// what, how messages reach the callback, and the random generator. The fixture supplies a context,
// a kernel in it and a recorder that stores the messages sent through the kernel. Tests about
// lifetime build their own context instead, because they control the order of deletion. A kernel
// may be deleted before its context or left for the context to free.
TEST(KernelRecord, NullContextGivesNull) { EXPECT_EQ(skv_kernel_new(nullptr), nullptr); }

TEST_F(KernelTest, NewKernelHasTheDefaults) {
  EXPECT_EQ(kernel->context, context);
  EXPECT_EQ(kernel->verbose, 10);
  EXPECT_EQ(kernel->gradation, 1.05);
  // This is the natural logarithm of the gradation above, so the two defaults have to change
  // together.
  EXPECT_EQ(kernel->log_gradation, 0.04879016416943205);
  EXPECT_EQ(kernel->optimisation_level, 3);
  EXPECT_EQ(kernel->metric_size, 1);
  EXPECT_EQ(kernel->metric_subsegment_length, 0.5f);
  EXPECT_EQ(kernel->metric_subsegment_level, 11);
  const double identity[6] = {1, 0, 1, 0, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kernel->coef[i], identity[i]);
  // Fatal on null, since the next line reads through the pointer.
  ASSERT_NE(kernel->work_list, nullptr);
  EXPECT_EQ(kernel->work_list->capacity, 111);
  EXPECT_EQ(kernel->step, 0u);
  EXPECT_EQ(kernel->coords, nullptr);
  EXPECT_EQ(kernel->message_callback, &qv_test::MessageRecorder::callback);
}

// ASan reports a double free or a leak if the context and the kernel
// disagree about who frees it.
TEST(KernelRecord, DeletedOnceWhicheverGoesFirst) {
  quorvane_context_t *context = quorvane_context_new();
  skv_kernel *first = skv_kernel_new(context);
  skv_kernel *second = skv_kernel_new(context);
  ASSERT_TRUE(first && second);
  // Owned arrays and tables go with the kernel.
  ASSERT_EQ(skv_reallocate(second, 10, 4, 3, 2, 10), 0);
  // The table and the shell are attached by hand, zeroed, so deletion must cope with a table
  // without entries and a shell that owns only its ring. They come from quorvane_calloc to match
  // the way the kernel frees them.
  second->required_faces_table = static_cast<skv_constraint_table *>(quorvane_calloc(1, sizeof(skv_constraint_table)));
  second->edge_shells[1] = static_cast<skv_edge_shell *>(quorvane_calloc(1, sizeof(skv_edge_shell)));
  second->edge_shells[1]->ring = qv::int_array_new(21);
  ASSERT_EQ(skv_next_tetra_mark(second), 0);
  // The context must forget this kernel here, or deleting the context below would free it a second
  // time.
  skv_kernel_delete(first);
  skv_kernel_delete(nullptr);
  quorvane_context_delete(context);  // frees `second`
}

TEST(KernelRecord, CreationLeaksNothingWhenMemoryRunsOut) {
  quorvane_context_t *context = quorvane_context_new();
  skv_kernel *kernel = nullptr;
  // The context is created outside the loop, so it outlives every attempt and each kernel has to
  // detach from it cleanly. A failed attempt may leave the pointer null, which skv_kernel_delete
  // accepts.
  qv_test::for_each_allocation_failure([&] { kernel = skv_kernel_new(context); },
                                       [&] {
                                         skv_kernel_delete(kernel);
                                         kernel = nullptr;
                                       });
  quorvane_context_delete(context);
}

namespace {
// Counts its calls through user_data and never asks for a stop. The test below compares only its
// address and its user data.
int count_interrupt_polls(int *stop, void *user_data) {
  ++*static_cast<int *>(user_data);
  *stop = 0;
  return 0;
}
}  // namespace

TEST_F(KernelTest, NullCallbackRestoresTheContexts) {
  qv_test::MessageRecorder other;
  ASSERT_EQ(skv_kernel_set_message_callback(kernel, &qv_test::MessageRecorder::callback, &other), 0);
  skv_kernel_info(kernel, "to the other\n");
  EXPECT_EQ(other.messages.size(), 1u);
  int x = 0;
  // With a null callback the user data passed along is ignored: the context's own pair comes back
  // together, so the recorder is the target again and not x.
  ASSERT_EQ(skv_kernel_set_message_callback(kernel, nullptr, &x), 0);
  EXPECT_EQ(kernel->message_user_data, &recorder);
  skv_kernel_info(kernel, "back\n");
  // Still 1, so the message went to the restored callback alone.
  EXPECT_EQ(other.messages.size(), 1u);
  EXPECT_TRUE(said("back\n"));

  int polls = 0;
  ASSERT_EQ(skv_kernel_set_interrupt_callback(kernel, count_interrupt_polls, &polls), 0);
  EXPECT_EQ(kernel->interrupt_user_data, &polls);
  ASSERT_EQ(skv_kernel_set_interrupt_callback(kernel, nullptr, &polls), 0);
  EXPECT_NE(kernel->interrupt_callback, count_interrupt_polls);
  EXPECT_EQ(skv_kernel_set_message_callback(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(skv_kernel_set_interrupt_callback(nullptr, nullptr, nullptr), -1);
}

TEST_F(KernelTest, ThreeMessagePaths) {
  EXPECT_EQ(skv_kernel_info(kernel, "a line with %s and %n\n"), 0);
  EXPECT_EQ(skv_kernel_message(kernel, 12, "coded"), 0);
  const int ints[3] = {4, 5, 6};
  const double reals[2] = {0.5, -1.25};
  EXPECT_EQ(skv_kernel_message_with_data(kernel, 3, ints, 3, reals, 2, "numbers"), 0);
  // Fatal on a wrong count, because the lines below index the three messages.
  ASSERT_EQ(recorder.messages.size(), 3u);
  const auto &info = recorder.messages[0];
  EXPECT_EQ(info.code, 0);
  EXPECT_EQ(info.sender, "Quarnex");
  EXPECT_EQ(info.description, "a line with %s and %n\n");  // never a format
  EXPECT_EQ(recorder.messages[1].code, 12);
  EXPECT_EQ(recorder.messages[1].sender, "Quarnex");
  const auto &data = recorder.messages[2];
  // Messages with data carry a different sender string from the other two paths.
  EXPECT_EQ(data.sender, "qn");
  EXPECT_EQ(data.code, 3);
  EXPECT_EQ(data.integers, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(data.reals, (std::vector<double>{0.5, -1.25}));
  // A count of 2 with a null array is refused.
  EXPECT_EQ(skv_kernel_message_with_data(kernel, 3, nullptr, 2, nullptr, 0, "bad"), -1);

  // The status the callback returns must come back unchanged to the sender of the message.
  recorder.status = 7;
  EXPECT_EQ(skv_kernel_info(kernel, "refused"), 7);
  EXPECT_EQ(skv_kernel_message_with_data(kernel, 1, ints, 1, nullptr, 0, "refused"), 7);
}

TEST_F(KernelTest, FormattedLinesAreCutAtTheBuffer) {
  const std::string name(2000, 'x');
  skv_kernel_infof(kernel, "Writing input mesh to %s\n", name.c_str());
  ASSERT_EQ(recorder.messages.size(), 1u);
  // The full line would have 22 + 2000 + 1 characters. The cut leaves 511, the prefix and 489 of
  // the x's, so the final newline is lost as well.
  EXPECT_EQ(recorder.messages[0].description.size(), 511u);
}

TEST_F(KernelTest, RandomGeneratorWrapsWithoutOverflow) {
  // The 31-bit congruence computed in 64 bits as the reference.
  std::int64_t state = 0;
  kernel->random_state = 0;
  for (int i = 0; i < 1000; ++i) {
    // The state stays below 2^31, so the product stays below about 2.4e18 and fits in 64 signed
    // bits. The mask keeps the low 31 bits; from state 0 the first value is 12345.
    state = (state * 1103515245LL + 12345LL) & 0x7fffffffLL;
    ASSERT_EQ(skv_random_next(kernel), state);
  }
  EXPECT_EQ(kernel->random_state, state);
  // The largest state gives the largest product, far beyond 32 bits. Modulo 2^31 it equals -1, so
  // the result is 12345 - 1103515245 + 2^31 = 1043980748.
  kernel->random_state = 0x7fffffff;
  EXPECT_EQ(skv_random_next(kernel), static_cast<int>((0x7fffffffLL * 1103515245LL + 12345LL) & 0x7fffffffLL));
}
