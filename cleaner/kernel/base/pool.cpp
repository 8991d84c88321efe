/*
 * Serves elements from a linked list of chunks: cln_pool_alloc takes the last released slot if
 * there is one, else the slot at the cursor, and calls cln_pool_grow when the current chunk is
 * used up. Places are 1-based and follow the chunk list, so walks, seeks and place lookups agree
 * with each other. A reset keeps the chunks and growth fills them again in list order;
 * cln_pool_free gives them back. Released slots keep their place and are still met by walks, their
 * first word then holding the free-list link.
 */
#include "cleaner/kernel/base/pool.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "cleaner/kernel/base/cln_error.h"
#include "quorvane/alloc.h"

namespace {

// The 16 bytes skipped are the chunk's own two pointers; the 24 added in cln_pool_init cover them
// and 8 spare bytes.
std::uint64_t *first_element(cln_pool_chunk *chunk) {
  return reinterpret_cast<std::uint64_t *>(reinterpret_cast<char *>(chunk) + 16);
}

// State -1 outlasts the exception: later growth fails at once, while released elements can still
// be handed out.
[[noreturn]] void fail(cln_pool *pool) {
  pool->state = -1;
  pool->cursor = nullptr;
  cln_raise(kClnNoMemory);
}

// A chunk above INT_MAX bytes counts as a failed allocation. The memory is left uncleared, since
// cln_pool_alloc zeroes each element as it goes out.
cln_pool_chunk *new_chunk(cln_pool *pool) {
  if (pool->state == -1 || pool->chunkBytes > static_cast<std::size_t>(INT_MAX)) fail(pool);
  auto *chunk = static_cast<cln_pool_chunk *>(quorvane_malloc(pool->chunkBytes));
  if (!chunk) fail(pool);
  chunk->next = nullptr;
  chunk->first = first_element(chunk);
  return chunk;
}

// Element area of a chunk: [first, first + chunkWords words).
bool in_chunk(const cln_pool *pool, const cln_pool_chunk *chunk, std::uintptr_t a) {
  const auto lo = reinterpret_cast<std::uintptr_t>(chunk->first);
  return a >= lo && a < lo + static_cast<std::uintptr_t>(pool->chunkWords) * 8;
}

}  // namespace

// Sizes are rounded up to whole 8-byte words, so that a released element has room for the
// free-list link. 20 bytes become 3 words (24 bytes); with 100 elements a chunk has 300 words and
// 2424 bytes.
void cln_pool_init(cln_pool *pool, int elementBytes, int elementsPerChunk) {
  std::memset(pool, 0, sizeof *pool);
  if (elementBytes < 1) elementBytes = 1;
  if (elementsPerChunk < 1) elementsPerChunk = 1;
  pool->elementWords = (elementBytes - 1) / 8 + 1;
  pool->elementBytes = pool->elementWords * 8;
  pool->elementsPerChunk = elementsPerChunk;
  // Widened before the multiplication, which could overflow an int.
  pool->chunkWords = static_cast<std::int64_t>(elementsPerChunk) * pool->elementWords;
  pool->chunkBytes = static_cast<std::size_t>(pool->chunkWords) * 8 + 24;
  pool->alignment = 8;
  pool->mark = kPoolMark;
}

// Moves the cursor to the start of the next chunk, allocating only when the list has no chunk left
// over from before a reset.
void cln_pool_grow(cln_pool *pool) {
  cln_pool_chunk *chunk;
  if (pool->currentChunk) {
    chunk = pool->currentChunk->next;
    if (!chunk) {
      chunk = new_chunk(pool);
      pool->currentChunk->next = chunk;
    }
  } else {
    if (pool->state == -1) fail(pool);
    // With no current chunk, a non-zero chunkFill is the sign cln_pool_reset leaves when chunks
    // are there to be reused.
    if (pool->chunkFill != 0 && pool->firstChunk) {
      chunk = pool->firstChunk;
    } else {
      chunk = new_chunk(pool);
      pool->firstChunk = chunk;
    }
    pool->lowAddress = reinterpret_cast<std::uintptr_t>(chunk);
    pool->highAddress = pool->lowAddress + pool->chunkBytes - 1;
  }
  pool->currentChunk = chunk;
  pool->chunkFill = 0;
  pool->cursor = chunk->first;
  const auto lo = reinterpret_cast<std::uintptr_t>(chunk);
  // The range spans the gaps between chunks too, so inRange can rule an address out but not prove
  // that it belongs to the pool.
  if (lo < pool->lowAddress) pool->lowAddress = lo;
  if (lo + pool->chunkBytes - 1 > pool->highAddress) pool->highAddress = lo + pool->chunkBytes - 1;
}

