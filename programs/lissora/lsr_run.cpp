// qv-lissora's run: options, names, reading, the optimiser, writing, and
// the end every path comes to.

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/numerics/number_io.h"
#include "programs/common/cli_limits.h"
#include "programs/common/run_temporaries.h"
#include "programs/common/cli_options.h"
#include "programs/common/output_set.h"
#include "programs/lissora/lsr_program.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh_file.h"
#include "quorvane/msh2.h"
#include "quorvane/statistics.h"
#include "quorvane/unfinished_files.h"

lsr_process_state lsr_state;
lsr_run_settings lsr_settings;

namespace {

int exit_code_of(int code) {
  switch (code) {
    case 1: return 10;
    case 2370: return 23;
    case 4000: return 40;
    default: return 70;
  }
}

// Seconds spent in file input and output, passed as they are measured.
struct IoTimer {
  double start = quorvane_lissora_get_double_realtime();
  ~IoTimer() {
    if (!lsr_state.session) return;
    char text[64];
    qv::format_c(text, sizeof text, "%.15g", quorvane_lissora_get_double_realtime() - start);
    quorvane_lissora_set_param(lsr_state.session, "file_io_time", text);
  }
};

// An option the scanner cannot take, in one line on standard error, as in
// every program: "qv-lissora: unknown option '--x' (see -h)".
bool refuse_option(const char *what, const char *option) {
  std::fflush(stdout);
  std::fprintf(stderr, "qv-lissora: %s '%s' (see -h)\n", what, option ? option : "");
  std::fflush(stderr);
  lsr_state.exit_code = 2;
  return false;
}

bool scan_options(int argc, char **argv) {
  lsr_run_settings &s = lsr_settings;
  const cli_option *table = lsr_option_table();
  cli_repeat repeat;
  if (cli_find_repeated(argc, argv, table, lsr_option_repeatable, repeat))
    return lsr_report_error(4000, "option '--%s' given twice, as '%s' and as '%s': give it once\n",
                            table[repeat.row].name, repeat.first.c_str(), repeat.second.c_str());
  cli_reset_parser();
  for (;;) {
    const int at = cli_state.index;
    const bool fresh = cli_state.cluster == nullptr || cli_state.long_form;
    int row = -1;
    const int result = cli_next_option(argc, argv, table, &row);
    if (result == cli_end) return true;
    // No option takes an empty text: a value missing, as in every program.
    if (result == cli_missing_value)
      return refuse_option(cli_value_text() ? "empty value for option" : "required argument not found for option",
                           (std::string("--") + table[row].name).c_str());
    if (result == cli_unknown_option || result == cli_plain_argument || row < 0) {
      const char *written = fresh && at < argc ? argv[at] : cli_value_text();
      if (!s.legacy || result != cli_plain_argument) return refuse_option("unknown option", written);
      const char *file = cli_value_text();
      const char *field = !s.input ? "in" : !s.output[0] ? "out" : nullptr;
      if (field && !*file) return refuse_option("empty value for option", field[0] == 'i' ? "--in" : "--out");
      if (!field)
        return lsr_report_error(4000, "unknown option '%s' and files have been set already (in='%s' and out='%s')\n",
                                file, s.input, s.output[0]);
      lsr_set_name(field[0] == 'i' ? s.input : s.output[0], file);
      if (s.debug) std::printf("[debug exe] %s := %s (by arg for backward_compatibility)\n", field, file);
      continue;
    }
    const char *name = table[row].name;
    if (std::strcmp(name, "use_deprecated_errors") == 0) s.deprecated_messages = true;
    if (!lsr_apply_option(name, table[row].kind == cli_no_argument ? nullptr : cli_value_text())) return false;
  }
}

bool read_input() {
  lsr_run_settings &s = lsr_settings;
  lsr_process_state &st = lsr_state;
  if (s.verbosity > 3) std::printf(" Reading mesh file '%s' ...\n", s.input);
  int missing = 0;  // the system's reason for an input that is not there
  {
    IoTimer timer;
    missing = lsr_file_exists(s.input) ? 0 : errno;
    if (!missing) st.input_mesh = quorvane_mesh_new_read_mesh(st.context, s.input);
    if (!st.input_mesh && s.legacy) {
      if (s.candidate == 0)
        return lsr_report_error(1, "cannot read '%s': %s\n", s.input,
                                missing ? std::strerror(missing) : "unreadable");
      if (s.candidate == 2 || s.candidate == 3) {
        st.input_mesh = quorvane_mesh_new_read_mesh(st.context, s.candidate_name);
        if (st.input_mesh) {
          quorvane_lissora_set_param(st.session, "in", s.candidate_name);
          if (s.debug)
            std::printf("[debug exe] file '%s' opened (for backward_compatibility)\n", s.candidate_name);
        }
      } else {
        st.input_mesh = quorvane_mesh_new_read_msh2(st.context, s.input);
        if (st.input_mesh) {
          quorvane_lissora_set_param(st.session, "in", s.input);
          if (s.debug) std::printf("[debug exe] file '%s' opened (MSH2) (for backward_compatibility)\n", s.input);
        }
      }
    }
  }
  if (!st.input_mesh && missing && !s.legacy)
    return lsr_report_error(7000, "cannot read '%s': %s\n", s.input, std::strerror(missing));
  if (!st.input_mesh) return lsr_report_error(7000, "Mesh creation or reading failed for file '%s'\n", s.input);
  // A surface without a face is no size map's fault: said as an input that
  // cannot be used, not with the size map's status.
  int triangles = 0, quadrangles = 0;
  quorvane_mesh_get_triangle_count(st.input_mesh, &triangles);
  quorvane_mesh_get_quadrangle_count(st.input_mesh, &quadrangles);
  if (triangles <= 0 && quadrangles <= 0)
    return lsr_report_error(7000, "the input surface '%s' is empty: it has no triangle or quadrangle to remesh\n",
                            s.input);
  if (s.debug) {
    std::printf("\t\t*** file '%s' *** \n", s.input);
    quorvane_mesh_compute_statistics(st.input_mesh);
    std::printf("\n");
  }
  quorvane_lissora_set_surface_mesh(st.session, st.input_mesh);
  return true;
}

bool read_sizemap() {
  lsr_run_settings &s = lsr_settings;
  lsr_process_state &st = lsr_state;
  if (s.legacy && !s.sizemap_input && s.candidate_name) {
    char *guess = lsr_replace_suffix(s.candidate_name, '.', ".bb");
    if (guess) {
      if (s.debug && s.verbosity > 5)
        std::printf("[debug exe] Trying file '%s' ... (for backward_compatibility)\n", guess);
      const bool found = lsr_file_exists(guess);
      if (s.debug)
        std::printf(found ? "[debug exe] file '%s' found (for backward_compatibility)\n"
                          : "[debug exe] file '%s' does not exist (for backward_compatibility)\n",
                    guess);
      if (found) lsr_set_name(s.sizemap_input, guess);
      quorvane_free(guess);
    }
  }
  if (s.sizemap_input) {
    if (s.verbosity > 3) std::printf(" Reading sizemap file '%s' ...\n", s.sizemap_input);
    IoTimer timer;
    if (lsr_has_suffix(s.sizemap_input, ".bb")) {
      if (s.debug) std::printf("[debug exe] reading BB file '%s'\n", s.sizemap_input);
      st.input_sizemap = quorvane_sizemap_new_read_bb(st.input_mesh, s.sizemap_input);
    } else {
      if (s.debug) std::printf("[debug exe] reading SOL file '%s'\n", s.sizemap_input);
      st.input_sizemap = quorvane_sizemap_new_read_sol(st.input_mesh, s.sizemap_input);
    }
    if (!st.input_sizemap) return lsr_report_error(2370, "%s: unsuitable sizemap.\n", s.sizemap_input);
  }
  quorvane_lissora_set_sizemap(st.session, st.input_sizemap);
  return true;
}

// A file the library could not write: its message, which names the file and
// the reason, is the one said.
bool failed_write() {
  lsr_state.exit_code = exit_code_of(1);
  return false;
}

// A two-file mesh written to the temporaries of its .points and .faces
// members: the writer makes STEM.points and STEM.faces from the first's
// stem, the second then moved to its own temporary.
bool write_two_files(quorvane_mesh_t *mesh, const std::string &points, const std::string &faces,
                     const char *name) {
  const std::string stem = points.substr(0, points.size() - std::strlen(".points")), made = stem + ".faces";
  const int pending = made == faces ? -1 : cli_pend_more(made.c_str());
  if (made != faces && pending < 0) return failed_write();
  bool written = quorvane_mesh_write_msh2(mesh, stem.c_str()) == 0;
  if (made != faces) {
    const bool moved = !written || std::rename(made.c_str(), faces.c_str()) == 0;
    if (written && !moved) {
      lsr_report_error(1, "unable to write mesh in file '%s.faces': %s\n", name, std::strerror(errno));
      written = false;
    }
    ::unlink(made.c_str());
    cli_unpend_more(pending);
  }
  return written || failed_write();
}

bool write_outputs() {
  lsr_run_settings &s = lsr_settings;
  lsr_process_state &st = lsr_state;
  if (quorvane_lissora_get_mesh(st.session, &st.output_mesh) != 0 || !st.output_mesh)
    return lsr_report_error(7000, "unable to %s\n", "get output mesh");
  int dimension = 3;
  if (quorvane_mesh_get_dimension(st.input_mesh, &dimension) == 0)
    quorvane_mesh_set_dimension(st.output_mesh, dimension);
  // The files of the run are one result: each written beside its name, all
  // put in place together once every one is whole, or none.
  cli_output_set outputs("qv-lissora");
  const lsr_outputs_named naming(outputs);
  const char *mesh = s.output[0];
  {
    IoTimer timer;
    if (s.two_files) {
      const char *points = outputs.add(std::string(mesh) + ".points");
      const char *faces = points ? outputs.add(std::string(mesh) + ".faces") : nullptr;
      if (!faces || !write_two_files(st.output_mesh, points, faces, mesh)) return failed_write();
    } else {
      const char *temporary = outputs.add(mesh);
      if (!temporary || quorvane_mesh_write_mesh(st.output_mesh, temporary) != 0) return failed_write();
    }
  }
  if (const char *map = s.output[1]) {
    if (quorvane_lissora_get_sizemap(st.session, &st.output_sizemap) != 0 || !st.output_sizemap)
      return lsr_report_error(7000, "unable to %s\n", "get output sizemap");
    IoTimer timer;
    const char *temporary = outputs.add(map);
    if (!temporary) return failed_write();
    int status;
    if (lsr_has_suffix(map, ".bb")) {
      if (s.debug) std::printf("[debug exe] writing BB file '%s'\n", map);
      status = quorvane_sizemap_write_bb(st.output_sizemap, temporary);
    } else {
      if (s.debug) std::printf("[debug exe] writing SOL file '%s'\n", map);
      status = quorvane_sizemap_write_sol(st.output_sizemap, temporary);
    }
    if (status != 0) return failed_write();
  }
  for (int k = 2; k < lsr_output_count; ++k) {
    if (!s.output[k]) continue;
    IoTimer timer;
    const char *temporary = outputs.add(s.output[k]);
    if (!temporary) return failed_write();
    if (quorvane_lissora_write_extra_data(st.session, lsr_output_kinds[k].name, temporary) != 0)
      return lsr_report_error(1, "unable to write %s in file '%s'\n", lsr_output_kinds[k].name, s.output[k]);
  }
  if (!outputs.put_in_place()) return failed_write();
  // The final line (a quiet run's one line), as every program's.
  std::printf("%sWrote %s\n", s.verbosity > 0 ? "\n" : "", mesh);
  if (s.debug) {
    std::printf("\n");
    quorvane_mesh_compute_statistics(st.output_mesh);
    std::printf("\n");
  }
  return true;
}

bool run(int argc, char **argv) {
  lsr_run_settings &s = lsr_settings;
  lsr_process_state &st = lsr_state;
  st.context = quorvane_context_new();
  if (!st.context) return lsr_report_error(7000, "unable to %s\n", "create a new context");
  // User data 1, as the optimiser's own callers pass it; the printer ignores it.
  quorvane_context_set_message_callback(st.context, lsr_message_callback, reinterpret_cast<void *>(1));
  // The optimiser's banner belongs to the verbose form: a quiet run (a
  // verbosity of 0, found before any option makes the session) has none.
  cli_reset_parser();
  for (int row = -1; cli_next_option(argc, argv, lsr_option_table(), &row) != cli_end;) {
    int level = 0;
    const char *name = row >= 0 ? lsr_option_table()[row].name : "";
    if (std::strcmp(name, "verbose") == 0 && cli_value_text() &&
        qv::read_int_value(cli_value_text(), level) == qv::value_fault::none && level == 0)
      quorvane_context_set_banner(st.context, 0);
    // The help and the version come alone.
    if (std::strcmp(name, "help") == 0 || std::strcmp(name, "version") == 0)
      quorvane_context_set_banner(st.context, 0);
  }
  if (!scan_options(argc, argv)) return false;
  if (!lsr_ensure_session()) return false;
  if (!s.input) return lsr_refuse_command_line(1, "Missing %s file.\n", "input");
  if (!lsr_derive_output_names(s) || !lsr_check_output_names(s)) return false;
  if (!read_input() || !read_sizemap()) return false;
  if (quorvane_lissora_compute(st.session) != 0) {
    const int exe = quorvane_lissora_get_EXE_status();
    // A failure must never end with 0.
    st.exit_code = exe == 0 ? 70 : exe / 100;
    // The help is pointed to for a value refused, not for a surface that
    // cannot be meshed.
    if (st.exit_code == 40) lsr_print_help_hint();
    return false;
  }
  if (!s.write_output) return true;
  return write_outputs();
}

}  // namespace

