#ifndef QV_PLEXURA_TEST_FMC_FIXTURE_H
#define QV_PLEXURA_TEST_FMC_FIXTURE_H

// Face domains for the face mesher core's tests and benchmarks: boundary
// loops in raw (u,v), a record built from them, and a mesh checker.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pxr_fmc.h"
#include "robust_predicates.h"

namespace fmc_test {

using Point = std::array<double, 2>;

struct Domain {
  std::vector<Point> points;
  std::vector<std::array<int, 2>> edges;  // 0-based point numbers
  std::vector<int> internal;              // per edge

  // A closed loop through pts.
  void loop(const std::vector<Point> &pts) {
    const int first = static_cast<int>(points.size());
    const int n = static_cast<int>(pts.size());
    for (int i = 0; i < n; ++i) {
      points.push_back(pts[i]);
      edges.push_back({first + i, first + (i + 1) % n});
      internal.push_back(0);
    }
  }
};

// The rectangle's border with n points a side, counter-clockwise (reversed
// for a hole).
inline std::vector<Point> rectangle(double u0, double v0, double u1, double v1, int n, bool hole = false) {
  std::vector<Point> pts;
  const Point c[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  for (int s = 0; s < 4; ++s)
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / n;
      pts.push_back({c[s][0] + t * (c[(s + 1) % 4][0] - c[s][0]), c[s][1] + t * (c[(s + 1) % 4][1] - c[s][1])});
    }
  if (hole) std::reverse(pts.begin(), pts.end());
  return pts;
}

// A comb whose teeth alternate between heights 10 and 5, width 1, gaps
// 0.2: each tall tooth's sides pass close to the neighbours' tips, so the
// Delaunay triangulation of the corners misses them.
inline std::vector<Point> comb(int teeth) {
  std::vector<Point> pts{{0, 0}};
  for (int i = 0; i < teeth; ++i) {
    const double x = i * 1.2;
    const double h = i % 2 == 0 ? 10 : 5;
    if (i > 0) pts.push_back({x, 1});
    pts.push_back({x, h});
    pts.push_back({x + 1, h});
    if (i < teeth - 1) pts.push_back({x + 1, 1});
  }
  pts.push_back({(teeth - 1) * 1.2 + 1, 0});
  return pts;
}

inline pxr_fmc *build(quorvane_context_t *context, const Domain &d) {
  Point lo{1e300, 1e300}, hi{-1e300, -1e300};
  for (const Point &p : d.points)
    for (int i = 0; i < 2; ++i) {
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  const int n = static_cast<int>(d.points.size());
  pxr_fmc *r = pxr_fmc_new(context, 3 * n, static_cast<int>(d.edges.size()), 3 * n, nullptr, nullptr, 0, 0,
                           lo.data(), hi.data());
  if (!r) return nullptr;
  for (int i = 0; i < n; ++i) {
    const double xyz[3] = {d.points[i][0], d.points[i][1], 0};
    if (pxr_fm_core_set_vertex(r, i + 5, d.points[i].data(), xyz, 1, i + 1) != 0) {
      pxr_fmc_delete(r);
      return nullptr;
    }
  }
  for (size_t e = 0; e < d.edges.size(); ++e) {
    const int pair[2] = {d.edges[e][0] + 5, d.edges[e][1] + 5};
    if (pxr_fmc_add_edge(r, pair, d.internal[e], static_cast<int>(e) + 1) != 0) {
      pxr_fmc_delete(r);
      return nullptr;
    }
  }
  return r;
}

inline int live_triangles(const pxr_fmc *r) {
  int n = 0;
  for (int t = 1; t <= r->triangle_count; ++t) n += r->triangles[t].v[0] != 0;
  return n;
}

// Validity after any change: counter-clockwise triangles, mutual
// neighbours across the same side, live vertex links, matching side flags;
// with delaunay, no free side whose far vertex lies strictly inside.
inline ::testing::AssertionResult valid(pxr_fmc *r, bool delaunay = false) {
  int inserted = 0;
  for (int v = 1; v <= r->vertex_count; ++v) {
    const pxr_fmc_vertex &x = r->vertices[v];
    if (!(x.flags & kFmcVertexInserted)) continue;
    ++inserted;
    const int t = x.triangle;
    if (!pxr_fmc_triangle_live(r, t)) return ::testing::AssertionFailure() << "vertex " << v << " links to " << t;
    const int *tv = r->triangles[t].v;
    if (tv[0] != v && tv[1] != v && tv[2] != v)
      return ::testing::AssertionFailure() << "vertex " << v << " not in its triangle " << t;
  }
  for (int t = 1; t <= r->triangle_count; ++t) {
    const pxr_fmc_triangle &tri = r->triangles[t];
    if (tri.v[0] == 0) continue;
    if (qv::orient2d_sign(pxr_fmc_uv(r, tri.v[0]), pxr_fmc_uv(r, tri.v[1]), pxr_fmc_uv(r, tri.v[2])) <= 0)
      return ::testing::AssertionFailure() << "triangle " << t << " is not counter-clockwise";
    for (int k = 0; k < 3; ++k) {
      const int n = pxr_fmc_neighbour(r, t, k);
      const int a = tri.v[(k + 1) % 3], b = tri.v[(k + 2) % 3];
      if (n == 0) continue;
      if (!pxr_fmc_triangle_live(r, n)) return ::testing::AssertionFailure() << t << " has dead neighbour " << n;
      const pxr_fmc_triangle &o = r->triangles[n];
      int j = 0;
      while (j < 3 && pxr_fmc_neighbour(r, n, j) != t) ++j;
      if (j == 3) return ::testing::AssertionFailure() << "neighbours " << t << ", " << n << " not mutual";
      if (o.v[(j + 1) % 3] != b || o.v[(j + 2) % 3] != a)
        return ::testing::AssertionFailure() << "neighbours " << t << ", " << n << " do not share side " << k;
      if (o.side[j] != tri.side[k])
        return ::testing::AssertionFailure() << "side flags differ between " << t << " and " << n;
      if (delaunay && tri.side[k] == kFmcSideFree &&
          qv::incircle_sign(pxr_fmc_uv(r, tri.v[0]), pxr_fmc_uv(r, tri.v[1]), pxr_fmc_uv(r, tri.v[2]),
                            pxr_fmc_uv(r, o.v[j])) > 0)
        return ::testing::AssertionFailure() << "side " << k << " of " << t << " is not Delaunay";
    }
  }
  // A triangulated square with every vertex inside or on it: 2V - 2 - 4 corners.
  if (live_triangles(r) != 2 * inserted - 6)
    return ::testing::AssertionFailure() << live_triangles(r) << " triangles for " << inserted << " vertices";
  return ::testing::AssertionSuccess();
}

}  // namespace fmc_test

#endif
