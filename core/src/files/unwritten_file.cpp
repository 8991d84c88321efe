#include "core/src/files/unwritten_file.h"

#include <sys/stat.h>

#include <cstdio>

namespace qv {

void report_unwritten_file(quorvane_context_t *context) {
  quorvane_context_send_message(context, kUnwrittenFileCode, kUnwrittenFileText);
}

void remove_unwritten_file(const char *name) {
  struct stat info;
  if (name && ::lstat(name, &info) == 0 && S_ISREG(info.st_mode)) std::remove(name);
}

}  // namespace qv
