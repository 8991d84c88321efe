// What the step benchmarks start from: an icosphere whose vertices are moved
// radially by up to 1e-3 (exactly co-spherical points make every cavity the
// whole ball), loaded into a fresh kernel inside its armour box, its surface
// recovered, and its outside (what the box corners reach without crossing
// the surface) flagged.

#pragma once

#include <random>

#include "quorvane/context.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_constraints.h"
#include "testing/surface_io.h"

namespace skv_bench {

inline qv_surfaces::Surface perturbed_sphere(int levels) {
  qv_surfaces::Surface sphere = qv_surfaces::icosphere(levels);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> radial(1.0, 1.001);
  for (auto &p : sphere.xyz) {
    const double r = radial(random);
    for (double &x : p) x *= r;
  }
  return sphere;
}

// The kernel lives in `context`; `levels` sets the metric (the icosphere's
// edge length, a tenth longer).
inline skv_kernel *recovered_sphere_kernel(quorvane_context_t *context, const qv_surfaces::Surface &sphere,
                                           int levels) {
  const int n = static_cast<int>(sphere.xyz.size()), m = static_cast<int>(sphere.triangles.size());
  skv_kernel *kernel = skv_kernel_new(context);
  kernel->verbose = 0;
  const double lo[3] = {-1.001, -1.001, -1.001}, hi[3] = {1.001, 1.001, 1.001};
  skv_insert_armor_vertices(kernel, lo, hi, n, 0);
  skv_reserve_vertices(kernel, n);
  skv_reallocate(kernel, 0, 0, 0, m, 0);
  kernel->voffset = kernel->nv;
  skv_ensure_metric(kernel);
  for (const auto &p : sphere.xyz) {
    const int v = ++kernel->nv;
    for (int k = 0; k < 3; ++k) kernel->coords[3L * (v - 1) + k] = kernel->coef[2 * k] * p[k] + kernel->coef[2 * k + 1];
    kernel->vertex_tetra[v - 1] = 0;
    kernel->metric[v - 1] = static_cast<float>(kernel->coef[0] * 1.1 / (1 << levels));
  }
  for (const auto &t : sphere.triangles) {
    int *f = skv_face_of(kernel, ++kernel->nf);
    for (int k = 0; k < 3; ++k) f[k] = t[k] + kernel->voffset + 1;
  }
  kernel->nv_fix = kernel->nv;
  kernel->step = 2;
  skv_kernel_run_step(kernel, 5);
  skv_clear_tetra_flags(kernel);
  qv::int_array *list = qv::int_array_new(kernel->nt + 1);
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    bool corner = false;
    for (int k = 0; k < 4; ++k) corner = corner || (tv[0] != 0 && skv_abs(tv[k]) <= 8);
    if (corner) qv::int_array_push(list, t);
  }
  skv_flood_within_required_faces(kernel, list);
  for (int i = 0; i < list->count; ++i) kernel->tetra_flags[list->items[i] - 1] = 1;
  qv::int_array_free(list);
  return kernel;
}

}  // namespace skv_bench
