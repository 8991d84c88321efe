// The face mesher object and the per-face loop, on a fake core that fans
// each convex boundary around a new centre point.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "testing/capture.h"
#include "plexura/tests/fan_core.h"
#include "plexura/tests/generation_fixture.h"
#include "plexura/kernel/sizing/pxr_sizing.h"

namespace {

using generation_test::LineicFixture;

using fan_core::kFanCore;
using fan_core::seen_ids;
using fan_core::seen_sizes;

// ---- Face mesher object ----

struct FaceMesherObject : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  // Members are built in declaration order, so context must stay above fm. Swapped, the mesher
  // would be created from a pointer that has no value yet.
  pxr_face_mesher *fm = pxr_face_mesher_new(context);
  ~FaceMesherObject() override { quorvane_context_delete(context); }
};

// Checks a few defaults of a new mesher, sets parameters from text, then reads the fields back to
// show that accepted values were really stored.
TEST_F(FaceMesherObject, ParametersByName) {
  ASSERT_NE(fm, nullptr);
  EXPECT_EQ(fm->uv_min[0], -1e30);
  EXPECT_EQ(fm->uv_max[1], 1e30);
  EXPECT_EQ(fm->optimise, 1u);
  struct Case {
    const char *name, *value;
    int status;
  };
  // The status separates two kinds of odd input: a known name with a value that cannot be read,
  // such as "abc" for du2, gives -1, while an unknown name is let through with 0.
  const Case cases[] = {{"optimise", "no", 0},      {"discrete", "true", 0},       {"tight_uv_mode", "maybe", -1},
                        {"max_size", "2.5", 0},     {"du2", "abc", -1},            {"unknown_name", "7", 0},
                        {"has_periodicity", "1", 0}, {"anisotropic_ratio", "3", 0}};
  for (const Case &c : cases) EXPECT_EQ(pxr_face_mesher_set_param(fm, c.name, c.value), c.status) << c.name;
  EXPECT_EQ(fm->optimise, 0u);
  EXPECT_EQ(fm->discrete, 1);
  EXPECT_EQ(fm->tight_uv_mode, 0u);
  EXPECT_EQ(fm->max_size, 2.5);
  EXPECT_EQ(fm->has_periodicity, 1u);
  EXPECT_EQ(fm->anisotropic_ratio, 3);
  EXPECT_EQ(pxr_face_mesher_set_param(nullptr, "du2", "1"), -1);
}

// Vertices can be reserved once, with a count above zero; a second call is refused even with the
// same count. Indices start at 1, so after reserving 3 both 0 and 4 are rejected.
TEST_F(FaceMesherObject, ReservationsAndIndices) {
  qv_test::StdoutCapture capture;
  EXPECT_EQ(pxr_face_mesher_reserve_vertices(fm, 0), -1);
  // Finishing the capture here limits the compared text to what the zero reservation printed. The
  // failing calls below are not part of it.
  EXPECT_EQ(capture.finish(), "Invalid input boundary mesh");
  EXPECT_EQ(pxr_face_mesher_reserve_vertices(fm, 3), 0);
  EXPECT_EQ(pxr_face_mesher_reserve_vertices(fm, 3), -1);
  const double uv[2] = {0, 0}, xyz[3] = {0, 0, 0};
  EXPECT_EQ(pxr_face_mesher_set_vertex(fm, 4, uv, xyz, 1), -1);
  EXPECT_EQ(pxr_face_mesher_set_vertex(fm, 0, uv, xyz, 1), -1);
  EXPECT_EQ(pxr_face_mesher_set_edge(fm, 1, 1, 2, 0, 1), -1);  // no edges reserved
  EXPECT_EQ(pxr_face_mesher_compute(fm), -1);
  int n = 0;
  EXPECT_EQ(pxr_face_mesher_get_vertex_count(fm, &n), -1);  // no result
  EXPECT_EQ(pxr_face_mesher_compute(nullptr), -1);
}

