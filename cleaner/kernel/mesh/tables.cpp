#include "cleaner/kernel/mesh/tables.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/records.h"
#include "quorvane/alloc.h"

namespace {

constexpr long kLargestRequest = 1L << 29;  // keeps 2n + 1 and the arrays within 32 bits

bool is_prime(long v) {
  if (v < 2) return false;
  if (v % 2 == 0) return v == 2;
  for (long d = 3; d * d <= v; d += 2)
    if (v % d == 0) return false;
  return true;
}

std::int32_t slot_of(std::uint32_t g, int i, std::int32_t size) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(g) + static_cast<std::int64_t>(i) * kProbeStep) % size);
}

}  // namespace

int cln_table_prime(long n) {
  if (n <= 0) return 3;
  if (n == 1) return 5;
  if (n > kLargestRequest) n = kLargestRequest;
  for (long v = 2 * n + 1;; v -= 2)
    if (is_prime(v)) return static_cast<int>(v);
}

int cln_prime_below(int p) {
  for (long v = p - 1; v > 2; --v)
    if (is_prime(v)) return static_cast<int>(v);
  return 2;
}

// ---------------------------------------------------------------------------
// The shared tables, failures raised

qv::value_table *cln_value_table_new(long n, qv::value_keys keys) {
  qv::value_table *table = qv::value_table_new(static_cast<int>(std::min(std::max(n, 0L), kLargestRequest)), keys);
  if (!table) cln_raise(kClnNoMemory);
  return table;
}

bool cln_value_table_put(qv::value_table *table, std::uint64_t key, void *value) {
  const int added = qv::value_table_put(table, key, value);
  if (added < 0) cln_raise(kClnNoMemory);
  return added == 1;
}

qv::pair_table *cln_domain_pairs_new(long n) {
  qv::pair_table *table = qv::pair_table_new(static_cast<int>(std::min(std::max(n, 0L), kLargestRequest)));
  if (!table) cln_raise(kClnNoMemory);
  return table;
}

bool cln_domain_pairs_add(qv::pair_table *table, int a, int b) {
  if (!table || (a == 0 && b == 0)) return true;
  const int added = qv::pair_table_add(table, a, b);
  if (added < 0) cln_raise(kClnNoMemory);
  return added == 1;
}

// A pair slot is empty when both keys are 0.
static bool pair_empty(const std::uint64_t *slot) { return slot[0] == 0 && slot[1] == 0; }

// ---------------------------------------------------------------------------
// Id-pair set: region 1 keeps the latest pair of each slot, a fast answer
// for a pair met again soon; region 2 keeps every pair (open addressing,
// grown past half full), so that a pair once inserted is always known.

void cln_id_pair_set_init(cln_id_pair_set *set, long n) {
  std::memset(set, 0, sizeof *set);
  const int size = cln_table_prime(n < 1000 ? 1000 : n);
  int f = size / 127;
  if (f < 127) f = 127;
  const long pairs = static_cast<long>(size) + f + 1000;
  void *entries = quorvane_calloc(2 * static_cast<std::size_t>(pairs), sizeof(std::uint32_t));
  if (!entries) cln_raise(kClnNoMemory);
  set->entries = static_cast<std::uint32_t *>(entries);
  set->size = size;
  set->firstRegion = f;
  set->totalPairs = static_cast<std::int32_t>(pairs);
  set->requested = n;
}

namespace {

// The hash of (a, b), mixing both ids: b + 59 a spans only about 60 times
// the largest id, so a dense set of pairs (a same-y group's) piled into
// long probe runs.
std::uint32_t id_pair_hash(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>(((static_cast<std::uint64_t>(a) << 32 | b) * 0x9E3779B97F4A7C15ull) >> 32);
}

// A hash scaled to [0, n) by a multiplication, not a division (the set is
// asked tens of times a triangle).
std::uint32_t scaled(std::uint32_t hash, std::int32_t n) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(hash) * static_cast<std::uint32_t>(n)) >> 32);
}

// The region-2 slot of (a, b): where it is, or the empty slot it would take.
std::uint32_t *id_pair_slot(cln_id_pair_set *set, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const auto size = static_cast<std::uint32_t>(set->size);
  std::uint32_t *region = set->entries + 2 * set->firstRegion;
  for (std::uint32_t i = scaled(c, set->size);; i = i + 1 == size ? 0 : i + 1) {
    std::uint32_t *t = region + 2 * i;
    if (t[0] == 0 || (t[0] == a && t[1] == b)) return t;
  }
}

