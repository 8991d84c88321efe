/*
 * Tests messages as objects apart from the context that usually sends them, then the version
 * functions. Messages are created, given integer and real data, read back through out parameters,
 * copied and deleted, and the default printer is checked both through a context and by direct
 * call. The tests pin down ownership: a message holds its own copies of sender and data, so the
 * caller's buffers may change or go away. Failing allocations are injected through a global hook,
 * which has to be switched off again before normal work goes on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "quorvane.h"

namespace {

// Frees the message on any way out of a test, including the early return of a failed ASSERT.
struct MessageDeleter {
  void operator()(quorvane_message_t *m) const { quorvane_message_delete(m); }
};
using MessagePtr = std::unique_ptr<quorvane_message_t, MessageDeleter>;

// Sends one message through a fresh context, whose default callback writes to stdout, and returns
// what was written. The capture starts before the send and is finished before the context goes, so
// the result holds the output of that send.
std::string printed(int code, const char *text) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::StdoutCapture capture;
  quorvane_context_send_message(context, code, text);
  std::string out = capture.finish();
  quorvane_context_delete(context);
  return out;
}

}  // namespace

TEST(Message, DefaultPrinterFormats) {
  // The table covers both sides of the sign test: codes below 0 get the prefix, 0 and above do
  // not. An empty text still prints its prefix, and without a newline.
  struct Case {
    int code;
    const char *text;
    const char *expected;
  } cases[] = {
      {-1020, "Cannot read triangles.\n", "ERROR -1020 : Cannot read triangles.\n"},
      {2020, "Cannot read triangles.\n", "Cannot read triangles.\n"},
      {0, "Cannot read triangles.\n", "Cannot read triangles.\n"},
      {0, "no newline", "no newline"},
      {-7000, "", "ERROR -7000 : "},
  };
  // The code is added to a failure report because the loop gives all cases the same source line.
  for (const Case &c : cases) EXPECT_EQ(printed(c.code, c.text), c.expected) << c.code;
}

TEST(Message, DefaultPrinterRefusesNullStreamOrMessage) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_message_callback_t printer = nullptr;
  void *stream = nullptr;
  quorvane_context_get_message_callback(context, &printer, &stream);
  // Lives until the end of the test, after the context has been deleted, so deleting a message
  // must not need its context.
  MessagePtr m(quorvane_message_new(context, -1, "x\n", "Core"));
  qv_test::StdoutCapture capture;
  EXPECT_EQ(printer(m.get(), nullptr), -1);
  EXPECT_EQ(printer(nullptr, stream), -1);
  EXPECT_EQ(capture.finish(), "");
  quorvane_context_delete(context);
}

TEST(Message, IntegerAndRealDataRanges) {
  // A message can be made without a context; the first argument may be null.
  MessagePtr m(quorvane_message_new(nullptr, 0, "d", "Core"));
  const int ints[] = {10, 20, 30};
  ASSERT_EQ(quorvane_message_set_integer_data(m.get(), ints, 3), 0);
  int out[3] = {0, 0, 0};
  // Positions count from 1 and include both ends: 2 to 3 reads 20 and 30, stored from out[0] on.
  EXPECT_EQ(quorvane_message_get_integer_data(m.get(), 2, 3, out), 0);
  EXPECT_EQ(out[0], 20);
  EXPECT_EQ(out[1], 30);
  // A range from 1 to 0 is empty, so nothing is written and a null buffer is allowed. The next
  // call asks for one value and is refused for the same buffer.
  EXPECT_EQ(quorvane_message_get_integer_data(m.get(), 1, 0, nullptr), 0);
  EXPECT_EQ(quorvane_message_get_integer_data(m.get(), 1, 1, nullptr), -1);
  // Position 0 lies before the first value and 4 after the last of three; both are refused, not
  // clipped.
  EXPECT_EQ(quorvane_message_get_integer_data(m.get(), 0, 1, out), -1);
  EXPECT_EQ(quorvane_message_get_integer_data(m.get(), 1, 4, out), -1);

  const double reals[] = {1.5, 2.5};
  ASSERT_EQ(quorvane_message_set_real_data(m.get(), reals, 2), 0);
  // Bad arguments are refused before the old data is touched, so the count stays 2. With count 0 a
  // null array is valid and clears the data.
  EXPECT_EQ(quorvane_message_set_real_data(m.get(), nullptr, 2), -1);  // unchanged
  int count = 0;
  quorvane_message_get_real_data_count(m.get(), &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(quorvane_message_set_real_data(m.get(), nullptr, 0), 0);  // emptied
  quorvane_message_get_real_data_count(m.get(), &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(quorvane_message_set_integer_data(m.get(), ints, -1), -1);
  // Here the out pointer is required, and null gives -1.
  EXPECT_EQ(quorvane_message_get_integer_data_count(m.get(), nullptr), -1);
}

TEST(Message, CopyIsDeep) {
  MessagePtr m(quorvane_message_new(nullptr, 42, "text", "Core"));
  const int ints[] = {1, 2};
  const double real = 3.25;
  quorvane_message_set_integer_data(m.get(), ints, 2);
  quorvane_message_set_real_data(m.get(), &real, 1);
  MessagePtr copy(quorvane_message_new_copy(m.get()));
  ASSERT_NE(copy, nullptr);
  // Reading the copy after this point would expose any pointer still shared with the original.
  m.reset();  // the copy owns everything it holds

  int code = 0, n_int = 0, n_real = 0;
  const char *text = nullptr;
  const char *sender = nullptr;
  quorvane_message_get_code(copy.get(), &code);
  quorvane_message_get_description(copy.get(), &text);
  quorvane_message_get_sender(copy.get(), &sender);
  quorvane_message_get_integer_data_count(copy.get(), &n_int);
  quorvane_message_get_real_data_count(copy.get(), &n_real);
  EXPECT_EQ(code, 42);
  EXPECT_STREQ(text, "text");
  EXPECT_STREQ(sender, "Core");
  EXPECT_EQ(n_int, 2);
  EXPECT_EQ(n_real, 1);
  double r = 0;
  quorvane_message_get_real_data(copy.get(), 1, 1, &r);
  // Exact comparison is fine: 3.25 has an exact binary form and is merely copied.
  EXPECT_EQ(r, 3.25);
}

TEST(Message, SetSenderOwnsItsCopy) {
  MessagePtr m(quorvane_message_new(nullptr, 0, "t", "Core"));
  std::string name = "A much longer sender name";
  ASSERT_EQ(quorvane_message_set_sender(m.get(), name.c_str()), 0);
  // The new text has the same length and fits the present buffer, so the characters are
  // overwritten in place. A message that had kept the caller's pointer would now show a row of x.
  name.assign(name.size(), 'x');
  const char *sender = nullptr;
  quorvane_message_get_sender(m.get(), &sender);
  EXPECT_STREQ(sender, "A much longer sender name");
  // The argument is the message's own stored sender, so the new copy must be made before the old
  // text is freed. The pointer may be stale afterwards and is fetched again.
  ASSERT_EQ(quorvane_message_set_sender(m.get(), sender), 0);  // its own text
  quorvane_message_get_sender(m.get(), &sender);
  EXPECT_STREQ(sender, "A much longer sender name");
  EXPECT_EQ(quorvane_message_set_code(m.get(), -9), 0);
  int code = 0;
  // Reads the same value that quorvane_message_set_code stored, so get_number and get_code are two
  // names for one field.
  quorvane_message_get_number(m.get(), &code);
  EXPECT_EQ(code, -9);
}

TEST(Message, NullMessageIsRefused) {
  int value = 0;
  const char *text = nullptr;
  double real = 0;
  // The null text causes the refusal; a null context alone would be accepted.
  EXPECT_EQ(quorvane_message_new(nullptr, 0, nullptr, "Core"), nullptr);
  EXPECT_EQ(quorvane_message_new_copy(nullptr), nullptr);
  quorvane_message_delete(nullptr);
  EXPECT_EQ(quorvane_message_get_code(nullptr, &value), -1);
  EXPECT_EQ(quorvane_message_set_code(nullptr, 1), -1);
  EXPECT_EQ(quorvane_message_get_description(nullptr, &text), -1);
  EXPECT_EQ(quorvane_message_get_sender(nullptr, &text), -1);
  EXPECT_EQ(quorvane_message_set_sender(nullptr, "x"), -1);
  EXPECT_EQ(quorvane_message_get_integer_data(nullptr, 1, 1, &value), -1);
  EXPECT_EQ(quorvane_message_get_real_data(nullptr, 1, 1, &real), -1);
  EXPECT_EQ(quorvane_message_set_integer_data(nullptr, &value, 1), -1);
  EXPECT_EQ(quorvane_message_set_real_data(nullptr, &real, 1), -1);
}

TEST(Message, AllocationFailuresLeakNothing) {
  quorvane_message_t *m = nullptr;
  // The pointer is set in each run, and the cleanup must cope with null when creation failed.
  qv_test::for_each_allocation_failure([&] { m = quorvane_message_new(nullptr, 1, "text", "Core"); },
                                       [&] { quorvane_message_delete(m); });

  MessagePtr source(quorvane_message_new(nullptr, 1, "text", "Core"));
  const int ints[] = {1, 2, 3};
  quorvane_message_set_integer_data(source.get(), ints, 3);
  // Leaves the source with three integers and no reals, so the copy also passes through the case
  // of an empty array.
  quorvane_message_set_real_data(source.get(), nullptr, 0);
  qv_test::for_each_allocation_failure([&] { m = quorvane_message_new_copy(source.get()); },
                                       [&] { quorvane_message_delete(m); });

  // A failed copy leaves no data of that kind; a failed sender copy keeps
  // the old sender.
  qv_test::fail_allocation_after(0);
  // Unlike a refused argument, a failed allocation costs the old data: the three integers are gone
  // and the count read below is 0.
  EXPECT_EQ(quorvane_message_set_integer_data(source.get(), ints, 2), -5);
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(quorvane_message_set_sender(source.get(), "Other"), -5);
  // Switches the hook off, so that nothing after this point fails by accident.
  qv_test::fail_allocation_after(-1);
  // Starts at -1 so that the 0 below must have been written by the getter.
  int n = -1;
  quorvane_message_get_integer_data_count(source.get(), &n);
  EXPECT_EQ(n, 0);
  const char *sender = nullptr;
  quorvane_message_get_sender(source.get(), &sender);
  EXPECT_STREQ(sender, "Core");
}

TEST(Version, AnswersAsPublished) {
  EXPECT_EQ(quorvane_core_get_version_major(), 1);
  EXPECT_EQ(quorvane_core_get_version_minor(), 0);
  EXPECT_EQ(quorvane_core_get_version_patch(), 0);
  EXPECT_STREQ(quorvane_core_get_version_string(), "Quorvane-Core 1.0-0");
  std::string ident = quorvane_core_get_version_ident_string();
  // Two newlines mean three lines, the last one unterminated. ASSERT is needed, as the loop below
  // relies on exactly that number.
  ASSERT_EQ(std::count(ident.begin(), ident.end(), '\n'), 2);
  EXPECT_EQ(ident.back(), '$');
  size_t start = 0;
  for (int line = 0; line < 3; ++line) {
    size_t end = ident.find('\n', start);
    // The last line has no newline, so find gives npos and the rest of the string is taken.
    std::string text = ident.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // rfind with position 0 can match only at the start, which makes it a test for the prefix.
    EXPECT_EQ(text.rfind("$QuorvaneCore: ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " $") << text;
    // After the last line npos + 1 wraps to 0, which does no harm because the loop ends there.
    start = end + 1;
  }
  EXPECT_NE(ident.find("$QuorvaneCore: 1.0-0 ("), std::string::npos);
  EXPECT_NE(ident.find(" GMT on Linux $"), std::string::npos);
}
