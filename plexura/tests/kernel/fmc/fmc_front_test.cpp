// Face mesher core generation, piece by piece: lengths in the size field,
// ideal points, the proximity grid, the passes of the front and the seam
// chains of periodic faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/fmc_faces.h"
#include "plexura/tests/fmc_fixture.h"
#include "quorvane/context.h"

namespace {

using fmc_test::Domain;
using fmc_test::Face;
using fmc_test::Point;

// Holds one record and its front, so that a test can call a single step of the generation on a
// state it has set up itself.
class FmcFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override {
    // The front ends before its record is deleted, and the context goes last. A test that ends the
    // generation itself must reset front to null, or this would pass on a dead pointer.
    if (r) pxr_fmc_generation_end(r, front);
    pxr_fmc_delete(r);
    quorvane_context_delete(context);
  }
  // The face's record up to its first front.
  void start(const Domain &d, const std::vector<int> &ids) {
    int status = 0;
    r = fmc_test::prepare_domain(context, face, d, ids, &status);
    ASSERT_EQ(status, 0);
    // Builds the front as well, so the tests can go straight to grid, cursor, search and stacks.
    ASSERT_EQ(pxr_fmc_generation_start(r, &front), 0);
  }
  void start(const std::vector<Point> &loop) {
    Domain d;
    d.loop(loop);
    // Each point gets an id of its own, so no two boundary points count as one seam point.
    std::vector<int> ids;
    for (size_t i = 0; i < d.points.size(); ++i) ids.push_back(static_cast<int>(i) + 1);
    start(d, ids);
  }
  // Vertex of the raw point's position in the boundary (0-based) in the record.
  static int boundary_vertex(int i) { return i + 5; }
  // The inside triangle with the three vertices.
  int triangle_of(int a, int b, int c) {
    // Triangles count from 1, which leaves 0 free to mean none. A slot whose first corner is 0 is
    // not in use and is passed over.
    for (int t = 1; t <= r->triangle_count; ++t) {
      const int *v = r->triangles[t].v;
      auto has = [&](int x) { return v[0] == x || v[1] == x || v[2] == x; };
      if (v[0] != 0 && has(a) && has(b) && has(c)) return t;
    }
    return 0;
  }
  // Appends an edge by hand, bypassing the front's own choice of edges. The array must already
  // have room. The reference points into it, so it holds only while the array stays in place.
  pxr_fmc_front_edge &add_edge(int start_vertex, int end_vertex) {
    pxr_fmc_front_edge &e = front->edges[front->count++];
    e = pxr_fmc_front_edge{};
    e.start = start_vertex;
    e.end = end_vertex;
    return e;
  }

  quorvane_context_t *context = nullptr;
  cad_test::Plane plane = fmc_test::unit_plane();
  // The range reaches beyond the loops most tests draw, from 0 to 3, so a candidate can fall
  // outside a loop and still be within the range.
  Face face{cad_test::plane_surface, &plane, {-1, -1}, {4, 4}, {}};
  pxr_fmc *r = nullptr;
  pxr_fmc_front *front = nullptr;
};

// ---------------------------------------------------------------------------
// Lengths.

struct LengthCase {
  // One segment of the unit plane, measured with the same isotropic size at both ends.
  const char *name;
  double h;
  Point a, b;         // raw (u,v) on the unit plane
  double expected;    // total length
  int samples;        // count, sample 0 included; 0: not checked
};

// A span of 0.5 sizes stays whole, giving just the two end samples, while 0.6 is over the
// threshold and gets a middle sample. At size 0.001 the span is 1000 sizes long, and the smallest
// step has to end the splitting.
TEST_F(FmcFrontTest, SegmentLengthsSplitByTheThresholdAndTheSmallestStep) {
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  const LengthCase cases[] = {
      {"half a size is one sample", 1, {0, 0}, {0.5, 0}, 0.5, 2},
      {"0.6 splits", 1, {0, 0}, {0.6, 0}, 0.6, 3},
      {"long spans stop at the smallest step", 0.001, {0, 0}, {1, 0}, 1000, 0},
  };
  for (const LengthCase &c : cases) {
    SCOPED_TRACE(c.name);
    face.size.h = c.h;
    pxr_fmc_size s{};
    s.s[0] = static_cast<float>(c.h);
    // Marks the size as set; pxr_fmc_size_at leaves this bit clear when it fails.
    s.flags = 1;
    // The record works in scaled and shifted parameters, so raw points go through scale and offset
    // first. On the unit plane the space point equals the raw one.
    const double a[2] = {c.a[0] * r->scale_u + r->offset_u, c.a[1] * r->scale_v + r->offset_v};
    const double b[2] = {c.b[0] * r->scale_u + r->offset_u, c.b[1] * r->scale_v + r->offset_v};
    const double xa[3] = {c.a[0], c.a[1], 0}, xb[3] = {c.b[0], c.b[1], 0};
    pxr_fmc_sampler *sampler = r->samplers[0];
    // Splitting happens only on request, and the call must leave the flag as it found it.
    sampler->flags = kFmcSamplerSplit;
    ASSERT_EQ(pxr_fmc_segment_length(r, a, xa, nullptr, &s, b, xb, nullptr, &s, sampler), 0);
    EXPECT_NEAR(pxr_fmc_sampler_total(sampler), c.expected, 1e-5 * c.expected);
    if (c.samples != 0) {
      EXPECT_EQ(sampler->count, c.samples);
    }
    EXPECT_EQ(sampler->flags, kFmcSamplerSplit) << "the split flag is given back";
    // No span is shorter than the smallest step of the parameter.
    const double step = 0.0005 * std::hypot(b[0] - a[0], b[1] - a[1]);
    // The factor 0.9 leaves slack around the exact limit of 0.0005 of the segment.
    for (int i = 1; i < sampler->count; ++i)
      EXPECT_GE(std::hypot(sampler->points[2 * i] - sampler->points[2 * i - 2],
                           sampler->points[2 * i + 1] - sampler->points[2 * i - 1]),
                step * 0.9);
  }
}

