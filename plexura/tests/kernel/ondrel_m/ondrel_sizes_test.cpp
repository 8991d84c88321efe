// Physical and geometric size maps of the older core: user answers merged
// along a curve shared by two patches and at the CAD vertices, the flags
// refused, and the curvature sizes of a sphere and a cylinder.

#include <cmath>
#include <initializer_list>

#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "testing/alloc_hook.h"

namespace {

template <class T>
T *filled(std::initializer_list<T> values) {
  T *p = qv::alloc_array<T>(static_cast<long long>(values.size()));
  std::copy(values.begin(), values.end(), p);
  return p;
}

// Answers of the user: face 1 says 1, face 2 says 4; edge 1 of any face
// says edge_size; point 1 says 0.7. Unset answers leave the value alone.
double g_face[3] = {0, 1, 4};
double g_edge = -1;
void face_size(xow *, int face, const double *, double *h) {
  if (face >= 1 && face <= 2 && g_face[face] > 0) *h = g_face[face];
}
void edge_size(xow *, int, int iedge, double, double *h) {
  if (iedge == 1 && g_edge > 0) *h = g_edge;
}
void point_size(xow *, int point, double *h) {
  if (point == 1) *h = 0.7;
}
// Curves run straight between their stored end points, t in [0, 1].
void straight(xow *w, int is, int ic, double t, double uv[2]) {
  const xos_curve &c = w->xos_glo.TSMO[is].TC[ic];
  const double *a = c.uv, *b = c.uv + 2 * (c.n - 1);
  uv[0] = a[0] + t * (b[0] - a[0]), uv[1] = a[1] + t * (b[1] - a[1]);
}

// 3D curve 1 from vertex 1 to 2 is curve 1 of patch 1 and, reversed, of
// patch 2; 3D curve 2 from vertex 2 to 3 is curve 2 of patch 1.
struct Sizes : ondrel_test::OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    g_face[1] = 1, g_face[2] = 4, g_edge = -1;
    xos_glo_block &g = w->xos_glo;
    make_patches({2, 1});
    set_points(1, 1, {0, 0, 0.5, 0, 1, 0}, {});
    set_points(2, 1, {1, 1, 0.5, 1, 0, 1}, {});
    set_points(1, 2, {1, 0, 1, 0.5, 1, 1}, {});
    struct occurrence {
      int is, ic, refc, sens, iedge, a, b;
    };
    for (const occurrence &s : {occurrence{1, 1, 1, 1, 1, 1, 2}, occurrence{2, 1, 1, -1, 1, 2, 1}, occurrence{1, 2, 2, 1, 2, 2, 3}}) {
      xos_curve &c = table[s.is].TC[s.ic];
      c.refc = s.refc, c.sens = s.sens, c.iedge = s.iedge;
      c.iglope[0] = s.a, c.iglope[1] = s.b;
      c.ref2d[0] = 1, c.ref2d[1] = 2;
      c.t = filled<double>({0, 0, 0.5, 1});
      c.s3d = filled<double>({0, 0, 1, 2});
    }
    table[1].nvertices = 3, table[2].nvertices = 2;
    g.nvertices = 3, g.npoints = 3;
    g.curv_head = filled<std::int32_t>({0, 1, 3});
    g.curv_list = filled<std::int32_t>({2, 1, 1, 0, 2, 1, 0, 1, 2});
    g.ncurv_head = 2, g.ncurv_list = 3;
    g.carte_extrem = filled<double>({0, 1, 3, 1});
    g.eval.edge_uv = straight;
    g.user.on_face = face_size;
    g.user.on_face_edge = edge_size;
    g.user.at_point = point_size;
    w->xos.hphy_flag = 2;
    w->xos.hphymin = 0.1;
    w->xos.hphymax = 5;
  }
  double curve_size(double t) {
    double h = 0;
    set_hphyc(w, 1, &h, t);
    return h;
  }
};

