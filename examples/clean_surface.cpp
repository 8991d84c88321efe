// Cleans a triangulated surface with the surface cleaner:
//   qv-clean [--check] [--quiet] INPUT.mesh|.meshb|.stl|.off|.obj OUTPUT.mesh|.meshb [name=value ...]
// An STL file is read as a raw soup (three vertices per facet, never
// welded): joining the facets is the cleaner's work; OFF and OBJ files keep
// the vertices they share. Each name=value sets a
// cleaner parameter. Without --check the surface is repaired (fix), with it
// only checked and written as read; the defect counts are printed either
// way. The written surface's own topology is counted too (open,
// non-manifold and misoriented edges, degenerate triangles: an area below
// 1e-12 times the squared diagonal or an angle below 1e-3 degrees; with
// --check, the triangles of closed shells facing into their solid, which a
// repair turns): such a surface is not reported clean, and a failing check
// names every count that is not 0. The leak report (first_horizon) is put
// in place with the surface.
// Run with --help for the options and the exit statuses.

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "quorvane.h"
#include "quorvane/cleaner.h"
#include "common/format/surface_files.h"
#include "common/numerics/number_io.h"
#include "common/predicates/surface_shells.h"
#include "common/support/output_path.h"
#include "common/support/side_file.h"
#include "common/support/volume_input.h"
#include "examples/end_on_signal.h"
#include "programs/common/cli_options.h"
#include "programs/common/output_set.h"

