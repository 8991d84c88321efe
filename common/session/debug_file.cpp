/*
 * Joins a directory and a plain name into a debug path, and opens a path as a stdio stream that
 * refuses a symbolic link as its last component.
 */
#include "debug_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace qv {

bool join_debug_path(const char *directory, const char *name, char *out, std::size_t size) {
  if (!directory || !*directory || !name || !*name || !out || size == 0) return false;
  if (std::strchr(name, '/') || std::strstr(name, "..")) return false;
  const int n = std::snprintf(out, size, "%s/%s", directory, name);
  // snprintf returns the length it wanted, so n equal to size already means a cut path.
  return n > 0 && static_cast<std::size_t>(n) < size;
}

std::FILE *open_debug_file(const char *path, const char *mode) {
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
  // A failed fdopen does not take over the descriptor.
  if (!file) ::close(fd);
  return file;
}

}  // namespace qv
