// The generation loop on fake stages: the pass rule, progress, failure
// reports, the interrupt query, vertex compaction and the debug dump.

#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/kernel/generation/pxr_generation.h"
#include "testing/message_recorder.h"
#include "quorvane/mesh_file.h"
#include "common/support/qv_memory.h"

namespace {

// What the fake stages do; one script per test.
struct Script {
  // Entries read "stage.pass", such as "faces.2", in the order the loop made the calls. The
  // release stage is logged as a bare "release", so count() does not find it.
  std::vector<std::string> calls;
  const char *failing = nullptr;  // the stage that fails
  // Takes effect only once failing is set. Passes count from 1, so the default hits the first call
  // of the named stage.
  int failing_pass = 1;
  int status = -7;
  // The default 0 matches no pass, as the loop numbers them from 1.
  int face_failure_pass = 0;  // the pass in which a face cannot be meshed
  bool report_progress = false;

  // The stages are plain functions that receive a model and no user data, so they reach the
  // running test's script through this pointer. SetUp sets it and TearDown clears it; a stage
  // called outside that span would dereference null.
  static inline Script *current = nullptr;

  // Logs the call before deciding whether to fail, so a failing stage still shows up in calls and
  // in count().
  static int run(pxr_process_cad *model, const char *name) {
    Script &s = *current;
    plexura_process *process = model->process;
    s.calls.push_back(std::string(name) + "." + std::to_string(process->pass));
    // The null test has to come first, because a std::string cannot be built from a null pointer.
    if (s.failing && std::string(s.failing) == name && process->pass == s.failing_pass) return s.status;
    return 0;
  }
  static int lineic(pxr_process_cad *m) { return run(m, "lineic"); }
  static int faces(pxr_process_cad *m) {
    // One step per face in each pass, made before the stage's result is known. With 200 faces and
    // one pass that is 200 steps.
    if (current->report_progress)
      for (int i = 0; i < m->face_count; ++i) pxr_gen_progress_step(m->process);
    // Sets the flag but still returns 0 unless the script also fails this stage. The loop can then
    // learn of the bad face from the model's flags alone, not from a status.
    if (m->process->pass == current->face_failure_pass) m->flags |= kPxrCadFaceFailed;
    return run(m, "faces");
  }
  static int old_faces(pxr_process_cad *m) { return run(m, "old_faces"); }
  static int maps(pxr_process_cad *m) { return run(m, "maps"); }
  static int gradation(pxr_process_cad *m) { return run(m, "gradation"); }
  static void release(xow *) { current->calls.push_back("release"); }
};

// The initialisers are positional: each function must stand at the place of the stage it fakes,
// and swapping two of them would compile without a complaint.
constexpr pxr_generation_stages kFakeStages = {Script::lineic, Script::faces,     Script::old_faces,
                                               Script::maps,   Script::gradation, Script::release};

// Owns a context and a process whose stages are the fakes above. A test adjusts script and
// settings, runs the loop once, then reads script.calls and the recorder.
struct GenerationTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  plexura_process *process = nullptr;
  qv_test::MessageRecorder recorder;
  Script script;

  void SetUp() override {
    Script::current = &script;
    context = quorvane_context_new();
    // Some tests look at messages[0] or expect an empty recorder, so no output but that of the
    // code under test may land there.
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    process = plexura_process_new(context);
    ASSERT_NE(process, nullptr);
    // The recorder is installed on the context. With no callback on the process itself, the
    // messages of the loop are looked for there.
    plexura_process_set_message_callback(process, nullptr, nullptr);
    process->positive_code_offset = kPxrCodeOffset;
    process->negative_code_offset = -kPxrCodeOffset;
    process->stages = &kFakeStages;
    process->flags |= kPxrProcessFaceMesher;
    // The progress tests rest on these values: with the start left alone, progress runs from 0 to
    // 95 percent.
    process->progress_end = process->progress_span = 95;
    process->settings->gradation_iterations = 2;
  }
  void TearDown() override {
    // The process was created from the context, so it goes first.
    plexura_process_delete(process);
    quorvane_context_delete(context);
    Script::current = nullptr;
  }
  // Gives the model n faces, all marked for meshing. The previous array pointer is overwritten
  // without being freed, so call this once per process.
  void set_faces(int n) {
    pxr_process_cad &cs = *process->cad_state;
    cs.faces = qv::alloc_array<pxr_face>(n);
    cs.face_count = n;
    for (int i = 0; i < n; ++i) cs.faces[i].flags = kPxrFaceToMesh;
  }
  // Calls to one stage over all passes. Searching at position 0 only keeps "faces" from matching
  // "old_faces.1", and the dot ends the stage's name.
  int count(const std::string &stage) const {
    int n = 0;
    for (const std::string &c : script.calls) n += c.rfind(stage + ".", 0) == 0;
    return n;
  }
  // Keeps the progress messages, picked by their code, so that failure reports in the same
  // recorder do not disturb the counts.
  std::vector<qv_test::RecordedMessage> progress() const {
    std::vector<qv_test::RecordedMessage> out;
    for (const auto &m : recorder.messages)
      if (m.code == 3009001) out.push_back(m);
    return out;
  }
};

