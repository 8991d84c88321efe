#ifndef QV_HEXA_GUARD_H
#define QV_HEXA_GUARD_H

// No exception crosses an exported function: a stop or anything else that
// escapes a body becomes -1.

#include <utility>

template <class Body>
int hex_guard_entry(Body &&body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return -1;
  }
}

#endif
