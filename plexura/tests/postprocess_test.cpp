// The post-processing stage: its four steps, the result mesh and what the
// session keeps, the settings handed to the post-processor, the debug copy,
// the reports of unkept discretisations, and a whole run through the
// exported entry with the generation loop's result made by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "testing/case_name.h"
#include "plexura/kernel/pipeline/pxr_postprocess.h"
#include "quorvane/plexura.h"
#include "plexura/tests/transfer_fixture.h"

namespace {

using transfer_test::FakePasses;
using transfer_test::two_squares;

// Drives the post-processing stage on sessions whose face meshes are made by hand, so no test here
// waits for a real mesher. A run goes in a fixed order: build the two squares, import them, fill
// the face meshes in the process state, then call pxr_postprocess_and_output. A transfer that
// succeeds uses up the process, so a further run on the same session has to import and mesh again.
// FakePasses stands in for the passes: it answers each step from a list and records the steps
// asked. The checks then read the session's result and internal meshes, the lent mesh and the
// recorded messages.
struct StageTest : ::testing::Test, transfer_test::Model {
  // Two squares sharing an edge, meshed by hand, ready for the stage.
  void prepare_run(int points = 3) {
    // points counts the points along each CAD edge, both ends included. The model has 6 corners, 7
    // edges and one centre point per square, so 3 points give 6 + 7 + 2 = 15 vertices.
    two_squares(cad, points);
    ASSERT_EQ(import(), 0);
    // Comes after the import because the face meshes are written into the state that the import
    // fills.
    process_test::mesh_every_face(&state());
  }
  // Two runs, the first one's result lent to the caller; that result.
  quorvane_mesh_t *run_twice_lending_the_first() {
    prepare_run();
    quorvane_mesh_t *lent = nullptr;
    // Taking the mesh right after the first run is what lends it. Null is returned if any step of
    // either run fails, so callers check the pointer before they go on.
    if (pxr_postprocess_and_output(session) != 0 || quorvane_plexura_get_mesh(session, &lent) != 0) return nullptr;
    // The first run left no process behind, so the second needs an import of its own.
    if (import() != 0) return nullptr;
    process_test::mesh_every_face(&state());
    return pxr_postprocess_and_output(session) == 0 ? lent : nullptr;
  }
  // Asks through the exported query and turns a refusal into -1, which the tests read as the
  // session having kept no internal mesh.
  int location_count(int vertex) {
    int count = -1;
    if (quorvane_plexura_get_vertex_location_on_face_count(session, vertex, &count) != 0) return -1;
    return count;
  }
};

// One script for the fakes with the outcome it must lead to. answers[i] goes to the i-th step
// asked, and steps past the end of the list answer 0.
struct StepCase {
  const char *name;
  std::vector<int> answers;
  // The steps expected, in order; a shorter list shows where the stage stopped.
  std::vector<std::string> calls;
  int status;
};

// An answer of 1 from the preparation or the first projection ends the stage early with status 0,
// whereas 1 from the run step still lets the second projection follow. Any other nonzero answer,
// positive or negative, stops the stage at once and is returned unchanged, as with 2 and -5.
const StepCase kStepCases[] = {
    {"all four", {}, {"prepare", "project", "run", "project"}, 0},
    {"first answers 1", {1}, {"prepare"}, 0},
    {"second answers 1", {0, 1}, {"prepare", "project"}, 0},
    {"third answers 1", {0, 0, 1}, {"prepare", "project", "run", "project"}, 0},
    {"fourth answers 1", {0, 0, 0, 1}, {"prepare", "project", "run", "project"}, 0},
    {"first fails", {-1}, {"prepare"}, -1},
    {"second fails", {0, -5}, {"prepare", "project"}, -5},
    {"third fails", {0, 0, -5}, {"prepare", "project", "run"}, -5},
    {"third answers 2", {0, 0, 2}, {"prepare", "project", "run"}, 2},
    {"fourth fails", {0, 0, 0, -1}, {"prepare", "project", "run", "project"}, -1},
};

struct Steps : StageTest, ::testing::WithParamInterface<StepCase> {};

TEST_P(Steps, RunInOrderAndDecideTheOutcome) {
  const StepCase &c = GetParam();
  prepare_run();
  FakePasses::answers = c.answers;
  EXPECT_EQ(pxr_postprocess_and_output(session), c.status);
  EXPECT_EQ(FakePasses::calls, c.calls);
  // The transfer succeeded: the process is gone either way.
  EXPECT_EQ(session->process, nullptr);
  // A nonzero status must leave nothing half done: no result, no internal mesh, and so no answer
  // from the location query.
  if (c.status != 0) {
    EXPECT_EQ(session->result_mesh, nullptr);
    EXPECT_EQ(session->internal_mesh, nullptr);
    EXPECT_EQ(location_count(1), -1);
    return;
  }
  // Both meshes are delivered even when an answer of 1 cut the steps short.
  ASSERT_NE(session->result_mesh, nullptr);
  ASSERT_NE(session->internal_mesh, nullptr);
  // Vertex 1 belongs to one square only, hence a single location on a face.
  EXPECT_EQ(location_count(1), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Steps, ::testing::ValuesIn(kStepCases),
                         [](const auto &c) { return qv_test::case_name(c.param.name, c.index); });

TEST_F(StageTest, ResultMeshOfTwoSquares) {
  prepare_run();
  ASSERT_EQ(pxr_postprocess_and_output(session), 0);
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &result), 0);
  ASSERT_EQ(result, session->result_mesh);
  int vertices = 0, triangles = 0, quadrangles = 0, dimension = 0;
  quorvane_mesh_get_vertex_count(result, &vertices);
  quorvane_mesh_get_triangle_count(result, &triangles);
  quorvane_mesh_get_quadrangle_count(result, &quadrangles);
  quorvane_mesh_get_dimension(result, &dimension);
  EXPECT_EQ(vertices, 15);
  // Each square has 4 sides of 2 segments, and its 8 segments each form a triangle with the
  // centre, which makes 16 for both.
  EXPECT_EQ(triangles, 16);
  EXPECT_EQ(quadrangles, 0);
  EXPECT_EQ(dimension, 3);
  int tagged[2] = {0, 0};
  for (int t = 1; t <= triangles; ++t) {
    int v[3], tag = 0;
    quorvane_mesh_get_triangle_vertices(result, t, v);
    quorvane_mesh_get_triangle_tag(result, t, &tag);
    // Must be an assertion that stops the test, since the tag indexes the array of two on the next
    // line: 11 goes to entry 0 and 12 to entry 1.
    ASSERT_TRUE(tag == 11 || tag == 12) << tag;
    ++tagged[tag - 11];
    double p[3][3];
    for (int k = 0; k < 3; ++k) quorvane_mesh_get_vertex_coordinates(result, v[k], p[k]);
    // Twice the signed area seen from above, positive when the corners turn counterclockwise:
    // (0,0), (1,0), (0,1) gives 1 * 1 - 0 * 0 = 1.
    const double z = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
    EXPECT_GT(z, 0) << t;  // every triangle faces +z
  }
  EXPECT_EQ(tagged[0], 8);
  EXPECT_EQ(tagged[1], 8);
  quorvane_tag_system_t *tags = nullptr;
  quorvane_mesh_get_tag_system(result, &tags);
  EXPECT_NE(tags, nullptr);
  EXPECT_EQ(session->internal_mesh->tag_system, nullptr);  // the result owns it
  EXPECT_EQ(quorvane_plexura_regain_mesh(session), 0);
}

