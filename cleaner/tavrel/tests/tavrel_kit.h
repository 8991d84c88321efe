#ifndef QV_TAVREL_TEST_KIT_H
#define QV_TAVREL_TEST_KIT_H

// Shared by the patch mesher's tests: a fresh state per test, a barrier
// standing in for the patch entry, and a work memory of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcC/pm_state.h"
#include "cleaner/tavrel/srcModu/work_memory.h"
#include "quorvane/alloc.h"

namespace tavrel_test {

using tavrel::word;

class Tavrel : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : {"KOLMAR_LANG", "KOLMAR_DEBUG", "TAVREL_DEBUG", "KOLMAR_PRINT", "TAVREL_PRINT"})
      ::unsetenv(name);
    tavrel::pm_reset_state_for_tests();
  }
  void TearDown() override { tavrel::pm_reset_state_for_tests(); }
};

// Runs `body` with the error exit armed; true when it left through the exit.
inline bool left_through_exit(const std::function<void()> &body) {
  tavrel::pm_arm_error_exit();
  bool left = false;
  try {
    body();
  } catch (const tavrel::pm_error_unwind &) {
    left = true;
  }
  tavrel::pm_disarm_error_exit();
  return left;
}

// Sends the print unit (IMPRIMANTE) to standard output for capture.
inline void print_to_stdout() {
  ::setenv("KOLMAR_DEBUG", "1", 1);
  tavrel::pm_close_trace_unit();
  tavrel::pm_state().env_read = 0;
}

struct memory {
  std::vector<word> words;
  explicit memory(word n) : words(static_cast<std::size_t>(n), 0) {}
  tavrel::pm_memory view() { return tavrel::pm_memory{words.data()}; }
  word &operator[](word i) { return words[static_cast<std::size_t>(i - 1)]; }
};

}  // namespace tavrel_test

#endif
