#include "programs/demo/demo_entry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_option_table.h"
#include "programs/demo/demo_parameters.h"
#include "programs/demo/demo_surface_run.h"
#include "maker_block.h"
#include "quorvane/plexura.h"
#include "quorvane/unfinished_files.h"
#include "core/port/core_banner_port.h"

namespace {

constexpr char kProductName[] = "QV-Demo";
constexpr char kReleaseLine[] = "Quorvane qv-demo 1.0-0 (" QV_RELEASE_MONTH ")";
constexpr char kBuildDate[] = __DATE__ " " __TIME__;

bool same(const char *text, const char *expected) { return text && std::strcmp(text, expected) == 0; }

bool one_of(const char *text, std::initializer_list<const char *> words) {
  for (const char *w : words)
    if (same(text, w)) return true;
  return false;
}

// SIGHUP, SIGINT and SIGTERM end the run by that signal, said in one line, leaving
// no temporary of a write under way: the output keeps what it held.
extern "C" void end_on_signal(int number) {
  cli_say_interrupted(number);
  quorvane_remove_unfinished_files();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

session_banner_t *make_banner() {
  session_banner_t *banner = session_banner_new(kProductName, kReleaseLine, kBuildDate, QV_MAKER_RIGHTS);
  if (!banner) return nullptr;
  session_banner_set_level(banner, 2);
  session_banner_add_module(banner, quorvane_plexura_get_version_string());
  session_banner_add_line(banner, demo_occ_version_line());
  return banner;
}

void print_banner_text(session_banner_t *banner, bool end) {
  if (!banner) return;
  const char *text = end ? session_banner_get_end_text(banner) : session_banner_get_text(banner);
  if (text) std::fputs(text, stdout);
}

// A size text read as a number from its start ("0.1r" reads 0.1); -1 when
// it holds none.
double size_value(const char *text) {
  char *end = nullptr;
  const double x = std::strtod(text, &end);
  return end == text ? -1.0 : x;
}

int run_road(const demo_options &o, int file_type) {
  if (same(o.kernel, "occ")) {
    // The map's sizes are per vertex of an input mesh: a CAD file has none.
    if (o.sizemap_name) {
      demo_say("ERROR : --sizemap is for a mesh input (.mesh, .meshb), not a CAD file\n");
      return -1;
    }
    return demo_import_and_mesh(o.input_name, file_type);
  }
  if (same(o.kernel, "mesh")) return demo_mesh_discrete_input(o.input_name, o.sizemap_name);
  // A kernel this program has no road for meshes nothing: said, so that the
  // failing status has its reason.
  demo_say("qv-demo: the CAD kernel %s is not part of this program: nothing is meshed\n", o.kernel);
  return -1;
}

}  // namespace

void demo_prescan_hide_banner(demo_options *options, int argc, char **argv) {
  constexpr int row = demo_option_row("hide_banner");
  cli_reset_parser();
  int found = -1;
  while (cli_next_option(argc, argv, demo_option_table, &found) != cli_end) {
    if (found != row) continue;
    const char *value = cli_value_text();
    // Refused in the words of the option pass, which has not run yet.
    if (!value) {
      demo_say("qv-demo: option --%s needs a value (see -h)\n", demo_option_table[row].name);
      end_process(2);
    }
    if (one_of(value, {"yes", "1", "true"})) {
      options->hide_banner = 1;
    } else if (one_of(value, {"no", "0", "false"})) {
      options->hide_banner = 0;
    } else {
      demo_say("qv-demo: the value \"%s\" of --%s %s\n", value, demo_option_table[row].name,
               *value ? "is not one of: yes, no, true, false, 1, 0" : "is empty");
      end_process(2);
    }
  }
}

// What a run can read, for the refusal of any other file.
constexpr char kReadTypes[] =
    "unknown file type: STEP (.step, .stp), IGES (.iges, .igs), BREP (.brep) and surface meshes (.mesh, .meshb) are "
    "read";

int demo_file_type_from_extension(const char *name) {
  if (!name) return demo_file_unknown;
  const char *dot = std::strrchr(name, '.');
  if (dot == name) return demo_file_unknown;
  const char *ext = dot ? dot + 1 : name;
  struct entry {
    int type;
    std::initializer_list<const char *> extensions;
  };
  static const entry types[] = {
      {demo_file_brep, {"brep", "BREP"}},
      {demo_file_iges, {"iges", "IGES", "igs", "IGS"}},
      {demo_file_step, {"step", "STEP", "stp", "STP"}},
      {demo_file_acis, {"sat", "SAT", "sab", "SAB"}},
      {demo_file_parasolid, {"x_t", "X_T", "xmt_txt", "x_b", "X_B"}},
      {demo_file_mesh, {"mesh", "meshb"}},
  };
  for (const entry &e : types)
    if (one_of(ext, e.extensions)) return e.type;
  return demo_file_unknown;
}

int demo_check_kernel(int file_type, const char **kernel) {
  if (*kernel) {
    if ((file_type == demo_file_acis && !same(*kernel, "acis")) ||
        (same(*kernel, "parasolid") && file_type != demo_file_parasolid) ||
        (same(*kernel, "acis") && file_type == demo_file_brep)) {
      demo_say("Incompatible file and kernel specifications!\n");
      return -1;
    }
    return 0;
  }
  switch (file_type) {
    case demo_file_acis:
      *kernel = "acis";
      return 0;
    case demo_file_brep:
    case demo_file_iges:
    case demo_file_step:
      *kernel = "occ";
      return 0;
    case demo_file_parasolid:
      *kernel = "parasolid";
      return 0;
    case demo_file_mesh:
      *kernel = "mesh";
      return 0;
    default:
      demo_say("qv-demo: %s\n", kReadTypes);
      return -1;
  }
}

int demo_warn_option_conflicts(const demo_options *o) {
  const bool anisotropic = same(o->metric, "anisotropic");
  const bool gradation = o->gradation != -1.0;
  // The default sizes of a CAD run follow the curvature too.
  const bool mesh_input = o->input_name && demo_file_type_from_extension(o->input_name) == demo_file_mesh;
  const bool angle = o->geometric_approximation_angle != -1.0 || demo_default_curvature(*o, mesh_input ? 1 : 0);
  const bool approximation = o->geometric_approximation != -1.0;
  if (!same(o->topology_processing, "dravik"))
    demo_say("WARNING : Deprecated CAD preprocessor\n");
  else if (o->discard_input_topology == 1 && o->process_3d_topology != 1)
    demo_say("WARNING : CAD topology will be lost\n");
  if (anisotropic && o->global_physical_size)
    demo_say("WARNING : Global physical size will be ignored due to anisotropic metric\n");
  else if (!anisotropic && o->anisotropic_ratio != 0.0)
    demo_say("WARNING: Anisotropic ratio specified for an isotropic metric\n");
  if (o->volume_gradation != -1.0 && !gradation)
    demo_say(
        "WARNING : Volume gradation will not be effective, since no surface gradation is required \n");
  if (o->use_volume_proximity != -1 && (!gradation || (!angle && !approximation)))
    demo_say(
        "WARNING : Proximity specification will not be effective : need to specify a geometric size mode and "
        "a "
        "gradation \n");
  // A size map on a mesh is a size field of its own to grade.
  if (gradation && !angle && !approximation && !o->chordal_error && !anisotropic && !o->sizemap_name)
    demo_say(
        "WARNING : Unless a local physical size has been specified, the gradation is not performed. No "
        "geometric "
        "refinement asked\n");
  if (o->min_size && o->max_size) {
    const double min = size_value(o->min_size), max = size_value(o->max_size);
    if (min >= 0.0 && max >= 0.0 && min > max)
      demo_say("WARNING : The minimum size requested is greater than the maximum size requested\n");
  }
  // The warnings go where warnings are looked for; the empty line that
  // closes them belongs to the verbose form.
  if (o->verbose != 0) std::printf("\n");
  return 0;
}

void demo_seed_random(demo_options *o) {
  o->clock_mark = std::clock();
  if (o->random_seed) {
    std::srand(static_cast<unsigned>(o->seed_given));
    o->seed_used = o->seed_given;
  } else {
    o->seed_used = static_cast<int>(std::time(nullptr));
    std::srand(static_cast<unsigned>(std::time(nullptr)));
  }
}

int demo_exit_status(int road_status) {
  if (road_status == 0) return demo_exit_written;
  // Written, but the mesher warned (solids meshed apart that touch, a
  // surface a volume mesher may fail on): scripts tell it from a clean run.
  if (road_status == 1) return demo_exit_with_warnings;
  return demo_exit_failed;
}

void demo_catch_end_signals() {
  cli_prepare_interrupt_notes("qv-demo");
  cli_catch_end_signals(end_on_signal);
}

int demo_main(int argc, char **argv) {
  // First: a signal while the banner is made still ends the run in words.
  demo_catch_end_signals();
  session_banner_t *banner = make_banner();
  demo_options &o = g_demo_options;
  demo_init_options(&o, argc, argv);
  demo_prescan_hide_banner(&o, argc, argv);
  // The options are read first: a refusal, or the help, comes alone.
  demo_parse_options(&o, argc, argv);
  // The banner belongs to the verbose form: a quiet run prints none.
  if (o.verbose == 0) o.hide_banner = 1;
  if (!o.hide_banner) print_banner_text(banner, false);

  int status = demo_exit_failed;
  int file_type = demo_file_unknown;
  if (!o.input_name) {
    demo_say("ERROR : No input file specified!\n");
    demo_print_refusal_hint();
    status = demo_exit_bad_command_line;
  } else if ((file_type = demo_file_type_from_extension(o.input_name)) == demo_file_unknown) {
    demo_say("qv-demo: %s: %s\n", o.input_name, kReadTypes);
  } else if (demo_check_kernel(file_type, &o.kernel) != 0) {
    status = demo_exit_bad_command_line;
  } else if (std::string out_name; demo_check_output(o, out_name) != 0) {
    // Said by the check; nothing is read.
  } else {
    demo_warn_option_conflicts(&o);
    if (o.verbose != 0) std::printf("Importing CAD file...\n\n");
    demo_seed_random(&o);
    const int road = run_road(o, file_type);
    // Memory that ran out where no library said it: said here, once.
    if (road == QUORVANE_STATUS_NOMEM && !demo_memory_named())
      demo_say("qv-demo: not enough memory to mesh %s: nothing written\n", o.input_name);
    status = demo_exit_status(road);
  }

  if (!o.hide_banner) print_banner_text(banner, true);
  session_banner_delete(banner);
  demo_free_options(&o);
  std::fflush(stdout);
  return status;
}

int demo_get_version_major() { return 1; }
int demo_get_version_minor() { return 0; }
int demo_get_version_patch() { return 0; }
const char *demo_get_version_string() { return "1.0-0 December, 2026"; }
const char *demo_get_version_ident_string() { return "qv-demo 1.0-0 built " __DATE__ " " __TIME__; }
