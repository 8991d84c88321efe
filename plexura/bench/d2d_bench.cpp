// Triangulating a face's parameter domain: one planar face whose four
// sides are wavy edge uses of 25000 points each, 10^5 boundary points.

#include <benchmark/benchmark.h>

#include <cmath>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_face_domain.h"
#include "plexura/dravik/tests/drv_models.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "common/support/qv_memory.h"

namespace {

// Times repeated drv_d2d_build calls on a single face whose four edges get dense synthetic
// polylines from make_side. Setup runs once, outside the timed loop, and its outcome travels in
// one flag: a failure skips the remaining setup and is reported from inside the loop, so cleanup
// still runs.
int silent(quorvane_message_t *, void *) { return 0; }

// Side s of the unit square from corner s to corner s + 1, waving across
// its line; the ends meet at uv points 1..4.
bool make_side(drv_edge *edge, int s, int n) {
  static const double corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  // Six doubles per point: the parameter t, the uv pair, then xyz, which repeats uv with z = 0.
  double *points = qv::alloc_array<double>(6LL * n);
  if (!points) return false;
  const double *a = corners[s], *b = corners[s + 1];
  // The side's direction turned clockwise: side 0 runs from (0, 0) to (1, 0) and gets (0, -1),
  // which points out of the square.
  const double normal[2] = {b[1] - a[1], a[0] - b[0]};
  for (int k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) / (n - 1);
    // The second sine fades the wave to zero at t = 0 and, up to rounding, at t = 1, so
    // neighbouring sides still meet at the corners. The offset stays within 0.01.
    const double wave = 0.01 * std::sin(200 * t) * std::sin(3.14159265358979 * t);
    double *p = points + 6L * k;
    p[0] = t;
    p[1] = a[0] + t * (b[0] - a[0]) + wave * normal[0];
    p[2] = a[1] + t * (b[1] - a[1]) + wave * normal[1];
    p[3] = p[1];
    p[4] = p[2];
    p[5] = 0;
  }
  drv_edge_take_points(edge, points, n, n);
  edge->end_uv_points[0] = s + 1;
  // Wraps the last side back to the first point: s = 0 gives ends 1 and 2, s = 3 gives 4 and 1,
  // closing the loop.
  edge->end_uv_points[1] = (s + 1) % 4 + 1;
  edge->flags2 |= DRV_EDGE_BOUNDING;
  return true;
}

void BM_D2dBuild(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_context_set_message_callback(context, silent, nullptr);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  cad_test::Plane plane;
  dravik_test::build_planar_grid(cad, &plane, 1);
  drv_session *session = drv_session_new(context);
  drv_session_set_cad(session, cad);
  drv_cad *working = drv_cad_new(session);
  drv_face *face = working ? drv_cad_face(working, 0) : nullptr;
  bool ready = face && face->edge_use_count == 4;
  for (int s = 0; ready && s < 4; ++s) ready = make_side(drv_face_edge(face, s), s, 25000);
  // Runs after the sides are replaced, so that the bounds come from the wavy points.
  if (ready) drv_face_uv_bounds(face);
  for (auto _ : state) {
    if (!ready || drv_d2d_build(face) != 0) {
      state.SkipWithError("build failed");
      break;
    }
  }
  if (ready && face->plane && face->plane->d2d) {
    state.counters["triangles"] = face->plane->d2d->domain->triangle_count;
    state.counters["rejected"] = face->plane->d2d->rejected_vertex_count + face->plane->d2d->rejected_edge_count;
  }
  drv_cad_free(working);
  drv_session_delete(session);
  quorvane_context_delete(context);
}

BENCHMARK(BM_D2dBuild)->Unit(benchmark::kMillisecond);

}  // namespace
