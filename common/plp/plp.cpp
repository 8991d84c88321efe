#include "common/plp/plp.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "common/plp/plp_failure.h"
#include "common/support/qv_memory.h"
#include "common/support/signal_stack.h"

namespace {

constexpr int growth_factor = 2;
constexpr int max_ready = 32;
constexpr int bitmap_words = 2048;
constexpr int no_block = -1;

enum class plp_mode { static_launch, dependency_launch, clear, stop };

// Blocks use first/last, the dependency count and the pending-list links;
// chunks only first/last.
struct plp_block {
  int first;
  int last;
  int dependency_count;
  int previous;
  int next;
};

struct plp_type_slot {
  int count;  // 0: slot free
  long long capacity;
  int block_count;
  int block_room;
  int chunk_count;
  int block_size;
  int chunk_size;
  // Dependency table when this slot is the row type of one.
  int column_block_size;
  int words_per_row;
  int row_blocks;        // blocks that own a row (appended ones do not)
  std::uint32_t *rows;   // row_blocks rows of words_per_row words, in item order
  std::uint32_t *lock_mask;
  plp_block *blocks;     // in item order: block k holds items k*b+1 ...
  int *order;            // order in which a dependency launch offers blocks
  plp_block *chunks;
};

// Written by its worker during a launch, read by the launcher after it.
struct plp_worker {
  int index = 0;
  unsigned char *clear_start = nullptr;
  double dispatch_count = 0;
  double busy_sum = 0;
  std::thread thread;
  plp_context *context = nullptr;
  char padding[64] = {};  // keeps the counters of neighbours apart
};

struct plp_task {
  int number = 0;
  int count = 0;
  int prerequisites[plp_max_prerequisites] = {};
  plp_task_function function = nullptr;
  void *argument = nullptr;
  bool finished = false;
  std::thread thread;
  plp_context *context = nullptr;
  plp_task *next = nullptr;
};

std::atomic<int> thread_starts_before_failure{-1};

// Starts a thread; false when the system (or the test hook) refuses one.
template <class F>
bool start_thread(std::thread &thread, F &&body) {
  int left = thread_starts_before_failure.load();
  while (left >= 0) {
    if (left == 0) return false;
    if (thread_starts_before_failure.compare_exchange_weak(left, left - 1)) break;
  }
  try {
    // A stack overflow of a worker can be said in words by the program
    // (its handler runs on the worker's own signal stack).
    thread = std::thread([run = std::forward<F>(body)]() mutable {
      const qv::thread_signal_stack signal_stack;
      run();
    });
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

}  // namespace

// A launch is published by bumping `epoch`; workers spin on it for a short
// while after each launch and then sleep on `wake` behind the pool mutex, so
// back-to-back launches cost no system call. Each worker reports the end of
// its share by counting `remaining` down; the last one wakes the launcher if
// it went to sleep. Static launches and untabled dependency launches hand
// out work without the pool mutex; tabled ones choose blocks under it.
struct plp_context {
  int threads = 0;
  int ready_limit = 1;
  plp_mode mode = plp_mode::static_launch;
  std::size_t clear_slice = 0;

  // Each of the words that threads spin on or count down on its own cache
  // line (the padding works whatever the allocator's alignment).
  char padding0[64] = {};
  std::atomic<std::uint32_t> epoch{0};
  std::atomic<bool> cancelled{false};
  char padding1[64] = {};
  std::atomic<int> remaining{0};  // workers not done with the launch
  char padding2[64] = {};
  // Untabled dependency launch: the next entry of order (low half) and the
  // workers holding blocks (high half), so that one atomic step both hands
  // out a batch and samples the number of busy workers.
  std::atomic<std::uint64_t> untabled{0};
  char padding3[64] = {};

  // Current launch.
  plp_callback callback = nullptr;
  void *user = nullptr;
  int type = 0;
  int column_type = 0;

  // Tabled dependency launch, under the pool mutex.
  int completed = 0;
  int holding = 0;  // workers holding a block
  int idle_waiting = 0;
  int pending_head = no_block;
  int ready[max_ready] = {};
  int ready_depth = 0;

  // Table under construction.
  int table_row = 0;
  int table_column = 0;

  std::mutex pool;
  std::condition_variable wake;         // sleeping workers
  std::condition_variable launcher;     // the sleeping launcher, and start-up
  std::condition_variable block_freed;  // workers waiting for a conflict to clear
  int sleepers = 0;
  bool launcher_asleep = false;
  plp_failure_slot failure;  // first exception thrown by a callback
  plp_worker *workers = nullptr;
  int started = 0;
  plp_type_slot *types = nullptr;

  std::mutex task_mutex;
  std::condition_variable task_changed;
  int task_counter = 0;
  int live_tasks = 0;
  int running_tasks = 0;
  plp_failure_slot task_failure;  // first exception thrown by a task
  std::uint32_t *task_done = nullptr;
  plp_task *tasks = nullptr;
};

namespace {

bool valid_type(int type) { return type >= 1 && type <= plp_max_types; }

plp_type_slot *slot_in_use(plp_context *c, int type) {
  if (!c || !valid_type(type) || c->types[type].count <= 0) return nullptr;
  return &c->types[type];
}

const std::uint32_t *block_row(const plp_type_slot &s, int k) {
  return (s.rows && k < s.row_blocks) ? s.rows + static_cast<std::size_t>(k) * s.words_per_row : nullptr;
}

void split_chunks(plp_type_slot &s, int threads) {
  if (s.count < threads) {
    s.chunk_count = 1;
    s.chunk_size = s.count;
  } else {
    s.chunk_count = threads;
    s.chunk_size = s.count / threads;
  }
  for (int k = 0; k < s.chunk_count; ++k) {
    s.chunks[k].first = k * s.chunk_size + 1;
    s.chunks[k].last = (k + 1 == s.chunk_count) ? s.count : (k + 1) * s.chunk_size;
  }
}

void free_table(plp_type_slot &s) {
  quorvane_free(s.rows);
  quorvane_free(s.lock_mask);
  s.rows = nullptr;
  s.lock_mask = nullptr;
  s.row_blocks = 0;
  s.words_per_row = 0;
}

void release_slot(plp_type_slot &s) {
  free_table(s);
  quorvane_free(s.blocks);
  quorvane_free(s.order);
  quorvane_free(s.chunks);
  s = plp_type_slot{};
}

// ---- Block choice (pool mutex held) ----

bool row_conflicts(const std::uint32_t *row, const std::uint32_t *mask, int words) {
  if (!row) return false;
  for (int w = 0; w < words; ++w)
    if (row[w] & mask[w]) return true;
  return false;
}

void unlink_pending(plp_context *c, plp_type_slot &s, int k) {
  plp_block &b = s.blocks[k];
  if (b.previous != no_block) s.blocks[b.previous].next = b.next;
  else c->pending_head = b.next;
  if (b.next != no_block) s.blocks[b.next].previous = b.previous;
}

// Takes the top of the ready stack, refilling it first from the pending list
// with blocks whose row is clear of the lock mask; their bits are held from
// now until they finish.
int choose_next(plp_context *c, plp_type_slot &s) {
  if (c->ready_depth == 0) {
    for (int k = c->pending_head; k != no_block && c->ready_depth < c->ready_limit;) {
      int next = s.blocks[k].next;
      const std::uint32_t *row = block_row(s, k);
      if (!row_conflicts(row, s.lock_mask, s.words_per_row)) {
        unlink_pending(c, s, k);
        c->ready[c->ready_depth++] = k;
        if (row)
          for (int w = 0; w < s.words_per_row; ++w) s.lock_mask[w] |= row[w];
      }
      k = next;
    }
  }
  return c->ready_depth > 0 ? c->ready[--c->ready_depth] : no_block;
}

void release_bits(plp_type_slot &s, int k) {
  if (const std::uint32_t *row = block_row(s, k))
    for (int w = 0; w < s.words_per_row; ++w) s.lock_mask[w] &= ~row[w];
}

// ---- Workers ----

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// How long an idle worker, or a waiting launcher, spins before it sleeps:
// long enough to catch the next of many small launches.
constexpr auto spin_time = std::chrono::microseconds(100);

// Spins until ready() or the spin time is over; true when ready.
template <class Ready>
bool spin_until(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + spin_time;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      cpu_relax();
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    // On a busy machine the thread we wait for may need this processor.
    std::this_thread::yield();
  }
}

// Keeps the first failure of the launch and cancels what has not started.
void record_failure(plp_context *c) {
  std::lock_guard lock(c->pool);
  keep_current_exception(c->failure);
  c->cancelled.store(true, std::memory_order_relaxed);
  if (c->idle_waiting) c->block_freed.notify_all();
}

// A callback never lets an exception out on a worker: the first one is
// carried to the launching thread.
void run_callback(plp_context *c, int first, int last, int worker) {
  try {
    c->callback(first, last, worker, c->user);
  } catch (...) {
    record_failure(c);
  }
}

// Batches of R blocks, in the order of the last table, taken without a lock.
void run_untabled_blocks(plp_context *c, plp_worker *w) {
  constexpr std::uint64_t one_holder = std::uint64_t{1} << 32;
  const plp_type_slot &s = c->types[c->type];
  const int batch = c->ready_limit;
  bool holding = false;
  for (;;) {
    if (c->cancelled.load(std::memory_order_relaxed)) break;
    const std::uint64_t step = static_cast<std::uint64_t>(batch) + (holding ? 0 : one_holder);
    const std::uint64_t before = c->untabled.fetch_add(step, std::memory_order_relaxed);
    holding = true;
    const int first = static_cast<int>(before & 0xffffffffu);
    if (first >= s.block_count) break;
    w->dispatch_count += 1;
    w->busy_sum += static_cast<double>(before >> 32) + (step >= one_holder ? 1 : 0);
    const int last = std::min(first + batch, s.block_count);
    for (int i = first; i < last && !c->cancelled.load(std::memory_order_relaxed); ++i) {
      const plp_block &b = s.blocks[s.order[i]];
      run_callback(c, b.first, b.last, w->index);
    }
  }
  if (holding) c->untabled.fetch_sub(one_holder, std::memory_order_relaxed);
}

// Blocks are chosen under the pool mutex; a worker that finds every pending
// block in conflict waits for a running one to finish.
void run_tabled_blocks(plp_context *c, plp_worker *w) {
  plp_type_slot &s = c->types[c->type];
  std::unique_lock lock(c->pool);
  for (;;) {
    if (c->cancelled.load(std::memory_order_relaxed)) break;
    const int k = choose_next(c, s);
    if (k == no_block) {
      if (c->pending_head == no_block || c->holding == 0) break;  // the rest is taken
      ++c->idle_waiting;
      c->block_freed.wait(lock);
      --c->idle_waiting;
      continue;
    }
    ++c->holding;
    w->dispatch_count += 1;
    w->busy_sum += c->holding;
    lock.unlock();
    run_callback(c, s.blocks[k].first, s.blocks[k].last, w->index);
    lock.lock();
    --c->holding;
    ++c->completed;
    release_bits(s, k);
    if (c->idle_waiting) c->block_freed.notify_all();
  }
}

void finish_share(plp_context *c) {
  if (c->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::lock_guard lock(c->pool);
  if (c->launcher_asleep) c->launcher.notify_one();
}

void worker_main(plp_worker *w) {
  plp_context *c = w->context;
  // No launch precedes the end of plp_init; a stop may, when a later
  // worker failed to start.
  std::uint32_t seen = 0;
  {
    std::lock_guard lock(c->pool);
    ++c->started;
    c->launcher.notify_one();
  }
  for (;;) {
    if (!spin_until([&] { return c->epoch.load(std::memory_order_acquire) != seen; })) {
      std::unique_lock lock(c->pool);
      ++c->sleepers;
      c->wake.wait(lock, [&] { return c->epoch.load(std::memory_order_acquire) != seen; });
      --c->sleepers;
    }
    seen = c->epoch.load(std::memory_order_acquire);
    switch (c->mode) {
      case plp_mode::static_launch: {
        const plp_type_slot &s = c->types[c->type];
        if (w->index < s.chunk_count && !c->cancelled.load(std::memory_order_relaxed))
          run_callback(c, s.chunks[w->index].first, s.chunks[w->index].last, w->index);
        break;
      }
      case plp_mode::dependency_launch:
        if (c->types[c->type].rows)
          run_tabled_blocks(c, w);
        else
          run_untabled_blocks(c, w);
        break;
      case plp_mode::clear:
        std::memset(w->clear_start, 0, c->clear_slice);
        break;
      case plp_mode::stop:
        return;
    }
    finish_share(c);
  }
}

// Publishes the launch set up in the context to every worker and waits
// until each has done its share. Launcher thread only.
void run_launch(plp_context *c) {
  c->remaining.store(c->threads, std::memory_order_relaxed);
  c->epoch.fetch_add(1, std::memory_order_release);
  {
    std::lock_guard lock(c->pool);
    if (c->sleepers) c->wake.notify_all();
  }
  if (spin_until([&] { return c->remaining.load(std::memory_order_acquire) == 0; })) return;
  std::unique_lock lock(c->pool);
  c->launcher_asleep = true;
  c->launcher.wait(lock, [&] { return c->remaining.load(std::memory_order_acquire) == 0; });
  c->launcher_asleep = false;
}

void stop_workers(plp_context *c) {
  {
    std::lock_guard lock(c->pool);
    c->mode = plp_mode::stop;
    c->epoch.fetch_add(1, std::memory_order_release);
    c->wake.notify_all();
  }
  for (int i = 0; i < c->threads; ++i)
    if (c->workers[i].thread.joinable()) c->workers[i].thread.join();
}

// ---- Tasks ----

bool task_done(const plp_context *c, int number) {
  return (c->task_done[number >> 5] >> (number & 31)) & 1u;
}

void task_main(plp_task *t) {
  plp_context *c = t->context;
  {
    std::unique_lock lock(c->task_mutex);
    c->task_changed.wait(lock, [&] {
      if (c->running_tasks >= c->threads) return false;
      for (int i = 0; i < t->count; ++i)
        if (!task_done(c, t->prerequisites[i])) return false;
      return true;
    });
    ++c->running_tasks;
    // After a failure the tasks that have not started are skipped.
    if (c->task_failure.held) t->function = nullptr;
  }
  if (t->function) {
    try {
      t->function(t->argument);
    } catch (...) {
      std::lock_guard lock(c->task_mutex);
      keep_current_exception(c->task_failure);
    }
  }
  std::lock_guard lock(c->task_mutex);
  c->task_done[t->number >> 5] |= 1u << (t->number & 31);
  --c->live_tasks;
  --c->running_tasks;
  t->finished = true;
  c->task_changed.notify_all();
}

// Joins and frees finished tasks. Task mutex held: a finished task no longer
// needs it, so the joins cannot wait on us.
void reap_tasks(plp_context *c) {
  plp_task **link = &c->tasks;
  while (plp_task *t = *link) {
    if (!t->finished) {
      link = &t->next;
      continue;
    }
    *link = t->next;
    t->thread.join();
    qv::destroy(t);
  }
}

void destroy_context(plp_context *c) {
  drop_exception(c->failure);
  drop_exception(c->task_failure);
  if (c->types)
    for (int t = 1; t <= plp_max_types; ++t) release_slot(c->types[t]);
  quorvane_free(c->types);
  quorvane_free(c->task_done);
  if (c->workers) {
    for (int i = 0; i < c->threads; ++i) c->workers[i].~plp_worker();
    quorvane_free(c->workers);
  }
  qv::destroy(c);
}

}  // namespace

void plp_fail_thread_start_after(int n) { thread_starts_before_failure.store(n < 0 ? -1 : n); }

int plp_online_processors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 0 : static_cast<int>(std::min<long>(n, INT_MAX));
}

int plp_usable_processors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int n = CPU_COUNT(&mask);
    if (n > 0) return n;
  }
  // A mask wider than cpu_set_t (over 1024 processors) or no answer.
  return plp_online_processors();
}

