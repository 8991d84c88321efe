// The tables built from the patches: a 3D curve shared by two patches, run
// forwards by the first and backwards by the second.

#include <array>
#include <cstring>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "testing/alloc_hook.h"

namespace {

// Hand-built curve and patch records go through the kernel's table builders, and the results are
// compared with numbers worked out by hand. Most tests share one set-up that stores a 3D curve and
// two patches; the 3D coordinates are built from these first, and the per-patch curve table after
// them. Later tests force allocation failures, copy the patch table, insert points into a curve,
// and measure lengths and triangle shapes on a flat surface. Arrays made by the helper below are
// handed over to the records, which release them.
template <class T>
T *filled(std::initializer_list<T> values) {
  T *p = qv::alloc_array<T>(static_cast<long long>(values.size()));
  std::copy(values.begin(), values.end(), p);
  return p;
}

struct OndrelTables : ondrel_test::OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    xos_glo_block &g = w->xos_glo;
    pxr_alloc_curve_table(w, g.C3D, 1);
    xos_curve &c = g.C3D->TC[1];
    c.n = 3;
    c.sens = 1;
    c.iglope[0] = 1;
    c.iglope[1] = 2;
    // Arc lengths, like most arrays here, count from 1, so the leading 0 only fills slot 0;
    // coordinate triplets and (u,v) pairs start at 0. The middle point, at 0.5, is deliberately
    // absent from both patches' own discretisations, so the builders have to interpolate it.
    c.s3d = filled<double>({0, 0, 0.5, 2});
    c.carte = filled<double>({0, 0.1, 0.2, 0.3});
    g.nvertices = 2;
    // Needs the vertex count and n set above: the two ends keep numbers 1 and 2, and the interior
    // point gets 3.
    pxr_number_curve_points(w);

    make_patches({1, 1});
    set_points(1, 1, {0, 0, 0.5, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 2, 0, 0});
    set_points(2, 1, {4, 0, 0, 0}, {2, 0, 0, 0, 0, 0});
    xos_curve &a = table[1].TC[1];
    a.refc = 1, a.sens = 1, a.iglope[0] = 1, a.iglope[1] = 2, a.ref2d[0] = 1, a.ref2d[1] = 2;
    a.s3d = filled<double>({0, 0, 1, 2});
    a.s2d = filled<double>({0, 0, 0.5, 1});
    xos_curve &b = table[2].TC[1];
    // The end numbers are swapped to match the reversed direction, while the local corners stay 1
    // and 2; corner 1 of this patch is therefore 3D point 2.
    b.refc = 1, b.sens = -1, b.iglope[0] = 2, b.iglope[1] = 1, b.ref2d[0] = 1, b.ref2d[1] = 2;
    b.s3d = filled<double>({0, 0, 2});
    b.s2d = filled<double>({0, 0, 4});
    table[1].nvertices = table[2].nvertices = 2;

    g.renumc = filled<std::int32_t>({0, 7});
    g.nrenumc = 1;
    g.curv_head = filled<std::int32_t>({0, 1});
    g.ncurv_head = 1;
    g.curv_list = filled<std::int32_t>({0, 1, 1});
    g.ncurv_list = 1;
  }
};