// The ends coincide in space, so their straight distance of 0 would hide the trip around the
// cylinder. One split at half the angle finds the opposite point, 2 away from both ends: (2 + 2) /
// 10 = 0.4. Each half measures 0.2, so no further split follows.
TEST_F(FmcFrontTest, SeamSegmentOfZeroLengthInSpaceSplitsOnce) {
  cad_test::Cylinder cylinder{1};
  face = Face{cad_test::cylinder_surface, &cylinder, {0, 0}, {2 * M_PI, 1}, {}};
  face.size.h = 10;
  Domain d;
  d.loop({{0, 0}, {2 * M_PI, 0}, {2 * M_PI, 1}, {0, 1}});
  start(d, {1, 1, 2, 2});  // vertices 5 and 6 are one point of the cylinder
  // Checks the premise: without coinciding ends the case would test nothing special.
  ASSERT_EQ(r->vertices[5].x, r->vertices[6].x);
  ASSERT_EQ(r->vertices[5].y, r->vertices[6].y);
  pxr_fmc_sampler *sampler = r->samplers[0];
  sampler->flags = kFmcSamplerSplit;
  ASSERT_EQ(pxr_fmc_vertex_segment_length(r, 5, 6, sampler), 0);
  EXPECT_EQ(sampler->count, 3);
  EXPECT_NEAR(pxr_fmc_sampler_total(sampler), 0.4, 1e-6);  // two diameters at size 10
}

// Works for a bare position and fails as soon as a first derivative is asked for. Setting the
// point therefore succeeds, and the failure shows up only in the metric.
int failing_derivatives(const double uv[2], double xyz[3], double du[3], double dv[3], double *, double *, double *,
                        void *) {
  if (du || dv) return 3;
  xyz[0] = uv[0];
  xyz[1] = uv[1];
  xyz[2] = 0;
  return 0;
}

// The call still returns 0. An isotropic size of 2 falls back to 1 / 2² = 0.25 on the diagonal,
// while the anisotropic flag turns the fallback into the huge 1e30.
TEST_F(FmcFrontTest, FailingDerivativesGiveTheFallbackMetrics) {
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  pxr_surface_point *point = pxr_fmc_surface_point_new(r);
  ASSERT_NE(point, nullptr);
  // Changed on a separate point, so the record's own surface point keeps working.
  point->surface_function = failing_derivatives;
  const double uv[2] = {1, 1};
  ASSERT_EQ(pxr_surface_point_set_uv(point, uv), 0);
  pxr_fmc_size size{};
  size.s[0] = 2;
  size.flags = 1;
  pxr_fmc_uv_metric m{};
  ASSERT_EQ(pxr_fmc_uv_metric_from_size(r, point, &size, &m), 0);
  EXPECT_FLOAT_EQ(m.m11, 0.25f);
  EXPECT_FLOAT_EQ(m.m12, 0);
  EXPECT_FLOAT_EQ(m.m22, 0.25f);
  r->flags |= kFmcAnisotropic;
  ASSERT_EQ(pxr_fmc_uv_metric_from_size(r, point, &size, &m), 0);
  EXPECT_FLOAT_EQ(m.m11, 1e30f);
  EXPECT_FLOAT_EQ(m.m22, 1e30f);
  r->flags &= static_cast<unsigned char>(~kFmcAnisotropic);
  pxr_surface_point_free(point);
}

// Reports success with a size of 0, so the caller can notice the trouble only from the value.
int bad_size(void *, double *out, void *) {
  out[0] = 0;
  return 0;
}

// A size of 0 and a missing size function must both come back as -1, the first with the valid bit
// left clear.
TEST_F(FmcFrontTest, SizeThatMeasuresNothingIsAFailure) {
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  r->size = bad_size;
  const double uv[2] = {5000, 5000};
  pxr_fmc_size size{};
  EXPECT_EQ(pxr_fmc_size_at(r, r->surface_point, uv, nullptr, &size), -1);
  EXPECT_EQ(size.flags & 1, 0);
  r->size = nullptr;
  EXPECT_EQ(pxr_fmc_size_at(r, r->surface_point, uv, nullptr, &size), -1);
}

// ---------------------------------------------------------------------------
// Ideal points.

