#ifndef QV_CLEANER_CLN_ERROR_H
#define QV_CLEANER_CLN_ERROR_H

// The text failure that ends a cleaning run ("not enough memory",
// "debug_return", "early terminate at step: ..."). Only the exported
// functions catch it. The text is a bounded copy owned by the failure, so
// it stays valid while the handler uses it.

#include <cstddef>
#include <cstring>
#include <exception>

struct cln_error : std::exception {
  static constexpr std::size_t kTextSize = 352;
  char text[kTextSize] = "";

  cln_error(const char *first, const char *second = nullptr) {
    append(first);
    append(second);
  }
  const char *what() const noexcept override { return text; }

 private:
  void append(const char *part) {
    if (!part) return;
    std::size_t used = std::strlen(text);
    while (*part && used + 1 < kTextSize) text[used++] = *part++;
    text[used] = '\0';
  }
};

inline constexpr const char *kClnNoMemory = "not enough memory";

[[noreturn]] inline void cln_raise(const char *text, const char *more = nullptr) { throw cln_error(text, more); }

#endif
