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

// The orientations reachable from the start, numbered; for each one and each
// run of three octants (first octant in the high bits), the three positions
// taken (9 bits) and the orientation reached, packed as position << 4 | next:
// one look-up per three levels instead of rewriting eight entries per level.
constexpr int max_states = 16;
constexpr int steps_per_lookup = 3;
constexpr int runs = 1 << (3 * steps_per_lookup);

struct curve_table {
  std::uint16_t step[max_states][runs] = {};
  int count = 0;
};

constexpr curve_table build_curve_table() {
  std::array<std::array<std::uint8_t, 8>, max_states> orientation{};
  std::uint8_t position[max_states][8] = {};
  std::uint8_t next[max_states][8] = {};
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
      position[s][o] = c;
      next[s][o] = static_cast<std::uint8_t>(found);
    }
  }
  for (int s = 0; s < t.count; ++s)
    for (int run = 0; run < runs; ++run) {
      int state = s, code = 0;
      for (int level = steps_per_lookup - 1; level >= 0; --level) {
        const int o = (run >> (3 * level)) & 7;
        code = code << 3 | position[state][o];
        state = next[state][o];
      }
      t.step[s][run] = static_cast<std::uint16_t>(code << 4 | state);
    }
  return t;
}

constexpr curve_table curve = build_curve_table();
static_assert(curve.count == 12, "a 3D Hilbert curve has 12 orientations");
static_assert(levels % steps_per_lookup == 0);

// Three bits b2 b1 b0 moved to bits 6, 3 and 0.
constexpr std::uint16_t spread[8] = {0, 1, 8, 9, 64, 65, 72, 73};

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

// A run of records sorted together; ranks first_rank, first_rank + 1, ...
// once sorted. Buckets cover disjoint ranks and points, so their tasks write
// disjoint fields of keys.
struct bucket {
  plp_key_record *first;
  std::size_t count;
  std::int64_t first_rank;
  plp_key_record *keys;
};

constexpr int histogram_bits = 16;
constexpr int histogram_size = 1 << histogram_bits;
constexpr int histogram_shift = 64 - histogram_bits;

// Splits the keys into about T buckets by their top 16 bits, sorts each
// bucket as a task.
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
    b[k].first_rank = static_cast<std::int64_t>(offset);
    b[k].keys = keys;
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
    // A bucket no task can take is sorted here rather than left unsorted.
    if (b[k].count < 2 || !plp_spawn_task(context, plp_qsort_block, &b[k], 0, nullptr)) plp_qsort_block(&b[k]);
  }
  plp_wait_tasks(context);
  return 1;
}

}  // namespace

std::uint64_t plp_hilbert_key_3d(const double box[6], const double point[3]) {
  std::uint64_t x = scaled(point[0], box[0], box[3]);
  std::uint64_t y = scaled(point[1], box[1], box[4]);
  std::uint64_t z = scaled(point[2], box[2], box[5]);
  std::uint64_t key = 0;
  unsigned state = 0;
  constexpr int shift = 64 - steps_per_lookup;
  for (int level = 0; level < levels; level += steps_per_lookup) {
    const unsigned run = spread[x >> shift] | spread[y >> shift] << 1 | spread[z >> shift] << 2;
    const unsigned step = curve.step[state][run];
    key = (key << (3 * steps_per_lookup)) | (step >> 4);
    state = step & 15;
    x <<= steps_per_lookup;
    y <<= steps_per_lookup;
    z <<= steps_per_lookup;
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
  const auto *b = static_cast<const bucket *>(argument);
  std::sort(b->first, b->first + b->count,
            [](const plp_key_record &x, const plp_key_record &y) { return plp_compare_keys(x, y); });
  // Rank i holds point j: record i names j, record j gets i. Sorting in
  // place is fine: only point fields are read, each before it is written.
  for (std::size_t r = 0; r < b->count; ++r) {
    const std::int64_t i = b->first_rank + static_cast<std::int64_t>(r);
    const std::int64_t j = b->first[r].point;
    b->keys[i].point = j;
    b->keys[j].key = static_cast<std::uint64_t>(i);
  }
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
    bucket all{keys + 1, static_cast<std::size_t>(n), 1, keys};
    plp_qsort_block(&all);
    return 1;
  }
  int threads = 1;
  plp_get_info(context, &threads, nullptr);
  return bucket_sort(context, threads, n, keys);
}

int plp_hilbert_renumber(plp_context *context, int n, const double box[6], const double *points, std::int64_t *ranks) {
  if (!context || n < 0 || (n > 0 && !ranks)) return 0;
  qv::unique_block<plp_key_record> keys(qv::alloc_array<plp_key_record>(static_cast<long long>(n) + 1));
  if (!keys || !plp_hilbert_sort_points(context, n, box, points, keys.get())) return 0;
  for (int i = 1; i <= n; ++i) ranks[i - 1] = static_cast<std::int64_t>(keys.get()[i].key);
  return 1;
}