plp_context *plp_init(int n) {
  if (n < 1) n = plp_online_processors();
  if (n < 1) return nullptr;
  const int threads = std::min(n, plp_max_threads);

  plp_context *c = qv::create<plp_context>();
  if (!c) return nullptr;
  c->threads = threads;
  c->ready_limit = threads < 4 ? 1 : std::min(threads / 4, max_ready);
  c->types = qv::alloc_array<plp_type_slot>(plp_max_types + 1);
  c->task_done = qv::alloc_array<std::uint32_t>(bitmap_words);
  void *raw = quorvane_calloc(static_cast<std::size_t>(threads), sizeof(plp_worker));
  if (raw) {
    c->workers = static_cast<plp_worker *>(raw);
    for (int i = 0; i < threads; ++i) new (&c->workers[i]) plp_worker();
  } else {
    c->threads = 0;  // no worker records to destroy
  }
  if (!c->types || !c->task_done || !c->workers) {
    destroy_context(c);
    return nullptr;
  }

  for (int i = 0; i < threads; ++i) {
    plp_worker &w = c->workers[i];
    w.index = i;
    w.context = c;
    if (!start_thread(w.thread, [&w] { worker_main(&w); })) {
      // Never wait for a worker that does not exist: stop the others.
      stop_workers(c);
      destroy_context(c);
      return nullptr;
    }
  }
  std::unique_lock lock(c->pool);
  c->launcher.wait(lock, [&] { return c->started == threads; });
  return c;
}

