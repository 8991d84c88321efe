// Scaling to the working box, the five-element box mesh and the box points.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/stages/tet_box_mesh.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// Drives echel3, tet_init_box_mesh and tet_box_surface_points on small inputs and compares the
// results with values worked out by hand. Vertices are numbered from 1 with three doubles each, so
// vertex v starts at 3 * v - 3, and slots 1 to 8 belong to the box corners. input() has to run
// first: it appends the vertices and derives the centre, the half extents and the bounds in the
// session record, on which scale() and build() depend. XFORM holds a factor and an offset per axis
// and carries over from one call to the next within a test.
const std::array<double, 6> kIdentity = {1, 0, 1, 0, 1, 0};

// Input vertices after the 8 corner slots, with their bounding box in X1MIN..
struct WorkingBox : tetra_test::SessionTest {
  std::vector<double> coor = std::vector<double>(24, 0.0);
  std::array<double, 6> xform = kIdentity, step{};
  std::array<double, 3> ctr{}, half{};
  double factor = 1.5;

  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_grilll.INT64 = 20;
  }
  kint np() const { return static_cast<kint>(coor.size() / 3); }
  // An empty list only measures again the vertices already held, which after scale() are in
  // working units. With no input vertex at all the bounds would stay inverted at 1e300 and -1e300.
  void input(std::initializer_list<std::array<double, 3>> points) {
    for (const auto &p : points) coor.insert(coor.end(), p.begin(), p.end());
    KernelRecord &r = tet_sd_record(k);
    std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (kint v = 9; v <= np(); ++v)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], coor[3 * v - 3 + a]);
        hi[a] = std::max(hi[a], coor[3 * v - 3 + a]);
      }
    r.m_contr6.X1MIN = lo[0], r.m_contr6.Y1MIN = lo[1], r.m_contr6.Z1MIN = lo[2];
    r.m_contr6.X1MAX = hi[0], r.m_contr6.Y1MAX = hi[1], r.m_contr6.Z1MAX = hi[2];
    for (int a = 0; a < 3; ++a) ctr[a] = (lo[a] + hi[a]) / 2, half[a] = (hi[a] - lo[a]) / 2;
  }
  void scale(kint mode = 0) {
    echel3(k, mode, xform.data(), step.data(), coor.data(), np(), ctr.data(), half.data(), factor);
  }
  std::array<double, 3> vertex(kint v) const { return {coor[3 * v - 3], coor[3 * v - 2], coor[3 * v - 1]}; }
};

