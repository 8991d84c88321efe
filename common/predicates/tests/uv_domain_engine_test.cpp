// The uv-domain engine on its own: Delaunay insertion of random and
// cocircular points, checked triangle by triangle, and segment recovery.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "common/predicates/robust_predicates.h"
#include "common/predicates/uv_domain_engine.h"

namespace {

using qv::uv_domain;
namespace uvd = qv::uvd;

struct Engine {
  uv_domain *d = qv::create<uv_domain>();
  explicit Engine(const double box[4], bool gated) {
    d->gated = gated;
    EXPECT_EQ(uvd::reserve_vertices(d, 8), 0);
    EXPECT_EQ(uvd::reserve_triangles(d, 8), 0);
    d->segments = qv::key_set_new<qv::record_key<6>>(8, 8);
    uvd::set_frame(d, box);
    EXPECT_EQ(uvd::build_grid(d), 0);
  }
  ~Engine() { qv::destroy(d); }
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;
};

// Counter-clockwise live triangles, neighbours naming each other across
// the same side with the same mark; with delaunay, no inserted vertex
// strictly inside a circumcircle. Triangles of the square's corners only
// join a cavity they were located in and may stay non-Delaunay, and so may
// their neighbours: the triangles among the points away from them are
// checked.
void check(const uv_domain *d, bool delaunay) {
  for (int t = 1; t <= d->triangle_count; ++t) {
    const qv::uv_triangle &tri = d->triangles[t];
    if (tri.v[0] == 0) continue;
    const double *a = uvd::position(d, tri.v[0]), *b = uvd::position(d, tri.v[1]), *c = uvd::position(d, tri.v[2]);
    ASSERT_GT(qv::orient2d_sign(a, b, c), 0) << t;
    for (int k = 0; k < 3; ++k) {
      const int nb = tri.n[k];
      if (nb == 0) continue;
      const int j = uvd::side_index(d->triangles[nb], tri.v[(k + 2) % 3], tri.v[(k + 1) % 3]);
      ASSERT_GE(j, 0) << t;
      EXPECT_EQ(d->triangles[nb].n[j], t);
      EXPECT_EQ(d->triangles[nb].mark[j], tri.mark[k]);
    }
    const auto corner = [&](int v) { return (d->vertices[v].flags & qv::kUvCorner) != 0; };
    const auto of_corner = [&](int u) {
      const qv::uv_triangle &o = d->triangles[u];
      return u == 0 || corner(o.v[0]) || corner(o.v[1]) || corner(o.v[2]);
    };
    const bool on_square = of_corner(t) || of_corner(tri.n[0]) || of_corner(tri.n[1]) || of_corner(tri.n[2]);
    for (int v = 1; delaunay && !on_square && v <= d->vertex_count; ++v) {
      if (!(d->vertices[v].flags & qv::kUvInserted) || corner(v) || v == tri.v[0] || v == tri.v[1] || v == tri.v[2]) continue;
      EXPECT_LE(qv::incircle_sign(a, b, c, uvd::position(d, v)), 0) << "vertex " << v << " in triangle " << t << ": " << tri.v[0] << " " << tri.v[1] << " " << tri.v[2];
    }
  }
}

TEST(UvDomainEngine, RandomPointsGiveADelaunayTriangulation) {
  for (bool gated : {false, true}) {
    const double box[4] = {-1, 2, 3, 5};
    Engine e(box, gated);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(-1, 3), v(2, 5);
    for (int i = 0; i < 400; ++i) {
      const double p[2] = {u(random), v(random)};
      ASSERT_NE(uvd::add_vertex(e.d, p), 0);
    }
    ASSERT_EQ(uvd::insert_vertices(e.d), 0);
    EXPECT_EQ(e.d->failed_vertices, 0);
    EXPECT_EQ(e.d->inserted_count, e.d->vertex_count);
    check(e.d, true);
    int live = 0;
    for (int t = 1; t <= e.d->triangle_count; ++t) live += e.d->triangles[t].v[0] != 0;
    EXPECT_EQ(live, 2 * e.d->vertex_count - 2 - 4);  // Euler, the square's 4 corners on the hull
  }
}

// A vertex at the centre of many cocircular ones removes every triangle
// inside the circle at once: its fan is as large as the polygon.
TEST(UvDomainEngine, CentreOfACocircularPolygonTakesTheWholeFan) {
  const double box[4] = {-1, -1, 1, 1};
  Engine e(box, true);
  constexpr int n = 240;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    const double p[2] = {std::cos(a), std::sin(a)};
    uvd::add_vertex(e.d, p);
  }
  ASSERT_EQ(uvd::insert_vertices(e.d), 0);
  const double centre[2] = {0, 0};
  const int c = uvd::add_vertex(e.d, centre);
  ASSERT_EQ(uvd::insert_vertices(e.d), 0);
  EXPECT_EQ(e.d->failed_vertices, 0);
  check(e.d, true);
  int fan = 0;
  for (int t = 1; t <= e.d->triangle_count; ++t) {
    const qv::uv_triangle &tri = e.d->triangles[t];
    fan += tri.v[0] != 0 && (tri.v[0] == c || tri.v[1] == c || tri.v[2] == c);
  }
  EXPECT_EQ(fan, n);
}

