#ifndef QV_EXAMPLES_VOLUME_COMMAND_LINE_H
#define QV_EXAMPLES_VOLUME_COMMAND_LINE_H

// What the volume meshing examples share: their command line
//   PROGRAM [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]
// (-h/--help, -v/--verbose, -t/--threads N for a program that takes a
// thread count, and the program's own flags; name=value pairs are the
// mesher's parameters; the output defaults to SURFACE's name ending in a
// suffix of the program's, in the current folder) and the writing of the
// result.

#include <algorithm>
#include <cctype>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/numerics/number_io.h"
#include "common/predicates/surface_faults.h"
#include "common/predicates/surface_shells.h"
#include "common/support/volume_input.h"
#include "common/support/volume_program_input.h"
#include "examples/end_on_signal.h"
#include "programs/common/cli_options.h"
#include "programs/common/surface_solids.h"
#include "programs/common/volume_cover.h"
#include "quorvane.h"

#include <unistd.h>

namespace qv_examples {

struct VolumeCommandLine {
  // Set by the program before parsing: the parameters that take a size,
  // read whole ("0.3", or "0.3r" for a fraction of the surface's
  // bounding-box diagonal).
  std::vector<std::string> sizes;
  // Other names of the mesher's parameters ("max_size", "hmax"): a
  // parameter given under both with two values is given twice.
  std::vector<std::pair<std::string, std::string>> aliases;
  bool verbose = false;
  bool quiet = false;  // errors and the final line only
  std::string threads;  // empty: the mesher's default
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string input, output;
};

inline bool ends_with(const std::string &s, const char *suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

inline bool same_file(const std::string &a, const std::string &b) {
  return qv::same_file(a.c_str(), b.c_str());
}

// The output checked before anything is read: none of the inputs (2, a bad
// command line) and writable (1, as a write that fails). -1 when it is
// fine, else the exit status, its message printed.
inline int check_output(const char *program, const std::string &output, std::initializer_list<const char *> inputs) {
  char text[qv::kOutputTextSize];
  if (qv::output_accepted(output.c_str(), inputs, text, sizeof text)) return -1;
  std::fprintf(stderr, "%s: %s\n", program, text);
  for (const char *input : inputs)
    if (input && qv::same_file(output.c_str(), input)) return 2;
  return 1;
}

// The inputs checked before anything is opened: a folder, a pipe or a
// device refused at once (a pipe would hold the reader). False with the
// message printed.
inline bool inputs_accepted(const char *program, std::initializer_list<const char *> inputs) {
  char text[qv::kOutputTextSize];
  for (const char *input : inputs)
    if (!qv::input_accepted(input, text, sizeof text)) {
      std::fprintf(stderr, "%s: %s\n", program, text);
      return false;
    }
  return true;
}

// The outputs of one run checked before anything is read: no two reach one
// file through links. False with the message printed.
inline bool outputs_distinct(const char *program, std::initializer_list<const char *> outputs) {
  char text[qv::kOutputTextSize];
  if (qv::outputs_distinct(outputs, text, sizeof text)) return true;
  std::fprintf(stderr, "%s: %s\n", program, text);
  return false;
}

// Reads a size value whole: a finite number of 0 or more in decimal, then
// at most an 'r'. False for anything else ("0.3x", "0.3 r", "0x10", "").
inline bool read_size(const std::string &text, double &value, bool &relative) {
  double v = 0;
  bool mark = false;
  if (qv::read_size_value(text.c_str(), v, mark) != qv::value_fault::none || v < 0) return false;
  value = v;
  relative = mark;
  return true;
}

// A minimum size above the maximum (min_size or hmin against max_size or
// hmax, both absolute or both relative) can act on no element: refused
// naming both. False (its message printed) when refused.
inline bool sizes_in_order(const char *program, const VolumeCommandLine &command) {
  const std::pair<std::string, std::string> *low = nullptr, *high = nullptr;
  for (const auto &p : command.parameters) {
    if (std::find(command.sizes.begin(), command.sizes.end(), p.first) == command.sizes.end()) continue;
    if (p.first == "min_size" || p.first == "hmin") low = &p;
    if (p.first == "max_size" || p.first == "hmax") high = &p;
  }
  if (!low || !high) return true;
  double a = 0, b = 0;
  bool a_relative = false, b_relative = false;
  if (!read_size(low->second, a, a_relative) || !read_size(high->second, b, b_relative) || a_relative != b_relative)
    return true;
  char text[320];
  // Relative sizes keep their mark: 0.5r is no 0.5.
  if (!qv::sizes_crossed(low->first.c_str(), a, high->first.c_str(), b, text, sizeof text, a_relative ? "r" : ""))
    return true;
  std::fprintf(stderr, "%s: %s", program, text);
  return false;
}

// The exit statuses of the volume programs, for their help.
inline constexpr cli_exit_status kVolumeExitStatuses[] = {
    {"0", "the mesh written (or --help)"},
    {"1", "the run failed: a surface that cannot be read, has duplicated triangles or cannot be meshed, an "
          "output that cannot be written"},
    {"2", "a bad command line: an unknown option, a value or parameter refused, an output that is the input"},
    kCliInterruptedStatuses,
    {nullptr, nullptr}};

// The rows every volume program's help lists first.
#define QV_VOLUME_COMMON_OPTIONS                                                                              \
  {"help", cli_no_argument, nullptr, 'h', nullptr, "print this help and exit", nullptr, nullptr},            \
      {"verbose", cli_no_argument, nullptr, 'v', nullptr, "print the mesher's messages", nullptr, nullptr},    \
      {"quiet", cli_no_argument, nullptr, 'q', nullptr, "print errors, warnings and the final line only",     \
       nullptr, nullptr}

// The help of a volume program, in the layout of every program's help.
inline void print_volume_help(const char *program, const char *about, const cli_option *options) {
  const std::string synopsis = std::string(cli_program_name(program, "qv-volume")) +
                               " [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]";
  cli_print_program_help(stdout, synopsis.c_str(), about, options, kVolumeExitStatuses, 79);
}

// SUFFIX the default output's ending ("_tetra.meshb"); MAX_THREADS 0 when
// the program takes no thread count; OWN(flag) takes a flag of the
// program's own and says whether it did. Returns -1 when the run goes on,
// else the exit status: 0 after the help (1 when it cannot be written), 2
// for a bad command line (its message printed).
inline int parse_volume_command_line(int argc, char **argv, const char *suffix, long max_threads,
                                     void (*help)(const char *), const std::function<bool(const std::string &)> &own,
                                     VolumeCommandLine &out) {
  std::vector<std::string> files;
  cli_given_values given;  // a parameter (or -t) given twice with two values is refused
  for (const auto &[alias, name] : out.aliases) given.same_as(alias, name);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      cli_hold_broken_pipe();
      help(argv[0]);
      return cli_help_written(argv[0]) ? 0 : 1;
    } else if (a == "-v" || a == "--verbose") {
      out.verbose = true;
    } else if (a == "-q" || a == "--quiet") {
      out.quiet = true;
    } else if (max_threads > 0 && (a == "-t" || a == "--threads")) {
      if (i + 1 == argc) {
        std::fprintf(stderr, "%s: %s needs a number of threads\n", argv[0], a.c_str());
        return 2;
      }
      out.threads = argv[++i];
      std::int64_t n = 0;
      // The parameter's range: 0 is the mesher's own choice.
      if (qv::read_integer_value(out.threads.c_str(), 0, max_threads, n) != qv::value_fault::none) {
        std::fprintf(stderr, "%s: the number of threads must be 0 to %ld, not \"%s\"\n", argv[0], max_threads,
                     out.threads.c_str());
        return 2;
      }
      if (const char *earlier = given.note("max_number_of_threads", std::to_string(n))) {
        std::fprintf(stderr, "%s: the number of threads is given twice, as %s and as %s: give it once\n", argv[0],
                     earlier, out.threads.c_str());
        return 2;
      }
    } else if (own(a)) {
    } else if (a.size() > 1 && a[0] == '-') {
      cli_print_unknown_option(argv[0], a.c_str());
      return 2;
    } else if (const std::size_t eq = a.find('='); eq != std::string::npos) {
      out.parameters.emplace_back(a.substr(0, eq), a.substr(eq + 1));
      const auto &[name, value] = out.parameters.back();
      if (name.empty() || value.empty()) {
        cli_print_empty_parameter(argv[0], name.c_str(), value.c_str());
        return 2;
      }
      if (const char *earlier = given.note(name, value)) {
        std::fprintf(stderr, "%s: the parameter %s is given twice, as %s=%s and as %s=%s: give it once\n", argv[0],
                     name.c_str(), given.earlier_name().c_str(), earlier, name.c_str(), value.c_str());
        return 2;
      }
      double size = 0;
      bool relative = false;
      if (std::find(out.sizes.begin(), out.sizes.end(), name) != out.sizes.end() &&
          !read_size(value, size, relative)) {
        std::fprintf(stderr,
                     "%s: the size %s=%s is refused: a number of 0 or more, with an r suffix for a fraction of "
                     "the surface's bounding-box diagonal (0.05r)\n",
                     argv[0], name.c_str(), value.c_str());
        return 2;
      }
    } else if (a.empty() && files.size() < 2) {
      cli_print_empty_name(argv[0], files.empty() ? "surface" : "output");
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || files.size() > 2) {
    std::fprintf(stderr, "usage: %s [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]\n",
                 argv[0]);
    return 2;
  }
  if (!sizes_in_order(argv[0], out)) return 2;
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
  if (const int status = check_output(argv[0], out.output, {out.input.c_str()}); status >= 0) return status;
  if (!inputs_accepted(argv[0], {out.input.c_str()})) return 1;
  end_on_interrupt(cli_program_name(argv[0], "qv-volume"));
  return -1;
}

// The length of the diagonal of the vertices' bounding box (0 without
// vertices).
inline double bounding_box_diagonal(quorvane_mesh_t *mesh) {
  int n = 0;
  quorvane_mesh_get_vertex_count(mesh, &n);
  std::array<double, 3> low{}, high{};
  for (int i = 1; i <= n; ++i) {
    double xyz[3] = {0, 0, 0};
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, xyz) != 0) continue;
    for (int k = 0; k < 3; ++k) {
      if (i == 1 || xyz[k] < low[k]) low[k] = xyz[k];
      if (i == 1 || xyz[k] > high[k]) high[k] = xyz[k];
    }
  }
  return std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
}

