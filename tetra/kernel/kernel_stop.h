#ifndef QV_TETRA_KERNEL_STOP_H
#define QV_TETRA_KERNEL_STOP_H

// The kernel stop. A fatal kernel error ends the run of its session, never
// the process: tet_abort_run prints the end-of-run caution, marks record k
// failed (LERROR) and throws KernelStop. The stage body that called the
// kernel runs it through tet_run_kernel, which catches the stop; the status
// take then reports -1 to the stage. Every exported entry point that can
// reach the kernel runs its body through tet_guard_entry, so no exception
// ever crosses extern "C". KernelStop must never leave a worker thread:
// code run by the parallel-loop workers catches it and hands the failure
// back through the record.

#include <cstdint>
#include <new>
#include <utility>

struct KernelStop {
  std::int64_t slot;
};

// Ends the failed run of session k (the end-of-run caution, LERROR = 1).
[[noreturn]] void tet_abort_run(std::int64_t k);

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