namespace {

// The own error, in the shape of a relayed message: the line that says it
// on standard error, the line for scripts on standard output.
void report(int code, bool usage, const char *format, va_list args) {
  std::fflush(stdout);
  std::fprintf(stderr, "\n %%%%\n");
  std::fprintf(stderr, " %%%% ERROR %4i : ", code);
  std::vfprintf(stderr, format, args);
  std::fflush(stderr);
  lsr_print_script_line(-(6000000 + code));
  if (usage) lsr_print_help_hint();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

bool lsr_report_error(int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // A value refused, or given twice, is a fault of the command line.
  report(code, code == 4000, format, args);
  va_end(args);
  lsr_state.exit_code = exit_code_of(code);
  return false;
}

bool lsr_refuse_command_line(int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  report(code, true, format, args);
  va_end(args);
  // A command line that does not read ends as in every program: 2.
  lsr_state.exit_code = 2;
  return false;
}

bool lsr_ensure_session() {
  if (lsr_state.session) return true;
  if (lsr_state.context) lsr_state.session = quorvane_lissora_session_new(lsr_state.context);
  if (!lsr_state.session) return lsr_report_error(7000, "unable to %s\n", "create a new lissora session");
  return true;
}

bool lsr_pass_param(const char *row, const char *name, const char *value, const char *given) {
  if (!lsr_ensure_session()) return false;
  // The optimiser's reason joins the one refusal.
  const cli_refusal_scope refusal;
  if (quorvane_lissora_set_param(lsr_state.session, name, value) != 0) {
    const std::string why = cli_refusal_reason(name, refusal.reason());
    return lsr_report_error(4000, "option '%s': bad arg '%s'%s%s\n", row, given ? given : "(empty)",
                            why.empty() ? "" : ": ", why.c_str());
  }
  return true;
}

[[noreturn]] void lsr_main(int argc, char **argv) {
  lsr_install_signals();
  // A stack that runs out is said as such; any other fault keeps the
  // notice of the signal.
  cli_catch_limits("qv-lissora", 74, cli_remove_run_temporaries);
  if (argc > 0 && argv[0]) lsr_settings.program = argv[0];
  if (const int failed = cli_guarded_run("qv-lissora", 70, [&] {
        run(argc, argv);
        return 0;
      }))
    lsr_state.exit_code = failed;
  lsr_run_settings &s = lsr_settings;
  lsr_release_objects();
  quorvane_free(s.input);
  quorvane_free(s.sizemap_input);
  quorvane_free(s.candidate_name);
  for (char *&name : s.output) quorvane_free(name);
  s = lsr_run_settings{};
  lsr_exit_handler(-1);
}
