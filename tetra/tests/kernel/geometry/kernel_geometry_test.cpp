// Orientation value, element measures and circumspheres on the kit's meshes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct GeometryTest : tetra_test::SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    // SetUp runs before each test, so a test that raises EPSVOL, as the one on the two sides does,
    // cannot change the threshold the next one sees.
    tet_sd_record(k).m_volbd.EPSVOL = 1e-12;
  }
};

// The 24 orders of four values, with their parity.
std::vector<std::pair<std::array<kint, 4>, bool>> all_orders(std::array<kint, 4> v) {
  // The permutation runs over positions rather than the values, so repeated or unsorted values
  // still give 24 entries. idx has to start ascending, because next_permutation stops after the
  // last order in sequence.
  std::vector<std::pair<std::array<kint, 4>, bool>> out;
  std::array<int, 4> idx{0, 1, 2, 3};
  do {
    int inversions = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) inversions += idx[i] > idx[j];
    // An odd number of inversions means an odd order: idx {1, 0, 2, 3} has one and is marked true,
    // {1, 2, 0, 3} has two and is marked false.
    out.push_back({{v[idx[0]], v[idx[1]], v[idx[2]], v[idx[3]]}, inversions % 2 == 1});
  } while (std::next_permutation(idx.begin(), idx.end()));
  return out;
}

// Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 differ here although ==
// calls them equal.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST_F(GeometryTest, UnitRightTetrahedronGivesOneAndEveryOrderTheSameBitsUpToSign) {
  TestMesh m = tetra_kit::unit_right_tetrahedron();
  // The orientation value is six times the signed volume: the unit right tetrahedron has volume
  // 1/6 and gives 1. Exchanging two vertices turns the sign.
  EXPECT_EQ(tet_orient4_sorted(k, m.coor.data(), 1, 2, 3, 4), 1.0);
  EXPECT_EQ(tet_orient4_sorted(k, m.coor.data(), 2, 1, 3, 4), -1.0);

  // A nearly flat element with awkward coordinates: the rounding differs
  // between groupings, the canonical order removes the difference.
  TestMesh f;
  f.add_vertex(0.1, 0.7, 0.3);
  f.add_vertex(1.3, 0.2, 0.9);
  f.add_vertex(0.7, 1.9, 0.6);
  // This is the centroid of the first three vertices, (0.7, 0.9333..., 0.6), moved by a few 1e-10.
  // The value is thus a small difference of much larger products, where rounding shows most.
  f.add_vertex(0.7000000001, 0.9333333337, 0.6000000003);
  for (TestMesh *mesh : {&m, &f}) {
    const double even = tet_orient4_sorted(k, mesh->coor.data(), 1, 2, 3, 4);
    for (auto [o, odd] : all_orders({1, 2, 3, 4})) {
      const double v = tet_orient4_sorted(k, mesh->coor.data(), o[0], o[1], o[2], o[3]);
      EXPECT_EQ(bits(v), bits(odd ? -even : even)) << o[0] << o[1] << o[2] << o[3];
      EXPECT_EQ(bits(tet_element_volume_sorted(k, o.data(), mesh->coor.data())), bits(v));
    }
  }
}

TEST_F(GeometryTest, TwoSidesAndShellPair) {
  TestMesh m = tetra_kit::two_tetrahedra();
  double v1 = 0, v2 = 0;
  // Face (2, 3, 4) seen from 1 and from 5: both sides positive.
  tet_orient_two_sides(k, m.coor.data(), 2, 4, 3, 1, 5, v1, v2);
  EXPECT_GT(v1, 0);
  EXPECT_GT(v2, 0);
  // A first value not above EPSVOL: the second is not computed.
  tet_sd_record(k).m_volbd.EPSVOL = 10;
  // v2 still holds the positive value of the first call, so the 0.0 expected below has to be
  // written by this one.
  tet_orient_two_sides(k, m.coor.data(), 2, 4, 3, 1, 5, v1, v2);
  EXPECT_EQ(v2, 0.0);

  TestMesh b = tetra_kit::bipyramid(4, 1.0);
  // Around the edge (A, B) = (1, 2): (R1, A, B, R2) as (a1, a2, a3, a4) order.
  const double both = tet_shell_pair_min_volume(k, b.coor.data(), 1, 3, 2, 4, 5);
  EXPECT_DOUBLE_EQ(both, std::min(tet_orient4_sorted(k, b.coor.data(), 1, 3, 2, 4),
                                  tet_orient4_sorted(k, b.coor.data(), 1, 4, 2, 5)));
  // Ids start at 1, so 3 * 4 is the x of vertex 5. Only the second element, (1, 4, 2, 5), uses it;
  // the minimum must then fall back to the first value instead of passing the NaN on.
  b.coor[3 * 4] = NAN;  // vertex 5 undefined: the second value is not a number
  EXPECT_EQ(tet_shell_pair_min_volume(k, b.coor.data(), 1, 3, 2, 4, 5),
            tet_orient4_sorted(k, b.coor.data(), 1, 3, 2, 4));
}

