// Inputs, the meshing run on fakes of the pre-processor and the pipelines,
// and the result lent to the caller.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "plexura/tests/plexura_fixture.h"
#include "quorvane/mesh_file.h"

namespace {

using plexura_test::FakeMesh;
using plexura_test::FakePreprocessor;
using plexura_test::FakeSessionTest;

// Writes a constant size of 1 and reports success. The tests care about which function and user
// data a slot holds, so the value only has to be a plain one.
int size_fn(int, double *size, void *) {
  *size = 1;
  return 0;
}
int face_size_fn(int, const double *, double *size, void *) {
  *size = 1;
  return 0;
}
// Writes type 0 for whatever entity it is asked about. Tests use it for both types of generation
// map, since what they check is which map the session holds.
int generation_fn(int, int *type, void *) {
  *type = 0;
  return 0;
}
// Maps (u, v) to the point (u, v, 0). Only the position is written: the other five outputs keep
// whatever the caller had in them, so a test that needs more than points on the plane needs
// another surface.
quorvane_status_t flat_surface(const double uv[2], double xyz[3], double *, double *, double *, double *,
                               double *, void *) {
  xyz[0] = uv[0];
  xyz[1] = uv[1];
  xyz[2] = 0;
  return 0;
}

// One function stands for the callbacks of all map types, whatever signature the type really has.
// That is fine for comparing and passing the pointer on. Calling it is valid only through the
// signature of size_fn, so a test whose code really calls a face or edge map must supply its own
// function.
const auto kSizeFn = reinterpret_cast<quorvane_sizemap_fn>(size_fn);

// Fixture of most tests below. The base supplies the context, the session, the message recorder
// and the fake pipeline; this adds a model, a mesh and helpers to build inputs and run. Tests that
// delete a context, or need settings the session has not seen, make their own instead of using
// these.
struct PlexuraRunTest : FakeSessionTest {
  // The model most inputs and maps hang from. It is empty until add_face is called, which is
  // enough for runs on the fakes.
  quorvane_cad_t *cad = nullptr;
  quorvane_mesh_t *mesh = nullptr;  // parent of the application's mesh maps
  // Only its address matters. After a transfer by the pre-processor, a callback pair that still
  // holds this address was not moved, and one that holds the address of the fake's data was.
  int user_data = 0;                // the user data of the application's maps

  // The base goes first because both objects are created in its context. The fatal assertion makes
  // GoogleTest skip the test body, so the tests can use cad and mesh without checking them.
  void SetUp() override {
    FakeSessionTest::SetUp();
    cad = quorvane_cad_new(context);
    mesh = quorvane_mesh_new_in_memory(context);
    ASSERT_TRUE(cad && mesh);
  }

  // A map of the application, parented as its type asks.
  quorvane_sizemap_t *app_map(int type) {
    // The CAD is the parent unless the type is listed: 4, 8, 13 and 14 belong to a mesh, 7 and 9
    // to the context. So app_map(13) hangs from mesh and app_map(2) from cad. A new type used in a
    // test must be added here if its parent is not a CAD.
    void *parent = cad;
    if (type == 4 || type == 8 || type == 13 || type == 14) parent = mesh;
    if (type == 7 || type == 9) parent = context;
    quorvane_sizemap_t *map = quorvane_sizemap_new(parent, type, kSizeFn, &user_data);
    // A fatal ASSERT returns without a value and cannot be used in a function that returns a
    // pointer, so a failure here is recorded and the null map goes on to the caller.
    EXPECT_NE(map, nullptr) << type;
    return map;
  }

  // A square face with one straight edge, sampled or not.
  quorvane_cad_face_t *add_face(bool sampled) {
    // Works on the member cad, so a test that wants the face in another model has to swap that
    // model in first. The face and its edge both get the id 1.
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, flat_surface, nullptr);
    const double a[2] = {0, 0}, b[2] = {1, 0};
    quorvane_cad_edge_t *edge = quorvane_cad_edge_new_segment(face, 1, a, b);
    EXPECT_TRUE(face && edge);
    // The samples decide the pipeline: without support vertices on the edge, a run that skips the
    // pre-processor falls back to the deprecated size management. The two samples are numbered
    // from 1, sit at parameters 0 and 1, and agree with flat_surface: uv (1, 0) gives the point
    // (1, 0, 0).
    if (sampled) {
      EXPECT_EQ(quorvane_cad_edge_set_support_vertex_count(edge, 2), 0);
      const double xyz0[3] = {0, 0, 0}, xyz1[3] = {1, 0, 0};
      quorvane_cad_edge_set_support_vertex(edge, 1, 0, a, xyz0);
      quorvane_cad_edge_set_support_vertex(edge, 2, 1, b, xyz1);
    }
    return face;
  }

  // The fatal assertion leaves only this helper, not the test that called it. A refused parameter
  // therefore marks the test as failed, but the test still runs on without that setting.
  void set(const char *name, const char *value) {
    ASSERT_EQ(quorvane_plexura_set_param(session, name, value), 0) << name;
  }

  // Runs the fixture's session and returns the raw status. What the run prints is captured in any
  // case and handed over only if the caller asks, so tests that ignore it need no capture of their
  // own.
  int run(std::string *out = nullptr) {
    qv_test::StdoutCapture capture;
    const int status = quorvane_plexura_compute_mesh(session);
    const std::string text = capture.finish();
    if (out) *out = text;
    return status;
  }

  // Returns copies in the order the messages arrived, so the result stays usable after the
  // recorder is cleared.
  std::vector<qv_test::RecordedMessage> with_code(int code) const {
    std::vector<qv_test::RecordedMessage> found;
    for (const auto &m : recorder.messages)
      if (m.code == code) found.push_back(m);
    return found;
  }
};

// ---- Inputs ----

TEST_F(PlexuraRunTest, OneModelAtATime) {
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  // Null is accepted for a CAD and fills nothing, which is why the real model can still be set two
  // lines further on. After that both kinds of model are refused, even the very CAD the session
  // already holds.
  EXPECT_EQ(quorvane_plexura_set_cad(session, nullptr), 0);
  EXPECT_EQ(session->cad, nullptr);
  EXPECT_EQ(quorvane_plexura_set_cad(session, cad), 0);
  EXPECT_EQ(quorvane_plexura_set_dcad(session, dcad), -1);
  EXPECT_EQ(quorvane_plexura_set_cad(session, cad), -1);
  EXPECT_EQ(session->dcad, nullptr);

  quorvane_plexura_session_t *other = pxr_session_new_with_entries(context, &plexura_test::kFakeEntries);
  // Unlike a null CAD, a null discrete model is refused. The refusal leaves the place free, so the
  // next call succeeds.
  EXPECT_EQ(quorvane_plexura_data_set_dcad(other, nullptr), -1);
  EXPECT_EQ(quorvane_plexura_data_set_dcad(other, dcad), 0);
  // A discrete model brings its own CAD along. Both places are then taken, and setting either kind
  // of model again fails.
  EXPECT_EQ(other->cad, cad);
  EXPECT_EQ(quorvane_plexura_data_set_cad(other, cad), -1);
  EXPECT_EQ(quorvane_plexura_set_dcad(other, dcad), -1);
  // The mesh is an input of its own: it is accepted beside a discrete model, but just once.
  EXPECT_EQ(quorvane_plexura_set_mesh(other, mesh), 0);
  EXPECT_EQ(quorvane_plexura_set_mesh(other, mesh), -1);
  quorvane_plexura_session_delete(other);
  quorvane_dcad_delete(dcad);
}

// One row of the table below: the map type, the slot that must receive the map itself, and the
// callback pair that must receive its function and user data.
struct MapCase {
  int type;
  int slot;  // -1: not kept
  int pair;  // -1: none
};