void plp_stop(plp_context *c) {
  if (!c) return;
  stop_workers(c);
  {
    std::unique_lock lock(c->task_mutex);
    c->task_changed.wait(lock, [&] { return c->live_tasks == 0; });
    reap_tasks(c);
  }
  destroy_context(c);
}

int plp_new_type(plp_context *c, int n) {
  if (!c || n <= 0) return 0;
  int type = 1;
  while (type <= plp_max_types && c->types[type].count != 0) ++type;
  if (type > plp_max_types) return 0;

  plp_type_slot s{};
  s.count = n;
  s.capacity = static_cast<long long>(growth_factor) * n;
  const long long per_thread = 64LL * c->threads;
  if (n < per_thread) {
    s.block_size = n;
    s.block_count = 1;
  } else {
    s.block_size = std::max(1, static_cast<int>(n / per_thread));
    s.block_count = n / s.block_size + (n % s.block_size != 0);
  }
  s.block_room = growth_factor * s.block_count;
  s.blocks = qv::alloc_array<plp_block>(s.block_room);
  s.order = qv::alloc_array<int>(s.block_room);
  // Room for the most chunks a resize can produce.
  s.chunks = qv::alloc_array<plp_block>(c->threads);
  if (!s.blocks || !s.order || !s.chunks) {
    release_slot(s);
    return 0;
  }
  for (int k = 0; k < s.block_count; ++k) {
    s.blocks[k].first = k * s.block_size + 1;
    s.blocks[k].last = (k + 1 == s.block_count) ? n : (k + 1) * s.block_size;
    s.order[k] = k;
  }
  split_chunks(s, c->threads);
  c->types[type] = s;
  return type;
}

