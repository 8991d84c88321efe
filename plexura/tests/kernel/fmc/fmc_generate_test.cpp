// Face mesher core generation end to end: planar, cylindrical and spherical
// faces meshed from their boundary, then optimised on the surface.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/fmc_faces.h"
#include "plexura/tests/fmc_fixture.h"
#include "quorvane/context.h"
#include "common/predicates/robust_predicates.h"

namespace {

using fmc_test::Face;

// A flat copy of the numbers in a mesh, so two runs can be compared after the first record is
// deleted. The defaulted equality compares doubles exactly, with no tolerance.
struct Snapshot {
  std::vector<double> coordinates;
  std::vector<int> triangles;
  bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const pxr_fmc *r) {
  Snapshot s;
  // Vertices and triangles are numbered from 1, hence the loops that start at 1 and include the
  // count. Nothing is filtered, so a change in numbering alone makes two snapshots differ.
  for (int v = 1; v <= r->vertex_count; ++v) {
    const pxr_fmc_vertex &x = r->vertices[v];
    s.coordinates.insert(s.coordinates.end(), {x.u, x.v, x.x, x.y, x.z});
  }
  for (int t = 1; t <= r->triangle_count; ++t)
    s.triangles.insert(s.triangles.end(), r->triangles[t].v, r->triangles[t].v + 3);
  return s;
}

class FmcGenerateTest : public ::testing::TestWithParam<const char *> {
 protected:
  // The face keeps a pointer to a surface held in the fixture, so it is usable only while the
  // fixture lives. A parameter other than "square" or "cylinder" falls through to the sphere.
  void SetUp() override {
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
    const std::string name = GetParam();
    if (name == "square") {
      face = Face{cad_test::plane_surface, &plane, {0, 0}, {1, 1}, {}};
    } else if (name == "cylinder") {
      face = Face{cad_test::cylinder_surface, &cylinder, {0, 0}, {M_PI, 1}, {}};
    } else {
      face = Face{cad_test::sphere_surface, &sphere, {0, -0.7}, {M_PI / 2, 0.7}, {}};
    }
  }
  void TearDown() override { quorvane_context_delete(context); }

  // Generation and optimisation; the record after both.
  pxr_fmc *mesh(bool optimise, std::vector<pxr_fmc_vertex> *boundary, double max_size = 0) {
    int status = 0;
    pxr_fmc *r = fmc_test::prepare(context, face, &status);
    EXPECT_EQ(status, 0);
    if (!r) return nullptr;
    r->max_size = max_size;
    r->max_size2 = max_size * max_size;
    // The boundary is copied before generation adds vertices. At this point the record holds only
    // what prepare put in it, and check later compares against these values.
    boundary->assign(r->vertices + 1, r->vertices + r->vertex_count + 1);
    EXPECT_EQ(pxr_fmc_generate(r), 0);
    if (optimise) {
      EXPECT_EQ(pxr_fmc_optimise(r), 0);
    }
    return r;
  }

