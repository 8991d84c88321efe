// Location of points in the size-map mesher's background mesh: the strict
// walk, the size interpolation and the seeding of a range of points.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/tet_sizemap_locate.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// The unit cube cut into six tetrahedra.
struct SizemapLocate : tetra_test::SessionTest {
  tetra_kit::TestMesh cube;
  std::vector<kint> visit;
  std::vector<kint> bg_velem;
  kint stamp = 0;

  void SetUp() override {
    SessionTest::SetUp();
    const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
    cube = tetra_kit::box_grid(a, b, 2, 2, 2);
    visit.assign(static_cast<std::size_t>(cube.ne() + 1), 0);
    bg_velem.assign(static_cast<std::size_t>(cube.np()), 0);
    for (kint e = 1; e <= cube.ne(); ++e)
      for (int i = 0; i < 4; ++i) bg_velem[std::llabs(cube.elem[4 * (e - 1) + i]) - 1] = e;
  }
  const double *vertex(kint v) const { return cube.coor.data() + 3 * (v - 1); }
  // Walks from `start` to (x, y, z): the element or -ne, and the face.
  kint walk(double x, double y, double z, kint start, kint *face = nullptr) {
    KernelRecord &r = tet_sd_record(k);
    r.m_sittes.P1 = x, r.m_sittes.P2 = y, r.m_sittes.P3 = z;
    visit[0] = ++stamp;
    kint e = start, f = 0;
    const kint ne = cube.ne();
    tet_locate_point_walk(k, cube.coor.data(), ne, cube.elem.data(), cube.neig.data(), e, f, visit.data(), stamp);
    if (face) *face = f;
    return e;
  }
  double weight_sum() const {
    const KernelRecord &r = tet_sd_record(k);
    return r.m_avevol.VOL1 + r.m_avevol.VOL2 + r.m_avevol.VOL3 + r.m_avevol.VOL4;
  }
};

TEST_F(SizemapLocate, WalksFindTheElementFromAnyStart) {
  ASSERT_EQ(cube.ne(), 6);
  for (kint start = 1; start <= cube.ne(); ++start) {
    const kint e = walk(0.3, 0.2, 0.1, start);
    ASSERT_GT(e, 0) << start;
    EXPECT_NEAR(weight_sum(), 1.0, 1e-12);
    const KernelRecord &r = tet_sd_record(k);
    for (double w : {r.m_avevol.VOL1, r.m_avevol.VOL2, r.m_avevol.VOL3, r.m_avevol.VOL4}) EXPECT_GE(w, -1e-12);
    // The weights rebuild the point.
    const kint *v = cube.elem.data() + 4 * (e - 1);
    const double w[4] = {r.m_avevol.VOL1, r.m_avevol.VOL2, r.m_avevol.VOL3, r.m_avevol.VOL4};
    double p[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i)
      for (int d = 0; d < 3; ++d) p[d] += w[i] * vertex(std::llabs(v[i]))[d];
    EXPECT_NEAR(p[0], 0.3, 1e-12);
    EXPECT_NEAR(p[1], 0.2, 1e-12);
    EXPECT_NEAR(p[2], 0.1, 1e-12);
  }
}

TEST_F(SizemapLocate, BeyondABoundaryFaceFivePercentIsAcceptedFifteenIsNot) {
  // A boundary face: its middle pushed outwards by a share of the height.
  kint e = 0, f = -1;
  for (kint t = 1; t <= cube.ne() && f < 0; ++t)
    for (int i = 0; i < 4; ++i)
      if (cube.neig[4 * (t - 1) + i] == 0) {
        e = t, f = i;
        break;
      }
  ASSERT_GE(f, 0);
  const kint *v = cube.elem.data() + 4 * (e - 1);
  double mid[3] = {0, 0, 0};
  for (int i = 0; i < 4; ++i)
    if (i != f)
      for (int d = 0; d < 3; ++d) mid[d] += vertex(std::llabs(v[i]))[d] / 3;
  const double *opposite = vertex(std::llabs(v[f]));
  for (double share : {0.05, 0.15}) {
    SCOPED_TRACE(share);
    double p[3];
    for (int d = 0; d < 3; ++d) p[d] = mid[d] + share * (mid[d] - opposite[d]);
    kint face = -1;
    const kint found = walk(p[0], p[1], p[2], e, &face);
    if (share < 0.1) {
      EXPECT_EQ(found, e);
      EXPECT_NEAR(weight_sum(), 1.0, 1e-12);
    } else {
      EXPECT_EQ(found, -cube.ne());
      EXPECT_EQ(face, f + 1);
    }
  }
}

TEST_F(SizemapLocate, SmallWeightsGiveTheFourthVertexSizeExactly) {
  const double h[4] = {1.0, 2.0, 3.0, 0.7};
  double w[4] = {0.04, 0.03, 0.03, 0.9};
  EXPECT_EQ(tet_sizemap_interpolate(w, h), 0.7);
  double w2[4] = {0.9, 0.04, 0.03, 0.03};
  EXPECT_EQ(tet_sizemap_interpolate(w2, h), 1.0);
  double mixed[4] = {0.25, 0.25, 0.25, 0.25};
  EXPECT_DOUBLE_EQ(tet_sizemap_interpolate(mixed, h), 1.675);
  // Outside: the negative weight is clipped, the others scaled to sum 1.
  double outside[4] = {-0.05, 0.35, 0.35, 0.35};
  const double s = tet_sizemap_interpolate(outside, h);
  EXPECT_EQ(outside[0], 0.0);
  EXPECT_NEAR(outside[1] + outside[2] + outside[3], 1.0, 1e-15);
  EXPECT_NEAR(s, (2.0 + 3.0 + 0.7) / 3, 1e-12);
}