int plp_resize_type(plp_context *c, int type, int m) {
  plp_type_slot *s = slot_in_use(c, type);
  if (!s || m < s->count || m > s->capacity) return 0;
  // New blocks of the registered size start after the old count; repeated
  // small resizes may need more records than were set aside.
  const long long added = (static_cast<long long>(m) - s->count + s->block_size - 1) / s->block_size;
  if (s->block_count + added > s->block_room) {
    const long long room = s->block_count + added;
    plp_block *blocks = qv::realloc_array(s->blocks, room);
    if (!blocks) return 0;
    s->blocks = blocks;
    int *order = qv::realloc_array(s->order, room);
    if (!order) return 0;
    s->order = order;
    s->block_room = static_cast<int>(room);
  }
  for (long long first = static_cast<long long>(s->count) + 1; first <= m; first += s->block_size) {
    plp_block &b = s->blocks[s->block_count];
    b = plp_block{};
    b.first = static_cast<int>(first);
    b.last = static_cast<int>(std::min<long long>(first + s->block_size - 1, m));
    s->order[s->block_count] = s->block_count;
    ++s->block_count;
  }
  s->count = m;
  split_chunks(*s, c->threads);
  return type;
}

void plp_free_type(plp_context *c, int type) {
  if (!c || !valid_type(type)) return;
  release_slot(c->types[type]);
  if (c->table_row == type || c->table_column == type) c->table_row = c->table_column = 0;
}

