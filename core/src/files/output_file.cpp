#include "core/src/files/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/support/output_path.h"
#include "common/support/qv_memory.h"
#include "common/support/side_file.h"
#include "quorvane/run_files.h"
#include "quorvane/unfinished_files.h"

namespace qv {

// The descriptor a stream writes to, and the first failure of the system
// met on it (a write, a seek or the close), kept for the message.
struct OutputSink {
  int fd;
  int error;
};

namespace {

// The private folders of the libraries' outside tools, with the child
// working in each (0 none), in fixed slots (0 free, 1 being filled, 2
// live) that a signal handler reads without a lock.
constexpr int kFolders = 8;
struct FolderSlot {
  std::atomic<int> state;
  std::atomic<int> child;
  char path[kOutputPathSize];
};
FolderSlot g_folders[kFolders];

// Async-signal-safe: the folder's files (no subfolder is made there), then
// the folder.
void remove_folder(const char *path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
        const char *name = entry->d_name;
        const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dots) ::unlinkat(fd, name, 0);
        at += entry->d_reclen;
      }
    }
    ::close(fd);
  }
  ::rmdir(path);
}

char *copy_text(const char *text, std::size_t n) {
  char *copy = alloc_array<char>(static_cast<long long>(n) + 1);
  if (copy) {
    std::memcpy(copy, text, n);
    copy[n] = '\0';
  }
  return copy;
}

char *copy_text(const char *text) { return copy_text(text, std::strlen(text)); }

// "NAME: REASON" for failure().
char *failure_text(const char *name, const char *reason) {
  const std::size_t n = std::strlen(name), k = std::strlen(reason);
  char *text = alloc_array<char>(static_cast<long long>(n + k) + 3);
  if (text) std::snprintf(text, n + k + 3, "%s: %s", name, reason);
  return text;
}

// A write past the file size limit only fails (common/support/side_file.h).
ssize_t sink_write(void *cookie, const char *data, std::size_t size) {
  auto *sink = static_cast<OutputSink *>(cookie);
  const std::size_t done = write_holding_size_signal(sink->fd, data, size, &sink->error);
  return done == 0 && size > 0 ? -1 : static_cast<ssize_t>(done);
}

int sink_seek(void *cookie, off64_t *offset, int whence) {
  auto *sink = static_cast<OutputSink *>(cookie);
  const off64_t at = ::lseek64(sink->fd, *offset, whence);
  if (at < 0) {
    if (sink->error == 0) sink->error = errno;
    return -1;
  }
  *offset = at;
  return 0;
}

int sink_close(void *cookie) {
  auto *sink = static_cast<OutputSink *>(cookie);
  const int fd = sink->fd;
  sink->fd = -1;
  if (fd >= 0 && ::close(fd) != 0) {
    if (sink->error == 0) sink->error = errno;
    return -1;
  }
  return 0;
}

}  // namespace

std::FILE *OutputFile::open(const char *name) {
  discard();
  if (!name || !*name) {
    errno = EINVAL;
    return nullptr;
  }
  shown_ = copy_text(name);
  if (!shown_) return nullptr;
  output_place place;
  if (!resolve_output(name, place)) {
    char why[2 * kOutputPathSize];
    describe_output_fault(place, why, sizeof why);
    failure_ = failure_text(name, why);
    errno = place.error;
    return nullptr;
  }
  // In a program's run (its outputs named before anything is read, each
  // written by that name), never over a file the run has read, whatever
  // name reached it, and an output only by the name it was given: what
  // else lands there is a dump, which would replace an input or be written
  // into an output before it is replaced.
  char clash[2 * kOutputPathSize];
  const int role = run_file_at(place, clash, sizeof clash);
  if (role == QUORVANE_RUN_FILE_INPUT || (role == QUORVANE_RUN_FILE_OUTPUT && !run_output_name(name))) {
    failure_ = failure_text(name, clash);
    errno = EPERM;
    return nullptr;
  }
  // The folder is held open: the temporary is created, renamed and, on a
  // signal, removed in it by its own name, whatever the length of the path.
  char folder[kOutputPathSize];
  if (place.name_at == 0) {
    std::strcpy(folder, ".");
  } else {
    std::memcpy(folder, place.target, place.name_at);
    folder[place.name_at] = '\0';
  }
  final_ = copy_text(place.target + place.name_at);
  sink_ = alloc_array<OutputSink>(1);
  if (!final_ || !sink_) {
    errno = ENOMEM;
    return nullptr;
  }
  sink_->fd = -1;
  auto fail = [&](int error) -> std::FILE * {
    failure_ = failure_text(name, std::strerror(error));
    errno = error;
    return nullptr;
  };
  const int dir = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(errno);
  folder_ = dir + 1;
  // The new file keeps the permissions of the one it replaces.
  struct stat info;
  const bool replaces = ::fstatat(dir, final_, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
  char temporary[kFileNameSize];
  // No signal between the file's creation and its entry in the table: a
  // handler that ends the process then would leave the file behind.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  int fd = -1, error = 0;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary_file_name(temporary, final_);
    fd = ::openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    error = fd < 0 ? errno : 0;
    if (fd < 0 && error != EEXIST) break;
  }
  if (fd >= 0) {
    temporary_ = copy_text(temporary);
    if (!temporary_) error = ENOMEM;
  }
  if (fd >= 0 && temporary_) {
    if (replaces) ::fchmod(fd, info.st_mode & 07777);
    sink_->fd = fd;
    static const cookie_io_functions_t kSink{nullptr, sink_write, sink_seek, sink_close};
    file_ = ::fopencookie(sink_, "wb", kSink);
    if (file_) {
      // Named where every library's temporaries are, for the end signals.
      slot_ = quorvane_run_temporary_note(dir, temporary_);
    } else {
      error = errno;
      sink_->fd = -1;
    }
  }
  if (!file_ && fd >= 0) {
    ::close(fd);
    ::unlinkat(dir, temporary, 0);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!file_) return fail(error);
  return file_;
}

