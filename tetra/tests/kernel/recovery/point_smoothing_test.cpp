// The three smoothers of one point, kokolp over an element's vertices and
// kalrce's circumspheres, on kit meshes (the mesh checker after every move).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/recovery/tet_point_smoothing.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using qv::tetra::kint;
using Smoother = void (*)(const kint &, const kint &, const kint *, const kint &, const kint *, double *, kint &);

// The ball is shared state: gather fills it for one vertex, and smooth and smallest_volume read
// whatever was gathered last. A test must therefore gather before either, but need not gather
// again after a move, since a smoother takes the elements as const and writes coordinates alone.
struct Smoothing : tetra_test::RecoveryTest {
  std::vector<kint> ball = std::vector<kint>(128, 0);
  kint nball = 0;

  // A failed assertion here returns from gather, not from the test that called it.
  void gather(kint p) {
    qv::tetra::boulem(k, m.elem.data(), m.neig.data(), p, m.velem[p - 1], ball.data(), nball, 128, mark.data(),
                      stamp);
    ASSERT_GT(nball, 0);
  }
  // An inverted element counts as negative, so a result below zero means a tangled ball; an empty
  // ball gives 1e300.
  double smallest_volume() const {
    double v = 1e300;
    for (kint i = 0; i < nball; ++i)
      v = std::min(v, qv::tetra::tet_element_volume_sorted(k, m.elem.data() + 4 * (ball[i] - 1), m.coor.data()));
    return v;
  }
  // Starting from -1 tells a smoother that never writes its result from one that reports 0 (kept)
  // or 1 (moved).
  kint smooth(Smoother fn, kint p) {
    kint moved = -1;
    fn(k, p, ball.data(), nball, m.elem.data(), m.coor.data(), moved);
    return moved;
  }
  // Vertex p pushed by `by` times the grid spacing along x.
  void push(kint p, double by) { m.coor[3 * (p - 1)] += by; }
  std::vector<double> at(kint p) const { return {m.coor.begin() + 3 * (p - 1), m.coor.begin() + 3 * p}; }
};

TEST_F(Smoothing, NoTargetWithoutAnElementAboveATenth) {
  // The whole cube of side 0.3 holds 0.027, so no element of it can reach a tenth.
  use(tetra_kit::jittered_grid(4, 0.3, 0.02, 5), 0, 0);  // volumes near 0.001
  const kint p = nearest(0.1, 0.1, 0.1);
  gather(p);
  const auto before = at(p);
  for (Smoother fn : {qv::tetra::tet_smooth_point_min_volume, qv::tetra::tet_smooth_point_quality}) {
    EXPECT_EQ(smooth(fn, p), 0);
    EXPECT_EQ(at(p), before);
  }
}

TEST_F(Smoothing, AnEqualMinimumAtTheTargetKeepsThePoint) {
  const double a[3] = {0, 0, 0}, b[3] = {3, 3, 3};
  use(tetra_kit::box_grid(a, b, 4, 4, 4), 0, 0);
  const kint p = nearest(1, 1, 1);
  gather(p);
  const auto before = at(p);
  // Its target is where it stands: the full move gains nothing, nor does
  // any step of the relaxed search.
  EXPECT_EQ(smooth(qv::tetra::tet_smooth_point_min_volume, p), 0);
  EXPECT_EQ(at(p), before);
}

TEST_F(Smoothing, TheSmallestVolumeRisesAndTheWorstQualityFalls) {
  const double a[3] = {0, 0, 0}, b[3] = {3, 3, 3};
  use(tetra_kit::box_grid(a, b, 4, 4, 4), 0, 0);
  const kint p = nearest(1, 1, 1);
  gather(p);
  // From (1, 1, 1) to (1.4, 0.8, 1): off the grid position in two directions, so there is volume
  // to win back.
  push(p, 0.4);
  m.coor[3 * (p - 1) + 1] -= 0.2;
  const double v0 = smallest_volume();
  EXPECT_EQ(smooth(qv::tetra::tet_smooth_point_min_volume, p), 1);
  EXPECT_GT(smallest_volume(), v0);
  EXPECT_EQ(check(), "");
  double q0 = 0;
  for (kint i = 0; i < nball; ++i)
    q0 = std::max(q0, qv::tetra::tet_element_shape_quality(k, m.row(ball[i]), m.coor.data()));
  // The first smoother has just improved the ball; a new push leaves the second one something to
  // gain.
  push(p, 0.3);
  q0 = 0;
  for (kint i = 0; i < nball; ++i)
    q0 = std::max(q0, qv::tetra::tet_element_shape_quality(k, m.row(ball[i]), m.coor.data()));
  // Larger values are worse, hence the maximum over the ball here and the strict fall expected
  // below.
  ASSERT_GT(q0, 0);
  EXPECT_EQ(smooth(qv::tetra::tet_smooth_point_quality, p), 1);
  {
    double q1 = 0;
    for (kint i = 0; i < nball; ++i)
      q1 = std::max(q1, qv::tetra::tet_element_shape_quality(k, m.row(ball[i]), m.coor.data()));
    EXPECT_LT(q1, q0);
  }
  EXPECT_EQ(check(), "");
}