TEST(FmcApexTest, ClosedFormApexAndItsNormalFallback) {
  // skew has the determinant 1 * 1 - 1 * 1 = 0 and so cannot be inverted. flat measures along the
  // edge but gives no length across it.
  const pxr_fmc_uv_metric unit{1, 0, 1, 1}, flat{1, 0, 0, 1}, none{0, 0, 0, 1}, skew{1, 1, 1, 1};
  const double a[2] = {0, 0}, b[2] = {2, 0};
  // The edge runs from (0, 0) to (2, 0), so left means positive v. With equal metrics the height
  // is 2 * 0.866 = 1.732. In the fallback each end adds half of a height of 0.866, so one silent
  // end leaves 0.433 and two leave the middle of the edge.
  struct {
    const char *name;
    pxr_fmc_uv_metric m1, m2;
    double u, v;
  } cases[] = {
      {"equal metrics: equilateral, on the left", unit, unit, 1, std::sqrt(3.0)},
      {"singular metric: along the normal", skew, unit, 1, 0.86602540378},
      {"no length along the normal: that end adds nothing", flat, unit, 1, 0.5 * 0.86602540378},
      {"no metric at all: the edge's middle", none, none, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    double p[2];
    pxr_fmc_metric_apex(a, c.m1, b, c.m2, p);
    EXPECT_NEAR(p[0], c.u, 1e-9);
    EXPECT_NEAR(p[1], c.v, 1e-9);
  }
}

// Finds the point one unit of length from the start, beyond the last sample or between two of
// them. The samplers are filled by hand; the (u,v) variant reads uv_lengths and the surface
// variant reads lengths.
TEST(FmcApexTest, UnitPointAlongASampledSide) {
  pxr_fmc_sampler *s = pxr_fmc_sampler_new(nullptr);
  ASSERT_NE(s, nullptr);
  const double start[2] = {0, 0}, current[2] = {1, 2};
  double out[2];
  // Total 0.5: the unit point lies twice as far.
  s->count = 2;
  s->points[2] = 1;
  s->points[3] = 2;
  s->uv_lengths[1] = 0.5f;
  pxr_fmc_unit_point_uv(s, start, current, out);
  EXPECT_DOUBLE_EQ(out[0], 2);
  EXPECT_DOUBLE_EQ(out[1], 4);
  // Total 2 over two samples: the point where the cumulative length is 1.
  s->count = 3;
  s->points[2] = 1;
  s->points[3] = 0;
  s->points[4] = 3;
  s->points[5] = 0;
  // The lengths are cumulative. Length 1 lies (1 - 0.5) / (2 - 0.5) = 1/3 of the way from u = 1 to
  // u = 3, at u = 1.667.
  s->lengths[1] = 0.5f;
  s->lengths[2] = 2.0f;
  pxr_fmc_unit_point_surface(s, start, current, out);
  EXPECT_DOUBLE_EQ(out[0], 1 + 2 * (0.5 / 1.5));
  EXPECT_DOUBLE_EQ(out[1], 0);
  pxr_fmc_sampler_free(s);
}

TEST_F(FmcFrontTest, ApexClosesAtRootTwoUnlessASizeBoundIsSet) {
  // Sides 1.3 from the start and 1.35 from the end at size 1.
  const double x = std::sqrt(1.35 * 1.35 - 1.3 * 1.3);
  // x is about 0.364, which puts the apex (0, 1.3) at 1.3 from the start and 1.35 from the end.
  // Both are under the square root of 2, so the edge may close on it.
  face.size.h = 1;
  start({{0, 0}, {x, 0}, {0, 1.3}});
  pxr_fmc_front_edge e{};
  e.start = boundary_vertex(0);
  e.end = boundary_vertex(1);
  e.ahead = triangle_of(5, 6, 7);
  ASSERT_NE(e.ahead, 0);
  pxr_fmc_size s1, s2;
  ASSERT_EQ(pxr_fmc_vertex_size(r, e.start, &s1), 0);
  ASSERT_EQ(pxr_fmc_vertex_size(r, e.end, &s2), 0);
  int apex = 0;
  EXPECT_TRUE(pxr_fmc_close_on_apex(r, &e, &s1, &s2, &apex));
  EXPECT_EQ(apex, 7);
  // 10 is far above both sides. That the answer changes all the same shows that the mere presence
  // of a bound makes the test stricter.
  r->max_size = 10;
  EXPECT_FALSE(pxr_fmc_close_on_apex(r, &e, &s1, &s2, &apex));
  // Taken back first, so that the chordal tolerance alone is seen to have the same effect.
  r->max_size = 0;
  r->chordal_tolerance = 0.1;
  EXPECT_FALSE(pxr_fmc_close_on_apex(r, &e, &s1, &s2, &apex));
}

TEST_F(FmcFrontTest, PlacementBringsBothSidesToUnitLength) {
  face.size.h = 0.25;
  start({{0, 0}, {0.25, 0}, {1, 0}, {1, 1}, {0, 1}});  // no vertex near the first side's apex
  // The flag is added in the second round and never removed, so the plain correction has to come
  // first.
  for (bool tight : {false, true}) {
    SCOPED_TRACE(tight ? "surface correction" : "(u,v) correction");
    if (tight) r->flags |= kFmcTightUv;
    pxr_fmc_front_edge e{};
    e.start = boundary_vertex(0);
    e.end = boundary_vertex(1);
    ASSERT_EQ(pxr_fmc_edge_side_triangle(r, e.start, e.end, &e.ahead), 0);
    int placed = 0;
    ASSERT_EQ(pxr_fmc_place_candidate(r, &e, &placed), 0);
    ASSERT_EQ(placed, 1);
    EXPECT_EQ(e.flags & kFmcFrontOnApex, 0);
    // On a plane both corrections agree: an equilateral apex at size 0.25.
    const double u = (e.candidate_uv[0] - r->offset_u) / r->scale_u;
    const double v = (e.candidate_uv[1] - r->offset_v) / r->scale_v;
    // The tolerance is 1 percent of the size: the correction is iterative, not exact.
    EXPECT_NEAR(std::hypot(u - 0, v - 0), 0.25, 0.0025);
    EXPECT_NEAR(std::hypot(u - 0.25, v - 0), 0.25, 0.0025);
    // The mirrored point below the edge has the same two distances; the sign picks the inner one.
    EXPECT_GT(v, 0);
    EXPECT_NEAR(e.candidate_xyz[0], u, 1e-12);
  }
}

// Dropping an edge is a normal outcome, told by placed = 0 with status 0. A nonzero status would
// mean an error.
TEST_F(FmcFrontTest, CandidateOutsideTheParametricRangeDropsTheEdge) {
  face.size.h = 0.25;
  start({{0, 0}, {0.25, 0}, {1, 0}, {1, 1}, {0, 1}});  // no vertex near the first side's apex
  pxr_fmc_front_edge e{};
  e.start = boundary_vertex(0);
  e.end = boundary_vertex(1);
  ASSERT_EQ(pxr_fmc_edge_side_triangle(r, e.start, e.end, &e.ahead), 0);
  // The apex lies at v = 0.2165: a range ending at v = 0.1 leaves it out.
  r->range_max[1] = 0.1 * r->scale_v + r->offset_v;
  int placed = 0;
  ASSERT_EQ(pxr_fmc_place_candidate(r, &e, &placed), 0);
  EXPECT_EQ(placed, 0);
}

// A plane squeezed twenty times across v below v = 0.2: y = 0.05 v there,
// then y = 0.01 + (v - 0.2).
int squeezed_plane(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3], double duv[3],
                   double dvv[3], void *) {
  // Below the break the derivative across v is 0.05, so one unit in space takes 1 / 0.05 = 20 in
  // v. The two pieces meet at y = 0.01, which keeps the surface continuous.
  const bool low = uv[1] < 0.2;
  const double y = low ? 0.05 * uv[1] : 0.01 + (uv[1] - 0.2), dy = low ? 0.05 : 1;
  const double p[3] = {uv[0], y, 0}, pu[3] = {1, 0, 0}, pv[3] = {0, dy, 0}, zero[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    // Callers may pass null for what they do not need, so each output is tested on its own.
    if (xyz) xyz[k] = p[k];
    if (du) du[k] = pu[k];
    if (dv) dv[k] = pv[k];
    if (duu) duu[k] = zero[k];
    if (duv) duv[k] = zero[k];
    if (dvv) dvv[k] = zero[k];
  }
  return 0;
}

TEST_F(FmcFrontTest, ApexGuessedOutsideTheBoxIsCorrectedFromInside) {
  // The ends' metrics say a unit across v is 20 parameter units: the closed-
  // form apex lands far beyond the box, though the true one lies inside.
  face = Face{squeezed_plane, nullptr, {-1, -1}, {4, 4}, {}};
  // The ends see only the squeezed zone and put the apex near v = 0.866 * 20 = 17.3. At y = 0.866
  // it truly lies at v = 0.2 + 0.856 = 1.056, well inside the loop, which ends at v = 3.
  face.size.h = 1;
  start({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}, {0, 3}});
  pxr_fmc_front_edge e{};
  e.start = boundary_vertex(1);
  e.end = boundary_vertex(2);
  ASSERT_EQ(pxr_fmc_edge_side_triangle(r, e.start, e.end, &e.ahead), 0);
  pxr_fmc_uv_metric m1, m2;
  ASSERT_EQ(pxr_fmc_vertex_uv_metric(r, e.start, &m1), 0);
  ASSERT_EQ(pxr_fmc_vertex_uv_metric(r, e.end, &m2), 0);
  double guess[2];
  pxr_fmc_metric_apex(pxr_fmc_uv(r, e.start), m1, pxr_fmc_uv(r, e.end), m2, guess);
  // Without this the test could pass on a first guess that needed no correction.
  ASSERT_FALSE(pxr_fmc_in_domain(r, guess));
  int placed = 0;
  ASSERT_EQ(pxr_fmc_place_candidate(r, &e, &placed), 0);
  ASSERT_EQ(placed, 1);
  // Both new sides of unit length in space, the apex on the face.
  const double *xyz = e.candidate_xyz;
  // The edge runs from (1, 0) to (2, 0), so these are the apex's distances to its two ends.
  EXPECT_NEAR(std::hypot(xyz[0] - 1, xyz[1]), 1, 0.02);
  EXPECT_NEAR(std::hypot(xyz[0] - 2, xyz[1]), 1, 0.02);
  EXPECT_TRUE(pxr_fmc_in_domain(r, e.candidate_uv));
}

