#ifndef QV_MEMORY_CEILING_H
#define QV_MEMORY_CEILING_H

// The most memory a process may hope to hold: the machine's physical
// memory, or the address-space limit of the process when that is lower.
// For refusing at once a request whose lower bound is beyond it, where
// trying would allocate for seconds before failing.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The texts of the files that say what memory the system can give; null
// for a file that is absent.
struct memory_files {
  const char *meminfo = nullptr;         // /proc/meminfo
  const char *cgroup_max = nullptr;      // cgroup v2 memory.max ("max" when unset)
  const char *cgroup_current = nullptr;  // cgroup v2 memory.current
  const char *cgroup_stat = nullptr;     // cgroup v2 memory.stat (its inactive_file is given back first)
  const char *v1_limit = nullptr;        // cgroup v1 memory.limit_in_bytes
};

namespace memory_detail {

// The number a file holds, or -1 ("max", an empty or unreadable text).
inline double number_in(const char *text) {
  if (!text) return -1.0;
  errno = 0;
  char *end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || errno != 0 || !(value >= 0.0)) return -1.0;
  return value;
}

// The value of KEY in a "key value" listing, or -1.
inline double value_of(const char *listing, const char *key) {
  const std::size_t n = std::strlen(key);
  for (const char *at = listing; at && (at = std::strstr(at, key)) != nullptr; at += n)
    if ((at == listing || at[-1] == '\n') && at[n] == ' ') return number_in(at + n);
  return -1.0;
}

// The room a limit leaves above a usage, less what of it is page cache the
// group gives back first (the inactive files of its listing); -1 without a
// limit.
inline double room_under(const char *limit, const char *usage, const char *listing) {
  const double cap = number_in(limit);
  if (cap < 0.0) return -1.0;
  double used = number_in(usage);
  if (used <= 0.0) return cap;
  if (const double cache = value_of(listing, "inactive_file"); cache > 0.0) used = std::max(used - cache, 0.0);
  return cap > used ? cap - used : 0.0;
}

inline std::string file_text(const char *path) {
  std::string text;
  if (std::FILE *file = std::fopen(path, "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

}  // namespace memory_detail

// Bytes the system can give now: MemAvailable (free memory and the page
// cache it can drop, where free memory alone is a fraction of it on a
// machine that has just read many files), lowered to the room the cgroup's
// limit leaves where one is set (its usage less its inactive page cache).
// 0 when nothing says.
inline double memory_available_from(const memory_files &files) {
  double bytes = -1.0;
  if (files.meminfo)
    if (const char *line = std::strstr(files.meminfo, "MemAvailable:")) {
      const double kib = memory_detail::number_in(line + std::strlen("MemAvailable:"));
      if (kib >= 0.0) bytes = kib * 1024.0;
    }
  // v1's usage counts the page cache it would drop: its limit alone.
  for (const double room : {memory_detail::room_under(files.cgroup_max, files.cgroup_current, files.cgroup_stat),
                            memory_detail::number_in(files.v1_limit)})
    if (room >= 0.0 && (bytes < 0.0 || room < bytes)) bytes = room;
  return bytes > 0.0 ? bytes : 0.0;
}

namespace memory_detail {

// The file NAME of the process's cgroup in CONTROLLER's hierarchy (its line
// of /proc/self/cgroup: "0::/path" for v2, "N:memory:/path" for v1), or of
// the hierarchy's root where a namespace shows the group there.
inline std::string cgroup_file(const std::string &groups, const char *controller, const char *root,
                               const char *name) {
  const std::string tag = std::string(":") + controller + ":/";
  for (std::size_t at = 0; at < groups.size();) {
    const std::size_t end = std::min(groups.find('\n', at), groups.size());
    const std::string line = groups.substr(at, end - at);
    at = end + 1;
    const std::size_t mark = line.find(tag);
    if (mark == std::string::npos || line.find(':') != mark) continue;
    std::string folder = root + line.substr(mark + tag.size() - 1);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string text = file_text((folder + "/" + name).c_str());
    if (!text.empty()) return text;
    break;
  }
  return file_text((std::string(root) + "/" + name).c_str());
}

}  // namespace memory_detail

// The same read from this machine.
inline double memory_available() {
  using memory_detail::cgroup_file;
  const std::string meminfo = memory_detail::file_text("/proc/meminfo");
  const std::string groups = memory_detail::file_text("/proc/self/cgroup");
  const std::string max = cgroup_file(groups, "", "/sys/fs/cgroup", "memory.max");
  const std::string current = cgroup_file(groups, "", "/sys/fs/cgroup", "memory.current");
  const std::string stat = cgroup_file(groups, "", "/sys/fs/cgroup", "memory.stat");
  const std::string v1_limit =
      cgroup_file(groups, "memory", "/sys/fs/cgroup/memory", "memory.limit_in_bytes");
  auto text = [](const std::string &s) { return s.empty() ? nullptr : s.c_str(); };
  double bytes = memory_available_from({text(meminfo), text(max), text(current), text(stat), text(v1_limit)});
  // An address-space limit (ulimit -v) leaves what it holds above the
  // process's size.
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::string status = memory_detail::file_text("/proc/self/status");
    const char *line = std::strstr(status.c_str(), "VmSize:");
    const double kib = line ? memory_detail::number_in(line + std::strlen("VmSize:")) : -1.0;
    const double cap = static_cast<double>(limit.rlim_cur), size = kib >= 0.0 ? kib * 1024.0 : 0.0;
    const double room = cap > size ? cap - size : 0.0;
    if (bytes <= 0.0 || room < bytes) bytes = room;
  }
  return bytes;
}

}  // namespace qv

#endif
