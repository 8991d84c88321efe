/*
 * Runs drv_session_compute on sessions whose processing steps are replaced by fakes, so the checks
 * bear on which steps run, in what order, and what the run reports, not on geometry. A test
 * configures a session by named parameters and the fakes through fakes(), runs it, then reads the
 * call record, the messages kept by the context's recorder and the session's state. fakes() is
 * shared by the sessions, so its switches are set after a session has been given its fakes and
 * before it computes, and its record is read before the next session is prepared. The last tests
 * use a mesh as input, where ownership of the built CAD matters, and the real file system for
 * debug dumps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "plexura/dravik/tests/dravik_fixture.h"
#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "quorvane/cad.h"
#include "quorvane/dcad.h"
#include "quorvane/mesh.h"

namespace {

using dravik_test::Context;
using dravik_test::fakes;
using Strings = std::vector<std::string>;

// A session with fake steps and an empty CAD as input, ready to compute. The context is declared
// first because the session and the CAD are created from it; members are destroyed in reverse
// order, so it is still alive when the destructor deletes the session.
struct FakeRun {
  Context c;
  drv_session *s = drv_session_new(c.context);
  quorvane_cad_t *cad = quorvane_cad_new(c.context);
  // Installing the fakes also starts a fresh call record: later tests compare the whole record of
  // a second session with a single call, which would fail if calls of the first were still in it.
  FakeRun() {
    dravik_test::install_fakes(s);
    drv_session_set_cad(s, cad);
  }
  ~FakeRun() { drv_session_delete(s); }
  // A failed ASSERT leaves only this helper, not the calling test, so the parameter name is
  // streamed to show which setting was refused.
  void set(const char *name, const char *value) {
    ASSERT_EQ(drv_session_set_param(s, name, value), 0) << name;
  }
  // Step texts, without progress messages.
  Strings step_texts() const {
    // Code 0 marks a step text; progress messages carry their own code and are picked out by
    // progress().
    Strings out;
    for (const auto &m : c.recorder.messages)
      if (m.code == 0) out.push_back(m.description);
    return out;
  }
  // The overall percentages in the order sent, taken from the first real of each progress message.
  // They are already scaled by progress_max.
  std::vector<double> progress() const {
    std::vector<double> out;
    for (const auto &m : c.recorder.messages)
      if (m.code == 3009001) out.push_back(m.reals.at(0));
    return out;
  }
};

TEST(DrvDriver, DefaultRunCallsTheRowsInOrder) {
  FakeRun r;
  // Step texts need this verbosity; the default run further down sends none.
  r.set("verbose", "4");
  EXPECT_EQ(drv_session_compute(r.s), 0);
  EXPECT_EQ(r.s->run_state, 0);
  EXPECT_EQ(fakes().calls, (Strings{"drv_cad_new",
                                    "drv_initialise",
                                    "drv_analyse_topology",
                                    "drv_periodicity_new",
                                    "drv_build_topological_proximity",
                                    "drv_process_uv_topology",
                                    "drv_remove_bad_internal_points",
                                    "drv_process_face_geometry",
                                    "drv_report_uv_topology_to_xyz",
                                    "drv_smooth_edge_supports",
                                    "drv_analyse_surfaces",
                                    "drv_analyse_topology",
                                    "drv_import_input_topology",
                                    "drv_adjust_import_topology",
                                    "drv_mark_degenerated_edges",
                                    "drv_remove_duplicate_faces",
                                    "drv_clean_faces_step1",
                                    "drv_remove_null_faces",
                                    "drv_report_uv_topology_to_xyz",
                                    "drv_optimize_cad_edges",
                                    "drv_merge_degenerated_curves",
                                    "drv_remove_duplicate_faces",
                                    "drv_analyse_topology",
                                    "drv_print_validation_counters"}));
  // The 24 calls give 19 texts. Silent are drv_cad_new, drv_periodicity_new, the first
  // drv_remove_duplicate_faces, the second drv_report_uv_topology_to_xyz and
  // drv_print_validation_counters.
  EXPECT_EQ(r.step_texts(),
            (Strings{"Initialising...\n", "Analysing topology...\n",
                     "Creating topological proximity information...\n", "Processing UV domain topology...\n",
                     "Removing bad internal points...\n", "Processing UV/XYZ geometry...\n",
                     "Reporting UV topology to XYZ...\n", "Smoothing cad edge support...\n",
                     "Analysing surfaces...\n", "Analysing topology...\n", "Importing input topology...\n",
                     "Ajusting import topology...\n", "Processing XYZ topology - step 4...\n",
                     "Cleaning faces - step 1...\n", "Cleaning faces - step 2...\n",
                     "Optimizing CAD edges...\n", "Ensuring strong CAD coherency...\n",
                     "Removing duplicate faces...\n", "Analysing topology...\n"}));
  // Quiet by default: only progress goes out.
  FakeRun quiet;
  EXPECT_EQ(drv_session_compute(quiet.s), 0);
  EXPECT_TRUE(quiet.step_texts().empty());
  EXPECT_EQ(quiet.progress(), (std::vector<double>{60, 80, 100}));
}

// Compared with the default list, drv_import_2d_topology takes the place of
// drv_process_uv_topology, drv_optimize_cad_edges and both duplicate removals disappear, and the
// nano collapses are followed by another drv_remove_null_faces. A declared periodicity adds two
// calls right after drv_periodicity_new and drv_per_process_final at the very end.
TEST(DrvDriver, SwitchesChooseTheRows) {
  FakeRun r;
  r.set("process_3d_topology", "yes");
  r.set("manifold_geometry", "yes");
  r.set("discard_input_topology", "yes");
  r.set("process_2d_topology", "no");
  r.set("merge_edges", "no");
  r.set("remove_duplicate_cad_faces", "no");
  r.set("remove_nano_edges", "yes");
  fakes().declare_periodicity = true;
  EXPECT_EQ(drv_session_compute(r.s), 0);
  EXPECT_EQ(fakes().calls, (Strings{"drv_cad_new",
                                    "drv_initialise",
                                    "drv_analyse_topology",
                                    "drv_periodicity_new",
                                    "drv_periodicity_read_input",
                                    "drv_per_process_input",
                                    "drv_build_topological_proximity",
                                    "drv_import_2d_topology",
                                    "drv_remove_bad_internal_points",
                                    "drv_process_face_geometry",
                                    "drv_report_uv_topology_to_xyz",
                                    "drv_smooth_edge_supports",
                                    "drv_analyse_surfaces",
                                    "drv_analyse_topology",
                                    "drv_process_xyz_topology",
                                    "drv_analyse_topology",
                                    "drv_process_topology(1,0)",
                                    "drv_process_wire_topology",
                                    "drv_clean_faces_step1",
                                    "drv_remove_null_faces",
                                    "drv_report_uv_topology_to_xyz",
                                    "drv_filter_false_loops",
                                    "drv_merge_degenerated_curves",
                                    "drv_collapse_nano_edges",
                                    "drv_collapse_nano_faces",
                                    "drv_remove_null_faces",
                                    "drv_analyse_topology",
                                    "drv_print_validation_counters",
                                    "drv_per_process_final"}));

  // This run only looks for one call that must be present and one that must be absent, so changes
  // elsewhere in the sequence do not disturb it.
  FakeRun periodic;
  periodic.set("process_3d_topology", "yes");
  periodic.set("fix_topology", "0");
  EXPECT_EQ(drv_session_compute(periodic.s), 0);
  const Strings &calls = fakes().calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "drv_process_periodic_faces"), calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "drv_process_topology(0,0)"), calls.end());
}

// The sent value is the preprocessing percentage times progress_max / 100: with a maximum of 30,
// the marks 60, 80 and 100 become 18, 24 and 30, while the text in brackets keeps the unscaled
// figure. A maximum of 0 sends no progress at all.
TEST(DrvDriver, ProgressFollowsProgressMax) {
  struct Case {
    const char *max;
    std::vector<double> values;
    Strings texts;
  };
  const Case cases[] = {
      {"100",
       {60, 80, 100},
       {"Progress : 60.00% (CAD preprocessing progress : 60.00%)\n",
        "Progress : 80.00% (CAD preprocessing progress : 80.00%)\n",
        "Progress : 100.00% (CAD preprocessing progress : 100.00%)\n"}},
      {"30",
       {18, 24, 30},
       {"Progress : 18.00% (CAD preprocessing progress : 60.00%)\n",
        "Progress : 24.00% (CAD preprocessing progress : 80.00%)\n",
        "Progress : 30.00% (CAD preprocessing progress : 100.00%)\n"}},
      {"5", {3, 4, 5}, {}},
      {"0", {}, {}},
  };
  for (const Case &k : cases) {
    FakeRun r;
    r.set("progress_max", k.max);
    EXPECT_EQ(drv_session_compute(r.s), 0);
    EXPECT_EQ(r.progress(), k.values) << k.max;
    // An empty list means the texts are not compared, not that none are expected: the case of 5
    // still sends three values.
    if (k.texts.empty()) continue;
    Strings texts;
    // Takes every message whatever its code, so the comparison also shows that a run at default
    // verbosity sends nothing besides progress.
    for (const auto &m : r.c.recorder.messages) texts.push_back(m.description);
    EXPECT_EQ(texts, k.texts) << k.max;
  }
}

TEST(DrvDriver, AFailingRowStopsTheRunButIgnoredRowsDoNot) {
  FakeRun r;
  // drv_check_coherence is not among the calls of a default run, so debug is on for the test of
  // its ignored status.
  r.set("debug", "yes");
  for (const char *ignored : {"drv_clean_faces_step1", "drv_remove_null_faces", "drv_check_coherence"})
    fakes().status[ignored] = -1;
  EXPECT_EQ(drv_session_compute(r.s), 0);
  EXPECT_EQ(r.s->run_state, 0);

  FakeRun failing;
  // This step comes after the 80 mark, hence progress of 60 and 80 without 100. Its status is
  // returned unchanged, while run_state is just -1.
  fakes().status["drv_merge_degenerated_curves"] = -5;
  EXPECT_EQ(drv_session_compute(failing.s), -5);
  EXPECT_EQ(failing.s->run_state, -1);
  EXPECT_EQ(fakes().calls.back(), "drv_merge_degenerated_curves");
  EXPECT_EQ(failing.progress(), (std::vector<double>{60, 80}));
  EXPECT_EQ(drv_session_get_result_cad(failing.s), nullptr);

  // A later run starts again from the same working CAD.
  drv_cad *working = failing.s->working_cad;
  // Both must be cleared by hand, as the same session runs again without new fakes. With the old
  // record kept, the front would still be the first run's drv_cad_new instead of showing that the
  // working CAD is not rebuilt.
  fakes().status.clear();
  fakes().calls.clear();
  EXPECT_EQ(drv_session_compute(failing.s), 0);
  EXPECT_EQ(failing.s->working_cad, working);
  EXPECT_EQ(fakes().calls.front(), "drv_initialise");
}

TEST(DrvDriver, RunsThatCannotStart) {
  EXPECT_EQ(drv_session_compute(nullptr), -1);
  // Built by hand because FakeRun always sets a CAD, and this case needs a session without input.
  Context c;
  drv_session *s = drv_session_new(c.context);
  dravik_test::install_fakes(s);
  EXPECT_EQ(drv_session_compute(s), -1);  // no input
  EXPECT_TRUE(fakes().calls.empty());
  EXPECT_EQ(s->run_state, -1);
  drv_session_delete(s);

  FakeRun no_working_cad;
  fakes().status["drv_cad_new"] = -1;
  EXPECT_EQ(drv_session_compute(no_working_cad.s), -1);
  FakeRun flat;
  // A zero diagonal is noticed only once the working CAD exists, so drv_cad_new is called and
  // nothing after it.
  fakes().diagonal = 0.0;
  EXPECT_EQ(drv_session_compute(flat.s), -1);
  EXPECT_EQ(fakes().calls, Strings{"drv_cad_new"});
}

// A result of 1 is a completed run with something to report: run_state stays 0, unlike the
// negative results, which come with -1.
TEST(DrvDriver, WarningsMakeTheResultOne) {
  FakeRun undefined;
  fakes().removed_undefined_faces = 1;
  EXPECT_EQ(drv_session_compute(undefined.s), 1);
  EXPECT_EQ(undefined.s->run_state, 0);

  FakeRun periodic;
  fakes().declare_periodicity = true;
  fakes().failed_periodicities = 1;
  EXPECT_EQ(drv_session_compute(periodic.s), 1);
}

// A builder standing in for the CAD-from-mesh conversion.
int fake_m2c_build(quorvane_mesh_t *mesh, drv_session *session, quorvane_cad_t **cad,
                   quorvane_dcad_t **dcad) {
  // Recorded before the status is looked up, so a build made to fail still shows in the call
  // record. On that path the two outputs are left untouched.
  fakes().calls.push_back("drv_m2c_build");
  const auto found = fakes().status.find("drv_m2c_build");
  if (found != fakes().status.end()) return found->second;
  *cad = quorvane_cad_new(session->context);
  *dcad = quorvane_dcad_new(*cad);
  return 0;
}

TEST(DrvDriver, MeshInputBuildsItsOwnCad) {
  Context c;
  drv_session *s = drv_session_new(c.context);
  dravik_test::install_fakes(s);
  s->steps.m2c_build = fake_m2c_build;
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(c.context);
  drv_session_set_mesh(s, mesh);
  drv_session_set_verbosity(s, 4);
  EXPECT_EQ(drv_session_compute(s), 0);
  EXPECT_NE(s->cad, nullptr);
  // Mesh input clears both flags, which leads to drv_import_2d_topology, the same step that
  // process_2d_topology set to "no" selects for a CAD input.
  EXPECT_EQ(s->flags_a & DRV_DISCARD_INPUT_2D_TOPOLOGY, 0);
  EXPECT_EQ(s->flags_b & DRV_PROCESS_2D_TOPOLOGY, 0);
  const Strings &calls = fakes().calls;
  EXPECT_EQ(calls.front(), "drv_m2c_build");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "drv_import_2d_topology"), calls.end());
  EXPECT_EQ(c.recorder.messages.front().description, "Creating CAD from mesh...\n");
  // The CAD and discrete CAD built here go with the session (a leak would show).
  drv_session_delete(s);

  // The mesh served the deleted session and is used again here, so it has to survive the deletion
  // of a session it was set on.
  s = drv_session_new(c.context);
  dravik_test::install_fakes(s);
  s->steps.m2c_build = fake_m2c_build;
  drv_session_set_mesh(s, mesh);
  fakes().status["drv_m2c_build"] = -5;
  EXPECT_EQ(drv_session_compute(s), -5);
  EXPECT_EQ(fakes().calls, Strings{"drv_m2c_build"});

  // With the run switch off the discrete CAD built from the mesh is the result.
  fakes().status.clear();
  // The mesh is still converted with this switch off, but no working CAD is made and the run
  // succeeds.
  ASSERT_EQ(drv_session_set_param(s, "process_topology", "0"), 0);
  EXPECT_EQ(drv_session_compute(s), 0);
  EXPECT_NE(drv_session_get_result_dcad(s), nullptr);
  EXPECT_EQ(drv_session_get_result_dcad(s), s->dcad);
  EXPECT_EQ(s->working_cad, nullptr);

  // A CAD the caller sets afterwards stays the caller's; the built ones go.
  quorvane_cad_t *callers = quorvane_cad_new(c.context);
  drv_session_set_cad(s, callers);
  drv_session_delete(s);
  // The query after the session's deletion is what shows that the CAD was not released with it.
  int faces = -1;
  EXPECT_EQ(quorvane_cad_get_face_count(callers, &faces), 0);
  quorvane_cad_delete(callers);

  // Deleting the context first releases everything once.
  Context gone;
  // Neither this session nor its mesh is deleted by hand: the context, destroyed at the end of the
  // test, has to release them together with the CAD and discrete CAD that the run built.
  s = drv_session_new(gone.context);
  dravik_test::install_fakes(s);
  s->steps.m2c_build = fake_m2c_build;
  drv_session_set_mesh(s, quorvane_mesh_new_in_memory(gone.context));
  EXPECT_EQ(drv_session_compute(s), 0);
}

// Names of the direct entries, subdirectories included but not entered. A missing directory gives
// an empty set, and the set makes the comparison independent of listing order.
std::set<std::string> files_in(const std::filesystem::path &dir) {
  std::set<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    out.insert(entry.path().filename().string());
  return out;
}

// Needs an empty current directory to start with, since its listing is compared as a whole. Each
// run sits in its own block so that its session is deleted before the files are listed.
TEST(DrvDriver, DebugDumpsOnlyUnderANamedDirectory) {
  {
    FakeRun unnamed;
    unnamed.set("debug", "yes");
    EXPECT_EQ(drv_session_compute(unnamed.s), 0);
    EXPECT_EQ(unnamed.s->verbosity, 100);
    EXPECT_EQ(unnamed.s->tolerances.trace_level, 100);
  }
  EXPECT_TRUE(files_in(".").empty());

  {
    FakeRun here;
    here.set("debug", "yes");
    here.set("debug_directory", ".");
    EXPECT_EQ(drv_session_compute(here.s), 0);
    const Strings texts = here.step_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Writing input CAD to ./t/a\n"), texts.end());
  }
  // With "." the meshes go to a subdirectory t, while the text log stays in the directory itself.
  // With "dbg" below, both lie directly in the named directory.
  EXPECT_EQ(files_in("t"), (std::set<std::string>{"a.mesh", "b.mesh", "bb.mesh", "bbb.mesh", "c.mesh",
                                                  "cc.mesh", "e.mesh", "f.mesh"}));
  EXPECT_EQ(files_in("."), (std::set<std::string>{"dravikdbg.txt", "t"}));

  // Created only after the exact listing of the current directory, which would otherwise contain
  // it too.
  std::filesystem::create_directory("dbg");
  {
    FakeRun named;
    named.set("debug", "yes");
    named.set("debug_directory", "dbg");
    // The two switches and the declared periodicity lead to d.mesh, g.mesh and per.mesh, which are
    // absent from the eight dumps of the run above.
    named.set("process_3d_topology", "yes");
    named.set("remove_nano_edges", "yes");
    fakes().declare_periodicity = true;
    EXPECT_EQ(drv_session_compute(named.s), 0);
  }
  const std::set<std::string> dumped = files_in("dbg");
  for (const char *name : {"a.mesh", "d.mesh", "g.mesh", "per.mesh", "dravikdbg.txt"})
    EXPECT_EQ(dumped.count(name), 1u) << name;
}

}  // namespace
