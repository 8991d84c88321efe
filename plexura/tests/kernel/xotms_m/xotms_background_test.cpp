// The background mesh as size field, on a hand-built background: a square
// of two triangles, sizes 1 at the bottom corners and 2 at the top ones.

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"
#include "plexura/kernel/xotms_m/xotms_field.h"

namespace xotms_test {
namespace {

// Every test starts from background vertices 1 to 4 round the square, cut along the diagonal 1-3:
// triangle 1 lies below it, triangle 2 above. The tests change this background in place, and SetUp
// builds it again for each.
struct PatchBackground : PatchMesher {
  void SetUp() override {
    PatchMesher::SetUp();
    small_settings();
    xotms_alloc_mesh_arrays(w);
    xotms_initialize(w);
    w->xos.background = 1;
    w->xos_glo.ns = 1;
    w->current_pipeline = 1;
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "p1");
    // The third count is the room for background vertices, the fourth for background elements.
    const std::int32_t counts[4] = {4, 4, 4, 2};
    xotms_alloc_boundary_arrays(w, counts);
    ASSERT_EQ(status(), 0) << w->error.text;
    xoqms_msh &m = w->msh;
    const double corner[5][3] = {{0, 0, 0}, {0, 0, 1}, {100, 0, 1}, {100, 100, 2}, {0, 100, 2}};
    for (int i = 1; i <= 4; ++i) {
      xotms_bg_vertex &b = m.bvx[i];
      b = {};
      b.u = corner[i][0], b.v = corner[i][1];
      // An isotropic size h is held as the metric 1/h², so size 2 gives 0.25; m12 stays 0 from the
      // reset above.
      b.m11 = b.m22 = 1 / (corner[i][2] * corner[i][2]);
      b.extra[0] = corner[i][2];
    }
    m.bsx[1] = {}, m.bsx[2] = {};
    const int v1[3] = {1, 2, 3}, v2[3] = {1, 3, 4};
    for (int k = 0; k < 3; ++k) m.bsx[1].vertices[k] = v1[k], m.bsx[2].vertices[k] = v2[k];
    // Side i is the edge opposite vertices[i]: the diagonal is side 1 of triangle 1 and side 2 of
    // triangle 2. The two links must mirror each other; a neighbour of 0 means the outer border.
    m.bsx[1].neighbours[1] = 2, m.bsx[1].neighbour_sides[1] = 2;
    m.bsx[2].neighbours[2] = 1, m.bsx[2].neighbour_sides[2] = 1;
    m.bsx[1].ref = m.bsx[2].ref = 1;
    m.bnt = 2, m.bnv = 4, m.bnsd = 1;
    m.adapt_index = 1, m.insert_copy = 1;
    w->xo2d.bg = 1;
    w->xo2d.maxs = 50;
  }
  // bg is the background triangle already known for the vertex; with 0 the sampling fills it in,
  // as B shows below.
  xotms_vertex point(double u, double v, int bg = 0) {
    xotms_vertex p{};
    p.u = u, p.v = v, p.m11 = p.m22 = 1, p.h = 1, p.bg_simplex = bg;
    return p;
  }
};

TEST_F(PatchBackground, SamplesAtTheCrossedBackgroundEdges) {
  xoqms_msh &m = w->msh;
  // A lies in triangle 2 and B in triangle 1. The segment meets the diagonal at (50, 50), so t =
  // (50 - 10) / 80 = 0.5.
  xotms_vertex A = point(10, 50, 2), B = point(90, 50);
  xotms_sample_edge_metrics(w, &A, &B);
  // tabm_last is the index of the last sample, not their number: 2 means three samples.
  ASSERT_EQ(m.tabm_last, 2);
  EXPECT_EQ(m.tabm[0].t, 0);
  EXPECT_DOUBLE_EQ(m.tabm[1].t, 0.5);
  EXPECT_NEAR(m.tabm[1].m11, 1 / 2.25, 1e-12);  // size 1.5 halfway along the diagonal
  EXPECT_EQ(m.tabm[2].t, 1);
  EXPECT_EQ(B.bg_simplex, 1);
  // Both ends in one triangle: the two ends only.
  xotms_vertex C = point(20, 60);
  xotms_sample_edge_metrics(w, &A, &C);
  EXPECT_EQ(m.tabm_last, 1);
  EXPECT_EQ(C.bg_simplex, 2);
  // Outside the background domain nothing is recorded.
  m.bsx[1].ref = m.bsx[2].ref = 0;
  xotms_sample_edge_metrics(w, &A, &B);
  // Both values are left from the calls before: 1 from the segment A-C, and B's triangle from the
  // first one. A recorded A-B would give 2 again, so the order of the calls matters.
  EXPECT_EQ(m.tabm_last, 1);
  EXPECT_EQ(B.bg_simplex, 1);
}

TEST_F(PatchBackground, LookupInterpolatesTheBackgroundMetric) {
  const double P[2] = {75, 25};
  // t goes in as the triangle to start from and comes back as the one found, 0 when the point is
  // outside. P has weights 0.25, 0.5 and 0.25 in triangle 1, hence the size 0.25 + 0.5 + 0.25 * 2
  // = 1.25.
  int t = 2;
  xotms_edge_point out{0, 0, 0, 0, 9};
  xotms_background_size_at(w, P, &t, &out);
  EXPECT_EQ(t, 1);
  EXPECT_NEAR(out.m11, 1 / 1.5625, 1e-12);  // size 1.25
  EXPECT_EQ(out.h, 9);                       // sizes only when asked point by point
  const double outside[2] = {150, 50};
  t = 1;
  xotms_background_size_at(w, outside, &t, &out);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(xotms_background_grid_start_checked(w, -5, 10), 0);
}

TEST_F(PatchBackground, SegmentCrossings) {
  struct Case {
    double A[2], B[2], P[2], Q[2];
    double t, w;
  };
  // t runs along AB and w along PQ. For the collinear pairs the common point farthest from A is
  // expected: with PQ from 2 to 6 that is Q, so t = 0.6 and w = 1.
  const Case cases[] = {
      {{0, 0}, {10, 0}, {10, 0}, {10, 10}, 1, 0},      // touching at an end
      {{0, 0}, {10, 0}, {5, -5}, {5, 5}, 0.5, 0.5},    // crossing
      {{0, 0}, {10, 0}, {0, 1}, {10, 1}, -1, -7},      // parallel
      {{0, 0}, {10, 0}, {5, 0}, {20, 0}, 1, 1 / 3.0},  // collinear, B inside PQ
      {{0, 0}, {10, 0}, {2, 0}, {6, 0}, 0.6, 1},       // collinear, PQ inside AB
  };
  for (const Case &c : cases) {
    // -7 is a marker: the parallel case expects it back, which shows that w is not written there.
    double wv = -7, side = 0;
    const double t = xotms_segment_crossing(c.A, c.B, c.P, c.Q, &wv, &side);
    EXPECT_NEAR(t, c.t, 1e-12) << c.P[0] << " " << c.Q[0];
    EXPECT_NEAR(wv, c.w, 1e-12) << c.P[0] << " " << c.Q[0];
  }
}

// The background operations the driver does not call, on the square with its
// second triangle outside the domain and four box corners after it.
TEST_F(PatchBackground, WalkPointTestNearestVertexAndSegmentDistance) {
  xoqms_msh &m = w->msh;
  // The fixture made room for four background vertices only; the box corners 5 to 8 need these
  // larger arrays before they are stored.
  const std::int32_t counts[4] = {4, 4, 8, 2};
  xotms_alloc_boundary_arrays(w, counts);
  ASSERT_EQ(status(), 0) << w->error.text;
  const double x[9][2] = {{0, 0}, {0, 0}, {100, 0}, {100, 100}, {0, 100}, {-900, -900}, {900, -900}, {900, 900}, {-900, 900}};
  for (int i = 1; i <= 8; ++i) m.bvx[i] = {}, m.bvx[i].u = x[i][0], m.bvx[i].v = x[i][1];
  m.bsx[1] = {}, m.bsx[2] = {};
  int count = 0;
  xotms_add_background_triangle(w, &count, 1, 2, 3, 1);
  // A triangle outside the domain takes over the links of its vertices, so 1, 3 and 4 point to
  // triangle 2 and only vertex 2 still points to triangle 1. The nearest-vertex search below
  // depends on this.
  xotms_add_background_triangle(w, &count, 1, 3, 4, 0);
  m.bsx[1].neighbours[1] = 2, m.bsx[1].neighbour_sides[1] = 2;
  m.bsx[2].neighbours[2] = 1, m.bsx[2].neighbour_sides[2] = 1;
  m.bnt = 2, m.bnv = 8, m.bnsd = 1;

  const long long walks = m.locate_count;
  const double left[2] = {10, 50}, off[2] = {200, 50};
  // The walk crosses the diagonal into triangle 2 although its reference is 0; only leaving the
  // mesh gives 0.
  int T = 1;
  xotms_walk_background(w, left, &T);
  EXPECT_EQ(T, 2);
  T = 2;
  xotms_walk_background(w, off, &T);
  EXPECT_EQ(T, 0);
  EXPECT_EQ(m.locate_count, walks + 2);

  // The border counts as inside: (50, 0) is on an edge and (100, 100) is a corner.
  const std::pair<std::array<double, 2>, int> inside[] = {
      {{50, 0}, 1}, {{100, 100}, 1}, {{90, 10}, 1}, {{10, 50}, 0}};
  for (const auto &[p, in] : inside) EXPECT_EQ(xotms_point_in_background_triangle(w, p.data(), 1), in) << p[0];

  // Vertex 2 belongs to the domain's triangle only: never the nearest.
  const double near2[2] = {90, 5}, near3[2] = {60, 95};
  // Vertex 2 is closest to (90, 5) but is passed over; of the others, vertex 1 at squared distance
  // 8125 beats vertex 3 at 9125.
  EXPECT_EQ(xotms_nearest_background_vertex(w, near2), 1);
  EXPECT_EQ(xotms_nearest_background_vertex(w, near3), 3);
  // The last four vertices are taken as the box corners and left out, so with bnv = 4 no candidate
  // remains and the result is 0.
  m.bnv = 4;
  EXPECT_EQ(xotms_nearest_background_vertex(w, near3), 0);

  // Distances are squared and measured to the segment, not to its line: (-30, 40) lies before
  // vertex 1, giving 900 + 1600 = 2500, where the line alone would give 1600.
  const std::pair<std::array<double, 2>, double> distances[] = {
      {{50, 10}, 100}, {{-30, 40}, 2500}, {{130, -40}, 2500}};
  for (const auto &[p, d2] : distances)
    EXPECT_DOUBLE_EQ(xotms_distance2_to_background_segment(w, 1, 2, p.data()), d2) << p[0];
}

}  // namespace
}  // namespace xotms_test
