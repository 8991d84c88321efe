// Curvature of faces, edges and wires on shapes of known curvature; the
// search for usable derivatives; surface point records and the vertex grid.

#include <algorithm>
#include <cmath>

#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "common/support/qv_memory.h"
#include "plexura/tests/sizing_fixture.h"

using namespace sizing_test;

namespace {

// Checks the curvature and derivative routines on a sphere, a torus, a plane and a cylinder, where
// the right answer is known in closed form. Where derivatives vanish or evaluation fails, the
// surface is wrapped in Recorded, whose list of evaluated parameter pairs shows which neighbours
// the search tried, in what order and how often. The same search is then run through surface point
// records, which also cache their evaluations. The last tests cover the vertex lookup grid. Face,
// edge and wire tests take their model and settings from the SizingTest fixture; the record and
// grid tests build and release their own objects.
bool inside(const pxr_face &f, const std::array<double, 2> &p) {
  // Points on the limits count as inside: the corner search below evaluates (1, 1) itself, which
  // lies on both upper bounds.
  return p[0] >= f.uv_min[0] && p[0] <= f.uv_max[0] && p[1] >= f.uv_min[1] && p[1] <= f.uv_max[1];
}

}  // namespace

TEST(SizingVectors, DegenerateAndOutOfRangePairs) {
  const double x[3] = {1, 0, 0}, y[3] = {0, 2, 0}, zero[3] = {0, 0, 0}, x2[3] = {-3, 0, 0};
  // Independent in exact arithmetic, but the cross product with x has length 1e-12 only, so the
  // pair must count as parallel.
  const double skew[3] = {1, 1e-12, 0};
  EXPECT_EQ(pxr_vectors_degenerate(x, y), 0);
  EXPECT_EQ(pxr_vectors_degenerate(x, zero), 1);
  EXPECT_EQ(pxr_vectors_degenerate(x, x2), 1);
  EXPECT_EQ(pxr_vectors_degenerate(x, skew), 1);
  // Norms 1 and 2 against references 1 and 4: inside; a zero reference
  // skips its test.
  EXPECT_EQ(pxr_derivative_out_of_range(x, y, 1, 4), 0);
  // The references are squared lengths: 1e6 stands for a length of 1000, against |x| = 1. The 0
  // for y switches its test off, so the answer comes from x alone.
  EXPECT_EQ(pxr_derivative_out_of_range(x, y, 1e6, 0), 1);  // |x| = 0.001 of the reference
  EXPECT_EQ(pxr_derivative_out_of_range(x, y, 0, 0), 0);
  // Here x passes with ratio 1 and y decides: the root of 4e-6 is 0.002, and |y| = 2. One vector
  // out of range is enough.
  EXPECT_EQ(pxr_derivative_out_of_range(x, y, 1, 4e-6), 1);  // |y| = 1000 times the reference
}

struct SphereCase {
  const char *name;
  quorvane_cad_surf_fn surface;
  double uv[2];
};

struct SphereCurvature : SizingTest, ::testing::WithParamInterface<SphereCase> {};

