#ifndef QV_PLP_H
#define QV_PLP_H

// Parallel-loop runtime: a fixed pool of worker threads that runs loops over
// item blocks, with dependency tables between item types, and ad-hoc tasks.
// Internal: every library that runs work on threads compiles its own hidden
// copy, so two libraries in one process never share a pool.
//
// A context is driven by one thread: launches, clears, table construction
// and the stop are never called concurrently on one context. Tasks may be
// spawned while a launch runs. Item numbers are 1-based; type numbers run
// from 1 to plp_max_types.

#include <atomic>
#include <cstddef>
#include <cstdint>

struct plp_context;

// Called once per chunk (static launch) or block (dependency launch) with
// the inclusive 1-based item range and the index of the worker, 0 to T-1.
using plp_callback = void (*)(int first, int last, int worker, void *user);
using plp_task_function = void (*)(void *argument);

inline constexpr int plp_max_threads = 128;
inline constexpr int plp_max_types = 100;
inline constexpr int plp_max_prerequisites = 100;
inline constexpr int plp_max_tasks = 65535;

// Starts a context of n workers (n < 1: the processors online), at most
// plp_max_threads. Returns nullptr when memory or a worker thread cannot be
// had; workers already started are stopped again.
plp_context *plp_init(int n);
// Stops and joins the workers, waits for live tasks, releases everything.
void plp_stop(plp_context *context);

// Registers n items; returns the type number, or 0.
int plp_new_type(plp_context *context, int n);
// Grows a type up to twice its registered count; returns the type or 0.
int plp_resize_type(plp_context *context, int type, int n);
void plp_free_type(plp_context *context, int type);

// Dependency table between the blocks of a row type and the items of a
// column type. Begin returns the words per row (>= 1) or 0.
int plp_begin_dependency(plp_context *context, int row_type, int column_type);
// Row item a depends on column item b; returns the dependency count of a's
// block, or 0 when refused.
int plp_add_dependency(plp_context *context, int a, int b);
// Every row item of the first list depends on every column item of the
// second; pairs out of range are skipped.
void plp_add_dependency_lists(plp_context *context, int row_count, const int *rows, int column_count,
                              const int *columns);
// fill[0]: average, fill[1]: maximum fill of the rows in percent. Returns 1,
// or 0 for no table or an empty one.
int plp_end_dependency(plp_context *context, double fill[2]);

// column_type 0: static launch, one chunk per worker, returns T.
// An exception thrown by a callback never ends a worker: the launch stops
// handing out work, waits for the callbacks already running, and rethrows
// the first exception on the calling thread.
// Otherwise a dependency launch over the blocks of type; returns the mean
// number of busy workers per scheduling event (0 if nothing ran).
// Returns -1 for invalid arguments (the callback is then never called).
float plp_launch(plp_context *context, int type, int column_type, plp_callback callback, void *user);

// body(first, last) over the items 0..n-1 (0-based, inclusive ranges), one
// chunk per worker, through a type registered for the call and freed after
// it; the whole range on the calling thread when the context refuses (no
// context, no type slot, n beyond an int). For loops whose items are
// written by their own chunk only: the result is the one-thread result.
template <class Body>
void plp_for_chunks(plp_context *context, std::int64_t n, const Body &body) {
  if (n <= 0) return;
  const int type = context && n < INT32_MAX ? plp_new_type(context, static_cast<int>(n)) : 0;
  auto chunk = [](int first, int last, int, void *user) {
    (*static_cast<const Body *>(user))(std::int64_t{first} - 1, std::int64_t{last} - 1);
  };
  if (type == 0 || plp_launch(context, type, 0, chunk, const_cast<Body *>(&body)) < 0) body(0, n - 1);
  if (type) plp_free_type(context, type);
}

// Runs function(argument) on a thread of its own once every prerequisite
// (earlier task numbers of this context) has finished, with at most T tasks
// running at once. Returns the task number (1, 2, ...) or 0.
int plp_spawn_task(plp_context *context, plp_task_function function, void *argument, int count,
                   const int *prerequisites);
// Returns when no task of the context is alive. A task that throws is
// finished, tasks not yet started are skipped, and the first exception is
// rethrown here (plp_stop drops it).
void plp_wait_tasks(plp_context *context);

// Zeroes length bytes from start on the workers; returns 1, or 0 when
// refused (no start, length below T).
int plp_parallel_clear(plp_context *context, void *start, std::size_t length);

void plp_get_info(plp_context *context, int *threads, int *types_in_use);
int plp_online_processors();
// The processors the calling thread may run on (its affinity mask: fewer
// than online under taskset or a cgroup's cpuset); online when unknown.
int plp_usable_processors();

// Table operations naming both types: a and b are checked against the
// capacities of the row and column types (so items added by a later resize
// can be named), and against the room of the row type's table. Return as
// plp_add_dependency; the list form skips refused pairs.
int plp_add_type_dependency(plp_context *context, int row_type, int column_type, int a, int b);
void plp_add_type_dependency_lists(plp_context *context, int row_type, int column_type, int row_count,
                                   const int *rows, int column_count, const int *columns);
// The fill statistics of plp_end_dependency for the row type's table,
// without reordering its blocks. Returns 1, or 0 (fill[1] then 0).
int plp_type_dependency_stats(plp_context *context, int row_type, int column_type, double fill[2]);

// ---- By-reference forms ----
// Every argument by reference, the context as an 8-byte handle (0: none).
// Callbacks, task functions and data pointers are named by slot numbers,
// 1 to plp_core_slots, of the two process-wide tables below, which callers
// fill before the call; an empty or out-of-range slot refuses the call.
using plp_handle = std::int64_t;
inline constexpr int plp_core_slots = 12;
struct plp_core_callback {
  std::atomic<plp_callback> loop{nullptr};
  std::atomic<plp_task_function> task{nullptr};
};
extern plp_core_callback plp_core_callbacks[plp_core_slots];
extern std::atomic<void *> plp_core_user_data[plp_core_slots];

plp_handle plp_init_from_core(const int &n);
void plp_stop_from_core(const plp_handle &context);
int plp_new_type_from_core(const plp_handle &context, const int &n);
int plp_begin_dependency_from_core(const plp_handle &context, const int &row_type, const int &column_type);
int plp_add_dependency_from_core(const plp_handle &context, const int &a, const int &b);
int plp_end_dependency_from_core(const plp_handle &context, double fill[2]);
void plp_free_type_from_core(const plp_handle &context, const int &type);
void plp_get_info_from_core(const plp_handle &context, int &threads, int &types_in_use);
void plp_wait_tasks_from_core(const plp_handle &context);
// User data slot 0 passes no data.
float plp_launch_from_core(const plp_handle &context, const int &type, const int &column_type,
                           const int &callback_slot, const int &user_slot);
int plp_spawn_task_from_core(const plp_handle &context, const int &function_slot, const int &argument_slot,
                             const int &count, const int *prerequisites);
int plp_parallel_clear_from_core(const plp_handle &context, const int &start_slot,
                                 const std::int64_t &length);

// For tests: the thread start after n successful ones fails, as when the
// system runs out of threads (n < 0 disarms). Process-wide.
void plp_fail_thread_start_after(int n);

#endif
