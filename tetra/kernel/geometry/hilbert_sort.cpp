#include "tetra/kernel/geometry/hilbert_sort.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "common/numerics/hilbert_key.h"
#include "common/support/qv_memory.h"

namespace {

constexpr int histogram_bits = 16;
constexpr int histogram_size = 1 << histogram_bits;
constexpr int histogram_shift = 64 - histogram_bits;

// What the launches of one sort share. Worker w handles chunk w, so the
// per-worker tables below are the per-chunk ones.
struct sort_job {
  const double *box;
  const double *points;
  plp_key_record *keys;
  int *histograms;         // per worker, counts by top 16 bits; or null
  const int *bucket_of;    // bucket of each top-16-bit value
  std::size_t *next_slot;  // per worker and bucket: where its next record goes
  int bucket_count;
  plp_key_record *sorted;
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

// Moves the chunk's records to their buckets, in input order: the chunks
// are in item order and each starts where the previous ones end.
void distribute_chunk(int first, int last, int worker, void *user) {
  const auto *job = static_cast<const sort_job *>(user);
  std::size_t *slot = job->next_slot + static_cast<std::size_t>(worker) * job->bucket_count;
  for (int i = first; i <= last; ++i) {
    const plp_key_record &r = job->keys[i];
    job->sorted[slot[job->bucket_of[r.key >> histogram_shift]]++] = r;
  }
}

// Splits the keys into about T buckets by their top 16 bits (the workers'
// histograms taken with the keys), distributes them on the workers and sorts
// each bucket as a task.
int bucket_sort(plp_context *context, int type, int threads, int n, sort_job &job) {
  qv::unique_block<int> bucket_of(qv::alloc_array<int>(histogram_size));
  qv::unique_block<bucket> buckets(qv::alloc_array<bucket>(threads + 2));
  qv::unique_block<std::size_t> next_slot(
      qv::alloc_array<std::size_t>(static_cast<long long>(threads) * (threads + 2)));
  qv::unique_block<plp_key_record> sorted(qv::alloc_array<plp_key_record>(static_cast<long long>(n) + 1));
  if (!bucket_of || !buckets || !next_slot || !sorted) return 0;

  // Close a bucket once it holds n / T keys; the last one stays open.
  const long long target = std::max(1, n / threads);
  const int room = threads + 2;
  bucket *b = buckets.get();
  int used = 1;
  long long total = 0;
  for (int v = 0; v < histogram_size; ++v) {
    for (int w = 0; w < threads; ++w)
      total += job.histograms[static_cast<std::size_t>(w) * histogram_size + v];
    bucket_of.get()[v] = used - 1;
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
    b[k].keys = job.keys;
    offset += b[k].count;
  }
  // Worker w's records of bucket k follow those of workers 0..w-1.
  std::size_t *slot = next_slot.get();
  std::fill_n(slot, static_cast<std::size_t>(threads) * used, std::size_t{0});
  for (int w = 0; w < threads; ++w) {
    const int *h = job.histograms + static_cast<std::size_t>(w) * histogram_size;
    std::size_t *counts = slot + static_cast<std::size_t>(w) * used;
    for (int v = 0; v < histogram_size; ++v) counts[bucket_of.get()[v]] += static_cast<std::size_t>(h[v]);
  }
  for (int k = 0; k < used; ++k) {
    std::size_t position = static_cast<std::size_t>(b[k].first_rank);
    for (int w = 0; w < threads; ++w) {
      std::size_t &entry = slot[static_cast<std::size_t>(w) * used + k];
      const std::size_t count = entry;
      entry = position;
      position += count;
    }
  }
  job.bucket_of = bucket_of.get();
  job.next_slot = slot;
  job.bucket_count = used;
  job.sorted = sorted.get();
  if (plp_launch(context, type, 0, distribute_chunk, &job) < 0) return 0;

  for (int k = 0; k < used; ++k) {
    // A bucket no task can take is sorted here rather than left unsorted.
    if (b[k].count < 2 || !plp_spawn_task(context, plp_qsort_block, &b[k], 0, nullptr)) plp_qsort_block(&b[k]);
  }
  plp_wait_tasks(context);
  return 1;
}

}  // namespace

std::uint64_t plp_hilbert_key_3d(const double box[6], const double point[3]) {
  return qv::hilbert_key_3d(box, point);
}

void plp_hilbert_keys_3d(int first, int last, int worker, void *user) {
  const auto *job = static_cast<const sort_job *>(user);
  int *histogram =
      job->histograms ? job->histograms + static_cast<std::size_t>(worker) * histogram_size : nullptr;
  for (int i = first; i <= last; ++i) {
    const std::uint64_t key = plp_hilbert_key_3d(job->box, job->points + 3 * static_cast<std::size_t>(i - 1));
    job->keys[i].key = key;
    job->keys[i].point = i;
    if (histogram) ++histogram[key >> histogram_shift];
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

  int threads = 1;
  plp_get_info(context, &threads, nullptr);
  const bool large = n >= plp_hilbert_bucket_threshold;
  // Large sets count the keys' top bits per worker as the keys are made.
  qv::unique_block<int> histograms(
      large ? qv::alloc_array<int>(static_cast<long long>(threads) * histogram_size) : nullptr);
  if (large && !histograms) return 0;

  // The type lives for this sort only, so a context serves any number of
  // sorts.
  const int type = plp_new_type(context, n);
  if (!type) return 0;
  sort_job job{box, points, keys, histograms.get(), nullptr, nullptr, 0, nullptr};
  int status = plp_launch(context, type, 0, plp_hilbert_keys_3d, &job) < 0 ? 0 : 1;
  if (status && !large) {
    bucket all{keys + 1, static_cast<std::size_t>(n), 1, keys};
    plp_qsort_block(&all);
  } else if (status) {
    status = bucket_sort(context, type, threads, n, job);
  }
  plp_free_type(context, type);
  return status;
}

void plp_hilbert_order_points(const double *coordinates, std::int64_t *list, std::int64_t n, plp_key_record *keys) {
  if (n < 2) return;
  const double *first = coordinates + 3 * (list[0] - 1);
  double box[6] = {first[0], first[1], first[2], first[0], first[1], first[2]};
  for (std::int64_t i = 1; i < n; ++i) {
    const double *x = coordinates + 3 * (list[i] - 1);
    for (int a = 0; a < 3; ++a) {
      box[a] = std::min(box[a], x[a]);
      box[a + 3] = std::max(box[a + 3], x[a]);
    }
  }
  for (std::int64_t i = 0; i < n; ++i) keys[i] = {plp_hilbert_key_3d(box, coordinates + 3 * (list[i] - 1)), list[i]};
  std::sort(keys, keys + n, plp_compare_keys);
  for (std::int64_t i = 0; i < n; ++i) list[i] = keys[i].point;
}

void plp_hilbert_order_rounds(const double *coordinates, std::int64_t *list, std::int64_t n,
                              std::int64_t first_round, plp_key_record *keys) {
  for (std::int64_t end = n; end > first_round;) {
    const std::int64_t start = end - end / 2;
    plp_hilbert_order_points(coordinates, list + start, end - start, keys);
    end = start;
  }
}

int plp_hilbert_renumber(plp_context *context, int n, const double box[6], const double *points, std::int64_t *ranks) {
  if (!context || n < 0 || (n > 0 && !ranks)) return 0;
  qv::unique_block<plp_key_record> keys(qv::alloc_array<plp_key_record>(static_cast<long long>(n) + 1));
  if (!keys || !plp_hilbert_sort_points(context, n, box, points, keys.get())) return 0;
  for (int i = 1; i <= n; ++i) ranks[i - 1] = static_cast<std::int64_t>(keys.get()[i].key);
  return 1;
}

namespace {

// Quadrant code x + 2y to position along the plane curve, and its turns.
constexpr std::uint8_t turn_2d[4][4] = {{0, 3, 2, 1}, {0, 1, 2, 3}, {0, 1, 2, 3}, {2, 1, 0, 3}};
constexpr std::uint8_t start_orientation_2d[4] = {1, 2, 0, 3};
constexpr int levels_2d = 31;
constexpr double scale_2d = 0x1p62;

// (x - min) * 2^62 / (max - min), clamped to 0..2^62.
std::uint64_t scaled_2d(double x, double min, double max) {
  const double extent = max - min;
  if (!(extent > 0)) return 0;
  const double t = ((x - min) * scale_2d) / extent;
  if (!(t > 0)) return 0;
  if (t >= scale_2d) return std::uint64_t{1} << 62;
  return static_cast<std::uint64_t>(t);
}

struct sort_job_2d {
  const double *box;
  const double *points;
  plp_key_record *keys;
};

}  // namespace

std::uint64_t plp_hilbert_key_2d(const double box[4], const double point[2]) {
  std::uint64_t x = scaled_2d(point[0], box[0], box[2]);
  std::uint64_t y = scaled_2d(point[1], box[1], box[3]);
  std::uint8_t p[4] = {start_orientation_2d[0], start_orientation_2d[1], start_orientation_2d[2],
                       start_orientation_2d[3]};
  std::uint64_t key = 0;
  for (int level = 0; level < levels_2d; ++level) {
    const unsigned o = static_cast<unsigned>((x >> 62) & 1) | static_cast<unsigned>((y >> 62) & 1) << 1;
    const std::uint8_t c = p[o];
    key = key << 2 | c;
    for (std::uint8_t &e : p) e = turn_2d[c][e];
    x <<= 1;
    y <<= 1;
  }
  return key;
}

void plp_hilbert_keys_2d(int first, int last, int, void *user) {
  const auto *job = static_cast<const sort_job_2d *>(user);
  for (int i = first; i <= last; ++i) {
    job->keys[i].key = plp_hilbert_key_2d(job->box, job->points + 2 * static_cast<std::size_t>(i - 1));
    job->keys[i].point = i;
  }
}

int plp_hilbert_sort_points_2d(plp_context *context, int n, const double box[4], const double *points,
                               plp_key_record *keys) {
  if (!context || n < 0 || (n > 0 && (!box || !points || !keys))) return 0;
  if (n == 0) return 1;
  const int type = plp_new_type(context, n);
  if (!type) return 0;
  sort_job_2d job{box, points, keys};
  const float launched = plp_launch(context, type, 0, plp_hilbert_keys_2d, &job);
  plp_free_type(context, type);
  if (launched < 0) return 0;
  bucket all{keys + 1, static_cast<std::size_t>(n), 1, keys};
  plp_qsort_block(&all);
  return 1;
}

int plp_hilbert_sort_points_2d_from_core(const plp_handle &context, const int &n, const double box[4],
                                         const double *points, plp_key_record *keys) {
  return plp_hilbert_sort_points_2d(reinterpret_cast<plp_context *>(context), n, box, points, keys);
}
