// Vertex insertion, flips and required-edge enforcement in the plane
// triangulation, checked by an independent checker: orientation, mutual
// adjacency, the empty-circle property, the Euler count of a triangulated
// square, the left-out and cavity rules, and the required edges present.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_dt2d.h"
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

TEST(DrvM2cDt2dInsert, DuplicateAndNonFinitePointsAreLeftOut) {
  Owned o(unit_box(8));
  drv_m2c_dt2d *t = o.t;
  add(t, 0.3, 0.4);
  add(t, 0.3, 0.4);
  add(t, std::nan(""), 0.5);
  add(t, 0.7, 0.6);
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  ASSERT_EQ(t->nb_left_out, 2);
  EXPECT_EQ(t->left_out[0][0], 6);
  EXPECT_EQ(t->left_out[1][0], 7);
  EXPECT_EQ(check_structure(t), 2 * 6 - 6);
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

// Whether segments pq and rs cross at a point interior to both.
bool crosses(const double *p, const double *q, const double *r, const double *s) {
  auto side = [](const double *a, const double *b, const double *c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  };
  return side(p, q, r) * side(p, q, s) < 0 && side(r, s, p) * side(r, s, q) < 0;
}

bool has_marked_edge(const drv_m2c_dt2d *t, int a, int b) {
  int sides = 0;
  for (int k : live(t)) {
    const auto &tr = t->triangles[k];
    for (int i = 0; i < 3; ++i) {
      const int p = tr.v[(i + 1) % 3], q = tr.v[(i + 2) % 3];
      if (((p == a && q == b) || (p == b && q == a)) && tr.req[i] == 2) ++sides;
    }
  }
  return sides == 2;
}

TEST(DrvM2cDt2dEnforce, RandomSegmentsAreEnforcedOrListed) {
  Owned o(unit_box(16));
  drv_m2c_dt2d *t = o.t;
  std::mt19937 rng(1571);
  std::uniform_real_distribution<double> d(0.02, 0.98);
  const int n = 3000;
  std::vector<std::array<double, 2>> pts;
  for (int i = 0; i < n; ++i) {
    pts.push_back({d(rng), d(rng)});
    add(t, pts.back()[0], pts.back()[1]);
  }
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  // Segments between points a spacing or two apart (as laid uv edges are),
  // none crossing another and
  // none passing near a third point.
  std::vector<std::pair<int, int>> segments;
  std::uniform_int_distribution<int> pick(0, n - 1);
  for (int tries = 0; tries < 400000 && segments.size() < 300; ++tries) {
    const int i = pick(rng), j = pick(rng);
    const double *p = pts[i].data(), *q = pts[j].data();
    const double len = std::hypot(q[0] - p[0], q[1] - p[1]);
    if (i == j || len > 0.04) continue;
    bool ok = true;
    for (const auto &[a, b] : segments) {
      if (a == i || a == j || b == i || b == j || crosses(p, q, pts[a].data(), pts[b].data())) ok = false;
      if (!ok) break;
    }
    for (int k = 0; k < n && ok; ++k) {
      if (k == i || k == j) continue;
      const double *r = pts[k].data();
      const double along = ((r[0] - p[0]) * (q[0] - p[0]) + (r[1] - p[1]) * (q[1] - p[1])) / (len * len);
      const double off = std::fabs((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])) / len;
      if (along > -0.01 && along < 1.01 && off < 1e-4) ok = false;
    }
    if (ok) segments.push_back({i, j});
  }
  ASSERT_GT(segments.size(), 200u);
  // Edges each segment crosses before enforcement: with one, the quad around
  // it is convex and its flip cannot be refused. Longer crossings are searched
  // by flips around the ends only, which a non-convex quad can block.
  std::vector<int> crossings;
  for (const auto &[i, j] : segments) {
    int c = 0;
    for (int k : live(t)) {
      const auto &tr = t->triangles[k];
      for (int e = 0; e < 3; ++e) {
        const auto &p = t->vertices[tr.v[(e + 1) % 3]], &q = t->vertices[tr.v[(e + 2) % 3]];
        const double a[2] = {t->vertices[i + 5].u, t->vertices[i + 5].v}, b[2] = {t->vertices[j + 5].u, t->vertices[j + 5].v};
        const double r[2] = {p.u, p.v}, s2[2] = {q.u, q.v};
        c += crosses(a, b, r, s2);
      }
    }
    crossings.push_back(c / 2);
    const int pair[2] = {i + 5, j + 5};
    ASSERT_EQ(drv_m2c_dt2d_require_edge(t, pair), 0);
  }
  ASSERT_EQ(drv_m2c_dt2d_enforce_edges(t), 0);
  check_structure(t);
  std::set<std::pair<int, int>> unenforced;
  for (int u = 0; u < t->nb_unenforced; ++u) unenforced.insert({t->unenforced[u][0], t->unenforced[u][1]});
  int single = 0;
  for (size_t s = 0; s < segments.size(); ++s) {
    const int a = segments[s].first + 5, b = segments[s].second + 5;
    const bool present = has_marked_edge(t, a, b);
    EXPECT_NE(present, unenforced.count({a, b}) != 0) << a << " " << b;
    if (crossings[s] <= 1) {
      EXPECT_TRUE(present) << a << " " << b;
      ++single;
    }
  }
  EXPECT_GT(single, 100);
  EXPECT_LE(t->nb_unenforced, static_cast<int>(segments.size()) / 50);
  // A second call looks only at what is still missing.
  const int left = t->nb_unenforced;
  ASSERT_EQ(drv_m2c_dt2d_enforce_edges(t), 0);
  EXPECT_EQ(t->nb_unenforced, left);
}

