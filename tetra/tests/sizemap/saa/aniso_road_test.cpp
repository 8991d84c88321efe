// A vortel session with a metric map (type 8) through the exported
// functions: the anisotropic mesher runs its first stages and, until its
// field points exist, fails cleanly in them with its message, no leak.

#include <gtest/gtest.h>

#include <string>

#include "quorvane/context.h"
#include "quorvane/grid.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"
#include "quorvane/vortel.h"
#include "testing/message_recorder.h"
#include "tetra/tests/road_surfaces.h"

namespace {

// diag(16, 4, 4): edges of 1/4 along x, 1/2 across.
quorvane_status_t stretched(int, double *metric, void *) {
  const double m[6] = {16, 0, 4, 0, 0, 4};
  for (int i = 0; i < 6; ++i) metric[i] = m[i];
  return 0;
}

TEST(AnisoRoad, AMetricMapEntersTheAnisotropicMesherAndFailsInTheFieldPoints) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  const double lo[3] = {-2, -2, -2}, hi[3] = {2, 2, 2};
  quorvane_mesh_t *background = quorvane_mesh_new_tetra_grid(context, lo, hi, 4, 4, 4);
  ASSERT_NE(background, nullptr);
  quorvane_sizemap_t *metric =
      quorvane_sizemap_new(background, 8, reinterpret_cast<quorvane_sizemap_fn>(stretched), nullptr);
  ASSERT_NE(metric, nullptr);
  road::Surface surface;
  const qv_surfaces::Surface s = qv_surfaces::icosphere(2);
  for (const auto &p : s.xyz) surface.vertex(p[0], p[1], p[2]);
  for (const auto &t : s.triangles) surface.triangles.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  if (surface.volume6() < 0) surface.flip();
  quorvane_mesh_t *skin = road::in_memory(context, surface);
  quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(t, skin), 0);
  quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
  ASSERT_EQ(quorvane_vortel_set_surface_mesh(v, t), 0);
  ASSERT_EQ(quorvane_vortel_set_backgrd_sizemap(v, metric), 0);
  EXPECT_LT(quorvane_tetra_mesh_vortel3d(v), 0);
  EXPECT_NE(recorder.text().find("tatra4"), std::string::npos) << recorder.text();
  quorvane_vortel_session_delete(v);
  quorvane_tetra_session_delete(t);
  quorvane_context_delete(context);
}

}  // namespace