TEST_F(WorkingBox, CornersSpanTheWorkingRangeAndTheGridFitsTheBudget) {
  tet_set_hmin(k, 0.0);
  tet_set_hmax(k, 2.0);
  input({{10, 20, 30}, {14, 21, 32}, {12, 22, 31}});
  scale();
  const KernelRecord &r = tet_sd_record(k);
  ASSERT_FALSE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_contr7.PRECIS, 65535);
  EXPECT_EQ(vertex(1), (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(vertex(7), (std::array<double, 3>{65535, 65535, 65535}));
  EXPECT_EQ(vertex(6), (std::array<double, 3>{65535, 0, 65535}));
  const double s = 65535 / 6.0;  // cube side 2 x 1.5 x 2
  EXPECT_DOUBLE_EQ(step[0], s);
  EXPECT_DOUBLE_EQ(r.m_parameters.HMAX, 2 * s);
  EXPECT_EQ(r.m_parameters.HMIN, 0);  // no minimum stays none
  // The inputs map through XFORM as through the coordinates.
  for (kint v = 9; v <= np(); ++v) {
    const auto p = vertex(v);
    const double x0 = std::array<double, 3>{10, 14, 12}[static_cast<std::size_t>(v - 9)];
    EXPECT_NEAR(p[0], xform[0] * x0 + xform[1], 1e-9);
    // The bounds are rounded and then moved out by one unit, so taking that unit back leaves at
    // most the half lost to rounding.
    EXPECT_GE(p[0], r.m_contr6.X1MIN + 1 - 0.5);
    EXPECT_LE(p[0], r.m_contr6.X1MAX - 1 + 0.5);
  }
  EXPECT_NEAR(ctr[0], 65535 / 2.0, 1e-9);
  EXPECT_EQ(r.m_contr5.X2MIN, r.m_contr6.X1MIN);
  EXPECT_EQ(r.m_contr5.CRECI1, r.m_contr6.X1MAX - r.m_contr6.X1MIN);
  const auto &g = r.m_grilll;
  // The budget of 20 bounds the product of the node counts, 9261, and not each axis on its own.
  EXPECT_LE((g.LONG1 + 1) * (g.LONG2 + 1) * (g.LONG3 + 1), 21 * 21 * 21);
  EXPECT_GE(g.LONG1, 1);
}

TEST_F(WorkingBox, TwoCallsComposeTheTransformation) {
  input({{-5, 0, 0}, {5, 2, 1}});
  const std::array<double, 3> original = {5, 2, 1};
  scale();
  // Second call on the working coordinates, around a shifted cube.
  input({});
  // The new cube has side 2 x 40000 x 1.1 = 88000 and runs from -14000 to 74000 in x, so it still
  // holds the whole working range and shrinks it by 65535 / 88000.
  ctr = {30000, 32000, 33000};
  half = {40000, 40000, 40000};
  factor = 1.1;
  scale();
  ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  const auto p = vertex(10);
  // The original input must map straight to the final position, which holds only if the second
  // call composes its map with the XFORM of the first instead of replacing it.
  for (int a = 0; a < 3; ++a) { EXPECT_NEAR(p[a], xform[2 * a] * original[a] + xform[2 * a + 1], 1e-7); }
}

TEST_F(WorkingBox, FlatInputKeepsTwoUnitsAcross) {
  input({{0, 0, 7}, {10, 0, 7}, {0, 10, 7}});
  scale();
  const KernelRecord &r = tet_sd_record(k);
  // Both z bounds round to the same number, and one unit out on each side gives 2, so a flat input
  // still has an extent to divide into cells.
  EXPECT_EQ(r.m_contr5.CRECI3, 2);
  EXPECT_GE(r.m_grilll.LONG3, 1);
}

TEST_F(WorkingBox, ModeOneOnlyRoundsTheBoxAndSizesTheGrid) {
  tet_set_hmin(k, 0.5);
  input({{0.2, 0.2, 0.2}, {99.6, 50, 20}});
  const auto before = coor;
  // The nines show that STEP is written even in the mode that scales nothing.
  step = {9, 9, 9, 9, 9, 9};
  scale(1);
  const KernelRecord &r = tet_sd_record(k);
  EXPECT_EQ(coor, before);
  EXPECT_EQ(step, kIdentity);
  EXPECT_EQ(xform, kIdentity);
  EXPECT_EQ(r.m_parameters.HMIN, 0.5);
  // 0.2 rounds to 0 and moves out to -1, 99.6 rounds to 100 and moves out to 101, which makes the
  // width 102.
  EXPECT_EQ(r.m_contr6.X1MIN, -1);
  EXPECT_EQ(r.m_contr6.X1MAX, 101);
  EXPECT_EQ(r.m_contr5.CRECI1, 102);
}

TEST_F(WorkingBox, NoCellCountStillEnds) {
  tet_sd_record(k).m_grilll.INT64 = 0;
  input({{0, 0, 0}, {10, 10, 10}});
  scale();
  const auto &g = tet_sd_record(k).m_grilll;
  EXPECT_EQ(g.LONG1 * g.LONG2 * g.LONG3, 1);
}

TEST_F(WorkingBox, ZeroCubeFails) {
  // A single point has half extents of 0, so the cube has side 0 and no finite factor can scale
  // it. XFORM must then stay as it was.
  input({{3, 3, 3}});
  scale();
  const KernelRecord &r = tet_sd_record(k);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_utvor1.CODERR, 9999);
  // NAMERR is a fixed-length field padded with blanks, hence the explicit length and the two
  // trailing spaces.
  EXPECT_EQ(std::string(kw::NAMERR(tet_sd_record(k)), kw::kNamerrLength), "ECHEL3  ");
  EXPECT_EQ(xform, kIdentity);
}

TEST_F(WorkingBox, TraceGoesToTheReportUnitOnlyWhenDebugging) {
  input({{0, 0, 0}, {1, 2, 3}});
  scale();
  EXPECT_EQ(out, "");
  input({});
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  scale(1);
  // The scaled widths run to thousands of units, so the 1 2 3 matched here is label text and not
  // the extents of the input.
  EXPECT_NE(out.find("CRECI1 2 3"), std::string::npos);
  EXPECT_NE(out.find(" LTOTAL LPREVU"), std::string::npos);
}

// The box mesh over a small input.
struct BoxMesh : WorkingBox {
  std::vector<double> size, cent = std::vector<double>(15), rad = std::vector<double>(5);
  std::vector<kint> elem = std::vector<kint>(20), neig = std::vector<kint>(20);
  kint ne = 0, resolution = 0, nbefore = 0, budget = 0;