TEST_F(PlexuraRunTest, EachSizeMapTypeFillsItsSlotAndPair) {
  // Three kinds of row. Most types fill a slot and a pair; 7 and 9 fill only a pair, 4, 13 and 14
  // only a slot. A -1 equals no loop index, so for that array the checks below demand that nothing
  // changed at all.
  const MapCase cases[] = {
      {3, kPxrMapType3, kPxrCallbackFace},
      {2, kPxrMapType2, kPxrCallbackEdge},
      {1, kPxrMapType1, kPxrCallbackPoint},
      {5, kPxrMapType5, kPxrCallbackType5},
      {6, kPxrMapType6, kPxrCallbackType6},
      {12, kPxrMapType12, kPxrCallbackType12},
      {11, kPxrMapType11, kPxrCallbackType11},
      {10, kPxrMapType10, kPxrCallbackType10},
      {7, -1, kPxrCallbackType7},
      {9, -1, kPxrCallbackType9},
      {4, kPxrMapType4, -1},
      {13, kPxrMapType13, -1},
      {14, kPxrMapType14, -1},
  };
  // The face pair first holds a plain callback; the type-3 map takes it.
  int face_data = 0;
  // A null function is accepted and its user data is still recorded, so the address of face_data
  // is enough to tell that the pair was filled.
  EXPECT_EQ(quorvane_plexura_set_sizemap_iso_cad_face(session, nullptr, &face_data), 0);
  EXPECT_EQ(session->size_callbacks[kPxrCallbackFace].user_data, &face_data);
  // The rows share one session, so the slots fill up as the loop goes on. Copying both arrays
  // before each call lets the checks see a stray write: for type 5, just the type-5 slot and pair
  // may differ from the copy, and what types 3, 2 and 1 stored must still be there.
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.type);
    quorvane_sizemap_t *slots_before[kPxrMapSlotCount];
    pxr_size_callback pairs_before[kPxrCallbackCount];
    std::memcpy(slots_before, session->size_maps, sizeof slots_before);
    std::memcpy(pairs_before, session->size_callbacks, sizeof pairs_before);
    quorvane_sizemap_t *map = app_map(c.type);
    ASSERT_EQ(quorvane_plexura_set_sizemap(session, map), 0);
    for (int k = 0; k < kPxrMapSlotCount; ++k)
      EXPECT_EQ(session->size_maps[k], k == c.slot ? map : slots_before[k]) << "slot " << k;
    // Function and user data are compared one by one against the map's own values for the chosen
    // pair, and against the copy for the others. In the first round this proves that the type-3
    // map displaced face_data.
    for (int k = 0; k < kPxrCallbackCount; ++k) {
      const pxr_size_callback expected =
          k == c.pair ? pxr_size_callback{kSizeFn, &user_data} : pairs_before[k];
      EXPECT_EQ(session->size_callbacks[k].function, expected.function) << "pair " << k;
      EXPECT_EQ(session->size_callbacks[k].user_data, expected.user_data) << "pair " << k;
    }
  }
}

TEST_F(PlexuraRunTest, RefusedMapsChangeNothing) {
  EXPECT_EQ(quorvane_plexura_set_sizemap(session, nullptr), -1);
  // Type 8 can be created, as app_map checks, but the session does not take it. The status alone
  // would not show a partial store, hence the look at the slots afterwards.
  EXPECT_EQ(quorvane_plexura_data_set_sizemap(session, app_map(8)), -1);
  for (quorvane_sizemap_t *slot : session->size_maps) EXPECT_EQ(slot, nullptr);

  // Two maps that differ only in their type, 1 and 2. Only type 2 is accepted, and the refusal of
  // type 1 must leave the place empty so that the second can still go in.
  quorvane_element_generation_map_t *by_entity =
      quorvane_element_generation_map_new(cad, 1, generation_fn, nullptr);
  quorvane_element_generation_map_t *by_face =
      quorvane_element_generation_map_new(cad, 2, generation_fn, nullptr);
  EXPECT_EQ(quorvane_plexura_set_element_generation_map(session, nullptr), -1);
  EXPECT_EQ(quorvane_plexura_set_element_generation_map(session, by_entity), -1);
  EXPECT_EQ(session->element_generation_map, nullptr);
  EXPECT_EQ(quorvane_plexura_set_element_generation_map(session, by_face), 0);
  EXPECT_EQ(session->element_generation_map, by_face);
}

TEST_F(PlexuraRunTest, PlainCallbacksAndTheirAliases) {
  // Left uninitialised on purpose: the callbacks are not run, and only the three distinct
  // addresses are compared.
  int data[3];
  EXPECT_EQ(quorvane_plexura_data_set_sizemap_iso_cad_face(session, nullptr, &data[0]), 0);
  EXPECT_EQ(quorvane_plexura_data_set_sizemap_iso_cad_edge(session, nullptr, &data[1]), 0);
  // The point setter takes the signature of size_fn directly, without a cast. The session stores
  // it in the general form, so it must compare equal to kSizeFn.
  EXPECT_EQ(quorvane_plexura_data_set_sizemap_iso_cad_point(session, size_fn, &data[2]), 0);
  EXPECT_EQ(session->size_callbacks[kPxrCallbackEdge].user_data, &data[1]);
  EXPECT_EQ(session->size_callbacks[kPxrCallbackPoint].user_data, &data[2]);
  EXPECT_EQ(session->size_callbacks[kPxrCallbackPoint].function, kSizeFn);
  EXPECT_EQ(quorvane_plexura_set_sizemap_iso_cad_point(nullptr, size_fn, nullptr), -1);
}

// ---- Refusals ----

TEST_F(PlexuraRunTest, MissingDebugDirectoryRefusesTheRunBeforeAnything) {
  quorvane_plexura_set_cad(session, cad);
  set("debug", "yes");
  set("debug_directory", "no/such/directory");
  // Standard output is kept apart from the recorded messages: the refusal has to appear among the
  // messages and leave the output empty.
  std::string out;
  EXPECT_EQ(run(&out), -1);
  // An error message naming the folder and the system's reason, nothing on
  // standard output.
  EXPECT_EQ(out, "");
  // The message is searched for among all those recorded, so others may surround it. Its code must
  // be negative, and the text must match in full, with the reason given by the system and the
  // final newline.
  bool said = false;
  for (const auto &m : recorder.messages)
    said = said || (m.code < 0 && m.description == "ERROR : wrong debug directory no/such/directory: No such file or "
                                                   "directory\n");
  EXPECT_TRUE(said);
  // Neither the pre-processor nor the pipeline may have been touched: no input was handed over and
  // no step was recorded. The folder check therefore has to stay ahead of both.
  EXPECT_TRUE(fake().input.empty());
  EXPECT_TRUE(pipeline.steps.empty());
}

TEST_F(PlexuraRunTest, NothingToMeshIsRefused) {
  // Two kinds of nothing: no session at all, and a session that was given no model. Both yield -1,
  // and the second must not reach the pre-processor.
  EXPECT_EQ(quorvane_plexura_compute_mesh(nullptr), -1);
  EXPECT_EQ(run(), -1);
  EXPECT_TRUE(fake().input.empty());
}

TEST_F(PlexuraRunTest, MeshWithoutPreprocessorIsRefusedSilently) {
  quorvane_plexura_set_mesh(session, mesh);
  set("use_dravik", "no");
  // Only messages added by the run count, so the number is taken just before it. A mesh alone is a
  // valid input when the pre-processor is on, as a later test shows; with it off, the run returns
  // -1 without a message, any output or a pipeline step.
  const size_t before = recorder.messages.size();
  std::string out;
  EXPECT_EQ(run(&out), -1);
  EXPECT_EQ(recorder.messages.size(), before);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(pipeline.steps.empty());
}

// ---- Pre-processor ----

struct ValidCase {
  // Status the fake pre-processor is told to return.
  int compute;
  // Level given to the "valid" parameter: 1 prints the three counts, 0 prints nothing.
  int valid;
  const char *lines;  // on standard output
  int status;         // of the whole run on sound fakes
};

