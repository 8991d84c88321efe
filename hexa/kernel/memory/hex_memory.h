#ifndef QV_HEX_MEMORY_H
#define QV_HEX_MEMORY_H

// Tracked memory of the hexa kernel: every block sits on one of eleven
// chunk lists of the kernel record, counted, under the session's limit;
// small fixed-size objects come from pools cut out of tracked chunks of
// 10,000 objects. Failures stop the run (-4003000, -4003100, -4003200):
// hex_alloc's callers never see a null block (a shared container takes
// its blocks through hex_try_alloc and stops the run itself). Only the
// computation's thread allocates.

#include <cstdint>

#include "common/containers/chain_table.h"

struct hex_kernel;

void *hex_alloc(hex_kernel *kernel, std::uint64_t size, int list);
// hex_alloc that returns nullptr in place of stopping, the error context
// filled and the stop's status in *status.
void *hex_try_alloc(hex_kernel *kernel, std::uint64_t size, int list, int *status);

// Tracked blocks for a shared container: taken from list `list`; given
// back one by one, or (with_list) left to the release of the whole list.
// A refused block's status stays in `status` for the caller to stop with.
struct hex_tracked_blocks {
  hex_kernel *kernel;
  int list;
  bool with_list;
  int status;
};
qv::block_allocator hex_block_allocator(hex_tracked_blocks *tracked);
// Stops the run after a container found no block: with the refusal's
// status, or `otherwise` when no block was refused (the container full).
[[noreturn]] void hex_stop_on_block_failure(hex_tracked_blocks *tracked, int otherwise);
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
