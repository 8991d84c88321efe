// The skarven programs' message printer and their output names, called
// directly with standard output caught in a file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs/skarven/skarven_program.h"
#include "quorvane/context.h"
#include "quorvane/message.h"

namespace {

// What `print` writes on standard output.
template <class F>
std::string captured(F print) {
  // Text already buffered must leave for the real standard output first, or it would land in the
  // file and in the returned string.
  std::fflush(stdout);
  // The swap is made on descriptor 1 itself, so a duplicate is kept to point it back afterwards.
  const int saved = dup(1);
  const int file = ::open("printed.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, 1);
  print();
  // This flush has to come while descriptor 1 is still the file; after the restore, the buffered
  // text would miss it.
  std::fflush(stdout);
  dup2(saved, 1);
  ::close(file);
  ::close(saved);
  std::ifstream in("printed.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SkarvenPrinter, LinesForPeopleAndForScripts) {
  quorvane_context_t *context = quorvane_context_new();
  // A row's `expected` covers standard output only. The line for scripts gives the number, the
  // integer count and values, then the real count and values: no integers and the real 35 give "0
  // 1 35.000000".
  struct Case {
    int number;
    std::vector<int> ints;
    std::vector<double> reals;
    const char *expected;
  } cases[] = {
      {9009001, {}, {35}, "Progress\nQVMESSAGE 9009001 0 1 35.000000\n"},
      // The error's text on standard error, its line for scripts here.
      {-9000001, {}, {}, "QVMESSAGE -9000001 0 0\n"},
      {-2000000, {}, {}, "Progress\nQVMESSAGE 9000000 0 0\n"},
      {0, {4, 5}, {}, "Progress\n"},
      // A warning's text goes to standard error.
      {9000007, std::vector<int>(200, 3), {1.5, 2, 3}, "QVMESSAGE 9000007 200 too_many_data_to_print 3 "
                                                        "1.500000 2.000000 3.000000\n"},
  };
  for (const Case &c : cases) {
    quorvane_message_t *message = quorvane_message_new(context, c.number, "Progress\n", "test");
    // With an empty vector the setter is not called, and the line must then show a count of 0.
    if (!c.ints.empty()) quorvane_message_set_integer_data(message, c.ints.data(), static_cast<int>(c.ints.size()));
    if (!c.reals.empty()) quorvane_message_set_real_data(message, c.reals.data(), static_cast<int>(c.reals.size()));
    EXPECT_EQ(captured([&] { skvd_message_callback(message, nullptr); }), c.expected) << c.number;
    quorvane_message_delete(message);
  }
  // Code -1 comes out as -9000001, its size added to 9000000 and its sign kept.
  EXPECT_EQ(captured([&] { skvd_emit_message(context, -1, "bad\n"); }), "QVMESSAGE -9000001 0 0\n");
  // A second call, because `captured` sees only standard output; the text for people shows the
  // bare code, 1.
  testing::internal::CaptureStderr();
  skvd_emit_message(context, -1, "bad\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR 1 : bad\n");
  quorvane_context_delete(context);
}

TEST(SkarvenPrinter, OutputNames) {
  std::string name, base, extension;
  ASSERT_TRUE(skvd_output_names("a.b.meshb", "", name, base, extension));
  EXPECT_EQ(name, "a.b_skarven.meshb");
  EXPECT_EQ(base, "a.b_skarven");
  EXPECT_EQ(extension, "meshb");
  // A given output name decides everything: the extension is meshb although the input is a .mesh,
  // and only the last dot splits it.
  ASSERT_TRUE(skvd_output_names("cube.mesh", "a.b.meshb", name, base, extension));
  EXPECT_EQ(base, "a.b");  // subdomain files a.b.000001.meshb and a.b.000001.global
  ASSERT_TRUE(skvd_output_names("dir.x/cube.mesh", "result.mesh", name, base, extension));
  EXPECT_EQ(name, "result.mesh");
  EXPECT_EQ(base, "result");
  EXPECT_FALSE(skvd_output_names("dir.x/cube", "", name, base, extension));  // no extension to keep
  // A wrong or absent extension in the output name is refused, with no falling back on the
  // input's.
  EXPECT_FALSE(skvd_output_names("cube.mesh", "result.txt", name, base, extension));
  EXPECT_FALSE(skvd_output_names("cube.mesh", "result", name, base, extension));
}

}  // namespace