TEST_F(GeometryTest, MeasuresOfTheReferenceElements) {
  TestMesh right = tetra_kit::unit_right_tetrahedron();
  TestMesh regular = tetra_kit::regular_tetrahedron();
  const double *rc = regular.coor.data();
  // swapped exchanges the first two ids, an odd order, so it describes the same element turned
  // inside out.
  kint row[4] = {1, 2, 3, 4}, swapped[4] = {2, 1, 3, 4};

  EXPECT_DOUBLE_EQ(tet_element_shape_quality(k, row, rc), 4.898979485566356);
  EXPECT_DOUBLE_EQ(tet_element_shape_quality_sorted(k, row, rc), 4.898979485566356);
  // For the inverted element the result is no longer a quality but the signed orientation value:
  // with unit edges the volume is sqrt(2)/12, and six times that is sqrt(0.5).
  EXPECT_DOUBLE_EQ(tet_element_shape_quality(k, swapped, rc), -0.7071067811865475);
  double q = 0;
  tet_element_edge_quality(k, row, rc, q);
  EXPECT_EQ(q, 20.784609690826528);
  // The two edge measures treat an inverted element differently. This one keeps its magnitude and
  // turns the sign, while the eps variant below returns the orientation value, as the shape
  // quality does.
  tet_element_edge_quality(k, swapped, rc, q);
  EXPECT_DOUBLE_EQ(q, -20.784609690826528);
  EXPECT_DOUBLE_EQ(tet_element_edge_quality_eps(k, row, rc), 20.784609690826528);
  EXPECT_DOUBLE_EQ(tet_element_edge_quality_eps(k, swapped, rc), -0.7071067811865475);
  EXPECT_DOUBLE_EQ(tet_element_min_face_ratio(k, row, rc), 0.2886751345948129);
  // The numbers agree with inscribed radius over longest edge, taken at the worst face. An
  // equilateral face gives sqrt(3)/6 = 0.2887; a right face with legs 1 gives (1 - sqrt(2)/2) /
  // sqrt(2) = 0.2071, below the equilateral fourth face.
  EXPECT_EQ(tet_element_min_face_ratio(k, row, right.coor.data()), 0.20710678118654743);

  double w[4];
  tet_point_in_element_coords(k, row, right.coor.data(), 1, 1, 1, w);
  // The weights add up to 1: the last three are x, y and z, and the first is 1 - 3 = -2. Its
  // negative sign puts the point beyond the face opposite vertex 1.
  EXPECT_EQ(w[0], -2);
  EXPECT_DOUBLE_EQ(w[1], 1);
  EXPECT_DOUBLE_EQ(w[2], 1);
  EXPECT_DOUBLE_EQ(w[3], 1);
  // The point is vertex 3 itself, so its weight is 1 and the others vanish.
  tet_point_in_element_coords(k, row, right.coor.data(), 0, 1, 0, w);
  EXPECT_EQ((std::array<double, 4>{w[0], w[1], w[2], w[3]}), (std::array<double, 4>{0, 0, 1, 0}));

  // A flat element of orientation value exactly 0 gives a negative zero.
  TestMesh flat;
  // Integer division makes these the corners (0,0), (1,0), (0,1) and (1,1) of a unit square in the
  // plane z = 0.
  for (int i = 0; i < 4; ++i) flat.add_vertex(i % 2, i / 2, 0);
  const double z = tet_element_shape_quality(k, row, flat.coor.data());
  EXPECT_EQ(z, 0.0);
  // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(z));
}