// Without an input mesh the result has dimension 3, so a 2 here can only come from the input.
TEST_F(StageTest, ResultTakesTheDimensionOfAnInputMesh) {
  prepare_run();
  quorvane_mesh_t *input = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_dimension(input, 2);
  session->input_mesh = input;
  ASSERT_EQ(pxr_postprocess_and_output(session), 0);
  int dimension = 0;
  quorvane_mesh_get_dimension(session->result_mesh, &dimension);
  EXPECT_EQ(dimension, 2);
  // The test owns the input mesh, so the session's pointer is cleared before the mesh is deleted
  // and nothing later can follow it.
  session->input_mesh = nullptr;
  quorvane_mesh_delete(input);
}

TEST_F(StageTest, FailureDropsAnEarlierInternalMesh) {
  // A second run over the first: the lent result stays readable.
  quorvane_mesh_t *lent = run_twice_lending_the_first();
  ASSERT_NE(lent, nullptr);
  // The second run has to make a new mesh, because the caller still holds the first.
  EXPECT_NE(session->result_mesh, lent);
  int vertices = 0;
  EXPECT_EQ(quorvane_mesh_get_vertex_count(lent, &vertices), 0);
  EXPECT_EQ(vertices, 15);
  // A third that fails keeps nothing.
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  // The two earlier runs have already used the fakes; starting them afresh makes -5 the answer to
  // the next step asked, the preparation.
  FakePasses::reset();
  FakePasses::answers = {-5};
  EXPECT_EQ(pxr_postprocess_and_output(session), -5);
  // The second run had left an internal mesh here, which the failed run must not leave in place.
  EXPECT_EQ(session->internal_mesh, nullptr);
  EXPECT_EQ(location_count(1), -1);
}

