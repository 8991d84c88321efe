// libFuzzer harness for the decimation tool's readers of its standalone
// mode: the input is read as the ".mesh" file, as the settings file
// "pondrake.env" and as the ".g" geometry file the planar writer merges
// into a one-triangle mesh; each read must end with status 0, 2, 3 or 4
// and leave nothing allocated once the records are released. Build
// as for core/fuzz/kwfile_fuzzer.cpp, then:
//   cmake --build build-fuzz --target pdk_read_mesh_fuzzer
//   mkdir -p corpus-pdk && build-fuzz/plexura/pdk_read_mesh_fuzzer corpus-pdk -max_total_time=180 -max_len=4096

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "plexura/fuzz/plexura_fuzz_kit.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string base = "/tmp/qv-pdk-fuzz-" + std::to_string(getpid());
  plexura_fuzz::write_file(base + ".mesh", data, size);
  plexura_fuzz::write_file(base + "-pondrake.env", data, size);
  plexura_fuzz::write_file(base + ".g", data, size);
  {
    pondrake_work settings{};
    pdk_set_defaults(&settings);
    settings.verb = 0;
    std::snprintf(settings.prefix, sizeof settings.prefix, "%s-", base.c_str());
    pdk_read_env(&settings);
    if (settings.status != 0 && settings.status != 2 && settings.status != 4) __builtin_trap();
    pdk_free_settings(&settings);
  }
  pondrake_mesh mesh{};
  pondrake_work work{};
  pdk_set_defaults(&work);
  work.verb = 0;
  // The first byte picks the mode, so the normal and tag sections are read too.
  work.ondrel = size > 0 ? data[0] % 3 : 0;
  work.interpol = size > 0 ? (data[0] >> 2) & 1 : 0;
  pdk_prepare(&mesh, &work);
  std::snprintf(work.mesh, sizeof work.mesh, "%s", base.c_str());
  if (work.status == 0) pdk_read_mesh(&mesh, &work);
  const int status = work.status;
  if (status != 0 && status != 2 && status != 3 && status != 4) __builtin_trap();
  if (status == 0 && (mesh.ns < 1 || mesh.nv < 0)) __builtin_trap();
  pdk_free(&mesh);
  {
    // One triangle whose planar output takes the input as its ".g" file.
    pondrake_mesh one{};
    pondrake_work planar{};
    pdk_set_defaults(&planar);
    planar.verb = 0;
    planar.interpol = 1;
    pdk_prepare(&one, &planar);
    one.nv = 3;
    one.ns = 1;
    one.vx = qv::alloc_array<pdk_vertex>(4);
    one.sx = qv::alloc_array<pdk_simplex>(2);
    if (planar.status == 0 && one.vx && one.sx) {
      one.vx[2].c[0] = one.vx[3].c[1] = 1;
      for (int k = 0; k < 3; ++k) one.sx[1].v[k] = k + 1;
      pdk_init_mesh(&one, &planar);
      pdk_set_adjacency(&one, &planar);
      pdk_number_output(&one, &planar);
      std::snprintf(planar.mesh, sizeof planar.mesh, "%s-out", base.c_str());
      std::snprintf(planar.meshg, sizeof planar.meshg, "%s", base.c_str());
      if (planar.status == 0) pdk_write_mesh(&one, &planar);
      if (planar.status != 0 && planar.status != 2 && planar.status != 3 && planar.status != 4) __builtin_trap();
      std::remove(planar.path);
    }
    pdk_free(&one);
  }
  std::remove((base + ".g").c_str());
  std::remove((base + ".mesh").c_str());
  std::remove((base + "-pondrake.env").c_str());
  return 0;
}
