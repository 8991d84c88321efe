#ifndef QV_OUTPUT_FILE_H
#define QV_OUTPUT_FILE_H

// A file written whole or not at all: the data go to a new file beside the
// file the final name reaches (a symbolic link is followed to its target,
// which is replaced while the link stays), and take its place only once
// flushed and closed without error. A failed or abandoned write leaves what
// was there as it was. A name that reaches no regular file (a folder, a
// device, a pipe) is refused, as one whose folder is missing or takes no
// new file (common/support/output_path.h).
//
// A write past the process's file size limit fails as one on a full disk
// does: the signal it raises (SIGXFSZ, whose default ends the process and
// would leave the temporary behind) is held back for that write.

#include <cstddef>
#include <cstdio>

namespace qv {

// Plain data, so that it can live in zero-filled records: all null is
// closed. Whoever opens it ends it with commit() or discard().
struct OutputFile {
  // Opens for writing in binary mode; null when it cannot (errno says why,
  // and failure() in words).
  std::FILE *open(const char *name);
  std::FILE *get() const { return file_; }
  // Flushes and closes the temporary, which stays until commit() or
  // discard(): true when everything reached it. For files that replace
  // their old ones together: all completed first, then all committed.
  bool complete();
  // Completes the file if it is still open and, when `whole` and everything
  // reached the file, puts it in place. True when the final name now holds
  // it.
  bool commit(bool whole = true);
  // Closes and removes what was written; what the name held stays. Also
  // releases what a failed open or commit kept for failure().
  void discard();
  // Why the last open or commit failed, "NAME: the system's reason"; null
  // when no reason is known (a write its caller abandoned).
  const char *failure() const { return failure_; }

  std::FILE *file_;
  bool completed_;           // closed whole, waiting for commit()
  struct OutputSink *sink_;  // the descriptor under file_ and its first error
  char *shown_;              // the name as given, for messages
  char *final_;              // the name of the file replaced, in its folder
  char *temporary_;          // the temporary's name, in the same folder
  int folder_;               // 1 + the descriptor of that folder, 0: none
  int slot_;                 // its handle among the run's temporaries (quorvane_run_temporary_note), 0: none
  char *failure_;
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
