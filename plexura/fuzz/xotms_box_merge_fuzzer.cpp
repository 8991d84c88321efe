// libFuzzer harness for the box mode's merge in file exchange: the input's
// first byte sets the adjacency and metric sections (bits 0 and 1), the rest
// is the background ".ms-" text that the merge reads and rewrites with a
// small square patch's two triangles and four box corners. The merge must
// end with status 0 or 4 and leave nothing allocated after release. Build as
// for core/fuzz/kwfile_fuzzer.cpp, then:
//   cmake --build build-fuzz --target xotms_box_merge_fuzzer
//   mkdir -p corpus-box && build-fuzz/plexura/xotms_box_merge_fuzzer corpus-box -max_total_time=180 -max_len=4096

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "plexura/fuzz/plexura_fuzz_kit.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "quorvane.h"
#include "quorvane/plexura.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  quorvane_context_t *context = plexura_fuzz::quiet_context();
  const std::string base = "/tmp/qv-box-fuzz-" + std::to_string(getpid());
  plexura_fuzz::write_file(base + ".0.0.ms-", data + 1, size - 1);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  xow *w = session->work;
  w->xo2d.communication = 1;
  w->xo2d.memory = 100;
  w->xo2d.maxc = w->xo2d.maxs = 100;
  w->xo2d.Ng = 8;
  w->xo2d.adjacency = data[0] & 1;
  w->xo2d.metric_flag = (data[0] >> 1) & 1;
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "p1");
  std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "%s", base.c_str());
  xotms_initialize(w);
  if (w->error.status == 0) {
    // The patch: the four box corners last, two kept triangles on them.
    xoqms_msh &m = w->msh;
    m.scale = 1;
    m.nv = 4;
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 1; i <= 4; ++i) m.vx[i].u = corners[i - 1][0], m.vx[i].v = corners[i - 1][1];
    m.nt = 2;
    m.nsd = 0;
    const int tri[2][3] = {{1, 2, 3}, {1, 3, 4}};
    for (int t = 1; t <= 2; ++t) {
      m.sx[t] = {};
      for (int k = 0; k < 3; ++k) m.sx[t].vertices[k] = tri[t - 1][k];
    }
    xotms_merge_box_mesh(w);
  }
  const int status = w->error.status;
  if (status != 0 && status != 4) __builtin_trap();
  xotms_finalize(w);
  quorvane_plexura_session_delete(session);
  std::remove((base + ".0.0.ms-").c_str());
  std::remove((base + ".0.0.ms").c_str());
  return 0;
}
