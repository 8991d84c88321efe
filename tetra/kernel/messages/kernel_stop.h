#ifndef QV_TETRA_KERNEL_STOP_H
#define QV_TETRA_KERNEL_STOP_H

// The kernel stop. A fatal kernel error ends the run of its session, never
// the process: tet_abort_run prints the end-of-run caution, marks record k
// failed (LERROR) and throws KernelStop. The stage body that called the
// kernel runs it through tet_run_kernel, which catches the stop; the status
// take then reports -1 to the stage. Every exported entry point that can
// reach the kernel runs its body through tet_guard_entry, so no exception
// ever crosses extern "C". Kernel code run by a parallel-loop worker goes
// through tet_on_worker; the runtime cancels the rest of the loop and
// rethrows the failure from plp_launch on the calling thread, where the
// two guards above see it as if it had happened there.

#include <cstdint>
#include <new>
#include <utility>

struct KernelStop {
  std::int64_t slot;
};

// Ends the failed run of session k (the end-of-run caution, LERROR = 1).
// Serialised: workers of one run may stop at once.
[[noreturn]] void tet_abort_run(std::int64_t k);
// Marks the run of session k failed (LERROR = 1), as a stop does; for a
// failure that is not a stop, on a worker.
void tet_record_worker_failure(std::int64_t k);

// Runs kernel code of session k on a parallel-loop worker. A stop has
// already marked the record; a failed allocation marks it here. Either then
// travels to the thread that launched the loop.
template <class Body>
void tet_on_worker(std::int64_t k, Body &&body) {
  try {
    std::forward<Body>(body)();
  } catch (const KernelStop &) {
    throw;
  } catch (const std::bad_alloc &) {
    tet_record_worker_failure(k);
    throw;
  }
}

// Runs a kernel call; false when the kernel stopped the run.
template <class Body>
bool tet_run_kernel(Body &&body) {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const KernelStop &) {
    return false;
  }
}

// Runs the body of an exported entry point and returns its status; a stop
// that escaped becomes -1, a failed allocation -5, anything else -1.
template <class Body>
int tet_guard_entry(Body &&body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const KernelStop &) {
    return -1;
  } catch (const std::bad_alloc &) {
    return -5;
  } catch (...) {
    return -1;
  }
}

#endif
