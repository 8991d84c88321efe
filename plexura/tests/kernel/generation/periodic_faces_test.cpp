// Periodic images of meshed faces: the Broyden search that places their
// points, the link of their boundaries, the fitted map, the copy of the
// master's mesh, and whole runs over translated and rotated images.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "plexura/tests/fan_core.h"
#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/tests/generation_fixture.h"
#include "quorvane/cad_periodicity.h"
#include "plexura/kernel/sizing/pxr_sizing.h"

namespace {

// ---- Broyden search ----

struct Broyden : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  cad_test::Plane plane{};
  quorvane_cad_face_t *face = nullptr;
  ~Broyden() override { quorvane_context_delete(context); }

  // The plane o + u a + v b over the unit square.
  void make_plane(std::array<double, 3> a, std::array<double, 3> b) {
    for (int k = 0; k < 3; ++k) plane.a[k] = a[k], plane.b[k] = b[k];
    face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &plane);
    const double range[2] = {0, 1};
    quorvane_cad_face_set_surface_parametric_range(face, range, range);
  }
  // The exact Jacobian of the plane, row by row.
  std::array<double, 6> jacobian() const {
    return {plane.a[0], plane.b[0], plane.a[1], plane.b[1], plane.a[2], plane.b[2]};
  }
  std::array<double, 3> at(double u, double v) const {
    return {u * plane.a[0] + v * plane.b[0], u * plane.a[1] + v * plane.b[1], u * plane.a[2] + v * plane.b[2]};
  }
};

// The least-squares step of a wrong Jacobian is zero: the search moves by
// (0.01, 0.01), which lands on the target.
TEST_F(Broyden, ZeroStepIsNudged) {
  make_plane({1, 0, 0}, {0, 1, 0});
  double uv[2] = {0.3, 0.3}, j[6] = {0, 1, 0, -1, 1, 0};
  const double target[3] = {0.31, 0.31, 0};
  int count = 0;
  ASSERT_EQ(pxr_surface_inverse_broyden(uv, face, target, j, &count, 1e-9), 0);
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(uv[0], 0.31, 1e-12);
  EXPECT_NEAR(uv[1], 0.31, 1e-12);
}

// Columns parallel in double precision: the step solves two rows exactly,
// the first pair of (x,y), (x,z), (y,z) that is not singular.
TEST_F(Broyden, SingularJacobianSolvesRowPairs) {
  struct Case {
    std::array<double, 3> a, b;
    int status;
  };
  const Case cases[] = {{{1, 0, 0}, {1, 1e-200, 0}, 0},
                        {{1, 0, 0}, {1, 0, 1e-200}, 0},
                        {{0, 1, 0}, {0, 1, 1e-200}, 0},
                        {{1, 0, 0}, {2, 0, 0}, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.b[1] + 2 * c.b[2] + c.b[0]);
    make_plane(c.a, c.b);
    auto j = jacobian();
    const auto target = at(0.5, 0.3);
    double uv[2] = {0.3, 0.3};
    int count = 0;
    ASSERT_EQ(pxr_surface_inverse_broyden(uv, face, target.data(), j.data(), &count, 1e-9), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(uv[0], 0.5, 1e-12);
    EXPECT_NEAR(uv[1], 0.3, 1e-12);
  }
}

TEST_F(Broyden, TargetBeyondTheBorderKeepsUvInTheBox) {
  make_plane({1, 0, 0}, {0, 1, 0});
  auto j = jacobian();
  const double target[3] = {1.5, 0.5, 0};
  double uv[2] = {0.5, 0.5};
  int count = 0;
  const int status = pxr_surface_inverse_broyden(uv, face, target, j.data(), &count, 1e-9);
  EXPECT_TRUE(status == 0 || status == -1) << status;
  EXPECT_EQ(uv[0], 1);
  EXPECT_NEAR(uv[1], 0.5, 1e-12);
}

// The older callers keep their own stop rule: a step within sqrt(tol).
TEST_F(Broyden, OlderStopRuleIsKept) {
  make_plane({1, 0, 0}, {0, 1, 0});
  double uv[2] = {0.3, 0.3}, j[6] = {2, 0, 0, 2, 0, 0};  // half steps
  const double target[3] = {0.5, 0.5, 0};
  int count = 0;
  ASSERT_EQ(pxr_surface_project_point(uv, face, target, j, &count, 0.1), 0);
  EXPECT_EQ(count, 1);  // 0.1^2 + 0.1^2 <= 0.1 after the first step
  EXPECT_NEAR(uv[0], 0.4, 1e-12);
  double again[2] = {0.3, 0.3}, j2[6] = {2, 0, 0, 2, 0, 0};
  ASSERT_EQ(pxr_surface_inverse_broyden(again, face, target, j2, &count, 0.1), 0);
  EXPECT_GT(count, 1);
  EXPECT_NEAR(again[0], 0.5, 0.1);
}

// ---- Copies of a meshed face ----

// The box's faces 1 (z = 0) and 2 (z = 6) are images by a translation
// along z, their edges (1, 2, 3, 4) and (8, 7, 6, 5) running opposite ways.
constexpr int kBottomEdges[4] = {1, 2, 3, 4};
constexpr int kTopEdges[4] = {8, 7, 6, 5};

struct PeriodicCopy : generation_test::LineicFixture {
  pxr_face &master() { return model().faces[0]; }
  pxr_face &slave() { return model().faces[1]; }
  const double *xyz(const pxr_face &f, int local) { return model().vertex_xyz + 3 * f.local_map[local]; }

  void translated_box(bool with_edges) {
    box.build(cad);
    quorvane_cad_add_face_periodicity(cad, 1, 2);
    if (with_edges)
      for (int i = 0; i < 4; ++i) quorvane_cad_add_edge_periodicity(cad, 1, kBottomEdges[i], 2, kTopEdges[i], -1);
    import();
    ASSERT_EQ(pxr_periodicity_build(&model()), 0);
    uniform(0.7);
    ASSERT_EQ(pxr_lineic_step(&model()), 0);
  }
  // The master meshed by the library's core, the slave's boundary gathered.
  void mesh_master() {
    process->face_mesher_core = nullptr;
    ASSERT_EQ(pxr_face_gather_boundary(&master()), 0);
    ASSERT_EQ(pxr_mesh_face(&master()), 0);
    ASSERT_EQ(pxr_face_add_interior_vertices(&master()), 0);
    ASSERT_EQ(pxr_face_gather_boundary(&slave()), 0);
  }
  // Every element of the slave is the master's, moved by `shift`.
  void expect_shifted_copy(const pxr_face &from, const pxr_face &to, const double shift[3], double tol) {
    const pxr_uvmesh &a = *from.uvmesh, &b = *to.uvmesh;
    ASSERT_EQ(b.inside_count, a.inside_count);
    ASSERT_EQ(b.point_count, a.point_count);
    for (int k = 0; k < a.inside_count; ++k)
      for (int c = 1; c <= 3; ++c) {
        const double *p = xyz(from, a.elements[6 * k + c] - 1), *q = xyz(to, b.elements[6 * k + c] - 1);
        for (int d = 0; d < 3; ++d) ASSERT_NEAR(q[d], p[d] + shift[d], tol) << k << " " << c;
      }
  }
};

TEST_F(PeriodicCopy, TranslatedSlaveIsTheMovedMaster) {
  translated_box(true);
  mesh_master();
  const pxr_uvmesh &mm = *master().uvmesh;
  ASSERT_GT(mm.point_count, mm.boundary_point_count + 3);  // several layers to place

  std::vector<int> link(mm.boundary_point_count);
  ASSERT_EQ(pxr_periodic_face_link(&slave(), &master(), link.data()), 0);
  for (int m = 0; m < mm.boundary_point_count; ++m) {
    const double *p = xyz(master(), m), *q = xyz(slave(), link[m]);
    EXPECT_NEAR(q[0], p[0], 1e-12) << m;
    EXPECT_NEAR(q[1], p[1], 1e-12) << m;
    EXPECT_NEAR(q[2], p[2] + 6, 1e-12) << m;
  }
  double R[9], P0[3], Q0[3];
  ASSERT_EQ(pxr_periodic_face_transformation(&slave(), &master(), link.data(), R, P0, Q0), 0);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(R[k], k % 4 == 0 ? 1 : 0, 1e-12) << k;
  EXPECT_NEAR(Q0[2] - P0[2], 6, 1e-12);

  // The box's pairs run opposite ways: positions are matched as n - 1 - k.
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(pxr_edge_first_use(&model(), kBottomEdges[i])->dcm_link, pxr_edge_first_use(&model(), kTopEdges[i])->dcm_link);

  const int before = model().vertex_used;
  process->debug = 1;
  process->verbose = 100;
  ASSERT_EQ(pxr_periodic_face_mesh(&slave(), &master()), 0);
  EXPECT_EQ(count_of("1.000000e+00   0.000000e+00   0.000000e+00\n"), 1);
  EXPECT_EQ(count_of("(0.000000e+00,0.000000e+00,6.000000e+00)\n"), 1);  // Q0 at a corner
  EXPECT_EQ(count_of("nb_couche : 1\n"), 1);
  EXPECT_GT(count_of("nb_couche : 2\n"), 0);
  const double shift[3] = {0, 0, 6}, tol = 1e-5 * 7;
  expect_shifted_copy(master(), slave(), shift, tol);
  const pxr_uvmesh &ms = *slave().uvmesh;
  EXPECT_EQ(model().vertex_used - before, mm.point_count - mm.boundary_point_count);
  EXPECT_EQ(slave().local_map_used, ms.point_count);
  // Placed points lie on the slave's surface, inside its (u,v) box.
  for (int l = ms.boundary_point_count; l < ms.point_count; ++l) {
    const double *uv = ms.points + 2 * l;
    EXPECT_GE(uv[0], 0);
    EXPECT_LE(uv[0], 1);
    double s[3];
    ASSERT_EQ(pxr_cad_face_point(slave().cad_face, uv, s), 0);
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(s[d], xyz(slave(), l)[d], 1e-12);
  }
}

// A CAD point inside the master is copied with the other points, each in
// room reserved for it.
TEST_F(PeriodicCopy, MasterWithACadPointInside) {
  box.build(cad);
  quorvane_cad_face_t *bottom = nullptr, *top = nullptr;
  quorvane_cad_get_face(cad, 1, &bottom);
  quorvane_cad_get_face(cad, 2, &top);
  const double uv[2] = {0.4, 0.6};
  quorvane_cad_point_new(bottom, 40, uv);
  quorvane_cad_point_new(top, 41, uv);
  quorvane_cad_add_face_periodicity(cad, 1, 2);
  for (int i = 0; i < 4; ++i) quorvane_cad_add_edge_periodicity(cad, 1, kBottomEdges[i], 2, kTopEdges[i], -1);
  import();
  ASSERT_EQ(pxr_periodicity_build(&model()), 0);
  uniform(0.7);
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  mesh_master();
  ASSERT_EQ(master().uvmesh->required_point_count, 1);
  ASSERT_EQ(pxr_periodic_face_mesh(&slave(), &master()), 0);
  const double shift[3] = {0, 0, 6};
  expect_shifted_copy(master(), slave(), shift, 7e-5);
  const int cad_point = slave().uvmesh->boundary_point_count;
  EXPECT_NEAR(xyz(slave(), cad_point)[2], 6, 1e-12);
}

// A plane that fails once it has been evaluated `budget` times.
struct FailingPlane {
  cad_test::Plane plane;
  int calls, budget;
  static int surface(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3], double duv[3],
                     double dvv[3], void *data) {
    auto *f = static_cast<FailingPlane *>(data);
    if (++f->calls > f->budget) return 7;
    return cad_test::plane_surface(uv, xyz, du, dv, duu, duv, dvv, &f->plane);
  }
};

