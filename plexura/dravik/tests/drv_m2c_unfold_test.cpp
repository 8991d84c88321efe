// The flat-class unfolder on small hand-built surfaces, checked by code of
// its own: every uv triangle counter-clockwise, no two overlapping, and on
// developable patches the 3D lengths and areas kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <queue>
#include <vector>

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"
#include "plexura/dravik/tests/drv_m2c_uv_check.h"
#include "testing/alloc_hook.h"

namespace {

using V3 = std::array<double, 3>;
using T3 = std::array<int, 3>;
constexpr double kPi = 3.14159265358979323846;

// A builder holding only what the unfolder reads: vertices, faces, box.
struct Surface {
  std::vector<drv_m2c_vertex> vertices;
  std::vector<drv_m2c_face> faces;
  drv_mesh2cad b{};
  drv_m2c_class *cls = nullptr;

  Surface(const std::vector<V3> &v, const std::vector<T3> &t) {
    vertices.resize(v.size() + 1);
    faces.resize(t.size() + 1);
    for (int i = 0; i < 3; ++i) b.bbox_min[i] = 1e300, b.bbox_max[i] = -1e300;
    for (size_t i = 0; i < v.size(); ++i)
      for (int k = 0; k < 3; ++k) {
        vertices[i + 1].xyz[k] = v[i][k];
        b.bbox_min[k] = std::min(b.bbox_min[k], v[i][k]);
        b.bbox_max[k] = std::max(b.bbox_max[k], v[i][k]);
      }
    for (size_t f = 0; f < t.size(); ++f)
      for (int k = 0; k < 3; ++k) faces[f + 1].v[k] = t[f][k];
    b.nb_vertices = static_cast<int>(v.size());
    b.nb_faces = static_cast<int>(t.size());
    b.vertices = vertices.data();
    b.faces = faces.data();
    cls = drv_m2c_class_new_flat(&b, 11);
  }
  ~Surface() { drv_m2c_class_free(cls); }
  Surface(const Surface &) = delete;
  Surface &operator=(const Surface &) = delete;

  int add(int f, int *status = nullptr) {
    int out = 99;
    const int s = drv_m2c_dt2d_add_triangle(&b, cls, f, &out);
    if (status) *status = s;
    else EXPECT_EQ(s, 0) << "face " << f;
    return out;
  }
  // Faces offered in breadth-first order from face 1; the verdict of each.
  std::map<int, int> lay_all() {
    std::map<std::pair<int, int>, std::vector<int>> by_edge;
    for (int f = 1; f <= b.nb_faces; ++f)
      for (int k = 0; k < 3; ++k) {
        const int a = faces[f].v[k], c = faces[f].v[(k + 1) % 3];
        by_edge[{std::min(a, c), std::max(a, c)}].push_back(f);
      }
    std::map<int, int> out;
    std::vector<char> seen(faces.size(), 0);
    std::queue<int> q;
    q.push(1);
    seen[1] = 1;
    while (!q.empty()) {
      const int f = q.front();
      q.pop();
      out[f] = add(f);
      if (out[f] != 1) continue;
      for (int k = 0; k < 3; ++k) {
        const int a = faces[f].v[k], c = faces[f].v[(k + 1) % 3];
        for (int g : by_edge[{std::min(a, c), std::max(a, c)}])
          if (!seen[g]) seen[g] = 1, q.push(g);
      }
    }
    return out;
  }
  const drv_m2c_uv_vertex &uv(int k) const { return cls->uvmesh->uv_vertices[k - 1]; }
};

void expect_no_overlap(const Surface &s) { drv_m2c_test::expect_no_overlap(s.cls->uvmesh); }
void expect_isometric(const Surface &s, double tol) {
  drv_m2c_test::expect_isometric(s.cls->uvmesh, s.b.vertices, tol);
}

// A strip of nu x nv quads split in two, bent by `bend` (x, y) -> 3D.
template <class Map>
Surface *strip(int nu, int nv, Map bend) {
  std::vector<V3> v;
  std::vector<T3> t;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) v.push_back(bend(double(i) / nu, double(j) / nv));
  const auto id = [&](int i, int j) { return j * (nu + 1) + i + 1; };
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      t.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      t.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return new Surface(v, t);
}

