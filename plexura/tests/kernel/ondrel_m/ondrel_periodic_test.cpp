// Periodic models on the older path: the rigid transformation between a
// patch and its periodic image, and the periodic classes of the mesh's
// points, with the session's tables answered by hand.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/numerics/vec.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::filled;
using ondrel_test::OndrelCore;
using pts = std::vector<std::array<double, 3>>;

struct Periodic : OndrelCore {
  // The twin of CAD edge e is e + 2, of orientation `twin_sense`.
  static inline int twin_sense = 1;
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    xos_glo_block &g = w->xos_glo;
    g.has_periodicity = 1;
    g.periodic.twin = [](xow *, int e, int, int, int *t) { return *t = e + 2, 1; };
    g.periodic.curve_pair_orientation = [](xow *, int, int) { return twin_sense; };
    g.periodic.curve_on_face = [](xow *, int, int, int *sense) { return *sense = 1, 0; };
  }
  // C3D curve c (CAD edge 10 + c) through the given points, numbered from `first`.
  void curve(int c, const pts &p, int first) {
    xos_curve &k = w->xos_glo.C3D->TC[c];
    k.n = static_cast<int>(p.size());
    k.igloccad = 10 + c;
    k.xyz = qv::alloc_array<double>(3 * k.n);
    k.iglopc = qv::alloc_array<std::int32_t>(k.n + 1);
    k.s3d = qv::alloc_array<double>(k.n + 1);
    for (int i = 1; i <= k.n; ++i) {
      for (int d = 0; d < 3; ++d) k.xyz[3 * (i - 1) + d] = p[i - 1][d];
      k.iglopc[i] = first + i - 1;
      k.s3d[i] = i == 1 ? 0 : k.s3d[i - 1] + qv::dist3(k.xyz + 3 * (i - 2), k.xyz + 3 * (i - 1));
    }
  }
  // Patch is's curve ic on C3D curve c (lengths copied for the choice of the reference).
  void use(int is, int ic, int c) {
    xos_curve &u = table[is].TC[ic];
    const xos_curve &k = w->xos_glo.C3D->TC[c];
    u.refc = c;
    u.n = k.n;
    u.s3d = qv::alloc_array<double>(k.n + 1);
    for (int i = 1; i <= k.n; ++i) u.s3d[i] = k.s3d[i];
  }
};

// The source patch (1) has curves 1, 2; its image (2) curves 3, 4, their
// points mapped by the given motion and reversed when the twin runs the
// other way.
struct Motion {
  const char *name;
  double R[9], T[3];
  int sense;
  bool planar;
};

TEST_F(Periodic, TheTransformationCarriesThePatchOntoItsImage) {
  for (const Motion &m :
       {Motion{"translation", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 5}, 1, false},
        Motion{"rotation about z", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {10, 0, 0}, 1, false},
        Motion{"rotation, twins reversed", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {10, 0, 0}, -1, false},
        Motion{"rotation of a plane patch", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {10, 0, 0}, 1, true}}) {
    SCOPED_TRACE(m.name);
    twin_sense = m.sense;
    make_patches({2, 2});
    pxr_alloc_curve_table(w, w->xos_glo.C3D, 4);
    const pts a = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const pts b = m.planar ? pts{{2, 0, 0}, {2, 1, 0}, {2, 2, 0}} : pts{{2, 0, 0}, {2, 1, 0}, {2, 1, 1}};
    auto moved = [&](pts p) {
      for (auto &x : p) {
        const std::array<double, 3> y = x;
        for (int i = 0; i < 3; ++i)
          x[i] = m.R[3 * i] * y[0] + m.R[3 * i + 1] * y[1] + m.R[3 * i + 2] * y[2] + m.T[i];
      }
      if (m.sense == -1) std::reverse(p.begin(), p.end());
      return p;
    };
    curve(1, a, 1), curve(2, b, 3), curve(3, moved(a), 10), curve(4, moved(b), 13);
    use(1, 1, 1), use(1, 2, 2), use(2, 1, 3), use(2, 2, 4);
    double R[9], P0[3], Q0[3];
    pxr_periodic_patch_transform(w, 2, 1, R, P0, Q0);
    ASSERT_EQ(status(), 0) << text();
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(R[k], m.R[k], 1e-12) << k;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(P0[k], 0, 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Q0[k], m.T[k], 1e-12);
    // A source point lands on its image.
    const double x[3] = {2, 1, 1},
                 image[3] = {m.R[1] + m.R[2] + 2 * m.R[0] + m.T[0], m.R[4] + m.R[5] + 2 * m.R[3] + m.T[1],
                             m.R[7] + m.R[8] + 2 * m.R[6] + m.T[2]};
    for (int i = 0; i < 3; ++i) {
      double y = Q0[i];
      for (int j = 0; j < 3; ++j) y += R[3 * i + j] * (x[j] - P0[j]);
      EXPECT_NEAR(y, image[i], 1e-12);
    }
    TearDown();
    SetUp();
  }
  twin_sense = 1;
}