// For a mesher that reads sizes as absolute lengths: each relative size
// (already checked by the parsing) becomes that fraction of the surface's
// diagonal, said on the standard output when REPORT is set.
inline void resolve_relative_sizes(quorvane_mesh_t *surface, VolumeCommandLine &command, bool report) {
  double diagonal = -1;
  for (auto &[name, value] : command.parameters) {
    double size = 0;
    bool relative = false;
    if (std::find(command.sizes.begin(), command.sizes.end(), name) == command.sizes.end() ||
        !read_size(value, size, relative) || !relative)
      continue;
    if (diagonal < 0) diagonal = bounding_box_diagonal(surface);
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", size * diagonal);
    if (report)
      std::printf("%s=%s: %g (%g of the surface's diagonal %g)\n", name.c_str(), value.c_str(), size * diagonal,
                  size, diagonal);
    value = text;
  }
}

// A file of dimension 2 bounds no volume whatever its triangles: the
// mesher refuses it for that, so no check of its triangles (open sides,
// copies) names another fault first.
inline bool planar_file(quorvane_mesh_t *surface) {
  int dimension = 3;
  return quorvane_mesh_get_dimension(surface, &dimension) == 0 && dimension == 2;
}

// Duplicated triangles (the same three vertices, in any order) make a
// surface no volume mesher fills correctly: the run is refused, with the
// first pair named. False (its message printed) when there are some.
inline bool refuse_duplicated_triangles(quorvane_mesh_t *surface, const char *program) {
  if (planar_file(surface)) return true;
  int n = 0;
  quorvane_mesh_get_triangle_count(surface, &n);
  const qv::duplicated_triangles found = qv::find_duplicated_triangles(
      n, [surface](int i, int v[3]) { return quorvane_mesh_get_triangle_vertices(surface, i, v) == 0; });
  if (found.count == 0) return true;
  qv::print_duplicated_triangles(program, found);
  return false;
}