TEST(DrvM2cUnfold, FirstFaceLayouts) {
  struct Case {
    V3 p0, p1, p2;
    double uv3[2];
    double uv2u;
  };
  const Case cases[] = {
      {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2, 1}, 2},   // p2 = p0
      {{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {0, 1}, 2},   // p2 = p1
      {{1, 1, 1}, {1, 1, 1}, {1, 4, 1}, {0, 3}, 3},   // p0 = p1
      {{0, 0, 0}, {4, 0, 0}, {1, 0, 3}, {1, 3}, 4},   // foot inside the edge, height 3
      {{0, 0, 0}, {0, 0, 2}, {0, 5, 3}, {3, 5}, 2},   // foot beyond p1
  };
  for (const Case &c : cases) {
    Surface s({c.p0, c.p1, c.p2}, {{1, 2, 3}});
    ASSERT_NE(s.cls, nullptr);
    EXPECT_EQ(s.add(1), 1);
    EXPECT_EQ(s.cls->uvmesh->nb_uv_vertices, 3);
    EXPECT_EQ(s.uv(1).u, 0.0);
    EXPECT_EQ(s.uv(1).v, 0.0);
    EXPECT_NEAR(s.uv(2).u, c.uv2u, 1e-14);
    EXPECT_EQ(s.uv(2).v, 0.0);
    EXPECT_NEAR(s.uv(3).u, c.uv3[0], 1e-12);
    EXPECT_NEAR(s.uv(3).v, c.uv3[1], 1e-12);
    EXPECT_EQ(s.faces[1].uv_triangle, 1);
    EXPECT_GT(s.cls->boundary_length, 0.0);
    EXPECT_NE(s.cls->plane, nullptr);
  }
  // Three coincident vertices: refused by the first length check.
  Surface s({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, {{1, 2, 3}});
  int status = 0;
  s.add(1, &status);
  EXPECT_EQ(status, -1);
}

TEST(DrvM2cUnfold, NewVertexAtItsUnfoldedHeightAndOnAnEdgeEnd) {
  // Face 2 hinges on edge (1, 3) of face 1 out of its plane: its third
  // vertex lands at its 3D height over the edge, on the other side.
  Surface s({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 1.5, 2}}, {{1, 2, 3}, {1, 3, 4}});
  EXPECT_EQ(s.add(1), 1);
  EXPECT_EQ(s.add(2), 1);
  ASSERT_EQ(s.cls->uvmesh->nb_uv_vertices, 4);
  expect_isometric(s, 1e-12);
  expect_no_overlap(s);
  // Third vertex at an end of its edge in 3D: a right triangle with legs
  // |uv edge| and half of it, at the other end.
  Surface r({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
  EXPECT_EQ(r.add(1), 1);
  EXPECT_EQ(r.add(2), 1);
  ASSERT_EQ(r.cls->uvmesh->nb_uv_vertices, 4);
  const drv_m2c_uv_vertex &a = r.uv(1), &c = r.uv(3), &n = r.uv(4);
  const double e = std::hypot(c.u - a.u, c.v - a.v);
  EXPECT_NEAR(std::hypot(n.u - a.u, n.v - a.v), 0.5 * e, 1e-12);
  EXPECT_NEAR((n.u - a.u) * (c.u - a.u) + (n.v - a.v) * (c.v - a.v), 0.0, 1e-12);
  expect_no_overlap(r);
}

TEST(DrvM2cUnfold, DevelopableStripsUnfoldWithoutOverlapKeepingLengths) {
  struct Case {
    const char *name;
    V3 (*bend)(double, double);
  };
  const Case cases[] = {
      {"tilted plane", [](double x, double y) { return V3{x, 0.3 * x + 0.5 * y, 0.8 * y - 0.2 * x}; }},
      // Unfolded from one end, as far as the working box reaches.
      {"three fifths of a cylinder",
       [](double x, double y) { return V3{std::cos(1.2 * kPi * x), std::sin(1.2 * kPi * x), 0.6 * y}; }},
      {"cone band", [](double x, double y) {
         const double r = 1.0 + y, a = 1.2 * kPi * x;
         return V3{r * std::cos(a), r * std::sin(a), 0.7 * y};
       }}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Surface> s(strip(12, 4, c.bend));
    const auto out = s->lay_all();
    for (const auto &[f, o] : out) EXPECT_EQ(o, 1) << "face " << f;
    EXPECT_EQ(s->cls->uvmesh->nb_uv_triangles, s->b.nb_faces);
    EXPECT_EQ(s->cls->face_set->count, s->b.nb_faces);
    expect_no_overlap(*s);
    // A plane strip unfolds exactly; a curved one keeps its 3D lengths as
    // the unfolding of flat faces does.
    expect_isometric(*s, std::string(c.name) == "tilted plane" ? 1e-12 : 1e-9);
    // One uv vertex per input vertex: no seam was needed.
    EXPECT_EQ(s->cls->uvmesh->nb_uv_vertices, s->b.nb_vertices);
    for (int t = 1; t <= s->cls->uvmesh->nb_uv_triangles; ++t)
      EXPECT_LT(s->cls->uvmesh->uv_triangles[t - 1].distortion, 1e-9);
  }
}

TEST(DrvM2cUnfold, ClosedSurfacesAreCutWhereTheyWouldOverlap) {
  // A closed cylinder band, and a saddle fan whose angles round its centre
  // add up to 440 degrees: neither lies flat in one piece.
  std::unique_ptr<Surface> band(strip(16, 3, [](double x, double y) {
    return V3{std::cos(2 * kPi * x), std::sin(2 * kPi * x), 0.5 * y};
  }));
  // Closing the band: the last column's vertices are the first column's.
  for (int f = 1; f <= band->b.nb_faces; ++f)
    for (int k = 0; k < 3; ++k) {
      int &v = band->faces[f].v[k];
      if ((v - 1) % 17 == 16) v -= 16;
    }
  std::vector<V3> fan{{0, 0, 0}};
  std::vector<T3> tris;
  for (int i = 0; i < 8; ++i) {
    const double a = i * 55.0 * kPi / 180.0;
    fan.push_back({std::cos(a), std::sin(a), 0.15 * i});
  }
  fan.push_back({std::cos(440.0 * kPi / 180.0), std::sin(440.0 * kPi / 180.0), 1.2});
  for (int i = 0; i < 8; ++i) tris.push_back({1, i + 2, i + 3});
  Surface saddle(fan, tris);
  for (Surface *s : {band.get(), &saddle}) {
    const auto out = s->lay_all();
    int laid = 0;
    for (const auto &[f, o] : out) {
      EXPECT_TRUE(o == 1 || o == 0 || o == -1) << "face " << f << " out " << o;
      laid += o == 1;
    }
    EXPECT_EQ(s->cls->uvmesh->nb_uv_triangles, laid);
    EXPECT_EQ(s->cls->face_set->count, laid);
    expect_no_overlap(*s);
  }
  // The saddle's faces 7 and 8 would cover faces 1 and 2; the band is laid
  // only with a seam or with faces left out.
  EXPECT_LT(saddle.cls->uvmesh->nb_uv_triangles, 8);
  EXPECT_TRUE(band->cls->uvmesh->nb_uv_triangles < band->b.nb_faces || band->cls->uvmesh->nb_uv_vertices > 64);
}

TEST(DrvM2cUnfold, OverlappingCandidateLeavesThePlaneTriangulationAsItWas) {
  std::vector<V3> fan{{0, 0, 0}};
  std::vector<T3> tris;
  for (int i = 0; i <= 7; ++i) {
    const double a = i * 55.0 * kPi / 180.0;
    fan.push_back({std::cos(a), std::sin(a), 0.0});
  }
  for (int i = 0; i < 7; ++i) tris.push_back({1, i + 2, i + 3});
  Surface s(fan, tris);
  for (int f = 1; f <= 6; ++f) ASSERT_EQ(s.add(f), 1);
  const drv_m2c_dt2d *t = s.cls->plane;
  int inserted = 0;
  for (int i = 1; i <= t->nb_vertices; ++i) inserted += (t->vertices[i].state & drv_m2c_dt2d_inserted) != 0;
  const int nb_vertices = t->nb_vertices, nb_edges = t->edges->count, nb_uv = s.cls->uvmesh->nb_uv_vertices;
  const double perimeter = s.cls->boundary_length;
  EXPECT_EQ(s.add(7), 0);  // 330..385 degrees: across face 1
  int after = 0;
  for (int i = 1; i <= t->nb_vertices; ++i) after += (t->vertices[i].state & drv_m2c_dt2d_inserted) != 0;
  EXPECT_EQ(after, inserted);
  EXPECT_EQ(t->nb_vertices, nb_vertices);
  EXPECT_EQ(t->edges->count, nb_edges);
  EXPECT_EQ(s.cls->uvmesh->nb_uv_vertices, nb_uv);
  EXPECT_EQ(s.cls->uvmesh->nb_uv_triangles, 6);
  EXPECT_EQ(s.cls->boundary_length, perimeter);
  EXPECT_EQ(s.cls->nb_candidates, 0);
  expect_no_overlap(s);
}

TEST(DrvM2cUnfold, NotchesComeBeforeGapsAndOneAcrossTheFanIsRefused) {
  // A pentagon fan round vertex 1: four faces laid, the fifth closes the
  // notch between the uv copies of edges (2, 1) and (1, 6).
  std::vector<V3> v{{0, 0, 0}};
  for (int i = 0; i < 5; ++i) v.push_back({std::cos(i * 0.4 * kPi), std::sin(i * 0.4 * kPi), 0.0});
  Surface s(v, {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 6}, {1, 6, 2}});
  for (int f = 1; f <= 4; ++f) ASSERT_EQ(s.add(f), 1);
  const int p[3] = {1, 6, 2};
  ASSERT_EQ(drv_m2c_dt2d_closing_candidates(&s.b, s.cls, p), 0);
  ASSERT_EQ(s.cls->nb_candidates, 1);  // no gap candidate besides the notch
  const drv_m2c_dt2d_candidate c = s.cls->candidates[0];
  EXPECT_EQ(c.kind, 1);
  EXPECT_EQ(c.uv[0], 1);
  EXPECT_LT(c.key, s.cls->boundary_length);
  s.cls->nb_candidates = 0;
  EXPECT_EQ(s.add(5), 1);
  EXPECT_EQ(s.cls->uvmesh->nb_uv_vertices, 6);
  expect_isometric(s, 1e-12);
  expect_no_overlap(s);

  // A fan over 135 degrees: its closing triangle would cover the fan, so
  // the face is laid across edge (1, 5) with a second copy of vertex 2.
  std::vector<V3> w{{0, 0, 0}};
  for (int i = 0; i < 4; ++i) w.push_back({std::cos(i * kPi / 4), std::sin(i * kPi / 4), 0.0});
  Surface r(w, {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 2}});
  for (int f = 1; f <= 3; ++f) ASSERT_EQ(r.add(f), 1);
  EXPECT_EQ(r.add(4), 1);
  EXPECT_EQ(r.cls->uvmesh->nb_uv_vertices, 6);
  EXPECT_EQ(r.uv(6).input_vertex, 2);
  expect_no_overlap(r);
}

