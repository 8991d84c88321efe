#ifndef QV_TEST_XOTMS_PATCHES_H
#define QV_TEST_XOTMS_PATCHES_H

// Patches given in memory to the 2D patch mesher (polygons cut at the size
// of an analytic size field) and a checker of the result that shares no
// code with the mesher: closed counter-clockwise triangles with symmetric
// links, the patch's area, every boundary edge present, edge lengths near 1.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"

namespace xotms_test {

using Size = std::function<double(double, double)>;
using Polygon = std::vector<std::pair<double, double>>;

// A closed polygon cut into pieces about one size long.
inline Polygon discretise(const Polygon &corners, const Size &h) {
  Polygon out;
  const int n = static_cast<int>(corners.size());
  for (int k = 0; k < n; ++k) {
    auto [u0, v0] = corners[k];
    auto [u1, v1] = corners[(k + 1) % n];
    const double len = std::hypot(u1 - u0, v1 - v0);
    // Metric length of the side by the midpoint rule over fine steps.
    const int fine = 2000;
    std::vector<double> s(fine + 1, 0);
    for (int i = 1; i <= fine; ++i) {
      const double t = (i - 0.5) / fine;
      s[i] = s[i - 1] + len / fine / h(u0 + t * (u1 - u0), v0 + t * (v1 - v0));
    }
    const int pieces = std::max(1, static_cast<int>(std::lround(s[fine])));
    for (int p = 0, i = 0; p < pieces; ++p) {
      const double target = s[fine] * p / pieces;
      while (i < fine && s[i + 1] < target) ++i;
      const double t = (i + (s[i + 1] > s[i] ? (target - s[i]) / (s[i + 1] - s[i]) : 0)) / fine;
      out.push_back({u0 + t * (u1 - u0), v0 + t * (v1 - v0)});
    }
  }
  return out;
}

struct Loop {
  Polygon points;
  int ref;
};

inline double polygon_area(const Polygon &p) {
  double a = 0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const auto &[u0, v0] = p[k];
    const auto &[u1, v1] = p[(k + 1) % p.size()];
    a += u0 * v1 - u1 * v0;
  }
  return a / 2;
}

// Loads the loops into w's block as a memory run (vertices in loop order,
// edges from each point to the next); the loops' signed area.
inline double load_into(xow *w, const std::vector<Loop> &loops, const Size &h, int memory, int nsd = 0) {
  w->xo2d.memory = memory;
  w->xo2d.maxc = 2000;
  w->xo2d.maxs = 2000;
  w->xo2d.Ng = 64;
  w->xo2d.communication = 2;
  int nv = 0;
  for (const Loop &l : loops) nv += static_cast<int>(l.points.size());
  xotms_alloc_mesh_arrays(w);
  const std::int32_t counts[4] = {nv, nv, 0, 0};
  xotms_alloc_boundary_arrays(w, counts);
  xoqms_msh &m = w->msh;
  int v = 0, e = 0;
  double area = 0;
  for (const Loop &l : loops) {
    area += polygon_area(l.points);
    const int first = v + 1, n = static_cast<int>(l.points.size());
    for (int k = 0; k < n; ++k) {
      ++v;
      m.vx[v] = {};
      m.vx[v].u = l.points[k].first, m.vx[v].v = l.points[k].second;
      m.vx[v].h = h(l.points[k].first, l.points[k].second);
      m.ee[++e] = {v, k + 1 < n ? v + 1 : first, 0, 0, 0, l.ref};
    }
  }
  m.nv = nv, m.ne = e, m.nsd = nsd;
  m.umin = m.vmin = 0, m.umax = m.vmax = 1;
  m.mem_nsizes = nv, m.mem_sizekind = 1;
  std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "p1");
  xo_seed_random(w, 1);
  return area;
}

struct Front : PatchMesher {
  Size size;
  double expected_area = 0;

  void load(const std::vector<Loop> &loops, const Size &h, int memory = 20000, int nsd = 0) {
    size = h;
    expected_area = load_into(w, loops, h, memory, nsd);
  }

  void mesh() {
    xotms_mesh_patch(w);
    ASSERT_EQ(status(), 0) << w->error.text;
  }

  // Metric length of a straight edge under the analytic size (midpoint rule).
  double length(double u0, double v0, double u1, double v1) const {
    const int n = 16;
    double L = 0;
    for (int i = 0; i < n; ++i) {
      const double t = (i + 0.5) / n;
      L += std::hypot(u1 - u0, v1 - v0) / n / size(u0 + t * (u1 - u0), v0 + t * (v1 - v0));
    }
    return L;
  }

  struct Result {
    int triangles = 0;
    double area = 0, within = 0, qmin = 1;
  };

  // The checker: on the compressed result in parameter units.
  Result check() const {
    const xoqms_msh &m = w->msh;
    Result r;
    std::map<std::pair<int, int>, int> directed;
    int edges = 0, good = 0;
    for (int t = 1; t <= m.nt; ++t) {
      const xotms_simplex &s = m.sx[t];
      if (s.ref < 1 || s.ref > m.nsd) continue;
      ++r.triangles;
      const xotms_vertex &a = m.vx[s.vertices[0]], &b = m.vx[s.vertices[1]], &c = m.vx[s.vertices[2]];
      const double D = (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
      EXPECT_GT(D, 0) << "triangle " << t;
      r.area += D / 2;
      double squares = 0;
      for (int i = 0; i < 3; ++i) {
        const int p = s.vertices[(i + 1) % 3], q = s.vertices[(i + 2) % 3];
        EXPECT_EQ(directed.count({p, q}), 0u) << "edge used twice the same way";
        directed[{p, q}] = t;
        const xotms_vertex &P = m.vx[p], &Q = m.vx[q];
        squares += (Q.u - P.u) * (Q.u - P.u) + (Q.v - P.v) * (Q.v - P.v);
        const int n = s.neighbours[i];
        if (n) {
          EXPECT_EQ(m.sx[n].neighbours[s.neighbour_sides[i]], t) << "link " << t << " " << i;
        }
        if (p < q || !n) {
          const double L = length(P.u, P.v, Q.u, Q.v);
          ++edges;
          good += L >= 0.45 && L <= 2.05;
        }
      }
      r.qmin = std::min(r.qmin, 2 * std::sqrt(3.0) * D / squares);
    }
    // Closed: every interior side is used once each way; the others are boundary edges.
    int open = 0;
    for (const auto &[e, t] : directed)
      if (!directed.count({e.second, e.first})) ++open;
    int boundary = 0;
    for (int k = 1; k <= m.ne; ++k) {
      const xotms_edge &x = m.ee[k];
      boundary += directed.count({x.a, x.b}) + directed.count({x.b, x.a}) > 0;
    }
    EXPECT_EQ(boundary, m.ne) << "boundary edges missing";
    EXPECT_LE(open, m.ne);
    r.within = edges ? double(good) / edges : 0;
    return r;
  }
};

inline const Size kConstant = [](double, double) { return 0.1; };
inline const Size kGraded = [](double u, double) { return 0.02 + 0.2 * u; };

inline Polygon rect(double u0, double v0, double u1, double v1, bool ccw = true) {
  Polygon p = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  if (!ccw) std::reverse(p.begin(), p.end());
  return p;
}

inline Loop square_loop() { return {discretise(rect(0, 0, 1, 1), kConstant), 1}; }

}  // namespace xotms_test

#endif