TEST(DrvM2cDt2dEnforce, BlockedEdgesAreCountedWithWhatBlocksThem) {
  {  // through a vertex
    Owned o(unit_box(8));
    drv_m2c_dt2d *t = o.t;
    add(t, 0.2, 0.5);
    add(t, 0.5, 0.5);
    add(t, 0.8, 0.5);
    add(t, 0.5, 0.8);
    add(t, 0.5, 0.2);
    ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
    const int pair[2] = {5, 7};
    ASSERT_EQ(drv_m2c_dt2d_require_edge(t, pair), 0);
    ASSERT_EQ(drv_m2c_dt2d_enforce_edges(t), 0);
    ASSERT_EQ(t->nb_unenforced, 1);
    EXPECT_EQ(t->unenforced[0][0], 5);
    EXPECT_EQ(t->unenforced[0][1], 7);
    EXPECT_EQ(t->unenforced[0][2], 6);
    EXPECT_EQ(t->nb_edges_done, 0);  // looked at again next time
    check_structure(t);
  }
  {  // two crossing required edges
    Owned o(unit_box(8));
    drv_m2c_dt2d *t = o.t;
    add(t, 0.2, 0.2);
    add(t, 0.8, 0.8);
    add(t, 0.2, 0.8);
    add(t, 0.8, 0.25);
    ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
    const int first[2] = {5, 6}, second[2] = {7, 8};
    ASSERT_EQ(drv_m2c_dt2d_require_edge(t, first), 0);
    ASSERT_EQ(drv_m2c_dt2d_require_edge(t, second), 0);
    ASSERT_EQ(drv_m2c_dt2d_enforce_edges(t), 0);
    EXPECT_EQ(t->nb_unenforced, 1);
    EXPECT_TRUE(has_marked_edge(t, 5, 6));
    check_structure(t);
  }
}

TEST(DrvM2cDt2dEnforce, FlipIsRefusedWhenItFoldsAndShrinksTheSmallerArea) {
  Owned o(unit_box(8));
  drv_m2c_dt2d *t = o.t;
  int first = 0;
  ASSERT_EQ(drv_m2c_dt2d_reserve_vertices(t, 4, &first), 0);
  auto place = [&](int i, double u, double v) {
    t->vertices[i].u = u;
    t->vertices[i].v = v;
  };
  // T = (a, b, g), N = (d, g, b) across b-g; a = 5, b = 6, g = 7, d = 8.
  auto build = [&](double du, double dv) {
    place(5, 0, 0), place(6, 10, 0), place(7, 0, 10), place(8, du, dv);
    t->triangles[1] = drv_m2c_dt2d_triangle{{5, 6, 7}, {2, 0, 0}, {0, 0, 0}, 0, 0, 0, 0, 0};
    t->triangles[2] = drv_m2c_dt2d_triangle{{8, 7, 6}, {1, 0, 0}, {0, 0, 0}, 0, 0, 0, 0, 0};
    t->nb_triangles = 2;
  };
  int done = -1;
  build(20, -5);  // the quad is not convex at b
  drv_m2c_dt2d_flip(t, 1, 1, 1e-6, &done);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(t->triangles[1].v[1], 6);
  build(6, 6);
  drv_m2c_dt2d_flip(t, 1, 1, 1e-6, &done);
  ASSERT_EQ(done, 1);
  for (int k = 1; k <= 2; ++k) EXPECT_GT(orient(t, t->triangles[k].v[0], t->triangles[k].v[1], t->triangles[k].v[2]), 0);
  EXPECT_EQ(std::set<int>(t->triangles[1].v, t->triangles[1].v + 3), (std::set<int>{5, 8, 7}));
  EXPECT_EQ(t->triangles[1].adj[2], 2);
  EXPECT_EQ(t->triangles[2].adj[1], 1);
  // A required edge never flips.
  build(6, 6);
  t->triangles[1].req[0] = 1;
  drv_m2c_dt2d_flip(t, 1, 1, 1e-6, &done);
  EXPECT_EQ(done, 0);
}

