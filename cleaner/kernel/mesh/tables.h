#ifndef QV_CLEANER_TABLES_H
#define QV_CLEANER_TABLES_H

// The cleaner's own hash tables (the pointer and domain-pair tables are the
// shared ones of qv_containers.h): prime sizes (the largest prime not above
// 2n + 1), open addressing with a fixed start, a half-table jump, then up
// to 101 pseudo-random probes, and growth by rebuilding into a table about
// twice as large. The id-pair set keeps every pair (its first region is
// only a fast answer for a pair met again soon).
// Every allocation is tested; a failure raises "not enough memory".

#include <cstddef>
#include <cstdint>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/base/pool.h"
#include "common/containers/qv_containers.h"

struct Stl_Triangle;

// Largest prime not above 2n + 1; 5 for n = 1, 3 for n <= 0.
int cln_table_prime(long n);
// Largest prime below p (2 when none).
int cln_prime_below(int p);

// Pseudo-random probe generator of every table.
struct cln_probe {
  std::uint32_t value, size;
  cln_probe(std::uint32_t seed, std::uint32_t tableSize) : value(seed), size(tableSize) {}
  std::uint32_t next() {
    value = static_cast<std::uint32_t>((std::uint64_t{value} * 1366u + 150889u) % 714025u);
    return value / (714025u / size + 1u);
  }
};

inline constexpr std::int32_t kProbeStep = 714015;
inline constexpr int kProbeLimit = 101;

// The shared tables with the cleaner's failure path: a refused allocation
// raises "not enough memory" (the table keeps what it held).
qv::value_table *cln_value_table_new(long n, qv::value_keys keys);
// True when value was stored under key (a present key keeps its value).
bool cln_value_table_put(qv::value_table *table, std::uint64_t key, void *value);
// Unordered pairs of domain numbers.
qv::pair_table *cln_domain_pairs_new(long n);
// True when {a, b} is new. {0, 0}, no domain on either side, is never
// kept: each meeting of it counts as new, as does every pair without a table.
bool cln_domain_pairs_add(qv::pair_table *table, int a, int b);
inline bool cln_domain_pairs_has(const qv::pair_table *table, int a, int b) {
  return table && !(a == 0 && b == 0) && qv::pair_table_contains(table, a, b);
}

struct cln_id_pair_set {
  std::int32_t size;
  void *sieve;
  std::uint32_t *entries;  // two ids per pair
  std::int32_t firstRegion;
  std::int32_t totalPairs;
  std::int32_t stored;  // pairs in region 2, which keeps every pair (grown past half full)
  long requested;       // the size asked at init, to which a clear goes back
  long largestUse;      // the most pairs held before a clear or reset
};
void cln_id_pair_set_init(cln_id_pair_set *set, long n);
int cln_id_pair_set_insert(cln_id_pair_set *set, std::uint32_t a, std::uint32_t b);
// Empties the set; a set grown past its first size goes back to it.
void cln_id_pair_set_clear(cln_id_pair_set *set);
// Empties the set and sizes it for about n pairs, or for as many as it ever
// held when that is more (a use like an earlier one does not grow it again).
void cln_id_pair_set_reset(cln_id_pair_set *set, long n);
void cln_id_pair_set_free(cln_id_pair_set *set);

// Fixed-size pair table: four probes, the first overwritten when all are taken.
struct cln_pair_cache {
  std::int32_t size;
  std::uint64_t *slots;
  std::int32_t iterIndex;
};
void cln_pair_cache_init(cln_pair_cache *table, long n);
std::uint64_t *cln_pair_cache_insert(cln_pair_cache *table, std::uint64_t a, std::uint64_t b);
std::uint64_t *cln_pair_cache_first(cln_pair_cache *table);
std::uint64_t *cln_pair_cache_next(cln_pair_cache *table);
void cln_pair_cache_free(cln_pair_cache *table);