TEST_F(Sizes, FaceAnswersAlongASharedCurveMergeByTheMeanFlag) {
  struct row {
    int mean;
    double h;
  };
  for (const row r : {row{0, 2.5}, row{2, 2.5}, row{1, 2}, row{-1, 1}}) {
    w->xos.hmean_flag = r.mean;
    EXPECT_DOUBLE_EQ(curve_size(0.25), r.h) << r.mean;
  }
  w->xos.hmean_flag = 0;
  g_face[2] = -1;  // one answer merges with hphymax
  EXPECT_DOUBLE_EQ(curve_size(0.25), 3);
  g_face[1] = 0;  // an answer that is not positive loses its effect: the vertices decide
  EXPECT_DOUBLE_EQ(curve_size(0.5), 2);
  g_edge = 0.05;  // an edge answer wins, clamped
  EXPECT_DOUBLE_EQ(curve_size(0.5), 0.1);
  EXPECT_EQ(status(), 0);
}

TEST_F(Sizes, TwinParametersFollowTheArcLength) {
  double t2 = 0;
  const double before = -1, middle = 0.25, after = 2;
  pxr_map_param_to_twin_curve(w, 1, 1, &before, 2, 1, &t2);
  EXPECT_EQ(t2, 1);  // reversed twin: its last parameter
  pxr_map_param_to_twin_curve(w, 1, 1, &after, 2, 1, &t2);
  EXPECT_EQ(t2, 0);
  pxr_map_param_to_twin_curve(w, 1, 1, &middle, 2, 1, &t2);
  EXPECT_DOUBLE_EQ(t2, 0.75);  // a quarter of the length from the other end
  pxr_map_param_to_twin_curve(w, 1, 1, &middle, 1, 1, &t2);
  EXPECT_DOUBLE_EQ(t2, 0.25);
}

TEST_F(Sizes, VerticesTakePointThenEdgeThenFaceAnswers) {
  g_edge = 1;  // edge 1 answers, edge 2 does not
  double h[4] = {0, 0, 0, 0};
  set_hphyp(w, h);
  ASSERT_EQ(status(), 0);
  EXPECT_DOUBLE_EQ(h[1], 0.7);  // its point callback
  EXPECT_DOUBLE_EQ(h[2], 3);    // edges 1 (1) and 2 (hphymax 5) meet there
  EXPECT_DOUBLE_EQ(h[3], 1);    // no edge answer: face 1 at the end of curve (1, 2)

  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        clear();
        set_hphyp(w, h);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status(), 2);
        }
      },
      [] {});
  EXPECT_EQ(failures, 3);
}

TEST_F(Sizes, ConstantAndUnknownPhysicalFlags) {
  double h[4] = {0, 0, 0, 0};
  w->xos.hphy_flag = 1;
  w->xos.hphydef = 0.25;
  set_hphyp(w, h);
  EXPECT_EQ(h[3], 0.25);
  EXPECT_EQ(curve_size(0.3), 0.25);
  w->xos.hphy_flag = 0;
  EXPECT_EQ(curve_size(0.3), 1e38);

  w->xos.hphy_flag = 7;
  const double uv[2] = {0.5, 0.5};
  double s = 0;
  set_hphys(w, 1, uv, &s);
  EXPECT_EQ(s, -1);
  EXPECT_TRUE(said("set_hphys 7\n"));
  EXPECT_EQ(status(), 0);
  creer_cartephy(w, h);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "set_hphyp: hphy_flag 7\n");
  clear();
  curve_size(0.3);
  EXPECT_STREQ(w->error.text, "set_hphyc: hphy_flag 7\n");

  // The face answer at a point, or hphymax without one.
  w->xos.hphy_flag = 2;
  set_hphys(w, 2, uv, &s);
  EXPECT_EQ(s, 4);
  g_face[2] = -1;
  set_hphys(w, 2, uv, &s);
  EXPECT_EQ(s, 5);
}

