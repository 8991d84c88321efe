#ifndef QV_CHAIN_TABLE_H
#define QV_CHAIN_TABLE_H

// chain_table: a chained hash table of the caller's own entry records,
// numbered from 1 in chunks that never move (growth adds a chunk, never
// copies one, so a large table costs no second copy at its peak), with
// its blocks from an allocator it carries: by default the quorvane
// wrappers, or a library's tracked memory. The table stores and hashes no
// key: the caller names the bucket and says which entry matches, so an
// entry holds only what its user needs to recognise it. Chains keep
// insertion order, first entry first. Internal and header-only; nothing
// here is exported.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quorvane/alloc.h"

namespace qv {

// Where a container's blocks come from: take gives a zeroed block of
// `bytes` or nullptr; give takes one back.
struct block_allocator {
  void *(*take)(void *owner, std::size_t bytes);
  void (*give)(void *owner, void *block);
  void *owner;
};

inline void *wrapper_take(void *, std::size_t bytes) { return quorvane_calloc(bytes ? bytes : 1, 1); }
inline void wrapper_give(void *, void *block) { quorvane_free(block); }

// quorvane_calloc and quorvane_free, what the other containers use.
inline block_allocator wrapper_blocks() { return {wrapper_take, wrapper_give, nullptr}; }

// Entry: a trivially copyable record with a `std::uint32_t next` member,
// the following entry of its chain (0: none).
template <class Entry>
struct chain_table {
  std::uint32_t *heads;        // bucket_count first entries, 0 when empty
  std::uint64_t bucket_count;
  Entry **chunks;              // chunk_room places, chunk_count in use
  std::uint64_t chunk_count, chunk_room;
  std::uint64_t used;          // entries 1..used
  int shift;                   // 2^shift entries a chunk
  block_allocator blocks;
};

// The largest shift whose chunk (2^shift entries) is at most `entries`
// (at least 0): the chunk size a table of about `entries` entries a chunk
// takes.
inline int chain_table_shift_within(std::uint64_t entries) {
  int shift = 0;
  while (shift < 31 && std::uint64_t{2} << shift <= entries) ++shift;
  return shift;
}

// An empty table of `buckets` buckets (at least 1) and chunks of 2^shift
// entries (shift 0 to 31): 0, or -5 with the record zeroed and nothing
// held when an argument is out of range or the buckets cannot be taken.
template <class Entry>
int chain_table_init(chain_table<Entry> *table, std::uint64_t buckets, int shift,
                     block_allocator blocks = wrapper_blocks()) {
  std::memset(static_cast<void *>(table), 0, sizeof *table);
  if (buckets < 1 || shift < 0 || shift > 31 || buckets > SIZE_MAX / sizeof(std::uint32_t)) return -5;
  auto *heads = static_cast<std::uint32_t *>(blocks.take(blocks.owner, sizeof(std::uint32_t) * buckets));
  if (!heads) return -5;
  table->heads = heads;
  table->bucket_count = buckets;
  table->shift = shift;
  table->blocks = blocks;
  return 0;
}

// Gives every block back and zeroes the record (a zeroed record is fine).
template <class Entry>
void chain_table_release(chain_table<Entry> *table) {
  const block_allocator blocks = table->blocks;
  if (table->chunks) {
    for (std::uint64_t c = 0; c < table->chunk_count; ++c) blocks.give(blocks.owner, table->chunks[c]);
    blocks.give(blocks.owner, table->chunks);
  }
  if (table->heads) blocks.give(blocks.owner, table->heads);
  std::memset(static_cast<void *>(table), 0, sizeof *table);
}

// Entry n (1 to used).
template <class Entry>
inline Entry &chain_table_at(const chain_table<Entry> *table, std::uint64_t n) {
  const std::uint64_t mask = (std::uint64_t{1} << table->shift) - 1;
  return table->chunks[(n - 1) >> table->shift][(n - 1) & mask];
}

// The link of bucket's chain that holds the first entry `match` accepts,
// or the chain's end (*link == 0) when none does.
template <class Entry, class Match>
inline std::uint32_t *chain_table_seek(const chain_table<Entry> *table, std::uint64_t bucket, Match &&match) {
  std::uint32_t *link = &table->heads[bucket];
  while (*link) {
    Entry &entry = chain_table_at(table, *link);
    if (match(entry)) return link;
    link = &entry.next;
  }
  return link;
}

// A new zeroed entry put on `link` (a chain's end from chain_table_seek,
// or any link of the table: what followed it follows the new entry).
// Its number, or 0 with the table unchanged when it already holds
// 2^32 - 1 entries or a block cannot be taken. Links stay valid: no entry
// moves.
template <class Entry>
std::uint32_t chain_table_add(chain_table<Entry> *table, std::uint32_t *link) {
  if (table->used == UINT32_MAX) return 0;
  const std::uint64_t chunk = std::uint64_t{1} << table->shift;
  if (table->used == table->chunk_count * chunk) {
    const block_allocator blocks = table->blocks;
    if (table->chunk_count == table->chunk_room) {
      const std::uint64_t room = table->chunk_room ? 2 * table->chunk_room : 16;
      auto *grown = static_cast<Entry **>(blocks.take(blocks.owner, sizeof(Entry *) * room));
      if (!grown) return 0;
      for (std::uint64_t c = 0; c < table->chunk_count; ++c) grown[c] = table->chunks[c];
      if (table->chunks) blocks.give(blocks.owner, table->chunks);
      table->chunks = grown;
      table->chunk_room = room;
    }
    auto *block = static_cast<Entry *>(blocks.take(blocks.owner, sizeof(Entry) * chunk));
    if (!block) return 0;
    table->chunks[table->chunk_count++] = block;
  }
  const auto n = static_cast<std::uint32_t>(++table->used);
  Entry &entry = chain_table_at(table, n);
  std::memset(static_cast<void *>(&entry), 0, sizeof entry);
  entry.next = *link;
  *link = n;
  return n;
}

// Numbered tables in the caller's storage: entry n is the caller's own
// item n (a point's entry is its number), every entry made at once and on
// no chain; an entry joins a chain with chain_table_link and leaves it by
// its link; walks are bounded so a chain broken into a loop is reported.
// A numbered table's blocks: it never takes one (the chunk is the caller's,
// so a table past it refuses) and never gives its chunk back.
inline void *numbered_table_refuse_block(void *, std::size_t) { return nullptr; }
inline void numbered_table_keep_block(void *, void *) {}

// The smallest shift whose chunk (2^shift entries) holds `count` entries:
// the chunk a numbered table of `count` entries takes.
inline int chain_table_shift_over(std::uint64_t count) {
  int shift = 0;
  while (shift < 31 && std::uint64_t{1} << shift < count) ++shift;
  return shift;
}

// A table over `heads` (buckets) and `entries` (one chunk of
// 2^chain_table_shift_over(count) entries, its address kept in *slot),
// both zeroed here, entries 1..count in use. Nothing is ever taken or
// given back (a later chain_table_add past the chunk gives 0): the
// caller's storage ends with the caller. 0, or -5 with the record zeroed
// when an argument is out of range.
template <class Entry>
int chain_table_init_numbered(chain_table<Entry> *table, std::uint32_t *heads, std::uint64_t buckets, Entry *entries,
                              std::uint64_t count, Entry **slot) {
  std::memset(static_cast<void *>(table), 0, sizeof *table);
  if (!heads || !entries || !slot || buckets < 1 || count < 1 || count > UINT32_MAX) return -5;
  const int shift = chain_table_shift_over(count);
  if (std::uint64_t{1} << shift < count) return -5;
  std::memset(static_cast<void *>(heads), 0, sizeof(std::uint32_t) * buckets);
  std::memset(static_cast<void *>(entries), 0, sizeof(Entry) << shift);
  *slot = entries;
  table->heads = heads;
  table->bucket_count = buckets;
  table->chunks = slot;
  table->chunk_count = table->chunk_room = 1;
  table->used = count;
  table->shift = shift;
  table->blocks = {numbered_table_refuse_block, numbered_table_keep_block, nullptr};
  return 0;
}

// Entry n of a numbered table (1 to its chunk's room): its one chunk, read
// without the chunk arithmetic.
template <class Entry>
inline Entry &chain_table_numbered_at(const chain_table<Entry> *table, std::uint64_t n) {
  return table->chunks[0][n - 1];
}

// Puts entry n, on no chain, on `link` (what followed it follows n).
template <class Entry>
inline void chain_table_link(const chain_table<Entry> *table, std::uint32_t *link, std::uint32_t n) {
  chain_table_at(table, n).next = *link;
  *link = n;
}

// As chain_table_seek, visiting at most `limit` entries: nullptr when the
// chain goes on past them (a chain that loops).
template <class Entry, class Match>
inline std::uint32_t *chain_table_seek_within(const chain_table<Entry> *table, std::uint64_t bucket,
                                              std::uint64_t limit, Match &&match) {
  std::uint32_t *link = &table->heads[bucket];
  for (std::uint64_t seen = 0; *link; ++seen) {
    if (seen == limit) return nullptr;
    Entry &entry = chain_table_at(table, *link);
    if (match(entry)) return link;
    link = &entry.next;
  }
  return link;
}

}  // namespace qv

#endif