namespace {

bool ends_with(const std::string &s, const char *tail) {
  const std::size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

// "1 open edge", "3 open edges": COUNT with the words of one or of several.
std::string counted_words(long long count, const char *one, const char *several) {
  return std::to_string(count) + " " + (count == 1 ? one : several);
}

struct Output {
  const char *program = "qv-clean";  // names the library's errors too
  bool quiet = false;
  // While a parameter is set its messages are held: a refusal is said
  // once, in the program's words with the library's reason.
  bool holding = false;
  std::vector<std::pair<int, std::string>> held;
  // A writer's message names the output, not its temporary.
  const cli_output_set *outputs = nullptr;
  int errors = 0;  // the library's errors said so far
};

void print_message(Output &out, int code, const char *text) {
  if (code % 1000000 == 9001 || (code == 0 && out.quiet)) return;
  std::FILE *stream = code != 0 ? stderr : stdout;
  if (stream == stderr) std::fflush(stdout);
  const std::string line = out.outputs ? out.outputs->named(text ? text : "") : std::string(text ? text : "");
  // An error or a warning says whose it is: "qv-clean: not enough memory".
  if (code != 0) std::fprintf(stream, "%s: ", out.program);
  if (code < 0) ++out.errors;
  std::fputs(line.c_str(), stream);
  if (line.empty() || line.back() != '\n') std::fputc('\n', stream);
}

// The cleaner writes its leak report in place during the run; the report
// is put in place with the surface. What the name held before is kept
// under a hidden link meanwhile, put back when the run ends without its
// surface or by an end signal.
constexpr char kLeakReport[] = "Vol_fuites.txt";
struct HeldReport {
  char target[qv::kOutputPathSize] = "";  // the file the report's name reaches
  char old[qv::kOutputPathSize] = "";     // the link to what stood there, "" when nothing did
  ino_t oldInode = 0;
  std::atomic<bool> held{false};
};
HeldReport g_report;

// Async-signal-safe: the name given back what it held before the run.
void give_back_report() {
  if (!g_report.held.exchange(false)) return;
  if (g_report.old[0]) {
    ::rename(g_report.old, g_report.target);
    ::unlink(g_report.old);  // left when the name still held that file: rename does nothing then
  } else {
    ::unlink(g_report.target);
  }
}

void end_on_signal(int number) {
  cli_say_interrupted(number);
  quorvane_remove_unfinished_files();
  cli_remove_pending_files();
  give_back_report();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

// Where the report is, as the final line names it beside the surface
// OUTPUT: its name when both are in the working folder, with that folder
// said when the surface is elsewhere; the file its name's link reaches.
std::string report_place(const char *target, const std::string &output) {
  if (std::strcmp(target, kLeakReport) != 0) return target;
  qv::output_place place;
  struct stat here {}, there {};
  const std::string folder = qv::resolve_output(output.c_str(), place) ? std::string(place.target, place.name_at) : "";
  const bool beside = ::stat(".", &here) == 0 && ::stat(folder.empty() ? "." : folder.c_str(), &there) == 0 &&
                      here.st_dev == there.st_dev && here.st_ino == there.st_ino;
  return beside ? kLeakReport : std::string(kLeakReport) + " (in the working folder)";
}

// Before the run: what the report's name holds kept under a hidden link.
// False with the reason in WHY.
bool hold_report(std::string &why) {
  qv::output_place place;
  if (!qv::resolve_output(kLeakReport, place) || std::strlen(place.target) + 40 >= sizeof g_report.target) {
    why = "its name cannot be resolved";
    return false;
  }
  std::strcpy(g_report.target, place.target);
  struct stat info;
  if (::lstat(g_report.target, &info) != 0 || !S_ISREG(info.st_mode)) {
    g_report.old[0] = '\0';
    g_report.held = true;
    return true;
  }
  std::snprintf(g_report.old, sizeof g_report.old, "%.*s.%s.%ld.old", static_cast<int>(place.name_at),
                g_report.target, g_report.target + place.name_at, static_cast<long>(::getpid()));
  g_report.oldInode = info.st_ino;
  g_report.held = true;
  if (::link(g_report.target, g_report.old) == 0) return true;
  why = std::strerror(errno);
  g_report.held = false;
  return false;
}

// After the run: whether the cleaner wrote a new report.
bool new_report_written() {
  struct stat info;
  return g_report.held && ::lstat(g_report.target, &info) == 0 && S_ISREG(info.st_mode) &&
         (!g_report.old[0] || info.st_ino != g_report.oldInode);
}

// The new report taken to TEMPORARY (a member of the run's outputs) and
// the earlier file given back its name; false with the reason said.
bool take_new_report(const char *program, const char *temporary) {
  if (!temporary) return false;
  if (::rename(g_report.target, temporary) != 0) {
    std::fprintf(stderr, "%s: cannot put %s in place: %s\n", program, kLeakReport, std::strerror(errno));
    return false;
  }
  // The name has nothing of this run now: what it held comes back.
  give_back_report();
  return true;
}

// An area below 1e-12 times the squared diagonal, or an angle below 1e-3
// degrees that is no straight angle.
bool degenerate_triangle(const double *a, const double *b, const double *c, double diagonal2) {
  static const double sinLimit = std::sin(1e-3 * 3.141592653589793 / 180);
  const double *q[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    const double *o = q[k], *u = q[(k + 1) % 3], *v = q[(k + 2) % 3];
    const double e[3] = {u[0] - o[0], u[1] - o[1], u[2] - o[2]}, f[3] = {v[0] - o[0], v[1] - o[1], v[2] - o[2]};
    const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
    const double cross = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double le = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]),
                 lf = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (k == 0 && 0.5 * cross < 1e-12 * diagonal2) return true;
    if (le == 0 || lf == 0 || (cross / (le * lf) < sinLimit && e[0] * f[0] + e[1] * f[1] + e[2] * f[2] > 0))
      return true;
  }
  return false;
}

// The squared diagonal of a mesh's vertices' bounding box.
double squared_diagonal(quorvane_mesh_t *mesh, int nv) {
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (int i = 1; i <= nv; ++i) {
    double c[3];
    quorvane_mesh_get_vertex_coordinates(mesh, i, c);
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
  }
  double diagonal2 = 0;
  for (int k = 0; k < 3; ++k) diagonal2 += (hi[k] - lo[k]) * (hi[k] - lo[k]);
  return diagonal2;
}

// Errors and warnings always, on standard error; the notes unless --quiet.
// Progress codes are not printed.
quorvane_status_t on_message(quorvane_message_t *message, void *user_data) {
  auto &out = *static_cast<Output *>(user_data);
  int code = 0;
  const char *text = "";
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (out.holding) out.held.emplace_back(code, text ? text : "");
  else print_message(out, code, text);
  return 0;
}

// The hole size min_hole_size stands for, as a plain or relative length
// ("0.02r", "2%" of the model's size); 0 when not given or given as a
// factor of the default.
double hole_limit(const std::vector<std::string> &params, double modelSize) {
  double limit = 0;
  for (const std::string &p : params) {
    const std::size_t eq = p.find('=');
    if (p.substr(0, eq) != "min_hole_size" || eq == std::string::npos) continue;
    std::string v = p.substr(eq + 1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.erase(v.begin());
    double scale = 1;
    if (!v.empty() && v.back() == 'r') v.pop_back(), scale = modelSize;
    else if (!v.empty() && v.back() == '%') v.pop_back(), scale = 0.01 * modelSize;
    char *end = nullptr;
    const double x = std::strtod(v.c_str(), &end);
    limit = !v.empty() && end && *end == 0 && x >= 0 ? x * scale : 0;
  }
  return limit;
}

// The widest of the holes the open edges of the written surface bound,
// as the cleaner measures a hole (the square root of its area) bounded
// above by its perimeter: each connected run of open edges a hole. -1
// when the file cannot be read back.
double widest_hole(quorvane_context_t *context, const char *file, const qv_surfaces::Surface &repaired) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, file);
  if (!mesh) return -1;
  int nv = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  std::vector<std::array<double, 3>> xyz(static_cast<std::size_t>(nv));
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, xyz[static_cast<std::size_t>(i - 1)].data());
  quorvane_mesh_delete(mesh);
  std::unordered_map<std::uint64_t, int> uses;
  const auto key = [](int a, int b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | static_cast<std::uint32_t>(std::max(a, b));
  };
  for (const auto &t : repaired.triangles)
    for (int k = 0; k < 3; ++k) ++uses[key(t[k], t[(k + 1) % 3])];
  // Runs of open edges by their shared points.
  std::vector<int> root(static_cast<std::size_t>(nv));
  for (int i = 0; i < nv; ++i) root[static_cast<std::size_t>(i)] = i;
  const auto find = [&](int i) {
    while (root[static_cast<std::size_t>(i)] != i) i = root[static_cast<std::size_t>(i)] = root[static_cast<std::size_t>(root[static_cast<std::size_t>(i)])];
    return i;
  };
  std::vector<std::pair<int, int>> open;
  for (const auto &[k, n] : uses) {
    if (n != 1) continue;
    const int a = static_cast<int>(k >> 32), b = static_cast<int>(k & 0xffffffffu);
    if (a < 0 || b < 0 || a >= nv || b >= nv) return -1;
    open.emplace_back(a, b);
    root[static_cast<std::size_t>(find(a))] = find(b);
  }
  std::unordered_map<int, double> perimeter;
  for (const auto &[a, b] : open) {
    const auto &p = xyz[static_cast<std::size_t>(a)], &q = xyz[static_cast<std::size_t>(b)];
    perimeter[find(a)] += std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
  }
  // The square root of the area a perimeter can close: at most a disc's.
  double widest = 0;
  for (const auto &r : perimeter) widest = std::max(widest, r.second / (2 * std::sqrt(3.141592653589793)));
  return widest;
}