// A failed transfer keeps the process for the session to free.
TEST_F(StageTest, FailedTransferKeepsTheProcess) {
  prepare_run();
  // Spoils the first entry of the first face's element list, which makes the transfer itself fail.
  state().faces[0].uvmesh->elements[0] = 7;
  EXPECT_EQ(pxr_postprocess_and_output(session), -1);
  EXPECT_NE(session->process, nullptr);
  // The failure comes before the passes, so none of them has been asked.
  EXPECT_TRUE(FakePasses::calls.empty());
  EXPECT_EQ(session->internal_mesh, nullptr);
}

struct AngleCase {
  double degrees;
  int status;
};

struct Angles : StageTest, ::testing::WithParamInterface<AngleCase> {};

TEST_P(Angles, OverconstrainedThresholdIsChecked) {
  prepare_run(2);
  session->params.split_overconstrained_surface_elements = 1;
  session->params.overconstrained_surface_element_threshold_angle = GetParam().degrees;
  EXPECT_EQ(pxr_postprocess_and_output(session), GetParam().status);
  int refusals = 0;
  // Each comparison adds 0 or 1, so the sum counts the messages that match both code and text. A
  // refused angle must be reported exactly once.
  for (const auto &m : recorder.messages)
    refusals += m.code == 0 && m.description == "Unvalid argument for overconstrained element angle\n";
  EXPECT_EQ(refusals, GetParam().status ? 1 : 0);
  if (GetParam().status == 0) {
    // The angle is stored in radians. The factor repeats the rounded pi 3.14159265359, because the
    // full value of pi would differ by more than the few units in the last place that this
    // comparison allows.
    EXPECT_DOUBLE_EQ(session->internal_mesh->overconstrained_angle, GetParam().degrees * 3.14159265359 / 180);
  }
}

// Both ends of the range, 0 and 90, are accepted; 90.5 and -1 lie just outside it on either side.
INSTANTIATE_TEST_SUITE_P(Cases, Angles, ::testing::Values(AngleCase{90, 0}, AngleCase{0, 0}, AngleCase{90.5, -1},
                                                          AngleCase{-1, -1}));

