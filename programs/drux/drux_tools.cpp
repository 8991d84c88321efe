/*
 * Runs two command line tools on a surface mesh: druxw_main computes vertex normals and drux_main
 * smooths vertex positions. Each settles and checks its output names before the input is read,
 * then loads the surface, derives edges, ridges and corners, computes, and writes last. A fault
 * becomes the exit status, 2 for the command line and 1 for the run. The computing functions work
 * on arrays alone and index without checks, so they need a surface and edges that read_surface and
 * build_edges accepted. druxw writes to temporaries that are put in place together, while drux
 * hands its output name straight to write_surface.
 */
#include "programs/drux/drux_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "common/numerics/number_io.h"
#include "common/support/output_path.h"
#include "programs/common/cli_limits.h"
#include "programs/common/run_temporaries.h"
#include "programs/common/cli_options.h"
#include "programs/common/output_set.h"
#include "quorvane/unfinished_files.h"

namespace drux {

namespace {

using qv::vec3;

bool ends_with(const std::string &s, const std::string &tail) {
  // The lengths are compared first because the subtraction is unsigned and would wrap for a short
  // s.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The name without its .mesh or .meshb ending; empty for any other name.
std::string stem(const std::string &name) {
  // "a.meshb" gives "a". A bare ".mesh" gives an empty stem as well, so output_of refuses it like
  // a wrong ending.
  if (ends_with(name, ".meshb")) return name.substr(0, name.size() - 6);
  if (ends_with(name, ".mesh")) return name.substr(0, name.size() - 5);
  return "";
}

// Values are read whole, in decimal (number_io.h).
bool parse_int(const char *text, int low, int high, int *out) {
  std::int64_t v = 0;
  if (qv::read_integer_value(text, low, high, v) != qv::value_fault::none) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_positive(const char *text, double *out) {
  // The test is written as !(v > 0) so that a NaN is refused along with zero and negative values.
  // *out changes only on success.
  double v = 0;
  if (qv::read_real_value(text, v) != qv::value_fault::none || !(v > 0)) return false;
  *out = v;
  return true;
}

bool exists(const std::string &path) {
  // lstat looks at the name itself, so a link counts as existing even when its target is gone. Any
  // failure of the call reads as absent.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Reports a fault of the run on stderr; the exit status.
int fail(const char *program, const std::string &what, int status = 1) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  return status;
}

// An output checked before anything is read (common/support/output_path.h).
// An output over the input is the tools' own way of working again on a
// file ("drux -O S x.d.mesh -f"): the input is read whole before the
// output replaces it.
bool writable(const char *program, const std::string &output, int *status) {
  char text[qv::kOutputTextSize];
  // The list of inputs is left empty here, whereas druxw_main names its input when it checks the
  // .bb file.
  if (qv::output_accepted(output.c_str(), {}, text, sizeof text)) return true;
  *status = fail(program, text);
  return false;
}

// The faces' corner angles: visit(vertex, angle, unit face normal) for
// every corner of a face with an area.
template <class Visit>
void for_each_corner(const Surface &s, Visit visit) {
  for (const Face &f : s.faces) {
    const vec3 n = face_normal(s, f);
    // face_normal returns an exact zero for a face without area, so such a face adds nothing to
    // its vertices.
    if (qv::norm2(n) == 0) continue;
    for (int c = 0; c < f.n; ++c) {
      const vec3 p = s.xyz[static_cast<std::size_t>(f.v[static_cast<std::size_t>(c)])];
      // The next and the previous corner wrap round: for corner 0 they are 1 and 2 in a triangle,
      // 1 and 3 in a quadrangle.
      const vec3 e1 = s.xyz[static_cast<std::size_t>(f.v[static_cast<std::size_t>((c + 1) % f.n)])] - p;
      const vec3 e2 = s.xyz[static_cast<std::size_t>(f.v[static_cast<std::size_t>((c + f.n - 1) % f.n)])] - p;
      // atan2 needs no unit vectors and stays accurate near 0 and 180 degrees, where acos loses
      // digits. Two corners at the same point give 0, which the test below drops.
      const double angle = std::atan2(qv::norm(qv::cross(e1, e2)), qv::dot(e1, e2));
      if (angle > 0 && std::isfinite(angle)) visit(f.v[static_cast<std::size_t>(c)], angle, n);
    }
  }
}

// The vector x that best moves every face round a vertex by one:
// x . n = 1 for each face normal n, in the least-squares sense weighted by
// the corner angles (m: the sum of w n n^T by its upper triangle, rhs: the
// sum of w n). A touch of damping settles the directions no face
// constrains. Zero when the answer strays from the faces' mean direction
// or grows past 5 (a fold), the caller then falling back.
vec3 offset_vector(const std::array<double, 6> &m, vec3 rhs, double weight, vec3 direction) {
  // On a flat patch all normals agree and the matrix has rank one, so without damping there is no
  // single solution. With normals (0,0,1) and total weight w the answer is (0, 0, w / (w + 1e-6
  // w)), just under 1.
  const double damping = 1e-6 * weight;
  const double a = m[0] + damping, b = m[1], c = m[2], d = m[3] + damping, e = m[4], f = m[5] + damping;
  // The matrix is symmetric, so six cofactors give its whole inverse. At a cube's corner three
  // normals along the axes, each weighted pi/2, give about (1,1,1) with length 1.73: a move by
  // that vector shifts all three faces by one.
  const double c00 = d * f - e * e, c01 = c * e - b * f, c02 = b * e - c * d;
  const double det = a * c00 + b * c01 + c * c02;
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return {};
  const double c11 = a * f - c * c, c12 = b * c - a * e, c22 = a * d - b * b;
  const vec3 x{(c00 * rhs.x + c01 * rhs.y + c02 * rhs.z) / det, (c01 * rhs.x + c11 * rhs.y + c12 * rhs.z) / det,
               (c02 * rhs.x + c12 * rhs.y + c22 * rhs.z) / det};
  const double length = qv::norm(x);
  // The factor 0.7 is the cosine of about 45.6 degrees, the widest angle allowed between the
  // answer and the mean direction.
  if (!std::isfinite(length) || length > 5 || length < 0.5 || qv::dot(x, direction) < 0.7 * length) return {};
  return x;
}

// Flags the vertices that a relaxation must hold, among them both ends of each ridge edge.
// compute_normals passes false for borders, so normals on an open border are relaxed;
// smooth_surface passes true, so the border keeps its shape.
std::vector<char> fixed_vertices(const Surface &s, const std::vector<Edge> &edges,
                                 const std::vector<std::array<int, 2>> &ridges, const std::vector<int> &corners,
                                 bool borders) {
  std::vector<char> fixed(s.xyz.size(), 0);
  for (const auto &r : ridges) fixed[static_cast<std::size_t>(r[0])] = fixed[static_cast<std::size_t>(r[1])] = 1;
  for (int c : corners) fixed[static_cast<std::size_t>(c)] = 1;
  if (borders)
    for (const Edge &e : edges)
      if (e.faces.size() == 1) fixed[static_cast<std::size_t>(e.a)] = fixed[static_cast<std::size_t>(e.b)] = 1;
  return fixed;
}

// SIGHUP, SIGINT and SIGTERM end the run by that signal, said in one line,
// leaving no temporary file (the outputs under way named for the handler).
// A write past the file size limit fails (and its temporary goes) rather
// than ending the run.
void end_on_signal(int number) {
  cli_say_interrupted(number);
  quorvane_remove_unfinished_files();
  cli_remove_pending_files();
  // The default action has to be back before raise, or the signal would call this handler again
  // instead of ending the process. Dying by the signal lets a calling shell tell an interrupted
  // run from a failed one.
  std::signal(number, SIG_DFL);
  std::raise(number);
}

void catch_signals(const char *program) {
  // The notes come before the handler is installed, since a signal may arrive right after that.
  cli_prepare_interrupt_notes(program);
  cli_catch_end_signals(end_on_signal);
  // With the signal ignored, a write past the limit returns an error, which write_bb finds through
  // ferror or fflush.
  std::signal(SIGXFSZ, SIG_IGN);
}

// Writes one line of nine values for each vertex: two unit tangents, then the normal with the
// length it came with. A zero normal gives nine zeros.
void write_bb_values(std::FILE *out, const std::vector<vec3> &normals) {
  std::fprintf(out, "3 9 %zu 2\n", normals.size());
  for (const vec3 &n : normals) {
    vec3 frame[3] = {{}, {}, n};
    const double length = qv::norm(n);
    if (length > 0) {
      const vec3 d = n / length;
      // The axis least along the normal gives the first tangent.
      const vec3 axis = std::fabs(d.x) <= std::fabs(d.y) && std::fabs(d.x) <= std::fabs(d.z) ? vec3{1, 0, 0}
                        : std::fabs(d.y) <= std::fabs(d.z)                              ? vec3{0, 1, 0}
                                                                                        : vec3{0, 0, 1};
      // Removing the part along d leaves a vector at right angles to it. For d = (0,0,1) the axis
      // (1,0,0) is kept whole and the cross product gives (0,1,0), so the tangents and the normal
      // form a right-handed frame.
      frame[0] = qv::normalized(axis - qv::dot(axis, d) * d);
      frame[1] = qv::cross(d, frame[0]);
    }
    for (int k = 0; k < 9; ++k) {
      char text[qv::kRealTextSize];
      qv::format_real(text, sizeof text, frame[k / 3][k % 3]);
      std::fputs(text, out);
      std::fputc(k < 8 ? ' ' : '\n', out);
    }
  }
}

// ---------------------------------------------------------------------------

const char *const kDruxwSynopsis = "druxw [-O 0|5] [-nr] [-ns] [-e] [-BM] [-f] [-v LEVEL] INPUT.mesh [OUTPUT.mesh]";
const char *const kDruxwAbout =
    "Computes the vertex normals of the surface INPUT (along its faces' orientation) and writes the surface with "
    "them to OUTPUT (default: INPUT's name ending in .d.mesh).";
const char *const kDruxwOptions =
    "  -O 0    normals, relaxed away from ridges and corners unless -ns (the default)\n"
    "  -O 5    analysis: the normals as computed, with the ridges and corners found\n"
    "          written into OUTPUT\n"
    "  -nr     no ridges: neither found nor taken from INPUT\n"
    "  -ns     no relaxation of the normals\n"
    "  -e      keep the normals INPUT gives with its vertices\n"
    "  -BM     also write the normals to OUTPUT's name ending in .bb\n"
    "  -f      replace outputs that exist\n"
    "  -v N    0 silent but for errors, 1 (default) a summary on standard\n"
    "          output\n"
    "  -h      print this help and exit\n";

const char *const kDruxSynopsis = "drux -O S [-Dtolerance=T] [-Dpasses=N] [-f] [-v LEVEL] INPUT.mesh [OUTPUT.mesh]";
const char *const kDruxAbout =
    "Smooths the vertices of the surface INPUT off its ridges, corners and open borders and writes it to OUTPUT "
    "(default: INPUT's name ending in .d.mesh; an INPUT so named is replaced, which needs -f).";
const char *const kDruxOptions =
    "  -O S            the smoothing (the only operation)\n"
    "  -Dtolerance=T   no vertex moves farther than T times the mean length of its\n"
    "                  edges (default 0.1)\n"
    "  -Dpasses=N      relaxation passes (default 10)\n"
    "  -f              replace an output that exists\n"
    "  -v N            0 silent but for errors, 1 (default) a summary on\n"
    "                  standard output\n"
    "  -h              print this help and exit\n";

// The table is passed on without a count, so the null entry has to stay last.
const cli_exit_status kExitStatuses[] = {
    {"0", "written (or -h)"},
    {"1", "the run failed: an input that cannot be read or is not manifold or consistently oriented, a vertex "
          "with no normal, an output that exists (-f replaces it) or cannot be written"},
    {"2", "a bad command line: an unknown option, a missing or refused value, not one or two .mesh or .meshb "
          "files"},
    kCliInterruptedStatuses,
    {nullptr, nullptr}};

// The layout of every program's help: usage, what it does, the options,
// the exit statuses.
void print_help(std::FILE *stream, const char *synopsis, const char *about, const char *options) {
  cli_print_usage_line(stream, synopsis, 79);
  std::fputc('\n', stream);
  cli_print_paragraph(stream, 0, 79, about);
  std::fprintf(stream, "\nOptions:\n\n%s\n", options);
  cli_print_exit_statuses(stream, kExitStatuses, 79);
}

// What both tools read: one or two file names, -f and -v.
struct CommonArgs {
  // The input, then the output if named. More than two can gather here until output_of counts
  // them.
  std::vector<std::string> files;
  bool force = false;
  int verbose = 1;
  cli_given_values given;  // an option given twice with two values is refused
};

// The text an option's value is refused with: "-v takes a level from 0 to
// 10, not "1.5abc"".
std::string refused(const char *what, const char *value) {
  return std::string(what) + (value ? ", not \"" + std::string(value) + "\"" : " (none given)");
}

// False (its message printed) when `option` was given before with another
// value.
bool given_once(const char *program, CommonArgs &a, const std::string &option, const char *value) {
  // A missing value is noted as empty text. fail is called below for its message alone: its status
  // is dropped and the callers end with 2.
  const char *earlier = a.given.note(option, value ? value : "");
  if (!earlier) return true;
  fail(program, "option " + option + " is given twice, as \"" + earlier + "\" and as \"" + (value ? value : "") +
                    "\": give it once");
  return false;
}

// Takes a common argument at argv[*i]: 1 taken, 0 not one, -1 refused
// (with its message).
int common_argument(const char *program, int argc, char **argv, int *i, CommonArgs &a) {
  const std::string arg = argv[*i];
  if (arg == "-f") {
    a.force = true;
    return 1;
  }
  if (arg == "-v") {
    const char *value = *i + 1 < argc ? argv[*i + 1] : nullptr;
    if (!parse_int(value, 0, 10, &a.verbose)) {
      fail(program, refused("-v takes a level from 0 to 10", value), 2);
      return -1;
    }
    if (!given_once(program, a, arg, value)) return -1;
    // Steps over the value, which the caller's loop would otherwise take for a file name.
    ++*i;
    return 1;
  }
  // An empty argument, as a quoted but unset shell variable gives, is refused as the input or the
  // output name, by how many files came before it.
  if (arg.empty() && a.files.size() < 2) {
    cli_print_empty_name(program, a.files.empty() ? "input" : "output");
    return -1;
  }
  if (!arg.empty() && arg[0] != '-') {
    a.files.push_back(arg);
    return 1;
  }
  // What remains, such as an option of one tool only, is left to the caller.
  return 0;
}

// The output name, checked; empty after the message.
std::string output_of(const char *program, const CommonArgs &a, int *status) {
  *status = 0;
  // Each empty return below leaves a nonzero *status, which the callers pass on as the exit
  // status.
  if (a.files.empty() || a.files.size() > 2) {
    *status = fail(program, a.files.empty() ? "no input file" : "too many files", 2);
    return "";
  }
  const std::string &input = a.files[0];
  const std::string output = a.files.size() == 2 ? a.files[1] : derived_name(input);
  // derived_name gives nothing for an input with another ending, so this test also covers an
  // output that could not be derived.
  if (stem(input).empty() || stem(output).empty()) {
    *status = fail(program, "files must end in .mesh or .meshb", 2);
    return "";
  }
  // When x.d.mesh is the only file, the output is the input itself, so it exists and needs -f.
  if (!a.force && exists(output)) {
    *status = fail(program, output + " exists (-f replaces it)");
    return "";
  }
  if (!writable(program, output, status)) return "";
  return output;
}

}  // namespace

std::string derived_name(const std::string &input) {
  const std::string base = stem(input);
  if (base.empty()) return "";
  if (ends_with(base, ".d")) return input;
  return base + ".d" + input.substr(base.size());
}

// Sweeps the face corners twice: the first sweep sums the normals by corner angle into a mean
// direction, and the second measures each face against that direction and gathers the sums for
// offset_vector. Weighting by angle makes a flat side count the same however many triangles it is
// cut into. The normals are not unit vectors: their length is such that a step along one moves the
// faces round its vertex by about one. Passes above 0 then relax the directions and leave the
// lengths alone.
bool compute_normals(const Surface &s, const std::vector<Edge> &edges, const std::vector<std::array<int, 2>> &ridges,
                     const std::vector<int> &corners, bool given, int passes, std::vector<vec3> &normals,
                     std::string *error) {
  const std::size_t nv = s.xyz.size();
  std::vector<vec3> sum(nv);
  std::vector<double> weight(nv, 0), along(nv, 0);
  // Marks the vertices of every face, with or without area. This tells a loose vertex, which ends
  // with a zero normal, from one whose faces give no direction, which is an error.
  std::vector<char> used(nv, 0);
  for (const Face &f : s.faces)
    for (int c = 0; c < f.n; ++c) used[static_cast<std::size_t>(f.v[static_cast<std::size_t>(c)])] = 1;
  for_each_corner(s, [&](int v, double angle, vec3 n) { sum[static_cast<std::size_t>(v)] += angle * n; });
  std::vector<vec3> direction(nv);
  for (std::size_t v = 0; v < nv; ++v) {
    const double length = qv::norm(sum[v]);
    // A shorter sum means that the normals cancel or that there were none. The direction then
    // stays zero, which the error test further down looks for.
    if (length > 1e-12) direction[v] = sum[v] / length;
  }
  std::vector<std::array<double, 6>> m(nv, std::array<double, 6>{});
  std::vector<vec3> rhs(nv);
  for_each_corner(s, [&](int v, double angle, vec3 n) {
    const std::size_t i = static_cast<std::size_t>(v);
    weight[i] += angle;
    // along / weight is the mean cosine between the direction and the faces: 1 on a flat patch,
    // less the sharper the vertex.
    along[i] += angle * qv::dot(direction[i], n);
    const double outer[6] = {n.x * n.x, n.x * n.y, n.x * n.z, n.y * n.y, n.y * n.z, n.z * n.z};
    for (int k = 0; k < 6; ++k) m[i][static_cast<std::size_t>(k)] += angle * outer[k];
    rhs[i] += angle * n;
  });
  normals.assign(nv, vec3{});
  std::vector<double> length(nv, 0);
  for (std::size_t v = 0; v < nv; ++v) {
    // This case comes before the two tests below, so a given normal is also kept on a vertex
    // without faces, and it spares its vertex the error for faces that cancel out.
    if (given && qv::norm2(s.normals[v]) > 0) {
      normals[v] = s.normals[v];
      length[v] = qv::norm(normals[v]);
      direction[v] = normals[v] / length[v];
      continue;
    }
    if (!used[v]) continue;
    if (qv::norm2(direction[v]) == 0) {
      *error = "vertex " + std::to_string(v + 1) + ": its faces cancel out, it has no normal";
      return false;
    }
    const vec3 offset = offset_vector(m[v], rhs[v], weight[v], direction[v]);
    if (qv::norm2(offset) > 0) {
      normals[v] = offset;
      length[v] = qv::norm(offset);
      direction[v] = offset / length[v];
    } else {
      // The mean cosine to the faces, bounded so that a fold stays finite.
      length[v] = weight[v] / std::max(along[v], 0.2 * weight[v]);
      // The bound of 0.2 holds the length to 5, the same limit as in offset_vector: weight 6 with
      // along 3 gives 2, and with along 0.6 gives 5.
      normals[v] = direction[v] * length[v];
    }
  }
  if (passes > 0) {
    // Normals on ridges and corners are held, yet their neighbours still read them, so they steer
    // the relaxation round them.
    const std::vector<char> fixed = fixed_vertices(s, edges, ridges, corners, false);
    const auto around = vertex_neighbours(s, edges);
    // next starts as a copy and equals direction again after each pass, so a skipped vertex
    // carries its value along.
    std::vector<vec3> next = direction;
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t v = 0; v < nv; ++v) {
        if (fixed[v] || qv::norm2(direction[v]) == 0) continue;
        vec3 d = direction[v];
        // The vertex and its neighbours weigh the same. Reading direction while writing next keeps
        // the result from depending on the order of the vertices.
        for (int w : around[v]) d += direction[static_cast<std::size_t>(w)];
        const double l = qv::norm(d);
        if (l > 1e-12) next[v] = d / l;
      }
      direction = next;
    }
    // Each relaxed direction gets back the length found earlier. A vertex without a normal has
    // length 0 and stays zero.
    for (std::size_t v = 0; v < nv; ++v)
      if (length[v] > 0) normals[v] = direction[v] * length[v];
  }
  return true;
}

// Moves s.xyz in place and returns the largest distance between a vertex and its start. The edges
// stay valid throughout, because positions change and faces do not.
double smooth_surface(Surface &s, const std::vector<Edge> &edges, const std::vector<std::array<int, 2>> &ridges,
                      const std::vector<int> &corners, double tolerance, int passes) {
  const std::size_t nv = s.xyz.size();
  const std::vector<char> fixed = fixed_vertices(s, edges, ridges, corners, true);
  const auto around = vertex_neighbours(s, edges);
  const std::vector<vec3> start = s.xyz;
  // The farthest each vertex may get from its start, taken once from the starting positions: edges
  // of mean length 2 and a tolerance of 0.1 allow 0.2.
  std::vector<double> reach(nv, 0);
  for (std::size_t v = 0; v < nv; ++v) {
    double total = 0;
    for (int w : around[v]) total += qv::dist(start[v], start[static_cast<std::size_t>(w)]);
    if (!around[v].empty()) reach[v] = tolerance * total / static_cast<double>(around[v].size());
  }
  std::vector<vec3> next = s.xyz;
  // Each pass a step towards the neighbours and a slightly longer one back:
  // the noise goes, the shape does not shrink.
  for (int step = 0; step < 2 * passes; ++step) {
    // With the neighbours' mean held at 0 and no limit reached, a height of 1 goes to 0.5 and then
    // to 0.5 + 0.53 * 0.5 = 0.765, so one pass takes off about a quarter.
    const double factor = step % 2 == 0 ? 0.5 : -0.53;
    for (std::size_t v = 0; v < nv; ++v) {
      if (fixed[v] || around[v].empty()) continue;
      vec3 mean{};
      for (int w : around[v]) mean += s.xyz[static_cast<std::size_t>(w)];
      mean = mean / static_cast<double>(around[v].size());
      // The move is measured from the start and not from the current position, so the limit holds
      // for the whole run rather than for each step.
      vec3 move = s.xyz[v] + factor * (mean - s.xyz[v]) - start[v];
      const double l = qv::norm(move);
      // l is above reach here and so above zero, which makes the division valid even for a reach
      // of 0.
      if (l > reach[v]) move = move * (reach[v] / l);
      next[v] = start[v] + move;
    }
    // Positions are replaced once the whole step is done, so each vertex sees its neighbours as
    // they stood before it.
    s.xyz = next;
  }
  double largest = 0;
  for (std::size_t v = 0; v < nv; ++v) largest = std::max(largest, qv::dist(start[v], s.xyz[v]));
  return largest;
}

// path is the temporary to create; name is the final file, used only in messages.
bool write_bb(const std::string &path, const std::string &name, const std::vector<vec3> &normals,
              std::string *error) {
  // The set's temporary is a new name of this run: made here, never
  // reached through a link or over a file that stands there.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0666);
  std::FILE *file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!file) {
    *error = "cannot write " + name + ": " + std::strerror(errno);
    // After a failed fdopen the descriptor still belongs to this function. Once fdopen succeeds,
    // fclose closes it.
    if (fd >= 0) ::close(fd);
    return false;
  }
  write_bb_values(file, normals);
  // Everything on the disk before the file may replace an old one.
  const bool failed = std::ferror(file) != 0 || std::fflush(file) != 0 || fsync(fileno(file)) != 0;
  // fclose may overwrite errno, so the reason of an earlier failure is saved first.
  const int error_number = errno;
  // The stream is closed on the failure path too, and an error from the close itself counts as a
  // failed write.
  const bool closed = std::fclose(file) == 0;
  if (failed || !closed) {
    *error = "cannot write " + name + ": " + std::strerror(failed ? error_number : errno);
    return false;
  }
  return true;
}

