// qv-demo-cad-samples: writes one of the sample solids as BREP, IGES or STEP,
// chosen by the output name's extension.

#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "common/support/output_path.h"
#include "programs/common/cli_limits.h"
#include "programs/common/cli_options.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/demo_launch.h"

namespace {

int type_of(const char *name) {
  const char *dot = std::strrchr(name, '.');
  if (!dot) return 0;
  const char *ext = dot + 1;
  for (const char *e : {"brep", "BREP"})
    if (std::strcmp(ext, e) == 0) return 1;
  for (const char *e : {"iges", "IGES", "igs", "IGS"})
    if (std::strcmp(ext, e) == 0) return 2;
  for (const char *e : {"step", "STEP", "stp", "STP"})
    if (std::strcmp(ext, e) == 0) return 3;
  return 0;
}

constexpr char kSynopsis[] = "qv-demo-cad-samples SAMPLE OUT.brep|.iges|.igs|.step|.stp";

constexpr char kAbout[] =
    "Writes the named sample solid to the CAD file OUT, its format (BREP, IGES or STEP) by the extension (a STEP "
    "file declares the sample's uncertainty: 2e-6 for near_boxes and pins_on_body, 1e-6 for stacked_parts, 1e-7 "
    "for the component parts, the sliver gaps, the cavities' cubes and the terminals; styled_choke's also holds a copy of every face that only a styling item uses). "
    "SAMPLE is one of: box, cylinder, torus, holed_box, touching_boxes, offset_boxes, cylinder_on_box, "
    "reversed_box, thin_plate, overlapping_boxes, box_and_sheet, ball_in_socket, assembly, near_boxes, "
    "pins_on_body, stacked_parts, self_touching, pins_and_marker, pins_and_pads, pin_in_groove, leg_in_bead, "
    "styled_choke, tiny_marker, capacitor, transformer, reed_switch, sliver_gaps, nested_fragment, "
    "cube_in_cavity, terminals_and_leads.";

// SIGHUP, SIGINT and SIGTERM end the run by that signal, said in one line,
// the sample's temporary removed.
extern "C" void end_on_signal(int number) {
  cli_say_interrupted(number);
  cli_remove_pending_files();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

void catch_end_signals() {
  cli_prepare_interrupt_notes("qv-demo-cad-samples");
  cli_catch_end_signals(end_on_signal);
}

// Loading Open CASCADE's libraries takes tens of milliseconds before main:
// the end signals are caught before their initialisers run, and the ones
// the launcher held back are let through; a stack that runs out is said in
// words, a closed standard output ends the run leaving no temporary.
void catch_signals_early(int, char **, char **envp) {
  cli_catch_limits("qv-demo-cad-samples", 1, cli_remove_pending_files);
  catch_end_signals();
  demo_release_launch_signals(envp);
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const kEarlySignals)(int, char **, char **) = catch_signals_early;

const cli_option kOptions[] = {
    {"help", cli_no_argument, nullptr, 'h', nullptr, "print this help and exit", nullptr, nullptr},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr}};

const cli_exit_status kExitStatuses[] = {{"0", "written (or --help)"},
                                         {"1", "the file cannot be written"},
                                         {"2", "a bad command line: not two names, an unknown sample or type"},
                                         kCliInterruptedStatuses,
                                         {nullptr, nullptr}};

}  // namespace

namespace {

int run(int argc, char **argv) {
  catch_end_signals();
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      cli_hold_broken_pipe();
      cli_print_program_help(stdout, kSynopsis, kAbout, kOptions, kExitStatuses, 79);
      return cli_help_written("qv-demo-cad-samples") ? 0 : 1;
    }
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1]) {
      cli_print_unknown_option("qv-demo-cad-samples", argv[i]);
      return 2;
    }
  if (argc != 3) {
    std::fprintf(stderr,
                 "qv-demo-cad-samples: a sample and an output name are needed, not %d name%s (see -h)\n",
                 argc - 1, argc == 2 ? "" : "s");
    return 2;
  }
  const int type = type_of(argv[2]);
  if (type == 0) {
    std::fprintf(stderr, "qv-demo-cad-samples: unknown output type: %s (see -h)\n", argv[2]);
    return 2;
  }
  // Before the solid is built: a name that cannot take a whole file.
  char refusal[qv::kOutputTextSize];
  if (!qv::output_accepted(argv[2], {}, refusal, sizeof refusal)) {
    std::fprintf(stderr, "qv-demo-cad-samples: %s\n", refusal);
    return 1;
  }
  TopoDS_Shape shape = demo_sample_by_name(argv[1]);
  if (shape.IsNull()) {
    std::fprintf(stderr, "qv-demo-cad-samples: unknown sample: %s (see -h)\n", argv[1]);
    return 2;
  }
  const double uncertainty = demo_sample_uncertainty(argv[1]);
  const int written = type == 3 && demo_sample_has_styled_copies(argv[1])
                          ? demo_write_step_with_styled_copies(shape, argv[2], uncertainty)
                          : demo_write_cad_file(shape, argv[2], type, uncertainty);
  if (written != 0) {
    const int error = errno;
    std::fprintf(stderr, "qv-demo-cad-samples: cannot write %s%s%s\n", argv[2], error ? ": " : "",
                 error ? std::strerror(error) : " (the writer stopped short)");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  demo_forget_launch();
  return cli_guarded_run("qv-demo-cad-samples", 1, [&] { return run(argc, argv); });
}
