// Surface evaluation of the faces made from a mesh: the analytic plane, and
// the flat face over its uv mesh with its location grid, derivatives and
// clones; evaluated on many threads at once.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_surface.h"
#include "quorvane/alloc.h"
#include "testing/alloc_hook.h"

namespace {

// A uv mesh over the grid of n x n squares of side 1/n, each split along
// its rising diagonal, mapped to (u, v, f(u, v)).
template <class F>
drv_m2c_uvmesh *grid_mesh(int n, F f) {
  drv_m2c_uvmesh *m = drv_m2c_uvmesh_new(1);
  if (!m || drv_m2c_uvmesh_reserve(m, (n + 1) * (n + 1), 2 * n * n) != 0) return m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      drv_m2c_uv_vertex &v = m->uv_vertices[m->nb_uv_vertices++];
      v.u = double(i) / n;
      v.v = double(j) / n;
      v.xyz[0] = v.u;
      v.xyz[1] = v.v;
      v.xyz[2] = f(v.u, v.v);
      v.input_vertex = m->nb_uv_vertices;
    }
  const auto id = [&](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a[3] = {id(i, j), id(i + 1, j), id(i + 1, j + 1)}, b[3] = {id(i, j), id(i + 1, j + 1), id(i, j + 1)};
      for (const int *t : {a, b}) {
        drv_m2c_uv_triangle &tr = m->uv_triangles[m->nb_uv_triangles++];
        std::memcpy(tr.v, t, sizeof tr.v);
      }
    }
  return m;
}

double bump(double u, double v) { return 0.3 * u * u + 0.2 * u * v; }

TEST(DrvM2cSurface, PlaneEvaluatesItsAxesAndNoCurvature) {
  drv_m2c_plane_data p = {{1, 0, 0}, {0, 0.6, 0.8}, {0, -0.8, 0.6}, 2.0};
  const double uv[2] = {0.5, -2.0};
  double x[3], xu[3], xv[3], xuu[3] = {9, 9, 9}, xuv[3] = {9, 9, 9}, xvv[3] = {9, 9, 9};
  ASSERT_EQ(drv_m2c_plane_surface(uv, x, xu, xv, xuu, xuv, xvv, &p), 0);
  EXPECT_DOUBLE_EQ(x[0], 0.5);
  EXPECT_DOUBLE_EQ(x[1], -1.2 - 1.6);
  EXPECT_DOUBLE_EQ(x[2], -1.6 + 1.2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(xu[i], p.a[i]);
    EXPECT_EQ(xv[i], p.b[i]);
    EXPECT_EQ(xuu[i], 0.0);
    EXPECT_EQ(xuv[i], 0.0);
    EXPECT_EQ(xvv[i], 0.0);
  }
  EXPECT_EQ(drv_m2c_plane_surface(uv, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &p), 0);
  void *copy = drv_m2c_plane_data_clone(&p);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, &p, sizeof p), 0);
  drv_m2c_plane_data_free(copy);
  drv_m2c_plane_data_free(nullptr);
  EXPECT_EQ(drv_m2c_plane_data_clone(nullptr), nullptr);
}