TEST_F(PlexuraRunTest, PreprocessorStatusAndTheValidLines) {
  // The valid level changes the fate of a warning and not that of other statuses. Status 1 ends
  // the run with 1 at level 1, but with 0 at level 0. An error of -1 comes back as -1 either way,
  // and 7 is passed on as it is. An empty text means that nothing at all may be printed.
  const ValidCase cases[] = {
      {0, 1,
       "VALID.Dravik.status_ok.count = 1\nVALID.Dravik.status_warning.count = 0\n"
       "VALID.Dravik.status_error.count = 0\n",
       0},
      {-1, 1,
       "VALID.Dravik.status_ok.count = 0\nVALID.Dravik.status_warning.count = 0\n"
       "VALID.Dravik.status_error.count = 1\n",
       -1},
      {1, 1,
       "VALID.Dravik.status_ok.count = 0\nVALID.Dravik.status_warning.count = 1\n"
       "VALID.Dravik.status_error.count = 0\n",
       1},
      {1, 0, "", 0},  // the warning reaches the run only with a valid level
      {-1, 0, "", -1},
      {7, 0, "", 7},
  };
  for (const ValidCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "compute " << c.compute << " valid " << c.valid);
    // A fresh session per row is needed because a session can use its pre-processor only once.
    quorvane_plexura_session_t *s = pxr_session_new_with_entries(context, &plexura_test::kFakeEntries);
    ASSERT_EQ(quorvane_plexura_set_param(s, "valid", c.valid ? "1" : "0"), 0);
    quorvane_plexura_set_cad(s, cad);
    FakePreprocessor::of(s)->compute_status = c.compute;
    qv_test::StdoutCapture capture;
    const int status = quorvane_plexura_compute_mesh(s);
    EXPECT_EQ(capture.finish(), c.lines);
    EXPECT_EQ(status, c.status);
    quorvane_plexura_session_delete(s);
  }
}

TEST_F(PlexuraRunTest, PreprocessorResultReplacesTheInputAndMovesTheMaps) {
  quorvane_plexura_set_cad(session, cad);
  int face_data = 0;
  // A plain callback and not a map, so the run has to wrap it in a map of type 3 before it can be
  // transferred. The other sizes below are given as maps.
  quorvane_plexura_set_sizemap_iso_cad_face(session, face_size_fn, &face_data);
  // Type 7 is the odd one out: the session keeps its callback but no map, so there is nothing to
  // hand to the pre-processor and its pair must survive the run untouched.
  for (int type : {2, 5, 10, 11, 7}) ASSERT_EQ(quorvane_plexura_set_sizemap(session, app_map(type)), 0);
  quorvane_element_generation_map_t *generation =
      quorvane_element_generation_map_new(cad, 2, generation_fn, nullptr);
  quorvane_plexura_set_element_generation_map(session, generation);
  // Fetched before the run, because the run sets session->preprocessor to null. What the fake
  // recorded is read through this reference afterwards.
  FakePreprocessor &pre = fake();

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(pre.input, "cad");
  // The input is remembered in previous_cad while cad now points to the result. Later steps work
  // on the result, and the application's own model stays reachable.
  EXPECT_EQ(session->previous_cad, cad);
  EXPECT_NE(session->cad, cad);
  EXPECT_EQ(session->preprocessor, nullptr);  // used once
  // The face callback went over as a map of type 3, first of all.
  EXPECT_EQ(pre.transferred, (std::vector<int>{3, 2, 5, 10, 11}));
  // Each pair must now carry the user data of the transferred map. A pair left with face_data or
  // user_data would describe sizes on the replaced model instead of the new one.
  for (int pair :
       {kPxrCallbackFace, kPxrCallbackEdge, kPxrCallbackType5, kPxrCallbackType10, kPxrCallbackType11})
    EXPECT_EQ(session->size_callbacks[pair].user_data, &pre.transferred_user_data) << pair;
  EXPECT_EQ(session->size_callbacks[kPxrCallbackType7].user_data, &user_data);  // no map to move
  // The maps in the slots must hang from the new model. The type-3 slot, which no setter filled,
  // holds the transferred form of the plain face callback.
  for (int slot : {kPxrMapType3, kPxrMapType2, kPxrMapType5}) {
    quorvane_cad_t *parent = nullptr;
    quorvane_sizemap_get_parent_cad(session->size_maps[slot], &parent);
    EXPECT_EQ(parent, session->cad) << slot;
  }
  EXPECT_NE(session->element_generation_map, generation);

  // The sub-session is gone: a second run fails, and the switch can no
  // longer be turned off.
  recorder.messages.clear();
  EXPECT_EQ(run(), -1);
  // Exactly one message, with a negative code, so the refusal is reported once and as an error.
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_LT(recorder.messages[0].code, 0);
  EXPECT_NE(recorder.text().find("an earlier run of this session used it"), std::string::npos);
  EXPECT_EQ(quorvane_plexura_set_param(session, "use_dravik", "no"), -1);
}

TEST_F(PlexuraRunTest, DiscreteAndMeshInputsTakeTheResultDiscreteModel) {
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  quorvane_plexura_set_dcad(session, dcad);
  FakePreprocessor &pre = fake();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(pre.input, "dcad");
  EXPECT_EQ(session->previous_dcad, dcad);
  // The CAD was not given directly: it came with the discrete model, and both originals are
  // remembered.
  EXPECT_EQ(session->previous_cad, cad);
  // Fatal, because the check that follows is about the result: its own CAD must be the one the
  // session now works on, so the two cannot drift apart.
  ASSERT_NE(session->dcad, dcad);
  quorvane_cad_t *result_cad = nullptr;
  quorvane_dcad_get_cad(session->dcad, &result_cad);
  EXPECT_EQ(session->cad, result_cad);

  // Given a CAD and a mesh, the pre-processor repairs the CAD.
  quorvane_plexura_session_t *both = pxr_session_new_with_entries(context, &plexura_test::kFakeEntries);
  quorvane_plexura_set_cad(both, cad);
  quorvane_plexura_set_mesh(both, mesh);
  FakePreprocessor *cad_pre = FakePreprocessor::of(both);
  {
    qv_test::StdoutCapture capture;
    EXPECT_EQ(quorvane_plexura_compute_mesh(both), 0);
  }
  EXPECT_EQ(cad_pre->input, "cad");
  EXPECT_EQ(both->previous_cad, cad);
  EXPECT_EQ(both->dcad, nullptr);
  quorvane_plexura_session_delete(both);

  quorvane_plexura_session_t *s = pxr_session_new_with_entries(context, &plexura_test::kFakeEntries);
  // With a mesh alone there is no earlier model to remember. The discrete model in the session is
  // entirely the result of the pre-processor, and previous_dcad stays null.
  quorvane_plexura_set_mesh(s, mesh);
  FakePreprocessor *mesh_pre = FakePreprocessor::of(s);
  {
    qv_test::StdoutCapture capture;
    EXPECT_EQ(quorvane_plexura_compute_mesh(s), 0);
  }
  EXPECT_EQ(mesh_pre->input, "mesh");
  EXPECT_NE(s->dcad, nullptr);
  EXPECT_EQ(s->previous_dcad, nullptr);
  quorvane_plexura_session_delete(s);  // frees the results it took (ASan)
  // The input discrete model still belongs to the application after a run has replaced it in the
  // session, so the test deletes it itself.
  quorvane_dcad_delete(dcad);
}

