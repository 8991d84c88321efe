// The decimation tool's standalone mode from the command line, for the
// side-by-side comparison with other decimators (bench/compare-decimation.sh):
//   qv_pondrake_tool DIR
// reads DIR/pondrake.env (which names the mesh) and DIR/<mesh>.mesh, writes
// the tool's outputs under DIR/ and prints one line of figures. Exit status
// 1 when the run fails.

#include <chrono>
#include <cstdio>

#include "plexura/kernel/pondrake_m/pondrake.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_pondrake_tool DIR\n");
    return 2;
  }
  pondrake_work work{};
  pondrake_mesh mesh{};
  pdk_set_defaults(&work);
  const int length = std::snprintf(work.prefix, sizeof work.prefix, "%s/", argv[1]);
  if (length < 0 || length >= static_cast<int>(sizeof work.prefix)) {
    std::fprintf(stderr, "qv_pondrake_tool: directory name too long\n");
    return 2;
  }
  work.log = nullptr;
  pdk_read_env(&work);
  if (work.status != 0) {
    std::fprintf(stderr, "qv_pondrake_tool: %s", work.msg);
    pdk_free_settings(&work);
    return 1;
  }
  work.file_mode = 1;
  const auto start = std::chrono::steady_clock::now();
  pondrake_s(&mesh, &work, nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("status=%d seconds=%.3f output=%s\n", work.status, seconds, work.path);
  if (work.status != 0) std::fprintf(stderr, "qv_pondrake_tool: %s", work.msg);
  pdk_free_settings(&work);
  return work.status == 0 ? 0 : 1;
}
