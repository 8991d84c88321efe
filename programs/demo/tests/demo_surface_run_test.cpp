// qv-demo's meshing run behind a fake surface mesher (the run's output name,
// export, status lines and releases), and its message callback.

#include "programs/demo/demo_surface_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/demo_entry.h"
#include "programs/demo/tests/demo_test_kit.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "common/containers/qv_containers.h"
#include "programs/demo/tests/surface_checker.h"

namespace {

using demo_test::parse_options;
using demo_test::write_text;

// An octahedron of radius 1, outward.
demo_test::surface octahedron() {
  // Indices count from 0. The first four triangles meet at the +z tip (vertex 4), the last four at
  // the -z tip (vertex 5). Triangle {0, 2, 4} joins (1,0,0), (0,1,0) and (0,0,1), so its normal
  // points along (1,1,1), away from the centre. Tests below rely on the 6 vertices and 8
  // triangles.
  return {{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
          {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}}};
}

// ---------------------------------------------------------------------------
// The fake surface mesher: one session at a time.

struct Message {
  int code;
  std::vector<int> integers;
};

// The functions of fake_api capture nothing, so what a test sets up and what the run did both pass
// through this one global. SetUp resets it; within a test the counters and lists keep growing over
// several runs unless cleared by hand.
struct Fake {
  quorvane_context_t *context = nullptr;
  quorvane_mesh_t *result = nullptr;
  int compute_status = 0;
  // 0 makes no query fail, because the run numbers vertices from 1.
  int failing_query_vertex = 0;   // its location count query answers -1
  std::vector<Message> messages;  // sent during the computation
  // sessions pairs with deleted, and lent with regained: each pair must be equal after a run, on
  // failure paths too.
  int sessions = 0, deleted = 0, lent = 0, regained = 0, queries = 0;
  std::vector<std::string> inputs;
  // Kept in the order they were set; tests look at the first and the last entry.
  std::vector<std::pair<std::string, std::string>> params;
  quorvane_dcad_t *dcad = nullptr;
};
Fake fake;

// An opaque, non-null handle. It is only good for handing back to the functions of fake_api, as no
// real session lies behind it.
auto *session_of() { return reinterpret_cast<quorvane_plexura_session_t *>(&fake); }

// Filled by position, so the order must follow the fields of demo_mesher_api. The delete, compute
// and regain entries have the same signature, and swapping them would still compile.
const demo_mesher_api fake_api = {
    [](quorvane_context_t *context) {
      // Kept because the compute entry gets only the session, yet must send its messages on the
      // run's context.
      fake.context = context;
      ++fake.sessions;
      return session_of();
    },
    [](quorvane_plexura_session_t *) { return ++fake.deleted, 0; },
    [](quorvane_plexura_session_t *, quorvane_cad_t *) { return fake.inputs.push_back("cad"), 0; },
    [](quorvane_plexura_session_t *, quorvane_dcad_t *dcad) {
      // Only the address is recorded; the run owns the object.
      fake.dcad = dcad;
      return fake.inputs.push_back("dcad"), 0;
    },
    [](quorvane_plexura_session_t *, quorvane_mesh_t *) { return fake.inputs.push_back("mesh"), 0; },
    [](quorvane_plexura_session_t *, quorvane_sizemap_t *) { return fake.inputs.push_back("sizemap"), 0; },
    [](void *, const char *name, const char *value) { return fake.params.emplace_back(name, value), 0; },
    [](quorvane_plexura_session_t *) {
      // The messages go through the real context, so they reach whatever callback the run
      // installed, in list order and before the status is returned.
      for (const Message &m : fake.messages)
        quorvane_context_send_message_with_data(fake.context, m.code, m.integers.data(),
                                                static_cast<int>(m.integers.size()), nullptr, 0, "fake\n");
      return fake.compute_status;
    },
    [](quorvane_plexura_session_t *, quorvane_mesh_t **mesh) {
      *mesh = fake.result;
      // Answers success even when the result is null, so that the run has to notice a missing mesh
      // by itself.
      return ++fake.lent, 0;
    },
    [](quorvane_plexura_session_t *) { return ++fake.regained, 0; },
    [](quorvane_plexura_session_t *, int vertex, int *count) {
      // Counted before the answer is chosen, so a failing query is included in the total.
      ++fake.queries;
      *count = 1;
      return vertex == fake.failing_query_vertex ? -1 : 0;
    },
    [](quorvane_plexura_session_t *, int, int, int *wire, double *t, int *flag) {
      *wire = 0;
      *t = 0.0;
      *flag = 0;
      return 0;
    },
};

// Each run replaces out_ while the context and the fake stay the same, which lets one test compare
// several runs in sequence.
class DemoRun : public testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first, since it would otherwise wipe the result mesh set two lines down;
    // that mesh needs the new context.
    fake = Fake{};
    context_ = quorvane_context_new();
    fake.result = demo_test::make_mesh(context_, octahedron());
  }
  void TearDown() override {
    quorvane_context_delete(context_);
    // The options are process-wide and would otherwise carry over into the next test.
    demo_free_options(&g_demo_options);
  }

  // Runs on the box model (or a mesh when mesh_road) with the options of args.
  int run(std::vector<std::string> args, bool mesh_road = false) {
    parse_options(std::move(args));
    return run_parsed(mesh_road);
  }
  // Separate from run so that a test can act between parsing and running, as the seed test does.
  int run_parsed(bool mesh_road = false) {
    quorvane_cad_t *cad = nullptr;
    if (!mesh_road) {
      EXPECT_EQ(demo_build_cad_model(demo_sample_box(), context_, &cad), 0);
    }
    // On the mesh road the same mesh serves as the run's input and as the fake's result.
    quorvane_mesh_t *input = mesh_road ? fake.result : nullptr;
    // Started after the model is built, so out_ holds the output of the run alone.
    qv_test::OutputCapture capture;
    const int status = demo_run_surface_mesher_with(fake_api, context_, cad, nullptr, input, nullptr);
    out_ = capture.finish();
    if (cad) quorvane_cad_delete(cad);
    return status;
  }
  // A substring search: a leading or trailing newline in line is what ties the match to the start
  // or end of a printed line.
  bool printed(const std::string &line) const { return out_.find(line) != std::string::npos; }

  quorvane_context_t *context_ = nullptr;
  std::string out_;
};

