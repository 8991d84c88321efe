// Extrusion vectors on generated closed surfaces and small fixtures, checked
// against face normals computed here from the input surface.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/kernel/normals/hyb_normals.h"
#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "testing/surface_io.h"

namespace {

using V = std::array<double, 3>;

V sub(const V &a, const V &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V cross(const V &a, const V &b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
double dot(const V &a, const V &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V unit(const V &a) {
  const double n = std::sqrt(dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}

// The working mesh of a surface with a zeroed normals array, as the driver
// hands it over.
struct Working {
  quorvane_context_t *ctx = quorvane_context_new();
  quorvane_mesh_t *mesh = nullptr;
  kmesh *k = nullptr;
  qv_surfaces::Surface s;
  explicit Working(qv_surfaces::Surface surface) : s(std::move(surface)) {
    mesh = qv_surfaces::surface_in_memory(ctx, s);
    k = kmesh_new_from_mesh(ctx, mesh, 1, 0);
    quorvane_free(k->normals);
    k->normals = static_cast<double *>(quorvane_calloc(3 * std::size_t(k->vertex_capacity), sizeof(double)));
  }
  ~Working() {
    kmesh_free(k);
    quorvane_mesh_delete(mesh);
    quorvane_context_delete(ctx);
  }
  V normal(int v) const { return {k->normals[3 * v], k->normals[3 * v + 1], k->normals[3 * v + 2]}; }
  V face_normal(int f) const {
    const auto &t = s.triangles[f];
    return unit(cross(sub(s.xyz[t[1]], s.xyz[t[0]]), sub(s.xyz[t[2]], s.xyz[t[0]])));
  }
  int run(int offset, int imprint_mode = 0, std::vector<int> tags = {},
          int (*solver)(const double[9], double[3], double[3][3]) = nullptr) {
    std::fill(k->normals, k->normals + 3 * k->vertex_capacity, 0.0);
    const hyb_normal_settings settings{offset, imprint_mode, int(tags.size()), tags.data(), solver};
    return hyb_compute_vertex_normals(k, &settings);
  }
};

TEST(Newton3, TrivialDistinctAndDoubleEigenvalues) {
  double values[3], vectors[3][3];
  const double zero[9] = {};
  EXPECT_EQ(newton3(zero, values, vectors), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(values[i], 0.0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(vectors[i][j], i == j ? 1.0 : 0.0);
  }
  const double diagonal[9] = {3, 0, 0, 0, -2, 0, 0, 0, 7};
  EXPECT_EQ(newton3(diagonal, values, vectors), 1);
  EXPECT_EQ(values[0], 3.0);
  EXPECT_EQ(values[1], -2.0);
  EXPECT_EQ(values[2], 7.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(vectors[i][j], i == j ? 1.0 : 0.0);

  // A non-finite entry is the one way to make it fail on a symmetric matrix.
  double broken[9] = {1, 0.5, 0, 0.5, 1, 0, 0, 0, 1};
  broken[8] = std::nan("");
  EXPECT_EQ(newton3(broken, values, vectors), 0);

  // R diag(l) R^T for random rotations R: A e = lambda e for every pair.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (const V &l : {V{1, 2, 5}, V{0.5, -3, 4}, V{2, 2, 5}}) {
    for (int n = 0; n < 50; ++n) {
      const V a = unit({u(rng), u(rng), u(rng)});
      const V b = unit(cross(a, unit({u(rng), u(rng), u(rng)})));
      const V c = cross(a, b);
      const V r[3] = {a, b, c};
      double m[9] = {};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          for (int e = 0; e < 3; ++e) m[3 * i + j] += l[e] * r[e][i] * r[e][j];
      const int status = newton3(m, values, vectors);
      ASSERT_EQ(status, l[0] == l[1] ? 2 : 1);
      for (int e = 0; e < 3; ++e) {
        const V x = {vectors[e][0], vectors[e][1], vectors[e][2]};
        EXPECT_NEAR(dot(x, x), 1.0, 1e-9);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[3 * i] * x[0] + m[3 * i + 1] * x[1] + m[3 * i + 2] * x[2], values[e] * x[i], 1e-6);
      }
    }
  }
}

TEST(VertexNormals, OffsetModeMovesEveryIncidentPlaneByOne) {
  // Cube: every vertex is a corner of three orthogonal planes: N1 + N2 + N3.
  Working cube(qv_surfaces::cube());
  ASSERT_EQ(cube.run(1), 0);
  for (int v = 0; v < cube.k->vertex_count; ++v) {
    const V x = cube.normal(v);
    EXPECT_NEAR(dot(x, x), 3.0, 1e-9) << v;
    for (std::size_t f = 0; f < cube.s.triangles.size(); ++f)
      for (int c : cube.s.triangles[f])
        if (c == v) {
          EXPECT_NEAR(dot(x, cube.face_normal(int(f))), 1.0, 1e-9);
        }
  }
  // Sphere: nearly radial, nearly of unit length.
  Working sphere(qv_surfaces::icosphere(2));
  ASSERT_EQ(sphere.run(1), 0);
  for (int v = 0; v < sphere.k->vertex_count; ++v) {
    const V x = sphere.normal(v), p = sphere.s.xyz[v];
    EXPECT_NEAR(dot(unit(x), unit(p)), 1.0, 1e-4);
    EXPECT_NEAR(std::sqrt(dot(x, x)), 1.0, 0.02);
  }
}

// Two planes through the x axis, normals (0, -sin, cos) and (0, sin, cos) of
// half the angle phi, two triangles each round vertex 0.
qv_surfaces::Surface roof(double phi) {
  const double s = std::sin(phi / 2), c = std::cos(phi / 2);
  qv_surfaces::Surface r;
  r.xyz = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, -c, -s}, {0, c, -s}};
  r.triangles = {{0, 3, 1}, {0, 2, 3}, {0, 1, 4}, {0, 4, 2}};
  return r;
}

// Corners of three random faces: where the offset vector would stand
// within 15 degrees of a face's plane (or behind it), the vector turns to
// about the best any direction does (its smallest cosine against a search
// over 20,000 directions); elsewhere it is the offset one.
TEST(VertexNormals, SharpCornersGetAVectorInFrontOfEveryFace) {
  std::mt19937 rng(17);
  std::normal_distribution<double> g(0, 1);
  std::uniform_real_distribution<double> u(-1, 1);
  int sharp = 0;
  for (int fan = 0; fan < 150; ++fan) {
    qv_surfaces::Surface corner;
    corner.xyz = {{0, 0, 0}};
    for (int i = 0; i < 3; ++i) corner.xyz.push_back({g(rng), g(rng), g(rng)});
    corner.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}};
    Working w(corner);
    ASSERT_EQ(w.run(1), 0);
    const V x = w.normal(0);
    double got = 2, best = -2;
    for (int f = 0; f < 3; ++f) got = std::min(got, dot(unit(x), w.face_normal(f)));
    for (int t = 0; t < 20000; ++t) {
      const V d = unit({u(rng), u(rng), u(rng)});
      double worst = 2;
      for (int f = 0; f < 3; ++f) worst = std::min(worst, dot(d, w.face_normal(f)));
      best = std::max(best, worst);
    }
    EXPECT_GE(got, std::min(0.26, best) - 0.04) << "fan " << fan << " best " << best;
    sharp += got < 0.26;
  }
  EXPECT_GT(sharp, 10);
}

TEST(VertexNormals, RidgesImprintFacesAndFlatSurfaces) {
  for (const double degrees : {40.0, 90.0, 6.0, 0.0}) {
    const double phi = degrees * M_PI / 180;
    Working w(roof(phi));
    ASSERT_EQ(w.run(1), 0);
    // (N1 + N2) / (1 + cos phi) = (0, 0, 1 / cos(phi / 2)), the mean normal's
    // direction also below 6.27 degrees where one direction is kept.
    const V x = w.normal(0);
    EXPECT_NEAR(x[0], 0, 1e-12) << degrees;
    EXPECT_NEAR(x[1], 0, 1e-12) << degrees;
    EXPECT_NEAR(x[2], 1 / std::cos(phi / 2), 1e-12) << degrees;
    // Average mode: unit, along the mean normal.
    ASSERT_EQ(w.run(0), 0);
    EXPECT_NEAR(w.normal(0)[2], 1.0, 1e-12);
  }
  // Three faces on the first plane, two on the second: the two-plane
  // solution moves both planes by one; below the cut-off (about 6.4 degrees
  // here) one direction is kept, leaning towards the fuller plane.
  for (const double degrees : {10.0, 5.0}) {
    const double phi = degrees * M_PI / 180;
    qv_surfaces::Surface r = roof(phi);
    r.xyz.push_back({-1, r.xyz[3][1], r.xyz[3][2]});  // 5, on the first plane between 2 and 3
    r.triangles[1] = {0, 2, 5};
    r.triangles.push_back({0, 5, 3});
    Working w(r);
    ASSERT_EQ(w.run(1), 0);
    const V x = w.normal(0), a = w.face_normal(0), b = w.face_normal(2);
    if (degrees > 6.4) {
      EXPECT_NEAR(dot(x, a), 1.0, 1e-12);
      EXPECT_NEAR(dot(x, b), 1.0, 1e-12);
    } else {
      EXPECT_GT(dot(x, a) - dot(x, b), 1e-4);
    }
  }
  const double phi = M_PI / 2;
  const V n1 = {0, -std::sin(phi / 2), std::cos(phi / 2)};
  Working w(roof(phi));
  w.k->triangles[2].v[kHybFaceRef] = 7;
  w.k->triangles[3].v[kHybFaceRef] = 7;
  ASSERT_EQ(w.run(1, 0, {7}), 0);  // imprint mode none: tag 7 counts
  EXPECT_NEAR(w.normal(0)[1], 0, 1e-12);
  ASSERT_EQ(w.run(1, 1, {7}), 0);  // imprinting: only the first plane
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(w.normal(0)[i], n1[i], 1e-12);
  EXPECT_EQ(w.normal(4)[0], 0.0);  // vertex 4 has only excluded faces: zero
  EXPECT_EQ(w.normal(4)[2], 0.0);
  // Vertex 0 marked on the second plane (input face 2): its vector, pulled
  // into that plane, runs off the plane's faces (as the layers grow, over
  // the roof, the planes meet concavely), so the vertex is taken off the
  // side: its vector the offset of both planes, its mark turned negative.
  const V n2 = {0, std::sin(phi / 2), std::cos(phi / 2)};
  w.k->vertices[0].aux = 3;  // the mark: face index + 1
  ASSERT_EQ(w.run(1, 1, {7}), 0);
  EXPECT_NEAR(dot(w.normal(0), n1), 1.0, 1e-12);
  EXPECT_NEAR(dot(w.normal(0), n2), 1.0, 1e-12);
  EXPECT_EQ(w.k->vertices[0].aux, -3);
  // Under the roof (every face turned) the first plane's normal, -n1, runs
  // into the second plane's faces: the column slides on them, the vector
  // stays in that plane and the mark is kept.
  qv_surfaces::Surface under = roof(phi);
  for (auto &t : under.triangles) std::swap(t[1], t[2]);
  Working u(under);
  u.k->triangles[2].v[kHybFaceRef] = 7;
  u.k->triangles[3].v[kHybFaceRef] = 7;
  u.k->vertices[0].aux = 3;
  ASSERT_EQ(u.run(1, 1, {7}), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(u.normal(0)[i], -n1[i], 1e-12);
  EXPECT_EQ(u.k->vertices[0].aux, 3);
}

TEST(VertexNormals, AverageModeLengthensOnlyVerticesFacingACentroid) {
  Working w(qv_surfaces::torus(24, 12));
  ASSERT_EQ(w.run(0), 0);
  int flagged = 0, plain = 0;
  std::vector<int> flags(w.s.xyz.size(), 0);
  for (const auto &t : w.s.triangles) {
    V g = {0, 0, 0};
    for (int c : t)
      for (int i = 0; i < 3; ++i) g[i] += w.s.xyz[c][i] / 3;
    for (int c : t) flags[c] = dot(unit(sub(g, w.s.xyz[c])), unit(w.normal(c))) > 0;
  }
  for (std::size_t v = 0; v < w.s.xyz.size(); ++v) {
    const V n = w.normal(int(v));
    double sum = 0, count = 0;
    for (std::size_t f = 0; f < w.s.triangles.size(); ++f)
      for (int c : w.s.triangles[f])
        if (c == int(v)) {
          sum += 1 / dot(unit(n), w.face_normal(int(f)));
          count += 1;
        }
    const double expected = flags[v] ? sum / count : 1.0;
    EXPECT_NEAR(std::sqrt(dot(n, n)), expected, 1e-9) << v;
    (flags[v] ? flagged : plain) += 1;
  }
  EXPECT_GT(plain, 0);
  (void)flagged;
  std::vector<int> marks(w.s.xyz.size(), -1);
  hyb_mark_concave_vertices(w.k, marks.data());
  EXPECT_EQ(marks, flags);

  // A valley of 60 degrees: the faces' centroids lie above vertex 0, which
  // is lengthened to 1 / cos 30; the wing tips are not.
  Working valley(roof(-M_PI / 3));
  ASSERT_EQ(valley.run(0), 0);
  const V n = valley.normal(0);
  EXPECT_NEAR(n[2], 1 / std::cos(M_PI / 6), 1e-12);
  const V tip = valley.normal(3);
  EXPECT_NEAR(dot(tip, tip), 1.0, 1e-12);
  // Offset mode gives the same vector there.
  ASSERT_EQ(valley.run(1), 0);
  EXPECT_NEAR(valley.normal(0)[2], 1 / std::cos(M_PI / 6), 1e-12);
}

TEST(VertexNormals, DegenerateFacesAndLoneVerticesStayFinite) {
  qv_surfaces::Surface s = qv_surfaces::icosphere(1);
  s.triangles.push_back({0, 1, 1});  // zero area
  s.xyz.push_back({5, 5, 5});        // on no face
  Working w(s);
  for (const int offset : {1, 0}) {
    ASSERT_EQ(w.run(offset), 0);
    for (int v = 0; v < w.k->vertex_count; ++v)
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::isfinite(w.normal(v)[i])) << v;
    const V lone = w.normal(w.k->vertex_count - 1);
    EXPECT_EQ(dot(lone, lone), 0.0);
    EXPECT_NEAR(dot(unit(w.normal(1)), unit(s.xyz[1])), 1.0, 1e-3);
  }
}

// Solvers standing in for newton3: every call fails, or every odd call.
int solver_calls = 0;
int failing_solver(const double[9], double values[3], double vectors[3][3]) {
  ++solver_calls;
  for (int i = 0; i < 3; ++i) values[i] = vectors[i][0] = vectors[i][1] = vectors[i][2] = std::nan("");
  return 0;
}
int sometimes_failing_solver(const double a[9], double values[3], double vectors[3][3]) {
  return solver_calls % 2 ? failing_solver(a, values, vectors) : (++solver_calls, newton3(a, values, vectors));
}

TEST(VertexNormals, FailedSolveKeepsTheAngleWeightedUnitNormal) {
  qv_surfaces::Surface s = qv_surfaces::icosphere(1);
  s.triangles.push_back({0, 1, 1});  // zero area
  s.xyz.push_back({5, 5, 5});        // on no face
  Working w(s);
  const int nv = w.k->vertex_count;
  // Sum over the faces of v of (corner angle) x (unit face normal), made unit.
  auto weighted = [&](int v) {
    V n = {0, 0, 0};
    for (const auto &t : s.triangles)
      for (int i = 0; i < 3; ++i) {
        if (t[i] != v) continue;
        const V a = sub(s.xyz[t[(i + 2) % 3]], s.xyz[v]), b = sub(s.xyz[t[(i + 1) % 3]], s.xyz[v]);
        const double ab = std::sqrt(dot(a, a) * dot(b, b));
        const double angle = ab > 0 ? std::acos(std::clamp(dot(a, b) / ab, -1.0, 1.0)) : M_PI / 2;
        const V f = cross(sub(s.xyz[t[1]], s.xyz[t[0]]), sub(s.xyz[t[2]], s.xyz[t[0]]));
        if (dot(f, f) == 0) continue;
        for (int c = 0; c < 3; ++c) n[c] += angle * unit(f)[c];
      }
    return dot(n, n) > 0 ? unit(n) : n;
  };
  solver_calls = 0;
  ASSERT_EQ(w.run(1, 0, {}, failing_solver), 0);
  EXPECT_EQ(solver_calls, nv - 1);  // once per vertex on a face
  for (int v = 0; v < nv; ++v) {
    const V got = w.normal(v), want = weighted(v);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(std::isfinite(got[i])) << v;
      EXPECT_NEAR(got[i], want[i], 1e-12) << v;
    }
  }
  EXPECT_EQ(dot(w.normal(nv - 1), w.normal(nv - 1)), 0.0);

  // The fallback is per vertex: where the solve succeeds the offset vector
  // stands, bit for bit.
  ASSERT_EQ(w.run(1), 0);
  std::vector<double> solved(w.k->normals, w.k->normals + 3 * nv);
  solver_calls = 0;
  ASSERT_EQ(w.run(1, 0, {}, sometimes_failing_solver), 0);
  for (int v = 0, call = 0; v < nv - 1; ++v, ++call)
    for (int i = 0; i < 3; ++i) {
      if (call % 2 == 0) {
        EXPECT_EQ(w.normal(v)[i], solved[3 * v + i]) << v;
      } else {
        EXPECT_NEAR(w.normal(v)[i], weighted(v)[i], 1e-12) << v;
      }
    }
}

}  // namespace
