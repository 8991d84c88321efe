#include "hybrid/kernel/normals/hyb_normal_smoothing.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <optional>
#include <string_view>

#include "common/numerics/vec.h"
#include "quorvane/alloc.h"
#include "quorvane/unfinished_files.h"

extern char **environ;

namespace {

using qv::vec3;

vec3 position(const hyb_front *front, int v) {
  const hyb_vertex_record &r = front->verts[v];
  return {r.x, r.y, r.z};
}

const int *corners(const hyb_front *front, int f) { return front->faces[f].v + kHybFaceVertex; }
int kind(const hyb_front *front, int f) { return front->faces[f].v[kHybFaceKind]; }

vec3 cross_normal(const hyb_front *front, int f) {
  const int *c = corners(front, f);
  return qv::triangle_normal(position(front, c[0]), position(front, c[1]), position(front, c[2]));
}

}  // namespace

void hyb_front_face_cross_normal(const hyb_front *front, int face, double out[3]) {
  cross_normal(front, face).store(out);
}

int hyb_smooth_normals(hyb_front *front, double *normals) {
  const int nv = front->nbvert;
  if (nv <= 0) return 0;
  auto *weight = static_cast<int *>(quorvane_calloc(static_cast<std::size_t>(nv), sizeof(int)));
  auto *sum = static_cast<double *>(quorvane_calloc(static_cast<std::size_t>(nv), sizeof(double)));
  if (!weight || !sum) {
    quorvane_free(weight);
    quorvane_free(sum);
    return -5;
  }
  hyb_vertex_record *verts = front->verts;
  // 1. Sharp-edge marks.
  for (int f = 0; f < front->nbface; ++f) {
    const int n = kind(front, f);
    const int *c = corners(front, f);
    for (int k = 0; k < n; ++k) {
      const int g = hyb_front_face_neighbour(front, f, k);
      if (g < 0) continue;
      const int s = hyb_front_face_adjacency2(front, f, k);
      const vec3 nf = cross_normal(front, f), ng = cross_normal(front, g);
      if (qv::dot(nf / qv::norm(nf), ng / qv::norm(ng)) > 0.5000000000000001) continue;
      const vec3 w = position(front, corners(front, g)[s]), p0 = position(front, c[0]);
      const int mark = qv::dot(nf, w - p0) / 6 > 0 ? 3 : 2;
      verts[c[(k + 1) % n]].remap = mark;
      verts[c[(k + 2) % n]].remap = mark;
    }
  }
  // 2. Weights.
  for (int f = 0; f < front->nbface; ++f)
    for (int i = 0; i < kind(front, f); ++i) weight[corners(front, f)[i]] += kind(front, f);
  auto sharp = [verts](int v) { return verts[v].remap == 2 || verts[v].remap == 3; };
  // 3. Relaxation, component by component.
  for (int pass = 0; pass < 100; ++pass) {
    for (int axis = 0; axis < 3; ++axis) {
      for (int v = 0; v < nv; ++v) sum[v] = 0;
      for (int f = 0; f < front->nbface; ++f) {
        const int *c = corners(front, f);
        double sigma = 0;
        for (int i = 0; i < kind(front, f); ++i)
          if (verts[c[i]].remap != 2) sigma += normals[3 * c[i] + axis];
        for (int i = 0; i < kind(front, f); ++i) sum[c[i]] += sigma;
      }
      for (int v = 0; v < nv; ++v) {
        if (weight[v] == 0 || sharp(v)) continue;
        double &x = normals[3 * v + axis];
        x += 0.5 * (sum[v] / weight[v] - x);
      }
    }
  }
  // 4. Unit length.
  for (int v = 0; v < nv; ++v) {
    if (weight[v] == 0 || sharp(v)) continue;
    const vec3 x = vec3::of(normals + 3 * v);
    const double length = qv::norm(x);
    if (length > 0)
      (x / length).store(normals + 3 * v);
    else
      std::printf("WARNING : normal computation failed %i \n", v);
  }
  quorvane_free(weight);
  quorvane_free(sum);
  return 0;
}

