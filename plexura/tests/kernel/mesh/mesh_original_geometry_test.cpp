// Projection of the surface mesh onto the original geometry, on plane and
// cylinder patches, with a mesh check after each call.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "testing/alloc_hook.h"
#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_original_geometry.h"

namespace {

using plexura_test::PatchTest;

// The 3D curve of the plane patch's bottom edge: (t * length, 0, 0).
int bottom_in_space(double t, double xyz[3], void *data) {
  xyz[0] = t * *static_cast<double *>(data);
  xyz[1] = xyz[2] = 0.0;
  return 0;
}

// A straight (u,v) curve from (0, 0) to (2, 0) counting its evaluations.
int counted_segment(double t, double uv[2], double *, double *, void *data) {
  ++*static_cast<int *>(data);
  uv[0] = 2 * t;
  uv[1] = 0.0;
  return 0;
}

struct ProjectionTest : PatchTest {
  double length = 2.0;

  void SetUp() override {
    PatchTest::SetUp();
    pxr_mesh_set_setting(mesh, kPxrDebugMessages, true);
  }
  int project() {
    recorder.messages.clear();
    const int status = pxr_mpp_project_original_geometry(mesh);
    EXPECT_EQ(check(), "");
    return status;
  }
  // The eight counters sent, by key; empty when none was sent.
  std::vector<std::pair<std::string, int>> counters() {
    std::vector<std::pair<std::string, int>> out;
    for (const auto &m : recorder.messages) {
      char key[200];
      int value = 0;
      if (m.code == 0 && std::sscanf(m.description.c_str(), "VALID.ONDrel.mpp.original_geometry.%199s = %d", key,
                                     &value) == 2)
        out.emplace_back(key, value);
    }
    return out;
  }
  int counter(const std::string &key) {
    for (const auto &c : counters())
      if (c.first == key) return c.second;
    return -1;
  }
  void shift(int vertex, double dx, double dy, double dz) {
    double *x = pxr_mesh_vertex(mesh, vertex).xyz;
    x[0] += dx, x[1] += dy, x[2] += dz;
  }
  bool placed(int vertex) { return (pxr_mesh_vertex(mesh, vertex).flags & kPxrVertexConverted) != 0; }
  bool exact(int vertex, int kind) { return location_of(vertex, kind)->status & 1u; }
};

TEST_F(ProjectionTest, ExactPointsOnBothRoutes) {
  // 2D route: the bottom edge has no 3D curve, its points come from the
  // surface at the curve's (u,v). Inner bottom vertices lie on two mesh
  // edges, so on two CAD-edge locations: 8 in all.
  patch(plane_face(), 0, 0, 0.5, 0.5, 4, 2);
  ASSERT_EQ(project(), 0);
  const std::vector<std::pair<std::string, int>> expected2d = {
      {"curve.2d_projection.count", 8}, {"curve.2d_search.count", 0}, {"curve.3d_projection.count", 0},
      {"curve.3d_search.count", 0},     {"curve.missing_exact.count", 0}, {"surface.projection.count", 15},
      {"missing_exact.count", 0},       {"missing_exact.high_order.count", 0}};
  EXPECT_EQ(counters(), expected2d);
  for (int v = 1; v <= mesh->vertex_count; ++v) {
    EXPECT_TRUE(placed(v)) << v;
    EXPECT_TRUE(exact(v, kPxrOnFace)) << v;
    EXPECT_EQ(location_of(v, kPxrOnFace)->original_entity, face);
  }
  EXPECT_TRUE(exact(at(2, 0), kPxrOnEdge));
  EXPECT_EQ(location_of(at(2, 0), kPxrOnEdge)->original_entity, bottom);
  EXPECT_EQ(location_of(at(2, 0), kPxrOnEdge)->original_parameters[0], 0.5);

  // 3D route: the same edge with a curve in space.
  TearDown();
  SetUp();
  patch(plane_face(), 0, 0, 0.5, 0.5, 4, 2);
  ASSERT_EQ(quorvane_cad_edge_set_curve3d(bottom, bottom_in_space, &length), 0);
  ASSERT_EQ(project(), 0);
  EXPECT_EQ(counter("curve.3d_projection.count"), 8);
  EXPECT_EQ(counter("curve.2d_projection.count"), 0);
}

TEST_F(ProjectionTest, StrictMoveBringsBackAVertexSlightlyOff) {
  // A cylinder patch with every interior vertex 1e-4 off the surface: the
  // strict move (at most 0.001 of the shortest side... of 0.25, here 2.5e-4)
  // puts them back exactly.
  patch(cylinder_face(), 0, 0, 0.25, 0.25, 4, 4, false);
  for (int j = 1; j < 4; ++j)
    for (int i = 1; i < 4; ++i) shift(at(i, j), 1e-4, -0.5e-4, 0.3e-4);
  ASSERT_EQ(project(), 0);
  EXPECT_EQ(counter("surface.projection.count"), 25);
  EXPECT_EQ(counter("missing_exact.count"), 0);
  for (int v = 1; v <= mesh->vertex_count; ++v) {
    const pxr_vertex_location &l = *location_of(v, kPxrOnFace);
    const auto on = point(face, l.parameters[0], l.parameters[1]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pxr_mesh_vertex(mesh, v).xyz[k], on[k]) << v;
    EXPECT_TRUE(placed(v));
  }
}

TEST_F(ProjectionTest, TooFarForTheStrictMoveStaysUnplacedAndTheSecondCallRetries) {
  patch(plane_face(), 0, 0, 1, 1, 2, 2, false);
  const int middle = at(1, 1);
  shift(middle, 0, 0, 0.01);  // ten times the strict displacement
  ASSERT_EQ(project(), 0);
  EXPECT_FALSE(placed(middle));
  EXPECT_FALSE(exact(middle, kPxrOnFace));
  EXPECT_EQ(counter("surface.projection.count"), 8);
  EXPECT_EQ(counter("missing_exact.count"), 1);
  // The second call looks only at the unplaced vertex.
  shift(middle, 0, 0, -0.0095);
  ASSERT_EQ(project(), 0);
  EXPECT_EQ(counter("surface.projection.count"), 1);
  EXPECT_EQ(counter("missing_exact.count"), 0);
  EXPECT_EQ(pxr_mesh_vertex(mesh, middle).xyz[2], 0.0);
  EXPECT_TRUE(placed(middle));
  // A third finds nothing left to do.
  ASSERT_EQ(project(), 0);
  EXPECT_EQ(counter("surface.projection.count"), 0);
}

TEST_F(ProjectionTest, RelaxedSchedule) {
  const double stage1[4] = {0.942442, 0.941434, 0.895969, 0.0060288};
  const double stage9[4] = {0.5, 0.44, 0.66, 0.3004};
  const double stage10[4] = {0.2, 0.1, 0.5, 0.5};
  double got[4];
  for (auto [stage, want] : {std::pair{1, stage1}, std::pair{9, stage9}, std::pair{10, stage10}}) {
    pxr_mpp_relaxed_move_thresholds(stage, got);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 5e-7) << stage << " " << k;
  }
}