// A surface with edges of one triangle only is no closed surface: the
// mesher would keep a flap inside a region as inner faces and report a
// sound mesh. Refused naming the first such edge, with the count of edges
// of three triangles or more that the flaps leave. False (its message
// printed) when there are some.
inline bool refuse_open_surface(quorvane_mesh_t *surface, const char *program) {
  if (planar_file(surface)) return true;
  int n = 0;
  quorvane_mesh_get_triangle_count(surface, &n);
  std::vector<std::pair<int, int>> sides;
  sides.reserve(3 * static_cast<std::size_t>(std::max(n, 0)));
  for (int t = 1; t <= n; ++t) {
    int v[3] = {0, 0, 0};
    if (quorvane_mesh_get_triangle_vertices(surface, t, v) != 0) continue;
    for (int j = 0; j < 3; ++j)
      if (v[j] != v[(j + 1) % 3]) sides.emplace_back(std::min(v[j], v[(j + 1) % 3]), std::max(v[j], v[(j + 1) % 3]));
  }
  std::sort(sides.begin(), sides.end());
  long open = 0, crowded = 0;
  std::pair<int, int> first{0, 0};
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i;
    while (j < sides.size() && sides[j] == sides[i]) ++j;
    if (j - i == 1 && open++ == 0) first = sides[i];
    if (j - i > 2) ++crowded;
    i = j;
  }
  if (open == 0) return true;
  char more[96] = "";
  if (crowded > 0)
    std::snprintf(more, sizeof more, ", and %ld edge%s to three or more", crowded, crowded == 1 ? "" : "s");
  std::fprintf(stderr,
               "%s: the surface is not closed: %ld edge%s belong%s to one triangle only (the first between vertices "
               "%d and %d)%s; a volume needs a closed surface\n",
               program, open, open == 1 ? "" : "s", open == 1 ? "s" : "", first.first, first.second, more);
  return false;
}