// Triangles of a mesh file read back.
int triangles_in(const std::string &name) {
  quorvane_context_t *c = quorvane_context_new();
  // Stays -1 when the file cannot be read, which no expected count equals.
  int n = -1;
  if (quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c, name.c_str())) {
    // The count alone would miss triangles written with flipped vertex order, so neighbours that
    // disagree in orientation are a failure too.
    EXPECT_EQ(demo_test::check_surface(
                  demo_test::read_surface(m), [](const auto &) { return 0.0; }, 1.0)
                  .misoriented_sides,
              0);
    quorvane_mesh_get_triangle_count(m, &n);
  }
  quorvane_context_delete(c);
  return n;
}

// Without --out the name is the whole input name plus a suffix: part.step gives
// part.step_plexura.mesh, the .step kept. Otherwise the last ending decides, so a.mesh.bdf is
// written as NASTRAN.
TEST_F(DemoRun, OutputNameAndFormatByExtension) {
  EXPECT_EQ(run({"--in", "part.step", "--verbose", "0"}), 0);
  EXPECT_EQ(triangles_in("part.step_plexura.mesh"), 8);
  EXPECT_EQ(fake.params.front(), std::make_pair(std::string("topo_curves"), std::string("0")));
  EXPECT_EQ(fake.inputs, std::vector<std::string>{"cad"});

  EXPECT_EQ(run({"--in", "part.step", "--out", "a.meshb", "--verbose", "0"}), 0);
  EXPECT_EQ(triangles_in("a.meshb"), 8);
  // A text file of this format opens with the word MeshVersionFormatted, so other first bytes show
  // that the binary form was chosen.
  EXPECT_NE(qv_test::read_file("a.meshb").substr(0, 4), "Mesh") << "binary";

  EXPECT_EQ(run({"--in", "part.step", "--out", "a.mesh.bdf", "--verbose", "0"}), 0);
  const std::string bdf = qv_test::read_file("a.mesh.bdf");
  EXPECT_NE(bdf.find("GRID*"), std::string::npos);
  EXPECT_NE(bdf.find("CTRIA3"), std::string::npos);

  // One name for each way to miss: endings are case-sensitive, only the last one counts, and the
  // dot is required.
  for (const char *bad : {"a.MESH", "a.mesh.txt", "abdf"}) {
    // The successful runs above already opened sessions, so the count restarts for the check that
    // none is opened here.
    fake.sessions = 0;
    EXPECT_EQ(run({"--in", "part.step", "--out", bad}), -1) << bad;
    EXPECT_EQ(out_, std::string("qv-demo: the output name ") + bad +
                        " has no mesh ending: .mesh, .meshb or .bdf (NASTRAN) chooses the format\n");
    EXPECT_EQ(fake.sessions, 0);
    EXPECT_NE(access(bad, F_OK), 0);
  }
}