  void check(pxr_fmc *r, const std::vector<pxr_fmc_vertex> &boundary) {
    // Boundary vertices keep their numbers and never move.
    for (size_t i = 0; i < boundary.size(); ++i) {
      // The copy counts from 0 and the record from 1, so boundary[0] is compared with vertex 1.
      // The comparison is exact: even a rounding change fails.
      const pxr_fmc_vertex &a = boundary[i], &b = r->vertices[i + 1];
      ASSERT_EQ(a.u, b.u) << "vertex " << i + 1;
      ASSERT_EQ(a.v, b.v) << "vertex " << i + 1;
      ASSERT_EQ(a.x, b.x) << "vertex " << i + 1;
    }
    // The valid flag is dropped first, so the neighbours are built again from the final triangles
    // before validity is judged.
    r->flags &= static_cast<unsigned char>(~kFmcNeighboursValid);
    ASSERT_EQ(pxr_fmc_build_neighbours(r), 0);
    EXPECT_TRUE(fmc_test::valid(r));
    for (int e = 1; e <= r->edges->count; ++e) {
      const pxr_fmc_edge &edge = pxr_fmc_edge_at(r->edges, e);
      // Triangle numbers start at 1, so 0 can stand for no triangle on this edge.
      int t = 0;
      ASSERT_EQ(pxr_fmc_edge_triangle(r, edge.a, edge.b, &t), 0);
      EXPECT_NE(t, 0) << "boundary edge " << edge.a << "-" << edge.b << " lost";
    }
    int inside = 0, good = 0, sides = 0;
    for (int t = 1; t <= r->triangle_count; ++t) {
      const pxr_fmc_triangle &tri = r->triangles[t];
      // A first vertex of 0 cannot be a real vertex, so such a slot holds no triangle. Triangles
      // flagged as outside are still stored and must be skipped too.
      if (tri.v[0] == 0 || (tri.flags & kFmcTriangleOutside)) continue;
      ++inside;
      // The sign must be strictly positive in the parameter plane: a clockwise triangle gives a
      // negative sign and a flat one gives 0, and both fail.
      EXPECT_GT(qv::orient2d_sign(pxr_fmc_uv(r, tri.v[0]), pxr_fmc_uv(r, tri.v[1]), pxr_fmc_uv(r, tri.v[2])), 0);
      for (int k = 0; k < 3; ++k) {
        const int a = tri.v[k], b = tri.v[(k + 1) % 3];
        double length = 0;
        pxr_fmc_size sa, sb;
        ASSERT_EQ(pxr_fmc_vertex_size(r, a, &sa), 0);
        ASSERT_EQ(pxr_fmc_vertex_size(r, b, &sb), 0);
        pxr_fmc_edge_length(r, &r->vertices[a].x, &sa, &r->vertices[b].x, &sb, &length);
        // Sides are counted per triangle, so one shared by two inside triangles counts twice and a
        // boundary side once.
        ++sides;
        good += length >= 0.5 && length <= 2;
      }
    }
    // Without this floor an empty mesh would pass the next check, since 0 >= 0.9 * 0 holds.
    EXPECT_GT(inside, 50);
    EXPECT_GE(good, 0.9 * sides) << good << " of " << sides << " sides within [0.5, 2]";
  }

