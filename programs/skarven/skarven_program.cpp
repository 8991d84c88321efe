// skarven and skarven_mpi: a surface mesh file in, the parallel tetrahedral
// mesher's merged mesh and per-subdomain files out. One source; the
// message-passing program is built with SKVD_MPI.

#include "programs/skarven/skarven_program.h"

#include <dirent.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/numerics/number_io.h"
#include "common/support/output_path.h"
#include "common/support/volume_program_input.h"
#include "programs/common/cli_limits.h"
#include "programs/common/run_temporaries.h"
#include "programs/common/cli_options.h"
#include "programs/common/output_set.h"
#include "programs/common/surface_solids.h"
#include "programs/common/volume_cover.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "quorvane/skarven.h"
#include "quorvane/statistics.h"
#include "quorvane/unfinished_files.h"
#ifdef SKVD_MPI
#include "quorvane/mpi.h"
#endif

namespace {

constexpr int kBand = 9000000;
constexpr int kDataLimit = 111;
#ifdef SKVD_MPI
constexpr char kProgram[] = "skarven_mpi";
#else
// The library's automatic count of subdomains never goes above it.
constexpr int kMostAutomaticSubdomains = 32;
constexpr char kProgram[] = "skarven";
#endif

// Rows whose description starts with "[" are accepted but not shown.
const cli_option kOptions[] = {
    {"boundary_layer_height", cli_required_argument, nullptr, 0, "real", "[hidden]", nullptr, nullptr},
    {"boundary_layer_progression", cli_required_argument, nullptr, 0, "real", "[hidden]", nullptr, nullptr},
    {"boundary_layer_size_mode", cli_required_argument, nullptr, 0, "string", "[hidden]", nullptr, nullptr},
    {"debug", cli_required_argument, nullptr, 0, "boolean", "[hidden]", nullptr, nullptr},
    {"discard_subdomains", cli_required_argument, nullptr, 0, "boolean", "[hidden]", nullptr, nullptr},
    {"discard_out", cli_required_argument, nullptr, 0, "boolean", "[hidden]", nullptr, nullptr},
    {"element_generation", cli_required_argument, nullptr, 0, "string", "[hidden]", nullptr, nullptr},
    {"generate_boundary_layer", cli_required_argument, nullptr, 0, "boolean", "[hidden]", nullptr, nullptr},
    {"gradation", cli_required_argument, nullptr, 0, "g", "Sets the size gradation value.", "Default: 1.05",
     "The largest ratio between 2 adjacent edges: closer to 1.0, a more uniform mesh."},
    {"help", cli_no_argument, nullptr, 'h', nullptr, "Prints this help.", nullptr, nullptr},
    {"in", cli_required_argument, nullptr, 0, "input mesh file name", "Sets the input file.", nullptr, "(MANDATORY)"},
#ifndef SKVD_MPI
    {"max_number_of_threads", cli_required_argument, nullptr, 0, "n",
     "Sets the maximum number of computing threads to launch for the meshing process.",
     "Default: 4, or the cores the process may run on when fewer.", nullptr},
#endif
    {"max_size", cli_required_argument, nullptr, 0, "maximum size", "Sets the desired maximum cell size value.",
     "Default: 0 (no maximum size).", nullptr},
    {"merge_subdomains", cli_required_argument, nullptr, 0, "boolean", "[hidden]", nullptr, nullptr},
    {"min_size", cli_required_argument, nullptr, 0, "minimum size", "Sets the desired minimum cell size value.",
     "Default: 0 (no minimum size).", nullptr},
#ifndef SKVD_MPI
    {"number_of_subdomains", cli_required_argument, nullptr, 0, "n",
     "Sets the number of parallel subdomains to use for mesh generation.", "Default: 0 (automatic).", nullptr},
#endif
    {"optimisation", cli_required_argument, nullptr, 0, "boolean", "[hidden]", nullptr, nullptr},
    {"optimisation_level", cli_required_argument, nullptr, 0, "level", "[hidden]", nullptr, nullptr},
    {"out", cli_required_argument, nullptr, 0, "output mesh file name", "Sets the output file.", nullptr,
     "If unset, _skarven is appended to the input file basename. An existing file is kept (-W replaces it), the "
     "file of --in always."},
    {"overwrite_existing_files_no_arg", cli_no_argument, nullptr, 'W', nullptr,
     "Replaces the outputs of an earlier run (never the input).", nullptr, nullptr},
    {"valid", cli_required_argument, nullptr, 0, "boolean", "[hidden]", nullptr, nullptr},
    {"verbose", cli_required_argument, nullptr, 0, "verbose", "Set the verbosity level, increasing from 0 to 10.",
     "Default: 3", "0: errors and the final line only; 10: very detailed"},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr}};