TEST_F(DemoRun, ExistingOutputIsKept) {
  write_text("a.mesh", "keep me");
  // A link to a target that does not exist. A check that follows links would find nothing there,
  // yet the name is taken and must be refused like a file.
  ASSERT_EQ(symlink("nowhere/b.mesh", "b.mesh"), 0);
  for (const char *name : {"a.mesh", "b.mesh"}) {
    EXPECT_EQ(run({"--in", "p.step", "--out", name}), -1);
    EXPECT_EQ(out_, "ERROR : out mesh file " + std::string(name) + " exists (--overwrite_existing_files yes, or -W, replaces it)\n");
  }
  EXPECT_EQ(qv_test::read_file("a.mesh"), "keep me");
  EXPECT_EQ(fake.sessions, 0);
  EXPECT_EQ(run({"--in", "p.step", "--out", "a.mesh", "--overwrite_existing_files", "yes", "--verbose", "0"}),
            0);
  EXPECT_EQ(triangles_in("a.mesh"), 8);
}

TEST_F(DemoRun, StatusLinesAndWhatIsWritten) {
  struct Case {
    int compute;
    const char *line;  // ok, warning, error
    bool written;
  };
  // Statuses 0 and 1 write the mesh and negative ones do not. Status 3 is the odd case: it is
  // counted as a warning, but nothing is written and the process exit status is 1.
  const Case cases[] = {{0, "ok.count = 1", true},
                        {1, "warning.count = 1", true},
                        {-1, "error.count = 1", false},
                        {-5, "error.count = 1", false},
                        {3, "warning.count = 1", false}};
  int k = 0;
  for (const Case &c : cases) {
    fake.compute_status = c.compute;
    // A fresh name for each case (s0.mesh, s1.mesh and so on): a file left by an earlier case
    // would be refused as existing and would also mislead the access check.
    const std::string out = "s" + std::to_string(k++) + ".mesh";
    EXPECT_EQ(run({"--in", "p.step", "--out", out, "--valid", "--verbose", "0"}), c.compute);
    EXPECT_TRUE(printed(std::string("VALID.Plexura.status_") + c.line)) << out_;
    EXPECT_EQ(access(out.c_str(), F_OK) == 0, c.written) << c.compute;
    // Both counts run over all cases so far, so a session leaked by any status shows up.
    EXPECT_EQ(fake.sessions, fake.deleted);
  }
  EXPECT_EQ(demo_exit_status(0), 0);
  EXPECT_EQ(demo_exit_status(1), 2);  // written with warnings
  EXPECT_EQ(demo_exit_status(-1), 1);
  EXPECT_EQ(demo_exit_status(3), 1);
}

TEST_F(DemoRun, FailedWriteAndFailedQueryAreFailures) {
  EXPECT_EQ(run({"--in", "p.step", "--out", "missing/a.mesh", "--verbose", "0"}), -1);
  EXPECT_TRUE(printed("ERROR : cannot write out mesh file missing/a.mesh: the folder missing does not exist\n"))
      << out_;
  EXPECT_EQ(run({"--in", "p.step", "--out", "missing/a.bdf", "--verbose", "0"}), -1);
  EXPECT_EQ(fake.lent, fake.regained);

  fake.compute_status = 1;
  fake.failing_query_vertex = 3;
  fake.queries = 0;
  EXPECT_EQ(run({"--in", "p.step", "--out", "q.mesh", "--verbose", "0"}), -1);
  // Vertices 1 and 2 answer and 3 fails, and the run stops asking there. The failure also replaces
  // the mesher's own status 1 with -1.
  EXPECT_EQ(fake.queries, 3);

  fake.failing_query_vertex = 0;
  fake.queries = 0;
  EXPECT_EQ(run({"--in", "p.step", "--out", "r.mesh", "--verbose", "0"}), 1);
  // One query for each vertex of the octahedron; with none failing, the mesher's status 1 comes
  // back unchanged.
  EXPECT_EQ(fake.queries, 6);

  // The mesher reports success but hands out no mesh, which must still end as a failure.
  fake.result = nullptr;
  fake.compute_status = 0;
  EXPECT_EQ(run({"--in", "p.step", "--out", "n.mesh", "--verbose", "0"}), -1);
  EXPECT_TRUE(printed("ERROR : no mesh to write in n.mesh\n")) << out_;
}

