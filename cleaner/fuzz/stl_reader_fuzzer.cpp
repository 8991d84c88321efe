// libFuzzer harness of the cleaner's STL and card readers. Build with
// -DQUORVANE_BUILD_FUZZERS=ON (clang), then:
//   cmake --build build-fuzz --target cleaner_reader_fuzzer
//   build-fuzz/cleaner/cleaner_reader_fuzzer -max_total_time=180 -max_len=4096

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cleaner/tests/reader_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string path = "/tmp/qv-cleaner-reader-fuzz-" + std::to_string(getpid());
  if (!cln_test::exercise_readers(path, data, size)) __builtin_trap();
  return 0;
}