// chgerh on the cube: a 2 x 2 x 2 grid of cells of width 1 from -0.5 on,
// each holding the corner that lies in it.
struct SizemapSeeding : SizemapLocate {
  std::vector<kint> grid, seeds;
  std::vector<double> points, sizes, bg_sizes;

  void SetUp() override {
    SizemapLocate::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_contr5.BOXES = 1;
    r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = -0.5;
    grid.assign(8, 0);
    for (kint v = 1; v <= cube.np(); ++v) {
      const double *c = vertex(v);
      grid[static_cast<std::size_t>(c[0] + 2 * c[1] + 4 * c[2])] = v;
    }
    for (kint v = 1; v <= cube.np(); ++v) bg_sizes.push_back(0.1 * static_cast<double>(v));
  }
  void add(double x, double y, double z) {
    points.insert(points.end(), {x, y, z});
    sizes.push_back(-1.0);
    seeds.push_back(99);
  }
  void run(kint first, kint last) {
    const kint nvb = cube.np(), ne = cube.ne(), n = 1;
    chgerh(k, points.data(), sizes.data(), cube.coor.data(), bg_sizes.data(), first, last, nvb, nullptr,
           bg_velem.data(), nullptr, cube.elem.data(), cube.neig.data(), ne, grid.data(), n, n, n, visit.data(),
           stamp, seeds.data());
  }
};

TEST_F(SizemapSeeding, PointsGetTheirElementAndSize) {
  add(0.3, 0.2, 0.1);
  add(0.9, 0.8, 0.95);
  add(1.0, 1.0, 1.0);  // a background vertex
  run(1, 3);
  EXPECT_EQ(kw::LERROR(k), 0);
  for (int p = 0; p < 3; ++p) {
    ASSERT_GT(seeds[p], 0) << p;
    EXPECT_LE(seeds[p], cube.ne());
    EXPECT_GT(sizes[p], 0.0);
  }
  kint corner = 0;
  for (kint v = 1; v <= cube.np(); ++v)
    if (vertex(v)[0] == 1.0 && vertex(v)[1] == 1.0 && vertex(v)[2] == 1.0) corner = v;
  EXPECT_DOUBLE_EQ(sizes[2], bg_sizes[corner - 1]);
}

// A large grid without any background vertex, as round a thin plate lying
// between two layers of a coarse background: the first search reads the
// grid in vain, the others are not made (each used to read the whole grid
// again once per ring: minutes).
TEST_F(SizemapSeeding, AnEmptyGridIsSearchedOnce) {
  constexpr kint n = 199;
  std::vector<kint> empty((n + 1) * (n + 1) * 5, 0);
  KernelRecord &r = tet_sd_record(k);
  r.m_contr5.BOXES = 1;  // cells of the kernel's unit width: the points fill the first few
  r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = -0.5;
  for (int i = 0; i < 2000; ++i) add(-0.49 + 0.0009 * i, -0.49 + 0.0005 * i, -0.48 + 0.00001 * i);
  const kint nvb = cube.np(), ne = cube.ne(), nz = 4, last = 2000;
  chgerh(k, points.data(), sizes.data(), cube.coor.data(), bg_sizes.data(), 1, last, nvb, nullptr, bg_velem.data(),
         nullptr, cube.elem.data(), cube.neig.data(), ne, empty.data(), n, n, nz, visit.data(), stamp, seeds.data());
  EXPECT_EQ(kw::LERROR(k), 0);
  for (kint s : seeds) ASSERT_EQ(s, 0);
}

TEST_F(SizemapSeeding, JustBelowTheGridOriginIsCellZero) {
  add(-0.5 - 1e-9, 0.0, 0.0);  // truncated toward zero: cell 0
  add(-1.6, 0.0, 0.0);         // outside the grid
  run(1, 2);
  EXPECT_GT(seeds[0], 0);
  EXPECT_EQ(seeds[1], 0) << "no candidate leaves no seed, never -1";
  EXPECT_EQ(sizes[1], -1.0);
  EXPECT_EQ(kw::LERROR(k), 0);
}

TEST_F(SizemapSeeding, OnlyTheVertexRecordedInACellIsACandidate) {
  // Cell (0,0,0) names the corner (1,1,1): the walk from its element still
  // finds the point, so the seed is an element, never a vertex number.
  kint corner = 0;
  for (kint v = 1; v <= cube.np(); ++v)
    if (vertex(v)[0] == 1.0 && vertex(v)[1] == 1.0 && vertex(v)[2] == 1.0) corner = v;
  grid.assign(8, 0);
  grid[0] = corner;
  add(0.05, 0.05, 0.05);
  run(1, 1);
  ASSERT_GT(seeds[0], 0);
  EXPECT_NE(std::abs(seeds[0]), 0);
  EXPECT_GT(sizes[0], 0.0);
}

TEST_F(SizemapSeeding, AnUnplacedPointIsCountedAndKeepsNoSeed) {
  KernelRecord &r = tet_sd_record(k);
  r.m_contr5.BOXES = 1000000000000000000;  // every point in cell 0
  r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0.0;
  grid.assign(8, 0);
  grid[0] = 1;
  add(1e16, 1e16, 1e16);
  run(1, 1);
  EXPECT_EQ(seeds[0], 0);
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_EQ(kw::CODERR(k), 0);
  EXPECT_EQ(kw::INDERR(k)[0], 1);
  EXPECT_NE(recorder.text().find("  LOCATION  NOT FOUND FOR"), std::string::npos) << recorder.text();
  kw::LERROR(k) = 0;
}

TEST_F(SizemapSeeding, AnEmptyRangeReturnsAtOnce) {
  add(0.3, 0.3, 0.3);
  run(2, 1);
  EXPECT_EQ(seeds[0], 99);
  EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace
