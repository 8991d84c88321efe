#ifndef QV_TEST_XOTMS_FIXTURE_H
#define QV_TEST_XOTMS_FIXTURE_H

// A surface mesher session whose work structure the 2D patch mesher runs
// on, with messages recorded; the patch's arrays released at the end.

#include "plexura/tests/kernel/xoqms_m/xoshare_fixture.h"
#include "plexura/kernel/xotms_m/xotms.h"

namespace xotms_test {

struct PatchMesher : xoshare_test::Shared {
  void TearDown() override {
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
    xoshare_test::Shared::TearDown();
  }
  // Settings of a small memory run.
  void small_settings(int memory = 100) {
    w->xo2d.memory = memory;
    w->xo2d.maxc = 50;
    w->xo2d.maxs = 50;
    w->xo2d.Ng = 8;
    w->xo2d.communication = 2;
  }
};

}  // namespace xotms_test

#endif
