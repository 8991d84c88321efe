#ifndef QV_SIDE_FILE_H
#define QV_SIDE_FILE_H

// The files a run writes beside its results (debug copies and dumps,
// reports, error files) under the output rule of output_path.h: the name
// followed through its links, a folder, pipe or device refused at once
// (never opened, so never waited on), and the data in a new file beside the
// target that takes its name and keeps its mode. What the name reached
// before (another name of an input, say) is never written.
//
// A whole file takes the name when it is closed with everything written (a
// failed write leaves the old file as it was and removes the new one). A
// live file (a debug copy read while the run goes on) takes the name at
// once and is written in place from then on. Opened in "a", the new file
// starts with what the old one held. A write past the file size limit
// fails as on a full disk: SIGXFSZ is held back for it.
//
// The new file is named, from the moment it is made until it takes the
// name or goes, among the run's temporaries (quorvane_run_temporary_note),
// which a program's end-signal handler removes.
//
// Header-only (every library takes its own hidden copy). The core's writers
// share the write and the temporary's name (core/src/files/output_file.cpp).

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "common/support/output_path.h"

namespace qv {

// SIGXFSZ held back for a scope: a write that crosses the file size limit
// then fails (EFBIG) instead of ending the process. A caller that blocks it
// itself keeps it pending.
class size_signal_hold {
 public:
  size_signal_hold() {
    sigemptyset(&xfsz_);
    sigaddset(&xfsz_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &xfsz_, &before_);
  }
  ~size_signal_hold() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  size_signal_hold(const size_signal_hold &) = delete;
  size_signal_hold &operator=(const size_signal_hold &) = delete;
  // True when the signal came in the scope: it is taken back.
  bool take_back() {
    if (sigismember(&before_, SIGXFSZ)) return false;
    sigset_t pending;
    if (sigpending(&pending) != 0 || !sigismember(&pending, SIGXFSZ)) return false;
    const timespec now{0, 0};
    while (sigtimedwait(&xfsz_, nullptr, &now) < 0 && errno == EINTR) {
    }
    return true;
  }

 private:
  sigset_t xfsz_, before_;
};

// Writes SIZE bytes to FD; the bytes written, SIGXFSZ held back around the
// write, so that a write past the limit only fails and the caller cleans up.
// The first failure goes to *ERROR (when it holds 0) and errno.
inline std::size_t write_holding_size_signal(int fd, const char *data, std::size_t size, int *error) {
  std::size_t done = 0;
  int failure = 0;
  {
    size_signal_hold hold;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        failure = n < 0 ? errno : EIO;
        break;
      }
    }
    if (failure == EFBIG) hold.take_back();
  }
  if (failure != 0) {
    if (*error == 0) *error = failure;
    errno = failure;
  }
  return done;
}

// Room for a file's own name with its terminating zero.
inline constexpr std::size_t kFileNameSize = NAME_MAX + 1;

// The name of a temporary beside FINAL: ".FINAL.PID.SERIAL.part", FINAL cut
// short so that the whole stays within a file name's limit.
inline void temporary_file_name(char (&out)[kFileNameSize], const char *final_name) {
  static std::atomic<unsigned> serial{0};
  char tail[48];
  std::snprintf(tail, sizeof tail, ".%ld.%u.part", static_cast<long>(::getpid()), serial.fetch_add(1));
  const std::size_t room = sizeof out - 2 - std::strlen(tail);
  std::snprintf(out, sizeof out, ".%.*s%s", static_cast<int>(room), final_name, tail);
}

