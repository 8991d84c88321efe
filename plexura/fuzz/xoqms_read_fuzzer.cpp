// libFuzzer harness for the quad patch mesher's three input files. The input
// holds the ".mc", ".ms" and ".hs" texts separated by NUL bytes; each run
// reads them in file communication, then the first two as the previous
// iteration's mesh of the interpolation, and releases what was read. Build as for
// core/fuzz/kwfile_fuzzer.cpp, then:
//   cmake --build build-fuzz --target xoqms_read_fuzzer
//   mkdir -p corpus-xoqms && build-fuzz/plexura/xoqms_read_fuzzer corpus-xoqms -max_total_time=180
//   -max_len=4096

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "plexura/fuzz/plexura_fuzz_kit.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "quorvane.h"
#include "quorvane/plexura.h"
#include "plexura/kernel/xoqms_m/xoqms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  quorvane_context_t *context = plexura_fuzz::quiet_context();
  const std::string base = "/tmp/qv-xoqms-fuzz-" + std::to_string(getpid());
  const char *extensions[] = {".0.0.mc", ".0.0.ms", ".0.0.hs"};
  std::size_t at = 0;
  for (const char *extension : extensions) {
    const auto *end =
        static_cast<const std::uint8_t *>(at < size ? std::memchr(data + at, 0, size - at) : nullptr);
    const std::size_t length = end ? static_cast<std::size_t>(end - (data + at)) : size - std::min(at, size);
    plexura_fuzz::write_file(base + extension, data + std::min(at, size), length);
    at += length + 1;
  }
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  xow *w = session->work;
  w->xo2d.communication = 1;
  std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "%s", base.c_str());
  Q_Initialization(w);
  const int status = Q_ReadData(w);
  if (status != 0 && status != 2 && status != 3 && status != 4) __builtin_trap();
  // The same ".mc" and ".ms" as the previous iteration's mesh of an adaptation step.
  w->error = {};
  w->xo2d.adapt = 1;
  const int background = xoqms_read_background(w);
  if (background != 0 && background != 2 && background != 3 && background != 4) __builtin_trap();
  Q_Finalization(w);
  quorvane_plexura_session_delete(session);
  return 0;
}
