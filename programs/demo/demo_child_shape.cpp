#include "programs/demo/demo_child_shape.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <BinTools.hxx>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <utility>

#include "programs/common/cli_limits.h"
#include "programs/common/cli_options.h"
#include "programs/demo/demo_options.h"

namespace {

// Exit statuses of the child; any other status or a signal is a crash.
constexpr int kChildShapeSent = 0;
constexpr int kChildDeclined = 42;
constexpr int kChildShapeSentIncomplete = 43;

// Set in the child by its job.
bool g_child_incomplete = false;
double g_child_tolerance = 0.0;
std::vector<double> g_child_values;

// The pipe carries the tolerance and the count of values, then the values,
// in the machine's own bytes, ahead of the shape.
constexpr std::size_t kHeaderBytes = sizeof(double) + sizeof(std::uint64_t);
// Far more values than any job hands back.
constexpr std::uint64_t kMaxValues = std::uint64_t{1} << 24;

[[noreturn]] void child_exit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

bool is_end_signal(int number) {
  for (int s : kCliEndSignals)
    if (s == number) return true;
  return false;
}

// PARENT is the program's process, MASK its signal mask from before the
// fork (which held the end signals back).
[[noreturn]] void run_child(const std::function<TopoDS_Shape()> &job, int out, pid_t parent,
                            const sigset_t &mask) {
  // Nobody is left to read the shape once the program is gone, also when
  // it went before the request was made.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(kChildDeclined);
  // A fault ends the child by its signal, which the program reports;
  // handlers inherited from the program (a sanitizer's, a fuzzer's) would
  // report it as the program's own.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(fault, SIG_DFL);
  // A stack that runs out is said as such (the program's temporaries are
  // not the child's to remove); it declines the job.
  cli_catch_limits("qv-demo", kChildDeclined, nullptr);
  // An end signal to the whole group (Ctrl-C) is said once, by the
  // program: the child ends by it in silence. One the caller ignores stays
  // ignored.
  for (int end : kCliEndSignals) {
    struct sigaction now {};
    if (sigaction(end, nullptr, &now) == 0 && ((now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_IGN))
      signal(end, SIG_DFL);
  }
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  std::string bytes;
  try {
    const TopoDS_Shape shape = job();
    if (shape.IsNull()) child_exit(kChildDeclined);
    std::ostringstream stream(std::ios::binary);
    char header[kHeaderBytes];
    const std::uint64_t count = g_child_values.size();
    std::memcpy(header, &g_child_tolerance, sizeof(double));
    std::memcpy(header + sizeof(double), &count, sizeof count);
    stream.write(header, kHeaderBytes);
    if (count > 0)
      stream.write(reinterpret_cast<const char *>(g_child_values.data()),
                   static_cast<std::streamsize>(count * sizeof(double)));
    BinTools::Write(shape, stream);
    bytes = std::move(stream).str();
  } catch (const std::bad_alloc &) {
    demo_say("ERROR : not enough memory\n");
    child_exit(kChildDeclined);
  } catch (...) {
    // Standard_Failure and whatever else Open CASCADE raises.
    demo_say("ERROR : Open CASCADE failed\n");
    child_exit(kChildDeclined);
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(out, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) child_exit(kChildDeclined);
    sent += static_cast<std::size_t>(n);
  }
  child_exit(g_child_incomplete ? kChildShapeSentIncomplete : kChildShapeSent);
}

using steady = std::chrono::steady_clock;

enum class drained { complete, late, large };

// Reads the child's pipe to its end, or until the deadline or max_bytes.
drained drain(int in, std::string &bytes, steady::time_point deadline, std::size_t max_bytes) {
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    if (left <= 0) return drained::late;
    pollfd p{in, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
    if (ready < 0 && errno != EINTR) return drained::late;
    if (ready <= 0) continue;
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return drained::complete;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > max_bytes) return drained::large;
  }
}

// A pipe whose ends are both above standard error: with standard output
// closed the pipe could take its number, and the child's lines would mix
// with the shape.
bool make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i)
    if (ends[i] <= STDERR_FILENO) {
      const int moved = fcntl(ends[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      close(ends[i]);
      ends[i] = moved;
    }
  if (ends[0] >= 0 && ends[1] >= 0) return true;
  for (int i = 0; i < 2; ++i)
    if (ends[i] >= 0) close(ends[i]);
  return false;
}

}  // namespace

