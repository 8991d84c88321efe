/*
 * Redirects standard output, alone or with standard error, into a scratch file and returns what
 * arrived there. The constructors keep duplicates of the original descriptors; finish() puts them
 * back before it reads the file. The destructors call finish() as well, so a capture left open
 * still ends with its scope.
 */
#include "testing/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv_test {

namespace {

// An unnamed scratch file the captured descriptors write to.
int scratch_file() {
  char name[] = "capture-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("cannot create capture file");
  // The file loses its name at once but lives until its last descriptor closes.
  unlink(name);
  return fd;
}

// What the scratch file holds; the file is closed.
std::string read_and_close(int &fd) {
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fd);
  fd = -1;
  return out;
}

}  // namespace

StdoutCapture::StdoutCapture() {
  // Text buffered earlier must leave now, or it would end up in the capture.
  std::fflush(stdout);
  file_fd_ = scratch_file();
  saved_fd_ = dup(STDOUT_FILENO);
  dup2(file_fd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() { finish(); }

std::string StdoutCapture::finish() {
  // A negative descriptor marks a finished capture, so a second call returns an empty string.
  if (saved_fd_ < 0) return {};
  std::fflush(stdout);
  dup2(saved_fd_, STDOUT_FILENO);
  close(saved_fd_);
  saved_fd_ = -1;
  return read_and_close(file_fd_);
}

OutputCapture::OutputCapture() {
  std::fflush(stdout);
  std::fflush(stderr);
  file_fd_ = scratch_file();
  saved_out_ = dup(STDOUT_FILENO);
  saved_err_ = dup(STDERR_FILENO);
  dup2(file_fd_, STDOUT_FILENO);
  // Both descriptors share one file offset, so neither stream overwrites the other.
  dup2(file_fd_, STDERR_FILENO);
}

OutputCapture::~OutputCapture() { finish(); }

std::string OutputCapture::finish() {
  if (saved_out_ < 0) return {};
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out_, STDOUT_FILENO);
  dup2(saved_err_, STDERR_FILENO);
  close(saved_out_);
  close(saved_err_);
  saved_out_ = saved_err_ = -1;
  return read_and_close(file_fd_);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qv_test
