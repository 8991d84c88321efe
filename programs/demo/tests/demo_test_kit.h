#ifndef QV_DEMO_TEST_KIT_H
#define QV_DEMO_TEST_KIT_H

// Helpers of qv-demo's tests: a command line, the options parsed from it,
// and a body run in a child process whose output and exit status are kept.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "programs/demo/demo_options.h"

namespace demo_test {

class Argv {
 public:
  explicit Argv(std::vector<std::string> args) : args_(std::move(args)) {
    args_.insert(args_.begin(), "qv-demo");
    for (auto &a : args_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
  }
  Argv(const Argv &) = delete;
  Argv &operator=(const Argv &) = delete;
  int argc() const { return static_cast<int>(args_.size()); }
  char **argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char *> pointers_;
};

// The process-wide options as the program would fill them from args; the
// command line stays alive for the rescans until the next call.
inline demo_options &parse_options(std::vector<std::string> args) {
  static Argv *line = nullptr;
  demo_free_options(&g_demo_options);
  delete line;
  line = new Argv(std::move(args));
  demo_init_options(&g_demo_options, line->argc(), line->argv());
  demo_parse_options(&g_demo_options, line->argc(), line->argv());
  return g_demo_options;
}

struct Outcome {
  int status = -1;         // exit status, 128 + signal when killed
  bool timed_out = false;  // killed after the time bound
  double seconds = 0.0;
  std::string out, err;
};

// Runs body in a child whose stdout and stderr go to files; the child exits
// with body's result unless body ends the process itself. A child still
// running after max_seconds is killed.
inline Outcome run_in_child(const std::function<int()> &body, double max_seconds = 1e9) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("child-out.txt", "w", stdout);
    std::freopen("child-err.txt", "w", stderr);
    const int status = body();
    std::fflush(nullptr);
    std::exit(status);
  }
  Outcome o;
  if (pid < 0) return o;
  int wstatus = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (done < 0) return o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!o.timed_out && o.seconds > max_seconds) {
      o.timed_out = true;
      kill(pid, SIGKILL);
    }
    usleep(2000);
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  o.out = qv_test::read_file("child-out.txt");
  o.err = qv_test::read_file("child-err.txt");
  return o;
}

#ifdef QV_DEMO_PROGRAM
// The program itself run on args, with no shell in between.
inline Outcome run_program(const std::vector<std::string> &args, double max_seconds = 1e9) {
  std::vector<std::string> all = {QV_DEMO_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run_in_child(
      [&] {
        execv(argv[0], argv.data());
        return 127;
      },
      max_seconds);
}
#endif

inline void write_text(const std::string &name, const std::string &text) {
  std::FILE *f = std::fopen(name.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

}  // namespace demo_test

#endif
