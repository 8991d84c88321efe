// Validity tests of second-order elements and projections onto CAD faces:
// the inner routines of the rectification and refinement passes.

#include <benchmark/benchmark.h>

#include <cmath>

#include "testing/cad_shapes.h"
#include "plexura/kernel/mesh/pxr_mesh.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/kernel/mesh/pxr_projection.h"
#include "quorvane/cad.h"
#include "quorvane/context.h"

namespace {

// Times validity tests of curved elements and projections onto CAD faces, one case per benchmark.
// Each benchmark builds its own Model, whose member order matters: the sphere and cylinder come
// before the faces that take their addresses, and the context before the mesh. The destructor goes
// the other way, mesh first and context last. Input points are computed before the timed loop,
// several by evaluating the sphere face through point_on. The projection benchmarks set uv again
// in each iteration, so that a run does not start from the previous answer.
struct Model {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  cad_test::Sphere sphere{2.0};
  cad_test::Cylinder cylinder{1.0};
  quorvane_cad_face_t *sphere_face = quorvane_cad_face_new(cad, 1, cad_test::sphere_surface, &sphere);
  quorvane_cad_face_t *cylinder_face = quorvane_cad_face_new(cad, 2, cad_test::cylinder_surface, &cylinder);
  pxr_mesh *mesh = pxr_mesh_new(context);
  Model() { quorvane_context_set_banner(context, 0); }
  ~Model() {
    pxr_mesh_delete(mesh);
    quorvane_context_delete(context);
  }
};

// Evaluates the point alone: the null arguments stand in the places where derivatives would be
// returned, the first two being those BM_ProjectWithJacobian fills with su and sv.
void point_on(quorvane_cad_face_t *face, double u, double v, double xyz[3]) {
  const double uv[2] = {u, v};
  quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A curved 6-node triangle on the sphere: corners and side nodes on it.
void BM_TriangleValidity(benchmark::State &state) {
  Model m;
  // The setting is stored in the mesh, so it is made once before the loop; the arguments 0 and 1
  // give one run without it and one with it.
  pxr_mesh_set_setting(m.mesh, kPxrUseScaledJacobian, state.range(0) != 0);
  double p[3][3], n[3][3];
  const double uv[3][2] = {{0.1, 0.1}, {0.3, 0.12}, {0.15, 0.3}};
  for (int k = 0; k < 3; ++k) {
    point_on(m.sphere_face, uv[k][0], uv[k][1], p[k]);
    // Side k runs from corner k to corner (k + 1) % 3, so side 2 closes the triangle. Its node is
    // the middle in (u,v), put on the surface: n[0] lies at (0.2, 0.11). Averaging the xyz of the
    // corners would give a straight side instead.
    const double *a = uv[k], *b = uv[(k + 1) % 3];
    point_on(m.sphere_face, 0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), n[k]);
  }
  int failing = 0, valid = 0;
  double volume = 0, ratio = 0;
  for (auto _ : state) {
    // Zero means valid. Summing the comparisons leaves a single check for after the loop, which
    // fails if even one iteration returned something else.
    valid += pxr_p2_triangle_validity(m.mesh, p[0], p[1], p[2], n[0], n[1], n[2], &failing, &volume, &ratio) == 0;
    benchmark::DoNotOptimize(ratio);
  }
  if (valid != static_cast<int>(state.iterations())) state.SkipWithError("curved triangle tested invalid");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TriangleValidity)->Arg(0)->Arg(1);

// A 9-node quadrangle with a node bent far enough to fail: four triangles
// and the control volumes.
void BM_QuadValidityFailing(benchmark::State &state) {
  Model m;
  const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {1, 1, 0}, p3[3] = {0, 1, 0};
  // The straight middle of side p0-p1 is (0.5, 0, 0); m01 is moved from it by 0.2 along the side
  // and 0.25 into the element. The other side nodes and the centre stay at their straight
  // positions.
  const double m01[3] = {0.7, 0.25, 0}, m12[3] = {1, 0.5, 0}, m23[3] = {0.5, 1, 0}, m30[3] = {0, 0.5, 0},
               c[3] = {0.5, 0.5, 0};
  int failing = 0;
  double volume = 0, ratio = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pxr_p2_quad_validity(m.mesh, p0, p1, p2, p3, m01, m12, m23, m30, c, &failing, &volume,
                                                  &ratio));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuadValidityFailing);

// Quasi-Newton projection of points near the sphere.
void BM_ProjectOnFace(benchmark::State &state) {
  Model m;
  double target[3];
  // The target lies on the sphere itself, at an offset of (0.02, 0.01) in (u,v) from the start
  // below, so an exact answer has zero distance.
  point_on(m.sphere_face, 0.62, 0.21, target);
  int evaluations = 0;
  for (auto _ : state) {
    double uv[2] = {0.6, 0.2};
    benchmark::DoNotOptimize(pxr_mpp_project_point_on_face(uv, m.sphere_face, target, &evaluations));
    benchmark::DoNotOptimize(uv[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjectOnFace);

// Jacobian projection to 1e-10 on the sphere, seeded with the derivatives.
void BM_ProjectWithJacobian(benchmark::State &state) {
  Model m;
  double target[3], xyz[3], su[3], sv[3];
  point_on(m.sphere_face, 0.75, -0.45, target);
  const double start[2] = {0.7, -0.4};
  // Evaluated once at the start point, which keeps the cost of these derivatives out of the
  // timing.
  quorvane_cad_face_surface(m.sphere_face, start, xyz, su, sv, nullptr, nullptr, nullptr);
  int evaluations = 0;
  for (auto _ : state) {
    double uv[2] = {start[0], start[1]};
    // Rows are x, y, z and columns are u, v. The matrix is passed as writable, so it is rebuilt
    // from su and sv for each projection.
    double J[3][2] = {{su[0], sv[0]}, {su[1], sv[1]}, {su[2], sv[2]}};
    benchmark::DoNotOptimize(pxr_mpp_project_point_with_jacobian(uv, m.sphere_face, target, J, &evaluations, 1e-10));
    benchmark::DoNotOptimize(uv[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjectWithJacobian);

// Robust projection of a point off the cylinder down to its radial foot.
void BM_ProjectRobust(benchmark::State &state) {
  Model m;
  // Radius 2 against the cylinder's 1: the foot is (cos 0.9, sin 0.9, 0.35), at distance 1 from
  // the target, so the distance cannot converge to zero here.
  const double target[3] = {2 * std::cos(0.9), 2 * std::sin(0.9), 0.35};
  // A (u,v) triangle with legs of 0.1; the start uv below repeats its corner a.
  const double a[2] = {0.5, 0}, b[2] = {0.6, 0}, c[2] = {0.5, 0.1};
  double xyz[3], d2 = 0;
  for (auto _ : state) {
    double uv[2] = {0.5, 0.0};
    benchmark::DoNotOptimize(pxr_mpp_project_point_robust(a, b, c, uv, m.cylinder_face, 1e-20, target, xyz, &d2));
    benchmark::DoNotOptimize(uv[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjectRobust);

}  // namespace