// Settings for one run and what it must leave behind. passes counts the stage runs while
// final_pass is the counter's value afterwards, and the two can differ: without gradation and with
// 2 iterations, one pass runs but the counter ends at 2.
struct PassCase {
  const char *name;
  double gradation, volume_gradation;
  int iterations;
  int passes, gradations, final_pass;
  // Expected progress steps divided by the number of faces: 3 for three passes, so 4 faces give
  // 12.
  double steps_per_face;
};

class PassRule : public GenerationTest, public ::testing::WithParamInterface<PassCase> {};

// The rule under test: one pass, plus one for each iteration if either gradation setting is on.
// Gradation runs between passes, so 2 iterations give 3 passes and 2 gradations. Zero or negative
// iterations leave a single pass.
TEST_P(PassRule, PassesAndGradations) {
  const PassCase &c = GetParam();
  set_faces(4);
  process->settings->gradation = c.gradation;
  process->settings->volume_gradation = c.volume_gradation;
  process->settings->gradation_iterations = c.iterations;
  EXPECT_EQ(pxr_generation_loop(process), 0);
  EXPECT_EQ(count("lineic"), c.passes);
  EXPECT_EQ(count("faces"), c.passes);
  EXPECT_EQ(count("maps"), c.passes);
  EXPECT_EQ(count("gradation"), c.gradations);
  // SetUp turns the face mesher flag on, which selects the faces stage in place of old_faces.
  EXPECT_EQ(count("old_faces"), 0);
  EXPECT_EQ(process->pass, c.final_pass);
  EXPECT_DOUBLE_EQ(process->progress_steps, 4 * c.steps_per_face);
  // Every pass ends with the marks cleared and the faces flagged meshed.
  EXPECT_EQ(process->cad_state->faces[0].flags & kPxrFaceToMesh, 0u);
  EXPECT_NE(process->cad_state->flags & kPxrCadFacesMeshed, 0u);
  ASSERT_NE(process->edge_mesher, nullptr);
  EXPECT_NE(process->edge_mesher->flags & kDcmConfigured, 0);
  EXPECT_EQ(process->edge_mesher->element_type, process->element_kind);
}

INSTANTIATE_TEST_SUITE_P(Cases, PassRule,
                         ::testing::Values(PassCase{"no_gradation", 0, 0, 2, 1, 0, 2, 1},
                                           PassCase{"gradation", 1.5, 0, 2, 3, 2, 3, 3},
                                           PassCase{"volume_gradation", 0, 1.2, 2, 3, 2, 3, 3},
                                           PassCase{"no_iteration", 1.5, 0, 0, 1, 0, 1, 1},
                                           PassCase{"negative_iterations", 1.5, 0, -1, 1, 0, 1, 1}),
                         [](const ::testing::TestParamInfo<PassCase> &c) { return std::string(c.param.name); });

// The flag alone decides which of the two face stages runs. The last call must be release, so
// nothing may use the stages' data after it.
TEST_F(GenerationTest, DeprecatedFaceLoopWithoutTheFaceMesher) {
  set_faces(1);
  process->flags &= ~kPxrProcessFaceMesher;
  EXPECT_EQ(pxr_generation_loop(process), 0);
  EXPECT_EQ(count("old_faces"), 1);
  EXPECT_EQ(count("faces"), 0);
  EXPECT_EQ(script.calls.back(), "release");
}