namespace side_file_detail {

struct Sink {
  int fd;
  int error;   // the first failure met, for the close
  int folder;  // the target's folder; -1 once the file holds its name
  int noted;   // the temporary's handle among the run's, 0 for none
  char temporary[kFileNameSize];
  char final_name[kFileNameSize];
};

// The temporary gone or renamed: no longer the end signals' to remove, and
// its folder closed.
inline void close_folder(Sink *sink) {
  quorvane_run_temporary_forget(sink->noted);
  sink->noted = 0;
  ::close(sink->folder);
  sink->folder = -1;
}

inline ssize_t sink_read(void *cookie, char *data, std::size_t size) {
  auto *sink = static_cast<Sink *>(cookie);
  ssize_t n;
  do n = ::read(sink->fd, data, size);
  while (n < 0 && errno == EINTR);
  return n;
}

inline ssize_t sink_write(void *cookie, const char *data, std::size_t size) {
  auto *sink = static_cast<Sink *>(cookie);
  const std::size_t done = write_holding_size_signal(sink->fd, data, size, &sink->error);
  return done == 0 && size > 0 ? -1 : static_cast<ssize_t>(done);
}

inline int sink_seek(void *cookie, off64_t *offset, int whence) {
  auto *sink = static_cast<Sink *>(cookie);
  const off64_t at = ::lseek64(sink->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

// Takes the name for the temporary: false (the temporary removed) when the
// rename fails.
inline bool take_name(Sink *sink) {
  const bool moved = ::renameat(sink->folder, sink->temporary, sink->folder, sink->final_name) == 0;
  if (!moved) {
    if (sink->error == 0) sink->error = errno;
    ::unlinkat(sink->folder, sink->temporary, 0);
  }
  close_folder(sink);
  return moved;
}

inline int sink_close(void *cookie) {
  auto *sink = static_cast<Sink *>(cookie);
  if (::close(sink->fd) != 0 && sink->error == 0) sink->error = errno;
  if (sink->folder >= 0) {
    if (sink->error == 0)
      take_name(sink);
    else {
      ::unlinkat(sink->folder, sink->temporary, 0);
      close_folder(sink);
    }
  }
  const int error = sink->error;
  std::free(sink);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

// Copies what FROM holds to TO; false on a failure.
inline bool copy_contents(int from, int to, int *error) {
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    if (n == 0) return true;
    const std::size_t size = static_cast<std::size_t>(n);
    if (write_holding_size_signal(to, buffer, size, error) != size) return false;
  }
}

}  // namespace side_file_detail

// How a side file takes its name: when closed whole, or at once.
enum class side_file_kind { whole, live };
// Whether a symbolic link is followed to the file it names (the rule), or
// refused where a planted link must never be written through.
enum class side_file_links { follow, refuse };

// Opens NAME with a stdio mode ("w" or "a", with an optional '+' and 'b');
// an "r" mode opens a regular file for reading only. Null when it cannot,
// with errno set and, when WHY is given, the end of a sentence "cannot
// write NAME: ..." in it.
inline std::FILE *open_side_file(const char *name, const char *mode, side_file_kind kind,
                                 side_file_links links = side_file_links::follow, char *why = nullptr,
                                 std::size_t why_size = 0) {
  namespace d = side_file_detail;
  auto refuse = [&](int error, const char *text) -> std::FILE * {
    if (why && why_size) std::snprintf(why, why_size, "%s", text ? text : std::strerror(error));
    errno = error;
    return nullptr;
  };
  if (!name || !mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return refuse(EINVAL, nullptr);
  const bool plus = std::strchr(mode + 1, '+') != nullptr;
  struct stat seen;
  if (links == side_file_links::refuse && ::lstat(name, &seen) == 0 && S_ISLNK(seen.st_mode))
    return refuse(ELOOP, "it is a symbolic link");
  if (mode[0] == 'r') {
    const int fd = ::open(name, (plus ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0) return refuse(errno, nullptr);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return refuse(EINVAL, "it is not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *file = ::fdopen(fd, mode);
    if (!file) ::close(fd);
    return file;
  }
  output_place place;
  if (!resolve_output(name, place)) {
    char text[2 * kOutputPathSize];
    describe_output_fault(place, text, sizeof text);
    return refuse(place.error, text);
  }
  if (std::strlen(place.target + place.name_at) >= kFileNameSize) return refuse(ENAMETOOLONG, nullptr);
  // None of the run's inputs and outputs, whatever name reached it.
  char clash[2 * kOutputPathSize];
  if (run_file_at(place, clash, sizeof clash) != QUORVANE_RUN_FILE_NONE) return refuse(EPERM, clash);
  char folder[kOutputPathSize];
  output_path_detail::folder_of(place, folder);
  // Held beside the stream the C library allocates for it, as fopen's own
  // state is: a file opened or not, never a failed allocation of the caller.
  auto *sink = static_cast<d::Sink *>(std::calloc(1, sizeof(d::Sink)));
  if (!sink) return refuse(ENOMEM, nullptr);
  std::strcpy(sink->final_name, place.target + place.name_at);
  sink->folder = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (sink->folder < 0) {
    const int error = errno;
    std::free(sink);
    return refuse(error, nullptr);
  }
  // What stands there: its mode, and for "a" its lines, carried over.
  struct stat info;
  const bool stands = ::fstatat(sink->folder, sink->final_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
  const bool replaces = stands && S_ISREG(info.st_mode);
  int error = stands && !replaces ? EINVAL : 0;
  const int old = replaces && mode[0] == 'a'
                      ? ::openat(sink->folder, sink->final_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)
                      : -1;
  if (replaces && mode[0] == 'a' && old < 0) error = errno;
  sink->fd = -1;
  {
    // No signal between the file's making and its naming for the handler.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    for (int attempt = 0; attempt < 100 && sink->fd < 0 && error == 0; ++attempt) {
      temporary_file_name(sink->temporary, sink->final_name);
      sink->fd = ::openat(sink->folder, sink->temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (sink->fd < 0 && errno != EEXIST) error = errno;
    }
    if (sink->fd >= 0) sink->noted = quorvane_run_temporary_note(sink->folder, sink->temporary);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  if (sink->fd < 0 && error == 0) error = EEXIST;
  if (sink->fd >= 0) {
    if (replaces) ::fchmod(sink->fd, info.st_mode & 07777);
    if (replaces && mode[0] == 'a') d::copy_contents(old, sink->fd, &error);
    if (error == 0 && kind == side_file_kind::live && !d::take_name(sink)) error = sink->error;
  }
  if (old >= 0) ::close(old);
  std::FILE *file = nullptr;
  if (error == 0) {
    static const cookie_io_functions_t kSink{d::sink_read, d::sink_write, d::sink_seek, d::sink_close};
    file = ::fopencookie(sink, mode, kSink);
    if (!file) error = errno ? errno : ENOMEM;
  }
  if (file) return file;
  if (sink->fd >= 0) ::close(sink->fd);
  if (sink->folder >= 0) {
    ::unlinkat(sink->folder, sink->temporary, 0);
    d::close_folder(sink);
  }
  std::free(sink);
  return refuse(error, error == EINVAL ? "it is not a regular file" : nullptr);
}

// Why NAME cannot take a side file, as the end of a sentence "cannot write
// NAME: ..." in TEXT: a place the rule refuses, or a file of the run (an
// input or an output, whatever name reaches it). False when it can: for a
// writer that must know before its run starts (a dump written through the
// core's writer, which refuses only inputs).
inline bool side_file_refused(const char *name, char *text, std::size_t size) {
  output_place place;
  if (!resolve_output(name, place)) {
    describe_output_fault(place, text, size);
    return true;
  }
  return run_file_at(place, text, size) != QUORVANE_RUN_FILE_NONE;
}

// True when NAME reaches one of the run's inputs or outputs, with "it is the
// input in.mesh" in TEXT: for a file read and written in place (a scratch
// unit of the patch mesher), which the side-file opener cannot take.
inline bool run_file_reached(const char *name, char *text, std::size_t size) {
  output_place place;
  return resolve_output(name, place) && run_file_at(place, text, size) != QUORVANE_RUN_FILE_NONE;
}

// What a program checks, before it reads anything, of a file its run will
// write beside its outputs: none of its inputs, none of its outputs (by
// device and inode, through links, null names skipped), and writable under
// the rule. False with the sentence in TEXT ("Vol_fuites.txt is the input
// in.mesh", "cannot write F: it is not a regular file ...").
inline bool side_file_accepted(const char *name, std::initializer_list<const char *> inputs,
                               std::initializer_list<const char *> outputs, char *text, std::size_t size) {
  for (const char *input : inputs)
    if (input && same_file(name, input)) {
      std::snprintf(text, size, "%s is the input %s", name, input);
      return false;
    }
  for (const char *output : outputs)
    if (output && same_output(name, output)) {
      std::snprintf(text, size, "%s is the output %s", name, output);
      return false;
    }
  return output_writable(name, text, size);
}

// side_file_accepted for a member of a family of names a run writes (its
// debug files, a dump folder's files): without REPLACE an entry already
// under the name, of any kind, is refused ("NAME exists"); with it, the
// rule of side_file_accepted.
inline bool side_member_accepted(const char *name, bool replace, std::initializer_list<const char *> inputs,
                                 std::initializer_list<const char *> outputs, char *text, std::size_t size) {
  struct stat seen;
  if (!replace && ::lstat(name, &seen) == 0) {
    std::snprintf(text, size, "%s exists", name);
    return false;
  }
  return side_file_accepted(name, inputs, outputs, text, size);
}

// A folder a run makes for its dumps, checked with every file in it before
// any work: none there yet is fine. The folder is never a symbolic link (its
// files would land where it points) and is a folder; without REPLACE it is
// refused when it exists at all, with REPLACE each entry in it follows
// side_member_accepted. False with the sentence in TEXT ("t exists", "t is a
// symbolic link ...", "t/a.mesh is the input in.mesh").
inline bool side_folder_accepted(const char *folder, bool replace, std::initializer_list<const char *> inputs,
                                 std::initializer_list<const char *> outputs, char *text, std::size_t size) {
  struct stat seen;
  if (::lstat(folder, &seen) != 0) {
    if (errno == ENOENT) return true;
    std::snprintf(text, size, "cannot write in %s: %s", folder, std::strerror(errno));
    return false;
  }
  if (S_ISLNK(seen.st_mode)) {
    std::snprintf(text, size, "%s is a symbolic link: no file is written through one", folder);
    return false;
  }
  if (!S_ISDIR(seen.st_mode)) {
    std::snprintf(text, size, "%s is not a folder", folder);
    return false;
  }
  if (!replace) {
    std::snprintf(text, size, "%s exists", folder);
    return false;
  }
  DIR *entries = ::opendir(folder);
  if (!entries) {
    std::snprintf(text, size, "cannot read the folder %s: %s", folder, std::strerror(errno));
    return false;
  }
  bool accepted = true;
  char path[kOutputPathSize];
  while (const dirent *entry = accepted ? ::readdir(entries) : nullptr) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const int n = std::snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
      std::snprintf(text, size, "%s/%s: the name is too long", folder, entry->d_name);
      accepted = false;
    } else {
      accepted = side_member_accepted(path, true, inputs, outputs, text, size);
    }
  }
  ::closedir(entries);
  return accepted;
}

}  // namespace qv

#endif