int plp_begin_dependency(plp_context *c, int row_type, int column_type) {
  if (!c) return 0;
  c->table_row = c->table_column = 0;
  plp_type_slot *row = slot_in_use(c, row_type);
  plp_type_slot *column = slot_in_use(c, column_type);
  if (!row || !column || row_type == column_type) return 0;

  const long long n = column->count;
  const long long per_thread = 256LL * c->threads;
  long long g = n;
  long long words = 1;
  if (!(n < per_thread || n < 32LL * row->column_block_size)) {
    g = n / per_thread;
    words = n / (32 * g) + (32 * g * (n / (32 * g)) != n);
  }
  std::uint32_t *rows = qv::alloc_array<std::uint32_t>(words * row->block_count);
  std::uint32_t *mask = qv::alloc_array<std::uint32_t>(words);
  if (!rows || !mask) {
    quorvane_free(rows);
    quorvane_free(mask);
    return 0;
  }
  free_table(*row);
  row->rows = rows;
  row->lock_mask = mask;
  row->row_blocks = row->block_count;
  row->words_per_row = static_cast<int>(words);
  row->column_block_size = static_cast<int>(g);
  for (int k = 0; k < row->block_count; ++k) {
    row->blocks[k].dependency_count = 0;
    row->order[k] = k;
  }
  c->table_row = row_type;
  c->table_column = column_type;
  return static_cast<int>(words);
}