void demo_child_decline() { child_exit(kChildDeclined); }

void demo_child_mark_incomplete() { g_child_incomplete = true; }

void demo_child_set_tolerance(double tolerance) { g_child_tolerance = tolerance; }

void demo_child_set_values(std::vector<double> values) { g_child_values = std::move(values); }

demo_child_outcome demo_shape_from_child(const std::function<TopoDS_Shape()> &job, double seconds,
                                         std::size_t max_bytes) noexcept {
  demo_child_outcome outcome;
  int ends[2];
  if (!make_pipe(ends)) return outcome;
  std::fflush(nullptr);
  // The end signals held across the fork: none reaches the child before
  // it has put off the program's handlers.
  sigset_t ends_held, mask;
  sigemptyset(&ends_held);
  for (int s : kCliEndSignals) sigaddset(&ends_held, s);
  pthread_sigmask(SIG_BLOCK, &ends_held, &mask);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    run_child(job, ends[1], parent, mask);
  }
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return outcome;
  }
  close(ends[1]);

  const double limit = seconds > 0 ? seconds : 0.0;
  const auto deadline = steady::now() + std::chrono::milliseconds(static_cast<long long>(limit * 1000.0));
  std::string bytes;
  drained how = drained::late;
  try {
    how = drain(ends[0], bytes, deadline, max_bytes);
  } catch (...) {
    // No memory for the result: treated as too large.
    how = drained::large;
  }
  close(ends[0]);
  if (how != drained::complete) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The child ended by an end signal (sent to it alone): the run stops by
  // it, said once by the program's handler. One the program holds back
  // leaves it a crash of the child.
  if (WIFSIGNALED(status) && is_end_signal(WTERMSIG(status))) raise(WTERMSIG(status));
  if (how == drained::late) {
    outcome.end = demo_child_end::timed_out;
  } else if (how == drained::large) {
    outcome.end = demo_child_end::too_large;
  } else if (WIFSIGNALED(status)) {
    outcome.end = demo_child_end::crashed;
    outcome.code = WTERMSIG(status);
  } else if (!WIFEXITED(status)) {
    outcome.end = demo_child_end::abnormal;
  } else if (WEXITSTATUS(status) == kChildDeclined) {
    outcome.end = demo_child_end::declined;
  } else if (WEXITSTATUS(status) != kChildShapeSent && WEXITSTATUS(status) != kChildShapeSentIncomplete) {
    outcome.end = demo_child_end::abnormal;
    outcome.code = WEXITSTATUS(status);
  } else {
    outcome.incomplete = WEXITSTATUS(status) == kChildShapeSentIncomplete;
    try {
      std::uint64_t count = 0;
      if (bytes.size() > kHeaderBytes) {
        std::memcpy(&outcome.tolerance, bytes.data(), sizeof(double));
        std::memcpy(&count, bytes.data() + sizeof(double), sizeof count);
      }
      if (!std::isfinite(outcome.tolerance) || outcome.tolerance < 0.0) outcome.tolerance = 0.0;
      const std::size_t start = kHeaderBytes + static_cast<std::size_t>(count) * sizeof(double);
      if (count <= kMaxValues && bytes.size() > start) {
        outcome.values.resize(static_cast<std::size_t>(count));
        if (count > 0)
          std::memcpy(outcome.values.data(), bytes.data() + kHeaderBytes, outcome.values.size() * sizeof(double));
        std::istringstream stream(std::move(bytes), std::ios::binary);
        stream.seekg(static_cast<std::streamoff>(start));
        BinTools::Read(outcome.shape, stream);
      }
    } catch (...) {
      outcome.shape.Nullify();
    }
    outcome.end = outcome.shape.IsNull() ? demo_child_end::unreadable : demo_child_end::shape;
  }
  return outcome;
}
