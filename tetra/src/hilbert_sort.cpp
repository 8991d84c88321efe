#include "hilbert_sort.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "qv_memory.h"

namespace {

// Curve orientation: p maps an octant code (x + 2y + 4z) to its position
// along the curve; after descending into position c, every entry e of p
// becomes turn[c][e].
constexpr std::uint8_t turn[8][8] = {
    {0, 7, 6, 1, 2, 5, 4, 3}, {0, 3, 4, 7, 6, 5, 2, 1}, {0, 3, 4, 7, 6, 5, 2, 1}, {2, 3, 0, 1, 6, 7, 4, 5},
    {2, 3, 0, 1, 6, 7, 4, 5}, {6, 5, 2, 1, 0, 3, 4, 7}, {6, 5, 2, 1, 0, 3, 4, 7}, {4, 3, 2, 5, 6, 1, 0, 7},
};
constexpr std::array<std::uint8_t, 8> start_orientation = {0, 3, 7, 4, 1, 2, 6, 5};
constexpr int levels = 21;

// The orientations reachable from the start, numbered, with for each one and
// each octant the position taken and the next orientation: one look-up per
// level instead of rewriting eight entries.
struct curve_state {
  std::uint8_t position[8];
  std::uint8_t next[8];
};
constexpr int max_states = 64;

struct curve_table {
  curve_state states[max_states] = {};
  int count = 0;
};

constexpr curve_table build_curve_table() {
  std::array<std::array<std::uint8_t, 8>, max_states> orientation{};
  curve_table t;
  orientation[0] = start_orientation;
  t.count = 1;
  for (int s = 0; s < t.count; ++s) {
    for (int o = 0; o < 8; ++o) {
      const std::uint8_t c = orientation[s][o];
      std::array<std::uint8_t, 8> q{};
      for (int e = 0; e < 8; ++e) q[e] = turn[c][orientation[s][e]];
      int found = 0;
      while (found < t.count && orientation[found] != q) ++found;
      if (found == t.count) orientation[t.count++] = q;  // overflow stops the constant evaluation
      t.states[s].position[o] = c;
      t.states[s].next[o] = static_cast<std::uint8_t>(found);
    }
  }
  return t;
}

constexpr curve_table curve = build_curve_table();
static_assert(curve.count == 12, "a 3D Hilbert curve has 12 orientations");

// (x - min) * 2^64 / (max - min) as an unsigned 64-bit integer, saturated.
std::uint64_t scaled(double x, double min, double max) {
  const double extent = max - min;
  if (!(extent > 0)) return 0;
  const double t = ((x - min) * 0x1p64) / extent;
  if (!(t > 0)) return 0;
  if (t >= 0x1p64) return UINT64_MAX;
  return static_cast<std::uint64_t>(t);
}

struct sort_job {
  const double *box;
  const double *points;
  plp_key_record *keys;
};

struct bucket {
  plp_key_record *first;
  std::size_t count;
};

// Turns the records sorted in `sorted` into ranks and inverse ranks in keys
// (sorted may be keys itself: each step reads only point fields and writes
// the point field it read or a key field).
void rank_from_sorted(const plp_key_record *sorted, plp_key_record *keys, int n) {
  for (int i = 1; i <= n; ++i) {
    const std::int64_t j = sorted[i].point;
    keys[i].point = j;
    keys[j].key = static_cast<std::uint64_t>(i);
  }
}

constexpr int histogram_bits = 16;
constexpr int histogram_size = 1 << histogram_bits;
constexpr int histogram_shift = 64 - histogram_bits;

// Splits the keys into about T buckets by their top 16 bits, sorts each
// bucket as a task and walks the buckets in order.
int bucket_sort(plp_context *context, int threads, int n, plp_key_record *keys) {
  qv::unique_block<int> bucket_of(qv::alloc_array<int>(histogram_size));
  qv::unique_block<bucket> buckets(qv::alloc_array<bucket>(threads + 2));
  qv::unique_block<plp_key_record> sorted(qv::alloc_array<plp_key_record>(static_cast<long long>(n) + 1));
  if (!bucket_of || !buckets || !sorted) return 0;

  int *count = bucket_of.get();  // per key value first, then its bucket
  for (int i = 1; i <= n; ++i) ++count[keys[i].key >> histogram_shift];

  // Close a bucket once it holds n / T keys; the last one stays open.
  const long long target = std::max(1, n / threads);
  const int room = threads + 2;
  bucket *b = buckets.get();
  int used = 1;
  long long total = 0;
  for (int v = 0; v < histogram_size; ++v) {
    total += count[v];
    count[v] = used - 1;
    if (total >= target && used < room) {
      b[used - 1].count = static_cast<std::size_t>(total);
      total = 0;
      ++used;
    }
  }
  b[used - 1].count = static_cast<std::size_t>(total);

  std::size_t offset = 1;
  for (int k = 0; k < used; ++k) {
    b[k].first = sorted.get() + offset;
    offset += b[k].count;
  }
  // Distribute in input order; the fill pointers end where the next begins.
  {
    qv::unique_block<plp_key_record *> fill(qv::alloc_array<plp_key_record *>(used));
    if (!fill) return 0;
    for (int k = 0; k < used; ++k) fill.get()[k] = b[k].first;
    for (int i = 1; i <= n; ++i) *fill.get()[count[keys[i].key >> histogram_shift]]++ = keys[i];
  }

  for (int k = 0; k < used; ++k) {
    if (b[k].count < 2) continue;
    // A bucket no task can take is sorted here rather than left unsorted.
    if (!plp_spawn_task(context, plp_qsort_block, &b[k], 0, nullptr)) plp_qsort_block(&b[k]);
  }
  plp_wait_tasks(context);
  rank_from_sorted(sorted.get(), keys, n);
  return 1;
}

}  // namespace

