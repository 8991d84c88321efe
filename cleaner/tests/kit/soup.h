#ifndef QV_CLEANER_TEST_SOUP_H
#define QV_CLEANER_TEST_SOUP_H

// A surface given as a raw soup: every triangle with its own three vertices.

#include "surface_io.h"

namespace cln_test {

inline qv_surfaces::Surface soup_of(const qv_surfaces::Surface &s) {
  qv_surfaces::Surface out;
  for (const auto &t : s.triangles) {
    const int base = static_cast<int>(out.xyz.size());
    for (int k = 0; k < 3; ++k) out.xyz.push_back(s.xyz[static_cast<std::size_t>(t[k])]);
    out.triangles.push_back({base, base + 1, base + 2});
  }
  return out;
}

}  // namespace cln_test

#endif