// Fixed-size pair table of grid cells: keys divided by a divisor fixed at
// init, four probes, the last overwritten when all are taken.
struct cln_cell_pair {
  std::int32_t size;
  std::uint64_t *slots;
  std::int32_t secondPrime;
  std::uint64_t divisor;
  std::int32_t deepestProbe;  // 2 or 3 once a generator probe was used
};
void cln_cell_pair_init(cln_cell_pair *table, long n, std::uint64_t divisor);
std::uint64_t *cln_cell_pair_insert(cln_cell_pair *table, std::uint64_t a, std::uint64_t b);
void cln_cell_pair_free(cln_cell_pair *table);

// Lists of 64-bit values per triangle number.
struct cln_index_node {
  cln_index_node *next;
  std::uint64_t value;
  Stl_Triangle *triangle;
  std::uint64_t word;
};
struct cln_index_lists {
  cln_index_node **heads;  // size + 1 heads
  std::int32_t size;
  cln_pool nodes;
  cln_index_node *iterHead;
  std::int32_t iterIndex;
  std::int32_t error;
};
void cln_index_lists_init(cln_index_lists *lists, long n);
int cln_index_lists_add(cln_index_lists *lists, const Stl_Triangle *triangle, std::uint64_t value);
int cln_index_lists_find(cln_index_lists *lists, const Stl_Triangle *triangle, std::uint64_t value);
void cln_index_lists_first(cln_index_lists *lists);
void cln_index_lists_free(cln_index_lists *lists);

// A shared key_set owned by a scope, with the cleaner's failure path. Keys
// take slots 1..size() in order of first insertion and keep them (remove()
// moves the last key into the hole), so a vector indexed by slot - 1
// carries a value per key. When full it is rebuilt with twice the room and
// as many buckets, its keys put back in slot order: the slots stay.
template <class Kind>
class cln_key_set {
 public:
  using key_type = typename Kind::type;
  // Room (and buckets) for about `expected` keys before the first rebuild.
  explicit cln_key_set(long expected) {
    const long n = expected < 16 ? 16 : expected > kLargest ? kLargest : expected;
    set = qv::key_set_new<Kind>(static_cast<int>(n), static_cast<int>(n));
    if (!set) cln_raise(kClnNoMemory);
  }
  cln_key_set(const cln_key_set &) = delete;
  cln_key_set &operator=(const cln_key_set &) = delete;
  ~cln_key_set() { qv::key_set_free(set); }

  // The slot of key, added when absent.
  int add(const key_type &key) {
    if (set->count == set->capacity && qv::key_set_find(set, key) == 0) rebuild();
    const int slot = qv::key_set_insert(set, key);
    if (slot == 0) cln_raise(kClnNoMemory);
    return slot;
  }
  // True when key was not there before.
  bool insert(const key_type &key) {
    const int before = set->count;
    add(key);
    return set->count != before;
  }
  // The slot of key, 0 when absent.
  int find(const key_type &key) const { return qv::key_set_find(set, key); }
  bool contains(const key_type &key) const { return find(key) != 0; }
  bool remove(const key_type &key) { return qv::key_set_remove(set, key) != 0; }
  void clear() {
    if (set->count) qv::key_set_clear(set);
  }
  int size() const { return set->count; }
  const key_type &key(int slot) const { return set->keys[slot]; }

 private:
  static constexpr long kLargest = 1L << 30;
  void rebuild() {
    if (set->capacity >= kLargest) cln_raise(kClnNoMemory);
    const int n = 2 * set->capacity;
    qv::key_set<Kind> *bigger = qv::key_set_new<Kind>(n, n);
    if (!bigger) cln_raise(kClnNoMemory);
    for (int s = 1; s <= set->count; ++s) qv::key_set_insert(bigger, set->keys[s]);
    qv::key_set_free(set);
    set = bigger;
  }
  qv::key_set<Kind> *set = nullptr;
};

#endif