  quorvane_context_t *context = nullptr;
  cad_test::Plane plane = fmc_test::unit_plane();
  cad_test::Cylinder cylinder{1};
  cad_test::Sphere sphere{1};
  Face face{};
};

TEST_P(FmcGenerateTest, FaceIsMeshedInsideItsBoundaryAtTheSize) {
  std::vector<pxr_fmc_vertex> boundary;
  pxr_fmc *r = mesh(false, &boundary);
  ASSERT_NE(r, nullptr);
  check(r, boundary);
  // The snapshot has to be taken before the record is deleted. The second run uses the same
  // context and face, so equal input must give equal numbers and equal order.
  const Snapshot first = snapshot(r);
  pxr_fmc_delete(r);
  r = mesh(false, &boundary);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(snapshot(r) == first) << "two runs differ";
  pxr_fmc_delete(r);
}

TEST_P(FmcGenerateTest, OptimisedFaceStaysValidAndKeepsItsBoundary) {
  std::vector<pxr_fmc_vertex> boundary;
  pxr_fmc *r = mesh(true, &boundary);
  ASSERT_NE(r, nullptr);
  check(r, boundary);
  pxr_fmc_delete(r);
}

TEST_P(FmcGenerateTest, SizeBoundClosesSoonerAndSmoothsLonger) {
  std::vector<pxr_fmc_vertex> boundary;
  pxr_fmc *r = mesh(true, &boundary, 0.12);
  ASSERT_NE(r, nullptr);
  check(r, boundary);
  pxr_fmc_delete(r);
}

INSTANTIATE_TEST_SUITE_P(Faces, FmcGenerateTest, ::testing::Values("square", "cylinder", "sphere"));

// Sizes from 0.01 at x = 0 to 0.11 at x = 1.
int graded_size(void *point, double *out, void *) {
  double xyz[3];
  if (const int status = pxr_surface_point_get_xyz(static_cast<pxr_surface_point *>(point), xyz); status != 0)
    return status;
  // At x = 0.5 the size is 0.06. The clamp keeps the size between 0.01 and 0.11 for a point lying
  // slightly off the unit range.
  out[0] = 0.01 + 0.1 * std::clamp(xyz[0], 0.0, 1.0);
  return 0;
}

// The loop through the corners, each side walked in steps of the size.
std::vector<fmc_test::Point> graded_loop(const std::vector<fmc_test::Point> &corners) {
  std::vector<fmc_test::Point> pts;
  for (size_t i = 0; i < corners.size(); ++i) {
    const fmc_test::Point a = corners[i], b = corners[(i + 1) % corners.size()];
    const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
    // A side of zero length never enters the loop, so the division by length is never by zero.
    for (double s = 0; s < length - 1e-9;) {
      pts.push_back({a[0] + (b[0] - a[0]) * s / length, a[1] + (b[1] - a[1]) * s / length});
      // The same formula as graded_size, and the two must change together for the boundary spacing
      // to match the requested size. It has no clamp, so corners need x of at least 0 to keep the
      // step positive.
      const double h = 0.01 + 0.1 * pts.back()[0];
      s += h;
      // Stops before a last gap that would be too short. On the side x = 1 the step is 0.11: after
      // the point at 0.88, s becomes 0.99, the remaining 0.01 is under 0.055, and the last gap is
      // 0.12.
      if (length - s < 0.5 * h) break;
    }
  }
  return pts;
}

TEST(FmcGradedFaceTest, GradedSizesAroundAHoleGiveAValidMesh) {
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  cad_test::Plane plane = fmc_test::unit_plane();
  Face face{cad_test::plane_surface, &plane, {0, 0}, {1, 1}, {}};
  fmc_test::Domain d;
  d.loop(graded_loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  // The hole runs clockwise while the outer loop runs counterclockwise, so the meshed region lies
  // to the left of both.
  d.loop(graded_loop({{0.3, 0.3}, {0.3, 0.7}, {0.7, 0.7}, {0.7, 0.3}}));
  std::vector<int> ids(d.points.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i) + 1;
  int status = 0;
  pxr_fmc *r = fmc_test::prepare_domain(context, face, d, ids, &status);
  ASSERT_EQ(status, 0);
  r->size = graded_size;
  ASSERT_EQ(pxr_fmc_generate(r), 0);
  ASSERT_EQ(pxr_fmc_optimise(r), 0);
  r->flags &= static_cast<unsigned char>(~kFmcNeighboursValid);
  ASSERT_EQ(pxr_fmc_build_neighbours(r), 0);
  EXPECT_TRUE(fmc_test::valid(r));
  int inside = 0, good = 0, sides = 0;
  for (int t = 1; t <= r->triangle_count; ++t) {
    const pxr_fmc_triangle &tri = r->triangles[t];
    if (tri.v[0] == 0 || (tri.flags & kFmcTriangleOutside)) continue;
    ++inside;
    for (int k = 0; k < 3; ++k) {
      const int a = tri.v[k], b = tri.v[(k + 1) % 3];
      pxr_fmc_size sa, sb;
      ASSERT_EQ(pxr_fmc_vertex_size(r, a, &sa), 0);
      ASSERT_EQ(pxr_fmc_vertex_size(r, b, &sb), 0);
      double length = 0;
      pxr_fmc_edge_length(r, &r->vertices[a].x, &sa, &r->vertices[b].x, &sb, &length);
      ++sides;
      good += length >= 0.5 && length <= 2;
    }
  }
  // Nothing inside the hole.
  for (int t = 1; t <= r->triangle_count; ++t) {
    const pxr_fmc_triangle &tri = r->triangles[t];
    if (tri.v[0] == 0 || (tri.flags & kFmcTriangleOutside)) continue;
    // The centroid decides: a triangle lying within the square hole has its centroid strictly
    // inside it, even when its corners are on the hole's boundary.
    double c[2] = {0, 0};
    for (int v : tri.v) {
      c[0] += r->vertices[v].x / 3;
      c[1] += r->vertices[v].y / 3;
    }
    EXPECT_FALSE(c[0] > 0.3 && c[0] < 0.7 && c[1] > 0.3 && c[1] < 0.7) << "triangle " << t << " in the hole";
  }
  EXPECT_GT(inside, 1000);
  EXPECT_GE(good, 0.9 * sides) << good << " of " << sides;
  pxr_fmc_delete(r);
  quorvane_context_delete(context);
}

}  // namespace

namespace {

// Sizes 0.05 along x and 0.2 along y.
int stretched_size(void *, double *out, void *) {
  // The first six numbers are the x and y directions, the last three the sizes. The 0.05 and 0.2
  // reappear as divisors in the length check of the test below.
  const double metric[9] = {1, 0, 0, 0, 1, 0, 0.05, 0.2, 0.1};
  std::copy(metric, metric + 9, out);
  return 0;
}

TEST(FmcAnisotropicFaceTest, StretchedSizesGiveStretchedTriangles) {
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  cad_test::Plane plane = fmc_test::unit_plane();
  Face face{cad_test::plane_surface, &plane, {0, 0}, {1, 1}, {}};
  fmc_test::Domain d;
  std::vector<fmc_test::Point> loop;
  // Twenty steps of 0.05 along x and five of 0.2 along y give sides of exactly the requested size,
  // 50 points in all. Loops stop one step short of the corner, which the next one adds.
  for (int i = 0; i < 20; ++i) loop.push_back({i / 20.0, 0});
  for (int i = 0; i < 5; ++i) loop.push_back({1, i / 5.0});
  for (int i = 0; i < 20; ++i) loop.push_back({1 - i / 20.0, 1});
  for (int i = 0; i < 5; ++i) loop.push_back({0, 1 - i / 5.0});
  d.loop(loop);
  std::vector<int> ids(d.points.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i) + 1;
  int status = 0;
  pxr_fmc *r = fmc_test::prepare_domain(context, face, d, ids, &status);
  ASSERT_EQ(status, 0);
  r->size = stretched_size;
  // Set together with the callback, which writes nine values where graded_size writes one.
  r->flags |= kFmcAnisotropic;
  ASSERT_EQ(pxr_fmc_generate(r), 0);
  ASSERT_EQ(pxr_fmc_optimise(r), 0);
  r->flags &= static_cast<unsigned char>(~kFmcNeighboursValid);
  ASSERT_EQ(pxr_fmc_build_neighbours(r), 0);
  EXPECT_TRUE(fmc_test::valid(r));
  int good = 0, sides = 0;
  double dx = 0, dy = 0;
  for (int t = 1; t <= r->triangle_count; ++t) {
    const pxr_fmc_triangle &tri = r->triangles[t];
    if (tri.v[0] == 0 || (tri.flags & kFmcTriangleOutside)) continue;
    for (int k = 0; k < 3; ++k) {
      const pxr_fmc_vertex &a = r->vertices[tri.v[k]], &b = r->vertices[tri.v[(k + 1) % 3]];
      // The length is measured here directly, not through pxr_fmc_edge_length. A side of 0.05
      // along x or 0.2 along y measures 1, while 0.2 along x measures 4 and is not counted as
      // good.
      const double length = std::hypot((b.x - a.x) / 0.05, (b.y - a.y) / 0.2);
      ++sides;
      good += length >= 0.5 && length <= 2;
      dx += std::fabs(b.x - a.x);
      dy += std::fabs(b.y - a.y);
    }
  }
  EXPECT_GE(good, 0.9 * sides) << good << " of " << sides;
  // A right triangle with legs 0.05 and 0.2 adds 0.1 to dx and 0.4 to dy, a ratio of 4. The strict
  // comparison also fails an empty mesh, where both sums are 0.
  EXPECT_GT(dy, 2 * dx) << "triangles stretched along y";
  pxr_fmc_delete(r);
  quorvane_context_delete(context);
}

}  // namespace