// The ids 70001 to 70004 lie above 65535, so they would come back altered if any step on the way
// to the core kept them in 16 bits.
TEST_F(FaceMesherObject, WideIdsSurviveTheHandOver) {
  pxr_face_mesher_set_core(fm, &kFanCore);
  const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  ASSERT_EQ(pxr_face_mesher_reserve_vertices(fm, 4), 0);
  ASSERT_EQ(pxr_face_mesher_reserve_edges(fm, 4), 0);
  for (int i = 1; i <= 4; ++i) {
    const double xyz[3] = {uv[i - 1][0], uv[i - 1][1], 0};
    ASSERT_EQ(pxr_face_mesher_set_vertex(fm, i, uv[i - 1], xyz, 70000 + i), 0);
    ASSERT_EQ(pxr_face_mesher_set_vertex_size(fm, i, 0.5), 0);
    // The modulo closes the loop: edges 1 to 3 join i to i + 1, and edge 4 runs from vertex 4 back
    // to vertex 1, since 4 % 4 + 1 is 1.
    ASSERT_EQ(pxr_face_mesher_set_edge(fm, i, i, i % 4 + 1, 0, 70000), 0);
  }
  ASSERT_EQ(pxr_face_mesher_compute(fm), 0);
  EXPECT_EQ(seen_ids, (std::vector<int>{70001, 70002, 70003, 70004}));
  int nv = 0, ne = 0;
  ASSERT_EQ(pxr_face_mesher_get_vertex_count(fm, &nv), 0);
  ASSERT_EQ(pxr_face_mesher_get_element_count(fm, &ne), 0);
  // Nine vertices are the four inputs, the fan's centre and four extra ones. The checks below fit
  // the extra ones coming first: vertex 7 is then input 3 at (1, 1), and vertex 9 is the centre at
  // (0.5, 0.5). The five elements are four fan triangles and one outside triangle.
  EXPECT_EQ(nv, 9);
  EXPECT_EQ(ne, 5);
  double p[2], size = 0;
  ASSERT_EQ(pxr_face_mesher_get_vertex_uv(fm, 9, p), 0);
  EXPECT_NEAR(p[0], 0.5, 1e-12);
  EXPECT_NEAR(p[1], 0.5, 1e-12);
  ASSERT_EQ(pxr_face_mesher_get_vertex_uv(fm, 7, p), 0);
  EXPECT_NEAR(p[0], 1, 1e-12);
  ASSERT_EQ(pxr_face_mesher_get_vertex_size(fm, 6, &size), 0);
  EXPECT_FLOAT_EQ(static_cast<float>(size), 0.5f);
  int kind = 0, v[4] = {}, outside = 0;
  ASSERT_EQ(pxr_face_mesher_get_element(fm, 5, &kind, v, &outside), 0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(outside, 1);
  EXPECT_EQ(pxr_face_mesher_get_element(fm, 6, &kind, v, &outside), -1);
  // The input is consumed by the run.
  EXPECT_EQ(pxr_face_mesher_compute(fm), -1);
}

// ---- Per-face loop ----

struct FaceLoop : LineicFixture {
  // The base set-up has to run first, because the lines after it write through process.
  void SetUp() override {
    LineicFixture::SetUp();
    process->face_mesher_core = &kFanCore;
    process->flags |= kPxrProcessFaceMesher;
  }
  // Matches on the code alone, so it also counts messages whose text differs from face to face,
  // which count_of cannot do with one string.
  int count_code(int code) const {
    int n = 0;
    for (const auto &m : recorder.messages) n += m.code == code;
    return n;
  }
};

TEST_F(FaceLoop, BoxMeshedEndToEnd) {
  import_box();
  dcm_delete(process->edge_mesher);
  // The pointer is cleared along with the deletion so that the loop starts without an edge mesher
  // instead of using a freed one.
  process->edge_mesher = nullptr;
  ASSERT_EQ(pxr_generation_loop(process), 0);
  pxr_process_cad &cs = model();
  int centres = 0;
  std::set<int> referenced;
  for (int i = 0; i < 6; ++i) {
    const pxr_face &f = cs.faces[i];
    const pxr_uvmesh &m = *f.uvmesh;
    EXPECT_EQ(f.flags & kPxrFaceFailed, 0u);
    // A fan over n boundary points adds one centre and gives n inside triangles, plus one outside
    // triangle. With n = 4 that makes 5 points, 4 inside triangles and 5 elements.
    ASSERT_EQ(m.point_count, m.boundary_point_count + 1);
    EXPECT_EQ(m.inside_count, m.boundary_point_count);
    ASSERT_EQ(m.element_count, m.inside_count + 1);
    // The outside triangle comes last, on two box corners after the points.
    const int *last = m.elements + 6 * (m.element_count - 1);
    EXPECT_EQ(last[5], 0);
    EXPECT_EQ(last[1], m.point_count + 1);
    EXPECT_EQ(last[2], m.point_count + 2);
    for (int k = 0; k < m.inside_count; ++k) {
      const int *e = m.elements + 6 * k;
      // An element takes six ints: slots 1 to 3 hold point numbers starting at 1, hence the - 1
      // below, and slot 5 is 1 for inside and 0 for outside. This is the reverse of the outside
      // value that pxr_face_mesher_get_element hands back.
      EXPECT_EQ(e[5], 1);
      const double *a = m.points + 2 * (e[1] - 1), *b = m.points + 2 * (e[2] - 1), *c = m.points + 2 * (e[3] - 1);
      EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0) << "face " << i;
    }
    for (int k = 0; k < m.point_count; ++k) {
      // local_map leads from a point of the face to a row of the model's vertex table, counted
      // from 0.
      ASSERT_GE(f.local_map[k], 0);
      ASSERT_LT(f.local_map[k], cs.vertex_used);
      referenced.insert(f.local_map[k]);
    }
    ++centres;
  }
  // Each CAD edge's vertices are shared by its two faces: the table holds
  // the corners, each edge's interior points once and the centres.
  int interior = 0;
  // line_vertex_count includes both ends, which are corners already counted in the 8, so 2 is
  // taken off. Only the first use of an edge is read, as its other use shares the same vertices.
  for (int r = 1; r <= rows(); ++r) interior += uses(r)[0]->line_vertex_count - 2;
  EXPECT_EQ(cs.vertex_used, 8 + interior + centres);
  // Equal sizes mean that no row of the table is left without a face pointing at it.
  EXPECT_EQ(static_cast<int>(referenced.size()), cs.vertex_used);
}

