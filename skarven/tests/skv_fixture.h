#ifndef SKV_TEST_FIXTURE_H
#define SKV_TEST_FIXTURE_H

// A context with a message recorder and a kernel in it, kernels filled
// from the tetra test kit's meshes, and the way back to the kit's checker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "testing/message_recorder.h"
#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_kernel.h"
#include "testing/surface_io.h"
#include "tetra/tests/kit/test_meshes.h"

namespace skv_test {

// Fills an empty kernel with the mesh's vertices and tetrahedra at exactly
// their counts, and with neighbours.
inline void fill_kernel(skv_kernel *kernel, const tetra_kit::TestMesh &mesh) {
  const int nv = static_cast<int>(mesh.np()), nt = static_cast<int>(mesh.ne());
  ASSERT_EQ(skv_reallocate(kernel, nv, nv, 0, 0, nt), 0);
  std::memcpy(kernel->coords, mesh.coor.data(), sizeof(double) * 3 * static_cast<std::size_t>(nv));
  for (int i = 0; i < 4 * nt; ++i) kernel->tetra_vertices[i] = static_cast<int>(mesh.elem[static_cast<std::size_t>(i)]);
  kernel->nv = nv;
  kernel->nt = nt;
}

// fill_kernel, then neighbours and the vertex table.
inline void fill_linked(skv_kernel *kernel, const tetra_kit::TestMesh &mesh) {
  fill_kernel(kernel, mesh);
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
}

// Six times the volume of the live tetrahedra, by the test's own sum.
inline double total_volume(const skv_kernel *kernel) {
  double sum = 0;
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    if (tv[0] == 0) continue;
    const double *p[4];
    for (int k = 0; k < 4; ++k) p[k] = kernel->coords + 3 * (skv_abs(tv[k]) - 1);
    double u[3], v[3], w[3];
    for (int a = 0; a < 3; ++a) {
      u[a] = p[1][a] - p[0][a];
      v[a] = p[2][a] - p[0][a];
      w[a] = p[3][a] - p[0][a];
    }
    sum += u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
  }
  return sum;
}

// An empty kernel given the box and armour around the surface, then its
// vertices (internal frame) as the fixed ones and its triangles as the
// required faces, numbered after the armour.
inline void place_surface(skv_kernel *kernel, const qv_surfaces::Surface &surface) {
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const auto &p : surface.xyz)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  const int n = static_cast<int>(surface.xyz.size()), m = static_cast<int>(surface.triangles.size());
  ASSERT_EQ(skv_insert_armor_vertices(kernel, lo, hi, n, 0), 0);
  ASSERT_EQ(skv_reserve_vertices(kernel, n), 0);
  ASSERT_EQ(skv_reallocate(kernel, 0, 0, 0, m, 0), 0);
  const int offset = kernel->nv;
  for (const auto &p : surface.xyz) {
    const int v = ++kernel->nv;
    for (int k = 0; k < 3; ++k) skv_coords_of(kernel, v)[k] = kernel->coef[2 * k] * p[k] + kernel->coef[2 * k + 1];
    kernel->vertex_tetra[v - 1] = 0;
  }
  for (const auto &t : surface.triangles) {
    int *f = skv_face_of(kernel, ++kernel->nf);
    for (int k = 0; k < 3; ++k) f[k] = t[k] + offset + 1;
  }
  kernel->voffset = offset;
  kernel->nv_fix = kernel->nv;
}

// The kernel's live tetrahedra (holes kept as holes) in the kit's arrays.
inline tetra_kit::TestMesh to_test_mesh(const skv_kernel *kernel) {
  tetra_kit::TestMesh mesh;
  mesh.coor.assign(kernel->coords, kernel->coords + 3 * kernel->nv);
  for (int t = 1; t <= kernel->nt; ++t)
    for (int i = 0; i < 4; ++i) {
      mesh.elem.push_back(skv_abs(skv_tetra_of(kernel, t)[i]));
      mesh.neig.push_back(kernel->tetra_neighbours ? skv_neighbours_of(kernel, t)[i] : 0);
    }
  mesh.velem.assign(static_cast<std::size_t>(kernel->nv), 0);
  if (kernel->vertex_tetra)
    for (int v = 1; v <= kernel->nv; ++v) mesh.velem[static_cast<std::size_t>(v - 1)] = kernel->vertex_tetra[v - 1];
  return mesh;
}

// The kit's checker on the kernel; the vertex table only where present,
// unused vertices allowed.
inline std::string check_kernel(const skv_kernel *kernel) {
  tetra_kit::CheckOptions options;
  options.velem = kernel->vertex_tetra != nullptr;
  return tetra_kit::check_mesh(to_test_mesh(kernel), options);
}

// The tetrahedra reached from the box corners without crossing a required
// face are outside, as the region classes will flag them.
inline void flag_outside(skv_kernel *kernel) {
  ASSERT_EQ(skv_clear_tetra_flags(kernel), 0);
  qv::int_array *list = qv::int_array_new(kernel->nt + 1);
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    if (tv[0] == 0) continue;
    bool corner = false;
    for (int k = 0; k < 4; ++k) corner = corner || skv_abs(tv[k]) <= 8;
    if (corner) qv::int_array_push(list, t);
  }
  ASSERT_EQ(skv_flood_within_required_faces(kernel, list), 0);
  for (int i = 0; i < list->count; ++i) kernel->tetra_flags[list->items[i] - 1] = 1;
  qv::int_array_free(list);
}

// Each surface vertex takes the mean length of its surface edges as its
// size.
inline void size_by_surface_edges(skv_kernel *kernel) {
  ASSERT_EQ(skv_ensure_metric(kernel), 0);
  std::vector<double> sum(static_cast<std::size_t>(kernel->nv) + 1, 0);
  std::vector<int> n(static_cast<std::size_t>(kernel->nv) + 1, 0);
  for (int f = 1; f <= kernel->nf; ++f)
    for (int s = 0; s < 3; ++s) {
      const int a = skv_face_of(kernel, f)[s], b = skv_face_of(kernel, f)[(s + 1) % 3];
      const double *p = skv_coords_of(kernel, a), *q = skv_coords_of(kernel, b);
      const double d = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
      sum[a] += d;
      ++n[a];
    }
  for (int v = kernel->voffset + 1; v <= kernel->nv; ++v)
    kernel->metric[v - 1] = n[v] > 0 ? static_cast<float>(sum[v] / n[v]) : 0.0f;
}

struct KernelTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  skv_kernel *kernel = nullptr;
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
    recorder.install(context);
    kernel = skv_kernel_new(context);
    ASSERT_NE(kernel, nullptr);
  }
  void TearDown() override { quorvane_context_delete(context); }

  // Descriptions of the recorded messages, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto &m : recorder.messages) out.push_back(m.description);
    return out;
  }
  bool said(const std::string &text) const {
    for (const auto &m : recorder.messages)
      if (m.description == text) return true;
    return false;
  }
};

}  // namespace skv_test

#endif
