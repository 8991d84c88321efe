#include "programs/common/cli_limits.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>


namespace {

// Prepared before any fault: the handler only writes it.
char g_overflow_line[320];
std::size_t g_overflow_length = 0;
int g_overflow_status = 1;
void (*g_remove)() = nullptr;
struct sigaction g_fault_before {};
bool g_fault_caught = false;
std::atomic<bool> g_overflow_said{false};

// The main thread's signal stack; a page of the handler's own and room for
// the removal of the temporaries.
alignas(64) char g_main_signal_stack[64 * 1024];

// An overflow faults just below the stack pointer that crossed the stack's
// end (a push, a probe of -fstack-clash-protection), or above it within a
// frame the pointer moved past that end in one step. Below the pointer a
// call's red zone and a probe's stride are within a page or two; above it
// a frame of locals of several pages.
constexpr std::uintptr_t kBelowPointer = 64 * 1024;
constexpr std::uintptr_t kAbovePointer = 1024 * 1024;

// Where no stack pointer can be read from the context: the main thread's
// lowest address at its limit, taken when the handler is installed.
std::uintptr_t g_main_stack_end = 0;

std::uintptr_t interrupted_stack_pointer(void *context) {
  const auto *uc = static_cast<const ucontext_t *>(context);
  if (!uc) return 0;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#else
  return 0;
#endif
}

bool is_stack_overflow(const siginfo_t *info, void *context) {
  // A fault of the thread itself at an address with no page, or a guard page.
  if (info->si_code != SEGV_MAPERR && info->si_code != SEGV_ACCERR) return false;
  const auto fault = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t pointer = interrupted_stack_pointer(context);
  if (pointer != 0) return fault <= pointer + kAbovePointer && fault + kBelowPointer >= pointer;
  return g_main_stack_end != 0 && fault < g_main_stack_end + kBelowPointer && fault + kAbovePointer >= g_main_stack_end;
}

extern "C" void on_fault(int number, siginfo_t *info, void *context) {
  const int saved = errno;
  // A write under way leaves no temporary behind, whatever the fault.
  if (g_remove) g_remove();
  if (info && is_stack_overflow(info, context)) {
    // Threads that overflow together say it once: the first ends the
    // process, the others wait for that.
    if (g_overflow_said.exchange(true))
      for (;;) ::pause();
    const ssize_t written = ::write(2, g_overflow_line, g_overflow_length);
    (void)written;
    ::_exit(g_overflow_status);
  }
  // Not an overflow: the handler there before takes the fault, which comes
  // again once this one returns; a signal sent by a process is sent again.
  ::sigaction(number, &g_fault_before, nullptr);
  if (!info || info->si_code <= 0) ::raise(number);
  errno = saved;
}

// Standard output's reader gone: the run ends as the default would, its
// temporaries removed first.
extern "C" void on_broken_pipe(int number) {
  if (g_remove) g_remove();
  ::signal(number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(number);
}

bool pipe_at(void (*handler)(int)) {
  struct sigaction now {};
  return ::sigaction(SIGPIPE, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == handler;
}

void prepare_overflow_line(const char *program) {
  char limit[64] = "unlimited";
  rlimit stack{};
  if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
    std::snprintf(limit, sizeof limit, "%llu KB", static_cast<unsigned long long>(stack.rlim_cur / 1024));
  std::snprintf(g_overflow_line, sizeof g_overflow_line,
                "%s: not enough stack: the run stops (the stack's limit, ulimit -s, is %s)\n", program, limit);
  g_overflow_length = std::strlen(g_overflow_line);
  if (stack.rlim_cur != RLIM_INFINITY) {
    char here = 0;
    const auto top = reinterpret_cast<std::uintptr_t>(&here);
    g_main_stack_end = top > stack.rlim_cur ? top - static_cast<std::uintptr_t>(stack.rlim_cur) : 0;
  }
}

}  // namespace

void cli_catch_limits(const char *program, int status, void (*remove)()) {
  prepare_overflow_line(program);
  g_overflow_status = status;
  g_remove = remove;
  stack_t alternate{};
  alternate.ss_sp = g_main_signal_stack;
  alternate.ss_size = sizeof g_main_signal_stack;
  stack_t before{};
  // A signal stack the caller set up stays.
  if (::sigaltstack(nullptr, &before) == 0 && (before.ss_flags & SS_DISABLE)) ::sigaltstack(&alternate, nullptr);
  struct sigaction caught {};
  caught.sa_sigaction = on_fault;
  sigemptyset(&caught.sa_mask);
  caught.sa_flags = SA_SIGINFO | SA_ONSTACK;
  struct sigaction before_fault {};
  if (::sigaction(SIGSEGV, nullptr, &before_fault) != 0) return;
  // Installed twice (a program that forks a child, say): the first one's
  // predecessor stays the one a fault is left to.
  if (!g_fault_caught || before_fault.sa_sigaction != on_fault) g_fault_before = before_fault;
  if (::sigaction(SIGSEGV, &caught, nullptr) == 0) g_fault_caught = true;
  // A SIGPIPE the caller ignores stays ignored; one it handles, its own.
  if (pipe_at(SIG_DFL)) ::signal(SIGPIPE, on_broken_pipe);
}

void cli_hold_broken_pipe() {
  if (pipe_at(SIG_DFL) || pipe_at(on_broken_pipe)) ::signal(SIGPIPE, SIG_IGN);
}

void cli_say_no_memory(const char *program, const char *what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: not enough memory%s%s: nothing written\n", program, what && *what ? " " : "",
               what ? what : "");
  std::fflush(stderr);
}

int cli_guarded_run(const char *program, int failed, const std::function<int()> &body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    cli_say_no_memory(program, "");
  } catch (const std::exception &e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: an internal error stops the run: %s\n", program, e.what());
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: an internal error stops the run\n", program);
  }
  return failed;
}
