#ifndef QV_PLEXURA_TEST_FMC_DOMAINS_H
#define QV_PLEXURA_TEST_FMC_DOMAINS_H

// Face domains for the face mesher core's tests and benchmarks: boundary
// loops in raw (u,v) and a record built from them.

#include <algorithm>
#include <array>
#include <vector>

#include "plexura/kernel/fmc/pxr_fmc.h"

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

}  // namespace fmc_test

#endif