TEST_F(StageTest, SettingsFromTheSession) {
  pxr_mesh *mesh = pxr_mesh_new(context);
  pxr_parameters &p = session->params;
  p.optimise_tiny_edges = 1;
  p.tiny_edge_length = 0.5;
  p.tiny_edge_optimisation_length = 0;
  p.tiny_edge_optimisation_length_relative = 0.1;  // 0.2 on a model of size 2: shorter
  p.remove_tiny_edges = 3;
  p.bad_surface_element_aspect_ratio = 100;
  p.clear_tags = 1;
  session->generation_time = 0.25;
  ASSERT_EQ(pxr_mesh_apply_session_settings(session, mesh, 2.0, 95.7), 0);
  // The request to optimise is dropped because the optimisation length, 0.2, is below the tiny
  // edge length of 0.5.
  EXPECT_FALSE(pxr_mesh_setting(mesh, kPxrOptimiseTinyEdges));
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrRemoveTinyEdges));
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrAlwaysSet));
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrClearTags));
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrRespectTags));
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrCorrectIntersections));
  EXPECT_FALSE(pxr_mesh_setting(mesh, kPxrSplitOverconstrained));
  EXPECT_DOUBLE_EQ(mesh->tiny_edge_length, 0.5);
  // The absolute length is 0, so the relative one applies: 0.1 times the model size 2.0.
  EXPECT_DOUBLE_EQ(mesh->tiny_edge_optimisation_length, 0.2);
  // Kept as an inverse: a ratio of 100 becomes 1 / 100.
  EXPECT_DOUBLE_EQ(mesh->inverse_bad_aspect_ratio, 0.01);
  EXPECT_DOUBLE_EQ(mesh->quality_factor, 0.6);
  // The 95.7 passed in loses its fraction.
  EXPECT_DOUBLE_EQ(mesh->progress_start, 95);
  EXPECT_DOUBLE_EQ(mesh->progress_end, 100);
  EXPECT_EQ(mesh->message_band_positive, 3000000);
  EXPECT_EQ(mesh->message_band_negative, -3000000);
  EXPECT_DOUBLE_EQ(mesh->intersection_cost_budget, 15);  // at least one second
  EXPECT_EQ(mesh->debug_directory[0], '\0');

  // Longer: the optimisation stays on; the budget follows the time.
  p.tiny_edge_optimisation_length_relative = 0.3;
  session->generation_time = 3;
  // Applied to the same mesh a second time, so a setting turned off before must be able to come
  // back on: 0.3 * 2.0 = 0.6 now exceeds 0.5. The budget is 15 per second, so 3 seconds give 45.
  ASSERT_EQ(pxr_mesh_apply_session_settings(session, mesh, 2.0, 80), 0);
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrOptimiseTinyEdges));
  EXPECT_DOUBLE_EQ(mesh->intersection_cost_budget, 45);
  pxr_mesh_delete(mesh);
}

// Free-end vertices with frozen edges around them, as the passes leave them
// when they could not keep an imposed discretisation.
void adjacency_as_the_passes_build_it(pxr_mesh *mesh) {
  pxr_mesh_snapshot_own_locations(mesh);
  // Vertices are numbered from 1, so the map is sized for one more than their count.
  mesh->vertex_edges = pxr_multimap_new(mesh->vertex_count + 1, mesh->vertex_count + 1, 2, 4);
  // Each edge is listed under both of its ends.
  for (int i = 1; i <= mesh->edge_count; ++i)
    for (int v : pxr_mesh_edge(mesh, i).vertices) pxr_multimap_add(mesh->vertex_edges, v, i);
}

TEST_F(StageTest, DebugCopyThenOneReportPerUnkeptDiscretisation) {
  transfer_test::TwoSquares model = two_squares(cad, 3);
  dcad = quorvane_dcad_new(cad);
  for (quorvane_cad_edge_t *edge : {model.edges[0], model.edges[6]}) {  // ids 1 and 7, no common end
    int id = 0;
    quorvane_cad_edge_get_id(edge, &id);
    // The original ids become 1001 and 1007, which differ from the edges' own ids 1 and 7, so the
    // reports show which of the two they use.
    quorvane_cad_edge_add_original_id(edge, 1000 + id);
    quorvane_dcad_edge_discretization_t *disc = nullptr;
    ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, edge, &disc), 0);
    quorvane_dcad_edge_discretization_set_vertex_count(disc, 2);
    quorvane_dcad_edge_discretization_set_property(disc, 2);
  }
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  ASSERT_EQ(quorvane_plexura_set_param(session, "debug", "yes"), 0);
  ASSERT_EQ(quorvane_plexura_set_param(session, "debug_directory", "."), 0);
  // Hooked into the fake preparation so that the vertex to edge map exists by the time the reports
  // are made.
  FakePasses::on_prepare = adjacency_as_the_passes_build_it;
  // The debug copy is written before the first report.
  static bool copy_before_report;
  // A static keeps its value when the test is repeated in one process, so it is set again here.
  copy_before_report = false;
  // A member function of a local class cannot use the automatic variables around it, which is why
  // the flag above is static.
  struct Watch {
    static int callback(quorvane_message_t *message, void *user_data) {
      int code = 0;
      quorvane_message_get_code(message, &code);
      if (code == 3008004 && !copy_before_report) {
        std::FILE *f = std::fopen("pxs_ampp.mesh", "r");
        copy_before_report = f != nullptr;
        if (f) std::fclose(f);
      }
      // Passes the message on with the recorder as user data, so the loop below still finds every
      // report.
      return qv_test::MessageRecorder::callback(message, user_data);
    }
  };
  quorvane_plexura_set_message_callback(session, Watch::callback, &recorder);
  ASSERT_EQ(pxr_postprocess_and_output(session), 0);
  EXPECT_TRUE(copy_before_report);
  std::vector<int> ids;
  for (const auto &m : recorder.messages)
    if (m.code == 3008004) {
      // Stops the test before integers[0] is read from an empty list.
      ASSERT_EQ(m.integers.size(), 1u);
      EXPECT_EQ(m.description,
                "Required discretization cannot be respected for edge with id " + std::to_string(m.integers[0]) + "\n");
      ids.push_back(m.integers[0]);
    }
  // One report per edge, in this order, with nothing repeated.
  EXPECT_EQ(ids, (std::vector<int>{1001, 1007}));
  EXPECT_STREQ(session->internal_mesh->debug_directory, ".");
}