TEST_F(PlexuraRunTest, TagMapsNeedRespectedTags) {
  quorvane_plexura_set_cad(session, cad);
  for (int type : {13, 14}) ASSERT_EQ(quorvane_plexura_set_sizemap(session, app_map(type)), 0);
  set("tags", "ignore");
  FakePreprocessor &pre = fake();
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(pre.transferred.empty());
  const auto warnings = with_code(3004200);
  // Two tag maps were set, so two warnings are expected. The size check is fatal because the next
  // line reads the first element.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].description, "Warning : local sizes and tags will not be taken into account.\n");
  EXPECT_EQ(session->size_maps[kPxrMapType3], nullptr);

  // Respected, they become the face and face-size maps.
  quorvane_plexura_session_t *s = pxr_session_new_with_entries(context, &plexura_test::kFakeEntries);
  quorvane_plexura_set_cad(s, cad);
  // Kept in a variable so that the end of the test can tell whether the slot still holds this very
  // map.
  quorvane_sizemap_t *by_vertex = app_map(4);
  for (quorvane_sizemap_t *map : {by_vertex, app_map(13), app_map(14)}) quorvane_plexura_set_sizemap(s, map);
  FakePreprocessor *respected = FakePreprocessor::of(s);
  {
    qv_test::StdoutCapture capture;
    EXPECT_EQ(quorvane_plexura_compute_mesh(s), 0);
  }
  EXPECT_EQ(respected->transferred, (std::vector<int>{4, 13, 14}));
  // The tag maps change type on the way: after the run the type-3 and type-5 slots are filled,
  // though maps of those types were never set on this session.
  int type = 0;
  quorvane_sizemap_get_type(s->size_maps[kPxrMapType3], &type);
  EXPECT_EQ(type, 3);
  quorvane_sizemap_get_type(s->size_maps[kPxrMapType5], &type);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(s->size_callbacks[kPxrCallbackType5].user_data, &respected->transferred_user_data);
  // The type-4 map was handed over as well, as the list above shows, yet its slot still holds the
  // application's own map and not a new one.
  EXPECT_EQ(s->size_maps[kPxrMapType4], by_vertex);
  quorvane_plexura_session_delete(s);
}

// A failed transfer leaves some slots with the application's maps: the
// session must free only what it made.
TEST_F(PlexuraRunTest, FailedTransferLeavesTheApplicationsMapsAlone) {
  // The types 2 and 6 stand early and late among the maps set below, so a different part of the
  // slots has been replaced when the failure comes. The value -1 matches none of the size map
  // types, and the run must still end with -5.
  for (int failing : {2, 6, -1}) {
    SCOPED_TRACE(failing);
    quorvane_plexura_session_t *s = pxr_session_new_with_entries(context, &plexura_test::kFakeEntries);
    quorvane_plexura_set_cad(s, cad);
    std::vector<quorvane_sizemap_t *> maps;
    for (int type : {3, 2, 1, 5, 6, 12}) {
      maps.push_back(app_map(type));
      quorvane_plexura_set_sizemap(s, maps.back());
    }
    // Given real user data, unlike the generation maps of other tests, so that reading it back
    // later proves that the map is intact.
    quorvane_element_generation_map_t *generation =
        quorvane_element_generation_map_new(cad, 2, generation_fn, &user_data);
    quorvane_plexura_set_element_generation_map(s, generation);
    FakePreprocessor::of(s)->fail_transfer_of = failing;
    {
      qv_test::StdoutCapture capture;
      EXPECT_EQ(quorvane_plexura_compute_mesh(s), -5);
    }
    EXPECT_EQ(s->preprocessor, nullptr);
    // The step under test. The slots may now hold a mix of transferred maps and the application's,
    // and freeing by slot without regard to the owner would destroy maps still listed in maps.
    quorvane_plexura_session_delete(s);
    // Still alive (a freed map would trip the sanitizer).
    for (quorvane_sizemap_t *map : maps) {
      void *data = nullptr;
      EXPECT_EQ(quorvane_sizemap_get_user_data(map, &data), 0);
      EXPECT_EQ(data, &user_data);
    }
    void *data = nullptr;
    EXPECT_EQ(quorvane_element_generation_map_get_user_data(generation, &data), 0);
    EXPECT_EQ(data, &user_data);
  }
}

// A pre-processor that hands back the input: the maps the session makes
// then live on the application's model, in the application's context.
TEST_F(PlexuraRunTest, InputHandedBackStaysTheApplications) {
  for (bool context_first : {false, true}) {
    SCOPED_TRACE(context_first ? "context deleted first" : "session deleted first");
    // A context of its own, since the test deletes it and the fixture still needs the shared one.
    quorvane_context_t *ctx = quorvane_context_new();
    quorvane_context_set_banner(ctx, 0);
    quorvane_cad_t *model = quorvane_cad_new(ctx);
    quorvane_plexura_session_t *s = pxr_session_new_with_entries(ctx, &plexura_test::kFakeEntries);
    quorvane_plexura_set_cad(s, model);
    // A plain callback and a map together: the first forces the session to make a type-3 map, the
    // second gives it an application map to transfer. Both end up on the same model.
    quorvane_plexura_set_sizemap_iso_cad_face(s, face_size_fn, nullptr);
    quorvane_plexura_set_sizemap(s, quorvane_sizemap_new(model, 2, kSizeFn, nullptr));
    FakePreprocessor::of(s)->hand_back_input = true;
    {
      qv_test::StdoutCapture capture;
      EXPECT_EQ(quorvane_plexura_compute_mesh(s), 0);
    }
    EXPECT_EQ(s->cad, model);
    // In the other order the session is not deleted by hand: deleting the context has to take it
    // down along with the model, and the maps made by the session must not be released by both.
    if (!context_first) {
      quorvane_plexura_session_delete(s);
      // Starts at -1 so that the 0 checked below must have been written by the call on the living
      // model.
      int faces = -1;
      EXPECT_EQ(quorvane_cad_get_face_count(model, &faces), 0);  // not freed by the session
      EXPECT_EQ(faces, 0);
    }
    quorvane_context_delete(ctx);  // nothing freed twice (ASan)
  }
}

TEST_F(PlexuraRunTest, PreprocessorWithoutResultFailsForMemory) {
  quorvane_plexura_set_cad(session, cad);
  fake().no_result = true;
  EXPECT_EQ(run(), -5);
  // A run that got no result leaves the input in place: cad is still the application's model and
  // nothing was moved to previous_cad.
  EXPECT_EQ(session->cad, cad);
  EXPECT_EQ(session->previous_cad, nullptr);
}

TEST_F(PlexuraRunTest, RunWithThePreprocessorWhenMemoryRunsOut) {
  // The maps are made once, before failures are injected. The failing allocations then fall in the
  // creation of the session, its setters and the run, and the maps serve all rounds.
  std::vector<quorvane_sizemap_t *> maps;
  for (int type : {2, 5, 13}) maps.push_back(app_map(type));
  quorvane_element_generation_map_t *generation =
      quorvane_element_generation_map_new(cad, 2, generation_fn, nullptr);
  quorvane_plexura_session_t *s = nullptr;
  int status = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        s = pxr_session_new_with_entries(context, &plexura_test::kFakeEntries);
        if (!s) return;
        quorvane_plexura_set_cad(s, cad);
        quorvane_plexura_set_sizemap_iso_cad_face(s, face_size_fn, nullptr);
        for (quorvane_sizemap_t *map : maps) quorvane_plexura_set_sizemap(s, map);
        quorvane_plexura_set_element_generation_map(s, generation);
        qv_test::StdoutCapture capture;
        status = quorvane_plexura_compute_mesh(s);
        // A status is demanded only when no allocation failed. With a failure the outcome may
        // differ from round to round; what counts is that the run returns and that the cleanup
        // below finds a session it can delete.
        if (!qv_test::allocation_failed()) {
          EXPECT_EQ(status, 0);
        }
      },
      [&] {
        // Also reached when the creation of the session failed, so the deletion has to cope with
        // null. Resetting s keeps the next round from deleting the same session again if its
        // creation fails.
        quorvane_plexura_session_delete(s);
        s = nullptr;
      });
  // Guards against a test that proves nothing: at least one allocation must really have been made
  // to fail.
  EXPECT_GT(failures, 0);
  for (quorvane_sizemap_t *map : maps) {
    int type = 0;
    EXPECT_EQ(quorvane_sizemap_get_type(map, &type), 0);
  }
}

