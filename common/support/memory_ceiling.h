#ifndef QV_MEMORY_CEILING_H
#define QV_MEMORY_CEILING_H

// The most memory a process may hope to hold: the machine's physical
// memory, or the address-space limit of the process when that is lower.
// For refusing at once a request whose lower bound is beyond it, where
// trying would allocate for seconds before failing.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace qv {

// Bytes; 0 when the system does not say.
inline double memory_ceiling() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  double bytes = pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0.0;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const double cap = static_cast<double>(limit.rlim_cur);
    if (bytes == 0 || cap < bytes) bytes = cap;
  }
  return bytes;
}

namespace memory_detail {

// The first number after `key` in a small text file, times `unit`; -1
// when the file or the key is missing ("max" reads as missing).
inline double read_number(const char *path, const char *key, double unit) {
  std::FILE *f = std::fopen(path, "r");
  if (!f) return -1;
  char line[512];
  double value = -1;
  const std::size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) {
      double v = 0;
      if (std::sscanf(line + n, "%lf", &v) == 1) value = v * unit;
      break;
    }
  std::fclose(f);
  return value;
}

inline void lower(double &bytes, double cap) {
  if (cap >= 0 && (bytes < 0 || cap < bytes)) bytes = cap;
}

}  // namespace memory_detail

// What more the process can be given now: the kernel's estimate of the
// memory available without swapping (MemAvailable, which counts the page
// cache it can drop, not free memory alone), the room left under the
// process's memory control group and under its address-space limit.
// Bytes; 0 when the system says nothing of it.
inline double memory_available() {
  using memory_detail::lower;
  using memory_detail::read_number;
  double bytes = -1;
  lower(bytes, read_number("/proc/meminfo", "MemAvailable:", 1024.0));
  // The control group: version 2 (one hierarchy), else version 1.
  std::FILE *f = std::fopen("/proc/self/cgroup", "r");
  if (f) {
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
      line[std::strcspn(line, "\n")] = '\0';
      char path[1400];
      if (std::strncmp(line, "0::", 3) == 0) {
        std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/memory.max", line + 3);
        const double limit = read_number(path, "", 1.0);
        std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/memory.current", line + 3);
        const double used = read_number(path, "", 1.0);
        if (limit >= 0 && used >= 0) lower(bytes, limit > used ? limit - used : 0.0);
      } else if (const char *memory = std::strstr(line, ":memory:")) {
        std::snprintf(path, sizeof path, "/sys/fs/cgroup/memory%s/memory.limit_in_bytes", memory + 8);
        const double limit = read_number(path, "", 1.0);
        std::snprintf(path, sizeof path, "/sys/fs/cgroup/memory%s/memory.usage_in_bytes", memory + 8);
        const double used = read_number(path, "", 1.0);
        // Version 1 says "no limit" with a number near 2^63.
        if (limit >= 0 && limit < 1e18 && used >= 0) lower(bytes, limit > used ? limit - used : 0.0);
      }
    }
    std::fclose(f);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const double size = read_number("/proc/self/status", "VmSize:", 1024.0);
    const double cap = static_cast<double>(limit.rlim_cur);
    lower(bytes, size >= 0 ? (cap > size ? cap - size : 0.0) : cap);
  }
  return bytes > 0 ? bytes : 0.0;
}

}  // namespace qv

#endif