// Candidates are tried shortest boundary first; of two, a new vertex (k1)
// yields to the other (k2) when k2 - k1 < k1 - p.
TEST(DrvM2cUnfold, TwoCandidateOrder) {
  struct Case {
    double p;
    double keys[3];  // in the order given
    bool new_vertex[3];
    int n;
    double first_key;
  } cases[] = {
      {10.0, {11.0, 11.5}, {true, false}, 2, 11.5},   // 0.5 < 1: the other first
      {10.0, {11.5, 11.0}, {false, true}, 2, 11.5},   // sorted, then the same rule
      {10.0, {11.0, 12.5}, {true, false}, 2, 11.0},   // 1.5: the new vertex stays first
      {10.0, {11.0, 12.0}, {true, false}, 2, 11.0},   // exactly twice: no swap
      {10.0, {10.0, 10.1}, {true, false}, 2, 10.0},   // k1 = p: no swap
      {10.0, {11.0, 11.5}, {false, true}, 2, 11.0},   // the first is no new vertex
      {10.0, {11.0, 11.5, 11.6}, {true, false, false}, 3, 11.0},  // three: by key only
  };
  for (const Case &t : cases) {
    drv_m2c_dt2d_candidate c[3] = {};
    for (int i = 0; i < t.n; ++i) {
      c[i].key = t.keys[i];
      c[i].uv[2] = t.new_vertex[i] ? -1 : 5;
    }
    drv_m2c_dt2d_order_candidates(c, t.n, t.p);
    EXPECT_EQ(c[0].key, t.first_key) << t.keys[0] << " " << t.keys[1];
    if (t.n == 3) {
      EXPECT_LE(c[1].key, c[2].key);
    }
  }
}