// ---------------------------------------------------------------------------
// Proximity grid.

TEST(FmcGridTest, CellsCountsAndGrowth) {
  // At a mean edge of 1 the width 1.5 is rounded up to 2 columns of 0.75, while the height 30
  // gives 30 rows.
  const double lo[2] = {0, 0}, narrow[2] = {1.5, 30};
  pxr_fmc_bucket_grid *g = pxr_fmc_bucket_grid_new(lo, narrow, 100, nullptr, 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cells.frame().n[0], 2);
  EXPECT_EQ(g->cells.frame().n[1], 30);
  EXPECT_DOUBLE_EQ(g->cells.frame().step[0], 0.75);
  const double p[2] = {1, 1};
  // Filling up to the capacity must not grow the storage; the next entry does. The second row
  // carries on from where the first stopped. All entries use one point, so a single cell has to
  // hold them all.
  struct {
    std::size_t from, to;
  } growth[] = {{100, 121}, {121, 145}};
  for (const auto &c : growth) {
    while (g->cells.entry_count() < c.from) ASSERT_EQ(pxr_fmc_bucket_grid_add(g, p, int(g->cells.entry_count()) + 1), 0);
    EXPECT_EQ(g->cells.capacity(), c.from);
    ASSERT_EQ(pxr_fmc_bucket_grid_add(g, p, int(g->cells.entry_count()) + 1), 0);
    EXPECT_EQ(g->cells.capacity(), c.to);
  }
  pxr_fmc_bucket_grid_delete(g);
  // A second starting capacity, 200, which entry 201 raises to 240.
  g = pxr_fmc_bucket_grid_new(lo, narrow, 200, nullptr, 1);
  ASSERT_NE(g, nullptr);
  while (g->cells.entry_count() <= 200) ASSERT_EQ(pxr_fmc_bucket_grid_add(g, p, int(g->cells.entry_count()) + 1), 0);
  EXPECT_EQ(g->cells.capacity(), 240u);
  pxr_fmc_bucket_grid_delete(g);
  // No cell size can be derived from a mean edge of 0, so the grid is refused.
  EXPECT_EQ(pxr_fmc_bucket_grid_new(lo, narrow, 10, nullptr, 0), nullptr);
}

// The number of cells is tied to the expected entries, not to the mean edge alone: here at most
// 200 for the 50 asked for.
TEST(FmcGridTest, GradedBoundaryAndZeroBoxStayBounded) {
  const double lo[2] = {0, 0}, hi[2] = {10000, 10000};
  // A mean edge of 1e-6 over the whole square would ask for 1e20 cells.
  pxr_fmc_bucket_grid *g = pxr_fmc_bucket_grid_new(lo, hi, 50, nullptr, 1e-6);
  ASSERT_NE(g, nullptr);
  // Widened before the multiplication, so a grid that did grow out of hand fails the check instead
  // of overflowing int.
  EXPECT_LE(static_cast<long long>(g->cells.frame().n[0]) * g->cells.frame().n[1], 200);
  EXPECT_EQ(g->cells.frame().cell_count(), std::size_t(g->cells.frame().n[0]) * g->cells.frame().n[1]);
  pxr_fmc_bucket_grid_delete(g);
  // Both corners are the same point. The step falls back to 1, as a step of 0 could not be used to
  // find a cell.
  g = pxr_fmc_bucket_grid_new(lo, lo, 50, nullptr, 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cells.frame().step[0], 1);
  EXPECT_EQ(g->cells.frame().step[1], 1);
  // Points outside the box are clamped to the border cells: -5 to the first column, 1e9 to the
  // last row, which is row 1.
  const double far[2] = {-5, 1e9};
  int column = -1, row = -1;
  pxr_fmc_bucket_grid_cell(g, far, &column, &row);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row, 1);
  pxr_fmc_bucket_grid_delete(g);
}

// Removal searches the cell of the vertex's present (u,v). A vertex must therefore be taken out
// before it is moved, or its entry stays behind in the old cell.
TEST_F(FmcFrontTest, RemovalTouchesOnlyTheVertexAtItsCurrentCell) {
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  pxr_fmc_bucket_grid *g = front->grid;
  const std::size_t entries = g->cells.entry_count();
  // The first entry of each cell's chain, which is enough to see an unlinking in a grid this
  // sparse.
  auto heads_of = [&] {
    std::vector<int> heads;
    for (std::size_t c = 0; c < g->cells.frame().cell_count(); ++c) heads.push_back(g->cells.first(c));
    return heads;
  };
  const std::vector<int> heads = heads_of();
  pxr_fmc_bucket_grid_remove(g, 3);  // a box corner: never added
  EXPECT_EQ(heads_of(), heads);
  // Moved to another cell since: nothing happens.
  const double saved = r->vertices[5].u;
  r->vertices[5].u = r->box_max[0];
  pxr_fmc_bucket_grid_remove(g, 5);
  EXPECT_EQ(heads_of(), heads);
  r->vertices[5].u = saved;
  pxr_fmc_bucket_grid_remove(g, 5);
  EXPECT_NE(heads_of(), heads);
  // Removal unlinks the entry but does not lower the count.
  EXPECT_EQ(g->cells.entry_count(), entries);
}