// ---- Choice of the pipeline ----

struct ChoiceCase {
  const char *label;
  const char *name;  // parameter set before the run, or nullptr
  const char *value;
  bool sampled;  // the CAD's edge carries support vertices
  // The complete text of the recorded messages, so a second reason or any other message fails the
  // case.
  const char *text;
};

TEST_F(PlexuraRunTest, DeprecatedSizeManagementIsChosenWithItsReason) {
  // Each row triggers one reason alone. The first two use a sampled edge, so the missing samples
  // cannot be the cause, and the third sets no option.
  const ChoiceCase cases[] = {
      {"full quadrangles", "element_generation", "full_quad", true,
       "Use of the deprecated size management because full quadrangle mesh is requested\n"},
      {"topology options", "topo_points", "1", true,
       "Use of the deprecated size management because of the specified options\n"},
      {"unsampled edges", nullptr, nullptr, false,
       "Use of the deprecated size management because the CAD preprocessor has not been used\n"},
  };
  for (const ChoiceCase &c : cases) {
    SCOPED_TRACE(c.label);
    quorvane_context_t *ctx = quorvane_context_new();
    quorvane_context_set_banner(ctx, 0);
    qv_test::MessageRecorder messages;
    messages.install(ctx);
    // A recorder of steps for this row only. It has to be installed before the run, and the
    // fixture's own pipeline is put back at the end of the round because this one goes out of
    // scope there.
    plexura_test::FakePipeline steps;
    plexura_test::FakePipeline::current = &steps;
    quorvane_cad_t *model = quorvane_cad_new(ctx);
    // add_face builds on the member cad, so the row's model takes its place for the call. The
    // second swap restores both: cad is again the fixture's model, and model is the one with the
    // face.
    std::swap(cad, model);
    add_face(c.sampled);
    std::swap(cad, model);
    quorvane_plexura_session_t *s = pxr_session_new_with_entries(ctx, &plexura_test::kFakeEntries);
    quorvane_plexura_set_cad(s, model);
    ASSERT_EQ(quorvane_plexura_set_param(s, "use_dravik", "no"), 0);
    if (c.name) {
      ASSERT_EQ(quorvane_plexura_set_param(s, c.name, c.value), 0);
    }
    {
      qv_test::StdoutCapture capture;
      EXPECT_EQ(quorvane_plexura_compute_mesh(s), 0);
    }
    EXPECT_EQ(messages.text(), c.text);
    EXPECT_EQ(s->current_size_management, 0);
    // The deprecated path makes no process: the tables are built, then the old mesher runs.
    EXPECT_EQ(steps.steps, (std::vector<std::string>{"tables", "deprecated"}));
    quorvane_context_delete(ctx);
    plexura_test::FakePipeline::current = &pipeline;
  }
}

TEST_F(PlexuraRunTest, SampledModelKeepsTheCurrentPipeline) {
  // Counterpart of the unsampled row above: the same model and settings, but with support vertices
  // on the edge. That alone keeps the current pipeline, whose six steps must come in this order.
  add_face(true);
  quorvane_plexura_set_cad(session, cad);
  set("use_dravik", "no");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(session->current_size_management, 1);
  EXPECT_EQ(pipeline.steps, (std::vector<std::string>{"new", "set_cad", "set_parameters", "init", "generate",
                                                      "postprocess"}));
}

// An empty model has nothing to mesh: the run ends at once and no mesh is lent.
TEST_F(PlexuraRunTest, DeprecatedRunOfAnEmptyModelLendsNoMesh) {
  quorvane_context_t *ctx = quorvane_context_new();
  quorvane_context_set_banner(ctx, 0);
  // Made without the fake entries, so the real deprecated path runs here. The context is separate
  // as well, and deleting it ends the session.
  quorvane_plexura_session_t *s = quorvane_plexura_session_new(ctx);
  quorvane_cad_t *model = quorvane_cad_new(ctx);
  quorvane_plexura_set_cad(s, model);
  quorvane_plexura_set_param(s, "use_dravik", "no");
  quorvane_plexura_set_param(s, "use_deprecated_size_management", "yes");
  {
    qv_test::StdoutCapture capture;
    EXPECT_EQ(quorvane_plexura_compute_mesh(s), 0);
  }
  quorvane_mesh_t *result = nullptr;
  // A successful run does not imply a mesh. The caller has to check this status, and the output
  // pointer is left null.
  EXPECT_EQ(quorvane_plexura_get_mesh(s, &result), -1);
  EXPECT_EQ(result, nullptr);
  quorvane_context_delete(ctx);
}

TEST_F(PlexuraRunTest, FailingTablesEndTheRunAndTheDebugDirectoryIsReset) {
  quorvane_plexura_set_cad(session, cad);
  set("use_dravik", "no");
  set("use_deprecated_size_management", "yes");
  set("debug_directory", "somewhere");
  // A failure of the tables must end the run with that same status, 4. The missing folder
  // "somewhere" does not get in the way, because debug was not switched on.
  pipeline.tables_status = 4;
  EXPECT_EQ(run(), 4);
  // The directory returns to "." even though the run failed, so a later run does not inherit it.
  EXPECT_STREQ(session->debug_directory, ".");
  pipeline.tables_status = 0;
  session->state = 1;
  // Cleared so that the list below shows the second run alone. The first one left its own steps
  // behind.
  pipeline.steps.clear();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(pipeline.steps, (std::vector<std::string>{"tables", "deprecated"}));
}

// ---- Sizes handed to the surface settings ----

struct SizeCase {
  const char *label;
  // Parameters set in the order given, after the pre-processor was switched off.
  std::vector<std::pair<const char *, const char *>> params;
  bool discrete;
  // Expected surface settings.
  int hphy_flag, hgeo_flag;
  // The rows are filled by position, so a new field shifts every value after it. Some fields serve
  // two settings: hgeomin_r is also compared with hphymin_r, and hgeomax with hphymax. Names
  // ending in _r hold the relative value, the others the absolute one.
  double aspect_ratio, gradation, hgeomin, hphymin, hgeomin_r, hgeomax, hgeomax_r, hphymax_r, angle_meshs,
      angle_meshc, eps_mesh, eps_mesh_r, hphydef, hphydef_r;
};

// GoogleTest prints a parameter through this operator when a case fails. Without it the output
// would be a dump of the raw bytes.
std::ostream &operator<<(std::ostream &os, const SizeCase &c) { return os << c.label; }

struct PlexuraSizeTranslation : PlexuraRunTest, testing::WithParamInterface<SizeCase> {};