int hyb_front_vertex_normal(hyb_front *front, int vertex, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  const int f0 = front->vert_face[vertex];
  if (f0 < 0) return -1;
  const int *c = corners(front, f0);
  const int n0 = kind(front, f0);
  int d = 0;
  while (d < n0 && c[d] != vertex) ++d;
  int e = n0 == 3 ? (d + 2) % 3 : (d + 3) % 4;
  int face = f0, count = 0;
  vec3 total{};
  for (;;) {
    const int g = hyb_front_face_neighbour(front, face, e);
    if (g < 0) {
      front->verts[vertex].remap = -1;
      return -2;
    }
    const vec3 ng = cross_normal(front, g);
    const double length = qv::norm(ng);
    if (length > 0) total += ng / length;
    ++count;
    if (g == f0 || count == 10) break;
    e = (hyb_front_face_adjacency2(front, face, e) + 1) % kind(front, g);
    face = g;
  }
  (total / count).store(out);
  return 0;
}

int hyb_front_vertex_normals(hyb_front *front, int first, int end, double *out) {
  int zeros = 0;
  for (int v = first; v < end; ++v) {
    double *n = out + 3 * v;
    n[0] = n[1] = n[2] = 0;
    if (front->verts[v].remap == -1) continue;
    const int status = hyb_front_vertex_normal(front, v, n);
    if (status == -2) return -2;
    if (status < 0) continue;
    const vec3 x = vec3::of(n);
    const double length = qv::norm(x);
    if (length > 0)
      (x / length).store(n);
    else
      ++zeros;
  }
  return zeros;
}

// ---------------------------------------------------------------------------
// The outside tool. No command interpreter: both runs are spawned with fixed
// argument vectors inside a private directory, so neither the caller's
// directory nor a planted file or link is ever read or followed.

namespace {

std::string temporary_root() {
  const char *tmp = std::getenv("TMPDIR");
  // Only an absolute directory is taken from the environment.
  if (tmp && tmp[0] == '/' && std::strlen(tmp) < 512) {
    struct stat st;
    if (stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) return tmp;
  }
  return "/tmp";
}

bool is_program(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string hyb_outside_tool_path(const char *name) {
  // Beside the running program first: an installed tree keeps the tools
  // with the mesher, whatever the PATH says.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.find_last_of('/') + 1);
    if (is_program(dir + name)) return dir + name;
  }
  const char *path = std::getenv("PATH");
  char cwd[4096];
  const bool have_cwd = getcwd(cwd, sizeof cwd) != nullptr;
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    std::string dir = entry.empty() ? std::string(".") : std::string(entry);
    // The tool runs in another directory: a relative entry is taken from here.
    if (dir[0] != '/') {
      if (!have_cwd) continue;
      dir = std::string(cwd) + "/" + dir;
    }
    const std::string candidate = dir + "/" + name;
    if (is_program(candidate)) return candidate;
  }
  return "";
}

namespace {

// Every signal held back: none comes between making a thing and naming it
// for the end signals' cleanup.
class all_signals_held {
 public:
  all_signals_held() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~all_signals_held() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  const sigset_t &before() const { return before_; }

