#ifndef QV_OUTPUT_PATH_H
#define QV_OUTPUT_PATH_H

// Where a file written under a name lands, and whether it can be written
// there whole: the one rule of the core's writers, which every program also
// applies to its outputs before it reads or meshes anything. A symbolic link
// is followed to the file it names (through a chain of links): that file is
// replaced, the link stays. What stands there must be a regular file the
// process may write, or nothing; its folder must exist and take new files
// (the file is written beside it and renamed over it); the path and the
// file's own name must be within the system's limits.

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "quorvane/run_files.h"

namespace qv {

// A path with its terminating zero (the system's PATH_MAX).
inline constexpr std::size_t kOutputPathSize = PATH_MAX;
// Links followed before giving up, as the system does (ELOOP).
inline constexpr int kMaxOutputLinks = 40;

enum class output_fault {
  none,
  name_too_long,        // the path is longer than the system takes
  link_loop,            // links that lead on for ever
  folder_missing,       // the folder it goes in does not exist
  not_in_folder,        // a part of the path is no folder
  folder_not_writable,  // the folder takes no new file
  file_name_too_long,   // the file's own name is too long for its folder
  is_folder,
  not_regular,  // a device, a pipe or a socket
  read_only,
  system,  // another failure, said by `error`
};

struct output_place {
  output_fault fault;
  int error;                       // the errno value of the fault
  char target[kOutputPathSize];    // the file a write replaces or creates
  std::size_t name_at;             // where its own name starts in `target`
  bool linked;                     // `target` was reached through a link
};

namespace output_path_detail {

inline bool fail(output_place &p, output_fault fault, int error) {
  p.fault = fault;
  p.error = error;
  return false;
}

inline std::size_t name_start(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
}

// The folder part of `p.target` ("." for none, "/" for the root) into
// `folder`.
inline void folder_of(const output_place &p, char (&folder)[kOutputPathSize]) {
  if (p.name_at == 0) {
    std::strcpy(folder, ".");
  } else {
    const std::size_t n = p.name_at > 1 ? p.name_at - 1 : 1;
    std::memcpy(folder, p.target, n);
    folder[n] = '\0';
  }
}

}  // namespace output_path_detail

// Follows NAME to the file a write would replace and checks that a whole
// file can be put there. True when it can (`place.target` then names it);
// false with `place.fault` and `place.error` saying why.
inline bool resolve_output(const char *name, output_place &place) {
  namespace d = output_path_detail;
  place.fault = output_fault::none;
  place.error = 0;
  place.target[0] = '\0';
  place.name_at = 0;
  place.linked = false;
  if (!name || !*name) return d::fail(place, output_fault::system, ENOENT);
  std::size_t length = std::strlen(name);
  if (length >= kOutputPathSize) return d::fail(place, output_fault::name_too_long, ENAMETOOLONG);
  std::memcpy(place.target, name, length + 1);
  bool exists = false;
  for (int hop = 0;; ++hop) {
    place.name_at = d::name_start(place.target);
    struct stat info;
    if (::lstat(place.target, &info) != 0) {
      const int error = errno;
      if (error == ENOTDIR) return d::fail(place, output_fault::not_in_folder, error);
      if (error == ENAMETOOLONG) return d::fail(place, output_fault::file_name_too_long, error);
      if (error != ENOENT) return d::fail(place, output_fault::system, error);
      break;  // nothing there yet: the folder decides
    }
    if (!S_ISLNK(info.st_mode)) {
      exists = true;
      if (S_ISDIR(info.st_mode)) return d::fail(place, output_fault::is_folder, EISDIR);
      if (!S_ISREG(info.st_mode)) return d::fail(place, output_fault::not_regular, EINVAL);
      break;
    }
    if (hop == kMaxOutputLinks) return d::fail(place, output_fault::link_loop, ELOOP);
    char link[kOutputPathSize];
    const ssize_t n = ::readlink(place.target, link, sizeof link);
    if (n < 0) return d::fail(place, output_fault::system, errno);
    if (static_cast<std::size_t>(n) >= sizeof link) return d::fail(place, output_fault::name_too_long, ENAMETOOLONG);
    link[n] = '\0';
    // A relative link names a file in the link's own folder.
    const std::size_t keep = link[0] == '/' ? 0 : place.name_at;
    if (keep + static_cast<std::size_t>(n) >= kOutputPathSize)
      return d::fail(place, output_fault::name_too_long, ENAMETOOLONG);
    std::memcpy(place.target + keep, link, static_cast<std::size_t>(n) + 1);
    place.linked = true;
  }
  char folder[kOutputPathSize];
  d::folder_of(place, folder);
  struct stat info;
  if (::stat(folder, &info) != 0) {
    const int error = errno;
    if (error == ENOENT) return d::fail(place, output_fault::folder_missing, error);
    if (error == ENOTDIR) return d::fail(place, output_fault::not_in_folder, error);
    return d::fail(place, output_fault::system, error);
  }
  if (!S_ISDIR(info.st_mode)) return d::fail(place, output_fault::not_in_folder, ENOTDIR);
  // A folder removed while still open (the working folder, say) takes no
  // new file.
  if (info.st_nlink == 0) return d::fail(place, output_fault::folder_missing, ENOENT);
  if (::access(folder, W_OK | X_OK) != 0) {
    const int error = errno;
    return d::fail(place, error == EACCES ? output_fault::folder_not_writable : output_fault::system, error);
  }
  if (exists && ::access(place.target, W_OK) != 0) {
    const int error = errno;
    return d::fail(place, error == EACCES ? output_fault::read_only : output_fault::system, error);
  }
  long most = ::pathconf(folder, _PC_NAME_MAX);
  if (most <= 0) most = NAME_MAX;
  if (std::strlen(place.target + place.name_at) > static_cast<std::size_t>(most))
    return d::fail(place, output_fault::file_name_too_long, ENAMETOOLONG);
  return true;
}

// Why NAME cannot be written, as the end of a sentence "cannot write NAME:
// ...", into TEXT.
inline void describe_output_fault(const output_place &place, char *text, std::size_t size) {
  char folder[kOutputPathSize];
  output_path_detail::folder_of(place, folder);
  // What a link led to is named; the name itself is in the sentence.
  char subject[kOutputPathSize + sizeof "its link's target "];
  if (place.linked)
    std::snprintf(subject, sizeof subject, "its link's target %s", place.target);
  else
    std::snprintf(subject, sizeof subject, "it");
  switch (place.fault) {
    case output_fault::none:
      std::snprintf(text, size, "no fault");
      break;
    case output_fault::name_too_long:
      std::snprintf(text, size, "the path is longer than the system's limit of %zu characters",
                    kOutputPathSize - 1);
      break;
    case output_fault::link_loop:
      std::snprintf(text, size, "its symbolic links lead on for more than %d steps", kMaxOutputLinks);
      break;
    case output_fault::folder_missing:
      std::snprintf(text, size, "the folder %s does not exist", folder);
      break;
    case output_fault::not_in_folder:
      std::snprintf(text, size, "a part of the path %s is not a folder", place.linked ? place.target : folder);
      break;
    case output_fault::folder_not_writable:
      std::snprintf(text, size, "the folder %s is not writable", folder);
      break;
    case output_fault::file_name_too_long:
      std::snprintf(text, size, "the file name %s is longer than the system allows", place.target + place.name_at);
      break;
    case output_fault::is_folder:
      std::snprintf(text, size, "%s is a folder", subject);
      break;
    case output_fault::not_regular:
      std::snprintf(text, size, "%s is not a regular file (a device, a pipe or a socket)", subject);
      break;
    case output_fault::read_only:
      std::snprintf(text, size, "%s is read-only", subject);
      break;
    case output_fault::system:
      std::snprintf(text, size, "%s", std::strerror(place.error));
      break;
  }
}

// True when both names reach one existing file (a link, a hard link or
// another spelling of the same name included).
inline bool same_file(const char *a, const char *b) {
  struct stat sa {}, sb {};
  return a && b && ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The run's files, one list for the process (quorvane/run_files.h): an
// input noted where a reader opens it, an output where the program names
// it. A file written beside them is checked against the list where it is
// opened.
inline void note_run_input(int fd, const char *shown) {
  struct stat info;
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    quorvane_run_file_note(QUORVANE_RUN_FILE_INPUT, info.st_dev, info.st_ino, nullptr, shown);
}
inline void note_run_input(const char *name) {
  struct stat info;
  if (name && ::stat(name, &info) == 0 && S_ISREG(info.st_mode))
    quorvane_run_file_note(QUORVANE_RUN_FILE_INPUT, info.st_dev, info.st_ino, nullptr, name);
}
// The input NAME forgotten: a program that replaces its input on purpose,
// once it has read it whole.
inline void forget_run_input(const char *name) {
  struct stat info;
  if (name && ::stat(name, &info) == 0) quorvane_run_file_forget(info.st_dev, info.st_ino);
}
// An output: the file it reaches now, and the entry of its folder that a
// write renames over (the same place after the write, a new inode there).
inline void note_run_output(const char *name) {
  output_place place;
  if (!name || !resolve_output(name, place)) return;
  struct stat info;
  if (::stat(place.target, &info) == 0)
    quorvane_run_file_note(QUORVANE_RUN_FILE_OUTPUT, info.st_dev, info.st_ino, nullptr, name);
  char folder[kOutputPathSize];
  output_path_detail::folder_of(place, folder);
  if (::stat(folder, &info) == 0)
    quorvane_run_file_note(QUORVANE_RUN_FILE_OUTPUT, info.st_dev, info.st_ino, place.target + place.name_at, name);
  output_place given{};
  std::snprintf(given.target, sizeof given.target, "%s", name);
  given.name_at = output_path_detail::name_start(given.target);
  output_path_detail::folder_of(given, folder);
  if (::stat(folder, &info) == 0)
    quorvane_run_file_note(QUORVANE_RUN_FILE_OUTPUT_NAME, info.st_dev, info.st_ino, given.target + given.name_at, name);
}
// True when NAME, as given (a link there not followed), is the name an
// output of the run was given: the output's own writer.
inline bool run_output_name(const char *name) {
  output_place given{};
  if (!name || std::strlen(name) >= sizeof given.target) return false;
  std::strcpy(given.target, name);
  given.name_at = output_path_detail::name_start(given.target);
  char folder[kOutputPathSize];
  output_path_detail::folder_of(given, folder);
  struct stat info;
  return ::stat(folder, &info) == 0 &&
         (quorvane_run_file_find(info.st_dev, info.st_ino, given.target + given.name_at, nullptr, 0) &
          (1 << QUORVANE_RUN_FILE_OUTPUT_NAME)) != 0;
}
// The run's file a write to PLACE (resolved) would land on: its role
// (QUORVANE_RUN_FILE_NONE for none) and, in TEXT, the end of a sentence
// "cannot write NAME: ..." ("it is the input in.mesh"). A run is a
// program's: it names its outputs before it reads anything, and writes
// each by that name. A caller of the libraries alone names its outputs by
// writing them (a file read, then written again under its name): nothing
// is refused then.
inline int run_file_at(const output_place &place, char *text, std::size_t size) {
  if (quorvane_run_file_count(QUORVANE_RUN_FILE_OUTPUT_NAME) == 0) return QUORVANE_RUN_FILE_NONE;
  char shown[kOutputPathSize] = "", other[kOutputPathSize] = "";
  struct stat info;
  const int file = ::stat(place.target, &info) == 0
                       ? quorvane_run_file_find(info.st_dev, info.st_ino, nullptr, shown, sizeof shown)
                       : 0;
  char folder[kOutputPathSize];
  output_path_detail::folder_of(place, folder);
  const int entry = ::stat(folder, &info) == 0 ? quorvane_run_file_find(info.st_dev, info.st_ino,
                                                                        place.target + place.name_at, other,
                                                                        sizeof other)
                                               : 0;
  const int roles = file | entry;
  const int role = roles & (1 << QUORVANE_RUN_FILE_INPUT) ? QUORVANE_RUN_FILE_INPUT
                   : roles ? QUORVANE_RUN_FILE_OUTPUT
                           : QUORVANE_RUN_FILE_NONE;
  // The name the run gave the file, from the file's own entry first.
  const char *name = (file & (1 << role)) || !(entry & (1 << role)) ? shown : other;
  if (role != QUORVANE_RUN_FILE_NONE && text && size)
    std::snprintf(text, size, "it is the %s %s", role == QUORVANE_RUN_FILE_INPUT ? "input" : "output", name);
  return role;
}

// Whether OUTPUT can be written under the rule; false with "cannot write
// o.mesh: the folder out does not exist" in TEXT.
inline bool output_writable(const char *output, char *text, std::size_t size) {
  output_place place;
  if (resolve_output(output, place)) return true;
  char why[2 * kOutputPathSize];
  describe_output_fault(place, why, sizeof why);
  std::snprintf(text, size, "cannot write %s: %s", output, why);
  return false;
}

// What every program checks of an output before it reads anything: that it
// is none of its inputs (null inputs are skipped) and that it can be
// written. False when it cannot, with the sentence that says why in TEXT
// ("the output o.mesh is the input ./o.mesh: ...", "cannot write o.mesh:
// the folder d does not exist"). An output accepted is noted as the run's.
inline bool output_accepted(const char *output, std::initializer_list<const char *> inputs, char *text,
                            std::size_t size) {
  for (const char *input : inputs)
    if (input && same_file(output, input)) {
      std::snprintf(text, size, "the output %s is the input %s: give another output name", output, input);
      return false;
    }
  if (!output_writable(output, text, size)) return false;
  note_run_output(output);
  return true;
}

// True when two output names lead to one file, whether it stands yet or
// not: each followed through its links, then compared by device and inode
// where the file exists, by folder and own name where it is still to come.
inline bool same_output(const char *a, const char *b) {
  if (!a || !b) return false;
  if (same_file(a, b)) return true;
  output_place pa, pb;
  if (!resolve_output(a, pa) || !resolve_output(b, pb)) return false;
  if (std::strcmp(pa.target + pa.name_at, pb.target + pb.name_at) != 0) return false;
  char fa[kOutputPathSize], fb[kOutputPathSize];
  output_path_detail::folder_of(pa, fa);
  output_path_detail::folder_of(pb, fb);
  return same_file(fa, fb);
}
// What a run that writes several files checks of them before it reads
// anything: no two of the COUNT names reach one file (null names are
// skipped). False with the sentence that says which in TEXT.
inline bool outputs_distinct(const char *const *outputs, std::size_t count, char *text, std::size_t size) {
  for (std::size_t a = 0; a < count; ++a)
    for (std::size_t b = a + 1; b < count; ++b)
      if (outputs[a] && outputs[b] && same_output(outputs[a], outputs[b])) {
        std::snprintf(text, size, "the outputs %s and %s are one file: give them other names", outputs[a],
                      outputs[b]);
        return false;
      }
  return true;
}
inline bool outputs_distinct(std::initializer_list<const char *> outputs, char *text, std::size_t size) {
  return outputs_distinct(outputs.begin(), outputs.size(), text, size);
}
// What a run that writes a family of files (a mesh and its numbered parts,
// every member it may write) checks of all of them before it reads
// anything, under one rule. Without REPLACE a member that stands (a link
// to a file, a pipe, a folder) is refused: `stands`. With it or not, every
// member must be writable under the output rule (no folder, pipe or
// device, its links followed), and no two members may reach one file:
// `refused` (the caller checks its inputs against them first). The sentence naming the member and why in TEXT ("o.000002.mesh
// exists", "cannot write o.000002.mesh: it is a folder", "the outputs a and
// b are one file: ..."). Members accepted are noted as the run's outputs,
// so that no file written beside them lands on one.
enum class family_check { accepted, stands, refused };
inline family_check output_family_accepted(const char *const *members, std::size_t count, bool replace, char *text,
                                           std::size_t size) {
  if (!replace)
    for (std::size_t k = 0; k < count; ++k) {
      struct stat info;
      // A link that leads nowhere stands for a file still to come.
      if (members[k] && ::stat(members[k], &info) == 0) {
        std::snprintf(text, size, "%s exists", members[k]);
        return family_check::stands;
      }
    }
  for (std::size_t k = 0; k < count; ++k)
    if (members[k] && !output_writable(members[k], text, size)) return family_check::refused;
  if (!outputs_distinct(members, count, text, size)) return family_check::refused;
  for (std::size_t k = 0; k < count; ++k)
    if (members[k]) note_run_output(members[k]);
  return family_check::accepted;
}
// Why INPUT is no file a reader may open, as the end of a sentence "cannot
// read NAME: ...": a folder, a pipe or a device (opening a pipe would wait
// for a writer). Null for a regular file, and for a name that does not
// stat, which is left to the reader's own message.
inline const char *input_refusal(const char *input) {
  struct stat info;
  if (!input || ::stat(input, &info) != 0 || S_ISREG(info.st_mode)) return nullptr;
  return S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file (a device, a pipe or a socket)";
}
// What every reader checks of an input before it opens it. False with the
// sentence in TEXT ("cannot read p.mesh: it is not a regular file ...").
// An input accepted is noted as the run's.
inline bool input_accepted(const char *input, char *text, std::size_t size) {
  const char *why = input_refusal(input);
  if (!why) {
    note_run_input(input);
    return true;
  }
  std::snprintf(text, size, "cannot read %s: %s", input, why);
  return false;
}
// Room for a sentence of output_accepted.
inline constexpr std::size_t kOutputTextSize = 4 * kOutputPathSize;

}  // namespace qv

#endif
