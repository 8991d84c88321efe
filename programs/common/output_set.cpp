#include "programs/common/output_set.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/support/output_path.h"
#include "programs/common/cli_options.h"

namespace {

// The standard signals, 1 to 31: those other threads receive while one
// thread renames a set are held back by deferred_signal and sent again
// once every member is in place.
constexpr int kSignals = 32;
std::atomic<unsigned> g_deferred{0};
std::mutex g_placing;  // one set renamed at a time in a process
std::atomic<unsigned> g_sets{0};  // sets made, each one's temporaries its own

extern "C" void deferred_signal(int number) {
  if (number > 0 && number < kSignals) g_deferred.fetch_or(1u << number);
}

// Signals that end a process from outside (or run a program's own
// handler): a fault of the thread itself, a stop and the signals ignored by
// default are left as they are.
bool deferrable(int number) {
  switch (number) {
    case SIGKILL: case SIGSTOP: case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL: case SIGTRAP: case SIGSYS:
    case SIGABRT: case SIGCHLD: case SIGCONT: case SIGTSTP: case SIGTTIN: case SIGTTOU: case SIGURG: case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// While it lives, no signal reaches this thread, and the deferrable ones
// another thread receives wait; at its end the old handlers are back and
// the waiting signals sent to this thread, which takes them once its mask
// is restored.
class held_signals {
 public:
  held_signals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
    g_deferred.store(0);
    struct sigaction hold {};
    hold.sa_handler = deferred_signal;
    sigfillset(&hold.sa_mask);
    hold.sa_flags = SA_RESTART;
    for (int s = 1; s < kSignals; ++s) {
      replaced_[s] = false;
      if (!deferrable(s) || ::sigaction(s, nullptr, &old_[s]) != 0) continue;
      if (!(old_[s].sa_flags & SA_SIGINFO) && old_[s].sa_handler == SIG_IGN) continue;
      replaced_[s] = ::sigaction(s, &hold, nullptr) == 0;
    }
  }
  ~held_signals() {
    for (int s = 1; s < kSignals; ++s)
      if (replaced_[s]) ::sigaction(s, &old_[s], nullptr);
    const unsigned deferred = g_deferred.exchange(0);
    for (int s = 1; s < kSignals; ++s)
      if (deferred & (1u << s)) ::pthread_kill(::pthread_self(), s);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  held_signals(const held_signals &) = delete;
  held_signals &operator=(const held_signals &) = delete;

 private:
  sigset_t before_;
  struct sigaction old_[kSignals];
  bool replaced_[kSignals];
};

// The ending of the name as given (".meshb" of "out.meshb"), which the
// writers read the format from; "" when there is none fit for a file name.
std::string ending_of(const std::string &name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t own = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= own || name.size() - dot > 32) return "";
  return name.substr(dot);
}

}  // namespace

cli_output_set::cli_output_set(const char *program)
    : program_(program ? program : ""), serial_(g_sets.fetch_add(1) + 1) {}

cli_output_set::~cli_output_set() { discard(); }

const char *cli_output_set::add(const std::string &name) {
  qv::output_place place;
  if (!qv::resolve_output(name.c_str(), place)) {  // checked before the run too: changed since
    char why[2 * qv::kOutputPathSize];
    qv::describe_output_fault(place, why, sizeof why);
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program_.c_str(), name.c_str(), why);
    return nullptr;
  }
  member m;
  m.name = name;
  m.target = place.target;
  m.folder = m.target.substr(0, place.name_at);
  const std::string own = m.target.substr(place.name_at);
  // Hidden, ".NAME.<pid>-<set><ending>", of this process and this set, and
  // within the system's limit of a file name whatever the target's length.
  m.temporary = m.folder + "." + own.substr(0, 200) + "." + std::to_string(::getpid()) + "-" +
                std::to_string(serial_) + (own.size() > 200 ? "-" + std::to_string(members_.size()) : "") +
                ending_of(name);
  m.pending = cli_pend_more(m.temporary.c_str());
  if (m.pending < 0) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program_.c_str(), name.c_str(),
                 m.temporary.size() >= qv::kOutputPathSize ? "the path is too long for a temporary beside it"
                                                           : "no memory is left to name its temporary");
    return nullptr;
  }
  members_.push_back(std::move(m));
  return members_.back().temporary.c_str();
}

bool cli_output_set::put_in_place() {
  std::lock_guard<std::mutex> one_at_a_time(g_placing);
  // Two runs on one folder leave one run's set.
  const int folder = members_.empty() ? -1
                     : ::open(members_.front().folder.empty() ? "." : members_.front().folder.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) ::flock(folder, LOCK_EX);
  bool placed = true;
  {
    const held_signals held;
    // Every member whole before the first is renamed.
    for (const member &m : members_) {
      struct stat info;
      const int error = ::lstat(m.temporary.c_str(), &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
      if (error == 0) continue;
      std::fprintf(stderr, "%s: cannot put %s in place: %s\n", program_.c_str(), m.name.c_str(),
                   std::strerror(error));
      placed = false;
      break;
    }
    for (member &m : members_) {
      if (!placed) break;
      // The new file keeps the permissions of the one it replaces.
      struct stat old;
      if (::stat(m.target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::chmod(m.temporary.c_str(), old.st_mode & 07777);
      if (std::rename(m.temporary.c_str(), m.target.c_str()) == 0) {
        m.temporary.clear();
        continue;
      }
      std::fprintf(stderr, "%s: cannot put %s in place: %s\n", program_.c_str(), m.name.c_str(),
                   std::strerror(errno));
      placed = false;
    }
    // The earlier run's files the new set leaves out go with it.
    for (const std::string &name : retired_) {
      struct stat info;
      if (!placed || ::lstat(name.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) continue;
      if (::unlink(name.c_str()) == 0 || errno == ENOENT) continue;
      std::fprintf(stderr, "%s: cannot remove %s, a file of an earlier run: %s\n", program_.c_str(), name.c_str(),
                   std::strerror(errno));
      placed = false;
    }
    retired_.clear();
    remove_temporaries();
  }
  if (folder >= 0) ::close(folder);
  return placed;
}

void cli_output_set::discard() {
  retired_.clear();  // kept: the set is not put in place
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  remove_temporaries();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void cli_output_set::remove_temporaries() {
  for (member &m : members_) {
    if (!m.temporary.empty()) ::unlink(m.temporary.c_str());
    cli_unpend_more(m.pending);
  }
  members_.clear();
}

std::string cli_output_set::named(std::string line) const {
  for (const member &m : members_)
    for (std::size_t at; !m.temporary.empty() && (at = line.find(m.temporary)) != std::string::npos;)
      line.replace(at, m.temporary.size(), m.name);
  return line;
}