  // np_input must be taken from np() before this call, because the resize turns np() into the
  // number of slots. The sizes are assigned ahead of the resize for the same reason: one per real
  // vertex.
  void build(kint mode, kint slots = 10000) {
    size.assign(static_cast<std::size_t>(np()), 2.0);
    coor.resize(3 * static_cast<std::size_t>(slots));
    kint n = np_input;
    tet_sd_record(k).m_utvor2.NPOMAX = slots;
    tet_init_box_mesh(k, n, ne, coor.data(), size.data(), elem.data(), neig.data(), cent.data(), rad.data(),
                      factor, half.data(), ctr.data(), resolution, nbefore, budget, xform.data(), mode, 0);
    np_after = n;
  }
  kint np_input = 0, np_after = 0;
};

TEST_F(BoxMesh, FiveElementsFormASoundCube) {
  input({{1, 1, 1}, {3, 2, 1}, {2, 4, 5}});
  np_input = np();
  build(0);
  ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  ASSERT_EQ(ne, 5);
  tetra_kit::TestMesh mesh;
  // The five elements use the corners alone, so the first 24 doubles are enough to check them.
  mesh.coor.assign(coor.begin(), coor.begin() + 24);
  mesh.elem = elem;
  mesh.neig = neig;
  tetra_kit::link_mesh(mesh);
  EXPECT_EQ(mesh.neig, neig);  // the written neighbours are the shared faces
  EXPECT_EQ(tetra_kit::check_mesh(mesh, {.epsvol = 0, .ball = true}), "");
  // The four vertices of an element must all lie at the stored radius from the stored centre,
  // which makes the pair its circumscribed sphere.
  for (kint e = 0; e < 5; ++e) {
    for (int j = 0; j < 4; ++j) {
      const kint v = elem[4 * e + j];
      double d2 = 0;
      for (int a = 0; a < 3; ++a) d2 += std::pow(coor[3 * v - 3 + a] - cent[3 * e + a], 2);
      EXPECT_NEAR(std::sqrt(d2), rad[e], 1e-6);
    }
  }
  // size[8] belongs to vertex 9, the first input. The largest half extent is 2, so the factor is
  // 65535 / (2 x 2 x 1.5) = 10922.5 and the size becomes 21845.
  EXPECT_DOUBLE_EQ(size[8], 2 * xform[0]);  // XFORM entered as the identity
}

TEST_F(BoxMesh, KeepsTheCallersCornersInModeTwo) {
  input({{1, 1, 1}, {3, 2, 1}});
  // Puts all eight corners at (1, 2, 3), so that corners generated by the box mesh would show up
  // below. The bounds are not affected, as input() measures from vertex 9 on.
  for (int i = 0; i < 24; ++i) coor[i] = 1 + i % 3;
  np_input = np();
  build(2);
  for (kint v = 1; v <= 8; ++v)
    for (int a = 0; a < 3; ++a) { EXPECT_DOUBLE_EQ(vertex(v)[a], xform[2 * a] * (1 + a) + xform[2 * a + 1]); }
  EXPECT_EQ(ne, 0);
}

TEST_F(BoxMesh, ModeOneHandsBackTheVertexCount) {
  input({{1, 1, 1}, {3, 2, 1}});
  np_input = np();
  build(1);
  EXPECT_EQ(resolution, np_input);
  EXPECT_EQ(size[8], 2.0);
  EXPECT_EQ(ne, 0);
}

TEST_F(BoxMesh, TooFewSlotsForTheBoxPointsRaisesShortage) {
  input({{1, 1, 1}, {3, 2, 1}});
  np_input = np();
  kw::NPBLIN(k) = 1;
  budget = 100;
  // Ten vertices in 20 slots leave too few for the box points. NPOMAX goes in as the capacity and
  // comes back as the number of slots to provide, while the vertex count must not move.
  build(0, 20);
  EXPECT_TRUE(tet_sd_record(k).m_utvor4.LPLMEM);
  EXPECT_GT(tet_sd_record(k).m_utvor2.NPOMAX, 20);
  EXPECT_EQ(np_after, np_input);
}

struct BoxSurfacePoints : tetra_test::SessionTest {
  std::vector<double> coor;
  std::vector<kint> order;
  kint nadd = -1;
  // The half extents differ to show that the largest, 4, sets the cube on all three axes.
  const std::array<double, 3> ctr{10, 20, 30}, half{1, 4, 2};