// The slave's surface moved one unit away from the images: the first
// search runs out (1 derivative and 1000 point evaluations), then its
// distance is checked again, or that evaluation's failure is returned.
TEST_F(PeriodicCopy, SearchThatRunsOutIsCheckedAgain) {
  translated_box(true);
  mesh_master();
  process->settings->periodic_tolerance = 1e-3;
  struct Case {
    int budget, status;
  };
  for (const Case &c : {Case{1 << 30, -1}, Case{1001, 7}}) {
    SCOPED_TRACE(c.budget);
    FailingPlane moved{box.planes[1], 0, c.budget};
    moved.plane.o[2] += 1;
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 90 + c.status, FailingPlane::surface, &moved);
    const double range[2] = {0, 1};
    quorvane_cad_face_set_surface_parametric_range(face, range, range);
    ASSERT_EQ(pxr_face_gather_boundary(&slave()), 0);
    quorvane_cad_face_t *own = slave().cad_face;
    slave().cad_face = face;
    EXPECT_EQ(pxr_periodic_face_mesh(&slave(), &master()), c.status);
    slave().cad_face = own;
    EXPECT_EQ(moved.calls, 1002);
  }
}

// No edge declaration links the faces, or the partner declared is not on
// the master: the loop reports the image, which keeps its boundary.
TEST_F(PeriodicCopy, UnlinkedSlaveIsReported) {
  for (const bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere);
    TearDown();
    recorder.messages.clear();
    SetUp();
    box.build(cad);
    quorvane_cad_add_face_periodicity(cad, 1, 2);
    if (elsewhere) {  // edge 8, the slave's last, paired with edge 9, which is not on face 1
      for (int i = 1; i < 4; ++i) quorvane_cad_add_edge_periodicity(cad, 1, kBottomEdges[i], 2, kTopEdges[i], -1);
      quorvane_cad_add_edge_periodicity(cad, 1, 9, 2, 8, -1);
    }
    import();
    ASSERT_EQ(pxr_periodicity_build(&model()), 0);
    uniform(0.7);
    ASSERT_EQ(pxr_lineic_step(&model()), 0);
    process->face_mesher_core = nullptr;
    quorvane_cad_face_add_original_id(slave().cad_face, 202);
    ASSERT_EQ(pxr_mesh_faces(&model()), 0);
    EXPECT_EQ(count_of("Error : periodicity error...\n"), 1);
    EXPECT_EQ(count_of("ERROR : failure in computing link for periodic meshing\n"), 1);
    EXPECT_EQ(count_of(" The CAD face with id 202 cannot be meshed (periodic)\n"), 1);
    int with_data = 0;
    for (const auto &m : recorder.messages)
      if (m.code == 3008001 && m.integers == std::vector<int>{202}) ++with_data;
    EXPECT_EQ(with_data, 1);
    EXPECT_NE(slave().flags & kPxrFaceFailed, 0u);
    EXPECT_EQ(slave().uvmesh->element_count, 0);
    EXPECT_EQ(slave().uvmesh->point_count, slave().uvmesh->boundary_point_count);
    EXPECT_EQ(model().faces[2].flags & kPxrFaceFailed, 0u);
  }
}

