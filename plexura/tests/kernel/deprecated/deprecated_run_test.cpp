// The deprecated pipeline's driver over the numbered tables of a model
// built with the core API, its later stages faked: states, statuses,
// messages and what a second run leaves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_tables.h"
#include "plexura/kernel/pipeline/outside_entries.h"
#include "plexura/tests/process_models.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"

namespace {

// What the faked stages saw, and what they answer.
struct Stages {
  // The entries are plain function pointers without a context argument, so everything the fakes
  // share is static and has to be reset for each test.
  static inline std::vector<std::string> calls;
  // Filled together with calls: entry k is the state at calls[k], or -1 if no session was set.
  static inline std::vector<int> states;  // the session's state at each call
  static inline quorvane_plexura_session_t *session = nullptr;
  // result_status answers for both result steps, decimated and postprocess; each of the others
  // belongs to one fake.
  static inline int create_status = 0, core_error = 0, interrupt = 0, result_status = 0, unmeshed = 0;
  static inline pxr_legacy_edge_settings settings{};

  static void record(const char *name) {
    calls.push_back(name);
    states.push_back(session ? session->state : -1);
  }
  // On success the mesher is the address of calls, a non-null token rather than a real dcm, so the
  // entries that receive it must be fakes too.
  static int create(quorvane_plexura_session_t *, dcm **m) {
    record("create");
    *m = create_status ? nullptr : reinterpret_cast<dcm *>(&calls);
    return create_status;
  }
  static void remove(dcm *) { record("delete"); }
  // Keeps a copy for the test to compare and records no call, so it does not show up in the
  // expected lists.
  static void configure(dcm *, const pxr_legacy_edge_settings *s) { settings = *s; }
  static int load(dcm *, double *diagonal) {
    record("load");
    *diagonal = 10;
    return 0;
  }
  static int generate(dcm *) {
    record("generate");
    return 0;
  }
  static int share(quorvane_plexura_session_t *) {
    record("share");
    return 0;
  }
  static int setup(quorvane_plexura_session_t *) {
    record("setup");
    return 0;
  }
  // Returns nothing: the pipeline learns the outcome from the error status and the interrupted
  // flag in the work area.
  static void mesh(xow *w) {
    record("xos_mesh");
    w->error.status = core_error;
    w->interrupted = interrupt;
  }
  static void exporting(xow *) { record("export"); }
  static int decimated(quorvane_plexura_session_t *) {
    record("decimated");
    return result_status;
  }
  static int postprocess(quorvane_plexura_session_t *) {
    record("postprocess");
    return result_status;
  }
  static int numbering(xow *) {
    record("numbering");
    return unmeshed;
  }
  static void reset() {
    calls.clear(), states.clear();
    create_status = core_error = interrupt = result_status = unmeshed = 0;
  }
};

// Starts from the library's table, so the entries not replaced here stay real.
pxr_outside_entries make_entries() {
  pxr_outside_entries e = *pxr_default_outside_entries();
  e.dcm_legacy_create = Stages::create;
  e.dcm_delete = Stages::remove;
  e.dcm_legacy_configure = Stages::configure;
  e.dcm_legacy_load = Stages::load;
  e.dcm_legacy_generate = Stages::generate;
  e.pxr_share_periodic_edge_entries = Stages::share;
  e.pxr_setup_legacy_curves = Stages::setup;
  e.xos_mesh = Stages::mesh;
  e.xos_export = Stages::exporting;
  e.pxr_decimated_result_mesh = Stages::decimated;
  e.pxr_postprocess_and_output = Stages::postprocess;
  e.assign_xos_mesh_num = Stages::numbering;
  return e;
}
const pxr_outside_entries kEntries = make_entries();

struct DeprecatedRun : legacy_test::LegacySession {
  // The face gets this plane's address, so it is a member and not a local of square().
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

  const pxr_outside_entries *entries() const override { return &kEntries; }
  void SetUp() override {
    Stages::reset();
    LegacySession::SetUp();
    // Only now does the session exist; LegacySession::SetUp creates it.
    Stages::session = session;
  }
  void TearDown() override {
    LegacySession::TearDown();
    Stages::session = nullptr;
  }
  // A unit square whose edges 1 to 4 join points 1-2-3-4-1, each starting at the (u,v) where the
  // one before ended.
  void square() {
    quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
    process_test::add_edge(f, 1, 1, 2, {{0, 0}, {1, 0}}, 1);
    process_test::add_edge(f, 2, 2, 3, {{1, 0}, {1, 1}}, 1);
    process_test::add_edge(f, 3, 3, 4, {{1, 1}, {0, 1}}, 1);
    process_test::add_edge(f, 4, 4, 1, {{0, 1}, {0, 0}}, 1);
  }
  // The CAD is set once, but the tables are rebuilt on each call, so a test may extend the model
  // between runs. Messages and calls are cleared after the build, which leaves only the pipeline's
  // own to check.
  int run() {
    if (!session->cad) {
      EXPECT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    }
    // The offset tells a failed table build from a failed pipeline: -5 comes back as 995.
    if (int s = pxr_build_legacy_cad_tables(session)) return 1000 + s;
    recorder.messages.clear();
    Stages::calls.clear(), Stages::states.clear();
    return pxr_run_deprecated_pipeline(session);
  }
  // Looks at the first call of that name; -1 means it was not made.
  int state_at(const char *call) const {
    for (std::size_t k = 0; k < Stages::calls.size(); ++k)
      if (Stages::calls[k] == call) return Stages::states[k];
    return -1;
  }
  std::vector<qv_test::RecordedMessage> with_code(int code) const {
    std::vector<qv_test::RecordedMessage> out;
    for (const auto &m : recorder.messages)
      if (m.code == code) out.push_back(m);
    return out;
  }
};

TEST_F(DeprecatedRun, StatesAndTheProgressMessage) {
  square();
  ASSERT_EQ(run(), 0);
  // No load, share, setup or generate here: the older core meshes the curves itself for this
  // model.
  EXPECT_EQ(Stages::calls, (std::vector<std::string>{"create", "xos_mesh", "postprocess", "numbering"}));
  EXPECT_EQ(state_at("xos_mesh"), 3);  // after the edge mesher, before and through the older core
  EXPECT_EQ(state_at("postprocess"), 4);
  EXPECT_EQ(session->state, 5);
  const auto progress = with_code(3009001);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].description, "progress : 100%\n");
  EXPECT_EQ(Stages::settings.element, session->work->xos.element);
  // Edges without (u,v) extremities need the older core's own curves.
  EXPECT_EQ(session->work->xos_glo.use_deprecated_lineic_mesher, 1);
  EXPECT_EQ(session->work->xos_glo.ns, 1);
}

TEST_F(DeprecatedRun, StatusesOfTheOlderCoreAndTheResult) {
  struct Case {
    const char *name;
    int core_error, interrupt, result_status, unmeshed, patch_independent;
    int expected;
    const char *result_step;
  };
  // The older core's error 2 becomes -5 and its error 4 becomes -1, as does an interruption
  // without an error. One unmeshed patch gives the positive status 1, and patch_independent 2
  // selects the decimated result.
  const Case cases[] = {
      {"memory", 2, 0, 0, 0, 0, -5, nullptr},
      {"data error", 4, 0, 0, 0, 0, -1, nullptr},
      {"interrupted", 0, 1, 0, 0, 0, -1, nullptr},
      {"decimated result", 0, 0, 0, 0, 2, 0, "decimated"},
      {"post-processing", 0, 0, 0, 0, 0, 0, "postprocess"},
      {"a patch left unmeshed", 0, 0, 0, 1, 0, 1, "postprocess"},
      {"post-processing short of memory", 0, 0, -5, 0, 0, -5, "postprocess"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stages::reset();
    // The cases share one session, so what the previous one left in the work area is cleared
    // first.
    session->work->error = {};
    session->work->interrupted = 0;
    if (!session->cad) square();
    session->patch_independent = c.patch_independent;
    const int status = [&] {
      if (!session->cad) {
        EXPECT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
      }
      EXPECT_EQ(pxr_build_legacy_cad_tables(session), 0);
      recorder.messages.clear();
      // The failing answers are set only after the tables are built, so they act on the pipeline
      // alone.
      Stages::core_error = c.core_error, Stages::interrupt = c.interrupt;
      Stages::result_status = c.result_status, Stages::unmeshed = c.unmeshed;
      return pxr_run_deprecated_pipeline(session);
    }();
    EXPECT_EQ(status, c.expected);
    const auto memory = with_code(-3003000);
    // Exactly one message, whether the shortage arose in the older core or in post-processing.
    EXPECT_EQ(memory.size(), c.expected == -5 ? 1u : 0u);
    if (!memory.empty()) {
      EXPECT_EQ(memory[0].description, "Not enough memory\n");
    }
    if (c.result_step) {
      EXPECT_NE(state_at(c.result_step), -1);
      // The two result steps exclude each other. The std::string makes this a comparison of text,
      // not of pointers.
      EXPECT_EQ(state_at(c.result_step == std::string("decimated") ? "postprocess" : "decimated"), -1);
    }
  }
}

TEST_F(DeprecatedRun, ModelsWithoutFaces) {
  ASSERT_EQ(run(), 0);  // nothing at all: state 2 and nothing meshed
  EXPECT_EQ(Stages::calls, (std::vector<std::string>{"create"}));
  const double ends[] = {0, 0, 0, 1, 0, 0};
  // A single wire without a face takes the edge mesher's path: its edges are loaded and generated,
  // while the older core and the patch numbering are not called.
  ASSERT_NE(quorvane_cad_wire_new_newton1(cad, 1, 2, ends), nullptr);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(Stages::calls, (std::vector<std::string>{"create", "load", "share", "setup", "generate",
                                                     "postprocess"}));
  // The value the faked load wrote, passed on to the older core's block.
  EXPECT_EQ(session->work->xos_glo.diagonal, 10);
}

TEST_F(DeprecatedRun, EdgeMesherFailures) {
  square();
  Stages::create_status = -5;
  EXPECT_EQ(run(), -5);
  // Running out of memory in the edge mesher is also noted as the older core's error 2, with one
  // message; the -1 below is returned as it is.
  EXPECT_EQ(session->work->error.status, 2);
  EXPECT_EQ(with_code(-3003000).size(), 1u);
  Stages::create_status = -1;
  EXPECT_EQ(run(), -1);
}

TEST_F(DeprecatedRun, SecondRunAndFailingAllocationsLeakNothing) {
  square();
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(run(), 0);
  // The tables outlive a run, so they are freed before counting; the cleanup below frees them too,
  // which makes both counts comparable.
  pxr_free_legacy_cad_tables(session);
  const long before = qv_test::live_blocks();
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        // Each attempt reuses the session, so the error of the one before must not carry over.
        session->work->error = {};
        const int status = run();
        // Only the final progress message may be lost without failing the run.
        if (qv_test::allocation_failed()) {
          EXPECT_TRUE(status == -5 || status == 1000 - 5 || (status == 0 && session->state == 5)) << status;
        }
      },
      [&] {
        pxr_free_legacy_cad_tables(session);
        EXPECT_EQ(qv_test::live_blocks(), before);
      });
  // Guards against an empty check: the runs must really have met more than 20 failing allocations.
  EXPECT_GT(failures, 20);
}

}  // namespace