// A size read whole, as the other volume programs read it: a finite number
// of 0 or more in decimal, then at most an 'r' (a share of the input's
// diagonal).
bool whole_size(const char *text) {
  double value = 0;
  bool relative = false;
  return qv::read_size_value(text, value, relative) == qv::value_fault::none && value >= 0;
}

// The kind each session row's refusal names.
const char *kind_of(const char *name) {
  static const struct {
    const char *name, *kind;
  } kinds[] = {{"boundary_layer_height", "real"},        {"boundary_layer_progression", "real"},
               {"boundary_layer_size_mode", "string"},   {"debug", "boolean"},
               {"discard_subdomains", "boolean"},        {"element_generation", "string"},
               {"generate_boundary_layer", "boolean"},   {"gradation", "real"},
               {"max_number_of_threads", "int"},         {"max_size", "real"},
               {"merge_subdomains", "boolean"},          {"min_size", "real"},
               {"number_of_subdomains", "int"},          {"optimisation", "boolean"},
               {"optimisation_level", "string"},         {"valid", "boolean"},
               {"verbose", "int"}};
  for (const auto &k : kinds)
    if (std::strcmp(k.name, name) == 0) return k.kind;
  return nullptr;
}

// Texts the signal handler writes, prepared before the run: the handler
// may only call async-signal-safe functions.
char g_signal_text[65][128];

extern "C" void on_signal(int number) {
  if (number > 0 && number < 65) {
    const ssize_t written = ::write(2, g_signal_text[number], std::strlen(g_signal_text[number]));
    (void)written;
  }
  // A write under way leaves no temporary behind; its final name keeps
  // what it held.
  quorvane_remove_unfinished_files();
  cli_remove_pending_files();
  // An interrupt ends the run by that signal, as the shell expects (status
  // 129, 130 or 143); a fault of the program itself ends with 1.
  if (number == SIGHUP || number == SIGINT || number == SIGTERM) {
    ::signal(number, SIG_DFL);
    // The signal is held while its handler runs: let it through now.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(number);
  }
  ::_exit(1);
}

void prepare_signal_texts() {
  for (int s = 1; s < 65; ++s) {
    if (s == SIGHUP || s == SIGINT || s == SIGTERM)
      std::snprintf(g_signal_text[s], sizeof g_signal_text[s], "%s: interrupted by signal %d (%s): the run stops\n",
                    kProgram, s, s == SIGHUP ? "SIGHUP" : s == SIGINT ? "SIGINT" : "SIGTERM");
    else
      std::snprintf(g_signal_text[s], sizeof g_signal_text[s],
                    "%s: abnormal termination (signal %d), an internal error of the program\n", kProgram, s);
  }
}

// The program's verbosity, read by the printer: 0 prints errors alone.
int g_print_verbosity = 3;

std::mutex g_print_lock;  // one message's lines at a time
bool g_error_said = false;  // an error was printed: the failure line does not repeat it (under the lock)
// The run's outputs while they are written: a writer's message names the
// output, not its temporary (under the lock).
const cli_output_set *g_outputs = nullptr;

}  // namespace

