// Runs a program that writes files and checks that its outputs are written
// whole or not at all:
//   output_guard full OUTPUTS PROGRAM [ARGS...]
//     every write fails past a few bytes (a file size limit, as on a full
//     disk): the run fails, each previous output is as it was;
//   output_guard limit OUTPUTS PROGRAM [ARGS...]
//     the same with the limit's signal (SIGXFSZ) at its default, as a
//     shell's "ulimit -f" leaves it: the run still fails with a status of
//     its own, not by the signal;
//   output_guard link OUTPUTS PROGRAM [ARGS...]
//     as "limit" (past 2048 bytes), each output a symbolic link to a
//     previous output in a folder beside: the links stay links, the files
//     they name are as they were, and neither folder holds anything new;
//   output_guard SIGINT|SIGTERM OUTPUTS PROGRAM [ARGS...]
//     the signal arrives while the first temporary of an output is being
//     written: the run ends, each previous output is as it was;
//   output_guard race OUTPUTS A,B PROGRAM [ARGS...]
//     two runs, an argument "%" standing for A in one and for B in the
//     other (different inputs, so different outputs), first each alone,
//     then at once, both held on their first temporary until the other has
//     one: both succeed and each output is one lone run's, byte for byte,
//     and reads back through the library.
// OUTPUTS is a comma-separated list of files in one folder, which holds
// nothing else afterwards (no temporary, no partial file). Exit status 0
// when everything holds, 1 otherwise, each fault printed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane.h"

