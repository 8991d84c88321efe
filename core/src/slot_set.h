#ifndef QV_SLOT_SET_H
#define QV_SLOT_SET_H

// A hash set of 64-bit keys that numbers its keys from 1 in order of first
// insertion (open addressing, linear probing, power-of-two table), and a
// union-find over items numbered from 0. Both allocate through the wrappers
// and report exhausted memory as a 0 slot or false, never by throwing.

#include <cstdint>
#include <utility>

#include "qv_memory.h"

namespace qv {

// The key of an unordered vertex pair.
inline std::uint64_t pair_key(int a, int b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

class slot_set {
 public:
  slot_set() = default;
  slot_set(const slot_set &) = delete;
  slot_set &operator=(const slot_set &) = delete;
  ~slot_set() {
    quorvane_free(table_);
    quorvane_free(keys_);
  }

  // Room for `capacity` keys without growing; false when out of memory.
  bool reserve(int capacity) {
    if (capacity > capacity_ && !grow_keys(capacity)) return false;
    long long want = 16;
    while (want < 2LL * capacity) want *= 2;
    return want <= mask_ + 1 || rehash(want);
  }

  // The slot of key (1-based), added when absent; 0 when out of memory.
  int insert(std::uint64_t key, bool *added = nullptr) {
    if (added) *added = false;
    if (2LL * (count_ + 1) > mask_ + 1 && !rehash(mask_ + 1 < 16 ? 16 : 2LL * (mask_ + 1))) return 0;
    std::uint64_t i = hash(key) & static_cast<std::uint64_t>(mask_);
    for (; table_[i] != 0; i = (i + 1) & static_cast<std::uint64_t>(mask_))
      if (keys_[table_[i]] == key) return table_[i];
    if (count_ == capacity_ && !grow_keys(capacity_ < 8 ? 16 : capacity_ + capacity_ / 2)) return 0;
    keys_[++count_] = key;
    table_[i] = count_;
    if (added) *added = true;
    return count_;
  }

  // The slot of key, 0 when absent.
  int find(std::uint64_t key) const {
    if (count_ == 0) return 0;
    for (std::uint64_t i = hash(key) & static_cast<std::uint64_t>(mask_); table_[i] != 0;
         i = (i + 1) & static_cast<std::uint64_t>(mask_))
      if (keys_[table_[i]] == key) return table_[i];
    return 0;
  }

  int size() const { return count_; }
  int capacity() const { return capacity_; }

 private:
  static std::uint64_t hash(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return key;
  }

  bool grow_keys(int capacity) {
    auto *keys = realloc_array(keys_, 1LL + capacity);
    if (!keys) return false;
    keys_ = keys;
    capacity_ = capacity;
    return true;
  }

  bool rehash(long long size) {
    if (size > (1LL << 31)) return false;
    int *table = alloc_array<int>(size);
    if (!table) return false;
    const auto mask = static_cast<std::uint64_t>(size - 1);
    for (int slot = 1; slot <= count_; ++slot) {
      std::uint64_t i = hash(keys_[slot]) & mask;
      while (table[i] != 0) i = (i + 1) & mask;
      table[i] = slot;
    }
    quorvane_free(table_);
    table_ = table;
    mask_ = static_cast<long long>(mask);
    return true;
  }

  int *table_ = nullptr;           // slot numbers, 0 when empty
  std::uint64_t *keys_ = nullptr;  // keys by slot, keys_[0] unused
  long long mask_ = -1;            // table size - 1
  int count_ = 0;
  int capacity_ = 0;
};

// Disjoint sets of items 0 .. n-1 with path halving.
class union_find {
 public:
  union_find() = default;
  union_find(const union_find &) = delete;
  union_find &operator=(const union_find &) = delete;
  ~union_find() { quorvane_free(parent_); }

  bool resize(int n) {
    int *parent = realloc_array(parent_, n > 0 ? n : 1);
    if (!parent) return false;
    for (int i = size_; i < n; ++i) parent[i] = i;
    parent_ = parent;
    size_ = n;
    return true;
  }
  int find(int i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void unite(int a, int b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[b] = a;
  }
  int components() {
    int n = 0;
    for (int i = 0; i < size_; ++i) n += find(i) == i;
    return n;
  }

 private:
  int *parent_ = nullptr;
  int size_ = 0;
};

}  // namespace qv

#endif
