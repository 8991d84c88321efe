// libFuzzer harness for the .points/.faces reader. The input holds both
// files, the .points text first, then a NUL byte, then the .faces text. A
// mesh that reads is written back and must read again. Build as for
// kwfile_fuzzer.cpp, then:
//   cmake --build build-fuzz --target msh2_fuzzer
//   mkdir -p corpus-msh2 && build-fuzz/core/msh2_fuzzer corpus-msh2 -max_total_time=180 -max_len=4096

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "quorvane.h"

namespace {

void write_file(const std::string &name, const std::uint8_t *data, std::size_t size) {
  if (std::FILE *file = std::fopen(name.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const auto *split = static_cast<const std::uint8_t *>(std::memchr(data, 0, size));
  const std::size_t points_size = split ? static_cast<std::size_t>(split - data) : size;
  const std::string base = "/tmp/qv-msh2-fuzz-" + std::to_string(getpid());
  write_file(base + ".points", data, points_size);
  write_file(base + ".faces", split ? split + 1 : data + size, split ? size - points_size - 1 : 0);

  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  bool round_trip = true;
  if (quorvane_mesh_t *mesh = quorvane_mesh_new_read_msh2(context, base.c_str())) {
    const std::string again = base + "-again";
    round_trip = quorvane_mesh_write_msh2(mesh, again.c_str()) == 0;
    if (round_trip) {
      quorvane_mesh_t *reread = quorvane_mesh_new_read_msh2(context, again.c_str());
      round_trip = reread != nullptr;
      quorvane_mesh_delete(reread);
    }
    quorvane_mesh_delete(mesh);
    std::remove((again + ".points").c_str());
    std::remove((again + ".faces").c_str());
  }
  quorvane_context_delete(context);
  std::remove((base + ".points").c_str());
  std::remove((base + ".faces").c_str());
  if (!round_trip) __builtin_trap();  // what reads must survive being written and read again
  return 0;
}