namespace {

// Sets the bit of b's column group in the row of a's block; both in range.
int add_pair(plp_type_slot &row, int a, int b) {
  int k = (a - 1) / row.block_size;
  if (k >= row.row_blocks) return 0;  // appended after the table was begun
  int bit = (b - 1) / row.column_block_size;
  std::uint32_t &word = row.rows[static_cast<std::size_t>(k) * row.words_per_row + (bit >> 5)];
  std::uint32_t mask = 1u << (bit & 31);
  if (!(word & mask)) {
    word |= mask;
    ++row.blocks[k].dependency_count;
  }
  return row.blocks[k].dependency_count;
}

bool table_pair_valid(plp_context *c, plp_type_slot **row, int a, int b) {
  *row = slot_in_use(c, c->table_row);
  plp_type_slot *column = slot_in_use(c, c->table_column);
  return *row && column && (*row)->rows && a >= 1 && a <= (*row)->count && b >= 1 && b <= column->count;
}

}  // namespace

int plp_add_dependency(plp_context *c, int a, int b) {
  plp_type_slot *row = nullptr;
  if (!c || !table_pair_valid(c, &row, a, b)) return 0;
  return add_pair(*row, a, b);
}

void plp_add_dependency_lists(plp_context *c, int row_count, const int *rows, int column_count,
                              const int *columns) {
  if (!c || !rows || !columns) return;
  for (int i = 0; i < row_count; ++i)
    for (int j = 0; j < column_count; ++j) {
      plp_type_slot *row = nullptr;
      if (table_pair_valid(c, &row, rows[i], columns[j])) add_pair(*row, rows[i], columns[j]);
    }
}

namespace {

// Fill statistics of the row slot's table against its column slot; false
// for no table or an empty one (fill[1] is then 0).
bool table_stats(const plp_type_slot *row, const plp_type_slot *column, double fill[2]) {
  if (fill) fill[1] = 0;
  if (!row || !column || !row->rows || row->row_blocks == 0) return false;
  long long sum = 0;
  int maximum = 0;
  for (int k = 0; k < row->row_blocks; ++k) {
    sum += row->blocks[k].dependency_count;
    maximum = std::max(maximum, row->blocks[k].dependency_count);
  }
  if (sum == 0) return false;
  const long long g = row->column_block_size;
  const double groups = static_cast<double>(std::max(1LL, (column->count + g - 1) / g));
  if (fill) {
    fill[0] = static_cast<double>(sum) * 100.0 / (groups * row->row_blocks);
    fill[1] = maximum * 100.0 / groups;
  }
  return true;
}

}  // namespace

int plp_end_dependency(plp_context *c, double fill[2]) {
  plp_type_slot *row = c ? slot_in_use(c, c->table_row) : nullptr;
  plp_type_slot *column = c ? slot_in_use(c, c->table_column) : nullptr;
  if (!table_stats(row, column, fill)) return 0;
  // Most constrained blocks are offered first; ties keep item order.
  const plp_block *blocks = row->blocks;
  std::sort(row->order, row->order + row->block_count, [blocks](int x, int y) {
    return blocks[x].dependency_count > blocks[y].dependency_count ||
           (blocks[x].dependency_count == blocks[y].dependency_count && x < y);
  });
  return 1;
}

int plp_add_type_dependency(plp_context *c, int row_type, int column_type, int a, int b) {
  plp_type_slot *row = slot_in_use(c, row_type);
  plp_type_slot *column = slot_in_use(c, column_type);
  if (!row || !column || row_type == column_type || !row->rows) return 0;
  if (a < 1 || a > row->capacity || b < 1 || b > column->capacity) return 0;
  // Beyond the column count a group can fall outside the row's words.
  if ((static_cast<long long>(b) - 1) / row->column_block_size >= 32LL * row->words_per_row) return 0;
  return add_pair(*row, a, b);
}

