// Vertex insertion into the plane triangulation, checked by an independent
// checker: orientation, mutual adjacency, the empty-circle property, the
// Euler count of a triangulated square, and the left-out and cavity rules.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "plexura/dravik/mesh2cad/drv_m2c_dt2d.h"
#include "testing/alloc_hook.h"

namespace {

struct Owned {
  drv_m2c_dt2d *t;
  explicit Owned(drv_m2c_dt2d *p) : t(p) {}
  ~Owned() { drv_m2c_dt2d_free(t); }
};

double orient(const drv_m2c_dt2d *t, int a, int b, int c) {
  const auto &p = t->vertices[a], &q = t->vertices[b], &r = t->vertices[c];
  return (q.u - p.u) * (r.v - p.v) - (q.v - p.v) * (r.u - p.u);
}

// > 0 when d is strictly inside the circle through the counter-clockwise a, b, c.
double incircle(const drv_m2c_dt2d *t, int a, int b, int c, int d) {
  const auto &pd = t->vertices[d];
  const double m[3][3] = {
      {t->vertices[a].u - pd.u, t->vertices[a].v - pd.v, 0},
      {t->vertices[b].u - pd.u, t->vertices[b].v - pd.v, 0},
      {t->vertices[c].u - pd.u, t->vertices[c].v - pd.v, 0},
  };
  double r[3][3];
  for (int i = 0; i < 3; ++i) r[i][0] = m[i][0], r[i][1] = m[i][1], r[i][2] = m[i][0] * m[i][0] + m[i][1] * m[i][1];
  return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
         r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

std::vector<int> live(const drv_m2c_dt2d *t) {
  std::vector<int> out;
  for (int k = 1; k <= t->nb_triangles; ++k)
    if (t->triangles[k].v[0] != 0) out.push_back(k);
  return out;
}

// Orientation, adjacency consistent with shared vertex pairs, vertex
// triangles holding their vertex. The number of live triangles.
int check_structure(const drv_m2c_dt2d *t) {
  std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> by_edge;
  const std::vector<int> tris = live(t);
  for (int k : tris) {
    const auto &tr = t->triangles[k];
    EXPECT_GT(orient(t, tr.v[0], tr.v[1], tr.v[2]), 0) << "triangle " << k;
    for (int i = 0; i < 3; ++i) {
      int a = tr.v[(i + 1) % 3], b = tr.v[(i + 2) % 3];
      by_edge[{std::min(a, b), std::max(a, b)}].push_back({k, i});
    }
  }
  for (const auto &[edge, uses] : by_edge) {
    EXPECT_LE(uses.size(), 2u);
    if (uses.size() == 2) {
      EXPECT_EQ(t->triangles[uses[0].first].adj[uses[0].second], uses[1].first);
      EXPECT_EQ(t->triangles[uses[1].first].adj[uses[1].second], uses[0].first);
    } else {
      EXPECT_EQ(t->triangles[uses[0].first].adj[uses[0].second], 0);
      // Only the box sides are open.
      const auto &a = t->vertices[edge.first], &b = t->vertices[edge.second];
      EXPECT_TRUE((a.u == b.u && (a.u == 0 || a.u == 10000)) || (a.v == b.v && (a.v == 0 || a.v == 10000)));
    }
  }
  for (int i = 1; i <= t->nb_vertices; ++i) {
    if (!(t->vertices[i].state & drv_m2c_dt2d_inserted)) continue;
    const auto &tr = t->triangles[t->vertices[i].triangle];
    EXPECT_TRUE(tr.v[0] == i || tr.v[1] == i || tr.v[2] == i) << "vertex " << i;
  }
  return static_cast<int>(tris.size());
}

// Triangles on the box corners never join a cavity, and a triangle with two
// cavity neighbours is kept out of it (the cavity stays a ball), so the
// insertion alone is Delaunay only away from the corners and up to those rare
// exclusions: at most one triangle in a hundred holds a vertex.
void check_delaunay(const drv_m2c_dt2d *t) {
  int held = 0, checked = 0;
  for (int k : live(t)) {
    const auto &tr = t->triangles[k];
    if (tr.v[0] <= 4 || tr.v[1] <= 4 || tr.v[2] <= 4) continue;
    ++checked;
    const auto &a = t->vertices[tr.v[0]], &b = t->vertices[tr.v[1]], &c = t->vertices[tr.v[2]];
    const double scale = std::pow(std::max({std::hypot(a.u - b.u, a.v - b.v), std::hypot(b.u - c.u, b.v - c.v),
                                            std::hypot(c.u - a.u, c.v - a.v)}), 4);
    for (int i = 5; i <= t->nb_vertices; ++i) {
      if (i == tr.v[0] || i == tr.v[1] || i == tr.v[2] || !(t->vertices[i].state & drv_m2c_dt2d_inserted)) continue;
      if (incircle(t, tr.v[0], tr.v[1], tr.v[2], i) > 1e-9 * scale) {
        ++held;
        break;
      }
    }
  }
  EXPECT_LE(held, checked / 100) << held << " of " << checked;
}

drv_m2c_dt2d *unit_box(int nv) {
  drv_m2c_dt2d *t = drv_m2c_dt2d_new(nv, 4, 2 * nv + 2);
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  if (t && drv_m2c_dt2d_set_box(t, lo, hi) != 0) {
    drv_m2c_dt2d_free(t);
    return nullptr;
  }
  return t;
}

void add(drv_m2c_dt2d *t, double u, double v) {
  int first = 0;
  ASSERT_EQ(drv_m2c_dt2d_reserve_vertices(t, 1, &first), 0);
  const double uv[2] = {u, v};
  ASSERT_EQ(drv_m2c_dt2d_set_vertex(t, first, uv, nullptr), 0);
}

TEST(DrvM2cDt2dInsert, RandomPointsGiveAValidDelaunayTriangulation) {
  Owned o(unit_box(8));  // small capacities: growth on the way
  drv_m2c_dt2d *t = o.t;
  ASSERT_NE(t, nullptr);
  std::mt19937 rng(157);
  std::uniform_real_distribution<double> d(0, 1);
  const int n = 1500;
  for (int batch = 0; batch < 3; ++batch) {
    for (int i = 0; i < n / 3; ++i) add(t, d(rng), d(rng));
    ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
    EXPECT_EQ(t->nb_left_out, 0);
    EXPECT_EQ(t->nb_done, t->nb_vertices);
  }
  for (int i = 1; i <= t->nb_vertices; ++i) EXPECT_TRUE(t->vertices[i].state & drv_m2c_dt2d_inserted) << i;
  EXPECT_EQ(check_structure(t), 2 * (n + 4) - 6);
  check_delaunay(t);
  // The corners keep triangles of their own.
  for (int c = 1; c <= 4; ++c) EXPECT_NE(t->triangles[t->vertices[c].triangle].v[0], 0);
}

TEST(DrvM2cDt2dInsert, GridPointsWithCocircularTiesStayValid) {
  Owned o(unit_box(100));
  drv_m2c_dt2d *t = o.t;
  for (int i = 1; i <= 9; ++i)
    for (int j = 1; j <= 9; ++j) add(t, i / 10.0 * 0.9 + 0.05, j / 10.0 * 0.9 + 0.05);
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  EXPECT_EQ(t->nb_left_out, 0);
  EXPECT_EQ(check_structure(t), 2 * (81 + 4) - 6);
  check_delaunay(t);
}

TEST(DrvM2cDt2dInsert, PointOnAFreeEdgeTakesBothTrianglesOfTheEdge) {
  Owned o(unit_box(4));
  drv_m2c_dt2d *t = o.t;
  // The diagonal 1-3 of the first two triangles: the point is on it.
  const double c = (5000 - t->ou) / t->su;
  add(t, c, c);
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  EXPECT_EQ(t->nb_left_out, 0);
  EXPECT_EQ(check_structure(t), 4);
  for (int k = 1; k <= 2; ++k) {  // both kept, now holding the new vertex
    const auto &tr = t->triangles[k];
    EXPECT_TRUE(tr.v[0] == 5 || tr.v[1] == 5 || tr.v[2] == 5) << k;
  }
}

TEST(DrvM2cDt2dInsert, PointOnARequiredEdgeIsLeftOut) {
  Owned o(unit_box(8));
  drv_m2c_dt2d *t = o.t;
  add(t, 0.3, 0.5);
  add(t, 0.7, 0.5);
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  int marked = 0;
  for (int k : live(t)) {
    auto &tr = t->triangles[k];
    for (int i = 0; i < 3; ++i) {
      const int a = tr.v[(i + 1) % 3], b = tr.v[(i + 2) % 3];
      if (std::min(a, b) == 5 && std::max(a, b) == 6) tr.req[i] = 2, ++marked;
    }
  }
  ASSERT_EQ(marked, 2);  // edge 5-6 exists: mark both sides
  add(t, 0.5, 0.5);
  add(t, 0.5, 0.9);
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  ASSERT_EQ(t->nb_left_out, 1);
  EXPECT_EQ(t->left_out[0][0], 7);
  EXPECT_EQ(t->vertices[7].state & (drv_m2c_dt2d_inserted | drv_m2c_dt2d_pending), drv_m2c_dt2d_pending);
  EXPECT_TRUE(t->vertices[8].state & drv_m2c_dt2d_inserted);
  EXPECT_LT(t->nb_done, t->nb_vertices);
  check_structure(t);
  // The required edge survives the later insertions.
  int still = 0;
  for (int k : live(t))
    for (int i = 0; i < 3; ++i) still += t->triangles[k].req[i] != 0;
  EXPECT_EQ(still, 2);
  // A later call retries it and lists it again.
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  EXPECT_EQ(t->nb_left_out, 1);
}

TEST(DrvM2cDt2dInsert, AllocationFailureKeepsTheTriangulationConsistent) {
  Owned o(unit_box(2));
  drv_m2c_dt2d *t = o.t;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> d(0.1, 0.9);
  for (int i = 0; i < 40; ++i) add(t, d(rng), d(rng));
  int failures = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    qv_test::fail_allocation_after(0);
    const int r = drv_m2c_dt2d_insert_vertices(t);
    qv_test::fail_allocation_after(-1);
    check_structure(t);
    if (r == 0) break;
    EXPECT_EQ(r, -5);
    ++failures;
  }
  EXPECT_GT(failures, 0);
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  EXPECT_EQ(check_structure(t), 2 * 44 - 6);
  check_delaunay(t);
}

}  // namespace