// 95 points over 200 faces make 0.475 per step, so several steps share a whole percentage. One
// message per new whole value, plus the opening 0, gives 96, and message i carries exactly i.
TEST_F(GenerationTest, ProgressInWholePercentages) {
  set_faces(200);
  script.report_progress = true;
  EXPECT_EQ(pxr_generation_loop(process), 0);
  const auto p = progress();
  ASSERT_EQ(p.size(), 96u);
  EXPECT_EQ(p[0].description, "Progress : 0.00%\n");
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].sender, "Plexura");
    ASSERT_EQ(p[i].reals.size(), 1u);
    EXPECT_TRUE(p[i].integers.empty());
    EXPECT_DOUBLE_EQ(p[i].reals[0], static_cast<double>(i)) << i;
  }
  EXPECT_EQ(p.back().description, "Progress : 95.00%\n");
}

// Each of the 3 faces is worth 89 / 3 = 29.67 points. The first brings progress to 35.67, reported
// as 35, hence 6 + 29. The last reaches the full 6 + 89 = 95. With the opening message that makes
// 4.
TEST_F(GenerationTest, ProgressStartsAfterThePreprocessor) {
  set_faces(3);
  process->progress_start = 6;
  process->progress_span = 89;
  script.report_progress = true;
  EXPECT_EQ(pxr_generation_loop(process), 0);
  const auto p = progress();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].description, "Progress : 6.00%\n");
  EXPECT_DOUBLE_EQ(p[1].reals[0], 6 + 29);
  EXPECT_DOUBLE_EQ(p[3].reals[0], 6 + 89);
}

// With no steps to take, just the opening progress message appears, and the stages still get their
// one pass.
TEST_F(GenerationTest, ModelWithoutFacesStillRunsItsStages) {
  EXPECT_EQ(pxr_generation_loop(process), 0);
  EXPECT_EQ(progress().size(), 1u);
  EXPECT_EQ(count("lineic"), 1);
  EXPECT_EQ(count("maps"), 1);
}

// A stage, the pass in which it fails, and the text that must be the last message. Passes 2 and 3
// exist only with a gradation set, which is why those rows carry 1.5.
struct FailureCase {
  const char *name;
  const char *stage;
  int pass;
  double gradation;
  const char *text;
};

class StageFailure : public GenerationTest, public ::testing::WithParamInterface<FailureCase> {};

// The stage's own status, -7 by default in Script, must come back unchanged, and the pass counter
// must stay at the pass that failed.
TEST_P(StageFailure, ReportedWithTheStagesStatus) {
  const FailureCase &c = GetParam();
  set_faces(2);
  process->settings->gradation = c.gradation;
  script.failing = c.stage;
  script.failing_pass = c.pass;
  EXPECT_EQ(pxr_generation_loop(process), -7);
  ASSERT_FALSE(recorder.messages.empty());
  EXPECT_EQ(recorder.messages.back().description, c.text);
  EXPECT_EQ(recorder.messages.back().code, 0);
  EXPECT_EQ(recorder.messages.back().sender, "Plexura");
  EXPECT_EQ(process->pass, c.pass);
}

// The line map text carries a number, which is 1 in the first-pass row and 2 in the second-pass
// row.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageFailure,
    ::testing::Values(FailureCase{"lineic", "lineic", 1, 0, "Failure in the lineic mesh generation\n"},
                      FailureCase{"faces", "faces", 1, 0, "Failure in the surface mesh generation\n"},
                      FailureCase{"maps", "maps", 1, 0, "Failure in computing line maps (1)\n"},
                      FailureCase{"maps_second_pass", "maps", 2, 1.5, "Failure in computing line maps (2)\n"},
                      FailureCase{"gradation", "gradation", 2, 1.5, "Failure in gradation of the mesh\n"},
                      FailureCase{"lineic_third_pass", "lineic", 3, 1.5,
                                  "Failure in the lineic mesh generation\n"}),
    [](const ::testing::TestParamInfo<FailureCase> &c) { return std::string(c.param.name); });

// failing_pass keeps its default of 1. Gradation still belongs to the pass it follows, so the
// counter must not have moved on to 2 when it fails.
TEST_F(GenerationTest, GradationFailureInTheFirstPass) {
  set_faces(1);
  process->settings->gradation = 1.5;
  script.failing = "gradation";
  EXPECT_EQ(pxr_generation_loop(process), -7);
  EXPECT_EQ(recorder.messages.back().description, "Failure in gradation of the mesh\n");
  EXPECT_EQ(process->pass, 1);
}