// A failing face does not stop the loop or change its result of 0. The failure shows in the
// model's flag and in one message per face, and the face keeps its boundary points with no
// elements.
TEST_F(FaceLoop, FailingCoreReportsEveryFace) {
  import_box();
  for (int i = 0; i < 6; ++i) quorvane_cad_face_add_original_id(model().faces[i].cad_face, 100 + i);
  process->face_mesher_core = &fan_core::kFailingCore;
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  EXPECT_EQ(pxr_mesh_faces(&model()), 0);
  EXPECT_NE(model().flags & kPxrCadFaceFailed, 0u);
  EXPECT_EQ(count_code(3008001), 6);
  // The two messages number faces differently: faces[3] is 103 by its original id and patch 4 by
  // its own id.
  EXPECT_EQ(count_of(" The CAD face with id 103 cannot be meshed (error -1)\n"), 1);
  EXPECT_EQ(count_of("Cannot generate mesh for patch 4 (id : 4 | error -1)\n"), 1);
  for (int i = 0; i < 6; ++i) {
    const pxr_uvmesh &m = *model().faces[i].uvmesh;
    EXPECT_EQ(m.element_count, 0);
    EXPECT_EQ(m.point_count, m.boundary_point_count);
  }
  for (const auto &m : recorder.messages)
    if (m.code == 3008001) {
      ASSERT_EQ(m.integers.size(), 1u);
      EXPECT_GE(m.integers[0], 100);
    }
}

// The library's own core meshes every (rectangular) face of the box: the
// inside triangles are counter-clockwise in (u,v) and tile the rectangle.
TEST_F(FaceLoop, LibraryCoreMeshesEveryBoxFace) {
  import_box();
  // With no core set, the library falls back on its own, replacing the fake one chosen in SetUp.
  process->face_mesher_core = nullptr;
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  EXPECT_EQ(pxr_mesh_faces(&model()), 0);
  EXPECT_EQ(model().flags & kPxrCadFaceFailed, 0u);
  for (int i = 0; i < 6; ++i) {
    const pxr_uvmesh &m = *model().faces[i].uvmesh;
    ASSERT_GT(m.inside_count, 0) << i;
    // The boundary points give the rectangle's extent. Positive triangles whose areas add up to
    // the rectangle's area rule out flipped triangles, and a gap or overlap would normally upset
    // the sum.
    double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
    for (int p = 0; p < m.boundary_point_count; ++p)
      for (int d = 0; d < 2; ++d) {
        lo[d] = std::min(lo[d], m.points[2 * p + d]);
        hi[d] = std::max(hi[d], m.points[2 * p + d]);
      }
    double area = 0;
    for (int k = 0; k < m.inside_count; ++k) {
      const double *a = m.points + 2 * (m.elements[6 * k + 1] - 1);
      const double *b = m.points + 2 * (m.elements[6 * k + 2] - 1);
      const double *c = m.points + 2 * (m.elements[6 * k + 3] - 1);
      const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      EXPECT_GT(twice, 0) << "face " << i << " triangle " << k;
      area += twice / 2;
    }
    EXPECT_NEAR(area, (hi[0] - lo[0]) * (hi[1] - lo[1]), 1e-9) << i;
  }
}