TEST(DrvM2cUnfold, PerimeterUpdates) {
  const double x[2] = {0, 0}, y[2] = {3, 0}, z[2] = {3, 4};
  double p = 0.0;
  EXPECT_EQ(drv_m2c_dt2d_update_perimeter(&p, x, y, z, 3, 0), 0);
  EXPECT_DOUBLE_EQ(p, 12.0);
  EXPECT_EQ(drv_m2c_dt2d_update_perimeter(&p, x, y, z, 3, 0), -1);  // only from 0
  p = 10.0;
  EXPECT_EQ(drv_m2c_dt2d_update_perimeter(&p, x, y, z, 2, 0), 0);  // + 4 + 5 - 3
  EXPECT_DOUBLE_EQ(p, 16.0);
  p = 10.0;
  EXPECT_EQ(drv_m2c_dt2d_update_perimeter(&p, x, y, z, 1, 1), 0);  // + 4 - 5 - 3
  EXPECT_DOUBLE_EQ(p, 6.0);
  p = 4.0;
  EXPECT_EQ(drv_m2c_dt2d_update_perimeter(&p, x, y, z, 1, 1), -1);
  EXPECT_EQ(drv_m2c_dt2d_update_perimeter(&p, x, y, z, 7, 0), -1);
}

TEST(DrvM2cUnfold, EveryFailingAllocationGivesMinusFiveWithoutLeak) {
  std::unique_ptr<Surface> s;
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held hold;
          s.reset(strip(4, 2, [](double x, double y) { return V3{std::cos(x), std::sin(x), y}; }));
        }
        for (int f = 1; f <= s->b.nb_faces; ++f) {
          int out = 0;
          const int status = drv_m2c_dt2d_add_triangle(&s->b, s->cls, f, &out);
          if (status != 0) {
            EXPECT_TRUE(status == -5 || status == -1) << status;
            if (!qv_test::allocation_failed()) {
              EXPECT_EQ(status, 0);
            }
            break;
          }
        }
      },
      [&] { s.reset(); });
  EXPECT_GT(runs, 20);
}

