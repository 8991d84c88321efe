#ifndef QV_CONTAINERS_LINKED_TABLE_H
#define QV_CONTAINERS_LINKED_TABLE_H

// Chained hash tables kept in a caller's arrays, for kernels whose records
// own the words and lay them out themselves (where pair_table and
// chain_table own their storage): entry n (numbered from 1) is W words at
// words[W (n - 1)..], its first W - 1 the key and its last the next entry
// of its chain (0 ends it); the caller picks the head slot. Entries are
// found in chain order, latest first, so a caller's visiting order is kept.

#include <type_traits>

namespace qv {

template <int W, class Int>
struct linked_table {
  static_assert(W >= 2);
  using value = std::remove_const_t<Int>;
  Int *words;

  // The first entry from n on along its chain whose key is key; 0 when none.
  value find(value n, const value *key) const {
    for (; n != 0; n = words[W * n - 1]) {
      const Int *e = words + W * (n - 1);
      bool same = true;
      for (int i = 0; i < W - 1; ++i) same = same && e[i] == key[i];
      if (same) return n;
    }
    return 0;
  }
  // Enters entry n with key at the head of the chain from head.
  void push(value &head, value n, const value *key) {
    Int *e = words + W * (n - 1);
    for (int i = 0; i < W - 1; ++i) e[i] = key[i];
    e[W - 1] = head;
    head = n;
  }
};

}  // namespace qv

#endif
