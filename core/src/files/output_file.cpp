#include "core/src/files/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/unfinished_files.h"

namespace qv {

namespace {

std::atomic<unsigned> g_serial{0};

// The temporaries being written, for a signal handler to remove: copies of
// their names in fixed slots (0 free, 1 being filled, 2 live), so that the
// handler reads no memory a thread may free. A write beyond the slots is
// still whole or nothing, only not removed on a signal.
constexpr int kSlots = 64;
constexpr std::size_t kSlotName = 1100;  // longest name of a keyword file and its suffix
struct Slot {
  std::atomic<int> state;
  char name[kSlotName];
};
Slot g_slots[kSlots];

int track(const char *name) {
  if (std::strlen(name) >= kSlotName) return 0;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (g_slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      std::strcpy(g_slots[i].name, name);
      g_slots[i].state.store(2, std::memory_order_release);
      return i + 1;
    }
  }
  return 0;
}

void untrack(int slot) {
  if (slot > 0) g_slots[slot - 1].state.store(0, std::memory_order_release);
}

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
  // No signal between the file's creation and its entry in the table: a
  // handler that ends the process then would leave the file behind.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(temporary_, size, "%.*s.%s.%ld.%u.part", static_cast<int>(folder), name, name + folder,
                  static_cast<long>(::getpid()), g_serial.fetch_add(1));
    const int fd = ::open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    file_ = ::fdopen(fd, "wb");
    if (file_) {
      slot_ = track(temporary_);
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      return file_;
    }
    error = errno;
    ::close(fd);
    ::unlink(temporary_);
    break;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
  untrack(slot_);
  slot_ = 0;
  quorvane_free(temporary_);
  quorvane_free(name_);
  temporary_ = name_ = nullptr;
  return done;
}

void OutputFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (temporary_) ::unlink(temporary_);
  untrack(slot_);
  slot_ = 0;
  quorvane_free(temporary_);
  quorvane_free(name_);
  temporary_ = name_ = nullptr;
}

}  // namespace qv

extern "C" void quorvane_remove_unfinished_files(void) {
  for (qv::Slot &slot : qv::g_slots)
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.name);
}
