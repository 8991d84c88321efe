#include "plp.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "qv_memory.h"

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

struct plp_worker {
  int index = 0;
  bool has_work = false;
  int job = no_block;  // chunk or block index
  unsigned char *clear_start = nullptr;
  std::condition_variable wake;
  std::thread thread;
  plp_context *context = nullptr;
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
    thread = std::thread(std::forward<F>(body));
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

}  // namespace

// Workers sleep on their own condition over the pool mutex: a wake-up that
// brings work can never be lost, and there is a single lock order.
struct plp_context {
  int threads = 0;
  int completed = 0;
  int ready_limit = 1;
  plp_mode mode = plp_mode::static_launch;
  std::size_t clear_slice = 0;

  // Current launch.
  plp_callback callback = nullptr;
  void *user = nullptr;
  int type = 0;
  int column_type = 0;
  int holding = 0;  // workers holding a block
  bool launcher_waiting = false;
  double dispatch_count = 0;
  double busy_sum = 0;
  int pending_head = no_block;
  int ready[max_ready] = {};
  int ready_depth = 0;

  // Table under construction.
  int table_row = 0;
  int table_column = 0;

  std::mutex pool;
  std::condition_variable launcher;
  plp_worker *workers = nullptr;
  int started = 0;
  plp_type_slot *types = nullptr;