// The boundary is damaged after the lineic step, which would otherwise build it from the intact
// edges. The face is then reported and flagged as failed, while the loop still returns 0.
TEST_F(FaceLoop, ClosedSingleSegmentBoundaryIsReported) {
  import_box();
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  pxr_face &f = model().faces[2];
  f.edge_count = 1;  // the face's first edge alone, closed on one uv end
  pxr_face_edge &e = f.edges[0];
  e.uv_extremity_ids[1] = e.uv_extremity_ids[0];
  e.line_vertex_count = 2;
  e.line_mesh[0] = 2;
  for (int i = 0; i < 6; ++i)
    if (i != 2) model().faces[i].flags &= ~kPxrFaceToMesh;
  EXPECT_EQ(pxr_mesh_faces(&model()), 0);
  // The real edge count is put back before the fixture tears the model down.
  f.edge_count = 4;
  EXPECT_EQ(count_of("Wrong CAD specifications for face 3\n"), 1);
  EXPECT_EQ(count_of("Problem while exporting the boundary mesh of face with id 3\n"), 1);
  EXPECT_EQ(count_of("Cannot generate mesh for patch 3 (id : 3 | error -1)\n"), 1);
  EXPECT_NE(f.flags & kPxrFaceFailed, 0u);
}

// Faces 1..3 of the box in one periodic class.
void one_periodic_class(pxr_process_cad &cs) {
  cs.periodic = 1;
  cs.periodicity = qv::alloc_array<pxr_periodicity>(1);
  cs.periodicity->face_class = qv::int_map_new(3, 3);
  // The value 7 is the class number, and it is also the key under which the class's master is
  // looked up later.
  for (int id = 1; id <= 3; ++id) qv::int_map_set(cs.periodicity->face_class, id, 7);
}

TEST_F(FaceLoop, FailedClassMasterLeavesItsImagesUnmeshed) {
  import_box();
  one_periodic_class(model());
  process->face_mesher_core = &fan_core::kFailingCore;
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  EXPECT_EQ(pxr_mesh_faces(&model()), 0);
  EXPECT_EQ(count_of("Cannot generate mesh for patch 1 (id : 1 | error -1)\n"), 1);
  EXPECT_EQ(count_of("Periodic patch 2 not meshed\n"), 1);
  EXPECT_EQ(count_of("Periodic patch 3 not meshed\n"), 1);
  // Faces 2 and 3 are given up because their master failed, without a meshing error of their own.
  // Face 4 is outside the class and is still tried.
  EXPECT_EQ(count_of("Cannot generate mesh for patch 2 (id : 2 | error -1)\n"), 0);
  EXPECT_EQ(count_of("Cannot generate mesh for patch 4 (id : 4 | error -1)\n"), 1);
  for (int i = 0; i < 6; ++i) EXPECT_NE(model().faces[i].flags & kPxrFaceFailed, 0u) << i;
}

TEST_F(FaceLoop, FirstMeshedFaceOfAClassIsItsMaster) {
  import_box();
  one_periodic_class(model());
  for (int i = 0; i < 6; ++i) quorvane_cad_face_add_original_id(model().faces[i].cad_face, 100 + i);
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  model().faces[0].flags &= ~kPxrFaceToMesh;  // face 2 comes first in this pass
  EXPECT_EQ(pxr_mesh_faces(&model()), 0);
  int master = -2;
  ASSERT_NE(qv::int_map_find(model().periodicity->face_master, 7, &master), 0);
  // The map holds an index counted from 0, so 1 means faces[1], the face with id 2.
  EXPECT_EQ(master, 1);
  // No edge of face 3 is declared periodic towards its master: the image
  // cannot be built and is reported, the loop's result is not.
  EXPECT_EQ(count_of(" The CAD face with id 102 cannot be meshed (periodic)\n"), 1);
  EXPECT_NE(model().faces[2].flags & kPxrFaceFailed, 0u);
  EXPECT_EQ(model().flags & kPxrCadFaceFailed, 0u);
  EXPECT_EQ(model().faces[3].flags & kPxrFaceFailed, 0u);
}