TEST_F(GeometryTest, SortedShapeQualityIsTheSameForEveryEvenOrder) {
  TestMesh m = tetra_kit::twisted_prism(10);
  for (kint e = 1; e <= m.ne(); ++e) {
    const kint *r = m.row(e);
    const double first = tet_element_shape_quality_sorted(k, r, m.coor.data());
    for (auto [o, odd] : all_orders({r[0], r[1], r[2], r[3]}))
      if (!odd) {
        // Odd orders are left out because they turn the element over, and the measure then changes
        // its meaning.
        EXPECT_EQ(bits(tet_element_shape_quality_sorted(k, o.data(), m.coor.data())), bits(first));
      }
  }
}

TEST_F(GeometryTest, CircumspheresPassThroughTheVerticesWithTheSameBitsForEveryOrder) {
  TestMesh m = tetra_kit::twisted_prism(12);
  const double *c = m.coor.data();
  for (kint e = 1; e <= m.ne(); ++e) {
    const kint *r = m.row(e);
    double centre[3], radius = 0;
    tet_circumsphere_sorted(k, c, r, centre, radius);
    for (int j = 0; j < 4; ++j) {
      const double *p = c + 3 * (r[j] - 1);
      EXPECT_NEAR(std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]), radius, 1e-12);
    }
    std::vector<std::array<double, 4>> single;
    for (auto [o, odd] : all_orders({r[0], r[1], r[2], r[3]})) {
      double c2[3], r2 = 0;
      tet_circumsphere_sorted(k, c, o.data(), c2, r2);
      EXPECT_EQ(std::memcmp(c2, centre, sizeof c2), 0);
      EXPECT_EQ(bits(r2), bits(radius));
      // The unsorted variant overwrites c2 and r2, so the sorted results have to be compared
      // before this call.
      tet_element_circumsphere(k, c, o.data(), c2, r2);
      std::array<double, 4> s{c2[0], c2[1], c2[2], r2};
      if (std::find(single.begin(), single.end(), s) == single.end()) single.push_back(s);
    }
    EXPECT_LE(single.size(), 2u);  // one result per parity at most
  }
}

TEST_F(GeometryTest, BulkAndListedCircumspheres) {
  TestMesh m = tetra_kit::box_five();
  std::vector<double> cent(3 * 5, -7.0), rad(5, -7.0);
  // Rows are four ids long and elements count from 1, so 4 * 1 is the first id of element 2. Only
  // that first id carries the mark; the other three stay as they were.
  m.elem[4 * 1] = -m.elem[4 * 1];  // element 2 flagged
  m.elem[4 * 3] = 0;               // element 4 free
  tet_all_circumspheres(k, m.elem.data(), nullptr, m.ne(), nullptr, m.coor.data(), cent.data(), rad.data());
  for (kint e : {1, 3, 5}) {
    EXPECT_NEAR(cent[3 * (e - 1)], 0.5, 1e-14);
    // The vertices are corners of the unit cube, so these elements share the cube's own sphere:
    // centre 0.5, radius half the diagonal, sqrt(3)/2 = sqrt(0.75).
    EXPECT_NEAR(rad[e - 1], std::sqrt(0.75), 1e-14);
  }
  for (kint e : {2, 4}) {
    // The -7 filled in beforehand survives, which shows that skipped elements are not written at
    // all, not even with zeros.
    EXPECT_EQ(rad[e - 1], -7.0);
    EXPECT_EQ(cent[3 * (e - 1) + 2], -7.0);
  }

  // Listed elements: every even order of a row gives the same bits.
  TestMesh p = tetra_kit::twisted_prism(8);
  const kint list[3] = {3, 1, 2};
  std::vector<double> c1(9), r1(3), c2(9), r2(3);
  tet_list_circumspheres(k, 1, 3, list, p.coor.data(), p.elem.data(), c1.data(), r1.data());
  for (auto [o, odd] : all_orders({0, 1, 2, 3})) {
    if (odd) continue;
    TestMesh q = p;
    // One order of slots is applied to the whole mesh, always from the unchanged p, so the orders
    // do not pile up.
    for (kint e = 1; e <= q.ne(); ++e)
      for (int j = 0; j < 4; ++j) q.row(e)[j] = p.row(e)[o[j]];
    tet_list_circumspheres(k, 1, 3, list, q.coor.data(), q.elem.data(), c2.data(), r2.data());
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(r1, r2);
  }
  // An empty range writes nothing.
  std::vector<double> c3(9, 5.0), r3(3, 5.0);
  tet_list_circumspheres(k, 2, 1, list, p.coor.data(), p.elem.data(), c3.data(), r3.data());
  EXPECT_EQ(r3, std::vector<double>(3, 5.0));
}

}  // namespace
