/*
 * Keeps a ledger of the kernel's memory blocks: one hex_chunk record per block, held on one of the
 * kernel's lists beside running totals. Blocks enter through hex_try_alloc, which hex_alloc, the
 * container callbacks and the pools all end up calling, and leave through release, so lists and
 * totals agree. Each list can also feed a pool, whose free list is threaded through the unused
 * objects themselves; the calls that release pool chunks therefore reset that free list too. No
 * function here takes a lock.
 */
#include "hexa/kernel/memory/hex_memory.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "quorvane/alloc.h"

namespace {

// 8,388,608 bytes; hex_free_list skips the trim when it released less than this.
constexpr std::int64_t kTrimBytes = std::int64_t{8} << 20;

void set_step(hex_kernel *kernel, const char *step) {
  std::snprintf(kernel->error_step, sizeof kernel->error_step, "%s", step);
}

// Unlinks `record` (found after `previous` on list i, or at its head) and
// gives block and record back.
void release(hex_kernel *kernel, int list, hex_chunk *previous, hex_chunk *record) {
  // The record supplies the size for the totals and the link for the list, so it is freed last.
  kernel->bytes_active -= static_cast<std::int64_t>(record->size);
  kernel->chunks_active -= 1;
  kernel->chunks_released += 1;
  kernel->bytes_released += static_cast<std::int64_t>(record->size);
  if (previous) previous->next = record->next;
  else kernel->chunk_lists[list] = record->next;
  quorvane_free(record->block);
  quorvane_free(record);
}

}  // namespace

// A refusal leaves lists and totals as they were and fills the error step and integers that
// hex_compose_error prints. The returned block is zeroed, which callers such as hex_mesh_alloc and
// hex_pool_get rely on.
void *hex_try_alloc(hex_kernel *kernel, std::uint64_t size, int list, int *status) {
  assert(list >= 0 && list < kHexChunkLists);
  const auto active = static_cast<std::uint64_t>(kernel->bytes_active);
  // A limit of 0 means none. Subtracting from the limit avoids the overflow that active + size
  // could run into; the first test keeps that subtraction from wrapping. With a limit of 100 and
  // 70 active, a request of 30 passes (70 > 70 is false) and one of 40 is refused (70 > 60).
  if (kernel->max_memory != 0 && (size > kernel->max_memory || active > kernel->max_memory - size)) {
    set_step(kernel, "MEM_ALLOC");
    kernel->error_int[0] = kernel->bytes_active;
    kernel->error_int[1] = static_cast<std::int64_t>(size);
    kernel->error_int[2] = static_cast<std::int64_t>(kernel->max_memory);
    *status = -4003200;
    return nullptr;
  }
  auto *record = static_cast<hex_chunk *>(quorvane_calloc(1, sizeof(hex_chunk)));
  if (!record) {
    set_step(kernel, "MEM_ALLOC");
    kernel->error_int[0] = kernel->bytes_active;
    kernel->error_int[1] = sizeof(hex_chunk);
    *status = -4003000;
    return nullptr;
  }
  // The size is 64 bits wide, so where size_t is narrower a request too large for it counts as a
  // failure and is not cut to a smaller block.
  void *block = size <= SIZE_MAX ? quorvane_calloc(1, static_cast<std::size_t>(size)) : nullptr;
  if (!block) {
    quorvane_free(record);
    set_step(kernel, "MEM_ALLOC");
    kernel->error_int[0] = kernel->bytes_active;
    kernel->error_int[1] = static_cast<std::int64_t>(size);
    *status = -4003000;
    return nullptr;
  }
  kernel->chunks_active += 1;
  kernel->chunks_allocated += 1;
  record->block = block;
  record->size = size;
  // The stamp by which hex_free_run later picks out the blocks of one run.
  record->run = kernel->run_number;
  kernel->bytes_allocated += static_cast<std::int64_t>(size);
  // New records go to the head of the list; hex_pool_get depends on this to find the chunk it has
  // just taken.
  record->next = kernel->chunk_lists[list];
  kernel->chunk_lists[list] = record;
  kernel->bytes_active += static_cast<std::int64_t>(size);
  if (kernel->bytes_active > kernel->bytes_peak) kernel->bytes_peak = kernel->bytes_active;
  return block;
}