TEST_F(Periodic, MissingTwinsAndFlatDataFail) {
  make_patches({1, 1});
  pxr_alloc_curve_table(w, w->xos_glo.C3D, 3);
  curve(1, {{0, 0, 0}, {1, 0, 0}}, 1), curve(3, {{0, 0, 1}, {1, 0, 1}}, 3);
  use(1, 1, 1), use(2, 1, 3);
  double R[9], P0[3], Q0[3];
  // Every point of the patch on one line: no second direction.
  pxr_periodic_patch_transform(w, 2, 1, R, P0, Q0);
  EXPECT_EQ(status(), 1);
  // No periodic relation between the two faces.
  w->error = {};
  w->xos_glo.periodic.twin = [](xow *, int, int, int, int *t) { return *t = 0, 0; };
  pxr_periodic_patch_transform(w, 2, 1, R, P0, Q0);
  EXPECT_EQ(status(), 1);
}

// Two patches of one face class, numbered alike: boundary points 1..2,
// interior points 3..4, the four box corners after them.
struct PeriodicClasses : Periodic {
  void SetUp() override {
    Periodic::SetUp();
    make_patches({1, 1});
    xos_glo_block &g = w->xos_glo;
    g.npoints = 30;
    g.TC2D = qv::alloc_array<xos_patch>(3);
    for (int is = 1; is <= 2; ++is) {
      g.TC2D[is].nbpoints = 2;
      g.TC2D[is].ms2d.jmax_P = 8;
    }
    g.TC2D[1].iglops = filled<std::int32_t>({0, 1, 2, 5, 6, 27, 28, 29, 30});
    g.TC2D[2].iglops = filled<std::int32_t>({0, 3, 4, 7, 8, 27, 28, 29, 30});
    g.periodic.face_classes = 1;
    g.periodic.class_faces = [](xow *, int, int *m, int capacity) {
      for (int k = 0; k < 2 && k < capacity; ++k) m[k] = k + 1;
      return 2;
    };
  }
  std::vector<int> classes() const {
    const xos_glo_block &g = w->xos_glo;
    return std::vector<int>(g.periodic_point_class, g.periodic_point_class + g.nperiodic_point_class + 1);
  }
};

TEST_F(PeriodicClasses, FacesCurvesAndPointsShareClasses) {
  xos_glo_block &g = w->xos_glo;
  // Two 4-point curves running opposite ways, each on its own patch; and a
  // point class of three points.
  pxr_alloc_curve_table(w, g.C3D, 2);
  curve(1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 11);
  curve(2, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}}, 15);
  g.curv_head = filled<std::int32_t>({0, 1, 2});
  g.curv_list = filled<std::int32_t>({0, 1, 1, 0, 2, 1});
  g.ncurv_head = g.ncurv_list = 2;
  twin_sense = -1;
  g.periodic.curve_classes = 1;
  g.periodic.class_curves = [](xow *, int, int *m, int capacity) {
    for (int k = 0; k < 2 && k < capacity; ++k) m[k] = 11 + k;
    return 2;
  };
  g.periodic.point_classes = 1;
  g.periodic.class_points = [](xow *, int, int *m, int capacity) {
    const int p[3] = {1, 3, 11};
    for (int k = 0; k < 3 && k < capacity; ++k) m[k] = p[k];
    return 3;
  };
  ASSERT_EQ(pxr_periodic_vertex_classes(w), 0);
  const std::vector<int> c = classes();
  ASSERT_EQ(c.size(), 31u);
  // Interior points pair by number across the face class.
  EXPECT_EQ(c[5], 1);
  EXPECT_EQ(c[7], 1);
  EXPECT_EQ(c[6], 2);
  EXPECT_EQ(c[8], 2);
  // Curve points 12, 13 pair with the mirrored 17, 16.
  EXPECT_EQ(c[12], 3);
  EXPECT_EQ(c[17], 3);
  EXPECT_EQ(c[13], 4);
  EXPECT_EQ(c[16], 4);
  // One new class over any earlier one.
  EXPECT_EQ(c[1], 5);
  EXPECT_EQ(c[3], 5);
  EXPECT_EQ(c[11], 5);
  EXPECT_EQ(c[2], 0);
  EXPECT_EQ(c[27], 0);
  EXPECT_EQ(g.periodic_class_count, 5);
  twin_sense = 1;
}

