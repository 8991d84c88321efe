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
//     the signal arrives while the run is held on its first write into a
//     temporary of an output: the run ends, each previous output is as it
//     was;
//   output_guard race OUTPUTS A,B PROGRAM [ARGS...]
//     two runs, an argument "%" standing for A in one and for B in the
//     other (different inputs, so different outputs), first each alone,
//     then at once, each round both held on their first write into a
//     temporary until the other is held too: both succeed and each output
//     is one lone run's, byte for byte, and reads back through the library.
// A run is held in the system call of its write, whatever the machine's
// speed; where the system cannot hold writes (no seccomp listener) the
// SIGINT, SIGTERM and race modes say so and exit 77, a skip.
// OUTPUTS is a comma-separated list of files in one folder, which holds
// nothing else afterwards (no temporary, no partial file). Exit status 0
// when everything holds, 1 otherwise, each fault printed.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// A run whose writes into files wait for the guard's word: each write to a
// descriptor of 3 or more stops in the system call until the guard lets it
// through (a seccomp listener the child hands over before it starts the
// program), so that the guard can hold a run on its first write into a
// temporary of an output however fast or slow the machine is.
struct held_run {
  pid_t pid = -1;
  int listener = -1;
  bool ended = false;
  int status = 0;
  bool held = false;          // stopped on its first write into a temporary
  std::uint64_t held_id = 0;  // that write's notification
  std::string temporary;      // and the file it writes
};

std::size_t g_notification_size = 0, g_response_size = 0;

// The file a descriptor of a thread names, its folder dropped.
std::string file_of(pid_t thread, std::uint64_t fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/%d/fd/%llu", static_cast<int>(thread), static_cast<unsigned long long>(fd));
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return "";
  target[n] = '\0';
  return base_of(target);
}

bool answer(int listener, std::uint64_t id) {
  std::vector<char> buffer(std::max(g_response_size, sizeof(seccomp_notif_resp)), 0);
  auto *response = reinterpret_cast<seccomp_notif_resp *>(buffer.data());
  response->id = id;
  response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  // A write whose thread took a signal meanwhile is gone (ENOENT).
  return ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response) == 0 || errno == ENOENT;
}

// Starts ARGV held as above; false, with RUN untouched, when this system
// cannot hold writes (no seccomp listener).
bool start_held(char **argv, held_run &run) {
  if (!g_notification_size) {
    seccomp_notif_sizes sizes{};
    if (::syscall(__NR_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return false;
    g_notification_size = sizes.seccomp_notif, g_response_size = sizes.seccomp_notif_resp;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pair[0]);
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
#error "the write hold knows this machine's system calls on x86-64 and AArch64 only"
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The descriptor's low word (the standard streams pass).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    const int listener = static_cast<int>(
        ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    // The listener goes to the guard, or a refusal (no descriptor).
    char byte = listener >= 0 ? 1 : 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (listener >= 0) {
      message.msg_control = room;
      message.msg_controllen = sizeof room;
      cmsghdr *c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &listener, sizeof(int));
    }
    // The guard's own writes are not held: nothing is written before exec.
    if (::sendmsg(pair[1], &message, 0) != 1 || listener < 0) ::_exit(127);
    ::close(listener);
    ::close(pair[1]);
    for (int s : {SIGHUP, SIGINT, SIGTERM}) ::signal(s, SIG_DFL);  // as start() does
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::execv(argv[0], argv);
    std::perror(argv[0]);
    ::_exit(127);
  }
  ::close(pair[1]);
  int listener = -1;
  if (pid > 0) {
    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = room;
    message.msg_controllen = sizeof room;
    if (::recvmsg(pair[0], &message, MSG_CMSG_CLOEXEC) == 1 && byte == 1)
      if (cmsghdr *c = CMSG_FIRSTHDR(&message); c && c->cmsg_type == SCM_RIGHTS)
        std::memcpy(&listener, CMSG_DATA(c), sizeof(int));
  }
  ::close(pair[0]);
  if (listener < 0) {
    if (pid > 0) wait_for(pid);
    return false;
  }
  run = held_run{};
  run.pid = pid;
  run.listener = listener;
  return true;
}