// Checks how the modes become flags. Physical sizes give 1 for global and 2 for local. With both
// modes left out the flag is still 1, but it is 0 once only a geometric mode is set. A geometric
// mode gives 1, or 11 with the anisotropic metric, and only then does the ratio count: 5 is kept,
// while -2 in the isotropic case yields 0.
TEST_P(PlexuraSizeTranslation, SurfaceSettings) {
  const SizeCase &c = GetParam();
  if (c.discrete) {
    quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
    quorvane_plexura_set_dcad(session, dcad);
    // Ties the discrete model to the CAD with its own deleter, so the session can keep referring
    // to it until the end of the test and no explicit deletion is needed here.
    quorvane_cad_attach_object(cad, dcad,
                               [](void *d) { quorvane_dcad_delete(static_cast<quorvane_dcad_t *>(d)); });
  } else {
    quorvane_plexura_set_cad(session, cad);
  }
  set("use_dravik", "no");
  for (const auto &[name, value] : c.params) set(name, value);
  pipeline.init_status = -1;  // the sizes are set before the pipeline runs
  // The status is ignored, since the forced failure of the initialisation makes it meaningless.
  // The settings stay readable in session->work after the failed run.
  run();
  const xos_settings &x = session->work->xos;
  const xow &w = *session->work;
  EXPECT_EQ(x.hphy_flag, c.hphy_flag);
  EXPECT_EQ(x.hgeo_flag, c.hgeo_flag);
  EXPECT_DOUBLE_EQ(x.aspect_ratio, c.aspect_ratio);
  EXPECT_DOUBLE_EQ(x.gradation, c.gradation);
  EXPECT_DOUBLE_EQ(x.hgeomin, c.hgeomin);
  EXPECT_DOUBLE_EQ(x.hphymin, c.hphymin);
  EXPECT_DOUBLE_EQ(w.hgeomin_r, c.hgeomin_r);
  EXPECT_DOUBLE_EQ(w.hphymin_r, c.hgeomin_r);
  EXPECT_DOUBLE_EQ(x.hgeomax, c.hgeomax);
  EXPECT_DOUBLE_EQ(x.hphymax, c.hgeomax);
  EXPECT_DOUBLE_EQ(w.hgeomax_r, c.hgeomax_r);
  EXPECT_DOUBLE_EQ(w.hphymax_r, c.hphymax_r);
  EXPECT_DOUBLE_EQ(x.angle_meshs, c.angle_meshs);
  EXPECT_DOUBLE_EQ(x.angle_meshc, c.angle_meshc);
  EXPECT_DOUBLE_EQ(w.eps_mesh, c.eps_mesh);
  EXPECT_DOUBLE_EQ(w.eps_mesh_r, c.eps_mesh_r);
  EXPECT_DOUBLE_EQ(x.hphydef, c.hphydef);
  EXPECT_DOUBLE_EQ(w.hphydef_r, c.hphydef_r);
}

// Stands for no limit on growth. It is expected when gradation is set to 0, and also with a global
// physical size on a plain CAD: there a gradation of 1.3 still gives 1e30, while the same value
// with a discrete model is kept as 1.3.
constexpr double kNoGradation = 1e30;

// Sizes come in pairs, absolute and relative, and the unused half is -1. With min_size "0.5" the
// absolute minimum is 0.5 and the relative one -1; with "0.01r" the relative one is 0.01 and the
// absolute one -1. A size left unset gives -1 and 0. The lambda at the end turns the labels into
// test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlexuraSizeTranslation,
    testing::Values(
        // Both modes none: global physical size, isotropic, no gradation.
        SizeCase{"defaults", {}, false, 1, 0, 0, kNoGradation, -1, -1, 0, -1, 0, 0, 8, 8, -1, 0, -1, 0},
        SizeCase{"absolute_sizes",
                 {{"physical_size_mode", "local"},
                  {"geometric_size_mode", "global"},
                  {"min_size", "0.5"},
                  {"max_size", "4"},
                  {"chordal_error", "0.1"},
                  {"global_physical_size", "2"},
                  {"geometric_approximation_angle", "12"},
                  {"gradation", "1.3"}},
                 false,
                 2,
                 1,
                 0,
                 1.3,
                 0.5,
                 0.5,
                 -1,
                 4,
                 -1,
                 -1,
                 12,
                 12,
                 0.1,
                 -1,
                 2,
                 -1},
        SizeCase{"relative_sizes",
                 {{"physical_size_mode", "global"},
                  {"min_size", "0.01r"},
                  {"max_size", "0.3r"},
                  {"chordal_error", "0.2r"},
                  {"global_physical_size", "0.05r"},
                  {"gradation", "1.3"}},
                 true,
                 1,
                 0,
                 0,
                 1.3,
                 -1,
                 -1,
                 0.01,
                 -1,
                 0.3,
                 0.3,
                 8,
                 8,
                 -1,
                 0.2,
                 -1,
                 0.05},
        SizeCase{"global_physical_without_discrete_model",
                 {{"physical_size_mode", "global"}, {"gradation", "1.3"}},
                 false,
                 1,
                 0,
                 0,
                 kNoGradation,
                 -1,
                 -1,
                 0,
                 -1,
                 0,
                 0,
                 8,
                 8,
                 -1,
                 0,
                 -1,
                 0},
        SizeCase{"anisotropic",
                 {{"geometric_size_mode", "global"},
                  {"metric", "anisotropic"},
                  {"anisotropic_ratio", "5"},
                  {"gradation", "0"}},
                 false,
                 0,
                 11,
                 5,
                 kNoGradation,
                 -1,
                 -1,
                 0,
                 -1,
                 0,
                 0,
                 8,
                 8,
                 -1,
                 0,
                 -1,
                 0},
        SizeCase{"isotropic_geometric_no_physical",
                 {{"geometric_size_mode", "local"}, {"anisotropic_ratio", "-2"}, {"gradation", "2"}},
                 false,
                 0,
                 1,
                 0,
                 2,
                 -1,
                 -1,
                 0,
                 -1,
                 0,
                 0,
                 8,
                 8,
                 -1,
                 0,
                 -1,
                 0}),
    [](const testing::TestParamInfo<SizeCase> &case_info) { return std::string(case_info.param.label); });

TEST_F(PlexuraRunTest, LegacySizeNameKeepsTheSurfaceSettings) {
  quorvane_plexura_set_cad(session, cad);
  set("use_dravik", "no");
  set("hphymin", "0.1");
  set("min_size", "0.5");
  set("gradation", "0");
  pipeline.init_status = -1;
  run();
  // One old name, hphymin, is enough to bypass the translation checked above. Its 0.1 stays, the
  // min_size of 0.5 does not reach hgeomin, and gradation remains 0 where the translation would
  // have made it 1e30.
  const xos_settings &x = session->work->xos;
  EXPECT_DOUBLE_EQ(x.hphymin, 0.1);
  EXPECT_DOUBLE_EQ(x.hgeomin, -1);
  EXPECT_EQ(x.hphy_flag, 1);
  EXPECT_DOUBLE_EQ(x.gradation, 0);
  EXPECT_DOUBLE_EQ(session->work->eps_mesh, -1);
  EXPECT_EQ(session->params.physical_size_mode, 0);
}

// ---- Driver of the current pipeline ----

struct StepCase {
  const char *label;
  int plexura_test::FakePipeline::*status;  // nullptr: the process is not made
  // Used twice: as the status the chosen step returns and as the result the whole run must give.
  // In the row without a process nothing is injected and -5 is simply expected.
  int value;
  const char *text;  // on standard output
  // The calls up to and including the failing one, which proves that nothing runs after a failure.
  std::vector<std::string> steps;
};

