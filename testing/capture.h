#ifndef QV_TEST_CAPTURE_H
#define QV_TEST_CAPTURE_H

#include <string>


namespace qv_test {

// Captures what is written to file descriptor 1 (stdio and raw writes alike)
// between construction and finish().
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;
  std::string finish();

 private:
  int saved_fd_ = -1;
  int file_fd_ = -1;
};

// Captures file descriptors 1 and 2 together, in the order of the writes
// (a writer that flushes standard output before writing to standard error
// keeps its lines in order), between construction and finish().
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture &) = delete;
  OutputCapture &operator=(const OutputCapture &) = delete;
  std::string finish();

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
  int file_fd_ = -1;
};

// The content of a file, or "" if it cannot be read.
std::string read_file(const std::string &path);

}  // namespace qv_test

#endif
