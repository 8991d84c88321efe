/*
 * Lets tests drive a plexura session without the real CAD pre-processor, pipeline steps or
 * internal mesh. The session calls its collaborators through a table of function pointers, and the
 * table built here starts from the defaults and swaps in static functions of three fakes. Each
 * pre-processor or mesh function casts the opaque handle back to its fake, while the pipeline
 * steps share one current object that must be installed before a step runs. Tests set statuses and
 * flags on the fakes, run the session, then read the recorded calls. Teardown deletes the context
 * first and frees the retired pre-processors last.
 */
#ifndef QV_PLEXURA_TEST_FIXTURE_H
#define QV_PLEXURA_TEST_FIXTURE_H

// A fake CAD pre-processor that records what the session passes on, fakes
// of the pipelines' steps and of the internal mesh, and a session that uses
// them, its messages recorded.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/message_recorder.h"
#include "plexura/kernel/pipeline/outside_entries.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "quorvane/context.h"
#include "common/support/qv_memory.h"

namespace plexura_test {

// Handed out as a drv_session, which is only ever an opaque pointer here, so the session's calls
// must all land in the functions of this struct. While attached, it belongs to the context; after
// remove it belongs to the retired list.
struct FakePreprocessor {
  quorvane_context_t *context = nullptr;
  std::vector<std::pair<std::string, std::string>> set_calls;
  std::vector<std::string> get_calls;
  // Both statuses are returned after the call has been recorded, so a call made to fail still
  // shows up in set_calls or get_calls.
  int set_status = 0;
  int get_status = 0;
  // Holds at most QUORVANE_PLEXURA_PARAM_BUFFER_SIZE - 1 characters, because get_param copies it
  // with its terminator and checks no length.
  std::string answer;         // written by get_param, terminator included
  bool unterminated = false;  // fill the whole buffer, no terminator

  // Static because create runs before there is an object to carry the flag. It outlives a test, so
  // SetUp clears it.
  static inline bool fail_creation = false;

  static FakePreprocessor *of(quorvane_plexura_session_t *session) {
    return reinterpret_cast<FakePreprocessor *>(session->preprocessor);
  }

  static void destroy(void *object) { delete static_cast<FakePreprocessor *>(object); }