// A boundary of fewer than three points cannot carry a fit.
TEST_F(PeriodicCopy, FitNeedsThreeBoundaryPoints) {
  translated_box(true);
  mesh_master();
  std::vector<int> link(master().uvmesh->boundary_point_count);
  ASSERT_EQ(pxr_periodic_face_link(&slave(), &master(), link.data()), 0);
  master().uvmesh->boundary_point_count = 2;
  double R[9], P0[3], Q0[3];
  EXPECT_EQ(pxr_periodic_face_transformation(&slave(), &master(), link.data(), R, P0, Q0), -1);
}

// A master point that no element reaches: the placement stops at once.
TEST_F(PeriodicCopy, UnreachablePointEndsThePlacement) {
  translated_box(true);
  mesh_master();
  pxr_uvmesh &mm = *master().uvmesh;
  // The last interior point is dropped from every element: its triangles go.
  const int last = mm.point_count;
  int kept = 0;
  for (int k = 0; k < mm.inside_count; ++k) {
    const int *e = mm.elements + 6 * k;
    if (e[1] == last || e[2] == last || e[3] == last) continue;
    std::copy(e, e + 6, mm.elements + 6 * kept++);
  }
  mm.inside_count = mm.element_count = kept;
  EXPECT_EQ(pxr_periodic_face_mesh(&slave(), &master()), -1);
}

// ---- Whole runs ----

struct PeriodicRun : PeriodicCopy {
  void run() {
    process->flags |= kPxrProcessFaceMesher;
    dcm_delete(process->edge_mesher);
    process->edge_mesher = nullptr;
    ASSERT_EQ(pxr_periodicity_build(&model()), 0);
    ASSERT_EQ(pxr_generation_loop(process), 0);
    ASSERT_EQ(pxr_periodic_vertex_ids(&model()), 0);
  }
  // The slave's points after the boundary are the master's carried by
  // `map`, and share their periodic ids.
  template <class Map>
  void expect_image(const pxr_face &from, const pxr_face &to, Map &&map, double tol) {
    const pxr_uvmesh &a = *from.uvmesh, &b = *to.uvmesh;
    ASSERT_GT(a.inside_count, 0);
    ASSERT_EQ(b.inside_count, a.inside_count);
    ASSERT_EQ(b.point_count, a.point_count);
    for (int k = 0; k < a.inside_count; ++k)
      for (int c = 1; c <= 3; ++c) {
        const double *p = xyz(from, a.elements[6 * k + c] - 1), *q = xyz(to, b.elements[6 * k + c] - 1);
        const auto image = map(p);
        for (int d = 0; d < 3; ++d) ASSERT_NEAR(q[d], image[d], tol) << k << " " << c;
      }
    const int *ids = model().periodicity->vertex_periodic_ids;
    for (int l = a.boundary_point_count; l < a.point_count; ++l) {
      EXPECT_GT(ids[from.local_map[l]], 0);
      EXPECT_EQ(ids[to.local_map[l]], ids[from.local_map[l]]) << l;
    }
  }
};

