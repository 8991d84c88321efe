// libFuzzer harness for the keyword file library, the mesh reader and the
// size-map readers (.bb, .sol, .solb). Input that starts with the
// byte-order word (either order) is tried as a binary file, any other as a
// text file. Build in a folder of its own and run for a bounded time:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
//     -DQUORVANE_SANITIZE=address -DQUORVANE_BUILD_FUZZERS=ON -DQUORVANE_BUILD_TESTS=OFF
//   cmake --build build-fuzz --target kwfile_fuzzer
//   mkdir -p corpus && cp core/tests/data/kwfile/* corpus/
//   build-fuzz/core/kwfile_fuzzer corpus -max_total_time=180 -max_len=4096
// Inputs that break the library go to core/tests/data/kwfile, which the tests
// replay.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/tests/kwfile_exercise.h"
#include "core/tests/sizemap_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const bool binary =
      size >= 4 && (std::memcmp(data, "\1\0\0\0", 4) == 0 || std::memcmp(data, "\0\0\0\1", 4) == 0);
  const std::string name = "/tmp/qv-kwfile-fuzz-" + std::to_string(getpid()) + (binary ? ".meshb" : ".mesh");
  std::FILE *file = std::fopen(name.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  qv_test::exercise_kwfile(name.c_str());
  const bool round_trip = qv_test::exercise_mesh_reader(name.c_str()) &&
                          qv_test::exercise_sizemap_readers(name, name + "-sizemap", binary);
  std::remove(name.c_str());
  if (!round_trip) __builtin_trap();  // a mesh that reads must survive being written and read again
  return 0;
}
