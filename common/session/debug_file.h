#ifndef QV_SESSION_DEBUG_FILE_H
#define QV_SESSION_DEBUG_FILE_H

// Debug files of every library: a plain name joined to the caller's debug
// directory, opened without following a symbolic link and closed on exec.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace qv {

// Header-only, so a library takes it without the rest of the session module.

// directory + '/' + name into out; false for an empty directory or name, a
// name holding '/' or "..", or a result that does not fit.
inline bool join_debug_path(const char *directory, const char *name, char *out, std::size_t size) {
  if (!directory || !*directory || !name || !*name || !out || size == 0) return false;
  if (std::strchr(name, '/') || std::strstr(name, "..")) return false;
  const std::size_t d = std::strlen(directory), n = std::strlen(name);
  if (d + 1 + n >= size) return false;  // a cut name is refused
  std::memcpy(out, directory, d);
  out[d] = '/';
  std::memcpy(out + d + 1, name, n + 1);
  return true;
}

// Opens `path` with a stdio mode ("r", "w", "a", with an optional '+'),
// refusing a symbolic link as the last component (O_NOFOLLOW) and closing
// the file on exec (O_CLOEXEC). Null on failure or an unknown mode.
inline std::FILE *open_debug_file(const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  const bool plus = mode[0] && std::strchr(mode + 1, '+');
  int flags;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return nullptr;
  }
  const int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE *file = ::fdopen(fd, mode);
  if (!file) ::close(fd);
  return file;
}

}  // namespace qv

#endif