// A face that cannot be meshed does not stop the loop: all 3 passes run. The result is 1 although
// passes 2 and 3 are good and no stage returned an error, so the failure has to be remembered from
// pass 1.
TEST_F(GenerationTest, FaceFailedInTheFirstPassOnly) {
  set_faces(2);
  process->settings->gradation = 1.5;
  script.face_failure_pass = 1;
  EXPECT_EQ(pxr_generation_loop(process), 1);
  EXPECT_EQ(count("faces"), 3);
}

TEST_F(GenerationTest, EdgeMesherCreationFailureWithoutMessage) {
  set_faces(1);
  // 0 makes the very first allocation fail, and that is the edge mesher's. -1 switches the hook
  // off again, before the checks.
  qv_test::fail_allocation_after(0);
  const int status = pxr_generation_loop(process);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_TRUE(script.calls.empty());
  EXPECT_EQ(process->edge_mesher, nullptr);
}

// Unlike the edge mesher, the message buffer is not vital: its loss is reported with code -1 and
// the run still succeeds. The text is compared literally, spelling included.
TEST_F(GenerationTest, ProgressBufferFailureIsReportedAndTheLoopGoesOn) {
  set_faces(1);
  qv_test::fail_allocation_after(1);  // the edge mesher, then the buffer
  const int status = pxr_generation_loop(process);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(recorder.messages.empty());
  EXPECT_EQ(recorder.messages[0].code, -1);
  EXPECT_EQ(recorder.messages[0].description, "Unable to allocate memmory for message output !\n");
  EXPECT_EQ(count("lineic"), 1);
}

TEST_F(GenerationTest, LibraryGradationRunsBetweenThePasses) {
  set_faces(1);
  process->settings->gradation = 1.5;
  // Set by hand beside gradation, since the real gradation stage runs here; the two values must
  // agree.
  process->settings->log_gradation = std::log(1.5);
  // Static because the process keeps a pointer to the table, and TearDown deletes the process
  // after this function has returned.
  static constexpr pxr_generation_stages kLibraryGradation = {Script::lineic, Script::faces,  Script::old_faces,
                                                              Script::maps,   pxr_gradation, Script::release};
  process->stages = &kLibraryGradation;
  EXPECT_EQ(pxr_generation_loop(process), 0);
  EXPECT_EQ(count("lineic"), 3);
  EXPECT_EQ(process->pass, 3);
}

// What the callback returns and writes, and the answer pxr_gen_interrupted must give.
struct InterruptCase {
  bool installed;
  int returned;
  int flag;
  int expected;
};

// Writes the flag even when it returns an error, so the test can tell that an error makes the flag
// be ignored.
int interrupt_callback(int *flag, void *data) {
  const auto *c = static_cast<const InterruptCase *>(data);
  *flag = c->flag;
  return c->returned;
}

// An interrupt needs all three: a callback, a return of 0 and a nonzero flag. The answer is
// normalised, so a flag of 7 also gives 1.
TEST_F(GenerationTest, InterruptTruthTable) {
  const InterruptCase cases[] = {{false, 0, 1, 0}, {true, 0, 0, 0}, {true, 0, 1, 1}, {true, 0, 7, 1},
                                 {true, -1, 1, 0}, {true, 3, 0, 0}};
  for (const InterruptCase &c : cases) {
    // The callback data is a plain void pointer, hence the const_cast; the callback only reads
    // through it. c refers to an element of the array, so the pointer outlives the call.
    plexura_process_set_interrupt_callback(process, c.installed ? interrupt_callback : nullptr,
                                           const_cast<InterruptCase *>(&c));
    EXPECT_EQ(pxr_gen_interrupted(process), c.expected) << c.installed << c.returned << c.flag;
  }
}

// ---- Vertex compaction ----

// A model whose vertex v sits at (v, 10 v, 0) with size v and prescribed
// flag v % 2; faces, lines, a polygonal face and a wire reference some of
// them.
struct CompactionTest : GenerationTest {
  // The references as build() made them. As vertex v starts with x = v, these old numbers are also
  // the coordinates to look for after compaction.
  std::vector<std::vector<int>> before;