TEST(DrvM2cSurface, FlatFaceInterpolatesItsUvMesh) {
  drv_m2c_uvmesh *m = grid_mesh(8, bump);
  ASSERT_EQ(drv_m2c_uvmesh_prepare(m), 0);
  // About 51 cells a triangle.
  EXPECT_GE(m->grid->frame().cell_count(), 40u * m->nb_uv_triangles);
  EXPECT_LE(m->grid->frame().cell_count(), 51u * m->nb_uv_triangles);
  // Every uv vertex gives its own position exactly.
  for (int k = 1; k <= m->nb_uv_vertices; ++k) {
    const drv_m2c_uv_vertex &v = m->uv_vertices[k - 1];
    const double uv[2] = {v.u, v.v};
    double x[3];
    ASSERT_EQ(drv_m2c_flat_surface(uv, x, nullptr, nullptr, nullptr, nullptr, nullptr, m), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(x[i], v.xyz[i]) << k;
  }
  // Inside a triangle: the linear interpolation, its stored derivatives.
  const double uv[2] = {0.3 + 1e-3, 0.55};
  const int t = drv_m2c_uvmesh_locate(m, uv);
  ASSERT_GE(t, 1);
  const drv_m2c_uv_triangle &tr = m->uv_triangles[t - 1];
  double x[3], xu[3], xv[3], xuu[3], xuv[3], xvv[3];
  ASSERT_EQ(drv_m2c_flat_surface(uv, x, xu, xv, xuu, xuv, xvv, m), 0);
  EXPECT_NEAR(x[0], uv[0], 1e-15);
  EXPECT_NEAR(x[1], uv[1], 1e-15);
  EXPECT_NEAR(x[2], bump(uv[0], uv[1]), 0.01);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(xu[i], tr.xu[i]);
    EXPECT_EQ(xvv[i], tr.xvv[i]);
  }
  EXPECT_NEAR(xu[0], 1.0, 1e-12);
  EXPECT_NEAR(xv[1], 1.0, 1e-12);
  // The second derivatives follow the quadratic: z_uu = 0.6, z_uv = 0.2, z_vv = 0
  // (averaged over the neighbours, so near, not exact; the border is cruder).
  EXPECT_NEAR(xuu[2], 0.6, 0.15);
  EXPECT_NEAR(xuv[2], 0.2, 0.15);
  EXPECT_NEAR(xvv[2], 0.0, 0.15);
  drv_m2c_uvmesh_free(m);
}

TEST(DrvM2cSurface, LocationOnSidesOutsideAndInAZeroAreaGrid) {
  drv_m2c_uvmesh *m = grid_mesh(1, bump);  // two triangles, diagonal (0,0)-(1,1)
  ASSERT_EQ(drv_m2c_uvmesh_prepare(m), 0);
  // On the shared diagonal both hold the point: the first in its cell's list.
  const double mid[2] = {0.5, 0.5};
  const int served = drv_m2c_uvmesh_locate(m, mid);
  const qv::grid_frame<2> &f = m->grid->frame();
  const auto cell = static_cast<std::size_t>(std::floor(0.5 / f.step[1]) + std::floor(0.5 / f.step[0]) * f.n[1]);
  ASSERT_NE(m->grid->first(cell), 0);
  EXPECT_EQ(served, m->grid->item(m->grid->first(cell)));
  EXPECT_EQ(served, 2);  // entered last, so at the head
  // Just outside, beyond the side x = 1 of triangle 1: its map extended.
  const double out[2] = {1.02, 0.3};
  EXPECT_EQ(drv_m2c_uvmesh_locate(m, out), 1);
  double x[3];
  ASSERT_EQ(drv_m2c_flat_surface(out, x, nullptr, nullptr, nullptr, nullptr, nullptr, m), 0);
  // Triangle 1 (0,0), (1,0), (1,1) interpolates z = 0.3 u + 0.2 v between its corners' values.
  EXPECT_NEAR(x[0], 1.02, 1e-15);
  EXPECT_NEAR(x[2], 0.3 * 1.02 + 0.2 * 0.3, 1e-15);
  drv_m2c_uvmesh_free(m);

  // All uv vertices on one u: a grid of zero area, one cell; a degenerate
  // uv triangle has zero derivatives and interpolates without NaN.
  m = grid_mesh(2, bump);
  for (int k = 0; k < m->nb_uv_vertices; ++k) m->uv_vertices[k].u = 0.25;
  ASSERT_EQ(drv_m2c_uvmesh_prepare(m), 0);
  EXPECT_EQ(m->grid->frame().n[0], 1);
  EXPECT_EQ(m->grid->frame().n[1], 1);
  const double p[2] = {0.25, 0.4};
  double xu[3], xv[3], xuu[3], xuv[3], xvv[3];
  ASSERT_EQ(drv_m2c_flat_surface(p, x, xu, xv, xuu, xuv, xvv, m), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(x[i]));
    EXPECT_EQ(xu[i], 0.0);
    EXPECT_EQ(xv[i], 0.0);
    EXPECT_EQ(xuu[i], 0.0);
  }
  drv_m2c_uvmesh_free(m);
  EXPECT_EQ(drv_m2c_uvmesh_locate(nullptr, p), 0);
}