  // The new fake is attached to the context with destroy as its deleter, so a fake that is never
  // removed goes when the context does. If attaching fails, nobody else owns it and it is deleted
  // here before null is returned.
  static drv_session *create(quorvane_context_t *context) {
    if (fail_creation) return nullptr;
    auto *fake = new FakePreprocessor;
    fake->context = context;
    if (quorvane_context_attach_object(context, fake, destroy) != 0) {
      delete fake;
      return nullptr;
    }
    return reinterpret_cast<drv_session *>(fake);
  }
  // Kept until the test ends so that tests can read what a run passed on.
  static inline std::vector<FakePreprocessor *> retired;
  // Detaching comes first: otherwise the context would still hold the fake and delete it, and
  // bury_retired would delete it a second time. Transferred maps also carry a pointer into the
  // fake as user data, which stays valid while it is retired.
  static void remove(drv_session *session) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    quorvane_context_detach_object(fake->context, fake);
    retired.push_back(fake);
  }
  // Clearing the list matters because it is static: the next test would otherwise free the same
  // pointers again.
  static void bury_retired() {
    for (FakePreprocessor *fake : retired) delete fake;
    retired.clear();
  }
  // Name and value are copied into strings, so neither may be null, and the caller may reuse its
  // buffers afterwards.
  static int set_param(drv_session *session, const char *name, const char *value) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    fake->set_calls.emplace_back(name, value);
    return fake->set_status;
  }
  // The buffer is written whatever get_status says, so a test can pair a failing status with an
  // answer. With unterminated set, exactly QUORVANE_PLEXURA_PARAM_BUFFER_SIZE bytes become 'x' and
  // answer is ignored.
  static int get_param(drv_session *session, const char *name, char *value) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    fake->get_calls.emplace_back(name);
    if (fake->unterminated)
      std::fill(value, value + QUORVANE_PLEXURA_PARAM_BUFFER_SIZE, 'x');
    else
      std::copy(fake->answer.c_str(), fake->answer.c_str() + fake->answer.size() + 1, value);
    return fake->get_status;
  }
  static int set_message_callback(drv_session *, quorvane_message_callback_t, void *) { return 0; }
  static int set_interrupt_callback(drv_session *, quorvane_interrupt_callback_t, void *) { return 0; }

  // ---- The run ----
  std::string input;  // "cad", "dcad" or "mesh"
  int compute_status = 0;
  bool no_result = false;
  // Compared with the type of the source map, not of the new one: with 13 here, a type 13 map
  // gives null while a type 4 map still becomes type 3. The value -1 makes the element generation
  // map fail instead.
  int fail_transfer_of = 0;       // the type whose transfer gives nothing
  std::vector<int> transferred;   // types, in the order asked
  // Its address, not its value, is given to the new maps, so a test can recognise a transferred
  // map by comparing pointers.
  int transferred_user_data = 0;  // the user data of every transferred map
  // The CAD of the latest result call, on which the transfers build their maps. The fake does not
  // own it.
  quorvane_cad_t *output = nullptr;
  quorvane_cad_t *input_cad = nullptr;
  // The input is known only after set_cad; with a dcad or mesh input, input_cad stays null and so
  // does the result.
  bool hand_back_input = false;  // as a pre-processor that repairs nothing

  static int set_cad(drv_session *session, quorvane_cad_t *cad) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    fake->input = "cad";
    fake->input_cad = cad;
    return 0;
  }
  static int set_dcad(drv_session *session, quorvane_dcad_t *) {
    reinterpret_cast<FakePreprocessor *>(session)->input = "dcad";
    return 0;
  }
  static int set_mesh(drv_session *session, quorvane_mesh_t *) {
    reinterpret_cast<FakePreprocessor *>(session)->input = "mesh";
    return 0;
  }
  static int compute(drv_session *session) {
    return reinterpret_cast<FakePreprocessor *>(session)->compute_status;
  }
  // Results are new models in the sub-context, the caller's to delete.
  static quorvane_cad_t *result_cad(drv_session *session) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    if (fake->no_result) return nullptr;
    // Without hand_back_input each call makes another model and output moves to it, so maps
    // transferred earlier stay on the previous one.
    fake->output = fake->hand_back_input ? fake->input_cad : quorvane_cad_new(fake->context);
    return fake->output;
  }
  static quorvane_dcad_t *result_dcad(drv_session *session) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    // Going through result_cad sets output to the CAD under the new dcad, so later transfers land
    // on that same CAD.
    if (fake->no_result || !result_cad(session)) return nullptr;
    return quorvane_dcad_new(fake->output);
  }
  // A map of the same type on the output (types 4 and 13 become face
  // maps, 14 local sizes of a face) with the same function.
  static quorvane_sizemap_t *transfer_sizemap(drv_session *session, quorvane_sizemap_t *map) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    int type = 0;
    quorvane_sizemap_fn function = nullptr;
    quorvane_sizemap_get_type(map, &type);
    quorvane_sizemap_get_function(map, &function);
    // Recorded before the failure test, so a refused transfer is still listed in transferred.
    fake->transferred.push_back(type);
    // A transfer needs a result first: until result_cad or result_dcad has set output there is no
    // model to put the map on.
    if (type == fake->fail_transfer_of || !fake->output) return nullptr;
    const int new_type = type == 4 || type == 13 ? 3 : type == 14 ? 5 : type;
    return quorvane_sizemap_new(fake->output, new_type, function, &fake->transferred_user_data);
  }
  static quorvane_element_generation_map_t *transfer_generation_map(drv_session *session,
                                                                    quorvane_element_generation_map_t *map) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    quorvane_element_generation_fn function = nullptr;
    quorvane_element_generation_map_get_function(map, &function);
    // Unlike size maps, these are not added to transferred.
    if (fake->fail_transfer_of == -1 || !fake->output) return nullptr;
    return quorvane_element_generation_map_new(fake->output, 2, function, &fake->transferred_user_data);
  }
};

// An internal mesh with one result vertex on one CAD face.
struct FakeMesh {
  // Null means the vertex lies on no face: face_count then gives 0 and on_face fails.
  quorvane_cad_face_t *face = nullptr;
  std::vector<int> intersecting_faces = {7, 0};  // a triangle, then a quadrangle
  std::vector<int> intersecting_edges = {3};

  static FakeMesh *of(pxr_mesh *mesh) { return reinterpret_cast<FakeMesh *>(mesh); }
  static void remove(pxr_mesh *mesh) { delete of(mesh); }
  static int face_count(pxr_mesh *mesh, int vertex, int *count) {
    if (vertex != 1) return -1;
    *count = of(mesh)->face ? 1 : 0;
    return 0;
  }
  static int no_count(pxr_mesh *, int vertex, int *count) {
    if (vertex != 1) return -1;
    *count = 0;
    return 0;
  }
  // The location is fixed at (0.25, 0.5) and marked exact, so tests can compare the values they
  // get back through the session.
  static int on_face(pxr_mesh *mesh, int vertex, int j, quorvane_cad_face_t **face, double uv[2],
                     int *exact) {
    if (vertex != 1 || j != 1 || !of(mesh)->face) return -1;
    *face = of(mesh)->face;
    uv[0] = 0.25;
    uv[1] = 0.5;
    *exact = 1;
    return 0;
  }
  // Nothing lies on an edge, a wire or a CAD vertex.
  template <class Entity>
  static int nowhere(pxr_mesh *, int, int, Entity **, double *, int *) {
    return -1;
  }
  static int on_no_vertex(pxr_mesh *, int, int, quorvane_cad_vertex_t **, int *) { return -1; }
  static int faces(pxr_mesh *mesh, int *count) {
    *count = static_cast<int>(of(mesh)->intersecting_faces.size());
    return 0;
  }
  static int edges(pxr_mesh *mesh, int *count) {
    *count = static_cast<int>(of(mesh)->intersecting_edges.size());
    return 0;
  }
  static int intersecting_face(pxr_mesh *mesh, int i, int *id) {
    *id = of(mesh)->intersecting_faces.at(i - 1);  // throws when the caller let a bad index through
    return 0;
  }
  static int intersecting_edge(pxr_mesh *mesh, int i, int *id) {
    *id = of(mesh)->intersecting_edges.at(i - 1);
    return 0;
  }
};