TEST_F(StageTest, ContextDeletedFirstFreesEverythingOnce) {
  // The first result, lent, now waits for the context.
  ASSERT_NE(run_twice_lending_the_first(), nullptr);
  quorvane_context_delete(context);
  // Cleared so that the fixture's cleanup does not meet a deleted context.
  context = nullptr;
}

// A whole run through the exported entry: the generation loop's result is
// made by hand, the passes are fakes, the clock is the test's.
struct WholeRun : StageTest {
  // The session takes its clock as a plain function pointer, so the time has to be static; the
  // test sets it and generate moves it on.
  static inline std::clock_t now = 0;
  static std::clock_t clock() { return now; }
  static int generate(plexura_process *process) {
    process_test::mesh_every_face(process->cad_state);
    // At 15 per second, these three seconds become the intersection budget of 45 checked in the
    // test.
    now += 3 * CLOCKS_PER_SEC;  // the loop takes three seconds
    return 0;
  }
  static pxr_outside_entries entries() {
    pxr_outside_entries e = transfer_test::kEntries;
    e.pxr_generation_loop = generate;
    return e;
  }
  // Lives as long as the program, so the address given to a session stays valid.
  static inline const pxr_outside_entries kRunEntries = entries();
};

TEST_F(WholeRun, CadModelBecomesALentMesh) {
  two_squares(cad, 4);
  // The fixture's session has other entries, so it is replaced by one whose generation loop is
  // generate.
  quorvane_plexura_session_delete(session);
  session = pxr_session_new_with_entries(context, &kRunEntries);
  ASSERT_NE(session, nullptr);
  now = 0;
  // Set before the computation so that the time measured around the loop is the test's own.
  session->clock = clock;
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), 0);
  ASSERT_EQ(quorvane_plexura_set_param(session, "use_dravik", "no"), 0);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), 0);
  EXPECT_DOUBLE_EQ(session->internal_mesh->intersection_cost_budget, 45);
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &result), 0);
  int vertices = 0, triangles = 0;
  quorvane_mesh_get_vertex_count(result, &vertices);
  quorvane_mesh_get_triangle_count(result, &triangles);
  // 6 corners, 2 inner points on each of the 7 edges, and 2 centres: 22 in all.
  EXPECT_EQ(vertices, 6 + 7 * 2 + 2);
  // 4 sides of 3 segments give 12 triangles around each centre.
  EXPECT_EQ(triangles, 24);
  // The last vertex is the second square's centre: one location, on its face.
  EXPECT_EQ(location_count(vertices), 1);
  EXPECT_EQ(quorvane_plexura_regain_mesh(session), 0);
  ASSERT_FALSE(recorder.messages.empty());
  EXPECT_EQ(recorder.messages.back().code, 3009001);  // progress 100 %
}

}  // namespace