TEST_F(OndrelTables, ReversedCurveGetsReversedArcLengthsNumbersAndSizes) {
  pxr_build_c3d_xyz(w);
  pxr_build_tc2d(w);
  ASSERT_EQ(status(), 0);
  const xos_glo_block &g = w->xos_glo;
  const double *x = g.C3D->TC[1].xyz;
  EXPECT_EQ(std::vector<double>(x, x + 9), (std::vector<double>{0, 0, 0, 0.5, 0, 0, 2, 0, 0}));
  EXPECT_EQ(g.npoints, 3);

  const xos_curve &f = g.TC2D[1].TC[1];
  // Arc length 0.5 lies halfway along the patch's first segment, 0 to 1, whose s2d runs from 0 to
  // 0.5, hence 0.25.
  EXPECT_EQ(std::vector<double>(f.s2d + 1, f.s2d + 4), (std::vector<double>{0, 0.25, 1}));
  EXPECT_EQ(std::vector<int>(f.iglopc + 1, f.iglopc + 4), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(std::vector<double>(f.carte + 1, f.carte + 4), (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_DOUBLE_EQ(f.uv[2], 0.25);

  const xos_curve &r = g.TC2D[2].TC[1];
  EXPECT_EQ(r.n, 3);
  // Measured from the other end, the lengths 0, 0.5, 2 become 0, 1.5, 2. The patch maps 0..2 onto
  // s2d 0..4, so the middle point falls at 3 and its u at 4 - 3 = 1.
  EXPECT_EQ(std::vector<double>(r.s2d + 1, r.s2d + 4), (std::vector<double>{0, 3, 4}));
  EXPECT_EQ(std::vector<int>(r.iglopc + 1, r.iglopc + 4), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(std::vector<double>(r.carte + 1, r.carte + 4), (std::vector<double>{0.3, 0.2, 0.1}));
  EXPECT_EQ(std::vector<double>(r.uv, r.uv + 6), (std::vector<double>{4, 0, 1, 0, 0, 0}));
  EXPECT_EQ(g.TC2D[2].nbpoints, 3);
  EXPECT_EQ(g.TC2D[2].refs, 2);

  // Boundary points: interior ones from the 3D curve in the patch's direction, corners by their ends.
  struct Case {
    int is, ip;
    double x;
  };
  for (const Case c : {Case{1, 3, 0.5}, {2, 3, 0.5}, {1, 1, 0}, {1, 2, 2}, {2, 1, 2}, {2, 2, 0}}) {
    double p[3] = {-1, -1, -1};
    get_xyz_from_disc_curve(w, c.is, c.ip, p);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(p[0], c.x) << c.is << " " << c.ip;
  }
  // The patch has three boundary points, so valid numbers are 1 to 3.
  for (int ip : {0, 4, -2}) {
    double p[3];
    get_xyz_from_disc_curve(w, 1, ip, p);
    EXPECT_EQ(status(), 4) << ip;
    EXPECT_STREQ(w->error.text, "get_xyz_from_disc_curve\n");
    clear();
  }
}

TEST_F(OndrelTables, EachFailingAllocationIsReportedAndARebuildLeaksNothing) {
  pxr_build_c3d_xyz(w);
  int failures = qv_test::for_each_allocation_failure(
      [&] {
        // Clears the status left by the previous attempt, so that the 2 checked below comes from
        // this one.
        clear();
        pxr_build_tc2d(w);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status(), 2);
        }
      },
      [&] {
        xos_glo_block &g = w->xos_glo;
        // A failure on the table itself leaves no records to walk.
        if (!g.TC2D) return;
        for (int is = 1; is <= g.ns; ++is) pxr_free_patch_record(w, &g.TC2D[is]);
        quorvane_free(g.TC2D);
        // Forgetting the freed table keeps a later attempt or clean-up from releasing it again.
        g.TC2D = nullptr;
      });
  EXPECT_GE(failures, 7);
  clear();
  pxr_build_tc2d(w);
  EXPECT_EQ(status(), 0);
}

TEST_F(OndrelTables, CopyOfThePatchTable) {
  // Three slots for two patches, since slot 0 is unused.
  xos_patch *ts = qv::alloc_array<xos_patch>(3);
  pxr_build_ts(w, ts);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(ts[2].TC[1].n, 2);
  EXPECT_EQ(ts[2].TC[1].s2d[2], 4);
  EXPECT_EQ(ts[1].TC[1].xyz[3], 1);
  // The copy has its own arrays, which is why its records are freed separately below.
  EXPECT_NE(ts[1].TC[1].uv, table[1].TC[1].uv);
  EXPECT_EQ(ts[1].TC[1].t, nullptr);
  for (int is = 1; is <= 2; ++is) pxr_free_patch_record(w, &ts[is]);
  quorvane_free(ts);

  // Going from three points to two drops the one at 0.5 and keeps both ends.
  pxr_c3d_reduce_s3d(w, 2, 1);
  const xos_curve &c = w->xos_glo.C3D->TC[1];
  EXPECT_EQ(c.n, 2);
  EXPECT_EQ(c.s3d[1], 0);
  EXPECT_EQ(c.s3d[2], 2);
}

}  // namespace

namespace {

using ondrel_test::OndrelCore;

TEST_F(OndrelCore, InsertingPointsRefinesOneSegment) {
  xos_init(w);
  // Direction -1 counts positions from the end: position 2 of 6 is point 5, and the segment
  // towards point 4 is segment 4. Its lengths 3 and 6 gain 4 and 5 between them; the forward case
  // splits 2 to 3 into thirds.
  for (auto [position, direction, segment] : {std::array{3, 1, 3}, {2, -1, 4}}) {
    xos_glo_block &g = w->xos_glo;
    pxr_alloc_curve_table(w, g.C3D, 1);
    xos_curve &c = g.C3D->TC[1];
    c.n = 6;
    c.s3d = filled<double>({0, 0, 1, 2, 3, 6, 7});
    c.carte = filled<double>({0, 1, 1, 1, 1, 1, 1});
    c.iglopc = filled<std::int32_t>({0, 1, 11, 12, 13, 14, 2});
    c.xyz = qv::alloc_array<double>(18);
    // With x equal to arc length, an inserted point's x must equal its new s3d.
    for (int k = 0; k < 6; ++k) c.xyz[3 * k] = c.s3d[k + 1];
    g.C3D->npoints = 14;
    pxr_c3d_insert_points(w, 1, position, direction, 2);
    ASSERT_EQ(status(), 0);
    EXPECT_EQ(c.n, 8);
    // Read after the insertion, when the segment's far end has moved up by the two new points.
    const double a = c.s3d[segment], b = c.s3d[segment + 3];
    EXPECT_NEAR(c.s3d[segment + 1], a + (b - a) / 3, 1e-12);
    EXPECT_NEAR(c.s3d[segment + 2], a + 2 * (b - a) / 3, 1e-12);
    EXPECT_NEAR(c.xyz[3 * segment], c.s3d[segment + 1], 1e-12);  // along the straight segment
    // New numbers continue from the 14 points already counted, while the end point keeps its
    // number 2 in its shifted slot.
    EXPECT_EQ(c.iglopc[segment + 1], 15);
    EXPECT_EQ(c.iglopc[segment + 2], 16);
    EXPECT_EQ(c.iglopc[8], 2);
    EXPECT_EQ(g.C3D->npoints, 16);
    EXPECT_DOUBLE_EQ(c.carte[segment + 1], 1);
    pxr_free_patch_record(w, g.C3D);
  }
  pxr_alloc_curve_table(w, w->xos_glo.C3D, 1);
  w->xos_glo.C3D->TC[1].n = 3;
  w->xos_glo.C3D->TC[1].s3d = filled<double>({0, 0, 1, 2});
  // Position 3 is the last of three points, so going forwards there is no segment to refine.
  pxr_c3d_insert_points(w, 1, 3, 1, 1);
  EXPECT_EQ(status(), 4);
}

}  // namespace

namespace {

// The plane z = 0 as the patches' surface, x stretched by 10.
void stretched_plane(xow *, int, const double uv[2], double xyz[3]) {
  xyz[0] = 10 * uv[0], xyz[1] = uv[1], xyz[2] = 0;
}
// Must agree with the plane above: su x sv points along +z, the side against which the triangles'
// orientation is judged.
void stretched_derivatives(xow *, int, const double[2], double su[3], double sv[3]) {
  su[0] = 10, su[1] = su[2] = 0;
  sv[0] = sv[2] = 0, sv[1] = 1;
}

TEST_F(OndrelTables, PatchMesherAnswersOfTheOlderCore) {
  pxr_build_c3d_xyz(w);
  pxr_build_tc2d(w);
  ASSERT_EQ(status(), 0);
  xos_glo_block &g = w->xos_glo;
  g.eval.face_point = stretched_plane;
  g.eval.face_first_derivatives = stretched_derivatives;

  // Boundary numbers: corners, then the curve's interior point; the second
  // patch runs the curve backwards.
  w->msh.nbv = 3;
  for (const auto &[is, expected] : {std::pair{1, std::array<int, 4>{-1, 1, 2, 3}}, {2, {-1, 2, 1, 3}}}) {
    // Slot 0 holds a marker that the call has to leave untouched.
    std::array<int, 4> map = {-1, 0, 0, 0};
    pxr_set_patch_boundary_iglopc(w, is, map.data());
    EXPECT_EQ(map, expected) << is;
  }

  // Lengths: boundary points from the curves, others on the surface or as given.
  const double uv1[2] = {0, 0}, uv2[2] = {0.1, 0};
  double d2 = 0;
  // Both (u,v) places are the same, so a non-zero length proves that boundary points ignore them.
  EXPECT_DOUBLE_EQ(set_length2(w, 1, 3, 1, uv1, uv1, 1, 1, &d2), 0.25);  // x 0.5 and 0
  EXPECT_DOUBLE_EQ(d2, 0.25);
  // Point 9 is beyond the three boundary points and is evaluated at u = 0.1, giving x = 1. The
  // returned value is divided by the size squared, 1 / 4, while d2 stays unscaled.
  EXPECT_DOUBLE_EQ(set_length2(w, 1, 9, 1, uv2, uv1, 2, 2, &d2), 0.25);  // x 1 on the surface, h 2
  EXPECT_DOUBLE_EQ(d2, 1);
  const double given[3] = {0, 3, 0};
  // Only point 9 takes the given position; point 1 still comes from the curve at the origin,
  // otherwise the length would be 0.
  EXPECT_DOUBLE_EQ(set_length2_xyz(w, 1, 1, 9, uv1, uv2, 1, 1, given, given, &d2), 9);
  EXPECT_EQ(status(), 0);

  // Shapes: evaluated or given corners, negative when upside down, kept at a pole.
  double n[3];
  const double a[2] = {0, 0}, b[2] = {0.1, 0}, c[2] = {0, 1};
  EXPECT_DOUBLE_EQ(pxr_triangle_shape(w, 1, a, b, c, n), 0.25);
  EXPECT_DOUBLE_EQ(n[2], 1);
  EXPECT_DOUBLE_EQ(pxr_triangle_shape(w, 1, a, c, b, n), -0.25);
  const double x1[3] = {0, 0, 0}, x3[3] = {0, -1, 0};
  w->xos.topo_eps1 = 1e-3, w->xos.eps_pardom = 0.05;
  table[1].du = table[1].dv = 1;
  EXPECT_EQ(pxr_triangle_shape_xyz(w, 1, a, b, c, n, x1, x1, x3, 1), 0);  // coincident corners
  const double x2[3] = {1e-4, 0, 0};
  // The first edge is 1e-4 long in space, under topo_eps1, yet spans 0.1 in u, over eps_pardom
  // with du = 1. That marks a pole, where the reversed orientation does not make the value
  // negative.
  EXPECT_GT(pxr_triangle_shape_xyz(w, 1, a, b, c, n, x1, x2, x3, 1), 0);  // clockwise, but at a pole
  const double east[3] = {1, 0, 0};
  // Here no edge is short in space, so the clockwise corners do turn the sign.
  EXPECT_DOUBLE_EQ(pxr_triangle_shape_xyz(w, 1, a, c, b, n, x1, east, x3, 1), -0.25);
  EXPECT_DOUBLE_EQ(pxr_triangle_shape_xyz(w, 1, a, c, b, n, x1, east, x3, 0), 0.25);  // no orientation test
}

}  // namespace