// The output is judged before any meshing, with the reason, and a refused
// one leaves nothing. A pipe is refused without being opened (opening one
// for writing waits for a reader: the run would hang).
TEST_F(DemoRun, OutputCheckedBeforeMeshing) {
  // A regular file used below as if it were a folder in the path.
  write_text("plain", "a file, not a folder");
  ASSERT_EQ(mkdir("folder.mesh", 0755), 0);
  ASSERT_EQ(mkfifo("pipe.mesh", 0600), 0);
  const std::pair<const char *, const char *> cases[] = {
      {"plain/a.mesh", "a part of the path plain is not a folder"},
      {"missing/a.bdf", "the folder missing does not exist"},
      {"folder.mesh", "it is a folder"},
      {"pipe.mesh", "it is not a regular file (a device, a pipe or a socket)"}};
  for (const auto &[name, reason] : cases) {
    fake.sessions = 0;
    // Overwriting is allowed so that the folder and the pipe, which exist, are not turned away by
    // the existing-file check and the reason under test is the one printed.
    EXPECT_EQ(run({"--in", "p.step", "--out", name, "--overwrite_existing_files", "yes", "--verbose", "0"}),
              -1);
    EXPECT_EQ(out_, "ERROR : cannot write out mesh file " + std::string(name) + ": " + reason + "\n");
    EXPECT_EQ(fake.sessions, 0) << name;
  }
  EXPECT_NE(access("plain/a.mesh", F_OK), 0);
}

// A run whose every face failed, whose mesh holds no element, or that lost
// a periodicity it was asked for writes nothing and fails.
TEST_F(DemoRun, EmptyOrUnfaithfulResultsFail) {
  // Status 1 normally leads to a written file, so the refusals below come from the messages and
  // not from the status.
  fake.compute_status = 1;
  fake.messages = {{3008001, {1}}, {3008001, {2}}, {3008001, {3}},
                   {3008001, {4}}, {3008001, {5}}, {3008001, {6}}};
  EXPECT_EQ(run({"--in", "p.step", "--out", "none.mesh", "--valid", "--verbose", "0"}), -1);
  EXPECT_TRUE(printed("VALID.unmeshed.cad_face.count = 6\n")) << out_;
  EXPECT_TRUE(printed("ERROR : no face could be meshed: nothing written\n")) << out_;
  EXPECT_NE(access("none.mesh", F_OK), 0);

  // The integers are the periodicity's number, then two lists, each led by its length: 1, then one
  // face (3), then one face (4), which is printed as faces 3 onto 4.
  fake.messages = {{3008005, {1, 1, 3, 1, 4}}};
  EXPECT_EQ(run({"--in", "p.step", "--out", "per.mesh", "--verbose", "0"}), -1);
  EXPECT_TRUE(printed("qv-demo: face periodicity #1 (faces 3 onto 4) cannot be respected: nothing written\n"))
      << out_;
  EXPECT_NE(access("per.mesh", F_OK), 0);

  fake.messages.clear();
  fake.compute_status = 0;
  // A mesh without vertices or triangles; on the mesh road it becomes the input as well.
  fake.result = demo_test::make_mesh(context_, {});
  for (bool mesh_road : {false, true}) {
    EXPECT_EQ(run({"--in", "p.step", "--out", "empty.mesh", "--verbose", "0"}, mesh_road), -1);
    EXPECT_TRUE(printed("ERROR : the mesh holds no element: nothing written in empty.mesh\n")) << out_;
    EXPECT_NE(access("empty.mesh", F_OK), 0);
    EXPECT_EQ(fake.lent, fake.regained);
  }
}

