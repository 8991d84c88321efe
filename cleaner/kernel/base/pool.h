#ifndef QV_CLEANER_POOL_H
#define QV_CLEANER_POOL_H

// Chunked pools of fixed-size elements: one allocation per chunk, a free
// list for released elements, a built-in cursor walking the elements in
// hand-out order. Elements never move, so their addresses are identities.
// A failed chunk allocation raises "not enough memory" (cln_error) and
// leaves the pool refusing to grow until it is reset.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::int32_t kPoolMark = 123456;

struct cln_pool_chunk {
  cln_pool_chunk *next;
  std::uint64_t *first;  // first element
};

struct cln_pool {
  std::int32_t mark;  // kPoolMark while initialised
  std::int32_t elementWords;
  std::int32_t elementBytes;
  std::size_t chunkBytes;  // computed in size_t: large chunks never wrap
  std::int64_t chunkWords;
  std::int32_t elementsPerChunk;
  std::uint64_t liveCount;
  std::int32_t chunkFill;
  std::uint64_t highWater;
  std::int32_t alignment;
  std::uint64_t *freeList;
  std::uint64_t *cursor;
  cln_pool_chunk *currentChunk;
  cln_pool_chunk *firstChunk;
  cln_pool_chunk *iterChunk;
  std::uint64_t *iterElement;
  std::int32_t iterIndex, iterCount;
  std::uintptr_t lowAddress, highAddress;
  std::int32_t state;  // 0 normal, -1 after a failed allocation, 2 position beyond highWater

  bool initialised() const { return mark == kPoolMark; }
  // Strictly inside the address range of the pool's chunks.
  bool inRange(const void *p) const {
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    return v > lowAddress && v < highAddress;
  }
};

// The independent iterator.
struct cln_pool_iter {
  std::int32_t elementWords, elementsPerChunk;
  cln_pool_chunk *chunk, *firstChunk;
  std::uint64_t *element;
  std::int32_t index;
  std::uint64_t *const *poolCursor;
};

// One step of the built-in iteration and of the independent iterator:
// inline, since every pass over the mesh takes one step an element.
inline std::uint64_t *cln_pool_step(cln_pool_chunk *&chunk, std::uint64_t *&element, std::int32_t &index,
                                    int words, int perChunk, const std::uint64_t *cursor) {
  std::uint64_t *e = element;
  if (!e || e == cursor) return nullptr;
  if (index < perChunk) {
    ++index;
  } else {
    if (!chunk || !chunk->next) {
      element = nullptr;
      return nullptr;
    }
    chunk = chunk->next;
    e = chunk->first;
    if (e == cursor) {
      element = e;
      return nullptr;
    }
    index = 1;
  }
  element = e + words;
  return e;
}

void cln_pool_init(cln_pool *pool, int elementBytes, int elementsPerChunk);
void *cln_pool_alloc(cln_pool *pool);
void cln_pool_release(cln_pool *pool, void *element);
void cln_pool_reset(cln_pool *pool);
void *cln_pool_first(cln_pool *pool);
inline void *cln_pool_next(cln_pool *pool) {
  std::uint64_t *e = cln_pool_step(pool->iterChunk, pool->iterElement, pool->iterIndex, pool->elementWords,
                                   pool->elementsPerChunk, pool->cursor);
  if (e) ++pool->iterCount;
  return e;
}
void cln_pool_seek(cln_pool *pool, long position);
void *cln_pool_item(const cln_pool *pool, long position);
void cln_pool_iter_init(cln_pool_iter *iterator, const cln_pool *pool);
inline void *cln_pool_iter_next(cln_pool_iter *it) {
  return cln_pool_step(it->chunk, it->element, it->index, it->elementWords, it->elementsPerChunk, *it->poolCursor);
}
long cln_pool_index_of(cln_pool *pool, const void *address);
void cln_pool_grow(cln_pool *pool);
void cln_pool_free(cln_pool *pool);
long cln_pool_check(cln_pool *pool);
long cln_pool_copy_first_words(cln_pool *pool, cln_pool *source);
// Tag region of a tagged triangle link (mesh/records.cpp).
long cln_pool_collect_tag_region(cln_pool *pool, std::uintptr_t start, int onlyStart);

// The 1-based hand-out places of a pool's elements, by a binary search over
// its chunks (cln_pool_index_of walks the chunk list). Chunk addresses are
// the allocator's choice and change from run to run: wherever the result
// hangs on an order or a hash of elements, the key is the place, never the
// address. A rule written for addresses growing with the hand-out order
// reads the same with places. Follows the pool's growth.
class cln_pool_positions {
 public:
  explicit cln_pool_positions(const cln_pool &pool) : pool_(&pool) { refresh(); }
  // -1 outside the pool's chunks.
  long of(const void *p) const;
  // Strict order of two elements by place (an element outside the pool
  // comes first).
  bool before(const void *a, const void *b) const { return of(a) < of(b); }

 private:
  struct chunk {
    std::uintptr_t first;
    std::uint64_t passed;
  };
  long find(std::uintptr_t a) const;
  void refresh() const;
  const cln_pool *pool_;
  mutable std::vector<chunk> chunks_;
  mutable const cln_pool_chunk *last_ = nullptr;
  mutable std::size_t recent_ = 0;  // the chunk of the last place found
};

// The element at a 1-based hand-out place, as cln_pool_item gives it, in
// constant time (cln_pool_item walks the chunk list): for a pool that does
// not grow while it is asked.
class cln_pool_items {
 public:
  explicit cln_pool_items(const cln_pool &pool);
  void *at(long position) const {
    if (position < 1 || static_cast<std::uint64_t>(position) > highWater_) return nullptr;
    const auto i = static_cast<std::size_t>(position - 1);
    const std::size_t chunk = i / perChunk_;
    if (chunk >= chunks_.size()) return nullptr;
    return chunks_[chunk] + (i % perChunk_) * words_;
  }

 private:
  std::vector<std::uint64_t *> chunks_;
  std::size_t perChunk_, words_;
  std::uint64_t highWater_;
};

template <class T>
T *cln_pool_new(cln_pool *pool) {
  return static_cast<T *>(cln_pool_alloc(pool));
}

// Guards a walk over a possibly damaged topology: a step budget, and every
// `period` steps the element met is recorded so that a short cycle is seen.
struct Stl_LoopGuard {
  static constexpr std::uintptr_t kNoElement = 987654321;
  std::int32_t remaining = 0, initial = 0, period = 0;
  std::uintptr_t recorded = kNoElement;

  Stl_LoopGuard() = default;
  Stl_LoopGuard(int steps, int checkPeriod) { init(steps, checkPeriod); }
  void init(int steps, int checkPeriod) {
    remaining = initial = steps;
    period = checkPeriod;
    recorded = kNoElement;
  }
  // False when the walk must stop before processing `element`.
  bool step(const void *element) {
    const auto e = reinterpret_cast<std::uintptr_t>(element);
    if (e == recorded || remaining < 2) return false;
    --remaining;
    if (period != 0 && remaining % period == 0) recorded = e;
    return true;
  }
};

#endif