TEST_F(FaceLoop, AnisotropicBoxMeshedEndToEnd) {
  process->settings->anisotropic = 1;
  import_box();
  dcm_delete(process->edge_mesher);
  process->edge_mesher = nullptr;
  ASSERT_EQ(pxr_generation_loop(process), 0);
  for (int i = 0; i < 6; ++i) {
    const pxr_face &f = model().faces[i];
    EXPECT_EQ(f.uvmesh->inside_count, f.uvmesh->boundary_point_count);
    for (int k = 0; k < f.uvmesh->point_count; ++k) {
      // Each vertex has nine floats in the table. Going through local_map also covers the centre
      // point, which the face loop added after the edges were meshed.
      const float *m = model().vertex_metrics + 9 * f.local_map[k];
      EXPECT_FLOAT_EQ(m[6], 1) << "face " << i << " point " << k;  // h1 of the uniform size
    }
  }
}

TEST_F(FaceLoop, GradedBoundarySizesComeFromTheVertexTable) {
  for (const double gradation : {0.0, 1.1}) {
    SCOPED_TRACE(gradation);
    // The test framework has already called SetUp once and will call TearDown at the end, so this
    // order keeps the calls paired while each gradation gets a fresh model.
    TearDown();
    SetUp();
    import_box();
    process->settings->gradation = gradation;
    // The logarithm of 0 is minus infinity, so a gradation of 0, meaning none, is stored as 0.
    process->settings->log_gradation = gradation != 0 ? std::log(gradation) : 0;
    ASSERT_EQ(pxr_lineic_step(&model()), 0);
    // The value 0.3 differs from the uniform size of 1, so the sizes the core sees tell their
    // source: the table with gradation on, the uniform size with it off.
    for (int v = 0; v < model().vertex_used; ++v) model().vertex_metrics[9 * v] = 0.3f;
    EXPECT_EQ(pxr_mesh_face(&model().faces[0]), -1);  // no boundary gathered yet
    ASSERT_EQ(pxr_face_gather_boundary(&model().faces[0]), 0);
    ASSERT_EQ(pxr_mesh_face(&model().faces[0]), 0);
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(seen_sizes.empty());
    for (float h : seen_sizes) EXPECT_FLOAT_EQ(h, gradation != 0 ? 0.3f : 1.0f);
  }
}

int stop_now(int *flag, void *) {
  *flag = 1;
  return 0;
}

TEST_F(FaceLoop, InterruptionStopsTheLoop) {
  import_box();
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  // Set only after the lineic step, so that the face loop is what gets interrupted. Unlike a
  // failed face, an interruption makes the loop return -1, here before the first face has any
  // mesh.
  plexura_process_set_interrupt_callback(process, stop_now, nullptr);
  EXPECT_EQ(pxr_mesh_faces(&model()), -1);
  EXPECT_EQ(model().faces[0].uvmesh, nullptr);
}

TEST_F(FaceLoop, DebugMeshesNamedByPassAndFace) {
  process_test::build_grid(cad, 4);
  import();
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  // Only the face with id 12 stays marked for meshing, so debug files are expected for that id,
  // padded to five digits, and not for its neighbour 11.
  for (int i = 0; i < 16; ++i)
    if (model().faces[i].id != 12) model().faces[i].flags &= ~kPxrFaceToMesh;
  process->debug = 1;
  std::snprintf(process->debug_directory, sizeof process->debug_directory, ".");
  process->pass = 4;
  EXPECT_EQ(pxr_mesh_faces(&model()), 0);
  EXPECT_TRUE(std::filesystem::exists("bdr.uv.00012.mesh"));
  EXPECT_TRUE(std::filesystem::exists("fmsh.uv.00012.mesh"));
  EXPECT_TRUE(std::filesystem::exists("fmsh.xyz.00012.mesh"));
  EXPECT_FALSE(std::filesystem::exists("bdr.uv.00011.mesh"));
}

}  // namespace