TEST_F(PeriodicClasses, ANumberTakenByOnePointIsNotGivenAgain) {
  // Curve 2's interior point is an interior point of the face class
  // already: the number stays with curve 1's point, the point class gets
  // the next one.
  xos_glo_block &g = w->xos_glo;
  pxr_alloc_curve_table(w, g.C3D, 2);
  curve(1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 20);
  curve(2, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}, 4);  // its point 2 is global point 5
  g.curv_head = filled<std::int32_t>({0, 1, 2});
  g.curv_list = filled<std::int32_t>({0, 1, 1, 0, 2, 1});
  g.ncurv_head = g.ncurv_list = 2;
  g.periodic.curve_classes = 1;
  g.periodic.class_curves = [](xow *, int, int *m, int capacity) {
    for (int k = 0; k < 2 && k < capacity; ++k) m[k] = 11 + k;
    return 2;
  };
  g.periodic.point_classes = 1;
  g.periodic.class_points = [](xow *, int, int *m, int capacity) {
    return capacity > 0 ? (m[0] = 25, 1) : 1;
  };
  ASSERT_EQ(pxr_periodic_vertex_classes(w), 0);
  const std::vector<int> c = classes();
  EXPECT_EQ(c[5], 1);   // the face class's
  EXPECT_EQ(c[21], 3);  // curve 1's interior point
  EXPECT_EQ(c[25], 4);  // not 3 again
}

TEST_F(PeriodicClasses, AnInteriorPointInTwoFaceClassesIsRefused) {
  w->xos_glo.TC2D[2].iglops[3] = 5;  // patch 2's first interior point is patch 1's
  EXPECT_EQ(pxr_periodic_vertex_classes(w), -1);
}

// The same two patches as the background of a graded pass, with a back map
// over the 30 points and two opposite 3-point curves (points 11..13 and
// 15..17, sizes 1..3 and 4..6) on patches 1 and 2.
struct PeriodicEqualise : PeriodicClasses {
  void SetUp() override {
    PeriodicClasses::SetUp();
    xos_glo_block &g = w->xos_glo;
    std::swap(g.TC2D, g.BACKTC2D);
    g.backmap = qv::alloc_array<double>(31);
    g.nbackmap = 30;
    for (int p = 1; p <= 30; ++p) g.backmap[p] = p;
    pxr_alloc_curve_table(w, g.BACKC3D, 2);
    // The curve helper fills C3D: build there and move the records over.
    pxr_alloc_curve_table(w, g.C3D, 2);
    curve(1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 11);
    curve(2, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}, 15);
    for (int c = 1; c <= 2; ++c) {
      std::swap(g.BACKC3D->TC[c], g.C3D->TC[c]);
      g.BACKC3D->TC[c].carte = filled<double>({0, 3.0 * c - 2, 3.0 * c - 1, 3.0 * c});
    }
    g.curv_head = filled<std::int32_t>({0, 1, 2});
    g.curv_list = filled<std::int32_t>({0, 1, 1, 0, 2, 1});
    g.ncurv_head = g.ncurv_list = 2;
    g.periodic.curve_classes = 1;
    g.periodic.class_curves = [](xow *, int, int *m, int capacity) {
      for (int k = 0; k < 2 && k < capacity; ++k) m[k] = 11 + k;
      return 2;
    };
    twin_sense = -1;
  }
  void TearDown() override {
    twin_sense = 1;
    PeriodicClasses::TearDown();
  }
};

TEST_F(PeriodicEqualise, CopiesTakeTheSmallestSize) {
  xos_glo_block &g = w->xos_glo;
  const double d = pxr_periodic_equalise_sizes(w);
  ASSERT_EQ(status(), 0) << text();
  // Interior vertices 3, 4 of the patches: points 5/7 and 6/8.
  EXPECT_EQ(g.backmap[7], 5);
  EXPECT_EQ(g.backmap[8], 6);
  // Curve points pair mirrored: 11-17, 12-16, 13-15.
  EXPECT_EQ(g.backmap[17], 11);
  EXPECT_EQ(g.backmap[16], 12);
  EXPECT_EQ(g.backmap[15], 13);
  EXPECT_EQ(g.backmap[13], 13);
  EXPECT_DOUBLE_EQ(d, (17.0 - 11) / 17);
  // Nothing left to change.
  EXPECT_EQ(pxr_periodic_equalise_sizes(w), 0);
  // A size of 0 in a copy: that change never counts as converged.
  g.backmap[7] = 0;
  EXPECT_EQ(pxr_periodic_equalise_sizes(w), 1e38);
  EXPECT_EQ(g.backmap[7], 5);
}