TEST_F(PlexuraRunTest, FailingStepsSayWhichAndPassTheirStatus) {
  using P = plexura_test::FakePipeline;
  // Post-processing is the one step that fails without a line on standard output. A status of -5
  // occurs in three rows, and those are the ones that must also produce a memory message; -1 and 3
  // must not.
  const StepCase cases[] = {
      {"no process", nullptr, -5, "Unable to allocate the plexura process\n", {"new"}},
      {"cad", &P::set_cad_status, -1, "Unable to set the cad or dcad\n", {"new", "set_cad"}},
      {"parameters",
       &P::set_parameters_status,
       -5,
       "Unable to initialize the plexura_process structure\n",
       {"new", "set_cad", "set_parameters"}},
      {"init",
       &P::init_status,
       -1,
       "Unable to initialize the plexura process\n",
       {"new", "set_cad", "set_parameters", "init"}},
      {"generation",
       &P::generate_status,
       3,
       "Unable to generate the mesh\n",
       {"new", "set_cad", "set_parameters", "init", "generate"}},
      {"post-processing",
       &P::postprocess_status,
       -5,
       "",
       {"new", "set_cad", "set_parameters", "init", "generate", "postprocess"}},
  };
  for (const StepCase &c : cases) {
    SCOPED_TRACE(c.label);
    P steps;
    // The pointer to a member picks which status of the fake to overwrite, so the table can name
    // the step and the loop needs no branch for each.
    if (c.status)
      steps.*c.status = c.value;
    else
      steps.no_process = true;
    P::current = &steps;
    quorvane_plexura_session_t *s = pxr_session_new_with_entries(context, &plexura_test::kFakeEntries);
    quorvane_plexura_set_cad(s, cad);
    quorvane_plexura_set_param(s, "use_dravik", "no");
    recorder.messages.clear();
    qv_test::StdoutCapture capture;
    EXPECT_EQ(quorvane_plexura_compute_mesh(s), c.value);
    EXPECT_EQ(capture.finish(), c.text);
    EXPECT_EQ(steps.steps, c.steps);
    const auto memory = with_code(-3003000);
    EXPECT_EQ(memory.size(), c.value == -5 ? 1u : 0u);
    if (!memory.empty()) {
      EXPECT_EQ(memory[0].description, "Not enough memory\n");
    }
    // The progress message at 100% belongs to success, so a failed run must not send it.
    EXPECT_TRUE(with_code(3009001).empty());
    quorvane_plexura_session_delete(s);
    // Read after the session is gone, because a failed run may leave its process in the session
    // until the deletion.
    EXPECT_EQ(steps.live_processes, 0);  // a process left by the failure is freed
    P::current = &pipeline;
  }
}

TEST_F(PlexuraRunTest, SuccessReportsFullProgressAndTheGenerationTime) {
  quorvane_plexura_set_cad(session, cad);
  set("use_dravik", "no");
  // Static, because the clock takes a lambda without captures and such a lambda can still reach a
  // static variable. The assignment below restarts it if the test is repeated in the same program.
  static std::clock_t ticks = 0;
  ticks = 0;
  // Advances half a second at each reading: 0.5 at the start of the run, 1.0 at the start of the
  // pipeline and 1.5 after generation. A time of 0.5 therefore means that the count starts at the
  // pipeline; from the start of the run it would be 1.0.
  session->clock = [] { return ticks += CLOCKS_PER_SEC / 2; };
  EXPECT_EQ(run(), 0);
  const auto progress = with_code(3009001);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].description, "Progress : 100%\n");
  EXPECT_EQ(progress[0].reals, (std::vector<double>{100.0}));
  EXPECT_TRUE(progress[0].integers.empty());
  // Clock read at the start of the run, of the pipeline, then after generation.
  EXPECT_DOUBLE_EQ(session->generation_time, 0.5);
  EXPECT_EQ(session->process, nullptr);
  EXPECT_EQ(pipeline.live_processes, 0);
}

struct OutcomeCase {
  int generate, postprocess, status;
};

TEST_F(PlexuraRunTest, WarningsOfGenerationOutliveTheRest) {
  // A warning from generation wins over whatever follows, even the errors -1 and -5, since a mesh
  // was made. Only after a generation status of 0 does the status of the post-processing become
  // that of the run.
  const OutcomeCase cases[] = {{0, 1, 1}, {1, 0, 1}, {1, -1, 1}, {1, -5, 1}, {0, -1, -1}, {0, 2, 2}};
  for (const OutcomeCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.generate << " then " << c.postprocess);
    pipeline.generate_status = c.generate;
    pipeline.postprocess_status = c.postprocess;
    quorvane_plexura_session_t *s = pxr_session_new_with_entries(context, &plexura_test::kFakeEntries);
    quorvane_plexura_set_cad(s, cad);
    quorvane_plexura_set_param(s, "use_dravik", "no");
    qv_test::StdoutCapture capture;
    EXPECT_EQ(quorvane_plexura_compute_mesh(s), c.status);
    EXPECT_EQ(capture.finish(), "");
    quorvane_plexura_session_delete(s);
  }
}

TEST_F(PlexuraRunTest, ProcessLeftByAFailedRunIsFreedByTheNext) {
  quorvane_plexura_set_cad(session, cad);
  set("use_dravik", "no");
  pipeline.generate_status = -1;
  EXPECT_EQ(run(), -1);
  // A failed run keeps its process. The count is still 1 and not 2 after the second failure, so
  // the new run freed the old process before making its own, and the successful third run leaves
  // none.
  EXPECT_EQ(pipeline.live_processes, 1);
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(pipeline.live_processes, 1);
  pipeline.generate_status = 0;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(pipeline.live_processes, 0);
}

TEST_F(PlexuraRunTest, ModelWithoutExtentFailsTheProcessInitialisation) {
  quorvane_context_t *ctx = quorvane_context_new();
  quorvane_context_set_banner(ctx, 0);
  qv_test::MessageRecorder messages;
  messages.install(ctx);
  // Uses the real pipeline, not the fakes. The model is empty, so it has no extent from which the
  // process could be set up.
  quorvane_plexura_session_t *s = quorvane_plexura_session_new(ctx);
  quorvane_cad_t *model = quorvane_cad_new(ctx);
  quorvane_plexura_set_cad(s, model);
  quorvane_plexura_set_param(s, "use_dravik", "no");
  qv_test::StdoutCapture capture;
  // The failure gives -1 and not -5, which is why the recorder must stay empty: a memory message
  // goes with -5 alone.
  EXPECT_EQ(quorvane_plexura_compute_mesh(s), -1);
  EXPECT_EQ(capture.finish(), "Unable to initialize the plexura process\n");
  EXPECT_EQ(messages.text(), "");  // no memory report
  quorvane_context_delete(ctx);    // frees the process left behind (ASan)
}

TEST_F(PlexuraRunTest, DebugRunsWriteTheirOwnFile) {
  const std::filesystem::path dir = std::filesystem::current_path() / "dbg";
  std::filesystem::create_directory(dir);
  quorvane_plexura_set_cad(session, cad);
  set("use_dravik", "no");
  set("debug", "yes");
  set("debug_directory", dir.c_str());
  // Two runs with the same folder, so the second has to close the file of the first before opening
  // its own.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(run(), 0);
  // The file of the first run was closed: one descriptor names the file.
  int open_copies = 0;
  // Lists the descriptors of this very process, which works on Linux. The error code keeps
  // read_symlink from throwing for an entry that can no longer be read.
  for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(fd.path(), error);
    if (!error && target.filename() == "plexuradbg.txt") ++open_copies;
  }
  EXPECT_EQ(open_copies, 1);
  const std::string copy = qv_test::read_file((dir / "plexuradbg.txt").string());
  // One line after two runs: the second run started the file afresh and did not append to it.
  EXPECT_EQ(copy, "plexuradbg : 9001 - Progress : 100%\n");
  EXPECT_EQ(session->work->xo2d.verb, 100);
  // The pre-processor is told the folder too, even though this session does not use it for the
  // run.
  EXPECT_EQ(fake().set_calls.back(), (std::pair<std::string, std::string>{"debug_directory", dir.string()}));
}

// ---- Result ----