  void make(kint np, kint m, kint slots) {
    // The -7 marks coordinates that were never written.
    coor.assign(3 * static_cast<std::size_t>(slots), -7.0);
    order.assign(static_cast<std::size_t>(slots), 0);
    tet_sd_record(k).m_utvor2.NPOMAX = slots;
    tet_box_surface_points(k, np, nadd, order.data(), coor.data(), 1.0, half.data(), ctr.data(), m);
  }
};

TEST_F(BoxSurfacePoints, LatticeOnTheShrunkCube) {
  struct Case {
    kint m, points;
  };
  // The counts have the form 6n^2 + 12n: n = 5 gives 150 + 60 = 210 and n = 21 gives 2646 + 252 =
  // 2898.
  for (const Case c : {Case{1000, 210}, Case{165375, 210}, Case{165376, 210 + 0}, Case{100000000, 2898}}) {
    SCOPED_TRACE(c.m);
    const kint np = 3;
    make(np, c.m, 4000);
    // Solves that form for n, so 210 gives (-12 + 72) / 12 = 5. The next line then rejects a count
    // that no whole n produces.
    const kint n = static_cast<kint>(std::lround((-12 + std::sqrt(144.0 + 24 * nadd)) / 12));
    EXPECT_EQ(6 * n * n + 12 * n, nadd);
    if (c.m != 165376) { EXPECT_EQ(nadd, c.points); }
    std::set<kint> listed(order.begin(), order.begin() + nadd);
    // nadd distinct numbers with the smallest and largest value below can only be a permutation of
    // the new vertices, so none is left out or listed twice.
    EXPECT_EQ(static_cast<kint>(listed.size()), nadd);
    EXPECT_EQ(*listed.begin(), np + 1);
    EXPECT_EQ(*listed.rbegin(), np + nadd);
    std::set<std::array<double, 3>> distinct;
    for (kint v = np + 1; v <= np + nadd; ++v) {
      std::array<double, 3> p{coor[3 * v - 3], coor[3 * v - 2], coor[3 * v - 1]};
      distinct.insert(p);
      // On the surface of the cube of half-side 0.855 x 4 about the centre.
      double far = 0;
      for (int a = 0; a < 3; ++a) far = std::max(far, std::fabs(p[a] - ctr[a]));
      EXPECT_NEAR(far, 0.855 * 4, 1e-9);
    }
    // Points on cube edges and corners belong to several faces, and one made twice would shrink
    // this set.
    EXPECT_EQ(static_cast<kint>(distinct.size()), nadd);
    EXPECT_EQ(coor[3 * (np + nadd)], -7.0);  // nothing beyond
  }
}

TEST_F(BoxSurfacePoints, FirstPointsFollowTheBottomEdges) {
  make(0, 10, 400);
  // A(1) sits next to xmax on the edge y = ymin of the bottom face, B(1) at
  // xmax next to ymax: the first two inserted.
  const double e = 4, t = 1.0 / 6;
  // Pulls a coordinate towards the centre, so mid + e becomes mid + 0.855 e. Point 1 starts at x =
  // 6 / 6 + 14 x 5 / 6 = 12.667 and ends at 12.28.
  auto shrunk = [](double u, double mid) { return 0.855 * u + 0.145 * mid; };
  const kint a1 = order[0], b1 = order[1];
  EXPECT_EQ(a1, 1);
  // Insertion order is not numbering order: the second point inserted is number 6, whose x is
  // coor[3 * 5].
  EXPECT_EQ(b1, 6);
  EXPECT_NEAR(coor[0], shrunk((10 - e) * t + (1 - t) * (10 + e), 10), 1e-12);
  EXPECT_NEAR(coor[1], shrunk(20 - e, 20), 1e-12);
  EXPECT_NEAR(coor[2], shrunk(30 - e, 30), 1e-12);
  EXPECT_NEAR(coor[3 * 5], shrunk(10 + e, 10), 1e-12);
}

TEST_F(BoxSurfacePoints, TooFewSlotsWriteNothing) {
  make(5, 1000, 200);
  EXPECT_TRUE(tet_sd_record(k).m_utvor4.LPLMEM);
  // 216 slots are asked for against the 200 given.
  EXPECT_EQ(tet_sd_record(k).m_utvor2.NPOMAX, 5 + 1 + 210);
  EXPECT_EQ(nadd, 0);
  EXPECT_TRUE(std::all_of(coor.begin(), coor.end(), [](double c) { return c == -7.0; }));
}

}  // namespace
