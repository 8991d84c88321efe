#ifndef QV_TEST_XOQMS_PATCH_H
#define QV_TEST_XOQMS_PATCH_H

// Hand-made patches for the quad patch mesher (grids, two triangles), the
// fixture that loads them as the 2D mesher leaves them, and the complix mesh
// checkers.

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "plexura/tests/kernel/xoqms_m/xoqms_fixture.h"

namespace xoqms_test {

struct Patch {
  std::vector<Point> points;  // boundary vertices first; the four box corners are added
  std::vector<Tri> triangles;
  std::vector<std::pair<int, int>> boundary;  // the ring, counterclockwise
  int side_start[4] = {0, 1, 2, 3};           // its bottom, right, top and left sides
  std::vector<std::pair<int, int>> inner_boundary;
  int boundary_vertices = 0;
  int subdomains = 1;
  double area = 0;
};

// A unit square cut into n x n cells, each split along its rising diagonal
// (or, for a lattice, sheared into a rhombus of equilateral triangles);
// some cells (one in `centre_every`) cut into four around their centre;
// interior vertices jittered by up to `jitter` of a cell; references 1 left
// of u = split and 2 right of it when split > 0.
inline Patch grid(int n, double jitter = 0, double split = 0, bool lattice = false, int centre_every = 0) {
  Patch p;
  std::vector<int> id((n + 1) * (n + 1), 0);
  auto at = [&](int i, int j) -> int & { return id[j * (n + 1) + i]; };
  std::vector<std::pair<int, int>> ring;
  for (int i = 0; i < n; ++i) ring.push_back({i, 0});
  for (int j = 0; j < n; ++j) ring.push_back({n, j});
  for (int i = n; i > 0; --i) ring.push_back({i, n});
  for (int j = n; j > 0; --j) ring.push_back({0, j});
  for (auto [i, j] : ring) {
    p.points.push_back({double(i) / n, double(j) / n});
    at(i, j) = static_cast<int>(p.points.size());
  }
  p.boundary_vertices = static_cast<int>(ring.size());
  for (int k = 0; k < 4; ++k) p.side_start[k] = k * n;
  for (std::size_t k = 0; k < ring.size(); ++k)
    p.boundary.push_back({at(ring[k].first, ring[k].second),
                          at(ring[(k + 1) % ring.size()].first, ring[(k + 1) % ring.size()].second)});
  std::mt19937 random(7);
  std::uniform_real_distribution<double> shift(-jitter / n, jitter / n);
  for (int j = 1; j < n; ++j)
    for (int i = 1; i < n; ++i) {
      p.points.push_back({double(i) / n + shift(random), double(j) / n + shift(random)});
      at(i, j) = static_cast<int>(p.points.size());
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int ref = split > 0 && (i + 0.5) / n > split ? 2 : 1;
      if (centre_every > 0 && (i * 7 + j * 3) % centre_every == 0) {
        const Point a = p.points[at(i, j) - 1], c = p.points[at(i + 1, j + 1) - 1];
        p.points.push_back({0.5 * (a.u + c.u), 0.5 * (a.v + c.v)});
        const int o = static_cast<int>(p.points.size());
        p.triangles.push_back({at(i, j), at(i + 1, j), o, ref});
        p.triangles.push_back({at(i + 1, j), at(i + 1, j + 1), o, ref});
        p.triangles.push_back({at(i + 1, j + 1), at(i, j + 1), o, ref});
        p.triangles.push_back({at(i, j + 1), at(i, j), o, ref});
        continue;
      }
      if (lattice) {
        p.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1), ref});
        p.triangles.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), ref});
        continue;
      }
      p.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), ref});
      p.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), ref});
    }
  p.subdomains = split > 0 ? 2 : 1;
  p.area = 1;
  if (lattice) {
    for (Point &x : p.points) x = {x.u + 0.5 * x.v, x.v * 0.8660254037844386};
    p.area = 0.8660254037844386;
  }
  return p;
}