TEST_F(PlexuraRunTest, ResultIsLentAndGivenBack) {
  quorvane_mesh_t *lent = nullptr;
  EXPECT_EQ(quorvane_plexura_get_mesh(nullptr, &lent), -1);
  EXPECT_EQ(quorvane_plexura_get_mesh(session, nullptr), -1);
  EXPECT_EQ(quorvane_plexura_regain_mesh(session), -1);
  EXPECT_EQ(quorvane_plexura_regain_mesh(nullptr), -1);
  EXPECT_EQ(quorvane_plexura_get_mesh(session, &lent), -1);  // no run yet
  EXPECT_EQ(lent, nullptr);

  quorvane_plexura_set_cad(session, cad);
  set("use_dravik", "no");
  ASSERT_EQ(run(), 0);
  quorvane_mesh_t *first = nullptr, *second = nullptr;
  EXPECT_EQ(quorvane_plexura_get_mesh(session, &first), 0);
  // Lending moves the state to 6 and giving back to 4. A second request while the mesh is out is
  // allowed and answers the same pointer, but giving it back twice is refused.
  EXPECT_EQ(session->state, 6);
  EXPECT_EQ(quorvane_plexura_data_get_mesh(session, &lent), 0);
  EXPECT_EQ(lent, first);
  EXPECT_EQ(quorvane_plexura_regain_mesh(session), 0);
  EXPECT_EQ(session->state, 4);
  EXPECT_EQ(quorvane_plexura_data_regain_mesh(session), -1);
  EXPECT_EQ(quorvane_plexura_get_mesh(session, &second), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(session->state, 6);
  EXPECT_NE(first, nullptr);
}

TEST_F(PlexuraRunTest, NewRunReplacesTheResultAndSparesALentOne) {
  quorvane_plexura_set_cad(session, cad);
  set("use_dravik", "no");
  ASSERT_EQ(run(), 0);
  quorvane_mesh_t *first = nullptr, *second = nullptr, *third = nullptr;
  quorvane_plexura_get_mesh(session, &first);
  // Marks the first mesh with one vertex, so that reading the count after the next run proves that
  // this mesh, and not a new one, is still there.
  ASSERT_EQ(quorvane_mesh_set_vertex_count(first, 1), 0);
  ASSERT_EQ(run(), 0);  // while the first result is lent
  quorvane_plexura_get_mesh(session, &second);
  EXPECT_NE(second, first);
  int count = 0;
  EXPECT_EQ(quorvane_mesh_get_vertex_count(first, &count), 0);  // still alive
  EXPECT_EQ(count, 1);
  // Gives back the second mesh, so the session owns it fully again and the third run may replace
  // it.
  quorvane_plexura_regain_mesh(session);
  ASSERT_EQ(run(), 0);  // the regained one is freed (ASan sees any leak)
  quorvane_plexura_get_mesh(session, &third);
  EXPECT_NE(third, nullptr);
}

TEST_F(PlexuraRunTest, OlderCoreResultIsBuiltOnceAndDumpedInTheDebugDirectory) {
  const std::filesystem::path dir = std::filesystem::current_path() / "dbg";
  std::filesystem::create_directory(dir);
  set("debug", "yes");
  set("debug_directory", dir.c_str());
  // Switches the fake to a result of the older core. No run takes place here: the first request
  // for the mesh builds it, and the second must answer the same one.
  pipeline.older_core_result = true;
  quorvane_mesh_t *first = nullptr, *second = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &first), 0);
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &second), 0);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(std::filesystem::exists(dir / "aa.mesh"));
  // The dump goes to the debug directory alone, and must not appear in the working directory as
  // well.
  EXPECT_FALSE(std::filesystem::exists("aa.mesh"));
  // Detached: only the session frees it (a double free would trip ASan).
}

TEST_F(PlexuraRunTest, QueriesNeedARun) {
  int count = 0, id = 0, flag = 0;
  double uv[2], t = 0;
  // All the indices passed are 1 and all the outputs are valid, so the missing run is the cause of
  // the refusals.
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_face_count(session, 1, &count), -1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_edge_count(session, 1, &count), -1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_wire_count(session, 1, &count), -1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_vertex_count(session, 1, &count), -1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_face(session, 1, 1, &id, uv, &flag), -1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_edge(session, 1, 1, &id, &t, &flag), -1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_wire(session, 1, 1, &id, &t, &flag), -1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_vertex(session, 1, 1, &id, &flag), -1);
  EXPECT_EQ(quorvane_plexura_get_intersecting_face_count(session, &count), -1);
  EXPECT_EQ(quorvane_plexura_get_intersecting_edge_count(session, &count), -1);
  EXPECT_EQ(quorvane_plexura_get_intersecting_face(session, 1, &id), -1);
  EXPECT_EQ(quorvane_plexura_get_intersecting_edge(session, 1, &id), -1);
  EXPECT_EQ(quorvane_plexura_get_intersecting_face_count(nullptr, &count), -1);
}

TEST_F(PlexuraRunTest, LocationsAnswerTheApplicationsIds) {
  quorvane_cad_face_t *face = add_face(true);
  // The face has the id 1 but the uid 41. Getting 41 back below proves that the application's own
  // number is answered and not the internal one.
  ASSERT_EQ(quorvane_cad_face_set_uid(face, 41), 0);
  pipeline.located_face = face;
  quorvane_plexura_set_cad(session, cad);
  set("use_dravik", "no");
  ASSERT_EQ(run(), 0);

  // Starts at -1 so that a count of 0 can be told from one that was not written.
  int count = -1, id = 0, flag = 0;
  double uv[2] = {0, 0}, t = 0;
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_face_count(session, 1, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_edge_count(session, 1, &count), 0);
  EXPECT_EQ(count, 0);
  // Vertex 2 lies beyond the result, which is an error, while a known vertex without edge
  // locations is a success with a count of 0.
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_face_count(session, 2, &count), -1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_face_count(session, 1, nullptr), -1);
  ASSERT_EQ(quorvane_plexura_get_vertex_location_on_face(session, 1, 1, &id, uv, &flag), 0);
  EXPECT_EQ(id, 41);
  EXPECT_EQ(uv[0], 0.25);
  EXPECT_EQ(uv[1], 0.5);
  EXPECT_EQ(flag, 1);
  // Locations are numbered from 1. With a count of 1 the index 2 is refused, and so is index 1 on
  // an edge, where the count is 0.
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_face(session, 1, 2, &id, uv, &flag), -1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_face(session, 1, 1, &id, nullptr, &flag), -1);
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_edge(session, 1, 1, &id, &t, &flag), -1);

  // Intersecting entities: result numbers, 0 for a quadrangle; the index is
  // checked before the mesh is asked.
  EXPECT_EQ(quorvane_plexura_get_intersecting_face_count(session, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(quorvane_plexura_get_intersecting_face(session, 1, &id), 0);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(quorvane_plexura_get_intersecting_face(session, 2, &id), 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(quorvane_plexura_get_intersecting_edge_count(session, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(quorvane_plexura_get_intersecting_edge(session, 1, &id), 0);
  EXPECT_EQ(id, 3);
  // The count is 2, so 0 and -1 fall below the range from 1 to 2 and 3 falls above it.
  for (int bad : {0, 3, -1}) EXPECT_EQ(quorvane_plexura_get_intersecting_face(session, bad, &id), -1) << bad;
  EXPECT_EQ(quorvane_plexura_get_intersecting_edge(session, 2, &id), -1);
  EXPECT_EQ(quorvane_plexura_get_intersecting_edge(session, 1, nullptr), -1);
}

TEST(PlexuraVersion, NumbersAndTexts) {
  EXPECT_EQ(quorvane_plexura_get_version_major(), 1);
  EXPECT_EQ(quorvane_plexura_get_version_minor(), 0);
  EXPECT_EQ(quorvane_plexura_get_version_patch(), 0);
  EXPECT_STREQ(quorvane_plexura_get_version_string(), "Plexura 1.0-0");
  const std::string ident = quorvane_plexura_get_version_ident_string();
  // Three lines, each "$Plexura: ... $".
  size_t start = 0;
  int lines = 0;
  // Splits at line ends. A last line without a newline runs to the end of the text, and a final
  // newline does not add an empty line to the count.
  while (start < ident.size()) {
    size_t end = ident.find('\n', start);
    if (end == std::string::npos) end = ident.size();
    const std::string line = ident.substr(start, end - start);
    // Searching backwards from position 0 can match only at the start of the line, so this tests
    // the prefix.
    EXPECT_EQ(line.rfind("$Plexura: ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 2), " $") << line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 3);
  EXPECT_NE(ident.find("Compiled "), std::string::npos);
  EXPECT_NE(ident.find(" GMT on Linux_64 $"), std::string::npos);
}

}  // namespace