// The steps of both pipelines, each with the status it gives, recording the
// order they ran in. One at a time: the fixture installs it.
struct FakePipeline {
  // The table holds plain function pointers and most steps get no handle to this object, so they
  // reach it through this pointer. The steps dereference it unchecked.
  static inline FakePipeline *current = nullptr;
  std::vector<std::string> steps;
  bool no_process = false;
  int set_cad_status = 0, set_parameters_status = 0, init_status = 0, generate_status = 0;
  int postprocess_status = 0;
  int tables_status = 0, deprecated_status = 0;
  bool older_core_result = false;
  // Raised by process_new and lowered by process_delete; zero after a run means that each process
  // made was also deleted.
  int live_processes = 0;
  quorvane_cad_face_t *located_face = nullptr;  // the face the internal mesh answers

  struct Process {
    quorvane_context_t *context;
  };

  static plexura_process *process_new(quorvane_context_t *context) {
    current->steps.push_back("new");
    if (current->no_process) return nullptr;
    // Comes from the library's allocator, so process_delete must give it back with quorvane_free
    // and not with delete.
    auto *p = qv::alloc_array<Process>(1);
    if (!p) return nullptr;
    p->context = context;
    ++current->live_processes;
    return reinterpret_cast<plexura_process *>(p);
  }
  static void process_delete(plexura_process *process) {
    // A null process returns before current is touched, so this is harmless even with no pipeline
    // installed.
    if (!process) return;
    --current->live_processes;
    quorvane_free(process);
  }
  static int set_cad(plexura_process *, quorvane_cad_t *, quorvane_dcad_t *) {
    current->steps.push_back("set_cad");
    return current->set_cad_status;
  }
  static int set_parameters(quorvane_plexura_session_t *) {
    current->steps.push_back("set_parameters");
    return current->set_parameters_status;
  }
  static int init(plexura_process *) {
    current->steps.push_back("init");
    return current->init_status;
  }
  static int generate(plexura_process *) {
    current->steps.push_back("generate");
    return current->generate_status;
  }
  // On success, as the real step: a detached result mesh, the internal
  // mesh, and the process deleted.
  static int postprocess(quorvane_plexura_session_t *session) {
    current->steps.push_back("postprocess");
    if (current->postprocess_status != 0 && current->postprocess_status != 1)
      return current->postprocess_status;
    session->result_mesh = quorvane_mesh_new_in_memory(session->context);
    // Once detached, the mesh no longer goes with the context, so whoever takes it from the
    // session has to delete it.
    quorvane_context_detach_object(session->context, session->result_mesh);
    auto *mesh = new FakeMesh;
    mesh->face = current->located_face;
    session->internal_mesh = reinterpret_cast<pxr_mesh *>(mesh);
    process_delete(session->process);
    // Cleared so that later cleanup of the session does not delete the process again.
    session->process = nullptr;
    return current->postprocess_status;
  }
  static int tables(quorvane_plexura_session_t *session) {
    current->steps.push_back("tables");
    // The session's state moves to 2 only on success; a failing status leaves it as it was.
    if (current->tables_status == 0) session->state = 2;
    return current->tables_status;
  }
  static int deprecated(quorvane_plexura_session_t *) {
    current->steps.push_back("deprecated");
    return current->deprecated_status;
  }
  // Adds nothing to steps. The mesh is not detached from the context, unlike the one postprocess
  // makes, and a null mesh goes with status -1.
  static int older_core_mesh(quorvane_plexura_session_t *session, quorvane_mesh_t **mesh) {
    *mesh = current->older_core_result ? quorvane_mesh_new_in_memory(session->context) : nullptr;
    return *mesh ? 0 : -1;
  }
};

