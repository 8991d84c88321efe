#ifndef QV_TEST_ONDREL_FIXTURE_H
#define QV_TEST_ONDREL_FIXTURE_H

// A session's work structure with a patch table built by hand: patches of
// straight curves given by their (u, v) and 3D points.

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/ondrel_m/ondrel.h"
#include "plexura/xoqms_m/tests/xoshare_fixture.h"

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

}  // namespace ondrel_test

#endif
