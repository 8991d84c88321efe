#ifndef QV_MEMORY_CEILING_H
#define QV_MEMORY_CEILING_H

// The most memory a process may hope to hold: the machine's physical
// memory, or the address-space limit of the process when that is lower.
// For refusing at once a request whose lower bound is beyond it, where
// trying would allocate for seconds before failing.

#include <sys/resource.h>
#include <unistd.h>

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

}  // namespace qv

#endif
