/*
 * Supports session runs on stubbed kernel routines. quiet_kernels copies the default kernel table
 * and swaps the listed routines for stubs, and RunTest points the session at its own table, so a
 * test can replace an entry in fakes before it starts a run. cube_surface and tetra_skin build
 * small closed meshes in memory as input. After the run, progress and said read back what the
 * message recorder collected.
 */
#ifndef QV_TETRA_RUN_FIXTURE_H
#define QV_TETRA_RUN_FIXTURE_H

// Runs of a tetra session on kernel fakes: a table whose routines all do
// nothing and succeed (the tests override the ones they watch), input
// meshes built in memory, and the progress the session reported.

#include <array>
#include <vector>

#include "tetra/src/kernel_table.h"
#include "quorvane/mesh.h"
#include "tetra/tests/tetra_fixture.h"

namespace tetra_test {

// Left undefined, so a table member that is not a plain function pointer fails to compile instead
// of getting a wrong stub.
template <class Fn>
struct NoOp;
template <class R, class... A>
struct NoOp<R (*)(A...)> {
  // R() is zero for an arithmetic result and is also valid for void, so one body serves both kinds
  // of routine.
  static R call(A...) { return R(); }
};

// Every routine a no-op; the recovery reports a complete recovery.
inline tet_kernel_table quiet_kernels() {
  // A member missing from the list below keeps its default routine. tetra3 gets a stub written by
  // hand because it has to set an output argument, ifro, to 1.
  tet_kernel_table t = tet_default_kernels();
// decltype picks the stub with the member's own signature, so a changed signature needs no edit
// here.
#define TET_QUIET(member) t.member = NoOp<decltype(t.member)>::call;
  TET_QUIET(ordfac)
  TET_QUIET(tetra1) TET_QUIET(tetra2) TET_QUIET(tetra4) TET_QUIET(tetr4a)
      TET_QUIET(tet_field_points_volume_mesh) TET_QUIET(tet_prepare_failed_recovery_output) TET_QUIET(tetra7)
          TET_QUIET(tet_identify_subdomains) TET_QUIET(tet_count_subdomains)
              TET_QUIET(tet_quality_histogram_all) TET_QUIET(tet_surface_quality_histogram)
                  TET_QUIET(tet_build_vertex_to_tetra) TET_QUIET(tet_clear_flagged_tetra)
                      TET_QUIET(tet_compact_tetra_neighbours) TET_QUIET(tet_build_element_neighbours)
                          TET_QUIET(tet_check_boundary_faces_present) TET_QUIET(tet_face_hash_lookup)
                              TET_QUIET(conto3) TET_QUIET(dopropa) TET_QUIET(optim) TET_QUIET(optrac)
                                  TET_QUIET(optsli) TET_QUIET(tet_parallel_optimise)
                                      TET_QUIET(tet_apply_volume_proximity) TET_QUIET(tttrag)
                                          TET_QUIET(trp1p2_dist)
#undef TET_QUIET
                                              t.tetra3 =
      [](const tet_kint &, tet_kint *, tet_kint *, tet_kint &, tet_kint &, tet_kint *, tet_kint *, tet_kint &,
         tet_kint &, tet_kint *, tet_kint *, tet_kint &, tet_kint &, double *, double *, tet_kint *,
         tet_kint &, tet_kint &, tet_kint &, tet_kint &, tet_kint &, tet_kint *, tet_kint *, tet_kint *,
         tet_kint *, tet_kint &ifro, tet_kint *, tet_kint *, double &, tet_kint &, tet_kint &,
         tet_kint &) { ifro = 1; };
  return t;
}

// The closed surface of the unit cube: 8 vertices, 12 outward triangles.
inline quorvane_mesh_t *cube_surface(quorvane_context_t *context) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  const double xyz[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Vertex numbers start at 1. The winding makes normals point outward: {1, 3, 2} runs (0,0,0),
  // (1,1,0), (1,0,0), which gives a normal along -z.
  const int tri[12][3] = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                          {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};
  quorvane_mesh_set_vertex_count(m, 8);
  for (int i = 0; i < 8; ++i) quorvane_mesh_set_vertex_coordinates(m, i + 1, xyz[i]);
  quorvane_mesh_set_triangle_count(m, 12);
  for (int t = 0; t < 12; ++t) quorvane_mesh_set_triangle_vertices(m, t + 1, tri[t]);
  return m;
}

// A tetrahedron's skin, with optional extra vertices (unused by the
// triangles) and edges.
inline quorvane_mesh_t *tetra_skin(quorvane_context_t *context, int extra_vertices = 0,
                                   const std::vector<std::array<int, 2>> &edges = {}) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  // The last two rows are the spare points, so extra_vertices must be 0, 1 or 2.
  const double xyz[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}, {3, 2, 2}};
  const int tri[4][3] = {{1, 3, 2}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}};
  quorvane_mesh_set_vertex_count(m, 4 + extra_vertices);
  for (int i = 0; i < 4 + extra_vertices; ++i) quorvane_mesh_set_vertex_coordinates(m, i + 1, xyz[i]);
  quorvane_mesh_set_triangle_count(m, 4);
  for (int t = 0; t < 4; ++t) quorvane_mesh_set_triangle_vertices(m, t + 1, tri[t]);
  quorvane_mesh_set_edge_count(m, static_cast<int>(edges.size()));
  for (std::size_t e = 0; e < edges.size(); ++e)
    quorvane_mesh_set_edge_vertices(m, static_cast<int>(e) + 1, edges[e].data());
  return m;
}

// The session holds the address of fakes, so an entry changed after SetUp still takes effect.
// gtest calls TearDown before it destroys the fixture's members, so the table is still there
// during teardown.
struct RunTest : SessionTest {
  tet_kernel_table fakes = quiet_kernels();

  void SetUp() override {
    // The base SetUp comes first because the next line writes to the session it provides.
    SessionTest::SetUp();
    session->kernels = &fakes;
  }

  // Whole percentages reported, in order.
  std::vector<double> progress() const {
    std::vector<double> p;
    for (const auto &m : recorder.messages)
      if (m.code == 1009001) p.push_back(m.reals.at(0));
    return p;
  }
  // A plain substring search over the joined messages, so part of a line is enough to match.
  bool said(const std::string &text) const { return recorder.text().find(text) != std::string::npos; }
};

}  // namespace tetra_test

#endif
