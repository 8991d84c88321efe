#ifndef QV_DRUX_TOOL_KIT_H
#define QV_DRUX_TOOL_KIT_H

// What the surface tools' tests share: a scratch folder of their own, a run
// of a program in it through the shell, and reading the files back.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace drux_test {

// A fresh folder under the current one, removed with the object.
struct Scratch {
  std::string dir;
  Scratch() {
    std::string name = std::filesystem::current_path().string() + "/drux-test-XXXXXX";
    if (mkdtemp(name.data())) dir = name;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::string operator/(const std::string &name) const { return dir + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int status = -1;  // the exit status, -1 when it did not exit
  std::string out, err;
};

// Runs `command` (a shell command line) in dir, with `environment` (NAME=value
// words) put before it.
inline Outcome run_in(const std::string &dir, const std::string &command, const std::string &environment = "") {
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  const std::string line =
      "cd '" + dir + "' && " + environment + " " + command + " > '" + out + "' 2> '" + err + "'";
  const int raw = std::system(line.c_str());
  Outcome r;
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = slurp(out);
  r.err = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// The numbers of a .bb file; empty when it cannot be read.
inline std::vector<double> read_numbers(const std::string &path) {
  std::ifstream in(path);
  std::vector<double> out;
  for (double x; in >> x;) out.push_back(x);
  return out;
}

}  // namespace drux_test

#endif
