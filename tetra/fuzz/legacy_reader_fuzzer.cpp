// libFuzzer harness for the legacy mesh file readers. The input is one
// selector byte (binary or text, "BOITE  " or "NOBOITE", facet flag, which
// reader), then the file. Build as for core/fuzz/kwfile_fuzzer.cpp, then:
//   cmake --build build-fuzz --target legacy_reader_fuzzer
//   mkdir -p corpus-legacy && cp tetra/tests/data/legacy/* corpus-legacy/
//   build-fuzz/tetra/legacy_reader_fuzzer corpus-legacy -max_total_time=180 -max_len=4096

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/legacy_reader_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  tetra_kit::quiet_record_one();
  const qv::tetra::kint k = 1;
  const std::string path = "/tmp/qv-legacy-fuzz-" + std::to_string(getpid());
  if (!tetra_kit::exercise_legacy_input(k, path, data, size)) __builtin_trap();
  return 0;
}