// The cursor must begin at the seed's own cell and then cover exactly the cells that the box
// touches. The loop below gets the same answer by testing all vertices from 5 on.
TEST_F(FmcFrontTest, CursorWalksTheSeedCellThenRingsInsideTheBox) {
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  pxr_fmc_bucket_grid *g = front->grid;
  const int seed = boundary_vertex(2);  // the corner (3, 3)
  const double *p = pxr_fmc_uv(r, seed);
  const double *cell = g->cells.frame().step;
  // Three cells to the left, below and right, and none above. The seed is a corner of the
  // boundary, so part of the box may reach past the grid and be clamped.
  const double lo[2] = {p[0] - 3 * cell[0], p[1] - 3 * cell[1]}, hi[2] = {p[0] + 3 * cell[0], p[1]};
  pxr_fmc_bucket_cursor_start(front->cursor, p, lo, hi);
  std::vector<int> seen;
  while (pxr_fmc_bucket_cursor_next(front->cursor) != 0) seen.push_back(pxr_fmc_bucket_cursor_vertex(front->cursor));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), seed);
  // Every vertex whose cell lies in the clamped box, and only those.
  int lc, lr, hc, hr;
  pxr_fmc_bucket_grid_cell(g, lo, &lc, &lr);
  pxr_fmc_bucket_grid_cell(g, hi, &hc, &hr);
  for (int v = 5; v <= r->vertex_count; ++v) {
    int c, w;
    pxr_fmc_bucket_grid_cell(g, pxr_fmc_uv(r, v), &c, &w);
    const bool inside = c >= lc && c <= hc && w >= lr && w <= hr;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), v) > 0, inside)
        << "vertex " << v;
  }
}

// The counter in the size field shows how much work a search did, since judging a distance can
// need a size evaluation.
TEST_F(FmcFrontTest, CellSearchStopsInTheQueryCellOrInItsBlock) {
  face.size.h = 0.5;
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  const int v = boundary_vertex(0);
  pxr_fmc_size size;
  ASSERT_EQ(pxr_fmc_vertex_size(r, v, &size), 0);
  const int calls = face.size.calls;
  // At the vertex: found there, nothing else evaluated.
  pxr_fmc_cell_search_start(front->search, pxr_fmc_uv(r, v), &r->vertices[v].x, &size, 0.6);
  EXPECT_EQ(pxr_fmc_cell_search_run(front->search), v);
  EXPECT_EQ(face.size.calls, calls);
  // Far from every vertex and with a tiny limit: the 3 x 3 block only.
  const double middle[2] = {(r->box_min[0] + r->box_max[0]) / 2, (r->box_min[1] + r->box_max[1]) / 2};
  const double xyz[3] = {1.5, 1.5, 0};
  pxr_fmc_cell_search_start(front->search, middle, xyz, &size, 1e-3);
  EXPECT_EQ(pxr_fmc_cell_search_run(front->search), 0);
  // At most one evaluation for each of the 3 x 3 cells: with a limit of 1e-3 the search may not
  // spread further.
  EXPECT_LE(face.size.calls - calls, 9);
  // Within a wide limit the search spreads and finds a vertex.
  pxr_fmc_cell_search_start(front->search, middle, xyz, &size, 5);
  EXPECT_GT(pxr_fmc_cell_search_run(front->search), 0);
}

// ---------------------------------------------------------------------------
// Passes.

TEST_F(FmcFrontTest, SecondCandidateWithinMergeLengthMergesWithTheFirst) {
  // At size 0.5 the gap between the candidates counts as 0.45 units, close enough to share a
  // vertex. The first one becomes a new vertex, and the second must then find it although it is
  // not inserted yet.
  face.size.h = 0.5;
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  const Point at[2] = {{1.5, 1.5}, {1.7, 1.6}};  // 0.22 apart: 0.45 at size 0.5
  for (const Point &p : at) {
    // Both edges have the same ends; just their candidates matter here. Size, metric and space
    // point are filled in as the placement step would leave them.
    pxr_fmc_front_edge &e = add_edge(boundary_vertex(0), boundary_vertex(1));
    e.candidate_uv[0] = p[0] * r->scale_u + r->offset_u;
    e.candidate_uv[1] = p[1] * r->scale_v + r->offset_v;
    ASSERT_EQ(pxr_fmc_size_at(r, r->surface_point, e.candidate_uv, &e.candidate_uv_metric, &e.candidate_size), 0);
    ASSERT_EQ(pxr_surface_point_get_xyz(r->surface_point, e.candidate_xyz), 0);
  }
  const int before = r->vertex_count;
  ASSERT_EQ(pxr_fmc_resolve_candidates(front), 0);
  EXPECT_EQ(r->vertex_count, before + 1);
  EXPECT_EQ(front->edges[0].vertex, before + 1);
  EXPECT_EQ(front->edges[0].flags & kFmcFrontMerged, 0);
  EXPECT_EQ(front->edges[1].vertex, before + 1);
  EXPECT_NE(front->edges[1].flags & kFmcFrontMerged, 0);
  // The new vertex goes in; the merged edge needs no insertion.
  int inserted = 0, failed = 0;
  ASSERT_EQ(pxr_fmc_insert_candidates(front, &inserted, &failed), 0);
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(failed, 0);
  EXPECT_NE(r->vertices[before + 1].flags & kFmcVertexInserted, 0);
  EXPECT_TRUE(fmc_test::valid(r));
}

// An inside vertex at the middle of the start's square, inserted.
int insert_middle(pxr_fmc *r, pxr_fmc_front *front) {
  // Returns 0 on failure, which cannot be mistaken for a vertex because they count from 1. Room is
  // reserved before the count goes up.
  if (pxr_fmc_reserve(r, 1, 0) != 0) return 0;
  const int middle = ++r->vertex_count;
  r->vertices[middle] = pxr_fmc_vertex{};
  r->vertices[middle].u = (r->box_min[0] + r->box_max[0]) / 2;
  r->vertices[middle].v = (r->box_min[1] + r->box_max[1]) / 2;
  int inserted = 0;
  if (pxr_fmc_front_insert(front, middle, r->vertices[5].triangle, 1e-4, &inserted) != 0 || !inserted) return 0;
  // Its point, size and metric where it stands, and its place in the grid.
  const double uv[2] = {r->vertices[middle].u, r->vertices[middle].v};
  // Filed in the grid only after the move has succeeded, so that the entry matches the final
  // position.
  if (pxr_fmc_move_vertex(r, middle, uv) != 0 || pxr_fmc_bucket_grid_add(front->grid, uv, middle) != 0) return 0;
  return middle;
}

