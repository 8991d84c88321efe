#ifndef QV_EXAMPLES_VOLUME_COMMAND_LINE_H
#define QV_EXAMPLES_VOLUME_COMMAND_LINE_H

// What the volume meshing examples share: their command line
//   PROGRAM [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]
// (-h/--help, -v/--verbose, -t/--threads N for a program that takes a
// thread count, and the program's own flags; name=value pairs are the
// mesher's parameters; the output defaults to SURFACE's name ending in a
// suffix of the program's, in the current folder) and the writing of the
// result.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quorvane.h"
#include "examples/end_on_signal.h"

namespace qv_examples {

struct VolumeCommandLine {
  bool verbose = false;
  std::string threads;  // empty: the mesher's default
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string input, output;
};

inline bool ends_with(const std::string &s, const char *suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// SUFFIX the default output's ending ("_tetra.meshb"); MAX_THREADS 0 when
// the program takes no thread count; OWN(flag) takes a flag of the
// program's own and says whether it did. Returns -1 when the run goes on,
// else the exit status: 0 after the help, 2 for a bad command line (its
// message printed).
inline int parse_volume_command_line(int argc, char **argv, const char *suffix, long max_threads,
                                     void (*help)(const char *), const std::function<bool(const std::string &)> &own,
                                     VolumeCommandLine &out) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      help(argv[0]);
      return 0;
    } else if (a == "-v" || a == "--verbose") {
      out.verbose = true;
    } else if (max_threads > 0 && (a == "-t" || a == "--threads")) {
      if (i + 1 == argc) {
        std::fprintf(stderr, "%s: %s needs a number of threads\n", argv[0], a.c_str());
        return 2;
      }
      out.threads = argv[++i];
      char *end = nullptr;
      const long n = std::strtol(out.threads.c_str(), &end, 10);
      if (end == out.threads.c_str() || *end != '\0' || n < 1 || n > max_threads) {
        std::fprintf(stderr, "%s: the number of threads must be 1 to %ld, not \"%s\"\n", argv[0], max_threads,
                     out.threads.c_str());
        return 2;
      }
    } else if (own(a)) {
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", argv[0], a.c_str());
      return 2;
    } else if (const std::size_t eq = a.find('='); eq != std::string::npos && eq > 0) {
      out.parameters.emplace_back(a.substr(0, eq), a.substr(eq + 1));
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || files.size() > 2) {
    std::fprintf(stderr, "usage: %s [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]\n",
                 argv[0]);
    return 2;
  }
  out.input = files[0];
  if (files.size() == 2) {
    out.output = files[1];
  } else {
    std::string name = out.input.substr(out.input.find_last_of('/') + 1);
    for (const char *ext : {".meshb", ".mesh"})
      if (ends_with(name, ext)) name.resize(name.size() - std::strlen(ext));
    out.output = name + suffix;
  }
  if (!ends_with(out.output, ".mesh") && !ends_with(out.output, ".meshb")) {
    std::fprintf(stderr, "%s: the output must end in .mesh or .meshb: %s\n", argv[0], out.output.c_str());
    return 2;
  }
  end_on_interrupt();
  return -1;
}

// Writes the result and says so; false (its message printed) when it
// cannot.
inline bool write_volume(quorvane_mesh_t *volume, const std::string &output, const char *program) {
  if (quorvane_mesh_write_mesh(volume, output.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", program, output.c_str());
    return false;
  }
  std::printf("Wrote %s\n", output.c_str());
  return true;
}

}  // namespace qv_examples

#endif