TEST_F(Smoothing, ATangledBallIsUntangledAndNotSmoothedForQuality) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.1, 4), 0, 0);
  const kint p = nearest(1, 1, 1);
  gather(p);
  // A valid ball: nothing to untangle.
  auto before = at(p);
  EXPECT_EQ(smooth(qv::tetra::tet_untangle_point, p), 0);
  EXPECT_EQ(at(p), before);
  push(p, 1.4);  // through the faces on its +x side
  ASSERT_LT(smallest_volume(), 0);
  // Taken again after the push: the refusal must keep the tangled position, not the valid one.
  before = at(p);
  EXPECT_EQ(smooth(qv::tetra::tet_smooth_point_quality, p), 0);
  EXPECT_EQ(at(p), before);
  EXPECT_EQ(smooth(qv::tetra::tet_untangle_point, p), 1);
  EXPECT_GT(smallest_volume(), 0);
  EXPECT_EQ(check(), "");
}

TEST_F(Smoothing, KokolpMovesOnlyVerticesFromTheFirstMovable) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.1, 4), 0, 0);
  const kint p = nearest(1, 1, 1);
  push(p, 1.4);
  kint e = m.velem[p - 1], moved = -1, n = 0;
  // All coordinates are kept, so a move of any vertex would show, not just one of p.
  const std::vector<double> coor0 = m.coor;
  // kokolp starts from this one element. The bound np + 1 lies above every vertex number, so
  // nothing may move although p is tangled.
  ball[0] = e;
  qv::tetra::kokolp(k, m.elem.data(), m.neig.data(), nullptr, nullptr, ball.data(), n, np + 1, m.coor.data(),
                    m.velem.data(), 128, mark.data(), stamp, nullptr, moved);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(m.coor, coor0);
  EXPECT_EQ(qv::tetra::tet_sd_record(k).m_no2facemo.NAME.view(), "KOKOLP");
  // The ball is a writable argument, so its seed is set again before the second call, where the
  // bound p makes p itself movable.
  ball[0] = e;
  qv::tetra::kokolp(k, m.elem.data(), m.neig.data(), nullptr, nullptr, ball.data(), n, p, m.coor.data(),
                    m.velem.data(), 128, mark.data(), stamp, nullptr, moved);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(check(), "");
}

TEST_F(Smoothing, CircumspheresOfFlatAndRegularElements) {
  tetra_kit::TestMesh two = tetra_kit::regular_tetrahedron();
  two.add_vertex(0.2, 0.1, 0);
  two.add_vertex(1.2, 0.3, 0);
  two.add_vertex(0.4, 1.1, 0);
  two.add_vertex(0.5, 0.5, 0);  // in the plane of the three before
  two.add_element(5, 6, 7, 8);
  std::vector<double> centres(6), radii(2);
  kint flat = -1;
  qv::tetra::kalrce(k, two.elem.data(), 2, nullptr, two.coor.data(), nullptr, centres.data(), radii.data(), flat);
  EXPECT_EQ(flat, 1);
  const double *c = centres.data();
  // Equal distances to all four vertices define the circumcentre; the radius is stored as a
  // length, not squared.
  for (int v = 1; v <= 4; ++v) {
    const double *x = two.coor.data() + 3 * (v - 1);
    EXPECT_NEAR(std::sqrt((x[0] - c[0]) * (x[0] - c[0]) + (x[1] - c[1]) * (x[1] - c[1]) + (x[2] - c[2]) * (x[2] - c[2])),
                radii[0], 1e-12);
  }
  // The flat element gets its centroid as centre: x = 2.3 / 4 = 0.575, y = 2.0 / 4 = 0.5.
  EXPECT_NEAR(centres[3], (0.2 + 1.2 + 0.4 + 0.5) / 4, 1e-15);
  EXPECT_NEAR(centres[4], (0.1 + 0.3 + 1.1 + 0.5) / 4, 1e-15);
  EXPECT_EQ(centres[5], 0.0);
  // 0.3 and 0.4 are the steps from vertex 5 to vertex 8, whose squared distance is 0.25; the
  // stored value is ten times that, 2.5.
  EXPECT_NEAR(radii[1], 10 * (0.3 * 0.3 + 0.4 * 0.4), 1e-14);
}

}  // namespace