// Unit sphere S = (cos v cos u, cos v sin u, sin v) scaled by g_radius, and
// the cylinder of radius 1 around z: S = (cos u, sin u, v).
double g_radius = 1;
bool g_cylinder = false;
void surface_first(xow *, int, const double uv[2], double Su[3], double Sv[3]) {
  const double cu = std::cos(uv[0]), su = std::sin(uv[0]), cv = std::cos(uv[1]), sv = std::sin(uv[1]);
  if (g_cylinder) {
    Su[0] = -su, Su[1] = cu, Su[2] = 0, Sv[0] = Sv[1] = 0, Sv[2] = 1;
    return;
  }
  const double r = g_radius;
  Su[0] = -r * cv * su, Su[1] = r * cv * cu, Su[2] = 0;
  Sv[0] = -r * sv * cu, Sv[1] = -r * sv * su, Sv[2] = r * cv;
}
void surface_second(xow *, int, const double uv[2], double Suu[3], double Suv[3], double Svv[3]) {
  const double cu = std::cos(uv[0]), su = std::sin(uv[0]), cv = std::cos(uv[1]), sv = std::sin(uv[1]);
  if (g_cylinder) {
    Suu[0] = -cu, Suu[1] = -su, Suu[2] = 0;
    for (int k = 0; k < 3; ++k) Suv[k] = Svv[k] = 0;
    return;
  }
  const double r = g_radius;
  Suu[0] = -r * cv * cu, Suu[1] = -r * cv * su, Suu[2] = 0;
  Suv[0] = r * sv * su, Suv[1] = -r * sv * cu, Suv[2] = 0;
  Svv[0] = -r * cv * cu, Svv[1] = -r * cv * su, Svv[2] = -r * sv;
}

struct Geometric : Sizes {
  void SetUp() override {
    Sizes::SetUp();
    g_radius = 1, g_cylinder = false;
    xos_glo_block &g = w->xos_glo;
    g.eval.face_first_derivatives = surface_first;
    g.eval.face_second_derivatives = surface_second;
    w->xos.hgeo_flag = 1;
    w->xos.hgeomin = 0.001;
    w->xos.hgeomax = 100;
    w->eps_mesh = 0.01;
    g.lambdas = 2 * std::sin(8 * M_PI / 180);
    g.normal_dev_s = 1 - std::cos(8 * M_PI / 180);
    g.kappamin = 0.01;
  }
  double surface_size() {
    const double uv[2] = {0.4, 0.3};
    double h = 0;
    set_hgeos(w, 1, uv, &h);
    return h;
  }
};

TEST_F(Geometric, SphereAngleSizeAndTheForcedMode) {
  EXPECT_NEAR(surface_size(), 0.2783, 1e-4);  // below the chordal 0.2821
  // Angle size 0.07 with hgeomin 0.1: raised unforced, kept when forcing
  // allows down to lambdam R = 0.05.
  g_radius = 0.07 / w->xos_glo.lambdas;
  w->eps_mesh = 0;
  w->xos.hgeomin = 0.1;
  EXPECT_NEAR(surface_size(), 0.1, 1e-12);
  w->xos_glo.force_max_geometric_approximation = 1;
  w->xos_glo.lambdam = 0.05 / g_radius;
  EXPECT_NEAR(surface_size(), 0.07, 1e-7);
  EXPECT_EQ(status(), 0);
}

TEST_F(Geometric, FlagsWithoutAnAnswerAreRefused) {
  double h[4] = {0, 0, 0, 0};
  for (int flag : {2, 3, 12}) {
    clear();
    w->xos.hgeo_flag = flag;
    EXPECT_EQ(surface_size(), -1) << flag;
    EXPECT_EQ(status(), 4);
    clear();
    set_hgeop(w, h);
    EXPECT_EQ(status(), 4) << flag;
    clear();
    double c = 0;
    set_hgeoc(w, 1, &c, 1, 0.5);
    EXPECT_EQ(status(), 4) << flag;
    EXPECT_EQ(w->error.text, "set_hgeoc: hgeo_flag=" + std::to_string(flag) + "\n");
  }
}