TEST_F(DemoRun, ValidLinesCountFacesSeedAndTimes) {
  // Face 2 is reported twice, face 5 once.
  fake.messages = {{3008001, {2}}, {3008001, {5}}, {3008001, {2}}};
  parse_options({"--in", "p.step", "--valid", "--verbose", "0", "--random_seed", "17"});
  // Must come after parsing, which fills the options it reads, and before the run, which prints
  // the seed.
  demo_seed_random(&g_demo_options);
  EXPECT_EQ(g_demo_options.seed_used, 17);
  EXPECT_EQ(run_parsed(), 0);
  // Edges are counted once per face that uses them: 6 faces with 4 sides each give 24, though a
  // box has 12 distinct edges.
  EXPECT_TRUE(
      printed("\nVALID.import.cad_face.count = 6\nVALID.import.cad_edge.count = 24\n"
              "VALID.import.cad_wire.count = 0\n"))
      << out_;
  EXPECT_TRUE(printed("Face 2 cannot be meshed\nQVMESSAGE 3008001 1 2 0\n"));
  // Distinct faces are counted, not messages: three reports name faces 2 and 5, so 2 are unmeshed
  // and 6 - 2 = 4 are meshed.
  EXPECT_TRUE(printed("\nVALID.meshed.cad_face.count = 4\nVALID.unmeshed.cad_face.count = 2\n")) << out_;
  EXPECT_TRUE(printed("VALID.qv-demo.seed = 17\nVALID.total_process.time = ")) << out_;
  EXPECT_TRUE(printed("\nVALID.cad_import.time = ")) << out_;
  EXPECT_TRUE(printed("\nVALID.plexura_meshing.time = ")) << out_;
}

TEST_F(DemoRun, QuietRunWritesOnlyWarningsAndTheFinalLine) {
  // Code 0 prints nothing in a quiet run, 3008003 has its own line, and 1234, a positive code
  // without one, falls back to the prefixed text.
  fake.messages = {{0, {}}, {3008003, {4}}, {1234, {}}};
  EXPECT_EQ(run({"--in", "p.step", "--verbose", "0"}), 0);
  EXPECT_EQ(out_,
            "Face 4 was optimized out\nQV-Plexura message : fake\nWrote p.step_plexura.mesh: 8 triangles\n");
}

TEST_F(DemoRun, VerboseRunNamesItsSteps) {
  EXPECT_EQ(run({"--in", "p.step"}), 0);
  for (const char *line : {"Setting plexura parameters...\n\n", "Meshing...\n", "Exporting mesh...\n",
                           "\nEnd of Surface Mesh generation (6 faces)\n",
                           "Total time : ", "      cad import : ", "      cleaning + meshing : "})
    EXPECT_TRUE(printed(line)) << line << " in " << out_;
  // Guards the printed times and statistics against a value that was never computed.
  EXPECT_EQ(out_.find("nan"), std::string::npos);
  // The statistics report reaches the callback as context messages.
  EXPECT_TRUE(printed("QV-Plexura message : ")) << out_;
}