void plp_add_type_dependency_lists(plp_context *c, int row_type, int column_type, int row_count,
                                   const int *rows, int column_count, const int *columns) {
  if (!c || !rows || !columns) return;
  for (int i = 0; i < row_count; ++i)
    for (int j = 0; j < column_count; ++j)
      plp_add_type_dependency(c, row_type, column_type, rows[i], columns[j]);
}

int plp_type_dependency_stats(plp_context *c, int row_type, int column_type, double fill[2]) {
  plp_type_slot *row = slot_in_use(c, row_type);
  plp_type_slot *column = slot_in_use(c, column_type);
  if (row_type == column_type) row = nullptr;
  return table_stats(row, column, fill) ? 1 : 0;
}

namespace {

void link_pending(plp_context *c, plp_type_slot &s) {
  c->pending_head = no_block;
  for (int i = s.block_count - 1; i >= 0; --i) {
    int k = s.order[i];
    s.blocks[k].previous = no_block;
    s.blocks[k].next = c->pending_head;
    if (c->pending_head != no_block) s.blocks[c->pending_head].previous = k;
    c->pending_head = k;
  }
  if (s.lock_mask) std::fill_n(s.lock_mask, s.words_per_row, 0u);
}

// Hands the launch's first failure to the caller, once every worker is done.
void rethrow_failure(plp_context *c) {
  plp_failure_slot failure;
  {
    std::lock_guard lock(c->pool);
    move_exception(c->failure, failure);
  }
  rethrow_held(failure);
}

}  // namespace

float plp_launch(plp_context *c, int type, int column_type, plp_callback callback, void *user) {
  plp_type_slot *s = slot_in_use(c, type);
  if (!s || !callback || column_type < 0 || column_type > plp_max_types || column_type == type) return -1.0f;
  c->mode = column_type == 0 ? plp_mode::static_launch : plp_mode::dependency_launch;
  c->callback = callback;
  c->user = user;
  c->type = type;
  c->column_type = column_type;
  c->cancelled.store(false, std::memory_order_relaxed);
  for (int i = 0; i < c->threads; ++i) c->workers[i].dispatch_count = c->workers[i].busy_sum = 0;
  if (column_type != 0) {
    c->untabled.store(0, std::memory_order_relaxed);
    std::lock_guard lock(c->pool);
    c->completed = 0;
    c->ready_depth = 0;
    c->holding = 0;
    if (s->rows) link_pending(c, *s);
  }
  run_launch(c);
  rethrow_failure(c);
  if (column_type == 0) return static_cast<float>(c->threads);
  double dispatch_count = 0, busy_sum = 0;
  for (int i = 0; i < c->threads; ++i) {
    dispatch_count += c->workers[i].dispatch_count;
    busy_sum += c->workers[i].busy_sum;
  }
  return dispatch_count > 0 ? static_cast<float>(busy_sum / dispatch_count) : 0.0f;
}

int plp_parallel_clear(plp_context *c, void *start, std::size_t length) {
  if (!c || !start || length < static_cast<std::size_t>(c->threads)) return 0;
  auto *bytes = static_cast<unsigned char *>(start);
  const std::size_t slice = length / c->threads;
  c->mode = plp_mode::clear;
  c->clear_slice = slice;
  for (int i = 0; i < c->threads; ++i) c->workers[i].clear_start = bytes + i * slice;
  run_launch(c);
  // The bytes past the last whole slice.
  std::memset(bytes + slice * c->threads, 0, length - slice * c->threads);
  return 1;
}