TEST_F(ProjectionTest, ElevenStepSearchThenRelaxedStagesOnAnEdge) {
  // Bottom vertex 3 displaced along the plane by 0.003 of its unit sides:
  // the strict move and the search (bracket of one point) fail, relaxed
  // stage 1 places it; nothing is counted for that stage.
  int evaluations = 0;
  patch(plane_face(), 0, 0, 1, 1, 2, 1, false);
  quorvane_cad_edge_t *edge = quorvane_cad_edge_new(face, 7, 0, 1, counted_segment, &evaluations);
  ASSERT_NE(edge, nullptr);
  const int v = at(1, 0);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_edge(mesh, v, edge, 0.5), 0);
  shift(v, 0, 0, 0.003);
  evaluations = 0;
  ASSERT_EQ(project(), 0);
  // One at the parameter, then both bracket ends and eleven middles; the
  // curve-on-face route also evaluates nothing else of the curve.
  EXPECT_EQ(evaluations, 14);
  EXPECT_EQ(counter("curve.2d_projection.count"), 0);
  EXPECT_EQ(counter("curve.2d_search.count"), 0);
  EXPECT_EQ(counter("curve.missing_exact.count"), 0);
  EXPECT_TRUE(placed(v));
  EXPECT_TRUE(exact(v, kPxrOnEdge));
  EXPECT_EQ(pxr_mesh_vertex(mesh, v).xyz[2], 0.0);
  // The face location is exact as well, found by the point, not a move.
  EXPECT_TRUE(exact(v, kPxrOnFace));
  EXPECT_EQ(counter("surface.projection.count"), 6);
}

TEST_F(ProjectionTest, CadVertexGetsRelaxedMovesEvenWhenPlaced) {
  patch(plane_face(), 0, 0, 1, 1, 2, 2, false);
  const int v = at(1, 1);
  const double corner[3] = {1.003, 1.0, 0.0};  // beyond the strict move
  quorvane_cad_vertex_t *cad_vertex = quorvane_cad_vertex_new(cad, 5, corner);
  ASSERT_NE(cad_vertex, nullptr);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_vertex(mesh, v, cad_vertex), 0);
  ASSERT_EQ(project(), 0);
  // The face location placed it exactly first; the CAD vertex still moved
  // it, with a stage-1 displacement of 0.003 of the unit sides.
  EXPECT_TRUE(exact(v, kPxrOnVertex));
  EXPECT_EQ(location_of(v, kPxrOnVertex)->original_entity, cad_vertex);
  EXPECT_EQ(pxr_mesh_vertex(mesh, v).xyz[0], 1.003);
  EXPECT_EQ(counter("curve.3d_projection.count"), 1);
  EXPECT_TRUE(placed(v));
}