TEST(UvDomainEngine, SegmentsAreRecoveredAndOutsideIsFlooded) {
  const double box[4] = {0, 0, 1, 1};
  Engine e(box, true);
  // A closed zigzag: its long sides cross many Delaunay edges.
  std::vector<int> loop;
  for (int k = 0; k <= 20; ++k) {
    const double p[2] = {k / 20.0, k % 2 ? 0.3 : 0.0};
    loop.push_back(uvd::add_vertex(e.d, p));
  }
  const double top[2][2] = {{1, 1}, {0, 1}};
  for (const auto &p : top) loop.push_back(uvd::add_vertex(e.d, p));
  for (std::size_t i = 0; i < loop.size(); ++i)
    ASSERT_EQ(uvd::add_segment(e.d, loop[i], loop[(i + 1) % loop.size()], false), 0);
  ASSERT_EQ(uvd::insert_vertices(e.d), 0);
  ASSERT_EQ(uvd::enforce_segments(e.d), 0);
  EXPECT_EQ(e.d->missing_segments, 0);
  ASSERT_EQ(uvd::classify(e.d), 0);
  uvd::compact(e.d);
  check(e.d, false);
  struct Probe {
    double uv[2];
    bool inside;
  };
  const Probe probes[] = {{{0.5, 0.8}, true}, {{0.025, 0.01}, false}, {{0.5, 1.1}, false}, {{0.975, 0.2}, true}};
  for (const Probe &p : probes) {
    const double x[2] = {e.d->offset[0] + e.d->scale * p.uv[0], e.d->offset[1] + e.d->scale * p.uv[1]};
    uvd::location loc;
    ASSERT_EQ(uvd::locate(e.d, x, &loc), 0);
    ASSERT_EQ(loc.count, 1);
    EXPECT_EQ((e.d->triangles[loc.triangles[0]].flags & qv::kUvOutside) == 0, p.inside) << p.uv[0] << " " << p.uv[1];
  }
}

TEST(UvDomainEngine, GateCountsOnlyTinySliversAsFlat) {
  const double a[2] = {0, 0}, b[2] = {1000, 0};
  const double sliver[2] = {500, 1e-4};  // doubled area 0.1, measure far above 1e6
  const double small[2] = {0.5, 0.8};     // doubled area below 1 but well shaped
  const double c[2] = {1, 0};
  EXPECT_EQ(uvd::gated_area(a, b, sliver), 0.0);
  EXPECT_GT(uvd::gated_area(a, c, small), 0.0);
  EXPECT_LT(uvd::gated_area(a, small, c), 0.0);
  EXPECT_DOUBLE_EQ(uvd::gated_area(a, b, small), 400.0);
}

}  // namespace