// Null is not returned because hex_fatal_error throws for the statuses hex_try_alloc sets.
void *hex_alloc(hex_kernel *kernel, std::uint64_t size, int list) {
  int status = 0;
  void *block = hex_try_alloc(kernel, size, list, &status);
  if (!block) hex_fatal_error(kernel, status);
  return block;
}

namespace {

// Written to tracked->status only on a refusal, so the status survives until
// hex_stop_on_block_failure reads it.
void *take_tracked(void *owner, std::size_t bytes) {
  auto *tracked = static_cast<hex_tracked_blocks *>(owner);
  return hex_try_alloc(tracked->kernel, bytes, tracked->list, &tracked->status);
}

// With with_list set this does nothing: the block stays counted as active until its whole list is
// released.
void give_tracked(void *owner, void *block) {
  auto *tracked = static_cast<hex_tracked_blocks *>(owner);
  if (!tracked->with_list) hex_free(tracked->kernel, block);
}

}  // namespace

// The allocator keeps the pointer to tracked, which must therefore outlive the container that uses
// it.
qv::block_allocator hex_block_allocator(hex_tracked_blocks *tracked) { return {take_tracked, give_tracked, tracked}; }

void hex_stop_on_block_failure(hex_tracked_blocks *tracked, int otherwise) {
  const int status = tracked->status != 0 ? tracked->status : otherwise;
  hex_fatal_error(tracked->kernel, status);
  throw hex_stop{status};  // the memory statuses never return; a code that does still stops
}

// Searches the lists from 0 upwards, newest record first, so the cost grows with the number of
// live blocks. A null block, an unknown address or one already freed ends in the -4003100 stop;
// callers with optional blocks test for null first.
void hex_free(hex_kernel *kernel, void *block) {
  if (block) {
    for (int list = 0; list < kHexChunkLists; ++list) {
      hex_chunk *previous = nullptr;
      for (hex_chunk *record = kernel->chunk_lists[list]; record; previous = record, record = record->next) {
        // A pool's first object shares its chunk's address: never a release.
        if (record->block == block && !record->pooled) {
          release(kernel, list, previous, record);
          return;
        }
      }
    }
  }
  set_step(kernel, "MEM_FREE");
  kernel->error_int[0] = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(block));
  hex_fatal_error(kernel, -4003100);
}

void hex_free_list(hex_kernel *kernel, int list) {
  assert(list >= 0 && list < kHexChunkLists);
  // The growth of bytes_released over the call is the amount this list gave back, which decides
  // whether to trim.
  const std::int64_t before = kernel->bytes_released;
  while (kernel->chunk_lists[list]) release(kernel, list, nullptr, kernel->chunk_lists[list]);
  kernel->pool_free[list] = nullptr;
#if defined(__GLIBC__)
  // Pool chunks come from the C library's heap, which keeps freed pages
  // resident: after a large release (the octree, a face hash) the pages
  // go back, so that the arrays taken next do not add to the peak.
  if (kernel->bytes_released - before >= kTrimBytes) malloc_trim(0);
#endif
}

void hex_free_all(hex_kernel *kernel) {
  for (int list = 0; list < kHexChunkLists; ++list) hex_free_list(kernel, list);
}

// Blocks of other runs keep their place, so previous moves on only past a record that stays.
void hex_free_run(hex_kernel *kernel, std::uint32_t run) {
  for (int list = 0; list < kHexChunkLists; ++list) {
    bool touched = false;
    hex_chunk *previous = nullptr;
    hex_chunk *record = kernel->chunk_lists[list];
    while (record) {
      // Read before release, which frees the record holding the link.
      hex_chunk *next = record->next;
      if (record->run == run) {
        release(kernel, list, previous, record);
        touched = true;
      } else {
        previous = record;
      }
      record = next;
    }
    // The free list may thread through a released chunk.
    if (touched) kernel->pool_free[list] = nullptr;
  }
}

