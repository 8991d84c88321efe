// libFuzzer harness of the patch mesher's structure-file reader. Build with
// -DQUORVANE_BUILD_FUZZERS=ON (clang), then:
//   cmake --build build-fuzz --target tavrel_sd_fuzzer
//   build-fuzz/cleaner/tavrel_sd_fuzzer -max_total_time=180 -max_len=4096

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cleaner/tavrel/tests/sd_reader_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string path = "/tmp/qv-tavrel-sd-fuzz-" + std::to_string(getpid());
  if (!tavrel_test::exercise_sd_reader(path, data, size)) __builtin_trap();
  return 0;
}