  // Needs at least 13 vertices, since the face's map names vertex 12. Each kind of reference the
  // compaction must renumber occurs once, and vertex 5 is shared by three of them.
  void build(int vertices) {
    pxr_process_cad &cs = *process->cad_state;
    ASSERT_EQ(pxr_vertices_resize(&cs, vertices), 0);
    cs.vertex_used = vertices;
    for (int v = 0; v < vertices; ++v) {
      // Three coordinates and nine metric values per vertex; the first metric value alone is used
      // as the marker.
      cs.vertex_xyz[3 * v] = v;
      cs.vertex_xyz[3 * v + 1] = 10 * v;
      cs.vertex_metrics[9 * v] = static_cast<float>(v);
      pxr_vertex_prescribed(&cs, v) = v % 2;
    }
    set_faces(2);
    pxr_face &f = cs.faces[0];
    f.uvmesh = qv::alloc_array<pxr_uvmesh>(1);
    f.uvmesh->point_count = 3;
    ASSERT_EQ(pxr_face_local_map_resize(&f, 3), 0);
    f.local_map_used = 3;
    f.local_map[0] = 12, f.local_map[1] = 5, f.local_map[2] = 7;
    pxr_face &g = cs.faces[1];
    g.edges = qv::alloc_array<pxr_face_edge>(1);
    g.edge_count = 1;
    g.edges[0].vertex_ids = qv::alloc_array<int>(2);
    g.edges[0].line_vertex_count = 2;
    g.edges[0].vertex_ids[0] = 5, g.edges[0].vertex_ids[1] = 8;
    cs.polygonal_faces = qv::alloc_array<pxr_polygonal_face>(1);
    cs.polygonal_face_count = 1;
    cs.polygonal_faces[0].side_count = 3;
    cs.polygonal_faces[0].vertices[0] = 9, cs.polygonal_faces[0].vertices[1] = 5,
    cs.polygonal_faces[0].vertices[2] = 2;
    cs.wires = qv::alloc_array<pxr_wire>(1);
    cs.wire_count = 1;
    cs.wires[0].vertex_ids = qv::alloc_array<int>(2);
    cs.wires[0].line_vertex_count = 2;
    cs.wires[0].vertex_ids[0] = 4, cs.wires[0].vertex_ids[1] = 11;
    // Must stay last: references() reads all four holders, which have to be filled by then.
    before = references();
  }
  // Rows in a fixed order: face map, face edge, polygonal face, wire. expect_same_data() compares
  // by position, so both snapshots must use it.
  std::vector<std::vector<int>> references() {
    const pxr_process_cad &cs = *process->cad_state;
    const pxr_face &f = cs.faces[0];
    const pxr_face_edge &e = cs.faces[1].edges[0];
    const pxr_polygonal_face &p = cs.polygonal_faces[0];
    const int *w = cs.wires[0].vertex_ids;
    return {{f.local_map[0], f.local_map[1], f.local_map[2]},
            {e.vertex_ids[0], e.vertex_ids[1]},
            {p.vertices[0], p.vertices[1], p.vertices[2]},
            {w[0], w[1]}};
  }
  // Every reference still hits the vertex it named.
  void expect_same_data() {
    pxr_process_cad &cs = *process->cad_state;
    const auto after = references();
    for (std::size_t r = 0; r < after.size(); ++r)
      for (std::size_t k = 0; k < after[r].size(); ++k) {
        const int v = after[r][k], old = before[r][k];
        // The range checks are fatal because the lines below index the vertex arrays with v.
        ASSERT_GE(v, 0);
        ASSERT_LT(v, cs.vertex_used);
        EXPECT_EQ(cs.vertex_xyz[3 * v], old);
        EXPECT_EQ(cs.vertex_xyz[3 * v + 1], 10 * old);
        EXPECT_EQ(cs.vertex_metrics[9 * v], static_cast<float>(old));
        EXPECT_EQ(pxr_vertex_prescribed(&cs, v), old % 2);
      }
  }
};

