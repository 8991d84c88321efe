#include "quorvane/alloc.h"

#include <cstdlib>

// Plain forwarding: no bookkeeping, so blocks stay interchangeable with
// whatever allocator an integrator puts under this library.

void *quorvane_malloc(size_t size) { return std::malloc(size); }

void *quorvane_calloc(size_t count, size_t size) { return std::calloc(count, size); }

void *quorvane_realloc(void *pointer, size_t size) { return std::realloc(pointer, size); }

void quorvane_free(void *pointer) { std::free(pointer); }