// Takes the head of the pool's free list, cutting a new chunk when the list is empty. A free
// object stores the address of the next one in its first bytes, hence the minimum size of a
// pointer. A pool must be used with one object size, since objects put back are handed out again
// whatever size is asked for.
void *hex_pool_get(hex_kernel *kernel, int pool, std::uint64_t size, std::int32_t objects_per_chunk) {
  assert(pool >= 0 && pool < kHexChunkLists && size >= sizeof(void *) && objects_per_chunk >= 0);
  if (!kernel->pool_free[pool]) {
    if (objects_per_chunk == 0) objects_per_chunk = kHexPoolObjects;
    auto *chunk = static_cast<char *>(hex_alloc(kernel, size * static_cast<std::uint64_t>(objects_per_chunk), pool));
    // The new chunk is at the head of its list. The mark keeps hex_free from taking the chunk's
    // first object for a block of its own.
    kernel->chunk_lists[pool]->pooled = 1;
    // With 3 objects of 24 bytes, offset 0 links to 24 and 24 to 48; the last object needs no
    // write, as the zeroed chunk already gives it a null link.
    for (int k = 0; k + 1 < objects_per_chunk; ++k) {
      void *following = chunk + (k + 1) * size;
      std::memcpy(chunk + k * size, &following, sizeof following);
    }
    kernel->pool_free[pool] = chunk;
  }
  void *object = kernel->pool_free[pool];
  void *following;
  std::memcpy(&following, object, sizeof following);
  kernel->pool_free[pool] = following;
  // Clears the link only. An object from a fresh chunk is then all zero, while one that went
  // through hex_pool_put keeps its old bytes beyond the first pointer.
  std::memset(object, 0, sizeof(void *));
  return object;
}

// The object becomes the next one handed out. Its chunk stays allocated and the totals do not
// change until the list or the run is released.
void hex_pool_put(hex_kernel *kernel, void *object, int pool, std::uint64_t size) {
  std::memcpy(object, &kernel->pool_free[pool], sizeof(void *));
  kernel->pool_free[pool] = object;
}

void hex_memory_report(hex_kernel *kernel, std::int64_t n) {
  const hex_sink *session = kernel->sink;
  if (!session || hex_sink_verbose(session) < kernel->verbose) return;
  // Keeps the division by n below defined.
  if (n < 1) n = 1;
  hex_send_message(session, 0, "\n\n>------------------------------------------------------------------------------<");
  hex_send_message(session, 0, "\n");
  hex_send_message(session, 0, " | Memory usage |\n");
  hex_send_message(session, 0, " ----------------\n\n");
  hex_sendf(session, 0, " Chunks : %12lld active, %12lld allocated, %12lld released.\n",
            static_cast<long long>(kernel->chunks_active), static_cast<long long>(kernel->chunks_allocated),
            static_cast<long long>(kernel->chunks_released));
  hex_sendf(session, 0, " Bytes  : %12lld active, %12lld allocated, %12lld released.\n",
            static_cast<long long>(kernel->bytes_active), static_cast<long long>(kernel->bytes_allocated),
            static_cast<long long>(kernel->bytes_released));
  // Both quotients are cut to whole numbers: a peak of 1,572,864 bytes over 1,000 elements prints
  // 1 and 1572.
  hex_sendf(session, 0, "\n Peak memory allocation = %lld Mega-Bytes (%lld Bytes/element)\n",
            static_cast<long long>(kernel->bytes_peak / 1048576), static_cast<long long>(kernel->bytes_peak / n));
  for (int list = 0; list < kHexChunkLists; ++list)
    for (hex_chunk *record = kernel->chunk_lists[list]; record; record = record->next)
      hex_sendf(session, 0, " Unreleased chunk at adresse %p, ID = %d, size = %lld Bytes\n", record->block, list,
                static_cast<long long>(record->size));
  hex_send_message(session, 0, "\n>------------------------------------------------------------------------------<\n");
  hex_send_message(session, 0, "\n");
}