// About twice the slots (init with n gives about 2 n). The pairs are first
// packed at the front of the old table and its tail given back, so that
// the two blocks held at once are the new table and the pairs, not the new
// table and the half-empty old one.
void id_pair_grow(cln_id_pair_set *set) {
  std::uint32_t *packed = set->entries;
  const std::uint32_t *region = set->entries + 2 * set->firstRegion;
  std::size_t count = 0;
  for (int i = 0; i < set->size; ++i) {
    const std::uint32_t *t = region + 2 * i;
    if (t[0] == 0) continue;
    packed[2 * count] = t[0], packed[2 * count + 1] = t[1];  // never past t: count <= i
    ++count;
  }
  if (void *smaller = quorvane_realloc(packed, sizeof(std::uint32_t) * 2 * (count > 0 ? count : 1)))
    packed = static_cast<std::uint32_t *>(smaller);
  cln_id_pair_set bigger;
  try {
    cln_id_pair_set_init(&bigger, set->size);
  } catch (...) {
    quorvane_free(packed);
    set->entries = nullptr;
    set->size = set->totalPairs = set->stored = 0;
    throw;
  }
  bigger.requested = set->requested;
  bigger.largestUse = set->largestUse;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t a = packed[2 * k], b = packed[2 * k + 1];
    std::uint32_t *u = id_pair_slot(&bigger, a, b, id_pair_hash(a, b));
    u[0] = a, u[1] = b;
    ++bigger.stored;
  }
  quorvane_free(packed);
  *set = bigger;
}

}  // namespace

int cln_id_pair_set_insert(cln_id_pair_set *set, std::uint32_t a, std::uint32_t b) {
  if (!set->entries) return 0;
  const std::uint32_t c = id_pair_hash(a, b);
  std::uint32_t *s = set->entries + 2 * scaled(c, set->firstRegion);
  if (s[0] == a && s[1] == b && a != 0) return 1;
  if (2L * (set->stored + 1) > set->size) id_pair_grow(set), s = nullptr;
  std::uint32_t *t = id_pair_slot(set, a, b, c);
  if (s) s[0] = a, s[1] = b;
  if (t[0] != 0) return 1;
  t[0] = a, t[1] = b;
  ++set->stored;
  return 0;
}

namespace {

// Empties the set at the size n asks: the table is made anew when its size differs.
void id_pair_empty(cln_id_pair_set *set, long n) {
  const long largest = set->largestUse > set->stored ? set->largestUse : set->stored;
  if (!set->entries || set->size != cln_table_prime(n < 1000 ? 1000 : n)) {
    const long requested = set->entries ? set->requested : n;
    quorvane_free(set->entries);
    set->entries = nullptr;
    cln_id_pair_set_init(set, n);
    set->requested = requested;
  } else {
    std::memset(set->entries, 0, sizeof(std::uint32_t) * 2 * static_cast<std::size_t>(set->totalPairs));
    set->stored = 0;
  }
  set->largestUse = largest;
}

}  // namespace

void cln_id_pair_set_reset(cln_id_pair_set *set, long n) {
  // A table grown for one search's pairs would otherwise hold its room
  // through every later stage (a clear gives it back), and one shrunk and
  // grown again holds both tables at once (a reset sizes it for the most
  // pairs it held).
  const long largest = set->largestUse > set->stored ? set->largestUse : set->stored;
  const long need = largest + largest / 8 + 16;  // room to spare: no growth at the last pair
  id_pair_empty(set, n > need ? n : need);
  set->requested = n;
}

void cln_id_pair_set_clear(cln_id_pair_set *set) {
  if (!set->entries) return;
  id_pair_empty(set, set->requested);
}

void cln_id_pair_set_free(cln_id_pair_set *set) {
  quorvane_free(set->entries);
  set->entries = nullptr;
  set->size = set->totalPairs = set->stored = 0;
}

// ---------------------------------------------------------------------------
// Pair cache

void cln_pair_cache_init(cln_pair_cache *table, long n) {
  std::memset(table, 0, sizeof *table);
  const int size = cln_table_prime(n);
  void *slots = quorvane_calloc(2 * static_cast<std::size_t>(size), sizeof(std::uint64_t));
  if (!slots) cln_raise(kClnNoMemory);
  table->slots = static_cast<std::uint64_t *>(slots);
  table->size = size;
}

std::uint64_t *cln_pair_cache_insert(cln_pair_cache *table, std::uint64_t a, std::uint64_t b) {
  if (!table->slots || (a == 0 && b == 0)) return nullptr;
  const std::uint64_t lo = a < b ? a : b, hi = a < b ? b : a;
  const auto size = static_cast<std::uint32_t>(table->size);
  const auto d = static_cast<std::uint32_t>(hi + (27u * (lo % size)) % size);
  const std::uint32_t half = d % size + size / 2;
  const std::uint32_t probes[4] = {d % size, half % size, (half + 1027u) % size, (half + 2083u) % size};
  for (std::uint32_t p : probes) {
    std::uint64_t *slot = table->slots + 2 * p;
    if (slot[0] == lo && slot[1] == hi) return slot;
  }
  for (std::uint32_t p : probes) {
    std::uint64_t *slot = table->slots + 2 * p;
    if (pair_empty(slot)) {
      slot[0] = lo, slot[1] = hi;
      return nullptr;
    }
  }
  table->slots[2 * probes[0]] = lo;
  table->slots[2 * probes[0] + 1] = hi;
  return nullptr;
}

std::uint64_t *cln_pair_cache_next(cln_pair_cache *table) {
  if (!table->slots) return nullptr;
  while (++table->iterIndex < table->size)
    if (!pair_empty(table->slots + 2 * table->iterIndex)) return table->slots + 2 * table->iterIndex;
  return nullptr;
}