bool OutputFile::complete() {
  if (!file_) return completed_;
  const bool written = std::ferror(file_) == 0 && std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  completed_ = written && closed && sink_->error == 0;
  if (!completed_ && shown_ && !failure_ && sink_->error != 0)
    failure_ = failure_text(shown_, std::strerror(sink_->error));
  return completed_;
}

bool OutputFile::commit(bool whole) {
  if (!file_ && !completed_) {
    discard();
    return false;
  }
  bool done = complete() && whole;
  const int dir = folder_ - 1;
  if (done && ::renameat(dir, temporary_, dir, final_) != 0) {
    if (shown_ && !failure_) failure_ = failure_text(shown_, std::strerror(errno));
    done = false;
  }
  if (!done) ::unlinkat(dir, temporary_, 0);
  quorvane_run_temporary_forget(slot_);
  slot_ = 0;
  ::close(dir);
  folder_ = 0;
  completed_ = false;
  quorvane_free(temporary_);
  quorvane_free(final_);
  quorvane_free(sink_);
  temporary_ = final_ = nullptr;
  sink_ = nullptr;
  return done;
}

void OutputFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  completed_ = false;
  if (folder_ > 0 && temporary_) ::unlinkat(folder_ - 1, temporary_, 0);
  quorvane_run_temporary_forget(slot_);
  slot_ = 0;
  if (folder_ > 0) ::close(folder_ - 1);
  folder_ = 0;
  quorvane_free(temporary_);
  quorvane_free(final_);
  quorvane_free(shown_);
  quorvane_free(failure_);
  quorvane_free(sink_);
  temporary_ = final_ = shown_ = failure_ = nullptr;
  sink_ = nullptr;
}

}  // namespace qv

extern "C" void quorvane_remove_unfinished_files(void) {
  quorvane_run_temporaries_remove();
  for (qv::FolderSlot &slot : qv::g_folders) {
    if (slot.state.load(std::memory_order_acquire) != 2) continue;
    // The child first, so that it writes nothing more there: ended for
    // certain, and waited for (another thread may have reaped it already).
    const int child = slot.child.load(std::memory_order_acquire);
    if (child > 0 && ::kill(child, SIGKILL) == 0) ::waitpid(child, nullptr, 0);
    qv::remove_folder(slot.path);
  }
}

extern "C" int quorvane_track_unfinished_folder(const char *path) {
  if (!path || path[0] != '/' || std::strlen(path) >= qv::kOutputPathSize) return 0;
  for (int i = 0; i < qv::kFolders; ++i) {
    int expected = 0;
    qv::FolderSlot &slot = qv::g_folders[i];
    if (slot.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      std::strcpy(slot.path, path);
      slot.child.store(0, std::memory_order_release);
      slot.state.store(2, std::memory_order_release);
      return i + 1;
    }
  }
  return 0;
}

extern "C" void quorvane_set_unfinished_folder_child(int handle, int child) {
  if (handle > 0 && handle <= qv::kFolders) qv::g_folders[handle - 1].child.store(child, std::memory_order_release);
}

extern "C" void quorvane_untrack_unfinished_folder(int handle) {
  if (handle <= 0 || handle > qv::kFolders) return;
  qv::g_folders[handle - 1].child.store(0, std::memory_order_release);
  qv::g_folders[handle - 1].state.store(0, std::memory_order_release);
}

extern "C" quorvane_status_t quorvane_write_whole_file(const char *name, quorvane_file_writer_fn write,
                                                       void *user_data, char *failure, size_t size) {
  if (failure && size) failure[0] = '\0';
  qv::OutputFileGuard out;
  std::FILE *file = write ? out.file.open(name) : nullptr;
  const bool whole = file && write(file, user_data) == 0 && out.file.commit();
  if (!whole && failure && size && out.file.failure()) std::snprintf(failure, size, "%s", out.file.failure());
  return whole ? 0 : -1;
}