// Kept vertices close up without changing order: vertex 5 becomes 2 and vertex 8 becomes 4, so the
// face edge {5, 8} must read {2, 4}. The capacity shrinks along with the count.
TEST_F(CompactionTest, KeepsReferencedVerticesInOrder) {
  build(14);
  ASSERT_EQ(pxr_compact_vertices(process->cad_state), 0);
  const pxr_process_cad &cs = *process->cad_state;
  // Referenced: 2 4 5 7 8 9 11 12.
  ASSERT_EQ(cs.vertex_used, 8);
  EXPECT_EQ(cs.vertex_capacity, 8);
  const int kept[] = {2, 4, 5, 7, 8, 9, 11, 12};
  for (int v = 0; v < 8; ++v) EXPECT_EQ(cs.vertex_xyz[3 * v], kept[v]);
  expect_same_data();
}

// Vertices 0 and 1 have no reference, yet they stay because they are CAD vertices: 8 referenced
// plus these 2 makes 10.
TEST_F(CompactionTest, CadVerticesStayInPlace) {
  build(14);
  process->cad_state->vertex_count = 3;  // vertices 0..2 are CAD vertices
  ASSERT_EQ(pxr_compact_vertices(process->cad_state), 0);
  const pxr_process_cad &cs = *process->cad_state;
  ASSERT_EQ(cs.vertex_used, 10);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(cs.vertex_xyz[3 * v], v);
  expect_same_data();
}

// Fails a later allocation on each round and reuses the same model. That works only because a run
// ending in -5 leaves all 14 vertices and their references as they were.
TEST_F(CompactionTest, AllocationFailuresLeaveAConsistentTable) {
  build(14);
  int failures = 0;
  // Has no bound of its own. It ends with the first run that compacts the table, whether or not a
  // shrink failed on the way.
  for (long n = 0;; ++n) {
    qv_test::fail_allocation_after(n);
    const int status = pxr_compact_vertices(process->cad_state);
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    expect_same_data();
    if (!failed) {
      EXPECT_EQ(status, 0);
      break;
    }
    ++failures;
    if (status == -5) {
      EXPECT_EQ(process->cad_state->vertex_used, 14);
    } else {
      EXPECT_EQ(status, 0);  // only a shrink failed: the larger blocks stay
      break;
    }
  }
  EXPECT_GE(failures, 1);
  EXPECT_EQ(process->cad_state->vertex_used, 8);
}

// ---- Debug dump ----

