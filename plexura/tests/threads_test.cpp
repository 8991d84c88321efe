// Sessions keep all their state to themselves: two of them, each used by
// its own thread, never meet.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/capture.h"
#include "testing/message_recorder.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "quorvane/context.h"

namespace {

void use_one_session(const std::string &directory, std::atomic<int> &failures) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  if (!session) {
    ++failures;
    quorvane_context_delete(context);
    return;
  }
  int ok = 0;
  ok += quorvane_plexura_set_param(session, "debug_directory", directory.c_str()) == 0;
  ok += quorvane_plexura_set_param(session, "debug", "yes") == 0;
  const int integers[] = {1, 2};
  const double reals[] = {0.25};
  for (int k = 0; k < 200; ++k) {
    const std::string size = std::to_string(k + 1) + "r";
    ok += quorvane_plexura_set_param(session, "max_size", size.c_str()) == 0;
    ok += quorvane_plexura_set_param(session, "verbose", std::to_string(k % 11).c_str()) == 0;
    ok += quorvane_plexura_set_param(session, "closed_geometry", "yes") == 0;
    ok += pxr_message_data(session, k, integers, 2, reals, 1, "step\n") == 0;
    ok += pxr_message(session, 0, "info\n") == 0;
  }
  char answer[QUORVANE_PLEXURA_PARAM_BUFFER_SIZE];
  ok +=
      quorvane_plexura_get_param(session, "max_size", answer) == 0 && std::string(answer) == "2.000000e+02r";
  // The start banner, then 400 messages.
  if (ok != 2 + 5 * 200 + 1 || recorder.messages.size() != 1 + 400) ++failures;
  quorvane_plexura_session_delete(session);
  quorvane_context_delete(context);
}

TEST(PlexuraThreads, TwoSessionsOnTwoThreads) {
  std::filesystem::create_directory("a");
  std::filesystem::create_directory("b");
  std::atomic<int> failures{0};
  std::thread first(use_one_session, "a", std::ref(failures));
  std::thread second(use_one_session, "b", std::ref(failures));
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  // Each debug file holds its own session's 400 messages and its end
  // banner, and nothing else.
  for (const char *path : {"a/plexuradbg.txt", "b/plexuradbg.txt"}) {
    const std::string text = qv_test::read_file(path);
    int copies = 0;
    for (std::size_t at = text.find("plexuradbg : "); at != std::string::npos;
         at = text.find("plexuradbg : ", at + 1))
      ++copies;
    EXPECT_EQ(copies, 400 + 1) << path;
  }
}

}  // namespace
