// drv_session_compute: the one place that knows the order of the
// pre-processor's steps, which run when, where a run stops and what its
// result means.

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/session/debug_file.h"
#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_session.h"

namespace {

// Runs one session's pre-processing as a fixed sequence of calls through the session's step table.
// It first settles the input, building a CAD from the mesh when there is no CAD, then obtains the
// working CAD that later steps, dumps and analyses share through `cad_`. The flag bytes choose the
// optional branches, and a nonzero status from a step under `DRV_RUN` ends the run at once.
// `drv_session_compute` opens the debug file before it starts a `Driver`, and `drv_debug_path`
// decides whether and where each dump is written.
class Driver {
 public:
  explicit Driver(drv_session &s) : s_(s), steps_(s.steps) {}

  int run();

 private:
  bool debug() const { return s_.debug != 0; }
  bool a(std::uint8_t bit) const { return (s_.flags_a & bit) != 0; }
  bool b(std::uint8_t bit) const { return (s_.flags_b & bit) != 0; }

  // Step texts go out above verbosity 19.
  void text(const char *t) {
    if (s_.verbosity > 19) drv_send_message(&s_, 0, t);
  }

  void progress(double weight);
  void final_progress();
  void dump(const char *name, const char *what);
  // The analysis whose status the row ignores, with its text.
  void analyse_ignored() {
    text("Analysing topology...\n");
    steps_.analyse_topology(cad_);
  }