void catch_stack_overflow(const char *program) { cli_catch_limits(program, 1, cli_remove_run_temporaries); }

int druxw_main(int argc, char **argv) {
  const char *program = "druxw";
  catch_signals(program);
  CommonArgs a;
  int operation = 0;
  bool no_ridges = false, no_relaxation = false, keep_given = false, bb = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help is answered as soon as it is met: arguments after it are not looked at, while a bad one
    // before it has already ended the run.
    if (arg == "-h" || arg == "--help") {
      cli_hold_broken_pipe();
      print_help(stdout, kDruxwSynopsis, kDruxwAbout, kDruxwOptions);
      return cli_help_written(program) ? 0 : 1;
    }
    // The common arguments are tried first, and i may come back advanced past a value.
    const int taken = common_argument(program, argc, argv, &i, a);
    if (taken < 0) return 2;
    if (taken > 0) continue;
    if (arg == "-O") {
      const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
      // The range lets 1 to 4 through, so they are refused by the second test.
      if (!parse_int(value, 0, 5, &operation) || (operation != 0 && operation != 5))
        return fail(program, refused("-O takes 0 (normals) or 5 (analysis)", value), 2);
      if (!given_once(program, a, arg, value)) return 2;
      ++i;
    } else if (arg == "-nr") {
      no_ridges = true;
    } else if (arg == "-ns") {
      no_relaxation = true;
    } else if (arg == "-e") {
      keep_given = true;
    } else if (arg == "-BM") {
      bb = true;
    } else {
      cli_print_unknown_option(program, arg.c_str());
      return 2;
    }
  }
  int status = 0;
  const std::string output = output_of(program, a, &status);
  if (output.empty()) return status;
  const std::string bb_name = stem(output) + ".bb";
  if (bb && !a.force && exists(bb_name)) return fail(program, bb_name + " exists (-f replaces it)");
  if (bb) {
    // The normals never land on the input or on the mesh written beside them.
    char text[qv::kOutputTextSize];
    if (!qv::output_accepted(bb_name.c_str(), {a.files[0].c_str()}, text, sizeof text) ||
        !qv::outputs_distinct({output.c_str(), bb_name.c_str()}, text, sizeof text))
      return fail(program, text);
  }

  Surface s;
  std::vector<Edge> edges;
  std::string error;
  // The || stops at the first failure, so build_edges does not run on a surface that was not read.
  if (!read_surface(a.files[0], s, &error) || !build_edges(s, edges, &error)) return fail(program, error);
  const bool analysis = operation == 5;
  // -nr turns off both sources of ridges, and the corners with them, so the relaxation then holds
  // no vertex.
  const auto ridges = find_ridges(s, edges, 45, !no_ridges, !no_ridges);
  const auto corners = no_ridges ? std::vector<int>{} : find_corners(s, ridges);
  std::vector<vec3> normals;
  const int passes = analysis || no_relaxation ? 0 : 10;
  if (!compute_normals(s, edges, ridges, corners, keep_given, passes, normals, &error))
    return fail(program, a.files[0] + ": " + error);

  // The mesh and its normals are one result: both whole before either
  // replaces its old file.
  cli_output_set outputs(program);
  const char *mesh_file = outputs.add(output);
  // A name for the .bb file is asked for only once the mesh has its own.
  const char *bb_file = mesh_file && bb ? outputs.add(bb_name) : nullptr;
  if (!mesh_file || (bb && !bb_file)) return 1;
  // write_bb is told the final name for its messages. write_surface knows only the name it writes
  // to, so its error goes through outputs.named.
  if (bb && !write_bb(bb_file, bb_name, normals, &error)) return fail(program, error);
  if (!write_surface(mesh_file, s, &normals, analysis ? &ridges : nullptr, analysis ? &corners : nullptr, &error))
    return fail(program, outputs.named(error));
  // Every failed write has returned by now, so old files are replaced only when all new ones are
  // complete.
  if (!outputs.put_in_place()) return 1;
  if (a.verbose > 0)
    std::printf("druxw: %zu vertices, %zu faces, %zu ridge edges, %zu corners: normals written to %s%s%s\n",
                s.xyz.size(), s.faces.size(), ridges.size(), corners.size(), output.c_str(), bb ? " and " : "",
                bb ? bb_name.c_str() : "");
  return 0;
}