// A surface read from a file, handed to the session through callbacks over
// compact arrays: single-precision coordinates where every one of them is
// exactly a float (always so for STL), so the soup's points cost 12 bytes,
// not the 24 of a mesh kept in memory, while the session loads beside it;
// else the coordinates as read.
struct CompactSurface {
  std::vector<float> xyz;
  std::vector<std::array<double, 3>> wide;  // when some coordinate is not a float
  std::vector<std::array<int, 3>> triangles;

  void take(qv_surfaces::Surface &s) {
    bool floats = true;
    xyz.reserve(3 * s.xyz.size());
    for (const auto &p : s.xyz)
      for (const double c : p) {
        const auto f = static_cast<float>(c);
        if (static_cast<double>(f) != c && !(c != c)) floats = false;
        if (floats) xyz.push_back(f);
      }
    if (!floats) {
      std::vector<float>().swap(xyz);
      wide = std::move(s.xyz);
    }
    triangles = std::move(s.triangles);
  }
  std::size_t vertices() const { return wide.empty() ? xyz.size() / 3 : wide.size(); }
  static quorvane_status_t vertex_count(int *n, void *user) {
    *n = static_cast<int>(static_cast<CompactSurface *>(user)->vertices());
    return 0;
  }
  static quorvane_status_t vertex_coordinates(int i, double xyz[3], void *user) {
    const auto &s = *static_cast<CompactSurface *>(user);
    if (i < 1 || static_cast<std::size_t>(i) > s.vertices()) return -1;
    const auto at = static_cast<std::size_t>(i - 1);
    for (std::size_t k = 0; k < 3; ++k) xyz[k] = s.wide.empty() ? s.xyz[3 * at + k] : s.wide[at][k];
    return 0;
  }
  static quorvane_status_t triangle_count(int *n, void *user) {
    *n = static_cast<int>(static_cast<CompactSurface *>(user)->triangles.size());
    return 0;
  }
  static quorvane_status_t triangle_vertices(int j, int *v, void *user) {
    const auto &t = static_cast<CompactSurface *>(user)->triangles;
    if (j < 1 || static_cast<std::size_t>(j) > t.size()) return -1;
    for (int k = 0; k < 3; ++k) v[k] = t[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(k)] + 1;
    return 0;
  }
  quorvane_mesh_t *view(quorvane_context_t *context) {
    quorvane_mesh_t *mesh = quorvane_mesh_new(context);
    if (!mesh) return nullptr;
    if (quorvane_mesh_set_get_vertex_count(mesh, vertex_count, this) != 0 ||
        quorvane_mesh_set_get_vertex_coordinates(mesh, vertex_coordinates, this) != 0 ||
        quorvane_mesh_set_get_triangle_count(mesh, triangle_count, this) != 0 ||
        quorvane_mesh_set_get_triangle_vertices(mesh, triangle_vertices, this) != 0) {
      quorvane_mesh_delete(mesh);
      return nullptr;
    }
    return mesh;
  }
};

void usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s [--check] [--quiet] INPUT.mesh|.meshb|.stl|.off|.obj OUTPUT.mesh|.meshb [name=value ...] "
               "(see --help)\n",
               program);
}

// The options: the help and the option table of docs/cleaner.md come from
// these rows (a test compares them).
const cli_option kOptions[] = {
    {"check", cli_no_argument, nullptr, 0, nullptr, "only check the surface, change nothing", nullptr, nullptr},
    {"quiet", cli_no_argument, nullptr, 'q', nullptr,
     "print errors, warnings and the final line only: no note of the cleaner, no counts", nullptr, nullptr},
    {"help", cli_no_argument, nullptr, 'h', nullptr, "print this help and exit", nullptr, nullptr},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr}};

const cli_exit_status kExitStatuses[] = {
    {"0", "the surface clean and written (or --help)"},
    {"1", "the run failed: defects remain or, with --check, were found (the surface is written all the same), "
          "the run stopped early, an input that cannot be read, an output that cannot be written"},
    {"2", "a bad command line: an unknown option, a parameter refused, not two files, an output not .mesh or "
          ".meshb"},
    kCliInterruptedStatuses,
    {nullptr, nullptr}};

void print_help(const char *program) {
  const std::string synopsis =
      std::string(cli_program_name(program, "qv-clean")) +
      " [--check] [--quiet] INPUT.mesh|.meshb|.stl|.off|.obj OUTPUT.mesh|.meshb [name=value ...]";
  cli_print_program_help(
      stdout, synopsis.c_str(),
      "Repairs the triangulated surface INPUT with the surface cleaner and writes it to OUTPUT; with --check "
      "the surface is only checked and written to OUTPUT as read. The defect counts are printed either way, "
      "with the written surface's own open, non-manifold and misoriented edges (a reversed triangle) and "
      "degenerate triangles, and with --check the inward-facing triangles (of closed shells facing into their "
      "solid, which a repair turns); any of them fails the run, and a failing check names every count that is "
      "not 0. An STL file is read as a raw soup of facets. Each "
      "name=value sets a parameter of the cleaner. An existing OUTPUT is replaced only by a complete new one, "
      "together with the leak report first_horizon asks for; an OUTPUT that is INPUT itself is refused.",
      kOptions, kExitStatuses, 79);
}

}  // namespace