void *cln_pool_alloc(cln_pool *pool) {
  std::uint64_t *e;
  if (pool->freeList) {
    e = pool->freeList;
    pool->freeList = reinterpret_cast<std::uint64_t *>(*e);
  } else {
    // chunkFill is the index in the chunk of the slot last taken at the cursor. With 3 elements a
    // chunk, the first call grows and leaves 0, the next two make it 1 and 2, and the fourth
    // reaches 3 and grows again.
    if (!pool->currentChunk || ++pool->chunkFill >= pool->elementsPerChunk) cln_pool_grow(pool);
    if (!pool->cursor) fail(pool);
    e = pool->cursor;
    pool->cursor += pool->elementWords;
  }
  // The cursor is used only when no released slot is left, so highWater is also the number of
  // slots taken so far, and thus the highest valid place.
  if (++pool->liveCount > pool->highWater) pool->highWater = pool->liveCount;
  std::memset(e, 0, static_cast<std::size_t>(pool->elementBytes));
  return e;
}

// The link overwrites the element's first word. An element must be released once only: a second
// release would make the free list loop and the live count wrong.
void cln_pool_release(cln_pool *pool, void *element) {
  auto *e = static_cast<std::uint64_t *>(element);
  *e = reinterpret_cast<std::uint64_t>(pool->freeList);
  pool->freeList = e;
  --pool->liveCount;
}

// Invalidates all elements but frees no memory, and lifts the refusal left by a failed allocation.
void cln_pool_reset(cln_pool *pool) {
  pool->freeList = nullptr;
  pool->cursor = nullptr;
  pool->currentChunk = nullptr;
  pool->liveCount = pool->highWater = 0;
  pool->state = 0;
  pool->iterCount = 0;
  pool->lowAddress = pool->highAddress = 0;
  pool->chunkFill = pool->firstChunk ? pool->elementsPerChunk : 0;
}

// Only looks at the first slot: the next cln_pool_next returns the same one. Null when nothing is
// live, even if released slots exist.
void *cln_pool_first(cln_pool *pool) {
  pool->iterChunk = pool->firstChunk;
  pool->iterElement = pool->iterChunk && pool->liveCount != 0 ? pool->iterChunk->first : nullptr;
  pool->iterIndex = 0;
  pool->iterCount = 0;
  return pool->iterElement;
}

// Sets the built-in walk so that cln_pool_next returns the element at this place; a place out of
// range restarts the walk. With 100 a chunk, place 250 is index 49 of the third chunk.
void cln_pool_seek(cln_pool *pool, long position) {
  if (position < 1 || static_cast<std::uint64_t>(position) > pool->highWater) {
    cln_pool_first(pool);
    return;
  }
  long base = 0;
  for (cln_pool_chunk *c = pool->firstChunk; c; c = c->next, base += pool->elementsPerChunk) {
    if (position <= base + pool->elementsPerChunk) {
      pool->iterChunk = c;
      pool->iterCount = static_cast<std::int32_t>(position);
      pool->iterIndex = static_cast<std::int32_t>(position - 1 - base);
      pool->iterElement = c->first + (position - 1 - base) * pool->elementWords;
      return;
    }
  }
  cln_pool_first(pool);
}

void *cln_pool_item(const cln_pool *pool, long position) {
  if (position < 1 || static_cast<std::uint64_t>(position) > pool->highWater) return nullptr;
  long base = 0;
  for (cln_pool_chunk *c = pool->firstChunk; c; c = c->next, base += pool->elementsPerChunk)
    if (position <= base + pool->elementsPerChunk) return c->first + (position - 1 - base) * pool->elementWords;
  return nullptr;
}

cln_pool_items::cln_pool_items(const cln_pool &pool)
    : perChunk_(static_cast<std::size_t>(pool.elementsPerChunk > 0 ? pool.elementsPerChunk : 1)),
      words_(static_cast<std::size_t>(pool.elementWords)),
      highWater_(pool.highWater) {
  for (const cln_pool_chunk *c = pool.firstChunk; c; c = c->next) chunks_.push_back(c->first);
}

// Keeps the address of the pool's cursor, not its value, so a walk also meets slots taken at the
// cursor while it runs. A pool with nothing live at this point gives an empty walk.
void cln_pool_iter_init(cln_pool_iter *it, const cln_pool *pool) {
  it->elementWords = pool->elementWords;
  it->elementsPerChunk = pool->elementsPerChunk;
  it->chunk = it->firstChunk = pool->firstChunk;
  it->element = pool->firstChunk && pool->liveCount != 0 ? pool->firstChunk->first : nullptr;
  it->index = 0;
  it->poolCursor = &pool->cursor;
}

// An address inside an element gives that element's place. With 3-word elements, 100 a chunk, byte
// 56 of the second chunk's area gives 100 + 7 / 3 + 1 = 103.
long cln_pool_index_of(cln_pool *pool, const void *address) {
  if (!pool->firstChunk) return -1;
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  std::uint64_t passed = 0;
  for (cln_pool_chunk *c = pool->firstChunk; c; c = c->next, passed += pool->elementsPerChunk) {
    if (passed > pool->highWater) pool->state = 2;
    if (in_chunk(pool, c, a)) {
      const auto offset = a - reinterpret_cast<std::uintptr_t>(c->first);
      return static_cast<long>(passed + offset / 8 / pool->elementWords + 1);
    }
  }
  return -1;
}

