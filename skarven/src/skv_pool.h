#ifndef SKV_POOL_H
#define SKV_POOL_H

// The worker pool of the threads build: workers (tasks of the library's
// own parallel-loop runtime) take calls off a pending list in push order
// and put them on a done list that the driver collects one by one.

#include <atomic>
#include <condition_variable>
#include <mutex>

struct plp_context;
struct skv_subdomain;

// A call's status; a null callback is a stop order for one worker.
typedef int (*skv_task_callback)(void *argument);

struct skv_task {
  skv_subdomain *subdomain;
  skv_subdomain *first_half, *second_half;  // written by a split
  int result;
};

struct skv_task_entry {
  skv_task_callback callback;
  void *argument;
  skv_task_entry *next_lost;  // chains calls whose report a failure lost
};

struct skv_task_node {
  skv_task_node *next, *previous;
  skv_task_entry *entry;
};

// First in, first out.
struct skv_task_list {
  skv_task_node *head, *tail;
  int count;
};

struct skv_worker_pool {
  int started_workers;
  plp_context *runtime;
  skv_task_list *pending, *done;
  skv_task_entry *lost;  // run, but not reported: a worker's failure
  bool stopping;         // set by the deletion: workers end once nothing is pending
  // 0, or the failure a worker ended on (-5 memory).
  std::atomic<int> status;
  std::condition_variable pending_changed, done_changed;
  std::mutex pending_lock, done_lock;
};

skv_task *skv_task_new(skv_subdomain *subdomain);
void skv_task_free(skv_task *task);
// The list's nodes and header; the entries stay with their owners.
void skv_task_list_free(skv_task_list *list);

// A pool of `thread_count` workers (none below 1: pushes are kept but never
// run), or null.
skv_worker_pool *skv_pool_new(int thread_count);
// 0, or -5 when the entry cannot be had.
int skv_pool_push_task(skv_worker_pool *pool, skv_task_callback callback, void *argument);
// The oldest finished call: 0 with its callback and argument; the pool's
// failure (negative, nothing handed out) when a worker ended on one and
// nothing is left to collect.
int skv_pool_wait_done(skv_worker_pool *pool, skv_task_callback *callback, void **argument);
// What becomes of an argument the driver never collected.
typedef void (*skv_task_release)(skv_task_callback callback, void *argument, const void *user);
// Every pending call runs, then the workers stop and are joined; every
// call left uncollected (finished, lost, or never run by a pool without
// workers) goes to `release` when given.
void skv_pool_delete(skv_worker_pool *pool, skv_task_release release, const void *user);
// A worker's loop: 0 after a stop order, -5 after a failure (also in the
// pool's status).
int skv_pool_worker_loop(skv_worker_pool *pool);

#endif