  std::mutex task_mutex;
  std::condition_variable task_changed;
  int task_counter = 0;
  int live_tasks = 0;
  int running_tasks = 0;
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

void run_blocks(plp_context *c, plp_worker *w, std::unique_lock<std::mutex> &lock) {
  plp_type_slot &s = c->types[c->type];
  int k = w->job;
  for (;;) {
    lock.unlock();
    c->callback(s.blocks[k].first, s.blocks[k].last, w->index, c->user);
    lock.lock();
    c->dispatch_count += 1;
    c->busy_sum += c->holding;
    ++c->completed;
    release_bits(s, k);
    k = choose_next(c, s);
    if (k == no_block) break;
    if (c->launcher_waiting) c->launcher.notify_one();
  }
  w->job = no_block;
  --c->holding;
  c->launcher_waiting = true;
  c->launcher.notify_one();
}

void worker_main(plp_worker *w) {
  plp_context *c = w->context;
  std::unique_lock lock(c->pool);
  ++c->started;
  c->launcher.notify_one();
  for (;;) {
    w->wake.wait(lock, [&] { return w->has_work || c->mode == plp_mode::stop; });
    if (c->mode == plp_mode::stop) return;
    w->has_work = false;
    switch (c->mode) {
      case plp_mode::static_launch: {
        const plp_type_slot &s = c->types[c->type];
        const plp_block chunk = s.chunks[w->job];
        lock.unlock();
        c->callback(chunk.first, chunk.last, w->index, c->user);
        lock.lock();
        if (++c->completed == s.chunk_count) c->launcher.notify_one();
        break;
      }
      case plp_mode::dependency_launch:
        run_blocks(c, w, lock);
        break;
      case plp_mode::clear:
        lock.unlock();
        std::memset(w->clear_start, 0, c->clear_slice);
        lock.lock();
        if (++c->completed == c->threads) c->launcher.notify_one();
        break;
      case plp_mode::stop:
        return;
    }
  }
}

void give_work(plp_worker &w, int job) {
  w.job = job;
  w.has_work = true;
  w.wake.notify_one();
}

void stop_workers(plp_context *c) {
  {
    std::lock_guard lock(c->pool);
    c->mode = plp_mode::stop;
    for (int i = 0; i < c->threads; ++i) c->workers[i].wake.notify_one();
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
  }
  t->function(t->argument);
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

int plp_end_dependency(plp_context *c, double fill[2]) {
  if (fill) fill[1] = 0;
  plp_type_slot *row = c ? slot_in_use(c, c->table_row) : nullptr;
  plp_type_slot *column = c ? slot_in_use(c, c->table_column) : nullptr;
  if (!row || !column || !row->rows || row->row_blocks == 0) return 0;
  long long sum = 0;
  int maximum = 0;
  for (int k = 0; k < row->row_blocks; ++k) {
    sum += row->blocks[k].dependency_count;
    maximum = std::max(maximum, row->blocks[k].dependency_count);
  }
  if (sum == 0) return 0;
  const long long g = row->column_block_size;
  const double groups = static_cast<double>(std::max(1LL, (column->count + g - 1) / g));
  if (fill) {
    fill[0] = static_cast<double>(sum) * 100.0 / (groups * row->row_blocks);
    fill[1] = maximum * 100.0 / groups;
  }
  // Most constrained blocks are offered first; ties keep item order.
  const plp_block *blocks = row->blocks;
  std::sort(row->order, row->order + row->block_count, [blocks](int x, int y) {
    return blocks[x].dependency_count > blocks[y].dependency_count ||
           (blocks[x].dependency_count == blocks[y].dependency_count && x < y);
  });
  return 1;
}

namespace {

float launch_static(plp_context *c, plp_type_slot &s, std::unique_lock<std::mutex> &lock) {
  for (int i = 0; i < s.chunk_count; ++i) give_work(c->workers[i], i);
  c->launcher.wait(lock, [&] { return c->completed == s.chunk_count; });
  return static_cast<float>(c->threads);
}

float launch_dependency(plp_context *c, plp_type_slot &s, std::unique_lock<std::mutex> &lock) {
  c->pending_head = no_block;
  for (int i = s.block_count - 1; i >= 0; --i) {
    int k = s.order[i];
    s.blocks[k].previous = no_block;
    s.blocks[k].next = c->pending_head;
    if (c->pending_head != no_block) s.blocks[c->pending_head].previous = k;
    c->pending_head = k;
  }
  if (s.lock_mask) std::fill_n(s.lock_mask, s.words_per_row, 0u);
  for (;;) {
    c->launcher_waiting = false;
    for (int i = 0; i < c->threads; ++i) {
      plp_worker &w = c->workers[i];
      if (w.job != no_block) continue;
      c->dispatch_count += 1;
      c->busy_sum += c->holding;
      int k = choose_next(c, s);
      if (k == no_block) {
        c->launcher_waiting = true;
        break;
      }
      ++c->holding;
      give_work(w, k);
    }
    if (c->completed == s.block_count) break;
    c->launcher.wait(lock);
  }
  return c->dispatch_count > 0 ? static_cast<float>(c->busy_sum / c->dispatch_count) : 0.0f;
}

}  // namespace

float plp_launch(plp_context *c, int type, int column_type, plp_callback callback, void *user) {
  plp_type_slot *s = slot_in_use(c, type);
  if (!s || !callback || column_type < 0 || column_type > plp_max_types || column_type == type) return -1.0f;
  std::unique_lock lock(c->pool);
  c->mode = column_type == 0 ? plp_mode::static_launch : plp_mode::dependency_launch;
  c->completed = 0;
  c->ready_depth = 0;
  c->holding = 0;
  c->dispatch_count = 0;
  c->busy_sum = 0;
  c->launcher_waiting = false;
  c->callback = callback;
  c->user = user;
  c->type = type;
  c->column_type = column_type;
  for (int i = 0; i < c->threads; ++i) c->workers[i].job = no_block;
  return column_type == 0 ? launch_static(c, *s, lock) : launch_dependency(c, *s, lock);
}

int plp_parallel_clear(plp_context *c, void *start, std::size_t length) {
  if (!c || !start || length < static_cast<std::size_t>(c->threads)) return 0;
  auto *bytes = static_cast<unsigned char *>(start);
  const std::size_t slice = length / c->threads;
  {
    std::unique_lock lock(c->pool);
    c->mode = plp_mode::clear;
    c->completed = 0;
    c->clear_slice = slice;
    for (int i = 0; i < c->threads; ++i) {
      c->workers[i].clear_start = bytes + i * slice;
      give_work(c->workers[i], i);
    }
    c->launcher.wait(lock, [&] { return c->completed == c->threads; });
  }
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
  std::unique_lock lock(c->task_mutex);
  c->task_changed.wait(lock, [&] { return c->live_tasks == 0; });
  reap_tasks(c);
}

void plp_get_info(plp_context *c, int *threads, int *types_in_use) {
  int in_use = 0;
  if (c)
    for (int t = 1; t <= plp_max_types; ++t) in_use += c->types[t].count > 0;
  if (threads) *threads = c ? c->threads : 0;
  if (types_in_use) *types_in_use = in_use;
}
