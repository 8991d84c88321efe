#ifndef QV_HEX_ERRORS_H
#define QV_HEX_ERRORS_H

// The error catalogue and the fatal exit of the hexa kernel. A step that
// cannot go on fills the kernel's error context and calls hex_fatal_error:
// the catalogue text is sent with the status as code and a hex_stop is
// thrown, caught by the run driver (hex_guard_run), which fails the
// compute. -4002361 is reported and returns to its caller.

#include <cstddef>
#include <cstdint>
#include <utility>

struct hex_kernel;

// Thrown by hex_fatal_error; private to the library.
struct hex_stop {
  int status;
};

constexpr int kHexIncoherentSeeds = -4002361;
constexpr int kHexLostSubdomain = -4002362;  // a subdomain record's reference on no hexahedron
constexpr int kHexInterrupted = -4005007;  // the interrupt callback asked the run to stop
constexpr int kHexNotFiniteVertex = -4002211;  // a coordinate that is not a finite number

// Sends the catalogue text of `status` and leaves the run (except -4002361).
void hex_fatal_error(hex_kernel *kernel, int status);
// For bodies run on workers: fills error_int 0..n-1 and raises, one worker
// at a time; the stop travels to the launching thread through plp_launch.
[[noreturn]] void hex_raise_from_worker(hex_kernel *kernel, int status, const std::int64_t *ints, int n);

// On the run's thread: asks the interrupt callback and, told to stop,
// sends -4005007 and leaves the run (no mesh). Between stages and every
// bounded amount of work in the long ones.
void hex_stop_if_interrupted(hex_kernel *kernel);
// Counts `work` items done since the last poll and asks every kHexPollEvery.
constexpr std::int64_t kHexPollEvery = 4096;
inline void hex_poll_every(hex_kernel *kernel, std::int64_t &work) {
  if (++work < kHexPollEvery) return;
  work = 0;
  hex_stop_if_interrupted(kernel);
}

// The catalogue text of `status` with the kernel's error context, cut at
// size - 1 characters (tests and the fatal exit).
void hex_compose_error(const hex_kernel *kernel, int status, char *text, std::size_t size);
// A byte count in readable units: "%d bytes", "%.3f KB", "%.3f MB", "%.3f GB".
char *hex_format_bytes(char *text, std::size_t size, double bytes);

// Runs `body` as a run of the kernel: a stop raised inside ends it with
// the stop's status; returns 0 otherwise.
template <class Body>
int hex_guard_run(hex_kernel *kernel, Body &&body);

#include "hexa/kernel/records/hex_kernel.h"

template <class Body>
int hex_guard_run(hex_kernel *kernel, Body &&body) {
  const std::int32_t outer = kernel->run_active;
  kernel->run_active = 1;
  try {
    std::forward<Body>(body)();
  } catch (const hex_stop &stop) {
    kernel->run_active = outer;
    return stop.status;
  }
  kernel->run_active = outer;
  return 0;
}

#endif
