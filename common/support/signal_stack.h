#ifndef QV_SIGNAL_STACK_H
#define QV_SIGNAL_STACK_H

// A signal stack of the calling thread's own while it lives, where the
// thread has none: a handler installed to run on one (SA_ONSTACK, a
// program's handler that names a stack overflow) then still runs once the
// thread's own stack is used up. Without such a handler it changes
// nothing. Its pages come from the system, as a thread's stack does, not
// from the allocation wrappers: a run's memory budget and the tests'
// allocation hooks never see it.

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

namespace qv {

class thread_signal_stack {
 public:
  thread_signal_stack() {
    stack_t now{};
    if (::sigaltstack(nullptr, &now) != 0 || !(now.ss_flags & SS_DISABLE)) return;
    void *pages = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    stack_t mine{};
    mine.ss_sp = pages;
    mine.ss_size = kSize;
    if (::sigaltstack(&mine, nullptr) == 0)
      pages_ = pages;
    else
      ::munmap(pages, kSize);
  }
  ~thread_signal_stack() {
    if (!pages_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(pages_, kSize);
  }
  thread_signal_stack(const thread_signal_stack &) = delete;
  thread_signal_stack &operator=(const thread_signal_stack &) = delete;

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  void *pages_ = nullptr;
};

}  // namespace qv

#endif