TEST_F(Geometric, CylinderAnisotropicSizesAndAPeriodicImage) {
  g_cylinder = true;
  w->xos.hgeo_flag = 11;
  w->xos.hgeomax = 10;
  const double uv[2] = {0.3, 0.5};
  pxr_aniso_size rec;
  pxr_aniso_geometric_size(w, 1, 0, uv, &rec);
  const double around = w->xos_glo.lambdas;  // lambdas times the radius 1
  EXPECT_NEAR(rec.h1, around, 1e-9);
  EXPECT_EQ(rec.h2, w->xos.hgeomax);  // along the axis: the chord on a circle of radius 1e4, capped
  EXPECT_NEAR(std::fabs(rec.dir2[2]), 1, 1e-9);
  EXPECT_NEAR(rec.dir1[2], 0, 1e-9);
  w->xos.aspect_ratio = 0.1;
  pxr_aniso_geometric_size(w, 1, 0, uv, &rec);
  EXPECT_NEAR(rec.h2, 10 * around, 1e-9);

  // Patch 2 is the image of patch 1: the sizes of its vertex 3, its own directions.
  xos_glo_block &g = w->xos_glo;
  g.BACKTC2D = qv::alloc_array<xos_patch>(3);
  g.BACKTC2D[1].ms2d.jmax_P = 3;
  g.BACKTC2D[1].backmap_aniso = qv::alloc_array<double>(30);
  g.BACKTC2D[1].backmap_aniso[28] = 0.3, g.BACKTC2D[1].backmap_aniso[29] = 0.6;
  g.user.periodic_reference = [](xow *, int is) { return is == 2 ? 1 : 0; };
  pxr_aniso_geometric_size(w, 2, 3, uv, &rec);
  EXPECT_EQ(rec.h1, 0.3);
  EXPECT_EQ(rec.h2, 0.6);
  EXPECT_NEAR(std::fabs(rec.dir2[2]), 1, 1e-9);
  EXPECT_NEAR(std::hypot(rec.dir1[0], rec.dir1[1]), 1, 1e-9);
  double M[6];
  pxr_aniso_geometric_metric(w, 2, 3, uv, M);
  EXPECT_NEAR(M[5], 1 / 0.36, 1e-9);  // along z: h2
  quorvane_free(g.BACKTC2D[1].backmap_aniso);
  quorvane_free(g.BACKTC2D);
  g.BACKTC2D = nullptr;
}

TEST_F(Geometric, VertexAndCurveMapsCombineBothSizes) {
  w->xos.hphy_flag = 1;
  w->xos.hphydef = 0.5;
  w->xos.hgeo_flag = 0;
  xos_glo_block &g = w->xos_glo;
  pxr_alloc_curve_table(w, g.C3D, 2);
  xos_curve &c = g.C3D->TC[1];
  c.n = 3;
  c.s3d = filled<double>({0, 0, 1, 2});
  g.carte_extrem[2] = 9;
  pxr_set_point_sizes(w);
  ASSERT_EQ(status(), 0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(g.carte_extrem[i], 0.5);
  pxr_set_curve_carte(w, 1, 1);
  ASSERT_EQ(status(), 0);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(c.carte[k], 0.5);

  // A physical size at hgeomin never asks the geometric size (hgeo_flag 3 would fail).
  w->xos.hgeo_flag = 3;
  w->xos.hgeomin = 0.5;
  double h = 0;
  pxr_combined_curve_size(w, 1, &h, 4, 0.5);
  EXPECT_EQ(h, 0.5);
  EXPECT_EQ(status(), 0);

  w->xos.hgeo_flag = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        clear();
        pxr_set_point_sizes(w);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status(), 2);
        }
      },
      [] {});
  EXPECT_EQ(failures, 2);
}

}  // namespace