// Two vertices at one place (used by triangles or not) stop the tetra
// kernel, which says so under numbers only, once per attempt. Refused before
// meshing, the first pair named. False (its message printed) when there are
// some.
inline bool refuse_doubled_vertices(quorvane_mesh_t *surface, const char *program) {
  int nv = 0, nt = 0;
  if (quorvane_mesh_get_vertex_count(surface, &nv) != 0 || quorvane_mesh_get_triangle_count(surface, &nt) != 0 ||
      nv < 2 || nt < 1)
    return true;
  if (planar_file(surface)) return true;
  std::vector<double> xyz(3 * static_cast<std::size_t>(nv));
  std::vector<int> corners(3 * static_cast<std::size_t>(nt));
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(surface, i, &xyz[3 * static_cast<std::size_t>(i - 1)]);
  for (int t = 1; t <= nt; ++t) quorvane_mesh_get_triangle_vertices(surface, t, &corners[3 * static_cast<std::size_t>(t - 1)]);
  const qv::surface_faults f =
      qv::find_surface_faults(xyz.data(), nv, corners.data(), nt, qv::surface_fault_search::sides_and_places);
  if (f.doubled == 0) return true;
  std::fprintf(stderr,
               "%s: vertex %d is at the place of vertex %d: a volume cannot be filled with two vertices at one place "
               "(%ld %s at the place of another; qv-clean merges them)\n",
               program, f.doubled_pair[1], f.doubled_pair[0], f.doubled, f.doubled == 1 ? "vertex" : "vertices");
  return false;
}

