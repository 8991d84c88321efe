#ifndef QV_PLEXURA_TEST_TRANSFER_FIXTURE_H
#define QV_PLEXURA_TEST_TRANSFER_FIXTURE_H

// A session whose post-processing passes are fakes, with a process imported
// from a small CAD model and filled by hand as the generation loop would:
// the ground for the transfer into the internal mesh and the stage around it.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "testing/message_recorder.h"
#include "plexura/tests/process_models.h"
#include "plexura/tests/process_results.h"
#include "plexura/kernel/pipeline/pxr_postprocess.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "common/support/qv_memory.h"

namespace transfer_test {

// The post-processing steps, faked: each call is logged; the answers come
// from `answers` in call order (0 once they run out).
struct FakePasses {
  static inline std::vector<std::string> calls;
  static inline std::vector<int> answers;
  static inline void (*on_prepare)(pxr_mesh *) = nullptr;

  static int answer(const char *name) {
    const std::size_t k = calls.size();
    calls.emplace_back(name);
    return k < answers.size() ? answers[k] : 0;
  }
  static int prepare(pxr_mesh *mesh) {
    if (on_prepare) on_prepare(mesh);
    return answer("prepare");
  }
  static int project(pxr_mesh *) { return answer("project"); }
  static int run(pxr_mesh *) { return answer("run"); }
  // The periodic numbering is made by the test itself.
  static int periodic_ids(pxr_process_cad *cs) { return cs->periodicity->vertex_periodic_ids ? 0 : -1; }
  static int dump(pxr_process_cad *, const char *) { return 0; }
  static void reset() {
    calls.clear();
    answers.clear();
    on_prepare = nullptr;
  }
};

inline pxr_outside_entries make_entries() {
  pxr_outside_entries e = *pxr_default_outside_entries();
  e.pxr_mpp_prepare_faces_and_vertices = FakePasses::prepare;
  e.pxr_mpp_project_original_geometry = FakePasses::project;
  e.pxr_mpp_run = FakePasses::run;
  e.pxr_periodic_vertex_ids = FakePasses::periodic_ids;
  e.pxr_dump_model_mesh = FakePasses::dump;
  return e;
}

inline const pxr_outside_entries kEntries = make_entries();

// Squares [0,1]^2 (face 1, tag 11) and [1,2]x[0,1] (face 2, tag 12) of the
// ground plane; the edge x = 1 (id 2) is used up by face 1 and down by face
// 2. Corners: 1 (0,0), 2 (1,0), 3 (1,1), 4 (0,1), 5 (2,0), 6 (2,1). Every
// edge has `points` support points.
struct TwoSquares {
  quorvane_cad_face_t *faces[2];
  quorvane_cad_edge_t *bottom_left;  // id 1, from corner 1 to 2
  quorvane_cad_edge_t *shared_in_first, *shared_in_second;
  std::vector<quorvane_cad_edge_t *> edges;
};

inline TwoSquares two_squares(quorvane_cad_t *cad, int points) {
  struct Side {
    int face, id, first, last;
    double from[2], to[2];
    int coorientation;
  };
  static constexpr Side kSides[] = {
      {0, 1, 1, 2, {0, 0}, {1, 0}, 1},  {0, 2, 2, 3, {1, 0}, {1, 1}, 1}, {0, 3, 3, 4, {1, 1}, {0, 1}, 1},
      {0, 4, 4, 1, {0, 1}, {0, 0}, 1},  {1, 5, 2, 5, {1, 0}, {2, 0}, 1}, {1, 6, 5, 6, {2, 0}, {2, 1}, 1},
      {1, 7, 6, 3, {2, 1}, {1, 1}, 1},  {1, 2, 3, 2, {1, 1}, {1, 0}, -1},
  };
  TwoSquares model{};
  for (int f = 0; f < 2; ++f) {
    model.faces[f] = quorvane_cad_face_new(cad, f + 1, cad_test::plane_surface, process_test::ground_plane());
    quorvane_cad_face_set_tag(model.faces[f], 11 + f);
  }
  for (const Side &s : kSides) {
    std::vector<std::array<double, 2>> uv;
    for (int j = 0; j < points; ++j) {
      const double a = static_cast<double>(j) / (points - 1);
      uv.push_back({s.from[0] + a * (s.to[0] - s.from[0]), s.from[1] + a * (s.to[1] - s.from[1])});
    }
    quorvane_cad_edge_t *e = process_test::add_edge(model.faces[s.face], s.id, s.first, s.last, uv, s.coorientation);
    model.edges.push_back(e);
    if (s.id == 1) model.bottom_left = e;
    if (s.id == 2) (s.face == 0 ? model.shared_in_first : model.shared_in_second) = e;
  }
  return model;
}

// Declares the model periodic with the given (CAD edge id, class) and (CAD
// face id, class) pairs; vertex i gets periodic id i mod 3.
inline void make_periodic(pxr_process_cad &cs, std::initializer_list<std::pair<int, int>> edges,
                          std::initializer_list<std::pair<int, int>> faces) {
  if (!cs.periodicity) cs.periodicity = qv::alloc_array<pxr_periodicity>(1);
  cs.periodicity->edge_class = qv::int_map_new(3, 3);
  cs.periodicity->face_class = qv::int_map_new(3, 3);
  for (const auto &[id, c] : edges) qv::int_map_set(cs.periodicity->edge_class, id, c);
  for (const auto &[id, c] : faces) qv::int_map_set(cs.periodicity->face_class, id, c);
  cs.periodicity->vertex_periodic_ids = qv::alloc_array<int>(cs.vertex_used);
  for (int i = 0; i < cs.vertex_used; ++i) cs.periodicity->vertex_periodic_ids[i] = i % 3;
  cs.periodic = 1;
}

// A context with its messages recorded, a CAD model, and a session on the
// fake passes; the process is made by import().
struct Model {
  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  quorvane_dcad_t *dcad = nullptr;
  quorvane_plexura_session_t *session = nullptr;
  qv_test::MessageRecorder recorder;

  Model() {
    FakePasses::reset();
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    cad = quorvane_cad_new(context);
    session = pxr_session_new_with_entries(context, &kEntries);
  }
  ~Model() {
    quorvane_dcad_delete(dcad);
    quorvane_context_delete(context);
  }
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;

  // A process for the session's current CAD, imported as the pipeline does.
  int import() {
    session->cad = cad;
    session->dcad = dcad;
    session->process = plexura_process_new(context);
    if (!session->process) return -5;
    plexura_process_set_cad(session->process, cad, dcad);
    if (int s = pxr_process_set_parameters(session)) return s;
    return pxr_process_import_cad(session->process->cad_state);
  }
  pxr_process_cad &state() { return *session->process->cad_state; }
};

struct TransferTest : ::testing::Test, Model {
  pxr_mesh *mesh = nullptr;

  void TearDown() override { discard_mesh(); }
  void discard_mesh() {
    if (mesh) quorvane_tag_system_delete(mesh->tag_system);
    pxr_mesh_delete(mesh);
    mesh = nullptr;
  }
  int transfer() {
    discard_mesh();
    mesh = pxr_mesh_new(context);
    return pxr_mesh_from_process(session, mesh);
  }
};

}  // namespace transfer_test

#endif
