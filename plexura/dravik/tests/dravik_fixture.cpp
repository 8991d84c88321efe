/*
 * Lets a session run its steps without doing geometry: the fakes log the step's name and most
 * return a status chosen by the test. Settings and results share one static FakeLog, because a
 * step function receives no test object through which to reach them. A test calls install_fakes
 * first, which clears that log, then sets statuses and values, runs the session and reads the
 * calls back in order.
 */
#include "plexura/dravik/tests/dravik_fixture.h"

namespace dravik_test {

FakeLog &fakes() {
  static FakeLog log;
  return log;
}

namespace {

// Logs before looking up the status, so a failing step still appears in calls. The lookup uses
// find because operator[] would insert an entry, and cad_new takes the mere presence of its key as
// a failure.
int record(const char *name) {
  FakeLog &log = fakes();
  log.calls.push_back(name);
  const auto found = log.status.find(name);
  return found == log.status.end() ? 0 : found->second;
}

// Each name yields a separate plain function that fits a step slot. The argument must be a named
// array, since a string literal cannot be a template argument.
template <const char *Name>
int pass(drv_cad *) {
  return record(Name);
}

drv_cad *cad_new(drv_session *session) {
  record("drv_cad_new");
  FakeLog &log = fakes();
  // The value is ignored here: even status["drv_cad_new"] = 0 makes the creation fail.
  if (log.status.count("drv_cad_new")) return nullptr;
  auto *cad = new drv_cad{};
  cad->context = session->context;
  cad->session = session;
  cad->input_cad = session->cad;
  cad->input_dcad = session->dcad;
  // Copied once, so a test must set the diagonal before the session creates its CAD.
  cad->diagonal = log.diagonal;
  log.made = cad;
  return cad;
}

// Logs the call even for null. Otherwise it also releases the periodicity made by the fake below
// and clears made, which tells a test that the CAD was freed.
void cad_free(drv_cad *cad) {
  record("drv_cad_free");
  if (!cad) return;
  delete cad->periodicity;
  delete cad;
  fakes().made = nullptr;
}

int periodicity_new(drv_cad *cad) {
  const int status = record("drv_periodicity_new");
  // Allocated even when the status is a failure; cad_free releases it in both cases.
  if (fakes().declare_periodicity) cad->periodicity = new drv_periodicity{};
  return status;
}

// Requires cad->periodicity, so declare_periodicity must have been set before periodicity_new ran.
int per_process_final(drv_cad *cad) {
  const int status = record("drv_per_process_final");
  cad->periodicity->failed_count = fakes().failed_periodicities;
  return status;
}

int process_uv_topology(drv_cad *cad) {
  const int status = record("drv_process_uv_topology");
  cad->removed_undefined_faces = fakes().removed_undefined_faces;
  return status;
}

// The arguments are part of the logged name and of the status key: manifold 1 and closed 0 give
// "drv_process_topology(1,0)", and only that exact key changes the result.
int process_topology(drv_cad *, int manifold, int closed) {
  return record(
      ("drv_process_topology(" + std::to_string(manifold) + "," + std::to_string(closed) + ")").c_str());
}

// NAME(drv_initialise) defines drv_initialise_name holding "drv_initialise". Steps with a
// handwritten fake above need no entry.
#define NAME(n) constexpr char n##_name[] = #n;
NAME(drv_initialise)
NAME(drv_analyse_topology)
NAME(drv_periodicity_read_input)
NAME(drv_per_process_input)
NAME(drv_build_topological_proximity)
NAME(drv_import_2d_topology)
NAME(drv_remove_bad_internal_points)
NAME(drv_process_face_geometry)
NAME(drv_report_uv_topology_to_xyz)
NAME(drv_smooth_edge_supports)
NAME(drv_analyse_surfaces)
NAME(drv_import_input_topology)
NAME(drv_adjust_import_topology)
NAME(drv_process_xyz_topology)
NAME(drv_process_periodic_faces)
NAME(drv_process_wire_topology)
NAME(drv_mark_degenerated_edges)
NAME(drv_remove_duplicate_faces)
NAME(drv_clean_faces_step1)
NAME(drv_remove_null_faces)
NAME(drv_filter_false_loops)
NAME(drv_check_coherence)
NAME(drv_optimize_cad_edges)
NAME(drv_merge_degenerated_curves)
NAME(drv_collapse_nano_edges)
NAME(drv_collapse_nano_faces)
NAME(drv_print_validation_counters)
#undef NAME

}  // namespace

// The reset comes first, so anything a test put in the log earlier is lost. Slots not assigned
// here, such as cad_build_output and sizemap_transfer, keep the routine the session already had.
void install_fakes(drv_session *session) {
  fakes() = FakeLog{};
  drv_steps &s = session->steps;
  s.cad_new = cad_new;
  s.cad_free = cad_free;
  s.initialise = pass<drv_initialise_name>;
  s.analyse_topology = pass<drv_analyse_topology_name>;
  s.periodicity_new = periodicity_new;
  s.periodicity_read_input = pass<drv_periodicity_read_input_name>;
  s.per_process_input = pass<drv_per_process_input_name>;
  s.build_topological_proximity = pass<drv_build_topological_proximity_name>;
  s.process_uv_topology = process_uv_topology;
  s.import_2d_topology = pass<drv_import_2d_topology_name>;
  s.remove_bad_internal_points = pass<drv_remove_bad_internal_points_name>;
  s.process_face_geometry = pass<drv_process_face_geometry_name>;
  s.report_uv_topology_to_xyz = pass<drv_report_uv_topology_to_xyz_name>;
  s.smooth_edge_supports = pass<drv_smooth_edge_supports_name>;
  s.analyse_surfaces = pass<drv_analyse_surfaces_name>;
  s.import_input_topology = pass<drv_import_input_topology_name>;
  s.adjust_import_topology = pass<drv_adjust_import_topology_name>;
  s.process_xyz_topology = pass<drv_process_xyz_topology_name>;
  s.process_topology = process_topology;
  s.process_periodic_faces = pass<drv_process_periodic_faces_name>;
  s.process_wire_topology = pass<drv_process_wire_topology_name>;
  s.mark_degenerated_edges = pass<drv_mark_degenerated_edges_name>;
  s.remove_duplicate_faces = pass<drv_remove_duplicate_faces_name>;
  s.clean_faces_step1 = pass<drv_clean_faces_step1_name>;
  s.remove_null_faces = pass<drv_remove_null_faces_name>;
  s.filter_false_loops = pass<drv_filter_false_loops_name>;
  s.check_coherence = pass<drv_check_coherence_name>;
  s.optimize_cad_edges = pass<drv_optimize_cad_edges_name>;
  s.merge_degenerated_curves = pass<drv_merge_degenerated_curves_name>;
  s.collapse_nano_edges = pass<drv_collapse_nano_edges_name>;
  s.collapse_nano_faces = pass<drv_collapse_nano_faces_name>;
  s.print_validation_counters = pass<drv_print_validation_counters_name>;
  s.per_process_final = per_process_final;
}

std::vector<std::string> texts(const qv_test::MessageRecorder &recorder) {
  std::vector<std::string> out;
  for (const auto &m : recorder.messages) out.push_back(m.description);
  return out;
}

// Counts messages, not occurrences: a description holding the text twice adds 1.
int count_texts(const qv_test::MessageRecorder &recorder, const std::string &text) {
  int n = 0;
  for (const auto &m : recorder.messages) n += m.description.find(text) != std::string::npos;
  return n;
}

}  // namespace dravik_test