// One pass without gradation, three with it.
TEST_F(PeriodicRun, TwoTranslatedSquares) {
  for (const double gradation : {0.0, 1.2}) {
    SCOPED_TRACE(gradation);
    TearDown();
    SetUp();
    box.build(cad);
    quorvane_cad_add_face_periodicity(cad, 1, 2);
    for (int i = 0; i < 4; ++i) quorvane_cad_add_edge_periodicity(cad, 1, kBottomEdges[i], 2, kTopEdges[i], -1);
    import();
    uniform(0.7);
    process->settings->gradation = gradation;
    process->settings->log_gradation = gradation != 0 ? std::log(gradation) : 0;
    process->settings->gradation_iterations = 2;
    process->face_mesher_core = nullptr;
    run();
    expect_image(master(), slave(), [](const double *p) { return std::array<double, 3>{p[0], p[1], p[2] + 6}; },
                 7e-5);
    EXPECT_EQ(model().flags & kPxrCadFaceFailed, 0u);
    EXPECT_EQ(slave().flags & kPxrFaceFailed, 0u);
  }
}

TEST_F(PeriodicRun, TwoCylinderHalvesRelatedByARotation) {
  process_test::build_cylinder_halves(cad);
  import();
  uniform(0.3);
  process->face_mesher_core = nullptr;
  run();
  // The arcs run the same way, the shared sides opposite ways.
  EXPECT_EQ(pxr_edge_first_use(&model(), 1)->dcm_link, pxr_edge_first_use(&model(), 5)->dcm_link);
  expect_image(master(), slave(), [](const double *p) { return std::array<double, 3>{-p[0], -p[1], p[2]}; },
               1e-5 * std::sqrt(8.0));
  EXPECT_EQ(slave().flags & kPxrFaceFailed, 0u);
}

// Two seamed cylinders one above the other: each slave use of the seam
// takes one use of the master's seam in turn.
void build_seamed_cylinder_at(quorvane_cad_t *cad, int face, int first_edge, int first_point, double v0) {
  static cad_test::Cylinder cylinder = {1};
  quorvane_cad_face_t *f = quorvane_cad_face_new(cad, face, cad_test::cylinder_surface, &cylinder);
  const double tau = 2 * M_PI;
  std::vector<std::array<double, 2>> bottom, top;
  for (int k = 0; k <= 8; ++k) {
    bottom.push_back({tau * k / 8, v0});
    top.push_back({tau * (8 - k) / 8, v0 + 1});
  }
  const int p0 = first_point, p1 = first_point + 1;
  process_test::add_edge(f, first_edge, p0, p0, bottom, 1);
  process_test::add_edge(f, first_edge + 1, p0, p1, {{tau, v0}, {tau, v0 + 1}}, 1);
  process_test::add_edge(f, first_edge + 2, p1, p1, top, 1);
  process_test::add_edge(f, first_edge + 1, p1, p0, {{0, v0 + 1}, {0, v0}}, -1);
}

TEST_F(PeriodicRun, SeamOfTheMasterServesBothSlaveUses) {
  build_seamed_cylinder_at(cad, 1, 1, 1, 0);
  build_seamed_cylinder_at(cad, 2, 11, 11, 2);
  quorvane_cad_add_face_periodicity(cad, 1, 2);
  for (int e = 1; e <= 3; ++e) quorvane_cad_add_edge_periodicity(cad, 1, e, 2, 10 + e, 1);
  import();
  uniform(0.5);
  process->face_mesher_core = &fan_core::kFanCore;
  run();
  expect_image(master(), slave(), [](const double *p) { return std::array<double, 3>{p[0], p[1], p[2] + 2}; },
               1e-5 * std::sqrt(13.0));
}

}  // namespace