TEST_F(FmcFrontTest, MergeFarBeyondTheSizeBoundMovesTheVertexHalfway) {
  face.size.h = 0.5;
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  const int middle = insert_middle(r, front);
  ASSERT_NE(middle, 0);
  // The bound and its square are separate fields and must be set together. Here both are 1.
  r->max_size = 1;
  r->max_size2 = 1;
  pxr_fmc_front_edge &e = add_edge(5, 6);
  // The candidate sits exactly on the middle vertex, so the edge merges with that one. From the
  // start (0, 0) it is 1.5 * 1.414 = 2.12 away, more than twice the bound.
  std::copy(pxr_fmc_uv(r, middle), pxr_fmc_uv(r, middle) + 2, e.candidate_uv);
  std::copy(&r->vertices[middle].x, &r->vertices[middle].x + 3, e.candidate_xyz);
  ASSERT_EQ(pxr_fmc_vertex_uv_metric(r, middle, &e.candidate_uv_metric), 0);
  ASSERT_EQ(pxr_fmc_vertex_size(r, middle, &e.candidate_size), 0);
  // Taken before the merge, since afterwards the vertex no longer tells where it was filed.
  int old_column, old_row;
  pxr_fmc_bucket_grid_cell(front->grid, pxr_fmc_uv(r, middle), &old_column, &old_row);
  ASSERT_EQ(pxr_fmc_resolve_candidates(front), 0);
  EXPECT_EQ(e.vertex, middle);
  EXPECT_NE(e.flags & kFmcFrontMerged, 0);
  // Halfway to the start, 2.1 away in space: on the diagonal at (0.75, 0.75).
  EXPECT_NEAR(r->vertices[middle].x, 0.75, 1e-9);
  EXPECT_NEAR(r->vertices[middle].y, 0.75, 1e-9);
  EXPECT_TRUE(fmc_test::valid(r));
  // Walks the chain of one cell. The move has to take the vertex out of its old cell and file it
  // in the new one; a stale entry would mislead later proximity searches.
  auto listed = [&](int column, int row) {
    const qv::bucket_grid<2> &g = front->grid->cells;
    const int c[2] = {column, row};
    for (int x = g.first(g.frame().index(c)); x != 0; x = g.next(x))
      if (g.item(x) == middle) return true;
    return false;
  };
  int column, row;
  pxr_fmc_bucket_grid_cell(front->grid, pxr_fmc_uv(r, middle), &column, &row);
  EXPECT_TRUE(listed(column, row));
  EXPECT_FALSE(listed(old_column, old_row));
  // The caller's vertices stay where they are, whatever the bound.
  pxr_fmc_front_edge &f = add_edge(6, 7);
  std::copy(pxr_fmc_uv(r, 8), pxr_fmc_uv(r, 8) + 2, f.candidate_uv);
  std::copy(&r->vertices[8].x, &r->vertices[8].x + 3, f.candidate_xyz);
  ASSERT_EQ(pxr_fmc_vertex_uv_metric(r, 8, &f.candidate_uv_metric), 0);
  ASSERT_EQ(pxr_fmc_vertex_size(r, 8, &f.candidate_size), 0);
  const pxr_fmc_vertex before = r->vertices[8];
  ASSERT_EQ(pxr_fmc_resolve_candidates(front), 0);
  EXPECT_EQ(f.vertex, 8);
  EXPECT_EQ(r->vertices[8].u, before.u);
  EXPECT_EQ(r->vertices[8].v, before.v);
}

// A triangle with a corner equal to one end of its own edge would be flat. The edge is closed
// instead, and no triangle goes to the final stack.
TEST_F(FmcFrontTest, MergeOntoItsOwnEndClosesTheEdge) {
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  pxr_fmc_front_edge &e = add_edge(5, 6);
  e.flags = kFmcFrontMerged;
  e.vertex = 5;
  int open = -1;
  ASSERT_EQ(pxr_fmc_close_front_edges(front, &open), 0);
  EXPECT_EQ(open, 0);
  EXPECT_NE(e.flags & kFmcFrontClosed, 0);
  EXPECT_EQ(front->final_stack->count, 0);
}

TEST_F(FmcFrontTest, LongSideIsKeptUntilItsRetriesAllowIt) {
  face.size.h = 1;
  start({{0, 0}, {1, 0}, {0.5, std::sqrt(1.8 * 1.8 - 0.25)}});
  EXPECT_EQ(front->open_mark, 2);
  EXPECT_EQ(front->final_mark, 3);
  const int t = triangle_of(5, 6, 7);
  ASSERT_NE(t, 0);
  add_edge(5, 6);
  // Retries 0 and 1 keep it; at retries 2 the threshold 2.1213202 takes it.
  for (int retries = 0; retries < 2; ++retries) {
    ASSERT_EQ(pxr_fmc_accept_front(front), 0);
    ASSERT_EQ(front->count, 1);
    EXPECT_EQ(front->edges[0].retries, retries + 1);
    // The flag tells that this pass still altered the front, though no triangle was accepted.
    EXPECT_NE(front->flags & kFmcFrontChanged, 0);
  }
  ASSERT_EQ(pxr_fmc_accept_front(front), 0);
  EXPECT_EQ(front->count, 0);
  // Mark and stack entry go together: an accepted triangle carries the final mark and waits on the
  // stack for its neighbours to be looked at.
  EXPECT_EQ(r->triangle_marks[t], front->final_mark);
  ASSERT_EQ(front->final_stack->count, 1);
  EXPECT_EQ(front->final_stack->items[0], t);
}

// The edge can never be accepted, as no triangle holds both its ends. The limit on retries is what
// keeps such an edge from staying in the front for good.
TEST_F(FmcFrontTest, EdgeWithNoTriangleAheadIsDroppedByTheNinthAcceptance) {
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  ASSERT_EQ(pxr_fmc_reserve(r, 1, 0), 0);
  const int loose = ++r->vertex_count;  // in no triangle
  r->vertices[loose] = pxr_fmc_vertex{};
  add_edge(loose, 5);
  for (int pass = 1; pass <= 8; ++pass) {
    ASSERT_EQ(pxr_fmc_accept_front(front), 0);
    ASSERT_EQ(front->count, 1) << "pass " << pass;
  }
  ASSERT_EQ(pxr_fmc_accept_front(front), 0);
  EXPECT_EQ(front->count, 0);
}

TEST_F(FmcFrontTest, InsertionOfADuplicatePointGivesUpAfterItsAttempts) {
  face.size.h = 0.5;
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  // A candidate on a boundary corner cannot go in at any tolerance.
  ASSERT_EQ(pxr_fmc_reserve(r, 1, 0), 0);
  const int v = ++r->vertex_count;
  r->vertices[v] = r->vertices[6];
  // The copied corner's flags would pass the new vertex off as one of the given ones.
  r->vertices[v].flags = 0;
  pxr_fmc_front_edge &e = add_edge(5, 6);
  e.vertex = v;
  int inserted = -1, failed = -1;
  ASSERT_EQ(pxr_fmc_insert_candidates(front, &inserted, &failed), 0);
  // Failing to insert a point is counted, not returned as an error: the status stays 0 and the
  // triangulation stays valid.
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(failed, 1) << "located, never valid: a failure of the last attempt";
  EXPECT_EQ(e.flags & (kFmcFrontInserted | kFmcFrontAbandoned), 0);
  EXPECT_EQ(r->vertices[v].flags & kFmcVertexInserted, 0);
  EXPECT_TRUE(fmc_test::valid(r));
}