  drv_session &s_;
  const drv_steps &steps_;
  drv_cad *cad_ = nullptr;
};

void send_progress(drv_session &s, double value, double percent) {
  const double reals[1] = {value};
  drv_send_format_data(&s, 9001, nullptr, 0, reals, 1,
                       "Progress : %.2lf%% (CAD preprocessing progress : %.2lf%%)\n", value, percent);
}

// The percentage is computed from the value already rounded down, so both numbers agree. With
// `progress_max` 7 and weight 0.6 the value is floor(4.2) = 4 and the percentage floor(57.14) =
// 57, not 60. A zero maximum turns reporting off and keeps the division valid.
void Driver::progress(double weight) {
  if (s_.progress_max == 0) return;
  const double p = s_.progress_max;
  const double v = std::floor(p * weight);
  send_progress(s_, v, std::floor(100.0 * v / p));
}

void Driver::final_progress() {
  if (s_.progress_max == 0) return;
  send_progress(s_, s_.progress_max, 100.0);
}

// Outside debug mode `drv_debug_path` yields no path, so callers may call this without testing
// `debug()`. `what` is used as a format string and must hold exactly one `%s`, which receives the
// path.
void Driver::dump(const char *name, const char *what) {
  char path[sizeof s_.debug_directory + 16];
  if (!drv_debug_path(&s_, name, path, sizeof path)) return;
  if (s_.verbosity > 9) {
    std::snprintf(s_.text_buffer, sizeof s_.text_buffer, what, path);
    drv_send_message(&s_, 0, s_.text_buffer);
  }
  drv_cad_dump(cad_, path);
}

// Returns from the enclosing method on any nonzero status, positive ones included, and hands that
// status on unchanged. `run_state` then keeps the -1 set at the start of `run`.
#define DRV_RUN(call)                 \
  do {                                \
    const int status_ = (call);       \
    if (status_ != 0) return status_; \
  } while (0)

int Driver::run() {
  // Stays -1 on every early failure; only the two successful exits set it to 0.
  s_.run_state = -1;
  if (!s_.cad && !s_.mesh) return -1;
  if (debug()) {
    // Written into the session itself and not restored, so the raised levels outlast this run.
    s_.verbosity = 100;
    s_.tolerances.trace_level = 100;
  }
  if (!s_.cad) {
    text("Creating CAD from mesh...\n");
    const int status = steps_.m2c_build(s_.mesh, &s_, &s_.cad, &s_.dcad);
    // Whatever the builder leaves in the session's slots is the session's.
    s_.built_cad = s_.cad;
    // Both slots are recorded before the status is tested, so whatever a failed build left behind
    // is still noted as built here.
    s_.built_dcad = s_.dcad;
    if (status != 0) return status;
    // These flags are changed in the session. With `DRV_PROCESS_2D_TOPOLOGY` cleared, a CAD built
    // from a mesh takes the `import_2d_topology` branch below instead of `process_uv_topology`.
    s_.flags_a &= ~DRV_DISCARD_INPUT_2D_TOPOLOGY;
    s_.flags_b &= ~DRV_PROCESS_2D_TOPOLOGY;
  }
  // Without topology processing the run succeeds here, before a working CAD is created or any
  // progress is sent.
  if (!b(DRV_PROCESS_TOPOLOGY)) {
    s_.run_state = 0;
    return 0;
  }
  // A working CAD already in the session is reused; one is created only when the slot is empty.
  if (!s_.working_cad) {
    s_.working_cad = steps_.cad_new(&s_);
    if (!s_.working_cad) return -1;
  }
  // Must be set before the first `dump` or `analyse_ignored`, since both pass `cad_` on.
  cad_ = s_.working_cad;
  progress(0.6);
  DRV_RUN(drv_session_set_tolerances(&s_));
  if (debug()) {
    dump("a", "Writing input CAD to %s\n");
    drv_trace_cad_edges(cad_);
  }

  text("Initialising...\n");
  DRV_RUN(steps_.initialise(cad_));
  text("Analysing topology...\n");
  DRV_RUN(steps_.analyse_topology(cad_));
  DRV_RUN(steps_.periodicity_new(cad_));
  // The periodicity record is optional. The same null test guards the final periodicity step and
  // the result at the end.
  if (cad_->periodicity) {
    text("Getting input periodicity");
    DRV_RUN(steps_.periodicity_read_input(cad_));
    DRV_RUN(steps_.per_process_input(cad_));
  }
  text("Creating topological proximity information...\n");
  DRV_RUN(steps_.build_topological_proximity(cad_));
  text("Processing UV domain topology...\n");
  // Exactly one of the two runs, and the status of whichever was chosen can stop the run.
  DRV_RUN(b(DRV_PROCESS_2D_TOPOLOGY) ? steps_.process_uv_topology(cad_) : steps_.import_2d_topology(cad_));
  dump("b", "Writing post UV-processing CAD to %s\n");
  text("Removing bad internal points...\n");
  DRV_RUN(steps_.remove_bad_internal_points(cad_));
  text("Processing UV/XYZ geometry...\n");
  DRV_RUN(steps_.process_face_geometry(cad_));
  dump("bb", "Writing post UV-geom processing CAD to %s\n");
  text("Reporting UV topology to XYZ...\n");
  DRV_RUN(steps_.report_uv_topology_to_xyz(cad_));
  text("Smoothing cad edge support...\n");
  DRV_RUN(steps_.smooth_edge_supports(cad_));
  dump("bbb", "Writing post UV-geom processing CAD to %s\n");
  text("Analysing surfaces...\n");
  DRV_RUN(steps_.analyse_surfaces(cad_));
  progress(0.8);
  text("Analysing topology...\n");
  DRV_RUN(steps_.analyse_topology(cad_));

  if (!a(DRV_DISCARD_INPUT_TOPOLOGY)) {
    text("Importing input topology...\n");
    DRV_RUN(steps_.import_input_topology(cad_));
    if (debug()) {
      dump("c", "Writing post XYZ-topology import CAD to %s\n");
      analyse_ignored();
    }
    text("Ajusting import topology...\n");
    DRV_RUN(steps_.adjust_import_topology(cad_));
    if (debug()) {
      dump("cc", "Writing post XYZ-topology import CAD to %s\n");
      analyse_ignored();
    }
  }

  // Read once, because it also decides further down whether false loops are filtered.
  const bool topology_3d = b(DRV_PROCESS_3D_TOPOLOGY);
  if (topology_3d) {
    DRV_RUN(steps_.process_xyz_topology(cad_));
    if (debug()) {
      analyse_ignored();
      dump("d", "Writing post XYZ0-processing CAD to %s\n");
      analyse_ignored();
    }
    if (a(DRV_FIX_TOPOLOGY)) {
      text("Processing topology...\n");
      // In debug mode the analysis has just run after dump "d", so it is skipped here. Either way
      // `process_topology` follows a fresh analysis.
      if (!debug()) analyse_ignored();
      DRV_RUN(
          steps_.process_topology(cad_, a(DRV_MANIFOLD_GEOMETRY) ? 1 : 0, a(DRV_CLOSED_GEOMETRY) ? 1 : 0));
      if (debug()) analyse_ignored();
    } else {
      text("Processing XYZ topology - step 3...\n");
      DRV_RUN(steps_.process_periodic_faces(cad_));
    }
    DRV_RUN(steps_.process_wire_topology(cad_));
  } else {
    DRV_RUN(steps_.mark_degenerated_edges(cad_));
  }

  if (a(DRV_REMOVE_DUPLICATE_CAD_FACES)) {
    text("Processing XYZ topology - step 4...\n");
    DRV_RUN(steps_.remove_duplicate_faces(cad_));
  }
  if (debug()) analyse_ignored();
  text("Cleaning faces - step 1...\n");
  // Nothing these two steps return can stop the run.
  steps_.clean_faces_step1(cad_);
  steps_.remove_null_faces(cad_);
  if (debug()) {
    analyse_ignored();
    dump("e", "Writing post XYZ-processing CAD to %s\n");
  }
  text("Cleaning faces - step 2...\n");
  // Second call of this step; the first came after the face geometry was processed, this one
  // follows the face cleaning.
  DRV_RUN(steps_.report_uv_topology_to_xyz(cad_));
  if (topology_3d) {
    text("Cleaning faces - step 3...\n");
    DRV_RUN(steps_.filter_false_loops(cad_));
  }
  if (debug()) {
    text("Verifying topology coherence...\n");
    steps_.check_coherence(cad_);
  }
  if (a(DRV_MERGE_EDGES)) {
    text("Optimizing CAD edges...\n");
    DRV_RUN(steps_.optimize_cad_edges(cad_));
    dump("f", "Writing optimised CAD to %s\n");
  }
  text("Ensuring strong CAD coherency...\n");
  DRV_RUN(steps_.merge_degenerated_curves(cad_));
  if (b(DRV_REMOVE_NANO_EDGES)) {
    text("Optimizing nano CAD edges...\n");
    DRV_RUN(steps_.collapse_nano_edges(cad_));
    text("Optimizing nano CAD faces...\n");
    DRV_RUN(steps_.collapse_nano_faces(cad_));
    steps_.remove_null_faces(cad_);
    dump("g", "Writing optimised2 CAD to %s\n");
  }
  // The same flag already ran this step before the cleaning. There its status could end the run;
  // here it is ignored.
  if (a(DRV_REMOVE_DUPLICATE_CAD_FACES)) {
    text("Removing duplicate faces...\n");
    steps_.remove_duplicate_faces(cad_);
  }
  // Full progress is sent before the last analysis, the counters and the final periodicity step,
  // each of which can still end the run with a status. The return value, not this message, tells
  // whether the run succeeded.
  final_progress();
  // Sent from verbosity 10 on, whereas `text` needs 20.
  if (s_.verbosity > 9) drv_send_message(&s_, 0, "Analysing topology...\n");
  DRV_RUN(steps_.analyse_topology(cad_));
  DRV_RUN(steps_.print_validation_counters(cad_));
  if (cad_->periodicity) {
    DRV_RUN(steps_.per_process_final(cad_));
    dump("per", "Writing post periodicity processing CAD to %s\n");
  }

  s_.run_state = 0;
  // The run is complete by now, so `run_state` is 0 even when the result is 1. For example, two
  // removed undefined faces give 1, as does a nonzero `failed_count`; without a periodicity record
  // only the faces count.
  const bool failed_periodicity = cad_->periodicity && cad_->periodicity->failed_count != 0;
  return cad_->removed_undefined_faces != 0 || failed_periodicity ? 1 : 0;
}

#undef DRV_RUN

}  // namespace

