#ifndef QV_PLEXURA_XOSHARE_TOKENS_H
#define QV_PLEXURA_XOSHARE_TOKENS_H

// Reading the older path's text files, which are outside input: blank-
// separated tokens checked as integers in a range, finite reals or words
// that fit their buffer, counts checked against what the file can still
// hold, and zeroed arrays sized in 64 bits.

#include <cstdint>
#include <cstdio>

#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xow.h"

class xo_tokens {
 public:
  // With `owns`, the stream is closed with the reader.
  explicit xo_tokens(std::FILE *file, bool owns = false) : file_(file), owns_(owns) {}
  ~xo_tokens() { close(); }
  xo_tokens(const xo_tokens &) = delete;
  xo_tokens &operator=(const xo_tokens &) = delete;

  // The next token into out; false at the end or when it has capacity
  // characters or more (*too_long then tells so).
  bool word(char *out, std::size_t capacity, bool *too_long = nullptr);
  bool integer(long long low, long long high, std::int32_t &out);
  bool real(double &out);
  // Whether `count` items of at least `bytes` characters each can still
  // follow in a regular file (other streams: always).
  bool plausible(long long count, long long bytes) const;
  // The rest of the current line is dropped.
  void skip_line();
  std::FILE *file() const { return file_; }
  void close() {
    if (owns_ && file_) std::fclose(file_);
    file_ = nullptr;
  }

 private:
  bool token();
  std::FILE *file_;
  bool owns_;
  char text_[128] = {};
  std::size_t length_ = 0;
};

// The head of a ".ms" file: its kind word (shorter than `capacity`), vertex
// and face counts within 0..INT_MAX / 8 and the subdomain count. 0 read, 1
// no kind word that fits, 2 counts that do not convert.
int xo_read_ms_header(xo_tokens &in, char *element, std::size_t capacity, std::int32_t &np, std::int32_t &nf,
                      std::int32_t &nsd);

// A zeroed array of n T through the wrappers; status 2 with
// "malloc failed: name[n]" of `unit` when n is negative or memory is short.
template <class T>
T *xo_alloc(xow *w, const char *unit, long long n, const char *name) {
  T *p = n >= 0 ? qv::alloc_array<T>(n) : nullptr;
  if (!p) xo_raise_error(w, unit, __LINE__, 2, "malloc failed: %s[%lld]\n", name, n);
  return p;
}

#endif