TEST(DrvM2cUnfold, RestoreTakesAnAttemptBackToItsSave) {
  std::unique_ptr<Surface> s(strip(4, 2, [](double x, double y) { return V3{std::cos(x), std::sin(x), y}; }));
  for (int f : {1, 2, 4}) ASSERT_EQ(s->add(f), 1);
  ASSERT_EQ(drv_m2c_flat_save(s->cls), 0);
  const drv_m2c_uvmesh *m = s->cls->uvmesh;
  const int nv = m->nb_uv_vertices, nt = m->nb_uv_triangles, nplane = s->cls->plane->nb_vertices;
  const int nedges = s->cls->plane->edges->count;
  for (int f : {3, 6, 9, 10}) {
    EXPECT_EQ(s->add(f), 1) << f;
    s->faces[f].cls = s->cls;
  }
  EXPECT_GT(m->nb_uv_triangles, nt);
  ASSERT_EQ(drv_m2c_flat_restore(&s->b, s->cls), 0);
  EXPECT_EQ(m->nb_uv_vertices, nv);
  EXPECT_EQ(m->nb_uv_triangles, nt);
  EXPECT_EQ(s->cls->face_set->count, 3);
  EXPECT_EQ(s->cls->plane->nb_vertices, nplane);
  EXPECT_EQ(s->cls->plane->edges->count, nedges);
  for (int f : {3, 6, 9, 10}) {
    EXPECT_EQ(s->faces[f].uv_triangle, -1);
    EXPECT_EQ(s->faces[f].cls, nullptr);
  }
  // No backup is left: a second restore fails; the class grows on.
  EXPECT_EQ(drv_m2c_flat_restore(&s->b, s->cls), -1);
  std::vector<char> laid(s->faces.size(), 0);
  laid[1] = laid[2] = laid[4] = 1;
  for (int pass = 0; pass < 8; ++pass)
    for (int f = 1; f <= s->b.nb_faces; ++f)
      if (!laid[f]) laid[f] = s->add(f) == 1;
  EXPECT_EQ(s->cls->face_set->count, s->b.nb_faces);
  expect_no_overlap(*s);
  expect_isometric(*s, 1e-9);
}

}  // namespace
