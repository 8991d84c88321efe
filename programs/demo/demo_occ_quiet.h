#ifndef QV_DEMO_OCC_QUIET_H
#define QV_DEMO_OCC_QUIET_H

// Keeps Open CASCADE's own progress and diagnostic lines (its messenger
// writes them to std::cout) off the program's output while it lives. The
// program's own lines go through C stdio and are not affected.

#include <iostream>
#include <streambuf>

class demo_occ_quiet {
 public:
  demo_occ_quiet() : saved_(std::cout.rdbuf(&sink_)) {}
  ~demo_occ_quiet() {
    std::cout.rdbuf(saved_);
    std::cout.clear();
  }
  demo_occ_quiet(const demo_occ_quiet &) = delete;
  demo_occ_quiet &operator=(const demo_occ_quiet &) = delete;

 private:
  struct null_buffer : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
  };
  null_buffer sink_;
  std::streambuf *saved_;
};

#endif
