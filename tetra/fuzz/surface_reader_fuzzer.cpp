// libFuzzer harness for the surface readers of the benchmark surfaces (STL
// text and binary, OFF, OBJ). The input is one selector byte (the format),
// then the file. A file read must name only its own vertices, and welding
// it must keep that so. Build as for legacy_reader_fuzzer.cpp, then:
//   cmake --build build-fuzz --target surface_reader_fuzzer
//   mkdir -p corpus-surface   # seeds: a selector byte (0 STL, 1 OFF, 2 OBJ) then a small file
//   build-fuzz/tetra/surface_reader_fuzzer corpus-surface -max_total_time=180 -max_len=4096

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "testing/surface_io.h"

namespace {

bool sound(const qv_surfaces::Surface &s) {
  for (const auto &t : s.triangles)
    for (int v : t)
      if (v < 0 || static_cast<std::size_t>(v) >= s.xyz.size()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  constexpr qv_surfaces::SurfaceFormat kFormats[] = {qv_surfaces::SurfaceFormat::stl, qv_surfaces::SurfaceFormat::off,
                                                   qv_surfaces::SurfaceFormat::obj};
  const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  qv_surfaces::Surface s;
  std::string error;
  if (!qv_surfaces::parse_surface(bytes, kFormats[data[0] % 3], s, error)) {
    if (error.empty() || !s.triangles.empty()) __builtin_trap();
    return 0;
  }
  if (s.triangles.empty() || !sound(s)) __builtin_trap();
  qv_surfaces::weld(s);
  if (!sound(s)) __builtin_trap();
  qv_surfaces::surface_topology(s);
  return 0;
}