TEST_F(ProjectionTest, OriginalEdgeWithoutFaceGetsNoExactFlag) {
  patch(plane_face(), 0, 0, 1, 1, 2, 1, false);
  // A polyline whose points remember an edge of no face.
  const double a[2] = {0, 0}, b[2] = {2, 0};
  quorvane_cad_edge_t *free_edge = quorvane_cad_edge_new_segment(nullptr, 9, a, b);
  ASSERT_NE(free_edge, nullptr);
  const double uv[4] = {0, 0, 2, 0};
  quorvane_cad_edge_t *const originals[2] = {free_edge, free_edge};
  const double parameters[2] = {0.0, 1.0};
  quorvane_cad_edge_t *line = quorvane_cad_edge_new_newton1_with_ea(face, 8, 2, uv, nullptr, originals, parameters);
  ASSERT_NE(line, nullptr);
  const int v = at(1, 0);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_edge(mesh, v, line, 1.0), 0);
  ASSERT_EQ(project(), 0);
  const pxr_vertex_location &l = *location_of(v, kPxrOnEdge);
  EXPECT_EQ(l.original_entity, free_edge);
  EXPECT_DOUBLE_EQ(l.original_parameters[0], 0.5);
  EXPECT_FALSE(l.status & 1u);
  // No edge treatment: nothing counted as missing on the curve.
  EXPECT_EQ(counter("curve.missing_exact.count"), 0);
  EXPECT_TRUE(placed(v));  // by its face location
  quorvane_cad_edge_delete(free_edge);
}

TEST_F(ProjectionTest, HighOrderNodeAndVertexWithoutLocation) {
  patch(plane_face(), 0, 0, 1, 1, 1, 1, false);
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 6), 0);
  const double mid[3] = {0.5, 0.0, 0.0};
  pxr_mesh_vertex_set_xyz(mesh, 5, mid);
  pxr_mesh_vertex(mesh, 5).flags |= kPxrVertexNode;
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, 5, nullptr, mid), 0);
  location_of(5, kPxrOnFace)->kind = kPxrOnNothing;
  pxr_mesh_vertex_set_xyz(mesh, 6, mid);
  ASSERT_EQ(project(), 0);
  EXPECT_EQ(counter("missing_exact.count"), 2);
  EXPECT_EQ(counter("missing_exact.high_order.count"), 1);
  EXPECT_FALSE(placed(5));
  EXPECT_FALSE(placed(6));
}

TEST_F(ProjectionTest, FailingLookupReturnsItsStatusWithoutCounters) {
  patch(plane_face(), 0, 0, 1, 1, 1, 1, false);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_vertex(mesh, 2, nullptr), 0);
  EXPECT_EQ(project(), -1);
  EXPECT_TRUE(counters().empty());
  EXPECT_TRUE(placed(1));  // treated before the failure
  EXPECT_FALSE(placed(2));
  EXPECT_EQ(pxr_mpp_project_original_geometry(nullptr), -1);
}

TEST_F(ProjectionTest, QuietWithoutValidationOutput) {
  patch(plane_face(), 0, 0, 1, 1, 1, 1);
  pxr_mesh_set_setting(mesh, kPxrDebugMessages, false);
  ASSERT_EQ(project(), 0);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(ProjectionTest, AllocationFailures) {
  patch(plane_face(), 0, 0, 1, 1, 1, 1);
  int calls = 0;
  qv_test::for_each_allocation_failure(
      [&] {
        for (int v = 1; v <= mesh->vertex_count; ++v) pxr_mesh_vertex(mesh, v).flags &= ~kPxrVertexConverted;
        recorder.messages.clear();
        const int status = pxr_mpp_project_original_geometry(mesh);
        ++calls;
        if (calls == 1) {
          EXPECT_EQ(status, -5);  // the target buffer
        } else {
          EXPECT_EQ(status, 0);
          // A counter line whose text cannot be made is replaced by the error
          // line (a message that cannot be made is lost).
          int lines = 0;
          for (const auto &m : recorder.messages) lines += m.code == 0 || m.code == -1;
          EXPECT_GE(lines, 7);
        }
      },
      [] {});
  EXPECT_EQ(check(), "");
}

}  // namespace