namespace {

int g_faults = 0;

void fault(const std::string &text) {
  std::printf("FAULT: %s\n", text.c_str());
  ++g_faults;
}

std::string folder_of(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool read_all(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

void write_all(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> listing(const std::string &folder) {
  std::set<std::string> names;
  if (DIR *d = ::opendir(folder.c_str())) {
    while (const dirent *e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// A temporary of OUTPUT: a hidden ".NAME.<anything>", the library's own
// (ending in ".part") or a program's (which the library writes under a
// temporary of its own, "..NAME.<anything>.part").
bool temporary_of(const std::string &name, const std::vector<std::string> &outputs) {
  const std::size_t dots = name.find_first_not_of('.');
  if (dots == 0 || dots == std::string::npos || dots > 2) return false;
  for (const std::string &o : outputs) {
    const std::string head = base_of(o) + ".";
    if (name.size() > dots + head.size() && name.compare(dots, head.size(), head) == 0) return true;
  }
  return false;
}

// Content no program writes, different for each output.
std::string previous_bytes(const std::string &output) {
  std::string bytes = "previous content of " + base_of(output) + "\n";
  while (bytes.size() < 3000) bytes += "0123456789 kept byte for byte\n";
  return bytes;
}

pid_t start(char **argv, long size_limit, bool limit_signal = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (size_limit > 0) {
      // A write past the limit fails with EFBIG, as one on a full disk does
      // (and raises SIGXFSZ, ignored unless LIMIT_SIGNAL).
      const rlimit limit{static_cast<rlim_t>(size_limit), static_cast<rlim_t>(size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, limit_signal ? SIG_DFL : SIG_IGN);
    }
    // The end signals this guard sends reach the program whatever its own
    // caller ignores (a program keeps an ignored signal ignored).
    for (int s : {SIGHUP, SIGINT, SIGTERM}) ::signal(s, SIG_DFL);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::execv(argv[0], argv);
    std::perror(argv[0]);
    ::_exit(127);
  }
  return pid;
}

std::string describe(int status) {
  if (WIFSIGNALED(status)) return std::string("ended by signal ") + ::strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

bool succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void check_kept(const std::vector<std::string> &outputs, const std::set<std::string> &before) {
  for (const std::string &o : outputs) {
    std::string now;
    if (!read_all(o, now))
      fault(o + " is gone");
    else if (now != previous_bytes(o))
      fault(o + " changed (" + std::to_string(now.size()) + " bytes)");
  }
  const std::set<std::string> after = listing(folder_of(outputs[0]));
  for (const std::string &name : after)
    if (!before.count(name)) fault("left beside the outputs: " + name);
}

// Prepares a folder holding only the previous outputs; returns its listing.
std::set<std::string> prepare(const std::vector<std::string> &outputs) {
  const std::string folder = folder_of(outputs[0]);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  for (const std::string &name : listing(folder)) ::unlink((folder + "/" + name).c_str());
  for (const std::string &o : outputs) write_all(o, previous_bytes(o));
  return listing(folder);
}

int run_full(const std::vector<std::string> &outputs, char **argv, bool limit_signal) {
  const std::set<std::string> before = prepare(outputs);
  const int status = wait_for(start(argv, 200, limit_signal));
  std::printf("write failing past 200 bytes: %s\n", describe(status).c_str());
  if (succeeded(status)) fault("the run reports success though its writes failed");
  if (WIFSIGNALED(status)) fault("the run was ended by a signal, not by its own failure");
  check_kept(outputs, before);
  return g_faults == 0 ? 0 : 1;
}

// Each output a link to a previous output of the same name in FOLDER-targets.
int run_linked(const std::vector<std::string> &outputs, char **argv) {
  const std::string targets = folder_of(outputs[0]) + "-targets";
  std::vector<std::string> kept;
  for (const std::string &o : outputs) kept.push_back(targets + "/" + base_of(o));
  const std::set<std::string> before_targets = prepare(kept);
  const std::set<std::string> before = prepare(outputs);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    ::unlink(outputs[i].c_str());
    // Relative to the link's own folder.
    const std::string content = "../" + base_of(targets) + "/" + base_of(kept[i]);
    if (::symlink(content.c_str(), outputs[i].c_str()) != 0) fault("cannot link " + outputs[i]);
  }
  // Past the header, so that a write through the link would have begun.
  const int status = wait_for(start(argv, 2048, true));
  std::printf("write through links failing past 2048 bytes: %s\n", describe(status).c_str());
  if (succeeded(status)) fault("the run reports success though its writes failed");
  if (WIFSIGNALED(status)) fault("the run was ended by a signal, not by its own failure");
  for (const std::string &o : outputs) {
    struct stat info;
    if (::lstat(o.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) fault(o + " is no longer a link");
  }
  check_kept(kept, before_targets);
  const std::set<std::string> after = listing(folder_of(outputs[0]));
  for (const std::string &name : after)
    if (!before.count(name)) fault("left beside the links: " + name);
  return g_faults == 0 ? 0 : 1;
}

// Stops the program as soon as a temporary of an output appears and, when
// it is still there, sends the signal. A run that finishes its write
// before it can be stopped is tried again.
int run_interrupted(const std::vector<std::string> &outputs, char **argv, int signal_number) {
  const std::string folder = folder_of(outputs[0]);
  for (int attempt = 1; attempt <= 40; ++attempt) {
    const std::set<std::string> before = prepare(outputs);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) {
      fault("cannot watch " + folder);
      return 1;
    }
    const pid_t pid = start(argv, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool sent = false, ended = false, missed = false;
    int status = 0;
    while (!sent && !ended) {
      pollfd p{watch, POLLIN, 0};
      ::poll(&p, 1, 20);
      alignas(inotify_event) char buffer[8192];
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; n > 0 && at < n && !sent && !ended;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // Only the first temporary: an output finished before it would
        // rightly hold its new content.
        if (event->len == 0 || !temporary_of(event->name, outputs) || missed) continue;
        // Stopped for sure before looking: a run still going could rename
        // its temporary between the look and the signal.
        ::kill(pid, SIGSTOP);
        int stopped = 0;
        while (::waitpid(pid, &stopped, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (!WIFSTOPPED(stopped)) {
          status = stopped;
          ended = true;
          break;
        }
        struct stat info;
        if (::stat((folder + "/" + event->name).c_str(), &info) == 0) {
          std::printf("%s sent while %s held %lld bytes\n", ::strsignal(signal_number), event->name,
                      static_cast<long long>(info.st_size));
          ::kill(pid, signal_number);
          sent = true;
        } else {
          missed = true;
        }
        ::kill(pid, SIGCONT);
      }
      if (!sent && !ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
      if (!sent && !ended && std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        wait_for(pid);
        fault("no temporary of an output appeared within 2 minutes");
        ::close(watch);
        return 1;
      }
    }
    ::close(watch);
    if (!sent) {
      std::printf("attempt %d: the run ended (%s), not stopped while it wrote its first output\n", attempt,
                  describe(status).c_str());
      continue;
    }
    status = wait_for(pid);
    std::printf("interrupted run: %s\n", describe(status).c_str());
    if (succeeded(status)) fault("the interrupted run reports success");
    check_kept(outputs, before);
    return g_faults == 0 ? 0 : 1;
  }
  fault("every run wrote its output before it could be interrupted");
  return 1;
}

bool reads_back(const std::string &path) {
  const std::size_t dot = path.find_last_of('.');
  const std::string extension = dot == std::string::npos ? "" : path.substr(dot);
  if (extension != ".mesh" && extension != ".meshb") return true;  // no reader for it here
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = context ? quorvane_mesh_new_read_mesh(context, path.c_str()) : nullptr;
  int vertices = 0;
  if (mesh) quorvane_mesh_get_vertex_count(mesh, &vertices);
  if (mesh) quorvane_mesh_delete(mesh);
  if (context) quorvane_context_delete(context);
  return vertices > 0;
}

// ARGV with each "%" replaced by VALUE; the strings live in STORE.
std::vector<char *> substituted(char **argv, const std::string &value, std::vector<std::string> &store) {
  store.clear();
  for (char **a = argv; *a; ++a) store.push_back(std::strcmp(*a, "%") == 0 ? value : std::string(*a));
  std::vector<char *> out;
  for (std::string &text : store) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

int run_race(const std::vector<std::string> &outputs, const std::string &alternatives, char **argv) {
  const std::size_t comma = alternatives.find(',');
  if (comma == std::string::npos) {
    fault("the race wants two alternatives A,B");
    return 1;
  }
  std::vector<std::string> store[2];
  std::vector<char *> commands[2] = {substituted(argv, alternatives.substr(0, comma), store[0]),
                                     substituted(argv, alternatives.substr(comma + 1), store[1])};
  const std::string folder = folder_of(outputs[0]);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  for (const std::string &name : listing(folder)) ::unlink((folder + "/" + name).c_str());
  std::vector<std::string> expected[2];
  for (int k = 0; k < 2; ++k) {
    for (const std::string &o : outputs) ::unlink(o.c_str());
    const int alone = wait_for(start(commands[k].data(), 0));
    if (!succeeded(alone)) {
      fault("a run alone fails: " + describe(alone));
      return 1;
    }
    expected[k].resize(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      read_all(outputs[i], expected[k][i]);
      if (!reads_back(outputs[i])) fault(outputs[i] + " of a run alone does not read back");
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (expected[0][i] == expected[1][i]) fault("the two runs write the same " + outputs[i] + ": no test of a mix");
  const std::set<std::string> names = listing(folder);
  // A small output may be renamed before its run is held; on a loaded
  // machine most rounds can miss. Rounds go on, up to a bound, until two of
  // them had both writes under way at once.
  constexpr int kRounds = 4, kMostRounds = 40, kOverlapsWanted = 2;
  int overlapping = 0;  // rounds in which both runs had a temporary at once
  int rounds = 0;
  for (int round = 1; round <= kMostRounds && (round <= kRounds || overlapping < kOverlapsWanted); ++round) {
    rounds = round;
    for (const std::string &o : outputs) ::unlink(o.c_str());
    // Each run is held on its first temporary until the other has one
    // too (or has ended), so that the two writes are under way at once.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0) ::inotify_add_watch(watch, folder.c_str(), IN_CREATE);
    const pid_t runs[2] = {start(commands[0].data(), 0), start(commands[1].data(), 0)};
    int held = 0, writing = 0, ended = 0, statuses[2] = {0, 0};
    bool seen[2] = {false, false}, done[2] = {false, false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (watch >= 0 && held + ended < 2 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{watch, POLLIN, 0};
      ::poll(&p, 1, 20);
      alignas(inotify_event) char buffer[8192];
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0 || !temporary_of(event->name, outputs)) continue;
        for (int i = 0; i < 2; ++i) {
          const std::string tag = "." + std::to_string(runs[i]) + ".";
          if (seen[i] || done[i] || !std::strstr(event->name, tag.c_str())) continue;
          seen[i] = true;
          ::kill(runs[i], SIGSTOP);
          int stopped = 0;
          ::waitpid(runs[i], &stopped, WUNTRACED);
          if (WIFSTOPPED(stopped)) {
            ++held;
            struct stat info;
            if (::stat((folder + "/" + event->name).c_str(), &info) == 0) ++writing;
          } else {
            statuses[i] = stopped;
            done[i] = true;
            ++ended;
          }
        }
      }
      for (int i = 0; i < 2; ++i)
        if (!seen[i] && !done[i] && ::waitpid(runs[i], &statuses[i], WNOHANG) == runs[i]) {
          done[i] = true;
          ++ended;
        }
    }
    if (watch >= 0) ::close(watch);
    if (writing == 2) ++overlapping;
    for (int i = 0; i < 2; ++i) ::kill(runs[i], SIGCONT);
    for (int i = 0; i < 2; ++i)
      if (!done[i]) statuses[i] = wait_for(runs[i]);
    const int a = statuses[0], b = statuses[1];
    if (!succeeded(a) || !succeeded(b)) fault("round " + std::to_string(round) + ": " + describe(a) + ", " + describe(b));
    // Outputs of one run are one result: all of them come from the same run.
    int from = -1;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      std::string now;
      const int run = !read_all(outputs[i], now) ? -2 : now == expected[0][i] ? 0 : now == expected[1][i] ? 1 : -1;
      if (run == -2)
        fault("round " + std::to_string(round) + ": no " + outputs[i]);
      else if (run == -1)
        fault("round " + std::to_string(round) + ": " + outputs[i] + " is not one run's output (" +
              std::to_string(now.size()) + " bytes; " + std::to_string(expected[0][i].size()) + " and " +
              std::to_string(expected[1][i].size()) + " alone)");
      else if (!reads_back(outputs[i]))
        fault("round " + std::to_string(round) + ": " + outputs[i] + " does not read back");
      else if (from >= 0 && run != from)
        fault("round " + std::to_string(round) + ": " + outputs[i] + " comes from the other run than " + outputs[0]);
      if (run >= 0 && from < 0) from = run;
    }
    if (listing(folder) != names) fault("round " + std::to_string(round) + ": files left beside the outputs");
  }
  if (overlapping == 0) fault("no round had both runs writing at the same time");
  std::printf("%d rounds of two runs at once, %d with both writing at the same time: %s\n", rounds, overlapping,
              g_faults == 0 ? "each output whole" : "faults");
  return g_faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s full|limit|link|SIGINT|SIGTERM OUTPUT[,OUTPUT...] PROGRAM [ARGS...]\n"
                 "       %s race OUTPUT[,OUTPUT...] A,B PROGRAM [ARGS with %%...]\n", argv[0], argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  std::vector<std::string> outputs;
  std::stringstream list(argv[2]);
  for (std::string item; std::getline(list, item, ',');)
    if (!item.empty()) outputs.push_back(item);
  for (const std::string &o : outputs)
    if (folder_of(o) != folder_of(outputs[0])) {
      std::fprintf(stderr, "%s: the outputs must share one folder\n", argv[0]);
      return 2;
    }
  char **program = argv + 3;
  if (mode == "full") return run_full(outputs, program, false);
  if (mode == "limit") return run_full(outputs, program, true);
  if (mode == "link") return run_linked(outputs, program);
  if (mode == "SIGINT") return run_interrupted(outputs, program, SIGINT);
  if (mode == "SIGTERM") return run_interrupted(outputs, program, SIGTERM);
  if (mode == "race") return argc > 4 ? run_race(outputs, argv[3], argv + 4) : 2;
  std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], mode.c_str());
  return 2;
}