// A subdomain record seeded on the side of its triangle that faces away
// from every solid (the outside of an outermost shell) names no region:
// the mesher would ignore it in silence. Said as a warning on standard
// error, the first such record named, when the shells can be read.
inline void warn_seeds_outside(quorvane_mesh_t *surface, const char *program) {
  int records = 0, nv = 0, nt = 0;
  if (quorvane_mesh_get_subdomain_count(surface, &records) != 0 || records < 1 ||
      quorvane_mesh_get_vertex_count(surface, &nv) != 0 || quorvane_mesh_get_triangle_count(surface, &nt) != 0 ||
      nt < 1)
    return;
  std::vector<double> xyz(3 * static_cast<std::size_t>(nv));
  std::vector<int> corners(3 * static_cast<std::size_t>(nt));
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(surface, i, &xyz[3 * static_cast<std::size_t>(i - 1)]);
  for (int t = 1; t <= nt; ++t) quorvane_mesh_get_triangle_vertices(surface, t, &corners[3 * static_cast<std::size_t>(t - 1)]);
  qv::surface_shells shells;
  if (qv::read_surface_shells(xyz.data(), nv, corners.data(), nt, shells) != 1) return;
  int outside = 0, tag = 0, seed = 0, side = 0;
  for (int r = 1; r <= records; ++r) {
    int t = 0, type = 0, s = 0, o = 0;
    if (quorvane_mesh_get_subdomain_description(surface, r, &t, &type, &s, &o) != 0 || type != 2000 || s < 1 ||
        s > nt || (o != 1 && o != -1))
      continue;
    const qv::surface_shell &shell = shells.shells[static_cast<std::size_t>(shells.shell_of[static_cast<std::size_t>(s - 1)])];
    if (shell.depth != 0 || o == shell.solid_side) continue;
    if (outside++ == 0) tag = t, seed = s, side = o;
  }
  if (outside == 0) return;
  std::fprintf(stderr,
               "%s: warning: the subdomain record of tag %d is seeded on the outside: side %+d of its seed triangle "
               "%d faces no solid, so the record names no region (side %+d faces the solid); %d record%s name%s no "
               "region\n",
               program, tag, side, seed, -side, outside, outside == 1 ? "" : "s", outside == 1 ? "s" : "");
}

// The errors a mesher sends during a run, said by the program once, in its
// name, in the line that ends a failed run: each text as one line, what it
// says in words kept where a kernel's coded lines come first (" ERR 5120 :
// 4 123 WITH 1 43 67", lines of numbers: they start with a blank), the
// kernel's naming of its input file dropped, a text said again not kept.
class ErrorWords {
 public:
  void add(const char *text) {
    std::vector<std::string> words, coded;
    for (const char *p = text ? text : ""; *p;) {
      const char *end = std::strchr(p, '\n');
      const std::string piece(p, end ? static_cast<std::size_t>(end - p) : std::strlen(p));
      p = end ? end + 1 : p + piece.size();
      if (piece.find_first_not_of(" \t") == std::string::npos || piece.rfind("In mesh file ", 0) == 0 ||
          piece.rfind("Processing mesh file ", 0) == 0)
        continue;
      (piece[0] == ' ' || piece[0] == '\t' ? coded : words).push_back(piece);
    }
    std::string line;
    for (const std::string &w : words) line += (line.empty() ? "" : " ") + trimmed(w);
    // "ERROR : " says no more than the line that holds it.
    for (const char *prefix : {"ERROR : ", "ERROR: "})
      if (line.rfind(prefix, 0) == 0) line.erase(0, std::strlen(prefix));
    if (line.empty()) {
      // Coded lines alone: the memory they name is said in words below.
      std::string all;
      for (const std::string &c : coded) all += (all.empty() ? "" : " ") + collapsed(c);
      if (names_memory(all)) {
        memory_ = true;
        return;
      }
      line = all;
    }
    if (line.empty() || std::find(lines_.begin(), lines_.end(), line) != lines_.end()) return;
    memory_ = memory_ || names_memory(line);
    memory_said_ = memory_said_ || names_memory(line);
    lines_.push_back(line);
  }
  bool empty() const { return lines_.empty(); }
  // A text that says the memory ran out.
  bool memory() const { return memory_; }
  std::string text() const {
    std::string all;
    for (const std::string &l : lines_) all += (all.empty() ? "" : "; ") + l;
    return all;
  }
  void clear() {
    lines_.clear();
    memory_ = memory_said_ = false;
  }
  // The line of a run that failed with STATUS: the errors, or the status
  // alone; memory that ran out (the status -5, or a kernel's coded line)
  // named in words where no error says it.
  void say_failure(const char *program, const std::string &input, int status) {
    if ((status == -5 || memory_) && !memory_said_) {
      cli_say_no_memory(program, ("to mesh " + input).c_str());
    } else if (lines_.empty()) {
      std::fprintf(stderr, "%s: meshing %s failed (status %d)\n", program, input.c_str(), status);
    } else {
      std::fprintf(stderr, "%s: meshing %s failed: %s\n", program, input.c_str(), text().c_str());
    }
    clear();
  }