// The unit square as two triangles along its diagonal 1-3.
inline Patch two_triangles() {
  Patch p;
  p.points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  p.triangles = {{1, 2, 3, 1}, {1, 3, 4, 1}};
  p.boundary = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
  p.boundary_vertices = 4;
  p.area = 1;
  return p;
}

inline double signed_area(const xoqms_msh &m, const xoqms_complix &c) {
  double a = 0;
  for (int k = 0; k < c.corner_count; ++k) {
    const xoqms_vertex &p = m.qvx[c.vertex[k]], &q = m.qvx[c.vertex[(k + 1) % c.corner_count]];
    a += p.u * q.v - p.v * q.u;
  }
  return a / 2;
}

using Polygon = std::vector<int>;

// A polygon's vertices from its smallest one, so that equal cycles compare equal.
inline Polygon normalised(Polygon p) {
  std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
  return p;
}

struct Q1Mesh : QuadMesher {
  // The patch with the box around it filled as the 2D mesher leaves it: each
  // side of the ring fanned to a box corner, the gaps closed at the sides' ends.
  void load(Patch p, double h = 0.1) {
    xoqms_msh &m = w->msh;
    const int box = static_cast<int>(p.points.size()) + 1;
    const int ring = static_cast<int>(p.boundary.size());
    for (int s = 0; s < 4; ++s) {
      const int end = s == 3 ? ring : p.side_start[s + 1];
      for (int k = p.side_start[s]; k < end; ++k)
        p.triangles.push_back({box + s, p.boundary[k].second, p.boundary[k].first, 0});
      p.triangles.push_back({box + s, box + (s + 1) % 4, p.boundary[end - 1].second, 0});
    }
    p.boundary.insert(p.boundary.end(), p.inner_boundary.begin(), p.inner_boundary.end());
    const int nv = static_cast<int>(p.points.size()) + 4, nt = static_cast<int>(p.triangles.size());
    const int nbe = static_cast<int>(p.boundary.size());
    ASSERT_EQ(pxr_alloc_msh_arrays(w, nv, nt), 0);
    quorvane_free(m.vx.data);
    quorvane_free(m.sx.data);
    quorvane_free(m.ee.data);
    m.vx = {qv::alloc_array<xotms_vertex>(nv + 1), nv + 1};
    m.sx = {qv::alloc_array<xotms_simplex>(nt + 1), nt + 1};
    m.ee = {qv::alloc_array<xoqms_boundary_edge>(nbe + 1), nbe + 1};
    m.nv = nv, m.nt = nt, m.nsd = p.subdomains;
    m.nbv = p.boundary_vertices, m.ne = nbe;
    m.umin = 0, m.vmin = 0, m.umax = 1, m.vmax = 1;
    m.metric_scale = 1;
    m.metric_kind = 1;
    std::vector<Point> all = p.points;
    for (Point corner : {Point{-1, -1}, Point{2, -1}, Point{2, 2}, Point{-1, 2}}) all.push_back(corner);
    for (int i = 1; i <= nv; ++i) {
      xotms_vertex &x = m.vx[i];
      x.u = all[i - 1].u, x.v = all[i - 1].v;
      x.m11 = x.m22 = 1 / (h * h), x.m12 = 0, x.h = h;
    }
    for (int i = 1; i <= nt; ++i) {
      const Tri &t = p.triangles[i - 1];
      m.sx[i].vertices[0] = t.a, m.sx[i].vertices[1] = t.b, m.sx[i].vertices[2] = t.c, m.sx[i].ref = t.ref;
    }
    for (int k = 0; k < nbe; ++k) m.ee[k + 1] = {p.boundary[k].first, p.boundary[k].second, 0, 0, 0, 0};
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "q1.0");
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q1.0");
    w->xo2d.communication = 2;
  }

  void generate() {
    Q_Initialization(w);
    ASSERT_EQ(Q_ReadData(w), 0) << w->error.text;
    ASSERT_EQ(Q_EdgeDefinition(w), 0) << w->error.text;
    ASSERT_EQ(Q_Q1MeshGeneration(w), 0) << w->error.text;
  }

  int count(int corners) const {
    int n = 0;
    for (int c = 1; c <= w->msh.ncx; ++c)
      n += xoqms_in_subdomain_complix(w, w->msh.cx[c].reference) && w->msh.cx[c].corner_count == corners;
    return n;
  }

  // The complix mesh checker, over the Q1 complixes or the bis ones:
  // orientation, mutual neighbours with equal side marks, every vertex's
  // complix holding it, one subdomain per complix, the patch's area covered,
  // `marked` boundary sides (unless negative), qualities in range. With
  // `vertex_links` (not after the final renumbering) each vertex's complix;
  // `qualities` off where the all-quadrilateral run left orthogonalities.
  // `sources`, every inside triangle lies in exactly one complix; without,
  // removed complixes are skipped and the stored degrees are checked.
  void check_complixes(const Patch &p, bool bis, bool sources, int marked_expected, bool vertex_links = true,
                       bool qualities = true) {
    const xoqms_msh &m = w->msh;
    const xoqms_array<xoqms_complix> &cx = bis ? m.cbx : m.cx;
    const int ncx = bis ? m.ncbx : m.ncx;
    std::vector<int> used(m.nt + 1, 0);
    double area = 0;
    int marked = 0;
    for (int c = 1; c <= ncx; ++c) {
      const xoqms_complix &x = cx[c];
      if (!sources && !bis && x.mark == 0) continue;
      ASSERT_TRUE(x.corner_count == 3 || x.corner_count == 4) << c;
      for (int k = 0; k < x.corner_count; ++k) {
        const int n = x.neighbour[k];
        if (n == 0) continue;
        ASSERT_LE(n, ncx) << c;
        const xoqms_complix &y = cx[n];
        if (!bis) {
          EXPECT_NE(y.mark, 0) << c << " side " << k;
        }
        const int a = x.vertex[k], b = x.vertex[(k + 1) % x.corner_count];
        int back = -1;
        for (int j = 0; j < y.corner_count; ++j)
          if (y.vertex[j] == b && y.vertex[(j + 1) % y.corner_count] == a) back = j;
        ASSERT_GE(back, 0) << c << " side " << k;
        EXPECT_EQ(y.neighbour[back], c) << c << " side " << k;
        EXPECT_EQ(y.side[back], x.side[k]) << c << " side " << k;
      }
      if (!xoqms_in_subdomain_complix(w, x.reference)) continue;
      EXPECT_GT(signed_area(m, x), 0) << c;
      area += signed_area(m, x);
      if (sources) {
        ++used[x.mark];
        EXPECT_EQ(m.qsx[x.mark].reference, x.reference);
        if (x.corner_count == 4) {
          ++used[x.second_source];
          EXPECT_EQ(m.qsx[x.second_source].reference, x.reference) << c;
        }
      }
      if (!qualities) {
        // the run's end leaves other measures there
      } else if (x.corner_count == 4) {
        EXPECT_GE(x.quality, 0) << c;
        EXPECT_LE(x.quality, 1 + 1e-9) << c;
      } else {
        EXPECT_GT(x.quality, 0) << c;
        EXPECT_LE(x.quality, 1 + 1e-6) << c;
      }
      for (int k = 0; k < x.corner_count; ++k) marked += x.side[k] == -1;
    }
    for (int t = 1; sources && t <= m.nt; ++t) {
      EXPECT_EQ(used[t], xoqms_in_subdomain_simplex(w, m.qsx[t].reference) ? 1 : 0) << t;
    }
    for (int v = 1; vertex_links && v <= m.nv; ++v) {
      const int c = m.qvx[v].complix;
      if (c <= 0) continue;
      ASSERT_LE(c, ncx) << v;
      bool holds = false;
      for (int k = 0; k < cx[c].corner_count; ++k) holds = holds || cx[c].vertex[k] == v;
      EXPECT_TRUE(holds) << v;
      if (sources || bis || v > m.nv - 4) continue;
      int quadrilaterals = 0, triangles = 0;
      ASSERT_EQ(xoqms_ball_count(w, v, quadrilaterals, triangles), 0) << v;
      EXPECT_EQ(m.qvx[v].degree, quadrilaterals + triangles) << v;
    }
    EXPECT_NEAR(area, p.area, 1e-12);
    if (marked_expected >= 0) {
      EXPECT_EQ(marked, marked_expected);
    }
  }
  Patch hand_patch;

  // Complixes set by hand, of subdomain 1 unless told, the first `boundary` points
  // on the boundary, four far box corners after them belonging to no
  // complix; sides without a neighbour are marked as boundary sides.
  void hand(const std::vector<Point> &points, int boundary, const std::vector<Polygon> &polygons,
            const std::vector<int> &references = {}) {
    xoqms_msh &m = w->msh;
    const int nv = static_cast<int>(points.size()) + 4, n = static_cast<int>(polygons.size());
    w->xo2d.communication = 2;  // the arrays stay the caller's
    ASSERT_EQ(pxr_alloc_msh_arrays(w, nv, 2 * n), 0);
    Q_Initialization(w);
    m.nv = m.nv_read = nv, m.nbv = boundary, m.nsd = 1, m.ncx = n;
    for (int v = 1; v <= nv; ++v) {
      xoqms_vertex &p = m.qvx[v];
      p = {};
      const bool box = v > nv - 4;
      p.u = box ? (v % 2 ? -9 : 9) : points[v - 1].u;
      p.v = box ? (v > nv - 2 ? 9 : -9) : points[v - 1].v;
      p.m11 = p.m22 = 100, p.h = 0.1;
      p.complix = -1;
    }
    hand_patch = {};
    for (int c = 1; c <= n; ++c) {
      xoqms_complix &x = m.cx[c];
      x = {};
      x.corner_count = static_cast<int>(polygons[c - 1].size());
      x.reference = references.empty() ? 1 : references[c - 1];
      x.mark = 1;
      for (int k = 0; k < x.corner_count; ++k) {
        x.vertex[k] = polygons[c - 1][k];
        m.qvx[x.vertex[k]].complix = c;
      }
      if (x.reference == 1) hand_patch.area += signed_area(m, x);
    }
    for (int c = 1; c <= n; ++c) {
      xoqms_complix &x = m.cx[c];
      for (int k = 0; k < x.corner_count; ++k) {
        const int a = x.vertex[k], b = x.vertex[(k + 1) % x.corner_count];
        x.side[k] = -1;
        for (int d = 1; d <= n; ++d)
          for (int j = 0; j < m.cx[d].corner_count; ++j)
            if (m.cx[d].vertex[j] == b && m.cx[d].vertex[(j + 1) % m.cx[d].corner_count] == a)
              x.neighbour[k] = d, x.side[k] = 0;
      }
    }
    ASSERT_EQ(Q_SetComplixDegree(w, 1), 0);
    Q_SetComplixQuality(w);
  }

  std::vector<Polygon> alive_complixes() const {
    std::vector<Polygon> out;
    for (int c = 1; c <= w->msh.ncx; ++c) {
      const xoqms_complix &x = w->msh.cx[c];
      if (x.mark != 0) out.push_back(normalised(Polygon(x.vertex, x.vertex + x.corner_count)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  int boundary_sides(const Patch &p) const {
    return static_cast<int>(p.boundary.size() + 2 * p.inner_boundary.size());
  }
  void check(const Patch &p) { check_complixes(p, false, true, boundary_sides(p)); }
  void check_optimised(const Patch &p) { check_complixes(p, false, false, boundary_sides(p)); }
};

}  // namespace xoqms_test

#endif