TEST_F(PeriodicEqualise, PatchesOfOtherVertexCountsAreLeft) {
  xos_glo_block &g = w->xos_glo;
  g.BACKTC2D[2].ms2d.jmax_P = 7;
  pxr_periodic_equalise_sizes(w);
  EXPECT_EQ(g.backmap[7], 7);
  EXPECT_EQ(g.backmap[17], 11);  // the curves still are
}

TEST_F(PeriodicEqualise, AnisotropicSizesAndCurveSizes) {
  xos_glo_block &g = w->xos_glo;
  w->xos.hgeo_flag = 10;
  for (int is = 1; is <= 2; ++is) {
    g.BACKTC2D[is].backmap_aniso = qv::alloc_array<double>(10 * 8);
    for (int k = 1; k <= 8; ++k) {
      g.BACKTC2D[is].backmap_aniso[10 * (k - 1) + 8] = 10 * is + k;
      g.BACKTC2D[is].backmap_aniso[10 * (k - 1) + 9] = 100 * is + k;
    }
  }
  // Patch 2's boundary vertex 1 lies on curve 2's first point (15), patch
  // 1's vertex 2 on curve 1's last point (13): a mirrored pair.
  g.BACKTC2D[2].iglops[1] = 15;
  g.BACKTC2D[1].iglops[2] = 13;
  pxr_periodic_equalise_sizes(w);
  ASSERT_EQ(status(), 0) << text();
  const double *a1 = g.BACKTC2D[1].backmap_aniso, *a2 = g.BACKTC2D[2].backmap_aniso;
  EXPECT_EQ(a2[10 * 2 + 8], 13);  // interior vertex 3: min(13, 23)
  EXPECT_EQ(a2[10 * 3 + 9], 104);
  EXPECT_EQ(a1[10 * 1 + 8], 12);  // vertex 2 of patch 1 and vertex 1 of patch 2
  EXPECT_EQ(a2[8], 12);
  EXPECT_EQ(g.BACKC3D->TC[2].carte[1], 3);  // mirrored: min(3, 4)
  EXPECT_EQ(g.BACKC3D->TC[1].carte[2], 2);
  EXPECT_EQ(g.BACKC3D->TC[2].carte[2], 2);
  EXPECT_EQ(g.backmap[7], 7);  // the back map is not touched
}

TEST_F(PeriodicEqualise, AMemberMissingFromTheTablesStops) {
  w->xos_glo.periodic.curve_pair_orientation = [](xow *, int, int) { return 0; };
  pxr_periodic_equalise_sizes(w);
  EXPECT_EQ(status(), 1);
}

// Master patch 1 and slave patch 2, each of two corners and two 3-point
// curves: the master's curves on CAD edges 11, 12 run over vertices
// [1 3 2] and [2 4 1], the slave's on edges 13, 14 (twins of 11, 12) over
// [2 3 1] and [1 4 2]. The master's one element (1 2 5) has interior
// vertex 5; four box corners follow.
struct PeriodicCopy2D : Periodic {
  void SetUp() override {
    Periodic::SetUp();
    make_patches({2, 2});
    w->xo2d.communication = 2;  // in memory
    xos_glo_block &g = w->xos_glo;
    pxr_alloc_curve_table(w, g.C3D, 4);
    for (int c = 1; c <= 4; ++c) curve(c, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 3 * c);
    g.TC2D = qv::alloc_array<xos_patch>(3);
    const int ends[2][2][2] = {{{1, 2}, {2, 1}}, {{2, 1}, {1, 2}}};
    for (int is = 1; is <= 2; ++is) {
      xos_patch &r = g.TC2D[is];
      pxr_alloc_curve_table(w, &r, 2);
      r.nvertices = 2;
      r.nbpoints = 4;
      for (int ic = 1; ic <= 2; ++ic) {
        xos_curve &c = r.TC[ic];
        c.n = 3;
        c.refc = 2 * (is - 1) + ic;
        c.ref2d[0] = ends[is - 1][ic - 1][0], c.ref2d[1] = ends[is - 1][ic - 1][1];
        c.uv = qv::alloc_array<double>(6);
        for (int k = 0; k < 6; ++k) c.uv[k] = 10 * is + ic + 0.1 * k;
      }
    }
    xo_ms &m = g.TC2D[1].ms2d;
    std::snprintf(m.element, sizeof m.element, "p1");
    m.dimension = 2, m.nsubdomains = 1, m.jmax_P = 9, m.jmax_F = 1;
    m.F = filled<std::int32_t>({1, 2, 5});
    m.FRef = filled<std::int32_t>({0, 7});
    g.TC2D[1].hsiso.count = 5;
    g.TC2D[1].hsiso.carte = filled<double>({0, 1, 2, 3, 4, 5});
    g.periodic.curve_class = [](xow *, int) { return 1; };
    g.periodic.twin = [](xow *, int e, int face, int image, int *t) {
      return face == 2 && image == 1 ? (*t = e - 2, 1) : (*t = 0, 0);
    };
  }
  std::vector<int> elements() const {
    const xo_ms &m = w->xos_glo.TC2D[2].ms2d;
    return std::vector<int>(m.F, m.F + 3 * m.jmax_F);
  }
};

TEST_F(PeriodicCopy2D, BoundaryVerticesAreReplacedByTheirTwins) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    twin_sense = sense;
    create_ms2d_cont(w, 2, 1, 0);
    ASSERT_EQ(status(), 0) << text();
    const xo_ms &m = w->xos_glo.TC2D[2].ms2d;
    EXPECT_STREQ(m.element, "p1");
    EXPECT_EQ(m.jmax_P, 9);
    EXPECT_EQ(m.FRef[1], 7);
    // The same way: master 1 -> slave 2; mirrored: 1 -> 1. Vertex 5 stays.
    EXPECT_EQ(elements(), sense == 1 ? (std::vector<int>{2, 1, 5}) : (std::vector<int>{1, 2, 5}));
    // The slave's own boundary (u, v) at its vertices: vertex 3 is the
    // middle point of its first curve.
    EXPECT_DOUBLE_EQ(w->xos_glo.stack_uv[4], 21.2);
    EXPECT_EQ(w->xos_glo.TC2D[2].hsiso.carte, nullptr);  // decim 0: no sizes
  }
  twin_sense = 1;
  w->xos.decim = 1;
  create_ms2d_cont(w, 2, 1, 0);
  ASSERT_EQ(status(), 0) << text();
  const auto &h = w->xos_glo.TC2D[2].hsiso;
  EXPECT_EQ(h.kind, 1);
  ASSERT_EQ(h.count, 5);
  EXPECT_EQ(h.carte[5], 5);
}

TEST_F(PeriodicCopy2D, RefusedCopies) {
  // Quadrangles asked against a triangle mesher.
  std::snprintf(w->xos.element, sizeof w->xos.element, "q1.0");
  create_ms2d_cont(w, 2, 1, 0);
  EXPECT_EQ(status(), 1);
  std::snprintf(w->xos.element, sizeof w->xos.element, "p1");
  // A failed background patch.
  w->error = {};
  w->xos_glo.BACKTC2D = qv::alloc_array<xos_patch>(3);
  w->xos_glo.BACKTC2D[2].status = 3;
  create_ms2d_cont(w, 2, 1, 1);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "put_ms: nonzero status for background patch 2\n");
  quorvane_free(w->xos_glo.BACKTC2D);
  w->xos_glo.BACKTC2D = nullptr;
  // A master left unmeshed: its images are not copied.
  w->error = {};
  w->xos_glo.TC2D[1].status = 1;
  pxr_periodic_copy_patch(w, 2, 1);
  EXPECT_EQ(status(), 1);
  EXPECT_TRUE(said("Periodic patch 1 not meshed\n")) << text();
  w->xos_glo.TC2D[1].status = 0;
  // A slave curve that is no periodic member.
  w->error = {};
  w->xos_glo.periodic.curve_class = [](xow *, int) { return 0; };
  create_ms2d_cont(w, 2, 1, 0);
  EXPECT_EQ(status(), 1);
  // A slave curve whose twin the master lacks.
  w->error = {};
  w->xos_glo.periodic.curve_class = [](xow *, int) { return 1; };
  w->xos_glo.periodic.twin = [](xow *, int, int, int, int *t) { return *t = 40, 1; };
  create_ms2d_cont(w, 2, 1, 0);
  EXPECT_EQ(status(), 1);
}

}  // namespace