// Answers the writes of RUNS for up to TIMEOUT_MS, and notes the runs that
// ended. With HOLD, a run's first write into a temporary of OUTPUTS is not
// answered: the run stays held there, its temporary in the folder.
void serve(std::vector<held_run *> &runs, const std::vector<std::string> &outputs, bool hold, int timeout_ms) {
  std::vector<pollfd> polls;
  for (held_run *r : runs) polls.push_back({r->ended ? -1 : r->listener, POLLIN, 0});
  ::poll(polls.data(), polls.size(), timeout_ms);
  std::vector<char> buffer(std::max(g_notification_size, sizeof(seccomp_notif)));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    held_run &r = *runs[i];
    if (!r.ended && (polls[i].revents & POLLIN)) {
      std::fill(buffer.begin(), buffer.end(), 0);
      auto *n = reinterpret_cast<seccomp_notif *>(buffer.data());
      if (::ioctl(r.listener, SECCOMP_IOCTL_NOTIF_RECV, n) == 0) {
        const std::string file = hold && !r.held ? file_of(static_cast<pid_t>(n->pid), n->data.args[0]) : "";
        if (!file.empty() && temporary_of(file, outputs)) {
          r.held = true;
          r.held_id = n->id;
          r.temporary = file;
        } else {
          answer(r.listener, n->id);
        }
      }
    }
    if (!r.ended && !r.held && ::waitpid(r.pid, &r.status, WNOHANG) == r.pid) r.ended = true;
  }
}

// Lets held runs go on, in the order given, and answers their writes until
// every one has ended.
void finish_all(std::vector<held_run *> runs) {
  for (held_run *r : runs) {
    if (r->held) answer(r->listener, r->held_id);
    r->held = false;
  }
  for (bool going = true; going;) {
    serve(runs, {}, false, 20);
    going = false;
    for (held_run *r : runs) going = going || !r->ended;
  }
  for (held_run *r : runs) ::close(r->listener);
}

int finish(held_run &run) {
  finish_all({&run});
  return run.status;
}

// Holds RUNS (started with start_held) each on its first write into a
// temporary of an output, until every run is held or has ended; false when
// two minutes pass first (the runs are then ended).
bool hold_all(std::vector<held_run *> runs, const std::vector<std::string> &outputs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  const auto waiting = [&] {
    for (held_run *r : runs)
      if (!r->held && !r->ended) return true;
    return false;
  };
  while (waiting()) {
    if (std::chrono::steady_clock::now() > deadline) {
      for (held_run *r : runs) ::kill(r->pid, SIGKILL);
      finish_all(runs);
      return false;
    }
    serve(runs, outputs, true, 20);
  }
  return true;
}

const char *const kNoHold = "this system cannot hold a run's writes (no seccomp listener): the test cannot find its moment";

// The signal arrives while the run is held on its first write into a
// temporary of an output.
int run_interrupted(const std::vector<std::string> &outputs, char **argv, int signal_number) {
  const std::set<std::string> before = prepare(outputs);
  held_run run;
  if (!start_held(argv, run)) {
    std::printf("%s\n", kNoHold);
    return 77;
  }
  if (!hold_all({&run}, outputs)) {
    fault("no temporary of an output was written within 2 minutes");
    return 1;
  }
  if (!run.held) {
    fault("the run ended (" + describe(run.status) + ") without writing a temporary of an output");
    check_kept(outputs, before);
    return 1;
  }
  struct stat info;
  if (::stat((folder_of(outputs[0]) + "/" + run.temporary).c_str(), &info) != 0)
    fault("the held run's temporary " + run.temporary + " is not in the folder");
  std::printf("%s sent while %s held %lld bytes\n", ::strsignal(signal_number), run.temporary.c_str(),
              static_cast<long long>(info.st_size));
  ::kill(run.pid, signal_number);
  const int status = finish(run);
  std::printf("interrupted run: %s\n", describe(status).c_str());
  if (succeeded(status)) fault("the interrupted run reports success");
  check_kept(outputs, before);
  return g_faults == 0 ? 0 : 1;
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
  // Each round holds both runs on their first write into a temporary, so
  // that the two writes are under way at once, then lets them go on, the
  // first or the second run first in turn.
  constexpr int kRounds = 4;
  for (int round = 1; round <= kRounds; ++round) {
    for (const std::string &o : outputs) ::unlink(o.c_str());
    held_run runs[2];
    for (int i = 0; i < 2; ++i)
      if (!start_held(commands[i].data(), runs[i])) {
        if (i == 1) {
          ::kill(runs[0].pid, SIGKILL);
          finish(runs[0]);
        }
        std::printf("%s\n", kNoHold);
        return 77;
      }
    if (!hold_all({&runs[0], &runs[1]}, outputs)) {
      fault("round " + std::to_string(round) + ": no temporary of an output was written within 2 minutes");
      break;
    }
    if (!runs[0].held || !runs[1].held)
      fault("round " + std::to_string(round) + ": a run ended without writing a temporary of an output");
    finish_all({&runs[round % 2], &runs[(round + 1) % 2]});
    const int a = runs[0].status, b = runs[1].status;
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
  std::printf("%d rounds of two runs writing at the same time: %s\n", kRounds,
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