int plp_spawn_task(plp_context *c, plp_task_function function, void *argument, int count,
                   const int *prerequisites) {
  if (!c || !function || count < 0 || count > plp_max_prerequisites || (count > 0 && !prerequisites)) return 0;
  plp_task *t = qv::create<plp_task>();
  if (!t) return 0;
  t->count = count;
  if (count > 0) std::copy_n(prerequisites, count, t->prerequisites);
  t->function = function;
  t->argument = argument;
  t->context = c;

  std::lock_guard lock(c->task_mutex);
  reap_tasks(c);
  // Only earlier tasks can be waited for: anything else would never start.
  bool valid = c->task_counter < plp_max_tasks;
  for (int i = 0; i < count && valid; ++i)
    valid = t->prerequisites[i] >= 1 && t->prerequisites[i] <= c->task_counter;
  if (!valid) {
    qv::destroy(t);
    return 0;
  }
  t->number = c->task_counter + 1;
  if (!start_thread(t->thread, [t] { task_main(t); })) {
    qv::destroy(t);
    return 0;
  }
  c->task_counter = t->number;
  ++c->live_tasks;
  t->next = c->tasks;
  c->tasks = t;
  return t->number;
}

void plp_wait_tasks(plp_context *c) {
  if (!c) return;
  plp_failure_slot failure;
  {
    std::unique_lock lock(c->task_mutex);
    c->task_changed.wait(lock, [&] { return c->live_tasks == 0; });
    reap_tasks(c);
    move_exception(c->task_failure, failure);
  }
  rethrow_held(failure);
}

void plp_get_info(plp_context *c, int *threads, int *types_in_use) {
  int in_use = 0;
  if (c)
    for (int t = 1; t <= plp_max_types; ++t) in_use += c->types[t].count > 0;
  if (threads) *threads = c ? c->threads : 0;
  if (types_in_use) *types_in_use = in_use;
}

// ---- By-reference forms ----

plp_core_callback plp_core_callbacks[plp_core_slots];
std::atomic<void *> plp_core_user_data[plp_core_slots];

namespace {

plp_context *from_handle(plp_handle handle) { return reinterpret_cast<plp_context *>(handle); }

bool valid_core_slot(int slot) { return slot >= 1 && slot <= plp_core_slots; }

}  // namespace

plp_handle plp_init_from_core(const int &n) { return reinterpret_cast<plp_handle>(plp_init(n)); }
void plp_stop_from_core(const plp_handle &context) { plp_stop(from_handle(context)); }
int plp_new_type_from_core(const plp_handle &context, const int &n) {
  return plp_new_type(from_handle(context), n);
}
int plp_begin_dependency_from_core(const plp_handle &context, const int &row_type, const int &column_type) {
  return plp_begin_dependency(from_handle(context), row_type, column_type);
}
int plp_add_dependency_from_core(const plp_handle &context, const int &a, const int &b) {
  return plp_add_dependency(from_handle(context), a, b);
}
int plp_end_dependency_from_core(const plp_handle &context, double fill[2]) {
  return plp_end_dependency(from_handle(context), fill);
}
void plp_free_type_from_core(const plp_handle &context, const int &type) {
  plp_free_type(from_handle(context), type);
}
void plp_get_info_from_core(const plp_handle &context, int &threads, int &types_in_use) {
  plp_get_info(from_handle(context), &threads, &types_in_use);
}
void plp_wait_tasks_from_core(const plp_handle &context) { plp_wait_tasks(from_handle(context)); }

float plp_launch_from_core(const plp_handle &context, const int &type, const int &column_type,
                           const int &callback_slot, const int &user_slot) {
  if (!valid_core_slot(callback_slot) || (user_slot != 0 && !valid_core_slot(user_slot))) return -1.0f;
  plp_callback callback = plp_core_callbacks[callback_slot - 1].loop.load();
  void *user = user_slot ? plp_core_user_data[user_slot - 1].load() : nullptr;
  return plp_launch(from_handle(context), type, column_type, callback, user);
}

int plp_spawn_task_from_core(const plp_handle &context, const int &function_slot, const int &argument_slot,
                             const int &count, const int *prerequisites) {
  if (!valid_core_slot(function_slot) || (argument_slot != 0 && !valid_core_slot(argument_slot))) return 0;
  plp_task_function function = plp_core_callbacks[function_slot - 1].task.load();
  void *argument = argument_slot ? plp_core_user_data[argument_slot - 1].load() : nullptr;
  return plp_spawn_task(from_handle(context), function, argument, count, prerequisites);
}

int plp_parallel_clear_from_core(const plp_handle &context, const int &start_slot,
                                 const std::int64_t &length) {
  if (!valid_core_slot(start_slot) || length < 0) return 0;
  return plp_parallel_clear(from_handle(context), plp_core_user_data[start_slot - 1].load(),
                            static_cast<std::size_t>(length));
}