TEST_F(FmcFrontTest, PointHuggingAVertexGoesInAtTheSecondTolerance) {
  face.size.h = 0.5;
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  // An inside vertex first, at the middle.
  ASSERT_EQ(pxr_fmc_reserve(r, 2, 0), 0);
  const int middle = ++r->vertex_count;
  r->vertices[middle] = pxr_fmc_vertex{};
  r->vertices[middle].u = (r->box_min[0] + r->box_max[0]) / 2;
  r->vertices[middle].v = (r->box_min[1] + r->box_max[1]) / 2;
  add_edge(5, 6).vertex = middle;
  int inserted = 0, failed = -1;
  ASSERT_EQ(pxr_fmc_insert_candidates(front, &inserted, &failed), 0);
  ASSERT_EQ(inserted, 1);
  // Drops the first edge, so the counts below concern the second candidate alone.
  front->count = 0;
  // Near it in one of its triangles, towards the centroid: half areas of
  // 5e-5 with the two sides through it, under 1e-4 but over 1e-5.
  const int t = r->vertices[middle].triangle;
  const int *tv = r->triangles[t].v;
  // These pointers stay good when the next vertex is added, because room for both was reserved at
  // the start.
  const double *p0 = pxr_fmc_uv(r, tv[0]), *p1 = pxr_fmc_uv(r, tv[1]), *p2 = pxr_fmc_uv(r, tv[2]);
  const double area = pxr_fmc_half_area(p0, p1, p2);
  const double c[2] = {(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3};
  const double *corner = pxr_fmc_uv(r, middle);
  // Moving from the corner by a fraction s towards the centroid makes each of the two thin
  // triangles s / 3 of the area. Setting s * area / 3 = 5e-5 gives this; an area of 0.5 yields s =
  // 3e-4.
  const double s = 5e-5 * 3 / area;
  const int v = ++r->vertex_count;
  r->vertices[v] = pxr_fmc_vertex{};
  r->vertices[v].u = corner[0] + s * (c[0] - corner[0]);
  r->vertices[v].v = corner[1] + s * (c[1] - corner[1]);
  pxr_fmc_insertion *work = &front->insertion;
  pxr_fmc_insertion_clear(work);
  work->start = t;
  work->point = v;
  int valid = 1;
  // Tries the first tolerance directly, to prove that the point really is refused there and that
  // the later success needs the second one.
  ASSERT_EQ(pxr_fmc_cavity(r, work, 1, &valid, 1e-4f), 0);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(work->status, kFmcInserted) << "located, not valid at 1e-4";
  pxr_fmc_front_edge &e = add_edge(5, 6);
  e.vertex = v;
  ASSERT_EQ(pxr_fmc_insert_candidates(front, &inserted, &failed), 0);
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(failed, 0);
  EXPECT_NE(e.flags & kFmcFrontInserted, 0);
  EXPECT_TRUE(fmc_test::valid(r));
}

TEST_F(FmcFrontTest, FloodAcceptanceSpreadsThroughAFanOfShortTriangles) {
  // Ten is longer than any side or diagonal of this loop, so length never stops the spread.
  face.size.h = 10;  // every side is short
  start({{0, 0}, {1, 0}, {2, 0.5}, {2, 1.5}, {1, 2}, {0, 2}, {-0.5, 1}});
  int inside = 0, first = 0;
  for (int t = 1; t <= r->triangle_count; ++t)
    if (r->triangles[t].v[0] != 0 && r->triangle_marks[t] == front->open_mark) {
      ++inside;
      if (!first) first = t;
    }
  ASSERT_GT(inside, 2);
  // The flood starts from what is on the stack, so the first triangle needs both its mark and its
  // entry.
  r->triangle_marks[first] = static_cast<std::uint16_t>(front->final_mark);
  ASSERT_TRUE(pxr_fmc_stack_push(front->final_stack, first));
  ASSERT_EQ(pxr_fmc_flood_accept(front), 0);
  EXPECT_EQ(front->final_stack->count, inside);
  for (int t = 1; t <= r->triangle_count; ++t)
    if (r->triangles[t].v[0] != 0) {
      // Covers all triangles in use, including those outside the loop, while the stack holds only
      // the ones counted as inside.
      EXPECT_EQ(r->triangle_marks[t], front->final_mark);
    }
}

TEST_F(FmcFrontTest, RecordsThatCannotBeMeshedAreRefused) {
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  pxr_fmc *bare = pxr_fmc_new(context, 3, 0, 3, cad_test::plane_surface, &plane, 0, 0, lo, hi);
  ASSERT_NE(bare, nullptr);
  // Given a working size field, so that the missing edges are the one reason left for the refusal.
  bare->size = fmc_test::constant_size;
  bare->size_data = &face.size;
  EXPECT_EQ(pxr_fmc_generate(bare), -1) << "no constrained edge";
  // The refusal comes before the marks are allocated, so there is nothing to undo.
  EXPECT_EQ(bare->triangle_marks, nullptr);
  pxr_fmc_delete(bare);
  start({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  pxr_fmc_generation_end(r, front);
  front = nullptr;
  r->size = nullptr;
  EXPECT_EQ(pxr_fmc_generate(r), -1) << "no size field";
  EXPECT_EQ(pxr_fmc_optimise(r), -1);
  // Put back before the surface is taken away, so that each call fails for a single reason.
  r->size = fmc_test::constant_size;
  r->surface = nullptr;
  EXPECT_EQ(pxr_fmc_generate(r), -1) << "no surface";
  EXPECT_EQ(pxr_fmc_optimise(r), -1);
  EXPECT_EQ(pxr_fmc_generate(nullptr), -1);
  EXPECT_EQ(pxr_fmc_optimise(nullptr), -1);
}

// ---------------------------------------------------------------------------
// Seam chains.

// A strip [0, w] x [0, 1] of the plane whose sides u = 0 and u = w carry the
// same ids, as a seam would: a seam pair is w apart in space.
class FmcSeamTest : public FmcFrontTest {
 protected:
  // Builds the strip at width w and size h. A nonzero id_shift is added to the ids on the side u =
  // w, which breaks the pairing with u = 0.
  void strip(double w, double h, int id_shift = 0) {
    face = Face{cad_test::plane_surface, &plane, {0, 0}, {w, 1}, {}};
    face.size.h = h;
    face.periodic_u = true;
    std::vector<int> ids;
    Domain d = fmc_test::boundary(face, &ids);
    for (size_t i = 0; i < d.points.size(); ++i)
      if (d.points[i][0] == w) ids[i] += id_shift;
    int status = 0;
    r = fmc_test::prepare_domain(context, face, d, ids, &status);
    ASSERT_EQ(status, 0);
  }
  // Chain edges carry the tag 0, which tells them from the boundary's own edges.
  int chain_edges() const {
    int n = 0;
    for (int e = 1; e <= r->edges->count; ++e) n += pxr_fmc_edge_at(r->edges, e).tag == 0;
    return n;
  }
};

TEST_F(FmcSeamTest, PairsWithinThreeGetChainsAndOthersNone) {
  struct {
    const char *name;
    double h;
    int shift;
    bool chains;
  } cases[] = {
      {"length 3.0", 1.0 / 3, 0, true},
      {"length 3.01", 1.0 / 3.01, 0, false},
      {"ids 65536 apart", 1.0 / 3, 65536, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    strip(1, c.h, c.shift);
    ASSERT_EQ(pxr_fmc_generation_start(r, &front), 0);
    EXPECT_EQ((r->flags & kFmcChains) != 0, c.chains);
    if (c.chains) {
      EXPECT_GT(chain_edges(), 0);
      // Each chain consists of three edges.
      EXPECT_EQ(chain_edges() % 3, 0);
      EXPECT_TRUE(fmc_test::valid(r));
    } else {
      EXPECT_EQ(chain_edges(), 0);
    }
    // strip() overwrites r, so every round has to free its own record. The nulls leave TearDown
    // nothing to free twice.
    pxr_fmc_generation_end(r, front);
    pxr_fmc_delete(r);
    r = nullptr;
    front = nullptr;
  }
}

// The way around is 2π * 0.04 = 0.251, or 2.5 sizes, which is under the limit of 3 and brings in
// the chains.
TEST_F(FmcSeamTest, ThinCylinderIsMeshedAcrossItsChainsAndNotOptimised) {
  cad_test::Cylinder cylinder{0.04};
  face = Face{cad_test::cylinder_surface, &cylinder, {0, 0}, {2 * M_PI, 1}, {}};
  face.size.h = 0.1;
  face.periodic_u = true;
  int status = 0;
  r = fmc_test::prepare(context, face, &status);
  ASSERT_EQ(status, 0);
  const int boundary = r->vertex_count;
  ASSERT_EQ(pxr_fmc_generate(r), 0);
  EXPECT_NE(r->flags & kFmcChains, 0);
  EXPECT_GT(chain_edges(), 0);
  // A full copy, because optimising a record with chains must return 0 and yet leave each vertex's
  // u untouched.
  std::vector<pxr_fmc_vertex> before(r->vertices + 1, r->vertices + r->vertex_count + 1);
  EXPECT_EQ(pxr_fmc_optimise(r), 0);
  for (int v = 1; v <= r->vertex_count; ++v) EXPECT_EQ(r->vertices[v].u, before[v - 1].u);
  EXPECT_GT(r->vertex_count, boundary);
  // Forces the neighbours to be built anew, so the validity check sees links derived from the
  // triangles as they are now.
  r->flags &= static_cast<unsigned char>(~kFmcNeighboursValid);
  ASSERT_EQ(pxr_fmc_build_neighbours(r), 0);
  EXPECT_TRUE(fmc_test::valid(r));
}

// ---------------------------------------------------------------------------
// Memory.

TEST(FmcGenerateMemoryTest, EveryAllocationFailureGivesMinusFiveAndLeaksNothing) {
  // Each run fails one allocation further on through preparation, generation and optimisation. A
  // failed step skips the following ones, and r is deleted in whatever state it was left.
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  cad_test::Cylinder cylinder{1};
  Face face{cad_test::cylinder_surface, &cylinder, {0, 0}, {1, 1}, {}};
  face.size.h = 0.25;
  pxr_fmc *r = nullptr;
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        int status = 0;
        r = fmc_test::prepare(context, face, &status);
        if (status == 0) status = pxr_fmc_generate(r);
        if (status == 0) status = pxr_fmc_optimise(r);
        // -5 is accepted only if the hook really refused an allocation; in a run without one it
        // would be a genuine fault.
        EXPECT_TRUE(status == 0 || (status == -5 && qv_test::allocation_failed())) << status;
      },
      [&] {
        pxr_fmc_delete(r);
        r = nullptr;
      });
  // Guards against a hook that catches few allocations or none, which would make the test pass
  // without testing.
  EXPECT_GT(runs, 20);
  quorvane_context_delete(context);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Surface optimisation.

TEST_F(FmcFrontTest, FlatPairTakesTheBetterDiagonalOnTheSurface) {
  // The diagonal 5-7 is 4.12 long and 6-8 is 1.41. At size 1.4 the short one is almost exactly one
  // unit.
  face.size.h = 1.4;
  start({{0, 0}, {4, 0}, {4, 1}, {3, 1}});
  // The generation is ended without running its passes, so the optimiser works on the bare
  // triangulation of the four corners.
  pxr_fmc_generation_end(r, front);
  front = nullptr;
  // Make the thin diagonal 5-7 the one present.
  int t = 0;
  ASSERT_EQ(pxr_fmc_edge_triangle(r, 6, 8, &t), 0);
  // t is 0 if no triangle has this edge; then 5-7 is already the diagonal present and no swap is
  // needed.
  if (t != 0) {
    int k = 0;
    while (r->triangles[t].v[k] == 6 || r->triangles[t].v[k] == 8) ++k;
    // k is the corner off the diagonal, and the swap works on the edge opposite to it.
    ASSERT_EQ(pxr_fmc_swap_apply(r, t, k), 0);
  }
  ASSERT_EQ(pxr_fmc_edge_triangle(r, 5, 7, &t), 0);
  ASSERT_NE(t, 0);
  ASSERT_EQ(pxr_fmc_optimise(r), 0);
  // The cache lives only for the length of the call.
  EXPECT_EQ(r->opt_cache, nullptr);
  ASSERT_EQ(pxr_fmc_edge_triangle(r, 6, 8, &t), 0);
  EXPECT_NE(t, 0) << "the better diagonal";
  // The swap may change triangles but not the standing of the given vertices.
  for (int v = 5; v <= 8; ++v) EXPECT_EQ(r->vertices[v].flags & kFmcVertexGiven, kFmcVertexGiven);
  EXPECT_TRUE(fmc_test::valid(r));
}

}  // namespace
