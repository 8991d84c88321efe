#ifndef QV_TETRA_LEGACY_READER_EXERCISE_H
#define QV_TETRA_LEGACY_READER_EXERCISE_H

// Reads a legacy mesh file in one of sixteen settings with small,
// exactly sized arrays, and checks what a successful read promises. Shared
// by the fuzz harness and the test that replays its stored inputs: an
// input is one selector byte (1 binary, 2 "NOBOITE", 4 facet flag, 8 the
// reader without buffer), then the file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/stages/tet_legacy_reader.h"

namespace tetra_kit {

using qv::tetra::kint;

inline bool exercise_legacy_reader(kint k, const std::string &path, unsigned selector) {
  constexpr kint np_cap = 64, ne_cap = 64, c_cap = 16;
  std::vector<kint> elem(4 * ne_cap), facets(3 * c_cap), trailing(ne_cap);
  std::vector<double> coor(3 * np_cap), buffer(3 * np_cap), box(6);
  kint np = -1, h4 = 0, nb = -1, h5 = 0, ne = -1, c = -1;
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  r.m_utvor4.LERROR = false;
  r.m_utvor4.LPLMEM = false;
  const kint format = selector & 1 ? 1 : 2, flag = selector & 4 ? 1 : 0,
             length = static_cast<kint>(path.size());
  const char *kind = selector & 2 ? "NOBOITE" : "BOITE  ";
  if (selector & 8)
    qv::tetra::lirnbo(k, path, length, format, kind, np, np_cap, h4, nb, h5, ne, ne_cap, c, c_cap,
                      elem.data(), coor.data(), box.data(), flag, facets.data(), trailing.data());
  else
    qv::tetra::lirnbod(k, path, length, format, kind, np, np_cap, h4, nb, h5, ne, ne_cap, c, c_cap,
                       elem.data(), coor.data(), buffer.data(), box.data(), flag, facets.data(),
                       trailing.data());
  if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return true;
  if (np < 0 || np > np_cap || ne < 0 || ne > ne_cap || nb < 0 || nb > np) return false;
  for (kint i = 0; i < 4 * ne; ++i)
    if (elem[static_cast<std::size_t>(i)] > np || elem[static_cast<std::size_t>(i)] < -np) return false;
  return !(selector & 2) || (c >= 0 && c <= c_cap);
}

// Writes `size` bytes to `path`, then reads it as above.
inline bool exercise_legacy_input(kint k, const std::string &path, const std::uint8_t *data,
                                  std::size_t size) {
  if (size == 0) return true;
  if (std::FILE *file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
  }
  const bool sound = exercise_legacy_reader(k, path, data[0]);
  std::remove(path.c_str());
  return sound;
}

}  // namespace tetra_kit

#endif