TEST(DrvM2cSurface, CloneOutlivesItsSource) {
  drv_m2c_uvmesh *m = grid_mesh(4, bump);
  ASSERT_EQ(drv_m2c_uvmesh_prepare(m), 0);
  drv_m2c_uvmesh *c = drv_m2c_uvmesh_clone(m);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->uv_vertex_capacity, m->nb_uv_vertices);
  EXPECT_EQ(c->grid->entry_count(), m->grid->entry_count());
  const double uv[2] = {0.61, 0.37};
  double before[3], after[3];
  drv_m2c_flat_surface(uv, before, nullptr, nullptr, nullptr, nullptr, nullptr, m);
  drv_m2c_uvmesh_free(m);
  drv_m2c_flat_surface(uv, after, nullptr, nullptr, nullptr, nullptr, nullptr, c);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(before[i], after[i]);
  drv_m2c_uvmesh_free(c);
  EXPECT_EQ(drv_m2c_uvmesh_clone(nullptr), nullptr);
}

// Many threads on one face read the same answers as one thread, bit for bit.
TEST(DrvM2cSurface, ThreadsAgreeBitForBit) {
  drv_m2c_uvmesh *m = grid_mesh(20, bump);
  ASSERT_EQ(drv_m2c_uvmesh_prepare(m), 0);
  constexpr int kCount = 1000000;
  const auto sweep = [m](std::vector<double> &out) {
    out.assign(3, 0.0);
    for (long long k = 0; k < kCount; ++k) {
      // Points over the square and a little beyond it.
      const double uv[2] = {-0.05 + 1.1 * ((k * 7919) % 1000) / 1000.0, -0.05 + 1.1 * ((k * 104729) % 997) / 997.0};
      double x[3];
      drv_m2c_flat_surface(uv, x, nullptr, nullptr, nullptr, nullptr, nullptr, m);
      for (int i = 0; i < 3; ++i) out[i] += x[i] * (1 + k % 3);
    }
  };
  std::vector<double> alone;
  sweep(alone);
  std::vector<std::vector<double>> results(8);
  std::vector<std::thread> threads;
  for (auto &r : results) threads.emplace_back(sweep, std::ref(r));
  for (auto &t : threads) t.join();
  for (const auto &r : results)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&r[i], &alone[i], sizeof(double)), 0);
  drv_m2c_uvmesh_free(m);
}

TEST(DrvM2cSurface, FailingAllocationsGiveMinusFiveOrNullWithoutLeak) {
  drv_m2c_uvmesh *m = grid_mesh(6, bump);
  int failures = qv_test::for_each_allocation_failure(
      [&] {
        const int status = drv_m2c_uvmesh_prepare(m);
        EXPECT_TRUE(status == 0 || status == -5) << status;
        if (status != 0) {
          EXPECT_EQ(m->grid, nullptr);
        }
      },
      [&] {
        qv::destroy(m->grid);  // a successful run's grid
        m->grid = nullptr;
      });
  EXPECT_GT(failures, 0);
  ASSERT_EQ(drv_m2c_uvmesh_prepare(m), 0);
  drv_m2c_uvmesh *c = nullptr;
  failures = qv_test::for_each_allocation_failure([&] { c = drv_m2c_uvmesh_clone(m); },
                                                  [&] {
                                                    drv_m2c_uvmesh_free(c);
                                                    c = nullptr;
                                                  });
  EXPECT_GE(failures, 6);
  drv_m2c_uvmesh_free(m);
}

}  // namespace
