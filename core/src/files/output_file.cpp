#include "core/src/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/support/qv_memory.h"

namespace qv {

namespace {

std::atomic<unsigned> g_serial{0};

char *copy_text(const char *text) {
  const std::size_t n = std::strlen(text);
  char *copy = alloc_array<char>(static_cast<long long>(n) + 1);
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

std::FILE *OutputFile::open(const char *name) {
  discard();
  if (!name || !*name) {
    errno = EINVAL;
    return nullptr;
  }
  name_ = copy_text(name);
  if (!name_) return nullptr;
  struct stat info;
  if (::lstat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
    file_ = std::fopen(name, "wb");
    return file_;
  }
  // ".NAME.PID.SERIAL.part" in the folder of NAME: the same file system,
  // so that the rename is one step.
  const char *slash = std::strrchr(name, '/');
  const std::size_t folder = slash ? static_cast<std::size_t>(slash - name) + 1 : 0;
  const std::size_t size = std::strlen(name) + 48;
  temporary_ = alloc_array<char>(static_cast<long long>(size));
  if (!temporary_) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(temporary_, size, "%.*s.%s.%ld.%u.part", static_cast<int>(folder), name, name + folder,
                  static_cast<long>(::getpid()), g_serial.fetch_add(1));
    const int fd = ::open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    file_ = ::fdopen(fd, "wb");
    if (file_) return file_;
    ::close(fd);
    ::unlink(temporary_);
    break;
  }
  const int error = errno;
  quorvane_free(temporary_);
  temporary_ = nullptr;
  errno = error;
  return nullptr;
}

bool OutputFile::commit(bool whole) {
  if (!file_) {
    discard();
    return false;
  }
  const bool written = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  bool done = whole && written && closed;
  if (temporary_) {
    if (done && std::rename(temporary_, name_) != 0) done = false;
    if (!done) ::unlink(temporary_);
  }
  quorvane_free(temporary_);
  quorvane_free(name_);
  temporary_ = name_ = nullptr;
  return done;
}

void OutputFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (temporary_) ::unlink(temporary_);
  quorvane_free(temporary_);
  quorvane_free(name_);
  temporary_ = name_ = nullptr;
}

}  // namespace qv
