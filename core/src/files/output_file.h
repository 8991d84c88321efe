#ifndef QV_OUTPUT_FILE_H
#define QV_OUTPUT_FILE_H

// A file written whole or not at all: the data go to a new file next to the
// final name, which replaces the final name only once it is flushed and
// closed without error. A failed or abandoned write leaves whatever was
// under the final name as it was. A final name that is no regular file
// (a device, a pipe, a link) is written in place, as before.

#include <cstdio>

namespace qv {

// Plain data, so that it can live in zero-filled records: all null is
// closed. Whoever opens it ends it with commit() or discard().
struct OutputFile {
  // Opens for writing in binary mode; null when it cannot (errno says why).
  std::FILE *open(const char *name);
  std::FILE *get() const { return file_; }
  // Closes the file and, when `whole` and everything reached the file,
  // puts it under the final name. True when the final name now holds it.
  bool commit(bool whole = true);
  // Closes and removes what was written; the final name keeps its file.
  void discard();

  std::FILE *file_;
  char *name_;       // the final name
  char *temporary_;  // null when writing in place
  int slot_;         // 1 + its place in the table of unfinished files, 0: none
};

// Discards on leaving a scope unless committed.
class OutputFileGuard {
 public:
  OutputFileGuard() = default;
  OutputFileGuard(const OutputFileGuard &) = delete;
  OutputFileGuard &operator=(const OutputFileGuard &) = delete;
  ~OutputFileGuard() { file.discard(); }
  OutputFile file{};
};

}  // namespace qv

#endif
