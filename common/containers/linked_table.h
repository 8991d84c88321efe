#ifndef QV_CONTAINERS_LINKED_TABLE_H
#define QV_CONTAINERS_LINKED_TABLE_H

// Chained hash tables kept in a caller's arrays, for kernels whose records
// own the words and lay them out themselves (where pair_table and
// chain_table own their storage): entry n (numbered from 1) is W words at
// words[W (n - 1)..], its first W - 1 the key and its last the next entry
// of its chain (0 ends it); the caller picks the head slot. Entries are
// found in chain order, latest first, so a caller's visiting order is kept.

#include <cstddef>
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


// Tables whose chain heads are entries of the table itself (a mesher's fixed room).
namespace qv {

// Entries numbered and laid out as in linked_table, but of a K-word key
// (0 in its first word marks an empty head), then W - K - 1 payload words
// the caller fills, then the link. Entries 1..heads are the chain heads, the
// rest up to last the spares, taken in order from a free list; a key new to
// a chain goes into its head when empty, else into a spare at its end.
template <int W, int K, class Int>
struct slotted_table {
  static_assert(K >= 1 && K < W);
  using value = std::remove_const_t<Int>;
  Int *words;

  // Empties the heads and lists the spares; the first spare (0 when none).
  value reset(value heads, value last) {
    for (value n = 1; n <= heads; ++n) {
      Int *e = words + W * (n - 1);
      for (int i = 0; i < K; ++i) e[i] = 0;
      e[W - 1] = 0;
    }
    for (value n = heads + 1; n <= last; ++n) words[W * n - 1] = n < last ? n + 1 : 0;
    return heads < last ? heads + 1 : 0;
  }
  // The entry of key in the chain at head: found (added false) or entered
  // (added true, its payload left to the caller); 0 when no spare is left.
  value find_or_add(value head, const value *key, value &spares, bool &added) {
    Int *e = entry(head);
    added = true;
    if (e[0] == 0) return copy_key(e, key), head;
    if (const value n = walk(head, key, e)) return added = false, n;
    const value spare = spares;
    if (spare == 0) return 0;
    Int *s = entry(spare);
    spares = s[W - 1];
    copy_key(s, key);
    s[W - 1] = 0;
    e[W - 1] = spare;
    return spare;
  }
  // From n, an entry holding a key: the entry of key along the chain, or 0
  // with e at the chain's last entry (where a new key is to follow).
  value walk(value n, const value *key, Int *&e) const {
    for (e = entry(n);; e = entry(n)) {
      if (same_key(e, key)) return n;
      n = e[W - 1];
      if (n == 0) return 0;
    }
  }
  // Entry n's first word. The offset is widened before the arithmetic, so
  // the numbering's one folds into the address instead of costing a step.
  Int *entry(value n) const { return words + (static_cast<std::ptrdiff_t>(n) - 1) * W; }

 private:
  static bool same_key(const Int *e, const value *key) {
    for (int i = 0; i < K; ++i)
      if (e[i] != key[i]) return false;
    return true;
  }
  static void copy_key(Int *e, const value *key) {
    for (int i = 0; i < K; ++i) e[i] = key[i];
  }
};

}  // namespace qv