int drux_main(int argc, char **argv) {
  const char *program = "drux";
  catch_signals(program);
  CommonArgs a;
  bool operation = false;
  double tolerance = 0.1;
  int passes = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      cli_hold_broken_pipe();
      print_help(stdout, kDruxSynopsis, kDruxAbout, kDruxOptions);
      return cli_help_written(program) ? 0 : 1;
    }
    const int taken = common_argument(program, argc, argv, &i, a);
    if (taken < 0) return 2;
    if (taken > 0) continue;
    if (arg == "-O") {
      const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
      if (!value || std::strcmp(value, "S") != 0) return fail(program, refused("-O takes S (smoothing)", value), 2);
      operation = true;
      ++i;
    } else if (arg.rfind("-D", 0) == 0) {
      // "-Dpasses=20" has its = at 8, which gives the name "passes" and the value "20". The value
      // points into argv, not into the local copy. Without an = it is null and reported as none
      // given.
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const char *value = eq == std::string::npos ? nullptr : argv[i] + eq + 1;
      // Only known names are checked for repeats, so an unknown one goes on to its own message
      // below.
      if ((name == "tolerance" || name == "passes") && !given_once(program, a, "-D" + name, value)) return 2;
      if (name == "tolerance") {
        if (!parse_positive(value, &tolerance))
          return fail(program, refused("-Dtolerance takes a number above 0", value), 2);
      } else if (name == "passes") {
        if (!parse_int(value, 1, 100000, &passes))
          return fail(program, refused("-Dpasses takes a count from 1 to 100000", value), 2);
      } else {
        return fail(program, "unknown parameter " + arg + " (tolerance and passes are known)", 2);
      }
    } else {
      cli_print_unknown_option(program, arg.c_str());
      return 2;
    }
  }
  // There is no default operation: without -O S the command line is refused before the file names
  // are looked at.
  if (!operation) return fail(program, "no operation: -O S smooths", 2);
  int status = 0;
  const std::string output = output_of(program, a, &status);
  if (output.empty()) return status;
  Surface s;
  std::vector<Edge> edges;
  std::string error;
  if (!read_surface(a.files[0], s, &error) || !build_edges(s, edges, &error)) return fail(program, error);
  // Ridges found by angle hold their vertices along with the file's own, but only the latter are
  // written back.
  const auto ridges = find_ridges(s, edges, 45, true, true);
  const auto corners = find_corners(s, ridges);
  // Overwrites the positions in s, so anything that needs the input's shape, such as the ridges,
  // has to be computed before this.
  const double moved = smooth_surface(s, edges, ridges, corners, tolerance, passes);
  // The file's own ridges and corners go through unchanged.
  if (!write_surface(output, s, nullptr, &s.ridges, &s.corners, &error)) return fail(program, error);
  if (a.verbose > 0)
    std::printf("drux: %zu vertices smoothed in %d passes, largest move %g: written to %s\n", s.xyz.size(), passes,
                moved, output.c_str());
  return 0;
}

}  // namespace drux