std::uint64_t *cln_pair_cache_first(cln_pair_cache *table) {
  table->iterIndex = -1;
  return cln_pair_cache_next(table);
}

void cln_pair_cache_free(cln_pair_cache *table) {
  quorvane_free(table->slots);
  table->slots = nullptr;
  table->size = 0;
}

// ---------------------------------------------------------------------------
// Cell pairs

void cln_cell_pair_init(cln_cell_pair *table, long n, std::uint64_t divisor) {
  std::memset(table, 0, sizeof *table);
  const int size = cln_table_prime(n);
  void *slots = quorvane_calloc(2 * static_cast<std::size_t>(size), sizeof(std::uint64_t));
  if (!slots) cln_raise(kClnNoMemory);
  table->slots = static_cast<std::uint64_t *>(slots);
  table->size = size;
  table->secondPrime = cln_prime_below(size);
  table->divisor = divisor ? divisor : 1;
}

std::uint64_t *cln_cell_pair_insert(cln_cell_pair *table, std::uint64_t a, std::uint64_t b) {
  if (!table->slots || (a == 0 && b == 0)) return nullptr;
  const std::uint64_t lo = a < b ? a : b, hi = a < b ? b : a;
  const auto size = static_cast<std::uint32_t>(table->size);
  const auto e = static_cast<std::uint32_t>((hi / table->divisor) % static_cast<std::uint64_t>(table->secondPrime) +
                                            lo / table->divisor);
  cln_probe probe(e, size);
  std::uint32_t probes[4] = {e % size, static_cast<std::uint32_t>((std::uint64_t{e} + size / 2) % size), 0, 0};
  probes[2] = static_cast<std::uint32_t>(slot_of(probe.next(), 2, table->size));
  probes[3] = static_cast<std::uint32_t>(slot_of(probe.next(), 3, table->size));
  for (int i = 0; i < 4; ++i) {
    std::uint64_t *slot = table->slots + 2 * probes[i];
    if (slot[0] == lo && slot[1] == hi) return slot;
    if (pair_empty(slot)) {
      slot[0] = lo, slot[1] = hi;
      if (i >= 2 && i > table->deepestProbe) table->deepestProbe = i;
      return nullptr;
    }
  }
  table->slots[2 * probes[3]] = lo;
  table->slots[2 * probes[3] + 1] = hi;
  return nullptr;
}

void cln_cell_pair_free(cln_cell_pair *table) {
  quorvane_free(table->slots);
  table->slots = nullptr;
  table->size = 0;
}

// ---------------------------------------------------------------------------
// Index lists

void cln_index_lists_init(cln_index_lists *lists, long n) {
  std::memset(lists, 0, sizeof *lists);
  if (n < 0) n = 0;
  if (n > kLargestRequest) n = kLargestRequest;
  const long size = n + 1000;
  void *heads = quorvane_calloc(static_cast<std::size_t>(size) + 1, sizeof(cln_index_node *));
  if (!heads) cln_raise(kClnNoMemory);
  lists->heads = static_cast<cln_index_node **>(heads);
  lists->size = static_cast<std::int32_t>(size);
  cln_pool_init(&lists->nodes, sizeof(cln_index_node), 10000);
}

int cln_index_lists_add(cln_index_lists *lists, const Stl_Triangle *triangle, std::uint64_t value) {
  const int index = triangle ? triangle->number : 0;
  if (!lists->heads || index <= 0 || index >= lists->size) {
    lists->error = -1;
    return -1;
  }
  for (cln_index_node *n = lists->heads[index]; n; n = n->next)
    if (n->value == value) return 1;
  auto *node = cln_pool_new<cln_index_node>(&lists->nodes);
  node->value = value;
  node->triangle = const_cast<Stl_Triangle *>(triangle);
  node->word = 0;
  node->next = lists->heads[index];
  lists->heads[index] = node;
  return 0;
}

int cln_index_lists_find(cln_index_lists *lists, const Stl_Triangle *triangle, std::uint64_t value) {
  const int index = triangle ? triangle->number : 0;
  if (!lists->heads || index <= 0 || index >= lists->size) {
    lists->error = -1;
    return -1;
  }
  for (cln_index_node *n = lists->heads[index]; n; n = n->next)
    if (n->value == value) return static_cast<int>(n->word);
  return -1;
}

void cln_index_lists_first(cln_index_lists *lists) {
  lists->iterIndex = 0;
  lists->iterHead = nullptr;
  if (!lists->heads) return;
  if (lists->heads[0] || lists->size <= 1) {
    lists->iterHead = lists->heads[0];
    return;
  }
  for (int i = 1; i <= lists->size - 2; ++i)
    if (lists->heads[i]) {
      lists->iterHead = lists->heads[i];
      lists->iterIndex = i;
      return;
    }
  lists->iterIndex = lists->size - 1;
}

void cln_index_lists_free(cln_index_lists *lists) {
  quorvane_free(lists->heads);
  lists->heads = nullptr;
  cln_pool_free(&lists->nodes);
}