inline pxr_outside_entries make_fake_entries() {
  // Copying the defaults first means that an entry not replaced below keeps its real function.
  pxr_outside_entries e = *pxr_default_outside_entries();
  e.drv_session_new = FakePreprocessor::create;
  e.drv_session_delete = FakePreprocessor::remove;
  e.drv_session_set_param = FakePreprocessor::set_param;
  e.drv_session_get_param = FakePreprocessor::get_param;
  e.drv_session_set_message_callback = FakePreprocessor::set_message_callback;
  e.drv_session_set_interrupt_callback = FakePreprocessor::set_interrupt_callback;
  e.drv_session_set_cad = FakePreprocessor::set_cad;
  e.drv_session_set_dcad = FakePreprocessor::set_dcad;
  e.drv_session_set_mesh = FakePreprocessor::set_mesh;
  e.drv_session_compute = FakePreprocessor::compute;
  e.drv_session_get_result_cad = FakePreprocessor::result_cad;
  e.drv_session_get_result_dcad = FakePreprocessor::result_dcad;
  e.drv_session_transfer_sizemap = FakePreprocessor::transfer_sizemap;
  e.drv_session_transfer_element_generation_map = FakePreprocessor::transfer_generation_map;
  e.plexura_process_new = FakePipeline::process_new;
  e.plexura_process_delete = FakePipeline::process_delete;
  e.plexura_process_set_cad = FakePipeline::set_cad;
  e.pxr_process_set_parameters = FakePipeline::set_parameters;
  e.plexura_process_init = FakePipeline::init;
  e.pxr_generation_loop = FakePipeline::generate;
  e.pxr_postprocess_and_output = FakePipeline::postprocess;
  e.pxr_build_legacy_cad_tables = FakePipeline::tables;
  e.pxr_run_deprecated_pipeline = FakePipeline::deprecated;
  e.pxr_older_core_result_mesh = FakePipeline::older_core_mesh;
  e.pxr_mesh_delete = FakeMesh::remove;
  e.pxr_mesh_get_location_count_on_face = FakeMesh::face_count;
  e.pxr_mesh_get_location_count_on_edge = FakeMesh::no_count;
  e.pxr_mesh_get_location_count_on_wire = FakeMesh::no_count;
  e.pxr_mesh_get_location_count_on_vertex = FakeMesh::no_count;
  e.pxr_mesh_get_location_on_face = FakeMesh::on_face;
  e.pxr_mesh_get_location_on_edge = FakeMesh::nowhere<quorvane_cad_edge_t>;
  e.pxr_mesh_get_location_on_wire = FakeMesh::nowhere<quorvane_cad_wire_t>;
  e.pxr_mesh_get_location_on_vertex = FakeMesh::on_no_vertex;
  e.pxr_mesh_get_intersecting_face_count = FakeMesh::faces;
  e.pxr_mesh_get_intersecting_edge_count = FakeMesh::edges;
  e.pxr_mesh_get_intersecting_face = FakeMesh::intersecting_face;
  e.pxr_mesh_get_intersecting_edge = FakeMesh::intersecting_edge;
  return e;
}

// Sessions are given the address of this table, so it has static storage and outlives them all.
inline const pxr_outside_entries kFakeEntries = make_fake_entries();

// A session on the fake pre-processor in a silent context (banner 0).
struct FakeSessionTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_plexura_session_t *session = nullptr;
  qv_test::MessageRecorder recorder;
  FakePipeline pipeline;

  void SetUp() override {
    // A test that wants creation to fail sets the flag in its body and makes a session of its own,
    // since this one must succeed.
    FakePreprocessor::fail_creation = false;
    FakePipeline::current = &pipeline;
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    session = pxr_session_new_with_entries(context, &kFakeEntries);
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override {
    // The order matters: deleting the context may still reach process_delete, which needs current,
    // and remove, which adds to the retired list. Burying comes last to catch those fakes too.
    quorvane_context_delete(context);
    FakePipeline::current = nullptr;
    FakePreprocessor::bury_retired();
  }

  // Valid only while the session has its pre-processor. A test that looks at the fake after a run
  // should take the reference beforehand; it stays good because remove only retires the object.
  FakePreprocessor &fake() { return *FakePreprocessor::of(session); }

  // What a run does when it has used the pre-processor.
  void delete_preprocessor() {
    // Goes through the session's own table and so ends in FakePreprocessor::remove, which keeps
    // the fake readable.
    session->entries->drv_session_delete(session->preprocessor);
    session->preprocessor = nullptr;
  }

  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
  // the name in the message tells which parameter failed.
  std::string get(const char *name, int expected_status = 0) {
    char buffer[QUORVANE_PLEXURA_PARAM_BUFFER_SIZE];
    EXPECT_EQ(quorvane_plexura_get_param(session, name, buffer), expected_status) << name;
    return buffer;
  }
};

}  // namespace plexura_test

#endif