std::uint64_t plp_hilbert_key_3d(const double box[6], const double point[3]) {
  std::uint64_t x = scaled(point[0], box[0], box[3]);
  std::uint64_t y = scaled(point[1], box[1], box[4]);
  std::uint64_t z = scaled(point[2], box[2], box[5]);
  std::uint64_t key = 0;
  int state = 0;
  for (int level = 0; level < levels; ++level) {
    const unsigned octant = static_cast<unsigned>((x >> 63) | ((y >> 63) << 1) | ((z >> 63) << 2));
    key = (key << 3) | curve.states[state].position[octant];
    state = curve.states[state].next[octant];
    x <<= 1;
    y <<= 1;
    z <<= 1;
  }
  return key;
}

void plp_hilbert_keys_3d(int first, int last, int, void *user) {
  const auto *job = static_cast<const sort_job *>(user);
  for (int i = first; i <= last; ++i) {
    job->keys[i].key = plp_hilbert_key_3d(job->box, job->points + 3 * static_cast<std::size_t>(i - 1));
    job->keys[i].point = i;
  }
}

bool plp_compare_keys(const plp_key_record &a, const plp_key_record &b) {
  return a.key < b.key || (a.key == b.key && a.point < b.point);
}

void plp_qsort_block(void *argument) {
  auto *b = static_cast<bucket *>(argument);
  std::sort(b->first, b->first + b->count, plp_compare_keys);
}

int plp_hilbert_sort_points(plp_context *context, int n, const double box[6], const double *points,
                            plp_key_record *keys) {
  if (!context || n < 0 || (n > 0 && (!box || !points || !keys))) return 0;
  if (n == 0) return 1;

  // The type lives for this sort only, so a context serves any number of
  // sorts.
  const int type = plp_new_type(context, n);
  if (!type) return 0;
  sort_job job{box, points, keys};
  const float launched = plp_launch(context, type, 0, plp_hilbert_keys_3d, &job);
  plp_free_type(context, type);
  if (launched < 0) return 0;

  if (n < plp_hilbert_bucket_threshold) {
    bucket all{keys + 1, static_cast<std::size_t>(n)};
    plp_qsort_block(&all);
    rank_from_sorted(keys, keys, n);
    return 1;
  }
  int threads = 1;
  plp_get_info(context, &threads, nullptr);
  return bucket_sort(context, threads, n, keys);
}

int plp_hilbert_renumber(plp_context *context, int n, const double box[6], const double *points, int *ranks) {
  if (!context || n < 0 || (n > 0 && !ranks)) return 0;
  qv::unique_block<plp_key_record> keys(qv::alloc_array<plp_key_record>(static_cast<long long>(n) + 1));
  if (!keys || !plp_hilbert_sort_points(context, n, box, points, keys.get())) return 0;
  for (int i = 1; i <= n; ++i) ranks[i - 1] = static_cast<int>(keys.get()[i].key);
  return 1;
}