 private:
  sigset_t before_;
};

void remove_directory(const std::string &dir) {
  if (DIR *d = opendir(dir.c_str())) {
    const int fd = dirfd(d);
    while (const dirent *entry = readdir(d)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (unlinkat(fd, entry->d_name, 0) != 0) unlinkat(fd, entry->d_name, AT_REMOVEDIR);
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

constexpr char kPrefix[] = "qv-hybrid-";
constexpr char kOwnerLock[] = "owner.lock";

// The lock of the new directory DIR, taken before the file has its name:
// a directory whose owner.lock can be locked is never one of a live run.
// -1 when it cannot be had (the directory is then never swept).
int hold_owner_lock(const std::string &dir) {
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  const char unnamed[] = ".owner.lock";
  int lock = openat(folder, unnamed, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock >= 0 && (flock(lock, LOCK_EX) != 0 || renameat(folder, unnamed, folder, kOwnerLock) != 0)) {
    unlinkat(folder, unnamed, 0);
    close(lock);
    lock = -1;
  }
  close(folder);
  return lock;
}

// The directories "qv-hybrid-*" under ROOT of runs gone: this user's, real
// directories (no link followed), whose owner.lock no process holds. Each
// is emptied under its lock, so that two runs never take one together; a
// folder inside one is taken only when empty.
void sweep_abandoned_folders(const std::string &root) {
  DIR *entries = opendir(root.c_str());
  if (!entries) return;
  const int base = dirfd(entries);
  const uid_t me = geteuid();
  while (const dirent *entry = readdir(entries)) {
    if (std::strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) != 0) continue;
    struct stat seen;
    if (fstatat(base, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(seen.st_mode) ||
        seen.st_uid != me)
      continue;
    const int folder = openat(base, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    const int lock = openat(folder, kOwnerLock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat held;
    if (lock >= 0 && fstat(lock, &held) == 0 && S_ISREG(held.st_mode) && flock(lock, LOCK_EX | LOCK_NB) == 0) {
      if (DIR *files = fdopendir(dup(folder))) {
        while (const dirent *file = readdir(files)) {
          const char *name = file->d_name;
          if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, kOwnerLock) == 0)
            continue;
          if (unlinkat(folder, name, 0) != 0) unlinkat(folder, name, AT_REMOVEDIR);
        }
        closedir(files);
      }
      unlinkat(folder, kOwnerLock, 0);
      unlinkat(base, entry->d_name, AT_REMOVEDIR);
    }
    if (lock >= 0) close(lock);
    close(folder);
  }
  closedir(entries);
}

// The child between its fork and the tool's start: system calls only (the
// program may run other threads). It ends with its parent, even one killed
// by SIGKILL, and also when the parent went before the request was made;
// the program's handlers go back to the default (a signal the caller
// ignores stays ignored) before the caller's mask comes back. A start that
// fails writes its errno to REPORT.
[[noreturn]] void start_tool(const char *tool, const char *const argv[], const char *folder, pid_t parent,
                             const sigset_t &mask, int report) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction now {};
    if (sigaction(s, nullptr, &now) != 0) continue;
    if (!(now.sa_flags & SA_SIGINFO) && (now.sa_handler == SIG_IGN || now.sa_handler == SIG_DFL)) continue;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(s, &plain, nullptr);
  }
  int error = 0;
  if (chdir(folder) != 0) error = errno;
  if (error == 0) {
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || (input != 0 && dup2(input, 0) != 0)) error = errno;
    if (input == 0) fcntl(0, F_SETFD, 0);
  }
  if (error == 0) {
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    execve(tool, const_cast<char *const *>(argv), environ);
    error = errno;
  }
  const ssize_t written = write(report, &error, sizeof error);
  (void)written;
  _exit(127);
}

}  // namespace

hyb_tool_folder::hyb_tool_folder(const char *purpose) {
  const std::string root = temporary_root();
  sweep_abandoned_folders(root);
  std::string dir = root + "/" + kPrefix + purpose + "-XXXXXX";
  all_signals_held held;
  if (!mkdtemp(dir.data())) return;
  path_ = dir;
  handle_ = quorvane_track_unfinished_folder(path_.c_str());
  lock_ = hold_owner_lock(path_);
}

hyb_tool_folder::~hyb_tool_folder() {
  if (path_.empty()) return;
  if (!kept_) remove_directory(path_);
  quorvane_untrack_unfinished_folder(handle_);
  // Released once the directory is gone: a later run never finds it unlocked.
  if (lock_ >= 0) close(lock_);
}

void hyb_tool_folder::keep() {
  kept_ = true;
  if (!path_.empty()) unlink((path_ + "/" + kOwnerLock).c_str());
}