// The mark makes a repeated call harmless. Call cln_pool_init before using the pool again, or its
// new chunks would be skipped by the next free.
void cln_pool_free(cln_pool *pool) {
  if (pool->mark == kPoolMark) {
    while (pool->firstChunk) {
      cln_pool_chunk *next = pool->firstChunk->next;
      quorvane_free(pool->firstChunk);
      pool->firstChunk = next;
    }
    pool->currentChunk = pool->iterChunk = nullptr;
    pool->cursor = pool->freeList = pool->iterElement = nullptr;
    pool->liveCount = pool->highWater = 0;
  }
  pool->mark = 0;
}

// Checks the free list: 0 when sound, -1 when the pool's fields rule it out, otherwise a count
// raised for entries outside the chunks, beyond highWater or not at an element's start.
long cln_pool_check(cln_pool *pool) {
  if (pool->mark != kPoolMark || pool->highWater < pool->liveCount) return -1;
  const auto hw = static_cast<std::int32_t>(pool->highWater);
  if (hw < 0 || hw > 10000000) return -1;
  long bad = 0;
  std::uint64_t seen = 0;
  for (std::uint64_t *e = pool->freeList; e; e = reinterpret_cast<std::uint64_t *>(*e)) {
    const auto a = reinterpret_cast<std::uintptr_t>(e);
    if (a < 100) return -1;
    std::uint64_t passed = 0;
    bool found = false;
    for (cln_pool_chunk *c = pool->firstChunk; c; c = c->next, passed += pool->elementsPerChunk) {
      if (passed > pool->highWater) pool->state = 2;
      if (!in_chunk(pool, c, a)) continue;
      found = true;
      const auto offset = a - reinterpret_cast<std::uintptr_t>(c->first);
      const std::uint64_t position = passed + offset / 8 / pool->elementWords + 1;
      if (position > pool->highWater || offset % (8u * pool->elementWords) != 0) ++bad;
      break;
    }
    if (!found) ++bad;
    ++seen;
    // A free list cannot be longer than the slots taken, so this bound ends a walk caught in a
    // cycle.
    if (reinterpret_cast<std::uint64_t *>(*e) == e || seen > pool->highWater) return bad ? bad + 1 : -1;
  }
  return bad;
}

// Discards what the pool held and moves the source's built-in walk. Released source slots are
// copied too, so the places match in both pools.
long cln_pool_copy_first_words(cln_pool *pool, cln_pool *source) {
  cln_pool_reset(pool);
  cln_pool_first(source);
  while (auto *e = static_cast<std::uint64_t *>(cln_pool_next(source))) {
    auto *copy = static_cast<std::uint64_t *>(cln_pool_alloc(pool));
    *copy = *e;
  }
  return static_cast<long>(pool->liveCount);
}

// The count of elements before each chunk is stored ahead of the sort, so ordering by address does
// not lose the hand-out order.
void cln_pool_positions::refresh() const {
  chunks_.clear();
  recent_ = 0;
  last_ = nullptr;
  std::uint64_t passed = 0;
  for (const cln_pool_chunk *c = pool_->firstChunk; c; c = c->next, passed += static_cast<std::uint64_t>(pool_->elementsPerChunk)) {
    chunks_.push_back({reinterpret_cast<std::uintptr_t>(c->first), passed});
    last_ = c;
  }
  // Pointers, not vector iterators: their comparison would export an inline constant.
  std::sort(chunks_.data(), chunks_.data() + chunks_.size(), [](const chunk &a, const chunk &b) { return a.first < b.first; });
}

// Changes recent_ although const, as refresh changes the table, so one object must not be asked
// from two threads at once.
long cln_pool_positions::find(std::uintptr_t a) const {
  const auto place = [&](const chunk &c) {
    return static_cast<long>(c.passed + (a - c.first) / 8 / static_cast<std::uintptr_t>(pool_->elementWords) + 1);
  };
  const std::uintptr_t chunkBytes = static_cast<std::uintptr_t>(pool_->chunkWords) * 8;
  // Walks ask mostly for elements of the chunk they asked for last.
  if (recent_ < chunks_.size() && a >= chunks_[recent_].first && a - chunks_[recent_].first < chunkBytes)
    return place(chunks_[recent_]);
  // The last chunk starting at or before a.
  std::size_t lo = 0, hi = chunks_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (chunks_[mid].first <= a) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) return -1;
  const chunk &c = chunks_[lo - 1];
  if (a - c.first >= chunkBytes) return -1;
  recent_ = lo - 1;
  return place(c);
}

long cln_pool_positions::of(const void *p) const {
  if (!p) return -1;
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const long at = find(a);
  if (at > 0) return at;
  // A miss: the pool may have grown since the chunks were read.
  const cln_pool_chunk *last = pool_->firstChunk;
  while (last && last->next) last = last->next;
  // Growth appends at the tail, so an unchanged tail means the address is truly outside the pool.
  if (last == last_) return -1;
  refresh();
  return find(a);
}