// Chains through links the caller keeps: one walk over a link accessor.
namespace qv {

// Links says where entry n's link lives (link(n), 0 ends a chain) and what
// the caller's predicate is shown of entry n (at(n)); the walk inherits it,
// so a chain is made as {pointer} and keeps the accessor's member. The
// predicate decides a match, so a key may be matched either way round, by
// part of a record or as a set.
template <class Int, class Links>
struct chain_walk : Links {
  // The first entry from n on along its chain that same accepts; 0 when none.
  template <class Same>
  Int find(Int n, Same same) const {
    for (; n != 0; n = this->link(n))
      if (same(this->at(n))) return n;
    return 0;
  }
  // As find, with last the chain's final entry walked (0 when empty), where
  // a new entry is to follow when none matched.
  template <class Same>
  Int find_last(Int n, Same same, Int &last) const {
    last = 0;
    for (; n != 0; n = this->link(n)) {
      if (same(this->at(n))) return n;
      last = n;
    }
    return 0;
  }
  // Links n at the head of the chain from head (latest first).
  void push(Int &head, Int n) const {
    this->link(n) = head;
    head = n;
  }
  // Links n after last (the chain's end from find_last; 0: the chain is
  // empty), keeping arrival order.
  void link_after(Int &head, Int last, Int n) const {
    this->link(n) = 0;
    (last == 0 ? head : this->link(last)) = n;
  }
  // Takes the first entry same accepts out of the chain from head; false when none.
  template <class Same>
  bool unlink(Int &head, Same same) const {
    for (Int *l = &head; *l != 0; l = &this->link(*l))
      if (same(this->at(*l))) {
        *l = this->link(*l);
        return true;
      }
    return false;
  }
};

// Record n (numbered from 1) is records[n - 1]; Link names its member holding
// the next record of its chain, so key, payload and link are one record and
// one record is touched a step. The predicate is shown the record.
template <class Record, class Int, Int Record::*Link>
struct record_links {
  Record *records;
  Int &link(Int n) const { return records[n - 1].*Link; }
  Record &at(Int n) const { return records[n - 1]; }
};
template <class Record, class Int, Int Record::*Link>
using record_chain = chain_walk<Int, record_links<Record, Int, Link>>;

// Entry n's successor is next[n] (next[0] unused), an array of its own beside
// the caller's entries; the predicate is shown the entry's number.
template <class Int>
struct array_links {
  Int *next;
  Int &link(Int n) const { return next[n]; }
  Int at(Int n) const { return n; }
};
template <class Int>
using link_chain = chain_walk<Int, array_links<Int>>;

// Entry n's successor is next[n - 1]: the array starts with entry 1's link,
// as in the kernels' own words.
template <class Int>
struct dense_array_links {
  Int *next;
  Int &link(Int n) const { return next[n - 1]; }
  Int at(Int n) const { return n; }
};
template <class Int>
using dense_link_chain = chain_walk<Int, dense_array_links<Int>>;

}  // namespace qv

// Slotted tables whose keys also leave, and whose spares the caller grows.
namespace qv {

// The entry of key in the chain at head; 0 when none.
template <int W, int K, class Int>
std::remove_const_t<Int> slotted_find(const slotted_table<W, K, Int> &t, typename slotted_table<W, K, Int>::value head,
                                      const typename slotted_table<W, K, Int>::value *key) {
  if (t.entry(head)[0] == 0) return 0;
  Int *last = nullptr;
  return t.walk(head, key, last);
}

// Takes key out of the chain at head, its entry first among the spares. A
// head keeps its place: the entry after it moves in (so the chain's order
// stays), or its first key word becomes 0. False when key is absent.
template <int W, int K, class Int>
bool slotted_erase(slotted_table<W, K, Int> &t, typename slotted_table<W, K, Int>::value head,
                   const typename slotted_table<W, K, Int>::value *key, Int &spares) {
  const auto same = [key](const Int *e) {
    for (int i = 0; i < K; ++i)
      if (e[i] != key[i]) return false;
    return true;
  };
  Int *h = t.words + W * (head - 1);
  Int n;
  if (same(h)) {
    n = h[W - 1];
    if (n == 0) {
      h[0] = 0;
      return true;
    }
    const Int *moved = t.words + W * (n - 1);
    for (int i = 0; i < W; ++i) h[i] = moved[i];
  } else {
    Int *prev = h;
    for (n = h[W - 1];; n = prev[W - 1]) {
      if (n == 0) return false;
      Int *e = t.words + W * (n - 1);
      if (same(e)) {
        prev[W - 1] = e[W - 1];
        break;
      }
      prev = e;
    }
  }
  t.words[W * n - 1] = spares;
  spares = n;
  return true;
}

// Lists entries first..last as spares ahead of those still spare (the
// caller grew the room); the first spare.
template <int W, int K, class Int>
Int slotted_add_spares(slotted_table<W, K, Int> &t, typename slotted_table<W, K, Int>::value first,
                       typename slotted_table<W, K, Int>::value last, typename slotted_table<W, K, Int>::value spares) {
  if (first > last) return spares;
  for (Int n = first; n < last; ++n) t.words[W * n - 1] = n + 1;
  t.words[W * last - 1] = spares;
  return first;
}

}  // namespace qv

// Walking a linked_table's chains entry by entry.
namespace qv {

// The entry after n in its chain (0 at its end), for callers that visit
// every entry of a chain rather than look one key up.
template <int W, class Int>
std::remove_const_t<Int> linked_next(const linked_table<W, Int> &t, std::remove_const_t<Int> n) {
  return t.words[W * n - 1];
}

}  // namespace qv

#endif