std::string hyb_tool_folder::run(const std::string &tool, const char *const argv[]) {
  // What the child needs is made before the fork.
  const char *const program = tool.c_str(), *const folder = path_.c_str();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::string("cannot be started: ") + std::strerror(errno);
  pid_t pid = -1;
  int error = 0;
  {
    // The child starts with the caller's signal mask, and is named for the
    // cleanup before any signal can end the caller.
    all_signals_held held;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      close(report[0]);
      start_tool(program, argv, folder, parent, held.before(), report[1]);
    }
    if (pid > 0)
      quorvane_set_unfinished_folder_child(handle_, pid);
    else
      error = errno;
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return std::string("cannot be started: ") + std::strerror(error);
  }
  // The pipe closes at the tool's start; a start that failed says why.
  int failed = 0;
  ssize_t n;
  while ((n = read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  int status = 0;
  std::string why;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) {
      why = "was lost while it ran";
      break;
    }
  quorvane_set_unfinished_folder_child(handle_, 0);
  if (n == static_cast<ssize_t>(sizeof failed)) return std::string("cannot be started: ") + std::strerror(failed);
  if (!why.empty()) return why;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status)) return "failed with exit status " + std::to_string(WEXITSTATUS(status));
  return "was ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

namespace {

// The whole of a small text file; false when it cannot be read.
bool read_text(const std::string &path, std::string &text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return n == 0;
}

// The next number of text from *pos: false at the end, on a token that is
// not a whole number or on a value that is not finite.
bool next_number(const std::string &text, std::size_t *pos, double *value) {
  std::size_t i = *pos;
  while (i < text.size() && std::strchr(" \t\r\n\f\v", text[i]) && text[i] != '\0') ++i;
  if (i >= text.size()) return false;
  const char *start = text.c_str() + i;
  char *end = nullptr;
  errno = 0;
  const double x = std::strtod(start, &end);
  if (end == start || !std::isfinite(x)) return false;
  if (*end != '\0' && !std::strchr(" \t\r\n\f\v", *end)) return false;
  *pos = static_cast<std::size_t>(end - text.c_str());
  *value = x;
  return true;
}

}  // namespace

int hyb_normals_from_outside_tool(hyb_front *front, double *normals, int count, int debug, std::string *fault) {
  std::string why;
  const std::string tool = hyb_outside_tool_path("druxw");
  std::optional<hyb_tool_folder> folder;
  bool ran = false, started = false;
  if (tool.empty()) {
    why = "druxw is found neither beside the program nor on the PATH";
  } else if (folder.emplace("normals"), folder->path().empty()) {
    why = "no private directory can be made for druxw under " + temporary_root() + ": " + std::strerror(errno);
  } else {
    const std::string input = folder->path() + "/tmp.mesh";
    errno = 0;
    const int fd = open(input.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    if (fd < 0 || !hyb_front_write_layers(front, input.c_str(), false)) {
      // A full disk or a quota says so here, not as an empty file later.
      why = "the surface for druxw cannot be written in " + folder->path() +
            (errno ? std::string(": ") + std::strerror(errno) : std::string());
    } else {
      static const char *const first[] = {"druxw", "-O", "5", "-f", "-nr", "tmp.mesh", "-v", "0", nullptr};
      static const char *const second[] = {"druxw", "-O", "0", "-ns", "-BM", "-f", "-nr", "-e", "tmp.d.mesh",
                                           "normals.mesh", "-v", "0", nullptr};
      started = true;
      why = folder->run(tool, first);
      if (why.empty()) why = folder->run(tool, second);
      if (!why.empty()) why = tool + " " + why;
      ran = why.empty();
    }
  }
  std::string text;
  int status = 0;
  if (!ran || !read_text(folder->path() + "/normals.bb", text)) {
    if (ran) why = "druxw wrote no normals.bb";
    // Where druxw never ran (not found, no folder, its input unwritten)
    // the cause is said alone: there was no normals.bb to open.
    if (started) std::printf("Opening %s fails (read_size)\n", "normals.bb");
    status = -1;
  } else {
    std::size_t pos = 0;
    double value[9];
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) ok = next_number(text, &pos, value);
    for (int v = 0; v < count && ok; ++v) {
      for (int i = 0; i < 9 && ok; ++i) ok = next_number(text, &pos, value + i);
      if (ok)
        for (int i = 0; i < 3; ++i) normals[3 * v + i] = value[6 + i];
    }
    if (!ok) {
      why = "the normals.bb of druxw is short or holds a word that is no finite number";
      std::printf("erreur lecture");
      status = -1;
    }
  }
  if (fault) *fault = why;
  if (folder && !folder->path().empty() && debug) {
    std::printf("outside normal tool files kept in %s\n", folder->path().c_str());
    folder->keep();
  }
  return status;
}
