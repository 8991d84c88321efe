/*
 * Gives each test its own context, recorder, empty CAD and process with sizes already set. A test
 * adds its faces to the CAD first and then calls import(), or lets import_box() do both; the edge
 * mesher exists only from then on. The accessors at the end read the tables that the import fills,
 * so they belong after it.
 */
#ifndef QV_PLEXURA_TEST_GENERATION_FIXTURE_H
#define QV_PLEXURA_TEST_GENERATION_FIXTURE_H

// A process over a CAD model (a box of six planar faces by default) with
// uniform physical sizes and a configured edge mesher, for the generation
// loop's stages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plexura/kernel/edges/dcm.h"
#include "plexura/kernel/generation/pxr_generation.h"
#include "testing/message_recorder.h"
#include "plexura/tests/process_models.h"
#include "common/support/qv_memory.h"

namespace generation_test {

struct LineicFixture : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  plexura_process *process = nullptr;
  qv_test::MessageRecorder recorder;
  // A member because its planes must live as long as the CAD built from them.
  process_test::Box box;

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    cad = quorvane_cad_new(context);
    process = plexura_process_new(context);
    ASSERT_NE(process, nullptr);
    plexura_process_set_message_callback(process, nullptr, nullptr);
    process->positive_code_offset = kPxrCodeOffset;
    process->negative_code_offset = -kPxrCodeOffset;
    pxr_settings &s = *process->settings;
    s.geometric_mode = kPxrModeNone;
    s.physical_mode = kPxrModeGlobal;
    s.min_size = 0.01;
    s.max_size = 100;
    uniform(1);
  }
  void TearDown() override {
    plexura_process_delete(process);
    quorvane_context_delete(context);
  }
  void uniform(double h) { process->settings->physical_size = h; }
  pxr_process_cad &model() { return *process->cad_state; }

  // Imports the CAD and gives the process a configured edge mesher.
  void import() {
    // Goes into the CAD itself, so it has to come before the process imports that CAD.
    process_test::set_uv_ends(cad);
    plexura_process_set_cad(process, cad, nullptr);
    ASSERT_EQ(pxr_process_import_cad(process->cad_state), 0);
    process->edge_mesher = dcm_create(cad, nullptr);
    ASSERT_NE(process->edge_mesher, nullptr);
    dcm *d = process->edge_mesher;
    d->context = context;
    d->base = process->base;
    d->element_type = process->element_kind;
    d->flags |= kDcmConfigured;
  }
  void import_box() {
    box.build(cad);
    import();
  }
  int count_of(const std::string &text) const {
    int n = 0;
    for (const auto &m : recorder.messages) n += m.description == text;
    return n;
  }
  // The uses of CAD edge row r (from 1).
  std::vector<pxr_face_edge *> uses(int r) {
    // Setting key_slot after the start limits the cursor to row r. Tuples are (face, edge)
    // indices: {2, 0} yields &faces[2].edges[0], a pointer into the model, not a copy.
    std::vector<pxr_face_edge *> out;
    qv::key_multimap_cursor cursor;
    qv::key_multimap_cursor_start(&cursor, model().edge_uses.uses);
    cursor.key_slot = r;
    while (const int *t = qv::key_multimap_next_tuple(&cursor)) out.push_back(&model().faces[t[0]].edges[t[1]]);
    return out;
  }
  int rows() { return model().edge_uses.uses->key_set->count; }
  // Nine floats per vertex, of which the first is read: vertex 2 is entry 18.
  float size_of(int vertex) { return model().vertex_metrics[9 * vertex]; }
  // The abscissae follow one leading entry and three values per vertex: with 5 vertices they start
  // at entry 16.
  static const double *abscissae(const pxr_face_edge &e) { return e.line_mesh + 1 + 3 * e.line_vertex_count; }
};

}  // namespace generation_test

#endif