// Dumps go under the directory the caller named, and only in debug mode;
// "." gets a dump folder of its own, made here without a shell. A name
// there that is a link, or no folder, takes no dump: nothing is written
// through a link.
int drv_debug_path(drv_session *s, const char *name, char *path, std::size_t size) {
  if (!s || !s->debug || !s->debug_directory_set) return 0;
  int written = 0;
  if (std::strcmp(s->debug_directory, ".") == 0) {
    // `EEXIST` is accepted because every dump after the first finds the folder already there.
    if (mkdir(qv::kDumpFolderName, 0777) != 0 && errno != EEXIST) return 0;
    struct stat info;
    // `lstat` describes the name itself, where `stat` would follow a link and report the folder
    // behind it.
    if (lstat(qv::kDumpFolderName, &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
    written = std::snprintf(path, size, "./%s/%s", qv::kDumpFolderName, name);
  } else {
    // `snprintf` returns the length it needed, not what it wrote, which is how the test below
    // detects a cut path. "/tmp/out" with "bb" needs 11 characters, so a `size` of 12 is enough
    // and 11 is refused.
    written = std::snprintf(path, size, "%s/%s", s->debug_directory, name);
  }
  // A cut name would write somewhere else.
  return written > 0 && static_cast<std::size_t>(written) < size ? 1 : 0;
}

// Each call builds a new `Driver`, so whatever carries over between calls lives in the session.
// When the debug file cannot be opened, `run_state` keeps its earlier value.
int drv_session_compute(drv_session *session) {
  if (!session) return -1;
  // The debug file before any work: one that cannot be written fails the run.
  if (drv_open_debug_file(session) != 0) return -1;
  return Driver(*session).run();
}
