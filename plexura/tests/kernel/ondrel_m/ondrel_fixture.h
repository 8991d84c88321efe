#ifndef QV_TEST_ONDREL_FIXTURE_H
#define QV_TEST_ONDREL_FIXTURE_H

// A session's work structure with a patch table built by hand: patches of
// straight curves given by their (u, v) and 3D points.

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/tests/kernel/xoqms_m/xoshare_fixture.h"

namespace ondrel_test {

// An array holding the given values, released by the tables that take it.
template <class T>
T *filled(std::initializer_list<T> values) {
  T *p = qv::alloc_array<T>(static_cast<long long>(values.size()));
  std::copy(values.begin(), values.end(), p);
  return p;
}

struct OndrelCore : xoshare_test::Shared {
  xos_patch *table = nullptr;
  int ntable = 0;

  // A table of `ns` patches with the given curve counts, owned by the test.
  void make_patches(const std::vector<int> &curves) {
    ntable = static_cast<int>(curves.size());
    table = qv::alloc_array<xos_patch>(ntable + 1);
    ASSERT_NE(table, nullptr);
    for (int is = 1; is <= ntable; ++is) pxr_alloc_curve_table(w, &table[is], curves[is - 1]);
    w->xos_glo.TSMO = table;
    w->xos_glo.ns = ntable;
  }
  // Points of curve (is, ic): (u, v) and (x, y, z) per point.
  void set_points(int is, int ic, const std::vector<double> &uv, const std::vector<double> &xyz) {
    xos_curve &c = table[is].TC[ic];
    c.n = static_cast<int>(uv.size() / 2);
    c.uv = qv::alloc_array<double>(2 * c.n);
    for (std::size_t k = 0; k < uv.size(); ++k) c.uv[k] = uv[k];
    if (!xyz.empty()) {
      c.xyz = qv::alloc_array<double>(3 * c.n);
      for (std::size_t k = 0; k < xyz.size(); ++k) c.xyz[k] = xyz[k];
    }
  }
  void TearDown() override {
    table = w->xos_glo.TSMO;  // the renumbering may have replaced it
    xos_free(w);  // with the patch table in place: it releases TC2D by its records
    if (table) {
      for (int is = 1; is <= ntable; ++is) pxr_free_patch_record(w, &table[is]);
      quorvane_free(table);
    }
    w->xos_glo.TSMO = nullptr;
    w->xos_glo.ns = 0;
    Shared::TearDown();
  }
};

// Finished patch meshes given by hand in TC2D.
struct MeshedPatches : OndrelCore {
  // Patch is of the run: its elements (`nodes` slots each) on global
  // points (local numbers follow the order the points first appear), plus
  // four box corners.
  void patch(int is, const std::vector<int> &elements, int orientation, const char *kind = "p1", int nodes = 3) {
    xos_patch &r = w->xos_glo.TC2D[is];
    std::vector<int> local;
    std::vector<int> faces;
    for (int p : elements) {
      int k = 0;
      while (k < static_cast<int>(local.size()) && local[k] != p) ++k;
      if (k == static_cast<int>(local.size())) local.push_back(p);
      faces.push_back(k + 1);
    }
    xo_ms &ms = r.ms2d;
    quorvane_free(ms.F), quorvane_free(ms.FRef), quorvane_free(r.iglops);  // a patch given again
    std::snprintf(ms.element, sizeof ms.element, "%s", kind);
    ms.nsubdomains = 1;
    ms.dimension = 2;
    ms.jmax_P = static_cast<int>(local.size()) + 4;
    ms.jmax_F = static_cast<int>(faces.size()) / nodes;
    ms.F = qv::alloc_array<std::int32_t>(faces.size());
    ms.FRef = qv::alloc_array<std::int32_t>(ms.jmax_F + 1);
    r.iglops = qv::alloc_array<std::int32_t>(ms.jmax_P + 1);
    for (std::size_t k = 0; k < faces.size(); ++k) ms.F[k] = faces[k];
    for (int t = 1; t <= ms.jmax_F; ++t) ms.FRef[t] = 1;
    for (std::size_t k = 0; k < local.size(); ++k) r.iglops[k + 1] = local[k];
    w->xos_glo.TSMO[is].surforient = orientation;
  }
};

}  // namespace ondrel_test

#endif
