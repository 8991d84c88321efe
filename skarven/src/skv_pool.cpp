// The threads build's worker pool over the parallel-loop runtime: each
// worker is one long task of the runtime looping on the pending list.

#include "skarven/src/skv_pool.h"

#include <new>

#include "common/plp/plp.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_status.h"

namespace {

skv_task_list *list_new() { return qv::alloc_array<skv_task_list>(1); }

// On failure the list is unchanged and the entry still belongs to the caller. `next` is not
// assigned here, so the chain relies on the allocation coming back zeroed.
bool append(skv_task_list *list, skv_task_entry *entry) {
  auto *node = qv::alloc_array<skv_task_node>(1);
  if (!node) return false;
  node->entry = entry;
  node->previous = list->tail;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  ++list->count;
  return true;
}

// Frees the node but not the entry, which passes to the caller; null when the list is empty.
skv_task_entry *take(skv_task_list *list) {
  skv_task_node *node = list->head;
  if (!node) return nullptr;
  list->head = node->next;
  if (list->head) list->head->previous = nullptr;
  // Taking the last node must clear the tail too, or the next append would link onto freed memory.
  if (list->tail == node) list->tail = nullptr;
  skv_task_entry *entry = node->entry;
  quorvane_free(node);
  --list->count;
  return entry;
}

// The loop's result can be dropped here because a failure is already in the pool's status.
void run_worker(void *pool) { skv_pool_worker_loop(static_cast<skv_worker_pool *>(pool)); }

// Hands every entry of the list to `release` (stop orders dropped).
void drain(skv_task_list *list, skv_task_release release, const void *user) {
  if (!list) return;
  while (skv_task_entry *entry = take(list)) {
    if (entry->callback && release) release(entry->callback, entry->argument, user);
    quorvane_free(entry);
  }
}

}  // namespace

skv_task *skv_task_new(skv_subdomain *subdomain) {
  auto *task = qv::alloc_array<skv_task>(1);
  if (task) task->subdomain = subdomain;
  return task;
}

void skv_task_free(skv_task *task) { quorvane_free(task); }

void skv_task_list_free(skv_task_list *list) {
  if (!list) return;
  while (skv_task_node *node = list->head) {
    list->head = node->next;
    quorvane_free(node);
  }
  quorvane_free(list);
}

skv_worker_pool *skv_pool_new(int thread_count) {
  void *memory = quorvane_calloc(1, sizeof(skv_worker_pool));
  if (!memory) return nullptr;
  // Zeroed memory is not enough for the mutexes, condition variables and atomic, so they are
  // constructed in place; the deletion pairs this with an explicit destructor call.
  auto *pool = new (memory) skv_worker_pool{};
  pool->pending = list_new();
  pool->done = list_new();
  if (!pool->pending || !pool->done) {
    // The deletion accepts a half-built pool: without a runtime it skips the join, and a null list
    // is passed over.
    skv_pool_delete(pool, nullptr, nullptr);
    return nullptr;
  }
  if (thread_count < 1) return pool;
  pool->runtime = plp_init(thread_count);
  if (!pool->runtime) {
    skv_pool_delete(pool, nullptr, nullptr);
    return nullptr;
  }
  for (int i = 0; i < thread_count; ++i) {
    if (plp_spawn_task(pool->runtime, run_worker, pool, 0, nullptr) == 0) {
      // Workers already spawned hold the pool pointer, so the deletion stops and joins them before
      // the memory goes.
      skv_pool_delete(pool, nullptr, nullptr);
      return nullptr;
    }
    ++pool->started_workers;
  }
  return pool;
}

int skv_pool_push_task(skv_worker_pool *pool, skv_task_callback callback, void *argument) {
  auto *entry = qv::alloc_array<skv_task_entry>(1);
  if (!entry) return SKV_NOMEM;
  entry->callback = callback;
  entry->argument = argument;
  {
    std::lock_guard<std::mutex> hold(pool->pending_lock);
    // After a failure the argument stays with the caller, as nothing was queued.
    if (!append(pool->pending, entry)) {
      quorvane_free(entry);
      return SKV_NOMEM;
    }
  }
  pool->pending_changed.notify_all();
  return 0;
}

int skv_pool_worker_loop(skv_worker_pool *pool) {
  for (;;) {
    skv_task_entry *entry = nullptr;
    {
      std::unique_lock<std::mutex> hold(pool->pending_lock);
      // Stopping does not cut the queue short: a woken worker still takes what is pending, and
      // gets null only once the list is empty.
      pool->pending_changed.wait(hold, [pool] { return pool->pending->count > 0 || pool->stopping; });
      entry = take(pool->pending);
    }
    if (!entry) return 0;  // stopping, nothing left
    if (!entry->callback) {
      quorvane_free(entry);
      return 0;
    }
    // Runs outside both locks, so calls overlap and may push further ones. The returned status is
    // dropped; results have to travel through the argument.
    entry->callback(entry->argument);
    bool reported = false;
    {
      std::lock_guard<std::mutex> hold(pool->done_lock);
      reported = append(pool->done, entry);
      if (!reported) {
        // The call ran but cannot be listed: keep it for the deletion and
        // wake the driver with the failure, or it would wait for ever.
        entry->next_lost = pool->lost;
        pool->lost = entry;
        pool->status.store(-5);
      }
    }
    pool->done_changed.notify_all();
    if (!reported) return SKV_NOMEM;
  }
}

// Blocks until a call finishes or a worker fails, so the driver must only wait while it has calls
// outstanding.
int skv_pool_wait_done(skv_worker_pool *pool, skv_task_callback *callback, void **argument) {
  std::unique_lock<std::mutex> hold(pool->done_lock);
  pool->done_changed.wait(hold, [pool] { return pool->done->count > 0 || pool->status.load() != 0; });
  skv_task_entry *entry = take(pool->done);
  // Finished calls are handed out before the failure shows; the status is never reset, so later
  // waits on an empty list return it at once.
  if (!entry) return pool->status.load();
  *callback = entry->callback;
  *argument = entry->argument;
  quorvane_free(entry);
  return 0;
}

void skv_pool_delete(skv_worker_pool *pool, skv_task_release release, const void *user) {
  if (!pool) return;
  if (pool->runtime) {
    // The workers run every pending call, then stop: a flag rather than
    // queued stop orders, which could fail to be allocated.
    {
      std::lock_guard<std::mutex> hold(pool->pending_lock);
      pool->stopping = true;
    }
    pool->pending_changed.notify_all();
    // The lists are drained below without locks, which is sound only after every worker has ended.
    plp_wait_tasks(pool->runtime);
    plp_stop(pool->runtime);
  }
  drain(pool->pending, release, user);
  drain(pool->done, release, user);
  while (skv_task_entry *entry = pool->lost) {
    pool->lost = entry->next_lost;
    if (release) release(entry->callback, entry->argument, user);
    quorvane_free(entry);
  }
  skv_task_list_free(pool->pending);
  skv_task_list_free(pool->done);
  pool->~skv_worker_pool();
  quorvane_free(pool);
}