TEST_F(DemoRun, StopsBeforeTheSession) {
  EXPECT_EQ(run({"--in", "p.step", "--periodicity", "missing.txt"}), -1);
  EXPECT_EQ(out_, "Issue in periodicity specification reading\n");
  // A list that declares zero entries is valid, unlike a file that cannot be read, so this run
  // goes through to the mesher.
  write_text("empty-list.txt", "0\n");
  EXPECT_EQ(run({"--in", "p.step", "--periodicity", "empty-list.txt", "--verbose", "0", "--out", "e.mesh"}),
            0);

  parse_options({"--in", "p.step", "--valid"});
  // A model with no face at all. The run is called directly because run_parsed would build the
  // box.
  quorvane_cad_t *empty = quorvane_cad_new(context_);
  qv_test::OutputCapture capture;
  EXPECT_EQ(demo_run_surface_mesher_with(fake_api, context_, empty, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(
      capture.finish(),
      "\nVALID.import.cad_face.count = 0\nVALID.import.cad_edge.count = 0\nVALID.import.cad_wire.count = 0\n"
      "The CAD is empty. Stop the process\n");
  EXPECT_EQ(fake.sessions, 1) << "only the run with an empty periodicity list made one";
}

TEST_F(DemoRun, InputsOfEachRoad) {
  EXPECT_EQ(run({"--in", "p.step", "--use_dcad", "1", "--random_seed", "3", "--verbose", "0"}), 0);
  EXPECT_EQ(fake.inputs, std::vector<std::string>{"dcad"});
  // Compare the pointer only: the object is already gone and must not be read.
  EXPECT_NE(fake.dcad, nullptr);  // made and deleted by the run

  // Both runs share one fake, so the first run's entries are dropped before the second is checked.
  fake.inputs.clear();
  fake.params.clear();
  EXPECT_EQ(run({"--in", "p.mesh", "--out", "m.mesh", "--verbose", "0"}, true), 0);
  EXPECT_EQ(fake.inputs, std::vector<std::string>{"mesh"});
  EXPECT_EQ(fake.params.back(), std::make_pair(std::string("process_3d_topology"), std::string("no")));
}

TEST_F(DemoRun, CallbackLeftWithoutRunData) {
  EXPECT_EQ(run({"--in", "p.step", "--verbose", "0"}), 0);
  quorvane_message_callback_t callback = nullptr;
  // Starts out non-null, so the null found below must have been stored by the getter.
  void *user_data = &fake;
  quorvane_context_get_message_callback(context_, &callback, &user_data);
  EXPECT_EQ(callback, demo_message_callback);
  // The context outlives the run, so a message sent later reaches the callback with null instead
  // of a pointer into a finished run.
  EXPECT_EQ(user_data, nullptr);
}

TEST(DemoMeshRoad, FailuresAreReported) {
  demo_test::parse_options({"--in", "x.mesh", "--verbose", "0"});
  // The octahedron becomes a model and is remeshed; a missing file and a
  // size map of the wrong vertex count fail.
  quorvane_context_t *c = quorvane_context_new();
  quorvane_mesh_t *m = demo_test::make_mesh(c, octahedron());
  ASSERT_EQ(quorvane_mesh_write_mesh(m, "octahedron.mesh"), 0);
  quorvane_context_delete(c);
  // Two values, while the octahedron has 6 vertices.
  write_text("bad.sol", "MeshVersionFormatted 2\nDimension 3\nSolAtVertices\n2\n1 1\n0.1\n0.2\nEnd\n");
  qv_test::OutputCapture capture;
  EXPECT_EQ(demo_mesh_discrete_input("octahedron.mesh", nullptr), 0);
  EXPECT_EQ(demo_mesh_discrete_input("missing.mesh", nullptr), -1);
  EXPECT_EQ(demo_mesh_discrete_input("octahedron.mesh", "bad.sol"), -1);
  capture.finish();
  // No fixture here, so the test frees the process-wide options itself.
  demo_free_options(&g_demo_options);
}

// ---------------------------------------------------------------------------
// Message callback

struct CallbackCall {
  int status;
  std::string out;
};

// Delivers one message straight to the callback, with no run around it. Empty integers or reals
// are not attached at all, which is how the tests produce a message that lacks the data its code
// needs.
CallbackCall deliver(int code, std::vector<int> integers, std::vector<double> reals = {},
                     void *user_data = nullptr, const char *text = "the text\n") {
  quorvane_context_t *c = quorvane_context_new();
  quorvane_message_t *m = quorvane_message_new(c, code, text, "QV-Plexura");
  if (!integers.empty())
    quorvane_message_set_integer_data(m, integers.data(), static_cast<int>(integers.size()));
  if (!reals.empty()) quorvane_message_set_real_data(m, reals.data(), static_cast<int>(reals.size()));
  qv_test::OutputCapture capture;
  const int status = demo_message_callback(m, user_data);
  // Members of a braced list are evaluated in order, and the callback has already returned, so
  // finish sees all of its output.
  CallbackCall r{status, capture.finish()};
  quorvane_message_delete(m);
  quorvane_context_delete(c);
  return r;
}

struct LineCase {
  int code;
  const char *line;
};

// Found by the test framework through the argument's type; a failing case is then reported by its
// code.
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.code; }

class DemoCallbackLine : public testing::TestWithParam<LineCase> {};

TEST_P(DemoCallbackLine, OneLinePerCode) {
  // Quiet on purpose: these lines must appear even with verbose at 0.
  g_demo_options.verbose = 0;
  // Two integers, so that a line built from the wrong one would show 99 instead of 7.
  const CallbackCall r = deliver(GetParam().code, {7, 99});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, GetParam().line);
  // The id is read from the data: none is a failed read, and nothing shown.
  const CallbackCall bare = deliver(GetParam().code, {});
  EXPECT_NE(bare.status, 0);
  EXPECT_EQ(bare.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, DemoCallbackLine,
    testing::Values(
        LineCase{3005341, "Face 7 contains some adjacent and very close CAD edges\n"},
        LineCase{3008001, "Face 7 cannot be meshed\n"},
        LineCase{3008002, "Face 7 was removed because of an unrecovable definition\n"},
        LineCase{3008003, "Face 7 was optimized out\n"},
        LineCase{3008004, "The required discretization of the CAD edge with id : 7 cannot be respected\n"},
        LineCase{3008041, "A tiny CAD edge on face with id 7 has been removed\n"},
        LineCase{3008042,
                 "A tiny CAD edge on face with id 7 was left in the CAD as a results of the specified "
                 "options\n"}),
    [](const auto &case_info) { return std::to_string(case_info.param.code); });

TEST(DemoCallback, ProgressFollowsVerboseWarningsAndErrorsDoNot) {
  g_demo_options.verbose = 1;
  EXPECT_EQ(deliver(3009001, {}, {42.0}).out, "the text\n");
  EXPECT_EQ(deliver(17, {}).out, "QV-Plexura message : the text\n");
  // The percentage travels in the real data; without it the callback fails before it prints even
  // the text.
  const CallbackCall no_percentage = deliver(3009001, {});
  EXPECT_NE(no_percentage.status, 0);
  EXPECT_EQ(no_percentage.out, "");
  g_demo_options.verbose = 0;
  EXPECT_EQ(deliver(3009001, {}, {42.0}).out, "");
  // A warning or a failure says why even in a quiet run.
  EXPECT_EQ(deliver(17, {}).out, "QV-Plexura message : the text\n");
  EXPECT_EQ(deliver(-3000001, {}).out, "QV-Plexura message : the text\n");
}

TEST(DemoCallback, PeriodicityReports) {
  // Held for the run's one line of failure, not said as they come.
  EXPECT_EQ(deliver(3008005, {4, 2, 11, 12, 1, 21}).out, "");
  // Two lists of length 0 are well formed and show up as "none" on both sides.
  EXPECT_EQ(deliver(3008006, {5, 0, 0}).out, "");
  EXPECT_EQ(demo_periodicity_failures(), "face periodicity #4 (faces 11 12 onto 21), edge periodicity #5 (edges none onto none)");
  // Lengths that run past the data are refused before anything is shown.
  for (const std::vector<int> &bad :
       {std::vector<int>{4, 9, 11}, {4, 1, 11, 3, 21}, {4, -1, 11, 1, 21}, {4, 1, 11, -2}, {4}}) {
    // The bad lists, in turn: 9 faces claimed with one present, 3 claimed in the second list with
    // one present, a negative first length, a negative second length, and no length at all.
    const CallbackCall r = deliver(3008005, bad);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
  }
}

TEST(DemoCallback, UnmeshedFacesGrowTheSet) {
  // Passed as the callback's user data, where the ids of unmeshed faces are collected.
  qv::int_set set{};
  ASSERT_EQ(qv::int_set_init(&set, 2, 2), 0);
  // The second round repeats the same 100 ids, so the count must stay at 100.
  for (int round = 0; round < 2; ++round)
    for (int id = 1; id <= 100; ++id) EXPECT_EQ(deliver(3008001, {id * 7}, {}, &set).status, 0);
  EXPECT_EQ(set.count, 100);
  // The last step adds a third of 86, rounded down: 86 + 28 = 114.
  EXPECT_EQ(set.capacity, 114);  // 2, 23, 44, 65, 86, then a third more
  for (int id = 1; id <= 100; ++id) EXPECT_NE(qv::int_set_find(&set, id * 7), 0);
  // Full again: a growth that fails is the callback's answer.
  while (set.count < set.capacity) deliver(3008001, {1000 + set.count}, {}, &set);
  // Built by hand instead of through deliver, whose own allocations would meet the forced failure
  // before the callback did.
  quorvane_context_t *c = quorvane_context_new();
  quorvane_message_t *m = quorvane_message_new(c, 3008001, "", "QV-Plexura");
  // Not yet in the set, which holds multiples of 7 up to 700 and the fillers 1100 to 1113. A known
  // id would need no room and so no growth.
  const int id = 5000;
  quorvane_message_set_integer_data(m, &id, 1);
  qv_test::OutputCapture capture;
  // Armed only once the message and the capture exist, so the first allocation to fail is the one
  // made inside the callback.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(demo_message_callback(m, &set), -5);
  // Switched off before finish, which has to allocate the string it returns.
  qv_test::fail_allocation_after(-1);
  capture.finish();
  quorvane_message_delete(m);
  quorvane_context_delete(c);
  qv::int_set_release(&set);
}

}  // namespace
