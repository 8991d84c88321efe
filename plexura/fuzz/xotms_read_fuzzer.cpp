// libFuzzer harness for the 2D patch mesher's exchange files: the input
// holds the ".mc" and ".hc" texts separated by a NUL byte; DATA READING
// must end with status 0, 2, 3 or 4 and leave nothing allocated after the
// arrays are released. Build as for core/fuzz/kwfile_fuzzer.cpp, then:
//   cmake --build build-fuzz --target xotms_read_fuzzer
//   mkdir -p corpus-xotms && build-fuzz/plexura/xotms_read_fuzzer corpus-xotms -max_total_time=180 -max_len=4096

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "plexura/fuzz/plexura_fuzz_kit.h"
#include "plexura/src/plexura_session.h"
#include "plexura/xotms_m/xotms.h"
#include "quorvane.h"
#include "quorvane/plexura.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  quorvane_context_t *context = plexura_fuzz::quiet_context();
  const std::string base = "/tmp/qv-xotms-fuzz-" + std::to_string(getpid());
  const auto *nul = static_cast<const std::uint8_t *>(std::memchr(data, 0, size));
  const std::size_t first = nul ? static_cast<std::size_t>(nul - data) : size;
  plexura_fuzz::write_file(base + ".0.0.mc", data, first);
  if (nul)
    plexura_fuzz::write_file(base + ".0.0.hc", nul + 1, size - first - 1);
  else
    std::remove((base + ".0.0.hc").c_str());
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  xow *w = session->work;
  w->xo2d.communication = 1;
  w->xo2d.memory = 1000;
  w->xo2d.maxc = w->xo2d.maxs = 100;
  w->xo2d.Ng = 8;
  std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "%s", base.c_str());
  xotms_initialize(w);
  if (w->error.status == 0) xotms_read_data(w);
  const int status = w->error.status;
  if (status != 0 && status != 2 && status != 3 && status != 4) __builtin_trap();
  xotms_finalize(w);
  quorvane_plexura_session_delete(session);
  return 0;
}