 private:
  static std::string trimmed(const std::string &t) {
    const std::size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
  }
  static std::string collapsed(const std::string &t) {
    std::string out;
    for (char c : trimmed(t))
      if (!(c == ' ' || c == '\t') || (!out.empty() && out.back() != ' ')) out += c == '\t' ? ' ' : c;
    return out;
  }
  static bool names_memory(const std::string &line) {
    std::string lower;
    for (char c : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("enough memory") != std::string::npos;
  }
  std::vector<std::string> lines_;
  bool memory_ = false;       // the memory ran out
  bool memory_said_ = false;  // and one of the lines says so in words
};

// Writes the result and says so, in the run's final line; false when it
// cannot (the writer's message, which names the file and the reason, is the
// one said). LAYOUT places quadratic elements (QUORVANE_MESH_LAYOUT_...);
// ALSO names a side file the run wrote too, said in the same line.
inline bool write_volume(quorvane_mesh_t *volume, const std::string &output, const char *,
                         int layout = QUORVANE_MESH_LAYOUT_EXTRA_VERTICES, const char *also = nullptr) {
  if (quorvane_mesh_write_mesh_extended(volume, output.c_str(), 1, QUORVANE_MESH_WRITE_LAYOUT, layout) != 0)
    return false;
  if (also)
    std::printf("Wrote %s and %s\n", output.c_str(), also);
  else
    std::printf("Wrote %s\n", output.c_str());
  return true;
}

// A long run's progress at the default level, on standard error (the
// output's lines stay on standard output): shown once the run has taken
// half a second, so a quick run prints none; on a terminal one line
// rewritten, in a log a line at each tenth. Nothing when quiet.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressLine(const char *label) : label_(label), tty_(isatty(2) != 0) {}
  void begin(bool quiet) {
    quiet_ = quiet;
    running_ = true;
    last_ = -1;
    start_ = Clock::now();
  }
  // The percentage of a progress message (code 9001 in a library's band).
  void show(quorvane_message_t *message) {
    if (quiet_ || !running_ || seconds() < 0.5) return;
    double percent = 0;
    int reals = 0;
    quorvane_message_get_real_data_count(message, &reals);
    if (reals > 0) quorvane_message_get_real_data(message, 1, 1, &percent);
    const int whole = static_cast<int>(percent);
    if (tty_) {
      std::fprintf(stderr, "\r%s: %3d%%", label_, whole);
      open_ = true;
    } else if (whole / 10 > last_ / 10) {
      std::fprintf(stderr, "%s: %3d%%\n", label_, whole);
    }
    std::fflush(stderr);
    last_ = whole;
  }
  // Closes a rewritten line before another line is said.
  void break_line() {
    if (open_) std::fputc('\n', stderr);
    open_ = false;
  }
  void end() {
    break_line();
    running_ = false;
  }
  bool running() const { return running_; }
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  const char *label_;
  bool tty_, quiet_ = false, running_ = false, open_ = false;
  int last_ = -1;
  Clock::time_point start_;
};

}  // namespace qv_examples

#endif
