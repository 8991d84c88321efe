#ifndef QV_MEMORY_H
#define QV_MEMORY_H

// Small helpers over the allocation wrappers, shared by every library.
// Header-only and inline, so each library holds its own hidden copy.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "quorvane/alloc.h"

namespace qv {

// Bytes for count items of size bytes, or false on a negative count or an
// overflow of size_t.
inline bool array_bytes(long long count, std::size_t size, std::size_t *bytes) {
  if (count < 0) return false;
  auto n = static_cast<unsigned long long>(count);
  if (size != 0 && n > std::numeric_limits<std::size_t>::max() / size) return false;
  *bytes = static_cast<std::size_t>(n) * size;
  return true;
}

// Zero-filled array of count T through the wrappers; nullptr on failure.
template <class T>
T *alloc_array(long long count) {
  static_assert(std::is_trivially_copyable_v<T>, "plain data only");
  std::size_t bytes = 0;
  if (!array_bytes(count, sizeof(T), &bytes)) return nullptr;
  return static_cast<T *>(quorvane_calloc(bytes ? bytes : 1, 1));
}

// Resizes a plain array; on failure the old block stays valid and nullptr is
// returned.
template <class T>
T *realloc_array(T *old, long long count) {
  static_assert(std::is_trivially_copyable_v<T>, "plain data only");
  std::size_t bytes = 0;
  if (!array_bytes(count, sizeof(T), &bytes)) return nullptr;
  return static_cast<T *>(quorvane_realloc(old, bytes ? bytes : 1));
}

// Constructs a T in storage from the wrappers; nullptr on failure.
template <class T, class... Args>
T *create(Args &&...args) {
  void *p = quorvane_malloc(sizeof(T));
  if (!p) return nullptr;
  return new (p) T(std::forward<Args>(args)...);
}

template <class T>
void destroy(T *p) {
  if (!p) return;
  p->~T();
  quorvane_free(p);
}

// Copy of a text through the wrappers; nullptr on failure or NULL text.
inline char *strdup(const char *text) {
  if (!text) return nullptr;
  std::size_t n = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(quorvane_malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

struct FreeDeleter {
  void operator()(void *p) const { quorvane_free(p); }
};
template <class T>
using unique_block = std::unique_ptr<T, FreeDeleter>;

}  // namespace qv

#endif