int skvd_message_callback(quorvane_message_t *message, void *) {
  const char *text = nullptr;
  int number = 0;
  quorvane_message_get_description(message, &text);
  quorvane_message_get_number(message, &number);
  if (!text) text = "";
  std::string named;
  int ints[kDataLimit], ni = 0, nr = 0;
  double reals[kDataLimit];
  quorvane_message_get_integer_data_count(message, &ni);
  quorvane_message_get_real_data_count(message, &nr);
  if (ni > 0 && ni <= kDataLimit) quorvane_message_get_integer_data(message, 1, ni, ints);
  if (nr > 0 && nr <= kDataLimit) quorvane_message_get_real_data(message, 1, nr, reals);
  std::lock_guard<std::mutex> hold(g_print_lock);
  if (g_outputs) {
    named = g_outputs->named(text);
    text = named.c_str();
  }
  // Errors and warnings go to standard error, at every verbosity; the
  // rest, and the lines for scripts, to standard output unless the run is
  // quiet.
  const bool quiet = g_print_verbosity <= 0;
  const auto line_end = [](const char *t) { return *t && t[std::strlen(t) - 1] == '\n' ? "" : "\n"; };
  if (number == 0) {
    if (quiet) return 0;
    std::printf("%s", text);
    std::fflush(stdout);
    return 0;
  }
  const int r = number - 1000000 * (number / 1000000);
  long code;
  if (r < 0) {
    code = static_cast<long>(r) - kBand;
    if (cli_hold_refusal(text)) return 0;  // said with the refused option
    std::fflush(stdout);
    std::fprintf(stderr, "ERROR %i : %s%s", -r, text, line_end(text));
    std::fflush(stderr);
    g_error_said = true;
    if (quiet) return 0;
  } else {
    code = static_cast<long>(r) + kBand;
    // A warning where warnings are looked for, at every verbosity; progress
    // and notes beside the results.
    const bool warning = r != 0 && r != 9001;
    if (warning) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s%s", text, line_end(text));
      std::fflush(stderr);
    }
    if (quiet) return 0;
    if (!warning) std::printf("%s", text);
  }
  std::printf("QVMESSAGE %ld", code);
  std::printf(" %ld", static_cast<long>(ni));
  if (ni > kDataLimit) {
    std::printf(" too_many_data_to_print");
  } else {
    for (int i = 0; i < ni; ++i) std::printf(" %ld", static_cast<long>(ints[i]));
  }
  std::printf(" %ld", static_cast<long>(nr));
  if (nr > kDataLimit) {
    std::printf(" too_many_data_to_print");
  } else {
    for (int i = 0; i < nr; ++i) {
      char buffer[64];
      qv::format_c_real(buffer, sizeof buffer, reals[i], 'f', 6);
      std::printf(" %s", buffer);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}

int skvd_emit_message(quorvane_context_t *context, int code, const char *text) {
  const int shifted = code == 0 ? 0 : code < 0 ? code - kBand : code + kBand;
  quorvane_message_t *message = quorvane_message_new(context, shifted, text, "QV-Skarven");
  if (!message) return -5;
  const int status = skvd_message_callback(message, nullptr);
  quorvane_message_delete(message);
  return status;
}

namespace {

const cli_exit_status kExitStatuses[] = {
    {"0", "the mesh written (or --help)"},
    {"1", "an output exists (-W replaces it), a bad output name, a fault"},
    {"2", "a bad command line: unknown option, refused value, no --in"},
    {"255", "reading, meshing or writing failed, the output is the input"},
    kCliInterruptedStatuses,
    {nullptr, nullptr}};

}  // namespace

void skvd_print_usage() {
  std::printf("Usage: %s [options]\n\nOptions: \n\n", kProgram);
  cli_print_help(kOptions, stdout, 79, 1);
  cli_print_exit_statuses(stdout, kExitStatuses, 79);
}

bool skvd_output_names(const std::string &input, const std::string &out, std::string &name, std::string &base,
                       std::string &extension) {
  if (!out.empty()) {
    name = out;
  } else {
    const std::size_t dot = input.rfind('.');
    const std::size_t slash = input.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    name = input.substr(0, dot) + "_skarven." + input.substr(dot + 1);
  }
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  base = name.substr(0, dot);
  extension = name.substr(dot + 1);
  return extension == "mesh" || extension == "meshb";
}

std::vector<std::string> skvd_output_family(const std::string &name, const std::string &base,
                                            const std::string &extension, int subdomains) {
  // Only a member that stands can be a folder, a pipe or a link; the others
  // go in one folder, whose check the first and the last member (the
  // longest name) make for all: the family is checked whole without a name
  // for each of a large count.
  std::vector<long> numbers;
  for (const std::string &file : skvd_subdomain_files_present(base, extension)) {
    const long number = std::strtol(file.c_str() + base.size() + 1, nullptr, 10);
    // Every member that stands, beyond the count too: an earlier run's
    // member the new run leaves out is removed with -W (not a folder, a
    // pipe or a device), and stops the run without.
    if (subdomains > 0 && number >= 1 &&
        (file == skvd_subdomain_name(base, number, extension) || file == skvd_subdomain_name(base, number, "global")))
      numbers.push_back(number);
  }
  if (subdomains > 0) numbers.insert(numbers.end(), {1L, static_cast<long>(subdomains)});
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<std::string> family;
  for (const long k : numbers) {
    family.push_back(skvd_subdomain_name(base, k, extension));
    family.push_back(skvd_subdomain_name(base, k, "global"));
  }
  if (!name.empty()) family.push_back(name);
  return family;
}

int skvd_family_refusal(quorvane_context_t *context, const std::vector<std::string> &family, bool overwrite) {
  std::vector<const char *> members;
  for (const std::string &file : family) members.push_back(file.c_str());
  char text[qv::kOutputTextSize];
  switch (qv::output_family_accepted(members.data(), members.size(), overwrite, text, sizeof text)) {
    case qv::family_check::accepted:
      return 0;
    case qv::family_check::stands:
      if (context)
        skvd_emit_message(context, -1, ("File handling error, the potential output " + std::string(text) +
                                        ": -W replaces the outputs of an earlier run\n")
                                           .c_str());
      return 1;
    case qv::family_check::refused:
      break;
  }
  if (context) skvd_emit_message(context, -1, ("File handling error, " + std::string(text) + "\n").c_str());
  return 255;
}

namespace {

// STEM.NNNNNN.EXTENSION or STEM.NNNNNN.global, six digits or more.
bool is_subdomain_file(const std::string &file, const std::string &stem, const std::string &extension) {
  if (file.size() <= stem.size() + 1 || file.compare(0, stem.size(), stem) != 0 || file[stem.size()] != '.')
    return false;
  std::size_t at = stem.size() + 1, digits = 0;
  while (at < file.size() && file[at] >= '0' && file[at] <= '9') ++at, ++digits;
  const std::string rest = file.substr(at);
  return digits >= 6 && (rest == "." + extension || rest == ".global");
}

}  // namespace

std::vector<std::string> skvd_subdomain_files_present(const std::string &base, const std::string &extension) {
  const std::size_t slash = base.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : base.substr(0, slash + 1);
  const std::string stem = base.substr(folder.size());
  std::vector<std::string> found;
  DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return found;
  while (const dirent *entry = ::readdir(dir))
    if (is_subdomain_file(entry->d_name, stem, extension)) found.push_back(folder + entry->d_name);
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

bool skvd_outputs_distinct(quorvane_context_t *context, const std::string &name, const std::string &base,
                           const std::string &extension, const std::vector<std::string> &outputs) {
  std::vector<std::string> files = outputs;
  if (!name.empty()) files.push_back(name);
  // A link to a subdomain file still to come stands for that file too.
  const std::size_t slash = base.rfind('/');
  const std::string stem = slash == std::string::npos ? base : base.substr(slash + 1);
  for (std::size_t k = 0, n = files.size(); k < n; ++k) {
    qv::output_place place;
    if (qv::resolve_output(files[k].c_str(), place) && place.linked &&
        is_subdomain_file(place.target + place.name_at, stem, extension))
      files.emplace_back(place.target);
  }
  std::vector<const char *> names;
  for (const std::string &file : files) names.push_back(file.c_str());
  char text[qv::kOutputTextSize];
  if (qv::outputs_distinct(names.data(), names.size(), text, sizeof text)) return true;
  skvd_emit_message(context, -1, ("File handling error, " + std::string(text) + "\n").c_str());
  return false;
}

std::string skvd_subdomain_name(const std::string &base, long number, const std::string &extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06ld", number);
  return base + "." + digits + "." + extension;
}

bool skvd_output_is_input(quorvane_context_t *context, const std::string &input,
                          const std::vector<std::string> &outputs) {
  for (const std::string &file : outputs)
    if (qv::same_file(input.c_str(), file.c_str())) {
      const std::string text = "File handling error, the output " + file + " is the input file " + input +
                               ": give another output name\n";
      skvd_emit_message(context, -1, text.c_str());
      return true;
    }
  return false;
}

bool skvd_output_writable(quorvane_context_t *context, const std::string &name) {
  char text[qv::kOutputTextSize];
  if (qv::output_accepted(name.c_str(), {}, text, sizeof text)) return true;
  skvd_emit_message(context, -1, ("File handling error, " + std::string(text) + "\n").c_str());
  return false;
}

bool skvd_surface_accepted(quorvane_mesh_t *surface) {
  // A file of dimension 2 is the mesher's to refuse, by its dimension.
  int dimension = 3;
  if (quorvane_mesh_get_dimension(surface, &dimension) == 0 && dimension == 2) return true;
  int n = 0;
  quorvane_mesh_get_triangle_count(surface, &n);
  const qv::duplicated_triangles found = qv::find_duplicated_triangles(
      n, [surface](int i, int v[3]) { return quorvane_mesh_get_triangle_vertices(surface, i, v) == 0; });
  if (found.count == 0) return true;
  qv::print_duplicated_triangles(kProgram, found);
  return false;
}

std::vector<std::string> skvd_subdomain_names(quorvane_skarven_session_t *session, const std::string &base,
                                              const std::string &extension) {
  std::vector<std::string> names;
  int count = 0;
  if (quorvane_skarven_get_subdomain_count(session, &count) != 0) return names;
  for (int i = 1; i <= count; ++i) {
    int number = 0;
    if (quorvane_skarven_get_subdomain_index(session, i, &number) != 0) continue;
    names.push_back(skvd_subdomain_name(base, number, extension));
    names.push_back(skvd_subdomain_name(base, number, "global"));
  }
  return names;
}

namespace {

// One subdomain's index file as it is written: the session's status when a
// table read fails (the file then abandoned).
struct IndexFile {
  quorvane_skarven_session_t *session;
  int slot;
  int status;
  bool opened;
};

int write_index(std::FILE *f, void *data) {
  auto &index = *static_cast<IndexFile *>(data);
  index.opened = true;
  using count_fn = quorvane_status_t (*)(quorvane_skarven_session_t *, int, int *);
  using item_fn = quorvane_status_t (*)(quorvane_skarven_session_t *, int, int, int *);
  const count_fn counts[4] = {quorvane_skarven_get_subdomain_vertices_global_index_count,
                              quorvane_skarven_get_subdomain_edges_global_index_count,
                              quorvane_skarven_get_subdomain_triangles_global_index_count,
                              quorvane_skarven_get_subdomain_tetrahedra_global_index_count};
  const item_fn items[4] = {quorvane_skarven_get_subdomain_vertices_global_index,
                            quorvane_skarven_get_subdomain_edges_global_index,
                            quorvane_skarven_get_subdomain_triangles_global_index,
                            quorvane_skarven_get_subdomain_tetrahedra_global_index};
  int n[4] = {0, 0, 0, 0};
  int &status = index.status;
  for (int k = 0; k < 4 && status == 0; ++k) status = counts[k](index.session, index.slot, &n[k]);
  if (status == 0)
    std::fprintf(f, "%ld %ld %ld %ld\n", static_cast<long>(n[0]), static_cast<long>(n[1]), static_cast<long>(n[2]),
                 static_cast<long>(n[3]));
  for (int k = 0; k < 4 && status == 0; ++k)
    for (int j = 1; j <= n[k] && status == 0; ++j) {
      int value = 0;
      status = items[k](index.session, index.slot, j, &value);
      if (status == 0) std::fprintf(f, "%ld\n", static_cast<long>(value));
    }
  return status;
}

}  // namespace

int skvd_write_subdomains(quorvane_context_t *context, quorvane_skarven_session_t *session, const std::string &base,
                          const std::string &extension, int verbose, cli_output_set &outputs) {
  int count = 0;
  int status = quorvane_skarven_get_subdomain_count(session, &count);
  if (status != 0 || count <= 0) return status;
  for (int i = 1; i <= count; ++i) {
    int number = 0;
    quorvane_mesh_t *mesh = nullptr;
    status = quorvane_skarven_get_subdomain_index(session, i, &number);
    if (status == 0) status = quorvane_skarven_get_subdomain_mesh(session, i, &mesh);
    if (status != 0) return status;
    const std::string mesh_name = skvd_subdomain_name(base, number, extension);
    const std::string index_name = skvd_subdomain_name(base, number, "global");
    if (verbose > 2) {
      std::printf("Writing %s\n", mesh_name.c_str());
      std::fflush(stdout);
    }
    const char *mesh_temporary = outputs.add(mesh_name);
    if (!mesh_temporary) return -1;
    status = quorvane_mesh_write_mesh(mesh, mesh_temporary);
    if (status != 0) return status;
    if (verbose > 2) {
      std::printf("Writing %s\n", index_name.c_str());
      std::fflush(stdout);
    }
    IndexFile index{session, i, 0, false};
    char failure[qv::kOutputTextSize];
    const char *index_temporary = outputs.add(index_name);
    if (!index_temporary) return -1;
    if (quorvane_write_whole_file(index_temporary, write_index, &index, failure, sizeof failure) != 0) {
      // One line, with the reason when there is one.
      if (failure[0])
        skvd_emit_message(context, -1000, ("File handling error, cannot write " + std::string(failure) + "\n").c_str());
      else if (!index.opened)
        skvd_emit_message(context, -1000,
                          ("File handling error, cannot open " + index_name + " for writing\n").c_str());
      return index.status != 0 ? index.status : -1;
    }
  }
  return 0;
}

namespace {

quorvane_context_t *g_context = nullptr;
quorvane_skarven_session_t *g_session = nullptr;

void cleanup() {
  if (g_session) quorvane_skarven_session_delete(g_session);
  if (g_context) quorvane_context_delete(g_context);
  g_session = nullptr;
  g_context = nullptr;
}

double now() {
  timeval t{};
  gettimeofday(&t, nullptr);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

int finish(int status) {
  cleanup();
#ifdef SKVD_MPI
  quorvane_mpi_finalize();
#endif
  return status;
}

}  // namespace

int skvd_run(int argc, char **argv) {
  prepare_signal_texts();
  for (int s : {SIGABRT, SIGFPE, SIGILL, SIGSEGV}) cli_catch_signal(s, on_signal);
  // A stack that runs out is said as such over on_signal, which keeps
  // every other fault.
  cli_catch_limits(kProgram, 255, cli_remove_run_temporaries);
  cli_catch_end_signals(on_signal);
  // A write past the file size limit fails (and is reported) rather than
  // ending the run.
  signal(SIGXFSZ, SIG_IGN);
  // -h or --help anywhere wins over everything else on the line.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      cli_hold_broken_pipe();
      skvd_print_usage();
      return cli_help_written(kProgram) ? 0 : 1;
    }
  // A wrong option is said in one line, before any session (and its
  // banner) exists; the second pass below meets the same faults.
  auto refused = [](int result, int row, const char *value) {
    if (result == cli_missing_value) {
      std::fprintf(stderr, "%s: option --%s needs a value (see --help)\n", kProgram, row >= 0 ? kOptions[row].name : "");
      return true;
    }
    if (row < 0 || result == cli_unknown_option || result == cli_plain_argument) {
      cli_print_unknown_option(kProgram, value ? value : "");
      return true;
    }
    return false;
  };
  // The first pass also takes the verbosity: a quiet run prints no banner.
  cli_reset_parser();
  for (int row = -1;;) {
    // The unknown option named as written.
    const int at = cli_state.index;
    const bool fresh = cli_state.cluster == nullptr || cli_state.long_form;
    const int result = cli_next_option(argc, argv, kOptions, &row);
    if (result == cli_end) break;
    const char *value = cli_value_text();
    if (refused(result, row,
                fresh && at < argc && (row < 0 || result == cli_unknown_option) ? argv[at] : value))
      return 2;
    if (std::strcmp(kOptions[row].name, "verbose") == 0 && value) qv::read_int_value(value, g_print_verbosity);
  }
  cli_repeat repeat;
  if (cli_find_repeated(argc, argv, kOptions, nullptr, repeat)) {
    cli_print_repeated(stderr, kProgram, kOptions, repeat);
    return 2;
  }
  // The help and a bad command line come before the message-passing
  // runtime starts.
#ifdef SKVD_MPI
  if (quorvane_mpi_init(&argc, &argv) != 0) {
    std::fprintf(stderr, "Cannot initialize MPI environment\n");
    return 255;
  }
#endif
  g_context = quorvane_context_new();
  if (!g_context) return finish(255);
  quorvane_context_set_message_callback(g_context, skvd_message_callback, nullptr);
  if (g_print_verbosity <= 0) quorvane_context_set_banner(g_context, 0);
  g_session = quorvane_skarven_session_new(g_context);
  if (!g_session) return finish(255);

  std::string input, out;
  int verbose = 3, subdomains_asked = 0;
  bool discard_out = false, overwrite = false;
#ifdef SKVD_MPI
  bool subdomain_files = true;  // the session's default, for the check below
#else
  bool subdomain_files = false;
#endif
  cli_reset_parser();
  for (;;) {
    int row = -1;
    const int result = cli_next_option(argc, argv, kOptions, &row);
    if (result == cli_end) break;
    const char *value = cli_value_text();
    if (refused(result, row, value)) return finish(2);
    const char *name = kOptions[row].name;
    if (std::strcmp(name, "in") == 0) {
      input = value ? value : "";
    } else if (std::strcmp(name, "out") == 0) {
      out = value ? value : "";
    } else if (std::strcmp(name, "overwrite_existing_files_no_arg") == 0) {
      overwrite = true;
    } else if (std::strcmp(name, "discard_out") == 0) {
      const std::string v = value ? value : "";
      if (v == "yes" || v == "1" || v == "true") {
        discard_out = true;
      } else if (v == "no" || v == "0" || v == "false") {
        discard_out = false;
      } else {
        std::fprintf(stderr, "%s: bad value \"%s\" for option --%s: valid values are yes or no (see --help)\n",
                     kProgram, v.c_str(), name);
        return finish(2);
      }
    } else if (const char *kind = kind_of(name)) {
      const bool size = std::strcmp(name, "max_size") == 0 || std::strcmp(name, "min_size") == 0;
      if (size && !whole_size(value)) {
        std::fprintf(stderr,
                     "%s: the size \"%s\" of --%s is refused: a number of 0 or more, with an r suffix for a "
                     "fraction of the surface's bounding-box diagonal (0.05r)\n",
                     kProgram, value ? value : "", name);
        return finish(2);
      }
      // The library's reason, said in the one line of the refusal.
      const cli_refusal_scope refusal;
      if (quorvane_skarven_set_param(g_session, name, value) != 0) {
        const std::string why = cli_refusal_reason(name, refusal.reason());
        std::fprintf(stderr, "%s: the %s value \"%s\" of --%s is refused%s%s (see --help)\n", kProgram, kind,
                     value ? value : "", name, why.empty() ? "" : ": ", why.c_str());
        return finish(2);
      }
      if (std::strcmp(name, "discard_subdomains") == 0)
        subdomain_files = std::string(value) != "yes" && std::string(value) != "1" && std::string(value) != "true";
      if (std::strcmp(name, "verbose") == 0) qv::read_int_value(value, verbose);
      if (std::strcmp(name, "number_of_subdomains") == 0) qv::read_int_value(value, subdomains_asked);
    }
  }
  if (input.empty()) {
    std::fprintf(stderr, "%s: no input: --in <file> is mandatory (see --help)\n", kProgram);
    return finish(2);
  }
  std::string name, base, extension;
  if (!skvd_output_names(input, out, name, base, extension)) {
    skvd_emit_message(g_context, -1, "File handling error, the output name must end in .mesh or .meshb\n");
    return finish(1);
  }
  // The other ranks wait for their subdomains from rank 0: a refusal there
  // ends the whole job.
  auto refuse_input = [&](quorvane_mesh_t *surface) {
    if (surface) quorvane_mesh_delete(surface);
#ifdef SKVD_MPI
    quorvane_mpi_abort(-1);
#endif
    return finish(255);
  };
  int rank = 0, subdomains = 0;
#ifdef SKVD_MPI
  quorvane_mpi_rank(&rank);
  quorvane_mpi_size(&subdomains);  // one subdomain a process
#else
  subdomains = subdomains_asked > 0 ? subdomains_asked : kMostAutomaticSubdomains;
#endif
  // Every file the run may write is checked before anything is read: the
  // merged mesh and each subdomain's two files.
  const std::vector<std::string> family =
      skvd_output_family(discard_out ? "" : name, base, extension, subdomain_files ? subdomains : 0);
  // -W replaces earlier outputs, never the input itself: an output that is
  // the input is named as such, -W or not, not taken for an earlier run's.
  if (skvd_output_is_input(g_context, input, family)) return refuse_input(nullptr);
  if (subdomain_files && skvd_output_is_input(g_context, input, skvd_subdomain_files_present(base, extension)))
    return refuse_input(nullptr);
  // Every rank sees the same files: rank 0 says why.
  const int refusal = skvd_family_refusal(rank == 0 ? g_context : nullptr, family, overwrite);
  if (refusal == 1) return finish(1);
  if (refusal != 0) return refuse_input(nullptr);
  char unread[qv::kOutputTextSize];
  if (!qv::input_accepted(input.c_str(), unread, sizeof unread)) {
    skvd_emit_message(g_context, -1, ("File handling error, " + std::string(unread) + "\n").c_str());
    return refuse_input(nullptr);
  }
  // The subdomain files' numbers come with the mesh: those standing already
  // (a link among them) may not reach the input or another output.
  if (subdomain_files) {
    const std::vector<std::string> present = skvd_subdomain_files_present(base, extension);
    if (!skvd_outputs_distinct(g_context, discard_out ? "" : name, base, extension, present))
      return refuse_input(nullptr);
  }
  quorvane_mesh_t *mesh = nullptr;
  surface_solids solids;  // released before `mesh`, which it views
  if (rank == 0) {
    if (verbose > 2) {
      std::printf("Reading %s\n", input.c_str());
      std::fflush(stdout);
    }
    mesh = quorvane_mesh_new_read_mesh(g_context, input.c_str());
    if (!mesh) {
      std::fprintf(stderr, "%s: cannot read a surface mesh from %s\n", kProgram, input.c_str());
      return refuse_input(nullptr);
    }
    if (!skvd_surface_accepted(mesh)) return refuse_input(mesh);
    quorvane_mesh_t *named = name_surface_solids(mesh, solids);
    if (!named) {
      std::fprintf(stderr, "%s: cannot name the solids of %s\n", kProgram, input.c_str());
      return refuse_input(mesh);
    }
    quorvane_skarven_set_input_mesh(g_session, named);
  }
  const double start = now();
  int status = quorvane_skarven_mesh(g_session);
  bool write_failed = false;
  quorvane_mesh_t *merged = nullptr;
  quorvane_skarven_get_mesh(g_session, &merged);
  const double seconds = now() - start;
  // The subdomain files' names are known only now: none of this run's
  // files may be the input (a subdomain file of an earlier run read back,
  // say). The ranks that meshed agree before any writes; a rank that failed
  // ends the job below instead.
  if (status == 0) {
    std::vector<std::string> outputs = skvd_subdomain_names(g_session, base, extension);
    if (merged && rank == 0 && !discard_out) outputs.push_back(name);
    int clash = skvd_output_is_input(g_context, input, outputs) ||
                        !skvd_outputs_distinct(g_context, "", base, extension, outputs)
                    ? 1
                    : 0;
#ifdef SKVD_MPI
    int any = clash;
    if (quorvane_mpi_allreduce(&clash, &any, 1, 1, 1) == 0) clash = any;
#endif
    if (clash) {
      if (merged) quorvane_skarven_regain_mesh(g_session, merged);
      solids.release();
      if (mesh) quorvane_mesh_delete(mesh);
      return finish(255);
    }
  }
  int written = 0, written_tetrahedra = 0;  // the merged mesh, for the final line
  // Each file is written beside its name, all put in place together below.
  const bool meshed = status == 0;
  cli_output_set outputs(kProgram);
  {
    std::lock_guard<std::mutex> hold(g_print_lock);
    g_outputs = &outputs;
  }
  // A shell the mesh does not fill fails the run, its line said there.
  bool uncovered = false;
  if (status == 0 && merged && rank == 0 && !volume_covers_surface(kProgram, mesh, merged)) {
    status = -1;
    uncovered = true;
  }
  if (status == 0 && merged && rank == 0) {
    if (verbose > 2) {
      int nt = 0;
      quorvane_mesh_get_tetrahedron_count(merged, &nt);
      std::printf("Generated %ld tetrahedra within %lf seconds (elapsed time, file IO excluded) \n",
                  static_cast<long>(nt), seconds);
      std::printf("Generation speed %e tetrahedra/minute \n", seconds > 0 ? nt / seconds * 60 : 0.0);
      std::fflush(stdout);
    }
    if (!discard_out) {
      if (verbose > 2) std::printf("Writing %s\n", name.c_str());
      std::fflush(stdout);
      const char *temporary = outputs.add(name);
      status = temporary ? quorvane_mesh_write_mesh(merged, temporary) : -1;
      write_failed = status != 0;
      written = status == 0 ? 1 : 0;
      quorvane_mesh_get_tetrahedron_count(merged, &written_tetrahedra);
    }
    if (verbose > 6) {
      const int s = quorvane_mesh_compute_statistics(merged);
      if (s != 0) std::printf("Could not compute statistics (%ld error code)\n", static_cast<long>(s));
    }
    quorvane_skarven_regain_mesh(g_session, merged);
  }
  if (status == 0) {
    status = skvd_write_subdomains(g_context, g_session, base, extension, verbose, outputs);
    write_failed = status != 0;
  }
  // An earlier run's members that this run does not write (its count was
  // larger) go when the new files are put in place: one family of files.
  if (status == 0 && rank == 0 && subdomain_files) {
    std::vector<std::string> mine;
#ifdef SKVD_MPI
    for (int k = 1; k <= subdomains; ++k)
      for (const char *kind : {extension.c_str(), "global"}) mine.push_back(skvd_subdomain_name(base, k, kind));
#else
    mine = skvd_subdomain_names(g_session, base, extension);
#endif
    for (const std::string &file : skvd_subdomain_files_present(base, extension))
      if (std::find(mine.begin(), mine.end(), file) == mine.end()) outputs.retire(file);
  }
  // Every file of the run in place in one step once all are whole: an
  // interrupt or a failure leaves every earlier file, or every new one.
  if (meshed) {
#ifdef SKVD_MPI
    // Every rank's files, or none.
    int failed = status != 0 ? 1 : 0, any = failed;
    if (quorvane_mpi_allreduce(&failed, &any, 1, 1, 1) == 0 && any && status == 0) status = -1;
#endif
    if (status == 0 && !outputs.put_in_place()) {
      status = -1;
      write_failed = true;
    }
    if (status != 0) outputs.discard();
  }
  {
    std::lock_guard<std::mutex> hold(g_print_lock);
    g_outputs = nullptr;
  }
#ifdef SKVD_MPI
  if (status != 0) quorvane_mpi_abort(-1);
#endif
  solids.release();
  if (mesh) quorvane_mesh_delete(mesh);
  // A failed write was said by its own message, with the file and the reason.
  if (status != 0 && rank == 0 && !write_failed && !uncovered) {
    std::lock_guard<std::mutex> hold(g_print_lock);
    // The library's errors above say why; they are not said again.
    std::fprintf(stderr, "%s: meshing %s failed (status %d)%s\n", kProgram, input.c_str(), status,
                 g_error_said ? "; the error above says why" : ": the mesher gave no reason");
  }
  // The final line, at every verbosity: what the run wrote.
  if (status == 0 && rank == 0) {
    int parts = 0;
    quorvane_skarven_get_subdomain_count(g_session, &parts);
#ifdef SKVD_MPI
    // Each rank holds its own subdomain: every rank wrote one.
    if (parts > 0) parts = subdomains;
#endif
    if (written) std::printf("Wrote %s: %d tetrahedra", name.c_str(), written_tetrahedra);
    if (parts > 0)
      std::printf("%s %d subdomain meshes %s.NNNNNN.%s with their .global files", written ? ", and" : "Wrote", parts,
                  base.c_str(), extension.c_str());
    if (written || parts > 0) std::printf("\n");
    else std::printf("Wrote no file: --discard_out yes keeps the mesh from being written\n");
    std::fflush(stdout);
  }
  return finish(status == 0 ? 0 : 255);
}