TEST(DrvM2cDt2dRemove, DegreeThreeVertexCollapsesAtOnce) {
  Owned o(unit_box(8));
  drv_m2c_dt2d *t = o.t;
  add(t, 0.6, 0.3);  // inside triangle 1 only: three triangles around it
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  ASSERT_EQ(check_structure(t), 4);
  int ok = 0;
  ASSERT_EQ(drv_m2c_dt2d_remove_vertex(t, 5, &ok), 0);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(check_structure(t), 2);
  EXPECT_TRUE(t->vertices[5].state & drv_m2c_dt2d_removed);
  EXPECT_EQ(t->nb_vertices, 4);
  for (int k : live(t))
    for (int x : t->triangles[k].v) EXPECT_NE(x, 5);
  // The corners cannot be removed; a new vertex goes in again.
  ASSERT_EQ(drv_m2c_dt2d_remove_vertex(t, 2, &ok), 0);
  EXPECT_EQ(ok, 0);
  add(t, 0.4, 0.6);
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  EXPECT_EQ(check_structure(t), 4);
}

TEST(DrvM2cDt2dRemove, RemovalsFromARandomTriangulationKeepItValid) {
  Owned o(unit_box(400));
  drv_m2c_dt2d *t = o.t;
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> d(0.05, 0.95);
  for (int i = 0; i < 400; ++i) add(t, d(rng), d(rng));
  ASSERT_EQ(drv_m2c_dt2d_insert_vertices(t), 0);
  int removed = 0;
  for (int v = 404; v >= 5; v -= 3) {
    int ok = 0;
    ASSERT_EQ(drv_m2c_dt2d_remove_vertex(t, v, &ok), 0);
    removed += ok;
  }
  EXPECT_EQ(removed, 134);
  EXPECT_EQ(check_structure(t), 2 * (404 - removed) - 6);
}

TEST(DrvM2cDt2dRemove, FoldingCollapsesAreFreedByFlips) {
  Owned o(unit_box(16));
  drv_m2c_dt2d *t = o.t;
  // A ball that its centre sees whole but none of its vertices does.
  const double ring[7][2] = {{1.4, 3.0}, {1.5, 6.0}, {-1.3, 7.2}, {-1.1, 0.6}, {-1.3, -0.4}, {-6.6, -3.7}, {1.3, -5.1}};
  const int n = 7, centre = 5 + n;
  int first = 0;
  ASSERT_EQ(drv_m2c_dt2d_reserve_vertices(t, n + 1, &first), 0);
  for (int i = 0; i < n; ++i) {
    t->vertices[5 + i].u = 5000 + 100 * ring[i][0];
    t->vertices[5 + i].v = 5000 + 100 * ring[i][1];
    t->vertices[5 + i].state = drv_m2c_dt2d_stored | drv_m2c_dt2d_inserted;
  }
  t->vertices[centre].u = t->vertices[centre].v = 5000;
  t->vertices[centre].state = drv_m2c_dt2d_stored | drv_m2c_dt2d_inserted;
  for (int i = 0; i < n; ++i) {
    t->triangles[i + 1] = drv_m2c_dt2d_triangle{};
    t->triangles[i + 1].v[0] = centre, t->triangles[i + 1].v[1] = 5 + i, t->triangles[i + 1].v[2] = 5 + (i + 1) % n;
    t->vertices[5 + i].triangle = i + 1;
    ASSERT_GT(orient(t, centre, 5 + i, 5 + (i + 1) % n), 0);
  }
  // Checked here: every single collapse would fold a triangle.
  for (int w = 0; w < n; ++w) {
    bool folds = false;
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      if (i != w && j != w && orient(t, 5 + w, 5 + i, 5 + j) <= 0) folds = true;
    }
    ASSERT_TRUE(folds) << w;
  }
  t->vertices[centre].triangle = 1;
  t->nb_triangles = n;
  t->adjacency_valid = 0;
  ASSERT_EQ(drv_m2c_dt2d_build_adjacency(t), 0);
  int ok = 0;
  ASSERT_EQ(drv_m2c_dt2d_remove_vertex(t, centre, &ok), 0);
  ASSERT_EQ(ok, 1);
  const std::vector<int> tris = live(t);
  EXPECT_EQ(tris.size(), static_cast<size_t>(n - 2));
  double area = 0, ring_area = 0;
  for (int k : tris) {
    const auto &tr = t->triangles[k];
    for (int x : tr.v) EXPECT_NE(x, centre);
    const double a = orient(t, tr.v[0], tr.v[1], tr.v[2]);
    EXPECT_GT(a, 0);
    area += a / 2;
  }
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    ring_area += 0.5 * 1e4 * (ring[i][0] * ring[j][1] - ring[j][0] * ring[i][1]);
  }
  EXPECT_NEAR(area, ring_area, 1e-6 * ring_area);  // the polygon is covered once
}

}  // namespace