namespace {

int run(int argc, char **argv) {
  // Every line says the program's name without the folders it was run from.
  argv[0] = const_cast<char *>(cli_program_name(argv[0], "qv-clean"));
#if defined(__GLIBC__)
  // Blocks of 8 MiB and more mapped on their own, so each goes back to the
  // system when freed. The C library's default raises that threshold to the
  // largest block freed so far: the cleaner's big work arrays then fell in
  // the heap between its records, and their room stayed with the process
  // after them. The records' own chunks (under 7 MB) stay in the heap.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
#endif
  bool check = false;
  Output out;
  out.program = argv[0];
  std::vector<std::string> files, params;
  cli_given_values given;  // a parameter given twice with two values is refused
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check") check = true;
    else if (a == "--quiet" || a == "-q") out.quiet = true;
    else if (a == "-h" || a == "--help") {
      cli_hold_broken_pipe();
      print_help(argv[0]);
      return cli_help_written(argv[0]) ? 0 : 1;
    } else if (a.size() > 1 && a[0] == '-') {
      cli_print_unknown_option(argv[0], a.c_str());
      return 2;
    } else if (const std::size_t eq = a.find('='); eq != std::string::npos) {
      if (eq == 0 || eq + 1 == a.size()) {
        cli_print_empty_parameter(argv[0], a.substr(0, eq).c_str(), a.substr(eq + 1).c_str());
        return 2;
      }
      if (const char *earlier = given.note(a.substr(0, eq), a.substr(eq + 1))) {
        std::fprintf(stderr, "%s: the parameter %s is given twice, as %s=%s and as %s: give it once\n", argv[0],
                     a.substr(0, eq).c_str(), a.substr(0, eq).c_str(), earlier, a.c_str());
        return 2;
      }
      params.push_back(a);
    } else if (a.empty() && files.size() < 2) {
      cli_print_empty_name(argv[0], files.empty() ? "input" : "output");
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    usage(argv[0]);
    return 2;
  }
  if (!ends_with(files[1], ".mesh") && !ends_with(files[1], ".meshb")) {
    std::fprintf(stderr, "%s: the output must be a .mesh or .meshb file, not %s\n", argv[0], files[1].c_str());
    return 2;
  }
  // Before anything is read: the input itself (2) or an output that cannot
  // be written (1).
  char refusal[qv::kOutputTextSize];
  if (!qv::output_accepted(files[1].c_str(), {files[0].c_str()}, refusal, sizeof refusal)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], refusal);
    return qv::same_file(files[0].c_str(), files[1].c_str()) ? 2 : 1;
  }
  // The leak report (first_horizon 0 or more, read by the reader the
  // cleaner reads it with) goes to the working folder under its fixed name:
  // checked as the output is. A value the cleaner refuses is refused when
  // it is set, before the run.
  bool leak_report = false;
  for (const std::string &p : params)
    if (p.rfind("first_horizon=", 0) == 0) {
      std::int64_t value = -1;
      leak_report = qv::read_integer_value(p.c_str() + 14, std::numeric_limits<int>::min(),
                                           std::numeric_limits<int>::max(), value) == qv::value_fault::none &&
                    value >= 0;
    }
  if (leak_report)
    if (!qv::side_file_accepted(kLeakReport, {files[0].c_str()}, {files[1].c_str()}, refusal, sizeof refusal)) {
      std::fprintf(stderr, "%s: the leak report cannot be written, nothing is read: %s\n", argv[0], refusal);
      return qv::same_file(files[0].c_str(), kLeakReport) ? 2 : 1;
    }
  if (!qv::input_accepted(files[0].c_str(), refusal, sizeof refusal)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], refusal);
    return 1;
  }
  cli_prepare_interrupt_notes(argv[0]);
  cli_catch_end_signals(end_on_signal);
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  quorvane_context_set_message_callback(context, on_message, &out);
  quorvane_mesh_t *input = nullptr;
  CompactSurface compact;
  const bool soupFile = ends_with(files[0], ".stl");
  if (soupFile || ends_with(files[0], ".off") || ends_with(files[0], ".obj")) {
    qv_surfaces::Surface soup;
    std::string error;
    if (!qv_surfaces::read_surface_file(files[0], soup, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      quorvane_context_delete(context);
      return 1;
    }
    compact.take(soup);
    input = compact.view(context);
  } else {
    input = quorvane_mesh_new_read_mesh(context, files[0].c_str());
  }
  if (!input) {
    std::fprintf(stderr, "%s: cannot read a surface from %s\n", argv[0], files[0].c_str());
    quorvane_context_delete(context);
    return 1;
  }
  int inputVertices = 0;
  quorvane_mesh_get_vertex_count(input, &inputVertices);
  {
    // Coordinates whose lengths squared leave a double are named as such,
    // in the words of every program, before the cleaner sees them.
    char text[320];
    if (qv::vertices_out_of_range(
            inputVertices,
            [&](int i, double p[3]) { return quorvane_mesh_get_vertex_coordinates(input, i, p) == 0; }, text,
            sizeof text)) {
      std::fprintf(stderr, "%s: %s", argv[0], text);
      quorvane_mesh_delete(input);
      quorvane_context_delete(context);
      return 1;
    }
  }
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  int status = session ? 0 : 1;
  if (session && quorvane_cleaner_set_surface_mesh(session, input) != 0) status = 1;
  // The session has read the surface whole: a repair gives its room back
  // before the run; a check keeps it, to be written as read.
  if (!check) {
    quorvane_mesh_delete(input);
    input = nullptr;
    compact = {};
  }
  for (const std::string &p : params) {
    if (status != 0) break;
    const std::size_t eq = p.find('=');
    const std::string name = p.substr(0, eq), value = p.substr(eq + 1);
    out.holding = true;
    const bool refused = quorvane_cleaner_set_param(session, name.c_str(), value.c_str()) != 0;
    out.holding = false;
    if (refused) {
      // What the library said of it, notes included (the cleaner refuses
      // some values in a note), in the program's one line.
      std::string reason;
      for (const auto &[code, text] : out.held)
        if (code <= 0) reason += (reason.empty() ? "" : "\n") + text;
      std::fprintf(stderr, "%s\n", cli_refusal_line(argv[0], name.c_str(), value.c_str(), reason).c_str());
      status = 2;
    } else {
      for (const auto &[code, text] : out.held) print_message(out, code, text.c_str());
    }
    out.held.clear();
  }
  if (status == 0 && leak_report) {
    std::string why;
    if (!hold_report(why)) {
      std::fprintf(stderr, "%s: cannot keep the earlier %s while the run writes its own: %s\n", argv[0],
                   kLeakReport, why.c_str());
      status = 1;
    }
  }
  int run = -1;
  const int errorsBefore = out.errors;
  if (status == 0) run = check ? quorvane_cleaner_check(session) : quorvane_cleaner_fix(session);
  if (status == 0 && run < 0) status = 1;
  quorvane_mesh_t *result = nullptr;
  int nv = 0, nt = 0, nq = 0;
  if (status == 0 && quorvane_cleaner_get_mesh(session, &result) == 0) {
    quorvane_mesh_get_vertex_count(result, &nv);
    quorvane_mesh_get_triangle_count(result, &nt);
    quorvane_mesh_get_quadrangle_count(result, &nq);
  }
  // A check writes the surface as read, and reports on it.
  quorvane_mesh_t *written_mesh = check ? input : result;
  if (result && check) {
    nv = inputVertices;
    quorvane_mesh_get_triangle_count(input, &nt);
    quorvane_mesh_get_quadrangle_count(input, &nq);
  }
  cli_output_set outputs(argv[0]);
  bool placed = false;
  if (result && nt == 0 && nq == 0) {
    // Nothing to write: no surface is not a clean one. Once the cleaner
    // has said why, that line is the one.
    if (out.errors == errorsBefore)
      std::fprintf(stderr, "%s: the %s surface has no triangle left: nothing is written\n", argv[0],
                   check ? "checked" : "repaired");
    quorvane_cleaner_regain_mesh(session);
    status = 1;
  } else if (result) {
    struct Count {
      const char *name, *one;
      quorvane_status_t (*read)(quorvane_cleaner_session_t *, int *);
    };
    const Count counts[] = {{"small triangles", "small triangle", quorvane_cleaner_mesh_get_SmallTri_count},
                            {"badly shaped triangles", "badly shaped triangle", quorvane_cleaner_mesh_get_BadShape_count},
                            {"overlapping triangles", "overlapping triangle", quorvane_cleaner_mesh_get_Overlap_count},
                            {"free-edge triangles", "free-edge triangle", quorvane_cleaner_mesh_get_FreeEdge_count},
                            {"intersecting triangles", "intersecting triangle", quorvane_cleaner_mesh_get_Inter_count},
                            {"near triangles", "near triangle", quorvane_cleaner_mesh_get_NearTri_count}};
    // The defects a failing check found, for its line on standard error.
    std::string found;
    for (const Count &c : counts) {
      int n = 0;
      c.read(session, &n);
      if (n > 0) found += (found.empty() ? "" : ", ") + counted_words(n, c.one, c.name);
    }
    if (!out.quiet) {
      std::printf("%s: %d vertices, %d triangles, %d quadrangles\n", check ? "checked" : "cleaned", nv, nt, nq);
      for (const Count &c : counts) {
        int n = 0;
        c.read(session, &n);
        std::printf("  %-24s %d\n", c.name, n);
      }
    }
    // The file is written, and the session's room given back, before the
    // surface is counted: the count's tables never sit beside the session's
    // records. Its lines still come first. The degenerate triangles are
    // counted on the surface itself, and only its triangles are copied for
    // the count (sized at once: grown by doubling, the copies took up to
    // twice their room beside the session's, at the run's peak). A check
    // counts the surface as read, a soup's coincident points taken as one;
    // its coordinates, for the shells facing inward, are copied once the
    // session is gone (a repair's surface faces out: the library turns it).
    qv_surfaces::Surface counted;
    long long degenerate = 0;
    const double diagonal2 = squared_diagonal(written_mesh, nv);
    const double modelSize = std::sqrt(diagonal2);
    counted.triangles.reserve(static_cast<std::size_t>(nt) + 2 * static_cast<std::size_t>(nq));
    const auto add = [&](int a, int b, int c) {
      counted.triangles.push_back({a - 1, b - 1, c - 1});
      double xyz[3][3] = {};
      quorvane_mesh_get_vertex_coordinates(written_mesh, a, xyz[0]);
      quorvane_mesh_get_vertex_coordinates(written_mesh, b, xyz[1]);
      quorvane_mesh_get_vertex_coordinates(written_mesh, c, xyz[2]);
      degenerate += degenerate_triangle(xyz[0], xyz[1], xyz[2], diagonal2) ? 1 : 0;
    };
    for (int j = 1; j <= nt; ++j) {
      int v[3];
      quorvane_mesh_get_triangle_vertices(written_mesh, j, v);
      add(v[0], v[1], v[2]);
    }
    for (int j = 1; j <= nq; ++j) {
      int v[4];
      quorvane_mesh_get_quadrangle_vertices(written_mesh, j, v);
      add(v[0], v[1], v[2]);
      add(v[2], v[3], v[0]);
    }
    if (check && soupFile) {
      counted.xyz.resize(static_cast<std::size_t>(nv));
      for (int i = 1; i <= nv; ++i)
        quorvane_mesh_get_vertex_coordinates(written_mesh, i, counted.xyz[static_cast<std::size_t>(i - 1)].data());
      qv_surfaces::weld(counted);
    }
    out.outputs = &outputs;
    const char *surface_file = outputs.add(files[1]);
    const bool written = surface_file && quorvane_mesh_write_mesh(written_mesh, surface_file) == 0;
    quorvane_cleaner_regain_mesh(session);
    quorvane_cleaner_session_delete(session);
    session = nullptr;
    if (check && counted.xyz.empty()) {
      counted.xyz.resize(static_cast<std::size_t>(nv));
      for (int i = 1; i <= nv; ++i)
        quorvane_mesh_get_vertex_coordinates(input, i, counted.xyz[static_cast<std::size_t>(i - 1)].data());
    }
    if (input) quorvane_mesh_delete(input);
    input = nullptr;
    compact = {};
    // A repair's counts read the triangles only; the coordinates (for the
    // volume and the smallest angle, not printed here) stay at zero.
    if (counted.xyz.empty()) counted.xyz.assign(static_cast<std::size_t>(nv), {0.0, 0.0, 0.0});
    const qv_surfaces::SurfaceTopology topo = qv_surfaces::surface_topology(counted);
    long long inward = 0;
    if (check) {
      std::vector<int> corners;
      corners.reserve(3 * counted.triangles.size());
      for (const auto &t : counted.triangles)
        for (const int v : t) corners.push_back(v + 1);
      inward = qv::count_inward_triangles(counted.xyz.data()->data(), static_cast<int>(counted.xyz.size()),
                                          corners.data(), static_cast<int>(counted.triangles.size()));
      if (inward < 0) {
        std::fprintf(stderr, "%s: no memory is left to count the triangles facing inward\n", argv[0]);
        status = 1;
        inward = 0;
      }
    }
    if (!out.quiet) {
      std::printf("  %-24s %lld\n  %-24s %lld\n  %-24s %lld\n", "open edges",
                  static_cast<long long>(topo.boundary_edges), "non-manifold edges",
                  static_cast<long long>(topo.nonmanifold_edges), "misoriented edges",
                  static_cast<long long>(topo.misoriented_edges));
      std::printf("  %-24s %lld\n", "non-manifold vertices", static_cast<long long>(topo.nonmanifold_vertices));
      std::printf("  %-24s %lld\n", "degenerate triangles", degenerate);
      if (check) std::printf("  %-24s %lld\n", "inward-facing triangles", inward);
    }
    const bool unsound = !topo.closed() || topo.nonmanifold_vertices > 0 || degenerate > 0 || inward > 0;
    if (check) {
      // Every count that is not 0, the cleaner's lists first.
      const std::pair<long long, std::pair<const char *, const char *>> held[] = {
          {topo.boundary_edges, {"open edge", "open edges"}},
          {topo.nonmanifold_edges, {"non-manifold edge", "non-manifold edges"}},
          {topo.misoriented_edges, {"misoriented edge", "misoriented edges"}},
          {topo.nonmanifold_vertices, {"non-manifold vertex", "non-manifold vertices"}},
          {degenerate, {"degenerate triangle", "degenerate triangles"}},
          {inward, {"inward-facing triangle", "inward-facing triangles"}}};
      for (const auto &[n, words] : held)
        if (n > 0) found += (found.empty() ? "" : ", ") + counted_words(n, words.first, words.second);
    }
    if (unsound && !check)
      std::fprintf(stderr, "%s: the repaired surface is not closed, manifold, consistently oriented and free of degenerate triangles\n",
                   argv[0]);
    if (unsound && check && !found.empty())
      std::fprintf(stderr, "%s: the check found %s: the surface is not clean\n", argv[0], found.c_str());
    if (check && topo.misoriented_edges > 0)
      std::fprintf(stderr, "%s: misoriented edges are run the same way by both of their triangles: some triangles "
                   "are reversed; a repair orients them\n", argv[0]);
    if (inward > 0)
      std::fprintf(stderr, "%s: inward-facing triangles belong to closed shells whose faces look into the solid they "
                   "bound (a surface written inside out); a repair turns them\n", argv[0]);
    if (unsound && !check) {
      // Holes are filled only up to min_hole_size (none when not given);
      // open edges round holes it already covers come from a later step,
      // and a larger size does nothing for them.
      const double limit = hole_limit(params, modelSize);
      const double widest = topo.boundary_edges > 0 && written && limit > 0
                                ? widest_hole(context, surface_file, counted)
                                : -1;
      if (topo.boundary_edges > 0 && widest >= 0 && widest <= limit)
        std::fprintf(stderr,
                     "%s: %lld open edges bound holes within min_hole_size (the widest about %.3g across, the "
                     "size %.3g): the collision step left them, cutting crossing triangles after the holes were "
                     "filled, or they bound an open sheet or a hole no filling closes; a larger min_hole_size "
                     "does not close them\n",
                     argv[0], static_cast<long long>(topo.boundary_edges), widest, limit);
      else if (topo.boundary_edges > 0)
        std::fprintf(stderr,
                     "%s: %lld open edges bound the holes left: min_hole_size fills holes up to its size "
                     "(min_hole_size=0.2r: a fifth of the model's size)\n",
                     argv[0], static_cast<long long>(topo.boundary_edges));
    }
    if (unsound && run == 0) run = 1;
    if (!written) {
      status = 1;  // the writer's message says why
    } else {
      // The leak report, when the cleaner wrote one, is put in place with
      // the surface.
      const bool with_report = new_report_written();
      const bool taken = !with_report || take_new_report(argv[0], outputs.add(kLeakReport));
      give_back_report();
      placed = taken && outputs.put_in_place();
      if (!placed) {
        status = 1;
      } else {
        // The report goes to the working folder (or where its name's link
        // leads), whatever the surface's folder: said where it is.
        if (with_report)
          std::printf("Wrote %s and %s\n", files[1].c_str(), report_place(g_report.target, files[1]).c_str());
        else
          std::printf("Wrote %s\n", files[1].c_str());
        if (run == 1) status = 1;
        // A check that failed on what the cleaner's counts above hold (or
        // on the volume, which has no count) says so where failures are
        // said; one that failed on the surface's own counts said it above.
        if (run == 1 && check && !unsound) {
          if (!found.empty())
            std::fprintf(stderr, "%s: the check found %s: the surface is not clean\n", argv[0], found.c_str());
          else
            std::fprintf(stderr, "%s: the checked surface encloses no volume of significant size for its area\n",
                         argv[0]);
        }
      }
    }
  } else if (status == 0) {
    status = 1;
  }
  // A run that writes no surface leaves no report of its own.
  give_back_report();
  if (!placed) outputs.discard();
  out.outputs = nullptr;
  if (session) quorvane_cleaner_session_delete(session);
  if (input) quorvane_mesh_delete(input);
  quorvane_context_delete(context);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  const char *program = cli_program_name(argc > 0 ? argv[0] : nullptr, "qv-clean");
  qv_examples::catch_stack_overflow(program);
  return cli_guarded_run(program, 1, [&] { return run(argc, argv); });
}
