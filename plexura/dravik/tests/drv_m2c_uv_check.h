#ifndef DRV_M2C_UV_CHECK_H
#define DRV_M2C_UV_CHECK_H

// Checks of a flat class's uv mesh that share no code with the unfolder:
// every uv triangle counter-clockwise, no two overlapping, and uv edge
// lengths equal to the 3D ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"

namespace drv_m2c_test {

inline double cross2(const drv_m2c_uv_vertex &a, const drv_m2c_uv_vertex &b, const drv_m2c_uv_vertex &c) {
  return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

// Strict inside test of a point in a counter-clockwise triangle, with a
// margin relative to the triangle's size.
inline bool strictly_inside(double pu, double pv, const drv_m2c_uv_vertex *t[3], double eps) {
  for (int i = 0; i < 3; ++i) {
    const drv_m2c_uv_vertex &a = *t[i], &b = *t[(i + 1) % 3];
    if ((b.u - a.u) * (pv - a.v) - (b.v - a.v) * (pu - a.u) <= eps) return false;
  }
  return true;
}

inline bool segments_cross(double au, double av, double bu, double bv, double cu, double cv, double du, double dv,
                    double eps) {
  const auto o = [](double xu, double xv, double yu, double yv, double zu, double zv) {
    return (yu - xu) * (zv - xv) - (yv - xv) * (zu - xu);
  };
  const double d1 = o(au, av, bu, bv, cu, cv), d2 = o(au, av, bu, bv, du, dv);
  const double d3 = o(cu, cv, du, dv, au, av), d4 = o(cu, cv, du, dv, bu, bv);
  return ((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) && ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps));
}

// Every uv triangle counter-clockwise; no two with overlapping interiors.
inline void expect_no_overlap(const drv_m2c_uvmesh *m) {
  const int n = m->nb_uv_triangles;
  const auto corners = [&](int t, const drv_m2c_uv_vertex *c[3]) {
    for (int i = 0; i < 3; ++i) c[i] = &m->uv_vertices[m->uv_triangles[t].v[i] - 1];
  };
  for (int t = 0; t < n; ++t) {
    const drv_m2c_uv_vertex *a[3];
    corners(t, a);
    EXPECT_GT(cross2(*a[0], *a[1], *a[2]), 0.0) << "uv triangle " << t + 1;
  }
  for (int t = 0; t < n; ++t) {
    const drv_m2c_uv_vertex *a[3];
    corners(t, a);
    for (int r = t + 1; r < n; ++r) {
      const drv_m2c_uv_vertex *c[3];
      corners(r, c);
      const double eps = 1e-9 * (std::fabs(cross2(*a[0], *a[1], *a[2])) + std::fabs(cross2(*c[0], *c[1], *c[2])));
      bool bad = false;
      for (int i = 0; i < 3 && !bad; ++i)
        for (int j = 0; j < 3 && !bad; ++j)
          bad = segments_cross(a[i]->u, a[i]->v, a[(i + 1) % 3]->u, a[(i + 1) % 3]->v, c[j]->u, c[j]->v,
                               c[(j + 1) % 3]->u, c[(j + 1) % 3]->v, eps);
      const double ga[2] = {(a[0]->u + a[1]->u + a[2]->u) / 3, (a[0]->v + a[1]->v + a[2]->v) / 3};
      const double gc[2] = {(c[0]->u + c[1]->u + c[2]->u) / 3, (c[0]->v + c[1]->v + c[2]->v) / 3};
      bad = bad || strictly_inside(ga[0], ga[1], c, eps) || strictly_inside(gc[0], gc[1], a, eps);
      EXPECT_FALSE(bad) << "uv triangles " << t + 1 << " and " << r + 1 << " overlap";
    }
  }
}

inline double dist3(const double *a, const double *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// uv edge lengths equal to the 3D ones (so areas too) within tol.
inline void expect_isometric(const drv_m2c_uvmesh *m, const drv_m2c_vertex *vertices, double tol) {
  for (int t = 0; t < m->nb_uv_triangles; ++t)
    for (int i = 0; i < 3; ++i) {
      const drv_m2c_uv_vertex &a = m->uv_vertices[m->uv_triangles[t].v[i] - 1];
      const drv_m2c_uv_vertex &c = m->uv_vertices[m->uv_triangles[t].v[(i + 1) % 3] - 1];
      const double luv = std::hypot(c.u - a.u, c.v - a.v);
      const double l3 = dist3(vertices[a.input_vertex].xyz, vertices[c.input_vertex].xyz);
      EXPECT_NEAR(luv, l3, tol * std::max(1.0, l3)) << "uv triangle " << t + 1;
    }
}

}  // namespace drv_m2c_test

#endif
