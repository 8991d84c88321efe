#ifndef QV_PLEXURA_FUZZ_KIT_H
#define QV_PLEXURA_FUZZ_KIT_H

// What the surface mesher's fuzz harnesses share: a silent context made
// once and the input's pieces written to files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "quorvane.h"

namespace plexura_fuzz {

inline quorvane_context_t *quiet_context() {
  static quorvane_context_t *context = [] {
    quorvane_context_t *c = quorvane_context_new();
    quorvane_context_set_message_callback(c, nullptr, nullptr);
    return c;
  }();
  return context;
}

inline void write_file(const std::string &name, const std::uint8_t *data, std::size_t size) {
  if (std::FILE *file = std::fopen(name.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
}

}  // namespace plexura_fuzz

#endif
