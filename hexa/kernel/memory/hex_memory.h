#ifndef QV_HEX_MEMORY_H
#define QV_HEX_MEMORY_H

// Tracked memory of the hexa kernel: every block sits on one of eleven
// chunk lists of the kernel record, counted, under the session's limit;
// small fixed-size objects come from pools cut out of tracked chunks of
// 10,000 objects. Failures stop the run (-4003000, -4003100, -4003200):
// callers never see a null block. Only the computation's thread allocates.

#include <cstdint>

struct hex_kernel;

void *hex_alloc(hex_kernel *kernel, std::uint64_t size, int list);
void hex_free(hex_kernel *kernel, void *block);
// Releases every block of list i and empties pool i.
void hex_free_list(hex_kernel *kernel, int list);
// Releases every block of every list and empties every pool.
void hex_free_all(hex_kernel *kernel);
// Releases the blocks the given run took and empties the pools they fed:
// what a failed compute leaves behind (the previous result stays).
void hex_free_run(hex_kernel *kernel, std::uint32_t run);
// An object of `size` bytes from pool `pool`; a new chunk holds
// `objects_per_chunk` of them (0: the usual 10,000).
void *hex_pool_get(hex_kernel *kernel, int pool, std::uint64_t size, std::int32_t objects_per_chunk = 0);
void hex_pool_put(hex_kernel *kernel, void *object, int pool, std::uint64_t size);
// Usage report divided by n elements (no caller).
void hex_memory_report(hex_kernel *kernel, std::int64_t n);

#endif
