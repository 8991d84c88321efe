// libFuzzer harness for the 2D patch mesher's exchange files: the input
// holds the ".mc", ".hc", background ".ms" and ".h" texts separated by NUL
// bytes; DATA READING must end with status 0, 2, 3, 4 or 5 (inconsistent
// background neighbours) and leave nothing allocated after the arrays are
// released. Build as for core/fuzz/kwfile_fuzzer.cpp, then:
//   cmake --build build-fuzz --target xotms_read_fuzzer
//   mkdir -p corpus-xotms && build-fuzz/plexura/xotms_read_fuzzer corpus-xotms -max_total_time=180 -max_len=4096

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "plexura/fuzz/plexura_fuzz_kit.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "quorvane.h"
#include "quorvane/plexura.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  quorvane_context_t *context = plexura_fuzz::quiet_context();
  const std::string base = "/tmp/qv-xotms-fuzz-" + std::to_string(getpid());
  // The boundary of the second adaptation, the background of the first.
  const char *names[4] = {".0.1.mc", ".0.1.hc", ".0.0.ms", ".0.0.h"};
  const std::uint8_t *at = data, *end = data + size;
  for (const char *name : names) {
    if (!at) {
      std::remove((base + name).c_str());
      continue;
    }
    const auto *nul = static_cast<const std::uint8_t *>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
    const std::uint8_t *stop = nul ? nul : end;
    plexura_fuzz::write_file(base + name, at, static_cast<std::size_t>(stop - at));
    at = nul ? nul + 1 : nullptr;
  }
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  xow *w = session->work;
  w->xo2d.communication = 1;
  w->xo2d.memory = 1000;
  w->xo2d.maxc = w->xo2d.maxs = 100;
  w->xo2d.Ng = 8;
  w->xo2d.adapt = 1;
  std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "%s", base.c_str());
  xotms_initialize(w);
  if (w->error.status == 0) xotms_read_data(w);
  const int status = w->error.status;
  if (status != 0 && status != 2 && status != 3 && status != 4 && status != 5) __builtin_trap();
  xotms_finalize(w);
  quorvane_plexura_session_delete(session);
  return 0;
}
