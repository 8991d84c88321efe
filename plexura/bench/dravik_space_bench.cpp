// The projection of curve ends onto curves in space over the unit cube's six
// planar faces, every edge a polyline of 10^4 segments: each run looks at
// the 48 ends, their cells and the curves crossing them.

#include <benchmark/benchmark.h>

#include <array>

#include "testing/cad_shapes.h"
#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/dravik/kernel/repair/drv_space.h"
#include "quorvane.h"

namespace {

// Times drv_project_curve_ends on a cube whose faces are built from a table of corner numbers. The
// constructor derives each plane from its corners, samples every edge into support vertices, then
// numbers the CAD and builds its proximity grid. The projection runs on that one CAD in each
// iteration, with no reset between runs.
int silent(quorvane_message_t *, void *) { return 0; }

struct FineCube {
  quorvane_context_t *context = quorvane_context_new();
  std::array<cad_test::Plane, 6> planes{};
  drv_session *session = nullptr;
  drv_cad *cad = nullptr;

  explicit FineCube(int segments) {
    quorvane_context_set_banner(context, 0);
    quorvane_context_set_message_callback(context, silent, nullptr);
    quorvane_cad_t *model = quorvane_cad_new(context);
    // Each row lists a face's corners in loop order, matching kUv: entry 0 is the origin, entry 1
    // lies along u and entry 3 along v. The order makes a x b point out of the cube: row 0 has a =
    // (0, 1, 0) and b = (1, 0, 0), giving (0, 0, -1).
    static constexpr int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    static constexpr double kUv[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    // Bit k of the corner number is its coordinate k, so corner 5 (binary 101) is (1, 0, 1).
    const auto corner = [](int c, int k) { return static_cast<double>((c >> k) & 1); };
    for (int f = 0; f < 6; ++f) {
      const int *c = kFaces[f];
      for (int k = 0; k < 3; ++k) {
        planes[f].o[k] = corner(c[0], k);
        planes[f].a[k] = corner(c[1], k) - planes[f].o[k];
        planes[f].b[k] = corner(c[3], k) - planes[f].o[k];
      }
      quorvane_cad_face_t *face = quorvane_cad_face_new(model, f + 1, cad_test::plane_surface, &planes[f]);
      for (int s = 0; s < 4; ++s) {
        quorvane_cad_edge_t *e = quorvane_cad_edge_new_segment(face, 4 * f + s + 1, kUv[s], kUv[s + 1]);
        // One more vertex than segments, as both ends are stored. The vertices are numbered from
        // 1, hence j + 1 below.
        quorvane_cad_edge_set_support_vertex_count(e, segments + 1);
        for (int j = 0; j <= segments; ++j) {
          const double t = static_cast<double>(j) / segments;
          const double uv[2] = {kUv[s][0] + t * (kUv[s + 1][0] - kUv[s][0]),
                                kUv[s][1] + t * (kUv[s + 1][1] - kUv[s][1])};
          double xyz[3];
          quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
          quorvane_cad_edge_set_support_vertex(e, j + 1, t, uv, xyz);
        }
        // Point ids come from cube corners, so faces meeting at a corner share its id, although
        // each face has its own edge ids.
        quorvane_cad_edge_set_extremities(e, c[s] + 1, c[(s + 1) % 4] + 1);
      }
    }
    session = drv_session_new(context);
    drv_session_set_cad(session, model);
    cad = drv_cad_new(session);
    if (cad && (drv_initialise(cad) != 0 || drv_build_topological_proximity(cad) != 0)) {
      drv_cad_free(cad);
      cad = nullptr;
    }
    // Set last because it depends on the diagonal of a CAD that was built successfully.
    if (cad) session->tolerances.sewing_tolerance = 5e-4 * cad->diagonal;
  }
  ~FineCube() {
    drv_cad_free(cad);
    drv_session_delete(session);
    quorvane_context_delete(context);
  }
};

void BM_DravikProjectCurveEndsFineCube(benchmark::State &state) {
  FineCube m(static_cast<int>(state.range(0)));
  if (!m.cad) state.SkipWithError("model failed");
  for (auto _ : state) {
    if (!m.cad || drv_project_curve_ends(m.cad, 1) != 0) {
      state.SkipWithError("projection failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 48);
}

// The argument is the number of segments per edge: 24 edges with 10001 support vertices each,
// 240024 in all.
BENCHMARK(BM_DravikProjectCurveEndsFineCube)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
