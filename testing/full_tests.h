#ifndef QV_TEST_FULL_TESTS_H
#define QV_TEST_FULL_TESTS_H

#include <cstdlib>
#include <cstring>

namespace qv_test {

// True when QUORVANE_FULL_TESTS=1: the long tests run at full size and the
// allocation-failure sweeps fail every allocation. Otherwise they run on
// smaller inputs and sweep a fixed sample, which keeps the sanitizer CI short.
inline bool full_tests() {
  static const bool full = [] {
    const char *v = std::getenv("QUORVANE_FULL_TESTS");
    return v && std::strcmp(v, "1") == 0;
  }();
  return full;
}

// `full` under QUORVANE_FULL_TESTS=1, `reduced` otherwise.
template <class T>
T full_or(T full, T reduced) {
  return full_tests() ? full : reduced;
}

}  // namespace qv_test

#endif