// Runs once for each entry of the suite below. Curvature belongs to the surface and not to its
// parameters, so both descriptions of the radius 2 sphere must give 1/2.
TEST_P(SphereCurvature, HalfAndRadiusTwoWhateverTheParametrisation) {
  cad_test::Sphere sphere{2};
  pxr_face &f = single_face(GetParam().surface, &sphere, -1.2, 1.2, -1.2, 1.2);
  double su[3], sv[3], suu[3], suv[3], svv[3], k[2];
  ASSERT_EQ(pxr_face_curvatures(&f, GetParam().uv, su, sv, suu, suv, svv, nullptr, nullptr, k), 0);
  // An umbilic: the discriminant is a rounding error, its root ~1e-8.
  EXPECT_NEAR(std::fabs(k[0]), 0.5, 1e-7);
  // Compared with sign: on a sphere both principal curvatures bend to the same side of the normal.
  EXPECT_NEAR(k[0], k[1], 1e-7);
  double r = 0;
  ASSERT_EQ(pxr_face_curvature_radius(&f, GetParam().uv, &r), 0);
  // An error of 1e-7 in the curvature 0.5 grows to 1e-7 / 0.5² = 4e-7 in the radius, hence the
  // wider tolerance.
  EXPECT_NEAR(r, 2, 1e-6);
  settings().curvature_floor = 0.8;  // above 1/2: the floor wins
  ASSERT_EQ(pxr_face_curvature_radius(&f, GetParam().uv, &r), 0);
  // 1 / 0.8 = 1.25: the floor caps the radius, so the true value 2 is no longer returned.
  EXPECT_NEAR(r, 1.25, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Parametrisations, SphereCurvature,
                         ::testing::Values(SphereCase{"LongitudeLatitude", cad_test::sphere_surface, {0.3, 0.4}},
                                           SphereCase{"Graph", monge_sphere_surface, {0.5, -0.7}}),
                         [](const auto &tested) { return std::string(tested.param.name); });

TEST_F(SizingTest, TorusCurvaturesAndDirections) {
  cad_test::Torus torus{3, 1};
  pxr_face &f = single_face(cad_test::torus_surface, &torus, 0, 2 * kPi, -kPi, kPi);
  settings().anisotropic = 1;
  // The angles give the second curvature different signs: 1/4 at 0, zero at pi/2, and negative on
  // the inner side, where cos 2.5 = -0.801 gives -0.801 / 2.199 = -0.364. Its size stays below the
  // tube's 1, so the maximum is the tube's each time.
  for (double v : {0.0, 1.0, kPi / 2, 2.5}) {
    const double uv[2] = {0.7, v};
    double su[3], sv[3], suu[3], suv[3], svv[3], b1[2], b2[2], k[2];
    ASSERT_EQ(pxr_face_curvatures(&f, uv, su, sv, suu, suv, svv, b1, b2, k), 0);
    const double across = 1, around = std::cos(v) / (3 + std::cos(v));
    // Signs follow the normal; as a set {|k|} = {1/r, |cos v / (R + r cos v)|}.
    EXPECT_NEAR(std::max(std::fabs(k[0]), std::fabs(k[1])), across, 1e-12) << v;
    EXPECT_NEAR(std::min(std::fabs(k[0]), std::fabs(k[1])), std::fabs(around), 1e-12) << v;
    // The direction of k1 and its orthogonal span the parameter lines.
    const double b1u = std::fabs(b1[0]) / std::hypot(b1[0], b1[1]), b2u = std::fabs(b2[0]) / std::hypot(b2[0], b2[1]);
    // Each value is the u share of a direction scaled to length 1 in the parameter plane: 0 along
    // v, 1 along u. Taking minimum and maximum leaves open which of the two comes first.
    EXPECT_NEAR(std::min(b1u, b2u), 0, 1e-9) << v;
    EXPECT_NEAR(std::max(b1u, b2u), 1, 1e-9) << v;
  }
}

// A plane has curvature 0, which has no finite reciprocal; the floor makes the radius finite.
TEST_F(SizingTest, PlaneTakesTheCurvatureFloor) {
  cad_test::Plane ground = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  pxr_face &f = single_face(cad_test::plane_surface, &ground, 0, 1, 0, 1);
  double r = 0;
  const double uv[2] = {0.5, 0.5};
  ASSERT_EQ(pxr_face_curvature_radius(&f, uv, &r), 0);
  EXPECT_DOUBLE_EQ(r, 1 / settings().curvature_floor);
}

TEST_F(SizingTest, PoleMovesToTheFirstRegularRingPoint) {
  cad_test::Sphere sphere{2};
  Recorded recorded{cad_test::sphere_surface, &sphere};
  pxr_face &f = single_face(Recorded::eval, &recorded, 0, 2 * kPi, -kPi / 2, kPi / 2);
  const double pole[2] = {1, kPi / 2};
  // Drops any calls made while the face was set up, so that the counts below belong to the search
  // alone.
  recorded.calls.clear();
  double su[3], sv[3], suu[3], suv[3], svv[3], k[2];
  ASSERT_EQ(pxr_face_curvatures(&f, pole, su, sv, suu, suv, svv, nullptr, nullptr, k), 0);
  // (u +- du, v) keep Su = 0, (u, v + dv) leaves the box, (u, v - dv) is regular.
  const double dv = 0.01 * kPi;
  // The pole, its two neighbours in u and the regular point make four. The candidate outside the
  // box is passed over without a call.
  ASSERT_EQ(recorded.calls.size(), 4u);
  EXPECT_DOUBLE_EQ(recorded.calls.back()[1], kPi / 2 - dv);
  double expected[3];
  const double there[2] = {1, kPi / 2 - dv};
  cad_test::sphere_surface(there, nullptr, expected, nullptr, nullptr, nullptr, nullptr, &sphere);
  // The derivatives handed back are those of the displaced point, not of the pole that was asked
  // for.
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(su[i], expected[i]);
  EXPECT_NEAR(std::fabs(k[0]), 0.5, 1e-12);
  EXPECT_NEAR(k[1], k[0], 1e-12);
}

// The steps are 0.01 of the box, so from (1, 1) only (0.99, 1), (1, 0.99) and (0.99, 0.99) lie
// inside. None is regular on this surface, and the search must give up instead of widening.
TEST_F(SizingTest, CornerSearchStaysInTheBoxAndEndsAfterRingOne) {
  Recorded recorded{needle_surface, nullptr};
  pxr_face &f = single_face(Recorded::eval, &recorded, 0, 1, 0, 1);
  const double corner[2] = {1, 1};
  recorded.calls.clear();
  double su[3], sv[3];
  int regular = -1;
  // Finding nothing regular still returns status 0; the caller learns of it through the flag
  // alone. The second derivatives may be left out with null pointers.
  ASSERT_EQ(pxr_face_derivatives_regular(&f, corner, su, sv, nullptr, nullptr, nullptr, &regular), 0);
  EXPECT_EQ(regular, 0);
  // The point, the three ring-1 candidates inside, and the final
  // evaluation at the point.
  ASSERT_EQ(recorded.calls.size(), 5u);
  for (const auto &p : recorded.calls) EXPECT_TRUE(inside(f, p)) << p[0] << " " << p[1];
  EXPECT_EQ(recorded.calls.back(), (std::array<double, 2>{1, 1}));
  // An irregular point is no failure: its curvature is the floor.
  double suu[3], suv[3], svv[3], k[2];
  ASSERT_EQ(pxr_face_curvatures(&f, corner, su, sv, suu, suv, svv, nullptr, nullptr, k), 0);
  EXPECT_EQ(k[0], settings().curvature_floor);
  EXPECT_EQ(count_of("Did not succeed in computing kappa and derivatives...\n"), 1);
}

TEST_F(SizingTest, FailedEvaluationsInTheSearchAreWarnedAndTheLastStatusReturned) {
  cad_test::Sphere sphere{2};
  Recorded recorded{cad_test::sphere_surface, &sphere};
  pxr_face &f = single_face(Recorded::eval, &recorded, 0, 1, 0, 1);
  // Set after the face is built, so only the evaluations of the search fail.
  recorded.status = -7;
  const double uv[2] = {0.5, 0.5};
  double su[3], sv[3], suu[3], suv[3], svv[3], k[2];
  EXPECT_EQ(pxr_face_curvatures(&f, uv, su, sv, suu, suv, svv, nullptr, nullptr, k), -7);
  // Each failed neighbour adds its own warning, while the summary message below comes once for the
  // whole search.
  EXPECT_GT(count_of("Warning error in evaluation of the CAD\n"), 1);
  EXPECT_EQ(count_of("ZERO || Did not find to compute regular derivatives around the point\n"), 1);
}

// The circle u = t, v = 0 on a cylinder of radius 1.
int circle_on_cylinder(double t, double uv[2], double uv_t[2], double uv_tt[2], void *) {
  uv[0] = t, uv[1] = 0;
  if (uv_t) uv_t[0] = 1, uv_t[1] = 0;
  if (uv_tt) uv_tt[0] = 0, uv_tt[1] = 0;
  return 0;
}

TEST_F(SizingTest, EdgeCurvatureOnItsFace) {
  cad_test::Cylinder cylinder{1};
  Recorded recorded{cad_test::cylinder_surface, &cylinder};
  pxr_face &f = single_face(Recorded::eval, &recorded, 0, 2 * kPi, -1, 1);
  // The curve alone: its own model, outside the process.
  quorvane_cad_t *curves = quorvane_cad_new(context);
  quorvane_cad_face_t *carrier = quorvane_cad_face_new(curves, 1, cad_test::cylinder_surface, &cylinder);
  quorvane_cad_edge_t *circle = quorvane_cad_edge_new(carrier, 1, 0, 2 * kPi, circle_on_cylinder, nullptr);
  pxr_face_edge e{};
  e.face = &f;
  e.cad_edge = circle;
  const double uv[2] = {0.4, 0};
  double r = 0;
  ASSERT_EQ(pxr_face_edge_curvature_radius(&e, uv, &r, 0.4), 0);
  // The curve is straight in (u, v), with uv_tt = 0, so all the bending comes from the surface:
  // curvature 1 on a cylinder of radius 1.
  EXPECT_NEAR(r, 1, 1e-12);
  // A degenerated use: the floor, without any evaluation.
  e.flags |= kPxrEdgeDegenerate;
  // Needed for the empty check below, since the regular case above has already evaluated the
  // surface.
  recorded.calls.clear();
  ASSERT_EQ(pxr_face_edge_curvature_radius(&e, uv, &r, 0.4), 0);
  EXPECT_DOUBLE_EQ(r, 1 / settings().curvature_floor);
  EXPECT_TRUE(recorded.calls.empty());
}

int still_wire(double, double xyz[3], double d1[3], double d2[3], void *) {
  cad_test::put3(xyz, 1, 2, 3);
  cad_test::put3(d1, 0, 0, 0);
  cad_test::put3(d2, 0, 0, 0);
  return 0;
}

// Curvature divides by a power of the first derivative's length, which is 0 here. An irregular
// face point falls back to the floor with status 0; a wire reports -1 instead, and its size and
// metric pass that on.
TEST_F(SizingTest, WireWithoutFirstDerivativeFails) {
  quorvane_cad_wire_t *w = quorvane_cad_wire_new(cad, 4, 0, 1, still_wire, nullptr);
  pxr_wire wire{};
  wire.cad_state = process->cad_state;
  wire.cad_wire = w;
  wire.curve = -1;
  double r = 0;
  EXPECT_EQ(pxr_wire_curvature_radius(&wire, &r, 0.5), -1);
  const double xyz[3] = {1, 2, 3};
  float h = 0;
  EXPECT_EQ(pxr_wire_size(&wire, xyz, &h, 0.5), -1);
  pxr_metric m{};
  EXPECT_EQ(pxr_wire_metric(&wire, xyz, &m, 0.5), -1);
}

// ---- Surface points ----

TEST(SurfacePoint, CachesEachEvaluation) {
  cad_test::Sphere sphere{2};
  Recorded recorded{cad_test::sphere_surface, &sphere};
  const double lo[2] = {0, -1.5}, hi[2] = {6, 1.5}, uv[2] = {0.3, 0.4};
  pxr_surface_point *p = pxr_surface_point_new(lo, hi, Recorded::eval, &recorded, 0, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(pxr_surface_point_set_uv(p, uv), 0);
  double xyz[3], again[3];
  ASSERT_EQ(pxr_surface_point_get_xyz(p, xyz), 0);
  ASSERT_EQ(pxr_surface_point_get_xyz(p, again), 0);
  EXPECT_EQ(recorded.calls.size(), 1u);
  EXPECT_NEAR(qv::norm3(xyz), 2, 1e-14);
  double du[3], dv[3], duu[3], duv[3], dvv[3];
  ASSERT_EQ(pxr_surface_point_get_first_derivatives(p, du, dv), 0);
  // Position, first and second derivatives are fetched in separate steps, one surface call for
  // each level not yet held: 1, 2, then 3 in total.
  EXPECT_EQ(recorded.calls.size(), 2u);
  ASSERT_EQ(pxr_surface_point_get_second_derivatives(p, duu, duv, dvv), 0);
  EXPECT_EQ(recorded.calls.size(), 3u);
  ASSERT_EQ(pxr_surface_point_get_second_derivatives(p, duu, duv, dvv), 0);
  ASSERT_EQ(pxr_surface_point_get_first_derivatives(p, du, dv), 0);
  ASSERT_EQ(pxr_surface_point_get_xyz(p, xyz), 0);
  // Asking again for all three levels leaves the count at 3, so a later level does not displace an
  // earlier one.
  EXPECT_EQ(recorded.calls.size(), 3u);
  double expected[3];
  cad_test::sphere_surface(uv, nullptr, nullptr, nullptr, nullptr, nullptr, expected, &sphere);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(dvv[i], expected[i]);
  // Moving invalidates the cache and the mark.
  ASSERT_EQ(pxr_surface_point_set_mark(p, 9), 0);
  const double elsewhere[2] = {1, 0};
  ASSERT_EQ(pxr_surface_point_set_uv(p, elsewhere), 0);
  // Starts at -1 so that the 0 read below must have been written by the call.
  int mark = -1;
  ASSERT_EQ(pxr_surface_point_get_mark(p, &mark), 0);
  EXPECT_EQ(mark, 0);
  ASSERT_EQ(pxr_surface_point_get_xyz(p, xyz), 0);
  EXPECT_EQ(recorded.calls.size(), 4u);
  EXPECT_NEAR(xyz[0], 2 * std::cos(1.0), 1e-14);
  pxr_surface_point_free(p);
  pxr_surface_point_free(nullptr);
  // A null record is refused, a failing surface passes its status on.
  EXPECT_EQ(pxr_surface_point_get_xyz(nullptr, xyz), -1);
  EXPECT_EQ(pxr_surface_point_set_uv(nullptr, uv), -1);
  recorded.status = -4;
  p = pxr_surface_point_new(lo, hi, Recorded::eval, &recorded, 0, 0);
  pxr_surface_point_set_uv(p, uv);
  EXPECT_EQ(pxr_surface_point_get_xyz(p, xyz), -4);
  EXPECT_EQ(pxr_surface_point_get_first_derivatives(p, du, dv), -4);
  pxr_surface_point_free(p);
}

// The same search as for a face, started from a record at the pole.
TEST(SurfacePoint, PoleTakesTheFirstRegularNeighbour) {
  cad_test::Sphere sphere{2};
  Recorded recorded{cad_test::sphere_surface, &sphere};
  const double lo[2] = {0, -kPi / 2}, hi[2] = {2 * kPi, kPi / 2}, pole[2] = {1, kPi / 2};
  pxr_surface_point *p = pxr_surface_point_new(lo, hi, Recorded::eval, &recorded, 0, 0);
  pxr_surface_point_set_uv(p, pole);
  int found = 0;
  ASSERT_EQ(pxr_surface_point_eval_regular(p, 1, &found), 0);
  EXPECT_EQ(found, 1);
  double xyz[3];
  const double there[2] = {1, kPi / 2 - 0.01 * kPi};
  cad_test::sphere_surface(there, xyz, nullptr, nullptr, nullptr, nullptr, nullptr, &sphere);
  // xyz is that of the point whose derivatives were kept.
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(p->xyz[i], xyz[i]);
  // Still four calls: the position is taken along with the derivatives and costs no extra
  // evaluation.
  EXPECT_EQ(recorded.calls.size(), 4u);
  pxr_surface_point_free(p);
}

// The face search ends by evaluating the requested point again; a record ends on the last
// candidate instead. The five calls are the corner, three neighbours and a repeat of the third.
TEST(SurfacePoint, CornerFallBackEvaluatesInsideTheBox) {
  Recorded recorded{needle_surface, nullptr};
  const double lo[2] = {0, 0}, hi[2] = {1, 1}, corner[2] = {1, 1};
  pxr_surface_point *p = pxr_surface_point_new(lo, hi, Recorded::eval, &recorded, 0, 0);
  pxr_surface_point_set_uv(p, corner);
  int found = -1;
  ASSERT_EQ(pxr_surface_point_eval_regular(p, 0, &found), 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(recorded.calls.size(), 5u);
  for (const auto &q : recorded.calls) {
    EXPECT_GE(q[0], 0);
    EXPECT_LE(q[0], 1);
    EXPECT_GE(q[1], 0);
    EXPECT_LE(q[1], 1);
  }
  // The last point evaluated in the search, (u - du, v - dv).
  EXPECT_EQ(recorded.calls.back(), recorded.calls[3]);
  EXPECT_DOUBLE_EQ(recorded.calls.back()[0], 0.99);
  EXPECT_DOUBLE_EQ(recorded.calls.back()[1], 0.99);
  pxr_surface_point_free(p);
}

// ---- Vertex grid ----

struct GridCore {
  pxr_fm_core core{};
  explicit GridCore(int capacity) {
    core.vertex_capacity = capacity;
    // Vertices are numbered from 1 and entry 0 stays unused, which lets a search return 0 for
    // nothing found.
    core.vertices = qv::alloc_array<pxr_fm_vertex>(capacity + 1);
    core.uv_max[0] = core.uv_max[1] = 1;
  }
  // Owns both the grid and the vertex array. A test that reallocates the array must store the new
  // pointer in core, as this releases whatever is there.
  ~GridCore() {
    pxr_fm_core_grid_free(&core);
    quorvane_free(core.vertices);
  }
  // Numbers vertices from 1 in the order added. There is no capacity check, so the caller must
  // stay within the capacity given at construction.
  void add(double u, double v, int grid = 1) {
    pxr_fm_vertex &x = core.vertices[++core.vertex_count];
    x.uv[0] = u, x.uv[1] = v, x.grid = grid;
  }
};

TEST(VertexGrid, FindsTheNearbyVertexAndKeepsItsSizeWithinFivePercent) {
  GridCore g(1000);
  g.add(0.1, 0.1);
  g.add(0.9, 0.85);
  g.add(0.5, 0.5, 0);  // not in the grid
  ASSERT_EQ(pxr_fm_core_grid_rebuild(&g.core), 0);
  // 1001 / 10 = 100.1, whose root 10.005 rounds up to 11; plus 1 gives 12 cells a side.
  const int side = static_cast<int>(std::ceil(std::sqrt(1001 / 10.0))) + 1;
  EXPECT_EQ(g.core.grid->frame().n[0], side);
  const double near_first[2] = {0.12, 0.08}, near_second[2] = {0.88, 0.9}, middle[2] = {0.5, 0.5};
  EXPECT_EQ(pxr_fm_core_grid_find(&g.core, near_first), 1);
  EXPECT_EQ(pxr_fm_core_grid_find(&g.core, near_second), 2);
  // Asks at the very spot of vertex 3. The search is approximate, so nothing or a farther vertex
  // will do, but not the one kept out of the grid.
  const int found = pxr_fm_core_grid_find(&g.core, middle);
  EXPECT_TRUE(found == 0 || found == 1 || found == 2);
  EXPECT_NE(found, 3);
  // Points outside the box clamp to the border cells.
  const double beyond[2] = {-5, -5};
  EXPECT_EQ(pxr_fm_core_grid_find(&g.core, beyond), 1);

  const qv::bucket_grid<2> *buckets = g.core.grid;
  // 1041 / 10 = 104.1 has the root 10.2, which again leads to 12, so the rebuild keeps the same
  // bucket object, as the pointer comparison shows.
  g.core.vertex_capacity = 1040;  // side moves by less than 5 %: kept
  ASSERT_EQ(pxr_fm_core_grid_rebuild(&g.core), 0);
  EXPECT_EQ(g.core.grid, buckets);
  EXPECT_EQ(g.core.grid->frame().n[0], side);
  // 4001 / 10 = 400.1 leads to 22 cells a side, far beyond the tolerance, so the grid is made anew
  // and the vertices must be found in it again.
  g.core.vertex_capacity = 4000;
  g.core.vertices = qv::realloc_array(g.core.vertices, 4001);
  ASSERT_EQ(pxr_fm_core_grid_rebuild(&g.core), 0);
  EXPECT_GT(g.core.grid->frame().n[0], side);
  EXPECT_EQ(pxr_fm_core_grid_find(&g.core, near_second), 2);
}

TEST(VertexGrid, EmptyGridFindsNothing) {
  GridCore g(10);
  ASSERT_EQ(pxr_fm_core_grid_rebuild(&g.core), 0);
  const double p[2] = {0.3, 0.3};
  EXPECT_EQ(pxr_fm_core_grid_find(&g.core, p), 0);
  // This core has had no rebuild and holds no grid at all; the search answers 0 just as for an
  // empty one.
  pxr_fm_core empty{};
  EXPECT_EQ(pxr_fm_core_grid_find(&empty, p), 0);
}