TEST_F(GenerationTest, DumpWritesTheWholeModel) {
  // The file numbers vertices from 1, so vertex k here is k + 1 in the checks below.
  pxr_process_cad &cs = *process->cad_state;
  ASSERT_EQ(pxr_vertices_resize(&cs, 6), 0);
  cs.vertex_used = 6;
  for (int v = 0; v < 6; ++v) cs.vertex_xyz[3 * v] = v;
  set_faces(1);
  pxr_face &f = cs.faces[0];
  f.id = 7;
  f.uvmesh = qv::alloc_array<pxr_uvmesh>(1);
  ASSERT_EQ(pxr_uvmesh_reserve(f.uvmesh, 5, 5), 0);
  f.uvmesh->point_count = 5;
  ASSERT_EQ(pxr_face_local_map_resize(&f, 5), 0);
  // The identity map: a corner k in the element rows, counted from 1, is model vertex k - 1 and so
  // vertex k again in the file.
  for (int k = 0; k < 5; ++k) f.local_map[k] = k;
  // A row is the corner count, four corners and a last column that is 1 for the inside elements. A
  // triangle leaves its fourth corner at 0.
  const int elements[5][6] = {{3, 1, 2, 3, 0, 1},   // triangle
                              {4, 1, 3, 4, 5, 1},   // quadrangle
                              {4, 2, 2, 4, 5, 1},   // repeated corner: triangle 2 4 5
                              {4, 1, 1, 2, 2, 1},   // still degenerate: dropped
                              {3, 1, 4, 5, 0, 0}};  // outside the face
  std::memcpy(f.uvmesh->elements, elements, sizeof elements);
  f.uvmesh->element_count = 5;
  // Leaves the fifth row out, in step with the 0 in its last column.
  f.uvmesh->inside_count = 4;
  f.edges = qv::alloc_array<pxr_face_edge>(1);
  f.edge_count = 1;
  f.edges[0].vertex_ids = qv::alloc_array<int>(3);
  f.edges[0].line_vertex_count = 3;
  // Three vertices make two segments. With the wire's single segment the file must hold 3 edges.
  f.edges[0].vertex_ids[0] = 0, f.edges[0].vertex_ids[1] = 1, f.edges[0].vertex_ids[2] = 2;
  cs.edge_uses.uses = qv::key_multimap_new(1, 1, 2, 2, 2);
  // The key 41 is what must come back as the tag of the face edge's segments.
  const int key = 41, pair[2] = {0, 0};
  ASSERT_NE(qv::key_multimap_insert(cs.edge_uses.uses, &key, pair), 0);
  cs.polygonal_faces = qv::alloc_array<pxr_polygonal_face>(1);
  cs.polygonal_face_count = 1;
  // Vertices 3, 4, 5 become the file's triangle 4 5 6 with tag 9; the trailing 0 is beyond
  // side_count.
  cs.polygonal_faces[0] = {nullptr, 9, {}, {3, 4, 5, 0}, 3};
  cs.wires = qv::alloc_array<pxr_wire>(1);
  cs.wire_count = 1;
  cs.wires[0].vertex_ids = qv::alloc_array<int>(2);
  cs.wires[0].line_vertex_count = 2;
  cs.wires[0].vertex_ids[0] = 5, cs.wires[0].vertex_ids[1] = 0;

  ASSERT_EQ(pxr_dump_model_mesh(&cs, "model"), 0);
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, "model.mesh");
  ASSERT_NE(mesh, nullptr);
  int n = 0;
  quorvane_mesh_get_vertex_count(mesh, &n);
  EXPECT_EQ(n, 6);
  quorvane_mesh_get_triangle_count(mesh, &n);
  // The plain triangle, the quadrangle that collapsed to one, and the polygonal face.
  ASSERT_EQ(n, 3);
  quorvane_mesh_get_quadrangle_count(mesh, &n);
  ASSERT_EQ(n, 1);
  quorvane_mesh_get_edge_count(mesh, &n);
  ASSERT_EQ(n, 3);
  std::int32_t v[4], tag = 0;
  quorvane_mesh_get_triangle_vertices(mesh, 2, v);
  EXPECT_EQ(std::vector<int>(v, v + 3), (std::vector<int>{2, 4, 5}));
  quorvane_mesh_get_triangle_tag(mesh, 2, &tag);
  EXPECT_EQ(tag, 7);
  quorvane_mesh_get_triangle_vertices(mesh, 3, v);
  EXPECT_EQ(std::vector<int>(v, v + 3), (std::vector<int>{4, 5, 6}));
  quorvane_mesh_get_triangle_tag(mesh, 3, &tag);
  EXPECT_EQ(tag, 9);
  quorvane_mesh_get_quadrangle_vertices(mesh, 1, v);
  EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{1, 3, 4, 5}));
  // The wire comes first in the file: vertices 5 and 0 become 6 1, with tag 0. The face edge
  // follows, so edge 3 is its second segment, 2 3.
  quorvane_mesh_get_edge_vertices(mesh, 1, v);
  EXPECT_EQ(std::vector<int>(v, v + 2), (std::vector<int>{6, 1}));
  quorvane_mesh_get_edge_tag(mesh, 1, &tag);
  EXPECT_EQ(tag, 0);
  quorvane_mesh_get_edge_vertices(mesh, 3, v);
  EXPECT_EQ(std::vector<int>(v, v + 2), (std::vector<int>{2, 3}));
  quorvane_mesh_get_edge_tag(mesh, 3, &tag);
  EXPECT_EQ(tag, 41);
  quorvane_mesh_delete(mesh);
}

// Used as a format, this prefix would make %s and %n fetch arguments that were never passed. The
// characters must reach the file name unchanged.
TEST_F(GenerationTest, DumpPrefixIsTextNotFormat) {
  set_faces(0);
  ASSERT_EQ(pxr_dump_model_mesh(process->cad_state, "odd%s%n"), 0);
  std::ifstream file("odd%s%n.mesh");
  EXPECT_TRUE(file.good());
}

// A failed allocation may surface as -5 or be absorbed with status 0. The cleanup step is empty
// because the model belongs to the fixture.
TEST_F(GenerationTest, DumpAllocationFailure) {
  int runs = qv_test::for_each_allocation_failure(
      [&] {
        const int status = pxr_dump_model_mesh(process->cad_state, "failing");
        if (qv_test::allocation_failed()) {
          EXPECT_TRUE(status == -5 || status == 0);
        }
      },
      [] {});
  EXPECT_GE(runs, 2);
}

}  // namespace
